; Utilities: a short delay loop and the greeting text.
        XDEF  Delay, Greeting
UtilCode: SECTION
Delay:  LDA   #100
Wait:   DBNZA Wait
        RTS
Texts:  SECTION
Greeting: DC.B "Hello, Pindar", 0
