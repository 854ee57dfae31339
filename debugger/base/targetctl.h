// Target control: installing a target component, loading an application into it, starting, stopping and
// stepping the program, running to a location, and polling a running target, whose halt becomes a status
// text and a refresh of every window. Every run-control function answers 0 without a target or without a
// cpu plug-in attached to it; the step functions also while the target runs.
#pragma once

#include "debugger/base/cmdfile.h"

#include <cstdint>
#include <string>

class Context;
class Component;
class Target;

// The pump of the Qt event loop (nothing without an application object): dispatches the waiting events;
// answers 0 when a close of the main window went through meanwhile.
int TC_EventPump(int closeAllowed, const char *text);
// Nonzero while the pump dispatches events for a long command.
int TC_InsidePump();
// Paints now the windows that wait to be painted, and dispatches nothing else (no input, no close).
void TC_PaintNow();
// When the target says that it is not connected, "no target is connected" with the target's reason after
// ": " when it gives one; empty when it is connected or does not say. Without a target, "no target is
// installed: " and the reason its component gave for the failed SET (TC_SetNoTargetReason); empty when none
// did.
std::string TC_NotConnectedText(Target *target);
// A target component whose GetComponent answers no target says why, in a few words ("the emulator server
// could not be started"), once its own message has said it whole: until the next SET, the commands that
// need a target name that cause rather than a missing CPU.
void TC_SetNoTargetReason(const std::string &why);
// When the target says that it is not connected, reports "Error: " and the text above and answers 1; 0 when
// it is connected or does not say.
int TC_ReportNotConnected(Target *target);
// Why the target takes no banked program (bytes in pages beyond 0xFFFF), as it says it; empty when it does
// not say (a target that is given a page window).
std::string TC_NoPagesReason(Target *target);
// Whether the target cannot hold bytes at first..last: addresses beyond its last one, or pages on a target
// that takes no banked program. A loader asks before it writes anything, so that a refused file changes
// nothing.
bool TC_BeyondReach(Target *target, uint32_t first, uint32_t last);

// What target control needs of its neighbours: the command-file player, the symbol table and the main
// window. A null hook means the neighbour is absent.
// The session symbol table's load and entry point, the defaults of the hooks below.
int TC_LoadThroughSymbolTable(Target *target, const char *path, int flags);
int TC_SymbolTableEntryPoint(uint32_t *address);

struct TC_Hooks {
  int (*replay)(const char *path) = StartOwnReplay;
  // Loads the application's code and symbols into the target (the symbol table's loader); nonzero when done.
  int (*loadApplication)(Target *target, const char *path, int flags) = TC_LoadThroughSymbolTable;
  // The application's entry point.
  int (*entryPoint)(uint32_t *address) = TC_SymbolTableEntryPoint;
  // Whether a source statement starts at the address (without a symbol table every address does).
  int (*isStatementStart)(uint32_t address) = nullptr;
  // The main window: its status pane, its target menu (deleting the items of the target popup until two
  // remain and naming it "&Target"), its menu bar for Target::SetMenu, a close request, a pending tick,
  // and the pump that dispatches waiting window messages (answering 0 when it let a close through).
  void (*status)(const char *text) = nullptr;
  void (*resetTargetMenu)() = nullptr;
  void *(*menuBar)() = nullptr;
  void (*closeMainWindow)() = nullptr;
  int (*takeTick)() = nullptr;
  int (*pump)(int closeAllowed, const char *text) = TC_EventPump;
};
TC_Hooks &TC_TheHooks();

// The halt and state codes of Target::PollState that target control tells apart.
enum {
  HALT_BREAKPOINT = -9,
  HALT_ILLEGAL_BP = -10,
  HALT_CLOSE_FIRST = -48,
  HALT_CLOSE_LAST = -33,
  HALT_MEMORY_FIRST = -54,
  HALT_MEMORY_LAST = -49,
  HALT_WATCHPOINT = -257,
};

int LoadTarget(Context *context, const char *path, int flags);
// The time after a load (the LOAD command's pause before the windows are told), watched rather than slept
// through: the target is polled, then the windows are told (EV_APPLICATION_LOADED) and read the program, and
// a link lost in the load, in that time or in those reads (a board switched off, a station gone) fails the
// load. 1 when the target is still connected after the last of them; else the reason is said, and the
// program's symbols and breakpoints go.
int TC_SettleLoad(Target *target, uint32_t ms);
int GetCurrentAppName(char *buffer, int size);
int GetCurrentTargetName(char *buffer, int size);
const std::string &TC_CurrentAppName();
int SetTarget(Context *context, const char *name, int);
int CheckType(Component *component, int type, const char *text);
int ActivateBreakpoints(Context *context);
// How many breakpoints the target holds at a start (0: no target, or no limit it names), and the error
// that a breakpoint beyond them gets.
int TC_MostBreakpoints();
// The control-point list changed: while the program runs, its breakpoints in the target follow the list.
void TC_ControlPointsChanged();
std::string TC_TooManyBreakpoints(int most);
int StartTarget(Context *context, int record, int restart);
int RestartTarget(Context *context);
int StopTarget(Context *context);
int AssemblyStepTarget(Context *context);
int AssemblyStepOverTarget(Context *context);
int AssemblyStepOutTarget(Context *context);
int StepTarget(Context *context);
int StepOverTarget(Context *context, int *started);
int StepOutTarget(Context *context);
int RunToLocation(Context *context, uint32_t address, int record);
// Polls the target; nonzero while it runs. The idle turn keeps calling it while it answers nonzero.
int RunTarget(Context *context);
int ResetTarget();
int ShowRegisterASM(int on);
int DisplayREG_ASM();
void ResetTargetMenu();
// The pump of long commands: polls the target, passes a pending tick on and dispatches waiting window
// messages. Answers 0 when a close of the main window was let through.
int Pass(int closeAllowed, const char *text);
// Pass for the rounds of a long command (each line a command file plays, each line DB or DASM shows, each
// round of a loop): the target is polled every round, but the tick and the window messages (and with them
// the repainting of the windows) are taken only when TC_PUMP_INTERVAL_MS have passed since they were last.
constexpr uint32_t TC_PUMP_INTERVAL_MS = 50;
int TC_PassRound(int closeAllowed, const char *text);
// Nonzero while a running command polls the target (Pass, TC_PassRound), zero when the idle turn does: a
// target may throttle the idle polling of a halted station without making commands wait for it.
int TC_CommandPolling();
// What the main window's close event asks: 1 to close. Outside a pump always; inside one the close rule
// below decides.
int TC_WindowCloseRequested();
// What the pump does with an attempt to close the main window: with close allowed the playing command file
// stops and the close goes through (1); otherwise the text, when given, is shown in a "WARNING" box and the
// close is dropped (0).
int TC_CloseAttempt(int closeAllowed, const char *text);

// The status text of a halt or state code (the accessed address asked of the target where the code has one).
std::string TC_HaltText(int state);
// Whether the cpu plug-in finds no instruction of its family at the address (an illegal opcode); false
// when the bytes there cannot be read. The status text of a step or a halt that met one.
bool TC_IllegalInstructionAt(Target *target, uint32_t pc);
std::string TC_IllegalInstructionText(uint32_t pc);
// Whether a breakpoint at the address would lie inside an instruction of the loaded program, past its
// first byte, where a break opcode changes the instruction: the start of that instruction in `instruction`.
// The cpu plug-in's disassembler walks the procedure that holds the address from its start; an address in
// no procedure, or in code that cannot be read, is not judged (false).
bool TC_InsideInstruction(uint32_t address, uint32_t *instruction);
// Why a breakpoint may not be set at the address ("0x... lies inside the instruction at 0x... (proc+n)...");
// empty when it may.
std::string TC_InsideInstructionText(uint32_t address);
// The code that a breakpoint in no procedure is saved with, so that it comes back only onto that code: the
// bytes of the instruction at the address (as long as the cpu plug-in's disassembler reads it there), after
// the bytes before it (up to four, as far as the memory goes back and the program loaded wrote them), in
// upper case hexadecimal with a "/" at the address ("7C10013D/43"). Empty when they cannot be read.
std::string TC_CodeAt(uint32_t address);
// How many of the `most` bytes just before the address the program loaded last wrote, counted back from the
// address to the first that it did not write: what of the bytes before a point is the program's code. All
// `most` when the target does not know what the program wrote.
uint32_t TC_LoadedBytesBefore(uint32_t address, uint32_t most);
// The same form of the bytes the target holds now over `before` bytes before the address and `length` from
// it; empty when one cannot be read.
std::string TC_CodeOver(uint32_t address, uint32_t before, uint32_t length);
// Shows a status text in the main status pane and as a notice.
void TC_SetStatus(const char *text);
// Prints all cpu registers as RD does: "%s=0x%lX " each, seven to a line; 0 without a cpu.
int TC_PrintRegisters();
// Forgets the module state (application, target name, run-to location, flags): the start of a session.
void TC_Reset();
