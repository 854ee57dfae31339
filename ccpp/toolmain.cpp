#include "ccpp/toolmain.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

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

bool Set(const char *variable) {
  const char *value = std::getenv(variable);
  return value && *value;
}

// A window needs a display: DISPLAY or WAYLAND_DISPLAY, or a platform chosen by QT_QPA_PLATFORM.
bool DisplayAvailable() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

void ExplainNoDisplay(const char *program) {
  std::string name = program && *program ? program : "tool";
  name = name.substr(name.find_last_of('/') + 1);
  std::fprintf(stderr,
               "%s: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set, and "
               "QT_QPA_PLATFORM names no platform).\n"
               "Run it without a window by naming the files on its command line: %s [options] file ...\n"
               "'%s -H' lists the options. QT_QPA_PLATFORM=offscreen opens the window without showing it.\n",
               name.c_str(), name.c_str(), name.c_str());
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
    // --help, as other programs take it, is -H: the options listed, nothing else done.
    commandLine += std::string_view(argv[i]) == "--help" ? std::string("-H") : CMD_QuoteWord(argv[i]);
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
      // Never an invisible window that waits for ever.
      if (!DisplayAvailable()) {
        ExplainNoDisplay(argc > 0 ? argv[0] : nullptr);
        return 2;
      }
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
