// Breakpoints and watchpoints of the station target: the table the debugger fills, and their placement in
// the target when the program starts (opcode swap, station breakpoint table, the MCU's hardware breakpoint
// module, an SWI opcode in paged code) and removal when it stops.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kobrin {

class StationTarget;

enum { PLACE_OPCODE = 1, PLACE_HARDWARE = 2, PLACE_SWI = 3, PLACE_NONE = 4 };

// At least the bytes of the longest instruction of the station's processors: what a step of the instruction
// at the pc may execute.
constexpr uint32_t kLongestInstruction = 24;

struct BreakpointEntry {
  uint32_t address = 0;
  int32_t count = 0;
  int32_t interval = 0;
  uint16_t saved = 0;
  int placement = PLACE_OPCODE;
  bool placed = false;  // its code change is in the target now
  bool inTable = false; // the station's breakpoint table holds it now
  // Cleared while the program runs: out of the code, and a hit already under way lets the program go on.
  // Cleared while the program stands: it leaves the target at the next start unless the debugger sets it
  // again before.
  bool cleared = false;
};

struct WatchpointRecord {
  uint32_t first = 0, last = 0;
  int32_t count = 0, interval = 0;
  int access = 0;
  std::string label;
};

struct BreakpointState {
  std::vector<BreakpointEntry> table;
  // The code under the placed opcodes, byte by byte: opcode words of neighbouring entries overlap, and a
  // byte that two of them cover was saved once, by the first, before either opcode was written.
  std::map<uint32_t, uint8_t> original;
  std::vector<WatchpointRecord> watchpoints;
  bool installed = false;
  // The program stands with the breakpoints left in the target since the halt, so that the next start
  // places only what changed in between (see ParkBreakpoints).
  bool parked = false;
  uint32_t swiAddress = 0;
  bool swiInUse = false;
  int moduleState = 0; // 0 free, 1 one breakpoint, 2 two, 3 watchpoint
};

BreakpointState &Breakpoints();
void ResetBreakpointState();

// Places every breakpoint: true, or false with the failing address (what was placed is removed again). After
// a halt that left them in the target, only what changed since goes in or out.
bool InstallBreakpoints(StationTarget &t, uint32_t *failing);
void RemoveBreakpoints(StationTarget &t);
// At the end of the connection: every breakpoint leaves the target, also while the program runs, except an
// opcode in a bank window then.
void RemoveBreakpointsForGood(StationTarget &t, bool running);
// At a halt: the breakpoints stay in the target while the program stands where the target can show the
// program's own bytes in their place and take each of them out alone (opcodes outside the bank windows,
// entries of the station's breakpoint table); else they are removed. A hit thus costs the calls of the
// breakpoint that it touched, not those of every breakpoint set.
void ParkBreakpoints(StationTarget &t);
// Removes the breakpoints that stayed in the target at the halt: before what must find the program's code
// as loaded (a single step, a run of the debugger's own code, the station's commands and menus, the end
// of the connection).
void LiftBreakpoints(StationTarget &t);
// Removes those that stayed in the target that the debugger's list no longer holds (`listed` answers for an
// address): a breakpoint deleted (BC) or disabled while the program stands leaves the station at once.
void LiftUnlistedBreakpoints(StationTarget &t, const std::function<bool(uint32_t)> &listed);
// Removes those that stayed in the target where the program's bytes in [address, address + count) lie,
// before a write there or a step of the instruction at the address; the next start places them again.
void LiftBreakpointsIn(StationTarget &t, uint32_t address, uint32_t count);
// Takes one entry's code change back (while the program runs, the others stay); false when the entry's
// placement can only be taken back with all the others (the hardware module).
bool RemoveOneBreakpoint(StationTarget &t, BreakpointEntry &e);
// Whether the entry's code change can be taken back alone while the program runs: not one that needs the
// others to go with it (the hardware module) or a page switched under the program.
bool RemovableWhileRunning(const BreakpointEntry &e);
// Deletes the entries cleared while the program ran, with their analyzer triggers (once it stands).
void ForgetClearedBreakpoints();
// Puts the program's own bytes back where placed breakpoints stand in a block read from the target, so that
// code read while the program runs shows as loaded.
void ShowCodeUnderBreakpoints(uint32_t address, uint32_t count, uint8_t *bytes);
// Whether the start at the pc must step over a breakpoint first.
bool StepOverNeeded(uint32_t pc);
bool IsSwiBreak(uint32_t pc);
// Hit counting at a halt on the pc, with the address of a breakpoint opcode that leaves the pc after it (the
// pc itself where the cpu's pc stays on its breakpoint opcode): 1 or 3 go on, 0 (the pc goes back to that
// address) or 2 (the pc stays) halt, -1 no breakpoint there.
int CountHit(uint32_t pc, uint32_t address);
// Whether the byte at the address, read from the station, starts the cpu's breakpoint opcode.
bool BreakOpcodeAt(StationTarget &t, uint32_t address);
// Takes back what the sessions with this station that ended without taking back their breakpoints left in it
// (their records, placedrecord.h): entries of its breakpoint table, opcodes in the code, the breakpoint
// module in use.
void TakeBackLeftovers(StationTarget &t);
// The EnableSWIBreak keyword; true when it took the line.
bool BreakpointKeyword(const char *line);

} // namespace kobrin
