#include "operands.h"

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/sections.h"
#include "Assemble/kernel/valuefields.h"
#include "messages.h"

namespace corla {

namespace {

bool IsIndexRegister(int32_t kind) { return kind >= REG_X && kind <= REG_PCR; }
bool IsCountedRegister(int32_t kind) { return kind >= REG_X && kind <= REG_SP; }
// Register bits rr: x 0, y 1, sp 2, pc and pcr 3.
uint8_t RegisterBits(int32_t kind) { return static_cast<uint8_t>(kind == REG_PCR ? 3 : kind - REG_X); }

bool AtEnd() { return Tok().kind == TOK_END; }
bool AtTerminatorOrEnd(char terminator) { return AtEnd() || (terminator == ',' && Tok().kind == TOK_COMMA); }

// The operand readers below fill the caller's Operand and answer false after an error (reported);
// ParseOperand then clears the operand.

// The operand is complete: it must end at the terminator or at the end of the operand field.
bool Finish(char terminator) {
  if (!AtTerminatorOrEnd(terminator)) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    return false;
  }
  return true;
}

// The node of an operand that is a single number (EvaluateOperand): the readers' own, not one from the
// kernel's pool. Its value is known and taken into the operand before the next operand is read; only the
// offset of a PC-relative form, kept for code generation, is moved into a node of the pool.
ExprNode g_numberTerm;

// Gives back an operand's expression; the readers' own number node stays.
void Drop(ExprNode *n) {
  if (n != &g_numberTerm)
    ReleaseExpression(n);
}

// An expression that outlives the operand: the readers' own number node is copied into the pool.
ExprNode *Lasting(ExprNode *n) {
  if (n != &g_numberTerm)
    return n;
  ExprNode *copy = NewNode();
  *copy = *n;
  return copy;
}

// A value known now is kept in the operand and its expression given back.
void Keep(Operand &op, ExprNode *n) {
  op.value = n->value;
  // A number, the common case, is known without the call.
  if ((n->cls == EXPR_ABSOLUTE && !n->symbol && !n->labelAddress && !n->fromMask && !n->labelFunctionSum) ||
      KnownValue(n)) {
    Drop(n);
    op.expr = nullptr;
  } else {
    op.expr = n; // never the readers' own number node: a number is known
  }
}

// The page operator, also with a constant added or taken away (PAGE(Far)+1 of a label not defined yet: the
// code-generation pass folds it into the page node).
bool IsPage(const ExprNode *n) {
  if (n->kind == TOK_FN_PAGE || n->labelPage)
    return true;
  if ((n->kind != TOK_ADD && n->kind != TOK_SUB) || !n->left || !n->right)
    return false;
  return (n->left->kind == TOK_FN_PAGE && n->right->cls == EXPR_ABSOLUTE) ||
         (n->kind == TOK_ADD && n->right->kind == TOK_FN_PAGE && n->left->cls == EXPR_ABSOLUTE);
}

// A page with a constant after it below 0 or beyond a byte (PAGE(Far)-1, PAGE(Far)+$100), wherever its label
// lies: no byte holds the sum without a carry or a sign lost.
bool PageConstantOutsideByte(const ExprNode *n) {
  int64_t constant = 0;
  if (n->cls == EXPR_ABSOLUTE)
    return n->labelPage && n->functionConstantOutsideByte;
  if (n->kind == TOK_FN_PAGE && n->left)
    constant = n->value;
  else if ((n->kind == TOK_ADD || n->kind == TOK_SUB) && n->left && n->right && n->left->kind == TOK_FN_PAGE)
    constant = n->kind == TOK_SUB ? -int64_t{n->right->value} : n->right->value;
  else if (n->kind == TOK_ADD && n->left && n->right && n->right->kind == TOK_FN_PAGE)
    constant = n->left->value;
  return constant < 0 || constant > 0xFF;
}

// A symbol of a section with the address size 1 (a SHORT section, or an XREFB import).
bool ShortSymbol(const ExprNode *n) {
  const LabelEntry *l = n->symbol;
  if (!l)
    return false;
  if (l->object && (l->object->flags & OBJ_IMPORTED))
    return l->object->attribute == 1;
  if (l->section && l->section->kind == SECT_RELOCATABLE)
    return l->section->attribute == 1;
  return l->addressSize == 1;
}

// The size wish of a value: 8 or 16 from a ".B"/".W" suffix (ReadSizeSuffix); 0 without one.
int SizeWish(const ExprNode *n) {
  // Most values have neither a suffixed name nor a name after them: nothing to read.
  if (Tok().kind != TOK_IDENT && (n->cls == EXPR_ABSOLUTE || !n->sizeSuffix))
    return 0;
  char suffix = ReadSizeSuffix(n);
  if (!suffix)
    return 0;
  return suffix == 'B' ? 8 : 16;
}

// An expression kept for the code-generation pass.
ExprNode *ReadExpression() { return ReadOperandExpression(MSG_COMPLEX_RELOCATABLE); }

// An operand's value (its expression given back with Drop); a single number is read into g_numberTerm.
ExprNode *ReadValue() {
  ExprNode *n = EvaluateOperand(g_numberTerm);
  if (n && n->cls == EXPR_COMPLEX) {
    ReportNumberedAtToken(MSG_COMPLEX_RELOCATABLE);
    ReleaseExpression(n);
    return nullptr;
  }
  return n;
}

// Mode and bytes of a direct or extended operand, whose value is kept (Keep); `byteValue` for an operand
// that is a byte of a value, not an address (the page of CALL, the mask of a bit instruction).
void DirectOrExtended(Operand &op, int wish, ExprNode *n, bool byteValue) {
  bool shortForm;
  if (wish)
    shortForm = wish <= 8;
  else if (n->fromMask)
    // A label's mask: its byte as a value, the masked address as an address, whether the label is placed yet
    // or not.
    shortForm = byteValue;
  else if (!byteValue && PageConstantOutsideByte(n))
    shortForm = false; // the extended form, which refuses it (A1409) as the 9-bit offset does
  else if (n->cls != EXPR_ABSOLUTE)
    // A constant part beyond a byte (Flag+$100) puts the address out of the direct page wherever the short
    // section lies: the long form, as for a number above 0xFF.
    shortForm = IsPage(n) || (ShortSymbol(n) && n->value <= 0xFF);
  else
    // A label's address (or a label plus a number) below 0 is no address of the direct page: the extended
    // form, which refuses it as the linker does, wherever the label stands. A number below 0 is a byte.
    shortForm = n->value < 256 && (n->value >= 0 || !n->labelAddress);
  // A number is judged now (a label, or a value that names one, when the code is generated): a byte forced
  // on it by "<" as the direct address takes, 16 bits as the extended address.
  if (KnownValue(n) && (shortForm ? wish && !byteValue && !FitsByte(n->value) : !FitsWord(n->value))) {
    ReportNumberedAtToken(shortForm ? MSG_TRUNCATED_ONE_BYTE : MSG_TRUNCATED_TWO_BYTES);
    op.truncated = true;
  }
  op.mode = shortForm ? MODE_DIR : MODE_EXT;
  op.bytes = shortForm ? 1 : 2;
  int32_t value = FieldValue(*n, op.bytes);
  Keep(op, n);
  op.value = value;
}

// The PC-relative size of an indexed offset whose size was not forced: from the distance to a label whose
// place is known, else the long form (the short one under the page operator).
void PcRelativeSize(Operand &op, const ExprNode *n) {
  int32_t distance = 0;
  bool known = false;
  SectionObject *s = CurrentSection();
  if (n && n->symbol && s) {
    if (n->cls == EXPR_ABSOLUTE && n->symbol->header.kind == LBL_CODE) {
      // Counted as the 32-bit addresses wrap (a line at the end of the space has its end past it).
      distance =
          static_cast<int32_t>(static_cast<uint32_t>(n->value) -
                               (static_cast<uint32_t>(s->address) + static_cast<uint32_t>(s->location) + 1));
      known = true;
    } else if (n->cls == EXPR_RELOCATABLE && n->symbol->section == s && !IsPage(n)) {
      distance = n->symbol->value + n->value - (s->location + 1);
      known = true;
    }
  }
  if (n && !known && n->cls != EXPR_ABSOLUTE && IsPage(n)) {
    op.form = IndexForm::Offset9;
    return;
  }
  if (!known) {
    op.form = IndexForm::Offset16;
    // A target address anywhere in the 64 KB is in reach: the distance wraps round.
    if (n && KnownValue(n) && !FitsWord(n->value))
      ReportNumberedAtToken(MSG_TRUNCATED_TWO_BYTES);
    return;
  }
  if (distance >= -14 && distance <= 13)
    op.form = IndexForm::Offset5;
  else if (distance >= -254 && distance <= 253)
    op.form = IndexForm::Offset9;
  else
    op.form = IndexForm::Offset16;
}

// Mode, postbyte and bytes of an indexed operand from its form and register (inline: most operands take this
// road, and the call would cost more than the work).
inline void CompleteIndexed(Operand &op, uint8_t rr, bool pcr) {
  uint32_t v = static_cast<uint32_t>(op.value);
  switch (op.form) {
  case IndexForm::Offset5:
    op.mode = pcr ? MODE_IDX_PCR : MODE_IDX;
    op.postbyte = static_cast<uint8_t>(rr * 64 + (pcr ? 0 : (v & 0x1F)));
    op.value = pcr ? op.value : static_cast<int32_t>(v & 0x1F);
    op.bytes = 1;
    break;
  case IndexForm::Offset9:
    op.mode = pcr ? MODE_IDX1_PCR : MODE_IDX1;
    op.postbyte = static_cast<uint8_t>(0xE0 + rr * 8 + (pcr ? 0 : (v >> 8) & 1));
    op.value = pcr ? op.value : static_cast<int32_t>(v & 0x1FF);
    op.bytes = 2;
    break;
  case IndexForm::Offset16:
    op.mode = pcr ? MODE_IDX2_PCR : MODE_IDX2;
    op.postbyte = static_cast<uint8_t>(0xE2 + rr * 8);
    op.value = pcr ? op.value : static_cast<int32_t>(v & 0xFFFF);
    op.bytes = 3;
    break;
  case IndexForm::Accumulator:
    op.mode = pcr ? MODE_IDX_PCR : MODE_IDX;
    op.postbyte = static_cast<uint8_t>(op.postbyte + rr * 8);
    op.bytes = 1;
    break;
  case IndexForm::IncDec:
    op.mode = MODE_IDX;
    op.bytes = 1;
    break;
  case IndexForm::Indirect16:
    op.mode = pcr ? MODE_IDX2_IND_PCR : MODE_IDX2_IND;
    op.postbyte = static_cast<uint8_t>(0xE3 + rr * 8);
    op.value = pcr ? op.value : static_cast<int32_t>(v & 0xFFFF);
    op.bytes = 3;
    break;
  case IndexForm::IndirectD:
    op.mode = pcr ? MODE_D_IDX_PCR : MODE_D_IDX;
    op.postbyte = static_cast<uint8_t>(0xE7 + rr * 8);
    op.bytes = 1;
    break;
  case IndexForm::None:
    break;
  }
  op.pcRelative = pcr && op.form != IndexForm::Accumulator && op.form != IndexForm::IndirectD;
}

// The increment byte rr1pnnnn of n,+r n,-r n,r+ n,r- (n from 1 to 8).
bool IncrementPostbyte(Operand &op, uint8_t rr, bool post, bool minus, const ExprNode *n) {
  if (!n || n->cls != EXPR_ABSOLUTE || n->value < 1 || n->value > 8) {
    ReportNumberedAtToken(MSG_BETWEEN_1_AND_8);
    return false;
  }
  uint8_t nibble = static_cast<uint8_t>(minus ? (-n->value) & 0xF : n->value - 1);
  op.form = IndexForm::IncDec;
  op.postbyte = static_cast<uint8_t>(rr * 64 + 0x20 + (post ? 0x10 : 0) + nibble);
  op.value = 0;
  op.expr = nullptr;
  return true;
}

// The register part after an offset and its ",": the current token is the register. `offset` is the offset
// expression (nullptr for ",r", "r", the accumulator and [D,r] forms); `forced` says whether its size was
// fixed by a wish or by the five-bit-only rule.
bool RegisterPart(Operand &op, ExprNode *offset, bool forced, char terminator, bool indirect) {
  int32_t reg = Tok().kind;
  if (!IsIndexRegister(reg)) {
    ReportNumberedAtToken(MSG_REGISTER_EXPECTED);
    if (offset)
      Drop(offset);
    return false;
  }
  ScanToken();
  uint8_t rr = RegisterBits(reg);
  bool pcr = reg == REG_PCR;
  int32_t sign = Tok().kind;
  if (offset && !indirect && (sign == TOK_ADD || sign == TOK_SUB)) {
    if (!IsCountedRegister(reg)) {
      ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
      Drop(offset);
      return false;
    }
    bool ok = IncrementPostbyte(op, rr, true, sign == TOK_SUB, offset);
    Drop(offset);
    if (!ok)
      return false;
    ScanToken();
    CompleteIndexed(op, rr, false);
    return Finish(terminator);
  }
  bool distanceForm = op.form != IndexForm::Accumulator && op.form != IndexForm::IndirectD;
  if (pcr && distanceForm) {
    // The offset of a PC-relative form is a target address (",PCR" is address 0): the distance is computed
    // when the code is generated, so the expression is always kept.
    if (!offset) {
      offset = NewNode();
      offset->kind = TOK_DEC;
    }
    if (!forced && op.form != IndexForm::Indirect16)
      PcRelativeSize(op, offset);
    op.value = offset->value;
    op.expr = Lasting(offset);
  } else if (offset) {
    Keep(op, offset);
  }
  CompleteIndexed(op, rr, pcr);
  if (indirect) {
    if (Tok().kind != TOK_RBRACKET) {
      ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
      return false;
    }
    ScanToken();
  }
  return Finish(terminator);
}

bool Immediate(Operand &op, char terminator) {
  ScanToken();
  ExprNode *n = ReadValue();
  if (!n)
    return false;
  if (!AtTerminatorOrEnd(terminator)) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    Drop(n);
    return false;
  }
  int size;
  if (n->cls != EXPR_ABSOLUTE || n->fromMask)
    size = IsPage(n) || ShortSymbol(n) ? 1 : 2;
  else if (!FitsWord(n->value)) {
    // A number is judged now, a label's value when the code is generated.
    if (KnownValue(n)) {
      ReportNumberedAtToken(MSG_TRUNCATED_TWO_BYTES);
      op.truncated = true;
    }
    size = 2;
  } else
    size = n->value >= -128 && n->value <= 255 ? 1 : 2;
  op.mode = size == 1 ? MODE_IMM8 : MODE_IMM16;
  op.bytes = static_cast<int8_t>(size);
  int32_t value = FieldValue(*n, size);
  Keep(op, n);
  op.value = value;
  return true;
}

bool Indirect(Operand &op, char terminator) {
  ScanToken();
  if (Tok().kind == REG_D) {
    ScanToken();
    if (Tok().kind != TOK_COMMA) {
      ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
      return false;
    }
    ScanToken();
    op.form = IndexForm::IndirectD;
    return RegisterPart(op, nullptr, true, terminator, true);
  }
  ExprNode *n = ReadValue();
  if (!n)
    return false;
  SizeWish(n); // a size suffix is read and has no effect: the offset is always two bytes
  if (KnownValue(n) && !FitsWord(n->value))
    ReportNumberedAtToken(MSG_TRUNCATED_TWO_BYTES);
  if (Tok().kind != TOK_COMMA) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    Drop(n);
    return false;
  }
  ScanToken();
  op.form = IndexForm::Indirect16;
  return RegisterPart(op, n, true, terminator, true);
}

// An operand that begins with an expression (or with "<" or ">" and an expression).
bool ExpressionOperand(Operand &op, char terminator, bool fiveBitOnly, bool noIndex, int forcedWish) {
  ExprNode *n = ReadValue();
  if (!n)
    return false;
  int wish = forcedWish ? forcedWish : SizeWish(n);
  if (Tok().kind == TOK_COMMA && !noIndex) {
    const char *p = LexCursor();
    while (IsBlank(*p))
      ++p;
    char r = static_cast<char>(p[1] & ~0x20); // S, X and Y in either case
    if ((*p == '+' || *p == '-') && (r == 'S' || r == 'X' || r == 'Y')) {
      bool minus = *p == '-';
      ScanToken(); // the sign
      ScanToken(); // the register
      int32_t reg = Tok().kind;
      if (!IsCountedRegister(reg)) {
        ReportNumberedAtToken(MSG_REGISTER_EXPECTED);
        Drop(n);
        return false;
      }
      bool ok = IncrementPostbyte(op, RegisterBits(reg), false, minus, n);
      Drop(n);
      if (!ok)
        return false;
      ScanToken();
      CompleteIndexed(op, RegisterBits(reg), false);
      return Finish(terminator);
    }
    ScanToken(); // past ","
    if (terminator == ',' && !IsIndexRegister(Tok().kind)) {
      // The "," separated two operands.
      DirectOrExtended(op, wish, n, false);
      op.tookTerminator = true;
      return true;
    }
    bool forced = fiveBitOnly || wish != 0;
    // Before ",PCR" the value is a target address, not the offset: its distance is checked when the code is
    // generated.
    bool pcr = Tok().kind == REG_PCR;
    // A number is judged now; a label, or a value that names one, when the code is generated (by its fit
    // alone: a label's address that the offset does not hold is refused, as the linker refuses it).
    bool number = !pcr && KnownValue(n);
    if (fiveBitOnly) {
      if (wish || (number && (n->value < -16 || n->value > 15)))
        ReportNumberedAtToken(MSG_TRUNCATED_FIVE_BITS);
      op.form = IndexForm::Offset5;
    } else if (wish) {
      op.form = wish <= 8 ? IndexForm::Offset9 : IndexForm::Offset16;
      if (number && (wish <= 8 ? n->value < -0x100 || n->value > 0xFF : !FitsWord(n->value)))
        ReportNumberedAtToken(wish <= 8 ? 2328 : MSG_TRUNCATED_TWO_BYTES);
    } else if (n->fromMask)
      op.form = IndexForm::Offset16; // the masked address, as in the extended form
    else if (IsPage(n) && (n->cls != EXPR_ABSOLUTE || (n->value >= -256 && n->value <= 255)))
      // A page is a byte wherever its label lies: the 9-bit form, whether an ORG or the linker places the
      // label (and whether the label is defined above the line or below it).
      op.form = IndexForm::Offset9;
    else if (n->cls != EXPR_ABSOLUTE)
      // As for a direct address: a constant part beyond a byte takes the offset out of the 9 bits.
      op.form = ShortSymbol(n) && n->value <= 0xFF ? IndexForm::Offset9 : IndexForm::Offset16;
    else if (n->labelAddress && n->value < 0)
      // A label's address plus a number below 0 is no address: the 16-bit offset, which refuses it as the
      // linker does and as it is refused where the label stands below the line, never a short offset.
      op.form = IndexForm::Offset16;
    else if (n->value >= -16 && n->value <= 15)
      op.form = IndexForm::Offset5;
    else if (n->value >= -256 && n->value <= 255)
      op.form = IndexForm::Offset9;
    else {
      // Sixteen bits, signed or not: an offset takes an address of the 64 KB as the extended form does
      // (Table,X with Table at 0xC000).
      op.form = IndexForm::Offset16;
      if (KnownValue(n) && !FitsWord(n->value))
        ReportNumberedAtToken(MSG_TRUNCATED_TWO_BYTES);
    }
    return RegisterPart(op, n, forced, terminator, false);
  }
  if (Tok().kind == TOK_COMMA && noIndex && terminator == ',') {
    ScanToken();
    op.tookTerminator = true;
  } else if (!AtEnd()) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    Drop(n);
    return false;
  }
  DirectOrExtended(op, wish, n, noIndex);
  return true;
}

bool ReadOperand(Operand &op, char terminator, bool fiveBitOnly, bool noIndex) {
  const Token &t = Tok();
  int forcedWish = 0;
  switch (t.kind) {
  case TOK_LT:
  case TOK_GT:
    forcedWish = t.kind == TOK_LT ? 8 : 16;
    ScanToken();
    break;
  case TOK_COMMA:
    ScanToken();
    op.form = IndexForm::Offset5;
    if (noIndex) {
      ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
      return false;
    }
    return RegisterPart(op, nullptr, fiveBitOnly, terminator, false);
  case TOK_HASH:
    return Immediate(op, terminator);
  case TOK_LBRACKET:
    return Indirect(op, terminator);
  case REG_A:
  case REG_B:
  case REG_D:
    op.form = IndexForm::Accumulator;
    op.postbyte = static_cast<uint8_t>(0xE4 + (t.kind == REG_D ? 2 : t.kind - REG_A));
    ScanToken();
    if (Tok().kind != TOK_COMMA) {
      ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
      return false;
    }
    ScanToken();
    return RegisterPart(op, nullptr, true, terminator, false);
  case REG_X:
  case REG_Y:
  case REG_SP:
  case REG_PC:
  case REG_PCR:
    op.form = IndexForm::Offset5;
    return RegisterPart(op, nullptr, fiveBitOnly, terminator, false);
  case TOK_END:
    op.mode = MODE_NONE;
    return true;
  default:
    break;
  }
  // One call for every operand that begins with an expression, so that the reader is compiled in here.
  return ExpressionOperand(op, terminator, fiveBitOnly, noIndex, forcedWish);
}

} // namespace

Operand ParseOperand(char terminator, bool fiveBitOnly, bool noIndex) {
  Operand op;
  if (ReadOperand(op, terminator, fiveBitOnly, noIndex))
    op.ok = true;
  else
    op = Operand{};
  return op;
}

ExprNode *ParseBranchTarget() {
  if (AtEnd()) {
    ReportNumberedAtToken(MSG_ILLEGAL_EXPRESSION);
    return nullptr;
  }
  ExprNode *n = ReadExpression();
  if (!n)
    return nullptr;
  if (!AtEnd()) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    ReleaseExpression(n);
    return nullptr;
  }
  return n;
}

bool ParseLoopOperands(int32_t &reg, ExprNode *&target) {
  int32_t kind = Tok().kind;
  switch (kind) {
  case REG_A:
  case REG_B:
  case REG_CCR:
  case REG_D:
  case REG_X:
  case REG_Y:
  case REG_SP:
    reg = kind - REG_A;
    break;
  default:
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    return false;
  }
  ScanToken();
  if (Tok().kind != TOK_COMMA) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    return false;
  }
  ScanToken();
  target = ParseBranchTarget();
  return target != nullptr;
}

int32_t ParseRegisterPair(bool exchange, bool signExtend) {
  // Register numbers by token: a 0, b 1, ccr 2, tmp 3, d 4, x 5, y 6, sp 7.
  auto number = [](int32_t kind, bool source) -> int32_t {
    switch (kind) {
    case REG_A:
    case REG_B:
    case REG_CCR:
    case REG_D:
    case REG_X:
    case REG_Y:
    case REG_SP:
      return kind - REG_A;
    case REG_TMP3:
      return source ? 3 : -1;
    case REG_TMP2:
      return source ? -1 : 3;
    default:
      return -1;
    }
  };
  int32_t source = number(Tok().kind, true);
  if (source < 0 || (signExtend && source > 2)) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    return -1;
  }
  ScanToken();
  if (Tok().kind != TOK_COMMA) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    return -1;
  }
  ScanToken();
  int32_t destination = number(Tok().kind, false);
  if (destination < 0 || (signExtend && destination < 4)) {
    ReportNumberedAtToken(MSG_ILLEGAL_ADDRESSING_MODE);
    return -1;
  }
  ScanToken();
  return (source + (exchange ? 8 : 0)) * 16 + destination;
}

} // namespace corla
