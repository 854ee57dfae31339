#include "instructions.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "Assemble/kernel/targethelp.h"

namespace pindar {

// In the order of the mnemonic table, without CMPA (which names the row of CMP). The rows from 1089 on are
// those of the Pindar assembler only.
constexpr InstructionRow kInstructionTable[kInstructionCount] = {
    {1000, 0x09, Cls::A}, // ADC
    {1001, 0x0B, Cls::A}, // ADD
    {1002, 0x04, Cls::A}, // AND
    {1003, 0x08, Cls::R}, // ASL
    {1004, 0x48, Cls::I}, // ASLA
    {1005, 0x58, Cls::I}, // ASLX
    {1006, 0x07, Cls::R}, // ASR
    {1007, 0x47, Cls::I}, // ASRA
    {1008, 0x57, Cls::I}, // ASRX
    {1009, 0x24, Cls::B}, // BCC
    {1010, 0x11, Cls::K}, // BCLR
    {1011, 0x25, Cls::B}, // BCS
    {1012, 0x27, Cls::B}, // BEQ
    {1013, 0x28, Cls::B}, // BHCC
    {1014, 0x29, Cls::B}, // BHCS
    {1015, 0x22, Cls::B}, // BHI
    {1016, 0x24, Cls::B}, // BHS
    {1017, 0x2F, Cls::B}, // BIH
    {1018, 0x2E, Cls::B}, // BIL
    {1019, 0x05, Cls::A}, // BIT
    {1020, 0x25, Cls::B}, // BLO
    {1021, 0x23, Cls::B}, // BLS
    {1022, 0x2C, Cls::B}, // BMC
    {1023, 0x2B, Cls::B}, // BMI
    {1024, 0x2D, Cls::B}, // BMS
    {1025, 0x26, Cls::B}, // BNE
    {1026, 0x2A, Cls::B}, // BPL
    {1027, 0x20, Cls::B}, // BRA
    {1028, 0x01, Cls::K}, // BRCLR
    {1029, 0x21, Cls::B}, // BRN
    {1030, 0x00, Cls::K}, // BRSET
    {1031, 0x10, Cls::K}, // BSET
    {1032, 0xAD, Cls::B}, // BSR
    {1033, 0x98, Cls::I}, // CLC
    {1034, 0x9A, Cls::I}, // CLI
    {1035, 0x0F, Cls::R}, // CLR
    {1036, 0x4F, Cls::I}, // CLRA
    {1037, 0x5F, Cls::I}, // CLRX
    {1038, 0x01, Cls::A}, // CMP
    {1039, 0x03, Cls::R}, // COM
    {1040, 0x43, Cls::I}, // COMA
    {1041, 0x53, Cls::I}, // COMX
    {1042, 0x03, Cls::A}, // CPX
    {1043, 0x0A, Cls::R}, // DEC
    {1044, 0x4A, Cls::I}, // DECA
    {1045, 0x5A, Cls::I}, // DECX
    {1046, 0x08, Cls::A}, // EOR
    {1047, 0x0C, Cls::R}, // INC
    {1048, 0x4C, Cls::I}, // INCA
    {1049, 0x5C, Cls::I}, // INCX
    {1050, 0x0C, Cls::S}, // JMP
    {1051, 0x0D, Cls::S}, // JSR
    {1052, 0x06, Cls::A}, // LDA
    {1053, 0x0E, Cls::A}, // LDX
    {1054, 0x08, Cls::R}, // LSL
    {1055, 0x48, Cls::I}, // LSLA
    {1056, 0x58, Cls::I}, // LSLX
    {1057, 0x04, Cls::R}, // LSR
    {1058, 0x44, Cls::I}, // LSRA
    {1059, 0x54, Cls::I}, // LSRX
    {1060, 0x42, Cls::I}, // MUL
    {1061, 0x00, Cls::R}, // NEG
    {1062, 0x40, Cls::I}, // NEGA
    {1063, 0x50, Cls::I}, // NEGX
    {1064, 0x9D, Cls::I}, // NOP
    {1065, 0x0A, Cls::A}, // ORA
    {1066, 0x09, Cls::R}, // ROL
    {1067, 0x49, Cls::I}, // ROLA
    {1068, 0x59, Cls::I}, // ROLX
    {1069, 0x06, Cls::R}, // ROR
    {1070, 0x46, Cls::I}, // RORA
    {1071, 0x56, Cls::I}, // RORX
    {1072, 0x9C, Cls::I}, // RSP
    {1073, 0x80, Cls::I}, // RTI
    {1074, 0x81, Cls::I}, // RTS
    {1075, 0x02, Cls::A}, // SBC
    {1076, 0x99, Cls::I}, // SEC
    {1077, 0x9B, Cls::I}, // SEI
    {1078, 0x07, Cls::S}, // STA
    {1079, 0x8E, Cls::I}, // STOP
    {1080, 0x0F, Cls::S}, // STX
    {1081, 0x00, Cls::A}, // SUB
    {1082, 0x83, Cls::I}, // SWI
    {1083, 0x97, Cls::I}, // TAX
    {1084, 0x0D, Cls::R}, // TST
    {1085, 0x4D, Cls::I}, // TSTA
    {1086, 0x5D, Cls::I}, // TSTX
    {1087, 0x9F, Cls::I}, // TXA
    {1088, 0x8F, Cls::I}, // WAIT
    {1089, 0xA7, Cls::C}, // AIS
    {1090, 0xAF, Cls::C}, // AIX
    {1091, 0x01, Cls::R}, // CBEQ
    {1092, 0x41, Cls::C}, // CBEQA
    {1093, 0x51, Cls::C}, // CBEQX
    {1094, 0x8C, Cls::I}, // CLRH
    {1095, 0x65, Cls::H}, // CPHX
    {1096, 0x72, Cls::I}, // DAA
    {1097, 0x0B, Cls::R}, // DBNZ
    {1098, 0x4B, Cls::B}, // DBNZA
    {1099, 0x5B, Cls::B}, // DBNZX
    {1100, 0x52, Cls::I}, // DIV
    {1101, 0x45, Cls::H}, // LDHX
    {1102, 0x0E, Cls::V}, // MOV
    {1103, 0x62, Cls::I}, // NSA
    {1104, 0x87, Cls::I}, // PSHA
    {1105, 0x8B, Cls::I}, // PSHH
    {1106, 0x89, Cls::I}, // PSHX
    {1107, 0x86, Cls::I}, // PULA
    {1108, 0x8A, Cls::I}, // PULH
    {1109, 0x88, Cls::I}, // PULX
    {1110, 0x35, Cls::H}, // STHX
    {1111, 0x84, Cls::I}, // TAP
    {1112, 0x85, Cls::I}, // TPA
    {1113, 0x95, Cls::I}, // TSX
    {1114, 0x94, Cls::I}, // TXS
    {1115, 0x90, Cls::B}, // BGE
    {1116, 0x92, Cls::B}, // BGT
    {1117, 0x93, Cls::B}, // BLE
    {1118, 0x91, Cls::B}, // BLT
};

constexpr MnemonicRow kMnemonicTable[kMnemonicCount + 1] = {
    {"ADC", 1000},   {"ADD", 1001},  {"AND", 1002},  {"ASL", 1003},   {"ASLA", 1004},  {"ASLX", 1005},
    {"ASR", 1006},   {"ASRA", 1007}, {"ASRX", 1008}, {"BCC", 1009},   {"BCLR", 1010},  {"BCS", 1011},
    {"BEQ", 1012},   {"BHCC", 1013}, {"BHCS", 1014}, {"BHI", 1015},   {"BHS", 1016},   {"BIH", 1017},
    {"BIL", 1018},   {"BIT", 1019},  {"BLO", 1020},  {"BLS", 1021},   {"BMC", 1022},   {"BMI", 1023},
    {"BMS", 1024},   {"BNE", 1025},  {"BPL", 1026},  {"BRA", 1027},   {"BRCLR", 1028}, {"BRN", 1029},
    {"BRSET", 1030}, {"BSET", 1031}, {"BSR", 1032},  {"CLC", 1033},   {"CLI", 1034},   {"CLR", 1035},
    {"CLRA", 1036},  {"CLRX", 1037}, {"CMP", 1038},  {"CMPA", 1038},  {"COM", 1039},   {"COMA", 1040},
    {"COMX", 1041},  {"CPX", 1042},  {"DEC", 1043},  {"DECA", 1044},  {"DECX", 1045},  {"EOR", 1046},
    {"INC", 1047},   {"INCA", 1048}, {"INCX", 1049}, {"JMP", 1050},   {"JSR", 1051},   {"LDA", 1052},
    {"LDX", 1053},   {"LSL", 1054},  {"LSLA", 1055}, {"LSLX", 1056},  {"LSR", 1057},   {"LSRA", 1058},
    {"LSRX", 1059},  {"MUL", 1060},  {"NEG", 1061},  {"NEGA", 1062},  {"NEGX", 1063},  {"NOP", 1064},
    {"ORA", 1065},   {"ROL", 1066},  {"ROLA", 1067}, {"ROLX", 1068},  {"ROR", 1069},   {"RORA", 1070},
    {"RORX", 1071},  {"RSP", 1072},  {"RTI", 1073},  {"RTS", 1074},   {"SBC", 1075},   {"SEC", 1076},
    {"SEI", 1077},   {"STA", 1078},  {"STOP", 1079}, {"STX", 1080},   {"SUB", 1081},   {"SWI", 1082},
    {"TAX", 1083},   {"TST", 1084},  {"TSTA", 1085}, {"TSTX", 1086},  {"TXA", 1087},   {"WAIT", 1088},
    {"AIS", 1089},   {"AIX", 1090},  {"CBEQ", 1091}, {"CBEQA", 1092}, {"CBEQX", 1093}, {"CLRH", 1094},
    {"CPHX", 1095},  {"DAA", 1096},  {"DBNZ", 1097}, {"DBNZA", 1098}, {"DBNZX", 1099}, {"DIV", 1100},
    {"LDHX", 1101},  {"MOV", 1102},  {"NSA", 1103},  {"PSHA", 1104},  {"PSHH", 1105},  {"PSHX", 1106},
    {"PULA", 1107},  {"PULH", 1108}, {"PULX", 1109}, {"STHX", 1110},  {"TAP", 1111},   {"TPA", 1112},
    {"TSX", 1113},   {"TXS", 1114},  {"BGE", 1115},  {"BGT", 1116},   {"BLE", 1117},   {"BLT", 1118},
    {nullptr, 0},
};
namespace {

// Every mnemonic names a row, every row is named, and the numbers run from 1000 in table order.
constexpr bool TablesAgree() {
  for (int i = 0; i < kInstructionCount; ++i)
    if (kInstructionTable[i].number != kFirstInstruction + i)
      return false;
  for (int i = 0; i < kMnemonicCount; ++i) {
    const MnemonicRow &m = kMnemonicTable[i];
    if (!m.name || m.number < kFirstInstruction || m.number >= kFirstInstruction + kInstructionCount)
      return false;
  }
  // The Sabik mnemonics are exactly those of its rows.
  return kMnemonicTable[kSabikMnemonicCount - 1].number == kFirstInstruction + kSabikInstructionCount - 1 &&
         kMnemonicTable[kSabikMnemonicCount].number == kFirstInstruction + kSabikInstructionCount &&
         kMnemonicTable[kMnemonicCount].name == nullptr;
}
static_assert(TablesAgree());

InstructionIndex<InstructionRow, kInstructionCount> g_index(kFirstInstruction);

} // namespace

void InitInstructionTable(int start, int rows) {
  std::span<const InstructionRow> indexed(kInstructionTable,
                                          static_cast<std::size_t>(std::clamp(rows, 0, kInstructionCount)));
  g_index.Init(start, indexed);
}

const InstructionRow *InstructionByNumber(int32_t number) { return g_index.Find(number); }

} // namespace pindar
