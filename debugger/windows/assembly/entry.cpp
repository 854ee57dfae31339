// assembly.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/assembly/assembly.h"

WINDOW_COMPONENT_ENTRY(AssemblyComponent, kAssemblyVersion)
