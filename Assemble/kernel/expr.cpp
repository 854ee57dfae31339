#include "expr.h"

#include <cstring>
#include <string>

#include "driver.h"
#include "kernel.h"
#include "kpools.h"
#include "labels.h"
#include "lexer.h"
#include "sections.h"
#include "source.h"
#include "target.h"

namespace {

ExprNode *g_freeNodes = nullptr;
int g_useCount = 0;
// Most operands are a single number or name. Such a term is read straight away, and the operator loop entered
// only when an operator follows it; the result is the general parser's (tests compare the two ways).
bool g_termShortcut = true;

// The kernel's current token; the reference stays valid for the whole run, so it is taken once, before the
// run starts, and a use has no first-time test to make.
const Token &g_currentToken = CurrentToken();
const Token &Current() { return g_currentToken; }

// Binding strength of the binary operators (token kinds TOK_ADD to TOK_NE); 0 for any other token.
constexpr int8_t kPrecedence[TOK_NEG] = {
    80, // TOK_ADD
    80, // TOK_SUB
    90, // TOK_MUL
    90, // TOK_DIV
    90, // TOK_MOD
    40, // TOK_AND
    20, // TOK_OR
    30, // TOK_XOR
    70, // TOK_SHL
    70, // TOK_SHR
    60, // TOK_LT
    60, // TOK_LE
    60, // TOK_GT
    60, // TOK_GE
    50, // TOK_EQ
    50, // TOK_NE
};

static_assert(TOK_ADD == 0 && TOK_NE + 1 == TOK_NEG, "the binary operators are the kinds 0 to 15");

int Precedence(int32_t op) {
  return static_cast<uint32_t>(op) < static_cast<uint32_t>(TOK_NEG) ? kPrecedence[op] : 0;
}

ExprNode *ErrorNode(int32_t column) {
  ExprNode *n = NewNode();
  n->cls = EXPR_ERROR;
  n->column = column;
  return n;
}

void Drop(ExprNode *&n) {
  ReleaseExpression(n);
  n = nullptr;
}

void FoldFunction(ExprNode *n);

ExprNode *CopyTree(const ExprNode *from) {
  if (!from)
    return nullptr;
  ExprNode *n = NewNode();
  *n = *from;
  n->left = CopyTree(from->left);
  n->right = CopyTree(from->right);
  return n;
}

// The term of the name of an EQU of a page, high or low function or of a mask: that function of its label
// (the label's address alone would give the field another byte).
void TermFromFunction(ExprNode *n, const ExprNode &function) {
  n->kind = function.kind;
  n->value = function.value;
  n->fromMask = function.fromMask;
  n->left = CopyTree(function.left);
  if (function.cls == EXPR_ABSOLUTE) {
    // A known mask of a label is final (IsAbsoluteMask).
    n->cls = EXPR_ABSOLUTE;
    n->symbol = function.symbol;
    return;
  }
  FoldFunction(n);
}

// The class and value of a term naming a label.
void TermFromLabel(ExprNode *n, LabelEntry *label) {
  n->symbol = label;
  n->value = 0;
  switch (label->header.kind) {
  case LBL_ABSOLUTE:
    if (label->function) {
      TermFromFunction(n, *label->function);
      return;
    }
    n->cls = EXPR_ABSOLUTE;
    n->value = label->absoluteValue;
    n->fromLocation = label->locationSymbol;
    return;
  case LBL_NO_OBJECT:
    if (!label->object) {
      n->cls = EXPR_ABSOLUTE;
      n->value = label->absoluteValue;
      n->fromLocation = label->locationSymbol;
      return;
    }
    if (label->exportedValue) {
      // Exported before its definition: like any label not defined yet, its value is known only in the
      // code-generation pass.
      n->cls = EXPR_UNKNOWN;
      return;
    }
    [[fallthrough]];
  case LBL_CODE: {
    const LabelEntry *equ =
        CompatibilityMode() && label->isSet && label->currentVersion ? label->currentVersion : label;
    if (equ->function) {
      TermFromFunction(n, *equ->function);
      return;
    }
    n->cls = EXPR_RELOCATABLE;
    SectionObject *s = label->section;
    if (s && s->kind == SECT_ABSOLUTE) {
      n->cls = EXPR_ABSOLUTE;
      n->value =
          static_cast<int32_t>(static_cast<uint32_t>(s->address) + static_cast<uint32_t>(label->value));
      n->labelAddress = true;
    } else if (CompatibilityMode() && label->isSet && label->currentVersion) {
      n->symbol = label->currentVersion;
    } else if (label->object && (label->object->flags & OBJ_IMPORTED)) {
      n->cls = EXPR_IMPORTED;
    } else if (s && s->kind == SECT_OFFSET) {
      n->cls = EXPR_ABSOLUTE;
      n->value = label->value;
    }
    return;
  }
  case LBL_TYPE:
    n->cls = EXPR_ABSOLUTE;
    return;
  default:
    n->cls = EXPR_UNKNOWN;
    return;
  }
}

// Folds a function node over its argument (n->left).
void FoldFunction(ExprNode *n) {
  ExprNode *arg = n->left;
  if (arg->cls == EXPR_ERROR) {
    n->cls = EXPR_ERROR;
  } else if (arg->cls == EXPR_ABSOLUTE) {
    // A function node's own value is a constant added to the function's result (PAGE(Far)+1).
    uint32_t result = static_cast<uint32_t>(FunctionResult(*n, arg->value));
    int32_t constant = n->value;
    n->cls = EXPR_ABSOLUTE;
    n->value = static_cast<int32_t>(result + static_cast<uint32_t>(n->value));
    n->symbol = arg->symbol;
    if (n->fromMask)
      return; // a mask of a label: its field decides what it stands for (IsAbsoluteMask)
    n->labelPage = n->kind == TOK_FN_PAGE && arg->labelAddress;
    n->labelFunction = arg->labelAddress;
    n->labelFunctionSum = arg->labelAddress && constant != 0;
    n->functionConstantOutsideByte = n->labelFunctionSum && (constant < 0 || constant > 0xFF);
    n->functionConstantBeyondByte = n->labelFunction && ConstantBeyondByte(constant);
    Drop(n->left);
    n->kind = TOK_DEC;
  } else if (arg->cls == EXPR_COMPLEX) {
    n->cls = EXPR_COMPLEX;
  } else {
    n->cls = arg->cls;
    n->symbol = arg->symbol;
  }
}

void FoldUnary(ExprNode *n) {
  ExprNode *a = n->left;
  if (a->cls == EXPR_ERROR) {
    n->cls = EXPR_ERROR;
    return;
  }
  if (a->cls == EXPR_ABSOLUTE) {
    int32_t v = a->value;
    uint32_t u = static_cast<uint32_t>(v);
    switch (n->kind) {
    case TOK_NEG:
      v = static_cast<int32_t>(0u - u);
      break;
    case TOK_NOT:
      v = v == 0 ? 1 : 0;
      break;
    case TOK_COMPL:
      v = static_cast<int32_t>(~u);
      break;
    default:
      break;
    }
    n->cls = EXPR_ABSOLUTE;
    n->value = v;
    n->symbol = nullptr;
    n->kind = TOK_DEC;
    Drop(n->left);
    return;
  }
  n->cls = a->cls == EXPR_UNKNOWN ? EXPR_UNKNOWN : EXPR_COMPLEX;
}

bool SameSection(const ExprNode *a, const ExprNode *b) {
  const LabelEntry *la = a->symbol;
  const LabelEntry *lb = b->symbol;
  if (!la || !lb)
    return false;
  if (la->section && la->section == lb->section)
    return true;
  return la->object && lb->object && la->object->parent && la->object->parent == lb->object->parent;
}

int32_t LabelOffset(const ExprNode *n) { return n->symbol ? n->symbol->value : 0; }

// A function of a label that is not known as a number yet, or a mask of a label, plus or minus a constant
// (PAGE(Far)+1, (Lab&$FF00)+1): the function node takes the node's place and keeps the constant in its own
// value, so that the function is not lost to the label's address. False for any other pair.
bool FoldFunctionAndConstant(ExprNode *n) {
  ExprNode *l = n->left;
  ExprNode *r = n->right;
  auto function = [](const ExprNode *f) {
    return IsFunctionKind(f->kind) && f->left &&
           (f->cls == EXPR_RELOCATABLE || f->cls == EXPR_IMPORTED || IsAbsoluteMask(f));
  };
  auto number = [](const ExprNode *c) { return c->cls == EXPR_ABSOLUTE && !c->fromMask; };
  ExprNode *f = nullptr;
  ExprNode *constant = nullptr;
  if ((n->kind == TOK_ADD || n->kind == TOK_SUB) && function(l) && number(r)) {
    f = l;
    constant = r;
  } else if (n->kind == TOK_ADD && function(r) && number(l)) {
    f = r;
    constant = l;
  } else {
    return false;
  }
  uint32_t c = static_cast<uint32_t>(constant->value);
  uint32_t v = static_cast<uint32_t>(f->value);
  n->value = static_cast<int32_t>(n->kind == TOK_ADD ? v + c : v - c);
  n->kind = f->kind;
  n->cls = f->cls;
  n->symbol = f->symbol;
  n->sizeSuffix = f->sizeSuffix;
  n->fromLocation = false;
  n->fromMask = f->fromMask;
  n->labelAddress = false;
  ExprNode *argument = f->left;
  f->left = nullptr;
  Drop(n->left);
  Drop(n->right);
  n->left = argument;
  return true;
}

void FoldBinary(ExprNode *n) {
  ExprNode *l = n->left;
  ExprNode *r = n->right;
  int32_t op = n->kind;
  if (l->cls == EXPR_ERROR || r->cls == EXPR_ERROR) {
    n->cls = EXPR_ERROR;
    return;
  }
  if (l->cls == EXPR_COMPLEX || r->cls == EXPR_COMPLEX) {
    n->cls = EXPR_COMPLEX;
    return;
  }
  if (FoldFunctionAndConstant(n))
    return;
  // A label's AND with the mask of its page or high byte is a function of the label, whether the linker
  // places the label or an ORG did: the field it goes into decides what it stands for.
  if (op == TOK_AND && r->cls == EXPR_ABSOLUTE && !r->labelAddress &&
      (l->cls == EXPR_RELOCATABLE || l->cls == EXPR_IMPORTED || l->labelAddress) && Target().andAsFunction &&
      Target().andAsFunction(r->value) != 0) {
    n->kind = Target().andAsFunction(r->value);
    n->fromMask = n->kind != TOK_FN_LOW; // the low byte is the masked value in any field
    Drop(n->right);
    FoldFunction(n);
    return;
  }
  int32_t cls;
  LabelEntry *symbol = nullptr;
  int32_t value = 0;
  bool computed = false;
  if (l->cls == EXPR_ABSOLUTE && r->cls == EXPR_ABSOLUTE) {
    cls = EXPR_ABSOLUTE;
  } else if (op == TOK_ADD) {
    if (l->cls == EXPR_ABSOLUTE)
      cls = r->cls;
    else if (r->cls == EXPR_ABSOLUTE)
      cls = l->cls;
    else
      cls = EXPR_COMPLEX;
  } else if (op == TOK_SUB) {
    if (r->cls == EXPR_ABSOLUTE)
      cls = l->cls;
    else if (l->cls == EXPR_RELOCATABLE && r->cls == EXPR_UNKNOWN)
      cls = EXPR_UNKNOWN;
    else if (l->cls == EXPR_RELOCATABLE && r->cls == EXPR_RELOCATABLE) {
      if (SameSection(l, r)) {
        cls = EXPR_ABSOLUTE;
        value = static_cast<int32_t>(static_cast<uint32_t>(LabelOffset(l) + l->value) -
                                     static_cast<uint32_t>(LabelOffset(r) + r->value));
        computed = true;
      } else
        cls = EXPR_COMPLEX;
    } else if (l->cls == EXPR_ABSOLUTE && r->cls == EXPR_RELOCATABLE)
      cls = EXPR_COMPLEX;
    else
      cls = EXPR_UNKNOWN;
  } else if (l->cls == EXPR_UNKNOWN || r->cls == EXPR_UNKNOWN) {
    // Not known yet: decided when the terms are known.
    cls = (l->cls == EXPR_ABSOLUTE || l->cls == EXPR_UNKNOWN) &&
                  (r->cls == EXPR_ABSOLUTE || r->cls == EXPR_UNKNOWN)
              ? EXPR_UNKNOWN
              : EXPR_COMPLEX;
  } else {
    cls = EXPR_COMPLEX;
  }
  n->cls = cls;
  if (cls != EXPR_ABSOLUTE && cls != EXPR_RELOCATABLE && cls != EXPR_IMPORTED)
    return;
  if (!computed) {
    bool zero = false;
    value = ApplyOperator(op, l->value, r->value, &zero);
    if (zero) {
      Position pos = TokenPosition();
      ReportNumbered(1051, pos);
    }
  }
  if (cls != EXPR_ABSOLUTE) {
    // The term that keeps its symbol keeps the size its name asked for (label.B+1).
    const ExprNode *term = l->cls == EXPR_ABSOLUTE ? r : l;
    symbol = term->symbol;
    n->sizeSuffix = term->sizeSuffix;
  }
  n->value = value;
  n->symbol = symbol;
  n->fromLocation = l->fromLocation && r->cls == EXPR_ABSOLUTE;
  // A label's address plus or minus a number is still the address of a place (Lab+2).
  n->labelAddress = cls == EXPR_ABSOLUTE && !computed &&
                    ((op == TOK_ADD && l->labelAddress != r->labelAddress) ||
                     (op == TOK_SUB && l->labelAddress && !r->labelAddress));
  // HIGH, LOW or PAGE of such a label with a number after it (HIGH(Tab)+1), which a wide field refuses; and
  // its page plus or minus a number (PAGE(Far)+1), which IsPage takes as it does of a placed label.
  n->labelFunctionSum =
      cls == EXPR_ABSOLUTE && !computed &&
      (((op == TOK_ADD || op == TOK_SUB) && l->labelFunction && !r->labelFunction && r->value != 0) ||
       (op == TOK_ADD && r->labelFunction && !l->labelFunction && l->value != 0));
  if (n->labelFunctionSum) {
    int64_t constant = l->labelFunction ? (op == TOK_SUB ? -int64_t{r->value} : r->value) : l->value;
    n->functionConstantOutsideByte = constant < 0 || constant > 0xFF;
    n->functionConstantBeyondByte = ConstantBeyondByte(constant);
  }
  n->labelPage =
      cls == EXPR_ABSOLUTE && !computed && op != TOK_AND &&
      ((op == TOK_ADD && l->labelPage != r->labelPage) || (op == TOK_SUB && l->labelPage && !r->labelPage));
  n->kind = cls == EXPR_ABSOLUTE ? TOK_DEC : op;
  Drop(n->left);
  Drop(n->right);
}

ExprNode *ParseExpression();

ExprNode *LocationTerm(const Token &t) {
  ExprNode *n = NewNode();
  n->kind = TOK_IDENT;
  n->column = t.column;
  LabelEntry *label = MakeLocationLabel(TokenPosition());
  if (!label) {
    n->cls = EXPR_ERROR;
    return n;
  }
  TermFromLabel(n, label);
  n->fromLocation = true;
  return n;
}

ExprNode *IdentifierTerm(const Token &t) {
  ExprNode *n = NewNode();
  n->kind = TOK_IDENT;
  n->column = t.column;
  std::string_view name = TokenText(t);
  if (name.size() > 2 && name[name.size() - 2] == '.' && (name.back() == 'B' || name.back() == 'W')) {
    n->sizeSuffix = name.back();
    name.remove_suffix(2);
  }
  Position pos = t.line ? t.line->position : Position{};
  pos.offset += t.column;
  pos.column = t.column;
  // The lexer has found the whole name to be no reserved word; a name without its suffix may still be one.
  LabelEntry *label = FindLabel(name, true, pos, nullptr, n->sizeSuffix != 0);
  if (!label) {
    n->cls = EXPR_ERROR;
    return n;
  }
  TermFromLabel(n, label);
  return n;
}

bool IsNumberKind(int32_t kind) { return kind >= TOK_HEX && kind <= TOK_DEC; }

// A number of more than 32 bits keeps its low 32 bits, and says so.
void CheckNumberWidth(const Token &t) {
  if (TokenNumberWraps(t))
    ReportNumberedAtToken(2328);
}

ExprNode *NumberTerm(const Token &t) {
  CheckNumberWidth(t);
  ExprNode *n = NewNode();
  n->kind = t.kind;
  n->column = t.column;
  n->value = TokenNumberValue(t);
  return n;
}

// The token is read while the term is made from it: a term takes what it needs of the token before the next
// one is scanned.
ExprNode *ParseUnary() {
  const Token &t = Current();
  const int32_t column = t.column;
  switch (t.kind) {
  case TOK_ADD:
  case TOK_SUB:
  case TOK_NOT:
  case TOK_COMPL: {
    ExprNode *n = NewNode();
    n->kind = t.kind == TOK_ADD ? TOK_PLUS : t.kind == TOK_SUB ? TOK_NEG : t.kind;
    n->column = column;
    ScanToken();
    n->left = ParseUnary();
    FoldUnary(n);
    return n;
  }
  case TOK_LPAREN: {
    ScanToken();
    ExprNode *e = ParseExpression();
    if (t.kind != TOK_RPAREN) {
      ReportNumberedAtToken(1052);
      MakeErrorToken();
      e->cls = EXPR_ERROR;
      return e;
    }
    ScanToken();
    return e;
  }
  case TOK_HEX:
  case TOK_OCT:
  case TOK_BIN:
  case TOK_DEC: {
    ExprNode *n = NumberTerm(t);
    ScanToken();
    return n;
  }
  case TOK_IDENT: {
    ExprNode *n = IdentifierTerm(t);
    ScanToken();
    return n;
  }
  case TOK_MUL:
  case TOK_LOCATION: {
    ExprNode *n = LocationTerm(t);
    ScanToken();
    return n;
  }
  case TOK_STRING:
    if (t.quote == '\'' && t.end - t.start == 1) {
      ExprNode *n = NewNode();
      n->kind = TOK_STRING;
      n->column = column;
      n->value = static_cast<unsigned char>(*t.start);
      n->stringLength = 1;
      ScanToken();
      return n;
    }
    break;
  default:
    break;
  }
  int32_t fn = Target().functionKind ? Target().functionKind(t.kind) : 0;
  if (IsFunctionKind(fn)) {
    ExprNode *n = NewNode();
    n->kind = fn;
    n->column = column;
    ScanToken();
    if (t.kind != TOK_LPAREN) {
      ReportNumberedAtToken(1053);
      MakeErrorToken();
      n->cls = EXPR_ERROR;
      return n;
    }
    ScanToken();
    n->left = ParseExpression();
    if (t.kind != TOK_RPAREN) {
      ReportNumberedAtToken(1052);
      MakeErrorToken();
      n->cls = EXPR_ERROR;
      return n;
    }
    ScanToken();
    FoldFunction(n);
    if (n->cls == EXPR_COMPLEX)
      ReportNumberedAtToken(Target().msgComplexRelocatable);
    return n;
  }
  MakeErrorToken();
  return ErrorNode(column);
}

// The binary operators after the operand `left` that bind at least as strongly as `minPrecedence` (1 or
// more).
ExprNode *ParseOperators(ExprNode *left, int minPrecedence) {
  const Token &t = Current();
  for (;;) {
    int p = Precedence(t.kind);
    if (p < minPrecedence || ScanStopped())
      return left;
    ExprNode *n = NewNode();
    n->kind = t.kind;
    n->column = t.column;
    ScanToken();
    n->left = left;
    n->right = ParseOperators(ParseUnary(), p + 1);
    FoldBinary(n);
    left = n;
  }
}

ExprNode *ParseExpression() { return ParseOperators(ParseUnary(), 1); }

ExprNode *ParseOperandExpression() {
  if (!g_termShortcut)
    return ParseExpression();
  const Token &t = Current();
  ExprNode *n;
  if (IsNumberKind(t.kind))
    n = NumberTerm(t);
  else if (t.kind == TOK_IDENT)
    n = IdentifierTerm(t);
  else
    return ParseExpression();
  ScanToken();
  if (Precedence(t.kind) == 0)
    return n;
  return ParseOperators(n, 1);
}

bool EndModeHolds(int mode) {
  int32_t k = Current().kind;
  switch (mode) {
  case END_OPERAND:
    return k == TOK_END;
  case END_OPERAND_OR_COMMA:
    return k == TOK_END || k == TOK_COMMA;
  case END_TARGET:
    return k == TOK_END || k == TOK_COMMA || k == TOK_DOT || k == TOK_TARGET_66;
  case END_IDENTIFIER:
    return k == TOK_IDENT;
  default:
    return true;
  }
}

void ReevaluateNode(ExprNode *n) {
  if (!n)
    return;
  if (IsFunctionKind(n->kind)) {
    // A known mask of a label is final: its argument is a known address.
    if (n->left && n->cls != EXPR_ABSOLUTE) {
      ReevaluateNode(n->left);
      FoldFunction(n);
    }
    return;
  }
  if (n->left && n->right) {
    ReevaluateNode(n->left);
    ReevaluateNode(n->right);
    FoldBinary(n);
    return;
  }
  if (n->left) {
    ReevaluateNode(n->left);
    FoldUnary(n);
    return;
  }
  if (n->cls == EXPR_UNKNOWN && n->symbol)
    TermFromLabel(n, n->symbol);
}

} // namespace

namespace {

// The byte that PAGE, HIGH or LOW takes of an address.
int32_t ByteOf(int32_t kind, int32_t address) {
  switch (kind) {
  case TOK_FN_PAGE:
    return Target().pageOf ? Target().pageOf(address) : ((address >> 16) & 0xFF);
  case TOK_FN_HIGH:
    return (address >> 8) & 0xFF;
  default:
    return address & 0xFF;
  }
}

} // namespace

int32_t FunctionResult(const ExprNode &node, int32_t address) {
  return node.fromMask ? MaskedAddress(node.kind, address) : ByteOf(node.kind, address);
}

int32_t FieldValue(const ExprNode &node, int32_t bytes) {
  if (bytes != 1 || !IsAbsoluteMask(&node))
    return node.value;
  return static_cast<int32_t>(static_cast<uint32_t>(ByteOf(node.kind, node.left->value)) +
                              static_cast<uint32_t>(MaskConstant(node)));
}

void ExprStart() {
  if (g_useCount++ > 0)
    return;
  g_freeNodes = nullptr;
}

void ExprStop() {
  if (g_useCount == 0 || --g_useCount > 0)
    return;
  g_freeNodes = nullptr;
}

ExprNode *NewNode() {
  if (g_freeNodes) {
    ExprNode *n = g_freeNodes;
    g_freeNodes = n->left;
    *n = ExprNode{};
    return n;
  }
  return KMEM_New<ExprNode>(KMEM_MainPool());
}

namespace {

void ReleaseOperands(ExprNode *node) {
  ReleaseExpression(node->left);
  ReleaseExpression(node->right);
  node->right = nullptr;
}

} // namespace

void ReleaseExpression(ExprNode *node) {
  if (!node)
    return;
  // Most nodes are leaves, given back here without a call; the operands of the others are given back first.
  if (node->left || node->right)
    ReleaseOperands(node);
  node->left = g_freeNodes;
  g_freeNodes = node;
}

int32_t ApplyOperator(int32_t op, int32_t left, int32_t right, bool *zeroDivision) {
  uint32_t a = static_cast<uint32_t>(left);
  uint32_t b = static_cast<uint32_t>(right);
  switch (op) {
  case TOK_ADD:
    return static_cast<int32_t>(a + b);
  case TOK_SUB:
    return static_cast<int32_t>(a - b);
  case TOK_MUL:
    return static_cast<int32_t>(a * b);
  case TOK_DIV:
  case TOK_MOD:
    if (right == 0) {
      if (zeroDivision)
        *zeroDivision = true;
      return left;
    }
    if (left == INT32_MIN && right == -1)
      return op == TOK_DIV ? INT32_MIN : 0;
    return op == TOK_DIV ? left / right : left % right;
  case TOK_AND:
    return static_cast<int32_t>(a & b);
  case TOK_OR:
    return static_cast<int32_t>(a | b);
  case TOK_XOR:
    return static_cast<int32_t>(a ^ b);
  case TOK_SHL:
    return static_cast<int32_t>(a << (b % 32));
  case TOK_SHR:
    return left >> (b % 32);
  case TOK_LT:
    return left < right;
  case TOK_LE:
    return left <= right;
  case TOK_GT:
    return left > right;
  case TOK_GE:
    return left >= right;
  case TOK_EQ:
    return left == right;
  case TOK_NE:
    return left != right;
  default:
    return 0;
  }
}

namespace {

// A parsed expression must have no error in it and end as the end mode asks; else it is reported and given
// back.
ExprNode *Checked(ExprNode *n, int endMode) {
  if (n->cls == EXPR_ERROR || Current().kind == TOK_ERROR) {
    ReportNumberedAtToken(1055);
    ReleaseExpression(n);
    return nullptr;
  }
  if (endMode != END_NONE && !EndModeHolds(endMode)) {
    ReportNumberedAtToken(1056);
    ReleaseExpression(n);
    return nullptr;
  }
  return n;
}

} // namespace

ExprNode *Evaluate(int endMode) { return Checked(ParseOperandExpression(), endMode); }

void SetTermShortcut(bool on) { g_termShortcut = on; }

ExprNode *EvaluateOperand(ExprNode &term) {
  const Token &t = Current();
  if (!g_termShortcut || !IsNumberKind(t.kind))
    return Evaluate(END_NONE);
  term = ExprNode{};
  term.kind = t.kind;
  term.column = t.column;
  term.value = TokenNumberValue(t);
  CheckNumberWidth(t);
  ScanToken();
  if (Precedence(t.kind) != 0) {
    // An operator follows: the number is the first term of an expression in the pool like any other.
    ExprNode *n = NewNode();
    *n = term;
    return Checked(ParseOperators(n, 1), END_NONE);
  }
  if (t.kind == TOK_ERROR) {
    ReportNumberedAtToken(1055);
    return nullptr;
  }
  return &term;
}

ExprNode *EvaluateAbsolute(int endMode, bool allowString) {
  const Token &t = Current();
  if (allowString && t.kind == TOK_STRING && !(t.quote == '\'' && t.end - t.start == 1)) {
    ExprNode *n = NewNode();
    n->kind = TOK_STRING;
    n->column = t.column;
    n->stringLength = StringLength();
    n->text =
        KMEM_CopyText(KMEM_MainPool(), std::string_view(StringBuffer(), static_cast<size_t>(StringLength())));
    ScanToken();
    if (!EndModeHolds(endMode)) {
      ReportNumberedAtToken(1056);
      ReleaseExpression(n);
      return nullptr;
    }
    return n;
  }
  ExprNode *n = Evaluate(endMode);
  if (!n)
    return nullptr;
  if (n->cls == EXPR_COMPLEX) {
    ReportNumberedAtToken(Target().msgComplexRelocatable);
    ReleaseExpression(n);
    return nullptr;
  }
  if (n->cls != EXPR_ABSOLUTE) {
    ReportNumberedAtToken(2314);
    ReleaseExpression(n);
    return nullptr;
  }
  return n;
}

int32_t EvaluateRange(int32_t lower, int32_t upper) {
  ExprNode *n = EvaluateAbsolute(END_OPERAND);
  if (!n)
    return lower;
  int32_t v = n->value;
  ReleaseExpression(n);
  if (v < lower) {
    ReportNumberedAtToken(2320);
    return lower;
  }
  if (v > upper) {
    ReportNumberedAtToken(2321);
    return upper;
  }
  return v;
}

void Reevaluate(ExprNode *node) { ReevaluateNode(node); }

bool ResolveAbsoluteSection(ExprNode *node) {
  if (!node || !node->symbol || !node->symbol->section || node->symbol->section->kind != SECT_ABSOLUTE)
    return false;
  SectionObject *s = node->symbol->section;
  node->value =
      static_cast<int32_t>(static_cast<uint32_t>(s->address) + static_cast<uint32_t>(node->symbol->value) +
                           static_cast<uint32_t>(node->value));
  node->cls = EXPR_ABSOLUTE;
  return true;
}
