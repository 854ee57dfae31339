// The entry of the window component: a tool program without a command line loads the component and hands
// its application over to it.
#include "ccpp/gui/shellwindow.h"

extern "C" __attribute__((visibility("default"))) int
CcppRunWindow(CcppApp &app, ToolFiller filler, const std::string &commandLine, int argc, char **argv) {
  return RunWindowShell(app, filler, commandLine, argc, argv);
}
