#include "classes.h"

#include <string>

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/source.h"
#include "Assemble/kernel/valuefields.h"
#include "instructions.h"
#include "messages.h"
#include "operands.h"

namespace pindar {

namespace {

// The bytes (at most four), fields and operands of the item being built, with the row of its instruction.
struct Builder : ItemBuilder {
  Builder() : ItemBuilder(4) {}

  const InstructionRow *row = nullptr;

  // The operand's value bytes (none, one or two), and its field when the value is not known yet.
  void PutValue(int slot, const Operand &op) {
    mode[slot] = static_cast<int8_t>(op.mode);
    if (op.size == 0)
      return;
    // A one-byte index offset is added to H:X or SP unsigned, so a direct-page variable that the link puts
    // above 0xFF no more fits it than a direct address (MOV dd,X+ takes its direct address through n,X+).
    bool addressByte =
        op.mode == MODE_DIR || op.mode == MODE_IX1 || op.mode == MODE_SP1 || op.mode == MODE_IX1P;
    if (op.expr)
      SetField(slot, op.size == 2 ? FIELD_WORD : addressByte ? FIELD_DIRECT : FIELD_BYTE, size, op.expr);
    uint32_t v = static_cast<uint32_t>(op.value);
    if (op.size == 2)
      Put(v >> 8);
    Put(v);
  }
  // A branch target: a distance byte filled by the code-generation pass.
  void PutTarget(int slot, ExprNode *target) {
    SetField(slot, FIELD_REL, size, target);
    mode[slot] = MODE_REL;
    Put(0);
  }
  void Release() {
    for (ExprNode *&n : expr) {
      if (n)
        ReleaseExpression(n);
      n = nullptr;
    }
  }
};

bool Refuse(Operand &op, int32_t number) {
  ReportNumberedAtToken(number);
  Release(op);
  return false;
}

bool RefuseWithHint(Operand &op, const char *hint) {
  ReportNumberedAtToken(MSG_INVALID_ADDRESSING_MODE, hint);
  Release(op);
  return false;
}

// A value of two bytes where the instruction takes one: the low byte, with a warning. A value known only
// at code generation or link time (an imported or relocatable label) is not cut here: its fix-up checks it.
void NarrowToByte(Operand &op, int16_t mode) {
  op.mode = mode;
  op.size = 1;
  if (op.expr)
    return;
  ReportNumberedAtToken(MSG_TRUNCATED_ONE_BYTE);
  op.value &= 0xFF;
}

// The "," before a branch target (a direct operand has taken it already), then the target.
bool BranchTail(Builder &b, int slot, bool commaTaken) {
  if (!commaTaken && !ExpectComma(MSG_COMMA_EXPECTED))
    return false;
  ExprNode *target = ParseBranchTarget();
  if (!target)
    return false;
  b.PutTarget(slot, target);
  return true;
}

// The modes a class admits through EncodeMultiMode.
struct AllowedModes {
  bool dir = false;
  bool ext = false;
  bool ix = false; // IX and IX1
  bool ix2 = false;
  bool sp1 = false;
  bool sp2 = false;
};

// Opcode adjustments by mode: the memory class (extended and two-byte indexed forms exist) and the
// read-modify-write class. 0 where the class has no such form.
struct ModeAdjustment {
  int16_t mode;
  uint32_t memory;
  uint32_t readModifyWrite;
};

constexpr ModeAdjustment kAdjustments[] = {
    {MODE_DIR, 0xB0, 0x30},     {MODE_EXT, 0xC0, 0},   {MODE_IX2, 0xD0, 0},
    {MODE_IX1, 0xE0, 0x60},     {MODE_IX, 0xF0, 0x70}, {MODE_SP2, 0x9ED0, 0},
    {MODE_SP1, 0x9EE0, 0x9E60}, {MODE_IX1P, 0, 0x60},  {MODE_IXP, 0, 0x70},
};

uint32_t Adjustment(int16_t mode, bool memoryClass) {
  for (const ModeAdjustment &a : kAdjustments)
    if (a.mode == mode)
      return memoryClass ? a.memory : a.readModifyWrite;
  return 0;
}

// The allowed modes named for message 13001: "USE: IMM DIR EXT IX IX1 IX2 SP1 SP2 ".
std::string ModeHint(const AllowedModes &allowed, bool nameImmediate, bool compareAndBranch) {
  std::string hint = "USE: ";
  if (nameImmediate)
    hint += "IMM ";
  if (allowed.dir)
    hint += "DIR ";
  if (allowed.ext)
    hint += "EXT ";
  if (allowed.ix)
    hint += compareAndBranch ? "IX+ IX1+ " : "IX IX1 ";
  if (allowed.ix2)
    hint += "IX2 ";
  if (PindarMode() && allowed.sp1)
    hint += "SP1 ";
  if (PindarMode() && allowed.sp2)
    hint += "SP2 ";
  return hint;
}

// The classes with several addressing modes (R, A without "#", S): one memory operand; CBEQ and DBNZ then
// a branch target.
bool EncodeMultiMode(Builder &b, const AllowedModes &allowed, bool nameImmediate) {
  int32_t number = b.row->number;
  bool compareAndBranch = number == I_CBEQ;
  bool withTarget = compareAndBranch || number == I_DBNZ;
  Operand op = ParseOperand(withTarget ? ',' : 0, true);
  if (!op.ok)
    return false;
  switch (op.mode) {
  case MODE_NONE:
  case MODE_IMM:
    return RefuseWithHint(op, ModeHint(allowed, nameImmediate, compareAndBranch).c_str());
  case MODE_IX2:
    if (!allowed.ix2) {
      if (!allowed.ix)
        return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
      NarrowToByte(op, MODE_IX1);
    }
    break;
  case MODE_SP1:
    if (!PindarMode() || !allowed.sp1)
      return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
    break;
  case MODE_SP2:
    if (!PindarMode())
      return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
    if (!allowed.sp2) {
      if (!allowed.sp1)
        return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
      NarrowToByte(op, MODE_SP1);
    }
    break;
  case MODE_IX1:
  case MODE_IX:
    if (!allowed.ix)
      return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
    break;
  case MODE_IXP:
  case MODE_IX1P:
    if (!compareAndBranch || !PindarMode())
      return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
    break;
  case MODE_EXT:
    if (!allowed.ext) {
      if (!allowed.dir)
        return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
      NarrowToByte(op, MODE_DIR);
    }
    break;
  case MODE_DIR:
    if (!allowed.dir)
      return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
    break;
  default:
    return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
  }
  // CBEQ compares with the byte at X and then increments X: its opcodes with X exist only in the X+ forms,
  // so ",X" and "n,X" (which would come out as the X+ forms) are refused.
  if (compareAndBranch && (op.mode == MODE_IX || op.mode == MODE_IX1))
    return Refuse(op, MSG_ILLEGAL_OPERAND_FORMAT);
  b.kind = op.mode;
  b.PutOpcode(b.row->opcode + Adjustment(op.mode, allowed.ext && allowed.ix2));
  b.PutValue(0, op);
  if (!withTarget)
    return true;
  return BranchTail(b, 1, op.tookTerminator);
}

bool InherentClass(Builder &b) {
  if (CurrentToken().kind != TOK_END) {
    ReportNumberedAtToken(MSG_TRAILING_CHARACTERS);
    return false;
  }
  b.PutOpcode(b.row->opcode);
  return true;
}

bool BranchClass(Builder &b) {
  ExprNode *target = ParseBranchTarget();
  if (!target)
    return false;
  b.kind = MODE_REL;
  b.PutOpcode(b.row->opcode);
  b.PutTarget(0, target);
  return true;
}

bool ReadModifyWriteClass(Builder &b) {
  AllowedModes allowed;
  allowed.dir = allowed.ix = allowed.sp1 = true;
  return EncodeMultiMode(b, allowed, false);
}

bool MemoryClass(Builder &b) {
  if (CurrentToken().kind == TOK_HASH) {
    Operand op = ParseOperand(0, true);
    if (!op.ok)
      return false;
    if (op.size > 1)
      NarrowToByte(op, MODE_IMM);
    b.kind = MODE_IMM;
    b.PutOpcode(b.row->opcode + 0xA0u);
    b.PutValue(0, op);
    return true;
  }
  AllowedModes allowed;
  allowed.dir = allowed.ext = allowed.ix = allowed.ix2 = true;
  allowed.sp1 = allowed.sp2 = PindarMode();
  return EncodeMultiMode(b, allowed, true);
}

bool StoreClass(Builder &b) {
  AllowedModes allowed;
  allowed.dir = allowed.ext = allowed.ix = allowed.ix2 = true;
  bool store = b.row->number == I_STA || b.row->number == I_STX;
  allowed.sp1 = allowed.sp2 = store && PindarMode();
  return EncodeMultiMode(b, allowed, false);
}

bool ImmediateClass(Builder &b) {
  bool compareAndBranch = b.row->number == I_CBEQA || b.row->number == I_CBEQX;
  Operand op = ParseOperand(compareAndBranch ? ',' : 0, true);
  if (!op.ok)
    return false;
  if (op.mode != MODE_IMM)
    return RefuseWithHint(op, "Use: IMM");
  if (op.size > 1)
    NarrowToByte(op, MODE_IMM);
  b.kind = MODE_IMM;
  b.PutOpcode(b.row->opcode);
  b.PutValue(0, op);
  if (!compareAndBranch)
    return true;
  return BranchTail(b, 1, false);
}

bool IndexRegisterClass(Builder &b) {
  bool store = b.row->number == I_STHX;
  Operand op = ParseOperand(0, true);
  if (!op.ok)
    return false;
  if (op.mode == MODE_DIR) {
    b.kind = MODE_DIR;
    b.PutOpcode(b.row->opcode + (store ? 0u : 0x10u));
    b.PutValue(0, op);
    return true;
  }
  if (store || op.mode != MODE_IMM)
    return RefuseWithHint(op, store ? "Use: DIR" : "Use: IMM or DIR");
  // The immediate of CPHX and LDHX is always two bytes (a value known only when the code is generated is
  // judged then).
  if (!op.expr && !FitsWord(op.fullValue))
    ReportNumberedAtToken(MSG_TRUNCATED_TWO_BYTES);
  op.size = 2;
  op.value = op.fullValue & 0xFFFF;
  b.kind = MODE_IMM;
  b.PutOpcode(b.row->opcode);
  b.PutValue(0, op);
  return true;
}

// BCLR, BSET, BRCLR, BRSET: the bit number, ",", the direct address (and "," and the branch target).
bool BitClass(Builder &b) {
  bool branch = b.row->number == I_BRCLR || b.row->number == I_BRSET;
  Operand bit = ParseOperand(',', false);
  if (!bit.ok)
    return false;
  if (bit.mode != MODE_DIR && bit.mode != MODE_EXT)
    return Refuse(bit, MSG_MASK_EXPECTED);
  if (bit.expr && bit.expr->cls != EXPR_ABSOLUTE)
    return Refuse(bit, MSG_MUST_BE_ABSOLUTE); // the bit number chooses the opcode
  Release(bit);
  // The sign is that of the value as written, before the operand was cut to its size.
  if (bit.fullValue < 0) {
    ReportNumberedAtToken(MSG_POSITIVE_EXPECTED);
    return false;
  }
  if (bit.fullValue > 7)
    ReportNumberedAtToken(MSG_VALUE_OUT_OF_RANGE);
  uint32_t bitNumber = static_cast<uint32_t>(bit.fullValue) & 7;
  if (!ExpectComma(MSG_COMMA_EXPECTED))
    return false;
  Operand address = ParseOperand(branch ? ',' : 0, true);
  if (!address.ok)
    return false;
  if (address.mode == MODE_EXT)
    NarrowToByte(address, MODE_DIR);
  else if (address.mode != MODE_DIR)
    return Refuse(address, MSG_OPERAND_NOT_ALLOWED);
  b.kind = MODE_DIR;
  b.PutOpcode(b.row->opcode + 2 * bitNumber);
  b.PutValue(0, address);
  if (!branch)
    return true;
  return BranchTail(b, 1, address.tookTerminator);
}

constexpr const char *kMoveHint = "Use: DD, DIX+, IMD or IX+D";

// MOV: #e,dd  X+,dd  dd,dd  and dd,X+.
bool MoveClass(Builder &b) {
  Operand source = ParseOperand(',', true);
  if (!source.ok)
    return false;
  if (source.mode == MODE_IX1P) {
    if (CurrentToken().kind != TOK_END)
      return RefuseWithHint(source, kMoveHint);
    b.kind = MODE_IX1P;
    b.PutOpcode(b.row->opcode + 0x50u);
    b.PutValue(0, source);
    return true;
  }
  // MOV has direct addresses only: a wider value takes the direct form as BSET's does, wherever its label
  // stands (one defined further down, or one the linker places, is judged by its field, which refuses a
  // label's address that is no direct address; a number is cut with a warning).
  if (source.mode == MODE_EXT)
    NarrowToByte(source, MODE_DIR);
  if (source.mode != MODE_IMM && source.mode != MODE_IXP && source.mode != MODE_DIR)
    return RefuseWithHint(source, kMoveHint);
  if (!source.tookTerminator && CurrentToken().kind != TOK_COMMA)
    return RefuseWithHint(source, kMoveHint);
  if (!source.tookTerminator)
    ScanToken();
  Operand destination = ParseOperand(0, true);
  if (!destination.ok) {
    Release(source);
    return false;
  }
  if (destination.mode == MODE_EXT)
    NarrowToByte(destination, MODE_DIR);
  if (destination.mode != MODE_DIR) {
    Release(source);
    return RefuseWithHint(destination, kMoveHint);
  }
  if (source.mode == MODE_IMM && source.size > 1)
    NarrowToByte(source, MODE_IMM);
  static constexpr uint32_t kAdjust[] = {0x60, 0x70, 0x40}; // IMM, IX+, DIR
  b.kind = source.mode;
  b.PutOpcode(b.row->opcode + kAdjust[source.mode == MODE_IMM ? 0 : source.mode == MODE_IXP ? 1 : 2]);
  b.PutValue(0, source);
  b.PutValue(1, destination);
  return true;
}

using ClassOperation = bool (*)(Builder &);

struct ClassRow {
  Cls cls;
  ClassOperation operation;
};

constexpr ClassRow kClassOperations[] = {
    {Cls::I, InherentClass},      {Cls::B, BranchClass}, {Cls::R, ReadModifyWriteClass},
    {Cls::A, MemoryClass},        {Cls::S, StoreClass},  {Cls::C, ImmediateClass},
    {Cls::H, IndexRegisterClass}, {Cls::K, BitClass},    {Cls::V, MoveClass},
};

ClassOperation OperationOf(Cls cls) {
  for (const ClassRow &r : kClassOperations)
    if (r.cls == cls)
      return r.operation;
  return InherentClass;
}

} // namespace

void EncodeInstruction(LineRecord *line, const FieldRecord &fields, const KeywordEntry *keyword) {
  const auto *row = static_cast<const InstructionRow *>(keyword->row);
  BeginInstructionLine(line, fields);
  if (fields.sizeChar)
    ReportNumberedAtToken(MSG_ILLEGAL_SIZE);
  const char *operandStart = CurrentToken().start;
  Builder b;
  b.row = row;
  if (!OperationOf(row->cls)(b)) {
    b.Release();
    return;
  }
  PlaceBuiltItem(line, b, row->number, operandStart, MSG_TRAILING_CHARACTERS);
}

} // namespace pindar
