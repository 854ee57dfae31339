// The bus-state analyzer: columns, time bases, frames, instruction rebuilding, control, searches and the
// trigger entries used for watchpoints.
#include "debugger/targets/station/analyzer.h"

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/environment.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationdialogs.h"
#include "debugger/targets/station/stationstate.h"
#include "server/serverdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace server;

namespace kobrin {

namespace {

// Column flags: 0x100 the FENNICKC station, 0x200 the others.
constexpr int32_t kForC = 0x100;

// Offsets follow the 16-byte stored frame that Decode takes apart: address at 0, data at 4, flags
// at 6, status at 8, time at 12. The order of the rows matters: of the two Data rows one passes
// the station filter in InstallAnalyzer, so Time Tag comes fifth for either kind of station, and
// SetTimeBase reaches it by that place.
const AnalyzerColumn kColumns[kAnalyzerColumns] = {
    {"Frame", 7, "%s", 0x30E, 0, 0, FormatFrameNumber, 0, nullptr, 0},
    {"Events", 7, "%s", 0x303, 6, 2, FormatEvents, 0x78, nullptr, 0x800000},
    {"Address", 7, "%04lX", 0x30F, 0, 4, nullptr, 0xFFFFFF, nullptr, 0x8000},
    {"Data", 6, "%04X", 0x10F, 4, 2, nullptr, 0xFFFF, nullptr, 0x80},
    {"Data", 4, "%02X", 0x20F, 4, 2, nullptr, 0xFF, nullptr, 0x80},
    {"Time Tag", 12, "%15s", 0x30F, 12, 4, FormatTimeTag, 0xFFFFFFFF, nullptr, 0x8080},
    {"Instruction", 30, "%s", 0x36E, 6, 2, FormatInstruction, 0, nullptr, 0x800000},
    {"R/w", 4, "%s", 0x30F, 8, 4, nullptr, 0x80, "w|R", 0x80},
    {"AS", 4, "%d", 0x101, 8, 4, nullptr, 0x10, nullptr, 0},
    {"DS", 4, "%d", 0x101, 8, 4, nullptr, 0x20, nullptr, 0},
    {"Freeze", 7, "%d", 0x101, 8, 4, nullptr, 0x40, nullptr, 0},
    {"*LIR", 4, "%d", 0x201, 8, 4, nullptr, 0x40, nullptr, 0},
    {"A-Gry", 6, "%d", 0x30F, 8, 4, nullptr, 0x8000, nullptr, 0x808080},
    {"A-Vlt", 6, "%d", 0x30F, 8, 4, nullptr, 0x4000, nullptr, 0xFF00FF},
    {"A-Blu", 6, "%d", 0x30F, 8, 4, nullptr, 0x2000, nullptr, 0xFF0000},
    {"A-Grn", 6, "%d", 0x30F, 8, 4, nullptr, 0x1000, nullptr, 0xFF00},
    {"A-Yel", 6, "%d", 0x30F, 8, 4, nullptr, 0x800, nullptr, 0xFFFF},
    {"A-Org", 6, "%d", 0x30F, 8, 4, nullptr, 0x400, nullptr, 0x80FF},
    {"A-Red", 6, "%d", 0x30F, 8, 4, nullptr, 0x200, nullptr, 0xFF},
    {"A-Brn", 6, "%d", 0x30F, 8, 4, nullptr, 0x100, nullptr, 0x404080},
    {"B-Gry", 6, "%d", 0x301, 8, 4, nullptr, 0x800000, nullptr, 0x808080},
    {"B-Vlt", 6, "%d", 0x301, 8, 4, nullptr, 0x400000, nullptr, 0xFF00FF},
    {"B-Blu", 6, "%d", 0x301, 8, 4, nullptr, 0x200000, nullptr, 0xFF0000},
    {"B-Grn", 6, "%d", 0x301, 8, 4, nullptr, 0x100000, nullptr, 0xFF00},
    {"B-Yel", 6, "%d", 0x301, 8, 4, nullptr, 0x80000, nullptr, 0xFFFF},
    {"B-Org", 6, "%d", 0x301, 8, 4, nullptr, 0x40000, nullptr, 0x80FF},
    {"B-Red", 6, "%d", 0x301, 8, 4, nullptr, 0x20000, nullptr, 0xFF},
    {"B-Brn", 6, "%d", 0x301, 8, 4, nullptr, 0x10000, nullptr, 0x404080},
};

// Rows 7, 13 and 14 are prepared from the analyzer clock when the information is read.
const TimeBase kFixedTimeBases[kTimeBases] = {
    {0.025, "%12.3lf us", 15},  {0.05, "%12.2lf us", 15},  {0.1, "%12.1lf us", 15},  {0.2, "%12.1lf us", 15},
    {0.5, "%12.1lf us", 15},    {0.001, "%12.3lf ms", 15}, {1.0, "%12.0lf", 12},     {0.0, "%12.0lf", 14},
    {0.0625, "%12.2lf us", 15}, {0.125, "%12.1lf us", 15}, {0.25, "%12.1lf us", 15}, {0.5, "%12.1lf us", 15},
    {0.001, "%12.3lf ms", 15},  {0.0, "%12.0lf", 15},      {0.0, "%12.0lf", 14},     {1.0, "%12.0lf", 12},
};
// The writable copy of the table above. SetTimeBase overwrites some of its rows, and clearing
// gTimeBasesCopied makes the next Rows() call bring the defaults back.
TimeBase gTimeBases[kTimeBases] = {};
bool gTimeBasesCopied = false;

TimeBase *Rows() {
  if (!gTimeBasesCopied) {
    std::memcpy(gTimeBases, kFixedTimeBases, sizeof gTimeBases);
    gTimeBasesCopied = true;
  }
  return gTimeBases;
}

bool FennickC() { return State().stationKind == STATION_FENNICKC; }
bool FennickA() { return State().stationKind == STATION_FENNICKA; }

// A stored frame taken apart.
struct FrameView {
  uint32_t address = 0;
  uint16_t data = 0;
  uint16_t flags = 0;
  uint32_t status = 0;
  uint32_t time = 0;
};

// Fields are read as little-endian bytes, so the layout does not depend on the host or on
// structure padding.
void Decode(const unsigned char *bytes, FrameView &f) {
  f.address = GetLE32(bytes);
  f.data = GetLE16(bytes + 4);
  f.flags = GetLE16(bytes + 6);
  f.status = GetLE32(bytes + 8);
  f.time = GetLE32(bytes + 12);
}

// A recorded frame from the database (loaded on demand); false outside the recording.
bool ReadFrame(int32_t n, FrameView &f) {
  // AnalyzerFrameCount is 0 until this session arms the analyzer, so before that no frame can be
  // read. On false `f` keeps its contents; callers that ignore the result rely on the zeros of a
  // fresh FrameView.
  if (n < 0 || n >= AnalyzerFrameCount())
    return false;
  Decode(BA_GetFrameNumber(n), f);
  return true;
}

// Sets flag bits of a recorded frame in the database.
void MarkFrame(int32_t n, uint16_t set, uint16_t clear = 0) {
  // The frame is copied out, its flags word at offset 6 changed, and the whole frame stored again
  // under the same number. `clear` is applied before `set`, so a bit given in both ends up set.
  if (n < 0 || n >= AnalyzerFrameCount())
    return;
  unsigned char bytes[kFrameBytes];
  std::memcpy(bytes, BA_GetFrameNumber(n), kFrameBytes);
  PutLE16(bytes + 6, static_cast<uint16_t>((GetLE16(bytes + 6) & ~clear) | set));
  BA_AddFrame(n, bytes, kFrameBytes);
}

// ---- The byte sources of the instruction rebuilding ----

struct Fetch {
  // Where the rebuilding of one instruction stands. `next` is the frame to look at next and
  // `expected` the address wanted there; `byteIndex` picks the half of `word`, `starts` counts the
  // start marks that ByteSource passed, and `fetched` counts the bytes handed out, from which
  // DisassembleFrame finds the address of a second instruction.
  bool wordBus = false;
  int32_t next = 0;
  uint32_t expected = 0;
  uint16_t word = 0;
  int byteIndex = 0;
  int starts = 0;
  int fetched = 0;
  bool failed = false;
};
// The byte sources are plain functions without arguments, so their position has to live here. One
// rebuilding can run at a time, and PrepareByteFetch must come first.
Fetch gFetch;

// The next program fetch of the 16-bit bus: at most 35 frames on.
void FetchNextWord() {
  Fetch &s = gFetch;
  uint32_t mask = Analyzer().addressMask;
  for (int i = 0; i < 35; ++i) {
    FrameView f;
    int32_t at = s.next;
    if (!ReadFrame(at, f))
      break;
    ++s.next;
    MarkFrame(at, FRAME_SCANNED);
    if (f.flags & FRAME_FETCH) {
      // A fetch from another address, as after a jump, marks the rebuilding as failed, but its
      // word is still used and `expected` still moves on by 2.
      if ((f.address & mask) != s.expected)
        s.failed = true;
      s.expected += 2;
      s.word = f.data;
      return;
    }
  }
  // No fetch within reach: the source goes on with zero bytes, and `failed` tells the callers not
  // to trust the result.
  s.failed = true;
  s.word = 0;
}

// Hands out the high byte of a word at even indexes and the low byte at odd ones. With 0x1234 in
// `word`, index 0 gives 0x12, index 1 gives 0x34, and index 2 fetches the next word.
int WordSource() {
  Fetch &s = gFetch;
  int byte;
  if (s.byteIndex & 1) {
    FrameView f;
    // The odd byte may have been recorded in a frame of its own, with the byte in the upper half
    // of the data. For a word at 0x1000 `expected` is 0x1002; a frame at 0x1001 with data 0x3400
    // then supplies 0x34 and is stepped over.
    if (ReadFrame(s.next, f) && (f.address & Analyzer().addressMask) == s.expected - 1) {
      s.word = static_cast<uint16_t>(f.data >> 8);
      ++s.next;
    }
    byte = s.word & 0xFF;
  } else {
    // Indexes 0 and 1 use the word that PrepareByteFetch took from the starting frame, so fetching
    // begins at index 2.
    if (s.byteIndex > 1)
      FetchNextWord();
    byte = (s.word >> 8) & 0xFF;
  }
  ++s.byteIndex;
  ++s.fetched;
  return byte;
}

// Looks through at most 11 frames for the expected address, passing over other bus accesses in
// between. The frame found is marked FRAME_FETCH, which makes FormatInstruction show " *" beside
// operand bytes.
int ByteSource() {
  Fetch &s = gFetch;
  uint32_t mask = Analyzer().addressMask;
  bool found = false;
  int byte = 0;
  for (int i = 0; i < 11; ++i) {
    FrameView f;
    int32_t at = s.next;
    if (!ReadFrame(at, f))
      break;
    ++s.next;
    if (f.flags & FRAME_START)
      ++s.starts;
    if ((f.address & mask) == s.expected) {
      found = true;
      MarkFrame(at, FRAME_FETCH);
      byte = f.data & 0xFF;
      break;
    }
  }
  ++s.expected;
  ++s.fetched;
  // `starts` runs on over all bytes of the instruction. The opcode's frame accounts for one start;
  // a second means that the search ran into the next instruction, so the bytes do not belong
  // together.
  s.failed = !found || s.starts != 1;
  return byte;
}

// Prepares the byte source for the instruction at frame n: 1 one instruction, 2 two (corla on FENNICKC);
// the address of the first byte.
int PrepareByteFetch(int32_t n, uint32_t *start) {
  Fetch &s = gFetch;
  s = Fetch{};
  FrameView f;
  ReadFrame(n, f);
  uint32_t address = f.address & Analyzer().addressMask;
  s.expected = address;
  *start = address;
  // On the byte bus ByteSource reads the opcode from frame n itself, so `next` stays at n. On the
  // word bus the frame's data is already in `word`, so reading goes on at n + 1 and two addresses
  // further.
  if (!FennickC()) {
    s.next = n;
    return 1;
  }
  s.wordBus = true;
  s.next = n + 1;
  s.word = f.data;
  s.expected += 2;
  if (State().cpuKind != CPU_CORLA)
    return 1;
  // Without FRAME_START the instruction begins in the low byte: reading starts at index 1 and the
  // address is one higher, 0x1001 for a frame at 0x1000.
  if (!(f.flags & FRAME_START)) {
    s.byteIndex = 1;
    *start = address + 1;
  }
  return (f.flags & (FRAME_START | FRAME_START2)) == (FRAME_START | FRAME_START2) ? 2 : 1;
}

std::string Disassemble(uint32_t address) {
  char text[256] = "";
  // The disassembler pulls its bytes through the chosen callback and so moves gFetch along;
  // `wordBus` must already be set by PrepareByteFetch.
  Analyzer().cpu->DisassembleBytes(address, text, gFetch.wordBus ? WordSource : ByteSource, 0, nullptr);
  text[sizeof text - 1] = 0;
  return text;
}

// One instruction on (vestra): the frame of the next instruction start.
int32_t StepInstruction(int32_t i) {
  MarkFrame(i, FRAME_SCANNED);
  uint32_t start = 0;
  PrepareByteFetch(i, &start);
  // The text is dropped: the call is made for its side effect, which is to move gFetch past the
  // operands. The fetch after it is then the first word of the next instruction.
  if (Analyzer().cpu)
    Disassemble(start);
  FetchNextWord();
  int32_t at = gFetch.next - 1;
  // The start bits are set only when the fetched addresses were in line; otherwise the frame
  // counts as scanned without being called a start.
  MarkFrame(at, static_cast<uint16_t>(FRAME_SCANNED | (gFetch.failed ? 0 : Analyzer().startMask)));
  return at;
}

// Goes back from n to the nearest frame marked as a start, then forward one instruction at a time
// until n is reached or passed, marking frames on the way. When there is no such start, or it is
// not a fetch, the frames up to n are just marked scanned, so that IsInstructionStart does not
// search again for them.
void ScanInstructionStarts(int32_t n) {
  int32_t k = n;
  FrameView f;
  while (k >= 0 && ReadFrame(k, f) && !(f.flags & Analyzer().startMask))
    --k;
  if (k >= 0 && ReadFrame(k, f) && (f.flags & FRAME_FETCH)) {
    int32_t i = k;
    while (i <= n) {
      int32_t next = StepInstruction(i);
      // At the end of the recording a step can fail to get beyond frame i; without this test the
      // loop would not end.
      if (next <= i)
        break;
      i = next;
    }
    return;
  }
  for (int32_t i = k < 0 ? 0 : k; i <= n; ++i)
    MarkFrame(i, FRAME_SCANNED);
}

void LoadAnalyzerInfo() {
  AnalyzerState &a = Analyzer();
  std::memset(a.info, 0, sizeof a.info);
  Server().GetBAInformation(a.info);
  // This also reads whether time tags and addresses are extended, which LoadFrameBlock needs
  // before it converts frames.
  SetTimeBase();
  a.frameCount = GetLE16(a.info + 2);
  a.infoLoaded = true;
}

// Formats a time value with the current time base into the buffer.
void FormatTime(double ticks, char *text, size_t size) {
  const AnalyzerState &a = Analyzer();
  // A factor of 0 means that raw ticks are shown. With the first row, 40 ticks times 0.025 are
  // printed as 1.000 us.
  double value = a.timeFactor != 0 ? ticks * a.timeFactor : ticks;
  std::snprintf(text, size, a.timeFormat.c_str(), value);
}

void CopyText(char *text, const std::string &value) {
  // The value goes through "%s" so that a percent sign in it is not taken as a format, and it is
  // cut to the size of the text buffer.
  std::snprintf(text, BA_TEXT_SIZE, "%s", value.c_str());
}

const char *ArmText(bool armed) { return armed ? "&Disarm Analyzer" : "&Arm Analyzer"; }

void SetArmText(HMENU menu) {
  if (menu)
    menu->SetText(903, ArmText(Analyzer().armed));
}

// Takes the analyzer's entries (the separator before them, Arm, Setup and the Search popup) out of a trace
// window's menu, so that a later fill leaves one set.
void StripAnalyzerMenu(HMENU menu) {
  if (!menu)
    return;
  // The Arm entry is found by its id, since its text changes with the state. The separator, Setup
  // and Search are included only when they stand directly next to it.
  for (int i = 0; i < menu->Count(); ++i) {
    const MenuItem *item = menu->At(i);
    if (item->IsPopup() || item->id != 903)
      continue;
    int first = i > 0 && menu->At(i - 1)->separator ? i - 1 : i, last = i;
    if (last + 1 < menu->Count() && menu->At(last + 1)->id == 904)
      ++last;
    if (last + 1 < menu->Count() && menu->At(last + 1)->IsPopup() && menu->At(last + 1)->text == "Search")
      ++last;
    // Removal runs from the last entry to the first, so the indexes still to be removed stay
    // valid.
    for (int k = last; k >= first; --k)
      menu->RemoveAt(k);
    return;
  }
}

bool HasAnalyzerTriggerWatchpoints(int kind) { return kind == STATION_FENNICKA || kind == STATION_FENNICKD; }

// ---- The trigger record ----

constexpr size_t kEntry = 29;

// The trigger record as the server exchanges it, in entries of 29 bytes: address value at 0,
// address mask at 4, status value at 16, status mask at 20 and the control byte at 28. Entry 3
// thus begins at byte 87. Numbers are little-endian and unaligned, hence the access through
// GetLE32 and PutLE32.
struct Triggers {
  uint8_t bytes[BATRIGGERS_SIZE] = {};
  uint8_t *E(int i) { return bytes + kEntry * static_cast<size_t>(i); }
  uint32_t Value(int i) { return GetLE32(E(i)); }
  uint32_t Mask(int i) { return GetLE32(E(i) + 4); }
  uint8_t &Control(int i) { return E(i)[28]; }
};

void ClearEntry(Triggers &t, WatchSlot *slots, int i) {
  PutLE32(t.E(i), 0);
  PutLE32(t.E(i) + 4, 0);
  PutLE32(t.E(i) + 20, 0);
  t.Control(i) = 0;
  slots[i] = WatchSlot{};
}

// A banked breakpoint's entry holds a masked address that never equals the paged one: it is found by the
// address its slot keeps.
bool Matches(Triggers &t, const WatchSlot *slots, int i, uint32_t address) {
  if (slots[i].used && slots[i].breakpoint)
    return slots[i].address == address;
  // Bits outside the mask do not count: value 0x1000 with mask 0xFFF0 matches 0x1000 to 0x100F.
  return (address & t.Mask(i)) == t.Value(i);
}

void ClearMatching(Triggers &t, WatchSlot *slots, uint32_t address) {
  for (int i = 0; i < 4; ++i) {
    if (!Matches(t, slots, i, address))
      continue;
    ClearEntry(t, slots, i);
    // Control bits 0x81 mark an enabled second half of an address range. It has no meaning without
    // the entry before it, so both go together.
    if (i < 3 && (t.Control(i + 1) & 0x81) == 0x81)
      ClearEntry(t, slots, i + 1);
  }
}

// An entry can be taken when no watchpoint owns it and it is either not enabled (0x80 clear) or
// enabled with its masks all zero, so that it compares nothing.
bool Free(Triggers &t, const WatchSlot *slots, int i) {
  return !slots[i].used && (!(t.Control(i) & 0x80) ||
                            (t.Mask(i) == 0 && GetLE32(t.E(i) + 12) == 0 && GetLE32(t.E(i) + 20) == 0));
}

void FillEntry(Triggers &t, WatchSlot *slots, int i, uint32_t value, uint32_t mask, uint16_t access,
               uint8_t rangeBit, const char *label) {
  uint8_t *e = t.E(i);
  PutLE32(e, value);
  PutLE32(e + 4, mask);
  PutLE32(e + 8, 0);
  PutLE32(e + 12, 0);
  PutLE16(e + 24, 0);
  uint32_t statusValue = 0, statusMask = 0;
  // Status bit 0x80 is the one shown in the R/w column. Access 1 asks for it set, 2 or 3 for it
  // clear, and with neither bit it is not compared.
  if (access & 3) {
    statusMask = 0x80;
    statusValue = (access & 2) ? 0 : 0x80;
  }
  WatchSlot &slot = slots[i];
  slot = WatchSlot{};
  slot.used = true;
  slot.label = std::string("'") + (label ? label : "") + "'";
  if (slot.label.size() > 128)
    slot.label.resize(128);
  slot.address = value;
  if (access & 0x80) {
    // The page bits on the logic clips, and the *LIR line low: the fetch of the instruction's opcode, not a
    // read of its byte nor the fetch of an operand there.
    slot.breakpoint = true;
    // This replaces the read/write condition. For address 0x123456 the shift gives 9 and the
    // address above 0xFFFFF adds 0x10, so the clips must read 0x19; bit 0x40 is in the mask but
    // not in the value, so it must be 0.
    statusValue = ((value >> 17) & 0xF) | (value > 0xFFFFF ? 0x10 : 0);
    statusMask = 0x1F | 0x40;
  }
  PutLE32(e + 16, statusValue);
  PutLE32(e + 20, statusMask);
  t.Control(i) =
      static_cast<uint8_t>(0x80 | rangeBit | (HasAnalyzerTriggerWatchpoints(State().stationKind) ? 0x40 : 0));
}

FindEventShow gFindEventShow = nullptr;

} // namespace

const AnalyzerColumn *AnalyzerColumns() { return kColumns; }
const TimeBase *TimeBases() { return Rows(); }

AnalyzerState &Analyzer() {
  static AnalyzerState state;
  return state;
}

// The time base copy is dropped as well, or rows computed from an earlier clock would remain.
void ResetAnalyzerState() {
  Analyzer() = AnalyzerState();
  gTimeBasesCopied = false;
}

// ---- Frames and display ----

void InstallAnalyzer() {
  AnalyzerState &a = Analyzer();
  // The hooks serve menus made later; the enumeration then fills those that exist already.
  // FillAnalyzerMenu strips old entries first, so filling a menu twice does no harm.
  BAM_InstallTargetProcs(FillAnalyzerMenu, AnalyzerMenuCommand);
  BAM_EnumerateMenus(FillAnalyzerMenu);
  // The database holds no recording of its own at first: it asks these callbacks for the frame
  // count, for a missing block and for instruction starts.
  BA_InitDataBase(AnalyzerFrameCount, LoadFrameBlock, IsInstructionStart);
  BA_RemoveAllItems();
  int32_t station = FennickC() ? kForC : 0x200;
  for (const AnalyzerColumn &c : kColumns) {
    if (!(c.flags & station))
      continue;
    ItemDesc item{};
    item.name = const_cast<char *>(c.name);
    item.width = c.width;
    item.format = const_cast<char *>(c.format);
    item.flags = c.flags;
    item.offset = c.offset;
    item.size = c.size;
    item.formatter = c.formatter;
    item.mask = c.mask;
    item.valueNames = const_cast<char *>(c.valueNames);
    item.colour = c.colour;
    BA_AddItem(&item);
  }
  // With 5 either of two flag bits marks a start, because on CPU_CORLA an instruction can begin in
  // either byte of a word.
  a.startMask = State().cpuKind == CPU_CORLA ? 5 : 1;
  a.infoLoaded = false;
  a.installed = true;
  ClearStationAnalyzer();
}

// The analyzer of a station just connected keeps nothing of an earlier session: it is disarmed, its trigger
// entries (an ended session's watchpoints, which would stop this session's program) and its sequence are
// cleared, and the frames that it recorded are not shown until this session arms it for its own.
void ClearStationAnalyzer() {
  AnalyzerState &a = Analyzer();
  a.recordingOwn = false;
  a.armed = false;
  a.armedForWatchpoints = false;
  for (WatchSlot &slot : a.watches)
    slot = WatchSlot{};
  // The local state above is cleared for all stations, but the server is called for these three
  // kinds alone.
  int kind = State().stationKind;
  if (kind != STATION_FENNICKC && kind != STATION_FENNICKA && kind != STATION_FENNICKD)
    return;
  Server().DisarmBusAnalyzer();
  Triggers none;
  Server().SetBATriggers(none.bytes);
  uint8_t sequence[BASEQUENCE_SIZE] = {};
  PutLE16(sequence + 2, 1);
  Server().SetBASequence(sequence);
}

void ReleaseAnalyzer() {
  AnalyzerState &a = Analyzer();
  // The menus are stripped while the hooks are still installed, and the CPU pointer is dropped
  // without deleting it.
  BAM_EnumerateMenus(StripAnalyzerMenu);
  BA_RemoveAllItems();
  BA_FreeDataBase();
  // The base library outlives this library: its hooks must not point here afterwards.
  BAM_InstallTargetProcs(nullptr, nullptr);
  a.cpu = nullptr;
  a.installed = false;
  a.infoLoaded = false;
}

// Stored frames carry converted addresses and scan marks, so they cannot be kept when the
// recording, the CPU or the mask changes. Clearing `infoLoaded` makes the next frame count come
// from the server again, and the reference time goes because its frame is gone.
void ResetFrameDatabase() {
  AnalyzerState &a = Analyzer();
  if (!a.installed)
    return;
  BA_FreeDataBase();
  BA_InitDataBase(AnalyzerFrameCount, LoadFrameBlock, IsInstructionStart);
  a.infoLoaded = false;
  a.startMask = State().cpuKind == CPU_CORLA ? 5 : 1;
  a.referenceTime = 0;
}

void SetAnalyzerContext(CPU *cpu, uint16_t mcuId, uint32_t mask) {
  AnalyzerState &a = Analyzer();
  if (!a.installed)
    return;
  a.cpu = cpu;
  a.mcuIdForSetup = mcuId;
  a.addressMask = a.extendAddress ? 0xFFFFFF : mask;
  ResetFrameDatabase();
}

void SetTimeBase() {
  AnalyzerState &a = Analyzer();
  TimeBase *rows = Rows();
  uint8_t code = 0;
  uint16_t v = 0;
  Server().GetBAClock(&code, &v);
  int row;
  // The decimals are just enough to show one tick of v / 500000 seconds: v = 25 gives 0.00005 s
  // and five decimals, v = 500 gives 0.001 s and three.
  auto byClock = [&](bool blank) {
    if (v < 50)
      return blank ? "%12.5lf s " : "%12.5lf s";
    if (v < 500)
      return blank ? "%12.4lf s " : "%12.4lf s";
    if (v < 5000)
      return blank ? "%12.3lf s " : "%12.3lf s";
    return blank ? "%12.2lf s " : "%12.2lf s";
  };
  if (FennickC()) {
    a.extendTimeTag = a.extendAddress = false;
    if (code == 15) {
      rows[7].format = byClock(false);
      rows[7].factor = v / 500000.0;
    }
    // The low three bits choose among rows 0 to 7, so code 15 lands on row 7, which was just
    // prepared. Other stations use rows 8 to 15 in the same way.
    row = code & 7;
  } else {
    // Both bits are active low: a clear bit 6 extends the time tag, a clear bit 7 the address.
    a.extendTimeTag = !(code & 0x40);
    a.extendAddress = !(code & 0x80);
    row = 8 + (code & 7);
    if (row == 14) {
      rows[14].format = byClock(true);
      rows[14].factor = v / 500000.0;
    } else if (row == 13) {
      double ext = static_cast<double>(PE_GetValue("EXTCLOCK", 1));
      rows[13].width = 15;
      if (ext <= 1) {
        rows[13] = {1.0, "%12.0lf ", 13};
      } else if (ext < 100) {
        rows[13].format = "%12.2lf s  ";
        rows[13].factor = ext;
      } else if (ext < 1000) {
        rows[13].format = "%12.3lf s  ";
        rows[13].factor = ext;
      } else {
        rows[13].format = v < 10000 ? "%12.1lf ms " : "%12.2lf ms ";
        rows[13].factor = ext * 0.001;
      }
    }
  }
  if (ItemDesc *item = BA_GetItem(4))
    item->width = rows[row].width;
  a.timeFactor = rows[row].factor;
  a.timeFormat = rows[row].format;
}

// The server is asked once and the answer kept until `infoLoaded` is cleared, so code that expects
// a new recording must clear it first.
int32_t AnalyzerFrameCount() {
  if (!Analyzer().infoLoaded)
    LoadAnalyzerInfo();
  // What the analyzer recorded before this session armed it is an earlier session's.
  return Analyzer().recordingOwn ? Analyzer().frameCount : 0;
}

void LoadFrameBlock(int32_t n) {
  AnalyzerState &a = Analyzer();
  // The range test also loads the analyzer information if needed, so the extension flags used
  // below are current.
  if (n < 0 || n >= AnalyzerFrameCount())
    return;
  // Loading starts at the multiple of kFrameBlock at or below n; the last block is cut to the
  // frames that exist.
  int32_t first = n - n % kFrameBlock;
  int32_t count = std::min(kFrameBlock, a.frameCount - first);
  uint8_t buffer[BAFRAMES_SIZE] = {};
  if (Server().GetBAFrames(1, static_cast<uint16_t>(first), static_cast<uint16_t>(count), buffer) !=
      SERVER_COMPLETE)
    return;
  bool fennickA = FennickA();
  for (int32_t i = 0; i < count; ++i) {
    uint8_t *frame = buffer + kFrameBytes * i;
    uint32_t address = GetLE32(frame) & a.addressMask;
    if (fennickA) {
      uint32_t status = GetLE32(frame + 8);
      // Status bits 16 to 23 go into the same bits of the time: 0x1234 with status 0x00AB0000
      // becomes 0x00AB1234.
      if (a.extendTimeTag)
        PutLE32(frame + 12, GetLE32(frame + 12) | (status & 0xFF0000));
      if (a.extendAddress) {
        // Status bits 8 to 15 become address bits 16 to 23, so address 0x8000 with status 0x0500
        // becomes 0x058000. They are kept only if WindowOf finds a window for the low 16 bits.
        address |= ((status >> 8) & 0xFF) << 16;
        if (WindowOf(address & 0xFFFF) < 0)
          address &= 0xFFFF;
      }
      uint16_t flags = GetLE16(frame + 6);
      // Bit 0x40 is the *LIR line, low while an opcode is fetched. The two lowest flag bits are
      // derived from it here, so whatever the frame had there is replaced.
      flags = (status & 0x40) ? static_cast<uint16_t>(flags & ~3u) : static_cast<uint16_t>(flags | 3u);
      PutLE16(frame + 6, flags);
    }
    PutLE32(frame, address);
    BA_AddFrame(first + i, frame, kFrameBytes);
  }
}

int IsInstructionStart(int32_t n) {
  AnalyzerState &a = Analyzer();
  FrameView f;
  if (!ReadFrame(n, f))
    return 0;
  // On CPU_VESTRA the starts are worked out when first asked for. The scan changes the flags in
  // the database, so the frame has to be read again afterwards.
  if (State().cpuKind == CPU_VESTRA && !(f.flags & FRAME_SCANNED)) {
    ScanInstructionStarts(n);
    ReadFrame(n, f);
  }
  return (f.flags & a.startMask) != 0;
}

void SetReferenceFrame(int32_t frame) {
  FrameView f;
  Analyzer().referenceTime = ReadFrame(frame, f) ? f.time : 0;
}

int TimeBetweenFrames(int32_t a, int32_t b, char *text, size_t size) {
  int32_t last = AnalyzerFrameCount() - 1;
  // Both numbers are brought into the recording. When it is empty `last` is -1 and both become 0;
  // the reads then fail and the difference is 0.
  a = std::min(std::max(a, 0), std::max(last, 0));
  b = std::min(std::max(b, 0), std::max(last, 0));
  FrameView fa, fb;
  ReadFrame(a, fa);
  ReadFrame(b, fb);
  // Subtracting unsigned and then taking the result as signed survives a wrap of the counter: from
  // 0xFFFFFFF0 to 0x10 are 32 ticks, and a `b` before `a` gives a negative time.
  FormatTime(static_cast<double>(static_cast<int32_t>(fb.time - fa.time)), text, size);
  return 1;
}

void FormatFrameNumber(int32_t frame, uint32_t, char *text) {
  std::snprintf(text, BA_TEXT_SIZE, "%7u ", static_cast<uint32_t>(frame));
}

// The event bits are active low: a clear bit shows its letter. Value 0xD has bit 1 clear and gives
// "-B--".
void FormatEvents(int32_t, uint32_t value, char *text) {
  static const char kLetters[] = "ABCD";
  for (int k = 0; k < 4; ++k)
    text[k] = (value >> k) & 1 ? '-' : kLetters[k];
  text[4] = 0;
}

void FormatTimeTag(int32_t, uint32_t value, char *text) {
  const AnalyzerState &a = Analyzer();
  if (!a.installed) {
    text[0] = 0;
    return;
  }
  FormatTime(static_cast<double>(static_cast<int32_t>(value - a.referenceTime)), text, BA_TEXT_SIZE);
}

void FormatInstruction(int32_t frame, uint32_t value, char *text) {
  if (Analyzer().installed && IsInstructionStart(frame))
    CopyText(text, DisassembleFrame(frame));
  else
    CopyText(text, (value & FRAME_FETCH) ? " *" : "");
}

std::string DisassembleFrame(int32_t frame) {
  uint32_t start = 0;
  int kind = PrepareByteFetch(frame, &start);
  if (!Analyzer().cpu)
    return "no CPU";
  std::string text = ' ' + Disassemble(start);
  if (gFetch.failed)
    text = " -";
  // The second instruction carries on from where gFetch stopped. If the first, at 0x1000, took one
  // byte, the second is decoded at 0x1001.
  if (kind == 2) {
    uint32_t second = start + static_cast<uint32_t>(gFetch.fetched);
    std::string more = Disassemble(second);
    while (!text.empty() && text.back() == ' ')
      text.pop_back();
    text += "; " + more;
  }
  return text;
}

// ---- Control ----

int SetAnalyzerArmed(bool arm) {
  // Arming or disarming takes the analyzer away from the watchpoints; ArmForWatchpoints sets the
  // mark again after its call.
  Analyzer().armedForWatchpoints = false;
  if (arm) {
    // Armed, the analyzer records anew: for this session.
    Analyzer().recordingOwn = true;
    Server().ArmBusAnalyzer();
  } else {
    Server().DisarmBusAnalyzer();
  }
  RefreshArmMenuText(arm);
  ResetFrameDatabase();
  UpdateComponents(EV_TRACE_FRAME, nullptr);
  return 1;
}

int32_t FindFrame(bool backward, bool event, int32_t start, bool quiet) {
  AnalyzerState &a = Analyzer();
  uint8_t direction = backward ? 0x10 : 0;
  // On FENNICKA the start is moved by one frame, so that repeating a search does not find the
  // current frame again.
  if (FennickA())
    start += backward ? -1 : 1;
  uint16_t found = 0xFFFF, second = 0;
  // A start moved off the recording (before frame 0) finds nothing.
  bool onRecording = start >= 0 && start < 0xFFFF;
  // Starting with an error makes a skipped search end like a failed one. `found` is 0xFFFF for
  // nothing found, which is why that number is refused as a start too.
  int16_t result = SERVER_BADPARM;
  if (onRecording && event)
    result =
        Server().FindAnalyzerEvent(direction, a.eventMask, static_cast<uint16_t>(start), &found, &second);
  else if (onRecording)
    result = Server().FindAnalyzerPattern(direction, static_cast<uint16_t>(start), &found, &second);
  if (result != SERVER_COMPLETE)
    found = 0xFFFF;
  if (found == 0xFFFF) {
    if (!quiet)
      DB_Message("No such frame found");
    return -1;
  }
  a.currentFrame = found;
  return found;
}

namespace {

int Announce(int32_t frame) {
  if (frame < 0)
    return 0;
  Argument arg;
  arg.first = frame;
  UpdateComponents(EV_TRACE_FRAME, &arg);
  return 1;
}

} // namespace

// A mask of 0 opens the dialog, where the user's choice of direction replaces `backward`. Either
// way the mask used is kept for later Next and Previous commands.
int SearchEvent(uint16_t mask, bool backward) {
  AnalyzerState &a = Analyzer();
  int32_t frame;
  if (mask != 0) {
    a.eventMask = mask;
    frame = FindFrame(backward, true, a.currentFrame, true);
  } else {
    frame = EventSearchDialog(a.currentFrame);
  }
  return Announce(frame);
}

int SearchPattern(bool backward) {
  return Announce(FindFrame(backward, false, Analyzer().currentFrame, true));
}

int32_t EventSearchDialog(int32_t start) {
  AnalyzerState &a = Analyzer();
  FindEventDialog dialog(a.eventMask);
  if (!ShowFindEvent(dialog))
    return -1;
  a.eventMask = dialog.Mask();
  if (dialog.direction == FindEventDialog::kBackward)
    return FindFrame(true, true, start, false);
  if (dialog.direction == FindEventDialog::kForward)
    return FindFrame(false, true, start, false);
  return -1;
}

void RefreshArmMenuText(bool armed) {
  Analyzer().armed = armed;
  BAM_EnumerateMenus(SetArmText);
}

void RefreshAnalyzerItem(bool running) {
  StationTarget *t = TheStationTarget();
  if (!t)
    return;
  bool armed = Analyzer().armed;
  t->ShowStatusItem(StationTarget::ITEM_ANALYZER, armed && running ? "Analyzing"
                                                  : armed          ? "Armed"
                                                                   : "Disarmed");
}

void FillAnalyzerMenu(HMENU menu) {
  if (!menu)
    return;
  StripAnalyzerMenu(menu);
  menu->Append(MENU_SEPARATOR, 0, "");
  menu->Append(MENU_STRING, 903, ArmText(Analyzer().armed));
  menu->Append(MENU_STRING, 904, "Setup...");
  MenuModel *search = menu->AppendPopup("Search");
  if (!search)
    return;
  search->Append(MENU_STRING, 905, "Pattern...");
  search->Append(MENU_STRING, 906, "Next Pattern\tF");
  search->Append(MENU_STRING, 907, "Pre&vious Pattern\tB");
  search->Append(MENU_SEPARATOR, 0, "");
  search->Append(MENU_STRING, 908, "Event...");
  search->Append(MENU_STRING, 909, "Ne&xt Event\tN");
  search->Append(MENU_STRING, 910, "Pre&vious Event\tP");
}

// Searches return the frame found or -1. The keys of command 901 start from the current frame, the
// menu commands 906 to 910 from the frame passed in `value`.
int32_t AnalyzerMenuCommand(uint32_t id, int32_t value) {
  AnalyzerState &a = Analyzer();
  switch (id) {
  case 899:
    SetReferenceFrame(value);
    return -2;
  case 900: {
    FrameView f;
    if (!ReadFrame(value, f))
      return -1;
    Argument arg;
    if (f.flags & FRAME_START)
      arg.first = static_cast<int32_t>(f.address);
    else if (f.flags & FRAME_START2)
      arg.first = static_cast<int32_t>(f.address + 1);
    else
      return -1;
    ::Execute(REQ_SHOW_CODE, &arg);
    return -1;
  }
  case 901:
    switch (value & 0xFF) {
    case 'B':
    case 'b':
      return FindFrame(true, false, a.currentFrame, false);
    case 'F':
    case 'f':
      return FindFrame(false, false, a.currentFrame, false);
    case 'N':
    case 'n':
      return FindFrame(false, true, a.currentFrame, false);
    case 'P':
    case 'p':
      return FindFrame(true, true, a.currentFrame, false);
    default:
      return -1;
    }
  case 902:
    a.currentFrame = static_cast<uint16_t>(value);
    return 1;
  case 903:
    SetAnalyzerArmed(!a.armed);
    return -1;
  case 904:
  case 905:
    if (Seams().analyzerSetupDialog)
      Seams().analyzerSetupDialog(id == 904 ? 0 : 1, a.mcuIdForSetup);
    else
      DB_Message("This command is not implemented yet");
    return -1;
  case 906:
    return FindFrame(false, false, value, false);
  case 907:
    return FindFrame(true, false, value, false);
  case 908:
    return EventSearchDialog(value);
  case 909:
    return FindFrame(false, true, value, false);
  case 910:
    return FindFrame(true, true, value, false);
  default:
    return -1;
  }
}

// ---- Watchpoints on the trigger entries ----

int WatchTriggerControl(int operation, int32_t *value) {
  AnalyzerState &a = Analyzer();
  if (operation == 0) {
    if (value)
      *value = 4;
    return 1;
  }
  if (operation != -1 && operation != -2)
    return 1;
  Triggers t;
  Server().GetBATriggers(t.bytes);
  if (operation == -1) {
    ClearMatching(t, a.watches, value ? static_cast<uint32_t>(*value) : 0);
  } else {
    for (int i = 0; i < 4; ++i)
      if (a.watches[i].used)
        ClearEntry(t, a.watches, i);
  }
  Server().SetBATriggers(t.bytes);
  // The last watchpoint gone (a LOAD clears them), the analyzer that the runs armed for them has nothing to
  // watch: it is disarmed, and the status bar no longer says "Armed".
  bool any = false;
  for (const WatchSlot &slot : a.watches)
    any = any || slot.used;
  if (!any && a.armed && a.armedForWatchpoints) {
    SetAnalyzerArmed(false);
    StationTarget *target = TheStationTarget();
    RefreshAnalyzerItem(target && target->HaltCode() == 0);
  }
  return 1;
}

int AddWatchTrigger(uint32_t address, uint32_t second, uint16_t access, const char *label) {
  AnalyzerState &a = Analyzer();
  Triggers t;
  Server().GetBATriggers(t.bytes);
  // The slots change with the record: a refusal leaves both as they were.
  WatchSlot slots[4];
  for (int i = 0; i < 4; ++i)
    slots[i] = a.watches[i];
  // An older watchpoint on the same address goes first, in the copies, so its entry is available
  // for the new one.
  ClearMatching(t, slots, address);
  if (access & 0x4) {
    // A range needs two neighbouring entries. The middle pair comes last because taking it would
    // leave entries 0 and 3 free, which cannot form a pair.
    static constexpr int kPairs[3][2] = {{0, 1}, {2, 3}, {1, 2}};
    const int *pair = nullptr;
    for (const auto &p : kPairs)
      if (Free(t, slots, p[0]) && Free(t, slots, p[1])) {
        pair = p;
        break;
      }
    if (!pair)
      return 0;
    // For a range `second` is the other address and both halves use the analyzer's mask; for a
    // single watchpoint, below, `second` is the mask itself.
    FillEntry(t, slots, pair[1], second, a.addressMask, access, 0x01, label);
    FillEntry(t, slots, pair[0], address, a.addressMask, access, 0, label);
  } else {
    int free = -1;
    for (int i = 0; i < 4 && free < 0; ++i)
      if (Free(t, slots, i))
        free = i;
    if (free < 0)
      return 0;
    FillEntry(t, slots, free, address, second, access, 0, label);
  }
  for (int i = 0; i < 4; ++i)
    a.watches[i] = slots[i];
  Server().SetBATriggers(t.bytes);
  return 1;
}

int ArmForWatchpoints() {
  AnalyzerState &a = Analyzer();
  bool any = false;
  for (const WatchSlot &s : a.watches)
    any = any || s.used;
  if (!any)
    return 0;
  if (HasAnalyzerTriggerWatchpoints(State().stationKind)) {
    SetAnalyzerArmed(true);
    a.armedForWatchpoints = true;
    return 1;
  }
  uint8_t sequence[BASEQUENCE_SIZE] = {};
  Server().GetBASequence(sequence);
  // These stations also need the sequencer set to these values. The user is told only when another
  // sequence has to be replaced.
  if (!(sequence[0] == 1 && sequence[1] == 10 && GetLE16(sequence + 2) == 1)) {
    DB_Message("!The Bus Analyzer will be used to implement Watchpoints");
    sequence[0] = 1;
    sequence[1] = 10;
    PutLE16(sequence + 2, 1);
    Server().SetBASequence(sequence);
  }
  SetAnalyzerArmed(false);
  SetAnalyzerArmed(true);
  // This must follow SetAnalyzerArmed, which clears the mark. With it set, WatchTriggerControl
  // disarms the analyzer once the last watchpoint is gone, while one armed by the user stays
  // armed.
  a.armedForWatchpoints = true;
  return 1;
}

int FindWatchpointHit(std::string *label, uint32_t *address) {
  AnalyzerState &a = Analyzer();
  // The recording is new: frames kept from before the run would answer for the old one.
  if (a.installed)
    ResetFrameDatabase();
  // ResetFrameDatabase does this as well, but not when the analyzer is not installed.
  a.infoLoaded = false;
  int32_t count = AnalyzerFrameCount();
  uint16_t found = 0xFFFF, second = 0;
  // Searches backward from the last frame for any of the four events, so the latest hit is found.
  if (count <= 0 ||
      Server().FindAnalyzerEvent(0x10, 15, static_cast<uint16_t>(count - 1), &found, &second) !=
          SERVER_COMPLETE ||
      found == 0xFFFF)
    return 0;
  FrameView f;
  if (!ReadFrame(found, f))
    return 0;
  int k = 0;
  // The first clear bit among flag bits 3 to 6 names the entry: flags 0x58 have bits 3, 4 and 6
  // set, so bit 5 gives k = 2. With several clear the lowest entry wins.
  while (k < 4 && ((f.flags >> (3 + k)) & 1))
    ++k;
  if (address)
    *address = f.address & a.addressMask;
  if (k > 3 || !a.watches[k].used)
    return 0;
  if (label)
    *label = a.watches[k].label;
  if (a.watches[k].breakpoint) {
    // The recorded address is masked, so the full one is taken from the slot. The result 2 tells
    // the caller of a breakpoint, 1 of a watchpoint.
    if (address)
      *address = a.watches[k].address;
    return 2;
  }
  return 1;
}

// ---- The event search dialog ----

FindEventDialog::FindEventDialog(uint16_t mask)
    : eventA(mask & 1), eventB(mask & 2), eventC(mask & 4), eventD(mask & 8), helpId(HelpId(10105)) {}

// With no event ticked there is nothing to search for: the user is warned and `direction` stays
// unchanged.
bool FindEventDialog::Search(int dir) {
  if (!IsSet()) {
    WN_MessageBox(kWarning, "WARNING", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  direction = dir;
  return true;
}

void SetFindEventShow(FindEventShow show) { gFindEventShow = show; }

bool ShowFindEvent(FindEventDialog &dialog) {
  // Without a screen or an installed hook the dialog counts as cancelled, and EventSearchDialog
  // returns -1.
  if (WN_Headless() || !gFindEventShow)
    return false;
  return gFindEventShow(dialog);
}

// ---- Seams ----

void InstallAnalyzerSeams() {
  StationSeams &s = Seams();
  // The state is reset before the hooks are set, so the first call through them finds fresh state.
  ResetAnalyzerState();
  s.installAnalyzer = InstallAnalyzer;
  s.releaseAnalyzer = ReleaseAnalyzer;
  s.armForWatchpoints = ArmForWatchpoints;
  s.findWatchpointHit = FindWatchpointHit;
  s.analyzerArmed = [](bool armed) {
    RefreshArmMenuText(armed);
    StationTarget *t = TheStationTarget();
    RefreshAnalyzerItem(t && t->HaltCode() == 0);
  };
  s.analyzerContext = [](CPU *cpu, uint16_t mcuId, uint32_t mask) {
    SetAnalyzerContext(cpu, mcuId, mask);
    RefreshAnalyzerItem(false);
  };
  s.analyzerRunning = [] { RefreshAnalyzerItem(true); };
  // This swaps the CPU alone, keeping frames and mask, unlike analyzerContext, which empties the
  // frame database.
  s.analyzerCpu = [](CPU *cpu) { Analyzer().cpu = cpu; };
  s.watchTriggerControl = WatchTriggerControl;
  s.addWatchTrigger = AddWatchTrigger;
}

} // namespace kobrin
