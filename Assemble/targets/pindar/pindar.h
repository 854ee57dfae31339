// The Pindar target layer and its Sabik form: the records through which the Pindar and the Sabik assembler
// bind to the assembler kernel (target.h), with their keywords, memory-model options and expression hooks.
//
//     AsmBindTarget(&PindarTarget());   // apindar
//     AsmBindTarget(&SabikTarget());    // asabik
//
// Both forms share the tables, the classes, the operand parser and the emitter. The Sabik form registers
// only the first 89 instructions and its -M option group turns PindarMode off (no stack-pointer modes, no
// X+ forms of CBEQ); it has its own identity, message for unknown words and writer parameters.
#pragma once

#include <cstdint>

#include "ccpp/toolmain.h"

struct TargetLayer;

namespace pindar {

const TargetLayer &PindarTarget();
const TargetLayer &SabikTarget();
// The string tables of the programs apindar and asabik (tool texts, window texts).
ToolResources PindarResources();
ToolResources SabikResources();

// The memory model of -M: the letter ('s' small; 'm' banked in the Pindar, 'L' large in the Sabik
// assembler) and the number (1, 2).
char MemoryModelLetter();
int32_t MemoryModelNumber();

// Expression hooks: the keywords HIGH and LOW as the high-byte and low-byte operators, and an AND with
// 0xFF00 or 0xFF as those operators.
int32_t FunctionKind(int32_t tokenKind);
int32_t AndAsFunction(int32_t constant);

} // namespace pindar
