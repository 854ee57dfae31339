; Utilities: a short delay loop and the greeting text.
        XDEF  Delay, Greeting
UtilCode: SECTION
Delay:  LDAB  #100
Wait:   DECB
        BNE   Wait
        RTS
Texts:  SECTION
Greeting: DC.B "Hello, Corla", 0
