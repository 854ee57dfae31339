// The Pindar emitter and listing formatter: in the code-generation pass every instruction item becomes its
// bytes, its operand fields written through the kernel's value-field helpers (valuefields.h) or handed to
// the linker as fix-ups; the listing shows an item's bytes with those a fix-up fills as "x".
#pragma once

#include <cstdint>

#include "Assemble/kernel/asmtypes.h"
#include "Assemble/kernel/target.h"

namespace pindar {

// Writes the item's bytes at its offset into the section's bytes (TargetLayer::emitCodeItem).
void EmitCodeItem(CodeItem *item, uint8_t *sectionBytes);

// The listing text of an item (TargetLayer::formatCodeItem): after the code-generation pass the item holds
// the bytes the emitter wrote and knows which of them a fix-up fills.
FormattedCodeItem FormatCodeItem(const CodeItem &item);

} // namespace pindar
