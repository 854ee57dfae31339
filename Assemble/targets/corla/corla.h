// The Corla target layer: the record through which the Corla layer binds to the assembler kernel
// (target.h), with its keywords, its memory-model options and its expression hooks.
//
//     AsmBindTarget(&CorlaTarget());
//
// The instruction lines go to the classes (classes.h), the operands to the parser (operands.h), and in the
// code-generation pass the items to the emitter (encoder.h); the writers take the Corla parameters
// (kCorlaTarget of the writers).
#pragma once

#include <cstdint>

struct TargetLayer;

namespace corla {

const TargetLayer &CorlaTarget();

// Start (non-zero) and stop of the Corla modules for one input file: keyword registration and the
// instruction index, each use-counted.
void StartCorlaModules(int start);

// The memory model of -M: the letter ('s' small, 'm' banked) and the number (1, 2).
char MemoryModelLetter();
int32_t MemoryModelNumber();

// Expression hooks: the "page" keyword as the page operator, an AND with 0xFF0000 as the page operator, and
// the page of an address (bits 16 to 23).
int32_t FunctionKind(int32_t tokenKind);
int32_t AndAsFunction(int32_t constant);
int32_t PageOf(int32_t value);

} // namespace corla
