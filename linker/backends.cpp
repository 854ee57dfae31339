// Rules shared by several processor back ends.
#include "backends.h"

#include "messages.h"

const AlignRule kAlignOne[1] = {{0, 0xFFFFFFFF, 1}};
const AllocationRule kDefaultRule[1] = {{5, "*", 0, 0, 0xFFFFFFFF, 0, 0, 0, 0}};
// The 32-bit families place data (kind filter 3) by a rule of its own before the general one.
const AllocationRule kDataFirstRules[2] = {{5, "*", 3, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                           {5, "*", 0, 0, 0xFFFFFFFF, 0, 0, 0, 0}};

namespace {

int32_t Movable(int32_t from, int32_t to, int32_t constToCode) {
  if (from == KIND_CODE && (to == KIND_DATA || to == KIND_CONST))
    return BACKEND_MOVE_CODE;
  if (from == KIND_DATA && to == KIND_CODE)
    return BACKEND_MOVE_CODE;
  if (from == KIND_DATA && to == KIND_CONST)
    return BACKEND_MOVE_DATA_TO_CONST;
  if (from == KIND_CONST && to == KIND_CODE)
    return constToCode;
  return BACKEND_OK;
}

} // namespace

int32_t MovableBitField(int32_t from, int32_t to) { return Movable(from, to, BACKEND_MOVE_CODE); }

int32_t Movable32(int32_t from, int32_t to) { return Movable(from, to, BACKEND_MOVE_CONST_TO_CODE); }

bool BranchReachBitField(const FixupRequest &request, const FixupPlace &place, BranchReach &reach) {
  FixupWord word{request.word};
  unsigned width = word.Width();
  if (request.type != kRelocPcRelative || !word.Signed() || word.RightShift() != 0 || width >= 32 ||
      word.BitOffset() + width > 32 || place.position >= place.size ||
      place.size - place.position < FIXUP_FieldBytes(word))
    return false;
  // The field holds the low bits of S - P plus the field's former contents (the distance from the field to
  // the end of the instruction, taken away): the former contents come back from the stored bits, modulo the
  // field's width.
  uint32_t mask = (1u << width) - 1;
  uint32_t stored = (FIXUP_ReadWindow(place) >> (32 - word.BitOffset() - width)) & mask;
  uint32_t value = request.target - request.FieldAddress();
  uint32_t former = (stored - value) & mask;
  int64_t sign = int64_t{1} << (width - 1);
  int64_t formerSigned = (int64_t{former} ^ sign) - sign;
  reach.distance = int64_t{request.target} - int64_t{request.FieldAddress()} + formerSigned;
  reach.lowest = -sign;
  reach.highest = sign - 1;
  reach.bits = width;
  return true;
}

bool FieldReachBitField(const FixupRequest &request, const FixupPlace &place, FieldReach &reach) {
  FixupWord word{request.word};
  unsigned width = word.Width();
  if (width >= 32 || word.BitOffset() + width > 32 || place.position >= place.size ||
      place.size - place.position < FIXUP_FieldBytes(word))
    return false;
  int64_t sign = word.Signed() ? int64_t{1} << (width - 1) : 0;
  reach.lowest = -sign;
  reach.highest = word.Signed() ? sign - 1 : (int64_t{1} << width) - 1;
  reach.bits = width;
  int64_t value = 0;
  switch (request.type) {
  case kRelocDirectPage:
    // The whole constant is in the word; the byte's former contents do not count.
    reach.value = int64_t{request.target} + DirectPageAddend(request.word);
    return true;
  case kRelocAbsolute:
    value = request.target;
    break;
  case kRelocPage:
    value = request.target >> 16;
    break;
  case kRelocShiftedSum:
    value = (int64_t{request.target} + ShiftedSumAddend(request.word)) >> word.RightShift();
    break;
  default:
    return false;
  }
  // The field's former contents (the constant of the operand) come back from the stored bits, modulo the
  // field's width.
  uint32_t mask = (1u << width) - 1;
  uint32_t stored = (FIXUP_ReadWindow(place) >> (32 - word.BitOffset() - width)) & mask;
  uint32_t former = (stored - static_cast<uint32_t>(value)) & mask;
  reach.value = value + (word.Signed() ? (int64_t{former} ^ sign) - sign : int64_t{former});
  return true;
}

uint32_t StackTopKeep(uint32_t value, uint32_t &size) {
  if (size == 0)
    size = 2;
  return value;
}

int32_t CheckBankZero(uint32_t start, uint32_t end, int32_t qualifier) {
  if (qualifier != QUAL_READ_WRITE || (start <= 0xFFFF && end < 0x10000))
    return BACKEND_OK;
  return BackEndReport(1125) ? BACKEND_SEGMENT_BANK : BACKEND_OK;
}

uint8_t Write24Plain(uint32_t value, uint8_t *place, bool addressThenPage) {
  place[0] = static_cast<uint8_t>(value >> 16);
  place[1] = static_cast<uint8_t>(value >> 8);
  place[2] = static_cast<uint8_t>(value);
  return static_cast<uint8_t>(value >> 8);
}

uint8_t Write24None(uint32_t value, uint8_t *place, bool addressThenPage) {
  return static_cast<uint8_t>(value >> 8);
}
