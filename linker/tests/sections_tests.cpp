// The section table: predefined sections, placement names, qualifiers, kinds and its limit.
#include <gtest/gtest.h>

#include "linker/processor.h"
#include "linker/sections.h"

namespace {

class SectionsTest : public ::testing::Test {
protected:
  void SetUp() override { SECT_Init(); }
  void TearDown() override { SECT_Exit(); }
};

TEST_F(SectionsTest, PredefinedSectionsAndTheirPlacementNames) {
  struct Case {
    int32_t id;
    const char *name;
    const char *placementName; // nullptr: none
    int32_t kind;
  };
  const Case cases[] = {
      {SECT_TEXT, ".text", "DEFAULT_ROM", KIND_NONE},
      {SECT_DATA, ".data", "DEFAULT_RAM", KIND_NONE},
      {SECT_BSS, ".bss", nullptr, KIND_NONE},
      {SECT_INIT, ".init", "_PRESTART", KIND_CODE},
      {SECT_FINI, ".fini", nullptr, KIND_CODE},
      {SECT_RODATA, ".rodata", "ROM_VAR", KIND_NONE},
      {SECT_RODATA1, ".rodata1", "STRINGS", KIND_NONE},
      {SECT_COPY, ".copy", "COPY", KIND_CODE},
      {SECT_STACK, ".stack", "SSTACK", KIND_DATA},
      {SECT_OVERLAP, ".overlap", "_OVERLAP", KIND_DATA},
      {SECT_STARTDATA, ".startData", "STARTUP", KIND_CODE},
  };
  EXPECT_EQ(SECT_Count(), 11);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name;
    EXPECT_EQ(SECT_Name(c.id, name), SECT_OK);
    EXPECT_EQ(name, c.name);
    int32_t id = -1;
    EXPECT_EQ(SECT_Lookup(c.name, id), SECT_OK);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(SECT_Find(c.name, id), SECT_OK);
    EXPECT_EQ(id, c.id);
    if (c.placementName) {
      EXPECT_EQ(SECT_Lookup(c.placementName, id), SECT_OK);
      EXPECT_EQ(id, c.id);
      EXPECT_EQ(SECT_Find(c.placementName, id), SECT_MISSING);
    }
    EXPECT_EQ(SECT_Kind(c.id), c.kind);
    int32_t qualifier = -1;
    EXPECT_EQ(SECT_Qualifier(c.id, qualifier), SECT_OK);
    EXPECT_EQ(qualifier, QUAL_NOT_SET);
  }
  EXPECT_EQ(SECT_Count(), 11);
}

TEST_F(SectionsTest, PlacementNameTableByIndex) {
  const char *expected[] = {"FUNCS",     "STRINGS",     "ROM_VAR",     "COPY",   "STARTUP",
                            "_PRESTART", "DEFAULT_ROM", "DEFAULT_RAM", "SSTACK", "_OVERLAP"};
  for (int32_t i = 0; i < 10; ++i)
    EXPECT_STREQ(SECT_PlacementName(i), expected[i]);
  EXPECT_EQ(SECT_PlacementName(-1), nullptr);
  EXPECT_EQ(SECT_PlacementName(10), nullptr);
}

TEST_F(SectionsTest, OtherNamesGetTheNextSlot) {
  int32_t id = -1;
  EXPECT_EQ(SECT_Lookup("FUNCS", id), SECT_OK);
  EXPECT_EQ(id, 11);
  EXPECT_EQ(SECT_Lookup("myCode", id), SECT_OK);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(SECT_Lookup("FUNCS", id), SECT_OK);
  EXPECT_EQ(id, 11);
  EXPECT_EQ(SECT_Find("mycode", id), SECT_MISSING);
}

TEST_F(SectionsTest, QualifierIsSetOnce) {
  EXPECT_EQ(SECT_SetQualifier(SECT_TEXT, QUAL_READ_ONLY), SECT_OK);
  EXPECT_EQ(SECT_SetQualifier(SECT_TEXT, QUAL_READ_ONLY), SECT_PLACED);
  EXPECT_EQ(SECT_SetQualifier(999, QUAL_READ_ONLY), SECT_MISSING);
  int32_t position = -1, kind = -1;
  EXPECT_EQ(SECT_NextUnplaced(position, kind), SECT_OK);
  EXPECT_EQ(position, SECT_DATA);
  position = SECT_STARTDATA;
  EXPECT_EQ(SECT_NextUnplaced(position, kind), SECT_NONE_LEFT);
}

TEST_F(SectionsTest, KindsAgainstQualifiersWithoutABackEnd) {
  int32_t id = -1;
  EXPECT_EQ(SECT_Enter("code1", KIND_CODE, id), SECT_OK);
  EXPECT_EQ(SECT_Kind(id), KIND_CODE);
  EXPECT_EQ(SECT_Enter("code1", KIND_DATA, id), SECT_KIND_DIFFERS);
  EXPECT_EQ(SECT_SetKind(id, KIND_DATA), SECT_OK); // a kind once set stays
  EXPECT_EQ(SECT_Kind(id), KIND_CODE);
  // No processor chosen: the back end's default declares every kind unfit for a qualifier.
  SECT_SetQualifier(id, QUAL_READ_ONLY);
  EXPECT_EQ(SECT_Enter("code1", KIND_CODE, id), SECT_KIND_QUALIFIER);
  EXPECT_EQ(SECT_SetKind(999, KIND_CODE), SECT_MISSING);
}

TEST_F(SectionsTest, MovesBetweenSections) {
  int32_t unit = -1;
  SECT_Lookup("unitSection", unit);
  EXPECT_EQ(SECT_CanMove(SECT_TEXT, 999), SECT_MISSING);
  EXPECT_EQ(SECT_CanMove(SECT_TEXT, SECT_DATA), SECT_KINDS_MOVE); // no back end
  SECT_SetUnit(unit);
  EXPECT_EQ(SECT_Flags(unit), static_cast<int32_t>(SECT_FLAG_UNIT));
  EXPECT_EQ(SECT_CanMove(unit, SECT_DATA), SECT_IN_UNIT);
  EXPECT_EQ(SECT_CanMove(SECT_DATA, unit), SECT_IN_UNIT);
}

TEST_F(SectionsTest, CursorIsKeptPerSection) {
  int marker = 0;
  EXPECT_EQ(SECT_SetCursor(SECT_BSS, &marker, 7), SECT_OK);
  const void *position = nullptr;
  int32_t value = 0;
  EXPECT_EQ(SECT_GetCursor(SECT_BSS, position, value), SECT_OK);
  EXPECT_EQ(position, &marker);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(SECT_GetCursor(SECT_DATA, position, value), SECT_OK);
  EXPECT_EQ(position, nullptr);
}

TEST_F(SectionsTest, TableHoldsAtMost4096Sections) {
  int32_t id = -1;
  for (int32_t i = SECT_Count(); i < SECT_TABLE_SIZE; ++i)
    ASSERT_EQ(SECT_Lookup('s' + std::to_string(i), id), SECT_OK);
  EXPECT_EQ(id, SECT_TABLE_SIZE - 1);
  EXPECT_EQ(SECT_Lookup("oneMore", id), SECT_NONE_LEFT);
  EXPECT_EQ(SECT_Lookup(".text", id), SECT_OK);
  EXPECT_EQ(SECT_Lookup("DEFAULT_RAM", id), SECT_OK);
  EXPECT_EQ(SECT_Count(), SECT_TABLE_SIZE);
}

// An input of many sections enters each name, and its symbols then ask for the names again, mostly in the
// order of entry. Every name keeps its own entry (names that differ in case or by one character too), is
// found in any order, and the cost of finding names grows as their number: a new name reads about one slot
// of the index, and a name asked for after the one entered before it reads none (the entry after the last
// one found is tried first; the index's slots lie far apart in memory in a large link).
TEST_F(SectionsTest, ManyNamesAreFoundInAnyOrderAtACostThatGrowsAsTheirNumber) {
  constexpr int32_t kNames = 100000;
  auto name = [](int32_t i) { return (i % 2 ? "CODE" : "code") + std::to_string(i / 2); };
  int64_t reads = SECT_IndexReads();
  for (int32_t i = 0; i < kNames; ++i) {
    int32_t id = -1;
    ASSERT_EQ(SECT_Enter(name(i), KIND_CODE, id), SECT_OK);
    ASSERT_EQ(id, SECT_PREDEFINED_COUNT + i);
  }
  EXPECT_LE(SECT_IndexReads() - reads, 2 * kNames);
  reads = SECT_IndexReads();
  for (int32_t i = 0; i < kNames; ++i) {
    int32_t id = -1;
    ASSERT_EQ(SECT_Find(name(i), id), SECT_OK);
    ASSERT_EQ(id, SECT_PREDEFINED_COUNT + i);
  }
  EXPECT_LE(SECT_IndexReads() - reads, 1); // the first through the index
  reads = SECT_IndexReads();
  for (int32_t step = 0, i = 0; step < kNames; ++step, i = (i + 7919) % kNames) {
    int32_t id = -1;
    ASSERT_EQ(SECT_Lookup(name(i), id), SECT_OK);
    ASSERT_EQ(id, SECT_PREDEFINED_COUNT + i);
  }
  EXPECT_LE(SECT_IndexReads() - reads, 2 * kNames);
  for (const std::string &missing :
       {name(kNames), std::string("CODE1x"), std::string("Code1"), std::string()}) {
    int32_t id = -1;
    EXPECT_EQ(SECT_Find(missing, id), SECT_MISSING) << missing;
  }
  EXPECT_EQ(SECT_Count(), SECT_PREDEFINED_COUNT + kNames);
}

TEST_F(SectionsTest, EveryStartBeginsWithThePredefinedSectionsOnly) {
  int32_t id = -1;
  SECT_Lookup("extra", id);
  SECT_SetQualifier(SECT_TEXT, QUAL_READ_ONLY);
  SECT_Init();
  EXPECT_EQ(SECT_Count(), 11);
  EXPECT_EQ(SECT_Find("extra", id), SECT_MISSING);
  int32_t qualifier = -1;
  SECT_Qualifier(SECT_TEXT, qualifier);
  EXPECT_EQ(qualifier, QUAL_NOT_SET);
}

} // namespace
