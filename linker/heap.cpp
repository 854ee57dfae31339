#include "heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr uintptr_t kHuge = 2 * 1024 * 1024;
// The step the heap grows by; blocks of this size and larger are still taken from the heap.
constexpr size_t kStep = 32 * 1024 * 1024;
// A reservation is made of blocks below the step (a block the size of the step would be mapped apart).
constexpr size_t kBlock = kStep / 2;
constexpr size_t kMostBlocks = 64;

// The end of the part of the heap that was asked for huge pages (0: none yet).
uintptr_t advisedEnd = 0;

uintptr_t Break() { return reinterpret_cast<uintptr_t>(sbrk(0)); }

// Asks for huge pages for the whole 2 MB pages from `from` (or where the last call ended) to the heap's end.
void AdviseTo(uintptr_t from) {
  from = (std::max(from, advisedEnd) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t to = Break() & ~(kHuge - 1);
  if (to > from && madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE) == 0)
    advisedEnd = to;
}

} // namespace

void HEAP_Prepare() {
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kStep));
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_TOP_PAD, static_cast<int>(kStep));
  // A block larger than what the heap has left makes it grow by the step now.
  HEAP_Reserve(kHuge);
}

void HEAP_Reserve(uint64_t bytes) {
  uintptr_t before = Break();
  // Blocks taken together and given back together: the heap keeps them as one free piece at its top.
  void *blocks[kMostBlocks];
  size_t count = 0;
  for (uint64_t left = bytes; left > 0 && count < kMostBlocks; ++count) {
    size_t size = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
    blocks[count] = std::malloc(size);
    if (!blocks[count])
      break;
    left -= size;
  }
  while (count > 0)
    std::free(blocks[--count]);
  AdviseTo(advisedEnd ? advisedEnd : before);
}
