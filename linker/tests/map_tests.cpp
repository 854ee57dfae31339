// The map's lines written without printf: the same characters as the format they stand for.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "linker/phases.h"

namespace {

// Runs all 8100 combinations of the values below, including pairs whose first address lies above
// the last, and stops at the first mismatch.
TEST(MapTextTest, SectionAllocationAsPrintfWritesIt) {
  // Shorter than, exactly at and beyond the 25-column field: printf pads a name but never cuts it,
  // so the longest pushes the later columns right.
  const char *names[] = {"", ".text", "DEFAULT_RAM", "A_NAME_OF_TWENTY_FIVE_CHR",
                         "A_NAME_LONGER_THAN_TWENTY_FIVE_CHARACTERS"};
  const char *qualifiers[] = {"", "R", "R/W", "N/I"};
  // With the # flag zero prints as a bare 0, without 0x. The prefix counts towards the width:
  // 0x123456 fills the 8 columns, 0x1234567 overflows them.
  const uint32_t addresses[] = {0, 1, 0xF, 0x10, 0xFFFF, 0x123456, 0x1234567, 0x12345678, 0xFFFFFFFF};
  // 12345678 just fills the 8 columns; the two larger sizes widen the field.
  const uint64_t sizes[] = {1, 9, 12345678, 123456789, 0x100000000};
  for (const char *name : names)
    for (const char *qualifier : qualifiers)
      for (uint32_t first : addresses)
        for (uint32_t last : addresses)
          for (uint64_t size : sizes) {
            // The longest line here takes 89 characters, so snprintf cuts nothing.
            char expected[200];
            std::snprintf(expected, sizeof expected, "%-25s   %8ld   %3s   %#8lx   %#8lx   ", name,
                          static_cast<long>(size), qualifier, static_cast<unsigned long>(first),
                          static_cast<unsigned long>(last));
            ASSERT_EQ(MAP_SectionAllocationText(name, size, qualifier, first, last), expected)
                << name << " " << size << " " << qualifier << " " << first << " " << last;
          }
}

} // namespace
