// The link steps after "Reading Parameters", in the order the driver runs them. Each answers 0 on success
// and nonzero when a message it reported answered nonzero (the OR of its reports' answers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "prm.h"
#include "processor.h"

struct LinkObject;

// A VECTOR entry once allocation has turned its number into an address.
struct AllocatedVector {
  const PrmVector *entry = nullptr;
  uint32_t address = 0;
  PrmSegment *segment = nullptr; // the parameter-file segment it falls in, or nullptr
  uint32_t value = 0;            // what generation wrote there
  bool written = false;
};

// What the steps of one link hand on to the later ones.
struct LinkState {
  LinkObject *startupData = nullptr;     // the startup data variable: the link has startup data when set
  LinkObject *mainFunction = nullptr;    // found by the marking
  LinkObject *startupFunction = nullptr; // found by the marking: the entry point
  uint32_t startupDataSize = 0;          // room reserved for the structure and its tables
  bool stackTopKnown = false;
  uint32_t stackTop = 0;
  uint32_t stackSize = 0;
  uint32_t entry = 0;
  std::vector<AllocatedVector> vectors;        // sorted by address, equal ones in order of arrival
  std::vector<PrmSegment *> absObjectSegments; // per absolute object: the segment it lies in
  int32_t initRoutines = 0;
  int32_t finiRoutines = 0;
};
LinkState &LINK_State();
// Clears the allocation state, the running number of generated names, the entry point and the routine
// counts (before every link).
void LINK_ResetPhases();
// Whether the startup data has copy-down records (its layout names the members of a block header).
bool LINK_HasCopyDown();

// Loads every file of the NAMES list into the link database.
int32_t LINK_ReadPhase();
// Marks the objects that the application uses, from its roots.
int32_t LINK_MarkPhase();
// Marks one object and everything it reaches; answers 0 when marking must stop.
int32_t LINK_MarkObject(LinkObject *object);
// Marks every object of the sections that their inputs placed at an address.
int32_t LINK_MarkPlacedSections();
// The same walk, calling the callback for each object; stops when it answers 0.
int32_t LINK_ForEachPlaced(const std::function<int32_t(LinkObject &)> &callback);
// Ties each used object of .overlap to the function that owns it.
int32_t LINK_OverlapObjects();
// Applies the move requests of OBJECT_ALLOCATION ... IN.
int32_t LINK_MovePhase();
// Why SECT_CanMove refused (its answer) to move an object from section `from` to `to`, and what to do, as the
// tail of a refusal message (": ..."); `address` is the one OBJECT_ALLOCATION ... AT gave, or nullptr.
std::string LINK_MoveRefusal(int32_t answer, int32_t from, int32_t to, const uint32_t *address);
// Places the predefined sections that PLACEMENT does not name, reserves the stack and the startup data.
int32_t LINK_ReservePhase();
// A segment in messages: its name, or "[0x%lx .. 0x%lx]" for one written inside PLACEMENT.
std::string LINK_SegmentText(const PrmSegment &segment);
// Where the parameter file gives the stack: its STACKTOP or STACKSIZE, else the PLACEMENT line of SSTACK.
PrmWhere LINK_StackWhere();
// A section that its input placed at an address: a placement of its own with a new segment ".absSeg%d"
// covering its size bytes from start (a section of no bytes gets [start, start] and overlaps nothing), and
// the section's entry in it with that range.
PrmSectionEntry *LINK_AbsSegment(int32_t qualifier, uint32_t start, uint32_t size,
                                 const std::string &sectionName, int32_t sectionId);
// The running number of generated names (".absSeg%d", ".vectSeg%d" and section pieces), and its reset.
int32_t LINK_NextGeneratedNumber();
void LINK_ResetGeneratedNumber();
// Gives every used object its address.
int32_t LINK_AllocatePhase();
// The alignment of an object of that size and kind in the segment (`alignment` of a rule first, when given).
uint32_t LINK_Alignment(uint32_t size, uint32_t ruleAlignment, const PrmSegment *segment, int32_t kind);
// The address of a vector number: number x the vector size, counted down from 0xFFFE on the 8- and 16-bit
// families.
uint32_t LINK_VectorAddress(uint32_t number);
// The largest vector number whose vector lies in the processor's addresses (numbers above it would wrap).
uint32_t LINK_LargestVectorNumber();
// Fills the free rest of every segment of the qualifier that has a fill pattern.
int32_t LINK_FillSegments(int32_t qualifier);
// Collects the values of the startup data.
int32_t LINK_PrepareStartupPhase();
// Writes the startup and copy-down data and places absolute objects and vectors; gives the entry point.
int32_t LINK_GenerateCodePhase(uint32_t &entry);
// Writes the absolute file (and its S-record twin).
int32_t LINK_OutputPhase(uint32_t entry);
// Whether the absolute file gets an S-record twin (switched on for every link).
void LINK_SetSRecordOutput(bool on);
bool LINK_SRecordOutput();
// Writes the map file.
int32_t MAP_Write();
// A line of the map's section allocation up to the segment's name: the section's name (at least 25 wide),
// its size (8), the segment's qualifier (3), its first and last address (8, "%#lx" style), three spaces
// after each.
std::string MAP_SectionAllocationText(std::string_view name, uint64_t size, std::string_view qualifier,
                                      uint32_t first, uint32_t last);

// Writes the absolute file through the ELF writer's linker variant; `path` receives its full path. Answers
// 0 on success.
int32_t LINK_WriteAbsFile(const std::string &name, std::string &path, int32_t sectionCount);
// Before anything is written: fails the link (1051) when the absolute file, its twin or the map file would
// be written over the parameter file, a file it included or an input.
int32_t LINK_CheckOutputsSpareInputs();
// Figures the absolute-file writer counts for the map's statistic.
struct DownloadStatistic {
  uint32_t blocks = 0;
  uint32_t bytes = 0;
};
const DownloadStatistic &LINK_DownloadStatistic();
// The absolute file written by the last successful output step (empty when none).
const std::string &LINK_AbsFilePath();

// The modules that live for one link, started by the linker's init and stopped by its exit.
void LINK_Init();
void LINK_Exit();
void DWARF_ResetReader();
void DWARF_FreeReader();
