// A test-only builder of ELF32 files: either byte order, program headers, and sections of raw bytes (with
// the section-name strings made from their names). Its byte writer also writes the DWARF pieces the tests
// need: LEB128 numbers, texts, addresses most significant byte first.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace elfbuilder {

// Bytes in a chosen byte order.
class Bytes {
public:
  explicit Bytes(bool little = false) : little_(little) {}
  Bytes &U8(uint32_t v);
  Bytes &U16(uint32_t v);
  Bytes &U32(uint32_t v);
  Bytes &Address(uint32_t v, int size = 4); // most significant byte first
  Bytes &ULeb(uint32_t v);
  Bytes &SLeb(int32_t v);
  Bytes &Text(const std::string &text); // with its terminating zero
  // A DWARF abbreviation: its code, tag, whether it has children, its (attribute, form) pairs and the end.
  Bytes &Abbreviation(uint32_t code, uint32_t tag, bool children, const std::vector<std::pair<int, int>> &pairs);
  Bytes &Raw(const std::string &bytes);
  Bytes &Raw(const std::vector<uint8_t> &bytes);
  // Overwrites a 4-byte value in the file's order at an offset.
  void Patch32(size_t at, uint32_t v);
  size_t Size() const { return data_.size(); }
  bool Little() const { return little_; }
  const std::vector<uint8_t> &Data() const { return data_; }

private:
  bool little_;
  std::vector<uint8_t> data_;
};

struct Segment {
  uint32_t type = 1;
  uint32_t vaddr = 0, paddr = 0;
  std::vector<uint8_t> data; // the file bytes
  uint32_t memSize = 0;      // 0: the data's size
  // Overrides for damaged files.
  bool overrideOffset = false;
  uint32_t offset = 0;
  bool overrideFileSize = false;
  uint32_t fileSize = 0;
};

struct Section {
  std::string name;
  std::vector<uint8_t> data;
  uint32_t type = 1;
  uint32_t flags = 0, addr = 0, link = 0, entsize = 0;
  bool overrideOffset = false;
  uint32_t offset = 0;
  bool overrideNameOffset = false;
  uint32_t nameOffset = 0;
  bool overrideSize = false;
  uint32_t size = 0;
};

class ElfBuilder {
public:
  explicit ElfBuilder(bool little = false) : little_(little) {}
  uint32_t machine = 53;
  uint32_t entry = 0;
  bool programHeaders = true; // false: e_phoff 0
  bool sectionHeaders = true; // false: e_shoff 0
  bool overrideStringIndex = false;
  uint32_t stringIndex = 0;
  // Extended section numbering: the header's count 0 and name table SHN_XINDEX, both numbers in section 0
  // (`extendedCount` overrides the count there when not 0).
  bool extendedNumbering = false;
  uint32_t extendedCount = 0;

  ElfBuilder &AddSegment(const Segment &segment);
  ElfBuilder &AddSection(const std::string &name, const std::vector<uint8_t> &data);
  ElfBuilder &AddSection(const Section &section);
  // The whole file.
  std::string Build() const;
  void Write(const std::string &path) const;

private:
  bool little_;
  std::vector<Segment> segments_;
  std::vector<Section> sections_;
};

} // namespace elfbuilder
