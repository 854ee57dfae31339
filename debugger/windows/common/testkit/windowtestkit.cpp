#include "debugger/windows/common/testkit/windowtestkit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "debugger/base/cmdlog.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace wintest {

void EnsureApplication() {
  if (QApplication::instance())
    return;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "windowtests";
  static char *argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

void PrepareWindowTests() {
  EnsureApplication();
  InstallFixedMetrics();
}

Context *NewSession() {
  auto *context = new Context(nullptr, nullptr);
  SetTheContext(context);
  return context;
}

FontMetricsInfo FixedMetrics() {
  FontMetricsInfo info;
  for (int &width : info.widths)
    width = 8;
  info.maxWidth = info.averageWidth = 8;
  info.height = 16;
  info.ascent = 13;
  info.descent = 3;
  info.internalLeading = 0;
  info.externalLeading = 0;
  return info;
}

void InstallFixedMetrics() {
  WV_SetFontMeasurer([](const void *) { return FixedMetrics(); });
}

// ---- RecordingPainter ----

void RecordingPainter::Fill(int x, int y, int w, int h, COLORREF c) {
  ops.push_back({PaintOp::FILL, x, y, w, h, {}, c, c});
}
void RecordingPainter::Text(int x, int y, const std::string &t, COLORREF c, COLORREF bg) {
  ops.push_back({PaintOp::TEXT, x, y, static_cast<int>(t.size()) * 8, 16, t, c, bg});
}
void RecordingPainter::Frame(int x, int y, int w, int h, COLORREF c) {
  ops.push_back({PaintOp::FRAME, x, y, w, h, {}, c, 0});
}
void RecordingPainter::Line(int x0, int y0, int x1, int y1, COLORREF c) {
  ops.push_back({PaintOp::LINE, x0, y0, x1 - x0, y1 - y0, {}, c, 0});
}
void RecordingPainter::Caret(int x, int y, int w, int h) {
  ops.push_back({PaintOp::CARET, x, y, w, h, {}, 0, 0});
}

std::string RecordingPainter::TextAtY(int y) const {
  std::string text;
  for (const PaintOp &op : ops)
    if (op.kind == PaintOp::TEXT && op.y == y)
      text += op.text;
  return text;
}

COLORREF RecordingPainter::ColourOfText(const std::string &what) const {
  for (const PaintOp &op : ops)
    if (op.kind == PaintOp::TEXT && op.text.find(what) != std::string::npos)
      return op.colour;
  return ~0u;
}

COLORREF RecordingPainter::ColourOfRun(const std::string &what) const {
  for (const PaintOp &op : ops)
    if (op.kind == PaintOp::TEXT && op.text == what)
      return op.colour;
  return ~0u;
}

const PaintOp *RecordingPainter::FindCaret() const {
  for (const PaintOp &op : ops)
    if (op.kind == PaintOp::CARET)
      return &op;
  return nullptr;
}

RecordingPainter PaintView(CTervalaView &view) {
  RecordingPainter painter;
  view.OnDraw(painter, 0, view.height());
  return painter;
}

// ---- Events ----

void Key(QWidget *widget, int qtKey, Qt::KeyboardModifiers modifiers, const QString &text) {
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

void Wheel(QWidget *widget, int angleY, Qt::KeyboardModifiers modifiers, int angleX) {
  QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QWheelEvent event(at, widget->mapToGlobal(at), QPoint(), QPoint(angleX, angleY), Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

void Type(QWidget *widget, const std::string &text) {
  for (char c : text) {
    if (c == '\r' || c == '\n')
      Key(widget, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    else if (c == '\b')
      Key(widget, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    else if (c == 0x1B)
      Key(widget, Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1B)));
    else
      Key(widget, Qt::Key_unknown, Qt::NoModifier, QString(QChar::fromLatin1(c)));
  }
}

void Enter(QWidget *widget) { Type(widget, "\r"); }

namespace {
void Mouse(QWidget *widget, QEvent::Type type, QPoint point, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
  QPointF local(point);
  QPointF global(widget->mapToGlobal(point));
  QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}
} // namespace

void Press(QWidget *widget, QPoint point, Qt::MouseButton button) {
  Mouse(widget, QEvent::MouseButtonPress, point, button, button);
}
void Move(QWidget *widget, QPoint point) {
  Mouse(widget, QEvent::MouseMove, point, Qt::NoButton, Qt::LeftButton);
}
void Release(QWidget *widget, QPoint point, Qt::MouseButton button) {
  Mouse(widget, QEvent::MouseButtonRelease, point, button, Qt::NoButton);
}
void DoubleClick(QWidget *widget, QPoint point) {
  Press(widget, point);
  Release(widget, point);
  Mouse(widget, QEvent::MouseButtonDblClick, point, Qt::LeftButton, Qt::LeftButton);
  Release(widget, point);
}

void FocusIn(QWidget *widget) {
  QFocusEvent event(QEvent::FocusIn, Qt::OtherFocusReason);
  QApplication::sendEvent(widget, &event);
}

void DragTo(CTervalaView *source, QPoint from, QWidget *target, QPoint to) {
  QPoint global = target ? target->mapToGlobal(to) : source->mapToGlobal(to);
  CTervalaView::SetWindowLocator(
      [target, global](QPoint at) -> QWidget * { return at == global ? target : nullptr; });
  Press(source, from);
  QPoint sourceLocal = source->mapFromGlobal(global);
  Move(source, from + QPoint(3, 4));
  Move(source, sourceLocal);
  Mouse(source, QEvent::MouseButtonRelease, sourceLocal, Qt::LeftButton, Qt::NoButton);
  CTervalaView::SetWindowLocator(nullptr);
}

// ---- TestFrame ----

int TestHeadLine::InsertField(int, int, int) { return fields < 7 ? (++fields, 0) : -1; }

TestFrame::TestFrame(int width, int height) : host_(new QWidget) {
  host_->resize(width, height);
  auto *layout = new QVBoxLayout(host_);
  layout->setContentsMargins(0, 0, 0, 0);
}

TestFrame::~TestFrame() { delete host_; }

void TestFrame::InitialUpdateFrame() {
  for (QObject *child : host_->children())
    if (auto *widget = qobject_cast<QWidget *>(child))
      host_->layout()->addWidget(widget);
  host_->show();
}

void TestFrame::Open(WindowComponent *component) {
  int sizeKind = 0;
  component->OpenView(this, &headLine, &sizeKind, &splitter);
  QApplication::processEvents();
}

// ---- UiCapture ----

std::vector<UiCapture::Box> UiCapture::boxes;
int UiCapture::answer = 0;
std::string UiCapture::fileToChoose;
std::vector<WN_FileDialogRequest> UiCapture::dialogs;

UiCapture::UiCapture() {
  boxes.clear();
  dialogs.clear();
  answer = 0;
  fileToChoose.clear();
  WN_SetHeadless(0);
  WN_UiHooks hooks;
  hooks.messageBox = [](const char *text, const char *title, unsigned flags) {
    boxes.push_back({text, title, flags});
    return answer ? answer : WN_DefaultButton(flags);
  };
  hooks.fileDialog = [](const WN_FileDialogRequest &request, std::string &path) {
    dialogs.push_back(request);
    path = fileToChoose;
    return !fileToChoose.empty();
  };
  WN_InstallUiHooks(hooks);
}

UiCapture::~UiCapture() {
  WN_InstallUiHooks(WN_UiHooks{});
  WN_SetHeadless(-1);
}

// ---- Dialogs ----

namespace {
class DialogWatcher : public QObject {
public:
  explicit DialogWatcher(std::function<void(QDialog *)> action) : action_(std::move(action)) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject *object, QEvent *event) override {
    if (event->type() == QEvent::Show && action_) {
      if (auto *dialog = qobject_cast<QDialog *>(object)) {
        auto action = std::move(action_);
        action_ = nullptr;
        qApp->removeEventFilter(this);
        QTimer::singleShot(0, dialog, [dialog, action, this] {
          action(dialog);
          deleteLater();
        });
      }
    }
    return false;
  }

private:
  std::function<void(QDialog *)> action_;
};
} // namespace

void OnNextDialog(std::function<void(QDialog *)> action) { new DialogWatcher(std::move(action)); }

std::string RecordDuring(const std::string &dir, const std::function<void()> &action) {
  std::string path = dir + "/record.cmd";
  StartRecord(path.c_str(), 0, 0);
  action();
  StopCmd();
  return testsupport::ReadFile(path);
}

std::string SavedLayout(Component *component, const std::string &dir, int left, int top, int right,
                        int bottom, int *answer) {
  struct Geometry : WNCMD_Geometry {
    WNCMD_Rect rect{};
    void ClientSize(int32_t &width, int32_t &height) override { width = 1000, height = 800; }
    bool Frame(Component *, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
      normal = rect;
      iconic = zoomed = false;
      return true;
    }
  } geometry;
  geometry.rect = {left, top, right, bottom};
  WNCMD_SetGeometry(&geometry);
  std::string path = dir + "/layout.tvl";
  int handle = FE_fopen(path.c_str(), nullptr, nullptr, nullptr, nullptr, "w");
  Argument arg;
  arg.first = handle;
  int answered = handle >= 0 ? component->Execute(REQ_SAVE_LAYOUT, &arg) : -1;
  if (handle >= 0)
    FE_Close(handle);
  WNCMD_SetGeometry(nullptr);
  if (answer)
    *answer = answered;
  return testsupport::ReadFile(path);
}

} // namespace wintest
