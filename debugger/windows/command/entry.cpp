// command.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/command/command.h"

WINDOW_COMPONENT_ENTRY(CommandComponent, kCommandVersion)
