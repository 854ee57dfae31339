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
  if (pos > size_) {
    pos_ = size_;
    overrun_ = true;
  } else {
    pos_ = pos;
  }
}

void ElfCursor::Skip(uint32_t n) {
  if (n > Left()) {
    pos_ = size_;
    overrun_ = true;
  } else {
    pos_ += n;
  }
}

ElfCursor ElfCursor::Sub(uint32_t pos, uint32_t size) const {
  if (pos > size_)
    pos = size_;
  if (size > size_ - pos)
    size = size_ - pos;
  return ElfCursor(data_ + pos, size, little_);
}

uint8_t ElfCursor::Byte() {
  if (pos_ >= size_) {
    overrun_ = true;
    return 0;
  }
  return data_[pos_++];
}

uint32_t ElfCursor::Half() {
  uint32_t a = Byte(), b = Byte();
  return little_ ? a | b << 8 : a << 8 | b;
}

uint32_t ElfCursor::Word() {
  uint32_t a = Half(), b = Half();
  return little_ ? a | b << 16 : a << 16 | b;
}

uint32_t ElfCursor::Address(int size) {
  uint32_t value = 0;
  for (int i = 0; i < size; ++i)
    value = value << 8 | Byte();
  return value;
}

uint32_t ElfCursor::ULeb() {
  uint32_t value = 0;
  for (int i = 0;; ++i) {
    uint8_t b = Byte();
    if (overrun_)
      return 0;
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
    if (shift < 32)
      value |= uint32_t(b & 0x7F) << shift;
    shift += 7;
    if (!(b & 0x80)) {
      if (i >= 11)
        return 0;
      if (shift < 32 && (b & 0x40))
        value |= ~0u << shift;
      return int32_t(value);
    }
  }
}

std::string_view ElfCursor::String(uint32_t max) {
  uint32_t start = std::min(pos_, size_);
  const void *zero = std::memchr(data_ + start, 0, size_ - start);
  uint32_t length = zero ? uint32_t(static_cast<const uint8_t *>(zero) - (data_ + start)) : size_ - start;
  pos_ = zero ? start + length + 1 : size_;
  return std::string_view(reinterpret_cast<const char *>(data_ + start), std::min(length, max));
}

const uint8_t *ElfCursor::Block(uint32_t n, uint32_t *available) {
  const uint8_t *at = data_ + std::min(pos_, size_);
  *available = std::min(n, Left());
  Skip(n);
  return at;
}

// ---- The open file ----

namespace {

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
};

OpenFile theFile;

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &bytes, int64_t &modTime) {
  std::FILE *f = PLAT_FopenForReading(path);
  if (!f)
    return false;
  struct stat st {};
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
    bytes.resize(size_t(size));
    got += std::fread(bytes.data() + 16, 1, bytes.size() - 16, f);
  }
  bytes.resize(got);
  std::fclose(f);
  return true;
}

// The file is refused; another loader may take it.
bool Fail(const char *text) {
  LDR_Refuse(text);
  return false;
}

bool Inside(uint64_t offset, uint64_t size, uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

bool ReadTables(OpenFile &f) {
  uint32_t fileSize = uint32_t(f.bytes.size());
  if (fileSize < 16 || std::memcmp(f.bytes.data(),
                                   "\x7F"
                                   "ELF",
                                   4) != 0)
    return Fail("ERROR: not ELF\n");
  bool little = f.bytes[5] == 1;
  ElfCursor c(f.bytes.data(), fileSize, little);
  ElfHeader &h = f.header;
  std::memcpy(h.ident, f.bytes.data(), 16);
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
  if (c.Overrun() || h.phoff > fileSize || h.shoff > fileSize || h.ehsize >= fileSize ||
      uint64_t(h.phentsize) * h.phnum >= fileSize || uint64_t(h.shentsize) * h.shnum >= fileSize ||
      (h.phnum && !Inside(h.phoff, uint64_t(h.phentsize) * h.phnum, fileSize)) ||
      (h.shnum && !Inside(h.shoff, uint64_t(h.shentsize) * h.shnum, fileSize)))
    return Fail("ERROR: illegal ELF header values (file corrupt?)\n");

  if (h.phoff == 0) {
    std::fputs("No Program Header Table\nERROR: ReadProgHeaderTab\n", stdout);
  } else {
    f.hasProgramHeaders = true;
    for (uint32_t i = 0; i < h.phnum; ++i) {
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
      if (p.filesz && !Inside(p.offset, p.filesz, fileSize))
        return Fail("ERROR: illegal ELF header values (file corrupt?)\n");
      f.programs.push_back(p);
    }
  }

  // Extended section numbering: a file of more sections than the header counts keeps the count (the header
  // holding 0) and the number of the name table (the header holding SHN_XINDEX) in section 0.
  constexpr uint32_t kShnXindex = 0xFFFF;
  if (h.shoff != 0 && (h.shnum == 0 || h.shstrndx == kShnXindex)) {
    if (h.shentsize < 40 || !Inside(h.shoff, 40, fileSize))
      return Fail("ERROR: illegal ELF header values (file corrupt?)\n");
    c.Seek(h.shoff + 20);
    uint32_t count = c.Word();
    uint32_t names = c.Word();
    if (h.shnum == 0)
      h.shnum = count;
    if (h.shstrndx == kShnXindex)
      h.shstrndx = names;
    if (!Inside(h.shoff, uint64_t(h.shentsize) * h.shnum, fileSize))
      return Fail("ERROR: illegal ELF header values (file corrupt?)\n");
  }
  if (h.shoff == 0 || h.shnum == 0)
    return Fail("No Section Header Table\nERROR: ReadSectHeaderTab\n");
  f.sections.reserve(h.shnum);
  for (uint32_t i = 0; i < h.shnum; ++i) {
    c.Seek(h.shoff + i * h.shentsize);
    ElfSection s{};
    uint32_t *fields[] = {&s.name, &s.type, &s.flags, &s.addr,      &s.offset,
                          &s.size, &s.link, &s.info,  &s.addralign, &s.entsize};
    for (uint32_t *field : fields)
      *field = c.Word();
    f.sections.push_back(s);
  }
  if (h.shstrndx >= h.shnum)
    return Fail("Read String Table\nERROR: ReadSectHeaderTab\n");
  const ElfSection &strings = f.sections[h.shstrndx];
  if (!Inside(strings.offset, strings.size, fileSize))
    return Fail("Size error\nERROR: ReadSectHeaderTab\n");
  f.strings.assign(reinterpret_cast<const char *>(f.bytes.data()) + strings.offset, strings.size);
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
  ELF_Close();
  if (!path || !*path)
    return 0;
  OpenFile &f = theFile;
  int64_t modTime = 0;
  bool read = ReadWholeFile(path, f.bytes, modTime);
  if (!read) {
    std::string found;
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
  if (!ReadTables(f)) {
    ELF_Close();
    return 0;
  }
  f.open = true;
  return 1;
}

void ELF_Close() { theFile = OpenFile(); }

bool ELF_IsOpen() { return theFile.open; }
const ElfHeader &ELF_Header() { return theFile.header; }
bool ELF_LittleEndian() { return theFile.header.ident[5] == 1; }
const std::vector<ElfProgramHeader> &ELF_ProgramHeaders() { return theFile.programs; }
bool ELF_HasProgramHeaders() { return theFile.hasProgramHeaders; }

int ELF_Segment(int index, uint32_t *address, uint32_t *fileSize, uint32_t *memSize, uint32_t *offset) {
  if (index < 0 || size_t(index) >= theFile.programs.size())
    return 0;
  const ElfProgramHeader &p = theFile.programs[size_t(index)];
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
    if (s.type == ELF_SHT_NOBITS || !Inside(s.offset, s.size, theFile.bytes.size()))
      return false;
    *cursor = ElfCursor(theFile.bytes.data() + s.offset, s.size, ELF_LittleEndian());
    return true;
  }
  return false;
}

uint32_t ELF_SectionSize(std::string_view name) {
  ElfCursor c;
  return ELF_Section(name, &c) ? c.Size() : 0;
}

void ELF_CheckSource(const char *name) {
  if (!name || !*name || !theFile.open)
    return;
  std::string found;
  int h = FE_FopenPath(name, &found, FE_KIND_SOURCE);
  if (h < 0) {
    std::string dir, base, ext, plain;
    FE_SplitFileName(name, &dir, &base, &ext);
    FE_BuildFileName(plain, "", base.c_str(), ext.c_str());
    bool listing = plain.size() > 4 && strcasecmp(plain.c_str() + plain.size() - 4, ".DBG") == 0;
    h = FE_FopenPath(plain.c_str(), &found, listing ? FE_KIND_OBJECT_IN : FE_KIND_SOURCE);
  }
  if (h < 0)
    return;
  int64_t sourceTime = FE_FileModTimeV(h);
  FE_Close(h);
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
