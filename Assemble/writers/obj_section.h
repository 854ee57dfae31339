// ObjSection: one output section of the object builder while a file is built.
#pragma once

#include "Assemble/writers/chunk_buffer.h"
#include "Assemble/writers/relocation_kinds.h"

#include <cstdint>
#include <string>
#include <vector>

// Symbol numbers inside the builder: below this, the position (from 0) of an entry in
// the kernel's object-symbol list; kSectionSymbolBase + n the n-th section symbol
// (n from 1, in section creation order).
inline constexpr std::uint32_t kSectionSymbolBase = 0x400000;

struct ObjSection {
  ChunkBuffer bytes;
  std::string name;
  std::uint32_t kind = 0; // ELF library kind: 4 code, 2 data, 3 zero-initialised, 1 read-only, 6 debug
  std::uint32_t alignment = 1;
  // Relocations, info = builder symbol number << 8 | type. Code and data sections keep
  // them in ascending offset order; debug sections in creation order, written newest
  // first.
  std::vector<ElfRelocation> fixups;
  bool debug = false;
  std::uint32_t sectionSymbol = 0; // kSectionSymbolBase + n
  std::uint32_t address = 0;       // sh_addr
  std::int32_t kernelSection = -1; // object-model section entry number; -1 for debug sections
  std::uint32_t size = 0;          // starting size of a zero-initialised section
  bool receivedBlock = false;
};
