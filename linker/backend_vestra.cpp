// The Vestra back end: 32-bit family without bit fields; plain addends, 16- and 32-bit absolute fields.
#include "backends.h"

#include "messages.h"

namespace {

// VestraBackEnd fills a record with tables and function pointers, and the helpers work from their
// arguments, keeping no state of their own. Fixup takes the field's width from the relocation type
// and its value from the mode, then overwrites the field without adding the bytes already there. A
// PC-relative request is answered with FIXUP_UNKNOWN_TYPE.
constexpr ModelName kModels[] = {
    {'s', "SMALL"}, {'r', "SMALL_SHORT"}, {'M', "MEDIUM"}, {'k', "MEDIUM_SHORT"}, {'L', "LARGE"}};

constexpr AlignRule kDataAlignment[] = {{1, 1, 1}, {2, 0xFFFFFFFF, 2}};
constexpr AlignRule kCodeAlignment[] = {{0, 0xFFFFFFFF, 2}};

int32_t CheckSegment(uint32_t start, uint32_t end, int32_t qualifier) {
  if (start % 4 == 0)
    return BACKEND_OK;
  return BackEndReport(1012, static_cast<unsigned long>(start), "4 bytes") ? BACKEND_SEGMENT_ALIGNMENT
                                                                           : BACKEND_OK;
}

uint32_t RoundedStackTop(uint32_t value, uint32_t &size) {
  if (size == 0)
    size = 4;
  // Rounds down to a multiple of 4: 0x1003 becomes 0x1000.
  return value & ~3u;
}

int32_t Fixup(const FixupRequest &request, const FixupPlace &place) {
  size_t bytes;
  if (request.type == kRelocAbsolute)
    bytes = 2;
  else if (request.type == kRelocObjectRelative)
    bytes = 4;
  else
    return FIXUP_UNKNOWN_TYPE;
  // This comes before the mode is looked at, so even FIXUP_MODE_DEBUG, which writes nothing, fails
  // for a field that does not fit the buffer.
  if (place.position >= place.size || place.size - place.position < bytes)
    return FIXUP_OUTSIDE_BUFFER;
  uint32_t value;
  switch (request.mode) {
  case FIXUP_MODE_DEBUG:
    return FIXUP_DONE; // the bytes stay as they are
  case FIXUP_MODE_DEBUG_ADDEND:
  case FIXUP_MODE_OUTPUT:
    value = request.target + request.word;
    break;
  case FIXUP_MODE_DEBUG_NO_TARGET:
    value = 0;
    break;
  default:
    value = request.target;
    break;
  }
  uint8_t *p = place.buffer + place.position;
  // Most significant byte first: a two-byte 0x1234 is shifted by 8, then by 0, and stored as 0x12,
  // 0x34.
  for (size_t i = 0; i < bytes; ++i)
    p[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
  return FIXUP_DONE;
}

} // namespace

void VestraBackEnd(ProcessorBackEnd &b) {
  b.name = "Vestra";
  b.models = kModels;
  b.checkSegmentAddress = CheckSegment;
  b.kindsMovable = Movable32;
  b.stackTop = RoundedStackTop;
  b.write24 = Write24None;
  b.applyFixup = Fixup;
  b.dataAlignment = kDataAlignment;
  b.codeAlignment = kCodeAlignment;
  b.readOnlyRules = kDefaultRule;
  b.otherRules = kDataFirstRules;
  b.vectorSize = 4;
  b.stackOffset = 3;
}
