// Preparing the startup data: the names, the initial stack pointer and the RAM areas that the startup code
// clears before main.
#include "linkdb.h"
#include "outlist.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"
#include "startup.h"

namespace {

void AddArea(uint32_t start, uint32_t end) {
  if (end > start)
    STARTUP_AddZeroOut(start, end - start);
}

} // namespace

int32_t LINK_PrepareStartupPhase() {
  const PrmResults &prm = PRM_Results();
  const LinkState &state = LINK_State();
  STARTUP_SetNames(prm.romLibrary, prm.mainName.value_or("main"), prm.initName.value_or("_Startup"),
                   prm.startDataName.value_or("_startupData"));
  if (state.stackTopKnown)
    STARTUP_SetStackOffset(state.stackTop);

  // The .stack entry with its placement: the stack itself is not cleared.
  const PrmSectionEntry *stack = nullptr;
  for (const PrmSectionEntry *entry : prm.sectionEntries)
    if (entry->sectionId == SECT_STACK && entry->placement) {
      stack = entry;
      break;
    }

  for (const PrmSegment *segment : prm.segments) {
    uint32_t end = LINK_SegmentUsedEnd(*segment);
    if (segment->qualifier != QUAL_READ_WRITE || end <= segment->start)
      continue;
    if (!stack || segment->owner != stack->placement) {
      AddArea(segment->start, end);
      continue;
    }
    // A placement of the stack alone holds nothing to clear.
    const std::vector<PrmSectionEntry *> &sections = stack->placement->sections;
    if (sections.size() == 1)
      continue;
    if (!stack->started || stack->first < segment->start || stack->first > segment->end) {
      AddArea(segment->start, end);
      continue;
    }
    if (sections.front() != stack && stack->first > segment->start)
      AddArea(segment->start, stack->first);
    if (sections.back() != stack && end > stack->last + 1)
      AddArea(stack->last + 1, end);
  }
  return 0;
}
