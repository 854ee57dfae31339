// The link database: link objects, the global name table and the inputs read. Empty until the readers
// join; its start and stop are called from the linker's init and exit.
#include "phases.h"

void LINK_Init() {}

void LINK_Exit() {}
