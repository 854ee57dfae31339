// The link database: one link object for every symbol the linker knows (every global and weak symbol once,
// every local symbol of every input), the global name table, each input's local table, object list and
// units, and the import of an input's symbols with the resolution of names defined more than once.
//
// The reading step fills it input by input (LINK_ReadInput); marking, moving, allocation, the startup data,
// the absolute file and the map file work on it through the lookups and iterations below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "elfreader.h"
#include "prm.h"

// Flags of a link object.
enum : uint32_t {
  LO_USED = 0x1,          // marked as referenced (or placed absolutely in a section unit)
  LO_FIXED = 0x2,         // the address is final
  LO_LOADADDR = 0x4,      // has a separate load address
  LO_FIXEDUNIT = 0x10,    // with LO_FIXED: a whole unit at a fixed address
  LO_ROMLIB = 0x40,       // comes from an absolute (executable) input
  LO_INUNIT = 0x80,       // lies inside a section unit; its address follows from the unit's
  LO_SECTUNIT = 0x100,    // stands for a whole section of its input
  LO_COMMONUNIT = 0x200,  // stands for the input's common area
  LO_LIBRARY = 0x400,     // comes from a member of a library or archive
  LO_WRITABLE = 0x800,    // a section unit that holds writable data objects
  LO_COPYDOWN = 0x1000,   // entered in the copy-down list
  LO_PLACED = 0x2000,     // an object of a relocatable input placed by address
  LO_OVLDONE = 0x4000,    // overlap analysis finished
  LO_OVLBUSY = 0x8000,    // overlap analysis in progress
  LO_OVLOWN = 0x10000,    // allocated with its own overlap area
  LO_OVLROOTED = 0x20000, // reached from a marked overlap root
};

// Section indices of link objects besides the input's own sections.
inline constexpr int32_t LO_NO_SECTION = -1;
inline constexpr int32_t LO_SECTION_ABS = static_cast<int32_t>(ELF_SHN_ABS);
inline constexpr int32_t LO_SECTION_COMMON = static_cast<int32_t>(ELF_SHN_COMMON);
// Placement ids besides section-table ids.
inline constexpr int32_t LO_NO_PLACEMENT = -1;
inline constexpr int32_t LO_PLACEMENT_SPECIAL = 0x7FFFFFFE;
inline constexpr int32_t LO_PLACEMENT_ROMLIB = 0x7FFFFFFF;

// What few objects need, kept apart so that the objects every step walks stay small: the load address of
// an object written at another address, the overlap data of a function, the bytes of an object the
// allocator makes (the fill pattern of a fill object, the bytes of a data block).
struct LinkObject;
struct LinkObjectExtra {
  uint32_t loadAddress = 0xFFFFFFFF;
  uint32_t overlapOffset = 0;
  std::vector<LinkObject *> overlapObjects;
  std::vector<uint8_t> content;
};

// The fields that the steps read for every object come first, those that some steps read for many next; the
// rest are for few objects, apart. Packed so, an object takes two cache lines and begins a line: the fields
// a walk over every object reads lie in one.
struct alignas(64) LinkObject {
  std::string name;
  bool named = true; // false for the nameless objects the allocator makes
  uint8_t kind = 0;  // SYMKIND_* of the reader
  uint8_t binding = 0;
  bool inGlobalTable = false;
  int32_t fileIndex = -1;
  int32_t sectionIndex = LO_NO_SECTION;
  uint32_t value = 0;
  uint32_t size = 0;
  uint32_t flags = 0;
  uint32_t address = 0;
  int32_t placement = LO_NO_PLACEMENT;
  uint32_t nameKey = 0;  // the hash of the name, the global table's key
  uint32_t useCount = 0; // fix-ups applied that reach this object (the map's reference count)
  // An object inside a section unit: its stretch of the unit's relocations, once found (the unit's list
  // never changes after it is read).
  uint32_t unitReferenceCount = 0;
  bool unitReferencesKnown = false;
  bool relocationsLoaded = false;
  bool sliced = false;   // written through its slices, not by itself
  bool inOutput = false; // entered in the output object list
  const ElfRelocation *unitReferences = nullptr;
  // A part of another object's bytes written as a copy-down block of its own (a block header can count only
  // so many bytes); it is written like that object but is no symbol of its own.
  const LinkObject *sliceOf = nullptr;
  std::unique_ptr<LinkObjectExtra> extra; // made when first needed
  std::vector<ElfRelocation> relocations;

  LinkObjectExtra &Extra() {
    if (!extra)
      extra = std::make_unique<LinkObjectExtra>();
    return *extra;
  }
  uint32_t LoadAddress() const { return extra ? extra->loadAddress : 0xFFFFFFFF; }
  uint32_t OverlapOffset() const { return extra ? extra->overlapOffset : 0; }
  const std::vector<LinkObject *> &OverlapObjects() const {
    return extra ? extra->overlapObjects : kNoObjects;
  }
  const std::vector<uint8_t> &Content() const { return extra ? extra->content : kNoContent; }

  bool IsUndefined() const { return sectionIndex == LO_NO_SECTION && kind != SYMKIND_SPECIAL; }
  bool IsSectionOrFile() const { return kind == SYMKIND_SECTION || kind == SYMKIND_FILE; }

private:
  static inline const std::vector<LinkObject *> kNoObjects;
  static inline const std::vector<uint8_t> kNoContent;
};
static_assert(sizeof(LinkObject) == 128, "a link object takes two cache lines");

// A unit of an input: a whole section (or the common area) that is used as one piece.
enum : uint32_t { UNIT_IS_UNIT = 0x1, UNIT_REFERENCES_FOLLOWED = 0x2 };
struct UnitEntry {
  int32_t sectionIndex = 0;
  LinkObject *object = nullptr;
  uint32_t state = UNIT_IS_UNIT;
};

// The database's data of one input: its local table (by symbol number), its object list (sorted by section
// index, then value, both unsigned; equal keys in arrival order) and its units.
struct LinkData {
  int32_t fileIndex = -1;
  uint32_t bucketCount = 0;
  std::vector<UnitEntry> units;
  // The first unit of each section index (its position in units): an input may have a unit for each of
  // thousands of sections, and each is looked for by its index. The section numbers of an input are small
  // and dense (each below its count of section headers) and index a vector (kNoUnit where a section has no
  // unit); the reserved indices (the common area's) and any other beyond kDenseSectionLimit are kept apart.
  static constexpr uint32_t kNoUnit = UINT32_MAX;
  static constexpr uint32_t kDenseSectionLimit = 1u << 24;
  std::vector<uint32_t> unitBySection;
  std::unordered_map<int32_t, size_t> unitBySpecialSection;
  LinkObject *commonUnit = nullptr;

  // The objects in list order.
  const std::vector<LinkObject *> &Objects();

  // The local table: the object of each symbol number, nullptr for none, and the few keys beyond the symbol
  // numbers (the common unit's) with their objects.
  std::vector<LinkObject *> bySymbol;
  std::vector<std::pair<uint32_t, LinkObject *>> otherKeys;
  // The list with the keys it was sorted by at insertion time; sorted when read.
  struct ListItem {
    uint32_t section;
    uint32_t value;
    LinkObject *object;
  };
  std::vector<ListItem> list;
  std::vector<LinkObject *> ordered;
  bool sorted = true;
  // The objects of the list that the input defines, by section index (list order within a section), and
  // the list's length when they were gathered.
  std::vector<std::pair<int32_t, LinkObject *>> ownBySection;
  // The position in ownBySection of the first object of each section number of the input, and one past the
  // last at the end.
  std::vector<uint32_t> ownSectionStart;
  size_t ownListLength = SIZE_MAX;
};

// The key of an input's common unit in its local table: no symbol number can reach it.
inline constexpr uint32_t LK_COMMON_UNIT_KEY = 0xFFFFFFFF;
inline constexpr uint32_t LK_GLOBAL_BUCKETS = 3989;

// Starts and stops the link hash (idempotent start).
void LK_Init();
void LK_Exit();
// The classic bucket of a name: the sum of its bytes as signed 8-bit values, read unsigned, modulo 3,989.
// Names that differ only in the order of their characters share it, so the global table itself hashes the
// whole name (LinkObject::nameKey) and grows with the number of names.
uint32_t LK_GlobalBucket(std::string_view name);
// The bucket count of an input's local table: the largest of 59, 113, 151, 313, 613, 1229, 2339, 3671, 3989
// that is not above half the symbol count; 59 when none is.
uint32_t LK_LocalBucketCount(uint32_t symbolCount);

// A new link object (name copied; nothing else set).
LinkObject *LK_LO_Create(std::string_view name, bool named = true);
// The number of link objects made so far.
size_t LK_ObjectCount();
// Creates an input's local table and makes it the current input's (the one LK_LO_Insert enters into).
LinkData *LK_LH_Create(uint32_t symbolCount, int32_t fileIndex);
// Global lookup (names compare exactly).
LinkObject *LK_LO_Find(std::string_view name);
// The first object of an input's list with that name.
LinkObject *LK_LO_FindInList(LinkData &data, std::string_view name);
// Local lookup by key.
LinkObject *LK_LO_FindLocal(const LinkData &data, uint32_t key);
// Enters an object into the current input's list and local table under the key, and, when it is global or
// weak and not there yet, into the global table. False when the key is taken already.
bool LK_LO_Insert(LinkObject *object, uint32_t key);
// The address of the object with that key when it is used or is a section or file object; key 0 gives 0.
bool LK_AddressOf(const LinkData *data, uint32_t key, uint32_t &address);

// Module start and stop of the link database (and the reader it owns).
void LINK_Init();
void LINK_Exit();

// Answers of LINK_ReadInput.
enum : int32_t {
  LINK_READ_FAILED = 0,
  LINK_READ_RELOCATABLE = 1,
  LINK_READ_ROM_LIBRARY = 2,
  LINK_READ_LIBRARY_END = 0xFFF4,
  LINK_READ_NO_GEN_DATA = 0x1234,
  // The input was read and imported, but its processor or memory-model check failed (reported already).
  LINK_READ_CHECK_FAILED = 0x1235,
  // The input was found but could not be read: damaged, or refused by the section check (reported already).
  LINK_READ_DAMAGED = 0x1236,
};

// Reads one input of the NAMES block (a file, or every member of a library or archive) into the database.
// `answers` (when given) receives the OR of the answers of the messages reported; a file that cannot be
// opened is told at `where` (when given), the place of the parameter file that names it.
int32_t LINK_ReadInput(const std::string &path, int32_t *answers = nullptr, const PrmWhere *where = nullptr);
// Imports the current input's symbols; answers nonzero when an error was reported.
int32_t LINK_ImportSymbols(int32_t fileIndex, LinkData &data, bool romLibrary, bool sectionUnits,
                           bool fromLibrary);
// The reader's section callback: registers one section of the input being read.
int32_t LINK_SectionCallback(uint16_t machine, const std::string &fileName, uint32_t flags,
                             const std::string &sectionName, uint32_t address, uint32_t size, int32_t &slot);

// Finds a plain name in the global table, or "input:name" in that input's list (1302 when the input is
// unknown, told at `where`, the name's place in the parameter file). Answers the object or nullptr.
LinkObject *LINK_FindObject(const std::string &name, const PrmWhere &where = {});
// Calls `callback` for the objects that a mark type selects: 1 one object (1106 when missing), 2 every
// object of the named input (1302), 7 every object of every input; 1824 for other types; the messages are
// told at `where`. Stops when the callback answers 0. Answers the OR of the answers of the messages reported.
int32_t LINK_ForEach(int32_t markType, const std::string &name, const PrmWhere &where,
                     const std::function<int32_t(LinkObject &)> &callback);
// The same, marking each object (LINK_MarkObject).
int32_t LINK_Mark(int32_t markType, const std::string &name, const PrmWhere &where);

// Kind filters of the iterations: 0 any, 1 read-only data, 2 writable data, 3 data, 4 functions.
bool LINK_PassesFilter(const LinkObject &object, int32_t filter);
// The objects of one input (by name, as ELF_GetFileNdx finds it): start with nullptr, pass the last object
// returned to get the next; false at the end.
bool LINK_NextInFile(const std::string &fileName, int32_t filter, LinkObject *&object);
// The objects of all inputs, in file order, whose placement is the id. Iterations over different ids may
// nest; passing an object that is not the last one returned for the id answers false.
bool LINK_NextInPlacement(int32_t placement, int32_t filter, LinkObject *&object);
// The objects that LINK_NextInPlacement gives for each of the ids (in its order), taken in one walk over the
// inputs: with an id for each of thousands of sections, a walk for each would be a walk over every object
// for every section.
std::vector<std::vector<LinkObject *>> LINK_ObjectsInPlacements(const std::vector<int32_t> &placements,
                                                                int32_t filter);

// The objects of an input's list that it defines in a section, in list order, appended to `out`: the members
// of the section unit (the caller checks what else a member must match).
void LINK_ObjectsInSection(LinkData &data, int32_t sectionIndex, std::vector<LinkObject *> &out);
// The unit entry of a section of an input, or nullptr.
UnitEntry *LINK_FindUnit(int32_t fileIndex, int32_t sectionIndex);
void LINK_SetPlacement(LinkObject &object, int32_t placement);
// Gives every special object the address of the object with key = its section index in its input, plus its
// value.
void LINK_ResolveSpecial();
// The address of the .startData section of the last ROM library read.
uint32_t LINK_StartDataAddress();
// The inputs' common debug kind: 0 none, 2 DWARF 1.1, 5 DWARF 2 (0 after a conflict).
int32_t LINK_DwarfVersion();

// Lists kept during the import.
const std::vector<int32_t> &LINK_PlacedSections(); // placement ids whose objects are all used
const std::vector<LinkObject *> &LINK_SpecialObjects();
// Units fixed at import (LO_FIXEDUNIT), in import order, for the output object list.
const std::vector<LinkObject *> &LINK_FixedUnits();
// The database's data of an input (nullptr for an unknown index), and the number of inputs.
LinkData *LINK_InputData(int32_t fileIndex);
// The general data of the last input read (machine, memory model, producer kind, byte order, flags).
const ElfGenData &LINK_LastGenData();

// The relocations of an object, read once from its section: those in [value, value + size). False when its
// input cannot be positioned (the reader's error is pending).
bool LINK_LoadRelocations(LinkObject &object);
// The relocations that lie in an object's own range: for an object inside a section unit those of its unit
// that fall into [value, value + size), otherwise its own. False as LINK_LoadRelocations.
bool LINK_ObjectReferences(LinkObject &object, std::vector<ElfRelocation> &references);
// The same relocations where they are kept (in offset order, as read): valid for the rest of the link.
struct RelocationSpan {
  const ElfRelocation *first = nullptr;
  const ElfRelocation *last = nullptr;
  const ElfRelocation *begin() const { return first; }
  const ElfRelocation *end() const { return last; }
};
bool LINK_ObjectReferenceSpan(LinkObject &object, RelocationSpan &references);
// Notes for the objects of a unit whose relocations are read (mostly in rising order of value) the stretches
// that LINK_ObjectReferenceSpan answers, in one walk over the unit's relocations.
void LINK_NoteUnitReferenceSpans(const UnitEntry &unit, std::span<LinkObject *const> objects);
// The object that a relocation of `object` refers to (by symbol number in the object's input), or nullptr.
LinkObject *LINK_RelocationTarget(const LinkObject &object, const ElfRelocation &relocation);
