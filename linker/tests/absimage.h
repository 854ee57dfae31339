// A reader of the absolute files the linker writes (and of the assemblers' objects), for the tests: header,
// program headers, sections (extended numbering too), symbols, and the bytes that the loadable segments put
// at an address.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct AbsImage {
  struct Section {
    std::string name;
    uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0;
  };
  struct Program {
    uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0;
  };
  struct Symbol {
    std::string name;
    uint32_t value = 0, size = 0;
    uint8_t info = 0;
    uint16_t shndx = 0;
    uint32_t section = 0; // shndx, or for SHN_XINDEX its word in the SHT_SYMTAB_SHNDX section
  };

  explicit AbsImage(std::string bytes);

  bool valid = false;
  bool bigEndian = false;
  uint16_t type = 0, machine = 0;
  uint32_t headerSectionCount = 0; // e_shnum as it stands (0 with extended numbering)
  uint32_t entry = 0, phoff = 0;
  std::vector<Section> sections;
  std::vector<Program> programs;

  const Section *Find(const std::string &name) const;
  std::vector<std::string> SectionNames() const;
  std::string Contents(const Section &section) const;
  std::vector<Symbol> Symbols() const;
  // The value of a symbol, or 0xFFFFFFFF when there is none of that name.
  uint32_t SymbolValue(const std::string &name) const;
  // The bytes that the PT_LOAD entries with file bytes put at [address, address + length); empty when one
  // of them lies outside every such entry.
  std::string Loaded(uint32_t address, uint32_t length) const;

  uint32_t U16(size_t at) const;
  uint32_t U32(size_t at) const;
  std::string bytes;
};

// How an absolute file loaded by its PT_LOAD entries (their file bytes at their addresses) differs from its
// S-record twin (the S1, S2 and S3 data records): empty when both hold the same bytes at the same addresses.
std::string TwinDifference(const std::string &absolute, const std::string &twin);
// TwinDifference for every absolute file of a folder that has a twin beside it (same base name, "SX").
std::string TwinDifferences(const std::string &folder);

// What the start-up code does with the startup data of objgen's StartupType: clears the areas of the zero-out
// table, then copies each copy-down block to its destination, in `memory` (bytes by address). The tables are
// read from the image at the start of .startData. Answers what could not be read, or "".
std::string ReplayStartup(const AbsImage &image, std::map<uint32_t, uint8_t> &memory);

// Bytes written as hexadecimal pairs ("8002AA55").
std::string Hex(const std::string &bytes);

// Bytes of an Intel hex file (the peers' output) by address.
std::map<uint32_t, uint8_t> IntelHex(const std::string &text);
// Bytes of an S-record file (S1, S2 and S3 records) by address.
std::map<uint32_t, uint8_t> SRecords(const std::string &text);
// The bytes of an image from an address on, as long as they run without a gap, up to `size`.
std::string Span(const std::map<uint32_t, uint8_t> &image, uint32_t at, uint32_t size);
