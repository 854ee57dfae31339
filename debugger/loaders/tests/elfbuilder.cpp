/*
 * Assembles ELF32 images in memory for tests, with all multi-byte numbers built up from single
 * appended bytes. The byte writer's append calls return the object, so records can be written as
 * chains. The ELF builder only collects segments and sections until it is asked for the image,
 * then fixes all offsets in one pass and emits the bytes in that same order in a second. Writing
 * to disk builds the image afresh.
 */
#include "debugger/loaders/tests/elfbuilder.h"

#include <fstream>
#include <stdexcept>

namespace elfbuilder {

// Keeps only the low 8 bits, so callers can pass shifted values without masking them.
Bytes &Bytes::U8(uint32_t v) {
  data_.push_back(uint8_t(v));
  return *this;
}
Bytes &Bytes::U16(uint32_t v) {
  if (little_)
    return U8(v).U8(v >> 8);
  return U8(v >> 8).U8(v);
}
Bytes &Bytes::U32(uint32_t v) {
  if (little_)
    return U16(v).U16(v >> 16);
  return U16(v >> 16).U16(v);
}
// Ignores the chosen byte order. A size of 3 with 0x345678 gives 34 56 78; size must not exceed 4,
// or the shift reaches the width of the value.
Bytes &Bytes::Address(uint32_t v, int size) {
  for (int i = size - 1; i >= 0; --i)
    U8(v >> (8 * i));
  return *this;
}
// Emits seven bits at a time, lowest first, with 0x80 set while more follow: 128 becomes 80 01.
// The loop tests at the end so that 0 still yields one byte.
Bytes &Bytes::ULeb(uint32_t v) {
  do {
    uint8_t b = v & 0x7F;
    v >>= 7;
    U8(b | (v ? 0x80 : 0));
  } while (v);
  return *this;
}
Bytes &Bytes::SLeb(int32_t v) {
  for (;;) {
    uint8_t b = v & 0x7F;
    v >>= 7;
    // The reader extends bit 0x40 of the last byte as the sign, so stopping needs the rest to
    // agree with it. 127 leaves 0 but has that bit set, giving FF 00; -1 ends at once as 7F.
    bool done = (v == 0 && !(b & 0x40)) || (v == -1 && (b & 0x40));
    U8(b | (done ? 0 : 0x80));
    if (done)
      return *this;
  }
}
Bytes &Bytes::Abbreviation(uint32_t code, uint32_t tag, bool children,
                           const std::vector<std::pair<int, int>> &pairs) {
  ULeb(code).ULeb(tag).U8(children ? 1 : 0);
  for (auto [attribute, form] : pairs)
    ULeb(uint32_t(attribute)).ULeb(uint32_t(form));
  // A pair of zeros ends the attribute list.
  return U8(0).U8(0);
}

Bytes &Bytes::Text(const std::string &text) {
  data_.insert(data_.end(), text.begin(), text.end());
  return U8(0);
}
Bytes &Bytes::Raw(const std::string &bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}
Bytes &Bytes::Raw(const std::vector<uint8_t> &bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}
// Fills in a length once the bytes after it are known. The four bytes must already have been
// appended, since at() throws beyond the end.
void Bytes::Patch32(size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    data_.at(at + size_t(i)) = uint8_t(little_ ? v >> (8 * i) : v >> (24 - 8 * i));
}

ElfBuilder &ElfBuilder::AddSegment(const Segment &segment) {
  segments_.push_back(segment);
  return *this;
}
ElfBuilder &ElfBuilder::AddSection(const std::string &name, const std::vector<uint8_t> &data) {
  Section s;
  s.name = name;
  s.data = data;
  return AddSection(s);
}
ElfBuilder &ElfBuilder::AddSection(const Section &section) {
  sections_.push_back(section);
  return *this;
}

// Layout: header (52), program headers (32 each), segment data, section data, section names, section
// headers (40 each; index 0 is the null section, the last the names).
std::string ElfBuilder::Build() const {
  Bytes out(little_);
  std::vector<Section> sections;
  sections.push_back(Section{});
  sections.insert(sections.end(), sections_.begin(), sections_.end());
  Bytes names(little_);
  names.U8(0);
  std::vector<uint32_t> nameOffsets;
  for (size_t i = 0; i < sections.size(); ++i) {
    // Offset 0 is the empty name, so a first section ".debug_info" gets 1 and the next gets 13.
    nameOffsets.push_back(i == 0 ? 0 : uint32_t(names.Size()));
    if (i)
      names.Text(sections[i].name);
  }
  nameOffsets.push_back(uint32_t(names.Size()));
  names.Text(".shstrtab");

  uint32_t phoff = programHeaders ? 52 : 0;
  // Overrides never enter these sums: they alter header fields only, and the data stays where it
  // is.
  uint32_t at = 52 + (programHeaders ? 32 * uint32_t(segments_.size()) : 0);
  std::vector<uint32_t> segmentOffsets, sectionOffsets;
  for (const Segment &s : segments_) {
    segmentOffsets.push_back(at);
    at += uint32_t(s.data.size());
  }
  for (const Section &s : sections) {
    sectionOffsets.push_back(at);
    at += uint32_t(s.data.size());
  }
  uint32_t namesOffset = at;
  at += uint32_t(names.Size());
  uint32_t shoff = sectionHeaders ? at : 0;
  // Counts the names section too: one added section gives 3, with the names at index 2.
  uint32_t shnum = uint32_t(sections.size() + 1);

  out.U8(0x7F).Raw("ELF").U8(1).U8(little_ ? 1 : 2).U8(1);
  while (out.Size() < 16)
    out.U8(0);
  out.U16(2).U16(machine).U32(1).U32(entry).U32(phoff).U32(shoff).U32(0);
  uint32_t namesIndex = overrideStringIndex ? stringIndex : shnum - 1;
  out.U16(52).U16(32).U16(programHeaders ? uint32_t(segments_.size()) : 0).U16(40);
  out.U16(extendedNumbering ? 0 : shnum).U16(extendedNumbering ? 0xFFFF : namesIndex);
  if (programHeaders)
    for (size_t i = 0; i < segments_.size(); ++i) {
      const Segment &s = segments_[i];
      uint32_t fileSize = s.overrideFileSize ? s.fileSize : uint32_t(s.data.size());
      out.U32(s.type).U32(s.overrideOffset ? s.offset : segmentOffsets[i]).U32(s.vaddr).U32(s.paddr);
      out.U32(fileSize).U32(s.memSize ? s.memSize : uint32_t(s.data.size())).U32(5).U32(1);
    }
  for (const Segment &s : segments_)
    out.Raw(s.data);
  for (const Section &s : sections)
    out.Raw(s.data);
  out.Raw(names.Data());
  if (sectionHeaders) {
    for (size_t i = 0; i < sections.size(); ++i) {
      const Section &s = sections[i];
      if (i == 0) {
        // With extended numbering, the null section's size field carries the count and its link
        // field the names index.
        uint32_t count = extendedNumbering ? (extendedCount ? extendedCount : shnum) : 0;
        out.U32(0).U32(0).U32(0).U32(0).U32(0).U32(count).U32(extendedNumbering ? namesIndex : 0);
        out.U32(0).U32(0).U32(0);
        continue;
      }
      out.U32(s.overrideNameOffset ? s.nameOffset : nameOffsets[i]).U32(s.type).U32(s.flags).U32(s.addr);
      out.U32(s.overrideOffset ? s.offset : sectionOffsets[i]);
      out.U32(s.overrideSize ? s.size : uint32_t(s.data.size())).U32(s.link).U32(0).U32(1).U32(s.entsize);
    }
    out.U32(nameOffsets.back()).U32(3).U32(0).U32(0).U32(namesOffset).U32(uint32_t(names.Size()));
    out.U32(0).U32(0).U32(1).U32(0);
  }
  return std::string(out.Data().begin(), out.Data().end());
}

void ElfBuilder::Write(const std::string &path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file)
    throw std::runtime_error("cannot write " + path);
  file << Build();
}

} // namespace elfbuilder
