// The container formats the linker reads besides plain ELF objects: the tool set's native library (native
// header, member images, directory, trailer) and the ELF archive ("!<arch>"), with the compact numbers of the
// native directory and the detection of an image's kind. Everything here works on bytes already read and
// never trusts a size or count it finds in them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bytes of the native object header before its five texts.
inline constexpr size_t LIB_NATIVE_FIXED_HEADER = 12;
// The kind byte of a native library.
inline constexpr uint8_t LIB_NATIVE_LIBRARY_KIND = 0x82;
// The archive magic and the size of a member header.
inline constexpr std::string_view LIB_ARCHIVE_MAGIC = "!<arch>\n";
inline constexpr size_t LIB_ARCHIVE_HEADER_SIZE = 60;

// Decodes one compact number at `pos` (base-128 groups, least significant first; the last byte has bit 7
// set, its low 6 bits are the last group and its bit 6 makes the number negative). Advances `pos`. Answers
// nothing when the bytes end before the last byte or the number does not fit 32 bits.
std::optional<int32_t> LIB_GetCompact(std::string_view bytes, size_t &pos);

// Where the directory of a native library of `size` bytes begins, from the big-endian trailer distance in its
// last four bytes: size - distance, where a distance larger than the trailer's own position (size - 4) counts
// with its low 16 bits only. Answers nothing when even that lies outside [0, size - 4).
std::optional<uint64_t> LIB_DirectoryStart(uint64_t size, uint32_t trailer);

// One member of a native library directory.
struct LibDirectoryEntry {
  std::string name;
  uint32_t offset = 0; // file offset of the member's first byte
  int32_t second = 0;  // not interpreted by the linker
};

// Reads a native library directory (`bytes` from its letter up to the trailer). Only the letter 'B' is a
// library directory. `imageEnd` is the directory's file offset: every member must begin below it.
// Answers false for a wrong letter (`badLetter` set) or a damaged directory (negative or impossible count,
// an entry cut short, a member offset outside the images).
bool LIB_ReadDirectory(std::string_view bytes, uint64_t imageEnd, std::vector<LibDirectoryEntry> &entries,
                       bool &badLetter);

// The header of one archive member as far as the linker uses it.
struct ArchiveMemberHeader {
  std::string rawName; // the 16-byte name field
  uint64_t size = 0;   // decimal size field
};

// Parses a 60-byte member header; answers false when the terminator 0x60 0x0A is missing or the size field
// holds no digits.
bool LIB_ParseArchiveHeader(std::string_view header, ArchiveMemberHeader &out);

// Kinds of archive members.
enum : int32_t {
  ARCHIVE_MEMBER_OBJECT = 0,     // an ordinary member
  ARCHIVE_MEMBER_SYMBOLS = 1,    // the archive's symbol table ("/", "/SYM64/")
  ARCHIVE_MEMBER_NAME_TABLE = 2, // the table of long names ("//")
};

// Classifies a member by its raw name and gives an ordinary member's name: trailing blanks and one trailing
// '/' are removed; "/<digits>" names the entry at that offset of the long-name table (`nameTable`, may be
// empty). Only the archive's own tables are special: a one-character name like "a/" is an ordinary member.
int32_t LIB_ArchiveMemberName(const std::string &rawName, std::string_view nameTable, std::string &name);

// Kinds answered by FILE_DetectObjKind.
enum : int32_t {
  OBJKIND_UNKNOWN = 0,
  OBJKIND_ELF = 1,
  OBJKIND_NATIVE_LIBRARY = 2, // directory letter 'B'
  OBJKIND_NATIVE_D = 3,       // directory letter 'D'
  OBJKIND_NATIVE_A = 4,       // directory letter 'A'
};

// Looks at the image in [start, end) of the stream: a native file (first byte 0xFE) by its directory letter,
// an ELF image by its magic, anything else 0. `count` receives the member count of a library. The stream's
// position afterwards is unspecified.
int32_t FILE_DetectObjKind(std::FILE *stream, int32_t &count, uint64_t start, uint64_t end);

// The size of a stream (the position is set back to the start); -1 when it cannot be positioned.
int64_t FILE_Size(std::FILE *stream);
// Reads the 4-byte trailer of a native library and seeks to its directory; answers the directory's offset,
// or -1 when the trailer cannot be read or points outside the file.
int64_t FILE_SeekTrailer(std::FILE *stream);
int64_t FILE_Tell(std::FILE *stream);
// Writes a text; writes a text and its terminating NUL.
bool FILE_PutText(std::FILE *stream, const std::string &text);
bool FILE_PutTextZ(std::FILE *stream, const std::string &text);

// Reads exactly `length` bytes at `offset`; false on a short read or a failed seek.
bool FILE_ReadAt(std::FILE *stream, uint64_t offset, void *buffer, size_t length);
