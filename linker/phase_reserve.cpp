// Default placements of the predefined sections, the stack and the room of the startup data. A stub for
// now: answers success.
#include "phases.h"

int32_t LINK_ReservePhase() { return 0; }
