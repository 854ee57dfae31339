// The station target: the debugger's Target for the emulator stations, reached through the server call
// layer. Settings from the environment and the project, the connect sequence, the set-up after a
// connection (cpu kind and plug-in, memory map, register file, start command files), the reset sequence
// and the status-bar items.
#pragma once

#include "debugger/base/target.h"

#include <cstdint>
#include <string>

struct tagSC_Reader;

namespace kobrin {

struct StationEvent;

// The version this library reports and the interface version it answers.
constexpr int32_t kOwnVersion = 0x2000021;

class StationTarget : public Target {
public:
  StationTarget();
  ~StationTarget() override;

  bool BindingFailed() const { return bindingFailed_; }

  // ---- Component ----
  int Execute(const char *command) override;
  using Component::Execute;
  void Update(int event, Argument *arg) override;

  // ---- Target ----
  int SetCpu(const char *cpuName) override;
  int FreeCpu() override;
  CPU *GetCpu() override;
  int WriteByte(uint32_t address, int page, uint32_t value, int mode) override;
  int WriteWord(uint32_t address, int page, uint32_t value, int mode) override;
  int WriteLong(uint32_t address, int page, uint32_t value, int mode) override;
  int WriteQuad(uint32_t address, int page, uint32_t high, uint32_t low, int mode) override;
  int WriteBlock(uint32_t address, int page, const unsigned char *data, uint32_t length, int mode) override;
  int ReadByte(uint32_t address, int page, uint32_t *value, int mode) override;
  int ReadWord(uint32_t address, int page, uint32_t *value, int mode) override;
  int ReadLong(uint32_t address, int page, uint32_t *value, int mode) override;
  int ReadQuad(uint32_t address, int page, uint32_t *high, uint32_t *low, int mode) override;
  int ReadBlock(uint32_t address, int page, unsigned char *buffer, uint32_t length, int mode) override;
  int SetCacheLine(uint32_t address, int page, uint32_t length, int mode) override;
  int FlushCache() override;
  int MemoryReserved1(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int FillMemory(uint32_t address, int page, uint32_t length, int accessSize, const void *pattern,
                 int patternLength) override;
  int MoveMemory(uint32_t source, int sourcePage, uint32_t destination, int destinationPage, int accessSize,
                 uint32_t length) override;
  int MemoryReserved2(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int SetBreakpoint(uint32_t address, int page, uint32_t count, uint32_t interval) override;
  int GetBreakpoint(uint32_t address, int page, uint32_t *count, uint32_t *interval) override;
  int BreakpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearBreakpoint(uint32_t address, int page) override;
  int ClearAllBreakpoints() override;
  // The user's points take at most 40 of the table's 64 entries: the rest stays free for the points a step
  // or a run to an address sets for itself.
  int GetMaxBreakpoints() override { return 40; }
  int SetWatchpoint(uint32_t address, int page, uint32_t size, uint32_t count, uint32_t interval, int access,
                    const char *label) override;
  int GetWatchpoint(uint32_t address, int page, uint32_t *count, uint32_t *interval) override;
  int WatchpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearWatchpoint(uint32_t address, int page) override;
  int ClearAllWatchpoints() override;
  // A watchpoint on the bus analyzer's trigger entries.
  int AnalyzerWatchpoint(uint32_t address, uint32_t size, uint32_t count, uint32_t interval, int access,
                         const char *label);
  // Four with the SOLVO's hardware breakpoint module (a Corla MCU whose module address is known) or a bus
  // analyzer that takes watch triggers; none otherwise.
  int GetMaxWatchpoints() override;
  int GetRegister(int index, uint32_t *value) override;
  int SetRegister(int index, uint32_t value) override;
  int GetPC(uint32_t *pc) override;
  int SetPC(uint32_t pc) override;
  int Run() override;
  int Stop() override;
  int Step(uint32_t *pc) override;
  int Reset() override;
  int IsRunning() override { return haltCode_ == 0; }
  int PollState(int *state, uint32_t *pc) override;
  int GetWatchpointHit(uint32_t *address, uint32_t *second) override;
  int GetTargetInfo(int what, int32_t *value) override;
  int GetTargetInfo(int what, const char **list) override;
  int SetCycleCount(uint32_t) override { return 0; }
  int GetCycleCount(uint32_t *count) override;
  int AuxReserved1(int32_t, int32_t, int32_t *out) override;
  int AuxReserved2(int32_t, int32_t, int32_t *out) override;
  int GetMemoryStatus(uint32_t, int, unsigned char *) override { return 0; }
  int PrepareRun(int) override { return 0; }
  int AuxReserved3() override { return 0; }
  int RequestTrace(int) override;
  int AuxReserved4() override { return 1; }
  int AuxReserved5(int32_t, int32_t) override { return 1; }
  int AuxReserved6(int32_t) override { return 1; }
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

  // ---- Memory helpers (memory.cpp) ----
  // The central write: 1 done, else a memory result.
  int CentralWrite(uint32_t address, uint32_t count, uint8_t width, const uint8_t *data, uint32_t dataLength);
  // Whether `count` bytes from the address lie inside the address space: a write that would run past its
  // end is refused whole (answer 3), never done in part.
  bool WriteFits(uint32_t address, uint32_t count) const;
  // Reads of 1, 2 or 4 bytes that bypass the cache, with page switching; most significant byte first.
  int DirectRead(uint32_t address, uint32_t size, uint32_t *value);
  int DirectWrite(uint32_t address, uint32_t size, uint32_t value);
  // The paged form of a 16-bit address (the pc).
  uint32_t PagedAddress(uint32_t address16);
  // Where a breakpoint opcode stands that left the cpu's pc at `pc` (the breakpoint pc offset before it):
  // in a window in the window's page, also when the pc has run past the window's end.
  uint32_t OpcodeAddress(uint32_t pc);
  // The target keywords (BankWindow, DBankWindow, EBankWindow, IORegAddress); true when one took the line.
  bool MemoryKeyword(const char *line);
  uint32_t IoRegisterBase() const { return ioRegAddress_; }
  // Whether a breakpoint in a bank window can stop the program; why not when it cannot.
  bool StopsInWindows(std::string *why) const;
  uint32_t HardwareModuleAddress() const { return hwbpModuleAddress_; }

  // ---- Registers and run control (runctl.cpp) ----
  void InvalidateRegisters();
  int HandleEvent(const StationEvent &event);
  int CatchTraps(tagSC_Reader *reader);

  // ---- The station target's own operations ----
  int ConnectStation();
  void DisconnectStation();
  void LeaveNothingBehind();
  void SetUpAfterConnect();
  int ChooseCpuKind();
  uint16_t CheckMcuId(uint16_t probeId);
  // Resets the station with the reset configuration; true when the program was left stopped (a reset
  // with GO starts it).
  bool ResetSequence(bool force);
  // Places what a start of the program needs in the target: the breakpoints, and the bus analyzer's
  // watchpoint triggers. A failure is reported, and nothing stays placed.
  bool PlacePointsForStart();
  // Takes the events that the station queued before a start, stop or reset of the program: they tell of
  // the run before it, and taken afterwards they would be read as news of the next one (a stop's halt as
  // a halt of the new run, a breakpoint's as an "ILLEGAL_BP" after a reset). False when the station is
  // gone.
  bool TakeEarlierEvents();
  // Takes the events that came in answer to a stop: a halt at a breakpoint among them is the program's
  // own (it halted there before the stop reached it) and stands in place of the stop's halt.
  void TakeHaltBeforeStop();
  // Resets the station with the reset record `values`. One with GO starts the program as G does, its
  // breakpoints and watchpoints entered and placed; when they cannot be (reported), GO is taken out of the
  // record and the program stays stopped at its reset vector. True when the program runs.
  bool SendReset(uint8_t *values);
  int CommunicationSettings(bool apply);
  void LoadFirmwareCommand();
  void SetProtocolDisplay(bool on);
  // The clock item (SOLVO): the MCU clock with ' between groups of three digits.
  void ShowClock(uint32_t clock);

  // Starts the program from its halt (the part of Run after the earlier events are taken).
  int StartProgram();
  // The station went away under a poll: disconnected, and reported so.
  void StationLost();

  int HaltCode() const { return haltCode_; }
  void SetHaltCode(int code) { haltCode_ = code; }
  void MarkStateChanged() { stateChanged_ = 1; }
  // The status items; a kind of station that lacks an item never writes it.
  enum StatusItem { ITEM_MCU, ITEM_POWER, ITEM_ANALYZER, ITEM_CLOCK, ITEM_RUN, ITEM_BAUD };
  void ShowStatusItem(StatusItem item, const char *text);
  bool AnalyzerPresent() const { return analyzerPresent_; }
  // The SOLVO's hardware breakpoint module watches memory for the watchpoints.
  bool WatchModule() const;
  bool Connected() const { return connected_; }
  // The server call layer gave the link up (lost, or closed by Abort) under a call: the station is
  // gone, though the next poll has yet to disconnect it.
  bool LinkGivenUp() const;
  // Why: the link was lost, or the station was locked by another client for longer than the session waited.
  std::string LostLinkText() const;
  const std::string &Device() const { return device_; }
  uint32_t Baud() const { return baud_; }
  const std::string &StationInformation() const { return stationInfo_; }
  const std::string &ShortVersion() const { return shortVersion_; }
  std::string ServerVersionText() const;
  uint16_t McuId() const;
  // False when the station refused the MCU (nothing changed then).
  bool SetMcuIdCommand(uint16_t id);
  // Per cpu kind.
  int AddressSpace() const { return addressSpace_; }
  uint32_t HighestAddress() const { return highestAddress_; }
  void SetHighestAddress(uint32_t address) { highestAddress_ = address; }
  uint32_t RegisterFetchMask() const { return registerFetchMask_; }
  uint32_t BreakpointPcOffset() const { return bpPcOffset_; }

private:
  void CreateStatusItems();
  void DeleteStatusItems();
  void PlayCommandFiles(const char *prefix);
  void LoadRegisterFile();

  CPU *cpu_ = nullptr;
  void *menu_ = nullptr;
  int haltCode_ = -271;
  int stateChanged_ = 0;
  // Stop was called during this run: a breakpoint hit whose count is not used up is counted and ends the
  // run as the stop's halt.
  bool stopAsked_ = false;
  bool connected_ = false;
  bool bindingFailed_ = true;

  std::string device_ = "COM1";
  // Why no station is connected: the connection that failed, the link that was lost.
  std::string noLinkReason_;
  // Why a breakpoint in a bank window cannot stop the program (TI_BREAKPOINT_AT).
  std::string breakRefusal_;
  // True while the device is the default one (neither COMDEV nor the project names one).
  bool deviceDefaulted_ = false;
  // What the connection failure adds after the device: where the device comes from when COMDEV is unset.
  std::string DeviceNote() const;
  // Why a program for the `wanted` processor rather than `own`, the MCU's, is not loaded, and what to do.
  std::string OtherProcessorText(const char *own, const char *wanted) const;
  uint32_t baud_ = 9600;
  uint32_t ioRegAddress_ = 0;
  uint32_t cacheSize_ = 256;
  uint32_t hwbpModuleAddress_ = 0;
  uint16_t serverVersion_ = 0;
  uint16_t lastProbeId_ = 0;
  bool haveLastProbeId_ = false;

  int addressSpace_ = 0;
  uint32_t highestAddress_ = 0xFFFF;
  uint32_t registerFetchMask_ = 0;
  uint32_t bpPcOffset_ = 0;

  int32_t mcuItem_ = -1, powerItem_ = -1, analyzerItem_ = -1, clockItem_ = -1, runItem_ = -1, baudItem_ = -1;
  bool analyzerPresent_ = false;

  std::string stationInfo_;
  std::string shortVersion_;
  std::string serverVersionShown_;
  std::string firmwareDirectory_;
};

// The one station target of the process, or null.
StationTarget *TheStationTarget();

} // namespace kobrin
