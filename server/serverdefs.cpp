/*
 * Turns result codes into names and packs station records into fixed byte layouts. A list of field
 * widths drives the change of byte order: FromLink and ToLink both run Convert, which reverses one
 * field after another. Events reach the link form by way of the little-endian one, so their
 * offsets stand only in Encode and Decode. The codecs take bare pointers, so the caller must
 * supply buffers of the full record size.
 */
#include "server/serverdefs.h"

#include <cstring>

namespace server {

namespace {
// Names of 1..40; 100 and 101 follow.
constexpr const char *RESULT_NAMES[] = {
    "SERVER_BADFLASH",     "SERVER_BADPARM",     "SERVER_BUSY",           "SERVER_COMPLETE",
    "SERVER_CONNECTED",    "SERVER_FLASHERASE",  "SERVER_LOSTCOMM",       "SERVER_MBAARMED",
    "SERVER_ASYNC",        "SERVER_NOCONNECT",   "SERVER_NOMEMORY",       "SERVER_NOPROBE",
    "SERVER_NOPROBEPWR",   "SERVER_TPADDRERR",   "SERVER_TPBDM",          "SERVER_TPBERR",
    "SERVER_TPINRESET",    "SERVER_TPNOBDM",     "SERVER_TPNOTRUNNING",   "SERVER_TPRUNNING",
    "SERVER_TPUNAVAIL",    "SERVER_USRBREAK",    "SERVER_INTERNAL",       "SERVER_BPRAMBAD",
    "SERVER_LOCKED",       "SERVER_READY",       "SERVER_ASYNCPEND",      "SERVER_QEMPTY",
    "SERVER_TASKOVERFLOW", "SERVER_NOASYNC",     "SERVER_NOCOMM",         "SERVER_NORESPONSE",
    "SERVER_MATCHFOUND",   "SERVER_VERIFYERROR", "SERVER_NOTIMPLEMENTED", "SERVER_NOMCUMATCH",
    "SERVER_TPEXCEPTION",  "SERVER_EELOCKED",    "SERVER_ADDRNOTINMAP",   "SERVER_RTMWINSTATE",
};
} // namespace

const char *ResultName(int code) {
  // The table starts at code 1, hence the shift: code 4 reads index 3, "SERVER_COMPLETE". Zero,
  // negative codes and 41..99 fall through to nullptr.
  if (code >= 1 && code <= 40)
    return RESULT_NAMES[code - 1];
  if (code == SERVER_FILENOTFOUND)
    return "SERVER_FILENOTFOUND";
  if (code == SERVER_FILEBAD)
    return "SERVER_FILEBAD";
  return nullptr;
}

bool IsKnownResult(int code) { return ResultName(code) != nullptr; }

size_t FieldsSize(Fields fields) {
  size_t size = 0;
  for (uint8_t w : fields)
    size += w;
  return size;
}

namespace {
// The two buffers must not overlap, because a field's first output byte is written before its last
// input bytes are read. A width of 4 turns 12 34 56 78 into 78 56 34 12.
void Convert(const uint8_t *from, uint8_t *to, Fields fields, size_t count) {
  for (size_t r = 0; r < count; ++r) {
    for (uint8_t w : fields) {
      for (uint8_t i = 0; i < w; ++i)
        to[i] = from[w - 1 - i];
      from += w;
      to += w;
    }
  }
}
} // namespace

// Swapping the bytes of each field is its own inverse, so both directions are one conversion.
void FromLink(const uint8_t *link, uint8_t *record, Fields fields, size_t count) {
  Convert(link, record, fields, count);
}
void ToLink(const uint8_t *record, uint8_t *link, Fields fields, size_t count) {
  Convert(record, link, fields, count);
}

// The fields are packed without padding: the last one starts at 17 and ends at 19, STATIONID_SIZE.
// Version texts are copied as four raw characters with no terminator.
void StationId::Encode(uint8_t *out) const {
  out[0] = modifier;
  std::memcpy(out + 1, bootRomVersion, 4);
  PutLE16(out + 5, bootRomChecksum);
  std::memcpy(out + 7, flashVersion, 4);
  PutLE16(out + 11, flashChecksum);
  std::memcpy(out + 13, protocol, 4);
  PutLE16(out + 17, probeId);
}

StationId StationId::Decode(const uint8_t *in) {
  StationId id;
  id.modifier = in[0];
  std::memcpy(id.bootRomVersion, in + 1, 4);
  id.bootRomChecksum = GetLE16(in + 5);
  std::memcpy(id.flashVersion, in + 7, 4);
  id.flashChecksum = GetLE16(in + 11);
  std::memcpy(id.protocol, in + 13, 4);
  id.probeId = GetLE16(in + 17);
  return id;
}

void AsyncEvent::Encode(uint8_t *out) const {
  out[0] = kind;
  out[1] = reserved;
  PutLE16(out + 2, value);
  // The three values land at offsets 4, 8 and 12, which fills the record to EVENT_SIZE.
  for (int i = 0; i < 3; ++i)
    PutLE32(out + 4 + 4 * i, values[i]);
}

AsyncEvent AsyncEvent::Decode(const uint8_t *in) {
  AsyncEvent e;
  e.kind = in[0];
  e.reserved = in[1];
  e.value = GetLE16(in + 2);
  for (int i = 0; i < 3; ++i)
    e.values[i] = GetLE32(in + 4 + 4 * i);
  return e;
}

void AsyncEvent::EncodeLink(uint8_t *out) const {
  uint8_t le[EVENT_SIZE];
  Encode(le);
  ToLink(le, out, EVENT_FIELDS);
}

AsyncEvent AsyncEvent::DecodeLink(const uint8_t *in) {
  uint8_t le[EVENT_SIZE];
  FromLink(in, le, EVENT_FIELDS);
  return Decode(le);
}

int BitCount(uint32_t mask) {
  int n = 0;
  // Each step clears the lowest set bit, so 12 (binary 1100) goes to 8, then 0, and counts 2.
  for (; mask; mask &= mask - 1)
    ++n;
  return n;
}

} // namespace server
