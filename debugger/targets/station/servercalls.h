// The server call layer of the station target: binds the client library ostrin32 by name and wraps every
// server function in one routine that adds the target's common behaviour: the protocol display of the
// call, busy retries, the wait while another client holds the station, the resynchronisation after a lost
// link, the ring of station events that the server announces, and the state some calls leave for others.
#pragma once

#include "server/server.h"

#include <cstdint>
#include <string>

namespace kobrin {

// The bound functions of the client library; an unbound one answers SERVER_NOTIMPLEMENTED.
struct ServerFunctions {
#define KOBRIN_FUNCTION_POINTER(name, params) int16_t(*name) params;
  SERVER_OPERATIONS(KOBRIN_FUNCTION_POINTER)
#undef KOBRIN_FUNCTION_POINTER
  int16_t (*DisableDialogs)(uint32_t disable, uint32_t polls, uint8_t client);
};
// Every pointer on its not-implemented stub.
ServerFunctions StubFunctions();

// How the layer reaches a client library: the real loader opens ostrin32.so in the program's folder and
// runs its start-up; tests put a scripted library in its place.
class ServerLibraryLoader {
public:
  virtual ~ServerLibraryLoader() = default;
  // True when loaded; otherwise the system's error code and text.
  virtual bool Load(int *errorCode, std::string *errorText) = 0;
  // After a failed Load: why the library refused to start, as it says it (a port another program holds, a
  // file in the way), with what to do; empty when it gave no reason or did not get that far.
  virtual std::string StartupRefusal() { return {}; }
  // After a Load that got as far as the library's start-up, refused or not: what the library says the user
  // should know (settings it does not read, a runtime folder it does not take), a line each.
  virtual std::string StartupNotes() { return {}; }
  // The export of that name, or null.
  virtual void *Find(const char *name) = 0;
  virtual void Unload() = 0;
  virtual const char *LibraryName() = 0;
};
// The loader the layer uses (the real one unless a test installed another); null restores the real one.
void SetServerLibraryLoader(ServerLibraryLoader *loader);
ServerLibraryLoader &CurrentServerLibraryLoader();

// What the layer asks of the rest of the target (defaults do nothing useful; the target installs them).
struct ServerLayerHooks {
  void (*showBaud)(const char *text) = nullptr;        // the baud item of the status bar
  void (*showClock)(uint32_t clock) = nullptr;         // the clock item of the status bar
  bool (*setupMcu)() = nullptr;                        // send the MCU description again
  bool (*checkClockSpeed)(bool interactive) = nullptr; // SOLVO clock check
  int16_t (*loadStationFirmware)(const char *name, uint8_t *id) = nullptr;
  // The Retry/Abort question: true for Retry. Without a display it answers Abort and says `unattended` (when
  // given) in place of the question, which tells of buttons that nobody can click.
  bool (*askRetry)(const char *question, const char *unattended) = nullptr;
  // The link answers again after a resynchronisation.
  void (*linkRestored)() = nullptr;
  // The wait and the tick counter in milliseconds.
  void (*wait)(uint32_t ms) = nullptr;
  uint32_t (*now)() = nullptr;
};
ServerLayerHooks &LayerHooks();

// One station event: u8 kind, one unused byte, u16 value, three u32 values.
struct StationEvent {
  uint8_t bytes[server::EVENT_SIZE] = {};
  uint8_t Kind() const { return bytes[0]; }
  uint16_t Value() const { return server::GetLE16(bytes + 2); }
  uint32_t First() const { return server::GetLE32(bytes + 4); }
};

struct DualPortEntry {
  uint32_t kind = 0; // 0 or 1
  uint32_t size = 1; // 1 or 2 bytes
  uint32_t address = 0;
};

// The result name of a code: its SERVER_ name, else " <Response: %d>".
std::string ServerResultName(int code);
// The display name of ServerConnect's flags.
const char *ServerTypeName(uint16_t flags);

class StationServerClient {
public:
  // ---- Binding ----
  bool BindServerLibrary(uint16_t *version);
  void UnbindServerLibrary();
  uint16_t ServerVersion();
  // How many clients the protocol module of this session's station serves, this one among them (0 when
  // the server does not say).
  int ConnectedClients();
  int16_t SetShowProtocol(bool on);
  bool ShowProtocol() const { return showProtocol_; }
  bool Bound() const { return bound_; }

  // ---- Result handling ----
  bool HandleServerResult(int16_t *result);
  void ShowServerResult(int16_t result, uint32_t address);
  int16_t PollStationEvent(StationEvent *out);
  // The next poll asks the server, whatever its last answer without an event: after a start, stop or reset
  // the events that are already queued must be taken at once.
  void AskForEventsAgain() { haveNoEventTime_ = false; }
  // A lost link met while a view painted waits for the next call outside the paint.
  bool LossPending() const { return lossPending_; }
  void QueueStationEvent(uint8_t kind, uint16_t value);
  int16_t ResyncStation();
  int16_t AskReconnect();
  uint32_t NextFallbackBaud();
  int16_t WaitWhileLocked(int16_t *result);
  // A lost link met by a call: re-synchronised (or given up), then the wait of a locked channel; call again
  // or done, as HandleServerResult answers.
  bool TakeUpLoss(int16_t *result);

  // ---- Wrappers (the server function's arguments without the client slot) ----
  int16_t SetBaudRateLink(uint32_t *rate, bool show);
  int16_t SetBaudRate(uint32_t rate);
  int16_t GetBaudRate(uint32_t *rate);
  int16_t GetCommPort(char *buffer80);
  int16_t PassThrough(uint16_t *length, const uint8_t *command, uint8_t *reply);
  int16_t GetEmulatorState();
  int16_t GetStationID(uint8_t *stationId);
  int16_t TargetReset(const uint8_t *resetValues);
  int16_t GetResetValues(uint8_t *resetValues);
  int16_t StartTargetProgram(uint8_t mode, uint32_t start);
  int16_t StopTargetProgram();
  int16_t StepTargetProgram(uint8_t mode, uint32_t *address);
  int16_t SetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address, uint16_t countMinus1,
                          const uint8_t *data, uint16_t dataLength, uint32_t *failAddress);
  int16_t GetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address, uint16_t countMinus1,
                          uint8_t *buffer, uint32_t *failAddress);
  int16_t MoveTargetMemory(uint8_t mode, uint8_t access, uint32_t source, uint32_t destination,
                           uint32_t length, uint32_t *failAddress);
  int16_t TargetMemoryTest(uint8_t test, uint32_t first, uint32_t second, uint32_t third, uint8_t byte1,
                           uint8_t byte2, uint8_t *results);
  int16_t GetCPURegisters(uint32_t mask, uint32_t *values);
  int16_t SetCPURegisters(uint32_t mask, const uint32_t *values);
  int16_t GetEmuSignals(uint16_t *signals, uint16_t *csMask, uint32_t *xGateOverride);
  int16_t SetEmuSignals(uint16_t signals, uint16_t csMask, uint32_t xGateOverride);
  int16_t GetMemoryMap(uint8_t *map);
  int16_t SetBAClock(uint8_t source, uint16_t value);
  int16_t GetBAClock(uint8_t *source, uint16_t *value);
  int16_t ArmBusAnalyzer();
  int16_t DisarmBusAnalyzer();
  int16_t GetBAInformation(uint8_t *information);
  int16_t GetBALIRCount(uint16_t value, uint16_t *count);
  int16_t GetBAFrames(uint8_t frameMode, uint16_t first, uint16_t number, uint8_t *buffer);
  int16_t SetBASequence(const uint8_t *sequence);
  int16_t GetBASequence(uint8_t *sequence);
  int16_t SetBATriggers(const uint8_t *triggers);
  int16_t GetBATriggers(uint8_t *triggers);
  int16_t SetAnalyzerSearch(const uint8_t *search);
  int16_t GetAnalyzerSearch(uint8_t *search);
  int16_t FindAnalyzerPattern(uint8_t direction, uint16_t start, uint16_t *found, uint16_t *second);
  int16_t FindAnalyzerEvent(uint8_t direction, uint16_t mask, uint16_t start, uint16_t *found,
                            uint16_t *second);
  int16_t Find32Regs(uint8_t *buffer);
  int16_t SetMCUInformation(const uint8_t *info, uint8_t slots, uint8_t extra);
  int16_t GetPRUBreakpoints(uint8_t mask, uint8_t *records);
  int16_t SetPRUBreakpoints(uint8_t mask, const uint8_t *records);
  int16_t GetDualPortValues(uint32_t mask, uint16_t *values);
  int16_t GetPRUMemoryMap(uint8_t modifier, uint8_t *map);
  int16_t SetPRUMemoryMap(uint8_t modifier, const uint8_t *map, uint32_t *value);
  int16_t GetPRUMemorySize(uint32_t *size);
  int16_t LoadFirmware(uint32_t value, const char *path);
  int16_t LoadPersonalityFile(const char *path);
  int16_t SetBreakpointTable(uint32_t address, uint8_t value);
  int16_t SetMemoryType(uint8_t type, uint32_t first, uint32_t length);
  int16_t RTMemoryWindow(uint8_t open, uint32_t *window);
  int16_t GetTAVORegGroup(uint8_t *group);
  int16_t SetTAVORegGroup(const uint8_t *group);
  int16_t ServerDisconnect();

  // ---- Calls made in the connect and firmware sequences (displayed, result shown, no retry) ----
  int16_t ServerConnect(const char *device, uint16_t flags);
  int16_t DisableDialogs(uint32_t disable, uint32_t polls);
  int16_t GetStationIDOnce(uint8_t *stationId);
  int16_t GetCPURegistersOnce(uint32_t mask, uint32_t *values);
  int16_t LockCommunicationChannel();
  int16_t UnlockCommunicationChannel();
  int16_t InitProgramStationEEPROM();
  int16_t ProgramStationEEPROM(uint16_t length, uint32_t address, const uint8_t *data);
  int16_t EndProgramStationEEPROM();
  int16_t ReSyncWithStation();
  // The TargetReset call retried through the result handling, without the state query.
  int16_t TargetResetOnly(const uint8_t *resetValues);
  // Direct calls without the result handling (the communication test).
  const ServerFunctions &Direct() const { return fn_; }
  uint8_t ClientSlot() const { return clientSlot_; }

  // ---- Further operations ----
  int16_t SetRealTimeWindow(bool on, uint32_t window);
  bool AnalyzerResourcesBusy() const { return pruBreakpointsBusy_ || sequencerBusy_; }
  int CopyDualPortList(DualPortEntry *out) const;
  uint32_t PruAddressMask() const { return pruAddressMask_; }

  // ---- State ----
  bool Closed() const { return closed_; }
  void SetClosed(bool closed) { closed_ = closed; }
  // Who held the station's channel lock when the session gave up waiting for it, which closed the
  // connection ("client 0 of 127.0.0.1 (user 1000)", or "another client"); empty when it was not so closed.
  // Kept until the next connection attempt begins (ForgetLockedOut).
  const std::string &LockedOutBy() const { return lockedOutBy_; }
  void ForgetLockedOut() { lockedOutBy_.clear(); }
  uint32_t CurrentBaud() const { return currentBaud_; }
  void SetCurrentBaud(uint32_t baud) { currentBaud_ = baud; }
  uint32_t LastFailAddress() const { return lastFailAddress_; }
  int RingCount() const { return ringCount_; }
  int BusyCount() const { return busyCount_; }
  // Back to the state of a fresh layer (the library binding stays).
  void ResetState();

  // A call that the server keeps answering with "call again" (armed analyzer, events, busy answers
  // between questions) is put to the Retry/Abort question every kRoundsPerQuestion rounds; false and a
  // user break after Abort.
  static constexpr int kRoundsPerQuestion = 1000;
  bool AnotherRound(int *rounds, int16_t *result);
  // A lost link met while a view painted is handled by the first call after the paint: true when the call
  // ends with *result (still painting, or the link was given up), false when it may go on.
  bool SettleLoss(int16_t *result);
  // Used by the wrappers: the common loop around one call.
  template <class Call> int16_t Wrap(const char *name, Call call);
  // The loop itself: displays the name (when given), calls, and goes round while the result handling
  // says so. A result for which `stops` answers true ends the loop at once, shown with the failing address.
  template <class Call, class Stop>
  int16_t Loop(const char *name, Call call, Stop stops, const uint32_t *failAddress);

private:
  void Wait(uint32_t ms);
  uint32_t Now();
  bool AskRetry(const char *question, const char *unattended = nullptr);
  void ShowBaud(uint32_t baud);
  void ShowBaudText(const char *text);
  int16_t Displayed(const char *name, int16_t result);
  void RecomputePruBreakpoints(const uint8_t *records);
  void AfterPruMemoryMap(uint8_t modifier, const uint8_t *map);
  void ShowPruMemoryMap(uint8_t modifier, const uint8_t *map);
  void DisplaySequence(const uint8_t *sequence);
  // Who holds the channel lock that this client met, as the protocol module's line in the server log says
  // ("client 0 of 127.0.0.1 (user 1000)"); "another client" where the log does not say (a launcher on
  // another host keeps its log there).
  std::string LockHolder();
  // A locked answer of the wait's: the first one of the wait says who holds the station and starts the
  // deadline.
  void MetLock();
  // A call of the session answered: an answer other than locked ends the lock's wait (not under a wait, whose
  // nested calls do not reach the station).
  void Answered(int16_t result) {
    if (result != server::SERVER_LOCKED && lockDepth_ == 0)
      lockWait_ = {};
  }

  ServerFunctions fn_ = StubFunctions();
  bool loaded_ = false;
  bool bound_ = false;
  uint8_t clientSlot_ = 0;
  std::string port_; // the station's port text of the connection
  bool closed_ = false;
  std::string lockedOutBy_;
  bool showProtocol_ = true;
  uint32_t currentBaud_ = 9600;
  bool speedless_ = false; // the server reported the link's speed as 0: a TCP link, which has none
  uint32_t lastFailAddress_ = 0;
  int busyCount_ = 0;
  int lockDepth_ = 0;
  bool lockWarningPending_ = false;
  // The wait for another client's lock that a call of the session met: when it met the first locked answer
  // and who held the station then. It lasts until a call of the session gets an answer other than locked, so
  // that a call made again while the lock stands (a poll whose late answer ended a wait) goes on with the same
  // wait: one message, one deadline.
  struct LockWait {
    bool met = false;
    uint32_t since = 0;
    std::string holder;
  } lockWait_;
  int resyncDepth_ = 0;
  int asking_ = 0;
  bool lossPending_ = false;
  int baudFallbackCount_ = 0;
  uint32_t lastNoEventTime_ = 0;
  bool haveNoEventTime_ = false;
  StationEvent ring_[32];
  int ringRead_ = 0, ringWrite_ = 0, ringCount_ = 0;
  bool sequencerBusy_ = false;
  bool pruBreakpointsBusy_ = false;
  uint32_t pruAddressMask_ = 0xFFFF;
  DualPortEntry dualPort_[32];
  int dualPortCount_ = 0;
  bool rtWindowOn_ = false;
  uint32_t rtWindowValue_ = 0;
  uint16_t baCount_ = 0;
};

// The one layer of the process.
StationServerClient &Server();

} // namespace kobrin

#include "debugger/targets/station/protocol.h"

namespace kobrin {

template <class Call> int16_t StationServerClient::Wrap(const char *name, Call call) {
  if (closed_ || !bound_)
    return server::SERVER_USRBREAK;
  return Loop(
      name, call, [](int16_t) { return false; }, nullptr);
}

template <class Call, class Stop>
int16_t StationServerClient::Loop(const char *name, Call call, Stop stops, const uint32_t *failAddress) {
  int16_t result;
  // A call from under the question about the link (a paint, a window's refresh) fails at once.
  if (asking_ > 0)
    return server::SERVER_LOSTCOMM;
  if (SettleLoss(&result))
    return result;
  int rounds = 0;
  do {
    if (!AnotherRound(&rounds, &result))
      return result;
    if (name && showProtocol_)
      ProtocolPrintf("%s", name);
    result = call();
    Answered(result);
    if (stops(result)) {
      ShowServerResult(result, failAddress ? *failAddress : 0);
      return result;
    }
  } while (HandleServerResult(&result));
  return result;
}

} // namespace kobrin
