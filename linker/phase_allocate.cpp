// Allocation of the used objects into their segments, and the fill of free segment space. A stub for
// now: both answer success.
#include "phases.h"

int32_t LINK_AllocatePhase() { return 0; }

int32_t LINK_FillSegments(int32_t qualifier) { return 0; }
