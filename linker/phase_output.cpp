// The absolute file and its S-record twin. A stub for now: the step answers success and writes nothing
// (so it reports no success message either).
#include "phases.h"

namespace {

bool srecordOutput = false;

} // namespace

void LINK_SetSRecordOutput(bool on) { srecordOutput = on; }

bool LINK_SRecordOutput() { return srecordOutput; }

int32_t LINK_OutputPhase(uint32_t entry) { return 0; }
