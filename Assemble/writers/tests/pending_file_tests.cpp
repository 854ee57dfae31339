#include "Assemble/writers/pending_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

using wtest::ReadBytes;
using wtest::TempDir;

namespace {

std::vector<std::uint8_t> Pattern(std::size_t length, int seed) {
  std::vector<std::uint8_t> bytes(length);
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

// Pieces of every size reach the file in order, whether they are gathered, fill the gathered bytes exactly,
// or are larger than all of them; a seek back overwrites, and the file appears whole only when committed.
TEST(PendingFileTest, PiecesOfEverySizeAndASeekBackReachTheFile) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  writers::PendingFile file;
  ASSERT_TRUE(file.Create(path));
  std::vector<std::uint8_t> expected;
  int seed = 0;
  for (std::size_t length : {0, 1, 16, 4000, 65536, 1, 65535, 70000, 3, 200000, 12}) {
    std::vector<std::uint8_t> piece = Pattern(length, ++seed);
    ASSERT_TRUE(file.Write(piece.data(), piece.size())) << length;
    expected.insert(expected.end(), piece.begin(), piece.end());
  }
  EXPECT_FALSE(wtest::Exists(path));
  const std::uint8_t header[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  ASSERT_TRUE(file.SeekTo(2));
  ASSERT_TRUE(file.Write(header, sizeof header));
  std::copy(header, header + 4, expected.begin() + 2);
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadBytes(path), expected);
  EXPECT_FALSE(file.Write(header, 1)); // closed
}

TEST(PendingFileTest, DiscardedBytesLeaveNothing) {
  TempDir dir;
  writers::PendingFile file;
  ASSERT_TRUE(file.Create(dir.File("gone.bin")));
  const std::uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(file.Write(bytes, sizeof bytes));
  file.Discard();
  EXPECT_TRUE(dir.Entries().empty());
}

} // namespace
