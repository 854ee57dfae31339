// The Corla emitter and listing formatter: in the code-generation pass every instruction item becomes its
// bytes, its operand fields written through the kernel's value-field helpers (valuefields.h) or handed to
// the linker as fix-ups; the listing shows an item's bytes with the fields that a fix-up fills as "x".
#pragma once

#include <cstdint>
#include <string>

#include "Assemble/kernel/asmtypes.h"

namespace corla {

// Item flags set by the emitter (CodeItem::flags).
enum : uint32_t {
  ITEM_PC_RELOCATED = 0x1, // a PC-relative field received a relocation
  ITEM_TARGET_OUTSIDE = 0x2,
};

// Writes the item's bytes at its offset into the section's bytes (TargetLayer::emitCodeItem).
void EmitCodeItem(CodeItem *item, uint8_t *sectionBytes);

struct FormattedItem {
  std::string text;    // upper-case hexadecimal digits, a blank after every second byte; fix-up digits "x"
  int32_t address = 0; // the offset, plus the section's address in an absolute section; -1 for a placeholder
  bool absolute = false;
};
FormattedItem FormatCodeItem(const CodeItem &item);

} // namespace corla
