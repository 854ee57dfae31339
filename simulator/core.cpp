#include "simulator/core.h"

namespace sim {

std::unique_ptr<Core> MakeCore(Family, Bus &) { return nullptr; }

} // namespace sim
