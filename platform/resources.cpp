/*
 * Keeps a borrowed string table and scans it linearly by number.
 */
#include "platform/resources.h"

namespace {
const StringResource *table = nullptr;
size_t tableCount = 0;
} // namespace

void PLAT_SetStringTable(const StringResource *strings, size_t count) {
  table = strings;
  // A null table counts zero entries, so lookups never dereference it.
  tableCount = strings ? count : 0;
}

const char *PLAT_LoadString(int32_t id) {
  for (size_t i = 0; i < tableCount; ++i)
    if (table[i].id == id)
      return table[i].text;
  return nullptr;
}
