// Allocation: absolute objects, the overlap areas, every used object of every placement in its segments,
// the check of the vectors, and the fill of the free rest of segments.
#include <algorithm>
#include <span>

#include "COMMON/files.h"
#include "COMMON/msgout.h"
#include "elfreader.h"
#include "linkdb.h"
#include "messages.h"
#include "outlist.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"
#include "startup.h"

namespace {

enum : int32_t { MODE_NORMAL = 1, MODE_OVERLAP = 2 };

struct Allocation {
  PrmPlacement *placement = nullptr;
  size_t segmentIndex = 0;
  PrmSegment *segment = nullptr;
  PrmSectionEntry *entry = nullptr; // the section entry being allocated, or the piece it moved on to
  int32_t sectionId = -1;           // the placement the objects take (the piece after a spill)
  int32_t mode = MODE_NORMAL;
  uint32_t overlapOffset = 0; // overlap mode: where the owner's next overlap object goes
  int32_t errors = 0;
};

struct OverlapState {
  uint32_t start = 0;
  uint32_t highest = 0; // the highest offset used by any overlap object
  bool rootMode = false;
  LinkObject *root = nullptr;
};

LinkState linkState;
Allocation alloc;
OverlapState overlap;

std::string SectionName(int32_t id) {
  std::string name;
  SECT_Name(id, name);
  return name;
}

uint32_t AlignUp(uint32_t address, uint32_t alignment) {
  if (alignment <= 1)
    return address;
  uint64_t aligned = (uint64_t{address} + alignment - 1) / alignment * alignment;
  return static_cast<uint32_t>(aligned);
}

bool Fits(const PrmSegment &segment, uint32_t start, uint32_t size) {
  return size == 0 || (start >= segment.start && uint64_t{start} + size - 1 <= segment.end);
}

// The first segment in address order whose end is not below the address, when its start is not above it.
PrmSegment *SegmentContaining(uint32_t address) {
  for (PrmSegment *segment : PRM_Results().segments)
    if (segment->end >= address)
      return segment->start <= address ? segment : nullptr;
  return nullptr;
}

bool IsData(const LinkObject &object) { return object.kind == SYMKIND_IDATA || object.kind == SYMKIND_CONST; }

// Whether an object brings bytes of its own: data, or a section unit whose section has contents. The
// assemblers make a section of DC lines read-only data (they do not know where it will lie): placed in RAM,
// its values are initial values all the same.
bool HasInitialValues(const LinkObject &object) {
  if (IsData(object))
    return true;
  if (object.kind != SYMKIND_SECTION || object.size == 0)
    return false;
  if (object.flags & LO_WRITABLE)
    return true;
  const InputFile *input = ELF_Input(object.fileIndex);
  return input && object.sectionIndex > 0 &&
         static_cast<size_t>(object.sectionIndex) < input->sections.size() &&
         input->sections[static_cast<size_t>(object.sectionIndex)].type != ELF_SHT_NOBITS;
}

// Where an allocated object goes: the copy-down list for initial values in RAM when the startup data copies
// values down (the startup code clears the RAM it uses first: values written there by the loader alone would
// be lost), else the output list.
void Enter(LinkObject &object, const PrmSegment &segment) {
  bool copyDown = LINK_HasCopyDown() && segment.qualifier == QUAL_READ_WRITE && HasInitialValues(object);
  if (copyDown) {
    CopyDownEntry entry;
    entry.kind = COPY_OBJECT;
    entry.destination = object.address;
    entry.size = object.size;
    entry.object = &object;
    STARTUP_AddCopyDown(entry);
    object.flags |= LO_COPYDOWN;
  } else {
    LINK_AddOutput(OUTPUT_OBJECT, &object, OUTPUT_BEHIND_EQUAL, {}, object.placement);
  }
}

// The section moves on to another segment of its placement: a piece of its own there.
void NewPiece(size_t segmentIndex) {
  alloc.segmentIndex = segmentIndex;
  alloc.segment = alloc.placement->segments[segmentIndex];
  int32_t section = alloc.entry->sectionId;
  std::string name = STR_Printf("%s_%d", SectionName(section).c_str(), LINK_NextGeneratedNumber());
  int32_t id = -1;
  if (SECT_Lookup(name, id) != SECT_OK)
    return;
  SECT_SetQualifier(id, alloc.segment->qualifier);
  SECT_SetKind(id, SECT_Kind(section));
  PrmSectionEntry *piece = PRM_NewSectionEntry(id);
  piece->piece = 1;
  piece->placement = alloc.placement;
  alloc.entry = piece;
  alloc.sectionId = id;
}

// What does not fit, for L1102: the object (an assembler's section by its section name) with its input and
// size, the room left in the segment from the address, and what to do.
std::string OutOfSpaceDetail(const LinkObject *object, uint32_t size, const PrmSegment &segment,
                             uint32_t base) {
  auto bytes = [](uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); };
  uint64_t left = base >= segment.start && base <= segment.end ? uint64_t{segment.end} - base + 1 : 0;
  std::string what = "an object";
  if (object && object->named && !object->name.empty()) {
    what = (object->kind == SYMKIND_SECTION ? "section " : "") + object->name;
    if (const InputFile *input = ELF_Input(object->fileIndex))
      what += " of " + (input->memberName.empty() ? input->fileName : input->memberName);
  }
  return ": " + what + " needs " + bytes(size) + ", the segment has " + bytes(left) +
         " left there; make the segment larger or place sections in another one";
}

// Allocates `size` bytes for an object (or for nothing but room when `object` is null) in the current
// segment, or in a later segment of the placement when it does not fit there. Answers false when there is
// no room (reported).
bool Allocate(uint32_t size, const AllocationRule *rule, LinkObject *object, int32_t kind) {
  PrmSegment *segment = alloc.segment;
  uint32_t alignment = LINK_Alignment(size, rule ? rule->alignment : 0, segment, kind);
  uint32_t base = alloc.mode == MODE_OVERLAP ? alloc.overlapOffset : segment->nextFree;
  uint32_t start = AlignUp(base, alignment);
  if (!Fits(*segment, start, size)) {
    bool placed = false;
    if (alloc.mode == MODE_NORMAL) {
      for (size_t next = alloc.segmentIndex + 1; next < alloc.placement->segments.size(); ++next) {
        PrmSegment *other = alloc.placement->segments[next];
        uint32_t otherStart = AlignUp(other->nextFree, alignment);
        if (Fits(*other, otherStart, size)) {
          NewPiece(next);
          segment = alloc.segment;
          base = segment->nextFree;
          start = otherStart;
          placed = true;
          break;
        }
      }
    }
    if (!placed) {
      std::string what = OutOfSpaceDetail(object, size, *segment, base);
      alloc.errors |= LINK_MessageAt(segment->where, 1102, segment->name.c_str(),
                                     static_cast<unsigned long>(base), what.c_str()) |
                      1;
      return false;
    }
  }

  uint32_t gap = start - base;
  if (gap != 0 && !segment->fill.empty()) {
    // The pattern of RAM is written at its addresses, as initial values there are, unless the start-up code
    // copies the values down; not in the overlap areas, whose objects share their room.
    if (segment->qualifier == QUAL_READ_ONLY ||
        (segment->qualifier == QUAL_READ_WRITE && !LINK_HasCopyDown() && alloc.mode == MODE_NORMAL)) {
      OutputRecord record;
      record.start = base;
      record.size = gap;
      record.pattern = segment->fill;
      LINK_AddOutput(OUTPUT_FILL, nullptr, OUTPUT_BEHIND_EQUAL, record, alloc.sectionId);
    } else if (segment->qualifier == QUAL_READ_WRITE && LINK_HasCopyDown()) {
      CopyDownEntry fill;
      fill.kind = COPY_PATTERN;
      fill.destination = base;
      fill.size = gap;
      fill.pattern = segment->fill;
      STARTUP_AddCopyDown(fill);
    }
  }

  if (object) {
    bool overlapObject = object->placement == SECT_OVERLAP;
    object->address = start;
    if (alloc.sectionId != object->placement && alloc.mode == MODE_NORMAL)
      LINK_SetPlacement(*object, alloc.sectionId);
    Enter(*object, *segment);
    if (overlapObject && alloc.mode == MODE_NORMAL)
      alloc.errors |= LINK_Message(1653, object->name.c_str());
  }
  if (alloc.mode == MODE_OVERLAP) {
    alloc.overlapOffset = start + size;
    return true;
  }
  if (!alloc.entry->started) {
    alloc.entry->first = start;
    alloc.entry->started = true;
  }
  segment->nextFree = start + size;
  if (size != 0 || gap != 0)
    alloc.entry->last = segment->nextFree - 1;
  return true;
}

// ---- Overlap areas ----

// Allocates the overlap objects of `object` above those of every function it calls; answers whether it or
// one of its callees allocated something. `callerEnd` rises to the end of its area.
bool OverlapAllocate(LinkObject &object, uint32_t start, uint32_t &callerEnd) {
  if (!(object.flags & LO_USED))
    return false;
  if (overlap.rootMode)
    object.flags |= LO_OVLROOTED;
  if (object.flags & LO_OVLBUSY) {
    if (object.flags & LO_OVLDONE) {
      if (object.flags & LO_OVLOWN) {
        callerEnd = std::max(callerEnd, object.OverlapOffset());
        if (&object != overlap.root && !(object.flags & LO_OVLROOTED) && object.OverlapOffset() < start)
          alloc.errors |= LINK_Message(1656, object.name.c_str());
      }
    } else if (&object != overlap.root && (!object.OverlapObjects().empty() || (object.flags & LO_OVLOWN))) {
      alloc.errors |= LINK_Message(1655, object.name.c_str());
    }
    return false;
  }
  object.flags |= LO_OVLBUSY;
  overlap.rootMode = false;

  // The callees' state in one record: a callback that captures one reference is kept inside the
  // std::function, where three took a heap block at every object.
  struct Callees {
    uint32_t start;
    uint32_t end;
    bool allocated = false;
  } callees{start, start};
  STARTUP_ForEachReference(
      object,
      [&callees](LinkObject &callee) {
        callees.allocated = OverlapAllocate(callee, callees.start, callees.end) || callees.allocated;
        return 1;
      },
      alloc.errors);
  uint32_t calleesEnd = callees.end;
  bool calleesAllocated = callees.allocated;

  bool allocated = false;
  if (!object.OverlapObjects().empty()) {
    LinkObjectExtra &extra = object.Extra();
    uint32_t saved = extra.overlapOffset;
    extra.overlapOffset = calleesEnd;
    for (LinkObject *local : extra.overlapObjects) {
      if (!(local->flags & LO_USED) || (local->flags & LO_FIXED))
        continue;
      const AllocationRule *rule = nullptr;
      for (const AllocationRule &r : OtherRules())
        if ((r.filter == FILTER_ANY || r.filter == FILTER_DATA) && local->size >= r.minSize &&
            local->size <= r.maxSize) {
          rule = &r;
          break;
        }
      if (!rule)
        continue;
      alloc.overlapOffset = extra.overlapOffset;
      if (!Allocate(local->size, rule, local, local->kind))
        continue;
      local->flags |= LO_FIXED;
      extra.overlapOffset = alloc.overlapOffset;
      overlap.highest = std::max(overlap.highest, extra.overlapOffset);
      allocated = true;
    }
    if (allocated || calleesAllocated)
      object.flags |= LO_OVLOWN;
    else
      extra.overlapOffset = saved;
  } else if (calleesAllocated) {
    object.Extra().overlapOffset = calleesEnd;
    object.flags |= LO_OVLOWN;
  }
  object.flags |= LO_OVLDONE;
  if (object.flags & LO_OVLOWN)
    callerEnd = std::max(callerEnd, object.OverlapOffset());
  return allocated || calleesAllocated;
}

// One root of the overlap areas, from `start`; answers the end it reached.
uint32_t OverlapRoot(LinkObject &root, uint32_t start) {
  overlap.root = &root;
  overlap.rootMode = true;
  uint32_t end = start;
  OverlapAllocate(root, start, end);
  overlap.rootMode = false;
  return end;
}

void AllocateOverlaps() {
  const PrmResults &prm = PRM_Results();
  PrmSectionEntry *entry = nullptr;
  for (PrmPlacement *placement : prm.placements) {
    for (PrmSectionEntry *section : placement->sections)
      if (section->sectionId == SECT_OVERLAP) {
        entry = section;
        break;
      }
    if (entry)
      break;
  }
  if (OtherRules().empty() || !entry || entry->placement->segments.empty())
    return;
  alloc.mode = MODE_OVERLAP;
  alloc.placement = entry->placement;
  alloc.segmentIndex = 0;
  alloc.segment = entry->placement->segments.front();
  alloc.entry = entry;
  alloc.sectionId = SECT_OVERLAP;
  uint32_t start = alloc.segment->nextFree;
  overlap = OverlapState();
  overlap.start = start;
  overlap.highest = start;

  for (const PrmOverlapGroup &group : prm.overlapGroups) {
    uint32_t end = start;
    for (const std::string &name : group.names) {
      LinkObject *object = LINK_FindObject(name, group.where);
      if (!object) {
        alloc.errors |= LINK_MessageAt(group.where, 1654, name.c_str());
        continue;
      }
      end = std::max(end, OverlapRoot(*object, start));
    }
    start = end;
  }
  // MAIN and the startup function never run at the same time: both start at the same offset.
  uint32_t end = start;
  for (LinkObject *object : {linkState.mainFunction, linkState.startupFunction})
    if (object)
      end = std::max(end, OverlapRoot(*object, start));
  start = end;
  auto root = [&](LinkObject &object) {
    start = std::max(start, OverlapRoot(object, start));
    return 1;
  };
  for (const PrmEntry &e : prm.entries)
    if (e.markType == MARK_OBJECT)
      if (LinkObject *object = LINK_FindObject(e.text, e.where))
        root(*object);
  LINK_ForEachPlaced(root);
  for (const PrmAbsObject &absolute : prm.absObjects)
    if (LinkObject *object = LINK_FindObject(absolute.spec.text, absolute.spec.where))
      root(*object);
  for (const PrmVector &vector : prm.vectors)
    if (!vector.target.empty())
      if (LinkObject *object = LINK_FindObject(vector.target, vector.where))
        root(*object);
  for (const PrmEntry &e : prm.entries)
    if (e.markType != MARK_OBJECT)
      LINK_ForEach(e.markType, e.text, e.where, root);

  // The overlap objects take the room up to the highest offset used.
  if (overlap.highest > alloc.segment->nextFree) {
    if (!entry->started) {
      entry->first = alloc.segment->nextFree;
      entry->started = true;
    }
    alloc.segment->nextFree = overlap.highest;
    entry->last = overlap.highest - 1;
  }
  alloc.mode = MODE_NORMAL;
}

// ---- Normal allocation ----

// The objects placed in each section, in input order and then list order, as the placement iteration of
// the link database gives them; taken once before allocation, which walks every section. They lie in one
// list, section by section: `placed` holds, by section id, where each section's stretch begins and ends.
std::vector<LinkObject *> placedObjects;
std::vector<std::pair<size_t, size_t>> placed;

template <class Visit> void ForEachPlacedObject(const Visit &visit) {
  for (int32_t index = 0; index < ELF_InputCount(); ++index)
    if (LinkData *data = ELF_GetLocalHash(index))
      for (LinkObject *o : data->Objects())
        if (o->fileIndex == index && o->named && (!o->IsSectionOrFile() || (o->flags & LO_SECTUNIT)) &&
            o->placement >= 0 && static_cast<size_t>(o->placement) < placed.size())
          visit(o);
}

void IndexPlacedObjects() {
  // Counted first, so that each object goes straight to its place (many sections hold a few objects each:
  // a list of their own would be made again and again as it grows). Only the sections of the table are
  // allocated: an object of no placement is in none of them.
  placed.assign(static_cast<size_t>(SECT_Count()), {0, 0});
  ForEachPlacedObject([](const LinkObject *o) { ++placed[static_cast<size_t>(o->placement)].second; });
  size_t total = 0;
  for (auto &stretch : placed) {
    stretch.first = total;
    total += stretch.second;
    stretch.second = stretch.first; // the end, which rises as the objects are entered
  }
  placedObjects.resize(total);
  ForEachPlacedObject(
      [](LinkObject *o) { placedObjects[placed[static_cast<size_t>(o->placement)].second++] = o; });
}

// The objects of a section entry, rule by rule.
// The lists of one section entry's allocation, kept from one entry to the next (most hold a few objects).
std::vector<LinkObject *> ruleObjects;
std::vector<LinkObject *> inUnits;

void AllocateSection(const std::vector<AllocationRule> &rules) {
  int32_t section = alloc.entry->sectionId;
  inUnits.clear();
  if (section < 0 || static_cast<size_t>(section) >= placed.size())
    return;
  // The index is made once before allocation and not changed by it.
  const std::pair<size_t, size_t> &stretch = placed[static_cast<size_t>(section)];
  std::span<LinkObject *const> candidates(placedObjects.data() + stretch.first, stretch.second - stretch.first);
  std::vector<LinkObject *> &objects = ruleObjects;
  for (const AllocationRule &rule : rules) {
    objects.clear();
    for (LinkObject *o : candidates)
      if (LINK_PassesFilter(*o, rule.filter) && (o->flags & LO_USED) && o->size >= rule.minSize &&
          o->size <= rule.maxSize && o->kind != SYMKIND_SPECIAL)
        objects.push_back(o);
    for (LinkObject *o : objects) {
      if (!(o->flags & LO_FIXED) && !(o->flags & LO_INUNIT)) {
        if (Allocate(o->size, &rule, o, o->kind))
          o->flags |= LO_FIXED;
      } else if ((o->flags & LO_FIXED) && (o->flags & LO_PLACED) && !o->IsSectionOrFile()) {
        if (o->flags & LO_ROMLIB)
          continue;
        if (LINK_HasCopyDown() && o->kind == SYMKIND_IDATA) {
          CopyDownEntry entry;
          entry.destination = o->address;
          entry.size = o->size;
          entry.object = o;
          STARTUP_AddCopyDown(entry);
          o->flags |= LO_COPYDOWN;
        } else {
          LINK_AddOutput(OUTPUT_OBJECT, o, OUTPUT_BEHIND_EQUAL, {}, o->placement);
        }
      } else if ((o->flags & LO_INUNIT) && !(o->flags & LO_FIXED)) {
        inUnits.push_back(o);
      }
    }
  }
  // An object inside a unit lies where its unit lies. The objects of one unit come one after the other.
  UnitEntry *unit = nullptr;
  int32_t unitFile = -1, unitSection = -1;
  for (LinkObject *o : inUnits) {
    if (!unit || o->fileIndex != unitFile || o->sectionIndex != unitSection) {
      unit = LINK_FindUnit(o->fileIndex, o->sectionIndex);
      unitFile = o->fileIndex;
      unitSection = o->sectionIndex;
    }
    if (!unit || !unit->object || !(unit->object->flags & LO_FIXED))
      continue;
    o->address = unit->object->address + o->value;
    if (alloc.sectionId != section)
      LINK_SetPlacement(*o, unit->object->placement);
    LINK_AddOutput(OUTPUT_OBJECT, o, OUTPUT_BEHIND_EQUAL, {}, o->placement);
    o->flags |= LO_FIXED;
  }
}

void AllocatePlacement(PrmPlacement &placement) {
  if (placement.segments.empty())
    return;
  const PrmResults &prm = PRM_Results();
  alloc.placement = &placement;
  alloc.segmentIndex = 0;
  alloc.segment = placement.segments.front();
  std::span<const AllocationRule> ruleList =
      alloc.segment->qualifier == QUAL_READ_ONLY ? ReadOnlyRules() : OtherRules();
  std::vector<AllocationRule> rules(ruleList.begin(), ruleList.end());
  bool hasStartupData = linkState.startupData != nullptr;

  std::vector<PrmSectionEntry *> sections = placement.sections;
  for (PrmSectionEntry *entry : sections) {
    alloc.entry = entry;
    alloc.sectionId = entry->sectionId;
    PrmSegment &segment = *alloc.segment;
    switch (entry->sectionId) {
    case SECT_COPY:
      // The copy-down data fills what is left of the segment.
      if (hasStartupData) {
        entry->first = AlignUp(segment.nextFree, LINK_Alignment(8, 0, &segment, SYMKIND_CONST));
        entry->last = segment.end;
        entry->started = true;
        LINK_SetCopyStart(entry->first);
      }
      break;
    case SECT_STARTDATA:
      if (hasStartupData && Allocate(linkState.startupDataSize, nullptr, nullptr, SYMKIND_CONST)) {
        linkState.startupData->address = entry->started ? entry->first : segment.nextFree;
        linkState.startupData->flags |= LO_FIXED;
      }
      break;
    case SECT_STACK:
      if (prm.stack.kind == STACK_SIZE && placement.sections.size() > 1) {
        uint32_t alignment = segment.defaultAlignment ? segment.defaultAlignment : 1;
        uint32_t start = AlignUp(segment.nextFree, alignment);
        AllocationRule stackRule{5, "*", 0, 0, 0xFFFFFFFF, alignment, 0, 0, 0};
        if (Allocate(prm.stack.value, &stackRule, nullptr, SYMKIND_DATA)) {
          start = alloc.entry->first;
          uint32_t size = prm.stack.value;
          linkState.stackTop = StackTop(alloc.entry->last - StackOffset(), size);
          linkState.stackTopKnown = true;
          LINK_AddGap(start, prm.stack.value, SECT_STACK);
        }
      } else {
        entry->first = segment.start;
        entry->last = segment.nextFree - 1;
        entry->started = segment.nextFree != segment.start;
      }
      break;
    default:
      AllocateSection(rules);
      break;
    }
  }
}

// The segment of the stack's own placement (STACKTOP, or SSTACK alone) that shares a byte with [first, last],
// or nullptr.
const PrmSegment *StackSegmentAcross(uint32_t first, uint32_t last) {
  for (const PrmSegment *segment : PRM_Results().segments) {
    const PrmPlacement *owner = segment->owner;
    if (owner && owner->sections.size() == 1 && owner->sections.front()->sectionId == SECT_STACK &&
        segment->start <= last && segment->end >= first)
      return segment;
  }
  return nullptr;
}

// A vector number becomes an address, which must lie in the processor's addresses, not on the stack, in no
// segment that PLACEMENT uses and in a READ_ONLY segment when it lies in one.
void CheckVectors() {
  std::vector<AllocatedVector> &vectors = linkState.vectors;
  vectors.clear();
  for (const PrmVector &vector : PRM_Results().vectors) {
    AllocatedVector v;
    v.entry = &vector;
    // A number past the last vector would give an address that wrapped around or lies past the end.
    uint32_t largest = LINK_LargestVectorNumber();
    if (vector.kind == VECTOR_BY_NUMBER && vector.addressOrNumber > largest) {
      alloc.errors |= LINK_MessageAt(vector.where, 1133, static_cast<unsigned long>(vector.addressOrNumber),
                                     ProcessorName(SelectedProcessor()), static_cast<unsigned long>(largest),
                                     static_cast<unsigned long>(LINK_VectorAddress(largest)));
      continue;
    }
    v.address =
        vector.kind == VECTOR_BY_NUMBER ? LINK_VectorAddress(vector.addressOrNumber) : vector.addressOrNumber;
    // In the small model of the 16-bit families a vector lies in the first 64 KB, where the processor reads
    // it and where a 16-bit address names it.
    uint32_t highest = HighestModelAddress();
    uint64_t end = uint64_t{v.address} + VectorSize() - 1;
    if (end > highest) {
      alloc.errors |= LINK_MessageAt(vector.where, 1130, static_cast<unsigned long>(v.address),
                                     static_cast<unsigned long>(end), static_cast<unsigned long>(highest),
                                     static_cast<unsigned long>(highest - (VectorSize() - 1)));
      continue;
    }
    // Any byte of the vector counts: a stack segment may begin inside it (STACKTOP 0xFFFF under the reset
    // vector at 0xFFFE).
    if (const PrmSegment *stack = StackSegmentAcross(v.address, v.address + VectorSize() - 1)) {
      alloc.errors |=
          LINK_MessageAt(vector.where, 1209, static_cast<unsigned long>(v.address),
                         static_cast<unsigned long>(stack->start), static_cast<unsigned long>(stack->end));
      continue;
    }
    PrmSegment *segment = SegmentContaining(v.address);
    if (segment && segment->owner) {
      alloc.errors |=
          LINK_MessageAt(vector.where, 1119, static_cast<unsigned long>(v.address), segment->name.c_str());
      continue;
    }
    if (segment && segment->qualifier != QUAL_READ_ONLY) {
      alloc.errors |=
          LINK_MessageAt(vector.where, 1120, static_cast<unsigned long>(v.address), segment->name.c_str());
      continue;
    }
    v.segment = segment;
    if (segment)
      LINK_RaiseUsedRange(*segment, v.address, v.address + VectorSize());
    auto at =
        std::upper_bound(vectors.begin(), vectors.end(), v.address,
                         [](uint32_t address, const AllocatedVector &a) { return address < a.address; });
    vectors.insert(at, v);
  }
}

// The units that their inputs placed at an address, with the objects inside them, are written where
// their inputs put them.
void EnterPlacedUnits() {
  for (LinkObject *unit : LINK_FixedUnits()) {
    if (unit->kind == SYMKIND_SECTION && !(unit->flags & LO_ROMLIB)) {
      // The unit lies where its section lies (not where its first symbol happens to be).
      if (const InputFile *input = ELF_Input(unit->fileIndex))
        if (unit->sectionIndex > 0 && static_cast<size_t>(unit->sectionIndex) < input->sections.size())
          unit->address = input->sections[static_cast<size_t>(unit->sectionIndex)].addr;
    }
    LINK_AddOutput(OUTPUT_OBJECT, unit, OUTPUT_BEHIND_EQUAL, {}, unit->placement);
    LinkData *data = ELF_GetLocalHash(unit->fileIndex);
    if (!data || (unit->flags & LO_ROMLIB))
      continue;
    // The objects of the unit's section, from the input's index by section: an input may place thousands
    // of sections.
    std::vector<LinkObject *> inSection;
    LINK_ObjectsInSection(*data, unit->sectionIndex, inSection);
    for (LinkObject *o : inSection)
      if (o != unit && (o->flags & LO_INUNIT) && (o->flags & LO_FIXED) && (o->flags & LO_USED) && o->named) {
        if (o->placement < 0)
          o->placement = unit->placement;
        LINK_AddOutput(OUTPUT_OBJECT, o, OUTPUT_BEHIND_EQUAL, {}, o->placement);
      }
  }
}

} // namespace

LinkState &LINK_State() { return linkState; }

void LINK_ResetPhases() {
  linkState = LinkState();
  alloc = Allocation();
  overlap = OverlapState();
  LINK_ResetGeneratedNumber();
}

bool LINK_HasCopyDown() {
  if (!linkState.startupData)
    return false;
  for (const StartupMember &m : StartupMembers())
    if (m.code >= STARTUP_COPY_SIZE)
      return true;
  return false;
}

uint32_t LINK_Alignment(uint32_t size, uint32_t ruleAlignment, const PrmSegment *segment, int32_t kind) {
  uint32_t alignment = ruleAlignment;
  if (alignment == 0 && segment) {
    for (const PrmAlignRule &rule : segment->alignRules)
      if (size >= rule.minSize && size <= rule.maxSize) {
        alignment = rule.factor;
        break;
      }
    if (alignment == 0)
      alignment = segment->defaultAlignment;
  }
  if (alignment == 0)
    for (const AlignRule &rule : kind == SYMKIND_FUNCTION ? CodeAlignmentRules() : DataAlignmentRules())
      if (size >= rule.minSize && size <= rule.maxSize) {
        alignment = rule.alignment;
        break;
      }
  return alignment == 0 ? 1 : alignment;
}

int32_t LINK_AllocatePhase() {
  PrmResults &prm = PRM_Results();
  alloc = Allocation();
  EnterPlacedUnits();

  // Objects at absolute addresses.
  linkState.absObjectSegments.assign(prm.absObjects.size(), nullptr);
  for (size_t i = 0; i < prm.absObjects.size(); ++i) {
    const PrmAbsObject &absolute = prm.absObjects[i];
    LinkObject *object = LINK_FindObject(absolute.spec.text, absolute.spec.where);
    if (!object) {
      // A section's name is the likeliest mistake here: sections are placed by PLACEMENT.
      int32_t section = 0;
      std::string why =
          SECT_Find(absolute.spec.text, section) == SECT_OK
              ? STR_Printf(": %s is a section, not an object; OBJECT_ALLOCATION places objects, "
                           "PLACEMENT places sections: give %s a segment that starts at %#lX "
                           "and place it there (PLACEMENT %s INTO <that segment>;)",
                           absolute.spec.text.c_str(), absolute.spec.text.c_str(),
                           static_cast<unsigned long>(absolute.address), absolute.spec.text.c_str())
              : std::string();
      alloc.errors |= LINK_MessageAt(absolute.spec.where, 1106, absolute.spec.text.c_str(), why.c_str());
      continue;
    }
    if (!(object->flags & LO_FIXED)) {
      object->flags |= LO_FIXED;
      object->address = absolute.address;
    }
    PrmSegment *segment = SegmentContaining(absolute.address);
    linkState.absObjectSegments[i] = segment;
    if (!segment)
      continue;
    if (segment->owner) {
      alloc.errors |= LINK_MessageAt(absolute.spec.where, 1117, object->name.c_str(),
                                     static_cast<unsigned long>(absolute.address), segment->name.c_str());
      continue;
    }
    LINK_RaiseUsedRange(*segment, absolute.address, absolute.address + object->size);
    if (LINK_HasCopyDown() && segment->qualifier == QUAL_READ_WRITE && HasInitialValues(*object)) {
      CopyDownEntry entry;
      entry.destination = object->address;
      entry.size = object->size;
      entry.object = object;
      STARTUP_AddCopyDown(entry);
      object->flags |= LO_COPYDOWN;
    }
  }

  for (const PrmSegment *segment : prm.segments)
    if (segment->hasLayout) {
      MSG_Printf(MSG_KIND_PLAIN, "%s", "LAYOUT command is not supported yet.\n");
      break;
    }

  // The startup data variable refers to MAIN and the routines: the overlap areas see that.
  STARTUP_FindDataObject(prm.startDataName.value_or("_startupData"));
  AllocateOverlaps();
  IndexPlacedObjects();
  for (PrmPlacement *placement : std::vector<PrmPlacement *>(prm.placements))
    AllocatePlacement(*placement);
  placed.clear();
  placedObjects.clear();
  CheckVectors();
  // The stack top is known now, with STACKSIZE too. One beyond the processor's addresses is reported with its
  // segment; one that only the stack pointer cannot hold here.
  uint64_t top = uint64_t{linkState.stackTop} + StackOffset();
  if (linkState.stackTopKnown && top > HighestStackAddress() && top <= HighestAddress())
    alloc.errors |= LINK_MessageAt(LINK_StackWhere(), 1208, static_cast<unsigned long>(linkState.stackTop),
                                   static_cast<unsigned long>(HighestStackAddress()));
  LINK_ResolveSpecial();
  return alloc.errors;
}

int32_t LINK_FillSegments(int32_t qualifier) {
  int32_t result = 0;
  for (PrmSegment *segment : std::vector<PrmSegment *>(PRM_Results().segments)) {
    if (segment->qualifier != qualifier || segment->fill.empty())
      continue;
    uint32_t from = LINK_SegmentUsedEnd(*segment);
    if (from < segment->start || from > segment->end)
      continue;
    // The fill stops where the memory model's addresses end: the small model's program never reads beyond
    // 0xFFFF, and a device of that model keeps nothing there.
    uint32_t reach = HighestModelAddress();
    uint32_t to = std::min(segment->end, reach);
    bool writes = qualifier == QUAL_READ_ONLY || qualifier == QUAL_READ_WRITE;
    if (to < segment->end && writes)
      result |= LINK_MessageAt(segment->where, 1137, segment->name.c_str(), static_cast<unsigned long>(reach),
                               static_cast<unsigned long>(std::max(from, reach + 1)),
                               static_cast<unsigned long>(segment->end));
    if (from > to)
      continue;
    uint32_t size = to - from + 1;
    // The pattern of RAM goes into the image at its addresses, as initial values there do (the debugger's
    // LOAD writes it), unless the start-up code copies the values down.
    if (qualifier == QUAL_READ_ONLY || (qualifier == QUAL_READ_WRITE && !LINK_HasCopyDown())) {
      std::string name = STR_Printf("%s_%d", segment->name.c_str(), LINK_NextGeneratedNumber());
      int32_t id = -1;
      if (SECT_Enter(name, KIND_CONST, id) != SECT_OK)
        continue;
      SECT_SetQualifier(id, qualifier);
      PrmSectionEntry *piece = PRM_NewSectionEntry(id);
      piece->piece = 1;
      piece->placement = segment->owner;
      piece->first = from;
      piece->last = to;
      piece->started = true;
      OutputRecord record;
      record.start = from;
      record.size = size;
      record.pattern = segment->fill;
      LINK_AddOutput(OUTPUT_FILL, nullptr, OUTPUT_BEHIND_EQUAL, record, id);
    } else if (qualifier == QUAL_READ_WRITE && LINK_HasCopyDown()) {
      CopyDownEntry fill;
      fill.kind = COPY_PATTERN;
      fill.destination = from;
      fill.size = size;
      fill.pattern = segment->fill;
      STARTUP_AddCopyDown(fill);
    }
    segment->nextFree = to + 1;
  }
  return result;
}

namespace {

// The machines whose vectors are numbered down from the top of the 64K address space.
constexpr uint32_t kVectorsFromTop[] = {53, 0x4D05, 0x4D08, 0x4D11, 0x4D12};

} // namespace

uint32_t LINK_VectorAddress(uint32_t number) {
  uint32_t offset = number * VectorSize();
  for (uint32_t machine : kVectorsFromTop)
    if (SelectedProcessor() == machine)
      return 0xFFFE - offset;
  return offset;
}

uint32_t LINK_LargestVectorNumber() {
  uint32_t size = VectorSize();
  if (size == 0)
    return UINT32_MAX;
  for (uint32_t machine : kVectorsFromTop)
    if (SelectedProcessor() == machine)
      return 0xFFFE / size;
  return (HighestAddress() - (size - 1)) / size;
}
