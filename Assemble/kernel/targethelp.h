// Helpers the target layers share: the bytes and fields of an instruction's CodeItem and the builder a
// class operation lays them out in, operand reading at the current token, and the instruction index.
//
// An item keeps its bytes in the code word (the first four, the first in its highest occupied byte) and the
// extension word (the fifth to eighth). A field whose value the code-generation pass must compute is
// described in the item's field word (CodeItemDetail::targetWord, one byte a slot): the target's field kind
// in the low four bits, its offset in the item in the high four, so that the emitter and the listing
// formatter find it without knowing the instruction class.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "asmtypes.h"

// Byte `index` of an item of `size` bytes (of the item's own size without it).
uint8_t ItemByte(const CodeItem &item, int index, int size);
inline uint8_t ItemByte(const CodeItem &item, int index) { return ItemByte(item, index, item.size); }
// Stores `size` bytes (up to 8) in the code and extension words and sets the item's size.
void SetItemBytes(CodeItem &item, const uint8_t *bytes, int size);

// The field of operand slot 0..2 of an instruction item: its kind (the target's) and its offset in the item.
struct ItemField {
  uint8_t kind = 0;
  uint8_t offset = 0;
};
ItemField FieldOf(const CodeItem &item, int slot);
// All fields of an item (one byte a slot); 0 when every byte of the item is known.
inline uint32_t FieldWord(const CodeItem &item) {
  return item.operand.detail ? item.operand.detail->targetWord : 0;
}
void SetField(CodeItem &item, int slot, ItemField field);

// The bytes, fields and operands of the instruction item a target's class operation is building; bytes
// beyond `capacity` are dropped.
struct ItemBuilder {
  explicit ItemBuilder(int capacity = 8) : capacity(capacity) {}

  int capacity;
  uint8_t bytes[8] = {};
  int size = 0;
  int16_t kind = 0; // the item's kind: the first operand's mode
  ExprNode *expr[3] = {};
  ItemField field[3];
  int8_t mode[3] = {};

  void Put(uint32_t b) {
    if (size < capacity)
      bytes[size++] = static_cast<uint8_t>(b);
  }
  // One opcode byte, or two (high byte first) above 0xFF.
  void PutOpcode(uint32_t opcode) {
    if (opcode > 0xFF)
      Put(opcode >> 8);
    Put(opcode);
  }
  // The bytes as an item's code and extension words (as SetItemBytes stores them): all eight at once, the
  // first highest, and those beyond the size shifted out.
  void Words(uint32_t &code, uint32_t &extension) const {
    const uint8_t *b = bytes;
    uint64_t all = uint64_t{b[0]} << 56 | uint64_t{b[1]} << 48 | uint64_t{b[2]} << 40 | uint64_t{b[3]} << 32 |
                   uint64_t{b[4]} << 24 | uint64_t{b[5]} << 16 | uint64_t{b[6]} << 8 | uint64_t{b[7]};
    if (size <= 0) {
      code = extension = 0;
    } else if (size <= 4) {
      code = static_cast<uint32_t>(all >> (64 - 8 * size));
      extension = 0;
    } else {
      code = static_cast<uint32_t>(all >> 32);
      extension = static_cast<uint32_t>(all) >> (64 - 8 * size);
    }
  }
  void PutWord(uint32_t w) {
    Put(w >> 8);
    Put(w);
  }
  // The expression of slot `slot`, to be filled at code generation into a field of kind `fieldKind` at
  // byte `offset`.
  void SetField(int slot, uint8_t fieldKind, int offset, ExprNode *n) {
    expr[slot] = n;
    field[slot] = ItemField{fieldKind, static_cast<uint8_t>(offset)};
  }
};

// The end of an instruction line whose operands the class operation has read into `b`: anything left in
// the operand field reports `trailingMessage`; then the CodeItem of instruction `number` is made from the
// builder (its bytes, operand expressions, modes and fields, the line's position and the length of the
// operand field's text from `operandStart`), placed and listed.
void PlaceBuiltItem(LineRecord *line, const ItemBuilder &b, int32_t number, const char *operandStart,
                    int32_t trailingMessage);

// Reading operands, at the kernel's current token (lexer.h); errors are reported at the token with the
// target's message numbers.

// Whether an expression is a number, which needs nothing more at code generation and is judged when its line
// is read: an absolute value that names no code label and is no label's mask (whose field decides its
// value), nor a byte of a label with a constant after it (which a field wider than a byte refuses), nor a
// label's address plus a number (which a field takes or refuses by the rule of a label's address, as the
// linker does, when the code is generated: a field's fit is judged there for every value that names a label).
inline bool KnownValue(const ExprNode *n) {
  return n->cls == EXPR_ABSOLUTE && !n->fromMask && !n->labelFunctionSum && !n->labelAddress &&
         (!n->symbol || n->symbol->header.kind != LBL_CODE);
}
// One operand expression (up to the end of the operand); a complex relocatable one reports
// `complexMessage` and is given back. nullptr after an error.
ExprNode *ReadOperandExpression(int32_t complexMessage);
// The size a value asks for: 'B' or 'W' from the ".B"/".W" suffix of the name it refers to (a value not
// known to be absolute), or from a ".B"/".W" token after it (then read); 0 without one.
char ReadSizeSuffix(const ExprNode *n);
// A "," (then read); without one, `message` is reported and the answer is false.
bool ExpectComma(int32_t message);

// The index from an instruction number to its row of the target's instruction table (rows with a `number`
// member), numbers from `first` on in `Slots` slots. Use-counted: the first start fills it, a stop only
// counts down.
template <typename Row, std::size_t Slots> class InstructionIndex {
public:
  explicit constexpr InstructionIndex(int32_t first) : first_(first) {}

  // Start (non-zero) or stop; the first start indexes `rows`.
  void Init(int start, std::span<const Row> rows) {
    if (!start) {
      if (useCount_ > 0)
        --useCount_;
      return;
    }
    if (useCount_++ > 0)
      return;
    slots_.fill(nullptr);
    for (const Row &r : rows)
      slots_[static_cast<std::size_t>(r.number - first_)] = &r;
  }
  // The row of an instruction number, or nullptr.
  const Row *Find(int32_t number) const {
    int32_t slot = number - first_;
    if (slot < 0 || static_cast<std::size_t>(slot) >= Slots)
      return nullptr;
    return slots_[static_cast<std::size_t>(slot)];
  }

private:
  int32_t first_;
  int useCount_ = 0;
  std::array<const Row *, Slots> slots_{};
};
