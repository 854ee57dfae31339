// The six processor back ends: each file fills the ProcessorBackEnd record of its family. Shared rules
// (the common move table, kind-and-qualifier rule, bank-0 test) live here too.
#pragma once

#include "processor.h"

void CorlaBackEnd(ProcessorBackEnd &backEnd);
void PindarBackEnd(ProcessorBackEnd &backEnd);
void SabikBackEnd(ProcessorBackEnd &backEnd);
void TennoBackEnd(ProcessorBackEnd &backEnd);
void VestraBackEnd(ProcessorBackEnd &backEnd);
void OkumoBackEnd(ProcessorBackEnd &backEnd);

// Reports a message of the back ends and answers whether that report counts as an error (the user may
// have lowered it).
bool BackEndReport(int32_t number, ...);

// The 8- and 16-bit families' rules (Corla, Pindar, Sabik, Tenno): refused moves code <-> data or constant
// (11) and data -> constant (12); constant -> code is 11, or 13 in the 32-bit families.
int32_t MovableBitField(int32_t from, int32_t to);
// The reach of a signed PC-relative field of the bit-field word (an 8-bit branch offset: -128..127) and the
// distance it was to hold, recovered from the bits the fix-up stored: those are the low bits of the distance.
bool BranchReachBitField(const FixupRequest &request, const FixupPlace &place, BranchReach &reach);
// The same for an address (type 1), a page (5), a direct-page address (6) or the page of a sum (7) in a field
// of the bit-field word: the value is recovered as above, the direct page's from the constant of its word.
bool FieldReachBitField(const FixupRequest &request, const FixupPlace &place, FieldReach &reach);
int32_t Movable32(int32_t from, int32_t to);
// Keep the top; a size of 0 becomes 2.
uint32_t StackTopKeep(uint32_t value, uint32_t &size);
// The bank-0 rule of the small models: a READ_WRITE segment that starts above 0xFFFF or ends at 0x10000 or
// above reports 1125 and answers 19 when that counts as an error.
int32_t CheckBankZero(uint32_t start, uint32_t end, int32_t qualifier);
// Three bytes, most significant first; answers the middle byte.
uint8_t Write24Plain(uint32_t value, uint8_t *place, bool addressThenPage);
uint8_t Write24None(uint32_t value, uint8_t *place, bool addressThenPage);

// The one alignment rule and the default rule lists of the 8- and 16-bit families.
extern const AlignRule kAlignOne[1];
extern const AllocationRule kDefaultRule[1];
extern const AllocationRule kDataFirstRules[2];
