// RangeIndex: ranges of addresses [start, end), each with its position in a list, to find the first of them
// (the lowest position) that holds a stretch, as a walk over the list would. A file or a link may have a
// range for each of thousands of sections: the ranges are kept by start, and the search looks back only as
// far as some range still reaches the stretch (one or two ranges when they do not overlap, the usual case).
#pragma once

#include <cstdint>
#include <vector>

class RangeIndex {
public:
  void Add(std::uint64_t start, std::uint64_t end, std::uint32_t position) {
    ranges_.push_back({start, end, position});
  }
  // After the last Add.
  void Finish();
  // The lowest position of the ranges with start <= from and to <= end; -1 when there is none.
  std::int64_t FirstHolding(std::uint64_t from, std::uint64_t to) const;
  bool Empty() const { return ranges_.empty(); }

private:
  struct Range {
    std::uint64_t start, end;
    std::uint32_t position;
  };
  std::vector<Range> ranges_;        // by start, each range once (with its lowest position)
  std::vector<std::uint64_t> reach_; // the largest end of the ranges up to each one
};
