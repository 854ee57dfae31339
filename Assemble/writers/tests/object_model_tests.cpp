/*
 * Checks how section flags become a kind and an attribute, and how a model holds what is added to
 * it. Calls nest: a file is begun, sections are added, then a block is begun on a section by its
 * number and takes line entries or fixups. Ending a block drops its fixups, while the sections
 * last until the file ends.
 */
#include "Assemble/writers/object_model.h"

#include <gtest/gtest.h>

namespace {

TEST(ObjectModelTest, KindAndAttributeFromTheSectionFlags) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t kind;
    std::uint8_t attribute;
  };
  // In these cases bit 0 settles the kind: set gives 1, clear gives 2. With it clear, flags 4 give
  // attribute 8, 6 give 0, and 0 or 2 give 4.
  const Case cases[] = {
      {1, 1, 0}, {3, 1, 0}, {2, 2, 4}, {6, 2, 0}, {4, 2, 8}, {0, 2, 4},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SectionKindFromFlags(c.flags), c.kind) << "flags " << c.flags;
    EXPECT_EQ(SectionAttribute(c.flags), c.attribute) << "flags " << c.flags;
  }
}

TEST(ObjectModelTest, LineEntriesStayInOffsetOrderAndEqualOffsetsKeepTheirOrder) {
  ObjectModel model;
  model.BeginFile();
  model.AddSection(SectionEntry{"CODE", 1, 0, 0, 0});
  model.BeginBlock(0);
  // Added first but read back fourth: an entry is placed by its offset, not simply appended.
  model.AddLineEntry(6, 4, 30);
  model.AddLineEntry(2, 0, 10);
  model.AddLineEntry(2, 2, 20);
  model.AddLineEntry(2, 2, 21); // same offset: after the earlier one
  model.AddLineEntry(8, 6, 40, false);
  ASSERT_EQ(model.LineCount(), 5u);
  const std::uint32_t lines[] = {10, 20, 21, 30, 40};
  for (std::uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(model.LineByNumber(i)->line, lines[i]);
  EXPECT_EQ(model.FirstLine()->line, 10u);
  EXPECT_EQ(model.LastLine()->line, 40u);
}

TEST(ObjectModelTest, ABlockStartsWithEmptyListsAndReadsRestartAtZero) {
  ObjectModel model;
  model.BeginFile();
  model.AddSection(SectionEntry{"A", 1, 0, 0, 0});
  model.AddSection(SectionEntry{"B", 1, 0, 0, 0});
  model.BeginBlock(0);
  model.AddFixup('2', 1, 0, 5);
  model.EndBlock();
  model.BeginBlock(1);
  EXPECT_EQ(model.BlockSection(), 1u);
  model.AddFixup('1', 3, 7, 0);
  model.AddFixup('b', 5, 8, -2);
  // Two, not three: the fixup of block 0 is gone. Numbers run from 0, so number 2 is past the end
  // and gives a null pointer.
  ASSERT_EQ(model.FixupCount(), 2u);
  EXPECT_EQ(model.FixupByNumber(1)->value, -2);
  EXPECT_EQ(model.FixupByNumber(0)->letter, '1');
  EXPECT_EQ(model.FixupByNumber(2), nullptr);
  model.EndBlock();
  EXPECT_EQ(model.FixupCount(), 0u);
  EXPECT_EQ(model.SectionCount(), 2u);
  model.EndFile();
  EXPECT_EQ(model.SectionCount(), 0u);
}

} // namespace
