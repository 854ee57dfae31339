// The link database: link objects, the global name table, the inputs read and the import of their symbols.
#include "linkdb.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "COMMON/files.h"
#include "COMMON/messages.h"
#include "COMMON/msgout.h"
#include "messages.h"
#include "options.h"
#include "phases.h"
#include "processor.h"
#include "sections.h"
#include "utils.h"

namespace {

constexpr uint32_t kLocalBucketCounts[] = {59, 113, 151, 313, 613, 1229, 2339, 3671, 3989};

// Section names whose objects may be defined by several inputs without a message.
constexpr const char *kSharedSections[] = {"GEN_FUNCS_SEGMENT", "VIRTUAL_TABLE_SEGMENT"};

struct PlacementCursor {
  int32_t fileIndex = 0;
  size_t listIndex = 0;
  LinkObject *last = nullptr;
};

struct Database {
  // The link objects, in chunks that never move: one allocation for many objects.
  std::vector<std::unique_ptr<LinkObject[]>> objectChunks;
  size_t chunkUsed = 0;
  size_t chunkSize = 0;
  size_t objectCount = 0;
  // The global name table: open addressing on the name's hash, a power of two of slots that doubles
  // when it is three quarters full. The first object entered under a name keeps it; nothing is ever removed.
  // Each slot holds the hash of its object's name beside the object, so that a probe reads one place and
  // no other object.
  struct GlobalEntry {
    LinkObject *object = nullptr;
    uint32_t key = 0;
  };
  std::vector<GlobalEntry> globalSlots;
  size_t globalCount = 0;
  // The import looks a global name up and, when it is not there, makes its object and enters it: the
  // lookup's empty slot is taken for that object while the table has had no name added since (nothing is
  // ever removed, so the count tells).
  size_t missSlot = SIZE_MAX;
  size_t missCount = 0;
  const LinkObject *missObject = nullptr;
  std::deque<LinkData> inputs; // one per input read, in reading order
  LinkData *current = nullptr;
  std::vector<int32_t> placedSections;
  std::unordered_set<int32_t> placedSectionSet; // the same, to find one
  std::vector<LinkObject *> specials;
  std::vector<LinkObject *> fixedUnits;
  std::unordered_set<const LinkObject *> fixedUnitSet; // the same, to find one
  uint32_t startDataAddress = 0;
  ElfGenData lastGenData;
  bool dwarfFixed = false;
  int32_t dwarfVersion = 0;
  // The processor check of the input being read, made once for it by whichever asks first.
  bool inputChecked = false;
  int32_t inputCheckAnswer = 0;
  std::string readingName; // the NAMES entry being read, as the user wrote it (or its -L path)
  // The sections whose segment type refused the variables of an input (reported once each).
  std::unordered_set<int32_t> refusedDataSections;
  // Iteration positions.
  std::unordered_map<int32_t, PlacementCursor> placementCursors;
  LinkData *fileCursorData = nullptr;
  size_t fileCursorIndex = 0;
  LinkObject *fileCursorLast = nullptr;
  bool started = false;
};

Database db;

// Small: a link of few inputs has few names, and the table doubles as it fills.
constexpr size_t kFirstGlobalSlots = 256;
// The chunks of link objects double from the first to the largest: a small link touches little memory.
constexpr size_t kFirstObjectChunk = 64;
constexpr size_t kObjectChunk = 1024;

// The slot of a name in the global table: the one holding it, or the empty slot where it would go.
size_t GlobalSlot(std::string_view name, uint32_t key) {
  size_t mask = db.globalSlots.size() - 1;
  for (size_t i = key & mask;; i = (i + 1) & mask) {
    const Database::GlobalEntry &slot = db.globalSlots[i];
    if (!slot.object || (slot.key == key && slot.object->name == name))
      return i;
  }
}

void GrowGlobalTable() {
  std::vector<Database::GlobalEntry> old(db.globalSlots.size() * 2);
  old.swap(db.globalSlots);
  size_t mask = db.globalSlots.size() - 1;
  // The keys come from the old table, not from the objects: moving the names costs no visit to each object.
  for (const Database::GlobalEntry &entry : old) {
    if (!entry.object)
      continue;
    size_t i = entry.key & mask;
    while (db.globalSlots[i].object)
      i = (i + 1) & mask;
    db.globalSlots[i] = entry;
  }
}

// Enters a global or weak object; a name already entered keeps its first object, which every lookup finds.
void EnterGlobal(LinkObject *object) {
  size_t slot = object == db.missObject && db.missSlot != SIZE_MAX && db.missCount == db.globalCount
                    ? db.missSlot
                    : GlobalSlot(object->name, object->nameKey);
  db.missObject = nullptr;
  if (db.globalSlots[slot].object)
    return;
  db.globalSlots[slot] = {object, object->nameKey};
  if (++db.globalCount * 4 > db.globalSlots.size() * 3)
    GrowGlobalTable();
}

// The base name of an input: its own name up to the first '.'.
std::string BaseName(const std::string &name) { return name.substr(0, name.find('.')); }

// A section name as its input places it: names beginning with "_ORG" are made unique per input.
std::string OrgName(const std::string &base, const std::string &name) {
  return name.rfind("_ORG", 0) == 0 ? base + "_" + name : name;
}

std::string InputName(int32_t fileIndex) {
  std::string name;
  ELF_FileNameOf(fileIndex, name);
  return name;
}

// The inputs that a name selects (a name before a colon, or of mark type 2), in file order: a library's
// file name selects all of its members.
std::vector<int32_t> MatchingInputs(const std::string &name) {
  std::vector<int32_t> found;
  for (int32_t i = 0; i < ELF_InputCount(); ++i)
    if (ELF_InputMatches(i, name))
      found.push_back(i);
  return found;
}

// The section-table id of an input's section. The variables of a no-bits section make it a data section:
// placed into a segment that holds no variables (READ_ONLY), the section is refused with 1112, once, into
// `answers` (it would otherwise go on without a kind, as though no input had it).
bool SectionIdOf(std::string_view name, bool noBits, int32_t &id, int32_t &answers) {
  int32_t entered = noBits ? SECT_Enter(name, KIND_DATA, id) : SECT_Lookup(name, id);
  if (entered == SECT_OK)
    return true;
  if (SECT_Find(name, id) != SECT_OK)
    return false;
  if (entered == SECT_KIND_QUALIFIER && db.refusedDataSections.insert(id).second) {
    int32_t qualifier = QUAL_NOT_SET;
    SECT_Qualifier(id, qualifier);
    answers |=
        LINK_MessageAt(PRM_PlacementWhere(id), 1112, std::string(name).c_str(), QualifierName(qualifier));
  }
  return true;
}

UnitEntry *UnitOf(LinkData &data, int32_t sectionIndex) {
  uint32_t index = static_cast<uint32_t>(sectionIndex);
  if (index < LinkData::kDenseSectionLimit) {
    uint32_t slot = index < data.unitBySection.size() ? data.unitBySection[index] : LinkData::kNoUnit;
    return slot == LinkData::kNoUnit ? nullptr : &data.units[slot];
  }
  auto it = data.unitBySpecialSection.find(sectionIndex);
  return it == data.unitBySpecialSection.end() ? nullptr : &data.units[it->second];
}

// Records the unit about to be appended to data.units as the one of its section index, unless the index has
// one already.
void NoteUnit(LinkData &data, int32_t sectionIndex) {
  uint32_t index = static_cast<uint32_t>(sectionIndex);
  if (index >= LinkData::kDenseSectionLimit) {
    data.unitBySpecialSection.emplace(sectionIndex, data.units.size());
    return;
  }
  if (index >= data.unitBySection.size())
    data.unitBySection.resize(size_t{index} + 1, LinkData::kNoUnit);
  if (data.unitBySection[index] == LinkData::kNoUnit)
    data.unitBySection[index] = static_cast<uint32_t>(data.units.size());
}

// The sections that the input being read places at an address must end inside the processor's address
// space: the output would otherwise be made as large as a damaged one claims.
int32_t CheckPlacedSections(int32_t fileIndex) {
  const InputFile *input = ELF_Input(fileIndex);
  if (!input || input->IsExecutable())
    return 0;
  uint32_t highest = HighestAddress();
  int32_t answers = 0;
  for (const ElfSectionHeader &sh : input->sections) {
    if ((sh.type != ELF_SHT_PROGBITS && sh.type != ELF_SHT_NOBITS) || !sh.IsPlaced() || sh.size == 0)
      continue;
    uint64_t end = uint64_t{sh.addr} + sh.size - 1;
    if (end > highest)
      answers |= LINK_Message(1128, sh.nameText.c_str(), input->DisplayName().c_str(),
                              static_cast<unsigned long>(end), static_cast<unsigned long>(highest));
  }
  return answers;
}

// The input being read as its messages name it: the NAMES entry, or for a library's member (whose own name
// differs from the library's) the member and the library.
std::string ReadingText(const std::string &ownName) {
  size_t slash = db.readingName.find_last_of("/\\");
  std::string_view last = std::string_view(db.readingName).substr(slash == std::string::npos ? 0 : slash + 1);
  return ownName.empty() || ownName == last ? db.readingName : ownName + " - " + db.readingName;
}

// The processor and memory-model checks of the input being read, once per input however often asked.
int32_t CheckProcessorOnce(uint16_t machine, const std::string &ownName) {
  if (!db.inputChecked) {
    db.inputChecked = true;
    db.inputCheckAnswer = SelectProcessor(machine, ReadingText(ownName));
  }
  return db.inputCheckAnswer;
}

} // namespace

namespace {

// Sorts an input's list by section, then value, keeping equal keys in arrival order. An input has few
// sections (its undefined names have one key of their own): the items are taken section by section, in
// rising order of sections, and each section's items (mostly in order already) are sorted by value.
void SortInputList(std::vector<LinkData::ListItem> &list) {
  constexpr size_t kMostSections = 16;
  auto byValue = [](const LinkData::ListItem &a, const LinkData::ListItem &b) { return a.value < b.value; };
  std::vector<uint32_t> sections;
  for (const LinkData::ListItem &item : list)
    if (std::find(sections.begin(), sections.end(), item.section) == sections.end()) {
      sections.push_back(item.section);
      if (sections.size() > kMostSections) {
        // An input of many sections lists their symbols section by section, with few out of order (a label
        // at the start of its section comes after the sections' own symbols): its rising runs are merged.
        SORT_StableRuns(list, [](const LinkData::ListItem &a, const LinkData::ListItem &b) {
          return a.section != b.section ? a.section < b.section : a.value < b.value;
        });
        return;
      }
    }
  std::sort(sections.begin(), sections.end());
  std::vector<LinkData::ListItem> sorted;
  sorted.reserve(list.size());
  for (uint32_t section : sections) {
    size_t from = sorted.size();
    for (const LinkData::ListItem &item : list)
      if (item.section == section)
        sorted.push_back(item);
    auto part = sorted.begin() + static_cast<std::ptrdiff_t>(from);
    if (!std::is_sorted(part, sorted.end(), byValue))
      std::stable_sort(part, sorted.end(), byValue);
  }
  list.swap(sorted);
}

} // namespace

const std::vector<LinkObject *> &LinkData::Objects() {
  if (!sorted) {
    SortInputList(list);
    ordered.clear();
    ordered.reserve(list.size());
    for (const ListItem &item : list)
      ordered.push_back(item.object);
    sorted = true;
  }
  return ordered;
}

void LK_Init() {
  if (db.started)
    return;
  db = Database();
  db.globalSlots.assign(kFirstGlobalSlots, {});
  db.started = true;
}

void LK_Exit() { db = Database(); }

uint32_t LK_GlobalBucket(std::string_view name) {
  uint32_t sum = 0;
  for (char c : name)
    sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
  return sum % LK_GLOBAL_BUCKETS;
}

uint32_t LK_LocalBucketCount(uint32_t symbolCount) {
  uint32_t chosen = kLocalBucketCounts[0];
  for (uint32_t count : kLocalBucketCounts)
    if (count <= symbolCount / 2)
      chosen = count;
  return chosen;
}

namespace {

// A new link object whose name has the hash `key` already.
LinkObject *NewObject(std::string_view name, bool named, uint32_t key) {
  LK_Init();
  if (db.objectChunks.empty() || db.chunkUsed == db.chunkSize) {
    db.chunkSize = db.objectChunks.empty() ? kFirstObjectChunk : std::min(db.chunkSize * 2, kObjectChunk);
    db.objectChunks.push_back(std::make_unique<LinkObject[]>(db.chunkSize));
    db.chunkUsed = 0;
  }
  LinkObject *object = &db.objectChunks.back()[db.chunkUsed++];
  ++db.objectCount;
  // Appended to the fresh, empty name: the copy need not reckon with overlapping bytes.
  object->name.append(name.data(), name.size());
  object->named = named;
  object->nameKey = key;
  return object;
}

// The global object of a name whose hash is `key`, or nullptr; a miss is remembered for the insert.
LinkObject *FindGlobal(std::string_view name, uint32_t key) {
  db.missSlot = SIZE_MAX;
  if (db.globalSlots.empty())
    return nullptr;
  size_t slot = GlobalSlot(name, key);
  LinkObject *found = db.globalSlots[slot].object;
  if (!found) {
    db.missSlot = slot;
    db.missCount = db.globalCount;
  }
  return found;
}

} // namespace

size_t LK_ObjectCount() { return db.objectCount; }

LinkObject *LK_LO_Create(std::string_view name, bool named) { return NewObject(name, named, NameKey(name)); }

LinkData *LK_LH_Create(uint32_t symbolCount, int32_t fileIndex) {
  LK_Init();
  db.inputs.emplace_back();
  LinkData *data = &db.inputs.back();
  data->fileIndex = fileIndex;
  data->bucketCount = LK_LocalBucketCount(symbolCount);
  // Symbol numbers run from 0 to the symbol count: each has a slot of its own.
  data->bySymbol.assign(size_t{symbolCount} + 1, nullptr);
  data->list.reserve(symbolCount);
  data->ordered.reserve(symbolCount);
  db.current = data;
  return data;
}

LinkObject *LK_LO_Find(std::string_view name) { return FindGlobal(name, NameKey(name)); }

LinkObject *LK_LO_FindInList(LinkData &data, std::string_view name) {
  for (LinkObject *o : data.Objects())
    if (o->named && o->name == name)
      return o;
  return nullptr;
}

LinkObject *LK_LO_FindLocal(const LinkData &data, uint32_t key) {
  if (key < data.bySymbol.size())
    return data.bySymbol[key];
  for (const auto &[other, object] : data.otherKeys)
    if (other == key)
      return object;
  return nullptr;
}

bool LK_LO_Insert(LinkObject *object, uint32_t key) {
  LinkData *data = db.current;
  if (!data || LK_LO_FindLocal(*data, key))
    return false;
  if (key < data->bySymbol.size())
    data->bySymbol[key] = object;
  else
    data->otherKeys.emplace_back(key, object);

  LinkData::ListItem item{static_cast<uint32_t>(object->sectionIndex), object->value, object};
  if (data->sorted && !data->list.empty()) {
    const LinkData::ListItem &last = data->list.back();
    if (item.section < last.section || (item.section == last.section && item.value < last.value))
      data->sorted = false;
  }
  data->list.push_back(item);
  if (data->sorted)
    data->ordered.push_back(object);

  if ((object->binding == 1 || object->binding == 2) && !object->inGlobalTable && object->named) {
    EnterGlobal(object);
    object->inGlobalTable = true;
  }
  return true;
}

bool LK_AddressOf(const LinkData *data, uint32_t key, uint32_t &address) {
  if (key == 0) {
    address = 0;
    return true;
  }
  LinkObject *object = data ? LK_LO_FindLocal(*data, key) : nullptr;
  if (!object || !((object->flags & LO_USED) || object->IsSectionOrFile()))
    return false;
  address = object->address;
  return true;
}

void LINK_Init() {
  ELF_ReaderInit();
  LK_Init();
}

void LINK_Exit() {
  ELF_ReaderExit();
  LK_Exit();
}

int32_t LINK_SectionCallback(uint16_t machine, const std::string &fileName, uint32_t flags,
                             const std::string &sectionName, uint32_t address, uint32_t size, int32_t &slot) {
  CheckProcessorOnce(machine, fileName);

  bool write = flags & ELF_SHF_WRITE, alloc = flags & ELF_SHF_ALLOC, execute = flags & ELF_SHF_EXECINSTR;
  int32_t kind = write && alloc ? KIND_DATA : alloc && execute ? KIND_CODE : alloc ? KIND_CONST : KIND_NONE;
  int32_t qualifier = (flags & ELF_SHF_NOINIT) ? QUAL_NO_INIT
                      : write && alloc         ? QUAL_READ_WRITE
                                               : QUAL_READ_ONLY;
  int32_t id = -1;
  int32_t result;
  // Most sections are entered by their own names; a name made for the input is made only where it is one.
  std::string made;
  std::string_view name = sectionName;
  int32_t shownQualifier = qualifier;
  if ((address != 0 && size != 0) || (flags & ELF_SHF_NOINIT)) {
    // The input places the section at its address: it gets a segment and a placement of its own.
    made = OrgName(BaseName(fileName), sectionName);
    name = made;
    result = SECT_Enter(name, kind, id);
    if (result == SECT_OK) {
      SECT_SetQualifier(id, qualifier);
      if (KindFitsQualifier(kind, qualifier) != 0)
        result = SECT_KIND_QUALIFIER;
    }
    if (result == SECT_OK)
      LINK_AbsSegment(qualifier, address, size, made, id);
  } else {
    if (name == std::string_view("_SEC000000")) {
      made = BaseName(fileName) + sectionName;
      name = made;
    }
    result = SECT_Enter(name, kind, id);
    if (id >= 0)
      SECT_Qualifier(id, shownQualifier);
  }
  if (result == SECT_KIND_DIFFERS || result == SECT_KIND_QUALIFIER) {
    if (LINK_MessageAt(PRM_PlacementWhere(id), 1112, std::string(name).c_str(), QualifierName(shownQualifier)))
      return 0;
  }
  if (result == SECT_NONE_LEFT) {
    // A section without an entry would be left out of the link without a word.
    std::string reason = "too many sections (at most " + std::to_string(SECT_TABLE_SIZE) + ")";
    LINK_Message(LMSG_CANT_PROCEED, reason.c_str());
    return 0;
  }
  slot = id;
  return 1;
}

namespace {

enum class Outcome { kNothing, kDefine, kTakeOver };

struct ImportContext {
  int32_t fileIndex;
  LinkData *data;
  bool romLibrary;
  bool sectionUnits;
  bool fromLibrary;
  std::string base;
  std::string fileName;
};

bool SharedSectionException(const LinkObject &object, const ElfSymbol &symbol) {
  std::string placementName;
  if (object.placement < 0 || SECT_Name(object.placement, placementName) != SECT_OK)
    return false;
  for (const char *shared : kSharedSections)
    if (placementName == shared && placementName == symbol.sectionName)
      return true;
  return false;
}

// Resolution of a global or weak symbol against the object already named so.
Outcome Resolve(const LinkObject &object, const ElfSymbol &symbol, bool symbolDefined,
                const ImportContext &ctx, int32_t &answers) {
  bool objectDefined = !object.IsUndefined();
  bool objectGlobal = object.binding == 1, objectWeak = object.binding == 2;
  bool symbolGlobal = symbol.binding == 1, symbolWeak = symbol.binding == 2;
  bool sameType = (object.kind & 0xF) == (symbol.kind & 0xF);

  if (!objectDefined && symbolDefined && object.binding == symbol.binding)
    return Outcome::kDefine;
  if (objectGlobal && objectDefined && symbolGlobal && symbolDefined) {
    if (object.IsSectionOrFile() || symbol.kind == SYMKIND_SECTION || symbol.kind == SYMKIND_FILE)
      return Outcome::kNothing;
    bool shared = SharedSectionException(object, symbol);
    std::string oldFile = InputName(object.fileIndex);
    if (!(object.flags & LO_LIBRARY) && !ctx.fromLibrary) {
      if (!shared)
        answers |= LINK_Message(1818, static_cast<unsigned long>(symbol.number),
                                std::string(symbol.name).c_str(), ctx.fileName.c_str(), oldFile.c_str());
    } else if (object.size != symbol.size && !shared) {
      answers |= LINK_Message(1919, std::string(symbol.name).c_str(), ctx.fileName.c_str(), oldFile.c_str());
    }
    return Outcome::kNothing;
  }
  if (objectWeak && objectDefined && symbolWeak && symbolDefined) {
    if (object.size != symbol.size)
      answers |= LINK_Message(1820, std::string(symbol.name).c_str(), ctx.fileName.c_str(),
                              InputName(object.fileIndex).c_str());
    return Outcome::kNothing;
  }
  if (!symbolDefined && object.binding == symbol.binding)
    return Outcome::kNothing;
  if (objectWeak && symbolGlobal) {
    if (sameType)
      return symbolDefined ? Outcome::kDefine : Outcome::kTakeOver;
    if (!objectDefined)
      return symbolDefined ? Outcome::kDefine : Outcome::kTakeOver;
    // A global definition replaces a weak one whatever its type; a global reference leaves it.
    return symbolDefined ? Outcome::kDefine : Outcome::kNothing;
  }
  if (objectGlobal && symbolWeak) {
    // A weak definition satisfies a global that nothing has defined yet.
    return !objectDefined && symbolDefined ? Outcome::kDefine : Outcome::kNothing;
  }
  return Outcome::kNothing;
}

void Define(LinkObject &object, const ElfSymbol &symbol, int32_t placement, const ImportContext &ctx) {
  object.kind = static_cast<uint8_t>(symbol.kind);
  object.sectionIndex = static_cast<int32_t>(symbol.sectionIndex);
  object.value = symbol.value;
  object.size = symbol.size;
  object.placement = placement;
  if (symbol.kind == SYMKIND_SPECIAL) {
    if (ctx.sectionUnits)
      object.flags = 0;
    if (symbol.sectionIndex != 0)
      db.specials.push_back(&object);
    else
      object.address = symbol.value;
  } else if (ctx.sectionUnits && symbol.kind != SYMKIND_SECTION) {
    object.flags |= LO_INUNIT;
    LinkObject *unitObject = ctx.data->commonUnit;
    if (symbol.sectionIndex != ELF_SHN_COMMON) {
      UnitEntry *unit = UnitOf(*ctx.data, static_cast<int32_t>(symbol.sectionIndex));
      unitObject = unit ? unit->object : nullptr;
    }
    if (unitObject) {
      if (symbol.kind == SYMKIND_IDATA)
        unitObject->flags |= LO_WRITABLE;
      if (unitObject == ctx.data->commonUnit) {
        // Commons lie one after the other in the common area, in symbol-table order.
        object.value = unitObject->size;
        unitObject->size += symbol.size;
      }
    }
  } else if (ctx.sectionUnits && symbol.hasSectionName) {
    object.flags |= LO_SECTUNIT;
  }
  if (ctx.fromLibrary)
    object.flags |= LO_LIBRARY;
}

// Binding and input, and the fixing of placed objects and of every object of a ROM library.
void TakeOverAndFix(LinkObject &object, const ElfSymbol &symbol, int32_t placement, bool placed,
                    const ImportContext &ctx) {
  object.binding = static_cast<uint8_t>(symbol.binding);
  object.fileIndex = ctx.fileIndex;
  if (!placed && !ctx.romLibrary)
    return;
  if (object.IsSectionOrFile()) {
    if (ctx.sectionUnits) {
      object.flags |= LO_FIXED | LO_FIXEDUNIT;
      object.address = 0xFFFFFFFF;
    }
    if (placed && placement >= 0 && db.placedSectionSet.insert(placement).second)
      db.placedSections.push_back(placement);
  } else {
    object.flags |= LO_FIXED;
    if (ctx.sectionUnits || ctx.romLibrary)
      object.flags |= LO_FIXEDUNIT;
    if (ctx.sectionUnits)
      object.flags |= LO_USED;
    object.address =
        placed && symbol.placement == 2 ? ELF_GetSectAddr(symbol.sectionIndex) + symbol.value : symbol.value;
    if (placed && symbol.placement == 1) {
      UnitEntry *unit = UnitOf(*ctx.data, static_cast<int32_t>(symbol.sectionIndex));
      if (unit && unit->object && symbol.value < unit->object->address)
        unit->object->address = symbol.value;
    }
    if (!ctx.romLibrary)
      object.flags |= LO_PLACED;
  }
  if (ctx.romLibrary)
    object.flags |= LO_ROMLIB;
}

} // namespace

int32_t LINK_ImportSymbols(int32_t fileIndex, LinkData &data, bool romLibrary, bool sectionUnits,
                           bool fromLibrary) {
  const InputFile *input = ELF_Input(fileIndex);
  if (!input)
    return LINK_Message(1934, "Internal");
  db.current = &data;
  ImportContext ctx{fileIndex,      &data, romLibrary, sectionUnits, fromLibrary, BaseName(input->OwnName()),
                    input->fileName};
  int32_t answers = 0;
  // The section of the symbol before: the symbols of one section mostly come together, and asking the
  // section table again answers the same.
  struct {
    bool valid = false;
    bool noBits = false;
    std::string_view name;
    int32_t id = LO_NO_PLACEMENT;
  } last;
  ElfSymbol symbol;
  while (ELF_GetNextSymboyl(symbol)) {
    if (symbol.number == 0)
      continue;
    bool placed = !romLibrary && symbol.placement != 0;

    // The placement: the section-table id of the section the symbol goes to. (The names are compared as
    // views, which compare their lengths first.)
    int32_t placement = LO_NO_PLACEMENT;
    if (symbol.kind == SYMKIND_SPECIAL) {
      placement = LO_PLACEMENT_SPECIAL;
    } else if (symbol.hasSectionName) {
      if (romLibrary) {
        placement = LO_PLACEMENT_ROMLIB;
        if (symbol.sectionName == std::string_view(".startData"))
          db.startDataAddress = ELF_GetSectAddr(symbol.sectionIndex);
      } else if (symbol.sectionName == std::string_view(".common")) {
        SECT_Enter(".common", KIND_DATA, placement);
      } else if (placed && sectionUnits) {
        // Objects of a placed section follow their unit; only the unit gets a placement.
        if (symbol.kind == SYMKIND_SECTION || symbol.kind == SYMKIND_FILE)
          SectionIdOf(OrgName(ctx.base, std::string(symbol.sectionName)), symbol.noBits, placement, answers);
      } else if (!placed && sectionUnits && symbol.sectionName == std::string_view("_SEC000000")) {
        SectionIdOf(ctx.base + std::string(symbol.sectionName), symbol.noBits, placement, answers);
      } else if (last.valid && last.noBits == symbol.noBits && last.name == symbol.sectionName) {
        placement = last.id;
      } else {
        SectionIdOf(symbol.sectionName, symbol.noBits, placement, answers);
        last = {true, symbol.noBits, symbol.sectionName, placement};
      }
    }

    // An input linked by section units keeps its commons in one common unit.
    bool madeCommonUnit = false;
    if (sectionUnits && symbol.sectionIndex == ELF_SHN_COMMON && symbol.kind != SYMKIND_SPECIAL &&
        !data.commonUnit) {
      LinkObject *unit = LK_LO_Create(symbol.sectionName);
      unit->kind = SYMKIND_SECTION;
      unit->sectionIndex = LO_SECTION_COMMON;
      unit->placement = placement;
      unit->flags = LO_SECTUNIT | LO_COMMONUNIT;
      unit->fileIndex = fileIndex;
      data.commonUnit = unit;
      LK_LO_Insert(unit, LK_COMMON_UNIT_KEY);
      madeCommonUnit = true;
    }

    // A global with a size but no section is a tentative definition: a weak data object in .common that
    // never defines a new object by itself.
    bool undefined = symbol.sectionIndex == 0 && symbol.kind != SYMKIND_SPECIAL;
    bool tentative = undefined && symbol.binding == 1 && symbol.kind == SYMKIND_UNDEFINED && symbol.size != 0;
    if (tentative) {
      symbol.kind = SYMKIND_DATA;
      symbol.binding = 2;
      SECT_Enter(".common", KIND_DATA, placement);
    }
    bool defined = !undefined;

    LinkObject *object = nullptr;
    bool created = false;
    if (symbol.binding == 0) {
      if (LinkObject *clash = LK_LO_FindLocal(data, symbol.number)) {
        answers |=
            LINK_Message(1821, std::string(symbol.name).c_str(), clash->name.c_str(), ctx.fileName.c_str());
        continue;
      }
      object = LK_LO_Create(symbol.name);
      created = true;
    } else {
      uint32_t key = NameKey(symbol.name);
      object = FindGlobal(symbol.name, key);
      if (!object) {
        object = NewObject(symbol.name, true, key);
        created = true;
        db.missObject = object;
      }
    }

    if (symbol.hasSectionName && sectionUnits && (symbol.kind == SYMKIND_SECTION || madeCommonUnit)) {
      if (placement >= 0)
        SECT_SetUnit(placement);
      NoteUnit(data, static_cast<int32_t>(symbol.sectionIndex));
      data.units.push_back({static_cast<int32_t>(symbol.sectionIndex),
                            madeCommonUnit ? data.commonUnit : object, UNIT_IS_UNIT});
    }

    Outcome outcome = created ? (defined ? Outcome::kDefine : Outcome::kTakeOver)
                              : Resolve(*object, symbol, defined, ctx, answers);
    if (outcome == Outcome::kDefine)
      Define(*object, symbol, placement, ctx);
    if (outcome != Outcome::kNothing)
      TakeOverAndFix(*object, symbol, placement, placed, ctx);
    if (!LK_LO_Insert(object, symbol.number))
      answers |= LINK_Message(1803, "LK_LO_Insert");
  }

  for (const UnitEntry &unit : data.units)
    if (unit.object && (unit.object->flags & LO_FIXEDUNIT) && db.fixedUnitSet.insert(unit.object).second)
      db.fixedUnits.push_back(unit.object);
  if (ELF_ReaderPendingError())
    answers |= ELF_ReportError();
  return answers;
}

int32_t LINK_ReadInput(const std::string &givenPath, int32_t *answersOut, const PrmWhere *where) {
  int32_t answers = 0;
  auto finish = [&](int32_t result) {
    if (answersOut)
      *answersOut = answers;
    return result;
  };

  // The path as given, then the -L directories with its file name.
  std::vector<std::string> candidates{givenPath};
  std::string directory, fileName;
  size_t slash = givenPath.find_last_of("/\\");
  fileName = slash == std::string::npos ? givenPath : givenPath.substr(slash + 1);
  for (const std::string &dir : LINK_SearchDirs())
    candidates.push_back(FILE_MakePath(dir, fileName, ""));

  for (size_t c = 0; c < candidates.size(); ++c) {
    std::string path = candidates[c];
    MSG_Printf(MSG_KIND_PLAIN, "Reading file '%s'\n", path.c_str());
    db.readingName = path;
    bool anyMember = false;
    bool checkFailed = false;
    for (;;) {
      db.inputChecked = false;
      db.inputCheckAnswer = 0;
      int32_t fileIndex = -1;
      int32_t opened = ELF_OpenInput(path, fileIndex, LINK_SectionCallback);
      if (opened == ELF_OPEN_CONTAINER_END)
        return finish(checkFailed ? LINK_READ_CHECK_FAILED : LINK_READ_LIBRARY_END);
      if (opened != ELF_OPEN_RELOCATABLE && opened != ELF_OPEN_EXECUTABLE &&
          opened != ELF_OPEN_LIBRARY_MEMBER && opened != ELF_OPEN_ARCHIVE_MEMBER) {
        // A file that cannot be opened is looked for in the next -L directory.
        if (!anyMember && ELF_ReaderPendingError() == ELF_ERR_CANNOT_OPEN && c + 1 < candidates.size()) {
          ELF_ReaderClearError();
          break;
        }
        bool notOpened = ELF_ReaderPendingError() == ELF_ERR_CANNOT_OPEN;
        answers |= notOpened && where ? ELF_ReportErrorAt(*where) : ELF_ReportError();
        return finish(notOpened ? LINK_READ_FAILED : LINK_READ_DAMAGED);
      }
      bool member = opened == ELF_OPEN_LIBRARY_MEMBER || opened == ELF_OPEN_ARCHIVE_MEMBER;
      anyMember = anyMember || member;

      ElfGenData general;
      if (!ELF_GetGenData(general)) {
        ELF_ReaderClearError();
        ELF_CloseCurrent();
        return finish(LINK_READ_NO_GEN_DATA);
      }
      db.lastGenData = general;
      const InputFile *input = ELF_Input(fileIndex);
      std::string ownName = input ? input->OwnName() : std::string();
      int32_t check = CheckProcessorOnce(general.machine, ownName);
      check |= CheckMemoryModel(general.memoryModel, ReadingText(ownName));
      if (check == 0)
        check |= CheckPlacedSections(fileIndex);
      checkFailed = checkFailed || check != 0;
      answers |= check;

      if (!LINK_Strip()) {
        if (!db.dwarfFixed) {
          db.dwarfFixed = true;
          db.dwarfVersion = general.debugKind;
        } else if (general.debugKind != db.dwarfVersion) {
          answers |= LINK_Message(1922, general.fileName.c_str());
          db.dwarfVersion = 0;
        }
      }

      LinkData *data = LK_LH_Create(ELF_SymbolCount(), fileIndex);
      ELF_SetLocalHash(data);
      bool romLibrary = ELF_CurrentIsExecutable();
      bool sectionUnits = general.producerKind == 0 || general.producerKind == 'A';
      answers |= LINK_ImportSymbols(fileIndex, *data, romLibrary, sectionUnits, member);
      ELF_CloseCurrent();
      if (!member)
        return finish(checkFailed ? LINK_READ_CHECK_FAILED : opened);
    }
  }
  return finish(LINK_READ_FAILED);
}

namespace {

// Finds "input:name" or a plain name; `unknownInput` tells that the input before the colon is unknown.
LinkObject *FindObject(const std::string &name, bool &unknownInput) {
  unknownInput = false;
  size_t colon = name.find(':');
  if (colon == std::string::npos)
    return LK_LO_Find(name);
  std::vector<int32_t> inputs = MatchingInputs(name.substr(0, colon));
  if (inputs.empty()) {
    unknownInput = true;
    return nullptr;
  }
  std::string objectName = name.substr(colon + 1);
  for (int32_t index : inputs)
    if (LinkData *data = ELF_GetLocalHash(index))
      if (LinkObject *object = LK_LO_FindInList(*data, objectName))
        return object;
  return nullptr;
}

} // namespace

LinkObject *LINK_FindObject(const std::string &name, const PrmWhere &where) {
  bool unknownInput = false;
  LinkObject *object = FindObject(name, unknownInput);
  if (unknownInput)
    LINK_MessageAt(where, 1302, name.substr(0, name.find(':')).c_str());
  return object;
}

int32_t LINK_ForEach(int32_t markType, const std::string &name, const PrmWhere &where,
                     const std::function<int32_t(LinkObject &)> &callback) {
  switch (markType) {
  case 1: {
    bool unknownInput = false;
    LinkObject *object = FindObject(name, unknownInput);
    if (unknownInput)
      return LINK_MessageAt(where, 1302, name.substr(0, name.find(':')).c_str());
    if (!object)
      return LINK_MessageAt(where, 1106, name.c_str(), "");
    callback(*object);
    return 0;
  }
  case 2: {
    std::vector<int32_t> inputs = MatchingInputs(name);
    if (inputs.empty())
      return LINK_MessageAt(where, 1302, name.c_str());
    for (int32_t index : inputs)
      if (LinkData *data = ELF_GetLocalHash(index))
        for (LinkObject *object : std::vector<LinkObject *>(data->Objects()))
          if (!callback(*object))
            return 0;
    return 0;
  }
  case 7:
    for (LinkData &data : db.inputs)
      for (LinkObject *object : std::vector<LinkObject *>(data.Objects()))
        if (!callback(*object))
          return 0;
    return 0;
  default:
    return LINK_MessageAt(where, 1824, name.c_str());
  }
}

int32_t LINK_Mark(int32_t markType, const std::string &name, const PrmWhere &where) {
  return LINK_ForEach(markType, name, where, [](LinkObject &object) { return LINK_MarkObject(&object); });
}

bool LINK_PassesFilter(const LinkObject &object, int32_t filter) {
  switch (filter) {
  case 1:
    return object.kind == SYMKIND_CONST;
  case 2:
    return object.kind == SYMKIND_IDATA;
  case 3:
    return (object.kind & 0xF) == SYMKIND_DATA;
  case 4:
    return object.kind == SYMKIND_FUNCTION;
  default:
    return true;
  }
}

namespace {

bool Iterable(const LinkObject &object, int32_t filter) {
  if (!object.named)
    return false;
  if (object.IsSectionOrFile() && !(object.flags & LO_SECTUNIT))
    return false;
  return LINK_PassesFilter(object, filter);
}

} // namespace

bool LINK_NextInFile(const std::string &fileName, int32_t filter, LinkObject *&object) {
  LinkData *data = nullptr;
  size_t from = 0;
  if (object && object == db.fileCursorLast && db.fileCursorData) {
    data = db.fileCursorData;
    from = db.fileCursorIndex + 1;
  } else {
    int32_t index = -1;
    if (!ELF_GetFileNdx(fileName, index)) {
      ELF_ReaderClearError();
      object = nullptr;
      return false;
    }
    data = ELF_GetLocalHash(index);
    if (!data) {
      object = nullptr;
      return false;
    }
    if (object) {
      const std::vector<LinkObject *> &list = data->Objects();
      auto at = std::find(list.begin(), list.end(), object);
      if (at == list.end()) {
        object = nullptr;
        return false;
      }
      from = static_cast<size_t>(at - list.begin()) + 1;
    }
  }
  const std::vector<LinkObject *> &list = data->Objects();
  for (size_t i = from; i < list.size(); ++i) {
    if (Iterable(*list[i], filter)) {
      db.fileCursorData = data;
      db.fileCursorIndex = i;
      db.fileCursorLast = list[i];
      object = list[i];
      return true;
    }
  }
  db.fileCursorData = nullptr;
  db.fileCursorLast = nullptr;
  object = nullptr;
  return false;
}

std::vector<std::vector<LinkObject *>> LINK_ObjectsInPlacements(const std::vector<int32_t> &placements,
                                                                int32_t filter) {
  std::vector<std::vector<LinkObject *>> objects(placements.size());
  // No id, nothing to find: no walk over every object.
  if (placements.empty())
    return objects;
  std::unordered_map<int32_t, size_t> slot; // each id's first position
  for (size_t i = 0; i < placements.size(); ++i)
    slot.emplace(placements[i], i);
  for (int32_t fileIndex = 0; fileIndex < ELF_InputCount(); ++fileIndex) {
    LinkData *data = ELF_GetLocalHash(fileIndex);
    if (!data)
      continue;
    for (LinkObject *candidate : data->Objects()) {
      if (candidate->fileIndex != fileIndex || !Iterable(*candidate, filter))
        continue;
      auto found = slot.find(candidate->placement);
      if (found != slot.end())
        objects[found->second].push_back(candidate);
    }
  }
  // An id given twice has the same objects both times.
  for (size_t i = 0; i < placements.size(); ++i)
    if (size_t first = slot.find(placements[i])->second; first != i)
      objects[i] = objects[first];
  return objects;
}

bool LINK_NextInPlacement(int32_t placement, int32_t filter, LinkObject *&object) {
  PlacementCursor &cursor = db.placementCursors[placement];
  int32_t fileIndex = 0;
  size_t from = 0;
  if (object) {
    if (object != cursor.last) {
      object = nullptr;
      return false;
    }
    fileIndex = cursor.fileIndex;
    from = cursor.listIndex + 1;
  }
  for (; fileIndex < ELF_InputCount(); ++fileIndex, from = 0) {
    LinkData *data = ELF_GetLocalHash(fileIndex);
    if (!data)
      continue;
    const std::vector<LinkObject *> &list = data->Objects();
    for (size_t i = from; i < list.size(); ++i) {
      LinkObject *candidate = list[i];
      // A global object is in the list of every input that names it; it belongs to its defining one.
      if (candidate->placement == placement && candidate->fileIndex == fileIndex &&
          Iterable(*candidate, filter)) {
        cursor = {fileIndex, i, candidate};
        object = candidate;
        return true;
      }
    }
  }
  cursor = PlacementCursor();
  object = nullptr;
  return false;
}

void LINK_ObjectsInSection(LinkData &data, int32_t sectionIndex, std::vector<LinkObject *> &out) {
  const std::vector<LinkObject *> &list = data.Objects();
  if (data.ownListLength != list.size()) {
    // Gathered again whenever the list has grown: an object becomes an input's own only while that input is
    // imported, which also enters it in the input's list.
    data.ownBySection.clear();
    data.ownBySection.reserve(list.size());
    for (LinkObject *o : list)
      if (o->fileIndex == data.fileIndex)
        data.ownBySection.emplace_back(o->sectionIndex, o);
    // Taken in list order, the objects mostly come by section already (the list is sorted by section index,
    // though read as an unsigned number).
    auto bySection = [](const auto &a, const auto &b) { return a.first < b.first; };
    if (!std::is_sorted(data.ownBySection.begin(), data.ownBySection.end(), bySection))
      std::stable_sort(data.ownBySection.begin(), data.ownBySection.end(), bySection);
    data.ownListLength = list.size();
    // Where each of the input's own section numbers begins, so that each of thousands of sections is found
    // without a search; the reserved numbers (absolute, common) beyond them are searched for.
    const InputFile *input = ELF_Input(data.fileIndex);
    size_t sections = input ? input->sections.size() : 0;
    data.ownSectionStart.assign(sections + 1, 0);
    size_t position = 0;
    for (size_t section = 0; section <= sections; ++section) {
      while (position < data.ownBySection.size() &&
             (data.ownBySection[position].first < 0 ||
              static_cast<size_t>(data.ownBySection[position].first) < section))
        ++position;
      data.ownSectionStart[section] = static_cast<uint32_t>(position);
    }
  }
  auto first = data.ownBySection.begin(), last = first;
  if (sectionIndex >= 0 && static_cast<size_t>(sectionIndex) + 1 < data.ownSectionStart.size()) {
    first += data.ownSectionStart[static_cast<size_t>(sectionIndex)];
    last += data.ownSectionStart[static_cast<size_t>(sectionIndex) + 1];
  } else {
    first = std::lower_bound(data.ownBySection.begin(), data.ownBySection.end(), sectionIndex,
                             [](const auto &entry, int32_t index) { return entry.first < index; });
    last = std::upper_bound(first, data.ownBySection.end(), sectionIndex,
                            [](int32_t index, const auto &entry) { return index < entry.first; });
  }
  // The list gets its room at once, not by doubling as it grows.
  out.reserve(out.size() + static_cast<size_t>(last - first));
  for (auto it = first; it != last; ++it)
    if (it->second->fileIndex == data.fileIndex && it->second->sectionIndex == sectionIndex)
      out.push_back(it->second);
}

UnitEntry *LINK_FindUnit(int32_t fileIndex, int32_t sectionIndex) {
  LinkData *data = ELF_GetLocalHash(fileIndex);
  return data ? UnitOf(*data, sectionIndex) : nullptr;
}

void LINK_SetPlacement(LinkObject &object, int32_t placement) { object.placement = placement; }

void LINK_ResolveSpecial() {
  for (LinkObject *special : db.specials) {
    LinkData *data = ELF_GetLocalHash(special->fileIndex);
    LinkObject *base = data ? LK_LO_FindLocal(*data, static_cast<uint32_t>(special->sectionIndex)) : nullptr;
    if (base)
      special->address = base->address + special->value;
  }
}

uint32_t LINK_StartDataAddress() { return db.startDataAddress; }

int32_t LINK_DwarfVersion() { return db.dwarfVersion; }

const std::vector<int32_t> &LINK_PlacedSections() { return db.placedSections; }

const std::vector<LinkObject *> &LINK_SpecialObjects() { return db.specials; }

const std::vector<LinkObject *> &LINK_FixedUnits() { return db.fixedUnits; }

LinkData *LINK_InputData(int32_t fileIndex) { return ELF_GetLocalHash(fileIndex); }

const ElfGenData &LINK_LastGenData() { return db.lastGenData; }

bool LINK_LoadRelocations(LinkObject &object) {
  if (object.relocationsLoaded)
    return true;
  if (object.fileIndex < 0 || object.sectionIndex <= 0 ||
      static_cast<uint32_t>(object.sectionIndex) >= ELF_SHN_ABS || object.kind == SYMKIND_SPECIAL) {
    object.relocationsLoaded = true;
    return true;
  }
  if (!ELF_GetSymRelocList(object.fileIndex, static_cast<uint32_t>(object.sectionIndex), object.value,
                           object.size, object.relocations))
    return false;
  object.relocationsLoaded = true;
  return true;
}

bool LINK_ObjectReferenceSpan(LinkObject &object, RelocationSpan &references) {
  // Every step that follows references asks again for the same objects.
  if (object.unitReferencesKnown) {
    references = {object.unitReferences, object.unitReferences + object.unitReferenceCount};
    return true;
  }
  references = RelocationSpan();
  UnitEntry *unit =
      (object.flags & LO_INUNIT) ? LINK_FindUnit(object.fileIndex, object.sectionIndex) : nullptr;
  if (unit && unit->object && unit->object != &object) {
    // The unit reads the relocations of its whole section; its objects take their share of them. The list is
    // in offset order, so the share is one stretch of it.
    if (!LINK_LoadRelocations(*unit->object))
      return false;
    const std::vector<ElfRelocation> &all = unit->object->relocations;
    uint64_t end = uint64_t{object.value} + object.size;
    auto first = std::lower_bound(all.begin(), all.end(), object.value,
                                  [](const ElfRelocation &r, uint32_t offset) { return r.offset < offset; });
    auto last = std::lower_bound(first, all.end(), end,
                                 [](const ElfRelocation &r, uint64_t offset) { return r.offset < offset; });
    references = {all.data() + (first - all.begin()), all.data() + (last - all.begin())};
    object.unitReferences = references.first;
    object.unitReferenceCount = static_cast<uint32_t>(last - first);
    object.unitReferencesKnown = true;
    return true;
  }
  if (!LINK_LoadRelocations(object))
    return false;
  references = {object.relocations.data(), object.relocations.data() + object.relocations.size()};
  return true;
}

void LINK_NoteUnitReferenceSpans(const UnitEntry &unit, std::span<LinkObject *const> objects) {
  if (!unit.object || !unit.object->relocationsLoaded)
    return;
  const std::vector<ElfRelocation> &all = unit.object->relocations;
  if (!std::is_sorted(all.begin(), all.end(),
                      [](const ElfRelocation &a, const ElfRelocation &b) { return a.offset < b.offset; }))
    return; // left to LINK_ObjectReferenceSpan
  // The objects come in rising order of value: where one's stretch begins, the next one's is looked for.
  auto first = all.begin();
  uint32_t previous = 0;
  for (LinkObject *object : objects) {
    if (object == unit.object || object->unitReferencesKnown || !(object->flags & LO_INUNIT) ||
        LINK_FindUnit(object->fileIndex, object->sectionIndex) != &unit)
      continue;
    if (object->value < previous)
      first = all.begin();
    previous = object->value;
    while (first != all.end() && first->offset < object->value)
      ++first;
    uint64_t end = uint64_t{object->value} + object->size;
    auto last = first;
    while (last != all.end() && last->offset < end)
      ++last;
    object->unitReferences = all.data() + (first - all.begin());
    object->unitReferenceCount = static_cast<uint32_t>(last - first);
    object->unitReferencesKnown = true;
  }
}

bool LINK_ObjectReferences(LinkObject &object, std::vector<ElfRelocation> &references) {
  references.clear();
  RelocationSpan span;
  if (!LINK_ObjectReferenceSpan(object, span))
    return false;
  references.assign(span.begin(), span.end());
  return true;
}

LinkObject *LINK_RelocationTarget(const LinkObject &object, const ElfRelocation &relocation) {
  LinkData *data = ELF_GetLocalHash(object.fileIndex);
  return data ? LK_LO_FindLocal(*data, ELF_RelocSymbol(relocation)) : nullptr;
}
