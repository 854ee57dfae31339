#include "outlist.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "linkdb.h"
#include "prm.h"
#include "sections.h"
#include "utils.h"

namespace {

// An entry of the output list. Objects go in ascending addresses; of equal addresses, those entered before
// their equals stand in front of all entered earlier (the last entered first), those entered behind after
// them (in the order entered): `rank` is minus the entry number for the first, the entry number for the
// second.
struct OutputEntry {
  uint32_t address;
  int64_t rank;
  LinkObject *object;
};

struct OutputList {
  std::vector<OutputEntry> objects; // sorted when read
  bool sorted = true;
  int64_t entered = 0;
  std::vector<UsedRange> usedRanges;
  size_t segmentCursor = 0;
  uint32_t copyStart = 0;
};

OutputList list;

bool EntryBefore(const OutputEntry &a, const OutputEntry &b) {
  return a.address != b.address ? a.address < b.address : a.rank < b.rank;
}

LinkObject *MadeObject(uint8_t kind, const OutputRecord &record, int32_t sectionId) {
  LinkObject *object = LK_LO_Create("", false);
  object->kind = kind;
  object->address = record.start;
  object->size = record.size;
  if (!record.pattern.empty())
    object->Extra().content = record.pattern;
  object->flags = LO_USED;
  object->placement = sectionId;
  if (kind == SYMKIND_FILL && sectionId == SECT_COPY) {
    object->flags |= LO_LOADADDR;
    object->Extra().loadAddress = record.start;
  }
  return object;
}

void Insert(LinkObject *object, int32_t position) {
  if (object->inOutput)
    return;
  object->inOutput = true;
  uint32_t key = LINK_EffectiveAddress(*object);
  int64_t number = ++list.entered;
  OutputEntry entry{key, position == OUTPUT_BEFORE_EQUAL ? -number : number, object};
  // Most used objects are entered: the list takes its room once rather than by doubling.
  if (list.objects.empty())
    list.objects.reserve(LK_ObjectCount());
  // Objects mostly come in address order: the list stays sorted while each one goes behind the last.
  if (list.sorted && !list.objects.empty() && EntryBefore(entry, list.objects.back()))
    list.sorted = false;
  list.objects.push_back(entry);
}

} // namespace

void LINK_OutputListInit() { list = OutputList(); }

uint32_t LINK_EffectiveAddress(const LinkObject &object) {
  return (object.flags & LO_LOADADDR) && object.kind != SYMKIND_FILL ? object.LoadAddress() : object.address;
}

LinkObject *LINK_AddOutput(int32_t kind, LinkObject *object, int32_t position, const OutputRecord &record,
                           int32_t sectionId) {
  switch (kind) {
  case OUTPUT_FILL:
    object = MadeObject(SYMKIND_FILL, record, sectionId);
    break;
  case OUTPUT_DATA_BLOCK:
    object = MadeObject(SYMKIND_DATA_BLOCK, record, sectionId);
    break;
  case OUTPUT_AT_LOAD_ADDRESS:
    object->flags |= LO_LOADADDR;
    object->Extra().loadAddress = record.start;
    break;
  default:
    break;
  }
  if (object)
    Insert(object, position);
  return object;
}

LinkObject *LINK_AddGap(uint32_t start, uint32_t size, int32_t sectionId) {
  OutputRecord record;
  record.start = start;
  record.size = size;
  LinkObject *gap = MadeObject(SYMKIND_FILL, record, sectionId);
  Insert(gap, OUTPUT_BEHIND_EQUAL);
  return gap;
}

std::vector<LinkObject *> LINK_OutputObjects() {
  std::vector<LinkObject *> ordered;
  if (!list.sorted) {
    // Objects come segment by segment in rising addresses: a few runs to merge.
    SORT_StableRuns(list.objects, EntryBefore);
    list.sorted = true;
  }
  ordered.reserve(list.objects.size());
  for (const OutputEntry &entry : list.objects)
    ordered.push_back(entry.object);
  return ordered;
}

void LINK_AddUsedRange(uint32_t start, uint32_t size) { list.usedRanges.push_back({start, size}); }

const std::vector<UsedRange> &LINK_UsedRanges() { return list.usedRanges; }

uint32_t LINK_SegmentUsedEnd(const PrmSegment &segment) {
  return std::max(segment.nextFree, segment.highestUsed);
}

void LINK_RaiseUsedEnd(PrmSegment &segment, uint32_t end) {
  segment.highestUsed = std::max(segment.highestUsed, end);
  segment.usedFromStart = true;
}

void LINK_RaiseUsedRange(PrmSegment &segment, uint32_t start, uint32_t end) {
  segment.highestUsed = std::max(segment.highestUsed, end);
  segment.lowestPlaced = std::min(segment.lowestPlaced, start);
}

uint32_t LINK_SegmentUsedStart(const PrmSegment &segment) {
  if (segment.nextFree != segment.start || segment.usedFromStart)
    return segment.start;
  return std::min(segment.lowestPlaced, LINK_SegmentUsedEnd(segment));
}

bool LINK_NextSegment(bool first, uint32_t &start, uint32_t &size, int32_t &qualifier) {
  const std::vector<PrmSegment *> &segments = PRM_Results().segments;
  if (first)
    list.segmentCursor = 0;
  while (list.segmentCursor < segments.size()) {
    const PrmSegment *segment = segments[list.segmentCursor++];
    uint32_t end = LINK_SegmentUsedEnd(*segment);
    uint32_t used = LINK_SegmentUsedStart(*segment);
    if (end != used) {
      start = used;
      size = end - used;
      qualifier = segment->qualifier;
      return true;
    }
  }
  return false;
}

uint32_t LINK_CopyStart() { return list.copyStart; }

void LINK_SetCopyStart(uint32_t address) { list.copyStart = address; }
