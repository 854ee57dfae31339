/*
 * Runs the station's dialogs with their logic kept apart from the widgets. Each dialog is a plain
 * object filled from the caller's values; Run passes it to a test hook or to a form, and the
 * result is copied back only when the answer is nonzero, so a cancelled dialog leaves the caller's
 * values alone. The hooks live in one shared set that DialogHooks returns. InstallStationDialogs
 * has to be called before the other station modules can reach these functions through their own
 * hook tables.
 */
#include "debugger/targets/station/stationdialogs.h"
#include "debugger/targets/station/stationmap.h"

#include "debugger/base/dialogs.h"
#include "debugger/base/helpids.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/servercalls.h"
#include "debugger/targets/station/setuplibs.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/stationstate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kobrin {

// Gives 0 when the lookup fails, so callers need no error path of their own.
int HelpId(uint32_t topic) {
  uint32_t id = 0;
  return PHELP_GetSingleHelpId(PHELP_ApplicationHelpFile(), topic, &id) ? static_cast<int>(id - 0x20000) : 0;
}

namespace {

// A null form counts as cancelled, the same answer as any result other than IDOK.
int RunForm(QDialog *form) { return form && DLG_ExecForm(form) == IDOK ? 1 : 0; }

// Runs the test's hook, else the form when dialogs can be shown; cancelled otherwise.
template <class Dialog> int Run(int (*hook)(Dialog &), QDialog *(*form)(Dialog &), Dialog &dialog) {
  // The hook comes first, so a test gets its answer even where a display exists. The form arrives
  // as a function and is built only once a dialog can be shown.
  if (hook)
    return hook(dialog);
  if (DLG_CanShow())
    return RunForm(form(dialog));
  return 0;
}

} // namespace

bool DigitFilter(int key) { return key == kBackspace || (key >= '0' && key <= '9'); }

// The range test must stand before isxdigit, whose behaviour is undefined for negative values
// other than EOF and for values above an unsigned char.
bool HexFilter(int key) { return key == kBackspace || (key >= 0 && key < 128 && std::isxdigit(key)); }

StationDialogHooks &DialogHooks() {
  static StationDialogHooks hooks;
  return hooks;
}

// ---- 30 ----

CommunicationDialog::CommunicationDialog(int stationKind, std::string deviceText, uint32_t baud,
                                         bool showProtocol, bool isConnected)
    : rates(Rates(stationKind)), device(std::move(deviceText)), protocol(showProtocol),
      connected(isConnected), helpId(HelpId(10106)) {
  // The current rate's text; a rate the list does not offer shows "9600", no rate "1200".
  std::string wanted = baud == 0 ? "1200" : std::to_string(baud);
  // A SOLVO set to 115200, for example, finds that rate filtered out of its list and opens at
  // 9600; confirming without a change then returns 9600.
  if (std::find(rates.begin(), rates.end(), wanted) == rates.end())
    wanted = "9600";
  selected = static_cast<int>(std::find(rates.begin(), rates.end(), wanted) - rates.begin());
}

std::vector<std::string> CommunicationDialog::Rates(int stationKind) {
  std::vector<std::string> out;
  for (const char *rate : kRates) {
    std::string text = rate;
    if (stationKind == STATION_PRYDE && (text == "2400" || text == "4800" || text == "28800"))
      continue;
    if (stationKind == STATION_SOLVO && text == "115200")
      continue;
    out.push_back(text);
  }
  return out;
}

// Compares with the full rate table, not the list filtered for one station kind; any text that
// matches no entry gives 9600.
uint32_t CommunicationDialog::RateOf(const std::string &text) {
  for (const char *rate : kRates)
    if (text == rate)
      return static_cast<uint32_t>(std::strtoul(rate, nullptr, 10));
  return 9600;
}

uint32_t CommunicationDialog::SelectedRate() const {
  return RateOf(selected >= 0 && static_cast<size_t>(selected) < rates.size() ? rates[selected] : "");
}

// On confirmation the device text is cut to 80 characters; on cancel all three values stay as they
// were.
bool RunCommunicationDialog(std::string *device, uint32_t *baud, bool *protocol) {
  StationTarget *target = TheStationTarget();
  CommunicationDialog dialog(State().stationKind, *device, *baud, *protocol, target && target->Connected());
  if (!Run(DialogHooks().communication, CommunicationForm, dialog))
    return false;
  *device = dialog.device.substr(0, 80);
  *baud = dialog.SelectedRate();
  *protocol = dialog.protocol;
  return true;
}

// ---- 31 ----

TargetSignalsDialog::TargetSignalsDialog(const TargetSignalsValues &values)
    : clockPosition(values.clock == 7   ? 5
                    : values.clock <= 4 ? static_cast<int>(values.clock)
                                        : 0),
      resetIn(values.resetIn == 1), resetOut(values.resetOut == 2), saveAndReload(values.saveAndReload),
      helpId(HelpId(10109)) {}

// Reverses the constructor's mapping: positions 0 to 4 stand for themselves and position 5 for
// clock value 7. A clock of 5, 6 or above 7 opened at position 0, so confirming it unchanged
// returns 0.
TargetSignalsValues TargetSignalsDialog::Result() const {
  TargetSignalsValues v;
  v.clock = clockPosition == 5 ? 7 : static_cast<uint32_t>(clockPosition);
  v.resetIn = resetIn ? 1 : 0;
  v.resetOut = resetOut ? 2 : 0;
  v.saveAndReload = saveAndReload;
  return v;
}

bool RunTargetSignalsDialog(TargetSignalsValues *values) {
  TargetSignalsDialog dialog(*values);
  if (!Run(DialogHooks().targetSignals, TargetSignalsForm, dialog))
    return false;
  *values = dialog.Result();
  return true;
}

// ---- 33 ----

bool RunErrorDialog(const char *text, const char *unattended) {
  // True means retry, whichever of the three ways below gives the answer.
  ErrorDialog dialog(text ? text : "");
  if (DialogHooks().error)
    return DialogHooks().error(dialog) != 0;
  if (DLG_CanShow())
    return RunForm(ErrorForm(dialog)) != 0;
  // Without a display the question is put as an error box, which answers Abort unattended: the run has
  // lost its station, and says so rather than naming buttons.
  return WN_MessageBox(unattended ? unattended : dialog.text.c_str(), "ERROR",
                       MB_RETRYCANCEL | MB_ICONERROR | MB_DEFBUTTON2) == IDRETRY;
}

// ---- 133 ----

McuSelectionDialog::McuSelectionDialog(std::vector<std::pair<std::string, std::string>> list, uint16_t id)
    : entries(std::move(list)), helpId(HelpId(10201)) {
  // The first entry whose id matches is preselected; an entry whose id text does not parse is
  // passed over.
  for (size_t i = 0; i < entries.size(); ++i) {
    uint32_t value = 0;
    if (ParseId(entries[i].second, &value) && value == id) {
      selected = static_cast<int>(i);
      break;
    }
  }
}

bool McuSelectionDialog::ParseId(const std::string &text, uint32_t *id) {
  const char *start = text.c_str();
  char *end = nullptr;
  // Base 0 lets the prefix decide: "0x3A0" gives 928, "010" is octal and gives 8, "10" gives 10.
  // Text after the digits is ignored.
  unsigned long value = std::strtoul(start, &end, 0);
  if (end == start)
    return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

void McuSelectionDialog::Choose(int row) {
  if (row >= 0 && static_cast<size_t>(row) < entries.size())
    selected = row;
}

// Gives 0 when no valid row is selected or its id text does not parse; a larger id is cut to its
// low 16 bits.
uint16_t McuSelectionDialog::SelectedId() const {
  uint32_t id = 0;
  if (selected >= 0 && static_cast<size_t>(selected) < entries.size())
    ParseId(entries[selected].second, &id);
  return static_cast<uint16_t>(id);
}

bool RunMcuSelection(const std::vector<std::string> &list, uint16_t *id) {
  // The MCU choice gives "name id"; the id text is the last word.
  std::vector<std::pair<std::string, std::string>> entries;
  for (const std::string &entry : list) {
    // Splitting at the last blank keeps blanks inside the name: "AB 12 0x3A0" becomes "AB 12" and
    // "0x3A0".
    size_t blank = entry.find_last_of(' ');
    if (blank == std::string::npos)
      entries.emplace_back(entry, "");
    else
      entries.emplace_back(entry.substr(0, blank), entry.substr(blank + 1));
  }
  if (entries.empty())
    return false;
  McuSelectionDialog dialog(std::move(entries), *id);
  if (!Run(DialogHooks().selectMcu, McuSelectionForm, dialog))
    return false;
  *id = dialog.SelectedId();
  return true;
}

// ---- 135 ----

McuSpeedDialog::McuSpeedDialog(uint32_t speed, bool autoDetectFlag, uint32_t (*search)())
    : text(std::to_string(speed)), autoDetect(autoDetectFlag), helpId(HelpId(10200)), search_(search) {}

void McuSpeedDialog::OnSearch() {
  if (search_)
    text = std::to_string(search_());
}

// Reads the leading digits only, so an empty text gives 0. The sum wraps at 32 bits: 4294967296
// reads as 0.
uint32_t McuSpeedDialog::Speed() const {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// True means the key was accepted, not that the text changed: a backspace on an empty text is
// accepted too.
bool McuSpeedDialog::Type(int key) {
  if (!DigitFilter(key))
    return false;
  if (key == kBackspace) {
    if (!text.empty())
      text.pop_back();
  } else {
    text += static_cast<char>(key);
  }
  return true;
}

bool RunMcuSpeedDialog(uint32_t *speed, bool *autoDetect) {
  McuSpeedDialog dialog(*speed, *autoDetect, DetectClockSpeed);
  if (!Run(DialogHooks().mcuSpeed, McuSpeedForm, dialog))
    return false;
  *speed = dialog.Speed();
  *autoDetect = dialog.autoDetect;
  return true;
}

// ---- 136 ----

MemoryDefinitionDialog::MemoryDefinitionDialog(std::vector<std::string> list, uint16_t mcuId)
    : names(std::move(list)) {
  char text[32];
  // The id is padded to three digits but never cut: 0x3A shows as 0x03A, 0x1234 in full.
  std::snprintf(text, sizeof text, "MCUId: 0x%03X", mcuId);
  label = text;
}

int ChooseMemoryDefinition(const std::vector<std::string> &names, uint16_t mcuId) {
  MemoryDefinitionDialog dialog(names, mcuId);
  // An empty list, a cancel and a selection outside the list all give -1, so any other answer is a
  // valid index into names.
  if (names.empty() || !Run(DialogHooks().memoryDefinition, MemoryDefinitionForm, dialog))
    return -1;
  return dialog.selected >= 0 && static_cast<size_t>(dialog.selected) < names.size() ? dialog.selected : -1;
}

// ---- 34 ----

ConfDlg::ConfDlg(std::vector<BuildLine> lines, std::function<void(int)> saveNow, bool firstRowOnly,
                 DialogConfiguration *config)
    : helpId(HelpId(10107)), lines_(std::move(lines)), saveNow_(std::move(saveNow)),
      firstRowOnly_(firstRowOnly), config_(config) {
  // Fixes the row count: missing rows are added with default values and surplus ones dropped. The
  // loops over SETUP_ROWS index lines_ without a check and depend on this.
  lines_.resize(SETUP_ROWS);
}

void ConfDlg::OnInitDialog() {
  for (int r = 0; r < SETUP_ROWS; ++r)
    for (int k = 0; k < 3; ++k)
      checks[r][k] = lines_[r].flags[k];
}

void ConfDlg::CopyChecks() {
  for (int r = 0; r < SETUP_ROWS; ++r)
    for (int k = 0; k < 3; ++k) {
      lines_[r].flags[k] = checks[r][k];
      if (config_)
        config_->flags[r][k] = checks[r][k] ? 1 : 0;
    }
}

void ConfDlg::OnSaveNow(int row) {
  // The marks are copied before the callback runs, so it finds the current ones in lines_ and the
  // configuration. A later cancel does not take them back.
  CopyChecks();
  if (saveNow_ && row >= 0 && row < SETUP_ROWS)
    saveNow_(row);
}

void ConfDlg::OnOK() { CopyChecks(); }

int RunConfDlg(ConfDlg &dialog) {
  // The marks must be loaded before the dialog runs, since OnOK copies all of them back, including
  // those the user never touched.
  dialog.OnInitDialog();
  int ok = Run(DialogHooks().configuration, ConfigurationForm, dialog);
  if (ok)
    dialog.OnOK();
  return ok;
}

// ---- Installation ----

void *StationWindowHandle() { return DLG_CanShow() ? ActiveWidget() : nullptr; }

void InstallStationDialogs() {
  StationSeams &s = Seams();
  s.communicationDialog = RunCommunicationDialog;
  s.selectMcu = RunMcuSelection;
  s.clockDialog = RunMcuSpeedDialog;
  LayerHooks().askRetry = RunErrorDialog;
  // Several personality files for one MCU: the user picks one by its MCU name.
  MapHooks().choosePersonality = [](const std::vector<PersonalityCandidate> &candidates, uint16_t mcuId) {
    // The names keep the order of the candidates, so the index chosen among them also fits the
    // candidate list.
    std::vector<std::string> names;
    for (const PersonalityCandidate &candidate : candidates)
      names.push_back(candidate.name);
    return ChooseMemoryDefinition(names, mcuId);
  };
}

} // namespace kobrin
