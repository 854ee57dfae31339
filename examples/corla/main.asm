; main: copies the greeting into the output buffer, character by character, and counts its runs.
        XDEF  main, Counter
        XREF  Greeting, Delay
MainCode: SECTION
main:   LDX   #Greeting
        LDY   #Buffer
Next:   LDAA  1,X+
        STAA  1,Y+
        BNE   Next
        JSR   Delay
        INC   Counter
        RTS
Vars:   SECTION
Counter: DS.B 1
Buffer: DS.B  16
