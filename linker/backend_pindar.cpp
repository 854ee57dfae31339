// The Pindar back end: 16-bit family; small and banked memory models.
#include "backends.h"

namespace {

constexpr ModelName kModels[] = {{'s', "SMALL"}, {'m', "BANKED"}};

constexpr uint32_t kTypes = 1u << kRelocAbsolute | 1u << kRelocObjectRelative | 1u << kRelocPcRelative |
                            1u << kRelocHighByte | 1u << kRelocDirectPage | 1u << kRelocShiftedSum |
                            1u << kRelocAddressSum;

int32_t CheckSegment(uint32_t start, uint32_t end, int32_t qualifier) {
  return RecordedMemoryModel() == 's' ? CheckBankZero(start, end, qualifier) : BACKEND_OK;
}

// A branch of the 16-bit program counter reaches across the wrap (from near 0xFFFF to near 0 and back).
int32_t Fixup(const FixupRequest &request, const FixupPlace &place) {
  uint32_t value = 0;
  if (!FIXUP_Value(request, kTypes, value))
    return FIXUP_UNKNOWN_TYPE;
  if (request.type == kRelocDirectPage)
    return FIXUP_ApplyDirectPage(request, place, value);
  if (request.type == kRelocShiftedSum)
    return FIXUP_ApplyShiftedSum(request, place, value);
  if (request.type == kRelocAddressSum)
    return FIXUP_ApplyAddressSum(request, place, value);
  return FIXUP_InsertField(place, FIXUP_SixteenBitDistance(request, value), FixupWord{request.word},
                           request.mode != FIXUP_MODE_DEBUG_NO_TARGET);
}

} // namespace

void PindarBackEnd(ProcessorBackEnd &b) {
  b.name = "Pindar";
  b.models = kModels;
  b.checkSegmentAddress = CheckSegment;
  b.kindsMovable = MovableBitField;
  b.stackTop = StackTopKeep;
  b.write24 = Write24Plain;
  b.applyFixup = Fixup;
  b.branchReach = BranchReachBitField;
  b.fieldReach = FieldReachBitField;
  b.longBranches = "JMP or JSR (a conditional branch: the opposite branch over a JMP)";
  b.dataAlignment = kAlignOne;
  b.codeAlignment = kAlignOne;
  b.readOnlyRules = kDefaultRule;
  b.otherRules = kDefaultRule;
  b.vectorSize = 2;
  b.highestAddress = 0xFFFFFF;    // 24-bit addresses in the banked model
  b.highestStackAddress = 0xFFFF; // a 16-bit stack pointer
  b.pagedSixteenBitFields = true; // and no page window: a 16-bit address names no page above 0xFFFF
  b.stackOffset = 0;
}
