#include "instructions.h"

#include "Assemble/kernel/targethelp.h"

namespace corla {

// In the order of the mnemonic table, except that IBNE stands before IBEQ.
constexpr InstructionRow kInstructionTable[kInstructionCount] = {
    {1000, 0x1806, Cls::I}, // ABA
    {1001, 0x1AE5, Cls::I}, // ABX
    {1002, 0x19ED, Cls::I}, // ABY
    {1003, 0x89, Cls::A},   // ADCA
    {1004, 0xC9, Cls::A},   // ADCB
    {1005, 0x8B, Cls::A},   // ADDA
    {1006, 0xCB, Cls::A},   // ADDB
    {1007, 0xC3, Cls::D},   // ADDD
    {1008, 0x84, Cls::A},   // ANDA
    {1009, 0xC4, Cls::A},   // ANDB
    {1010, 0x10, Cls::C},   // ANDCC
    {1011, 0x48, Cls::R},   // ASL
    {1012, 0x48, Cls::I},   // ASLA
    {1013, 0x58, Cls::I},   // ASLB
    {1014, 0x59, Cls::I},   // ASLD
    {1015, 0x47, Cls::R},   // ASR
    {1016, 0x47, Cls::I},   // ASRA
    {1017, 0x57, Cls::I},   // ASRB
    {1019, 0x24, Cls::B},   // BCC
    {1020, 0x0D, Cls::K},   // BCLR
    {1021, 0x25, Cls::B},   // BCS
    {1022, 0x27, Cls::B},   // BEQ
    {1023, 0x2C, Cls::B},   // BGE
    {1024, 0x00, Cls::I},   // BGND
    {1025, 0x2E, Cls::B},   // BGT
    {1026, 0x22, Cls::B},   // BHI
    {1027, 0x24, Cls::B},   // BHS
    {1028, 0x85, Cls::A},   // BITA
    {1029, 0xC5, Cls::A},   // BITB
    {1030, 0x2F, Cls::B},   // BLE
    {1031, 0x25, Cls::B},   // BLO
    {1032, 0x23, Cls::B},   // BLS
    {1033, 0x2D, Cls::B},   // BLT
    {1034, 0x2B, Cls::B},   // BMI
    {1035, 0x26, Cls::B},   // BNE
    {1036, 0x2A, Cls::B},   // BPL
    {1037, 0x20, Cls::B},   // BRA
    {1038, 0x0F, Cls::K},   // BRCLR
    {1039, 0x21, Cls::B},   // BRN
    {1040, 0x0E, Cls::K},   // BRSET
    {1041, 0x0C, Cls::K},   // BSET
    {1042, 0x07, Cls::B},   // BSR
    {1043, 0x28, Cls::B},   // BVC
    {1044, 0x29, Cls::B},   // BVS
    {1045, 0x2B, Cls::R},   // CALL
    {1046, 0x1817, Cls::I}, // CBA
    {1047, 0x10FE, Cls::I}, // CLC
    {1048, 0x10EF, Cls::I}, // CLI
    {1049, 0x49, Cls::R},   // CLR
    {1050, 0x87, Cls::I},   // CLRA
    {1051, 0xC7, Cls::I},   // CLRB
    {1052, 0x10FD, Cls::I}, // CLV
    {1053, 0x81, Cls::A},   // CMPA
    {1054, 0xC1, Cls::A},   // CMPB
    {1055, 0x41, Cls::R},   // COM
    {1056, 0x41, Cls::I},   // COMA
    {1057, 0x51, Cls::I},   // COMB
    {1058, 0x8C, Cls::D},   // CPD
    {1059, 0x8F, Cls::D},   // CPS
    {1060, 0x8E, Cls::D},   // CPX
    {1061, 0x8D, Cls::D},   // CPY
    {1062, 0x1807, Cls::I}, // DAA
    {1063, 0x0400, Cls::P}, // DBEQ
    {1064, 0x0420, Cls::P}, // DBNE
    {1065, 0x43, Cls::R},   // DEC
    {1066, 0x43, Cls::I},   // DECA
    {1067, 0x53, Cls::I},   // DECB
    {1068, 0x1B9F, Cls::I}, // DES
    {1069, 0x09, Cls::I},   // DEX
    {1070, 0x03, Cls::I},   // DEY
    {1071, 0x11, Cls::I},   // EDIV
    {1072, 0x1814, Cls::I}, // EDIVS
    {1073, 0x17E2, Cls::M}, // EMACS
    {1074, 0x17FA, Cls::X}, // EMAXD
    {1075, 0x17FE, Cls::X}, // EMAXM
    {1076, 0x17FB, Cls::X}, // EMIND
    {1077, 0x17FF, Cls::X}, // EMINM
    {1078, 0x13, Cls::I},   // EMUL
    {1079, 0x1813, Cls::I}, // EMULS
    {1080, 0x88, Cls::A},   // EORA
    {1081, 0xC8, Cls::A},   // EORB
    {1082, 0x181F, Cls::E}, // ETBL
    {1083, 0xB700, Cls::T}, // EXG
    {1084, 0x1811, Cls::I}, // FDIV
    {1086, 0x04A0, Cls::P}, // IBNE
    {1085, 0x0480, Cls::P}, // IBEQ
    {1087, 0x1810, Cls::I}, // IDIV
    {1088, 0x1815, Cls::I}, // IDIVS
    {1089, 0x42, Cls::R},   // INC
    {1090, 0x42, Cls::I},   // INCA
    {1091, 0x52, Cls::I},   // INCB
    {1092, 0x1B81, Cls::I}, // INS
    {1093, 0x08, Cls::I},   // INX
    {1094, 0x02, Cls::I},   // INY
    {1095, 0x05, Cls::R},   // JMP
    {1096, 0x15, Cls::S},   // JSR
    {1097, 0x1824, Cls::L}, // LBCC
    {1098, 0x1825, Cls::L}, // LBCS
    {1099, 0x1827, Cls::L}, // LBEQ
    {1100, 0x182C, Cls::L}, // LBGE
    {1101, 0x182E, Cls::L}, // LBGT
    {1102, 0x1822, Cls::L}, // LBHI
    {1103, 0x1824, Cls::L}, // LBHS
    {1104, 0x182F, Cls::L}, // LBLE
    {1105, 0x1825, Cls::L}, // LBLO
    {1106, 0x1823, Cls::L}, // LBLS
    {1107, 0x182D, Cls::L}, // LBLT
    {1108, 0x182B, Cls::L}, // LBMI
    {1109, 0x1826, Cls::L}, // LBNE
    {1110, 0x182A, Cls::L}, // LBPL
    {1111, 0x1820, Cls::L}, // LBRA
    {1112, 0x1821, Cls::L}, // LBRN
    {1113, 0x1828, Cls::L}, // LBVC
    {1114, 0x1829, Cls::L}, // LBVS
    {1115, 0x86, Cls::A},   // LDAA
    {1116, 0xC6, Cls::A},   // LDAB
    {1117, 0xCC, Cls::D},   // LDD
    {1118, 0xCF, Cls::D},   // LDS
    {1119, 0xCE, Cls::D},   // LDX
    {1120, 0xCD, Cls::D},   // LDY
    {1121, 0x1B, Cls::E},   // LEAS
    {1122, 0x1A, Cls::E},   // LEAX
    {1123, 0x19, Cls::E},   // LEAY
    {1124, 0x48, Cls::R},   // LSL
    {1125, 0x48, Cls::I},   // LSLA
    {1126, 0x58, Cls::I},   // LSLB
    {1127, 0x59, Cls::I},   // LSLD
    {1128, 0x44, Cls::R},   // LSR
    {1129, 0x44, Cls::I},   // LSRA
    {1130, 0x54, Cls::I},   // LSRB
    {1131, 0x49, Cls::I},   // LSRD
    {1132, 0x17F8, Cls::X}, // MAXA
    {1133, 0x17FC, Cls::X}, // MAXM
    {1134, 0x01, Cls::I},   // MEM
    {1135, 0x17F9, Cls::X}, // MINA
    {1136, 0x17FD, Cls::X}, // MINM
    {1137, 0x1808, Cls::V}, // MOVB
    {1138, 0x1800, Cls::V}, // MOVW
    {1139, 0x12, Cls::I},   // MUL
    {1140, 0x40, Cls::R},   // NEG
    {1141, 0x40, Cls::I},   // NEGA
    {1142, 0x50, Cls::I},   // NEGB
    {1143, 0xA7, Cls::I},   // NOP
    {1144, 0x8A, Cls::A},   // ORAA
    {1145, 0xCA, Cls::A},   // ORAB
    {1146, 0x14, Cls::C},   // ORCC
    {1147, 0x36, Cls::I},   // PSHA
    {1148, 0x37, Cls::I},   // PSHB
    {1149, 0x39, Cls::I},   // PSHC
    {1150, 0x3B, Cls::I},   // PSHD
    {1151, 0x34, Cls::I},   // PSHX
    {1152, 0x35, Cls::I},   // PSHY
    {1153, 0x32, Cls::I},   // PULA
    {1154, 0x33, Cls::I},   // PULB
    {1155, 0x38, Cls::I},   // PULC
    {1156, 0x3A, Cls::I},   // PULD
    {1157, 0x30, Cls::I},   // PULX
    {1158, 0x31, Cls::I},   // PULY
    {1159, 0x183A, Cls::I}, // REV
    {1160, 0x183B, Cls::I}, // REVW
    {1161, 0x45, Cls::R},   // ROL
    {1162, 0x45, Cls::I},   // ROLA
    {1163, 0x55, Cls::I},   // ROLB
    {1164, 0x46, Cls::R},   // ROR
    {1165, 0x46, Cls::I},   // RORA
    {1166, 0x56, Cls::I},   // RORB
    {1167, 0x0A, Cls::I},   // RTC
    {1168, 0x0B, Cls::I},   // RTI
    {1169, 0x3D, Cls::I},   // RTS
    {1170, 0x1816, Cls::I}, // SBA
    {1171, 0x82, Cls::A},   // SBCA
    {1172, 0xC2, Cls::A},   // SBCB
    {1173, 0x1401, Cls::I}, // SEC
    {1174, 0x1410, Cls::I}, // SEI
    {1175, 0x1402, Cls::I}, // SEV
    {1176, 0xB700, Cls::T}, // SEX
    {1177, 0x4A, Cls::S},   // STAA
    {1178, 0x4B, Cls::S},   // STAB
    {1179, 0x4C, Cls::S},   // STD
    {1180, 0x183E, Cls::I}, // STOP
    {1181, 0x4F, Cls::S},   // STS
    {1182, 0x4E, Cls::S},   // STX
    {1183, 0x4D, Cls::S},   // STY
    {1184, 0x80, Cls::A},   // SUBA
    {1185, 0xC0, Cls::A},   // SUBB
    {1186, 0x83, Cls::D},   // SUBD
    {1187, 0x3F, Cls::I},   // SWI
    {1188, 0x180E, Cls::I}, // TAB
    {1189, 0xB702, Cls::I}, // TAP
    {1190, 0x180F, Cls::I}, // TBA
    {1191, 0x181D, Cls::E}, // TBL
    {1192, 0x0440, Cls::P}, // TBEQ
    {1193, 0x0460, Cls::P}, // TBNE
    {1194, 0xB700, Cls::T}, // TFR
    {1195, 0xB720, Cls::I}, // TPA
    {1196, 0x1830, Cls::I}, // TRAP
    {1197, 0xC7, Cls::R},   // TST
    {1198, 0x97, Cls::I},   // TSTA
    {1199, 0xD7, Cls::I},   // TSTB
    {1200, 0xB775, Cls::I}, // TSX
    {1201, 0xB776, Cls::I}, // TSY
    {1202, 0xB757, Cls::I}, // TXS
    {1203, 0xB767, Cls::I}, // TYS
    {1204, 0x3E, Cls::I},   // WAI
    {1205, 0x183C, Cls::I}, // WAV
    {1206, 0x3C, Cls::I},   // WAVR
    {1207, 0xB7C5, Cls::I}, // XGDX
    {1208, 0xB7C6, Cls::I}, // XGDY
};

constexpr MnemonicRow kMnemonicTable[kInstructionCount + 1] = {
    {"ABA", 1000},   {"ABX", 1001},   {"ABY", 1002},   {"ADCA", 1003},  {"ADCB", 1004},  {"ADDA", 1005},
    {"ADDB", 1006},  {"ADDD", 1007},  {"ANDA", 1008},  {"ANDB", 1009},  {"ANDCC", 1010}, {"ASL", 1011},
    {"ASLA", 1012},  {"ASLB", 1013},  {"ASLD", 1014},  {"ASR", 1015},   {"ASRA", 1016},  {"ASRB", 1017},
    {"BCC", 1019},   {"BCLR", 1020},  {"BCS", 1021},   {"BEQ", 1022},   {"BGE", 1023},   {"BGND", 1024},
    {"BGT", 1025},   {"BHI", 1026},   {"BHS", 1027},   {"BITA", 1028},  {"BITB", 1029},  {"BLE", 1030},
    {"BLO", 1031},   {"BLS", 1032},   {"BLT", 1033},   {"BMI", 1034},   {"BNE", 1035},   {"BPL", 1036},
    {"BRA", 1037},   {"BRCLR", 1038}, {"BRN", 1039},   {"BRSET", 1040}, {"BSET", 1041},  {"BSR", 1042},
    {"BVC", 1043},   {"BVS", 1044},   {"CALL", 1045},  {"CBA", 1046},   {"CLC", 1047},   {"CLI", 1048},
    {"CLR", 1049},   {"CLRA", 1050},  {"CLRB", 1051},  {"CLV", 1052},   {"CMPA", 1053},  {"CMPB", 1054},
    {"COM", 1055},   {"COMA", 1056},  {"COMB", 1057},  {"CPD", 1058},   {"CPS", 1059},   {"CPX", 1060},
    {"CPY", 1061},   {"DAA", 1062},   {"DBEQ", 1063},  {"DBNE", 1064},  {"DEC", 1065},   {"DECA", 1066},
    {"DECB", 1067},  {"DES", 1068},   {"DEX", 1069},   {"DEY", 1070},   {"EDIV", 1071},  {"EDIVS", 1072},
    {"EMACS", 1073}, {"EMAXD", 1074}, {"EMAXM", 1075}, {"EMIND", 1076}, {"EMINM", 1077}, {"EMUL", 1078},
    {"EMULS", 1079}, {"EORA", 1080},  {"EORB", 1081},  {"ETBL", 1082},  {"EXG", 1083},   {"FDIV", 1084},
    {"IBEQ", 1085},  {"IBNE", 1086},  {"IDIV", 1087},  {"IDIVS", 1088}, {"INC", 1089},   {"INCA", 1090},
    {"INCB", 1091},  {"INS", 1092},   {"INX", 1093},   {"INY", 1094},   {"JMP", 1095},   {"JSR", 1096},
    {"LBCC", 1097},  {"LBCS", 1098},  {"LBEQ", 1099},  {"LBGE", 1100},  {"LBGT", 1101},  {"LBHI", 1102},
    {"LBHS", 1103},  {"LBLE", 1104},  {"LBLO", 1105},  {"LBLS", 1106},  {"LBLT", 1107},  {"LBMI", 1108},
    {"LBNE", 1109},  {"LBPL", 1110},  {"LBRA", 1111},  {"LBRN", 1112},  {"LBVC", 1113},  {"LBVS", 1114},
    {"LDAA", 1115},  {"LDAB", 1116},  {"LDD", 1117},   {"LDS", 1118},   {"LDX", 1119},   {"LDY", 1120},
    {"LEAS", 1121},  {"LEAX", 1122},  {"LEAY", 1123},  {"LSL", 1124},   {"LSLA", 1125},  {"LSLB", 1126},
    {"LSLD", 1127},  {"LSR", 1128},   {"LSRA", 1129},  {"LSRB", 1130},  {"LSRD", 1131},  {"MAXA", 1132},
    {"MAXM", 1133},  {"MEM", 1134},   {"MINA", 1135},  {"MINM", 1136},  {"MOVB", 1137},  {"MOVW", 1138},
    {"MUL", 1139},   {"NEG", 1140},   {"NEGA", 1141},  {"NEGB", 1142},  {"NOP", 1143},   {"ORAA", 1144},
    {"ORAB", 1145},  {"ORCC", 1146},  {"PSHA", 1147},  {"PSHB", 1148},  {"PSHC", 1149},  {"PSHD", 1150},
    {"PSHX", 1151},  {"PSHY", 1152},  {"PULA", 1153},  {"PULB", 1154},  {"PULC", 1155},  {"PULD", 1156},
    {"PULX", 1157},  {"PULY", 1158},  {"REV", 1159},   {"REVW", 1160},  {"ROL", 1161},   {"ROLA", 1162},
    {"ROLB", 1163},  {"ROR", 1164},   {"RORA", 1165},  {"RORB", 1166},  {"RTC", 1167},   {"RTI", 1168},
    {"RTS", 1169},   {"SBA", 1170},   {"SBCA", 1171},  {"SBCB", 1172},  {"SEC", 1173},   {"SEI", 1174},
    {"SEV", 1175},   {"SEX", 1176},   {"STAA", 1177},  {"STAB", 1178},  {"STD", 1179},   {"STOP", 1180},
    {"STS", 1181},   {"STX", 1182},   {"STY", 1183},   {"SUBA", 1184},  {"SUBB", 1185},  {"SUBD", 1186},
    {"SWI", 1187},   {"TAB", 1188},   {"TAP", 1189},   {"TBA", 1190},   {"TBL", 1191},   {"TBEQ", 1192},
    {"TBNE", 1193},  {"TFR", 1194},   {"TPA", 1195},   {"TRAP", 1196},  {"TST", 1197},   {"TSTA", 1198},
    {"TSTB", 1199},  {"TSX", 1200},   {"TSY", 1201},   {"TXS", 1202},   {"TYS", 1203},   {"WAI", 1204},
    {"WAV", 1205},   {"WAVR", 1206},  {"XGDX", 1207},  {"XGDY", 1208},  {nullptr, 0},
};

namespace {

// Every mnemonic names a row, and every row is named; numbers run from 1000 to 1208 without 1018.
constexpr bool TablesAgree() {
  for (const MnemonicRow &m : kMnemonicTable) {
    if (!m.name)
      break;
    int found = 0;
    for (const InstructionRow &r : kInstructionTable)
      found += r.number == m.number;
    if (found != 1 || m.number == 1018 || m.number < kFirstInstruction ||
        m.number >= kFirstInstruction + kIndexSlots)
      return false;
  }
  return kMnemonicTable[kInstructionCount].name == nullptr;
}
static_assert(TablesAgree());

InstructionIndex<InstructionRow, kIndexSlots> g_index(kFirstInstruction);

} // namespace

void InitInstructionTable(int start) { g_index.Init(start, kInstructionTable); }

const InstructionRow *InstructionByNumber(int32_t number) { return g_index.Find(number); }

} // namespace corla
