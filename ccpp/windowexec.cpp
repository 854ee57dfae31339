#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ccpp/toolmain.h"
#include "platform/system.h"
#include "COMMON/ui.h"

// A program linked without the system's loader cannot load the window component: it hands its command line
// to its window form beside it, which can. Answers nullptr (after a message) only when that cannot start.
WindowShellFn LoadWindowShell(char **argv) {
  std::string twin = PLAT_ProgramPath() + kWindowProgramSuffix;
  std::fflush(nullptr);
  char *const fallback[] = {const_cast<char *>(twin.c_str()), nullptr};
  execv(twin.c_str(), argv && argv[0] ? argv : fallback);
  UI_MessageBox("Can not start the window program '%s': %s", twin.c_str(), std::strerror(errno));
  return nullptr;
}
