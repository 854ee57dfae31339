/*
 * Runs the monitor's dialogs on plain objects: a hook, if set, answers for the user, otherwise a
 * Qt form does when a display is there. Connection settings are copied from the shared link into
 * the object and, after OK, go back to the link and from there to the project file. The MCU
 * selection works on entry indices and turns the chosen one into an id only at the end. The
 * lost-link dialog changes no state and just passes its answer on.
 */
#include "debugger/targets/monitor/mondialogs.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/mculist.h"
#include "debugger/targets/monitor/monlink.h"
#include "debugger/targets/monitor/montarget.h"

namespace {

// The monitor's list: ids of "0x" and at most five digits.
constexpr McuListRules kMonitorRules{5, 19, 7};

// A null form counts as Cancel, so callers need no check of their own.
int RunForm(QDialog *form) { return form && DLG_ExecForm(form) == IDOK ? 1 : 0; }

// Base 0 lets the "0x" prefix choose hexadecimal: "0x1A" gives 26. Text without a number gives 0.
int32_t ReadId(const char *text) { return static_cast<int32_t>(std::strtol(text, nullptr, 0)); }

} // namespace

int MonitorMessageBox(const char *format, ...) {
  if (!format)
    return 0;
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The marker is looked for in the format, not in the finished text: a '!' that comes in through
  // "%s" still gives the error box. The three marked cases skip the marker with text + 1.
  switch (format[0]) {
  case '*':
    return WN_MessageBox(text + 1, "", MB_OK | MB_ICONINFORMATION);
  case '!':
    return WN_MessageBox(text + 1, "Information", MB_OK | MB_ICONEXCLAMATION);
  case '?':
    return WN_MessageBox(text + 1, "Question", MB_OK | MB_ICONQUESTION);
  default:
    return WN_MessageBox(text, "tervala", MB_OK | MB_ICONERROR);
  }
}

MonDialogHooks &MON_DialogHooks() {
  static MonDialogHooks hooks;
  return hooks;
}

// ---- Connection ----

MonConnectionDialog::MonConnectionDialog(bool isConnected) : connected(isConnected) {
  const MonitorLink &link = MON_Link();
  portText = link.portText;
  speedIndex = IndexOf(link.baudRate);
  showProtocol = link.showProtocol;
}

uint32_t MonConnectionDialog::SpeedOf(const std::string &text) {
  for (const char *speed : kSpeeds)
    if (text == speed)
      return static_cast<uint32_t>(std::atoi(speed));
  return 1200;
}

int MonConnectionDialog::IndexOf(uint32_t speed) {
  // The 8 here and in Accept must follow the length of kSpeeds. For example, 9600 gives row 3, and
  // a speed that is not listed gives row 0.
  for (int i = 0; i < 8; ++i)
    if (static_cast<uint32_t>(std::atoi(kSpeeds[i])) == speed)
      return i;
  return 0;
}

void MonConnectionDialog::Accept() {
  MonitorLink &link = MON_Link();
  link.portText = portText.substr(0, 80);
  link.showProtocol = showProtocol;
  // The link keeps the speed in 16 bits. The fastest entry, 57600, still fits below 65535, but a
  // 115200 added to the list would be cut.
  link.baudRate =
      static_cast<uint16_t>(SpeedOf(speedIndex >= 0 && speedIndex < 8 ? kSpeeds[speedIndex] : ""));
  WN_WriteProjectString(MON_SECTION, "COMDEV", 0, link.portText.c_str());
  WN_WriteProjectValue(MON_SECTION, "BAUDRATE", link.baudRate, 0);
  WN_WriteProjectValue(MON_SECTION, "SHOWPROT", link.showProtocol ? 1 : 0, 0);
}

int ConnectionDialog(int connected) {
  MonConnectionDialog dialog(connected != 0);
  int ok = 0;
  if (MON_DialogHooks().connection)
    ok = MON_DialogHooks().connection(dialog);
  else if (DLG_CanShow())
    ok = RunForm(MON_ConnectionForm(dialog));
  // The dialog holds copies, so a cancel leaves the link and the project file as they were.
  if (!ok)
    return 0;
  dialog.Accept();
  return 1;
}

// ---- Lost link ----

int LostLinkDialog(const char *text, const char *unattended) {
  MonLostLinkDialog dialog(text ? text : "");
  if (MON_DialogHooks().lostLink)
    return MON_DialogHooks().lostLink(dialog);
  if (DLG_CanShow())
    return RunForm(MON_LostLinkForm(dialog));
  // Without a display the question answers Abort.
  WN_MessageBox(unattended ? unattended : dialog.text.c_str(), "ERROR",
                MB_RETRYCANCEL | MB_ICONERROR | MB_DEFBUTTON2);
  return 0;
}

// ---- MCU selection ----

int ReadMcuList(McuListEntry *entries) { return EnumerateMcus(entries, MCU_LIST_CAPACITY, kMonitorRules); }

bool HaveMcuList() {
  McuListEntry first{};
  // Room for one entry is enough, since only a count above zero matters.
  return EnumerateMcus(&first, 1, kMonitorRules) > 0;
}

std::string McuName(uint16_t id) { return GetMcuName(id); }

bool MonMcuDialog::Load(int id) {
  // The buffer gets its full capacity before the list is read into it, then shrinks to the entries
  // found.
  entries.assign(MCU_LIST_CAPACITY, McuListEntry{});
  int count = ReadMcuList(entries.data());
  entries.resize(static_cast<size_t>(count));
  selected = 0;
  // An id that is not in the list leaves entry 0 selected; if several entries share the id, the
  // last one wins.
  for (int i = 0; i < count; ++i)
    if (ReadId(entries[static_cast<size_t>(i)].id) == id)
      selected = i;
  return count > 0;
}

std::vector<std::pair<std::string, int>> MonMcuDialog::NameItems() const {
  std::vector<std::pair<std::string, int>> items;
  for (size_t i = 0; i < entries.size(); ++i)
    items.emplace_back(entries[i].name, static_cast<int>(i));
  // Sorting moves the texts, but each keeps its index into the unsorted entries. Equal texts stay
  // in list order.
  std::stable_sort(items.begin(), items.end(), [](auto &a, auto &b) { return a.first < b.first; });
  return items;
}

std::vector<std::pair<std::string, int>> MonMcuDialog::IdItems() const {
  std::vector<std::pair<std::string, int>> items;
  for (size_t i = 0; i < entries.size(); ++i)
    items.emplace_back(entries[i].id, static_cast<int>(i));
  // The ids are ordered as text, not as numbers: "0x10" comes before "0x9".
  std::stable_sort(items.begin(), items.end(), [](auto &a, auto &b) { return a.first < b.first; });
  return items;
}

int MonMcuDialog::SelectedId() const {
  if (selected < 0 || static_cast<size_t>(selected) >= entries.size())
    return 0;
  return ReadId(entries[static_cast<size_t>(selected)].id);
}

// The incoming value picks the preselected entry, so the pointer must not be null. It is written
// only after OK.
int SelectMcu(int *id) {
  MonMcuDialog dialog;
  if (!dialog.Load(*id)) {
    ReportNoMcuList(MON_MCU_ID_EXAMPLE);
    return 0;
  }
  int ok = 0;
  if (MON_DialogHooks().selectMcu)
    ok = MON_DialogHooks().selectMcu(dialog);
  else if (DLG_CanShow())
    ok = RunForm(MON_McuForm(dialog));
  if (!ok)
    return 0;
  *id = dialog.SelectedId();
  return 1;
}
