// File-name helpers, number encodings, the object header and text helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/topcom.h"
#include "platform/testsupport/testsupport.h"

namespace {

struct SplitCase {
  const char *path;
  const char *dir;
  const char *base;
  const char *ext;
};

TEST(FileNames, SplitPath) {
  const SplitCase cases[] = {
      {"C:\\src\\main.asm", "C:\\src", "main", "asm"},
      {"main", "", "main", ""},
      {"C:main.asm", "C", "main", "asm"},
      {"src/main.asm", "src", "main", "asm"},
      {"/abs/dir/x.tar.gz", "/abs/dir", "x.tar", "gz"},
      {"a.b/c", "a.b", "c", ""},
      {"dir/", "dir", "", ""},
      {".env", "", "", "env"},
      {"", "", "", ""},
  };
  for (const SplitCase &c : cases) {
    std::string dir, base, ext;
    FILE_SplitPath(c.path, dir, base, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(base, c.base) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
}

TEST(FileNames, LongNamesAreNotCut) {
  std::string longBase(3000, 'b');
  std::string dir, base, ext;
  FILE_SplitPath("d/" + longBase + ".e", dir, base, ext);
  EXPECT_EQ(base, longBase);
}

TEST(FileNames, MakePathAndAppendExtension) {
  EXPECT_EQ(FILE_MakePath("dir", "main", "asm"), "dir/main.asm");
  EXPECT_EQ(FILE_MakePath("", "main", ""), "main");
  EXPECT_EQ(FILE_MakePath("dir/", "x", "o"), "dir/x.o");
  EXPECT_EQ(FILE_MakePath("d\\", "x", ""), "d\\x");
  EXPECT_EQ(FILE_AppendExtension("main.asm", "o"), "main.o");
  EXPECT_EQ(FILE_AppendExtension("main", "o"), "main.o");
  EXPECT_EQ(FILE_AppendExtension("a.b.c", "o"), "a.b.o");
}

struct EncodingCase {
  int which; // 0 unsigned 6, 1 signed 6, 2 signed 7
  int64_t value;
  std::vector<uint8_t> bytes;
};

TEST(NumberEncodings, Table) {
  const EncodingCase cases[] = {
      {0, 0, {0x80}},
      {0, 63, {0xBF}},
      {0, 64, {0x40, 0x81}},
      {0, 4095, {0x7F, 0xBF}},
      {0, 4096, {0x40, 0x40, 0x81}},
      {1, -1, {0xC1}},
      {1, 64, {0x40, 0x81}},
      {1, -64, {0x40, 0xC1}},
      {1, 0, {0x80}},
      // The most negative value: its magnitude 2^31 is 2 * 64^5.
      {1, INT32_MIN, {0x40, 0x40, 0x40, 0x40, 0x40, 0xC2}},
      {1, INT32_MAX, {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x81}},
      {2, 100, {0x64, 0x80}},
      {2, -200, {0x48, 0xC1}},
      {2, 63, {0xBF}},
      {2, -63, {0xFF}},
      {2, INT32_MIN, {0x00, 0x00, 0x00, 0x00, 0xC8}},
  };
  for (const EncodingCase &c : cases) {
    uint8_t buffer[16] = {};
    uint8_t *end = c.which == 0   ? FILE_PutUnsigned6(buffer, static_cast<uint32_t>(c.value))
                   : c.which == 1 ? FILE_PutSigned6(buffer, static_cast<int32_t>(c.value))
                                  : FILE_PutSigned7(buffer, static_cast<int32_t>(c.value));
    EXPECT_EQ(std::vector<uint8_t>(buffer, end), c.bytes) << c.which << " " << c.value;
  }
}

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b)
    s += static_cast<char>(x);
  return s;
}

TEST(ObjectHeader, BytesInOrder) {
  ENV_Exit();
  ENV_SetBlock("MyEnv", "USERNAME=joe\nCOPYRIGHT=(c) us");
  std::string h = FILE_BuildObjHeader(0x80, 0x0102, 3, 0x0405, 0xFFFF, "Mar 10 1999", "x.o",
                                      "Mon Jan  1 00:00:00 2024\n");
  std::string expected = Bytes({0xFE, 0x80, 0x0A, 0x8C, 0x01, 0x02, 0x00, 0x03, 0x04, 0x05, 0xFF, 0xFF});
  expected += std::string("x.o") + '\0' + "joe" + '\0' + "Mar 10 1999" + '\0' + "Mon Jan  1 00:00:00 2024\n" +
              '\0' + "(c) us" + '\0';
  EXPECT_EQ(h, expected);

  ENV_SetBlock("MyEnv", "INCLUDETIME=OFF");
  h = FILE_BuildObjHeader(0x80, 1, 2, 3, 4, "Mar 10 1999", "y.o", "ignored\n");
  expected = Bytes({0xFE, 0x80, 0x0A, 0x8C, 0, 1, 0, 2, 0, 3, 0, 4});
  expected += std::string("y.o") + '\0' + '\0' + "none" + '\0' + "none" + '\0' + '\0';
  EXPECT_EQ(h, expected);
  ENV_Exit();
}

TEST(ObjectHeader, WriterAnswersThePositionOfWordOne) {
  std::FILE *f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("xyz", f);
  EXPECT_EQ(FILE_WriteObjHeader(f, 0x80, 1, 2, 3, 4, "d", "n"), 3 + 6);
  std::fclose(f);
}

// Opening for writing replaces what an older, longer file held, keeps the file (its links) and positions
// within what was written: the end is the end of the new bytes.
TEST(FileOpen, WritingReplacesALongerFileInPlace) {
  testsupport::TempDir dir{"fopen"};
  std::string path = dir / "out.txt";
  testsupport::WriteFile(path, std::string(100000, 'o'));
  std::filesystem::create_hard_link(path, dir / "link.txt");
  std::FILE *f = FILE_Open(path, "w");
  ASSERT_NE(f, nullptr);
  std::fputs("hello world", f);
  EXPECT_EQ(FILE_GetPos(f), 11);
  ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  std::fputs("J", f);
  ASSERT_EQ(std::fseek(f, -5, SEEK_END), 0);
  std::fputs("W", f);
  ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(FILE_GetPos(f), 11);
  std::fputs("!", f);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "Jello World!");
  EXPECT_EQ(testsupport::ReadFile(dir / "link.txt"), "Jello World!");
  // A new file, and one opened and closed without writing, hold exactly what was written.
  f = FILE_Open(dir / "new.txt", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(testsupport::ReadFile(dir / "new.txt"), "");
  f = FILE_Open(path, "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(testsupport::ReadFile(path), "");
  // A folder cannot be opened for writing.
  EXPECT_EQ(FILE_Open(dir.path(), "w"), nullptr);
}

// Opening for reading takes regular files only, without waiting at a pipe that has no writer, and keeps the
// status it checked for the stream it opened (and for no other).
TEST(FileOpen, ReadingTakesRegularFilesAndKeepsTheirStatus) {
  testsupport::TempDir dir{"fopen"};
  std::string path = dir / "in.o";
  testsupport::WriteFile(path, std::string(1234, 'i'));
  std::FILE *f = FILE_Open(path, "rb");
  ASSERT_NE(f, nullptr);
  FileStatus status;
  ASSERT_TRUE(FILE_OpenedStatus(f, status));
  EXPECT_EQ(status.size, 1234u);
  std::optional<FileIdentity> identity = FILE_Identity(path);
  ASSERT_TRUE(identity);
  EXPECT_EQ(status.device, identity->device);
  EXPECT_EQ(status.number, identity->number);
  char first = 0;
  EXPECT_EQ(std::fread(&first, 1, 1, f), 1u);
  EXPECT_EQ(first, 'i');

  std::FILE *other = std::tmpfile();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(FILE_OpenedStatus(other, status));
  std::fclose(other);
  // Another opening, even a failed one, forgets the status of the stream before.
  EXPECT_EQ(FILE_Open(dir / "missing.o", "rb"), nullptr);
  EXPECT_FALSE(FILE_OpenedStatus(f, status));
  std::fclose(f);

  EXPECT_EQ(FILE_Open(dir.path(), "rb"), nullptr);
  std::string fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(FILE_Open(fifo, "r"), nullptr);
}

TEST(Text, PrintfIsSizedExactly) {
  std::string big(100000, 'q');
  EXPECT_EQ(STR_Printf("<%s>", big.c_str()), "<" + big + ">");
  EXPECT_EQ(STR_Printf("%d-%s", 42, "x"), "42-x");
}

TEST(Text, CompareNoCase) {
  EXPECT_EQ(STR_CompareNoCase("abc", "ABC"), 0);
  EXPECT_EQ(STR_CompareNoCase("abc", "abd"), -1);
  EXPECT_EQ(STR_CompareNoCase("b", "A"), 1);
  EXPECT_EQ(STR_CompareNoCase("ab", "abc"), -1);
  EXPECT_EQ(STR_CompareNoCase("", ""), 0);
}

} // namespace
