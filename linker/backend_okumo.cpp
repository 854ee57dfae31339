// The Okumo back end: 32-bit family without bit fields; 32-bit absolute fields and 11-bit branches.
#include "backends.h"

namespace {

// OkumoBackEnd fills a record with tables and function pointers, and the helpers work from their
// arguments, keeping no state of their own. Fixup patches a four-byte window in place, while
// BranchReach11 works out a branch's byte distance from the request alone. Both measure from two
// bytes after the field, so their formulas and limits must change together.
constexpr ModelName kModels[] = {{'L', "LARGE"}};

constexpr AlignRule kDataAlignment[] = {{1, 1, 1}, {2, 2, 2}, {3, 0xFFFFFFFF, 4}};
constexpr AlignRule kCodeAlignment[] = {{0, 0xFFFFFFFF, 4}};

// As Vestra, but a segment of fewer than four addresses is not tested.
int32_t CheckSegment(uint32_t start, uint32_t end, int32_t qualifier) {
  if (end - start < 4 || start % 4 == 0)
    return BACKEND_OK;
  return BackEndReport(1012, static_cast<unsigned long>(start), "4 bytes") ? BACKEND_SEGMENT_ALIGNMENT
                                                                           : BACKEND_OK;
}

uint32_t RoundedStackTop(uint32_t value, uint32_t &size) {
  if (size == 0)
    size = 8;
  // Rounds down to a multiple of 8: 0x1007 becomes 0x1000.
  return value & ~7u;
}

int32_t Fixup(const FixupRequest &request, const FixupPlace &place) {
  if (request.type != kRelocAbsolute && request.type != kRelocPcRelative)
    return FIXUP_UNKNOWN_TYPE;
  // Testing the position first keeps the unsigned subtraction from wrapping; a branch needs four
  // bytes too, as the whole window is rewritten.
  if (place.position >= place.size || place.size - place.position < 4)
    return FIXUP_OUTSIDE_BUFFER;
  uint32_t present = FIXUP_ReadWindow(place);
  uint32_t value, word;
  // Only FIXUP_MODE_DEBUG and FIXUP_MODE_OUTPUT keep the present bytes in word; the other modes
  // start from zero, which also clears the bits around a branch field.
  switch (request.mode) {
  case FIXUP_MODE_DEBUG:
    value = 0;
    word = present;
    break;
  case FIXUP_MODE_DEBUG_ADDEND:
    value = request.target + request.word;
    word = 0;
    break;
  case FIXUP_MODE_DEBUG_NO_TARGET:
    value = 0;
    word = 0;
    break;
  case FIXUP_MODE_OUTPUT:
    value = request.target + request.word;
    word = present;
    break;
  default:
    value = request.target;
    word = 0;
    break;
  }
  if (request.type == kRelocAbsolute) {
    FIXUP_WriteWindow(place, value + word);
    return FIXUP_DONE;
  }
  // An 11-bit branch distance in halfwords from the instruction after the branch.
  int32_t distance = static_cast<int32_t>(value - request.FieldAddress() - 2) / 2;
  // With value 0x1010 and field address 0x1000 the distance is 14 / 2 = 7. Out of range, the low
  // 11 bits are still stored and FIXUP_OVERFLOW is answered.
  int32_t answer = distance < -1024 || distance > 1023 ? FIXUP_OVERFLOW : FIXUP_DONE;
  word = (word & ~(0x7FFu << 16)) | (static_cast<uint32_t>(distance) & 0x7FF) << 16;
  FIXUP_WriteWindow(place, word);
  return answer;
}

// The branch's halfword distance counts from two bytes after the field.
bool BranchReach11(const FixupRequest &request, const FixupPlace &, BranchReach &reach) {
  if (request.type != kRelocPcRelative)
    return false;
  reach.distance = static_cast<int32_t>(request.target + request.word - request.FieldAddress() - 2);
  // In bytes, twice Fixup's halfword limits: 2 * -1024 and 2 * 1023.
  reach.lowest = -2048;
  reach.highest = 2046;
  reach.bits = 11;
  return true;
}

} // namespace

void OkumoBackEnd(ProcessorBackEnd &b) {
  b.name = "Okumo";
  b.models = kModels;
  b.onlyLargeRecorded = true;
  b.checkSegmentAddress = CheckSegment;
  b.kindsMovable = Movable32;
  b.stackTop = RoundedStackTop;
  b.write24 = nullptr;
  b.applyFixup = Fixup;
  b.branchReach = BranchReach11;
  b.dataAlignment = kDataAlignment;
  b.codeAlignment = kCodeAlignment;
  b.readOnlyRules = kDefaultRule;
  b.otherRules = kDataFirstRules;
  b.vectorSize = 4;
  b.stackOffset = 3;
}
