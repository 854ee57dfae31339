// The emulator server interface shared by the protocol module, the client library and the station target:
// result codes and their names, station kinds, request codes, and the byte-packed records with their
// little-endian (module protocol) and big-endian (station link) codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace server {

// Result codes of the server functions.
enum Result : int16_t {
  SERVER_BADFLASH = 1,
  SERVER_BADPARM = 2,
  SERVER_BUSY = 3,
  SERVER_COMPLETE = 4,
  SERVER_CONNECTED = 5,
  SERVER_FLASHERASE = 6,
  SERVER_LOSTCOMM = 7,
  SERVER_MBAARMED = 8,
  SERVER_ASYNC = 9,
  SERVER_NOCONNECT = 10,
  SERVER_NOMEMORY = 11,
  SERVER_NOPROBE = 12,
  SERVER_NOPROBEPWR = 13,
  SERVER_TPADDRERR = 14,
  SERVER_TPBDM = 15,
  SERVER_TPBERR = 16,
  SERVER_TPINRESET = 17,
  SERVER_TPNOBDM = 18,
  SERVER_TPNOTRUNNING = 19,
  SERVER_TPRUNNING = 20,
  SERVER_TPUNAVAIL = 21,
  SERVER_USRBREAK = 22,
  SERVER_INTERNAL = 23,
  SERVER_BPRAMBAD = 24,
  SERVER_LOCKED = 25,
  SERVER_READY = 26,
  SERVER_ASYNCPEND = 27,
  SERVER_QEMPTY = 28,
  SERVER_TASKOVERFLOW = 29,
  SERVER_NOASYNC = 30,
  SERVER_NOCOMM = 31,
  SERVER_NORESPONSE = 32,
  SERVER_MATCHFOUND = 33,
  SERVER_VERIFYERROR = 34,
  SERVER_NOTIMPLEMENTED = 35,
  SERVER_NOMCUMATCH = 36,
  SERVER_TPEXCEPTION = 37,
  SERVER_EELOCKED = 38,
  SERVER_ADDRNOTINMAP = 39,
  SERVER_RTMWINSTATE = 40,
  SERVER_FILENOTFOUND = 100,
  SERVER_FILEBAD = 101,
};

// The name of a result code ("SERVER_COMPLETE"); nullptr for a code without a name.
const char *ResultName(int code);
// True for the codes the client library passes through (1..40, 100, 101).
bool IsKnownResult(int code);

// Station kinds: the low byte of ServerConnect's flags.
enum StationKind : uint32_t {
  KIND_FENNICKA = 0,
  KIND_FENNICKB = 1,
  KIND_SOLVO = 2,
  KIND_XSOLVO = 3,
  KIND_SIMULATOR = 4,
  KIND_FENNICKD = 5,
  KIND_FENEVALA = 6,
  KIND_AUTO = 7,
  KIND_PRYDE = 8,
};
constexpr uint16_t CONNECT_SOCKET = 0x4000; // the port text is a network address

// Whether a station's port text is a network address rather than a serial device: a host and a port
// ("127.0.0.1:40123", "localhost:40123") or a dotted address alone ("192.168.0.5", the default port). A
// device is a path ("/dev/ttyUSB0") or a port name ("COM1").
constexpr bool IsNetworkAddress(std::string_view text) {
  if (text.empty() || text.find('/') != std::string_view::npos)
    return false;
  size_t colon = text.rfind(':');
  if (colon != std::string_view::npos && colon > 0 && colon + 1 < text.size() && text.size() - colon <= 6) {
    bool digits = true;
    for (char c : text.substr(colon + 1))
      digits = digits && c >= '0' && c <= '9';
    if (digits)
      return true;
  }
  size_t dots = 0;
  for (char c : text)
    dots += c == '.';
  return dots > 1;
}
constexpr uint16_t CONNECT_PACE = 0x8000;   // wait after every station command

// How long the channel lock outlives the last request of its holder: a client that locked the station and
// then went silent (stopped, or waiting on something else) shuts the others out no longer.
constexpr uint32_t LOCK_SILENCE_MS = 10000;

// Version that QueryServer reports.
constexpr uint16_t SERVER_VERSION = 0x311;
constexpr int MAX_CLIENTS = 32;

// The station's breakpoint table (command class 50): sub-code 0 reads an entry, 1 sets or clears one, 2
// empties the table.
constexpr uint8_t STATION_TABLE_EMPTY = 2;

// Event kinds the module makes itself.
constexpr uint8_t EVENT_UNLOCKED = 16;
constexpr uint8_t EVENT_RESYNC = 17;

// Record sizes.
constexpr size_t STATIONID_SIZE = 19;
constexpr size_t MCUINFO_SIZE = 82;
constexpr size_t EVENT_SIZE = 16;
constexpr size_t TESTRESULTS_SIZE = 22;
constexpr size_t RESETVALUES_SIZE = 12;
constexpr size_t MEMORYMAP_SIZE = 211;
constexpr size_t MEMORYMAP_ENTRIES = 17;
constexpr size_t MEMORYMAP_ENTRY = 12;
constexpr size_t HWBREAKPOINTS_SIZE = 64;
constexpr size_t BATRIGGERS_SIZE = 116;
constexpr size_t BASEQUENCE_SIZE = 4;
constexpr size_t BAINFO_SIZE = 7;
constexpr size_t ANALYZERSEARCH_SIZE = 26;
constexpr size_t BAFRAMES_SIZE = 512;
constexpr size_t PRUMEMORYMAP_SIZE = 386;
constexpr size_t PRUBREAKPOINT_ENTRY = 48;
constexpr size_t PRUBREAKPOINTS_SIZE = 384;
constexpr size_t TAVOREGGROUP_SIZE = 593;
constexpr size_t TAVO_GROUPS = 16;
constexpr size_t TAVO_VALUES = 128;
constexpr size_t TAVO_VALUES_AT = 81;
constexpr size_t DEVPORT_ENTRY = 5;
constexpr size_t DEVPORT_ENTRIES = 16;
constexpr size_t IPRU_VALUES = 128;
constexpr size_t COMMPORT_SIZE = 512;
constexpr size_t FILENAME_FIELD = 200;

// ---- Byte codecs ----

inline uint16_t GetLE16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLE32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t GetBE16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBE32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void PutLE16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBE16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBE32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A record layout: the widths (1, 2 or 4 bytes) of its fields in order. Wider runs of single bytes are
// written as that many 1s. A field of width 1 is copied as it is; wider fields change byte order.
using Fields = std::initializer_list<uint8_t>;

// Size of one record of the layout.
size_t FieldsSize(Fields fields);
// Converts `count` records of the layout from the link's big-endian form to the little-endian record
// form (or back with ToLink). Both sides hold count * FieldsSize bytes.
void FromLink(const uint8_t *link, uint8_t *record, Fields fields, size_t count = 1);
void ToLink(const uint8_t *record, uint8_t *link, Fields fields, size_t count = 1);

// Record layouts.
inline constexpr Fields MCUINFO_FIELDS = {1, 1, 2, 2, 4, 2, 4, 2, 2, 4, 2, 2, 4, 2, 2, 4,
                                          2, 2, 4, 2, 2, 4, 2, 2, 4, 2, 2, 4, 2, 2, 2, 4};
inline constexpr Fields TESTRESULTS_FIELDS = {2, 4, 4, 4, 2, 2, 4};
inline constexpr Fields RESETVALUES_FIELDS = {1, 1, 2, 2, 2, 4};
inline constexpr Fields MAPENTRY_FIELDS = {1, 1, 4, 4, 2};
inline constexpr Fields HWBREAKPOINT_FIELDS = {4, 4, 1, 1, 2, 2, 2};
inline constexpr Fields FRAME8_FIELDS = {4, 2, 2};
inline constexpr Fields FRAME16_FIELDS = {4, 2, 2, 4, 4};
inline constexpr Fields PRUMAPENTRY_FIELDS = {1, 1, 4, 1, 1, 1, 1, 1, 1};
inline constexpr Fields PRUBREAKPOINT_FIELDS = {4, 4, 2, 2, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4};
inline constexpr Fields DEVPORT_FIELDS = {1, 4};
inline constexpr Fields EVENT_FIELDS = {1, 1, 2, 4, 4, 4};

// The station identity record.
struct StationId {
  uint8_t modifier = 0;
  char bootRomVersion[4] = {};
  uint16_t bootRomChecksum = 0;
  char flashVersion[4] = {};
  uint16_t flashChecksum = 0;
  char protocol[4] = {};
  uint16_t probeId = 0;

  void Encode(uint8_t *out) const; // STATIONID_SIZE bytes, little-endian
  static StationId Decode(const uint8_t *in);
};

// An asynchronous event (16 bytes).
struct AsyncEvent {
  uint8_t kind = 0;
  uint8_t reserved = 0;
  uint16_t value = 0;
  uint32_t values[3] = {};

  void Encode(uint8_t *out) const; // little-endian
  static AsyncEvent Decode(const uint8_t *in);
  void EncodeLink(uint8_t *out) const; // big-endian, as the station sends it
  static AsyncEvent DecodeLink(const uint8_t *in);
};

// Number of set bits.
int BitCount(uint32_t mask);

} // namespace server
