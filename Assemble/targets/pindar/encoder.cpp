#include "encoder.h"

#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/listing.h"
#include "Assemble/kernel/valuefields.h"
#include "classes.h"

namespace pindar {

namespace {

// A branch distance: from the end of the item to the target, or a "b" fix-up when the target lies outside
// the item's section.
void DistanceField(CodeItem *item, ExprNode *node, int at, uint8_t *bytes) {
  SectionObject *section = item->section;
  Position pos = item->SourcePosition();
  bool needsFixup = false;
  if (!CheckPcRelativeTarget(node, section, &needsFixup, pos))
    return;
  uint32_t value = 0;
  if (needsFixup) {
    if (EmitByte(item, section, node, at, &value, true))
      bytes[at] = static_cast<uint8_t>(value);
    return;
  }
  int32_t distance = WrappedDistanceToTarget(item, node);
  CheckByteRange(distance, pos);
  bytes[at] = static_cast<uint8_t>(distance);
  item->written = true;
}

} // namespace

void EmitCodeItem(CodeItem *item, uint8_t *sectionBytes) {
  uint8_t *bytes = sectionBytes + item->offset;
  for (int i = 0; i < item->size; ++i)
    bytes[i] = ItemByte(*item, i);
  for (int slot = 0; slot < 3; ++slot) {
    ExprNode *node = item->operand[slot];
    if (!node)
      continue;
    ItemField f = FieldOf(*item, slot);
    uint32_t value = 0;
    switch (f.kind) {
    case FIELD_BYTE:
      if (EmitByte(item, item->section, node, f.offset, &value, false))
        PutBigEndian(bytes, f.offset, 1, value);
      break;
    case FIELD_DIRECT:
      if (EmitDirectAddress(item, item->section, node, f.offset, &value))
        PutBigEndian(bytes, f.offset, 1, value);
      break;
    case FIELD_WORD:
      if (EmitWord(item, item->section, node, f.offset, &value, false))
        PutBigEndian(bytes, f.offset, 2, value);
      break;
    case FIELD_REL:
      DistanceField(item, node, f.offset, bytes);
      break;
    default:
      break;
    }
  }
}

FormattedCodeItem FormatCodeItem(const CodeItem &item) { return FormatItemBytes(item); }

} // namespace pindar
