// The text view on fixed metrics: painting places, mouse selection, words, copying, scrolling and folds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPrinterInfo>

#include <filesystem>

#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/common/textview.h"
#include "platform/testsupport/testsupport.h"

namespace {

class TextView : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    view = new CTextView(&host);
    view->SetDocument(&doc);
    view->resize(15 + 8 * 40, 5 + 16 * 10); // 40 columns, 10 rows
    host.resize(view->size());
  }
  void Fill(const std::string &text) {
    doc.Store().AppendText(text.c_str());
    doc.Store().Flush(true);
    view->OnInitialUpdate();
  }
  // The client point of a row and column.
  QPoint At(int row, int column) { return QPoint(15 + 8 * column + 2, 5 + 16 * row + 4); }

  QWidget host;
  CTextDoc doc;
  CTextView *view = nullptr;
};

} // namespace

TEST_F(TextView, PaintsRowsAfterTheMargins) {
  Fill("first\nsecond row\n");
  wintest::RecordingPainter painter = wintest::PaintView(*view);
  EXPECT_EQ(painter.TextAtY(5), "first");
  EXPECT_EQ(painter.TextAtY(21), "second row");
  for (const wintest::PaintOp &op : painter.ops)
    if (op.kind == wintest::PaintOp::TEXT) {
      EXPECT_EQ(op.x, 15) << op.text;
    }
  // Fewer rows than fit: no vertical scrolling and the top row stays 0.
  EXPECT_FALSE(view->CanScrollVertically());
  EXPECT_FALSE(view->CanScrollHorizontally());
  wintest::Key(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view->TopRow(), 0);
}

TEST_F(TextView, ScrollKeysMoveByRowsPagesAndColumns) {
  std::string text;
  for (int i = 0; i < 30; ++i)
    text += "row " + std::to_string(i) + (i == 3 ? std::string(60, 'x') : "") + "\n";
  Fill(text);
  ASSERT_TRUE(view->CanScrollVertically());
  ASSERT_TRUE(view->CanScrollHorizontally());
  wintest::Key(view, Qt::Key_Down);
  EXPECT_EQ(view->TopRow(), 1);
  wintest::Key(view, Qt::Key_PageDown);
  EXPECT_EQ(view->TopRow(), 10); // a page is the visible rows minus one
  wintest::Key(view, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(view->TopRow(), 0);
  wintest::Key(view, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(view->TopRow(), 30);
  wintest::Key(view, Qt::Key_Right);
  EXPECT_EQ(view->FirstColumn(), 1);
  wintest::Key(view, Qt::Key_Home);
  EXPECT_EQ(view->FirstColumn(), 0);
  wintest::Key(view, Qt::Key_Home, Qt::ControlModifier);
  wintest::Key(view, Qt::Key_Down);
  wintest::RecordingPainter painter = wintest::PaintView(*view);
  EXPECT_EQ(painter.TextAtY(5), "row 1");
  EXPECT_EQ(painter.TextAtY(5 + 16 * 2), "row 3" + std::string(60, 'x'));
}

TEST_F(TextView, MouseSelectionWordsAndCopy) {
  Fill("alpha beta\ngamma_1@x + y\ndelta\n");
  wintest::Press(view, At(0, 6));
  wintest::Move(view, At(2, 3));
  wintest::Release(view, At(2, 3));
  ASSERT_TRUE(view->HasSelection());
  EXPECT_EQ(view->SelectedText(), "beta\ngamma_1@x + y\ndel");
  view->OnCommand(57634);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "beta\ngamma_1@x + y\ndel");
  // The selection paints in the highlight colours.
  wintest::RecordingPainter painter = wintest::PaintView(*view);
  EXPECT_EQ(painter.ColourOfRun("beta"), 0xFFFFFFu);
  EXPECT_EQ(painter.ColourOfRun("alpha "), 0u);
  // A plain click into the selection removes it.
  wintest::Press(view, At(1, 2));
  wintest::Release(view, At(1, 2));
  EXPECT_FALSE(view->HasSelection());

  struct Case {
    int row, column;
    const char *selected;
  } cases[] = {{1, 3, "gamma_1@x"}, {1, 9, ""}, {1, 10, "+"}, {0, 2, "alpha"}};
  for (const Case &c : cases) {
    wintest::DoubleClick(view, At(c.row, c.column));
    EXPECT_EQ(view->SelectedText(), c.selected) << c.row << "," << c.column;
  }
}

TEST_F(TextView, DoubleClickOnAFoldMarkerToggles) {
  CTextStore &store = doc.Store();
  auto *start =
      static_cast<FoldMarker *>(store.AppendElement(std::make_unique<FoldMarker>(FoldMarker::OPEN)));
  store.AppendText("hidden one\nhidden two\n");
  auto *end = static_cast<FoldMarker *>(store.AppendElement(std::make_unique<FoldMarker>(FoldMarker::END)));
  store.AppendText("after\n");
  store.Flush(true);
  FoldMarker::Pair(start, end);
  view->OnInitialUpdate();
  EXPECT_EQ(store.RowCount(), 4);
  wintest::DoubleClick(view, QPoint(17, 8)); // the marker's cell at the start of row 0
  EXPECT_EQ(start->GetState(), FoldMarker::FOLDED);
  EXPECT_EQ(store.RowCount(), 2);
  wintest::RecordingPainter painter = wintest::PaintView(*view);
  EXPECT_EQ(painter.TextAtY(5), "after");
  wintest::DoubleClick(view, QPoint(17, 8));
  EXPECT_EQ(start->GetState(), FoldMarker::OPEN);
  EXPECT_EQ(store.RowCount(), 4);
}

TEST_F(TextView, FindMarksScrollsAndRecords) {
  wintest::UiCapture capture;
  std::string text;
  for (int i = 0; i < 40; ++i)
    text += (i == 25 ? "needle here" : "hay " + std::to_string(i)) + "\n";
  Fill(text);
  int at = view->Find("NEEDLE", -1, true, false, false, false);
  EXPECT_EQ(at, doc.Store().RowCharStart(25));
  EXPECT_TRUE(view->Marked().set);
  EXPECT_EQ(view->TopRow(), 25 - 10 / 3); // a third of the rows above the match
  EXPECT_EQ(wintest::PaintView(*view).ColourOfRun("needle"), 0xFFFFFFu);
  EXPECT_EQ(view->Find("NEEDLE", -1, true, true, false, false), -1);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text, "'NEEDLE' not found");
  EXPECT_EQ(capture.boxes[0].title, "Find");
  EXPECT_FALSE(view->Finder().found);
}

// The wheel scrolls three rows a notch (sideways or with Shift three columns); printing pages every row
// from the first column, whatever the window scrolled to.
TEST_F(TextView, TheWheelScrollsAndPrintingPagesEveryRow) {
  std::string text;
  for (int i = 0; i < 30; ++i)
    text += "row " + std::to_string(i) + (i == 3 ? std::string(60, 'x') : "") + "\n";
  Fill(text);
  wintest::Wheel(view, -120);
  EXPECT_EQ(view->TopRow(), 3);
  wintest::Wheel(view, 120);
  EXPECT_EQ(view->TopRow(), 0);
  wintest::Wheel(view, -120, Qt::ShiftModifier);
  EXPECT_EQ(view->FirstColumn(), 3);
  wintest::Wheel(view, 0, Qt::NoModifier, 120);
  EXPECT_EQ(view->FirstColumn(), 0);
  wintest::Wheel(view, -240);

  view->OnScroll(WV_HSCROLL, SB_LINERIGHT, 0);
  int page = 5 + 16 * 10;                        // ten rows
  EXPECT_EQ(view->PrintPageCount(400, page), 4); // 30 rows and the empty one after the last line end
  wintest::RecordingPainter second;
  view->PrintPage(second, 1, 400, page);
  EXPECT_EQ(second.TextAtY(5), "row 10");
  EXPECT_EQ(second.TextAtY(5 + 16 * 9), "row 19");
  for (const wintest::PaintOp &op : second.ops)
    if (op.kind == wintest::PaintOp::TEXT) {
      EXPECT_EQ(op.x, 15) << op.text;
    }
  EXPECT_EQ(view->FirstColumn(), 1);
  EXPECT_EQ(view->TopRow(), 6);
}

// Print Direct without a printer asks for a PDF file and prints into it; a run without a display prints
// nothing and asks nothing.
TEST_F(TextView, PrintDirectWithoutAPrinterWritesTheFileChosen) {
  if (!QPrinterInfo::defaultPrinter().isNull())
    GTEST_SKIP() << "a printer is installed";
  Fill("first\nsecond row\n");
  testsupport::TempDir dir("textprint");
  std::string pdf = (std::filesystem::path(dir.path()) / "text.pdf").string();
  {
    wintest::UiCapture capture;
    wintest::UiCapture::fileToChoose = pdf;
    EXPECT_TRUE(view->OnCommand(ID_FILE_PRINT_DIRECT));
    ASSERT_EQ(wintest::UiCapture::dialogs.size(), 1u);
    EXPECT_EQ(wintest::UiCapture::dialogs[0].defaultExt, "pdf");
    EXPECT_FALSE(wintest::UiCapture::dialogs[0].open);
    EXPECT_EQ(testsupport::ReadFile(pdf).rfind("%PDF", 0), 0u);
    std::filesystem::remove(pdf);
    WN_SetHeadless(1);
    EXPECT_TRUE(view->OnCommand(ID_FILE_PRINT_DIRECT));
    EXPECT_EQ(wintest::UiCapture::dialogs.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
  WN_SetHeadless(-1);
}
