#include "sections.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver.h"
#include "kpools.h"
#include "labels.h"
#include "listrec.h"
#include "source.h"
#include "target.h"

namespace {

// What placing an item needs of the target and of the listing choice, taken at the first item of an
// assembly: neither changes until the modules stop, and every instruction line asks.
struct PlacingRule {
  bool taken = false;
  bool packs = false; // the target packs items whose bytes are known, and no listing file shows them
  int32_t dataKind = 0;
  int32_t spaceKind = 0;
  int32_t placeholderKind = 0;

  // The section flag an item of the kind sets.
  uint32_t SectionFlag(int32_t kind) const {
    return kind == spaceKind ? OBJ_SPACE : kind == dataKind ? OBJ_DATA : OBJ_CODE;
  }
  // Whether an item of the kind and size may be packed: its bytes fit the slot's words.
  bool Packs(int32_t kind, int32_t size) const {
    return packs && kind != placeholderKind && size >= 0 &&
           (kind == spaceKind || size <= (kind == dataKind ? 4 : 8));
  }
  // Packs and SectionFlag at once, the instruction (neither data, space nor placeholder) first.
  bool Packs(int32_t kind, int32_t size, uint32_t &flag) const {
    if (kind != spaceKind && kind != dataKind && kind != placeholderKind) {
      flag = OBJ_CODE;
      return packs && static_cast<uint32_t>(size) <= 8;
    }
    flag = SectionFlag(kind);
    return Packs(kind, size);
  }
};

struct SectionState {
  int useCount = 0;
  SectionObject *first = nullptr;
  SectionObject *last = nullptr;
  std::unordered_map<std::string_view, SectionObject *> byName;
  SectionObject *current = nullptr;
  SectionObject *defaultSection = nullptr;
  SectionObject *beforeOffset = nullptr;
  bool offsetMode = false;
  int32_t nextSectionNumber = 0;
  int32_t orgCounter = 0;
  int32_t offCounter = 0;
  int32_t varCounter = 0;
  PlacingRule rule;
  // The line told of an address out of range (DispatchedLines): its label and its item lie past the end
  // alike, one message.
  uint64_t rangeToldLine = 0;
};
SectionState g;

// A2338 for an address out of range, once for the line being assembled.
void ReportOutOfRange(const Position &position, const char *text) {
  uint64_t line = DispatchedLines();
  if (line != 0 && line == g.rangeToldLine)
    return;
  g.rangeToldLine = line;
  ReportNumbered(2338, position, text);
}

const PlacingRule &Rule() {
  if (!g.rule.taken) {
    const TargetLayer &t = Target();
    g.rule.taken = true;
    g.rule.packs = t.packKnownItems && !ListingRecordsKept();
    g.rule.dataKind = t.dataItemKind;
    g.rule.spaceKind = t.spaceItemKind;
    g.rule.placeholderKind = t.placeholderItemKind;
  }
  return g.rule;
}

void Append(SectionObject *o) {
  if (g.last)
    g.last->next = o;
  else
    g.first = o;
  g.last = o;
  // Sections are found by name; a code object is found through its label ("_" + label name).
  if (o->flags & OBJ_SECTION)
    g.byName.emplace(std::string_view(o->name), o);
}

// The size of a size character: B 1, W 2, L 4 (either case). None gives `fallback`; another character
// reports 2310 and gives it too.
int32_t DataSize(char c, int32_t fallback) {
  switch (c) {
  case 0:
    return fallback;
  case 'B':
  case 'b':
    return 1;
  case 'W':
  case 'w':
    return 2;
  case 'L':
  case 'l':
    return 4;
  default:
    ReportNumberedAtToken(2310);
    return fallback;
  }
}

} // namespace

void SectionsStart() {
  if (g.useCount++ > 0)
    return;
  g.first = g.last = nullptr;
  g.byName.clear();
  g.nextSectionNumber = 0;
  g.orgCounter = g.offCounter = g.varCounter = 0;
  g.offsetMode = false;
  g.rangeToldLine = 0;
  g.beforeOffset = nullptr;
  g.rule = PlacingRule{};
  g.defaultSection = NewSection("_SEC000000", SECT_RELOCATABLE, 0, 2, true);
  g.current = g.defaultSection;
}

void SectionsStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  g.first = g.last = g.current = g.defaultSection = g.beforeOffset = nullptr;
  g.byName.clear();
  g.rule = PlacingRule{};
}

SectionObject *FirstObject() { return g.first; }
SectionObject *FindObject(std::string_view name) {
  auto it = g.byName.find(name);
  if (it != g.byName.end())
    return it->second;
  if (name.size() > 1 && name[0] == '_')
    if (LabelEntry *label = LookupLabel(name.substr(1)))
      if (label->object && std::string_view(label->object->name) == name)
        return label->object;
  return nullptr;
}
SectionObject *DefaultSection() { return g.defaultSection; }
SectionObject *CurrentSection() { return g.current; }
void SetCurrentSection(SectionObject *section) { g.current = section; }
int32_t CurrentLocation() { return g.current ? g.current->location : 0; }

SectionObject *NewSection(const char *name, int32_t kind, int32_t address, int32_t attribute, bool numbered) {
  KernelPool *pool = KMEM_MainPool();
  auto *s = KMEM_New<SectionObject>(pool);
  s->name = KMEM_CopyText(pool, name);
  s->kind = kind;
  s->address = kind == SECT_RELOCATABLE ? 0 : address;
  s->location = kind == SECT_OFFSET ? address : 0;
  s->highest = s->location;
  s->attribute = attribute;
  s->flags = OBJ_SECTION;
  s->index = numbered ? g.nextSectionNumber++ : -1;
  Append(s);
  return s;
}

SectionObject *NewCodeObject(const char *name, SectionObject *section, int32_t location) {
  KernelPool *pool = KMEM_MainPool();
  auto *o = KMEM_New<SectionObject>(pool);
  o->name = KMEM_CopyText(pool, name);
  o->parent = section;
  o->kind = section ? section->kind : SECT_RELOCATABLE;
  o->location = location;
  o->index = -1;
  o->attribute = 2;
  Append(o);
  return o;
}

void BeginOffsetMode(SectionObject *offsetSection) {
  if (!g.offsetMode)
    g.beforeOffset = g.current;
  g.offsetMode = true;
  g.current = offsetSection;
}

void EndOffsetMode() {
  if (!g.offsetMode)
    return;
  g.offsetMode = false;
  g.current = g.beforeOffset ? g.beforeOffset : g.defaultSection;
  g.beforeOffset = nullptr;
}

bool InOffsetMode() { return g.offsetMode; }

bool GeneratedName(const char *prefix, std::string &out) {
  int32_t *counter = prefix[1] == 'O' && prefix[2] == 'R' ? &g.orgCounter
                     : prefix[1] == 'O'                   ? &g.offCounter
                                                          : &g.varCounter;
  if (*counter >= 99999)
    return false;
  ++*counter;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%05d", static_cast<int>(*counter));
  out = std::string(prefix) + buffer;
  return true;
}

// Items with open values (and every item when a listing file is made) are CodeItems.
static_assert(sizeof(CodeItem) <= 64, "a code item keeps to one cache line");

CodeItem *NewCodeItem() { return KMEM_New<CodeItem>(KMEM_MainPool()); }

CodeItemDetail *NewCodeItemDetail() {
  KernelPool *pool = KMEM_MainPool();
  // Items made outside an assembly (tests that build one by hand) keep theirs for the process.
  return KMEM_New<CodeItemDetail>(pool ? pool : KMEM_ProcessPool());
}

// The last address a byte may have: the processor's, or the kernel's when the target names none.
static int64_t HighestAddress() {
  const uint32_t highest = Target().highestAddress;
  return highest ? std::min<int64_t>(highest, kHighestAddress) : kHighestAddress;
}

bool LocationInRange(const SectionObject *section, int64_t location, const Position &position) {
  int64_t address = location;
  if (section && section->kind == SECT_ABSOLUTE)
    address += section->address;
  const int64_t highest = HighestAddress();
  if (address >= 0 && address <= highest)
    return true;
  char text[48];
  std::snprintf(text, sizeof text, "Address out of range 0..0x%llX",
                static_cast<unsigned long long>(highest));
  ReportOutOfRange(position, text);
  return false;
}

namespace {

// A new chunk at the end of the section's store, for when the last one is full (or there is none).
ItemChunk *AppendChunk(SectionObject *s) {
  ItemChunk *c = s->lastChunk;
  // Chunks grow with the section: small sections stay small, large ones take few chunks.
  int32_t capacity = c ? std::min<int32_t>(c->capacity * 2, 4096) : 8;
  auto *chunk = static_cast<ItemChunk *>(
      KMEM_Alloc(KMEM_MainPool(), sizeof(ItemChunk) + sizeof(ItemSlot) * static_cast<size_t>(capacity)));
  chunk = new (chunk) ItemChunk{};
  chunk->capacity = capacity;
  if (c)
    c->next = chunk;
  else
    s->firstChunk = chunk;
  s->lastChunk = chunk;
  return chunk;
}

// A new slot at the end of the section's store; the offset is the item's. Every item takes this way: it is
// kept short enough to go inline.
inline ItemSlot &AppendSlot(SectionObject *s, int32_t offset) {
  ItemChunk *c = s->lastChunk;
  if (!c || c->used == c->capacity)
    c = AppendChunk(s);
  if (s->itemCount > 0 && offset < s->lastItemOffset)
    s->itemsUnordered = true;
  s->lastItemOffset = offset;
  ++s->itemCount;
  ItemSlot *slot = new (&c->Slots()[c->used++]) ItemSlot{};
  slot->offset = offset;
  return *slot;
}

// Keeps the line being assembled as the one that took the section past kSectionSizeLimit, for A1408.
[[gnu::noinline, gnu::cold]] void RememberLimitLine(SectionObject *s) {
  if (const LineRecord *line = CurrentLine())
    s->beyondLimit = line->position;
}

// Sets the section's flag and moves its location past an item of the size; answers the item's offset.
inline int32_t Take(SectionObject *s, uint32_t flag, int32_t size) {
  s->flags |= flag;
  int32_t offset = s->location;
  s->location += size;
  if (s->location > s->highest) {
    if (s->location > kSectionSizeLimit && s->highest <= kSectionSizeLimit)
      RememberLimitLine(s);
    s->highest = s->location;
  }
  return offset;
}

// Whether the last byte of an item would lie past 0xFFFF in an absolute section, on a processor of 16-bit
// addresses: in one that starts below 0x10000 in every model; in the small model in any (an ORG above 0xFFFF
// too, which places the line where the small model has no address, as running past 0xFFFF does). A banked
// model's pages are sections that start above 0xFFFF.
bool BeyondSixteenBits(const SectionObject *s, int64_t location) {
  const TargetLayer &t = Target();
  if (s->kind != SECT_ABSOLUTE || s->address + location <= 0xFFFF || !t.sixteenBitAddresses ||
      !t.sixteenBitAddresses())
    return false;
  bool small = !t.memoryModelLetter || t.memoryModelLetter() == 's';
  return s->address <= 0xFFFF || small;
}

// Section flag by kind, the location and size; answers the item's offset, or -1 when its last byte would
// have no address.
int32_t Advance(SectionObject *s, int32_t kind, int32_t size, const Position &position) {
  // An item is placed only when its last byte has an address: the location never wraps.
  if (size > 0 && !LocationInRange(s, static_cast<int64_t>(s->location) + size - 1, position))
    return -1;
  if (size > 0 && BeyondSixteenBits(s, static_cast<int64_t>(s->location) + size - 1)) {
    ReportOutOfRange(position, "Address out of range 0..0xFFFF");
    return -1;
  }
  return Take(s, Rule().SectionFlag(kind), size);
}

} // namespace

bool RoomForItems(int32_t size, const Position &position) {
  const SectionObject *s = g.current;
  if (!s || size <= 0)
    return true;
  int64_t last = static_cast<int64_t>(s->location) + size - 1;
  if (!LocationInRange(s, last, position))
    return false;
  if (BeyondSixteenBits(s, last)) {
    ReportOutOfRange(position, "Address out of range 0..0xFFFF");
    return false;
  }
  return true;
}

void PlaceCodeItem(CodeItem *item) {
  SectionObject *s = g.current;
  if (!s)
    return;
  int32_t offset = Advance(s, item->kind, item->size,
                           AssembledLine() ? AssembledLine()->position : item->SourcePosition());
  if (offset < 0)
    return;
  item->offset = offset;
  item->section = s;
  AppendSlot(s, offset).SetItem(item);
}

namespace {

// Whether an item of the kind and size may be packed in the section (PlacingRule::Packs).
bool Packable(const SectionObject *s, int32_t kind, int32_t size) { return s && Rule().Packs(kind, size); }

void PackAt(SectionObject *s, int32_t offset, int32_t kind, int32_t size, uint32_t code, uint32_t extension) {
  ItemSlot &slot = AppendSlot(s, offset);
  slot.code = code;
  slot.extension = extension;
  slot.size = static_cast<int16_t>(size);
  slot.kind = static_cast<int16_t>(kind);
  ListCodeSlot(&slot.debugLine);
}

// Whether the placing rule is taken and the section's store has room for one more slot.
bool ReadyToPack(const SectionObject *s) {
  return g.rule.taken && s->lastChunk && s->lastChunk->used < s->lastChunk->capacity;
}

// Takes the rule and makes room in the store (a chunk that may stay empty when the item is not packed), then
// places the item.
[[gnu::noinline]] bool MakeReadyAndPlaceKnownBytes(int32_t kind, int32_t size, uint32_t code,
                                                   uint32_t extension) {
  SectionObject *s = g.current;
  Rule();
  if (!s->lastChunk || s->lastChunk->used == s->lastChunk->capacity)
    AppendChunk(s);
  return PlaceKnownBytes(kind, size, code, extension);
}

} // namespace

bool PlaceKnownBytes(int32_t kind, int32_t size, uint32_t code, uint32_t extension) {
  SectionObject *s = g.current;
  if (!s)
    return false;
  // What may need a call is done first, out of the way: the common item then calls only the listing.
  if (!ReadyToPack(s))
    return MakeReadyAndPlaceKnownBytes(kind, size, code, extension);
  uint32_t flag;
  if (!g.rule.Packs(kind, size, flag))
    return false;
  // Outside the address range the item takes the common way, which reports it; inside it, this is
  // Advance without its own range check.
  int64_t address =
      static_cast<int64_t>(s->location) + size - 1 + (s->kind == SECT_ABSOLUTE ? s->address : 0);
  if (size > 0 && (address < 0 || address > HighestAddress() ||
                   BeyondSixteenBits(s, static_cast<int64_t>(s->location) + size - 1)))
    return false;
  PackAt(s, Take(s, flag, size), kind, size, code, extension);
  return true;
}

CodeItem *PlaceItem(const CodeItem &built) {
  SectionObject *s = g.current;
  // Packed: every byte known (no operand expression, no field).
  if (!built.operand.detail && Packable(s, built.kind, built.size)) {
    int32_t offset = Advance(s, built.kind, built.size,
                             AssembledLine() ? AssembledLine()->position : built.SourcePosition());
    if (offset >= 0) {
      PackAt(s, offset, built.kind, built.size, built.code, built.extension);
      return nullptr;
    }
    // Not placed (reported): listed as it stands, as any item.
    CodeItem *item = NewCodeItem();
    *item = built;
    ListCode(item);
    return item;
  }
  CodeItem *item = NewCodeItem();
  *item = built;
  PlaceAndListItem(item);
  return item;
}

CodeItem PackedItemView(SectionObject *section, const ItemSlot &slot) {
  CodeItem item;
  item.section = section;
  item.code = slot.code;
  item.extension = slot.extension;
  item.offset = slot.offset;
  item.debugLine = slot.debugLine;
  item.size = slot.size;
  item.kind = slot.kind;
  return item;
}

void SortedItemSlots(SectionObject *s, std::vector<ItemSlot *> &out) {
  out.clear();
  out.reserve(static_cast<size_t>(s->itemCount));
  for (ItemChunk *c = s->firstChunk; c; c = c->next)
    for (int32_t i = 0; i < c->used; ++i)
      out.push_back(&c->Slots()[i]);
  // Ascending offsets; items at an equal offset in the order placed.
  std::stable_sort(out.begin(), out.end(),
                   [](const ItemSlot *a, const ItemSlot *b) { return a->offset < b->offset; });
}

CodeItem *AddDataItem(int32_t value, int32_t size, ExprNode *node) {
  CodeItem item;
  item.kind = Target().dataItemKind;
  item.size = size;
  item.code = static_cast<uint32_t>(value);
  item.operand[0] = node;
  if (const LineRecord *line = AssembledLine())
    item.SetSourcePosition(line->position);
  return PlaceItem(item);
}

void PlaceAndListItem(CodeItem *item) {
  PlaceCodeItem(item);
  ListCode(item);
}

CodeItem *AddSpaceItem(int32_t size) {
  CodeItem item;
  item.kind = Target().spaceItemKind;
  item.size = size;
  if (const LineRecord *line = AssembledLine())
    item.SetSourcePosition(line->position);
  return PlaceItem(item);
}

CodeItem *AddPlaceholderItem(int32_t value) {
  CodeItem *item = NewCodeItem();
  item->kind = Target().placeholderItemKind;
  item->size = 4;
  item->code = static_cast<uint32_t>(value);
  item->offset = -1;
  item->section = g.current;
  if (const LineRecord *line = AssembledLine())
    item->SetSourcePosition(line->position);
  ListCode(item);
  return item;
}

int32_t DataSizeDefaultByte(char c) { return DataSize(c, 1); }
int32_t DataSizeDefaultWord(char c) { return DataSize(c, 2); }

int32_t AbsoluteAddressSize(int64_t address) { return address >= 0 && address < 256 ? 1 : 2; }
int32_t RelativeAddressSize(int32_t offset) { return offset >= 0 && offset < 128 ? 1 : 2; }
