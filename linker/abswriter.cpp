// The absolute file: an ELF32 executable whose program headers describe the used segments, whose sections
// hold the linked code and data at their final addresses with every fix-up applied, with a symbol table and
// the inputs' debug information merged into one set of DWARF sections. It is written through the linker's
// variant of the ELF writer. The code and data are first made into one loadable image; the file's sections,
// its program headers and the S-record twin are all written from that image, so that the bytes the program
// headers load are those of the twin.

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "Assemble/writers/elf_writer.h"
#include "Assemble/writers/range_index.h"
#include "Assemble/writers/srecord.h"
#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/msgout.h"
#include "backends.h"
#include "dwarftypes.h"
#include "elfreader.h"
#include "linkdb.h"
#include "messages.h"
#include "options.h"
#include "outlist.h"
#include "phases.h"
#include "prm.h"
#include "sections.h"

namespace {

constexpr uint32_t kBufferLimit = 0x7FFFFF00;
constexpr uint32_t kDwarfBufferDefault = 32756;
constexpr uint32_t kGapLimit = 32;

// The DWARF sections in the order they are written, and whether an input may lack one: an input's debug
// information needs its entries and their abbreviations, while line, location and frame information are
// left out by many producers.
struct DwarfSection {
  const char *name;
  bool optional;
};
constexpr DwarfSection kDwarf2Sections[] = {
    {".debug_line", true},  {".debug_abbrev", false}, {".debug_loc", true},
    {".debug_info", false}, {".debug_frame", true},
};
constexpr DwarfSection kDwarf1Sections[] = {
    {".line", true}, {".debug", false}, {".debug_pubnames", true}, {".debug_aranges", true}};

DownloadStatistic statistic;
std::string absFilePath;

// A piece of the loadable image: a section of a placement (its bytes, or for variables the room alone), or
// bytes between two sections that belong to neither (the fill of a gap before a section, a hole between two
// sections of one used range, a segment's fill over variables). The pieces are kept in the order the file
// takes them: those with bytes lie one after the other from the end of the program header table.
struct Piece {
  int32_t placement = -1; // -1: bytes between sections
  uint32_t kind = 0;      // the section's ELF kind; kElfZeroData: room without bytes
  uint32_t address = 0;
  uint32_t size = 0; // of room without bytes
  std::vector<uint8_t> bytes;
  bool Loaded() const { return !bytes.empty(); }
};

constexpr size_t kNoPiece = SIZE_MAX;

// The state of one write.
struct Writer {
  int32_t errors = 0;                        // fix-up and overlap errors: the writer fails at the end
  bool ended = false;                        // an ELF failure or an error that ends the writer
  uint32_t sections = 0;                     // ELF sections begun so far (index of the last one)
  // The ELF section index of each placement id (0: none); a placement keeps the index it was first given.
  std::vector<uint32_t> elf;
  // The section being written.
  bool open = false;
  int32_t placement = -1;
  uint32_t kind = 0;
  uint32_t position = 0; // the address up to which bytes have been written
  int32_t range = -1;    // the used range that holds the position
  bool started = false;  // a section or bytes between sections were written
  bool bytesLast = false; // and the last of them has file bytes
  // The loadable image, from which the file's sections and program headers and the S-records are written.
  std::vector<Piece> image;
  size_t piece = kNoPiece; // the piece of the open section
  std::vector<uint8_t> code;
  RangeIndex rangeIndex; // the used ranges, to find the one of an address
  // Per DWARF section name, per input: the debug information of dropped objects that is left out.
  std::unordered_map<std::string, std::vector<DwarfEdits>> dwarfEdits;
  const std::vector<DwarfEdits> *copying = nullptr; // those of the section being copied
};

Writer w;

bool IsFill(const LinkObject &o) { return o.kind == SYMKIND_FILL || o.kind == SYMKIND_DATA_BLOCK; }

std::string NameOf(const LinkObject &o) { return o.sliceOf ? o.sliceOf->name : o.name; }

// The section of an object's input that holds it, and that input's own name.
std::string SectionAndInput(const LinkObject &o) {
  std::string section;
  if (o.sectionIndex == LO_SECTION_ABS)
    section = ".abs";
  else if (o.sectionIndex == LO_SECTION_COMMON)
    section = ".common";
  const InputFile *input = ELF_Input(o.fileIndex);
  if (input && o.sectionIndex >= 0 && static_cast<size_t>(o.sectionIndex) < input->sections.size())
    section = input->sections[static_cast<size_t>(o.sectionIndex)].nameText;
  std::string text = "section " + section;
  if (input)
    text += " of " + input->OwnName();
  return text;
}

// The field's object and target in the fix-up messages: with their sections and inputs, so that a field
// that cannot take its target's address leads to the placement that put the target out of its reach.
std::string FixupObjectText(const LinkObject &object) {
  const LinkObject &source = object.sliceOf ? *object.sliceOf : object;
  // A unit stands for its whole section.
  if (source.flags & (LO_SECTUNIT | LO_FIXEDUNIT))
    return SectionAndInput(source);
  return source.name + " (" + SectionAndInput(source) + ")";
}

std::string FixupTargetText(const LinkObject *target) {
  if (!target)
    return "NoName";
  std::string name = target->name.empty() ? "NoName" : target->name;
  return name + " (at " + STR_Printf("%#lX", static_cast<unsigned long>(target->address)) + " in " +
         SectionAndInput(*target) + ")";
}

bool ElfFailed() {
  std::string text;
  ELF_OutErrorText(nullptr, nullptr, &text);
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  w.errors |= LINK_Message(1936, text.c_str()) | 1;
  w.ended = true;
  return false;
}

bool Check(int answer) { return answer ? true : ElfFailed(); }

// A failed read of an input fails the write: reported with the reader's text, and, where that message does
// not count as an error (none pending, or moved by the user), as a read error of the input, which stays one.
int32_t ReadFailed(int32_t fileIndex) {
  int32_t answer = ELF_ReportError();
  if (answer == 0) {
    std::string file;
    ELF_FileNameOf(fileIndex, file);
    answer = LINK_Message(1800, file.c_str());
  }
  return answer | 1;
}

// Bytes of the open section (a section of variables only grows).
bool Put(const uint8_t *bytes, uint32_t length) {
  if (w.piece == kNoPiece || w.ended)
    return !w.ended;
  Piece &piece = w.image[w.piece];
  if (piece.kind == kElfZeroData)
    piece.size += length;
  else
    piece.bytes.insert(piece.bytes.end(), bytes, bytes + length);
  return true;
}

// Bytes at `address` between sections; a section with bytes before them is closed (what follows in the
// file is no longer its), one of variables stays open.
void PutBetween(const uint8_t *bytes, uint32_t length, uint32_t address) {
  if (w.piece != kNoPiece && w.image[w.piece].kind != kElfZeroData) {
    w.piece = kNoPiece;
    w.open = false;
    w.placement = -1;
  }
  if (w.image.empty() || w.image.back().placement >= 0 ||
      w.image.back().address + w.image.back().bytes.size() != address)
    w.image.push_back(Piece{-1, 0, address, 0, {}});
  w.image.back().bytes.insert(w.image.back().bytes.end(), bytes, bytes + length);
  w.started = true;
  w.bytesLast = true;
}

// `size` bytes of a pattern (zeros when it is empty), into the open section, or between sections at
// `address` when `between`.
bool PutPattern(const std::vector<uint8_t> &pattern, uint32_t size, bool between = false,
                uint32_t address = 0) {
  // Room without bytes takes none (a section of variables may be larger than the memory of the link).
  if (!between && w.piece != kNoPiece && w.image[w.piece].kind == kElfZeroData)
    return Put(nullptr, size);
  static const uint8_t zero = 0;
  const uint8_t *unit = pattern.empty() ? &zero : pattern.data();
  size_t length = pattern.empty() ? 1 : pattern.size();
  uint8_t bytes[4096];
  for (uint32_t done = 0; done < size && !w.ended;) {
    uint32_t n = std::min<uint32_t>(size - done, sizeof bytes);
    for (uint32_t i = 0; i < n; ++i)
      bytes[i] = unit[(done + i) % length];
    if (between)
      PutBetween(bytes, n, address + done);
    else if (!Put(bytes, n))
      return false;
    done += n;
  }
  return !w.ended;
}

bool PutZeros(uint32_t count) { return PutPattern({}, count); }

// The first used range that holds the address; every section begun asks.
int32_t RangeOf(uint32_t address) {
  if (w.rangeIndex.Empty()) {
    const std::vector<UsedRange> &ranges = LINK_UsedRanges();
    for (size_t i = 0; i < ranges.size(); ++i)
      w.rangeIndex.Add(ranges[i].start, uint64_t{ranges[i].start} + ranges[i].size, static_cast<uint32_t>(i));
    w.rangeIndex.Finish();
  }
  return static_cast<int32_t>(w.rangeIndex.FirstHolding(address, uint64_t{address} + 1));
}

uint64_t RangeEnd(int32_t range) {
  const UsedRange &r = LINK_UsedRanges()[static_cast<size_t>(range)];
  return uint64_t{r.start} + r.size;
}

// ELF section kind of a placement, from its segment kind.
uint32_t SectionKind(int32_t placement) {
  switch (SECT_Kind(placement)) {
  case KIND_DATA:
    return kElfZeroData;
  case KIND_CONST:
    return kElfReadOnlyData;
  case KIND_CODE:
    return kElfCode;
  default: {
    std::string name;
    SECT_Name(placement, name);
    w.errors |= LINK_Message(1910, static_cast<unsigned>(placement), name.c_str()) | 1;
    return kElfReadOnlyData;
  }
  }
}

// Checks the used ranges before something is written at `address` after what was written last (a section,
// or bytes between sections): the rest of a range that was not reached is reported, and a hole inside one
// range is written as zero bytes that belong to no section. `zeroSection`: what comes has no file bytes.
bool Approach(const LinkObject &object, uint32_t address, bool zeroSection) {
  bool previousZero = w.started && !w.bytesLast;
  if (w.started && w.range >= 0 && address < RangeEnd(w.range) && address >= w.position) {
    if (!zeroSection && !previousZero && address > w.position) {
      uint32_t hole = address - w.position;
      if (hole > kGapLimit) {
        int32_t answer = LINK_Message(1915, std::string(SECT_NameView(w.placement)).c_str(),
                                      static_cast<unsigned long>(w.position),
                                      NameOf(object).c_str());
        w.errors |= answer;
        if (answer) {
          w.ended = true;
          return false;
        }
      }
      if (!PutPattern({}, hole, true, w.position))
        return false;
    }
  } else if (w.started && w.range >= 0 && w.position < RangeEnd(w.range) && !zeroSection && !previousZero) {
    int32_t answer = LINK_Message(1911);
    w.errors |= answer;
    if (answer) {
      w.ended = true;
      return false;
    }
  }
  return true;
}

// Opens the section of a placement at an address, after the check of the used ranges (Approach).
bool OpenSection(const LinkObject &object, uint32_t address, uint32_t kind) {
  if (object.placement < 0 || object.placement >= SECT_Count()) {
    w.ended = true;
    w.errors |= 1;
    return false;
  }
  bool zeroSection = kind == kElfZeroData;
  if (!Approach(object, address, zeroSection))
    return false;
  Piece piece;
  piece.placement = object.placement;
  piece.kind = kind;
  piece.address = address;
  piece.size = SECT_NameView(object.placement) == ".stack" && zeroSection ? object.size : 0;
  w.image.push_back(std::move(piece));
  w.piece = w.image.size() - 1;
  w.open = true;
  w.placement = object.placement;
  w.kind = kind;
  w.position = address;
  w.range = RangeOf(address);
  w.started = true;
  w.bytesLast = !zeroSection;
  return true;
}

// Zero bytes from the output position up to an address inside the section.
bool FillUpTo(uint32_t address, const LinkObject &object) {
  if (address <= w.position)
    return true;
  // A hole inside the used range being written is zero bytes; an address past that range (a damaged input
  // placed outside every segment) would make the file as large as the distance. Nothing well defined can be
  // written then, whatever kind the hole's message was given: the object is refused by an error that stays
  // one.
  if (w.range < 0 || address > RangeEnd(w.range)) {
    std::string text = NameOf(object) + " (" + SectionAndInput(object) + ") at " +
                       STR_Printf("%#lX", static_cast<unsigned long>(address)) +
                       ": it lies beyond the memory used by " + std::string(SECT_NameView(w.placement)) + " (written up to " +
                       STR_Printf("%#lX", static_cast<unsigned long>(w.position)) + ")";
    w.errors |= LINK_Message(1914, text.c_str()) | 1;
    w.ended = true;
    return false;
  }
  uint32_t count = address - w.position;
  w.position = address;
  return PutZeros(count);
}

// The assembler option of a model whose addresses reach beyond 0xFFFF, as the messages advise it: the
// banked model's, or the Sabik's large model.
std::string WiderModelAdvice() {
  return std::string_view(MemoryModelName('m')) == "BANKED" ? "with -Mb for the banked model"
                                                            : "with -Ml for the large model";
}

// In the small model of the 16-bit families an address reaches the first 64 KB only: code or data placed
// above 0xFFFF would be out of every 16-bit address's reach, its own jumps and loads included, and out of the
// program counter's. An error for each input section that has some, naming it and its segment, whether the
// segment lies wholly above 0xFFFF or reaches across it.
int32_t ObjectsBeyondSixteenBits() {
  uint32_t reach = HighestModelAddress();
  // The processor's own limit is held to as the segments and the inputs are read; and every placed object
  // lies in a segment (those of vectors, absolute objects and the stack included).
  const std::vector<PrmSegment *> &segments = PRM_Results().segments;
  if (reach >= HighestAddress() ||
      std::none_of(segments.begin(), segments.end(), [reach](const PrmSegment *s) { return s->end > reach; }))
    return 0;
  struct Beyond {
    std::string section;
    uint32_t first = 0, last = 0;
    const PrmSegment *segment = nullptr;
  };
  std::vector<Beyond> found;
  std::unordered_map<std::string, size_t> foundIndex;
  for (const LinkObject *object : LINK_OutputObjects()) {
    // A segment's FILL pattern is no part of the program: a parameter file shared with the banked model may
    // fill its pages, which the small model's program never reads.
    if (object->size == 0 || object->kind == SYMKIND_FILL ||
        uint64_t{object->address} + object->size - 1 <= reach)
      continue;
    uint32_t last = object->address + object->size - 1;
    std::string section;
    if (ELF_Input(object->fileIndex)) {
      section = SectionAndInput(object->sliceOf ? *object->sliceOf : *object);
    } else {
      SECT_Name(object->placement, section);
      section = "section " + section;
    }
    section[0] = 'S';
    auto [known, added] = foundIndex.try_emplace(section, found.size());
    if (!added) {
      Beyond &b = found[known->second];
      b.first = std::min(b.first, object->address);
      b.last = std::max(b.last, last);
      continue;
    }
    const PrmSegment *segment = nullptr;
    for (const PrmSegment *candidate : segments)
      if (object->address >= candidate->start && object->address <= candidate->end) {
        segment = candidate;
        break;
      }
    found.push_back(Beyond{section, object->address, last, segment});
  }
  int32_t errors = 0;
  for (const Beyond &b : found)
    errors |= LINK_MessageAt(b.segment ? b.segment->where : PrmWhere(), 1136, b.section.c_str(),
                             static_cast<unsigned long>(b.first), static_cast<unsigned long>(b.last),
                             b.segment ? LINK_SegmentText(*b.segment).c_str() : "(none)",
                             WiderModelAdvice().c_str()) |
              1;
  return errors;
}

// A plain byte of a Corla object that takes an absolute address (DC.B Table, LDAB #Table) holds the value's
// low byte: the Corla's assembler has no LOW(), so this is how its programs take an address's low byte, and
// it links. But a value beyond the byte is as often a slip (an address meant to be a word), so the user is
// told: a warning, which the user may make an error or disable. The Pindar and the Sabik take a low byte with
// LOW(), whose fix-up is this one, and are not told. The constant of the field (Table-1, Table+2) is in the
// word's addend bits, which the Corla back end does not read otherwise (ByteWithConstantWord). An object
// without it (addend bits that do not end in the byte's constant) has the constant only as the byte the
// address was added to, which may stand for a negative or a positive number: the value is then taken as
// fitting when either reading brings it into -128..255. Answers 1 when the report counts as an error.
int32_t ReportTruncatedByte(const LinkObject &object, const FixupRequest &request, const LinkObject *target,
                            const FixupPlace &place) {
  if (!target || request.type != kRelocAbsolute || (request.word & 0x7FFF) != kFixupByte ||
      request.mode != FIXUP_MODE_OUTPUT || place.position >= place.size)
    return 0;
  const LinkObject &source = object.sliceOf ? *object.sliceOf : object;
  const InputFile *input = ELF_Input(source.fileIndex);
  if (!input || std::strcmp(ProcessorName(input->header.machine), "Corla") != 0)
    return 0;
  uint8_t written = place.buffer[place.position];
  uint8_t constant = static_cast<uint8_t>(written - request.target);
  int64_t asPositive = int64_t{request.target} + constant;
  int64_t asNegative = int64_t{request.target} + static_cast<int8_t>(constant);
  auto fits = [](int64_t value) { return value >= -128 && value <= 0xFF; };
  int32_t carried = ByteConstant(request.word);
  int64_t value = 0;
  if (static_cast<uint8_t>(carried) == constant) {
    value = int64_t{request.target} + carried;
    if (fits(value))
      return 0;
  } else {
    if (fits(asPositive) || fits(asNegative))
      return 0;
    // Both readings lie above 0xFF here; a constant of 0x80 or more is told as the negative one it most
    // often is (Table-1).
    value = constant < 0x80 ? asPositive : asNegative;
  }
  return BackEndReport(1909, FixupObjectText(object).c_str(), FixupTargetText(target).c_str(),
                       static_cast<unsigned long>(request.fieldOffset), static_cast<unsigned long>(value),
                       static_cast<unsigned long>(written))
             ? 1
             : 0;
}

// What a 16-bit address reaches, for the fix-up that BeyondSixteenBits refuses: of a label's address, or of a
// label's plus a constant (an address sum, type 8), whose section may lie within the reach while the sum does
// not: the constant and the sum come first then.
std::string BeyondSixteenBitsAdvice(const FixupRequest &request) {
  bool sum = request.type == kRelocAddressSum;
  std::string told;
  if (sum) {
    auto hex = [](int64_t value) {
      return STR_Printf("%s%#llX", value < 0 ? "-" : "",
                        static_cast<unsigned long long>(value < 0 ? -value : value));
    };
    int32_t constant = AddressSumConstant(request.word);
    told = ": its sum with the constant " + hex(constant) + " is " + hex(int64_t{request.target} + constant);
  }
  uint32_t first = 0, last = 0;
  const char *place =
      sum ? "place that section where the sum lies from 0 to 0xFFFF" : "place that section below 0x10000";
  if (PagedSixteenBitFields() && !PageWindow(first, last))
    return told +
           ": a 16-bit address reaches 0 to 0xFFFF only, and no page above it, which the processor sees "
           "through no window: " +
           place;
  if (PagedSixteenBitFields())
    return told + STR_Printf(": a 16-bit address reaches 0 to 0xFFFF, and a page above it at %#lX to %#lX "
                             "only, which it names by its address in the window: %s or in a page's window",
                             static_cast<unsigned long>(first), static_cast<unsigned long>(last), place);
  if (sum)
    return told + ": a 16-bit address of the small memory model reaches 0 to 0xFFFF only: " + place;
  return ": a 16-bit address of the small memory model reaches 0 to 0xFFFF only: place that section below "
         "0x10000, or assemble every file " +
         WiderModelAdvice();
}

// The 16-bit address rule of the recorded memory model: whether a 16-bit address field names `address` (by
// its low 16 bits). The small model's reach from 0 to 0xFFFF, and in a model with pages a page's address in
// the window besides (none without a window); a model of neither kind takes its whole reach.
bool SixteenBitAddressHeld(int64_t address) {
  if (PagedSixteenBitFields()) {
    PageWindowRange window;
    PageWindow(window.first, window.last);
    return SixteenBitFieldHolds(address, window, HighestAddress());
  }
  return address >= 0 && address <= HighestModelAddress();
}

// Whether an address field names a target above 0xFFFF that its 16 bits cannot name: it would name the
// target's low 16 bits, another address. In the small model every such target is out of reach; in the banked
// model a page's address is named by its address in the page's window (a CALL gives the page beside it), the
// rule of the vectors, and a page's address outside the window (or of a family without a window, the
// Pindar's and the Sabik's) is out of reach; a byte of such an address (HIGH(Tab)) is no address. A label
// plus a constant (type 8) carries its constant whole: the sum is judged, wherever the label lies (Tab+511
// with Tab at 0xFED9 is 0x100D8). An object of an older assembler has such a sum as a 16-bit field of type 1,
// its constant in the field only: `present`, the field's constant part before the fix-up, read as a 16-bit
// number that may stand for a negative constant (Table-2), is judged with a target above 0xFFFF only, as
// before. The high byte of a small model's target above 0xFFFF (HIGH(Tab), HIGH(Tab+3)) would be that of
// its low 16 bits.
bool BeyondSixteenBits(const FixupRequest &request, const LinkObject *target, uint16_t present) {
  if (request.type == kRelocAddressSum)
    return !SixteenBitAddressHeld(int64_t{request.target} + AddressSumConstant(request.word));
  uint32_t reach = HighestModelAddress();
  bool paged = PagedSixteenBitFields();
  if (!target || target->address <= 0xFFFF || (target->address <= reach && !paged))
    return false;
  int64_t address = 0;
  switch (request.type) {
  case kRelocAbsolute:
    if ((request.word & 0x3FFF) != kFixupWord16)
      return false;
    address = int64_t{target->address} + static_cast<int16_t>(present);
    break;
  case kRelocHighByte:
    return !paged;
  case kRelocShiftedSum:
    if (paged || FixupWord{request.word}.RightShift() != 8)
      return false;
    address = int64_t{target->address} + ShiftedSumAddend(request.word);
    break;
  default:
    return false;
  }
  return !SixteenBitAddressHeld(address);
}

// Why a PC-relative field overflowed, and what to do: the field's reach and the distance that it was to hold,
// as the back end tells them.
std::string BranchTooFar(const FixupRequest &request, const FixupPlace &place, const char *targetName) {
  const ProcessorBackEnd *backEnd = BackEnd();
  BranchReach reach;
  if (!backEnd || !backEnd->branchReach || !backEnd->branchReach(request, place, reach))
    return "";
  std::string longer = backEnd->longBranches && *backEnd->longBranches
                           ? std::string(", or reach it with ") + backEnd->longBranches
                           : std::string();
  return STR_Printf(
      ": a PC-relative offset of %u bits reaches %lld to %lld bytes, and this one would be %lld: "
      "place the sections of the branch and of %s nearer each other%s",
      reach.bits, static_cast<long long>(reach.lowest), static_cast<long long>(reach.highest),
      static_cast<long long>(reach.distance), targetName, longer.c_str());
}

// What an overflowed field of an address, a page or a direct-page address holds and what to do, by the
// fix-up's type (the page of a sum, type 7, as a page) and the field's width. '@' in the advice stands for
// the target's name.
struct FieldAdvice {
  int32_t type;
  unsigned bits;
  const char *what;
  bool hex; // the value is an address, told in hexadecimal
  const char *advice;
};

constexpr FieldAdvice kFieldAdvice[] = {
    {kRelocAbsolute, 5, "a 5-bit indexed offset (MOVB's and MOVW's)", false,
     "place the section of @ where its address fits the offset, or add the address to the index register "
     "first (LEAX @,X) and give the move the offset 0"},
    {kRelocAbsolute, 9, "a 9-bit indexed offset", false,
     "place the section of @ below 0x100, or give the operand a 16-bit offset (>@,X)"},
    {kRelocPage, 5, "a page in a 5-bit indexed offset (MOVB's and MOVW's)", false,
     "place the section of @ in a page from 0 to 15 (below 0x100000), or load the page into an accumulator "
     "first (LDAB #PAGE(@)) and index by it (B,X)"},
    {kRelocPage, 8, "a page with its constant in a 9-bit indexed offset", false,
     "place the section of @ in a page whose number with the constant stays within the byte, or add the "
     "constant to the index register first (LEAX const,X) and give the operand PAGE(@) alone"},
    {kRelocDirectPage, 8, "a direct-page address of 8 bits", true,
     "keep the address of @ with its constant within the direct page, or give the operand 16 bits with > "
     "where the instruction has an extended form"},
};

std::string ReachNumber(int64_t value, bool hex) {
  if (!hex)
    return std::to_string(value);
  return STR_Printf("%s%#llX", value < 0 ? "-" : "",
                    static_cast<unsigned long long>(value < 0 ? -value : value));
}

// Why an address, a page or a direct-page address overflowed its field, and what to do: the field's reach and
// the value it was to hold, as the back end tells them.
std::string FieldTooNarrow(const FixupRequest &request, const FixupPlace &place, const char *targetName) {
  const ProcessorBackEnd *backEnd = BackEnd();
  FieldReach reach;
  if (!backEnd || !backEnd->fieldReach || !backEnd->fieldReach(request, place, reach))
    return "";
  int32_t type = request.type == kRelocShiftedSum && FixupWord{request.word}.RightShift() == 16
                     ? static_cast<int32_t>(kRelocPage)
                     : request.type;
  for (const FieldAdvice &row : kFieldAdvice) {
    if (row.type != type || row.bits != reach.bits)
      continue;
    std::string advice;
    for (const char *c = row.advice; *c; ++c)
      advice += *c == '@' ? std::string(targetName) : std::string(1, *c);
    return STR_Printf(": %s reaches %s to %s, and this one would be %s: %s", row.what,
                      ReachNumber(reach.lowest, row.hex).c_str(), ReachNumber(reach.highest, row.hex).c_str(),
                      ReachNumber(reach.value, row.hex).c_str(), advice.c_str());
  }
  return "";
}

// Reads an object's bytes from its input, applies its fix-ups and writes them.
bool CopyWithFixups(LinkObject &object) {
  RelocationSpan references;
  const LinkObject &source = object.sliceOf ? *object.sliceOf : object;
  if (object.sliceOf)
    references = {object.relocations.data(), object.relocations.data() + object.relocations.size()};
  else if (!LINK_ObjectReferenceSpan(object, references)) {
    w.errors |= ReadFailed(object.fileIndex);
    return true;
  }
  uint32_t size = object.size;
  // The bytes must lie in the object's input section (a damaged symbol size must not decide how much is
  // allocated).
  const InputFile *input = ELF_Input(object.fileIndex);
  if (!input || object.sectionIndex < 0 ||
      static_cast<size_t>(object.sectionIndex) >= input->sections.size() ||
      uint64_t{object.value} + size > input->sections[static_cast<size_t>(object.sectionIndex)].size) {
    std::string file;
    ELF_FileNameOf(object.fileIndex, file);
    w.errors |= LINK_Message(1800, file.c_str()) | 1;
    return true;
  }
  // A no-bits section has no bytes in its file to read (nor fields to patch): it only takes its room.
  bool noBits = input->sections[static_cast<size_t>(object.sectionIndex)].type == ELF_SHT_NOBITS;
  if (!noBits && size > kBufferLimit) {
    w.errors |= LINK_Message(1803, "LINK_WriteAbsFile") | 1;
    w.ended = true;
    return false;
  }
  // The bytes read: the object's own, and for a slice of an object the few around it that the fields
  // reaching across its ends take (the whole field is patched, its bytes in the slice are written).
  uint32_t from = object.value, to = object.value + size;
  if (object.sliceOf) {
    from = std::max(source.value, object.value - std::min(object.value, FIXUP_WIDEST_FIELD - 1));
    to = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{source.value} + source.size, uint64_t{to} + FIXUP_WIDEST_FIELD - 1));
    to = std::max(to, object.value + size);
  }
  uint32_t lead = object.value - from;
  uint32_t got = 0;
  if (!noBits) {
    w.code.assign(size_t{to - from} + 16, 0);
    if (!ELF_SetFileNdx(object.fileIndex) ||
        !ELF_SetFilePos(ELF_POS_SECTION, object.sectionIndex, from, nullptr) ||
        !ELF_GetBinBlock(w.code.data(), to - from, got)) {
      w.errors |= ReadFailed(object.fileIndex);
      got = 0;
    }
  }
  for (const ElfRelocation &r : references) {
    uint32_t symbol = ELF_RelocSymbol(r);
    LinkObject *target = symbol != 0 ? LINK_RelocationTarget(source, r) : nullptr;
    // The target's name is for the messages only.
    const char *targetName = target && !target->name.empty() ? target->name.c_str() : "NoName";
    // A field that begins before a slice is the previous slice's to tell of and to count.
    bool own = r.offset >= object.value;
    uint32_t offset = r.offset - from;
    if (r.offset < from || offset >= got) {
      if (!own)
        continue;
      w.errors |= LINK_Message(1906, targetName, static_cast<unsigned long>(r.offset)) | 1;
      continue;
    }
    FixupRequest request;
    request.type = ELF_RelocType(r);
    request.mode = FIXUP_MODE_OUTPUT;
    request.target = target ? target->address : 0;
    request.word = r.addend;
    // A slice's fields are those of the object it is cut from, at their places in it.
    request.objectAddress = source.address;
    request.fieldOffset = r.offset;
    request.objectOffset = source.value;
    FixupPlace place{w.code.data(), got, offset};
    uint16_t present = static_cast<uint16_t>(w.code[offset] << 8 | w.code[offset + 1]);
    int32_t answer = ApplyFixup(request, place);
    if (!own)
      continue;
    bool beyond = answer == FIXUP_DONE && BeyondSixteenBits(request, target, present);
    if (beyond)
      answer = FIXUP_OVERFLOW;
    int32_t number = answer == FIXUP_DONE           ? 0
                     : answer == FIXUP_UNKNOWN_TYPE ? 1930
                     : answer == FIXUP_OVERFLOW     ? 1907
                                                    : 1908;
    if (number == 0) {
      if (target)
        ++target->useCount;
      w.errors |= ReportTruncatedByte(object, request, target, place);
      continue;
    }
    // An address from 0x100 to 0xFFFF that does not fit is most often a direct-page variable placed above
    // the direct page.
    bool abovePage = number == 1907 && (request.type == kRelocAbsolute || request.type == kRelocDirectPage) &&
                     (request.word & 0x7FFF) == kFixupByteChecked && target && target->address > 0xFF &&
                     target->address <= 0xFFFF;
    // The variable is either of a SECTION SHORT or imported as a direct-page one (XREFB, XREF.B) from any
    // section; both are reached by 8 bits.
    std::string why = abovePage ? ": a variable reached by direct addressing (a SECTION SHORT's, or one "
                                  "imported with XREFB or XREF.B), 8 bits: place its section below 0x100 "
                                  "(PLACEMENT <section> INTO <a segment below 0x100>)"
                      : beyond  ? BeyondSixteenBitsAdvice(request)
                      : number == 1907 && request.type == kRelocPcRelative
                          ? BranchTooFar(request, place, targetName)
                      : number == 1907 ? FieldTooNarrow(request, place, targetName)
                                       : "";
    // These messages may be moved: one made a warning, an information or disabled lets the link go on with
    // the field as the fix-up left it (an overflowing field patched with the value's low bits, the object's
    // own bytes where the fix-up wrote nothing); as an error or a fatal message it stops the link.
    if (BackEndReport(number, FixupObjectText(object).c_str(), FixupTargetText(target).c_str(),
                      static_cast<int>(request.type), static_cast<unsigned long>(r.offset), why.c_str()))
      w.errors |= 1;
  }
  if (noBits)
    return PutZeros(size);
  return Put(w.code.data() + lead, got > lead ? std::min(size, got - lead) : 0);
}

bool Passed(const LinkObject &o) {
  return !(o.flags & LO_USED) || (o.flags & (LO_ROMLIB | LO_INUNIT)) ||
         ((o.flags & LO_FIXEDUNIT) && o.kind != SYMKIND_SECTION) || o.size == 0 ||
         o.kind == SYMKIND_SPECIAL || o.sliced;
}

bool IsCopied(const LinkObject &o) {
  if (o.kind == SYMKIND_FUNCTION || o.kind == SYMKIND_IDATA || o.kind == SYMKIND_CONST)
    return true;
  return o.kind == SYMKIND_SECTION && (o.flags & (LO_FIXEDUNIT | LO_SECTUNIT));
}

// Where the map has each section begin (UINT32_MAX for one it does not list): the fill of an alignment gap
// before a section's first object lies before it, and the map counts it to no section.
std::vector<uint32_t> MapStarts() {
  std::vector<uint32_t> starts(static_cast<size_t>(std::max(SECT_Count(), 0)), UINT32_MAX);
  for (const PrmSectionEntry *entry : PRM_Results().sectionEntries)
    if (entry->last != 0 && entry->last >= entry->first && entry->sectionId >= 0 &&
        static_cast<size_t>(entry->sectionId) < starts.size())
      starts[static_cast<size_t>(entry->sectionId)] =
          std::min(starts[static_cast<size_t>(entry->sectionId)], entry->first);
  return starts;
}

// A segment's pattern between sections, or over variables (a section without file bytes): bytes of the
// image that are no section's.
bool FillBetween(const LinkObject &o, uint32_t at, bool overVariables) {
  if (w.started && at < w.position && w.range >= 0 && RangeOf(at) == w.range) {
    w.errors |= LINK_Message(1913) | 1;
    return true;
  }
  if (overVariables) {
    // Over the variables of the open section, which takes the room.
    if (!FillUpTo(at, o))
      return false;
    w.image[w.piece].size += o.size;
  } else {
    if (!Approach(o, at, false))
      return false;
    w.range = RangeOf(at);
  }
  if (!PutPattern(o.Content(), o.size, true, at))
    return false;
  w.position = at + o.size;
  return true;
}

// The code pass: every object at its address (an object loaded elsewhere at its load address).
void CodePass(const std::vector<LinkObject *> &objects) {
  std::vector<uint32_t> mapStarts = MapStarts();
  for (LinkObject *pointer : objects) {
    if (w.ended)
      return;
    LinkObject &o = *pointer;
    if (Passed(o))
      continue;
    bool loaded = (o.flags & LO_LOADADDR) != 0;
    // A segment's pattern before where the map has its section begin, or over variables, is no section's.
    bool before = o.placement >= 0 && static_cast<size_t>(o.placement) < mapStarts.size() &&
                  o.address < mapStarts[static_cast<size_t>(o.placement)];
    bool pattern = o.kind == SYMKIND_FILL && !loaded && !o.Content().empty();
    bool overVariables = !before && w.open && o.placement == w.placement && w.kind == kElfZeroData;
    if (pattern && (before || overVariables)) {
      if (!FillBetween(o, o.address, overVariables))
        return;
      continue;
    }
    if (o.placement != w.placement && (!loaded || IsFill(o)))
      if (!OpenSection(o, o.address, SectionKind(o.placement)))
        return;
    if (!w.open)
      continue;
    uint32_t at = loaded && !IsFill(o) ? o.LoadAddress() : o.address;
    if (o.kind == SYMKIND_DATA) {
      if (!FillUpTo(at, o))
        return;
      uint64_t end = uint64_t{at} + o.size;
      if (end > w.position) {
        uint32_t count = static_cast<uint32_t>(end - w.position);
        w.position = static_cast<uint32_t>(end);
        PutZeros(count);
      }
      continue;
    }
    if (IsCopied(o)) {
      if (!loaded && at < w.position) {
        w.errors |= LINK_Message(1912, NameOf(o).c_str(), static_cast<unsigned long>(w.position),
                                 static_cast<unsigned long>(at)) |
                    1;
      } else if (!loaded && !FillUpTo(at, o)) {
        return;
      }
      if (!CopyWithFixups(o))
        return;
      // Only bytes that reach the file are downloaded (none of a RAM section's).
      if (w.kind != kElfZeroData) {
        ++statistic.blocks;
        statistic.bytes += o.size;
      }
      w.position = loaded ? w.position + o.size : at + o.size;
      continue;
    }
    if (IsFill(o)) {
      if (at < w.position) {
        w.errors |= LINK_Message(1913) | 1;
        continue;
      }
      if (o.Content().empty() && o.kind == SYMKIND_FILL) {
        w.position = at + o.size; // a gap: reserved, nothing written
        continue;
      }
      if (!FillUpTo(at, o) || !PutPattern(o.Content(), o.size))
        return;
      w.position = at + o.size;
      continue;
    }
    w.errors |= LINK_Message(1914, NameOf(o).c_str()) | 1;
  }
}

// The load-address pass: the run-time view of the objects that were written at a load address.
void LoadAddressPass(const std::vector<LinkObject *> &objects) {
  w.open = false;
  w.placement = -1;
  w.range = -1;
  w.started = false;
  w.piece = kNoPiece;
  for (LinkObject *pointer : objects) {
    if (w.ended)
      return;
    LinkObject &o = *pointer;
    if (!(o.flags & LO_LOADADDR) || Passed(o) || IsFill(o))
      continue;
    // Only the start-up code's copy brings these bytes to their run-time place (RAM, which it clears
    // first): that view has no file bytes, whatever the kind of the section.
    if (o.placement != w.placement) {
      if (!OpenSection(o, o.address, kElfZeroData))
        return;
    }
    if (IsCopied(o)) {
      if (!FillUpTo(o.address, o) || !CopyWithFixups(o))
        return;
      w.position = o.address + o.size;
    } else if (o.kind != SYMKIND_DATA) {
      w.errors |= LINK_Message(1914, NameOf(o).c_str()) | 1;
    }
  }
}

struct LoadHeader {
  uint32_t kind = 0, offset = 0, fileSize = 0, address = 0, memorySize = 0;
};

// The program headers of the image: one PT_LOAD for each run of bytes that lie one after the other in the
// file and in memory, within one used segment (or outside them all); one without file bytes for each part
// of a used segment that holds none (variables, the stack). In address order. The offsets count from the
// end of the program header table, where the first piece with bytes lies.
std::vector<LoadHeader> LoadHeaders() {
  struct Used {
    uint32_t start, end; // [start, end)
    int32_t qualifier;
  };
  std::vector<Used> used; // in the order of their starts
  uint32_t start = 0, size = 0;
  int32_t qualifier = 0;
  for (bool first = true; LINK_NextSegment(first, start, size, qualifier); first = false)
    used.push_back({start, start + size, qualifier});
  // The used segment that holds an address (a link may have thousands): the last one that starts at or
  // below it, when it reaches over it.
  auto segmentOf = [&used](uint32_t address) {
    auto after = std::upper_bound(used.begin(), used.end(), address,
                                  [](uint32_t a, const Used &u) { return a < u.start; });
    if (after == used.begin() || address >= std::prev(after)->end)
      return -1;
    return static_cast<int32_t>(std::prev(after) - used.begin());
  };
  struct Run {
    uint32_t address, size, offset;
    int32_t segment;
  };
  std::vector<Run> runs;
  uint32_t offset = 0;
  for (const Piece &piece : w.image) {
    if (!piece.Loaded())
      continue;
    uint32_t length = static_cast<uint32_t>(piece.bytes.size());
    int32_t segment = segmentOf(piece.address);
    if (!runs.empty() && runs.back().address + runs.back().size == piece.address &&
        runs.back().offset + runs.back().size == offset && runs.back().segment == segment)
      runs.back().size += length;
    else
      runs.push_back({piece.address, length, offset, segment});
    offset += length;
  }
  std::vector<LoadHeader> headers;
  for (const Run &run : runs) {
    bool readOnly = run.segment < 0 || used[static_cast<size_t>(run.segment)].qualifier == QUAL_READ_ONLY;
    headers.push_back(
        {readOnly ? kElfLoadExecute : kElfLoadReadWrite, run.offset, run.size, run.address, run.size});
  }
  // The rest of each used segment: its runs in the order of segments and addresses, walked in step.
  std::vector<const Run *> inSegments;
  for (const Run &run : runs)
    if (run.segment >= 0)
      inSegments.push_back(&run);
  std::sort(inSegments.begin(), inSegments.end(), [](const Run *a, const Run *b) {
    return a->segment != b->segment ? a->segment < b->segment : a->address < b->address;
  });
  auto next = inSegments.begin();
  for (size_t i = 0; i < used.size(); ++i) {
    uint32_t at = used[i].start;
    for (; next != inSegments.end() && (*next)->segment == static_cast<int32_t>(i); ++next) {
      if ((*next)->address > at)
        headers.push_back({kElfLoadNoFile, 0, 0, at, (*next)->address - at});
      at = std::max(at, (*next)->address + (*next)->size);
    }
    if (at < used[i].end)
      headers.push_back({kElfLoadNoFile, 0, 0, at, used[i].end - at});
  }
  std::stable_sort(headers.begin(), headers.end(),
                   [](const LoadHeader &a, const LoadHeader &b) { return a.address < b.address; });
  return headers;
}

// The image into the file: its program headers, then its pieces (sections and the bytes between them); the
// bytes that the program headers load, and only those, go to the S-record twin, in the order of the file.
bool WriteImage() {
  for (const LoadHeader &h : LoadHeaders())
    if (!Check(ELF_PutNextProgHead(h.kind, h.offset, h.fileSize, h.address, h.memorySize)))
      return false;
  if (!Check(ELF_PutNextProgHead(kElfNoteHeader, 0, 0, 0, 0)))
    return false;
  for (const Piece &piece : w.image) {
    if (piece.placement < 0) {
      if (!Check(ELF_PutPadding(piece.bytes.data(), static_cast<uint32_t>(piece.bytes.size()))))
        return false;
    } else {
      // No section is entered while the file is written: the name stays where the table keeps it.
      uint32_t size = piece.kind == kElfZeroData ? piece.size : 0;
      if (!Check(ELF_PutNextSection(SECT_NameView(piece.placement), piece.kind, 0, size, piece.address)))
        return false;
      ++w.sections;
      // A section has its placement's name: the placement is an id of the section table; a placement
      // keeps the index it was first given.
      size_t placement = static_cast<size_t>(piece.placement);
      if (placement >= w.elf.size())
        w.elf.resize(std::max<size_t>(placement + 1, static_cast<size_t>(SECT_Count())), 0);
      if (w.elf[placement] == 0)
        w.elf[placement] = w.sections;
      if (piece.Loaded() &&
          !Check(ELF_PutBinBlock(piece.bytes.data(), static_cast<uint32_t>(piece.bytes.size()))))
        return false;
    }
    if (piece.Loaded())
      SREC_PutData(piece.bytes.data(), static_cast<uint32_t>(piece.bytes.size()), piece.address);
  }
  return !w.ended;
}

uint32_t ElfIndexOf(int32_t placement) {
  return placement >= 0 && static_cast<size_t>(placement) < w.elf.size() ? w.elf[static_cast<size_t>(placement)]
                                                                             : 0;
}

bool WriteSymbols(const std::vector<LinkObject *> &objects) {
  MSG_Printf(MSG_KIND_PLAIN, "%s", "Generating Symbol table\n");
  if (!Check(ELF_PutNextSection(".symtab", kElfSymbols, 4, 0, 0)))
    return false;
  ++w.sections;
  auto put = [](const LinkObject &o) {
    uint32_t section = (o.flags & LO_FIXEDUNIT) ? kElfAbsoluteSection : ElfIndexOf(o.placement);
    if (section == 0)
      section = kElfAbsoluteSection;
    return Check(
        ELF_PutNextSymbol(o.name, static_cast<uint8_t>(o.kind & 0xF), o.binding, o.address, o.size, section));
  };
  int32_t placement = -1;
  for (const LinkObject *o : objects) {
    bool used = (o->flags & LO_USED) && !o->sliceOf;
    if (used && !(o->flags & LO_LOADADDR) && o->placement != placement) {
      placement = o->placement;
      if (uint32_t index = ElfIndexOf(placement))
        if (!Check(ELF_PutNextSymbol("", 3, 0, 0, 0, index)))
          return false;
    }
    if (used && o->binding == 0 && !(o->kind & 0x20) && !(o->flags & LO_ROMLIB) && o->named && !put(*o))
      return false;
  }
  for (const LinkObject *o : objects) {
    bool kinds = o->kind == SYMKIND_DATA || o->kind == SYMKIND_FUNCTION || o->kind == SYMKIND_IDATA ||
                 o->kind == SYMKIND_CONST;
    if ((o->flags & LO_USED) && !o->sliceOf && o->binding != 0 && kinds && !(o->flags & LO_ROMLIB) &&
        !put(*o))
      return false;
  }
  return true;
}

// The inputs whose debug information goes into the absolute file.
bool Contributes(int32_t index) {
  const InputFile *input = ELF_Input(index);
  if (!input)
    return false;
  return (input->IsExecutable() ? LINK_RomDebug() : input->used) && !input->debugLeftOut;
}

int32_t SectionIndexIn(const InputFile &input, const std::string &name) {
  for (size_t i = 0; i < input.sections.size(); ++i)
    if (input.sections[i].nameText == name)
      return static_cast<int32_t>(i);
  return -1;
}

// Whether an object of an input has no address in the link: one the link dropped, or the section of such
// objects (the section of other debug information is no object of the link, and always found).
bool IsDropped(int32_t fileIndex, const LinkObject &object) {
  if (object.flags & LO_USED)
    return false;
  if (!(object.kind & 0x20))
    return true;
  const InputFile *input = ELF_Input(fileIndex);
  return input && object.sectionIndex >= 0 &&
         static_cast<size_t>(object.sectionIndex) < input->sections.size() &&
         (input->sections[static_cast<size_t>(object.sectionIndex)].flags & ELF_SHF_ALLOC);
}

// Whether a relocated field of an input's debug information names code or data that has no address in the
// link (a symbol without an object among them).
bool NamesDroppedObject(int32_t fileIndex, LinkData *data, const ElfRelocation &r) {
  uint32_t number = ELF_RelocSymbol(r);
  if (number == 0)
    return false;
  const LinkObject *object = data ? LK_LO_FindLocal(*data, number) : nullptr;
  return !object || IsDropped(fileIndex, *object);
}

// Whether some symbol of an input may name something the link dropped (most inputs of a link have none,
// and their debug information is copied unread).
bool MayNameDroppedObjects(int32_t fileIndex) {
  LinkData *data = ELF_GetLocalHash(fileIndex);
  if (!data)
    return true;
  // The symbols of the input's table are numbered from 1 to the slot before the last.
  for (size_t number = 1; number + 1 < data->bySymbol.size(); ++number) {
    const LinkObject *object = data->bySymbol[number];
    if (!object || IsDropped(fileIndex, *object))
      return true;
  }
  return false;
}

// The offsets (in order) of the fields of an input's DWARF section that name dropped objects.
std::vector<uint32_t> FieldsNamingDroppedObjects(int32_t fileIndex, int32_t index) {
  std::vector<uint32_t> dead;
  std::vector<ElfRelocation> relocations;
  const InputFile &input = *ELF_Input(fileIndex);
  if (index < 0 || !ELF_GetSymRelocList(fileIndex, static_cast<uint32_t>(index), 0,
                                        input.sections[static_cast<size_t>(index)].size, relocations))
    return dead;
  LinkData *data = ELF_GetLocalHash(fileIndex);
  for (const ElfRelocation &r : relocations)
    if (NamesDroppedObject(fileIndex, data, r))
      dead.push_back(r.offset);
  std::sort(dead.begin(), dead.end());
  return dead;
}

// An input's DWARF section as it lies in the file.
bool ReadDebugSection(int32_t fileIndex, int32_t index, std::string &bytes) {
  const InputFile &input = *ELF_Input(fileIndex);
  if (index < 0 || input.sections[static_cast<size_t>(index)].type == ELF_SHT_NOBITS)
    return false;
  uint32_t size = input.sections[static_cast<size_t>(index)].size, got = 0;
  bytes.assign(size, '\0');
  return ELF_SetFileNdx(fileIndex) && ELF_SetFilePos(ELF_POS_SECTION, index, 0, nullptr) &&
         (size == 0 || ELF_GetBinBlock(reinterpret_cast<uint8_t *>(bytes.data()), size, got)) && got == size;
}

// The entries and line sequences of the objects the link dropped: their address fields would be filled
// with 0, a real address here, so they are left out of the absolute file (an input that drops nothing is
// copied as it is).
void FindDroppedDebugInformation() {
  std::vector<DwarfEdits> &info = w.dwarfEdits[".debug_info"];
  std::vector<DwarfEdits> &lines = w.dwarfEdits[".debug_line"];
  std::vector<DwarfEdits> &frames = w.dwarfEdits[".debug_frame"];
  info.assign(static_cast<size_t>(ELF_InputCount()), DwarfEdits());
  lines.assign(info.size(), DwarfEdits());
  frames.assign(info.size(), DwarfEdits());
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    if (!Contributes(i) || !MayNameDroppedObjects(i))
      continue;
    const InputFile &input = *ELF_Input(i);
    std::string bytes, abbreviations;
    int32_t line = SectionIndexIn(input, ".debug_line");
    std::vector<uint32_t> dead = FieldsNamingDroppedObjects(i, line);
    if (!dead.empty() && ReadDebugSection(i, line, bytes))
      lines[static_cast<size_t>(i)] = DWARF_PruneLines(bytes, input.BigEndian(), dead);
    int32_t frame = SectionIndexIn(input, ".debug_frame");
    dead = FieldsNamingDroppedObjects(i, frame);
    if (!dead.empty() && ReadDebugSection(i, frame, bytes))
      frames[static_cast<size_t>(i)] = DWARF_PruneFrames(bytes, input.BigEndian(), dead);
    int32_t entries = SectionIndexIn(input, ".debug_info");
    dead = FieldsNamingDroppedObjects(i, entries);
    if (!dead.empty() && ReadDebugSection(i, entries, bytes) &&
        ReadDebugSection(i, SectionIndexIn(input, ".debug_abbrev"), abbreviations))
      info[static_cast<size_t>(i)] = DWARF_PruneInfo(bytes, abbreviations, input.BigEndian(), dead);
  }
  // What cannot be read here is copied as it is, and reported by the copy.
  ELF_ReaderClearError();
}

// Every contributing input's part of a DWARF section lies at the sum of the sizes before it: the section
// objects take those offsets, so that the references between the debug sections come out right. Answers
// the total size.
uint32_t SetDwarfBases(const DwarfSection &section) {
  uint32_t base = 0;
  std::vector<LinkObject *> inSection;
  for (int32_t i = 0; i < ELF_InputCount(); ++i) {
    if (!Contributes(i))
      continue;
    const InputFile &input = *ELF_Input(i);
    int32_t index = SectionIndexIn(input, section.name);
    if (index < 0) {
      if (!section.optional)
        w.errors |= LINK_Message(1927, section.name);
      continue;
    }
    if (LinkData *data = ELF_GetLocalHash(i)) {
      inSection.clear();
      LINK_ObjectsInSection(*data, index, inSection);
      for (LinkObject *o : inSection)
        if (o->kind == SYMKIND_SECTION)
          o->address = base;
    }
    base += input.sections[static_cast<size_t>(index)].size;
    auto edits = w.dwarfEdits.find(section.name);
    if (edits != w.dwarfEdits.end() && static_cast<size_t>(i) < edits->second.size())
      base -= edits->second[static_cast<size_t>(i)].RemovedBytes();
  }
  return base;
}

DwarfCopyFunctions CopyHooks() {
  DwarfCopyFunctions hooks;
  hooks.symbolAddress = [](LinkData *data, uint32_t number, uint32_t &address) {
    if (number == 0) {
      address = 0;
      return true;
    }
    LinkObject *object = data ? LK_LO_FindLocal(*data, number) : nullptr;
    if (!object || !((object->flags & LO_USED) || (object->kind & 0x20)))
      return false;
    address = object->address;
    return true;
  };
  hooks.writeBlock = [](const uint8_t *bytes, size_t length) {
    return Check(ELF_PutBinBlock(bytes, static_cast<uint32_t>(length)));
  };
  hooks.applyFixup = BackEndFixup();
  hooks.edits = [](int32_t fileIndex) -> const DwarfEdits * {
    if (!w.copying || fileIndex < 0 || static_cast<size_t>(fileIndex) >= w.copying->size())
      return nullptr;
    return &(*w.copying)[static_cast<size_t>(fileIndex)];
  };
  return hooks;
}

bool CopyDwarfSection(const char *name, uint32_t total) {
  if (!Check(ELF_PutNextSection(name, kElfOther, 1, 0, 0)))
    return false;
  ++w.sections;
  auto edits = w.dwarfEdits.find(name);
  w.copying = edits == w.dwarfEdits.end() ? nullptr : &edits->second;
  size_t buffer = total == 0 ? 1 : total > kBufferLimit ? kDwarfBufferDefault : total;
  // A failed copy is reported with the reader's text (a warning for its own check of the fix-ups).
  if (!ELF_CopyFixDWARF(name, buffer, LINK_RomDebug(), CopyHooks()) && !w.ended)
    w.errors |= ELF_ReportError();
  return !w.ended;
}

// The output address of an input's code at `offset` of its section `sectionIndex`, or 0xFFFFFFFF when no
// allocated object holds it.
uint32_t OutputAddress(int32_t fileIndex, uint32_t sectionIndex, uint32_t offset) {
  LinkData *data = ELF_GetLocalHash(fileIndex);
  if (!data)
    return 0xFFFFFFFF;
  for (const LinkObject *o : data->Objects()) {
    if (o->fileIndex != fileIndex || o->sectionIndex != static_cast<int32_t>(sectionIndex) ||
        !(o->flags & LO_USED) || (o->flags & LO_INUNIT) || o->size == 0)
      continue;
    if (offset >= o->value && offset - o->value < o->size)
      return o->address + (offset - o->value);
  }
  return 0xFFFFFFFF;
}

// DWARF 1.1 line information: per input its header with the base cleared, each entry with the final
// address of its code, and an end entry.
bool WriteLines() {
  if (!Check(ELF_PutNextSection(".line", kElfOther, 1, 0, 0)))
    return false;
  ++w.sections;
  for (int32_t i = 0; i < ELF_InputCount() && !w.ended; ++i) {
    if (!Contributes(i))
      continue;
    const InputFile &input = *ELF_Input(i);
    int32_t index = SectionIndexIn(input, ".line");
    if (index < 0)
      continue;
    // The base is relocated against the code section it describes.
    uint32_t codeSection = 0;
    std::vector<ElfRelocation> relocations;
    if (ELF_GetSymRelocList(i, static_cast<uint32_t>(index), 0,
                            input.sections[static_cast<size_t>(index)].size, relocations))
      for (const ElfRelocation &r : relocations)
        if (r.offset == 4)
          if (LinkData *data = ELF_GetLocalHash(i))
            if (LinkObject *symbol = LK_LO_FindLocal(*data, ELF_RelocSymbol(r)))
              codeSection = static_cast<uint32_t>(std::max(symbol->sectionIndex, 0));
    uint32_t length = 0, base = 0;
    if (!ELF_SetFileNdx(i) || !ELF_SetFilePos(ELF_POS_SECTION, index, 0, nullptr) ||
        !ELF_Get4ByteQtty(length) || !ELF_Get4ByteQtty(base)) {
      w.errors |= ReadFailed(i);
      continue;
    }
    if (!Check(ELF_Put4ByteQtty(length)) || !Check(ELF_Put4ByteQtty(0)))
      return false;
    while (ELF_SectionLeft() >= 10) {
      uint32_t line = 0, offset = 0;
      uint16_t column = 0;
      if (!ELF_Get4ByteQtty(line) || !ELF_Get2ByteQtty(column) || !ELF_Get4ByteQtty(offset))
        break;
      if (line == 0)
        break;
      uint32_t address = OutputAddress(i, codeSection, base + offset);
      if (!Check(ELF_Put4ByteQtty(line)) || !Check(ELF_Put2ByteQtty(column)) ||
          !Check(ELF_Put4ByteQtty(address)))
        return false;
    }
    ELF_ReaderClearError();
    if (!Check(ELF_Put4ByteQtty(0)) || !Check(ELF_Put2ByteQtty(0)) || !Check(ELF_Put4ByteQtty(0)))
      return false;
  }
  return !w.ended;
}

// DWARF 1.1 address ranges: per input its place in .debug and the ranges of its allocated objects.
bool WriteAranges(const std::vector<LinkObject *> &objects) {
  if (!Check(ELF_PutNextSection(".debug_aranges", kElfOther, 1, 0, 0)))
    return false;
  ++w.sections;
  uint32_t debugBase = 0;
  for (int32_t i = 0; i < ELF_InputCount() && !w.ended; ++i) {
    if (!Contributes(i))
      continue;
    const InputFile &input = *ELF_Input(i);
    int32_t debug = SectionIndexIn(input, ".debug");
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (const LinkObject *o : objects)
      if (o->fileIndex == i && !Passed(*o) && IsCopied(*o) && !o->sliceOf) {
        if (!ranges.empty() && ranges.back().first + ranges.back().second == o->address)
          ranges.back().second += o->size;
        else
          ranges.emplace_back(o->address, o->size);
      }
    if (!Check(ELF_Put4ByteQtty(0)) || !Check(ELF_PutByte(1)) || !Check(ELF_Put4ByteQtty(debugBase)))
      return false;
    for (const auto &[start, size] : ranges)
      if (!Check(ELF_Put4ByteQtty(start)) || !Check(ELF_Put4ByteQtty(size)))
        return false;
    if (!Check(ELF_Put4ByteQtty(0)) || !Check(ELF_Put4ByteQtty(0)))
      return false;
    if (debug >= 0)
      debugBase += input.sections[static_cast<size_t>(debug)].size;
  }
  return !w.ended;
}

bool WriteDwarf(const std::vector<LinkObject *> &objects) {
  int32_t version = LINK_DwarfVersion();
  if (version == 5) {
    MSG_Printf(MSG_KIND_PLAIN, "%s", "Generating DWARF data version 2.0\n");
    FindDroppedDebugInformation();
    std::vector<uint32_t> totals;
    for (const DwarfSection &section : kDwarf2Sections)
      totals.push_back(SetDwarfBases(section));
    for (size_t i = 0; i < std::size(kDwarf2Sections) && !w.ended; ++i)
      if (!CopyDwarfSection(kDwarf2Sections[i].name, totals[i]))
        return false;
  } else if (version == 2) {
    MSG_Printf(MSG_KIND_PLAIN, "%s", "Generating DWARF data version 1.1\n");
    std::vector<uint32_t> totals;
    for (const DwarfSection &section : kDwarf1Sections)
      totals.push_back(SetDwarfBases(section));
    if (!WriteLines() || !CopyDwarfSection(".debug", totals[1]) ||
        !CopyDwarfSection(".debug_pubnames", totals[2]) || !WriteAranges(objects))
      return false;
  }
  return !w.ended;
}

ElfHost LinkerHost() {
  ElfHost host;
  host.getVariable = [](std::string_view name) -> std::optional<std::string> {
    std::string key(name), value;
    if (!ENV_IsDefined(key.c_str()))
      return std::nullopt;
    ENV_GetVar(key.c_str(), value);
    return value;
  };
  // The first ABSPATH directory (else the folder of the parameter file), then every GENPATH directory.
  host.outputPaths = [](std::string_view name, int searchKind) {
    std::vector<std::string> paths;
    std::string value;
    if (searchKind == FILE_KIND_ABSOLUTE_OUT && ENV_GetVar("ABSPATH", value) > 0 &&
        !value.substr(0, value.find(';')).empty())
      paths.push_back(FILE_MakePath(value.substr(0, value.find(';')), name, ""));
    else if (!FILE_DefaultOutputDir().empty())
      paths.push_back(FILE_MakePath(FILE_DefaultOutputDir(), name, ""));
    if (ENV_GetVar("GENPATH", value) > 0)
      for (size_t start = 0; start <= value.size();) {
        size_t end = value.find(';', start);
        std::string directory =
            value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!directory.empty() && directory[0] == '*')
          directory.erase(0, 1);
        if (!directory.empty())
          paths.push_back(FILE_MakePath(directory, name, ""));
        if (end == std::string::npos)
          break;
        start = end + 1;
      }
    return paths;
  };
  host.printPlain = [](std::string_view text) {
    MSG_Printf(MSG_KIND_PLAIN, "%.*s\n", static_cast<int>(text.size()), text.data());
  };
  host.noticeText = RES_NoticeText();
  return host;
}

} // namespace

const DownloadStatistic &LINK_DownloadStatistic() { return statistic; }

const std::string &LINK_AbsFilePath() { return absFilePath; }

int32_t LINK_CheckOutputsSpareInputs() {
  const PrmResults &prm = PRM_Results();
  std::vector<std::string> outputs;
  std::string name = prm.outputName;
  std::string directory, base, extension;
  FILE_SplitPath(name, directory, base, extension);
  if (extension.empty())
    name += ".abs";
  std::vector<std::string> candidates = LinkerHost().outputPaths(name, FILE_KIND_ABSOLUTE_OUT);
  candidates.push_back(name);
  std::optional<std::string> srecord;
  if (std::string value; ENV_IsDefined("SRECORD") && ENV_GetVar("SRECORD", value) >= 0)
    srecord = value;
  for (const std::string &candidate : candidates) {
    outputs.push_back(candidate);
    if (LINK_SRecordOutput())
      outputs.push_back(SREC_TwinName(candidate, srecord));
  }
  if (prm.mapMask != 0)
    outputs.push_back(FILE_OutputPath(FILE_MakePath("", base, "map").c_str(), FILE_KIND_TEXT_OUT));

  // The inputs as they were when opened (a file looked up again by its name could be another by now).
  std::vector<std::string> inputs = PRM_FilesRead();
  std::vector<FileIdentity> opened;
  for (int32_t i = 0; i < ELF_InputCount(); ++i)
    if (const InputFile *input = ELF_Input(i)) {
      if (input->identity)
        opened.push_back(*input->identity);
      else
        inputs.push_back(FILE_MakePath(input->directory, input->fileName, ""));
    }
  if (const std::string *output = FILE_OutputThatIsInput(outputs, inputs, opened)) {
    std::string cause = "The output file " + *output + " is an input of the link";
    return LINK_Message(1051, cause.c_str()) | 1;
  }
  return 0;
}

int32_t LINK_WriteAbsFile(const std::string &name, std::string &path, int32_t sectionCount) {
  w = Writer();
  w.errors |= ObjectsBeyondSixteenBits();
  statistic = DownloadStatistic();
  absFilePath.clear();

  const ElfGenData &general = LINK_LastGenData();
  ElfTargetInfo target;
  target.machine = general.machine;
  target.noteWord = general.memoryModel;
  target.producerKind = static_cast<uint8_t>(general.producerKind);
  target.bigEndian = general.bigEndian;
  target.flags = general.flags;
  target.entry = LINK_State().entry;
  target.baseName = name;
  ELF_SetVariant(ElfVariant::Linker);
  ELF_SetSRecordTwin(LINK_SRecordOutput());
  // The twin is written from the loadable image, as the program headers are.
  ELF_SetTwinMirror(false);
  // The conforming layout (padded notes, a null entry describing the program header table) keeps the
  // table right after the header and lets standard ELF tools read the file without complaint.
  ELF_SetLayout(ElfLayout::Conforming);
  ELF_SetHost(LinkerHost());
  ELF_OutInit();
  ELF_SetTarget(target);

  // Damaged DWARF 2 debug information (entries whose abbreviations are not there) is left out: copied, it
  // would make the whole file unreadable to debuggers.
  if (!LINK_Strip() && LINK_DwarfVersion() == 5)
    for (int32_t i = 0; i < ELF_InputCount(); ++i)
      if (Contributes(i) && !DWARF_UnitsReadable(i)) {
        ELF_Input(i)->debugLeftOut = true;
        std::string file;
        ELF_FileNameOf(i, file);
        std::string text = "the debug information of " + file + " is damaged and left out";
        w.errors |= LINK_Message(1933, text.c_str());
      }

  // The program headers are made from the image once it is complete: their number is known then. Their
  // table lies right after the ELF header all the same; the file's room for them is only a bound.
  constexpr int32_t kMostProgramHeaders = 0xFFFE;
  if (!ELF_OutFileOpen(name, kElfFileExecutable, kMostProgramHeaders, 2 * sectionCount + 20, &path)) {
    ElfFailed();
    ELF_OutExit();
    return w.errors;
  }

  std::vector<LinkObject *> objects = LINK_OutputObjects();
  if (!w.ended)
    CodePass(objects);
  if (!w.ended)
    LoadAddressPass(objects);
  if (!w.ended)
    WriteImage();
  w.image.clear();
  if (!w.ended)
    WriteSymbols(objects);
  if (!w.ended && !LINK_Strip())
    WriteDwarf(objects);
  if (!w.ended && w.errors == 0)
    Check(ELF_OutFileClose("ELF Linker", 0, "00/00/00"));
  if (w.ended || w.errors != 0) {
    // A failed write leaves no file behind.
    ELF_OutExit();
    return w.errors | 1;
  }
  ELF_OutExit();
  absFilePath = path;
  return 0;
}
