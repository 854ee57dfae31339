#include "absimage.h"

AbsImage::AbsImage(std::string image) : bytes(std::move(image)) {
  if (bytes.size() < 52 || bytes.compare(0, 4,
                                         "\x7F"
                                         "ELF") != 0)
    return;
  bigEndian = static_cast<uint8_t>(bytes[5]) == 2;
  type = static_cast<uint16_t>(U16(16));
  machine = static_cast<uint16_t>(U16(18));
  entry = U32(24);
  phoff = U32(28);
  uint32_t shoff = U32(32);
  uint32_t phnum = U16(44), shnum = U16(48), shstrndx = U16(50);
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
    names.push_back(U32(at));
    sections.push_back({"", U32(at + 4), U32(at + 8), U32(at + 12), U32(at + 16), U32(at + 20)});
  }
  if (shstrndx >= sections.size())
    return;
  const Section &strings = sections[shstrndx];
  for (uint32_t i = 0; i < shnum; ++i) {
    size_t at = size_t{strings.offset} + names[i];
    if (at < bytes.size())
      sections[i].name = bytes.c_str() + at;
  }
  valid = true;
}

uint32_t AbsImage::U16(size_t at) const {
  if (at + 2 > bytes.size())
    return 0;
  uint32_t a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
  return bigEndian ? a << 8 | b : b << 8 | a;
}

uint32_t AbsImage::U32(size_t at) const {
  if (at + 4 > bytes.size())
    return 0;
  uint32_t high = U16(at), low = U16(at + 2);
  return bigEndian ? high << 16 | low : low << 16 | high;
}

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
  for (uint32_t at = table->offset; at + 16 <= table->offset + table->size; at += 16) {
    Symbol s;
    size_t name = size_t{names->offset} + U32(at);
    if (name < bytes.size())
      s.name = bytes.c_str() + name;
    s.value = U32(at + 4);
    s.size = U32(at + 8);
    s.info = static_cast<uint8_t>(bytes[at + 12]);
    s.shndx = static_cast<uint16_t>(U16(at + 14));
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
  for (uint64_t a = address; a < uint64_t{address} + length; ++a) {
    bool found = false;
    for (const Program &p : programs) {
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

std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    text += digits[static_cast<uint8_t>(c) >> 4];
    text += digits[static_cast<uint8_t>(c) & 0xF];
  }
  return text;
}
