; The counting loop for the Pindar: the INC at Again counts Count from 1 to 10, so the n-th hit of a
; breakpoint on Again finds Count at n - 1. At Done the program waits a second or two and counts again
; from 0.
        XDEF  _Startup, Again, Done, Count
Vars:   SECTION SHORT
Count:  DS.B  1
Rounds: DS.B  1
Code:   SECTION
_Startup:
        LDHX  #$0100
        TXS
Start:  CLR   Count
Again:  INC   Count
        LDA   Count
        CMP   #10
        BNE   Again
Done:   MOV   #16,Rounds
Pause:  CLRA
Middle: CLRX
Spin:   DBNZX Spin
        DBNZA Middle
        DBNZ  Rounds,Pause
        BRA   Start
