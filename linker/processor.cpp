/*
 * Picks the back end for the linked processor family and answers the linker's questions about it:
 * address limits, alignment, fixups, byte order and startup data layout. The first machine number
 * that SelectProcessor accepts fills one shared record through its table row, and later inputs are
 * checked against that choice and against the first memory model recorded. The queries read this
 * record, mostly with a fallback while there is none, so selection has to come first. Startup
 * members learned from debug information go into the record's list, whose group order the size
 * sums rely on.
 */
#include "processor.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <new>

#include "COMMON/files.h"
#include "COMMON/messages.h"
#include "COMMON/msgout.h"
#include "backends.h"
#include "dwarftypes.h"
#include "elfreader.h"
#include "linkdb.h"
#include "messages.h"
#include "prm.h"

namespace {

// A row of the processor table: the machine numbers that name one family.
struct ProcessorRow {
  uint32_t machine;
  uint32_t otherMachine; // the row's second number, 0 for none
  const char *name;
  void (*init)(ProcessorBackEnd &); // nullptr: the linker has no back end for it
  const char *assembler = nullptr;  // the tool set's assembler for the family, if it has one
};

// One row per family: SelectProcessor compares row pointers, so a family split over two rows would
// be reported as a mismatch with itself. A row without an init routine can still be named in
// messages but cannot start a link.
constexpr ProcessorRow kProcessors[] = {
    {4, 0x4D32, "Vestra", VestraBackEnd},
    {39, 0x4DFF, "Okumo", OkumoBackEnd},
    {53, 0x4D12, "Corla", CorlaBackEnd, "acorla"},
    {0x4D05, 0, "Sabik", SabikBackEnd, "asabik"},
    {0x4D08, 0, "Pindar", PindarBackEnd, "apindar"},
    {0x4D11, 0, "Tenno", TennoBackEnd},
    {0x4D16, 0, "Ulmar", nullptr},
    {0x5D01, 0, "XA", nullptr},
    {0x5D07, 0, "ST7", nullptr},
};

// Indexed by the qualifier's number, so the order of the entries must follow those numbers.
constexpr const char *kQualifierNames[] = {"READ_WRITE", "READ_ONLY", "NO_INIT", "PAGED"};

// The startup members in the order they are looked up, with their paths in the startup data's type.
struct StartupPath {
  int32_t code;
  const char *path;
};
// The order of the rows does not decide the order of the learned list: AddStartupMember sorts by
// group and offset, and the lookup order only counts between members that are equal in both.
constexpr StartupPath kStartupPaths[] = {
    {STARTUP_FLAGS, "flags"},
    {STARTUP_MAIN, "main"},
    {STARTUP_STACK_OFFSET, "stackOffset"},
    {STARTUP_NOF_ZERO_OUTS, "nofZeroOuts"},
    {STARTUP_P_ZERO_OUT, "pZeroOut"},
    {STARTUP_TO_COPY_DOWN_BEG, "toCopyDownBeg"},
    {STARTUP_NOF_LIB_INITS, "nofLibInits"},
    {STARTUP_LIB_INITS, "libInits"},
    {STARTUP_NOF_INIT_BODIES, "nofInitBodies"},
    {STARTUP_INIT_BODIES, "initBodies"},
    {STARTUP_NOF_FINI_BODIES, "nofFiniBodies"},
    {STARTUP_FINI_BODIES, "finiBodies"},
    {STARTUP_RANGE_BEG, "_Range.beg"},
    {STARTUP_RANGE_SIZE, "_Range.size"},
    {STARTUP_LIBINIT_STARTUP, "_LibInit.startup"},
    {STARTUP_CPP_INIT_FUNC, "_Cpp.initFunc"},
    {STARTUP_COPY_SIZE, "_Copy.size"},
    {STARTUP_COPY_DEST, "_Copy.dest"},
};

// 0 means that no processor is chosen. This is separate from haveBackEnd: after ClearProcessor the
// number is 0 while the filled record still answers queries.
uint32_t selectedMachine = 0;
bool haveBackEnd = false;
ProcessorBackEnd backEnd;
// Letter of the memory model that the inputs must agree on, 0 until CheckMemoryModel records one.
int32_t recordedModel = 0;

// Finds a family by either of its numbers, so 4 and 0x4D32 give the same row. The test for 0 keeps
// an unset machine number from matching the first row that has no second number.
const ProcessorRow *FindRow(uint32_t machine) {
  for (const ProcessorRow &row : kProcessors)
    if (row.machine == machine || (row.otherMachine != 0 && row.otherMachine == machine))
      return &row;
  return nullptr;
}

// Gives nullptr both for an unknown letter and while there is no back end, so callers must test
// the result.
const ModelName *FindModel(int32_t letter) {
  if (!haveBackEnd)
    return nullptr;
  for (const ModelName &model : backEnd.models)
    if (model.letter == letter)
      return &model;
  return nullptr;
}

// The group of a startup member in the list order: the structure's own members first.
int32_t GroupKey(int32_t code) { return code < 64 ? 1 : (code & 0xF0); }

} // namespace

namespace {

// The text of the parameter file that the back end's reports are about while it checks a record of it.
const PrmWhere *g_reportPlace = nullptr;

} // namespace

// Reports a back end message and tells whether it counts as a refusal. That follows the message's
// current kind, so a mismatch whose message is neither 'E' nor 'F' is reported and the input is
// still accepted. The arguments are variadic: strings must be passed as C strings.
bool BackEndReport(int32_t number, ...) {
  va_list args;
  va_start(args, number);
  LINK_MessageAtV(g_reportPlace ? *g_reportPlace : PrmWhere{}, number, args);
  va_end(args);
  char kind = MSG_CurrentKind(number);
  return kind == 'E' || kind == 'F';
}

const char *QualifierName(int32_t qualifier) {
  if (qualifier < 0 || qualifier >= static_cast<int32_t>(std::size(kQualifierNames)))
    return "";
  return kQualifierNames[qualifier];
}

const char *ProcessorName(uint32_t machine) {
  const ProcessorRow *row = FindRow(machine);
  return row ? row->name : "";
}

namespace {

// What to do with an input of another processor than the link's (`chosen`, nullptr while none is chosen).
std::string RemakeAdvice(const ProcessorRow *chosen) {
  // With Corla chosen, the advice reads "assemble its source with acorla, the Corla's assembler".
  if (chosen && chosen->assembler)
    return std::string("assemble its source with ") + chosen->assembler + ", the " + chosen->name +
           "'s assembler";
  if (chosen)
    return std::string("make it for the ") + chosen->name + ", as the other inputs are";
  // With no processor chosen the family is unknown, so the assemblers in the table are listed:
  // "acorla, asabik, apindar".
  std::string all;
  for (const ProcessorRow &row : kProcessors)
    if (row.assembler)
      all += (all.empty() ? "" : ", ") + std::string(row.assembler);
  return "assemble its source with the assembler of its processor (" + all + ")";
}

} // namespace

int32_t SelectProcessor(uint32_t machine, const std::string &input) {
  // The input is named, with what to do, when the caller knows it.
  std::string unknownTail = input.empty() ? "" : " in " + input;
  // The first usable input decides the processor. A failure here changes no state, so the next
  // input can still be the one that decides.
  if (selectedMachine == 0) {
    const ProcessorRow *row = FindRow(machine);
    if (!row || !row->init) {
      if (!input.empty())
        unknownTail += ": " + RemakeAdvice(nullptr);
      LINK_Message(1403, static_cast<unsigned>(machine), unknownTail.c_str());
      return 1;
    }
    // The record is emptied before init fills it, so that startup members and settings of an
    // earlier back end do not leak into this one.
    backEnd = ProcessorBackEnd();
    row->init(backEnd);
    haveBackEnd = true;
    recordedModel = 0;
    selectedMachine = machine;
    return 0;
  }
  const ProcessorRow *chosen = FindRow(selectedMachine);
  const ProcessorRow *row = FindRow(machine);
  // Rows are compared, not numbers: an input with 39 fits a link begun with 0x4DFF, as both are
  // Okumo.
  if (row == chosen)
    return 0;
  std::string name = ProcessorName(machine);
  // An unknown number gets two messages, 1403 and then the mismatch 1400, and only the second
  // decides the result.
  if (!row) {
    LINK_Message(1403, static_cast<unsigned>(machine), unknownTail.c_str());
    name = STR_Printf("unknown processor %X", static_cast<unsigned>(machine));
  }
  std::string tail = input.empty() ? "" : " " + input + ": " + RemakeAdvice(chosen);
  return BackEndReport(1400, ProcessorName(selectedMachine), name.c_str(), tail.c_str()) ? 1 : 0;
}

// Forgets the choice and the model but leaves the back end's record in place, so its queries keep
// answering until the next selection refills it or ReleaseBackEnd empties it.
void ClearProcessor() {
  selectedMachine = 0;
  recordedModel = 0;
}

void ReleaseBackEnd() {
  backEnd = ProcessorBackEnd();
  haveBackEnd = false;
  ClearProcessor();
}

uint32_t SelectedProcessor() { return selectedMachine; }

const ProcessorBackEnd *BackEnd() { return haveBackEnd ? &backEnd : nullptr; }

int32_t CheckMemoryModel(int32_t letter, const std::string &input) {
  if (!haveBackEnd)
    return BACKEND_MODEL_REFUSED;
  const ModelName *model = FindModel(letter);
  // A letter that names no model of the processor: the input was not made by the processor's assembler (an
  // object of another assembler carries none). Named, with what to do, when the caller knows it.
  auto unknown = [&] {
    std::string tail =
        input.empty() ? "" : " in " + input + ": " + RemakeAdvice(FindRow(selectedMachine)) + " (with -F2)";
    return BackEndReport(1404, static_cast<int>(letter), tail.c_str()) ? BACKEND_MODEL_REFUSED : BACKEND_OK;
  };
  // The first letter that names a model becomes the one for the whole link. Where the back end
  // records only 'L', another letter passes at this stage without being recorded.
  if (recordedModel == 0) {
    if (backEnd.onlyLargeRecorded && letter != 'L')
      return BACKEND_OK;
    if (model) {
      recordedModel = letter;
      return BACKEND_OK;
    }
    return unknown();
  }
  if (letter == recordedModel)
    return BACKEND_OK;
  // Under onlyLargeRecorded a letter without a model goes on to the mismatch message with an empty
  // name, because 'L' is already recorded by then.
  if (!model && !backEnd.onlyLargeRecorded)
    return unknown();
  // The odd input is named, with what to do, when the caller knows it.
  std::string tail = input.empty() ? ""
                                   : " " + input +
                                         ": assemble every file with the same -M option (-Ms or -Mb; -Ml on "
                                         "the Sabik)";
  return BackEndReport(1401, MemoryModelName(recordedModel), model ? model->name : "", tail.c_str())
             ? BACKEND_MODEL_REFUSED
             : BACKEND_OK;
}

int32_t CheckSegmentAddress(uint32_t start, uint32_t end, int32_t qualifier, const PrmWhere *where) {
  if (!haveBackEnd)
    return 1;
  // This routine is optional in a back end, as is write24. The kindsMovable, stackTop and
  // applyFixup routines are called without such a test, so init has to set them.
  if (!backEnd.checkSegmentAddress)
    return BACKEND_OK;
  // The back end's routine takes no place argument, so BackEndReport picks it up from this global.
  // It is reset after the call, or later reports would point at a stale and perhaps dead record.
  g_reportPlace = where;
  int32_t answer = backEnd.checkSegmentAddress(start, end, qualifier);
  g_reportPlace = nullptr;
  return answer;
}

int32_t KindsMovable(int32_t from, int32_t to) {
  if (!haveBackEnd)
    return 1;
  return backEnd.kindsMovable(from, to);
}

// Code must be READ_ONLY and data must not be; a kind other than these two fits any qualifier.
int32_t KindFitsQualifier(int32_t kind, int32_t qualifier) {
  if (!haveBackEnd)
    return 1;
  if ((kind == KIND_CODE && qualifier != QUAL_READ_ONLY) ||
      (kind == KIND_DATA && qualifier == QUAL_READ_ONLY))
    return BACKEND_KIND_QUALIFIER;
  return BACKEND_OK;
}

uint32_t StackTop(uint32_t value, uint32_t &size) {
  if (!haveBackEnd) {
    size = 0;
    return 0;
  }
  return backEnd.stackTop(value, size);
}

// Stores the high byte first whatever the host's byte order: 0x1234 becomes 12 34. Higher bits are
// dropped, and without a back end the bytes stay as they were.
void Write16(uint32_t value, uint8_t *place) {
  if (!haveBackEnd)
    return;
  place[0] = static_cast<uint8_t>(value >> 8);
  place[1] = static_cast<uint8_t>(value);
}

uint8_t Write24(uint32_t value, uint8_t *place, bool addressThenPage) {
  if (!haveBackEnd || !backEnd.write24)
    return 0;
  return backEnd.write24(value, place, addressThenPage);
}

void Write32(uint32_t value, uint8_t *place) {
  if (!haveBackEnd)
    return;
  place[0] = static_cast<uint8_t>(value >> 24);
  place[1] = static_cast<uint8_t>(value >> 16);
  place[2] = static_cast<uint8_t>(value >> 8);
  place[3] = static_cast<uint8_t>(value);
}

// Letter 0 asks for the recorded model. The result is an empty string, not nullptr, when no model
// matches, so it can be printed directly.
const char *MemoryModelName(int32_t letter) {
  const ModelName *model = FindModel(letter == 0 ? recordedModel : letter);
  return model ? model->name : "";
}

int32_t RecordedMemoryModel() { return recordedModel; }

int32_t AddStartupMember(int32_t code, const std::string &name, uint32_t offset, uint32_t size) {
  if (!haveBackEnd)
    return BACKEND_NO_MEMORY;
  try {
    // The list stays sorted by group and then by offset, which lets StartupSizes stop at the end
    // of a run. Inserting can move the elements, so pointers into StartupMembers() do not survive
    // this call.
    std::vector<StartupMember> &list = backEnd.startupMembers;
    int32_t key = GroupKey(code);
    // Behind the records of a smaller key, and behind those of the same key whose offset is not above.
    auto at = std::find_if(list.begin(), list.end(), [&](const StartupMember &m) {
      int32_t k = GroupKey(m.code);
      return k > key || (k == key && m.offset > offset);
    });
    // With offsets 0, 4 and 8 in a group, a new member at 4 lands between the old 4 and the 8.
    // Duplicates are kept, and so count twice in the sizes.
    list.insert(at, StartupMember{code, 1, size, name, offset});
    return BACKEND_OK;
  } catch (const std::bad_alloc &) {
    MSG_Printf(MSG_KIND_PLAIN, "%s", "Out of memory\n");
    sleep(1);
    return BACKEND_NO_MEMORY;
  }
}

int32_t ApplyFixup(const FixupRequest &request, const FixupPlace &place) {
  if (!haveBackEnd)
    return FIXUP_NO_BACK_END;
  return backEnd.applyFixup(request, place);
}

FixupRoutine BackEndFixup() { return haveBackEnd ? backEnd.applyFixup : nullptr; }

std::span<const AlignRule> DataAlignmentRules() {
  return haveBackEnd ? backEnd.dataAlignment : std::span<const AlignRule>();
}

std::span<const AlignRule> CodeAlignmentRules() {
  return haveBackEnd ? backEnd.codeAlignment : std::span<const AlignRule>();
}

std::span<const AllocationRule> ReadOnlyRules() {
  return haveBackEnd ? backEnd.readOnlyRules : std::span<const AllocationRule>();
}

std::span<const AllocationRule> OtherRules() {
  return haveBackEnd ? backEnd.otherRules : std::span<const AllocationRule>();
}

const std::vector<StartupMember> &StartupMembers() { return backEnd.startupMembers; }

uint32_t VectorSize() { return haveBackEnd ? backEnd.vectorSize : 0; }
uint32_t HighestAddress() { return haveBackEnd ? backEnd.highestAddress : 0xFFFFFFFF; }

uint32_t HighestStackAddress() { return haveBackEnd ? backEnd.highestStackAddress : 0xFFFFFFFF; }

// Gives no window without a recorded model, for model 's', or when first lies above last, which
// marks an empty window. The two outputs are then left untouched, so test the result before
// reading them.
bool PageWindow(uint32_t &first, uint32_t &last) {
  if (!haveBackEnd || recordedModel == 0 || recordedModel == 's' ||
      backEnd.pageWindowFirst > backEnd.pageWindowLast)
    return false;
  first = backEnd.pageWindowFirst;
  last = backEnd.pageWindowLast;
  return true;
}

bool InPageWindow(uint32_t address) {
  PageWindowRange window;
  return PageWindow(window.first, window.last) && InPageWindowRange(address, window, HighestAddress());
}

bool PagedSixteenBitFields() {
  return haveBackEnd && backEnd.pagedSixteenBitFields && recordedModel != 0 && recordedModel != 's';
}

// Model 's' with 2-byte vectors caps addresses at 0xFFFF; otherwise the back end's own limit
// holds, or 0xFFFFFFFF without one.
uint32_t HighestModelAddress() {
  if (haveBackEnd && recordedModel == 's' && backEnd.vectorSize == 2)
    return 0xFFFF;
  return HighestAddress();
}

uint32_t StackOffset() { return haveBackEnd ? backEnd.stackOffset : 0; }

// Returns 1 when the layout was learned and 0 after a reported failure. DWARF_FieldOffset receives
// only a path, so the variable has to be found first.
int32_t LearnStartupLayout(int32_t fileIndex, const std::string &variableName) {
  int32_t found = DWARF_FindVariable(fileIndex, variableName);
  if (found != DWARF_FOUND) {
    std::string file;
    ELF_FileNameOf(fileIndex, file);
    LINK_Message(found == DWARF_NOT_FOUND ? 1700 : 1800, file.c_str());
    return 0;
  }
  for (const StartupPath &member : kStartupPaths) {
    uint32_t offset = 0, size = 0;
    // A member that the type lacks is skipped without a message, since startup data need not have
    // them all.
    if (!DWARF_FieldOffset(member.path, offset, size))
      continue;
    // Every member is a count, a size, an address or flags: a member without such a size is damage (a
    // copy-down size member of 0 bytes could count nothing).
    if (size < 1 || size > 4) {
      std::string file;
      ELF_FileNameOf(fileIndex, file);
      LINK_Message(1800, file.c_str());
      // Members added before the damaged one stay in the list.
      return 0;
    }
    AddStartupMember(member.code, member.path, offset, size);
  }
  return 1;
}

StartupLayoutSizes StartupSizes() {
  StartupLayoutSizes sizes;
  // Each sum runs over the run of its codes in list order.
  auto sum = [](int32_t low, int32_t high) {
    uint32_t total = 0;
    bool inRun = false;
    for (const StartupMember &m : backEnd.startupMembers) {
      bool inside = m.code >= low && m.code <= high;
      if (inside) {
        total += m.size;
        inRun = true;
      } else if (inRun) {
        break;
      }
    }
    return total;
  };
  if (!haveBackEnd)
    return sizes;
  // Codes below 64 belong to the structure itself; the higher ranges hold the parts of one element
  // of each table.
  sizes.structure = sum(0, 63);
  sizes.range = sum(64, 79);
  sizes.library = sum(96, 111);
  sizes.routine = sum(112, 127);
  sizes.copyHeader = sum(128, 0x7FFFFFFF);
  return sizes;
}

uint32_t StartupDataSize(uint32_t ranges, uint32_t libraries, uint32_t initRoutines, uint32_t finiRoutines) {
  if (!haveBackEnd)
    return 0;
  uint32_t structure = 0, range = 0, library = 0, routine = 0;
  for (const StartupMember &m : backEnd.startupMembers) {
    if (m.code < 64)
      structure += m.size;
    else if (m.code < 80)
      range += m.size;
    else if (m.code < 112)
      library += m.size;
    else if (m.code < 128)
      routine += m.size;
  }
  // With a structure of 20 bytes, ranges of 6, and library and routine entries of 4, a call for 2
  // ranges, 3 libraries, 2 init and 1 fini routines gives 20 + 12 + 12 + 12 = 56. Codes from 128
  // up are not counted.
  return structure + ranges * range + libraries * library + routine * (initRoutines + finiRoutines);
}

// Writes the map's target lines even when no processor is known: 1403 is reported and the name
// stays blank.
void TargetSectionText(std::FILE *map) {
  const char *name = ProcessorName(selectedMachine);
  if (!FindRow(selectedMachine)) {
    LINK_Message(1403, static_cast<unsigned>(selectedMachine), "");
    name = "";
  }
  std::fprintf(map, "Processor   : %s", name);
  if (haveBackEnd)
    std::fprintf(map, "\nMemory Model: %s", MemoryModelName(0));
  int32_t dwarf = LINK_DwarfVersion();
  const char *format = dwarf == 2 ? "ELF\\Dwarf 1.1" : dwarf == 5 ? "ELF\\Dwarf 2.0" : "Unknown";
  std::fprintf(map, "\nFile Format : %s\n", format);
}

// The index counts from 0 within the current input, so the same number means another section once
// the input changes. The pointer refers into that file's own section list, and is nullptr for an
// index at or past its end.
const ElfSectionHeader *InputSectionByIndex(uint32_t index) {
  const InputFile *file = ELF_CurrentInput();
  if (!file || index >= file->sections.size())
    return nullptr;
  return &file->sections[index];
}
