// Small services shared by the linker's modules: a self-removing temporary file, and list factories that
// make the common lists for a module whose pool they belong to.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "COMMON/lists.h"
#include "COMMON/pools.h"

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
