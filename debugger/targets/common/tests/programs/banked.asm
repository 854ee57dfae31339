; A banked program (assembled with -Mb): its start-up code calls Far, far code in page 0x30 seen through the
; window 0x8000 to 0xBFFF.
        XDEF  _Startup
Code:   SECTION
_Startup:
        LDS   #$10FF
        CALL  Far,PAGE(Far)
Done:   BRA   Done
Paged:  SECTION
Far:    LDAA  #$5A
        RTC
