// The common view base: drag and drop of requests, keys during a drag, the request channel with logging,
// the scrolling keys and the context menu.
#include <gtest/gtest.h>

#include <QApplication>

#include "debugger/base/cmdlog.h"
#include "debugger/base/helpids.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/common/textview.h"
#include "platform/testsupport/testsupport.h"

namespace {

// Stands in for a real view and logs its calls in order as short strings, so a test can compare
// the whole sequence. BeginDrag is only counted, since it answers through its return value and the
// offers.
class ProbeView : public CTervalaView {
public:
  using CTervalaView::CTervalaView;
  // What BeginDrag answers: the tests use 1 for a drag that may drop and 2 for one that refuses,
  // and the same number then shows up as CursorKind.
  int dragAnswer = 1;
  std::vector<int> offered = {REQ_SPC};
  int beginCalls = 0;
  std::vector<std::string> calls;
  int BeginDrag(int x, int y, int *offers) override {
    ++beginCalls;
    // Only the requests themselves are written. AcceptDrop reads its list up to a zero, so that
    // zero has to be in the array already.
    for (size_t i = 0; i < offered.size(); ++i)
      offers[i] = offered[i];
    return dragAnswer;
  }
  int AcceptDrop(int, int, int *offers, int *chosen) override {
    for (int i = 0; offers[i]; ++i)
      if (offers[i] == REQ_SPC) {
        *chosen = REQ_SPC;
        return 1;
      }
    return 0;
  }
  void OnKeyClick(unsigned key, int x, int y) override {
    calls.push_back("key " + std::to_string(key) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  // Runs on the view the drag began in, not on the target. It sends the chosen request on through
  // the target's ExecuteRequest, with a fixed argument that the recording test finds again as
  // 0x1234.
  void OnDrop(int request, CTervalaView *target, int x0, int y0, int, int) override {
    calls.push_back("drop " + std::to_string(request) + " " + std::to_string(x0) + "," + std::to_string(y0));
    Argument arg;
    arg.first = 0x1234;
    target->ExecuteRequest(request, &arg, 1);
  }
  void OnScroll(int bar, int code, int) override {
    calls.push_back("scroll " + std::to_string(bar) + " " + std::to_string(code));
  }
};

class ProbeWindow : public WindowComponent {
public:
  explicit ProbeWindow(const char *name) : WindowComponent(name) {
    // The menu is handed over with TakeMenu, so nothing here deletes it. The context menu test
    // looks for entry 40001 to prove that a view shows the menu of its component.
    auto *menu = new MenuModel;
    menu->AppendPopup("&Probe")->Append(MENU_STRING, 40001, "&Refresh");
    TakeMenu(menu);
  }
  std::vector<int> requests;
  void OpenView(CFrameWnd *frame, CHeadLineView *, int *, QSplitter **) override {
    frame_ = frame;
    auto *view = new ProbeView(frame->ViewParent());
    // The component is set on the view because the owner lookup and the drop tests depend on the
    // tie between the two.
    view->SetComponent(this);
    view_ = view;
    frame->InitialUpdateFrame();
  }
  int Execute(int request, Argument *arg) override {
    // Owner queries are left out of the log, so the list holds just the requests a test means to
    // cause and can be checked for being empty.
    if (request != REQ_OWNER)
      requests.push_back(request);
    return WindowComponent::Execute(request, arg);
  }
  using WindowComponent::Execute;
  // The cast holds because OpenView puts nothing but a ProbeView into view_.
  ProbeView *Probe() { return static_cast<ProbeView *>(view_); }
};

// Gives each test a fresh session with two open windows: data is where the drags start, source is
// where they are meant to land.
class ViewBase : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    context = wintest::NewSession();
    source = new ProbeWindow("Source");
    data = new ProbeWindow("Data");
    context->Include(source);
    context->Include(data);
    sourceFrame.Open(source);
    dataFrame.Open(data);
  }
  void TearDown() override {
    // Ends a recording that a failed assertion may have left running, before the session it
    // belongs to is deleted.
    StopCmd();
    delete context;
    // The global pointer is cleared after the delete, so that the next test does not start with a
    // dangling context.
    SetTheContext(nullptr);
  }
  Context *context = nullptr;
  ProbeWindow *source = nullptr, *data = nullptr;
  // GoogleTest runs TearDown before it destroys the fixture, so the frames outlive the context.
  wintest::TestFrame sourceFrame, dataFrame;
  testsupport::TempDir dir{"viewbase"};
};

} // namespace

TEST(DragTracker, StartsAtAFiveSquaredDistance) {
  struct Case {
    // The sum of the squares must reach 25: 3,4 gives exactly 25 and starts, 4,2 gives 20 and does
    // not, and -5,0 shows that the direction plays no part.
    int dx, dy;
    bool starts;
  } cases[] = {{4, 4, true}, {3, 4, true}, {4, 2, false}, {0, 0, false}, {-5, 0, true}};
  for (const Case &c : cases) {
    DragTracker tracker;
    tracker.Press(10, 10);
    EXPECT_EQ(tracker.ShouldBegin(10 + c.dx, 10 + c.dy), c.starts) << c.dx << "," << c.dy;
  }
  DragTracker idle;
  EXPECT_FALSE(idle.ShouldBegin(20, 20)); // no button down
}

TEST(ScrollKeys, Table) {
  struct Case {
    unsigned key;
    bool ctrl, canH, canV;
    // A bar of 0 means that the key scrolls nothing; the code is not checked for those rows.
    int bar, code;
  } cases[] = {
      {VK_PRIOR, true, true, true, WV_HSCROLL, SB_PAGELEFT},
      {VK_NEXT, true, true, true, WV_HSCROLL, SB_PAGERIGHT},
      {VK_END, false, true, true, WV_HSCROLL, SB_RIGHT},
      {VK_HOME, false, true, true, WV_HSCROLL, SB_LEFT},
      {VK_LEFT, false, true, false, WV_HSCROLL, SB_LINELEFT},
      {VK_RIGHT, true, true, false, WV_HSCROLL, SB_LINERIGHT},
      {VK_PRIOR, false, true, true, WV_VSCROLL, SB_PAGEUP},
      {VK_NEXT, false, false, true, WV_VSCROLL, SB_PAGEDOWN},
      {VK_END, true, true, true, WV_VSCROLL, SB_BOTTOM},
      {VK_HOME, true, false, true, WV_VSCROLL, SB_TOP},
      {VK_UP, false, false, true, WV_VSCROLL, SB_LINEUP},
      {VK_DOWN, true, true, true, WV_VSCROLL, SB_LINEDOWN},
      {VK_HOME, true, true, false, 0, 0},  // Ctrl+Home only scrolls vertically
      {VK_HOME, false, false, true, 0, 0}, // Home only scrolls horizontally
      {VK_PRIOR, true, false, true, 0, 0},
      {VK_LEFT, false, false, true, 0, 0},
      {VK_UP, false, true, false, 0, 0},
      {VK_F3, false, true, true, 0, 0},
  };
  for (const Case &c : cases) {
    ScrollAction action = ScrollKeyAction(c.key, c.ctrl, c.canH, c.canV);
    EXPECT_EQ(action.bar, c.bar) << c.key << " ctrl " << c.ctrl << " h " << c.canH << " v " << c.canV;
    if (c.bar) {
      EXPECT_EQ(action.code, c.code) << c.key;
    }
  }
}

TEST_F(ViewBase, DragDropsOntoAnOwnedViewAndRecordsTheRequest) {
  ASSERT_TRUE(StartRecord((dir / "rec.cmd").c_str(), 0, 0));
  ProbeView *from = data->Probe();
  // The target's AcceptDrop picks REQ_SPC from the offers, and the dragging view then gets OnDrop
  // with the point of the press, 10,10, rather than that of the release.
  wintest::DragTo(from, QPoint(10, 10), source->Probe(), QPoint(20, 20));
  EXPECT_EQ(from->calls, (std::vector<std::string>{"drop 3 10,10"}));
  EXPECT_EQ(source->requests, (std::vector<int>{REQ_SPC}));
  // The recording is stopped before the file is read. The line holds the target component's name,
  // the request and the argument set in OnDrop.
  StopCmd();
  EXPECT_EQ(testsupport::ReadFile(dir / "rec.cmd"), "\nSource<spc 0x1234");
  EXPECT_EQ(from->Drag().State(), 0);
  EXPECT_EQ(from->CursorKind(), 0);
}

TEST_F(ViewBase, AKeyDuringADragEndsItAndReachesOnKeyClick) {
  ProbeView *from = data->Probe();
  wintest::Press(from, QPoint(10, 10));
  wintest::Move(from, QPoint(14, 12)); // 20: not yet
  EXPECT_EQ(from->beginCalls, 0);
  // Now 4 and 4 give 32, which is past 25, so BeginDrag is asked for the first time.
  wintest::Move(from, QPoint(14, 14));
  EXPECT_EQ(from->beginCalls, 1);
  EXPECT_EQ(from->Drag().State(), 1);
  wintest::Key(from, Qt::Key_Down);
  EXPECT_EQ(from->Drag().State(), 0);
  // Puts an accepting view under the release point. Without it, the missing drop would prove
  // nothing about the key having ended the drag.
  CTervalaView::SetWindowLocator([&](QPoint) -> QWidget * { return source->Probe(); });
  wintest::Release(from, QPoint(40, 40));
  // The locator is shared by all views and its lambda uses this fixture, so it must be taken out
  // before the test ends.
  CTervalaView::SetWindowLocator(nullptr);
  EXPECT_EQ(from->calls, (std::vector<std::string>{"key " + std::to_string(VK_DOWN) + " 10,10"}));
  EXPECT_TRUE(source->requests.empty());
}

TEST_F(ViewBase, NoDropOnAWindowNoComponentOwns) {
  QWidget stranger;
  auto *strangerView = new ProbeView(&stranger); // a view, but no component owns it
  ProbeView *from = data->Probe();
  // This view's AcceptDrop would take REQ_SPC, so only the lack of an owning component keeps the
  // drop away.
  wintest::DragTo(from, QPoint(10, 10), strangerView, QPoint(5, 5));
  EXPECT_TRUE(from->calls.empty());
  wintest::DragTo(from, QPoint(10, 10), &stranger, QPoint(5, 5));
  EXPECT_TRUE(from->calls.empty());
  EXPECT_TRUE(source->requests.empty());
}

TEST_F(ViewBase, ARefusingDragShowsTheRefusalCursorEvenOverItself) {
  ProbeView *from = data->Probe();
  from->dragAnswer = 2;
  // Makes the dragging view itself the window under the pointer, the case in which a permitted
  // drag shows cursor 1 and a refused one still shows 2.
  CTervalaView::SetWindowLocator([&](QPoint) -> QWidget * { return from; });
  wintest::Press(from, QPoint(10, 10));
  wintest::Move(from, QPoint(20, 20));
  EXPECT_EQ(from->CursorKind(), 2);
  // Changed while the first drag is still running; the new answer counts from the next press, when
  // BeginDrag is asked again.
  from->dragAnswer = 1;
  wintest::Release(from, QPoint(20, 20));
  EXPECT_EQ(from->CursorKind(), 0);
  wintest::Press(from, QPoint(10, 10));
  wintest::Move(from, QPoint(20, 20));
  EXPECT_EQ(from->CursorKind(), 1);
  wintest::Release(from, QPoint(20, 20));
  CTervalaView::SetWindowLocator(nullptr);
}

TEST_F(ViewBase, ScrollKeysReachTheViewOnlyWhenAllowed) {
  ProbeView *view = source->Probe();
  // With a vertical bar this key would give SB_TOP, as the table above shows. The empty log also
  // proves that the key is not passed to OnKeyClick when no drag is running.
  wintest::Key(view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_TRUE(view->calls.empty()); // the base view scrolls neither way
}

TEST_F(ViewBase, ContextMenuAndItsSuppression) {
  ProbeView *view = source->Probe();
  wintest::Press(view, QPoint(5, 5), Qt::RightButton);
  ASSERT_NE(view->ShownMenu(), nullptr);
  EXPECT_NE(view->ShownMenu()->Find(40001), nullptr);
  EXPECT_TRUE(view->ContextMenuShown());
  view->SetMenuSuppressed(true);
  wintest::Press(view, QPoint(5, 5), Qt::RightButton);
  // A suppressed right click also clears the menu shown before, so no stale pointer is left to be
  // taken for a new menu.
  EXPECT_EQ(view->ShownMenu(), nullptr);
  // Suppression lasts only until the next update, which leaves the shown flag false as well.
  view->OnUpdate(0);
  EXPECT_FALSE(view->MenuSuppressed());
  EXPECT_FALSE(view->ContextMenuShown());
}

TEST_F(ViewBase, OwnerLookup) {
  EXPECT_EQ(CTervalaView::FindOwner(source->Probe()), source);
  // This view was never given a component, so the lookup answers null instead of some other
  // window.
  ProbeView stray(nullptr);
  EXPECT_EQ(CTervalaView::FindOwner(&stray), nullptr);
}

// Three lines a notch; a part of a line waits for the next turn. Sideways or with Shift the horizontal bar,
// each way falling back to the other when the view cannot scroll its way.
TEST(MouseWheel, LinesAndBars) {
  // The remainder is carried across all turns, so their order matters. A line is 40 units: -60 is
  // one and a half lines and gives 1, the next -60 adds the kept half and gives 2, and -10
  // followed by -30 gives 0 and then 1.
  int32_t rest = 0;
  struct Turn {
    int angle, lines;
  } turns[] = {{-120, 3}, {120, -3}, {-60, 1}, {-60, 2}, {-10, 0}, {-30, 1}};
  for (const Turn &t : turns)
    EXPECT_EQ(WV_WheelLines(rest, t.angle), t.lines) << t.angle;
  struct Bar {
    bool sideways, shift, canH, canV;
    int bar;
  } bars[] = {
      {false, false, true, true, WV_VSCROLL}, {true, false, true, true, WV_HSCROLL},
      {false, true, true, true, WV_HSCROLL},  {false, false, true, false, WV_HSCROLL},
      {true, false, false, true, WV_VSCROLL}, {false, false, false, false, 0},
  };
  for (const Bar &b : bars)
    EXPECT_EQ(WV_WheelBar(b.sideways, b.shift, b.canH, b.canV), b.bar)
        << b.sideways << b.shift << b.canH << b.canV;
}

// WM_HELPHITTEST: the component menu's help id while an entry of it is open, else the view's default help
// context; WM_COMMANDHELP opens help at that id.
TEST_F(ViewBase, HelpHitTestAndCommandHelp) {
  ProbeView *view = source->Probe();
  EXPECT_EQ(view->HelpHitTest({}), 1);
  view->SetHelpContextFromArea(450);
  uint32_t topic = 0;
  std::string file;
  // HelpHitTest returns a help id and not the topic number, so it is mapped back to compare it
  // with 450.
  ASSERT_TRUE(PHELP_MapHelpID(uint32_t(view->HelpHitTest({})), &topic, &file));
  EXPECT_EQ(topic, 450u);
  ASSERT_NE(source->MenuHelpId(), 0u);
  EXPECT_EQ(view->HelpHitTest({0, 0}), int(source->MenuHelpId()));
  ASSERT_TRUE(PHELP_MapHelpID(source->MenuHelpId(), &topic, &file));
  EXPECT_EQ(topic, 200u);
  std::vector<uint32_t> opened;
  // The opener is passed in, so the test can collect the ids instead of opening a help window.
  EXPECT_EQ(view->CommandHelp([&](uint32_t id) { opened.push_back(id); }, {}), 1);
  EXPECT_EQ(opened, std::vector<uint32_t>{uint32_t(view->DefaultHelpContext())});
}
