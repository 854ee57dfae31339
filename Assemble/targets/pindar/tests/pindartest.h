// Readers for the Pindar tests: the bytes of an S-record file (read by asmrun.h), the relocations and notes
// of a big-endian ELF32 file, and the lines of a text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Assemble/kernel/tests/asmrun.h"

namespace pindartest {

inline uint32_t Big(const std::string &bytes, size_t at, int count) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i)
    v = v << 8 | (at + static_cast<size_t>(i) < bytes.size() ? static_cast<uint8_t>(bytes[at + i]) : 0u);
  return v;
}

inline std::string Hex(const std::string &bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    if (!out.empty())
      out += ' ';
    out += b;
  }
  return out;
}

// The bytes of the data records (S1, S2, S3) from an address on, as far as they run without a gap, as
// "A6 12 ..".
inline std::string ImageBytes(const std::string &srecords, uint32_t address) {
  std::map<uint32_t, uint8_t> image = SRecordImage(srecords);
  std::string bytes;
  for (auto it = image.find(address); it != image.end() && it->first == address; ++it, ++address)
    bytes += static_cast<char>(it->second);
  return Hex(bytes);
}

struct Section {
  std::string name;
  uint32_t type = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

inline std::vector<Section> Sections(const std::string &elf) {
  std::vector<Section> out;
  if (elf.size() < 52)
    return out;
  uint32_t shoff = Big(elf, 32, 4), shentsize = Big(elf, 46, 2), shnum = Big(elf, 48, 2),
           shstrndx = Big(elf, 50, 2);
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t h = shoff + i * shentsize;
    out.push_back(
        {std::to_string(Big(elf, h, 4)), Big(elf, h + 4, 4), Big(elf, h + 16, 4), Big(elf, h + 20, 4)});
  }
  if (shstrndx < out.size())
    for (Section &s : out)
      s.name = std::string(elf.c_str() + out[shstrndx].offset + std::stoul(s.name));
  return out;
}

inline uint32_t Machine(const std::string &elf) { return Big(elf, 18, 2); }

// The descriptor of the first note of a type, as "4D 08 00 73".
inline std::string ReadNote(const std::string &elf, uint32_t type) {
  for (const Section &s : Sections(elf)) {
    if (s.type != 7)
      continue;
    for (size_t at = s.offset; at + 12 <= s.offset + s.size;) {
      uint32_t nameSize = Big(elf, at, 4), descSize = Big(elf, at + 4, 4), noteType = Big(elf, at + 8, 4);
      size_t desc = at + 12 + ((nameSize + 3) & ~3u);
      if (noteType == type)
        return Hex(elf.substr(desc, descSize));
      at = desc + ((descSize + 3) & ~3u);
    }
  }
  return "";
}

struct Relocation {
  uint32_t offset;
  uint32_t type;
  uint32_t addend;
  bool operator==(const Relocation &) const = default;
};

inline std::vector<Relocation> ReadRelocations(const std::string &elf, const std::string &section) {
  std::vector<Relocation> out;
  for (const Section &s : Sections(elf))
    if (s.name == section)
      for (size_t at = s.offset; at + 12 <= s.offset + s.size; at += 12)
        out.push_back({Big(elf, at, 4), Big(elf, at + 4, 4) & 0xFF, Big(elf, at + 8, 4)});
  return out;
}

inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

} // namespace pindartest
