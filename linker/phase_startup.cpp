// Collecting the values of the startup data. A stub for now: answers success.
#include "phases.h"

int32_t LINK_PrepareStartupPhase() { return 0; }
