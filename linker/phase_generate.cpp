// Generating code: the startup data structure and the copy-down data, the segments of the absolute objects
// and of the vectors, and the vector contents.
#include <algorithm>
#include <map>

#include "COMMON/files.h"
#include "linkdb.h"
#include "messages.h"
#include "outlist.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"
#include "startup.h"

namespace {

std::string SectionName(int32_t id) {
  std::string name;
  SECT_Name(id, name);
  return name;
}

// The first entry with this id that has a placement wins; entries without one are passed over. The
// result is null when there is none, so a caller has to test it before use.
PrmSectionEntry *PlacedEntryOf(int32_t id) {
  for (PrmSectionEntry *entry : PRM_Results().sectionEntries)
    if (entry->sectionId == id && entry->placement)
      return entry;
  return nullptr;
}

// Both ends of a segment are inclusive here. An address outside all segments falls back to the
// first one, and null comes back only for a placement without segments. The entry must have a
// placement, as those from PlacedEntryOf do.
PrmSegment *SegmentOf(const PrmSectionEntry &entry, uint32_t address) {
  for (PrmSegment *segment : entry.placement->segments)
    if (address >= segment->start && address <= segment->end)
      return segment;
  return entry.placement->segments.empty() ? nullptr : entry.placement->segments.front();
}

// The startup data structure into .startData and the copy-down blocks into .copy.
int32_t WriteStartupData(int32_t &result) {
  const LinkState &state = LINK_State();
  if (!state.startupData)
    return 0;
  // A size of zero is reported, but 0 is returned, so the phase still goes on to the absolute
  // objects and vectors.
  if (state.startupDataSize == 0) {
    result |= LINK_Message(1701);
    return 0;
  }
  PrmSectionEntry *startData = PlacedEntryOf(SECT_STARTDATA);
  PrmSectionEntry *copy = PlacedEntryOf(SECT_COPY);
  if (!startData || !startData->started || !copy || !copy->started)
    return 1;
  if (STARTUP_Write(state.startupDataSize, startData->first) != 0)
    return result |= LINK_Message(1803, "STARTUP_Write") | 1;
  // The last address is inclusive while the used end is the first address behind the data, hence
  // the + 1.
  if (PrmSegment *segment = SegmentOf(*startData, startData->first))
    LINK_RaiseUsedEnd(*segment, startData->last + 1);

  bool failed = false;
  // The call gets the range as it stands, and the section is cut back only afterwards to what was
  // written: with next = 0x8012, last becomes 0x8011. Treating next == 0 as a failure also keeps
  // next - 1 from wrapping.
  uint32_t next = STARTUP_WriteCopyDown(copy->first, copy->last, failed, result);
  if (failed || next == 0)
    return 1;
  copy->last = next - 1;
  if (PrmSegment *segment = SegmentOf(*copy, copy->first))
    LINK_RaiseUsedEnd(*segment, next);
  return 0;
}

// The pieces made for absolute objects and vectors inside a parameter-file segment, one of each sort per
// segment.
struct Pieces {
  std::map<const PrmSegment *, PrmSectionEntry *> absolute;
  std::map<const PrmSegment *, PrmSectionEntry *> vectors;
};

// A section of its own, in a placement of its own, for a segment or a generated run.
PrmSectionEntry *NewPiece(PrmSegment *segment, const std::string &name, int32_t qualifier, uint32_t first,
                          uint32_t last) {
  // The name is looked up before anything is made, so a refused name returns null and leaves no
  // placement or entry behind.
  int32_t id = -1;
  if (SECT_Lookup(name, id) != SECT_OK)
    return nullptr;
  SECT_SetQualifier(id, qualifier);
  PrmPlacement *placement = PRM_NewPlacement();
  placement->segments.push_back(segment);
  // A segment that already belongs to a placement keeps its owner; the new placement then just
  // lists it.
  if (!segment->owner)
    segment->owner = placement;
  PrmSectionEntry *entry = PRM_NewSectionEntry(id);
  entry->piece = 1;
  entry->placement = placement;
  entry->first = first;
  entry->last = last;
  entry->started = true;
  placement->sections.push_back(entry);
  return entry;
}

// A new generated segment over [start, start + size) with its piece.
PrmSectionEntry *GeneratedRun(const char *format, const char *suffix, int32_t qualifier, uint32_t start,
                              uint32_t size) {
  // The size must not be zero, or the end would lie before the start. Start 0x1000 and size 4 give
  // the range 0x1000 to 0x1003 with nextFree 0x1004. The section is named after the segment plus
  // the suffix, as in .absSeg3 and .absSeg3_abs.
  std::string name = STR_Printf(format, LINK_NextGeneratedNumber());
  PrmSegment *segment = PRM_NewSegment(qualifier, start, start + size - 1, name);
  segment->nextFree = segment->end + 1;
  return NewPiece(segment, name + suffix, qualifier, segment->start, segment->end);
}

// A run grows by the next item that follows it directly.
void Extend(PrmSectionEntry &run, uint32_t size) {
  // A generated run has exactly one segment, so the front one is it. Segment end, nextFree and the
  // section's last address must move together: a run ending at 0x1003 that grows by 2 ends at
  // 0x1005, with nextFree 0x1006.
  PrmSegment *segment = run.placement->segments.front();
  segment->end += size;
  segment->nextFree = segment->end + 1;
  run.last = segment->end;
}

// Every kind other than function and constant counts as data.
int32_t KindOfObject(const LinkObject &object) {
  return object.kind == SYMKIND_FUNCTION ? KIND_CODE : object.kind == SYMKIND_CONST ? KIND_CONST : KIND_DATA;
}

// The index points into prm.absObjects or, when vector is set, into state.vectors. Sorting these
// small records leaves both lists in their own order, which the lookup in absObjectSegments relies
// on.
struct Item {
  uint32_t address;
  bool vector;
  size_t index;
};

} // namespace

// The startup data comes first, and its failure is the one that ends the phase early. After that,
// a single walk over the sorted items gives each a section and queues its output. An item that
// fails adds its message to the result and is skipped, so one run reports as many errors as
// possible.
int32_t LINK_GenerateCodePhase(uint32_t &entry) {
  int32_t result = 0;
  PrmResults &prm = PRM_Results();
  LinkState &state = LINK_State();

  if (WriteStartupData(result) != 0)
    return result | 1;
  entry = state.startupFunction && !state.startupFunction->IsUndefined() ? state.startupFunction->address : 0;
  state.entry = entry;

  // Absolute objects and vectors in address order; a vector before an object at the same address.
  std::vector<Item> items;
  for (size_t i = 0; i < prm.absObjects.size(); ++i)
    items.push_back({prm.absObjects[i].address, false, i});
  for (size_t i = 0; i < state.vectors.size(); ++i)
    items.push_back({state.vectors[i].address, true, i});
  // Being stable, the sort keeps objects with equal addresses in list order, so the earlier one
  // gets the place and a later one is reported as overlapping.
  std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
    return a.address != b.address ? a.address < b.address : a.vector && !b.vector;
  });

  Pieces pieces;
  PrmSectionEntry *openRun = nullptr; // the generated run that the next item may continue
  // Objects and vectors never share a generated run: an item of the other sort opens a new one
  // even when it follows directly.
  bool openRunIsVector = false;
  // The end is exclusive and 64 bits wide: an item that reaches 0xFFFFFFFF ends at 0x100000000,
  // which 32 bits would turn into 0 and so hide an overlap.
  uint64_t runEnd = 0;
  bool any = false;
  uint32_t vectorSize = VectorSize();
  for (const Item &item : items) {
    // After an object of 8 bytes at 0x1000, an item at 0x1004 is refused and one at 0x1008 is
    // accepted. A refused item leaves runEnd as it was.
    if (any && item.address < runEnd) {
      if (item.vector)
        result |= LINK_MessageAt(state.vectors[item.index].entry->where, 1118,
                                 static_cast<unsigned long>(item.address));
      else
        result |= LINK_MessageAt(prm.absObjects[item.index].spec.where, 1105,
                                 prm.absObjects[item.index].spec.text.c_str());
      continue;
    }
    if (!item.vector) {
      const PrmAbsObject &absolute = prm.absObjects[item.index];
      LinkObject *object = LINK_FindObject(absolute.spec.text, absolute.spec.where);
      PrmSegment *segment =
          item.index < state.absObjectSegments.size() ? state.absObjectSegments[item.index] : nullptr;
      // NewPiece gives the segment an owner, so a second object in the same segment would look
      // refused too if pieces.absolute were not asked.
      if (!object || (segment && segment->owner && !pieces.absolute.count(segment)))
        continue; // reported by the allocation
      int32_t kind = KindOfObject(*object);
      int32_t qualifier = kind == KIND_DATA ? QUAL_READ_WRITE : QUAL_READ_ONLY;
      PrmSectionEntry *piece = nullptr;
      if (segment) {
        // The reference writes the new piece straight into the map, so later objects of the
        // segment find it. The piece covers the used part of the segment, not its whole range.
        PrmSectionEntry *&known = pieces.absolute[segment];
        if (!known)
          known = NewPiece(segment, segment->name + "_abs", qualifier, LINK_SegmentUsedStart(*segment),
                           LINK_SegmentUsedEnd(*segment) - 1);
        piece = known;
        openRun = nullptr;
      } else if (openRun && !openRunIsVector && runEnd == item.address) {
        // An object of 4 bytes at 0x2000 and one of 2 bytes at 0x2004 thus share one run, 0x2000
        // to 0x2005.
        Extend(*openRun, object->size);
        piece = openRun;
      } else if (object->size != 0) {
        piece = openRun = GeneratedRun(".absSeg%d", "_abs", qualifier, item.address, object->size);
        openRunIsVector = false;
      }
      any = true;
      runEnd = uint64_t{item.address} + object->size;
      // An object of size zero outside a segment can come here without a piece; it gets no section
      // and no output.
      if (!piece)
        continue;
      int32_t id = piece->sectionId;
      // The qualifier was fixed by the object that opened the piece, and later ones may be of
      // another kind. On a clash the message names the qualifier that the piece has.
      if (SECT_SetKind(id, kind) == SECT_KIND_QUALIFIER) {
        int32_t pieceQualifier = QUAL_NOT_SET;
        SECT_Qualifier(id, pieceQualifier);
        result |= LINK_MessageAt(absolute.spec.where, 1501, object->name.c_str(), SectionName(id).c_str(),
                                 QualifierName(pieceQualifier));
        continue;
      }
      // The piece's name is the linker's own: the message names the address that the parameter file gave.
      if (int32_t answer = SECT_CanMove(object->placement, id); answer != SECT_OK) {
        result |= LINK_MessageAt(absolute.spec.where, 1502, object->name.c_str(),
                                 SectionName(object->placement).c_str(),
                                 STR_Printf("address %#lX", static_cast<unsigned long>(item.address)).c_str(),
                                 LINK_MoveRefusal(answer, object->placement, id, &item.address).c_str());
        continue;
      }
      LINK_SetPlacement(*object, id);
      // A copy-down object is placed like the others but gets no output record here.
      if (!(object->flags & LO_COPYDOWN))
        LINK_AddOutput(OUTPUT_OBJECT, object, OUTPUT_BEHIND_EQUAL, {}, id);
      continue;
    }

    AllocatedVector &vector = state.vectors[item.index];
    PrmSectionEntry *piece = nullptr;
    if (vector.segment) {
      PrmSectionEntry *&known = pieces.vectors[vector.segment];
      if (!known) {
        known = NewPiece(vector.segment, vector.segment->name + "_vect", QUAL_READ_ONLY,
                         LINK_SegmentUsedStart(*vector.segment), LINK_SegmentUsedEnd(*vector.segment) - 1);
        // All vectors are of the same kind, so it is set once when the piece is made, unlike for
        // objects.
        if (known)
          SECT_SetKind(known->sectionId, KIND_CODE);
      }
      piece = known;
      openRun = nullptr;
    } else if (openRun && openRunIsVector && runEnd == item.address) {
      // With vectors of 2 bytes, those at 0xFFFC and 0xFFFE become one run, 0xFFFC to 0xFFFF.
      Extend(*openRun, vectorSize);
      piece = openRun;
    } else {
      piece = openRun = GeneratedRun(".vectSeg%d", "_vect", QUAL_READ_ONLY, item.address, vectorSize);
      if (piece)
        SECT_SetKind(piece->sectionId, KIND_CODE);
      openRunIsVector = true;
    }
    // The bytes are claimed before the target is checked, so a vector that fails below still keeps
    // its place and a later item that overlaps it is reported.
    any = true;
    runEnd = uint64_t{item.address} + vectorSize;

    const PrmVector &request = *vector.entry;
    std::string vectorText =
        request.kind == VECTOR_BY_NUMBER
            ? STR_Printf("%lu (at %#lX)", static_cast<unsigned long>(request.addressOrNumber),
                         static_cast<unsigned long>(item.address))
            : STR_Printf("ADDRESS %#lX", static_cast<unsigned long>(item.address));
    // The given address counts only without a target name; a name replaces it by the object's
    // address plus the offset, so 0x8000 with offset 4 gives 0x8004.
    uint32_t value = request.targetAddress;
    if (!request.target.empty()) {
      LinkObject *target = LINK_FindObject(request.target, request.where);
      if (!target) {
        std::string why = ": VECTOR " + vectorText +
                          " names it, and no input exports that name: give the vector an exported label "
                          "(XDEF) of an object of NAMES, such as the entry _Startup, or an address";
        result |= LINK_MessageAt(request.where, 1106, request.target.c_str(), why.c_str());
        continue;
      }
      value = target->address + request.offset;
    }
    // A vector holds a processor address whole: one that its bytes would cut short names another address.
    // In the banked model a function of a page is named by its address in the page's window, as its 16-bit
    // fields name it (a page's address outside the window is none the program counter reaches); a number
    // given for the vector is taken as written in every model.
    bool windowed = !request.target.empty() && InPageWindow(value);
    // For 2 bytes the shift is 16: 0xFFFF leaves 0 and passes, 0x12345 leaves 1 and is reported.
    // Four bytes hold any 32-bit value, so they need no test.
    if (vectorSize < 4 && !windowed && uint64_t{value} >> (8 * vectorSize) != 0) {
      std::string targetText = "the value";
      if (!request.target.empty()) {
        targetText = request.target + " (at " +
                     STR_Printf("%#lX", static_cast<unsigned long>(value - request.offset)) + ")";
        if (request.offset != 0)
          targetText += STR_Printf(" OFFSET %#lX", static_cast<unsigned long>(request.offset));
      }
      std::string window;
      if (uint32_t first = 0, last = 0; !request.target.empty() && PageWindow(first, last))
        window = STR_Printf(", or in a page at %#lX to %#lX, which they name by its address in the window",
                            static_cast<unsigned long>(first), static_cast<unsigned long>(last));
      result |= LINK_MessageAt(request.where, 1135, vectorText.c_str(), targetText.c_str(),
                               static_cast<unsigned long>(value), static_cast<unsigned>(vectorSize),
                               1ul << (8 * vectorSize), window.c_str());
      continue;
    }
    // The value is kept whole here, even where the record below has only two bytes for it.
    vector.value = value;
    vector.written = true;
    OutputRecord record;
    record.start = item.address;
    record.size = vectorSize;
    record.pattern.assign(vectorSize, 0);
    if (vectorSize == 4)
      Write32(value, record.pattern.data());
    else if (vectorSize == 2)
      Write16(value, record.pattern.data());
    if (piece)
      LINK_AddOutput(OUTPUT_DATA_BLOCK, nullptr, OUTPUT_BEHIND_EQUAL, record, piece->sectionId);
  }
  return result;
}
