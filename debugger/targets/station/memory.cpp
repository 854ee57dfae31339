// Target memory of the station target: the memory operations, the central write with the bank windows,
// direct paged access for registers and breakpoints, the read cache, and the memory keywords.
#include "debugger/targets/station/memory.h"

#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/targets/station/breakpoints.h"
#include "debugger/targets/station/placedrecord.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/runctl.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationstate.h"
#include "server/serverdefs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace server;

namespace kobrin {

namespace {

constexpr uint32_t kRealTimeWindow = 1024;

uint32_t PieceLimit() { return State().stationKind == STATION_PRYDE ? 4096 : 512; }

void PutBE(uint8_t *out, uint32_t value, uint32_t size) {
  for (uint32_t i = 0; i < size; ++i)
    out[i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

uint32_t GetBE(const uint8_t *in, uint32_t size) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < size; ++i)
    v = (v << 8) | in[i];
  return v;
}

} // namespace

MemoryState &Memory() {
  static MemoryState state;
  return state;
}

void ResetMemoryState() { Memory() = MemoryState(); }

int MemoryResult(int16_t r) {
  switch (r) {
  case SERVER_COMPLETE:
    return 1;
  case SERVER_TPNOBDM:
    return 3;
  case SERVER_TPADDRERR:
    return 4;
  case SERVER_TPBERR:
    return 5;
  case SERVER_TPRUNNING:
    return 8;
  default:
    return 0;
  }
}

bool AnyWindowOn() {
  for (const BankWindow &w : Memory().windows)
    if (w.enabled)
      return true;
  return false;
}

bool PagedLast(uint32_t address, uint32_t *last) {
  int w = WindowOf(address);
  if (w < 0 || address > 0xFFFFFF)
    return false;
  if (last)
    *last = Memory().windows[w].last;
  return true;
}

bool ReachesWindow(uint32_t address, uint32_t count) {
  if (count == 0 || !AnyWindowOn())
    return false;
  return address >= kSpaceEnd || WindowOf(address) >= 0 ||
         RegionEnd(address) < std::min<uint64_t>(uint64_t(address) + count, kSpaceEnd);
}

uint32_t RegionEnd(uint32_t a) {
  a &= 0xFFFF;
  uint32_t end = kSpaceEnd;
  for (const BankWindow &w : Memory().windows) {
    if (!w.enabled)
      continue;
    if (a < w.first)
      end = std::min(end, w.first);
    else if (a <= w.last)
      end = std::min(end, w.last + 1);
  }
  return end;
}

int WindowOf(uint32_t a) {
  a &= 0xFFFF;
  for (int i : {WINDOW_PROGRAM, WINDOW_DATA, WINDOW_EXTRA}) {
    const BankWindow &w = Memory().windows[i];
    if (w.enabled && a >= w.first && a <= w.last)
      return i;
  }
  return -1;
}

bool KeywordIs(const char *line, const char *keyword) {
  while (*line == ' ' || *line == '\t')
    ++line;
  size_t n = std::strlen(keyword);
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) !=
        std::toupper(static_cast<unsigned char>(keyword[i])))
      return false;
  unsigned char after = static_cast<unsigned char>(line[n]);
  return after == 0 || after == ' ' || after < 0x20;
}

// ---- Plain station transfers ----

namespace {

// Transfers in an address space as the bus sees it, whatever the windows hold.
int SpaceWrite(uint8_t space, uint32_t address, uint32_t count, uint8_t width, const uint8_t *data,
               uint32_t dataLength) {
  if (count == 0)
    return 1;
  uint32_t fail = 0;
  int16_t r = Server().SetTargetMemory(0, width, space, address, static_cast<uint16_t>(count - 1), data,
                                       static_cast<uint16_t>(std::min(dataLength, count)), &fail);
  return MemoryResult(r);
}

int SpaceRead(uint8_t space, uint32_t address, uint32_t count, uint8_t *out, uint32_t *failAt) {
  uint32_t fail = 0;
  int16_t r =
      Server().GetTargetMemory(0, ACCESS_BYTE, space, address, static_cast<uint16_t>(count - 1), out, &fail);
  if (failAt)
    *failAt = fail;
  return MemoryResult(r);
}

// Runs `access` with `page` in the page register at `pageRegister`, and puts the page before back.
template <class Access> int WithPageAt(uint8_t space, uint32_t pageRegister, uint8_t page, Access access) {
  uint8_t old = 0;
  int r = SpaceRead(space, pageRegister, 1, &old, nullptr);
  if (r != 1)
    return r;
  if (old == page)
    return access();
  r = SpaceWrite(space, pageRegister, 1, ACCESS_BYTE, &page, 1);
  if (r != 1)
    return r;
  int result = access();
  SpaceWrite(space, pageRegister, 1, ACCESS_BYTE, &old, 1);
  return result;
}

uint8_t SpaceOf(StationTarget *t) { return static_cast<uint8_t>(t->AddressSpace()); }

int PlainWrite(StationTarget *t, uint32_t address, uint32_t count, uint8_t width, const uint8_t *data,
               uint32_t dataLength) {
  return SpaceWrite(SpaceOf(t), address, count, width, data, dataLength);
}

int PlainRead(StationTarget *t, uint32_t address, uint32_t count, uint8_t *out, uint32_t *failAt) {
  return SpaceRead(SpaceOf(t), address, count, out, failAt);
}

// A part of a central write, at a place on the bus that the caller has set up (its page in the page
// register): into the session's record of what it wrote, counted once the station holds it. A part that
// failed holds what the station reads there now, or bytes that nobody can vouch for.
int RecordedWrite(const BusPlace &place, uint32_t address, uint32_t count, uint8_t width, const uint8_t *data,
                  uint32_t dataLength) {
  Placed().Writing(place, address, count);
  int r = SpaceWrite(place.space, address, count, width, data, dataLength);
  std::vector<uint8_t> bytes(count);
  if (r == 1 && dataLength > 0) {
    for (uint32_t i = 0; i < count; ++i)
      bytes[i] = data[i % dataLength];
    Placed().Wrote(place, address, bytes.data(), count);
  } else if (count <= PieceLimit() && SpaceRead(place.space, address, count, bytes.data(), nullptr) == 1) {
    Placed().Wrote(place, address, bytes.data(), count);
  } else {
    Placed().Unknown(place, address, count);
  }
  return r;
}

uint32_t PageRegister(StationTarget *t, int window) {
  return t->IoRegisterBase() + Memory().windows[window].offset;
}

int ReadPage(StationTarget *t, int window, uint32_t *page) {
  uint8_t b = 0;
  int r = PlainRead(t, PageRegister(t, window), 1, &b, nullptr);
  *page = b;
  return r;
}

// Runs `access` on the 16-bit address with the request's page in the window's page register.
template <class Access> int WithPage(StationTarget *t, int window, uint32_t page, Access access) {
  return WithPageAt(SpaceOf(t), PageRegister(t, window), static_cast<uint8_t>(page), access);
}

// The windows in the order the paged transfers visit them.
constexpr int kWindowOrder[] = {WINDOW_EXTRA, WINDOW_DATA, WINDOW_PROGRAM};

// A transfer split at the windows: `plain` (address16, offset, length) for parts outside them, `paged`
// (window, address16, offset, length) inside. The 64 KiB space ends the request.
template <class Plain, class Paged>
int SplitAtWindows(StationTarget *t, uint32_t address, uint32_t count, Plain plain, Paged paged) {
  uint32_t page = (address >> 16) & 0xFF;
  uint32_t at = address & 0xFFFF;
  uint32_t done = 0;
  for (int w : kWindowOrder) {
    const BankWindow &win = Memory().windows[w];
    if (!win.enabled || done >= count)
      continue;
    if (at < win.first) {
      if (address >= kSpaceEnd)
        return 3;
      uint32_t n = std::min(count - done, win.first - at);
      int r = plain(at, done, n);
      if (r != 1)
        return r;
      done += n;
      at += n;
    }
    if (done < count && at >= win.first && at <= win.last) {
      if (t->HaltCode() == 0)
        return 8;
      uint32_t n = std::min(count - done, win.last + 1 - at);
      int r = WithPage(t, w, page, [&] { return paged(w, at, done, n); });
      if (r != 1)
        return r;
      done += n;
      at += n;
    }
  }
  if (done < count) {
    if (address >= kSpaceEnd)
      return 3;
    if (at >= kSpaceEnd)
      return 1;
    uint32_t n = std::min(count - done, kSpaceEnd - at);
    return plain(at, done, n);
  }
  return 1;
}

} // namespace

// ---- The central write ----

bool StationTarget::WriteFits(uint32_t address, uint32_t count) const {
  if (count == 0)
    return true;
  // With bank windows a request is a 16-bit address (and a page): it ends with the 64 KiB space, and a
  // paged one with its window, past which its page has no memory.
  if (AnyWindowOn() && address >= kSpaceEnd) {
    uint32_t last = 0;
    return PagedLast(address, &last) && count - 1 <= last - (address & 0xFFFF);
  }
  uint32_t highest = AnyWindowOn() ? kSpaceEnd - 1 : highestAddress_;
  uint32_t at = AnyWindowOn() ? address & 0xFFFF : address;
  return at <= highest && count - 1 <= highest - at;
}

int StationTarget::CentralWrite(uint32_t address, uint32_t count, uint8_t width, const uint8_t *data,
                                uint32_t dataLength) {
  if (!WriteFits(address, count))
    return 3;
  // A window's page is not switched under the running program: a write that reaches into a window waits
  // for the program to stand, whole, rather than leaving the part below the window written.
  if (haltCode_ == 0 && ReachesWindow(address, count))
    return 8;
  // A breakpoint left in the code at the halt goes before its bytes are written; the next start places it
  // again over what is there then.
  LiftBreakpointsIn(*this, address, count);
  if (Seams().flashWriteHook && count > 0 && dataLength > 0) {
    // The FLASH programmer sees the bytes as written: a pattern repeated over the count.
    std::vector<uint8_t> repeated;
    if (dataLength < count) {
      repeated.resize(count);
      for (uint32_t i = 0; i < count; ++i)
        repeated[i] = data[i % dataLength];
    }
    int taken = Seams().flashWriteHook(address, repeated.empty() ? data : repeated.data(), count);
    if (taken == 1)
      return 1;
    if (taken == 2)
      return 8;
  }
  int result;
  if (!AnyWindowOn()) {
    result = RecordedWrite(BusPlace{SpaceOf(this)}, address, count, width, data, dataLength);
  } else {
    // A repeated pattern (data shorter than the count) goes whole to each part.
    bool pattern = dataLength < count;
    auto piece = [&](uint32_t offset, uint32_t n, const uint8_t **bytes, uint32_t *length) {
      *bytes = pattern ? data : data + offset;
      *length = pattern ? dataLength : n;
    };
    result = SplitAtWindows(
        this, address, count,
        [&](uint32_t at, uint32_t offset, uint32_t n) {
          const uint8_t *bytes;
          uint32_t length;
          piece(offset, n, &bytes, &length);
          return RecordedWrite(BusPlace{SpaceOf(this)}, at, n, ACCESS_BYTE, bytes, length);
        },
        [&](int window, uint32_t at, uint32_t offset, uint32_t n) {
          const uint8_t *bytes;
          uint32_t length;
          piece(offset, n, &bytes, &length);
          return RecordedWrite(
              BusPlace{SpaceOf(this), true, PageRegister(this, window), static_cast<uint8_t>(address >> 16)},
              at, n, width, bytes, length);
        });
    if (result == 3 || result == 8)
      return result;
    const BankWindow &program = Memory().windows[WINDOW_PROGRAM];
    uint32_t reg = ioRegAddress_ + program.offset;
    if (program.enabled && (address & 0xFFFF) <= reg && reg < (address & 0xFFFF) + count) {
      InvalidateRegisters();
      UpdateComponents(EV_REGISTERS_CHANGED, nullptr);
    }
  }
  FlushCache();
  return result;
}

// ---- Direct access with page switching ----

BusPlace BusPlaceOf(StationTarget &t, uint32_t address, uint32_t *bus) {
  int window = WindowOf(address);
  if (bus)
    *bus = window < 0 ? address : address & 0xFFFF;
  if (window < 0)
    return BusPlace{SpaceOf(&t)};
  return BusPlace{SpaceOf(&t), true, PageRegister(&t, window), static_cast<uint8_t>(address >> 16)};
}

void WritingAt(StationTarget &t, uint32_t address, uint32_t count) {
  uint32_t bus = 0;
  BusPlace place = BusPlaceOf(t, address, &bus);
  Placed().Writing(place, bus, count);
}

void WroteAt(StationTarget &t, uint32_t address, const uint8_t *bytes, uint32_t count) {
  uint32_t bus = 0;
  BusPlace place = BusPlaceOf(t, address, &bus);
  if (bytes)
    Placed().Wrote(place, bus, bytes, count);
  else
    Placed().Unknown(place, bus, count);
}

namespace {
// Runs `access` with the place's page in its page register, when it lies in a bank window.
template <class Access> int OnBusPage(const BusPlace &p, Access access) {
  return p.paged ? WithPageAt(p.space, p.pageRegister, p.page, access) : access();
}
} // namespace

int ReadOnBus(const Stretch &s, uint8_t *out) {
  return OnBusPage(s.place, [&] {
    int r = 1;
    for (uint64_t at = s.first; at <= s.last && r == 1; at += PieceLimit()) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(PieceLimit(), uint64_t(s.last) - at + 1));
      r = SpaceRead(s.place.space, static_cast<uint32_t>(at), n, out + (at - s.first), nullptr);
    }
    return r;
  });
}

int TakeBackCode(const PlacedChange &c, bool proven, bool *opcodeStands) {
  *opcodeStands = false;
  return OnBusPage(c.place, [&] {
    uint8_t now = 0;
    int r = SpaceRead(c.place.space, c.bus, 1, &now, nullptr);
    if (r != 1 || now != c.opcode)
      return r;
    *opcodeStands = true;
    return proven ? SpaceWrite(c.place.space, c.bus, 1, ACCESS_BYTE, &c.original, 1) : 1;
  });
}

int TakeBackModule(const PlacedChange &c) {
  const uint8_t free[2] = {0, 0};
  return SpaceWrite(c.place.space, c.address, 2, ACCESS_WORD, free, 2);
}

int StationTarget::DirectRead(uint32_t address, uint32_t size, uint32_t *value) {
  uint8_t bytes[4] = {};
  int window = WindowOf(address);
  auto read = [&] {
    return PlainRead(this, address & (window < 0 ? 0xFFFFFFFF : 0xFFFF), size, bytes, nullptr);
  };
  int r = window < 0 ? read() : WithPage(this, window, (address >> 16) & 0xFF, read);
  *value = GetBE(bytes, size);
  return r;
}

int StationTarget::DirectWrite(uint32_t address, uint32_t size, uint32_t value) {
  uint8_t bytes[4];
  PutBE(bytes, value, size);
  int window = WindowOf(address);
  uint8_t width = size == 1 ? ACCESS_BYTE : size == 2 ? ACCESS_WORD : ACCESS_LONG;
  auto write = [&] {
    return PlainWrite(this, address & (window < 0 ? 0xFFFFFFFF : 0xFFFF), size, width, bytes, size);
  };
  int r = window < 0 ? write() : WithPage(this, window, (address >> 16) & 0xFF, write);
  FlushCache();
  return r;
}

uint32_t StationTarget::PagedAddress(uint32_t address16) {
  int window = WindowOf(address16);
  if (window < 0)
    return address16;
  uint32_t page = 0;
  ReadPage(this, window, &page);
  if (window == WINDOW_PROGRAM)
    page &= Memory().windows[WINDOW_PROGRAM].mask;
  return ((page & 0xFF) << 16) | (address16 & 0xFFFF);
}

uint32_t StationTarget::OpcodeAddress(uint32_t pc) {
  if (bpPcOffset_ == 0)
    return pc;
  if (!AnyWindowOn() || pc > 0xFFFFFF)
    return pc - bpPcOffset_;
  return PagedAddress(((pc & 0xFFFF) - bpPcOffset_) & 0xFFFF);
}

// ---- Writes ----

namespace {
int WriteValue(StationTarget *t, uint32_t address, uint32_t value, uint32_t size, uint8_t width) {
  uint8_t bytes[4];
  PutBE(bytes, value, size);
  return t->CentralWrite(address, size, width, bytes, size);
}
} // namespace

int StationTarget::WriteByte(uint32_t a, int, uint32_t v, int) {
  return WriteValue(this, a, v, 1, ACCESS_BYTE);
}
int StationTarget::WriteWord(uint32_t a, int, uint32_t v, int) {
  return WriteValue(this, a, v, 2, ACCESS_WORD);
}
int StationTarget::WriteLong(uint32_t a, int, uint32_t v, int) {
  return WriteValue(this, a, v, 4, ACCESS_LONG);
}

int StationTarget::WriteQuad(uint32_t address, int page, uint32_t high, uint32_t low, int mode) {
  WriteLong(address, page, high, mode);
  return WriteLong(address + 4, page, low, mode);
}

int StationTarget::WriteBlock(uint32_t address, int, const unsigned char *data, uint32_t length, int) {
  if (!WriteFits(address, length))
    return 3;
  int result = 1;
  uint32_t limit = PieceLimit();
  while (length > 0) {
    uint32_t n = std::min(length, limit);
    uint8_t width = ACCESS_BYTE;
    if (State().cpuKind == CPU_OKUMO && (address & 1) == 0 && (n & 1) == 0)
      width = (address & 3) == 0 && ((address + n) & 3) == 0 ? ACCESS_LONG : ACCESS_WORD;
    result = CentralWrite(address, n, width, data, n);
    if (result != 1)
      return result;
    address += n;
    data += n;
    length -= n;
  }
  return result;
}

int StationTarget::FillMemory(uint32_t address, int, uint32_t length, int accessSize, const void *pattern,
                              int patternLength) {
  if (!pattern || patternLength <= 0 || length == 0)
    return 0;
  if (!WriteFits(address, length))
    return 3;
  int kind = State().cpuKind;
  uint8_t width = accessSize == 2                                                ? ACCESS_WORD
                  : accessSize == 4 && (kind == CPU_VESTRA || kind == CPU_ULMAR) ? ACCESS_LONG
                  : accessSize == 4                                              ? ACCESS_WORD
                                                                                 : ACCESS_BYTE;
  uint32_t patternBytes = std::min(static_cast<uint32_t>(patternLength), PieceLimit());
  // The server takes at most a piece per call: longer fills go in pieces that keep the pattern's phase.
  uint32_t piece = PieceLimit() - PieceLimit() % patternBytes;
  int result = 1;
  while (length > 0 && result == 1) {
    uint32_t n = std::min(length, piece);
    result = CentralWrite(address, n, width, static_cast<const uint8_t *>(pattern), patternBytes);
    address += n;
    length -= n;
  }
  return result;
}

int StationTarget::MoveMemory(uint32_t source, int, uint32_t destination, int, int accessSize,
                              uint32_t length) {
  int kind = State().cpuKind;
  uint8_t size = accessSize == 2                                                ? 0x11
                 : accessSize == 4 && (kind == CPU_VESTRA || kind == CPU_ULMAR) ? 0x22
                 : accessSize == 4                                              ? 0x11
                                                                                : 0;
  LiftBreakpointsIn(*this, source, length);
  LiftBreakpointsIn(*this, destination, length);
  uint32_t fail = 0;
  int16_t r = Server().MoveTargetMemory(0x11, size, source, destination, length, &fail);
  if (r == SERVER_NOTIMPLEMENTED)
    return 0;
  FlushCache();
  return r == SERVER_COMPLETE ? 1 : 0;
}

// ---- The read cache ----

bool StillCurrent(uint32_t readAt) { return !Server().Closed() && NowMs() - readAt <= kStationWordMs; }

namespace {

// Bytes of the cache from the address on: the count taken and their result code.
uint32_t CacheLookup(uint32_t address, uint32_t count, uint8_t *out, int *result) {
  uint32_t taken = 0;
  bool fixed = false;
  for (;;) {
    bool found = false;
    for (const CacheBlock &b : Memory().cache) {
      uint32_t a = address + taken;
      if (a < b.first || a - b.first >= b.bytes.size())
        continue;
      if (fixed && b.result != *result)
        return taken;
      if (!fixed) {
        *result = b.result;
        fixed = true;
      }
      uint32_t n = std::min<uint32_t>(count - taken, static_cast<uint32_t>(b.bytes.size()) - (a - b.first));
      std::memcpy(out + taken, b.bytes.data() + (a - b.first), n);
      taken += n;
      found = true;
      break;
    }
    if (!found || taken == count)
      return taken;
  }
}

void CacheStore(uint32_t first, const uint8_t *bytes, uint32_t n, int result) {
  if (n == 0)
    return;
  // A lookup takes the newest block that holds an address, so an older block inside the new one can never
  // answer again: dropped, it keeps a range fetched over and over (the stack at every call-chain walk)
  // from growing the cache and slowing every lookup until the next flush.
  std::vector<CacheBlock> &cache = Memory().cache;
  uint64_t end = uint64_t(first) + n;
  std::erase_if(cache,
                [&](const CacheBlock &b) { return b.first >= first && b.first + b.bytes.size() <= end; });
  CacheBlock block;
  block.first = first;
  block.result = result;
  block.readAt = NowMs();
  block.bytes.assign(bytes, bytes + n);
  cache.insert(cache.begin(), std::move(block));
}

} // namespace

// A station read of a count at an address into the cache; the fetch is at least a cache line.
static int StationFetch(StationTarget *t, uint32_t address, uint32_t count) {
  uint32_t fetch = std::min<uint32_t>(std::max(count, Memory().cacheLine), 512);
  uint8_t buffer[512];
  if (!AnyWindowOn()) {
    if (address > t->HighestAddress())
      return 3;
    if (fetch - 1 > t->HighestAddress() - address)
      fetch = t->HighestAddress() - address + 1;
    uint32_t failAt = 0;
    int r = PlainRead(t, address, fetch, buffer, &failAt);
    if (r != 1 && failAt >= address + count && failAt < address + fetch) {
      CacheStore(address, buffer, failAt - address, 1);
      CacheStore(failAt, buffer + (failAt - address), address + fetch - failAt, r);
      return 1;
    }
    CacheStore(address, buffer, fetch, r);
    return r;
  }
  if (address >= kSpaceEnd && !PagedLast(address, nullptr))
    return 3;
  uint32_t base = address & 0xFFFF;
  if (fetch > kSpaceEnd - base)
    fetch = kSpaceEnd - base;
  // The bytes fetched beyond the ones asked for stay in the part (a window, or the memory between windows)
  // where the last one asked for lies: past a window's end a page has no memory, and a window's page is
  // not switched while the program runs, so that such a fetch would fail the bytes inside it.
  if (fetch > count) {
    uint32_t lastAsked = std::min<uint32_t>(base + count - 1, kSpaceEnd - 1);
    fetch = std::max(count, std::min(fetch, RegionEnd(lastAsked) - base));
  }
  return SplitAtWindows(
      t, address, fetch,
      [&](uint32_t at, uint32_t, uint32_t n) {
        int r = PlainRead(t, at, n, buffer, nullptr);
        CacheStore(at, buffer, n, r);
        return 1;
      },
      [&](int, uint32_t at, uint32_t, uint32_t n) {
        int r = PlainRead(t, at, n, buffer, nullptr);
        CacheStore((address & 0xFF0000) | at, buffer, n, r);
        return 1;
      });
}

static int ReadThroughCache(StationTarget *t, uint32_t address, uint32_t count, uint8_t *out);

namespace {

// Stations with the real-time window: the request split at the window's start and end, the cache line
// cut so that no fetch passes the next boundary.
int ReadStretches(StationTarget *t, uint32_t address, uint32_t count, uint8_t *out) {
  int kind = State().stationKind;
  MemoryState &m = Memory();
  if (!m.rtEnabled || (kind != STATION_FENNICKA && kind != STATION_FENEVALA && kind != STATION_FENNICKD))
    return ReadThroughCache(t, address, count, out);
  uint32_t bounds[2] = {m.rtAddress, m.rtAddress + kRealTimeWindow};
  uint32_t done = 0;
  while (done < count) {
    uint32_t a = address + done;
    uint32_t next = 0xFFFFFFFF;
    for (uint32_t b : bounds)
      if (b > a && b < next)
        next = b;
    uint32_t n = std::min<uint64_t>(count - done, static_cast<uint64_t>(next) - a);
    uint32_t line = m.cacheLine;
    if (next != 0xFFFFFFFF)
      m.cacheLine = std::min<uint32_t>(line, next - a);
    int r = ReadThroughCache(t, a, n, out + done);
    m.cacheLine = line;
    if (r != 1)
      return r;
    done += n;
  }
  return 1;
}

// The FENNICKC station: registers it mirrors come from its dual-ported values.
int ReadMirrored(StationTarget *t, uint32_t address, uint32_t count, uint8_t *out) {
  DualPortEntry entries[32];
  int n = Server().CopyDualPortList(entries);
  uint32_t done = 0;
  while (done < count) {
    uint32_t a = address + done, end = address + count;
    int found = -1;
    for (int i = 0; i < n; ++i) {
      uint32_t first = entries[i].address, last = first + (entries[i].size == 2 ? 1 : 0);
      if (last >= a && first < end && (found < 0 || first < entries[found].address))
        found = i;
    }
    if (found < 0)
      return ReadStretches(t, a, count - done, out + done);
    const DualPortEntry &e = entries[found];
    if (e.address > a) {
      int r = ReadStretches(t, a, e.address - a, out + done);
      if (r != 1)
        return r;
      done += e.address - a;
      continue;
    }
    uint16_t values[32] = {};
    int16_t r = Server().GetDualPortValues(1u << found, values);
    if (r != SERVER_COMPLETE)
      return MemoryResult(r);
    uint8_t bytes[2] = {static_cast<uint8_t>(values[0] >> 8), static_cast<uint8_t>(values[0])};
    if (e.size != 2)
      bytes[0] = bytes[1];
    uint32_t size = e.size == 2 ? 2 : 1;
    for (uint32_t i = a - e.address; i < size && done < count; ++i)
      out[done++] = bytes[i];
  }
  return 1;
}

} // namespace

static int CachedRead(StationTarget *t, uint32_t address, uint32_t count, uint8_t *out) {
  if (State().stationKind == STATION_FENNICKC)
    return ReadMirrored(t, address, count, out);
  return ReadStretches(t, address, count, out);
}

static int ReadThroughCache(StationTarget *t, uint32_t address, uint32_t count, uint8_t *out) {
  std::erase_if(Memory().cache, [](const CacheBlock &b) { return !StillCurrent(b.readAt); });
  uint32_t done = 0;
  int result = 1;
  while (done < count) {
    int r = 1;
    uint32_t n = CacheLookup(address + done, count - done, out + done, &r);
    if (n > 0) {
      if (r != 1)
        return r;
      done += n;
      continue;
    }
    // A fetch that fails past the bytes asked for (a cache line that runs on) answers for them with what it
    // cached.
    int fetched = StationFetch(t, address + done, count - done);
    n = CacheLookup(address + done, count - done, out + done, &r);
    if (n == 0) {
      // The heap gave no block: read straight (without windows; with them a fetch that cached nothing
      // found no memory).
      if (fetched != 1)
        return fetched;
      return AnyWindowOn() ? 3 : PlainRead(t, address + done, count - done, out + done, nullptr);
    }
    if (r != 1)
      return r;
    done += n;
  }
  return result;
}

namespace {
int ReadValue(StationTarget *t, uint32_t address, uint32_t *value, uint32_t size, int mode) {
  uint8_t bytes[4] = {};
  int r;
  if (mode == 0) {
    r = t->DirectRead(address, size, value);
    PutBE(bytes, *value, size);
  } else {
    r = CachedRead(t, address, size, bytes);
  }
  ShowCodeUnderBreakpoints(address, size, bytes);
  *value = GetBE(bytes, size);
  return r;
}
} // namespace

int StationTarget::ReadByte(uint32_t a, int, uint32_t *v, int mode) { return ReadValue(this, a, v, 1, mode); }
int StationTarget::ReadWord(uint32_t a, int, uint32_t *v, int mode) { return ReadValue(this, a, v, 2, mode); }
int StationTarget::ReadLong(uint32_t a, int, uint32_t *v, int mode) { return ReadValue(this, a, v, 4, mode); }

int StationTarget::ReadQuad(uint32_t address, int page, uint32_t *high, uint32_t *low, int mode) {
  int r = ReadLong(address, page, high, mode);
  if (r != 1)
    return r;
  return ReadLong(address + 4, page, low, mode);
}

int StationTarget::ReadBlock(uint32_t address, int page, unsigned char *buffer, uint32_t length, int mode) {
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t v = 0;
    int r = ReadByte(address + i, page, &v, mode);
    buffer[i] = static_cast<unsigned char>(v);
    if (r != 1)
      return r;
  }
  return 1;
}

int StationTarget::SetCacheLine(uint32_t address, int, uint32_t length, int mode) {
  if (mode == 0)
    return 1;
  int32_t n = static_cast<int32_t>(length);
  n = std::min<int32_t>(n, 256);
  n = std::min<int32_t>(n, static_cast<int32_t>(cacheSize_));
  if (n <= 0) {
    FlushCache();
    return 1;
  }
  Memory().cacheLine = static_cast<uint32_t>(n);
  StationFetch(this, address, static_cast<uint32_t>(n));
  return 1;
}

int StationTarget::FlushCache() {
  Memory().cache.clear();
  return 1;
}

// ---- Keywords ----

bool StationTarget::MemoryKeyword(const char *line) {
  static constexpr const char *kWindows[] = {"BankWindow", "DBankWindow", "EBankWindow"};
  for (int w = 0; w < 3; ++w) {
    if (!KeywordIs(line, kWindows[w]))
      continue;
    const char *p = line;
    while (*p == ' ' || *p == '\t')
      ++p;
    p += std::strlen(kWindows[w]);
    int32_t values[4] = {};
    int n = 0;
    while (n < (w == WINDOW_PROGRAM ? 4 : 3)) {
      while (*p == ' ' || *p == '\t')
        ++p;
      char *end = nullptr;
      if (!*p)
        break;
      long v = std::strtol(p, &end, 0);
      if (end == p)
        break;
      values[n++] = static_cast<int32_t>(v);
      p = end;
    }
    BankWindow &win = Memory().windows[w];
    if (n < 3) {
      CL_Error("Error: parameter missing\n");
      win.enabled = false;
      return true;
    }
    win.enabled = true;
    win.first = static_cast<uint32_t>(values[0]) & 0xFFFF;
    win.last = static_cast<uint32_t>(values[1]) & 0xFFFF;
    win.offset = static_cast<uint32_t>(values[2]);
    win.mask = n == 4 ? static_cast<uint32_t>(values[3]) & 0xFF : 0xFF;
    FlushCache();
    return true;
  }
  if (KeywordIs(line, "IORegAddress")) {
    const char *p = line;
    while (*p == ' ' || *p == '\t')
      ++p;
    p += std::strlen("IORegAddress");
    int32_t value = 0;
    while (*p == ' ' || *p == '\t')
      ++p;
    if (!ParseLong(p, &value)) {
      CL_Error("Error: parameter missing\n");
      return true;
    }
    ioRegAddress_ = static_cast<uint32_t>(value);
    return true;
  }
  return false;
}

} // namespace kobrin
