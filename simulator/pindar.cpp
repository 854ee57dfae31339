#include "simulator/pindar.h"

namespace sim {

std::unique_ptr<Core> MakePindarCore(Bus &, bool) { return nullptr; }

} // namespace sim
