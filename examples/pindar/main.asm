; main: copies the greeting into the output buffer, character by character, and counts its runs.
        XDEF  main, Counter
        XREF  Greeting, Delay
MainCode: SECTION
main:   CLRH
        CLRX
Next:   LDA   Greeting,X
        STA   Buffer,X
        AIX   #1
        BNE   Next
        JSR   Delay
        INC   Counter
        RTS
Vars:   SECTION
Counter: DS.B 1
Buffer: DS.B  16
