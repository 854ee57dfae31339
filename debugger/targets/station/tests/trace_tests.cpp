// The bus trace of a simulated FENNICKA through the whole chain: the station target armed from the command
// line, the frames in the trace window with their columns (in the real program and, for a picture, in this
// process), and the event search dialog offscreen.
#include "chainfixture.h"

#include "debugger/base/bustrace.h"
#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/helpids.h"
#include "debugger/base/symbols.h"
#include "debugger/base/targetctl.h"
#include "debugger/targets/station/analyzer.h"
#include "debugger/windows/bus/bus.h"
#include "debugger/windows/common/testkit/windowtestkit.h"

#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using stationtest::StationChain;

class TraceChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    // The FENNICKA is server type 0.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    std::filesystem::copy_file(testsupport::BinPath("corla.cpu"), dir_ / "corla.cpu");
  }
  // A FENNICKA running its firmware with a Corla MCU, holding a recording of 120 frames.
  std::vector<std::string> FennickA() {
    return {"--modifier",     "16",      "--probe", "0x3C4", "--versions",
            "0100,0200,0300", "--trace", "120",     "--log", dir_ / "sim.log"};
  }
  // The real program plays t.cmd of the folder without a window on the station at `address`.
  testsupport::RunResult PlayOnStation(const std::string &address) {
    testsupport::RunOptions options = StationOptions(address);
    options.env["AUTOTEST"] = "ON";
    return testsupport::RunProgram(dir_ / "tervala", {"-C", "t.cmd"}, options);
  }
};

// The debugger of this process in `folder`, its target the station at `address`, for a window's picture;
// the session ends with the object.
struct InProcessSession {
  InProcessSession(const std::string &folder, const std::string &address) {
    wintest::PrepareWindowTests();
    char here[4096];
    cwd = getcwd(here, sizeof here) ? here : "/";
    if (chdir(folder.c_str()) != 0)
      return;
    setenv("COMDEV", address.c_str(), 1);
    setenv("MCUID", "0x3C4", 1);
    setenv("XDG_RUNTIME_DIR", (folder + "/run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    PE_Init();
    SetApplicationDir(folder.c_str());
    TC_Reset();
    SetTheContext(&context);
    connected = SetTarget(&context, "kobrin", 1) == 1;
  }
  ~InProcessSession() {
    ExecuteCmd("EXIT");
    SetTarget(&context, nullptr, 0);
    TC_Reset();
    SetTheContext(nullptr);
    unsetenv("COMDEV");
    unsetenv("MCUID");
    EXPECT_EQ(chdir(cwd.c_str()), 0);
  }
  CTRLPT_ControlPointList list;
  SymbolTable table;
  Context context{&table, &list};
  std::string cwd;
  bool connected = false;
};

// Opens the trace window in `frame` at the given size, drawn in `font` (which the view keeps), a monospaced
// font measured on the screen, not with the kit's fixed metrics.
void OpenOnScreen(wintest::TestFrame &frame, TraceComponent *trace, QFont &font, int width, int height) {
  frame.Open(trace);
  WV_SetFontMeasurer(nullptr);
  font = QFont("Monospace", 9);
  font.setStyleHint(QFont::TypeWriter);
  trace->View()->SetViewFont(&font);
  trace->View()->resize(width, height);
}

// The real program: ARM, then the trace window lists the frames with their columns.
TEST_F(TraceChain, ArmedFennickAListsItsFramesInTheTraceWindow) {
  for (const char *name : {"tervala", "libwendril.so", "bus.wnd", "command.wnd"})
    fs::copy_file(testsupport::BinPath(name), dir_ / name);
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  harness::TcpSim sim(FennickA());
  testsupport::WriteFile(dir_ / "t.cmd",
                         "SET kobrin\nARM\nOPEN bus\nLF t.log\nTrace<LT\nNOLF\nTT 0 30\nEXIT\n");
  auto run = PlayOnStation(sim.address);
  EXPECT_FALSE(run.timedOut);
  std::string log = testsupport::ReadFile(dir_ / "t.log");
  // The columns of a station other than FENNICKC, and frames with their address, events and time tags.
  for (const char *title : {"Frame", "Events", "Address", "Data", "Time Tag", "Instruction", "R/w", "A-Brn"})
    EXPECT_NE(log.find(title), std::string::npos) << title << "\n" << log << run.out << run.err;
  EXPECT_EQ(log.find("Freeze"), std::string::npos) << log;
  for (const char *row : {"\n       0 ", "\n      25 ", "\n     119 "})
    EXPECT_NE(log.find(row), std::string::npos) << row << log;
  EXPECT_NE(log.find("A-C-"), std::string::npos) << log; // frame 0: events A and C
  EXPECT_NE(log.find("0877"), std::string::npos) << log; // frame 119 writes at 0x0877
  // The instructions rebuilt from the fetches by the Corla plug-in; the data cycles between show none.
  for (const char *instruction : {"INX", "DEX", "NOP", "INY"})
    EXPECT_NE(log.find(instruction), std::string::npos) << instruction << log;
  // The station was armed on the link (class 22), and TT printed the time of 30 frames.
  EXPECT_NE(testsupport::ReadFile(dir_ / "sim.log").find("FRAME 02 00 02 16"), std::string::npos);
  EXPECT_NE(run.out.find(" us"), std::string::npos) << run.out;
}

// The program's own cycles: armed at main, run to Delay, the trace window's instruction mode lists the
// instructions that main executed, in their order, with the time tags of the MCU's cycles, rebuilt from
// the byte frames of a FENNICKA and from the word frames of a FENNICKC (whose frames mark an instruction
// that starts at a word's second byte); the textual mode shows the copy loop's writes of the greeting.
TEST_F(TraceChain, TheTraceShowsTheProgramsOwnInstructions) {
  for (const char *name : {"tervala", "libwendril.so", "bus.wnd", "command.wnd", "objread.so"})
    fs::copy_file(testsupport::BinPath(name), dir_ / name);
  fs::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                              "REPLYTIMEOUT=20000\n");
  struct Case {
    const char *modifier;
    const char *first;  // the instruction row of LDX, main's first instruction, at time 0
    const char *letter; // the write of 'H' to Buffer
    bool background;    // the breakpoint is the opcode 0x00 in memory, the processor's BGND
  };
  const Case cases[] = {
      {"16", "       0    C00B    CE            0.00 us    LDX", "1001    48 ", false},
      {"1", "       0    C00A     FBCE           0.000 us    LDX", "1001     0048 ", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modifier);
    harness::TcpSim sim({"--modifier", c.modifier, "--probe", "0x3C4"});
    testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nLOAD demo.abs\nBS main\nG\nWAIT 20 ;s\nBC main\nARM\n"
                                           "BS Delay\nG\nWAIT 20 ;s\nOPEN bus\nLF t.log\nTrace<VA MODE=INS\n"
                                           "Trace<LT\nTrace<VA MODE=MIX\nTrace<LT 0..20\nNOLF\nEXIT\n");
  auto run = PlayOnStation(sim.address);
    EXPECT_FALSE(run.timedOut);
    std::string log = testsupport::ReadFile(dir_ / "t.log");
    // main's instructions as the processor executed them: the copy loop thirteen times (twelve
    // characters and the terminating zero), then the call of Delay, at whose first instruction the
    // breakpoint stopped: before it on the FENNICKA (a breakpoint of the station's table), by executing
    // the BGND swapped in there on the FENNICKC.
    std::vector<std::string> expected = {"LDX", "LDY"};
    for (int i = 0; i < 13; ++i)
      expected.insert(expected.end(), {"LDAA", "STAA", "BNE"});
    expected.push_back("JSR");
    if (c.background)
      expected.push_back("BGND");
    std::string ins = log.substr(0, log.find("VA MODE=MIX"));
    std::vector<std::string> seen;
    for (size_t at = ins.find("\n       0 "); at != std::string::npos; at = ins.find('\n', at + 1)) {
      std::istringstream row(ins.substr(at + 1, ins.find('\n', at + 1) - at - 1));
      std::string frame, address, data, time, unit, mnemonic;
      if (row >> frame >> address >> data >> time >> unit >> mnemonic)
        seen.push_back(mnemonic);
    }
    EXPECT_EQ(seen, expected) << log;
    EXPECT_NE(ins.find(c.first), std::string::npos) << log;
    EXPECT_NE(log.find(c.letter, log.find("VA MODE=MIX")), std::string::npos) << log;
  }
}

// The recording of an earlier session is not the next one's: a session that armed the analyzer, ran the
// program and ended leaves the station's analyzer with its frames, and the next session's trace window lists
// none of them, and its program runs with the analyzer disarmed, until it arms the analyzer itself.
TEST_F(TraceChain, TheNextSessionShowsNoFrameOfTheLast) {
  for (const char *name : {"tervala", "libwendril.so", "bus.wnd", "command.wnd", "objread.so"})
    fs::copy_file(testsupport::BinPath(name), dir_ / name);
  fs::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  harness::TcpSim sim({"--modifier", "16", "--probe", "0x3C4", "--log", dir_ / "sim.log"});
  testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nLOAD demo.abs\nBS main\nG\nWAIT 20 ;s\nBC main\nARM\n"
                                         "BS Delay\nG\nWAIT 20 ;s\nOPEN bus\nLF first.log\nTrace<LT\nNOLF\nEXIT\n");
  auto first = PlayOnStation(sim.address);
  EXPECT_NE(testsupport::ReadFile(dir_ / "first.log").find("\n       0 "), std::string::npos)
      << first.out << first.err;
  testsupport::WriteFile(dir_ / "sim.log", "");
  testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nOPEN bus\nLF second.log\nTrace<LT\nNOLF\nEXIT\n");
  auto second = PlayOnStation(sim.address);
  EXPECT_NE(second.out.find("!Trace<LT\nThere is no recorded frame\n"), std::string::npos) << second.out;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "second.log").find("\n       0 "), std::string::npos);
  // The connection disarmed the analyzer (class 23) and emptied its trigger entries (class 17).
  std::string traffic = testsupport::ReadFile(dir_ / "sim.log");
  EXPECT_NE(traffic.find("FRAME 02 00 02 17"), std::string::npos) << traffic;
  EXPECT_NE(traffic.find("FRAME 02 00 72 11 00 00 00"), std::string::npos) << traffic;
}

// Steps are recorded as runs are: armed at main, three instruction steps, and the trace window lists the
// cycles of all three (the fetches of LDX, LDY and LDAA, and the LDAA's read of the greeting's 'H'), up to
// the last step, in the textual and the instruction mode.
TEST_F(TraceChain, TheTraceFollowsInstructionSteps) {
  for (const char *name : {"tervala", "libwendril.so", "bus.wnd", "command.wnd", "objread.so"})
    fs::copy_file(testsupport::BinPath(name), dir_ / name);
  fs::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  harness::TcpSim sim({"--modifier", "16", "--probe", "0x3C4"});
  testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nLOAD demo.abs\nBS main\nG\nWAIT 20 ;s\nBC main\nARM\n"
                                         "OPEN bus\nT\nT\nT\nLF t.log\nTrace<LT\nTrace<VA MODE=INS\n"
                                         "Trace<LT\nNOLF\nEXIT\n");
  auto run = PlayOnStation(sim.address);
  EXPECT_FALSE(run.timedOut);
  std::string log = testsupport::ReadFile(dir_ / "t.log");
  std::string textual = log.substr(0, log.find("VA MODE=INS")), instructions = log.substr(textual.size());
  // Frame, address, data and the instruction rebuilt at its first fetch.
  for (const char *row : {"\n       0   ----     C00B    CE ", "\n       3   ----     C00E    CD ",
                          "\n       6   ----     C011    A6 ", "\n       8   ----     C024    48 "})
    EXPECT_NE(textual.find(row), std::string::npos) << row << "\n" << log << run.out << run.err;
  EXPECT_EQ(textual.find("\n       9 "), std::string::npos) << log;
  size_t ldx = instructions.find(" LDX "), ldy = instructions.find(" LDY "),
         ldaa = instructions.find(" LDAA ");
  EXPECT_LT(ldx, ldy) << log;
  EXPECT_LT(ldy, ldaa) << log;
  EXPECT_NE(ldaa, std::string::npos) << log;
}

// The Pindar's cycles each carry their own time: three instruction steps of the linked Pindar example
// recorded by a FENNICKA with the MCU 0xC20 (its bus clock half a microsecond a cycle), JSR Blink (five
// cycles), INC Counter (four) and RTS (four, the last without an access): every operand and data cycle is
// stamped after the one before it, and before the next instruction starts.
TEST_F(TraceChain, ThePindarsCyclesCarryTheirOwnTimeTags) {
  for (const char *name : {"tervala", "libwendril.so", "bus.wnd", "command.wnd", "objread.so", "pindar.cpu"})
    fs::copy_file(testsupport::BinPath(name), dir_ / name);
  fs::copy_file(std::string(FIXTURES_DIR) + "/pdemo.abs", dir_ / "pdemo.abs");
  fs::create_directory(dir_ / "MEM");
  fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_ / "MEM/00C20V00.MEM");
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nLOAD pdemo.abs\nBS Main\nG\nWAIT 20 ;s\nBC Main\nARM\n"
                                         "OPEN bus\nT\nT\nT\nLF t.log\nTrace<LT\nNOLF\nEXIT\n");
  auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "t.cmd"}, StationOptions(sim.address, "0xC20"));
  EXPECT_FALSE(run.timedOut);
  std::string log = testsupport::ReadFile(dir_ / "t.log");
  struct Cycle {
    uint32_t address;
    double time; // in cycles of the bus clock
  };
  const std::vector<Cycle> expected = {
      {0xE004, 0}, {0xE005, 1},  {0xE006, 2},  {0x00FF, 3}, {0x00FE, 4}, // JSR Blink
      {0xE009, 5}, {0xE00A, 6},  {0x0080, 7},  {0x0080, 8},              // INC Counter
      {0xE00B, 9}, {0x00FE, 10}, {0x00FF, 11},                           // RTS
  };
  std::vector<Cycle> seen;
  std::regex row("\\n +[0-9]+ +[-A-D]{4} +([0-9A-F]{4}) +[0-9A-F]{2} +([0-9.]+) us");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), row); it != std::sregex_iterator(); ++it)
    seen.push_back(
        {static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)), std::stod((*it)[2].str()) / 0.5});
  ASSERT_EQ(seen.size(), expected.size()) << log << run.out << run.err;
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].address, expected[i].address) << "frame " << i << "\n" << log;
    EXPECT_DOUBLE_EQ(seen[i].time, expected[i].time) << "frame " << i << "\n" << log;
  }
}

// The same chain in this process: the trace window's picture.
TEST_F(TraceChain, TraceWindowScreenshot) {
  harness::TcpSim sim(FennickA());
  InProcessSession session(dir_.path(), sim.address);
  ASSERT_TRUE(session.connected);
  EXPECT_EQ(ExecuteCmd("ARM"), 1);
  EXPECT_EQ(BA_GetNumberOfFrames(), 120);
  {
    auto *trace = static_cast<TraceComponent *>(BUS_CreateComponent());
    ASSERT_NE(trace, nullptr);
    wintest::TestFrame frame(1000, 420);
    QFont font;
    OpenOnScreen(frame, trace, font, 1000, 420);
    trace->View()->OnUpdate(0);
    // The station's entries in the window's menu.
    EXPECT_NE(trace->Menu()->Find(903), nullptr);
    EXPECT_NE(trace->Menu()->Find(909), nullptr);
    trace->Execute("GF 20");
    std::string dir = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(trace->View()->grab().save(QString::fromStdString(dir + "/kobrin_trace_window.png")));
    // The listing holds the columns of the frames.
    std::FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(BUS_List(file, 0, 10, true), 1);
    std::rewind(file);
    std::string listing;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file))
      listing += buffer;
    std::fclose(file);
    EXPECT_NE(listing.find("0805"), std::string::npos) << listing;
    EXPECT_NE(listing.find("DEX"), std::string::npos) << listing;
    EXPECT_NE(listing.find("A-C-"), std::string::npos) << listing;
    wintest::InstallFixedMetrics();
    delete trace;
  }
}

// The time tags keep their unit inside their column when the trace window opens on a freshly armed
// station, whose time base (and with it the column's width) is read only when the frames are counted: in
// the real program's listing, and on the window's screen (its picture) in this process.
TEST_F(TraceChain, TheTimeTagColumnHoldsItsUnit) {
  for (const char *name : {"tervala", "libwendril.so", "bus.wnd", "command.wnd"})
    fs::copy_file(testsupport::BinPath(name), dir_ / name);
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  harness::TcpSim sim(FennickA());
  testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nARM\nOPEN bus\nLF t.log\nTrace<LT 0..9\nNOLF\nEXIT\n");
  auto run = PlayOnStation(sim.address);
  EXPECT_FALSE(run.timedOut);
  std::string log = testsupport::ReadFile(dir_ / "t.log");
  std::vector<std::string> lines;
  std::istringstream in(log);
  // The listing: its header, the line of dashes and the frames, up to the next recorded command.
  for (std::string line; std::getline(in, line);) {
    if (!lines.empty() && (line.empty() || line[0] == '!'))
      break;
    if (!lines.empty() || line.find("Time Tag") != std::string::npos)
      lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 12u) << log << run.out << run.err;
  // The header starts with a blank: a row's column ends one place left of the header's '|'.
  size_t title = lines[0].find("Time Tag"), end = lines[0].find('|', title) - 1;
  for (size_t i = 2; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size() + 1, lines[0].size()) << log;
    size_t unit = lines[i].find(" us");
    EXPECT_GT(unit, lines[0].rfind('|', title)) << log;
    EXPECT_LT(unit + 3, end) << log;
  }

  // The window of the same chain in this process, on a station of its own, opened right after arming.
  harness::TcpSim station(FennickA());
  InProcessSession session(dir_.path(), station.address);
  ASSERT_TRUE(session.connected);
  EXPECT_EQ(ExecuteCmd("ARM"), 1);
  {
    auto *trace = static_cast<TraceComponent *>(BUS_CreateComponent());
    ASSERT_NE(trace, nullptr);
    wintest::TestFrame frame(700, 300);
    QFont font;
    OpenOnScreen(frame, trace, font, 700, 300);
    trace->Execute("GF 20");
    // Each time text drawn ends inside its column, before the separator line at the column's right edge:
    // on the screen and on a printed page.
    FontMetricsInfo metrics = WV_MeasureFont(&font);
    auto unitsInside = [&](const wintest::RecordingPainter &painted, const char *where) {
      std::vector<int> separators;
      for (const wintest::PaintOp &op : painted.ops)
        if (op.kind == wintest::PaintOp::LINE && op.width == 0 && op.height > 0)
          separators.push_back(op.x);
      std::sort(separators.begin(), separators.end());
      int shown = 0;
      for (const wintest::PaintOp &op : painted.ops) {
        if (op.kind != wintest::PaintOp::TEXT || op.text.find(" us") == std::string::npos)
          continue;
        ++shown;
        auto after = std::upper_bound(separators.begin(), separators.end(), op.x);
        ASSERT_NE(after, separators.end()) << where;
        EXPECT_LE(op.x + metrics.TextWidth(op.text), *after) << where << ": " << op.text;
      }
      EXPECT_GT(shown, 3) << where;
    };
    unitsInside(wintest::PaintView(*trace->View()), "screen");
    wintest::RecordingPainter page;
    trace->View()->PrintPage(page, 0, 700, 1000);
    unitsInside(page, "page");
    std::string dir = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
    fs::create_directories(dir);
    EXPECT_TRUE(trace->View()->grab().save(QString::fromStdString(dir + "/kobrin_trace_time_tags.png")));
    wintest::InstallFixedMetrics();
    delete trace;
  }
}

TEST(FindEventForm, OpensOffscreenWithItsControls) {
  wintest::PrepareWindowTests();
  kobrin::FindEventDialog dialog(0x9);
  QDialog *form = kobrin::NewFindEventForm(dialog);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Search Event Specification");
  for (const char *name : {"check1010", "check1011", "check1012", "check1013"})
    EXPECT_NE(form->findChild<QCheckBox *>(name), nullptr) << name;
  EXPECT_TRUE(form->findChild<QCheckBox *>("check1010")->isChecked());
  EXPECT_FALSE(form->findChild<QCheckBox *>("check1012")->isChecked());
  EXPECT_TRUE(form->findChild<QCheckBox *>("check1013")->isChecked());
  for (const char *name : {"button1014", "button1015", "ok", "cancel", "help"})
    EXPECT_NE(form->findChild<QPushButton *>(name), nullptr) << name;
  // Its help id is the application's id for topic 10105.
  uint32_t topic = 0;
  std::string helpFile;
  ASSERT_NE(dialog.helpId, 0);
  ASSERT_NE(PHELP_MapHelpID(static_cast<uint32_t>(dialog.helpId) + 0x20000, &topic, &helpFile), 0);
  EXPECT_EQ(topic, 10105u);
  EXPECT_EQ(helpFile, PHELP_ApplicationHelpFile());
  EXPECT_EQ(form->property("helpId").toInt(), dialog.helpId);
  // Backward with event B checked instead: the dialog closes with the direction and the new mask.
  form->findChild<QCheckBox *>("check1010")->setChecked(false);
  form->findChild<QCheckBox *>("check1013")->setChecked(false);
  form->findChild<QCheckBox *>("check1012")->setChecked(true);
  std::string dir = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(dir + "/kobrin_find_event.png")));
  form->findChild<QPushButton *>("button1015")->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(dialog.direction, kobrin::FindEventDialog::kBackward);
  EXPECT_EQ(dialog.Mask(), 2);
  delete form;
}

} // namespace

namespace {

// The simulated station refuses damaged recordings and records on its command line.
TEST(StationSimOptions, DamagedAnalyzerOptionsAreRefused) {
  for (std::vector<std::string> args : {std::vector<std::string>{"--frame", "1,2"},
                                        {"--frame", "1,2,3,4,5,6"},
                                        {"--trace", "70000"},
                                        {"--memtest", "x"},
                                        {"--reset-values", "0102"},
                                        {"--signals", "1,2"}}) {
    testsupport::RunOptions options;
    options.timeLimitSeconds = 10;
    auto run = testsupport::RunProgram(STATIONSIM_PATH, args, options);
    EXPECT_EQ(run.status, 2) << args[0] << " " << args[1];
    EXPECT_NE(run.err.find("bad " + args[0]), std::string::npos) << run.err;
  }
}

} // namespace
