// Default placements of the predefined sections, the stack and the room of the startup data. The step
// itself is a stub for now (it answers success); the segments of sections that their inputs place at an
// address are made here.
#include "COMMON/files.h"
#include "phases.h"
#include "prm.h"

namespace {

int32_t generatedNumber = 0;

} // namespace

int32_t LINK_ReservePhase() { return 0; }

int32_t LINK_NextGeneratedNumber() { return generatedNumber++; }

void LINK_ResetGeneratedNumber() { generatedNumber = 0; }

PrmSectionEntry *LINK_AbsSegment(int32_t qualifier, uint32_t start, uint32_t end,
                                 const std::string &sectionName, int32_t sectionId) {
  PrmPlacement *placement = PRM_NewPlacement();
  PrmSegment *segment =
      PRM_NewSegment(qualifier, start, end, STR_Printf(".absSeg%d", LINK_NextGeneratedNumber()));
  segment->nextFree = end + 1;
  segment->owner = placement;
  placement->segments.push_back(segment);
  PrmSectionEntry *entry = PRM_NewSectionEntry(sectionId);
  entry->placement = placement;
  entry->first = start;
  entry->last = end;
  placement->sections.push_back(entry);
  return entry;
}
