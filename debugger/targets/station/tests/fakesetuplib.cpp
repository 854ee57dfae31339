// A stand-in for one of the station maker's setup-dialog libraries, for tests only: it exports the entry
// points of its library, records every call with its arguments as a line appended to the file named by
// FAKESETUP_LOG, and answers as scripted: FAKESETUP_<entry> gives an entry's result (the Version entries'
// version; every other entry answers 0, "confirmed" or "acceptable", by default), FAKESETUP_EDIT=1 lets the
// dialogs change what they were given, FAKESETUP_RESOLVE names a symbol the dialogs ask the resolver for.
// Built once per library: FAKE_LIBRARY is its name, FAKE_ROW its row, FAKE_OMIT an entry left out.
#include "debugger/targets/station/setupabi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kRow = FAKE_ROW;

long Scripted(const char *entry, long fallback) {
  std::string key = std::string("FAKESETUP_") + entry;
  const char *value = std::getenv(key.c_str());
  return value ? std::strtol(value, nullptr, 0) : fallback;
}

bool Editing() {
  const char *edit = std::getenv("FAKESETUP_EDIT");
  return edit && std::strcmp(edit, "1") == 0;
}

void Record(const char *entry, const std::string &arguments) {
  const char *path = std::getenv("FAKESETUP_LOG");
  if (!path)
    return;
  if (FILE *f = std::fopen(path, "a")) {
    std::fprintf(f, "%s %s%s%s\n", FAKE_LIBRARY, entry, arguments.empty() ? "" : " ", arguments.c_str());
    std::fclose(f);
  }
}

[[maybe_unused]] std::string Hex(const char *name, unsigned long value) {
  char text[64];
  std::snprintf(text, sizeof text, "%s=0x%lX", name, value);
  return text;
}

[[maybe_unused]] std::string Pointer(const char *name, const void *p) {
  return std::string(name) + (p ? "=set" : "=null");
}

[[maybe_unused]] std::string Bytes(const char *name, const uint8_t *p, size_t n) {
  if (!p)
    return std::string(name) + "=null";
  std::string out = std::string(name) + "=";
  for (size_t i = 0; i < n; ++i) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", p[i]);
    out += two;
  }
  return out;
}

// The symbol table as given: its count and whether the entries are 32 bytes apart and empty.
[[maybe_unused]] std::string Symbols(const SetupSymbolTable *table) {
  if (!table)
    return "symbols=null";
  bool spaced = true, empty = true;
  for (int i = 0; i < 32; ++i) {
    spaced = spaced && table->entries[i] == table->entries[0] + 32 * i;
    empty = empty && table->entries[i][0] == 0;
  }
  char text[64];
  std::snprintf(text, sizeof text, "symbols=%u%s%s", table->count, spaced ? "" : ",unspaced",
                empty ? ",empty" : ",filled");
  return text;
}

[[maybe_unused]] std::string Resolve(SetupSymbolResolver resolver) {
  const char *name = std::getenv("FAKESETUP_RESOLVE");
  if (!name || !resolver)
    return resolver ? "resolver=set" : "resolver=null";
  uint32_t address = 0;
  int found = resolver(name, &address);
  return found ? Hex((std::string("resolved:") + name).c_str(), address) : std::string("unresolved:") + name;
}

[[maybe_unused]] std::string Common(void *window, uint16_t mcuId) {
  return Pointer("window", window) + " " + Hex("mcu", mcuId);
}

} // namespace

// ---- DIDORUZU ----
#if FAKE_ROW == 0
FAKE_EXPORT int ResetDialog(void *window, uint16_t mcuId, uint8_t *values) {
  Record("ResetDialog", Common(window, mcuId) + " " + Bytes("values", values, 12));
  if (Editing() && values)
    values[0] = 0x5A;
  return static_cast<int>(Scripted("ResetDialog", 0));
}
FAKE_EXPORT int ResetValidate() { return 0; }
FAKE_EXPORT uint32_t ResetVersion() { return static_cast<uint32_t>(Scripted("ResetVersion", 0x101)); }
#endif

// ---- ZADIDOZE ----
#if FAKE_ROW == 1
FAKE_EXPORT int TargetSignalDialog(void *window, uint16_t mcuId, uint16_t *signals, uint16_t *csMask,
                                   uint32_t *xGate) {
  Record("TargetSignalDialog", Common(window, mcuId) + " " + Hex("signals", *signals) + " " +
                                   Hex("csMask", *csMask) + " " + Hex("xGate", *xGate));
  if (Editing()) {
    *signals = 0x1234;
    *csMask = 0x0056;
    *xGate = 0x789A;
  }
  return static_cast<int>(Scripted("TargetSignalDialog", 0));
}
FAKE_EXPORT int TargetSignalValidate() { return 0; }
FAKE_EXPORT uint32_t TargetSignalVersion() {
  return static_cast<uint32_t>(Scripted("TargetSignalVersion", 0x102));
}
#endif

// ---- VAVOVERI ----
#if FAKE_ROW == 2
namespace {
std::string MapSummary(const uint8_t *map) {
  int used = 0;
  for (int i = 0; i < 32; ++i) {
    const uint8_t *e = map + 2 + 12 * i;
    if ((e[11] & 0x40) || (e[7] & 0x02))
      ++used;
  }
  char text[64];
  std::snprintf(text, sizeof text, "auto=%u entries=%d", map[0] | map[1] << 8, used);
  return text;
}
} // namespace
FAKE_EXPORT int MemoryMapDialog(void *window, uint16_t mcuId, uint8_t resetMode, uint8_t *map,
                                uint32_t size) {
  Record("MemoryMapDialog", Common(window, mcuId) + " " + Hex("mode", resetMode) + " " + MapSummary(map) +
                                " " + Hex("size", size));
  if (Editing())
    map[0] = 1;
  return static_cast<int>(Scripted("MemoryMapDialog", 0));
}
#ifndef FAKE_OMIT_VALIDATE
FAKE_EXPORT int MemoryMapValidate(uint16_t mcuId, uint8_t resetMode, uint8_t *map, uint32_t size) {
  Record("MemoryMapValidate",
         Hex("mcu", mcuId) + " " + Hex("mode", resetMode) + " " + MapSummary(map) + " " + Hex("size", size));
  return static_cast<int>(Scripted("MemoryMapValidate", 0));
}
#endif
FAKE_EXPORT uint32_t MemoryMapVersion() { return static_cast<uint32_t>(Scripted("MemoryMapVersion", 0x103)); }
FAKE_EXPORT int DualportMapDialog(void *window, uint16_t mcuId, uint8_t resetMode, uint8_t *map,
                                  SetupSymbolTable *symbols, SetupSymbolResolver resolver) {
  Record("DualportMapDialog", Common(window, mcuId) + " " + Hex("mode", resetMode) + " " + MapSummary(map) +
                                  " " + Symbols(symbols) + " " + Resolve(resolver));
  if (Editing())
    std::strcpy(symbols->entries[0], "PORTA");
  return static_cast<int>(Scripted("DualportMapDialog", 0));
}
FAKE_EXPORT int DualportMapValidate() { return 0; }
#endif

// ---- DUVIZADI ----
#if FAKE_ROW == 3
FAKE_EXPORT int HWBreakpointDialog(void *window, uint16_t mcuId, uint32_t mcuAddress,
                                   SetupSymbolTable *symbols, uint8_t *breakpoints,
                                   SetupSymbolResolver resolver) {
  Record("HWBreakpointDialog", Common(window, mcuId) + " " + Hex("address", mcuAddress) + " " +
                                   Symbols(symbols) + " " + Bytes("first", breakpoints, 8) + " " +
                                   Resolve(resolver));
  if (Editing()) {
    breakpoints[0] = 0x11;
    std::strcpy(symbols->entries[1], "bank1");
  }
  return static_cast<int>(Scripted("HWBreakpointDialog", 0));
}
#ifndef FAKE_OMIT_VALIDATE
FAKE_EXPORT int HWBreakpointValidate() { return 0; }
#endif
FAKE_EXPORT uint32_t HWBreakpointVersion() {
  return static_cast<uint32_t>(Scripted("HWBreakpointVersion", 0x104));
}
#endif

// ---- DERUDEZA and FENNMBA58 ----
#if FAKE_ROW == 4
FAKE_EXPORT int BusAnalyzerDialog(void *window, uint16_t mcuId, uint32_t mcuAddress, uint8_t *clockCode,
                                  uint16_t *divider, uint8_t *sequence, uint8_t *triggers, uint8_t *search,
                                  SetupSymbolTable *symbols, SetupSymbolResolver resolver) {
  std::string clock = clockCode ? Hex("clock", *clockCode) : std::string("clock=null");
  std::string div = divider ? Hex("divider", *divider) : std::string("divider=null");
  Record("BusAnalyzerDialog", Common(window, mcuId) + " " + Hex("address", mcuAddress) + " " + clock + " " +
                                  div + " " + Bytes("sequence", sequence, 4) + " " +
                                  Pointer("triggers", triggers) + " " + Bytes("search", search, 6) + " " +
                                  Symbols(symbols) + " " + Resolve(resolver));
  if (Editing()) {
    if (clockCode)
      *clockCode = 15;
    if (divider)
      *divider = 10000;
    search[0] = 1;
  }
  return static_cast<int>(Scripted("BusAnalyzerDialog", 0));
}
FAKE_EXPORT int BAvalidateSequencer() { return 0; }
FAKE_EXPORT int BAvalidateTrigger() { return 0; }
FAKE_EXPORT int BAvalidatePattern() { return 0; }
FAKE_EXPORT int BAvalidateTiming() { return 0; }
FAKE_EXPORT uint32_t BusAnalyzerVersion() {
  return static_cast<uint32_t>(Scripted("BusAnalyzerVersion", 0x105));
}
#endif

static_assert(kRow >= 0 && kRow <= 4);
