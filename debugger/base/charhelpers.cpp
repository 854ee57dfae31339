#include "debugger/base/charhelpers.h"

#include <cctype>
#include <cstring>

namespace {

const uint8_t *DecodeNumber(uint32_t &value, const uint8_t *p, const uint8_t *end) {
  value = 0;
  int shift = 0;
  while (p && p < end) {
    uint8_t c = *p++;
    if (shift < 32)
      value += uint32_t(c & 0x3F) << shift;
    shift += 6;
    if (c & 0x80) {
      if (c & 0x40)
        value = 0u - value;
      break;
    }
  }
  return p;
}

} // namespace

int PU_same(const char *a, const char *b) {
  if (!a || !b)
    return a == b ? 1 : 0;
  return std::strcmp(a, b) == 0 ? 1 : 0;
}

int PU_Upper(int c) { return c >= 0 && c <= 255 ? std::toupper(c) : c; }
int PU_Lower(int c) { return c >= 0 && c <= 255 ? std::tolower(c) : c; }
int PU_SameChar(int a, int b) { return PU_Upper(a) == PU_Upper(b) ? 1 : 0; }

const uint8_t *PU_GetSNum(int16_t *out, const uint8_t *bytes, const uint8_t *end) {
  uint32_t value;
  const uint8_t *p = DecodeNumber(value, bytes, end);
  if (out)
    *out = int16_t(uint16_t(value));
  return p;
}

const uint8_t *PU_GetLNum(int32_t *out, const uint8_t *bytes, const uint8_t *end) {
  uint32_t value;
  const uint8_t *p = DecodeNumber(value, bytes, end);
  if (out)
    *out = int32_t(value);
  return p;
}
