// Listing records: what the kernel keeps of every line for the debug listing and the listing file.
//
// The line recorder makes one record per line (and control records for the listing directives); the
// writers of the debug listing and the listing file read them after the line loop. The writers are
// installed with SetListingWriter, so that the listing module plugs in without the kernel changing.
#pragma once

#include <cstdint>

#include "asmtypes.h"

// Listing state and listing option bits.
enum : uint32_t {
  LIST_MACRO_DEFINITION = 1,
  LIST_MACRO_EXPANSION = 2,
  LIST_MACRO_CALL = 4,
  LIST_INCLUDED = 8,
  LIST_FALSE_CONDITIONAL = 16,
  LIST_PSEUDO = 32,
};

struct ListingRecord {
  ListingRecord *next = nullptr;
  LineRecord *line = nullptr; // source-line records; nullptr for control records
  CodeItem *code = nullptr;
  int32_t value = 0; // line counter, or the control record's setting
  char kind = 0;     // n m i N M I c l p b t
  uint8_t listed = 0;
};

void StartListing();
void StopListing();

// Option effects (kept from one input file to the next of a command line).
void WantListingFile(bool on);
bool ListingFileWanted();
void SetListingOn(bool on);
bool ListingOn();
void SetListingOption(bool on, uint32_t bits);
uint32_t ListingOptions();
uint8_t ListingOptionByte();
// The values the option reset gives: file not wanted, listing on, bits 1, 2, 4, 8.
void ResetListingOptions();

void EnterListingState(uint32_t bits);
void LeaveListingState(uint32_t bits);
uint32_t ListingState();

void MarkLastListed(bool listed);
void SetHeaderLine(const char *text, int32_t slot);
const char *HeaderLine(int32_t slot);
int32_t HeaderLineCount();

// Counts the line and records it unless `countOnly` is set or the assembly is aborted.
void ListLine(LineRecord *line, bool countOnly);
void ListCode(CodeItem *item);
void ListLength(int32_t value);
void ListPage(int32_t value);
void ListNewPage();
void ListSpace(int32_t value);
void ListTabs(int32_t value);

// The records in the order made (nullptr when none), the last one, and the line counter.
ListingRecord *FirstListingRecord();
ListingRecord *LastListingRecord();
int32_t ListingLineCounter();

// The writers of the debug listing and the listing file (given the input path); called after the line loop
// when the assembly was not aborted. Without an installed writer nothing is written.
struct ListingWriter {
  void (*writeDebugListing)(const char *inputPath) = nullptr;
  void (*writeListing)(const char *inputPath) = nullptr;
};
void SetListingWriter(const ListingWriter *writer);
void WriteDebugListing(const char *inputPath);
void WriteListing(const char *inputPath);
