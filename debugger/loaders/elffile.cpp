// The absolute file of the loader library, read whole into memory at open and checked against its size.
#include "debugger/loaders/elffile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/symbols.h"
#include "debugger/base/uiservice.h"
#include "platform/safefile.h"

// ---- Cursors ----

void ElfCursor::Seek(uint32_t pos) {
  // A position equal to size_ is accepted and leaves the cursor at its end unmarked; only a larger
  // one sets overrun_. Clamping keeps pos_ <= size_, which Left() needs so that its unsigned
  // subtraction does not wrap.
  if (pos > size_) {
    pos_ = size_;
    overrun_ = true;
  } else {
    pos_ = pos;
  }
}

void ElfCursor::Skip(uint32_t n) {
  // The test is made against Left() because pos_ + n could wrap in 32 bits for a huge n taken from
  // the file, and would then pass as a small position.
  if (n > Left()) {
    pos_ = size_;
    overrun_ = true;
  } else {
    pos_ += n;
  }
}

ElfCursor ElfCursor::Sub(uint32_t pos, uint32_t size) const {
  // Clipping pos first keeps size_ - pos from wrapping in the next test. With size_ 100, Sub(90,
  // 20) covers 10 bytes. The new cursor starts at position 0 with its own overrun mark, and
  // clipping does not mark this one.
  if (pos > size_)
    pos = size_;
  if (size > size_ - pos)
    size = size_ - pos;
  return ElfCursor(data_ + pos, size, little_);
}

uint8_t ElfCursor::Byte() {
  // Half, Word, Address and the LEB128 readers take their bytes through here, so this one test
  // bounds them and sets their overrun mark.
  if (pos_ >= size_) {
    overrun_ = true;
    return 0;
  }
  return data_[pos_++];
}

uint32_t ElfCursor::Half() {
  // Separate initialisers fix the order of the two reads; inside a single expression the order of
  // the calls would be unspecified. The bytes 12 34 give 0x3412 in a little-endian file and 0x1234
  // in a big-endian one.
  uint32_t a = Byte(), b = Byte();
  return little_ ? a | b << 8 : a << 8 | b;
}

uint32_t ElfCursor::Word() {
  // The halves are already in file order, so only their places differ: 11 22 33 44 gives 0x2211
  // and 0x4433, hence 0x44332211, when little-endian, and 0x11223344 when big-endian.
  uint32_t a = Half(), b = Half();
  return little_ ? a | b << 16 : a << 16 | b;
}

uint32_t ElfCursor::Address(int size) {
  uint32_t value = 0;
  // Each byte pushes the earlier ones up by eight bits, so of a size above 4 only the last four
  // bytes remain in the value, though the position moves past every byte.
  for (int i = 0; i < size; ++i)
    value = value << 8 | Byte();
  return value;
}

uint32_t ElfCursor::ULeb() {
  uint32_t value = 0;
  // Seven bits come from each byte, lowest group first: E5 8E 26 gives 0x65 + (0x0E << 7) + (0x26
  // << 14) = 624485.
  for (int i = 0;; ++i) {
    uint8_t b = Byte();
    // Byte answers 0 at the end, which would look like a final byte; this test drops the half-read
    // number instead.
    if (overrun_)
      return 0;
    // From the sixth byte on the shift would be 35 or more, undefined for a 32-bit value, so
    // further bytes are read for their continuation bit alone.
    if (i < 5)
      value |= uint32_t(b & 0x7F) << (7 * i);
    if (!(b & 0x80))
      return i < 12 ? value : 0;
  }
}

int32_t ElfCursor::SLeb() {
  uint32_t value = 0;
  int shift = 0;
  for (int i = 0;; ++i) {
    uint8_t b = Byte();
    if (overrun_)
      return 0;
    // As in ULeb, groups beyond 32 bits are consumed but not stored, since shifting by 32 or more
    // is undefined.
    if (shift < 32)
      value |= uint32_t(b & 0x7F) << shift;
    // The shift is raised before the final-byte test, so that it then names the first bit above
    // the number, where the sign extension starts.
    shift += 7;
    if (!(b & 0x80)) {
      if (i >= 11)
        return 0;
      // Bit 6 of the last byte is the sign. For 80 7F the value is 0x3F80 with shift at 14;
      // filling the bits from 14 up gives 0xFFFFFF80, that is -128. After five bytes all 32 bits
      // are taken and there is nothing to fill.
      if (shift < 32 && (b & 0x40))
        value |= ~0u << shift;
      return int32_t(value);
    }
  }
}

std::string_view ElfCursor::String(uint32_t max) {
  // The search for the zero is bounded by the cursor's end, and a text without one takes the rest
  // without marking an overrun. The position moves by the full length even when `max` shortens the
  // answer, so the next field is read from the right place. The view points into the file's bytes
  // and is not a copy.
  uint32_t start = std::min(pos_, size_);
  const void *zero = std::memchr(data_ + start, 0, size_ - start);
  uint32_t length = zero ? uint32_t(static_cast<const uint8_t *>(zero) - (data_ + start)) : size_ - start;
  pos_ = zero ? start + length + 1 : size_;
  return std::string_view(reinterpret_cast<const char *>(data_ + start), std::min(length, max));
}

const uint8_t *ElfCursor::Block(uint32_t n, uint32_t *available) {
  // The address and the available count are taken before Skip moves the position. A caller may
  // read only *available bytes from it, since n can reach beyond the end.
  const uint8_t *at = data_ + std::min(pos_, size_);
  *available = std::min(n, Left());
  Skip(n);
  return at;
}

// ---- The open file ----

namespace {

// `names` runs parallel to `sections` and its views point into `strings`, so that text must not
// change once the names are set. Symbol names and section cursors point into `bytes` instead.
struct OpenFile {
  bool open = false;
  std::vector<uint8_t> bytes;
  ElfHeader header{};
  bool hasProgramHeaders = false;
  std::vector<ElfProgramHeader> programs;
  std::vector<ElfSection> sections;
  std::vector<std::string_view> names; // per section; empty when its name offset lies outside the strings
  std::string strings;
  int64_t modTime = 0;
  bool warn = true;
  uint64_t headerReads = 0; // section headers handed out
};

// The ELF_ functions share this one object, so opening or closing a file ends the life of every
// cursor and view handed out before.
OpenFile theFile;

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, int64_t &modTime) {
  std::FILE *f = PLAT_FopenForReading(path);
  if (!f)
    return false;
  struct stat st {};
  // Opening a directory for reading can succeed on POSIX systems, and a pipe has no size to
  // measure; only a regular file goes further.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return false;
  }
  modTime = int64_t(st.st_mtime);
  bytes.clear();
  if (std::fseek(f, 0, SEEK_END) != 0) {
    std::fclose(f);
    LDR_Refuse("FILE ERROR\n");
    return false;
  }
  long size = std::ftell(f);
  std::rewind(f);
  // Positions and sizes are held in 32 bits from here on, so a file too long for them is turned
  // down, as is a failed ftell, which answers -1.
  if (size < 0 || size > long(UINT32_MAX) - 1) {
    std::fclose(f);
    return false;
  }
  // Only an ELF file is read whole; of any other the first bytes tell enough.
  bytes.resize(std::min<size_t>(size_t(size), 16));
  size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
  if (got == 16 && std::memcmp(bytes.data(),
                               "\x7F"
                               "ELF",
                               4) == 0) {
    // Resizing keeps the 16 bytes already there, and the stream stands right behind them, so the
    // second read carries on at byte 16.
    bytes.resize(size_t(size));
    got += std::fread(bytes.data() + 16, 1, bytes.size() - 16, f);
  }
  // After a short read the vector shrinks to what really arrived, so the later range checks
  // compare with bytes that exist.
  bytes.resize(got);
  std::fclose(f);
  return true;
}

// The file is an ELF file whose header or tables cannot be right: it is named with the field that says so,
// and no other loader is asked about it.
bool Damaged(const std::string &path, const std::string &what) {
  // The constant false lets a check in ReadTables report and fail in one return statement.
  LDR_RefuseOwnFile(path + " is a damaged ELF file: " + what + "; link or assemble it again");
  return false;
}

bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // The first test keeps fileSize - offset from wrapping, and no sum is formed that could
  // overflow. In a file of 100 bytes, offset 90 with size 10 passes, size 11 fails, and offset 100
  // passes with size 0 only.
  return offset <= fileSize && size <= fileSize - offset;
}

std::string Hex(uint32_t value) {
  // The longest text is "0xFFFFFFFF", 11 characters with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// "<field> is <value>, not <expected>" for a header field that has one right value.
std::string NotValue(const char *field, uint32_t value, uint32_t expected, const char *what) {
  return std::string(field) + " is " + std::to_string(value) + ", not " + std::to_string(expected) + " (" +
         what + ")";
}

// ReadTables reads its fields one after another by this layout: 8 words make 32 bytes of a program
// header, 10 words make 40 of a section header. HeaderDamage insists on these sizes, so the steps
// between entries agree with the fields read.
constexpr uint32_t kHeaderSize = 52, kProgramHeaderSize = 32, kSectionHeaderSize = 40;
constexpr uint32_t kShtStrtab = 3;

// The identification and the sizes of a 32-bit ELF file as the linker and the assemblers write it; a file
// that says otherwise would be read with the wrong layout. Empty when they are right.
std::string HeaderDamage(const ElfHeader &h, uint32_t fileSize) {
  // The length comes first because the fields of a shorter file were partly read as zeros, and a
  // later test would blame a field that is not in the file.
  if (fileSize < kHeaderSize)
    return "the file ends after " + std::to_string(fileSize) + " bytes, inside its " +
           std::to_string(kHeaderSize) + "-byte header";
  if (h.ident[4] != 1)
    return NotValue("EI_CLASS", h.ident[4], 1, "32-bit");
  if (h.ident[5] != 1 && h.ident[5] != 2)
    return "EI_DATA is " + std::to_string(h.ident[5]) + ", neither 1 (little-endian) nor 2 (big-endian)";
  if (h.ident[6] != 1)
    return NotValue("EI_VERSION", h.ident[6], 1, "the current version");
  // A version of 1 read in the other byte order: the fields are right and EI_DATA names the wrong order.
  if (h.version == 0x1000000)
    return h.ident[5] == 1 ? "EI_DATA is 1 (little-endian), but the header is big-endian (EI_DATA 2), as the "
                             "Corla's, the Pindar's and the Sabik's files are"
                           : "EI_DATA is 2 (big-endian), but the header is little-endian (EI_DATA 1)";
  if (h.version != 1)
    return NotValue("e_version", h.version, 1, "the current version");
  if (h.ehsize != kHeaderSize)
    return NotValue("e_ehsize", h.ehsize, kHeaderSize, "the size of the ELF header");
  // An entry size counts only when its table is there; a file without program headers may hold any
  // value in this field.
  if (h.phoff != 0 && h.phnum != 0 && h.phentsize != kProgramHeaderSize)
    return NotValue("e_phentsize", h.phentsize, kProgramHeaderSize, "the size of a program header");
  if (h.shoff != 0 && h.shentsize != kSectionHeaderSize)
    return NotValue("e_shentsize", h.shentsize, kSectionHeaderSize, "the size of a section header");
  if (h.phoff != 0 && !Inside(h.phoff, uint64_t(kProgramHeaderSize) * h.phnum, fileSize))
    return "e_phnum is " + std::to_string(h.phnum) + ": its program headers at e_phoff " + Hex(h.phoff) +
           " run past the end of the file (" + std::to_string(fileSize) + " bytes)";
  // Only the start of the section table is tested here, because the number of sections may still
  // have to come from section 0; ReadTables tests the whole extent once it knows the count.
  if (h.shoff > fileSize)
    return "e_shoff " + Hex(h.shoff) + " lies past the end of the file (" + std::to_string(fileSize) +
           " bytes)";
  return std::string();
}

bool ReadTables(OpenFile &f, const std::string &path) {
  uint32_t fileSize = uint32_t(f.bytes.size());
  // A file of another format is no ELF file at all and left to the other loaders; one that starts as an
  // ELF file does but whose magic is spoilt is named here, as the only message of the refused load.
  if (fileSize < 4 || std::memcmp(f.bytes.data(),
                                  "\x7F"
                                  "ELF",
                                  4) != 0) {
    if (fileSize < 4 || f.bytes[0] != 0x7F)
      return false;
    char magic[16];
    std::snprintf(magic, sizeof magic, "%02X %02X %02X %02X", f.bytes[0], f.bytes[1], f.bytes[2], f.bytes[3]);
    return Damaged(path, std::string("its magic is ") + magic + ", not 7F 45 4C 46 (0x7F and \"ELF\")");
  }
  // The cursor needs a byte order before the header has been checked. Anything but 1 is read as
  // big-endian for now, and HeaderDamage then refuses values other than 1 and 2.
  bool little = fileSize > 5 && f.bytes[5] == 1;
  ElfCursor c(f.bytes.data(), fileSize, little);
  ElfHeader &h = f.header;
  // With fewer than 16 bytes the rest of `ident` keeps the zeros of the fresh OpenFile.
  std::memcpy(h.ident, f.bytes.data(), std::min<size_t>(16, fileSize));
  // The fields follow in file order right after the identification, so these reads must not be
  // reordered. Past the end of a short file they give zeros, which HeaderDamage reports by the
  // file's length.
  c.Seek(16);
  h.type = c.Half();
  h.machine = c.Half();
  h.version = c.Word();
  h.entry = c.Word();
  h.phoff = c.Word();
  h.shoff = c.Word();
  h.flags = c.Word();
  h.ehsize = c.Half();
  h.phentsize = c.Half();
  h.phnum = c.Half();
  h.shentsize = c.Half();
  h.shnum = c.Half();
  h.shstrndx = c.Half();
  if (std::string damage = HeaderDamage(h, fileSize); !damage.empty())
    return Damaged(path, damage);

  // A file without a program header table has no code to write (ORG code in sections alone); the loader
  // says so when asked to load its code.
  if (h.phoff != 0) {
    // This records that the file names a table, even one of no entries, so it can be true while
    // `programs` is empty.
    f.hasProgramHeaders = true;
    for (uint32_t i = 0; i < h.phnum; ++i) {
      // The product and the sum cannot wrap, as HeaderDamage has already found the whole table to
      // lie inside the file.
      c.Seek(h.phoff + i * h.phentsize);
      ElfProgramHeader p{};
      p.type = c.Word();
      p.offset = c.Word();
      p.vaddr = c.Word();
      p.paddr = c.Word();
      p.filesz = c.Word();
      p.memsz = c.Word();
      p.flags = c.Word();
      p.align = c.Word();
      // A segment without file bytes, such as one of zeroed data alone, takes nothing from the
      // file, so its offset is not held against it.
      if (p.filesz && !Inside(p.offset, p.filesz, fileSize))
        return Damaged(path, "the bytes of program header " + std::to_string(i) + " (p_offset " +
                                 Hex(p.offset) + ", p_filesz " + Hex(p.filesz) +
                                 ") run past the end of the file (" + std::to_string(fileSize) + " bytes)");
      f.programs.push_back(p);
    }
  }

  // Extended section numbering: a file of more sections than the header counts keeps the count (the header
  // holding 0) and the number of the name table (the header holding SHN_XINDEX) in section 0.
  constexpr uint32_t kShnXindex = 0xFFFF;
  std::string countField = "e_shnum", namesField = "e_shstrndx";
  if (h.shoff != 0 && (h.shnum == 0 || h.shstrndx == kShnXindex)) {
    if (!Inside(h.shoff, kSectionHeaderSize, fileSize))
      return Damaged(path, "section 0, which holds the number of sections, lies past the end of the file (" +
                               std::to_string(fileSize) + " bytes)");
    // Five words (name, type, flags, address, offset) come before sh_size, hence 20; sh_link is
    // the word behind it.
    c.Seek(h.shoff + 20);
    uint32_t count = c.Word();
    uint32_t names = c.Word();
    // Each field is replaced on its own, only when the header defers it to section 0, and the
    // field's name changes with it so that a later message points at the place the bad number came
    // from.
    if (h.shnum == 0) {
      h.shnum = count;
      countField = "section 0's sh_size";
    }
    if (h.shstrndx == kShnXindex) {
      h.shstrndx = names;
      namesField = "section 0's sh_link";
    }
  }
  // The count can still be 0 here, when section 0 holds 0 as well.
  if (h.shoff == 0 || h.shnum == 0)
    return Damaged(path, std::string("it has no section headers (") +
                             (h.shoff == 0 ? "e_shoff" : countField) + " is 0)");
  // A count from section 0 can be any 32-bit number, so the product is formed in 64 bits, and the
  // test comes before the reserve, which a false count would otherwise make enormous.
  if (!Inside(h.shoff, uint64_t(kSectionHeaderSize) * h.shnum, fileSize))
    return Damaged(path, countField + " is " + std::to_string(h.shnum) + ": its section headers at e_shoff " +
                             Hex(h.shoff) + " run past the end of the file (" + std::to_string(fileSize) +
                             " bytes)");
  f.sections.reserve(h.shnum);
  for (uint32_t i = 0; i < h.shnum; ++i) {
    c.Seek(h.shoff + i * h.shentsize);
    ElfSection s{};
    // The pointers stand in the order of the words in the file; a changed order would put values
    // into the wrong fields.
    uint32_t *fields[] = {&s.name, &s.type, &s.flags, &s.addr,      &s.offset,
                          &s.size, &s.link, &s.info,  &s.addralign, &s.entsize};
    for (uint32_t *field : fields)
      *field = c.Word();
    f.sections.push_back(s);
  }
  // The section names: in a string table, or every section would take its name from other bytes.
  if (h.shstrndx >= h.shnum)
    return Damaged(path, namesField + " is " + std::to_string(h.shstrndx) + ", beyond the " +
                             std::to_string(h.shnum) + " sections");
  // The reference stays good because `sections` no longer grows.
  const ElfSection &strings = f.sections[h.shstrndx];
  if (strings.type != kShtStrtab)
    return Damaged(path, namesField + " (" + std::to_string(h.shstrndx) + ") is not a string table");
  if (!Inside(strings.offset, strings.size, fileSize))
    return Damaged(path, "the section names (section " + std::to_string(h.shstrndx) + " at " +
                             Hex(strings.offset) + ", " + std::to_string(strings.size) +
                             " bytes) run past the end of the file (" + std::to_string(fileSize) + " bytes)");
  f.strings.assign(reinterpret_cast<const char *>(f.bytes.data()) + strings.offset, strings.size);
  // A name is pushed for every section, an empty one where the offset lies outside the strings, so
  // that one index serves both vectors. strnlen stops at the end of the table when the last name
  // has no terminator.
  for (const ElfSection &s : f.sections) {
    std::string_view name;
    if (s.name < f.strings.size()) {
      const char *start = f.strings.data() + s.name;
      name = std::string_view(start, strnlen(start, f.strings.size() - s.name));
    }
    f.names.push_back(name);
  }
  return true;
}

} // namespace

int ELF_Open(const char *path) {
  // ReadTables appends to the vectors and counts on zeroed header fields, so the state must be
  // fresh before anything is read.
  ELF_Close();
  if (!path || !*path)
    return 0;
  OpenFile &f = theFile;
  int64_t modTime = 0;
  bool read = ReadWholeFile(path, f.bytes, modTime);
  if (!read) {
    std::string found;
    // The search is used for the path it finds; its handle is closed at once and the file is
    // opened again by ReadWholeFile.
    int h = FE_FopenPath(path, &found, FE_KIND_ABSOLUTE_IN);
    if (h < 0)
      return 0;
    FE_Close(h);
    read = ReadWholeFile(found, f.bytes, modTime);
  }
  if (!read)
    return 0;
  f.modTime = modTime;
  f.warn = true;
  if (!ReadTables(f, path)) {
    // Tables may be half filled when a check fails; dropping them keeps the accessors that do not
    // test `open` from showing them.
    ELF_Close();
    return 0;
  }
  f.open = true;
  return 1;
}

// Assigning a fresh object frees the old contents and also sets the warning flag and the header
// count back.
void ELF_Close() { theFile = OpenFile(); }

bool ELF_IsOpen() { return theFile.open; }
const ElfHeader &ELF_Header() { return theFile.header; }
// With no file open the identification is all zeros and the answer is false.
bool ELF_LittleEndian() { return theFile.header.ident[5] == 1; }
const std::vector<ElfProgramHeader> &ELF_ProgramHeaders() { return theFile.programs; }
bool ELF_HasProgramHeaders() { return theFile.hasProgramHeaders; }

int ELF_Segment(int index, uint32_t *address, uint32_t *fileSize, uint32_t *memSize, uint32_t *offset) {
  if (index < 0 || size_t(index) >= theFile.programs.size())
    return 0;
  const ElfProgramHeader &p = theFile.programs[size_t(index)];
  // The outputs are left as they were when the answer is 0. Only the start needs a test here, as
  // ReadTables has checked the extent of segments that have file bytes.
  if (p.type != ELF_PT_LOAD || p.offset > theFile.bytes.size())
    return 0;
  *address = p.vaddr == 0 && p.paddr != p.vaddr ? p.paddr : p.vaddr;
  *fileSize = p.filesz;
  *memSize = p.memsz;
  *offset = p.offset;
  return 1;
}

void ELF_Bytes(uint32_t offset, uint32_t n, uint8_t *out) {
  uint64_t size = theFile.bytes.size();
  // An offset at or beyond the end makes nothing available, and size - offset is formed only when
  // it cannot wrap. At offset 90 of a 100-byte file, 20 bytes asked for become 10 copied and 10
  // zeros.
  uint64_t available = offset < size ? std::min<uint64_t>(n, size - offset) : 0;
  if (available)
    std::memcpy(out, theFile.bytes.data() + offset, size_t(available));
  std::memset(out + available, 0, size_t(n - available));
}

bool ELF_Section(std::string_view name, ElfCursor *cursor) {
  if (!theFile.open)
    return false;
  for (size_t i = 0; i < theFile.sections.size(); ++i) {
    const ElfSection &s = theFile.sections[i];
    if (theFile.names[i] != name)
      continue;
    // A NOBITS section occupies memory but no bytes in the file, so there is nothing for a cursor
    // to cover; *cursor is then left alone.
    if (s.type == ELF_SHT_NOBITS || !Inside(s.offset, s.size, theFile.bytes.size()))
      return false;
    *cursor = ElfCursor(theFile.bytes.data() + s.offset, s.size, ELF_LittleEndian());
    return true;
  }
  return false;
}

uint32_t ELF_SectionSize(std::string_view name) {
  ElfCursor c;
  // An absent section and an empty one both give 0; ELF_Section tells them apart.
  return ELF_Section(name, &c) ? c.Size() : 0;
}

bool ELF_SectionHeader(uint32_t index, ElfSection *section) {
  if (!theFile.open || index >= theFile.sections.size())
    return false;
  // Only successful calls count; this file's own passes over the sections do not.
  ++theFile.headerReads;
  *section = theFile.sections[index];
  return true;
}

uint64_t ELF_SectionHeaderReads() { return theFile.headerReads; }

std::vector<ElfSymbol> ELF_Symbols() {
  constexpr uint32_t kShtSymtab = 2, kEntrySize = 16;
  // A program's table is a few thousand entries; a count beyond this comes from a damaged header.
  constexpr uint32_t kMostSymbols = 1u << 20;
  std::vector<ElfSymbol> symbols;
  if (!theFile.open)
    return symbols;
  const std::vector<ElfSection> &sections = theFile.sections;
  auto table = std::find_if(sections.begin(), sections.end(),
                            [](const ElfSection &s) { return s.type == kShtSymtab; });
  uint64_t fileSize = theFile.bytes.size();
  // The end() test must come first, since the others look into the table. The link is checked here
  // too because it is used as an index next.
  if (table == sections.end() || table->entsize != kEntrySize ||
      !Inside(table->offset, table->size, fileSize) || table->link >= sections.size())
    return symbols;
  const ElfSection &strings = sections[table->link];
  if (strings.type != kShtStrtab || !Inside(strings.offset, strings.size, fileSize))
    return symbols;
  const char *text = reinterpret_cast<const char *>(theFile.bytes.data()) + strings.offset;
  ElfCursor c(theFile.bytes.data() + table->offset, table->size, ELF_LittleEndian());
  // The division drops an incomplete last entry: a table of 40 bytes counts 2, and with the null
  // entry skipped yields one symbol.
  uint32_t count = std::min(table->size / kEntrySize, kMostSymbols);
  for (uint32_t i = 1; i < count; ++i) {
    // Seeking to each entry keeps the reads aligned with the table whatever the body consumes.
    c.Seek(i * kEntrySize);
    uint32_t name = c.Word();
    ElfSymbol symbol{};
    symbol.value = c.Word();
    symbol.size = c.Word();
    uint8_t info = c.Byte();
    c.Byte(); // st_other
    symbol.section = c.Half();
    // The low four bits are the type and the high four the binding: 0x12 is ELF_STT_FUNC with
    // ELF_STB_GLOBAL.
    symbol.type = info & 0xF;
    symbol.bind = info >> 4;
    // The name is a view into the file's bytes, good only until the file is closed; the bounded
    // length covers a last name without a terminator.
    if (name < strings.size)
      symbol.name = std::string_view(text + name, strnlen(text + name, strings.size - name));
    symbols.push_back(symbol);
  }
  return symbols;
}

void ELF_CheckSource(const char *name) {
  if (!name || !*name || !theFile.open)
    return;
  std::string found;
  int h = FE_FopenPath(name, &found, FE_KIND_SOURCE);
  if (h < 0) {
    std::string dir, base, ext, plain;
    // When the name as recorded is not found, its directory is dropped and the bare file name is
    // searched for.
    FE_SplitFileName(name, &dir, &base, &ext);
    FE_BuildFileName(plain, "", base.c_str(), ext.c_str());
    // The size test keeps the pointer arithmetic inside the text and asks for at least one
    // character before the extension. Such a file is looked for among the objects rather than the
    // sources.
    bool listing = plain.size() > 4 && strcasecmp(plain.c_str() + plain.size() - 4, ".DBG") == 0;
    h = FE_FopenPath(plain.c_str(), &found, listing ? FE_KIND_OBJECT_IN : FE_KIND_SOURCE);
  }
  if (h < 0)
    return;
  int64_t sourceTime = FE_FileModTimeV(h);
  FE_Close(h);
  // A source of the same age or older passes silently. `warn` turns false only through CANCEL
  // below, and the next ELF_Open sets it again; after OK, a later call can warn once more.
  if (sourceTime <= theFile.modTime || PE_WhichByKey("AUTOTEST", "OFF|ON", 0) == 1 || !theFile.warn)
    return;
  std::string text =
      "WARNING: The file <" + std::string(name) +
      "> is more recent than the corresponding absolute file.\n     \n     Please recompile and "
      "link this source file before trying to debug.\n     Select OK to continue, CANCEL to "
      "avoid other out of date warnings for this application.";
  if (WN_MessageBox(text.c_str(), "Elf-Loader", MB_OKCANCEL | MB_ICONINFORMATION) == IDCANCEL)
    theFile.warn = false;
}
