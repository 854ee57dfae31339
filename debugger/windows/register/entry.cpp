// register.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/register/register.h"

WINDOW_COMPONENT_ENTRY(RegisterComponent, kRegisterVersion)
