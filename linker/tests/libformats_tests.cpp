// The container formats: compact numbers, the native library's trailer and directory, archive member
// headers and names, and the detection of an image's kind.
#include <cstdio>

#include "COMMON/files.h"
#include "link_fixture.h"
#include "linker/libformats.h"

namespace {

using objgen::ElfObject;

// Takes ints so that values such as 0x80 need no cast where char is signed. Appending one at a
// time also keeps zero bytes, which would end a plain C string.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values)
    s += static_cast<char>(v);
  return s;
}

// The encoder returns a pointer one past its last byte, so the length is end - buffer. The longest
// encodings tested here take five of the eight bytes.
std::string Encode(int32_t value) {
  uint8_t buffer[8];
  uint8_t *end = FILE_PutSigned7(buffer, value);
  return std::string(reinterpret_cast<char *>(buffer), static_cast<size_t>(end - buffer));
}

TEST(CompactNumbers, EncodeAndDecode) {
  struct Case {
    int32_t value;
    std::string bytes;
  };
  // Seven-bit groups go out lowest first. The last byte has 0x80 set, 0x40 for the sign and six
  // bits of magnitude, so 63 fits in one byte but 64 needs two. 0x12345 splits into 0x45, 0x46 and
  // 4, the last written as 0x84. The sign goes with a magnitude, not two's complement: INT32_MIN
  // is 2^31, whose top group 8 gives 0xC8.
  const Case cases[] = {
      {0, Bytes({0x80})},
      {100, Bytes({0x64, 0x80})},
      {-1, Bytes({0xC1})},
      {63, Bytes({0xBF})},
      {64, Bytes({0x40, 0x80})},
      {-100, Bytes({0x64, 0xC0})},
      {0x12345, Bytes({0x45, 0x46, 0x84})},
      {INT32_MAX, Bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x87})},
      {INT32_MIN, Bytes({0x00, 0x00, 0x00, 0x00, 0xC8})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Encode(c.value), c.bytes);
    size_t pos = 0;
    std::optional<int32_t> decoded = LIB_GetCompact(c.bytes, pos);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, c.value);
    // The position must end just past the number, because directory fields follow each other with
    // no separator.
    EXPECT_EQ(pos, c.bytes.size());
  }
}

TEST(CompactNumbers, DamagedNumbersAreRefused) {
  // In order: no bytes, no final byte, too many groups, 2^31 + 2^28 - 1 as a positive value, and
  // -(2^31 + 1). The last two are just as long as the valid extremes, so a length check alone
  // would not catch them.
  for (const std::string &bytes :
       {std::string(), Bytes({0x64}), Bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x80}),
        Bytes({0x7F, 0x7F, 0x7F, 0x7F, 0x88}), Bytes({0x01, 0x00, 0x00, 0x00, 0xC8})}) {
    size_t pos = 0;
    EXPECT_FALSE(LIB_GetCompact(bytes, pos).has_value()) << bytes.size();
  }
}

TEST(NativeLibrary, TrailerDistance) {
  // Directory at size - distance; a distance larger than the trailer's position counts with 16 bits.
  EXPECT_EQ(LIB_DirectoryStart(100, 10), std::optional<uint64_t>(90));
  // With 100 bytes the trailer sits at 96, so 96 is the largest distance taken as it stands.
  // 0x0001000A exceeds it and falls back to 0x000A, giving 90; 0x00010063 falls back to 99, which
  // is still more than 96.
  EXPECT_EQ(LIB_DirectoryStart(100, 96), std::optional<uint64_t>(4));
  EXPECT_EQ(LIB_DirectoryStart(100, 0x0001000A), std::optional<uint64_t>(90));
  EXPECT_EQ(LIB_DirectoryStart(100, 0xFFFF0000), std::nullopt); // low 16 bits 0
  EXPECT_EQ(LIB_DirectoryStart(100, 4), std::nullopt);          // no room for the letter
  EXPECT_EQ(LIB_DirectoryStart(100, 0x00010063), std::nullopt); // still outside after the fallback
  EXPECT_EQ(LIB_DirectoryStart(3, 1), std::nullopt);
}

TEST(NativeLibrary, Directory) {
  // Layout: letter, compact count, then for each entry a zero-terminated name and two compact
  // numbers. The sum runs left to right from a std::string, so '\0' is appended as a character.
  std::string good =
      "B" + Encode(2) + "a.o" + '\0' + Encode(40) + Encode(7) + "bb.o" + '\0' + Encode(90) + Encode(-1);
  std::vector<LibDirectoryEntry> entries;
  // Starts out true so that the check below proves a successful read clears it.
  bool badLetter = true;
  ASSERT_TRUE(LIB_ReadDirectory(good, 100, entries, badLetter));
  EXPECT_FALSE(badLetter);
  // Stops the test here if the count is wrong, since the lines below index both entries.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.o");
  EXPECT_EQ(entries[0].offset, 40u);
  EXPECT_EQ(entries[0].second, 7);
  EXPECT_EQ(entries[1].name, "bb.o");
  EXPECT_EQ(entries[1].offset, 90u);

  struct Case {
    const char *what;
    std::string bytes;
    bool letter;
  };
  // The flag separates a wrong or absent letter from damage behind a correct one. Offsets must lie
  // below the limit of 100, so 100 itself is refused while 90 passed above.
  const Case damaged[] = {
      {"letter A", "A" + good.substr(1), true},
      {"letter D", "D" + good.substr(1), true},
      {"empty", "", true},
      {"negative count", "B" + Encode(-1), false},
      {"count beyond the bytes", "B" + Encode(1000) + "a.o" + '\0' + Encode(4) + Encode(0), false},
      {"name without end", "B" + Encode(1) + "a.o", false},
      {"offset missing", "B" + Encode(1) + "a.o" + '\0', false},
      {"offset beyond the images", "B" + Encode(1) + "a.o" + '\0' + Encode(100) + Encode(0), false},
      {"negative offset", "B" + Encode(1) + "a.o" + '\0' + Encode(-5) + Encode(0), false},
  };
  for (const Case &c : damaged) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(LIB_ReadDirectory(c.bytes, 100, entries, badLetter));
    EXPECT_EQ(badLetter, c.letter);
  }
}

TEST(Archive, MemberHeader) {
  std::string archive = objgen::Archive({{"a.o/", "xyz"}});
  ArchiveMemberHeader header;
  // The first 8 bytes are the archive's signature; the 60-byte member header follows. The raw name
  // keeps its padding to 16 characters.
  ASSERT_TRUE(LIB_ParseArchiveHeader(archive.substr(8, 60), header));
  EXPECT_EQ(header.size, 3u);
  EXPECT_EQ(header.rawName, "a.o/            ");
  std::string broken = archive.substr(8, 60);
  // Byte 59 is the last of the header's two closing bytes.
  broken[59] = '\r';
  EXPECT_FALSE(LIB_ParseArchiveHeader(broken, header));
  std::string noSize = archive.substr(8, 60);
  // Blanks the ten-character size field at offset 48; a blank size is refused, not read as zero.
  noSize.replace(48, 10, "          ");
  EXPECT_FALSE(LIB_ParseArchiveHeader(noSize, header));
}

TEST(Archive, MemberNames) {
  struct Case {
    const char *raw;
    int32_t kind;
    const char *name;
  };
  // The first entry takes 29 bytes with its slash and newline, so "/29" finds the second name.
  // "/999" points past the table and stays as the name itself, without its padding.
  std::string table = "a_rather_long_member_name.o/\nsecond_long_member_name.o/\n";
  const Case cases[] = {
      {"/               ", ARCHIVE_MEMBER_SYMBOLS, ""},
      {"/SYM64/         ", ARCHIVE_MEMBER_SYMBOLS, ""},
      {"__.SYMDEF SORTED", ARCHIVE_MEMBER_SYMBOLS, ""},
      {"//              ", ARCHIVE_MEMBER_NAME_TABLE, ""},
      // One-character names are members like any other.
      {"a/              ", ARCHIVE_MEMBER_OBJECT, "a"},
      {"b               ", ARCHIVE_MEMBER_OBJECT, "b"},
      {"x.o/            ", ARCHIVE_MEMBER_OBJECT, "x.o"},
      {"bsd.o           ", ARCHIVE_MEMBER_OBJECT, "bsd.o"},
      {"/0              ", ARCHIVE_MEMBER_OBJECT, "a_rather_long_member_name.o"},
      {"/29             ", ARCHIVE_MEMBER_OBJECT, "second_long_member_name.o"},
      {"/999            ", ARCHIVE_MEMBER_OBJECT, "/999"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.raw);
    // The preset text shows that the name is overwritten even for special members, which must
    // yield an empty one.
    std::string name = "unchanged";
    EXPECT_EQ(LIB_ArchiveMemberName(c.raw, table, name), c.kind);
    EXPECT_EQ(name, c.name);
  }
}

class KindDetection : public LinkTest {};

TEST_F(KindDetection, ElfNativeAndArchive) {
  ElfObject object;
  std::string elf = object.Build();
  struct Case {
    const char *what;
    std::string bytes;
    int32_t kind;
    int32_t count;
  };
  // Only a native library reports a count; the other kinds must set it to 0. An archive is not
  // recognised at this level and comes back as unknown.
  const Case cases[] = {
      {"ELF object", elf, OBJKIND_ELF, 0},
      {"native library", objgen::NativeLibrary({{"a.o", elf}, {"b.o", elf}, {"c.o", elf}}),
       OBJKIND_NATIVE_LIBRARY, 3},
      {"native file with letter A", objgen::NativeLibrary({{"a.o", elf}}, 'A'), OBJKIND_NATIVE_A, 0},
      {"native file with letter D", objgen::NativeLibrary({{"a.o", elf}}, 'D'), OBJKIND_NATIVE_D, 0},
      {"native file with letter X", objgen::NativeLibrary({{"a.o", elf}}, 'X'), OBJKIND_UNKNOWN, 0},
      {"trailer beyond the file (16-bit fallback)", objgen::NativeLibrary({{"a.o", elf}}, 'B', 0x00010000),
       OBJKIND_NATIVE_LIBRARY, 1},
      {"archive", objgen::Archive({{"a.o/", elf}}), OBJKIND_UNKNOWN, 0},
      {"text", "hello, world\n", OBJKIND_UNKNOWN, 0},
      {"native header cut short", objgen::NativeLibrary({}).substr(0, 14), OBJKIND_UNKNOWN, 0},
      {"empty", "", OBJKIND_UNKNOWN, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = WriteBytes("k.bin", c.bytes);
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // A value no case expects, so a count left unwritten fails the check.
    int32_t count = -1;
    // EXPECT lets the loop go on after a mismatch, so the file is still closed.
    EXPECT_EQ(FILE_DetectObjKind(f, count, 0, c.bytes.size()), c.kind);
    EXPECT_EQ(count, c.count);
    std::fclose(f);
  }
}

TEST_F(KindDetection, ImageInsideALargerFile) {
  ElfObject object;
  std::string library = objgen::NativeLibrary({{"a.o", object.Build()}});
  std::string path = WriteBytes("k.bin", "PADDING!" + library + "TAIL");
  std::FILE *f = std::fopen(path.c_str(), "rb");
  int32_t count = 0;
  // The last argument is the end position in the file, not a length: the image starts after 8
  // bytes of padding and ends before "TAIL". The directory must therefore be found from that end,
  // not from the end of the file.
  EXPECT_EQ(FILE_DetectObjKind(f, count, 8, 8 + library.size()), OBJKIND_NATIVE_LIBRARY);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(FILE_SeekTrailer(f), -1); // the file's own end holds no trailer
  std::fclose(f);
}

} // namespace
