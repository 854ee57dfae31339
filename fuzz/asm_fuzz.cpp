// The Corla assembler on one source file: the input is the source; its first byte chooses an absolute file
// or a relocatable object with a listing.
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/targets/corla/corla.h"
#include "ccpp/toolmain.h"
#include "fuzz_support.h"
#include "platform/resources.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Start();
  static ShellBinding binding;
  ToolResources resources = corla::CorlaResources();
  PLAT_SetStringTable(resources.strings, resources.count);
  RES_Reset();
  AsmBindTarget(&corla::CorlaTarget());
  BindTool(binding, FillToolDescriptor);
  InitCommon();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::WriteInput("f.asm", data, size);
  RunCommandLine(size > 0 && (data[0] & 1) ? "-F2 -L f.asm" : "f.asm", 1, 0);
  return 0;
}
