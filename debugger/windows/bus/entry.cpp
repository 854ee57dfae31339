// bus.wnd: the library's two entry points.
#include <new>

#include "debugger/windows/bus/bus.h"

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = kTraceVersion;
  return WC_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return BUS_CreateComponent(); }
