/*
 * Joins the debugger to the station's server library: loads it, binds its exports into the
 * function table fn_, and gives the rest of the debugger one method for each server operation. The
 * table holds stubs first and found addresses after that, so an export that was not found answers
 * SERVER_NOTIMPLEMENTED and needs no null test. HandleServerResult decides whether a call is made
 * again, and on the way waits for a busy or locked station, fetches events or resynchronises a
 * lost link. Events met during other calls go into a ring of 32, which PollStationEvent empties
 * before it asks the server. Once closed_ is set the connection is given up, and polls and memory
 * transfers answer SERVER_USRBREAK. BindServerLibrary has to come before ServerConnect, which
 * fills in the client slot that the later calls pass along.
 */
#include "debugger/targets/station/servercalls.h"

#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/stationstate.h"
#include "server/launcher.h"
#include "server/serverapi.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

using namespace server;

namespace kobrin {

// ---- Stubs and the name table ----

namespace {

// The partial specialisation takes the parameter list out of a function type, so each stub has
// exactly the type of the pointer it stands in for. The arguments are accepted and ignored; output
// parameters stay as the caller set them.
template <class F> struct NotImplemented;
template <class... A> struct NotImplemented<int16_t(A...)> {
  static int16_t Stub(A...) { return SERVER_NOTIMPLEMENTED; }
};

// Ties an export's name to two functions that set the ServerFunctions member of that name: bind
// from a looked-up address, stub to the default answer.
struct Slot {
  const char *name;
  void (*bind)(ServerFunctions &fn, void *address);
  void (*stub)(ServerFunctions &fn);
};

// The same macro argument gives the text of the name and the member, so an entry cannot bind an
// export to another member. The cast takes its type from the member itself; params has to repeat
// the member's parameter list, or the stub assignment does not compile.
#define KOBRIN_SLOT(name, params)                                                                            \
  {#name,                                                                                                    \
   [](ServerFunctions &fn, void *address) { fn.name = reinterpret_cast<decltype(fn.name)>(address); },       \
   [](ServerFunctions &fn) { fn.name = &NotImplemented<int16_t params>::Stub; }},
// DisableDialogs is added by hand, beside the operations that SERVER_OPERATIONS lists.
constexpr Slot kSlots[] = {SERVER_OPERATIONS(KOBRIN_SLOT)
                               KOBRIN_SLOT(DisableDialogs, (uint32_t, uint32_t, uint8_t))};
#undef KOBRIN_SLOT

// Exact match, null for a name without a slot. The binding uses the answer without testing it, so
// a name added to kBoundNames or kVersionedNames needs an entry in kSlots too.
const Slot *FindSlot(const char *name) {
  for (const Slot &slot : kSlots)
    if (std::strcmp(slot.name, name) == 0)
      return &slot;
  return nullptr;
}

// The functions looked up at binding, in this order (QueryServer stands twice in the design's list).
constexpr const char *kBoundNames[] = {"QueryServer",
                                       "ServerConnect",
                                       "ServerDisconnect",
                                       "GetAsync",
                                       "GetStationID",
                                       "InitProgramStationEEPROM",
                                       "ProgramStationEEPROM",
                                       "EndProgramStationEEPROM",
                                       "GetCommPort",
                                       "SetBaudRate",
                                       "GetBaudRate",
                                       "PassThrough",
                                       "SetTargetMemory",
                                       "GetTargetMemory",
                                       "MoveTargetMemory",
                                       "GetMemoryMap",
                                       "SetMemoryMap",
                                       "TargetMemoryTest",
                                       "TargetReset",
                                       "GetResetValues",
                                       "SetEmuSignals",
                                       "GetEmuSignals",
                                       "StartTargetProgram",
                                       "StopTargetProgram",
                                       "StepTargetProgram",
                                       "SetHWBreakpoints",
                                       "GetHWBreakpoints",
                                       "SetBATriggers",
                                       "GetBATriggers",
                                       "SetBASequence",
                                       "GetBASequence",
                                       "SetBAClock",
                                       "GetBAClock",
                                       "ArmBusAnalyzer",
                                       "DisarmBusAnalyzer",
                                       "GetBAInformation",
                                       "GetBALIRCount",
                                       "GetBAFrames",
                                       "SetAnalyzerSearch",
                                       "GetAnalyzerSearch",
                                       "FindAnalyzerPattern",
                                       "FindAnalyzerEvent",
                                       "SetCPURegisters",
                                       "GetCPURegisters",
                                       "Find32Regs",
                                       "LockCommunicationChannel",
                                       "UnlockCommunicationChannel",
                                       "DisableDialogs",
                                       "QueryServer",
                                       "ReSyncWithStation",
                                       "GetEmulatorState",
                                       "SetMCUInformation",
                                       "GetMCUInformation",
                                       "GetPRUBreakpoints",
                                       "SetPRUBreakpoints",
                                       "GetPRUMemoryMap",
                                       "SetPRUMemoryMap",
                                       "GetPRUMemorySize",
                                       "GetDualPortValues",
                                       "ResetEmulator"};
// Looked up only from server version 0x222 on.
constexpr const char *kVersionedNames[] = {"LoadFirmware",       "LoadPersonalityFile", "SetBreakpointTable",
                                           "GetBreakpointTable", "GetMemoryType",       "SetMemoryType",
                                           "RTMemoryWindow",     "GetTAVORegGroup",     "SetTAVORegGroup"};
// With a lower version the names above are not looked up at all: no "not found" message appears
// for them, and their calls answer SERVER_NOTIMPLEMENTED.
constexpr uint16_t kVersionedFrom = 0x222;

// ---- The real loader: ostrin32.so in the program's folder, then its start-up ----

class DlLoader : public ServerLibraryLoader {
public:
  // Succeeds only when the library was opened and its start-up answered 1. On each failure handle_
  // ends up null, so Find answers null and another Load can follow; code and text tell the caller
  // which step failed.
  bool Load(int *errorCode, std::string *errorText) override {
    std::string path = std::string(GetApplicationDir()) + "/" + LibraryName();
    struct stat st;
    // Tested before dlopen, so that an absent file is reported with the system's own error number
    // and text.
    if (stat(path.c_str(), &st) != 0) {
      *errorCode = errno;
      *errorText = std::strerror(errno);
      return false;
    }
    // RTLD_NOW resolves the library's undefined functions here, so a missing component fails this
    // call and not some later server call. RTLD_LOCAL keeps its symbols from being used to resolve
    // those of libraries loaded afterwards.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      // dlerror forgets its message once it is read, so it is called once and the pointer kept.
      // dlopen gives no error number of its own; ENOEXEC stands for it.
      const char *why = dlerror();
      *errorCode = ENOEXEC;
      *errorText = why ? why : "cannot be loaded";
      return false;
    }
    auto startup = reinterpret_cast<int (*)()>(dlsym(handle_, SERVER_STARTUP_FUNCTION));
    // Texts of an earlier attempt must not be reported again for this one.
    refusal_.clear();
    notes_.clear();
    // A missing start-up entry counts as not started, the same as an answer other than 1.
    bool started = startup && startup() == 1;
    // Fetched before the failure branch, because the text belongs to the library and may vanish
    // with dlclose. notes_ holds a copy, which can still be read after a failed start.
    if (auto notes = reinterpret_cast<const char *(*)()>(dlsym(handle_, SERVER_STARTUP_NOTES_FUNCTION)))
      if (const char *text = notes())
        notes_ = text;
    // ENOSYS means that the library has no start-up entry, EACCES that the entry ran and refused.
    if (!started) {
      *errorCode = startup ? EACCES : ENOSYS;
      *errorText = startup ? "the library refused to start (proxydll.cfg or the launcher)"
                           : "no start-up entry " SERVER_STARTUP_FUNCTION;
      // The reason is asked for only when the start-up really ran, and is copied into refusal_
      // before the library is closed.
      auto reason = reinterpret_cast<const char *(*)()>(dlsym(handle_, SERVER_STARTUP_ERROR_FUNCTION));
      if (startup && reason && reason())
        refusal_ = reason();
      dlclose(handle_);
      handle_ = nullptr;
      return false;
    }
    return true;
  }
  void *Find(const char *name) override { return handle_ ? dlsym(handle_, name) : nullptr; }
  void Unload() override {
    if (handle_)
      dlclose(handle_);
    handle_ = nullptr;
  }
  const char *LibraryName() override { return "ostrin32.so"; }
  std::string StartupRefusal() override { return refusal_; }
  std::string StartupNotes() override { return notes_; }

private:
  void *handle_ = nullptr;
  std::string refusal_;
  std::string notes_;
};

DlLoader gDlLoader;
// Null selects gDlLoader, see CurrentServerLibraryLoader.
ServerLibraryLoader *gLoader = nullptr;
ServerLayerHooks gHooks;

// The error dialog's stand-in: an unattended run that gives up the connection has failed.
bool HeadlessAbort(const char *question, const char *unattended) {
  // MB_DEFBUTTON2 makes Cancel the default button, so an answer by default gives the connection up
  // and does not retry for ever. When there is an unattended text it takes the place of the
  // question.
  return WN_MessageBox(unattended ? unattended : question, "ERROR",
                       MB_RETRYCANCEL | MB_ICONERROR | MB_DEFBUTTON2) == IDRETRY;
}

constexpr const char *kBusyQuestion = "Target is locked by another client. Unlock other clients and click on "
                                      "'Retry' to continue or 'Abort' to close connection.";
constexpr const char *kLostQuestion =
    "Communication was lost. Check connection to target and click on 'Retry' "
    "to reconnect or 'Abort' to close connection.";
// What a run without a display, which has nobody to answer the question, says in its place.
constexpr const char *kLostUnattended =
    "Communication was lost. The link to the station is given up: once the station answers again, SET kobrin "
    "connects it again, and LOAD loads the program again.";

// Both codes mean success. HandleServerResult turns READY into COMPLETE, but one-shot calls such
// as ReSyncWithStation hand back the raw answer, so their callers have to accept either.
bool IsDone(int16_t r) { return r == SERVER_READY || r == SERVER_COMPLETE; }

// The answers of an event poll that say the station cannot be reached: the link failed, or the connection to
// the server did (23, the library's transport failure).
bool IsLinkLoss(int16_t r) {
  return r == SERVER_LOSTCOMM || r == SERVER_NOCONNECT || r == SERVER_INTERNAL || r == SERVER_NOCOMM ||
         r == SERVER_NORESPONSE;
}

// Memory transfer results that end the loop without the result handling.
bool IsTransferStop(int16_t r) {
  return r == SERVER_TPADDRERR || r == SERVER_TPBERR || r == SERVER_TPRUNNING;
}

} // namespace

// Gives each member that has a slot a callable default. The table is also put back to this state
// on unbinding, when the looked-up addresses no longer hold.
ServerFunctions StubFunctions() {
  ServerFunctions fn;
  for (const Slot &slot : kSlots)
    slot.stub(fn);
  return fn;
}

// The loader is not owned and has to outlive its use here. Exchange it only while no library is
// loaded: UnbindServerLibrary calls Unload on the loader that is current then, not on the one that
// did the loading.
void SetServerLibraryLoader(ServerLibraryLoader *loader) { gLoader = loader; }
ServerLibraryLoader &CurrentServerLibraryLoader() { return gLoader ? *gLoader : gDlLoader; }
ServerLayerHooks &LayerHooks() { return gHooks; }

// The one client of the program, built at the first call; its state is shared by all callers.
StationServerClient &Server() {
  static StationServerClient client;
  return client;
}

// A code needs both a name and IsKnownResult to be shown by name. An unknown code 300 becomes "
// <Response: 300>", with the leading blank.
std::string ServerResultName(int code) {
  if (const char *name = ResultName(code); name && IsKnownResult(code))
    return name;
  char text[40];
  std::snprintf(text, sizeof text, " <Response: %d>", code);
  return text;
}

// The whole flags word is the index, so 0 to 8 name a kind directly. Of the values that carry the
// socket flag, only the exact combination with KIND_AUTO has a text of its own.
const char *ServerTypeName(uint16_t flags) {
  static constexpr const char *kNames[] = {"FENNICKA", "FENNICKB", "SOLVO", "XSOLVO", "SIMULATOR",
                                           "FENNICKD", "FENEVALA", "AUTO",  "PRYDE"};
  if (flags == (CONNECT_SOCKET | KIND_AUTO))
    return "AUTO/SOCKETMODE";
  return flags < 9 ? kNames[flags] : "unknown";
}

// ---- Helpers ----

void StationServerClient::Wait(uint32_t ms) {
  // The wait and the clock are separate hooks but have to move together: WaitWhileLocked repeats
  // Wait(50) until Now() has advanced by 500, and would never get on with a clock that stands
  // still.
  if (gHooks.wait)
    gHooks.wait(ms);
  else
    SD_Wait(ms);
}

uint32_t StationServerClient::Now() { return gHooks.now ? gHooks.now() : SD_GetTime(); }

bool StationServerClient::AskRetry(const char *question, const char *unattended) {
  // While the question is up, the windows go on painting and the idle work goes on polling: their calls
  // must not reach the link that the question is about, nor give it up under the call that asks.
  struct Asking {
    // A reference to asking_, lowered by the destructor on whichever way the function is left. It
    // is a depth and not a flag, so a question raised under another one does not end the outer
    // one's protection; PollStationEvent tests it.
    int &depth;
    explicit Asking(int &d) : depth(d) { ++depth; }
    ~Asking() { --depth; }
  } asking(asking_);
  return gHooks.askRetry ? gHooks.askRetry(question, unattended) : HeadlessAbort(question, unattended);
}

void StationServerClient::ShowBaudText(const char *text) {
  if (gHooks.showBaud)
    gHooks.showBaud(text);
}

// 0 shows dashes and 1 shows "Resync". Other rates are split at the thousands: 57600 becomes
// 57'600 and 9600 becomes 9'600.
void StationServerClient::ShowBaud(uint32_t baud) {
  char text[32];
  if (baud == 0)
    std::snprintf(text, sizeof text, "----");
  else if (baud == 1)
    std::snprintf(text, sizeof text, "Resync");
  else
    std::snprintf(text, sizeof text, "%u'%03u", baud / 1000, baud % 1000);
  ShowBaudText(text);
}

// Ends a one-shot call. The result goes back unchanged and HandleServerResult is not involved, so
// the caller meets answers such as SERVER_BUSY or SERVER_LOCKED itself.
int16_t StationServerClient::Displayed(const char *name, int16_t result) {
  (void)name;
  ShowServerResult(result, lastFailAddress_);
  Answered(result);
  return result;
}

// Back to the values of a fresh connection. The loaded library and its function table are left as
// they are, so no new binding is needed afterwards.
void StationServerClient::ResetState() {
  clientSlot_ = 0;
  closed_ = false;
  lockedOutBy_.clear();
  showProtocol_ = true;
  // Assumed until SetBaudRate, SetBaudRateLink or GetBaudRate learns the real rate.
  currentBaud_ = 9600;
  lastFailAddress_ = 0;
  busyCount_ = lockDepth_ = resyncDepth_ = baudFallbackCount_ = 0;
  lockWarningPending_ = false;
  lockWait_ = {};
  speedless_ = false;
  // Lets the next PollStationEvent ask the server at once, as its half-second pause counts only
  // while this is set.
  haveNoEventTime_ = false;
  ringRead_ = ringWrite_ = ringCount_ = 0;
  sequencerBusy_ = pruBreakpointsBusy_ = false;
  pruAddressMask_ = 0xFFFF;
  dualPortCount_ = 0;
  rtWindowOn_ = false;
  rtWindowValue_ = 0;
}

// ---- Binding ----

bool StationServerClient::BindServerLibrary(uint16_t *version) {
  // Binding happens once; *version is written only by the call that did the loading.
  // UnbindServerLibrary has to come first to load again.
  if (loaded_)
    return true;
  ServerLibraryLoader &loader = CurrentServerLibraryLoader();
  int code = 0;
  std::string why;
  bool loaded = loader.Load(&code, &why);
  // What the library says the user should know of its start (settings it does not read), also when the
  // start failed: such a setting may be the cause.
  std::string notes = loader.StartupNotes();
  // Prints one warning for each line that is not empty. The clamp turns npos into the text's
  // length, so a last line without a newline counts too. For "a\n\nb" the ranges are 0-1, 2-2
  // (skipped) and 3-4, and the next start, 5, ends the loop.
  for (size_t start = 0, end; start < notes.size(); start = end + 1) {
    end = std::min(notes.find('\n', start), notes.size());
    if (end > start)
      CL_Message("Warning: %.480s\n", notes.substr(start, end - start).c_str());
  }
  if (!loaded) {
    if (why.size() > 400)
      why.resize(400);
    // A library that loaded but refused to start says why, and only that: the load's own failure ("not
    // found or loaded") would send the user looking for files that are all there.
    std::string refusal = loader.StartupRefusal();
    if (refusal.size() > 1000)
      refusal.resize(1000);
    // A refusal is present only when the library was opened and its start-up entry ran, so its
    // absence leads to the message about a library or component not found.
    if (!refusal.empty()) {
      DB_Message("The emulator server could not be started: %s", refusal.c_str());
      TC_SetNoTargetReason("the emulator server could not be started");
    } else {
      DB_Message("Library '%s' or one of its components not found or loaded.\nSystem Error %d: %s",
                 loader.LibraryName(), code, why.c_str());
      TC_SetNoTargetReason(std::string("the library '") + loader.LibraryName() + "' could not be loaded");
    }
    // loaded_ stays false, so the next call tries the load again.
    bound_ = false;
    return false;
  }
  loaded_ = true;
  // Stubs come first, because the version query below already calls through fn_ and must find
  // something callable there even when QueryServer was not found.
  fn_ = StubFunctions();
  // A missing export is reported but does not fail the binding; its stub stays in place.
  auto lookUp = [&](const char *name) {
    const Slot *slot = FindSlot(name);
    if (void *address = loader.Find(name))
      slot->bind(fn_, address);
    else
      DB_Message("Function '%s' not found in '%s'", name, loader.LibraryName());
  };
  for (const char *name : kBoundNames)
    lookUp(name);
  // Possible only after the first round has bound QueryServer. With the stub the version stays 0,
  // which is below kVersionedFrom, so the second round is left out.
  uint16_t serverVersion = ServerVersion();
  if (serverVersion >= kVersionedFrom)
    for (const char *name : kVersionedNames)
      lookUp(name);
  bound_ = true;
  if (version)
    *version = serverVersion;
  return true;
}

// Can be called without a loaded library. The table goes back to stubs, since its addresses point
// into a library that is no longer there, and with bound_ false the calls that test it answer
// SERVER_USRBREAK.
void StationServerClient::UnbindServerLibrary() {
  if (loaded_)
    CurrentServerLibraryLoader().Unload();
  loaded_ = false;
  bound_ = false;
  fn_ = StubFunctions();
}

// QueryServer fills all three outputs, so the two arrays have to be there although only the
// version is used. The zero start value is what a stubbed query reports.
uint16_t StationServerClient::ServerVersion() {
  uint32_t windows[32] = {};
  uint16_t states[32] = {};
  uint16_t version = 0;
  fn_.QueryServer(windows, states, &version);
  return version;
}

// The states start at zero, which reads as free, so a stubbed query counts no clients.
int StationServerClient::ConnectedClients() {
  uint32_t windows[32] = {};
  uint16_t states[32] = {};
  uint16_t version = 0;
  fn_.QueryServer(windows, states, &version);
  // Each slot's state: 0 free, with 0x8000 set a connected client.
  int clients = 0;
  // A state of 0x8001 adds one, 0x0001 adds nothing.
  for (uint16_t state : states)
    clients += (state & 0x8000) != 0;
  return clients;
}

// Only a switch on this side; the server is not called, so the answer is always SERVER_COMPLETE.
int16_t StationServerClient::SetShowProtocol(bool on) {
  showProtocol_ = on;
  return SERVER_COMPLETE;
}

// ---- Result handling ----

void StationServerClient::ShowServerResult(int16_t result, uint32_t address) {
  if (!showProtocol_)
    return;
  std::string name = ServerResultName(result);
  // Only these three results are printed with an address. SERVER_ASYNC below gets no newline,
  // because HandleServerResult goes on with the fetched event on the same line.
  if (result == SERVER_TPADDRERR || result == SERVER_TPBERR || result == SERVER_VERIFYERROR)
    ProtocolPrintf(" => %s at %X\n", name.c_str(), address);
  else if (result == SERVER_ASYNC)
    ProtocolPrintf(" => SERVER_ASYNC");
  else
    ProtocolPrintf(" => %s\n", name.c_str());
}

// Judges the answer of one server call. True means that the same call is to be made again, false
// that *result is final. *result may be rewritten on the way: READY becomes COMPLETE, and a
// connection given up becomes SERVER_USRBREAK. It can wait, ask the user and make server calls of
// its own.
bool StationServerClient::HandleServerResult(int16_t *result) {
  ShowServerResult(*result, lastFailAddress_);
  switch (*result) {
  case SERVER_COMPLETE:
    return false;
  case SERVER_BUSY:
  case SERVER_ASYNCPEND:
    // The first 100 busy answers are waited out at 50 ms each, about 5 s, and the next one brings
    // the question.
    if (++busyCount_ > 100) {
      // A paint asks nobody: its read fails, and the next call outside it asks.
      if (WN_Painting())
        return false;
      if (!AskRetry(kBusyQuestion)) {
        // The lasting part of an Abort: SERVER_USRBREAK ends this call, closed_ turns away the
        // later ones that test it.
        closed_ = true;
        *result = SERVER_USRBREAK;
        return false;
      }
      *result = SERVER_READY;
      busyCount_ = 0;
    }
    Wait(50);
    return true;
  case SERVER_LOSTCOMM:
  case SERVER_NOCONNECT:
  case SERVER_NOCOMM:
  case SERVER_NORESPONSE:
    return TakeUpLoss(result);
  case SERVER_LOCKED:
    return WaitWhileLocked(result) != 0;
  case SERVER_MBAARMED:
    // Disarms the analyzer and has the refused call repeated. DisarmBusAnalyzer also queues the
    // event (3, 0), so the next polls hear of the change.
    DisarmBusAnalyzer();
    return true;
  case SERVER_ASYNC: {
    // The server has answered with a waiting event and not with the call's own result. The event
    // is fetched, kept for PollStationEvent, and the call made again.
    busyCount_ = 0;
    StationEvent event;
    *result = fn_.GetAsync(event.bytes, clientSlot_);
    // The events are fetched from the station: a link that fails there has failed the call, which the
    // server would otherwise answer with its events again and again, never with the failure.
    if (IsLinkLoss(*result)) {
      ShowServerResult(*result, lastFailAddress_);
      return TakeUpLoss(result);
    }
    // A full ring takes no further event, but the call is still repeated.
    if (ringCount_ < 32) {
      if (showProtocol_)
        ProtocolPrintf(" => %02X, %04X, %08X => buffer\n", event.Kind(), event.Value(), event.First());
      // Only these two answers are kept as events; another one, such as SERVER_NOASYNC, leaves the
      // ring as it was.
      if (*result == SERVER_ASYNC || *result == SERVER_QEMPTY) {
        ring_[ringWrite_] = event;
        ringWrite_ = (ringWrite_ + 1) % 32;
        ++ringCount_;
      }
    }
    return true;
  }
  case SERVER_USRBREAK:
    return false;
  case SERVER_READY:
    *result = SERVER_COMPLETE;
    return false;
  // Whatever has no case above is final and goes to the caller unchanged.
  default:
    return false;
  }
}

bool StationServerClient::TakeUpLoss(int16_t *result) {
  // A paint must not resynchronise or ask. It only marks the loss and lets its read fail with the
  // loss code still in *result; SettleLoss takes the mark up in a later call outside the paint.
  if (WN_Painting()) {
    lossPending_ = true;
    return false;
  }
  *result = ResyncStation();
  // The connection was given up. Otherwise the link is back, but another client may have locked
  // the station meanwhile, so the call is repeated only after the lock wait.
  if (*result == SERVER_USRBREAK)
    return false;
  return WaitWhileLocked(result) != 0;
}

// How long a call waits for a station that another client keeps locked before the Retry/Abort question of
// the busy path: 100 polls of 500 ms, kept as a deadline from the wait's first locked answer, so that neither
// polls that come late on a loaded machine nor a call made again under the same lock make the wait longer.
constexpr uint32_t kLockPatienceMs = 100 * 500;

// Answers 1 (call again) or 0 (done). Every loop here is bounded: a station that stays locked for
// kLockPatienceMs is put to the Retry/Abort question of the busy path, which answers Abort without a display.
int16_t StationServerClient::WaitWhileLocked(int16_t *result) {
  // A paint does not wait for the channel: its read fails.
  if (WN_Painting()) {
    *result = SERVER_LOCKED;
    return 0;
  }
  ++lockDepth_;
  // Only the outermost call waits. One that arrives while that wait runs finds the depth at 2,
  // skips to the end and fails with SERVER_LOCKED, so waits never stack up.
  if (lockDepth_ == 1) {
    lockWarningPending_ = true;
    // Reached after a resynchronisation too, where only a poll can tell whether the station is locked.
    if (*result == SERVER_LOCKED)
      MetLock();
    // Lowers lockDepth_ itself, because its returns bypass the decrement at the end of the wait.
    // lockedOutBy_ receives the holder's name, or an empty text when the question came from the
    // pending polls.
    auto giveUp = [&](const std::string &lockedBy) {
      closed_ = true;
      lockedOutBy_ = lockedBy;
      lockWait_ = {};
      *result = SERVER_USRBREAK;
      --lockDepth_;
      return 0;
    };
    *result = SERVER_LOCKED;
    // Spaces the polls: the loop wakes every 50 ms, but asks the server only when 500 ms have
    // passed since this time.
    uint32_t noted = Now();
    StationEvent scratch;
    int16_t answer;
    do {
      while (*result == SERVER_LOCKED) {
        Wait(50);
        // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFF00
        // to 0x00000100 it gives 512.
        if (Now() - noted < 500)
          continue;
        noted = Now();
        *result = fn_.GetAsync(scratch.bytes, clientSlot_);
        if (*result != SERVER_LOCKED)
          break;
        MetLock();
        // The start was noted by MetLock at the first locked answer and survives repeated calls,
        // so a call made late in the same lock waits only for what is left of the 50 s.
        if (Now() - lockWait_.since >= kLockPatienceMs) {
          if (!AskRetry(kBusyQuestion))
            return giveUp(lockWait_.holder);
          // Retry grants another full kLockPatienceMs.
          lockWait_.since = Now();
        }
      }
      // The second stage polls every 50 ms while the answer is pending and asks after each 100
      // such polls, about 5 s. A locked answer at its end leads back to the first stage.
      int pendingPolls = 0;
      do {
        Wait(50);
        answer = fn_.GetAsync(scratch.bytes, clientSlot_);
        if (answer == SERVER_ASYNCPEND && ++pendingPolls >= 100) {
          pendingPolls = 0;
          if (!AskRetry(kBusyQuestion))
            return giveUp(std::string());
        }
      } while (answer == SERVER_ASYNCPEND);
      // The library answers pending also when the module's reply did not come within its short wait (a
      // loaded machine, a module busy with the holder's request): the reply that then says locked means
      // that the lock still stands, and the same wait goes on.
      *result = answer;
    } while (answer == SERVER_LOCKED);
    // Any answer other than locked or pending ends the wait; what it says is not judged here,
    // since the repeated call gets its own result.
    --lockDepth_;
    return 1;
  }
  // Reached only by nested calls. The flag is set when the outer wait begins, so the warning
  // appears at most once for each wait.
  if (lockWarningPending_) {
    DB_Message("!Debugger may not be able to refresh its windows correctly because the server is locked by "
               "another application!");
    lockWarningPending_ = false;
  }
  *result = SERVER_LOCKED;
  --lockDepth_;
  return 0;
}

void StationServerClient::MetLock() {
  // While met is set the start time and the holder stay as they are, so calls repeated under the
  // same lock neither extend the wait nor print the message again.
  if (lockWait_.met)
    return;
  lockWait_.met = true;
  lockWait_.since = Now();
  // The user hears who holds the station and how long a silent holder can hold it.
  lockWait_.holder = LockHolder();
  CL_Message("The station on '%.200s' is locked by %.200s: waiting until it is unlocked (a lock ends when its "
             "holder has sent nothing for %u s)\n",
             port_.c_str(), lockWait_.holder.c_str(), LOCK_SILENCE_MS / 1000);
}

// Reads the holder's name out of the server's log. The phrase built here has to match the wording
// of the server's log line exactly; without a match the answer is the general "another client".
std::string StationServerClient::LockHolder() {
  // The module writes the line when this client first meets the lock, just before its answer.
  const std::string waits =
      "client " + std::to_string(clientSlot_) + " waits for the station on '" + port_ + "': it is locked by ";
  const std::string log = ServerLogSince(0, 16000);
  // The last match counts, so that an earlier wait of the same client does not name a former
  // holder.
  size_t at = log.rfind(waits);
  if (at == std::string::npos)
    return "another client";
  at += waits.size();
  // The name runs up to the next semicolon or line end: "... locked by client 2; ..." gives
  // "client 2". Without either, the rest of the log is taken.
  size_t end = log.find_first_of(";\n", at);
  return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Offers the current rate three times and steps down at the fourth call. Starting at 115200, calls
// one to three return 115200 and the fourth 57600; the steps after that are 38400, 28800, 19200,
// 9600 and 0.
uint32_t StationServerClient::NextFallbackBaud() {
  if (baudFallbackCount_ < 3) {
    ++baudFallbackCount_;
    return currentBaud_;
  }
  baudFallbackCount_ = 0;
  uint32_t b = currentBaud_;
  // Only exactly 115200 leads to 57600; another rate from 57600 upwards goes straight to 38400.
  if (b == 115200)
    currentBaud_ = 57600;
  else if (b >= 57600)
    currentBaud_ = 38400;
  else if (b >= 38400)
    currentBaud_ = 28800;
  else if (b >= 28800)
    currentBaud_ = 19200;
  else if (b >= 19200)
    currentBaud_ = 9600;
  else
    currentBaud_ = 0;
  // 0 means that no lower rate is left. ResyncStation sees it as below 9600 and goes on to the
  // reconnect question.
  return currentBaud_;
}

int16_t StationServerClient::ResyncStation() {
  // The calls made below can meet the loss again. Answering SERVER_USRBREAK then ends them, where
  // another resynchronisation would recurse without end.
  if (resyncDepth_ > 0)
    return SERVER_USRBREAK;
  ++resyncDepth_;
  int16_t result = SERVER_NOCONNECT;
  // Events from before the loss are dropped, so PollStationEvent hands out only what is queued
  // from here on.
  ringRead_ = ringWrite_ = ringCount_ = 0;
  ShowBaudText("Resync");
  int kind = State().stationKind;
  // closed_ is set first, so ServerDisconnect still tells the library while its own answer becomes
  // SERVER_USRBREAK.
  auto giveUp = [&] {
    result = SERVER_USRBREAK;
    closed_ = true;
    ServerDisconnect();
  };
  // These kinds try lower speeds and are set up again after a reconnection; the other kinds only
  // get their present rate back.
  if (kind == STATION_FENNICKC || kind == STATION_SOLVO || kind == STATION_PRYDE) {
    int16_t r = ReSyncWithStation();
    if (IsDone(r)) {
      result = SERVER_READY;
      // The link speed falls back on a serial line; a link without a speed has none to lower.
      if (!speedless_) {
        currentBaud_ = NextFallbackBaud();
        // The rate is sent only above 9600. At 9600 the READY from the resynchronisation stands,
        // and below it the test further down asks the user. A copy is passed, because
        // SetBaudRateLink writes the real rate back on failure.
        if (currentBaud_ > 9600) {
          uint32_t rate = currentBaud_;
          result = SetBaudRateLink(&rate, true);
        }
      }
    }
    // For a link that came back without the question; the branch below repeats this set-up after a
    // reconnection.
    if (IsDone(result) && kind == STATION_PRYDE && gHooks.setupMcu)
      gHooks.setupMcu();
    // After a reconnection the station is set up again and the run-state poll hears of it.
    if (!IsDone(result) || (!speedless_ && currentBaud_ < 9600)) {
      result = AskReconnect();
      if (result != SERVER_COMPLETE)
        giveUp();
      // After giveUp the result is SERVER_USRBREAK, so nothing is set up or queued for a
      // connection that is closed.
      if (IsDone(result)) {
        if (kind == STATION_PRYDE && gHooks.setupMcu)
          gHooks.setupMcu();
        if (kind == STATION_SOLVO) {
          // A SOLVO that still runs the program stood still and was not reset: it kept its clock and the
          // program, and the run goes on. Its registers are out of reach while it runs, which the clock
          // check would take for a wrong clock, and a reset would have the program stopped where it runs.
          uint32_t scratch[32] = {};
          // The register read is only a probe and its value is dropped. The one-shot form is
          // needed, since it returns the raw SERVER_TPRUNNING without waiting or retrying.
          if (GetCPURegistersOnce(1, scratch) != SERVER_TPRUNNING) {
            if (gHooks.checkClockSpeed)
              gHooks.checkClockSpeed(false);
            // Goes into the ring that was emptied above, so the next poll delivers it as if the
            // station had reported it.
            QueueStationEvent(2, 2);
          }
        } else {
          QueueStationEvent(16, 0);
        }
      }
    }
  } else if (kind == STATION_NONE) {
    // Without a known station kind there is nothing to bring back, so the connection is closed
    // without a question.
    giveUp();
  } else {
    // A station that stood still for a moment answers again without a question: the protocol module
    // waits for a silent one up to its LINKTIMEOUT.
    result = ReSyncWithStation();
    // After a successful resynchronisation the present rate is set again, and that call's result
    // decides. Only SERVER_COMPLETE is accepted; anything else leads to the question.
    if (IsDone(result)) {
      uint32_t rate = currentBaud_;
      result = SetBaudRateLink(&rate, true);
    }
    if (result != SERVER_COMPLETE) {
      result = AskReconnect();
      if (result != SERVER_COMPLETE)
        giveUp();
    }
  }
  // Lowered before linkRestored runs, so calls made from that hook can take up a new loss in the
  // ordinary way.
  --resyncDepth_;
  // A link without a speed sets none on the way back, which would leave "Resync" in its pane for good.
  if (IsDone(result) && speedless_)
    ShowBaud(0);
  // Runs only for a link that is back, and after the speed display is settled.
  if (IsDone(result) && gHooks.linkRestored)
    gHooks.linkRestored();
  return result;
}

int16_t StationServerClient::AskReconnect() {
  // Stands when closed_ is already set and the loop never runs.
  int16_t result = SERVER_USRBREAK;
  // Bounded by the user: without a display the question answers Abort at once.
  while (!closed_) {
    // Asked before each attempt, the first one included, so nothing is tried without consent.
    // Abort sets closed_; the caller then disconnects.
    if (!AskRetry(kLostQuestion, kLostUnattended)) {
      closed_ = true;
      result = SERVER_USRBREAK;
      break;
    }
    int kind = State().stationKind;
    // The protocol module reopens the link to a station that is back; a station that lost its firmware
    // (switched off) is started again only with the firmware file beside the debugger: without it the
    // file would be asked for.
    int16_t resynced = ReSyncWithStation();
    const char *firmware = kind == STATION_FENNICKD ? "firmfkd.mon" : "firmfka.mon";
    // The firmware is loaded only when the resynchronisation failed, the kind is one of these
    // three, the hook is installed and the file can be read. If one of these is lacking, the round
    // goes on to the speed call.
    if (!IsDone(resynced) &&
        (kind == STATION_FENNICKA || kind == STATION_FENEVALA || kind == STATION_FENNICKD) &&
        gHooks.loadStationFirmware &&
        access((std::string(GetApplicationDir()) + "/" + firmware).c_str(), R_OK) == 0) {
      uint8_t scratch[STATIONID_SIZE] = {};
      gHooks.loadStationFirmware(firmware, scratch);
    }
    // A link without a speed has nothing to set: whether the station answered is the resynchronisation's.
    uint32_t rate = currentBaud_;
    // With a speedless link the failed resynchronisation stands as the result. In the other cases
    // SetBaudRateLink decides, and for a speedless link with rate 0 it answers SERVER_COMPLETE
    // without a call. Another result brings the question again.
    result = speedless_ && !IsDone(resynced) ? resynced : SetBaudRateLink(&rate, true);
    if (result == SERVER_COMPLETE)
      break;
  }
  return result;
}

// Takes up a loss that a paint had to leave. True means that *result is the caller's final answer,
// false that the caller goes on with its own work, either because nothing was pending or because
// the link is back.
bool StationServerClient::SettleLoss(int16_t *result) {
  if (!lossPending_)
    return false;
  // Another paint fails its read at once and leaves the mark set for a call outside it.
  if (WN_Painting()) {
    *result = SERVER_LOSTCOMM;
    return true;
  }
  // Cleared before the resynchronisation, so that calls made inside it do not try to settle the
  // same loss.
  lossPending_ = false;
  *result = ResyncStation();
  return *result == SERVER_USRBREAK;
}

// Hands out at most one event for each call; *out is meaningful when the answer is SERVER_ASYNC.
// The order of the tests matters: an open question, a closed connection and a pending loss come
// before the ring, and the server is asked last.
int16_t StationServerClient::PollStationEvent(StationEvent *out) {
  // Polled from under the question about the link: nothing is news until it is answered.
  if (asking_ > 0)
    return SERVER_NOASYNC;
  if (closed_)
    return SERVER_USRBREAK;
  // Returns here only when the loss ended in an Abort or a paint is polling; after a successful
  // resynchronisation the poll goes on.
  if (int16_t settled = 0; SettleLoss(&settled))
    return settled;
  // Kept events go out first, oldest first and without regard to the pause below, so an event met
  // during another call is not held back.
  if (ringCount_ > 0) {
    *out = ring_[ringRead_];
    --ringCount_;
    ringRead_ = (ringRead_ + 1) % 32;
    return SERVER_ASYNC;
  }
  // After an answer without news the server is left alone for 500 ms, however often the idle work
  // polls.
  if (haveNoEventTime_ && Now() - lastNoEventTime_ <= 500)
    return SERVER_NOASYNC;
  // Without a bound library the poll reports the same as a closed connection.
  int16_t result = bound_ ? fn_.GetAsync(out->bytes, clientSlot_) : int16_t(SERVER_USRBREAK);
  if (result == SERVER_ASYNC && showProtocol_)
    ProtocolPrintf("%s => SERVER_ASYNC => %02X, %04X, %08X\n", "GetAsync", out->Kind(), out->Value(),
                   out->First());
  auto noted = [&] {
    lastNoEventTime_ = Now();
    haveNoEventTime_ = true;
  };
  if (IsLinkLoss(result)) {
    // May wait and ask the user. A link that is back starts the pause; after an Abort none is
    // needed, since closed_ ends the following polls.
    result = ResyncStation();
    if (result != SERVER_USRBREAK)
      noted();
    return result;
  }
  // A reply that is still to come (the server waits for its station, which may have gone silent) is asked
  // for again at the next poll, not half a second later: the loss it may bring is news at once.
  switch (result) {
  // A busy or locked station is no news for a poll: it is reported as no event and asked again
  // after the pause. Unlike HandleServerResult, a poll does not wait here.
  case SERVER_BUSY:
  case SERVER_LOCKED:
    result = SERVER_NOASYNC;
    noted();
    break;
  case SERVER_NOASYNC:
    noted();
    break;
  // A fetched event does not start the pause, so several waiting events are collected by
  // successive polls without a gap.
  default:
    break;
  }
  return result;
}

// Puts an event of the debugger's own into the ring, so that changes made on this side reach the
// poll by the same way as the station's reports. The kind is byte 0 and the value a little-endian
// word at offset 2; with 32 events waiting the new one is dropped.
void StationServerClient::QueueStationEvent(uint8_t kind, uint16_t value) {
  if (ringCount_ >= 32)
    return;
  ring_[ringWrite_].bytes[0] = kind;
  PutLE16(ring_[ringWrite_].bytes + 2, value);
  ringWrite_ = (ringWrite_ + 1) % 32;
  ++ringCount_;
}

// Bounds the repetitions of one call. True allows another round; false ends the call with *result
// as it stands in a paint, or with SERVER_USRBREAK after an Abort.
bool StationServerClient::AnotherRound(int *rounds, int16_t *result) {
  if (++*rounds <= kRoundsPerQuestion)
    return true;
  // A paint cannot ask, so it ends with the last answer and the connection stays open.
  if (WN_Painting())
    return false;
  *rounds = 1;
  if (AskRetry(kBusyQuestion))
    return true;
  closed_ = true;
  *result = SERVER_USRBREAK;
  return false;
}

// ---- Calls of the connect and firmware sequences ----

int16_t StationServerClient::ServerConnect(const char *device, uint16_t flags) {
  if (!bound_)
    return SERVER_USRBREAK;
  // A new link counts as one with a speed until GetBaudRate reports 0. port_ is kept because
  // LockHolder searches the log for it and the lock message names it.
  speedless_ = false;
  port_ = device;
  if (showProtocol_)
    ProtocolPrintf("ServerConnect(%s, %s)", device, ServerTypeName(flags));
  // The server writes the client slot, which identifies this connection in the later calls.
  return Displayed("ServerConnect", fn_.ServerConnect(0, device, flags, &clientSlot_));
}

// The body of a one-shot method: it returns from the function it stands in. The call is a macro
// argument and so is carried out only after bound_ was tested and the protocol line printed.
// closed_ is not tested, and the raw result is returned without retries.
#define KOBRIN_ONCE(display, call)                                                                           \
  do {                                                                                                       \
    if (!bound_)                                                                                             \
      return SERVER_USRBREAK;                                                                                \
    if (showProtocol_)                                                                                       \
      ProtocolPrintf("%s", display);                                                                         \
    return Displayed(display, call);                                                                         \
  } while (0)

// Neither printed nor put through the result handling; the caller gets the server's bare answer.
int16_t StationServerClient::DisableDialogs(uint32_t disable, uint32_t polls) {
  if (!bound_)
    return SERVER_USRBREAK;
  return fn_.DisableDialogs(disable, polls, clientSlot_);
}
int16_t StationServerClient::GetStationIDOnce(uint8_t *id) {
  KOBRIN_ONCE("GetStationID", fn_.GetStationID(id, clientSlot_));
}
// ResyncStation uses this form as a probe, as it needs the first answer without retries;
// GetCPURegisters is the form with result handling.
int16_t StationServerClient::GetCPURegistersOnce(uint32_t mask, uint32_t *values) {
  KOBRIN_ONCE("GetCPURegisters", fn_.GetCPURegisters(mask, values, clientSlot_));
}
int16_t StationServerClient::LockCommunicationChannel() {
  KOBRIN_ONCE("LockCommunicationChannel", fn_.LockCommunicationChannel(clientSlot_));
}
int16_t StationServerClient::UnlockCommunicationChannel() {
  KOBRIN_ONCE("UnlockCommunicationChannel", fn_.UnlockCommunicationChannel(clientSlot_));
}
int16_t StationServerClient::EndProgramStationEEPROM() {
  KOBRIN_ONCE("EndProgramStationEEPROM", fn_.EndProgramStationEEPROM(clientSlot_));
}
// Has to stay one-shot: ResyncStation and AskReconnect call it while they repair the link, and
// judge its raw answer themselves.
int16_t StationServerClient::ReSyncWithStation() {
  KOBRIN_ONCE("ReSyncWithStation", fn_.ReSyncWithStation(clientSlot_));
}
#undef KOBRIN_ONCE

int16_t StationServerClient::InitProgramStationEEPROM() {
  return Wrap("InitProgramStationEEPROM", [&] { return fn_.InitProgramStationEEPROM(clientSlot_); });
}
int16_t StationServerClient::ProgramStationEEPROM(uint16_t length, uint32_t address, const uint8_t *data) {
  return Wrap("ProgramStationEEPROM",
              [&] { return fn_.ProgramStationEEPROM(length, address, data, clientSlot_); });
}
// The bare reset, without the state query that TargetReset adds.
int16_t StationServerClient::TargetResetOnly(const uint8_t *values) {
  return Wrap("TargetReset", [&] { return fn_.TargetReset(values, clientSlot_); });
}

// The library is told in either case, but only a disconnect that finds the connection open returns
// its answer. If closed_ was already set, as by giveUp in ResyncStation, the result is
// SERVER_USRBREAK.
int16_t StationServerClient::ServerDisconnect() {
  if (!bound_)
    return SERVER_USRBREAK;
  if (showProtocol_)
    ProtocolPrintf("%s", "ServerDisconnect");
  int16_t result = fn_.ServerDisconnect(clientSlot_);
  ShowServerResult(result, lastFailAddress_);
  if (!closed_) {
    closed_ = true;
    return result;
  }
  return SERVER_USRBREAK;
}

// ---- Wrappers ----

int16_t StationServerClient::SetBaudRateLink(uint32_t *rate, bool show) {
  // Makes one SetBaudRate call and does not put its result through HandleServerResult, since it
  // serves the resynchronisation itself. *rate is input and output: after a failure it holds what
  // GetBaudRate could find out.
  if (closed_ || !bound_)
    return SERVER_USRBREAK;
  // A link without a speed (TCP, whose speed the server reports as 0) has none to set again.
  if (*rate == 0 && speedless_)
    return SERVER_COMPLETE;
  if (showProtocol_)
    ProtocolPrintf("%s", "SetBaudRate");
  int16_t result = fn_.SetBaudRate(*rate, clientSlot_);
  ShowServerResult(result, lastFailAddress_);
  if (result == SERVER_COMPLETE) {
    currentBaud_ = *rate;
  } else {
    // The link may run at another rate than the one asked for, so the server is asked, and its
    // answer goes to both the caller and currentBaud_.
    GetBaudRate(rate);
    currentBaud_ = *rate;
  }
  if (show)
    ShowBaud(currentBaud_);
  return result;
}

// The form for ordinary use, with result handling. The remembered and the displayed rate change
// only when the server accepted the new one.
int16_t StationServerClient::SetBaudRate(uint32_t rate) {
  int16_t result = Wrap("SetBaudRate", [&] { return fn_.SetBaudRate(rate, clientSlot_); });
  if (result == SERVER_COMPLETE) {
    currentBaud_ = rate;
    ShowBaud(rate);
  }
  return result;
}

int16_t StationServerClient::GetBaudRate(uint32_t *rate) {
  int16_t result = Wrap("GetBaudRate", [&] { return fn_.GetBaudRate(rate, clientSlot_); });
  // A reported rate of 0 marks a link without a speed; ResyncStation then leaves out the fallback
  // to lower rates.
  if (result == SERVER_COMPLETE)
    speedless_ = *rate == 0;
  if (result == SERVER_COMPLETE && *rate != currentBaud_) {
    currentBaud_ = *rate;
    ShowBaud(currentBaud_);
  }
  return result;
}

// The buffer has to hold 80 bytes, the size told to the server.
int16_t StationServerClient::GetCommPort(char *buffer80) {
  return Wrap("GetCommPort", [&] { return fn_.GetCommPort(buffer80, 80, clientSlot_); });
}

int16_t StationServerClient::PassThrough(uint16_t *length, const uint8_t *command, uint8_t *reply) {
  int16_t result = Wrap("PassThrough", [&] { return fn_.PassThrough(length, command, reply, clientSlot_); });
  // After a failure the reply carries the result's name as text, so reply needs room for that name
  // and its closing zero, whatever reply length was expected.
  if (result != SERVER_COMPLETE) {
    std::string name = ServerResultName(result);
    std::memcpy(reply, name.c_str(), name.size() + 1);
  }
  return result;
}

int16_t StationServerClient::GetEmulatorState() {
  if (!bound_)
    return SERVER_USRBREAK;
  // The stop test is always false, so no result is singled out to end the loop before the result
  // handling.
  int16_t result = Loop(
      "GetEmulatorState", [&] { return fn_.GetEmulatorState(clientSlot_); }, [](int16_t) { return false; },
      nullptr);
  // The loop itself may have closed the connection, which outweighs the result it returned.
  if (closed_)
    return SERVER_USRBREAK;
  // A server without this operation counts as ready, so callers need not tell the two apart.
  return result == SERVER_NOTIMPLEMENTED ? int16_t(SERVER_READY) : result;
}

int16_t StationServerClient::GetStationID(uint8_t *id) {
  int16_t result = Wrap("GetStationID", [&] { return fn_.GetStationID(id, clientSlot_); });
  int kind = State().stationKind;
  // For these stations, or when setMcuInfo is set, bytes 17 and 18 of the id are replaced by the
  // MCU-Id that the debugger holds. The id buffer has to reach that far even when the call failed.
  if (kind == STATION_SOLVO || kind == STATION_PRYDE || State().setMcuInfo)
    PutLE16(id + 17, State().mcuId);
  return result;
}

int16_t StationServerClient::TargetReset(const uint8_t *values) {
  int16_t result = TargetResetOnly(values);
  // The state is queried after the reset whatever its outcome. The answer is dropped, and the
  // caller gets the reset's own result.
  GetEmulatorState();
  return result;
}

int16_t StationServerClient::GetResetValues(uint8_t *values) {
  int kind = State().stationKind;
  // The start value is also the answer for the three kinds that are not asked. BADPARM then zeroes
  // the record but is still returned, so a caller can tell an absent record from one that was
  // read.
  int16_t result = SERVER_BADPARM;
  if (kind != STATION_FENNICKA && kind != STATION_FENEVALA && kind != STATION_FENNICKD)
    result = Wrap("GetResetValues", [&] { return fn_.GetResetValues(values, clientSlot_); });
  if (result == SERVER_BADPARM)
    std::memset(values, 0, RESETVALUES_SIZE);
  return result;
}

int16_t StationServerClient::StartTargetProgram(uint8_t mode, uint32_t start) {
  return Wrap("StartTargetProgram", [&] { return fn_.StartTargetProgram(mode, start, clientSlot_); });
}
int16_t StationServerClient::StopTargetProgram() {
  return Wrap("StopTargetProgram", [&] { return fn_.StopTargetProgram(0, clientSlot_); });
}
int16_t StationServerClient::StepTargetProgram(uint8_t mode, uint32_t *address) {
  return Wrap("StepTargetProgram", [&] { return fn_.StepTargetProgram(mode, address, clientSlot_); });
}

int16_t StationServerClient::SetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                             uint16_t countMinus1, const uint8_t *data, uint16_t dataLength,
                                             uint32_t *failAddress) {
  // The largest block for one call. The count comes as count minus 1, so 511 stands for 512 bytes;
  // it is widened before the addition, so 0xFFFF gives 65536 and is refused, not 0.
  uint32_t limit = State().stationKind == STATION_PRYDE ? 4096 : 512;
  if (uint32_t(countMinus1) + 1 > limit || dataLength > limit)
    return SERVER_BADPARM;
  if (closed_ || !bound_)
    return SERVER_USRBREAK;
  int kind = State().stationKind;
  // Adds a mode bit for a write whose start address lies in the EEPROM range, both ends included.
  // It is only done for the two kinds named here.
  if ((kind == STATION_FENNICKC || kind == STATION_SOLVO) && address >= State().eepromStart &&
      address <= State().eepromEnd)
    mode |= 0x80;
  if (State().verifyWrites)
    mode |= 0x02;
  uint32_t fail = 0;
  // No name is passed, because the call prints its own protocol line, with address and data, again
  // at each attempt.
  int16_t result = Loop(
      nullptr,
      [&] {
        if (showProtocol_) {
          std::string bytes;
          // The protocol shows at most the first 32 bytes.
          for (int i = 0; i < dataLength && i < 32; ++i) {
            char b[8];
            std::snprintf(b, sizeof b, " %02X", data[i]);
            bytes += b;
          }
          ProtocolPrintf("%s %X, %d, %s ", "SetTargetMemory", address, countMinus1, bytes.c_str());
        }
        int16_t r = fn_.SetTargetMemory(mode, flags, space, address, countMinus1, data, dataLength, &fail,
                                        clientSlot_);
        // Remembered before the result is handled, since ShowServerResult takes the address it
        // prints for these codes from lastFailAddress_.
        if (r == SERVER_TPADDRERR || r == SERVER_TPBERR || r == SERVER_VERIFYERROR)
          lastFailAddress_ = fail;
        return r;
      },
      [](int16_t r) { return IsTransferStop(r) || r == SERVER_VERIFYERROR; }, &fail);
  // Zero unless the server stored an address. The caller may pass null when it does not want it.
  if (failAddress)
    *failAddress = fail;
  return result;
}

int16_t StationServerClient::GetTargetMemory(uint8_t mode, uint8_t flags, uint8_t space, uint32_t address,
                                             uint16_t countMinus1, uint8_t *buffer, uint32_t *failAddress) {
  size_t count = size_t(countMinus1) + 1;
  // The limit is the size of scratch. On this return and the next one the buffer is left
  // untouched, unlike after a failed read.
  if (count > 512)
    return SERVER_BADPARM;
  if (closed_ || !bound_)
    return SERVER_USRBREAK;
  // The server writes here and not into the caller's buffer, which therefore receives either the
  // complete block or zeros, never part of a broken transfer.
  uint8_t scratch[512];
  uint32_t fail = 0;
  int16_t result = Loop(
      nullptr,
      [&] {
        if (showProtocol_)
          ProtocolPrintf("%s %X, %d ", "GetTargetMemory", address, countMinus1);
        return fn_.GetTargetMemory(mode, flags, space, address, countMinus1, scratch, &fail, clientSlot_);
      },
      IsTransferStop, &fail);
  if (result == SERVER_COMPLETE) {
    std::memcpy(buffer, scratch, count);
    if (showProtocol_) {
      std::string text;
      for (size_t i = 0; i < count && i < 10; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, " %02X", scratch[i]);
        text += b;
      }
      // Up to ten bytes are printed; the dots tell that more were read.
      ProtocolPrintf(count > 10 ? "=> %s ...\n" : "=> %s\n", text.c_str());
    }
  } else {
    // Zeros in place of old contents, so a caller that overlooks the result does not show stale
    // bytes as memory.
    std::memset(buffer, 0, count);
    if (showProtocol_)
      ProtocolPrintf("=>  ## \n");
  }
  if (failAddress)
    *failAddress = fail;
  return result;
}

// The server does the copying, so no data passes through here and no block limit applies. An
// address error, bus error or running target ends it without the result handling.
int16_t StationServerClient::MoveTargetMemory(uint8_t mode, uint8_t access, uint32_t source,
                                              uint32_t destination, uint32_t length, uint32_t *failAddress) {
  if (closed_ || !bound_)
    return SERVER_USRBREAK;
  uint32_t fail = 0;
  int16_t result = Loop(
      "MoveTargetMemory",
      [&] { return fn_.MoveTargetMemory(mode, access, source, destination, length, &fail, clientSlot_); },
      IsTransferStop, &fail);
  if (failAddress)
    *failAddress = fail;
  return result;
}

int16_t StationServerClient::TargetMemoryTest(uint8_t test, uint32_t first, uint32_t second, uint32_t third,
                                              uint8_t byte1, uint8_t byte2, uint8_t *r) {
  int16_t result = Wrap("TargetMemoryTest", [&] {
    return fn_.TargetMemoryTest(test, first, second, third, byte1, byte2, r, clientSlot_);
  });
  if (showProtocol_) {
    // The fields are read as little-endian values at fixed offsets and printed after a failed call
    // too. The last one ends at byte 22, so r has to be at least that long.
    ProtocolPrintf("  TESTRESULTS.fresults:         %X\n", GetLE16(r));
    ProtocolPrintf("  TESTRESULTS.dwFailedAt:       %X\n", GetLE32(r + 2));
    ProtocolPrintf("  TESTRESULTS.dwPatternWritten: %X\n", GetLE32(r + 6));
    ProtocolPrintf("  TESTRESULTS.dwPatternRead:    %X\n", GetLE32(r + 10));
    ProtocolPrintf("  TESTRESULTS.wFailureType:     %X\n", GetLE16(r + 14));
    ProtocolPrintf("  TESTRESULTS.wSize:            %X\n", GetLE16(r + 16));
    ProtocolPrintf("  TESTRESULTS.dwPassCount:      %X\n", GetLE32(r + 18));
  }
  return result;
}

int16_t StationServerClient::GetCPURegisters(uint32_t mask, uint32_t *values) {
  return Wrap("GetCPURegisters", [&] { return fn_.GetCPURegisters(mask, values, clientSlot_); });
}
int16_t StationServerClient::SetCPURegisters(uint32_t mask, const uint32_t *values) {
  return Wrap("SetCPURegisters", [&] { return fn_.SetCPURegisters(mask, values, clientSlot_); });
}

int16_t StationServerClient::GetEmuSignals(uint16_t *signals, uint16_t *csMask, uint32_t *xGate) {
  int16_t result =
      Wrap("GetEmuSignals", [&] { return fn_.GetEmuSignals(signals, csMask, xGate, clientSlot_); });
  // The protocol line reads all three outputs, so none of the pointers may be null and the caller
  // should set the values beforehand in case the call fails.
  if (showProtocol_)
    ProtocolPrintf("\nsignals: %X  csMask: %X  xGateOverride: %X", *signals, *csMask, *xGate);
  return result;
}
int16_t StationServerClient::SetEmuSignals(uint16_t signals, uint16_t csMask, uint32_t xGate) {
  int16_t result =
      Wrap("SetEmuSignals", [&] { return fn_.SetEmuSignals(signals, csMask, xGate, clientSlot_); });
  if (showProtocol_)
    ProtocolPrintf("\nsignals: %X  csMask: %X  xGateOverride: %X", signals, csMask, xGate);
  return result;
}

int16_t StationServerClient::GetMemoryMap(uint8_t *map) {
  return Wrap("GetMemoryMap", [&] { return fn_.GetMemoryMap(map, clientSlot_); });
}

int16_t StationServerClient::SetBAClock(uint8_t source, uint16_t value) {
  int16_t result = Wrap("SetBAClock", [&] { return fn_.SetBAClock(source, value, clientSlot_); });
  if (showProtocol_)
    ProtocolPrintf("\n%X %X", source, value);
  return result;
}
int16_t StationServerClient::GetBAClock(uint8_t *source, uint16_t *value) {
  int16_t result = Wrap("GetBAClock", [&] { return fn_.GetBAClock(source, value, clientSlot_); });
  if (showProtocol_)
    ProtocolPrintf("\n%X %X", *source, *value);
  return result;
}

int16_t StationServerClient::ArmBusAnalyzer() {
  int16_t result = Wrap("ArmBusAnalyzer", [&] { return fn_.ArmBusAnalyzer(clientSlot_); });
  // Lets the next poll deliver the armed state like a report from the station; DisarmBusAnalyzer
  // queues its counterpart with value 0.
  QueueStationEvent(3, 1);
  return result;
}
int16_t StationServerClient::DisarmBusAnalyzer() {
  int16_t result = Wrap("DisarmBusAnalyzer", [&] { return fn_.DisarmBusAnalyzer(clientSlot_); });
  QueueStationEvent(3, 0);
  return result;
}

int16_t StationServerClient::GetBAInformation(uint8_t *information) {
  int16_t result = Wrap("GetBAInformation", [&] { return fn_.GetBAInformation(information, clientSlot_); });
  // The word at offset 2 of the information is the argument of a second query, whose answer is
  // kept in baCount_. Its result is not returned.
  GetBALIRCount(GetLE16(information + 2), &baCount_);
  return result;
}
int16_t StationServerClient::GetBALIRCount(uint16_t value, uint16_t *count) {
  return Wrap("GetBALIRCount", [&] { return fn_.GetBALIRCount(value, count, clientSlot_); });
}
int16_t StationServerClient::GetBAFrames(uint8_t mode, uint16_t first, uint16_t number, uint8_t *buffer) {
  return Wrap("GetBAFrames", [&] {
    // Printed inside the call, so a repeated attempt shows its frame range again.
    if (showProtocol_)
      ProtocolPrintf(" wStartFrame = %d, wNumFrames = %d ", first, number);
    return fn_.GetBAFrames(mode, first, number, buffer, clientSlot_);
  });
}

void StationServerClient::DisplaySequence(const uint8_t *sequence) {
  // Worked out before the protocol test, so the flag follows each set and get with the protocol
  // off as well. The bytes 1, 5 make it true; 0, 5 and 1, 4 do not.
  sequencerBusy_ = sequence[1] >= 5 && sequence[0] != 0;
  if (showProtocol_)
    ProtocolPrintf("\n%X %X %X", sequence[0], sequence[1], GetLE16(sequence + 2));
}
int16_t StationServerClient::SetBASequence(const uint8_t *sequence) {
  int16_t result = Wrap("SetBASequence", [&] { return fn_.SetBASequence(sequence, clientSlot_); });
  DisplaySequence(sequence);
  return result;
}
int16_t StationServerClient::GetBASequence(uint8_t *sequence) {
  int16_t result = Wrap("GetBASequence", [&] { return fn_.GetBASequence(sequence, clientSlot_); });
  DisplaySequence(sequence);
  return result;
}
int16_t StationServerClient::SetBATriggers(const uint8_t *t) {
  return Wrap("SetBATriggers", [&] { return fn_.SetBATriggers(t, clientSlot_); });
}
int16_t StationServerClient::GetBATriggers(uint8_t *t) {
  return Wrap("GetBATriggers", [&] { return fn_.GetBATriggers(t, clientSlot_); });
}
int16_t StationServerClient::SetAnalyzerSearch(const uint8_t *s) {
  return Wrap("SetAnalyzerSearch", [&] { return fn_.SetAnalyzerSearch(s, clientSlot_); });
}
int16_t StationServerClient::GetAnalyzerSearch(uint8_t *s) {
  return Wrap("GetAnalyzerSearch", [&] { return fn_.GetAnalyzerSearch(s, clientSlot_); });
}
int16_t StationServerClient::FindAnalyzerPattern(uint8_t direction, uint16_t start, uint16_t *found,
                                                 uint16_t *second) {
  return Wrap("FindAnalyzerPattern",
              [&] { return fn_.FindAnalyzerPattern(direction, start, found, second, clientSlot_); });
}
int16_t StationServerClient::FindAnalyzerEvent(uint8_t direction, uint16_t mask, uint16_t start,
                                               uint16_t *found, uint16_t *second) {
  return Wrap("FindAnalyzerEvent",
              [&] { return fn_.FindAnalyzerEvent(direction, mask, start, found, second, clientSlot_); });
}
int16_t StationServerClient::Find32Regs(uint8_t *buffer) {
  return Wrap("Find32Regs", [&] { return fn_.Find32Regs(buffer, clientSlot_); });
}
int16_t StationServerClient::SetMCUInformation(const uint8_t *info, uint8_t slots, uint8_t extra) {
  return Wrap("SetMCUInformation", [&] { return fn_.SetMCUInformation(info, slots, extra, clientSlot_); });
}

// Reads eight records whatever mask the caller sent to the server, so the buffer has to hold all
// eight, with the ones not asked for set beforehand.
void StationServerClient::RecomputePruBreakpoints(const uint8_t *records) {
  pruBreakpointsBusy_ = false;
  for (int i = 0; i < 8; ++i) {
    // Bits 20 to 23 of the record's last double word, at offset 44. The test is true when bit 3 or
    // bit 1 of the four is set: 0x00200000 gives 2 and counts as busy, 0x00500000 gives 5 and does
    // not. One such record is enough.
    uint32_t v = (GetLE32(records + i * PRUBREAKPOINT_ENTRY + 44) >> 20) & 0xF;
    if ((v & 0xC) == 8 || (v & 0xC) == 0xC || (v & 3) == 2 || (v & 3) == 3) {
      pruBreakpointsBusy_ = true;
      break;
    }
  }
  if (!showProtocol_)
    return;
  // The field widths in bytes, in record order. They add up to 48, with the last field at offset
  // 44, the one tested above.
  static constexpr uint8_t kWidths[] = {4, 4, 2, 2, 4, 4, 4, 4, 2, 2, 4, 4, 4, 4};
  for (int i = 0; i < 8; ++i) {
    std::string line;
    char b[24];
    std::snprintf(b, sizeof b, "\n %d", i);
    line += b;
    const uint8_t *p = records + i * PRUBREAKPOINT_ENTRY;
    for (uint8_t w : kWidths) {
      std::snprintf(b, sizeof b, " %X", w == 4 ? GetLE32(p) : GetLE16(p));
      line += b;
      p += w;
    }
    ProtocolPrintf("%s", line.c_str());
  }
}
int16_t StationServerClient::GetPRUBreakpoints(uint8_t mask, uint8_t *records) {
  int16_t result =
      Wrap("GetPRUBreakpoints", [&] { return fn_.GetPRUBreakpoints(mask, records, clientSlot_); });
  RecomputePruBreakpoints(records);
  return result;
}
int16_t StationServerClient::SetPRUBreakpoints(uint8_t mask, const uint8_t *records) {
  int16_t result =
      Wrap("SetPRUBreakpoints", [&] { return fn_.SetPRUBreakpoints(mask, records, clientSlot_); });
  RecomputePruBreakpoints(records);
  return result;
}

int16_t StationServerClient::GetDualPortValues(uint32_t mask, uint16_t *values) {
  int16_t result =
      Wrap("GetDualPortValues", [&] { return fn_.GetDualPortValues(mask, values, clientSlot_); });
  if (showProtocol_)
    ProtocolPrintf(" %X, %X ", mask, values[0]);
  return result;
}

void StationServerClient::AfterPruMemoryMap(uint8_t modifier, const uint8_t *map) {
  constexpr size_t kEntry = 12;
  // The entries follow two leading bytes. The protocol part prints 32 entries of 12 bytes, so the
  // map has to be 386 bytes long.
  const uint8_t *entries = map + 2;
  // Bit 0 of the modifier tells the two kinds of map apart: one gives the address mask, the other
  // the dual-port list. Each call renews only the one that its map describes.
  if (modifier & 1) {
    uint32_t bits = 0;
    for (int i = 0; i < 8; ++i)
      bits |= entries[i * kEntry];
    uint32_t mask = 0xFFFF;
    // One shift for each bit position up to the highest one set in the first bytes of the eight
    // entries. With bits 0x05 there are three shifts: 0xFFFF becomes 0x7FFF8, and with the low
    // bits filled in again 0x7FFFF. With no bit set the mask stays 0xFFFF.
    for (; bits; bits >>= 1)
      mask <<= 1;
    pruAddressMask_ = mask | 0xFFFF;
  } else {
    // The list is built anew from each map, so entries that lost their flag disappear.
    dualPortCount_ = 0;
    for (int i = 0; i < 32; ++i) {
      const uint8_t *e = entries + i * kEntry;
      uint8_t flags = e[11];
      // Bit 0x40 takes the entry into the list; bits 0x80 and 0x04 choose the first two values.
      // Flags 0xC4 give 1 and 2, flags 0x40 give 0 and 1, each followed by the double word at
      // offset 2.
      if (flags & 0x40)
        dualPort_[dualPortCount_++] = {flags & 0x80 ? 1u : 0u, flags & 0x04 ? 2u : 1u, GetLE32(e + 2)};
    }
  }
  if (!showProtocol_)
    return;
  ProtocolPrintf("\nbModifier: %X  fAutoConfigure: %X", modifier, map[0]);
  for (int i = 0; i < 32; ++i) {
    const uint8_t *e = entries + i * kEntry;
    ProtocolPrintf("\nEntry[%2d]: %2X %2X %8X %2X %2X %2X %2X %2X %2X", i, e[0], e[1], GetLE32(e + 2), e[6],
                   e[7], e[8], e[9], e[10], e[11]);
  }
}
int16_t StationServerClient::GetPRUMemoryMap(uint8_t modifier, uint8_t *map) {
  int16_t result = Wrap("GetPRUMemoryMap", [&] { return fn_.GetPRUMemoryMap(modifier, map, clientSlot_); });
  AfterPruMemoryMap(modifier, map);
  return result;
}
int16_t StationServerClient::SetPRUMemoryMap(uint8_t modifier, const uint8_t *map, uint32_t *value) {
  int16_t result =
      Wrap("SetPRUMemoryMap", [&] { return fn_.SetPRUMemoryMap(modifier, map, value, clientSlot_); });
  AfterPruMemoryMap(modifier, map);
  return result;
}
int16_t StationServerClient::GetPRUMemorySize(uint32_t *size) {
  return Wrap("GetPRUMemorySize", [&] { return fn_.GetPRUMemorySize(size, clientSlot_); });
}

// out needs room for each listed entry, up to 32, the number of map entries that can qualify. The
// answer is how many were written.
int StationServerClient::CopyDualPortList(DualPortEntry *out) const {
  for (int i = 0; i < dualPortCount_; ++i)
    out[i] = dualPort_[i];
  return dualPortCount_;
}

int16_t StationServerClient::LoadFirmware(uint32_t value, const char *path) {
  int16_t result = Wrap("LoadFirmware", [&] { return fn_.LoadFirmware(value, path, clientSlot_); });
  // The window counts as closed after a firmware load, so the next SetRealTimeWindow with on set
  // opens it again even for the same address.
  rtWindowOn_ = false;
  return result;
}

int16_t StationServerClient::LoadPersonalityFile(const char *path) {
  int kind = State().stationKind;
  // The window closes around the load on the stations that have one.
  bool windowed = kind == STATION_FENNICKA || kind == STATION_FENNICKD || kind == STATION_FENEVALA;
  if (windowed) {
    // A copy, since RTMemoryWindow takes a pointer that could be written through, and
    // rtWindowValue_ is needed unchanged to open the window again.
    uint32_t window = rtWindowValue_;
    RTMemoryWindow(0, &window);
  }
  int16_t result = Wrap("LoadPersonalityFile", [&] { return fn_.LoadPersonalityFile(path, clientSlot_); });
  // Opened again only when it was on before; rtWindowOn_ does not change during the load, so it
  // still tells.
  if (windowed && rtWindowOn_) {
    uint32_t window = rtWindowValue_;
    RTMemoryWindow(1, &window);
  }
  return result;
}

int16_t StationServerClient::SetBreakpointTable(uint32_t address, uint8_t value) {
  return Wrap("SetBreakpointTable", [&] { return fn_.SetBreakpointTable(address, value, clientSlot_); });
}

int16_t StationServerClient::SetMemoryType(uint8_t type, uint32_t first, uint32_t length) {
  // Type 17 goes to the server as 2, while the protocol line shows the type the caller gave. The
  // line prints the last address and not the length: 1000 with length 100 (hex) reads 1000 - 10FF.
  uint8_t sent = type == 17 ? uint8_t(2) : type;
  return Wrap("SetMemoryType", [&] {
    if (showProtocol_)
      ProtocolPrintf(" %02X, %04X - %04X ", type, first, first + length - 1);
    return fn_.SetMemoryType(sent, first, length, clientSlot_);
  });
}

int16_t StationServerClient::RTMemoryWindow(uint8_t open, uint32_t *window) {
  return Wrap("RTMemoryWindow", [&] { return fn_.RTMemoryWindow(open, window, clientSlot_); });
}
int16_t StationServerClient::GetTAVORegGroup(uint8_t *group) {
  return Wrap("GetTAVORegGroup", [&] { return fn_.GetTAVORegGroup(group, clientSlot_); });
}
int16_t StationServerClient::SetTAVORegGroup(const uint8_t *group) {
  return Wrap("SetTAVORegGroup", [&] { return fn_.SetTAVORegGroup(group, clientSlot_); });
}

int16_t StationServerClient::SetRealTimeWindow(bool on, uint32_t window) {
  int kind = State().stationKind;
  // Only these three kinds have the window, the same ones for which LoadPersonalityFile closes it.
  if (kind != STATION_FENNICKA && kind != STATION_FENNICKD && kind != STATION_FENEVALA)
    return SERVER_BADPARM;
  // The same state and address need no server call. A changed address with the window off is still
  // noted below, without opening anything.
  if (on == rtWindowOn_ && window == rtWindowValue_)
    return SERVER_COMPLETE;
  // The old window is closed with its own address before the new values replace it.
  if (rtWindowOn_) {
    uint32_t w = rtWindowValue_;
    RTMemoryWindow(0, &w);
  }
  // Noted before the window is opened; LoadPersonalityFile opens it again from these two. The
  // answers of RTMemoryWindow are not passed on, so the result here is SERVER_COMPLETE for each
  // station that has a window.
  rtWindowOn_ = on;
  rtWindowValue_ = window;
  if (on) {
    uint32_t w = window;
    RTMemoryWindow(1, &w);
  }
  return SERVER_COMPLETE;
}

} // namespace kobrin
