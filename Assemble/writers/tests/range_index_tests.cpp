#include "Assemble/writers/range_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// The first range (by position, as a walk over the list finds it) that holds a stretch, whether the ranges
// lie apart, touch, nest or overlap, and for stretches of no length at their edges.
TEST(RangeIndexTest, FindsTheFirstRangeThatHoldsAStretch) {
  struct Range {
    std::uint64_t start, end;
  };
  const std::vector<Range> ranges = {
      {0x100, 0x200},
      {0x200, 0x300},
      {0x1000, 0x2000},
      {0x1100, 0x1200},
      {0x5000, 0x6000},
      {0x4000, 0x8000},
      {0x9000, 0x9000},
      {0x7000, 0x7800},
      // Equal ranges (blocks at one origin): the first of them answers.
      {0x1100, 0x1200},
      {0xA000, 0xA100},
      {0xA000, 0xA100},
      {0x9000, 0x9000},
  };
  RangeIndex index;
  for (size_t i = 0; i < ranges.size(); ++i)
    index.Add(ranges[i].start, ranges[i].end, static_cast<std::uint32_t>(i));
  index.Finish();
  auto walk = [&](std::uint64_t from, std::uint64_t to) -> std::int64_t {
    for (size_t i = 0; i < ranges.size(); ++i)
      if (ranges[i].start <= from && to <= ranges[i].end)
        return static_cast<std::int64_t>(i);
    return -1;
  };
  const std::pair<std::uint64_t, std::uint64_t> stretches[] = {
      {0x100, 0x101},   {0x1FF, 0x200},   {0x200, 0x200},   {0x200, 0x201},
      {0x2FF, 0x301},   {0x300, 0x300},   {0x0, 0x1},       {0x1150, 0x1160},
      {0x1150, 0x1250}, {0x5800, 0x5900}, {0x7100, 0x7200}, {0x4000, 0x8000},
      {0x3FFF, 0x4001}, {0x9000, 0x9000}, {0x9000, 0x9001}, {0xFFFFFFFF, 0x100000000},
      {0xA000, 0xA100}, {0xA080, 0xA081},
  };
  for (auto [from, to] : stretches)
    EXPECT_EQ(index.FirstHolding(from, to), walk(from, to)) << std::hex << from << ".." << to;
  EXPECT_EQ(index.FirstHolding(0x1150, 0x1160), 2);
  EXPECT_EQ(index.FirstHolding(0x200, 0x200), 0);
  EXPECT_EQ(index.FirstHolding(0xA080, 0xA081), 9);
  EXPECT_EQ(RangeIndex().FirstHolding(0, 1), -1);
}

} // namespace
