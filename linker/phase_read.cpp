// Reading the inputs of the NAMES list into the link database. A stub for now: answers success.
#include "phases.h"

int32_t LINK_ReadPhase() { return 0; }
