// The section table: one entry per section of the link, named in the parameter file or found in an input.
// A section's id is the index of its slot. The eleven predefined ELF sections have fixed ids, and the
// placement names of the parameter language (DEFAULT_ROM, DEFAULT_RAM ...) are other names for them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Ids of the predefined sections, entered in this order at every start.
enum : int32_t {
  SECT_TEXT = 0,
  SECT_DATA = 1,
  SECT_BSS = 2,
  SECT_INIT = 3,
  SECT_FINI = 4,
  SECT_RODATA = 5,
  SECT_RODATA1 = 6,
  SECT_COPY = 7,
  SECT_STACK = 8,
  SECT_OVERLAP = 9,
  SECT_STARTDATA = 10,
  SECT_PREDEFINED_COUNT = 11,
};

// Every section of every input has an entry (an object may have tens of thousands of sections); the table
// stops far beyond that, below the placement ids that stand for no section (LO_PLACEMENT_SPECIAL ...).
inline constexpr int32_t SECT_TABLE_SIZE = 1 << 20;

// Answers of the section table's operations.
enum : int32_t {
  SECT_OK = 0,
  SECT_NO_MEMORY = 1,
  SECT_MISSING = 2,        // no such section
  SECT_NONE_LEFT = 3,      // no further section (iteration), or no free slot
  SECT_PLACED = 4,         // the section has a qualifier already
  SECT_KIND_QUALIFIER = 5, // the segment kind does not suit the qualifier
  SECT_KIND_DIFFERS = 6,   // the segment kind differs from the one set before
  SECT_KINDS_MOVE = 7,     // the kinds of the two sections do not allow a move
  SECT_IN_UNIT = 8,        // the section is held by a section unit
};

// Flag bit of a section entry: the section is held by a section unit (its objects cannot be moved out).
inline constexpr uint32_t SECT_FLAG_UNIT = 0x1;

void SECT_Init();
void SECT_Exit();

// The id of a section name, creating the entry when missing. Placement names map to their fixed ids.
int32_t SECT_Lookup(std::string_view name, int32_t &id);
// The id of a section name by plain search (no placement names, nothing created); SECT_MISSING when absent.
int32_t SECT_Find(std::string_view name, int32_t &id);
int32_t SECT_SetQualifier(int32_t id, int32_t qualifier);
// Looks the section up (creating it) and sets or checks its segment kind.
int32_t SECT_Enter(std::string_view name, int32_t kind, int32_t &id);
// Sets the segment kind of an existing section when none is set yet.
int32_t SECT_SetKind(int32_t id, int32_t kind);
// The segment kind (0 for a missing id).
int32_t SECT_Kind(int32_t id);
int32_t SECT_Qualifier(int32_t id, int32_t &qualifier);
int32_t SECT_Name(int32_t id, std::string &name);
// The name of a section, read where the table keeps it (empty for a missing id): valid until the next section
// is entered.
std::string_view SECT_NameView(int32_t id);
int32_t SECT_CanMove(int32_t fromId, int32_t toId);
int32_t SECT_SetUnit(int32_t id);
int32_t SECT_Flags(int32_t id);
// From the id after `position` (start with -1), the next section without qualifier; SECT_NONE_LEFT at the
// end.
int32_t SECT_NextUnplaced(int32_t &position, int32_t &kind);
// The iteration cursor kept per section for the walk over the objects placed in it.
int32_t SECT_SetCursor(int32_t id, const void *position, int32_t value);
int32_t SECT_GetCursor(int32_t id, const void *&position, int32_t &value);

// Number of used slots (the highest id + 1).
int32_t SECT_Count();
// The slots of the names' index read by the lookups so far (how the cost of finding names grows).
int64_t SECT_IndexReads();

// The placement names by index: 0 FUNCS, 1 STRINGS, 2 ROM_VAR, 3 COPY, 4 STARTUP, 5 _PRESTART,
// 6 DEFAULT_ROM, 7 DEFAULT_RAM, 8 SSTACK, 9 _OVERLAP; nullptr outside 0 to 9.
const char *SECT_PlacementName(int32_t index);
// The fixed id of a placement name, or -1 (FUNCS and any other name).
int32_t SECT_PlacementId(std::string_view name);
