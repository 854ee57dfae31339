#include "processor.h"

#include <iterator>

namespace {

// The ELF machine number of the first object read; 0 while none is chosen.
uint32_t selectedMachine = 0;

constexpr const char *kQualifierNames[] = {"READ_WRITE", "READ_ONLY", "NO_INIT", "PAGED"};

} // namespace

const char *QualifierName(int32_t qualifier) {
  if (qualifier < 0 || qualifier >= static_cast<int32_t>(std::size(kQualifierNames)))
    return "";
  return kQualifierNames[qualifier];
}

void ClearProcessor() { selectedMachine = 0; }

void ReleaseBackEnd() { selectedMachine = 0; }

uint32_t SelectedProcessor() { return selectedMachine; }

int32_t KindFitsQualifier(int32_t kind, int32_t qualifier) { return 1; }

int32_t KindsMovable(int32_t from, int32_t to) { return 1; }

void Write16(uint32_t value, uint8_t *place) {}

void Write32(uint32_t value, uint8_t *place) {}
