// The entry of every build-tool program. A tool's main() is one line:
//
//   int main(int argc, char** argv) { return ToolMain(argc, argv, kToolResources, FillToolDescriptor); }
//
// With a command line (files, options) the tool binds its kernel, runs that command line in batch mode and
// ends with the run's result as exit status (-1 becomes 255), without starting any window. Without one it
// opens its window: the window shell is a component beside the program (libccppwindow.so), loaded only
// then, so that a batch run starts as fast as a plain command-line program.
#pragma once

#include <cstddef>
#include <string>

#include "COMMON/topcom.h"
#include "platform/resources.h"

// The program's string table: the tool texts 1 to 5 and the shell texts 2000 to 2011.
struct ToolResources {
  const StringResource *strings;
  size_t count;
};

// Runs the tool program. Returns the process exit status (0..255).
int ToolMain(int argc, char **argv, const ToolResources &resources, ToolFiller fillDescriptor);

// The window shell: runs the application with its window from start-up to the end and answers the exit
// code. The component exports it as CcppRunWindow.
class CcppApp;
using WindowShellFn = int (*)(CcppApp &app, ToolFiller filler, const std::string &commandLine, int argc,
                              char **argv);
// Replaces the component's window shell (nullptr: load the component).
void SetWindowShell(WindowShellFn shell);
// Name of the window component, looked for in the program's own folder.
inline constexpr const char *kWindowComponent = "libccppwindow.so";
