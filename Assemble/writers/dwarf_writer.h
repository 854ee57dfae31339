// The DWARF 2 writer: fills the five debug sections of the object builder
// (.debug_info, .debug_abbrev, .debug_loc, .debug_line, .debug_frame) with one
// compilation unit and its base types, one line-number sequence per code section, a
// label entry per code label, a variable entry per data label and one common
// information entry. Multi-byte numbers go in most significant byte first.
//
// In a relocatable file addresses are written by the target's WriteDebugAddress,
// which records their relocations; in an absolute file they are plain 4-byte values.
#pragma once

#include "Assemble/writers/obj_section.h"
#include "Assemble/writers/object_model.h"
#include "Assemble/writers/target_parameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct DwarfUnitNames {
  std::string name;       // DW_AT_name: the debug listing's file name
  std::string producer;   // DW_AT_producer: the chip maker's name
  std::string compDir;    // DW_AT_comp_dir: the source file's directory
  std::string sourceName; // line-program file entry: the file whose lines the line entries count
};

struct DwarfLine {
  std::uint32_t line = 0;
  std::uint32_t offset = 0;
};

// The five debug sections, in creation order.
struct DwarfSections {
  ObjSection *info = nullptr;
  ObjSection *abbrev = nullptr;
  ObjSection *loc = nullptr;
  ObjSection *line = nullptr;
  ObjSection *frame = nullptr;
};

inline constexpr std::string_view kDwarfTooManyAttributes = "to many attributes for DWARF2.0 Output";
inline constexpr std::string_view kDwarfOpcodeTooLarge = "special opcode too large";

class DwarfWriter {
public:
  using Warning = std::function<void(std::string_view text)>;

  DwarfWriter(const WriterTarget &target, bool relocatable, Warning warning);

  // Writes the headers, the common information entry, the line-program header, the
  // compilation unit and the base types.
  void Start(const DwarfSections &sections, const DwarfUnitNames &names);
  // One sequence for a code section; nothing for a section without line entries. end: the offset of the
  // first byte after the sequence's last instruction, where the sequence ends.
  void LineSequence(std::uint32_t sectionSymbol, std::uint32_t sectionAddress,
                    std::span<const DwarfLine> lines, std::uint32_t end);
  // The same for the line entries of an object-model block whose offsets start at base in the section.
  void LineSequence(std::uint32_t sectionSymbol, std::uint32_t sectionAddress,
                    std::span<const LineEntry> lines, std::uint32_t base, std::uint32_t end);
  // symbol: the builder symbol number (relocatable); address: the symbol's address
  // (absolute file).
  void LabelEntry(std::string_view name, std::uint32_t symbol, std::uint32_t address, std::uint32_t size);
  // info: the type information word (0x2000 array; 0x08, 0x20, 0x40 element size 1, 2, 4).
  void VariableEntry(std::string_view name, std::uint32_t symbol, std::uint32_t address, std::uint32_t size,
                     std::uint32_t info);
  // The zero entry ending the compilation unit's children.
  void EndChildren();
  // Patches the unit and line-program lengths and writes the abbreviation table.
  void Finish();

private:
  struct Abbreviation {
    std::uint32_t code;
    std::uint32_t tag;
    bool children;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  };

  void BeginEntry(std::uint32_t tag, bool children);
  void Attribute(std::uint32_t attribute, std::uint32_t form);
  void EndEntry();
  std::uint32_t LookUpAbbreviation();
  // Whether the entry being written has the abbreviation's tag, children flag and attribute pairs.
  bool EntryHasShape(const Abbreviation &abbreviation) const;
  void Put32DebugRelocated(ObjSection &section, std::uint32_t symbol);
  void PutAddress(ObjSection &section, std::uint32_t symbol, std::uint32_t value, std::uint32_t address);
  std::uint32_t ArrayTypeEntry(std::uint32_t elementSize, std::uint32_t totalSize);
  template <class Line>
  void Sequence(std::uint32_t sectionSymbol, std::uint32_t sectionAddress, std::span<const Line> lines,
                std::uint32_t base, std::uint32_t end);
  // The line program's registers while a sequence is written: every sequence starts at address 0 (in
  // minimum-instruction units), line 1.
  struct LineRegisters {
    std::uint32_t address = 0;
    std::uint32_t line = 1;
  };
  // One row's opcodes into out (room for kLongestRow bytes); answers the bytes written.
  static std::uint32_t LineRow(LineRegisters &registers, std::uint32_t unit, std::uint32_t line,
                               std::uint32_t offset, std::uint8_t *out);
  // A row that no special opcode expresses: advance_line, advance_pc and copy.
  static std::uint32_t StandardLineRow(std::int64_t delta, std::int64_t advance, std::uint8_t *out);

  const WriterTarget &target_;
  TargetParameters parameters_;
  std::uint8_t debugRelocationType_;
  bool relocatable_;
  Warning warning_;
  DwarfSections sections_;

  // The entry being written.
  std::uint32_t entryTag_ = 0;
  bool entryChildren_ = false;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entryPairs_;
  std::uint32_t entryCodePosition_ = 0;

  std::array<std::vector<Abbreviation>, 37> chains_; // each chain's head is its last element
  std::uint32_t nextCode_ = 128;
  // Where the abbreviation found or made last stands (none before the first).
  struct AbbreviationPlace {
    std::size_t chain = SIZE_MAX;
    std::size_t index = 0;
  };
  AbbreviationPlace lastFound_;

  std::uint32_t baseTypeByte_ = 0;
  std::uint32_t baseTypeShort_ = 0;
  std::uint32_t baseTypeLong_ = 0;
};
