// The test kit of the window components: fixed font metrics and a recording painter in place of real
// fonts, event injection (keys, characters, mouse, drags over views), a frame to host a window component
// without the main program, message-box and file-dialog capture, and dialog automation.
#pragma once

#include <QDialog>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "debugger/base/uiservice.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/textpainter.h"
#include "debugger/windows/common/windowcomponent.h"

namespace wintest {

// Makes sure a QApplication exists (offscreen unless a platform was chosen).
void EnsureApplication();

// Both of the above, as every window test starts.
void PrepareWindowTests();
// A session Context of its own, installed as the session's.
Context *NewSession();

// Every character 8 pixels wide, height 16, ascent 13, descent 3, no leading.
FontMetricsInfo FixedMetrics();
// Installs the fixed metrics for every view of this program (the views measure fonts through it).
void InstallFixedMetrics();

// A painter that records what is drawn.
struct PaintOp {
  enum Kind { FILL, TEXT, FRAME, LINE, CARET } kind;
  int x = 0, y = 0, width = 0, height = 0;
  std::string text;
  COLORREF colour = 0;
  COLORREF background = 0;
};
class RecordingPainter : public TextPainter {
public:
  void Fill(int x, int y, int width, int height, COLORREF colour) override;
  void Text(int x, int y, const std::string &text, COLORREF colour, COLORREF background) override;
  void Frame(int x, int y, int width, int height, COLORREF colour) override;
  void Line(int x0, int y0, int x1, int y1, COLORREF colour) override;
  void Caret(int x, int y, int width, int height) override;
  std::vector<PaintOp> ops;
  // The texts drawn at that y, joined in the order drawn.
  std::string TextAtY(int y) const;
  // The colour of the first text run containing `what`, or ~0u.
  COLORREF ColourOfText(const std::string &what) const;
  // The colour of the first run that is exactly `what`, or ~0u.
  COLORREF ColourOfRun(const std::string &what) const;
  const PaintOp *FindCaret() const;
};
// Paints the whole view through a recording painter.
RecordingPainter PaintView(CTervalaView &view);

// Events.
void Key(QWidget *widget, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
         const QString &text = {});
void Type(QWidget *widget, const std::string &text); // characters; '\r' is Enter, '\b' Backspace
void Enter(QWidget *widget);
void Press(QWidget *widget, QPoint point, Qt::MouseButton button = Qt::LeftButton);
void Move(QWidget *widget, QPoint point);
void Release(QWidget *widget, QPoint point, Qt::MouseButton button = Qt::LeftButton);
void DoubleClick(QWidget *widget, QPoint point);
void FocusIn(QWidget *widget);
// A turn of the mouse wheel over the widget's middle: `angleY` in eighths of a degree (120 a notch, negative
// towards the user, which scrolls down), `angleX` sideways.
void Wheel(QWidget *widget, int angleY, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int angleX = 0);
// Drags from a point of one view to a point of another (or the same) view: press, moves, release; the
// window lookup of the views answers `target` for the release point.
void DragTo(CTervalaView *source, QPoint from, QWidget *target, QPoint to);

// A frame for one window component, with a heading line that records its calls.
class TestHeadLine : public CHeadLineView {
public:
  int InsertField(int, int, int) override;
  void RemoveField(int) override {}
  void SetFieldText(int, const char *text, int) override { shown = text ? text : ""; }
  int GetStripHeight() override { return hidden ? 0 : 21; }
  void HideStrip() override { hidden = true; }
  void ShowStrip(int show) override {}
  bool hidden = false;
  int fields = 0;
  std::string shown; // the text set last
};
class TestFrame : public CFrameWnd {
public:
  TestFrame(int width = 600, int height = 300);
  ~TestFrame() override;
  QWidget *ViewParent() override { return host_; }
  void InitialUpdateFrame() override;
  CHeadLineView *GetHeadLine() override { return &headLine; }
  void SetTitle(const char *text) override { title = text ? text : ""; }
  void ActivateFrame() override {}
  // Opens the component in this frame.
  void Open(WindowComponent *component);
  QWidget *Host() const { return host_; }
  TestHeadLine headLine;
  std::string title;
  QSplitter *splitter = nullptr;

private:
  QWidget *host_;
};

// Message boxes and file dialogs answered by the test; what was shown is recorded.
class UiCapture {
public:
  UiCapture();
  ~UiCapture();
  struct Box {
    std::string text, title;
    unsigned flags;
  };
  static std::vector<Box> boxes;
  static int answer;               // 0: the box's default button
  static std::string fileToChoose; // empty: the dialog is cancelled
  static std::vector<WN_FileDialogRequest> dialogs;
};

// What the command record received while `action` ran (the record is a file in `dir`).
std::string RecordDuring(const std::string &dir, const std::function<void()> &action);
// The layout lines a component writes (REQ_SAVE_LAYOUT) for its frame at the rectangle given, in a client
// area of 1000 x 800 pixels; the file is written in `dir`. `answer` receives the component's answer.
std::string SavedLayout(Component *component, const std::string &dir, int left, int top, int right,
                        int bottom, int *answer = nullptr);

// Runs `action` on the next modal dialog that opens (once it is shown), e.g. to fill and accept it.
void OnNextDialog(std::function<void(QDialog *)> action);

} // namespace wintest
