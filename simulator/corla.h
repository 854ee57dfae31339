// The Corla core: the register numbering of the simulator and what the core needs of the owner's memory.
#pragma once

#include "simulator/core.h"

namespace sim::corla {

enum Register : int { A, B, D, X, Y, SP, PC, CCR, PPAGE, RegisterCount };

// The program page window: CALL and RTC switch PPAGE, and an access inside the window carries the page in
// bits 16 to 23 of the address handed to the bus. The page register itself lives at this address.
constexpr uint16_t kWindowStart = 0x8000;
constexpr uint16_t kWindowEnd = 0xBFFF;
constexpr uint16_t kPpageAddress = 0x0030;

} // namespace sim::corla

namespace sim {
std::unique_ptr<Core> MakeCorlaCore(Bus &bus);
}
