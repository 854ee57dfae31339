// The linker's parameter-file parser: the input is the parameter file.
#include "fuzz_support.h"
#include "linker/linker.h"
#include "linker/prm.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Start();
  static ShellBinding binding;
  BindTool(binding, LinkerFillDescriptor);
  InitCommon();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  LinkerExit();
  LinkerInit();
  OPT_ResetAll();
  fuzz::WriteInput("t.prm", data, size);
  PRM_Parse("t.prm");
  return 0;
}
