// The application folder of the plug-in tests: the headless driver and the fake target beside the three
// plug-in libraries, as a target finds them.
#pragma once

#include <filesystem>
#include <string>

#include "platform/testsupport/testsupport.h"

inline const std::string &PluginAppDir() {
  static testsupport::TempDir dir{"cpuplugins"};
  static const std::string path = [] {
    for (const char *name : {"dbgrun", "faketarget.tgt"})
      std::filesystem::copy(std::string(DEBUGGER_TEST_BIN) + "/" + name, dir / name);
    for (const char *name : {"corla.cpu", "pindar.cpu", "sabik.cpu"})
      std::filesystem::copy(std::string(TOOLSET_BIN_DIR) + "/" + name, dir / name);
    return dir.path();
  }();
  return path;
}
