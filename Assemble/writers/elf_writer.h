// The ELF writing library: writes one ELF32 file at a time (module state).
//
// Callers hand it a target description, then program headers, sections with their
// bytes, symbols and relocations in a fixed order, and finally the producer notes:
//   ELF_OutInit, ELF_SetTarget, ELF_OutFileOpen, program headers, the symbol table
//   section (kind 8) with all its symbols (locals first), the other sections each
//   followed by its bytes, relocation sections each followed by their chain,
//   ELF_OutFileClose, ELF_OutExit.
// Every routine answers 1 for success and 0 for failure and leaves one pending error
// {code, location, argument} that ELF_OutErrorText formats. After a failure the caller
// ends with ELF_OutExit; the file is written under a temporary name and only a
// successful ELF_OutFileClose gives it its name, so no partial file is left.
//
// Two variants of the same code (ELF_SetVariant):
// - ElfVariant::Assembler: program headers at the end of the file, after the section
//   headers; the "Output file" message at open.
// - ElfVariant::Linker: the program header table right after the ELF header (e_phoff
//   52, every header reserving its 32 bytes), headers only before the first section,
//   names without extension get "o"/"abs", GENPATH fall-back for the output (through
//   ElfHost::outputPaths), type-13 symbols written as objects, final PT_LOAD offsets at
//   close, "Generating SRecord File" before the twin opens.
// With the S-record twin on (ELF_SetSRecordTwin), an executable (file type 2) mirrors
// the bytes of its code and read-only sections into the twin (srecord.h).
//
// All numbers are written byte by byte in the file's byte order.
#pragma once

#include "Assemble/writers/relocation_kinds.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// File types of ELF_OutFileOpen.
inline constexpr std::uint32_t kElfFileRelocatable = 1;
inline constexpr std::uint32_t kElfFileExecutable = 2;
inline constexpr std::uint32_t kElfFileLibrary = 0xFFF2;
inline constexpr std::uint32_t kElfFileLibraryLinker = 0xFFF3; // linker variant only

// Section kinds of ELF_PutNextSection.
enum ElfSectionKind : std::uint32_t {
  kElfReadOnlyData = 1, // PROGBITS, ALLOC
  kElfData = 2,         // PROGBITS, WRITE+ALLOC
  kElfZeroData = 3,     // NOBITS, WRITE+ALLOC; sh_size starts at the size argument
  kElfCode = 4,         // PROGBITS, ALLOC+EXECINSTR
  kElfRelocations = 5,  // RELA; sh_info = the size argument (section the relocations apply to)
  kElfOther = 6,        // PROGBITS, no flags (debug data)
  kElfNotes = 7,        // NOTE
  kElfSymbols = 8,      // SYMTAB
  kElfStrings = 9,      // STRTAB
};

// Program-header kinds of ELF_PutNextProgHead.
enum ElfProgHeadKind : std::uint32_t {
  kElfLoadRead = 1,      // PT_LOAD, R
  kElfLoadReadWrite = 2, // PT_LOAD, R+W
  kElfLoadNoFile = 3,    // PT_LOAD, R+W, p_filesz 0
  kElfLoadExecute = 4,   // PT_LOAD, X
  kElfNoteHeader = 7,    // PT_NOTE
};

// A symbol's section (ELF_PutNextSymbol) is the number of a section of the file, of any size, or for a
// symbol of type 13 the number of another symbol: from 0xFF00 on its entry holds SHN_XINDEX and the number
// goes into the file's SHT_SYMTAB_SHNDX section ".symtab_shndx" (extended section numbering, which the
// header and section 0 take as well when the file has that many sections). The reserved indices of ELF are
// given with kElfReservedIndex, apart from every such number, and written as their low 16 bits.
inline constexpr std::uint32_t kElfReservedIndex = 0xFFFF0000;
inline constexpr std::uint32_t kElfAbsoluteSection = kElfReservedIndex | 0xFFF1;
inline constexpr std::uint8_t kElfBareBinding = 8; // binding flag: no type and no size

// Error codes.
enum ElfError : std::uint32_t {
  kElfErrorNone = 0,
  kElfErrorBadLimits = 50,
  kElfErrorCannotOpen = 2000,
  kElfErrorWrongFileType = 2001,
  kElfErrorWrite = 2002,
  kElfErrorNoSectionHeader = 2003,
  kElfErrorStringOverrun = 2004,
  kElfErrorWrongSectionType = 2005,
  kElfErrorBufferOverflow = 2006,
  kElfErrorLocalAfterGlobal = 2007,
  kElfErrorNotOpen = 2008,
  kElfErrorInvalidRequest = 2009,
  kElfErrorOutOfMemory = 2010,
};

enum class ElfVariant { Assembler, Linker };

// How the parts that ELF readers check strictly are laid out.
// - Conforming (default), as ELF readers expect them:
//   * every note in the 4-byte aligned form: the name "PELRIX AG" with its terminating
//     zero filled with zeros to 12 bytes (name size 12) and each descriptor filled with
//     zeros to a multiple of 4 bytes (the descriptor size counts the fill); a reader
//     that takes the sizes as given and the name up to its first zero reads the same
//     notes;
//   * the program header table's own entry (entry 0, which describes the table) has
//     type PT_NULL, since the table is never part of a loaded segment.
// - Classic: notes with name size 10 and descriptors exactly as long as their contents,
//   with no padding anywhere, and entry 0 of type PT_PHDR.
enum class ElfLayout { Conforming, Classic };

struct ElfTargetInfo {
  std::uint16_t machine = 0;  // e_machine
  std::uint16_t noteWord = 0; // low half of note 4 (the memory-model letter)
  std::uint8_t producerKind = 'A';
  bool bigEndian = true;   // EI_DATA 2 and the twin's byte order
  std::uint32_t flags = 0; // e_flags
  std::uint32_t entry = 0; // e_entry
  std::string baseName;    // error argument until a file is open
  std::string directory;
  std::string debugName;
  std::string dateText;
};

// What the library needs from the common services; the tools wire these to the
// environment, the search paths and the message output.
struct ElfHost {
  // A variable's value (INCLUDETIME, SRECORD), nullopt when it is defined nowhere.
  std::function<std::optional<std::string>(std::string_view name)> getVariable;
  // Full paths to try, in order, for an output file of the given search kind (3 object
  // output, 6 absolute output, 2 library); the bare name is tried after them.
  std::function<std::vector<std::string>(std::string_view name, int searchKind)> outputPaths;
  // A plain message ("Output file: ...", "Generating SRecord File").
  std::function<void(std::string_view text)> printPlain;
  // The file could not be made where it was asked for (`wanted`, for `reason`) and went to `used`.
  std::function<void(std::string_view wanted, std::string_view reason, std::string_view used)>
      outputElsewhere;
  // The tool's notice line (note 6).
  std::string noticeText;
};

// Module settings; they survive ELF_OutInit and ELF_OutExit.
void ELF_SetVariant(ElfVariant variant);
ElfVariant ELF_GetVariant();
void ELF_SetSRecordTwin(bool enabled);
// Whether the bytes of code and read-only sections are mirrored into the twin as they are written (the
// default); without, the caller writes the twin's bytes (SREC_PutData) itself, from what it loads.
void ELF_SetTwinMirror(bool enabled);
void ELF_SetLayout(ElfLayout layout);
void ELF_SetHost(ElfHost host);
// Back to the defaults (assembler variant, twin off, conforming layout, process
// environment, no messages) and uninitialised; for tests.
void ELF_ResetModule();

int ELF_OutInit();
int ELF_OutExit();
int ELF_OutAbort();
int ELF_SetTarget(const ElfTargetInfo &target);

// Opens the file; pathOut receives the full path it will have.
int ELF_OutFileOpen(std::string_view name, std::uint32_t fileType, std::int32_t maxProgHeads,
                    std::int32_t maxSections, std::string *pathOut = nullptr);
int ELF_PutNextProgHead(std::uint32_t kind, std::uint32_t offset, std::uint32_t fileSize,
                        std::uint32_t address, std::uint32_t memorySize);
int ELF_PutNextSection(std::string_view name, std::uint32_t kind, std::uint32_t alignment,
                       std::uint32_t sizeOrInfo, std::uint32_t address,
                       std::uint32_t *fileOffsetOut = nullptr);
int ELF_PutNextSymbol(std::string_view name, std::uint8_t type, std::uint8_t binding, std::uint32_t value,
                      std::uint32_t size, std::uint32_t sectionIndex);
int ELF_PutNextReloc(std::span<const ElfRelocation> chain);
int ELF_PutBinBlock(const std::uint8_t *bytes, std::uint32_t length);
// Bytes between two sections that belong to neither (the linker's fill of a gap between sections that its
// map counts to none): written at the running position of the file, counted in no section; the section
// before them takes no more bytes. Not after the symbol table.
int ELF_PutPadding(const std::uint8_t *bytes, std::uint32_t length);
int ELF_PutByte(std::uint8_t value);
int ELF_Put2ByteQtty(std::uint16_t value);
int ELF_Put4ByteQtty(std::uint32_t value);
int ELF_OutFileClose(std::string_view producer, std::uint32_t version, std::string_view date);

// Formats the pending error, clears it and answers whether there was one.
bool ELF_OutErrorText(std::uint32_t *code, std::int32_t *location, std::string *text);
// The pending error's code without clearing it (0 when none).
std::uint32_t ELF_PendingError();
// Whether the pending error is a failed write, with the file's full path and the system's reason (empty
// when it gave none); the error stays pending.
bool ELF_OutWriteFailure(std::string *path, std::string *reason);
