// The monitor target's component, its settings and the connection: port, speed search and change, mode
// detection and the set-up for the MCU.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>

#include "debugger/base/ci32bit/portdevice.h"
#include "debugger/base/cmdfile.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/environment.h"
#include "debugger/base/regfile.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/symbols.h"
#include "debugger/base/sysdep.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/monitor/mondialogs.h"
#include "debugger/targets/monitor/monmap.h"
#include "debugger/targets/monitor/montarget.h"

namespace {

constexpr uint32_t kSearchSpeeds[] = {9600, 57600, 38400, 28800, 19200, 4800, 2400, 1200};
// The processor of every board the monitor runs on.
constexpr char kMonitorCpu[] = "corla";
constexpr char kPortNames[] = "COM1:|COM2:|COM3:|COM4:|COM1|COM2|COM3|COM4";

// An environment variable set to a value while it lives, and given back its own after.
class VariableWhile {
public:
  VariableWhile(const std::string &name, const std::string &value) : name_(name) {
    const char *own = std::getenv(name.c_str());
    had_ = own != nullptr;
    if (had_)
      own_ = own;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~VariableWhile() {
    if (had_)
      setenv(name_.c_str(), own_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  VariableWhile(const VariableWhile &) = delete;
  VariableWhile &operator=(const VariableWhile &) = delete;

private:
  std::string name_, own_;
  bool had_ = false;
};

} // namespace

MonitorTarget::MonitorTarget() {
  MON_ResetLink();
  MonitorLink &link = MON_Link();
  panes_[0] = SB_AppendStatusItem(16, 0);
  panes_[1] = SB_AppendStatusItem(10, 0);
  panes_[2] = SB_AppendStatusItem(7, 0);
  link.portOpen = false;

  char text[81] = "";
  PE_GetString("COMDEV", text, 80);
  link.portText = text[0] ? text : "COM1";
  link.baudRate = static_cast<uint16_t>(PE_GetValue("BAUDRATE", 9600));
  link.waitEchoMode = PE_WhichByKey("WAITECHO", "OFF|ON|AUTO", MON_WAIT_AUTO);
  // The environment's SHOWPROT and MCUID are the defaults of the project keys, as BAUDRATE's is.
  int envShow = PE_WhichByKey("SHOWPROT", "OFF|ON", 0);
  bool envRefused = false;
  int32_t envMcu = ReadMcuIdSetting(MON_MCU_ID_EXAMPLE, &envRefused);

  char project[81] = "";
  if (ReadProjectSetting("COMDEV", sizeof project, project) > 0)
    link.portText = project;
  link.baudRate = static_cast<uint16_t>(ReadProjectNumber("BAUDRATE", link.baudRate));
  link.showProtocol = ReadProjectNumber("SHOWPROT", envShow) > 0;
  link.mcuId = static_cast<uint16_t>(ReadProjectNumber("MCUID", envMcu));
  // Every board the monitor runs on has a Corla: an Id of another family would describe another chip.
  if (const char *family = McuFamilyOfId(link.mcuId); link.mcuId != 0 && std::strcmp(family, "corla") != 0) {
    DB_Message("MCUID=0x%X is the Id of an MCU with the %s processor, but the board's MCU is a Corla: set "
               "MCUID to the board's Corla MCU-Id (such as 0x3C1); it is ignored",
               link.mcuId, *family ? family : "unknown");
    link.mcuId = 0;
    mcuIdRefused_ = true;
  }
  if (envRefused && link.mcuId == 0)
    mcuIdRefused_ = true;

  terminal_ = std::make_unique<MonitorTerminal>(this);
}

MonitorTarget::~MonitorTarget() {
  terminal_.reset();
  for (int32_t &pane : panes_) {
    SB_DeleteStatusItem(pane);
    pane = -1;
  }
  FreeCpu();
  CloseMonitorPort();
  CacheFlush();
}

void MonitorTarget::Update(int event, Argument *) {
  if (event == EV_CONNECT) {
    while (!ConnectMonitor())
      if (!ConnectionDialog(0))
        break;
  } else if (event == EV_TICK && lastReported_ == 0) {
    CacheFlush();
  }
}

int MonitorTarget::SetCpu(const char *cpuName) {
  // The board's monitor runs on a Corla: a program for another processor family is not loaded, and the
  // board keeps its plug-in.
  if (cpuName && strcasecmp(cpuName, kMonitorCpu) != 0) {
    // An MCUID of another family was ignored: the board's MCU is a Corla all the same.
    char board[96];
    if (MON_Link().mcuId != 0)
      std::snprintf(board, sizeof board, "the board's MCU (Id %03X) is a Corla", MON_Link().mcuId);
    else
      std::snprintf(board, sizeof board, "the board's MCU is a Corla");
    LDR_RefuseProcessor(cpuName, std::string(board) + ": load a program built for the corla");
    return 0;
  }
  FreeCpu();
  cpu_ = static_cast<CPU *>(LoadComponent("cpu", cpuName));
  if (!cpu_)
    return 0;
  cpu_->AttachTarget(this);
  if (Context *context = GetTheContext())
    context->Include(cpu_);
  return 1;
}

int MonitorTarget::FreeCpu() {
  if (cpu_) {
    if (Context *context = GetTheContext())
      context->Remove(cpu_);
    FreeComponent(cpu_);
    cpu_ = nullptr;
  }
  return 1;
}

int MonitorTarget::ReadProjectSetting(const char *key, int size, char *buffer) {
  return WN_ReadProjectString(MON_SECTION, key, size, buffer);
}
void MonitorTarget::WriteProjectSetting(const char *key, const char *text) {
  WN_WriteProjectString(MON_SECTION, key, 0, text);
}
int32_t MonitorTarget::ReadProjectNumber(const char *key, int32_t def) {
  int32_t value = def;
  WN_ReadProjectValue(MON_SECTION, key, &value, def);
  return value;
}
void MonitorTarget::WriteProjectNumber(const char *key, int32_t value) {
  WN_WriteProjectValue(MON_SECTION, key, value, 0);
}

int MonitorTarget::PortNumber(const std::string &text) {
  int index = PE_Which(text.c_str(), kPortNames, 0);
  return index % 4 + 1;
}

void MonitorTarget::ShowMcuId(uint16_t id) { SB_SetStatusText(panes_[0], McuName(id).c_str()); }

void MonitorTarget::ShowBaudRate(uint32_t speed) {
  char text[16];
  std::snprintf(text, sizeof text, "%u'%03u", speed / 1000, speed % 1000);
  SB_SetStatusText(panes_[2], text);
}

void MonitorTarget::ShowMonitorMode() {
  SB_SetStatusText(panes_[1], MON_Link().evb ? "EVB Mode" : "POD Mode");
}

int MonitorTarget::ConnectMonitor() {
  MonitorLink &link = MON_Link();
  link.running = false;
  link.haltNews = 0;
  link.errorFlag = false;
  link.resume = false;
  stateChanged_ = true;
  CacheFlush();
  link.givenUp = false;
  link.connected = OpenMonitorPort() != 0;
  RebuildMenu();
  if (!link.connected) {
    // The failed connection has said why: nothing was connected, so there is nothing to reconnect.
    link.givenUp = true;
    link.haltCode = MON_NO_LINK;
    return 0;
  }
  link.noLinkReason.clear();
  // The monitor keeps the breakpoints of an earlier session that ended while its program ran (killed, or
  // ended with the program running): they would stop this session's program where it set none. The
  // connection has the program stopped, so that the monitor takes them out.
  link.Exchange("nobr", link.reply);
  installed_ = false;
  SetCpu(kMonitorCpu);
  // After a refused MCUID the selection is offered only with a list to choose from: without one it would
  // but repeat, less fittingly, what the refusal said.
  if (link.mcuId == 0 && (!mcuIdRefused_ || HaveMcuList()))
    link.mcuId = static_cast<uint16_t>(ChooseMcuId(0));
  ReadEepromRange();
  SetupForMcu();
  return 1;
}

void MonitorTarget::SetupForMcu() {
  MonitorLink &link = MON_Link();
  link.haltCode = MON_READY;
  char mapFile[1028] = "";
  if (ReadProjectSetting("MapFileName", 1024, mapFile) <= 0)
    std::snprintf(mapFile, sizeof mapFile, "Undefined!!");
  int autoSelect = ReadProjectNumber("AutoSelectMapFile", 1);
  std::string mapPath = mapFile;
  MON_MapManager().InitFromFile(mapPath, autoSelect, link.mcuId, 0);
  RegisterMcuName(link.mcuId, MON_MapManager().PartName(link.mcuId).c_str());
  MON_MapManager().SetDualPort(0, 0);
  ReadEepromRange();
  ShowMcuId(link.mcuId);
  const char *app = GetApplicationDir();
  char path[1100];
  const char *forms[] = {"%s/REG/MCU%04X.REG", "%s/REG/MCUIO%03X.REG", "%s/REG/DEFAULT.REG"};
  for (const char *form : forms) {
    std::snprintf(path, sizeof path, form, app, link.mcuId);
    if (IO_InitRegFile(path))
      break;
  }
  UpdateComponents(EV_TARGET_CHANGED, nullptr);
  StartOwnReplay("startup.cmd");
}

int MonitorTarget::OpenMonitorPort() {
  MonitorLink &link = MON_Link();
  CloseMonitorPort();
  link.slaveDelay = static_cast<uint16_t>(PE_GetValue("SLAVEDELAY", 20));
  link.timerResolution = static_cast<uint16_t>(SD_GetTimeResolution());
  link.SetCharTime(link.baudRate);
  int port = PortNumber(link.portText);
  uint32_t configured = link.baudRate;
  std::string variable = CI_PortVariable(port);
  // COMDEV names a port, COM1 to COM4, or a device (a path, as a station's COMDEV takes one): that device
  // is the line, opened as the port's, and nothing else is tried. (Taken for COM1, the system's first serial
  // line would be asked at every speed before the device was named.) The driver learns a port's device
  // from its variable.
  bool named = PE_Which(link.portText.c_str(), kPortNames, -1) >= 0;
  bool deviceGiven = !named && link.portText[0] == '/';
  int openError = 0;
  {
    std::optional<VariableWhile> device;
    if (deviceGiven)
      device.emplace(variable, link.portText);
    errno = 0;
    link.handle = link.port->Open(port, static_cast<int32_t>(configured));
    openError = errno;
  }
  link.portOpen = link.handle != 0;
  link.hungUp = false;
  link.DeriveEchoWait(configured);
  // Where the port leads: COMDEV's device, else the device that the variable COMn names, else the system's
  // n-th serial device.
  std::string where = deviceGiven ? link.portText + " (named by COMDEV)"
                                  : variable + " (" + CI_PortDevice(port) +
                                        (std::getenv(variable.c_str())
                                             ? ", named by the variable " + variable
                                             : "; set the variable " + variable + " to name another device") +
                                        ")";
  // A text that is neither a port nor a device opens COM1, which is said, so that it is not lost without a
  // word.
  std::string portNote;
  if (!named && !deviceGiven)
    portNote = "; COMDEV (" + link.portText +
               ") names no port of the board (COM1 to COM4) and no device, so " + variable + " was taken";
  if (!link.portOpen) {
    // A file that is there but no terminal fails the line's set-up, which the system calls an
    // inappropriate ioctl.
    link.noLinkReason = "the serial port " + where + " did not open: " +
                        (openError == ENOTTY ? std::string("it is no serial device (not a terminal)")
                         : openError         ? std::string(std::strerror(openError))
                                             : std::string("the driver refused it")) +
                        portNote;
    if (openError == EBUSY)
      MonitorMessageBox("Serial port busy (%s): %s", variable.c_str(), link.noLinkReason.c_str());
    else
      MonitorMessageBox("Cannot connect the board: %s", link.noLinkReason.c_str());
    return 0;
  }
  int ok = SearchBaudRate(configured);
  if (link.baudRate != configured) {
    ChangeMonitorBaud(configured, true);
    ok = SearchBaudRate(configured);
  }
  if (ok)
    ok = DetectMonitorMode();
  if (!ok) {
    link.noLinkReason = "no ROM monitor answered on the serial port " + where + " at any baud rate" +
                        (portNote.empty() ? "; is the board connected there and switched on?" : portNote);
    MonitorMessageBox("Cannot connect the board: %s", link.noLinkReason.c_str());
  }
  ShowMonitorMode();
  CacheFlush();
  return ok;
}

void MonitorTarget::CloseMonitorPort() {
  MonitorLink &link = MON_Link();
  if (link.portOpen)
    link.port->Close(link.handle);
  link.portOpen = false;
  link.handle = 0;
}

int MonitorTarget::SyncMonitor() {
  MonitorLink &link = MON_Link();
  for (int attempt = 0; attempt < 3; ++attempt) {
    link.FlushLine();
    link.StartTimeout(link.slaveDelay + 300u);
    char c = 0;
    link.SendChar('.');
    if (!link.ReadChar(&c))
      continue;
    link.SendChar('\r');
    if (!link.ReadChar(&c) || c != '\r')
      continue;
    while (link.ReadChar(&c))
      if (c == '>')
        return 1;
  }
  return 0;
}

int MonitorTarget::SearchBaudRate(uint32_t speed) {
  MonitorLink &link = MON_Link();
  if (SyncMonitor()) {
    ShowBaudRate(speed);
    link.baudRate = static_cast<uint16_t>(speed);
    return 1;
  }
  uint32_t found = 0;
  for (uint32_t candidate : kSearchSpeeds) {
    ShowBaudRate(candidate);
    link.port->ChangeSpeed(link.handle, static_cast<int32_t>(candidate));
    link.SetCharTime(candidate);
    if (SyncMonitor()) {
      found = candidate;
      break;
    }
  }
  if (!found) {
    ShowBaudRate(speed);
    link.port->ChangeSpeed(link.handle, static_cast<int32_t>(speed));
    link.SetCharTime(speed);
  }
  link.baudRate = static_cast<uint16_t>(found ? found : speed);
  return found ? 1 : 0;
}

int MonitorTarget::ChangeMonitorBaud(uint32_t speed, bool duringConnect) {
  MonitorLink &link = MON_Link();
  if (!duringConnect && !link.connected)
    return 0;
  link.StartTimeout(link.slaveDelay + 100u);
  uint32_t sent = speed == 57600 ? 55555 : speed;
  if (link.waitEchoMode == MON_WAIT_AUTO)
    link.echoWait = sent > 28800;
  char command[32];
  std::snprintf(command, sizeof command, "baud %u", sent);
  link.SendCommand(command);
  static constexpr char kAck[] = "Change Terminal BR, Press Return";
  std::string text;
  char c = 0;
  while (text.size() < MON_REPLY_MAX && text.find(kAck) == std::string::npos && link.ReadChar(&c))
    text += c;
  if (text.find(kAck) == std::string::npos)
    return 0;
  link.Wait(50);
  link.port->ChangeSpeed(link.handle, static_cast<int32_t>(speed));
  link.FlushLine();
  link.Wait(50);
  link.SetCharTime(speed);
  link.StartTimeout(link.slaveDelay + 100u);
  link.SendChar('\r');
  while (link.ReadChar(&c) && c != '>') {
  }
  return 1;
}

int MonitorTarget::DetectMonitorMode() {
  MonitorLink &link = MON_Link();
  link.connected = true; // the line was just synchronised
  link.StartTimeout(link.ReplyTime());
  if (!link.SendCommand("br"))
    return 0;
  char c = 0, previous = 0;
  for (;;) {
    if (!link.ReadChar(&c))
      return 0;
    if (c == '>')
      break;
    previous = c;
  }
  link.evb = !(previous == 'S' || previous == 'R');
  if (previous == 'R') {
    if (!link.Exchange("stop", link.reply) || !std::strstr(link.reply, "Target Processor Has Been Stopped"))
      return 0;
    link.running = false;
  }
  return 1;
}

void MonitorTarget::ReadEepromRange() {
  MonitorLink &link = MON_Link();
  unsigned long start = 0x0D00, end = 0x0FFF;
  if (link.connected && !link.running && link.Exchange("device", link.reply))
    if (const char *at = std::strstr(link.reply, "EEPROM:")) {
      unsigned long s = 0, e = 0;
      if (std::sscanf(at + 7, " $%lX - $%lX", &s, &e) == 2)
        start = s, end = e;
    }
  link.eepromStart = static_cast<uint32_t>(PE_GetValue("EEPROM_START", static_cast<int32_t>(start)));
  link.eepromEnd = static_cast<uint32_t>(PE_GetValue("EEPROM_END", static_cast<int32_t>(end)));
}

int MonitorTarget::ChooseMcuId(int id) {
  int chosen = id;
  if (!SelectMcu(&chosen))
    return id;
  WriteProjectNumber("MCUId", static_cast<uint16_t>(chosen));
  return chosen;
}
