/*
 * Builds binary test input in memory as std::string bytes: ELF objects, archives, native libraries
 * and two generations of DWARF debug data. An ElfObject collects sections, symbols and
 * relocations, and Build() turns them into one image, recording where each section landed. The
 * DWARF writers append entries and patch lengths and type references in afterwards, so their bytes
 * are taken once the last entry is written. The startup functions at the end combine both:
 * StartupType() describes a structure, and the object builders put that description beside the
 * code and data it belongs to.
 */
#include "objgen.h"

#include <cstdio>
#include <tuple>

#include "COMMON/files.h"

namespace objgen {

void Put16(std::string &bytes, uint16_t value, bool big) {
  if (big) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value);
  } else {
    bytes += static_cast<char>(value);
    bytes += static_cast<char>(value >> 8);
  }
}

void Put32(std::string &bytes, uint32_t value, bool big) {
  for (int i = 0; i < 4; ++i) {
    // Big-endian takes the shifts 24, 16, 8, 0 and little-endian 0, 8, 16, 24; the cast then keeps
    // the low byte.
    int shift = big ? 24 - 8 * i : 8 * i;
    bytes += static_cast<char>(value >> shift);
  }
}

// Replaces two bytes with two, so later offsets stay valid. Both bytes must already exist:
// std::string::replace throws if `at` lies past the end, and one byte short of it the string would
// grow.
void Patch16(std::string &bytes, size_t at, uint16_t value, bool big) {
  std::string b;
  Put16(b, value, big);
  bytes.replace(at, 2, b);
}

void Patch32(std::string &bytes, size_t at, uint32_t value, bool big) {
  std::string b;
  Put32(b, value, big);
  bytes.replace(at, 4, b);
}

// Gathers the value from its most significant byte down, which is at `at` in big-endian data and
// at `at + 3` in little-endian data. There is no bounds check, so four bytes must be present from
// `at`.
uint32_t Read32(const std::string &bytes, size_t at, bool big) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    uint8_t b = static_cast<uint8_t>(bytes[at + (big ? i : 3 - i)]);
    v = v << 8 | b;
  }
  return v;
}

uint32_t ElfObject::AddSection(const Section &section) {
  sections_.push_back(section);
  // Indices 0 to 2 belong to the null section, .symtab and .strtab, so the first added section
  // gives 1 + 2 = 3. Build() must keep this order, because symbols and relocations store the
  // index.
  return static_cast<uint32_t>(sections_.size() + 2);
}

uint32_t ElfObject::Code(const std::string &name, const std::string &bytes, uint32_t addr) {
  return AddSection({name, PROGBITS, A | X, addr, bytes});
}

uint32_t ElfObject::Data(const std::string &name, const std::string &bytes, uint32_t addr) {
  return AddSection({name, PROGBITS, W | A, addr, bytes});
}

uint32_t ElfObject::Const(const std::string &name, const std::string &bytes, uint32_t addr) {
  return AddSection({name, PROGBITS, A, addr, bytes});
}

// The data stays empty and the size travels in noBitsSize, so the section takes no room in the
// image while its header still reports the size.
uint32_t ElfObject::Bss(const std::string &name, uint32_t size, uint32_t addr) {
  Section s{name, NOBITS, W | A, addr};
  s.noBitsSize = size;
  return AddSection(s);
}

uint32_t ElfObject::AddSymbol(const Symbol &symbol) {
  symbols_.push_back(symbol);
  // The size after the push is the symbol's number, since the null symbol takes 0: the first one
  // added is 1.
  return static_cast<uint32_t>(symbols_.size());
}

uint32_t ElfObject::Sym(const std::string &name, uint8_t type, uint8_t binding, uint16_t shndx,
                        uint32_t value, uint32_t size) {
  return AddSymbol({name, value, size, type, binding, shndx});
}

// The empty name ends up as name offset 0, so the symbol is identified by its section index alone.
uint32_t ElfObject::SectionSymbol(uint16_t shndx) { return Sym("", SECTION, LOCAL, shndx); }

// Nothing is checked here. Build() picks relocations up by comparing `section` with the indices of
// the added sections, so an entry with another index is not written.
void ElfObject::AddRelocation(uint32_t section, uint32_t offset, uint32_t symbol, uint8_t type,
                              uint32_t addend) {
  relocations_.push_back({section, offset, symbol, type, addend});
}

namespace {

// An ELF string table under construction. It starts with a NUL so that offset 0 reads as the empty
// name; a name added twice is stored twice.
struct Names {
  std::string table{std::string(1, '\0')};
  uint32_t Add(const std::string &name) {
    if (name.empty())
      return 0;
    uint32_t at = static_cast<uint32_t>(table.size());
    table += name;
    table += '\0';
    return at;
  }
};

// Writes the three words name size, description size and type, then both fields. With a
// 9-character name the size including the NUL is 10: Packed writes 10 and no padding, Padded
// writes 10 and two extra zeros, PaddingCounted writes 12 and the same two zeros.
void PutNote(std::string &out, const std::string &name, uint32_t type, const std::string &desc, bool big,
             ElfObject::NoteLayout layout = ElfObject::NoteLayout::Packed) {
  auto padding = [layout](size_t size) {
    // Rounds up to a multiple of 4 and answers the difference: 10 gives 12 - 10 = 2, and 8 gives
    // 0.
    return layout == ElfObject::NoteLayout::Packed ? size_t{0} : ((size + 3) & ~size_t{3}) - size;
  };
  bool counted = layout == ElfObject::NoteLayout::PaddingCounted;
  size_t nameSize = name.size() + 1;
  Put32(out, static_cast<uint32_t>(nameSize + (counted ? padding(nameSize) : 0)), big);
  Put32(out, static_cast<uint32_t>(desc.size() + (counted ? padding(desc.size()) : 0)), big);
  Put32(out, type, big);
  out += name;
  // The 1 is the name's terminator, which nameSize already counts; the padding follows it.
  out.append(1 + padding(nameSize), '\0');
  out += desc;
  out.append(padding(desc.size()), '\0');
}

} // namespace

// Works on copies of the added sections, so an object can be extended and built again; layout_
// then describes the newest image. Section contents are settled first, then offsets, then the
// section headers, and the ELF header last because it needs the header table's position.
std::string ElfObject::Build() {
  bool big = bigEndian;
  // All sections: null, .symtab, .strtab, the added ones, relocations, .note, .shstrtab.
  std::vector<Section> all;
  all.push_back(Section{"", 0});
  Section symtab{".symtab", SYMTAB};
  // Names the section holding the symbol names, .strtab at index 2.
  symtab.link = 2;
  symtab.entsize = 16;
  all.push_back(symtab);
  all.push_back(Section{".strtab", STRTAB});
  for (const Section &s : sections_)
    all.push_back(s);

  Names symbolNames;
  // The null symbol: one entry of 16 zero bytes.
  std::string symbols(16, '\0');
  uint32_t locals = 1;
  for (const Symbol &s : symbols_) {
    Put32(symbols, symbolNames.Add(s.name), big);
    Put32(symbols, s.value, big);
    Put32(symbols, s.size, big);
    // Binding goes in the high four bits and type in the low four: a GLOBAL FUNC is 1 << 4 | 2 =
    // 0x12.
    symbols += static_cast<char>(s.binding << 4 | (s.type & 0xF));
    symbols += '\0';
    Put16(symbols, s.shndx, big);
    if (s.binding == LOCAL)
      ++locals;
  }
  all[1].data = symbols;
  // ELF wants the index of the first non-local symbol here. Symbols are written in the order they
  // were added, so this count, which includes the null symbol, is that index when the local ones
  // were added first.
  all[1].info = locals;
  all[2].data = symbolNames.table;

  // The bound comes from sections_, not from `all`, so the relocation sections appended in the
  // loop are not visited as targets.
  for (size_t target = 3; target < 3 + sections_.size(); ++target) {
    std::string entries;
    for (const Relocation &r : relocations_) {
      if (r.section != target)
        continue;
      Put32(entries, r.offset, big);
      // The symbol number sits above the 8-bit type: symbol 4 with type 1 gives 0x401.
      Put32(entries, r.symbol << 8 | r.type, big);
      Put32(entries, r.addend, big);
    }
    if (entries.empty())
      continue;
    std::string name = all[target].name;
    // Drops a leading dot to avoid doubling it: \".init\" becomes \".rela.init\", and \"CODE\"
    // becomes \".rela.CODE\".
    Section rela{".rela." + (name.empty() || name[0] != '.' ? name : name.substr(1)), RELA};
    rela.data = entries;
    // For a relocation section, link is the symbol table its entries refer to and info is the
    // section they apply to.
    rela.link = 1;
    rela.info = static_cast<uint32_t>(target);
    rela.entsize = 12;
    all.push_back(rela);
  }

  if (notes) {
    std::string n;
    PutNote(n, noteName, 1, std::string("gen") + '\0', big, noteLayout);
    std::string version;
    Put32(version, 2700, big);
    PutNote(n, noteName, 2, version, big, noteLayout);
    if (model >= 0) {
      std::string word;
      // Machine in the high half, model letter in the low half: machine 53 with 's' (0x73) gives
      // 0x00350073.
      Put32(word, static_cast<uint32_t>((noteMachine ? noteMachine : machine) << 16 | (model & 0xFFFF)), big);
      PutNote(n, noteName, 4, word, big, noteLayout);
    }
    PutNote(n, noteName, 7, dateText, big, noteLayout);
    if (producer)
      PutNote(n, noteName, 8, std::string(1, producer), big, noteLayout);
    all.push_back(Section{".note", NOTE, 0, 0, n});
  }
  // Must stay last: the ELF header names the final index as the section name table, and the note
  // offset is taken from the section just before it.
  all.push_back(Section{".shstrtab", STRTAB});

  Names sectionNames;
  std::vector<uint32_t> nameOffsets;
  for (const Section &s : all)
    nameOffsets.push_back(sectionNames.Add(s.name));
  // Filled only now because the table also holds its own section's name.
  all.back().data = sectionNames.table;

  // Reserves room for the ELF header, so offsets taken from out.size() are already final file
  // offsets.
  std::string out(52, '\0');
  layout_ = Layout();
  layout_.sectionCount = static_cast<uint32_t>(all.size());
  for (const Section &s : all) {
    layout_.sectionOffsets.push_back(static_cast<uint32_t>(out.size()));
    // Sections follow each other without alignment. One with empty data, such as a Bss section,
    // shares its offset with the next.
    out += s.data;
  }
  layout_.symtabOffset = layout_.sectionOffsets[1];
  layout_.strtabOffset = layout_.sectionOffsets[2];
  if (notes)
    layout_.noteOffset = layout_.sectionOffsets[all.size() - 2];
  layout_.shoff = static_cast<uint32_t>(out.size());
  // Ten words per section make the 40 bytes that Layout::SectionHeader() and the header's entry
  // size rely on.
  for (size_t i = 0; i < all.size(); ++i) {
    const Section &s = all[i];
    Put32(out, nameOffsets[i], big);
    Put32(out, s.type, big);
    Put32(out, s.flags, big);
    Put32(out, s.addr, big);
    // The null section's header keeps offset 0, although layout_ records 52 for it.
    Put32(out, i == 0 ? 0 : layout_.sectionOffsets[i], big);
    Put32(out, s.type == NOBITS ? s.noBitsSize : static_cast<uint32_t>(s.data.size()), big);
    Put32(out, s.link, big);
    Put32(out, s.info, big);
    Put32(out, i == 0 ? 0 : 1, big);
    Put32(out, s.entsize, big);
  }

  std::string h;
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one.
  h += "\x7F"
       "ELF";
  // Identification bytes: 32-bit class, then byte order (2 big, 1 little), then version, padded to
  // 16 bytes.
  h += '\x01';
  h += big ? '\x02' : '\x01';
  h += '\x01';
  h += std::string(9, '\0');
  Put16(h, type, big);
  Put16(h, machine, big);
  Put32(h, 1, big);
  Put32(h, entry, big);
  Put32(h, 0, big); // no program headers
  Put32(h, layout_.shoff, big);
  Put32(h, 0, big);
  Put16(h, 52, big);
  Put16(h, 0, big);
  Put16(h, 0, big);
  Put16(h, 40, big);
  Put16(h, static_cast<uint16_t>(all.size()), big);
  Put16(h, static_cast<uint16_t>(all.size() - 1), big);
  // `h` is exactly 52 bytes long, so the replacement leaves the recorded offsets true.
  out.replace(0, 52, h);
  return out;
}

std::string GnuName(const std::string &name) { return name + "/"; }

std::string Archive(const std::vector<std::pair<std::string, std::string>> &members) {
  std::string out = "!<arch>\n";
  for (const auto &[name, bytes] : members) {
    char header[61];
    // The field widths add up to 16 + 12 + 6 + 6 + 8 + 10 + 2 = 60. The array has one more byte
    // for snprintf's NUL, which is not copied. A name longer than 16 characters is cut.
    std::snprintf(header, sizeof header, "%-16.16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0",
                  "644", bytes.size());
    out.append(header, 60);
    out += bytes;
    // Members start at even offsets. The added newline is not counted in the member's size field.
    if (out.size() & 1)
      out += '\n';
  }
  return out;
}

// Member images come first and their offsets are noted, as the directory after them stores name,
// offset and a zero for each. The first string of a pair is the directory name, the second the
// image.
std::string NativeLibrary(const std::vector<std::pair<std::string, std::string>> &members, char letter,
                          uint32_t trailerExtra) {
  std::string out = FILE_BuildObjHeader(0x82, 1, 0, 0, 0, "01.02.2003", "gen", "12:00:00");
  std::vector<uint32_t> offsets;
  for (const auto &member : members) {
    offsets.push_back(static_cast<uint32_t>(out.size()));
    out += member.second;
  }
  uint32_t directory = static_cast<uint32_t>(out.size());
  out += letter;
  uint8_t number[8];
  auto compact = [&out, &number](int32_t value) {
    uint8_t *end = FILE_PutSigned7(number, value);
    out.append(reinterpret_cast<const char *>(number), static_cast<size_t>(end - number));
  };
  compact(static_cast<int32_t>(members.size()));
  for (size_t i = 0; i < members.size(); ++i) {
    out += members[i].first;
    out += '\0';
    compact(static_cast<int32_t>(offsets[i]));
    compact(0);
  }
  // Counts from the directory's start to the end of the file, including these four bytes. With the
  // directory at 100 and 130 bytes written it is 34, and 134 - 34 leads back to 100.
  uint32_t distance = static_cast<uint32_t>(out.size() + 4 - directory);
  Put32(out, distance + trailerExtra);
  return out;
}

// ---- DWARF 2 ----

namespace {

// Abbreviation codes, shared by the table from the constructor and the entries in .debug_info.
// Zero is left out because it marks the end of a child list and of the table.
enum : uint8_t {
  kCodeUnit = 1,
  kCodeVariable = 2,
  kCodeStructure = 3,
  kCodeMember = 4,
  kCodeBase = 5,
  kCodePointer = 6,
  kCodeTypedef = 7,
};

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes AC
// 02. The test at the bottom makes zero come out as one byte.
void Uleb(std::string &out, uint64_t value) {
  do {
    uint8_t b = value & 0x7F;
    value >>= 7;
    if (value)
      b |= 0x80;
    out += static_cast<char>(b);
  } while (value);
}

} // namespace

// Each pair is an attribute and its form. The entry methods write bare values, so they must follow
// the order and sizes given here; changing one side alone makes a reader lose its place in the
// entries after it.
Dwarf2::Dwarf2() {
  struct Spec {
    uint8_t code, tag, children;
    std::vector<std::pair<uint8_t, uint8_t>> attributes;
  };
  const Spec specs[] = {
      {kCodeUnit, 0x11, 1, {{0x03, 0x08}}},
      {kCodeVariable, 0x34, 0, {{0x03, 0x08}, {0x49, 0x13}, {0x02, 0x0A}}},
      {kCodeStructure, 0x13, 1, {{0x03, 0x08}, {0x0B, 0x0B}}},
      {kCodeMember, 0x0D, 0, {{0x03, 0x08}, {0x49, 0x13}, {0x38, 0x0A}}},
      {kCodeBase, 0x24, 0, {{0x03, 0x08}, {0x0B, 0x0B}, {0x3E, 0x0B}}},
      {kCodePointer, 0x0F, 0, {{0x0B, 0x0B}, {0x49, 0x13}}},
      {kCodeTypedef, 0x16, 0, {{0x03, 0x08}, {0x49, 0x13}}},
  };
  for (const Spec &s : specs) {
    Uleb(abbrev_, s.code);
    Uleb(abbrev_, s.tag);
    abbrev_ += static_cast<char>(s.children);
    for (auto [name, form] : s.attributes) {
      Uleb(abbrev_, name);
      Uleb(abbrev_, form);
    }
    // A zero attribute with a zero form ends this abbreviation's list; the single zero after the
    // loop ends the table.
    abbrev_ += std::string(2, '\0');
  }
  abbrev_ += '\0';
  // Entries need a unit header before them, so the first unit is opened at once.
  NextUnit();
}

// Appends an 11-byte unit header: length, version 2, abbreviation offset 0 and address size.
// CompileUnit() comes next, so in the first unit it answers 11.
void Dwarf2::NextUnit() {
  unitStarts_.push_back(static_cast<uint32_t>(info_.size()));
  Put32(info_, 0); // length, filled in by Info()
  Put16(info_, 2);
  Put32(info_, 0);
  info_ += static_cast<char>(addressSize);
}

uint32_t Dwarf2::CompileUnit(const std::string &name) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodeUnit);
  info_ += name + '\0';
  return at;
}

uint32_t Dwarf2::Variable(const std::string &name, uint32_t address) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodeVariable);
  info_ += name + '\0';
  // Remembers where the four-byte reference lies, keyed by the entry's offset, so that Ref() can
  // fill it in once the type is known.
  refFields_.push_back({at, static_cast<uint32_t>(info_.size())});
  Put32(info_, 0);
  // The block's length: one operation byte and four address bytes. The address is four bytes
  // whatever addressSize says.
  info_ += '\x05';
  info_ += '\x03'; // DW_OP_addr
  Put32(info_, address);
  return at;
}

uint32_t Dwarf2::Structure(const std::string &name, uint32_t byteSize) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodeStructure);
  info_ += name + '\0';
  // The size has a one-byte form, so it can express 0 to 255.
  info_ += static_cast<char>(byteSize);
  return at;
}

uint32_t Dwarf2::Member(const std::string &name, uint32_t offset) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodeMember);
  info_ += name + '\0';
  refFields_.push_back({at, static_cast<uint32_t>(info_.size())});
  Put32(info_, 0);
  std::string expression = "\x23"; // DW_OP_plus_uconst
  Uleb(expression, offset);
  // The length depends on the offset: 3 needs two bytes with the operation, 200 needs three.
  info_ += static_cast<char>(expression.size());
  info_ += expression;
  return at;
}

uint32_t Dwarf2::BaseType(const std::string &name, uint32_t byteSize) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodeBase);
  info_ += name + '\0';
  info_ += static_cast<char>(byteSize);
  info_ += '\x07'; // DW_ATE_unsigned
  return at;
}

uint32_t Dwarf2::Pointer(uint32_t byteSize) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodePointer);
  info_ += static_cast<char>(byteSize);
  // Until Ref() is called for this entry, its reference stays 0.
  refFields_.push_back({at, static_cast<uint32_t>(info_.size())});
  Put32(info_, 0);
  return at;
}

uint32_t Dwarf2::Typedef(const std::string &name) {
  uint32_t at = static_cast<uint32_t>(info_.size());
  Uleb(info_, kCodeTypedef);
  info_ += name + '\0';
  refFields_.push_back({at, static_cast<uint32_t>(info_.size())});
  Put32(info_, 0);
  return at;
}

void Dwarf2::EndChildren() { info_ += '\0'; }

// References are stored relative to their unit: with a unit at 200, target 230 is written as 30.
// Unit starts ascend, so the last one not beyond `entry` is its unit, and the target should lie in
// the same one. A second call overwrites the first; an entry without a reference field is left
// alone.
void Dwarf2::Ref(uint32_t entry, uint32_t target) {
  uint32_t unit = 0;
  for (uint32_t start : unitStarts_)
    if (start <= entry)
      unit = start;
  for (auto [e, field] : refFields_)
    if (e == entry)
      Patch32(info_, field, target - unit);
}

// Patches a copy, so more entries can be added afterwards. A unit ends where the next begins or at
// the end of the data, and its length leaves out the length field itself: a unit from 0 to 60 gets
// 56.
std::string Dwarf2::Info() const {
  std::string out = info_;
  for (size_t i = 0; i < unitStarts_.size(); ++i) {
    uint32_t end = i + 1 < unitStarts_.size() ? unitStarts_[i + 1] : static_cast<uint32_t>(out.size());
    Patch32(out, unitStarts_[i], end - unitStarts_[i] - 4);
    // Written again because the constructor stored the default before a caller could change
    // addressSize. The byte follows 4 + 2 + 4 header bytes.
    out[unitStarts_[i] + 10] = static_cast<char>(addressSize);
  }
  return out;
}

// ---- DWARF 1.1 ----

void Dwarf1::Close() {
  // The length covers its own four bytes, unlike a DWARF 2 unit length. With open_ at -1 there is
  // no entry to finish.
  if (open_ >= 0)
    Patch32(bytes_, static_cast<size_t>(open_),
            static_cast<uint32_t>(bytes_.size() - static_cast<size_t>(open_)));
  open_ = -1;
}

// Finishes the previous entry before placing a new length field, since an entry's length runs to
// the current end of the bytes.
uint32_t Dwarf1::Entry(uint16_t tag) {
  Close();
  open_ = static_cast<int64_t>(bytes_.size());
  Put32(bytes_, 0);
  Put16(bytes_, tag);
  return static_cast<uint32_t>(open_);
}

// The low four bits of a DWARF 1 attribute give its form, so `bytes` must match them: 0x0038 ends
// in 8, a string with its NUL, and 0x0023 in 3, a block with a two-byte length.
void Dwarf1::Raw(uint16_t attribute, const std::string &bytes) {
  Put16(bytes_, attribute);
  bytes_ += bytes;
}

void Dwarf1::Name(const std::string &name) { Raw(0x0038, name + '\0'); }

void Dwarf1::Location(uint32_t value) {
  std::string block;
  Put16(block, 5);
  block += '\x03';
  Put32(block, value);
  Raw(0x0023, block);
}

void Dwarf1::MemberLocation(uint32_t offset) {
  std::string block;
  // One operation byte, a four-byte offset and the closing operation make 6.
  Put16(block, 6);
  block += '\x04';
  Put32(block, offset);
  block += '\x07';
  Raw(0x0023, block);
}

void Dwarf1::ByteSize(uint32_t size) {
  std::string v;
  Put32(v, size);
  Raw(0x00B6, v);
}

void Dwarf1::FundType(uint16_t type) {
  std::string v;
  Put16(v, type);
  Raw(0x0055, v);
}

void Dwarf1::UserType(uint32_t reference) {
  std::string v;
  Put32(v, reference);
  Raw(0x0072, v);
}

void Dwarf1::ModUserType(uint32_t reference) {
  std::string v;
  // One modifier byte and the four-byte reference.
  Put16(v, 5);
  v += '\x01'; // pointer to
  Put32(v, reference);
  Raw(0x0083, v);
}

void Dwarf1::Sibling(uint32_t reference) {
  std::string v;
  Put32(v, reference);
  Raw(0x0012, v);
}

// Closes first so that the open entry's length does not take in the padding. The length includes
// its own field, so 4 writes that field alone.
void Dwarf1::Padding(uint32_t length) {
  Close();
  Put32(bytes_, length);
  bytes_ += std::string(length - 4, '\0');
}

// Closes the last entry, so further attributes need a new Entry() to be counted in a length.
std::string Dwarf1::Bytes() {
  Close();
  return bytes_;
}

// struct _tagStartup as the runtime declares it, every pointer 2 bytes:
//   unsigned char flags; void (*main)(); unsigned stackOffset; unsigned char nofZeroOuts;
//   struct _Range { unsigned beg, size; } *pZeroOut; struct _Copy { unsigned char size; unsigned dest; }
//   *toCopyDownBeg; unsigned char nofLibInits; struct _LibInit { unsigned startup; } *libInits;
//   unsigned char nofInitBodies; struct _Cpp { unsigned initFunc; } *initBodies; unsigned char
//   nofFiniBodies; struct _Cpp *finiBodies;
// 19 bytes; a zero-out entry is 4 bytes, a library entry 2, a routine entry 2, a copy-down header 3.
Dwarf2 StartupType(StartupDamage damage) {
  // Types are written before the members that use them, because Ref() needs the offset of its
  // target.
  Dwarf2 d;
  d.CompileUnit("start.c");
  uint32_t u8 = d.BaseType("unsigned char", damage == StartupDamage::ZeroSizeCount ? 0 : 1);
  uint32_t u16 = d.BaseType("unsigned int", 2);
  // Writes the members directly behind their structure and ends the child list, so a call must be
  // complete before another entry starts.
  auto structure = [&](const char *name, uint32_t size,
                       std::initializer_list<std::tuple<const char *, uint32_t, uint32_t>> members) {
    uint32_t s = d.Structure(name, size);
    for (const auto &[member, offset, type] : members)
      d.Ref(d.Member(member, offset), type);
    d.EndChildren();
    return s;
  };
  auto pointer = [&](uint32_t to) {
    uint32_t p = d.Pointer(2);
    d.Ref(p, to);
    return p;
  };
  uint32_t range = pointer(structure("_Range", 4, {{"beg", 0, u16}, {"size", 2, u16}}));
  // The damaged offset 0x7000 lies far beyond the end of this small unit.
  uint32_t copy = pointer(structure(
      "_Copy", 3, {{"size", 0, damage == StartupDamage::TypePastUnit ? 0x7000 : u8}, {"dest", 1, u16}}));
  // Overwrites the reference just set, so following the pointer's type leads back to the same
  // entry.
  if (damage == StartupDamage::PointerToItself)
    d.Ref(copy, copy);
  uint32_t library = pointer(structure("_LibInit", 2, {{"startup", 0, u16}}));
  uint32_t routine = pointer(structure("_Cpp", 2, {{"initFunc", 0, u16}}));
  uint32_t function = d.Pointer(2);
  // Offsets follow from one-byte counts and two-byte pointers without gaps: the count at 5 puts
  // pZeroOut at 6 and the next field at 8, and the last pointer at 17 ends at 19.
  uint32_t startup = structure("_tagStartup", 19,
                               {{"flags", 0, u8},
                                {"main", 1, function},
                                {"stackOffset", 3, u16},
                                {"nofZeroOuts", 5, u8},
                                {"pZeroOut", 6, range},
                                {"toCopyDownBeg", 8, copy},
                                {"nofLibInits", 10, u8},
                                {"libInits", 11, library},
                                {"nofInitBodies", 13, u8},
                                {"initBodies", 14, routine},
                                {"nofFiniBodies", 16, u8},
                                {"finiBodies", 17, routine}});
  d.Ref(d.Variable("_startupData", 0), startup);
  // Ends the children of the compile unit itself.
  d.EndChildren();
  return d;
}

// The 300 bytes of the variable: 0, 1, ... 255, 0, 1, ... 43.
std::string StartupTableBytes() {
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

// With `routines`, the input also has an initialisation routine (in .init) and a finalisation routine
// (in .fini), 2 bytes each.
std::string StartupObject(bool routines, StartupDamage damage) {
  ElfObject o;
  o.producer = 'C';
  // _Startup loads the address of _startupData (CE hi lo), then 3F; main is a word holding table's address.
  uint32_t code = o.Code("CODE", std::string("\xCE\x00\x00\x3F\x00\x00", 6));
  uint32_t data = o.Data("DATA", StartupTableBytes());
  uint32_t startData = o.Data("SDATA", std::string(19, '\0'));
  if (routines) {
    // The section is added while the arguments are evaluated, so its index is ready for the
    // symbol. These two symbols come first and move `table` from number 3 to 5, which is why the
    // relocations below use returned numbers.
    o.Sym("initA", FUNC, GLOBAL, static_cast<uint16_t>(o.Code(".init", std::string(2, '\x3D'))), 0, 2);
    o.Sym("finiA", FUNC, GLOBAL, static_cast<uint16_t>(o.Code(".fini", std::string(2, '\x3D'))), 0, 2);
  }
  Dwarf2 d = StartupType(damage);
  o.AddSection({".debug_info", PROGBITS, 0, 0, d.Info()});
  o.AddSection({".debug_abbrev", PROGBITS, 0, 0, d.Abbrev()});
  // Both functions share the CODE section: _Startup takes bytes 0 to 3 and main the word at 4.
  o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 4);
  o.Sym("main", FUNC, GLOBAL, static_cast<uint16_t>(code), 4, 2);
  uint32_t table = o.Sym("table", OBJECT, GLOBAL, static_cast<uint16_t>(data), 0, 300);
  uint32_t variable = o.Sym("_startupData", OBJECT, GLOBAL, static_cast<uint16_t>(startData), 0, 19);
  // Offset 1 is the address operand behind the first instruction byte; offset 4 in the next
  // relocation is main's word.
  o.AddRelocation(code, 1, variable, 1, 0x000F);
  o.AddRelocation(code, 4, table, 1, 0x000F);
  return o.Build();
}

std::string StartupDataObject(uint16_t machine) {
  ElfObject o;
  // noteMachine stays 0, so this value reaches both the ELF header and the note that carries the
  // machine.
  o.machine = machine;
  o.producer = 'C';
  uint32_t startData = o.Data("SDATA", std::string(19, '\0'));
  Dwarf2 d = StartupType();
  o.AddSection({".debug_info", PROGBITS, 0, 0, d.Info()});
  o.AddSection({".debug_abbrev", PROGBITS, 0, 0, d.Abbrev()});
  o.Sym("_startupData", OBJECT, GLOBAL, static_cast<uint16_t>(startData), 0, 19);
  return o.Build();
}

} // namespace objgen
