// Test components of target control. "StubLoad" (stubload.io) stands in for the symbol table's loader while
// it is included: a load writes the file's bytes at 0x1000 with WriteBlock, attaches the fake cpu and sets
// the program counter there; an empty or missing file fails. "NotTarget" (built as a target library,
// nottarget.tgt) is a component of another kind.
#include <fstream>
#include <iterator>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"

namespace {

constexpr uint32_t kLoadAddress = 0x1000;

int StubLoad(Target *target, const char *path, int) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!target || bytes.empty())
    return 0;
  uint32_t length = static_cast<uint32_t>(bytes.size());
  target->DefineLoadRanges(1);
  target->AddLoadRange(kLoadAddress, kLoadAddress + length - 1, "code", 1);
  int written = target->WriteBlock(kLoadAddress, 0, bytes.data(), length, 2);
  target->DefineLoadRanges(0);
  if (written != 1 || !target->SetCpu("fakecpu"))
    return 0;
  target->SetPC(kLoadAddress);
  return 1;
}

class StubLoader : public Component {
public:
  StubLoader() : Component("StubLoad") { TC_TheHooks().loadApplication = StubLoad; }
  ~StubLoader() override { TC_TheHooks().loadApplication = TC_Hooks().loadApplication; }
};

class NotTarget : public Component {
public:
  NotTarget() : Component("Target") {}
  int Type() override { return COMP_IO; }
};

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x01000000;
  return COMP_INTERFACE_VERSION;
}

#if defined(STUBLOAD_NOT_TARGET)
COMPONENT_EXPORT Component *GetComponent() { return new NotTarget; }
#else
COMPONENT_EXPORT Component *GetComponent() { return new StubLoader; }
#endif
