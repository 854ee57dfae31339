#include "sections.h"

#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include "processor.h"
#include "utils.h"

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
  int32_t id;            // fixed section id, -1 for none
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

// The hashes of the placement names, in their order: every name looked up is first held against them, and
// a name whose hash is none of theirs is no placement name without a comparison of its characters.
const std::array<uint32_t, std::size(kPlacementNames)> &PlacementHashes() {
  static const std::array<uint32_t, std::size(kPlacementNames)> hashes = [] {
    std::array<uint32_t, std::size(kPlacementNames)> made{};
    for (size_t i = 0; i < made.size(); ++i)
      made[i] = NameKey(kPlacementNames[i].name);
    return made;
  }();
  return hashes;
}

// The fixed id of a placement name whose hash is `hash`, or -1.
int32_t PlacementIdOf(std::string_view name, uint32_t hash) {
  const auto &hashes = PlacementHashes();
  for (size_t i = 0; i < hashes.size(); ++i)
    if (hashes[i] == hash && name == kPlacementNames[i].name)
      return kPlacementNames[i].id;
  return -1;
}

// Slots are never freed during a link, so the used slots are 0 .. size - 1.
std::vector<SectionEntry> table;

// The names' index: open addressing on the name's hash, a power of two of slots that doubles when half full.
// A slot holds the hash beside the id, so that a probe reads one place and compares a name only where the
// hashes agree: a new name (every section of an input is one) costs one read of the index, however many
// sections there are. Nothing is removed during a link.
struct IndexSlot {
  uint32_t hash = 0;
  int32_t id = -1; // -1: empty
};
constexpr size_t kFirstIndexSlots = 128;
std::vector<IndexSlot> byName;
int64_t indexReads = 0; // slots read by the lookups since the start

// The id of the last name found. The import of an input's symbols asks for its sections in the order in
// which reading its headers entered them: the entry after the last one found is tried before the index,
// and the ids of a large input's sections come without a read of the index each.
int32_t lastFound = -1;

// The id of the entry after the last one found when it has the name (names are unique), else -1.
int32_t NextAfterLast(std::string_view name) {
  size_t next = static_cast<size_t>(lastFound + 1);
  if (next < table.size() && table[next].name == name)
    return lastFound = static_cast<int32_t>(next);
  return -1;
}

// The slot of a name: the one holding it, or the empty slot where it would go.
size_t SlotOf(std::string_view name, uint32_t hash) {
  size_t mask = byName.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    ++indexReads;
    const IndexSlot &slot = byName[i];
    if (slot.id < 0 || (slot.hash == hash && table[static_cast<size_t>(slot.id)].name == name))
      return i;
  }
}

void GrowIndex() {
  std::vector<IndexSlot> old(byName.size() * 2);
  old.swap(byName);
  size_t mask = byName.size() - 1;
  for (const IndexSlot &slot : old) {
    if (slot.id < 0)
      continue;
    size_t i = slot.hash & mask;
    while (byName[i].id >= 0)
      i = (i + 1) & mask;
    byName[i] = slot;
  }
}

SectionEntry *Entry(int32_t id) {
  if (id < 0 || id >= static_cast<int32_t>(table.size()))
    return nullptr;
  return &table[static_cast<size_t>(id)];
}

// Enters a new name into `slot`, the empty slot SlotOf found for it.
int32_t Create(std::string_view name, uint32_t hash, size_t slot, int32_t &id) {
  if (table.size() >= static_cast<size_t>(SECT_TABLE_SIZE))
    return SECT_NONE_LEFT;
  SectionEntry &entry = table.emplace_back();
  entry.name = name;
  entry.id = static_cast<int32_t>(table.size() - 1);
  byName[slot] = {hash, entry.id};
  if (table.size() * 2 > byName.size())
    GrowIndex();
  id = entry.id;
  return SECT_OK;
}

} // namespace

void SECT_Init() {
  SECT_Exit();
  table.reserve(64);
  byName.assign(kFirstIndexSlots, IndexSlot{});
  for (const PredefinedSection &section : kPredefined) {
    int32_t id = 0;
    SECT_Lookup(section.name, id);
    SECT_SetKind(id, section.kind);
  }
}

void SECT_Exit() {
  table.clear();
  table.shrink_to_fit();
  lastFound = -1;
  byName.clear();
  byName.shrink_to_fit();
}

int32_t SECT_PlacementId(std::string_view name) { return PlacementIdOf(name, NameKey(name)); }

const char *SECT_PlacementName(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(std::size(kPlacementNames)))
    return nullptr;
  return kPlacementNames[index].name.data();
}

int32_t SECT_Find(std::string_view name, int32_t &id) {
  if (int32_t next = NextAfterLast(name); next >= 0) {
    id = next;
    return SECT_OK;
  }
  if (byName.empty())
    return SECT_MISSING;
  const IndexSlot &slot = byName[SlotOf(name, NameKey(name))];
  if (slot.id < 0)
    return SECT_MISSING;
  id = lastFound = slot.id;
  return SECT_OK;
}

int32_t SECT_Lookup(std::string_view name, int32_t &id) {
  // No entry has a placement name (those names stand for their fixed ids): the entry after the last one found
  // is asked first.
  if (int32_t next = NextAfterLast(name); next >= 0) {
    id = next;
    return SECT_OK;
  }
  uint32_t hash = NameKey(name);
  int32_t fixed = PlacementIdOf(name, hash);
  if (fixed >= 0) {
    id = fixed;
    return SECT_OK;
  }
  if (byName.empty())
    byName.assign(kFirstIndexSlots, IndexSlot{});
  size_t slot = SlotOf(name, hash);
  if (byName[slot].id >= 0) {
    id = lastFound = byName[slot].id;
    return SECT_OK;
  }
  return Create(name, hash, slot, id);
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

int32_t SECT_Enter(std::string_view name, int32_t kind, int32_t &id) {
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

std::string_view SECT_NameView(int32_t id) {
  SectionEntry *entry = Entry(id);
  return entry ? std::string_view(entry->name) : std::string_view();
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

int64_t SECT_IndexReads() { return indexReads; }
