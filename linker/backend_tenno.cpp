// The Tenno back end: the same 16-bit rules as the Pindar family (small and banked memory models, fix-ups by
// the reference rule of the bit-field word), under its own name.
#include "backends.h"

void TennoBackEnd(ProcessorBackEnd &b) {
  PindarBackEnd(b);
  b.name = "Tenno";
  b.longBranches = ""; // the Pindar's instruction names are not the Tenno's
}
