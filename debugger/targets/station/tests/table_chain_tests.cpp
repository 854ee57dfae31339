// The station's breakpoint table under another client of the station, through the debugger program itself
// (tervala -C) on a simulated FENNICKA, whose breakpoints stand in that table: the command that empties the
// table is the protocol module's own, sent when it opens the link. Another user's client (the test peer
// peerattack, run as uid 65534) that sends it while the session's program runs with its entries in the
// table is refused, as a raw frame of it is, and so is its clear of an entry that the session set; the server
// log says so, the entries stay, and the program stops at each of its breakpoints.
#include "tervalachain.h"

#include "debugger/targets/common/tests/programs.h"
#include "server/link.h"
#include "server/tests/stranger.h"

#include <functional>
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

// A session whose program passes four breakpoints B1..B4 while another user's client (peerattack, run as
// uid 65534) of the station's module sends its requests: once the program runs with its four entries in the
// table, the client joins the station (its slot is 1), sends `requests(map)` and then writes Go, which lets
// the program go on past its loop. Each breakpoint must stop the program, in order, whatever the client sent.
class StationTable : public stationtest::TervalaChain {
protected:
  struct Outcome {
    testsupport::RunResult run;
    std::vector<std::string> results; // the result of each of the client's replies: joined, ..., the write
    std::string map, stationLog, serverLog;
  };

  Outcome
  RunUnderStranger(const std::function<std::vector<harness::Request>(const std::string &map)> &requests) {
    Outcome out;
    testsupport::WriteFile(dir_ / "table.asm", kProgram);
    testsupport::WriteFile(dir_ / "table.prm", kPrm);
    testsupport::RunOptions build = SessionOptions();
    EXPECT_EQ(testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "table.asm"}, build).status, 0);
    EXPECT_EQ(testsupport::RunProgram(testsupport::BinPath("linker"), {"table.prm"}, build).status, 0);
    out.map = testsupport::ReadFile(dir_ / "table.map");
    const uint32_t go = programs::MapAddress(out.map, "Go");
    EXPECT_NE(go, 0u) << out.map;

    const std::string log = dir_ / "sim.log";
    harness::TcpSim sim({"--modifier", "16", "--probe", "0x3C4", "--log", log});
    std::vector<std::string> frames = {
        harness::HexBytes(harness::Request(0x00).U32(0).U16(0x4007).Text(sim.address).Frame())};
    for (const harness::Request &request : requests(out.map))
      frames.push_back(harness::HexBytes(request.Frame()));
    frames.push_back(harness::HexBytes(
        harness::Request(0x02).U8(0).U8(0).U8(0).U32(go).U16(0).U16(1).U8(1).Bytes({1}).Frame()));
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
      std::vector<std::string> args = {"talk", std::to_string(ports_ + 3)};
      args.insert(args.end(), frames.begin(), frames.end());
      attack = harness::StrangerRun(args);
    });
    testsupport::WriteFile(dir_ / "session.cmd",
                           "SET kobrin\nLOAD table.abs\nBS B1\nBS B2\nBS B3\nBS B4\n"
                           "G\nWAIT 600 ;s\nRD PC\nG\nWAIT 600 ;s\nRD PC\n"
                           "G\nWAIT 600 ;s\nRD PC\nG\nWAIT 600 ;s\nRD PC\nDB &Passed\nEXIT\n");
    testsupport::RunOptions options = StationOptions(sim.address);
    options.timeLimitSeconds = 300;
    out.run = testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, options);
    stranger.join();
    EXPECT_FALSE(out.run.timedOut);
    EXPECT_EQ(out.run.status, 0) << out.run.out << out.run.err;
    EXPECT_EQ(attack.status, 0) << attack.out << attack.err;
    std::istringstream replies(attack.out);
    for (std::string line; std::getline(replies, line);)
      out.results.push_back(ResultOf(line));
    EXPECT_EQ(out.results.size(), frames.size()) << attack.out;
    if (out.results.size() == frames.size()) {
      EXPECT_EQ(out.results.front(), "1a 00") << attack.out; // SERVER_READY: joined the station
      EXPECT_EQ(out.results.back(), "04 00") << attack.out;  // the write of Go
    }
    // Each breakpoint stopped the program, in order, and Passed counts the three passed before the last.
    size_t at = 0;
    for (const char *name : {"B1", "B2", "B3", "B4"}) {
      char pc[32];
      std::snprintf(pc, sizeof pc, "PC=0x%X ", programs::MapAddress(out.map, name));
      size_t halt = out.run.out.find("\nBreakpoint\n", at);
      EXPECT_NE(halt, std::string::npos) << name << "\n" << out.run.out << out.run.err;
      if (halt == std::string::npos)
        break;
      at = out.run.out.find(pc, halt);
      EXPECT_NE(at, std::string::npos) << name << "\n" << out.run.out << out.run.err;
      if (at == std::string::npos)
        break;
    }
    char passed[32];
    std::snprintf(passed, sizeof passed, "%04X: 03 ", programs::MapAddress(out.map, "Passed"));
    EXPECT_NE(out.run.out.find(passed), std::string::npos) << out.run.out;
    out.stationLog = testsupport::ReadFile(log);
    out.serverLog = testsupport::ReadFile(dir_ / "run/tarsk-launcher.log");
    return out;
  }
};

// The command that empties the table, sent as PassThrough and as a raw frame (ENQ, then the frame), is
// refused, and the server log says so; the station met the emptying only once, when the module opened the
// link, before the program ran.
TEST_F(StationTable, AnotherClientCannotEmptyTheTableUnderALiveSession) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  const std::vector<uint8_t> rawFrame = {server::ENQ, server::STX, 0, 2, 50, 2, 0xCB, server::ETX};
  Outcome out = RunUnderStranger([&](const std::string &) {
    return std::vector<harness::Request>{harness::Request(0x18).U16(0).U8(1).U8(50).U8(2),
                                         harness::Request(0x19)
                                             .U16(static_cast<uint16_t>(rawFrame.size()))
                                             .U16(1)
                                             .U16(500)
                                             .U8(1)
                                             .Bytes(rawFrame)};
  });
  ASSERT_EQ(out.results.size(), 4u);
  EXPECT_EQ(out.results[1], "02 00"); // SERVER_BADPARM: refused
  EXPECT_EQ(out.results[2], "02 00");
  int emptied = 0;
  for (const auto &command : LoggedCommands(out.stationLog))
    emptied += command == std::make_pair(50, 2);
  EXPECT_EQ(emptied, 1) << out.stationLog;
  for (const char *how : {"PassThrough", "BinaryPassThrough"})
    EXPECT_NE(out.serverLog.find(std::string(how) + " of client 1 of 127.0.0.1 (user 65534) is refused: it "
                                                    "would empty the station's breakpoint table"),
              std::string::npos)
        << out.serverLog;
}

// An entry that another client sets where the session set one, and then clears, is its own to clear: both
// are done, and the entry stays in the station for the session, whose program stops there as before.
TEST_F(StationTable, AClientsClearOfAnEntryThatTheSessionSetTooLeavesItsEntry) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  Outcome out = RunUnderStranger([&](const std::string &map) {
    const uint32_t b1 = programs::MapAddress(map, "B1");
    return std::vector<harness::Request>{harness::Request(0x2B).U32(b1).U8(1).U8(1),
                                         harness::Request(0x2B).U32(b1).U8(0).U8(1)};
  });
  ASSERT_EQ(out.results.size(), 4u);
  EXPECT_EQ(out.results[1], "04 00"); // SERVER_COMPLETE: set
  EXPECT_EQ(out.results[2], "04 00"); // and cleared
}

// Nor does another client take out the session's entries one by one: its clear of the entry of B1, the first
// that the program meets, through SetBreakpointTable, as the station command itself (PassThrough of class
// 50, sub-code 1) or as a raw frame of it, is refused, the entry stays, and the server log says so. An entry
// of its own, set and cleared, comes and goes as before. Each way in a session of its own.
class StationTableClear : public StationTable, public testing::WithParamInterface<const char *> {};

TEST_P(StationTableClear, AnotherClientCannotClearTheEntriesOfALiveSession) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  const std::string how = GetParam();
  auto clearOf = [&](uint32_t at) {
    const std::vector<uint8_t> clear = {0, uint8_t(at >> 24), uint8_t(at >> 16), uint8_t(at >> 8),
                                        uint8_t(at)};
    if (how == "SetBreakpointTable")
      return harness::Request(0x2B).U32(at).U8(0).U8(1);
    if (how == "PassThrough")
      return harness::Request(0x18).U16(uint16_t(clear.size())).U8(1).U8(50).U8(1).Bytes(clear);
    std::vector<uint8_t> payload = {50, 1};
    payload.insert(payload.end(), clear.begin(), clear.end());
    std::vector<uint8_t> raw = server::BuildFrame(payload.data(), payload.size());
    raw.insert(raw.begin(), server::ENQ);
    return harness::Request(0x19).U16(uint16_t(raw.size())).U16(1).U16(500).U8(1).Bytes(raw);
  };
  Outcome out = RunUnderStranger([&](const std::string &map) {
    const uint32_t b1 = programs::MapAddress(map, "B1"), spare = programs::MapAddress(map, "Done") + 1;
    return std::vector<harness::Request>{clearOf(b1), harness::Request(0x2B).U32(spare).U8(1).U8(1),
                                         harness::Request(0x2B).U32(spare).U8(0).U8(1)};
  });
  ASSERT_EQ(out.results.size(), 5u);
  EXPECT_EQ(out.results[1], "02 00"); // SERVER_BADPARM: refused
  EXPECT_EQ(out.results[2], "04 00"); // SERVER_COMPLETE: its own entry set
  EXPECT_EQ(out.results[3], "04 00"); // and cleared, in the station
  char cleared[64];
  const uint32_t spare = programs::MapAddress(out.map, "Done") + 1;
  std::snprintf(cleared, sizeof cleared, "FRAME 02 00 07 32 01 00 %02X %02X %02X %02X ", spare >> 24,
                spare >> 16 & 0xFF, spare >> 8 & 0xFF, spare & 0xFF);
  EXPECT_NE(out.stationLog.find(cleared), std::string::npos) << cleared << "\n" << out.stationLog;
  char at[16];
  std::snprintf(at, sizeof at, "0x%X", programs::MapAddress(out.map, "B1"));
  EXPECT_NE(out.serverLog.find(
                how + " of client 1 of 127.0.0.1 (user 65534) is refused: it would clear the entry at " + at +
                " of the station's breakpoint table, which another client set"),
            std::string::npos)
      << out.serverLog;
}

INSTANTIATE_TEST_SUITE_P(Ways, StationTableClear,
                         testing::Values("SetBreakpointTable", "PassThrough", "BinaryPassThrough"),
                         [](const testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param);
                         });

} // namespace
