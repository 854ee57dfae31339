// Prints what the base library's start-up chose, without starting anything itself: the working
// directory and the value of each key named on the command line.
#include <cstdio>
#include <string>

#include "debugger/base/environment.h"
#include "platform/system.h"

int main(int argc, char **argv) {
  std::printf("cwd=%s\n", PLAT_GetCurrentDir().c_str());
  for (int i = 1; i < argc; ++i) {
    std::string value;
    PE_GetString(argv[i], value);
    std::printf("%s=%s\n", argv[i], value.c_str());
  }
  return 0;
}
