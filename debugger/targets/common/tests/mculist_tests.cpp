// The MCU definition list: the locator file, names and the names written for unknown ids, addresses, item
// lists and the enumeration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "debugger/base/scanner.h"
#include "debugger/targets/common/mculist.h"
#include "platform/profile.h"
#include "platform/testsupport/testsupport.h"

namespace {

class McuListTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    testsupport::WriteFile(config / "RAVUZUDE.INI", "[FENNEMCU]\nPath=" + list + "\n");
    testsupport::WriteFile(list, "[processors]\n"
                                 "0x03C0=ABCDEF\n"
                                 "0x03C1=CL912B32\n"
                                 "0x0102=CLA4 chip\n"
                                 "junk=Something long\n"
                                 "0x1234567=TooManyDigits\n"
                                 "[CL912B32]\n"
                                 "ADDRESS=0x800\n"
                                 "STROBES=CSBOOT,CS0/CSPA1,CS1\n"
                                 "[CLA4 chip]\n"
                                 "ADDRESS=word\n");
    MCU_Reset();
  }
  void TearDown() override {
    MCU_Reset();
    unsetenv("XDG_CONFIG_HOME");
  }
  testsupport::TempDir config{"mculist"};
  std::string list = config / "fennemcu.ini";
};

TEST_F(McuListTest, NamesAndUnknownIds) {
  EXPECT_EQ(GetMcuName(0x3C1), "CL912B32");
  EXPECT_EQ(GetMcuName(0x3C5), "Unknown($3C5)");
  EXPECT_EQ(PRF_GetString(list, "processors", "0x03C5", ""), "Unknown($3C5)");
  EXPECT_EQ(GetMcuName(0x3102), "Unknown($3102)");
  // A registered name is written only for an id the list does not name.
  RegisterMcuName(0x3C1, "Other");
  RegisterMcuName(0x3C7, "New part");
  EXPECT_EQ(PRF_GetString(list, "processors", "0x03C1", ""), "CL912B32");
  EXPECT_EQ(PRF_GetString(list, "processors", "0x03C7", ""), "New part");
}

TEST_F(McuListTest, Addresses) {
  EXPECT_EQ(GetMcuAddress(0x3C1), 0x800u);
  EXPECT_EQ(GetMcuAddress(0x102), 0xFFFFFFu);
  EXPECT_EQ(GetMcuAddress(0x3C9), 0xFFFFFFu);
}

TEST_F(McuListTest, ItemLists) {
  GetMcuName(0x3C1);
  tagSC_Reader reader{};
  reader.token = SC_IDENT;
  struct Case {
    const char *text;
    int position;
  };
  for (const Case &c : {Case{"CSBOOT", 0}, Case{"csboot", 0}, Case{"cs0", 1}, Case{"cspa1", 1},
                        Case{"CS0", -1}, Case{"CS1", 2}, Case{"cs1", 2}, Case{"CS9", -1}})
    EXPECT_EQ(FindMcuListItem(&reader, c.text, "STROBES"), c.position) << c.text;
  reader.token = SC_NUMBER;
  EXPECT_EQ(FindMcuListItem(&reader, "CS1", "STROBES"), -1);
}

TEST_F(McuListTest, EnumerationSkipsShortNamesAndOtherLines) {
  McuListEntry entries[MCU_LIST_CAPACITY];
  ASSERT_EQ(EnumerateMcus(entries, MCU_LIST_CAPACITY), 3);
  EXPECT_STREQ(entries[0].name, "CL912B32");
  EXPECT_STREQ(entries[0].id, "0x03C1");
  EXPECT_STREQ(entries[1].name, "CLA4 chip");
  EXPECT_STREQ(entries[2].id, "0x12345"); // five digits kept
  EXPECT_EQ(EnumerateMcus(entries, 1), 1);
}

TEST_F(McuListTest, NoLocatorGivesEmptyAnswers) {
  std::filesystem::remove(config / "RAVUZUDE.INI");
  MCU_Reset();
  McuListEntry entries[4];
  EXPECT_EQ(EnumerateMcus(entries, 4), 0);
  EXPECT_EQ(GetMcuName(0x3C1), "Unknown($3C1)");
  EXPECT_EQ(GetMcuAddress(0x3C1), 0xFFFFFFu);
}

} // namespace
