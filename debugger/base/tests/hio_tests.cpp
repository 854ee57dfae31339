// S-record and Intel HEX records: reading good, damaged and hostile records, and writing one S-record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/files.h"
#include "debugger/base/hio.h"
#include "platform/testsupport/testsupport.h"

namespace {

struct Read {
  int answer;
  uint32_t address;
  std::vector<int> bytes; // the data stored (count bytes)
};

class HioTest : public ::testing::Test {
protected:
  // Opens a file of that text; the handle is closed by TearDown.
  int Open(const std::string &text) {
    std::string path = dir / ("records" + std::to_string(files++));
    testsupport::WriteFile(path, text);
    handle = FE_freopen(path.c_str(), "rb");
    EXPECT_GE(handle, 0);
    return handle;
  }
  Read Next(int max = 64) {
    std::vector<char> buffer(max > 0 ? max : 1, '\x5A');
    uint32_t address = 0xDEAD;
    int count = -7;
    Read r;
    r.answer = HIO_ReadBlock(handle, max, buffer.data(), &address, &count);
    r.address = address;
    EXPECT_GE(count, 0);
    EXPECT_LE(count, max > 0 ? max : 0);
    for (int i = 0; i < count && i < max; ++i)
      r.bytes.push_back(uint8_t(buffer[i]));
    return r;
  }
  void TearDown() override {
    if (handle >= 0)
      FE_Close(handle);
  }
  testsupport::TempDir dir{"hio"};
  int files = 0;
  int handle = -1;
};

TEST_F(HioTest, RecordsOfBothFormats) {
  struct Case {
    const char *text;
    int answer;
    uint32_t address;
    std::vector<int> bytes;
  };
  const Case cases[] = {
      {"S1061000010203E3\n", 1, 0x1000, {1, 2, 3}},
      {"\r\nS1061000010203E3\r\n", 1, 0x1000, {1, 2, 3}},
      {"s1061000010203e3", -4, 0, {}}, // a lower-case 's' starts no record
      {"S1061000010203e3", 1, 0x1000, {1, 2, 3}},
      {"S1061000010203E4", -2, 0, {}},
      {"S10610000102G3E3", -1, 0, {}},
      {"S00600004844521B", 1, 0, {}}, // S0 "HDR": no program data
      {"S2070123450A0B0C6E", 1, 0x12345, {0x0A, 0x0B, 0x0C}},
      {"S30612345678AB3A", 1, 0x12345678, {0xAB}},
      {"S9030000FC", 0, 0, {}},
      {"S9031234B6", 0, 0x1234, {}},
      {"S80401234592", 0, 0x12345, {}},
      {"S70500001000EA", 0, 0x1000, {}},
      {"S5030000FC", 1, 0, {}},  // a record count: no data
      {"S5030003F9", -7, 0, {}}, // counting 3 data records where none came before
      {"S4030000FC", -6, 0, {}}, // no such record type
      {"S1021000ED", -1, 0, {}}, // count smaller than address and checksum
      {"S1001000", -1, 0, {}},
      {":00000001FF", 0, 0, {}},
      {":0300300002337A1E", 2, 0x30, {0x02, 0x33, 0x7A}},
      {":0300300002337A1F", -2, 0, {}},
      {":020000040001F9", 2, 0x10000, {}},    // an extended linear address: the data above 64 KiB
      {":040000030000C00039", 3, 0xC000, {}}, // a start address as objcopy writes it: CS 0, IP C000
      {":0400000300011234B2", 3, 0x1244, {}}, // CS 1, IP 1234
      {":04000005000123458E", 3, 0x12345, {}},
      {":030000030000C03A", -8, 0, {}}, // a start record of 3 bytes
      {":0100000100FE", -8, 0, {}},     // an end record with data
      {":020000040001FA", -2, 0, {}},
      {":00000006FA", -6, 0, {}}, // no such record type
      {"", -4, 0, {}},
      {"\n\n   \r\n", -4, 0, {}},
      {"S106100001", -1, 0, {}},     // cut in the data
      {"S1FF1000010203", -1, 0, {}}, // a count past the end of the line
      {":10001000", -1, 0, {}},
      {"S", -1, 0, {}},
      {"SX", -1, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Open(c.text);
    Read r = Next();
    EXPECT_EQ(r.answer, c.answer);
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.bytes, c.bytes);
    FE_Close(handle);
    handle = -1;
  }
}

TEST_F(HioTest, RecordStartMustComeWithinTheFirst200Characters) {
  Open(std::string(199, '#') + "S1061000010203E3");
  EXPECT_EQ(Next().answer, 1);
  FE_Close(handle);
  Open(std::string(200, '#') + "S1061000010203E3");
  EXPECT_EQ(Next().answer, -1);
  EXPECT_EQ(Next().answer, 1); // the scan stopped before the record
}

// An extended linear address gives the upper 16 bits of the data records after it; a segment record after
// it replaces it.
TEST_F(HioTest, LinearAddressesOfIntelHex) {
  Open(":020000040030CA\n:01800000AAD5\n:020000021000EC\n:01001000559A\n");
  EXPECT_EQ(Next().address, 0x300000u);
  Read data = Next();
  EXPECT_EQ(data.answer, 2);
  EXPECT_EQ(data.address, 0x308000u);
  EXPECT_EQ(data.bytes, std::vector<int>{0xAA});
  Next();
  EXPECT_EQ(Next().address, 0x10010u);
}

TEST_F(HioTest, SegmentAddressesOfIntelHex) {
  Open(":020000021000EC\n:01001000559A\n:00000001FF\n");
  Read segment = Next();
  EXPECT_EQ(segment.answer, 2);
  EXPECT_TRUE(segment.bytes.empty());
  Read data = Next();
  EXPECT_EQ(data.answer, 2);
  EXPECT_EQ(data.address, 0x10010u);
  EXPECT_EQ(data.bytes, std::vector<int>{0x55});
  EXPECT_EQ(Next().answer, 0);
  EXPECT_EQ(Next().answer, -4);
}

TEST_F(HioTest, RecordsLongerThanTheBufferAreNotStoredPastIt) {
  std::string record = "S143";
  unsigned sum = 0x43 + 0x20;
  record += "2000";
  for (int i = 0; i < 64; ++i) {
    record += "A5";
    sum += 0xA5;
  }
  char checksum[3];
  std::snprintf(checksum, sizeof checksum, "%02X", 0xFF - (sum & 0xFF));
  record += checksum;
  Open(record + "\n" + record + "\n");
  Read full = Next(64);
  EXPECT_EQ(full.answer, -3);
  EXPECT_EQ(full.bytes.size(), 64u);
  EXPECT_EQ(Next(65).answer, 1);
  FE_Close(handle);
  Open(record);
  EXPECT_EQ(Next(8).answer, -3); // the guard bytes past 8 are checked by Next's buffer size
}

TEST_F(HioTest, HostileFilesEndEachReadWithACode) {
  // A line of ten million digits after a good record: every later read gives up after 200 characters.
  std::string text = "S1061000010203E3" + std::string(10 * 1024 * 1024, '7') + "\n";
  Open(text);
  EXPECT_EQ(Next().answer, 1);
  int reads = 0, answer = 0;
  while ((answer = Next().answer) == -1)
    ++reads;
  EXPECT_EQ(answer, -4);
  EXPECT_GT(reads, 1000);
  FE_Close(handle);
  // Records with counts that run past their line and into the next.
  Open("S1FF100001\nS1061000010203E3\n:FF0000\n");
  EXPECT_EQ(Next().answer, -1);
  EXPECT_EQ(Next().answer, 1);
  EXPECT_EQ(Next().answer, -1);
  EXPECT_EQ(Next().answer, -4);
}

TEST_F(HioTest, CheckFormatLeavesThePosition) {
  Open(":020000021000EC\n:01001000559A\n");
  EXPECT_EQ(HIO_CheckFormat(handle), 2);
  Read first = Next();
  EXPECT_EQ(first.answer, 2);
  EXPECT_TRUE(first.bytes.empty());
  EXPECT_EQ(Next().address, 0x10010u);
  FE_Close(handle);
  handle = -1;
  EXPECT_EQ(HIO_CheckFormat(handle), -1);
  Open("S9030000FC");
  EXPECT_EQ(HIO_CheckFormat(handle), 0);
  FE_Close(handle);
  Open("hello");
  EXPECT_EQ(HIO_CheckFormat(handle), -4);
}

TEST_F(HioTest, WriteBlockWritesOneSRecordAndCloses) {
  struct Case {
    std::vector<int> data;
    uint32_t address;
    const char *record;
  };
  const Case cases[] = {
      {{0xAA, 0xBB, 0xCC}, 0x12345, "S207012345AABBCC5E\n"},
      {{0x01, 0x02, 0x03}, 0x1000, "S1061000010203E3\n"},
      {{0xAB}, 0x12345678, "S30612345678AB3A\n"},
  };
  for (const Case &c : cases) {
    std::string path = dir / "out.s19";
    int file = FE_freopen(path.c_str(), "wb");
    std::string bytes(c.data.begin(), c.data.end());
    EXPECT_EQ(HIO_WriteBlock(file, int(bytes.size()), bytes.data(), c.address, 1), 0);
    EXPECT_EQ(FE_Close(file), 0); // already closed: the handle is free
    EXPECT_EQ(testsupport::ReadFile(path), c.record);
    // What was written reads back.
    handle = FE_freopen(path.c_str(), "rb");
    Read r = Next();
    EXPECT_EQ(r.answer, 1);
    EXPECT_EQ(r.address, c.address);
    EXPECT_EQ(r.bytes, c.data);
    FE_Close(handle);
    handle = -1;
  }
  std::string path = dir / "long.s19";
  int file = FE_freopen(path.c_str(), "wb");
  std::string many(252, 'x');
  EXPECT_EQ(HIO_WriteBlock(file, 252, many.data(), 0x10000, 1), -1); // 252 + 3 + 1 > 255
  EXPECT_EQ(testsupport::ReadFile(path), "");
  file = FE_freopen(path.c_str(), "wb");
  EXPECT_EQ(HIO_WriteBlock(file, 3, "abc", 0, 7), 7);
  EXPECT_EQ(HIO_WriteBlock(file, 0, "abc", 0, 1), 0);
  EXPECT_EQ(FE_Close(file), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "");
}

} // namespace
