#include "operands.h"

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/valuefields.h"
#include "messages.h"

namespace pindar {

namespace {

bool g_pindarMode = true;

bool AtEnd() { return CurrentToken().kind == TOK_END; }
bool AtTerminatorOrEnd(char terminator) {
  return AtEnd() || (terminator == ',' && CurrentToken().kind == TOK_COMMA);
}

Operand Failed(Operand &op) {
  Release(op);
  return Operand{};
}

// The operand is complete: it must end at the terminator or at the end of the operand field.
Operand Finish(Operand op, char terminator) {
  if (!AtTerminatorOrEnd(terminator)) {
    ReportNumberedAtToken(MSG_INVALID_ADDRESSING_MODE, "Effective address termination not correct.");
    return Failed(op);
  }
  op.ok = true;
  return op;
}

// A value known now is kept in the operand and its expression given back.
void Keep(Operand &op, ExprNode *n) {
  op.fullValue = n->value;
  op.value = n->value;
  if (KnownValue(n))
    ReleaseExpression(n);
  else
    op.expr = n;
}

void CutToSize(Operand &op) { op.value &= op.size == 1 ? 0xFF : 0xFFFF; }

bool IsHighLow(const ExprNode *n) { return n->kind == TOK_FN_HIGH || n->kind == TOK_FN_LOW; }

// The address size of the section of the value's symbol (a short section, or an XREFB import, gives 1);
// 0 when the value names none.
int SectionAddressSize(const ExprNode *n) {
  const LabelEntry *l = n->symbol;
  if (!l && n->left)
    l = n->left->symbol;
  if (!l)
    return 0;
  if (l->object && (l->object->flags & OBJ_IMPORTED))
    return l->object->attribute == 1 ? 1 : 2;
  if (l->section)
    return l->section->attribute == 1 ? 1 : 2;
  return 0;
}

// The size of a value that is not absolute: 1 under HIGH or LOW, else the address size of its symbol's
// section, else 2.
int RelocatableSize(const ExprNode *n) {
  if (IsHighLow(n))
    return 1;
  int size = SectionAddressSize(n);
  return size ? size : 2;
}

ExprNode *ReadExpression() { return ReadOperandExpression(MSG_COMPLEX_RELOCATABLE); }

// The size of an operand value: forced by "<" or ">"; a ".B"/".W" suffix of the referenced name (a value
// not known to be absolute); a ".B"/".W" token after the value (then read); else from the value.
int ValueSize(const ExprNode *n, int forced) {
  if (forced)
    return forced;
  if (char suffix = ReadSizeSuffix(n))
    return suffix == 'B' ? 1 : 2;
  // A label's mask as an address is the masked address, whether the label is placed yet or not.
  if (n->fromMask)
    return 2;
  // HIGH or LOW of a label with a constant after it (HIGH(Tab)+$100, LOW(Tab)+2) may carry out of the byte
  // that the linker fills: the extended form, which refuses it (A1409), whether an ORG places the label or
  // the linker does, and wherever the label is defined. "<" takes the byte as a direct address.
  if (n->labelFunctionSum || (n->cls != EXPR_ABSOLUTE && IsHighLow(n) && SplitFunctionConstant(n).outer != 0))
    return 2;
  if (n->cls != EXPR_ABSOLUTE) {
    // A constant part beyond a byte (Flag+$100) puts the address out of the direct page wherever the short
    // section lies: the long form, as for a number above 0xFF.
    if (n->symbol && !IsHighLow(n) && n->value > 0xFF)
      return 2;
    return RelocatableSize(n);
  }
  return n->value >= 0 && n->value <= 255 ? 1 : 2;
}

Operand Immediate(char terminator) {
  ScanToken();
  Operand op;
  ExprNode *n = ReadExpression();
  if (!n)
    return op;
  op.mode = MODE_IMM;
  if (n->cls != EXPR_ABSOLUTE || n->fromMask)
    op.size = static_cast<int8_t>(RelocatableSize(n));
  else
    op.size = n->value >= -128 && n->value <= 255 ? 1 : 2;
  int32_t value = FieldValue(*n, op.size);
  Keep(op, n);
  op.value = value;
  return Finish(op, terminator);
}

// ",X", ",X+" and ",SP": no offset, as "X" and "X+" (",SP" has only the form with an offset byte, 0).
Operand CommaIndexed(char terminator) {
  ScanToken();
  Operand op;
  switch (CurrentToken().kind) {
  case REG_X:
    ScanToken();
    if (CurrentToken().kind == TOK_ADD) {
      ScanToken();
      op.mode = MODE_IXP;
    } else {
      op.mode = MODE_IX;
    }
    break;
  case REG_SP:
    ScanToken();
    op.mode = MODE_SP1;
    op.size = 1;
    break;
  default:
    ReportNumberedAtToken(MSG_INVALID_ADDRESSING_MODE,
                          PindarMode() ? "Only ,SP or ,X expected." : "Only ,X expected.");
    return op;
  }
  return Finish(op, terminator);
}

// An operand that begins with a value (or with "<" or ">" and a value).
Operand ExpressionOperand(char terminator, bool indexing, int forced) {
  Operand op;
  ExprNode *n = ReadExpression();
  if (!n)
    return op;
  op.size = static_cast<int8_t>(ValueSize(n, forced));
  // A number is judged now (a label, or a value that names one, when the code is generated): a byte forced
  // on it by "<", 16 bits.
  if (KnownValue(n) && !(op.size == 1 ? FitsByte(n->value) : FitsWord(n->value)))
    ReportNumberedAtToken(op.size == 1 ? MSG_TRUNCATED_ONE_BYTE : MSG_TRUNCATED_TWO_BYTES);
  Keep(op, n);
  CutToSize(op);
  if (indexing && CurrentToken().kind == TOK_COMMA) {
    ScanToken();
    switch (CurrentToken().kind) {
    case REG_X:
      ScanToken();
      if (CurrentToken().kind == TOK_ADD) {
        ScanToken();
        if (op.size > 1) {
          // A value known only later is checked by its fix-up, not cut here.
          if (!op.expr)
            ReportNumberedAtToken(MSG_TRUNCATED_ONE_BYTE);
          op.size = 1;
          CutToSize(op);
        }
        op.mode = MODE_IX1P;
      } else {
        op.mode = op.size == 1 ? MODE_IX1 : MODE_IX2;
      }
      return Finish(op, terminator);
    case REG_SP:
      ScanToken();
      op.mode = op.size == 2 ? MODE_SP2 : MODE_SP1;
      return Finish(op, terminator);
    case TOK_END:
      // Nothing after the ",": an index register left out ("LDA 5,"), not a second operand, unless the
      // instruction has one to come (its own message then tells that it is missing).
      if (!terminator) {
        ReportNumberedAtToken(MSG_INVALID_ADDRESSING_MODE,
                              PindarMode() ? "Only ,SP or ,X expected." : "Only ,X expected.");
        return Failed(op);
      }
      [[fallthrough]];
    default:
      // The "," separated two operands.
      op.mode = op.size == 1 ? MODE_DIR : MODE_EXT;
      op.tookTerminator = true;
      op.ok = true;
      return op;
    }
  }
  op.mode = op.size == 1 ? MODE_DIR : MODE_EXT;
  return Finish(op, terminator);
}

} // namespace

bool PindarMode() { return g_pindarMode; }
void SetPindarMode(bool on) { g_pindarMode = on; }

void Release(Operand &op) {
  if (op.expr)
    ReleaseExpression(op.expr);
  op.expr = nullptr;
}

Operand ParseOperand(char terminator, bool indexing) {
  const Token &t = CurrentToken();
  switch (t.kind) {
  case TOK_LT:
  case TOK_GT: {
    int forced = t.kind == TOK_LT ? 1 : 2;
    ScanToken();
    return ExpressionOperand(terminator, indexing, forced);
  }
  case TOK_COMMA:
    return CommaIndexed(terminator);
  case TOK_HASH:
    return Immediate(terminator);
  case REG_X: {
    ScanToken();
    Operand op;
    op.mode = MODE_IX;
    if (CurrentToken().kind == TOK_ADD) {
      ScanToken();
      op.mode = MODE_IXP;
    }
    return Finish(op, terminator);
  }
  case REG_SP: {
    ScanToken();
    Operand op;
    op.mode = MODE_SP1;
    op.size = 1;
    return Finish(op, terminator);
  }
  case TOK_END: {
    Operand op;
    op.ok = true;
    return op;
  }
  default:
    return ExpressionOperand(terminator, indexing, 0);
  }
}

ExprNode *ParseBranchTarget() {
  if (AtEnd()) {
    ReportNumberedAtToken(MSG_ILLEGAL_EXPRESSION);
    return nullptr;
  }
  ExprNode *n = Evaluate(END_NONE);
  if (!n)
    return nullptr;
  if (n->cls == EXPR_COMPLEX) {
    ReportNumberedAtToken(MSG_ILLEGAL_BRANCH_TARGET);
    ReleaseExpression(n);
    return nullptr;
  }
  if (!AtEnd()) {
    ReportNumberedAtToken(MSG_INVALID_ADDRESSING_MODE, "Effective address termination not correct.");
    ReleaseExpression(n);
    return nullptr;
  }
  return n;
}

} // namespace pindar
