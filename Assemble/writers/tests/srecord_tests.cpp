/*
 * Checks the S-record twin written beside an output file, comparing its text line by line. A twin
 * is opened with the output name and an optional choice, takes bytes with their addresses, and
 * appears under its own name once closed; an abort drops it. The choice gives the file extension
 * and, for S1, S2 or S3, the narrowest record type. Error text, byte order and the one open twin
 * are state shared by all the calls, so the fixture resets them after each test.
 */
#include "Assemble/writers/srecord.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using wtest::Lines;
using wtest::ReadText;
using wtest::TempDir;

namespace {

// The S0 record of a twin whose parameter-file name is the given text.
std::string HeaderRecord(const std::string &text) {
  std::string line = "S0";
  // The count covers two address bytes, the text and the checksum. Text may be at most 252
  // characters: 252 + 3 is 255, the largest count two hex digits hold.
  unsigned count = static_cast<unsigned>(text.size()) + 3;
  // The checksum also covers the count; the zero address adds nothing to it.
  unsigned sum = count;
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02X", count);
  line += hex;
  line += "0000";
  for (unsigned char c : text) {
    std::snprintf(hex, sizeof hex, "%02X", c);
    line += hex;
    sum += c;
  }
  // Ones' complement of the low byte of the sum. For the text "A" the count is 04, the sum 04 + 41
  // = 45, and the record S004000041BA.
  std::snprintf(hex, sizeof hex, "%02X", ~sum & 0xFF);
  return line + hex;
}

class SRecordTest : public ::testing::Test {
protected:
  // A test that stops at a failed ASSERT may leave a twin open, which would make the next
  // SREC_Open fail. TearDown runs before dir is destroyed, so the abort still finds the directory
  // in place.
  void TearDown() override {
    SREC_Abort();
    SREC_GetError();
    SREC_SetBigEndian(true);
  }
  std::vector<std::string> TwinLines(const std::string &name) { return Lines(ReadText(dir.File(name))); }
  TempDir dir;
};

TEST_F(SRecordTest, SixtyFiveBytesInOneWriteGiveThreeS1Records) {
  std::uint8_t bytes[65];
  for (int i = 0; i < 65; ++i)
    bytes[i] = static_cast<std::uint8_t>(i);
  ASSERT_EQ(SREC_Open(dir.File("test.abs"), std::nullopt), 1);
  EXPECT_EQ(SREC_PutData(bytes, 65, 0x1000), 1);
  ASSERT_EQ(SREC_Close(0x1000), 1);
  // A full record holds 32 data bytes, so 65 split into 32, 32 and 1. The count 23 is 2 address
  // bytes + 32 + 1 checksum byte; the last byte lands at 0x1000 + 64 = 0x1040. The header names
  // the output file with its extension changed to prm.
  EXPECT_THAT(TwinLines("test.SX"),
              ElementsAre(HeaderRecord(dir.File("test.prm")),
                          "S1231000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1FDC",
                          "S1231020202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3FBC",
                          "S1041040406B", "S9031000EC"));
}

TEST_F(SRecordTest, AnAddressJumpStartsANewRecordAtOnce) {
  const std::uint8_t a[] = {0xAA, 0xBB};
  const std::uint8_t b[] = {0xCC};
  ASSERT_EQ(SREC_Open(dir.File("jump.abs"), std::nullopt), 1);
  SREC_PutData(a, 2, 0x2000);
  // The first piece ends at 0x2002, so 0x2005 cannot continue it. The byte at 0x2006 follows on
  // directly and joins the record at 0x2005.
  SREC_PutData(b, 1, 0x2005);
  SREC_PutData(b, 1, 0x2006);
  ASSERT_EQ(SREC_Close(0), 1);
  auto lines = TwinLines("jump.SX");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "S1052000AABB75");
  EXPECT_EQ(lines[2], "S1052005CCCC3D");
  EXPECT_EQ(lines[3], "S9030000FC");
}

TEST_F(SRecordTest, FixedS2ChoiceGivesS2RecordsAndAnS8End) {
  const std::uint8_t a[] = {0x01, 0x02};
  ASSERT_EQ(SREC_Open(dir.File("fixed.abs"), std::string("S2")), 1);
  SREC_PutData(a, 2, 0x0010);
  ASSERT_EQ(SREC_Close(0x0010), 1);
  auto lines = TwinLines("fixed.S2");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "S2060000100102E6");
  EXPECT_EQ(lines[2], "S804000010EB");
}

TEST_F(SRecordTest, AutomaticRecordTypesFollowTheAddresses) {
  const std::uint8_t a[] = {0x5A};
  // A choice that is no record type still becomes the extension, and each record takes the
  // narrowest type its address fits: 0x10000 needs S2, 0x2000000 needs S3. The end record goes by
  // the entry address alone, so 0x1234 gives S9 even after an S3 record.
  ASSERT_EQ(SREC_Open(dir.File("auto.abs"), std::string("something")), 1);
  SREC_PutData(a, 1, 0x10000);
  SREC_PutData(a, 1, 0x2000000);
  ASSERT_EQ(SREC_Close(0x1234), 1);
  EXPECT_THAT(TwinLines("auto.something"), ElementsAre(HeaderRecord(dir.File("auto.prm")), "S2050100005A9F",
                                                       "S306020000005A9D", "S9031234B6"));
}

TEST_F(SRecordTest, EndRecordIsAsWideAsTheEntryAddress) {
  struct Case {
    std::optional<std::string> srecord;
    std::uint32_t entry;
    const char *end;
  };
  // A fixed choice sets a least width, not a greatest: S3 widens entry 0x10 to an S7 record, while
  // under S1 the entry 0x12345 still gets the S8 it needs.
  const Case cases[] = {
      {std::nullopt, 0x1234, "S9031234B6"},        {std::nullopt, 0x12345, "S80401234592"},
      {std::nullopt, 0x1234567, "S705012345672A"}, {std::string("S1"), 0x12345, "S80401234592"},
      {std::string("S3"), 0x10, "S70500000010EA"},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(SREC_Open(dir.File("end.abs"), c.srecord), 1);
    ASSERT_EQ(SREC_Close(c.entry), 1);
    std::string name = "end." + (c.srecord ? *c.srecord : std::string("SX"));
    EXPECT_EQ(TwinLines(name).back(), c.end) << name << " entry " << std::hex << c.entry;
  }
}

TEST_F(SRecordTest, AFixedS1ChoiceNeverCutsAHighAddress) {
  const std::uint8_t a[] = {0x77};
  ASSERT_EQ(SREC_Open(dir.File("wide.abs"), std::string("S1")), 1);
  SREC_PutData(a, 1, 0x100);
  // Does not fit the 16-bit address of an S1 record, so this record alone becomes S2; the one at
  // 0x100 stays S1.
  SREC_PutData(a, 1, 0x12345);
  ASSERT_EQ(SREC_Close(0), 1);
  auto lines = TwinLines("wide.S1");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "S10401007783");
  EXPECT_EQ(lines[2], "S205012345771A");
}

TEST_F(SRecordTest, TwinNames) {
  EXPECT_EQ(SREC_TwinName("/work/test.abs", std::nullopt), "/work/test.SX");
  EXPECT_EQ(SREC_TwinName("/work/test.abs", std::string("S19")), "/work/test.S19");
  EXPECT_EQ(SREC_TwinName("/work/test.abs", std::string("")), "/work/test.SX");
  // This text and a\b below would put a path separator into the name, and both fall back to SX. A
  // long extension is cut to 12 characters, and backslashes in the output name become slashes.
  EXPECT_EQ(SREC_TwinName("/work/test.abs", std::string("../evil")), "/work/test.SX");
  EXPECT_EQ(SREC_TwinName("/work/test.abs", std::string("a\\b")), "/work/test.SX");
  EXPECT_EQ(SREC_TwinName("/work/test.abs", std::string("ABCDEFGHIJKLMNOP")), "/work/test.ABCDEFGHIJKL");
  EXPECT_EQ(SREC_TwinName("test", std::nullopt), "test.SX");
  EXPECT_EQ(SREC_TwinName("dir\\sub\\test.abs", std::nullopt), "dir/sub/test.SX");
}

TEST_F(SRecordTest, ASecondTwinCannotBeOpenedAtOnce) {
  ASSERT_EQ(SREC_Open(dir.File("one.abs"), std::nullopt), 1);
  // The refused open must leave the first twin usable: it still closes normally, and no file
  // appears for the second.
  EXPECT_EQ(SREC_Open(dir.File("two.abs"), std::nullopt), 0);
  EXPECT_EQ(SREC_GetError(), "Illegal: Two Zuda Vurude output files opened at once.");
  EXPECT_EQ(SREC_GetError(), "");
  EXPECT_EQ(SREC_Close(0), 1);
  EXPECT_TRUE(wtest::Exists(dir.File("one.SX")));
  EXPECT_FALSE(wtest::Exists(dir.File("two.SX")));
}

TEST_F(SRecordTest, AFailedOpenOrAnAbortLeavesNoFile) {
  EXPECT_EQ(SREC_Open(dir.File("missing/x.abs"), std::nullopt), 0);
  EXPECT_EQ(SREC_GetError(), "Could not open the Zuda Vurude output file.");
  // Closing after a failed open reports success, so a caller may close without tracking whether
  // the open worked.
  EXPECT_EQ(SREC_Close(0), 1); // nothing open
  ASSERT_EQ(SREC_Open(dir.File("gone.abs"), std::nullopt), 1);
  const std::uint8_t a[] = {1};
  SREC_PutData(a, 1, 0);
  SREC_Abort();
  EXPECT_TRUE(dir.Entries().empty());
}

// A twin written over an older one replaces it whole and leaves nothing else behind.
TEST_F(SRecordTest, ATwinReplacesAnOlderOne) {
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(SREC_Open(dir.File("r.abs"), std::nullopt), 1);
    // The longer content comes first: 200 bytes fill seven data records, so anything left of them
    // would show as extra lines after the second run.
    std::vector<std::uint8_t> bytes(run == 0 ? 200 : 2, 0x11);
    SREC_PutData(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0x100);
    ASSERT_EQ(SREC_Close(0x100), 1);
  }
  EXPECT_THAT(TwinLines("r.SX"), ElementsAre(HeaderRecord(dir.File("r.prm")), "S10501001111D7", "S9030100FB"));
  EXPECT_EQ(dir.Entries().size(), 1u);
}

TEST_F(SRecordTest, MultiByteMirrorsFollowTheByteOrder) {
  ASSERT_EQ(SREC_Open(dir.File("m.abs"), std::nullopt), 1);
  SREC_Put4ByteMirror(0x12345678, 0x8000);
  SREC_Put2ByteMirror(0xABCD, 0x8004);
  // Byte order applies when a value is put, so the bytes already given keep theirs. ABCD is
  // written as CDAB from here on, while the first record still reads ABCD.
  SREC_SetBigEndian(false);
  SREC_Put2ByteMirror(0xABCD, 0x9000);
  SREC_Put4ByteMirror(0x12345678, 0x9002);
  ASSERT_EQ(SREC_Close(0), 1);
  auto lines = TwinLines("m.SX");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "S109800012345678ABCDEA");
  EXPECT_EQ(lines[2], "S1099000CDAB78563412DA");
}

TEST_F(SRecordTest, ALongParameterFileNameIsCutToFitTheHeaderRecord) {
  std::string longName(300, 'n');
  // 240 characters plus an extension remain a legal file name on common file systems, while the
  // full path with the directory is meant to exceed the 252 characters a header holds.
  ASSERT_EQ(SREC_Open(dir.File(longName.substr(0, 240) + ".abs"), std::nullopt), 1);
  ASSERT_EQ(SREC_Close(0), 1);
  auto lines = TwinLines(longName.substr(0, 240) + ".SX");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 4), "S0FF");
  // S0 and the count take 4 characters and the 255 counted bytes take 510, which makes 514, the
  // same as 6 + 2 * 254.
  EXPECT_EQ(lines[0].size(), 6u + 2 * 254);
}

} // namespace
