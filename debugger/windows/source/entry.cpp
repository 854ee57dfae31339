// source.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/source/source.h"

WINDOW_COMPONENT_ENTRY(SourceComponent, kSourceVersion)
