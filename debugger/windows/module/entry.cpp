// module.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/module/module.h"

WINDOW_COMPONENT_ENTRY(ModuleComponent, kModuleVersion)
