// The map file. A stub for now: answers success and writes nothing.
#include "phases.h"

int32_t MAP_Write() { return 0; }
