// String tables of the tool programs: each program hands its table of numbered texts to the platform
// layer at start, and every part of the program loads its texts by number.
#pragma once

#include <cstddef>
#include <cstdint>

struct StringResource {
  int32_t id;
  const char *text;
};

// Installs the program's string table (the table is not copied; it must live for the process).
// Passing nullptr removes it.
void PLAT_SetStringTable(const StringResource *table, size_t count);

// The text with that number, or nullptr when the table has none.
const char *PLAT_LoadString(int32_t id);
