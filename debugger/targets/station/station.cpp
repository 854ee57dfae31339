#include "debugger/targets/station/station.h"
#include "debugger/targets/common/mculist.h"

#include "debugger/base/cmdfile.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/regfile.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/symbols.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/breakpoints.h"
#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/mcunames.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/placedrecord.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/protocol.h"
#include "debugger/targets/station/runctl.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/setuplibs.h"
#include "debugger/targets/station/stationdialogs.h"
#include "debugger/targets/station/stationstate.h"
#include "debugger/targets/station/tarskcfg.h"
#include "platform/safefile.h"
#include "platform/system.h"
#include "server/launcher.h"
#include "server/serverdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <strings.h>
#include <utility>
#include <vector>

using namespace server;

namespace kobrin {

namespace {

StationTarget *gTarget = nullptr;

// What the protocol module and the launcher wrote to the server log since `offset` (the module's reason for
// not serving a station), as lines to add to a message; empty when they wrote nothing.
std::string ServerReason(long offset) {
  std::string log = ServerLogSince(offset, 4000);
  // Each attempt of the detection that failed alike says so alike: the reason once.
  std::string text;
  std::vector<std::string> seen;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    std::string line = log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? log.size() : end + 1;
    while (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || std::find(seen.begin(), seen.end(), line) != seen.end())
      continue;
    seen.push_back(line);
    text += (text.empty() ? "" : "\n") + line;
  }
  if (text.empty())
    return text;
  return "\n\nFrom the server log (" + ServerLogPath() + "):\n" + text;
}

// The per-kind values of the cpu kinds 1 to 8.
struct CpuRow {
  const char *plugin;
  int space;
  uint32_t highest;
  uint32_t fetchMask;
  uint32_t bpOffset;
};
constexpr CpuRow kCpuRows[] = {
    {"", 0, 0xFFFF, 0, 0},
    {"sabik", 0, 0xFFFF, 0x391, 0},
    {"pindar", 0, 0xFFFF, 0x1391, 0},
    {"tenno", 0, 0xFFFF, 0x3B4, 0},
    {"corla", 0, 0xFFFF, 0xFC, 1},
    {"ulmar", 1, 0xFFFFF, 0x3FFFC, 2},
    {"vestra", 5, 0xFFFFFF, 0x7FFFFF, 2},
    {"okumo", 0, 0xFFFFFFFF, 0x7FFFFF, 2},
    {"TAVO", 0, 0xFFFF, 0xFFFF, 0},
};

void Invalidate() {
  if (Seams().invalidateCaches)
    Seams().invalidateCaches();
}

const char *FamilyName() { return State().stationKind == STATION_SOLVO ? "SOLVO" : "FENN"; }

// Where the environment's value of a key comes from, in the user's words.
std::string EnvironmentPlace(const char *key) {
  static constexpr std::pair<const char *, const char *> kPlaces[] = {
      {"Default", "default.env"},
      {"SysVars", "the environment"},
      {"SysDefault", "the file that ENVIRONMENT names"},
      {"Project Environment", "[Environment Variables] of project.ini"}};
  std::string block = PE_KeyBlock(key);
  for (const auto &[name, place] : kPlaces)
    if (block == name)
      return place;
  return block;
}

} // namespace

StationTarget *TheStationTarget() { return gTarget; }

StationTarget::StationTarget() {
  gTarget = this;
  ResetStationState();
  ResetTargetParts();
  Server().ResetState();
  hwbpModuleAddress_ = static_cast<uint32_t>(PE_GetValue("HWBPMODULEADR", 0));
  State().mcuIdSetting = ReadMcuIdSetting(MCU_ID_EXAMPLES, &State().mcuIdMissingSaid);

  // Environment first; the project's section overrides.
  std::string device;
  PE_GetString("COMDEV", device);
  device_ = device.substr(0, 80);
  deviceDefaulted_ = device_.empty();
  if (device_.empty())
    device_ = "COM1";
  ioRegAddress_ = static_cast<uint32_t>(PE_GetValue("IOREGADDRESS", 0));
  int showProtocol = PE_WhichByKey("SHOWPROT", "OFF|ON", 0);
  baud_ = static_cast<uint32_t>(PE_GetValue("BAUDRATE", 9600));
  cacheSize_ = static_cast<uint32_t>(PE_GetValue("CACHESIZE", 256));

  SetupStore().Open("tarsk.cfg");
  SetProjectSection("Norvane Tarsk");
  if (Seams().flashInit)
    Seams().flashInit();

  State().deviceSource = deviceDefaulted_ ? "COMDEV unset" : "COMDEV of " + EnvironmentPlace("COMDEV");
  std::string projectDevice;
  if (ReadProjectString("COMDEV", &projectDevice) > 0) {
    std::string over = !deviceDefaulted_ && projectDevice.substr(0, 80) != device_
                           ? ", over COMDEV=" + device_ + " of " + EnvironmentPlace("COMDEV")
                           : "";
    device_ = projectDevice.substr(0, 80);
    deviceDefaulted_ = false;
    State().deviceSource = "COMDEV in [Norvane Tarsk] of project.ini" + over;
  }
  baud_ = static_cast<uint32_t>(ReadProjectNumber("BAUDRATE", static_cast<int32_t>(baud_)));
  showProtocol = ReadProjectNumber("SHOWPROT", showProtocol) > 0;
  Server().SetShowProtocol(showProtocol != 0);

  LayerHooks().showBaud = [](const char *text) {
    if (gTarget && gTarget->baudItem_ > 0)
      SB_SetStatusText(gTarget->baudItem_, text);
  };
  LayerHooks().showClock = [](uint32_t clock) {
    if (gTarget)
      gTarget->ShowClock(clock);
  };
  // What was read while the link was down (failures, into the read cache) is read anew.
  LayerHooks().linkRestored = [] {
    if (gTarget)
      gTarget->InvalidateRegisters();
  };
  if (!LayerHooks().askRetry)
    LayerHooks().askRetry = RunErrorDialog;
  InstallDetectionHooks();
  InstallSetupLibraries();
  InstallStationDialogs();

  if (Server().BindServerLibrary(&serverVersion_))
    bindingFailed_ = false;
  else
    ProtocolPrintf("faild loading the Tarsk\n");
}

StationTarget::~StationTarget() {
  if (connected_) {
    if (Seams().flashExit)
      Seams().flashExit();
    DisconnectStation();
  }
  FreeCpu();
  SetupStore().WriteAndClose();
  Server().UnbindServerLibrary();
  LayerHooks().showBaud = nullptr;
  LayerHooks().showClock = nullptr;
  LayerHooks().linkRestored = nullptr;
  if (gTarget == this)
    gTarget = nullptr;
}

// ---- Component ----

void StationTarget::Update(int event, Argument *) {
  if (event == EV_CONNECT) {
    if (!ConnectStation() && CommunicationSettings(false))
      ConnectStation();
  } else if (event == EV_TICK && haltCode_ == 0) {
    FlushCache();
  } else if (event == EV_TARGET_RESET && connected_) {
    // A program loaded or started anew keeps no breakpoint of the one before in the station.
    LiftBreakpoints(*this);
  } else if (event == EV_CONTROLPOINTS_CHANGED && connected_) {
    LiftUnlistedBreakpoints(*this, [](uint32_t address) {
      CTRLPT_ControlPointList *list = GetTheControlPointList();
      CTRLPT_BreakPoint *bp = list ? list->FindBP(address) : nullptr;
      return bp && bp->GetAddress() == address && !bp->GetDisableControlPoint();
    });
  }
}

// ---- Cpu plug-in ----

int StationTarget::SetCpu(const char *cpuName) {
  // A program for another processor family than the MCU's would run as garbage on the station, with
  // registers and disassembly of a processor it does not have: the load stops and the plug-in stays.
  int kind = State().cpuKind;
  const char *own = kCpuRows[kind >= 0 && kind <= 8 ? kind : 0].plugin;
  if (cpuName && *own && strcasecmp(cpuName, own) != 0) {
    LDR_RefuseProcessor(cpuName, OtherProcessorText(own, cpuName));
    return 0;
  }
  FreeCpu();
  Component *loaded = LoadComponentQuietly("cpu", cpuName);
  if (!loaded)
    return 0;
  cpu_ = static_cast<CPU *>(loaded);
  cpu_->AttachTarget(this);
  if (Context *context = GetTheContext())
    context->Include(cpu_);
  if (Seams().analyzerCpu)
    Seams().analyzerCpu(cpu_);
  return 1;
}

// Without an MCU-Id the processor is but the one of Id 0: the refusal says how to name the MCU instead, with
// the Id that the station reports for its probe where it reports one.
std::string StationTarget::OtherProcessorText(const char *own, const char *wanted) const {
  const StationState &s = State();
  char text[384];
  // An MCU named (MCUID, SETMCUID) other than the probe's, where the probe's is the program's processor:
  // the name is what to change, not the program.
  const char *probeFamily = s.probeReported != 0 ? McuFamilyOfId(s.probeReported) : "";
  if (s.mcuId != 0 && s.probeReported != 0 && s.probeReported != s.mcuId && wanted &&
      strcasecmp(probeFamily, wanted) == 0)
    std::snprintf(
        text, sizeof text,
        "the MCU is set to the Id %03X, which has the %s processor, while the %s reports the MCU-Id "
        "%03X (%s) for the MCU on its probe: name that one with SETMCUID 0x%03X, or start the "
        "debugger with MCUID=0x%03X",
        s.mcuId, own, StationKindName(s.stationKind), s.probeReported, probeFamily, s.probeReported,
        s.probeReported);
  else if (s.mcuId != 0)
    std::snprintf(text, sizeof text,
                  "the target's MCU (Id %03X) has the %s processor: load a program built for the %s", s.mcuId,
                  own, own);
  else if (s.probeReported != 0)
    std::snprintf(
        text, sizeof text,
        "no MCU is set: name it with SETMCUID 0x%03X, the Id that the %s reports for the MCU on its "
        "probe, or start the debugger with MCUID=0x%03X",
        s.probeReported, StationKindName(s.stationKind), s.probeReported);
  else
    std::snprintf(text, sizeof text,
                  "no MCU is set: name it with SETMCUID and the MCU's Id (SETMCUID 0x3C4 for a Corla, "
                  "SETMCUID 0xC20 for a Pindar), or start the debugger with MCUID set to it");
  return text;
}

int StationTarget::FreeCpu() {
  if (cpu_) {
    CPU *cpu = cpu_;
    cpu_ = nullptr;
    // The trace window disassembles the recorded frames with the analyzer's plug-in: it must never be
    // left with the one freed here.
    if (Seams().analyzerCpu)
      Seams().analyzerCpu(nullptr);
    if (Context *context = GetTheContext())
      context->Remove(cpu);
    FreeComponent(cpu);
  }
  return 1;
}

CPU *StationTarget::GetCpu() { return cpu_; }

// ---- Connection ----

int StationTarget::ConnectStation() {
  if (connected_)
    LeaveNothingBehind();
  FreeCpu();
  State().stationKind = STATION_NONE;
  State().modifier = -1;
  haltCode_ = -271;
  uint32_t clock = 0;
  long logStart = ServerLogSize();
  int16_t result = OpenStation(&device_, &baud_, &clock);
  if (result == SERVER_BADFLASH) {
    DB_Message("!The Firmware is not valid and needs to be reloaded!\nNow the 'Load Firmware...' command is "
               "executed to reload the firmware (see manual).");
    LoadFirmwareCommand();
    result = SERVER_COMPLETE;
  }
  if (result != SERVER_COMPLETE && result != SERVER_CONNECTED && result != SERVER_READY) {
    // A station that answered and was refused (the maker's simulator) is no more connected than one that
    // did not answer: every command says so, with what it was.
    noLinkReason_ = "no station answered on '" + device_ + "'";
    // An address that the project's section gave, over the one the environment or default.env gives, is
    // not the one the user set for this session: the reason says where it came from.
    if (State().deviceSource.rfind("COMDEV in ", 0) == 0)
      noLinkReason_ += " (" + State().deviceSource + ")";
    if (State().stationKind != STATION_NONE && State().stationKind != STATION_SIMULATOR &&
        Server().Closed()) {
      // It said what it is and was lost while it was set up: no station of that kind is connected, and the
      // commands say so rather than fail without a reason.
      noLinkReason_ = "the link to the station on '" + device_ + "' was lost while it was being connected";
      State().stationKind = STATION_NONE;
    } else if (State().stationKind == STATION_SIMULATOR) {
      noLinkReason_ = "the station on '" + device_ +
                      "' is a simulator, which is not supported: start stationsim with --modifier 2, 16 or 1";
      State().stationKind = STATION_NONE;
    } else if (!Server().LockedOutBy().empty()) {
      noLinkReason_ = LostLinkText();
    } else if (State().stationKind == STATION_NONE && State().modifier >= 0) {
      noLinkReason_ = "the station on '" + device_ + "' reports the modifier " +
                      std::to_string(State().modifier) + ", which names no station kind this debugger knows";
    }
    DB_Message("Target not ready or not connected on '%s'%s%s", device_.c_str(), DeviceNote().c_str(),
               ServerReason(logStart).c_str());
    Server().ServerDisconnect();
    haltCode_ = result - 300;
    stateChanged_ = 1;
    return 0;
  }
  // A station that another client of the server (another debugger's session through the same launcher)
  // also drives: each one's runs, resets and breakpoints meet the other's program. Said at once, or the first
  // sign would be a halt at a breakpoint that neither set where it stands.
  if (int clients = Server().ConnectedClients(); clients > 1) {
    bool one = clients == 2;
    std::string others = one ? "another client of the emulator server is"
                             : std::to_string(clients - 1) + " other clients of the emulator server are";
    CL_Printf("Warning: %s connected to the station on '%s' (%s): %s runs, resets and breakpoints meet this "
              "session's; end %s, or give this session a station of its own\n",
              others.c_str(), device_.c_str(),
              one ? "another debugger's session" : "other debuggers' sessions", one ? "its" : "their",
              one ? "that session" : "those sessions");
  }
  if (Seams().installAnalyzer)
    Seams().installAnalyzer();
  CreateStatusItems();
  if (LayerHooks().showBaud) {
    char text[32];
    std::snprintf(text, sizeof text, "%u'%03u", baud_ / 1000, baud_ % 1000);
    LayerHooks().showBaud(text);
  }
  ShowClock(clock);
  uint8_t values[RESETVALUES_SIZE] = {};
  int16_t resetValues = Server().GetResetValues(values);
  ResetSequence(true);
  ResetSequence(true);
  // What an earlier session that ended without taking back its breakpoints left in the station goes, now
  // that the reset has stopped its program.
  Placed().Begin(device_);
  TakeBackLeftovers(*this);
  if (resetValues == SERVER_BADFLASH)
    DB_Message("!Firmware not valid:\nPlease reload Firmware!");
  else if (baud_ != 9600)
    Server().SetBaudRate(baud_);
  haltCode_ = -270;
  stateChanged_ = 1;
  connected_ = true;
  noLinkReason_.clear();
  SetUpAfterConnect();
  return 1;
}

bool StationTarget::LinkGivenUp() const { return connected_ && Server().Closed(); }

std::string StationTarget::LostLinkText() const {
  if (const std::string &holder = Server().LockedOutBy(); !holder.empty())
    return "the station on '" + device_ + "' was locked by " + holder +
           ", and the session gave up waiting for it: SET again once it is unlocked";
  return "the link to the station on '" + device_ + "' was lost";
}

namespace {

// A line of default.env (the settings file of the working folder) that gives COMDEV with blanks before its
// '=' ("COMDEV = /dev/ttyS0"): such a line is not read. Empty when there is none.
std::string UnreadComdevLine() {
  // The text that start-up took, not what the name holds now.
  std::istringstream lines(PE_DefaultEnvText());
  for (std::string line; std::getline(lines, line);) {
    line.erase(line.find_last_not_of("\r\n") + 1);
    size_t at = line.rfind("COMDEV", 0) == 0 ? line.find_first_not_of(" \t", 6) : std::string::npos;
    if (at != std::string::npos && at > 6 && line[at] == '=')
      return line;
  }
  return "";
}

} // namespace

std::string StationTarget::DeviceNote() const {
  if (!deviceDefaulted_)
    return "";
  // The line is named, so that it is not taken for a setting that the station ignored.
  std::string unread = UnreadComdevLine();
  return ": COMDEV is not set" +
         (unread.empty() ? std::string()
                         : " (the line '" + unread +
                               "' of default.env is not read: a key is written with '=' right after it, "
                               "COMDEV=...)") +
         ", and '" + device_ +
         "' names no device here; set COMDEV to the station's serial device (such as /dev/ttyS0 or "
         "/dev/ttyUSB0) or to <address>:<port> of a station on TCP";
}

// Nothing of this session stays in the station: its breakpoints leave the station's table and the program's
// code, whether the program stands or runs, and its watchpoints the analyzer and the breakpoint module. What
// stays (the link lost, an opcode in a page of the running program) stays in the session's record for the
// next connection.
void StationTarget::LeaveNothingBehind() {
  RemoveBreakpointsForGood(*this, haltCode_ == 0);
  ClearAllWatchpoints();
  Placed().End();
}

void StationTarget::DisconnectStation() {
  LeaveNothingBehind();
  if (Seams().releaseAnalyzer)
    Seams().releaseAnalyzer();
  FreeCpu();
  if (Seams().saveSetupsOnExit)
    Seams().saveSetupsOnExit();
  Server().ServerDisconnect();
  connected_ = false;
  DeleteStatusItems();
  // Told only now that the plug-in is gone: a window that took call frames or disassembly from it while it
  // was told earlier would keep them past this point and use them at its next paint.
  UpdateComponents(EV_TARGET_CHANGED, nullptr);
}

void StationTarget::CreateStatusItems() {
  int kind = State().stationKind;
  mcuItem_ = SB_AppendStatusItem(16, 0);
  if (kind == STATION_FENNICKC)
    powerItem_ = SB_AppendStatusItem(8, 0);
  analyzerPresent_ = kind == STATION_FENNICKC || kind == STATION_FENNICKA || kind == STATION_FENNICKD;
  if (analyzerPresent_)
    analyzerItem_ = SB_AppendStatusItem(8, 0);
  if (kind == STATION_SOLVO)
    clockItem_ = SB_AppendStatusItem(10, 0);
  runItem_ = SB_AppendStatusItem(10, 0);
  baudItem_ = SB_AppendStatusItem(8, 0);
}

void StationTarget::DeleteStatusItems() {
  for (int32_t *item : {&mcuItem_, &clockItem_, &powerItem_, &analyzerItem_, &runItem_, &baudItem_}) {
    if (*item > 0)
      SB_DeleteStatusItem(*item);
    *item = -1;
  }
}

void StationTarget::ShowStatusItem(StatusItem item, const char *text) {
  const int32_t ids[] = {mcuItem_, powerItem_, analyzerItem_, clockItem_, runItem_, baudItem_};
  if (ids[item] > 0)
    SB_SetStatusText(ids[item], text);
}

void StationTarget::ShowClock(uint32_t clock) {
  if (clockItem_ <= 0)
    return;
  char text[32] = "";
  if (clock == 0)
    text[0] = 0;
  else if (clock < 1000000)
    std::snprintf(text, sizeof text, "   %u'%03u", clock / 1000, clock % 1000);
  else
    std::snprintf(text, sizeof text, "%u'%03u'%03u", clock / 1000000, clock / 1000 % 1000, clock % 1000);
  SB_SetStatusText(clockItem_, text);
}

void StationTarget::SetUpAfterConnect() {
  Invalidate();
  ChooseCpuKind();
  StationState &s = State();
  if (Seams().setupForMcu)
    Seams().setupForMcu(s.mcuId);
  int kind = s.stationKind;
  if ((kind == STATION_SOLVO || kind == STATION_FENNICKA || kind == STATION_FENEVALA ||
       kind == STATION_FENNICKD) &&
      s.cpuKind != CPU_OKUMO) {
    std::string mapFile;
    if (ReadProjectString("MapFileName", &mapFile) == 0)
      mapFile = "Undefined!!";
    int autoSelect = ReadProjectNumber("AutoSelectMapFile", 1);
    if (Seams().initMemoryMap)
      Seams().initMemoryMap(s.mcuId, mapFile.c_str(), autoSelect, 0);
    std::string mapName = Seams().memoryMapMcuName ? Seams().memoryMapMcuName() : std::string();
    if (mapName.empty()) {
      char idText[16];
      std::snprintf(idText, sizeof idText, "Id: %03X", s.mcuId);
      mapName = idText;
    }
    McuRegisterName(s.mcuId, mapName.c_str());
    int enabled = ReadProjectNumber("DualPortEnabled", 0);
    uint32_t address = static_cast<uint32_t>(ReadProjectNumber("DualPortAddress", 0));
    Server().SetRealTimeWindow(enabled && kind != STATION_SOLVO, address);
    Memory().rtEnabled = enabled != 0;
    Memory().rtAddress = address;
    if (kind != STATION_SOLVO && Seams().memoryMapHighest && Seams().memoryMapHighest())
      highestAddress_ = Seams().memoryMapHighest();
  }
  if (mcuItem_ > 0)
    SB_SetStatusText(mcuItem_, McuName(s.mcuId).c_str());
  if (s.mcuId == 0xC1E) {
    Execute("BankWindow 0x2000 0x5FFF 0x40 0xFF");
    uint8_t source = 0;
    uint16_t value = 0;
    Server().GetBAClock(&source, &value);
    Server().SetBAClock(source & 0x7F, value);
  }
  UpdateComponents(EV_TARGET_CHANGED, nullptr);
  LoadRegisterFile();
  PlayCommandFiles("start");
}

void StationTarget::LoadRegisterFile() {
  // The folder as the register-file loader looks in it; the file's own name is found whatever its case.
  std::string regDir = std::string(GetApplicationDir()) + "/REG";
  uint16_t id = State().mcuId;
  char names[3][32];
  std::snprintf(names[0], sizeof names[0], "MCU%04X.REG", id);
  std::snprintf(names[1], sizeof names[1], "MCUIO%03X.REG", id);
  std::snprintf(names[2], sizeof names[2], "DEFAULT.REG");
  for (const char *name : names) {
    std::string path = PLAT_FindFixedName(regDir, name);
    if (!path.empty() && IO_InitRegFile(path.c_str()))
      return;
  }
}

void StationTarget::PlayCommandFiles(const char *prefix) {
  char names[3][32];
  std::snprintf(names[0], sizeof names[0], "%s.cmd", std::strcmp(prefix, "start") == 0 ? "startup" : prefix);
  std::snprintf(names[1], sizeof names[1], "%s%s.cmd", prefix, FamilyName());
  std::snprintf(names[2], sizeof names[2], "%s%03X.cmd", prefix, State().mcuId);
  int count = State().mcuId != 0 ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    std::string path = PLAT_FindFixedName(GetWorkingDir(), names[i], false);
    if (!path.empty())
      StartOwnReplay(path.c_str());
  }
}

int StationTarget::ChooseCpuKind() {
  StationState &s = State();
  stationInfo_.clear();
  uint8_t id[STATIONID_SIZE] = {};
  if (Server().GetStationID(id) != SERVER_COMPLETE) {
    stationInfo_ = "unknown";
    if (mcuItem_ > 0)
      SB_SetStatusText(mcuItem_, McuName(0).c_str());
    return 0;
  }
  s.mcuId = CheckMcuId(GetLE16(id + 17));
  std::string boot = VersionText(id + 1);
  std::string eeprom = "?.??", protocol = "?.??";
  if ((id[0] & 3) != 0 || id[0] == 0x60) {
    eeprom = VersionText(id + 7);
    protocol = VersionText(id + 13);
  }
  Invalidate();
  s.cpuKind = ClassifyMcu(s.mcuId, s.cpuKind);
  const CpuRow &row = kCpuRows[s.cpuKind >= 0 && s.cpuKind <= 8 ? s.cpuKind : 0];
  if (s.cpuKind != CPU_UNKNOWN)
    SetCpu(row.plugin);
  SetTrapDefaults(s.cpuKind);
  addressSpace_ = row.space;
  highestAddress_ = row.highest;
  registerFetchMask_ = row.fetchMask;
  bpPcOffset_ = row.bpOffset;
  if (s.cpuKind == CPU_CORLA && PE_WhichByKey("BREAKFIX", "NO|YES", 0) == 1)
    bpPcOffset_ = 0;
  if (s.cpuKind == CPU_OKUMO)
    highestAddress_ = static_cast<uint32_t>(PE_GetValue("MAX_MEM_ADR", static_cast<int32_t>(0xFFFFFFFF)));
  uint16_t version = Server().ServerVersion();
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02X", version >> 8, version & 0xFF);
  serverVersionShown_ = text;
  char info[512];
  std::snprintf(
      info, sizeof info,
      "  Probe ID   0x%03X\n  BOOT ROM   V-%s\n  EEPROM     V-%s\n  Protocol   V-%s\n  Server     V-%s\n",
      s.mcuId, boot.c_str(), eeprom.c_str(), protocol.c_str(), serverVersionShown_.c_str());
  stationInfo_ = info;
  if (Server().ShowProtocol())
    ProtocolPrintf("%s", stationInfo_.c_str());
  if (s.stationKind == STATION_PRYDE || s.stationKind == STATION_FENNICKC)
    shortVersion_ = boot + "/" + eeprom;
  else
    shortVersion_ = boot;
  return 1;
}

uint16_t StationTarget::CheckMcuId(uint16_t probe) {
  if (haveLastProbeId_ && probe == lastProbeId_)
    return probe;
  haveLastProbeId_ = true;
  lastProbeId_ = probe;
  if (probe == 0xFFFF) {
    DB_Message("The target system has no power and therefore, the firmware is not able to read the Probe "
               "Identification Number (PID). Connect power to the target system and press 'OK'.");
    Server().ResyncStation();
    ResetSequence(true);
    uint8_t id[STATIONID_SIZE] = {};
    probe = Server().GetStationID(id) == SERVER_COMPLETE ? GetLE16(id + 17) : 0xFFFF;
  }
  if (probe & 0x8000) {
    DB_Message("The MCU connected to the %s\nis not supported by the firmware.\nProbe Identification "
               "Number: 0x%04X",
               StationKindName(State().stationKind), probe);
    probe &= 0xFF;
  }
  return probe;
}

bool StationTarget::ResetSequence(bool force) {
  Invalidate();
  uint8_t values[RESETVALUES_SIZE] = {};
  if (Seams().resetConfiguration)
    Seams().resetConfiguration(values);
  StationState &s = State();
  // A forced reset, and every reset of a SOLVO, leaves the program stopped.
  if (force || s.stationKind == STATION_SOLVO)
    values[1] &= static_cast<uint8_t>(~0x02);
  if (SendReset(values))
    return false;
  if (s.cpuKind == CPU_VESTRA) {
    uint8_t regs[256] = {};
    Server().Find32Regs(regs);
  }
  if (s.stationKind == STATION_SOLVO) {
    uint32_t vector = 0;
    int read = s.cpuKind == CPU_VESTRA  ? ReadLong(4, 0, &vector, 0)
               : s.cpuKind == CPU_ULMAR ? ReadWord(2, 0, &vector, 0)
                                        : ReadWord(0xFFFE, 0, &vector, 0);
    if (read == 1)
      SetPC(vector);
  }
  if (Seams().applySetups)
    Seams().applySetups();
  PlayCommandFiles("reset");
  return true;
}

int StationTarget::CommunicationSettings(bool apply) {
  // The rate the server runs the line at; a server without a serial line (the station reached over TCP)
  // knows none and answers 0, and then the rate in use is the one this target keeps.
  uint32_t baud = 0;
  Server().GetBaudRate(&baud);
  if (baud == 0)
    baud = baud_;
  std::string device = device_;
  bool protocol = Server().ShowProtocol();
  if (!Seams().communicationDialog || !Seams().communicationDialog(&device, &baud, &protocol))
    return 0;
  device_ = device.substr(0, 80);
  deviceDefaulted_ = false;
  State().deviceSource = "COMDEV in [Norvane Tarsk] of project.ini";
  baud_ = baud;
  SetProtocolDisplay(protocol);
  WriteProjectString("COMDEV", device_.c_str());
  WriteProjectNumber("BAUDRATE", static_cast<int32_t>(baud_));
  WriteProjectNumber("SHOWPROT", protocol ? 1 : 0);
  if (apply)
    Server().SetBaudRate(baud_);
  return 1;
}

void StationTarget::SetProtocolDisplay(bool on) {
  Server().SetShowProtocol(on);
  WriteProjectNumber("SHOWPROT", on ? 1 : 0);
}

void StationTarget::LoadFirmwareCommand() {
  if (firmwareDirectory_.empty())
    firmwareDirectory_ = GetApplicationDir();
  WN_FileDialogRequest request;
  request.open = true;
  request.title = "Load Firmware File";
  request.defaultExt = "abs";
  request.filter = "All Files (*.*)|*.*||";
  request.directory = firmwareDirectory_;
  std::string path;
  if (!WN_FileDialog(request, path))
    return;
  int16_t result = ProgramStationFirmware(path.c_str());
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos)
    firmwareDirectory_ = path.substr(0, slash);
  const char *text = result == SERVER_FLASHERASE     ? "Programming failed"
                     : result == SERVER_FILENOTFOUND ? "File not found"
                     : result == SERVER_FILEBAD      ? "Bad file format"
                                                     : nullptr;
  if (text)
    WN_MessageBox(text, "Load Firmware File", MB_OK | MB_ICONINFORMATION);
  uint8_t values[RESETVALUES_SIZE] = {};
  if (Seams().resetConfiguration)
    Seams().resetConfiguration(values);
  Server().TargetReset(values);
}

std::string StationTarget::ServerVersionText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%X.%02X", serverVersion_ >> 8, serverVersion_ & 0xFF);
  return text;
}

uint16_t StationTarget::McuId() const { return State().mcuId; }

bool StationTarget::SetMcuIdCommand(uint16_t id) {
  if (!SetMcuId(id))
    return false;
  if (mcuItem_ > 0)
    SB_SetStatusText(mcuItem_, McuName(id).c_str());
  SetUpAfterConnect();
  return true;
}

// ---- Module state ----

StationState &State() {
  static StationState state;
  return state;
}

void ResetStationState() { State() = StationState(); }

const char *StationKindName(int kind) {
  static constexpr const char *kNames[] = {"No target", "FENNICKC", "SOLVO",     "PRYDE",
                                           "FENNICKA",  "FENNICKD", "Simulator", "FENNICKA",
                                           "FENNICKD",  "XSOLVO",   "FENEVALA",  "FENEVALA"};
  return kind >= 0 && kind <= 11 ? kNames[kind] : "unknown";
}

StationSeams &Seams() {
  static StationSeams seams;
  return seams;
}

} // namespace kobrin

// ---- Library entry points ----

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *ownVersion) {
  if (ownVersion)
    *ownVersion = kobrin::kOwnVersion;
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() {
  auto *target = new kobrin::StationTarget();
  if (target->BindingFailed()) {
    delete target;
    return nullptr;
  }
  return target;
}
