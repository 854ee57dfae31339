/*
 * Decodes native library directories and archive member headers from bytes in memory, and locates
 * and classifies such images in a stdio stream. Directory reading rests on LIB_GetCompact, which
 * moves the caller's position forward, so names and numbers must be taken in file order.
 * LIB_DirectoryStart turns a trailer into an offset both for FILE_SeekTrailer, which treats the
 * whole stream as one image, and for FILE_DetectObjKind, which looks at a range of it. The stream
 * functions share the stream's single position, so each one that reads at a place seeks there
 * first.
 */
#include "libformats.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>

namespace {

// Each directory entry takes at least a NUL name and two one-byte numbers.
constexpr size_t kMinimumEntrySize = 3;

// Each byte is widened before its shift, as a promoted int could overflow in the top byte. 00 00
// 01 02 gives 258.
uint32_t BigEndian32(const uint8_t *bytes) {
  return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
         static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool AllDigits(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

} // namespace

// The bytes 2C 82 give 44 + (2 << 7) = 300; the single byte C5 gives -5.
std::optional<int32_t> LIB_GetCompact(std::string_view bytes, size_t &pos) {
  uint64_t magnitude = 0;
  for (uint32_t shift = 0; pos < bytes.size(); shift += 7) {
    uint8_t byte = static_cast<uint8_t>(bytes[pos++]);
    if (byte & 0x80) {
      magnitude |= static_cast<uint64_t>(byte & 0x3F) << shift;
      bool negative = (byte & 0x40) != 0;
      // The negative side reaches one further, so that INT32_MIN can be expressed.
      if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull))
        return std::nullopt;
      // Negated as unsigned, because negating 0x80000000 as a signed number would overflow.
      return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                      : static_cast<int32_t>(magnitude);
    }
    // At most five bytes without bit 7 are taken (shifts 0 to 28); a sixth byte must be the last.
    // The sum then stays far below 64 bits, and the range check above sees its true value.
    if (shift > 28)
      return std::nullopt;
    magnitude |= static_cast<uint64_t>(byte & 0x7F) << shift;
  }
  return std::nullopt;
}

std::optional<uint64_t> LIB_DirectoryStart(uint64_t size, uint32_t trailer) {
  if (size < 4)
    return std::nullopt;
  uint64_t distance = trailer;
  // With size 1000 and trailer 0x00010064, the distance 65636 exceeds 996, so its low half, 100,
  // counts and the directory starts at 900.
  if (distance > size - 4)
    distance &= 0xFFFF;
  // The directory holds at least its letter and lies between the header and the trailer.
  if (distance <= 4 || distance > size - 4)
    return std::nullopt;
  return size - distance;
}

bool LIB_ReadDirectory(std::string_view bytes, uint64_t imageEnd, std::vector<LibDirectoryEntry> &entries,
                       bool &badLetter) {
  // A later failure leaves the entries read so far in the vector, so callers must go by the
  // answer.
  entries.clear();
  badLetter = false;
  if (bytes.empty() || bytes[0] != 'B') {
    badLetter = true;
    return false;
  }
  size_t pos = 1;
  std::optional<int32_t> count = LIB_GetCompact(bytes, pos);
  // Bounding the count by the bytes left keeps a damaged one from reserving huge memory: 10 bytes
  // left allow at most 3 entries.
  if (!count || *count < 0 || static_cast<uint64_t>(*count) > (bytes.size() - pos) / kMinimumEntrySize)
    return false;
  entries.reserve(static_cast<size_t>(*count));
  for (int32_t i = 0; i < *count; ++i) {
    size_t end = bytes.find('\0', pos);
    if (end == std::string_view::npos)
      return false;
    LibDirectoryEntry entry;
    entry.name = std::string(bytes.substr(pos, end - pos));
    pos = end + 1;
    // Two separate statements fix the order of the reads, since both advance the position.
    std::optional<int32_t> offset = LIB_GetCompact(bytes, pos);
    std::optional<int32_t> second = LIB_GetCompact(bytes, pos);
    if (!offset || !second || *offset < 0 || static_cast<uint64_t>(*offset) >= imageEnd)
      return false;
    entry.offset = static_cast<uint32_t>(*offset);
    entry.second = *second;
    entries.push_back(std::move(entry));
  }
  return true;
}

bool LIB_ParseArchiveHeader(std::string_view header, ArchiveMemberHeader &out) {
  // The length is tested first, since the fixed positions below rely on it.
  if (header.size() < LIB_ARCHIVE_HEADER_SIZE || header[58] != '\x60' || header[59] != '\x0A')
    return false;
  out.rawName = std::string(header.substr(0, 16));
  std::string_view sizeField = header.substr(48, 10);
  size_t pos = 0;
  while (pos < sizeField.size() && sizeField[pos] == ' ')
    ++pos;
  uint64_t size = 0;
  size_t digits = 0;
  // Stops at the first non-digit, so the padding blanks end the number; ten digits cannot overflow
  // 64 bits.
  for (; pos < sizeField.size() && std::isdigit(static_cast<unsigned char>(sizeField[pos])); ++pos, ++digits)
    size = size * 10 + static_cast<uint64_t>(sizeField[pos] - '0');
  if (digits == 0)
    return false;
  out.size = size;
  return true;
}

int32_t LIB_ArchiveMemberName(const std::string &rawName, std::string_view nameTable, std::string &name) {
  std::string trimmed = rawName;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\0'))
    trimmed.pop_back();
  // The special names are tested before any trailing '/' is removed, which would otherwise destroy
  // them.
  if (trimmed == "/" || trimmed == "/SYM64/" || trimmed.rfind("__.SYMDEF", 0) == 0) {
    name.clear();
    return ARCHIVE_MEMBER_SYMBOLS;
  }
  if (trimmed == "//") {
    name.clear();
    return ARCHIVE_MEMBER_NAME_TABLE;
  }
  // A 16-byte name field leaves at most 15 digits, which fit 64 bits. In the table
  // "foo.o/\nbar.o/\n", "/7" names "bar.o". An offset beyond the table falls through and the raw
  // text becomes the name.
  if (trimmed.size() > 1 && trimmed[0] == '/' && AllDigits(std::string_view(trimmed).substr(1))) {
    // A long name: its entry in the name table ends with "/\n" (or "\n").
    uint64_t offset = std::stoull(trimmed.substr(1));
    if (offset < nameTable.size()) {
      size_t end = nameTable.find('\n', static_cast<size_t>(offset));
      std::string_view entry =
          nameTable.substr(static_cast<size_t>(offset), end == std::string_view::npos ? end : end - offset);
      if (!entry.empty() && entry.back() == '/')
        entry.remove_suffix(1);
      name = std::string(entry);
      return ARCHIVE_MEMBER_OBJECT;
    }
  }
  if (trimmed.size() > 1 && trimmed.back() == '/')
    trimmed.pop_back();
  name = trimmed;
  return ARCHIVE_MEMBER_OBJECT;
}

int64_t FILE_Tell(std::FILE *stream) { return static_cast<int64_t>(ftello(stream)); }

int64_t FILE_Size(std::FILE *stream) {
  if (fseeko(stream, 0, SEEK_END) != 0)
    return -1;
  int64_t size = FILE_Tell(stream);
  if (fseeko(stream, 0, SEEK_SET) != 0)
    return -1;
  return size;
}

bool FILE_ReadAt(std::FILE *stream, uint64_t offset, void *buffer, size_t length) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
    return false;
  return length == 0 || std::fread(buffer, 1, length, stream) == length;
}

int64_t FILE_SeekTrailer(std::FILE *stream) {
  int64_t size = FILE_Size(stream);
  uint8_t trailer[4];
  // The size test also catches the -1 of a failed FILE_Size, before the subtraction.
  if (size < 4 || !FILE_ReadAt(stream, static_cast<uint64_t>(size) - 4, trailer, 4))
    return -1;
  std::optional<uint64_t> start = LIB_DirectoryStart(static_cast<uint64_t>(size), BigEndian32(trailer));
  // Reading the trailer left the position at the end of the file, so the seek comes last.
  if (!start || fseeko(stream, static_cast<off_t>(*start), SEEK_SET) != 0)
    return -1;
  return static_cast<int64_t>(*start);
}

bool FILE_PutText(std::FILE *stream, const std::string &text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

bool FILE_PutTextZ(std::FILE *stream, const std::string &text) {
  return FILE_PutText(stream, text) && std::fputc(0, stream) != EOF;
}

int32_t FILE_DetectObjKind(std::FILE *stream, int32_t &count, uint64_t start, uint64_t end) {
  count = 0;
  uint8_t magic[4];
  if (end < start + 4 || !FILE_ReadAt(stream, start, magic, 4))
    return OBJKIND_UNKNOWN;
  if (magic[0] == 0x7F && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F')
    return OBJKIND_ELF;
  if (magic[0] != 0xFE)
    return OBJKIND_UNKNOWN;

  // The native header: its fixed part, then five texts, all before the trailer.
  uint64_t pos = start + LIB_NATIVE_FIXED_HEADER;
  if (fseeko(stream, static_cast<off_t>(pos), SEEK_SET) != 0)
    return OBJKIND_UNKNOWN;
  for (int text = 0; text < 5; ++text) {
    int c;
    do {
      // The limit is tested before the read, so a text without its NUL cannot run into the
      // trailer.
      if (pos >= end - 4 || (c = std::fgetc(stream)) == EOF)
        return OBJKIND_UNKNOWN;
      ++pos;
    } while (c != 0);
  }

  uint8_t trailer[4];
  if (!FILE_ReadAt(stream, end - 4, trailer, 4))
    return OBJKIND_UNKNOWN;
  // The distance counts within the image, so its length is passed and the start added back
  // afterwards.
  std::optional<uint64_t> directory = LIB_DirectoryStart(end - start, BigEndian32(trailer));
  if (!directory)
    return OBJKIND_UNKNOWN;
  // The directory start leaves at least one byte before the trailer, so the letter exists; eight
  // bytes hold it and the longest compact number.
  uint64_t letterAt = start + *directory;
  // The letter and the member count are all that is looked at.
  std::string bytes(static_cast<size_t>(std::min<uint64_t>(end - 4 - letterAt, 8)), '\0');
  if (!FILE_ReadAt(stream, letterAt, bytes.data(), bytes.size()))
    return OBJKIND_UNKNOWN;
  switch (bytes[0]) {
  case 'A':
    return OBJKIND_NATIVE_A;
  case 'D':
    return OBJKIND_NATIVE_D;
  case 'B': {
    size_t at = 1;
    std::optional<int32_t> members = LIB_GetCompact(bytes, at);
    // An unreadable or negative count is reported as 0, and the image still counts as a library.
    count = members && *members > 0 ? *members : 0;
    return OBJKIND_NATIVE_LIBRARY;
  }
  default:
    return OBJKIND_UNKNOWN;
  }
}
