// The monitor target's commands, its popup in the main menu, the texts of its own halt codes and its
// answers to target-information queries.
#include <cstdio>
#include <cstring>
#include <string>

#include "debugger/base/argreaders.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/targetctl.h"
#include "debugger/targets/monitor/mondialogs.h"
#include "debugger/targets/monitor/monmap.h"
#include "debugger/targets/monitor/montarget.h"
#include "platform/menumodel.h"

namespace {

constexpr uint32_t kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 28800, 38400, 57600};
// PassThrough refuses a command line of this length or more, so the longest it sends on is 2997
// characters, its "pt " included.
constexpr size_t kLineLimit = 2998;
constexpr size_t kDeviceLimit = 96;

// These ids must stay within kFirstTargetId to kLastTargetId: RebuildMenu takes an item outside
// that range for a default one and carries it over into the new popup.
enum : unsigned { ID_COMMUNICATION = 822, ID_MEMORY_MAP = 823, ID_MCU_TYPE = 824 };
constexpr uint32_t kFirstTargetId = 821, kLastTargetId = 850;

// The cast is unchecked. It holds because Execute passes its own MonitorTarget as the component
// when it runs kCommands.
MonitorTarget *Self(Component *c) { return static_cast<MonitorTarget *>(c); }

int Next(tagSC_Reader *r) { return r->token = DSC_Scan(r); }

// The nested Execute makes "pt device" the current line, so PassThrough sends "device" to the
// board and shows its answer below the version.
int Ver(Component *c, tagSC_Reader *r) {
  Next(r);
  DisplayVersionInfo("Tellmon Target", MON_VERSION);
  Self(c)->Execute("pt device");
  return 1;
}

int ResetCmd(Component *c, tagSC_Reader *r) {
  Next(r);
  if (!DSC_EndReached(r))
    return 0;
  MonitorTarget *target = Self(c);
  // In EVB mode the message is printed and marked as reported, but Reset still runs and its result
  // is the command's.
  if (MON_Link().evb) {
    CL_Error("%s\n", MON_NO_EVB_RESET);
    target->resetReported = true;
  }
  return target->Reset();
}

int Baudrate(Component *c, tagSC_Reader *r) {
  Next(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("BAUDRATE  <Baudrate>\n");
    return 1;
  }
  if (r->token == SC_EOL || r->token == SC_EOF) {
    CL_Error("Syntax: BAUDRATE  <Baudrate>\n");
    return 0;
  }
  if (r->token == SC_NUMBER)
    for (uint32_t speed : kSpeeds)
      if (r->number == speed) {
        // Text after the speed is refused here, before the monitor or the port has been touched.
        Next(r);
        if (!DSC_EndReached(r))
          return 0;
        MonitorTarget *target = Self(c);
        // The monitor is told the new speed first, over the old one. SearchBaudRate then decides
        // whether the link counts as connected: it tries the port as it stands and, without an
        // answer, goes through the other speeds.
        target->ChangeMonitorBaud(speed);
        MON_Link().connected = target->SearchBaudRate(speed) != 0;
        target->WriteProjectNumber("BAUDRATE", static_cast<int32_t>(speed));
        return 1;
      }
  CL_Error("Syntax: BAUDRATE  (1200|2400|4800|9600|19200|28800|38400|57600)\n");
  return 0;
}

int Protocol(Component *c, tagSC_Reader *r) {
  Next(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("PROTOCOL  OFF|ON\n");
    return 1;
  }
  if (r->token == SC_IDENT) {
    // The value is both the choice and the number stored under SHOWPROT; -1 stands for another
    // word and falls through to the syntax message.
    int which = DSC_Same(r->text, "OFF") ? 0 : DSC_Same(r->text, "ON") ? 1 : -1;
    if (which >= 0) {
      Next(r);
      if (!DSC_EndReached(r))
        return 0;
      MON_Link().showProtocol = which == 1;
      Self(c)->WriteProjectNumber("SHOWPROT", which);
      return 1;
    }
  }
  CL_Error("Syntax: PROTOCOL  OFF|ON\n");
  return 0;
}

// The reader serves only to recognise "?" and an empty command. What is sent comes from the raw
// current line, so the monitor gets its text as typed.
int PassThrough(Component *c, tagSC_Reader *r) {
  Next(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("PT <Tellmon command>\n");
    return 1;
  }
  if (r->token == SC_EOL || r->token == SC_EOF) {
    CL_Error("Syntax: PT <Tellmon command>\n");
    return 0;
  }
  MonitorLink &link = MON_Link();
  const std::string &line = Self(c)->CurrentLine();
  // Fewer than three characters would make substr(3) below throw; exactly three give an empty
  // command.
  if (line.size() < 3 || line.size() >= kLineLimit || !link.connected)
    return 0;
  // The exchange gets 200 character times of extra delay, so a delay of 20 with a charTime of 1
  // becomes 220. The old value has to be put back before returning, as the other exchanges use the
  // same field.
  uint16_t delay = link.slaveDelay;
  link.slaveDelay = static_cast<uint16_t>(delay + 200u * link.charTime);
  // The command send ends the line with its own carriage return; a second one would type an empty line
  // whose prompt the next command would take for a message.
  std::string command = line.substr(3);
  int result = link.Exchange(command.c_str(), link.reply);
  link.slaveDelay = delay;
  size_t length = std::strlen(link.reply);
  // Cuts the last three characters off: a reply of 10 keeps its first 7. Replies of four
  // characters or fewer stay whole, which also keeps the index from going below zero.
  if (length > 4)
    link.reply[length - 3] = 0;
  StripControlRuns(link.reply);
  if (!link.showProtocol)
    link.ShowText(std::string(link.reply) + "\n");
  return result;
}

int Device(Component *c, tagSC_Reader *r) {
  Next(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("DEVICE <parameters>\n");
    return 1;
  }
  MonitorTarget *target = Self(c);
  // A copy is needed, because the nested Execute replaces the current line. "device X" becomes "pt
  // device X", from which PassThrough sends "device X".
  std::string line = target->CurrentLine();
  if (line.size() > kDeviceLimit)
    return 0;
  target->Execute(("pt " + line).c_str());
  // The EEPROM range is taken from the monitor's "device" reply, which the command may just have
  // changed.
  target->ReadEepromRange();
  return 1;
}

int SetMcuId(Component *c, tagSC_Reader *r) {
  Next(r);
  if (r->token == SC_QUESTION) {
    CL_Printf("SetMCUId <mcuId>\n");
    return 1;
  }
  if (r->token != SC_NUMBER) {
    CL_Error("mcuId expected\n");
    return 0;
  }
  uint16_t id = static_cast<uint16_t>(r->number);
  Next(r);
  if (!DSC_EndReached(r))
    return 0;
  // Only the id, its status pane and the project setting change here. Unlike the menu's MCU type
  // item, this does not run SetupForMcu, so the memory map and register file are not reloaded.
  MON_Link().mcuId = id;
  MonitorTarget *target = Self(c);
  target->ShowMcuId(id);
  target->WriteProjectNumber("MCUId", id);
  return 1;
}

int Help(Component *, tagSC_Reader *r) {
  Next(r);
  if (Disp_HelpOnCommand(r))
    return -1;
  if (!DSC_EndReached(r))
    return 0;
  // The table is fetched through MON_CommandTable because kCommands is defined only after the
  // handlers it lists.
  DisplayShortHelp(nullptr, "Tellmon Monitor", MON_CommandTable());
  return 1;
}

// The table is handed over without a count; the entry with the empty name ends it and must stay
// last.
constexpr Disp_CmdTableH kCommands[] = {
    {"VER", Ver, "-"},
    {"RESET", ResetCmd, "Reset target system processor in POD mode"},
    {"BAUDRATE", Baudrate, "Set communication speed"},
    {"PROTOCOL", Protocol, "Show communication protocol"},
    {"PT", PassThrough, "Pass through: Tellmon command (except 'baud', '(f)load', 'mm' and 'asm')"},
    {"DEVICE", Device, "Set the connected device in POD mode (details see Tellmon manual)"},
    {"SETMCUID", SetMcuId, "-"},
    {"HELP", Help, "-"},
    {"", nullptr, nullptr},
};

// The target's popup in the main menu: the popup titled "&Target" (or already "&Tellmon").
MenuModel *TargetPopup(MenuModel *bar, int *position) {
  // A null bar ends the loop at once and gives nullptr. The position is written only when the
  // popup is found.
  for (int i = 0; bar && i < bar->Count(); ++i) {
    const MenuItem *item = bar->At(i);
    if (item && item->IsPopup() && (item->text == "&Target" || item->text == "&Tellmon")) {
      *position = i;
      return bar->SubMenu(i);
    }
  }
  return nullptr;
}

} // namespace

const Disp_CmdTableH *MON_CommandTable() { return kCommands; }

int MonitorTarget::Execute(const char *line) {
  // Stored before the dispatch, since PassThrough and Device read the line back through
  // CurrentLine. After a nested Execute it holds the inner line.
  currentLine_ = line ? line : "";
  return ExecCommandTableH(this, line, kCommands);
}

int MonitorTarget::SetMenu(void *menu) {
  // A null menu is stored too, which makes later RebuildMenu calls, such as ConnectMonitor's,
  // return without doing anything.
  menu_ = menu;
  if (!menu)
    return 0;
  RebuildMenu();
  return 1;
}

void MonitorTarget::RebuildMenu() {
  auto *bar = static_cast<MenuModel *>(menu_);
  int position = 0;
  if (!bar || !TargetPopup(bar, &position))
    return;
  ResetTargetMenu();
  // Looked up again because ResetTargetMenu may have changed the bar, so the earlier position may
  // no longer hold.
  MenuModel *old = TargetPopup(bar, &position);
  if (!old)
    return;
  // The popup keeps its default items under its new title; the target's own (ids 821 to 850, routed to
  // MenuCommand) are placed anew.
  struct Saved {
    uint32_t flags, id;
    std::string text;
  };
  std::vector<Saved> items;
  for (int i = 0; i < old->Count(); ++i) {
    const MenuItem *item = old->At(i);
    if (item && !item->IsPopup() && !(item->id >= kFirstTargetId && item->id <= kLastTargetId))
      items.push_back({item->separator ? MENU_SEPARATOR : MENU_STRING, item->id, item->text});
  }
  // The separator added below for the unconnected state has id 0 and is therefore saved as a
  // default item. Without this trimming each rebuild would leave one more: "A, separator, Connect"
  // is saved as "A, separator" and cut back to "A".
  while (!items.empty() && items.back().flags == MENU_SEPARATOR)
    items.pop_back();
  // The items had to be copied before this, as the old popup goes with its entry. The new one
  // takes the same index and so keeps its place in the bar.
  bar->RemoveAt(position);
  MenuModel *popup = bar->InsertPopup(position, "&Tellmon");
  for (const Saved &item : items)
    popup->Append(item.flags, item.id, item.text);
  if (MON_Link().connected) {
    popup->Append(MENU_STRING, ID_COMMUNICATION, "C&ommunication...");
    popup->Append(MENU_STRING, ID_MCU_TYPE, "&Set MCU Type...");
    popup->Append(MENU_STRING, ID_MEMORY_MAP, "&Memory Map...");
  } else {
    popup->Append(MENU_SEPARATOR, 0, "");
    popup->Append(MENU_STRING, ID_COMMUNICATION, "C&onnect...");
  }
}

int MonitorTarget::MenuCommand(unsigned int id) {
  MonitorLink &link = MON_Link();
  switch (id) {
  case ID_COMMUNICATION:
    // The dialog returns until a connection stands or the user leaves it. If the speed change
    // loses the monitor, connected turns false and the next round makes a full ConnectMonitor.
    while (ConnectionDialog(link.connected ? 1 : 0)) {
      if (link.connected) {
        ChangeMonitorBaud(link.baudRate);
        link.connected = SearchBaudRate(link.baudRate) != 0;
      } else {
        link.connected = ConnectMonitor() != 0;
      }
      if (link.connected)
        break;
    }
    return 1;
  case ID_MEMORY_MAP:
    if (MON_MapManager().OpenDialog(0, 0, 0)) {
      WriteProjectSetting("MapFileName", MON_MapManager().fileName.c_str());
      WriteProjectNumber("AutoSelectMapFile", MON_MapManager().autoSelect);
      ReadEepromRange();
    }
    return 1;
  case ID_MCU_TYPE: {
    // ChooseMcuId returns the id it was given when nothing is chosen, so an equal id needs no new
    // set-up. It writes the project setting itself.
    int id = ChooseMcuId(link.mcuId);
    if (id != link.mcuId) {
      link.mcuId = static_cast<uint16_t>(id);
      SetupForMcu();
    }
    return 1;
  }
  default:
    MonitorMessageBox("This command is not implemented yet");
    return 0;
  }
}

int MonitorTarget::GetStatusText(int code, char *text) {
  const char *shown = nullptr;
  switch (code) {
  case MON_MESSAGE:
    shown = MON_Link().statusText.c_str();
    break;
  case MON_READY:
    shown = "Tellmon ready";
    break;
  case MON_NO_LINK:
    shown = "No link to Target";
    break;
  default:
    return 0;
  }
  // The caller's buffer must hold 64 characters; a longer text is cut to 63 and the terminator. A
  // null buffer only asks whether the code is known.
  if (text)
    std::snprintf(text, 64, "%s", shown);
  return 1;
}

// The caller gets a pointer, not a copy. The link's reason lies in noLinkReason, which a
// successful ConnectMonitor clears, so it should be used at once.
int MonitorTarget::GetTargetInfo(int what, const char **list) {
  const MonitorLink &link = MON_Link();
  if (!list)
    return 0;
  if (what == TI_NO_PAGES_REASON) {
    // The monitor's commands take 16-bit addresses, and the board has no page window to name.
    *list = "the board takes no banked programs (its monitor reaches the addresses 0..FFFF only): link the "
            "program without pages, or debug it on the station with BankWindow";
    return 1;
  }
  if (what != TI_NO_LINK_REASON || link.connected)
    return 0;
  *list = link.noLinkReason.c_str();
  return 1;
}

int MonitorTarget::GetTargetInfo(int what, int32_t *value) {
  // Callers that ask only whether a code is answered pass no value.
  int32_t scratch = 0;
  if (!value)
    value = &scratch;
  const MonitorLink &link = MON_Link();
  // Ids 960 and 964 (0x3C0 and 0x3C4) report 24-bit addresses; another id, such as 0x3C1, reports
  // 0xFFFF and no paging.
  bool paged = link.mcuId == 960 || link.mcuId == 964;
  switch (what) {
  case TI_MAX_ADDRESS:
    *value = paged ? 0xFFFFFF : 0xFFFF;
    return 1;
  case TI_PAGING:
    *value = paged ? 7 : 0;
    return 1;
  case TI_CONNECTED:
    *value = link.connected ? 1 : 0;
    return 1;
  // For these two the return value is the whole answer; the caller's value is left as it was.
  case TI_NEAR_FRAMES:
  case TI_OWN_RESET_COMMAND:
    return 1;
  case TI_MCU_ID:
    *value = link.mcuId;
    return 1;
  case TI_STOP_HALT:
    *value = -1;
    return 1;
  default:
    return 0;
  }
}
