// The base command table: the commands every session has (memory, registers, run control, log ...), which
// the main program's own component offers after its own table.
#pragma once

#include "debugger/base/dispatch.h"

const Disp_CmdTableH *BaseCommandTable();
