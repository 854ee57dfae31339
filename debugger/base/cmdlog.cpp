#include "debugger/base/cmdlog.h"

// Neither a log nor a command record is open yet.
void WriteInLog(const char *) {}
void LogCmd(const char *) {}
void LogCmd(Component *, int, Argument *) {}
void LogCmd(int, Argument *) {}
void StopCmd() {}
int GetlogUserCmds() { return 1; }
