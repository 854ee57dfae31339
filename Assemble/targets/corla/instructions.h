// The Corla instruction set: the instruction table (number, base opcode, class), the mnemonic table (name,
// number) and the index from an instruction number to its row.
//
// A base opcode up to 0xFF is one opcode byte; a larger one is two bytes, high byte first (the 0x18 page, or
// an opcode with a fixed postbyte). The class says how the operands are read and how the final opcode is
// made from the base (classes.cpp).
#pragma once

#include <cstdint>

namespace corla {

// Instruction classes.
enum class Cls : uint8_t {
  I, // inherent
  A, // 8-bit immediate and memory
  D, // 16-bit immediate and memory
  C, // condition-code immediate (ANDCC, ORCC)
  R, // read-modify-write: extended and indexed (JMP, CALL among them)
  S, // store: direct, extended, indexed (JSR among them)
  X, // two-byte opcode, indexed only
  E, // load effective address and table lookup: indexed without indirection
  M, // extended only (EMACS)
  B, // short branch
  L, // long branch
  P, // loop primitive
  T, // register transfer
  K, // bit set, clear and test
  V, // move
};

struct InstructionRow {
  int32_t number;
  uint32_t opcode;
  Cls cls;
};

struct MnemonicRow {
  const char *name;
  int32_t number;
};

inline constexpr int kInstructionCount = 208;
inline constexpr int32_t kFirstInstruction = 1000;
inline constexpr int32_t kIndexSlots = 209;

// Instruction numbers the classes refer to by name.
enum : int32_t {
  I_BCLR = 1020,
  I_BRCLR = 1038,
  I_BRSET = 1040,
  I_BSET = 1041,
  I_CALL = 1045,
  I_EMACS = 1073,
  I_ETBL = 1082,
  I_EXG = 1083,
  I_JMP = 1095,
  I_JSR = 1096,
  I_LEAS = 1121,
  I_LEAX = 1122,
  I_LEAY = 1123,
  I_MOVB = 1137,
  I_MOVW = 1138,
  I_SEX = 1176,
  I_TBL = 1191,
  I_TFR = 1194,
  I_TRAP = 1196,
};

extern const InstructionRow kInstructionTable[kInstructionCount];
// Ends with an empty row (name nullptr).
extern const MnemonicRow kMnemonicTable[kInstructionCount + 1];

// Use-counted start (non-zero) and stop of the instruction index.
void InitInstructionTable(int start);
// The row of an instruction number, or nullptr.
const InstructionRow *InstructionByNumber(int32_t number);

// Opcode bytes of a base or final opcode: 1, or 2 above 0xFF.
constexpr int OpcodeBytes(uint32_t opcode) { return opcode > 0xFF ? 2 : 1; }

} // namespace corla
