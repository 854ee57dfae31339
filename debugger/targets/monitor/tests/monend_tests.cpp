// End to end: the debugger's headless driver with tellmon.tgt, the Corla cpu plug-in and the object-file
// loader from its folder, and monsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "debugger/targets/common/tests/programs.h"
#include "debugger/targets/monitor/tests/monsim_process.h"
#include "linker/tests/absimage.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

struct Debugger {
  testsupport::TempDir work{"tellmonwork"};

  Debugger() {
    for (const char *name : {"demo.abs", "demo.SX", "demo.map"})
      fs::copy_file(std::string(FIXTURES_DIR) + "/" + name, work / name);
  }

  // Runs the script with the headless driver, or with the main program's -C; `env` adds settings or replaces
  // those below (nullopt removes one).
  testsupport::RunResult Run(const Monsim &sim, const std::string &script, bool mainProgram = false,
                             const std::map<std::string, std::optional<std::string>> &env = {}) {
    testsupport::WriteFile(work / "script.cmd", script);
    testsupport::RunOptions options;
    options.cwd = work.path();
    options.env["COM1"] = sim.slave;
    options.env["MCUID"] = "0x3C1";
    // The simulated monitor may answer late on a busy machine: every reply and echo time-out gets a fifth of
    // a second more.
    options.env["SLAVEDELAY"] = "200";
    options.env["QT_QPA_PLATFORM"] = "offscreen";
    options.env["XDG_CONFIG_HOME"] = work.path();
    for (const auto &[key, value] : env)
      options.env[key] = value;
    options.timeLimitSeconds = 60;
    if (mainProgram)
      return testsupport::RunProgram(std::string(TOOLSET_BIN_DIR) + "/tervala", {"-C", work / "script.cmd"},
                                     options);
    return testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {work / "script.cmd"},
                                   options);
  }
};

using fixturefiles::MapAddress;
using fixturefiles::SRecordBytes;

// --help lists every option and ends at once, without opening a pseudo-terminal; an unknown option and an
// option without its value are refused.
TEST(MonsimProgram, HelpListsTheOptionsAndUnknownOnesAreRefused) {
  testsupport::RunOptions quick;
  quick.timeLimitSeconds = 30;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"-b", "19200", "-m", "pod", "--help"}}) {
    auto r = testsupport::RunProgram(MONSIM_PATH, args, quick);
    SCOPED_TRACE(args.size());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: monsim", 0), 0u); // and not the path of a pseudo-terminal
    for (const char *option : {"-b speed", "-m mode", "-l log", "-o image", "-p addr:bytes", "-e first-last",
                               "-n ", "-f ", "-t seconds", "-h, --help"})
      EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  for (const std::vector<std::string> &args : {std::vector<std::string>{"-x"}, {"-t", "5", "-b"}}) {
    auto r = testsupport::RunProgram(MONSIM_PATH, args, quick);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "monsim: unknown option or missing value " + args.back() + " (--help lists the options)\n");
  }
}

TEST(MonitorEndToEnd, LoadRunToMainShowMemoryAndStop) {
  Debugger debugger;
  Monsim sim({"-p", "1000:48656C6C6F"});
  ASSERT_FALSE(sim.slave.empty());
  uint32_t main = MapAddress(testsupport::ReadFile(debugger.work / "demo.map"), "main");
  ASSERT_EQ(main, 0xC00Bu);
  testsupport::RunResult r = debugger.Run(
      sim, "SET tellmon\nLOAD demo.abs\nBS main\nG\nWAIT 20 ;s\nRD\nDB 0x1000..0x1010\nBC main\nG\nS\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Tellmon ready"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Breakpoint"), std::string::npos) << r.out;
  char pc[32];
  std::snprintf(pc, sizeof pc, "PC=0x%X ", main);
  EXPECT_NE(r.out.find(pc), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1000: 00 65 6C 6C 6F 00"), std::string::npos) << r.out; // _Startup cleared Counter
  EXPECT_NE(r.out.find("HALT"), std::string::npos) << r.out;
  sim.Quit();
  std::string image = sim.Image();
  ASSERT_EQ(image.size(), 0x10000u);
  std::map<uint32_t, uint8_t> expected = SRecordBytes(testsupport::ReadFile(debugger.work / "demo.SX"));
  ASSERT_FALSE(expected.empty());
  for (const auto &[address, byte] : expected)
    EXPECT_EQ(static_cast<uint8_t>(image[address]), byte) << std::hex << address;
  std::string log = sim.Received();
  EXPECT_NE(log.find("br 0C00B\\r"), std::string::npos);
  EXPECT_NE(log.find("nobr\\r"), std::string::npos);
}

TEST(MonitorEndToEnd, TheMainProgramPlaysTheSameSession) {
  Debugger debugger;
  Monsim sim({"-p", "1000:48656C6C6F"});
  testsupport::RunResult r = debugger.Run(
      sim, "SET tellmon\nLOAD demo.abs\nBS main\nG\nWAIT 20 ;s\nRD\nDB 0x1000..0x1010\nBC main\nG\nS\n",
      true);
  EXPECT_FALSE(r.timedOut);
  EXPECT_NE(r.out.find("Tellmon ready"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("Breakpoint"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PC=0xC00B "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1000: 00 65 6C 6C 6F 00"), std::string::npos) << r.out; // _Startup cleared Counter
  EXPECT_NE(r.out.find("HALT"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Error in command file"), std::string::npos) << r.err;
  sim.Quit();
  std::string image = sim.Image();
  ASSERT_EQ(image.size(), 0x10000u);
  for (const auto &[address, byte] : SRecordBytes(testsupport::ReadFile(debugger.work / "demo.SX")))
    EXPECT_EQ(static_cast<uint8_t>(image[address]), byte) << std::hex << address;
}

// The monitor ends its lines with carriage returns; standard output gets one line each, as the command
// window shows them, never a bare carriage return that a terminal would overwrite the line with.
TEST(MonitorEndToEnd, MonitorRepliesReachStandardOutputAsLines) {
  Debugger debugger;
  Monsim sim({});
  for (bool mainProgram : {false, true}) {
    testsupport::RunResult r = debugger.Run(sim, "SET tellmon\nPT rd\nVER\n", mainProgram);
    EXPECT_EQ(r.out.find('\r'), std::string::npos) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nPC +SP +X +Y .*NZVC\n4000 0A00 0000 0000 00:00 ")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDevice: CL912B32\nEEPROM: \\$0D00 - \\$0FFF")))
        << r.out;
  }
}

TEST(MonitorEndToEnd, ClosingTheMonitorMidRunEndsTheRunWithAMessage) {
  Debugger debugger;
  Monsim sim({"-b", "57600", "-p", "4000:20FE"}); // BRA *: the program runs until the monitor goes
  testsupport::WriteFile(debugger.work / "project.ini", "[TELLMON]\nBAUDRATE=57600\n");
  std::thread closer([&sim] {
    // Once the program was started (the monitor received "g"), the monitor goes away.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sim.Received().find("g\\r") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sim.Quit();
  });
  auto start = std::chrono::steady_clock::now();
  testsupport::RunResult r = debugger.Run(sim, "SET tellmon\nG\nWAIT 20\nS\nWAIT 5\n");
  closer.join();
  EXPECT_FALSE(r.timedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Communication was lost."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("No link to Target"), std::string::npos) << r.out;
}

// A board that dies (monsim killed) while the program runs: the debugger finds the lost line while the
// command file waits for the run and asks at once whether to reconnect (without a display the answer is
// Abort), and the session ends soon after, not when the wait's time has run out.
TEST(MonitorEndToEnd, ABoardThatDiesWhileTheProgramRunsIsReportedWhileTheFileWaits) {
  Debugger debugger;
  Monsim sim({"-p", "4000:20FE"}); // BRA *: the program runs until the board goes
  std::chrono::steady_clock::time_point killed{};
  std::thread killer([&sim, &killed] {
    // Once the program was started (the monitor received "g"), the board dies.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sim.Received().find("g\\r") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    killed = std::chrono::steady_clock::now();
    sim.Kill();
  });
  testsupport::RunResult r = debugger.Run(
      sim, "SET tellmon\nRS PC=0x4000\nG\nWAIT 600 ;s\nPRINTF(\"waited\\n\")\nT\nG\nEXIT\n", true);
  auto ended = std::chrono::steady_clock::now();
  killer.join();
  EXPECT_FALSE(r.timedOut);
  EXPECT_LT(ended - killed, std::chrono::seconds(8)) << r.out << r.err;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  size_t wait = r.out.find("!WAIT 600 ;s\n");
  ASSERT_NE(wait, std::string::npos) << r.out;
  size_t down = r.out.find("No link to Target", wait);
  EXPECT_NE(down, std::string::npos) << r.out;
  EXPECT_LT(down, r.out.find("waited", wait)) << r.out;
  EXPECT_NE((r.out + r.err).find("Communication was lost."), std::string::npos) << r.out << r.err;
  // Without the board a step or a start is refused with the reason, not played on unknown registers.
  for (const char *command : {"!T\n", "!G\n"}) {
    size_t at = r.out.find(command, wait);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string hungUp = "Error: no target is connected: the line to the board on COM1 was hung up";
    EXPECT_EQ(r.out.compare(at + std::strlen(command), hungUp.size(), hungUp), 0)
        << command << r.out << r.err;
  }
}

// Two sessions, one after the other, on one board: the first ends (EXIT, or killed) while its program runs
// with a counting breakpoint in the monitor, in either of the monitor's modes. The second finds none of it:
// LOAD + BC * + G runs until S stops the program, and its own breakpoint stops it where it was set.
TEST(MonitorEndToEnd, ASessionThatEndsWhileItsProgramRunsLeavesNoBreakpointInTheMonitor) {
  // The process of the debugger that plays the script in `folder`.
  auto debuggerOf = [](const fs::path &folder) -> pid_t {
    const std::string script = (folder / "script.cmd").string();
    for (const auto &entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") == std::string::npos &&
          testsupport::ReadFile(entry.path() / "cmdline").find(std::string("-C") + '\0' + script) !=
              std::string::npos)
        return static_cast<pid_t>(std::stoi(name));
    }
    return -1;
  };
  for (const char *mode : {"evb", "pod"})
    for (bool killed : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (killed ? ", killed" : ", EXIT"));
      Debugger debugger;
      Monsim sim({"-m", mode});
      std::thread killer([&] {
        if (!killed)
          return;
        // The program runs on from its breakpoint's hits: the monitor took the breakpoint and the start
        // more than once.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto starts = [&] {
          std::string received = sim.Received();
          size_t n = 0;
          for (size_t at = received.find("br 0C00B"); at != std::string::npos;
               at = received.find("\\rg\\r", at + 1))
            ++n;
          return n;
        };
        while (starts() < 3 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (pid_t pid = debuggerOf(debugger.work.path()); pid > 0)
          kill(pid, SIGKILL);
      });
      testsupport::RunResult first =
          debugger.Run(sim,
                       std::string("SET tellmon\nLOAD demo.abs\nBS main P E;cur=100000 inter=100000;\nG\n") +
                           (killed ? "WAIT 600\n" : "WAIT 10\nEXIT\n"),
                       true);
      killer.join();
      EXPECT_EQ(first.status, killed ? 128 + SIGKILL : 0) << first.out << first.err;
      testsupport::RunResult second = debugger.Run(
          sim, "SET tellmon\nLOAD demo.abs\nBC *\nG\nWAIT 20 ;s\nS\nBS main\nG\nWAIT 50 ;s\nRD\nEXIT\n",
          true);
      EXPECT_EQ(second.status, 0) << second.out << second.err;
      EXPECT_NE(second.out.find("!S\nSTOPPING\n"), std::string::npos) << second.out;
      EXPECT_EQ(second.out.find("ILLEGAL_BP"), std::string::npos) << second.out;
      size_t again = second.out.find("!G\n", second.out.find("!BS main"));
      ASSERT_NE(again, std::string::npos) << second.out;
      EXPECT_NE(second.out.find("\nBreakpoint\n", again), std::string::npos) << second.out;
      EXPECT_NE(second.out.find("PC=0xC00B ", again), std::string::npos) << second.out;
    }
}

// The board hangs up (its monitor ends, as a board switched off does) at moments of a LOAD: after its first
// download, after its third, when the last (the reset vector) begins, when the pc is set and once the line
// has gone quiet after it (the LOAD's last exchanges done, its windows shown, the LOAD in the second it waits
// before it ends). The LOAD fails at once with the lost line as the reason, and says "Loading failed": the
// command file, which ends with the LOAD, ends as soon as the hang-up was noticed, says that the link was
// lost and fails. It never ends well on a board that went away.
TEST(MonitorEndToEnd, ABoardThatHangsUpDuringLoadFailsTheLoadAtOnce) {
  struct Moment {
    const char *name;
    const char *text; // what the board received last
    int count;        // the how-manieth time
    int quietMs;      // and then nothing more for so long
  };
  const Moment moments[] = {{"after the first download", "S9030000FC", 1, 0},
                            {"after the third download", "S9030000FC", 3, 0},
                            {"as the reset vector goes", "load 0FFFE", 1, 0},
                            {"as the pc is set", "pc C000", 1, 0},
                            {"once the line is quiet after the pc was set", "pc C000", 1, 200}};
  auto came = [](const std::string &received, const Moment &m) {
    int n = 0;
    for (size_t at = received.find(m.text); at != std::string::npos; at = received.find(m.text, at + 1))
      ++n;
    return n >= m.count;
  };
  for (const Moment &moment : moments) {
    SCOPED_TRACE(moment.name);
    Debugger debugger;
    ASSERT_EQ(programs::Build(debugger.work.path(), "blocks", "acorla"), "");
    testsupport::WriteFile(debugger.work / "project.ini", "[TELLMON]\nBAUDRATE=57600\n");
    Monsim sim({"-b", "57600"});
    std::atomic<bool> hungUp{false};
    std::chrono::steady_clock::time_point hungUpAt;
    std::thread board([&] {
      auto now = std::chrono::steady_clock::now;
      auto deadline = now() + std::chrono::seconds(40);
      std::string received = sim.Received(), before;
      auto changed = now();
      while (now() < deadline &&
             !(came(received, moment) && now() - changed >= std::chrono::milliseconds(moment.quietMs))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        before = received;
        received = sim.Received();
        if (received != before)
          changed = now();
      }
      hungUpAt = std::chrono::steady_clock::now();
      sim.Quit();
      hungUp = true;
    });
    testsupport::RunResult r = debugger.Run(sim, "SET tellmon\nLOAD blocks.abs\n", true);
    board.join();
    ASSERT_TRUE(hungUp);
    EXPECT_FALSE(r.timedOut);
    // Noticed at once: the LOAD does not wait out its second after the hang-up.
    EXPECT_LT(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - hungUpAt)
            .count(),
        testsupport::WaitTolerance(500));
    const std::string all = r.out + "\n" + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(r.err.find("Communication was lost. The link to the board is given up: once the board answers "
                         "again, SET tellmon connects it again, and LOAD loads the program again.\n"),
              std::string::npos)
        << all;
    EXPECT_NE(r.err.find("Loading failed"), std::string::npos) << all;
    EXPECT_NE(all.find("no target is connected: the line to the board on COM1 was hung up (the board was "
                       "switched off or unplugged)"),
              std::string::npos)
        << all;
  }
}

// An encoding the Corla does not define (a loop primitive with operation 6) ends the run through the
// MCU's trap: the monitor names its trap exception, and the debugger, which finds no instruction at the pc,
// says that it could not be executed; the register display has the pc on the instruction.
TEST(MonitorEndToEnd, AnUndefinedInstructionHaltsWithTheMonitorsTrapException) {
  Debugger debugger;
  Monsim sim({"-p", "4000:A704C0"});
  testsupport::RunResult r = debugger.Run(sim, "SET tellmon\nRS PC=0x4000\nG\nWAIT 100 ;s\nRD\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  size_t halt = r.out.find("The instruction at 0x4001 could not be executed (illegal opcode)\n");
  ASSERT_NE(halt, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PC=0x4001 ", halt), std::string::npos) << r.out;
}

// The Corla programs with known results, run on the board from reset to Done and read back with DB; then
// P over the example's call of Delay, which the board executes.
TEST(MonitorEndToEnd, ProgramsRunToTheirResultsAndPStepsOverACall) {
  Debugger debugger;
  ASSERT_EQ(programs::Build(debugger.work.path(), "corla", "acorla"), "");
  std::string map = testsupport::ReadFile(debugger.work / "corla.map");
  Monsim sim({});
  testsupport::RunResult r = debugger.Run(
      sim,
      "SET tellmon\nLOAD corla.abs\nBS Done\nG\nWAIT 100 ;s\nRD\nDB &Copied..&Fact+1\nBC Done\n"
      "LOAD demo.abs\nBS main+12\nG\nWAIT 100 ;s\nBC main+12\nP\nWAIT 100 ;s\nDB &Counter..&Counter+0x10\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  char done[32];
  std::snprintf(done, sizeof done, "PC=0x%X ", programs::MapAddress(map, "Done"));
  EXPECT_NE(r.out.find(done), std::string::npos) << r.out;
  // The results, from the dump before the example was loaded.
  std::string first = r.out.substr(0, r.out.find("STARTED", r.out.find("STARTED") + 1));
  EXPECT_EQ(programs::Mismatches(map, first, programs::CorlaResults()), "") << r.out;
  // P ran Delay, which counts B down to 0, and stopped at the INC after the call; the greeting is copied
  // and Counter not yet counted.
  size_t over = r.out.find("STOPPED\n");
  ASSERT_NE(over, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("B=0x0 ", over), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PC=0xC01A ", over), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1000: 00 48 65 6C 6C 6F 2C 20-43 6F 72 6C 61 00 "), std::string::npos) << r.out;
}

// EXIT in startup.cmd (played while the target connects) or reset.cmd (played by the monitor's RESET)
// closes the session once the command that played the file has returned; SET in them cannot take the
// target away under that command and says so, and the session goes on.
TEST(MonitorEndToEnd, CommandFilesThatEndTheSessionOrNameATarget) {
  struct Case {
    const char *file, *line, *script;
    int status;
    bool goesOn, refused;
  };
  const Case cases[] = {
      {"startup.cmd", "EXIT", "SET tellmon\n", 0, false, false},
      {"reset.cmd", "EXIT", "SET tellmon\nRESET\n", 0, false, false},
      {"startup.cmd", "SET tellmon", "SET tellmon\n", 1, true, true},
      {"reset.cmd", "SET tellmon", "SET tellmon\nRESET\n", 1, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    Debugger debugger;
    Monsim sim({"-m", "pod"}); // the monitor's own reset exists in POD mode
    testsupport::WriteFile(debugger.work / c.file, std::string(c.line) + "\n");
    testsupport::RunResult r =
        debugger.Run(sim, std::string(c.script) + "PRINTF(\"script goes on\\n\")\n", true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.out.find("Tellmon ready"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("script goes on") != std::string::npos, c.goesOn) << r.out;
    EXPECT_EQ((r.out + r.err)
                      .find("the target cannot be replaced while it connects, resets or runs a command "
                            "of its own") != std::string::npos,
              c.refused)
        << r.out << r.err;
  }
}

// In EVB mode the board has no reset: RESET says so and what to do instead, fails the session, leaves the PC
// and plays no reset hook; what it advises then starts the program over from its start.
TEST(MonitorEndToEnd, ARefusedResetSaysWhatToDoAndPlaysNoResetHook) {
  Debugger debugger;
  Monsim sim({});
  uint32_t start = MapAddress(testsupport::ReadFile(debugger.work / "demo.map"), "_Startup");
  testsupport::WriteFile(debugger.work / "reset.cmd", "PRINTF(\"reset hook played\\n\")\n");
  testsupport::RunResult r = debugger.Run(
      sim, "SET tellmon\nLOAD demo.abs\nT\nRESET\nRD\nRS PC=_Startup\nRD\nPRINTF(\"script goes on\\n\")\n",
      true);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string refused =
      "The reset command is not available in EVB mode: the board's monitor runs on the "
      "MCU it debugs and cannot reset it; to start the program over, set the PC to its "
      "start (RS PC=<start address>) or LOAD it again\n";
  std::string shown = r.out + r.err;
  size_t said = shown.find(refused);
  ASSERT_NE(said, std::string::npos) << shown;
  EXPECT_EQ(shown.find("EVB mode", said + refused.size()), std::string::npos) << shown; // said once
  EXPECT_EQ(r.out.find("reset hook played"), std::string::npos) << r.out;
  size_t reset = r.out.find("!RESET\n"), advised = r.out.find("!RS PC=_Startup\n");
  ASSERT_NE(reset, std::string::npos) << r.out;
  ASSERT_NE(advised, std::string::npos) << r.out;
  char pc[32];
  std::snprintf(pc, sizeof pc, "PC=0x%X ", start);
  EXPECT_EQ(r.out.substr(reset, advised - reset).find(pc), std::string::npos) << r.out; // the T's PC stays
  EXPECT_NE(r.out.find(pc, advised), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("script goes on"), std::string::npos) << r.out;
}

// In POD mode RESET resets the MCU, says so, and then plays reset.cmd: the reset's status comes before the
// hook, and none of it lands in a line of the hook's output.
TEST(MonitorEndToEnd, AResetIsSaidBeforeItsHookPlays) {
  Debugger debugger;
  Monsim sim({"-m", "pod"});
  testsupport::WriteFile(debugger.work / "reset.cmd",
                         "DB 0xC000..0xC00F\nPRINTF(\"reset hook played\\n\")\n");
  testsupport::RunResult r = debugger.Run(sim, "SET tellmon\nLOAD demo.abs\nRESET\nRD\n", true);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  size_t reset = r.out.find("!RESET\nRESET\n");
  ASSERT_NE(reset, std::string::npos) << r.out;
  size_t hook = r.out.find("executing reset.cmd", reset), played = r.out.find("reset hook played\n", hook);
  ASSERT_NE(played, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(hook, played - hook).find("RESET"), std::string::npos) << r.out;
  // The hook's dump is whole: its line ends where the next command of the hook begins.
  std::map<uint32_t, uint8_t> image = SRecordBytes(testsupport::ReadFile(debugger.work / "demo.SX"));
  std::string line = "\nC000: ";
  for (uint32_t address = 0xC000; address < 0xC010; ++address) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X%c", image[address], address == 0xC007 ? '-' : ' ');
    line += byte;
  }
  size_t dumped = r.out.find(line, hook);
  ASSERT_NE(dumped, std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find('\n', dumped + 1), r.out.find("\n1!PRINTF", dumped)) << r.out;
}

// MCUID mistakes on the board, whose MCU is a Corla: the Id is refused with one message that names it and
// gives a Corla's Id as the example, and nothing asks for an MCU after it; the session goes on without the
// Id and ends with status 1. Unset, the only message is that no MCU list is there, with the same example.
TEST(MonitorEndToEnd, AMistakenMcuIdIsSaidOnceWithABoardsExample) {
  struct Case {
    std::optional<std::string> mcuId;
    const char *message;
  };
  const Case cases[] = {
      {"3C1", "tervala: MCUID=3C1 is not an MCU-Id: write the Id as a whole number, in hexadecimal with 0x "
              "(MCUID=0x3C1 for the board's Corla); it is ignored\n"},
      {"0xC20",
       "tervala: MCUID=0xC20 is the Id of an MCU with the pindar processor, but the board's MCU is a "
       "Corla: set MCUID to the board's Corla MCU-Id (such as 0x3C1); it is ignored\n"},
      {std::nullopt, "tervala: No MCU definition file found (FENNEMCU.INI): set MCUID to the MCU's Id "
                     "(MCUID=0x3C1 for the board's Corla), or name the list in the key Path of the section "
                     "[FENNEMCU] of RAVUZUDE.INI beside the debugger\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mcuId.value_or("unset"));
    Debugger debugger;
    Monsim sim({});
    testsupport::RunResult r = debugger.Run(
        sim, "SET tellmon\nLOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nRD\nEXIT\n", true, {{"MCUID", c.mcuId}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    std::string messages; // the debugger's own lines of the run
    for (size_t at = r.err.find("tervala: "); at != std::string::npos; at = r.err.find("tervala: ", at + 1))
      messages += r.err.substr(at, r.err.find('\n', at) + 1 - at);
    EXPECT_EQ(messages, c.message) << r.err;
    EXPECT_NE(r.out.find("Tellmon ready"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PC=0xC00B "), std::string::npos) << r.out; // the program ran to main
  }
}

// The board's device given in COMDEV, as a station's is, is the line: the session connects on it alone, with
// COM1 naming a file that is no terminal. One that is not there is named at once, with no other line tried
// at every speed (the system's first serial line took 9 s).
TEST(MonitorEndToEnd, TheBoardsDeviceInComdevIsTheOnlyLineTried) {
  Debugger debugger;
  Monsim sim({});
  testsupport::RunResult r =
      debugger.Run(sim, "SET tellmon\nLOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nRD\nEXIT\n", true,
                   {{"COMDEV", sim.slave}, {"COM1", "/dev/null"}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PC=0xC00B "), std::string::npos) << r.out << r.err;

  auto start = std::chrono::steady_clock::now();
  r = debugger.Run(sim, "SET tellmon\nEXIT\n", true, {{"COMDEV", "/dev/pts/nosuch"}, {"COM1", std::nullopt}});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      r.err.find("tervala: Cannot connect the board: the serial port /dev/pts/nosuch (named by COMDEV) did "
                 "not open: No such file or directory\n"),
      std::string::npos)
      << r.err;
}

// A WAIT ;s whose stop does not come in its time says so when it ends, before the next command meets the
// running program.
TEST(MonitorEndToEnd, AWaitThatEndsWithoutAStopSaysSo) {
  Debugger debugger;
  Monsim sim({});
  testsupport::RunResult r =
      debugger.Run(sim, "SET tellmon\nLOAD demo.abs\nG\nWAIT 3 ;s\nRD\nS\nWAIT 20 ;s\nEXIT\n", true);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string said =
      "WAIT ended after 0.3 s without a stop: the program still runs (S stops it; a longer "
      "WAIT waits longer)\n";
  size_t at = r.out.find(said);
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_LT(at, r.out.find("!RD")) << r.out;
  EXPECT_EQ(r.out.find(said, at + 1), std::string::npos) << r.out; // the WAIT after S met the stop
  EXPECT_NE(r.out.find("Error: CPU is running", at), std::string::npos) << r.out; // RD's
}

// The board's RESET (POD mode) keeps the counts of the breakpoints, whether the program has run to a point
// before or not: the next run stops at the third hit of main again (the start-up code cleared Counter, so it
// is 2 there), not at the first, and the breakpoint file keeps the counts.
TEST(MonitorEndToEnd, AResetKeepsTheCountsOfTheBreakpoints) {
  struct Case {
    const char *before; // what runs before the reset
  };
  for (const Case &c : {Case{""}, Case{"G\nWAIT 100 ;s\n"}, Case{"G\nWAIT 100 ;s\nT\n"}}) {
    SCOPED_TRACE(c.before);
    Debugger debugger;
    Monsim sim({"-m", "pod"});
    uint32_t counter = MapAddress(testsupport::ReadFile(debugger.work / "demo.map"), "Counter");
    std::string script = std::string("SET tellmon\nLOAD demo.abs\nBS main P E;cur=3 inter=3;\n") + c.before +
                         "RESET\nBD\nG\nWAIT 100 ;s\nRD\nDB &Counter\nEXIT\n";
    testsupport::RunResult r = debugger.Run(sim, script, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t reset = r.out.find("!RESET");
    ASSERT_NE(reset, std::string::npos) << r.out;
    size_t list = r.out.find("!BD\n", reset), run = r.out.find("!G\n", reset);
    ASSERT_NE(run, std::string::npos) << r.out;
    EXPECT_NE(r.out.substr(list, run - list).find(" P cur=3 inter=3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("PC=0xC00B ", run), std::string::npos) << r.out;
    size_t dump = r.out.find("!DB &Counter", run);
    ASSERT_NE(dump, std::string::npos) << r.out;
    EXPECT_EQ(programs::DumpBytes(r.out.substr(dump))[counter], 2u) << r.out;
    EXPECT_NE(testsupport::ReadFile(debugger.work / "demo.bpt").find("E;cur=3 inter=3;"), std::string::npos);
  }
}

// A Pindar program on the Corla board: the load stops with a message naming the program's processor and the
// board's Corla (with its Id, or without one when MCUID named an MCU of another family, which is ignored),
// the board keeps its Corla plug-in, and the session goes on, with the program loaded before, its symbols
// and its breakpoint.
TEST(MonitorEndToEnd, AProgramForAnotherProcessorIsNotLoaded) {
  struct Case {
    const char *mcuId, *board;
  };
  for (const Case &c :
       {Case{"0x3C1", "the board's MCU (Id 3C1) is a Corla"}, Case{"0xC20", "the board's MCU is a Corla"}}) {
    SCOPED_TRACE(c.mcuId);
    Debugger debugger;
    ASSERT_EQ(programs::Build(debugger.work.path(), "pindar", "apindar"), "");
    uint32_t main = MapAddress(testsupport::ReadFile(debugger.work / "demo.map"), "main");
    Monsim sim({});
    testsupport::RunResult r = debugger.Run(
        sim, "SET tellmon\nLOAD demo.abs\nBS main\nLOAD pindar.abs\nBD\nE main ;X\nG\nWAIT 50 ;s\nRD\n", true,
        {{"MCUID", c.mcuId}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err)
                  .find("Error: pindar.abs is for the pindar processor, but " + std::string(c.board) +
                        ": load a program built for the corla\n"),
              std::string::npos)
        << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("(Id 000)"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("Loading failed"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(" IX=0x"), std::string::npos) << r.out;
    char line[64];
    std::snprintf(line, sizeof line, "!BD\nmain 0x%x P\n", main);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    std::snprintf(line, sizeof line, "!E main ;X\n =%X\n", main);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nBreakpoint\n"), std::string::npos) << r.out;
    std::snprintf(line, sizeof line, "\nPC=0x%X ", main);
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  }
}

// A banked Corla program (far code in page 0x30) on the board, whose monitor reaches 0..FFFF only and which
// has no BankWindow: LOAD of the absolute file, LOAD and SREC of its S-records each say that the board takes
// no banked programs, whatever Corla MCUID says, and none advises a page window the board cannot be given.
// Each writes nothing: the program loaded before keeps its code (the banked one's unpaged code lies at the
// same address) and its symbols.
TEST(MonitorEndToEnd, ABankedProgramIsRefusedAsNoneTheBoardTakes) {
  Debugger debugger;
  ASSERT_EQ(programs::Build(debugger.work.path(), "banked", "acorla", "-Mb"), "");
  const std::string refused = "the board takes no banked programs (its monitor reaches the addresses 0..FFFF "
                              "only): link the program without pages, or debug it on the station with "
                              "BankWindow\n";
  for (const char *mcuId : {"0x3C1", "0x3C4"}) {
    SCOPED_TRACE(mcuId);
    Monsim sim({});
    testsupport::RunResult r =
        debugger.Run(sim,
                     "SET tellmon\nLOAD demo.abs\nLOAD banked.abs\nLOAD banked.SX\nSREC banked.SX\n"
                     "BankWindow 0x8000 0xBFFF 0x30\nDB 0xC000..0xC003\nBS main\nBD\n",
                     true, {{"MCUID", mcuId}});
    EXPECT_FALSE(r.timedOut);
    std::string all = r.out + r.err;
    EXPECT_NE(r.out.find("\nC000: CF 10 FF 79 "), std::string::npos) << all;
    EXPECT_NE(r.out.find("\nmain 0xc00b P\n"), std::string::npos) << all;
    for (const std::string &said :
         {"Elf-Loader: Error while writing to 308000..308002: " + refused,
          "Hex Loader: the record in line 4 of banked.SX holds bytes at 308000..308002: " + refused,
          "Error: the record in line 4 of banked.SX holds bytes at 308000..308002: " + refused})
      EXPECT_NE(all.find(said), std::string::npos) << said << "\n" << all;
    EXPECT_EQ(all.find("BankWindow <first>"), std::string::npos) << all;
    EXPECT_NE(all.find("No such command: BankWindow"), std::string::npos) << all;
  }
}

// With the default windows (no project file) the assembly window reads the code at the pc right after G,
// while the program runs on the POD board. A breakpoint that the program reaches during that read stops it
// as a breakpoint, with the registers of the halt. The program reaches the breakpoint a little later at
// each pass, so that passes land in the middle of the read: with the command typed in one burst (the
// default at 9600 baud) and with its echo awaited character by character, whose typing takes longer.
TEST(MonitorEndToEnd, ABreakpointReachedWhileAWindowReadsStopsAsABreakpoint) {
  Debugger debugger;
  ASSERT_EQ(programs::Build(debugger.work.path(), "sweep", "acorla"), "");
  uint32_t stop = programs::MapAddress(testsupport::ReadFile(debugger.work / "sweep.map"), "Stop");
  ASSERT_NE(stop, 0u);
  char after[32];
  std::snprintf(after, sizeof after, "\nPC=0x%X ", stop + 3); // LDD with an extended address
  struct Session {
    const char *waitEcho;
    size_t passes;
  };
  for (const Session &session : {Session{"AUTO", 60}, Session{"ON", 8}}) {
    SCOPED_TRACE(session.waitEcho);
    Monsim sim({"-m", "pod"});
    // T takes the program past Stop, so that registers read before a run differ from those of its halt.
    std::string script = "SET tellmon\nLOAD sweep.abs\n";
    for (size_t i = 0; i < session.passes; ++i)
      script += "BS Stop\nG\nWAIT 50 ;s\nBC Stop\nT\n";
    testsupport::RunResult r = debugger.Run(sim, script, true, {{"WAITECHO", session.waitEcho}});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out.find("ILLEGAL_BP"), std::string::npos) << r.out << r.err;
    auto count = [&r](const std::string &text) {
      size_t n = 0;
      for (size_t at = r.out.find(text); at != std::string::npos; at = r.out.find(text, at + 1))
        ++n;
      return n;
    };
    EXPECT_EQ(count("\nBreakpoint\n"), session.passes) << r.out;
    EXPECT_EQ(count(after), session.passes) << r.out;
  }
}

// A counting breakpoint set while the program runs stops it at the hit that runs its count out, in EVB and
// in POD mode. The default windows read the code and the data after every start, so that the monitor's
// halt message comes in front of or inside those exchanges, and in the stop that places the point. The
// gate program spins at Gate until Go is written while it runs; then the n-th hit of Again finds Count at
// n - 1 (and A, loaded from it, too). A point on Gate itself, which the program passes all the while, finds
// Spins one interval further on at each stop. The code on the board is the loaded code throughout.
TEST(MonitorEndToEnd, ACountingBreakpointSetWhileTheProgramRunsStopsAtItsCount) {
  for (const char *mode : {"evb", "pod"}) {
    SCOPED_TRACE(mode);
    Debugger debugger;
    ASSERT_EQ(programs::Build(debugger.work.path(), "gate", "acorla"), "");
    std::string map = testsupport::ReadFile(debugger.work / "gate.map");
    uint32_t gate = MapAddress(map, "Gate"), again = MapAddress(map, "Again"), go = MapAddress(map, "Go");
    uint32_t count = MapAddress(map, "Count"), spins = MapAddress(map, "Spins");
    AbsImage image(testsupport::ReadFile(debugger.work / "gate.abs"));
    uint32_t first = image.SymbolValue("_Startup"), last = again + 7; // BRA Again ends the code
    std::string loaded = image.Loaded(first, last - first + 1);
    char code[40], write[40];
    std::snprintf(code, sizeof code, "DB 0x%X..0x%X", first, last);
    std::snprintf(write, sizeof write, "WB 0x%X 1", go);
    Monsim sim({"-m", mode});
    std::string script =
        std::string("SET tellmon\nLOAD gate.abs\nG\nWAIT 5\nBS Again P E;cur=3 inter=3;\n") + "WAIT 5\n" +
        write + "\nWAIT 100 ;s\nRD\nDB &Count\nG\nWAIT 100 ;s\nRD\nDB &Count\n" +
        "LOAD gate.abs\nG\nWAIT 5\nBS Gate P E;cur=4 inter=4;\nWAIT 100 ;s\nRD\nDB &Spins\n" +
        "G\nWAIT 100 ;s\nRD\nDB &Spins\nG\nWAIT 100 ;s\nRD\nDB &Spins\nBC *\n" + code + "\nEXIT\n";
    testsupport::RunResult r = debugger.Run(sim, script, true);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Each WAIT ;s ends with the stop, which RD then reads.
    std::vector<std::string> after; // the text after each RD, DB &Count and DB &Spins
    std::vector<std::string> stops; // the text after each WAIT 100 ;s
    for (size_t at = r.out.find("\n!"); at != std::string::npos; at = r.out.find("\n!", at + 1)) {
      size_t end = r.out.find('\n', at + 1), next = r.out.find("\n!", at + 1);
      std::string line = r.out.substr(at + 2, end - at - 2);
      std::string text = r.out.substr(end + 1, next == std::string::npos ? std::string::npos : next - end);
      if (line == "RD" || line.rfind("DB &", 0) == 0)
        after.push_back(text);
      else if (line == "WAIT 100 ;s")
        stops.push_back(text);
    }
    ASSERT_EQ(stops.size(), 5u) << r.out;
    // The start may be shown only once the wait began.
    for (const std::string &stop : stops)
      EXPECT_TRUE(stop == "Breakpoint\n" || stop == "RUNNING\nBreakpoint\n") << r.out;
    ASSERT_EQ(after.size(), 10u) << r.out;
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC=0x%X ", again);
    // The third and the sixth hit of Again.
    for (int i : {0, 1}) {
      unsigned hits = i == 0 ? 3 : 6;
      EXPECT_NE(after[2 * i].find(pc), std::string::npos) << r.out;
      EXPECT_NE(after[2 * i].find("A=0x" + std::to_string(hits - 1) + " "), std::string::npos) << r.out;
      EXPECT_EQ(programs::DumpBytes(after[2 * i + 1])[count], hits - 1) << r.out;
    }
    std::snprintf(pc, sizeof pc, "PC=0x%X ", gate);
    for (int i : {2, 3, 4}) {
      EXPECT_NE(after[2 * i].find(pc), std::string::npos) << r.out;
      if (i > 2) {
        uint8_t before = programs::DumpBytes(after[2 * i - 1])[spins];
        uint8_t now = programs::DumpBytes(after[2 * i + 1])[spins];
        EXPECT_EQ(static_cast<uint8_t>(now - before), 4) << r.out;
      }
    }
    std::map<uint32_t, uint8_t> shown =
        programs::DumpBytes(r.out.substr(r.out.find(std::string("!") + code)));
    sim.Quit();
    std::string board = sim.Image();
    ASSERT_EQ(board.size(), 0x10000u);
    for (uint32_t a = first; a <= last; ++a) {
      EXPECT_EQ(shown[a], static_cast<uint8_t>(loaded[a - first])) << std::hex << a;
      EXPECT_EQ(board[a], loaded[a - first]) << std::hex << a;
    }
  }
}

} // namespace
