#include "debugger/base/basecmds.h"

namespace {
// Rows join as the command families land.
constexpr Disp_CmdTableH kBaseCommands[] = {{"", nullptr, nullptr}};
} // namespace

const Disp_CmdTableH *BaseCommandTable() { return kBaseCommands; }
