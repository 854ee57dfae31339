// Helpers for the writers' tests: temporary folders, a small ELF32 reader that checks
// files independently of the writer, and a runner for readelf.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wtest {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Names of the entries, sorted (hidden temporary files included).
  std::vector<std::string> Entries() const;

private:
  std::string path_;
};

std::vector<std::uint8_t> ReadBytes(const std::string &path);
std::string ReadText(const std::string &path);
bool Exists(const std::string &path);
std::vector<std::string> Lines(const std::string &text);

struct SectionRow {
  std::string name;
  std::uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0, align = 0,
                entsize = 0;
};
struct ProgramRow {
  std::uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0, align = 0;
};
struct SymbolRow {
  std::string name;
  std::uint32_t value = 0, size = 0;
  std::uint8_t info = 0, other = 0;
  std::uint16_t shndx = 0;
  std::uint32_t section = 0; // shndx, or for SHN_XINDEX its word in the SHT_SYMTAB_SHNDX section
};
struct RelocationRow {
  std::uint32_t offset = 0, info = 0, addend = 0;
};
struct NoteRow {
  std::uint32_t nameSize = 0, descSize = 0, type = 0;
  std::string name;
  std::vector<std::uint8_t> desc;
};

// Reads an ELF32 file of either byte order.
class ElfImage {
public:
  explicit ElfImage(std::vector<std::uint8_t> bytes);
  bool BigEndian() const { return bytes_[5] == 2; }
  std::uint16_t Type() const { return U16(16); }
  std::uint16_t Machine() const { return U16(18); }
  std::uint32_t Entry() const { return U32(24); }
  std::uint32_t PhOff() const { return U32(28); }
  std::uint32_t ShOff() const { return U32(32); }
  std::uint16_t EhSize() const { return U16(40); }
  std::uint16_t PhEntSize() const { return U16(42); }
  std::uint16_t PhNum() const { return U16(44); }
  std::uint16_t ShEntSize() const { return U16(46); }
  std::uint16_t ShNum() const { return U16(48); }
  std::uint16_t ShStrNdx() const { return U16(50); }

  const std::vector<SectionRow> &Sections() const { return sections_; }
  const std::vector<ProgramRow> &Programs() const { return programs_; }
  std::vector<std::string> SectionNames() const;
  const SectionRow *Section(std::string_view name) const;
  int SectionIndex(std::string_view name) const;
  std::vector<std::uint8_t> Contents(const SectionRow &section) const;
  std::vector<SymbolRow> Symbols() const;
  std::vector<RelocationRow> Relocations(std::string_view sectionName) const;
  // Notes of the first NOTE section; aligned: names and descriptors padded to 4 bytes.
  std::vector<NoteRow> Notes(bool aligned) const;
  const std::vector<std::uint8_t> &Bytes() const { return bytes_; }

  std::uint16_t U16(std::size_t at) const;
  std::uint32_t U32(std::size_t at) const;

private:
  std::vector<std::uint8_t> bytes_;
  std::vector<SectionRow> sections_;
  std::vector<ProgramRow> programs_;
};

struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a program (found along PATH) with its arguments, capturing both outputs.
CommandResult Run(const std::vector<std::string> &argv);
bool ReadelfAvailable();

// Bytes from a list of numbers and texts, for expected values.
std::vector<std::uint8_t> BytesOf(std::initializer_list<int> values);

} // namespace wtest
