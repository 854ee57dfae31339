// Processor selection and the back-end questions that the linker's other modules ask.
//
// The first object read chooses the processor and initialises its back end; from then on every object is
// compared with it, and every processor-specific question (memory model, segment addresses, section kinds,
// stack top, byte order, startup layout, fix-ups) goes to that back end. Until one is chosen every question
// gets the answer of "no back end".
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "fixup.h"

struct PrmWhere;

// Segment qualifiers of the parameter language (also the section qualifiers of the section table).
enum : int32_t {
  QUAL_READ_WRITE = 0,
  QUAL_READ_ONLY = 1,
  QUAL_NO_INIT = 2,
  QUAL_PAGED = 3,
  QUAL_NOT_SET = 5,
};

// Segment kinds that a section's contents require.
enum : int32_t {
  KIND_NONE = 0,
  KIND_CODE = 1,
  KIND_DATA = 2,
  KIND_CONST = 4,
};

// Answers of the back-end checks.
enum : int32_t {
  BACKEND_OK = 0,
  BACKEND_MODEL_REFUSED = 3,
  BACKEND_SEGMENT_ALIGNMENT = 7,
  BACKEND_MOVE_CODE = 11, // a move that would put code and data together
  BACKEND_MOVE_DATA_TO_CONST = 12,
  BACKEND_MOVE_CONST_TO_CODE = 13,
  BACKEND_KIND_QUALIFIER = 15,
  BACKEND_NO_MEMORY = 18,
  BACKEND_SEGMENT_BANK = 19,
};

// Alignment by object size: the first rule whose range holds the size applies.
struct AlignRule {
  uint32_t minSize;
  uint32_t maxSize;
  uint32_t alignment;
};

// A default allocation rule for objects placed in segments (nine words); the placement interprets it.
struct AllocationRule {
  int32_t tag;         // 5
  const char *pattern; // "*"
  int32_t filter;      // the kind filter of the link database's iterations (0 any, 3 data)
  uint32_t minSize;
  uint32_t maxSize;
  uint32_t alignment; // 0: not given
  uint32_t fillLength;
  uint32_t fill;
  uint32_t reserved;
};

// Startup-structure member codes.
enum : int32_t {
  STARTUP_FLAGS = 0,
  STARTUP_MAIN = 1,
  STARTUP_STACK_OFFSET = 2,
  STARTUP_NOF_ZERO_OUTS = 3,
  STARTUP_P_ZERO_OUT = 4,
  STARTUP_TO_COPY_DOWN_BEG = 5,
  STARTUP_NOF_LIB_INITS = 7,
  STARTUP_LIB_INITS = 8,
  STARTUP_NOF_INIT_BODIES = 9,
  STARTUP_INIT_BODIES = 10,
  STARTUP_NOF_FINI_BODIES = 11,
  STARTUP_FINI_BODIES = 12,
  STARTUP_RANGE_BEG = 64,
  STARTUP_RANGE_SIZE = 65,
  STARTUP_LIBINIT_STARTUP = 96,
  STARTUP_CPP_INIT_FUNC = 112,
  STARTUP_COPY_SIZE = 128,
  STARTUP_COPY_DEST = 129,
};

// One member of the startup structure as the debug information describes it.
struct StartupMember {
  int32_t code = 0;
  int32_t count = 1;
  uint32_t size = 0;
  std::string name;
  uint32_t offset = 0;
};

struct ModelName {
  int32_t letter;
  const char *name;
};

// A PC-relative field whose distance overflowed it: the distance it was to hold and the field's reach, in
// bytes, for the message that says how far the target is.
struct BranchReach {
  int64_t distance = 0;
  int64_t lowest = 0;
  int64_t highest = 0;
  unsigned bits = 0; // the field's width
};

// An address, a page or a direct-page address whose field it overflowed: the value it was to hold and the
// field's reach, for the message that says why it does not fit.
struct FieldReach {
  int64_t value = 0;
  int64_t lowest = 0;
  int64_t highest = 0;
  unsigned bits = 0; // the field's width
};

struct ProcessorBackEnd {
  const char *name = "";
  // Memory-model letters and names; with `onlyLargeRecorded` a first letter other than 'L' is neither
  // recorded nor reported.
  std::span<const ModelName> models;
  bool onlyLargeRecorded = false;
  int32_t (*checkSegmentAddress)(uint32_t start, uint32_t end, int32_t qualifier) = nullptr;
  int32_t (*kindsMovable)(int32_t from, int32_t to) = nullptr;
  uint32_t (*stackTop)(uint32_t value, uint32_t &size) = nullptr;
  // The middle byte of the value; nullptr when the back end has no 24-bit writer.
  uint8_t (*write24)(uint32_t value, uint8_t *place, bool addressThenPage) = nullptr;
  int32_t (*applyFixup)(const FixupRequest &request, const FixupPlace &place) = nullptr;
  // The reach of a PC-relative field that applyFixup answered FIXUP_OVERFLOW for, from the request and the
  // field as the fix-up left it; nullptr or false when the back end cannot tell.
  bool (*branchReach)(const FixupRequest &request, const FixupPlace &place, BranchReach &reach) = nullptr;
  // The same for the other fields that applyFixup answered FIXUP_OVERFLOW for.
  bool (*fieldReach)(const FixupRequest &request, const FixupPlace &place, FieldReach &reach) = nullptr;
  // The family's instructions that reach farther than its short branches, for that message (empty: none).
  const char *longBranches = "";
  std::span<const AlignRule> dataAlignment;
  std::span<const AlignRule> codeAlignment;
  std::span<const AllocationRule> readOnlyRules;
  std::span<const AllocationRule> otherRules;
  std::vector<StartupMember> startupMembers; // sorted by group, then offset
  uint32_t vectorSize = 0;
  uint32_t stackOffset = 0;
  // The highest address of the family's address space (a page or bank number included).
  uint32_t highestAddress = 0xFFFFFFFF;
  // The highest address the stack pointer holds: pages and banks widen the addresses of code and data, not
  // the stack pointer.
  uint32_t highestStackAddress = 0xFFFFFFFF;
  // The window through which the program counter sees a page of the banked model: a page's address
  // 0xPPxxxx is its byte xxxx of the window. First above last: no window.
  uint32_t pageWindowFirst = 1;
  uint32_t pageWindowLast = 0;
  // Whether the address fields of 16 bits stay 16 bits in a model with pages: a page above 0xFFFF is named
  // by its address in the window, and without a window by none of them.
  bool pagedSixteenBitFields = false;
};

// "READ_WRITE", "READ_ONLY", "NO_INIT", "PAGED"; the empty text for any other number.
const char *QualifierName(int32_t qualifier);

// The name of a machine number ("Corla" ...), or the empty text for a number outside the table.
const char *ProcessorName(uint32_t machine);

// Chooses the processor with the first object's machine number, or compares a later object's with it.
// Answers 0 when the object may be linked, 1 otherwise (an unknown or incompatible processor is reported;
// an incompatible one answers 1 only when its report counts as an error). The reports name `input`, and
// say how to make it fit, when it is given.
int32_t SelectProcessor(uint32_t machine, const std::string &input = {});
// Forgets the selected processor (every link starts without one).
void ClearProcessor();
// Frees the chosen back end and forgets the processor.
void ReleaseBackEnd();
// The ELF machine number of the selected processor; 0 while none is chosen.
uint32_t SelectedProcessor();
// The chosen back end, or nullptr.
const ProcessorBackEnd *BackEnd();

// The back end's operations, each with the answer of "no back end" when none is chosen.
// 0 accepted, 3 refused (reported); the letter's character code. Default 3. `input` names the input in the
// message, with what to do, when given.
int32_t CheckMemoryModel(int32_t letter, const std::string &input = {});
// 0, or an error code (7, 19) when a reported complaint counts as an error. Default 1. A complaint names
// `where`, the text that gave the segment, when there is one.
int32_t CheckSegmentAddress(uint32_t start, uint32_t end, int32_t qualifier, const PrmWhere *where = nullptr);
// 0 when objects may move from a section of kind `from` to one of kind `to`; 11 to 13 otherwise. Default 1.
int32_t KindsMovable(int32_t from, int32_t to);
// 0 when a section of this segment kind may live in a segment of this qualifier; 15 otherwise. Default 1.
int32_t KindFitsQualifier(int32_t kind, int32_t qualifier);
// The adjusted stack top; a size of 0 becomes the back end's default. Default: answers 0 and sets size 0.
uint32_t StackTop(uint32_t value, uint32_t &size);
// Store a value in the target's byte order; without a back end nothing is written.
void Write16(uint32_t value, uint8_t *place);
uint8_t Write24(uint32_t value, uint8_t *place, bool addressThenPage);
void Write32(uint32_t value, uint8_t *place);
// The name of a memory-model letter, or of the recorded model for 0; the empty text for unknown letters.
const char *MemoryModelName(int32_t letter);
// The letter recorded by CheckMemoryModel (0 none).
int32_t RecordedMemoryModel();
// Adds a startup member in the back end's order: 0, or 18 when memory runs out.
int32_t AddStartupMember(int32_t code, const std::string &name, uint32_t offset, uint32_t size);
// Patches one field: 0, 16 unknown type, 17 overflow (written all the same), 20 outside the buffer; 1 without
// a back end.
int32_t ApplyFixup(const FixupRequest &request, const FixupPlace &place);
// The back end's own patching of a field (nullptr without a back end), for a caller that patches many.
using FixupRoutine = int32_t (*)(const FixupRequest &request, const FixupPlace &place);
FixupRoutine BackEndFixup();
// Data of the back end (empty without one).
std::span<const AlignRule> DataAlignmentRules();
std::span<const AlignRule> CodeAlignmentRules();
std::span<const AllocationRule> ReadOnlyRules();
std::span<const AllocationRule> OtherRules();
const std::vector<StartupMember> &StartupMembers();
uint32_t VectorSize();
uint32_t StackOffset();
// The highest address the chosen back end allows (0xFFFFFFFF without one).
uint32_t HighestAddress();
// The highest address the chosen back end's stack pointer holds (0xFFFFFFFF without one).
uint32_t HighestStackAddress();
// The window through which the program counter sees the pages of the recorded memory model: false in the
// small model and for a family without one.
bool PageWindow(uint32_t &first, uint32_t &last);
// Whether an address above 0xFFFF is one of a page that the program counter sees through the window (its
// low 16 bits in the window).
bool InPageWindow(uint32_t address);
// Whether the recorded model has pages above 0xFFFF that the family's 16-bit address fields name only
// through the page window (PageWindow; without one, not at all).
bool PagedSixteenBitFields();
// The highest address that the link's code, data and vectors may take in the recorded memory model: 0xFFFF
// in the small model of a family with 2-byte vectors (Corla, Pindar, Sabik, Tenno), whose 16-bit addresses,
// program counter and vectors reach no further; HighestAddress() in every other model.
uint32_t HighestModelAddress();

// Learns the layout of the startup data structure from the debug information of the input that defines the
// variable. Reports 1700 (no such type or no debug information) or 1800 (a read error) and answers 0;
// answers 1 when the members found were added.
int32_t LearnStartupLayout(int32_t fileIndex, const std::string &variableName);

// Sizes that follow from the startup member list.
struct StartupLayoutSizes {
  uint32_t structure = 0;  // codes 0 to 63
  uint32_t range = 0;      // 64 to 79
  uint32_t library = 0;    // 96 to 111
  uint32_t routine = 0;    // 112 to 127
  uint32_t copyHeader = 0; // 128 and up
};
StartupLayoutSizes StartupSizes();
// The startup data's size for these counts.
uint32_t StartupDataSize(uint32_t ranges, uint32_t libraries, uint32_t initRoutines, uint32_t finiRoutines);

// The TARGET section of the map file: processor, memory model and file format.
void TargetSectionText(std::FILE *map);

// The section record of the input being read, or nullptr when the index is not below its section count.
struct ElfSectionHeader;
const ElfSectionHeader *InputSectionByIndex(uint32_t index);
