#include "Assemble/writers/elf_writer.h"

#include "Assemble/writers/pending_file.h"
#include "Assemble/writers/srecord.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <unistd.h>

namespace {

// Error locations: the negated position of the raising routine in this list.
enum Location : std::int32_t {
  kLocWriteProgHeaderTab = -1,
  kLocWriteSectHeaderTab = -2,
  kLocStoreString = -3,
  kLocOutFileOpen = -4,
  kLocOutFileClose = -5,
  kLocPutNextProgHead = -6,
  kLocPutNextSection = -7,
  kLocPutNextSymbol = -8,
  kLocPutNextReloc = -9,
  kLocPutNextString = -10,
  kLocPutBinBlock = -11,
  kLocPutByte = -12,
  kLocPut2ByteQtty = -13,
  kLocPut4ByteQtty = -14,
  kLocSymNameCopy = -15,
};

constexpr const char *kRoutineNames[] = {
    "WriteProgHeaderTab",  "WriteSectHeaderTab", "StoreString",       "ELF_OutFileOpen",  "ELF_OutFileClose",
    "ELF_PutNextProgHead", "ELF_PutNextSection", "ELF_PutNextSymbol", "ELF_PutNextReloc", "ELF_PutNextString",
    "ELF_PutBinBlock",     "ELF_PutByte",        "ELF_Put2ByteQtty",  "ELF_Put4ByteQtty", "SymNameCopy",
};

std::string RoutineName(std::int32_t location) {
  if (location < 0 && location >= -static_cast<std::int32_t>(std::size(kRoutineNames)))
    return kRoutineNames[-location - 1];
  return {};
}

constexpr std::uint32_t kElfHeaderSize = 52;
constexpr std::uint32_t kProgramHeaderSize = 32;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;
constexpr std::uint32_t kRelocationSize = 12;

constexpr std::uint32_t kPtNull = 0;
constexpr std::uint32_t kPtLoad = 1;
constexpr std::uint32_t kPtNote = 4;
constexpr std::uint32_t kPtPhdr = 6;

// Extended section numbering: from this number on, a section number does not fit the 16-bit fields of the
// ELF header and of a symbol; the header then holds 0 (count) or SHN_XINDEX (name table), section 0 the
// numbers, and a symbol's entry SHN_XINDEX with its number in the SHT_SYMTAB_SHNDX section.
constexpr std::uint32_t kLowestReservedIndex = 0xFF00;
constexpr std::uint16_t kShnXindex = 0xFFFF;
constexpr std::uint32_t kShtSymtabShndx = 18;

constexpr std::string_view kNoteName = "PELRIX AG";

struct SectionHeader {
  std::uint32_t name = 0, type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0,
                addralign = 0, entsize = 0;
};

struct ProgramHeader {
  std::uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0, align = 0;
};

struct SectionKindRow {
  std::uint32_t type;
  std::uint32_t flags;
};

// sh_type and sh_flags by section kind 1-9.
constexpr SectionKindRow kSectionKinds[] = {
    {1, 2}, {1, 3}, {8, 3}, {1, 6}, {4, 0}, {1, 0}, {7, 0}, {2, 0}, {3, 0},
};

struct ProgHeadKindRow {
  std::uint32_t kind;
  std::uint32_t type;
  std::uint32_t flags;
  bool noFileBytes;
};

constexpr ProgHeadKindRow kProgHeadKinds[] = {
    {kElfLoadRead, kPtLoad, 4, false},   {kElfLoadReadWrite, kPtLoad, 6, false},
    {kElfLoadNoFile, kPtLoad, 6, true},  {kElfLoadExecute, kPtLoad, 1, false},
    {kElfNoteHeader, kPtNote, 0, false},
};

ElfHost DefaultHost() {
  ElfHost host;
  host.getVariable = [](std::string_view name) -> std::optional<std::string> {
    const char *value = std::getenv(std::string(name).c_str());
    if (value == nullptr)
      return std::nullopt;
    return std::string(value);
  };
  return host;
}

struct Settings {
  ElfVariant variant = ElfVariant::Assembler;
  bool twin = false;
  bool twinMirror = true;
  ElfLayout layout = ElfLayout::Conforming;
  ElfHost host = DefaultHost();
  ElfTargetInfo target;
};

struct Output {
  bool initialised = false;
  std::uint32_t openKind = 0; // 0 no file open, else the file type
  writers::PendingFile file;
  std::string fileName; // the open file's name and extension (argument of error texts)
  std::string filePath; // the open file's full path
  // The full path and the system's reason of the last write failure (ELF_OutWriteFailure).
  std::string failedPath;
  std::string failedReason;
  std::string twinPath;
  bool twinOpen = false;
  std::uint32_t position = 0;
  bool writeError = false;

  std::uint16_t eType = 0;
  std::uint32_t ePhoff = 0;
  std::uint32_t eShoff = 0;
  std::uint32_t eShstrndx = 0;
  std::vector<ProgramHeader> programHeaders;
  std::size_t programHeaderCapacity = 0;
  bool programHeaderTableWritten = false;
  std::vector<SectionHeader> sections;
  std::size_t sectionCapacity = 0;
  std::string sectionNames;
  std::string symbolNames;
  // The section number of each symbol whose entry holds SHN_XINDEX (0 for the others); empty while none
  // does.
  std::vector<std::uint32_t> extendedIndices;

  std::uint32_t currentKind = 0;
  std::uint32_t currentIndex = 0;
  std::uint32_t symbolTableIndex = 0;
  std::uint32_t symbolCount = 0;

  std::uint32_t errorCode = 0;
  std::int32_t errorLocation = 0;
  std::string errorArgument;
};

Settings g_settings;
Output g_out;

bool Linker() { return g_settings.variant == ElfVariant::Linker; }
bool LittleEndian() { return !g_settings.target.bigEndian; }

int Fail(std::uint32_t code, std::int32_t location, std::string argument) {
  g_out.errorCode = code;
  g_out.errorLocation = location;
  g_out.errorArgument = std::move(argument);
  return 0;
}

std::string NameAndExtension(const std::string &path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's name for an error text, with the reason the system gave when it gave one.
std::string WithReason(const std::string &name, const std::string &reason) {
  return reason.empty() ? name : name + ": " + reason;
}

int FailWrite(std::int32_t location) {
  g_out.failedPath = g_out.filePath.empty() ? g_out.fileName : g_out.filePath;
  g_out.failedReason = g_out.file.Reason();
  return Fail(kElfErrorWrite, location, WithReason(g_out.fileName, g_out.file.Reason()));
}

// Numbers in the file's byte order, assembled byte by byte.
class Bytes {
public:
  void Add1(std::uint8_t value) { bytes_.push_back(value); }
  void Add2(std::uint16_t value) {
    if (LittleEndian()) {
      Add1(static_cast<std::uint8_t>(value));
      Add1(static_cast<std::uint8_t>(value >> 8));
    } else {
      Add1(static_cast<std::uint8_t>(value >> 8));
      Add1(static_cast<std::uint8_t>(value));
    }
  }
  void Add4(std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
      Add1(static_cast<std::uint8_t>(value >> (LittleEndian() ? 8 * i : 24 - 8 * i)));
  }
  void AddText(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  void AddZeros(std::size_t count) { bytes_.insert(bytes_.end(), count, 0); }
  const std::vector<std::uint8_t> &Get() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }
  void Reserve(std::size_t size) { bytes_.reserve(size); }

private:
  std::vector<std::uint8_t> bytes_;
};

// Whether the file's byte order is not this machine's: a number is then turned round before it is stored
// whole.
bool Turned() { return LittleEndian() != (std::endian::native == std::endian::little); }

std::uint32_t InFileOrder(std::uint32_t number, bool turned) {
  return turned ? number >> 24 | (number >> 8 & 0xFF00) | (number << 8 & 0xFF0000) | number << 24 : number;
}

// A number in the file's byte order at a place of an entry built in place.
void PutWord(std::uint8_t *at, std::uint32_t value) {
  value = InFileOrder(value, Turned());
  std::memcpy(at, &value, 4);
}

void PutHalf(std::uint8_t *at, std::uint16_t value) {
  if (Turned())
    value = static_cast<std::uint16_t>(value >> 8 | value << 8);
  std::memcpy(at, &value, 2);
}

// Writes bytes that are not counted in the running position (rewrites at fixed places).
bool WriteUncounted(const std::vector<std::uint8_t> &bytes) {
  if (g_out.file.Write(bytes.data(), bytes.size()))
    return true;
  g_out.writeError = true;
  return FailWrite(static_cast<std::int32_t>(g_out.position)) != 0;
}

// Writes bytes at the running position; they count into the current section's size. Taken inline: the
// symbol table's entries (one for every name of every input) go out through it one by one.
[[gnu::always_inline]] inline bool WriteCounted(const std::uint8_t *data, std::size_t length) {
  if (!g_out.file.Write(data, length)) {
    g_out.writeError = true;
    return FailWrite(static_cast<std::int32_t>(g_out.position)) != 0;
  }
  g_out.position += static_cast<std::uint32_t>(length);
  if (g_out.currentKind != 0)
    g_out.sections[g_out.currentIndex].size += static_cast<std::uint32_t>(length);
  return true;
}

bool WriteCounted(const Bytes &bytes) { return WriteCounted(bytes.Get().data(), bytes.Size()); }

Bytes ElfHeader() {
  Bytes b;
  // The header's room is made at once. Without it GCC 12 at -O3 takes the first insertion into the empty
  // buffer for a copy past its end (-Wstringop-overflow, a false positive), also in link-time optimisation,
  // where a pragma at the line does not reach.
  b.Reserve(kElfHeaderSize);
  b.AddText("\x7F"
            "ELF");
  b.Add1(1);                      // ELFCLASS32
  b.Add1(LittleEndian() ? 1 : 2); // EI_DATA
  b.Add1(1);                      // EI_VERSION
  b.AddZeros(9);
  b.Add2(g_out.eType);
  b.Add2(g_settings.target.machine);
  b.Add4(1);
  b.Add4(g_settings.target.entry);
  b.Add4(g_out.ePhoff);
  b.Add4(g_out.eShoff);
  b.Add4(g_settings.target.flags);
  b.Add2(kElfHeaderSize);
  b.Add2(g_out.programHeaders.empty() ? 0 : kProgramHeaderSize);
  b.Add2(static_cast<std::uint16_t>(g_out.programHeaders.size()));
  b.Add2(kSectionHeaderSize);
  std::size_t count = g_out.sections.size();
  b.Add2(count < kLowestReservedIndex ? static_cast<std::uint16_t>(count) : 0);
  b.Add2(g_out.eShstrndx < kLowestReservedIndex ? static_cast<std::uint16_t>(g_out.eShstrndx) : kShnXindex);
  return b;
}

Bytes ProgramHeaderTable() {
  Bytes b;
  for (const ProgramHeader &p : g_out.programHeaders) {
    for (std::uint32_t word : {p.type, p.offset, p.vaddr, p.paddr, p.filesz, p.memsz, p.flags, p.align})
      b.Add4(word);
  }
  return b;
}

// Appends text and its terminating zero to a string table; answers its offset. The
// empty name is the table's first byte.
std::uint32_t StoreString(std::string_view text, std::string &table) {
  if (text.empty())
    return 0;
  std::uint32_t offset = static_cast<std::uint32_t>(table.size());
  table.append(text);
  table.push_back('\0');
  return offset;
}

bool BeginSection(std::string_view name, std::uint32_t kind, std::uint32_t alignment,
                  std::uint32_t sizeOrInfo, std::uint32_t address, std::int32_t location,
                  std::uint32_t *fileOffsetOut);

// The symbol-name table follows the symbol table as ".strtab".
bool EmitSymbolNames(std::int32_t location) {
  std::uint32_t symbolTable = g_out.symbolTableIndex;
  if (!BeginSection(".strtab", kElfStrings, 1, 0, 0, location, nullptr))
    return false;
  g_out.sections[symbolTable].link = g_out.currentIndex;
  return WriteCounted(reinterpret_cast<const std::uint8_t *>(g_out.symbolNames.data()),
                      g_out.symbolNames.size());
}

// The linker's program header table sits right after the ELF header; its place was reserved by the headers,
// and it is written before the first section or the first bytes between sections.
bool WriteLinkerHeaderTable() {
  if (!Linker() || g_out.programHeaderTableWritten || g_out.programHeaders.empty())
    return true;
  if (!WriteUncounted(ProgramHeaderTable().Get()))
    return false;
  g_out.programHeaderTableWritten = true;
  return true;
}

bool BeginSection(std::string_view name, std::uint32_t kind, std::uint32_t alignment,
                  std::uint32_t sizeOrInfo, std::uint32_t address, std::int32_t location,
                  std::uint32_t *fileOffsetOut) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, location, {}) != 0;
  if (!WriteLinkerHeaderTable())
    return false;
  if (g_out.currentKind == kElfSymbols && kind != kElfStrings && !EmitSymbolNames(location))
    return false;
  if (g_out.sections.size() >= g_out.sectionCapacity)
    return Fail(kElfErrorBufferOverflow, location, RoutineName(location)) != 0;
  if (kind < 1 || kind > 9)
    return Fail(kElfErrorInvalidRequest, location, {}) != 0;
  // Relocations refer to the symbol table: without one they could not be read.
  if (kind == kElfRelocations && g_out.symbolTableIndex == 0)
    return Fail(kElfErrorInvalidRequest, location, {}) != 0;

  SectionHeader header;
  header.name = StoreString(name, g_out.sectionNames);
  header.type = kSectionKinds[kind - 1].type;
  header.flags = kSectionKinds[kind - 1].flags;
  header.addr = address;
  header.offset = g_out.position;
  header.addralign = alignment;
  std::uint32_t index = static_cast<std::uint32_t>(g_out.sections.size());
  switch (kind) {
  case kElfZeroData:
    header.size = sizeOrInfo;
    break;
  case kElfRelocations:
    header.entsize = kRelocationSize;
    header.link = g_out.symbolTableIndex;
    header.info = sizeOrInfo;
    break;
  case kElfSymbols:
    header.entsize = kSymbolSize;
    header.link = index + 1;
    header.info = 1;
    break;
  default:
    break;
  }
  g_out.sections.push_back(header);
  g_out.currentKind = kind;
  g_out.currentIndex = index;
  if (fileOffsetOut != nullptr)
    *fileOffsetOut = header.offset;
  if (kind == kElfSymbols) {
    g_out.symbolTableIndex = index;
    g_out.symbolCount = 1;
    Bytes nullSymbol;
    nullSymbol.AddZeros(kSymbolSize);
    return WriteCounted(nullSymbol);
  }
  return true;
}

// Mirrors bytes of an executable's code and read-only sections into the S-record twin.
bool MirrorsToTwin() {
  return g_out.twinOpen && g_settings.twinMirror && g_out.openKind == kElfFileExecutable &&
         (g_out.currentKind == kElfCode || g_out.currentKind == kElfReadOnlyData);
}

std::uint32_t CurrentSectionEnd() {
  const SectionHeader &s = g_out.sections[g_out.currentIndex];
  return s.addr + s.size;
}

// Bytes into the current section; a zero-initialised section only grows.
bool PutSectionBytes(const std::uint8_t *bytes, std::uint32_t length, std::int32_t location) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, location, {}) != 0;
  if (g_out.currentKind == 0)
    return Fail(kElfErrorWrongSectionType, location, {}) != 0;
  if (g_out.currentKind == kElfZeroData) {
    g_out.sections[g_out.currentIndex].size += length;
    return true;
  }
  return WriteCounted(bytes, length);
}

// A note, appended to `out`: the sizes count the name with its terminating zero and the descriptor as it is
// (with a terminating zero when asked); the conforming layout pads each of the two to 4 bytes after it
// (uncounted), the classic one packs them.
void AppendNote(Bytes &out, std::uint32_t type, std::string_view descriptor, bool terminatingZero) {
  bool aligned = g_settings.layout == ElfLayout::Conforming;
  std::uint32_t nameSize = static_cast<std::uint32_t>(kNoteName.size() + 1);
  std::uint32_t descriptorSize = static_cast<std::uint32_t>(descriptor.size() + (terminatingZero ? 1 : 0));
  auto padding = [aligned](std::uint32_t size) { return aligned ? ((size + 3) & ~3u) - size : 0u; };
  out.Add4(nameSize);
  out.Add4(descriptorSize);
  out.Add4(type);
  out.AddText(kNoteName);
  out.AddZeros(1 + padding(nameSize));
  out.AddText(descriptor);
  if (terminatingZero)
    out.Add1(0);
  out.AddZeros(padding(descriptorSize));
}

// A word as a note descriptor, in the file's byte order.
std::string_view WordDescriptor(std::uint32_t word, Bytes &storage) {
  storage.Add4(word);
  return {reinterpret_cast<const char *>(storage.Get().data()), storage.Size()};
}

std::string CompileDateText() {
  std::optional<std::string> includeTime;
  if (g_settings.host.getVariable)
    includeTime = g_settings.host.getVariable("INCLUDETIME");
  if (includeTime && *includeTime == "OFF")
    return "none";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, "%d/%m/%y", &local);
  return std::string(text, length);
}

bool WriteNotes(std::string_view producer, std::uint32_t version, std::string_view date) {
  Bytes notes;
  notes.Reserve(256);
  AppendNote(notes, 1, producer, true);
  Bytes versionWord;
  AppendNote(notes, 2, WordDescriptor(version, versionWord), false);
  AppendNote(notes, 3, date, true);
  Bytes machineWord;
  AppendNote(
      notes, 4,
      WordDescriptor(static_cast<std::uint32_t>(g_settings.target.machine) << 16 | g_settings.target.noteWord,
                     machineWord),
      false);
  AppendNote(notes, 6, g_settings.host.noticeText, true);
  AppendNote(notes, 7, CompileDateText(), false);
  const char kind = static_cast<char>(g_settings.target.producerKind);
  AppendNote(notes, 8, std::string_view(&kind, 1), false);
  return WriteCounted(notes);
}

// The extended section numbers of the symbols, one word for each symbol, when any symbol needs one.
bool EmitExtendedIndices(std::int32_t location) {
  if (g_out.extendedIndices.empty())
    return true;
  g_out.extendedIndices.resize(g_out.symbolCount, 0);
  if (!BeginSection(".symtab_shndx", kElfOther, 4, 0, 0, location, nullptr))
    return false;
  SectionHeader &header = g_out.sections[g_out.currentIndex];
  header.type = kShtSymtabShndx;
  header.link = g_out.symbolTableIndex;
  header.entsize = 4;
  Bytes table;
  table.Reserve(4 * g_out.extendedIndices.size());
  for (std::uint32_t index : g_out.extendedIndices)
    table.Add4(index);
  return WriteCounted(table);
}

bool WriteSectHeaderTab() {
  if (g_out.sections.empty())
    return Fail(kElfErrorNoSectionHeader, kLocWriteSectHeaderTab, g_out.fileName) != 0;
  if (!BeginSection(".shstrtab", kElfStrings, 1, 0, 0, kLocWriteSectHeaderTab, nullptr))
    return false;
  g_out.eShstrndx = g_out.currentIndex;
  if (!WriteCounted(reinterpret_cast<const std::uint8_t *>(g_out.sectionNames.data()),
                    g_out.sectionNames.size()))
    return false;
  g_out.currentKind = 0;
  g_out.eShoff = g_out.position;
  // Numbers too large for the header are kept in section 0.
  if (g_out.sections.size() >= kLowestReservedIndex)
    g_out.sections[0].size = static_cast<std::uint32_t>(g_out.sections.size());
  if (g_out.eShstrndx >= kLowestReservedIndex)
    g_out.sections[0].link = g_out.eShstrndx;
  // A link may write a header for each of thousands of sections: the table is made at its full size and
  // filled in place.
  std::vector<std::uint8_t> table(g_out.sections.size() * kSectionHeaderSize);
  std::uint8_t *at = table.data();
  const bool turned = Turned();
  for (const SectionHeader &s : g_out.sections) {
    for (std::uint32_t word :
         {s.name, s.type, s.flags, s.addr, s.offset, s.size, s.link, s.info, s.addralign, s.entsize}) {
      word = InFileOrder(word, turned);
      std::memcpy(at, &word, 4);
      at += 4;
    }
  }
  return WriteCounted(table.data(), table.size());
}

// Final file offsets of the linker's PT_LOAD entries: where the segment's first byte lies in the file.
// That is in the loaded section that holds the segment's virtual address (a section with file bytes
// first), else in the loaded section that begins there; without one the given offset counts from the end
// of the program header table. Of several such sections the first in the table counts. A link may have a
// section for each of thousands of input sections and a segment for each of thousands: one walk over the
// sections in table order finds, by a search among the segments sorted by address, those whose addresses
// each section holds or begins at; the first section found for a segment is its answer.
void PlaceLinkerLoadHeaders() {
  constexpr std::uint32_t kAlloc = 2;
  constexpr std::uint32_t kNoBits = 8;
  std::uint32_t dataStart =
      g_out.ePhoff + kProgramHeaderSize * static_cast<std::uint32_t>(g_out.programHeaders.size());
  struct Load {
    std::uint64_t vaddr;
    ProgramHeader *header;
    std::int64_t holding = -1;  // the first section with file bytes that holds the address
    std::int64_t starting = -1; // the first section that begins there
  };
  std::vector<Load> loads;
  for (ProgramHeader &p : g_out.programHeaders)
    if (p.type == kPtLoad)
      loads.push_back({p.vaddr, &p});
  if (loads.empty())
    return;
  std::stable_sort(loads.begin(), loads.end(), [](const Load &a, const Load &b) { return a.vaddr < b.vaddr; });
  for (std::size_t i = 0; i < g_out.sections.size(); ++i) {
    const SectionHeader &s = g_out.sections[i];
    if (s.type == 0 || (s.flags & kAlloc) == 0)
      continue;
    bool bytes = s.type != kNoBits;
    std::uint64_t end = bytes ? std::max<std::uint64_t>(std::uint64_t{s.addr} + s.size, s.addr + 1ull)
                              : s.addr + 1ull;
    auto first = std::lower_bound(loads.begin(), loads.end(), std::uint64_t{s.addr},
                                  [](const Load &l, std::uint64_t address) { return l.vaddr < address; });
    for (auto l = first; l != loads.end() && l->vaddr < end; ++l) {
      if (l->vaddr == s.addr && l->starting < 0)
        l->starting = static_cast<std::int64_t>(i);
      if (bytes && l->vaddr + 1 <= std::uint64_t{s.addr} + s.size && l->holding < 0)
        l->holding = static_cast<std::int64_t>(i);
    }
  }
  for (const Load &l : loads) {
    ProgramHeader &p = *l.header;
    if (l.holding >= 0) {
      const SectionHeader &s = g_out.sections[static_cast<std::size_t>(l.holding)];
      p.offset = s.offset + (p.vaddr - s.addr);
    } else if (l.starting >= 0) {
      p.offset = g_out.sections[static_cast<std::size_t>(l.starting)].offset;
    } else {
      p.offset += dataStart;
    }
  }
}

bool WriteProgHeaderTab() {
  if (g_out.programHeaders.empty())
    return true;
  g_out.programHeaders[0].filesz =
      kProgramHeaderSize * static_cast<std::uint32_t>(g_out.programHeaders.size());
  if (Linker()) {
    g_out.programHeaders[0].offset = g_out.ePhoff;
    PlaceLinkerLoadHeaders();
    return true; // rewritten in place with the ELF header
  }
  g_out.ePhoff = g_out.position;
  g_out.programHeaders[0].offset = g_out.ePhoff;
  return WriteCounted(ProgramHeaderTable());
}

void CloseTwinAfterFailure() {
  if (g_out.twinOpen) {
    SREC_Abort();
    g_out.twinOpen = false;
  }
}

void GiveUpFile() {
  CloseTwinAfterFailure();
  g_out.file.Discard();
  g_out.openKind = 0;
  g_out.currentKind = 0;
}

bool HasExtension(std::string_view name) {
  auto slash = name.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.find('.') != std::string_view::npos;
}

void PrintPlain(const std::string &text) {
  if (g_settings.host.printPlain)
    g_settings.host.printPlain(text);
}

std::optional<std::string> Variable(std::string_view name) {
  if (!g_settings.host.getVariable)
    return std::nullopt;
  return g_settings.host.getVariable(name);
}

} // namespace

void ELF_SetVariant(ElfVariant variant) { g_settings.variant = variant; }
ElfVariant ELF_GetVariant() { return g_settings.variant; }
void ELF_SetSRecordTwin(bool enabled) { g_settings.twin = enabled; }
void ELF_SetTwinMirror(bool enabled) { g_settings.twinMirror = enabled; }
void ELF_SetLayout(ElfLayout layout) { g_settings.layout = layout; }
void ELF_SetHost(ElfHost host) { g_settings.host = std::move(host); }

void ELF_ResetModule() {
  ELF_OutAbort();
  g_settings = Settings{};
  g_out.errorCode = 0;
  g_out.errorLocation = 0;
  g_out.errorArgument.clear();
}

int ELF_OutInit() {
  if (g_out.initialised)
    return 1;
  GiveUpFile();
  g_out.fileName = g_settings.target.baseName;
  g_out.filePath.clear();
  g_out.twinPath.clear();
  g_out.programHeaders.clear();
  g_out.sections.clear();
  g_out.sectionNames.clear();
  g_out.symbolNames.clear();
  g_out.extendedIndices.clear();
  g_out.symbolTableIndex = 0;
  g_out.symbolCount = 0;
  g_out.errorCode = 0;
  g_out.errorLocation = 0;
  g_out.errorArgument.clear();
  g_out.initialised = true;
  return 1;
}

int ELF_OutExit() {
  GiveUpFile();
  g_out.initialised = false;
  return 1;
}

int ELF_OutAbort() { return ELF_OutExit(); }

int ELF_SetTarget(const ElfTargetInfo &target) {
  g_settings.target = target;
  if (g_out.openKind == 0)
    g_out.fileName = target.baseName;
  if (g_settings.twin)
    SREC_SetBigEndian(target.bigEndian);
  return 1;
}

int ELF_OutFileOpen(std::string_view name, std::uint32_t fileType, std::int32_t maxProgHeads,
                    std::int32_t maxSections, std::string *pathOut) {
  if (!g_out.initialised)
    return Fail(kElfErrorInvalidRequest, kLocOutFileOpen, {});
  if (g_out.openKind != 0)
    return Fail(kElfErrorCannotOpen, kLocOutFileOpen, std::string(name));
  if ((fileType == kElfFileExecutable && maxProgHeads < 3) || maxSections < 2)
    return Fail(kElfErrorBadLimits, kLocOutFileOpen, std::string(name));

  g_out.sectionNames.assign(1, '\0');
  g_out.symbolNames.assign(1, '\0');
  g_out.extendedIndices.clear();
  g_out.currentKind = 0;
  g_out.currentIndex = 0;
  g_out.symbolCount = 0;
  g_out.symbolTableIndex = 0;
  g_out.programHeaders.clear();
  g_out.sections.clear();
  g_out.programHeaderTableWritten = false;
  g_out.writeError = false;
  g_out.ePhoff = 0;
  g_out.eShoff = 0;
  g_out.eShstrndx = 0;

  int searchKind;
  if (fileType == kElfFileRelocatable)
    searchKind = 3;
  else if (fileType == kElfFileExecutable)
    searchKind = 6;
  else if (fileType == kElfFileLibrary || (Linker() && fileType == kElfFileLibraryLinker))
    searchKind = 2;
  else
    return Fail(kElfErrorWrongFileType, kLocOutFileOpen, std::string(name));

  std::string fileName(name);
  if (Linker() && !HasExtension(fileName)) {
    if (fileType == kElfFileRelocatable)
      fileName += ".o";
    else if (fileType == kElfFileExecutable)
      fileName += ".abs";
    else
      return Fail(kElfErrorWrongFileType, kLocOutFileOpen, std::string(name));
  }

  std::vector<std::string> candidates;
  if (g_settings.host.outputPaths)
    candidates = g_settings.host.outputPaths(fileName, searchKind);
  candidates.push_back(fileName);
  // The first place is the one asked for; when the file goes to another, the caller hears why.
  bool opened = false;
  std::size_t at = 0;
  std::string firstReason;
  for (; at < candidates.size(); ++at) {
    if (g_out.file.Create(candidates[at])) {
      opened = true;
      break;
    }
    if (at == 0)
      firstReason = g_out.file.Reason();
  }
  if (!opened)
    return Fail(kElfErrorCannotOpen, kLocOutFileOpen,
                WithReason(candidates.size() > 1 ? candidates.front() : std::string(name), firstReason));
  const std::string path = g_out.file.FinalPath();
  if (at > 0 && g_settings.host.outputElsewhere)
    g_settings.host.outputElsewhere(candidates.front(), firstReason, path);
  g_out.fileName = NameAndExtension(path);
  g_out.filePath = path;

  if (fileType == kElfFileExecutable && g_settings.twin) {
    std::optional<std::string> srecord = Variable("SRECORD");
    if (Linker())
      PrintPlain("Generating SRecord File");
    if (SREC_Open(path, srecord) == 0) {
      g_out.file.Discard();
      // A twin that the system refused is named with the system's reason, as the absolute file is.
      std::string text = SREC_GetError();
      std::string reason = SREC_GetFileReason();
      return Fail(kElfErrorCannotOpen, kLocOutFileOpen,
                  reason.empty() ? text : WithReason(SREC_TwinName(path, srecord), reason));
    }
    g_out.twinOpen = true;
    g_out.twinPath = SREC_TwinName(path, srecord);
  }
  if (!Linker()) {
    std::string message = "Output file: \"" + path + "\"";
    if (g_out.twinOpen)
      message += ", \"" + g_out.twinPath + "\"";
    PrintPlain(message);
  }

  g_out.openKind = fileType;
  g_out.eType = fileType == kElfFileExecutable ? 2 : 1;
  g_out.position = 0;
  if (!WriteCounted(ElfHeader())) {
    GiveUpFile();
    return 0;
  }
  // The header counts program headers in 16 bits, and the count 0xFFFF has another meaning: a file with
  // more would be read as another one. Sections take extended numbering beyond 16 bits; their numbers stay
  // below the reserved indices that a symbol is given apart from them (kElfReservedIndex).
  constexpr std::size_t kMostSections = kElfReservedIndex, kMostProgramHeaders = 0xFFFE;
  g_out.programHeaderCapacity =
      maxProgHeads > 0 ? std::min(static_cast<std::size_t>(maxProgHeads), kMostProgramHeaders) : 0;
  g_out.sectionCapacity = std::min(static_cast<std::size_t>(maxSections), kMostSections);
  if (maxProgHeads > 0) {
    ProgramHeader phdr;
    phdr.type = g_settings.layout == ElfLayout::Classic ? kPtPhdr : kPtNull;
    phdr.filesz = kProgramHeaderSize;
    g_out.programHeaders.push_back(phdr);
    if (Linker()) {
      g_out.ePhoff = kElfHeaderSize;
      g_out.position += kProgramHeaderSize;
    }
  }
  g_out.sections.push_back(SectionHeader{});
  if (pathOut != nullptr)
    *pathOut = path;
  return 1;
}

int ELF_PutNextProgHead(std::uint32_t kind, std::uint32_t offset, std::uint32_t fileSize,
                        std::uint32_t address, std::uint32_t memorySize) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, kLocPutNextProgHead, {});
  if (Linker() && (g_out.sections.size() > 1 || g_out.programHeaderTableWritten))
    return Fail(kElfErrorWrongSectionType, kLocPutNextProgHead, {});
  if (g_out.programHeaders.size() >= g_out.programHeaderCapacity)
    return Fail(kElfErrorBufferOverflow, kLocPutNextProgHead, RoutineName(kLocPutNextProgHead));
  const ProgHeadKindRow *row = nullptr;
  for (const ProgHeadKindRow &r : kProgHeadKinds)
    if (r.kind == kind)
      row = &r;
  if (row == nullptr)
    return Fail(kElfErrorInvalidRequest, kLocPutNextProgHead, {});
  ProgramHeader p;
  p.type = row->type;
  p.flags = row->flags;
  p.offset = offset;
  p.filesz = row->noFileBytes ? 0 : fileSize;
  p.memsz = memorySize;
  p.vaddr = address;
  p.paddr = address;
  g_out.programHeaders.push_back(p);
  g_out.programHeaders[0].filesz += kProgramHeaderSize;
  if (Linker())
    g_out.position += kProgramHeaderSize;
  return 1;
}

int ELF_PutNextSection(std::string_view name, std::uint32_t kind, std::uint32_t alignment,
                       std::uint32_t sizeOrInfo, std::uint32_t address, std::uint32_t *fileOffsetOut) {
  return BeginSection(name, kind, alignment, sizeOrInfo, address, kLocPutNextSection, fileOffsetOut) ? 1 : 0;
}

int ELF_PutNextSymbol(std::string_view name, std::uint8_t type, std::uint8_t binding, std::uint32_t value,
                      std::uint32_t size, std::uint32_t sectionIndex) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, kLocPutNextSymbol, {});
  if (g_out.currentKind != kElfSymbols)
    return Fail(kElfErrorWrongSectionType, kLocPutNextSymbol, {});
  if ((binding & kElfBareBinding) != 0) {
    binding &= static_cast<std::uint8_t>(~kElfBareBinding);
    size = 0;
    type = 0;
  } else if (Linker() && type == 13) {
    type = 1;
  }
  SectionHeader &table = g_out.sections[g_out.symbolTableIndex];
  if (binding == 0) {
    if (g_out.symbolCount != table.info)
      return Fail(kElfErrorLocalAfterGlobal, kLocPutNextSymbol, {});
    ++table.info;
  }
  // The entry is built in place: a link writes one for every name of every input.
  std::uint16_t shndx;
  if ((sectionIndex & kElfReservedIndex) == kElfReservedIndex)
    shndx = static_cast<std::uint16_t>(sectionIndex);
  else if (sectionIndex >= kLowestReservedIndex)
    shndx = kShnXindex;
  else
    shndx = static_cast<std::uint16_t>(sectionIndex);
  std::uint8_t entry[kSymbolSize];
  PutWord(entry, StoreString(name, g_out.symbolNames));
  PutWord(entry + 4, value);
  PutWord(entry + 8, size);
  entry[12] = static_cast<std::uint8_t>(binding << 4 | (type & 0xF));
  entry[13] = 0;
  PutHalf(entry + 14, shndx);
  if (!WriteCounted(entry, sizeof entry))
    return 0;
  if (shndx == kShnXindex) {
    g_out.extendedIndices.resize(g_out.symbolCount, 0);
    g_out.extendedIndices.push_back(sectionIndex);
  } else if (!g_out.extendedIndices.empty()) {
    g_out.extendedIndices.push_back(0);
  }
  ++g_out.symbolCount;
  return 1;
}

int ELF_PutNextReloc(std::span<const ElfRelocation> chain) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, kLocPutNextReloc, {});
  if (g_out.currentKind != kElfRelocations)
    return Fail(kElfErrorWrongSectionType, kLocPutNextReloc, {});
  // The entries are built in place and go out a buffer at a time: a file with many fix-ups has many of them.
  constexpr std::size_t kEntrySize = 12;
  std::uint8_t entries[kEntrySize * 256];
  std::size_t used = 0;
  const bool turned = Turned();
  auto put = [&entries, &used, turned](std::uint32_t number) {
    number = InFileOrder(number, turned);
    std::memcpy(entries + used, &number, 4);
    used += 4;
  };
  for (const ElfRelocation &r : chain) {
    if (used == sizeof entries) {
      if (!WriteCounted(entries, used))
        return 0;
      used = 0;
    }
    put(r.offset);
    put(r.info);
    put(r.addend);
  }
  return WriteCounted(entries, used) ? 1 : 0;
}

int ELF_PutBinBlock(const std::uint8_t *bytes, std::uint32_t length) {
  if (g_out.openKind != 0 && g_out.currentKind != 0 && MirrorsToTwin())
    SREC_PutData(bytes, length, CurrentSectionEnd());
  return PutSectionBytes(bytes, length, kLocPutBinBlock) ? 1 : 0;
}

int ELF_PutPadding(const std::uint8_t *bytes, std::uint32_t length) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, kLocPutBinBlock, {});
  if (g_out.symbolTableIndex != 0)
    return Fail(kElfErrorWrongSectionType, kLocPutBinBlock, {});
  if (!WriteLinkerHeaderTable())
    return 0;
  // The bytes are no section's: the section before them takes no more.
  g_out.currentKind = 0;
  return WriteCounted(bytes, length) ? 1 : 0;
}

int ELF_PutByte(std::uint8_t value) {
  if (g_out.openKind != 0 && g_out.currentKind != 0 && MirrorsToTwin())
    SREC_PutData(&value, 1, CurrentSectionEnd());
  return PutSectionBytes(&value, 1, kLocPutByte) ? 1 : 0;
}

int ELF_Put2ByteQtty(std::uint16_t value) {
  if (g_out.openKind != 0 && g_out.currentKind != 0 && MirrorsToTwin())
    SREC_Put2ByteMirror(value, CurrentSectionEnd());
  Bytes b;
  b.Add2(value);
  return PutSectionBytes(b.Get().data(), 2, kLocPut2ByteQtty) ? 1 : 0;
}

int ELF_Put4ByteQtty(std::uint32_t value) {
  if (g_out.openKind != 0 && g_out.currentKind != 0 && MirrorsToTwin())
    SREC_Put4ByteMirror(value, CurrentSectionEnd());
  Bytes b;
  b.Add4(value);
  return PutSectionBytes(b.Get().data(), 4, kLocPut4ByteQtty) ? 1 : 0;
}

int ELF_OutFileClose(std::string_view producer, std::uint32_t version, std::string_view date) {
  if (g_out.openKind == 0)
    return Fail(kElfErrorNotOpen, kLocOutFileClose, {});
  if (g_out.currentKind == kElfSymbols && !EmitSymbolNames(kLocOutFileClose))
    return 0;
  if (!EmitExtendedIndices(kLocOutFileClose))
    return 0;

  ProgramHeader *noteHeader = nullptr;
  for (ProgramHeader &p : g_out.programHeaders)
    if (p.type == kPtNote)
      noteHeader = &p;
  if (!BeginSection(".note", kElfNotes, 4, 0, 0, kLocOutFileClose, nullptr))
    return 0;
  if (noteHeader != nullptr)
    noteHeader->offset = g_out.position;
  if (!WriteNotes(producer, version, date))
    return 0;
  if (noteHeader != nullptr)
    noteHeader->filesz = g_out.position - noteHeader->offset;

  if (!WriteSectHeaderTab() || !WriteProgHeaderTab())
    return 0;

  if (!g_out.file.SeekTo(0) || !WriteUncounted(ElfHeader().Get()))
    return FailWrite(static_cast<std::int32_t>(g_out.position));
  if (Linker() && !g_out.programHeaders.empty() &&
      (!g_out.file.SeekTo(g_out.ePhoff) || !WriteUncounted(ProgramHeaderTable().Get())))
    return FailWrite(static_cast<std::int32_t>(g_out.position));
  if (!g_out.file.Close()) {
    GiveUpFile();
    return FailWrite(static_cast<std::int32_t>(g_out.position));
  }

  if (g_out.twinOpen) {
    g_out.twinOpen = false;
    if (SREC_Close(g_settings.target.entry) == 0) {
      SREC_GetError();
      GiveUpFile();
      g_out.failedPath = g_out.twinPath;
      g_out.failedReason = SREC_GetFileReason();
      return Fail(kElfErrorWrite, kLocOutFileClose,
                  WithReason(NameAndExtension(g_out.twinPath), SREC_GetFileReason()));
    }
  }
  if (!g_out.file.Commit()) {
    // The twin of a file that could not be given its name is no use either.
    if (!g_out.twinPath.empty())
      unlink(g_out.twinPath.c_str());
    GiveUpFile();
    return FailWrite(static_cast<std::int32_t>(g_out.position));
  }
  g_out.openKind = 0;
  g_out.currentKind = 0;
  return 1;
}

bool ELF_OutErrorText(std::uint32_t *code, std::int32_t *location, std::string *text) {
  if (g_out.errorCode == 0)
    return false;
  const std::string &arg = g_out.errorArgument;
  std::string message;
  switch (g_out.errorCode) {
  case kElfErrorCannotOpen:
    message = "Cannot open " + arg + "\n";
    break;
  case kElfErrorWrongFileType:
    message = "Wrong file type for " + arg + "\n";
    break;
  case kElfErrorWrite:
    message = "Write error in " + arg + "\n";
    break;
  case kElfErrorNoSectionHeader:
    message = "No Elf Section Header has been defined in " + arg + "\n";
    break;
  case kElfErrorStringOverrun:
    message = "String buffer overrun in '" + arg + "'\n";
    break;
  case kElfErrorWrongSectionType:
    message = "Wrong section type";
    break;
  case kElfErrorBufferOverflow:
    message = "Internal buffer overflow in " + arg + "\n";
    break;
  case kElfErrorLocalAfterGlobal:
    message = "All local symbols before the first global one\n";
    break;
  case kElfErrorNotOpen:
    message = "Currently no file open\n";
    break;
  case kElfErrorInvalidRequest:
    message = "Request is not valid\n";
    break;
  case kElfErrorOutOfMemory:
    message = "Out of memory in '" + arg + "'\n";
    break;
  default:
    message =
        "Unknown: " + std::to_string(g_out.errorCode) + " " + std::to_string(g_out.errorLocation) + " " + arg;
    break;
  }
  if (code != nullptr)
    *code = g_out.errorCode;
  if (location != nullptr)
    *location = g_out.errorLocation;
  if (text != nullptr)
    *text = std::move(message);
  g_out.errorCode = 0;
  g_out.errorLocation = 0;
  g_out.errorArgument.clear();
  return true;
}

std::uint32_t ELF_PendingError() { return g_out.errorCode; }

bool ELF_OutWriteFailure(std::string *path, std::string *reason) {
  if (g_out.errorCode != kElfErrorWrite)
    return false;
  if (path != nullptr)
    *path = g_out.failedPath;
  if (reason != nullptr)
    *reason = g_out.failedReason;
  return true;
}
