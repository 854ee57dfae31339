// An assembler on one source file: the input is the source; its first byte chooses an absolute file or a
// relocatable object with a listing. The Corla assembler, or with FUZZ_PINDAR or FUZZ_SABIK the Pindar or the
// Sabik one (the kernel is the same; the target layers, their operands and their expression hooks are not).
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "ccpp/toolmain.h"
#include "fuzz_support.h"
#include "platform/resources.h"

#if defined(FUZZ_PINDAR) || defined(FUZZ_SABIK)
#include "Assemble/targets/pindar/pindar.h"
#else
#include "Assemble/targets/corla/corla.h"
#endif

namespace {

#if defined(FUZZ_PINDAR)
const TargetLayer &Layer() { return pindar::PindarTarget(); }
ToolResources Resources() { return pindar::PindarResources(); }
#elif defined(FUZZ_SABIK)
const TargetLayer &Layer() { return pindar::SabikTarget(); }
ToolResources Resources() { return pindar::SabikResources(); }
#else
const TargetLayer &Layer() { return corla::CorlaTarget(); }
ToolResources Resources() { return corla::CorlaResources(); }
#endif

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Start();
  static ShellBinding binding;
  ToolResources resources = Resources();
  PLAT_SetStringTable(resources.strings, resources.count);
  RES_Reset();
  AsmBindTarget(&Layer());
  BindTool(binding, FillToolDescriptor);
  InitCommon();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::WriteInput("f.asm", data, size);
  RunCommandLine(size > 0 && (data[0] & 1) ? "-F2 -L f.asm" : "f.asm", 1, 0);
  return 0;
}
