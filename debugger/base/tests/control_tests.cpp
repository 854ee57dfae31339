// Target control, control points, the run-control and breakpoint commands and the breakpoint file: scripts
// through the headless driver on the fake target and cpu, and the decisions at a halt through the API.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "debugger/base/basecmds.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// The program the stand-in loader puts at 0x1000: DC.W $1234, DC.W $5678, CALL $2000, RTS, DC.W $0001.
const std::string kProgram("\x12\x34\x56\x78\x16\x20\x00\x3d\x00\x01\x00\x02", 12);

// A temporary folder holding prog.bin, removed afterwards.
class TempDir {
public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("ctltest." + std::to_string(::getpid()) + "." + std::to_string(counter_++));
    fs::create_directories(path_);
    Write("prog.bin", kProgram);
  }
  ~TempDir() { fs::remove_all(path_); }
  void Write(const std::string &name, const std::string &text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  std::string Read(const std::string &name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string Path() const { return path_.string(); }

private:
  fs::path path_;
  static inline int counter_ = 0;
};

testsupport::RunResult Script(const TempDir &dir, const std::string &lines,
                              std::map<std::string, std::optional<std::string>> env = {}) {
  testsupport::RunOptions options;
  options.input = lines;
  options.cwd = dir.Path();
  options.env = std::move(env);
  options.env["AUTOTEST"] = options.env.count("AUTOTEST") ? options.env["AUTOTEST"] : std::nullopt;
  return testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {"-i", "io:stubload"}, options);
}

// The lines of a text, for order checks.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

size_t IndexOf(const std::vector<std::string> &lines, const std::string &line, size_t from = 0) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i] == line)
      return i;
  return std::string::npos;
}

TEST(RunControlScript, WithoutATargetNothingRuns) {
  TempDir dir;
  auto run = Script(dir, "G\nS\nP\nT\nBS 0x1000\nSTEP\nSTEPOVER\nSTEPOUT\nWHERE\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "There is no target loaded\nThere is no target loaded\nThere is no target loaded\n"
                     "There is no target loaded\nThere is currently no target loaded\nThere is no target "
                     "loaded\nThere is no target loaded\nThere is no target loaded\nThere is no target "
                     "loaded\n");
}

TEST(RunControlScript, SetTargetConnectsOnlyATarget) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nFTLOG\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Loading Target ...\nUpdate EV_CONNECT\nPollState\n");

  run = Script(dir, "SET nosuch\n");
  EXPECT_EQ(run.out, "Loading Target ...\nLoading failed\n");
  EXPECT_NE(run.err.find("nosuch.tgt"), std::string::npos);

  run = Script(dir, "SET nottarget\nBS 0x10\n");
  EXPECT_EQ(run.out, "Loading Target ...\nLoading failed\nThere is currently no target loaded\n");
  EXPECT_NE(run.err.find("Component loading error: Not a Target"), std::string::npos) << run.err;
}

TEST(RunControlScript, BreakpointListCommands) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nBS 0x2000 T\nBS 0x1000\nBD\nBS 0x1000\nBC 0x3000\nBC 0x2000\nBD\n"
                         "BS 0x10 t\nBC *\nBD\nBS 0x10 X\nBS 0x10 ;\nBS\nBD 1\n");
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = Lines(run.out);
  std::vector<std::string> expected = {"Loading Target ...",
                                       " 0x1000 P",
                                       " 0x2000 T",
                                       "        ^",
                                       "Error: a breakpoint already exist at this address",
                                       "        ^",
                                       "no breakpoint set at this address",
                                       " 0x1000 P"};
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
  for (const char *message :
       {"Error: 'P' or 'p' or 'T' or 't' is expected", "Error: bad syntax at the end of the BS command",
        "Error: an expression after the BS command is expected", "Error: unexpected parameter"})
    EXPECT_NE(run.out.find(message), std::string::npos) << message;
  // After BC * the list is empty: nothing follows the last " 0x1000 P" but error lines.
  EXPECT_EQ(IndexOf(lines, " 0x10 T"), std::string::npos);
}

// BD lists what else a point holds: its state when disabled, its condition and command (marked when they
// are disabled) and its counters when it counts; a plain enabled point shows as before. An address the
// target has no memory at takes no point.
TEST(RunControlScript, BreakpointListShowsStateConditionCommandAndCounters) {
  TempDir dir;
  auto run =
      Script(dir, "SET faketarget\nBS 0x1000 P D;cond=\"1\" E;cur=3 inter=5;\n"
                  "BS 0x2000 T E;cmd=\"DB 0\" D;\nBS 0x3000\nFTUNMAP 0x10000..0x1FFFF\nBS 0x10000\nBD\n");
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = Lines(run.out);
  EXPECT_NE(run.out.find("Error: the cpu has no memory at address 0x10000"), std::string::npos) << run.out;
  std::vector<std::string> expected = {" 0x1000 P disabled cond=\"1\" cur=3 inter=5",
                                       " 0x2000 T cmd=\"DB 0\" (disabled)", " 0x3000 P"};
  ASSERT_GE(lines.size(), expected.size()) << run.out;
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), expected) << run.out;
}

TEST(RunControlScript, DamagedLinesChangeNothing) {
  TempDir dir;
  std::string sum;
  for (int i = 0; i < 3000; ++i)
    sum += "1+";
  auto run = Script(dir, "SET faketarget\nLOAD prog.bin\nBS 0x1000 {\nBS 0x1000 {x}\nBS 0x1000 {1.5}\n"
                         "BS 0x1000 {2\nBS 0x1000 {1}\nBS {\nT 0x10,\nT ,\nG 0x10 junk\nBC 0x10 0x20\nBC\n"
                         "S x\nP 1 2\n\x01\xff\xfe\nBS " +
                             sum + "1\nBD\nFTLOG\n");
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = Lines(run.out);
  for (const char *message :
       {"<number> expected", "integral value expected", "'}' expected", "illegal address of a procedure",
        "Error: expression expected", "unexpected parameter", "expression or '*' expected",
        "Error: not allowed end of line", "Error:not allowed end of line"})
    EXPECT_NE(IndexOf(lines, message), std::string::npos) << message;
  // Only the last BS set a breakpoint; no line changed the program counter or started the target.
  size_t listed = IndexOf(lines, " 0xbb9 P");
  ASSERT_NE(listed, std::string::npos) << run.out;
  EXPECT_EQ(IndexOf(lines, " 0x1000 P"), std::string::npos);
  EXPECT_EQ(IndexOf(lines, "Run"), std::string::npos);
  EXPECT_EQ(IndexOf(lines, "Step"), std::string::npos);
  EXPECT_EQ(IndexOf(lines, "SetPC 0x10"), std::string::npos);
}

TEST(RunControlScript, TemporaryBreakpointHaltsOnceAndLeavesTheTarget) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nLOAD prog.bin\nFTHALT -9 0x1000 ;after 2\nBS 0x1000 T\nFTLOG\nG\n"
                         "BD\nFTLOG\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> lines = Lines(run.out);
  size_t started = IndexOf(lines, "STARTED");
  size_t breakpoint = IndexOf(lines, "Breakpoint");
  ASSERT_NE(started, std::string::npos) << run.out;
  ASSERT_NE(breakpoint, std::string::npos) << run.out;
  EXPECT_LT(started, breakpoint);
  // BD lists nothing: the second call log follows the halt directly.
  size_t set = IndexOf(lines, "SetBreakpoint 0x1000 0 1 0", breakpoint);
  size_t prepare = IndexOf(lines, "PrepareRun 31", set);
  size_t running = IndexOf(lines, "Run", prepare);
  size_t cleared = IndexOf(lines, "ClearBreakpoint 0x1000 0", running);
  EXPECT_NE(set, std::string::npos) << run.out;
  EXPECT_NE(prepare, std::string::npos);
  EXPECT_NE(running, std::string::npos);
  EXPECT_NE(cleared, std::string::npos);
  EXPECT_EQ(IndexOf(lines, " 0x1000 T"), std::string::npos);
}

TEST(RunControlScript, MemoryHaltsNameTheAddress) {
  TempDir dir;
  const std::string script = "SET faketarget\nLOAD prog.bin\nFTHALT -52 0x1234 ;after 2\nG\n"
                             "FTHALT -52 0x1234 7 ;after 2\nG\nFTLOG\n";
  auto run = Script(dir, script);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  EXPECT_NE(IndexOf(lines, "Bus Error at [1234]"), std::string::npos) << run.out;
  EXPECT_NE(IndexOf(lines, "Bus Error at [1234:7]"), std::string::npos) << run.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Run"), 2); // the two starts: halted for good

  // An automatic test run shows the text and runs on: the second G finds the program running.
  run = Script(dir, script, {{"AUTOTEST", "ON"}});
  lines = Lines(run.out);
  size_t first = IndexOf(lines, "Bus Error at [1234]");
  EXPECT_NE(first, std::string::npos) << run.out;
  EXPECT_NE(IndexOf(lines, "Target is already running", first), std::string::npos) << run.out;
  // One start and a restart after each halt (the second halt came while it ran on).
  EXPECT_NE(IndexOf(lines, "Bus Error at [1234:7]", first), std::string::npos) << run.out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Run"), 3) << run.out;
}

// A halt with the same code as the one before is news after every start: each shows its text.
TEST(RunControlScript, RepeatedHaltIsReportedAfterEachStart) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nLOAD prog.bin\nFTHALT -52 0x1234\nG\nFTHALT -52 0x1234\nG\n"
                         "FTHALT -52 0x1234\nG\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Bus Error at [1234]"), 3) << run.out;
  EXPECT_EQ(IndexOf(lines, "Target is already running"), std::string::npos) << run.out;
}

TEST(RunControlScript, TraceAndStepOver) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nLOAD prog.bin\nT ,3\nT 0x1000\nT ,0\nT ,70000\nP\nFTLOG\n");
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = Lines(run.out);
  // Three steps from 0x1000: 0x1002, 0x1004, then over the three-byte call to 0x1007 (RTS).
  size_t regs = IndexOf(lines, "A=0x0 B=0x0 X=0x0 SP=0x0 PC=0x1007 CCR=0x0 ");
  ASSERT_NE(regs, std::string::npos) << run.out;
  EXPECT_EQ(lines[regs + 1], "");
  EXPECT_EQ(lines[regs + 2], "001007 3D        RTS");
  // T 0x1000 sets the program counter and makes one step.
  size_t one = IndexOf(lines, "A=0x0 B=0x0 X=0x0 SP=0x0 PC=0x1002 CCR=0x0 ", regs);
  ASSERT_NE(one, std::string::npos) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '^'), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "count must be between 1 and 65535"), 2);
  // P at 0x1002 (not a call) makes one step: 0x1004.
  EXPECT_NE(IndexOf(lines, "A=0x0 B=0x0 X=0x0 SP=0x0 PC=0x1004 CCR=0x0 ", one), std::string::npos) << run.out;
  size_t setPC = IndexOf(lines, "SetPC 0x1000");
  EXPECT_NE(setPC, std::string::npos);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Step"), 5); // three, one, and the step of P
}

TEST(RunControlScript, GoWhileRunningKeepsTheProgramCounter) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nLOAD prog.bin\nFTHALT -9 0x1000 ;after 1000\nG\nFTLOG\nGO 0x100\n"
                         "FTLOG\nS\nS\n");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  size_t already = IndexOf(lines, "Target is already running");
  ASSERT_NE(already, std::string::npos) << run.out;
  EXPECT_EQ(IndexOf(lines, "SetPC 0x100", already), std::string::npos);
  size_t stopping = IndexOf(lines, "STOPPING", already);
  ASSERT_NE(stopping, std::string::npos);
  EXPECT_NE(IndexOf(lines, "HALT", stopping), std::string::npos);
  EXPECT_NE(IndexOf(lines, "Target is not running", stopping), std::string::npos);
}

TEST(RunControlScript, StartFailsWhenBreakpointsDoNotFit) {
  TempDir dir;
  auto run = Script(dir, "SET faketarget\nLOAD prog.bin\nBS 0x1000\nFTFAIL bp\nG\nFTLOG\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Error: Not all  breakpoints can be set.\nPlease remove some of them so that the "
                         "target can be started."),
            std::string::npos)
      << run.err;
  EXPECT_EQ(IndexOf(Lines(run.out), "Run"), std::string::npos);
}

TEST(RunControlScript, VersionAndHelp) {
  TempDir dir;
  auto run = Script(dir, "VER\nHELP\n");
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Zantro Engine    2.0.48");
  EXPECT_EQ(lines[1], "Zantro Engine:");
  EXPECT_EQ(lines[2], "  LF            Opens a log file");
  EXPECT_NE(IndexOf(lines, "  BS            Sets breakpoint"), std::string::npos);
  for (const char *hidden : {"  VER ", "  PRINTF ", "  HELP ", "  PAUSETEST "})
    EXPECT_EQ(run.out.find(hidden), std::string::npos) << hidden;
  run = Script(dir, "PAUSETEST\nPAUSETEST x\n");
  EXPECT_NE(run.err.find("Test Pause: Next test statement?"), std::string::npos);
  EXPECT_NE(run.out.find("No such command: pausetest"), std::string::npos);
}

// ---- Through the interface ----

struct Box {
  std::string text, title;
  unsigned flags;
};
std::vector<Box> gBoxes;
int gBoxAnswer = IDOK;
int RecordBox(const char *text, const char *title, unsigned flags) {
  gBoxes.push_back({text, title, flags});
  return gBoxAnswer;
}

// Records the events a component receives.
class Recorder : public Component {
public:
  Recorder() : Component("Recorder") {}
  void Update(int event, Argument *) override { events.push_back(event); }
  std::vector<int> events;
};

class ControlSession : public ::testing::Test {
protected:
  void SetUp() override {
    gBoxes.clear();
    gBoxAnswer = IDOK;
    // A test that broke a command (a close attempt, the escape key) leaves the escape flag to no other.
    SetCLEscape(0);
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    TC_Reset();
    list = new CTRLPT_ControlPointList;
    context = new Context(nullptr, list);
    SetTheContext(context);
    recorder = new Recorder;
    context->Include(recorder);
    displayId = RegisterDisplayString(
        [](void *self, const char *text, int) { static_cast<ControlSession *>(self)->output += text; }, this);
    ASSERT_EQ(SetTarget(context, "faketarget", 1), 1);
    target = GetTheTarget();
    ASSERT_EQ(target->SetCpu("fakecpu"), 1);
    // The program of the scripts.
    target->Execute("FTMEM 0x1000 0x12 0x34 0x56 0x78 0x16 0x20 0x00 0x3d 0x00 0x01 0x00 0x02");
    target->SetPC(0x1000);
  }
  void TearDown() override {
    RemoveDisplayString(displayId);
    context->Remove(recorder);
    delete recorder;
    delete context;
    SetTheContext(nullptr);
    delete list;
    TC_TheHooks() = TC_Hooks();
    CTRLPT_Symbols() = CTRLPT_SymbolHooks();
    WN_InstallUiHooks(WN_UiHooks());
    WN_SetHeadless(-1);
    TC_Reset();
    SetCLEscape(0);
  }
  // One hit of the breakpoint at the address: the target runs, then halts there. Answers whether the halt
  // stood (the target stopped) or the program ran on.
  bool Hit(uint32_t address) {
    char line[64];
    std::snprintf(line, sizeof line, "FTHALT -9 0x%x ;after 2", address);
    target->Execute(line);
    RunTarget(context); // running
    RunTarget(context); // the halt
    return !target->IsRunning();
  }
  // One access of the watchpoint at 0x300 (a write to 0x302): answers whether the program stopped.
  bool WatchedAccess() {
    target->Execute("FTHALT -257 0x302 0 ;after 2");
    RunTarget(context);
    RunTarget(context);
    return !target->IsRunning();
  }
  int Stops() const {
    return static_cast<int>(std::count(recorder->events.begin(), recorder->events.end(), EV_TARGET_STOPPED));
  }

  CTRLPT_ControlPointList *list = nullptr;
  Context *context = nullptr;
  Recorder *recorder = nullptr;
  Target *target = nullptr;
  int displayId = -1;
  std::string output;
};

TEST_F(ControlSession, CountingBreakpointWithoutTargetCounters) {
  CTRLPT_BreakPoint *bp = list->GetBP(0x1000);
  bp->SetCurrent(3);
  bp->SetInterval(3);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  std::vector<int> halts;
  for (int hit = 1; hit <= 7; ++hit)
    if (Hit(0x1000)) {
      halts.push_back(hit);
      ASSERT_EQ(StartTarget(context, 0, 0), 1);
    }
  EXPECT_EQ(halts, (std::vector<int>{3, 6}));
  EXPECT_EQ(Stops(), 2); // the silent restarts refresh nothing
  EXPECT_EQ(list->FindBP(0x1000)->GetCurrent(), 2u);
}

TEST_F(ControlSession, CountingBreakpointWithTargetCounters) {
  target->Execute("FTCOUNTERS ON");
  CTRLPT_BreakPoint *bp = list->GetBP(0x1000);
  bp->SetCurrent(3);
  bp->SetInterval(3);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  // The target reports only the hits at which its own counter ran out.
  EXPECT_TRUE(Hit(0x1000));
  EXPECT_EQ(list->FindBP(0x1000)->GetCurrent(), 3u);
}

TEST_F(ControlSession, ZeroCounterFiresInsteadOfWrapping) {
  CTRLPT_BreakPoint *bp = list->GetBP(0x1000);
  bp->SetCurrent(0);
  bp->SetInterval(2);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_TRUE(Hit(0x1000));
  EXPECT_EQ(list->FindBP(0x1000)->GetCurrent(), 2u);
}

TEST_F(ControlSession, FalseConditionRunsOnAndKeepsCounting) {
  CTRLPT_BreakPoint *bp = list->GetBP(0x1000);
  ASSERT_EQ(bp->GetCondition().UpdateCondition("1 == 0"), 1);
  bp->GetCommand().SetCommString("FTMEM 0x3000 0x55");
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_FALSE(Hit(0x1000));
  EXPECT_EQ(list->FindBP(0x1000)->GetCurrent(), 1u);
  uint32_t mark = 0;
  target->ReadByte(0x3000, 0, &mark, 0);
  EXPECT_EQ(mark, 0u); // the command did not run
  EXPECT_EQ(Stops(), 0);
  ASSERT_EQ(list->FindBP(0x1000)->GetCondition().UpdateCondition("2 > 1"), 1);
  EXPECT_TRUE(Hit(0x1000));
  target->ReadByte(0x3000, 0, &mark, 0);
  EXPECT_EQ(mark, 0x55u); // now it did
}

TEST_F(ControlSession, FailingCommandOffersItsDeletion) {
  CTRLPT_BreakPoint *bp = list->GetBP(0x1000);
  bp->GetCommand().SetCommString("nosuchcommand %s%n");
  gBoxAnswer = IDCANCEL;
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_TRUE(Hit(0x1000));
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].title, "WARNING");
  EXPECT_EQ(gBoxes[0].text,
            "Current control point has a bad command :\n'nosuchcommand %s%n'\n\nDo you want to "
            "delete the command ?");
  EXPECT_STREQ(list->FindBP(0x1000)->GetCommand().GetCommString(), "nosuchcommand %s%n");
  gBoxAnswer = IDOK;
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_TRUE(Hit(0x1000));
  EXPECT_EQ(list->FindBP(0x1000)->GetCommand().GetCommString(), nullptr);
}

TEST_F(ControlSession, TemporaryBreakpointFiresOnceAndIsGone) {
  list->SetTemporaryBreakpoint(0x1000, 0);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_TRUE(Hit(0x1000));
  EXPECT_EQ(list->FindBP(0x1000), nullptr);
}

TEST_F(ControlSession, RunToADisabledBreakpointPutsItBack) {
  CTRLPT_BreakPoint *bp = list->GetBP(0x1004);
  bp->SetDisableControlPoint(1);
  bp->SetCurrent(2);
  bp->SetInterval(5);
  bp->GetCondition().UpdateCondition("x > 1");
  bp->GetCommand().SetCommString("BD");
  CTRLPT_BreakPoint before(*bp);
  ASSERT_EQ(RunToLocation(context, 0x1004, 0), 1);
  CTRLPT_BreakPoint *temporary = list->FindBP(0x1004);
  ASSERT_NE(temporary, nullptr);
  EXPECT_EQ(temporary->GetKind(), BP_TEMPORARY);
  EXPECT_EQ(temporary->GetDisableControlPoint(), 0);
  EXPECT_TRUE(Hit(0x1004));
  CTRLPT_BreakPoint *after = list->FindBP(0x1004);
  ASSERT_NE(after, nullptr);
  EXPECT_TRUE(*after == before);
  EXPECT_EQ(after->GetDisableControlPoint(), 1);
  EXPECT_EQ(after->GetCurrent(), 2u);
  EXPECT_EQ(after->GetInterval(), 5u);
  EXPECT_STREQ(after->GetCondition().GetCondString(), "x > 1");
  EXPECT_STREQ(after->GetCommand().GetCommString(), "BD");

  // A start that fails puts it back at once.
  target->Execute("FTFAIL run");
  EXPECT_EQ(RunToLocation(context, 0x1004, 0), 0);
  ASSERT_NE(list->FindBP(0x1004), nullptr);
  EXPECT_EQ(list->FindBP(0x1004)->GetDisableControlPoint(), 1);
  EXPECT_EQ(list->FindBP(0x1004)->GetInterval(), 5u);
}

TEST_F(ControlSession, StepOverACallRunsToTheReturnAddress) {
  target->SetPC(0x1004); // CALL $2000
  ASSERT_EQ(AssemblyStepOverTarget(context), 1);
  EXPECT_TRUE(target->IsRunning());
  ASSERT_NE(list->FindBP(0x1007), nullptr);
  EXPECT_EQ(list->FindBP(0x1007)->GetKind(), BP_TEMPORARY);
  EXPECT_TRUE(Hit(0x1007));
  EXPECT_EQ(list->FindBP(0x1007), nullptr);
  EXPECT_NE(output.find("STOPPED"), std::string::npos);
}

// Step out runs to the return address in the caller's frame: a halt there with the stack pointer still on
// the return address (a deeper call returning to the same address) runs on; once the return has taken the
// address off the stack, it stops.
TEST_F(ControlSession, StepOutRunsToTheCaller) {
  target->Execute("FTMEM 0x800 0x10 0x07");
  target->SetRegister(3, 0x800);
  target->SetPC(0x2000);
  ASSERT_EQ(AssemblyStepOutTarget(context), 1);
  EXPECT_NE(list->FindBP(0x1007), nullptr);
  EXPECT_FALSE(Hit(0x1007));
  target->SetRegister(3, 0x802);
  EXPECT_TRUE(Hit(0x1007));
  EXPECT_EQ(list->Breakpoints().size(), 0u);
}

TEST_F(ControlSession, SourceStepsEndAtAStatementOrAfterTheLimit) {
  // Without a symbol table every address starts a statement: one instruction.
  target->Execute("FTLOG");
  ASSERT_EQ(StepTarget(context), 1);
  uint32_t pc = 0;
  target->GetPC(&pc);
  EXPECT_EQ(pc, 0x1002u);
  EXPECT_NE(output.find("STEPPED"), std::string::npos);

  // No statement starts anywhere: the step stops after the 101st instruction.
  TC_TheHooks().isStatementStart = [](uint32_t) { return 0; };
  target->Execute("FTMEM 0x3000 0x12 0x34");
  target->SetPC(0x3000);
  target->Execute("FTLOG");
  output.clear();
  ASSERT_EQ(StepTarget(context), 1);
  target->Execute("FTLOG");
  std::vector<std::string> lines = Lines(output);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Step"), 101);

  // Over a call: a run to the address after it, which the next halt ends with the source step done.
  TC_TheHooks().isStatementStart = [](uint32_t address) { return address == 0x1007 ? 1 : 0; };
  target->SetPC(0x1004);
  int started = 0;
  ASSERT_EQ(StepOverTarget(context, &started), 1);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(target->IsRunning());
  EXPECT_TRUE(Hit(0x1007));
  EXPECT_EQ(list->Breakpoints().size(), 0u);
}

TEST_F(ControlSession, WatchpointHitsCountAndTemporaryOnesGo) {
  CTRLPT_Symbols().loaded = [] { return 1; };
  CTRLPT_WatchPoint *wp = list->SetWatchPoint(0x300, 4, 2, nullptr);
  ASSERT_NE(wp, nullptr);
  wp->SetCurrent(2);
  wp->SetInterval(2);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_FALSE(WatchedAccess());
  EXPECT_TRUE(WatchedAccess());
  EXPECT_NE(output.find("Watchpoint at [302]"), std::string::npos) << output;
  EXPECT_EQ(list->FindWP(0x300)->GetCurrent(), 2u);
  list->FindWP(0x300)->SetInterval(0);
  list->FindWP(0x300)->SetCurrent(1);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_TRUE(WatchedAccess());
  EXPECT_EQ(list->FindWP(0x300), nullptr);
}

// A temporary watchpoint with a condition stays until an access where the condition holds.
TEST_F(ControlSession, ATemporaryWatchpointWaitsForItsCondition) {
  CTRLPT_Symbols().loaded = [] { return 1; };
  CTRLPT_WatchPoint *wp = list->SetWatchPoint(0x300, 4, 2, nullptr);
  ASSERT_NE(wp, nullptr);
  wp->SetInterval(0);
  ASSERT_EQ(wp->GetCondition().UpdateCondition("1 == 0"), 1);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_FALSE(WatchedAccess());
  EXPECT_FALSE(WatchedAccess());
  ASSERT_NE(list->FindWP(0x300), nullptr);
  EXPECT_EQ(list->FindWP(0x300)->GetCurrent(), 1u);
  ASSERT_EQ(list->FindWP(0x300)->GetCondition().UpdateCondition("2 > 1"), 1);
  EXPECT_TRUE(WatchedAccess());
  EXPECT_EQ(list->FindWP(0x300), nullptr);
}

TEST_F(ControlSession, ResetAndRestart) {
  static uint32_t entry = 0x1004;
  TC_TheHooks().entryPoint = [](uint32_t *address) { return *address = entry, 1; };
  ASSERT_EQ(RestartTarget(context), 1);
  EXPECT_NE(output.find("RESTARTED"), std::string::npos);
  uint32_t pc = 0;
  target->GetPC(&pc);
  EXPECT_EQ(pc, entry);
  EXPECT_NE(std::count(recorder->events.begin(), recorder->events.end(), EV_TARGET_RESET), 0);
  EXPECT_EQ(ResetTarget(), 1);
  EXPECT_FALSE(target->IsRunning());
}

TEST_F(ControlSession, HaltTexts) {
  CTRLPT_Symbols().variableAt = [](uint32_t address, std::string &name, std::string &module, uint32_t &start,
                                   uint32_t &size) {
    if (address != 0x1234)
      return 0;
    name = "counter", module = "main", start = address, size = 2;
    return 1;
  };
  struct Case {
    const char *script;
    int state;
    const char *text;
  } cases[] = {
      {nullptr, -9, "Breakpoint"},
      {nullptr, -29, "RESET"},
      {nullptr, -27, "Exception: -27"},
      {nullptr, 5, "Exception: Vector 5"},
      {nullptr, 0, "RUNNING"},
      {nullptr, -55, "Reset Vector undefined"},
      {"FTHALT -53 0x1234 3", -53, "MEM_WATCH at [1234:3] (counter)"},
      {"FTHALT -49 0x20", -49, "Read undefined at [20]"},
      {"FTHALT -52", -52, "Bus Error"},
  };
  for (const Case &c : cases) {
    if (c.script) {
      target->Execute(c.script);
      target->Run();
      int state = 0;
      uint32_t pc = 0;
      target->PollState(&state, &pc);
    }
    EXPECT_EQ(TC_HaltText(c.state), c.text);
  }
}

TEST_F(ControlSession, LoadTargetPlaysTheFilesAroundTheLoad) {
  static std::vector<std::string> calls;
  calls.clear();
  TempDir dir;
  dir.Write("preload.cmd", "");
  dir.Write("PostLoad.CMD", "");
  std::string working = GetWorkingDir();
  SetWorkingDir(dir.Path().c_str());
  TC_TheHooks().replay = [](const char *path) {
    calls.push_back("play " + fs::path(path).filename().string());
    return 1;
  };
  static Recorder *events;
  events = recorder;
  static bool loadSucceeds;
  loadSucceeds = true;
  TC_TheHooks().loadApplication = [](Target *target, const char *path, int flags) {
    calls.push_back("load " + fs::path(path).filename().string() + " " + std::to_string(flags));
    EXPECT_NE(std::count(events->events.begin(), events->events.end(), EV_TARGET_RESET), 0);
    return loadSucceeds && target ? 1 : 0;
  };
  list->GetBP(0x10);
  std::string program = dir.Path() + "/prog.bin";
  EXPECT_EQ(LoadTarget(context, program.c_str(), 3), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"play preload.cmd", "load prog.bin 3", "play PostLoad.CMD"}));
  EXPECT_EQ(list->Breakpoints().size(), 0u);
  EXPECT_NE(std::count(recorder->events.begin(), recorder->events.end(), EV_APPLICATION_LOADED), 0);
  EXPECT_EQ(TC_CurrentAppName(), program);
  EXPECT_EQ(std::string(GetAbsFileDir()), dir.Path());

  calls.clear();
  recorder->events.clear();
  loadSucceeds = false;
  EXPECT_EQ(LoadTarget(context, program.c_str(), 1), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"play preload.cmd", "load prog.bin 1"}));
  EXPECT_EQ(std::count(recorder->events.begin(), recorder->events.end(), EV_APPLICATION_LOADED), 0);
  EXPECT_EQ(std::string(GetAbsFileDir()), "");
  SetWorkingDir(working.c_str());
}

TEST_F(ControlSession, StepsAndStartsNeedACpuAndAnIdleTarget) {
  target->Execute("FTHALT -9 0x1000 ;after 100");
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  EXPECT_EQ(StartTarget(context, 0, 0), 0);
  EXPECT_NE(output.find("RUNNING ALREADY"), std::string::npos);
  EXPECT_EQ(AssemblyStepTarget(context), 0);
  EXPECT_EQ(StepTarget(context), 0);
  StopTarget(context);
  RunTarget(context);
  target->FreeCpu();
  EXPECT_EQ(StartTarget(context, 0, 0), 0);
  EXPECT_EQ(AssemblyStepTarget(context), 0);
  EXPECT_EQ(RunToLocation(context, 0x10, 0), 0);
}

TEST_F(ControlSession, CloseAttemptWhileACommandRuns) {
  EXPECT_EQ(TC_CloseAttempt(0, "Zantro can not be closed while a command is executed"), 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].title, "WARNING");
  EXPECT_EQ(gBoxes[0].flags & MB_ICONMASK, static_cast<unsigned>(MB_ICONEXCLAMATION));
  EXPECT_EQ(TC_CloseAttempt(0, nullptr), 0);
  EXPECT_EQ(TC_CloseAttempt(1, "x"), 1);
  EXPECT_EQ(gBoxes.size(), 1u);
}

// The rounds of a long command poll the target every time but take the window messages (and with them the
// repainting) only once the pump interval has passed; Pass takes them every time.
TEST_F(ControlSession, RoundsPollEveryTimeAndPumpByTime) {
  static int pumps;
  pumps = 0;
  TC_TheHooks().pump = [](int, const char *) { return ++pumps, 1; };
  ASSERT_EQ(Pass(0, nullptr), 1);
  ASSERT_EQ(Pass(0, nullptr), 1);
  EXPECT_EQ(pumps, 2);
  target->Execute("FTLOG");
  output.clear();
  uint32_t start = SD_GetTime();
  constexpr int kRounds = 2000;
  for (int i = 0; i < kRounds; ++i)
    EXPECT_EQ(TC_PassRound(0, nullptr), 1);
  uint32_t elapsed = SD_GetTime() - start;
  EXPECT_LE(pumps - 2, int(elapsed / TC_PUMP_INTERVAL_MS) + 1) << elapsed << " ms";
  target->Execute("FTLOG");
  size_t polls = 0;
  for (size_t at = output.find("PollState\n"); at != std::string::npos;
       at = output.find("PollState\n", at + 1))
    ++polls;
  EXPECT_EQ(polls, size_t(kRounds));
  // The next pump comes once the interval has passed.
  pumps = 0;
  uint32_t from = SD_GetTime();
  while (pumps == 0 && SD_GetTime() - from < 10000)
    TC_PassRound(0, nullptr);
  EXPECT_EQ(pumps, 1);
}

// A long SAVE lets the window turn as it goes (by time, as every long command does) and stops at the escape
// key, as DB does; a range past the target's memory goes ahead only when the user says yes.
TEST_F(ControlSession, SaveTurnsTheWindowAndStopsAtEscape) {
  TempDir dir;
  static int pumps;
  pumps = 0;
  TC_TheHooks().pump = [](int, const char *) {
    ++pumps;
    SetCLEscape(1);
    return 1;
  };
  target->Execute("FTINFO 0 0xFF");
  gBoxAnswer = IDYES;
  // Left alone, the whole 16 MB would take minutes: the first turn of the window stops it.
  EXPECT_EQ(ExecuteBaseCmdCommand(("SAVE 0..0xFFFFFF \"" + dir.Path() + "/big.sx\"").c_str()), 0) << output;
  SetCLEscape(0);
  ASSERT_EQ(gBoxes.size(), 1u) << output;
  EXPECT_EQ(gBoxes[0].flags, static_cast<unsigned>(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
  EXPECT_EQ(pumps, 1);
  size_t at = output.find("Error: SAVE stopped at ");
  ASSERT_NE(at, std::string::npos) << output;
  uint32_t stopped = uint32_t(std::stoul(output.substr(at + 23), nullptr, 16));
  EXPECT_LT(stopped, 0xFFFFFFu);
  // A SAVE stopped part-way puts no file in place: what stood there before (here nothing) stays.
  EXPECT_FALSE(fs::exists(dir.Path() + "/big.sx"));
  for (const auto &entry : fs::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string().rfind("big.sx", 0), 0u) << "left behind: " << entry.path();

  // No, and the file is not touched.
  gBoxAnswer = IDNO;
  EXPECT_EQ(ExecuteBaseCmdCommand(("SAVE 0..0x100 \"" + dir.Path() + "/no.sx\"").c_str()), 0);
  EXPECT_FALSE(fs::exists(dir.Path() + "/no.sx"));
  EXPECT_EQ(pumps, 1);
}

TEST_F(ControlSession, ReplacingTheTargetDeletesThePoints) {
  list->GetBP(0x10);
  ASSERT_EQ(SetTarget(context, "faketarget", 1), 1);
  EXPECT_EQ(list->Breakpoints().size(), 0u);
  EXPECT_NE(GetTheTarget(), nullptr);
  char name[64];
  GetCurrentTargetName(name, sizeof name);
  EXPECT_STREQ(name, "faketarget");
  list->GetBP(0x20);
  CloseComponent(GetTheTarget());
  EXPECT_EQ(list->Breakpoints().size(), 0u);
}

// ---- The list itself ----

TEST(ControlPointList, AccessTypeNamesAndConditions) {
  CTRLPT_ControlPointList list;
  EXPECT_STREQ(list.CPTypeName(0), "Read/Write");
  EXPECT_STREQ(list.CPTypeName(2), "Write");
  EXPECT_EQ(list.CPTypeName(3), nullptr);
  EXPECT_EQ(list.CPValue("Write"), 2);
  EXPECT_EQ(list.CPValue("write"), -1);

  CTRLPT_Condition condition;
  EXPECT_EQ(condition.UpdateCondition("a > 2"), 1);
  EXPECT_EQ(condition.UpdateCondition("a +"), 0);
  EXPECT_STREQ(condition.GetCondString(), "a > 2");
  EXPECT_EQ(condition.UpdateCondition("1 2"), 0);
  // What the names will reach at the stop is not looked at when the condition is set: only its form.
  for (const char *text : {"*(p + 2) == 3", "(*pp)->k == 1", "&(p->m) - q == 2", "**pp", "(q + 1)[2].a.b[0]"})
    EXPECT_EQ(condition.UpdateCondition(text), 1) << text;
  EXPECT_EQ(condition.UpdateCondition("(*pp)-> == 1"), 0);
  // What its own constants make undefined is refused as E says it; what depends on the names' values at
  // the stop is not, nor a text that is no expression.
  struct Case {
    const char *text;
    int taken;
    const char *refusal;
  } cases[] = {{"gl / 0 == 1", 0, "division by 0"},
               {"gl % (2 - 2)", 0, "division by 0"},
               {"gl / (double)0", 0, "division by 0"},
               {"1 << 32", 0, "the shift count 32 is out of the range 0..31"},
               {"gl >> -1 == 0", 0, "the shift count -1 is out of the range 0..31"},
               {"gl / (gl - 1) == 1", 1, ""},
               {"gl << (n - 40)", 1, ""},
               {"-gl / -(gl + 1)", 1, ""},
               {"gl == 0x100000000", 1, ""},
               {"a + / 0", 0, ""}};
  for (const Case &c : cases) {
    std::string refusal = "none";
    EXPECT_EQ(condition.UpdateCondition(c.text, &refusal), c.taken) << c.text;
    EXPECT_EQ(refusal, c.taken ? "none" : c.refusal) << c.text;
  }
  EXPECT_EQ(condition.UpdateCondition(""), 1);
  EXPECT_EQ(condition.GetCondString(), nullptr);
  EXPECT_EQ(condition.EvalCondition(), 1);
  condition.SetCondString("nosuchname == 1");
  EXPECT_EQ(condition.EvalCondition(), 0); // no longer evaluates: false
  condition.SetDisabled(1);
  EXPECT_EQ(condition.EvalCondition(), 1);
}

TEST(ControlPointList, OrderCoverageAndIcons) {
  CTRLPT_ControlPointList list;
  list.GetBP(0x30);
  list.GetBP(0x10);
  list.GetBP(0x20);
  EXPECT_EQ(list.GetBP(0x10), list.FindBP(0x10)); // never two at one address
  std::vector<uint32_t> order;
  for (CTRLPT_BreakPoint *bp : list.Breakpoints())
    order.push_back(bp->GetAddress());
  EXPECT_EQ(order, (std::vector<uint32_t>{0x10, 0x20, 0x30}));

  struct Case {
    int kind, disabled;
    uint32_t interval;
    const char *condition;
    int icon;
  } cases[] = {{0, 0, 0, nullptr, 0}, {1, 0, 1, nullptr, 1}, {1, 0, 1, "1", 2},     {0, 0, 0, "1", 2},
               {1, 0, 2, nullptr, 4}, {1, 1, 1, "1", 5},     {1, 1, 1, nullptr, 6}, {0, 1, 0, nullptr, 7},
               {1, 1, 3, nullptr, 8}, {1, 2, 1, nullptr, 1}, {5, 0, 1, nullptr, -1}};
  for (const Case &c : cases) {
    CTRLPT_BreakPoint *bp = list.FindBP(0x10);
    bp->SetKind(c.kind);
    bp->SetDisableControlPoint(c.disabled);
    bp->SetInterval(c.interval);
    bp->GetCondition().SetCondString(c.condition);
    int kind = -1, icon = 99;
    EXPECT_EQ(list.IsBreakPoint(0x10, &kind, icon), 1);
    EXPECT_EQ(icon, c.icon) << c.kind << " " << c.disabled << " " << c.interval;
  }
  EXPECT_EQ(list.GetIcon(0), 140);
  EXPECT_EQ(list.GetIcon(10), 0);

  // Making a temporary point permanent gives it an interval again.
  list.SetTemporaryBreakpoint(0x40, 0);
  EXPECT_EQ(list.FindBP(0x40)->GetInterval(), 0u);
  list.SetPermanentBreakpoint(0x40);
  EXPECT_EQ(list.FindBP(0x40)->GetKind(), BP_PERMANENT);
  EXPECT_EQ(list.FindBP(0x40)->GetInterval(), 1u);

  CTRLPT_BreakPoint copy(*list.FindBP(0x20));
  EXPECT_EQ(list.DeleteBreakpoint(copy), 1);
  EXPECT_EQ(list.DeleteBreakpoint(copy), 0);
}

TEST(ControlPointList, WatchpointsNeedSymbolsAndOverlap) {
  CTRLPT_ControlPointList list;
  EXPECT_EQ(list.GetWP(0x100, 4, 1, nullptr), nullptr); // no symbol table
  CTRLPT_Symbols().loaded = [] { return 1; };
  CTRLPT_Symbols().variableAt = [](uint32_t address, std::string &name, std::string &module, uint32_t &start,
                                   uint32_t &size) {
    name = "buffer", module = "io", start = 0x100, size = 4;
    return address >= 0x100 && address < 0x104 ? 1 : 0;
  };
  CTRLPT_WatchPoint *wp = list.GetWP(0x100, 4, -3, nullptr);
  ASSERT_NE(wp, nullptr);
  EXPECT_STREQ(wp->GetpName(), "buffer");
  EXPECT_STREQ(wp->GetmName(), "io");
  EXPECT_EQ(wp->GetCPType(), 0);
  CTRLPT_WatchPoint *other = list.GetWP(0x200, 0, 2, nullptr);
  EXPECT_STREQ(other->GetpName(), "---");
  EXPECT_EQ(other->GetSize(), 1);
  int access = -1, disabled = -1;
  EXPECT_EQ(list.IntersectWatchpoint(0xFE, 0x101, &access, &disabled), 1);
  EXPECT_EQ(list.IntersectWatchpoint(0x104, &access, &disabled), 0);
  // Ranges around the watchpoint at 0x100..0x103: overlapping at one end, holding it wholly, beside it.
  struct Range {
    uint32_t from, to;
    int found;
  } ranges[] = {{0xF0, 0x110, 1}, {0x100, 0x104, 1}, {0x101, 0x103, 1}, {0x103, 0x110, 1},
                {0xF0, 0x100, 0}, {0x104, 0x110, 0}, {0xFF, 0x101, 1}};
  for (const Range &r : ranges)
    EXPECT_EQ(list.IntersectWatchpoint(r.from, r.to, &access, &disabled), r.found) << r.from << ".." << r.to;
  EXPECT_EQ(list.IntersectWatchpoint(0x200, &access, &disabled), 1);
  EXPECT_EQ(access, 2);
  list.DeleteSetWatchpoints(0x102, 0x102);
  EXPECT_EQ(list.Watchpoints().size(), 1u);
  list.DeleteSetWatchpoints(0x150, 0);
  EXPECT_EQ(list.Watchpoints().size(), 0u);
  CTRLPT_Symbols() = CTRLPT_SymbolHooks();
}

// ---- The breakpoint file ----

class BreakpointFile : public ControlSession {
protected:
  void SetUp() override {
    ControlSession::SetUp();
    TC_TheHooks().loadApplication = [](Target *, const char *, int) { return 1; };
    TC_TheHooks().replay = nullptr;
    setenv("ABSPATH", dir.Path().c_str(), 1);
    unsetenv("BPTFILE");
    std::string app = dir.Path() + "/demo.abs";
    ASSERT_EQ(LoadTarget(context, app.c_str(), 3), 1);
  }
  void TearDown() override {
    unsetenv("ABSPATH");
    unsetenv("BPTFILE");
    ControlSession::TearDown();
  }
  TempDir dir;
};

// The symbols of the breakpoint file's tests: one procedure, main's loop, at 0x2000..0x20FF.
int MainLoop(uint32_t address, std::string &module, std::string &procedure, uint32_t &start, uint32_t &size) {
  if (address < 0x2000 || address >= 0x2100)
    return 0;
  module = "main", procedure = "loop", start = 0x2000, size = 0x100;
  return 1;
}

// A point without a procedure keeps the code it was set on: the four bytes before it (unmapped memory reads
// 0 here) and those of its instruction (the fake cpu's DC.W at 0x1000, 0x12 0x34).
TEST_F(BreakpointFile, LinesOfTheBreakpoints) {
  list->SetTemporaryBreakpoint(0x1000, 0);
  ASSERT_EQ(list->Save(), 1);
  EXPECT_EQ(dir.Read("demo.bpt"), "savebp on\nBS 0x1000 T E;code=\"00000000/1234\";\n");

  CTRLPT_Symbols().procedureAt = MainLoop;
  CTRLPT_BreakPoint *bp = list->GetBP(0x2010);
  bp->GetCondition().SetCondString("s == \"a\\b\"");
  bp->GetCommand().SetCommString("E 1");
  bp->GetCommand().SetDisabled(1);
  bp->SetCurrent(2);
  bp->SetInterval(4);
  bp->SetsSize(7);
  CTRLPT_BreakPoint *plain = list->GetBP(0xABCDEF);
  plain->SetInterval(4); // current 1 at the last step of a count: the interval stays
  plain->SetDisableControlPoint(1);
  ASSERT_EQ(list->Save(), 1);
  EXPECT_EQ(dir.Read("demo.bpt"),
            "savebp on\n"
            "BS 0x1000 T E;code=\"00000000/1234\";\n"
            "BS &main:loop+16 P E;cond=\"s == \\\"a\\\\b\\\"\" E;cmd=\"E 1\" D;cur=2 inter=4;"
            "cdSz=256 srSz=7\n"
            "BS 0xABCDEF P D;cur=1 inter=4;code=\"00000000/0000\";\n");

  list->SetSaveBreakpoints(0);
  list->Save();
  EXPECT_EQ(dir.Read("demo.bpt"), "savebp off\n");

  std::string longCondition(5000, '1');
  plain->GetCondition().SetCondString(longCondition.c_str());
  EXPECT_NE(CTRLPT_ControlPointList::FormatBrkptStr(*plain).find(longCondition), std::string::npos);
  char *line = nullptr;
  EXPECT_EQ(CTRLPT_ControlPointList::FormatBrkptStr(&line, plain), 1);
  EXPECT_GT(std::strlen(line), 5000u);
  std::free(line);
  EXPECT_EQ(CTRLPT_ControlPointList::FormatBrkptStr(&line, nullptr), 0);
}

TEST_F(BreakpointFile, SwitchedOffWritesNothing) {
  setenv("BPTFILE", "OFF", 1); // the values compare case-sensitively
  list->GetBP(0x10);
  EXPECT_EQ(list->Save(), 1);
  EXPECT_FALSE(fs::exists(dir.Path() + "/demo.bpt"));
}

// The breakpoint file with the base commands, which its lines are, answered as the driver answers them.
class ReplayedPoints : public BreakpointFile {
protected:
  class Commands : public Component {
  public:
    Commands() : Component("TervalaBase") {}
    int Execute(const char *line) override { return ExecCommandTableH(this, line, BaseCommandTable()); }
  };
  void SetUp() override {
    BreakpointFile::SetUp();
    context->Include(&commands);
  }
  void TearDown() override {
    context->Remove(&commands);
    BreakpointFile::TearDown();
  }
  Commands commands;
};

// The points the file sets after a LOAD give way once to a BS at their address, the BS's definition
// replacing theirs; a point the session set, or changed, refuses the BS as before (and so changes nothing).
TEST_F(ReplayedPoints, GiveWayToBSOnce) {
  // The second line at 0x1004 is refused by the first: a file sets no point twice.
  dir.Write("demo.bpt", "savebp on\nBS 0x1000 P E;\nBS 0x1004 P E;cond=\"1 == 1\" E;\nBS 0x1004 T E;\n"
                        "BS 0x1008 P D;cmd=\"E 1\" E;cur=3 inter=3;\nBS 0x100C P E;\n");
  // What LOAD does after it has loaded the program (a LOAD here would first write the file of the points
  // it holds).
  EXPECT_EQ(list->Restore(dir.Path() + "/demo.abs"), 0);
  ASSERT_EQ(list->Breakpoints().size(), 4u);
  EXPECT_NE(list->FindBP(0x1004)->GetCondition().GetCondString(), nullptr);
  EXPECT_EQ(list->FindBP(0x1004)->GetKind(), BP_PERMANENT);
  list->SetPermanentBreakpoint(0x100C); // set again from a window: the user's point now
  ASSERT_EQ(ExecuteCmd("BS 0x1010"), 1);
  struct Case {
    const char *line;
    int answer;
    int kind;
    uint32_t current;
    bool condition, command, disabled;
  };
  const Case cases[] = {
      {"BS 0x1000 T", 1, BP_TEMPORARY, 1, false, false, false},
      {"BS 0x1000 P", 0, BP_TEMPORARY, 1, false, false, false}, // once only
      {"BS 0x1004 P E;cur=2 inter=2;", 1, BP_PERMANENT, 2, false, false, false},
      {"BS 0x1008", 1, BP_PERMANENT, 1, false, false, false},
      {"BS 0x1008 P D;", 0, BP_PERMANENT, 1, false, false, false},
      {"BS 0x100C T", 0, BP_PERMANENT, 1, false, false, false},
      {"BS 0x1010 T", 0, BP_PERMANENT, 1, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ExecuteCmd(c.line), c.answer);
    ASSERT_EQ(list->Breakpoints().size(), 5u);
    const CTRLPT_BreakPoint *bp = list->FindBP(uint32_t(std::stoul(c.line + 3, nullptr, 16)));
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->GetKind(), c.kind);
    EXPECT_EQ(bp->GetCurrent(), c.current);
    EXPECT_EQ(bp->GetCondition().GetCondString() != nullptr, c.condition);
    EXPECT_EQ(bp->GetCommand().GetCommString() != nullptr, c.command);
    EXPECT_EQ(bp->GetDisableControlPoint() != 0, c.disabled);
  }
}

// The target's limit counts the point that gives way no more: a full list of replayed points still takes
// a BS at one of their addresses.
TEST_F(ReplayedPoints, AFullListStillTakesABSAtOne) {
  const int most = target->GetMaxBreakpoints();
  std::string file = "savebp on\n";
  for (int i = 0; i < most; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "BS 0x%X P E;\n", 0x1000 + 2 * i);
    file += line;
  }
  dir.Write("demo.bpt", file);
  ASSERT_EQ(list->Restore(dir.Path() + "/demo.abs"), 1);
  ASSERT_EQ(list->EnabledBreakpoints(), most);
  EXPECT_EQ(ExecuteCmd("BS 0x1000 P E;cond=\"1 == 1\" E;"), 1);
  EXPECT_NE(list->FindBP(0x1000)->GetCondition().GetCondString(), nullptr);
  EXPECT_EQ(ExecuteCmd("BS 0x3000"), 0); // a new one is still one too many
  EXPECT_EQ(list->EnabledBreakpoints(), most);
}

// The procedure of the program at 0x1000 (DC.W, DC.W, CALL, RTS, DC.W, DC.W: instructions at 0x1000, 0x1002,
// 0x1004, 0x1007, 0x1008 and 0x100A) for the judgement of breakpoint addresses, of the size the test sets.
uint32_t gProgramSize = 12;
int ProgramProcedure(uint32_t address, std::string &module, std::string &procedure, uint32_t &start,
                     uint32_t &size) {
  if (address < 0x1000 || address - 0x1000 >= gProgramSize)
    return 0;
  module = "prog", procedure = "main", start = 0x1000, size = gProgramSize;
  return 1;
}

// A breakpoint past an instruction's first byte would change the instruction: the cpu's disassembler walks
// the procedure from its start, whole or (a long one) as far as the address. BS refuses such an address, a
// start refuses a point that came there another way, and while the program runs (its code holding break
// opcodes) the starts read when it stood judge a BS.
TEST_F(ReplayedPoints, NoBreakpointInsideAnInstruction) {
  CTRLPT_Symbols().procedureAt = ProgramProcedure;
  struct Case {
    uint32_t address;
    bool inside;
    uint32_t instruction;
  };
  const Case cases[] = {{0x1000, false, 0},     {0x1001, true, 0x1000}, {0x1004, false, 0},
                        {0x1005, true, 0x1004}, {0x1006, true, 0x1004}, {0x1007, false, 0},
                        {0x100B, true, 0x100A}, {0xFFF, false, 0}};
  for (uint32_t size : {12u, 0x2000u}) {
    gProgramSize = size;
    for (const Case &c : cases) {
      SCOPED_TRACE(std::to_string(size) + " bytes, " + std::to_string(c.address));
      uint32_t instruction = 0;
      EXPECT_EQ(TC_InsideInstruction(c.address, &instruction), c.inside);
      if (c.inside) {
        EXPECT_EQ(instruction, c.instruction);
      }
    }
  }
  gProgramSize = 12;
  output.clear();
  EXPECT_EQ(ExecuteCmd("BS 0x1005"), 0);
  EXPECT_EQ(list->FindBP(0x1005), nullptr);
  // A point of the dialog's making: the start is refused, and says why.
  CTRLPT_BreakPoint dialogs(BP_PERMANENT, 5, 12, 0, 0, 0x1005, 1, "main", "prog", 0, CTRLPT_Condition(),
                            CTRLPT_Command(), 1, 1);
  list->InsertBreakpoint(&dialogs);
  EXPECT_EQ(StartTarget(context, 0, 0), 0);
  EXPECT_FALSE(target->IsRunning());
  EXPECT_NE(output.find("Error: 0x1005 lies inside the instruction at 0x1004 (main+4): a breakpoint there "
                        "would change the program"),
            std::string::npos)
      << output;
  list->DeleteOneBreakpoint(0x1005, 0);
  ASSERT_EQ(ExecuteCmd("BS 0x1004"), 1);
  ASSERT_EQ(StartTarget(context, 0, 0), 1);
  ASSERT_TRUE(target->IsRunning());
  target->Execute("FTMEM 0x1004 0x00 0x00"); // as a break opcode shows while the program runs
  EXPECT_EQ(ExecuteCmd("BS 0x1006"), 0);
  EXPECT_EQ(ExecuteCmd("BS 0x1007"), 1);
}

// Save and Restore keep every kind of point as it was: each line read back sets the same point, and the file
// written again is the same. A point that goes after its first stop (interval 0) stays one.
TEST_F(ReplayedPoints, EveryKindOfPointComesBackTheSame) {
  struct Kind {
    int kind, disabled;
    const char *condition;
    int conditionDisabled;
    const char *command;
    int commandDisabled;
    uint32_t current, interval;
  };
  const Kind kinds[] = {
      {BP_PERMANENT, 0, nullptr, 0, nullptr, 0, 1, 1}, {BP_TEMPORARY, 0, nullptr, 0, nullptr, 0, 1, 0},
      {BP_TEMPORARY, 1, nullptr, 0, nullptr, 0, 3, 0}, {BP_PERMANENT, 1, nullptr, 0, nullptr, 0, 1, 1},
      {BP_PERMANENT, 0, nullptr, 0, nullptr, 0, 1, 0}, {BP_PERMANENT, 0, nullptr, 0, nullptr, 0, 2, 0},
      {BP_PERMANENT, 0, nullptr, 0, nullptr, 0, 3, 3}, {BP_PERMANENT, 0, nullptr, 0, nullptr, 0, 1, 4},
      {BP_PERMANENT, 0, nullptr, 0, nullptr, 0, 4, 1}, {BP_PERMANENT, 0, "1 == 1", 1, "E 1", 0, 2, 5},
      {BP_TEMPORARY, 0, "2 > 1", 0, "E 2", 1, 1, 0},   {BP_PERMANENT, 1, nullptr, 0, "E \"a\\b\"", 0, 1, 1},
  };
  for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
    const Kind &k = kinds[i];
    CTRLPT_BreakPoint *bp = list->GetBP(0x1000 + 2 * uint32_t(i));
    bp->SetKind(k.kind);
    bp->SetDisableControlPoint(k.disabled);
    bp->GetCondition().SetCondString(k.condition);
    bp->GetCondition().SetDisabled(k.conditionDisabled);
    bp->GetCommand().SetCommString(k.command);
    bp->GetCommand().SetDisabled(k.commandDisabled);
    bp->SetCurrent(k.current);
    bp->SetInterval(k.interval);
  }
  ASSERT_EQ(list->Save(), 1);
  const std::string saved = dir.Read("demo.bpt");
  EXPECT_NE(saved.find("BS 0x1008 P E;cur=1 inter=0;code=\"1620003D/0001\";\n"), std::string::npos) << saved;
  list->DeleteAllBreakpoints();
  ASSERT_EQ(list->Restore(dir.Path() + "/demo.abs"), 1) << output;
  std::vector<CTRLPT_BreakPoint *> points = list->Breakpoints();
  ASSERT_EQ(points.size(), sizeof kinds / sizeof kinds[0]) << saved;
  for (size_t i = 0; i < points.size(); ++i) {
    const Kind &k = kinds[i];
    const CTRLPT_BreakPoint &bp = *points[i];
    SCOPED_TRACE(CTRLPT_ControlPointList::FormatBrkptStr(bp));
    EXPECT_EQ(bp.GetAddress(), 0x1000 + 2 * i);
    EXPECT_EQ(bp.GetKind(), k.kind);
    EXPECT_EQ(bp.IsTemporary(), k.kind == BP_TEMPORARY || k.interval == 0);
    EXPECT_EQ(bp.GetDisableControlPoint(), k.disabled);
    EXPECT_STREQ(bp.GetCondition().GetCondString(), k.condition);
    EXPECT_EQ(bp.GetCondition().GetDisabled(), k.condition ? k.conditionDisabled : 0);
    EXPECT_STREQ(bp.GetCommand().GetCommString(), k.command);
    EXPECT_EQ(bp.GetCommand().GetDisabled(), k.command ? k.commandDisabled : 0);
    EXPECT_EQ(bp.GetCurrent(), k.current);
    // A temporary point's interval of 0 is its kind's: read back, the kind says it.
    if (k.kind == BP_PERMANENT || k.current != 1) {
      EXPECT_EQ(bp.GetInterval(), k.interval);
    }
  }
  ASSERT_EQ(list->Save(), 1);
  EXPECT_EQ(dir.Read("demo.bpt"), saved);
}

// A line that sets nothing stays in the file for the build it was saved for, until a point of this session
// takes its place or BC * clears it. A file that others may write is passed over whole, and not written over.
TEST_F(ReplayedPoints, KeptLinesGoWhenReplacedOrCleared) {
  const std::string gone = "BS &gone:alpha+2 P E;cmd=\"E 1\" E;cdSz=12";
  const std::string loop = "BS &main:loop+16 P E;cdSz=256";
  dir.Write("demo.bpt", "savebp on\n" + gone + "\n" + loop + "\nBS 0x1000 P E;\n");
  EXPECT_EQ(list->Restore(dir.Path() + "/demo.abs"), 0);
  ASSERT_EQ(list->Breakpoints().size(), 1u);
  ASSERT_EQ(list->Save(), 1);
  // The point of a line of an earlier version, set by its rules, is written back with its code.
  const std::string at1000 = "BS 0x1000 P E;code=\"00000000/1234\";";
  EXPECT_EQ(dir.Read("demo.bpt"), "savebp on\n" + at1000 + "\n" + gone + "\n" + loop + "\n");
  // The user sets a point at main's loop+16 in this build: the kept line gives way to it.
  CTRLPT_Symbols().procedureAt = MainLoop;
  list->GetBP(0x2010);
  ASSERT_EQ(list->Save(), 1);
  EXPECT_EQ(dir.Read("demo.bpt"),
            "savebp on\n" + at1000 + "\nBS &main:loop+16 P E;cdSz=256 \n" + gone + "\n");
  EXPECT_EQ(ExecuteCmd("BC *"), 1);
  ASSERT_EQ(list->Save(), 1);
  EXPECT_EQ(dir.Read("demo.bpt"), "savebp on\n");

  // Others may write it: it sets nothing, turns no saving off, and is not written over, each said once.
  const std::string theirs = "savebp off\n" + gone + "\nBS 0x1000 P E;cmd=\"E 2\" E;\n";
  dir.Write("demo.bpt", theirs);
  ASSERT_EQ(chmod((dir.Path() + "/demo.bpt").c_str(), 0666), 0);
  output.clear();
  EXPECT_EQ(list->Restore(dir.Path() + "/demo.abs"), 0);
  EXPECT_TRUE(list->Breakpoints().empty());
  EXPECT_EQ(list->GetSaveBreakpoints(), 1);
  list->GetBP(0x2010);
  ASSERT_EQ(list->Save(), 1);
  ASSERT_EQ(list->Save(), 1);
  EXPECT_EQ(dir.Read("demo.bpt"), theirs);
  const std::string path = dir.Path() + "/demo.bpt";
  for (const std::string &line :
       {"Breakpoints not taken from " + path + ": its group and others may write it (mode 0666). ",
        "Breakpoints not saved in " + path +
            ": its group and others may write it (mode 0666); the file stays"}) {
    EXPECT_NE(output.find(line), std::string::npos) << output;
    EXPECT_EQ(output.find(line), output.rfind(line)) << output;
  }
  // Errors, as for a settings file passed over.
  EXPECT_EQ(output.find("Warning: Breakpoints"), std::string::npos) << output;
}

// A line saved with the code of its point (the four bytes before it, its instruction's) sets it only where
// the target holds those bytes, in either case of letter; a line without the clause keeps the rules of the
// files of earlier versions. A damaged clause sets nothing and says so. A point not set is a warning, never
// an error, and its line stays in the file.
TEST_F(ReplayedPoints, ACodeClauseSetsThePointOnlyOntoItsCode) {
  CTRLPT_Symbols().procedureAt = ProgramProcedure;
  const std::string damaged = " has a damaged code clause (code=";
  struct Case {
    std::string line;
    uint32_t address;
    bool set;
    std::string said;
  } cases[] = {
      {"BS 0x1004 P E;code=\"12345678/162000\";", 0x1004, true, ""},
      {"BS 0x1007 T E;code=\"78162000/3d\";", 0x1007, true, ""},
      {"BS 0x1004 P E;", 0x1004, true, ""},
      {"BS 0x1004 P E;code=\"12345678/162001\";", 0x1004, false,
       "Warning: the code at 0x1004 changed since the breakpoint was saved (12345678/162001, now "
       "12345678/162000): 0x1004 not set\n"},
      {"BS 0x1002 P E;code=\"12345678/162000\";", 0x1002, false,
       "Warning: the code at 0x1002 changed since the breakpoint was saved (12345678/162000, now "
       "00001234/567816): 0x1002 not set\n"},
      // The same bytes inside an instruction of a procedure that the symbols know: not set there.
      {"BS 0x1006 P E;code=\"56781620/003D\";", 0x1006, false,
       "Warning: 0x1006 lies inside the instruction at 0x1004 of the program loaded: not set\n"},
      {"BS 0x1004 P E;code=\"ZZ345678/162000\";", 0x1004, false,
       "Warning: 0x1004" + damaged + "\"ZZ345678/162000\"): not set\n"},
      {"BS 0x1004 P E;code=\"162000\";", 0x1004, false,
       "Warning: 0x1004" + damaged + "\"162000\"): not set\n"},
      {"BS 0x1004 P E;code=\"1234567/8162000\";", 0x1004, false, "Warning: 0x1004" + damaged},
      {"BS 0x1004 P E;code=\"12345678/\";", 0x1004, false, "Warning: 0x1004" + damaged},
      {"BS 0x1004 P E;code=\"" + std::string(34, '0') + "/16\";", 0x1004, false, "Warning: 0x1004" + damaged},
      {"BS 0x1004 P E;code=162000;", 0x1004, false,
       "Warning: breakpoint file " + dir.Path() +
           "/demo.bpt, line 2, not set: BS 0x1004 P E;code=162000;: string expected\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    list->DeleteAllBreakpoints();
    list->ForgetKeptLines();
    dir.Write("demo.bpt", "savebp on\n" + c.line + "\n");
    output.clear();
    WN_ClearErrorShown();
    EXPECT_EQ(list->Restore(dir.Path() + "/demo.abs"), c.set ? 1 : 0);
    EXPECT_EQ(list->FindBP(c.address) != nullptr, c.set);
    EXPECT_EQ(list->Breakpoints().size(), c.set ? 1u : 0u);
    if (c.set) {
      EXPECT_EQ(output, "");
    } else {
      EXPECT_NE(output.find(c.said), std::string::npos) << output;
    }
    EXPECT_EQ(WN_ErrorShown(), 0) << output;
    ASSERT_EQ(list->Save(), 1);
    if (!c.set) {
      EXPECT_NE(dir.Read("demo.bpt").find(c.line + "\n"), std::string::npos);
    }
  }
}

// ---- The command record ----

// Only with a record to read: the record family writes it.
bool HasCommandRecord() {
  for (const Disp_CmdTableH *row = BaseCommandTable(); row->name[0]; ++row)
    if (DSC_Same(row->name, "CR"))
      return row->handler != nullptr;
  return false;
}

TEST(CommandRecord, RunControlLinesAreRecorded) {
  if (!HasCommandRecord())
    GTEST_SKIP() << "no command record in this library";
  TempDir dir;
  auto run = Script(dir, "CR rec.txt\nSET faketarget\nLOAD prog.bin\nG\nS\nP\nBS 0x1004\nBC 0x1004\nNOCR\n");
  std::string record = dir.Read("rec.txt");
  for (const char *line :
       {"set faketarget\n", "load prog.bin\n", "G\ng\nwait ;s\n", "S\ns\n", "P\np 0x", "bc 0x1004"})
    EXPECT_NE(record.find(line), std::string::npos) << line << "\n" << record;
  EXPECT_EQ(record.find("\nt 0x"), std::string::npos) << record;
}

} // namespace
