// Test generator: ELF objects and absolute files as the tool set's assemblers lay them out, ELF archives,
// native libraries and debug information, good and damaged, written byte by byte.
//
// An object holds, in this order: the null section, .symtab, .strtab, the sections added (from index 3),
// one ".rela." section per section with relocations, .note and .shstrtab. The layout of the last build is
// kept so that tests can damage exactly the field they mean.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace objgen {

// ELF section types and flags.
inline constexpr uint32_t PROGBITS = 1, SYMTAB = 2, STRTAB = 3, RELA = 4, NOTE = 7, NOBITS = 8, REL = 9;
inline constexpr uint32_t W = 1, A = 2, X = 4, NOINIT = 0x80000000;
// Symbol types and bindings.
inline constexpr uint8_t NOTYPE = 0, OBJECT = 1, FUNC = 2, SECTION = 3, FILE_SYM = 4, SPECIAL = 13;
inline constexpr uint8_t LOCAL = 0, GLOBAL = 1, WEAK = 2;
inline constexpr uint16_t SHN_UNDEF = 0, SHN_ABS = 0xFFF1, SHN_COMMON = 0xFFF2;

// Machine numbers.
inline constexpr uint16_t CORLA = 53, PINDAR = 0x4D08, SABIK = 0x4D05;

struct Section {
  Section(std::string name = "", uint32_t type = PROGBITS, uint32_t flags = 0, uint32_t addr = 0,
          std::string data = "", uint32_t noBitsSize = 0, uint32_t link = 0, uint32_t info = 0,
          uint32_t entsize = 0)
      : name(std::move(name)), type(type), flags(flags), addr(addr), data(std::move(data)),
        noBitsSize(noBitsSize), link(link), info(info), entsize(entsize) {}
  std::string name;
  uint32_t type;
  uint32_t flags;
  uint32_t addr;
  std::string data; // bytes (none for NOBITS)
  uint32_t noBitsSize;
  uint32_t link;
  uint32_t info;
  uint32_t entsize;
};

struct Symbol {
  std::string name;
  uint32_t value = 0;
  uint32_t size = 0;
  uint8_t type = NOTYPE;
  uint8_t binding = LOCAL;
  uint16_t shndx = 0;
};

struct Relocation {
  uint32_t section; // the section index the relocation applies to
  uint32_t offset;
  uint32_t symbol;
  uint8_t type;
  uint32_t addend;
};

// Where the parts of the last build lie.
struct Layout {
  uint32_t shoff = 0;
  uint32_t sectionCount = 0;
  uint32_t symtabOffset = 0;
  uint32_t strtabOffset = 0;
  uint32_t noteOffset = 0;
  std::vector<uint32_t> sectionOffsets; // by section index
  uint32_t SectionHeader(uint32_t index) const { return shoff + 40 * index; }
};

class ElfObject {
public:
  uint16_t machine = CORLA;
  uint16_t type = 1; // 1 relocatable, 2 executable
  uint32_t entry = 0;
  bool bigEndian = true;
  int32_t model = 's';      // memory-model letter of note 4 (-1: no note 4)
  char producer = 'A';      // note 8 (0: no note 8)
  uint16_t noteMachine = 0; // machine in note 4 (0: the header's)
  std::string noteName = "PELRIX AG";
  std::string dateText = "01/02/03";
  bool notes = true;
  // How notes lie: packed (the assemblers' classic layout), each field padded to 4 bytes with the padding
  // counted in its size, or padded without it (as ELF has it).
  enum class NoteLayout { Packed, PaddingCounted, Padded } noteLayout = NoteLayout::Packed;

  // Adds a section; answers its index.
  uint32_t AddSection(const Section &section);
  uint32_t Code(const std::string &name, const std::string &bytes, uint32_t addr = 0);
  uint32_t Data(const std::string &name, const std::string &bytes, uint32_t addr = 0);
  uint32_t Const(const std::string &name, const std::string &bytes, uint32_t addr = 0);
  uint32_t Bss(const std::string &name, uint32_t size, uint32_t addr = 0);
  // Adds a symbol; answers its number (the null symbol is 0).
  uint32_t AddSymbol(const Symbol &symbol);
  uint32_t Sym(const std::string &name, uint8_t type, uint8_t binding, uint16_t shndx, uint32_t value = 0,
               uint32_t size = 0);
  uint32_t SectionSymbol(uint16_t shndx);
  void AddRelocation(uint32_t section, uint32_t offset, uint32_t symbol, uint8_t type, uint32_t addend);

  std::string Build();
  const Layout &LastLayout() const { return layout_; }
  const std::vector<Section> &Sections() const { return sections_; }

private:
  std::vector<Section> sections_; // added ones, from index 3
  std::vector<Symbol> symbols_;   // after the null symbol
  std::vector<Relocation> relocations_;
  Layout layout_;
};

// Byte helpers (big-endian unless said otherwise).
void Put16(std::string &bytes, uint16_t value, bool big = true);
void Put32(std::string &bytes, uint32_t value, bool big = true);
void Patch16(std::string &bytes, size_t at, uint16_t value, bool big = true);
void Patch32(std::string &bytes, size_t at, uint32_t value, bool big = true);
uint32_t Read32(const std::string &bytes, size_t at, bool big = true);

// An ELF archive of the members {name field, bytes}; names are written as given into the 16-byte field.
std::string Archive(const std::vector<std::pair<std::string, std::string>> &members);
// The member name field as GNU ar writes it: the name followed by '/'.
std::string GnuName(const std::string &name);

// A native library: header (kind 0x82), the member images, the directory with the letter, the trailer.
// `trailerExtra` is added to the trailer's distance (tests of the 16-bit fallback).
std::string NativeLibrary(const std::vector<std::pair<std::string, std::string>> &members, char letter = 'B',
                          uint32_t trailerExtra = 0);

// DWARF 2 debug information of one compilation unit (address size 4), written entry by entry.
class Dwarf2 {
public:
  Dwarf2();
  // Entries; each answers its offset in .debug_info. Reference attributes are patched by Ref().
  uint32_t CompileUnit(const std::string &name);
  uint32_t Variable(const std::string &name, uint32_t address);
  uint32_t Structure(const std::string &name, uint32_t byteSize); // has children
  uint32_t Member(const std::string &name, uint32_t offset);
  uint32_t BaseType(const std::string &name, uint32_t byteSize);
  uint32_t Pointer(uint32_t byteSize);
  uint32_t Typedef(const std::string &name);
  void EndChildren();
  // Makes the type reference of the entry at `entry` (a variable, member, pointer or typedef) point at
  // `target`.
  void Ref(uint32_t entry, uint32_t target);
  // Starts a second unit (the same abbreviations).
  void NextUnit();
  std::string Info() const; // with the unit lengths filled in
  std::string Abbrev() const { return abbrev_; }
  uint8_t addressSize = 4;

private:
  std::string info_;
  std::string abbrev_;
  std::vector<uint32_t> unitStarts_;
  std::vector<std::pair<uint32_t, uint32_t>> refFields_; // entry offset -> offset of its ref4 field
};

// DWARF 1.1 entries of a .debug section.
class Dwarf1 {
public:
  // Each answers the entry's offset. Attributes are added to the last entry begun.
  uint32_t Entry(uint16_t tag);
  void Name(const std::string &name);
  void Location(uint32_t value);        // a block with OP_ADDR/OP_CONST
  void MemberLocation(uint32_t offset); // OP_CONST offset, OP_ADD
  void ByteSize(uint32_t size);
  void FundType(uint16_t type);
  void UserType(uint32_t reference);
  void ModUserType(uint32_t reference); // pointer to a user type
  void Sibling(uint32_t reference);
  void Padding(uint32_t length); // a null entry of that length (at least 4)
  void Raw(uint16_t attribute, const std::string &bytes);
  std::string Bytes(); // with the lengths filled in

private:
  void Close();
  std::string bytes_;
  int64_t open_ = -1;
};

// The runtime's startup data as a compiler describes it (the startup tests and the fuzz seeds): its type in
// DWARF 2, the 300 bytes of a variable that the startup code copies down, and a whole input with _Startup,
// main, that variable and _startupData. The damage makes layouts no compiler writes.
enum class StartupDamage { None, TypePastUnit, PointerToItself, ZeroSizeCount };
Dwarf2 StartupType(StartupDamage damage = StartupDamage::None);
std::string StartupTableBytes();
// With `routines`, the input also has an initialisation routine (in .init) and a finalisation routine
// (in .fini), 2 bytes each.
std::string StartupObject(bool routines = false, StartupDamage damage = StartupDamage::None);
// An input with _startupData and its type alone, for the processor `machine`: the runtime's part of a
// program whose _Startup and main an assembler wrote.
std::string StartupDataObject(uint16_t machine);

} // namespace objgen
