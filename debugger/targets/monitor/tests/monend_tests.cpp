// End to end: the debugger's headless driver with tellmon.tgt, the Corla cpu plug-in and the object-file
// loader from its folder, and monsim on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "debugger/targets/monitor/tests/monsim_process.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

struct Debugger {
  testsupport::TempDir work{"tellmonwork"};

  Debugger() {
    for (const char *name : {"demo.abs", "demo.SX", "demo.map"})
      fs::copy_file(std::string(FIXTURES_DIR) + "/" + name, work / name);
  }

  // Runs the script with the headless driver, or with the main program's -C.
  testsupport::RunResult Run(const Monsim &sim, const std::string &script, bool mainProgram = false) {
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
  EXPECT_NE(r.out.find("1000: 48 65 6C 6C 6F 00"), std::string::npos) << r.out;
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
  EXPECT_NE(r.out.find("1000: 48 65 6C 6C 6F 00"), std::string::npos) << r.out;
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
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\nDevice: 68HC912B32\nEEPROM: \\$0D00 - \\$0FFF")))
        << r.out;
  }
}

TEST(MonitorEndToEnd, ClosingTheMonitorMidRunEndsTheRunWithAMessage) {
  Debugger debugger;
  Monsim sim({"-b", "57600"});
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

} // namespace
