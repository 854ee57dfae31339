// Pindar instruction classes: every instruction line becomes one CodeItem through the class operation of
// its instruction-table row.
//
// A class reads the operands (operands.h), decides which modes it accepts, makes the final opcode from the
// row's base opcode and lays out the item's bytes. The bytes known now are stored in the item; a field whose
// value the code-generation pass must compute is described in the item's field word (ItemField), so that
// the emitter (encoder.h) finds it without knowing the class.
#pragma once

#include <cstdint>

#include "Assemble/kernel/asmtypes.h"
#include "Assemble/kernel/targethelp.h"

struct FieldRecord;

namespace pindar {

// The kernel's entry for an instruction line (TargetLayer::encodeInstruction).
void EncodeInstruction(LineRecord *line, const FieldRecord &fields, const KeywordEntry *keyword);

// What a field of an item's bytes holds.
enum FieldKind : uint8_t {
  FIELD_NONE = 0,
  FIELD_BYTE = 1,   // 8-bit value
  FIELD_WORD = 2,   // 16-bit value
  FIELD_REL = 3,    // 8-bit distance from the end of the item to a branch target
  FIELD_DIRECT = 4, // the 8-bit address of the direct mode, or a one-byte index offset
};

// Item bytes (1 to 4) and the item's field word (ItemField: FieldKind and offset of an operand slot), as the
// kernel keeps them for every target layer (targethelp.h).
using ::FieldOf;
using ::ItemByte;
using ::ItemField;
using ::SetField;

} // namespace pindar
