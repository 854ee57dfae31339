#include "sections.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "processor.h"

namespace {

struct SectionEntry {
  std::string name;
  int32_t id = 0;
  int32_t qualifier = QUAL_NOT_SET;
  int32_t kind = KIND_NONE;
  uint32_t flags = 0;
  const void *cursorPosition = nullptr; // iteration over the objects placed in this section
  int32_t cursorValue = 0;
};

struct PredefinedSection {
  const char *name;
  int32_t kind;
};

// Entered in this order at every start, so each gets the id of its row.
constexpr PredefinedSection kPredefined[] = {
    {".text", KIND_NONE},  {".data", KIND_NONE},    {".bss", KIND_NONE},       {".init", KIND_CODE},
    {".fini", KIND_CODE},  {".rodata", KIND_NONE},  {".rodata1", KIND_NONE},   {".copy", KIND_CODE},
    {".stack", KIND_DATA}, {".overlap", KIND_DATA}, {".startData", KIND_CODE},
};

struct PlacementName {
  std::string_view name; // of a literal: ends in a NUL
  int32_t id; // fixed section id, -1 for none
};

// The placement names of the parameter language, by index.
constexpr PlacementName kPlacementNames[] = {
    {"FUNCS", -1},
    {"STRINGS", SECT_RODATA1},
    {"ROM_VAR", SECT_RODATA},
    {"COPY", SECT_COPY},
    {"STARTUP", SECT_STARTDATA},
    {"_PRESTART", SECT_INIT},
    {"DEFAULT_ROM", SECT_TEXT},
    {"DEFAULT_RAM", SECT_DATA},
    {"SSTACK", SECT_STACK},
    {"_OVERLAP", SECT_OVERLAP},
};

// Slots are never freed during a link, so the used slots are 0 .. size - 1.
std::vector<SectionEntry> table;
std::unordered_map<std::string, int32_t> byName;

SectionEntry *Entry(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(table.size()))
    return nullptr;
  return &table[static_cast<size_t>(id)];
}

int32_t Create(const std::string &name, int32_t &id) {
  if (table.size() >= static_cast<size_t>(SECT_TABLE_SIZE))
    return SECT_NONE_LEFT;
  SectionEntry entry;
  entry.name = name;
  entry.id = static_cast<int32_t>(table.size());
  table.push_back(entry);
  byName.emplace(name, entry.id);
  id = entry.id;
  return SECT_OK;
}

} // namespace

void SECT_Init() {
  SECT_Exit();
  table.reserve(64);
  for (const PredefinedSection &section : kPredefined) {
    int32_t id = 0;
    Create(section.name, id);
    SECT_SetKind(id, section.kind);
  }
}

void SECT_Exit() {
  table.clear();
  table.shrink_to_fit();
  byName.clear();
}

int32_t SECT_PlacementId(const std::string &name) {
  for (const PlacementName &placement : kPlacementNames)
    if (name == placement.name)
      return placement.id;
  return -1;
}

const char *SECT_PlacementName(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(std::size(kPlacementNames)))
    return nullptr;
  return kPlacementNames[index].name.data();
}

int32_t SECT_Find(const std::string &name, int32_t &id) {
  auto found = byName.find(name);
  if (found == byName.end())
    return SECT_MISSING;
  id = found->second;
  return SECT_OK;
}

int32_t SECT_Lookup(const std::string &name, int32_t &id) {
  int32_t fixed = SECT_PlacementId(name);
  if (fixed >= 0) {
    id = fixed;
    return SECT_OK;
  }
  if (SECT_Find(name, id) == SECT_OK)
    return SECT_OK;
  return Create(name, id);
}

int32_t SECT_SetQualifier(int32_t id, int32_t qualifier) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  if (entry->qualifier != QUAL_NOT_SET)
    return SECT_PLACED;
  entry->qualifier = qualifier;
  return SECT_OK;
}

int32_t SECT_Enter(const std::string &name, int32_t kind, int32_t &id) {
  int32_t result = SECT_Lookup(name, id);
  if (result != SECT_OK)
    return result;
  SectionEntry *entry = Entry(id);
  if (entry->qualifier != QUAL_NOT_SET && KindFitsQualifier(kind, entry->qualifier) != 0)
    return SECT_KIND_QUALIFIER;
  if (entry->kind != KIND_NONE && entry->kind != kind)
    return SECT_KIND_DIFFERS;
  entry->kind = kind;
  return SECT_OK;
}

int32_t SECT_SetKind(int32_t id, int32_t kind) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  if (entry->qualifier != QUAL_NOT_SET && KindFitsQualifier(kind, entry->qualifier) != 0)
    return SECT_KIND_QUALIFIER;
  if (entry->kind == KIND_NONE)
    entry->kind = kind;
  return SECT_OK;
}

int32_t SECT_Kind(int32_t id) {
  SectionEntry *entry = Entry(id);
  return entry ? entry->kind : KIND_NONE;
}

int32_t SECT_Qualifier(int32_t id, int32_t &qualifier) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  qualifier = entry->qualifier;
  return SECT_OK;
}

int32_t SECT_Name(int32_t id, std::string &name) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  name = entry->name;
  return SECT_OK;
}

int32_t SECT_CanMove(int32_t fromId, int32_t toId) {
  SectionEntry *from = Entry(fromId);
  SectionEntry *to = Entry(toId);
  if (!from || !to)
    return SECT_MISSING;
  if ((from->flags & SECT_FLAG_UNIT) || (to->flags & SECT_FLAG_UNIT))
    return SECT_IN_UNIT;
  if (KindsMovable(from->kind, to->kind) != 0)
    return SECT_KINDS_MOVE;
  return SECT_OK;
}

int32_t SECT_SetUnit(int32_t id) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  entry->flags |= SECT_FLAG_UNIT;
  return SECT_OK;
}

int32_t SECT_Flags(int32_t id) {
  SectionEntry *entry = Entry(id);
  return entry ? static_cast<int32_t>(entry->flags) : 0;
}

int32_t SECT_NextUnplaced(int32_t &position, int32_t &kind) {
  for (int32_t id = position < 0 ? 0 : position + 1; id < static_cast<int32_t>(table.size()); ++id) {
    if (table[static_cast<size_t>(id)].qualifier == QUAL_NOT_SET) {
      position = id;
      kind = table[static_cast<size_t>(id)].kind;
      return SECT_OK;
    }
  }
  return SECT_NONE_LEFT;
}

int32_t SECT_SetCursor(int32_t id, const void *position, int32_t value) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  entry->cursorPosition = position;
  entry->cursorValue = value;
  return SECT_OK;
}

int32_t SECT_GetCursor(int32_t id, const void *&position, int32_t &value) {
  SectionEntry *entry = Entry(id);
  if (!entry)
    return SECT_MISSING;
  position = entry->cursorPosition;
  value = entry->cursorValue;
  return SECT_OK;
}

int32_t SECT_Count() { return static_cast<int32_t>(table.size()); }
