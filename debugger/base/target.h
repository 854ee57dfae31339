// The target: the abstract component through which the debugger reaches the program under test (memory,
// breakpoints and watchpoints, registers, execution and polling, and the target's own menu and texts).
// Both target components implement it. Addresses are unsigned 32-bit; every caller passes page 0. Access
// mode 0 reads or writes memory directly, any other value (callers pass 2) lets the target use its cache.
// Results: nonzero for success or yes; the write operations answer exactly 1 for success.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "debugger/base/component.h"

class CPU;

class Target : public Component {
public:
  Target() : Component("Target") {}
  int Type() override { return COMP_TARGET; }
  void SetMode() override {}

  virtual int SetCpu(const char *cpuName) = 0;
  virtual int FreeCpu() = 0;
  virtual CPU *GetCpu() = 0;

  virtual int WriteByte(uint32_t address, int page, uint32_t value, int mode) = 0;
  virtual int WriteWord(uint32_t address, int page, uint32_t value, int mode) = 0;
  virtual int WriteLong(uint32_t address, int page, uint32_t value, int mode) = 0;
  virtual int WriteQuad(uint32_t address, int page, uint32_t high, uint32_t low, int mode) { return 0; }
  virtual int WriteBlock(uint32_t address, int page, const unsigned char *data, uint32_t length,
                         int mode) = 0;
  virtual int ReadByte(uint32_t address, int page, uint32_t *value, int mode) = 0;
  virtual int ReadWord(uint32_t address, int page, uint32_t *value, int mode) = 0;
  virtual int ReadLong(uint32_t address, int page, uint32_t *value, int mode) = 0;
  virtual int ReadQuad(uint32_t address, int page, uint32_t *high, uint32_t *low, int mode) { return 0; }
  virtual int ReadBlock(uint32_t address, int page, unsigned char *buffer, uint32_t length, int mode) = 0;
  virtual int SetCacheLine(uint32_t address, int page, uint32_t length, int mode) = 0;
  virtual int FlushCache() = 0;
  virtual int MemoryReserved1(int32_t, int32_t, int32_t, int32_t) = 0;
  // Fills the range with the pattern (most significant byte first) repeated; 0 when not supported, and the
  // caller then writes element by element.
  virtual int FillMemory(uint32_t address, int page, uint32_t length, int accessSize, const void *pattern,
                         int patternLength) {
    return 0;
  }
  virtual int MoveMemory(uint32_t source, int sourcePage, uint32_t destination, int destinationPage,
                         int accessSize, uint32_t length) {
    return 0;
  }
  virtual int MemoryReserved2(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }

  virtual int SetBreakpoint(uint32_t address, int page, uint32_t count, uint32_t interval) = 0;
  virtual int GetBreakpoint(uint32_t address, int page, uint32_t *count, uint32_t *interval) = 0;
  virtual int BreakpointReserved(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual int ClearBreakpoint(uint32_t address, int page) = 0;
  virtual int ClearAllBreakpoints() = 0;
  virtual int GetMaxBreakpoints() = 0;
  virtual int SetWatchpoint(uint32_t address, int page, uint32_t size, uint32_t count, uint32_t interval,
                            int access, const char *label) = 0;
  virtual int GetWatchpoint(uint32_t address, int page, uint32_t *count, uint32_t *interval) = 0;
  virtual int WatchpointReserved(int32_t, int32_t, int32_t, int32_t) = 0;
  virtual int ClearWatchpoint(uint32_t address, int page) = 0;
  virtual int ClearAllWatchpoints() = 0;
  virtual int GetMaxWatchpoints() { return 0; }

  virtual int GetRegister(int index, uint32_t *value) = 0;
  virtual int SetRegister(int index, uint32_t value) = 0;
  virtual int GetPC(uint32_t *pc) = 0;
  virtual int SetPC(uint32_t pc) = 0;
  virtual int Run() = 0;
  virtual int Stop() = 0;
  virtual int Step(uint32_t *pc) = 0;
  virtual int Reset() = 0;
  virtual int IsRunning() = 0;
  // Writes the state code in every case (0 running, a negative halt code, or a positive cpu exception);
  // answers 1 when the state changed since the previous poll, and then writes the pc at the halt.
  virtual int PollState(int *state, uint32_t *pc) = 0;
  virtual int GetWatchpointHit(uint32_t *address, uint32_t *second) { return 0; }
  // The value may be null where a caller wants only the answer (the cpu plug-ins asking for paging).
  virtual int GetTargetInfo(int what, int32_t *value) { return 0; }
  // Code 11: the list of watchpoint access kinds in the "A|B|C" form. (The value of code 11 is a pointer,
  // which a 32-bit value cannot carry, so it has a form of its own.)
  virtual int GetTargetInfo(int what, const char **list) { return 0; }
  virtual int SetCycleCount(uint32_t count) { return 0; }
  virtual int GetCycleCount(uint32_t *count) { return 0; }
  virtual int AuxReserved1(int32_t, int32_t, int32_t *out) { return 0; }
  virtual int AuxReserved2(int32_t, int32_t, int32_t *out) { return 0; }
  virtual int GetMemoryStatus(uint32_t address, int page, unsigned char *flags) { return 0; }
  virtual int PrepareRun(int mask) { return 0; }
  virtual int AuxReserved3() { return 0; }
  virtual int RequestTrace(int) { return 0; }
  virtual int AuxReserved4() { return 0; }
  virtual int AuxReserved5(int32_t, int32_t) { return 0; }
  virtual int AuxReserved6(int32_t) { return 0; }
  virtual int DefineLoadRanges(int begin) = 0;
  virtual int AddLoadRange(uint32_t first, uint32_t last, const char *name, int hasData) { return 0; }
  virtual int SetMenu(void *menu) { return 0; }
  virtual int GetStatusText(int code, char *text) { return 0; }
  virtual int MenuCommand(unsigned int id) { return 0; }
  virtual int RunAndWait(uint32_t address, uint32_t timeoutMs) { return 0; }
  virtual int TargetReserved1() { return 0; }
  virtual int TargetReserved2() { return 0; }
  virtual int TargetReserved3() { return 0; }
  virtual int TargetReserved4() { return 0; }
  virtual int TargetReserved5() { return 0; }
  virtual int TargetReserved6() { return 0; }
  virtual int TargetReserved7() { return 0; }
  virtual int TargetReserved8() { return 0; }

  // The ranges, first and last address, that the program loaded last writes (its loader's AddLoadRange with
  // data): the program's own bytes, as against what the target held before. LOAD empties it first; a target
  // that does not keep it leaves it empty.
  std::vector<std::pair<uint32_t, uint32_t>> loadedRanges;
};

// The answer of a memory operation on memory that the target reaches only while the program stands (a
// station's paged memory while the program runs).
constexpr int MEM_RUNNING = 8;

// GetTargetInfo codes asked by the debugger.
enum {
  TI_MAX_ADDRESS = 0,
  TI_PAGING = 1,
  TI_CONNECTED = 2,
  TI_BUS_TRACE = 3,
  TI_NEAR_FRAMES = 4,
  TI_OWN_MEM_COMMAND = 5,
  TI_OWN_RESET_COMMAND = 6,
  TI_MCU_ID = 7,
  TI_WATCH_KINDS = 11,
  // List form: why the target is not connected (the device that did not open, the link that was lost).
  TI_NO_LINK_REASON = 12,
  // Value form, the value an address: answered when the target itself judges a breakpoint there (in paged
  // memory, which it may not read while the program runs); the value becomes 1 when such a breakpoint
  // stops the program, 0 when it cannot, and then the list form tells why.
  TI_BREAKPOINT_AT = 13,
  // List form: why the target takes no program with bytes in pages beyond 0xFFFF, and what to do; a target
  // that is given a page window for them (BankWindow) does not answer.
  TI_NO_PAGES_REASON = 14,
  // Value form: the halt code of the program stopped by Stop (S); a target that does not answer stops with
  // HALT (-1).
  TI_STOP_HALT = 15,
};
