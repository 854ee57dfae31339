// The source view: statements under points and in paints, marks and breakpoint icons, the context menu,
// key clicks, drag and drop of code ranges, folding, and the find and go-to-line dialogs.
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "debugger/base/cmdlog.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/helpids.h"
#include "debugger/base/symbols.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/source/source.h"

namespace {

// A column far right of every statement: "after the whole line" for the statement walks.
constexpr int32_t kLineEnd = 1 << 20;

// The colours standing for the state icons of the control point list (enabled: 0 temporary, 1 permanent,
// 2 conditional, 4 counting; disabled: 5 to 8) and the mark.
COLORREF IconColour(int icon) {
  switch (icon) {
  case 9:
    return 0x00A000; // statement mark
  case 1:
    return 0x0000FF; // permanent breakpoint
  case 0:
    return 0x00C0FF; // temporary
  case 2:
    return 0x8000FF; // conditional
  case 4:
    return 0x0000C0; // counting
  default:
    return 0x808080; // disabled kinds
  }
}

void DrawIcon(TextPainter &painter, int x, int y, int icon) {
  painter.Fill(x + 2, y + 10, 12, 12, IconColour(icon));
  painter.Frame(x + 2, y + 10, 12, 12, 0);
}

} // namespace

CSrcView::CSrcView(QWidget *parent) : CTextView(parent) { SetHelpContextFromArea(100); }

CSrcView::~CSrcView() {
  if (findDialog_)
    delete findDialog_.data();
}

SourceComponent *CSrcView::Source() const { return static_cast<SourceComponent *>(component_); }

// ---- Rows and source lines ----

int CSrcView::SourceLineOfRow(int row) {
  CTextStore *store = Store();
  if (!store)
    return row;
  int rows = 0, line = 0;
  // Folded markers at the start of the row count with it: its text comes after their lines.
  for (ElementIt it = store->Begin(); it != store->End() && (rows < row || (*it)->Kind() != 0); ++it) {
    line += (*it)->HiddenLines();
    if ((*it)->LineEnd()) {
      ++rows;
      ++line;
    }
  }
  return line;
}

int CSrcView::MapSourcePosition(ElementList *list, int line, int column, int *row, int *displayColumn,
                                int unfold, int *unfolded, int) {
  CTextStore *store = Store();
  if (!store || line < 0)
    return 0;
  ElementList &elements = list ? *list : store->Elements();
  for (int round = 0; round < 10000; ++round) {
    int rows = 0, at = 0;
    bool again = false;
    for (ElementIt it = elements.begin(); it != elements.end(); ++it) {
      if (at == line)
        break;
      int hidden = (*it)->HiddenLines();
      if (hidden && line < at + hidden) {
        auto *marker = static_cast<FoldMarker *>(it->get());
        if (!unfold || marker->GetState() != FoldMarker::FOLDED)
          return 0;
        ClearSelection();
        ClearMarked();
        marker->Toggle(*store);
        store->Changed();
        if (unfolded)
          *unfolded = 1;
        again = true;
        break;
      }
      at += hidden;
      if ((*it)->LineEnd()) {
        ++rows;
        ++at;
      }
    }
    if (again)
      continue;
    if (at != line)
      return 0;
    *row = rows;
    *displayColumn = SRC_DisplayColumn(Doc()->TabsOf(line), std::max(column, 0));
    return 1;
  }
  return 0;
}

bool CSrcView::AddressOfLine(int line, int column, uint32_t &address) {
  SymbolTable *table = SRC_Symbols();
  CSrcDoc *doc = Doc();
  if (!table || !doc || !doc->loaded || doc->currentFile.empty())
    return false;
  const char *file = doc->currentFile.c_str();
  uint32_t start = 0, end = 0;
  char found[256] = "";
  int32_t atLine = 0, atColumn = 0;
  if (table->GetInstrAdr(file, line, column, &start, &end) &&
      table->GetSourcePos(start, found, sizeof found, &atLine, &atColumn)) {
    if (atLine == line) {
      address = start;
      return true;
    }
    int32_t nextLine = 0, nextColumn = 0;
    if (atLine < line && table->GetNextSourcePos(file, atLine, atColumn, &nextLine, &nextColumn) &&
        nextLine == line && table->GetInstrAdr(file, nextLine, nextColumn, &start, &end)) {
      address = start;
      return true;
    }
  }
  // No statement starts at the column: the start of the next line's code, when it belongs to this line.
  if (table->GetInstrAdr(file, line + 1, -1, &start, &end) &&
      table->GetSourcePos(start, found, sizeof found, &atLine, &atColumn) && atLine == line) {
    address = start;
    return true;
  }
  int32_t nextLine = 0, nextColumn = 0;
  if (table->GetNextSourcePos(file, line - 1, kLineEnd, &nextLine, &nextColumn) && nextLine == line &&
      table->GetInstrAdr(file, nextLine, nextColumn, &start, &end)) {
    address = start;
    return true;
  }
  return false;
}

bool CSrcView::AddressAt(int x, int y, uint32_t &address) {
  int position = 0, row = 0, column = 0;
  if (!HitTest(x, y, position, row, column))
    return false;
  int line = SourceLineOfRow(row);
  return AddressOfLine(line, SRC_SourceColumn(Doc()->TabsOf(line), column), address);
}

bool CSrcView::StatementCode(uint32_t address, uint32_t &first, uint32_t &end) {
  SymbolTable *table = SRC_Symbols();
  if (!table)
    return false;
  char file[256] = "";
  int32_t line = 0, column = 0;
  if (!table->GetSourcePos(address, file, sizeof file, &line, &column))
    return false;
  if (!table->GetInstrAdr(file, line, column, &first, &end))
    return false;
  ItemInfo procedure;
  if (table->GetProcedure(first, &procedure) && procedure.GetProcedure()) {
    DescProcedure *p = procedure.GetProcedure();
    if (p->high >= p->low && end > p->high)
      end = p->high;
  }
  return true;
}

bool CSrcView::TextRangeOf(uint32_t start, uint32_t end, int &from, int &to) {
  SymbolTable *table = SRC_Symbols();
  CSrcDoc *doc = Doc();
  CTextStore *store = Store();
  if (!table || !doc || !store || !doc->loaded)
    return false;
  char file[256] = "";
  int32_t line = 0, column = 0;
  if (!table->GetSourcePos(start, file, sizeof file, &line, &column) || doc->currentFile != file)
    return false;
  int row = 0, display = 0;
  if (!MapSourcePosition(nullptr, line, column, &row, &display, 1, nullptr, 0))
    return false;
  from = store->RowCharStart(row) + std::min(display, int(store->RowText(row).size()));
  // Where the end address stands: a line with several pieces of code (a C for loop's parts, without
  // columns) names only its first piece, which need not hold the end.
  int32_t endLine = 0, endColumn = 0;
  char endFile[256] = "";
  bool endKnown =
      table->GetSourcePos(end, endFile, sizeof endFile, &endLine, &endColumn) && doc->currentFile == endFile;
  // Statement by statement up to the one holding the end address.
  for (int guard = 0; guard < 100000; ++guard) {
    uint32_t first = 0, last = 0;
    bool holdsEnd = !table->GetInstrAdr(file, line, column, &first, &last) || last <= first ||
                    (end >= first && end < last) || end < first ||
                    (endKnown && (line > endLine || (line == endLine && column >= endColumn)));
    int32_t nextLine = 0, nextColumn = 0;
    bool next = table->GetNextSourcePos(file, line, column, &nextLine, &nextColumn) &&
                (nextLine > line || (nextLine == line && nextColumn > column));
    if (holdsEnd || !next) {
      int endRow = 0, endDisplay = 0;
      if (next && nextLine == line &&
          MapSourcePosition(nullptr, nextLine, nextColumn, &endRow, &endDisplay, 1, nullptr, 0)) {
        to = store->RowCharStart(endRow) + endDisplay;
      } else if (MapSourcePosition(nullptr, line, 0, &endRow, &endDisplay, 1, nullptr, 0)) {
        to = store->RowCharStart(endRow) + int(store->RowText(endRow).size());
      } else {
        to = from;
      }
      return true;
    }
    line = nextLine;
    column = nextColumn;
  }
  to = from;
  return true;
}

// ---- Painting ----

void CSrcView::OnDraw(TextPainter &painter, int clipTop, int clipBottom) {
  statements_.clear();
  CSrcDoc *doc = Doc();
  SymbolTable *table = SRC_Symbols();
  CTextStore *store = Store();
  int rh = RowHeight();
  if (doc && doc->loaded && table && store && rh > 0) {
    int firstRow = topRow_ + std::max(0, (clipTop - topMargin_) / rh);
    int lastRow = topRow_ + std::max(0, (std::min(clipBottom, height()) - topMargin_) / rh);
    lastRow = std::min(lastRow, store->RowCount() - 1);
    int firstLine = SourceLineOfRow(firstRow);
    const char *file = doc->currentFile.c_str();
    int32_t line = firstLine - 1, column = kLineEnd;
    if (firstLine == 0)
      line = column = -1;
    int32_t nextLine = 0, nextColumn = 0;
    for (int guard = 0; guard < 100000 && table->GetNextSourcePos(file, line, column, &nextLine, &nextColumn);
         ++guard) {
      if (nextLine < line || (nextLine == line && nextColumn <= column))
        break;
      line = nextLine;
      column = nextColumn;
      int row = 0, display = 0;
      if (!MapSourcePosition(nullptr, line, column, &row, &display, 0, nullptr, 0)) {
        column = kLineEnd; // hidden: on to the next line
        continue;
      }
      if (row > lastRow)
        break;
      if (row < firstRow)
        continue;
      uint32_t start = 0, end = 0;
      if (!table->GetInstrAdr(file, line, column, &start, &end))
        continue;
      statements_.push_back({start, XOfColumn(row, display), topMargin_ + (row - topRow_) * rh});
    }
  }
  for (const Statement &s : statements_) {
    int top = std::min(s.y + (rh - 15) / 2 - 8, s.y + rh - DescentValue() - 18);
    painter.Fill(s.x - 20, top, 32, 32, backgroundColour_);
  }
  CTextView::OnDraw(painter, clipTop, clipBottom);
  for (const Statement &s : statements_) {
    int kind = 0, icon = -1;
    if (controlPoints_ && controlPoints_->IsBreakPoint(s.address, &kind, icon))
      DrawIcon(painter, s.x - 20, s.y + (rh - 15) / 2 - 8, icon);
    else if (marks_)
      DrawIcon(painter, s.x - 20, s.y + rh - DescentValue() - 18, 9);
  }
  painter.Fill(0, 0, ClientWidth(), topMargin_, backgroundColour_);
}

// ---- Menus and commands ----

int CSrcView::PrepareContextMenu(int x, int y, HMENU *menu) {
  menuX_ = x;
  menuY_ = y;
  int shown = CTextView::PrepareContextMenu(x, y, menu);
  MenuModel *popup = *menu && (*menu)->Count() > 0 ? (*menu)->SubMenu(0) : nullptr;
  if (!popup)
    return shown;
  // The entries of the last menu stay until now: the form shows the menu after it was released.
  for (; inserted_ > 0; --inserted_)
    popup->RemoveAt(0);
  uint32_t address = 0;
  CTRLPT_BreakPoint *bp = nullptr;
  if (controlPoints_ && AddressAt(x, y, address))
    bp = controlPoints_->FindBP(address);
  int at = 0;
  popup->Insert(at++, MENU_STRING, ID_SRC_BREAKPOINT, bp ? "Delete Breakpoint" : "Set Breakpoint");
  if (bp)
    popup->Insert(at++, MENU_STRING, ID_SRC_ENABLE,
                  bp->GetDisableControlPoint() == 1 ? "Enable Breakpoint" : "Disable Breakpoint");
  popup->Insert(at++, MENU_STRING, ID_SRC_RUN_TO, "Run To Cursor");
  popup->Insert(at++, MENU_STRING, ID_SRC_SHOW_BREAKPOINTS, "Show Breakpoints");
  popup->Insert(at++, MENU_SEPARATOR, 0, "");
  inserted_ = at;
  return shown;
}

void CSrcView::ReleaseContextMenu(HMENU *menu) { *menu = nullptr; }

bool CSrcView::OnCommand(uint32_t id) {
  Context *context = GetTheContext();
  uint32_t address = 0;
  auto here = [&] { return AddressAt(menuX_, menuY_, address); };
  switch (id) {
  case ID_SRC_MARKS:
    SwitchMarks();
    return true;
  case ID_SRC_OPEN_MODULE:
    if (Doc())
      Doc()->OpenModule();
    return true;
  case ID_SRC_FIND_PROCEDURE:
    if (Doc())
      Doc()->FindProcedure();
    return true;
  case ID_SRC_BREAKPOINT:
    if (controlPoints_ && here()) {
      if (controlPoints_->FindBP(address))
        controlPoints_->DeleteOneBreakpoint(address, 1);
      else
        controlPoints_->SetPermanentBreakpoint(address);
      controlPoints_->UpdateControlPoints();
    }
    return true;
  case ID_SRC_ENABLE:
    if (controlPoints_ && here())
      if (CTRLPT_BreakPoint *bp = controlPoints_->FindBP(address)) {
        bp->SetDisableControlPoint(bp->GetDisableControlPoint() == 1 ? 0 : 1);
        controlPoints_->UpdateControlPoints();
      }
    return true;
  case ID_SRC_RUN_TO:
    if (context && here()) {
      RunToLocation(context, address, 1);
      if (controlPoints_)
        controlPoints_->UpdateControlPoints();
    }
    return true;
  case ID_SRC_SHOW_BREAKPOINTS:
    if (controlPoints_) {
      controlPoints_->OpenBreakpointsDialog(this);
      controlPoints_->UpdateControlPoints();
    }
    return true;
  case ID_SRC_SEND_ADDRESS:
    if (context && here()) {
      Argument arg;
      arg.first = int32_t(address);
      context->Execute(REQ_SPC, &arg);
    }
    return true;
  case ID_SRC_UNFOLD:
  case ID_SRC_FOLD:
  case ID_SRC_FOLD_ALL:
  case ID_SRC_UNFOLD_ALL:
    Fold(id);
    return true;
  case ID_SRC_FOLD_AT_LOADING:
    if (Doc()) {
      Doc()->foldAtLoading = !Doc()->foldAtLoading;
      if (Source() && Source()->Menu())
        Source()->Menu()->Check(ID_SRC_FOLD_AT_LOADING, Doc()->foldAtLoading);
    }
    return true;
  case ID_SRC_FIND:
    OpenFindDialog();
    return true;
  case ID_SRC_GOTO_LINE:
    if (Doc() && Doc()->loaded)
      GoToLineDialog();
    return true;
  default:
    return CTextView::OnCommand(id);
  }
}

void CSrcView::OnScroll(int bar, int code, int position) {
  CTextView::OnScroll(bar, code, position);
  if (bar == WV_VSCROLL)
    UpdateFramePanes();
}

void CSrcView::SetMarks(bool on) {
  marks_ = on;
  if (Source() && Source()->Menu())
    Source()->Menu()->Check(ID_SRC_MARKS, marks_);
  update();
}

void CSrcView::SwitchMarks() {
  if (component_) {
    char line[160];
    std::snprintf(line, sizeof line, "%s < attributes %s", component_->Name(),
                  marks_ ? "marks off" : "marks on");
    LogCmd(line);
  }
  SetMarks(!marks_);
}

void CSrcView::GoToLine(int line) {
  int row = 0, display = 0;
  if (MapSourcePosition(nullptr, line - 1, 0, &row, &display, 1, nullptr, 0)) {
    RecomputeScroll();
    SetTopRow(row);
    RecomputeScroll();
    UpdateScrollBar();
    update();
  }
  UpdateFramePanes();
  if (component_) {
    char text[160];
    std::snprintf(text, sizeof text, "%s < sline %d", component_->Name(), line);
    LogCmd(text);
  }
}

void CSrcView::Fold(uint32_t id) {
  CTextStore *store = Store();
  if (!store)
    return;
  int keptLine = SourceLineOfRow(topRow_);
  ClearSelection();
  ClearMarked();
  auto topMarkers = [&](FoldMarker::State state) {
    std::vector<FoldMarker *> markers;
    for (auto &element : store->Elements())
      if (element->Kind() == -1 && static_cast<FoldMarker *>(element.get())->GetState() == state)
        markers.push_back(static_cast<FoldMarker *>(element.get()));
    return markers;
  };
  auto stillThere = [&](FoldMarker *marker) { return store->Find(marker) != store->End(); };
  if (id == ID_SRC_UNFOLD || id == ID_SRC_UNFOLD_ALL) {
    for (int guard = 0; guard < 100000; ++guard) {
      std::vector<FoldMarker *> folded = topMarkers(FoldMarker::FOLDED);
      if (folded.empty())
        break;
      for (FoldMarker *marker : folded)
        if (stillThere(marker))
          marker->Toggle(*store);
      if (id == ID_SRC_UNFOLD)
        break;
    }
  } else {
    for (int guard = 0; guard < 100000; ++guard) {
      int done = 0;
      for (FoldMarker *marker : topMarkers(FoldMarker::END))
        if (stillThere(marker))
          done += marker->Toggle(*store);
      if (id == ID_SRC_FOLD || !done)
        break;
    }
  }
  store->Changed();
  int row = 0, display = 0;
  RecomputeScroll();
  if (MapSourcePosition(nullptr, keptLine, 0, &row, &display, 0, nullptr, 0))
    SetTopRow(row);
  RecomputeScroll();
  update();
  UpdateFramePanes();
  if (component_) {
    const char *word = id == ID_SRC_FOLD       ? "fold"
                       : id == ID_SRC_UNFOLD   ? "unfold"
                       : id == ID_SRC_FOLD_ALL ? "fold *"
                                               : "unfold *";
    char text[160];
    std::snprintf(text, sizeof text, "%s<%s", component_->Name(), word);
    LogCmd(text);
  }
}

// ---- Key clicks, drag and drop ----

void CSrcView::OnKeyClick(unsigned key, int x, int y) {
  uint32_t address = 0;
  if (!AddressAt(x, y, address))
    return;
  Context *context = GetTheContext();
  key = unsigned(std::toupper(int(key)));
  switch (key) {
  case 'D':
    if (controlPoints_)
      controlPoints_->DeleteOneBreakpoint(address, 1);
    break;
  case 'P':
    if (controlPoints_)
      controlPoints_->SetPermanentBreakpoint(address);
    break;
  case 'R': {
    uint32_t first = 0, end = 0;
    if (context && StatementCode(address, first, end)) {
      Argument arg;
      arg.first = int32_t(first);
      arg.second = int32_t(end);
      context->Execute(REQ_SRANGE, &arg);
      int from = 0, to = 0;
      if (TextRangeOf(first, first, from, to))
        Mark(from, to);
    }
    return;
  }
  case 'S':
    if (controlPoints_)
      controlPoints_->SetDialogBreakpoint(this, address);
    break;
  case 'T':
    if (context)
      RunToLocation(context, address, 1);
    break;
  default:
    return;
  }
  if (controlPoints_)
    controlPoints_->UpdateControlPoints();
}

void CSrcView::CharTyped(unsigned char c) {
  if (drag_.ButtonDown() && std::isalpha(c)) {
    drag_.Key(unsigned(std::toupper(c)));
    SetCursorKind(0);
  }
}

int CSrcView::BeginDrag(int, int, int *offers) {
  if (!mouseDownInside_)
    return 0;
  CTextStore *store = Store();
  uint32_t first = 0, last = 0;
  bool code = false;
  if (store && selection_.set) {
    int row = 0, column = 0;
    store->RowOfChar(selection_.start, row, column);
    int line = SourceLineOfRow(row);
    bool a = AddressOfLine(line, SRC_SourceColumn(Doc()->TabsOf(line), column), first);
    store->RowOfChar(std::max(selection_.start, selection_.end - 1), row, column);
    line = SourceLineOfRow(row);
    bool b = AddressOfLine(line, SRC_SourceColumn(Doc()->TabsOf(line), column), last);
    code = a && b;
  }
  int n = 0;
  if (code) {
    dragFirst_ = std::min(first, last);
    dragEnd_ = std::max(first, last);
    offers[n++] = REQ_SRANGE;
  }
  offers[n++] = REQ_ADD_EXPRESSION;
  offers[n] = 0;
  return 1;
}

void CSrcView::OnDrop(int request, CTervalaView *target, int, int, int, int) {
  if (!target || target == this)
    return;
  if (request == REQ_SRANGE) {
    uint32_t first = 0, end = 0, lastFirst = 0, lastEnd = 0;
    if (!StatementCode(dragFirst_, first, end) || !StatementCode(dragEnd_, lastFirst, lastEnd))
      return;
    Argument arg;
    arg.first = int32_t(first);
    arg.second = int32_t(std::max(end, lastEnd));
    if (target->ExecuteRequest(REQ_SRANGE, &arg, 1)) {
      int from = 0, to = 0;
      if (TextRangeOf(first, lastFirst, from, to))
        Mark(from, to);
    }
  } else if (request == REQ_ADD_EXPRESSION) {
    std::string text = SelectedText();
    size_t end = text.find_first_of("\r\n");
    if (end != std::string::npos)
      text.erase(end);
    Argument arg;
    arg.text = text.c_str();
    target->ExecuteRequest(REQ_ADD_EXPRESSION, &arg, 1);
  }
}

int CSrcView::AcceptDrop(int, int, int *offers, int *chosen) {
  for (int i = 0; i < DragTracker::kMaxOffers && offers[i]; ++i)
    if (offers[i] == REQ_SMOD || offers[i] == REQ_SPROC || offers[i] == REQ_SPC || offers[i] == REQ_SMEM ||
        offers[i] == 11 || offers[i] == 12) {
      *chosen = offers[i];
      return 1;
    }
  return 0;
}

int CSrcView::GetLineArgument(int line, int request, int32_t *arg) {
  SymbolTable *table = SRC_Symbols();
  CSrcDoc *doc = Doc();
  if (request != REQ_SPC || !table || !doc || !doc->loaded || !arg) {
    argLine_ = -1;
    return 0;
  }
  const char *file = doc->currentFile.c_str();
  int source = SourceLineOfRow(topRow_ + line);
  int32_t atLine = 0, atColumn = 0;
  if (argLine_ != source) {
    int32_t from = source - 1, fromColumn = kLineEnd;
    if (source == 0)
      from = fromColumn = -1;
    if (!table->GetNextSourcePos(file, from, fromColumn, &atLine, &atColumn) || atLine != source) {
      argLine_ = -1;
      return 0;
    }
  } else {
    atLine = argNextLine_;
    atColumn = argNextColumn_;
  }
  uint32_t first = 0, end = 0;
  if (!table->GetInstrAdr(file, atLine, atColumn, &first, &end)) {
    argLine_ = -1;
    return 0;
  }
  arg[0] = int32_t(first);
  arg[1] = int32_t(end);
  int32_t nextLine = 0, nextColumn = 0;
  if (table->GetNextSourcePos(file, atLine, atColumn, &nextLine, &nextColumn) && nextLine == source &&
      nextColumn > atColumn) {
    argLine_ = source;
    argNextLine_ = nextLine;
    argNextColumn_ = nextColumn;
    return 2;
  }
  argLine_ = -1;
  return 1;
}

// ---- Dialogs ----

SourceFindDialog::SourceFindDialog(CSrcView *view, const std::string &text, bool down, bool matchCase,
                                   bool wholeWord)
    : QDialog(view), down(down), matchCase(matchCase), wholeWord(wholeWord), view_(view) {
  setWindowTitle(QStringLiteral("Find"));
  setObjectName(QStringLiteral("findDialog"));
  setAttribute(Qt::WA_DeleteOnClose);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Find what:"), this));
  edit = new QLineEdit(QString::fromLatin1(text.c_str()), this);
  layout->addWidget(edit);
  auto *caseBox = new QCheckBox(QStringLiteral("Match &case"), this);
  caseBox->setChecked(matchCase);
  auto *wordBox = new QCheckBox(QStringLiteral("Match &whole word only"), this);
  wordBox->setChecked(wholeWord);
  auto *upBox = new QCheckBox(QStringLiteral("&Up"), this);
  upBox->setChecked(!down);
  layout->addWidget(caseBox);
  layout->addWidget(wordBox);
  layout->addWidget(upBox);
  auto *buttons = new QDialogButtonBox(this);
  QPushButton *next = buttons->addButton(QStringLiteral("&Find Next"), QDialogButtonBox::ActionRole);
  buttons->addButton(QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(caseBox, &QCheckBox::toggled, this, [this](bool on) { this->matchCase = on; });
  connect(wordBox, &QCheckBox::toggled, this, [this](bool on) { this->wholeWord = on; });
  connect(upBox, &QCheckBox::toggled, this, [this](bool on) { this->down = !on; });
  connect(next, &QPushButton::clicked, this, [this] { FindNext(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
}

void SourceFindDialog::FindNext() {
  std::string text = edit->text().toLatin1().toStdString();
  view_->lastMatchCase = matchCase;
  view_->lastWholeWord = wholeWord;
  if (!text.empty())
    view_->Find(text.c_str(), int(text.size()), down, matchCase, wholeWord, true);
}

void CSrcView::OpenFindDialog() {
  if (findDialog_) {
    findDialog_->raise();
    return;
  }
  std::string text = SelectedText();
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos)
    text.erase(end);
  FindState &state = Finder();
  findDialog_ = new SourceFindDialog(this, text, state.direction != 2, lastMatchCase, lastWholeWord);
  findDialog_->show();
}

SourceInputDialog::SourceInputDialog(QWidget *parent, const char *title, const char *prompt,
                                     const std::string &text,
                                     std::function<std::string(const std::string &)> check)
    : QDialog(parent), check_(std::move(check)) {
  setWindowTitle(QString::fromLatin1(title));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromLatin1(prompt), this));
  edit = new QLineEdit(QString::fromLatin1(text.c_str()), this);
  edit->setObjectName(QStringLiteral("edit"));
  layout->addWidget(edit);
  auto *buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SourceInputDialog::accept() {
  std::string message = check_(edit->text().toLatin1().toStdString());
  if (!message.empty()) {
    WN_MessageBox(message.c_str(), windowTitle().toLatin1().constData(), MB_OK | MB_ICONEXCLAMATION);
    edit->setFocus();
    edit->selectAll();
    return;
  }
  QDialog::accept();
}

void CSrcView::GoToLineDialog() {
  CSrcDoc *doc = Doc();
  int lines = doc ? doc->sourceLines : 0;
  int chosen = 0;
  SourceInputDialog dialog(this, "Go To Line",
                           "Enter Line Number:", std::to_string(SourceLineOfRow(topRow_) + 1),
                           [&](const std::string &text) -> std::string {
                             char *end = nullptr;
                             long value = std::strtol(text.c_str(), &end, 10);
                             if (text.empty() || *end || value < 1 || value > lines)
                               return "Please enter an integer between 1 and " + std::to_string(lines) + ".";
                             chosen = int(value);
                             return "";
                           });
  dialog.setObjectName(QStringLiteral("dialog251"));
  if (dialog.exec() == QDialog::Accepted && chosen > 0)
    GoToLine(chosen);
}
