// A test component that publishes a pool object "Term" with the value CHAR. The object carries out the
// command lines "termset <n>" (sets CHAR) and "fail" (says that the pool ran it).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/base/component.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/objpool.h"

namespace {

class Term : public Object {
public:
  Term() : Object("Terminal", "Term") {}
  uint32_t GetNofValues() override { return 1; }
  uint32_t GetValueIndex(const char *name) override {
    return std::strcmp(name, "CHAR") == 0 ? 0 : Object::GetValueIndex(name);
  }
  const char *GetValueName(uint32_t index) override { return index == 0 ? "CHAR" : ""; }
  using Object::GetValue;
  using Object::SetValue;
  int GetValue(uint32_t index, Param *param, int) override {
    if (index != 0)
      return 3;
    param->value = value_;
    return 1;
  }
  int SetValue(uint32_t index, Param *param, int) override {
    if (index != 0)
      return 3;
    value_ = param->value & 0xFF;
    OP_Changed(this, 0, param);
    return 1;
  }
  int Execute(const char *command) override {
    if (std::strncmp(command, "termset ", 8) == 0) {
      value_ = std::atoi(command + 8) & 0xFF;
      CL_Printf("Term.CHAR = %d\n", value_);
      return 1;
    }
    if (std::strcmp(command, "fail") == 0) {
      CL_Printf("pool ran fail\n");
      return 1;
    }
    return -1;
  }

private:
  int32_t value_ = 0;
};

class TermPublisher : public Component {
public:
  TermPublisher() : Component("TermPub") { OP_Include(&term_); }
  ~TermPublisher() override { OP_Remove(&term_); }

private:
  Term term_;
};

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x01000000;
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return new TermPublisher; }
