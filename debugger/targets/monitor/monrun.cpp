// The monitor target's registers, run control, polling, breakpoints and terminal object.
#include <cstdio>
#include <cstring>

#include "debugger/base/cmdfile.h"
#include "debugger/base/context.h"
#include "debugger/base/memcmds.h"
#include "debugger/targets/monitor/mondialogs.h"
#include "debugger/targets/monitor/montarget.h"

namespace {

constexpr uint32_t kSciControl2 = 0xC3; // serial port 0 control register 2
constexpr uint32_t kReceiverInterrupt = 0x20;
constexpr const char *kLostLinkText =
    "Communication was lost. Check connection to target and click on 'Retry' to reconnect or 'Abort' to "
    "close connection.";
// What a run without a display, which has nobody to answer the question, says in its place.
constexpr const char *kLostLinkUnattended =
    "Communication was lost. The link to the board is given up: once the board answers again, SET tellmon "
    "connects it again, and LOAD loads the program again.";

struct RegisterRow {
  int index;
  const char *command;
};
constexpr RegisterRow kRegisterRows[] = {{0, "a %X"}, {1, "b %X"},  {2, "ccr %X"}, {6, "d %X"},  {7, "x %X"},
                                         {8, "y %X"}, {9, "sp %X"}, {10, "pc %X"}, {14, "pc %X"}};

bool RegisterValue(const MonitorRegisters &r, int index, uint32_t &value) {
  switch (index) {
  case 0:
    value = r.a;
    return true;
  case 1:
    value = r.b;
    return true;
  case 2:
    value = r.ccr;
    return true;
  case 6:
    value = r.d;
    return true;
  case 7:
    value = r.x;
    return true;
  case 8:
    value = r.y;
    return true;
  case 9:
    value = r.sp;
    return true;
  case 10:
  case 14:
    value = r.pc;
    return true;
  case 11:
  case 12:
  case 13:
    value = 0;
    return true;
  default:
    return false;
  }
}

constexpr IOB_ItemData kTerminalItems[] = {
    {"SerialInput", 0, 0x12A7, 0, 0},
    {"SerialOutput", 0, 0x12A7, 0, 0},
};

} // namespace

// ---- Terminal object ----

MonitorTerminal::MonitorTerminal(MonitorTarget *owner) : IOBase("Sci0_Class", "Sci0"), owner_(owner) {
  Create("TargetObject", 2, kTerminalItems);
}

MonitorTerminal::~MonitorTerminal() { Destroy(); }

int MonitorTerminal::Write(uint32_t index, uint32_t value, int width) {
  if (index == 0 && owner_)
    owner_->TerminalInput(static_cast<int>(value & 0xFF));
  return IOBase::Write(index, value, width);
}

int MonitorTarget::TerminalRequestPending() {
  SetFetchUnit(4);
  uint32_t marker = 0;
  return ReadWord(terminalBase_ + 2, 0, &marker, 2) && marker == 0x5A5A;
}

void MonitorTarget::TerminalOutput() {
  SetFetchUnit(16);
  uint32_t text = 0;
  if (ReadWord(terminalBase_ + 4, 0, &text, 2))
    for (int i = 0; i < 127; ++i) {
      uint32_t c = 0;
      if (!ReadByte(text + static_cast<uint32_t>(i), 0, &c, 2) || c == 0)
        break;
      if (terminal_)
        terminal_->Output(c);
    }
  WriteWord(terminalBase_ + 2, 0, 0, 2);
}

int MonitorTarget::TerminalInput(int c) {
  // Without a terminal buffer there is nothing to check: it would read and write target address 2.
  if (terminalBase_ == 0)
    return 1;
  MonitorLink &link = MON_Link();
  if (static_cast<int32_t>(link.Now() - nextInput_) < 0)
    return 0;
  SetFetchUnit(2);
  uint32_t word = 0;
  ReadWord(terminalBase_, 0, &word, 2);
  if (word & 0x100) {
    nextInput_ = link.Now() + 100;
    return 0;
  }
  if (link.evb) {
    WriteWord(terminalBase_, 0, static_cast<uint32_t>(c & 0xFF) | 0x100, 2);
  } else {
    WriteByte(terminalBase_ + 1, 0, static_cast<uint32_t>(c & 0xFF), 2);
    WriteByte(terminalBase_, 0, 1, 2);
  }
  return 1;
}

// ---- Registers ----

int MonitorTarget::ReadRegisters() {
  MonitorLink &link = MON_Link();
  if (link.regs.valid)
    return 1;
  if (!link.Exchange("rd", link.reply))
    return 0;
  return ParseRegisterDisplay(link.reply, link.regs);
}

int MonitorTarget::GetRegister(int index, uint32_t *value) {
  MonitorLink &link = MON_Link();
  uint32_t v = 0;
  bool have = (link.connected && link.regs.valid) || link.running || (link.connected && ReadRegisters());
  if (!have || !RegisterValue(link.regs, index, v)) {
    if (value)
      *value = 0;
    return 0;
  }
  if (value)
    *value = v;
  return 1;
}

int MonitorTarget::SetRegister(int index, uint32_t value) {
  MonitorLink &link = MON_Link();
  if (!link.connected || link.running)
    return 0;
  if (index >= 11 && index <= 13)
    return 1;
  for (const RegisterRow &row : kRegisterRows)
    if (row.index == index) {
      char command[32];
      std::snprintf(command, sizeof command, row.command, value);
      if (!link.Exchange(command, link.reply))
        return 0;
      return ParseRegisterDisplay(link.reply, link.regs);
    }
  return 0;
}

int MonitorTarget::GetPC(uint32_t *pc) { return GetRegister(10, pc); }

int MonitorTarget::SetPC(uint32_t pc) {
  MonitorLink &link = MON_Link();
  if (!link.connected || link.running)
    return 0;
  char command[32];
  std::snprintf(command, sizeof command, "pc %X", pc);
  int result = link.Exchange(command, link.reply);
  link.regs.valid = false;
  return result;
}

// ---- Breakpoints ----

int MonitorTarget::SetBreakpoint(uint32_t address, int, uint32_t count, uint32_t interval) {
  int i = 0;
  while (i < breakpointCount_ && breakpoints_[i].address != address)
    ++i;
  if (i == breakpointCount_) {
    // A full table takes no new address.
    if (breakpointCount_ == MON_MAX_BREAKPOINTS)
      return 0;
    ++breakpointCount_;
  }
  breakpoints_[i] = {address, static_cast<int32_t>(count), static_cast<int32_t>(interval), false};
  return 1;
}

// An address without a breakpoint here leaves the values as they are: the list keeps the counts of its points
// when it takes them out of a target that holds none (a reset of a stopped program).
int MonitorTarget::GetBreakpoint(uint32_t address, int, uint32_t *count, uint32_t *interval) {
  for (int i = 0; i < breakpointCount_; ++i)
    if (breakpoints_[i].address == address) {
      *count = static_cast<uint32_t>(breakpoints_[i].counter);
      *interval = static_cast<uint32_t>(breakpoints_[i].interval);
      return 1;
    }
  return 0;
}

// The monitor takes no breakpoint while the program runs ("nobr" and "br" need it stopped): one cleared then
// stays in the monitor until the next halt, where it lets the program go on without counting.
int MonitorTarget::ClearBreakpoint(uint32_t address, int) {
  // A halt still to be judged counts as the run: the poll lets the program go on from a point cleared now.
  if (installed_ && IsRunning()) {
    for (int i = 0; i < breakpointCount_; ++i)
      if (breakpoints_[i].address == address)
        breakpoints_[i].cleared = true;
    return 1;
  }
  for (int i = 0; i < breakpointCount_; ++i)
    if (breakpoints_[i].address == address) {
      for (int j = i; j + 1 < breakpointCount_; ++j)
        breakpoints_[j] = breakpoints_[j + 1];
      --breakpointCount_;
      break;
    }
  return 1;
}

int MonitorTarget::ClearAllBreakpoints() {
  breakpointCount_ = 0;
  return 1;
}

void MonitorTarget::InstallBreakpoints() {
  MonitorLink &link = MON_Link();
  if (installed_)
    return;
  for (int i = 0; i < breakpointCount_;)
    if (breakpoints_[i].cleared)
      ClearBreakpoint(breakpoints_[i].address, 0);
    else
      ++i;
  for (int i = 0; i < breakpointCount_; ++i) {
    if (!link.connected || link.running)
      continue;
    char command[32];
    std::snprintf(command, sizeof command, "br 0%X", breakpoints_[i].address);
    link.Exchange(command, link.reply);
  }
  // Without one there is nothing for "nobr" to take back.
  installed_ = breakpointCount_ > 0;
}

void MonitorTarget::RemoveBreakpoints() {
  MonitorLink &link = MON_Link();
  if (!installed_)
    return;
  if (link.connected && !link.running)
    link.Exchange("nobr", link.reply);
  installed_ = false;
}

int MonitorTarget::HitBreakpoint(uint32_t pc) {
  for (int i = 0; i < breakpointCount_; ++i) {
    MonitorBreakpoint &bp = breakpoints_[i];
    if (bp.address != pc)
      continue;
    if (bp.cleared)
      return 1;
    int32_t before = bp.counter--;
    if (before != 1)
      return 1;
    bp.counter = bp.interval;
    if (bp.interval == 0)
      ClearBreakpoint(pc, 0);
    return 0;
  }
  return -1;
}

// ---- Run control ----

// The registers read before a run are stale once it starts: those of its halt come from the monitor's
// display at the halt, or from "rd".
int MonitorTarget::Run() {
  MonitorLink &link = MON_Link();
  if (!link.connected || link.running)
    return 0;
  hitCounted_ = false;
  InstallBreakpoints();
  int result = 1;
  if (link.evb) {
    uint32_t ccr = 0;
    if (!GetRegister(2, &ccr))
      result = 0;
    else if (ccr & 0x10) {
      char command[32];
      std::snprintf(command, sizeof command, "ccr %X", ccr & ~0x10u);
      result = link.Exchange(command, link.reply);
    }
    SetFetchUnit(1);
    uint32_t control = 0;
    if (result && ReadByte(kSciControl2, 0, &control, 2)) {
      if (!(control & kReceiverInterrupt))
        result = WriteByte(kSciControl2, 0, control | kReceiverInterrupt, 2);
    } else {
      result = 0;
    }
    CacheFlush();
    link.regs.valid = false;
    // A start that failed on the way leaves the program where it stands, and the debugger knows it stopped.
    if (result) {
      link.running = true;
      link.haltCode = 0;
      result = link.SendCommand("g");
    }
  } else {
    CacheFlush();
    link.regs.valid = false;
    link.running = true;
    link.haltCode = 0;
    result = link.Exchange("g", link.reply, 1);
  }
  stateChanged_ = true;
  return result;
}

int MonitorTarget::Stop() {
  MonitorLink &link = MON_Link();
  if (!link.connected)
    return 0;
  CacheFlush();
  stateChanged_ = true;
  int result = 1;
  if (link.evb) {
    SetFetchUnit(1);
    link.running = false;
    link.SendCommand("\b");
    link.resume = false; // the stop is ours: the program stays stopped
    uint32_t control = 0;
    if (ReadByte(kSciControl2, 0, &control, 2))
      WriteByte(kSciControl2, 0, control & ~kReceiverInterrupt, 2);
  } else {
    result = link.Exchange("stop", link.reply);
    if (result && (std::strstr(link.reply, "Target Processor Has Been Stopped") ||
                   std::strstr(link.reply, "Target Processor Not Running")))
      link.running = false;
    else
      result = 0;
  }
  // A halt that the program made itself before the stop reached it (its message came in front of the stop's
  // answer, or was still to be judged) belongs to this stop.
  int32_t reached = link.haltNews;
  link.haltNews = 0;
  // The monitor takes "nobr" only once the program no longer runs: sent before, it would leave every
  // breakpoint set in the monitor, to stop later runs where the debugger has none.
  RemoveBreakpoints();
  // A link lost on the way keeps its code, so that the next poll asks about it instead of reporting a halt.
  if (!link.connected)
    return 0;
  link.haltCode = -1;
  if (reached == -9) {
    // The hit counts: one whose count runs out is the halt at the breakpoint, any other one the stop.
    uint32_t at = 0;
    if (GetPC(&at) && HitBreakpoint(at) == 0) {
      link.haltCode = -9;
      hitCounted_ = true;
    }
  } else if (reached != 0) {
    link.haltCode = reached;
  }
  return result;
}

int MonitorTarget::Step(uint32_t *pc) {
  MonitorLink &link = MON_Link();
  if (link.connected && !link.running) {
    CacheFlush();
    link.haltCode = -25;
    if (link.Exchange("t", link.reply, 1)) {
      const char *p = link.reply;
      while (*p && static_cast<unsigned char>(*p) >= 32)
        ++p;
      for (int i = 0; i < 2 && *p; ++i)
        ++p;
      if (ParseRegisterFields(p, link.regs)) {
        if (pc)
          *pc = link.regs.pc;
        // The step is its caller's to report: the poll must not report the same halt again.
        lastReported_ = link.haltCode;
        link.haltNews = 0;
        link.replyEvent = false;
        stateChanged_ = false;
        return 1;
      }
    }
  }
  if (pc)
    *pc = 0;
  return 0;
}

int MonitorTarget::Reset() {
  MonitorLink &link = MON_Link();
  if (!link.connected)
    return 0;
  int result = 1;
  if (!link.evb) {
    result = link.Exchange("reset", link.reply);
    // The reset renews the registers and memory and leaves the program stopped at its reset vector: nothing
    // read before may answer for them, and the next poll reports the reset, so that the windows show it.
    FlushCache();
    if (result && link.connected) {
      link.running = false;
      link.haltNews = 0;
      link.haltCode = -29;
      stateChanged_ = true;
      // The breakpoints of the run that the reset ended stay in the monitor until "nobr" takes them back;
      // left there, they would stop the next run where the debugger has none.
      RemoveBreakpoints();
    }
  } else {
    if (!resetReported)
      MonitorMessageBox("%s", MON_NO_EVB_RESET);
    result = 0;
  }
  resetReported = false;
  // The reset hook belongs to a reset that took place. The reset is reported first: reported by a poll
  // between the hook's commands, its status would land inside their output.
  if (result) {
    WN_Pass(kBusyText);
    StartOwnReplay("reset.cmd");
  }
  return result;
}

int MonitorTarget::PollState(int *state, uint32_t *pc) {
  MonitorLink &link = MON_Link();
  // One character from the line without waiting. A line that hung up (the board was switched off or
  // unplugged) brings no halt message ever: the link is lost, and the question about it is asked in this
  // poll rather than the next, which a command file that ends here would never make.
  char c = 0;
  int got = 0;
  if (!stateChanged_ && link.portOpen && link.connected && (got = link.TakeChar(&c)) < 0) {
    CacheFlush();
    stateChanged_ = true;
  }
  if (!link.connected && !link.givenUp) {
    if (LostLinkDialog(kLostLinkText, kLostLinkUnattended)) {
      if (link.portOpen)
        link.connected = SyncMonitor() != 0;
      if (!link.connected)
        link.connected = ConnectMonitor() != 0;
      link.haltCode = link.connected ? MON_READY : MON_NO_LINK;
    } else {
      link.givenUp = true;
      if (link.noLinkReason.empty())
        link.noLinkReason = "the link to the board on " + link.portText + " was lost";
      link.haltCode = MON_NO_LINK;
      link.connected = false;
      link.running = false;
      CloseMonitorPort();
      UpdateComponents(EV_TARGET_CHANGED, nullptr);
    }
    CacheFlush();
    RebuildMenu();
    stateChanged_ = true;
  }
  if (got > 0 && static_cast<unsigned char>(c) >= 32) {
    CacheFlush();
    stateChanged_ = link.ReadAsyncOutput(static_cast<unsigned char>(c)) != 0;
  }
  if (link.replyEvent) {
    CacheFlush();
    stateChanged_ = true;
    link.replyEvent = false;
  }
  if (!stateChanged_ && link.haltNews == 0 && link.haltCode == lastReported_) {
    *state = lastReported_;
    return 0;
  }
  // The halt is judged here: from now on the debugger knows whether the program runs on.
  link.haltNews = 0;
  if (link.haltCode == -9 && !hitCounted_) {
    uint32_t at = 0;
    GetPC(&at);
    RemoveBreakpoints();
    int hit = HitBreakpoint(at);
    if (hit == 1) {
      // A start that fails with the link still there leaves the program stopped: that is reported, never
      // a run that does not take place.
      if (Run() || link.running || !link.connected) {
        *state = lastReported_;
        return 0;
      }
      link.haltCode = -1;
    }
    // Without a terminal buffer there is no request to look for (it would read target address 2).
    if (hit == -1 && terminalBase_ != 0 && TerminalRequestPending()) {
      TerminalOutput();
      SetPC(at + 1);
      Run();
      stateChanged_ = link.haltCode != 0;
      *state = lastReported_;
      return 0;
    }
    if (hit == -1)
      link.haltCode = -10;
  }
  hitCounted_ = false;
  stateChanged_ = false;
  uint32_t at = 0;
  if (link.haltCode != 0) {
    CacheFlush();
    if (!GetPC(&at))
      at = 0;
  }
  if (pc)
    *pc = at;
  lastReported_ = link.haltCode;
  *state = lastReported_;
  return 1;
}

int MonitorTarget::RunAndWait(uint32_t address, uint32_t timeoutMs) {
  MonitorLink &link = MON_Link();
  if (!link.connected || link.evb)
    return 0;
  int state = 0;
  uint32_t pc = 0;
  while (PollState(&state, &pc)) {
  }
  if (lastReported_ != 0) {
    SetPC(address);
    link.Exchange("g", link.reply, 1);
    link.running = true;
    link.haltCode = 0;
    lastReported_ = 0;
  }
  uint32_t end = link.Now() + timeoutMs + link.timerResolution;
  while (lastReported_ == 0 && static_cast<int32_t>(link.Now() - end) < 0) {
    PollState(&state, &pc);
    link.Wait(1);
  }
  return lastReported_ != 0 ? 1 : 0;
}

int MonitorTarget::GetWatchpointHit(uint32_t *address, uint32_t *second) {
  if (address)
    *address = 0;
  if (second)
    *second = 0;
  return 0;
}

int MonitorTarget::AuxReserved1(int32_t, int32_t, int32_t *out) {
  if (out)
    *out = 0;
  return 0;
}

int MonitorTarget::AuxReserved2(int32_t, int32_t, int32_t *out) {
  if (out)
    *out = 0;
  return 0;
}
