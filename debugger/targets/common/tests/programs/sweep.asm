; Runs a little longer at each pass before it reaches Stop: a breakpoint on Stop halts the program at ever
; later times after its start, from 1.5 ms on in steps of about half a millisecond (a turn of Spin is three
; bus cycles of the Corla at 4 MHz). At Stop, Period holds the turns of the pass.
Turns:  EQU   2000                  ; of the first pass
More:   EQU   700                   ; of each further pass
        XDEF  _Startup, Stop, Period
Code:   SECTION
_Startup:
        LDS   #$10FF
        LDD   #Turns
        STD   Period
Again:  LDX   Period
Spin:   DBNE  X,Spin
Stop:   LDD   Period
        ADDD  #More
        STD   Period
        BRA   Again
Vars:   SECTION
Period: DS.W  1
