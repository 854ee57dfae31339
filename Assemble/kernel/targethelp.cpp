#include "targethelp.h"

#include "driver.h"
#include "expr.h"
#include "lexer.h"
#include "sections.h"

uint8_t ItemByte(const CodeItem &item, int index, int size) {
  if (size <= 4)
    return static_cast<uint8_t>(item.code >> (8 * (size - 1 - index)));
  if (index < 4)
    return static_cast<uint8_t>(item.code >> (8 * (3 - index)));
  return static_cast<uint8_t>(item.extension >> (8 * (size - 1 - index)));
}

namespace {

// The first four bytes in the code word, the rest in the extension word, the first byte highest.
void ByteWords(const uint8_t *bytes, int size, uint32_t &code, uint32_t &extension) {
  code = extension = 0;
  for (int i = 0; i < size; ++i) {
    if (i < 4)
      code = code << 8 | bytes[i];
    else
      extension = extension << 8 | bytes[i];
  }
}

} // namespace

void SetItemBytes(CodeItem &item, const uint8_t *bytes, int size) {
  uint32_t code, extension;
  ByteWords(bytes, size, code, extension);
  item.code = code;
  item.extension = extension;
  item.size = static_cast<int16_t>(size);
}

ItemField FieldOf(const CodeItem &item, int slot) {
  uint32_t w = FieldWord(item) >> (8 * slot);
  return ItemField{static_cast<uint8_t>(w & 0xF), static_cast<uint8_t>((w >> 4) & 0xF)};
}

void SetField(CodeItem &item, int slot, ItemField field) {
  uint32_t shift = 8 * static_cast<uint32_t>(slot);
  uint32_t &word = item.operand.Detail().targetWord;
  word &= ~(0xFFu << shift);
  word |=
      (static_cast<uint32_t>(field.kind & 0xF) | static_cast<uint32_t>(field.offset & 0xF) << 4) << shift;
}

namespace {

// The item of a built instruction, its operands, fields and position.
void FillBuiltItem(CodeItem &item, LineRecord *line, const ItemBuilder &b, int32_t number) {
  item.kind = b.kind;
  item.number = static_cast<int16_t>(number);
  b.Words(item.code, item.extension);
  item.size = static_cast<int16_t>(b.size);
  for (int slot = 0; slot < 3; ++slot) {
    item.operand[slot] = b.expr[slot];
    item.mode[slot] = b.mode[slot];
    if (b.expr[slot])
      SetField(item, slot, b.field[slot]);
  }
  item.SetSourcePosition(line->position);
}

// The item of a built instruction that has a value still open (or could not be packed), as a CodeItem of
// its own. Kept out of PlaceBuiltItem: the common item needs none of it.
[[gnu::noinline]] void PlaceBuiltCodeItem(LineRecord *line, const ItemBuilder &b, int32_t number) {
  if (b.expr[0] || b.expr[1] || b.expr[2]) {
    // A value still open: never packed, so the item is made where it stays (as PlaceItem would copy it).
    CodeItem *item = NewCodeItem();
    FillBuiltItem(*item, line, b, number);
    PlaceAndListItem(item);
    return;
  }
  CodeItem item;
  FillBuiltItem(item, line, b, number);
  PlaceItem(item);
}

} // namespace

void PlaceBuiltItem(LineRecord *line, const ItemBuilder &b, int32_t number, const char *operandStart,
                    int32_t trailingMessage) {
  if (CurrentToken().kind != TOK_END)
    ReportNumberedAtToken(trailingMessage);
  if (!b.expr[0] && !b.expr[1] && !b.expr[2]) {
    uint32_t code, extension;
    b.Words(code, extension);
    if (PlaceKnownBytes(b.kind, b.size, code, extension))
      return;
  }
  PlaceBuiltCodeItem(line, b, number);
}

ExprNode *ReadOperandExpression(int32_t complexMessage) {
  ExprNode *n = Evaluate(END_NONE);
  if (!n)
    return nullptr;
  if (n->cls == EXPR_COMPLEX) {
    ReportNumberedAtToken(complexMessage);
    ReleaseExpression(n);
    return nullptr;
  }
  return n;
}

char ReadSizeSuffix(const ExprNode *n) {
  if (n->cls != EXPR_ABSOLUTE && n->sizeSuffix)
    return n->sizeSuffix;
  const Token &t = CurrentToken();
  if (t.kind == TOK_IDENT) {
    std::string_view text = TokenText(t);
    if (text == ".B" || text == ".W") {
      ScanToken();
      return text[1];
    }
  }
  return 0;
}

bool ExpectComma(int32_t message) {
  if (CurrentToken().kind != TOK_COMMA) {
    ReportNumberedAtToken(message);
    return false;
  }
  ScanToken();
  return true;
}
