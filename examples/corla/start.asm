; Reset entry: the stack pointer to the top of the stack segment, the counter cleared, then main
; over and over.
        XDEF  _Startup
        XREF  main, Counter
StartCode: SECTION
_Startup:
        LDS   #$10FF
        CLR   Counter
Loop:   JSR   main
        BRA   Loop
