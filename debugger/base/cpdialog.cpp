#include "debugger/base/ctrlpt.h"

int CTRLPT_ControlPointList::OpenBreakpointsDialog(void *) { return 0; }
int CTRLPT_ControlPointList::OpenWatchpointsDialog(void *) { return 0; }
int CTRLPT_ControlPointList::SetDialogBreakpoint(void *, uint32_t) { return 0; }
int CTRLPT_ControlPointList::SetDialogWatchpoint(void *, uint32_t, uint32_t, int, const char *) { return 0; }
