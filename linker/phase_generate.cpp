// Writing the startup and copy-down data, placing absolute objects and vectors. A stub for now: answers
// success with no entry point.
#include "phases.h"

int32_t LINK_GenerateCodePhase(uint32_t &entry) {
  entry = 0;
  return 0;
}
