// The data window's view: rows of the top list with their fold boxes, the value editor, the expression
// and update-rate dialogs, the context menu, the selected line's status, and drag and drop of requests.
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/symbols.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/viewprint.h"
#include "debugger/windows/data/data.h"

namespace {

// keyPressEvent translates Qt::Key_Delete into this code, so KeyDown and OnKeyClick test the same
// value.
constexpr unsigned kDeleteKey = 46;

// Blanks and tabs are cut at both ends while inner ones stay: in "  a b " b is 2 and e is 4, which
// gives "a b". Empty or all-blank text has no first position and comes back empty.
std::string Trimmed(const std::string &text) {
  size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

} // namespace

// ---- DataValueEdit ----

DataValueEdit::DataValueEdit(CDatawinView *view) : QLineEdit(view), view_(view) {
  setFrame(false);
  setObjectName(QStringLiteral("valueEditor"));
}

// QWidget uses Tab to move the focus before keyPressEvent sees it, so Tab is caught here and
// handed on directly. Without this the Tab case below would not be reached.
bool DataValueEdit::event(QEvent *event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Tab) {
    keyPressEvent(static_cast<QKeyEvent *>(event));
    return true;
  }
  return QLineEdit::event(event);
}

// Escape drops the typed text, Return and Enter write it, and Tab writes it and moves on to the
// next line. These keys do not reach QLineEdit.
void DataValueEdit::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Escape:
    view_->HideEditor();
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    view_->EditorWrite(false);
    return;
  case Qt::Key_Tab:
    view_->EditorWrite(true);
    return;
  default:
    QLineEdit::keyPressEvent(event);
  }
}

// ---- the dialogs ----

ExpressionForm::ExpressionForm(QWidget *parent, const std::string &text) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Edit Expression"));
  setObjectName(QStringLiteral("dialog212"));
  auto *layout = new QVBoxLayout(this);
  edit = new QLineEdit(QString::fromStdString(text), this);
  edit->setObjectName(QStringLiteral("211"));
  edit->setMaxLength(512);
  layout->addWidget(edit);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Trimming makes a blank entry equal to an empty one, which the callers give a meaning of their
// own: adding ignores it, editing deletes the line.
std::string ExpressionForm::Text() const { return Trimmed(edit->text().toStdString()); }

// ---- CDatawinView ----

CDatawinView::CDatawinView(QWidget *parent) : CMyListView(parent) {
  // A starting width in pixels; OnDraw raises it to the widest name it meets and does not lower it
  // again.
  nameWidthHint_ = 100;
  levelHint_ = 0;
  SetHelpContextFromArea(200);
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->setObjectName(QStringLiteral("hbar"));
  // Positions count character widths, not pixels. The limits must match the clamp in OnScroll.
  hbar_->setRange(0, 80);
  hbar_->hide();
  ConnectScrollBar(hbar_, WV_HSCROLL);
}

void CDatawinView::PlaceHorizontalBar() {
  int height = hbar_->sizeHint().height();
  hbar_->setGeometry(0, this->height() - height, ClientWidth(), height);
  // setValue would otherwise emit a change signal and report the position just stored as a new
  // scroll.
  QSignalBlocker block(hbar_);
  hbar_->setValue(hpos_);
}

// The editor is also a child of this view; deleting it first takes it off the child list, so Qt
// does not delete it a second time.
CDatawinView::~CDatawinView() { delete editor_; }

void CDatawinView::ClearLineStatus() {
  if (headLine_)
    headLine_->SetFieldText(0, " ", 0);
}

void CDatawinView::UpdateSelectionStatus() {
  // The model can still name a selected node whose own flag is off, so both are tested. With a
  // line really selected, its status text stays.
  DataModel *data = Data();
  if (!data || !data->Selected() || !data->Selected()->selected)
    ClearLineStatus();
}

void CDatawinView::ShowLineStatus(int row) {
  // Rows here count from the top line shown. A memory address is tried first, then a register;
  // expression lines have no item and blank the field. An item of 4 bytes at 0x1000 reads
  // "Address: 1000    Size: 4".
  DataModel *data = Data();
  DataLine *line = data ? data->Line(row) : nullptr;
  if (!headLine_)
    return;
  Address at{};
  char registerName[64] = {};
  int32_t reg = 0;
  char text[160];
  if (!line || !line->item) {
    ClearLineStatus();
  } else if (line->item->GetAddress(&at)) {
    std::snprintf(text, sizeof text, "Address: %0X    Size: %d", at.address, line->size);
    headLine_->SetFieldText(0, text, 0);
  } else if (line->item->GetRegister(registerName, &reg)) {
    std::snprintf(text, sizeof text, "Register: { %s }    Size: %d", registerName, line->size);
    headLine_->SetFieldText(0, text, 0);
  } else {
    ClearLineStatus();
  }
}

// The expression commands act on the row stored by PrepareContextMenu, which need not be the
// selected one. Other commands go to the document first and to the base class if it declines.
bool CDatawinView::OnCommand(uint32_t id) {
  switch (id) {
  case ID_DATA_OPEN_MODULE:
    OpenModuleDialog();
    return true;
  case ID_DATA_ADD_EXPRESSION:
    AddExpressionDialog();
    return true;
  case ID_DATA_DELETE_EXPRESSION:
    DeleteExpression(contextLine_);
    return true;
  case ID_DATA_EDIT_EXPRESSION:
    EditExpressionDialog(contextLine_);
    return true;
  default:
    return (Doc() && Doc()->OnCommand(id)) || CMyListView::OnCommand(id);
  }
}

int CDatawinView::UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) {
  if (CMyListView::UpdateMenuCommand(id, enabled, checked))
    return 1;
  // The window's own items as the document marks them.
  HMENU menu = component_ ? static_cast<WindowComponent *>(component_)->Menu() : nullptr;
  const MenuItem *item = menu ? menu->Find(id) : nullptr;
  // An unknown id or a submenu answers 0 and sets neither flag here.
  if (!item || item->IsPopup())
    return 0;
  enabled = item->enabled;
  checked = item->checked;
  return 1;
}

void CDatawinView::PrintPage(TextPainter &painter, int page, int width, int height) {
  DataModel *data = Data();
  if (!data)
    return;
  // Pages count from zero: with 40 rows on a page, page 2 starts at list index 80. If the model
  // refuses that index, the page holds just the background.
  int rows = PrintRows(height);
  // The rows of the page from the left edge; the window's own scroll position comes back afterwards.
  int top = data->TopIndex(), xOrigin = data->xOrigin;
  data->xOrigin = 0;
  data->metrics = metrics_;
  data->ComputeValueColumn();
  painter.Fill(0, 0, width, height, backgroundColour_);
  if (data->TopToIndex(page * rows)) {
    data->GoTop();
    for (int y = topMargin_, row = 0; row < rows && data->Current(); ++row, y += listRowHeight_) {
      data->DrawLine(y, painter, width, nameWidthHint_, levelHint_, this);
      data->Next();
    }
  }
  data->TopToIndex(top);
  data->xOrigin = xOrigin;
}

// The editor lies over a row that may now show something else. The width is forgotten because
// OnDraw can only raise it; otherwise a wide row that is gone would keep the scroll bar up.
void CDatawinView::OnUpdate(int hint) {
  HideEditor();
  CMyListView::OnUpdate(hint);
  widestLine_ = 0;
  hbarPending_ = true;
}

void CDatawinView::OnDraw(TextPainter &painter, int clipTop, int clipBottom) {
  DataModel *data = Data();
  if (data) {
    // The metrics must be set before the value column is computed from them, and both before the
    // base class paints the rows.
    data->metrics = metrics_;
    data->ComputeValueColumn();
    data->widestLine = 0;
    int deepest = 0;
    // The whole list is measured, not just the visible part, so the columns do not shift while
    // scrolling vertically. The level hint follows the deepest line in both directions.
    for (ListNode *n = data->First(); n; n = n->next) {
      deepest = std::max(deepest, static_cast<DataLine *>(n)->level);
      nameWidthHint_ = std::max(nameWidthHint_, metrics_.TextWidth(n->name));
    }
    levelHint_ = deepest;
  }
  CMyListView::OnDraw(painter, clipTop, clipBottom);
  if (!data)
    return;
  // A wider type just below the window shows once the list scrolls: the bar leaves room for it.
  int painted = (bottom_ - topMargin_) / std::max(1, listRowHeight_);
  DataLine *last = painted > 0 ? data->Line(painted - 1) : nullptr;
  if (hbarShown_ && last && last->next) {
    // Compares the types of the last full row and the line below it: with 40 and 70 pixels, 30 are
    // added to the widest line.
    int wider =
        metrics_.TextWidth(static_cast<DataLine *>(last->next)->type) - metrics_.TextWidth(last->type);
    if (wider > 0)
      data->widestLine += wider;
  }
  if (data->widestLine > widestLine_) {
    widestLine_ = data->widestLine;
    hbarPending_ = true;
  }
  // Runs after the paint because the width is known only then. It may ask for another paint, but
  // by then the position is 0, so this does not repeat endlessly.
  EvaluateHorizontalBar();
}

void CDatawinView::UpdateRows(int firstRow, int secondRow) {
  // Only while the list is shallow; deeper lists repaint as a whole.
  if (levelHint_ > deepUpdateLimit_) {
    update();
    return;
  }
  // The rows may come in either order, and those between them are repainted too: 5 and 3 at a
  // height of 16 give a strip 48 pixels high, starting 48 below the margin.
  int first = std::min(firstRow, secondRow), second = std::max(firstRow, secondRow);
  update(0, topMargin_ + first * listRowHeight_, width(), (second - first + 1) * listRowHeight_);
}

void CDatawinView::EvaluateHorizontalBar() {
  if (!hbarPending_)
    return;
  hbarPending_ = false;
  // A line exactly as wide as the client area needs no bar.
  if (ClientWidth() < widestLine_) {
    hbarShown_ = true;
    PlaceHorizontalBar();
    hbar_->show();
    return;
  }
  hbarShown_ = false;
  hbar_->hide();
  // Without its bar the user could not scroll back, so a shifted list returns to the left edge.
  if (hpos_ != 0) {
    hpos_ = 0;
    if (DataModel *data = Data())
      data->xOrigin = 0;
    update();
  }
}

void CDatawinView::OnScroll(int bar, int code, int position) {
  if (bar == WV_VSCROLL) {
    // The editor was placed over one row's cell and does not move with the list.
    HideEditor();
    CMyListView::OnScroll(bar, code, position);
    return;
  }
  if (bar != WV_HSCROLL || code > SB_THUMBTRACK)
    return;
  int m = std::max(1, metrics_.maxWidth);
  // A page is one character less than fits, so a column stays in view as a guide: 400 pixels at 8
  // per character give 49 steps.
  int page = std::max(1, ClientWidth() / m - 1);
  int pos = hpos_;
  switch (code) {
  case SB_LINELEFT:
    pos -= 1;
    break;
  case SB_LINERIGHT:
    pos += 1;
    break;
  case SB_PAGELEFT:
    pos -= page;
    break;
  case SB_PAGERIGHT:
    pos += page;
    break;
  default:
    // The remaining codes are those of the thumb, which bring the position itself.
    pos = position;
    break;
  }
  pos = std::clamp(pos, 0, 80);
  if (pos == hpos_)
    return;
  // hpos_ and the model's xOrigin must change together, since rows are painted from the latter:
  // position 3 at 8 pixels per character gives -24.
  hpos_ = pos;
  if (DataModel *data = Data())
    data->xOrigin = -(hpos_ * m);
  PlaceHorizontalBar();
  update();
}

void CDatawinView::resizeEvent(QResizeEvent *event) {
  HideEditor();
  CMyListView::resizeEvent(event);
  // The client width has changed, so the next paint decides again whether the bar is needed.
  hbarPending_ = true;
}

void CDatawinView::OnActivateView(bool active) {
  // Hiding does not write: text typed but not confirmed is dropped when the activation changes.
  HideEditor();
  CMyListView::OnActivateView(active);
}

bool CDatawinView::InValueCell(int x, int y) {
  DataModel *data = Data();
  if (!data || y < topMargin_)
    return false;
  int row = RowOf(y);
  ListRect cell;
  // y is first snapped to the top of its row, because GetValueRect expects a row top and not the
  // pointer's position.
  data->GetValueRect(&cell, listRowHeight_, columnWidth_, topMargin_ + row * listRowHeight_);
  return cell.Contains(x, y);
}

int CDatawinView::GetLineArgument(int row, int request, int32_t *arg) {
  DataModel *data = Data();
  DataLine *line = data ? data->Line(row) : nullptr;
  Address at{};
  if (request != REQ_SMEM || !line || !line->item || !line->item->GetAddress(&at))
    return 0;
  // The range is half open: 4 bytes at 0x1000 give 0x1000 and 0x1004. arg needs room for two
  // values and stays untouched when 0 is returned, as for expression and register lines.
  arg[0] = int32_t(at.address);
  arg[1] = int32_t(at.address + uint32_t(line->size));
  return 1;
}

// ---- the value editor ----

void CDatawinView::OpenEditor(int row) {
  DataModel *data = Data();
  DataLine *line = data ? data->Line(row) : nullptr;
  if (!line)
    return;
  // The old editor may be the one whose key moves the edit on: it goes once its event is done.
  if (editor_) {
    editor_->hide();
    editor_->deleteLater();
  }
  editor_ = new DataValueEdit(this);
  // EditorWrite takes the row from here, not from the selection.
  editor_->row = row;
  ListRect cell;
  data->GetValueRect(&cell, listRowHeight_, columnWidth_, topMargin_ + row * listRowHeight_);
  editor_->setGeometry(cell.left, cell.top, std::max(1, cell.right - cell.left),
                       std::max(1, cell.bottom - cell.top));
  if (font_)
    editor_->setFont(*font_);
  std::string value = data->EditText(line);
  if (data->format == DF_SYMBOLIC) {
    // Blanks in front as wide as the cell, so that the value starts out right-aligned.
    int space = std::max(1, metrics_.TextWidth(" "));
    // A cell of 80 pixels and a blank of 4 give 20 blanks. The selection then starts at 20, so
    // typing replaces the value and leaves the padding.
    size_t blanks = size_t(std::max(0, cell.right - cell.left) / space);
    editor_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    editor_->setMaxLength(512);
    editor_->setText(QString::fromStdString(std::string(blanks, ' ') + value));
    editor_->setSelection(int(blanks), int(value.size()));
  } else {
    editor_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editor_->setText(QString::fromStdString(value));
    editor_->selectAll();
  }
  editor_->show();
  editor_->setFocus();
  // HideEditor and EditorWrite go by this flag, not by the widget's visibility.
  editorShown_ = true;
}

void CDatawinView::HideEditor() {
  if (editor_ && editorShown_) {
    // Cleared before the focus moves, so a nested call finds nothing to do. The widget is only
    // hidden, since its own key handler may still be running; OpenEditor or the destructor
    // disposes of it.
    editorShown_ = false;
    editor_->hide();
    setFocus();
  }
}

void CDatawinView::EditorWrite(bool next) {
  DataModel *data = Data();
  if (!editor_ || !editorShown_ || !data)
    return;
  // Row and text are copied now, before the editor is hidden or replaced.
  int row = editor_->row;
  std::string text = editor_->text().toStdString();
  // Nothing written (no digit of the format, an expression that is not defined): the editor stays, and the
  // status says why where the model knows.
  data->writeError.clear();
  if (!data->WriteValue(this, text.c_str(), row, listRowHeight_, columnWidth_, 0)) {
    if (headLine_ && !data->writeError.empty())
      headLine_->SetFieldText(0, data->writeError.c_str(), 0);
    return;
  }
  ClearLineStatus(); // no longer the reason of a refusal before
  HideEditor();
  update();
  if (!next)
    return;
  DataLine *line = data->Line(row);
  if (!line || !line->next)
    return;
  auto *following = static_cast<DataLine *>(line->next);
  // Tab moves on to a scalar line only. Before any other kind it stops here, with the value
  // already written.
  if (following->kind != DK_SCALAR)
    return;
  int shownRows = std::max(1, (ClientHeight() - topMargin_) / listRowHeight_);
  int nextRow = row + 1;
  // At the bottom the list scrolls one line and the next line takes over the same row: with 20
  // rows shown, row 19 is edited again at 19. The scroll must precede SelectRow and OpenEditor,
  // which count from the top line.
  if (nextRow >= shownRows) {
    OnScroll(WV_VSCROLL, SB_LINEDOWN, 0);
    nextRow = row;
  }
  SelectRow(nextRow);
  OpenEditor(nextRow);
}

void CDatawinView::LinesChanged() {
  // For a changed number of lines: the range is computed first, as the scroll bar depends on it.
  ComputeRange();
  UpdateScrollBar();
  update();
}

void CDatawinView::SelectRow(int row) {
  DataModel *data = Data();
  if (!data)
    return;
  // The old mark is removed first so that two lines are not selected at once.
  data->Deselect();
  data->Select(row);
  selectedLine_ = row;
  ShowLineStatus(row);
  update();
}

// ---- mouse and keys ----

void CDatawinView::LButtonDown(int x, int y) {
  // A click outside the editor gives up the typed text.
  HideEditor();
  CMyListView::LButtonDown(x, y);
  DataModel *data = Data();
  if (!data || y < topMargin_)
    return;
  int row = RowOf(y);
  ListRect box;
  data->GetFoldRect(row, &box, listRowHeight_);
  // Lines without a fold box return an empty rectangle. Range and scroll bar are renewed only if
  // the fold really changed.
  if (!box.Empty() && box.Contains(x, y) && Doc()->ToggleFold(row))
    LinesChanged();
}

void CDatawinView::LButtonDblClk(int x, int y) {
  DataModel *data = Data();
  if (!data)
    return;
  int row = RowOf(y);
  // The margin and the space below the last line belong to no line, so a double click there offers
  // a new expression.
  if (y < topMargin_ || y >= bottom_ || !data->Line(row)) {
    AddExpressionDialog();
    return;
  }
  if (data->Deselect()) {
    RepaintRow(selectedLine_);
    RepaintRow(row);
    ClearLineStatus();
  }
  DataLine *line = data->Line(row);
  // Structured and string lines have no single value to edit; they open through their fold box.
  if (line->kind == DK_STRUCTURED || line->kind == DK_STRING)
    return;
  if (line->kind == DK_EXPRESSION) {
    EditExpressionDialog(row);
    return;
  }
  OpenEditor(row);
  data->Select(row);
  selectedLine_ = row;
}

int CDatawinView::SelectedRowShown() {
  DataModel *data = Data();
  if (!data || !data->Selected() || !data->Selected()->selected)
    return -1;
  int index = data->IndexOf(data->Selected());
  int top = data->TopIndex();
  int shown = std::max(1, (ClientHeight() - topMargin_) / listRowHeight_);
  // Returns the selected line's row, scrolling it into view if needed: index 30 with top 5 and 20
  // rows shown lies outside 5 to 24, so the list moves to it.
  if (index < top || index >= top + shown) {
    data->TopToIndex(index);
    // The base version is named on purpose: this class's own OnUpdate would also close the editor
    // and discard the measured width.
    CMyListView::OnUpdate(0);
    top = data->TopIndex();
  }
  return index - top;
}

void CDatawinView::KeyDown(unsigned key, bool ctrl) {
  DataModel *data = Data();
  // During a drag the row is -1 and keys pass to the base class. Otherwise a selected line out of
  // view is scrolled in by any key, since this comes before the key is tested.
  int row = drag_.ButtonDown() ? -1 : SelectedRowShown();
  if (row < 0 || (key != VK_UP && key != VK_DOWN && key != kDeleteKey)) {
    CTervalaView::KeyDown(key, ctrl);
    return;
  }
  ListNode *selected = data->Selected();
  int shown = std::max(1, (ClientHeight() - topMargin_) / listRowHeight_);
  if (key == kDeleteKey) {
    data->Deselect();
    RepaintRow(row);
    // Acts on expression lines only; on other kinds the Delete key just removes the selection.
    DeleteExpression(row);
    return;
  }
  if (key == VK_UP) {
    if (selected == data->First())
      return;
    if (row == 0) {
      OnScroll(WV_VSCROLL, SB_LINEUP, 0);
      // After scrolling up by one, the selected line sits at row 1, so the line above it is row 0.
      row = 1;
    }
    SelectRow(row - 1);
    return;
  }
  // Down.
  if (selected == data->Last()) {
    OnScroll(WV_VSCROLL, SB_LINEDOWN, 0);
    // The last line stays selected, but the scroll may have moved it, so its row is worked out
    // from the new top.
    SelectRow(data->IndexOf(selected) - data->TopIndex());
    return;
  }
  if (row + 1 >= shown) {
    OnScroll(WV_VSCROLL, SB_LINEDOWN, 0);
    SelectRow(row);
  } else {
    SelectRow(row + 1);
  }
}

void CDatawinView::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Delete) {
    KeyDown(kDeleteKey, false);
    return;
  }
  CMyListView::keyPressEvent(event);
}

void CDatawinView::OnKeyClick(unsigned key, int, int y) {
  DataModel *data = Data();
  if (!data || y < topMargin_)
    return;
  // The key applies to the line under the pointer, whether or not it is selected.
  int row = RowOf(y);
  if (key == kDeleteKey) {
    DeleteExpression(row);
    return;
  }
  int32_t range[2];
  if ((key == 'A' || key == 'a') && GetLineArgument(row, REQ_SMEM, range)) {
    Argument arg;
    arg.first = range[0];
    arg.second = range[1];
    if (Context *context = GetTheContext())
      context->Execute(REQ_SMEM, &arg);
    data->RebindToModuleFrame();
  }
}

// ---- drag and drop ----

int CDatawinView::BeginDrag(int x, int y, int *offers) {
  // The current line is used without a null test, so it may be read only after the base class has
  // answered 1.
  if (CMyListView::BeginDrag(x, y, offers) != 1)
    return 0;
  auto *line = static_cast<DataLine *>(Model()->Current());
  if (line->kind == DK_EXPRESSION)
    return 2;
  // Dragging from the value cell offers a write, from elsewhere on the line its memory range. The
  // zero ends the list that AcceptDrop walks.
  offers[0] = InValueCell(x, y) ? REQ_WRITE : REQ_SMEM;
  offers[1] = 0;
  return 1;
}

int CDatawinView::AcceptDrop(int, int, int *offers, int *chosen) {
  DataModel *data = Data();
  if (!data || !offers)
    return 0;
  // The first suitable offer wins. A module or procedure refused by mode or scope ends the search
  // at once: in a locked window, REQ_SMOD followed by REQ_ADD_EXPRESSION is turned down as a
  // whole.
  for (int i = 0; i < DragTracker::kMaxOffers && offers[i]; ++i) {
    int request = offers[i];
    if (request != REQ_SMOD && request != REQ_SPROC && request != REQ_ADD_EXPRESSION)
      continue;
    if ((request == REQ_SMOD || request == REQ_SPROC) && data->mode != DM_AUTOMATIC)
      return 0;
    if (request == REQ_SMOD && data->scope != DS_GLOBAL)
      return 0;
    if (chosen)
      *chosen = request;
    return 1;
  }
  return 0;
}

void CDatawinView::DropOnView(CTervalaView *target, int x0, int y0, int, int) {
  DataModel *data = Data();
  DataLine *line = data && y0 >= topMargin_ ? data->Line(RowOf(y0)) : nullptr;
  if (!target || !line || !line->item)
    return;
  ItemValue value{};
  // This view is the source and target the receiver. If the value cannot be read, the drop falls
  // through to the memory range.
  if (InValueCell(x0, y0) && line->item->ReadValue(&value)) {
    Argument arg;
    // The argument is an integer, so a real value loses its fraction: 2.75 is sent as 2.
    arg.first = value.isReal ? int32_t(value.real) : value.integer;
    target->ExecuteRequest(REQ_WRITE, &arg, 1);
    return;
  }
  int32_t range[2];
  if (GetLineArgument(RowOf(y0), REQ_SMEM, range)) {
    Argument arg;
    arg.first = range[0];
    arg.second = range[1];
    target->ExecuteRequest(REQ_SMEM, &arg, 1);
    data->RebindToModuleFrame();
  }
}

// ---- the context menu ----

int CDatawinView::PrepareContextMenu(int x, int y, HMENU *menu) {
  *menu = component_ ? static_cast<WindowComponent *>(component_)->Menu() : nullptr;
  DataModel *data = Data();
  if (!*menu || !(*menu)->SubMenu(0) || !data)
    return 0;
  MenuModel *popup = (*menu)->SubMenu(0);
  // The length before any insertion tells ReleaseContextMenu how many entries to take out again.
  popupLength_ = popup->Count();
  contextLine_ = y < topMargin_ ? -1 : RowOf(y);
  DataLine *line = contextLine_ >= 0 ? data->Line(contextLine_) : nullptr;
  if (line && line->kind == DK_EXPRESSION) {
    // Each entry goes in at position 0, so they appear in reverse order: Delete, Edit, separator,
    // then the standing items.
    popup->Insert(0, MENU_SEPARATOR, 0, "");
    popup->Insert(0, MENU_STRING, ID_DATA_EDIT_EXPRESSION, "Edit Expression...");
    popup->Insert(0, MENU_STRING, ID_DATA_DELETE_EXPRESSION, "Delete Expression");
  } else if (!line) {
    popup->Insert(0, MENU_SEPARATOR, 0, "");
    popup->Insert(0, MENU_STRING, ID_DATA_ADD_EXPRESSION, "Add Expression...");
  }
  if (data->scope == DS_GLOBAL) {
    popup->Insert(0, MENU_SEPARATOR, 0, "");
    popup->Insert(0, MENU_STRING, ID_DATA_OPEN_MODULE, "Open Module...");
  }
  return 1;
}

void CDatawinView::ReleaseContextMenu(HMENU *menu) {
  if (*menu && (*menu)->SubMenu(0)) {
    MenuModel *popup = (*menu)->SubMenu(0);
    // The additions are all at the front, so removing from there restores the menu: 6 entries
    // grown to 11, for an expression in global scope, lose five.
    while (popup->Count() > popupLength_)
      popup->RemoveAt(0);
  }
  *menu = nullptr;
}

void CDatawinView::RButtonDown(int x, int y) {
  HideEditor();
  // ContextMenuBuilt appends, so the entries of the previous menu must go first.
  contextEntries_.clear();
  CMyListView::RButtonDown(x, y);
}

void CDatawinView::ContextMenuBuilt(const MenuModel &popup) {
  for (int i = 0; i < popup.Count(); ++i)
    contextEntries_.push_back(popup.At(i)->separator ? 0 : popup.At(i)->id);
}

// ---- expressions, modules and the update rate ----

void CDatawinView::AddExpressionDialog() {
  DataModel *data = Data();
  if (!data)
    return;
  ExpressionForm form(this, "");
  if (form.exec() != QDialog::Accepted || form.Text().empty())
    return;
  data->Deselect();
  data->AddExpression(form.Text());
  LinesChanged();
  UpdateSelectionStatus();
}

void CDatawinView::EditExpressionDialog(int row) {
  DataModel *data = Data();
  DataLine *line = data && row >= 0 ? data->Line(row) : nullptr;
  if (!line || line->kind != DK_EXPRESSION)
    return;
  ExpressionForm form(this, line->name);
  if (form.exec() != QDialog::Accepted)
    return;
  // Emptying the text is a way to delete the line. DeleteExpression renews range and scroll bar
  // itself; an edit keeps the number of lines, so a repaint is enough.
  if (form.Text().empty())
    DeleteExpression(row);
  else
    data->EditExpression(line, form.Text());
  update();
}

void CDatawinView::DeleteExpression(int row) {
  DataModel *data = Data();
  DataLine *line = data && row >= 0 ? data->Line(row) : nullptr;
  if (!line || line->kind != DK_EXPRESSION)
    return;
  // RemoveCurrent is given no line and depends on the model's current line being the one fetched
  // above; nothing that moves the cursor may come between.
  data->RemoveCurrent();
  LinesChanged();
}

void CDatawinView::OpenModuleDialog() {
  SymbolTable *table = symbols_ ? symbols_ : GetTheSymbolTable();
  std::vector<std::string> names;
  ItemInfo module;
  // Modules are numbered from zero until the table stops answering 1. Without a table the list
  // stays empty and the message below appears.
  for (int i = 0; table && table->GetModuleNo(i, &module) == 1; ++i) {
    char name[65] = {};
    module.GetName(name, sizeof name);
    names.push_back(name);
  }
  if (names.empty()) {
    WN_MessageBox("No module found", "Open Module", MB_OK | MB_ICONINFORMATION);
    return;
  }
  DLG_Selection dialog(this, "Modules", names, nullptr);
  if (dialog.DoModal() != IDOK || !Doc() || !dialog.SelectedItem())
    return;
  std::string chosen = std::string(dialog.SelectedItem()).substr(0, 64);
  ClearLineStatus();
  // Zoom levels are left before the new module is shown, so it does not appear inside one of them.
  Doc()->LeaveZoomLevels();
  Doc()->ShowByName(chosen.c_str(), 0);
}

void CDatawinView::RateDialog() {
  CDatawinDoc *doc = Doc();
  if (!doc)
    return;
  // The form works in steps of 100 ms: a period of 1500 is shown as 15 and goes back as 1500.
  UpdateRateForm form(this, doc->refreshMs / 100, "dialog213");
  if (form.exec() == QDialog::Accepted)
    doc->SetRefreshPeriod(form.rate * 100, true);
}
