// Listing records: what the kernel keeps of the lines for the debug listing and the listing file.
//
// The line recorder counts every line and decides whether it is listed. The text of every listed line is
// collected for the debug listing while the lines are assembled (with the line's place stored in its first
// code item), so that nothing of a line needs to be kept for it. When a listing file is wanted, the
// recorder also keeps one record per line (with a copy of the line) and the control records of the listing
// directives, which the listing writer reads after the line loop. The writers are those of listing.h unless
// others are installed with SetListingWriter (tests capture the records that way); a writer without a
// debug-listing entry leaves the debug listing to the collected text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  LineRecord *line =
      nullptr; // source-line records (a copy that lives until the stop); nullptr for control records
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
// The same for a packed item (sections.h), given its debug-listing line; only without a listing file.
void ListCodeSlot(int32_t *debugLine);
void ListLength(int32_t value);
void ListPage(int32_t value);
void ListNewPage();
void ListSpace(int32_t value);
void ListTabs(int32_t value);

// The records in the order made (made only when a listing file is wanted at the start of the file; nullptr
// when none), the last one, and the line counter.
ListingRecord *FirstListingRecord();
// Whether records are kept for a listing file in this assembly.
bool ListingRecordsKept();
ListingRecord *LastListingRecord();
int32_t ListingLineCounter();

// The writers of the debug listing and the listing file (given the input path); called after the line loop
// when the assembly was not aborted. nullptr installs the kernel's writers again (listing.h).
struct ListingWriter {
  void (*writeDebugListing)(const char *inputPath) = nullptr;
  void (*writeListing)(const char *inputPath) = nullptr;
};
void SetListingWriter(const ListingWriter *writer);
// Number of lines in the debug listing so far.
int32_t DebugListingLines();
// Writes the collected debug listing as "<base>.DBG" (object output folder); the kernel's own writer.
void WriteCollectedDebugListing(const char *inputPath);
void WriteDebugListing(const char *inputPath);
// Puts the debug listing written by WriteCollectedDebugListing in place once the object or absolute file
// is (keep), or deletes it when the run failed; an older listing stays as it was until then.
void SettleDebugListing(bool keep);
// Reports A2338 for an output (what: "the debug listing <path>") that could not be written, with the
// system's reason and advice that fits it (make room on a full disk, allow writing where it was refused).
void ReportUnwritable(const std::string &what, const std::string &reason);
void WriteListing(const char *inputPath);
