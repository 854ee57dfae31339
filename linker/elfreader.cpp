#include "elfreader.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/messages.h"
#include "fixup.h"
#include "heap.h"
#include "libformats.h"
#include "messages.h"

namespace {

// Why an input cannot be opened, as the file named in the current folder answers: missing, a folder, not
// readable.
std::string WhyNotOpened(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "no such file (nor in the object paths)" : std::strerror(errno);
  if (S_ISDIR(st.st_mode))
    return "it is a folder";
  if (!S_ISREG(st.st_mode))
    return "not a plain file";
  return ::access(path.c_str(), R_OK) != 0 ? std::strerror(errno) : "it could not be opened";
}

constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSymbolSize = 16;
constexpr uint8_t kElfClass32 = 1;
constexpr uint8_t kElfDataLsb = 1;
constexpr uint8_t kElfDataMsb = 2;
constexpr uint32_t kElfVersionCurrent = 1;
// Extended section numbering: 16-bit section numbers from 0xFF00 on are reserved; SHN_XINDEX in the header
// or in a symbol says that the number lies elsewhere (section 0, the SHT_SYMTAB_SHNDX section).
constexpr uint32_t kLowestReservedIndex = 0xFF00;
constexpr uint16_t kShnXindex = 0xFFFF;
constexpr uint32_t kShtSymtabShndx = 18;
constexpr size_t kMaxNameLength = 1024;
constexpr size_t kMaxNoteNameSize = 99;
constexpr size_t kDateTextBytes = 10;
constexpr const char *kNoteName = "PELRIX AG";

// The library or archive whose members are being read.
struct Container {
  enum Kind { kNone, kNative, kArchive } kind = kNone;
  std::string path; // as found
  uint64_t fileSize = 0;
  std::vector<LibDirectoryEntry> directory;
  size_t nextEntry = 0;
  uint64_t directoryStart = 0;
  uint64_t nextHeader = 0; // archive: where the next member header is looked for
  std::string nameTable;   // archive: the long-name table
  std::optional<FileIdentity> identity;
};

struct Reader {
  bool initialised = false;
  void (*outOfMemory)() = nullptr;
  std::vector<std::unique_ptr<InputFile>> inputs;

  // The current file: its stream, and the stream's position as far as it is known (kUnknown after a failed
  // read), so that sequential reads need no seek.
  std::FILE *stream = nullptr;
  int32_t current = -1;
  uint64_t streamPos = 0;
  // The bytes of the files opened again after their first reading, by path: the steps after reading
  // (relocations, code, debug information) turn from input to input, and each turn reads memory instead
  // of opening the file again. Up to kKeptBytesLimit bytes are kept; larger files are opened each time.
  std::unordered_map<std::string, std::string> kept;
  uint64_t keptBytes = 0;
  // The stream over kept bytes made last and those bytes: reads through it copy from memory directly, without
  // the stream's seek and buffer refill.
  std::FILE *memoryStream = nullptr;
  std::string *memoryBytes = nullptr;
  // Every stream over kept bytes, made once for those bytes and left open to the reader's end: the steps
  // after reading turn from input to input many times, and a stream made and closed at each turn costs more
  // than the reading it serves.
  std::unordered_map<const std::string *, std::FILE *> memoryStreamOf;
  std::unordered_map<std::FILE *, const std::string *> memoryStreams;
  // The kept bytes of each input once it has been opened again (by input index), so that turning to it
  // again needs no look-up by path.
  std::vector<std::string *> keptOf;

  // The current section (or program header).
  bool haveSection = false;
  uint32_t sectionIndex = 0;
  uint64_t position = 0; // file position of the next byte
  uint32_t consumed = 0;
  uint32_t left = 0;
  bool noBits = false;
  int32_t readingKind = ELF_READ_NONE;
  uint32_t symbolCounter = 0;

  // The symbol string table of one input (read with it, reread when another input's symbols are read).
  std::string symbolStrings;
  int32_t symbolStringsOwner = -1;

  Container container;
  // The file that ELF_OpenInput opened last, for the inputs read from it.
  std::optional<FileIdentity> openedIdentity;

  int32_t errorCode = 0;
  int32_t errorLocation = 0;
  std::string errorArgument;
  std::string errorDetail; // what is wrong with a damaged file, after its text
};

Reader reader;

constexpr uint64_t kUnknownPosition = ~uint64_t{0};
constexpr uint64_t kKeptBytesLimit = 256u * 1024 * 1024;

// A stream over kept bytes, at their start, remembered for the direct reads of ReadRaw.
std::FILE *MemoryStream(std::string &bytes) {
  std::FILE *memory = nullptr;
  auto made = reader.memoryStreamOf.find(&bytes);
  if (made != reader.memoryStreamOf.end()) {
    memory = made->second;
    std::rewind(memory);
  } else if ((memory = fmemopen(bytes.data(), bytes.size(), "rb")) != nullptr) {
    // Its bytes are in memory already: a buffer of the stream's own would only copy them (and, with every
    // stream kept open, take room for each input).
    std::setvbuf(memory, nullptr, _IONBF, 0);
    reader.memoryStreamOf.emplace(&bytes, memory);
    reader.memoryStreams.emplace(memory, &bytes);
  }
  if (memory) {
    reader.memoryStream = memory;
    reader.memoryBytes = &bytes;
  }
  return memory;
}

// Closes a stream of the reader (forgetting it as the memory stream); a stream over kept bytes stays open
// for the next turn to them.
void CloseFile(std::FILE *stream) {
  if (stream == reader.memoryStream) {
    reader.memoryStream = nullptr;
    reader.memoryBytes = nullptr;
  }
  if (!reader.memoryStreams.count(stream))
    std::fclose(stream);
}

// Closes the streams over kept bytes (at the reader's end).
void CloseMemoryStreams() {
  for (const auto &[stream, bytes] : reader.memoryStreams)
    std::fclose(stream);
  reader.memoryStreams.clear();
  reader.memoryStreamOf.clear();
}

// Reads a file just opened for its first reading whole and keeps its bytes under `path`: a stream over
// them, at the start, for the reading (whose many small reads and seeks then cost no system calls) and for
// every later step. nullptr (the file's own stream to be used) when it is not kept.
std::FILE *KeepWhole(std::FILE *stream, const std::string &path, uint64_t size) {
  if (size == 0 || reader.keptBytes + size > kKeptBytesLimit || reader.kept.count(path))
    return nullptr;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t got = pread(fileno(stream), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got <= 0)
      return nullptr;
    done += static_cast<size_t>(got);
  }
  auto kept = reader.kept.emplace(path, std::move(bytes)).first;
  std::FILE *memory = MemoryStream(kept->second);
  if (!memory) {
    reader.kept.erase(kept);
    return nullptr;
  }
  reader.keptBytes += size;
  return memory;
}

// A stream of a file that the reader opens again: over the file's bytes in memory once they are kept (read
// whole at the first reopening), else the file itself. nullptr when the file cannot be opened.
std::FILE *OpenAgain(const std::string &path) {
  auto found = reader.kept.find(path);
  if (found == reader.kept.end()) {
    std::FILE *stream = FILE_Open(path, "rb");
    if (!stream)
      return nullptr;
    int64_t size = -1;
    if (fseeko(stream, 0, SEEK_END) == 0)
      size = ftello(stream);
    if (size <= 0 || reader.keptBytes + static_cast<uint64_t>(size) > kKeptBytesLimit ||
        fseeko(stream, 0, SEEK_SET) != 0) {
      if (fseeko(stream, 0, SEEK_SET) == 0)
        return stream;
      CloseFile(stream);
      return nullptr;
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    bool whole = std::fread(bytes.data(), 1, bytes.size(), stream) == bytes.size();
    if (!whole) {
      std::rewind(stream);
      return stream;
    }
    CloseFile(stream);
    reader.keptBytes += bytes.size();
    found = reader.kept.emplace(path, std::move(bytes)).first;
  }
  std::FILE *memory = MemoryStream(found->second);
  return memory ? memory : FILE_Open(path, "rb");
}

void SetError(int32_t code, int32_t location, const std::string &argument) {
  reader.errorCode = code;
  reader.errorLocation = location;
  reader.errorArgument = argument;
  reader.errorDetail.clear();
}

// A damaged file, with the header field that shows the damage.
void SetCorrupted(int32_t location, const InputFile &file, std::string detail) {
  SetError(ELF_ERR_CORRUPTED, location, file.DisplayName());
  reader.errorDetail = std::move(detail);
}

// Read for every field of every header, symbol and relocation: always in place (the link-time optimiser
// would otherwise leave some of them calls).
[[gnu::always_inline]] inline uint16_t Get16(const uint8_t *bytes, bool bigEndian) {
  return bigEndian ? static_cast<uint16_t>(bytes[0] << 8 | bytes[1])
                   : static_cast<uint16_t>(bytes[1] << 8 | bytes[0]);
}

[[gnu::always_inline]] inline uint32_t Get32(const uint8_t *bytes, bool bigEndian) {
  if (bigEndian)
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  return static_cast<uint32_t>(bytes[3]) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
         static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
}

// Reads at a file position through the current stream, seeking only when the stream is elsewhere.
bool ReadRaw(std::FILE *stream, uint64_t position, void *buffer, size_t length) {
  if (stream == reader.memoryStream && stream) {
    const std::string &bytes = *reader.memoryBytes;
    if (position > bytes.size() || length > bytes.size() - position)
      return false;
    if (length != 0)
      std::memcpy(buffer, bytes.data() + position, length);
    return true;
  }
  if (stream != reader.stream || reader.streamPos != position) {
    if (position > static_cast<uint64_t>(INT64_MAX) ||
        fseeko(stream, static_cast<off_t>(position), SEEK_SET) != 0) {
      if (stream == reader.stream)
        reader.streamPos = kUnknownPosition;
      return false;
    }
  }
  size_t got = length == 0 ? 0 : std::fread(buffer, 1, length, stream);
  if (stream == reader.stream)
    reader.streamPos = got == length ? position + length : kUnknownPosition;
  return got == length;
}

bool InImage(const InputFile &file, uint64_t offset, uint64_t length) {
  return offset >= file.base && offset <= file.limit && length <= file.limit - offset;
}

// The read error's argument for an image that ends before what its headers name: the file and what to do.
std::string CutShort(const InputFile &file) {
  return file.DisplayName() + ": it ends after " + std::to_string(file.limit - file.base) +
         " bytes, before what its headers name (cut short or damaged): assemble it again";
}

// The bytes at a file position where a stream over kept bytes has them, to be read in place; nullptr for
// any other stream or when they are not all there.
const uint8_t *KeptBytesAt(std::FILE *stream, uint64_t position, size_t length) {
  if (stream != reader.memoryStream || !stream)
    return nullptr;
  const std::string &bytes = *reader.memoryBytes;
  if (position > bytes.size() || length > bytes.size() - position)
    return nullptr;
  return reinterpret_cast<const uint8_t *>(bytes.data()) + position;
}

// Reads [offset, offset + length) of the image into `out`; false (error 1001 at `location`) when the bytes
// are not all inside the image or cannot be read.
bool ReadImage(std::FILE *stream, const InputFile &file, uint64_t offset, uint64_t length, std::string &out,
               int32_t location) {
  if (!InImage(file, offset, length)) {
    SetError(ELF_ERR_READ, location, CutShort(file));
    return false;
  }
  out.assign(static_cast<size_t>(length), '\0');
  if (!ReadRaw(stream, offset, out.data(), out.size())) {
    SetError(ELF_ERR_READ, location, file.DisplayName());
    return false;
  }
  return true;
}

// The contents of a section that holds tables (names, strings, notes, relocations, debug information): they
// must lie in the image, so a no-bits section of that role counts as damage.
bool ReadSection(std::FILE *stream, const InputFile &file, const ElfSectionHeader &section, std::string &out,
                 int32_t location) {
  if (section.type == ELF_SHT_NOBITS) {
    SetError(ELF_ERR_CORRUPTED, location, file.DisplayName());
    return false;
  }
  return ReadImage(stream, file, section.offset, section.size, out, location);
}

void SplitFileName(const std::string &path, std::string &directory, std::string &name) {
  size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) {
    directory.clear();
    name = path;
  } else {
    directory = at == 0 ? path.substr(0, 1) : path.substr(0, at);
    name = path.substr(at + 1);
  }
}

std::string NormalSeparators(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

void ForgetSection() {
  reader.haveSection = false;
  reader.sectionIndex = 0;
  reader.position = 0;
  reader.consumed = 0;
  reader.left = 0;
  reader.noBits = false;
  reader.readingKind = ELF_READ_NONE;
}

void CloseStream() {
  if (reader.stream)
    CloseFile(reader.stream);
  reader.stream = nullptr;
  reader.current = -1;
  reader.streamPos = kUnknownPosition;
  ForgetSection();
}

InputFile *CurrentFile() {
  if (!reader.stream || reader.current < 0 || reader.current >= static_cast<int32_t>(reader.inputs.size()))
    return nullptr;
  return reader.inputs[static_cast<size_t>(reader.current)].get();
}

int32_t ReadingKindOfSection(const ElfSectionHeader &section) {
  switch (section.type) {
  case ELF_SHT_PROGBITS:
    switch (section.flags) {
    case 0:
      return ELF_READ_OTHER;
    case ELF_SHF_ALLOC:
      return ELF_READ_CONST;
    case ELF_SHF_WRITE | ELF_SHF_ALLOC:
      return ELF_READ_DATA;
    case ELF_SHF_ALLOC | ELF_SHF_EXECINSTR:
      return ELF_READ_CODE;
    default:
      return ELF_READ_NONE;
    }
  case ELF_SHT_RELA:
  case ELF_SHT_REL:
    return ELF_READ_RELOCS;
  case ELF_SHT_SYMTAB:
    return ELF_READ_SYMBOLS;
  case ELF_SHT_STRTAB:
    return ELF_READ_STRINGS;
  case ELF_SHT_NOTE:
    return ELF_READ_NOTE;
  case ELF_SHT_NOBITS:
    return ELF_READ_NOBITS;
  default:
    return ELF_READ_NONE;
  }
}

int32_t ReadingKindOfProgramHeader(const ElfProgramHeader &header) {
  if (header.type == 1) {
    switch (header.flags) {
    case 1:
    case 5:
      return ELF_READ_CODE;
    case 4:
      return ELF_READ_CONST;
    case 6:
      return ELF_READ_DATA;
    default:
      return ELF_READ_NONE;
    }
  }
  return header.type == 4 ? ELF_READ_NOTE : ELF_READ_NONE;
}

bool IsCodeSection(const ElfSectionHeader &section) {
  return section.type == ELF_SHT_PROGBITS &&
         (section.flags & (ELF_SHF_WRITE | ELF_SHF_ALLOC | ELF_SHF_EXECINSTR));
}

int32_t FindSectionByName(const InputFile &file, const std::string &name) {
  for (size_t i = 0; i < file.sections.size(); ++i)
    if (file.sections[i].nameText == name)
      return static_cast<int32_t>(i);
  return -1;
}

// The relocation section of a section: the first REL or RELA section whose info field names it.
int32_t RelocationSectionOf(const InputFile &file, uint32_t sectionIndex) {
  return sectionIndex < file.relocationSections.size() ? file.relocationSections[sectionIndex] : -1;
}

// Which section's relocations each REL or RELA section holds, by the section they apply to: every section's
// relocations are asked for, so the table is made once rather than searched each time.
void IndexRelocationSections(InputFile &file) {
  file.relocationSections.assign(file.sections.size(), -1);
  for (size_t i = 0; i < file.sections.size(); ++i) {
    const ElfSectionHeader &s = file.sections[i];
    if ((s.type == ELF_SHT_REL || s.type == ELF_SHT_RELA) && s.info < file.sections.size() &&
        file.relocationSections[s.info] < 0)
      file.relocationSections[s.info] = static_cast<int32_t>(i);
  }
}

bool ReadRelocationList(std::FILE *stream, const InputFile &file, const ElfSectionHeader &section,
                        std::vector<ElfRelocation> &list) {
  list.clear();
  size_t entrySize = section.type == ELF_SHT_RELA ? 12 : 8;
  // Kept bytes are read where they lie; the copy (and its errors) is for the other streams.
  const uint8_t *p = section.type != ELF_SHT_NOBITS && InImage(file, section.offset, section.size)
                         ? KeptBytesAt(stream, section.offset, section.size)
                         : nullptr;
  std::string bytes;
  if (!p) {
    if (!ReadSection(stream, file, section, bytes, ELF_AT_READ_RELOCATIONS))
      return false;
    p = reinterpret_cast<const uint8_t *>(bytes.data());
  }
  size_t count = section.size / entrySize;
  list.resize(count);
  bool big = file.BigEndian();
  for (ElfRelocation &r : list) {
    r.offset = Get32(p, big);
    r.info = Get32(p + 4, big);
    r.addend = entrySize == 12 ? Get32(p + 8, big) : 0;
    p += entrySize;
  }
  // Lists mostly come in order, or (debug information) in strictly falling order, which turned round is what
  // the sort would make of it: no two offsets are equal.
  auto byOffset = [](const ElfRelocation &a, const ElfRelocation &b) { return a.offset < b.offset; };
  if (std::is_sorted(list.begin(), list.end(), byOffset))
    return true;
  if (std::adjacent_find(list.begin(), list.end(), [](const ElfRelocation &a, const ElfRelocation &b) {
        return b.offset >= a.offset;
      }) == list.end())
    std::reverse(list.begin(), list.end());
  else
    std::stable_sort(list.begin(), list.end(), byOffset);
  return true;
}

// The name at `offset` of a string table, where the table holds it; false when the offset lies outside it
// or the name has no end.
bool NameViewAt(const std::string &table, uint32_t offset, std::string_view &name) {
  if (offset == 0 && table.empty()) {
    name = {};
    return true;
  }
  if (offset >= table.size())
    return false;
  const char *start = table.data() + offset;
  const void *end = std::memchr(start, 0, table.size() - offset);
  if (!end)
    return false;
  name = std::string_view(start, static_cast<size_t>(static_cast<const char *>(end) - start));
  return true;
}

// The same, copied into `name`.
bool NameAt(const std::string &table, uint32_t offset, std::string &name) {
  std::string_view view;
  if (!NameViewAt(table, offset, view))
    return false;
  name.assign(view.data(), view.size());
  return true;
}

bool ReadSymbolStrings(std::FILE *stream, const InputFile &file, int32_t owner) {
  const ElfSectionHeader &symtab = file.sections[file.symbolTableIndex];
  // The headers' reading checked that the link is a string table.
  if (symtab.link >= file.sections.size()) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_CHECK_SYMBOL_TABLE, file.DisplayName());
    return false;
  }
  if (!ReadSection(stream, file, file.sections[symtab.link], reader.symbolStrings, ELF_AT_READ_STR_TAB))
    return false;
  reader.symbolStringsOwner = owner;
  return true;
}

bool ReadNotes(std::FILE *stream, InputFile &file) {
  auto note = std::find_if(file.sections.begin(), file.sections.end(),
                           [](const ElfSectionHeader &s) { return s.type == ELF_SHT_NOTE; });
  if (note == file.sections.end())
    return true;
  std::string bytes;
  if (!ReadSection(stream, file, *note, bytes, ELF_AT_READ_NOTE_SECTION))
    return false;
  bool big = file.BigEndian();
  const uint8_t *data = reinterpret_cast<const uint8_t *>(bytes.data());
  // Three layouts: packed; each field padded to 4 bytes with the padding counted in its size; each field
  // padded without the padding counted. The aligned walk reads the last two; when it does not read the
  // whole section, the notes are packed.
  struct NoteView {
    uint32_t type;
    const uint8_t *desc;
    uint32_t descSize;
  };
  auto walk = [&](bool aligned, std::vector<NoteView> &notes) {
    auto padded = [aligned](uint64_t size) { return aligned ? (size + 3) & ~uint64_t{3} : size; };
    notes.clear();
    size_t pos = 0;
    while (bytes.size() - pos >= 12) {
      uint32_t nameSize = Get32(data + pos, big);
      uint32_t descSize = Get32(data + pos + 4, big);
      uint32_t type = Get32(data + pos + 8, big);
      size_t room = bytes.size() - pos - 12;
      if (nameSize > kMaxNoteNameSize || padded(nameSize) > room || descSize > room - padded(nameSize))
        return false;
      // The name ends at its first zero byte, if it has one.
      std::string_view name(bytes.data() + pos + 12, nameSize);
      name = name.substr(0, name.find('\0'));
      if (name != kNoteName)
        return false;
      notes.push_back({type, data + pos + 12 + padded(nameSize), descSize});
      pos += static_cast<size_t>(
          std::min<uint64_t>(12 + padded(nameSize) + padded(descSize), bytes.size() - pos));
    }
    return true;
  };
  std::vector<NoteView> notes;
  notes.reserve(8);
  if (!walk(true, notes))
    walk(false, notes);
  for (const NoteView &note : notes) {
    uint32_t type = note.type, descSize = note.descSize;
    const uint8_t *desc = note.desc;
    switch (type) {
    case 4:
      if (descSize >= 4) {
        uint32_t word = Get32(desc, big);
        if ((word >> 16) != file.header.machine) {
          SetError(ELF_ERR_CORRUPTED, ELF_AT_READ_NOTE_SECTION, file.DisplayName());
          return false;
        }
        file.memoryModel = static_cast<uint16_t>(word & 0xFFFF);
      }
      break;
    case 7: {
      std::string date(reinterpret_cast<const char *>(desc), std::min<size_t>(descSize, kDateTextBytes));
      date.resize(std::strlen(date.c_str()));
      file.dateText = date;
      break;
    }
    case 8:
      if (descSize >= 1 && (desc[0] == '+' || desc[0] == 'A' || desc[0] == 'C'))
        file.producerKind = static_cast<char>(desc[0]);
      break;
    default:
      break;
    }
  }
  return true;
}

// Steps 2 to 12 of reading one image; false with the error pending. `answer` receives the file's answer
// (1 or 2) or the container's kind.
bool ReadImageHeaders(std::FILE *stream, InputFile &file, ElfSectionCallback callback, int32_t &answer) {
  uint8_t h[kElfHeaderSize] = {};
  uint64_t available = std::min<uint64_t>(kElfHeaderSize, file.limit - file.base);
  if (!ReadRaw(stream, file.base, h, static_cast<size_t>(available))) {
    SetError(ELF_ERR_READ, ELF_AT_READ_ELF_HEADER, file.DisplayName());
    answer = ELF_OPEN_FAILED;
    return false;
  }
  bool elf = available >= 4 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
  if (!elf) {
    answer = ELF_OPEN_NONE;
    if (available >= 2 && h[0] == 0xFE) {
      if (h[1] == LIB_NATIVE_LIBRARY_KIND) {
        answer = ELF_OPEN_LIBRARY_MEMBER;
        return false;
      }
      SetError(ELF_ERR_NATIVE_OBJECT, ELF_AT_IN_FILE_OPEN, file.DisplayName());
      return false;
    }
    if (available >= LIB_ARCHIVE_MAGIC.size() &&
        std::memcmp(h, LIB_ARCHIVE_MAGIC.data(), LIB_ARCHIVE_MAGIC.size()) == 0) {
      answer = ELF_OPEN_ARCHIVE_MEMBER;
      return false;
    }
    SetError(ELF_ERR_NOT_ELF, ELF_AT_IN_FILE_OPEN, file.DisplayName());
    return false;
  }
  answer = ELF_OPEN_FAILED;
  if (available < kElfHeaderSize) {
    SetError(ELF_ERR_READ, ELF_AT_READ_ELF_HEADER, CutShort(file));
    return false;
  }

  ElfHeader &eh = file.header;
  std::memcpy(eh.ident, h, 16);
  bool big = file.BigEndian();
  eh.type = Get16(h + 16, big);
  eh.machine = Get16(h + 18, big);
  eh.version = Get32(h + 20, big);
  eh.entry = Get32(h + 24, big);
  uint32_t phoff = Get32(h + 28, big);
  uint32_t shoff = Get32(h + 32, big);
  eh.flags = Get32(h + 36, big);
  eh.ehsize = Get16(h + 40, big);
  eh.phentsize = Get16(h + 42, big);
  eh.phnum = Get16(h + 44, big);
  eh.shentsize = Get16(h + 46, big);
  eh.shnum = Get16(h + 48, big);
  eh.shstrndx = Get16(h + 50, big);

  // Only 32-bit ELF of version 1 in one of the two byte orders is read, and the entries of its tables must
  // have the sizes of that class: a file that says otherwise would be read with the wrong layout (and one
  // without a byte order would be read in one and written in the other).
  bool class32 = eh.ident[4] == kElfClass32 && (eh.ident[5] == kElfDataLsb || eh.ident[5] == kElfDataMsb) &&
                 eh.ident[6] == kElfVersionCurrent && eh.version == kElfVersionCurrent;
  bool sizes = eh.ehsize == kElfHeaderSize && (shoff == 0 || eh.shentsize == kSectionHeaderSize) &&
               (eh.phnum == 0 || phoff == 0 || eh.phentsize == kProgramHeaderSize);
  if (!class32 || !sizes) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_READ_ELF_HEADER, file.DisplayName());
    return false;
  }
  if (eh.type == 0) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_IN_FILE_OPEN, file.DisplayName());
    answer = ELF_OPEN_NONE;
    return false;
  }
  if (eh.type != 1 && eh.type != 2) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_IN_FILE_OPEN, file.DisplayName());
    return false;
  }
  // Offsets inside the image count from its first byte; the rebased offsets must still be 32-bit offsets.
  auto rebase = [&file](uint32_t offset, uint32_t &out) {
    uint64_t at = file.base + offset;
    if (at > 0xFFFFFFFFu)
      return false;
    out = static_cast<uint32_t>(at);
    return true;
  };
  if ((phoff && !rebase(phoff, eh.phoff)) || (shoff && !rebase(shoff, eh.shoff))) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_READ_ELF_HEADER, file.DisplayName());
    return false;
  }

  std::string bytes;
  if (phoff != 0 && eh.phnum != 0) {
    if (!ReadImage(stream, file, eh.phoff, uint64_t{eh.phnum} * kProgramHeaderSize, bytes,
                   ELF_AT_READ_PROG_HEADERS))
      return false;
    file.programHeaders.resize(eh.phnum);
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    for (ElfProgramHeader &ph : file.programHeaders) {
      ph.type = Get32(p, big);
      ph.offset = Get32(p + 4, big);
      ph.vaddr = Get32(p + 8, big);
      ph.paddr = Get32(p + 12, big);
      ph.filesz = Get32(p + 16, big);
      ph.memsz = Get32(p + 20, big);
      ph.flags = Get32(p + 24, big);
      ph.align = Get32(p + 28, big);
      if (!rebase(ph.offset, ph.offset)) {
        SetError(ELF_ERR_CORRUPTED, ELF_AT_READ_PROG_HEADERS, file.DisplayName());
        return false;
      }
      p += kProgramHeaderSize;
    }
  }

  // Extended section numbering: a file of more sections than the header counts keeps the count (the header
  // holding 0) and the number of the name table (the header holding SHN_XINDEX) in section 0.
  uint32_t sectionCount = eh.shnum;
  uint32_t namesIndex = eh.shstrndx;
  if (shoff != 0 && (eh.shnum == 0 || eh.shstrndx == kShnXindex)) {
    if (!ReadImage(stream, file, eh.shoff, kSectionHeaderSize, bytes, ELF_AT_READ_SECT_HEADERS))
      return false;
    const uint8_t *first = reinterpret_cast<const uint8_t *>(bytes.data());
    if (eh.shnum == 0)
      sectionCount = Get32(first + 20, big);
    if (eh.shstrndx == kShnXindex)
      namesIndex = Get32(first + 24, big);
  }
  if (shoff == 0 || sectionCount == 0) {
    SetError(ELF_ERR_NO_SECTION_HEADERS, ELF_AT_READ_SECT_HEADERS, file.DisplayName());
    return false;
  }
  if (!ReadImage(stream, file, eh.shoff, uint64_t{sectionCount} * kSectionHeaderSize, bytes,
                 ELF_AT_READ_SECT_HEADERS))
    return false;
  file.sections.resize(sectionCount);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
  for (ElfSectionHeader &sh : file.sections) {
    sh.name = Get32(p, big);
    sh.type = Get32(p + 4, big);
    sh.flags = Get32(p + 8, big);
    sh.addr = Get32(p + 12, big);
    sh.offset = Get32(p + 16, big);
    sh.size = Get32(p + 20, big);
    sh.link = Get32(p + 24, big);
    sh.info = Get32(p + 28, big);
    sh.addralign = Get32(p + 32, big);
    sh.entsize = Get32(p + 36, big);
    // An allocated section that would run past the end of the address space, or one whose bytes would lie
    // past the end of the file, is damage (its size must not decide what is allocated or written).
    bool wraps = (sh.flags & 2) != 0 && uint64_t{sh.addr} + sh.size > 0x100000000ull;
    bool rebased = rebase(sh.offset, sh.offset);
    bool outside = rebased && sh.type != ELF_SHT_NOBITS && sh.type != 0 && !InImage(file, sh.offset, sh.size);
    if (!rebased || wraps || outside) {
      SetError(ELF_ERR_CORRUPTED, ELF_AT_READ_SECT_HEADERS, file.DisplayName());
      return false;
    }
    p += kSectionHeaderSize;
  }

  // The section names: in a string table, or every section would take its name from other bytes.
  if (namesIndex >= sectionCount || file.sections[namesIndex].type != ELF_SHT_STRTAB) {
    SetCorrupted(ELF_AT_READ_STR_TAB, file,
                 "e_shstrndx (" + std::to_string(namesIndex) + ") is not a string table");
    return false;
  }
  std::string names;
  if (!ReadSection(stream, file, file.sections[namesIndex], names, ELF_AT_READ_STR_TAB))
    return false;
  for (ElfSectionHeader &sh : file.sections) {
    if (!NameAt(names, sh.name, sh.nameText)) {
      SetError(ELF_ERR_CORRUPTED, ELF_AT_READ_STR_TAB, file.DisplayName());
      return false;
    }
  }
  IndexRelocationSections(file);

  // The code sections, each with its slot; the section callback registers them with the link.
  size_t codeCount = std::count_if(file.sections.begin(), file.sections.end(), IsCodeSection);
  file.codeSections.reserve(codeCount);
  bool executable = file.IsExecutable();
  for (size_t i = 0; i < file.sections.size(); ++i) {
    const ElfSectionHeader &sh = file.sections[i];
    int32_t unusedSlot = 0;
    int32_t *slot = &unusedSlot;
    if (IsCodeSection(sh)) {
      file.codeSections.emplace_back();
      file.codeSections.back().index = static_cast<uint32_t>(i);
      slot = &file.codeSections.back().value;
      if (sh.nameText.size() > kMaxNameLength) {
        SetError(ELF_ERR_STRING_TOO_LONG, ELF_AT_EXTRACT_CODE_SECTIONS, "ExtractCodeSections");
        return false;
      }
    } else if (sh.type == ELF_SHT_PROGBITS || !sh.IsPlaced()) {
      continue;
    }
    if (!executable && callback &&
        !callback(eh.machine, file.OwnName(), sh.flags, sh.nameText, sh.addr, sh.size, *slot)) {
      SetError(ELF_ERR_QUALIFIER, ELF_AT_EXTRACT_CODE_SECTIONS, sh.nameText);
      return false;
    }
  }

  // Exactly one symbol table of 16-byte entries.
  int32_t symbolTables = 0;
  for (size_t i = 0; i < file.sections.size(); ++i) {
    if (file.sections[i].type == ELF_SHT_SYMTAB) {
      ++symbolTables;
      file.symbolTableIndex = static_cast<uint32_t>(i);
    }
  }
  if (symbolTables != 1 || file.sections[file.symbolTableIndex].entsize != kSymbolSize) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_CHECK_SYMBOL_TABLE, file.DisplayName());
    return false;
  }
  const ElfSectionHeader &symtab = file.sections[file.symbolTableIndex];
  if (symtab.type == ELF_SHT_NOBITS || !InImage(file, symtab.offset, symtab.size)) {
    SetError(ELF_ERR_READ, ELF_AT_CHECK_SYMBOL_TABLE, file.DisplayName());
    return false;
  }
  // The indices the reader follows from one header to another: the symbol names in a string table, and
  // each relocation section tied to the symbol table and to a section that exists.
  if (symtab.link >= sectionCount || file.sections[symtab.link].type != ELF_SHT_STRTAB) {
    SetCorrupted(ELF_AT_CHECK_SYMBOL_TABLE, file,
                 "the symbol table's sh_link (" + std::to_string(symtab.link) + ") is not a string table");
    return false;
  }
  for (size_t i = 0; i < file.sections.size(); ++i) {
    const ElfSectionHeader &sh = file.sections[i];
    if (sh.type != ELF_SHT_REL && sh.type != ELF_SHT_RELA)
      continue;
    if (sh.link != file.symbolTableIndex) {
      SetCorrupted(ELF_AT_CHECK_SYMBOL_TABLE, file,
                   "section " + std::to_string(i) + " (relocations) has sh_link " + std::to_string(sh.link) +
                       ", not the symbol table");
      return false;
    }
    if (sh.info == 0 || sh.info >= sectionCount) {
      SetCorrupted(ELF_AT_CHECK_SYMBOL_TABLE, file,
                   "section " + std::to_string(i) + " (relocations) has sh_info " + std::to_string(sh.info) +
                       ", which names no section");
      return false;
    }
  }
  // The symbols' extended section numbers, one word for each symbol, when the file has them.
  for (const ElfSectionHeader &sh : file.sections) {
    if (sh.type != kShtSymtabShndx || sh.link != file.symbolTableIndex)
      continue;
    std::string table;
    if (!ReadSection(stream, file, sh, table, ELF_AT_CHECK_SYMBOL_TABLE))
      return false;
    size_t count = symtab.size / kSymbolSize;
    if (table.size() / 4 < count) {
      SetError(ELF_ERR_CORRUPTED, ELF_AT_CHECK_SYMBOL_TABLE, file.DisplayName());
      return false;
    }
    file.extendedIndices.resize(count);
    for (size_t i = 0; i < count; ++i)
      file.extendedIndices[i] = Get32(reinterpret_cast<const uint8_t *>(table.data()) + 4 * i, big);
    break;
  }
  if (!ReadSymbolStrings(stream, file, -1) || !ReadNotes(stream, file))
    return false;

  bool dwarf1 = false, dwarf2 = false;
  for (const ElfSectionHeader &sh : file.sections) {
    // Compared as views: the lengths first, no measuring of the literals.
    std::string_view name = sh.nameText;
    dwarf1 = dwarf1 || name == ".debug" || name == ".line";
    dwarf2 = dwarf2 || name == ".debug_info" || name == ".debug_line";
  }
  file.debugKind = dwarf1 ? 2 : dwarf2 ? 5 : 0;
  answer = executable ? ELF_OPEN_EXECUTABLE : ELF_OPEN_RELOCATABLE;
  return true;
}

void ClearContainer() { reader.container = Container(); }

// A damaged archive: its path, what is wrong, and what the user can do (the one text of error 1021).
void SetArchiveDamaged(const std::string &path, const std::string &damage) {
  SetError(ELF_ERR_NOT_ARCHIVE, ELF_AT_IN_FILE_OPEN,
           path + " is not a valid ELF archive file: " + damage + "; make the library again");
}

// A member as the user knows it: by its name, the archive's own tables by what they are.
std::string ArchiveMemberText(const std::string &rawName, std::string_view nameTable) {
  std::string name;
  switch (LIB_ArchiveMemberName(rawName, nameTable, name)) {
  case ARCHIVE_MEMBER_SYMBOLS:
    return "the symbol table";
  case ARCHIVE_MEMBER_NAME_TABLE:
    return "the table of long names";
  default:
    return "the member '" + name + "'";
  }
}

// Opens the next member of the library or archive being read.
int32_t NextMember(int32_t &fileIndex, ElfSectionCallback callback) {
  Container &c = reader.container;
  reader.openedIdentity = c.identity;
  for (;;) {
    std::string memberName;
    uint64_t start = 0, limit = 0;
    int32_t memberAnswer = 0;
    if (c.kind == Container::kNative) {
      if (c.nextEntry >= c.directory.size()) {
        ClearContainer();
        return ELF_OPEN_CONTAINER_END;
      }
      const LibDirectoryEntry &entry = c.directory[c.nextEntry++];
      memberName = entry.name;
      start = entry.offset;
      limit = c.directoryStart;
      memberAnswer = ELF_OPEN_LIBRARY_MEMBER;
    } else {
      uint64_t pos = c.nextHeader;
      if (pos & 1)
        ++pos;
      if (pos >= c.fileSize) {
        ClearContainer();
        return ELF_OPEN_CONTAINER_END;
      }
      std::FILE *f = OpenAgain(c.path);
      if (!f) {
        SetError(ELF_ERR_CANNOT_OPEN, ELF_AT_IN_FILE_OPEN, c.path);
        ClearContainer();
        return ELF_OPEN_FAILED;
      }
      // The header, with its terminator, and the member's data must lie inside the file.
      std::string header(LIB_ARCHIVE_HEADER_SIZE, '\0');
      ArchiveMemberHeader member;
      std::string damage;
      if (c.fileSize - pos < LIB_ARCHIVE_HEADER_SIZE)
        damage = "the member header at byte " + std::to_string(pos) + " is cut short by the end of the file";
      else if (!ReadRaw(f, pos, header.data(), header.size()))
        damage = "the member header at byte " + std::to_string(pos) + " could not be read";
      else if (!LIB_ParseArchiveHeader(header, member))
        damage = "the member header at byte " + std::to_string(pos) +
                 (header[58] != '\x60' || header[59] != '\x0A' ? " lacks its end mark"
                                                               : " has no decimal member size");
      else if (member.size > c.fileSize - pos - LIB_ARCHIVE_HEADER_SIZE)
        damage = ArchiveMemberText(member.rawName, c.nameTable) + " at byte " + std::to_string(pos) +
                 " claims " + std::to_string(member.size) + " bytes, but the file ends " +
                 std::to_string(c.fileSize - pos - LIB_ARCHIVE_HEADER_SIZE) + " bytes after its header";
      if (!damage.empty()) {
        CloseFile(f);
        SetArchiveDamaged(c.path, damage);
        ClearContainer();
        return ELF_OPEN_FAILED;
      }
      start = pos + LIB_ARCHIVE_HEADER_SIZE;
      limit = start + member.size;
      c.nextHeader = limit;
      int32_t kind = LIB_ArchiveMemberName(member.rawName, c.nameTable, memberName);
      if (kind == ARCHIVE_MEMBER_NAME_TABLE) {
        c.nameTable.assign(static_cast<size_t>(member.size), '\0');
        bool read = ReadRaw(f, start, c.nameTable.data(), c.nameTable.size());
        CloseFile(f);
        if (!read) {
          SetArchiveDamaged(c.path, "its table of long member names at byte " + std::to_string(pos) +
                                        " could not be read");
          ClearContainer();
          return ELF_OPEN_FAILED;
        }
        continue;
      }
      CloseFile(f);
      if (kind == ARCHIVE_MEMBER_SYMBOLS)
        continue;
      memberAnswer = ELF_OPEN_ARCHIVE_MEMBER;
    }

    // The container's bytes were kept when it was opened: each member is read from them, not from the file
    // opened again.
    std::FILE *f = OpenAgain(c.path);
    if (!f || fseeko(f, static_cast<off_t>(start), SEEK_SET) != 0) {
      if (f)
        CloseFile(f);
      SetError(ELF_ERR_CANNOT_OPEN, ELF_AT_IN_FILE_OPEN, c.path);
      ClearContainer();
      return ELF_OPEN_FAILED;
    }
    int32_t answer = ELF_InFileOpen(f, c.path, memberName, limit, fileIndex, callback);
    if (answer == ELF_OPEN_RELOCATABLE || answer == ELF_OPEN_EXECUTABLE)
      return memberAnswer;
    CloseFile(f);
    if (answer == ELF_OPEN_LIBRARY_MEMBER || answer == ELF_OPEN_ARCHIVE_MEMBER)
      SetError(ELF_ERR_NOT_ELF, ELF_AT_IN_FILE_OPEN, memberName + " - " + c.path);
    ClearContainer();
    return ELF_OPEN_FAILED;
  }
}

} // namespace

std::string InputFile::Path() const { return FILE_MakePath(directory, fileName, ""); }

std::string InputFile::DisplayName() const {
  return memberName.empty() ? Path() : memberName + " - " + Path();
}

int32_t ELF_ReaderInit(void (*outOfMemory)()) {
  if (reader.initialised)
    return 1;
  reader = Reader();
  reader.initialised = true;
  reader.outOfMemory = outOfMemory;
  reader.streamPos = kUnknownPosition;
  return 1;
}

void ELF_ReaderExit() {
  CloseStream();
  CloseMemoryStreams();
  reader = Reader();
}

int32_t ELF_InFileOpen(std::FILE *stream, const std::string &path, const std::string &memberName,
                       uint64_t limit, int32_t &fileIndex, ElfSectionCallback callback) {
  fileIndex = -1;
  try {
    auto file = std::make_unique<InputFile>();
    SplitFileName(path, file->directory, file->fileName);
    file->memberName = memberName;
    int64_t base = FILE_Tell(stream);
    if (base < 0 || static_cast<uint64_t>(base) > limit) {
      SetError(ELF_ERR_READ, ELF_AT_IN_FILE_OPEN, file->DisplayName());
      return ELF_OPEN_FAILED;
    }
    file->base = static_cast<uint64_t>(base);
    file->limit = limit;

    int32_t answer = ELF_OPEN_FAILED;
    if (!ReadImageHeaders(stream, *file, callback, answer))
      return answer;

    // The new input becomes current, positioned at its symbol table.
    if (reader.stream && reader.stream != stream)
      CloseFile(reader.stream);
    reader.stream = stream;
    reader.streamPos = kUnknownPosition;
    file->identity = std::exchange(reader.openedIdentity, std::nullopt);
    reader.inputs.push_back(std::move(file));
    reader.current = static_cast<int32_t>(reader.inputs.size() - 1);
    reader.symbolStringsOwner = reader.current;
    fileIndex = reader.current;
    ELF_SetFilePos(ELF_POS_SECTION, static_cast<int32_t>(reader.inputs.back()->symbolTableIndex), 0, nullptr);
    reader.symbolCounter = 0;
    return answer;
  } catch (const std::bad_alloc &) {
    SetError(ELF_ERR_MEMORY, ELF_AT_IN_FILE_OPEN, "ELF_InFileOpen");
    if (reader.outOfMemory)
      reader.outOfMemory();
    return ELF_OPEN_FAILED;
  }
}

int32_t ELF_OpenInput(std::string &path, int32_t &fileIndex, ElfSectionCallback callback) {
  fileIndex = -1;
  if (reader.container.kind != Container::kNone) {
    if (path == reader.container.path)
      return NextMember(fileIndex, callback);
    ClearContainer();
  }

  // The search follows the kind of the extension's first three characters.
  std::string directory, name, extension;
  FILE_SplitPath(path, directory, name, extension);
  std::string key = extension.substr(0, 3);
  for (char &c : key)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  int kind = (key == "O" || key == "LIB") ? FILE_KIND_OBJECT_IN : key == "ABS" ? FILE_KIND_ABSOLUTE_IN : 0;
  std::string found;
  std::FILE *stream = FILE_FindKind(path.c_str(), found, kind);
  if (!stream) {
    SetError(ELF_ERR_CANNOT_OPEN, ELF_AT_IN_FILE_OPEN, path + ": " + WhyNotOpened(path));
    return ELF_OPEN_FAILED;
  }
  path = found;
  // The size of a plain file from the system (seeking the stream to its end would read its last block).
  // The opening took its status already (a stream opened otherwise is asked).
  FileStatus status;
  struct stat st {};
  bool plain = FILE_OpenedStatus(stream, status);
  if (!plain && fstat(fileno(stream), &st) == 0 && S_ISREG(st.st_mode)) {
    plain = true;
    status = {static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_dev),
              static_cast<uint64_t>(st.st_ino)};
  }
  int64_t size = plain ? static_cast<int64_t>(status.size) : FILE_Size(stream);
  reader.openedIdentity.reset();
  if (plain)
    reader.openedIdentity = FileIdentity{status.device, status.number};
  if (size < 0) {
    CloseFile(stream);
    SetError(ELF_ERR_READ, ELF_AT_IN_FILE_OPEN, path);
    return ELF_OPEN_FAILED;
  }
  // The records of an input and what the later steps make of them take about eight times its bytes.
  HEAP_Reserve(8 * static_cast<uint64_t>(size));
  if (std::FILE *memory = KeepWhole(stream, path, static_cast<uint64_t>(size))) {
    CloseFile(stream);
    stream = memory;
  }
  int32_t answer = ELF_InFileOpen(stream, path, "", static_cast<uint64_t>(size), fileIndex, callback);
  if (answer == ELF_OPEN_RELOCATABLE || answer == ELF_OPEN_EXECUTABLE) {
    // Kept under the name by which the later steps open the input again.
    std::string again = reader.inputs.back()->Path();
    auto kept = reader.kept.find(path);
    if (again != path && kept != reader.kept.end() && !reader.kept.count(again)) {
      auto node = reader.kept.extract(kept);
      node.key() = again;
      reader.kept.insert(std::move(node));
    }
    return answer;
  }

  Container &c = reader.container;
  if (answer == ELF_OPEN_LIBRARY_MEMBER) {
    int64_t start = FILE_SeekTrailer(stream);
    bool badLetter = true;
    std::string bytes;
    bool good = start >= 0 && static_cast<uint64_t>(start) < static_cast<uint64_t>(size) - 4;
    if (good) {
      bytes.assign(static_cast<size_t>(size - 4 - start), '\0');
      good = ReadRaw(stream, static_cast<uint64_t>(start), bytes.data(), bytes.size()) &&
             LIB_ReadDirectory(bytes, static_cast<uint64_t>(start), c.directory, badLetter);
    }
    CloseFile(stream);
    if (!good) {
      // A wrong letter and a damaged directory alike: this is no library the linker can read.
      SetError(ELF_ERR_NOT_LIBRARY, ELF_AT_IN_FILE_OPEN, path);
      ClearContainer();
      return ELF_OPEN_FAILED;
    }
    c.kind = Container::kNative;
    c.identity = reader.openedIdentity;
    c.path = path;
    c.fileSize = static_cast<uint64_t>(size);
    c.directoryStart = static_cast<uint64_t>(start);
    return NextMember(fileIndex, callback);
  }
  CloseFile(stream);
  if (answer == ELF_OPEN_ARCHIVE_MEMBER) {
    c.kind = Container::kArchive;
    c.identity = reader.openedIdentity;
    c.path = path;
    c.fileSize = static_cast<uint64_t>(size);
    c.nextHeader = LIB_ARCHIVE_MAGIC.size();
    return NextMember(fileIndex, callback);
  }
  return answer;
}

void ELF_CloseCurrent() { CloseStream(); }

int32_t ELF_SetFileNdx(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(reader.inputs.size())) {
    SetError(ELF_ERR_FILE_NOT_FOUND, ELF_AT_SET_FILE_NDX, std::to_string(index));
    return 0;
  }
  if (index == reader.current && reader.stream)
    return 1;
  CloseStream();
  const InputFile &file = *reader.inputs[static_cast<size_t>(index)];
  size_t slot = static_cast<size_t>(index);
  std::string *kept = slot < reader.keptOf.size() ? reader.keptOf[slot] : nullptr;
  std::FILE *stream = kept ? MemoryStream(*kept) : OpenAgain(file.Path());
  if (stream && !kept && stream == reader.memoryStream) {
    if (reader.keptOf.size() <= slot)
      reader.keptOf.resize(slot + 1, nullptr);
    reader.keptOf[slot] = reader.memoryBytes;
  }
  if (!stream) {
    SetError(ELF_ERR_CANNOT_OPEN, ELF_AT_SET_FILE_NDX, file.Path());
    return 0;
  }
  reader.stream = stream;
  reader.current = index;
  reader.streamPos = kUnknownPosition;
  return 1;
}

int32_t ELF_SetFile(bool next) {
  int32_t index = next ? reader.current + 1 : 0;
  if (index < 0 || index >= static_cast<int32_t>(reader.inputs.size())) {
    SetError(ELF_ERR_FILE_NOT_FOUND, ELF_AT_SET_FILE, std::to_string(index));
    return 0;
  }
  return ELF_SetFileNdx(index);
}

int32_t ELF_SetFilePos(int32_t kind, int32_t a, uint32_t offset, std::string *name) {
  InputFile *file = CurrentFile();
  if (!file) {
    SetError(ELF_ERR_NO_FILE, ELF_AT_SET_FILE_POS, "");
    return 0;
  }
  static constexpr const char *kDwarf1[] = {".debug", ".line", ".debug_pubnames", ".debug_aranges"};
  static constexpr const char *kDwarf2[] = {".debug_info", ".debug_line", ".debug_abbrev", ".debug_loc"};

  if (kind == ELF_POS_PROG_HEADER) {
    if (a < 0 || a >= static_cast<int32_t>(file->programHeaders.size())) {
      SetError(ELF_ERR_NO_PROGRAM_HEADER, ELF_AT_SET_FILE_POS, "");
      return 0;
    }
    const ElfProgramHeader &ph = file->programHeaders[static_cast<size_t>(a)];
    if (offset > ph.filesz) {
      SetError(ELF_ERR_INVALID_REQUEST, ELF_AT_SET_FILE_POS, "");
      return 0;
    }
    if (!InImage(*file, ph.offset, ph.filesz)) {
      SetError(ELF_ERR_READ, ELF_AT_SET_FILE_POS, file->DisplayName());
      return 0;
    }
    ForgetSection();
    reader.haveSection = true;
    reader.position = uint64_t{ph.offset} + offset;
    reader.consumed = offset;
    reader.left = ph.filesz - offset;
    reader.readingKind = ReadingKindOfProgramHeader(ph);
    return 1;
  }

  int32_t index = -1;
  switch (kind) {
  case ELF_POS_SECTION:
    index = a >= 0 && a < static_cast<int32_t>(file->sections.size()) ? a : -1;
    break;
  case ELF_POS_DWARF1:
    if (a >= 1 && a <= 4)
      index = FindSectionByName(*file, kDwarf1[a - 1]);
    break;
  case ELF_POS_DWARF2:
    if (a >= 1 && a <= 4)
      index = FindSectionByName(*file, kDwarf2[a - 1]);
    break;
  case ELF_POS_BY_NAME:
    if (name)
      index = FindSectionByName(*file, *name);
    break;
  default:
    break;
  }
  if (index < 0) {
    SetError(ELF_ERR_NO_SECTION, ELF_AT_SET_FILE_POS, "");
    return 0;
  }
  const ElfSectionHeader &sh = file->sections[static_cast<size_t>(index)];
  if (offset > sh.size) {
    SetError(ELF_ERR_INVALID_REQUEST, ELF_AT_SET_FILE_POS, "");
    return 0;
  }
  if (sh.type != ELF_SHT_NOBITS && !InImage(*file, sh.offset, sh.size)) {
    SetError(ELF_ERR_READ, ELF_AT_SET_FILE_POS, file->DisplayName());
    return 0;
  }
  ForgetSection();
  reader.haveSection = true;
  reader.sectionIndex = static_cast<uint32_t>(index);
  reader.position = uint64_t{sh.offset} + offset;
  reader.consumed = offset;
  reader.left = sh.size - offset;
  reader.noBits = sh.type == ELF_SHT_NOBITS;
  reader.readingKind = ReadingKindOfSection(sh);
  if (name && kind != ELF_POS_BY_NAME)
    *name = sh.nameText;
  return 1;
}

int32_t ELF_Skip(uint32_t count) {
  if (!CurrentFile() || !reader.haveSection || reader.left < count) {
    SetError(ELF_ERR_INVALID_REQUEST, ELF_AT_SKIP, "");
    return 0;
  }
  reader.position += count;
  reader.consumed += count;
  reader.left -= count;
  return 1;
}

uint32_t ELF_SectionConsumed() { return reader.haveSection ? reader.consumed : 0; }
uint32_t ELF_SectionLeft() { return reader.haveSection ? reader.left : 0; }
uint32_t ELF_SectionIndex() { return reader.haveSection ? reader.sectionIndex : 0; }
int32_t ELF_ReadingKind() { return reader.readingKind; }

uint32_t ELF_GetSectAddr(uint32_t index) {
  InputFile *file = CurrentFile();
  if (!file || index == ELF_SHN_ABS || index == ELF_SHN_COMMON || index >= file->sections.size())
    return 0;
  return file->sections[index].addr;
}

namespace {

// Reads `length` bytes of the current section of `file`, the current input; the error is pending on failure.
// Answers where the bytes are: where the stream keeps them, or else in `buffer`; nullptr on failure.
[[gnu::always_inline]] inline const uint8_t *ReadCurrentIn(const InputFile &file, uint8_t *buffer,
                                                           uint32_t length, int32_t location) {
  if (!reader.haveSection || reader.left < length || length == 0) {
    SetError(ELF_ERR_INVALID_REQUEST, location, "");
    return nullptr;
  }
  const uint8_t *at = buffer;
  if (reader.noBits) {
    std::memset(buffer, 0, length);
  } else if (!InImage(file, reader.position, length)) {
    SetError(ELF_ERR_READ, location, CutShort(file));
    return nullptr;
  } else if (const uint8_t *kept = KeptBytesAt(reader.stream, reader.position, length)) {
    at = kept;
  } else if (!ReadRaw(reader.stream, reader.position, buffer, length)) {
    SetError(ELF_ERR_READ, location, file.DisplayName());
    return nullptr;
  }
  reader.position += length;
  reader.consumed += length;
  reader.left -= length;
  return at;
}

// The same for the current input, whichever it is.
const uint8_t *ReadCurrentAt(uint8_t *buffer, uint32_t length, int32_t location) {
  InputFile *file = CurrentFile();
  if (!file) {
    SetError(ELF_ERR_NO_FILE, location, "");
    return nullptr;
  }
  return ReadCurrentIn(*file, buffer, length, location);
}

bool ReadCurrent(uint8_t *buffer, uint32_t length, int32_t location) {
  const uint8_t *at = ReadCurrentAt(buffer, length, location);
  if (at && at != buffer)
    std::memcpy(buffer, at, length);
  return at != nullptr;
}

} // namespace

int32_t ELF_GetBinBlock(uint8_t *buffer, uint32_t length, uint32_t &outLength) {
  outLength = 0;
  uint32_t n = std::min(length, reader.haveSection ? reader.left : 0);
  if (length == 0)
    return 1;
  if (!ReadCurrent(buffer, n, ELF_AT_GET_BIN_BLOCK))
    return 0;
  outLength = n;
  return 1;
}

int32_t ELF_GetByte(uint8_t &value) { return ReadCurrent(&value, 1, ELF_AT_GET_BYTE) ? 1 : 0; }

int32_t ELF_Get2ByteQtty(uint16_t &value) {
  uint8_t b[2];
  if (!ReadCurrent(b, 2, ELF_AT_GET_2_BYTE))
    return 0;
  value = Get16(b, CurrentFile()->BigEndian());
  return 1;
}

int32_t ELF_Get4ByteQtty(uint32_t &value) {
  uint8_t b[4];
  if (!ReadCurrent(b, 4, ELF_AT_GET_4_BYTE))
    return 0;
  value = Get32(b, CurrentFile()->BigEndian());
  return 1;
}

uint32_t ELF_SymbolCount() {
  InputFile *file = CurrentFile();
  if (!file)
    return 0;
  return file->sections[file->symbolTableIndex].size / kSymbolSize;
}

int32_t ELF_GetNextSymboyl(ElfSymbol &symbol) {
  InputFile *file = CurrentFile();
  if (!file) {
    SetError(ELF_ERR_NO_FILE, ELF_AT_GET_NEXT_SYMBOL, "");
    return 0;
  }
  if (reader.readingKind != ELF_READ_SYMBOLS) {
    SetError(ELF_ERR_INVALID_REQUEST, ELF_AT_GET_NEXT_SYMBOL, "");
    return 0;
  }
  if (reader.left < kSymbolSize)
    return 0;
  if (reader.symbolStringsOwner != reader.current && !ReadSymbolStrings(reader.stream, *file, reader.current))
    return 0;
  uint8_t entry[kSymbolSize];
  const uint8_t *e = ReadCurrentIn(*file, entry, kSymbolSize, ELF_AT_GET_NEXT_SYMBOL);
  if (!e)
    return 0;
  bool big = file->BigEndian();
  uint32_t nameOffset = Get32(e, big);
  // Every field anew.
  symbol.name = {};
  symbol.sectionName = {};
  symbol.kind = 0;
  symbol.hasSectionName = false;
  symbol.noBits = false;
  symbol.placement = 0;
  symbol.number = reader.symbolCounter++;
  symbol.value = Get32(e + 4, big);
  symbol.size = Get32(e + 8, big);
  uint8_t info = e[12];
  uint32_t shndx = Get16(e + 14, big);
  int32_t type = info & 0xF;
  // The number of a section past 16 bits (or of a symbol, for type 13) lies in the extended table; the
  // reserved indices are handed out beyond every section number. A table entry must name a real section (or
  // symbol): one in the range of the marked reserved indices would pass for one of them.
  if (shndx == kShnXindex) {
    uint32_t limit = type == SYMKIND_SPECIAL ? static_cast<uint32_t>(file->extendedIndices.size())
                                             : static_cast<uint32_t>(file->sections.size());
    if (symbol.number >= file->extendedIndices.size() || file->extendedIndices[symbol.number] >= limit) {
      SetError(ELF_ERR_CORRUPTED, ELF_AT_GET_NEXT_SYMBOL, file->DisplayName());
      return 0;
    }
    shndx = file->extendedIndices[symbol.number];
  } else if (shndx >= kLowestReservedIndex && type != SYMKIND_SPECIAL) {
    shndx |= ELF_SHN_RESERVED;
  }
  symbol.binding = info >> 4;
  symbol.sectionIndex = shndx;

  if (shndx >= file->sections.size() && (shndx & ELF_SHN_RESERVED) != ELF_SHN_RESERVED &&
      type != SYMKIND_SPECIAL) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_GET_NEXT_SYMBOL, file->DisplayName());
    return 0;
  }
  if (!NameViewAt(reader.symbolStrings, nameOffset, symbol.name)) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_SYM_NAME_COPY, file->DisplayName());
    return 0;
  }
  if (symbol.name.size() > kMaxNameLength) {
    SetError(ELF_ERR_STRING_OVERRUN, ELF_AT_SYM_NAME_COPY, "SymNameCopy");
    return 0;
  }
  if (type == SYMKIND_SPECIAL) {
    symbol.kind = SYMKIND_SPECIAL;
    return 1;
  }

  // An ordinary section: a real section index (not 0, not one of the special indices).
  const ElfSectionHeader *section =
      shndx != 0 && shndx < file->sections.size() ? &file->sections[shndx] : nullptr;
  bool placed = section && section->IsPlaced();
  switch (type) {
  case 0:
    symbol.kind = SYMKIND_UNDEFINED;
    break;
  case 1:
    symbol.kind = SYMKIND_DATA;
    if (section) {
      if ((section->type & 1) && (section->flags & ELF_SHF_WRITE))
        symbol.kind = SYMKIND_IDATA;
      if (!(section->flags & ELF_SHF_WRITE))
        symbol.kind = SYMKIND_CONST;
    }
    break;
  case 2:
    symbol.kind = SYMKIND_FUNCTION;
    break;
  case 3:
    symbol.kind = SYMKIND_SECTION;
    if (section) {
      symbol.name = section->nameText;
      symbol.size = section->size;
    }
    break;
  case 4:
    symbol.kind = SYMKIND_FILE;
    break;
  default:
    SetError(ELF_ERR_UNKNOWN_TYPE, ELF_AT_GET_NEXT_SYMBOL, std::string(symbol.name));
    return 0;
  }
  // A symbol of data, code or no type must lie in a section that is placed: one in a table the linker reads
  // but never places (strings, symbols, relocations, notes, debug information) would take address 0.
  // Section and file symbols may name any section: the debug information refers to itself through them.
  bool code = section && section->type == ELF_SHT_PROGBITS && (section->flags & 0x7);
  bool noBits = section && section->type == ELF_SHT_NOBITS && (placed || (section->flags & 0x3));
  if ((symbol.kind & 0xF) <= SYMKIND_FUNCTION && section && !code && !noBits) {
    SetError(ELF_ERR_CORRUPTED, ELF_AT_GET_NEXT_SYMBOL, file->DisplayName());
    return 0;
  }
  if ((symbol.kind & 0xF) <= SYMKIND_FUNCTION && symbol.kind != SYMKIND_UNDEFINED && section && !placed &&
      !file->IsExecutable() && symbol.value > section->size) {
    SetError(ELF_ERR_SYMBOL_CORRUPTED, ELF_AT_GET_NEXT_SYMBOL, std::string(symbol.name));
    return 0;
  }
  if (symbol.binding > 2) {
    SetError(ELF_ERR_UNKNOWN_TYPE, ELF_AT_GET_NEXT_SYMBOL, std::string(symbol.name));
    return 0;
  }
  if (symbol.kind == SYMKIND_FILE || (symbol.kind == SYMKIND_SECTION && !placed))
    symbol.binding = 0;

  symbol.placement = shndx == ELF_SHN_ABS ? 1 : placed ? 2 : 0;
  if (section) {
    if (code || noBits) {
      symbol.sectionName = section->nameText;
      symbol.hasSectionName = true;
      symbol.noBits = noBits;
    }
  } else if (shndx == ELF_SHN_COMMON) {
    symbol.sectionName = ".common";
    symbol.hasSectionName = true;
  } else if (shndx == ELF_SHN_ABS) {
    symbol.sectionName = ".abs";
    symbol.hasSectionName = true;
    // An absolute symbol belongs to the first section placed by address that holds it; one that no such
    // section holds (a constant) stays absolute.
    if (!file->placedSectionsIndexed) {
      for (size_t i = 0; i < file->sections.size(); ++i) {
        const ElfSectionHeader &s = file->sections[i];
        if ((s.type == ELF_SHT_PROGBITS || s.type == ELF_SHT_NOBITS) && s.addr != 0)
          file->placedSections.Add(s.addr, uint64_t{s.addr} + s.size, static_cast<uint32_t>(i));
      }
      file->placedSections.Finish();
      file->placedSectionsIndexed = true;
    }
    int64_t holding = file->placedSections.FirstHolding(symbol.value, uint64_t{symbol.value} + symbol.size);
    if (holding >= 0)
      symbol.sectionIndex = static_cast<uint32_t>(holding);
  }
  return 1;
}

int32_t ELF_GetSymRelocList(int32_t fileIndex, uint32_t sectionIndex, uint32_t start, uint32_t length,
                            std::vector<ElfRelocation> &list) {
  list.clear();
  InputFile *file = ELF_Input(fileIndex);
  if (!file) {
    SetError(ELF_ERR_FILE_NOT_FOUND, ELF_AT_GET_SYM_RELOC_LIST, std::to_string(fileIndex));
    return 0;
  }
  int32_t relocations = RelocationSectionOf(*file, sectionIndex);
  if (relocations < 0)
    return 1;
  // Reading does not disturb the current section: every read goes to its own file position.
  if ((reader.current != fileIndex || !reader.stream) && !ELF_SetFileNdx(fileIndex))
    return 0;
  const ElfSectionHeader &rsec = file->sections[static_cast<size_t>(relocations)];
  auto slot = std::lower_bound(file->codeSections.begin(), file->codeSections.end(), sectionIndex,
                               [](const CodeSectionSlot &s, uint32_t index) { return s.index < index; });
  if (slot == file->codeSections.end() || slot->index != sectionIndex)
    return ReadRelocationList(reader.stream, *file, rsec, list) ? 1 : 0;

  if (!slot->relocationsRead) {
    if (!ReadRelocationList(reader.stream, *file, rsec, slot->relocations))
      return 0;
    slot->handedOut.assign(slot->relocations.size(), false);
    slot->relocationsRead = true;
  }
  uint64_t end = uint64_t{start} + length;
  auto first = std::lower_bound(slot->relocations.begin(), slot->relocations.end(), start,
                                [](const ElfRelocation &r, uint32_t offset) { return r.offset < offset; });
  for (auto it = first; it != slot->relocations.end() && it->offset < end; ++it) {
    size_t i = static_cast<size_t>(it - slot->relocations.begin());
    if (!slot->handedOut[i]) {
      slot->handedOut[i] = true;
      list.push_back(*it);
    }
  }
  return 1;
}

int32_t ELF_GetGenData(ElfGenData &data) {
  InputFile *file = CurrentFile();
  if (!file) {
    SetError(ELF_ERR_NO_FILE, ELF_AT_GET_GEN_DATA, "");
    return 0;
  }
  data.machine = file->header.machine;
  data.memoryModel = file->memoryModel;
  data.producerKind = file->producerKind;
  data.debugKind = file->debugKind;
  data.bigEndian = file->header.ident[5] == 2;
  data.flags = file->header.flags;
  data.entry = file->header.entry;
  data.directory = file->directory;
  data.fileName = file->fileName;
  data.memberName = file->memberName;
  data.index = reader.current;
  data.dateText = file->dateText.substr(0, 9);
  return 1;
}

bool ELF_InputMatches(int32_t index, const std::string &name) {
  const InputFile *file = ELF_Input(index);
  if (!file)
    return false;
  std::string directory, fileName;
  SplitFileName(NormalSeparators(name), directory, fileName);
  if (!directory.empty())
    return STR_CompareNoCase(NormalSeparators(file->directory).c_str(), directory.c_str()) == 0 &&
           STR_CompareNoCase(file->fileName.c_str(), fileName.c_str()) == 0;
  return STR_CompareNoCase(file->fileName.c_str(), fileName.c_str()) == 0 ||
         (!file->memberName.empty() && STR_CompareNoCase(file->memberName.c_str(), fileName.c_str()) == 0);
}

int32_t ELF_GetFileNdx(const std::string &name, int32_t &index) {
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    if (ELF_InputMatches(i, name)) {
      index = i;
      return 1;
    }
  }
  index = -1;
  SetError(ELF_ERR_FILE_NOT_FOUND, ELF_AT_GET_FILE_NDX, name);
  return 0;
}

int32_t ELF_GetFileName(int32_t index, std::string &text) {
  InputFile *file = ELF_Input(index);
  if (!file) {
    SetError(ELF_ERR_FILE_NOT_FOUND, ELF_AT_GET_FILE_NAME, std::to_string(index));
    return 0;
  }
  text = file->Path();
  return 1;
}

void ELF_FileNameOf(int32_t index, std::string &name) {
  if (InputFile *file = ELF_Input(index))
    name = file->fileName;
}

int32_t ELF_CurrentIndex() { return reader.stream ? reader.current : -1; }

int32_t ELF_InputCount() { return static_cast<int32_t>(reader.inputs.size()); }

InputFile *ELF_Input(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(reader.inputs.size()))
    return nullptr;
  return reader.inputs[static_cast<size_t>(index)].get();
}

InputFile *ELF_CurrentInput() { return CurrentFile(); }

int32_t ELF_SetLocalHash(LinkData *data) {
  InputFile *file = CurrentFile();
  if (!file) {
    SetError(ELF_ERR_NO_FILE, ELF_AT_SET_LOCAL_HASH, "");
    return 0;
  }
  file->linkData = data;
  return 1;
}

LinkData *ELF_GetLocalHash(int32_t index) {
  InputFile *file = ELF_Input(index);
  return file ? file->linkData : nullptr;
}

int32_t ELF_MarkFile(int32_t index) {
  InputFile *file = ELF_Input(index);
  if (!file) {
    SetError(ELF_ERR_FILE_NOT_FOUND, ELF_AT_MARK_FILE, std::to_string(index));
    return 0;
  }
  file->used = true;
  return 1;
}

bool ELF_IsMarkedFile(int32_t index) {
  InputFile *file = ELF_Input(index);
  return file && file->used;
}

int32_t ELF_MarkCurrent() { return ELF_MarkFile(ELF_CurrentIndex()); }

bool ELF_IsMarkedCurrent() { return ELF_IsMarkedFile(ELF_CurrentIndex()); }

bool ELF_CurrentIsExecutable() {
  InputFile *file = CurrentFile();
  return file && file->IsExecutable();
}

namespace {

// One field of a block patched: mode, the field's place, the symbol address, the addend, the running base of
// the input's section and the field's offset in it.
bool PatchField(const DwarfCopyHooks &hooks, int32_t type, int32_t mode, uint8_t *block, size_t blockLength,
                size_t position, uint32_t address, uint32_t addend, uint32_t base, uint32_t offset) {
  return hooks.fixup && hooks.fixup(type, mode, block, blockLength, position, address, addend, base, offset);
}

bool PatchField(const DwarfCopyFunctions &hooks, int32_t type, int32_t mode, uint8_t *block,
                size_t blockLength, size_t position, uint32_t address, uint32_t addend, uint32_t base,
                uint32_t offset) {
  if (!hooks.applyFixup)
    return false;
  FixupRequest request;
  request.type = type;
  request.mode = mode;
  request.target = address;
  request.word = addend;
  request.objectAddress = base;
  request.fieldOffset = offset;
  request.objectOffset = 0;
  return hooks.applyFixup(request, FixupPlace{block, blockLength, position}) == FIXUP_DONE;
}

// The copy for either kind of hooks: the plain functions of the linker's own output, called for every field
// without a wrapper's indirections, or any callables.
template <class Hooks>
int32_t CopyFixDwarf(const std::string &sectionName, size_t bufferSize, bool romDebug, const Hooks &hooks) {
  // Fields are at most four bytes wide: a smaller buffer could not hold one whole.
  bufferSize = std::max<size_t>(bufferSize, 4);
  // A block never reaches past its input's section: the buffer grows to the largest block taken, and every
  // block is read into it whole before its fields are fixed and it is written (no clearing needed).
  std::unique_ptr<uint8_t[]> buffer;
  size_t bufferLength = 0;
  int32_t savedIndex = ELF_CurrentIndex();
  struct {
    bool haveSection;
    uint32_t sectionIndex;
    uint64_t position;
    uint32_t consumed, left;
    bool noBits;
    int32_t readingKind;
    uint32_t symbolCounter;
  } saved{reader.haveSection, reader.sectionIndex, reader.position,    reader.consumed,
          reader.left,        reader.noBits,       reader.readingKind, reader.symbolCounter};
  bool ok = true;
  uint32_t base = 0;

  for (int32_t i = 0; i < static_cast<int32_t>(reader.inputs.size()); ++i) {
    const InputFile &file = *reader.inputs[static_cast<size_t>(i)];
    bool contributes = (file.IsExecutable() ? romDebug : file.used) && !file.debugLeftOut;
    int32_t sectionIndex = contributes ? FindSectionByName(file, sectionName) : -1;
    if (sectionIndex < 0)
      continue;
    const ElfSectionHeader &section = file.sections[static_cast<size_t>(sectionIndex)];
    uint32_t size = section.size;
    if (!ELF_SetFileNdx(i)) {
      ok = false;
      base += size;
      continue;
    }
    std::vector<ElfRelocation> relocations;
    int32_t relocationSection = RelocationSectionOf(file, static_cast<uint32_t>(sectionIndex));
    bool explicitAddends = false;
    if (relocationSection >= 0) {
      const ElfSectionHeader &rsec = file.sections[static_cast<size_t>(relocationSection)];
      explicitAddends = rsec.type == ELF_SHT_RELA;
      if (!ReadRelocationList(reader.stream, file, rsec, relocations)) {
        ok = false;
        base += size;
        continue;
      }
    }
    bool good = true;
    // Fix-ups past the end of the section name no field of it: they are reported and the rest of the
    // section is copied whole, so that the inputs after it keep the places the other sections refer to.
    if (!relocations.empty() && relocations.back().offset >= size) {
      SetError(ELF_ERR_DWARF_FIXUP, ELF_AT_DWARF_CHECK,
               STR_Printf("Fixups for DWARF section '%s' not correcly generated.\n", sectionName.c_str()));
      ok = false;
      relocations.erase(std::lower_bound(relocations.begin(), relocations.end(), size,
                                         [](const ElfRelocation &r, uint32_t end) { return r.offset < end; }),
                        relocations.end());
    }
    if (good && section.type == ELF_SHT_NOBITS) {
      SetError(ELF_ERR_CORRUPTED, ELF_AT_COPY_FIX_DWARF, file.DisplayName());
      good = false;
    }
    if (good && !InImage(file, section.offset, size)) {
      SetError(ELF_ERR_READ, ELF_AT_COPY_FIX_DWARF, file.DisplayName());
      good = false;
    }

    // An input with parts left out is taken in one block: the fields rewritten with them lie anywhere in it.
    const DwarfEdits *edits = hooks.edits ? hooks.edits(i) : nullptr;
    if (edits && edits->Empty())
      edits = nullptr;
    if (edits && (edits->removed.back().second > size || edits->RemovedBytes() > size))
      edits = nullptr;
    size_t blockSize = edits ? std::max<size_t>(size, 4) : bufferSize;
    uint32_t lastAddress = 0;
    size_t next = 0; // the first relocation not yet applied
    for (uint32_t pos = 0; good && pos < size;) {
      uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{pos} + blockSize, size));
      // A field that would reach past the block moves the block's end before it.
      for (bool moved = true; moved && end < size;) {
        moved = false;
        for (size_t k = next; k < relocations.size() && relocations[k].offset < end; ++k) {
          if (uint64_t{relocations[k].offset} + 4 > end && relocations[k].offset > pos) {
            end = relocations[k].offset;
            moved = true;
            break;
          }
        }
      }
      uint32_t length = end - pos;
      if (length > bufferLength) {
        bufferLength = std::max<size_t>(length, std::min(blockSize, 2 * bufferLength));
        buffer = std::make_unique_for_overwrite<uint8_t[]>(bufferLength);
      }
      if (!ReadRaw(reader.stream, uint64_t{section.offset} + pos, buffer.get(), length)) {
        SetError(ELF_ERR_READ, ELF_AT_COPY_FIX_DWARF, file.DisplayName());
        good = false;
        break;
      }
      for (; next < relocations.size() && relocations[next].offset < end; ++next) {
        const ElfRelocation &r = relocations[next];
        uint32_t address = 0;
        int32_t mode;
        if (hooks.symbolAddress && hooks.symbolAddress(file.linkData, ELF_RelocSymbol(r), address)) {
          mode = explicitAddends ? FIXUP_MODE_DEBUG_ADDEND : FIXUP_MODE_DEBUG;
          lastAddress = address;
        } else {
          mode = FIXUP_MODE_DEBUG_NO_TARGET;
          address = sectionName == ".line" ? lastAddress : 0;
        }
        if (!PatchField(hooks, ELF_RelocType(r), mode, buffer.get(), length, r.offset - pos, address,
                        r.addend, base, r.offset)) {
          SetError(ELF_ERR_FIXUP, ELF_AT_COPY_FIX_DWARF,
                   STR_Printf("Fixup error in '%s' at offset %lX\n", file.DisplayName().c_str(),
                              static_cast<unsigned long>(r.offset)));
          good = false;
          break;
        }
      }
      if (good && edits) {
        edits->ApplyPatches(buffer.get(), pos, length, file.BigEndian());
        uint32_t from = 0;
        for (const auto &[start, stop] : edits->removed) {
          if (good && hooks.writeBlock && start > from &&
              !hooks.writeBlock(buffer.get() + from, start - from))
            good = false;
          from = stop;
        }
        if (good && hooks.writeBlock && length > from &&
            !hooks.writeBlock(buffer.get() + from, length - from))
          good = false;
      } else if (good && hooks.writeBlock && !hooks.writeBlock(buffer.get(), length)) {
        good = false;
      }
      pos = end;
    }
    ok = ok && good;
    base += size - (edits ? edits->RemovedBytes() : 0);
  }

  // The current input is current again, at its former position.
  if (savedIndex >= 0 && ELF_SetFileNdx(savedIndex)) {
    reader.haveSection = saved.haveSection;
    reader.sectionIndex = saved.sectionIndex;
    reader.position = saved.position;
    reader.consumed = saved.consumed;
    reader.left = saved.left;
    reader.noBits = saved.noBits;
    reader.readingKind = saved.readingKind;
    reader.symbolCounter = saved.symbolCounter;
  } else if (savedIndex < 0) {
    CloseStream();
  }
  return ok ? 1 : 0;
}

} // namespace

int32_t ELF_CopyFixDWARF(const std::string &sectionName, size_t bufferSize, bool romDebug,
                         const DwarfCopyHooks &hooks) {
  return CopyFixDwarf(sectionName, bufferSize, romDebug, hooks);
}

int32_t ELF_CopyFixDWARF(const std::string &sectionName, size_t bufferSize, bool romDebug,
                         const DwarfCopyFunctions &hooks) {
  return CopyFixDwarf(sectionName, bufferSize, romDebug, hooks);
}

namespace {

struct ErrorText {
  int32_t code;
  const char *format; // one %s at most: the argument
};

constexpr ErrorText kErrorTexts[] = {
    {1000, "Cannot open %s\n"},
    {1001, "Read error in %s\n"},
    {1002, "Out of memory in '%s'\n"},
    {1003, "No Elf Section Header Table found in %s\n"},
    {1004, "Elf file %s is corrupted\n"},
    {1005, "String in '%s' is too long\n"},
    {1006, "Section '%s' located in a segment with invalid qualifier.\n"},
    {1007, "Programming language incompatible"},
    {1008, "Incompatible memory model: %s in previous files and %s in current file\n"},
    {1009, "Incompatible processor: %s in previous files and %s in current file\n"},
    {1010, "String buffer overrun in '%s'\n"},
    {1011, "%s is not a valid ELF file\n"},
    {1012, "File %s not found\n"},
    {1013, "Requested section not found\n"},
    {1014, "Currently no file open\n"},
    {1015, "Request is not valid\n"},
    {1016, "Object '%s' has an unknown type\n"},
    {1017, "Fixup error: %s"},
    {1018, "Program header not found\n"},
    {1019, "%s is not an ELF object file (ELF object file expected)"},
    {1020, "%s is not a valid PELRIX library file"},
    {1021, "%s"}, // the archive's path, "is not a valid ELF archive file" and what is damaged
    {1022, "Elf file corrupted - Symbol: '%s'"},
    {1023, "DWARF fixup incorrect: %s"},
};

std::string FormatError(int32_t code, const std::string &argument) {
  for (const ErrorText &row : kErrorTexts) {
    if (row.code != code)
      continue;
    std::string text = row.format;
    // 1008 and 1009 are never raised by the reader; both of their places take the argument.
    size_t at;
    while ((at = text.find("%s")) != std::string::npos)
      text.replace(at, 2, argument);
    return text;
  }
  return "Internal";
}

} // namespace

bool ELF_GetError(int32_t &code, int32_t &location, std::string &text) {
  code = reader.errorCode;
  location = reader.errorLocation;
  if (code == 0) {
    text.clear();
    return false;
  }
  text = FormatError(code, reader.errorArgument);
  if (!reader.errorDetail.empty()) {
    size_t end = text.find_last_not_of('\n') + 1;
    text.insert(end, ": " + reader.errorDetail);
  }
  ELF_ReaderClearError();
  return true;
}

int32_t ELF_ReaderPendingError() { return reader.errorCode; }

void ELF_ReaderClearError() {
  reader.errorCode = 0;
  reader.errorLocation = 0;
  reader.errorArgument.clear();
  reader.errorDetail.clear();
}

namespace {

// The text of a reader error as one message line.
std::string MessageText(const std::string &text) {
  std::string line = text;
  while (!line.empty() && line.back() == '\n')
    line.pop_back();
  return line;
}

} // namespace

int32_t ELF_ReportError() {
  int32_t code = 0, location = 0;
  std::string text;
  if (!ELF_GetError(code, location, text))
    return LINK_Message(1933, "Internal");
  return LINK_Message(location == ELF_AT_DWARF_CHECK ? 1933 : 1934, MessageText(text).c_str());
}

int32_t ELF_ReportErrorAt(const PrmWhere &where) {
  int32_t code = 0, location = 0;
  std::string text;
  if (!ELF_GetError(code, location, text))
    return LINK_MessageAt(where, 1933, "Internal");
  return LINK_MessageAt(where, location == ELF_AT_DWARF_CHECK ? 1933 : 1934, MessageText(text).c_str());
}

int32_t ELF_ReportIfError(bool force) {
  int32_t code = 0, location = 0;
  std::string text;
  bool pending = ELF_GetError(code, location, text);
  if (!pending && !force)
    return 0;
  int32_t answer = LINK_Message(1934, pending ? MessageText(text).c_str() : "Internal");
  return answer == 0 ? 1 : 0;
}
