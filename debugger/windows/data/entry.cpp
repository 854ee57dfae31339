// data.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/data/data.h"

WINDOW_COMPONENT_ENTRY(DataComponent, kDataVersion)
