// The monitor target: the debugger's target on a Corla board that runs the Tellmon ROM monitor, reached over
// a serial line. Every memory, register and run-control operation becomes a monitor command typed through
// the dialogue of monlink.h; the connection finds the monitor's speed, its EVB or POD mode and the MCU.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "debugger/base/iobjects.h"
#include "debugger/base/target.h"
#include "debugger/targets/monitor/monlink.h"

struct tagSC_Reader;
struct MonitorCacheEntry;
class MonitorTarget;

constexpr int32_t MON_VERSION = 0x2000002;
constexpr const char *MON_SECTION = "TELLMON";
constexpr int MON_MAX_BREAKPOINTS = 64;
// The setting of MCUID that the board's messages give as the example: its MCU is always a Corla.
constexpr const char *MON_MCU_ID_EXAMPLE = "MCUID=0x3C1 for the board's Corla";
// RESET refused in EVB mode, where the monitor runs on the MCU of the program: what to do instead.
constexpr const char *MON_NO_EVB_RESET =
    "The reset command is not available in EVB mode: the board's monitor runs on the MCU it debugs and "
    "cannot reset it; to start the program over, set the PC to its start (RS PC=<start address>) or LOAD "
    "it again";

// The terminal object: a terminal window writes "SerialInput" and hears "SerialOutput".
class MonitorTerminal : public IOBase {
public:
  explicit MonitorTerminal(MonitorTarget *owner);
  ~MonitorTerminal() override;
  int Write(uint32_t index, uint32_t value, int width) override;
  // Passes one output character to the subscribers.
  void Output(uint32_t c) { Changed(1, c, 1); }

private:
  MonitorTarget *owner_;
};

struct MonitorBreakpoint {
  uint32_t address;
  int32_t counter;
  int32_t interval;
  // Cleared while the program runs: the monitor keeps it until the next halt, which lets the program go on.
  bool cleared = false;
};

class MonitorTarget : public Target {
public:
  MonitorTarget();
  ~MonitorTarget() override;

  // Component.
  int Execute(int request, Argument *arg) override { return Target::Execute(request, arg); }
  int Execute(const char *line) override;
  void Update(int event, Argument *arg) override;

  // Target.
  int SetCpu(const char *cpuName) override;
  int FreeCpu() override;
  CPU *GetCpu() override { return cpu_; }
  int WriteByte(uint32_t address, int page, uint32_t value, int mode) override;
  int WriteWord(uint32_t address, int page, uint32_t value, int mode) override;
  int WriteLong(uint32_t address, int page, uint32_t value, int mode) override;
  int WriteBlock(uint32_t address, int page, const unsigned char *data, uint32_t length, int mode) override;
  int ReadByte(uint32_t address, int page, uint32_t *value, int mode) override;
  int ReadWord(uint32_t address, int page, uint32_t *value, int mode) override;
  int ReadLong(uint32_t address, int page, uint32_t *value, int mode) override;
  int ReadBlock(uint32_t address, int page, unsigned char *buffer, uint32_t length, int mode) override;
  int SetCacheLine(uint32_t address, int page, uint32_t length, int mode) override;
  int FlushCache() override;
  int MemoryReserved1(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  // The monitor has no fill of its own: a range inside the 64 KiB space answers 0 and is written element by
  // element; one that runs past 0xFFFF is refused (3) before any byte of it is written.
  int FillMemory(uint32_t address, int page, uint32_t length, int accessSize, const void *pattern,
                 int patternLength) override;
  int SetBreakpoint(uint32_t address, int page, uint32_t count, uint32_t interval) override;
  int GetBreakpoint(uint32_t address, int page, uint32_t *count, uint32_t *interval) override;
  int BreakpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearBreakpoint(uint32_t address, int page) override;
  int ClearAllBreakpoints() override;
  int GetMaxBreakpoints() override { return 10; }
  int SetWatchpoint(uint32_t, int, uint32_t, uint32_t, uint32_t, int, const char *) override { return 0; }
  int GetWatchpoint(uint32_t, int, uint32_t *, uint32_t *) override { return 0; }
  int WatchpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearWatchpoint(uint32_t, int) override { return 0; }
  int ClearAllWatchpoints() override { return 0; }
  int GetRegister(int index, uint32_t *value) override;
  int SetRegister(int index, uint32_t value) override;
  int GetPC(uint32_t *pc) override;
  int SetPC(uint32_t pc) override;
  int Run() override;
  int Stop() override;
  int Step(uint32_t *pc) override;
  int Reset() override;
  // The program runs for the debugger until the poll has reported its halt: a halt that the monitor told of
  // in the middle of another exchange is still to be judged (a counting breakpoint goes on).
  int IsRunning() override { return MON_Link().running || MON_Link().haltNews != 0 ? 1 : 0; }
  int PollState(int *state, uint32_t *pc) override;
  int GetWatchpointHit(uint32_t *address, uint32_t *second) override;
  int GetTargetInfo(int what, int32_t *value) override;
  int GetTargetInfo(int what, const char **list) override;
  int AuxReserved1(int32_t, int32_t, int32_t *out) override;
  int AuxReserved2(int32_t, int32_t, int32_t *out) override;
  int GetMemoryStatus(uint32_t address, int page, unsigned char *flags) override;
  int DefineLoadRanges(int) override { return 1; }
  int AddLoadRange(uint32_t first, uint32_t last, const char *, int hasData) override {
    if (hasData)
      loadedRanges.emplace_back(first, last);
    return 1;
  }
  int SetMenu(void *menu) override;
  int GetStatusText(int code, char *text) override;
  int MenuCommand(unsigned int id) override;
  int RunAndWait(uint32_t address, uint32_t timeoutMs) override;

  // Connection.
  int ConnectMonitor();
  int OpenMonitorPort();
  int SearchBaudRate(uint32_t speed);
  int SyncMonitor();
  int ChangeMonitorBaud(uint32_t speed, bool duringConnect = false);
  int DetectMonitorMode();
  void CloseMonitorPort();
  int ChooseMcuId(int id);
  void SetupForMcu();
  void ReadEepromRange();
  void ShowMcuId(uint16_t id);
  void ShowBaudRate(uint32_t speed);
  void ShowMonitorMode();
  int ReadProjectSetting(const char *key, int size, char *buffer);
  void WriteProjectSetting(const char *key, const char *text);
  int32_t ReadProjectNumber(const char *key, int32_t def);
  void WriteProjectNumber(const char *key, int32_t value);
  // Port number of a port text ("COM1:" to "COM4", anything else port 1).
  static int PortNumber(const std::string &text);

  // Memory.
  int WriteMemory(uint32_t address, const unsigned char *data, uint32_t length);
  int DownloadS1(uint32_t address, const unsigned char *data, uint32_t length);
  int WriteEepromBytes(uint32_t address, const unsigned char *data, uint32_t length);
  int ReadMemory(uint32_t address, uint32_t length, unsigned char *buffer);
  int UploadMemory(uint32_t address, unsigned char *buffer, uint32_t length);
  int CacheLookup(uint32_t address, uint32_t n, unsigned char *buffer, int *result);
  void CacheInsert(uint32_t address, uint32_t length, const unsigned char *bytes, int result);
  void CacheFlush();
  void SetFetchUnit(int32_t unit) { fetchUnit_ = unit; }

  // Registers, run control and breakpoints.
  int ReadRegisters();
  void InstallBreakpoints();
  void RemoveBreakpoints();
  int HitBreakpoint(uint32_t pc);
  int TerminalRequestPending();
  void TerminalOutput();
  int TerminalInput(int c);
  void SetTerminalBase(uint32_t base) { terminalBase_ = base; }
  int BreakpointCount() const { return breakpointCount_; }

  // Commands and menu.
  void RebuildMenu();
  const std::string &CurrentLine() const { return currentLine_; }
  bool resetReported = false;
  int32_t LastReported() const { return lastReported_; }

private:
  CPU *cpu_ = nullptr;
  int32_t lastReported_ = -23;
  bool stateChanged_ = false;
  // MCUID was set but refused, with a message saying what to write; it is not asked for again.
  bool mcuIdRefused_ = false;
  std::unique_ptr<MonitorTerminal> terminal_;
  int32_t panes_[3] = {-1, -1, -1};
  std::string currentLine_;
  void *menu_ = nullptr;

  // Read cache, newest first.
  MonitorCacheEntry *cache_ = nullptr;
  int32_t fetchUnit_ = 0;

  MonitorBreakpoint breakpoints_[MON_MAX_BREAKPOINTS] = {};
  int breakpointCount_ = 0;
  bool installed_ = false;
  // The stop has counted the hit of the breakpoint halt it reports: the poll counts it no second time.
  bool hitCounted_ = false;

  uint32_t terminalBase_ = 0;
  uint32_t nextInput_ = 0;
};

// Decodes the S1 records of an upload reply into the buffer (room for `capacity` bytes): the number of data
// bytes, -2 for a checksum error, -1 for a stray character, 0 for an empty text.
int ParseS1Text(const char *text, unsigned char *buffer, int capacity);
// The "load" command text of one download piece: S1 records of 32 bytes, addresses relative to the piece.
std::string BuildDownload(uint32_t address, const unsigned char *data, uint32_t length);

// The target's command table.
const struct Disp_CmdTableH *MON_CommandTable();
