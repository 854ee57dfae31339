#include "ccpp/toolmain.h"

#include <dlfcn.h>

#include <optional>
#include <string>

#include "ccpp/app.h"
#include "ccpp/viewmode.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace {

WindowShellFn windowShell = nullptr;

// Loads the window component from the program's folder; nullptr (after a message) when it cannot be loaded.
WindowShellFn LoadWindowShell() {
  std::string path = PLAT_ProgramDir() + "/" + kWindowComponent;
  void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char *reason = dlerror();
    UI_MessageBox("Can not load the window component '%s': %s", path.c_str(), reason ? reason : "");
    return nullptr;
  }
  // The component stays loaded for the rest of the process.
  auto entry = reinterpret_cast<WindowShellFn>(dlsym(library, "CcppRunWindow"));
  if (!entry)
    UI_MessageBox("The window component '%s' has no entry CcppRunWindow", path.c_str());
  return entry;
}

} // namespace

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
  // A command line left after -Prod= makes a batch run, which never starts a window. A batch run creates
  // none of the files the system looks up by fixed names: each is looked for once.
  std::optional<PLAT_KeepLookups> keepLookups(std::in_place);
  std::string rest, project, error;
  CMD_ParseProd(commandLine.c_str(), rest, project, error);
  int status;
  {
    CcppApp app;
    if (rest.empty()) {
      keepLookups.reset();
      WindowShellFn shell = windowShell ? windowShell : LoadWindowShell();
      status = shell ? shell(app, fillDescriptor, commandLine, argc, argv) : 1;
    } else {
      // A batch run changes the profile files only through the profile module: each is read once.
      PRF_ReadOnce readOnce;
      app.Start(fillDescriptor, commandLine);
      // A hidden linker run keeps its output collected and never shows it; any other batch run shows what
      // its log would show on standard output.
      if (app.windowMode() != VIEW_HIDDEN)
        app.SetOutputMode(0);
      app.setExitCode(app.StartCompileTask(app.rest(), 0));
      status = app.Exit();
    }
  }
  return status & 0xFF;
}
