// The Corla core: the register numbering of the simulator and what the core needs of the owner's memory.
//
// What the owner may rely on:
// - A new core holds the reset state of the registers (CCR with S, X and I set) but has not read the reset
//   vector: Reset() does, once the owner's memory holds the program.
// - Every access goes through the bus, one byte at a time (a 16-bit operand is its high byte, then its low
//   byte), in the order the instruction makes them: the opcode byte (`Access::Opcode`), the further bytes
//   of the instruction (`Access::Program`), then the data reads and writes, stack pushes and pulls, and
//   vector fetches (`Access::Read`, writes).
// - An address inside the page window carries the current PPAGE in bits 16 to 23; every other address is
//   the 16-bit address itself.
// - PPAGE belongs to the core. The program's own accesses to kPpageAddress still reach the bus (so that
//   watchpoints and the bus record see them), but a write there also sets the core's PPAGE and a read
//   answers it. The owner shows or changes that byte through GetRegister/SetRegister(PPAGE), not through
//   its memory.
// - Pc() is the 16-bit program counter; SetPc() takes the low 16 bits, and bits 16 to 23 set PPAGE as
//   well when the address lies inside the page window (a paged address as the debugger writes it).
//   Setting the pc (SetPc, or SetRegister(PC)) ends a wait or a stop: the program goes on from there.
// - Interrupt request lines are named by their vector address: 0xFFF4 is the non-maskable request (X
//   bit), every other vector from 0xFF00 to 0xFFF2 a maskable one (I bit), a higher vector address taking
//   precedence. A line stays raised until the owner drops it. Other vectors (reset, SWI, trap) are not
//   lines and are ignored.
// - After WAI or STOP every step or run answers Waiting or Stopped until a request the masks admit
//   arrives (XIRQ also ends a stop while masked: the program goes on after STOP).
// - The page-2 opcodes that the processor leaves unimplemented (0x18 0x30 to 0x39, 0x18 0x40 to 0xFF) take
//   the trap vector 0xFFF8. Stop::Illegal answers the encodings the processor does not define: loop
//   primitives and transfers with reserved postbyte bits, and indexed forms an instruction does not take
//   (indirect forms of LEAS/LEAX/LEAY and of the bit instructions; anything but the postbyte-only forms
//   in MOVB, MOVW, TBL and ETBL).
#pragma once

#include "simulator/core.h"

namespace sim::corla {

enum Register : int { A, B, D, X, Y, SP, PC, CCR, PPAGE, RegisterCount };

// The program page window: CALL and RTC switch PPAGE, and an access inside the window carries the page in
// bits 16 to 23 of the address handed to the bus. The page register itself lives at this address.
constexpr uint16_t kWindowStart = 0x8000;
constexpr uint16_t kWindowEnd = 0xBFFF;
constexpr uint16_t kPpageAddress = 0x0030;

// Vectors the core itself takes.
constexpr uint16_t kResetVector = 0xFFFE;
constexpr uint16_t kTrapVector = 0xFFF8;
constexpr uint16_t kSwiVector = 0xFFF6;
constexpr uint16_t kXirqVector = 0xFFF4;
constexpr uint16_t kIrqVector = 0xFFF2;

} // namespace sim::corla

namespace sim {
std::unique_ptr<Core> MakeCorlaCore(Bus &bus);
}
