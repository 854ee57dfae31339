// The Pindar core and its Sabik form: the register numbering of the simulator.
#pragma once

#include "simulator/core.h"

namespace sim::pindar {

// H is the high byte of the index register H:X; the Sabik form has no H (it reads 0 and ignores writes).
enum Register : int { A, H, X, HX, SP, PC, CCR, RegisterCount };

} // namespace sim::pindar

namespace sim {
// `sabik` chooses the Sabik form: the Sabik instruction subset, no H register, its own reset state.
std::unique_ptr<Core> MakePindarCore(Bus &bus, bool sabik);
}
