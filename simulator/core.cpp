#include "simulator/core.h"

#include "simulator/corla.h"
#include "simulator/pindar.h"

namespace sim {

std::unique_ptr<Core> MakeCore(Family family, Bus &bus) {
  switch (family) {
  case Family::Corla:
    return MakeCorlaCore(bus);
  case Family::Pindar:
    return MakePindarCore(bus, false);
  case Family::Sabik:
    return MakePindarCore(bus, true);
  }
  return nullptr;
}

} // namespace sim
