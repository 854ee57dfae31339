// One link: the fixed sequence of the linker's steps with their progress texts. Each step answers the OR
// of its reports' answers; the first step that answers nonzero ends the link with that answer.
#include "COMMON/messages.h"
#include "COMMON/msgout.h"
#include "linker.h"
#include "messages.h"
#include "options.h"
#include "phases.h"
#include "prm.h"

namespace {

void Progress(const char *text) { MSG_Printf(MSG_KIND_PLAIN, "%s", text); }

int32_t RunSteps(const char *fileName) {
  int32_t result;

  // The parameter file becomes the records that every later step reads.
  Progress("Reading Parameters\n\n");
  if ((result = PRM_Parse(fileName)) != 0)
    return result;

  // Every file of the NAMES list goes into the link database.
  Progress("Read Binary Input Files\n");
  if ((result = LINK_ReadPhase()) != 0)
    return result;

  // Only what the roots reach is allocated and written.
  Progress("Marking Referenced Objects\n");
  if ((result = LINK_MarkPhase()) != 0)
    return result;

  // Overlap objects find the functions that own them.
  if ((result = LINK_OverlapObjects()) != 0)
    return result;

  // OBJECT_ALLOCATION ... IN puts objects into other sections before anything is placed.
  Progress("Moving Objects Accross Sections\n");
  if ((result = LINK_MovePhase()) != 0)
    return result;

  // Every section needs a home, and the stack and the startup data need room, before allocation.
  Progress("Reserving Memory for Startup Data\n");
  if ((result = LINK_ReservePhase()) != 0)
    return result;

  // Addresses for every used object; the free rest of READ_WRITE segments gets its fill pattern.
  Progress("Allocating Objects\n");
  if ((result = LINK_AllocatePhase()) != 0)
    return result;
  if ((result = LINK_FillSegments(QUAL_READ_WRITE)) != 0)
    return result;

  // The startup data needs the final addresses.
  Progress("Preparing Startup Data\n");
  if ((result = LINK_PrepareStartupPhase()) != 0)
    return result;

  // After a fatal message nothing is written; the common services report the failed run.
  if (MSG_MustStop())
    return 0;

  // The startup and copy-down data, absolute objects and vectors, the fill of READ_ONLY segments, then the
  // absolute file and the map file.
  // No file is written over one that the link reads.
  if ((result = LINK_CheckOutputsSpareInputs()) != 0)
    return result;
  Progress("Generating Code\n");
  uint32_t entry = 0;
  if ((result = LINK_GenerateCodePhase(entry)) != 0)
    return result;
  if ((result = LINK_FillSegments(QUAL_READ_ONLY)) != 0)
    return result;
  if ((result = LINK_OutputPhase(entry)) != 0)
    return result;
  return MAP_Write();
}

} // namespace

int LinkParameterFile(const char *fileName, int index) {
  if (!fileName)
    return 0;
  // Every link reads its inputs as ELF: no handler for -F is registered, so the other formats of the
  // choice never come up but through a direct call.
  if (LINK_ObjectFormat() != FORMAT_ELF)
    return 1;
  int32_t announced = LINK_Message(LMSG_LINKING_AS_ELF, fileName);
  if (announced)
    return announced;
  return announced | RunSteps(fileName);
}
