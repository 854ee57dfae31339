// Allocation of the used objects into their segments, and the fill of free segment space. A stub for
// now: both answer success. The address of a vector number is ready.
#include "phases.h"

int32_t LINK_AllocatePhase() { return 0; }

int32_t LINK_FillSegments(int32_t qualifier) { return 0; }

namespace {

// The machines whose vectors are numbered down from the top of the 64K address space.
constexpr uint32_t kVectorsFromTop[] = {53, 0x4D05, 0x4D08, 0x4D11, 0x4D12};

} // namespace

uint32_t LINK_VectorAddress(uint32_t number) {
  uint32_t offset = number * VectorSize();
  for (uint32_t machine : kVectorsFromTop)
    if (SelectedProcessor() == machine)
      return 0xFFFE - offset;
  return offset;
}
