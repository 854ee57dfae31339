#include "debugger/windows/common/tervalaview.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

#include "debugger/base/cmdlog.h"
#include "debugger/base/helpids.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/viewprint.h"
#include "debugger/windows/common/windowcomponent.h"

// ---- Scrolling keys ----

ScrollAction ScrollKeyAction(unsigned key, bool ctrl, bool canH, bool canV) {
  if (canH) {
    switch (key) {
    case VK_PRIOR:
      if (ctrl)
        return {WV_HSCROLL, SB_PAGELEFT};
      break;
    case VK_NEXT:
      if (ctrl)
        return {WV_HSCROLL, SB_PAGERIGHT};
      break;
    case VK_END:
      if (!ctrl)
        return {WV_HSCROLL, SB_RIGHT};
      break;
    case VK_HOME:
      if (!ctrl)
        return {WV_HSCROLL, SB_LEFT};
      break;
    case VK_LEFT:
      return {WV_HSCROLL, SB_LINELEFT};
    case VK_RIGHT:
      return {WV_HSCROLL, SB_LINERIGHT};
    default:
      break;
    }
  }
  if (canV) {
    switch (key) {
    case VK_PRIOR:
      if (!ctrl)
        return {WV_VSCROLL, SB_PAGEUP};
      break;
    case VK_NEXT:
      if (!ctrl)
        return {WV_VSCROLL, SB_PAGEDOWN};
      break;
    case VK_END:
      if (ctrl)
        return {WV_VSCROLL, SB_BOTTOM};
      break;
    case VK_HOME:
      if (ctrl)
        return {WV_VSCROLL, SB_TOP};
      break;
    case VK_UP:
      return {WV_VSCROLL, SB_LINEUP};
    case VK_DOWN:
      return {WV_VSCROLL, SB_LINEDOWN};
    default:
      break;
    }
  }
  return {};
}

// ---- The mouse wheel ----

int32_t WV_WheelLines(int32_t &rest, int32_t angle) {
  int64_t total = std::clamp<int64_t>(int64_t(rest) + angle, -120 * 100, 120 * 100);
  rest = static_cast<int32_t>(total % 40);
  return static_cast<int32_t>(-(total / 40));
}

int WV_WheelBar(bool sideways, bool shift, bool canH, bool canV) {
  if (sideways || shift)
    return canH ? WV_HSCROLL : canV ? WV_VSCROLL : 0;
  return canV ? WV_VSCROLL : canH ? WV_HSCROLL : 0;
}

// ---- Drag state ----

void DragTracker::Press(int x, int y) {
  buttonDown_ = true;
  pressX_ = x;
  pressY_ = y;
}

bool DragTracker::ShouldBegin(int x, int y) const {
  int dx = x - pressX_, dy = y - pressY_;
  return buttonDown_ && !pendingKey_ && state_ == NONE && dx * dx + dy * dy >= 25;
}

void DragTracker::Began(int answer) {
  if (answer == 1 || answer == 2)
    state_ = answer;
}

bool DragTracker::Key(unsigned key) {
  if (!buttonDown_)
    return false;
  pendingKey_ = key;
  End();
  return true;
}

DragTracker::Release DragTracker::Up(unsigned &key) {
  buttonDown_ = false;
  Release release = RELEASE_NOTHING;
  if (pendingKey_) {
    key = pendingKey_;
    pendingKey_ = 0;
    release = RELEASE_KEY_CLICK;
  } else if (state_ != NONE) {
    release = RELEASE_DROP;
  }
  return release;
}

void DragTracker::End() {
  state_ = NONE;
  for (int &offer : offers_)
    offer = 0;
}

// ---- Font measuring ----

namespace {

FontMeasurer &Measurer() {
  static FontMeasurer measurer;
  return measurer;
}

std::function<QWidget *(QPoint)> &Locator() {
  static std::function<QWidget *(QPoint)> locator;
  return locator;
}

FontMetricsInfo MeasureQtFont(const void *font) {
  FontMetricsInfo info;
  QFont f = font ? *static_cast<const QFont *>(font) : QApplication::font();
  QFontMetrics m(f);
  for (int c = 0; c < 256; ++c)
    info.widths[c] = m.horizontalAdvance(QChar(c < 32 ? ' ' : c));
  info.maxWidth = m.maxWidth();
  info.averageWidth = m.averageCharWidth();
  info.ascent = m.ascent();
  info.descent = m.descent();
  info.height = m.height();
  info.externalLeading = std::max(0, m.leading());
  info.internalLeading = 0; // Qt's height is ascent plus descent: no leading inside it
  return info;
}

class QtTextPainter : public TextPainter {
public:
  QtTextPainter(QPainter &painter, const QFont *font) : painter_(painter) {
    if (font)
      painter_.setFont(*font);
  }
  void Fill(int x, int y, int width, int height, COLORREF colour) override {
    painter_.fillRect(x, y, width, height, ColourOf(colour));
  }
  // Each character goes where the views' layout puts it: at the sum of the whole-pixel widths of the
  // characters before it. Drawn as one string, fractional advances would make a run longer than its
  // layout, and the next run would paint over its end.
  void Text(int x, int y, const std::string &text, COLORREF colour, COLORREF background) override {
    QFontMetrics m(painter_.font());
    auto shown = [](char c) {
      return static_cast<unsigned char>(c) < 32 ? QChar(u' ') : QChar::fromLatin1(c);
    };
    int width = 0;
    for (char c : text)
      width += m.horizontalAdvance(shown(c));
    painter_.fillRect(x, y, width, m.height(), ColourOf(background));
    painter_.setPen(ColourOf(colour));
    for (char c : text) {
      painter_.drawText(x, y + m.ascent(), QString(shown(c)));
      x += m.horizontalAdvance(shown(c));
    }
  }
  void Frame(int x, int y, int width, int height, COLORREF colour) override {
    painter_.setPen(ColourOf(colour));
    painter_.drawRect(x, y, width - 1, height - 1);
  }
  void Line(int x0, int y0, int x1, int y1, COLORREF colour) override {
    painter_.setPen(ColourOf(colour));
    painter_.drawLine(x0, y0, x1, y1);
  }
  void Caret(int x, int y, int width, int height) override {
    painter_.fillRect(x, y, width, height, Qt::black);
  }

private:
  QPainter &painter_;
};

} // namespace

void WV_SetFontMeasurer(FontMeasurer measurer) { Measurer() = std::move(measurer); }

FontMetricsInfo WV_MeasureFont(const void *font) {
  return Measurer() ? Measurer()(font) : MeasureQtFont(font);
}

std::unique_ptr<TextPainter> WV_QtPainter(QPainter &painter, const QFont *font) {
  return std::make_unique<QtTextPainter>(painter, font);
}

unsigned WV_KeyOf(int qtKey) {
  switch (qtKey) {
  case Qt::Key_PageUp:
    return VK_PRIOR;
  case Qt::Key_PageDown:
    return VK_NEXT;
  case Qt::Key_End:
    return VK_END;
  case Qt::Key_Home:
    return VK_HOME;
  case Qt::Key_Left:
    return VK_LEFT;
  case Qt::Key_Up:
    return VK_UP;
  case Qt::Key_Right:
    return VK_RIGHT;
  case Qt::Key_Down:
    return VK_DOWN;
  case Qt::Key_F3:
    return VK_F3;
  case Qt::Key_Escape:
    return VK_ESCAPE;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return VK_RETURN;
  case Qt::Key_Backspace:
    return VK_BACK;
  default:
    return 0;
  }
}

// ---- CTervalaView ----

CTervalaView::CTervalaView(QWidget *parent) : QWidget(parent) {
  setAutoFillBackground(true);
  setProperty("tervalaView", true);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(false);
  ComputeFontMetrics();
}

void CTervalaView::SetFontAndColours(const QFont *font, COLORREF text, COLORREF background, COLORREF fourth) {
  SetViewFont(font);
  textColour_ = text;
  SetBackgroundColour(background);
  fourthColour_ = fourth;
}

void CTervalaView::SetViewFont(const QFont *font) {
  font_ = font;
  if (font)
    setFont(*font);
  ComputeFontMetrics();
}

void CTervalaView::SetBackgroundColour(COLORREF colour) {
  backgroundColour_ = colour;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ColourOf(colour));
  setPalette(palette);
}

void CTervalaView::ComputeFontMetrics() { metrics_ = WV_MeasureFont(font_); }

int CTervalaView::PrepareContextMenu(int, int, HMENU *menu) {
  *menu = component_ ? static_cast<WindowComponent *>(component_)->Menu() : nullptr;
  return *menu != nullptr;
}

int CTervalaView::ExecuteRequest(int request, Argument *arg, intptr_t extra) {
  if (!component_)
    return 0;
  if (extra)
    LogCmd(component_, request, arg);
  return component_->Execute(request, arg);
}

void CTervalaView::UpdateFramePanes() {
  if (!hostSplitter_ || !*hostSplitter_)
    return;
  QSplitter *splitter = *hostSplitter_;
  for (int i = 0; i + 1 < splitter->count(); ++i)
    if (QWidget *pane = splitter->widget(i))
      pane->update();
}

void CTervalaView::OnUpdate(int) {
  menuSuppressed_ = false;
  contextMenuShown_ = false;
  ComputeFontMetrics();
}

void CTervalaView::OnDraw(TextPainter &painter, int, int) {}

bool CTervalaView::OnCommand(uint32_t id) {
  if (id != ID_FILE_PRINT && id != ID_FILE_PRINT_DIRECT && id != ID_FILE_PRINT_PREVIEW)
    return false;
  PrepareToPrint();
  WV_PrintCommand(id, this, font_, PrintPages());
  return true;
}

int CTervalaView::UpdateMenuCommand(uint32_t id, bool &enabled, bool &) {
  if (id != ID_FILE_PRINT && id != ID_FILE_PRINT_DIRECT && id != ID_FILE_PRINT_PREVIEW)
    return 0;
  enabled = true;
  return 1;
}

void CTervalaView::PrintPage(TextPainter &painter, int, int, int height) { OnDraw(painter, 0, height); }

ViewPrintPages CTervalaView::PrintPages() {
  ViewPrintPages pages;
  QPointer<CTervalaView> self(this);
  pages.count = [self](int width, int height) {
    return self ? std::max(1, self->PrintPageCount(width, height)) : 1;
  };
  pages.paint = [self](TextPainter &painter, int page, int width, int height) {
    if (self)
      self->PrintPage(painter, page, width, height);
  };
  return pages;
}

namespace {

// The component's menu as the help lookup walks it: the entries open along `path` are the highlighted
// ones; the top menu carries the window's menu help id.
class MenuHelpWalk : public PHELP_Menu {
public:
  MenuHelpWalk(const MenuModel *menu, uint32_t helpId, const std::vector<int> &path, size_t depth)
      : menu_(menu), helpId_(helpId), path_(path), depth_(depth) {}
  uint32_t ContextHelpId() const override { return helpId_; }
  int ItemCount() const override { return menu_ ? menu_->Count() : 0; }
  bool IsHighlighted(int item) const override { return depth_ < path_.size() && path_[depth_] == item; }
  const PHELP_Menu *Popup(int item) const override {
    MenuModel *popup = menu_ ? menu_->SubMenu(item) : nullptr;
    if (!popup)
      return nullptr;
    child_ = std::make_unique<MenuHelpWalk>(popup, 0, path_, depth_ + 1);
    return child_.get();
  }

private:
  const MenuModel *menu_;
  uint32_t helpId_;
  const std::vector<int> &path_;
  size_t depth_;
  mutable std::unique_ptr<MenuHelpWalk> child_;
};

} // namespace

int CTervalaView::HelpHitTest(const std::vector<int> &highlighted) {
  auto *window = static_cast<WindowComponent *>(component_);
  MenuHelpWalk walk(window ? window->Menu() : nullptr, window ? window->MenuHelpId() : 0, highlighted, 0);
  uint32_t id = PHELP_GetMenuContext(&walk);
  return id ? static_cast<int>(id) : defaultHelp_;
}

int CTervalaView::CommandHelp(const std::function<void(uint32_t)> &openHelp,
                              const std::vector<int> &highlighted) {
  uint32_t id = static_cast<uint32_t>(HelpHitTest(highlighted));
  if (openHelp)
    openHelp(id);
  return 1;
}

Component *CTervalaView::FindOwner(CTervalaView *view) {
  Context *context = GetTheContext();
  if (!view || !context)
    return nullptr;
  Argument arg;
  arg.object = view;
  context->Execute(REQ_OWNER, &arg);
  return static_cast<Component *>(arg.answer);
}

CTervalaView *CTervalaView::AsView(QWidget *widget) {
  for (; widget; widget = widget->parentWidget())
    if (widget->property("tervalaView").toBool())
      return static_cast<CTervalaView *>(widget);
  return nullptr;
}

void CTervalaView::SetWindowLocator(std::function<QWidget *(QPoint)> locator) {
  Locator() = std::move(locator);
}

QWidget *CTervalaView::WindowAt(QPoint global) {
  return Locator() ? Locator()(global) : QApplication::widgetAt(global);
}

void CTervalaView::SetHelpContextFromArea(uint32_t id) {
  uint32_t first = 0;
  if (PHELP_GetHelpIndexArea(PHELP_ApplicationHelpFile(), 1, id, &first) && first)
    defaultHelp_ = static_cast<int>(first);
}

void CTervalaView::SetCursorKind(int kind) {
  if (kind == cursorKind_)
    return;
  cursorKind_ = kind;
  if (kind == 0)
    unsetCursor();
  else
    setCursor(kind == 1 ? Qt::DragCopyCursor : Qt::ForbiddenCursor);
}

void CTervalaView::LButtonDown(int x, int y) { drag_.Press(x, y); }

void CTervalaView::MouseMove(int x, int y, QPoint global) {
  if (drag_.ShouldBegin(x, y))
    drag_.Began(BeginDrag(drag_.PressX(), drag_.PressY(), drag_.Offers()));
  if (drag_.State() == DragTracker::NONE)
    return;
  int kind = 2;
  CTervalaView *target = AsView(WindowAt(global));
  if (target == this) {
    kind = drag_.State();
  } else if (target && FindOwner(target)) {
    QPoint local = target->mapFromGlobal(global);
    int chosen = 0;
    if (target->AcceptDrop(local.x(), local.y(), drag_.Offers(), &chosen))
      kind = drag_.State();
  }
  SetCursorKind(kind);
}

void CTervalaView::LButtonUp(int, int, QPoint global) {
  contextMenuShown_ = false;
  unsigned key = 0;
  DragTracker::Release release = drag_.Up(key);
  if (release == DragTracker::RELEASE_KEY_CLICK) {
    OnKeyClick(key, drag_.PressX(), drag_.PressY());
  } else if (release == DragTracker::RELEASE_DROP) {
    CTervalaView *target = AsView(WindowAt(global));
    if (target && FindOwner(target)) {
      QPoint local = target->mapFromGlobal(global);
      int chosen = 0;
      if (target->AcceptDrop(local.x(), local.y(), drag_.Offers(), &chosen))
        OnDrop(chosen, target, drag_.PressX(), drag_.PressY(), global.x(), global.y());
    }
  }
  drag_.End();
  SetCursorKind(0);
}

void CTervalaView::RButtonDown(int x, int y) {
  shownMenu_ = nullptr;
  if (menuSuppressed_ || !component_ || !static_cast<WindowComponent *>(component_)->Menu())
    return;
  HMENU menu = nullptr;
  if (PrepareContextMenu(x, y, &menu) && menu && menu->Count() > 0 && menu->SubMenu(0))
    shownMenu_ = menu->SubMenu(0);
  // The popup is built while the view's own entries are still inserted: they go again with the release.
  if (shownMenu_)
    ContextMenuBuilt(*shownMenu_);
  if (shownMenu_ && popupAt_) {
    auto *popup = new QMenu(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    WV_FillMenu(popup, *shownMenu_, this);
    popup->popup(*popupAt_);
  }
  ReleaseContextMenu(&menu);
  contextMenuShown_ = true;
}

void CTervalaView::KeyDown(unsigned key, bool ctrl) {
  if (drag_.ButtonDown()) {
    drag_.Key(key);
    SetCursorKind(0);
    return;
  }
  ScrollAction action = ScrollKeyAction(key, ctrl, CanScrollHorizontally() != 0, CanScrollVertically() != 0);
  if (action.bar)
    OnScroll(action.bar, action.code, 0);
}

void CTervalaView::Wheel(int angleX, int angleY, bool shift) {
  bool sideways = angleX != 0 && angleY == 0;
  int bar = WV_WheelBar(sideways, shift, CanScrollHorizontally() != 0, CanScrollVertically() != 0);
  if (!bar)
    return;
  int32_t lines = WV_WheelLines(wheelRest_[bar == WV_HSCROLL ? 0 : 1], sideways ? angleX : angleY);
  // A line at a time, as the arrows of the bar scroll.
  int down = bar == WV_HSCROLL ? SB_LINERIGHT : SB_LINEDOWN, up = bar == WV_HSCROLL ? SB_LINELEFT : SB_LINEUP;
  for (int32_t i = 0; i < std::abs(lines); ++i)
    OnScroll(bar, lines > 0 ? down : up, 0);
}

void CTervalaView::wheelEvent(QWheelEvent *event) {
  QPoint angle = event->angleDelta();
  Wheel(angle.x(), angle.y(), event->modifiers() & Qt::ShiftModifier);
  event->accept();
}

void CTervalaView::ConnectScrollBar(QScrollBar *scrollBar, int bar, std::function<void()> after) {
  QObject::connect(scrollBar, &QScrollBar::actionTriggered, this,
                   [this, scrollBar, bar, after = std::move(after)](int action) {
                     switch (action) {
                     case QAbstractSlider::SliderSingleStepAdd:
                       OnScroll(bar, SB_LINEDOWN, 0);
                       break;
                     case QAbstractSlider::SliderSingleStepSub:
                       OnScroll(bar, SB_LINEUP, 0);
                       break;
                     case QAbstractSlider::SliderPageStepAdd:
                       OnScroll(bar, SB_PAGEDOWN, 0);
                       break;
                     case QAbstractSlider::SliderPageStepSub:
                       OnScroll(bar, SB_PAGEUP, 0);
                       break;
                     case QAbstractSlider::SliderMove:
                       OnScroll(bar, SB_THUMBTRACK, scrollBar->sliderPosition());
                       break;
                     default:
                       break;
                     }
                     if (after)
                       after();
                   });
}

void CTervalaView::paintEvent(QPaintEvent *event) {
  // What the view reads from the target while it paints may fail, but the target reports a lost link (and
  // changes the views with it) only after the paint: the painter is gone first.
  struct Bracket {
    Bracket() { WN_BeginPaint(); }
    ~Bracket() { WN_EndPaint(); }
  } bracket;
  QPainter painter(this);
  std::unique_ptr<TextPainter> p = WV_QtPainter(painter, font_);
  OnDraw(*p, 0, height());
}

void WV_FillMenu(QMenu *menu, const MenuModel &model, CTervalaView *view) {
  for (int i = 0; i < model.Count(); ++i) {
    const MenuItem *item = model.At(i);
    QString text = QString::fromStdString(item->text);
    if (item->separator) {
      menu->addSeparator();
    } else if (item->IsPopup()) {
      WV_FillMenu(menu->addMenu(text), *item->popup, view);
    } else {
      QAction *action = menu->addAction(text);
      action->setEnabled(item->enabled);
      action->setCheckable(item->checked);
      action->setChecked(item->checked);
      uint32_t id = item->id;
      QPointer<CTervalaView> target(view);
      QObject::connect(action, &QAction::triggered, view, [target, id] {
        if (target)
          target->OnCommand(id);
      });
    }
  }
}

void CTervalaView::mousePressEvent(QMouseEvent *event) {
  QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton) {
    LButtonDown(p.x(), p.y());
  } else if (event->button() == Qt::RightButton) {
    popupAt_ = event->globalPosition().toPoint();
    RButtonDown(p.x(), p.y());
    popupAt_.reset();
  }
}

void CTervalaView::mouseReleaseEvent(QMouseEvent *event) {
  QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    LButtonUp(p.x(), p.y(), event->globalPosition().toPoint());
}

void CTervalaView::mouseDoubleClickEvent(QMouseEvent *event) {
  QPoint p = event->position().toPoint();
  if (event->button() == Qt::LeftButton)
    LButtonDblClk(p.x(), p.y());
}

void CTervalaView::mouseMoveEvent(QMouseEvent *event) {
  QPoint p = event->position().toPoint();
  MouseMove(p.x(), p.y(), event->globalPosition().toPoint());
}

void CTervalaView::keyPressEvent(QKeyEvent *event) {
  unsigned key = WV_KeyOf(event->key());
  bool ctrl = event->modifiers() & Qt::ControlModifier;
  if (key)
    KeyDown(key, ctrl);
  QString text = event->text();
  if (!text.isEmpty() && !(event->modifiers() & Qt::ControlModifier)) {
    QPointer<CTervalaView> self(this);
    for (QChar c : text)
      if (self && c.unicode() < 256)
        CharTyped(static_cast<unsigned char>(c.unicode()));
  } else if (key == VK_RETURN || key == VK_BACK || key == VK_ESCAPE) {
    CharTyped(static_cast<unsigned char>(key));
  }
}

QColor ColourOf(COLORREF colour) {
  return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                static_cast<int>((colour >> 16) & 0xFF));
}
