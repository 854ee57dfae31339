// Reserving memory: default placements of the predefined sections and of every section that PLACEMENT
// does not name, the stack, the check of the segments for overlaps and the room of the startup data. The
// segments of sections that their inputs place at an address are made here too.
#include <algorithm>

#include "COMMON/files.h"
#include "linkdb.h"
#include "messages.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"

namespace {

int32_t generatedNumber = 0;

// What to check of a predefined section that PLACEMENT names.
enum : int32_t {
  CHECK_NOT_READ_ONLY,  // error 1112 when READ_ONLY
  CHECK_INITIALISED,    // warning 1114 when NO_INIT or PAGED
  CHECK_READ_ONLY_ONLY, // warning 1113 when not READ_ONLY
};

struct DefaultPlacement {
  int32_t id;
  bool intoText; // the .text placement, else the .data placement
  bool first;    // inserted before the placement's sections, else appended
  int32_t qualifier;
  int32_t kind;
  int32_t check;
};

// In this order: each of .startData, .init and .fini goes before the ones already there, so the .text
// placement begins .fini, .init, .startData.
constexpr DefaultPlacement kDefaults[] = {
    {SECT_BSS, false, false, QUAL_READ_WRITE, KIND_DATA, CHECK_NOT_READ_ONLY},
    {SECT_RODATA, true, false, QUAL_READ_ONLY, KIND_CONST, CHECK_INITIALISED},
    {SECT_RODATA1, true, false, QUAL_READ_ONLY, KIND_CONST, CHECK_INITIALISED},
    {SECT_STARTDATA, true, true, QUAL_READ_ONLY, KIND_CONST, CHECK_READ_ONLY_ONLY},
    {SECT_INIT, true, true, QUAL_READ_ONLY, KIND_CODE, CHECK_READ_ONLY_ONLY},
    {SECT_FINI, true, true, QUAL_READ_ONLY, KIND_CODE, CHECK_READ_ONLY_ONLY},
};

std::string SectionName(int32_t id) {
  std::string name;
  SECT_Name(id, name);
  return name;
}

// The section's entry with a placement, else its first entry without one; nullptr when it has none.
PrmSectionEntry *EntryOf(int32_t id) {
  PrmSectionEntry *unplaced = nullptr;
  for (PrmSectionEntry *entry : PRM_Results().sectionEntries) {
    if (entry->sectionId != id)
      continue;
    if (entry->placement)
      return entry;
    if (!unplaced)
      unplaced = entry;
  }
  return unplaced;
}

int32_t FirstQualifier(const PrmPlacement &placement) {
  return placement.segments.empty() ? QUAL_NOT_SET : placement.segments.front()->qualifier;
}

// Puts a section into a placement (its entry as EntryOf finds it, or a new one), first or last.
PrmSectionEntry *PlaceEntry(PrmSectionEntry *entry, int32_t id, PrmPlacement *placement, bool first) {
  if (!entry || entry->placement)
    entry = PRM_NewSectionEntry(id);
  entry->placement = placement;
  if (first)
    placement->sections.insert(placement->sections.begin(), entry);
  else
    placement->sections.push_back(entry);
  return entry;
}

PrmSectionEntry *PlaceInto(int32_t id, PrmPlacement *placement, bool first) {
  return PlaceEntry(EntryOf(id), id, placement, first);
}

// EntryOf for every section at once, by one walk over the entries: a link of many inputs has many sections
// without a home, and looking each one up in the whole list would take time in the square of their number.
std::vector<PrmSectionEntry *> EntriesById() {
  std::vector<PrmSectionEntry *> byId;
  for (PrmSectionEntry *entry : PRM_Results().sectionEntries) {
    if (entry->sectionId < 0)
      continue;
    size_t id = static_cast<size_t>(entry->sectionId);
    if (id >= byId.size())
      byId.resize(id + 1, nullptr);
    PrmSectionEntry *&known = byId[id];
    if (!known || (!known->placement && entry->placement))
      known = entry;
  }
  return byId;
}

// The first segment in address order whose end is not below the address, when its start is not above it.
PrmSegment *SegmentContaining(uint32_t address) {
  for (PrmSegment *segment : PRM_Results().segments)
    if (segment->end >= address)
      return segment->start <= address ? segment : nullptr;
  return nullptr;
}

// What the startup code finds in a section of its own, and the name that places that section.
struct StartupPart {
  int32_t section;
  const char *what;
  const char *placementName;
};
constexpr StartupPart kStartupData{SECT_STARTDATA, "the startup data", "STARTUP"};
constexpr StartupPart kStartupFunction{SECT_INIT, "the startup function", "_PRESTART"};

// The section of an object moves whole into its startup part's section: a PLACEMENT line that names the
// section (one of the program's own, not DEFAULT_ROM's) meant to put it elsewhere, and is overruled. Said,
// with the line to write instead.
int32_t WarnOverruledPlacement(const LinkObject &object, const StartupPart &part) {
  if (object.placement < SECT_PREDEFINED_COUNT)
    return 0;
  const PrmSectionEntry *from = EntryOf(object.placement);
  const PrmSectionEntry *to = EntryOf(part.section);
  if (!from || !from->placement || !from->where.Known() || from->placement->segments.empty() || !to ||
      !to->placement || to->placement == from->placement || to->placement->segments.empty())
    return 0;
  std::string input;
  ELF_FileNameOf(object.fileIndex, input);
  return LINK_MessageAt(from->where, LMSG_STARTUP_SECTION_MOVED, SectionName(object.placement).c_str(),
                        input.c_str(), part.what, object.name.c_str(), SectionName(part.section).c_str(),
                        LINK_SegmentText(*to->placement->segments.front()).c_str(),
                        SectionName(part.section).c_str(), part.placementName,
                        LINK_SegmentText(*from->placement->segments.front()).c_str());
}

// Moves an object and the other objects of its input's section into the section of its startup part (a
// whole unit moves).
int32_t MoveWithItsSection(const LinkObject &object, const StartupPart &part) {
  if (object.flags & (LO_ROMLIB | LO_FIXED))
    return 0;
  int32_t result = WarnOverruledPlacement(object, part);
  int32_t destination = part.section;
  LinkData *data = ELF_GetLocalHash(object.fileIndex);
  bool realSection =
      object.sectionIndex > 0 && static_cast<uint32_t>(object.sectionIndex) < ELF_SHN_ABS && data != nullptr;
  if (!realSection) {
    LINK_SetPlacement(const_cast<LinkObject &>(object), destination);
    return result;
  }
  // Objects that OBJECT_ALLOCATION has moved elsewhere stay there.
  int32_t from = object.placement;
  for (LinkObject *other : data->Objects())
    if (other->fileIndex == object.fileIndex && other->sectionIndex == object.sectionIndex &&
        other->placement == from && !(other->flags & LO_FIXED))
      LINK_SetPlacement(*other, destination);
  return result;
}

int32_t PlaceStack(PrmPlacement *dataPlacement) {
  int32_t result = 0;
  PrmResults &prm = PRM_Results();
  LinkState &state = LINK_State();
  const PrmStack &stack = prm.stack;
  PrmSectionEntry *entry = EntryOf(SECT_STACK);

  if (!entry || !entry->placement) {
    if (stack.kind == STACK_TOP) {
      uint32_t size = 0;
      uint32_t top = StackTop(stack.value, size);
      if (top == 0)
        return result;
      PrmSegment *segment = SegmentContaining(top);
      if (segment) {
        if (segment->qualifier == QUAL_READ_ONLY)
          result |= LINK_MessageAt(stack.where, 1112, ".stack", QualifierName(segment->qualifier));
        if (segment->owner)
          return result | LINK_MessageAt(stack.where, 1206);
        segment->nextFree = top + 1 + StackOffset();
      } else {
        // The stack then lies in memory that no line declares: RAM, or nothing at all. A top beyond the stack
        // pointer's reach is refused later (1208), and needs no segment.
        if (uint64_t{top} + StackOffset() <= HighestStackAddress())
          result |= LINK_MessageAt(stack.where, LMSG_STACK_IN_NO_SEGMENT,
                                   static_cast<unsigned long>(stack.value), static_cast<unsigned long>(top));
        segment = PRM_NewSegment(QUAL_READ_WRITE, top, top + StackOffset(), ".stackSeg");
        segment->nextFree = segment->end + 1;
        segment->where = stack.where;
        if (segment->end > HighestAddress())
          result |= LINK_MessageAt(stack.where, 1129, segment->name.c_str(),
                                   static_cast<unsigned long>(segment->end),
                                   static_cast<unsigned long>(HighestAddress()));
      }
      PrmPlacement *placement = PRM_NewPlacement();
      placement->segments.push_back(segment);
      segment->owner = placement;
      SECT_SetQualifier(SECT_STACK, QUAL_READ_WRITE);
      PlaceInto(SECT_STACK, placement, false);
      state.stackTopKnown = true;
      state.stackTop = top;
      state.stackSize = size;
    } else if (stack.kind == STACK_SIZE) {
      SECT_SetQualifier(SECT_STACK, QUAL_READ_WRITE);
      PlaceInto(SECT_STACK, dataPlacement, false);
      state.stackSize = stack.value;
    } else if (!prm.romLibrary) {
      result |= LINK_Message(1201);
    }
    return result;
  }

  PrmPlacement &placement = *entry->placement;
  // The stack is written at run time: ROM can hold no stack, whether .stack has its segment alone or shares
  // it with other sections.
  if (FirstQualifier(placement) == QUAL_READ_ONLY)
    result |= LINK_MessageAt(entry->where, 1112, ".stack", QualifierName(QUAL_READ_ONLY));
  if (placement.sections.size() == 1 && placement.segments.size() == 1) {
    PrmSegment &segment = *placement.segments.front();
    uint32_t top = 0, size = 0;
    uint64_t segmentSize = uint64_t{segment.end} - segment.start + 1;
    if (stack.kind == STACK_SIZE) {
      size = stack.value;
      top = StackTop(segment.start + size - 1 - StackOffset(), size);
      if (segmentSize < stack.value)
        result |= LINK_MessageAt(stack.where, 1203, static_cast<unsigned long>(stack.value),
                                 static_cast<unsigned long>(segmentSize));
    } else if (stack.kind == STACK_TOP) {
      top = StackTop(stack.value, size);
      if (uint64_t{top} < uint64_t{segment.start} + size || top > segment.end)
        result |= LINK_MessageAt(stack.where, 1204, static_cast<unsigned long>(stack.value),
                                 static_cast<unsigned long>(segment.end));
    } else {
      // The stack fills its segment.
      prm.stack.kind = STACK_TOP;
      prm.stack.value = segment.end;
      size = segment.end - segment.start;
      top = StackTop(segment.end, size);
    }
    segment.nextFree = top + 1 + StackOffset();
    state.stackTopKnown = true;
    state.stackTop = top;
    state.stackSize = size;
  } else if (placement.sections.size() == 1) {
    result |= LINK_MessageAt(entry->where, 1202);
  } else if (stack.kind == STACK_TOP) {
    result |= LINK_MessageAt(stack.where, 1205);
  } else if (stack.kind == STACK_SIZE) {
    state.stackSize = stack.value;
  } else {
    result |= LINK_MessageAt(entry->where, 1207);
  }
  return result;
}

// Every segment that shares an address with one before it in address order, a segment inside another
// included, is reported once, with the one before it that reaches farthest: one walk, so that thousands of
// overlapping absolute sections cost no more than their number of messages. Two PAGED segments may share
// addresses. A segment of one byte takes part like any other (two one-byte sections at one address would
// otherwise keep only one of their bytes); only an input's section of no bytes covers no address.
int32_t CheckOverlaps() {
  int32_t result = 0;
  const PrmSegment *reach = nullptr;         // of the segments walked, the one whose end is highest
  const PrmSegment *reachNotPaged = nullptr; // the same among those that are not PAGED
  for (const PrmSegment *b : PRM_Results().segments) {
    if (b->noBytes)
      continue;
    const PrmSegment *a = b->qualifier == QUAL_PAGED ? reachNotPaged : reach;
    // Told at the line of the segment that begins inside the other (the other's when that one has none).
    if (a && a->end >= b->start)
      result |= LINK_MessageAt(b->where.Known() ? b->where : a->where, 1100, LINK_SegmentText(*a).c_str(),
                               static_cast<unsigned long>(a->start), LINK_SegmentText(*b).c_str(),
                               static_cast<unsigned long>(b->start));
    if (!reach || b->end > reach->end)
      reach = b;
    if (b->qualifier != QUAL_PAGED && (!reachNotPaged || b->end > reachNotPaged->end))
      reachNotPaged = b;
  }
  return result;
}

// The room of the startup data: the structure and its tables for the areas that may have to be cleared,
// the ROM libraries (and the end entry) and the routines.
uint32_t StartupDataRoom() {
  const PrmResults &prm = PRM_Results();
  PrmSectionEntry *stack = EntryOf(SECT_STACK);
  const PrmPlacement *stackPlacement = stack ? stack->placement : nullptr;
  uint32_t areas = 0;
  for (const PrmSegment *segment : prm.segments) {
    if (segment->qualifier != QUAL_READ_WRITE)
      continue;
    if (stackPlacement && segment->owner == stackPlacement) {
      const std::vector<PrmSectionEntry *> &sections = stackPlacement->sections;
      if (sections.size() == 1)
        continue;
      bool between = sections.front() != stack && sections.back() != stack;
      areas += between ? 2 : 1;
    } else {
      ++areas;
    }
  }
  uint32_t libraries = 0;
  for (const PrmNamesEntry &entry : prm.names)
    if (entry.readResult == READ_ROM_LIBRARY && !entry.noStartup)
      ++libraries;
  const LinkState &state = LINK_State();
  return StartupDataSize(areas, libraries + 1, static_cast<uint32_t>(state.initRoutines),
                         static_cast<uint32_t>(state.finiRoutines));
}

} // namespace

int32_t LINK_ReservePhase() {
  int32_t result = 0;
  LinkState &state = LINK_State();

  // A section that the PLACEMENT block names and no input has (its segment kind comes from the inputs) is
  // most often a misspelt name: said, since the link would otherwise go on without a word. A section that its
  // input places at its address has a placement of its own, started already: it is no line of the block.
  for (const PrmSectionEntry *entry : PRM_Results().sectionEntries)
    if (entry->piece == 0 && entry->placement && !entry->started &&
        entry->sectionId >= SECT_PREDEFINED_COUNT && SECT_Kind(entry->sectionId) == KIND_NONE) {
      std::string name;
      SECT_Name(entry->sectionId, name);
      result |= LINK_MessageAt(entry->where, 1131, name.c_str());
    }

  PrmSectionEntry *text = EntryOf(SECT_TEXT);
  PrmSectionEntry *data = EntryOf(SECT_DATA);
  const PrmWhere &block = PRM_Results().placementWhere;
  if (!text || !text->placement)
    result |= LINK_MessageAt(block, 1103, ".text",
                             ": .text is DEFAULT_ROM, the code and constants that no other line places; add "
                             "DEFAULT_ROM INTO <a READ_ONLY segment>");
  if (!data || !data->placement)
    result |= LINK_MessageAt(block, 1103, ".data",
                             ": .data is DEFAULT_RAM, the variables that no other line places; add "
                             "DEFAULT_RAM INTO <a READ_WRITE segment>");
  // Without both homes no section can be given a default one.
  if (!text || !text->placement || !data || !data->placement)
    return result | 1;
  PrmPlacement *textPlacement = text->placement;
  PrmPlacement *dataPlacement = data->placement;
  if (FirstQualifier(*textPlacement) != QUAL_READ_ONLY)
    result |= LINK_MessageAt(text->where, 1112, ".text", QualifierName(FirstQualifier(*textPlacement)));
  if (FirstQualifier(*dataPlacement) != QUAL_READ_WRITE)
    result |= LINK_MessageAt(data->where, 1112, ".data", QualifierName(FirstQualifier(*dataPlacement)));

  // The predefined sections: checked where PLACEMENT puts them, else given their default home.
  for (const DefaultPlacement &d : kDefaults) {
    PrmSectionEntry *entry = EntryOf(d.id);
    std::string name = SectionName(d.id);
    if (entry && entry->placement) {
      int32_t qualifier = FirstQualifier(*entry->placement);
      if (d.check == CHECK_NOT_READ_ONLY && qualifier == QUAL_READ_ONLY)
        result |= LINK_MessageAt(entry->where, 1112, name.c_str(), QualifierName(qualifier));
      else if (d.check == CHECK_INITIALISED && (qualifier == QUAL_NO_INIT || qualifier == QUAL_PAGED))
        result |= LINK_MessageAt(entry->where, 1114, name.c_str(), QualifierName(qualifier));
      else if (d.check == CHECK_READ_ONLY_ONLY && qualifier != QUAL_READ_ONLY)
        result |= LINK_MessageAt(entry->where, 1113, name.c_str(), QualifierName(qualifier));
      continue;
    }
    SECT_SetQualifier(d.id, d.qualifier);
    SECT_SetKind(d.id, d.kind);
    PlaceInto(d.id, d.intoText ? textPlacement : dataPlacement, d.first);
  }

  // The startup data and the startup function go where the startup code expects them, each with the rest of
  // its section.
  if (state.startupData)
    result |= MoveWithItsSection(*state.startupData, kStartupData);
  if (state.startupFunction)
    result |= MoveWithItsSection(*state.startupFunction, kStartupFunction);

  // Every other section without a home: data behind the .data placement's sections, anything else behind
  // the .text placement's, with .copy kept last there.
  PrmSectionEntry *copyLast = nullptr;
  if (!textPlacement->sections.empty() && textPlacement->sections.back()->sectionId == SECT_COPY) {
    copyLast = textPlacement->sections.back();
    textPlacement->sections.pop_back();
  }
  // Placing a section touches only its own entries, and each section comes once: the entries found before
  // the walk stay right for the sections after it.
  std::vector<PrmSectionEntry *> entries = EntriesById();
  int32_t kind = KIND_NONE;
  for (int32_t id = SECT_STACK; SECT_NextUnplaced(id, kind) == SECT_OK;) {
    bool isData = kind == KIND_DATA;
    SECT_SetQualifier(id, isData ? QUAL_READ_WRITE : QUAL_READ_ONLY);
    PrmSectionEntry *entry =
        static_cast<size_t>(id) < entries.size() ? entries[static_cast<size_t>(id)] : nullptr;
    PlaceEntry(entry, id, isData ? dataPlacement : textPlacement, false);
  }
  if (copyLast)
    textPlacement->sections.push_back(copyLast);

  result |= PlaceStack(dataPlacement);

  PrmSectionEntry *copy = EntryOf(SECT_COPY);
  if (copy && copy->placement) {
    if (FirstQualifier(*copy->placement) != QUAL_READ_ONLY)
      result |= LINK_MessageAt(copy->where, 1112, ".copy", QualifierName(FirstQualifier(*copy->placement)));
    if (copy->placement->sections.back() != copy)
      result |= LINK_MessageAt(copy->where, 1122);
  } else {
    SECT_SetQualifier(SECT_COPY, QUAL_READ_ONLY);
    SECT_SetKind(SECT_COPY, KIND_CONST);
    PlaceInto(SECT_COPY, textPlacement, false);
  }

  result |= CheckOverlaps();

  state.startupDataSize = state.startupData ? StartupDataRoom() : 0;
  return result;
}

std::string LINK_SegmentText(const PrmSegment &segment) {
  if (!segment.name.empty())
    return segment.name;
  return STR_Printf("[0x%lx .. 0x%lx]", static_cast<unsigned long>(segment.start),
                    static_cast<unsigned long>(segment.end));
}

PrmWhere LINK_StackWhere() {
  const PrmStack &stack = PRM_Results().stack;
  if (stack.where.Known())
    return stack.where;
  const PrmSectionEntry *entry = EntryOf(SECT_STACK);
  return entry ? entry->where : PrmWhere();
}

int32_t LINK_NextGeneratedNumber() { return generatedNumber++; }

void LINK_ResetGeneratedNumber() { generatedNumber = 0; }

PrmSectionEntry *LINK_AbsSegment(int32_t qualifier, uint32_t start, uint32_t size,
                                 const std::string &sectionName, int32_t sectionId) {
  uint32_t end = size ? start + size - 1 : start;
  PrmPlacement *placement = PRM_NewPlacement();
  PrmSegment *segment =
      PRM_NewSegment(qualifier, start, end, STR_Printf(".absSeg%d", LINK_NextGeneratedNumber()));
  segment->noBytes = size == 0;
  segment->nextFree = end + 1;
  segment->owner = placement;
  placement->segments.push_back(segment);
  PrmSectionEntry *entry = PRM_NewSectionEntry(sectionId);
  entry->placement = placement;
  entry->first = start;
  entry->last = end;
  entry->started = true;
  placement->sections.push_back(entry);
  return entry;
}
