/*
 * Hosts one component's view in an MDI frame: a strip of heading fields on top, the view filling
 * the rest. The frame creates the client area and the strip, and the view is found later among the
 * client's children. A change of strip height goes to the client, which places strip and view
 * again. Moves and resizes turn the frame's geometry into fractions of the main area, and PlaceIn
 * turns those fractions back into geometry. Closing asks the component first, and destruction
 * takes the widgets down before the component is freed.
 */
#include "debugger/host/childframe.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QMdiArea>
#include <QPainter>
#include <QSplitter>

#include "debugger/base/cmdlog.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/mainframe.h"
#include "debugger/windows/common/tervalaview.h"

// ---- heading line ----

CHeadLineStrip::CHeadLineStrip(QWidget *parent) : QWidget(parent) {
  QFont font(QStringLiteral("Sans Serif"));
  font.setPointSize(8);
  setFont(font);
  QFontMetrics metrics(font);
  // One field box is this high. The strip adds 5 pixels: with a line height of 14 it is 19 high,
  // the box covers rows 2 to 15 and three rows stay free below.
  lineHeight_ = metrics.height() + metrics.leading() + 1;
  averageWidth_ = metrics.averageCharWidth();
  stripHeight_ = lineHeight_ + 5;
  setFocusPolicy(Qt::ClickFocus);
}

void CHeadLineStrip::Relayout() {
  fields_.Layout(width(), averageWidth_);
  update();
}

int CHeadLineStrip::InsertField(int position, int widthChars, int fixed) {
  if (fields_.Insert(position, widthChars, fixed) < 0)
    return -1;
  Relayout();
  return 0;
}

void CHeadLineStrip::RemoveField(int position) {
  if (fields_.Remove(position))
    Relayout();
}

void CHeadLineStrip::SetFieldText(int position, const char *text, int centred) {
  if (!fields_.SetText(position, text, centred))
    return;
  // The index is used only after SetText has returned true. Just this field's box is repainted,
  // one pixel wider than the field.
  const HeadLineField &field = fields_.Fields()[position];
  update(field.x, 0, field.width + 1, height());
}

void CHeadLineStrip::HideStrip() {
  // This is one-way: once it is set, ShowStrip returns at once and the strip stays at height 0.
  hiddenForGood_ = true;
  stripHeight_ = 0;
  HeightChanged();
}

void CHeadLineStrip::ShowStrip(int show) {
  if (hiddenForGood_)
    return;
  int height = show ? lineHeight_ + 5 : 0;
  if (height == stripHeight_)
    return;
  stripHeight_ = height;
  HeightChanged();
}

// Hiding the widget alone would leave the view at its old top, so the client has to lay out its
// children again.
void CHeadLineStrip::HeightChanged() {
  setVisible(stripHeight_ > 0);
  if (auto *client = dynamic_cast<CFrameClient *>(parentWidget()))
    client->LayoutChildren();
}

void CHeadLineStrip::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QPalette &colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Button));
  for (const HeadLineField &field : fields_.Fields()) {
    QRect box(field.x, 2, field.width, lineHeight_);
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
    painter.setPen(colours.color(QPalette::ButtonText));
    QRect inside = box.adjusted(2, 0, -1, 0);
    painter.drawText(inside, Qt::TextSingleLine | Qt::AlignVCenter | (field.centred ? Qt::AlignHCenter : Qt::AlignLeft),
                     QString::fromStdString(field.text));
  }
}

void CHeadLineStrip::resizeEvent(QResizeEvent *) { Relayout(); }

void CHeadLineStrip::focusInEvent(QFocusEvent *) {
  // The strip passes the focus on to the component's view.
  if (auto *client = dynamic_cast<CFrameClient *>(parentWidget()))
    if (QWidget *view = client->View())
      view->setFocus();
}

// ---- the frame's client area ----

CFrameClient::CFrameClient(QWidget *parent, CHeadLineStrip *&strip) : QWidget(parent), strip_(strip) {}

// Takes the first child widget that is neither the strip nor a window of its own, such as a dialog
// parented here. Null means that no view has been created yet.
QWidget *CFrameClient::View() const {
  for (QObject *child : children()) {
    auto *widget = qobject_cast<QWidget *>(child);
    if (widget && widget != strip_ && !widget->isWindow())
      return widget;
  }
  return nullptr;
}

void CFrameClient::LayoutChildren() {
  int stripHeight = strip_ ? strip_->GetStripHeight() : 0;
  if (strip_)
    strip_->setGeometry(0, 0, width(), stripHeight);
  if (QWidget *view = View())
    view->setGeometry(0, stripHeight, width(), std::max(0, height() - stripHeight));
}

void CFrameClient::resizeEvent(QResizeEvent *) { LayoutChildren(); }

// ---- the frame ----

WMCP_MDIChildWnd::WMCP_MDIChildWnd(CMainFrame *main) : main_(main) {
  setAttribute(Qt::WA_DeleteOnClose);
  // The client holds a reference to strip_, not a copy, so it sees the strip that the next line
  // creates with the client as parent.
  client_ = new CFrameClient(this, strip_);
  strip_ = new CHeadLineStrip(client_);
  setWidget(client_);
}

WMCP_MDIChildWnd::~WMCP_MDIChildWnd() {
  // The member is cleared first, so code reached through FrameGone finds no hosted component. The
  // local pointer keeps it for freeing at the end.
  Component *component = component_;
  component_ = nullptr;
  if (main_)
    main_->FrameGone(this);
  delete splitter_;
  splitter_ = nullptr;
  // The view goes with the frame before its component, so that it never outlives what it shows.
  delete client_;
  client_ = nullptr;
  // The strip was a child of the client and went with it, so its pointer is only cleared.
  strip_ = nullptr;
  if (component)
    FreeComponent(component);
}

QWidget *WMCP_MDIChildWnd::ViewParent() { return client_; }

void WMCP_MDIChildWnd::InitialUpdateFrame() {
  client_->LayoutChildren();
  show();
}

void WMCP_MDIChildWnd::SetTitle(const char *title) { setWindowTitle(QString::fromUtf8(title ? title : "")); }

void WMCP_MDIChildWnd::ActivateFrame() {
  if (QMdiArea *area = mdiArea())
    area->setActiveSubWindow(this);
  raise();
}

void WMCP_MDIChildWnd::PlaceIn(int clientWidth, int clientHeight) {
  if (!autosizable || isMaximized() || isMinimized())
    return;
  HostRect rect = PlaceProportionally(fractions, clientWidth, clientHeight);
  // While this is set, RecordFractions leaves the fractions alone. Otherwise rounding would creep
  // in: 0.333 of 100 gives 33 pixels, which would be recorded as 0.33.
  placing_ = true;
  setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
  placing_ = false;
}

void WMCP_MDIChildWnd::RecordFractions() {
  if (isMaximized() || isMinimized() || !mdiArea())
    return;
  normal_ = geometry();
  if (placing_)
    return;
  QSize client = mdiArea()->viewport()->size();
  QRect frame = geometry();
  // QRect's right and bottom are inclusive, so one is added: a frame at 10 that is 100 wide has
  // right() 109 and passes 110.
  fractions = ::RecordFractions(HostRect{frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1},
                                client.width(), client.height(), fractions);
}

void WMCP_MDIChildWnd::ApplyStyle(bool showTitle, bool smallBorder) {
  Qt::WindowFlags flags = windowFlags();
  flags.setFlag(Qt::FramelessWindowHint, !showTitle);
  if (autosizable)
    flags.setFlag(Qt::MSWindowsFixedSizeDialogHint, smallBorder);
  if (flags != windowFlags()) {
    // Changing window flags can hide a widget in Qt, so visibility and geometry are saved before
    // and restored after.
    bool visible = isVisible();
    QRect keep = geometry();
    setWindowFlags(flags);
    setGeometry(keep);
    if (visible)
      show();
  }
}

void WMCP_MDIChildWnd::closeEvent(QCloseEvent *event) {
  if (component_) {
    LogCmd(("close " + std::string(component_->Name())).c_str());
    // A busy component keeps its frame: the request is noted in closeRequested and the event is
    // ignored. Otherwise the base class goes on with the close, and WA_DeleteOnClose leads to the
    // destructor, which frees the component.
    if (component_->busyCount) {
      component_->closeRequested = 1;
      std::string text = std::string(component_->Name()) + " Component is busy. Closing will be delayed.";
      WN_MessageBox(text.c_str(), "Zantro", MB_OK);
      event->ignore();
      return;
    }
  }
  QMdiSubWindow::closeEvent(event);
}

void WMCP_MDIChildWnd::resizeEvent(QResizeEvent *event) {
  QMdiSubWindow::resizeEvent(event);
  RecordFractions();
}

void WMCP_MDIChildWnd::moveEvent(QMoveEvent *event) {
  QMdiSubWindow::moveEvent(event);
  RecordFractions();
}
