/*
 * Joins the terminal model to a Qt view and to the component framework. Typed characters go from
 * the view to the model, which hands a finished line to RunLine; that records it, executes it with
 * the document's scanner and writes the next prompt. Command output and errors come back through
 * Display and ErrorOutput and are placed above an open input line. A command may destroy its own
 * window, so pointers are tested through QPointer or Alive after it has run. Code that changes the
 * model's text calls AfterChange to bring scrolling and painting up to date.
 */
#include "debugger/windows/command/command.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <set>

#include "debugger/base/cmdlog.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/helpids.h"
#include "debugger/base/uiservice.h"

namespace {

// The scanner's error callback receives no component, so ErrorOutput finds its window here.
CommandComponent *gRunning = nullptr;
// Receives the text of PrintToLastActive, whose signature has no room for a component.
CommandComponent *gLastActive = nullptr;
// Holds addresses only for lookup, so a pointer to a destroyed component can be tested without
// being dereferenced. The function-local static is built on first use, whatever the order of
// static initialisation.
std::set<CommandComponent *> &Living() {
  static std::set<CommandComponent *> living;
  return living;
}

} // namespace

// ---- CTermView ----

int CTermView::CanScrollVertically() {
  CTextStore *store = Store();
  if (!store)
    return 0;
  int rows = store->RowCount();
  // An exact fit already counts as scrollable: 10 rows in a view of 10 give 1, 9 rows give 0.
  return rows >= 2 && rows >= VisibleRows();
}

void CTermView::SetHasSelection(int flag) {
  CTextView::SetHasSelection(flag);
  // OnDraw leaves the caret out while a selection exists, so the view must be repainted when that
  // changes.
  update();
}

void CTermView::OnUpdate(int hint) { CTextView::OnUpdate(hint); }

QPoint CTermView::CaretPoint() {
  int row = Model().CaretRow();
  // With topRow_ at 10, a caret in row 12 lies two row heights below the top margin.
  return {XOfColumn(row, Model().CaretColumn()), topMargin_ + (row - topRow_) * RowHeight()};
}

void CTermView::OnDraw(TextPainter &painter, int clipTop, int clipBottom) {
  CTextView::OnDraw(painter, clipTop, clipBottom);
  if (caretShown_ && !hasSelection_) {
    QPoint caret = CaretPoint();
    painter.Caret(caret.x(), caret.y(), 2, RowHeight());
  }
}

void CTermView::AfterChange() {
  CTextStore *store = Store();
  if (!store)
    return;
  // Pending text must be in the store before its rows are counted below.
  store->Flush(true);
  // Taking the count also clears it, so each removal shifts the view once. If 3 rows left the top
  // while topRow_ was 10, it becomes 7 and the same text stays in place.
  int removed = Model().TakeRemovedRows();
  if (removed)
    topRow_ = std::max(0, topRow_ - removed);
  RecomputeScroll();
  // Keep the caret (the last row) visible.
  int rows = store->RowCount();
  int visible = std::max(1, VisibleRows());
  // With 30 rows, 10 visible and topRow_ 15, row 29 lies past the last shown row 24, so the view
  // moves to top row 20.
  if (rows - 1 >= topRow_ + visible || rows - 1 < topRow_)
    ShowLastRow();
  UpdateScrollBar();
  update();
}

void CTermView::ShowLastRow() {
  CTextStore *store = Store();
  if (store)
    SetTopRow(std::max(0, store->RowCount() - std::max(1, VisibleRows())));
}

void CTermView::SetTopRow(int row) {
  CTextView::SetTopRow(row);
  // A view too small for a row still counts the one row that it would show.
  int rows = Store() ? Store()->RowCount() : 0;
  // With 30 rows and 10 visible, top row 20 shows the last row and sets the flag; top row 19
  // clears it.
  followLastRow_ = rows - 1 < row + std::max(1, VisibleRows());
}

void CTermView::resizeEvent(QResizeEvent *event) {
  // Read before the base handler, because a SetTopRow call during the resize would overwrite the
  // flag.
  bool follow = followLastRow_;
  CTextView::resizeEvent(event);
  if (follow && CanScrollVertically())
    ShowLastRow();
  UpdateScrollBar();
}

void CTermView::CharTyped(unsigned char c) {
  // A line handed over may close the window while it runs.
  QPointer<CTermView> self(this);
  Model().Type(c);
  if (self)
    AfterChange();
}

void CTermView::Paste() {
  if (!Model().InputOpen())
    return;
  std::string text = QApplication::clipboard()->text().toLatin1().toStdString();
  // Write treats a line end as the end of the input and would run the line. Cutting there means
  // that pasting "ver" followed by more lines inserts "ver" and waits for Enter.
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos)
    text.erase(end);
  Model().Write(text);
  AfterChange();
}

void CTermView::CacheSizeDialog() {
  CacheSizeForm form(this, Model().limited, Model().cacheSize);
  if (form.exec() != QDialog::Accepted)
    return;
  // The new limit removes nothing at this point; the model applies it when it next adds text.
  // Without a limit the old size is kept and is offered again when the dialog is next opened.
  Model().limited = form.Limited();
  if (form.Limited())
    Model().cacheSize = form.Size();
}

bool CTermView::OnCommand(uint32_t id) {
  switch (id) {
  case ID_EDIT_PASTE_CMD:
    Paste();
    return true;
  case ID_CACHE_SIZE:
    CacheSizeDialog();
    return true;
  default:
    return CTextView::OnCommand(id);
  }
}

int CTermView::UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) {
  if (id == ID_EDIT_PASTE_CMD) {
    enabled = Model().InputOpen();
    return 1;
  }
  return CTextView::UpdateMenuCommand(id, enabled, checked);
}

void CTermView::focusInEvent(QFocusEvent *) {
  caretShown_ = true;
  update();
}

void CTermView::focusOutEvent(QFocusEvent *) {
  caretShown_ = false;
  update();
}

// ---- CacheSizeForm ----

CacheSizeForm::CacheSizeForm(QWidget *parent, bool limited, int size) : QDialog(parent), size_(size) {
  setWindowTitle(QStringLiteral("Size of the Cache"));
  setObjectName(QStringLiteral("dialog60"));
  auto *layout = new QVBoxLayout(this);
  box_ = new QCheckBox(QStringLiteral("Limited Size of Cache"), this);
  box_->setObjectName(QStringLiteral("limited"));
  box_->setChecked(limited);
  layout->addWidget(box_);
  layout->addWidget(new QLabel(QStringLiteral("Number of lines to be cached:"), this));
  edit_ = new QLineEdit(QString::number(size), this);
  edit_->setObjectName(QStringLiteral("lines"));
  edit_->setEnabled(limited);
  layout->addWidget(edit_);
  auto *buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  layout->addWidget(buttons);
  // QDialog::accept is virtual, so the OK button reaches the override below, which can refuse to
  // close.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Keeps the number editable only while the box is checked; the starting state was set above.
  connect(box_, &QCheckBox::toggled, edit_, &QLineEdit::setEnabled);
}

bool CacheSizeForm::Limited() const { return box_->isChecked(); }

void CacheSizeForm::accept() {
  // Starts from the old size because CacheSizeAccepts does not write a value when the box is
  // unchecked.
  int value = size_;
  if (!CacheSizeAccepts(box_->isChecked(), edit_->text().toStdString(), value)) {
    WN_MessageBox("Please enter an integer between 10 and 1000000.", "Size of the Cache",
                  MB_OK | MB_ICONEXCLAMATION);
    // Returning without calling QDialog::accept keeps the dialog open for a correction.
    edit_->setFocus();
    return;
  }
  size_ = value;
  QDialog::accept();
}

// ---- CcmdlDoc ----

CcmdlDoc::CcmdlDoc() { scanner_ = DSC_InitScanner(&CommandComponent::ErrorOutput); }

CcmdlDoc::~CcmdlDoc() {
  if (scanner_)
    SC_Close(scanner_);
}

// ---- CcmdlView ----

CcmdlView::CcmdlView(QWidget *parent) : CTermView(parent), ownDoc_(std::make_unique<CcmdlDoc>()) {
  // The view owns the document through ownDoc_. Doc() and Model() cast the base's document pointer
  // without a check, so it has to be a CcmdlDoc.
  SetDocument(ownDoc_.get());
  SetHelpContextFromArea(800);
}

CcmdlView::~CcmdlView() = default;

void CcmdlView::OnUpdate(int hint) {
  CTermView::OnUpdate(hint);
  // Hint 6 comes from ApplyFontAndColours and must not start the prompt. The first other update
  // does so, once per view.
  if (started_ || hint == 6)
    return;
  started_ = true;
  // Capturing this is sound because the model lives in the document that this view owns.
  Model().SetLineHandler([this](const std::string &line) { RunLine(line); });
  Prompt();
}

void CcmdlView::Prompt() {
  Model().SetColour(kOutputColour);
  Model().Write(kPrompt);
  // The input must open after the prompt is written: OpenInput takes the end of the row as the
  // input's start, which is column 3 after "in>" on an empty row. Opened earlier, the prompt would
  // count as typed text.
  Model().OpenInput();
  Model().SetInputColour(kInputColour);
  AfterChange();
}

void CcmdlView::RunLine(const std::string &line) {
  CommandComponent *component = Doc()->component;
  Model().SetColour(kOutputColour);
  AfterChange();
  // Lines can nest when a command leads to another line being run, so the outer component is
  // remembered and put back afterwards.
  CommandComponent *outer = CommandComponent::Running();
  CommandComponent::SetRunning(component);
  Doc()->history.Add(line);
  // Makes the next Up show this line itself instead of the one before it.
  Doc()->fresh = true;
  QPointer<CcmdlView> self(this);
  int answer = 0;
  if (component) {
    ++component->busyCount;
    answer = ExecuteCmdString(Doc()->Scanner(), line.c_str());
    // Alive has to come first, since the command may have destroyed the component and the other
    // tests read its members. A component with a close request keeps its count.
    if (CommandComponent::Alive(component) && !component->closeRequested && component->busyCount > 0)
      --component->busyCount;
  } else {
    answer = ExecuteCmdString(Doc()->Scanner(), line.c_str());
  }
  // Has to run before the outer component is restored, because ErrorOutput writes to the running
  // one. A null reader means no caret line and no check for an earlier error.
  if (answer < 0 && CommandComponent::Alive(component))
    CommandComponent::ErrorOutput(nullptr, "Error: no such command");
  CommandComponent::SetRunning(outer);
  // A new prompt needs a surviving view and, if the line had a component, a surviving component
  // too.
  if (self && (!component || CommandComponent::Alive(component)))
    Prompt();
}

void CcmdlView::KeyDown(unsigned key, bool ctrl) {
  CcmdlDoc *doc = Doc();
  // While a mouse button is held for a drag, these keys go to the base view and leave the history
  // alone.
  if ((key == VK_UP || key == VK_DOWN || key == VK_F3) && !drag_.ButtonDown()) {
    if (doc->history.Empty())
      return;
    std::string line = key == VK_UP     ? doc->history.Older(doc->fresh)
                       : key == VK_DOWN ? doc->history.Newer()
                                        : doc->history.Newest();
    // Any of the three keys ends the fresh state, so Up after F3 gives the second newest line.
    doc->fresh = false;
    Model().ReplaceInput(line.c_str());
    AfterChange();
    return;
  }
  CTermView::KeyDown(key, ctrl);
}

void CcmdlView::CharTyped(unsigned char c) {
  if (c == VK_ESCAPE) {
    Model().ReplaceInput(nullptr);
    SetCLEscape(1);
    AfterChange();
    return;
  }
  // Cleared before the character is passed on, so a line started by this Enter begins with the
  // flag at 0.
  SetCLEscape(0);
  CTermView::CharTyped(c);
}

void CcmdlView::ExecuteFile() {
  if (!Model().InputOpen())
    return;
  WN_FileDialogRequest request;
  request.open = true;
  request.title = "Execute";
  request.filter = "All Files|*.*||";
  request.directory = lastDirectory_.empty() ? GetWorkingDir() : lastDirectory_;
  std::string path;
  if (!WN_FileDialog(request, path))
    return;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos)
    lastDirectory_ = path.substr(0, slash);
  SetCLEscape(0);
  CommandComponent *component = Doc()->component;
  // Holds the component busy over the whole submission. RunLine adds its own count inside, so from
  // 0 it goes to 1, 2, 1 and back to 0.
  if (component)
    ++component->busyCount;
  Model().ReplaceInput(ExecuteFileLine(path).c_str());
  AfterChange();
  // Submits the text as Enter would. The base method is enough here because the escape flag has
  // already been cleared.
  CTermView::CharTyped('\r');
  // The line may have destroyed this view, so from here on only the local component pointer is
  // used, and only after Alive.
  if (component && CommandComponent::Alive(component) && !component->closeRequested &&
      component->busyCount > 0)
    --component->busyCount;
}

bool CcmdlView::OnCommand(uint32_t id) {
  switch (id) {
  case ID_EXECUTE_FILE:
    ExecuteFile();
    return true;
  case ID_CACHE_SIZE: {
    uint32_t help = 0;
    PHELP_GetSingleHelpId(PHELP_ApplicationHelpFile(), 10006, &help);
    CacheSizeDialog();
    return true;
  }
  default:
    return CTermView::OnCommand(id);
  }
}

int CcmdlView::UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) {
  switch (id) {
  case ID_EXECUTE_FILE:
    enabled = Model().InputOpen();
    return 1;
  case ID_CACHE_SIZE:
    enabled = true;
    return 1;
  default:
    return CTermView::UpdateMenuCommand(id, enabled, checked);
  }
}

int CcmdlView::PrepareContextMenu(int x, int y, HMENU *menu) {
  int shown = CTermView::PrepareContextMenu(x, y, menu);
  if (*menu) {
    (*menu)->Enable(ID_EXECUTE_FILE, Model().InputOpen());
    (*menu)->Enable(ID_EDIT_PASTE_CMD, Model().InputOpen());
    (*menu)->Enable(ID_EDIT_COPY_CMD, hasSelection_);
  }
  return shown;
}

int CcmdlView::BeginDrag(int, int, int *offers) {
  if (!mouseDownInside_)
    return 0;
  // A zero ends an offer list, as AcceptDrop reads it, so this list is empty.
  offers[0] = 0;
  return 1;
}

int CcmdlView::AcceptDrop(int, int, int *offers, int *chosen) {
  // The source's order decides: the first offer that RequestDisplayText can turn into text is
  // chosen. The scan ends at a zero or at the array's limit.
  for (int i = 0; i < DragTracker::kMaxOffers && offers[i]; ++i)
    if (offers[i] == REQ_SPC || offers[i] == REQ_SRANGE || offers[i] == REQ_SMEM || offers[i] == REQ_WRITE) {
      *chosen = offers[i];
      return 1;
    }
  return 0;
}

void CcmdlView::Activated() {
  CommandComponent *component = Doc()->component;
  // The id is -1 until OpenView has registered the display function, so a focus event before that
  // changes nothing.
  if (component && component->DisplayId() >= 0) {
    SetTopDisplayString(component->DisplayId());
    gLastActive = component;
  }
}

void CcmdlView::focusInEvent(QFocusEvent *event) {
  CTermView::focusInEvent(event);
  Activated();
}

// ---- CommandComponent ----

namespace {

int CmdVer(Component *, tagSC_Reader *) {
  DisplayVersionInfo("Command Line", kCommandVersion);
  return 1;
}

// Parses a string, an optional colour name and the end of the line, and writes only when all of it
// is valid. WRITE "x" RED BLUE therefore reports a syntax error and prints nothing.
int CmdWrite(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  char text[1028] = "";
  if (!DSC_String(r, text, 1))
    return 0;
  COLORREF colour = 0;
  bool coloured = false;
  if (r->token == SC_IDENT) {
    if (!WriteColourByName(r->text, colour)) {
      SC_ReportError(r, "Invalid color");
      return 0;
    }
    coloured = true;
    r->token = DSC_Scan(r);
  }
  if (r->token != SC_EOL && r->token != SC_EOF) {
    SC_ReportError(r, "Syntax error");
    return 0;
  }
  // The cast holds because this table is run only by CommandComponent::Execute, which passes
  // itself.
  auto *self = static_cast<CommandComponent *>(component);
  CcmdlView *view = self->View();
  if (!view)
    return 1;
  self->OwnText(text, coloured ? colour : view->Model().Colour());
  return 1;
}

const Disp_CmdTableH kCommands[] = {
    {"VER", CmdVer, "-"},
    {"WRITE", CmdWrite, "-"},
    {"", nullptr, nullptr},
};

void PrintToLastActive(const char *text) {
  if (gLastActive && gLastActive->View() && text)
    gLastActive->OwnText(text, gLastActive->View()->Model().Colour());
}

} // namespace

CommandComponent::CommandComponent() : WindowComponent("Command") {
  Living().insert(this);
  auto *menu = new MenuModel;
  MenuModel *popup = menu->AppendPopup("Co&mmand");
  popup->Append(MENU_STRING, ID_EXECUTE_FILE, "&Execute File");
  popup->Append(MENU_SEPARATOR, 0, "");
  popup->Append(MENU_STRING, ID_EDIT_COPY_CMD, "&Copy");
  popup->Append(MENU_STRING, ID_EDIT_PASTE_CMD, "&Paste");
  TakeMenu(menu);
}

CommandComponent::~CommandComponent() {
  // From here Alive answers false, which is what RunLine and ExecuteFile test after a command
  // returns.
  Living().erase(this);
  if (gRunning == this)
    gRunning = nullptr;
  if (gLastActive == this)
    gLastActive = nullptr;
  // The registration carries this object as its user pointer, so it must not outlive the object.
  if (displayId_ >= 0)
    RemoveDisplayString(displayId_);
  // The view can outlive the component; with a null pointer its later lines run without one.
  if (CcmdlView *view = View())
    view->Doc()->component = nullptr;
}

bool CommandComponent::Alive(CommandComponent *component) { return component && Living().count(component); }
CommandComponent *CommandComponent::Running() { return gRunning; }
void CommandComponent::SetRunning(CommandComponent *component) { gRunning = component; }

int CommandComponent::Execute(int request, Argument *arg) {
  switch (request) {
  case REQ_SPC:
  case REQ_SRANGE:
  case REQ_SMEM:
  case REQ_WRITE: {
    if (!arg)
      return 0;
    std::string text = RequestDisplayText(request, *arg);
    if (CcmdlView *view = View()) {
      // Write, unlike WriteAbove, adds the text to the open input line as if typed. It holds no
      // line end, so nothing runs until Enter.
      view->Model().Write(text);
      view->AfterChange();
    }
    // Only this request is logged, even when no view exists. A value of 7 is logged as the
    // component's name followed by <write "7".
    if (request == REQ_WRITE) {
      char command[160];
      std::snprintf(command, sizeof command, "%s<%s \"%d\"", Name(), "write", arg->first);
      LogCmd(command);
    }
    return 0;
  }
  default:
    View(); // forgets a view its frame has destroyed
    return WindowComponent::Execute(request, arg);
  }
}

int CommandComponent::Execute(const char *command) { return ExecCommandTableH(this, command, kCommands); }

void CommandComponent::Update(int event, Argument *arg) { WindowComponent::Update(event, arg); }

void CommandComponent::ApplyFontAndColours() {
  if (!View())
    return;
  WindowComponent::ApplyFontAndColours();
  if (CcmdlView *view = View())
    view->OnUpdate(6);
}

ComponentPrintFct CommandComponent::GetComponentPrintFct() { return PrintToLastActive; }

void CommandComponent::OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *, QSplitter **splitterSlot) {
  auto *view = new CcmdlView(frame->ViewParent());
  // Must be set before anything calls View(), which returns null and clears view_ while the guard
  // is empty.
  viewGuard_ = view;
  AttachView(frame, view, splitterSlot);
  view->SetHeadLine(headLine);
  // The document needs its component and attributes before the first prompt: RunLine reads the
  // component, and new text takes the current attributes.
  view->Doc()->component = this;
  view->Doc()->SetDefaultAttributes({view->ViewFont(), view->TextColour(), view->BackgroundColour()});
  view->Doc()->Store().ResetAttributes();
  view->show();
  view->OnInitialUpdate();
  frame->InitialUpdateFrame();
  if (headLine)
    headLine->HideStrip();
  displayId_ = RegisterDisplayString(Display, this);
  gLastActive = this;
}

void CommandComponent::OwnText(const std::string &text, COLORREF colour) {
  // Comes before the view test, so headless output appears even when no window exists.
  if (WN_Headless())
    std::fputs(text.c_str(), stdout);
  CcmdlView *view = View();
  if (!view)
    return;
  // The colour belongs to the model and is shared by all writers, so it is put back once this text
  // is in.
  COLORREF previous = view->Model().SetColour(colour);
  view->Model().WriteAbove(text);
  view->Model().SetColour(previous);
  view->AfterChange();
}

void CommandComponent::Display(void *user, const char *text, int kind) {
  // The user pointer is the component that OpenView passed at registration.
  auto *self = static_cast<CommandComponent *>(user);
  CcmdlView *view = self ? self->View() : nullptr;
  if (!view || !text)
    return;
  COLORREF colour = kind == 1 ? kErrorColour : kind == 2 ? kNoticeColour : kOutputColour;
  COLORREF previous = view->Model().SetColour(colour);
  view->Model().WriteAbove(text);
  view->Model().SetColour(previous);
  view->AfterChange();
}

void CommandComponent::ErrorOutput(tagSC_Reader *reader, const char *message) {
  // An error raised while no line of a living command window runs is dropped.
  CommandComponent *self = gRunning;
  if (!self || !Alive(self))
    return;
  if (reader) {
    // Only the first error of a reader is shown. The mark is set even when error logging is off.
    if (reader->errorReported)
      return;
    reader->errorReported = 1;
  }
  if (!GetlogErrors())
    return;
  WN_NoteErrorShown();
  // The caret line goes first so that it stands directly under the typed line, with the message
  // below it. Column 5 gives eight blanks before the caret.
  if (reader) {
    std::string caret = CaretLine(reader->tokenColumn);
    if (!caret.empty()) {
      self->OwnText(caret, kErrorColour);
      WriteInLog(caret.c_str());
    }
  }
  std::string text = message ? message : "";
  // Without a line end, the next text written above the input would continue the message's row.
  if (text.empty() || text.back() != '\n')
    text += '\n';
  self->OwnText(text, kErrorColour);
  WriteInLog(text.c_str());
}
