// The linker program.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "ccpp/toolmain.h"
#include "linker.h"

namespace {

// A link makes many small records (one for each symbol of each input) and keeps them to its end. The heap
// is grown in large steps and asked to use huge pages: the kernel then takes a fault for each 2 MB it hands
// out rather than for each 4 KB page, which is a good part of a large link's time. Large blocks come from
// the heap too, and nothing is given back before the end.
void PrepareHeap() {
  constexpr uintptr_t kHuge = 2 * 1024 * 1024;
  constexpr int kStep = 32 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kStep);
  mallopt(M_TRIM_THRESHOLD, 4 * kStep);
  mallopt(M_TOP_PAD, kStep);
  auto before = reinterpret_cast<uintptr_t>(sbrk(0));
  // A block larger than what the heap has left makes it grow by the step now.
  void *volatile block = std::malloc(kHuge);
  std::free(block);
  auto after = reinterpret_cast<uintptr_t>(sbrk(0));
  uintptr_t from = (before + kHuge - 1) & ~(kHuge - 1), to = after & ~(kHuge - 1);
  if (to > from)
    madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
}

constexpr StringResource kStrings[] = {
    {1, "NORVANE"},
    {2, "Zantro"},
    {3, "Zantro linker"},
    {4, "zuvodudi.ini"},
    {5, "V-2.0"},
    {2000, "LINKER"},
    {2001, "Linker"},
    {2002, "tlinker.txt"},
    {2003, "LINKOPTIONS"},
    {2004, "link parameter files (*.prm)|*.prm|All files (*.*)|*.*||"},
    {2005, "Link"},
    {2006, "Linker"},
    {2007, "Linking"},
    {2008, "PRM"},
    {2009, "Zantro Version 2.0.%d%s"},
    {2010, "Select File to Link"},
};

} // namespace

int main(int argc, char **argv) {
  PrepareHeap();
  return ToolMain(argc, argv, {kStrings, sizeof kStrings / sizeof kStrings[0]}, LinkerFillDescriptor);
}
