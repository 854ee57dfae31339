// Registers, run control and state polling of the station target.
#include "debugger/targets/station/runctl.h"

#include "debugger/base/argreaders.h"
#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/targetctl.h"
#include "debugger/targets/station/analyzer.h"
#include "debugger/targets/station/breakpoints.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationstate.h"
#include "server/serverdefs.h"

#include <cstring>

using namespace server;

namespace kobrin {

RunState &RunCtl() {
  static RunState state;
  return state;
}

void SetTrapDefaults(int cpuKind) {
  RunState &r = RunCtl();
  std::memset(r.vectors, 0, sizeof r.vectors);
  if (cpuKind == CPU_CORLA) {
    r.handler[0] = 0x13;
    r.handler[1] = 0x24;
    r.handlerSize = 2;
    r.handlerBase = 0xFF40;
    r.tableAddress = 0xFF80;
    r.lowestVector = 1;
    r.vectorCount = 64;
    r.entrySize = 2;
  } else if (cpuKind == CPU_OKUMO) {
    static constexpr uint8_t kHandler[] = {0x00, 0x00, 0x00, 0x02};
    std::memcpy(r.handler, kHandler, 4);
    r.handlerSize = 4;
    r.handlerBase = 0x200;
    r.tableAddress = 0;
    r.lowestVector = 1;
    r.vectorCount = 128;
    r.entrySize = 4;
  } else {
    r.handlerSize = 0;
    r.vectorCount = 0;
  }
}

void ResetRunState() { RunCtl() = RunState(); }

void ResetTargetParts() {
  ResetRunState();
  ResetMemoryState();
  ResetBreakpointState();
  Seams().invalidateCaches = [] {
    if (StationTarget *t = TheStationTarget())
      t->InvalidateRegisters();
  };
  Seams().flushReadCache = [] {
    if (StationTarget *t = TheStationTarget())
      t->FlushCache();
  };
  InstallAnalyzerSeams();
}

uint32_t NowMs() { return LayerHooks().now ? LayerHooks().now() : SD_GetTime(); }

void WaitMs(uint32_t ms) {
  if (LayerHooks().wait)
    LayerHooks().wait(ms);
  else
    SD_Wait(ms);
}

namespace {

bool StationHasRealTimeKinds(int kind) {
  return kind == STATION_FENNICKA || kind == STATION_FENEVALA || kind == STATION_FENNICKD;
}

int16_t WriteRegister(uint32_t mask, uint32_t value) {
  uint32_t values[1] = {value};
  return Server().SetCPURegisters(mask, values);
}

int LowestBit(uint32_t bits, int limit) {
  for (int i = 0; i < limit; ++i)
    if (bits & (1u << i))
      return i;
  return -1;
}

// The okumo register groups: one request of the given groups (kind, mask); the values in order.
int16_t ReadGroups(std::initializer_list<std::pair<uint8_t, uint32_t>> groups, uint32_t *values, size_t max) {
  uint8_t record[TAVOREGGROUP_SIZE] = {};
  record[0] = static_cast<uint8_t>(groups.size());
  size_t at = 1;
  for (auto [kind, mask] : groups) {
    record[at] = kind;
    PutLE32(record + at + 1, mask);
    at += DEVPORT_ENTRY;
  }
  int16_t r = Server().GetTAVORegGroup(record);
  for (size_t i = 0; i < max && i < TAVO_VALUES; ++i)
    values[i] = GetLE32(record + TAVO_VALUES_AT + 4 * i);
  return r;
}

int16_t WriteOkumoRegister(int number, uint32_t value) {
  uint8_t record[TAVOREGGROUP_SIZE] = {};
  record[0] = 1;
  record[1] = static_cast<uint8_t>(number / 16);
  PutLE32(record + 2, 1u << (number % 16));
  PutLE32(record + TAVO_VALUES_AT, value);
  return Server().SetTAVORegGroup(record);
}

} // namespace

// ---- Register cache ----

void StationTarget::InvalidateRegisters() {
  RunCtl().recordValid = false;
  RunCtl().pcValid = false;
  FlushCache();
}

namespace {

// Fetches the register record when the cache is invalid.
bool FetchRecord(StationTarget &t) {
  RunState &r = RunCtl();
  if (r.recordValid && StillCurrent(r.recordAt))
    return true;
  std::memset(r.w, 0, sizeof r.w);
  int kind = State().cpuKind;
  if (kind == CPU_OKUMO) {
    if (ReadGroups({{0, 0xFFFF}, {1, 0xFFFF}, {2, 0x7FFF}}, r.w, 47) != SERVER_COMPLETE)
      return false;
    r.w[32] = r.w[45];
    r.pc = r.w[46];
    r.pcValid = true;
    r.recordValid = true;
    r.pcAt = r.recordAt = NowMs();
    return true;
  }
  if (Server().GetCPURegisters(t.RegisterFetchMask(), r.w) != SERVER_COMPLETE)
    return false;
  if (kind == CPU_CORLA) {
    uint8_t pages[3] = {};
    uint32_t fail = 0;
    uint32_t at = t.IoRegisterBase() + Memory().windows[WINDOW_PROGRAM].offset - 1;
    if (Server().GetTargetMemory(0, ACCESS_BYTE, 0, at, 2, pages, &fail) == SERVER_COMPLETE) {
      r.w[6] = pages[1];
      r.w[7] = pages[0];
      r.w[8] = pages[2];
    }
  } else if (kind == CPU_PINDAR) {
    r.w[6] = 0;
    if (Memory().windows[WINDOW_PROGRAM].enabled) {
      uint32_t page = 0;
      t.DirectRead(t.IoRegisterBase() + Memory().windows[WINDOW_PROGRAM].offset, 1, &page);
      r.w[6] = page;
    }
  }
  r.recordValid = true;
  r.recordAt = NowMs();
  return true;
}

// Writes a window's page register (the page write of the register table).
int WritePageRegister(StationTarget &t, int window, uint32_t value) {
  if (!Memory().windows[WINDOW_PROGRAM].enabled)
    return 0;
  uint32_t at = t.IoRegisterBase() + Memory().windows[window].offset;
  t.DirectWrite(at, 1, value & 0xFF);
  t.InvalidateRegisters();
  Argument range{};
  range.first = static_cast<int32_t>(at);
  range.second = static_cast<int32_t>(at);
  UpdateComponents(EV_MEMORY_CHANGED, &range);
  return 1;
}

// The page of a paged program counter (page in bits 16 to 23): written to the program window's page register
// when the address lies in that window. A page for an address elsewhere, or without a window, has nowhere to
// go: the value is refused rather than cut to its address.
bool PagedPcTakes(StationTarget &t, uint32_t value) {
  if (WindowOf(value) == WINDOW_PROGRAM)
    return WritePageRegister(t, WINDOW_PROGRAM, value >> 16) != 0;
  return (value >> 16) == 0;
}

} // namespace

int StationTarget::GetRegister(int index, uint32_t *value) {
  int kind = State().cpuKind;
  if (kind == CPU_TAVO || kind == CPU_UNKNOWN || !value)
    return 0;
  if (kind == CPU_OKUMO && index > 64)
    return 1;
  if (!FetchRecord(*this))
    return 0;
  const uint32_t *w = RunCtl().w;
  if (kind == CPU_OKUMO) {
    // The record holds 47 words; the indices beyond read 0.
    *value = index == 64 ? w[46] : index < 47 ? w[index] : 0;
    return 1;
  }
  auto window = [](int i) { return Memory().windows[i].enabled; };
  switch (kind) {
  case CPU_SABIK:
  case CPU_PINDAR: {
    static constexpr int kWord[] = {0, 1, 4, 3, 2};
    if (index == 0 || index == 2) {
      *value = w[kWord[index]] & 0xFF;
    } else if (index == 1) {
      *value = kind == CPU_PINDAR ? ((w[5] & 0xFF) << 8) | (w[1] & 0xFF) : w[1] & 0xFF;
    } else if (index == 3 || index == 4) {
      *value = w[kWord[index]] & 0xFFFF;
    } else if (kind == CPU_PINDAR && index == 5) {
      *value = w[6] & 0xFF;
    } else if (kind == CPU_PINDAR && index == 6) {
      uint32_t pc = w[3] & 0xFFFF;
      *value = WindowOf(pc) == WINDOW_PROGRAM ? ((w[6] & 0xFF) << 16) | pc : pc;
    } else {
      return 0;
    }
    return 1;
  }
  case CPU_TENNO: {
    static constexpr int kWord[] = {0, 1, 2, 5, 4, 3};
    if (index < 0 || index > 5)
      return 0;
    *value = index == 3 ? w[5] & 0xFF : w[kWord[index]] & 0xFFFF;
    return 1;
  }
  case CPU_CORLA:
    switch (index) {
    case 0:
      *value = (w[0] >> 8) & 0xFF;
      return 1;
    case 1:
      *value = w[0] & 0xFF;
      return 1;
    case 2:
      *value = w[5];
      return 1;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      *value = w[index - 6];
      return 1;
    case 11:
      *value = window(WINDOW_PROGRAM) ? w[6] : 0;
      return 1;
    case 12:
      *value = window(WINDOW_EXTRA) ? w[8] : 0;
      return 1;
    case 13:
      *value = window(WINDOW_DATA) ? w[7] : 0;
      return 1;
    case 14:
      *value = PagedAddress(w[4] & 0xFFFF);
      return 1;
    default:
      return 0;
    }
  case CPU_ULMAR:
    switch (index) {
    case 0:
      *value = (w[0] >> 8) & 0xFF;
      return 1;
    case 1:
      *value = w[0] & 0xFF;
      return 1;
    case 2:
    case 3:
      *value = w[index - 2];
      return 1;
    case 4:
    case 5:
    case 6:
    case 7:
      *value = (w[8] >> (4 * (7 - index))) & 0xF;
      return 1;
    case 8:
      *value = w[9] & 0xF;
      return 1;
    case 9:
      *value = w[8];
      return 1;
    case 10:
      *value = w[6];
      return 1;
    case 11:
      *value = (w[7] & ~0xFu) | ((((w[7] & 0xF) << 16 | w[6]) + 6) >> 16 & 0xF);
      return 1;
    case 12:
    case 13:
      *value = w[index + 2] & 0xFF;
      return 1;
    case 14:
    case 15:
      *value = w[index - 4];
      return 1;
    case 16:
      *value = (w[12] << 16) | (w[13] & 0xFFFF);
      return 1;
    case 17:
      *value = (w[12] >> 16) & 0xF;
      return 1;
    case 18:
    case 19:
    case 20:
      *value = w[index - 16];
      return 1;
    case 21:
      *value = ((w[9] & 0xF) << 16) | (w[5] & 0xFFFF);
      return 1;
    case 22:
      *value = (((w[7] & 0xF) << 16) | (w[6] & 0xFFFF)) + 6;
      return 1;
    default:
      return 0;
    }
  case CPU_VESTRA:
    if (index < 0 || index > 22)
      return 0;
    *value = w[index == 20 ? 22 : index == 21 ? 20 : index == 22 ? 21 : index];
    return 1;
  default:
    return 0;
  }
}

int StationTarget::SetRegister(int index, uint32_t value) {
  int kind = State().cpuKind;
  if (kind == CPU_TAVO || kind == CPU_UNKNOWN)
    return 0;
  if (kind == CPU_OKUMO) {
    if (index > 64)
      return 1;
    InvalidateRegisters();
    WriteOkumoRegister(index == 64 ? 59 : index == 32 ? 58 : index, value);
    return 1;
  }
  if (!FetchRecord(*this))
    return 0;
  uint32_t w[64];
  std::memcpy(w, RunCtl().w, sizeof w);
  InvalidateRegisters();
  switch (kind) {
  case CPU_SABIK:
  case CPU_PINDAR: {
    static constexpr uint32_t kMask[] = {0x1, 0x10, 0x200, 0x100, 0x80};
    if (index == 1 && kind == CPU_PINDAR) {
      WriteRegister(0x1000, (value >> 8) & 0xFF);
      WriteRegister(0x10, value & 0xFF);
    } else if (index >= 0 && index <= 4) {
      WriteRegister(kMask[index], value);
    } else if (kind == CPU_PINDAR && index == 5) {
      return WritePageRegister(*this, WINDOW_PROGRAM, value);
    } else if (kind == CPU_PINDAR && index == 6) {
      if (!PagedPcTakes(*this, value))
        return 0;
      WriteRegister(0x100, value & 0xFFFF);
    } else {
      return 0;
    }
    return 1;
  }
  case CPU_TENNO: {
    static constexpr uint32_t kMask[] = {0x4, 0x10, 0x20, 0x200, 0x100, 0x80};
    if (index < 0 || index > 5)
      return 0;
    WriteRegister(kMask[index], value);
    return 1;
  }
  case CPU_CORLA:
    switch (index) {
    case 0:
      WriteRegister(0x4, ((value & 0xFF) << 8) | (w[0] & 0xFF));
      return 1;
    case 1:
      WriteRegister(0x4, (w[0] & 0xFF00) | (value & 0xFF));
      return 1;
    case 2:
      WriteRegister(0x80, value);
      return 1;
    case 3:
    case 4:
    case 5:
      WriteRegister(0, value);
      return 1;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
      WriteRegister(0x4u << (index - 6), value);
      return 1;
    case 11:
      return WritePageRegister(*this, WINDOW_PROGRAM, value);
    case 12:
      return WritePageRegister(*this, WINDOW_EXTRA, value);
    case 13:
      return WritePageRegister(*this, WINDOW_DATA, value);
    case 14:
      if (!PagedPcTakes(*this, value))
        return 0;
      WriteRegister(0x40, value & 0xFFFF);
      return 1;
    default:
      return 0;
    }
  case CPU_ULMAR: {
    static constexpr uint32_t kMasks[] = {0x4,     0x4,     0x4,    0x8,    0x400,  0x400,
                                          0x400,   0x400,   0x800,  0x400,  0x100,  0x200,
                                          0x10000, 0x20000, 0x1000, 0x2000, 0x8000, 0x4000};
    if (index == 0) {
      WriteRegister(0x4, ((value & 0xFF) << 8) | (w[0] & 0xFF));
    } else if (index == 1) {
      WriteRegister(0x4, (w[0] & 0xFF00) | (value & 0xFF));
    } else if (index >= 4 && index <= 7) {
      int shift = 4 * (7 - index);
      WriteRegister(0x400, (w[8] & ~(0xFu << shift)) | ((value & 0xF) << shift));
    } else if (index == 8) {
      WriteRegister(0x800, value & 0xF);
    } else if (index == 22) {
      uint32_t low = value & 0xFFFF;
      if (low < 6)
        WriteRegister(0x200, (w[7] & ~0xFu) | ((w[7] - 1) & 0xF));
      WriteRegister(0x100, (value - 6) & 0xFFFF);
    } else if (index >= 2 && index <= 17) {
      WriteRegister(kMasks[index], value);
    } else {
      return 0;
    }
    return 1;
  }
  case CPU_VESTRA: {
    if (index < 0 || index > 22)
      return 0;
    int word = index == 20 ? 22 : index == 21 ? 20 : index == 22 ? 21 : index;
    WriteRegister(1u << word, value);
    return 1;
  }
  default:
    return 0;
  }
}

int StationTarget::GetPC(uint32_t *pc) {
  RunState &r = RunCtl();
  if (!r.pcValid || !StillCurrent(r.pcAt)) {
    uint32_t w[64] = {};
    bool read = true;
    switch (State().cpuKind) {
    case CPU_CORLA:
      read = Server().GetCPURegisters(0x40, w) == SERVER_COMPLETE;
      r.pc = PagedAddress(w[0] & 0xFFFF);
      break;
    case CPU_ULMAR:
      read = Server().GetCPURegisters(0x300, w) == SERVER_COMPLETE;
      r.pc = ((w[1] & 0xF) << 16) | (w[0] & 0xFFFF);
      break;
    case CPU_VESTRA:
      read = Server().GetCPURegisters(0x10000, w) == SERVER_COMPLETE;
      r.pc = w[0];
      break;
    case CPU_OKUMO:
      read = ReadGroups({{3, 0x800}}, w, 1) == SERVER_COMPLETE;
      r.pc = w[0];
      break;
    case CPU_SABIK:
    case CPU_PINDAR:
    case CPU_TENNO:
      read = FetchRecord(*this);
      r.pc = PagedAddress(RunCtl().w[State().cpuKind == CPU_TENNO ? 4 : 3] & 0xFFFF);
      break;
    default:
      break;
    }
    // A pc the station did not give (its link failed) is no pc: kept, a halt would be reported at 0.
    if (!read) {
      if (pc)
        *pc = 0;
      return 0;
    }
    r.pcValid = true;
    r.pcAt = NowMs();
  }
  if (pc)
    *pc = r.pc;
  return 1;
}

int StationTarget::SetPC(uint32_t pc) {
  int kind = State().cpuKind;
  switch (kind) {
  case CPU_SABIK:
    WriteRegister(0x100, pc);
    break;
  case CPU_TENNO:
    WriteRegister(0x100, pc);
    break;
  case CPU_PINDAR:
  case CPU_CORLA:
    if (WindowOf(pc) == WINDOW_PROGRAM)
      WritePageRegister(*this, WINDOW_PROGRAM, pc >> 16);
    else
      pc &= 0xFFFF;
    WriteRegister(kind == CPU_CORLA ? 0x40 : 0x100, pc & 0xFFFF);
    break;
  case CPU_ULMAR: {
    uint32_t w[2] = {};
    Server().GetCPURegisters(0x200, w);
    uint32_t values[2] = {pc & 0xFFFF, (w[0] & ~0xFu) | ((pc >> 16) & 0xF)};
    Server().SetCPURegisters(0x300, values);
    break;
  }
  case CPU_VESTRA:
    WriteRegister(0x10000, pc);
    break;
  case CPU_OKUMO:
    WriteOkumoRegister(59, pc);
    break;
  default:
    break;
  }
  RunCtl().recordValid = false;
  RunCtl().pc = pc;
  RunCtl().pcValid = true;
  RunCtl().pcAt = NowMs();
  return 1;
}

// ---- Run control ----

namespace {
// The FLASH programmer's question before a run, step, stop or reset while modules are selected.
bool FlashRefuses() { return Seams().confirmRun && Seams().confirmRun() != 0; }
} // namespace

int StationTarget::Run() {
  if (FlashRefuses())
    return 0;
  if (!connected_ || haltCode_ == 0)
    return 0;
  if (!TakeEarlierEvents())
    return 0;
  return StartProgram();
}

int StationTarget::StartProgram() {
  stopAsked_ = false;
  uint32_t pc = 0;
  GetPC(&pc);
  if (StepOverNeeded(pc)) {
    // The step executes the program's own instruction: a breakpoint left in it at the halt goes for the
    // step, and the installation places it again.
    LiftBreakpointsIn(*this, pc, kLongestInstruction);
    uint32_t count = 1;
    Server().StepTargetProgram(0, &count);
    InvalidateRegisters();
  }
  if (!PlacePointsForStart())
    return 0;
  InvalidateRegisters();
  int kind = State().stationKind;
  RunState &r = RunCtl();
  if ((kind == STATION_FENNICKC && State().cpuKind == CPU_CORLA && Server().AnalyzerResourcesBusy()) ||
      kind == STATION_PRYDE) {
    Server().StartTargetProgram(1, 0);
    r.tagStart = true;
  } else {
    Server().StartTargetProgram(3, 0);
    r.tagStart = false;
  }
  haltCode_ = 0;
  stateChanged_ = 1;
  if (Seams().analyzerRunning)
    Seams().analyzerRunning();
  return 1;
}

bool StationTarget::PlacePointsForStart() {
  uint32_t failing = 0;
  if (!InstallBreakpoints(*this, &failing)) {
    DB_Message("Was not able to set the breakpoint at %X", failing);
    return false;
  }
  if (analyzerPresent_ && Seams().armForWatchpoints)
    Seams().armForWatchpoints();
  return true;
}

bool StationTarget::SendReset(uint8_t *values) {
  // The control point list enters the breakpoints into the target's table; they reach the program's code
  // (or the station's table) only when they are installed, as Run installs them.
  bool go = (values[1] & 0x02) != 0 && ActivateBreakpoints(GetTheContext()) && PlacePointsForStart();
  if (!go)
    values[1] &= static_cast<uint8_t>(~0x02);
  // The resets of the connection come before anything is reported.
  if (connected_)
    TakeEarlierEvents();
  Server().TargetReset(values);
  return go;
}

int StationTarget::Step(uint32_t *pc) {
  if (FlashRefuses())
    return 0;
  if (haltCode_ == 0)
    return 1;
  // A single step runs without the breakpoints.
  LiftBreakpoints(*this);
  InvalidateRegisters();
  uint32_t count = 1;
  Server().StepTargetProgram(0, &count);
  RunCtl().pcValid = false;
  GetPC(pc);
  haltCode_ = -25;
  // The step is its caller's to report (the step commands show it and refresh the windows): the poll must
  // not report the same halt again. The analyzer recorded the step's cycles: its frames are read anew.
  RunCtl().lastReported = haltCode_;
  stateChanged_ = 0;
  if (Seams().analyzerContext)
    Seams().analyzerContext(cpu_, State().mcuId, Server().PruAddressMask());
  return 1;
}

int StationTarget::Stop() {
  if (FlashRefuses())
    return 0;
  stopAsked_ = true;
  if (haltCode_ == 0) {
    if (!TakeEarlierEvents())
      return 0;
    // The program stopped by itself before the stop (at a breakpoint): the poll reports that halt, with
    // the pc where it stopped.
    if (haltCode_ != 0)
      return 1;
  }
  InvalidateRegisters();
  haltCode_ = -392;
  int result = MemoryResult(Server().StopTargetProgram());
  // The program may have halted at a breakpoint after the events were taken above and before the stop
  // reached the station: the report of that halt comes after the stop.
  if (result)
    TakeHaltBeforeStop();
  return result;
}

int StationTarget::Reset() {
  if (FlashRefuses())
    return 0;
  // A reset configuration with GO leaves the program running, and the poll must report it so.
  haltCode_ = ResetSequence(false) ? -29 : 0;
  stateChanged_ = 1;
  return 1;
}

int StationTarget::GetWatchpointHit(uint32_t *address, uint32_t *second) {
  if (address)
    *address = RunCtl().hitAddress;
  if (second)
    *second = 0;
  return haltCode_ == -257 ? 1 : 0;
}

int StationTarget::GetCycleCount(uint32_t *count) {
  if (count)
    *count = 0;
  return 0;
}

int StationTarget::HandleEvent(const StationEvent &event) {
  RunState &r = RunCtl();
  int kind = State().stationKind;
  uint16_t flags = event.Value();
  uint32_t value = event.First();
  switch (event.Kind()) {
  case 0: {
    // A halt is news only of a program that runs: one that comes while the program stands (after a
    // reset, a stop or a step) is the late report of the run before, and its pc is no longer the pc.
    if (haltCode_ != 0)
      break;
    // The station reports the pc's 16 bits: inside a bank window its page is read with it (GetPC).
    if (flags != 0 && !(value <= 0xFFFF && WindowOf(value) >= 0)) {
      r.pc = value;
      r.pcValid = true;
      r.pcAt = NowMs();
    }
    // Which trigger stopped the station: a watchpoint, a breakpoint on a banked address, or neither.
    auto analyzerHit = [&](int neither) {
      int hit = Seams().findWatchpointHit ? Seams().findWatchpointHit(&r.hitLabel, &r.hitAddress) : 0;
      haltCode_ = hit == 1 ? -257 : hit == 2 ? -272 : neither;
    };
    if (analyzerPresent_ && (flags & 0x40)) {
      analyzerHit(-394);
    } else if (flags & (0x800 | 0x10)) {
      haltCode_ = -9;
    } else if (flags & 0x20) {
      haltCode_ = -395;
      r.writeProtectAddress = value;
    } else if (analyzerPresent_ && (flags & 0x1)) {
      analyzerHit(-400);
    } else if ((flags & 0x80) && StationHasRealTimeKinds(kind)) {
      haltCode_ = -392;
    } else if ((flags & 0x200) && StationHasRealTimeKinds(kind)) {
      haltCode_ = -384;
    } else {
      int bit = LowestBit(flags, 14);
      if (bit < 0)
        haltCode_ = -386;
      else if (bit != 7)
        haltCode_ = -400 + bit;
    }
    break;
  }
  case 1: {
    const char *text = (flags & 0x2)                 ? "in Reset"
                       : (flags & 0x1) && r.tagStart ? "running (TAG)"
                       : (flags & 0x1)               ? "running"
                                                     : "Backgnd";
    if (runItem_ > 0)
      SB_SetStatusText(runItem_, text);
    if ((flags & 0x1) && !(flags & 0x2)) {
      haltCode_ = 0;
    } else if (haltCode_ == 0 && !(StationHasRealTimeKinds(kind) && (flags & 0xC))) {
      haltCode_ = -9;
    }
    if (powerItem_ > 0)
      SB_SetStatusText(powerItem_, (flags & 0x10) ? "Pwr: On" : "Pwr: Off");
    break;
  }
  case 2:
    if (flags == 1)
      haltCode_ = -450;
    else if (!(haltCode_ == 0 && (kind == STATION_FENNICKA || kind == STATION_FENEVALA)))
      haltCode_ = -449;
    break;
  case 3:
    r.analyzerArmed = flags & 0x1;
    if (Seams().analyzerArmed)
      Seams().analyzerArmed(r.analyzerArmed);
    break;
  case 4:
    if (flags >= 1 && flags <= 13) {
      char text[64] = "";
      GetStatusText(flags - 500, text);
      DB_Message("%s", text);
      haltCode_ = flags - 500;
    }
    break;
  case 5: {
    int bit = LowestBit(flags, 16);
    if (bit >= 0)
      haltCode_ = -550 + bit;
    break;
  }
  case 6:
    if (flags & 0x1)
      haltCode_ = -600;
    else if (flags & 0x2)
      haltCode_ = -599;
    else if (flags & 0x4)
      haltCode_ = -598;
    else if (flags & 0x8)
      haltCode_ = -597;
    break;
  case EVENT_UNLOCKED:
    haltCode_ = -270;
    stateChanged_ = 1;
    break;
  case EVENT_RESYNC: {
    // A server without a serial line (the station reached over TCP) knows no rate and answers 0: the rate in
    // use stays the one this target keeps, which the status bar and Communication... show.
    uint32_t baud = baud_;
    if (Server().GetBaudRate(&baud) == SERVER_COMPLETE && baud != 0 && baud != baud_) {
      baud_ = baud;
      if (baudItem_ > 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%u'%03u", baud / 1000, baud % 1000);
        SB_SetStatusText(baudItem_, text);
      }
    }
    break;
  }
  default:
    break;
  }
  return haltCode_;
}

namespace {

// Whether the event is the halt of the program at a breakpoint (or in background), the halt that the poll
// judges by the breakpoints at the pc.
bool BreakpointHalt(const StationTarget &t, const StationEvent &event) {
  uint16_t flags = event.Value();
  return event.Kind() == 0 && (flags & (0x800 | 0x10)) && !(t.AnalyzerPresent() && (flags & 0x40));
}

// Takes the station's pending events; false when the station went away. With `afterStop`, a breakpoint's
// halt reported after the stop (haltCode -392) replaces the stop's halt.
void DrainEvents(StationTarget &t, int16_t *last, bool afterStop = false) {
  StationEvent event;
  int16_t r;
  do {
    r = Server().PollStationEvent(&event);
    if (r == SERVER_ASYNC || r == SERVER_QEMPTY) {
      if (t.HaltCode() == -20)
        t.SetHaltCode(-271);
      if (afterStop && t.HaltCode() == -392 && BreakpointHalt(t, event))
        t.SetHaltCode(0);
      t.HandleEvent(event);
    } else if (r == SERVER_NOCONNECT) {
      t.SetHaltCode(-20);
    } else if (r == SERVER_TPINRESET) {
      uint32_t baud = 0;
      Server().GetBaudRate(&baud);
    } else if (r == SERVER_NOASYNC) {
      RunCtl().holdUntil = NowMs() + 500;
      RunCtl().holding = true;
      if (State().stationKind == STATION_SOLVO && t.HaltCode() == 0)
        Server().GetEmulatorState();
    }
  } while (r == SERVER_ASYNC);
  *last = r;
}

} // namespace

void StationTarget::StationLost() {
  if (connected_) {
    noLinkReason_ = LostLinkText();
    DisconnectStation();
  }
  stateChanged_ = 1;
  haltCode_ = -271;
  State().stationKind = STATION_NONE;
  if (menu_)
    SetMenu(menu_);
}

bool StationTarget::TakeEarlierEvents() {
  Server().AskForEventsAgain();
  int16_t last = 0;
  DrainEvents(*this, &last);
  if (last == SERVER_USRBREAK) {
    StationLost();
    return false;
  }
  // What comes after the command is news at once: the quiet station of a moment ago does not hold it back.
  RunCtl().holding = false;
  Server().AskForEventsAgain();
  return connected_ && haltCode_ != -20;
}

void StationTarget::TakeHaltBeforeStop() {
  Server().AskForEventsAgain();
  int16_t last = 0;
  DrainEvents(*this, &last, true);
  if (last == SERVER_USRBREAK) {
    StationLost();
    return;
  }
  RunCtl().holding = false;
  Server().AskForEventsAgain();
}

int StationTarget::PollState(int *state, uint32_t *pcOut) {
  RunState &r = RunCtl();
  if (!connected_) {
    if (state)
      *state = haltCode_;
    return 0;
  }
  // A link lost during a paint is taken up by the next poll, hold or not, so that the loss is reported
  // while the command file is still running.
  bool holding = r.holding && static_cast<int32_t>(r.holdUntil - NowMs()) > 0 && !Server().LossPending();
  if (stateChanged_ || holding) {
    // The wait paces the idle turns that poll an idle station; a command that polls between its lines
    // goes on at once.
    if (!TC_CommandPolling())
      WaitMs(50);
  } else {
    r.holding = false;
    int16_t last = 0;
    DrainEvents(*this, &last);
    if (last == SERVER_USRBREAK)
      StationLost();
  }
  bool report = stateChanged_ || haltCode_ != r.lastReported;
  uint32_t pc = 0;
  bool pcRead = false;
  bool triggered = report && haltCode_ == -272;
  if (triggered || (report && haltCode_ == -9)) {
    ParkBreakpoints(*this);
    r.pcValid = false;
    GetPC(&pc);
    pcRead = true;
    // Where the breakpoint that halted the program stands: its opcode before the pc, or the pc itself.
    uint32_t at = pc;
    int hit;
    if (triggered) {
      // A breakpoint on a banked address halts through the bus analyzer, whose trigger tells the pages
      // apart only by the page bits on the logic clips: a halt on the same window address in another page
      // is the hit of a breakpoint there, or of none, and then the program goes on.
      haltCode_ = -9;
      bool otherPage = pc != r.hitAddress && (pc & 0xFFFF) == (r.hitAddress & 0xFFFF);
      if (!otherPage)
        at = pc = r.hitAddress;
      hit = CountHit(pc, pc);
      if (hit < 0 && otherPage)
        hit = 1;
    } else {
      if (IsSwiBreak(pc)) {
        uint32_t count = 1;
        Server().StepTargetProgram(0, &count);
        int16_t last = 0;
        int keep = haltCode_;
        DrainEvents(*this, &last);
        haltCode_ = keep;
        SetPC(pc - 1);
        pc -= 1;
      }
      at = OpcodeAddress(pc);
      hit = CountHit(pc, at);
    }
    if ((hit == 1 || hit == 3) && stopAsked_) {
      // A stop (S, or the one that places a breakpoint set while the program runs) found the program at a
      // hit that does not end the run: the hit is counted, and the halt is the stop's, with the pc on the
      // breakpoint, where the next run steps over it. The debugger judges it as any other halt by a stop:
      // S's stands, the other lets the program go on; a hit taken for the breakpoint's own halt would end
      // the run at a count that has not run down.
      if (hit == 1 && at != pc) {
        pc = at;
        SetPC(pc);
      }
      haltCode_ = -392;
    } else if (hit == 1 || hit == 3) {
      // The breakpoint's count is not used up: the program goes on from the breakpoint's address, where
      // the instruction that the swapped opcode replaced is still to be executed (Run steps over it).
      if (hit == 1 && at != pc)
        SetPC(at);
      stateChanged_ = 0;
      haltCode_ = -270;
      if (!FlashRefuses() && StartProgram())
        stateChanged_ = 0;
      // The program's next halt is news at once, as after any start: the quiet station before this halt
      // does not hold it back.
      r.holding = false;
      Server().AskForEventsAgain();
      r.lastReported = 0;
      if (state)
        *state = haltCode_;
      return 0;
    } else if (hit == 0) {
      if (at != pc) {
        pc = at;
        SetPC(pc);
      }
    } else if (hit == 2) {
      // The hardware breakpoint halted after its address: the pc stays.
    } else if (r.vectorCount > 0 && r.handlerSize > 0 && pc >= r.handlerBase &&
               pc < r.handlerBase + static_cast<uint32_t>(r.vectorCount * r.handlerSize)) {
      LiftBreakpointsIn(*this, pc, kLongestInstruction);
      uint32_t count = 1;
      Server().StepTargetProgram(0, &count);
      int vector = static_cast<int>((pc - r.handlerBase) / static_cast<uint32_t>(r.handlerSize));
      haltCode_ = (r.vectors[vector / 8] >> (vector % 8)) & 1 ? vector : -10;
      r.pcValid = false;
      GetPC(&pc);
    } else if (Breakpoints().moduleState == 3 && !Breakpoints().watchpoints.empty()) {
      // The breakpoint module in its watchpoint mode broke into background at the access it watches.
      const WatchpointRecord &w = Breakpoints().watchpoints.front();
      r.hitAddress = w.first;
      r.hitLabel = w.label;
      haltCode_ = -257;
    } else {
      haltCode_ = -10;
      // A break opcode that this debugger did not place (the program's own, one left by another session)
      // stopped the program as one of its breakpoints would, with the pc past it: the stop is at the
      // opcode, and that is the address reported. The pc stays, so that a run goes on after it.
      if (at != pc && BreakOpcodeAt(*this, at))
        pc = at;
    }
  }
  // A link given up while the halt was taken (its pc, a breakpoint's count or condition) is what the poll
  // reports: not a halt at a pc that nobody read.
  if (LinkGivenUp())
    StationLost();
  report = stateChanged_ || haltCode_ != r.lastReported;
  if (report) {
    InvalidateRegisters();
    r.lastReported = haltCode_;
    stateChanged_ = 0;
    if (haltCode_ != 0) {
      ParkBreakpoints(*this);
      ForgetClearedBreakpoints();
      if (!pcRead)
        GetPC(&pc);
      if (Seams().analyzerContext)
        Seams().analyzerContext(cpu_, State().mcuId, Server().PruAddressMask());
    } else {
      pc = 0;
      if (Seams().analyzerRunning)
        Seams().analyzerRunning();
    }
    if (state)
      *state = haltCode_;
    if (pcOut)
      *pcOut = pc;
    return 1;
  }
  if (state)
    *state = haltCode_;
  return 0;
}

int StationTarget::RunAndWait(uint32_t address, uint32_t timeoutMs) {
  if (!connected_)
    return 0;
  int16_t last = 0;
  DrainEvents(*this, &last);
  if (haltCode_ == -20)
    return 0;
  if (haltCode_ != 0) {
    // The debugger's own code runs without the program's breakpoints.
    LiftBreakpoints(*this);
    SetPC(address);
    InvalidateRegisters();
    Server().StartTargetProgram(3, address);
    haltCode_ = 0;
  }
  uint32_t start = NowMs();
  uint32_t limit = timeoutMs + static_cast<uint32_t>(SD_GetTimeResolution());
  while (haltCode_ == 0 && NowMs() - start <= limit) {
    StationEvent event;
    int16_t r = Server().PollStationEvent(&event);
    if (r == SERVER_ASYNC || r == SERVER_QEMPTY)
      HandleEvent(event);
    else if (r == SERVER_NOCONNECT || r == SERVER_USRBREAK)
      break;
    else if (haltCode_ == 0)
      WaitMs(10);
  }
  if (haltCode_ == -9 || haltCode_ == -10)
    haltCode_ = -12;
  stateChanged_ = 1;
  if (haltCode_ == 0) {
    CL_Error("<Timeout>");
    return 0;
  }
  return 1;
}

// ---- CATCHTRAPS ----

int StationTarget::CatchTraps(tagSC_Reader *reader) {
  RunState &r = RunCtl();
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_QUESTION) {
    CL_Printf("CATCHTRAPS {<MinVector> ['-' <MaxVector>] [','] } [':' <WSPAdr>[':' <tabAdr>]]\n");
    return 1;
  }
  if (r.vectorCount == 0 || r.handlerSize == 0) {
    CL_Error("Trap catching is not available for this MCU\n");
    return 0;
  }
  uint8_t set[16] = {};
  int highest = r.vectorCount - 1;
  auto clamp = [&](int v) {
    if (v < r.lowestVector) {
      CL_Printf("Vector number too small (%d < %d)\n", v, r.lowestVector);
      v = r.lowestVector;
    }
    if (v > 255 || v >= r.vectorCount) {
      CL_Printf("Vector number too big (%d > %d)\n", v, highest);
      v = highest;
    }
    return v;
  };
  while (reader->token == SC_NUMBER) {
    int first = clamp(static_cast<int>(reader->number));
    int last = first;
    reader->token = DSC_Scan(reader);
    if (reader->token == SC_MINUS) {
      reader->token = DSC_Scan(reader);
      if (reader->token != SC_NUMBER) {
        SC_ReportError(reader, "number expected");
        return 0;
      }
      last = clamp(static_cast<int>(reader->number));
      reader->token = DSC_Scan(reader);
    }
    for (int v = first; v <= last; ++v)
      set[v / 8] |= static_cast<uint8_t>(1u << (v % 8));
    if (reader->token == SC_COMMA)
      reader->token = DSC_Scan(reader);
  }
  uint32_t base = r.handlerBase, table = r.tableAddress;
  if (reader->token == SC_COLON) {
    reader->token = DSC_Scan(reader);
    if (reader->token != SC_NUMBER) {
      SC_ReportError(reader, "number expected");
      return 0;
    }
    base = reader->number;
    reader->token = DSC_Scan(reader);
    if (reader->token == SC_COLON) {
      reader->token = DSC_Scan(reader);
      if (reader->token != SC_NUMBER) {
        SC_ReportError(reader, "number expected");
        return 0;
      }
      table = reader->number;
      reader->token = DSC_Scan(reader);
    }
  }
  if (!DSC_EndReached(reader))
    return 0;
  // A handler that lands on an entry of the vector table would overwrite another vector.
  uint32_t tableEnd = table + static_cast<uint32_t>(r.vectorCount * r.entrySize);
  for (int v = 0; v < r.vectorCount; ++v) {
    if (!((set[v / 8] >> (v % 8)) & 1))
      continue;
    uint32_t handler = base + static_cast<uint32_t>(v * r.handlerSize);
    if (handler + static_cast<uint32_t>(r.handlerSize) > table && handler < tableEnd) {
      CL_Error("The handler of vector %d at 0x%X lies in the vector table (0x%X..0x%X)\n", v, handler, table,
               tableEnd - 1);
      return 0;
    }
  }
  std::memcpy(r.vectors, set, sizeof set);
  r.handlerBase = base;
  r.tableAddress = table;
  for (int v = 0; v < r.vectorCount; ++v) {
    if (!((set[v / 8] >> (v % 8)) & 1))
      continue;
    uint32_t handler = base + static_cast<uint32_t>(v * r.handlerSize);
    uint32_t entry = table + static_cast<uint32_t>(v * r.entrySize);
    if (r.entrySize == 2)
      WriteWord(entry, 0, handler, 2);
    else
      WriteLong(entry, 0, handler, 2);
    WriteBlock(handler, 0, r.handler, static_cast<uint32_t>(r.handlerSize), 2);
  }
  return 1;
}

} // namespace kobrin
