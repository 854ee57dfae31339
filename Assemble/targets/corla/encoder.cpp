#include "encoder.h"

#include <algorithm>
#include <cstring>

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/kernel/valuefields.h"
#include "classes.h"
#include "messages.h"
#include "operands.h"

namespace corla {

namespace {

// A 5-bit or 9-bit indexed offset: its value, or a fix-up of the Corla letters "f" and "n" with the constant
// kept in the field. False when the field stays unwritten (reported).
bool IndexedOffset(CodeItem *item, ExprNode *node, int32_t fieldOffset, char letter, int32_t *value) {
  Position pos = item->SourcePosition();
  SectionObject *section = item->section;
  if (!PrepareForAbsoluteOutput(node, section, pos) || !CheckResolvable(node, pos))
    return false;
  if (node->fromMask) {
    // label&$FF0000 as an offset: the masked address, whose page the offset cannot hold.
    ReportMaskBeyondField(pos, node->kind, letter == 'n' ? 9 : 5);
    return false;
  }
  if (node->cls == EXPR_RELOCATABLE || node->cls == EXPR_IMPORTED) {
    int32_t constant = 0, number = 0;
    ResolveReference(node, section, &constant, &number);
    // The page of a label is a byte: in the 9-bit offset it goes to the byte after the postbyte, whose sign
    // bit stays clear (the letter n would put the label's address there). The linker refuses a page whose sum
    // with the constant passes that byte (PAGE(Far)+$FF of page 2), which the byte would hold cut (letters q
    // and Q: the page's byte checked). PAGE(label+c) takes the page of the sum (FunctionFixupFor).
    if (letter == 'n' && node->kind == TOK_FN_PAGE) {
      // The fix-up fills the byte after the postbyte: a negative constant after the page would leave the
      // offset's sign bit set (PAGE(Far)-1 a negative offset), one beyond a byte would be cut to its low
      // byte (PAGE(Far)+$100).
      int32_t outer = SplitFunctionConstant(node).outer;
      if (outer < 0 || outer > 0xFF) {
        ReportNumbered(1409, pos);
        return false;
      }
      FunctionFixup f = FunctionFixupFor(node, 'q', 'Q');
      RecordFixup(f.letter, item, fieldOffset + 1, number, f.value);
      constant = f.field;
    } else if (letter == 'f' && node->kind == TOK_FN_PAGE) {
      FunctionFixup f = FunctionFixupFor(node, 'p', 'P'); // the page in the 5-bit offset
      RecordFixup(f.letter, item, fieldOffset, number, f.value);
      constant = f.field;
    } else {
      if (!ShortFieldConstantCarried(node, letter == 'n' ? ShortField::kOffset9 : ShortField::kOffset5,
                                     constant, pos))
        return false;
      RecordFixup(letter, item, fieldOffset, number, constant);
    }
    *value = constant;
  } else if (node->cls == EXPR_ABSOLUTE) {
    // The same page of a label that an ORG places: refused alike, though its sum is known to fit; and a sum
    // past the byte (PAGE(Far)+$FF of page 2), which a label defined above the line takes out of the 9 bits
    // into a 16-bit offset that refuses it, and which the linker refuses: the 9 bits would hold it with the
    // sign bit set, another offset.
    if (letter == 'n' && node->labelPage && (node->functionConstantOutsideByte || node->value > 0xFF)) {
      ReportNumbered(1409, pos);
      return false;
    }
    if (!ShortFieldHeld(node, letter == 'n' ? ShortField::kOffset9 : ShortField::kOffset5,
                        letter == 'n' ? 2328 : MSG_TRUNCATED_FIVE_BITS, pos))
      return false;
    if (node->symbol && node->symbol->header.kind == LBL_CODE && node->symbol->header.name[0] != '*') {
      int32_t constant = 0, number = 0;
      ResolveReference(node, section, &constant, &number); // the label counts as referenced
    }
    *value = node->value;
  } else {
    ReportNumbered(MSG_COMPLEX_RELOCATABLE, pos);
    return false;
  }
  item->written = true;
  return true;
}

void ReportRange(CodeItem *item, int32_t number, int32_t distance, int32_t low, int32_t high) {
  if (distance < low || distance > high)
    ReportNumbered(number, item->SourcePosition());
}

// MOVB and MOVW (second page 0x00 to 0x02, 0x05, 0x08 to 0x0A, 0x0D): their PC-relative operands count
// from the byte after the operand's own postbyte, not from the next instruction (the simulated core and the
// GNU disassembler for the family read them so).
bool IsMove(const uint8_t *bytes) {
  if (bytes[0] != 0x18)
    return false;
  switch (bytes[1]) {
  case 0x00:
  case 0x01:
  case 0x02:
  case 0x05:
  case 0x08:
  case 0x09:
  case 0x0A:
  case 0x0D:
    return true;
  default:
    return false;
  }
}

// A PC-relative field: the distance from the end of the item, or a fix-up when the target lies outside
// the item's section.
void PcRelativeField(CodeItem *item, ExprNode *node, ItemField field, uint8_t *bytes) {
  SectionObject *section = item->section;
  Position pos = item->SourcePosition();
  bool needsFixup = false;
  if (!CheckPcRelativeTarget(node, section, &needsFixup, pos))
    return;
  int at = field.offset;
  uint32_t value = 0;
  if (needsFixup) {
    item->flags |= ITEM_TARGET_OUTSIDE;
    switch (field.kind) {
    case FIELD_REL8:
      if (EmitByte(item, section, node, at, &value, true)) {
        bytes[at] = static_cast<uint8_t>(value);
        item->flags |= ITEM_PC_RELOCATED;
      }
      return;
    case FIELD_REL16:
      if (EmitWord(item, section, node, at, &value, true)) {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
        item->flags |= ITEM_PC_RELOCATED;
      }
      return;
    case FIELD_LOOP:
      ReportNumbered(MSG_LOOP_OTHER_SECTION, pos);
      return;
    default:
      ReportNumbered(MSG_PCR_OTHER_SECTION, pos);
      return;
    }
  }
  int32_t distance = DistanceToTarget(item, node);
  if (field.kind == FIELD_PCR5 && IsMove(bytes))
    distance += item->size - (at + 1); // a move counts from the byte after the operand's postbyte
  uint32_t d = static_cast<uint32_t>(distance);
  switch (field.kind) {
  case FIELD_REL8:
    CheckByteRange(distance, pos);
    bytes[at] = static_cast<uint8_t>(d);
    break;
  case FIELD_REL16:
    // A long branch reaches every address of the 16-bit space, across the wrap too.
    distance = WrappedDistanceToTarget(item, node);
    d = static_cast<uint32_t>(distance);
    CheckWordRange(distance, pos);
    bytes[at] = static_cast<uint8_t>(d >> 8);
    bytes[at + 1] = static_cast<uint8_t>(d);
    break;
  case FIELD_LOOP:
    ReportRange(item, MSG_RANGE_256, distance, -256, 255);
    if (distance < 0)
      bytes[at] = static_cast<uint8_t>(bytes[at] + 0x10);
    bytes[at + 1] = static_cast<uint8_t>(d);
    break;
  case FIELD_PCR5:
    if (distance < -16 || distance > 15)
      ErrorAtLine("Value out of range -16..15", pos);
    bytes[at] = static_cast<uint8_t>((bytes[at] & 0xE0) | (d & 0x1F));
    break;
  case FIELD_PCR9:
    ReportRange(item, MSG_RANGE_256, distance, -256, 255);
    bytes[at] = static_cast<uint8_t>((bytes[at] & 0xFE) | ((d >> 8) & 1));
    bytes[at + 1] = static_cast<uint8_t>(d);
    break;
  default:
    break;
  }
  item->written = true;
}

bool IsPcRelativeField(uint8_t kind) {
  return kind == FIELD_REL8 || kind == FIELD_REL16 || kind == FIELD_LOOP || kind == FIELD_PCR5 ||
         kind == FIELD_PCR9;
}

// Digits of the bytes a field covers: first byte and count.
void FieldSpan(ItemField f, int *first, int *count) {
  *first = f.offset;
  switch (f.kind) {
  case FIELD_WORD:
  case FIELD_REL16:
  case FIELD_NINE:
  case FIELD_PCR9:
  case FIELD_LOOP:
    *count = 2;
    break;
  case FIELD_LONG:
    *count = 4;
    break;
  default:
    *count = 1;
    break;
  }
}

} // namespace

void EmitCodeItem(CodeItem *item, uint8_t *sectionBytes) {
  int size = item->size;
  uint8_t *out = sectionBytes + item->offset;
  if (FieldWord(*item) == 0) {
    // Every byte is known: the code word (and the extension word) as they stand.
    for (int i = 0; i < size; ++i)
      out[i] = ItemByte(*item, i);
    return;
  }
  uint8_t bytes[8];
  size = std::min(size, static_cast<int>(sizeof bytes)); // the code and extension words hold at most 8
  for (int i = 0; i < size; ++i)
    bytes[i] = ItemByte(*item, i);
  for (int slot = 0; slot < 3; ++slot) {
    ExprNode *node = item->operand[slot];
    if (!node)
      continue;
    ItemField f = FieldOf(*item, slot);
    uint32_t value = 0;
    int32_t offset = 0;
    switch (f.kind) {
    case FIELD_BYTE:
      if (EmitByte(item, item->section, node, f.offset, &value, false))
        bytes[f.offset] = static_cast<uint8_t>(value);
      break;
    case FIELD_DIRECT:
      if (EmitDirectAddress(item, item->section, node, f.offset, &value))
        bytes[f.offset] = static_cast<uint8_t>(value);
      break;
    case FIELD_WORD:
      if (EmitWord(item, item->section, node, f.offset, &value, false)) {
        bytes[f.offset] = static_cast<uint8_t>(value >> 8);
        bytes[f.offset + 1] = static_cast<uint8_t>(value);
      }
      break;
    case FIELD_FIVE:
      if (IndexedOffset(item, node, f.offset, 'f', &offset))
        bytes[f.offset] = static_cast<uint8_t>((bytes[f.offset] & 0xE0) | (offset & 0x1F));
      break;
    case FIELD_NINE:
      if (IndexedOffset(item, node, f.offset, 'n', &offset)) {
        bytes[f.offset] = static_cast<uint8_t>((bytes[f.offset] & 0xFE) | ((offset >> 8) & 1));
        bytes[f.offset + 1] = static_cast<uint8_t>(offset);
      }
      break;
    default:
      if (IsPcRelativeField(f.kind))
        PcRelativeField(item, node, f, bytes);
      break;
    }
  }
  std::memcpy(out, bytes, static_cast<size_t>(size));
}

FormattedItem FormatCodeItem(const CodeItem &item) {
  FormattedItem out;
  const TargetLayer &t = Target();
  const SectionObject *s = item.section;
  out.absolute = s && s->kind == SECT_ABSOLUTE;
  out.address = item.kind == t.placeholderItemKind ? -1 : item.offset + (out.absolute ? s->address : 0);
  if (item.kind == t.spaceItemKind)
    return out;
  int size = item.kind == t.placeholderItemKind ? 4 : item.size;
  bool fixed[8] = {};
  if (item.kind == t.dataItemKind) {
    const ExprNode *n = item.operand[0];
    if (n && n->cls != EXPR_ABSOLUTE)
      for (int i = 0; i < size && i < 8; ++i)
        fixed[i] = true;
  } else {
    for (int slot = 0; slot < 3; ++slot) {
      const ExprNode *n = item.operand[slot];
      ItemField f = FieldOf(item, slot);
      if (!n || f.kind == FIELD_NONE)
        continue;
      bool fixup =
          IsPcRelativeField(f.kind) ? (item.flags & ITEM_TARGET_OUTSIDE) != 0 : n->cls != EXPR_ABSOLUTE;
      if (!fixup)
        continue;
      int first = 0, count = 0;
      FieldSpan(f, &first, &count);
      for (int i = first; i < first + count && i < 8; ++i)
        fixed[i] = true;
    }
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  uint32_t code = item.code;
  for (int i = 0; i < size && i < 8; ++i) {
    uint8_t byte = item.kind == t.placeholderItemKind ? static_cast<uint8_t>(code >> (8 * (3 - i)))
                   : item.kind == t.dataItemKind      ? static_cast<uint8_t>(code >> (8 * (size - 1 - i)))
                                                      : ItemByte(item, i);
    out.text += fixed[i] ? 'x' : kDigits[byte >> 4];
    out.text += fixed[i] ? 'x' : kDigits[byte & 0xF];
    if (i % 2 == 1 && i + 1 < size)
      out.text += ' ';
  }
  return out;
}

} // namespace corla
