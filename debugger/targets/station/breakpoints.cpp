// Breakpoints and watchpoints of the station target.
#include "debugger/targets/station/breakpoints.h"

#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/placedrecord.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationstate.h"
#include "server/serverdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace kobrin {

namespace {

constexpr size_t kMaxBreakpoints = 64;
constexpr size_t kMaxWatchpoints = 4;

bool StationTableKind(int kind) {
  return kind == STATION_FENNICKA || kind == STATION_FENEVALA || kind == STATION_FENNICKD ||
         kind == STATION_SIMULATOR;
}

BreakpointEntry *Find(uint32_t address) {
  for (BreakpointEntry &e : Breakpoints().table)
    if (e.address == address)
      return &e;
  return nullptr;
}

// The entry of the address that the debugger has set: not one that it cleared and that only waits to leave
// the target.
BreakpointEntry *Live(uint32_t address) {
  BreakpointEntry *e = Find(address);
  return e && !e->cleared ? e : nullptr;
}

// Whether the entry changed the target: its opcode in the code, or its address in the station's table.
bool InTarget(const BreakpointEntry &e) { return e.placed || e.inTable; }

// Every change that a breakpoint makes in the station goes into the session's record before it is made, and
// out once it was taken back: a session that ends without taking it back leaves it to the next connection.

// Enters the address into the station's breakpoint table, or takes it out.
void TableEntry(uint32_t address, bool in) {
  PlacedChange change;
  change.address = address;
  if (in)
    Placed().Add(change);
  int16_t r = Server().SetBreakpointTable(address, in ? 1 : 0);
  if (!in && r == server::SERVER_COMPLETE)
    Placed().Remove(PlacedChange::TABLE, address);
}

// The byte at the address holds the opcode's byte `opcode` in place of the program's `original`.
void CodeChanged(StationTarget &t, uint32_t address, uint32_t opcode, uint32_t original) {
  PlacedChange change;
  change.kind = PlacedChange::CODE;
  change.address = address;
  change.place = BusPlaceOf(t, address, &change.bus);
  change.opcode = static_cast<uint8_t>(opcode);
  change.original = static_cast<uint8_t>(original);
  Placed().Add(change);
}

// Writes `size` bytes of an opcode over the program's bytes `saved` (big-endian, as the opcode).
int WriteOpcode(StationTarget &t, uint32_t address, uint32_t size, uint32_t opcode, uint32_t saved) {
  for (uint32_t i = 0; i < size; ++i)
    CodeChanged(t, address + i, opcode >> (8 * (size - 1 - i)), saved >> (8 * (size - 1 - i)));
  return t.DirectWrite(address, size, opcode);
}

// A write of the SWI break that stays in the station (nothing takes it back): the session's, as those of
// its commands.
void KeptWrite(StationTarget &t, uint32_t address, uint32_t size, uint32_t value) {
  uint8_t bytes[2] = {static_cast<uint8_t>(size == 2 ? value >> 8 : value), static_cast<uint8_t>(value)};
  WritingAt(t, address, size);
  WroteAt(t, address, t.DirectWrite(address, size, value) == 1 ? bytes : nullptr, size);
}

// The program's byte at the address is back (or was never replaced).
void CodeBack(uint32_t address) { Placed().Remove(PlacedChange::CODE, address); }

void ModuleInUse(StationTarget &t) {
  PlacedChange change;
  change.kind = PlacedChange::MODULE;
  change.address = t.HardwareModuleAddress();
  change.place.space = static_cast<uint8_t>(t.AddressSpace());
  Placed().Add(change);
}

// The address the hardware module takes.
uint32_t ModuleAddress(uint32_t address) {
  if (State().mcuId == 0x3C2)
    return (((address >> 16) << 14) | (address & 0x3FFF)) & 0xFFFF;
  return address & 0xFFFF;
}

// Places a breakpoint in the hardware module: true when it found room.
bool ModuleBreakpoint(StationTarget &t, uint32_t address) {
  BreakpointState &b = Breakpoints();
  uint32_t module = t.HardwareModuleAddress();
  if (State().stationKind != STATION_SOLVO || module == 0)
    return false;
  switch (b.moduleState) {
  case 0:
    ModuleInUse(t);
    t.DirectWrite(module, 1, 0xEC);
    t.DirectWrite(module + 1, 1, 0x00);
    t.DirectWrite(module + 2, 2, ModuleAddress(address));
    b.moduleState = 1;
    return true;
  case 1:
    t.DirectWrite(module + 1, 1, 0x40);
    t.DirectWrite(module + 4, 2, ModuleAddress(address));
    b.moduleState = 2;
    return true;
  case 3:
    DB_Message("No free resources to set the breakpoint!\nDelete or disable some other watchpoints or "
               "breakpoints.");
    return false;
  default:
    return false;
  }
}

void FreeModuleBreakpoints(StationTarget &t) {
  BreakpointState &b = Breakpoints();
  uint32_t module = t.HardwareModuleAddress();
  int r = 1;
  if (b.moduleState == 2)
    r = t.DirectWrite(module, 2, 0x0000);
  else if (b.moduleState == 1)
    r = t.DirectWrite(module, 1, 0x00);
  if (b.moduleState == 1 || b.moduleState == 2) {
    b.moduleState = 0;
    if (r == 1)
      Placed().Remove(PlacedChange::MODULE, module);
  }
}

// The opcode that stops a cpu other than the Corla, and its size. The 8-bit cpus take one byte: a word
// would also cover the first byte of the instruction after a one-byte one, which the program executes when
// it goes on from there (after the step over the breakpoint at the start of a run).
uint32_t OpcodeWord(int cpu) { return cpu == CPU_VESTRA ? 0x4AFA : cpu == CPU_ULMAR ? 0x37A6 : 0x0000; }
uint32_t OpcodeSize(int cpu) { return cpu == CPU_PINDAR || cpu == CPU_SABIK ? 1 : 2; }

void SaveOriginal(StationTarget &t, uint32_t at) {
  BreakpointState &b = Breakpoints();
  if (b.original.count(at))
    return;
  uint32_t value = 0;
  t.DirectRead(at, 1, &value);
  b.original[at] = static_cast<uint8_t>(value);
}

// The placed opcode word, other than the entry's own, that covers the byte: its first or its second byte.
const BreakpointEntry *OtherOpcodeOver(const BreakpointEntry &self, uint32_t at) {
  bool word = OpcodeSize(State().cpuKind) == 2;
  for (const BreakpointEntry &o : Breakpoints().table)
    if (&o != &self && o.placed && o.placement == PLACE_OPCODE &&
        (o.address == at || (word && o.address + 1 == at)))
      return &o;
  return nullptr;
}

// Takes the entry's opcode out of the code: the original bytes come back, except where another placed
// opcode word still covers a byte, which keeps that opcode's byte.
void RestoreWord(StationTarget &t, BreakpointEntry &e) {
  BreakpointState &b = Breakpoints();
  uint32_t opcode = OpcodeWord(State().cpuKind), size = OpcodeSize(State().cpuKind);
  uint32_t word = 0;
  for (uint32_t at = e.address; at < e.address + size; ++at) {
    uint32_t value = b.original[at];
    if (const BreakpointEntry *o = OtherOpcodeOver(e, at)) {
      value = o->address == at ? opcode >> 8 : opcode;
      CodeChanged(t, at, value, b.original[at]);
    }
    word = word << 8 | (value & 0xFF);
  }
  bool back = t.DirectWrite(e.address, size, word) == 1;
  e.placed = false;
  for (uint32_t at = e.address; at < e.address + size; ++at)
    if (!OtherOpcodeOver(e, at)) {
      b.original.erase(at);
      if (back)
        CodeBack(at);
    }
}

// Takes one entry's code change back.
void RestoreEntry(StationTarget &t, BreakpointEntry &e) {
  if (!e.placed)
    return;
  if (e.placement == PLACE_SWI || (e.placement == PLACE_OPCODE && State().cpuKind == CPU_CORLA)) {
    if (t.DirectWrite(e.address, 1, e.saved) == 1)
      CodeBack(e.address);
  } else if (e.placement == PLACE_OPCODE)
    RestoreWord(t, e);
  e.placed = false;
}

// An entry's analyzer trigger (a banked address on a FENNICKA) goes with it.
void ReleaseTrigger(const BreakpointEntry &e) {
  if (e.placement == PLACE_NONE && Seams().watchTriggerControl) {
    int32_t value = static_cast<int32_t>(e.address);
    Seams().watchTriggerControl(-1, &value);
  }
}

// Takes the entry out of the target: its code change, and its address from the station's table.
void TakeOut(StationTarget &t, BreakpointEntry &e) {
  RestoreEntry(t, e);
  if (e.inTable) {
    TableEntry(e.address, false);
    e.inTable = false;
  }
}

// Whether the bytes that the entry's code change covers meet [address, address + count).
bool Overlaps(const BreakpointEntry &e, uint32_t address, uint32_t count) {
  uint32_t size =
      e.placement == PLACE_OPCODE && State().cpuKind != CPU_CORLA ? OpcodeSize(State().cpuKind) : 1;
  return count > 0 && (e.address - address < count || address - e.address < size);
}

void FreeModuleWatchpoint(StationTarget &t) {
  BreakpointState &b = Breakpoints();
  if (b.moduleState == 3) {
    if (t.DirectWrite(t.HardwareModuleAddress(), 2, 0x0000) == 1)
      Placed().Remove(PlacedChange::MODULE, t.HardwareModuleAddress());
    b.moduleState = 0;
  }
}

} // namespace

BreakpointState &Breakpoints() {
  static BreakpointState state;
  return state;
}

void ResetBreakpointState() { Breakpoints() = BreakpointState(); }

bool InstallBreakpoints(StationTarget &t, uint32_t *failing) {
  BreakpointState &b = Breakpoints();
  if (b.parked) {
    // What the debugger cleared since the halt and did not set again leaves the target; what it set again
    // is there already.
    for (BreakpointEntry &e : b.table)
      if (e.cleared)
        TakeOut(t, e);
    b.parked = false;
  } else if (b.installed) {
    RemoveBreakpoints(t);
  }
  int kind = State().stationKind;
  int cpu = State().cpuKind;
  b.swiInUse = false;
  b.installed = true;
  ForgetClearedBreakpoints();
  for (BreakpointEntry &e : b.table) {
    if (InTarget(e))
      continue;
    if (StationTableKind(kind)) {
      if (WindowOf(e.address) < 0) {
        TableEntry(e.address, true);
        e.placement = PLACE_HARDWARE;
        e.inTable = true;
      } else if (b.swiAddress != 0) {
        uint32_t saved = 0;
        t.DirectRead(e.address, 1, &saved);
        e.saved = static_cast<uint16_t>(saved);
        WriteOpcode(t, e.address, 1, 0x83, saved);
        e.placement = PLACE_SWI;
        e.placed = true;
        b.swiInUse = true;
      } else {
        e.placement = PLACE_NONE;
      }
      continue;
    }
    if (e.placement == PLACE_NONE)
      continue;
    if (cpu != CPU_CORLA) {
      uint32_t size = OpcodeSize(cpu), opcode = OpcodeWord(cpu) >> (8 * (2 - size)), back = 0;
      uint32_t saved = 0;
      for (uint32_t at = e.address; at < e.address + size; ++at) {
        SaveOriginal(t, at);
        saved = saved << 8 | b.original[at];
      }
      e.saved = static_cast<uint16_t>(saved);
      WriteOpcode(t, e.address, size, opcode, saved);
      e.placement = PLACE_OPCODE;
      e.placed = true;
      if (t.DirectRead(e.address, size, &back) != 1 || back != opcode) {
        *failing = e.address;
        RemoveBreakpoints(t);
        return false;
      }
      continue;
    }
    uint32_t saved = 0, back = 0xFF;
    t.DirectRead(e.address, 1, &saved);
    e.saved = static_cast<uint16_t>(saved);
    WriteOpcode(t, e.address, 1, 0x00, saved);
    if (t.DirectRead(e.address, 1, &back) == 1 && back == 0) {
      e.placement = PLACE_OPCODE;
      e.placed = true;
      continue;
    }
    CodeBack(e.address);
    // The byte did not change (ROM): the hardware module, when there is room.
    e.placement = PLACE_NONE + 1;
    if (ModuleBreakpoint(t, e.address)) {
      e.placement = PLACE_HARDWARE;
      continue;
    }
    *failing = e.address;
    RemoveBreakpoints(t);
    return false;
  }
  if (b.swiInUse) {
    KeptWrite(t, b.swiAddress, 1, 0x80);
    KeptWrite(t, 0xFFFC, 2, b.swiAddress & 0xFFFF);
    TableEntry(b.swiAddress, true);
  }
  return true;
}

void RemoveBreakpoints(StationTarget &t) {
  BreakpointState &b = Breakpoints();
  if (!b.installed)
    return;
  int kind = State().stationKind;
  int cpu = State().cpuKind;
  for (BreakpointEntry &e : b.table) {
    TakeOut(t, e);
    // The placement stays: the halt that removed the breakpoints is judged by it (a breakpoint in the
    // station's table or the module halts on its address, an opcode one byte after it), and the next
    // installation places every entry again.
  }
  if (cpu == CPU_CORLA && !StationTableKind(kind))
    FreeModuleBreakpoints(t);
  if (StationTableKind(kind) && b.swiInUse)
    TableEntry(b.swiAddress, false);
  b.swiInUse = false;
  b.installed = false;
  b.parked = false;
  b.original.clear();
}

void ParkBreakpoints(StationTarget &t) {
  BreakpointState &b = Breakpoints();
  if (!b.installed || b.parked)
    return;
  // The SWI break and the hardware module are set up for all their breakpoints at once; code in a bank
  // window is read in its pages, where the program's bytes could not be shown for an opcode.
  bool stays = !b.swiInUse && b.moduleState != 1 && b.moduleState != 2;
  for (const BreakpointEntry &e : b.table)
    if (e.placed && (e.placement != PLACE_OPCODE || WindowOf(e.address) >= 0))
      stays = false;
  if (stays)
    b.parked = true;
  else
    RemoveBreakpoints(t);
}

void LiftBreakpoints(StationTarget &t) {
  if (!Breakpoints().parked)
    return;
  RemoveBreakpoints(t);
  ForgetClearedBreakpoints();
}

void RemoveBreakpointsForGood(StationTarget &t, bool running) {
  // A page switched under the running program could derail it: an opcode in a bank window stays, in the
  // code and in the session's record, for the next connection to take back once its reset has stopped the
  // program.
  if (running)
    for (BreakpointEntry &e : Breakpoints().table)
      if (e.placed && WindowOf(e.address) >= 0)
        e.placed = false;
  RemoveBreakpoints(t);
  ForgetClearedBreakpoints();
}

void LiftUnlistedBreakpoints(StationTarget &t, const std::function<bool(uint32_t)> &listed) {
  BreakpointState &b = Breakpoints();
  if (!b.parked)
    return;
  for (BreakpointEntry &e : b.table)
    if (e.cleared && InTarget(e) && !listed(e.address))
      TakeOut(t, e);
  ForgetClearedBreakpoints();
}

void LiftBreakpointsIn(StationTarget &t, uint32_t address, uint32_t count) {
  BreakpointState &b = Breakpoints();
  if (!b.parked)
    return;
  for (BreakpointEntry &e : b.table)
    if (e.placed && Overlaps(e, address, count))
      TakeOut(t, e);
}

void ShowCodeUnderBreakpoints(uint32_t address, uint32_t count, uint8_t *bytes) {
  const BreakpointState &b = Breakpoints();
  if (!b.installed)
    return;
  // One byte saved with its entry (the Corla's opcode, the SWI opcode); the bytes under the other cpus'
  // opcodes are kept byte by byte.
  bool corla = State().cpuKind == CPU_CORLA;
  for (const BreakpointEntry &e : b.table)
    if (e.placed && (e.placement == PLACE_SWI || (e.placement == PLACE_OPCODE && corla)) &&
        e.address - address < count)
      bytes[e.address - address] = static_cast<uint8_t>(e.saved);
  for (auto it = b.original.lower_bound(address); it != b.original.end() && it->first - address < count; ++it)
    bytes[it->first - address] = it->second;
}

bool RemoveOneBreakpoint(StationTarget &t, BreakpointEntry &e) {
  if (!Breakpoints().installed)
    return true;
  if (e.placement == PLACE_HARDWARE && !StationTableKind(State().stationKind))
    return false;
  TakeOut(t, e);
  return true;
}

bool RemovableWhileRunning(const BreakpointEntry &e) {
  if (!e.placed && e.placement != PLACE_HARDWARE)
    return true;
  if (e.placement == PLACE_HARDWARE)
    return StationTableKind(State().stationKind);
  return WindowOf(e.address) < 0;
}

void ForgetClearedBreakpoints() {
  BreakpointState &b = Breakpoints();
  for (auto it = b.table.begin(); it != b.table.end();)
    if (it->cleared && !InTarget(*it)) {
      ReleaseTrigger(*it);
      it = b.table.erase(it);
    } else {
      ++it;
    }
}

bool StepOverNeeded(uint32_t pc) {
  if (!Live(pc))
    return false;
  return !StationTableKind(State().stationKind) || WindowOf(pc) >= 0;
}

bool IsSwiBreak(uint32_t pc) {
  const BreakpointState &b = Breakpoints();
  return b.swiAddress != 0 && b.swiInUse && (pc & 0xFFFF) == (b.swiAddress & 0xFFFF);
}

int CountHit(uint32_t pc, uint32_t address) {
  BreakpointState &b = Breakpoints();
  auto count = [&](BreakpointEntry *e, int goOn, int halt) {
    if (e->cleared)
      return goOn;
    if (--e->count > 0)
      return goOn;
    e->count = e->interval;
    if (e->interval == 0) {
      if (InTarget(*e)) {
        // Left in the target at the halt: it leaves at the next start.
        e->cleared = true;
      } else {
        ReleaseTrigger(*e);
        b.table.erase(b.table.begin() + (e - b.table.data()));
      }
    }
    return halt;
  };
  BreakpointEntry *e = Find(address), *next = Find(address + 1);
  // A breakpoint in the station's table or the module halts on its own address, an opcode one byte after
  // its own: where both could have halted (breakpoints on adjacent instructions), an opcode before the pc
  // did, and otherwise the one on the pc, never the one that the run stepped over.
  BreakpointEntry *atPc = address != pc ? Find(pc) : nullptr;
  if (atPc && atPc->placement == PLACE_HARDWARE && !(e && e->placement != PLACE_HARDWARE))
    return count(atPc, 3, 2);
  if (e)
    return count(e, 1, 0);
  if (next && next->placement == PLACE_HARDWARE)
    return count(next, 3, 2);
  return -1;
}

namespace {

// Whether two changes are of one entry of the table, one byte of code or one module.
bool SameChange(const PlacedChange &a, const PlacedChange &b) {
  if (a.kind != b.kind)
    return false;
  return a.kind == PlacedChange::CODE ? a.place == b.place && a.bus == b.bus : a.address == b.address;
}

// "0xC01B", "0xC01B and 0xC024", "0xC01B, 0xC024 and 0xC030".
std::string AddressList(const std::set<uint32_t> &addresses) {
  std::string text;
  size_t i = 0;
  for (uint32_t a : addresses) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", a);
    if (i > 0)
      text += i + 1 == addresses.size() ? " and " : ", ";
    text += hex;
    ++i;
  }
  return text;
}

} // namespace

bool BreakOpcodeAt(StationTarget &t, uint32_t address) {
  uint32_t byte = 0;
  return t.DirectRead(address, 1, &byte) == 1 && byte == (OpcodeWord(State().cpuKind) >> 8 & 0xFF);
}

void TakeBackLeftovers(StationTarget &t) {
  Leftovers left = Placed().TakeLeftovers(t.Device());
  // The program's byte where a recorded opcode stands, of an ended session or a live one: the station holds
  // a session's program also where breakpoints stand in it.
  std::map<std::pair<BusPlace, uint32_t>, std::vector<std::pair<uint8_t, uint8_t>>> under;
  auto note = [&](const PlacedChange &c) {
    if (c.kind == PlacedChange::CODE)
      under[{c.place, c.bus}].emplace_back(c.opcode, c.original);
  };
  for (const EndedRecord &r : left.ended)
    std::for_each(r.changes.begin(), r.changes.end(), note);
  std::for_each(left.live.begin(), left.live.end(), note);
  auto program = [&](const BusPlace &place, uint32_t bus, uint8_t byte) {
    auto at = under.find({place, bus});
    if (at != under.end())
      for (auto [opcode, original] : at->second)
        if (byte == opcode)
          return original;
    return byte;
  };
  bool done = true;
  std::set<uint32_t> unproven;
  for (const EndedRecord &r : left.ended) {
    // A byte of code goes back only into the program that the session loaded and wrote: a station started
    // again, or loaded since with another program or another version of it, keeps its own.
    bool code = std::any_of(r.changes.begin(), r.changes.end(),
                            [](const PlacedChange &c) { return c.kind == PlacedChange::CODE; });
    Proof proof = code ? StationHolds(r.written, ReadOnBus, program) : Proof::Differs;
    for (const PlacedChange &c : r.changes) {
      if (!done)
        break;
      // What a live session holds is its own.
      if (std::any_of(left.live.begin(), left.live.end(),
                      [&](const PlacedChange &o) { return SameChange(c, o); }))
        continue;
      bool stands = false;
      bool back = c.kind == PlacedChange::TABLE
                      ? Server().SetBreakpointTable(c.address, 0) == server::SERVER_COMPLETE
                  : c.kind == PlacedChange::CODE ? TakeBackCode(c, proof == Proof::Holds, &stands) == 1
                                                 : TakeBackModule(c) == 1;
      if (stands && proof != Proof::Holds)
        unproven.insert(c.address);
      // A change that the station refuses stays refused; one that the lost link kept waits for the next
      // connection.
      done = back || !Server().Closed();
    }
  }
  // Said once: the record goes with it.
  if (done && !unproven.empty())
    CL_Message("Warning: %s may still hold %s of an ended session: LOAD the program again\n",
               AddressList(unproven).c_str(), unproven.size() == 1 ? "a breakpoint" : "breakpoints");
  Placed().Forget(done);
}

bool BreakpointKeyword(const char *line) {
  if (!KeywordIs(line, "EnableSWIBreak"))
    return false;
  const char *p = line;
  while (*p == ' ' || *p == '\t')
    ++p;
  p += std::strlen("EnableSWIBreak");
  while (*p == ' ' || *p == '\t')
    ++p;
  int32_t value = 0;
  if (!ParseLong(p, &value)) {
    CL_Error("Error: parameter missing\n");
    return true;
  }
  Breakpoints().swiAddress = static_cast<uint32_t>(value);
  return true;
}

// ---- Target operations ----

int StationTarget::SetBreakpoint(uint32_t address, int, uint32_t count, uint32_t interval) {
  BreakpointState &b = Breakpoints();
  BreakpointEntry *e = Find(address);
  bool added = !e;
  if (!e) {
    // An entry that only waits in the target to leave it at the next start leaves now to make room.
    auto waiting =
        std::find_if(b.table.begin(), b.table.end(), [](const BreakpointEntry &w) { return w.cleared; });
    if (b.table.size() >= kMaxBreakpoints && b.parked && waiting != b.table.end()) {
      TakeOut(*this, *waiting);
      b.table.erase(waiting);
    }
    if (b.table.size() >= kMaxBreakpoints)
      return 0;
    b.table.push_back(BreakpointEntry{});
    e = &b.table.back();
    e->address = address;
  }
  // An entry in the target now keeps its placement: taking it back is judged by it.
  if (!InTarget(*e))
    e->placement = PLACE_OPCODE;
  e->cleared = false;
  e->count = static_cast<int32_t>(count);
  e->interval = static_cast<int32_t>(interval);
  // A banked address on a FENNICKA without the SWI break: an analyzer trigger stops there.
  if (State().stationKind == STATION_FENNICKA && WindowOf(address) >= 0 && b.swiAddress == 0 &&
      Seams().addWatchTrigger) {
    if (Seams().addWatchTrigger(address, 0xFFFF, 0x80, "")) {
      e->placement = PLACE_NONE;
    } else {
      DB_Message("No free resources (BA Trigger) to set the breakpoint!\nDelete or disable some other "
                 "breakpoints.");
      // Nothing else stops the program there: the breakpoint is refused, and so is the start.
      if (added)
        b.table.pop_back();
      return 0;
    }
  }
  return 1;
}

bool StationTarget::StopsInWindows(std::string *why) const {
  int kind = State().stationKind;
  if (!StationTableKind(kind) || Breakpoints().swiAddress != 0 ||
      (kind == STATION_FENNICKA && analyzerPresent_ && Seams().addWatchTrigger))
    return true;
  if (why)
    *why = "this station stops in a bank window only on the SWI opcode, and no SWI break address is set "
           "(EnableSWIBreak <address>)";
  return false;
}

// The target counts the hits of its breakpoints itself (PollState): it hands its counters back, so that
// the control point list does not count the same hits a second time.
int StationTarget::GetBreakpoint(uint32_t address, int, uint32_t *count, uint32_t *interval) {
  BreakpointEntry *e = Live(address);
  if (!e)
    return 0;
  if (count)
    *count = static_cast<uint32_t>(e->count);
  if (interval)
    *interval = static_cast<uint32_t>(e->interval);
  return 1;
}

// A breakpoint that leaves the table while it is placed (cleared while the program runs, or the debugger
// loads a program that it has just stopped) leaves the code, which would otherwise keep the swapped opcode
// with nothing to restore it: at once, or, while the program runs and that would take the others out too
// or switch a page under the program, when the program halts.
int StationTarget::ClearBreakpoint(uint32_t address, int) {
  BreakpointState &b = Breakpoints();
  for (auto it = b.table.begin(); it != b.table.end(); ++it)
    if (it->address == address) {
      if (b.installed && haltCode_ == 0) {
        // While the program runs the code change goes at once where nothing else has to go with it and no
        // page has to be switched under the program (code in a bank window); otherwise it stays, with its
        // analyzer trigger, until the program halts. Its placement stays too: a hit, one already under
        // way or one on what stays placed, is judged by it and lets the program go on.
        if (RemovableWhileRunning(*it))
          RemoveOneBreakpoint(*this, *it);
        it->cleared = true;
      } else if (b.parked && InTarget(*it)) {
        // Left in the target at the halt: the next start takes it out, unless the debugger sets it again
        // before (as it clears and sets again every breakpoint around a stop).
        it->cleared = true;
      } else {
        if (b.installed && !RemoveOneBreakpoint(*this, *it))
          RemoveBreakpoints(*this);
        ReleaseTrigger(*it);
        b.table.erase(it);
      }
      break;
    }
  return 1;
}

int StationTarget::ClearAllBreakpoints() {
  BreakpointState &b = Breakpoints();
  if (b.parked) {
    // As ClearBreakpoint: what is in the target waits there for the next start.
    for (BreakpointEntry &e : b.table)
      e.cleared = true;
    ForgetClearedBreakpoints();
    return 1;
  }
  if (b.installed)
    RemoveBreakpoints(*this);
  for (const BreakpointEntry &e : b.table)
    ReleaseTrigger(e);
  b.table.clear();
  return 1;
}

bool StationTarget::WatchModule() const {
  return State().stationKind == STATION_SOLVO && State().cpuKind == CPU_CORLA && hwbpModuleAddress_ != 0;
}

int StationTarget::GetMaxWatchpoints() {
  return WatchModule() || (analyzerPresent_ && Seams().addWatchTrigger) ? static_cast<int>(kMaxWatchpoints)
                                                                        : 0;
}

int StationTarget::SetWatchpoint(uint32_t address, int, uint32_t size, uint32_t count, uint32_t interval,
                                 int access, const char *label) {
  BreakpointState &b = Breakpoints();
  bool module = WatchModule();
  if (!module && analyzerPresent_ && Seams().addWatchTrigger)
    return AnalyzerWatchpoint(address, size, count, interval, access, label);
  if (!module) {
    DB_Message("!Watchpoints are not available on this target interface!");
    return 0;
  }
  if (b.moduleState != 0) {
    DB_Message("No free resources to set the watchpoint!\nDelete or disable some other watchpoints or "
               "breakpoints.");
    return 0;
  }
  if (size == 0)
    size = 1;
  uint32_t code = (access & 3) == 0 ? 0xCC40 : (access & 3) == 1 ? 0xCC4F : 0xCC4A;
  WatchpointRecord *record = nullptr;
  for (WatchpointRecord &w : b.watchpoints)
    if (address >= w.first && address <= w.last)
      record = &w;
  if (!record && b.watchpoints.size() >= kMaxWatchpoints)
    return 0;
  ModuleInUse(*this);
  DirectWrite(hwbpModuleAddress_, 2, code);
  DirectWrite(hwbpModuleAddress_ + 2, 2, address & 0xFFFF);
  DirectWrite(hwbpModuleAddress_ + 4, 2, (address + size - 1) & 0xFFFF);
  b.moduleState = 3;
  if (!record) {
    b.watchpoints.push_back(WatchpointRecord{});
    record = &b.watchpoints.back();
  }
  record->first = address;
  record->last = address + size - 1;
  record->count = static_cast<int32_t>(count);
  record->interval = static_cast<int32_t>(interval);
  record->access = access;
  record->label = label ? std::string(label).substr(0, 129) : std::string();
  return 1;
}

// A watchpoint on the analyzer's trigger entries: an aligned power-of-two size is one masked entry, any other
// a range of two.
int StationTarget::AnalyzerWatchpoint(uint32_t address, uint32_t size, uint32_t count, uint32_t interval,
                                      int access, const char *label) {
  BreakpointState &b = Breakpoints();
  if (size == 0)
    size = 1;
  uint32_t last = address + size - 1;
  uint32_t second = last;
  uint16_t kind = static_cast<uint16_t>(access | 0x4);
  if ((size & (size - 1)) == 0 && address % size == 0) {
    int bits = 0;
    while ((1u << bits) < size)
      ++bits;
    second = (0x3FFFFu << bits) & 0x3FFFF;
    kind = static_cast<uint16_t>(access & ~0x4);
  }
  if (!Seams().addWatchTrigger(address, second, kind, label)) {
    DB_Message("No free resources to set the watchpoint!\nDelete or disable some other watchpoints.");
    return 0;
  }
  WatchpointRecord *record = nullptr;
  for (WatchpointRecord &w : b.watchpoints)
    if (address >= w.first && address <= w.last)
      record = &w;
  if (!record && b.watchpoints.size() >= kMaxWatchpoints) {
    // The table is full: the trigger just taken goes again.
    int32_t value = static_cast<int32_t>(address);
    Seams().watchTriggerControl(-1, &value);
    return 0;
  }
  if (!record) {
    b.watchpoints.push_back(WatchpointRecord{});
    record = &b.watchpoints.back();
  }
  record->first = address;
  record->last = last;
  record->count = static_cast<int32_t>(count);
  record->interval = static_cast<int32_t>(interval);
  record->access = access;
  record->label = label ? std::string(label).substr(0, 129) : std::string();
  return 1;
}

int StationTarget::GetWatchpoint(uint32_t address, int, uint32_t *, uint32_t *) {
  for (const WatchpointRecord &w : Breakpoints().watchpoints)
    if (address >= w.first && address <= w.last)
      return 1;
  return 0;
}

int StationTarget::ClearWatchpoint(uint32_t address, int) {
  BreakpointState &b = Breakpoints();
  for (auto it = b.watchpoints.begin(); it != b.watchpoints.end(); ++it)
    if (address >= it->first && address <= it->last) {
      b.watchpoints.erase(it);
      break;
    }
  if (analyzerPresent_ && Seams().watchTriggerControl) {
    int32_t value = static_cast<int32_t>(address);
    Seams().watchTriggerControl(-1, &value);
  }
  FreeModuleWatchpoint(*this);
  return 0;
}

int StationTarget::ClearAllWatchpoints() {
  Breakpoints().watchpoints.clear();
  if (analyzerPresent_ && Seams().watchTriggerControl)
    Seams().watchTriggerControl(-2, nullptr);
  FreeModuleWatchpoint(*this);
  return 0;
}

} // namespace kobrin
