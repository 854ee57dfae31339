#include "Assemble/writers/range_index.h"

#include <algorithm>

void RangeIndex::Finish() {
  auto byStart = [](const Range &a, const Range &b) {
    return a.start != b.start ? a.start < b.start : a.end != b.end ? a.end < b.end : a.position < b.position;
  };
  // Sections mostly come in address order already.
  if (!std::is_sorted(ranges_.begin(), ranges_.end(), byStart))
    std::sort(ranges_.begin(), ranges_.end(), byStart);
  // Of equal ranges only the first position can be an answer; thousands of blocks at one origin would
  // otherwise make every search walk all of them.
  ranges_.erase(
      std::unique(ranges_.begin(), ranges_.end(),
                  [](const Range &a, const Range &b) { return a.start == b.start && a.end == b.end; }),
      ranges_.end());
  reach_.resize(ranges_.size());
  std::uint64_t reach = 0;
  for (std::size_t i = 0; i < ranges_.size(); ++i)
    reach_[i] = reach = std::max(reach, ranges_[i].end);
}

std::int64_t RangeIndex::FirstHolding(std::uint64_t from, std::uint64_t to) const {
  auto after = std::upper_bound(ranges_.begin(), ranges_.end(), from,
                                [](std::uint64_t at, const Range &r) { return at < r.start; });
  std::int64_t first = -1;
  for (std::size_t i = static_cast<std::size_t>(after - ranges_.begin()); i-- > 0 && reach_[i] >= to;)
    if (ranges_[i].end >= to && (first < 0 || ranges_[i].position < first))
      first = ranges_[i].position;
  return first;
}
