#include "classes.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/source.h"
#include "instructions.h"
#include "messages.h"
#include "operands.h"

namespace corla {

namespace {

// The bytes, fields and operands of the item being built, with the row of its instruction.
struct Builder : ItemBuilder {
  const InstructionRow *row = nullptr;

  // The operand's bytes after the opcode, and its field when its value is not known yet. A one-byte operand
  // without "#" is a direct address unless `byteIsAddress` says it is a plain byte (a mask, a page).
  void PutOperand(int slot, const Operand &op, bool byteIsAddress = true) {
    mode[slot] = static_cast<int8_t>(op.mode);
    uint32_t v = static_cast<uint32_t>(op.value);
    ExprNode *n = op.expr;
    switch (op.mode) {
    case MODE_IMM8:
    case MODE_DIR:
      if (n)
        SetField(slot, op.mode == MODE_DIR && byteIsAddress ? FIELD_DIRECT : FIELD_BYTE, size, n);
      Put(v);
      return;
    case MODE_IMM16:
    case MODE_EXT:
      if (n)
        SetField(slot, FIELD_WORD, size, n);
      PutWord(v);
      return;
    default:
      break;
    }
    int at = size;
    Put(op.postbyte);
    switch (op.form) {
    case IndexForm::Offset5:
      if (n)
        SetField(slot, op.pcRelative ? FIELD_PCR5 : FIELD_FIVE, at, n);
      break;
    case IndexForm::Offset9:
      if (n)
        SetField(slot, op.pcRelative ? FIELD_PCR9 : FIELD_NINE, at, n);
      Put(op.pcRelative ? 0 : v);
      break;
    case IndexForm::Offset16:
    case IndexForm::Indirect16:
      if (n)
        SetField(slot, op.pcRelative ? FIELD_REL16 : FIELD_WORD, at + 1, n);
      PutWord(op.pcRelative ? 0 : v);
      break;
    default:
      break;
    }
  }
};

void Release(Operand &op) {
  if (op.expr)
    ReleaseExpression(op.expr);
  op.expr = nullptr;
}

// Forms a memory class accepts.
struct ClassForms {
  Cls cls;
  bool immediate;
  bool immediateWord; // the immediate is always two bytes
  bool direct;
  bool extended;
  bool indexed;
  bool indirect;
  int32_t refusal; // message for a form the class does not take
};

constexpr ClassForms kClassForms[] = {
    {Cls::A, true, false, true, true, true, true, MSG_OPERAND_NOT_ALLOWED},
    {Cls::D, true, true, true, true, true, true, MSG_OPERAND_NOT_ALLOWED},
    {Cls::C, true, false, false, false, false, false, MSG_ILLEGAL_ADDRESSING_MODE},
    {Cls::R, false, false, false, true, true, true, MSG_OPERAND_NOT_ALLOWED},
    {Cls::S, false, false, true, true, true, true, MSG_OPERAND_NOT_ALLOWED},
    {Cls::X, false, false, false, false, true, true, MSG_OPERAND_NOT_ALLOWED},
    {Cls::E, false, false, false, false, true, false, MSG_OPERAND_NOT_ALLOWED},
    {Cls::M, false, false, false, true, false, false, MSG_OPERAND_NOT_ALLOWED},
};

// The rows follow the order of the memory classes, from A on.
constexpr bool FormsInClassOrder() {
  for (size_t i = 0; i < std::size(kClassForms); ++i)
    if (static_cast<size_t>(kClassForms[i].cls) != i + static_cast<size_t>(Cls::A))
      return false;
  return true;
}
static_assert(FormsInClassOrder());

const ClassForms &FormsOf(Cls cls) {
  return kClassForms[static_cast<size_t>(cls) - static_cast<size_t>(Cls::A)];
}

// Opcode adjustments by form: direct, extended, indexed, indirect.
struct Adjustments {
  int32_t number; // 0: every other instruction
  uint32_t direct, extended, indexed, indirect;
};

constexpr Adjustments kAdjustments[] = {
    {I_JMP, 0x10, 0x01, 0x00, 0x00},  {I_JSR, 0x02, 0x01, 0x00, 0x00},  {I_CALL, 0x10, 0x1F, 0x20, 0x20},
    {I_LEAS, 0x10, 0x30, 0x00, 0x20}, {I_LEAX, 0x10, 0x30, 0x00, 0x20}, {I_LEAY, 0x10, 0x30, 0x00, 0x20},
    {0, 0x10, 0x30, 0x20, 0x20},
};

// The row of kAdjustments for every instruction number: the last row for all but the instructions named in
// the table, which are all of the classes R, S and E (JMP, CALL, JSR, LEAS, LEAX, LEAY).
constexpr auto kAdjustmentRows = [] {
  std::array<uint8_t, kIndexSlots> rows{};
  rows.fill(static_cast<uint8_t>(std::size(kAdjustments) - 1));
  for (size_t i = 0; i + 1 < std::size(kAdjustments); ++i)
    rows[static_cast<size_t>(kAdjustments[i].number - kFirstInstruction)] = static_cast<uint8_t>(i);
  return rows;
}();

const Adjustments &AdjustmentsOf(const InstructionRow &row) {
  return kAdjustments[kAdjustmentRows[static_cast<size_t>(row.number - kFirstInstruction)]];
}

bool Refuse(Operand &op, int32_t number) {
  ReportNumberedAtToken(number);
  Release(op);
  return false;
}

void Widen(Operand &op) {
  op.mode = MODE_EXT;
  op.bytes = 2;
}

void NarrowToByte(Operand &op, int16_t mode) {
  // A number is told now; any other value (a label, wherever it is defined) when the code is generated, by
  // the byte field's rule. One told truncated already is not told again.
  if (!op.expr && !op.truncated)
    ReportNumberedAtToken(MSG_TRUNCATED_ONE_BYTE);
  op.mode = mode;
  op.bytes = 1;
}

// The page operand of CALL: one byte.
bool PageOperand(Builder &b) {
  Operand page = ParseOperand(0, false, true);
  if (!page.ok)
    return false;
  if (page.mode == MODE_EXT)
    NarrowToByte(page, MODE_DIR);
  else if (page.mode != MODE_DIR)
    return Refuse(page, MSG_PAGE_EXPECTED);
  b.PutOperand(1, page, false);
  return true;
}

// Classes A, D, C, R, S, X, E and M: one memory operand (CALL: and its page).
bool MemoryClass(Builder &b) {
  const InstructionRow &row = *b.row;
  const ClassForms &f = FormsOf(row.cls);
  const Adjustments &adjust = AdjustmentsOf(row);
  bool call = row.number == I_CALL;
  Operand op = ParseOperand(call ? ',' : 0, row.number == I_ETBL || row.number == I_TBL, false);
  if (!op.ok)
    return false;
  uint32_t opcode = row.opcode;
  switch (op.mode) {
  case MODE_IMM8:
  case MODE_IMM16:
    if (!f.immediate)
      return Refuse(op, f.refusal);
    if (f.immediateWord) {
      op.mode = MODE_IMM16;
      op.bytes = 2;
    } else if (op.mode == MODE_IMM16)
      NarrowToByte(op, MODE_IMM8);
    break;
  case MODE_DIR:
    if (f.direct)
      opcode += adjust.direct;
    else if (f.extended) {
      Widen(op);
      opcode += adjust.extended;
    } else
      return Refuse(op, f.refusal);
    break;
  case MODE_EXT:
    if (f.extended)
      opcode += adjust.extended;
    else if (f.direct) {
      NarrowToByte(op, MODE_DIR);
      opcode += adjust.direct;
    } else
      return Refuse(op, f.refusal);
    break;
  case MODE_NONE:
    return Refuse(op, f.refusal);
  default:
    if (IsIndirectMode(op.mode) ? !f.indirect : !f.indexed)
      return Refuse(op, f.refusal);
    opcode += IsIndirectMode(op.mode) ? adjust.indirect : adjust.indexed;
    break;
  }
  b.kind = op.mode;
  b.PutOpcode(opcode);
  b.PutOperand(0, op);
  if (!call || IsIndirectMode(op.mode))
    return true;
  if (IsIndexedMode(op.mode)) {
    if (Tok().kind != TOK_COMMA) {
      ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
      return false;
    }
    ScanToken();
  }
  return PageOperand(b);
}

// TRAP takes its number, "#n" or "n" ($30 to $39 and $40 to $FF, the opcodes of the second page that no
// instruction uses); without one it is TRAP $30.
bool TrapNumber(Builder &b) {
  if (Tok().kind == TOK_HASH)
    ScanToken();
  Position pos = TokenPosition();
  ExprNode *n = EvaluateAbsolute(END_OPERAND);
  if (!n)
    return false;
  int32_t number = n->value;
  ReleaseExpression(n);
  if (number < 0x30 || number > 0xFF || (number >= 0x3A && number <= 0x3F)) {
    ErrorAtLine("Trap number out of range $30..$39, $40..$FF", pos);
    return false;
  }
  b.PutOpcode(0x1800u | static_cast<uint32_t>(number));
  return true;
}

bool InherentClass(Builder &b) {
  if (b.row->number == I_TRAP && Tok().kind != TOK_END)
    return TrapNumber(b);
  if (Tok().kind != TOK_END) {
    ReportNumberedAtToken(MSG_NO_OPERAND_EXPECTED);
    return false;
  }
  b.PutOpcode(b.row->opcode);
  return true;
}

bool ShortBranchClass(Builder &b) {
  ExprNode *target = ParseBranchTarget();
  if (!target)
    return false;
  b.kind = MODE_BRANCH;
  b.PutOpcode(b.row->opcode);
  b.SetField(0, FIELD_REL8, b.size, target);
  b.Put(0);
  return true;
}

bool LongBranchClass(Builder &b) {
  ExprNode *target = ParseBranchTarget();
  if (!target)
    return false;
  b.kind = MODE_LONG_BRANCH;
  b.PutOpcode(b.row->opcode);
  b.SetField(0, FIELD_REL16, b.size, target);
  b.PutWord(0);
  return true;
}

bool LoopClass(Builder &b) {
  int32_t reg = 0;
  ExprNode *target = nullptr;
  if (!ParseLoopOperands(reg, target))
    return false;
  b.kind = MODE_LOOP;
  b.Put(b.row->opcode >> 8);
  b.SetField(0, FIELD_LOOP, b.size, target);
  b.Put((b.row->opcode & 0xFF) + static_cast<uint32_t>(reg));
  b.Put(0);
  return true;
}

bool TransferClass(Builder &b) {
  int32_t postbyte = ParseRegisterPair(b.row->number == I_EXG, b.row->number == I_SEX);
  if (postbyte < 0)
    return false;
  b.Put(b.row->opcode >> 8);
  b.Put(static_cast<uint32_t>(postbyte));
  return true;
}

// The mask of the bit instructions: one byte, with or without "#".
bool MaskOperand(Builder &b, Operand &mask, char terminator) {
  mask = ParseOperand(terminator, false, true);
  if (!mask.ok)
    return false;
  switch (mask.mode) {
  case MODE_IMM8:
  case MODE_DIR:
    break;
  case MODE_IMM16:
  case MODE_EXT:
    NarrowToByte(mask, mask.mode == MODE_EXT ? MODE_DIR : MODE_IMM8);
    break;
  default:
    return Refuse(mask, MSG_IMMEDIATE_EXPECTED);
  }
  b.PutOperand(1, mask, false);
  return true;
}

bool BitClass(Builder &b) {
  bool branch = b.row->number == I_BRCLR || b.row->number == I_BRSET;
  if (Tok().kind == TOK_HASH) {
    ReportNumberedAtToken(MSG_IMMEDIATE_NOT_ALLOWED);
    return false;
  }
  Operand op = ParseOperand(',', false, false);
  if (!op.ok)
    return false;
  uint32_t opcode = b.row->opcode;
  if (op.mode == MODE_DIR)
    opcode += 0x40;
  else if (op.mode == MODE_EXT)
    opcode += 0x10;
  else if (!IsIndexedMode(op.mode) || IsIndirectMode(op.mode))
    return Refuse(op, MSG_OPERAND_NOT_ALLOWED);
  if (!op.tookTerminator && IsIndexedMode(op.mode) && !ExpectComma(MSG_COMMA_EXPECTED))
    return false;
  b.kind = op.mode;
  b.PutOpcode(opcode);
  b.PutOperand(0, op);
  Operand mask;
  if (!MaskOperand(b, mask, branch ? ',' : 0))
    return false;
  if (!branch)
    return true;
  if (!mask.tookTerminator && !ExpectComma(MSG_COMMA_EXPECTED))
    return false;
  ExprNode *target = ParseBranchTarget();
  if (!target)
    return false;
  b.SetField(2, FIELD_REL8, b.size, target);
  b.Put(0);
  return true;
}

// A source or destination of MOVB/MOVW: extended (a direct operand widened) or a postbyte-only indexed form.
bool MoveOperand(Operand &op) {
  if (op.mode == MODE_DIR)
    Widen(op);
  if (op.mode == MODE_EXT || op.mode == MODE_IDX || op.mode == MODE_IDX_PCR)
    return true;
  return Refuse(op, MSG_ILLEGAL_ADDRESSING_MODE);
}

bool MoveClass(Builder &b) {
  bool word = b.row->number == I_MOVW;
  Operand source = ParseOperand(',', true, false);
  if (!source.ok)
    return false;
  if (source.mode == MODE_IMM8 || source.mode == MODE_IMM16) {
    if (word) {
      source.mode = MODE_IMM16;
      source.bytes = 2;
    } else if (source.mode == MODE_IMM16)
      NarrowToByte(source, MODE_IMM8);
  } else if (!MoveOperand(source))
    return false;
  if (!source.tookTerminator) {
    if (Tok().kind != TOK_COMMA)
      return Refuse(source, MSG_ILLEGAL_ADDRESSING_MODE);
    ScanToken();
  }
  Operand destination = ParseOperand(0, true, false);
  if (!destination.ok) {
    Release(source);
    return false;
  }
  if (destination.mode == MODE_IMM8 || destination.mode == MODE_IMM16 || !MoveOperand(destination)) {
    if (destination.mode == MODE_IMM8 || destination.mode == MODE_IMM16)
      Refuse(destination, MSG_ILLEGAL_ADDRESSING_MODE);
    Release(source);
    return false;
  }
  bool sourceIndexed = IsIndexedMode(source.mode);
  bool destinationIndexed = IsIndexedMode(destination.mode);
  uint32_t opcode = b.row->opcode +
                    (sourceIndexed             ? 2
                     : source.mode == MODE_EXT ? 1
                                               : 0) +
                    (destinationIndexed ? 0 : 3);
  b.kind = source.mode;
  b.PutOpcode(opcode);
  // With an indexed destination and a source that is not indexed, the destination's postbyte comes first.
  if (destinationIndexed && !sourceIndexed) {
    b.PutOperand(1, destination);
    b.PutOperand(0, source);
  } else {
    b.PutOperand(0, source);
    b.PutOperand(1, destination);
  }
  return true;
}

using ClassOperation = bool (*)(Builder &);

struct ClassRow {
  Cls cls;
  ClassOperation operation;
};

constexpr ClassRow kClassOperations[] = {
    {Cls::I, InherentClass}, {Cls::A, MemoryClass},      {Cls::D, MemoryClass},     {Cls::C, MemoryClass},
    {Cls::R, MemoryClass},   {Cls::S, MemoryClass},      {Cls::X, MemoryClass},     {Cls::E, MemoryClass},
    {Cls::M, MemoryClass},   {Cls::B, ShortBranchClass}, {Cls::L, LongBranchClass}, {Cls::P, LoopClass},
    {Cls::T, TransferClass}, {Cls::K, BitClass},         {Cls::V, MoveClass},
};

// The rows stand in the order of the classes, so that a class finds its operation by index.
constexpr bool InClassOrder() {
  for (size_t i = 0; i < std::size(kClassOperations); ++i)
    if (static_cast<size_t>(kClassOperations[i].cls) != i)
      return false;
  return true;
}
static_assert(InClassOrder());

ClassOperation OperationOf(Cls cls) { return kClassOperations[static_cast<size_t>(cls)].operation; }

} // namespace

void EncodeInstruction(LineRecord *line, const FieldRecord &fields, const KeywordEntry *keyword) {
  const auto *row = static_cast<const InstructionRow *>(keyword->row);
  BeginInstructionLine(line, fields);
  if (fields.sizeChar)
    ReportNumberedAtToken(MSG_ILLEGAL_SIZE);
  const char *operandStart = Tok().start;
  Builder b;
  b.row = row;
  if (!OperationOf(row->cls)(b))
    return;
  PlaceBuiltItem(line, b, row->number, operandStart, MSG_TRAILING_CHARACTERS);
}

} // namespace corla
