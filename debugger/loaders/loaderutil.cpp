#include "debugger/loaders/loaderutil.h"

#include <cstdio>

#include "debugger/base/dispatch.h"
#include "debugger/base/uiservice.h"

void LDR_WriteError(const char *caption, uint32_t first, uint32_t last) {
  char text[64];
  std::snprintf(text, sizeof text, "Error while writing to %X..%X", first, last);
  WN_MessageBox(text, caption, MB_OK | MB_ICONEXCLAMATION);
}

namespace {
const char *versionName = "";
uint32_t versionWord = 0;

int Ver(Component *, tagSC_Reader *) {
  DisplayVersionInfo(versionName, versionWord);
  return 1;
}
} // namespace

int LDR_Execute(Component *component, const char *command, const char *name, uint32_t version) {
  static constexpr Disp_CmdTableH kCommands[] = {{"VER", Ver, "-"}, {"", nullptr, nullptr}};
  versionName = name;
  versionWord = version;
  return ExecCommandTableH(component, command, kCommands);
}
