// The dialogs every component shares: a list selection, a modeless progress dialog (with free functions
// around one shared instance), an address entry, and a formatted message box. What they decide lives here
// in plain C++; the Qt forms on top are thin. Without a display (or without a Qt application) modal dialogs
// answer cancel without showing, progress dialogs show nothing, and boxes go through WN_MessageBox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"

struct L_Desc;
class QWidget;
class QDialog;

// Help topics of the dialogs.
enum { DLG_TOPIC_PROGRESS = 10003, DLG_TOPIC_SELECTION = 10004, DLG_TOPIC_ADDRESS = 10005 };

// ---- List selection ----

class DLG_Selection {
public:
  // fn(chosen entry, dialog): the "Info..." button's callback.
  using InfoFct = void (*)(const char *entry, DLG_Selection *dialog);

  // `texts`: a list of the list family whose data are texts; they are copied.
  DLG_Selection(QWidget *parent, const char *title, L_Desc *texts, InfoFct info);
  DLG_Selection(QWidget *parent, const char *title, const std::vector<std::string> &texts, InfoFct info);

  // Shows the dialog; IDOK with an entry chosen, else IDCANCEL.
  int DoModal();
  const char *SelectedItem() const { return hasChoice_ ? chosen_.c_str() : nullptr; }

  // The dialog's logic, as the form drives it.
  void OnInitDialog();
  const std::string &Title() const { return title_; }
  const std::vector<std::string> &Entries() const { return entries_; } // as the list box shows them: sorted
  bool InfoEnabled() const { return info_ != nullptr; }
  int HelpId() const { return helpId_; }
  void OnSelect(int row); // -1: nothing chosen
  int OnOK();             // IDOK, or IDCANCEL without a choice
  void OnInfo();

private:
  QWidget *parent_;
  std::string title_;
  std::vector<std::string> entries_;
  InfoFct info_;
  std::string chosen_;
  bool hasChoice_ = false;
  int helpId_;
};

// ---- Progress ----

class DLG_Progress {
public:
  explicit DLG_Progress(const char *caption = nullptr);
  ~DLG_Progress();

  // Opens the dialog modeless over the window (disabling it while open); 1. Without a display nothing is
  // shown and the dialog still counts as open.
  int Create(QWidget *window);
  void OnInitDialog();
  void SetRange(int32_t low, int32_t high);
  int32_t SetPos(int32_t position);
  void progress(int32_t position, int32_t unused) { (void)unused, SetPos(position); }
  void SetLabel(const char *text);
  int CheckCancelButton();
  void OnCancel() { cancel_ = true; }
  void DestroyWindow();

  // What the form shows.
  const std::string &Caption() const { return caption_; }
  const std::string &Label() const { return label_; }
  const std::string &PercentText() const { return percent_; }
  int32_t Scale() const { return scale_; }
  int32_t Low() const { return low_; }
  int32_t High() const { return high_; }
  int32_t Position() const { return position_; }
  int HelpId() const { return helpId_; }
  bool Shown() const { return form_ != nullptr; }
  QDialog *Form() const { return form_; }

  // The clock in milliseconds (tests set their own).
  using Clock = uint32_t (*)();
  void SetClock(Clock clock) { clock_ = clock; }

private:
  void UpdatePercent();
  void Pump();

  std::string caption_;
  std::string label_;
  std::string percent_ = " 0 %";
  QWidget *owner_ = nullptr;
  bool disabledOwner_ = false;
  int32_t low_ = 0, high_ = 100, step_ = 10, scale_ = 1, position_ = 0;
  uint32_t span_ = 100;
  bool cancel_ = false;
  uint32_t opened_ = 0, lastUpdate_ = 0;
  bool updated_ = false;
  Clock clock_;
  QDialog *form_ = nullptr;
  int helpId_;
};

int DLG_CreateLoadProgressDlg(const char *caption, uint32_t size);
int DLG_CreateProgressDlg(const char *caption, const char *label);
int DLG_SetProgressLabel(const char *label, int32_t position);
int DLG_SetLoadProgress(int32_t position);
int DLG_CloseLoadProgress();
// The dialog the free functions opened, or null.
DLG_Progress *DLG_OpenProgress();

// ---- Address entry ----

class DLG_ShowAddress {
public:
  using Evaluator = int (*)(tagSC_Reader *reader, ExpVal &result, int flag, EE_Resolver resolver);

  DLG_ShowAddress(QWidget *parent, Evaluator evaluator);
  DLG_ShowAddress(QWidget *parent, const char *title, const char *label, const char *valueName,
                  Evaluator evaluator, const char *checkText);

  int DoModal();

  // The dialog's logic.
  void OnInitDialog();
  void OnCheck(bool on);
  // IDOK when the entry is accepted (the results are set), 0 when the dialog stays (a box was shown).
  int OnOK();

  // What the form shows.
  const std::string &Caption() const { return title_; }
  const std::string &LabelText() const { return label_; }
  const std::string &ValueLabel() const { return valueLabel_; }
  bool ValueLabelVisible() const { return valueLabelVisible_; }
  bool CheckVisible() const { return !checkText_.empty(); }
  const std::string &CheckText() const { return checkText_; }
  int HelpId() const { return helpId_; }

  // The entry and the results, read after OK.
  std::string text;
  ExpVal value{};
  int hex = 0;
  uint32_t hexValue = 0;

private:
  QWidget *parent_;
  std::string title_ = "Address";
  std::string label_;
  std::string valueName_;
  std::string checkText_;
  std::string valueLabel_;
  bool valueLabelVisible_ = false;
  Evaluator evaluator_;
  int helpId_;
};

// ---- Message box ----

// A box with an OK button: a first character '!' (exclamation), '*' (information) or '?' (question)
// picks the icon and is not shown; any other text is shown whole with the error icon. Formatted to at
// most 2047 characters.
int DB_Message(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The Qt forms (dialogs_qt.cpp): made for a dialog's logic, not shown. Null without a Qt application.
QDialog *DLG_SelectionForm(DLG_Selection &dialog);
QDialog *DLG_ProgressForm(DLG_Progress &dialog, QWidget *owner);
void DLG_RefreshProgressForm(DLG_Progress &dialog);
QDialog *DLG_ShowAddressForm(DLG_ShowAddress &dialog);
// Whether dialogs can be shown: a display and a Qt application.
bool DLG_CanShow();
// Pumps the waiting window messages.
void DLG_PumpMessages();
// Runs a form modally and deletes it: IDOK or IDCANCEL.
int DLG_ExecForm(QDialog *form);
void DLG_DeleteForm(QDialog *form);
// The window a dialog or box belongs to: the active window, else (no window is active yet after a box
// closed) the main window; null without either.
QWidget *DLG_OwnerWindow();
// The window a modeless dialog belongs to (the top-level window of `window`, else DLG_OwnerWindow);
// disabled while the dialog is open when it was enabled.
QWidget *DLG_SafeOwner(QWidget *window, bool *disabled);
void DLG_EnableOwner(QWidget *owner);
