#include "debugger/base/targetctl.h"
#include "debugger/base/environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

#include "debugger/base/cmdlog.h"
#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "platform/system.h"

namespace {

constexpr int kPrepareAll = 31;
constexpr int kDisassemblyFormat = 149;
constexpr int kMaxSourceSteps = 101;
// The most instructions that a source step executes of the handler of an interrupt taken on its way, one by
// one, before it lets the program run to the handler's return.
constexpr int kMaxHandlerSteps = 1000;

enum PendingMode { PENDING_NONE = 0, PENDING_STOP = 1, PENDING_SOURCE_OUT = 2, PENDING_SOURCE_OVER = 3 };

struct State {
  std::string appName;
  std::string targetName;
  uint32_t pendingAddress = 0;
  int pendingMode = PENDING_NONE;
  // The frame that a step over a call or a step out is to stop in: the stack pointer once that call has
  // returned. A recursive call returns to the same address deeper in the stack, and a halt there is not
  // the step's end.
  struct Frame {
    bool known = false;
    uint32_t sp = 0;
  } pendingFrame;
  // A source step's run to the return of an interrupt taken before the step had executed anything: the
  // statement where it returns is still to be stepped, although a statement starts there.
  bool stepUnmoved = false;
  int showAfterStop = 0;
  int stepRecord = 1;
  // RUNNING is shown once a run: a program that runs on after a halt that did not stand is no news.
  bool runningShown = false;
  // S was given during this run: the next halt stands, also one at a breakpoint whose count or condition
  // would let the program run on.
  bool stopAsked = false;
  // The temporary breakpoint that a run to an address (a step over or out, a run to the cursor) set for that
  // run, and the user's breakpoint there that it replaced: both belong to the run and end with it, wherever
  // the program stops (a breakpoint on the way, S, a reset), so that no later run stops there unasked.
  struct RunToPoint {
    bool made = false;
    uint32_t address = 0;
    std::unique_ptr<CTRLPT_BreakPoint> replaced;
  } runTo;
  // The breakpoint addresses placed into the target at the start of the run. A point deleted or disabled
  // while the program runs stays in the target until the next halt; a hit there is no reason to stop.
  std::vector<uint32_t> placed;
  // Points taken out of the target while the program ran: a halt there that was already under way is no
  // reason to stop either.
  std::vector<uint32_t> left;
  // The program was stopped to place a point set while it ran: the stop's halt lets it go on.
  bool goOnAfterStop = false;
  // Why the last SET installed no target, as its component said it; empty otherwise.
  std::string noTargetReason;
  // The instruction starts of each procedure of the loaded program that a breakpoint was judged in, by the
  // procedure's start: read while the program stands, for a point set while it runs (its code then holds the
  // break opcodes of the points placed). `whole` when they reach the procedure's end, else they reach the
  // furthest address judged.
  struct InstructionStarts {
    std::vector<uint32_t> starts;
    bool whole = false;
  };
  std::map<uint32_t, InstructionStarts> instructionStarts;
};
State gState;

struct HaltName {
  int code;
  const char *text;
};
constexpr HaltName kHaltNames[] = {
    {-1, "HALT"},
    {-2, "INDEX_ERR"},
    {-3, "NO_RETURN"},
    {-4, "FLOAT_ERR"},
    {-5, "UNIMP_PROC"},
    {-6, "STACK_OVFL"},
    {-7, "NEWPROC_ERR"},
    {-8, "COROUT_END"},
    {-9, "Breakpoint"},
    {-10, "ILLEGAL_BP"},
    {-11, "MON_READY"},
    {-12, "HALTED"},
    {-13, "KILLED"},
    {-14, "WAITING"},
    {-15, "ACTIVE"},
    {-16, "BLOCKED"},
    {-17, "READY"},
    {-18, "SUSPENDED"},
    {-19, "BAD_DESC"},
    {-20, "LINE_DOWN"},
    {-21, "PROG_END"},
    {-22, "NIL_PTR"},
    {-23, "SIM_READY"},
    {-24, "HEAP_ERR"},
    {-25, "SINGLE_STEP"},
    {-26, "ILL_INSTR"},
    {-28, "TERM_IO_REQ"},
    {-29, "RESET"},
    {-55, "Reset Vector undefined"},
    {-56, "Reset Vector 1 undefined"},
    {-57, "Reset Vector 2 undefined"},
    {-58, "Reset Vector 3 undefined"},
};
// Halts caused by a memory access: their text names the accessed address.
constexpr HaltName kAccessHaltNames[] = {
    {-49, "Read undefined"}, {-50, "No memory"}, {-51, "Address error"}, {-52, "Bus Error"},
    {-53, "MEM_WATCH"},      {-54, "Protected"}, {-257, "Watchpoint"},
};

template <typename... Args> std::string Format(const char *format, Args... args) {
  char text[1100];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

void Record(const std::string &text) { LogCmd(text.c_str()); }

// The target and its cpu when run control may act.
Target *ControlledTarget() {
  Target *target = GetTheTarget();
  return target && target->GetCpu() ? target : nullptr;
}

Target *IdleTarget() {
  Target *target = ControlledTarget();
  return target && !target->IsRunning() ? target : nullptr;
}

// The halts that end the link to the target, not the program.
bool LinkGone(int state) {
  return state == -20 || state == -271 || (state >= HALT_CLOSE_FIRST && state <= HALT_CLOSE_LAST);
}

uint32_t ReadPC(Target *target) {
  uint32_t pc = 0;
  target->GetPC(&pc);
  return pc;
}

CTRLPT_ControlPointList *List() { return GetTheControlPointList(); }

void DeleteTemporaryAt(uint32_t address) {
  CTRLPT_ControlPointList *list = List();
  if (!list)
    return;
  CTRLPT_BreakPoint *bp = list->FindBP(address);
  if (bp && bp->GetKind() == BP_TEMPORARY)
    list->DeleteOneBreakpoint(address, 0);
}

void ClearTargetPoints() {
  if (CTRLPT_ControlPointList *list = List()) {
    list->ClearAllBreakpointsOfTarget();
    list->ClearAllWatchpointsOfTarget();
  }
}

// The end of a run to an address: its temporary breakpoint goes, and the user's breakpoint it stood in for
// comes back.
void EndRunTo() {
  State::RunToPoint runTo = std::move(gState.runTo);
  gState.runTo = State::RunToPoint();
  if (!runTo.made)
    return;
  DeleteTemporaryAt(runTo.address);
  CTRLPT_ControlPointList *list = List();
  if (runTo.replaced && list && !list->FindBP(runTo.address))
    list->InsertBreakpoint(runTo.replaced.get());
}

// The working directory's fixed-name command file, played when it exists; one of another kind than a file (a
// FIFO, a folder) is named, and why it does not play.
void PlayFixedFile(const char *name) {
  std::string path = PLAT_FindFixedName(GetWorkingDir(), name, false);
  if (!path.empty() && TC_TheHooks().replay)
    TC_TheHooks().replay(path.c_str());
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// AUTOTEST, one of "OFF|ON", default OFF.
bool AutoTest() { return PE_WhichByKey("AUTOTEST", "OFF|ON", 0) == 1; }

bool IsStatementStart(uint32_t address) {
  auto hook = TC_TheHooks().isStatementStart;
  return !hook || hook(address);
}

// The stack pointer, read by the name the plug-ins give it.
bool ReadSP(CPU *cpu, uint32_t *sp) {
  char name[256];
  for (int index = 0; index < 64; ++index) {
    name[0] = '\0';
    if (!cpu->GetRegisterName(index, name) || !name[0])
      return false;
    name[sizeof name - 1] = '\0';
    if (std::strcmp(name, "SP") == 0)
      return cpu->GetRegister(index, sp) != 0;
  }
  return false;
}

// A step's run is to stop at `address` once the stack pointer is back at `sp` or above it.
void SetPending(uint32_t address, bool frameKnown, uint32_t sp) {
  gState.pendingAddress = address;
  gState.pendingFrame = State::Frame{frameKnown, sp};
}

// The pending location of a run over the call at the program counter: the address after the call, in the
// frame of the caller (the stack pointer as it is before the call).
void PendOverCall(Target *target, uint32_t next) {
  uint32_t sp = 0;
  bool known = ReadSP(target->GetCpu(), &sp);
  SetPending(next, known, sp);
}

// A halt at the pending location that lies in a call deeper than the step's frame (a recursive call
// returning to the same address).
bool DeeperThanPending(Target *target) {
  uint32_t sp = 0;
  return gState.pendingFrame.known && ReadSP(target->GetCpu(), &sp) && sp < gState.pendingFrame.sp;
}

// The bytes of the instruction that the plug-in's disassembler reads: from the target, as the plug-ins read
// memory. A byte that cannot be read makes the instruction unknown, not illegal.
struct InstructionBytes {
  Target *target = nullptr;
  uint32_t address = 0;
  bool unread = false;
} gFetch;

int FetchInstructionByte() {
  uint32_t value = 0;
  if (gFetch.target->ReadByte(gFetch.address++, 0, &value, 2) != 1)
    gFetch.unread = true;
  return static_cast<int>(value & 0xFF);
}

void StoppedHere() {
  if (gState.showAfterStop) {
    gState.showAfterStop = 0;
    DisplayREG_ASM();
  }
  UpdateComponents(EV_TARGET_STOPPED, nullptr);
}

// The run to the address after a call: pending location and the run; nonzero when started.
int RunOverCall(Context *context, Target *target, uint32_t next) {
  PendOverCall(target, next);
  return RunToLocation(context, next, IsStatementStart(next) ? 1 : 0);
}

// The interrupt that the step just made took instead of an instruction: the program counter stands at the
// first instruction of a procedure, and the frame below it is one that an interrupt stopped between two
// instructions (the program's own software interrupt is a call that the step made, not this). Where the
// handler returns to, and the stack pointer after its return.
bool InterruptTaken(Target *target, uint32_t pc, uint32_t spBefore, uint32_t &back, uint32_t &backSP) {
  CPU *cpu = target->GetCpu();
  uint32_t sp = 0;
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  auto procedureAt = CTRLPT_Symbols().procedureAt;
  if (!ReadSP(cpu, &sp) || sp >= spBefore || !procedureAt ||
      !procedureAt(pc, module, procedure, start, size) || start != pc)
    return false;
  CallFrame *frame = cpu->GetCallFrame(GetTheSymbolTable(), pc, 1);
  return frame && frame->GetFrameKind() == CallFrame::FRAME_INTERRUPTED && frame->GetPC(target, &back) &&
         frame->GetRegister(target, cpu->GetRegisterIndex("SP"), &backSP);
}

enum class HandlerEnd { Returned, Stopped, TooLong };

// The handler of an interrupt taken during a source step, executed instruction by instruction until it has
// returned to `back` with the stack pointer `backSP` (Returned). It stops first (Stopped, `pc` where) at a
// user's breakpoint in it, at an instruction that cannot be executed (`*illegal` set) or where a step
// fails; TooLong after kMaxHandlerSteps instructions.
HandlerEnd StepThroughHandler(Target *target, uint32_t back, uint32_t backSP, uint32_t &pc, bool *illegal) {
  CPU *cpu = target->GetCpu();
  CTRLPT_ControlPointList *list = List();
  for (int step = 0; step < kMaxHandlerSteps; ++step) {
    uint32_t before = pc, sp = 0;
    if (!target->Step(&pc))
      return HandlerEnd::Stopped;
    if (pc == before && TC_IllegalInstructionAt(target, pc)) {
      *illegal = true;
      return HandlerEnd::Stopped;
    }
    if (pc == back && ReadSP(cpu, &sp) && sp == backSP)
      return HandlerEnd::Returned;
    if (list && list->FindBP(pc))
      return HandlerEnd::Stopped;
  }
  return HandlerEnd::TooLong;
}

// Source stepping from the program counter: single instructions up to the start of a statement, a
// breakpoint, an instruction that cannot be executed (`*illegal` set) or the step limit; over calls (with
// `over`) by running to the address after them. An interrupt taken on the way is no part of the statement:
// its handler is executed to its return and the step goes on, the statement it interrupted still to be
// stepped when the step had executed nothing of it (`moved` false). A handler too long to execute by steps
// runs to its return. Nonzero in *started when the program runs.
int SourceStepFrom(Context *context, Target *target, int over, int *started, bool *illegal, bool moved) {
  *started = 0;
  *illegal = false;
  gState.stepUnmoved = false;
  CPU *cpu = target->GetCpu();
  uint32_t pc = ReadPC(target);
  uint32_t next = 0;
  if (over && cpu->IsCall(pc, &next))
    return *started = RunOverCall(context, target, next);
  CTRLPT_ControlPointList *list = List();
  for (int step = 0; step < kMaxSourceSteps; ++step) {
    uint32_t before = pc, spBefore = 0, back = 0, backSP = 0;
    bool spKnown = ReadSP(cpu, &spBefore);
    if (!target->Step(&pc))
      break;
    if (pc == before && TC_IllegalInstructionAt(target, pc)) {
      *illegal = true;
      break;
    }
    if (spKnown && InterruptTaken(target, pc, spBefore, back, backSP)) {
      HandlerEnd end = StepThroughHandler(target, back, backSP, pc, illegal);
      if (end == HandlerEnd::Stopped)
        break;
      if (end == HandlerEnd::TooLong) {
        SetPending(back, true, backSP);
        gState.stepUnmoved = !moved;
        return *started = RunToLocation(context, back, 1);
      }
      if (!moved)
        continue;
    } else {
      moved = true;
    }
    if (IsStatementStart(pc) || (list && list->FindBP(pc)))
      break;
    if (over && cpu->IsCall(pc, &next))
      return *started = RunOverCall(context, target, next);
  }
  Record(Format("bs 0x%x T\ng\nwait ;s", pc));
  DeleteTemporaryAt(pc);
  return 1;
}

std::string AccessText(const char *name) {
  Target *target = GetTheTarget();
  uint32_t address = 0, second = 0;
  if (!target || !target->GetWatchpointHit(&address, &second))
    return name;
  std::string variable, module;
  uint32_t start = 0, size = 0;
  auto variableAt = CTRLPT_Symbols().variableAt;
  bool named = variableAt && variableAt(address, variable, module, start, size) && !variable.empty();
  std::string text =
      second ? Format("%s at [%X:%u]", name, address, second) : Format("%s at [%X]", name, address);
  if (named)
    text += " (" + variable + ")";
  return text;
}

} // namespace

TC_Hooks &TC_TheHooks() {
  static TC_Hooks hooks;
  return hooks;
}

void TC_Reset() { gState = State(); }

void TC_SetStatus(const char *text) {
  if (TC_TheHooks().status)
    TC_TheHooks().status(text);
  CL_Message("%s\n", text);
}

std::string TC_HaltText(int state) {
  if (state == 0)
    return "RUNNING";
  for (const HaltName &row : kHaltNames)
    if (row.code == state)
      return row.text;
  for (const HaltName &row : kAccessHaltNames)
    if (row.code == state)
      return AccessText(row.text);
  char text[256] = "";
  CPU *cpu = GetTheCpu();
  if (state > 0 && cpu && cpu->GetExceptionName(state, text))
    return Format("Exception: %s", text);
  Target *target = GetTheTarget();
  text[0] = '\0';
  if (target && target->GetStatusText(state, text)) {
    text[sizeof text - 1] = '\0';
    return text;
  }
  return Format("Exception: %d", state);
}

bool TC_IllegalInstructionAt(Target *target, uint32_t pc) {
  CPU *cpu = target ? target->GetCpu() : nullptr;
  if (!cpu)
    return false;
  gFetch = InstructionBytes{target, pc, false};
  char text[256] = "";
  int valid = cpu->DisassembleBytes(pc, text, FetchInstructionByte, 0, nullptr);
  return !valid && !gFetch.unread;
}

std::string TC_IllegalInstructionText(uint32_t pc) {
  return Format("The instruction at 0x%X could not be executed (illegal opcode)", pc);
}

namespace {

// A procedure of this size or less is read whole the first time an address in it is judged; of a larger one
// only as far as the address.
constexpr uint32_t kWholeProcedure = 4096;

// The procedure's instructions from its start up to the one that holds `last`, as the cpu plug-in's
// disassembler steps through them. A statement row that an instruction would run over starts an instruction
// of its own: what came before it was data that the disassembler took for code. Nothing when a byte cannot
// be read.
State::InstructionStarts ReadInstructionStarts(Target *target, CPU *cpu, uint32_t start, uint32_t size,
                                               uint32_t last) {
  SymbolTable *table = GetTheSymbolTable();
  State::InstructionStarts read;
  uint32_t at = start;
  for (; at - start < size && at <= last;) {
    read.starts.push_back(at);
    gFetch = InstructionBytes{target, at, false};
    char text[256] = "";
    cpu->DisassembleBytes(at, text, FetchInstructionByte, 0, nullptr);
    if (gFetch.unread)
      return {};
    uint32_t next = gFetch.address, row = 0;
    if (next == at)
      next = at + 1;
    if (table && table->GetNextInstr(at, &row) && row > at && row < next)
      next = row;
    at = next;
  }
  read.whole = at - start >= size;
  if (!read.whole)
    read.starts.push_back(at); // the next instruction's start: the addresses before it are judged
  return read;
}

} // namespace

bool TC_InsideInstruction(uint32_t address, uint32_t *instruction) {
  Target *target = GetTheTarget();
  CPU *cpu = target ? target->GetCpu() : nullptr;
  auto procedureAt = CTRLPT_Symbols().procedureAt;
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  if (!cpu || !procedureAt || !procedureAt(address, module, procedure, start, size) || size == 0 ||
      address - start >= size)
    return false;
  // While the program runs its code holds the break opcodes: the starts are those read when it last stood.
  // A procedure not read since the LOAD is read now, as the target shows it: the program's own bytes under
  // this session's opcodes (a point set there while the program runs would otherwise go in unjudged). So is
  // one read only part of the way (a large procedure, read as far as an earlier address), when the address
  // lies past what was read: a part is never taken for the whole.
  auto known = gState.instructionStarts.find(start);
  const bool reached = known != gState.instructionStarts.end() &&
                       (known->second.whole || address <= known->second.starts.back());
  if (!target->IsRunning() || !reached) {
    State::InstructionStarts read =
        ReadInstructionStarts(target, cpu, start, size, size <= kWholeProcedure ? start + size - 1 : address);
    if (read.starts.empty())
      return false;
    known = gState.instructionStarts.insert_or_assign(start, std::move(read)).first;
  }
  if (known == gState.instructionStarts.end())
    return false;
  const std::vector<uint32_t> &starts = known->second.starts;
  if (!known->second.whole && address > starts.back())
    return false;
  auto after = std::upper_bound(starts.begin(), starts.end(), address);
  if (after == starts.begin() || *(after - 1) == address)
    return false;
  if (instruction)
    *instruction = *(after - 1);
  return true;
}

namespace {

// The bytes before a point that its saved code keeps with its instruction's.
constexpr uint32_t kCodeBefore = 4;

// `count` bytes from `from` as the target shows them (the program's own under the break opcodes), in upper
// case hexadecimal; false when one cannot be read.
bool CodeBytes(Target *target, uint32_t from, uint32_t count, std::string &hex) {
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t value = 0;
    if (target->ReadByte(from + i, 0, &value, 2) != 1)
      return false;
    hex += Format("%02X", unsigned(value & 0xFF));
  }
  return true;
}

} // namespace

std::string TC_CodeAt(uint32_t address) {
  Target *target = GetTheTarget();
  CPU *cpu = target ? target->GetCpu() : nullptr;
  if (!cpu)
    return std::string();
  gFetch = InstructionBytes{target, address, false};
  char text[256] = "";
  cpu->DisassembleBytes(address, text, FetchInstructionByte, 0, nullptr);
  if (gFetch.unread)
    return std::string();
  const uint32_t length = std::max<uint32_t>(gFetch.address - address, 1);
  // The bytes before it as far as they can be read and the program wrote them: none before the first
  // address of the memory, nor what lies before the program's first byte.
  uint32_t before = 0;
  for (uint32_t value = 0;
       before < kCodeBefore && before < address && target->ReadByte(address - before - 1, 0, &value, 2) == 1;)
    ++before;
  return TC_CodeOver(address, TC_LoadedBytesBefore(address, before), length);
}

uint32_t TC_LoadedBytesBefore(uint32_t address, uint32_t most) {
  Target *target = GetTheTarget();
  if (!target || target->loadedRanges.empty())
    return most;
  uint32_t before = 0;
  while (before < most && before < address) {
    const uint32_t at = address - before - 1;
    bool loaded = false;
    for (const auto &range : target->loadedRanges)
      loaded = loaded || (at >= range.first && at <= range.second);
    if (!loaded)
      break;
    ++before;
  }
  return before;
}

std::string TC_CodeOver(uint32_t address, uint32_t before, uint32_t length) {
  Target *target = GetTheTarget();
  std::string hex;
  if (!target || before > address || !CodeBytes(target, address - before, before, hex))
    return std::string();
  hex += '/';
  if (!CodeBytes(target, address, length, hex))
    return std::string();
  return hex;
}

std::string TC_InsideInstructionText(uint32_t address) {
  uint32_t instruction = 0;
  if (!TC_InsideInstruction(address, &instruction))
    return std::string();
  std::string text = Format("0x%X lies inside the instruction at 0x%X", address, instruction);
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  if (CTRLPT_Symbols().procedureAt(instruction, module, procedure, start, size) && !procedure.empty())
    text += Format(" (%s+%u)", procedure.c_str(), instruction - start);
  return text + ": a breakpoint there would change the program";
}

// ---- Loading and setting the target ----

int LoadTarget(Context *, const char *path, int flags) {
  if (!path)
    return 0;
  PlayFixedFile("preload.cmd");
  // EXIT in preload.cmd ends the session: nothing is loaded into a target that is closing.
  if (WN_Exiting())
    return 0;
  const std::string previousApp = gState.appName;
  // The program before leaves its breakpoints in its breakpoint file.
  if (CTRLPT_ControlPointList *list = List(); list && !previousApp.empty())
    list->Save();
  gState.appName = path;
  std::string directory = DirectoryOf(gState.appName);
  {
    Target *target = GetTheTarget();
    ComponentInUse inUse(target);
    if (target)
      target->SetCycleCount(0);
    // What the program before wrote is not this one's: its loader names its own ranges.
    std::vector<std::pair<uint32_t, uint32_t>> previousRanges;
    if (target)
      previousRanges.swap(target->loadedRanges);
    UpdateComponents(EV_TARGET_RESET, nullptr);
    // The points go from the target as well as from the list: a program that the load stopped still had
    // them placed, and the target would stop the new program where the list shows none.
    ClearTargetPoints();
    if (target)
      target->ClearAllWatchpoints();
    // Copies of the points, for a file that no loader takes: the program before stays, and with it its
    // points.
    std::vector<CTRLPT_BreakPoint> breakpoints;
    std::vector<CTRLPT_WatchPoint> watchpoints;
    if (CTRLPT_ControlPointList *list = List()) {
      for (CTRLPT_BreakPoint *bp : list->Breakpoints())
        breakpoints.push_back(*bp);
      for (CTRLPT_WatchPoint *wp : list->Watchpoints())
        watchpoints.push_back(*wp);
      list->DeleteAllBreakpoints();
      list->DeleteListWatchpoints();
    }
    gState.runTo = State::RunToPoint();
    SetAbsFileDir(directory.c_str());
    auto load = TC_TheHooks().loadApplication;
    if (!load || !load(target, path, flags)) {
      SymbolTable *table = GetTheSymbolTable();
      if (table && table->lastLoadKeptProgram) {
        gState.appName = previousApp;
        if (target)
          target->loadedRanges.swap(previousRanges);
        SetAbsFileDir(DirectoryOf(previousApp).c_str());
        if (CTRLPT_ControlPointList *list = List()) {
          for (const CTRLPT_BreakPoint &bp : breakpoints)
            list->InsertBreakpoint(&bp);
          for (const CTRLPT_WatchPoint &wp : watchpoints)
            list->InsertWatchpoint(&wp);
        }
        return 0;
      }
      // No program stays: the file of the one before must not be written with the empty list.
      if (CTRLPT_ControlPointList *list = List())
        list->ForgetBreakpointFile();
      SetAbsFileDir("");
      return 0;
    }
    gState.instructionStarts.clear();
    UpdateComponents(EV_APPLICATION_LOADED, nullptr);
    // What the status bar said of the program before (its halt, a watchpoint that the load removed) is not
    // said of this one.
    if (TC_TheHooks().status)
      TC_TheHooks().status("");
  }
  // The new program's breakpoints come back from its file (the "Save & Restore on load" switch).
  if (CTRLPT_ControlPointList *list = List())
    list->Restore(gState.appName);
  Record(std::string("load ") + path);
  PlayFixedFile("postload.cmd");
  SetAbsFileDir(directory.c_str());
  return 1;
}

const std::string &TC_CurrentAppName() { return gState.appName; }

int TC_LoadThroughSymbolTable(Target *target, const char *path, int flags) {
  SymbolTable *table = GetTheSymbolTable();
  return table ? table->Load(target, path, flags) : 0;
}

int TC_SymbolTableEntryPoint(uint32_t *address) {
  SymbolTable *table = GetTheSymbolTable();
  if (!table || !address)
    return 0;
  *address = table->GetEntryPoint();
  return 1;
}

namespace {

int CopyOut(const std::string &text, char *buffer, int size) {
  if (buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "%s", text.c_str());
  return 1;
}

} // namespace

int GetCurrentAppName(char *buffer, int size) { return CopyOut(gState.appName, buffer, size); }
int GetCurrentTargetName(char *buffer, int size) { return CopyOut(gState.targetName, buffer, size); }

int CheckType(Component *component, int type, const char *text) {
  if (component && component->Type() == type)
    return 1;
  WN_MessageBox(text, "Component loading error", MB_OK | MB_ICONINFORMATION);
  return 0;
}

int SetTarget(Context *context, const char *name, int) {
  if (!context)
    context = GetTheContext();
  TC_SetStatus("Loading Target ...");
  if (Target *old = GetTheTarget(); old && (old->inUse || old->busyCount)) {
    // SET in a command file that the target plays while it connects or resets (its startup.cmd or
    // reset.cmd) would free the target under the call that plays the file.
    CL_Error("Error: the target cannot be replaced while it connects, resets or runs a command of its own\n");
    TC_SetStatus("Loading failed");
    return 0;
  }
  if (Target *old = GetTheTarget()) {
    // What the session had of the program goes with the target, unsaid it would look kept: a BS or LS after
    // the new connection would find nothing.
    CTRLPT_ControlPointList *points = List();
    if (!gState.appName.empty() ||
        (points && (!points->Breakpoints().empty() || !points->Watchpoints().empty())))
      CL_Printf("breakpoints and symbols dropped: LOAD again\n");
    // The symbols describe the program in this target and read through it: they go with it, also when the
    // new target then cannot be loaded.
    if (WN_SessionHooks().clearSymbols)
      WN_SessionHooks().clearSymbols();
    if (context)
      context->Remove(old);
    FreeComponent(old);
    ResetTargetMenu();
    if (CTRLPT_ControlPointList *list = List()) {
      if (!gState.appName.empty())
        list->Save();
      list->ForgetBreakpointFile();
      list->DeleteAllBreakpoints();
      list->DeleteListWatchpoints();
    }
    gState.runTo = State::RunToPoint();
    gState.pendingMode = PENDING_NONE;
    gState.instructionStarts.clear();
    UpdateComponents(EV_TARGET_CHANGED, nullptr);
    gState.appName.clear();
  }
  gState.noTargetReason.clear();
  Component *component = name && *name && context ? LoadComponent("tgt", name) : nullptr;
  if (!component || !CheckType(component, COMP_TARGET, "Not a Target")) {
    if (component)
      FreeComponent(component);
    TC_SetStatus("Loading failed");
    return 0;
  }
  context->Include(component);
  // EXIT or CLOSE in the command files that the target plays while it connects closes it after this call.
  ComponentInUse inUse(component);
  if (CTRLPT_ControlPointList *list = List())
    list->Init_TargetInterface();
  if (WN_SessionHooks().clearSymbols)
    WN_SessionHooks().clearSymbols();
  component->Update(EV_CONNECT, nullptr);
  UpdateComponents(EV_TARGET_CHANGED, nullptr);
  Record(std::string("set ") + name);
  ResetTargetMenu();
  if (void *bar = TC_TheHooks().menuBar ? TC_TheHooks().menuBar() : nullptr)
    static_cast<Target *>(component)->SetMenu(bar);
  gState.targetName = name;
  return 1;
}

void ResetTargetMenu() {
  if (TC_TheHooks().resetTargetMenu)
    TC_TheHooks().resetTargetMenu();
}

// ---- Starting and stopping ----

int TC_MostBreakpoints() {
  Target *target = GetTheTarget();
  return target ? target->GetMaxBreakpoints() : 0;
}

std::string TC_TooManyBreakpoints(int most) {
  return Format("Error: the target holds at most %d breakpoints", most);
}

int ActivateBreakpoints(Context *) {
  CTRLPT_ControlPointList *list = List();
  if (!list)
    return 1;
  // More than the target holds: the start names its limit rather than leave some of them out.
  int most = TC_MostBreakpoints();
  bool tooMany = most > 0 && list->EnabledBreakpoints() > most;
  if (tooMany)
    CL_Error("%s\n", TC_TooManyBreakpoints(most).c_str());
  if (tooMany || !list->WriteEnabledBreakpointsIntoTarget()) {
    ClearTargetPoints();
    WN_MessageBox(
        "Not all  breakpoints can be set.\nPlease remove some of them so that the target can be started.",
        "Error", MB_OK | MB_ICONERROR);
    return 0;
  }
  if (!list->WriteEnabledWatchpointsIntoTarget()) {
    ClearTargetPoints();
    WN_MessageBox(
        "Not all watchpoints can be set.\nPlease remove some of them so that the target can be started.",
        "Error", MB_OK | MB_ICONERROR);
    return 0;
  }
  gState.placed.clear();
  gState.left.clear();
  gState.goOnAfterStop = false;
  for (CTRLPT_BreakPoint *bp : list->Breakpoints())
    if (!bp->GetDisableControlPoint())
      gState.placed.push_back(bp->GetAddress());
  return 1;
}

int StartTarget(Context *context, int record, int restart) {
  Target *target = ControlledTarget();
  if (!target)
    return 0;
  if (target->IsRunning()) {
    TC_SetStatus("RUNNING ALREADY");
    return 0;
  }
  if (!ActivateBreakpoints(context))
    return 0;
  if (record)
    Record("g\nwait ;s");
  target->PrepareRun(kPrepareAll);
  gState.runningShown = false;
  gState.stopAsked = false;
  if (target->Run()) {
    TC_SetStatus(restart ? "RESTARTED" : "STARTED");
    return 1;
  }
  ClearTargetPoints();
  TC_SetStatus("START Failed");
  return 0;
}

int RestartTarget(Context *context) {
  Target *target = ControlledTarget();
  if (!target)
    return 0;
  if (target->IsRunning())
    target->Stop();
  uint32_t entry = 0;
  if (TC_TheHooks().entryPoint && TC_TheHooks().entryPoint(&entry))
    target->SetPC(entry);
  target->SetCycleCount(0);
  UpdateComponents(EV_TARGET_RESET, nullptr);
  return StartTarget(context, 0, 1);
}

int StopTarget(Context *) {
  Target *target = ControlledTarget();
  if (!target)
    return 0;
  target->Stop();
  gState.stopAsked = true;
  gState.pendingMode = PENDING_NONE;
  Record("s");
  TC_SetStatus("STOPPING");
  return 1;
}

// ---- Steps ----

int AssemblyStepTarget(Context *) {
  Target *target = IdleTarget();
  if (!target)
    return 0;
  uint32_t pc = ReadPC(target);
  const uint32_t before = pc;
  if (gState.stepRecord)
    Record(Format("t 0x%x", pc));
  target->PrepareRun(kPrepareAll);
  // A failed step is a failure, also for the caller that counts steps.
  if (!target->Step(&pc))
    return 0;
  DeleteTemporaryAt(pc);
  StoppedHere();
  // A step that left the program counter on an illegal opcode executed nothing: so is a step that failed,
  // and a command file that asked for it ends as after any other failed command.
  if (pc == before && TC_IllegalInstructionAt(target, pc)) {
    TC_SetStatus(TC_IllegalInstructionText(pc).c_str());
    WN_NoteErrorShown();
    return 0;
  }
  TC_SetStatus("TRACED");
  return 1;
}

int AssemblyStepOverTarget(Context *context) {
  Target *target = IdleTarget();
  if (!target)
    return 0;
  uint32_t pc = ReadPC(target);
  target->PrepareRun(kPrepareAll);
  Record(Format("p 0x%x", pc));
  uint32_t next = 0;
  if (target->GetCpu()->IsCall(pc, &next)) {
    PendOverCall(target, next);
    gState.pendingMode = PENDING_STOP;
    return RunToLocation(context, next, 0);
  }
  gState.stepRecord = 0;
  int answer = AssemblyStepTarget(context);
  gState.stepRecord = 1;
  return answer;
}

namespace {

int StepOut(Context *context, int mode) {
  Target *target = IdleTarget();
  if (!target)
    return 0;
  target->PrepareRun(kPrepareAll);
  CPU *cpu = target->GetCpu();
  uint32_t pc = ReadPC(target), back = 0;
  CallFrame *frame = cpu->GetCallFrame(GetTheSymbolTable(), pc, 1);
  if (!frame || !frame->GetPC(target, &back))
    return 0;
  // The caller's frame has the stack pointer as it is after the return. Without it, any return of this
  // call leaves the stack pointer above where it is now, and a deeper one does not.
  uint32_t sp = 0, callerSP = 0;
  bool known = ReadSP(cpu, &sp);
  if (frame->GetRegister(target, cpu->GetRegisterIndex("SP"), &callerSP) && callerSP > sp)
    sp = callerSP;
  else
    ++sp;
  SetPending(back, known, sp);
  gState.pendingMode = mode;
  return RunToLocation(context, back, 1);
}

} // namespace

int AssemblyStepOutTarget(Context *context) { return StepOut(context, PENDING_STOP); }
int StepOutTarget(Context *context) { return StepOut(context, PENDING_SOURCE_OUT); }

int StepTarget(Context *context) {
  Target *target = IdleTarget();
  if (!target)
    return 0;
  target->PrepareRun(kPrepareAll);
  int started = 0;
  bool illegal = false;
  SourceStepFrom(context, target, 0, &started, &illegal, false);
  if (started) {
    // The handler of an interrupt on the way runs to its return, and the step goes on from there.
    gState.pendingMode = PENDING_SOURCE_OUT;
    TC_SetStatus("STEPPING");
    return 1;
  }
  StoppedHere();
  TC_SetStatus(illegal ? TC_IllegalInstructionText(ReadPC(target)).c_str() : "STEPPED");
  // A step that ended on an instruction that cannot be executed failed, as such an instruction step does.
  if (illegal)
    WN_NoteErrorShown();
  return illegal ? 0 : 1;
}

int StepOverTarget(Context *context, int *started) {
  int local = 0;
  int *flag = started ? started : &local;
  *flag = 0;
  Target *target = IdleTarget();
  if (!target)
    return 0;
  target->PrepareRun(kPrepareAll);
  bool illegal = false;
  SourceStepFrom(context, target, 1, flag, &illegal, false);
  if (*flag)
    gState.pendingMode = PENDING_SOURCE_OVER;
  else
    UpdateComponents(EV_TARGET_STOPPED, nullptr);
  if (illegal) {
    // The caller's "STEPPED OVER" would hide why the step ended.
    TC_SetStatus(TC_IllegalInstructionText(ReadPC(target)).c_str());
    return 0;
  }
  return 1;
}

int RunToLocation(Context *context, uint32_t address, int record) {
  Target *target = ControlledTarget();
  if (!target)
    return 0;
  if (target->IsRunning()) {
    // The run under way keeps its own run-to point and the place where its step is to stop.
    TC_SetStatus("RUNNING ALREADY");
    return 0;
  }
  CTRLPT_ControlPointList *list = List();
  gState.runTo = State::RunToPoint();
  if (list) {
    CTRLPT_BreakPoint *bp = list->FindBP(address);
    bool usable =
        bp && !bp->GetDisableControlPoint() && bp->GetCurrent() == 1 && bp->GetCondition().EvalCondition();
    if (!usable) {
      // The user's point comes back, condition, command and counters included, when the run ends.
      if (bp) {
        gState.runTo.replaced = std::make_unique<CTRLPT_BreakPoint>(*bp);
        list->DeleteOneBreakpoint(address, record);
      }
      list->SetTemporaryBreakpoint(address, record);
      gState.runTo.made = true;
      gState.runTo.address = address;
    }
  }
  int answer = StartTarget(context, record, 0);
  if (!answer) {
    // No run: nothing of it may outlive the refusal, neither its breakpoint nor the place where a step over
    // or out was to stop (a later run stopping there would be taken for the step's end).
    EndRunTo();
    gState.pendingMode = PENDING_NONE;
  }
  return answer;
}

// ---- Polling ----

int RunTarget(Context *context) {
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  // Polling may connect again after a lost line, which plays the target's start-up files.
  ComponentInUse inUse(target);
  int state = 0;
  uint32_t pc = 0;
  if (!target->PollState(&state, &pc))
    return state == 0 ? 1 : 0;
  if (state == 0) {
    if (!gState.runningShown)
      TC_SetStatus("RUNNING");
    gState.runningShown = true;
    return 1;
  }

  // Does the halt stand? A breakpoint or watchpoint may want the program to run on.
  CTRLPT_ControlPointList *list = List();
  bool halts = true;
  bool pointGone = false; // a hit at a point no longer in the list: a halt there is S's
  bool innerHit = false;  // a hit at a step's pending location in a deeper call than the step's
  bool userPoint = false; // a hit at a user's breakpoint
  if (state == HALT_BREAKPOINT && list) {
    CTRLPT_BreakPoint *bp = list->FindBP(pc);
    auto placed = std::find(gState.placed.begin(), gState.placed.end(), pc);
    bool left = std::find(gState.left.begin(), gState.left.end(), pc) != gState.left.end();
    bool stepTarget = gState.pendingMode != PENDING_NONE && gState.pendingAddress == pc;
    bool runToPoint = gState.runTo.made && gState.runTo.address == pc;
    userPoint = (bp && !bp->GetDisableControlPoint() && !runToPoint) || (runToPoint && gState.runTo.replaced);
    if ((!bp || bp->GetDisableControlPoint()) && (placed != gState.placed.end() || left) && !stepTarget) {
      // Deleted or disabled while the program ran: out of the target, and the program runs on.
      if (placed != gState.placed.end())
        gState.placed.erase(placed);
      target->ClearBreakpoint(pc, 0);
      halts = false;
      pointGone = true;
    } else if (stepTarget && DeeperThanPending(target)) {
      // Not the step's end: a deeper call returning to the same address. Only the user's point there,
      // counted and with its condition, may stop the program here.
      innerHit = true;
      if (gState.runTo.made) {
        halts = gState.runTo.replaced && list->HaltAtStandIn(*gState.runTo.replaced);
        if (halts && gState.runTo.replaced->IsTemporary())
          gState.runTo.replaced.reset();
        else if (!halts)
          target->SetBreakpoint(pc, 0, 1, 0); // the target forgets a temporary point where it stops
      } else {
        halts = list->HaltAtBreakpoint(pc) != 0;
      }
    } else {
      halts = list->HaltAtBreakpoint(pc) != 0;
      // The step's end stands, whatever a user's point there says of this hit.
      if (stepTarget)
        halts = true;
    }
  } else if (state == HALT_WATCHPOINT && list) {
    uint32_t address = 0, second = 0;
    if (target->GetWatchpointHit(&address, &second))
      halts = list->HaltAtWatchpoint(address) != 0;
  }
  if (gState.goOnAfterStop && state != HALT_BREAKPOINT && state != HALT_WATCHPOINT && !LinkGone(state))
    halts = false;
  gState.goOnAfterStop = false;
  if (!halts && !gState.stopAsked) {
    if (target->Run())
      return 1;
    TC_SetStatus("START Failed");
  }
  gState.runningShown = false;
  const bool stopAsked = gState.stopAsked;
  gState.stopAsked = false;

  ClearTargetPoints();
  DeleteTemporaryAt(pc);
  EndRunTo();

  std::string text = TC_HaltText(state);
  bool stepEnd = gState.pendingMode != PENDING_NONE && gState.pendingAddress == pc && !innerHit;
  if (state == HALT_BREAKPOINT && (stepEnd || pointGone)) {
    text = "STOPPED";
  } else if ((state == HALT_BREAKPOINT || state == HALT_WATCHPOINT) && !halts && stopAsked) {
    // The stop met the program at a hit that lets it run on (a condition that does not hold, a count not
    // yet run down): the halt is the stop's, and says so as any other stop does, never as the point's.
    int32_t stopped = -1;
    target->GetTargetInfo(TI_STOP_HALT, &stopped);
    text = TC_HaltText(stopped);
  }
  // A halt that no point and no stop explains, on an instruction that the processor does not have.
  if (state != HALT_BREAKPOINT && state != HALT_WATCHPOINT && !stopAsked && !LinkGone(state) &&
      TC_IllegalInstructionAt(target, pc))
    text = TC_IllegalInstructionText(pc);
  // A source step goes on to the start of a statement, but not past a user's breakpoint on the way.
  bool userBreakpoint = state == HALT_BREAKPOINT && userPoint && !stepEnd;
  // After the return of an interrupt taken before a step had executed anything, the statement where it
  // returned is still to be stepped.
  const bool unmoved = stepEnd && gState.stepUnmoved;
  gState.stepUnmoved = false;
  if ((gState.pendingMode == PENDING_SOURCE_OUT || gState.pendingMode == PENDING_SOURCE_OVER) &&
      !userBreakpoint && (unmoved || !IsStatementStart(pc)) && target->GetCpu()) {
    int over = gState.pendingMode == PENDING_SOURCE_OVER;
    int started = 0;
    bool illegal = false;
    const int mode = gState.pendingMode;
    gState.pendingMode = PENDING_NONE;
    SourceStepFrom(context, target, over, &started, &illegal, !unmoved);
    if (started) {
      gState.pendingMode = mode;
      return 1;
    }
    if (illegal)
      text = TC_IllegalInstructionText(ReadPC(target));
  }
  if (state >= HALT_CLOSE_FIRST && state <= HALT_CLOSE_LAST) {
    if (TC_TheHooks().closeMainWindow)
      TC_TheHooks().closeMainWindow();
    return 0;
  }

  TC_SetStatus(text.c_str());
  // A breakpoint's halt where this debugger set none: said in words, and as an error, so that a command
  // file does not go on as though the program had stopped where it asked.
  if (state == HALT_ILLEGAL_BP && text == TC_HaltText(state))
    CL_Error("Error: the program stopped at 0x%X on a breakpoint that this debugger did not set: the "
             "program's own break instruction, or a breakpoint that another session connected to the target "
             "holds there\n",
             pc);
  gState.pendingMode = PENDING_NONE;
  StoppedHere();

  if (state >= HALT_MEMORY_FIRST && state <= HALT_MEMORY_LAST && AutoTest()) {
    if (!ActivateBreakpoints(context))
      return 0;
    return target->Run() ? 1 : 0;
  }
  return 0;
}

// A point set, deleted or disabled while the program runs takes effect in that run. One that leaves goes out
// of the target at once: a target that counts the hits of its points itself would otherwise go on counting,
// and restarting, at a point the list no longer has. A new one is placed as debuggers do: the program is
// stopped, and the stop's halt starts it again with the point in the target.
void TC_ControlPointsChanged() {
  Target *target = ControlledTarget();
  CTRLPT_ControlPointList *list = List();
  if (!target || !list || !target->IsRunning())
    return;
  std::vector<CTRLPT_BreakPoint *> enabled;
  for (CTRLPT_BreakPoint *bp : list->Breakpoints())
    if (!bp->GetDisableControlPoint())
      enabled.push_back(bp);
  auto isEnabled = [&](uint32_t address) {
    return std::any_of(enabled.begin(), enabled.end(),
                       [&](CTRLPT_BreakPoint *bp) { return bp->GetAddress() == address; });
  };
  for (auto it = gState.placed.begin(); it != gState.placed.end();) {
    if (isEnabled(*it)) {
      ++it;
      continue;
    }
    target->ClearBreakpoint(*it, 0);
    gState.left.push_back(*it);
    it = gState.placed.erase(it);
  }
  bool added = false;
  for (CTRLPT_BreakPoint *bp : enabled) {
    uint32_t address = bp->GetAddress();
    if (std::find(gState.placed.begin(), gState.placed.end(), address) != gState.placed.end())
      continue;
    if (std::string why = TC_InsideInstructionText(address); !why.empty()) {
      CL_Error("Error: %s\n", why.c_str());
      continue;
    }
    int ok = bp->IsTemporary() ? target->SetBreakpoint(address, 0, 1, 0)
                               : target->SetBreakpoint(address, 0, bp->GetCurrent(), bp->GetInterval());
    if (!ok)
      continue;
    gState.placed.push_back(address);
    gState.left.erase(std::remove(gState.left.begin(), gState.left.end(), address), gState.left.end());
    added = true;
  }
  if (added && !gState.stopAsked && !gState.goOnAfterStop) {
    gState.goOnAfterStop = true;
    target->Stop();
  }
}

int ResetTarget() {
  Target *target = GetTheTarget();
  if (!target)
    return 0;
  ComponentInUse inUse(target);
  int answer = target->Reset();
  Execute(REQ_TARGET_RESET, nullptr);
  return answer;
}

int ShowRegisterASM(int on) {
  int previous = gState.showAfterStop;
  gState.showAfterStop = on;
  return previous;
}

void TC_SetNoTargetReason(const std::string &why) { gState.noTargetReason = why; }

std::string TC_NotConnectedText(Target *target) {
  // A target that does not answer leaves the value as it was; one not connected writes 0 (the station also
  // answers 0 then).
  int32_t connected = 1;
  if (!target)
    return gState.noTargetReason.empty() ? std::string() : "no target is installed: " + gState.noTargetReason;
  target->GetTargetInfo(TI_CONNECTED, &connected);
  if (connected != 0)
    return std::string();
  std::string text = "no target is connected";
  const char *reason = nullptr;
  if (target->GetTargetInfo(TI_NO_LINK_REASON, &reason) && reason && *reason)
    text += std::string(": ") + reason;
  return text;
}

std::string TC_NoPagesReason(Target *target) {
  const char *reason = nullptr;
  if (target && target->GetTargetInfo(TI_NO_PAGES_REASON, &reason) && reason)
    return reason;
  return std::string();
}

bool TC_BeyondReach(Target *target, uint32_t first, uint32_t last) {
  if (!target || last < first)
    return false;
  if (last > 0xFFFF && !TC_NoPagesReason(target).empty())
    return true;
  int32_t highest = -1;
  return target->GetTargetInfo(TI_MAX_ADDRESS, &highest) && highest >= 0 && last > uint32_t(highest);
}

int TC_ReportNotConnected(Target *target) {
  std::string text = TC_NotConnectedText(target);
  if (text.empty())
    return 0;
  CL_Error("Error: %s\n", text.c_str());
  return 1;
}

int TC_PrintRegisters() {
  CPU *cpu = GetTheCpu();
  if (!cpu) {
    if (TC_ReportNotConnected(GetTheTarget()))
      return 0;
    CL_Error("No CPU loaded\n");
    return 0;
  }
  std::string line;
  int shown = 0;
  char name[256];
  for (int index = 0; index < 256; ++index) {
    name[0] = '\0';
    if (!cpu->GetRegisterName(index, name) || !name[0])
      break;
    name[sizeof name - 1] = '\0';
    if (name[0] == '_')
      continue;
    uint32_t value = 0;
    line += cpu->GetRegister(index, &value) ? Format("%s=0x%X ", name, value) : Format("%s=???? ", name);
    if (++shown % 7 == 0) {
      CL_Printf("%s\n", line.c_str());
      line.clear();
    }
  }
  if (!line.empty())
    CL_Printf("%s\n", line.c_str());
  return 1;
}

int DisplayREG_ASM() {
  Target *target = ControlledTarget();
  if (!target)
    return 0;
  TC_PrintRegisters();
  uint32_t pc = ReadPC(target);
  char text[512] = "";
  target->GetCpu()->Disassemble(&pc, text, kDisassemblyFormat, nullptr);
  text[sizeof text - 1] = '\0';
  CL_Printf("\n%s\n", text);
  return 1;
}

int TC_CloseAttempt(int closeAllowed, const char *text) {
  if (closeAllowed) {
    BreakReplay();
    return 1;
  }
  if (text)
    WN_MessageBox(text, "WARNING", MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

namespace {

uint32_t gLastPump = 0;
bool gPumped = false;
int gCommandPolls = 0;

// Polls the target for the command that is running.
void PollForCommand() {
  ++gCommandPolls;
  RunTarget(GetTheContext());
  --gCommandPolls;
}

int PumpNow(int closeAllowed, const char *text) {
  gLastPump = SD_GetTime();
  gPumped = true;
  CL_FlushOutput();
  if (TC_TheHooks().takeTick && TC_TheHooks().takeTick())
    UpdateComponents(EV_TICK, nullptr);
  if (TC_TheHooks().pump)
    return TC_TheHooks().pump(closeAllowed, text);
  return 1;
}

} // namespace

int Pass(int closeAllowed, const char *text) {
  PollForCommand();
  return PumpNow(closeAllowed, text);
}

int TC_SettleLoad(Target *target, uint32_t ms) {
  uint32_t start = SD_GetTime();
  std::string lost = TC_NotConnectedText(target);
  while (lost.empty() && uint32_t(SD_GetTime() - start) < ms && !WN_Exiting()) {
    // Polled, not pumped: the windows and the menus wait for the end of the command.
    PollForCommand();
    SD_Wait(10);
    lost = TC_NotConnectedText(target);
  }
  // The windows are told, and show the program as the wait left it: they read it from the target again, and
  // paint it now rather than after the command, so that these reads are the LOAD's last exchanges. A read
  // that a paint made leaves the loss it met to the next poll, and the polls pace an idle target (a halted
  // station is asked every half second): a link that went in the last part of the wait or under those reads
  // is taken up by a poll, and the LOAD ends with a question that the target must answer. Its success is
  // decided after all of them.
  if (lost.empty() && target && !WN_Exiting()) {
    UpdateComponents(EV_APPLICATION_LOADED, nullptr);
    TC_PaintNow();
    lost = TC_NotConnectedText(target);
  }
  if (lost.empty() && target && !WN_Exiting()) {
    PollForCommand();
    lost = TC_NotConnectedText(target);
  }
  if (lost.empty() && target && !WN_Exiting()) {
    uint32_t pc = 0;
    target->GetPC(&pc);
    lost = TC_NotConnectedText(target);
  }
  if (lost.empty())
    return 1;
  CL_Error("Error: %s\n", lost.c_str());
  // The program stands in no target: nothing of it stays to be taken for it, neither its symbols nor the
  // breakpoints that its file brought back (the file keeps them for the next load).
  if (WN_SessionHooks().clearSymbols)
    WN_SessionHooks().clearSymbols();
  if (CTRLPT_ControlPointList *list = List()) {
    list->ForgetBreakpointFile();
    list->DeleteAllBreakpoints();
    list->DeleteListWatchpoints();
  }
  return 0;
}

int TC_PassRound(int closeAllowed, const char *text) {
  PollForCommand();
  if (gPumped && uint32_t(SD_GetTime() - gLastPump) < TC_PUMP_INTERVAL_MS)
    return 1;
  return PumpNow(closeAllowed, text);
}

int TC_CommandPolling() { return gCommandPolls; }

namespace {

// The session's owners call these when a target goes away.
void DeleteAllControlPoints() {
  if (CTRLPT_ControlPointList *list = List()) {
    // The program's breakpoints go to its breakpoint file before they go (at the session's end too).
    if (!gState.appName.empty())
      list->Save();
    list->ForgetBreakpointFile();
    list->DeleteAllBreakpoints();
    list->DeleteListWatchpoints();
  }
  gState.runTo = State::RunToPoint();
}

[[maybe_unused]] const bool kHooksInstalled = [] {
  WN_SessionHooks().deleteAllControlPoints = DeleteAllControlPoints;
  WN_SessionHooks().resetTargetMenu = ResetTargetMenu;
  return true;
}();

} // namespace
