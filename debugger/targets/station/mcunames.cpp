// Until the shared MCU definition list is in place the names come from nowhere: every id is unknown and
// the list is empty.
#include "debugger/targets/station/mcunames.h"

#include <cstdio>

namespace kobrin {

std::string McuName(uint16_t mcuId) {
  char text[32];
  std::snprintf(text, sizeof text, "Unknown($%03X)", mcuId);
  return text;
}

void McuRegisterName(uint16_t, const char *) {}

std::vector<std::pair<std::string, std::string>> McuEnumerate(int) { return {}; }

} // namespace kobrin
