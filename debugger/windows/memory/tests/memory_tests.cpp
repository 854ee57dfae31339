// The memory window: its commands in a headless session, and the window opened in a test frame on the
// fake target (menu records, dialogs, layout line, the in-place editor, marks and the periodic refresh).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <array>
#include <filesystem>
#include <regex>

#include "debugger/base/cmdlog.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/loaders/tests/elfbuilder.h"
#include "debugger/windows/memory/memory.h"
#include "debugger/windows/memory/tests/memfixture.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Runs the dbgrun program with the memory window component and hands it `lines` as its input, so a
// test sees what a user of a session without a frame would see. The result carries the exit status
// and the two output streams separately.
testsupport::RunResult Session(const std::string &lines) {
  testsupport::RunOptions options;
  options.input = lines;
  options.env["AUTOTEST"] = std::nullopt;
  return testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {"-i", "wnd:memory"}, options);
}

class MemoryWindow : public MemoryTarget {
protected:
  // The order matters: the base prepares the target and context first, the fixed metrics are in
  // place before the view exists, and the closing paint lays out the lines that the tests then
  // measure. The height is six rows of 16 pixels below a top margin of 5, so 101 pixels.
  void SetUp() override {
    MemoryTarget::SetUp();
    wintest::InstallFixedMetrics();
    Command("FTCPU fakecpu");
    memory = new MemoryComponent;
    context->Include(memory);
    frame.Open(memory);
    View()->resize(800, 16 * 6 + 5);
    wintest::PaintView(*View());
  }
  // Ends a recording that a failed test may have left running, and drops the clock, because a
  // test's clock reads a local variable that is gone by now. The frame and the temporary directory
  // are members, so they still exist while this runs.
  void TearDown() override {
    StopCmd();
    CMemwinDoc::SetClock(nullptr);
    MemoryTarget::TearDown();
  }
  CMemwinView *View() { return memory->View(); }
  MemoryDumpModel &Model() { return memory->Doc()->model; }
  // The commands recorded while `action` runs.
  std::string Recorded(const std::function<void()> &action) {
    // The file is opened for writing anew on each call, so a second call in the same test returns
    // just its own commands. StopCmd must come before the read, so that the text is complete in
    // the file.
    std::string path = dir / "record.cmd";
    StartCmd(path.c_str(), "wt");
    action();
    StopCmd();
    return testsupport::ReadFile(path);
  }
  // Sets a watchpoint on `size` bytes from `address`. An access of 0 means read and write; the
  // paint test uses 2 for a second kind that is drawn in another colour.
  void Watch(uint32_t address, int32_t size, int access) {
    CTRLPT_WatchPoint wp(access, 0, 0, 0, 0, address, size, "w", "m", 0, CTRLPT_Condition(), CTRLPT_Command(),
                         1, 1);
    controlPoints->InsertWatchpoint(&wp);
  }
  // Asks the target directly and not the window's model, so a check with it proves that memory
  // itself was written. The value starts at 0, which is also the result if the read stores
  // nothing.
  uint32_t Byte(uint32_t address) {
    uint32_t value = 0;
    target->ReadByte(address, 0, &value, 2);
    return value;
  }
  // Gives the middle of a cell, or of its character when `ascii` is set, in the view's
  // coordinates. The address must be on display at that moment, so tests scroll with SPC first;
  // otherwise the expectation fails.
  QPoint CellPoint(uint32_t address, bool ascii = false) {
    QRect rect;
    EXPECT_TRUE(View()->CellRect(address, ascii, rect));
    return rect.center();
  }

  MemoryComponent *memory = nullptr;
  wintest::TestFrame frame{800, 200};
  testsupport::TempDir dir{"memwin"};
};

} // namespace

// One script drives everything, and its order is part of the test: SPC and FILL come before any
// target is set, SMEM comes before a cpu is set, and the later fills build on the bytes left by
// the earlier ones.
TEST(MemoryWindowProgram, CommandsAnswerAndFillWordByWord) {
  auto run =
      Session("Memory<VER\nMemory<HELP\nMemory<SPC 0x10\nMemory<FILL 0..3 1\n"
              "SET faketarget\nMemory<SMEM 0x10..0x20\nFTCPU fakecpu\nMemory<FILL ?\n"
              "Memory<SMEM 0x20..0x10\nMemory<UPDATERATE 0\nMemory<UPDATERATE 601\nMemory<ATTRIBUTES WORD 3\n"
              "Memory<ATTRIBUTES FORMAT dec\nMemory<ATTRIBUTES WORD 2\nFTFAIL fill\nFTLOG\n"
              "Memory<FILL 0x100..0x103 0x1234\nDB 0x100..0x103\nFTFAIL off\nMemory<FILL 0x10..0x0F 5\n"
              "Memory<FILL 0x100..0x103 0x12345\nMemory<FILL 0x100..0x101 0xFFFE\n"
              "DB 0x100..0x103\n");
  EXPECT_NE(run.out.find("Memory           2.0.18\n"), std::string::npos) << run.out;
  for (const char *row :
       {"SPC           Shows the address given as argument", "SMEM ", "SMOD ",
        "FILL          Fills a memory range with the given value", "UPDATERATE ", "ATTRIBUTES "})
    EXPECT_NE(run.out.find(row), std::string::npos) << row;
  // HELP must leave VER out of its list although the command exists and was answered above.
  EXPECT_EQ(run.out.find("VER "), std::string::npos);
  // A question mark as the argument prints the usage of FILL instead of filling.
  EXPECT_NE(run.out.find("FILL <address range> <value>\n"), std::string::npos);
  // The two streams are joined because these checks are about a message being shown, not about
  // where it goes.
  std::string all = run.out + run.err;
  EXPECT_NE(all.find("Error: low address is greater than high address"), std::string::npos);
  EXPECT_NE(all.find("Error: update rate must be between 1 and 600 ms"), std::string::npos);
  EXPECT_NE(all.find("Error: size must be 1, 2 or 4 for WORD."), std::string::npos);
  EXPECT_NE(all.find("Error: hex|oct|bin|signed|unsigned expected"), std::string::npos);
  // The target's own fill was set to fail here, so the words had to be written another way. With a
  // word size of 2, the value 0x1234 gives the bytes 12 34 with the high byte first, twice over
  // four addresses.
  EXPECT_NE(run.out.find("0100: 12 34 12 34"), std::string::npos) << run.out;
  // A value that the window's words cannot hold fills nothing (it would fill another value); the widest
  // that they hold fills.
  EXPECT_NE(all.find("Error: 0x12345 does not fit a word (16 bits)"), std::string::npos) << all;
  // The last fill covers one word, 0x100..0x101. The 12 34 behind it dates from the first fill and
  // so also shows that the refused 0x12345 changed nothing.
  EXPECT_NE(run.out.find("0100: FF FE 12 34"), std::string::npos) << run.out;
  // Without a target or a cpu the reading commands were quiet; only the errors above were shown.
  EXPECT_EQ(run.status, 1);
  // Counts the messages of the whole session, so an additional or doubled error fails the test
  // even when the texts searched for above are all present.
  size_t errors = 0;
  for (size_t at = all.find("Error"); at != std::string::npos; at = all.find("Error", at + 1))
    ++errors;
  EXPECT_EQ(errors, 6u) << all;
}

TEST_F(MemoryWindow, FillAnnouncesTheRangeAndUsesTheTargetsFill) {
  ASSERT_EQ(memory->Execute("ATTRIBUTES WORD 2"), 1);
  // With the target's fill failing, the command has to reach the same bytes without it; the next
  // checks look at memory and at the events sent.
  Command("FTFAIL fill");
  recorder->events.clear();
  EXPECT_EQ(memory->Execute("FILL 0x100..0x103 0x1234"), 1);
  EXPECT_EQ((std::vector<uint32_t>{Byte(0x100), Byte(0x101), Byte(0x102), Byte(0x103)}),
            (std::vector<uint32_t>{0x12, 0x34, 0x12, 0x34}));
  // The announced range is half open: 0x100 is 256, and the end 260 is 0x104, one past the last
  // byte filled.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"8 256 260", "14"}));
  Command("FTFAIL off");
  // Reads the target's call log and drops it, so that front() below is the first call made by the
  // fill itself.
  Calls();
  memory->Execute("FILL 0x200..0x203 0x1234");
  // The length 4 is 0x203 - 0x200 + 1. Both 2s follow the word size, as the byte fill below has 1
  // in their places, and the pattern comes last, high byte first.
  EXPECT_EQ(Calls().front(), "FillMemory 0x200 0 4 2 2 12 34");
  memory->Execute("ATTRIBUTES WORD 1");
  Calls();
  memory->Execute("FILL 0x300..0x303 0xAB");
  EXPECT_EQ(Calls().front(), "FillMemory 0x300 0 4 1 1 AB");
  // The window shows what the fill wrote.
  memory->Execute("SPC 0x100");
  EXPECT_EQ(Model().CellText(Model().ReadCell(0x101)), "34");
}

TEST_F(MemoryWindow, MenuCommandsRecordTheirCommands) {
  std::string record = Recorded([&] {
    View()->OnCommand(ID_MEM_WORD);
    View()->OnCommand(ID_MEM_DEC);
    View()->OnCommand(ID_MEM_SHOWASC);
  });
  // The text is compared to the letter, including the line break in front of each command and the
  // uneven blanks before the angle bracket. The decimal menu entry records `signed`, since `dec`
  // is not a format that the command accepts.
  EXPECT_EQ(record,
            "\nMemory< attributes word 2\nMemory < attributes format signed\nMemory < attributes asc off");
  // Choosing a word size moves the check mark, so the entry for bytes must have lost it.
  EXPECT_TRUE(memory->Menu()->Find(ID_MEM_WORD)->checked);
  EXPECT_FALSE(memory->Menu()->Find(ID_MEM_BYTE)->checked);
  EXPECT_FALSE(memory->Menu()->Find(ID_MEM_SHOWASC)->checked);
  EXPECT_EQ(Model().WordSize(), 2);
  EXPECT_EQ(Model().Format(), MF_SIGNED);
}

TEST_F(MemoryWindow, FillDialogChecksItsFieldsAndRecordsTheFill) {
  wintest::UiCapture capture;
  std::string record = Recorded([&] {
    // The handler has to be registered before the menu command, because the command opens the
    // dialog and returns after the handler has dealt with it. The three fields are From, To and
    // Value.
    wintest::OnNextDialog([](QDialog *dialog) {
      auto *form = static_cast<FillForm *>(dialog);
      form->fields[0]->setText("xyz");
      form->fields[1]->setText("103");
      form->fields[2]->setText("12");
      form->accept(); // refused: the box is shown and the dialog stays
      form->fields[0]->setText("100");
      form->accept();
    });
    View()->OnCommand(ID_MEM_FILL);
  });
  ASSERT_EQ(wintest::UiCapture::boxes.size(), 1u);
  EXPECT_EQ(wintest::UiCapture::boxes[0].text, "From: Not a hexadecimal");
  EXPECT_EQ(wintest::UiCapture::boxes[0].title, "ERROR");
  // The refused attempt records nothing. The accepted one is written with 0x prefixes, although
  // the fields held plain hexadecimal digits.
  EXPECT_EQ(record, "\nMemory<fill 0x100..0x103 0x12");
  EXPECT_EQ(Byte(0x103), 0x12u);

  // The first argument is false here, so the fields are not read as bare hexadecimal digits: 0x10
  // needs its prefix, and expressions are accepted. The empty To field is the one at fault, hence
  // field 1.
  std::string texts[3] = {"0x10", "", "1"};
  FillEntry entry;
  int field = -1;
  EXPECT_EQ(FillDialogCheck(false, texts, entry, field), "To: Error in expression");
  EXPECT_EQ(field, 1);
  texts[1] = "0x10+2";
  EXPECT_EQ(FillDialogCheck(false, texts, entry, field), "");
  // 0x10+2 is evaluated, giving 0x12.
  EXPECT_EQ(entry.to, 0x12u);

  // What cells of the window's width cannot hold, and a range that ends before it begins, are refused with
  // the field; a negative value of the cells' width is their bits. A value typed in decimal is said in
  // decimal.
  struct Case {
    std::string from, to, value;
    int wordSize;
    const char *said;
    // The index of the field to blame, or -1 when the entry is accepted.
    int field;
    bool hex = true;
  };
  // FFFFFF80 is -128 as a signed 32-bit number, so a byte can hold it as 0x80; FFFFFF7F is -129
  // and is one too low. The decimal rows test the same limit with -128 and -129.
  const Case cases[] = {
      {"1001", "1004", "1FF", 1, "Value: 0x1FF does not fit a byte (8 bits)", 2},
      {"1000", "1003", "10000", 2, "Value: 0x10000 does not fit a word (16 bits)", 2},
      {"1000", "1003", "FFFFFF80", 1, "", -1},
      {"1000", "1003", "FFFFFF7F", 1, "Value: 0xFFFFFF7F does not fit a byte (8 bits)", 2},
      {"1000", "1003", "FFFFFFFF", 4, "", -1},
      {"1004", "1001", "5", 1, "To: 0x1001 lies below the From address 0x1004", 1},
      {"4096", "4099", "300", 1, "Value: 300 does not fit a byte (8 bits)", 2, false},
      {"4096", "4099", "-129", 1, "Value: -129 does not fit a byte (8 bits)", 2, false},
      {"4096", "4099", "-128", 1, "", -1, false},
  };
  // `entry` and `field` are shared by all rows, so an accepted row that follows a refused one also
  // shows that the check sets the field back to -1.
  for (const Case &c : cases) {
    std::string fields[3] = {c.from, c.to, c.value};
    EXPECT_EQ(FillDialogCheck(c.hex, fields, entry, field, c.wordSize), c.said) << c.value;
    EXPECT_EQ(field, c.field) << c.value;
  }
}

TEST_F(MemoryWindow, AddressDialogGoesToTheAddressAndRecordsItInHex) {
  // The headless setting outlives the test body, so it is put back to 1 as soon as the dialog is
  // done and before the checks.
  WN_SetHeadless(0);
  std::string record = Recorded([&] {
    wintest::OnNextDialog([](QDialog *dialog) {
      // The edit field is found by its object name, 1001. The text is typed without a prefix and
      // is read as hexadecimal.
      dialog->findChild<QLineEdit *>(QStringLiteral("1001"))->setText("1234");
      dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    });
    View()->OnCommand(ID_MEM_ADDRESS);
  });
  WN_SetHeadless(1);
  EXPECT_EQ(record, "\nMemory < attributes address 0x1234");
  // The top is the start of the line that holds the address: with 16 bytes a line, 0x1234 rounds
  // down to 0x1230. The selection stays on the exact address.
  EXPECT_EQ(Model().Top(), 0x1230u);
  EXPECT_EQ(Model().SelFirst(), 0x1234u);
  EXPECT_EQ(Model().SelLast(), 0x1234u);
}

TEST_F(MemoryWindow, ASelectionDraggedOntoAnotherViewShowsThatRange) {
  auto *second = new MemoryComponent;
  context->Include(second);
  wintest::TestFrame other(800, 200);
  other.Open(second);
  second->View()->resize(800, 16 * 6 + 5);
  // Brings the first line into view, which CellPoint needs for the cells 2 to 9 used below.
  memory->Execute("SPC 0");
  // Select 2 .. 5 with the mouse, then drag the selection.
  wintest::Press(View(), CellPoint(2));
  wintest::Move(View(), CellPoint(5));
  wintest::Release(View(), CellPoint(5));
  EXPECT_EQ(Model().SelFirst(), 2u);
  EXPECT_EQ(Model().SelLast(), 5u);
  // The drag starts on cell 3, inside the selection 2 .. 5, so it takes the selection along
  // instead of starting a new one. The place of the drop does not matter for the range shown.
  wintest::DragTo(View(), CellPoint(3), second->View(), QPoint(100, 30));
  EXPECT_TRUE(second->Doc()->model.SelectionActive());
  EXPECT_EQ(second->Doc()->model.SelFirst(), 2u);
  EXPECT_EQ(second->Doc()->model.SelLast(), 5u);
  // Dropped on itself: nothing changes.
  wintest::DragTo(View(), CellPoint(3), View(), CellPoint(9));
  EXPECT_EQ(Model().SelFirst(), 2u);
  EXPECT_EQ(Model().SelLast(), 5u);
  // Freed while its frame is still alive, as `other` is destroyed at the end of the test.
  FreeComponent(second);
}

TEST_F(MemoryWindow, UpdateRateCancelStillSwitchesToPeriodical) {
  std::string record = Recorded([&] {
    // Cancelling the rate dialog keeps the rate, so no updaterate command is recorded, yet the
    // mode still changes.
    wintest::OnNextDialog([](QDialog *dialog) { dialog->reject(); });
    View()->OnCommand(ID_MEM_PERIODICAL);
  });
  EXPECT_EQ(record, "\nMemory < attributes mode periodical");
  EXPECT_EQ(Model().mode, MM_PERIODICAL);
  EXPECT_TRUE(memory->Menu()->Find(ID_MEM_PERIODICAL)->checked);
  record = Recorded([&] {
    wintest::OnNextDialog([](QDialog *dialog) {
      static_cast<UpdateRateForm *>(dialog)->edit->setText("5");
      dialog->accept();
    });
    View()->OnCommand(ID_MEM_PERIODICAL);
  });
  // The rate is recorded ahead of the mode, so a replay starts the periodic mode with the new rate
  // already set.
  EXPECT_EQ(record, "\nMemory < attributes updaterate 5\nMemory < attributes mode periodical");
  // The rate is kept in units of the clock, a hundred for each step typed: 5 becomes 500.
  EXPECT_EQ(memory->Doc()->rate, 500);
}

TEST_F(MemoryWindow, PeriodicModeRefreshesOncePerPeriodAndMarksChanges) {
  uint32_t now = 1000;
  // The clock reads the local `now` by reference, so the test moves time by adding to it and never
  // waits. TearDown removes the clock again.
  CMemwinDoc::SetClock([&] { return now; });
  // Starts the first period at 1000, so with a rate of 500 the next refresh is due at 1500.
  memory->Doc()->lastTick = now;
  Command("FTMEM 0x3 0x77");
  ASSERT_EQ(memory->Execute("UPDATERATE 5"), 1);
  ASSERT_EQ(memory->Execute("ATTRIBUTES MODE periodical, SPC 0"), 1);
  // Written after the window has read its cells. Cell 3 got its 0x77 before that, so it is not a
  // change to the window.
  Command("FTMEM 0x2 0x55");
  now += 400;
  // At 1400 just 400 of the 500 have passed, so the cached cell must not have been read again.
  memory->Update(EV_TICK, nullptr);
  EXPECT_FALSE(Model().Cached(2)->changed);
  now += 100;
  // At 1500 the period is full; the refresh finds the new 0x55 and marks the cell.
  memory->Update(EV_TICK, nullptr);
  EXPECT_TRUE(Model().Cached(2)->changed);
  // This alters the status of byte 3 and not its value, which is still painted as 77 below. A
  // changed status alone must also mark the cell.
  Command("FTSTATUS 0x3..0x3 1 2");
  memory->Update(EV_TICK, nullptr); // the same period: no refresh
  EXPECT_FALSE(Model().Cached(3)->changed);
  now += 500;
  memory->Update(EV_TICK, nullptr);
  EXPECT_TRUE(Model().Cached(3)->changed);
  EXPECT_FALSE(Model().Cached(2)->changed); // unchanged since the last refresh
  wintest::RecordingPainter painted = wintest::PaintView(*View());
  // The cell that changed in the latest refresh has the mark's colour, while the one marked a
  // period earlier is back to the normal text colour.
  EXPECT_EQ(painted.ColourOfRun("77"), 0x0000FFu);
  EXPECT_EQ(painted.ColourOfRun("55"), View()->TextColour());
  // Frozen: no refresh at all.
  memory->Execute("ATTRIBUTES MODE frozen");
  Command("FTMEM 0x4 0x66");
  memory->Update(EV_MEMORY_CHANGED, nullptr);
  // The target now holds 0x66, but the cached cell keeps its 0 even when the change of memory is
  // announced.
  EXPECT_EQ(Model().Cached(4)->value, 0u);
}

TEST_F(MemoryWindow, TheLayoutLineReplaysToTheSameView) {
  struct Geometry : WNCMD_Geometry {
    void ClientSize(int32_t &width, int32_t &height) override { width = 1000, height = 800; }
    bool Frame(Component *, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
      // Left, top, right and bottom within a client area of 1000 by 800. As percentages, this
      // gives the position 0 and 50 and the size 50 by 50 that the OPEN line holds.
      normal = {0, 400, 500, 800};
      iconic = zoomed = false;
      return true;
    }
  } geometry;
  // The geometry is a local object that is registered by address, so it is taken out again once
  // the line has been written.
  WNCMD_SetGeometry(&geometry);
  ASSERT_EQ(memory->Execute("ATTRIBUTES WORD 2, FORMAT signed, SPC 0x1234"), 1);
  std::string path = dir / "saved.tvl";
  int handle = FE_fopen(path.c_str(), nullptr, nullptr, nullptr, nullptr, "w");
  ASSERT_GE(handle, 0);
  Argument arg;
  arg.first = handle;
  // The open file handle travels in the argument's first number. The request writes through it and
  // returns 0, and the file must be closed before it is read back.
  EXPECT_EQ(memory->Execute(REQ_SAVE_LAYOUT, &arg), 0);
  FE_Close(handle);
  WNCMD_SetGeometry(nullptr);
  std::string text = testsupport::ReadFile(path);
  char expected[120];
  std::snprintf(
      expected, sizeof expected,
      "OPEN Memory 0 50 50 50\nMemory < attributes FORMAT signed,WORD 2,ASC on,ADR on,ADDRESS 0x%X\n",
      Model().Top());
  EXPECT_EQ(text, expected);
  // Replayed into a fresh window.
  auto *second = new MemoryComponent;
  context->Include(second);
  wintest::TestFrame other(600, 200);
  other.Open(second);
  // Keeps what follows the angle bracket and drops the closing line break, which leaves the
  // attributes command in the form that Execute takes.
  std::string line = text.substr(text.find('<') + 1);
  line.pop_back();
  EXPECT_EQ(second->Execute(line.c_str()), 1);
  EXPECT_EQ(second->Doc()->model.WordSize(), 2);
  EXPECT_EQ(second->Doc()->model.Format(), MF_SIGNED);
  EXPECT_EQ(second->Doc()->model.Top(), Model().Top());
  FreeComponent(second);
}

TEST_F(MemoryWindow, TheEditorWritesTypedDigitsAndMovesOn) {
  Command("FTMEM 0x0 0x10 0x11 0x12 0x13");
  memory->Execute("SPC 0");
  // The steps below rely on 16 bytes a line: cell 15 has to end the first line and cell 16 to
  // begin the second.
  ASSERT_EQ(Model().LineSize(), 16);
  wintest::DoubleClick(View(), CellPoint(0));
  ASSERT_NE(View()->Editor(), nullptr);
  EXPECT_EQ(View()->Editor()->text(), "10");
  // Two hexadecimal digits fill a byte, so `ab` is written to address 0 and the editor moves on by
  // itself. The `c` then lands as the first digit of address 1 and is not written yet.
  wintest::Type(View()->Editor(), "abc");
  EXPECT_EQ(Byte(0), 0xABu);
  ASSERT_NE(View()->Editor(), nullptr);
  EXPECT_EQ(View()->Editor()->Address(), 1u);
  EXPECT_EQ(View()->Editor()->text().toStdString().substr(0, 1), "c");
  wintest::Key(View()->Editor(), Qt::Key_Escape);
  EXPECT_EQ(View()->Editor(), nullptr);
  EXPECT_EQ(Byte(1), 0x11u); // Escape discards

  // Tab at the end of a line goes to the first cell of the next one.
  wintest::DoubleClick(View(), CellPoint(15));
  wintest::Key(View()->Editor(), Qt::Key_Tab);
  ASSERT_NE(View()->Editor(), nullptr);
  EXPECT_EQ(View()->Editor()->Address(), 16u);

  // The ASCII editor writes character codes.
  wintest::DoubleClick(View(), CellPoint(2, true));
  ASSERT_NE(View()->Editor(), nullptr);
  EXPECT_TRUE(View()->Editor()->Ascii());
  // One character is a whole cell in this column: the code of A, 0x41, is stored.
  wintest::Type(View()->Editor(), "A\r");
  EXPECT_EQ(Byte(2), 0x41u);

  // A text without a digit of the format writes nothing and says so; the editor stays on its cell, and
  // what is typed next starts the cell over. Leaving the cell with such a text drops it quietly.
  struct Refusal {
    // `typed` must be refused with the text in `box`; `retyped` is entered into the same editor
    // and must store `written`. For example, binary 11 gives 3 and octal 17 gives 0x0F.
    const char *format, *typed, *box, *retyped;
    uint32_t written;
  } refusals[] = {{"hex", "zz\r", "Not a hexadecimal", "5a\r", 0x5A},
                  {"bin", "2 ", "Not a binary", "11\r", 0x03},
                  {"oct", "9\r", "Not an octal", "17\r", 0x0F},
                  {"unsigned", "-\r", "Not a decimal", "200\r", 200}};
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.format);
    ASSERT_EQ(memory->Execute((std::string("attributes format ") + r.format).c_str()), 1);
    // Gives the cell the same known value in each round, so the check that 0x13 survived the
    // refused text has meaning.
    Command("FTMEM 0x3 0x13");
    // The list of boxes is shared, so a new capture in each round lets the counts start from none.
    wintest::UiCapture capture;
    wintest::DoubleClick(View(), CellPoint(3));
    ASSERT_NE(View()->Editor(), nullptr);
    wintest::Type(View()->Editor(), r.typed);
    EXPECT_EQ(Byte(3), 0x13u);
    ASSERT_EQ(wintest::UiCapture::boxes.size(), 1u);
    EXPECT_EQ(wintest::UiCapture::boxes[0].text, r.box);
    EXPECT_EQ(wintest::UiCapture::boxes[0].title, "ERROR");
    ASSERT_NE(View()->Editor(), nullptr);
    EXPECT_EQ(View()->Editor()->Address(), 3u);
    wintest::Type(View()->Editor(), r.retyped);
    EXPECT_EQ(Byte(3), r.written);
    // Still the one box from the refusal, so the second text was taken without complaint.
    EXPECT_EQ(wintest::UiCapture::boxes.size(), 1u);
    wintest::Key(View()->Editor(), Qt::Key_Escape);
  }
  wintest::UiCapture capture;
  ASSERT_EQ(memory->Execute("attributes format hex"), 1);
  wintest::DoubleClick(View(), CellPoint(3));
  wintest::Type(View()->Editor(), "g");
  // Leaves the cell from outside, without a key. The unusable `g` is dropped without a box, and
  // the cell keeps 0xC8, the 200 written by the last round.
  View()->CommitEditor();
  EXPECT_EQ(View()->Editor(), nullptr);
  EXPECT_EQ(Byte(3), 0xC8u);
  EXPECT_TRUE(wintest::UiCapture::boxes.empty());
}

TEST_F(MemoryWindow, WatchpointsAreUnderlinedInTheirKindsColour) {
  memory->Execute("SPC 0");
  // The two watchpoints differ in access, which decides the colour of the underline.
  Watch(0x4, 2, 0); // read/write
  Watch(0x8, 1, 2);
  wintest::RecordingPainter painted = wintest::PaintView(*View());
  int solid = 0, other = 0;
  for (const wintest::PaintOp &op : painted.ops)
    if (op.kind == wintest::PaintOp::LINE)
      ++(op.colour == 0x00DCA0 ? solid : other);
  EXPECT_EQ(solid, 2); // under the cells and under their characters
  EXPECT_EQ(other, 2);
  // The second watchpoint's line is painted last. If the final operation is not a line, the
  // comparison gets 0 and fails.
  EXPECT_EQ(painted.ops.back().kind == wintest::PaintOp::LINE ? painted.ops.back().colour : 0u, 0x0000C8u);
  for (CTRLPT_WatchPoint *wp : controlPoints->Watchpoints())
    wp->SetDisableControlPoint(1);
  painted = wintest::PaintView(*View());
  int dashes = 0;
  for (const wintest::PaintOp &op : painted.ops)
    if (op.kind == wintest::PaintOp::LINE) {
      // Once disabled, a watchpoint is drawn as a row of short pieces instead of one long line, so
      // no piece may be wider than 3.
      EXPECT_LE(op.width == 0 ? 3 : op.width, 3);
      ++dashes;
    }
  EXPECT_GT(dashes, 2);
}

// A printed page lays the lines out for the page: wider than the window, it takes 16 bytes a line from the
// top address; the window's own layout comes back afterwards.
TEST_F(MemoryWindow, PrintingLaysTheLinesOutForThePage) {
  // A narrow window with room for 4 bytes a line, so its layout clearly differs from the 16 bytes
  // a line of the page.
  View()->resize(150, 16 * 6 + 5);
  wintest::PaintView(*View());
  ASSERT_EQ(Model().LineSize(), 4);
  EXPECT_EQ(memory->Execute("SPC 0x100"), 1);
  ASSERT_EQ(Model().Top(), 0x100u);
  // The page is high enough for 20 rows below the margin of 5, which is all that is printed here:
  // one page.
  EXPECT_EQ(View()->PrintPageCount(800, 5 + 16 * 20), 1);
  wintest::RecordingPainter page;
  View()->PrintPage(page, 0, 800, 5 + 16 * 20);
  int digits = int(Model().Metrics().addressDigits);
  // The first, second and last rows of the page. Row 19 starts at 0x100 + 16 * 19, which is 0x230.
  for (int line : {0, 1, 19}) {
    char address[16];
    std::snprintf(address, sizeof address, "%0*X", digits, 0x100 + 16 * line);
    // Looking backwards from position 0 tests whether the row starts with the address; the rest of
    // the row is not compared.
    EXPECT_EQ(page.TextAtY(5 + 16 * line).rfind(address, 0), 0u) << page.TextAtY(5 + 16 * line);
  }
  EXPECT_EQ(Model().LineSize(), 4);
  EXPECT_EQ(Model().Top(), 0x100u);
}

TEST_F(MemoryWindow, ScreenshotWithWordsAChangedCellAndAWatchpoint) {
  View()->resize(700, 16 * 8 + 5);
  Command("FTMEM 0x100 0x48 0x65 0x6C 0x6C 0x6F 0x2C 0x20 0x77 0x6F 0x72 0x6C 0x64 0x21 0x00 0x12 0x34");
  memory->Execute("ATTRIBUTES WORD 2, SPC 0x100");
  Watch(0x104, 4, 0);
  // Has to follow the SPC, so that the window already holds the old bytes 6F 72 and sees BE EF as
  // a change when the event arrives.
  Command("FTMEM 0x108 0xBE 0xEF");
  memory->Update(EV_MEMORY_CHANGED, nullptr);
  EXPECT_TRUE(Model().Cached(0x108)->changed);
  // The picture goes to a screenshots directory next to the tool binaries. It is meant for looking
  // at; the test checks that it could be saved, not what it shows.
  fs::path shots = fs::path(TOOLSET_BIN_DIR) / ".." / "screenshots";
  fs::create_directories(shots);
  frame.Host()->resize(700, 16 * 8 + 5);
  QPixmap picture = View()->grab();
  EXPECT_TRUE(picture.save(QString::fromStdString((shots / "memory_window.png").string())));
}

// The Corla example loaded through the real loader into the fake target: SMOD shows a module's first
// variable where the linker's map put it.
TEST(MemoryWindowApplication, SmodGoesToTheModulesFirstVariable) {
  // There is no fixture behind this test, so it sets up the window environment, the target, the
  // symbols and the context by itself and takes them down at the end.
  wintest::PrepareWindowTests();
  wintest::InstallFixedMetrics();
  WN_SetHeadless(1);
  testsupport::TempDir bin("membin");
  std::string from = DEBUGGER_TEST_BIN;
  for (const char *name : {"faketarget.tgt", "objread.so", "recread.so"})
    fs::copy(from + "/" + name, bin / name);
  // The fake cpu is provided under the file name corla.cpu, in a temporary directory, so the
  // build's own files stay untouched.
  fs::copy(from + "/fakecpu.cpu", bin / "corla.cpu");
  SetApplicationDir(bin.path().c_str());
  auto *table = new SymbolTable;
  auto *points = new CTRLPT_ControlPointList;
  auto *context = new Context(table, points);
  SetTheContext(context);
  context->Include(LoadComponent("tgt", "faketarget"));
  Target *target = GetTheTarget();
  ASSERT_NE(target, nullptr);
  // Keeps the loader's messages out of the test's output; the result of the load is checked after
  // the capture has ended.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int loaded = table->Load(target, (std::string(DEBUGGER_FIXTURES) + "/demo.abs").c_str(), 3);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(loaded, 1);
  std::string map = testsupport::ReadFile(std::string(DEBUGGER_FIXTURES) + "/demo.map");
  std::smatch m;
  // Takes the expected address from the linker's map, a row with the name Counter followed by
  // hexadecimal digits, so the test still holds when the example is linked to other addresses.
  ASSERT_TRUE(std::regex_search(map, m, std::regex("\n\\s+Counter\\s+([0-9A-F]+)\\s")));
  uint32_t counter = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));

  auto *memory = new MemoryComponent;
  context->Include(memory);
  {
    wintest::TestFrame frame(800, 200);
    frame.Open(memory);
    memory->View()->resize(800, 16 * 6 + 5);
    wintest::PaintView(*memory->View());
    EXPECT_EQ(memory->Execute("SMOD main.DBG"), 1);
    MemoryDumpModel &model = memory->Doc()->model;
    // The top is the variable's address rounded down to the start of its line; the selection is
    // that one address.
    EXPECT_EQ(model.Top(), counter - counter % static_cast<uint32_t>(model.LineSize()));
    EXPECT_TRUE(model.SelectionActive());
    EXPECT_EQ(model.SelFirst(), counter);
    EXPECT_EQ(model.SelLast(), counter);
    EXPECT_EQ(memory->View()->SelectionSymbol().substr(0, 7), "Counter");
    testing::internal::CaptureStderr();
    // An extension that is not accepted and an unknown module both return 0. Their messages are
    // swallowed here and checked in the headless test.
    EXPECT_EQ(memory->Execute("SMOD main.1"), 0);
    EXPECT_EQ(memory->Execute("SMOD nosuch"), 0);
    testing::internal::GetCapturedStderr();
    // The component goes first, then its frame at the closing brace, and after that the symbols
    // and the context that the window used.
    FreeComponent(memory);
  }
  delete table;
  delete context;
  SetTheContext(nullptr);
  // The context was created with this list, so the list is deleted after it.
  delete points;
  WN_SetHeadless(-1);
}

// The same through the headless driver: the loader's application and SMOD's errors.
TEST(MemoryWindowProgram, SmodOnALoadedApplication) {
  testsupport::TempDir bin("memrun"), work("memwork");
  std::string from = DEBUGGER_TEST_BIN;
  // The program is copied along with its components and run from there, so it uses this directory
  // with its corla.cpu and not the build's. Resolving the path first copies the real file where
  // the build has a link.
  for (const char *name : {"dbgrun", "faketarget.tgt", "objread.so", "recread.so", "memory.wnd"})
    fs::copy(fs::canonical(from + "/" + name), bin / name);
  fs::copy(from + "/fakecpu.cpu", bin / "corla.cpu");
  fs::copy(std::string(DEBUGGER_FIXTURES) + "/demo.abs", work / "demo.abs");
  testsupport::RunOptions options;
  // LOAD is given a bare file name, which is looked up from the working directory.
  options.cwd = work.path();
  options.env["QT_QPA_PLATFORM"] = "offscreen";
  options.input =
      "SET faketarget\nLOAD demo.abs\nMemory<SMOD main.DBG\nMemory<SMOD main.1\nMemory<SMOD nosuch\n";
  testsupport::RunResult run = testsupport::RunProgram(bin / "dbgrun", {"-i", "wnd:memory"}, options);
  std::string all = run.out + run.err;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(all.find("Error: bad extension"), std::string::npos) << all;
  EXPECT_NE(all.find("Error: this is not a module of the application currently loaded"), std::string::npos);
  // The absence of this message shows that the errors above came from SMOD's arguments and not
  // from a load that failed.
  EXPECT_EQ(all.find("Error: No application is loaded"), std::string::npos);
}

// ---- The status pane on a C program with structures and arrays ----

namespace {

// main.c, as an absolute file with DWARF 2 information:
//   struct point { int x; int y; } pt;            at 0x1000
//   int tab[4];                                   at 0x1008
//   struct rec { int id; struct point p[2]; } r;  at 0x1018
//   int *ip;                                      at 0x102C (pointing at tab)
//   void main(void)                               code [0x100, 0x140)
std::string StructProgram() {
  using elfbuilder::Bytes;
  // The codes tie the entries in the information to their abbreviations. They start at 1 because
  // DWARF reserves 0 as the end mark.
  enum { A_UNIT = 1, A_BASE, A_VARIABLE, A_PROCEDURE, A_STRUCT, A_MEMBER, A_ARRAY, A_SUBRANGE, A_POINTER };
  Bytes abbrev;
  // Each pair is an attribute and its form, by their DWARF numbers. The values written later must
  // follow this order and these forms exactly, as the data itself carries no tags.
  auto entry = [&](uint32_t code, uint32_t tag, bool children, std::vector<std::pair<int, int>> pairs) {
    abbrev.Abbreviation(code, tag, children, pairs);
  };
  entry(A_UNIT, 17, true, {{3, 8}, {27, 8}, {17, 1}, {18, 1}, {19, 11}}); // name, comp_dir, low, high, lang
  entry(A_BASE, 36, false, {{3, 8}, {11, 11}, {62, 11}});                 // name, byte_size, encoding
  entry(A_VARIABLE, 52, false, {{3, 8}, {73, 19}, {2, 10}});              // name, type, location
  entry(A_PROCEDURE, 46, false, {{3, 8}, {17, 1}, {18, 1}});
  entry(A_STRUCT, 19, true, {{3, 8}, {11, 11}});
  entry(A_MEMBER, 13, false, {{3, 8}, {73, 19}, {56, 10}}); // data_member_location
  entry(A_ARRAY, 1, true, {{73, 19}, {11, 11}});
  entry(A_SUBRANGE, 33, false, {{47, 11}}); // upper_bound
  entry(A_POINTER, 15, false, {{11, 11}, {73, 19}});
  abbrev.U8(0);

  Bytes info;
  // The unit's header: a length that is filled in at the end, DWARF version 2, the abbreviations
  // at offset 0, and addresses of 4 bytes.
  info.U32(0).U16(2).U32(0).U8(4);
  // References to types are offsets from the start of the unit. The unit starts the section, so
  // the current size is the offset of the entry written next.
  auto here = [&] { return uint32_t(info.Size()); };
  // A location block of 5 bytes: the operation for a fixed address, 3, and the 4 bytes of the
  // address. It is the variable's last attribute, so it has to follow the type directly.
  auto at = [&](uint32_t address) { info.U8(5).U8(3).Address(address); };
  // The member's place is a block of 2 bytes: the operation 0x23, which adds a constant, and the
  // offset. One byte is enough for the offset because it is below 128.
  auto member = [&](const char *name, uint32_t type, uint8_t offset) {
    info.ULeb(A_MEMBER).Text(name).U32(type).U8(2).U8(0x23).U8(offset);
  };
  info.ULeb(A_UNIT).Text("main.c").Text("/src").Address(0x100).Address(0x140).U8(1);
  uint32_t intType = here();
  info.ULeb(A_BASE).Text("int").U8(4).U8(5);
  uint32_t pointType = here();
  info.ULeb(A_STRUCT).Text("point").U8(8);
  member("x", intType, 0);
  member("y", intType, 4);
  // A zero closes the list of children that the structure opened; without it, the next type would
  // be read as another member.
  info.U8(0);
  uint32_t fourInts = here();
  info.ULeb(A_ARRAY).U32(intType).U8(16);
  // The upper bound is the last index, so 3 stands for four elements.
  info.ULeb(A_SUBRANGE).U8(3);
  info.U8(0);
  uint32_t twoPoints = here();
  info.ULeb(A_ARRAY).U32(pointType).U8(16);
  info.ULeb(A_SUBRANGE).U8(1);
  info.U8(0);
  uint32_t recType = here();
  // The 20 bytes are the 4 of id and two points of 8 each.
  info.ULeb(A_STRUCT).Text("rec").U8(20);
  member("id", intType, 0);
  member("p", twoPoints, 4);
  info.U8(0);
  uint32_t intPointer = here();
  info.ULeb(A_POINTER).U8(4).U32(intType);
  info.ULeb(A_VARIABLE).Text("pt").U32(pointType);
  at(0x1000);
  info.ULeb(A_VARIABLE).Text("tab").U32(fourInts);
  at(0x1008);
  info.ULeb(A_VARIABLE).Text("r").U32(recType);
  at(0x1018);
  info.ULeb(A_VARIABLE).Text("ip").U32(intPointer);
  at(0x102C);
  info.ULeb(A_PROCEDURE).Text("main").Address(0x100).Address(0x140);
  info.U8(0);
  // Patched once everything is written; the length does not count its own 4 bytes.
  info.Patch32(0, uint32_t(info.Size() - 4));

  elfbuilder::ElfBuilder elf(false);
  elf.machine = 53;
  elf.entry = 0x100;
  elfbuilder::Segment code, data;
  code.vaddr = code.paddr = 0x100;
  code.data.assign(0x40, 0xA7);
  data.vaddr = data.paddr = 0x1000;
  // 0x30 bytes from 0x1000 reach up to 0x102F, the last byte of ip.
  data.data.assign(0x30, 0);
  // ip lies at offset 0x2C and is stored with its high byte first, so its last two bytes, 10 08,
  // make the address 0x1008.
  data.data[0x2E] = 0x10; // ip = &tab[0]
  data.data[0x2F] = 0x08;
  elf.AddSegment(code).AddSegment(data);
  elf.AddSection(".debug_info", info.Data()).AddSection(".debug_abbrev", abbrev.Data());
  return elf.Build();
}

} // namespace

// Status pane 0 names the innermost structure field or array element under the selection, with its range;
// a procedure by its own range; a pointer is not followed.
TEST(MemoryWindowApplication, StatusPaneFollowsMembersAndElements) {
  wintest::PrepareWindowTests();
  wintest::InstallFixedMetrics();
  WN_SetHeadless(1);
  testsupport::TempDir bin("membin"), work("memwork");
  std::string from = DEBUGGER_TEST_BIN;
  for (const char *name : {"faketarget.tgt", "objread.so", "recread.so"})
    fs::copy(from + "/" + name, bin / name);
  fs::copy(from + "/fakecpu.cpu", bin / "corla.cpu");
  testsupport::WriteFile(work / "c.abs", StructProgram());
  SetApplicationDir(bin.path().c_str());
  auto *table = new SymbolTable;
  auto *points = new CTRLPT_ControlPointList;
  auto *context = new Context(table, points);
  SetTheContext(context);
  context->Include(LoadComponent("tgt", "faketarget"));
  ASSERT_NE(GetTheTarget(), nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int loaded = table->Load(GetTheTarget(), (work / "c.abs").c_str(), 3);
  // The loader's output is kept, so that a failed load can show it in the assertion.
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  ASSERT_EQ(loaded, 1) << out;

  // An address inside an item gives the whole item. 0x1014 is 12 bytes into tab, so element 3;
  // 0x1028 is r at 0x1018, plus 4 to p, plus 8 to p[1], plus 4 to y. 0x1030 is the first byte
  // after ip and has no name.
  struct Case {
    uint32_t address;
    const char *shown;
  } cases[] = {
      {0x0120, "main     100 - 13F"},   {0x1000, "pt.x     1000 - 1003"},
      {0x1006, "pt.y     1004 - 1007"}, {0x1014, "tab[3]     1014 - 1017"},
      {0x1018, "r.id     1018 - 101B"}, {0x1028, "r.p[1].y     1028 - 102B"},
      {0x102D, "ip     102C - 102F"},   {0x1030, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(MEM_SymbolAt(table, c.address), c.shown) << std::hex << c.address;

  // The window shows it for the selection a command made.
  auto *memory = new MemoryComponent;
  context->Include(memory);
  {
    wintest::TestFrame frame(800, 200);
    frame.Open(memory);
    EXPECT_EQ(memory->Execute("SMEM 0x1024..0x1025"), 1);
    // Two bytes are selected, but the pane shows the range of the whole member, which has four.
    EXPECT_EQ(memory->View()->SelectionSymbol(), "r.p[1].x     1024 - 1027");
    FreeComponent(memory);
  }
  delete table;
  delete context;
  SetTheContext(nullptr);
  delete points;
  WN_SetHeadless(-1);
}
