// Corla operands: the operand parser (addressing modes, the indexed postbyte, the short or long form of an
// operand), the branch target, and the register forms of the loop primitives and the register transfers.
//
// The parser reads from the kernel's current token (lexer.h) and reports its errors at the token. It answers
// an Operand: the mode, the form of an indexed operand, its postbyte and its bytes after the opcode, and the
// value, either known (absolute) or kept as an expression for the code-generation pass.
#pragma once

#include <cstdint>

#include "Assemble/kernel/asmtypes.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/targethelp.h"

namespace corla {

// The kernel's current token (lexer.h); the reference stays valid for the whole run, so it is taken once,
// before the run starts, and a use has no first-time test to make.
inline const Token &g_currentToken = CurrentToken();
inline const Token &Tok() { return g_currentToken; }

// Operand modes; the first operand's mode is the CodeItem's kind. 0 to 3 are set by the classes.
enum Mode : int16_t {
  MODE_INHERENT = 0,
  MODE_BRANCH = 1,
  MODE_LOOP = 2,
  MODE_LONG_BRANCH = 3,
  MODE_IMM8 = 4,
  MODE_IMM16 = 5,
  MODE_DIR = 6,
  MODE_EXT = 7,
  MODE_IDX = 8,
  MODE_IDX1 = 9,
  MODE_IDX2 = 10,
  MODE_IDX_PCR = 11,
  MODE_IDX1_PCR = 12,
  MODE_IDX2_PCR = 13,
  MODE_D_IDX = 14,    // [D,r]
  MODE_IDX2_IND = 15, // [n,r]
  MODE_D_IDX_PCR = 16,
  MODE_IDX2_IND_PCR = 17,
  MODE_DATA = 18,
  MODE_SPACE = 19,
  MODE_NONE = 20, // the operand field has ended
  MODE_PLACEHOLDER = 21,
};

inline bool IsIndexedMode(int mode) { return mode >= MODE_IDX && mode <= MODE_IDX2_IND_PCR; }
inline bool IsIndirectMode(int mode) {
  return mode == MODE_D_IDX || mode == MODE_IDX2_IND || mode == MODE_D_IDX_PCR || mode == MODE_IDX2_IND_PCR;
}

// Register and operator keywords (token kinds of the reserved words).
enum : int32_t {
  REG_A = 100,
  REG_B = 101,
  REG_CCR = 102,
  REG_D = 104,
  REG_X = 105,
  REG_Y = 106,
  REG_SP = 107,
  REG_PC = 108,
  REG_PCR = 109,
  REG_TMP2 = 110,
  REG_TMP3 = 111,
};

// What a field of an item's bytes holds; the code-generation pass fills the fields whose value is not known
// while the line is assembled.
enum FieldKind : uint8_t {
  FIELD_NONE = 0,
  FIELD_BYTE = 1,    // 8-bit value
  FIELD_WORD = 2,    // 16-bit value
  FIELD_LONG = 3,    // 32-bit value
  FIELD_FIVE = 4,    // 5-bit offset in the low bits of an indexed postbyte
  FIELD_NINE = 5,    // 9-bit offset: the postbyte's low bit and the following byte
  FIELD_REL8 = 6,    // 8-bit PC-relative distance (short branch, branch byte of BRCLR/BRSET)
  FIELD_REL16 = 7,   // 16-bit PC-relative distance (long branch, PC-relative IDX2 and [IDX2])
  FIELD_LOOP = 8,    // loop primitive: the postbyte (sign in bit 4) and the distance byte after it
  FIELD_PCR5 = 9,    // PC-relative IDX: 5-bit distance in the postbyte
  FIELD_PCR9 = 10,   // PC-relative IDX1: 9-bit distance, postbyte and byte
  FIELD_DIRECT = 11, // the 8-bit address of the direct mode
};

// Form of an indexed operand.
enum class IndexForm : uint8_t {
  None,
  Offset5,     // n,r with -16..15
  Offset9,     // n,r with a 9-bit n
  Offset16,    // n,r with a 16-bit n
  Accumulator, // A,r  B,r  D,r
  IncDec,      // n,+r  n,-r  n,r+  n,r-
  Indirect16,  // [n,r]
  IndirectD,   // [D,r]
};

struct Operand {
  int16_t mode = MODE_NONE;
  IndexForm form = IndexForm::None;
  uint8_t postbyte = 0;
  int8_t bytes = 0; // after the opcode: the value bytes, or the postbyte and its offset bytes
  bool ok = false;  // false: an error was reported
  bool pcRelative = false;
  bool tookTerminator = false; // the "," after a direct or extended operand was read
  bool truncated = false;      // its value was told truncated to two bytes: one warning is enough
  int32_t value = 0;           // the value masked by the mode, or the constant known so far
  ExprNode *expr = nullptr;    // a value the code-generation pass must resolve; nullptr when known
};

// Reads one operand. `terminator` is ',' when another operand may follow, else 0; `fiveBitOnly` admits only
// the indexed forms without offset bytes (ETBL, TBL, MOVB, MOVW); `noIndex` reads a plain value (a mask).
Operand ParseOperand(char terminator, bool fiveBitOnly, bool noIndex);
// One target expression that ends the operand field (kept for the code-generation pass).
ExprNode *ParseBranchTarget();
// The register of a loop primitive (0..7), "," and the target; false after an error.
bool ParseLoopOperands(int32_t &reg, ExprNode *&target);
// The register pair of EXG, TFR and SEX: the postbyte, or -1 after an error.
int32_t ParseRegisterPair(bool exchange, bool signExtend);

// Whether an expression needs nothing more at code generation (targethelp.h).
using ::KnownValue;

} // namespace corla
