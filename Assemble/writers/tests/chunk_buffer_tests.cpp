#include "Assemble/writers/chunk_buffer.h"

#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using wtest::BytesOf;

namespace {

std::vector<std::uint8_t> Pattern(std::uint32_t length) {
  std::vector<std::uint8_t> bytes(length);
  for (std::uint32_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

std::vector<std::uint8_t> Stream(ChunkBuffer &buffer, std::vector<std::uint32_t> *pieces = nullptr) {
  std::vector<std::uint8_t> bytes;
  buffer.Seek(0);
  std::uint32_t length = 0;
  while (const std::uint8_t *piece = buffer.NextPiece(length)) {
    bytes.insert(bytes.end(), piece, piece + length);
    if (pieces != nullptr)
      pieces->push_back(length);
  }
  return bytes;
}

TEST(ChunkBufferTest, FillingTheFirstBlockAndStartingTheSecond) {
  ChunkBuffer buffer;
  auto bytes = Pattern(4095);
  buffer.Write(bytes.data(), 4094);
  EXPECT_EQ(buffer.Length(), 4094u);
  EXPECT_EQ(buffer.Position(), 4094u);
  buffer.PutByte(bytes[4094]);
  EXPECT_EQ(buffer.Length(), 4095u);
  std::vector<std::uint32_t> pieces;
  EXPECT_EQ(Stream(buffer, &pieces), bytes);
  EXPECT_THAT(pieces, ElementsAre(4094u, 1u));
}

TEST(ChunkBufferTest, NumbersGoMostSignificantByteFirstAcrossABlockBoundary) {
  ChunkBuffer buffer;
  auto filler = Pattern(4093);
  buffer.Write(filler);
  buffer.Put2Bytes(0xABCD); // first byte fills the block, second starts the next
  buffer.Put4Bytes(0x01020304);
  buffer.PutString("hi");
  auto bytes = buffer.Contents();
  ASSERT_EQ(bytes.size(), 4093u + 2 + 4 + 3);
  EXPECT_THAT(std::vector<std::uint8_t>(bytes.begin() + 4093, bytes.end()),
              ElementsAre(0xAB, 0xCD, 1, 2, 3, 4, 'h', 'i', 0));
}

TEST(ChunkBufferTest, OverwritingAPlaceholderKeepsTheLength) {
  ChunkBuffer buffer;
  buffer.Put4Bytes(0);
  auto bytes = Pattern(9000);
  buffer.Write(bytes);
  std::uint32_t end = buffer.Position();
  buffer.Seek(0);
  buffer.Put4Bytes(0xDEADBEEF);
  buffer.Seek(end);
  EXPECT_EQ(buffer.Length(), 9004u);
  auto contents = Stream(buffer);
  EXPECT_THAT(std::vector<std::uint8_t>(contents.begin(), contents.begin() + 4),
              ElementsAre(0xDE, 0xAD, 0xBE, 0xEF));
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin() + 4));
}

// Overwrite gives what a seek back, a write and a seek to the end give: inside the buffer (also across a
// block's end, and right at the write position) and reaching beyond its end.
TEST(ChunkBufferTest, OverwriteIsASeekWriteAndSeekBack) {
  const std::uint8_t patch[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  struct Case {
    std::uint32_t length;   // bytes written first
    std::uint32_t position; // where the patch goes
  };
  for (Case c : {Case{9000, 0}, Case{9000, 4092}, Case{9000, 8996}, Case{9000, 8998}, Case{4094, 4094},
                 Case{8188, 4093}, Case{100, 200}}) {
    ChunkBuffer seeking, overwriting;
    for (ChunkBuffer *b : {&seeking, &overwriting})
      b->Write(Pattern(c.length));
    std::uint32_t end = seeking.Position();
    seeking.Seek(c.position);
    seeking.Write(patch, 4);
    seeking.Seek(end);
    overwriting.Overwrite(c.position, patch, 4);
    EXPECT_EQ(overwriting.Position(), seeking.Position()) << c.position;
    EXPECT_EQ(overwriting.Length(), seeking.Length()) << c.position;
    // Writing on shows that both stand at the same place.
    for (ChunkBuffer *b : {&seeking, &overwriting})
      b->Put4Bytes(0x01020304);
    EXPECT_EQ(Stream(overwriting), Stream(seeking)) << c.position;
  }
}

TEST(ChunkBufferTest, AWriteAfterASeekBackContinuesIntoTheExistingNextBlock) {
  ChunkBuffer buffer;
  buffer.Write(Pattern(5000));
  buffer.Seek(4092);
  buffer.Put4Bytes(0x11223344); // straddles the first block's end
  EXPECT_EQ(buffer.Position(), 4096u);
  EXPECT_EQ(buffer.Length(), 5000u);
  auto contents = buffer.Contents();
  EXPECT_THAT(std::vector<std::uint8_t>(contents.begin() + 4092, contents.begin() + 4096),
              ElementsAre(0x11, 0x22, 0x33, 0x44));
}

TEST(ChunkBufferTest, SeekingBeyondTheLengthGrowsItWithZeros) {
  ChunkBuffer buffer;
  buffer.PutByte(0x55);
  buffer.Seek(11);
  EXPECT_EQ(buffer.Length(), 11u);
  buffer.Seek(10000); // beyond the chain: blocks are appended
  EXPECT_EQ(buffer.Length(), 10000u);
  buffer.PutByte(0x66);
  auto contents = Stream(buffer);
  ASSERT_EQ(contents.size(), 10001u);
  EXPECT_EQ(contents[0], 0x55);
  EXPECT_EQ(std::count(contents.begin() + 1, contents.begin() + 10000, 0), 9999);
  EXPECT_EQ(contents[10000], 0x66);
}

// Blocks are not cleared when made: a buffer built where an earlier one left its bytes (the heap hands the
// same blocks out again) still reads zeros in every stretch a seek skipped, after a seek back as well.
TEST(ChunkBufferTest, SkippedBytesAreZeroInMemoryAnEarlierBufferFilled) {
  for (int round = 0; round < 3; ++round) {
    {
      ChunkBuffer dirty;
      dirty.Write(std::vector<std::uint8_t>(3 * ChunkBuffer::kBlockSize, 0xEE));
    }
    ChunkBuffer buffer;
    buffer.Write(Pattern(5));
    buffer.Seek(2);
    buffer.Seek(20); // beyond the length after a seek back: 5 to 19 are zero
    buffer.PutByte(0x77);
    buffer.Seek(2 * ChunkBuffer::kBlockSize + 100); // across a block boundary into new blocks
    buffer.PutByte(0x88);
    auto contents = Stream(buffer);
    ASSERT_EQ(contents.size(), 2 * ChunkBuffer::kBlockSize + 101u);
    EXPECT_EQ(std::count(contents.begin() + 5, contents.begin() + 20, 0), 15);
    EXPECT_EQ(contents[20], 0x77);
    EXPECT_EQ(std::count(contents.begin() + 21, contents.end() - 1, 0),
              2 * ChunkBuffer::kBlockSize + 100 - 21);
    EXPECT_EQ(contents.back(), 0x88);
  }
}

// The first block is made small and grows as it fills (a file may have thousands of sections of a few
// bytes): what was written before it grew is kept, a placeholder before the growth is filled in after it,
// and a first seek far into a new buffer reads zeros up to where it went.
TEST(ChunkBufferTest, TheFirstBlockGrowsKeepingItsBytes) {
  ChunkBuffer buffer;
  buffer.Put4Bytes(0);
  auto bytes = Pattern(3000);
  for (std::uint8_t byte : bytes)
    buffer.PutByte(byte);
  const std::uint8_t filled[] = {1, 2, 3, 4};
  buffer.Overwrite(0, filled, 4);
  std::vector<std::uint8_t> expected{1, 2, 3, 4};
  expected.insert(expected.end(), bytes.begin(), bytes.end());
  EXPECT_EQ(buffer.Contents(), expected);

  ChunkBuffer far;
  far.Seek(3000);
  far.Put2Bytes(0xABCD);
  auto contents = Stream(far);
  ASSERT_EQ(contents.size(), 3002u);
  EXPECT_EQ(std::count(contents.begin(), contents.begin() + 3000, 0), 3000);
  EXPECT_EQ(contents[3000], 0xAB);
  EXPECT_EQ(contents[3001], 0xCD);
}

TEST(ChunkBufferTest, StreamingAnEmptyBufferYieldsNoPiece) {
  ChunkBuffer buffer;
  std::uint32_t length = 99;
  EXPECT_EQ(buffer.NextPiece(length), nullptr);
  EXPECT_EQ(length, 0u);
}

struct LebCase {
  bool isSigned;
  std::int64_t value;
  std::vector<std::uint8_t> bytes;
};

TEST(ChunkBufferTest, Leb128Encodings) {
  const LebCase cases[] = {
      {false, 0, BytesOf({0x00})},
      {false, 127, BytesOf({0x7F})},
      {false, 128, BytesOf({0x80, 0x01})},
      {false, 624485, BytesOf({0xE5, 0x8E, 0x26})},
      {false, 0xFFFFFFFF, BytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {true, -1, BytesOf({0x7F})},
      {true, 63, BytesOf({0x3F})},
      {true, 64, BytesOf({0xC0, 0x00})},
      {true, -64, BytesOf({0x40})},
      {true, -65, BytesOf({0xBF, 0x7F})},
      {true, -123456, BytesOf({0xC0, 0xBB, 0x78})},
  };
  for (const LebCase &c : cases) {
    ChunkBuffer buffer;
    if (c.isSigned)
      buffer.PutSLEB128(static_cast<std::int32_t>(c.value));
    else
      buffer.PutULEB128(static_cast<std::uint32_t>(c.value));
    EXPECT_THAT(buffer.Contents(), ElementsAreArray(c.bytes)) << (c.isSigned ? "SLEB " : "ULEB ") << c.value;
  }
}

} // namespace
