// Test component libraries. Built in several forms (compile definitions): a plain component of a given
// name that echoes its commands, and libraries that break the component contract in one way each.
#include <cstdio>
#include <string>

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"

#ifndef TESTCOMP_NAME
#define TESTCOMP_NAME "Data"
#endif

namespace {

class EchoComponent : public Component {
public:
  EchoComponent() : Component(TESTCOMP_NAME) {}
  ~EchoComponent() override { CL_Message("%s closed\n", Name()); }

  int Execute(const char *command) override {
    static constexpr Disp_CmdTable kCommands[] = {{"x", Echo}, {"fail", Fail}, {"VER", Ver}, {"", nullptr}};
    return ExecCommandTable(this, command, kCommands);
  }
  void Update(int event, Argument *) override {
    if (event == EV_RENAMED)
      ++renamed;
  }
  int renamed = 0;

private:
  // "x <anything>": shows which component ran it.
  static int Echo(Component *component, tagSC_Reader *reader) {
    const char *rest = reader->source ? reader->source : "";
    CL_Printf("%s ran: %s\n", component->Name(), rest);
    return 1;
  }
  static int Fail(Component *component, tagSC_Reader *) {
    CL_Error("Error: %s failed\n", component->Name());
    return 0;
  }
  static int Ver(Component *component, tagSC_Reader *) {
    DisplayVersionInfo(component->Name(), 0x01020003);
    return 1;
  }
};

} // namespace

#if defined(TESTCOMP_OLD)
COMPONENT_EXPORT int32_t GetCompVersion(int32_t *) { return COMP_INTERFACE_VERSION; }
#elif defined(TESTCOMP_INVALID)
COMPONENT_EXPORT int NotAComponent() { return 0; }
#else
COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x01020003;
#if defined(TESTCOMP_V43)
  return 0x40003;
#else
  return COMP_INTERFACE_VERSION;
#endif
}
#if defined(TESTCOMP_NULL)
COMPONENT_EXPORT Component *GetComponent() { return nullptr; }
#elif !defined(TESTCOMP_NOGETCOMPONENT)
COMPONENT_EXPORT Component *GetComponent() { return new EchoComponent; }
#endif
#endif
