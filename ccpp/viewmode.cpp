#include "ccpp/viewmode.h"

#include "COMMON/topcom.h"

namespace {

int viewValue = 0;

constexpr OptionDefinition kViewDefinitions[] = {
    {980, OPT_KIND_LETTERSET, 0, OPT_GROUP_HOST, 1, 3, 0, 0, ""},
    {982, OPT_KIND_FLAG, 0, OPT_GROUP_HOST, 1, 3, 0, 0, ""},
    {983, OPT_KIND_FLAG, 0, OPT_GROUP_HOST, 1, 3, 0, 0, ""},
    {984, OPT_KIND_FLAG, 0, OPT_GROUP_HOST, 1, 3, 0, 0, ""},
    {985, OPT_KIND_FLAG, 0, OPT_GROUP_HOST, 1, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

constexpr OptionText kViewTexts[] = {
    {980, "-View", "Application Standard Occurence", "", ""},
    {982, "Min", "Min", "", ""},
    {983, "Max", "Max", "", ""},
    {984, "Window", "Window", "", ""},
    {985, "Hidden", "Hidden", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

int ViewHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  if (id == 980) {
    if (!value.set)
      viewValue = 0;
    return OPT_DONE;
  }
  if (id >= 982 && id <= 985) {
    if (value.set)
      viewValue = VIEW_MIN + (id - 982);
    return OPT_DONE;
  }
  return OPT_NOT_MINE;
}

} // namespace

void VIEW_RegisterOptions() {
  if (!IsLinkerVariant())
    return;
  OPT_RegisterTable(kViewTexts, kViewDefinitions);
  OPT_Register(980, ViewHandler);
  for (int32_t id = 982; id <= 985; ++id)
    OPT_RegisterSub(980, id, ViewHandler);
}

int VIEW_Value() { return viewValue; }
void VIEW_Reset() { viewValue = 0; }

int VIEW_DecideMode(int value, bool batch) {
  if (value == VIEW_DEFAULT && batch)
    return VIEW_BATCH;
  if (value == VIEW_HIDDEN && !batch)
    return VIEW_DEFAULT;
  return value;
}
