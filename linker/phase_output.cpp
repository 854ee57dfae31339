// The output step: the used ranges and the section start symbols, then the absolute file and its S-record
// twin.
#include "linkdb.h"
#include "messages.h"
#include "outlist.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"

namespace {

bool srecordOutput = false;

// Sections whose start the runtime asks for by a symbol of the section's name.
constexpr const char *kStartSymbols[] = {".common", ".copy", ".startData"};

} // namespace

void LINK_SetSRecordOutput(bool on) { srecordOutput = on; }

bool LINK_SRecordOutput() { return srecordOutput; }

int32_t LINK_OutputPhase(uint32_t entry) {
  PrmResults &prm = PRM_Results();
  uint32_t start = 0, size = 0;
  int32_t qualifier = 0;
  for (bool first = true; LINK_NextSegment(first, start, size, qualifier); first = false)
    LINK_AddUsedRange(start, size);

  for (const PrmSectionEntry *section : prm.sectionEntries) {
    if (!section->started)
      continue;
    std::string name;
    if (SECT_Name(section->sectionId, name) != SECT_OK)
      continue;
    if (LinkObject *object = LK_LO_Find(name)) {
      object->address = section->first;
      continue;
    }
    for (const char *startSymbol : kStartSymbols) {
      if (name != startSymbol)
        continue;
      LinkObject *object = LK_LO_Create(name);
      object->kind = SYMKIND_SECTION;
      object->binding = 1;
      object->address = section->first;
      object->placement = section->sectionId;
      LINK_AddOutput(OUTPUT_OBJECT, object, OUTPUT_BEHIND_EQUAL, {}, section->sectionId);
    }
  }

  LINK_State().entry = entry;
  std::string path;
  int32_t result = LINK_WriteAbsFile(prm.outputName, path, SECT_Count());
  if (result != 0)
    return result;
  return LINK_Message(1038, path.c_str());
}
