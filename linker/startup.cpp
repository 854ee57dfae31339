// The startup data structure and the copy-down data. Empty until the startup data joins.
#include "phases.h"

void STARTUP_Init() {}

void STARTUP_Exit() {}
