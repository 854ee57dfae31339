// Tests of the trace window: the display engine on a small database filled here, the scrolling of the
// graphic view, and the component's commands in the real program under the fake station.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/component.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/helpids.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/targetctl.h"
#include "debugger/windows/bus/bus.h"
#include "debugger/windows/bus/busdialogs.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

std::string ReadGolden(const char *name) {
  std::ifstream in(std::string(BUS_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A database of five frames: Frame, a 16-bit address (bytes 0-1, little-endian) and a read/write bit (2).
class FiveFrames : public ::testing::Test {
protected:
  void SetUp() override {
    BA_RemoveAllItems();
    BA_FreeDataBase();
    BA_InitDataBase([] { return int32_t(5); }, nullptr, nullptr);
    Add("Frame", 8, "%7u ", 0, 0, 0, 0, nullptr);
    Add("Address", 4, "%04X", BA_ITEM_TEXT_MODE | BA_ITEM_INSTR_MODE | BA_ITEM_GRAPHIC_MODE, 0, 2, 0xFFFF,
        nullptr);
    Add("R/w", 1, "%s", BA_ITEM_TEXT_MODE | BA_ITEM_GRAPHIC_MODE | BA_ITEM_CENTRED, 2, 1, 1, "w|R");
    for (int f = 0; f < 5; ++f) {
      unsigned char bytes[4] = {static_cast<unsigned char>(0x10 + f), 0x80, static_cast<unsigned char>(f & 1),
                                0};
      ASSERT_EQ(BA_AddFrame(f, bytes, 4), 1);
    }
    engine.SetMode(BUS_TEXTUAL);
    engine.ForgetItems();
    engine.Geometry() = GraphicGeometry{};
    engine.Geometry().clientWidth = 400;
    engine.Geometry().clientHeight = 200;
    engine.SetMetrics(8, 16);
    engine.Refresh(true);
  }
  void TearDown() override {
    BA_RemoveAllItems();
    BA_FreeDataBase();
  }
  static void Add(const char *name, int32_t width, const char *format, int32_t flags, int32_t offset,
                  int32_t size, uint32_t mask, const char *names) {
    ItemDesc item{};
    item.name = const_cast<char *>(name);
    item.width = width;
    item.format = const_cast<char *>(format);
    item.flags = flags;
    item.offset = offset;
    item.size = size;
    item.mask = mask;
    item.valueNames = const_cast<char *>(names);
    ASSERT_EQ(BA_AddItem(&item), 1);
  }
  BusEngine engine;
};

TEST(BusItems, ReadsMaskedValuesInBothByteOrders) {
  const unsigned char bytes[] = {0x34, 0x12, 0xAA, 0xBB, 0xCC, 0xDD};
  struct Case {
    int32_t size, flags;
    uint32_t mask;
    uint32_t expected;
  } cases[] = {
      {2, 0, 0x78, 6},
      {2, BA_ITEM_BIG_ENDIAN, 0x78, 2},
      {1, 0, 0xFF, 0x34},
      {4, 0, 0xFFFFFFFF, 0xBBAA1234},
      {4, BA_ITEM_BIG_ENDIAN, 0xFFFF0000, 0x3412},
      {3, 0, 0xFF, 0}, // no such size
      {0, 0, 0xFF, 0},
  };
  for (const Case &c : cases) {
    ItemDesc item{};
    item.size = c.size;
    item.flags = c.flags;
    item.mask = c.mask;
    BUS_ComputeWorkingFields(item);
    EXPECT_EQ(BUS_ReadItem(item, bytes), c.expected) << c.size << " " << std::hex << c.mask;
  }
}

TEST(BusItems, WorkingFieldsAndTexts) {
  ItemDesc item{};
  item.name = const_cast<char *>("R/w");
  item.width = 1;
  item.mask = 0x18;
  BUS_ComputeWorkingFields(item);
  EXPECT_EQ(item.shift, 3);
  EXPECT_EQ(item.bitWidth, 2);
  EXPECT_EQ(item.columnWidth, 4);
  item.width = 8;
  BUS_ComputeWorkingFields(item);
  EXPECT_EQ(item.columnWidth, 10);
  item.mask = 0;
  BUS_ComputeWorkingFields(item);
  EXPECT_EQ(item.shift, 0);
  EXPECT_EQ(item.bitWidth, 0);

  bool centred = false;
  item.valueNames = const_cast<char *>("w|R");
  EXPECT_EQ(BUS_ValueText(item, 1, 0, 0, centred), "w");
  EXPECT_TRUE(centred);
  EXPECT_EQ(BUS_ValueText(item, 1, 0, 1, centred), "R");
  EXPECT_EQ(BUS_ValueText(item, 1, 0, 2, centred), "#");
  // Item 0 without a formatter shows the frame number.
  EXPECT_EQ(BUS_ValueText(item, 0, 42, 0, centred), "     42 ");
}

TEST(BusItems, FormatsFromTheItemListAreUsedOnlyWhenTheyFit) {
  struct Case {
    const char *format;
    uint32_t value;
    const char *expected;
  } cases[] = {
      {"%04X", 0x1A, "001A"}, {"%10u", 7, "         7"}, {"%s", 12, "12"},    {"%n", 3, "3"},
      {"%s%s", 5, "5"},       {"%99999d", 1, "1"},       {"x%%%u", 9, "x%9"}, {nullptr, 4, "4"},
      {"%lx", 255, "ff"},     {"%d", 0xFFFFFFFF, "-1"},  {"plain", 8, "8"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(BUS_FormatValue(c.format, c.value), c.expected) << (c.format ? c.format : "null");
  EXPECT_EQ(BUS_FormatText("%s", "abc"), "abc");
  EXPECT_EQ(BUS_FormatText("%05u", "ab"), "   ab");
  EXPECT_EQ(BUS_FormatText("%n", "ab"), "ab");
}

TEST(BusItems, ListCells) {
  EXPECT_EQ(BUS_ListCell("ab", 6, true), "  ab  ");
  EXPECT_EQ(BUS_ListCell("abc", 6, true), " abc  ");
  EXPECT_EQ(BUS_ListCell("abcdefgh", 5, true), "abcdefgh  ");
  EXPECT_EQ(BUS_ListCell("ab", 4, false), " ab  ");
  EXPECT_EQ(BUS_ListCell("abcdef", 4, false), " abc ");
}

TEST(GraphicGeometry, ScrollBarsAndUnits) {
  EXPECT_LT(GraphicGeometry::BarRange(100000, 200), 32768);
  EXPECT_EQ(GraphicGeometry::ThumbOrigin(1000, 100000), 4000);
  EXPECT_EQ(GraphicGeometry::BarPosition(4000, 100000), 1000);
  EXPECT_EQ(GraphicGeometry::BarRange(100, 200), 0);

  GraphicGeometry g;
  g.clientHeight = 200;
  g.contentHeight = 1000;
  g.unitY = 15;
  g.originY = 100;
  g.Scroll(2, 1, 0);
  EXPECT_EQ(g.originY, 105);
  g.Scroll(2, 7, 0); // bottom: the last position, rounded down to the unit
  EXPECT_EQ(g.originY, 795);
  GraphicGeometry::Change change = g.Scroll(2, 0, 0);
  EXPECT_EQ(change.dy, 15);
  EXPECT_FALSE(change.redrawY);
  change = g.Scroll(2, 6, 0);
  EXPECT_TRUE(change.redrawY);
  EXPECT_EQ(g.originY, 0);
  g.Scroll(2, 5, 300); // thumb tracking is ignored
  EXPECT_EQ(g.originY, 0);

  EXPECT_EQ(GraphicGeometry::ToClient(50000, 0), 32767);
  EXPECT_EQ(GraphicGeometry::ToClient(-50000, 0), -32768);
  EXPECT_EQ(GraphicGeometry::ToClient(150, 100), 50);
}

TEST_F(FiveFrames, RefreshBuildsDefaultLayoutsAndPutsTheCursorOnTheLastFrame) {
  EXPECT_EQ(engine.FrameCount(), 5);
  EXPECT_EQ(engine.CurrentFrame(), 4);
  const int32_t *text = engine.Layout(BUS_TEXTUAL);
  EXPECT_EQ(text[0], 4);
  EXPECT_EQ(std::vector<int32_t>(text + 1, text + 5), (std::vector<int32_t>{0, 1, 2, -1}));
  const int32_t *instr = engine.Layout(BUS_INSTRUCTIONS);
  EXPECT_EQ(std::vector<int32_t>(instr, instr + 4), (std::vector<int32_t>{3, 0, 1, -1}));
}

TEST_F(FiveFrames, ListingMatchesTheHandWorkedText) {
  // Frame: "Frame" + 1 = 6 is less than its width 8, so 10 wide; Address 8 and R/w 4 wide. Titles centred,
  // the frame and address texts left-aligned one character in, "w"/"R" centred.
  std::string expected = ReadGolden("five_frames.lst");
  EXPECT_EQ(engine.Listing(0, 4, true), expected);
  EXPECT_EQ(engine.Listing(0, 99, true), expected);
  EXPECT_EQ(engine.Listing(5, 3, true), "");
  EXPECT_EQ(engine.Listing(3, 1, true), "");
}

// Records what the engine draws: texts as "x,y:text", the cursor cell as "inverse x,y:text".
class RecordingCanvas : public BusCanvas {
public:
  void Line(int32_t, int32_t, int32_t, int32_t, COLORREF) override { ++lines; }
  void Fill(int32_t, int32_t, int32_t, int32_t, COLORREF) override {}
  void Text(int32_t x, int32_t y, const std::string &text, COLORREF, COLORREF) override {
    texts.push_back(std::to_string(x) + "," + std::to_string(y) + ":" + text);
  }
  void InverseText(int32_t, int32_t y, int32_t, int32_t, int32_t x, const std::string &text) override {
    texts.push_back("inverse " + std::to_string(x) + "," + std::to_string(y) + ":" + text);
  }
  void Invert(int32_t x, int32_t y, int32_t w, int32_t h) override {
    ++inverts;
    inverted.push_back(std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
                       std::to_string(h));
  }
  bool Drew(const std::string &text) const {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string &t) { return t.find(text) != std::string::npos; });
  }
  std::vector<std::string> texts, inverted;
  int lines = 0, inverts = 0;
};

TEST_F(FiveFrames, PaintsTheTableAndTheTimingDiagram) {
  RecordingCanvas canvas;
  engine.Paint(canvas);
  // Rows at (frame + 1) x 16 + 2; the frame text half a character in, "w"/"R" centred in 4 characters.
  std::vector<std::string> expected = {"5,18:      0 ", "85,18:8010", "157,18:w"};
  EXPECT_EQ(std::vector<std::string>(canvas.texts.begin(), canvas.texts.begin() + 3), expected);
  EXPECT_NE(std::find(canvas.texts.begin(), canvas.texts.end(), "inverse 5,82:      4 "), canvas.texts.end());
  // The header's titles, centred in their columns.
  EXPECT_NE(std::find(canvas.texts.begin(), canvas.texts.end(), "21,1:Frame"), canvas.texts.end());

  engine.SetMode(BUS_GRAPHICAL);
  engine.Refresh(false);
  RecordingCanvas graph;
  engine.Paint(graph);
  EXPECT_EQ(graph.inverts, 2); // the cursor's two lines
  EXPECT_GT(graph.lines, 10);
  EXPECT_NE(std::find(graph.texts.begin(), graph.texts.end(), "2,32:Address"), graph.texts.end());
  engine.SetMode(BUS_TEXTUAL);
}

TEST_F(FiveFrames, GoToZoomKeysAndMoves) {
  EXPECT_EQ(engine.GoToFrame(99), 1);
  EXPECT_EQ(engine.CurrentFrame(), 4);
  EXPECT_EQ(engine.GoToFrame(1), 1);
  EXPECT_EQ(engine.CurrentFrame(), 1);

  engine.SetMode(BUS_GRAPHICAL);
  engine.Refresh(false);
  for (int i = 0; i < 10; ++i)
    engine.ZoomBy(2);
  EXPECT_EQ(engine.Zoom(), 128);
  EXPECT_FALSE(engine.ZoomBy(2));
  for (int i = 0; i < 10; ++i)
    engine.ZoomBy(-2);
  EXPECT_EQ(engine.Zoom(), 1);
  EXPECT_FALSE(engine.ZoomBy(-2));
  EXPECT_TRUE(engine.Key('I'));
  EXPECT_EQ(engine.Zoom(), 2);
  EXPECT_TRUE(engine.Key('T'));
  EXPECT_EQ(engine.Mode(), BUS_TEXTUAL);
  EXPECT_FALSE(engine.Key('T'));
  EXPECT_FALSE(engine.Key('O'));
  EXPECT_TRUE(engine.Key('G'));
  EXPECT_EQ(engine.Mode(), BUS_GRAPHICAL);
  engine.SetMode(BUS_TEXTUAL);
  engine.Refresh(false);

  // Columns: the frame column stays first; column 3 dragged before column 2 exchanges them.
  engine.MoveEntry(3, 2);
  const int32_t *cols = engine.Layout(BUS_TEXTUAL);
  EXPECT_EQ(std::vector<int32_t>(cols + 1, cols + 4), (std::vector<int32_t>{0, 2, 1}));
  engine.MoveEntry(1, 3);
  EXPECT_EQ(std::vector<int32_t>(cols + 1, cols + 4), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(engine.ColumnAt(4, true), 0); // the frame column is never dragged
  EXPECT_EQ(engine.ColumnAt(10 * 8 + 5, true), 2);
}

int InstructionEveryFifth(int32_t frame) { return frame % 5 == 0 && frame >= 20; }

TEST_F(FiveFrames, StepsBackOverInstructionStartsStopAtFrameZero) {
  BA_FreeDataBase();
  BA_InitDataBase([] { return int32_t(40); }, nullptr, InstructionEveryFifth);
  engine.Refresh(true);
  EXPECT_EQ(engine.MoveInstructions(10, -3), 0);
  EXPECT_EQ(engine.MoveInstructions(30, -1), 25);
  EXPECT_EQ(engine.MoveInstructions(20, 2), 30);
  EXPECT_EQ(engine.MoveInstructions(36, 5), 39); // no more starts: the last frame
  EXPECT_EQ(engine.MoveInstructions(21, 0), 25);
}

int InstructionFromTwoEveryThird(int32_t frame) { return frame % 3 == 2; }

// Instruction pages: 300 frames, instructions at 2, 5, ... 299; a window of 12 lines (the header and 11).
TEST_F(FiveFrames, InstructionPagesMoveByInstructions) {
  BA_FreeDataBase();
  BA_InitDataBase([] { return int32_t(300); }, nullptr, InstructionFromTwoEveryThird);
  engine.SetMode(BUS_INSTRUCTIONS);
  engine.Refresh(true);
  GraphicGeometry &g = engine.Geometry();
  // The cursor on the last instruction; the page cannot start after the first frame of the last page,
  // ten instructions before the last frame.
  EXPECT_EQ(engine.CurrentFrame(), 299);
  EXPECT_EQ(engine.PageFirst(), 269);
  EXPECT_EQ(g.originY, 269 * 16);
  struct Step {
    int code;
    int32_t page;
  } steps[] = {
      {SB_LINEUP, 266},   {SB_LINEDOWN, 269},
      {SB_LINEDOWN, 269}, // one instruction a line, not past the last page
      {SB_TOP, 2},        {SB_LINEUP, 2},
      {SB_LINEDOWN, 5},  // not before the first instruction
      {SB_PAGEDOWN, 38}, // a page of 180 pixels: 11 lines
      {SB_BOTTOM, 269},
  };
  for (const Step &step : steps) {
    GraphicGeometry::Change change = engine.Scroll(WV_VSCROLL, step.code, 0);
    EXPECT_EQ(engine.PageFirst(), step.page) << step.code;
    EXPECT_EQ(g.originY, step.page * 16) << step.code;
    EXPECT_TRUE(change.dy == 0 || g.NeedsRepaint(change)) << step.code;
  }
  // Going to a frame shows its instruction fourth from the top.
  engine.GoToFrame(100);
  EXPECT_EQ(engine.CurrentFrame(), 101);
  EXPECT_EQ(engine.PageFirst(), 92);
  RecordingCanvas canvas;
  engine.Paint(canvas);
  EXPECT_EQ(canvas.texts.front(), "5,1490:     92 "); // logical: (92 + 1) x 16 + 2
  EXPECT_TRUE(canvas.Drew("inverse 5,1538:    101 "));
  // A taller window has an earlier last page.
  g.clientHeight = 400;
  engine.Resized();
  engine.Scroll(WV_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(engine.PageFirst(), 230);
  engine.SetMode(BUS_TEXTUAL);
}

// A target that learns its time base when its frames are counted, as a station reading its analyzer does:
// the time column, added 12 characters wide, is 15 wide from then on, and its texts carry their unit. The
// column the window shows and lists is as wide as the target says when the display is refreshed: 17
// characters for the 15 of "%12.2f us", the unit inside it on screen and in the listing.
TEST_F(FiveFrames, TheTimeColumnIsAsWideAsTheTargetSaysOnceItCountedItsFrames) {
  BA_RemoveAllItems();
  BA_FreeDataBase();
  BA_InitDataBase(
      [] {
        if (ItemDesc *time = BA_GetItem(1))
          time->width = 15;
        return int32_t(3);
      },
      nullptr, nullptr);
  Add("Frame", 8, "%7u ", 0, 0, 0, 0, nullptr);
  ItemDesc time{};
  time.name = const_cast<char *>("Time Tag");
  time.width = 12;
  time.format = const_cast<char *>("%15s");
  time.flags = BA_ITEM_TEXT_MODE | BA_ITEM_CENTRED;
  time.size = 4;
  time.mask = 0xFFFFFFFF;
  time.formatter = [](int32_t, uint32_t value, char *text) {
    std::snprintf(text, BA_TEXT_SIZE, "%12.2f us", value * 2.5);
  };
  ASSERT_EQ(BA_AddItem(&time), 1);
  for (uint32_t f = 0; f < 3; ++f) {
    unsigned char bytes[4] = {static_cast<unsigned char>(f), 0, 0, 0};
    ASSERT_EQ(BA_AddFrame(int32_t(f), bytes, 4), 1);
  }
  engine.ForgetItems();
  engine.Refresh(true);
  EXPECT_EQ(engine.ColumnChars(2), 17);

  // On screen: each time text lies within its column (from 1 + 10 x 8 to 1 + 27 x 8 pixels).
  RecordingCanvas canvas;
  engine.Paint(canvas);
  int shown = 0;
  for (const std::string &drawn : canvas.texts) {
    size_t comma = drawn.find(','), colon = drawn.find(':');
    std::string text = drawn.substr(colon + 1);
    if (drawn.rfind("inverse", 0) == 0 || text.find(" us") == std::string::npos)
      continue;
    ++shown;
    int x = std::stoi(drawn.substr(0, comma));
    EXPECT_GE(x, 1 + 10 * 8) << drawn;
    EXPECT_LE(x + 8 * int(text.size()), 1 + 27 * 8) << drawn;
  }
  EXPECT_EQ(shown, 3);

  // Listed: the lines of frames in step with the header (which starts with a blank), the unit inside the
  // column, before the place of the header's '|' that ends it.
  std::string listing = engine.Listing(0, 2, true);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(listing.substr(at, end - at));
  ASSERT_EQ(lines.size(), 5u) << listing;
  size_t columnEnd = lines[0].rfind('|') - 1;
  for (size_t i = 2; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), columnEnd + 1) << listing;
    EXPECT_LT(lines[i].rfind("us") + 2, columnEnd) << listing;
  }
}

TEST_F(FiveFrames, NoFramesListsNothing) {
  BA_FreeDataBase();
  BA_InitDataBase(nullptr, nullptr, nullptr);
  engine.Refresh(true);
  std::string error;
  EXPECT_EQ(engine.Listing(0, 10, true, &error), "");
  EXPECT_EQ(error, "There is no recorded frame\n");
  EXPECT_EQ(engine.GoToFrame(3), 0);
}

} // namespace

// ---- The real program under the fake station ----

namespace {

struct Session {
  testsupport::TempDir dir{"busprog"};
  std::string bin = dir / "bin", work = dir / "work";
  Session() {
    fs::create_directories(bin);
    fs::create_directories(work);
    for (const char *name : {"tervala", "libwendril.so"})
      fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/" + name, bin + "/" + name);
    fs::create_symlink(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", bin + "/faketarget.tgt");
    for (const char *name : {"bus.wnd", "corla.cpu"})
      fs::create_symlink(std::string(TOOLSET_BIN_DIR) + "/" + name, bin + "/" + name);
    testsupport::WriteFile(work + "/project.ini", "[DEFAULTS]\nWindow0=bus 0 0 100 100\n");
  }
  testsupport::RunResult Run(const std::string &script) {
    testsupport::WriteFile(work + "/t.cmd", script);
    testsupport::RunOptions options;
    options.cwd = work;
    options.env.emplace("QT_QPA_PLATFORM", "offscreen");
    options.env.emplace("AUTOTEST", "ON");
    options.timeLimitSeconds = 60;
    return testsupport::RunProgram(bin + "/tervala", {"-C", "t.cmd"}, options);
  }
};

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

} // namespace

TEST(TraceProgram, VersionHelpAndCommandErrors) {
  Session session;
  auto run = session.Run("SET faketarget\nFTMODE station 0\nFTTRACE 5\nOPEN bus\nTrace<VER\nTrace<HELP\n"
                         "Trace<GF ?\nTrace<VA ?\nTrace<VA MODE ins\nTrace<VA\nTrace<VA MODE=ins\n"
                         "Trace<VA FORM=ins\nTrace<GF x\nTrace<LT\nTrace<VA MODE=nothing\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Bus Analyzer     2.0.14\n"), std::string::npos) << run.out;
  std::regex help("Trace:\n  GF +Moves the cursor to a specified frame in the trace buffer\n"
                  "  LT +Logs the content of the bus analyzer trace buffer to the log file\n"
                  "  VA +Selects the display format of the analyzer trace buffer\n");
  EXPECT_TRUE(std::regex_search(run.out, help)) << run.out;
  EXPECT_NE(run.out.find("GF <frame>\n"), std::string::npos);
  EXPECT_NE(run.out.find("VA MODE=(INS|MIX|GRAPH)\n"), std::string::npos);
  // Lines count from 0, columns from the command word.
  EXPECT_NE(run.err.find("Line 9 Column 9, file t.cmd: Error: '=' expected"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Line 10 Column 3, file t.cmd: Error: MODE = INS or MIX or GRAPH expected"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Line 12 Column 4, file t.cmd: MODE expected"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Line 13 Column 4, file t.cmd: number expected"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Line 15 Column 9, file t.cmd: Error: ins|mix|graph expected"), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("You must at first call the LF command, then call the LT command."),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Count(run.err, "Error in command file"), 5) << run.err;
}

TEST(TraceProgram, OneWindowOnlyAndOnlyWithAnAnalyzer) {
  Session session;
  // The layout of the project opens one before a target is set: refused as well.
  auto run = session.Run("SET faketarget\nOPEN bus\nFTMODE monitor 0x3C0\nOPEN bus\nFTMODE station 0\n"
                         "OPEN bus\nOPEN bus\nTrace<VER\nCLOSE Trace\nOPEN bus\nTrace<VER\n");
  EXPECT_EQ(Count(run.err, "Trace Error: The connected Target does not support a Trace Component"), 3)
      << run.err;
  EXPECT_EQ(Count(run.err, "Trace Error: Cannot open more than one Trace component"), 1) << run.err;
  EXPECT_EQ(Count(run.out, "Bus Analyzer     2.0.14"), 2) << run.out;
}

TEST(TraceProgram, ListsIntoTheLogFile) {
  Session session;
  auto run = session.Run(
      "SET faketarget\nFTCPU corla\nFTMODE station 0\nFTTRACE 9\nOPEN bus\nLF t.log\n"
      "Trace<LT 0..4\nNOLF\nLF u.log\nTrace<LT 5..3\nNOLF\nLF v.log\nTrace<VA MODE=INS\nTrace<LT\n"
      "NOLF\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::string log = testsupport::ReadFile(session.work + "/t.log");
  EXPECT_NE(log.find(ReadGolden("station_five.lst")), std::string::npos) << log;
  std::string empty = testsupport::ReadFile(session.work + "/u.log");
  EXPECT_EQ(empty.find("Frame"), std::string::npos) << empty;
  // The instruction mode lists the instruction starts only, every third frame of the station, with the
  // instructions the Corla plug-in makes of the data: two bytes a frame, high byte first (00 00 | 03 03 |
  // 06 06 07 07).
  std::string instructions = testsupport::ReadFile(session.work + "/v.log");
  EXPECT_NE(instructions.find("|         Instruction          |\n"), std::string::npos) << instructions;
  for (const char *row :
       {"\n       0    008000   0000  BGND      ", "\n       3    008006   0303  DEY       ",
        "\n       6    00800C   0606  JMP   0x0607      "})
    EXPECT_NE(instructions.find(row), std::string::npos) << instructions;
  EXPECT_EQ(instructions.find("\n       2 "), std::string::npos) << instructions;
}

// ---- The window in this process ----

namespace {

int32_t gFrames = 40;
std::vector<std::pair<uint32_t, int32_t>> gTargetCalls;
int32_t gTargetAnswer = -1;

int32_t RecordTargetCommand(uint32_t id, int32_t data) {
  gTargetCalls.emplace_back(id, data);
  return id == BAM_CURRENT_FRAME ? 1 : gTargetAnswer;
}

class HalfGeometry : public WNCMD_Geometry {
public:
  void ClientSize(int32_t &width, int32_t &height) override { width = height = 1000; }
  bool Frame(Component *, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
    normal = {0, 0, 500, 500};
    iconic = zoomed = false;
    return true;
  }
};

class TraceWindow : public FiveFrames {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    FiveFrames::SetUp();
    gFrames = 40;
    BA_FreeDataBase();
    BA_InitDataBase([] { return gFrames; }, nullptr, [](int32_t f) { return int(f % 3 == 0); });
    gTargetCalls.clear();
    gTargetAnswer = -1;
    BAM_InstallTargetProcs(nullptr, RecordTargetCommand);
    BUS_Engine().SetMode(BUS_TEXTUAL);
    trace = new TraceComponent;
    frame.Open(trace);
    View()->resize(600, 300);
    View()->OnUpdate(0);
  }
  void TearDown() override {
    StopCmd();
    delete trace;
    BAM_InstallTargetProcs(nullptr, nullptr);
    FiveFrames::TearDown();
  }
  CBusView *View() { return trace->View(); }
  BusEngine &Engine() { return BUS_Engine(); }
  std::vector<uint32_t> PopupIds() {
    HMENU menu = nullptr;
    View()->PrepareContextMenu(10, 40, &menu);
    std::vector<uint32_t> ids;
    MenuModel *popup = menu->SubMenu(0);
    for (int i = 0; i < popup->Count(); ++i)
      ids.push_back(popup->At(i)->id);
    View()->ReleaseContextMenu(&menu);
    return ids;
  }
  testsupport::TempDir work{"buswin"};
  wintest::TestFrame frame;
  TraceComponent *trace = nullptr;
};

// A printed page is the display over the page's size: a page taller than the window holds every frame from
// the top; the window's own geometry comes back.
TEST_F(TraceWindow, APrintedPageShowsTheDisplayOverThePage) {
  View()->OnScroll(WV_VSCROLL, SB_TOP, 0);
  GraphicGeometry before = Engine().Geometry();
  auto rows = [](const wintest::RecordingPainter &painter) {
    std::set<int> ys;
    for (const wintest::PaintOp &op : painter.ops)
      if (op.kind == wintest::PaintOp::TEXT)
        ys.insert(op.y);
    return ys.size();
  };
  size_t shown = rows(wintest::PaintView(*View()));
  wintest::RecordingPainter page;
  EXPECT_EQ(View()->PrintPageCount(600, 2000), 1);
  View()->PrintPage(page, 0, 600, 2000);
  EXPECT_EQ(rows(page), size_t(1 + 40)); // the header and the forty frames
  EXPECT_LT(shown, rows(page));
  EXPECT_EQ(Engine().Geometry().clientHeight, before.clientHeight);
  EXPECT_EQ(Engine().Geometry().clientWidth, before.clientWidth);
}

TEST_F(TraceWindow, GoToFrameReadsDecimalNumbersWhateverTheBase) {
  EXPECT_EQ(Engine().CurrentFrame(), 39);
  DSC_SetNumberBase(16);
  EXPECT_EQ(trace->Execute("GF 12"), 1);
  EXPECT_EQ(DSC_GetNumberBase(), 16);
  DSC_SetNumberBase(10);
  EXPECT_EQ(Engine().CurrentFrame(), 12);
  // A frame past the recording is said not to exist: the cursor stays where it was.
  EXPECT_EQ(trace->Execute("GF 99"), 0);
  EXPECT_EQ(Engine().CurrentFrame(), 12);
  EXPECT_EQ(trace->Execute("GF 39"), 1);
  EXPECT_EQ(Engine().CurrentFrame(), 39);
  EXPECT_EQ(gTargetCalls.back(), std::make_pair(uint32_t(BAM_CURRENT_FRAME), 39));
  EXPECT_TRUE(frame.headLine.hidden);
}

TEST_F(TraceWindow, MenuModesAreRecordedAsCommands) {
  ASSERT_EQ(StartRecord((work / "r.cmd").c_str(), 0, 0), 1);
  EXPECT_TRUE(View()->OnCommand(ID_BUS_GRAPHICAL));
  EXPECT_EQ(Engine().Mode(), BUS_GRAPHICAL);
  EXPECT_TRUE(trace->Menu()->Find(ID_BUS_GRAPHICAL)->checked);
  EXPECT_FALSE(trace->Menu()->Find(ID_BUS_TEXTUAL)->checked);
  EXPECT_TRUE(View()->OnCommand(ID_BUS_INSTRUCTIONS));
  EXPECT_EQ(Engine().Mode(), BUS_INSTRUCTIONS);
  EXPECT_EQ(Engine().CurrentFrame() % 3, 0);
  // An unknown mode word is reported and changes nothing.
  EXPECT_EQ(trace->Execute("VA MODE=nothing"), 1);
  EXPECT_EQ(Engine().Mode(), BUS_INSTRUCTIONS);
  StopCmd();
  std::string record = testsupport::ReadFile(work / "r.cmd");
  EXPECT_NE(record.find("VA MODE=GRAPH"), std::string::npos) << record;
  EXPECT_NE(record.find("VA MODE=INS"), std::string::npos) << record;
}

TEST_F(TraceWindow, PopupTargetItemsAndKeys) {
  EXPECT_EQ(PopupIds(),
            (std::vector<uint32_t>{BAM_SET_TIME_BASE, BAM_SHOW_LOCATION, 0, ID_BUS_TEXTUAL, ID_BUS_GRAPHICAL,
                                   ID_BUS_INSTRUCTIONS, 0, ID_BUS_ITEMS, ID_BUS_DUMP, ID_BUS_GOTO}));
  View()->OnCommand(ID_BUS_GRAPHICAL);
  std::vector<uint32_t> graphical = PopupIds();
  ASSERT_GE(graphical.size(), 6u);
  EXPECT_EQ(
      std::vector<uint32_t>(graphical.begin(), graphical.begin() + 6),
      (std::vector<uint32_t>{BAM_SET_TIME_BASE, BAM_SHOW_LOCATION, 0, ID_BUS_ZOOM_IN, ID_BUS_ZOOM_OUT, 0}));
  EXPECT_EQ(PopupIds().size(), 13u); // the inserted items went again
  // The target's items reach it with the current frame; an answer of 0 or more is a frame to go to.
  gTargetCalls.clear();
  gTargetAnswer = 7;
  EXPECT_TRUE(View()->OnCommand(905));
  EXPECT_EQ(gTargetCalls.front(), std::make_pair(uint32_t(905), 39));
  EXPECT_EQ(Engine().CurrentFrame(), 7);
  // Keys: G and T switch, O and I zoom in the graphical mode, the others go to the target.
  int zoom = Engine().Zoom();
  View()->CharTyped('i');
  EXPECT_EQ(Engine().Zoom(), zoom * 2);
  View()->CharTyped('o');
  EXPECT_EQ(Engine().Zoom(), zoom);
  View()->CharTyped('t');
  EXPECT_EQ(Engine().Mode(), BUS_TEXTUAL);
  gTargetCalls.clear();
  gTargetAnswer = 21;
  View()->CharTyped('n');
  ASSERT_FALSE(gTargetCalls.empty());
  EXPECT_EQ(gTargetCalls.front(), std::make_pair(uint32_t(BAM_KEY), int32_t('N')));
  EXPECT_EQ(Engine().CurrentFrame(), 21);
}

TEST_F(TraceWindow, LayoutLineNamesTheLibraryAndTheMode) {
  HalfGeometry geometry;
  WNCMD_SetGeometry(&geometry);
  auto save = [&](const char *name) {
    int h = FE_freopen((work / name).c_str(), "w");
    Argument arg;
    arg.first = h;
    EXPECT_EQ(trace->Execute(REQ_SAVE_LAYOUT, &arg), 0);
    FE_Close(h);
    return testsupport::ReadFile(work / name);
  };
  EXPECT_EQ(save("a.lay"), "OPEN bus 0 0 50 50\nTrace < VA MODE=MIX\n");
  View()->OnCommand(ID_BUS_GRAPHICAL);
  EXPECT_EQ(save("b.lay"), "OPEN bus 0 0 50 50\nTrace < VA MODE=GRAPH\n");
  WNCMD_SetGeometry(nullptr);
  Argument owner;
  owner.object = View();
  EXPECT_EQ(trace->Execute(REQ_OWNER, &owner), 1);
  EXPECT_EQ(trace->Execute(REQ_SRANGE, &owner), 0);
  EXPECT_EQ(trace->Execute(WC_REQ_IS_WINDOW, &owner), WC_REQ_IS_WINDOW);
}

} // namespace

// A layout stored by the window, replayed in a new session, opens it again in the stored mode.
TEST(TraceProgram, StoredLayoutReopensTheWindowInItsMode) {
  Session session;
  auto run =
      session.Run("SET faketarget\nFTMODE station 0\nFTTRACE 9\nOPEN bus 0 0 50 50\nTrace < VA MODE=INS\n"
                  "LF t.log\nTrace<LT\nNOLF\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::string log = testsupport::ReadFile(session.work + "/t.log");
  for (const char *row : {"\n       0 ", "\n       3 ", "\n       6 "})
    EXPECT_NE(log.find(row), std::string::npos) << log;
  EXPECT_EQ(log.find("\n       4 "), std::string::npos) << log;
}

namespace {

// A session of this process with the fake target, whose program folder also holds the Corla plug-in.
struct TargetSession {
  testsupport::TempDir bin{"bustarget"};
  CTRLPT_ControlPointList list;
  SymbolTable table;
  Context *context = nullptr;
  TargetSession() {
    wintest::PrepareWindowTests();
    fs::create_symlink(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", bin / "faketarget.tgt");
    fs::create_symlink(std::string(TOOLSET_BIN_DIR) + "/corla.cpu", bin / "corla.cpu");
    SetApplicationDir(bin.path().c_str());
    TC_Reset();
    context = new Context(&table, &list);
    SetTheContext(context);
  }
  ~TargetSession() {
    TC_Reset();
    delete context;
    SetTheContext(nullptr);
  }
  bool SetFakeTarget() { return SetTarget(context, "faketarget", 1) == 1; }
};

} // namespace

// The station's analyzer with 200 frames, as pictures of the textual and timing modes.
TEST(TraceStation, Screenshots) {
  TargetSession session;
  ASSERT_TRUE(session.SetFakeTarget());
  EXPECT_EQ(ExecuteCmd("FTCPU corla"), 1);
  EXPECT_EQ(ExecuteCmd("FTMODE station 0"), 1);
  EXPECT_EQ(ExecuteCmd("FTTRACE 200"), 1);
  ASSERT_EQ(BA_GetNumberOfFrames(), 200);
  {
    Component *component = BUS_CreateComponent();
    ASSERT_NE(component, nullptr);
    auto *trace = static_cast<TraceComponent *>(component);
    wintest::TestFrame frame(800, 420);
    frame.Open(trace);
    WV_SetFontMeasurer(nullptr);
    QFont font("Monospace", 9);
    font.setStyleHint(QFont::TypeWriter);
    trace->View()->SetViewFont(&font);
    trace->View()->resize(800, 420);
    trace->View()->OnCommand(ID_BUS_TEXTUAL);
    trace->View()->OnUpdate(0);
    std::string dir = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
    fs::create_directories(dir);
    EXPECT_EQ(BUS_Engine().CurrentFrame(), 199);
    // The station appended its own items to the window's menu.
    EXPECT_NE(trace->Menu()->Find(904), nullptr);
    EXPECT_NE(trace->Menu()->Find(910), nullptr);
    trace->Execute("GF 150");
    EXPECT_TRUE(trace->View()->grab().save(QString::fromStdString(dir + "/trace_window_text.png")));
    trace->View()->OnCommand(ID_BUS_GRAPHICAL);
    trace->View()->CharTyped('I');
    trace->Execute("GF 150");
    EXPECT_TRUE(trace->View()->grab().save(QString::fromStdString(dir + "/trace_window_timing.png")));
    trace->View()->OnCommand(ID_BUS_INSTRUCTIONS);
    trace->Execute("GF 150");
    EXPECT_EQ(BUS_Engine().CurrentFrame(), 150);
    EXPECT_TRUE(trace->View()->grab().save(QString::fromStdString(dir + "/trace_window_instructions.png")));
    trace->View()->OnCommand(ID_BUS_TEXTUAL);
    wintest::InstallFixedMetrics();
    delete trace;
  }
  EXPECT_EQ(TraceComponent::Instances(), 0);
}

// ---- Dialog models ----

TEST_F(FiveFrames, ItemsDialogRefusesAndKeepsTheLayoutUntilOk) {
  BusItemsModel model(engine);
  EXPECT_EQ(model.DisplayedTexts(), (std::vector<std::string>{"Frame", "Address", "R/w"}));
  EXPECT_EQ(model.Add(1), "This item is already displayed");
  EXPECT_EQ(model.Remove(0), "You are not allowed to hide this item");
  EXPECT_EQ(model.Up(1), "You are not allowed to permute with the 'Frame' item");
  EXPECT_EQ(model.Down(0), "You are not allowed to move the 'Frame' item");
  EXPECT_EQ(model.Down(2), ""); // the last stays
  EXPECT_EQ(model.Up(2), "");
  EXPECT_EQ(model.Displayed(), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(model.Remove(2), "");
  EXPECT_EQ(model.Displayed(), (std::vector<int32_t>{0, 2}));
  model.RemoveAll();
  EXPECT_EQ(model.Displayed(), (std::vector<int32_t>{0}));
  model.AddAll();
  EXPECT_EQ(model.Displayed(), (std::vector<int32_t>{0, 1, 2}));
  model.ChooseMode(2); // the instruction layout: Frame and Address
  EXPECT_EQ(model.Displayed(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(model.Add(2), "");
  model.ItemAt(1).userName = "Addr";
  model.ItemAt(1).colour = BUS_ColourValue("light red");
  // Nothing changed before OK (Cancel drops the model).
  EXPECT_EQ(engine.Layout(BUS_INSTRUCTIONS)[0], 3);
  EXPECT_EQ(BA_GetItem(1)->userName[0], 0);
  model.ChooseMode(0);
  EXPECT_EQ(model.Up(2), "");
  model.Apply(engine);
  EXPECT_EQ(engine.Layout(BUS_INSTRUCTIONS)[0], 4);
  EXPECT_STREQ(BA_GetItem(1)->userName, "Addr");
  EXPECT_EQ(BA_GetItem(1)->colour, 0x0000FFu);
  EXPECT_EQ(BusItemsModel(engine).DisplayedTexts(),
            (std::vector<std::string>{"Frame", "R/w", "Address <Addr>"}));
  EXPECT_EQ(engine.Listing(0, 0, true).substr(0, 26), "   Frame   |R/w |Addr |\n--");
}

TEST(BusColours, NamesAndValues) {
  EXPECT_EQ(BUS_Colours().size(), 16u);
  EXPECT_STREQ(BUS_Colours()[15].name, "ligh purple");
  EXPECT_STREQ(BUS_ColourName(0x808000), "cyan");
  EXPECT_STREQ(BUS_ColourName(0x123456), "black");
  EXPECT_EQ(BUS_ColourValue("nothing"), 0u);
}

TEST_F(FiveFrames, DumpChecksRangeNameAndFolder) {
  wintest::PrepareWindowTests();
  wintest::UiCapture capture;
  testsupport::TempDir dir{"busdump"};
  EXPECT_FALSE(BUS_DumpAccept(engine, dir / "a.lst", 3, 1, true));
  EXPECT_FALSE(BUS_DumpAccept(engine, dir.path() + "/", 0, 4, true));
  wintest::UiCapture::answer = IDNO;
  EXPECT_FALSE(BUS_DumpAccept(engine, dir / "new/a.lst", 0, 4, true));
  EXPECT_FALSE(fs::exists(dir / "new"));
  wintest::UiCapture::answer = IDYES;
  EXPECT_TRUE(BUS_DumpAccept(engine, dir / "new/a.lst", 0, 4, true));
  ASSERT_EQ(wintest::UiCapture::boxes.size(), 4u);
  EXPECT_EQ(wintest::UiCapture::boxes[0].text, "Error in the frame's range definition !");
  EXPECT_EQ(wintest::UiCapture::boxes[0].title, "WARNING");
  EXPECT_EQ(wintest::UiCapture::boxes[1].text, "You must specify a file name !");
  EXPECT_EQ(wintest::UiCapture::boxes[2].text, "The directory doesn't exist.\n Do you want to create it?");
  EXPECT_EQ(wintest::UiCapture::boxes[2].title, "QUESTION");
  EXPECT_EQ(testsupport::ReadFile(dir / "new/a.lst"), ReadGolden("five_frames.lst"));
  // A file that cannot be created is named in a box.
  fs::create_directories(dir / "blocked.lst");
  EXPECT_TRUE(BUS_DumpAccept(engine, dir / "blocked.lst", 0, 4, true));
  ASSERT_EQ(wintest::UiCapture::boxes.size(), 5u);
  EXPECT_NE(wintest::UiCapture::boxes[4].text.find("blocked.lst"), std::string::npos);
}

// The forms: the Items dialog shows the refusal and Cancel leaves the layout; the Dump form writes on OK.
TEST_F(TraceWindow, ItemsAndDumpForms) {
  wintest::UiCapture capture;
  std::vector<int32_t> before(Engine().Layout(BUS_TEXTUAL), Engine().Layout(BUS_TEXTUAL) + 5);
  wintest::OnNextDialog([](QDialog *dialog) {
    auto *defined = dialog->findChild<QListWidget *>("1001");
    ASSERT_NE(defined, nullptr);
    defined->setCurrentRow(1);
    dialog->findChild<QPushButton *>("1003")->click();
    dialog->findChild<QPushButton *>("1006")->click(); // << All, then Cancel
    dialog->reject();
  });
  View()->OnCommand(ID_BUS_ITEMS);
  ASSERT_EQ(wintest::UiCapture::boxes.size(), 1u);
  EXPECT_EQ(wintest::UiCapture::boxes[0].text, "This item is already displayed");
  EXPECT_EQ(std::vector<int32_t>(Engine().Layout(BUS_TEXTUAL), Engine().Layout(BUS_TEXTUAL) + 5), before);

  std::string target = work / "out/dump.lst";
  wintest::UiCapture::answer = IDYES;
  wintest::OnNextDialog([&](QDialog *dialog) {
    dialog->findChild<QLineEdit *>("1038")->setText(QString::fromStdString(target));
    dialog->findChild<QLineEdit *>("1043")->setText("0");
    dialog->findChild<QLineEdit *>("1044")->setText("2");
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  });
  View()->OnCommand(ID_BUS_DUMP);
  std::string dump = testsupport::ReadFile(target);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 5) << dump;
}

// Dragging a column in the header: column 3 before column 2 exchanges them, the frame column stays.
TEST_F(TraceWindow, ColumnDragsAndClicks) {
  View()->LButtonDown(150, 5);
  View()->LButtonUp(90, 5, {});
  const int32_t *cols = Engine().Layout(BUS_TEXTUAL);
  EXPECT_EQ(std::vector<int32_t>(cols + 1, cols + 4), (std::vector<int32_t>{0, 2, 1}));
  View()->LButtonDown(10, 5);
  View()->LButtonUp(150, 5, {});
  EXPECT_EQ(std::vector<int32_t>(cols + 1, cols + 4), (std::vector<int32_t>{0, 2, 1}));
  // A click below the header selects the line under it.
  int32_t first = Engine().Geometry().originY / 16;
  View()->LButtonDown(10, 16 + 2 + 16 + 3);
  View()->LButtonUp(10, 16 + 2 + 16 + 3, {});
  EXPECT_EQ(Engine().CurrentFrame(), first + 1);
}

// "Show Location" sends the frame under the point where the popup opened, not the current frame.
TEST_F(TraceWindow, ShowLocationUsesThePopupPoint) {
  HMENU menu = nullptr;
  View()->PrepareContextMenu(10, 16 + 2 + 3, &menu);
  View()->ReleaseContextMenu(&menu);
  gTargetCalls.clear();
  EXPECT_TRUE(View()->OnCommand(BAM_SHOW_LOCATION));
  ASSERT_EQ(gTargetCalls.size(), 1u);
  EXPECT_EQ(gTargetCalls[0], std::make_pair(uint32_t(BAM_SHOW_LOCATION), Engine().Geometry().originY / 16));
  EXPECT_NE(gTargetCalls[0].second, Engine().CurrentFrame());
}

// ---- Scrolling, the wheel and the drag markers ----

TEST(GraphicGeometry, PixelScrollsBarsAndWheel) {
  GraphicGeometry g;
  g.clientWidth = 400;
  g.clientHeight = 200;
  g.contentWidth = 1000;
  g.contentHeight = 1000;
  g.topFixed = 18;
  g.unitY = 16;
  // One line down moves the pixels below the header up by a line; the header stays.
  GraphicGeometry::Change change = g.Scroll(2, 1, 0);
  ASSERT_FALSE(g.NeedsRepaint(change));
  std::vector<GraphicGeometry::Blit> blits = g.Blits(change);
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(std::vector<int32_t>(
                {blits[0].dx, blits[0].dy, blits[0].x, blits[0].y, blits[0].width, blits[0].height}),
            std::vector<int32_t>({0, -16, 0, 18, 400, 182}));
  // A page or more repaints everything; sideways, the left band stays.
  change = g.Scroll(2, 7, 0);
  EXPECT_TRUE(g.NeedsRepaint(change));
  EXPECT_TRUE(g.Blits(change).empty());
  g.leftFixed = 100;
  change = g.Scroll(1, 1, 0);
  blits = g.Blits(change);
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(std::vector<int32_t>({blits[0].dx, blits[0].x, blits[0].width, blits[0].height}),
            std::vector<int32_t>({-41, 100, 300, 200}));

  g.originY = 400;
  GraphicGeometry::Bar bar = g.VerticalBar();
  EXPECT_EQ(bar.range, 800);
  EXPECT_EQ(bar.position, 400);
  EXPECT_EQ(bar.page, 200);
  g.contentHeight = 100000; // bars count to 32767: the thumb moves in steps of 4 pixels
  bar = g.VerticalBar();
  EXPECT_EQ(bar.range, (100000 - 200) / 4);
  EXPECT_EQ(bar.position, 100);
  EXPECT_EQ(bar.page, 50);

  // A notch is three lines, half notches add up; away from the user scrolls up.
  int32_t rest = 0;
  EXPECT_EQ(GraphicGeometry::WheelLines(rest, -120), 3);
  EXPECT_EQ(GraphicGeometry::WheelLines(rest, 120), -3);
  EXPECT_EQ(GraphicGeometry::WheelLines(rest, -60), 1);
  EXPECT_EQ(GraphicGeometry::WheelLines(rest, -60), 2);
  EXPECT_EQ(rest, 0);
  EXPECT_EQ(GraphicGeometry::WheelLines(rest, -10), 0);
  EXPECT_EQ(rest, -10);
  // The wheel turns the vertical bar, unless turned sideways, with Shift, or when only the width scrolls.
  EXPECT_EQ(g.WheelBar(false, false), 2);
  EXPECT_EQ(g.WheelBar(true, false), 1);
  EXPECT_EQ(g.WheelBar(false, true), 1);
  g.contentHeight = 150;
  EXPECT_EQ(g.WheelBar(false, false), 1);
}

TEST_F(FiveFrames, ColumnDragMarkerFollowsTheMouse) {
  // Columns: Frame 1..81, Address 81..145, R/w 145..177; the header is 18 pixels high.
  EXPECT_TRUE(engine.InDragArea(300, 17));
  EXPECT_FALSE(engine.InDragArea(10, 18));
  EXPECT_FALSE(engine.DragPress(10, 5)); // the frame column stays where it is
  EXPECT_FALSE(engine.Dragging());
  ASSERT_TRUE(engine.DragPress(150, 5));
  EXPECT_EQ(engine.DragMarker(), 3);
  RecordingCanvas at3;
  engine.Paint(at3);
  // A box over the header cell of R/w and two lines down the window at its left edge.
  EXPECT_EQ(at3.inverted, (std::vector<std::string>{"145,0 32x1", "145,18 32x1", "145,1 1x17", "176,1 1x17",
                                                    "143,19 1x181", "146,19 1x181"}));
  EXPECT_FALSE(engine.DragMove(160, 5)); // still on R/w
  EXPECT_TRUE(engine.DragMove(90, 5));   // the left half of Address
  EXPECT_EQ(engine.DragMarker(), 2);
  EXPECT_FALSE(engine.DragMove(10, 5)); // not before the frame column
  EXPECT_EQ(engine.DragMarker(), 2);
  RecordingCanvas at2;
  engine.Paint(at2);
  EXPECT_EQ(at2.inverted.front(), "81,0 64x1");
  EXPECT_TRUE(engine.DragRelease(90, 5));
  EXPECT_FALSE(engine.Dragging());
  const int32_t *cols = engine.Layout(BUS_TEXTUAL);
  EXPECT_EQ(std::vector<int32_t>(cols + 1, cols + 4), (std::vector<int32_t>{0, 2, 1}));
  RecordingCanvas after;
  engine.Paint(after);
  EXPECT_TRUE(after.inverted.empty());
  // Past the last column the marker is the two lines only; a drop in place changes nothing.
  ASSERT_TRUE(engine.DragPress(90, 5));
  EXPECT_TRUE(engine.DragMove(300, 5));
  EXPECT_EQ(engine.DragMarker(), 4);
  RecordingCanvas end;
  engine.Paint(end);
  EXPECT_EQ(end.inverted, (std::vector<std::string>{"175,19 1x181", "178,19 1x181"}));
  EXPECT_FALSE(engine.DragRelease(100, 5));
}

TEST_F(FiveFrames, RowDragMarkerInTheTimingDiagram) {
  engine.SetMode(BUS_GRAPHICAL);
  engine.Refresh(false);
  // Label area 10 + 8 characters; rows 24 pixels apart: Frame 4..28, Address 28..52, R/w 52..76.
  ASSERT_EQ(engine.LabelArea(), 144);
  EXPECT_FALSE(engine.DragPress(200, 60)); // in the diagram: a selection, not a drag
  EXPECT_FALSE(engine.DragPress(10, 10));  // the frame row
  ASSERT_TRUE(engine.DragPress(10, 60));
  EXPECT_EQ(engine.DragMarker(), 3);
  EXPECT_TRUE(engine.DragMove(10, 30));
  RecordingCanvas canvas;
  engine.Paint(canvas);
  // A frame around the title of Address, and lines over the diagram above and below it (the cursor's two
  // lines come first).
  std::vector<std::string> marker(canvas.inverted.begin() + 2, canvas.inverted.end());
  EXPECT_EQ(marker, (std::vector<std::string>{"1,30 78x1", "1,49 78x1", "1,31 1x18", "78,31 1x18",
                                              "144,29 256x1", "144,50 256x1"}));
  EXPECT_TRUE(engine.DragRelease(10, 30));
  const int32_t *rows = engine.Layout(BUS_GRAPHICAL);
  EXPECT_EQ(std::vector<int32_t>(rows + 1, rows + 4), (std::vector<int32_t>{0, 2, 1}));
  engine.SetMode(BUS_TEXTUAL);
}

TEST(BusDialogs, FrameNumbersAndDumpFieldKeys) {
  struct Case {
    const char *text;
    int32_t frame;
  } cases[] = {{"12", 12},
               {"0012", 12},
               {"", 0},
               {"  7", 7},
               {"x", 0},
               {"12x", 12},
               {"-3", -1},
               {"2147483647", 2147483647},
               {"99999999999999999999", 2147483647}};
  for (const Case &c : cases)
    EXPECT_EQ(BUS_FrameNumber(c.text), c.frame) << c.text;
  for (char c : std::string("0123456789\b"))
    EXPECT_TRUE(BUS_DumpFieldAccepts(c)) << int(c);
  for (char c : std::string("-+ a.x\t"))
    EXPECT_FALSE(BUS_DumpFieldAccepts(c)) << int(c);
}

// ---- Instructions rebuilt with the Corla plug-in ----

namespace {

// A Corla program fetched byte by byte from 0x1000: LDAA #5; LDAA 0x1234; MOVB #5,0x1234; BRA *+0.
const unsigned char kProgram[] = {0x86, 0x05, 0xB6, 0x12, 0x34, 0x18, 0x0B, 0x05, 0x12, 0x34, 0x20, 0xFE};
int ProgramStart(int32_t frame) { return frame == 0 || frame == 2 || frame == 5 || frame == 10; }

} // namespace

TEST_F(FiveFrames, CorlaInstructionsAreRebuiltFromTheRecordedBytes) {
  TargetSession session;
  ASSERT_TRUE(session.SetFakeTarget());

  // Frames: address (bytes 0-1, big-endian), data (2), the instruction-start bit (3).
  BA_RemoveAllItems();
  BA_FreeDataBase();
  BA_InitDataBase([] { return int32_t(sizeof kProgram); }, nullptr, ProgramStart);
  Add("Frame", 8, "%7u ", 0, 0, 0, 0, nullptr);
  Add("Address", 4, "%04X", BA_ITEM_TEXT_MODE | BA_ITEM_INSTR_MODE | BA_ITEM_BIG_ENDIAN, 0, 2, 0xFFFF,
      nullptr);
  Add("Data", 2, "%02X", BA_ITEM_TEXT_MODE | BA_ITEM_INSTR_MODE, 2, 1, 0xFF, nullptr);
  Add("Instruction", 1, "%u", BA_ITEM_INSTR_MODE | BA_ITEM_CENTRED, 3, 1, 1, nullptr);
  for (int32_t f = 0; f < int32_t(sizeof kProgram); ++f) {
    uint32_t address = 0x1000u + uint32_t(f);
    unsigned char bytes[4] = {static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address),
                              kProgram[f], static_cast<unsigned char>(ProgramStart(f))};
    ASSERT_EQ(BA_AddFrame(f, bytes, 4), 1);
  }
  engine.SetMode(BUS_INSTRUCTIONS);
  engine.Refresh(true);
  // Without a cpu plug-in the item shows its value.
  EXPECT_EQ(BUS_RebuiltInstructionItem(), -1);
  EXPECT_NE(engine.Listing(0, 0, false).find(" 86        1       \n"), std::string::npos)
      << engine.Listing(0, 0, false);

  ASSERT_EQ(ExecuteCmd("FTCPU corla"), 1);
  engine.Refresh(true);
  EXPECT_EQ(BUS_RebuiltInstructionItem(), 3);
  EXPECT_EQ(engine.Listing(0, 99, false), ReadGolden("corla_instructions.lst"));
  // Frames inside an instruction keep the item's value; the textual mode shows values only.
  std::string all = engine.Listing(0, 1, true);
  EXPECT_NE(
      all.find("\n       1    1001     05   " + std::string(14, ' ') + "0" + std::string(16, ' ') + "\n"),
      std::string::npos)
      << all;
  engine.GoToFrame(0);
  RecordingCanvas canvas;
  engine.Paint(canvas);
  EXPECT_TRUE(canvas.Drew("MOVB  #5,0x1234"));
  EXPECT_TRUE(canvas.Drew("Instruction"));
  // An instruction cut by the end of the trace takes zeros for the missing bytes.
  std::string text;
  ASSERT_TRUE(BUS_InstructionText(10, 11, text));
  EXPECT_EQ(text.substr(0, 3), "BRA");
  EXPECT_FALSE(BUS_InstructionText(1, 12, text)); // no instruction starts there
  engine.SetMode(BUS_TEXTUAL);
  engine.Refresh(false);
  EXPECT_EQ(engine.Listing(0, 0, true).find("LDAA"), std::string::npos);

  BA_RemoveAllItems();
  BA_FreeDataBase();
}

// ---- The window's scroll bars, wheel, drag markers and help ----

namespace {

void Wheel(QWidget *widget, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWheelEvent event(QPointF(50, 50), QPointF(50, 50), QPoint(), angle, Qt::NoButton, modifiers,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

uint32_t HelpTopic(uint32_t helpId) {
  uint32_t topic = 0;
  std::string file;
  return PHELP_MapHelpID(helpId, &topic, &file) && file == "tervala.hlp" ? topic : 0;
}

} // namespace

TEST_F(TraceWindow, ScrollBarsAndTheWheelMoveTheDrawing) {
  GraphicGeometry &g = Engine().Geometry();
  QScrollBar *v = View()->VerticalBar(), *h = View()->HorizontalBar();
  EXPECT_EQ(g.clientHeight, View()->height() - h->height());
  EXPECT_EQ(g.clientWidth, View()->width() - v->width());
  EXPECT_EQ(v->maximum(), g.VerticalBar().range);
  EXPECT_GT(v->maximum(), 0);
  EXPECT_EQ(v->value(), g.VerticalBar().position);
  EXPECT_EQ(h->maximum(), 0); // the columns fit
  View()->GoTo(0);
  EXPECT_EQ(v->value(), 0);
  v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(g.originY, 16);
  EXPECT_EQ(v->value(), 16);
  Wheel(View(), {0, -120});
  EXPECT_EQ(g.originY, 64);
  Wheel(View(), {0, 60});
  EXPECT_EQ(g.originY, 48);
  Wheel(View(), {0, 60});
  EXPECT_EQ(g.originY, 16);
  EXPECT_EQ(v->value(), 16);
  // The thumb counts when it is let go.
  v->setSliderDown(true);
  v->setSliderPosition(100);
  EXPECT_EQ(g.originY, 16);
  v->setSliderDown(false);
  EXPECT_EQ(g.originY, 96);
  v->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(g.originY, (g.contentHeight - g.clientHeight) / 16 * 16);
  EXPECT_EQ(v->value(), v->maximum() - (g.contentHeight - g.clientHeight) % 16);
  // Home and End scroll to the top and the bottom; the arrows by a line.
  View()->KeyDown(VK_HOME, false);
  EXPECT_EQ(g.originY, 0);
  View()->KeyDown(VK_DOWN, false);
  EXPECT_EQ(g.originY, 16);
  View()->KeyDown(VK_END, false);
  EXPECT_EQ(g.originY, (g.contentHeight - g.clientHeight) / 16 * 16);

  // The timing diagram fits in height: the wheel moves it sideways.
  View()->OnCommand(ID_BUS_GRAPHICAL);
  View()->CharTyped('i');
  View()->CharTyped('i');
  ASSERT_EQ(Engine().Zoom(), 16);
  View()->GoTo(10);
  EXPECT_GT(h->maximum(), 0);
  GraphicGeometry expected = g;
  for (int i = 0; i < 3; ++i)
    expected.Scroll(1, 1, 0);
  ASSERT_NE(expected.originX, g.originX);
  Wheel(View(), {0, -120});
  EXPECT_EQ(g.originX, expected.originX);
  EXPECT_EQ(h->value(), g.HorizontalBar().position);
}

TEST_F(TraceWindow, DragMarkersShowWhileAColumnIsDragged) {
  // Columns (textual): Frame 1..81, Address 81..145, R/w 145..177.
  View()->LButtonDown(150, 5);
  EXPECT_TRUE(Engine().Dragging());
  View()->MouseMove(90, 5, {});
  EXPECT_EQ(Engine().DragMarker(), 2);
  wintest::RecordingPainter painted = wintest::PaintView(*View());
  int carets = 0;
  for (const wintest::PaintOp &op : painted.ops)
    carets += op.kind == wintest::PaintOp::CARET;
  EXPECT_EQ(carets, 6);
  // The right button ends the drag without a move.
  View()->RButtonDown(90, 5);
  EXPECT_FALSE(Engine().Dragging());
  View()->LButtonUp(90, 5, {});
  const int32_t *cols = Engine().Layout(BUS_TEXTUAL);
  EXPECT_EQ(std::vector<int32_t>(cols + 1, cols + 4), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(TraceWindow, HelpIdsOfTheMenuTheViewAndTheDialogs) {
  wintest::UiCapture capture;
  EXPECT_EQ(HelpTopic(trace->MenuHelpId()), 700u);
  EXPECT_EQ(HelpTopic(uint32_t(View()->DefaultHelpContext())), 700u);
  uint32_t items = 0, content = 0, dump = 0;
  wintest::OnNextDialog([&](QDialog *dialog) {
    items = dialog->property("helpId").toUInt();
    EXPECT_NE(dialog->findChild<QPushButton *>("57670"), nullptr);
    wintest::OnNextDialog([&](QDialog *inner) {
      content = inner->property("helpId").toUInt();
      inner->reject();
    });
    dialog->findChild<QPushButton *>("1011")->click();
    dialog->reject();
  });
  View()->OnCommand(ID_BUS_ITEMS);
  EXPECT_EQ(HelpTopic(items), 10103u);
  EXPECT_EQ(HelpTopic(content), 10103u);

  // The Dump dialog's frame fields take digits and the backspace key; another key beeps.
  uint32_t beeps = PLAT_BeepCount();
  std::string typed;
  wintest::OnNextDialog([&](QDialog *dialog) {
    dump = dialog->property("helpId").toUInt();
    auto *from = dialog->findChild<QLineEdit *>("1043");
    from->clear();
    wintest::Type(from, "4x-\b57");
    typed = from->text().toStdString();
    dialog->reject();
  });
  View()->OnCommand(ID_BUS_DUMP);
  EXPECT_EQ(HelpTopic(dump), 10102u);
  EXPECT_EQ(typed, "57");
  EXPECT_EQ(PLAT_BeepCount(), beeps + 2);

  // Without items every button of the Items dialog but Cancel and Help is off.
  BA_RemoveAllItems();
  std::vector<std::string> enabled;
  wintest::OnNextDialog([&](QDialog *dialog) {
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
      if (button->isEnabled())
        enabled.push_back(button->text().toStdString());
    dialog->reject();
  });
  View()->OnCommand(ID_BUS_ITEMS);
  std::sort(enabled.begin(), enabled.end());
  EXPECT_EQ(enabled, (std::vector<std::string>{"Cancel", "Help"}));
}

// "Select" of the Dump dialog: the save dialog starts in the folder chosen last.
TEST_F(TraceWindow, DumpSelectRemembersTheFolder) {
  wintest::UiCapture capture;
  fs::create_directories(work / "pick");
  std::string chosen = work / "pick/frames.lst", shown;
  for (int round = 0; round < 2; ++round) {
    wintest::UiCapture::fileToChoose = chosen;
    wintest::OnNextDialog([&](QDialog *dialog) {
      dialog->findChild<QPushButton *>("1037")->click();
      shown = dialog->findChild<QLineEdit *>("1038")->text().toStdString();
      dialog->reject();
    });
    View()->OnCommand(ID_BUS_DUMP);
    EXPECT_EQ(shown, chosen);
  }
  ASSERT_EQ(wintest::UiCapture::dialogs.size(), 2u);
  EXPECT_EQ(wintest::UiCapture::dialogs[0].title, "Dumping File");
  EXPECT_EQ(wintest::UiCapture::dialogs[0].filter, "dump file (*.lst)|*.lst|All files (*.*)|*.*||");
  EXPECT_FALSE(wintest::UiCapture::dialogs[0].open);
  EXPECT_EQ(wintest::UiCapture::dialogs[1].directory, work / "pick");
  EXPECT_FALSE(fs::exists(chosen)); // cancelled: nothing written
}
