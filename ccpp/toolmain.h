// The entry of every build-tool program. A tool's main() is one line:
//
//   int main(int argc, char** argv) { return ToolMain(argc, argv, kToolResources, FillToolDescriptor); }
//
// With files on the command line the tool binds its kernel, runs that command line in batch mode and ends
// with the run's result as exit status (-1 becomes 255), without starting any window.
#pragma once

#include <cstddef>

#include "COMMON/topcom.h"
#include "platform/resources.h"

// The program's string table: the tool texts 1 to 5 and the shell texts 2000 to 2011.
struct ToolResources {
  const StringResource *strings;
  size_t count;
};

// Runs the tool program. Returns the process exit status (0..255).
int ToolMain(int argc, char **argv, const ToolResources &resources, ToolFiller fillDescriptor);

// Hook for the window shell of a later part: when set and the command line names no files, ToolMain hands
// over to it (with the prepared application) instead of running the command line in batch mode.
class CcppApp;
using WindowShellFn = int (*)(CcppApp &app);
void SetWindowShell(WindowShellFn shell);
