// The trace window, bus.wnd: the component "Trace" with its commands, and its view that shows the bus
// analyzer's frames through the display engine.
#pragma once

#include <QPointer>

class QScrollBar;
class QWheelEvent;

#include <memory>

#include "debugger/windows/bus/busengine.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/windowcomponent.h"

constexpr int32_t kTraceVersion = 0x0200000E;
// Help topics of the window's menu and view, and of its dialogs.
constexpr uint32_t kBusMenuHelpTopic = 700;
constexpr uint32_t kBusDumpHelpTopic = 10102;
constexpr uint32_t kBusItemsHelpTopic = 10103;

// Commands of the window's menu and popup.
enum : uint32_t {
  ID_BUS_TEXTUAL = 891,
  ID_BUS_GRAPHICAL = 892,
  ID_BUS_INSTRUCTIONS = 893,
  ID_BUS_ITEMS = 894,
  ID_BUS_DUMP = 895,
  ID_BUS_GOTO = 896,
  ID_BUS_ZOOM_IN = 897,
  ID_BUS_ZOOM_OUT = 898,
};

// The one display engine of the library: its mode and zoom outlive a window.
BusEngine &BUS_Engine();
// Sets the mode as the menu does: checks the menu item, records the command, refreshes.
void BUS_SelectMode(int mode);
// Writes a listing into an open file; 0 for an invalid handle.
int BUS_List(std::FILE *file, int32_t first, int32_t last, bool all);

class TraceComponent;
class CBusView;

// The dialogs: Items configuration, Dump Bus Analyzer Frames, Search Frame.
void BUS_ItemsDialog(QWidget *parent);
void BUS_DumpDialog(QWidget *parent);
void BUS_GoToDialog(QWidget *parent, CBusView *view);

class CBusView : public CTervalaView {
public:
  explicit CBusView(QWidget *parent);
  TraceComponent *Trace() const;

  int GetLineArgument(int, int, int32_t *) override { return 0; }
  int PrepareContextMenu(int x, int y, HMENU *menu) override;
  void ReleaseContextMenu(HMENU *menu) override;
  int BeginDrag(int, int, int *) override { return 0; }
  int AcceptDrop(int, int, int *, int *) override { return 1; }
  int CanScrollHorizontally() override { return 1; }
  int CanScrollVertically() override { return 1; }
  bool OnCommand(uint32_t id) override;
  void OnUpdate(int hint) override;
  void OnDraw(TextPainter &painter, int clipTop, int clipBottom) override;
  // Printing: one page of the display as it stands, over the page's size.
  void PrintPage(TextPainter &painter, int page, int width, int height) override;
  void OnScroll(int bar, int code, int position) override;
  void CharTyped(unsigned char c) override;
  void KeyDown(unsigned key, bool ctrl) override;
  void LButtonDown(int x, int y) override;
  void LButtonUp(int x, int y, QPoint global) override;
  void MouseMove(int x, int y, QPoint global) override;
  void RButtonDown(int x, int y) override;
  void LButtonDblClk(int x, int y) override;

  // Goes to a frame and shows it; 0 when there is none to go to.
  int GoTo(int32_t frame);
  void Refresh(bool reset);
  // The client area is the view without its two scroll bars, which show the drawing's position.
  int ClientWidth() const override;
  QScrollBar *VerticalBar() const { return vbar_; }
  QScrollBar *HorizontalBar() const { return hbar_; }
  void SyncScrollBars();

protected:
  void resizeEvent(QResizeEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;

private:
  void TakeClientSize();
  void EndTracking();
  void ConnectBar(QScrollBar *bar, int which);
  int popupX_ = 0, popupY_ = 0;
  int inserted_ = 0;
  // The left button is down in the view (a column or row drag is the engine's).
  bool tracking_ = false;
  QScrollBar *vbar_ = nullptr, *hbar_ = nullptr;
  int32_t wheelRest_[2] = {0, 0};
};

class TraceComponent : public WindowComponent {
public:
  TraceComponent();
  ~TraceComponent() override;
  int Execute(const char *command) override;
  int Execute(int request, Argument *arg) override;
  void Update(int event, Argument *arg) override;
  void OpenView(CFrameWnd *frame, CHeadLineView *headLine, int *sizeKind, QSplitter **splitterSlot) override;
  CTervalaView *GetView() override { return view_ ? viewGuard_.data() : nullptr; }
  CBusView *View() const { return viewGuard_.data(); }

  // The number of live trace components (0 or 1).
  static int Instances();

private:
  QPointer<CBusView> viewGuard_;
  MenuModel *popup_ = nullptr;
};

// The library's component factory: refuses a second window and targets without a bus analyzer.
Component *BUS_CreateComponent();
