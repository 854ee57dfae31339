// The debugger's own run control on real execution, in this process: the real station target, cpu
// plug-in and loader loaded from the program folder, the client library, launcher and protocol module
// beside them, and the simulated station executing the linked Corla example. What no command reaches
// (step out, run to a location, the procedure window's call chain, a watchpoint set as the watchpoint
// dialog sets it) is driven through the functions that the menus and windows call.
#include "chainfixture.h"

#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/tests/programs.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/procedure/procedure.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using harness::WaitUntil;
using stationtest::StationChain;

class RunChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    // The FENNICKA is server type 0.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name : {"corla.cpu", "objread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    fs::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
    map_ = testsupport::ReadFile(std::string(FIXTURES_DIR) + "/demo.map");
    for (const char *name : {"main", "Loop", "Delay", "Counter"})
      at_[name] = programs::MapAddress(map_, name);
    wintest::PrepareWindowTests();
    WN_SetHeadless(1);
  }
  void TearDown() override {
    EndSession();
    WN_SetHeadless(-1);
    StationChain::TearDown();
  }

  // A session of this process on the simulated station (its options), with the example loaded.
  void StartSession(const std::vector<std::string> &station, std::map<std::string, std::string> env = {}) {
    sim_ = std::make_unique<harness::TcpSim>(station);
    ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    env["COMDEV"] = sim_->address;
    env["MCUID"] = "0x3C4";
    env["XDG_RUNTIME_DIR"] = dir_.path() + "/run";
    env["XDG_CONFIG_HOME"] = dir_.path();
    for (const auto &[key, value] : env) {
      setenv(key.c_str(), value.c_str(), 1);
      env_.push_back(key);
    }
    PE_Init();
    SetApplicationDir(dir_.path().c_str());
    TC_Reset();
    list_ = new CTRLPT_ControlPointList;
    table_ = new SymbolTable;
    context_ = new Context(table_, list_);
    SetTheContext(context_);
    ASSERT_EQ(SetTarget(context_, "kobrin", 1), 1);
    ASSERT_EQ(LoadTarget(context_, "demo.abs", 3), 1);
    target_ = GetTheTarget();
    ASSERT_NE(target_, nullptr);
  }
  void EndSession() {
    if (!context_)
      return;
    // As the main frame ends a session: the control points and the symbol table (which frees its loader)
    // go first, then the context frees the rest.
    ExecuteCmd("EXIT");
    SetTarget(context_, nullptr, 0);
    TC_Reset();
    delete list_;
    delete table_;
    delete context_;
    SetTheContext(nullptr);
    context_ = nullptr;
    for (const std::string &key : env_)
      unsetenv(key.c_str());
    EXPECT_EQ(chdir(cwd_), 0);
  }

  // Polls as the idle turns do until the target stops; its pc.
  uint32_t WaitForHalt() {
    EXPECT_TRUE(WaitUntil([&] { return !RunTarget(context_); }, 20000));
    uint32_t pc = 0;
    target_->GetPC(&pc);
    return pc;
  }
  uint32_t Register(int index) {
    uint32_t value = 0;
    target_->GetRegister(index, &value);
    return value;
  }
  uint32_t Byte(uint32_t address) {
    uint32_t value = 0;
    target_->ReadByte(address, 0, &value, 2);
    return value;
  }
  // Runs from the start to main, as G with a breakpoint at main does.
  void RunToMain() {
    list_->SetPermanentBreakpoint(at_["main"]);
    ASSERT_EQ(StartTarget(context_, 0, 0), 1);
    ASSERT_EQ(WaitForHalt(), at_["main"]);
    list_->DeleteOneBreakpoint(at_["main"], 0);
  }

  std::string map_;
  std::map<std::string, uint32_t> at_;
  std::unique_ptr<harness::TcpSim> sim_;
  CTRLPT_ControlPointList *list_ = nullptr;
  SymbolTable *table_ = nullptr;
  Context *context_ = nullptr;
  Target *target_ = nullptr;
  char cwd_[4096] = "";
  std::vector<std::string> env_;
};

std::vector<std::string> SolvoArgs() { return {"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"}; }

// Stopped at a breakpoint in Delay, the procedure window shows the chain Delay, main, Loop; step out runs
// to the return address in main (after the call), and a second step out to the one in Loop.
TEST_F(RunChain, CallChainInTheProcedureWindowAndStepOut) {
  StartSession(SolvoArgs());
  list_->SetPermanentBreakpoint(at_["Delay"]);
  ASSERT_EQ(StartTarget(context_, 0, 0), 1);
  ASSERT_EQ(WaitForHalt(), at_["Delay"]);
  EXPECT_EQ(Register(9), 0x10FBu); // two return addresses on the stack below 0x10FF
  list_->DeleteOneBreakpoint(at_["Delay"], 0);
  {
    wintest::TestFrame frame(300, 200);
    auto *window = new ProcedureComponent;
    context_->Include(window);
    frame.Open(window);
    window->Update(EV_TARGET_STOPPED, nullptr);
    std::vector<std::string> lines;
    for (ListNode *n = window->Doc()->Chain()->First(); n; n = n->next)
      lines.push_back(n->name);
    EXPECT_EQ(lines, (std::vector<std::string>{"Delay ()", "main ()", "Loop ()"}));
    fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
    EXPECT_TRUE(window->View()->grab().save(
        QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/procedure_call_chain.png")));
    context_->Remove(window);
    delete window;
  }
  // main: LDX, LDY, LDAA, STAA, BNE (12 bytes), JSR Delay (3); Loop: JSR main (3), BRA Loop.
  ASSERT_EQ(AssemblyStepOutTarget(context_), 1);
  EXPECT_EQ(WaitForHalt(), at_["main"] + 15);
  EXPECT_EQ(Register(1), 0u); // Delay counted B down to 0
  EXPECT_EQ(Register(9), 0x10FDu);
  ASSERT_EQ(AssemblyStepOutTarget(context_), 1);
  EXPECT_EQ(WaitForHalt(), at_["Loop"] + 3);
  EXPECT_EQ(Byte(at_["Counter"]), 1u);
}

// Run to a location (the source and assembly windows' "run to cursor"): from main to the INC after the
// call, with the greeting copied by then and Counter not yet counted; the temporary breakpoint goes.
TEST_F(RunChain, RunToALocation) {
  StartSession(SolvoArgs());
  RunToMain();
  uint32_t increment = at_["main"] + 15;
  ASSERT_EQ(RunToLocation(context_, increment, 1), 1);
  EXPECT_EQ(WaitForHalt(), increment);
  EXPECT_EQ(Byte(at_["Counter"]), 0u);
  EXPECT_EQ(Byte(at_["Counter"] + 1), 'H');
  EXPECT_EQ(Byte(at_["Counter"] + 12), 'a');
  EXPECT_EQ(list_->FindBP(increment), nullptr);
}

// A breakpoint in Delay that counts three hits: the program passes it twice unseen (the halt does not
// stand and the target runs on) and stops at the third call, after main counted two runs; swapped in as
// an opcode on a SOLVO, in the station's own table on a FENNICKA (which halts on the breakpoint's address,
// not after it).
TEST_F(RunChain, ACountingBreakpointStopsAtItsThirdHit) {
  for (const std::vector<std::string> &station :
       {SolvoArgs(), std::vector<std::string>{"--modifier", "16", "--probe", "0x3C4"}}) {
    SCOPED_TRACE(station[1]);
    StartSession(station);
    RunToMain();
    list_->SetPermanentBreakpoint(at_["Delay"]);
    CTRLPT_BreakPoint *bp = list_->FindBP(at_["Delay"]);
    ASSERT_NE(bp, nullptr);
    bp->SetCurrent(3);
    bp->SetInterval(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(StartTarget(context_, 0, 0), 1);
    EXPECT_EQ(WaitForHalt(), at_["Delay"]);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Byte(at_["Counter"]), 2u);
    EXPECT_EQ(bp->GetCurrent(), 3u);
    EXPECT_NE(out.find("Breakpoint\n"), std::string::npos) << out;
    EndSession();
  }
}

// A write watchpoint on Counter, set through the control point list as the watchpoint dialog sets it; the
// list writes it into the target before each run: the program stops right after the INC that stores
// Counter, and again at the next run's store. A FENNICKA finds the access in its bus analyzer's recording
// and reports a watchpoint with the address, which the status names by the variable there; a SOLVO's
// breakpoint module breaks into background at the access it watches, which the target reports as the
// watchpoint's halt, not as one at a breakpoint that it did not set.
TEST_F(RunChain, AWatchpointStopsAfterTheStore) {
  struct Case {
    std::vector<std::string> station;
    std::map<std::string, std::string> env;
    const char *status;
  };
  const Case cases[] = {
      {{"--modifier", "16", "--probe", "0x3C4"}, {}, "Watchpoint at [1000] (Counter)\n"},
      {{"--modifier", "1", "--probe", "0x3C4"}, {}, "Watchpoint at [1000] (Counter)\n"},
      {{"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0", "--bp-module", "20"},
       {{"HWBPMODULEADR", "0x20"}},
       "Watchpoint at [1000] (Counter)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    StartSession(c.station, c.env);
    RunToMain();
    // Access type 2 is "Write" among the list's names.
    CTRLPT_WatchPoint *wp = list_->SetWatchPoint(at_["Counter"], 1, 2, nullptr);
    ASSERT_NE(wp, nullptr);
    EXPECT_STREQ(wp->GetpName(), "Counter");
    for (uint32_t counter : {1u, 2u}) {
      testing::internal::CaptureStdout();
      ASSERT_EQ(StartTarget(context_, 0, 0), 1);
      uint32_t pc = WaitForHalt();
      std::string out = testing::internal::GetCapturedStdout();
      // INC Counter is three bytes after the call at main + 12; the RTS follows.
      EXPECT_EQ(pc, at_["main"] + 18);
      EXPECT_EQ(Byte(at_["Counter"]), counter);
      EXPECT_NE(out.find(c.status), std::string::npos) << out;
    }
    EXPECT_EQ(list_->Watchpoints().size(), 1u);
    EndSession();
  }
}

} // namespace
