; A program whose LOAD takes several pieces: a counting loop, then four tables of 300 bytes that differ from
; each other, so that a piece missing or out of place shows in the target's memory.
        XDEF  _Startup, main
Code:   SECTION
_Startup:
        LDS   #$10FF
Loop:   JSR   main
        BRA   Loop
main:   INC   Count
        RTS
T0:     DCB.B 300, $11
T1:     DCB.B 300, $22
T2:     DCB.B 300, $33
T3:     DCB.B 300, $44
Vars:   SECTION
Count:  DS.B  1
