// The debug listing's text: kept in memory while small, written out to a temporary file as it grows.
#include <filesystem>
#include <string>

#include "Assemble/kernel/debugtext.h"
#include "asmfixture.h"

namespace {

// Files in a folder whose names begin with a dot: the temporary files of pending outputs.
int HiddenFiles(const std::string &folder) {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    n += entry.path().filename().string()[0] == '.';
  return n;
}

// Lines appended as the listing appends them: each one marked final before the next begins.
std::string AppendLines(DebugText &text, int count) {
  std::string expected;
  for (int i = 0; i < count; ++i) {
    std::string line = "line " + std::to_string(i) + "\r\n";
    text.Mark(text.Size());
    text.Append(line);
    expected += line;
  }
  return expected;
}

TEST(DebugTextTest, GoesOutAsItGrowsAndKeepsTheLastLineInMemory) {
  testsupport::TempDir dir("debugtext");
  std::string path = dir.path() + "/t.DBG";
  DebugText text;
  text.Start(path, 0, 16);
  std::string expected = AppendLines(text, 50);
  ASSERT_TRUE(text.Spilled());
  EXPECT_EQ(text.Size(), expected.size());
  // The last line can still be read and taken out.
  size_t last = expected.size() - std::string("line 49\r\n").size();
  EXPECT_EQ(text.From(last), "line 49\r\n");
  text.Truncate(last);
  expected.resize(last);
  EXPECT_TRUE(text.WriteTo(path));
  EXPECT_EQ(testsupport::ReadFile(path), expected);
  EXPECT_EQ(HiddenFiles(dir.path()), 0);
}

TEST(DebugTextTest, WrittenToAnotherPathOrForgotten) {
  testsupport::TempDir dir("debugtext");
  DebugText text;
  text.Start(dir.path() + "/first.DBG", 0, 16);
  std::string expected = AppendLines(text, 20);
  EXPECT_TRUE(text.WriteTo(dir.path() + "/second.DBG"));
  EXPECT_EQ(testsupport::ReadFile(dir.path() + "/second.DBG"), expected);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/first.DBG"));
  // A listing that is not written leaves nothing behind.
  text.Start(dir.path() + "/third.DBG", 0, 16);
  AppendLines(text, 20);
  EXPECT_TRUE(text.Spilled());
  text.Clear();
  EXPECT_FALSE(text.Spilled());
  EXPECT_EQ(HiddenFiles(dir.path()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/third.DBG"));
}

TEST(DebugTextTest, StaysInMemoryWhereNoTemporaryFileCanBeMade) {
  DebugText text;
  text.Start("/nonexistent-folder/t.DBG", 0, 16);
  std::string expected = AppendLines(text, 50);
  EXPECT_FALSE(text.Spilled());
  EXPECT_EQ(text.From(0), expected);
}

class LargeDebugListingTest : public AssemblyTest {};

// A listing far larger than what stays in memory is the same as the listing of its parts, and a failed
// assembly leaves the older listing and no temporary file.
TEST_F(LargeDebugListingTest, IsTheSameAsWrittenFromMemory) {
  const std::string block = "; a comment line, long enough to make the listing grow quickly: 0123456789\n"
                            " IF 0\n DC.B 1\n ELSE\n ENDIF\n NOLIST\n; not listed\n LIST\n";
  ASSERT_EQ(Assemble(block), 0);
  std::string small = Read("t.DBG");
  ASSERT_FALSE(small.empty());
  std::string source, expected;
  while (expected.size() < 4 * DebugText::kSpill) {
    source += block;
    expected += small;
  }
  ASSERT_EQ(Assemble(source), 0);
  EXPECT_EQ(Read("t.DBG"), expected);
  EXPECT_EQ(HiddenFiles(Path("")), 0);
  EXPECT_NE(Assemble(source + " NOT_AN_INSTRUCTION\n"), 0);
  EXPECT_EQ(Read("t.DBG"), expected);
  EXPECT_EQ(HiddenFiles(Path("")), 0);
}

} // namespace
