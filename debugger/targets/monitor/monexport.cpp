// The entry points of tellmon.tgt.
#include <new>

#include "debugger/targets/monitor/montarget.h"

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = MON_VERSION;
  return COMP_INTERFACE_VERSION;
}

// If memory for the target runs out, nothrow makes this return null instead of throwing.
COMPONENT_EXPORT Component *GetComponent() { return new (std::nothrow) MonitorTarget; }
