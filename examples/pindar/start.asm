; Reset entry: the stack pointer to the top of the stack segment (TXS leaves it one below H:X), the
; counter cleared, then main over and over.
        XDEF  _Startup
        XREF  main, Counter
StartCode: SECTION
_Startup:
        LDHX  #$0100
        TXS
        CLR   Counter
Loop:   JSR   main
        BRA   Loop
