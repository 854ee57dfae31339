#include "debugger/targets/station/mcunames.h"

#include "debugger/targets/common/mculist.h"

#include <cctype>

namespace kobrin {

std::string McuName(uint16_t mcuId) { return GetMcuName(mcuId); }

void McuRegisterName(uint16_t mcuId, const char *name) { RegisterMcuName(mcuId, name); }

std::vector<std::pair<std::string, std::string>> McuEnumerate(int limit) {
  std::vector<McuListEntry> entries(static_cast<size_t>(limit > 0 ? limit : 0));
  int count = EnumerateMcus(entries.data(), limit);
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 0; i < count; ++i)
    out.emplace_back(entries[static_cast<size_t>(i)].name, entries[static_cast<size_t>(i)].id);
  return out;
}

int McuListItem(tagSC_Reader *reader, const char *text, const char *key) {
  // The list is kept in lower case; so is the text, and the alternatives then match in any case.
  std::string lower = text ? text : "";
  for (char &c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return FindMcuListItem(reader, lower.c_str(), key);
}

} // namespace kobrin
