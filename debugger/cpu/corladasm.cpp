/*
 * Turns the bytes of one instruction into one line of a listing, or just measures and validates it
 * when no text is wanted. The first byte, or the byte after one of three prefixes, picks a record
 * that gives the mnemonic, operand mode and cycle counts. A decoder then takes the operand bytes
 * strictly in memory order, because the number of bytes taken gives both each operand's address
 * and the instruction's length. It writes the operand text into one or two pieces as it goes. Only
 * when all bytes are taken are the columns, mnemonic, operands and target note joined into the
 * line.
 */
#include "debugger/cpu/corladasm.h"

#include <array>

namespace corla {

using cpuplugin::ByteSource;
using cpuplugin::Line;

// The order must follow the R_ values of the Register enumeration, which index this array: R_D is
// 6 and entry 6 is "D".
const char *const kRegisterNames[11] = {"A", "B", "CCR", "TEMP1", "TEMP2", "TEMP3",
                                        "D", "X", "Y",   "SP",    "PC"};

namespace {

// The default record has a null mnemonic, no extra operand and no cycle counts. Switching to it
// therefore stops further operand reads, blanks the cycle column and makes the result 0.
constexpr Record kIllegal{};

// The pattern texts are the processor's cycle-by-cycle access details, one letter per bus cycle. An
// indexed record has one alternative per postbyte form: 5-bit offset, increment and decrement, accumulator
// offset; 9-bit offset; 16-bit offset; [D,r]; [n16,r]. Conditional branches give taken / not taken, RTI
// without / with a pending request, STOP enabled / disabled. REV, REVW, WAV and wavr count only the cycles
// around their per-element loop.
constexpr Record kPage1[256] = {
    {"BGND", INH, "VfPPP", false}, // 0x00
    {"MEM", INH, "RRfOw", false},
    {"INY", INH, "O", false},
    {"DEY", INH, "O", false},
    kIllegal,
    {"JMP", IDX, "PPP / PPP / fPPP / fIfPPP / fIfPPP", false},
    {"JMP", EXT, "PPP", false},
    {"BSR", REL8, "SPPP", false},
    {"INX", INH, "O", false},
    {"DEX", INH, "O", false},
    {"RTC", INH, "uUnfPPP", false},
    {"RTI", INH, "uUUUUPPP / uUUUUVfPPP", false},
    {"BSET", IDX, "rPwO / rPwP / frPwPO", false},
    {"BCLR", IDX, "rPwO / rPwP / frPwPO", false},
    {"BRSET", IDX, "rPPP / rfPPP / PrfPPP", false},
    {"BRCLR", IDX, "rPPP / rfPPP / PrfPPP", false},
    {"ANDCC", IMM8, "P", false}, // 0x10
    {"EDIV", INH, "ffffffffffO", false},
    {"MUL", INH, "O", false},
    {"EMUL", INH, "ffO", false},
    {"ORCC", IMM8, "P", false},
    {"JSR", IDX, "PPPS / PPPS / fPPPS / fIfPPPS / fIfPPPS", false},
    {"JSR", EXT, "SPPP", false},
    {"JSR", DIR, "SPPP", false},
    kIllegal,
    {"LEAY", IDX, "Pf / PO / PP", false},
    {"LEAX", IDX, "Pf / PO / PP", false},
    {"LEAS", IDX, "Pf / PO / PP", false},
    {"BSET", EXT, "rPwP", false},
    {"BCLR", EXT, "rPwP", false},
    {"BRSET", EXT, "rfPPP", false},
    {"BRCLR", EXT, "rfPPP", false},
    {"BRA", REL8, "PPP", false}, // 0x20
    {"BRN", REL8, "P", false},
    {"BHI", REL8, "PPP/P", false},
    {"BLS", REL8, "PPP/P", false},
    {"BCC", REL8, "PPP/P", false},
    {"BCS", REL8, "PPP/P", false},
    {"BNE", REL8, "PPP/P", false},
    {"BEQ", REL8, "PPP/P", false},
    {"BVC", REL8, "PPP/P", false},
    {"BVS", REL8, "PPP/P", false},
    {"BPL", REL8, "PPP/P", false},
    {"BMI", REL8, "PPP/P", false},
    {"BGE", REL8, "PPP/P", false},
    {"BLT", REL8, "PPP/P", false},
    {"BGT", REL8, "PPP/P", false},
    {"BLE", REL8, "PPP/P", false},
    {"PULX", INH, "UfO", false}, // 0x30
    {"PULY", INH, "UfO", false},
    {"PULA", INH, "ufO", false},
    {"PULB", INH, "ufO", false},
    {"PSHX", INH, "OS", false},
    {"PSHY", INH, "OS", false},
    {"PSHA", INH, "Os", false},
    {"PSHB", INH, "Os", false},
    {"PULC", INH, "ufO", false},
    {"PSHC", INH, "Os", false},
    {"PULD", INH, "UfO", false},
    {"PSHD", INH, "OS", false},
    {"wavr", INH, "UUU", false},
    {"RTS", INH, "UfPPP", false},
    {"WAI", INH, "OSSSSsf", false},
    {"SWI", INH, "VSPSSPSsP", false},
    {"NEGA", INH, "O", false}, // 0x40
    {"COMA", INH, "O", false},
    {"INCA", INH, "O", false},
    {"DECA", INH, "O", false},
    {"LSRA", INH, "O", false},
    {"ROLA", INH, "O", false},
    {"RORA", INH, "O", false},
    {"ASRA", INH, "O", false},
    {"ASLA", INH, "O", false},
    {"LSRD", INH, "O", false},
    {"CALL", EXT, "gnSsPPP", false},
    {"CALL", IDX, "gnSsPPP / gnSsPPP / fgnSsPPP / fIignSsPPP / fIignSsPPP", false},
    {"BSET", DIR, "rPwO", false},
    {"BCLR", DIR, "rPwO", false},
    {"BRSET", DIR, "rPPP", false},
    {"BRCLR", DIR, "rPPP", false},
    {"NEGB", INH, "O", false}, // 0x50
    {"COMB", INH, "O", false},
    {"INCB", INH, "O", false},
    {"DECB", INH, "O", false},
    {"LSRB", INH, "O", false},
    {"ROLB", INH, "O", false},
    {"RORB", INH, "O", false},
    {"ASRB", INH, "O", false},
    {"ASLB", INH, "O", false},
    {"ASLD", INH, "O", false},
    {"STAA", DIR, "Pw", false},
    {"STAB", DIR, "Pw", false},
    {"STD", DIR, "PW", false},
    {"STY", DIR, "PW", false},
    {"STX", DIR, "PW", false},
    {"STS", DIR, "PW", false},
    {"NEG", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false}, // 0x60
    {"COM", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"INC", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"DEC", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"LSR", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"ROL", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"ROR", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"ASR", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"ASL", IDX, "rPw / rPwO / frPwP / fIfrPw / fIPrPw", false},
    {"CLR", IDX, "Pw / PwO / PwP / PIfw / PIPw", false},
    {"STAA", IDX, "Pw / PwO / PwP / PIfw / PIPw", false},
    {"STAB", IDX, "Pw / PwO / PwP / PIfw / PIPw", false},
    {"STD", IDX, "PW / PWO / PWP / PIfW / PIPW", false},
    {"STY", IDX, "PW / PWO / PWP / PIfW / PIPW", false},
    {"STX", IDX, "PW / PWO / PWP / PIfW / PIPW", false},
    {"STS", IDX, "PW / PWO / PWP / PIfW / PIPW", false},
    {"NEG", EXT, "rPwO", false}, // 0x70
    {"COM", EXT, "rPwO", false},
    {"INC", EXT, "rPwO", false},
    {"DEC", EXT, "rPwO", false},
    {"LSR", EXT, "rPwO", false},
    {"ROL", EXT, "rPwO", false},
    {"ROR", EXT, "rPwO", false},
    {"ASR", EXT, "rPwO", false},
    {"ASL", EXT, "rPwO", false},
    {"CLR", EXT, "PwO", false},
    {"STAA", EXT, "PwO", false},
    {"STAB", EXT, "PwO", false},
    {"STD", EXT, "PWO", false},
    {"STY", EXT, "PWO", false},
    {"STX", EXT, "PWO", false},
    {"STS", EXT, "PWO", false},
    {"SUBA", IMM8, "P", false}, // 0x80
    {"CMPA", IMM8, "P", false},
    {"SBCA", IMM8, "P", false},
    {"SUBD", IMM16, "PO", true},
    {"ANDA", IMM8, "P", false},
    {"BITA", IMM8, "P", false},
    {"LDAA", IMM8, "P", false},
    {"CLRA", INH, "O", false},
    {"EORA", IMM8, "P", false},
    {"ADCA", IMM8, "P", false},
    {"ORAA", IMM8, "P", false},
    {"ADDA", IMM8, "P", false},
    {"CPD", IMM16, "PO", true},
    {"CPY", IMM16, "PO", true},
    {"CPX", IMM16, "PO", true},
    {"CPS", IMM16, "PO", true},
    {"SUBA", DIR, "rPf", false}, // 0x90
    {"CMPA", DIR, "rPf", false},
    {"SBCA", DIR, "rPf", false},
    {"SUBD", DIR, "RPf", false},
    {"ANDA", DIR, "rPf", false},
    {"BITA", DIR, "rPf", false},
    {"LDAA", DIR, "rPf", false},
    {"TSTA", INH, "O", false},
    {"EORA", DIR, "rPf", false},
    {"ADCA", DIR, "rPf", false},
    {"ORAA", DIR, "rPf", false},
    {"ADDA", DIR, "rPf", false},
    {"CPD", DIR, "RPf", false},
    {"CPY", DIR, "RPf", false},
    {"CPX", DIR, "RPf", false},
    {"CPS", DIR, "RPf", false},
    {"SUBA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false}, // 0xA0
    {"CMPA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"SBCA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"SUBD", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"ANDA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"BITA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"LDAA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"NOP", INH, "O", false},
    {"EORA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ADCA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ORAA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ADDA", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"CPD", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"CPY", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"CPX", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"CPS", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"SUBA", EXT, "rPO", false}, // 0xB0
    {"CMPA", EXT, "rPO", false},
    {"SBCA", EXT, "rPO", false},
    {"SUBD", EXT, "RPO", false},
    {"ANDA", EXT, "rPO", false},
    {"BITA", EXT, "rPO", false},
    {"LDAA", EXT, "rPO", false},
    kIllegal,
    {"EORA", EXT, "rPO", false},
    {"ADCA", EXT, "rPO", false},
    {"ORAA", EXT, "rPO", false},
    {"ADDA", EXT, "rPO", false},
    {"CPD", EXT, "RPO", false},
    {"CPY", EXT, "RPO", false},
    {"CPX", EXT, "RPO", false},
    {"CPS", EXT, "RPO", false},
    {"SUBB", IMM8, "P", false}, // 0xC0
    {"CMPB", IMM8, "P", false},
    {"SBCB", IMM8, "P", false},
    {"ADDD", IMM16, "PO", true},
    {"ANDB", IMM8, "P", false},
    {"BITB", IMM8, "P", false},
    {"LDAB", IMM8, "P", false},
    {"CLRB", INH, "O", false},
    {"EORB", IMM8, "P", false},
    {"ADCB", IMM8, "P", false},
    {"ORAB", IMM8, "P", false},
    {"ADDB", IMM8, "P", false},
    {"LDD", IMM16, "PO", true},
    {"LDY", IMM16, "PO", true},
    {"LDX", IMM16, "PO", true},
    {"LDS", IMM16, "PO", true},
    {"SUBB", DIR, "rPf", false}, // 0xD0
    {"CMPB", DIR, "rPf", false},
    {"SBCB", DIR, "rPf", false},
    {"ADDD", DIR, "RPf", false},
    {"ANDB", DIR, "rPf", false},
    {"BITB", DIR, "rPf", false},
    {"LDAB", DIR, "rPf", false},
    {"TSTB", INH, "O", false},
    {"EORB", DIR, "rPf", false},
    {"ADCB", DIR, "rPf", false},
    {"ORAB", DIR, "rPf", false},
    {"ADDB", DIR, "rPf", false},
    {"LDD", DIR, "RPf", false},
    {"LDY", DIR, "RPf", false},
    {"LDX", DIR, "RPf", false},
    {"LDS", DIR, "RPf", false},
    {"SUBB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false}, // 0xE0
    {"CMPB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"SBCB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ADDD", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"ANDB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"BITB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"LDAB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"TST", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"EORB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ADCB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ORAB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"ADDB", IDX, "rPf / rPO / frPP / fIfrPf / fIPrPf", false},
    {"LDD", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"LDY", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"LDX", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"LDS", IDX, "RPf / RPO / fRPP / fIfRPf / fIPRPf", false},
    {"SUBB", EXT, "rPO", false}, // 0xF0
    {"CMPB", EXT, "rPO", false},
    {"SBCB", EXT, "rPO", false},
    {"ADDD", EXT, "RPO", false},
    {"ANDB", EXT, "rPO", false},
    {"BITB", EXT, "rPO", false},
    {"LDAB", EXT, "rPO", false},
    {"TST", EXT, "rPO", false},
    {"EORB", EXT, "rPO", false},
    {"ADCB", EXT, "rPO", false},
    {"ORAB", EXT, "rPO", false},
    {"ADDB", EXT, "rPO", false},
    {"LDD", EXT, "RPO", false},
    {"LDY", EXT, "RPO", false},
    {"LDX", EXT, "RPO", false},
    {"LDS", EXT, "RPO", false},
};

// Indexed by the byte after 0x18. The flag at the end of a record affects decoding only in the
// immediate move forms, where MOVW takes a 16-bit immediate and MOVB an 8-bit one; the other modes
// fix their own operand width.
constexpr Record kPage2[256] = {
    {"MOVW", IMMIDX, "OPPW", true}, // 0x00
    {"MOVW", EXTIDX, "OPRPW", false},
    {"MOVW", IDXIDX, "ORPWO", false},
    {"MOVW", IMMEXT, "OPWPO", true},
    {"MOVW", EXTEXT, "ORPWPO", false},
    {"MOVW", IDXEXT, "ORPWP", false},
    {"ABA", INH, "OO", false},
    {"DAA", INH, "OfO", false},
    {"MOVB", IMMIDX, "OPwP", false},
    {"MOVB", EXTIDX, "OPrPw", false},
    {"MOVB", IDXIDX, "OrPwO", false},
    {"MOVB", IMMEXT, "OPwP", false},
    {"MOVB", EXTEXT, "OrPwPO", false},
    {"MOVB", IDXEXT, "OrPwP", false},
    {"TAB", INH, "OO", false},
    {"TBA", INH, "OO", false},
    {"IDIV", INH, "OffffffffffO", false}, // 0x10
    {"FDIV", INH, "OffffffffffO", false},
    {"EMACS", EXT, "ORROfffRRfWWP", true},
    {"EMULS", INH, "OfO", false},
    {"EDIVS", INH, "OffffffffffO", false},
    {"IDIVS", INH, "OffffffffffO", false},
    {"SBA", INH, "OO", false},
    {"CBA", INH, "OO", false},
    {"MAXA", IDX, "OrPf / OrPO / OfrPP / OfIfrPf / OfIPrPf", false},
    {"MINA", IDX, "OrPf / OrPO / OfrPP / OfIfrPf / OfIPrPf", false},
    {"EMAXD", IDX, "ORPf / ORPO / OfRPP / OfIfRPf / OfIPRPf", false},
    {"EMIND", IDX, "ORPf / ORPO / OfRPP / OfIfRPf / OfIPRPf", false},
    {"MAXM", IDX, "OrPw / OrPwO / OfrPwP / OfIfrPw / OfIPrPw", false},
    {"MINM", IDX, "OrPw / OrPwO / OfrPwP / OfIfrPw / OfIPrPw", false},
    {"EMAXM", IDX, "ORPW / ORPWO / OfRPWP / OfIfRPW / OfIPRPW", false},
    {"EMINM", IDX, "ORPW / ORPWO / OfRPWP / OfIfRPW / OfIPRPW", false},
    {"LBRA", REL16, "OPPP", true}, // 0x20
    {"LBRN", REL16, "OPO", true},
    {"LBHI", REL16, "OPPP/OPO", true},
    {"LBLS", REL16, "OPPP/OPO", true},
    {"LBCC", REL16, "OPPP/OPO", true},
    {"LBCS", REL16, "OPPP/OPO", true},
    {"LBNE", REL16, "OPPP/OPO", true},
    {"LBEQ", REL16, "OPPP/OPO", true},
    {"LBVC", REL16, "OPPP/OPO", true},
    {"LBVS", REL16, "OPPP/OPO", true},
    {"LBPL", REL16, "OPPP/OPO", true},
    {"LBMI", REL16, "OPPP/OPO", true},
    {"LBGE", REL16, "OPPP/OPO", true},
    {"LBLT", REL16, "OPPP/OPO", true},
    {"LBGT", REL16, "OPPP/OPO", true},
    {"LBLE", REL16, "OPPP/OPO", true},
    {"trap", INH, "OVSPSSPSsP", false}, // 0x30
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    {"REV", INH, "Orf", false},
    {"REVW", INH, "ORf", false},
    {"WAV", INH, "Of", false},
    {"TBL", IDX, "OrrffffP", false},
    {"STOP", INH, "OOSSSSsf / OO", false},
    {"ETBL", IDX, "ORRffffffP", false},
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0x40
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0x50
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0x60
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0x70
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0x80
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0x90
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0xA0
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0xB0
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0xC0
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0xD0
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0xE0
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal, // 0xF0
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
    kIllegal,
};

// The loop primitives: bits 7 to 5 the operation, bit 4 the sign of the offset, bits 2 to 0 the counter.
constexpr std::array<Record, 256> MakeLoopTable() {
  // Indexed by the top three bits of the postbyte. Values 6 and 7 have no entry, so postbytes from
  // 0xC0 upward stay illegal.
  constexpr const char *kOps[6] = {"DBEQ", "DBNE", "TBEQ", "TBNE", "IBEQ", "IBNE"};
  // -1 marks the counter codes 2 and 3, which name no register here. The array holds int rather
  // than uint8_t so that this mark can be negative.
  constexpr int kCounter[8] = {R_A, R_B, -1, -1, R_D, R_X, R_Y, R_SP};
  // Every entry starts as an illegal record, and the loop fills in only the postbytes that encode
  // an operation.
  std::array<Record, 256> table{};
  for (int pb = 0; pb < 256; ++pb) {
    int op = pb >> 5, counter = kCounter[pb & 7];
    // The test has to come before the record is built, since it keeps kOps within its six entries
    // and a counter of -1 from becoming a register index.
    if (op > 5 || (pb & 0x08) || counter < 0)
      continue;
    // Postbyte 0x34 gives operation 1, DBNE, a set sign bit, so LOOPM, and counter code 4, so D.
    // The sign lives in the mode because the offset byte that follows carries only the low eight
    // bits.
    table[pb] = Record(kOps[op], pb & 0x10 ? LOOPM : LOOPP, "PPP", false, static_cast<uint8_t>(counter));
  }
  return table;
}

// The transfers: bit 7 EXG or TFR, bits 6 to 4 the source, bits 2 to 0 the destination; a TFR from an
// 8-bit register to a 16-bit one is SEX.
constexpr std::array<Record, 256> MakeTransferTable() {
  // The two lists differ at code 3: as a source it is TEMP3, as a destination TEMP2. One shared
  // list would print the wrong register for one side.
  constexpr uint8_t kSource[8] = {R_A, R_B, R_CCR, R_TEMP3, R_D, R_X, R_Y, R_SP};
  constexpr uint8_t kDestination[8] = {R_A, R_B, R_CCR, R_TEMP2, R_D, R_X, R_Y, R_SP};
  std::array<Record, 256> table{};
  for (int pb = 0; pb < 256; ++pb) {
    // Postbytes with bit 3 set keep their illegal default record.
    if (pb & 0x08)
      continue;
    int source = (pb >> 4) & 7, destination = pb & 7;
    // EXG is tested first, so an exchange between registers of different width is never named SEX.
    // Postbyte 0x04 has source 0 and destination 4 and becomes SEX A,D; 0x84 has the same
    // registers but becomes EXG A,D.
    const char *mnemonic = pb & 0x80 ? "EXG" : source <= 2 && destination >= 3 ? "SEX" : "TFR";
    table[pb] = Record(mnemonic, XFER, "P", false, kSource[source], kDestination[destination]);
  }
  return table;
}

// Both tables are computed at compile time and indexed by the whole postbyte, so decoding needs no
// further bit tests for these two groups.
constexpr std::array<Record, 256> kLoop = MakeLoopTable();
constexpr std::array<Record, 256> kTransfer = MakeTransferTable();

// Checks that all five alternatives are kept and that the last, OfIPRPw, counts seven letters.
static_assert(CountCycles("ORPw / ORPwO / OfRPwP / OfIfRPw / OfIPRPw").n[4] == 7);
// Checks that a slash without blanks around it also separates alternatives.
static_assert(CountCycles("P/PPP").count == 2 && CountCycles("P/PPP").n[1] == 3);

// The forms of an indexed postbyte.
enum IndexForm { X5, XINCDEC, X9, X16, XIND16, XACC, XINDD };

// Two postbyte layouts share this list: the register field is bits 7 to 6 below 0xE0 and bits 4 to
// 3 from 0xE0 upward.
constexpr uint8_t kIndexRegister[4] = {R_X, R_Y, R_SP, R_PC};

// The alternative of an indexed record's cycle pattern that a postbyte form takes.
int Alternative(int indexForm) {
  // The enumeration value can't serve as the index, because the patterns put [D,r] before [n16,r]
  // while IndexForm has them the other way round. Forms without offset bytes or indirection share
  // alternative 0, as does -1 when there is no indexed operand.
  switch (indexForm) {
  case X9:
    return 1;
  case X16:
    return 2;
  case XINDD:
    return 3;
  case XIND16:
    return 4;
  default:
    return 0;
  }
}

bool IsBranchOnCondition(const char *m) {
  // BRA, BRN and BSR are left out because their cost doesn't depend on a condition; they go
  // through the ordinary count.
  static constexpr const char *kConditional[] = {"BHI", "BLS", "BCC", "BHS", "BCS", "BLO", "BNE", "BEQ",
                                                 "BVC", "BVS", "BPL", "BMI", "BGE", "BLT", "BGT", "BLE"};
  // The comparison runs left to right and stops at the first difference, so a shorter name is not
  // read past its end. The final test for the terminator keeps longer names that merely begin
  // alike from matching.
  for (const char *c : kConditional)
    if (m[0] == c[0] && m[1] == c[1] && m[2] == c[2] && !m[3])
      return true;
  return false;
}

// One instruction's decoding state: the bytes, the options and the operand text.
struct Decoder {
  uint32_t address;
  // This is the caller's own object, so the bytes taken here are still counted there after
  // decoding, and that is how the caller learns the length.
  ByteSource &source;
  int format;
  // May be null; every operand is then printed as a number.
  SymbolLookup lookup;
  bool text;          // operand text wanted
  Line first, second; // the operand field: what stands first and, for the move forms, what follows
  // Points into this same object, so a copied Decoder would go on writing into the original's
  // lines.
  Line *out = &first;
  // The offset as encoded, counted from the end of the instruction. The printed "*+n" counts from
  // its start and so is larger by the instruction's length.
  int32_t relative = 0;
  bool hasRelative = false, noteZero = false; // a relative target; whether an offset of 0 gets the note
  // Stays -1 until a postbyte is read. With two indexed operands it ends up holding the form of
  // the second.
  int indexForm = -1;
  // The postbyte forms the instruction has: as many as its cycle pattern has alternatives (0: all of
  // them). Another form is no instruction of the processor, and nothing after its postbyte is read.
  int forms = 0;
  // Once set, the caller must read nothing more and treat the instruction as illegal.
  bool illegalForm = false;

  uint32_t Byte() { return source.Next(); }
  uint32_t Word() {
    // The high byte is stored first. Is a separate statement because C++ does not fix which of two
    // calls in one expression runs first, and swapping them would swap the bytes.
    uint32_t high = source.Next();
    return (high << 8) | source.Next();
  }
  // Gives the address of the next unread byte, so it must be called before the operand is taken,
  // not after.
  uint32_t OperandAddress() const { return address + static_cast<uint32_t>(source.Count()); }

  const char *Lookup(uint32_t operandAddress, uint32_t value) const {
    return lookup ? lookup(operandAddress, value, 0) : nullptr;
  }
  // N(v, k): the number in hex with at least k digits in the chosen style.
  void Number(uint32_t value, int digits) {
    // Values wrap to 16 bits before printing. With two digits, 0x12 comes out as $12, 012H or
    // 0x12; the dollar style wins if both format bits are set.
    value &= 0xFFFF;
    if (format & DASM_DOLLAR) {
      out->Char('$');
      out->Hex(value, digits);
    } else if (format & DASM_HSUFFIX) {
      out->Char('0');
      out->Hex(value, digits);
      out->Char('H');
    } else {
      out->Text("0x");
      out->Hex(value, digits);
    }
  }
  void Address(uint32_t at, uint32_t value, int digits) {
    // The value was read from the source when the caller evaluated the argument, so returning
    // early here skips only the text and the byte count stays right.
    if (!text)
      return;
    // The symbol lookup gets both the place where the operand is stored and its value, and a name
    // it returns replaces the number altogether.
    if (const char *name = Lookup(at, value))
      out->Text(name);
    else
      Number(value, digits);
  }
  void Immediate(uint32_t at, uint32_t value) {
    if (!text)
      return;
    if (const char *name = Lookup(at, value)) {
      // The mark before a symbol follows the number style, but a plain immediate value gets '#' in
      // every style and ignores the hex settings.
      out->Char(format & DASM_DOLLAR ? '#' : '@');
      out->Text(name);
      return;
    }
    out->Char('#');
    out->Unsigned(value);
  }
  // The relative text "*+n" or "*-n": n is the target minus the instruction's address.
  void Relative(uint32_t at, int32_t distance) {
    if (!text)
      return;
    // The lookup is asked by the address of the offset byte alone and gets 0 as the value, so a
    // symbol for a branch has to be found by its position.
    if (const char *name = Lookup(at, 0)) {
      out->Text(name);
      return;
    }
    out->Char('*');
    // A negative distance brings its own sign, so only zero and positive values need one added; a
    // branch to itself reads "*+0".
    if (distance >= 0)
      out->Char('+');
    out->Signed(distance);
  }
  void Register(uint8_t r) {
    if (text)
      out->Text(kRegisterNames[r]);
  }

  // An indexed operand: the postbyte and, unless `moveForm`, its offset bytes. A move form prints only the
  // forms without offset bytes.
  void Indexed(bool moveForm);
  // Takes the postbyte's form; true when the instruction does not have it.
  bool Refused(int form) {
    // An alternative numbered at or above the count of the record is refused. BSET has three, so
    // 9-bit and 16-bit offsets pass as 1 and 2, while [D,r] is 3 and [n16,r] is 4 and both are
    // illegal. A count of 0 refuses nothing.
    indexForm = form;
    illegalForm = forms && Alternative(form) >= forms;
    return illegalForm;
  }
};

// Splits the postbyte space in three: below 0xE0, bit 5 separates short offsets from increment and
// decrement, and from 0xE0 the low three bits choose the form. Text goes wherever `out` points, so
// the caller selects the operand piece beforehand.
void Decoder::Indexed(bool moveForm) {
  uint32_t pb = Byte();
  uint8_t reg;
  if (pb < 0xE0 && !(pb & 0x20)) {
    reg = kIndexRegister[pb >> 6];
    // Bit 4 is the sign and stands for -16. Postbyte 0x5F has register field 1 and low bits 15, so
    // it gives 15 - 16 = -1 with Y.
    int32_t offset = pb & 0x10 ? static_cast<int32_t>(pb & 0x0F) - 16 : static_cast<int32_t>(pb & 0x0F);
    // This form maps to alternative 0, which any record with a pattern has, so it needs no Refused
    // check.
    indexForm = X5;
    if (text) {
      out->Signed(offset);
      out->Char(',');
      Register(reg);
    }
    return;
  }
  if (pb < 0xE0) {
    reg = kIndexRegister[pb >> 6];
    // Bit 4 puts the sign after the register instead of before it.
    bool post = pb & 0x10;
    uint32_t n = pb & 0x0F;
    bool decrement = n >= 8;
    indexForm = XINCDEC;
    if (text) {
      // The low nibble encodes steps of 1 to 8 each way: 0 to 7 mean add n + 1, 8 to 15 mean
      // subtract 16 - n. Postbyte 0x2E has n = 14 and prints 2,-X, while 0x70 has n = 0 and bit 4
      // set and prints 1,Y+.
      out->Unsigned(decrement ? 16 - n : n + 1);
      out->Char(',');
      if (!post)
        out->Char(decrement ? '-' : '+');
      Register(reg);
      if (post)
        out->Char(decrement ? '-' : '+');
    }
    return;
  }
  // From 0xE0 the top three bits are taken by the prefix, so the register moves to bits 4 and 3;
  // 0xE8 selects Y.
  reg = kIndexRegister[(pb >> 3) & 3];
  switch (pb & 7) {
  case 0:
  case 1: {
    // The check comes before the offset is read: a refused form must leave the source's count just
    // behind the postbyte.
    if (Refused(X9) || moveForm)
      return;
    uint32_t low = Byte();
    // Bit 0 of the postbyte is the sign of the 9-bit offset. With it set, a low byte of 0xF0
    // becomes 0x10000 - 0x10 = 0xFFF0 and is printed unsigned as 65520, not as -16.
    uint32_t offset = pb & 1 ? (0x10000u - (0x100u - low)) & 0xFFFF : low;
    if (text) {
      out->Unsigned(offset);
      out->Char(',');
      Register(reg);
    }
    return;
  }
  case 2: {
    if (Refused(X16) || moveForm)
      return;
    uint32_t offset = Word();
    if (text) {
      out->Unsigned(offset);
      out->Char(',');
      Register(reg);
    }
    return;
  }
  case 3: {
    if (Refused(XIND16) || moveForm)
      return;
    // Saved before the offset is read, so the symbol lookup gets the address of the offset's first
    // byte. This is the only indexed form whose offset can be replaced by a symbol.
    uint32_t at = OperandAddress();
    uint32_t offset = Word();
    if (text) {
      out->Char('[');
      Address(at, offset, 4);
      out->Char(',');
      Register(reg);
      out->Char(']');
    }
    return;
  }
  case 4:
  case 5:
  case 6:
    // The accumulator is the offset, so no bytes follow, and the form costs the same as a short
    // offset.
    indexForm = XACC;
    if (text) {
      Register((pb & 7) == 4 ? R_A : (pb & 7) == 5 ? R_B : R_D);
      out->Char(',');
      Register(reg);
    }
    return;
  default:
    // Only the value 7 gets here. D supplies the offset, so nothing follows the postbyte, but the
    // form still has its own alternative and can be refused.
    if (Refused(XINDD))
      return;
    if (text) {
      out->Text("[D,");
      Register(reg);
      out->Char(']');
    }
    return;
  }
}

// The cycle column's text (empty when the record has no pattern).
void CycleText(Line &line, const Record &r, int indexForm) {
  // The column is seven wide from wherever the line stands, and is padded even when the record has
  // no counts, so that the mnemonics stay aligned.
  int start = line.Length();
  if (r.cycles.count) {
    line.Char('[');
    // Conditional branches show both outcomes, taken first, where the general path below would
    // show only one count.
    if (IsBranchOnCondition(r.mnemonic)) {
      line.Text("3/1");
    } else if (r.mode == REL16 && r.mnemonic[2] != 'R') { // LBRA and LBRN excluded
      line.Text("4/3");
    } else {
      // Other modes show their first alternative: RTI prints 8, the length of uUUUUPPP.
      int which = r.mode == IDX ? Alternative(indexForm) : 0;
      // Keeps the index inside the alternatives that were filled in; entries past the count hold
      // 0.
      if (which >= r.cycles.count)
        which = 0;
      line.Unsigned(r.cycles.n[which]);
      // The first three letters cover both REV and REVW. The plus sign says that the repeated
      // cycles for each element come on top of the number.
      if (r.mnemonic[0] == 'R' && r.mnemonic[1] == 'E' && r.mnemonic[2] == 'V')
        line.Char('+');
      else if (r.mnemonic[0] == 'W' && r.mnemonic[1] == 'A' && r.mnemonic[2] == 'V' && !r.mnemonic[3])
        line.Char('+');
    }
    line.Char(']');
  }
  line.PadTo(start + 7);
}

} // namespace

// The mask keeps any integer, even a negative one, inside the table. The prefix values 0x04, 0x18
// and 0xB7 give illegal records here, since their real records sit in the other three tables.
const Record &Page1(int opcode) { return kPage1[opcode & 0xFF]; }
const Record &Page2(int opcode) { return kPage2[opcode & 0xFF]; }
const Record &LoopPrimitive(int postbyte) { return kLoop[postbyte & 0xFF]; }
const Record &Transfer(int postbyte) { return kTransfer[postbyte & 0xFF]; }

// The source must start with a count of 0, since operand addresses and the length both come from
// that count. CopyTo gets only a pointer, so a non-null text buffer must have room for the whole
// line.
int Disassemble(uint32_t address, ByteSource &source, char *text, int format, SymbolLookup lookup) {
  Decoder d{address, source, format, lookup, text != nullptr, {}, {}};
  uint32_t opcode = d.Byte();
  const Record *r;
  // A prefix takes its second byte at once and uses it unmasked as an index, so the source must
  // deliver values from 0 to 255. Loop and transfer records are thus chosen by their postbyte,
  // which is already consumed when the operands are decoded.
  switch (opcode) {
  case 0x18:
    r = &kPage2[d.Byte()];
    break;
  case 0x04:
    r = &kLoop[d.Byte()];
    break;
  case 0xB7:
    r = &kTransfer[d.Byte()];
    break;
  default:
    r = &kPage1[opcode];
    break;
  }

  bool mask = false, page = false;
  uint32_t maskAt = 0, maskValue = 0, pageValue = 0;
  // The number of cycle alternatives doubles as the list of permitted postbyte forms, so adding or
  // removing one in a pattern also changes which instructions count as legal.
  d.forms = r->cycles.count;
  if (r->mnemonic) {
    // Taken after the opcode and any second byte, this is the address of the first operand byte;
    // modes with several operands must refresh it for each later one.
    uint32_t at = d.OperandAddress();
    switch (r->mode) {
    case INH:
      break;
    case IMM8:
      d.Immediate(at, d.Byte());
      break;
    case IMM16:
      d.Immediate(at, d.Word());
      break;
    case DIR:
      d.Address(at, d.Byte(), 2);
      break;
    case EXT:
      d.Address(at, d.Word(), 4);
      break;
    case IDX:
      d.Indexed(false);
      break;
    case REL8:
    case REL16: {
      // The casts extend the sign: a byte of 0xFE becomes -2 and a word of 0xFFFC becomes -4.
      int32_t offset = r->mode == REL8 ? static_cast<int8_t>(d.Byte()) : static_cast<int16_t>(d.Word());
      d.relative = offset;
      d.hasRelative = true;
      // The count now includes the offset bytes, so it is the full length. A two-byte BRA with
      // offset -2 gives -2 + 2 = 0 and prints "*+0", a jump to itself.
      d.Relative(at, offset + source.Count());
      break;
    }
    case LOOPP:
    case LOOPM: {
      // The mode supplies the ninth bit: 0xFD is 253 under LOOPP but 253 - 256 = -3 under LOOPM.
      int32_t offset = static_cast<int32_t>(d.Byte()) - (r->mode == LOOPM ? 256 : 0);
      d.relative = offset;
      d.hasRelative = true;
      d.Register(r->reg1);
      if (text)
        d.out->Char(',');
      // The 3 is the fixed length of these instructions: prefix, postbyte and offset.
      d.Relative(at, offset + 3);
      break;
    }
    case IMMEXT:
      d.Immediate(at, r->size ? d.Word() : d.Byte());
      // From here on text goes to the second piece, which is joined with a comma when the line is
      // assembled.
      d.out = &d.second;
      at = d.OperandAddress();
      d.Address(at, d.Word(), 4);
      break;
    case IMMIDX:
      // The postbyte comes first in memory, the immediate first in the text.
      d.out = &d.second;
      d.Indexed(true);
      d.out = &d.first;
      if (d.illegalForm)
        break;
      // The address is taken again because the postbyte now lies before the immediate; the old
      // value would point the symbol lookup at the postbyte.
      at = d.OperandAddress();
      d.Immediate(at, r->size ? d.Word() : d.Byte());
      break;
    case EXTEXT:
      d.Address(at, d.Word(), 4);
      d.out = &d.second;
      at = d.OperandAddress();
      d.Address(at, d.Word(), 4);
      break;
    case EXTIDX:
      d.out = &d.second;
      d.Indexed(true);
      // The source operand is printed first though its bytes come last, so the output goes back to
      // the first piece before the address is read.
      d.out = &d.first;
      if (d.illegalForm)
        break;
      at = d.OperandAddress();
      d.Address(at, d.Word(), 4);
      break;
    case IDXEXT:
      d.Indexed(true);
      if (d.illegalForm)
        break;
      d.out = &d.second;
      at = d.OperandAddress();
      d.Address(at, d.Word(), 4);
      break;
    case IDXIDX:
      d.Indexed(true);
      // Without this stop a second postbyte would be taken after a refused first one, and the
      // reported length would be too long.
      if (d.illegalForm)
        break;
      d.out = &d.second;
      d.Indexed(true);
      break;
    case XFER:
      // Both registers come from the table record, so there are no more bytes to read.
      d.Register(r->reg1);
      if (text)
        d.out->Char(',');
      d.Register(r->reg2);
      break;
    }
    if (d.illegalForm)
      r = &kIllegal;
    // Must follow the switch to the illegal record above: that record has no extra operand, so a
    // refused form of BSET or BRSET doesn't take a mask byte.
    switch (r->extra) {
    case MASK:
    case MASK_REL:
      mask = true;
      // The mask follows all bytes of the address operand. Its address and value are kept for
      // printing later, because the operand text so far is still waiting in the first piece.
      maskAt = d.OperandAddress();
      maskValue = d.Byte();
      if (r->extra == MASK_REL) {
        // The branch offset is the last byte, directly after the mask, and is signed.
        d.relative = static_cast<int8_t>(d.Byte());
        d.hasRelative = true;
        d.noteZero = true;
      }
      break;
    case PAGE:
      // The two indirect indexed forms carry the page in memory.
      if (r->mode == EXT || (d.indexForm != XIND16 && d.indexForm != XINDD)) {
        page = true;
        // Read now even though it is printed later, so that the length is complete before a call
        // without text returns.
        pageValue = d.Byte();
      }
      break;
    case NONE:
      break;
    }
  }
  if (!text)
    return r->mnemonic ? 1 : 0;

  // All operand bytes have been taken, so this is the full length, and address plus length is the
  // base for every relative target.
  int length = source.Count();
  Line line;
  cpuplugin::AddressColumn(line, address, format);
  if (format & DASM_BYTES)
    cpuplugin::BytesColumn(line, source, 6);
  if (format & DASM_CYCLES)
    CycleText(line, *r, d.indexForm);
  // The address, bytes and cycle columns are already in place, so an illegal opcode keeps the
  // listing's layout and shows the bytes it used.
  if (!r->mnemonic) {
    line.Text("**** Illegal OpCode");
    line.CopyTo(text);
    return 0;
  }
  line.Padded(r->mnemonic, 6);
  line.Append(d.first);
  if (mask) {
    line.Char(',');
    // The operand text has already been copied into the line, so the first piece is cleared and
    // reused as scratch space for the mask and then the branch target.
    d.first = Line();
    d.out = &d.first;
    d.Immediate(maskAt, maskValue);
    line.Append(d.first);
    if (r->extra == MASK_REL) {
      line.Char(',');
      d.first = Line();
      // The offset byte stands right behind the mask, hence the address plus one. For a four-byte
      // BRSET with offset -4 the distance is -4 + 4 = 0.
      d.Relative(maskAt + 1, d.relative + length);
      line.Append(d.first);
    }
  } else if (page) {
    line.Char(',');
    d.first = Line();
    d.out = &d.first;
    // The page is always printed as a number in the chosen hex style, without a symbol lookup.
    d.Number(pageValue, 2);
    line.Append(d.first);
  } else if (r->mode >= IMMEXT && r->mode <= IDXIDX) {
    // The range test relies on the six move modes standing together in the Mode enumeration; a
    // mode inserted between them would get a comma and a second operand too.
    line.Char(',');
    line.Append(d.second);
  }
  // Relative branches and loop primitives with an offset of 0 get no note; BRSET and BRCLR always do.
  if ((format & DASM_ABS) && d.hasRelative && (d.relative != 0 || d.noteZero)) {
    // The offset counts from the next instruction and the sum wraps at 16 bits: address 0xFFFE
    // with length 2 and offset 4 gives 0x10004, shown as 0004.
    uint32_t target = (address + static_cast<uint32_t>(length) + static_cast<uint32_t>(d.relative)) & 0xFFFF;
    line.Text("   ;abs = ");
    line.Hex(target, 4);
  }
  line.CopyTo(text);
  return 1;
}

} // namespace corla
