// Moving objects across sections (OBJECT_ALLOCATION ... IN). A stub for now: answers success.
#include "phases.h"

int32_t LINK_MovePhase() { return 0; }
