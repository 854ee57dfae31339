// memory.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/memory/memory.h"

WINDOW_COMPONENT_ENTRY(MemoryComponent, kMemoryVersion)
