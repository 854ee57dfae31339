// The linker's heap: a reservation ahead of an input grows the heap by what it asks and asks for huge pages
// for all of it. The sanitizer build (sanitize.sh) skips it: the sanitizers' allocator keeps its blocks in
// mappings of its own, and the heap never grows.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "linker/heap.h"

namespace {

// Whether every mapping of the process that overlaps [from, to) carries the huge-page mark (its VmFlags hold
// "hg").
bool HugePagesAsked(uintptr_t from, uintptr_t to) {
  std::ifstream smaps("/proc/self/smaps");
  bool overlapping = false, all = true, any = false;
  for (std::string line; std::getline(smaps, line);) {
    uintptr_t start = 0, end = 0;
    char dash = 0;
    std::istringstream header(line);
    if (header >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      overlapping = start < to && end > from;
      continue;
    }
    if (overlapping && line.rfind("VmFlags:", 0) == 0) {
      any = true;
      all = all && line.find(" hg") != std::string::npos;
    }
  }
  return any && all;
}

TEST(Heap, AReservationGrowsTheHeapInHugePages) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "measures the heap of the plain build; the sanitizers' allocator does not use it";
#endif
  if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
    GTEST_SKIP() << "no huge pages in this kernel";
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  constexpr uint64_t kWanted = 200 * 1024 * 1024;
  HEAP_Prepare();
  auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  HEAP_Reserve(kWanted);
  auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  // The first step (32 MB) was there already: the heap grew by the rest at least.
  ASSERT_GE(after - before, kWanted - 40 * kHuge);
  EXPECT_TRUE(HugePagesAsked((before + kHuge - 1) & ~(kHuge - 1), after & ~(kHuge - 1)));
  // Taken and given back: the same wish again finds the room there.
  HEAP_Reserve(kWanted);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(sbrk(0)), after);
}

} // namespace
