// The station target's menu, its answers to the debugger's questions and the texts of its state codes.
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/targetctl.h"
#include "debugger/targets/station/breakpoints.h"
#include "debugger/targets/station/commands.h"
#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/runctl.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/setuplibs.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationmap.h"
#include "debugger/targets/station/stationstate.h"
#include "platform/menumodel.h"

#include <cstdio>
#include <cstring>

namespace kobrin {

namespace {

// Builds the target menu for the connected station kind, carries out its commands, and answers the
// debugger's questions about the station and its numeric status codes. The kind in State() steers
// nearly all of it: SetMenu picks a table row by it, and MenuCommand checks it again before acting
// on an id. A command that connects rebuilds the menu through the pointer SetMenu stored. The two
// GetTargetInfo overloads share state as well: the numeric one leaves a breakpoint refusal that
// the text one then hands out. GetStatusText looks codes up in constant tables, except for a few
// whose text depends on the current station or stop.
struct MenuEntry {
  uint32_t id; // 0: a separator
  const char *text;
};

struct StationMenu {
  int kind;
  const char *title;
  // Entries a row does not fill are zeroed, so their null text marks the end of the list. A
  // separator also has id 0 and therefore needs a non-null text, or SetMenu would stop there and
  // drop the items after it.
  MenuEntry entries[8];
};

// The ids are the ones MenuCommand switches on, and the same title can stand for different ids:
// the memory map is 825 on FENNICKC but 823 on SOLVO. A new entry needs a case there that accepts
// the station kind, or choosing it only brings up the "not implemented" message.
constexpr StationMenu kMenus[] = {
    {STATION_FENNICKC,
     "&FENNICKC",
     {{821, "&Communication..."},
      {822, "&Dialog Conf..."},
      {831, "&Emul Signals..."},
      {824, "&Reset Conf..."},
      {825, "&Memory Map..."},
      {828, "&Load Firmware..."},
      {833, "&Bus Trace"}}},
    {STATION_SOLVO,
     "&SOLVO",
     {{821, "&Communication..."},
      {829, "&Set MCU Type..."},
      {832, "&Set MCU Speed..."},
      {823, "&Memory Map..."},
      {0, ""},
      {834, "&Flash..."}}},
    {STATION_PRYDE,
     "&PRYDE",
     {{821, "&Communication..."},
      {829, "&Set MCU Type..."},
      {828, "&Load Firmware..."},
      {0, ""},
      {834, "&Flash..."}}},
    {STATION_FENNICKA,
     "&FENNICKA",
     {{821, "&Communication..."}, {823, "&Memory Map..."}, {831, "&Target Signals..."}, {833, "&Bus Trace"}}},
    {STATION_FENNICKD,
     "&FENNICKD",
     {{821, "&Communication..."}, {823, "&Memory Map..."}, {831, "&Target Signals..."}, {833, "&Bus Trace"}}},
    {STATION_FENEVALA,
     "&FENEVALA",
     {{821, "&Communication..."}, {823, "&Memory Map..."}, {831, "&Target Signals..."}}},
};
// Used for each kind without a row in kMenus, which includes no station and the boot kinds. For
// those, MenuCommand takes the id as a request to connect.
constexpr StationMenu kOtherMenu = {STATION_NONE, "&Tarsk", {{821, "&Connect..."}}};

// The popup of the menu bar that holds the target menu: the one titled "&Target" or holding its Load item.
MenuModel *TargetPopup(MenuModel *bar, int *position) {
  constexpr uint32_t kLoadId = 7022;
  for (int i = 0; i < bar->Count(); ++i) {
    const MenuItem *item = bar->At(i);
    // The title matches only until SetMenu renames the popup to the station's name. From then on
    // the Load item is what identifies it.
    if (item->IsPopup() && (item->text == "&Target" || item->popup->Find(kLoadId))) {
      *position = i;
      return item->popup.get();
    }
  }
  return nullptr;
}

// ---- Status texts ----

struct TextRange {
  int first;
  const char *const *texts;
  int count;
};

// A text's place in the array is its code: index i belongs to first + i, so an entry inserted or
// removed in the middle shifts the codes after it. With the first code -300, index 10, "No
// connection", is -290. A null entry keeps the place of a code that GetStatusText words itself.
constexpr const char *kConnectTexts[] = {
    "",
    "Bad flash -- reprogram",
    "Invalid command parameter",
    "SERVER_BUSY",
    "SERVER_COMPLETE",
    "SERVER_CONNECTED",
    "SERVER_FLASHERASE",
    "SERVER_LOSTCOMM",
    "SERVER_MBAARMED",
    "SERVER_ASYNC",
    "No connection",
    "SERVER_NOMEMORY",
    "SERVER_NOPROBE",
    "SERVER_NOPROBEPWR",
    "SERVER_TPADDRERR",
    "SERVER_TPBDM",
    "SERVER_TPBERR",
    "SERVER_TPINRESET",
    "SERVER_TPNOBDM",
    "SERVER_TPNOTRUNNING",
    "SERVER_TPRUNNING",
    "SERVER_TPUNAVAIL",
    "SERVER_USRBREAK",
    "SERVER_INTERNAL",
    "SERVER_BPRAMBAD",
    "SERVER_LOCKED",
    "SERVER_READY",
    "SERVER_ASYNCPEND",
    "SERVER_QEMPTY",
    nullptr, // -271 and -270: by station kind
    nullptr,
    "SERVER_NOCOMM",
    "SERVER_NORESPONSE",
    "SERVER_MATCHFOUND",
    "SERVER_VERIFYERROR",
    "SERVER_NOTIMPLEMENTED",
    "SERVER_NOMCUMATCH",
    "SERVER_TPEXCEPTION",
    "SERVER_EELOCKED",
};
constexpr const char *kHaltTexts[] = {
    "H/W Breakpoint",
    "H/W Breakpoint Term 1",
    "H/W Breakpoint Term 2",
    "H/W Breakpoint Term 3",
    "S/W Breakpoint",
    nullptr, // -395: the write-protect address
    "Analyzer caused Stop",
    "Traced",
    "Halted",
    "Double Bus Fault",
    "Error getting PC from BDM",
    "S/W Breakpoint",
    "Target Reset caused Stop",
    "TPU caused Stop",
    "Stopped (unknown reason)",
    "",
    "Execute from Illegal address",
};
constexpr const char *kResetTexts[] = {"Software Reset", "Hardware Reset", "in Reset", "Background", ""};
constexpr const char *kSelfTestTexts[] = {"",
                                          "TPU self test failed",
                                          "PIT self test failed",
                                          "BRK self test failed",
                                          "TP self test failed",
                                          "MAP self test failed",
                                          "Dual Ported RAM test failed",
                                          "MBA Trigger test failed",
                                          "MBA Trace RAM test failed",
                                          "Emulation RAM test failed",
                                          "Emulation Ctl Register test failed",
                                          "No Probe detected",
                                          "No Probe Power detected",
                                          "Wrong Probe detected"};
constexpr const char *kBankTexts[] = {
    "HW Breakpoint Bank 1 Lower", "HW Breakpoint Bank 1 Upper", "HW Breakpoint Bank 2 Lower",
    "HW Breakpoint Bank 2 Upper", "HW Breakpoint Bank 3 Lower", "HW Breakpoint Bank 3 Upper",
    "HW Breakpoint Bank 4 Lower", "HW Breakpoint Bank 4 Upper", "HW Breakpoint Bank 5 Lower",
    "HW Breakpoint Bank 5 Upper", "HW Breakpoint Bank 6 Lower", "HW Breakpoint Bank 6 Upper",
    "HW Breakpoint Bank 7 Lower", "HW Breakpoint Bank 7 Upper", "HW Breakpoint Bank 8 Lower",
    "HW Breakpoint Bank 8 Upper"};
constexpr const char *kMonitorTexts[] = {"Shadow Memory Hit", "2nd write to MODE register",
                                         "Write to SIM Port E", "2nd write to PEAR register"};

// Takes the count from the array's own type, so a text added at the end of a table extends its
// code range without a second number to maintain.
template <size_t N> constexpr TextRange Range(int first, const char *const (&texts)[N]) {
  return {first, texts, static_cast<int>(N)};
}

// The ranges must not overlap, because the lookup does not stop at the first match. The connect
// texts, for example, cover -300 to -262 and the halt texts -400 to -384.
constexpr TextRange kTexts[] = {
    Range(-300, kConnectTexts),  Range(-400, kHaltTexts), Range(-450, kResetTexts),
    Range(-500, kSelfTestTexts), Range(-550, kBankTexts), Range(-600, kMonitorTexts),
};

// Words the codes -271 and -270. A kind without a case, such as the boot kinds, gives null, which
// GetStatusText reports as having no text.
const char *ReadyText(int kind) {
  switch (kind) {
  case STATION_NONE:
    return "No Connection";
  case STATION_FENNICKC:
  case STATION_FENNICKA:
  case STATION_FENNICKD:
    return "FENNICK ready";
  case STATION_SOLVO:
    return "SOLVO ready";
  case STATION_XSOLVO:
    return "XSOLVO ready";
  case STATION_PRYDE:
    return "PRYDE ready";
  case STATION_SIMULATOR:
    return "Simulator ready";
  case STATION_FENEVALA:
    return "FENEVAL ready";
  default:
    return nullptr;
  }
}

} // namespace

// ---- Menu ----

int StationTarget::SetMenu(void *menu) {
  // Stored before the null check, so a null menu also makes MenuCommand skip the rebuild after a
  // later connect.
  menu_ = menu;
  if (!menu)
    return 0;
  ResetTargetMenu();
  MenuModel *bar = static_cast<MenuModel *>(menu);
  int position = -1;
  MenuModel *popup = TargetPopup(bar, &position);
  if (!popup)
    return 1;
  // Keeps the popup's first two items and drops what an earlier call appended, so repeated calls
  // do not pile up station items. The Load item has to be among those two, since the renamed popup
  // is found by it next time.
  while (popup->Count() > 2)
    popup->RemoveAt(popup->Count() - 1);
  const StationMenu *chosen = &kOtherMenu;
  for (const StationMenu &m : kMenus)
    if (m.kind == State().stationKind)
      chosen = &m;
  popup->Append(MENU_SEPARATOR, 0, "");
  for (const MenuEntry &e : chosen->entries) {
    if (!e.text)
      break;
    if (e.id == 0)
      popup->Append(MENU_SEPARATOR, 0, "");
    else
      popup->Append(MENU_STRING, e.id, e.text);
  }
  // Renaming: the popup item carries the title.
  MenuItem *item = const_cast<MenuItem *>(bar->At(position));
  item->text = chosen->title;
  popup->Append(MENU_SEPARATOR, 0, "");
  popup->RemoveAt(popup->Count() - 1); // tells the listener of the new title
  return 1;
}

// Returns 1 when the command was taken, even if the user backed out of its dialog, and 0 after the
// "not implemented" message; the memory map, FLASH and set-up commands pass on their callee's
// result. A case that does not suit the station kind breaks out of the switch to that shared
// message.
int StationTarget::MenuCommand(unsigned int id) {
  // The station's dialogs and its firmware, memory map and FLASH set-ups find the program's code as loaded.
  LiftBreakpoints(*this);
  int kind = State().stationKind;
  // Without a working station the id does not matter: each command leads to the communication
  // settings and, once they are accepted, to a connection attempt. The menu is rebuilt afterwards
  // because the station kind may have changed.
  if (kind == STATION_NONE || kind == STATION_FENNICKA_BOOT || kind == STATION_FENNICKD_BOOT ||
      kind == STATION_FENEVALA_BOOT) {
    if (CommunicationSettings(false)) {
      ConnectStation();
      if (menu_)
        SetMenu(menu_);
    }
    return 1;
  }
  if (kind == STATION_SIMULATOR || kind == STATION_XSOLVO) {
    DB_Message("This command is not implemented yet");
    return 0;
  }
  switch (id) {
  case 821: {
    // Taken before the dialog, which may change baud_. The server is told of a new rate only on
    // FENNICKC, and only if the rate really differs.
    uint32_t before = baud_;
    if (CommunicationSettings(false) && kind == STATION_FENNICKC && baud_ != before)
      Server().SetBaudRate(baud_);
    return 1;
  }
  case 828:
    if (kind == STATION_FENNICKC || kind == STATION_PRYDE) {
      LoadFirmwareCommand();
      return 1;
    }
    break;
  case 829:
    if (kind != STATION_FENNICKC) {
      // A refused MCU leaves everything as it was: setting up again would drop what the windows show.
      if (ChangeMcu()) {
        SetUpAfterConnect();
        // The station set the new MCU up from its reset: the state shown before (a breakpoint, a step) is
        // gone with it.
        SB_SetStatus("RESET");
      }
      return 1;
    }
    break;
  case 823:
    if (kind != STATION_FENNICKC)
      return MemoryMapDialogCommand(*this);
    break;
  case 834:
    // The hook is optional. When it is not set, the command ends in the "not implemented" message,
    // just as on a station kind without FLASH support here.
    if (Seams().openFlashDialog && (kind == STATION_SOLVO || kind == STATION_PRYDE))
      return Seams().openFlashDialog();
    break;
  case 832:
    if (kind != STATION_FENNICKC) {
      // The registers are invalidated only if the hook exists and returns true; the command counts
      // as done either way.
      if (LayerHooks().checkClockSpeed && LayerHooks().checkClockSpeed(true))
        InvalidateRegisters();
      return 1;
    }
    break;
  case 822:
  case 824:
  case 825:
  case 826:
  case 827:
    if (kind == STATION_FENNICKC)
      return SetupMenuCommand(id);
    break;
  case 831:
    Setups().OpenTargetSignalDialog();
    return 1;
  case 833:
    ExecuteCmd("open bus"); // the trace window is the library bus.wnd
    return 1;
  default:
    break;
  }
  DB_Message("This command is not implemented yet");
  return 0;
}

// ---- Target information ----

int StationTarget::GetTargetInfo(int what, const char **list) {
  // Hands out the reason left by the numeric overload's last TI_BREAKPOINT_AT question, so that
  // one has to be asked first. The pointer is into breakRefusal_ and holds only until that string
  // changes, which the next such question does.
  if (what == TI_BREAKPOINT_AT && list && !breakRefusal_.empty()) {
    *list = breakRefusal_.c_str();
    return 1;
  }
  if (what != TI_NO_LINK_REASON || !list)
    return 0;
  // A lost link replaces the stored reason even while the station kind is still set. With a kind
  // set and the link intact there is no reason to give, and the answer is 0.
  if (LinkGivenUp())
    noLinkReason_ = LostLinkText();
  else if (State().stationKind != STATION_NONE)
    return 0;
  *list = noLinkReason_.c_str();
  return 1;
}

// For some questions the return value alone is the answer and *value stays untouched (3 to 6 and
// 8); for others the answer is in *value and the return says whether there is one.
// TI_BREAKPOINT_AT also reads its address from *value.
int StationTarget::GetTargetInfo(int what, int32_t *value) {
  int32_t scratch = 0;
  if (!value)
    value = &scratch;
  int kind = State().stationKind;
  int cpu = State().cpuKind;
  const BankWindow *w = Memory().windows;
  switch (what) {
  // The highest address for the CPU. For the remaining CPUs it depends on the bank windows: one
  // enabled window is enough to widen it from 16 to 24 bits, as a paged address carries its page
  // in bits 16 to 23.
  case 0:
    *value = cpu == CPU_OKUMO    ? static_cast<int32_t>(0xFFFFFFFF)
             : cpu == CPU_VESTRA ? 0xFFFFFF
             : cpu == CPU_ULMAR  ? 0xFFFFF
             : w[WINDOW_PROGRAM].enabled || w[WINDOW_DATA].enabled || w[WINDOW_EXTRA].enabled ? 0xFFFFFF
                                                                                              : 0xFFFF;
    return 1;
  // One bit per window: program and extra enabled without data gives 1 + 4 = 5.
  case 1:
    *value = (w[WINDOW_PROGRAM].enabled ? 1 : 0) | (w[WINDOW_DATA].enabled ? 2 : 0) |
             (w[WINDOW_EXTRA].enabled ? 4 : 0);
    return 1;
  case 2:
    *value = kind != STATION_NONE && !LinkGivenUp() ? 1 : 0;
    return *value;
  case 3:
    return kind == STATION_FENNICKC || kind == STATION_FENNICKA || kind == STATION_FENNICKD ||
                   kind == STATION_FENNICKA_BOOT || kind == STATION_FENNICKD_BOOT
               ? 1
               : 0;
  case 4:
  case 8:
    return 1;
  case 5:
    // Only a station whose table has its own MEM command.
    return kind == STATION_FENEVALA || kind == STATION_FENNICKA ? 1 : 0;
  case 6:
    // A station whose table has a RESET command takes the line with its own reset values; any other kind
    // (and a station not connected) leaves RESET to the debugger, which resets through Reset, so that the
    // command never ends silently without a reset.
    return StationHasOwnReset() ? 1 : 0;
  case 7:
    *value = State().mcuId;
    return 1;
  // This code must stay in step with kHaltTexts: -392 is index 8 from -400, "Halted".
  case TI_STOP_HALT:
    *value = -392;
    return 1;
  case 9:
    *value = 2048;
    return 1;
  case 10:
    *value = 1024;
    return 1;
  case TI_BREAKPOINT_AT: {
    // A breakpoint in a bank window: memory of the window's page (read only while the program stands),
    // and the station may lack the means to stop there.
    uint32_t address = static_cast<uint32_t>(*value);
    // Cleared before the window test, so that a refusal for an earlier address is not given out
    // for this one.
    breakRefusal_.clear();
    // Outside the bank windows the answer is 0, meaning this target has nothing to say about the
    // address. Inside one the return is 1 and *value tells whether the station can stop there.
    if (WindowOf(address) < 0 || (address > 0xFFFF && !PagedLast(address, nullptr)))
      return 0;
    *value = StopsInWindows(&breakRefusal_) ? 1 : 0;
    return 1;
  }
  default:
    return 0;
  }
}

int StationTarget::AuxReserved1(int32_t, int32_t, int32_t *out) {
  if (out)
    *out = 0;
  return 0;
}

int StationTarget::AuxReserved2(int32_t, int32_t, int32_t *out) {
  if (out)
    *out = 0;
  return 0;
}

int StationTarget::RequestTrace(int) {
  DB_Message("!The connected interface does not support a trace!");
  return 0;
}

// ---- Status texts ----

int StationTarget::GetStatusText(int code, char *text) {
  // Stays null for a code without a text, which makes the call return 0 and leaves the caller's
  // buffer as it was.
  const char *found = nullptr;
  char formatted[64];
  // These codes, like -395 below, lie inside table ranges whose entries are null, so they have to
  // be caught before the lookup.
  if (code == -271 || code == -270) {
    // A link given up under a call is no ready station, also before the next poll disconnects it.
    found = ReadyText(LinkGivenUp() ? STATION_NONE : State().stationKind);
  } else if (code == -257) {
    // The label is cut to 40 characters; with the 14 in front of it and the terminator that makes
    // 55, which fits the 64-byte buffer.
    std::snprintf(formatted, sizeof formatted, "Watchpoint on %.40s", RunCtl().hitLabel.c_str());
    found = formatted;
  } else if (code == -395) {
    std::snprintf(formatted, sizeof formatted, "Write Protect [%X]", RunCtl().writeProtectAddress);
    found = formatted;
  } else {
    // Code -388 falls in the range from -400 and gives index 12, "Target Reset caused Stop".
    for (const TextRange &r : kTexts)
      if (code >= r.first && code < r.first + r.count)
        found = r.texts[code - r.first];
  }
  if (!found || !text)
    return 0;
  // The caller's buffer must hold 64 bytes, since its size is not passed in; a longer text would
  // be cut to 63 characters.
  std::snprintf(text, 64, "%s", found);
  return 1;
}

} // namespace kobrin
