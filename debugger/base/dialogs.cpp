/*
 * Holds the state and decisions behind the shared dialogs, while the DLG_*Form functions build the
 * windows that drive them. The two modal classes prepare their state in OnInitDialog, run a form,
 * and leave their results in members to be read after IDOK. The progress class is modeless: its
 * owner keeps calling it, and those calls pump window messages so that a cancel click can arrive.
 * The free functions work on one shared progress instance, which must be created before updates
 * have any effect and which stays until DLG_CloseLoadProgress.
 */
#include "debugger/base/dialogs.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "debugger/base/argreaders.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"
#include "debugger/base/scanner.h"
#include "debugger/base/environment.h"
#include "debugger/base/helpids.h"
#include "debugger/base/uiservice.h"

namespace {

// The help id of a topic of the application's help file.
int HelpIdOf(int topic) {
  uint32_t id = 0;
  // An id that can't be looked up falls back to the topic number itself.
  return PHELP_GetSingleHelpId(PHELP_ApplicationHelpFile(), uint32_t(topic), &id) ? int(id) : topic;
}

// AUTOTEST is ON.
bool AutotestOn() { return PE_WhichByKey("AUTOTEST", "OFF|ON", 0) == 1; }

uint32_t SteadyMilliseconds() {
  using namespace std::chrono;
  // The cut to 32 bits wraps after about 49.7 days; unsigned subtraction of two readings still
  // gives the right span across one wrap.
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::unique_ptr<DLG_Progress> shared;
// Remembered from the start of a load, so that a change of AUTOTEST during it doesn't alter what
// DLG_SetLoadProgress does.
bool loadRanWithAutotest = false;

// Keeps the scanner quiet while an entry is tried: OnOK shows its own box when the expression is
// refused.
void IgnoreErrors(tagSC_Reader *, const char *) {}

} // namespace

// ---- List selection ----

DLG_Selection::DLG_Selection(QWidget *parent, const char *title, const std::vector<std::string> &texts,
                             InfoFct info)
    : parent_(parent), title_(title ? title : ""), entries_(texts), info_(info),
      helpId_(HelpIdOf(DLG_TOPIC_SELECTION)) {}

DLG_Selection::DLG_Selection(QWidget *parent, const char *title, L_Desc *texts, InfoFct info)
    : DLG_Selection(parent, title, std::vector<std::string>{}, info) {
  if (!texts)
    return;
  for (void *data = L_First(texts); data; data = L_Next(texts))
    entries_.emplace_back(static_cast<const char *>(data));
}

void DLG_Selection::OnInitDialog() {
  // The list box sorts its entries; nothing is chosen at first.
  std::stable_sort(entries_.begin(), entries_.end());
  // Must follow the sort, because rows count in the sorted entries.
  OnSelect(-1);
}

void DLG_Selection::OnSelect(int row) {
  hasChoice_ = row >= 0 && size_t(row) < entries_.size();
  chosen_ = hasChoice_ ? entries_[size_t(row)] : std::string();
}

int DLG_Selection::OnOK() { return hasChoice_ ? IDOK : IDCANCEL; }

void DLG_Selection::OnInfo() {
  if (info_ && hasChoice_)
    info_(chosen_.c_str(), this);
}

int DLG_Selection::DoModal() {
  OnInitDialog();
  if (!DLG_CanShow())
    return IDCANCEL;
  QDialog *form = DLG_SelectionForm(*this);
  int answer = form ? DLG_ExecForm(form) : IDCANCEL;
  // A cancelled dialog forgets the row that was marked, so SelectedItem answers null.
  if (answer != IDOK)
    OnSelect(-1);
  return answer;
}

// ---- Progress ----

DLG_Progress::DLG_Progress(const char *caption)
    : caption_(caption ? caption : ""), clock_(SteadyMilliseconds), helpId_(HelpIdOf(DLG_TOPIC_PROGRESS)) {}

DLG_Progress::~DLG_Progress() {
  if (form_)
    DestroyWindow();
}

int DLG_Progress::Create(QWidget *window) {
  if (DLG_CanShow()) {
    owner_ = DLG_SafeOwner(window, &disabledOwner_);
    form_ = DLG_ProgressForm(*this, owner_);
    if (!form_) {
      // Without a form there will be no DestroyWindow to give the owner back, so it is enabled
      // again here.
      if (disabledOwner_)
        DLG_EnableOwner(owner_);
      disabledOwner_ = false;
      return 0;
    }
  }
  OnInitDialog();
  Pump();
  return 1;
}

void DLG_Progress::OnInitDialog() {
  opened_ = clock_();
  // Lets the first percent text through without waiting for the 250 ms pause in UpdatePercent.
  updated_ = false;
  DLG_RefreshProgressForm(*this);
}

void DLG_Progress::SetRange(int32_t low, int32_t high) {
  // Widened first, since the difference of two int32_t values can overflow. An empty or reversed
  // range counts as span 0.
  int64_t span = int64_t(high) - low;
  span_ = span > 0 ? uint32_t(span) : 0;
  // Keeps the scaled range to roughly 64000 steps: a span of 640000 gives scale 11, so high_
  // becomes 58181. Low, high and position are all kept in these scaled units.
  scale_ = std::max<int32_t>(1, int32_t(span_ / 64000 + 1));
  low_ = low / scale_;
  high_ = high / scale_;
  DLG_RefreshProgressForm(*this);
}

int32_t DLG_Progress::SetPos(int32_t position) {
  Pump();
  int32_t previous = position_;
  // The caller passes an unscaled position, but the returned previous one is scaled. Ordering the
  // bounds matters because std::clamp is undefined when the lower bound exceeds the upper, as in a
  // reversed range.
  position_ = std::clamp(position / scale_, std::min(low_, high_), std::max(low_, high_));
  UpdatePercent();
  DLG_RefreshProgressForm(*this);
  return previous;
}

void DLG_Progress::UpdatePercent() {
  int32_t p = position_;
  // Here the position is itself the percentage, with no pause between updates and no rate or
  // remaining time.
  if (high_ == 100) {
    percent_ = Format("%d%%", p);
    return;
  }
  int32_t percent = high_ > low_
                        ? int32_t(std::min<int64_t>(100, (int64_t(p) - low_) * 100 / (int64_t(high_) - low_)))
                        : 100;
  uint32_t now = clock_();
  // Limits the text to about four changes a second; the position has already moved by then.
  if (updated_ && now - lastUpdate_ < 250)
    return;
  updated_ = true;
  lastUpdate_ = now;
  uint32_t elapsed = now - opened_;
  std::string text;
  // Too early for a useful estimate; the p <= 0 test also keeps the division by p below from
  // failing.
  if (elapsed < 2000 || percent == 0 || p <= 0) {
    text = Format("%d%%", percent);
  } else {
    // Scaled steps per millisecond times the scale are bytes per millisecond, which equals
    // kBytes/s: 20000 steps in 4000 ms at scale 11 give 55. This label replaces the one set by
    // SetLabel.
    double rate = double(p - low_) / elapsed * scale_;
    label_ = Format("Loading %lu bytes (%5.3f kBytes/s)", static_cast<unsigned long>(span_), rate);
    int64_t e = elapsed / 1000;
    // Assumes a steady pace from position 0: 10 s for 10000 of 40000 steps makes 40 s in total, so
    // r is 30 and the text says 31 seconds. From r = 119 on it switches to minutes, (119 + 31) /
    // 60 = 2.
    int64_t r = e * high_ / p - e;
    if (r + 1 >= 120)
      text = Format("%d%% (remaining %d Minutes)", percent, int((r + 31) / 60));
    else if (r + 1 > 1)
      text = Format("%d%% (remaining %d Seconds)", percent, int(r + 1));
    else
      text = Format("%d%% (remaining %d Second)", percent, int(r + 1));
  }
  if (text != percent_)
    percent_ = text;
}

void DLG_Progress::SetLabel(const char *text) {
  if (!text)
    return;
  label_ = text;
  DLG_RefreshProgressForm(*this);
}

int DLG_Progress::CheckCancelButton() {
  Pump();
  bool requested = cancel_;
  // Reading the request clears it, so one click is reported once.
  cancel_ = false;
  return requested ? 1 : 0;
}

void DLG_Progress::Pump() {
  if (form_)
    DLG_PumpMessages();
}

void DLG_Progress::DestroyWindow() {
  QDialog *form = form_;
  // Cleared before the deletion, so that Pump and Shown already treat the dialog as closed.
  form_ = nullptr;
  if (form)
    DLG_DeleteForm(form);
  // After the form is gone: its window gets the keyboard back, which the closing form would take with it.
  if (disabledOwner_)
    DLG_EnableOwner(owner_);
  disabledOwner_ = false;
}

DLG_Progress *DLG_OpenProgress() { return shared.get(); }

int DLG_CreateLoadProgressDlg(const char *caption, uint32_t size) {
  loadRanWithAutotest = AutotestOn();
  if (loadRanWithAutotest)
    return 1;
  if (shared)
    return 0;
  // Small loads get no dialog but still succeed; later progress calls find no instance and answer
  // 1, meaning go on.
  if (size > 1000) {
    shared = std::make_unique<DLG_Progress>(caption);
    // The order counts: Create starts the clock, and SetPos clamps against the range set just
    // before it.
    shared->Create(nullptr);
    shared->SetRange(0, int32_t(std::min<uint32_t>(size, INT32_MAX)));
    shared->SetPos(0);
    shared->SetLabel(Format("Loading %lu bytes ...", static_cast<unsigned long>(size)).c_str());
  }
  return 1;
}

int DLG_CreateProgressDlg(const char *caption, const char *label) {
  if (shared)
    return 0;
  shared = std::make_unique<DLG_Progress>(caption);
  shared->Create(nullptr);
  shared->SetRange(0, 100);
  shared->SetPos(0);
  shared->SetLabel(label);
  return 1;
}

int DLG_SetProgressLabel(const char *label, int32_t position) {
  if (!shared)
    return 1;
  shared->SetLabel(label);
  shared->SetPos(position);
  // 0 tells the caller that the user asked to cancel.
  return shared->CheckCancelButton() ? 0 : 1;
}

int DLG_SetLoadProgress(int32_t position) {
  if (loadRanWithAutotest || !shared)
    return 1;
  shared->SetPos(position);
  return shared->CheckCancelButton() ? 0 : 1;
}

int DLG_CloseLoadProgress() {
  // The destructor closes the window and enables its owner again; with nothing open this does
  // nothing.
  shared.reset();
  return 1;
}

// ---- Address entry ----

DLG_ShowAddress::DLG_ShowAddress(QWidget *parent, Evaluator evaluator)
    : parent_(parent), evaluator_(evaluator), helpId_(HelpIdOf(DLG_TOPIC_ADDRESS)) {}

DLG_ShowAddress::DLG_ShowAddress(QWidget *parent, const char *title, const char *label, const char *valueName,
                                 Evaluator evaluator, const char *checkText)
    : DLG_ShowAddress(parent, evaluator) {
  title_ = title ? title : "";
  label_ = label ? label : "";
  valueName_ = valueName ? valueName : "";
  checkText_ = checkText ? checkText : "";
}

void DLG_ShowAddress::OnInitDialog() {
  // Without a check box the value name shows from the start; with one it shows only while hex is
  // on.
  valueLabelVisible_ = !valueName_.empty() && (checkText_.empty() || hex);
  valueLabel_ = valueLabelVisible_ ? valueName_ : "";
}

void DLG_ShowAddress::OnCheck(bool on) {
  hex = on ? 1 : 0;
  valueLabelVisible_ = !valueName_.empty() && hex;
  valueLabel_ = hex ? valueName_ : "";
}

int DLG_ShowAddress::OnOK() {
  if (text.empty()) {
    WN_MessageBox(hex ? "Please, enter a hexadecimal number" : "Please, enter a value", "ERROR",
                  MB_OK | MB_ICONERROR);
    return 0;
  }
  if (!hex) {
    // With no evaluator, any non-empty text is accepted and value stays untouched; the caller
    // reads text itself.
    if (!evaluator_)
      return IDOK;
    tagSC_Scanner *scanner = DSC_InitScanner(IgnoreErrors);
    tagSC_Reader *reader = scanner ? SC_StringReader(scanner, text.c_str()) : nullptr;
    bool accepted = false;
    if (reader) {
      // The first token is loaded before the evaluator takes over the reader. Afterwards the end
      // must be reached, so an expression followed by leftover text is refused.
      reader->token = DSC_Scan(reader);
      accepted = evaluator_(reader, value, 1, QualIdentEval) && DSC_EndReached(reader);
      SC_CloseReader(reader);
    }
    if (scanner)
      SC_Close(scanner);
    if (accepted)
      return IDOK;
    WN_MessageBox("Error in expression.", "ERROR", MB_OK | MB_ICONERROR);
    return 0;
  }
  uint32_t result = 0;
  // Digits only, in either case: "1F" gives 1 * 16 + 15 = 31, while "0x1F" is refused at the x.
  // hexValue changes only once the whole text has passed.
  for (char c : text) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) {
      WN_MessageBox("Not a hexadecimal", "ERROR", MB_OK | MB_ICONERROR);
      return 0;
    }
    result = result * 16 + uint32_t(digit);
  }
  hexValue = result;
  return IDOK;
}

int DLG_ShowAddress::DoModal() {
  OnInitDialog();
  if (!DLG_CanShow())
    return IDCANCEL;
  QDialog *form = DLG_ShowAddressForm(*this);
  return form ? DLG_ExecForm(form) : IDCANCEL;
}

// ---- Message box ----

int DB_Message(const char *format, ...) {
  if (!format)
    return 0;
  unsigned icon = MB_ICONERROR;
  // The format decides, not the finished text: "%s" with an argument starting with '!' still gets
  // the error icon and is shown whole.
  switch (format[0]) {
  case '!':
    icon = MB_ICONEXCLAMATION;
    break;
  case '*':
    icon = MB_ICONINFORMATION;
    break;
  case '?':
    icon = MB_ICONQUESTION;
    break;
  }
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // A marker is plain text to vsnprintf, so it is still the first character here and can be
  // skipped.
  const char *shown = icon == MB_ICONERROR ? text : text + 1;
  return WN_MessageBox(shown, "tervala", MB_OK | icon);
}
