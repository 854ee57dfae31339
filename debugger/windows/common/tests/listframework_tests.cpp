// The list framework: the model's cursor, selection, insertion, removal and scrolling; the view's scroll
// range and thumb, selection by mouse and the paint of the rows from the top.
#include <gtest/gtest.h>

#include <QApplication>

#include "debugger/windows/common/listview.h"
#include "debugger/windows/common/testkit/windowtestkit.h"

namespace {

// Draws a row as nothing but its name, so a test can look a row up with TextAtY. The node comes
// from the model's cursor, so the cursor must stand on the row being drawn; on an empty cursor the
// dereference would fail.
class TextModel : public ListModel {
public:
  int DrawLine(int y, TextPainter &painter, int, int, int, CMyListView *) override {
    painter.Text(0, y, Current()->name, 0, 0xFFFFFF);
    return 1;
  }
};

// In an empty list the number in each name equals the node's row index, which the tests below rely
// on when they read positions from names.
void Fill(ListModel &model, int n, char prefix = 'n') {
  for (int i = 0; i < n; ++i)
    model.Append(new ListNode(prefix + std::to_string(i)));
}

// Follows the `next` links instead of the model's cursor, so checking the order leaves the cursor
// where it was.
std::string Names(ListModel &model) {
  std::string out;
  for (ListNode *node = model.First(); node; node = node->next)
    out += (out.empty() ? "" : ",") + node->name;
  return out;
}

TEST(ListModel, EmptyListAnswersNothing) {
  ListModel model;
  EXPECT_EQ(model.GoTo(0), 0);
  EXPECT_EQ(model.Select(0), nullptr);
  EXPECT_EQ(model.Deselect(), 0);
  EXPECT_EQ(model.CurrentName(), "");
  EXPECT_EQ(model.CurrentSelected(), 0);
  EXPECT_EQ(model.LineDown(), 0);
  EXPECT_EQ(model.RemoveCurrent(), 0);
}

TEST(ListModel, CursorSelectionAndFind) {
  ListModel model;
  Fill(model, 5);
  // Append leaves the last node as the selected pointer without its flag.
  EXPECT_EQ(model.Selected(), model.Last());
  EXPECT_FALSE(model.Last()->selected);
  model.TopToIndex(1);
  // GoTo counts from the top row, CurrentIndex from the first node: with the top at 1, GoTo(2)
  // lands on n3, whose index is 3.
  ASSERT_EQ(model.GoTo(2), 1);
  EXPECT_EQ(model.CurrentName(), "n3");
  EXPECT_EQ(model.CurrentIndex(), 3);
  // Past the end the cursor becomes null and CurrentIndex answers the node count, 5.
  model.GoTo(9);
  EXPECT_EQ(model.Current(), nullptr);
  EXPECT_EQ(model.CurrentIndex(), 5);
  // Past the end selects the last node.
  EXPECT_EQ(model.Select(9), model.Last());
  EXPECT_TRUE(model.Last()->selected);
  // Select also counts from the top, so 0 is n1. Selecting it clears the flag of the node selected
  // before.
  ListNode *second = model.Select(0);
  EXPECT_EQ(second->name, "n1");
  EXPECT_FALSE(model.Last()->selected);
  // Deselect clears only the flag. The selected pointer stays on n1, so whoever needs a visible
  // selection must check `selected` too.
  EXPECT_EQ(model.Deselect(), 1);
  EXPECT_EQ(model.Deselect(), 0);
  EXPECT_EQ(model.Selected(), second);
  model.GoFirst();
  EXPECT_EQ(model.FindName("n3"), 1);
  EXPECT_EQ(model.CurrentName(), "n3");
  // n4 is in the list, so the miss is due to case alone. A failed search leaves the cursor null.
  EXPECT_EQ(model.FindName("N4"), 0);
  EXPECT_EQ(model.Current(), nullptr);
  model.GoFirst();
  EXPECT_EQ(model.Previous(), 0);
}

TEST(ListModel, InsertAndSplice) {
  struct Case {
    int top, after;
    const char *names;
    const char *topName;
  } cases[] = {
      {0, -1, "x,n0,n1,n2", "x"}, // before the first node, which was the top
      {1, -1, "x,n0,n1,n2", "n1"}, {0, 0, "n0,x,n1,n2", "n0"},
      {1, 1, "n0,n1,n2,x", "n1"}, // after the last node appends
      {0, 7, "n0,n1,n2,x", "n0"},
  };
  for (const Case &c : cases) {
    ListModel model;
    Fill(model, 3);
    model.TopToIndex(c.top);
    // An index from 0 up counts from the top: with top 1, after 1 means n2, so x goes last. -1
    // means the front of the list wherever the top is, and the top moves to x only if it was the
    // first node.
    model.InsertAfter(c.after, new ListNode("x"));
    EXPECT_EQ(Names(model), c.names) << c.top << " " << c.after;
    EXPECT_EQ(model.Top()->name, c.topName);
    EXPECT_EQ(model.Count(), 4);
    EXPECT_EQ(model.Last()->name, std::string(c.names).substr(std::string(c.names).rfind(',') + 1));
  }
  ListModel model, other, empty;
  Fill(model, 3);
  Fill(other, 2, 'o');
  // Splice moves the nodes over and leaves `other` empty but usable, as the refill below shows.
  model.Splice(other, 0);
  EXPECT_EQ(Names(model), "n0,o0,o1,n1,n2");
  EXPECT_EQ(model.Count(), 5);
  EXPECT_TRUE(other.IsEmpty());
  EXPECT_EQ(other.Count(), 0);
  Fill(other, 1, 'p');
  model.Splice(other, 4);
  EXPECT_EQ(model.Last()->name, "p0");
  // An empty target has no node 0 to insert after; it takes the whole chain and its top becomes
  // the first node.
  empty.Splice(model, 0);
  EXPECT_EQ(Names(empty), "n0,o0,o1,n1,n2,p0");
  EXPECT_EQ(empty.Top()->name, "n0");
  // Walk back from the end: the links hold both ways.
  std::string back;
  for (ListNode *node = empty.Last(); node; node = node->previous)
    back += node->name;
  EXPECT_EQ(back, "p0n2n1o1o0n0");
}

TEST(ListModel, RemoveMovesTopAndSelectionToTheNodeBefore) {
  ListModel model;
  Fill(model, 4);
  model.TopToIndex(2);
  model.Select(0); // n2
  // Top, selection and cursor now all stand on n2, so one removal shows that each of them steps
  // back to n1.
  model.GoTop();
  ASSERT_EQ(model.RemoveCurrent(), 1);
  EXPECT_EQ(model.Top()->name, "n1");
  EXPECT_EQ(model.Selected()->name, "n1");
  EXPECT_EQ(model.CurrentName(), "n1");
  EXPECT_EQ(model.Count(), 3);
  // The first node removed: everything moves to the new first node.
  model.TopToFirst();
  model.GoFirst();
  model.RemoveCurrent();
  EXPECT_EQ(model.Top()->name, "n1");
  EXPECT_EQ(model.First()->previous, nullptr);
  model.GoLast();
  model.RemoveCurrent();
  EXPECT_EQ(Names(model), "n1");
  EXPECT_EQ(model.Last()->next, nullptr);
  model.GoFirst();
  model.RemoveCurrent();
  EXPECT_TRUE(model.IsEmpty());
  EXPECT_EQ(model.Top(), nullptr);
  EXPECT_EQ(model.Selected(), nullptr);
}

TEST(ListModel, ScrollingHelpers) {
  ListModel model;
  Fill(model, 10);
  EXPECT_EQ(model.LineUp(), 0);
  int n = 4;
  EXPECT_EQ(model.LinesDown(n), 1);
  EXPECT_EQ(n, 4);
  // The count is passed by reference and comes back as the lines really moved: from row 4 of 10
  // only 5 steps are left before row 9.
  n = 20;
  model.LinesDown(n);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(model.Top(), model.Last());
  EXPECT_EQ(model.LineDown(), 0);
  n = 20;
  model.LinesUp(n);
  EXPECT_EQ(n, 9);
  EXPECT_EQ(model.TopToIndex(10), 0);
  EXPECT_EQ(model.TopToIndex(-1), 0);
  EXPECT_EQ(model.TopToIndex(9), 1);
  EXPECT_EQ(model.TopIndex(), 9);
}

TEST(ListScroll, RangeThumbAndPosition) {
  EXPECT_EQ(ListScrollRange(40000), 30000);
  EXPECT_EQ(ListScrollRange(120), 120);
  // The row is position * count / range: 30000 * 40000 / 30000 gives 40000, one past the end, so
  // it is held at 39999.
  EXPECT_EQ(ListThumbRow(30000, 40000, 30000), 39999);
  EXPECT_EQ(ListThumbRow(15000, 40000, 30000), 20000);
  EXPECT_EQ(ListThumbRow(0, 40000, 30000), 0);
  // An empty list has no row to answer, hence -1.
  EXPECT_EQ(ListThumbRow(5, 0, 0), -1);
  // The position keeps its fraction, here 29999.25, because with more rows than scroll steps one
  // row is less than a whole step.
  EXPECT_DOUBLE_EQ(ListPosition(39999, 40000, 30000), 39999.0 * 30000 / 40000);
  EXPECT_DOUBLE_EQ(ListPosition(0, 0, 0), 0);
}

class ListDoc : public CListDoc {
public:
  ListDoc() { Push()->model = std::make_unique<TextModel>(); }
};

class ListViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The application must exist before any widget is made, and the fixed metrics must be in place
    // before the view measures its font.
    wintest::PrepareWindowTests();
    wintest::InstallFixedMetrics();
    view = std::make_unique<CMyListView>(nullptr);
    view->SetDocument(&doc);
    // A 5 pixel top margin and ten rows of 16, so row r is painted at y = 5 + 16 * r.
    view->resize(400, 5 + 16 * 10);
    view->OnInitialUpdate();
  }
  void Paint() { painter = wintest::PaintView(*view); }
  // Declared before the view so that it is destroyed after it; the view is given a pointer to this
  // document.
  ListDoc doc;
  std::unique_ptr<CMyListView> view;
  wintest::RecordingPainter painter;
};

TEST_F(ListViewTest, EmptyListPaintsNothingAndHidesTheBar) {
  view->OnUpdate(0);
  Paint();
  EXPECT_FALSE(view->BarShown());
  for (const auto &op : painter.ops)
    EXPECT_NE(op.kind, wintest::PaintOp::TEXT);
  EXPECT_EQ(view->PaintedRect().bottom, 5);
}

TEST_F(ListViewTest, FortyThousandLinesScrollToTheLastLine) {
  Fill(*doc.Model(), 40000);
  view->OnUpdate(0);
  EXPECT_TRUE(view->BarShown());
  EXPECT_EQ(view->Range(), 30000);
  view->OnScroll(WV_VSCROLL, SB_THUMBPOSITION, 30000);
  EXPECT_EQ(doc.Model()->Top(), doc.Model()->Last());
  Paint();
  EXPECT_EQ(painter.TextAtY(5), "n39999");
  EXPECT_EQ(painter.TextAtY(21), "");
  view->OnScroll(WV_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(view->Position(), 0);
  view->OnScroll(WV_VSCROLL, SB_LINEDOWN, 0);
  // One row down is 1 * 30000 / 40000 = 0.75 of a scroll step.
  EXPECT_DOUBLE_EQ(view->Position(), 0.75);
  Paint();
  EXPECT_EQ(painter.TextAtY(5), "n1");
  EXPECT_EQ(painter.TextAtY(5 + 16 * 9), "n10");
  // A page is one row less than the ten visible: the top goes from 1 to 10, and the former bottom
  // row becomes the top one.
  view->OnScroll(WV_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(doc.Model()->TopIndex(), 10);
  view->OnScroll(WV_VSCROLL, SB_BOTTOM, 0);
  // The bottom is the full range, not the 29999.25 that the last row would work out to.
  EXPECT_EQ(view->Position(), 30000);
  view->OnScroll(WV_VSCROLL, SB_LINEDOWN, 0); // refused at the last node
  EXPECT_EQ(view->Position(), 30000);
}

TEST_F(ListViewTest, ClicksSelectDeselectAndOutsideClears) {
  Fill(*doc.Model(), 3);
  view->OnUpdate(0);
  EXPECT_FALSE(view->BarShown());
  Paint();
  EXPECT_EQ(view->PaintedRect().bottom, 5 + 3 * 16);
  // y is 25, and (25 - 5) / 16 falls in row 1.
  wintest::Press(view.get(), QPoint(20, 5 + 16 + 4));
  wintest::Release(view.get(), QPoint(20, 5 + 16 + 4));
  ASSERT_NE(doc.Model()->Selected(), nullptr);
  EXPECT_EQ(doc.Model()->Selected()->name, "n1");
  EXPECT_TRUE(doc.Model()->Selected()->selected);
  EXPECT_EQ(view->SelectedLine(), 1);
  // A second click on the selected line deselects it.
  wintest::Press(view.get(), QPoint(20, 5 + 16 + 4));
  wintest::Release(view.get(), QPoint(20, 5 + 16 + 4));
  EXPECT_FALSE(doc.Model()->Selected()->selected);
  // Pressing the selected line and dragging keeps it.
  wintest::Press(view.get(), QPoint(20, 5 + 4));
  wintest::Release(view.get(), QPoint(20, 5 + 4));
  wintest::Press(view.get(), QPoint(20, 5 + 4));
  // Once a drag has begun, the release no longer counts as the second click that would deselect
  // the line.
  EXPECT_EQ(view->BeginDrag(20, 5 + 4, nullptr), 1);
  wintest::Move(view.get(), QPoint(60, 5 + 40));
  wintest::Release(view.get(), QPoint(60, 5 + 40));
  EXPECT_TRUE(doc.Model()->First()->selected);
  // Below the last row clears the selection.
  wintest::Press(view.get(), QPoint(20, 5 + 3 * 16 + 10));
  wintest::Release(view.get(), QPoint(20, 5 + 3 * 16 + 10));
  EXPECT_FALSE(doc.Model()->First()->selected);
  // Deactivation loses the selection.
  doc.Model()->Select(2);
  view->OnActivateView(false);
  EXPECT_FALSE(doc.Model()->Last()->selected);
}

TEST(ListDocument, StackPopsOnlyAboveTheBottom) {
  ListDoc doc;
  ListModel *bottom = doc.Model();
  // The constructor of ListDoc pushed the one entry there is, and Pop refuses to take it away.
  EXPECT_FALSE(doc.Pop());
  doc.Push()->model = std::make_unique<ListModel>();
  EXPECT_NE(doc.Model(), bottom);
  EXPECT_TRUE(doc.Pop());
  EXPECT_EQ(doc.Model(), bottom);
}

} // namespace

// The wheel scrolls the list three lines a notch; printing pages every line from the first and leaves the
// window's top line where it was.
TEST_F(ListViewTest, TheWheelScrollsAndPrintingPagesTheLines) {
  Fill(*doc.Model(), 25);
  view->OnUpdate(0);
  ASSERT_TRUE(view->BarShown());
  wintest::Wheel(view.get(), -120);
  EXPECT_EQ(doc.Model()->TopIndex(), 3);
  wintest::Wheel(view.get(), 120);
  // Leaves the list scrolled to row 3, so that printing starts from a top other than the first
  // line.
  wintest::Wheel(view.get(), -120);
  int page = 5 + 16 * 10;
  // 25 lines at ten to a page make pages of 10, 10 and 5.
  EXPECT_EQ(view->PrintPageCount(400, page), 3);
  wintest::RecordingPainter last;
  view->PrintPage(last, 2, 400, page);
  EXPECT_EQ(last.TextAtY(5), "n20");
  EXPECT_EQ(last.TextAtY(5 + 16 * 4), "n24");
  EXPECT_EQ(last.TextAtY(5 + 16 * 5), "");
  EXPECT_EQ(doc.Model()->TopIndex(), 3);
}
