// The child frame that hosts a window component inside the main window, with its heading line strip
// above the component's view, its position kept as fractions of the client area for autosize, and a close
// that waits while the component is busy.
#pragma once

#include <QMdiSubWindow>
#include <QWidget>

#include "debugger/host/hostlogic.h"
#include "debugger/windows/common/headline.h"
#include "debugger/windows/common/windowcomponent.h"

class CMainFrame;

class CHeadLineStrip : public QWidget, public CHeadLineView {
public:
  explicit CHeadLineStrip(QWidget *parent);

  int InsertField(int position, int widthChars, int fixed) override;
  void RemoveField(int position) override;
  void SetFieldText(int position, const char *text, int centred) override;
  int GetStripHeight() override { return stripHeight_; }
  void HideStrip() override;
  void ShowStrip(int show) override;

  const HeadLineFields &Fields() const { return fields_; }
  int LineHeight() const { return lineHeight_; }

protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void focusInEvent(QFocusEvent *event) override;

private:
  void Relayout();
  void HeightChanged();

  HeadLineFields fields_;
  int lineHeight_ = 0;
  int averageWidth_ = 0;
  int stripHeight_ = 0;
  bool hiddenForGood_ = false;
};

// The area under the frame's title: the strip at the top, the view below it over the rest.
class CFrameClient : public QWidget {
public:
  CFrameClient(QWidget *parent, CHeadLineStrip *&strip);
  void LayoutChildren();
  QWidget *View() const;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  CHeadLineStrip *&strip_;
};

class WMCP_MDIChildWnd : public QMdiSubWindow, public CFrameWnd {
public:
  explicit WMCP_MDIChildWnd(CMainFrame *main);
  // Frees the component and the splitter slot's object.
  ~WMCP_MDIChildWnd() override;

  // CFrameWnd
  QWidget *ViewParent() override;
  void InitialUpdateFrame() override;
  CHeadLineView *GetHeadLine() override { return strip_; }
  void SetTitle(const char *title) override;
  void ActivateFrame() override;

  CHeadLineStrip *Strip() const { return strip_; }
  Component *HostedComponent() const { return component_; }
  void SetHostedComponent(Component *component) { component_ = component; }
  QSplitter **SplitterSlot() { return &splitter_; }

  bool autosizable = true;
  Fractions fractions;
  // Moves the frame to its proportional place in a client of that size.
  void PlaceIn(int clientWidth, int clientHeight);
  void RecordFractions();
  // The frame's rectangle when it is neither minimised nor maximised, in client coordinates.
  QRect NormalRect() const { return normal_; }
  void SetNormalRect(const QRect &rect) { normal_ = rect; }
  // Sets or clears the caption and the sizing border as the main frame's options say.
  void ApplyStyle(bool showTitle, bool smallBorder);
  // Leaves the frame without its component (the component was freed elsewhere).
  void ForgetComponent() { component_ = nullptr; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void moveEvent(QMoveEvent *event) override;

private:
  CMainFrame *main_;
  CHeadLineStrip *strip_ = nullptr;
  CFrameClient *client_ = nullptr;
  Component *component_ = nullptr;
  QSplitter *splitter_ = nullptr;
  bool placing_ = false;
  QRect normal_;
};
