// Marking the used objects from the roots of the link, and the analysis of the overlap objects.
// A stub for now: both answer success.
#include "phases.h"

int32_t LINK_MarkPhase() { return 0; }

int32_t LINK_OverlapObjects() { return 0; }
