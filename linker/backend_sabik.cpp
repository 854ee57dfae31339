// The Sabik back end: 16-bit family with extended and large memory models. Its fix-up word carries a 12-bit
// addend that is added to the field's present value.
#include "backends.h"

namespace {

constexpr ModelName kModels[] = {
    {'s', "SMALL"}, {'m', "SMALL EXTENDED"}, {'L', "LARGE"}, {'x', "LARGE EXTENDED"}};

constexpr uint32_t kTypes = 1u << kRelocAbsolute | 1u << kRelocObjectRelative | 1u << kRelocPcRelative |
                            1u << kRelocHighByte | 1u << kRelocDirectPage | 1u << kRelocShiftedSum |
                            1u << kRelocAddressSum;

int32_t CheckSegment(uint32_t start, uint32_t end, int32_t qualifier) {
  int32_t model = RecordedMemoryModel();
  return model == 's' || model == 'm' ? CheckBankZero(start, end, qualifier) : BACKEND_OK;
}

uint32_t Mask(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1; }

// The field holds the value shifted right by R. The present value and the addend are taken back to the
// unshifted scale, the sum is tested in W + R bits and shifted right by R when stored. With R = 0 and no
// addend this is the reference rule.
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
  FixupWord word = FixupWord{request.word};
  uint32_t addend = (request.word >> 15) & 0xFFF;
  if (word.BitOffset() + word.Width() > 32 || place.position >= place.size ||
      place.size - place.position < FIXUP_FieldBytes(word))
    return FIXUP_OUTSIDE_BUFFER;

  uint32_t window = FIXUP_ReadWindow(place);
  uint32_t low = 32 - word.BitOffset() - word.Width();
  uint32_t mask = Mask(word.Width()) << low;
  uint32_t total = word.Width() + word.RightShift() > 32 ? 32 : word.Width() + word.RightShift();
  bool keep = request.mode != FIXUP_MODE_DEBUG_NO_TARGET;
  uint32_t present = keep ? ((window & mask) >> low) << word.RightShift() : 0;
  if (!keep)
    addend = 0;
  if (word.Signed() && total < 32) {
    uint32_t sign = 1u << (total - 1);
    present = ((present & Mask(total)) ^ sign) - sign;
  }
  uint32_t sum = value + present + addend;

  int32_t answer = FIXUP_DONE;
  if (word.OverflowCheck() && total < 32) {
    if (word.Signed()) {
      int64_t s = static_cast<int32_t>(sum);
      int64_t limit = int64_t{1} << (total - 1);
      if (s < -limit || s > limit - 1)
        answer = FIXUP_OVERFLOW;
    } else if (sum > Mask(total)) {
      answer = FIXUP_OVERFLOW;
    }
  }
  uint32_t stored = word.RightShift() >= 32 ? 0 : sum >> word.RightShift();
  FIXUP_WriteWindow(place, (window & ~mask) | ((stored << low) & mask));
  return answer;
}

} // namespace

void SabikBackEnd(ProcessorBackEnd &b) {
  b.name = "Sabik";
  b.models = kModels;
  b.checkSegmentAddress = CheckSegment;
  b.kindsMovable = MovableBitField;
  b.stackTop = StackTopKeep;
  b.write24 = Write24None;
  b.applyFixup = Fixup;
  b.branchReach = BranchReachBitField;
  b.fieldReach = FieldReachBitField;
  b.longBranches = "JMP or JSR (a conditional branch: the opposite branch over a JMP)";
  b.dataAlignment = kAlignOne;
  b.codeAlignment = kAlignOne;
  b.readOnlyRules = kDefaultRule;
  b.otherRules = kDefaultRule;
  b.vectorSize = 2;
  b.highestAddress = 0xFFFFFF;    // 24-bit addresses in the extended models
  b.highestStackAddress = 0xFFFF; // a 16-bit stack pointer
  b.pagedSixteenBitFields = true; // and no page window: a 16-bit address names nothing above 0xFFFF
  b.stackOffset = 0;
}
