// The support families start when the library is loaded and close when it is unloaded, in the library's
// order: environment, files, help ids at the start; help ids, files, environment at the end. Their state is
// plain data or reached through plain pointers, so the order of other static objects does not matter.
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/helpids.h"

namespace {

struct SupportFamilies {
  SupportFamilies() {
    PE_Init();
    FE_Init();
    PHELP_Init();
  }
  ~SupportFamilies() {
    PHELP_Close();
    FE_CloseAll();
    PE_Close();
  }
};

SupportFamilies families;

} // namespace
