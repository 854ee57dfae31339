// The station's breakpoint table under another client of the station, through the debugger program itself
// (tervala -C) on a simulated FENNICKA, whose breakpoints stand in that table: the command that empties the
// table is the protocol module's own, sent when it opens the link. Another user's client (the test peer
// peerattack, run as uid 65534) that sends it while the session's program runs with its entries in the
// table is refused, as a raw frame of it is, and the server log says so; the entries stay, and the program
// stops at each of its breakpoints.
#include "tervalachain.h"

#include "debugger/targets/common/tests/programs.h"
#include "server/link.h"
#include "server/tests/stranger.h"

#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using harness::WaitUntil;

// A program that waits until Go is not 0, then passes four breakpoints, each counting in Passed, and stays
// in a loop at Done.
const char *const kProgram = "        XDEF  _Startup, B1, B2, B3, B4, Done, Go, Passed\n"
                             "Code:   SECTION\n_Startup:\n        LDS   #$10FF\n"
                             "Spin:   LDAA  Go\n        BEQ   Spin\nB1:     INC   Passed\n"
                             "B2:     INC   Passed\nB3:     INC   Passed\nB4:     INC   Passed\n"
                             "Done:   BRA   Done\nVars:   SECTION\nGo:     DS.B  1\nPassed: DS.B  1\n";
const char *const kPrm = "LINK table.abs\nNAMES table.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                         "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n"
                         "END\nPLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                         "STACKTOP 0x10FF\nVECTOR 0 _Startup\n";

// The station commands of the log that stationsim writes ("FRAME 02 <length> <class> <sub-code> ..."), as
// class and sub-code, in the order received.
std::vector<std::pair<int, int>> LoggedCommands(const std::string &log) {
  std::vector<std::pair<int, int>> commands;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    unsigned stx = 0, hi = 0, lo = 0, commandClass = 0, sub = 0;
    if (std::sscanf(line.c_str(), "FRAME %x %x %x %x %x", &stx, &hi, &lo, &commandClass, &sub) == 5 &&
        stx == 2)
      commands.emplace_back(static_cast<int>(commandClass), static_cast<int>(sub));
  }
  return commands;
}

// The result of a reply as peerattack prints it ("02 00" for 2), empty when none came.
std::string ResultOf(const std::string &reply) { return reply.size() >= 23 ? reply.substr(18, 5) : ""; }

using StationTable = stationtest::TervalaChain;

TEST_F(StationTable, AnotherClientCannotEmptyTheTableUnderALiveSession) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  testsupport::WriteFile(dir_ / "table.asm", kProgram);
  testsupport::WriteFile(dir_ / "table.prm", kPrm);
  testsupport::RunOptions build = SessionOptions();
  ASSERT_EQ(testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "table.asm"}, build).status, 0);
  ASSERT_EQ(testsupport::RunProgram(testsupport::BinPath("linker"), {"table.prm"}, build).status, 0);
  const std::string map = testsupport::ReadFile(dir_ / "table.map");
  const uint32_t go = programs::MapAddress(map, "Go");
  ASSERT_NE(go, 0u) << map;

  const std::string log = dir_ / "sim.log";
  harness::TcpSim sim({"--modifier", "16", "--probe", "0x3C4", "--log", log});
  // Once the program runs with its four entries in the table, the other user's client joins the station's
  // module, sends the emptying command as PassThrough and as a raw frame (ENQ, then the frame), and lets
  // the program go on past its loop.
  testsupport::RunResult attack;
  std::thread stranger([&] {
    const bool running = WaitUntil(
        [&] {
          auto commands = LoggedCommands(testsupport::FileExists(log) ? testsupport::ReadFile(log) : "");
          int entries = 0;
          for (const auto &[commandClass, sub] : commands) {
            entries += commandClass == 50 && sub == 1;
            if (commandClass == 11 && entries >= 4)
              return true;
          }
          return false;
        },
        60000);
    if (!running)
      return;
    const std::vector<uint8_t> rawFrame = {server::ENQ, server::STX, 0, 2, 50, 2, 0xCB, server::ETX};
    attack = harness::StrangerRun(
        {"talk", std::to_string(ports_ + 3),
         harness::HexBytes(harness::Request(0x00).U32(0).U16(0x4007).Text(sim.address).Frame()),
         harness::HexBytes(harness::Request(0x18).U16(0).U8(1).U8(50).U8(2).Frame()),
         harness::HexBytes(harness::Request(0x19)
                               .U16(static_cast<uint16_t>(rawFrame.size()))
                               .U16(1)
                               .U16(500)
                               .U8(1)
                               .Bytes(rawFrame)
                               .Frame()),
         harness::HexBytes(
             harness::Request(0x02).U8(0).U8(0).U8(0).U32(go).U16(0).U16(1).U8(1).Bytes({1}).Frame())});
  });
  testsupport::WriteFile(dir_ / "session.cmd",
                         "SET kobrin\nLOAD table.abs\nBS B1\nBS B2\nBS B3\nBS B4\n"
                         "G\nWAIT 600 ;s\nRD PC\nG\nWAIT 600 ;s\nRD PC\n"
                         "G\nWAIT 600 ;s\nRD PC\nG\nWAIT 600 ;s\nRD PC\nDB &Passed\nEXIT\n");
  testsupport::RunOptions options = StationOptions(sim.address);
  options.timeLimitSeconds = 300;
  auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, options);
  stranger.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(attack.status, 0) << attack.out << attack.err;
  std::istringstream replies(attack.out);
  std::vector<std::string> results;
  for (std::string line; std::getline(replies, line);)
    results.push_back(ResultOf(line));
  ASSERT_EQ(results.size(), 4u) << attack.out;
  EXPECT_EQ(results[0], "1a 00") << attack.out; // SERVER_READY: joined the station
  EXPECT_EQ(results[1], "02 00") << attack.out; // SERVER_BADPARM: refused
  EXPECT_EQ(results[2], "02 00") << attack.out;
  EXPECT_EQ(results[3], "04 00") << attack.out; // the write of Go
  // Each breakpoint stopped the program, in order, and Passed counts the three passed before the last.
  size_t at = 0;
  for (const char *name : {"B1", "B2", "B3", "B4"}) {
    char pc[32];
    std::snprintf(pc, sizeof pc, "PC=0x%X ", programs::MapAddress(map, name));
    size_t halt = run.out.find("\nBreakpoint\n", at);
    ASSERT_NE(halt, std::string::npos) << name << "\n" << run.out << run.err;
    at = run.out.find(pc, halt);
    ASSERT_NE(at, std::string::npos) << name << "\n" << run.out << run.err;
  }
  char passed[32];
  std::snprintf(passed, sizeof passed, "%04X: 03 ", programs::MapAddress(map, "Passed"));
  EXPECT_NE(run.out.find(passed), std::string::npos) << run.out;
  // The station met the emptying only once, when the module opened the link, before the program ran.
  auto commands = LoggedCommands(testsupport::ReadFile(log));
  int emptied = 0;
  for (const auto &command : commands)
    emptied += command == std::make_pair(50, 2);
  EXPECT_EQ(emptied, 1) << testsupport::ReadFile(log);
  const std::string serverLog = testsupport::ReadFile(dir_ / "run/tarsk-launcher.log");
  for (const char *how : {"PassThrough", "BinaryPassThrough"})
    EXPECT_NE(serverLog.find(std::string(how) + " of client 1 of 127.0.0.1 (user 65534) is refused: it would "
                                                "empty the station's breakpoint table"),
              std::string::npos)
        << serverLog;
}

} // namespace
