// Reading the inputs of the NAMES list into the link database, and the processor back end's check of the
// segments once every input is read.
#include "linkdb.h"
#include "messages.h"
#include "phases.h"
#include "prm.h"
#include "processor.h"
#include "startup.h"

int32_t LINK_ReadPhase() {
  PrmResults &prm = PRM_Results();
  if (prm.names.empty())
    return LINK_MessageAt(prm.namesWhere, 1015);

  int32_t result = 0;
  // The parameter file's own segments; reading adds those of the sections that inputs place themselves.
  const std::vector<PrmSegment *> ownSegments = prm.segments;
  for (PrmNamesEntry &entry : prm.names) {
    int32_t answers = 0;
    int32_t read = LINK_ReadInput(entry.name, &answers, &entry.where);
    result |= answers;
    switch (read) {
    case LINK_READ_NO_GEN_DATA:
      result |= LINK_MessageAt(entry.where, 1826, entry.name.c_str());
      entry.readResult = READ_FAILED;
      break;
    case LINK_READ_FAILED:
      // The reader has said why the input cannot be opened ("it is a folder"); the input's own message
      // stands in only where no error was reported.
      if (answers == 0)
        result |= LINK_MessageAt(entry.where, 1301, entry.name.c_str());
      result |= 1;
      entry.readResult = READ_FAILED;
      break;
    case LINK_READ_DAMAGED:
      // Reported by the reader, naming the file and what is wrong with it.
      result |= 1;
      entry.readResult = READ_FAILED;
      break;
    case LINK_READ_CHECK_FAILED:
      // Reported by the check itself; the input is in the database all the same.
      result |= 1;
      entry.readResult = READ_FAILED;
      break;
    case LINK_READ_ROM_LIBRARY:
      entry.readResult = READ_ROM_LIBRARY;
      // A ROM library's startup data is chained into the application's unless the entry says '-'.
      if (!entry.noStartup)
        STARTUP_AddLibInit(LINK_StartDataAddress());
      break;
    default:
      entry.readResult = READ_RELOCATABLE;
      break;
    }
  }

  // Every segment must suit the processor that the inputs chose.
  for (const PrmSegment *segment : prm.segments)
    if (CheckSegmentAddress(segment->start, segment->end, segment->qualifier, &segment->where) != 0)
      result |= 1;
  // Nor may the parameter file place anything beyond the processor's addresses (an input's own section
  // that ends there was refused when it was read).
  uint32_t highest = HighestAddress();
  for (const PrmSegment *segment : ownSegments)
    if (segment->end > highest)
      result |= LINK_MessageAt(segment->where, 1129, LINK_SegmentText(*segment).c_str(),
                               static_cast<unsigned long>(segment->end), static_cast<unsigned long>(highest));
  return result;
}
