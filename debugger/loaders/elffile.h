// The absolute file of the loader library: one ELF file open at a time, its header, program header table,
// section header table and section names held in memory, and bounded cursors over its sections for the
// DWARF readers. Every offset and size taken from the file is checked against it: a section that does not
// lie inside the file counts as absent, and a read past the end of what a cursor covers gives zeros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ElfHeader {
  uint8_t ident[16];
  uint32_t type, machine, version, entry, phoff, shoff, flags, ehsize, phentsize, phnum, shentsize, shnum,
      shstrndx;
};

struct ElfProgramHeader {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

struct ElfSection {
  uint32_t name, type, flags, addr, offset, size, link, info, addralign, entsize;
};

enum { ELF_PT_LOAD = 1, ELF_SHT_NOBITS = 8 };
enum { ELF_SHF_ALLOC = 2, ELF_SHF_EXECINSTR = 4 };
enum { ELF_STT_NOTYPE = 0, ELF_STT_OBJECT = 1, ELF_STT_FUNC = 2 };
enum { ELF_STB_LOCAL = 0, ELF_STB_GLOBAL = 1, ELF_STB_WEAK = 2 };

// One entry of the symbol table: its name (empty when it lies outside the string table), st_value,
// st_size, the type and binding of st_info, and st_shndx.
struct ElfSymbol {
  std::string_view name;
  uint32_t value, size;
  uint8_t type, bind;
  uint32_t section;
};

// A read position over a stretch of the file. Multi-byte values are read in the file's byte order, except
// `Address`, which is always most significant byte first. Reads beyond the end give zeros, leave the
// position at the end and mark the cursor as overrun.
class ElfCursor {
public:
  ElfCursor() = default;
  ElfCursor(const uint8_t *data, uint32_t size, bool little) : data_(data), size_(size), little_(little) {}

  uint32_t Pos() const { return pos_; }
  uint32_t Size() const { return size_; }
  bool AtEnd() const { return pos_ >= size_; }
  bool Overrun() const { return overrun_; }
  uint32_t Left() const { return size_ - pos_; }
  // Positions beyond the end stay at the end (and mark the cursor).
  void Seek(uint32_t pos);
  void Skip(uint32_t n);
  // A cursor over [pos, pos + size) of this one, clipped to its end.
  ElfCursor Sub(uint32_t pos, uint32_t size) const;
  const uint8_t *Data() const { return data_; }

  uint8_t Byte();
  uint32_t Half();
  uint32_t Word();
  uint32_t Address(int size);
  // LEB128 numbers: longer than 12 (unsigned) or 11 (signed) bytes read as 0.
  uint32_t ULeb();
  int32_t SLeb();
  // A zero-terminated text; at most `max` characters are kept, the rest is read and dropped. A text that
  // runs to the end without a terminator ends there.
  std::string_view String(uint32_t max);
  // `n` bytes at the position (fewer when the cursor ends sooner; `n` is consumed either way).
  const uint8_t *Block(uint32_t n, uint32_t *available);

private:
  const uint8_t *data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t pos_ = 0;
  bool little_ = false;
  bool overrun_ = false;
};

// Opens the file (the path as given, else found along ABSPATH, GENPATH and PXPATH), reads and checks the
// header and tables; answers 1, or 0 after printing why on the standard output. A file already open is
// closed first.
int ELF_Open(const char *path);
// Frees the tables and the file's bytes; nothing happens when no file is open.
void ELF_Close();
bool ELF_IsOpen();

const ElfHeader &ELF_Header();
bool ELF_LittleEndian();
// The program headers read (none when the file has no program header table).
const std::vector<ElfProgramHeader> &ELF_ProgramHeaders();
bool ELF_HasProgramHeaders();
// A loadable segment (type 1) whose file data lie in the file: its address (p_vaddr, or p_paddr when
// p_vaddr is 0 and differs), file and memory size; 0 for any other index or type.
int ELF_Segment(int index, uint32_t *address, uint32_t *fileSize, uint32_t *memSize, uint32_t *offset);
// Copies n bytes at a file offset; bytes beyond the end of the file read as zeros.
void ELF_Bytes(uint32_t offset, uint32_t n, uint8_t *out);

// The first section of that name that lies inside the file, as a cursor at its start; false when there is
// none.
bool ELF_Section(std::string_view name, ElfCursor *cursor);
uint32_t ELF_SectionSize(std::string_view name);
// The header of section `index`; false when there is none of that index.
bool ELF_SectionHeader(uint32_t index, ElfSection *section);
// The section headers handed out since the file was opened: a load looks at each a few times, however many
// symbols the file has, so that its cost grows with the file and not with sections times symbols.
uint64_t ELF_SectionHeaderReads();
// The entries of the file's symbol table (the first section of type SHT_SYMTAB) but the null one, their
// names from the string table it links. None when the table, its entry size or its string table is not
// sound, or does not lie in the file.
std::vector<ElfSymbol> ELF_Symbols();

// Warns once per opened file (until the user cancels) when a source file is newer than the absolute file.
void ELF_CheckSource(const char *name);
