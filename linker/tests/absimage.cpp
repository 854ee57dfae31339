/*
 * Decodes 32-bit ELF images and hex-record text into bytes by address, so that tests can compare
 * what different outputs load. The AbsImage constructor parses the headers once into its lists;
 * the lookups then work on those lists and on the raw bytes kept beside them. ReplayStartup reads
 * its tables through Loaded, thus from segment file bytes and not from section contents.
 * TwinDifference, IntelHex and SRecords each build a map ordered by address, the form that Span
 * also takes.
 */
#include "absimage.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/testsupport/testsupport.h"

// Fills the fields in file order and sets valid last, so an early return leaves valid false
// although some fields or lists may already be filled. Callers have to test valid before they
// trust the lists.
AbsImage::AbsImage(std::string image) : bytes(std::move(image)) {
  // 52 bytes is the size of the ELF32 header, so the fixed header reads below stay inside the
  // file.
  if (bytes.size() < 52 || bytes.compare(0, 4,
                                         "\x7F"
                                         "ELF") != 0)
    return;
  // The byte order has to be known before the first U16 or U32, since both consult bigEndian.
  bigEndian = static_cast<uint8_t>(bytes[5]) == 2;
  type = static_cast<uint16_t>(U16(16));
  machine = static_cast<uint16_t>(U16(18));
  entry = U32(24);
  phoff = U32(28);
  uint32_t shoff = U32(32);
  uint32_t phnum = U16(44), shnum = U16(48), shstrndx = U16(50);
  // Kept before the replacement below, so that a test can still see the 0 that marks extended
  // numbering.
  headerSectionCount = shnum;
  // Extended numbering: the count and the name table's number in section 0.
  if (shoff != 0 && shoff + uint64_t{40} <= bytes.size()) {
    // Section 0 is otherwise unused: its size field (offset 20) holds the real count and its link
    // field (offset 24) the number of the name table.
    if (shnum == 0)
      shnum = U32(shoff + 20);
    if (shstrndx == 0xFFFF)
      shstrndx = U32(shoff + 24);
  }
  // Program headers take 32 bytes and section headers 40. The sums are 64 bits wide, so large
  // offsets or counts cannot wrap round and pass the test.
  if (phoff + uint64_t{phnum} * 32 > bytes.size() || shoff + uint64_t{shnum} * 40 > bytes.size())
    return;
  for (uint32_t i = 0; i < phnum; ++i) {
    size_t at = phoff + i * 32;
    programs.push_back(
        {U32(at), U32(at + 4), U32(at + 8), U32(at + 12), U32(at + 16), U32(at + 20), U32(at + 24)});
  }
  std::vector<uint32_t> names;
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t at = shoff + i * 40;
    // Names are kept as offsets at first, because the string table may be a section that comes
    // later in the list.
    names.push_back(U32(at));
    sections.push_back(
        {"", U32(at + 4), U32(at + 8), U32(at + 12), U32(at + 16), U32(at + 20), U32(at + 24)});
  }
  if (shstrndx >= sections.size())
    return;
  const Section &strings = sections[shstrndx];
  for (uint32_t i = 0; i < shnum; ++i) {
    // The name runs to the next zero byte; c_str() ends the whole image with one, so even an
    // unterminated last name stops there. An offset outside the file leaves the name empty.
    size_t at = size_t{strings.offset} + names[i];
    if (at < bytes.size())
      sections[i].name = bytes.c_str() + at;
  }
  valid = true;
}

uint32_t AbsImage::U16(size_t at) const {
  // A read past the end gives 0 instead of failing, so a 0 may also mean that the bytes are
  // absent.
  if (at + 2 > bytes.size())
    return 0;
  uint32_t a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
  return bigEndian ? a << 8 | b : b << 8 | a;
}

uint32_t AbsImage::U32(size_t at) const {
  if (at + 4 > bytes.size())
    return 0;
  // Each half is already in the file's byte order and only their order remains. Little-endian
  // bytes 12 34 56 78 give 0x3412 and 0x7856, joined to 0x78563412.
  uint32_t high = U16(at), low = U16(at + 2);
  return bigEndian ? high << 16 | low : low << 16 | high;
}

// The first section of that name wins. The pointer leads into sections, so it holds only while the
// image lives and that list is unchanged.
const AbsImage::Section *AbsImage::Find(const std::string &name) const {
  for (const Section &s : sections)
    if (s.name == name)
      return &s;
  return nullptr;
}

std::vector<std::string> AbsImage::SectionNames() const {
  std::vector<std::string> names;
  for (const Section &s : sections)
    names.push_back(s.name);
  return names;
}

std::string AbsImage::Contents(const Section &section) const {
  // Type 8 (SHT_NOBITS) takes up memory but no file bytes, so its offset and size must not be used
  // to cut from the image.
  if (section.type == 8 || uint64_t{section.offset} + section.size > bytes.size())
    return {};
  return bytes.substr(section.offset, section.size);
}

std::vector<AbsImage::Symbol> AbsImage::Symbols() const {
  std::vector<Symbol> symbols;
  const Section *table = Find(".symtab");
  const Section *names = Find(".strtab");
  if (!table || !names)
    return symbols;
  const Section *extended = Find(".symtab_shndx");
  // Entries are 16 bytes each, and a shorter remainder at the end is ignored. The null symbol at
  // index 0 is included, so positions in the result equal symbol numbers.
  for (uint32_t at = table->offset; at + 16 <= table->offset + table->size; at += 16) {
    Symbol s;
    size_t name = size_t{names->offset} + U32(at);
    if (name < bytes.size())
      s.name = bytes.c_str() + name;
    s.value = U32(at + 4);
    s.size = U32(at + 8);
    s.info = static_cast<uint8_t>(bytes[at + 12]);
    s.shndx = static_cast<uint16_t>(U16(at + 14));
    s.section = s.shndx;
    // The extended table has one 4-byte word per 16-byte symbol. The symbol at table offset 48 is
    // number 3, and its word lies at 48 / 4 = 12.
    if (s.shndx == 0xFFFF && extended)
      s.section = U32(extended->offset + (at - table->offset) / 4);
    symbols.push_back(s);
  }
  return symbols;
}

uint32_t AbsImage::SymbolValue(const std::string &name) const {
  for (const Symbol &s : Symbols())
    if (s.name == name)
      return s.value;
  return 0xFFFFFFFF;
}

std::string AbsImage::Loaded(uint32_t address, uint32_t length) const {
  std::string out;
  // The counter has 64 bits so that a range ending at the top of the address space terminates:
  // 0xFFFFFFF0 with length 0x10 ends at 0x100000000.
  for (uint64_t a = address; a < uint64_t{address} + length; ++a) {
    bool found = false;
    for (const Program &p : programs) {
      // The limit is filesz, not memsz: the part of a segment that exists only in memory counts as
      // not loaded. Where segments overlap, the first in the list supplies the byte.
      if (p.type != 1 || a < p.vaddr || a >= uint64_t{p.vaddr} + p.filesz)
        continue;
      uint64_t at = p.offset + (a - p.vaddr);
      if (at >= bytes.size())
        return {};
      out += bytes[at];
      found = true;
      break;
    }
    if (!found)
      return {};
  }
  return out;
}

// Addresses outside the two tables keep what the caller put in memory. On an error the changes
// made so far remain.
std::string ReplayStartup(const AbsImage &image, std::map<uint32_t, uint8_t> &memory) {
  const AbsImage::Section *startData = image.Find(".startData");
  if (!startData)
    return "no .startData";
  uint32_t structure = startData->addr;
  // Big-endian words at an address of the loaded image; false when a byte is not loaded.
  auto word = [&](uint32_t at, uint32_t size, uint32_t &value) {
    std::string bytes = image.Loaded(at, size);
    // Loaded answers all the bytes or none, so comparing the length is enough to detect a gap.
    if (bytes.size() != size)
      return false;
    value = 0;
    for (char c : bytes)
      value = value << 8 | static_cast<uint8_t>(c);
    return true;
  };
  // flags 0, main 1, stackOffset 3, nofZeroOuts 5 (1 byte), pZeroOut 6, toCopyDownBeg 8; _Range {beg, size}
  // of 2 bytes each; _Copy {size (1 byte), dest (2 bytes)}.
  uint32_t ranges = 0, table = 0, copy = 0;
  if (!word(structure + 5, 1, ranges) || !word(structure + 6, 2, table) || !word(structure + 8, 2, copy))
    return "the structure at " + std::to_string(structure) + " is not loaded";
  // Clearing comes before copying, so a byte covered by both tables ends with its initial value.
  for (uint32_t i = 0; i < ranges; ++i) {
    uint32_t begin = 0, size = 0;
    if (!word(table + 4 * i, 2, begin) || !word(table + 4 * i + 2, 2, size))
      return "zero-out range " + std::to_string(i) + " is not loaded";
    for (uint32_t a = begin; a < begin + size; ++a)
      memory[a] = 0;
  }
  // The blocks end with a size of 0; a table that never ends is cut off after the 64 KB it could describe.
  for (uint32_t at = copy, blocks = 0;; ++blocks) {
    uint32_t size = 0, destination = 0;
    if (!word(at, 1, size))
      return "copy-down block at " + std::to_string(at) + " is not loaded";
    // Tested before the destination is read, because the end mark needs only its one size byte.
    if (size == 0)
      return "";
    if (blocks > 0x10000 || !word(at + 1, 2, destination))
      return "copy-down block at " + std::to_string(at) + " is damaged";
    std::string bytes = image.Loaded(at + 3, size);
    if (bytes.size() != size)
      return "copy-down data at " + std::to_string(at + 3) + " is not loaded";
    for (uint32_t i = 0; i < size; ++i)
      memory[destination + i] = static_cast<uint8_t>(bytes[i]);
    // Steps over the size byte, the two destination bytes and the data. The block 02 10 00 AA 55
    // sets 0x1000 to AA and 0x1001 to 55, and the next block starts 5 bytes on.
    at += 3 + size;
  }
}

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    // Without the cast, a char from 0x80 up could be negative and index before the digits.
    text += digits[static_cast<uint8_t>(c) >> 4];
    text += digits[static_cast<uint8_t>(c) & 0xF];
  }
  return text;
}

namespace {

std::string Describe(uint32_t address, const char *what) {
  char text[96];
  std::snprintf(text, sizeof text, "0x%X: %s", address, what);
  return text;
}

} // namespace

std::string TwinDifference(const std::string &absolute, const std::string &twin) {
  AbsImage image(absolute);
  if (!image.valid)
    return "the absolute file cannot be read";
  std::map<uint32_t, uint8_t> loaded;
  for (const AbsImage::Program &p : image.programs) {
    // Segments without file bytes load nothing, so the twin is not expected to mention them.
    if (p.type != 1 || p.filesz == 0)
      continue;
    if (p.filesz > p.memsz || uint64_t{p.offset} + p.filesz > image.bytes.size())
      return Describe(p.vaddr, "PT_LOAD outside the file or larger in the file than in memory");
    // emplace refuses an address already present, so overlapping segments are reported even when
    // their bytes agree.
    for (uint32_t i = 0; i < p.filesz; ++i)
      if (!loaded.emplace(p.vaddr + i, static_cast<uint8_t>(image.bytes[p.offset + i])).second)
        return Describe(p.vaddr + i, "loaded twice");
  }
  std::map<uint32_t, uint8_t> records;
  std::istringstream in(twin);
  for (std::string line; std::getline(in, line);) {
    // getline leaves the carriage return of a CR LF line, which would upset the exact length test
    // below.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
      continue;
    // S1, S2 and S3 carry addresses of 2, 3 and 4 bytes.
    size_t addressBytes = static_cast<size_t>(line[1] - '0') + 1;
    size_t count = std::stoul(line.substr(2, 2), nullptr, 16);
    // The count covers address, data and checksum. S1051000AA55EB has count 5 and 4 + 2 * 5 = 14
    // characters; the data loop takes AA and 55 and stops before EB.
    if (line.size() != 4 + 2 * count || count < addressBytes + 1)
      return "a damaged record: " + line;
    uint32_t address = static_cast<uint32_t>(std::stoul(line.substr(4, 2 * addressBytes), nullptr, 16));
    for (size_t i = 4 + 2 * addressBytes; i + 2 < line.size(); i += 2, ++address)
      if (!records.emplace(address, static_cast<uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16))).second)
        return Describe(address, "twice in the twin");
  }
  for (const auto &[address, byte] : loaded) {
    auto it = records.find(address);
    if (it == records.end())
      return Describe(address, "loaded, not in the twin");
    if (it->second != byte)
      return Describe(address, "another byte in the twin");
  }
  // The loop above cannot notice bytes that only the twin has, so the reverse direction needs its
  // own pass.
  for (const auto &[address, byte] : records)
    if (!loaded.count(address))
      return Describe(address, "in the twin, not loaded");
  return {};
}

std::string TwinDifferences(const std::string &folder) {
  std::string out;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".abs")
      continue;
    std::filesystem::path twin = entry.path();
    twin.replace_extension(".SX");
    // An absolute file without a twin is passed over, so an empty answer does not show that any
    // pair was compared.
    if (!std::filesystem::exists(twin))
      continue;
    std::string difference =
        TwinDifference(testsupport::ReadFile(entry.path().string()), testsupport::ReadFile(twin.string()));
    if (!difference.empty())
      out += entry.path().filename().string() + ": " + difference + "\n";
  }
  return out;
}

// Bytes of an S-record file (S1, S2 and S3 records) by address.
std::map<uint32_t, uint8_t> IntelHex(const std::string &text) {
  std::map<uint32_t, uint8_t> bytes;
  std::istringstream in(text);
  uint32_t base = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 11 || line[0] != ':')
      continue;
    // Counts bytes after the colon: 0 is the data count, 1 and 2 the address, 3 the type, and data
    // starts at 4.
    auto byte = [&](size_t at) {
      return static_cast<uint32_t>(std::stoul(line.substr(1 + 2 * at, 2), nullptr, 16));
    };
    uint32_t count = byte(0), address = byte(1) << 8 | byte(2), type = byte(3);
    // Type 4 supplies the upper 16 address bits for the records after it, until the next one. With
    // data 0800, a record at 0100 lands at 0x08000100.
    if (type == 4)
      base = (byte(4) << 8 | byte(5)) << 16;
    if (type != 0)
      continue;
    for (uint32_t i = 0; i < count && 1 + 2 * (4 + i) + 2 <= line.size(); ++i)
      bytes[base + address + i] = static_cast<uint8_t>(byte(4 + i));
  }
  return bytes;
}

// More lenient than TwinDifference: a repeated address takes the later byte, and a line shorter
// than its count yields the bytes it has.
std::map<uint32_t, uint8_t> SRecords(const std::string &text) {
  std::map<uint32_t, uint8_t> bytes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 4 || line[0] != 'S' || line[1] < '1' || line[1] > '3')
      continue;
    auto byte = [&](size_t at) {
      return static_cast<uint32_t>(std::stoul(line.substr(2 + 2 * at, 2), nullptr, 16));
    };
    uint32_t count = byte(0), addressBytes = static_cast<uint32_t>(line[1] - '0') + 1, address = 0;
    for (uint32_t i = 0; i < addressBytes; ++i)
      address = address << 8 | byte(1 + i);
    // The added 1 leaves out the checksum; written as a sum, the test cannot underflow when the
    // count is small.
    for (uint32_t i = 0; i + addressBytes + 1 < count && 2 + 2 * (2 + addressBytes + i) <= line.size(); ++i)
      bytes[address + i] = static_cast<uint8_t>(byte(1 + addressBytes + i));
  }
  return bytes;
}

// The bytes of an image from an address on, as long as they run without a gap, up to `size`.
std::string Span(const std::map<uint32_t, uint8_t> &image, uint32_t at, uint32_t size) {
  std::string bytes;
  // Empty when nothing lies at the start address. With bytes at 0x10, 0x11 and 0x13, a span of 4
  // from 0x10 gives two bytes.
  for (auto it = image.find(at); it != image.end() && it->first == at + bytes.size() && bytes.size() < size;
       ++it)
    bytes.push_back(static_cast<char>(it->second));
  return bytes;
}
