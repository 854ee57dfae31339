#include "Assemble/writers/pending_file.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

// A committed file has the mode an ordinary create gives (0666 less the umask) and takes the place of what
// held its name: an older file (whatever its mode) or a symbolic link (whose target stays as it was); a
// directory of the name stays and the file is refused. No temporary or moved-aside file is left either way.
TEST(PendingFileTest, ACommittedFileTakesAnOrdinaryModeAndThePlaceOfTheOlderOne) {
  struct Case {
    const char *older; // "", "file", "link" or "directory"
    mode_t umask;
  };
  const Case cases[] = {{"", 022},     {"", 077},     {"file", 002},
                        {"file", 027}, {"link", 022}, {"directory", 022}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.older) + " umask " + std::to_string(c.umask));
    TempDir dir;
    const std::string path = dir.File("out.o");
    const std::string older = c.older;
    if (older == "file") {
      std::FILE *f = std::fopen(path.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("an older and longer file", f);
      std::fclose(f);
      chmod(path.c_str(), 0400);
    } else if (older == "link") {
      std::FILE *f = std::fopen(dir.File("target").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("target", f);
      std::fclose(f);
      ASSERT_EQ(symlink("target", path.c_str()), 0);
    } else if (older == "directory") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    std::vector<std::string> before = dir.Entries();
    mode_t saved = umask(c.umask);
    writers::PendingFile file;
    bool created = file.Create(path);
    const std::uint8_t bytes[3] = {7, 8, 9};
    bool committed = created && file.Write(bytes, sizeof bytes) && file.Commit();
    umask(saved);
    // A directory is refused before anything is written, with the reason.
    if (older == "directory") {
      EXPECT_FALSE(created);
      EXPECT_FALSE(committed);
      EXPECT_EQ(file.Reason(), "Is a directory");
      EXPECT_EQ(dir.Entries(), before);
      continue;
    }
    ASSERT_TRUE(created);
    ASSERT_TRUE(committed);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~c.umask);
    EXPECT_EQ(ReadBytes(path), (std::vector<std::uint8_t>{7, 8, 9}));
    std::vector<std::string> expected{"out.o"};
    if (older == "link") {
      expected.push_back("target");
      EXPECT_EQ(wtest::ReadText(dir.File("target")), "target");
    }
    EXPECT_EQ(dir.Entries(), expected);
  }
}

} // namespace
