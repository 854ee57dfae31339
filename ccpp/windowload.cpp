#include <dlfcn.h>

#include <string>

#include "ccpp/toolmain.h"
#include "platform/system.h"
#include "COMMON/ui.h"

// Loads the window component from the program's folder; nullptr (after a message) when it cannot be loaded.
WindowShellFn LoadWindowShell(char ** /*argv*/) {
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
