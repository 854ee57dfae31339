// The memory window's document, view, in-place editor and dialogs.
#include "debugger/windows/memory/memory.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstdio>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/symbols.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/uiservice.h"

namespace {

// COLORREF holds its bytes as 0x00BBGGRR, so 0xD77800 is a strong blue with some green, 0xFF0000
// is pure blue and 0x0000C8 is a dark red.
constexpr COLORREF kSelectedText = 0xFFFFFF;
constexpr COLORREF kSelectedBack = 0xD77800;
constexpr COLORREF kUnreadColour = 0xFF0000;
// Indexed by the control point type, which the drawing code clamps to 0..2 first.
constexpr COLORREF kWatchColours[3] = {0x00DCA0, 0x00BF00, 0x0000C8};

// The function-local static is built on first use and handed out by reference, so SetClock
// replaces the one clock that all documents share. It stays empty until then.
std::function<uint32_t()> &Clock() {
  static std::function<uint32_t()> clock;
  return clock;
}

// The library-wide choices of the dialogs.
bool gFillHex = true;
// Shared by all memory views for the run of the program, and changed only when the address dialog
// is confirmed.
bool gAddressHex = true;
uint32_t gLastAddress = 0;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

} // namespace

// ---- CMemwinDoc ----

CMemwinDoc::CMemwinDoc(MemoryComponent *owner, HMENU menuHandle) : component(owner), menu(menuHandle) {
  // Starting from the current time makes the first periodic refresh wait a full interval instead
  // of firing on the first tick.
  lastTick = Now();
}

void CMemwinDoc::SetClock(std::function<uint32_t()> clock) { Clock() = std::move(clock); }

// A clock that was set wins over the system time; setting an empty function brings the system time
// back.
uint32_t CMemwinDoc::Now() { return Clock() ? Clock()() : SD_GetTime(); }

CMemwinView *CMemwinDoc::View() const { return component ? component->View() : nullptr; }

// The parts are simply joined; `format` is plain text and not a printf pattern. Without a
// component, a word size of 2 is logged as "Memory< attributes word 2".
void CMemwinDoc::Log(const char *format, const char *tail, long number, bool withNumber) {
  std::string text = std::string(component ? component->Name() : "Memory") + format + tail;
  if (withNumber)
    text += std::to_string(number);
  LogCmd(text.c_str());
}

void CMemwinDoc::UpdateChecks() {
  if (!menu)
    return;
  int size = model.WordSize();
  menu->Check(ID_MEM_BYTE, size == 1);
  menu->Check(ID_MEM_WORD, size == 2);
  menu->Check(ID_MEM_DOUBLE, size == 4);
  // Indexed by the MF_ constants, which start at 1, so slot 0 is only a filler. A new format needs
  // its entry here and in the name table of SetFormat.
  static const uint32_t kFormatIds[] = {0, ID_MEM_BIN, ID_MEM_OCT, ID_MEM_DEC, ID_MEM_UDEC, ID_MEM_HEX};
  for (int f = MF_BIN; f <= MF_HEX; ++f)
    menu->Check(kFormatIds[f], model.Format() == f);
  menu->Check(ID_MEM_AUTOMATIC, model.mode == MM_AUTOMATIC);
  menu->Check(ID_MEM_PERIODICAL, model.mode == MM_PERIODICAL);
  menu->Check(ID_MEM_FROZEN, model.mode == MM_FROZEN);
  menu->Check(ID_MEM_SHOWADR, model.showAddress);
  menu->Check(ID_MEM_SHOWASC, model.showAscii);
}

void CMemwinDoc::UpdateViews(int hint) {
  if (CMemwinView *view = View())
    view->OnUpdate(hint);
}

void CMemwinDoc::SetWordSize(int size, bool log) {
  // The editor's text was typed for the old word size, so it has to be written before the model
  // changes. This happens even when the new size is then refused.
  if (CMemwinView *view = View())
    view->CommitEditor();
  if (!model.SetWordSize(size))
    return;
  UpdateChecks();
  if (log)
    Log("< attributes word ", "", size, true);
  UpdateViews(0);
}

void CMemwinDoc::SetFormat(int format, bool log) {
  // WriteText parses with the model's current format, so a pending text must go out first: "10"
  // typed as hexadecimal would mean another value once the format is decimal.
  if (CMemwinView *view = View())
    view->CommitEditor();
  if (!model.SetFormat(format))
    return;
  UpdateChecks();
  static const char *kNames[] = {"", "bin", "oct", "signed", "unsigned", "hex"};
  if (log)
    Log(" < attributes format ", kNames[format]);
  UpdateViews(0);
}

// `column` refers straight to a flag of the model, so both columns share this path. The new
// positions are computed by the next paint, which runs DoLayout; the open editor is closed first
// because its rectangle is not moved along.
void CMemwinDoc::SetColumn(bool &column, const char *name, bool on, bool log) {
  if (CMemwinView *view = View())
    view->CommitEditor();
  column = on;
  UpdateChecks();
  if (log)
    Log(name, on ? "on" : "off");
  UpdateViews(0);
}

void CMemwinDoc::SetShowAddress(bool on, bool log) {
  SetColumn(model.showAddress, " < attributes adr ", on, log);
}

void CMemwinDoc::SetShowAscii(bool on, bool log) {
  SetColumn(model.showAscii, " < attributes asc ", on, log);
}

std::string CMemwinDoc::ModeText() const {
  return model.mode == MM_AUTOMATIC ? "Auto" : model.mode == MM_PERIODICAL ? "Periodic" : "Frozen";
}

void CMemwinDoc::SetMode(int mode, bool log) {
  // The clamp also keeps the index into the name table below in range: a mode of 7 becomes
  // MM_FROZEN.
  model.mode = std::clamp<int>(mode, MM_AUTOMATIC, MM_FROZEN);
  UpdateChecks();
  static const char *kNames[] = {"automatic", "periodical", "frozen"};
  if (log)
    Log(" < attributes mode ", kNames[model.mode]);
  if (CMemwinView *view = View())
    view->ShowMode();
}

void CMemwinDoc::SetRate(int milliseconds, bool log) {
  // The rate is kept in milliseconds between 0.1 s and 60 s but logged in tenths of a second: 2500
  // is logged as 25, and a request for 50 is raised to 100 and logged as 1.
  rate = std::clamp(milliseconds, 100, 60000);
  if (log)
    Log(" < attributes updaterate ", "", rate / 100, true);
}

// False tells the view to offer the id to its base class. The periodical mode has no case here
// because the view catches that id earlier to ask for the rate.
bool CMemwinDoc::MenuCommand(uint32_t id) {
  switch (id) {
  case ID_MEM_BYTE:
  case ID_MEM_WORD:
  case ID_MEM_DOUBLE:
    SetWordSize(id == ID_MEM_BYTE ? 1 : id == ID_MEM_WORD ? 2 : 4, true);
    return true;
  case ID_MEM_HEX:
    SetFormat(MF_HEX, true);
    return true;
  case ID_MEM_OCT:
    SetFormat(MF_OCT, true);
    return true;
  case ID_MEM_BIN:
    SetFormat(MF_BIN, true);
    return true;
  case ID_MEM_DEC:
    SetFormat(MF_SIGNED, true);
    return true;
  case ID_MEM_UDEC:
    SetFormat(MF_UNSIGNED, true);
    return true;
  case ID_MEM_AUTOMATIC:
    SetMode(MM_AUTOMATIC, true);
    return true;
  case ID_MEM_FROZEN:
    SetMode(MM_FROZEN, true);
    return true;
  case ID_MEM_SHOWADR:
    SetShowAddress(!model.showAddress, true);
    return true;
  case ID_MEM_SHOWASC:
    SetShowAscii(!model.showAscii, true);
    return true;
  default:
    return false;
  }
}

void CMemwinDoc::RefreshRange(uint32_t first, uint32_t end) {
  // The old marks must go before the new read; taken afterwards, they would include the marks that
  // Refresh has just set. A change mark therefore lasts until the next refresh, and its
  // disappearance alone is reason enough to repaint.
  bool repaint = !model.TakeMarks().empty();
  bool marked = model.Refresh(first, end);
  if (marked || repaint)
    UpdateViews(marked ? 1 : 0);
}

void CMemwinDoc::Tick() {
  if (model.mode != MM_PERIODICAL)
    return;
  uint32_t now = Now();
  // Unsigned subtraction survives the wrap of the millisecond counter: with lastTick 0xFFFFFFF0
  // and now 50 the difference is 66.
  if (now - lastTick < static_cast<uint32_t>(rate))
    return;
  lastTick = now;
  uint32_t last = model.CacheLast();
  // Refresh takes an exclusive end, hence the + 1. At the very top of the address space that would
  // wrap to 0 and give an end below the start, so the last address itself is passed there.
  RefreshRange(model.CacheFirst(), last == 0xFFFFFFFF ? last : last + 1);
}

// The view is redrawn whether or not the fill succeeded; the caller tells the two apart by the
// result and `refusal`.
int CMemwinDoc::Fill(uint32_t from, uint32_t to, uint32_t value, std::string *refusal) {
  int done = model.Fill(from, to, value, refusal);
  UpdateViews(0);
  return done;
}

// ---- MemoryCellEdit ----

MemoryCellEdit::MemoryCellEdit(CMemwinView *view, uint32_t address, bool ascii, int limit)
    : QLineEdit(view), view_(view), address_(address), ascii_(ascii), limit_(limit) {
  setFrame(false);
  setMaxLength(limit);
}

bool MemoryCellEdit::event(QEvent *event) {
  // QWidget::event uses Tab to move the focus before keyPressEvent would see it, so the key is
  // caught here and sent to the cell editor's own handling.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
    keyPressEvent(static_cast<QKeyEvent *>(event));
    return true;
  }
  return QLineEdit::event(event);
}

void MemoryCellEdit::focusOutEvent(QFocusEvent *event) {
  QLineEdit::focusOutEvent(event);
  // A box or another program taking the focus (the refusal of a text is such a box), a menu opened, or a
  // click into this view keep the editor on its cell.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason)
    return;
  // No focus widget means that the focus went to nothing in this program. Only a move to a widget
  // outside this view writes the text and closes the editor.
  QWidget *now = QApplication::focusWidget();
  if (!now || now == view_ || view_->isAncestorOf(now))
    return;
  view_->CommitEditor();
}

void MemoryCellEdit::keyPressEvent(QKeyEvent *event) {
  CMemwinView *view = view_;
  switch (event->key()) {
  case Qt::Key_Escape:
    view->HideEditor();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    view->EditorWrite();
    return;
  case Qt::Key_Tab:
    view->EditorNext();
    return;
  case Qt::Key_Backspace:
  case Qt::Key_Delete:
    // typed_ counts the characters entered since the editor opened and decides both when the cell
    // is full and whether CommitEditor writes at all. Deleting a selection of two characters
    // lowers it by two, but not below 0.
    typed_ = std::max(0, typed_ - (hasSelectedText() ? static_cast<int>(selectedText().size()) : 1));
    QLineEdit::keyPressEvent(event);
    return;
  default:
    break;
  }
  QString text = event->text();
  // Arrow keys carry no text and shortcuts such as Ctrl+C carry a control character, so both keep
  // their normal line edit behaviour.
  if (text.isEmpty() || !text[0].isPrint()) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // In a number cell the space bar works like Tab; in the ASCII column a space is a character to
  // be stored.
  if (text[0] == ' ' && !ascii_) {
    view->EditorNext();
    return;
  }
  // With a limit of 2, typing A, 5 and 7 leaves "A5" in this cell, writes it and starts the next
  // one with 7.
  if (typed_ >= limit_) {
    // The character starts the next cell.
    view->EditorNext();
    // If the text was refused or there is no next cell, the same editor is still open. The
    // comparison with `this` then drops the character; passing it on would call this handler again
    // without end.
    if (MemoryCellEdit *next = view->Editor(); next && next != this) {
      QKeyEvent again(event->type(), event->key(), event->modifiers(), text);
      next->keyPressEvent(&again);
    }
    return;
  }
  // Overwrite: the character under the caret goes first.
  if (hasSelectedText())
    del();
  else if (cursorPosition() < static_cast<int>(this->text().size()))
    del();
  // The characters removed above make room first, because a line edit at its maximum length
  // accepts no more. One character goes in per key, in step with the count below.
  insert(text.left(1));
  ++typed_;
}

// ---- CMemwinView ----

CMemwinView::CMemwinView(QWidget *parent) : CTervalaView(parent) {
  setProperty("tervalaView", true);
  auto *bar = new QScrollBar(Qt::Vertical, this);
  bar->setObjectName(QStringLiteral("vbar"));
  // The bar counts abstract positions from 0 to 30000 and not lines, because a 32-bit address
  // space has more lines than is practical for a scroll range. The model converts in both
  // directions, in Thumb and ScrollPosition.
  bar->setRange(0, kMemThumbRange);
  bar->setPageStep(kMemThumbRange / 10);
  ConnectScrollBar(bar, WV_VSCROLL);
}

CMemwinView::~CMemwinView() = default;

void CMemwinView::resizeEvent(QResizeEvent *) {
  // The editor is placed at fixed pixels and would no longer match its cell after a change of
  // size.
  CommitEditor();
  if (auto *bar = findChild<QScrollBar *>(QStringLiteral("vbar"))) {
    int w = bar->sizeHint().width();
    bar->setGeometry(width() - w, 0, w, height());
  }
}

// The width passed on excludes the scroll bar, so no cell is placed beneath it. Layout also fits
// the cache to the lines shown, so this has to run before cells are drawn.
const MemoryLayout &CMemwinView::DoLayout() {
  ComputeFontMetrics();
  auto *bar = findChild<QScrollBar *>(QStringLiteral("vbar"));
  int clientWidth = width() - (bar ? bar->sizeHint().width() : 0);
  const MemoryLayout &m = Model().Layout(Metrics(), clientWidth, height());
  return m;
}

// Procedures are tried first, then global variables. The result is the name with its first and
// last address, or an empty string when nothing covers the address.
std::string MEM_SymbolAt(SymbolTable *symbols, uint32_t address) {
  if (!symbols)
    return {};
  char text[400];
  auto shown = [&text](const std::string &name, uint32_t first, int32_t size) {
    // The last address is inclusive: a start of 0x100 with size 4 shows "100 - 103". A size of 0
    // or less counts as 1, since the range would otherwise end before it starts. A very long name
    // is cut to fit the buffer.
    std::snprintf(text, sizeof text, "%s     %0X - %0X", name.c_str(), first,
                  first + static_cast<uint32_t>(std::max<int32_t>(size, 1)) - 1);
    return std::string(text);
  };
  ItemInfo item;
  if (symbols->GetProcedure(address, &item) && item.GetProcedure()) {
    Address start{};
    item.GetAddress(&start);
    return shown(item.GetName() ? item.GetName() : "", start.address, item.GetSize());
  }
  // A global variable, followed down through the structure field or array element that holds the
  // address. Each level's item refers to the one above it, so the chain stays in place while it grows.
  constexpr int kLevels = 31;
  std::array<ItemInfo, kLevels + 1> chain;
  char name[256] = "";
  if (!symbols->GetGlobalVariable(Address{address, 0}, &chain[0], name))
    return {};
  std::string path = name;
  int level = 0;
  // Each round goes one level deeper as long as a child holds the address, so chain[level] is the
  // innermost match when the loop ends. With level at most 30 inside the loop, level + 1 stays
  // within the 32 slots.
  for (; level < kLevels; ++level) {
    ItemInfo &outer = chain[level];
    if (outer.IsPointer())
      break; // what a pointer points to lies elsewhere
    ItemInfo &inner = chain[level + 1];
    bool found = false;
    for (int more = outer.GetFirstChild(IK_VARIABLE, &inner); more; more = inner.GetNextItem())
      if ((found = inner.Holds(address)))
        break;
    if (!found)
      break;
    char member[256] = "";
    inner.GetName(member, sizeof member);
    // Array elements bring their own bracket and need no dot, so the parts "tab", "[2]" and "x"
    // become "tab[2].x".
    if (member[0] != '[')
      path += '.';
    path += member;
  }
  Address start{};
  // The path names the whole way down, but the address range is that of the innermost item alone.
  chain[level].GetAddress(&start);
  return shown(path, start.address, chain[level].GetSize());
}

std::string CMemwinView::SelectionSymbol() const {
  if (!doc_ || !Model().SelectionActive())
    return {};
  return MEM_SymbolAt(GetTheSymbolTable(), Model().SelFirst());
}

void CMemwinView::ShowSelectionSymbol() {
  if (headLine_)
    headLine_->SetFieldText(0, SelectionSymbol().c_str(), 0);
}

void CMemwinView::ShowMode() {
  if (headLine_ && doc_)
    headLine_->SetFieldText(1, doc_->ModeText().c_str(), 1);
}

// `end` is exclusive. The editor is hidden and not committed, so a text still being typed is
// dropped. The symbol is looked up last because it is taken from the new selection.
void CMemwinView::ShowRange(uint32_t first, uint32_t end) {
  if (!doc_)
    return;
  if (headLine_)
    headLine_->SetFieldText(0, "", 0);
  HideEditor();
  Model().GoTo(first);
  Model().Select(first, end);
  ShowSelectionSymbol();
  update();
}

int CMemwinView::GetLineArgument(int line, int request, int32_t *arg) {
  if (request != REQ_SMEM || !doc_ || !arg)
    return 0;
  arg[0] = static_cast<int32_t>(Model().LineAddress(line));
  arg[1] = static_cast<int32_t>(Model().LineAddress(line) + static_cast<uint32_t>(Model().LineSize()));
  return 1;
}

int CMemwinView::PrepareContextMenu(int, int, HMENU *menu) {
  WindowComponent *owner = static_cast<WindowComponent *>(component_);
  *menu = owner ? owner->Menu() : nullptr;
  return *menu != nullptr;
}

// Turns a pixel into the address of the cell under it; CellRect goes the other way. It fails
// before the first layout, when the line height is still 0.
bool CMemwinView::PointToAddress(int x, int y, bool ascii, uint32_t &address) {
  const MemoryDumpModel &m = Model();
  int lh = m.Metrics().lineHeight;
  if (lh <= 0 || y < kMemTopMargin)
    return false;
  int line = (y - kMemTopMargin) / lh;
  if (line >= m.LinesInSpace())
    return false;
  int k = m.CellAt(x, ascii);
  if (k < 0)
    return false;
  address = m.LineAddress(line) + static_cast<uint32_t>(k * m.WordSize());
  // The last line may reach past the end of the address space, so a cell on a shown line can still
  // be invalid.
  return address <= m.Highest();
}

void CMemwinView::OnKeyClick(unsigned key, int x, int y) {
  if (!doc_ || (key != 'A' && key != 'a'))
    return;
  uint32_t address = 0;
  int area = Model().AreaAt(x);
  if (area && PointToAddress(x, y, area == 2, address) && Model().FollowPointer(address))
    doc_->UpdateViews(0);
}

// A drag starts only on a cell that is already selected; a press anywhere else begins a new
// selection. The list of offers ends with 0.
int CMemwinView::BeginDrag(int x, int y, int *offers) {
  uint32_t address = 0;
  int area = doc_ ? Model().AreaAt(x) : 0;
  if (selecting_ || !area || !PointToAddress(x, y, area == 2, address) || !Model().Selected(address))
    return 0;
  offers[0] = REQ_SMEM;
  offers[1] = 0;
  return 1;
}

// The first offer that is understood wins, in the order given by the source of the drag.
int CMemwinView::AcceptDrop(int, int, int *offers, int *chosen) {
  for (int i = 0; offers && offers[i]; ++i)
    if (offers[i] == REQ_SMOD || offers[i] == REQ_SPC || offers[i] == REQ_SMEM) {
      *chosen = offers[i];
      return 1;
    }
  return 0;
}

void CMemwinView::OnDrop(int request, CTervalaView *target, int, int, int, int) {
  if (!target || target == this || !doc_ || !Model().SelectionActive())
    return;
  Argument arg;
  arg.first = static_cast<int32_t>(Model().SelFirst());
  // The selection keeps its last address inclusively, while the request expects an exclusive end.
  arg.second = static_cast<int32_t>(Model().SelLast() + 1);
  target->ExecuteRequest(REQ_SMEM, &arg, 1);
  (void)request;
}

void CMemwinView::OnScroll(int bar, int code, int position) {
  if (bar != WV_VSCROLL || !doc_)
    return;
  // Scrolling moves the cells away from under the editor, so its text is written to the old cell
  // first.
  CommitEditor();
  MemoryDumpModel &m = Model();
  // The line height is 0 until the first layout, and the page size below divides by it.
  int lh = std::max(1, m.Metrics().lineHeight);
  int moved = 0;
  switch (code) {
  case SB_LINEUP:
    moved = m.LineUp();
    break;
  case SB_LINEDOWN:
    moved = m.LineDown();
    break;
  case SB_PAGEUP:
    // One line fewer than fits keeps the old top line in sight: with a height of 405 and lines of
    // 20 the view goes back 400 / 20 - 1 = 19 lines, and at least one in a very low window.
    moved = m.PageUp(std::max(1, (height() - kMemTopMargin) / lh - 1), nullptr);
    break;
  case SB_PAGEDOWN:
    moved = m.PageDown(m.Metrics().lines);
    break;
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK:
    moved = m.Thumb(position);
    break;
  case SB_TOP:
    moved = m.Top_();
    break;
  case SB_BOTTOM:
    moved = m.BottomEnd();
    break;
  default:
    break;
  }
  if (moved)
    update();
}

// Commands that need a dialog are handled here because the view is its parent; the document gets
// the rest, and the base class what the document does not know.
bool CMemwinView::OnCommand(uint32_t id) {
  if (!doc_)
    return false;
  switch (id) {
  case ID_MEM_FILL:
    FillDialog();
    return true;
  case ID_MEM_PERIODICAL:
    RateDialog();
    return true;
  case ID_MEM_ADDRESS:
    AddressDialog();
    return true;
  default:
    return doc_->MenuCommand(id) || CTervalaView::OnCommand(id);
  }
}

int CMemwinView::UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) {
  // The base class answers first. For the window's own entries the check mark is read from the
  // document's menu, which UpdateChecks keeps in step with the model.
  if (CTervalaView::UpdateMenuCommand(id, enabled, checked))
    return 1;
  if (!doc_ || !doc_->menu)
    return 0;
  const MenuItem *item = doc_->menu->Find(id);
  if (!item)
    return 0;
  enabled = true;
  checked = item->checked;
  return 1;
}

void CMemwinView::OnUpdate(int hint) {
  // An update drops whatever is in the editor without writing it. Callers that want to keep the
  // text, such as SetWordSize, commit it beforehand.
  HideEditor();
  ShowSelectionSymbol();
  (void)hint;
  update();
}

bool CMemwinView::CellRect(uint32_t address, bool ascii, QRect &rect) {
  const MemoryDumpModel &m = Model();
  if (address < m.Top() || address > m.Bottom())
    return false;
  uint32_t offset = address - m.Top();
  int line = static_cast<int>(offset / static_cast<uint32_t>(m.LineSize()));
  int k = static_cast<int>(offset % static_cast<uint32_t>(m.LineSize())) / m.WordSize();
  const MemoryLayout &l = m.Metrics();
  if (ascii)
    rect = QRect(m.AsciiX(k), m.LineY(line), m.WordSize() * l.asciiWidth, l.lineHeight);
  else
    rect = QRect(m.CellX(k), m.LineY(line), l.cellTextWidth, l.lineHeight);
  return true;
}

void CMemwinView::OnDraw(TextPainter &painter, int clipTop, int clipBottom) {
  painter.Fill(0, 0, width(), height(), backgroundColour_);
  if (!doc_)
    return;
  // The layout is computed again at each paint, so changes of columns, format, word size or font
  // need only a call of update().
  DoLayout();
  DrawDump(painter, clipTop, clipBottom);
  if (auto *bar = findChild<QScrollBar *>(QStringLiteral("vbar"))) {
    // Moving the bar from code would otherwise emit its value signal and come back as a scroll
    // request in the middle of painting.
    QSignalBlocker block(bar);
    bar->setValue(Model().ScrollPosition());
  }
}

void CMemwinView::PrintPage(TextPainter &painter, int, int width, int height) {
  painter.Fill(0, 0, width, height, backgroundColour_);
  if (!doc_)
    return;
  // The lines from the top address laid out for the page; the window's layout comes back afterwards.
  Model().Layout(Metrics(), width, height);
  DrawDump(painter, 0, height);
  DoLayout();
  update();
}

// Draws into whatever layout the model holds, so the same code serves the window and the printed
// page. The caller must have computed the layout before.
void CMemwinView::DrawDump(TextPainter &painter, int clipTop, int clipBottom) {
  MemoryDumpModel &m = Model();
  const MemoryLayout &l = m.Metrics();
  if (l.lineHeight <= 0 || l.digitWidth <= 0)
    return;
  int perLine = m.CellsPerLine();
  int word = m.WordSize();
  int lines = m.LinesInSpace();
  for (int line = 0; line < lines; ++line) {
    int y = m.LineY(line);
    if (y + l.lineHeight < clipTop || y > clipBottom)
      continue;
    uint32_t base = m.LineAddress(line);
    if (m.showAddress) {
      char text[16];
      std::snprintf(text, sizeof text, "%0*X", l.addressDigits, base);
      painter.Text(1, y, text, textColour_, backgroundColour_);
    }
    for (int k = 0; k < perLine; ++k) {
      uint32_t a = base + static_cast<uint32_t>(k * word);
      // Near 0xFFFFFFFF the sum can wrap to a small address, which the first test recognises; the
      // second ends the line at the top of a smaller address space.
      if (a < base || a > m.Highest())
        break;
      MemoryCell cell = m.ReadCell(a);
      bool selected = m.Selected(a);
      // Taken with the test below, the order is: selection, then a read failure of status 2 or 3,
      // then the change mark, then normal text.
      COLORREF fg = selected                               ? kSelectedText
                    : cell.changed                         ? m.changedColour
                    : cell.status == 2 || cell.status == 3 ? kUnreadColour
                                                           : textColour_;
      if (!selected && (cell.status == 2 || cell.status == 3))
        fg = kUnreadColour;
      COLORREF bg = selected ? kSelectedBack : backgroundColour_;
      painter.Text(m.CellX(k), y, m.CellText(cell), fg, bg);
      if (m.showAscii) {
        // The characters are painted one by one at multiples of asciiWidth, so they stay in their
        // columns and agree with the hit test whatever width a glyph has.
        std::string chars = m.AsciiText(cell);
        for (int i = 0; i < word; ++i)
          painter.Text(m.AsciiX(k) + i * l.asciiWidth, y, chars.substr(static_cast<size_t>(i), 1), fg, bg);
      }
    }
  }
  // Watchpoint marks.
  CTRLPT_ControlPointList *points = GetTheControlPointList();
  if (points && lines > 0) {
    uint32_t first = m.Top();
    uint32_t last = std::min<uint32_t>(m.Highest(), m.LineAddress(lines - 1) + m.LineSize() - 1);
    for (CTRLPT_WatchPoint *wp : points->Watchpoints()) {
      uint32_t from = wp->GetAddress();
      // Both ends are inclusive, and a size of 0 or less still marks one address.
      uint32_t to = from + static_cast<uint32_t>(std::max<int32_t>(1, wp->GetSize())) - 1;
      if (to < first || from > last)
        continue;
      // Only the visible part is drawn. This also bounds the loop below to the lines on screen,
      // however large the watched range is.
      from = std::max(from, first);
      to = std::min(to, last);
      COLORREF colour = kWatchColours[std::clamp(wp->GetCPType(), 0, 2)];
      bool dashed = wp->GetDisableControlPoint() != 0;
      auto draw = [&](int x0, int x1, int y) {
        if (!dashed) {
          painter.Line(x0, y, x1, y, colour);
          return;
        }
        // A disabled watchpoint is drawn as dashes of three pixels with gaps of two; min keeps the
        // last dash from running past the end.
        for (int x = x0; x < x1; x += 5)
          painter.Line(x, y, std::min(x + 3, x1), y, colour);
      };
      // Line starts are counted from the top address, which need not be a multiple of the line
      // size. With the top at 0x1004, 16 bytes per line and `from` at 0x1020, the distance 28
      // leaves 12, so the line starts at 0x1014.
      for (uint32_t lineStart = from - (from - first) % static_cast<uint32_t>(m.LineSize());
           lineStart <= to;) {
        uint32_t lineEnd = lineStart + static_cast<uint32_t>(m.LineSize()) - 1;
        int line = static_cast<int>((lineStart - first) / static_cast<uint32_t>(m.LineSize()));
        int k0 = static_cast<int>((std::max(from, lineStart) - lineStart) / static_cast<uint32_t>(word));
        // Cells are marked whole: with word size 2, a watchpoint on bytes 3 and 4 of a line
        // underlines cells 1 and 2.
        int k1 = static_cast<int>((std::min(to, lineEnd) - lineStart) / static_cast<uint32_t>(word));
        int y = m.LineY(line) + l.lineHeight - 2;
        draw(m.CellX(k0), m.CellX(k1) + l.cellTextWidth, y);
        if (m.showAscii)
          draw(m.AsciiX(k0), m.AsciiX(k1) + word * l.asciiWidth, y);
        // The next start can wrap to 0 on the last line of the address space; without the check
        // the loop would never end there.
        uint32_t next = lineStart + static_cast<uint32_t>(m.LineSize());
        if (next < lineStart)
          break;
        lineStart = next;
      }
    }
  }
}

void CMemwinView::LButtonDown(int x, int y) {
  if (!doc_) {
    CTervalaView::LButtonDown(x, y);
    return;
  }
  int area = Model().AreaAt(x);
  uint32_t address = 0;
  if (!area || !PointToAddress(x, y, area == 2, address))
    return;
  // A press inside the selection is left to the base class so that it can become a drag; starting
  // a selection here would destroy what is to be dragged.
  if (Model().Selected(address)) {
    CTervalaView::LButtonDown(x, y);
    return;
  }
  CommitEditor();
  selecting_ = true;
  selectAscii_ = area == 2;
  // The anchor stays put while the mouse moves, so the selection can grow in either direction from
  // it.
  anchor_ = address;
  Model().Select(address, address + static_cast<uint32_t>(Model().WordSize()));
  ShowSelectionSymbol();
  update();
}

void CMemwinView::MouseMove(int x, int y, QPoint global) {
  if (!selecting_ || !doc_) {
    CTervalaView::MouseMove(x, y, global);
    return;
  }
  const MemoryDumpModel &m = Model();
  const MemoryLayout &l = m.Metrics();
  int left = selectAscii_ ? l.asciiX : l.firstX;
  int right = selectAscii_ ? l.asciiX + m.LineSize() * l.asciiWidth - 1 : l.cellsEnd - 1;
  // A pointer outside the column or the lines counts as being on the nearest edge, so the
  // selection goes on following it. The column is the one where the press happened.
  x = std::clamp(x, left, right);
  y = std::clamp(y, kMemTopMargin, kMemTopMargin + std::max(1, m.LinesInSpace()) * l.lineHeight - 1);
  uint32_t address = 0;
  if (!PointToAddress(x, y, selectAscii_, address))
    return;
  uint32_t first = std::min(anchor_, address), last = std::max(anchor_, address);
  // The end lies behind the last cell: with word size 4, an anchor at 0x1008 and the pointer on
  // 0x1000 the selection is 0x1000 to 0x100C, exclusive.
  Model().Select(first, last + static_cast<uint32_t>(m.WordSize()));
  update();
}

void CMemwinView::LButtonUp(int x, int y, QPoint global) {
  if (!selecting_) {
    CTervalaView::LButtonUp(x, y, global);
    return;
  }
  selecting_ = false;
  // The symbol is looked up when the button is released and not for each mouse move.
  ShowSelectionSymbol();
}

void CMemwinView::LButtonDblClk(int x, int y) {
  if (!doc_)
    return;
  int area = Model().AreaAt(x);
  uint32_t address = 0;
  if (!area || !PointToAddress(x, y, area == 2, address)) {
    HideEditor();
    return;
  }
  // Ends a selection begun by the press, so that later mouse moves do not extend it while the
  // editor is open.
  selecting_ = false;
  OpenEditor(address, area == 2);
}

void CMemwinView::OpenEditor(uint32_t address, bool ascii) {
  HideEditor();
  QRect rect;
  // An address outside the lines shown has no rectangle, and no editor is opened for it.
  if (!doc_ || !CellRect(address, ascii, rect))
    return;
  MemoryCell cell = Model().ReadCell(address);
  int limit = ascii ? Model().WordSize() : Model().Digits();
  editor_ = new MemoryCellEdit(this, address, ascii, limit);
  if (font_)
    editor_->setFont(*font_);
  editor_->setGeometry(rect.adjusted(0, 0, 2, 0));
  editor_->setText(QString::fromStdString(ascii ? Model().AsciiText(cell) : Model().CellText(cell)));
  // With everything selected, the first character typed replaces the whole old text; later ones
  // overwrite one at a time.
  editor_->selectAll();
  editor_->show();
  editor_->setFocus();
}

void CMemwinView::HideEditor() {
  if (!editor_)
    return;
  MemoryCellEdit *editor = editor_;
  // Cleared before hide(), because hiding the focused editor sends it a focus-out event that can
  // lead to CommitEditor, which then finds no editor and returns. Deletion is deferred since this
  // is often called from the editor's own key handler.
  editor_ = nullptr;
  editor->hide();
  editor->deleteLater();
}

// False means that the text was refused and the editor should stay on its cell. `tell` chooses
// between a message box and a quiet refusal.
bool CMemwinView::EditorWrite(bool tell) {
  if (!editor_ || !doc_)
    return false;
  std::string text = editor_->text().toStdString();
  bool digits = true;
  // Only number cells are checked for digits; in the ASCII column each character stands for its
  // code.
  if (!editor_->Ascii())
    MemoryDumpModel::Parse(text, Model().Format(), &digits);
  if (!digits) {
    if (tell) {
      static const char *const kRefusals[] = {
          "", "Not a binary", "Not an octal", "Not a decimal", "Not a decimal", "Not a hexadecimal"};
      int format = Model().Format();
      WN_MessageBox(kRefusals[format >= MF_BIN && format <= MF_HEX ? format : MF_HEX], "ERROR",
                    MB_OK | MB_ICONERROR);
      // The box may have taken the editor away (a scroll or a size change writes and hides it).
      if (editor_) {
        editor_->StartOver();
        editor_->selectAll();
        editor_->setFocus();
      }
    }
    return false;
  }
  // The first character becomes the highest byte: "AB" gives 0x4142, and a lone "A" gives 0x41.
  // The value is turned back into text in the current format because WriteText parses that format.
  if (editor_->Ascii()) {
    uint32_t value = 0;
    for (unsigned char c : text)
      value = (value << 8) | c;
    MemoryCell cell;
    cell.value = value;
    cell.status = 1;
    text = Model().CellText(cell);
  }
  std::string refusal;
  if (!Model().WriteText(editor_->Address(), text, &refusal)) {
    if (refusal.empty() || !tell) {
      QApplication::beep();
    } else {
      WN_MessageBox(refusal.c_str(), "ERROR", MB_OK | MB_ICONERROR);
      // The cell shows what the target holds there, not the text it refused.
      if (editor_) {
        if (const MemoryCell *cell = Model().Cached(editor_->Address()))
          editor_->setText(
              QString::fromStdString(editor_->Ascii() ? Model().AsciiText(*cell) : Model().CellText(*cell)));
        editor_->StartOver();
        editor_->selectAll();
        editor_->setFocus();
      }
      update();
      return false;
    }
  }
  update();
  return true;
}

// An editor in which nothing was typed is closed without a write to the target.
void CMemwinView::CommitEditor() {
  if (!editor_)
    return;
  // Scrolling, resizing or leaving the view: a refused text is dropped without a box in the middle of it.
  if (editor_->Typed() > 0)
    EditorWrite(false);
  HideEditor();
}

void CMemwinView::EditorNext() {
  if (!editor_ || !doc_)
    return;
  // Both are copied first, since EditorWrite can open a box during which the editor disappears.
  uint32_t address = editor_->Address();
  bool ascii = editor_->Ascii();
  if (!EditorWrite())
    return;
  MemoryDumpModel &m = Model();
  uint32_t next = address + static_cast<uint32_t>(m.WordSize());
  // At the end of the address space (including the wrap past 0xFFFFFFFF) or of the cache, the
  // editor stays open on the cell just written.
  if (next < address || next > m.Highest() || !m.Cached(next))
    return;
  int lines = m.LinesInSpace();
  uint32_t line = (next - m.Top()) / static_cast<uint32_t>(m.LineSize());
  // Scrolling has to come before OpenEditor, which places the editor by the current top address.
  if (static_cast<int>(line) >= lines - 1 && next % static_cast<uint32_t>(m.LineSize()) == 0) {
    // The next line is at the bottom: scroll one line, the editor stays on its row.
    if (!m.LineDown())
      return;
  }
  OpenEditor(next, ascii);
}

// ---- Dialogs ----

std::string FillValueRefusal(uint32_t value, int wordSize, bool hex) {
  // Four bytes hold any 32-bit value, and the shift below would be undefined for a width of 32
  // bits.
  if (wordSize <= 0 || wordSize >= 4)
    return {};
  const uint32_t top = uint32_t(1) << (8 * wordSize);
  // Accepts the unsigned range and the negative numbers of the same width. For a byte that is 0 to
  // 255 and -128 to -1, so 0xFFFFFF80 passes while 256 and -129 are refused.
  if (value < top || (int32_t(value) < 0 && int32_t(value) >= -int32_t(top >> 1)))
    return {};
  // The value as the user wrote it: a decimal one in decimal.
  char number[16];
  if (hex)
    std::snprintf(number, sizeof number, "0x%X", value);
  else
    std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(value));
  char text[64];
  std::snprintf(text, sizeof text, "%s does not fit %s (%d bits)", number,
                wordSize == 1 ? "a byte" : "a word", 8 * wordSize);
  return text;
}

// Returns an empty string and fills `entry` when all three texts are good. Otherwise the message
// is returned, `entry` is left alone and `field` tells which input to correct.
std::string FillDialogCheck(bool hex, const std::string texts[3], FillEntry &entry, int &field, int wordSize) {
  static const char *kNames[] = {"From", "To", "Value"};
  uint32_t values[3] = {};
  // The output parameter is itself the loop counter, so an early return leaves it on the field
  // that failed.
  for (field = 0; field < 3; ++field) {
    const std::string &text = texts[field];
    if (hex) {
      // Hexadecimal input is digits only, without a 0x prefix. At most eight of them keep the
      // value within 32 bits and std::stoul from throwing.
      if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
          text.size() > 8)
        return std::string(kNames[field]) + ": Not a hexadecimal";
      values[field] = static_cast<uint32_t>(std::stoul(text, nullptr, 16));
    } else {
      bool ok = false;
      if (!text.empty()) {
        tagSC_Scanner *scanner = DSC_InitScanner(nullptr);
        tagSC_Reader *reader = scanner ? SC_StringReader(scanner, text.c_str()) : nullptr;
        if (reader) {
          ExpVal value{};
          // The parser works from the current token, so the first one must be scanned before the
          // expression is evaluated.
          reader->token = DSC_Scan(reader);
          // The end test refuses input with something left over after a valid expression. The
          // reader is closed before the scanner it was made from.
          ok = DSC_Expression(reader, value, 1, QualIdentEval) && DSC_EndReached(reader);
          values[field] = static_cast<uint32_t>(value.lval);
          SC_CloseReader(reader);
        }
        if (scanner)
          SC_Close(scanner);
      }
      if (!ok)
        return std::string(kNames[field]) + ": Error in expression";
    }
  }
  // The addresses are compared unsigned. Equal ones are accepted, as the To address belongs to the
  // range.
  if (values[1] < values[0]) {
    field = 1;
    char text[80];
    std::snprintf(text, sizeof text, "To: 0x%X lies below the From address 0x%X", values[1], values[0]);
    return text;
  }
  std::string refusal = FillValueRefusal(values[2], wordSize, hex);
  if (!refusal.empty()) {
    field = 2;
    return "Value: " + refusal;
  }
  field = -1;
  entry = FillEntry{values[0], values[1], values[2]};
  return {};
}

FillForm::FillForm(QWidget *parent, int wordSize) : QDialog(parent), wordSize_(wordSize) {
  setWindowTitle(QStringLiteral("Fill Memory"));
  setObjectName(QStringLiteral("dialog221"));
  auto *layout = new QVBoxLayout(this);
  auto *form = new QFormLayout;
  static const char *kLabels[] = {"from Address:", "to Address:", "Value:"};
  for (int i = 0; i < 3; ++i) {
    auto *row = new QHBoxLayout;
    fields[i] = new QLineEdit(this);
    fields[i]->setObjectName(QString::number(1000 + i));
    units_[i] = new QLabel(gFillHex ? QStringLiteral("hex") : QString(), this);
    units_[i]->setObjectName(QString::number(1005 + i));
    row->addWidget(fields[i]);
    row->addWidget(units_[i]);
    form->addRow(QString::fromLatin1(kLabels[i]), row);
  }
  layout->addLayout(form);
  hexBox = new QCheckBox(QStringLiteral("Hex Format"), this);
  hexBox->setObjectName(QStringLiteral("1004"));
  hexBox->setChecked(gFillHex);
  layout->addWidget(hexBox);
  // The unit labels follow the box, but texts already entered are not converted; they are read in
  // whichever form is chosen at OK.
  connect(hexBox, &QCheckBox::toggled, this, [this](bool on) {
    for (QLabel *unit : units_)
      unit->setText(on ? QStringLiteral("hex") : QString());
  });
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The base accept runs only after the check, so a wrong input keeps the dialog open with the focus
// on the field concerned.
void FillForm::accept() {
  std::string texts[3];
  for (int i = 0; i < 3; ++i)
    texts[i] = fields[i]->text().toStdString();
  int field = -1;
  std::string error = FillDialogCheck(hexBox->isChecked(), texts, entry, field, wordSize_);
  if (!error.empty()) {
    WN_MessageBox(error.c_str(), "ERROR", MB_OK | MB_ICONERROR);
    fields[std::clamp(field, 0, 2)]->setFocus();
    return;
  }
  // The choice is remembered for the next dialog only when this one is accepted with valid input.
  gFillHex = hexBox->isChecked();
  QDialog::accept();
}

void CMemwinView::FillDialog() {
  FillForm form(this, doc_ ? doc_->model.WordSize() : 4);
  if (form.exec() != QDialog::Accepted || !doc_)
    return;
  std::string refusal;
  if (!doc_->Fill(form.entry.from, form.entry.to, form.entry.value, &refusal) && !refusal.empty()) {
    WN_MessageBox(refusal.c_str(), "ERROR", MB_OK | MB_ICONERROR);
    return;
  }
  // Gives a line such as "Memory<fill 0x100..0x1FF 0x0".
  std::string command = std::string(component_ ? component_->Name() : "Memory") + "<fill 0x" +
                        Hex(form.entry.from) + "..0x" + Hex(form.entry.to) + " 0x" + Hex(form.entry.value);
  LogCmd(command.c_str());
}

void CMemwinView::RateDialog() {
  // The form works in tenths of a second and the document in milliseconds: a rate of 1500 is shown
  // as 15.
  UpdateRateForm form(this, doc_->rate / 100, "dialog222");
  if (form.exec() == QDialog::Accepted)
    doc_->SetRate(form.rate * 100, true);
  // The mode is switched even when the dialog is cancelled; the rate then stays as it was.
  doc_->SetMode(MM_PERIODICAL, true);
}

void CMemwinView::AddressDialog() {
  DLG_ShowAddress dialog(this, "Display Address", "Address:", "hex", DSC_Expression, "Hex Format");
  dialog.hex = gAddressHex ? 1 : 0;
  char text[16];
  // Without the hexadecimal option the text is evaluated as an expression, so the 0x prefix is
  // needed for the last address to be read back as the same number.
  std::snprintf(text, sizeof text, gAddressHex ? "%X" : "0x%X", gLastAddress);
  dialog.text = text;
  if (dialog.DoModal() != IDOK || !doc_)
    return;
  gAddressHex = dialog.hex != 0;
  // The dialog delivers the result in a different member for each input form. Both globals are
  // updated only after OK.
  gLastAddress = dialog.hex ? dialog.hexValue : static_cast<uint32_t>(dialog.value.lval);
  ShowRange(gLastAddress, gLastAddress + static_cast<uint32_t>(Model().WordSize()));
  std::string command = std::string(component_ ? component_->Name() : "Memory") + " < attributes address 0x" +
                        Hex(gLastAddress);
  LogCmd(command.c_str());
}
