#include "debugger/cpu/dasm8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debugger/base/elements.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"

namespace dasm8 {

using cpuplugin::ByteSource;
using cpuplugin::Line;

namespace {

constexpr const char *kMnemonics[142] = {
    "BRSET  0,", "BRCLR  0,",  "BRSET  1,", "BRCLR  1,", "BRSET  2,", "BRCLR  2,", "BRSET  3,", "BRCLR  3,",
    "BRSET  4,", "BRCLR  4,",  "BRSET  5,", "BRCLR  5,", "BRSET  6,", "BRCLR  6,", "BRSET  7,", "BRCLR  7,",
    "BSET   0,", "BCLR   0,",  "BSET   1,", "BCLR   1,", "BSET   2,", "BCLR   2,", "BSET   3,", "BCLR   3,",
    "BSET   4,", "BCLR   4,",  "BSET   5,", "BCLR   5,", "BSET   6,", "BCLR   6,", "BSET   7,", "BCLR   7,",
    "BRA",       "SKIP <BRN>", "BHI",       "BLS",       "BCC",       "BCS",       "BNE",       "BEQ",
    "BHCC",      "BHCS",       "BPL",       "BMI",       "BMC",       "BMS",       "BIL",       "BIH",
    "BGE",       "BLT",        "BGT",       "BLE",       "NEG",       "CBEQ",      "COM",       "LSR",
    "ROR",       "ASR",        "LSL",       "ROL",       "DEC",       "DBNZ",      "INC",       "TST",
    "CLR",       "NEGA",       "CBEQA",     "COMA",      "LSRA",      "RORA",      "ASRA",      "LSLA",
    "ROLA",      "DECA",       "DBNZA",     "INCA",      "TSTA",      "CLRA",      "NEGX",      "CBEQX",
    "COMX",      "LSRX",       "RORX",      "ASRX",      "LSLX",      "ROLX",      "DECX",      "DBNZX",
    "INCX",      "TSTX",       "CLRX",      "STHX",      "LDHX",      "CPHX",      "MOV",       "MUL",
    "DIV",       "NSA",        "DAA",       "RTI",       "RTS",       "SWI",       "STOP",      "WAIT",
    "BSR",       "JSR",        "JMP",       "NOP",       "RSP",       "TAP",       "TPA",       "TAX",
    "TXA",       "TXS",        "TSX",       "PULA",      "PSHA",      "PULX",      "PSHX",      "PULH",
    "PSHH",      "CLRH",       "CLC",       "SEC",       "CLI",       "SEI",       "AIS",       "AIX",
    "SUB",       "CMP",        "SBC",       "CPX",       "AND",       "BIT",       "LDA",       "STA",
    "EOR",       "ADC",        "ORA",       "ADD",       "LDX",       "STX",
};

constexpr Record kTable[298] = {
    {0, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x00 BRSET  0,
    {1, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x01 BRCLR  0,
    {2, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x02 BRSET  1,
    {3, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x03 BRCLR  1,
    {4, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x04 BRSET  2,
    {5, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x05 BRCLR  2,
    {6, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x06 BRSET  3,
    {7, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x07 BRCLR  3,
    {8, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x08 BRSET  4,
    {9, 3, K_DIR, K_REL, {5, 5}, 297},      // 0x09 BRCLR  4,
    {10, 3, K_DIR, K_REL, {5, 5}, 297},     // 0x0A BRSET  5,
    {11, 3, K_DIR, K_REL, {5, 5}, 297},     // 0x0B BRCLR  5,
    {12, 3, K_DIR, K_REL, {5, 5}, 297},     // 0x0C BRSET  6,
    {13, 3, K_DIR, K_REL, {5, 5}, 297},     // 0x0D BRCLR  6,
    {14, 3, K_DIR, K_REL, {5, 5}, 297},     // 0x0E BRSET  7,
    {15, 3, K_DIR, K_REL, {5, 5}, 297},     // 0x0F BRCLR  7,
    {16, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x10 BSET   0,
    {17, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x11 BCLR   0,
    {18, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x12 BSET   1,
    {19, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x13 BCLR   1,
    {20, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x14 BSET   2,
    {21, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x15 BCLR   2,
    {22, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x16 BSET   3,
    {23, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x17 BCLR   3,
    {24, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x18 BSET   4,
    {25, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x19 BCLR   4,
    {26, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x1A BSET   5,
    {27, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x1B BCLR   5,
    {28, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x1C BSET   6,
    {29, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x1D BCLR   6,
    {30, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x1E BSET   7,
    {31, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x1F BCLR   7,
    {32, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x20 BRA
    {33, 1, K_NONE, K_NONE, {3, 3}, 297},   // 0x21 SKIP <BRN>
    {34, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x22 BHI
    {35, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x23 BLS
    {36, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x24 BCC
    {37, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x25 BCS
    {38, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x26 BNE
    {39, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x27 BEQ
    {40, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x28 BHCC
    {41, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x29 BHCS
    {42, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x2A BPL
    {43, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x2B BMI
    {44, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x2C BMC
    {45, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x2D BMS
    {46, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x2E BIL
    {47, 2, K_REL, K_NONE, {3, 3}, 297},    // 0x2F BIH
    {52, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x30 NEG
    {53, 3, K_DIR, K_REL, {5, 0}, 297},     // 0x31 CBEQ
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0x32
    {54, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x33 COM
    {55, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x34 LSR
    {91, 2, K_DIR, K_NONE, {4, 0}, 297},    // 0x35 STHX
    {56, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x36 ROR
    {57, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x37 ASR
    {58, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x38 LSL
    {59, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x39 ROL
    {60, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x3A DEC
    {61, 3, K_DIR, K_REL, {5, 0}, 297},     // 0x3B DBNZ
    {62, 2, K_DIR, K_NONE, {4, 5}, 297},    // 0x3C INC
    {63, 2, K_DIR, K_NONE, {3, 4}, 297},    // 0x3D TST
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0x3E
    {64, 2, K_DIR, K_NONE, {3, 5}, 297},    // 0x3F CLR
    {65, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x40 NEGA
    {66, 3, K_IMM, K_REL, {4, 0}, 297},     // 0x41 CBEQA
    {95, 1, K_NONE, K_NONE, {5, 11}, 297},  // 0x42 MUL
    {67, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x43 COMA
    {68, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x44 LSRA
    {92, 3, K_IMM16, K_NONE, {3, 0}, 297},  // 0x45 LDHX
    {69, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x46 RORA
    {70, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x47 ASRA
    {71, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x48 LSLA
    {72, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x49 ROLA
    {73, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x4A DECA
    {74, 2, K_REL, K_NONE, {3, 0}, 297},    // 0x4B DBNZA
    {75, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x4C INCA
    {76, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x4D TSTA
    {94, 3, K_DIR, K_DIR, {5, 0}, 297},     // 0x4E MOV
    {77, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x4F CLRA
    {78, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x50 NEGX
    {79, 3, K_IMM, K_REL, {4, 0}, 297},     // 0x51 CBEQX
    {96, 1, K_NONE, K_NONE, {7, 0}, 297},   // 0x52 DIV
    {80, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x53 COMX
    {81, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x54 LSRX
    {92, 2, K_DIR, K_NONE, {4, 0}, 297},    // 0x55 LDHX
    {82, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x56 RORX
    {83, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x57 ASRX
    {84, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x58 LSLX
    {85, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x59 ROLX
    {86, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x5A DECX
    {87, 2, K_REL, K_NONE, {3, 0}, 297},    // 0x5B DBNZX
    {88, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x5C INCX
    {89, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x5D TSTX
    {94, 2, K_DIR, K_IXP, {4, 0}, 297},     // 0x5E MOV
    {90, 1, K_NONE, K_NONE, {1, 3}, 297},   // 0x5F CLRX
    {52, 2, K_IX1, K_NONE, {4, 6}, 256},    // 0x60 NEG
    {53, 3, K_IX1P, K_REL, {5, 0}, 257},    // 0x61 CBEQ
    {97, 1, K_NONE, K_NONE, {3, 0}, 297},   // 0x62 NSA
    {54, 2, K_IX1, K_NONE, {4, 6}, 258},    // 0x63 COM
    {55, 2, K_IX1, K_NONE, {4, 6}, 259},    // 0x64 LSR
    {93, 3, K_IMM16, K_NONE, {3, 0}, 297},  // 0x65 CPHX
    {56, 2, K_IX1, K_NONE, {4, 6}, 260},    // 0x66 ROR
    {57, 2, K_IX1, K_NONE, {4, 6}, 261},    // 0x67 ASR
    {58, 2, K_IX1, K_NONE, {4, 6}, 262},    // 0x68 LSL
    {59, 2, K_IX1, K_NONE, {4, 6}, 263},    // 0x69 ROL
    {60, 2, K_IX1, K_NONE, {4, 6}, 264},    // 0x6A DEC
    {61, 3, K_IX1, K_REL, {5, 0}, 265},     // 0x6B DBNZ
    {62, 2, K_IX1, K_NONE, {4, 6}, 266},    // 0x6C INC
    {63, 2, K_IX1, K_NONE, {3, 5}, 267},    // 0x6D TST
    {94, 3, K_IMM, K_DIR, {4, 0}, 297},     // 0x6E MOV
    {64, 2, K_IX1, K_NONE, {3, 6}, 268},    // 0x6F CLR
    {52, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x70 NEG
    {53, 2, K_IXP, K_REL, {4, 0}, 297},     // 0x71 CBEQ
    {98, 1, K_NONE, K_NONE, {2, 0}, 297},   // 0x72 DAA
    {54, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x73 COM
    {55, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x74 LSR
    {93, 2, K_DIR, K_NONE, {4, 0}, 297},    // 0x75 CPHX
    {56, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x76 ROR
    {57, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x77 ASR
    {58, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x78 LSL
    {59, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x79 ROL
    {60, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x7A DEC
    {61, 2, K_IX, K_REL, {4, 0}, 297},      // 0x7B DBNZ
    {62, 1, K_IX, K_NONE, {3, 5}, 297},     // 0x7C INC
    {63, 1, K_IX, K_NONE, {2, 4}, 297},     // 0x7D TST
    {94, 2, K_IXP, K_DIR, {4, 0}, 297},     // 0x7E MOV
    {64, 1, K_IX, K_NONE, {2, 5}, 297},     // 0x7F CLR
    {99, 1, K_NONE, K_NONE, {7, 9}, 297},   // 0x80 RTI
    {100, 1, K_NONE, K_NONE, {4, 6}, 297},  // 0x81 RTS
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0x82
    {101, 1, K_NONE, K_NONE, {9, 10}, 297}, // 0x83 SWI
    {109, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x84 TAP
    {110, 1, K_NONE, K_NONE, {1, 0}, 297},  // 0x85 TPA
    {115, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x86 PULA
    {116, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x87 PSHA
    {117, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x88 PULX
    {118, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x89 PSHX
    {119, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x8A PULH
    {120, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x8B PSHH
    {121, 1, K_NONE, K_NONE, {1, 0}, 297},  // 0x8C CLRH
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0x8D
    {102, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x8E STOP
    {103, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x8F WAIT
    {48, 2, K_REL, K_NONE, {3, 0}, 297},    // 0x90 BGE
    {49, 2, K_REL, K_NONE, {3, 0}, 297},    // 0x91 BLT
    {50, 2, K_REL, K_NONE, {3, 0}, 297},    // 0x92 BGT
    {51, 2, K_REL, K_NONE, {3, 0}, 297},    // 0x93 BLE
    {113, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x94 TXS
    {114, 1, K_NONE, K_NONE, {2, 0}, 297},  // 0x95 TSX
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0x96
    {111, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x97 TAX
    {122, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x98 CLC
    {123, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x99 SEC
    {124, 1, K_NONE, K_NONE, {2, 2}, 297},  // 0x9A CLI
    {125, 1, K_NONE, K_NONE, {2, 2}, 297},  // 0x9B SEI
    {108, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x9C RSP
    {107, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x9D NOP
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0x9E
    {112, 1, K_NONE, K_NONE, {1, 2}, 297},  // 0x9F TXA
    {128, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA0 SUB
    {129, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA1 CMP
    {130, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA2 SBC
    {131, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA3 CPX
    {132, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA4 AND
    {133, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA5 BIT
    {134, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA6 LDA
    {126, 2, K_IMM, K_NONE, {2, 0}, 297},   // 0xA7 AIS
    {136, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA8 EOR
    {137, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xA9 ADC
    {138, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xAA ORA
    {139, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xAB ADD
    {-1, 1, K_NONE, K_NONE, {0, 0}, 297},   // 0xAC
    {104, 2, K_REL, K_NONE, {4, 6}, 297},   // 0xAD BSR
    {140, 2, K_IMM, K_NONE, {2, 2}, 297},   // 0xAE LDX
    {127, 2, K_IMM, K_NONE, {2, 0}, 297},   // 0xAF AIX
    {128, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB0 SUB
    {129, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB1 CMP
    {130, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB2 SBC
    {131, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB3 CPX
    {132, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB4 AND
    {133, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB5 BIT
    {134, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB6 LDA
    {135, 2, K_DIR, K_NONE, {3, 4}, 297},   // 0xB7 STA
    {136, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB8 EOR
    {137, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xB9 ADC
    {138, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xBA ORA
    {139, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xBB ADD
    {106, 2, K_DIR, K_NONE, {2, 2}, 297},   // 0xBC JMP
    {105, 2, K_DIR, K_NONE, {4, 5}, 297},   // 0xBD JSR
    {140, 2, K_DIR, K_NONE, {3, 3}, 297},   // 0xBE LDX
    {141, 2, K_DIR, K_NONE, {3, 4}, 297},   // 0xBF STX
    {128, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC0 SUB
    {129, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC1 CMP
    {130, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC2 SBC
    {131, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC3 CPX
    {132, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC4 AND
    {133, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC5 BIT
    {134, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC6 LDA
    {135, 3, K_EXT, K_NONE, {4, 5}, 297},   // 0xC7 STA
    {136, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC8 EOR
    {137, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xC9 ADC
    {138, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xCA ORA
    {139, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xCB ADD
    {106, 3, K_EXT, K_NONE, {3, 3}, 297},   // 0xCC JMP
    {105, 3, K_EXT, K_NONE, {5, 6}, 297},   // 0xCD JSR
    {140, 3, K_EXT, K_NONE, {4, 4}, 297},   // 0xCE LDX
    {141, 3, K_EXT, K_NONE, {4, 5}, 297},   // 0xCF STX
    {128, 3, K_IX2, K_NONE, {4, 5}, 269},   // 0xD0 SUB
    {129, 3, K_IX2, K_NONE, {4, 5}, 270},   // 0xD1 CMP
    {130, 3, K_IX2, K_NONE, {4, 5}, 271},   // 0xD2 SBC
    {131, 3, K_IX2, K_NONE, {4, 5}, 272},   // 0xD3 CPX
    {132, 3, K_IX2, K_NONE, {4, 5}, 273},   // 0xD4 AND
    {133, 3, K_IX2, K_NONE, {4, 5}, 274},   // 0xD5 BIT
    {134, 3, K_IX2, K_NONE, {4, 5}, 275},   // 0xD6 LDA
    {135, 3, K_IX2, K_NONE, {4, 6}, 276},   // 0xD7 STA
    {136, 3, K_IX2, K_NONE, {4, 5}, 277},   // 0xD8 EOR
    {137, 3, K_IX2, K_NONE, {4, 5}, 278},   // 0xD9 ADC
    {138, 3, K_IX2, K_NONE, {4, 5}, 279},   // 0xDA ORA
    {139, 3, K_IX2, K_NONE, {4, 5}, 280},   // 0xDB ADD
    {106, 3, K_IX2, K_NONE, {4, 4}, 297},   // 0xDC JMP
    {105, 3, K_IX2, K_NONE, {6, 7}, 297},   // 0xDD JSR
    {140, 3, K_IX2, K_NONE, {4, 5}, 281},   // 0xDE LDX
    {141, 3, K_IX2, K_NONE, {4, 6}, 282},   // 0xDF STX
    {128, 2, K_IX1, K_NONE, {3, 4}, 283},   // 0xE0 SUB
    {129, 2, K_IX1, K_NONE, {3, 4}, 284},   // 0xE1 CMP
    {130, 2, K_IX1, K_NONE, {3, 4}, 285},   // 0xE2 SBC
    {131, 2, K_IX1, K_NONE, {3, 4}, 286},   // 0xE3 CPX
    {132, 2, K_IX1, K_NONE, {3, 4}, 287},   // 0xE4 AND
    {133, 2, K_IX1, K_NONE, {3, 4}, 288},   // 0xE5 BIT
    {134, 2, K_IX1, K_NONE, {3, 4}, 289},   // 0xE6 LDA
    {135, 2, K_IX1, K_NONE, {3, 5}, 290},   // 0xE7 STA
    {136, 2, K_IX1, K_NONE, {3, 4}, 291},   // 0xE8 EOR
    {137, 2, K_IX1, K_NONE, {3, 4}, 292},   // 0xE9 ADC
    {138, 2, K_IX1, K_NONE, {3, 4}, 293},   // 0xEA ORA
    {139, 2, K_IX1, K_NONE, {3, 4}, 294},   // 0xEB ADD
    {106, 2, K_IX1, K_NONE, {3, 3}, 297},   // 0xEC JMP
    {105, 2, K_IX1, K_NONE, {5, 6}, 297},   // 0xED JSR
    {140, 2, K_IX1, K_NONE, {3, 4}, 295},   // 0xEE LDX
    {141, 2, K_IX1, K_NONE, {3, 5}, 296},   // 0xEF STX
    {128, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF0 SUB
    {129, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF1 CMP
    {130, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF2 SBC
    {131, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF3 CPX
    {132, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF4 AND
    {133, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF5 BIT
    {134, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF6 LDA
    {135, 1, K_IX, K_NONE, {2, 4}, 297},    // 0xF7 STA
    {136, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF8 EOR
    {137, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xF9 ADC
    {138, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xFA ORA
    {139, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xFB ADD
    {106, 1, K_IX, K_NONE, {3, 2}, 297},    // 0xFC JMP
    {105, 1, K_IX, K_NONE, {4, 5}, 297},    // 0xFD JSR
    {140, 1, K_IX, K_NONE, {2, 3}, 297},    // 0xFE LDX
    {141, 1, K_IX, K_NONE, {2, 4}, 297},    // 0xFF STX
    {52, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x60 NEG
    {53, 4, K_SP1, K_REL, {6, 0}, 297},     // 0x9E 0x61 CBEQ
    {54, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x63 COM
    {55, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x64 LSR
    {56, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x66 ROR
    {57, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x67 ASR
    {58, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x68 LSL
    {59, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x69 ROL
    {60, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x6A DEC
    {61, 4, K_SP1, K_REL, {6, 0}, 297},     // 0x9E 0x6B DBNZ
    {62, 3, K_SP1, K_NONE, {5, 0}, 297},    // 0x9E 0x6C INC
    {63, 3, K_SP1, K_NONE, {4, 0}, 297},    // 0x9E 0x6D TST
    {64, 3, K_SP1, K_NONE, {4, 0}, 297},    // 0x9E 0x6F CLR
    {128, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD0 SUB
    {129, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD1 CMP
    {130, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD2 SBC
    {131, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD3 CPX
    {132, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD4 AND
    {133, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD5 BIT
    {134, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD6 LDA
    {135, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD7 STA
    {136, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD8 EOR
    {137, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xD9 ADC
    {138, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xDA ORA
    {139, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xDB ADD
    {140, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xDE LDX
    {141, 4, K_SP2, K_NONE, {5, 0}, 297},   // 0x9E 0xDF STX
    {128, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE0 SUB
    {129, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE1 CMP
    {130, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE2 SBC
    {131, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE3 CPX
    {132, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE4 AND
    {133, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE5 BIT
    {134, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE6 LDA
    {135, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE7 STA
    {136, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE8 EOR
    {137, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xE9 ADC
    {138, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xEA ORA
    {139, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xEB ADD
    {140, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xEE LDX
    {141, 3, K_SP1, K_NONE, {4, 0}, 297},   // 0x9E 0xEF STX
    {-1, 2, K_NONE, K_NONE, {0, 0}, 297},   // illegal after the prefix
};

static_assert(sizeof kTable / sizeof kTable[0] - 1 == 297, "the rows name record 297 as the illegal one");

constexpr int Index(const char *mnemonic) {
  for (int i = 0; i < static_cast<int>(sizeof kMnemonics / sizeof kMnemonics[0]); ++i) {
    const char *a = kMnemonics[i], *b = mnemonic;
    while (*a && *a == *b)
      ++a, ++b;
    if (*a == *b)
      return i;
  }
  return -1;
}

constexpr int kAIS = Index("AIS"), kAIX = Index("AIX");
static_assert(kAIS >= 0 && kAIX >= 0);

// The instructions that write an index operand as ",X" (of them only ADD has one).
bool CommaStyle(int instruction) {
  static constexpr int kComma[] = {Index("CLRA"), Index("CBEQX"), Index("COMX"), Index("LSRX"),
                                   Index("RORX"), Index("ASRX"),  Index("LSLX"), Index("ROLX"),
                                   Index("DECX"), Index("DBNZX"), Index("TSTX"), Index("STHX"),
                                   Index("TPA"),  Index("PSHA"),  Index("AIS"),  Index("ADD")};
  for (int i : kComma)
    if (i == instruction)
      return true;
  return false;
}

// The Sabik cycle counts as the files left them.
struct SabikState {
  bool filesDone = false;
  bool loaded = false;
  uint8_t cycles[256];
};
SabikState sabik;

void LoadSabikDefaults() {
  if (sabik.loaded)
    return;
  for (int op = 0; op < 256; ++op)
    sabik.cycles[op] = kTable[op].cycles[SABIK];
  sabik.loaded = true;
}

// The two integers at the start of a line, each decimal, hex with "0x" or octal with a leading 0.
bool LeadingNumbers(const char *text, long &first, long &second) {
  char *end = nullptr;
  errno = 0;
  first = std::strtol(text, &end, 0);
  if (end == text || errno)
    return false;
  const char *rest = end;
  second = std::strtol(rest, &end, 0);
  return end != rest && !errno;
}

const char *KindName(Kind kind) {
  switch (kind) {
  case K_DIR:
    return "DIR";
  case K_EXT:
    return "EXT";
  case K_REL:
    return "REL";
  case K_IMM:
    return "IMM";
  case K_IX:
    return "IX";
  case K_IX1:
    return "IX1";
  case K_IX2:
    return "IX2";
  default:
    return "";
  }
}

uint32_t Fetch(ByteSource &source, Kind kind) {
  switch (OperandBytes(kind)) {
  case 2: {
    uint32_t high = source.Next();
    return (high << 8) | source.Next();
  }
  case 1:
    return source.Next();
  default:
    return 0;
  }
}

struct Writer {
  Variant variant;
  int instruction;
  uint32_t address;
  int length; // the instruction's bytes, prefix included: a displacement counts from its end
  SymbolLookup lookup;
  Line &line;

  // A number a name may replace (DIR, EXT and immediates keep their '#').
  bool Named(uint32_t value, int kind) {
    if (!lookup)
      return false;
    const char *name = lookup(kind == 0 ? address + 1 : 0, value, kind);
    if (!name)
      return false;
    line.Text(name);
    return true;
  }
  void Operand(Kind kind, uint32_t value) {
    switch (kind) {
    case K_NONE:
      break;
    case K_DIR:
      if (!Named(value, 0)) {
        line.Text("0x");
        line.Hex(value, 2);
      }
      break;
    case K_EXT:
      if (!Named(value, 0)) {
        line.Text("0x");
        line.Hex(value, 4);
      }
      break;
    case K_REL: {
      // "*" is the instruction's own address, as in the assembler's source.
      int32_t distance = length + static_cast<int8_t>(value);
      line.Char('*');
      if (distance >= 0)
        line.Char('+');
      line.Signed(distance);
      break;
    }
    case K_IMM:
    case K_IMM16:
      line.Char('#');
      if (instruction == kAIS || instruction == kAIX) {
        line.Signed(static_cast<int8_t>(value));
      } else if (!Named(value, 0)) {
        line.Text("0x");
        line.Hex(value, kind == K_IMM ? 2 : 4);
      }
      break;
    case K_IX:
      if (CommaStyle(instruction))
        line.Text(",X");
      else if (!Named(0, 1))
        line.Text(variant == PINDAR ? "X" : "0,X");
      break;
    case K_IX1:
    case K_IX2:
      if (CommaStyle(instruction) ? !Named(value, 0) : !Named(value, 1)) {
        line.Unsigned(value);
        line.Text(",X");
      }
      break;
    case K_SP1:
    case K_SP2:
      line.Unsigned(value);
      line.Text(",SP");
      break;
    case K_IXP:
      line.Text("X+");
      break;
    case K_IX1P:
      line.Unsigned(value);
      line.Text(",X+");
      break;
    }
  }
};

void Columns(Line &line, Variant variant, uint32_t address, const ByteSource &source, int format) {
  cpuplugin::AddressColumn(line, address, format);
  if (format & DASM_BYTES)
    cpuplugin::BytesColumn(line, source, variant == PINDAR ? 4 : 3);
}

uint32_t Big(ByteSource &source, int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i)
    value = (value << 8) | source.Next();
  return value;
}

// A data item of the current element list at the address: a byte marked as data, or a constant that
// starts there. Answers false when the address holds neither.
bool DataItem(uint32_t address, ByteSource &source, char *text, int format) {
  if (!GOI_curr_elem)
    return false;
  int32_t offset = static_cast<int32_t>(address) - static_cast<int32_t>(GOI_curr_addr);
  Line line;
  const GOI_Tile *bits = GOI_Elem_GetTile(GOI_curr_elem, GOI_KIND_BITMAP, offset);
  if (bits && GOI_VAL_GetMode(bits, offset) == 2) {
    uint32_t byte = source.Next();
    if (text) {
      Columns(line, PINDAR, address, source, format);
      line.Padded("***", 7);
      line.Text("#0x");
      line.Hex(byte, 2);
      line.CopyTo(text);
    }
    return true;
  }
  const GOI_Tile *constant = GOI_Elem_GetTile(GOI_curr_elem, GOI_KIND_DATA, offset);
  if (!constant || constant->start != offset)
    return false;
  int size = constant->value;
  bool floating = constant->type == 3;
  if (floating ? size != 4 && size != 8 : size != 1 && size != 2 && size != 4)
    return false; // other sizes are decoded as instructions
  char body[64];
  if (floating && size == 4) {
    uint32_t bitsValue = Big(source, 4);
    float f;
    std::memcpy(&f, &bitsValue, 4);
    std::snprintf(body, sizeof body, "%-6s%E", "DCF", static_cast<double>(f));
  } else if (floating) {
    uint64_t high = Big(source, 4);
    uint64_t bitsValue = (high << 32) | Big(source, 4);
    double d;
    std::memcpy(&d, &bitsValue, 8);
    std::snprintf(body, sizeof body, "%-6s%E", "DCD", d);
  } else {
    uint32_t value = Big(source, size);
    const char *directive = size == 1 ? "DCB" : size == 2 ? "DCW" : "DCL";
    std::snprintf(body, sizeof body, "%-6s#0x%.*X", directive, 2 * size, value);
  }
  if (text) {
    Columns(line, PINDAR, address, source, format);
    line.Text(body);
    line.CopyTo(text);
  }
  return true;
}

} // namespace

int OperandBytes(Kind kind) {
  switch (kind) {
  case K_EXT:
  case K_IMM16:
  case K_IX2:
  case K_SP2:
    return 2;
  case K_NONE:
  case K_IX:
  case K_IXP:
    return 0;
  default:
    return 1;
  }
}

const Record &Opcode(int opcode, bool prefixed) {
  const Record &plain = kTable[opcode & 0xFF];
  return prefixed ? kTable[plain.prefixed] : plain;
}

const char *Mnemonic(const Record &record) {
  return record.instruction < 0 ? "**** Illegal OpCode" : kMnemonics[record.instruction];
}

bool Legal(Variant variant, int opcode, bool prefixed) {
  if (variant == SABIK) {
    if (prefixed || opcode == kPrefix)
      return false;
    LoadSabikDefaults();
    return kTable[opcode & 0xFF].instruction >= 0 && sabik.cycles[opcode & 0xFF] != 0;
  }
  if (!prefixed && opcode == kPrefix)
    return true;
  const Record &r = Opcode(opcode, prefixed);
  return r.instruction >= 0 && r.cycles[PINDAR] != 0;
}

int SabikCycles(int opcode) {
  LoadSabikDefaults();
  return sabik.cycles[opcode & 0xFF];
}

void ResetSabikCycles() {
  sabik.loaded = false;
  sabik.filesDone = false;
  LoadSabikDefaults();
}

void SabikCyclesOnce() {
  LoadSabikDefaults();
  if (sabik.filesDone)
    return;
  sabik.filesDone = true;
  char path[1025];
  if (PE_GetString("LOADSABIKCYCLES", path, 1024) > 0) {
    int h = FE_freopen(path, "r");
    if (h >= 0) {
      // Whole lines: the rest of a long line is never read as a line of its own.
      std::string line;
      while (FE_GetLine(line, h)) {
        long opcode = 0, count = 0;
        if (!LeadingNumbers(line.c_str(), opcode, count) || opcode < 0 || opcode > 255 || count < 0 ||
            count > 255)
          continue;
        // A count never makes an illegal opcode legal.
        if (kTable[opcode].instruction >= 0 && sabik.cycles[opcode] != 0)
          sabik.cycles[opcode] = static_cast<uint8_t>(count);
      }
      FE_Close(h);
    }
  }
  if (PE_GetString("SAVESABIKCYCLES", path, 1024) > 0) {
    int h = FE_freopen(path, "w");
    if (h >= 0) {
      for (int opcode = 0; opcode < 256; ++opcode) {
        const Record &r = kTable[opcode];
        bool legal = r.instruction >= 0 && sabik.cycles[opcode] != 0 && opcode != kPrefix;
        std::string description;
        if (opcode > 0x1F)
          description = KindName(r.kind1);
        if (r.kind2 != K_NONE) {
          if (opcode > 0x1F)
            description += ", ";
          description += KindName(r.kind2);
        }
        char text[128];
        std::snprintf(text, sizeof text, "0x%02X %2d    // %-7s %s", opcode, sabik.cycles[opcode],
                      legal ? kMnemonics[r.instruction] : "**** Illegal OpCode", description.c_str());
        FE_Writefstring(text, h);
      }
      FE_Close(h);
    }
  }
}

int Disassemble(Variant variant, uint32_t address, ByteSource &source, char *text, int format,
                SymbolLookup lookup) {
  if (variant == PINDAR && DataItem(address, source, text, format))
    return 1;
  if (variant == SABIK)
    SabikCyclesOnce();

  int opcode = static_cast<int>(source.Next());
  bool prefixed = variant == PINDAR && opcode == kPrefix;
  if (prefixed)
    opcode = static_cast<int>(source.Next());
  const Record &r = Opcode(opcode, prefixed);
  bool legal = Legal(variant, opcode, prefixed);

  uint32_t value1 = 0, value2 = 0;
  if (legal) {
    value1 = Fetch(source, r.kind1);
    value2 = Fetch(source, r.kind2);
  }
  if (!text)
    return legal ? 1 : 0;

  Line line;
  Columns(line, variant, address, source, format);
  if (!legal) {
    line.Text("**** Illegal OpCode");
    line.CopyTo(text);
    return 0;
  }
  line.Padded(kMnemonics[r.instruction], 7);
  Writer writer{variant, r.instruction, address, static_cast<int>(source.Count()), lookup, line};
  writer.Operand(r.kind1, value1);
  if (r.kind2 != K_NONE) {
    line.Char(',');
    writer.Operand(r.kind2, value2);
  }
  if (format & DASM_ABS) {
    int32_t offset = r.kind2 == K_REL   ? static_cast<int8_t>(value2)
                     : r.kind1 == K_REL ? static_cast<int8_t>(value1)
                                        : 0;
    if (r.kind1 == K_REL || r.kind2 == K_REL) {
      line.Text("       /abs = ");
      line.Hex((address + static_cast<uint32_t>(source.Count()) + static_cast<uint32_t>(offset)) & 0xFFFF, 4);
    }
  }
  line.CopyTo(text);
  return 1;
}

} // namespace dasm8
