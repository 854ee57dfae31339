#include "ccpp/toolmain.h"

#include <string>

#include "ccpp/app.h"

namespace {
WindowShellFn windowShell = nullptr;
}

void SetWindowShell(WindowShellFn shell) { windowShell = shell; }

int ToolMain(int argc, char **argv, const ToolResources &resources, ToolFiller fillDescriptor) {
  PLAT_SetStringTable(resources.strings, resources.count);
  RES_Reset();
  // The process command line as one text; words with blanks or quotes are quoted so that they read back
  // as one word.
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (!commandLine.empty())
      commandLine += ' ';
    commandLine += CMD_QuoteWord(argv[i]);
  }
  int status;
  {
    CcppApp app;
    app.Start(fillDescriptor, commandLine);
    if (!app.batch() && windowShell) {
      status = windowShell(app);
    } else {
      app.setExitCode(app.StartCompileTask(app.rest(), 0));
      status = app.Exit();
    }
  }
  return status & 0xFF;
}
