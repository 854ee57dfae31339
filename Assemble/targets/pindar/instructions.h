// The Pindar instruction set: the instruction table (number, base opcode, class), the mnemonic table (name,
// number) and the index from an instruction number to its row.
//
// The Sabik form of the layer has the first 89 rows (ADC to WAIT, numbers 1000 to 1088) and the first 90
// mnemonics; the rows after them exist only in the Pindar assembler. CMP and CMPA share one row.
//
// The base opcode is one byte. For class R it is the inherent-form opcode less 0x40, for class A the
// immediate opcode less 0xA0, for the bit instructions the opcode of bit 0; the class makes the final
// opcode from it (classes.cpp).
#pragma once

#include <cstdint>

namespace pindar {

// Instruction classes.
enum class Cls : uint8_t {
  I, // inherent
  B, // relative branch
  R, // read-modify-write: direct, indexed, stack pointer (CBEQ and DBNZ among them)
  A, // memory with immediate
  S, // store and jump
  C, // immediate only (AIS, AIX, CBEQA, CBEQX)
  H, // 16-bit index register (CPHX, LDHX, STHX)
  K, // bit set, clear and test
  V, // move
};

struct InstructionRow {
  int32_t number;
  uint8_t opcode;
  Cls cls;
};

struct MnemonicRow {
  const char *name;
  int32_t number;
};

inline constexpr int kInstructionCount = 119;
inline constexpr int kMnemonicCount = 120;
inline constexpr int kSabikInstructionCount = 89;
inline constexpr int kSabikMnemonicCount = 90;
inline constexpr int32_t kFirstInstruction = 1000;

// Instruction numbers the classes refer to by name.
enum : int32_t {
  I_BCLR = 1010,
  I_BRCLR = 1028,
  I_BRSET = 1030,
  I_BSET = 1031,
  I_JMP = 1050,
  I_JSR = 1051,
  I_STA = 1078,
  I_STX = 1080,
  I_CBEQ = 1091,
  I_CBEQA = 1092,
  I_CBEQX = 1093,
  I_CPHX = 1095,
  I_DBNZ = 1097,
  I_LDHX = 1101,
  I_MOV = 1102,
  I_STHX = 1110,
};

extern const InstructionRow kInstructionTable[kInstructionCount];
// Ends with an empty row (name nullptr).
extern const MnemonicRow kMnemonicTable[kMnemonicCount + 1];

// Use-counted start (non-zero) and stop of the instruction index over the first `rows` rows of the table
// (119 Pindar, 89 Sabik).
void InitInstructionTable(int start, int rows);
// The row of an instruction number, or nullptr (also for a row the index does not hold).
const InstructionRow *InstructionByNumber(int32_t number);

} // namespace pindar
