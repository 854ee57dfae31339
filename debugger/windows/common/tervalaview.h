// The common base of every window component's view: the link to its component, the heading line and the
// host splitter of its frame, the session's font and colours, the margins and font metrics, the scrolling
// keys, the context menu from the component's menu, a request channel to the component with optional
// logging, and drag and drop of requests between windows. Views of the windows derive from it.
//
// Each window library carries its own copy of this class; views of other libraries are reached through
// the virtual operations only (a widget is known as a view by its "tervalaView" property).
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/windows/common/printids.h"
#include "debugger/windows/common/textpainter.h"
#include "platform/menumodel.h"

class Component;
class CHeadLineView;
class QSplitter;
class QFont;
class QWheelEvent;
class QScrollBar;

// Scroll bars and scroll codes.
enum { WV_HSCROLL = 1, WV_VSCROLL = 2 };
enum {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_LINELEFT = 0,
  SB_LINERIGHT = 1,
  SB_PAGELEFT = 2,
  SB_PAGERIGHT = 3,
  SB_LEFT = 6,
  SB_RIGHT = 7,
};
// Keys as the views see them.
enum : unsigned {
  VK_BACK = 0x08,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_F3 = 0x72,
};

// A turn of the mouse wheel: `angle` in eighths of a degree (120 a notch, positive away from the user),
// `rest` the part of a line left over from earlier turns. The lines to scroll, positive downwards; three
// lines a notch.
int32_t WV_WheelLines(int32_t &rest, int32_t angle);
// The bar a wheel turns (0 none): turned sideways or with Shift the horizontal one, else the vertical one;
// each falls back to the other when the view cannot scroll its way.
int WV_WheelBar(bool sideways, bool shift, bool canScrollHorizontally, bool canScrollVertically);

// The pages of a printed view, in view pixels.
struct ViewPrintPages {
  // The number of pages for a page of width x height view pixels (at least 1).
  std::function<int(int width, int height)> count;
  // Draws page `page` (from 0).
  std::function<void(TextPainter &painter, int page, int width, int height)> paint;
};

struct ScrollAction {
  int bar = 0; // 0: the key does not scroll; WV_HSCROLL or WV_VSCROLL
  int code = 0;
};
// The scrolling keys: which scroll a key gives with or without Ctrl, when the view may scroll that way.
ScrollAction ScrollKeyAction(unsigned key, bool ctrl, bool canScrollHorizontally, bool canScrollVertically);

// The drag state of the left button: press point, pending key, and whether a drag of requests runs.
class DragTracker {
public:
  enum { NONE = 0, WITH_OFFERS = 1, WITHOUT_OFFERS = 2 };
  enum Release { RELEASE_NOTHING, RELEASE_KEY_CLICK, RELEASE_DROP };
  static constexpr int kMaxOffers = 11;

  void Press(int x, int y);
  // Whether a move to (x, y) should ask the view to begin a drag: the button is down, no key is pending,
  // no drag runs, and the pointer is at least 5 pixels from the press point.
  bool ShouldBegin(int x, int y) const;
  // The view's BeginDrag answer (0, 1 or 2).
  void Began(int answer);
  // A key pressed while the button is held: kept, and a drag in progress ends. False when not held.
  bool Key(unsigned key);
  // The button went up: what is to be done (the key click with the pending key, or the drop), after which
  // the state is cleared.
  Release Up(unsigned &key);

  bool ButtonDown() const { return buttonDown_; }
  int State() const { return state_; }
  unsigned PendingKey() const { return pendingKey_; }
  int PressX() const { return pressX_; }
  int PressY() const { return pressY_; }
  int *Offers() { return offers_; }
  void End();

private:
  bool buttonDown_ = false;
  int state_ = NONE;
  unsigned pendingKey_ = 0;
  int pressX_ = 0, pressY_ = 0;
  int offers_[kMaxOffers] = {};
};

class CTervalaView : public QWidget {
public:
  explicit CTervalaView(QWidget *parent);

  void SetComponent(Component *component) { component_ = component; }
  Component *GetComponent() const { return component_; }
  void SetHeadLine(CHeadLineView *headLine) { headLine_ = headLine; }
  CHeadLineView *HeadLine() const { return headLine_; }
  void SetHostSplitter(QSplitter **splitter) { hostSplitter_ = splitter; }

  // All four at creation, from the session's Context.
  void SetFontAndColours(const QFont *font, COLORREF text, COLORREF background, COLORREF fourth);
  void SetViewFont(const QFont *font);
  void SetTextColour(COLORREF colour) { textColour_ = colour; }
  void SetBackgroundColour(COLORREF colour);

  // The state of a command while the view's frame is active (the window's menu is merged into the main
  // menu then): nonzero when the view decides it. The main window offers every command to the active
  // view's OnCommand first. The base decides the print commands: a view prints.
  virtual int UpdateMenuCommand(uint32_t id, bool &enabled, bool &checked);

  const QFont *ViewFont() const { return font_; }
  COLORREF TextColour() const { return textColour_; }
  COLORREF BackgroundColour() const { return backgroundColour_; }
  COLORREF FourthColour() const { return fourthColour_; }

  // ---- Operations the windows override (the defaults are the base's) ----
  // 0 no value, 1 value written and it is the last, 2 written and more follow.
  virtual int GetLineArgument(int line, int request, int32_t *arg) { return 0; }
  // Puts the component's menu into `menu`; non-zero to show it.
  virtual int PrepareContextMenu(int x, int y, HMENU *menu);
  virtual void ReleaseContextMenu(HMENU *menu) { *menu = nullptr; }
  // With a non-zero `extra` the request is first recorded; then the component carries it out.
  virtual int ExecuteRequest(int request, Argument *arg, intptr_t extra);
  virtual int CanScrollHorizontally() { return 0; }
  virtual int CanScrollVertically() { return 0; }
  virtual void OnKeyClick(unsigned key, int x, int y) {}
  // The drag source carries out the accepted request on the target; (x0, y0) the press point in client
  // coordinates, (x, y) the release point on the screen.
  virtual void OnDrop(int request, CTervalaView *target, int x0, int y0, int x, int y) {}
  // 0 no drag, 1 a drag with the offers written, 2 a drag without offers.
  virtual int BeginDrag(int x, int y, int *offers) { return 0; }
  // Non-zero when the view accepts one of the offers; it writes the chosen one.
  virtual int AcceptDrop(int x, int y, int *offers, int *chosen) { return 0; }
  virtual void UpdateFramePanes();

  // ---- What the derived views build on ----
  // A scroll of a bar with its code (WM_HSCROLL, WM_VSCROLL); the base does nothing.
  virtual void OnScroll(int bar, int code, int position) {}
  // A command of the context menu or of the window's menu; true when handled. The base carries out the
  // print commands; views pass the commands they do not know on to it.
  virtual bool OnCommand(uint32_t id);

  // ---- Printing ----
  // The pages for a page of width x height view pixels (at least 1), and page `page` (from 0) drawn in
  // view pixels. The base prints one page: what the view paints over a client area of the page's size.
  virtual int PrintPageCount(int width, int height) { return 1; }
  virtual void PrintPage(TextPainter &painter, int page, int width, int height);
  // Before the pages are counted: an editor's pending text is written.
  virtual void PrepareToPrint() {}
  // The two above as the printer takes them.
  ViewPrintPages PrintPages();

  // ---- Context help ----
  // The help id of the view: that of the highlighted entry of the component's menu (`highlighted` lists
  // the positions of the open entries from the top, empty while no menu is open), else the default help
  // context. WM_HELPHITTEST answers it.
  virtual int HelpHitTest(const std::vector<int> &highlighted);
  // WM_COMMANDHELP: the application's help opened at that id through `openHelp`; answers 1.
  virtual int CommandHelp(const std::function<void(uint32_t helpId)> &openHelp,
                          const std::vector<int> &highlighted);
  // The document changed (hint 0), or the font (hint 6).
  virtual void OnUpdate(int hint);
  void OnInitialUpdate() { OnUpdate(0); }
  // Paints the client area (or the rows inside the clip) through the painter.
  virtual void OnDraw(TextPainter &painter, int clipTop, int clipBottom);

  // Takes the metrics of the view's font again.
  void ComputeFontMetrics();
  const FontMetricsInfo &Metrics() const { return metrics_; }
  int ColumnWidth() const { return metrics_.maxWidth; }
  int RowHeight() const { return metrics_.RowHeight(); }
  int AverageWidth() const { return metrics_.averageWidth; }
  int DescentValue() const { return metrics_.externalLeading + metrics_.descent; }
  int TopMargin() const { return topMargin_; }
  int LeftMargin() const { return leftMargin_; }
  // The client size the layout counts with (without a scroll bar).
  virtual int ClientWidth() const { return width(); }
  virtual int ClientHeight() const { return height(); }

  // The component that owns a view (through REQ_OWNER), or null.
  static Component *FindOwner(CTervalaView *view);
  // The view a widget belongs to, when it is one.
  static CTervalaView *AsView(QWidget *widget);
  // The window under a screen point; tests replace the lookup.
  static void SetWindowLocator(std::function<QWidget *(QPoint)> locator);
  static QWidget *WindowAt(QPoint global);

  void SetMenuSuppressed(bool suppressed) { menuSuppressed_ = suppressed; }
  bool MenuSuppressed() const { return menuSuppressed_; }
  bool ContextMenuShown() const { return contextMenuShown_; }
  const DragTracker &Drag() const { return drag_; }
  // The cursor shown: 0 the saved one, 1 the drag cursor, 2 the refusal cursor.
  int CursorKind() const { return cursorKind_; }
  int DefaultHelpContext() const { return defaultHelp_; }
  void SetDefaultHelpContext(int id) { defaultHelp_ = id; }
  // The default help context from the help id range reserved for `id`.
  void SetHelpContextFromArea(uint32_t id);
  // The menu the last right-button press showed (null when none); tests pick its commands.
  HMENU ShownMenu() const { return shownMenu_; }

  // ---- The mouse and key handling, in client coordinates (also what the Qt events call) ----
  virtual void LButtonDown(int x, int y);
  virtual void LButtonUp(int x, int y, QPoint global);
  virtual void LButtonDblClk(int x, int y) {}
  virtual void MouseMove(int x, int y, QPoint global);
  virtual void RButtonDown(int x, int y);
  // The context menu as it is shown, with the view's own entries still inserted.
  virtual void ContextMenuBuilt(const MenuModel &) {}
  virtual void KeyDown(unsigned key, bool ctrl);
  virtual void CharTyped(unsigned char c) {}

protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void SetCursorKind(int kind);
  // The actions of a scroll bar of the view become its scroll messages (`bar` WV_VSCROLL or WV_HSCROLL):
  // the arrows and the page areas by their steps, the moved thumb at its position.
  void ConnectScrollBar(QScrollBar *scrollBar, int bar, std::function<void()> after = {});

  Component *component_ = nullptr;
  CHeadLineView *headLine_ = nullptr;
  QSplitter **hostSplitter_ = nullptr;
  const QFont *font_ = nullptr;
  COLORREF textColour_ = 0;
  COLORREF backgroundColour_ = 0xFFFFFF;
  COLORREF fourthColour_ = 255;

  int topMargin_ = 5;
  int leftMargin_ = 15;
  FontMetricsInfo metrics_;
  bool menuSuppressed_ = false;
  bool contextMenuShown_ = false;
  DragTracker drag_;
  int cursorKind_ = 0;
  int defaultHelp_ = 1;
  HMENU shownMenu_ = nullptr;
  std::optional<QPoint> popupAt_; // where a right click shows the context menu
  int32_t wheelRest_[2] = {0, 0}; // the part of a line the wheel turned, horizontal and vertical

public:
  // A wheel turn as the Qt event gives it: angle (x, y) in eighths of a degree, Shift held.
  void Wheel(int angleX, int angleY, bool shift);
};

// A COLORREF (0x00BBGGRR, flags in the top byte) as Qt's colour.
QColor ColourOf(COLORREF colour);
// The Qt painter behind TextPainter.
class QPainter;
std::unique_ptr<TextPainter> WV_QtPainter(QPainter &painter, const QFont *font);
// The menu's items as a Qt menu whose commands go to the view's OnCommand.
class QMenu;
void WV_FillMenu(QMenu *menu, const MenuModel &model, CTervalaView *view);
// A Qt key as the views see it (0 for keys they ignore).
unsigned WV_KeyOf(int qtKey);
