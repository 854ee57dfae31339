// procedur.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/procedure/procedure.h"

WINDOW_COMPONENT_ENTRY(ProcedureComponent, kProcedureVersion)
