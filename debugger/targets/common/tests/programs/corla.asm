; Programs with known results for the simulated station and board: a copy loop, 16-bit and 32-bit
; arithmetic with multiply and divide, a table lookup, a 16-bit CRC over a buffer and a recursive
; subroutine, one after the other from reset to Done. The tests compute every result themselves.
        XDEF  _Startup, Done
        XDEF  Copied, Mul8, Product, ProductS, Quotient, Remainder, Quot16, Rem16, Sum32
        XDEF  Looked, Crc, Fact
Code:   SECTION
_Startup:
        LDS   #$10FF
; The copy loop: the 20 bytes of Source into Copied.
        LDX   #Source
        LDY   #Copied
        LDAB  #20
CopyLoop:
        LDAA  1,X+
        STAA  1,Y+
        DBNE  B,CopyLoop
; Arithmetic: 200 * 150 (8 x 8), 1234 * 5678 unsigned and -1234 * 5678 signed (16 x 16 -> 32),
; 7006652 / 1000 (32 / 16), 50000 / 300 (16 / 16) and the 32-bit sum 7006652 + 0x12345678.
        LDAA  #200
        LDAB  #150
        MUL
        STD   Mul8
        LDD   #1234
        LDY   #5678
        EMUL
        STY   Product
        STD   Product+2
        LDD   #-1234
        LDY   #5678
        EMULS
        STY   ProductS
        STD   ProductS+2
        LDY   Product
        LDD   Product+2
        LDX   #1000
        EDIV
        STY   Quotient
        STD   Remainder
        LDD   #50000
        LDX   #300
        IDIV
        STX   Quot16
        STD   Rem16
        LDD   Product+2
        ADDD  #$5678
        STD   Sum32+2
        LDD   Product
        ADCB  #$34
        ADCA  #$12
        STD   Sum32
; The table lookup: the squares of the five Indexes.
        LDX   #Indexes
        LDY   #Looked
Lookup: LDAB  1,X+
        PSHX
        LDX   #Squares
        LDAA  B,X
        PULX
        STAA  1,Y+
        CPX   #Indexes+5
        BNE   Lookup
; CRC-16 with the polynomial 0x1021 and the initial value 0xFFFF over the nine bytes of Message.
        LDD   #$FFFF
        LDX   #Message
CrcByte:
        EORA  1,X+
        LDY   #8
CrcBit: LSLD
        BCC   CrcNext
        EORA  #$10
        EORB  #$21
CrcNext:
        DBNE  Y,CrcBit
        CPX   #Message+9
        BNE   CrcByte
        STD   Crc
; The recursive subroutine: 8! with its frames on the stack.
        LDD   #8
        JSR   Factorial
        STD   Fact
Done:   BRA   Done

; D = n! for n in D: 1 for n up to 1, else n * (n - 1)!.
Factorial:
        CPD   #1
        BHI   Deeper
        LDD   #1
        RTS
Deeper: PSHD
        SUBD  #1
        JSR   Factorial
        PULY
        EMUL
        RTS

Consts: SECTION
Source: DC.B  "Copied by the loop!!"
Indexes: DC.B 3, 7, 0, 15, 9
Squares: DC.B 0, 1, 4, 9, 16, 25, 36, 49, 64, 81, 100, 121, 144, 169, 196, 225
Message: DC.B "123456789"

Vars:   SECTION
Copied: DS.B  20
Mul8:   DS.W  1
Product: DS.L 1
ProductS: DS.L 1
Quotient: DS.W 1
Remainder: DS.W 1
Quot16: DS.W  1
Rem16:  DS.W  1
Sum32:  DS.L  1
Looked: DS.B  5
Crc:    DS.W  1
Fact:   DS.W  1
