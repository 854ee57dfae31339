// Pindar operands: the operand parser (the twelve operand modes and the size of an operand's value) and
// the branch target.
//
// The parser reads from the kernel's current token (lexer.h) and reports its errors at the token. It answers
// an Operand: the mode, the number of bytes its value takes after the opcode, and the value, either known
// (absolute, cut to its size) or kept as an expression for the code-generation pass.
#pragma once

#include <cstdint>

#include "Assemble/kernel/asmtypes.h"
#include "Assemble/kernel/targethelp.h"

namespace pindar {

// Operand modes; the first operand's mode is the CodeItem's kind. The kernel's own items take 12 to 14.
enum Mode : int16_t {
  MODE_NONE = 0, // the operand field has ended
  MODE_IMM = 1,  // #e
  MODE_REL = 2,  // a branch target (branch class only)
  MODE_IX = 3,   // ,X or X
  MODE_IX1 = 4,  // n,X with a one-byte n
  MODE_IX2 = 5,  // n,X with a two-byte n
  MODE_SP1 = 6,  // n,SP with a one-byte n; ,SP; SP
  MODE_SP2 = 7,  // n,SP with a two-byte n
  MODE_IXP = 8,  // X+
  MODE_IX1P = 9, // n,X+ (one byte); ,X+
  MODE_EXT = 10, // a two-byte address
  MODE_DIR = 11, // a one-byte address
  MODE_DATA = 12,
  MODE_SPACE = 13,
  MODE_PLACEHOLDER = 14,
};

// Register and operator keywords (token kinds of the reserved words).
enum : int32_t {
  KW_HIGH = 48,
  KW_LOW = 49,
  REG_A = 100,
  REG_X = 101,
  REG_H = 102,
  REG_SP = 103,
};

// The stack-pointer modes, the X+ forms of CBEQ and their hints belong to the Pindar instruction set; the
// Sabik assembler's -M option group switches them off.
bool PindarMode();
void SetPindarMode(bool on);

struct Operand {
  int16_t mode = MODE_NONE;
  int8_t size = 0;             // bytes of the value after the opcode: 0, 1 or 2
  bool ok = false;             // false: an error was reported
  bool tookTerminator = false; // the "," after a direct or extended operand was read
  int32_t value = 0;           // the value cut to its size, or the constant known so far
  int32_t fullValue = 0;       // the expression's value before the cut
  ExprNode *expr = nullptr;    // a value the code-generation pass must resolve; nullptr when known
};

// Reads one operand. `terminator` is ',' when another operand may follow, else 0; `indexing` admits the
// ",X", ",X+" and ",SP" forms after a value.
Operand ParseOperand(char terminator, bool indexing);
// One target expression that ends the operand field (kept for the code-generation pass); nullptr after an
// error.
ExprNode *ParseBranchTarget();

// Whether an expression needs nothing more at code generation (targethelp.h).
using ::KnownValue;
// Gives an operand's expression back.
void Release(Operand &op);

} // namespace pindar
