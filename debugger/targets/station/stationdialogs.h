// The station target's dialogs: the communication device dialog (30), the target signals dialog (31), the
// error dialog with Retry and Abort (33), the configuration dialog of the setup libraries (34), the MCU
// selection (133), the MCU speed dialog (135) with its digits-only edit, and the choice among memory
// definition files (136). What they decide lives in these plain classes; the Qt forms
// (stationdialogs_qt.cpp) only show them. Without a display a dialog answers as cancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDialog;

namespace kobrin {

// A dialog's help id: the application's help id for the topic, less 0x20000.
int HelpId(uint32_t topic);

// ---- Key filters of the edit controls: a refused key beeps and leaves the text alone ----

// The digits 0 to 9 and backspace.
bool DigitFilter(int key);
// The hexadecimal digits (either case) and backspace.
bool HexFilter(int key);
constexpr int kBackspace = 8;

// ---- 30 "Communication Device Specification" ----

class CommunicationDialog {
public:
  static constexpr const char *kRates[] = {"1200",  "2400",  "4800",  "9600",  "19200",
                                           "28800", "38400", "57600", "115200"};
  // baud 0: no rate given.
  CommunicationDialog(int stationKind, std::string device, uint32_t baud, bool protocol, bool connected);
  // The rate texts the station kind offers, in list order.
  static std::vector<std::string> Rates(int stationKind);
  // The rate of a text; a text that is none of the nine gives 9600.
  static uint32_t RateOf(const std::string &text);

  bool DeviceEditable() const { return !connected; }
  const char *DefaultButtonText() const { return connected ? "OK" : "Connect"; }
  uint32_t SelectedRate() const;

  std::vector<std::string> rates;
  std::string device;
  int selected = 0; // row of `rates`
  bool protocol = false;
  bool connected = false;
  int helpId = 0;
};

// ---- 31 "Target Signals" ----

// What the built-in signal dialog edits: the clock choice (0..4 for 16, 8, 4, 2, 1 MHz, 7 external), the
// reset-in value (1 set), the reset-out value (2 set) and the save-and-reload flag.
struct TargetSignalsValues {
  uint32_t clock = 0;
  uint32_t resetIn = 0;
  uint32_t resetOut = 0;
  bool saveAndReload = false;
};

class TargetSignalsDialog {
public:
  static constexpr const char *kClockTexts[] = {"16 Mhz", "8 Mhz", "4 Mhz", "2 Mhz", "1 Mhz", "External"};
  explicit TargetSignalsDialog(const TargetSignalsValues &values);
  // The values of the controls.
  TargetSignalsValues Result() const;

  int clockPosition = 0; // radio button 0..5
  bool resetIn = false;
  bool resetOut = false;
  bool saveAndReload = false;
  int helpId = 0;
};

// ---- 33 "ERROR" ----

class ErrorDialog {
public:
  explicit ErrorDialog(std::string message) : text(std::move(message)) {}
  std::string text; // the dialog's own copy
};

// ---- 133 "MCU Selection" ----

class McuSelectionDialog {
public:
  static constexpr const char *kExplanation =
      "In order to perform some operations, the MCU type connected to the SOLVO has to be set correctly. "
      "Please select the MCU which fits the connected MCU. If your MCU is not listed in the box above, ask "
      "for the updated configuration files.";
  // Entries of name and id text, in list order; the entry of the given id is chosen, else the first.
  McuSelectionDialog(std::vector<std::pair<std::string, std::string>> list, uint16_t id);
  // Both drop-down lists hold the entries in list order, so a row of either is the entry.
  void Choose(int row);
  uint16_t SelectedId() const;
  static bool ParseId(const std::string &text, uint32_t *id);

  std::vector<std::pair<std::string, std::string>> entries;
  int selected = 0;
  int helpId = 0;
};

// ---- 135 "Set MCU Speed" ----

class McuSpeedDialog {
public:
  McuSpeedDialog(uint32_t speed, bool autoDetect, uint32_t (*search)());
  // "Search": runs the search and puts the frequency it found into the edit.
  void OnSearch();
  bool CanSearch() const { return search_ != nullptr; }
  // The edit read as a decimal number; the first non-digit ends it.
  uint32_t Speed() const;
  // A key typed into the edit: false (a beep) when the filter refuses it; else the text changes.
  bool Type(int key);

  std::string text;
  bool autoDetect = false;
  int helpId = 0;

private:
  uint32_t (*search_)();
};

// ---- 136 "MCU Selection" among memory definition files ----

class MemoryDefinitionDialog {
public:
  static constexpr const char *kExplanation =
      "Multiple memory definition files (.MEM) have been found. Please select the correct MCU from the list "
      "above. The corresponding .MEM file will then be installed and automatically used in future sessions.";
  MemoryDefinitionDialog(std::vector<std::string> list, uint16_t mcuId);
  std::string label;
  std::vector<std::string> names;
  int selected = 0;
};

// ---- 34 "Configuration" of the setup libraries ----

// One row: title, library file name, version text and the three flags (load at start-up, load after
// reset, save on exit).
struct BuildLine {
  std::string title;
  std::string file;
  std::string version;
  bool flags[3] = {};
};

struct DialogConfiguration;

class ConfDlg {
public:
  // `config` is the live dialog configuration the check boxes are copied into.
  ConfDlg(std::vector<BuildLine> lines, std::function<void(int)> saveNow, bool firstRowOnly,
          DialogConfiguration *config);
  // The controls: texts 1010 + 6r (title), 1011 + 6r (file), 1012 + 6r (version), check boxes 1013 + 6r to
  // 1015 + 6r, the save-now button 1040 + r.
  static int TitleId(int row) { return 1010 + 6 * row; }
  static int CheckId(int row, int k) { return 1013 + 6 * row + k; }
  static int SaveNowId(int row) { return 1040 + row; }
  // A missing text shows "not defined".
  std::string Text(const std::string &text) const { return text.empty() ? "not defined" : text; }
  bool RowEnabled(int row) const { return !firstRowOnly_ || row == 0; }

  // The check boxes as the form shows them.
  bool checks[5][3] = {};
  void OnInitDialog();
  void OnSaveNow(int row);
  void OnOK();

  const std::vector<BuildLine> &Lines() const { return lines_; }
  int helpId = 0;

private:
  void CopyChecks();
  std::vector<BuildLine> lines_;
  std::function<void(int)> saveNow_;
  bool firstRowOnly_;
  DialogConfiguration *config_;
};

// ---- Running them ----

// The forms; a test may replace them. Each answers 1 for OK (or Retry), 0 for Cancel (or Abort).
struct StationDialogHooks {
  int (*communication)(CommunicationDialog &dialog) = nullptr;
  int (*targetSignals)(TargetSignalsDialog &dialog) = nullptr;
  int (*error)(ErrorDialog &dialog) = nullptr;
  int (*selectMcu)(McuSelectionDialog &dialog) = nullptr;
  int (*mcuSpeed)(McuSpeedDialog &dialog) = nullptr;
  int (*memoryDefinition)(MemoryDefinitionDialog &dialog) = nullptr;
  int (*configuration)(ConfDlg &dialog) = nullptr;
};
StationDialogHooks &DialogHooks();

bool RunCommunicationDialog(std::string *device, uint32_t *baud, bool *protocol);
bool RunTargetSignalsDialog(TargetSignalsValues *values);
// True for Retry. Without a display: Abort, with `unattended` (when given) said in place of the question.
bool RunErrorDialog(const char *text, const char *unattended = nullptr);
// Entries "name id" as the MCU choice gives them.
bool RunMcuSelection(const std::vector<std::string> &entries, uint16_t *id);
bool RunMcuSpeedDialog(uint32_t *speed, bool *autoDetect);
// The index of the chosen memory definition, -1 on Cancel.
int ChooseMemoryDefinition(const std::vector<std::string> &names, uint16_t mcuId);
int RunConfDlg(ConfDlg &dialog);

// The active window as the setup libraries get it (an opaque handle; null without one).
void *StationWindowHandle();

// Fills the target's dialog places (communication, MCU selection, MCU speed) and the Retry/Abort question.
void InstallStationDialogs();

// The Qt forms (stationdialogs_qt.cpp), made for a dialog's logic; null without a Qt application.
QDialog *CommunicationForm(CommunicationDialog &dialog);
QDialog *TargetSignalsForm(TargetSignalsDialog &dialog);
QDialog *ErrorForm(ErrorDialog &dialog);
QDialog *McuSelectionForm(McuSelectionDialog &dialog);
QDialog *McuSpeedForm(McuSpeedDialog &dialog);
QDialog *MemoryDefinitionForm(MemoryDefinitionDialog &dialog);
QDialog *ConfigurationForm(ConfDlg &dialog);
void *ActiveWidget();

} // namespace kobrin
