// The link parameter file: its parser and the records it leaves for the link steps.
//
// The results live from one parse to the next option reset (the reset of -E clears them) and are freed at
// the linker's exit. Later steps read them through PRM_Results() and add segments, placements and section
// entries through the constructors below.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "COMMON/options.h"

struct PrmPlacement;
struct PrmSegment;

// A place in the parameter file or in a file it included, for the messages about the text written there:
// the file (its index in PRM_FilesRead()), the line (1-based), the column (0-based) and the characters
// before it in the file. A record that no text made (a default, an option, a segment of the link's own)
// has no file; a place with a file and offset -1 names the file alone.
struct PrmWhere {
  int32_t file = -1;
  int32_t line = 0;
  int32_t column = 0;
  int32_t offset = -1;
  bool Known() const { return file >= 0; }
};

// Where a segment was defined.
enum : int32_t { SEG_ORIGIN_SEGMENTS = 0, SEG_ORIGIN_PLACEMENT = 1 };

// Kinds of an object specification (OBJECT_ALLOCATION, LAYOUT).
enum : int32_t {
  SPEC_OBJECT = 1,  // one object: a name or file:name
  SPEC_FILE = 2,    // the objects of one input file
  SPEC_SECTION = 3, // the objects currently placed in one section
};

// Kind filters of object specifications; the codes of the link database's iteration filter.
enum : int32_t {
  FILTER_ANY = 0,
  FILTER_CONST = 1, // read-only data
  FILTER_IDATA = 2, // writable data
  FILTER_DATA = 3,
  FILTER_CODE = 4, // functions
};

// Kinds of a LAYOUT item.
enum : int32_t {
  LAYOUT_OBJECT = 1,
  LAYOUT_FILE = 2,
  LAYOUT_SECTION = 3,
  LAYOUT_ANY = 4,
  LAYOUT_ANY_KEEP_SECTION = 5,
  LAYOUT_SPARE = 6,
};

// Mark types of ENTRIES; those of the link database's marking.
enum : int32_t {
  MARK_OBJECT = 1,
  MARK_FILE = 2,
  MARK_ALL = 7,
};

// Kinds of a vector.
enum : int32_t { VECTOR_BY_ADDRESS = 0, VECTOR_BY_NUMBER = 1 };

// Stack settings.
enum : int32_t { STACK_NONE = 0, STACK_SIZE = 1, STACK_TOP = 2 };

// Map-file section mask bits.
enum : uint16_t {
  MAP_TARGET = 0x1,
  MAP_FILE = 0x2,
  MAP_STARTUP_STRUCT = 0x4,
  MAP_SEC_ALLOC = 0x8,
  MAP_OBJ_ALLOC = 0x10,
  MAP_OBJ_DEP = 0x20,
  MAP_OBJ_UBUSED = 0x40,
  MAP_COPYDOWN = 0x80,
  MAP_STATISTIC = 0x100,
  MAP_ALL = 0xFFFF,
};

// Results of reading a NAMES entry (set by the reading step).
enum : int32_t { READ_FAILED = 0, READ_RELOCATABLE = 1, READ_ROM_LIBRARY = 2 };

// Size ranges are inclusive; an empty range has minimum above maximum.
inline constexpr uint32_t PRM_ANY_SIZE_MAX = 0xFFFF;

struct PrmNamesEntry {
  std::string name;       // as written, used to open the file
  bool noStartup = false; // '-' suffix: a ROM library read from here does not chain its startup data
  int32_t readResult = READ_FAILED;
  PrmWhere where; // where the file is named (in NAMES, or by a command that adds it)
};

struct PrmAlignRule {
  uint32_t minSize = 0;
  uint32_t maxSize = 0;
  uint32_t factor = 0;
};

struct PrmObjectSpec {
  int32_t kind = SPEC_OBJECT;
  std::string text; // the name, file:name, the file or the section
  int32_t filter = FILTER_ANY;
  uint32_t minSize = 0;
  uint32_t maxSize = 0;
  PrmWhere where; // of its name
};

struct PrmLayoutItem {
  int32_t kind = LAYOUT_OBJECT;
  std::string text;
  int32_t filter = FILTER_ANY;
  uint32_t minSize = 0;
  uint32_t maxSize = 0;
  uint32_t spareSize = 0;
  uint32_t alignment = 0;
  std::vector<uint8_t> fill;
};

struct PrmSegment {
  int32_t origin = SEG_ORIGIN_SEGMENTS;
  int32_t qualifier = 5; // QUAL_NOT_SET until the definition is read
  uint32_t defaultAlignment = 0;
  std::vector<PrmAlignRule> alignRules;
  std::vector<uint8_t> fill;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t nextFree = 0;    // next free address, set to the start
  uint32_t highestUsed = 0; // highest address used (allocation)
  // The lowest address used by absolute objects and vectors, and whether something else uses the segment
  // from its start (LINK_SegmentUsedStart).
  uint32_t lowestPlaced = 0xFFFFFFFF;
  bool usedFromStart = false;
  bool noBytes = false;   // an input's section of no bytes at its address: it covers no address
  std::string name;       // empty for a segment written inside PLACEMENT
  bool hasLayout = false; // a LAYOUT block names the segment
  std::vector<PrmLayoutItem> layout;
  PrmPlacement *owner = nullptr; // none when no PLACEMENT line names the segment
  PrmWhere where;                // of its name in SEGMENTS, or of its definition in PLACEMENT
};

struct PrmSectionEntry {
  int32_t piece = 0; // 1 for the pieces that the allocator makes
  int32_t sectionId = 0;
  PrmPlacement *placement = nullptr;
  std::vector<PrmObjectSpec> moveRequests; // OBJECT_ALLOCATION ... IN this section
  uint32_t first = 0;
  uint32_t last = 0;
  bool started = false; // allocation gave the entry its first address
  PrmWhere where;       // of the section's name in PLACEMENT
};

struct PrmPlacement {
  std::vector<PrmSegment *> segments;      // in the order written
  std::vector<PrmSectionEntry *> sections; // in the order written
};

struct PrmAbsObject {
  PrmObjectSpec spec;
  uint32_t address = 0;
  int32_t flags = 0;
};

struct PrmEntry {
  std::string text;
  int32_t markType = MARK_OBJECT;
  PrmWhere where;
};

struct PrmOverlapGroup {
  std::vector<std::string> names;
  PrmWhere where; // of OVERLAP_GROUP
};

struct PrmVector {
  int32_t kind = VECTOR_BY_ADDRESS;
  uint32_t addressOrNumber = 0;
  std::string target; // function, name.ext, file:function or file.ext:function; empty for a number
  uint32_t offset = 0;
  uint32_t targetAddress = 0;
  uint32_t allocatorWord = 0;
  PrmWhere where; // of VECTOR
};

struct PrmStack {
  int32_t kind = STACK_NONE;
  uint32_t value = 0;
  PrmWhere where; // of STACKSIZE or STACKTOP
};

struct PrmResults {
  std::string outputName;
  bool romLibrary = false;
  std::vector<PrmNamesEntry> names;
  std::vector<PrmSegment *> segments; // sorted by start address (equal starts in order of arrival)
  std::vector<PrmPlacement *> placements;
  std::vector<PrmSectionEntry *> sectionEntries;
  std::vector<PrmAbsObject> absObjects; // sorted by address (equal addresses in order of arrival)
  bool hasEntries = false;              // an ENTRIES list exists (it may be empty)
  std::vector<PrmEntry> entries;
  std::vector<PrmOverlapGroup> overlapGroups;
  std::vector<PrmVector> vectors;
  uint16_t mapMask = MAP_ALL;
  PrmStack stack;
  std::optional<std::string> initName;           // INIT, or -E
  std::optional<std::string> mainName;           // MAIN
  std::optional<std::string> startDataName;      // START_DATA
  PrmWhere initWhere, mainWhere, startDataWhere; // of the names given in the file
  PrmWhere namesWhere, placementWhere;           // of the NAMES and PLACEMENT blocks

  // Owners of the records the lists point to.
  std::vector<std::unique_ptr<PrmSegment>> segmentStore;
  std::vector<std::unique_ptr<PrmPlacement>> placementStore;
  // A section entry for each section of every input: kept in blocks of several entries each, which stay
  // where they are as the store grows.
  std::deque<PrmSectionEntry> sectionEntryStore;
};

// The results of the last parse.
PrmResults &PRM_Results();

// Option state handled by the parser's option handler.
struct PrmOptions {
  bool outputGiven = false; // -O
  bool mapForced = false;   // -M
  bool entryGiven = false;  // -E
};
const PrmOptions &PRM_Options();

// Starts and stops the parser's state (from the linker's init and exit).
void PRM_Init();
void PRM_Exit();
// Clears the results of the previous parse (the -E reset).
void PRM_ClearResults();

// The step "Reading Parameters": parses the file; answers the parse's error flag (0 success).
int32_t PRM_Parse(const std::string &fileName);
// The found paths of the parameter file and of every file it included, in the order read.
const std::vector<std::string> &PRM_FilesRead();
// The path of a place's file ("" for a place without one).
const std::string &PRM_FileOf(const PrmWhere &where);

// Handler of -O (10001), -M (10002) and -E (10003).
int PRM_OptionHandler(int request, int32_t id, OptionValue &value, std::string &out);

// The segment with that name, or nullptr.
PrmSegment *PRM_FindSegment(const std::string &name);
// Where a PLACEMENT line names the section (no place when none does).
PrmWhere PRM_PlacementWhere(int32_t sectionId);
// The first NAMES entry whose name equals `name` without regard to case, or nullptr.
PrmNamesEntry *PRM_FindNamesEntry(const std::string &name);

// Constructors for the parser and the later steps.
PrmSectionEntry *PRM_NewSectionEntry(int32_t sectionId);
PrmPlacement *PRM_NewPlacement();
// A segment of origin PLACEMENT (next free address = start), inserted into the segment list by start.
PrmSegment *PRM_NewSegment(int32_t qualifier, uint32_t start, uint32_t end, const std::string &name);
// Inserts a segment into the segment list behind those with a smaller or equal start.
void PRM_InsertSegment(PrmSegment *segment);
// 2 or 4 bytes holding the value in the target's byte order.
std::vector<uint8_t> PRM_NewValue(uint32_t value, int32_t size);

// A readable rendering of the parse results (one record per line), for tests and diagnostics.
std::string PRM_Dump();
