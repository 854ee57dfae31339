// Small services shared by the linker's modules: a self-removing temporary file, and list factories that
// make the common lists for a module whose pool they belong to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "COMMON/lists.h"
#include "COMMON/pools.h"

// The hash of a name (the global name table's key, the section table's index): eight bytes at a time; the
// last one to seven bytes as one word (two loads that may overlap, or the first, middle and last byte).
inline uint32_t NameKey(std::string_view name) {
  auto mix = [](uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
    return hash ^ (hash >> 32);
  };
  auto load = [](const char *bytes, auto word) {
    std::memcpy(&word, bytes, sizeof word);
    return uint64_t{word};
  };
  const char *p = name.data();
  size_t n = name.size();
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ n;
  for (; n >= 8; p += 8, n -= 8)
    hash = mix(hash, load(p, uint64_t{}));
  if (n >= 4)
    hash = mix(hash, load(p, uint32_t{}) | load(p + n - 4, uint32_t{}) << 32);
  else if (n > 0)
    hash = mix(hash, uint64_t{static_cast<uint8_t>(p[0])} << 16 |
                         uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 | static_cast<uint8_t>(p[n - 1]));
  hash ^= hash >> 29;
  hash *= 0xC4CEB9FE1A85EC53ull;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// A temporary file (read and write, binary) and its name; both empty when not open.
struct TempFile {
  std::FILE *file = nullptr;
  std::string name;
};

// Creates a unique temporary file "~TMP..." in the directory named by TMP (else the system's folder for
// temporary files). Answers 1, or 0 when it cannot be created (after printing why).
int32_t TMP_Open(TempFile &temp);
// Closes and removes the file; a file that is not open is accepted.
void TMP_Close(TempFile &temp);

// A list factory belongs to a pool and lives as long as it. Its lists are the common lists; like every
// common list they are gone after the next module reset, which also frees the pools of the linker.
struct ListFactory;
ListFactory *LIST_NewFactory(Pool *pool);
Pool *LIST_FactoryPool(const ListFactory *factory);
// An empty list of the factory.
ComList *LIST_CreateIn(ListFactory *factory);
// Appends the items of `source`, in order, to `destination` (the items are shared); answers the source.
ComList *LIST_AppendAll(ComList *destination, ComList *source);

// A stable sort for lists that are made of a few rising runs (objects come section by section, segment by
// segment): the runs are merged, neighbour with neighbour, which keeps equal items in their order. A list of
// many runs is sorted as usual.
template <class Item, class Less> void SORT_StableRuns(std::vector<Item> &items, Less less) {
  constexpr size_t kMostRuns = 64;
  std::vector<size_t> bounds{0};
  for (size_t i = 1; i < items.size(); ++i)
    if (less(items[i], items[i - 1])) {
      bounds.push_back(i);
      if (bounds.size() > kMostRuns) {
        std::stable_sort(items.begin(), items.end(), less);
        return;
      }
    }
  bounds.push_back(items.size());
  if (bounds.size() <= 2)
    return; // one run: in order already
  // Merged pairwise into a second list and back, one allocation for the whole sort.
  std::vector<Item> out;
  out.reserve(items.size());
  while (bounds.size() > 2) {
    std::vector<size_t> merged{0};
    out.clear();
    for (size_t r = 0; r + 1 < bounds.size(); r += 2) {
      auto first = items.begin() + static_cast<std::ptrdiff_t>(bounds[r]);
      auto middle = items.begin() + static_cast<std::ptrdiff_t>(bounds[r + 1]);
      if (r + 2 < bounds.size())
        std::merge(first, middle, middle, items.begin() + static_cast<std::ptrdiff_t>(bounds[r + 2]),
                   std::back_inserter(out), less);
      else
        out.insert(out.end(), first, middle); // the odd run out
      merged.push_back(out.size());
    }
    items.swap(out);
    bounds.swap(merged);
  }
}
