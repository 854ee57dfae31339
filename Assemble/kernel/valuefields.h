// Value fields and fix-up requests: how a target's emitter turns an operand expression into the bytes of a
// field, or into a fix-up that the linker applies, with the kernel's range checks.
#pragma once

#include <cstdint>

#include "asmtypes.h"

// Whether a value is the address of a code label that an ORG placed, in a 16-bit field of a processor of
// 16-bit addresses: such a field takes it by the rule the linker follows for a label it places
// (SixteenBitAddressHeld at code generation), not as a number that its operand would truncate.
bool IsSixteenBitLabelAddress(const ExprNode *node, int32_t bytes);

// What a field takes whole. A value is judged once, when it is final: a number when its line is read (the
// target's parser, which then keeps no expression), anything else (a label, wherever it is defined, and a
// value that names one) when the code is generated (the Emit functions below), by the same rule.
// A byte of data or an 8-bit immediate: -0x80 to 0xFF, read as signed or unsigned.
constexpr bool FitsByte(int64_t value) { return value >= -0x80 && value <= 0xFF; }
// Sixteen bits, read as signed or unsigned (an address, an immediate, a 16-bit offset): -0x8000 to 0xFFFF.
constexpr bool FitsWord(int64_t value) { return value >= -0x8000 && value <= 0xFFFF; }

// The short address fields: the direct (8-bit) address, and the indexed offsets of the Corla (5 and 9 bits,
// signed) and of the Pindar (8 bits, added unsigned to H:X or SP, as a direct address is).
enum class ShortField : uint8_t { kDirect, kOffset5, kOffset9 };
// Whether a short address field holds the value of `node` (absolute, final). A label's address that it does
// not hold is refused (A2338, naming the address and the field's reach), as the linker refuses a label it
// places (L1907); a number is cut, with the warning `truncated` (the target's "truncated to one byte", or
// the kernel's 2328).
bool ShortFieldHeld(const ExprNode *node, ShortField field, int32_t truncated, const Position &position);
// Whether the fix-up of a short field of a label the linker places carries the constant added to the label
// whole: the direct address's carries -0x8000 to 0x7FFF, the Corla's 5- and 9-bit offsets their own bits. A
// constant beyond (F0-$F080 in a 9-bit offset) would reach the linker cut, and the linker would judge and
// write another sum: refused (A2338, naming the constant and what the field carries).
bool ShortFieldConstantCarried(const ExprNode *node, ShortField field, int32_t constant,
                               const Position &position);

// The address size of a label: 1 for a label of a SHORT section or imported by XREFB (a direct-page
// variable), else 2.
int32_t LabelAddressSize(const LabelEntry *label);
// Whether a byte field (DC.B, an 8-bit immediate) is told truncated by its value (final): a number or the
// address of a label an ORG places when it lies outside -0x80..0xFF; the address of a label the linker
// places when its section's addresses have 16 bits (any section but a SHORT one), whatever the link makes
// of it; HIGH, LOW and PAGE of a label (a byte on purpose) when the constant added after one takes the sum
// out of a byte whatever the byte, wherever the label lies (the sum itself is not judged: the linker, which
// fills the byte, cannot judge it).
bool ByteFieldTruncated(const ExprNode *node);

// A1411: the masked address of a label's mask (PAGE or HIGH node made from an AND) does not fit a field of
// `bits` bits.
void ReportMaskBeyondField(const Position &position, int32_t kind, int32_t bits);
// 1401 outside -128..127; 1402 outside -32768..32767.
void CheckByteRange(int32_t value, const Position &position);
void CheckWordRange(int32_t value, const Position &position);
// False for no node; a not-yet-known node is re-evaluated first; a complex one reports 12002.
bool CheckResolvable(ExprNode *node, const Position &position);
// Whether a PC-relative target can be reached; needsFixup tells that the linker must finish the distance.
// Messages go to the position (the item's).
bool CheckPcRelativeTarget(ExprNode *node, SectionObject *current, bool *needsFixup,
                           const Position &position);
// The distance of a PC-relative field whose target lies in the item's own section (no fix-up needed): from
// the end of the item to the target.
int32_t DistanceToTarget(const CodeItem *item, const ExprNode *node);
// DistanceToTarget as a 16-bit program counter goes: where the item and its target both lie in 0..0xFFFF of
// an absolute section in the small memory model, the distance taken modulo 0x10000 (a branch from near
// 0xFFFF to near 0 reaches its target across the wrap).
int32_t WrappedDistanceToTarget(const CodeItem *item, const ExprNode *node);
// The constant part and the object-symbol number a field refers to (the label gets a code object when it
// has none: it becomes a symbol of the object file).
// The code object a code label names: its own, or a new one at the label's place.
SectionObject *LabelCodeObject(LabelEntry *label);
void ResolveReference(ExprNode *node, SectionObject *current, int32_t *constant, int32_t *symbolNumber);
// In a directly written absolute file: sums, differences and page, high and low functions of labels become
// absolute values where they can.
void FoldForAbsoluteOutput(ExprNode *node);
// For a directly written absolute file (nothing to do otherwise): the node folded, and a reference that
// stays relocatable resolved to an absolute section; false after 1054 when it lies in none.
bool PrepareForAbsoluteOutput(ExprNode *node, SectionObject *section, const Position &position);
// Writes the value of a byte, word or long field, or records its fix-up (letters 1, 2, 4, b, B, x, h, and X,
// H for PAGE() and HIGH() of a label plus a constant). `fieldValue` receives what the emitter writes into the
// field; false when the field stays unwritten.
bool EmitByte(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
              uint32_t *fieldValue, bool pcRelative);
bool EmitWord(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
              uint32_t *fieldValue, bool pcRelative);
bool EmitLong(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
              uint32_t *fieldValue);
// The address byte of a direct (8-bit) addressing mode: as EmitByte, but a reference to a label records the
// letter d, whose linked address must fit the byte, in place of 1 (HIGH, LOW and PAGE keep their letters: a
// byte taken from an address on purpose).
bool EmitDirectAddress(CodeItem *item, SectionObject *section, ExprNode *node, int32_t fieldOffset,
                       uint32_t *fieldValue);

// The constants of a function of a label, PAGE(label+c)+d: c inside the function (`inner`), d added to its
// result (`outer`). A node that is no function has its constant as `inner`.
struct FunctionConstants {
  int32_t inner = 0;
  int32_t outer = 0;
};
FunctionConstants SplitFunctionConstant(const ExprNode *node);
// The fix-up of PAGE(label+c)+d or HIGH(label+c)+d (the node's own value is d): with c = 0 the page or
// high-byte letter `plain`, which takes the shifted address of the label alone, and d as its value; else
// `ofSum`, the linker adding c to the address before the shift, so that a carry out of the low bits reaches
// the result. `field` is what the field's bytes keep (d, and the part of c beyond 16 bits shifted, as far as
// it reaches the result's byte).
struct FunctionFixup {
  char letter = 0;
  int32_t value = 0;
  int32_t field = 0;
};
FunctionFixup FunctionFixupFor(const ExprNode *node, char plain, char ofSum);

// Records a fix-up of a target's own letter (Corla: 'f', 'n') at item offset + field offset.
void RecordFixup(char letter, CodeItem *item, int32_t fieldOffset, int32_t symbolNumber, int32_t value);

// The kernel's emitter of its own items (data, reserved space, placeholders): writes a data item's value
// (or records its fix-up) into the section bytes. Answers false for an item of another kind.
bool EmitKernelItem(CodeItem *item, uint8_t *sectionBytes);
// Writes the low `size` bytes of a value at an offset, most significant first.
void PutBigEndian(uint8_t *bytes, int32_t offset, int32_t size, uint32_t value);
