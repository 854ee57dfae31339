// The reader of the debug types of the startup data variable. Empty until it joins.
#include "phases.h"

void DWARF_ResetReader() {}

void DWARF_FreeReader() {}
