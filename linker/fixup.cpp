#include "fixup.h"

namespace {

uint32_t WidthMask(uint32_t width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// The work of the functions below, kept here so that the insertion of a field (done for every relocation
// of the code and of the debug information) makes no calls.
inline uint32_t ReadWindow(const FixupPlace &place) {
  // Almost every field lies four bytes or more before the buffer's end: one load then.
  if (place.position < place.size && place.size - place.position >= 4) {
    const uint8_t *p = place.buffer + place.position;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  uint32_t window = 0;
  for (size_t i = 0; i < 4; ++i) {
    size_t at = place.position + i;
    uint8_t byte = at < place.size ? place.buffer[at] : 0;
    window = window << 8 | byte;
  }
  return window;
}

inline void WriteWindow(const FixupPlace &place, uint32_t window) {
  if (place.position < place.size && place.size - place.position >= 4) {
    uint8_t *p = place.buffer + place.position;
    p[0] = static_cast<uint8_t>(window >> 24);
    p[1] = static_cast<uint8_t>(window >> 16);
    p[2] = static_cast<uint8_t>(window >> 8);
    p[3] = static_cast<uint8_t>(window);
    return;
  }
  for (size_t i = 0; i < 4; ++i) {
    size_t at = place.position + i;
    if (at < place.size)
      place.buffer[at] = static_cast<uint8_t>(window >> (24 - 8 * i));
  }
}

inline size_t FieldBytes(const FixupWord &word) { return (word.BitOffset() + word.Width() + 7) / 8; }

inline bool Value(const FixupRequest &request, uint32_t typeMask, uint32_t &value) {
  if (request.type < 0 || request.type > 31 || !(typeMask & (1u << request.type)))
    return false;
  // Modes 0 and 2 take no target address: type 1 then gives 0, type 2 -O and type 3 -P.
  bool noTarget = request.mode == FIXUP_MODE_DEBUG || request.mode == FIXUP_MODE_DEBUG_NO_TARGET;
  uint32_t s = noTarget ? 0 : request.target;
  switch (request.type) {
  case kRelocAbsolute:
  case kRelocDirectPage:
  case kRelocShiftedSum:
  case kRelocAddressSum:
    value = s;
    return true;
  case kRelocObjectRelative:
    value = s - request.objectAddress;
    return true;
  case kRelocPcRelative:
    value = s - request.FieldAddress();
    return true;
  case kRelocHighByte:
    value = s >> 8;
    return true;
  case kRelocPage:
    value = s >> 16;
    return true;
  default:
    return false;
  }
}

// The insertion of a field, taken inline by the fix-up of the back ends (done for every relocation of the
// code and of the debug information).
[[gnu::always_inline]] inline int32_t InsertField(const FixupPlace &place, uint32_t value, const FixupWord &word,
                                                  bool keepPresent) {
  // Unsigned fields of whole bytes at a byte boundary, neither shifted nor checked, hold the addresses of
  // the debug information and most operands: their bytes take the sum without the window's masks.
  uint32_t form = word.word & 0x7FFF;
  if (form == kFixupLong32 || form == kFixupWord16 || form == kFixupByte) {
    size_t bytes = (form >> 3) + 1;
    if (place.position >= place.size || place.size - place.position < bytes)
      return FIXUP_OUTSIDE_BUFFER;
    uint8_t *p = place.buffer + place.position;
    uint32_t sum = value + word.Addend();
    if (bytes == 4) {
      uint32_t present = uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
      uint32_t result = (keepPresent ? present : 0) + sum;
      p[0] = static_cast<uint8_t>(result >> 24);
      p[1] = static_cast<uint8_t>(result >> 16);
      p[2] = static_cast<uint8_t>(result >> 8);
      p[3] = static_cast<uint8_t>(result);
    } else if (bytes == 2) {
      uint32_t present = uint32_t{p[0]} << 8 | p[1];
      uint32_t result = (keepPresent ? present : 0) + sum;
      p[0] = static_cast<uint8_t>(result >> 8);
      p[1] = static_cast<uint8_t>(result);
    } else {
      p[0] = static_cast<uint8_t>((keepPresent ? p[0] : 0) + sum);
    }
    return FIXUP_DONE;
  }
  return FIXUP_InsertBitField(place, value, word, keepPresent);
}

} // namespace

uint32_t FIXUP_ReadWindow(const FixupPlace &place) { return ReadWindow(place); }

void FIXUP_WriteWindow(const FixupPlace &place, uint32_t window) { WriteWindow(place, window); }

size_t FIXUP_FieldBytes(const FixupWord &word) { return FieldBytes(word); }

bool FIXUP_Value(const FixupRequest &request, uint32_t typeMask, uint32_t &value) {
  return Value(request, typeMask, value);
}

int32_t FIXUP_InsertField(const FixupPlace &place, uint32_t value, const FixupWord &word, bool keepPresent) {
  return InsertField(place, value, word, keepPresent);
}

int32_t FIXUP_InsertBitField(const FixupPlace &place, uint32_t value, const FixupWord &word,
                             bool keepPresent) {
  if (word.BitOffset() + word.Width() > 32 || place.position >= place.size ||
      place.size - place.position < FieldBytes(word))
    return FIXUP_OUTSIDE_BUFFER;
  uint32_t window = ReadWindow(place);
  uint32_t low = 32 - word.BitOffset() - word.Width(); // the field's lowest bit in the window
  uint32_t fieldMask = WidthMask(word.Width());
  uint32_t mask = fieldMask << low;

  uint32_t present = keepPresent ? (window & mask) >> low : 0;
  uint32_t sum = value + word.Addend();
  uint32_t shifted = word.RightShift() >= 32 ? 0 : (sum & ~WidthMask(word.RightShift())) >> word.RightShift();

  // The arithmetic is that of 32-bit numbers: a negative distance wraps like the field's bytes do.
  int32_t answer = FIXUP_DONE;
  uint32_t result;
  if (word.Signed()) {
    uint32_t signBit = 1u << (word.Width() - 1);
    int32_t extended = static_cast<int32_t>((present ^ signBit) - signBit);
    if (word.Width() >= 32)
      extended = static_cast<int32_t>(present);
    result = shifted + static_cast<uint32_t>(extended);
    if (word.OverflowCheck() && word.Width() < 32) {
      int64_t signedResult = static_cast<int32_t>(result);
      int64_t limit = int64_t{1} << (word.Width() - 1);
      if (signedResult < -limit || signedResult > limit - 1)
        answer = FIXUP_OVERFLOW;
    }
  } else {
    uint64_t wide = uint64_t{shifted} + present;
    result = static_cast<uint32_t>(wide);
    if (word.OverflowCheck() && word.Width() < 32 && wide > fieldMask)
      answer = FIXUP_OVERFLOW;
  }
  window = (window & ~mask) | ((result << low) & mask);
  WriteWindow(place, window);
  return answer;
}

int32_t FIXUP_ApplyDirectPage(const FixupRequest &request, const FixupPlace &place, uint32_t value) {
  if (place.position >= place.size)
    return FIXUP_OUTSIDE_BUFFER;
  // The constant part comes from the word, whole; the byte's present contents do not count.
  uint32_t sum = value + static_cast<uint32_t>(DirectPageAddend(request.word));
  place.buffer[place.position] = static_cast<uint8_t>(sum);
  return sum > 0xFF && request.mode == FIXUP_MODE_OUTPUT ? FIXUP_OVERFLOW : FIXUP_DONE;
}

int32_t FIXUP_ApplyShiftedSum(const FixupRequest &request, const FixupPlace &place, uint32_t value) {
  uint32_t sum = value + static_cast<uint32_t>(ShiftedSumAddend(request.word));
  FixupWord word{request.word};
  uint32_t shifted = word.RightShift() >= 32 ? 0 : sum >> word.RightShift();
  // The field itself as the word places it, its contents kept in the sum, without the shift and the addend
  // that were taken here.
  FixupWord field{request.word & (0x1Fu | 0xE0u | 0x100u | 0x4000u)};
  return InsertField(place, shifted, field, request.mode != FIXUP_MODE_DEBUG_NO_TARGET);
}

int32_t FIXUP_ApplyAddressSum(const FixupRequest &request, const FixupPlace &place, uint32_t value) {
  if (place.position >= place.size || place.size - place.position < 2)
    return FIXUP_OUTSIDE_BUFFER;
  // The constant is the addend, whole; the field's present bytes do not count (mode 2 drops the constant with
  // them).
  uint32_t sum = value + (request.mode == FIXUP_MODE_DEBUG_NO_TARGET
                              ? 0u
                              : static_cast<uint32_t>(AddressSumConstant(request.word)));
  place.buffer[place.position] = static_cast<uint8_t>(sum >> 8);
  place.buffer[place.position + 1] = static_cast<uint8_t>(sum);
  return FIXUP_DONE;
}

uint32_t FIXUP_SixteenBitDistance(const FixupRequest &request, uint32_t value) {
  if (request.type != kRelocPcRelative || request.target > 0xFFFF || request.FieldAddress() > 0xFFFF)
    return value;
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(static_cast<uint16_t>(value))));
}

int32_t FIXUP_ApplyBitField(const FixupRequest &request, const FixupPlace &place, uint32_t typeMask,
                            uint32_t addendMask) {
  uint32_t value = 0;
  if (!Value(request, typeMask, value))
    return FIXUP_UNKNOWN_TYPE;
  if (request.type == kRelocDirectPage)
    return FIXUP_ApplyDirectPage(request, place, value);
  if (request.type == kRelocShiftedSum)
    return FIXUP_ApplyShiftedSum(request, place, value);
  if (request.type == kRelocAddressSum)
    return FIXUP_ApplyAddressSum(request, place, value);
  FixupWord word = FixupWord{request.word & addendMask};
  return InsertField(place, value, word, request.mode != FIXUP_MODE_DEBUG_NO_TARGET);
}
