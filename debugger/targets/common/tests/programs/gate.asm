; Spins at Gate, counting its turns in Spins, until the debugger writes Go while the program runs; then the
; INC at Again counts Count from 1 on, so that the n-th hit of a breakpoint on Again finds Count at n - 1.
; A breakpoint on Gate that stops at every k-th hit finds Spins k turns further on at each stop.
        XDEF  _Startup, Gate, Again, Go, Count, Spins
Code:   SECTION
_Startup:
        LDS   #$10FF
        CLR   Go
        CLR   Count
        CLR   Spins
Gate:   INC   Spins
        TST   Go
        BEQ   Gate
Again:  INC   Count
        LDAA  Count
        BRA   Again
Vars:   SECTION
Go:     DS.B  1
Count:  DS.B  1
Spins:  DS.B  1
