// The command window driven by typed keys (offscreen, fixed metrics), and tervala -C with command.wnd.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>

#include <filesystem>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/host/childframe.h"
#include "debugger/host/mainframe.h"
#include "debugger/windows/command/command.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// A component that notes how busy the command window is while a line runs.
class BusyProbe : public Component {
public:
  BusyProbe() : Component("Probe") {}
  int seenBusy = -1;
  // Answers -1 for a line that is not its own and 1 once it has handled PROBEBUSY, so including
  // the probe leaves the other commands of a test alone.
  int Execute(const char *command) override {
    if (!DSC_Same(command, "PROBEBUSY"))
      return -1;
    // Sampled while the line is still running: the count is back at 0 when the line has ended, too
    // late for the test to read it.
    seenBusy = GetTheContext()->This("Command")->busyCount;
    return 1;
  }
  using Component::Execute;
};

// A view that drags an address.
class AddressSource : public CTervalaView {
public:
  using CTervalaView::CTervalaView;
  // Offers two requests on purpose. The command window refuses REQ_SMOD and takes REQ_SPC, so a
  // drop succeeds only if the target looks past the first entry.
  int BeginDrag(int, int, int *offers) override {
    offers[0] = REQ_SMOD;
    offers[1] = REQ_SPC;
    return 1;
  }
  // The source carries out the drop: it fills in the address and sends the chosen request to the
  // target view, which turns it into text.
  void OnDrop(int request, CTervalaView *target, int, int, int, int) override {
    Argument arg;
    arg.first = 0x1234;
    target->ExecuteRequest(request, &arg, 1);
  }
};

// Gives each test a fresh session with one open command window and a probe component. Tests type
// through View(), which takes the path of real keys, and then read the text back through Rows(),
// where the last row is the input line, or through Input(), which leaves out the prompt.
class CommandWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  // The session comes first because Open() and the probe both need a context to be included in.
  void SetUp() override {
    context = wintest::NewSession();
    probe = new BusyProbe;
    context->Include(probe);
    command = Open(frame);
  }
  // The order matters. StopCmd ends a recording that a test left running when an ASSERT stopped it
  // early. The global context pointer is cleared because it would otherwise point at the deleted
  // session, and the escape flag is reset because it is kept outside the session.
  void TearDown() override {
    StopCmd();
    delete context;
    SetTheContext(nullptr);
    SetCLEscape(0);
  }
  // Includes the component in the context before the frame opens it. A second call gives a second
  // window, whose name becomes "Command:2".
  CommandComponent *Open(wintest::TestFrame &host) {
    auto *component = new CommandComponent;
    context->Include(component);
    host.Open(component);
    return component;
  }
  // Null stands for the fixture's own window; tests with two windows pass the other one.
  CcmdlView *View(CommandComponent *c = nullptr) { return (c ? c : command)->View(); }
  CTextStore &Store(CommandComponent *c = nullptr) { return View(c)->Doc()->Store(); }
  std::vector<std::string> Rows(CommandComponent *c = nullptr) {
    std::vector<std::string> rows;
    for (int r = 0; r < Store(c).RowCount(); ++r)
      rows.push_back(Store(c).RowText(r));
    return rows;
  }
  std::string Input() { return View()->Model().InputText(); }
  // The added CR is the Enter key, so an empty line runs whatever has already been typed.
  void Run(const std::string &line) { wintest::Type(View(), line + "\r"); }
  // The colour the window paints the text in.
  COLORREF PaintedColour(const std::string &text) {
    // 2000 pixels hold 124 rows of 16, so the text sought is not scrolled out of view. The view
    // keeps this size afterwards, which matters to a test that goes on to check the top row.
    View()->resize(600, 2000);
    return wintest::PaintView(*View()).ColourOfRun(text);
  }

  Context *context = nullptr;
  BusyProbe *probe = nullptr;
  // Must point at a live window or be null: the helpers use it whenever they get no argument. A
  // test that deletes the window has to update it.
  CommandComponent *command = nullptr;
  // As a member it is destroyed after TearDown has run, so it is still there while the context is
  // being deleted.
  wintest::TestFrame frame;
  testsupport::TempDir dir{"cmdwin"};
};

} // namespace

TEST_F(CommandWindow, OpensWithThePromptAndAHiddenStrip) {
  EXPECT_EQ(Rows(), (std::vector<std::string>{"in>"}));
  EXPECT_TRUE(frame.headLine.hidden);
  EXPECT_EQ(command->Type(), COMP_WINDOW);
  EXPECT_STREQ(command->Name(), "Command");
  EXPECT_EQ(View()->Model().Colour(), kOutputColour);
  Run("VER");
  // Row 0 is the prompt with the typed VER behind it, so the command's output starts at row 1.
  EXPECT_EQ(Rows()[1], "Command Line     2.0.15");
}

TEST_F(CommandWindow, TheCaretFollowsTheTypedText) {
  wintest::FocusIn(View());
  wintest::Type(View(), "md 10");
  View()->resize(600, 300);
  wintest::RecordingPainter painter = wintest::PaintView(*View());
  const wintest::PaintOp *caret = painter.FindCaret();
  ASSERT_NE(caret, nullptr);
  // The prompt's three characters and the five of "md 10" put the caret at column 8. With a left
  // margin of 15 and 8 pixels a column, that is x = 79.
  EXPECT_EQ(caret->x, 15 + 8 * 8);
  EXPECT_EQ(caret->y, 5);
  EXPECT_EQ(caret->height, 16);
  Run(""); // runs "md 10"
  painter = wintest::PaintView(*View());
  caret = painter.FindCaret();
  ASSERT_NE(caret, nullptr);
  // After Enter only the new prompt stands before the caret: column 3, x = 39.
  EXPECT_EQ(caret->x, 15 + 8 * 3);
  EXPECT_EQ(caret->y, 5 + 16 * static_cast<int>(Rows().size() - 1)); // on the prompt's row
  EXPECT_EQ(Rows().back(), "in>");
  // A selection hides the caret.
  View()->Select(0, 2);
  EXPECT_EQ(wintest::PaintView(*View()).FindCaret(), nullptr);
}

TEST_F(CommandWindow, TheLastRowStaysInViewAndTheCacheLimitsTheRows) {
  // A top margin of 5 and ten rows of 16 pixels, so exactly ten rows fit.
  View()->resize(600, 5 + 16 * 10);
  for (int i = 0; i < 40; ++i)
    CL_Printf("line %d\n", i);
  int rows = Store().RowCount();
  // 40 finished lines and the row of the prompt. With ten rows visible, the top row is 41 - 10 =
  // 31.
  EXPECT_EQ(rows, 41);
  EXPECT_EQ(View()->TopRow(), rows - 10);
  EXPECT_TRUE(View()->CanScrollVertically());
  EXPECT_FALSE(View()->CanScrollHorizontally());
  wintest::Key(View(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(View()->TopRow(), 0);
  // A smaller cache drops the oldest rows; the view follows.
  View()->Model().cacheSize = 10;
  // Changing cacheSize removes nothing by itself; the next output applies it. Nine line ends are
  // kept, so nine finished rows and the prompt make ten, with the newest line at index 8.
  CL_Printf("one more\n");
  EXPECT_EQ(Rows().size(), 10u);
  EXPECT_EQ(Rows()[8], "one more");
  EXPECT_EQ(Rows().back(), "in>");
  // The ten remaining rows just fill the view, so row 0 is the only possible top row.
  EXPECT_EQ(View()->TopRow(), 0);
}

// The window made small and large again (as the main window's resizing sizes it) keeps the prompt in view
// at each size, the rows above it filling the rest; a view that the user scrolled up into the history keeps
// its top row instead.
TEST_F(CommandWindow, ANewSizeKeepsThePromptInView) {
  View()->resize(600, 5 + 16 * 10);
  for (int i = 0; i < 40; ++i)
    CL_Printf("line %d\n", i);
  const int rows = Store().RowCount();
  auto promptShown = [&] {
    int top = View()->TopRow();
    // Where no whole row fits, VisibleRows() can be 0. Counting at least one row then demands that
    // the prompt itself is the top row.
    return rows - 1 >= top && rows - 1 < top + std::max(1, View()->VisibleRows());
  };
  // The heights go from three rows down to less than one, then up to 25 and 60. At 60 all 41 rows
  // fit, so the exact top row is checked only where fewer rows are visible than exist. The last
  // height restores ten rows for the paint check below.
  for (int height : {5 + 16 * 3, 10, 0, 5 + 16 * 10, 5 + 16 * 25, 5 + 16 * 60, 5 + 16 * 10}) {
    SCOPED_TRACE(height);
    View()->resize(600, height);
    EXPECT_TRUE(promptShown()) << "top row " << View()->TopRow();
    if (View()->VisibleRows() > 0 && View()->VisibleRows() < rows) {
      EXPECT_EQ(View()->TopRow(), rows - View()->VisibleRows());
    }
  }
  // The top row is 31 again, so the prompt, row 40, is painted as the tenth row, at y = 5 + 16 * 9
  // = 149.
  EXPECT_EQ(wintest::PaintView(*View()).TextAtY(5 + 16 * 9), "in>");
  wintest::Key(View(), Qt::Key_PageUp);
  const int scrolled = View()->TopRow();
  // The rest of the test means something only if Page Up really left the bottom, where the top row
  // is 31.
  ASSERT_LT(scrolled, rows - 10);
  for (int height : {5 + 16 * 3, 5 + 16 * 10}) {
    View()->resize(600, height);
    EXPECT_EQ(View()->TopRow(), scrolled) << height;
  }
}

TEST_F(CommandWindow, TypedLinesRunWithErrorsInRed) {
  Run("1234");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"in>1234", "Error: no such command", "in>"}));
  // A COLORREF keeps red in its lowest byte, so 0x0000FF is pure red.
  EXPECT_EQ(PaintedColour("Error: no such command"), 0x0000FFu);
  EXPECT_EQ(PaintedColour("1234"), kInputColour);

  // The caret line stands under the failing token, behind the prompt.
  Run("WRITE 5");
  auto rows = Rows();
  // The first command left three rows, the last of them a prompt. WRITE 5 is typed into that row
  // 2, followed by the caret line, the message and a new prompt: six rows.
  ASSERT_GE(rows.size(), 6u);
  size_t caret = rows[3].find('^');
  ASSERT_NE(caret, std::string::npos) << rows[3];
  EXPECT_EQ(rows[2][caret], '5');
  // The reader's column leaves out the three characters of the prompt. The 5 is at column 9 of the
  // row, so CaretLine(6) has to give nine blanks and the caret. RowText carries no line end, hence
  // the added one.
  EXPECT_EQ(rows[3] + "\n", CaretLine(static_cast<int>(caret) - 3));
  EXPECT_EQ(rows[4], "Error: string expected");

  // An error at reader column 5: eight blanks and the caret.
  Run("WRITE(");
  rows = Rows();
  ASSERT_GE(rows.size(), 3u);
  // Counted from the end: 0 is the new prompt, 1 the message and 2 the caret line.
  EXPECT_EQ(rows.rbegin()[2], "        ^");
  EXPECT_EQ(rows.rbegin()[1], "Error: string expected");
  // A mistyped name gets the dispatcher's message, without a caret line; with error logging off nothing.
  Run("nosuch");
  EXPECT_EQ(Rows().rbegin()[2], "No such command: nosuch");
  // Two separate switches govern the messages, the dispatcher's own and the ERRORS log flag, and
  // both are turned off here.
  Disp_SetLogFlag(DISP_ERROR, 0);
  SetLogFlags("ERRORS", 0, nullptr);
  size_t before = Rows().size();
  Run("1234");
  // The command is typed into the prompt row that is already there, so a silent failure adds the
  // next prompt's row and nothing else.
  EXPECT_EQ(Rows().size(), before + 1);
  // TearDown does not restore these flags, so the test has to do it before it ends.
  SetLogFlags("ERRORS", 1, nullptr);
  Disp_SetLogFlag(DISP_ERROR, 1);
}

TEST_F(CommandWindow, WriteColoursAndItsErrors) {
  Run("WRITE \"hello\" green");
  EXPECT_EQ(PaintedColour("hello"), 0x008000u);
  EXPECT_EQ(Rows()[1], "helloin>"); // no line end is added
  Run("WRITE \"x\" PINK");
  EXPECT_EQ(Rows().rbegin()[1], "Invalid color");
  Run("WRITE \"x\" GREEN extra");
  EXPECT_EQ(Rows().rbegin()[1], "Syntax error");
  Run("WRITE");
  EXPECT_EQ(Rows().rbegin()[1], "Error: string expected");
  // The colour given to WRITE holds for its own text only; neither GREEN nor the failed commands
  // change the colour of later output.
  EXPECT_EQ(View()->Model().Colour(), kOutputColour);
}

TEST_F(CommandWindow, HistoryWalksWithUpDownAndF3) {
  // Twelve commands are two more than the history keeps, so 1 and 2 are dropped and 3 is the
  // oldest that can be reached.
  for (int i = 1; i <= 12; ++i)
    Run("WRITE \"" + std::to_string(i) + "\"");
  wintest::Key(View(), Qt::Key_Up);
  EXPECT_EQ(Input(), "WRITE \"12\"");
  wintest::Key(View(), Qt::Key_Up);
  EXPECT_EQ(Input(), "WRITE \"11\"");
  for (int i = 0; i < 15; ++i)
    wintest::Key(View(), Qt::Key_Up);
  // From 11, eight steps reach 3 and the other seven stay there: walking up stops at the oldest
  // line and does not wrap round.
  EXPECT_EQ(Input(), "WRITE \"3\"");
  wintest::Key(View(), Qt::Key_Down);
  EXPECT_EQ(Input(), "WRITE \"4\"");
  wintest::Key(View(), Qt::Key_F3);
  EXPECT_EQ(Input(), "WRITE \"12\"");
  // Escape empties the line and asks a running command file to stop; the next character clears that.
  wintest::Type(View(), "\x1b");
  EXPECT_EQ(Input(), "");
  EXPECT_EQ(CL_Escape(), 1);
  wintest::Type(View(), "v");
  EXPECT_EQ(CL_Escape(), 0);
  EXPECT_EQ(Input(), "v");
  // The first Backspace removes the v; the second finds the input empty and must not eat into the
  // prompt.
  wintest::Type(View(), "\b\b");
  EXPECT_EQ(Input(), "");
}

TEST_F(CommandWindow, RequestsWriteIntoTheInputLine) {
  ASSERT_TRUE(StartRecord((dir / "rec.cmd").c_str(), 0, 0));
  wintest::Type(View(), "md ");
  Argument arg;
  arg.first = 0x1234;
  EXPECT_EQ(command->Execute(REQ_SPC, &arg), 0);
  EXPECT_EQ(Input(), "md 0x1234");
  // Request text joins what is already typed, so the line is emptied before each new case.
  View()->Model().ReplaceInput(nullptr);
  arg = {};
  arg.first = 256;
  arg.second = 272;
  command->Execute(REQ_SRANGE, &arg);
  // The second address is the end of the range and not part of it: 272 is shown as 271. REQ_SMEM
  // below writes the same range in hexadecimal, with 0x10f as its last address.
  EXPECT_EQ(Input(), "256..271");
  View()->Model().ReplaceInput(nullptr);
  command->Execute(REQ_SMEM, &arg);
  EXPECT_EQ(Input(), "0x100..0x10f");
  View()->Model().ReplaceInput(nullptr);
  // Clears the range end of 272 left from the case before.
  arg = {};
  arg.first = 42;
  // Sent through the view, unlike the requests above that go straight to the component. The record
  // read below holds this one alone.
  EXPECT_EQ(View()->ExecuteRequest(REQ_WRITE, &arg, 1), 0);
  EXPECT_EQ(Input(), "42");
  StopCmd();
  EXPECT_EQ(ReadFile(dir / "rec.cmd"), "\nCommand<write \"42\"");
  // The window accepts the address requests only.
  int offers[DragTracker::kMaxOffers] = {REQ_SMOD, REQ_SMEM, REQ_SPC, 0};
  int chosen = 0;
  EXPECT_EQ(View()->AcceptDrop(0, 0, offers, &chosen), 1);
  // REQ_SMOD is passed over, and REQ_SMEM is chosen although REQ_SPC, which is also acceptable,
  // follows it.
  EXPECT_EQ(chosen, REQ_SMEM);
  int none[DragTracker::kMaxOffers] = {REQ_SMOD, REQ_ADD_EXPRESSION, 0};
  EXPECT_EQ(View()->AcceptDrop(0, 0, none, &chosen), 0);
}

TEST_F(CommandWindow, ADroppedAddressJoinsTheLineBeingTyped) {
  ASSERT_TRUE(StartRecord((dir / "rec.cmd").c_str(), 0, 0));
  // The parent widget owns the source view and destroys it at the end of the test.
  QWidget other;
  auto *source = new AddressSource(&other);
  wintest::Type(View(), "md ");
  wintest::DragTo(source, QPoint(10, 10), View(), QPoint(30, 8));
  EXPECT_EQ(Input(), "md 0x1234");
  StopCmd();
  // The record keeps the drop as a write of the finished text, not as a drag or an address
  // request.
  EXPECT_EQ(ReadFile(dir / "rec.cmd"), "\nCommand<write \"0x1234\"");
  // Dragging a selection out of the command window offers nothing anyone accepts.
  int offers[DragTracker::kMaxOffers] = {};
  EXPECT_EQ(View()->BeginDrag(0, 0, offers), 0);
}

TEST_F(CommandWindow, TheSavedLayoutHoldsTheOpenLineOnly) {
  // Stands in for the main window's measures. In a client area of 1000 by 800, the frame's edges
  // 0, 400, 500 and 800 are left 0, top 50, width 50 and height 50 percent, the four numbers of
  // the OPEN line.
  struct Geometry : WNCMD_Geometry {
    void ClientSize(int32_t &width, int32_t &height) override { width = 1000, height = 800; }
    bool Frame(Component *, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
      normal = {0, 400, 500, 800};
      iconic = zoomed = false;
      return true;
    }
  } geometry;
  WNCMD_SetGeometry(&geometry);
  std::string path = dir / "saved.tvl";
  int handle = FE_fopen(path.c_str(), nullptr, nullptr, nullptr, nullptr, "w");
  ASSERT_GE(handle, 0);
  Argument arg;
  // The layout request gets the open file's handle in place of an address.
  arg.first = handle;
  EXPECT_EQ(command->Execute(REQ_SAVE_LAYOUT, &arg), 0);
  // Closed before the file is read back, so that all of the text has reached it.
  FE_Close(handle);
  // The geometry is a local of this test, so the pointer to it has to be withdrawn before it goes
  // out of scope.
  WNCMD_SetGeometry(nullptr);
  EXPECT_EQ(ReadFile(path), "OPEN Command 0 50 50 50\n");
}

TEST_F(CommandWindow, OutputGoesToTheWindowActivatedLast) {
  wintest::TestFrame secondFrame;
  CommandComponent *second = Open(secondFrame);
  EXPECT_STREQ(second->Name(), "Command:2");
  CL_Printf("to the newest\n");
  EXPECT_EQ(Rows(second).front(), "to the newest");
  // Focus makes the first window the active one again, and output follows it from here on.
  wintest::FocusIn(View());
  CL_Message("to the first\n");
  EXPECT_EQ(Rows().front(), "to the first");
  EXPECT_EQ(PaintedColour("to the first"), kNoticeColour);
  delete command;
  // Keeps the helpers off the deleted window until command is set to the remaining one at the end.
  command = nullptr;
  CL_Printf("back again\n");
  EXPECT_EQ(Rows(second)[1], "back again");
  command = second;
}

TEST_F(CommandWindow, BusyWhileALineRuns) {
  Run("PROBEBUSY");
  EXPECT_EQ(probe->seenBusy, 1);
  EXPECT_EQ(command->busyCount, 0);
  // A close asked for meanwhile leaves the mark for the idle turn.
  command->closeRequested = 1;
  Run("PROBEBUSY");
  // Without the close request the count would be 0 again. No idle turn runs in this test, so the
  // window is still there to be asked.
  EXPECT_EQ(command->busyCount, 1);
}

TEST_F(CommandWindow, FindPasteAndCacheSize) {
  wintest::UiCapture capture;
  CL_Printf("alpha\nbeta alpha\n");
  ASSERT_TRUE(StartRecord((dir / "rec.cmd").c_str(), 0, 0));
  EXPECT_EQ(View()->Find("zeta", -1, true, false, false, true), -1);
  ASSERT_EQ(capture.boxes.size(), 1u);
  EXPECT_EQ(capture.boxes[0].text, "'zeta' not found");
  EXPECT_EQ(capture.boxes[0].title, "Find");
  // Searching backwards finds the second alpha. Positions leave out line ends: five characters of
  // the first row and the five of "beta " give 10.
  EXPECT_EQ(View()->Find("alpha", -1, false, true, false, true), 10);
  EXPECT_TRUE(View()->Marked().set);
  EXPECT_EQ(View()->Find("a\"b", -1, true, false, true, false), -1);
  StopCmd();
  // The switches mirror the arguments: ;B for a backward search, ;MC for matching case, ;WW for
  // whole words. A quote inside the text is written with a backslash.
  EXPECT_EQ(ReadFile(dir / "rec.cmd"),
            "\nCommand<find \"zeta\"\nCommand<find \"alpha\" ;B ;MC\nCommand<find \"a\\\"b\" ;WW");

  // Paste takes the clipboard up to its first line end.
  QApplication::clipboard()->setText(QStringLiteral("first\nsecond\nthird"));
  EXPECT_TRUE(View()->OnCommand(ID_EDIT_PASTE_CMD));
  EXPECT_EQ(Input(), "first");

  // Dialog 60: 5 is refused while the box is checked; unchecked, anything goes and the size stays.
  wintest::OnNextDialog([](QDialog *dialog) {
    dialog->findChild<QLineEdit *>(QStringLiteral("lines"))->setText(QStringLiteral("5"));
    // The refused value leaves the dialog open, so the same handler can correct it and accept
    // again.
    dialog->accept();
    EXPECT_TRUE(dialog->isVisible());
    dialog->findChild<QLineEdit *>(QStringLiteral("lines"))->setText(QStringLiteral("500"));
    dialog->accept();
  });
  View()->OnCommand(ID_CACHE_SIZE);
  EXPECT_TRUE(View()->Model().limited);
  EXPECT_EQ(View()->Model().cacheSize, 500);
  // The first box came from the failed search, so the refusal has to add at least a second.
  ASSERT_GE(capture.boxes.size(), 2u);
  EXPECT_EQ(capture.boxes.back().title, "Size of the Cache");
  wintest::OnNextDialog([](QDialog *dialog) {
    auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("limited"));
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("lines"));
    box->setChecked(false);
    EXPECT_FALSE(edit->isEnabled());
    edit->setText(QStringLiteral("5"));
    dialog->accept();
  });
  View()->OnCommand(ID_CACHE_SIZE);
  EXPECT_FALSE(View()->Model().limited);
  EXPECT_EQ(View()->Model().cacheSize, 500);
}

TEST_F(CommandWindow, ExecuteFileSubmitsACallLine) {
  wintest::UiCapture capture;
  std::string path = dir / "run.cmd";
  WriteFile(path, "WRITE \"ran\"\n");
  capture.fileToChoose = path;
  View()->OnCommand(ID_EXECUTE_FILE);
  ASSERT_EQ(capture.dialogs.size(), 1u);
  EXPECT_EQ(capture.dialogs[0].title, "Execute");
  EXPECT_EQ(capture.dialogs[0].filter, "All Files|*.*||");
  // Holds for a path without blanks or semicolons; the call line puts quotes round a path that
  // contains either.
  EXPECT_EQ(Rows().front(), "in>call " + path);
  std::string all;
  for (const std::string &row : Rows())
    all += row + "\n";
  // The file's WRITE ends no line, so the next prompt may share its row. That is why the text is
  // looked for at the start of a row and not as a whole row.
  EXPECT_NE(all.find("\nran"), std::string::npos) << all;
  EXPECT_EQ(command->busyCount, 0);
  // The context menu offers Execute File and Paste only while the line is open.
  wintest::Press(View(), QPoint(5, 5), Qt::RightButton);
  ASSERT_NE(View()->ShownMenu(), nullptr);
  EXPECT_TRUE(View()->ShownMenu()->Find(ID_EXECUTE_FILE)->enabled);
  EXPECT_FALSE(View()->ShownMenu()->Find(ID_EDIT_COPY_CMD)->enabled);
  // The same states for the main window's menu while the window is active.
  bool enabled = false, checked = false;
  EXPECT_EQ(View()->UpdateMenuCommand(ID_EDIT_PASTE_CMD, enabled, checked), 1);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(View()->UpdateMenuCommand(ID_EDIT_COPY_CMD, enabled, checked), 1);
  EXPECT_FALSE(enabled);
  // The end of a selection is not part of it: 0 to 2 marks "in", the text copied below.
  View()->Select(0, 2);
  EXPECT_EQ(View()->UpdateMenuCommand(ID_EDIT_COPY_CMD, enabled, checked), 1);
  EXPECT_TRUE(enabled);
  // For an identifier that is not its own the view answers 0 here and false from OnCommand, so the
  // caller can tell that the command was not taken.
  EXPECT_EQ(View()->UpdateMenuCommand(40001, enabled, checked), 0);
  // The main window offers the menu's commands to the view.
  EXPECT_TRUE(View()->OnCommand(ID_EDIT_COPY_CMD));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "in");
  EXPECT_FALSE(View()->OnCommand(40001));
}

// ---- tervala -C with the real command window ----

namespace {

// The fifth line is broken on purpose: the plus has no right operand, which yields the error with
// a caret line that the test looks for.
const char *const kTenCommands = "WRITE \"start\\n\" GREEN\n"
                                 "DEFINE a = 5\n"
                                 "PRINTF (\"a is %d\", a)\n"
                                 "VER\n"
                                 "PRINTF (\"b is %d\", a +)\n"
                                 "DEFINE b = 7\n"
                                 "PRINTF (\"b is %d\", b)\n"
                                 "LOG NOTICES ON\n"
                                 "WRITE \"done\\n\"\n"
                                 "PRINTF (\"end\")\n";

// Closes the command window's frame as a person would, while the window's line runs.
class Closer : public Component {
public:
  explicit Closer(CMainFrame &main) : Component("Closer"), main_(main) {}
  bool closed = false;
  int Execute(const char *command) override {
    if (!DSC_Same(command, "CLOSEME"))
      return -1;
    main_.FrameOf(GetTheContext()->This("Command"))->close();
    // Reached only if close() returned with this component still alive, which the test checks
    // afterwards.
    closed = true;
    return 1;
  }
  using Component::Execute;

private:
  CMainFrame &main_;
};

// Splits at LF. Empty lines in between are kept, a last line without LF counts, and a final LF
// adds no empty entry: "a\n\nb\n" gives a, an empty line and b.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

} // namespace

// Runs the same command file twice, once in a child process with -C and once in a main frame here,
// and demands that the printed lines equal the window's rows. The main frame then serves to check
// the saved layout and the closing of a busy window.
TEST(CommandWindowProgram, HeadlessRunPrintsWhatTheWindowShows) {
  testsupport::TempDir dir("cmdprog");
  std::string bin = dir / "bin", work = dir / "work";
  fs::create_directories(bin);
  fs::create_directories(work);
  // The program gets a folder of its own in which command.wnd is the only window file.
  for (const char *name : {"tervala", "libwendril.so", "command.wnd"})
    fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/" + name, bin + "/" + name);
  WriteFile(work + "/project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 100\n");
  WriteFile(work + "/ten.cmd", kTenCommands);
  testsupport::RunOptions options;
  // Both project.ini and ten.cmd are found through the working directory.
  options.cwd = work;
  options.env.emplace("QT_QPA_PLATFORM", "offscreen");
  options.env.emplace("AUTOTEST", "ON");
  options.timeLimitSeconds = 60;
  auto run = testsupport::RunProgram(bin + "/tervala", {"-C", "ten.cmd"}, options);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::vector<std::string> out = Lines(run.out);

  // The same file in this process, with the window on a main frame, gives the window's rows.
  wintest::EnsureApplication();
  // Drops the fixed test metrics for the main frame; they are installed again after the block for
  // the tests that follow.
  WV_SetFontMeasurer(nullptr);
  // From here to the setenv call, this process gets the same program folder, working folder and
  // AUTOTEST setting as the child, so that the two outputs can be compared.
  SetApplicationDir(bin.c_str());
  SetWorkingDir(work.c_str());
  setenv("AUTOTEST", "ON", 1);
  std::vector<std::string> shown;
  {
    CMainFrame main(HostOptions{});
    main.Start();
    main.resize(900, 600);
    QApplication::processEvents();
    auto *component = static_cast<CommandComponent *>(GetTheContext()->This("Command"));
    ASSERT_NE(component, nullptr);
    std::string here = fs::current_path();
    // ten.cmd is a relative name, so the process moves to the work folder for the replay and back
    // again afterwards.
    fs::current_path(work);
    testing::internal::CaptureStdout();
    StartReplay("ten.cmd");
    testing::internal::GetCapturedStdout();
    fs::current_path(here);
    QApplication::processEvents();
    CTextStore &store = component->View()->Doc()->Store();
    for (int r = 0; r + 1 < store.RowCount(); ++r) // the last row is the input line
      shown.push_back(store.RowText(r));
    EXPECT_EQ(store.RowText(store.RowCount() - 1), "in>");
    // The main window's saved layout holds the command window's OPEN line and no attribute line.
    EXPECT_EQ(ExecuteCmd(("SLAY " + work + "/saved.tvl").c_str()), 1);
    std::string layout = ReadFile(work + "/saved.tvl");
    EXPECT_NE(layout.find("OPEN Command 0 0 100 100\n"), std::string::npos) << layout;
    EXPECT_EQ(layout.find("attributes"), std::string::npos) << layout;
    // Saving an image does not create missing folders.
    fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
    QWidget *window = component->View()->window();
    EXPECT_TRUE(component->View()->grab().save(
        QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/command_window.png")));
    (void)window;

    // Closing the window while its line runs waits for the next idle turn.
    auto *closer = new Closer(main);
    GetTheContext()->Include(closer);
    // The text of the delay message is read from stderr, so the capture has to start before the
    // line is typed.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    wintest::Type(component->View(), "CLOSEME\r");
    testing::internal::GetCapturedStdout();
    std::string shownBox = testing::internal::GetCapturedStderr();
    EXPECT_NE(shownBox.find("Command Component is busy. Closing will be delayed."), std::string::npos)
        << shownBox;
    EXPECT_TRUE(closer->closed);
    EXPECT_EQ(GetTheContext()->This("Command"), component);
    EXPECT_EQ(component->busyCount, 1);
    // The idle turn carries out the delayed close. The component pointer is stale from here until
    // it is set again below.
    main.IdleTurn(0);
    EXPECT_EQ(GetTheContext()->This("Command"), nullptr);

    // A line that closes its own window ends without touching it (at once or at the idle turn).
    ASSERT_EQ(ExecuteCmd("OPEN command"), 1);
    component = static_cast<CommandComponent *>(GetTheContext()->This("Command"));
    ASSERT_NE(component, nullptr);
    testing::internal::CaptureStdout();
    wintest::Type(component->View(), "CLOSE Command\r");
    QApplication::processEvents();
    main.IdleTurn(0);
    testing::internal::GetCapturedStdout();
    // The window may already be gone, so the context is asked by name and the old pointer is not
    // used.
    EXPECT_EQ(GetTheContext()->This("Command"), nullptr);
    main.Shutdown();
  }
  unsetenv("AUTOTEST");

  wintest::InstallFixedMetrics();

  EXPECT_EQ(out, shown) << run.out;
  // The caret line of the failing PRINTF is among them, and every line once.
  bool caret = false;
  for (const std::string &line : out)
    caret = caret || line.find('^') != std::string::npos;
  EXPECT_TRUE(caret) << run.out;
  EXPECT_NE(run.out.find("start\n"), std::string::npos);
  EXPECT_EQ(run.out.find("start\n"), run.out.rfind("start\n"));
  EXPECT_NE(run.out.find("Command Line     2.0.15"), std::string::npos) << run.out;
}
