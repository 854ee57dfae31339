; Programs with known results for the simulated station: a copy loop, 8-bit and 16-bit arithmetic with
; multiply and divide, a table lookup, a 16-bit CRC over a buffer and a recursive subroutine, one after
; the other from reset to Done. The tests compute every result themselves.
        XDEF  _Startup, Done
        XDEF  Copied, Mul8, Quotient, Remainder, Sum16, Looked, Crc, Fib
; The results lie in the direct page, declared before the code uses them.
Vars:   SECTION SHORT
Copied: DS.B  12
Mul8:   DS.W  1
Quotient: DS.B 1
Remainder: DS.B 1
Sum16:  DS.W  1
Looked: DS.B  5
Crc:    DS.W  1
Fib:    DS.B  1

Code:   SECTION
_Startup:
        LDHX  #$0100
        TXS
; The copy loop: the 12 bytes of Source into Copied.
        CLRH
        CLRX
CopyLoop:
        LDA   Source,X
        STA   Copied,X
        AIX   #1
        CPX   #12
        BNE   CopyLoop
; Arithmetic: 200 * 150 (8 x 8 -> 16), 30000 / 173 (16 / 8: H:A by X) and the 16-bit sum
; 30000 + 0x1234.
        LDA   #200
        LDX   #150
        MUL
        STX   Mul8
        STA   Mul8+1
        LDHX  Mul8
        PSHX
        PULA
        LDX   #173
        DIV
        STA   Quotient
        PSHH
        PULA
        STA   Remainder
        LDA   Mul8+1
        ADD   #$34
        STA   Sum16+1
        LDA   Mul8
        ADC   #$12
        STA   Sum16
; The table lookup: the squares of the five Indexes.
        CLRH
        CLRX
Lookup: PSHX
        LDA   Indexes,X
        TAX
        LDA   Squares,X
        PULX
        STA   Looked,X
        INCX
        CPX   #5
        BNE   Lookup
; CRC-16 with the polynomial 0x1021 and the initial value 0xFFFF over the nine bytes of Message.
        MOV   #$FF,Crc
        MOV   #$FF,Crc+1
        CLRH
        CLRX
CrcByte:
        LDA   Message,X
        EOR   Crc
        STA   Crc
        LDA   #8
        PSHA
CrcBit: LSL   Crc+1
        ROL   Crc
        BCC   CrcNext
        LDA   Crc
        EOR   #$10
        STA   Crc
        LDA   Crc+1
        EOR   #$21
        STA   Crc+1
CrcNext:
        DBNZ  1,SP,CrcBit
        PULA
        INCX
        CPX   #9
        BNE   CrcByte
; The recursive subroutine: fib(13) with its frames on the stack.
        LDA   #13
        JSR   Fibonacci
        STA   Fib
Done:   BRA   Done

; A = fib(n) for n in A: n for n below 2, else fib(n - 1) + fib(n - 2).
Fibonacci:
        CMP   #2
        BLO   Leaf
        PSHA
        DECA
        JSR   Fibonacci
        PSHA
        LDA   2,SP
        SUB   #2
        JSR   Fibonacci
        ADD   1,SP
        AIS   #2
Leaf:   RTS

Consts: SECTION
Source: DC.B  "Copied here!"
Indexes: DC.B 3, 7, 0, 15, 9
Squares: DC.B 0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225
Message: DC.B "123456789"
