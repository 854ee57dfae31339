// The startup data structure and the copy-down data. For now it keeps only the startup-data addresses of the
// ROM libraries that the reading step chains in.
#include "phases.h"

namespace {

std::vector<uint32_t> libInits;

} // namespace

void STARTUP_Init() { libInits.clear(); }

void STARTUP_Exit() { libInits.clear(); }

void STARTUP_AddLibInit(uint32_t address) { libInits.push_back(address); }

const std::vector<uint32_t> &STARTUP_LibInits() { return libInits; }
