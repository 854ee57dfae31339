// The kernel object model: what the assembler kernel's object pass hands to the
// object builder for one source file.
//
// Order of use, per source file:
//   BeginFile
//   AddSection for every kernel section, in the kernel's section order
//   for each section that holds bytes:
//     BeginBlock(section); AddFixup / AddLineEntry while the target's code items are
//     walked; the object builder consumes the block (ObjectBuilder::CodeBlock or
//     DataBlock); EndBlock
//   AddObjectSymbol for the labels and symbols
//   the object builder's Finish (it takes the symbol list the kernel builds from these
//   entries, see object_builder.h)
//   EndFile
//
// Records are numbered from 0 in the order added; the "by number" readers answer
// nullptr beyond the count.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One kernel section.
struct SectionEntry {
  std::string name;
  // 1 code (the kernel section's flag 1 is set), 2 data.
  std::uint8_t kind = 2;
  // 0 code or initialised data; 4 zero-initialised; 8 constant (see SectionAttribute).
  std::uint8_t attribute = 0;
  // The section's address when it is placed at a fixed address, else 0.
  std::uint32_t address = 0;
  // The section's size in bytes (its location counter). The builder uses it for a
  // section that holds only reserved space: it is written as a zero-initialised
  // section of this size, so that the symbols defined in it lie inside it.
  std::uint32_t size = 0;
};

// Section kind and attribute byte from the kernel section's flags: bit 1 code or
// initialised data, bit 2 reserved space, bit 4 initialised data.
constexpr std::uint8_t SectionKindFromFlags(std::uint32_t flags) { return (flags & 1) != 0 ? 1 : 2; }
constexpr std::uint8_t SectionAttribute(std::uint32_t flags) {
  if ((flags & 1) != 0)
    return 0;
  if ((flags & 2) != 0)
    return (flags & 4) != 0 ? 0 : 4;
  if ((flags & 4) != 0)
    return 8;
  return 4;
}

// A field of the block's bytes that the linker must patch.
struct FixupEntry {
  char letter = 0;          // fix-up letter chosen by the target's encoder
  std::uint32_t offset = 0; // offset of the field in the section
  // Symbol reference: below 0x400000 the position (from 0) of the referenced symbol in
  // the object-symbol list handed to ObjectBuilder::Finish.
  std::uint32_t symbol = 0;
  // The constant part of the expression (the field's bytes already hold it).
  std::int32_t value = 0;
};

// One code item of the block with a non-zero size.
struct LineEntry {
  std::uint32_t endOffset = 0; // offset + size of the code item
  std::uint32_t offset = 0;    // offset of the code item in the section
  std::uint32_t line = 0;      // line number in the debug listing
};

// The kernel's type record of a label: its size and element layout.
struct ObjectTypeDescriptor {
  std::uint32_t kind = 0; // 1 plain value, 0x0022, 0x0042, 0x000A elements, 0x2002 array, 0x4000 address
  std::uint32_t elementSize = 0; // bytes per element
  std::uint32_t elementKind = 0; // kind of the element descriptor
  std::uint32_t count = 0;       // number of elements of an array
};

struct ObjectSymbolMember {
  std::string name;
  std::int32_t offset = 0;
  std::uint32_t size = 0;
};

// One label or symbol that the object file must carry. The flags word and the choice
// of labels belong to the kernel's object pass; the builder reads only the ObjSymbol
// list the kernel makes from these entries.
struct ObjectSymbolEntry {
  std::uint32_t flags = 0;
  std::string name;
  ObjectTypeDescriptor type;
  std::uint32_t size = 0;
  std::string sectionName;
  std::int32_t sectionNumber = 0;
  std::int32_t offset = 0;  // value within its section, or the absolute value
  std::int32_t through = 0; // the symbol it is defined through
  std::int32_t value = 0;   // base value for a symbol defined relative to another object
  std::vector<ObjectSymbolMember> members;
};

class ObjectModel {
public:
  // Start of the object pass: all lists empty.
  void BeginFile();
  // End of the source file: all lists destroyed.
  void EndFile();

  std::uint32_t AddSection(SectionEntry entry);
  std::uint32_t SectionCount() const { return static_cast<std::uint32_t>(sections_.size()); }
  const SectionEntry *SectionByNumber(std::uint32_t number) const;

  // A block holds the fix-ups and line entries of one section's bytes.
  void BeginBlock(std::uint32_t section);
  void EndBlock();
  bool InBlock() const { return inBlock_; }
  std::uint32_t BlockSection() const { return blockSection_; }

  void AddFixup(char letter, std::uint32_t offset, std::uint32_t symbol, std::int32_t value);
  std::uint32_t FixupCount() const { return static_cast<std::uint32_t>(fixups_.size()); }
  const FixupEntry *FixupByNumber(std::uint32_t number) const;

  // With ordered set (ELF output, always) the entry is inserted in ascending order of
  // offset, after the entries with an equal offset; otherwise appended.
  void AddLineEntry(std::uint32_t endOffset, std::uint32_t offset, std::uint32_t line, bool ordered = true) {
    // Items arrive in ascending offsets: the entry then simply goes last.
    if (!ordered || lines_.empty() || lines_.back().offset <= offset)
      lines_.push_back(LineEntry{endOffset, offset, line});
    else
      InsertLineEntry(LineEntry{endOffset, offset, line});
  }
  // The last entry reaches to `endOffset` (a further item of its line).
  void ExtendLastLine(std::uint32_t endOffset) {
    if (!lines_.empty())
      lines_.back().endOffset = endOffset;
  }
  std::uint32_t LineCount() const { return static_cast<std::uint32_t>(lines_.size()); }
  const LineEntry *LineByNumber(std::uint32_t number) const {
    return number < lines_.size() ? &lines_[number] : nullptr;
  }
  // The block's line entries, in order.
  std::span<const LineEntry> Lines() const { return lines_; }
  const LineEntry *FirstLine() const { return LineByNumber(0); }
  const LineEntry *LastLine() const { return lines_.empty() ? nullptr : &lines_.back(); }

  std::uint32_t AddObjectSymbol(ObjectSymbolEntry entry);
  std::uint32_t ObjectSymbolCount() const { return static_cast<std::uint32_t>(symbols_.size()); }
  const ObjectSymbolEntry *ObjectSymbolByNumber(std::uint32_t number) const;

private:
  // An entry below the last one: after the entries with an equal or lower offset.
  void InsertLineEntry(const LineEntry &entry);

  std::vector<SectionEntry> sections_;
  std::vector<FixupEntry> fixups_;
  std::vector<LineEntry> lines_;
  std::vector<ObjectSymbolEntry> symbols_;
  bool inBlock_ = false;
  std::uint32_t blockSection_ = 0;
};
