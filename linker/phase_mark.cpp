// Marking the used objects from the roots of the link, and the analysis of the overlap objects.
// A stub for now: both steps answer success, and marking one object only gives it and its input the used
// mark (references are not followed yet).
#include "elfreader.h"
#include "linkdb.h"
#include "phases.h"

int32_t LINK_MarkPhase() { return 0; }

int32_t LINK_OverlapObjects() { return 0; }

int32_t LINK_MarkObject(LinkObject *object) {
  if (!object)
    return 1;
  object->flags |= LO_USED;
  if (object->fileIndex >= 0)
    ELF_MarkFile(object->fileIndex);
  return 1;
}
