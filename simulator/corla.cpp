#include "simulator/corla.h"

namespace sim {

std::unique_ptr<Core> MakeCorlaCore(Bus &) { return nullptr; }

} // namespace sim
