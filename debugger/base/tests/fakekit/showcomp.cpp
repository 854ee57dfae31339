// Test component "Show": SHOW <expression> prints the expression's integer value as " =<value>", in
// decimal, as the E command prints it in the default number base.
#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"

namespace {

class ShowComponent : public Component {
public:
  ShowComponent() : Component("Show") {}

  int Execute(const char *command) override {
    static constexpr Disp_CmdTable kCommands[] = {{"SHOW", Show}, {"", nullptr}};
    return ExecCommandTable(this, command, kCommands);
  }

private:
  static int Show(Component *, tagSC_Reader *reader) {
    reader->token = DSC_Scan(reader);
    ExpVal value{};
    if (!DSC_Expression(reader, value, 1, nullptr) || !DSC_EndReached(reader))
      return 0;
    CL_Printf(" =%d\n", value.isFloat ? EE_ToInteger(value.dval) : value.lval);
    return 1;
  }
};

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x01000000;
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return new ShowComponent; }
