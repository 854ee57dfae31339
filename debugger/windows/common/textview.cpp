#include "debugger/windows/common/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>

#include "debugger/base/cmdlog.h"
#include "debugger/base/uiservice.h"
#include "platform/safefile.h"

namespace {
constexpr COLORREF kHighlightText = 0xFFFFFF;
constexpr COLORREF kHighlight = 0xD77800;
constexpr COLORREF kScrollBarColour = 0xC8C8C8;
constexpr uint32_t ID_EDIT_COPY = 57634;
} // namespace

// ---- CTextDoc ----

int CTextDoc::LoadFile(const char *path) {
  if (!path)
    return 0;
  FILE *file = PLAT_FopenForReading(path);
  if (!file)
    return 0;
  store_.Clear();
  store_.ResetAttributes();
  // Pieces of at most 63 characters, each ending at a line end; every byte counts, a zero byte too, and a
  // CR before a line end is dropped.
  std::string piece;
  int c;
  auto put = [&] {
    store_.AppendText(piece.data(), static_cast<int>(piece.size()));
    store_.Flush(false);
    piece.clear();
  };
  while ((c = std::fgetc(file)) != EOF) {
    if (c == '\n' && !piece.empty() && piece.back() == '\r')
      piece.pop_back();
    piece += static_cast<char>(c);
    if (c == '\n' || piece.size() == 63)
      put();
  }
  if (!piece.empty())
    put();
  store_.Flush(false);
  std::fclose(file);
  fileName = std::string(path).substr(0, 1023);
  return 1;
}

// ---- CTextView ----

CTextView::CTextView(QWidget *parent) : CTervalaView(parent) {
  vbar_ = new QScrollBar(Qt::Vertical, this);
  vbar_->hide();
  QObject::connect(vbar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (value != topRow_)
      OnScroll(WV_VSCROLL, SB_THUMBPOSITION, value);
  });
  hbar_ = new QScrollBar(Qt::Horizontal, this);
  hbar_->hide();
  QObject::connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
    if (value != firstColumn_)
      OnScroll(WV_HSCROLL, SB_THUMBPOSITION, value);
  });
}

int CTextView::ClientWidth() const { return width() - (vbar_ && vbar_->isVisible() ? vbar_->width() : 0); }

int CTextView::VisibleRows() const {
  int rowHeight = RowHeight();
  return rowHeight > 0 ? std::max(0, (ClientHeight() - topMargin_) / rowHeight) : 0;
}

int CTextView::VisibleColumns() const {
  int columnWidth = ColumnWidth();
  return columnWidth > 0 ? std::max(0, (ClientWidth() - leftMargin_) / columnWidth) : 0;
}

int CTextView::CanScrollVertically() { return Store() && VisibleRows() < Store()->RowCount(); }

void CTextView::RecomputeScroll(bool keepEnd) {
  CTextStore *store = Store();
  if (!store)
    return;
  int rows = store->RowCount();
  longestRow_ = store->LongestRow() + 1;
  if (keepEnd && knownRows_ > 0)
    topRow_ = rows - (knownRows_ - topRow_);
  knownRows_ = rows;
  topRow_ = std::clamp(topRow_, 0, std::max(0, rows - 1));
  if (!CanScrollVertically())
    topRow_ = 0;
  if (!CanScrollHorizontally())
    firstColumn_ = 0;
  UpdateScrollBar();
}

void CTextView::UpdateScrollBar() {
  if (!vbar_ || !Store())
    return;
  bool show = CanScrollVertically();
  vbar_->setVisible(show);
  int barWidth = vbar_->sizeHint().width();
  if (show) {
    vbar_->setGeometry(width() - barWidth, 0, barWidth, height());
    QSignalBlocker block(vbar_);
    vbar_->setRange(0, std::max(0, Store()->RowCount() - 1));
    vbar_->setPageStep(std::max(1, VisibleRows()));
    vbar_->setValue(topRow_);
  }
  bool showH = CanScrollHorizontally();
  hbar_->setVisible(showH);
  if (showH) {
    int barHeight = hbar_->sizeHint().height();
    hbar_->setGeometry(0, height() - barHeight, width() - (show ? barWidth : 0), barHeight);
    QSignalBlocker block(hbar_);
    hbar_->setRange(0, std::max(0, longestRow_ - 1));
    hbar_->setPageStep(std::max(1, VisibleColumns()));
    hbar_->setValue(firstColumn_);
  }
}

void CTextView::resizeEvent(QResizeEvent *) { RecomputeScroll(); }

void CTextView::OnScroll(int bar, int code, int position) {
  CTextStore *store = Store();
  if (!store)
    return;
  if (bar == WV_VSCROLL) {
    int page = std::max(1, VisibleRows() - 1);
    int last = std::max(0, store->RowCount() - 1);
    int row = topRow_;
    switch (code) {
    case SB_LINEUP:
      row -= 1;
      break;
    case SB_LINEDOWN:
      row += 1;
      break;
    case SB_PAGEUP:
      row -= page;
      break;
    case SB_PAGEDOWN:
      row += page;
      break;
    case SB_TOP:
      row = 0;
      break;
    case SB_BOTTOM:
      row = last;
      break;
    default:
      row = position;
      break;
    }
    SetTopRow(std::clamp(row, 0, last));
  } else {
    int page = std::max(1, VisibleColumns() - 1);
    int last = std::max(0, longestRow_ - 1);
    int column = firstColumn_;
    switch (code) {
    case SB_LINELEFT:
      column -= 1;
      break;
    case SB_LINERIGHT:
      column += 1;
      break;
    case SB_PAGELEFT:
      column -= page;
      break;
    case SB_PAGERIGHT:
      column += page;
      break;
    case SB_LEFT:
      column = 0;
      break;
    case SB_RIGHT:
      column = last;
      break;
    default:
      column = position;
      break;
    }
    firstColumn_ = std::clamp(column, 0, last);
  }
  UpdateScrollBar();
  update();
}

void CTextView::OnUpdate(int hint) {
  CTervalaView::OnUpdate(hint);
  if (hint == 6) {
    if (Store())
      Store()->SetDefaultAttributes({font_, textColour_, backgroundColour_});
  } else {
    firstColumn_ = 0;
    topRow_ = 0;
    RecomputeScroll();
  }
  SetHasSelection(0);
  selection_ = {};
  marked_ = {};
  update();
}

int CTextView::XOfColumn(int row, int column) {
  int x = leftMargin_ - firstColumn_ * ColumnWidth();
  CTextStore *store = Store();
  if (!store)
    return x;
  int passed = 0;
  for (ElementIt it = store->RowStart(row); it != store->End() && passed < column; ++it) {
    if ((*it)->Kind() != 0) {
      x += (*it)->Width(ColumnWidth(), RowHeight());
      continue;
    }
    const std::string &chars = static_cast<TextSegment *>(it->get())->Chars();
    for (size_t i = 0; i < chars.size() && passed < column; ++i, ++passed)
      x += metrics_.widths[static_cast<unsigned char>(chars[i])];
    if ((*it)->LineEnd())
      break;
  }
  return x;
}

bool CTextView::HitTest(int x, int y, int &position, int &row, int &column) {
  CTextStore *store = Store();
  if (!store || RowHeight() <= 0 || y < topMargin_)
    return false;
  row = topRow_ + (y - topMargin_) / RowHeight();
  if (row >= store->RowCount())
    return false;
  std::string text = store->RowText(row);
  int left = leftMargin_ - firstColumn_ * ColumnWidth();
  column = 0;
  for (ElementIt it = store->RowStart(row); it != store->End(); ++it) {
    if ((*it)->Kind() != 0) {
      left += (*it)->Width(ColumnWidth(), RowHeight());
      continue;
    }
    const std::string &chars = static_cast<TextSegment *>(it->get())->Chars();
    bool stop = false;
    for (char c : chars) {
      int w = metrics_.widths[static_cast<unsigned char>(c)];
      if (x < left + w) {
        stop = true;
        break;
      }
      left += w;
      ++column;
    }
    if (stop || (*it)->LineEnd())
      break;
  }
  position = store->RowCharStart(row) + column;
  return true;
}

void CTextView::PaintRow(TextPainter &painter, int row, int y) {
  CTextStore *store = Store();
  int x = leftMargin_ - firstColumn_ * ColumnWidth();
  int position = store->RowCharStart(row);
  for (ElementIt it = store->RowStart(row); it != store->End(); ++it) {
    TextElement *element = it->get();
    if (element->Kind() != 0) {
      int side = metrics_.ascent - metrics_.internalLeading;
      int width = element->Width(ColumnWidth(), RowHeight());
      element->Draw(painter, x + (RowHeight() - side) / 2, y + metrics_.internalLeading + 1, side);
      x += width;
      continue;
    }
    auto *segment = static_cast<TextSegment *>(element);
    const std::string &chars = segment->Chars();
    size_t i = 0;
    while (i < chars.size()) {
      int at = position + static_cast<int>(i);
      auto inside = [at](const TextRange &r) { return r.set && at >= r.start && at < r.end; };
      int kind = inside(selection_) ? 1 : inside(marked_) ? 2 : 0;
      // The run ends where a highlight begins or ends.
      size_t j = i + 1;
      for (; j < chars.size(); ++j) {
        int p = position + static_cast<int>(j);
        int k = selection_.set && p >= selection_.start && p < selection_.end ? 1
                : marked_.set && p >= marked_.start && p < marked_.end        ? 2
                                                                              : 0;
        if (k != kind)
          break;
      }
      std::string run = chars.substr(i, j - i);
      COLORREF fg = kind ? kHighlightText : segment->Attributes().text;
      COLORREF bg = kind == 1 ? kHighlight : kind == 2 ? kScrollBarColour : backgroundColour_;
      painter.Text(x, y, run, fg, bg);
      x += metrics_.TextWidth(run);
      i = j;
    }
    position += static_cast<int>(chars.size());
    if (segment->LineEnd())
      break;
  }
}

void CTextView::OnDraw(TextPainter &painter, int clipTop, int clipBottom) {
  int width = ClientWidth();
  painter.Fill(0, 0, width, height(), backgroundColour_);
  CTextStore *store = Store();
  if (!store || RowHeight() <= 0)
    return;
  int rows = store->RowCount();
  for (int row = topRow_; row < rows; ++row) {
    int y = topMargin_ + (row - topRow_) * RowHeight();
    if (y >= clipBottom || y >= height())
      break;
    if (y + RowHeight() <= clipTop)
      continue;
    PaintRow(painter, row, y);
  }
}

void CTextView::Select(int start, int end) {
  if (start > end)
    std::swap(start, end);
  selection_ = {start != end, start, end};
  SetHasSelection(start != end);
  update();
}

void CTextView::Mark(int start, int end) {
  if (start > end)
    std::swap(start, end);
  marked_ = {start != end, start, end};
  update();
}

void CTextView::ClearSelection() {
  selection_ = {};
  SetHasSelection(0);
  update();
}

void CTextView::ClearMarked() {
  marked_ = {};
  update();
}

std::string CTextView::SelectedText() {
  return selection_.set && Store() ? Store()->TextBetween(selection_.start, selection_.end) : std::string();
}

void CTextView::ScrollIntoView(int position) {
  CTextStore *store = Store();
  if (!store)
    return;
  int row = 0, column = 0;
  store->RowOfChar(position, row, column);
  int visible = VisibleRows();
  if (row < topRow_ || row >= topRow_ + visible)
    SetTopRow(std::max(0, row - visible / 3));
  int columns = VisibleColumns();
  if (column < firstColumn_ || column >= firstColumn_ + columns)
    firstColumn_ = column;
  UpdateScrollBar();
  update();
}

void CTextView::LButtonDown(int x, int y) {
  doubleClicked_ = false;
  int position = 0, row = 0, column = 0;
  bool hit = HitTest(x, y, position, row, column);
  mouseDownInside_ = hit && selection_.set && position >= selection_.start && position < selection_.end;
  if (!mouseDownInside_) {
    selection_ = {};
    SetHasSelection(0);
    anchor_ = hit ? position : 0;
    selecting_ = hit;
    update();
  }
  CTervalaView::LButtonDown(x, y);
}

void CTextView::MouseMove(int x, int y, QPoint global) {
  if (selecting_ && drag_.ButtonDown()) {
    int position = 0, row = 0, column = 0;
    if (HitTest(x, y, position, row, column)) {
      selection_ = {position != anchor_, std::min(anchor_, position), std::max(anchor_, position)};
      update();
    }
  }
  CTervalaView::MouseMove(x, y, global);
}

void CTextView::LButtonUp(int x, int y, QPoint global) {
  if (selecting_) {
    int position = 0, row = 0, column = 0;
    if (HitTest(x, y, position, row, column))
      selection_ = {position != anchor_, std::min(anchor_, position), std::max(anchor_, position)};
    SetHasSelection(selection_.set);
    selecting_ = false;
  } else if (mouseDownInside_ && !doubleClicked_ && !contextMenuShown_ &&
             drag_.State() == DragTracker::NONE && !drag_.PendingKey()) {
    ClearSelection();
  }
  mouseDownInside_ = false;
  CTervalaView::LButtonUp(x, y, global);
  update();
}

void CTextView::LButtonDblClk(int x, int y) {
  doubleClicked_ = true;
  CTextStore *store = Store();
  int position = 0, row = 0, column = 0;
  if (!store || !HitTest(x, y, position, row, column))
    return;
  // An embedded element under the point acts.
  int left = leftMargin_ - firstColumn_ * ColumnWidth();
  int passed = 0;
  for (ElementIt it = store->RowStart(row); it != store->End(); ++it) {
    if ((*it)->Kind() != 0) {
      int width = (*it)->Width(ColumnWidth(), RowHeight());
      if (x >= left && x < left + width && passed == column) {
        selection_ = {};
        marked_ = {};
        (*it)->Act(*store);
        UpdateFramePanes();
        RecomputeScroll();
        update();
        return;
      }
      left += width;
      continue;
    }
    passed += (*it)->Length();
    left += metrics_.TextWidth(static_cast<TextSegment *>(it->get())->Chars());
    if ((*it)->LineEnd())
      break;
  }
  int start = 0, end = 0;
  CTextStore::WordAt(store->RowText(row), column, start, end);
  int base = store->RowCharStart(row);
  Select(base + start, base + end);
}

int CTextView::Find(const char *text, int length, bool forward, bool matchCase, bool wholeWord, bool wrap) {
  CTextStore *store = Store();
  if (!store || !text)
    return -1;
  std::string what = length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length));
  int found = FindInStore(*store, find_, what.c_str(), -1, forward, matchCase, wholeWord, wrap, topRow_);
  if (found >= 0) {
    Mark(found, found + static_cast<int>(what.size()));
    ScrollIntoView(found);
  } else {
    std::string message = "'" + what + "' not found";
    WN_MessageBox(message.c_str(), "Find", MB_OK | MB_ICONEXCLAMATION);
  }
  std::string command =
      FindCommand(component_ ? component_->Name() : "", what, forward, matchCase, wholeWord);
  LogCmd(command.c_str());
  return found;
}

void CTextView::Copy() {
  if (!selection_.set)
    return;
  std::string text = SelectedText();
  QApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

bool CTextView::OnCommand(uint32_t id) {
  if (id == ID_EDIT_COPY) {
    Copy();
    return true;
  }
  return CTervalaView::OnCommand(id);
}

int CTextView::UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked) {
  if (id != ID_EDIT_COPY)
    return CTervalaView::UpdateMenuCommand(id, enabled, checked);
  enabled = hasSelection_;
  return 1;
}

int CTextView::PrintRows(int height) const {
  return std::max(1, (height - topMargin_) / std::max(1, RowHeight()));
}

int CTextView::PrintPageCount(int, int height) {
  int rows = Store() ? Store()->RowCount() : 0;
  return std::max(1, (rows + PrintRows(height) - 1) / PrintRows(height));
}

void CTextView::PrintPage(TextPainter &painter, int page, int width, int height) {
  painter.Fill(0, 0, width, height, backgroundColour_);
  CTextStore *store = Store();
  if (!store || RowHeight() <= 0)
    return;
  // Every row from the left edge, whatever the window scrolled to.
  int column = firstColumn_;
  firstColumn_ = 0;
  int rows = PrintRows(height), first = page * rows;
  for (int row = first; row < first + rows && row < store->RowCount(); ++row)
    PaintRow(painter, row, topMargin_ + (row - first) * RowHeight());
  firstColumn_ = column;
}
