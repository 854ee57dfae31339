// The object builder: writes a source file's relocatable object file (-F2) or
// absolute file (with its S-record twin) from the object model, through the chunk
// buffers, the DWARF 2 writer and the ELF writing library.
//
// What the kernel hands over, per source file:
//   1. ObjectBuilder builder(target, request, reporter);   // start: the five debug
//      sections are created and their headers written
//   2. builder.RegisterSections(model);                    // once the model's sections
//      are complete (relocatable and absolute files alike)
//   3. for each section with flag 1 (code or initialised data): with the model's block
//      for it open (its fix-ups and line entries added), builder.CodeBlock(model, bytes);
//      for each section with flag 4 and without flag 1: builder.DataBlock(model, bytes);
//      a section with reserved space only gets no block
//   4. builder.Finish(symbols, translationList, absEntry); // the symbol list the kernel
//      builds from the model's object-symbol entries (ObjSymbol below)
//
// Resulting relocatable file: null, .symtab, .strtab, .debug_info, .debug_abbrev,
// .debug_loc, .debug_line, .debug_frame, the source's sections in the kernel's order,
// ".rela." + name for every section with fix-ups, .note, .shstrtab. An absolute file
// has the same sections without debug relocations, e_type 2, its entry address and a
// program header table holding only the table's own entry (see ElfLayout). The default
// section "_SEC000000" is left out when nothing was put into it (no bytes, no size, no
// fix-ups and no symbol in it).
//
// Every number is big-endian (the targets' byte order). Failures are reported through
// the ObjectReporter; an ELF library failure leaves no file behind.
#pragma once

#include "Assemble/writers/dwarf_writer.h"
#include "Assemble/writers/obj_section.h"
#include "Assemble/writers/object_model.h"
#include "Assemble/writers/target_parameters.h"

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum class ObjectFileKind { Relocatable, Absolute };

// The texts of the tool that reach the file.
struct ObjectToolTexts {
  std::string makerName = "NORVANE";  // DW_AT_producer
  std::string productName = "Zantro"; // producer note
  std::uint32_t versionNumber = 2700; // version note
};

struct ObjectFileRequest {
  ObjectFileKind kind = ObjectFileKind::Relocatable;
  // The output file name the kernel built ("test.o", "test.abs" or the template's
  // result); the ELF library opens it through the object or absolute search path.
  std::string outputName;
  // The source file as the command line named it: the directory and base name of the
  // debug information.
  std::string sourceName;
  // DW_AT_name: the debug listing whose line numbers the line entries carry; empty
  // means the source's base name with the extension ".dbg".
  std::string debugListingName;
  // The line program's file entry: where that listing is written (its lines are the
  // listing's, which differ from the source's after an INCLUDE or a macro call); empty
  // means the source as the command line named it.
  std::string debugListingPath;
  char memoryModel = 's'; // the note word
  ObjectToolTexts texts;
};

// ObjSymbol::section of an absolute symbol: beyond every section entry number, however
// many sections a file has.
inline constexpr std::int32_t kObjAbsoluteSection = INT32_MAX;

// One entry of the kernel's object-symbol list, as the builder reads it.
struct ObjSymbol {
  std::string name;        // empty: written as an all-zero entry
  std::uint32_t value = 0; // offset in its section; in an absolute file its address
  std::uint32_t size = 0;
  // Object-model section entry number + 1; kObjAbsoluteSection absolute; 0 or less
  // undefined. For type 13 a value written unchanged, or, for the symbols of the
  // translation list, a builder symbol number.
  std::int32_t section = 0;
  std::uint8_t type = 0;      // 0 none, 1 object, 2 function, 13 defined through another symbol
  std::uint8_t binding = 0;   // 0 local, 1 global; + 8: no type and no size
  std::uint32_t info = 0;     // type information word: 0x2000 array; 0x08, 0x20, 0x40 size 1, 2, 4
  std::uint32_t elfIndex = 0; // set by Finish
};

// The ABSENTRY label of an absolute file.
struct AbsoluteEntry {
  std::string label;
  std::int32_t section = 0; // object-model section entry number + 1 where it is defined
  std::uint32_t offset = 0; // its offset in that section
};

// Message kinds of ObjectReporter::text.
enum ObjectMessageKind { kObjectFatal = 0, kObjectError = 1, kObjectWarning = 2, kObjectPlain = 4 };

inline constexpr int kMessageBadAbsEntry = 1201;
inline constexpr std::string_view kBadAbsEntryText =
    "Label %s referenced in directive ABSENTRY. Only labels defined in a code segment are allowed in the "
    "ABSENTRY directive";

// An output that could not be written (the argument is the whole text).
inline constexpr int kMessageCannotWrite = 2338;

struct ObjectReporter {
  // An unnumbered message of the given kind.
  std::function<void(int kind, std::string_view text)> text;
  // A numbered message with one text argument (1201 with the label).
  std::function<void(int number, std::string_view argument)> numbered;
};

class ObjectBuilder {
public:
  // target must outlive the builder (the targets are static records).
  ObjectBuilder(const WriterTarget &target, ObjectFileRequest request, ObjectReporter reporter);
  ObjectBuilder(const ObjectBuilder &) = delete;
  ObjectBuilder &operator=(const ObjectBuilder &) = delete;

  void RegisterSections(const ObjectModel &model);
  // The bytes of the section whose block is open in the model, with its fix-ups and
  // line entries.
  void CodeBlock(const ObjectModel &model, std::span<const std::uint8_t> bytes);
  // The same without line entries.
  void DataBlock(const ObjectModel &model, std::span<const std::uint8_t> bytes);
  // Numbers the symbols, writes their debug entries and the file. translationList:
  // positions in symbols of the type-13 symbols defined through another symbol.
  // Answers whether the file was written.
  bool Finish(std::vector<ObjSymbol> &symbols, std::span<const std::uint32_t> translationList,
              const std::optional<AbsoluteEntry> &absEntry);

  // For tests: the sections in creation order.
  const std::vector<std::unique_ptr<ObjSection>> &Sections() const { return sections_; }

private:
  ObjSection &CreateSection(std::string name, std::uint32_t kind, bool debug);
  ObjSection *SectionForKernel(std::int32_t kernelSection);
  void Block(const ObjectModel &model, std::span<const std::uint8_t> bytes, bool code);
  void Report(int kind, std::string_view text);
  bool ReportElfFailure();
  bool Relocatable() const { return request_.kind == ObjectFileKind::Relocatable; }

  const WriterTarget &target_;
  ObjectFileRequest request_;
  ObjectReporter reporter_;
  DwarfWriter dwarf_;
  std::vector<std::unique_ptr<ObjSection>> sections_;
  std::unordered_map<std::string, std::size_t> sectionsByName_; // name -> index in sections_
  std::vector<std::int32_t> kernelToSection_; // object-model entry number -> index in sections_
  std::uint32_t nextSectionSymbol_ = 1;
};
