#include "debugger/targets/station/detect.h"

#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/hio.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/sysdep.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/station/mcunames.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/protocol.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/stationstate.h"
#include "platform/system.h"
#include "server/serverdefs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace server;

namespace kobrin {

namespace {

constexpr const char *kServerTypes = "FENNICKA|FENNICKB|SOLVO|XSOLVO|SIMULATOR|FENNICKD|FENEVALA|AUTO|PRYDE";
constexpr const char *kModules = "SIM|SCIM|RPSCIM|SCIM2|LIM_N_MUX|LIM_MUX|SLIM_N_MUX|SLIM_MUX";
constexpr int kAutoType = 7;

uint8_t gMcuInfo[MCUINFO_SIZE];
// The server type of the detection: read by OpenStation, changed by the identification.
int gServerType = kAutoType;

void Wait(uint32_t ms) {
  if (LayerHooks().wait)
    LayerHooks().wait(ms);
  else
    SD_Wait(ms);
}

void ShowBaud(const char *text) {
  if (LayerHooks().showBaud)
    LayerHooks().showBaud(text);
}

void ShowMcuInfo() {
  if (!Server().ShowProtocol())
    return;
  ProtocolPrintf("  MCUInfo.bCPUType     = %X\n", gMcuInfo[0]);
  ProtocolPrintf("  MCUInfo.wFlags       = %X\n", GetLE16(gMcuInfo + 2));
  ProtocolPrintf("  MCUInfo.wIMOffset    = %X\n", GetLE16(gMcuInfo + 4));
  ProtocolPrintf("  MCUInfo.dwClockSpeed = %d\n", static_cast<int32_t>(GetLE32(gMcuInfo + 6)));
}

} // namespace

const uint8_t *McuInfoRecord() { return gMcuInfo; }

std::string VersionText(const uint8_t *v) {
  std::string text;
  if (v[0] != '0')
    text += static_cast<char>(v[0]);
  text += static_cast<char>(v[1]);
  text += '.';
  text += static_cast<char>(v[2]);
  text += static_cast<char>(v[3]);
  return text;
}

void ShowIdentification(const uint8_t *id) {
  if (!Server().ShowProtocol())
    return;
  ProtocolPrintf("  Modifier:            %02X\n", id[0]);
  ProtocolPrintf("  BootROMVersion:      %s\n", VersionText(id + 1).c_str());
  ProtocolPrintf("  BootROMCHecksum:     %04X\n", GetLE16(id + 5));
  ProtocolPrintf("  FlashEEPROMVersion:  %s\n", VersionText(id + 7).c_str());
  ProtocolPrintf("  FlashEEPROMChecksum: %04X\n", GetLE16(id + 11));
  ProtocolPrintf("  Protocol:            %s\n", VersionText(id + 13).c_str());
  ProtocolPrintf("  ProbeID:             %04X\n", GetLE16(id + 17));
}

// ---- Connecting ----

int16_t OpenStation(std::string *device, uint32_t *baud, uint32_t *clock) {
  gServerType = ReadProjectNumber("ServerType", kAutoType);
  gServerType = PE_WhichByKey("SERVERTYPE", kServerTypes, gServerType);
  Server().SetCurrentBaud(*baud);
  uint8_t id[STATIONID_SIZE] = {};
  int16_t result = DetectStation(*device, id);
  WriteProjectNumber("ServerType", gServerType);
  *clock = State().mcuClock;
  *baud = Server().CurrentBaud();
  if (result == SERVER_READY || result == SERVER_COMPLETE || result == SERVER_BADFLASH) {
    Server().DisableDialogs(1, 20);
    char port[81] = {};
    result = Server().GetCommPort(port);
    if (result == SERVER_COMPLETE) {
      port[80] = 0;
      *device = port;
      uint32_t rate = Server().CurrentBaud();
      Server().SetBaudRateLink(&rate, true);
      *baud = Server().CurrentBaud();
      return Server().GetEmulatorState();
    }
  }
  SB_SetStatus("No target detected");
  return result;
}

int16_t TryServerConnect(const std::string &device, int serverType, uint8_t *id) {
  Server().SetClosed(false);
  uint16_t flags = static_cast<uint16_t>(serverType);
  if (serverType == kAutoType && server::IsNetworkAddress(device))
    flags |= CONNECT_SOCKET;
  int16_t result = Server().ServerConnect(device.c_str(), flags);
  if (result != SERVER_READY)
    return result;
  Server().DisableDialogs(0, 20);
  result = Server().GetStationIDOnce(id);
  // A station that another client has locked is waited for, as every call of a session waits for it.
  while (result == SERVER_LOCKED && Server().WaitWhileLocked(&result))
    result = Server().GetStationIDOnce(id);
  if (result != SERVER_COMPLETE)
    Server().ServerDisconnect();
  return result;
}

// Whether a server type reaches its station over TCP (the others open a serial line).
bool OverTcp(int serverType) { return serverType == 3 || serverType == 4 || serverType == kAutoType; }

// A network address names a station on TCP: a kind that opens a serial line would but fill the server log
// with a device of that name that cannot be opened, hiding why the station did not answer.
bool SerialOnNetwork(const std::string &device, int serverType) {
  return !OverTcp(serverType) && server::IsNetworkAddress(device);
}

// The session gave up waiting for a station that another client kept locked: no other kind is tried there.
bool LockedOut() { return !Server().LockedOutBy().empty(); }

int16_t TryEveryServerType(const std::string &device, uint8_t *id) {
  int16_t result = SERVER_NOCONNECT;
  for (int type : {2, 8, 0, 6, 1, 4}) {
    if (SerialOnNetwork(device, type))
      continue;
    result = TryServerConnect(device, type, id);
    if (result == SERVER_COMPLETE || LockedOut())
      break;
  }
  return result;
}

int16_t DetectStation(const std::string &device, uint8_t *id) {
  ShowBaud("----");
  StationState &s = State();
  s.eepromStart = static_cast<uint32_t>(PE_GetValue("EEPROM_START", 1));
  s.eepromEnd = static_cast<uint32_t>(PE_GetValue("EEPROM_END", 0));
  s.verifyWrites = PE_GetValue("VERIFY_WRITES", 0);
  s.setMcuInfo = PE_WhichByKey("SETMCUINFO", "OFF|ON", 0) == 1;
  Server().SetClosed(false);
  Server().ForgetLockedOut();
  s.probeReported = 0;
  int forced = PE_GetValue("FORCESERVERTYPE", -1);
  int16_t result;
  if (forced >= 0) {
    gServerType = forced;
    result = TryServerConnect(device, gServerType, id);
  } else {
    // The kind of the last session's station (the project's ServerType) first, unless it is a serial one
    // and COMDEV an address.
    result = SerialOnNetwork(device, gServerType) ? int16_t(SERVER_NOCONNECT)
                                                  : TryServerConnect(device, gServerType, id);
    if (result != SERVER_COMPLETE && gServerType != kAutoType && !LockedOut())
      result = TryServerConnect(device, kAutoType, id);
    // A station at an address that the automatic kind reached and that did not answer it (standing still,
    // or held by a session that lost it) would meet every other kind with the same silence, each waited
    // for up to the module's LINKTIMEOUT.
    bool silentThere = result == SERVER_NORESPONSE && server::IsNetworkAddress(device);
    if (result != SERVER_COMPLETE && !silentThere && !LockedOut())
      result = TryEveryServerType(device, id);
  }
  if (result == SERVER_COMPLETE) {
    ShowIdentification(id);
    uint16_t probe = GetLE16(id + 17);
    result = IdentifyStation(id[0], id);
    // The probe knows the MCU it holds: an MCUID that names another is said, not passed over.
    bool probeKnown = probe != 0 && probe != 0xFFFF && !(probe & 0x8000);
    s.probeReported = probeKnown ? probe : 0;
    // The station may be the wrong one rather than MCUID: the message says which one answered, and where its
    // address came from.
    if (probeKnown && s.mcuIdSetting != 0 && s.mcuIdSetting != probe)
      DB_Message("MCUID=0x%X differs from the MCU-Id 0x%03X that the %s at '%s' (%s) reports for the MCU on "
                 "its probe; set MCUID=0x%03X, or COMDEV to the station of MCU-Id 0x%X",
                 s.mcuIdSetting, probe, StationKindName(s.stationKind), device.c_str(),
                 s.deviceSource.c_str(), probe, s.mcuIdSetting);
    ShowBaud("9'600");
    s.cpuKind = result == SERVER_COMPLETE ? ClassifyMcu(GetLE16(id + 17), s.cpuKind) : CPU_UNKNOWN;
  }
  if (result == SERVER_COMPLETE && s.cpuKind != CPU_OKUMO) {
    uint32_t scratch[32] = {};
    if (Server().GetCPURegistersOnce(1, scratch) == SERVER_TPRUNNING)
      result = Server().StopTargetProgram();
  }
  if (result == SERVER_COMPLETE || result == SERVER_TPRUNNING || result == SERVER_NOMCUMATCH)
    result = SERVER_READY;
  return result;
}

int16_t IdentifyStation(uint8_t modifier, uint8_t *id) {
  struct Row {
    int modifier;
    const char *status;
    int kind;
    int serverType;
    const char *firmware; // loaded from the boot ROM; the kind after a successful load follows
    int loadedKind;
  };
  static constexpr Row kRows[] = {
      {0, "FENNICKC detected", STATION_FENNICKC, 1, nullptr, 0},
      {1, "FENNICKC detected", STATION_FENNICKC, 1, nullptr, 0},
      {2, "SOLVO detected", STATION_SOLVO, 2, nullptr, 0},
      {3, "PRYDE detected", STATION_PRYDE, 8, nullptr, 0},
      {4, "FENNICKA detected", STATION_FENNICKA_BOOT, 0, "firmfka.mon", STATION_FENNICKA},
      {8, "FENNICKD detected", STATION_FENNICKD_BOOT, 5, "firmfkd.mon", STATION_FENNICKD},
      {12, "Simulator detected", STATION_SIMULATOR, 4, nullptr, 0},
      {16, "FENNICKA detected", STATION_FENNICKA, 0, nullptr, 0},
      {32, "FENNICKD detected", STATION_FENNICKD, 5, nullptr, 0},
      {48, "XSOLVO detected", STATION_XSOLVO, 3, nullptr, 0},
      {64, "FENEVALA detected", STATION_FENEVALA, 6, nullptr, 0},
      {80, "FENEVALA detected", STATION_FENEVALA_BOOT, 6, "firmfka.mon", STATION_FENEVALA},
      {96, "PRYDE detected", STATION_PRYDE, 8, nullptr, 0},
  };
  const Row *row = nullptr;
  for (const Row &r : kRows)
    if (r.modifier == modifier)
      row = &r;
  StationState &s = State();
  s.modifier = modifier;
  int16_t result = SERVER_COMPLETE;
  if (!row) {
    // A station of a kind this debugger does not know cannot be driven: it stays unconnected.
    SB_SetStatus("Target not recognized");
    DB_Message("Target not recognized: the station reports the modifier %d, which names no station kind this "
               "debugger knows",
               modifier);
    s.stationKind = STATION_NONE;
    gServerType = kAutoType;
    return SERVER_NOTIMPLEMENTED;
  }
  SB_SetStatus(row->status);
  s.stationKind = row->kind;
  gServerType = row->serverType;
  if (row->kind == STATION_FENNICKC) {
    uint8_t sequence[BASEQUENCE_SIZE] = {};
    Server().GetBASequence(sequence);
  } else if (row->kind == STATION_SIMULATOR) {
    // Most often the tool set's own simulated station started without the kind of station to be.
    DB_Message("Simulator not supported in Zantro: the station reports the modifier 12, the station maker's "
               "simulator; the tool set's simulated station (stationsim) is a station that the debugger "
               "drives with --modifier 2 (a SOLVO), 16 (a FENNICKA) or 1 (a FENNICKC)");
    result = SERVER_NOTIMPLEMENTED;
  } else if (row->firmware) {
    result = LoadStationFirmware(row->firmware, id);
    if (result == SERVER_COMPLETE)
      s.stationKind = row->loadedKind;
  }
  if (s.stationKind == STATION_SOLVO || s.stationKind == STATION_PRYDE) {
    ReadMcuSettings();
    result = Server().GetStationID(id);
  }
  return result;
}

int16_t LoadStationFirmware(const char *name, uint8_t *id) {
  DLG_CreateProgressDlg("Initializing Emulator", "Loading Firmware");
  DLG_SetProgressLabel("Loading Firmware", 10);
  std::string dir, base, ext, path;
  FE_SplitFileName(name, &dir, &base, &ext);
  FE_BuildFileName(path, GetApplicationDir(), base.c_str(), ext.c_str());
  // The firmware's fixed name is found in the program's folder whatever its letter case there.
  std::string leaf = path.substr(path.find_last_of('/') + 1);
  if (std::string found = PLAT_FindFixedName(GetApplicationDir(), leaf); !found.empty())
    path = found;
  Server().DisableDialogs(0, 250);
  int16_t loaded = Server().LoadFirmware(static_cast<uint32_t>(PE_GetValue("BAUDRATE", 38400)), path.c_str());
  int16_t result = loaded;
  if (!DLG_SetProgressLabel("Get Station Id", 45)) {
    result = SERVER_NOCONNECT;
  } else if (loaded == SERVER_COMPLETE) {
    result = Server().GetStationID(id);
    ShowIdentification(id);
    if (result == SERVER_COMPLETE) {
      State().cpuKind = ClassifyMcu(GetLE16(id + 17), State().cpuKind);
      Server().DisableDialogs(0, 250);
      result = LoadPersonality(GetLE16(id + 17));
      Server().DisableDialogs(0, 5);
    }
  } else {
    DB_Message("Firmware file '%s' not loaded or not found in directory '%s'", name, GetApplicationDir());
  }
  DLG_CloseLoadProgress();
  return result;
}

int16_t LoadPersonality(uint16_t probeId) {
  if (!DLG_SetProgressLabel("Select Personality File", 55))
    return SERVER_NOCONNECT;
  std::string path;
  if (!Seams().findPersonalityFile || !Seams().findPersonalityFile(probeId, &path))
    return SERVER_FILEBAD;
  if (!DLG_SetProgressLabel("Loading Personality File", 60))
    return SERVER_NOCONNECT;
  int16_t result = Server().LoadPersonalityFile(path.c_str());
  if (!DLG_SetProgressLabel("Loading Personality File", 95))
    return SERVER_NOCONNECT;
  if (result == SERVER_FILEBAD)
    DB_Message("Personality file for Id '%X' is incorrect '%s'", probeId, path.c_str());
  else if (result == SERVER_FILENOTFOUND)
    DB_Message("Personality file for Id '%X' not found '%s'", probeId, path.c_str());
  else if (result != SERVER_COMPLETE)
    DB_Message("Error loading personality file for Id '%X'", probeId);
  return result;
}

// ---- MCU settings ----

void ReadMcuSettings() {
  StationState &s = State();
  int32_t id = s.mcuIdSetting;
  int32_t clock = PE_GetValue("MCUCLOCK", 8000000);
  s.mcuId = static_cast<uint16_t>(ReadProjectNumber("MCUId", id));
  s.mcuClock = static_cast<uint32_t>(ReadProjectNumber("MCUClockSpeed", clock));
  s.mcuAutoSpeed = ReadProjectNumber("MCUAutoSpeed", s.mcuAutoSpeed ? 1 : 0) != 0;
  // Once the missing MCU-Id was said, the MCU is offered for choice only from a list: without one the
  // choice would but repeat, less fittingly, what was said.
  auto offerChoice = [&s] { return s.mcuId != 0 || !s.mcuIdMissingSaid || !McuEnumerate(1).empty(); };
  if (s.mcuId == 0 && offerChoice())
    ChooseMcu(s.mcuId);
  if (!SetupMcu()) {
    if (offerChoice())
      ChooseMcu(s.mcuId);
    SetupMcu();
  }
}

uint16_t ChooseMcu(uint16_t current) {
  StationState &s = State();
  auto list = McuEnumerate(350);
  if (list.empty()) {
    ReportNoMcuList();
    s.mcuIdMissingSaid = true;
    return s.mcuId;
  }
  std::vector<std::string> entries;
  for (auto &[name, id] : list)
    entries.push_back(name + " " + id);
  uint16_t chosen = s.mcuId;
  if (Seams().selectMcu && Seams().selectMcu(entries, &chosen)) {
    s.mcuId = chosen;
    WriteProjectHex("MCUId", chosen);
  } else {
    s.mcuId = current;
  }
  return s.mcuId;
}

int ClassifyMcu(uint16_t id, int previous) {
  struct Family {
    const char *name;
    int kind;
  };
  static constexpr Family kFamilies[] = {{"ulmar", CPU_ULMAR},   {"vestra", CPU_VESTRA}, {"corla", CPU_CORLA},
                                         {"pindar", CPU_PINDAR}, {"sabik", CPU_SABIK},   {"tenno", CPU_TENNO},
                                         {"okumo", CPU_OKUMO},   {"TAVO", CPU_TAVO}};
  const char *family = McuFamilyOfId(id);
  for (const Family &f : kFamilies)
    if (std::strcmp(f.name, family) == 0)
      return f.kind;
  // An Id of the first range that names no family keeps the kind known so far.
  return (id & 0x7800) == 0 ? previous : CPU_UNKNOWN;
}

bool SetupMcu() {
  StationState &s = State();
  static constexpr int kModuleDefault[8] = {0, 1, 7, 4, 0, 0, 0, 0};
  int moduleDefault = kModuleDefault[(s.mcuId >> 8) & 7];
  s.cpuKind = ClassifyMcu(s.mcuId, s.cpuKind);
  struct PerKind {
    uint8_t cpuType;
    bool moduleFromId;
    uint16_t imOffset;
  };
  static constexpr PerKind kKinds[] = {{0, false, 0},      {5, false, 0},  {8, false, 0},
                                       {11, false, 0},     {12, true, 0},  {16, true, 0xFFFA},
                                       {32, true, 0xFFFA}, {64, false, 0}, {48, false, 0}};
  const PerKind &k = kKinds[s.cpuKind >= 0 && s.cpuKind <= 8 ? s.cpuKind : 0];
  s.integrationModule = PE_WhichByKey("IMODULE", kModules, k.moduleFromId ? moduleDefault : 0);
  if (s.mcuId == 0 && !s.mcuIdMissingSaid)
    DB_Message("For proper use the MCU Id has to be specified!");
  std::memset(gMcuInfo, 0, sizeof gMcuInfo);
  gMcuInfo[0] = k.cpuType;
  gMcuInfo[1] = static_cast<uint8_t>(s.integrationModule);
  PutLE16(gMcuInfo + 2, 0);
  PutLE16(gMcuInfo + 4, k.imOffset);
  PutLE32(gMcuInfo + 6, s.mcuClock);
  ShowMcuInfo();
  if (Server().SetMCUInformation(gMcuInfo, 0, 0) == SERVER_BADPARM)
    return false;
  Wait(200);
  if (s.stationKind == STATION_SOLVO) {
    ResetForMcu();
    if (s.cpuKind == CPU_CORLA)
      CheckClockSpeed(false);
  }
  return true;
}

void ResetForMcu() {
  uint8_t values[RESETVALUES_SIZE] = {};
  int kind = State().cpuKind;
  if (kind == CPU_ULMAR) {
    values[1] = 1;
    PutLE16(values + 4, 0x60EF);
  } else if (kind == CPU_VESTRA) {
    values[1] = 1;
    PutLE16(values + 2, 0x8C);
    PutLE16(values + 4, 0x60CF);
  }
  Server().TargetResetOnly(values);
}

namespace {

// What describes the MCU in use, taken before another is described to the station: a refusal leaves the
// station with this MCU, and so the target goes back to it (the program in the station stays loaded).
struct McuInUse {
  uint16_t id;
  int cpuKind;
  int integrationModule;
  uint8_t info[MCUINFO_SIZE];
  std::string projectId;
};

McuInUse TakeMcuInUse() {
  const StationState &s = State();
  McuInUse in{s.mcuId, s.cpuKind, s.integrationModule, {}, {}};
  std::memcpy(in.info, gMcuInfo, sizeof in.info);
  ReadProjectString("MCUId", &in.projectId);
  return in;
}

// Describes the MCU now chosen; on a refusal the MCU in use comes back and the user is told.
bool DescribeChosenMcu(const McuInUse &before) {
  StationState &s = State();
  if (SetupMcu()) {
    Server().GetEmulatorState();
    return true;
  }
  uint16_t refused = s.mcuId;
  s.mcuId = before.id;
  s.cpuKind = before.cpuKind;
  s.integrationModule = before.integrationModule;
  std::memcpy(gMcuInfo, before.info, sizeof gMcuInfo);
  WriteProjectString("MCUId", before.projectId.empty() ? nullptr : before.projectId.c_str());
  std::string refusedName = McuName(refused), keptName = McuName(before.id);
  DB_Message("The station refused the MCU %s (0x%X); the MCU stays %s (0x%X).", refusedName.c_str(), refused,
             keptName.c_str(), before.id);
  return false;
}

} // namespace

bool ChangeMcu() {
  const McuInUse before = TakeMcuInUse();
  ChooseMcu(before.id);
  // Cancel, or the MCU in use chosen again, changes nothing: setting up again would drop what the windows
  // show and replay the start-up files for the same MCU.
  return State().mcuId != before.id && DescribeChosenMcu(before);
}

bool SetMcuId(uint16_t id) {
  const McuInUse before = TakeMcuInUse();
  State().mcuId = id;
  State().mcuIdMissingSaid = false; // the Id is given now: a 0 is said again
  return id == before.id || DescribeChosenMcu(before);
}

// ---- Clock ----

bool TestCommunication() {
  const ServerFunctions &fn = Server().Direct();
  uint8_t slot = Server().ClientSlot();
  uint32_t saved[1] = {}, probe[1] = {0x55AA}, back[1] = {};
  fn.GetCPURegisters(4, saved, slot);
  fn.SetCPURegisters(4, probe, slot);
  fn.GetCPURegisters(4, back, slot);
  if (back[0] != 0x55AA)
    return false;
  fn.SetCPURegisters(4, saved, slot);
  return true;
}

bool ApplyClockSpeed(uint32_t clock) {
  if (LayerHooks().showClock)
    LayerHooks().showClock(clock);
  PutLE32(gMcuInfo + 6, clock);
  PutLE16(gMcuInfo + 2, static_cast<uint16_t>(GetLE16(gMcuInfo + 2) | 2));
  ShowMcuInfo();
  Server().SetMCUInformation(gMcuInfo, 0, 0);
  PutLE16(gMcuInfo + 2, static_cast<uint16_t>(GetLE16(gMcuInfo + 2) & ~2));
  return TestCommunication();
}

uint32_t DetectClockSpeed() {
  static constexpr uint32_t kClocks[] = {8000000, 4000000, 2000000, 1000000, 500000,  250000,  125000,
                                         62500,   6000000, 3000000, 1500000, 750000,  375000,  187500,
                                         93750,   46875,   7000000, 3500000, 1750000, 875000,  437500,
                                         218750,  109375,  54687,   5000000, 2500000, 1250000, 625000,
                                         312500,  156250,  78125,   39062,   32768,   16384};
  for (uint32_t clock : kClocks)
    if (ApplyClockSpeed(clock))
      return clock;
  return 0;
}

bool CheckClockSpeed(bool interactive) {
  StationState &s = State();
  if (s.stationKind != STATION_SOLVO)
    return true;
  uint32_t remembered = s.mcuClock;
  auto dialog = [&] { return Seams().clockDialog && Seams().clockDialog(&s.mcuClock, &s.mcuAutoSpeed); };
  if (interactive) {
    if (!dialog()) {
      s.mcuClock = remembered;
      return false;
    }
    if (!ApplyClockSpeed(s.mcuClock) && s.cpuKind == CPU_CORLA)
      DB_Message("Was not able to establish proper communication to the target!");
  } else if (s.cpuKind == CPU_CORLA && !TestCommunication()) {
    if (s.mcuAutoSpeed)
      s.mcuClock = DetectClockSpeed();
    else if (!dialog() || !ApplyClockSpeed(s.mcuClock))
      s.mcuClock = 0;
    if (s.mcuClock == 0) {
      DB_Message("Was not able to establish proper communication to the target!");
      s.mcuClock = remembered;
      return false;
    }
  }
  WriteProjectNumber("MCUClockSpeed", static_cast<int32_t>(s.mcuClock));
  WriteProjectNumber("MCUAutoSpeed", s.mcuAutoSpeed ? 1 : 0);
  return true;
}

void ReadEepromRange(uint32_t first, uint32_t last) {
  State().eepromStart = static_cast<uint32_t>(PE_GetValue("EEPROM_START", static_cast<int32_t>(first)));
  State().eepromEnd = static_cast<uint32_t>(PE_GetValue("EEPROM_END", static_cast<int32_t>(last)));
}

// ---- Firmware programming ----

namespace {

// Closes the file layer's handle on every road out.
struct FileHandle {
  int h = -1;
  ~FileHandle() {
    if (h >= 0)
      FE_Close(h);
  }
};

} // namespace

int16_t ProgramStationFirmware(const char *path) {
  DLG_Progress progress("Loading Firmware...");
  if (Server().Closed() || !Server().Bound())
    return SERVER_USRBREAK;
  FileHandle file;
  file.h = FE_freopen(path, "rb");
  if (file.h < 0)
    return SERVER_FILENOTFOUND;
  // Any first record that is not data (an end record, a damaged record, no record at all) is refused
  // before the station is touched.
  if (HIO_CheckFormat(file.h) <= 0)
    return SERVER_FILEBAD;
  constexpr int kRecordMax = 256;
  char record[kRecordMax];
  uint32_t address = 0;
  int count = 0;
  int32_t total = 0;
  for (;;) {
    int kind = HIO_ReadBlock(file.h, kRecordMax, record, &address, &count);
    if (kind <= 0)
      break;
    total += count;
  }
  FE_SetPos(file.h, 0);
  if (total == 0)
    return SERVER_FILEBAD;

  progress.Create(nullptr);
  progress.SetRange(0, total);
  progress.SetPos(0);
  char label[64];
  std::snprintf(label, sizeof label, "%d bytes to load", total);
  progress.SetLabel(label);

  Server().LockCommunicationChannel();
  int16_t result = Server().InitProgramStationEEPROM();
  enum { RUNNING, ENDED, ABORTED, READ_ERROR, FAILED } how = RUNNING;
  if (result == SERVER_COMPLETE) {
    Wait(2000);
    uint8_t block[512];
    uint32_t blockAddress = 0;
    int collected = 0;
    int32_t position = 0;
    auto program = [&]() {
      if (collected == 0)
        return true;
      result = Server().ProgramStationEEPROM(static_cast<uint16_t>(collected), blockAddress, block);
      blockAddress += static_cast<uint32_t>(collected);
      collected = 0;
      return result == SERVER_COMPLETE;
    };
    while (how == RUNNING) {
      int kind = HIO_ReadBlock(file.h, kRecordMax, record, &address, &count);
      if (kind == HIO_END) {
        how = program() ? ENDED : FAILED;
        break;
      }
      if (kind < 0) {
        how = READ_ERROR;
        break;
      }
      if (collected > 0 && address != blockAddress + static_cast<uint32_t>(collected)) {
        if (!program()) {
          how = FAILED;
          break;
        }
      }
      if (collected == 0)
        blockAddress = address;
      for (int i = 0; i < count; ++i) {
        block[collected++] = static_cast<uint8_t>(record[i]);
        if (collected == 512 && !program()) {
          how = FAILED;
          break;
        }
      }
      if (how != RUNNING)
        break;
      position += count;
      progress.SetPos(position);
      if (progress.CheckCancelButton())
        how = ABORTED;
    }
  }
  FE_Close(file.h);
  file.h = -1;
  if (how == ENDED || (result != SERVER_COMPLETE && how == RUNNING))
    Server().EndProgramStationEEPROM();
  else if (how == ABORTED)
    DB_Message("!Programming of Firmware aborted!\nThe firmware may not work anymore.");
  else if (how == READ_ERROR)
    DB_Message("Error detected in firmware file.");
  progress.DestroyWindow();
  // A failure of the programming itself is the answer, even when the link comes back afterwards.
  int16_t failure = how == FAILED || (how == RUNNING && result != SERVER_COMPLETE) ? result : 0;
  if (how == ABORTED)
    failure = SERVER_USRBREAK;
  else if (how == READ_ERROR)
    failure = SERVER_FILEBAD;

  Server().UnlockCommunicationChannel();
  for (int i = 0; i < 4; ++i) {
    Wait(1000);
    int16_t r = Server().ReSyncWithStation();
    if (r != SERVER_NOCOMM && r != SERVER_NORESPONSE)
      break;
  }
  int16_t baud = Server().SetBaudRate(Server().CurrentBaud());
  return failure ? failure : baud;
}

// ---- Hooks ----

void InstallDetectionHooks() {
  LayerHooks().setupMcu = SetupMcu;
  LayerHooks().checkClockSpeed = CheckClockSpeed;
  LayerHooks().loadStationFirmware = LoadStationFirmware;
}

} // namespace kobrin
