// The base command table: the commands every session has (run control, breakpoints, memory and
// registers, log and record files, expressions, symbols, S-record files, help), which the main program's
// own component offers after its own table.
#pragma once

#include "debugger/base/dispatch.h"

const Disp_CmdTableH *BaseCommandTable();
// Runs a line against the base table: the handler's answer, -1 when the first word is not in it.
int ExecuteBaseCmdCommand(const char *line);
