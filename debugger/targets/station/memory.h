// Target memory of the station target: the Corla family's three bank windows, the read cache and the
// target keywords that set the windows and the I/O register base.
#pragma once

#include "debugger/targets/station/placedrecord.h"

#include <cstdint>
#include <vector>

namespace kobrin {

class StationTarget;

// Access widths of a memory transfer.
enum : uint8_t { ACCESS_BYTE = 0x00, ACCESS_WORD = 0x11, ACCESS_LONG = 0x22 };

enum { WINDOW_PROGRAM = 0, WINDOW_DATA = 1, WINDOW_EXTRA = 2 };

struct BankWindow {
  bool enabled = false;
  uint32_t first = 0, last = 0; // 16-bit window addresses
  uint32_t offset = 0;          // of the page register from the I/O register base
  uint32_t mask = 0xFF;         // the program window's page mask
};

struct CacheBlock {
  uint32_t first = 0;
  int result = 1;
  uint32_t readAt = 0; // when the station gave the bytes (NowMs)
  std::vector<uint8_t> bytes;
};

// What the station said (a block of the read cache, the register record, the pc) is taken for what it holds
// only for a moment after it was read, and not at all once its link was given up: the station may have gone
// (or been started again) since, and the next poll for its news may be half a second away. Within a moment
// a view's reads after its cache line and a command's reads of the same bytes cost one transfer.
constexpr uint32_t kStationWordMs = 50;
bool StillCurrent(uint32_t readAt);

struct MemoryState {
  BankWindow windows[3];
  std::vector<CacheBlock> cache; // newest first
  uint32_t cacheLine = 0;
  // The real-time (dual-ported) memory window of the FENNICKA, FENEVALA and FENNICKD stations.
  bool rtEnabled = false;
  uint32_t rtAddress = 0;
};

MemoryState &Memory();
void ResetMemoryState();

// The memory result of a server result: 1 done, 3 no BDM, 4 address error, 5 bus error, 8 running, else 0.
int MemoryResult(int16_t serverResult);
bool AnyWindowOn();
// The window holding the 16-bit address (program, data, extra in this order), or -1.
int WindowOf(uint32_t address16);
// A paged address (a page in bits 16 to 23): the last 16-bit address of its window (when `last` is given);
// false when it lies in no window.
bool PagedLast(uint32_t address, uint32_t *last);
// Whether `count` bytes from the address reach into a bank window (a paged address always does).
bool ReachesWindow(uint32_t address, uint32_t count);
// The first 16-bit address after the part of the space holding the address: the end of its window, the
// start of the next window above it, or the end of the 64 KiB space.
uint32_t RegionEnd(uint32_t address16);

// Where the address lies on the bus (its address space, and in a bank window the window's page register
// and the page), and its bus address into `bus` when given: the 16-bit one in a window, else the address.
BusPlace BusPlaceOf(StationTarget &t, uint32_t address, uint32_t *bus);
// Bytes that the session writes into the station other than through the central write (the FLASH
// programmer's, the SWI break's vector), into its record of what it wrote: before they go, and once they
// are there (null bytes: the station's bytes there are not known).
void WritingAt(StationTarget &t, uint32_t address, uint32_t count);
void WroteAt(StationTarget &t, uint32_t address, const uint8_t *bytes, uint32_t count);
// Reads the stretch through its bus place, whatever the windows are now: 1, or the failed read's memory
// result.
int ReadOnBus(const Stretch &stretch, uint8_t *out);
// Where a recorded change wrote its opcode, through the bus place it recorded: whether the byte still holds
// that opcode, and when it does and `proven` (the station holds the program of the session that wrote it),
// the program's byte goes back. 1, or the failed transfer's memory result.
int TakeBackCode(const PlacedChange &change, bool proven, bool *opcodeStands);
// Frees the MCU's breakpoint module at the recorded change's address.
int TakeBackModule(const PlacedChange &change);

constexpr uint32_t kSpaceEnd = 0x10000;
// Whether a memory keyword line names the keyword (case-insensitive, up to the first blank or control).
bool KeywordIs(const char *line, const char *keyword);

} // namespace kobrin
