; A loop that runs ten times: the INC at Again counts Count from 1 to 10, so the n-th hit of a breakpoint
; on Again finds Count at n - 1. At Done the program waits about a second and counts again from 0.
        XDEF  _Startup, Again, Done, Count
Code:   SECTION
_Startup:
        LDS   #$10FF
Start:  CLR   Count
Again:  INC   Count
        LDAA  Count
        CMPA  #10
        BNE   Again
Done:   LDAB  #16
Pause:  LDX   #$FFFF
Spin:   DBNE  X,Spin
        DBNE  B,Pause
        BRA   Start
Vars:   SECTION
Count:  DS.B  1
