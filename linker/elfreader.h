// The linker's input reader: ELF relocatable objects and executables (ROM libraries), alone or as members of
// the tool set's native libraries and of ELF archives.
//
// Every file or member opened successfully becomes one InputFile, appended to the input list; its position in
// the list (from 0) is the file index by which the rest of the linker names it. One file is current at a
// time (an open stream), with a current section and the bytes left in it. Failures leave one pending error
// {code, location, argument} that ELF_GetError formats and ELF_ReportError reports.
//
// Input files are not trusted: every size, offset and count read from a file is checked against the bytes
// of the image before it is used or anything is allocated for it, so a damaged file fails with the reader's
// message and never makes the reader read outside it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "COMMON/environment.h"

#include "Assemble/writers/range_index.h"
#include "Assemble/writers/relocation_kinds.h"
#include "dwarfprune.h"
#include "fixup.h"

struct LinkData; // the link database's data of one input (local table, object list, units)
struct PrmWhere; // a place of the parameter file (prm.h)

// Answers of ELF_OpenInput and ELF_InFileOpen.
enum : int32_t {
  ELF_OPEN_NONE = 0, // neither ELF nor a known container, or an ELF file of type 0
  ELF_OPEN_RELOCATABLE = 1,
  ELF_OPEN_EXECUTABLE = 2,
  ELF_OPEN_FAILED = 0xFFF1,         // the error is pending
  ELF_OPEN_LIBRARY_MEMBER = 0xFFF2, // ELF_InFileOpen: a native library begins here
  ELF_OPEN_ARCHIVE_MEMBER = 0xFFF3, // ELF_InFileOpen: an archive begins here
  ELF_OPEN_CONTAINER_END = 0xFFF4,
};

// Error codes of the reader.
enum : int32_t {
  ELF_ERR_CANNOT_OPEN = 1000,
  ELF_ERR_READ = 1001,
  ELF_ERR_MEMORY = 1002,
  ELF_ERR_NO_SECTION_HEADERS = 1003,
  ELF_ERR_CORRUPTED = 1004,
  ELF_ERR_STRING_TOO_LONG = 1005,
  ELF_ERR_QUALIFIER = 1006,
  ELF_ERR_LANGUAGE = 1007,
  ELF_ERR_MEMORY_MODEL = 1008,
  ELF_ERR_PROCESSOR = 1009,
  ELF_ERR_STRING_OVERRUN = 1010,
  ELF_ERR_NOT_ELF = 1011,
  ELF_ERR_FILE_NOT_FOUND = 1012,
  ELF_ERR_NO_SECTION = 1013,
  ELF_ERR_NO_FILE = 1014,
  ELF_ERR_INVALID_REQUEST = 1015,
  ELF_ERR_UNKNOWN_TYPE = 1016,
  ELF_ERR_FIXUP = 1017,
  ELF_ERR_NO_PROGRAM_HEADER = 1018,
  ELF_ERR_NATIVE_OBJECT = 1019,
  ELF_ERR_NOT_LIBRARY = 1020,
  ELF_ERR_NOT_ARCHIVE = 1021,
  ELF_ERR_SYMBOL_CORRUPTED = 1022,
  ELF_ERR_DWARF_FIXUP = 1023,
};

// Locations of pending errors: the negated position of the raising routine in this list.
enum : int32_t {
  ELF_AT_READ_PROG_HEADERS = -1,
  ELF_AT_READ_STR_TAB = -2,
  ELF_AT_READ_SECT_HEADERS = -3,
  ELF_AT_READ_ELF_HEADER = -4,
  ELF_AT_READ_RELOCATIONS = -5,
  ELF_AT_EXTRACT_CODE_SECTIONS = -6,
  ELF_AT_CHECK_SYMBOL_TABLE = -7,
  ELF_AT_SYM_NAME_LENGTH = -9,
  ELF_AT_SYM_NAME_COPY = -10,
  ELF_AT_IN_FILE_OPEN = -11,
  ELF_AT_SET_FILE = -12,
  ELF_AT_SET_FILE_POS = -13,
  ELF_AT_GET_NEXT_SYMBOL = -14,
  ELF_AT_GET_SYM_RELOC_LIST = -15,
  ELF_AT_GET_BIN_BLOCK = -20,
  ELF_AT_GET_BYTE = -21,
  ELF_AT_GET_2_BYTE = -22,
  ELF_AT_GET_4_BYTE = -23,
  ELF_AT_SET_LOCAL_HASH = -24,
  ELF_AT_GET_LOCAL_HASH = -25,
  ELF_AT_GET_FILE_NDX = -26,
  ELF_AT_GET_GEN_DATA = -27,
  ELF_AT_READ_NOTE_SECTION = -28,
  ELF_AT_GET_FILE_NAME = -29,
  ELF_AT_SET_FILE_NDX = -30,
  ELF_AT_SKIP = -31,
  ELF_AT_GET_REL_SECT_NDX = -32,
  ELF_AT_COPY_FIX_DWARF = -33,
  ELF_AT_MARK_FILE = -34,
  ELF_AT_IS_MARKED_FILE = -35,
  ELF_AT_DWARF_CHECK = -100, // the DWARF copy's check of its fix-ups
};

// Kinds of ELF_SetFilePos.
enum : int32_t {
  ELF_POS_SECTION = 1,     // section by index
  ELF_POS_DWARF1 = 2,      // 1 ".debug", 2 ".line", 3 ".debug_pubnames", 4 ".debug_aranges"
  ELF_POS_BY_NAME = 3,     // section by name
  ELF_POS_PROG_HEADER = 4, // program header by index
  ELF_POS_DWARF2 = 5,      // 1 ".debug_info", 2 ".debug_line", 3 ".debug_abbrev", 4 ".debug_loc"
};

// Reading kinds of the current section (set by ELF_SetFilePos).
enum : int32_t {
  ELF_READ_NONE = -1,
  ELF_READ_CONST = 1,  // read-only data
  ELF_READ_DATA = 2,   // initialised data
  ELF_READ_NOBITS = 3, // zero-initialised data
  ELF_READ_CODE = 4,
  ELF_READ_RELOCS = 5,
  ELF_READ_OTHER = 6, // e.g. debug information
  ELF_READ_NOTE = 7,
  ELF_READ_SYMBOLS = 8,
  ELF_READ_STRINGS = 9,
};

// Kinds of a symbol as the reader hands them out.
enum : int32_t {
  SYMKIND_UNDEFINED = 0,
  SYMKIND_DATA = 1, // in a writable no-bits section, or a tentative definition
  SYMKIND_FUNCTION = 2,
  SYMKIND_SPECIAL = 13,      // its address is another object's address plus its value
  SYMKIND_FILL = 0x20,       // fill and gap objects of the output list
  SYMKIND_DATA_BLOCK = 0x21, // explicit bytes of the output list
  SYMKIND_SECTION = 0x23,
  SYMKIND_FILE = 0x24,
  SYMKIND_IDATA = 0x41, // data in a writable section
  SYMKIND_CONST = 0x81, // data in a read-only section
};

// Special section indices as the reader hands them out: the reserved indices of ELF (0xFF00 to 0xFFFF in a
// symbol) with this mark, so that they stay apart from the section numbers of a file with extended
// numbering, which go beyond 16 bits (but never near the mark: a section header takes 40 bytes of a file).
inline constexpr uint32_t ELF_SHN_RESERVED = 0x7FFF0000;
inline constexpr uint32_t ELF_SHN_ABS = ELF_SHN_RESERVED | 0xFFF1;
inline constexpr uint32_t ELF_SHN_COMMON = ELF_SHN_RESERVED | 0xFFF2;

// Section types and flags used by the reader.
enum : uint32_t {
  ELF_SHT_PROGBITS = 1,
  ELF_SHT_SYMTAB = 2,
  ELF_SHT_STRTAB = 3,
  ELF_SHT_RELA = 4,
  ELF_SHT_NOTE = 7,
  ELF_SHT_NOBITS = 8,
  ELF_SHT_REL = 9,
};
enum : uint32_t {
  ELF_SHF_WRITE = 0x1,
  ELF_SHF_ALLOC = 0x2,
  ELF_SHF_EXECINSTR = 0x4,
  ELF_SHF_NOINIT = 0x80000000, // the tool set's own flag: a section placed without initialisation
};

// The ELF file header as read (the two table offsets already rebased; a zero program-header offset stays 0).
struct ElfHeader {
  uint8_t ident[16] = {};
  uint16_t type = 0;
  uint16_t machine = 0;
  uint32_t version = 0;
  uint32_t entry = 0;
  uint32_t phoff = 0;
  uint32_t shoff = 0;
  uint32_t flags = 0;
  uint16_t ehsize = 0;
  uint16_t phentsize = 0;
  uint16_t phnum = 0;
  uint16_t shentsize = 0;
  uint16_t shnum = 0;
  uint16_t shstrndx = 0;
};

struct ElfProgramHeader {
  uint32_t type = 0;
  uint32_t offset = 0; // rebased
  uint32_t vaddr = 0;
  uint32_t paddr = 0;
  uint32_t filesz = 0;
  uint32_t memsz = 0;
  uint32_t flags = 0;
  uint32_t align = 0;
};

struct ElfSectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  uint32_t addr = 0;
  uint32_t offset = 0; // rebased
  uint32_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint32_t addralign = 0;
  uint32_t entsize = 0;
  std::string nameText; // from the section-name string table

  bool IsPlaced() const { return addr != 0 || (flags & ELF_SHF_NOINIT) != 0; }
};

// A relocation read (the tool set's record, Assemble/writers/relocation_kinds.h): info = symbol number * 256
// + type; addend = the fix-up word or a plain addend.
inline uint32_t ELF_RelocSymbol(const ElfRelocation &r) { return r.info >> 8; }
inline int32_t ELF_RelocType(const ElfRelocation &r) { return static_cast<int32_t>(r.info & 0xFF); }

// Per code section (type PROGBITS with any of the flags write, alloc, execute): its index, its relocations
// once read (each handed out once), and the value the section callback gave for it.
struct CodeSectionSlot {
  uint32_t index = 0;
  bool relocationsRead = false;
  std::vector<ElfRelocation> relocations; // sorted by offset, equal offsets in file order
  std::vector<bool> handedOut;
  int32_t value = 0;
};

struct InputFile {
  std::optional<FileIdentity> identity; // of the file opened (for a member: its library or archive)
  std::string directory;    // of the file (for a member: of its library or archive)
  std::string fileName;     // base name and extension
  std::string memberName;   // the name of a library or archive member; empty otherwise
  std::string dateText;     // from note 7
  char producerKind = 0;    // note 8: '+', 'A' or 'C'; 0 when absent
  uint16_t memoryModel = 0; // low 16 bits of note 4: the memory-model letter
  int32_t debugKind = 0;    // 0 none, 2 DWARF 1.1, 5 DWARF 2
  ElfHeader header;
  std::vector<ElfProgramHeader> programHeaders;
  std::vector<ElfSectionHeader> sections;
  std::vector<int32_t> relocationSections; // by section index: its REL or RELA section, -1 none
  std::vector<uint32_t> extendedIndices;   // by symbol number: its SHT_SYMTAB_SHNDX word; empty: none
  // The sections placed at an address (code or no-bits), made when an absolute symbol first asks.
  RangeIndex placedSections;
  bool placedSectionsIndexed = false;
  uint32_t symbolTableIndex = 0;
  LinkData *linkData = nullptr;
  std::vector<CodeSectionSlot> codeSections;
  uint64_t base = 0;  // where the ELF image begins in its file
  uint64_t limit = 0; // where it ends (the file's end, or its member's)
  bool used = false;
  bool debugLeftOut = false; // its debug information is damaged and not copied

  bool BigEndian() const { return header.ident[5] != 1; }
  bool IsExecutable() const { return header.type == 2; }
  // The name in messages: "member - path" for a member, the path otherwise.
  std::string DisplayName() const;
  // The full path of the file that holds the image.
  std::string Path() const;
  // The input's own name: the member name for a member, else the file name.
  const std::string &OwnName() const { return memberName.empty() ? fileName : memberName; }
};

// The section callback: given every code section (and every section placed by address or flag bit 31) of a
// relocatable input while it is read. `name` is the input's own name. Answers 0 to fail the input.
using ElfSectionCallback = int32_t (*)(uint16_t machine, const std::string &fileName, uint32_t flags,
                                       const std::string &sectionName, uint32_t address, uint32_t size,
                                       int32_t &slot);

// The general data of the current input.
struct ElfGenData {
  uint16_t machine = 0;
  uint16_t memoryModel = 0;
  char producerKind = 0;
  int32_t debugKind = 0;
  bool bigEndian = false;
  uint32_t flags = 0;
  uint32_t entry = 0;
  std::string directory;
  std::string fileName;
  std::string memberName;
  int32_t index = -1;
  std::string dateText; // at most 9 characters
};

// One symbol as ELF_GetNextSymboyl hands it out.
// The texts are views into the reader's copy of the input's string table and its section headers: they
// hold until the symbols of another input are read or the reader ends.
struct ElfSymbol {
  std::string_view name;
  int32_t kind = 0;
  int32_t binding = 0; // 0 local, 1 global, 2 weak
  uint32_t number = 0; // index in the symbol table
  uint32_t value = 0;
  uint32_t size = 0;
  uint32_t sectionIndex = 0;
  std::string_view sectionName; // empty when the symbol lies in no section that gives a name
  bool hasSectionName = false;
  bool noBits = false;
  int32_t placement = 0; // 0 relocatable, 1 absolute, 2 in a section placed by address
};

// Module life. The callback is called when memory runs out (the default prints "Out of memory" and ends the
// program). ELF_ReaderInit answers 1; a second call while initialised changes nothing.
int32_t ELF_ReaderInit(void (*outOfMemory)() = nullptr);
void ELF_ReaderExit();

// Opens the next ELF image of a named input file: the file itself, or for a native library or an ELF archive
// its next member (the caller repeats the call with the same path while it answers a member kind). The
// search follows the file kind of the extension; `path` receives the path found. Answers 1 or 2 for a plain
// file, 0xFFF2 or 0xFFF3 for a member opened, 0xFFF4 after the last member, 0xFFF1 or 0 on failure (the
// error pending). `fileIndex` receives the new input's index (-1 on failure).
int32_t ELF_OpenInput(std::string &path, int32_t &fileIndex, ElfSectionCallback callback);
// Reads one ELF image from the stream's position up to `limit`; see ELF_OpenInput for the answers (a
// container is answered with 0xFFF2 or 0xFFF3 without reading further).
int32_t ELF_InFileOpen(std::FILE *stream, const std::string &path, const std::string &memberName,
                       uint64_t limit, int32_t &fileIndex, ElfSectionCallback callback);
// Closes the current file's stream; afterwards no file is current.
void ELF_CloseCurrent();

// Selecting and positioning.
int32_t ELF_SetFileNdx(int32_t index);
int32_t ELF_SetFile(bool next);
int32_t ELF_SetFilePos(int32_t kind, int32_t a, uint32_t offset, std::string *name);
int32_t ELF_Skip(uint32_t count);
uint32_t ELF_SectionConsumed();
uint32_t ELF_SectionLeft();
uint32_t ELF_SectionIndex();
int32_t ELF_ReadingKind();
uint32_t ELF_GetSectAddr(uint32_t index);

// Reading inside the current section, in the current file's byte order. Each answers 1, or 0 with the
// error pending (1015 when nothing is left, 1001 when the file ends).
int32_t ELF_GetBinBlock(uint8_t *buffer, uint32_t length, uint32_t &outLength);
int32_t ELF_GetByte(uint8_t &value);
int32_t ELF_Get2ByteQtty(uint16_t &value);
int32_t ELF_Get4ByteQtty(uint32_t &value);

// The next symbol of the current input (whose symbol table must be the current section). Answers 1, or 0
// at the end or on error (then pending).
int32_t ELF_GetNextSymboyl(ElfSymbol &symbol);
// Number of entries of the current input's symbol table (the null symbol included).
uint32_t ELF_SymbolCount();

// The relocations of one section of an input that fall into [start, start + length), in offset order. For a
// code section each relocation is handed out once; for any other section the whole list is read afresh.
int32_t ELF_GetSymRelocList(int32_t fileIndex, uint32_t sectionIndex, uint32_t start, uint32_t length,
                            std::vector<ElfRelocation> &list);

int32_t ELF_GetGenData(ElfGenData &data);
// The first input named `name`: with a directory part both directory and file name must match, without
// one the file name or, for a member, its member name (all compared without case). Error 1012.
int32_t ELF_GetFileNdx(const std::string &name, int32_t &index);
// Whether an input carries a name by the rule of ELF_GetFileNdx.
bool ELF_InputMatches(int32_t index, const std::string &name);
int32_t ELF_GetFileName(int32_t index, std::string &text);
void ELF_FileNameOf(int32_t index, std::string &name);
int32_t ELF_CurrentIndex();
int32_t ELF_InputCount();
// The input record (nullptr for an unknown index).
InputFile *ELF_Input(int32_t index);
InputFile *ELF_CurrentInput();

// The link data attached to an input by the link database.
int32_t ELF_SetLocalHash(LinkData *data);
LinkData *ELF_GetLocalHash(int32_t index);

int32_t ELF_MarkFile(int32_t index);
bool ELF_IsMarkedFile(int32_t index);
int32_t ELF_MarkCurrent();
bool ELF_IsMarkedCurrent();
bool ELF_CurrentIsExecutable();

// Concatenates one DWARF section of every contributing input (used, relocatable inputs; executables only
// when `romDebug`), applying its relocations, in blocks of at most `bufferSize` bytes. A block never ends
// inside a relocated field.
struct DwarfCopyHooks {
  // The address of symbol `number` of an input; false when it has none.
  std::function<bool(LinkData *data, uint32_t number, uint32_t &address)> symbolAddress;
  // Writes one block; false stops the copy.
  std::function<bool(const uint8_t *bytes, size_t length)> writeBlock;
  // Patches one field: relocation type, mode, the field's place in the block, the symbol address, the
  // addend, the running base of this input's section and the field's offset in it. False on failure.
  std::function<bool(int32_t type, int32_t mode, uint8_t *block, size_t blockLength, size_t position,
                     uint32_t address, uint32_t addend, uint32_t base, uint32_t offset)>
      fixup;
  // The parts of an input's section left out and the fields rewritten with them (none when null or empty).
  std::function<const DwarfEdits *(int32_t fileIndex)> edits;
};
int32_t ELF_CopyFixDWARF(const std::string &sectionName, size_t bufferSize, bool romDebug,
                         const DwarfCopyHooks &hooks);
// The same hooks as plain functions (the copy calls them for every field, without a wrapper between); a
// field is patched by the back end's fix-up itself, which answers FIXUP_DONE for a patched field.
struct DwarfCopyFunctions {
  bool (*symbolAddress)(LinkData *data, uint32_t number, uint32_t &address) = nullptr;
  bool (*writeBlock)(const uint8_t *bytes, size_t length) = nullptr;
  int32_t (*applyFixup)(const FixupRequest &request, const FixupPlace &place) = nullptr;
  const DwarfEdits *(*edits)(int32_t fileIndex) = nullptr;
};
int32_t ELF_CopyFixDWARF(const std::string &sectionName, size_t bufferSize, bool romDebug,
                         const DwarfCopyFunctions &hooks);

// The pending error: its text (formatted, cleared afterwards), code and location. Answers whether there
// was one.
bool ELF_GetError(int32_t &code, int32_t &location, std::string &text);
// The pending error's code (0 when none), without clearing it.
int32_t ELF_ReaderPendingError();
void ELF_ReaderClearError();
// Reports the pending error as 1934 "ELF: %s" (1933, a warning, for the DWARF copy's check or when none is
// pending, then with the text "Internal"); answers the message service's answer.
int32_t ELF_ReportError();
// The same, told at a place of the parameter file (the line that names the input).
int32_t ELF_ReportErrorAt(const PrmWhere &where);
// Reports 1934 when an error is pending or `force` is set; answers 1 when it reported and no error had been
// reported in this run before, else 0.
int32_t ELF_ReportIfError(bool force);
