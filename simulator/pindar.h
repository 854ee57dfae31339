// The Pindar core and its Sabik form: the register numbering of the simulator.
//
// How the cores meet their owner:
// - Bus order: the opcode (Access::Opcode; after the prefix 0x9E the second byte is Access::Program), then
//   every further byte of the instruction in order (branch offsets included), then the data accesses: a
//   read-modify-write reads then writes (TST only reads, CLR only writes), pushes write PC low, PC high, X,
//   A, CCR in that order, pulls read them back in reverse, vectors are read high byte first.
// - Cycles: the processor's count of each instruction, the same whether a branch is taken or not; an
//   interrupt entry counts as SWI does. An illegal opcode adds none.
// - Interrupts: SetInterrupt holds a request line until the owner drops it; with I clear the request of
//   the highest vector address is taken before the next instruction (the frame of SWI, then I set). The
//   instruction after CLI or TAP that cleared I always runs first. WAIT and STOP clear I and halt the core:
//   a step or run answers Stop::Waiting or Stop::Stopped until an interrupt is taken or the pc is set.
// - The IRQ pin that BIL and BIH test reads low while the request of the IRQ vector 0xFFFA is held.
// - DIV with a zero divisor or a quotient above 255 sets C and leaves A and H as they were; DAA leaves V.
#pragma once

#include "simulator/core.h"

namespace sim::pindar {

// H is the high byte of the index register H:X; the Sabik form has no H (it reads 0 and ignores writes).
enum Register : int { A, H, X, HX, SP, PC, CCR, RegisterCount };

} // namespace sim::pindar

namespace sim {
// `sabik` chooses the Sabik form: the Sabik instruction subset, no H register, its own reset state.
std::unique_ptr<Core> MakePindarCore(Bus &bus, bool sabik);
} // namespace sim
