// The Corla back end: 8-bit family with a page register; small and banked memory models.
#include "backends.h"

namespace {

constexpr ModelName kModels[] = {{'s', "SMALL"}, {'m', "BANKED"}};

// Absolute, object-relative, PC-relative, page, direct-page, shifted-sum and address-sum relocations.
constexpr uint32_t kTypes = 1u << kRelocAbsolute | 1u << kRelocObjectRelative | 1u << kRelocPcRelative |
                            1u << kRelocPage | 1u << kRelocDirectPage | 1u << kRelocShiftedSum |
                            1u << kRelocAddressSum;
// Only the word's bits 0-14 count: there is no addend (the direct-page and shifted-sum types, which carry
// theirs in the word's high bits, and the address sum, whose addend is its constant, read it themselves).
constexpr uint32_t kWordBits = 0x7FFF;

// In the small model every segment must start in bank 0 (below 0x10000).
int32_t CheckSegment(uint32_t start, uint32_t end, int32_t qualifier) {
  if (RecordedMemoryModel() != 's' || start <= 0xFFFF)
    return BACKEND_OK;
  return BackEndReport(1127) ? BACKEND_SEGMENT_BANK : BACKEND_OK;
}

// With the layout flag the address comes first, then the page: bits 15-8, 7-0, 23-16.
uint8_t Write24Corla(uint32_t value, uint8_t *place, bool addressThenPage) {
  if (!addressThenPage)
    return Write24Plain(value, place, false);
  place[0] = static_cast<uint8_t>(value >> 8);
  place[1] = static_cast<uint8_t>(value);
  place[2] = static_cast<uint8_t>(value >> 16);
  return static_cast<uint8_t>(value >> 8);
}

int32_t Fixup(const FixupRequest &request, const FixupPlace &place) {
  return FIXUP_ApplyBitField(request, place, kTypes, kWordBits);
}

} // namespace

void CorlaBackEnd(ProcessorBackEnd &b) {
  b.name = "Corla";
  b.models = kModels;
  b.checkSegmentAddress = CheckSegment;
  b.kindsMovable = MovableBitField;
  b.stackTop = StackTopKeep;
  b.write24 = Write24Corla;
  b.applyFixup = Fixup;
  b.branchReach = BranchReachBitField;
  b.fieldReach = FieldReachBitField;
  b.longBranches = "LBRA or a long conditional branch (LBEQ, LBNE, ...), or JMP or JSR";
  b.dataAlignment = kAlignOne;
  b.codeAlignment = kAlignOne;
  b.readOnlyRules = kDefaultRule;
  b.otherRules = kDefaultRule;
  b.vectorSize = 2;
  b.highestAddress = 0xFFFFFF;    // the page register makes 24-bit addresses
  b.highestStackAddress = 0xFFFF; // a 16-bit stack pointer
  b.pageWindowFirst = kCorlaPageWindow.first;
  b.pageWindowLast = kCorlaPageWindow.last;
  b.pagedSixteenBitFields = true;
  b.stackOffset = 0;
}
