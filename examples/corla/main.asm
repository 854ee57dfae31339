; main: copies the greeting into the output buffer, character by character, and counts its runs.
; Every code label is a procedure of its own for the debugger, so the copy loop branches back to its
; first instruction by distance (*-4) and main stays one procedure in the call chain.
        XDEF  main, Counter
        XREF  Greeting, Delay
MainCode: SECTION
main:   LDX   #Greeting
        LDY   #Buffer
        LDAA  1,X+
        STAA  1,Y+
        BNE   *-4
        JSR   Delay
        INC   Counter
        RTS
Vars:   SECTION
Counter: DS.B 1
Buffer: DS.B  16
