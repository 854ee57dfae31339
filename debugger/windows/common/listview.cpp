#include "debugger/windows/common/listview.h"

#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>

#include "debugger/windows/common/windowcomponent.h"

CListDoc::~CListDoc() {
  while (stack_) {
    Entry *next = stack_->next;
    delete stack_;
    stack_ = next;
  }
}

CListDoc::Entry *CListDoc::Push() {
  Entry *entry = new Entry;
  entry->next = stack_;
  stack_ = entry;
  return entry;
}

bool CListDoc::Pop() {
  if (!stack_ || !stack_->next)
    return false;
  Entry *top = stack_;
  stack_ = top->next;
  delete top;
  return true;
}

void CListDoc::CheckMenu(HMENU menu, uint32_t id, bool checked) {
  if (menu)
    menu->Check(id, checked);
}

int ListDrawNameLine(TextPainter &painter, const ListNode &node, int y, int width,
                     const FontMetricsInfo &metrics, const CTervalaView *view) {
  COLORREF text = view ? view->TextColour() : 0;
  COLORREF back = view ? view->BackgroundColour() : 0xFFFFFF;
  if (node.selected)
    std::swap(text, back);
  painter.Fill(1, y, width - 1, metrics.height + metrics.externalLeading, back);
  painter.Text(1, y, node.name, text, back);
  return 1;
}

CMyListView::CMyListView(QWidget *parent) : CTervalaView(parent) {
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->hide();
  ConnectScrollBar(vbar_, WV_VSCROLL);
}

int CMyListView::ClientWidth() const { return width() - (barShown_ ? vbar_->sizeHint().width() : 0); }

int CMyListView::BeginDrag(int x, int y, int *) {
  ListModel *model = Model();
  if (!model || !model->GoTo(RowOf(y)))
    return 0;
  return model->Current() && model->Current() == model->Selected() && model->Current()->selected ? 1 : 0;
}

void CMyListView::OnDraw(TextPainter &painter, int, int) {
  ListModel *model = Model();
  painter.Fill(0, 0, width(), height(), backgroundColour_);
  if (!model)
    return;
  model->metrics = metrics_;
  listRowHeight_ = std::max(12, metrics_.RowHeight());
  columnWidth_ = metrics_.maxWidth;
  listWidth_ = ClientWidth();
  int y = topMargin_;
  model->GoTop();
  while (!model->IsEmpty() && model->Current() && y < ClientHeight()) {
    model->DrawLine(y, painter, listWidth_, nameWidthHint_, levelHint_, this);
    model->Next();
    y += listRowHeight_;
  }
  bottom_ = y;
  painted_ = ListRect{0, topMargin_, listWidth_, y};
}

int CMyListView::PrintPageCount(int, int height) {
  ListModel *model = Model();
  int count = model ? model->Count() : 0;
  return std::max(1, (count + PrintRows(height) - 1) / PrintRows(height));
}

void CMyListView::PrintPage(TextPainter &painter, int page, int width, int height) {
  ListModel *model = Model();
  painter.Fill(0, 0, width, height, backgroundColour_);
  if (!model)
    return;
  // The page's lines from its first; the window's own scroll origin comes back afterwards.
  int top = model->TopIndex(), rows = PrintRows(height);
  model->metrics = metrics_;
  if (model->TopToIndex(page * rows)) {
    model->GoTop();
    for (int y = topMargin_, row = 0; row < rows && model->Current(); ++row, y += listRowHeight_) {
      model->DrawLine(y, painter, width, nameWidthHint_, levelHint_, this);
      model->Next();
    }
  }
  model->TopToIndex(top);
}

void CMyListView::ComputeRange() {
  ListModel *model = Model();
  range_ = ListScrollRange(model ? model->Count() : 0);
  listRect_ = ListRect{0, topMargin_, listWidth_, topMargin_ + listRowHeight_ * range_};
}

void CMyListView::SetBarPosition() {
  if (barShown_) {
    QSignalBlocker block(vbar_);
    vbar_->setRange(0, range_);
    vbar_->setValue(static_cast<int>(position_));
  }
}

void CMyListView::OnUpdate(int hint) {
  CTervalaView::OnUpdate(hint);
  listRowHeight_ = std::max(12, metrics_.RowHeight());
  columnWidth_ = metrics_.maxWidth;
  UpdateSelectionStatus();
  listWidth_ = columnWidth_ * 80;
  ComputeRange();
  ListModel *model = Model();
  position_ = model ? ListPosition(model->TopIndex(), model->Count(), range_) : 0;
  UpdateScrollBar();
  update();
}

void CMyListView::UpdateRows(int firstRow, int secondRow) {
  RepaintRow(firstRow);
  RepaintRow(secondRow);
}

void CMyListView::OnInitialUpdate() {
  ComputeFontMetrics();
  listRowHeight_ = std::max(12, metrics_.RowHeight());
  columnWidth_ = metrics_.maxWidth;
  ComputeRange();
  CTervalaView::OnInitialUpdate();
  UpdateScrollBar();
}

void CMyListView::OnActivateView(bool active) {
  ListModel *model = Model();
  if (!active && model && model->Deselect()) {
    UpdateRows(selectedLine_, selectedLine_);
    ClearLineStatus();
  }
}

void CMyListView::UpdateScrollBar() {
  ListModel *model = Model();
  int count = model ? model->Count() : 0;
  int visible = (ClientHeight() - topMargin_) / listRowHeight_;
  if (count != 0 && count >= visible) {
    barShown_ = true;
    range_ = ListScrollRange(count);
    vbar_->setGeometry(width() - vbar_->sizeHint().width(), 0, vbar_->sizeHint().width(), height());
    vbar_->show();
    SetBarPosition();
  } else {
    barShown_ = false;
    vbar_->hide();
    if (position_ != 0) {
      position_ = 0;
      if (model)
        model->TopToFirst();
      update();
    }
  }
}

void CMyListView::OnScroll(int bar, int code, int pos) {
  ListModel *model = Model();
  if (bar != WV_VSCROLL || !model)
    return;
  int count = model->Count();
  double step = count ? static_cast<double>(range_) / count : 0;
  switch (code) {
  case SB_LINEUP:
    if (!model->LineUp())
      return;
    position_ -= step;
    break;
  case SB_LINEDOWN:
    if (!model->LineDown())
      return;
    position_ += step;
    break;
  case SB_PAGEUP: {
    int n = (ClientHeight() - topMargin_) / listRowHeight_;
    model->LinesUp(n);
    position_ -= n * step;
    break;
  }
  case SB_PAGEDOWN: {
    int n = (bottom_ - topMargin_) / listRowHeight_ - 1;
    model->LinesDown(n);
    position_ += n * step;
    break;
  }
  case SB_THUMBPOSITION:
  case SB_THUMBTRACK: {
    if (range_ == 0)
      return;
    int row = ListThumbRow(pos, count, range_);
    if (!model->TopToIndex(row))
      return;
    position_ = ListPosition(row, count, range_);
    break;
  }
  case SB_TOP:
    model->TopToFirst();
    position_ = 0;
    break;
  case SB_BOTTOM:
    model->TopToLast();
    position_ = range_;
    break;
  default:
    return;
  }
  position_ = std::clamp(position_, 0.0, static_cast<double>(range_));
  SetBarPosition();
  update();
}

void CMyListView::RepaintRow(int row) {
  update(0, topMargin_ + row * listRowHeight_, width(), listRowHeight_);
}

void CMyListView::RepaintAfterDeletion() { update(); }

void CMyListView::LButtonDown(int x, int y) {
  pressX_ = x;
  pressY_ = y;
  ListModel *model = Model();
  int row = RowOf(y);
  if (model && y >= topMargin_ && painted_.Contains(x, y)) {
    int oldRow = model->IndexOf(model->Selected()) - model->TopIndex();
    if (oldRow < 0)
      oldRow = row;
    model->GoTo(row);
    if (model->CurrentSelected()) {
      clickedOnSelected_ = true;
    } else {
      model->Select(row);
      clickedOnSelected_ = false;
      UpdateRows(std::min(oldRow, row), std::max(oldRow, row));
      ShowLineStatus(row);
    }
    selectedLine_ = row;
  } else if (model && model->Deselect()) {
    clickedOnSelected_ = false;
    RepaintRow(selectedLine_);
    ClearLineStatus();
  }
  CTervalaView::LButtonDown(x, y);
}

void CMyListView::LButtonUp(int x, int y, QPoint global) {
  ListModel *model = Model();
  if (clickedOnSelected_ && drag_.State() == DragTracker::NONE && model) {
    model->Deselect();
    ClearLineStatus();
    RepaintRow(selectedLine_);
  }
  clickedOnSelected_ = false;
  CTervalaView::LButtonUp(x, y, global);
}

void CMyListView::DefineHeadingFields(CHeadLineView *headLine, int count, const int *widthChars,
                                      const int *fixed) {
  headLine_ = headLine;
  if (!headLine || count <= 0)
    return;
  for (int i = 0; i < count; ++i)
    headLine->InsertField(i, widthChars ? widthChars[i] : 10, fixed ? fixed[i] : 0);
}

void CMyListView::resizeEvent(QResizeEvent *) { UpdateScrollBar(); }
