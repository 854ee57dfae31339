// The output object list: every object that the absolute file is made of, in order of effective address
// (the load address of an object loaded elsewhere, else its address; equal addresses in order of arrival).
// Allocation enters the objects it places; the generation of code adds the startup data, the copy-down
// blocks and the vector contents as fill objects and data blocks. Beside it live the used ranges of the
// segments and the iterator over the segments with used space that the absolute-file writer walks.
#pragma once

#include <cstdint>
#include <vector>

struct LinkObject;
struct PrmSegment;

// Kinds of LINK_AddOutput.
enum : int32_t {
  OUTPUT_FILL = 0,            // a fill object made from the record (its pattern repeated over the range)
  OUTPUT_OBJECT = 1,          // the object itself
  OUTPUT_AT_LOAD_ADDRESS = 2, // the object, loaded at the record's start (LO_LOADADDR)
  OUTPUT_DATA_BLOCK = 3,      // a data block made from the record (the pattern is its bytes)
};

// Where an entry goes among those of the same effective address.
enum : int32_t {
  OUTPUT_BEHIND_EQUAL = 2,
  OUTPUT_BEFORE_EQUAL = 3,
};

// A range with its contents, for the objects that LINK_AddOutput makes.
struct OutputRecord {
  uint32_t start = 0;
  uint32_t size = 0;
  std::vector<uint8_t> pattern;
};

struct UsedRange {
  uint32_t start = 0;
  uint32_t size = 0;
};

// Empties the list and the used ranges (every link starts so).
void LINK_OutputListInit();
// Enters an object (kinds 1, 2) or makes one (kinds 0, 3) in the section `sectionId`; answers the entry.
LinkObject *LINK_AddOutput(int32_t kind, LinkObject *object, int32_t position, const OutputRecord &record,
                           int32_t sectionId);
// A gap object: a range that is reserved and written as nothing (the stack).
LinkObject *LINK_AddGap(uint32_t start, uint32_t size, int32_t sectionId);
// The objects of the list in order.
std::vector<LinkObject *> LINK_OutputObjects();
// The address by which an entry is ordered.
uint32_t LINK_EffectiveAddress(const LinkObject &object);

void LINK_AddUsedRange(uint32_t start, uint32_t size);
const std::vector<UsedRange> &LINK_UsedRanges();

// The end (one past the last byte) of what a segment uses: its next free address, or higher where absolute
// objects, vectors or the copy-down data lie beyond it.
uint32_t LINK_SegmentUsedEnd(const PrmSegment &segment);
// Raises the used end of a segment to `end` (one past the last byte used).
void LINK_RaiseUsedEnd(PrmSegment &segment, uint32_t end);
// An absolute object or a vector uses [start, end) of the segment.
void LINK_RaiseUsedRange(PrmSegment &segment, uint32_t start, uint32_t end);
// The first address of the segment's used space: its start, unless only absolute objects and vectors use
// it; then the lowest address they use.
uint32_t LINK_SegmentUsedStart(const PrmSegment &segment);
// The segments with used space, in address order: start with first = true; false when none is left.
bool LINK_NextSegment(bool first, uint32_t &start, uint32_t &size, int32_t &qualifier);

// The start of the .copy section's entry (where the copy-down data begins).
uint32_t LINK_CopyStart();
void LINK_SetCopyStart(uint32_t address);
