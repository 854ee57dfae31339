// Corla instruction classes: every instruction line becomes one CodeItem through the class operation of its
// instruction-table row.
//
// A class reads the operands (operands.h), decides which modes it accepts, makes the final opcode from the
// row's base opcode and lays out the item's bytes. The bytes known now are stored in the item; a field whose
// value the code-generation pass must compute is described in the item's field word (ItemField), so that the
// emitter and the listing formatter (encoder.h) find it without knowing the class.
#pragma once

#include <cstdint>

#include "Assemble/kernel/asmtypes.h"

struct FieldRecord;

namespace corla {

// The kernel's entry for an instruction line (TargetLayer::encodeInstruction).
void EncodeInstruction(LineRecord *line, const FieldRecord &fields, const KeywordEntry *keyword);

// Item bytes: the first four in the code word (the first byte in its highest occupied byte), the fifth to
// eighth in the extension word.
uint8_t ItemByte(const CodeItem &item, int index);
void SetItemBytes(CodeItem &item, const uint8_t *bytes, int size);

// The field of operand slot 0..2 of an instruction item: its kind (FieldKind) and its offset in the item.
struct ItemField {
  uint8_t kind = 0;
  uint8_t offset = 0;
};
ItemField FieldOf(const CodeItem &item, int slot);
void SetField(CodeItem &item, int slot, ItemField field);

} // namespace corla
