/*
 * Turns load failures into messages and answers a loader's VER command. A failed write becomes a
 * warning box with at most one reason, asked of the current target; a cancelled load becomes an
 * error line. A command goes from LDR_Execute through the dispatcher to Ver, which reads the
 * caller's name and version from two variables shared by all callers.
 */
#include "debugger/loaders/loaderutil.h"

#include <cstdio>
#include <string>

#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"

void LDR_WriteError(const char *caption, uint32_t first, uint32_t last) {
  // The longest text, with two addresses of eight digits, takes 41 characters and its terminator.
  char text[64];
  std::snprintf(text, sizeof text, "Error while writing to %X..%X", first, last);
  std::string message = text;
  // What the target says of it: no link at all, or addresses beyond those it reaches.
  Target *target = GetTheTarget();
  // Differs from 0xFFFF, so the comparison below cannot match before the target has supplied a
  // limit.
  int32_t highest = -1;
  if (std::string notConnected = TC_NotConnectedText(target); !notConnected.empty()) {
    message += ": " + notConnected;
  } else if (std::string noPages = TC_NoPagesReason(target); last > 0xFFFF && !noPages.empty()) {
    message += ": " + noPages;
  } else if (target && last > 0xFFFF && target->GetTargetInfo(TI_MAX_ADDRESS, &highest) &&
             highest == 0xFFFF) {
    message +=
        ": the addresses lie in pages beyond 0xFFFF, and the target knows no page window. Name the "
        "program's page window before LOAD with BankWindow <first> <last> <page register> (a banked "
        "Corla program: BankWindow 0x8000 0xBFFF 0x30, the window 0x8000..0xBFFF and its page register "
        "PPAGE at 0x30)";
  }
  WN_MessageBox(message.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
}

void LDR_Cancelled(const char *caption, uint32_t written, uint32_t total) {
  CL_Error("%s: loading cancelled after %u of %u bytes: the program in the target is incomplete\n", caption,
           written, total);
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
  // Set before the dispatch, because Ver receives neither value. Only the pointer is kept, so the
  // name must outlive the call.
  versionName = name;
  versionWord = version;
  return ExecCommandTableH(component, command, kCommands);
}
