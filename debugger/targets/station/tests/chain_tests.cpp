// The station target over the real chain: the headless debugger driver, the target library, the client
// library, the launcher and the protocol module copied into a temporary folder with their settings on free
// loopback ports, and the simulated station.
#include "chainfixture.h"

#include "debugger/targets/common/memmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <regex>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using harness::WaitUntil;
using stationtest::StationChain;

TEST_F(StationChain, SolvoIsDetectedSetUpAndItsFilesPlayed) {
  harness::TcpSim sim({"--modifier", "2", "--versions", "0123,0456,0789", "--log", dir_ / "sim.log"});
  auto run = Debugger("SET kobrin\nEXIT\n", sim.address, {{"MCUID", "0x3C4"}, {"SHOWPROT", "ON"}});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(run.timedOut);
  std::string connect = "ServerConnect(" + sim.address + ", AUTO/SOCKETMODE) => SERVER_READY\n";
  for (const std::string &text :
       {std::string("SOLVO detected"), std::string("SOLVO ready"), std::string("startup played"),
        std::string("startSOLVO played"), std::string("start3C4 played"), connect,
        std::string("SetMCUInformation => SERVER_COMPLETE\n"),
        std::string("  Probe ID   0x3C4\n  BOOT ROM   V-1.23\n  EEPROM     V-4.56\n")})
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  EXPECT_EQ(run.out.find("startFENN"), std::string::npos);
  // The MCU description on the link: type 12, module 4, no flags, no offset, 8000000 Hz (big-endian).
  EXPECT_NE(testsupport::ReadFile(dir_ / "sim.log").find("0C 04 00 00 00 00 00 7A 12 00"), std::string::npos);
  // The setup value store was written in the project folder; the module and the launcher went away.
  EXPECT_TRUE(testsupport::FileExists(dir_ / "tarsk.cfg"));
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// The station kinds that `stationsim --help` names for its modifiers are the kinds the debugger detects.
TEST_F(StationChain, TheModifiersOfTheSimulatorsHelpMakeTheStationsItNames) {
  testsupport::RunOptions quick;
  quick.timeLimitSeconds = 30;
  std::string help = testsupport::RunProgram(harness::SimPath(), {"--help"}, quick).out;
  std::vector<std::pair<std::string, std::string>> kinds;
  const std::regex row(R"(\n  (\d+) a (\w+) )");
  for (std::sregex_iterator it(help.begin(), help.end(), row), end; it != end; ++it)
    kinds.emplace_back((*it)[1], (*it)[2]);
  ASSERT_EQ(kinds, (std::vector<std::pair<std::string, std::string>>{
                       {"2", "SOLVO"}, {"16", "FENNICKA"}, {"1", "FENNICKC"}}))
      << help;
  for (const auto &[modifier, kind] : kinds) {
    harness::TcpSim sim({"--modifier", modifier, "--probe", "0x3C4"});
    auto run = Debugger("SET kobrin\nEXIT\n", sim.address, {{"MCUID", "0x3C4"}, {"SHOWPROT", "ON"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(kind + " detected"), std::string::npos) << modifier << "\n" << run.out;
  }
}

TEST_F(StationChain, AStationThatGoesAwayEndsInTheLostLinkQuestion) {
  harness::TcpSim sim({"--modifier", "2", "--log", dir_ / "sim.log"});
  std::atomic<bool> done{false};
  std::thread stopper([&] {
    // Once the connection is made the script opens a log file and waits: stop the station.
    WaitUntil([&] { return done || testsupport::FileExists(dir_ / "connected.log"); }, 60000);
    sim.child->Kill();
  });
  auto start = harness::Clock::now();
  auto run = Debugger("SET kobrin\nLF connected.log\nWAIT 50\nDB 0x1000\nRD\nG\nT\nEXIT\n", sim.address,
                      {{"MCUID", "0x3C4"}});
  done = true;
  stopper.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_LT(harness::MsSince(start), 60000);
  // Without a display nobody can click Retry: the box says what a command file's user does instead.
  EXPECT_NE(
      run.err.find("ERROR: Communication was lost. The link to the station is given up: once the station "
                   "answers again, SET kobrin connects it again, and LOAD loads the program again.\n"),
      std::string::npos)
      << run.err;
  // After that every command that needs the station says that its link is gone, and where it was: RD, G
  // and T one line each, and DB too unless its read was the one that found the link gone (then it shows
  // the byte as unknown).
  bool dbFoundIt = run.out.find("1000: ??") != std::string::npos;
  std::string gone =
      "Error: no target is connected: the link to the station on '" + sim.address + "' was lost\n";
  size_t said = 0;
  for (size_t at = run.out.find(gone); at != std::string::npos; at = run.out.find(gone, at + 1))
    ++said;
  EXPECT_EQ(said, dbFoundIt ? 3u : 4u) << run.out;
  EXPECT_EQ(run.out.find("No CPU loaded"), std::string::npos) << run.out;
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// A second session through the same server on a station that a first one drives is told at its SET that
// another client is connected (both reach the station through its one protocol module); the first, alone at
// its own SET, is told nothing.
TEST_F(StationChain, ASecondSessionIsToldAtItsSetOfTheFirst) {
  harness::TcpSim sim({"--modifier", "2", "--probe", "0x3C4"});
  testsupport::WriteFile(dir_ / "first.txt", "SET kobrin\nLF connected.log\nWAIT 900\nEXIT\n");
  testsupport::WriteFile(dir_ / "second.txt", "SET kobrin\nEXIT\n");
  testsupport::RunOptions options = StationOptions(sim.address);
  options.timeLimitSeconds = 120;
  testsupport::RunResult first;
  std::thread firstSession([&] { first = testsupport::RunProgram(dir_ / "dbgrun", {"first.txt"}, options); });
  ASSERT_TRUE(WaitUntil([&] { return testsupport::FileExists(dir_ / "connected.log"); }, 60000));
  testsupport::RunResult second = testsupport::RunProgram(dir_ / "dbgrun", {"second.txt"}, options);
  for (pid_t pid : harness::ProcessesOf(dir_ / "dbgrun"))
    kill(pid, SIGTERM);
  firstSession.join();
  const std::string warning =
      "Warning: another client of the emulator server is connected to the station on '" + sim.address +
      "' (another debugger's session): its runs, resets and breakpoints "
      "meet this session's";
  EXPECT_NE(second.out.find(warning), std::string::npos) << second.out << second.err;
  EXPECT_EQ(first.out.find("other client"), std::string::npos) << first.out;
}

TEST_F(StationChain, WithoutTheClientLibraryThereIsNoTarget) {
  std::filesystem::remove(dir_ / "ostrin32.so");
  auto run = Debugger("SET kobrin\n", "COM1");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(
      run.err.find("Library 'ostrin32.so' or one of its components not found or loaded.\nSystem Error 2: "),
      std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("faild loading the Tarsk\n"), std::string::npos);
  EXPECT_NE(run.out.find("Loading failed"), std::string::npos);
}

// A FIFO at the server log's name in the runtime folder (left there, or made by another user) neither holds
// the debugger at SET nor is written: the library refuses to start and the message names the file.
TEST_F(StationChain, AFifoAtTheServerLogsNameIsRefusedWithItsName) {
  std::string log = dir_.path() + "/run/tarsk-launcher.log";
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  auto run = Debugger("SET kobrin\n", "COM1");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("The emulator server could not be started: " + log +
                         " is a FIFO, not a regular file: remove it\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("not found or loaded"), std::string::npos) << run.err;
  EXPECT_TRUE(Running("launcher").empty());
}

TEST_F(StationChain, NoStationOnTheDevice) {
  harness::RefusedPort nobody;
  std::string device = "127.0.0.1:" + std::to_string(nobody.port);
  auto run = Debugger("SET kobrin\nEXIT\n", device, {{"FORCESERVERTYPE", "7"}});
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.out.find("No target detected"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Target not ready or not connected on '" + device + "'"), std::string::npos)
      << run.err;
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// A station waiting in its boot ROM cannot be started without the station loader: the module says so, and
// the debugger's message carries its words.
TEST_F(StationChain, AStationInItsBootRomWithoutTheLoaderSaysWhy) {
  harness::TcpSim sim({"--boot"});
  auto run = Debugger("SET kobrin\nEXIT\n", sim.address, {{"FORCESERVERTYPE", "7"}});
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.err.find("Target not ready or not connected on '" + sim.address + "'"), std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.err.find("No station loader set (STATIONLOADER in [HALLET] of launcher.cfg)"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// Something takes the connection and never answers (a station that stands still, or no station at all): the
// module asks it as a station and as a station in its boot ROM, waits for it the link's time-out, and then
// says that it did not answer in that time, with the address; the station loader, which only a station in
// its boot ROM needs, is not what it names. The connect ends in bounded time.
TEST_F(StationChain, ASilentPeerIsNamedAsNoStation) {
  server::ServerSocket silent; // listens and never accepts: connections wait in its backlog unanswered
  ASSERT_TRUE(silent.Create(0));
  // The question of the boot ROM waits for the link's time-out on TCP: shorter than the client's.
  harness::WriteChainSettings(dir_.path(), ports_, {2, 7}, "[HALLET]\nDC1WAIT=10\nLINKTIMEOUT=2000\n",
                              "REPLYTIMEOUT=20000\n");
  std::string device = "127.0.0.1:" + std::to_string(silent.Port());
  for (const char *forced : {"7", "-1"}) {
    SCOPED_TRACE(forced);
    auto start = harness::Clock::now();
    auto run = Debugger("SET kobrin\nEXIT\n", device, {{"FORCESERVERTYPE", forced}});
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(harness::MsSince(start), 80000);
    EXPECT_NE(run.err.find("Target not ready or not connected on '" + device + "'"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.err.find(harness::SaidFor("hallet") + "the station at '" + device +
                           "' took the connection but did not answer within 2000 ms (LINKTIMEOUT)"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("No station loader set"), std::string::npos) << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
}

// A station address whose port is missing, no number or out of range is said to be no station address, with
// its form; it is not taken for a port of its own (an empty port was port 0, 70000 was 4464).
TEST_F(StationChain, AnAddressWithoutAGoodPortIsSaidToBeNone) {
  for (const char *device : {"127.0.0.1:", "127.0.0.1:70000", "127.0.0.1:40x"}) {
    SCOPED_TRACE(device);
    auto run = Debugger("SET kobrin\nEXIT\n", device, {{"FORCESERVERTYPE", "7"}});
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.err.find("Target not ready or not connected on '" + std::string(device) + "'"),
              std::string::npos)
        << run.out << run.err;
    EXPECT_NE(run.err.find(harness::SaidFor("hallet") + "'" + std::string(device) +
                           "' is no station address: give it as <address>:<port>"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
}

// A session that starts while the launcher of the one before is going away: that launcher still holds its
// lock and takes connections that it closes at once, then gives the lock up. The library waits for it to go
// and starts a launcher of its own instead of failing to start or keeping a dead connection.
TEST_F(StationChain, ALauncherThatIsGoingAwayIsWaitedForAndReplaced) {
  harness::TcpSim sim({"--modifier", "2"});
  std::string lockPath = dir_.path() + "/run/LAUNCHER_RUNNING-" + std::to_string(ports_);
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  auto ending = std::make_unique<server::ServerSocket>();
  ASSERT_TRUE(ending->Create(ports_));
  std::atomic<int> taken{0};
  std::thread going([&] {
    auto start = harness::Clock::now();
    while (harness::MsSince(start) < 1500) {
      int index = -1;
      if (ending->Accept(&index)) {
        ending->ClosePeer(index);
        ++taken;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ending.reset();
    close(lock);
  });
  auto run = Debugger("SET kobrin\nEXIT\n", sim.address, {{"MCUID", "0x3C4"}});
  going.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_GT(taken, 0);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("SOLVO ready"), std::string::npos) << run.out << run.err;
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// Sessions right after one another: each starts while the launcher of the one before may still be ending.
TEST_F(StationChain, SessionsBackToBackEachConnect) {
  harness::TcpSim sim({"--modifier", "2"});
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    auto run = Debugger("SET kobrin\nEXIT\n", sim.address, {{"MCUID", "0x3C4"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("SOLVO ready"), std::string::npos) << run.out << run.err;
  }
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// The debugger's own RESET leaves the line to the station's RESET command, which resets with the values
// given (the reset command on the link: class 9, sub-code 0, the flags byte first) or says what is wrong.
class StationReset : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    // The main program with its default windows, beside the chain's own copies.
    for (const auto &entry : std::filesystem::directory_iterator(testsupport::BinPath("")))
      if (entry.path().extension() == ".wnd")
        std::filesystem::copy_file(entry.path(), dir_ / entry.path().filename());
    std::filesystem::copy_file(testsupport::BinPath("tervala"), dir_ / "tervala");
    std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
  }
  testsupport::RunResult Tervala(const std::string &script, const std::string &device, const char *mcuId) {
    testsupport::WriteFile(dir_ / "reset.cmd", script);
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.env = {{"COMDEV", device},
                   {"MCUID", mcuId},
                   {"QT_QPA_PLATFORM", "offscreen"},
                   {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
                   {"XDG_CONFIG_HOME", dir_.path()}};
    options.timeLimitSeconds = 90;
    return testsupport::RunProgram(dir_ / "tervala", {"-C", "reset.cmd"}, options);
  }
  // The flags (second byte of the reset values; `at` 0: the mode) of the reset commands the station
  // received, in order.
  std::vector<std::string> Resets(size_t at = 1) {
    std::vector<std::string> flags;
    std::istringstream in(testsupport::ReadFile(dir_ / "sim.log"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("FRAME 02 00 0E 09 00 ", 0) == 0)
        flags.push_back(line.substr(21 + 3 * at, 2));
    return flags;
  }
};

TEST_F(StationReset, SolvoResetsWithGoOrStop) {
  harness::TcpSim sim({"--modifier", "2", "--log", dir_ / "sim.log"});
  auto run = Tervala("SET kobrin\nRESET GO\nRESET STOP\nRESET\n", sim.address, "0x3C4");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::vector<std::string> resets = Resets();
  ASSERT_GE(resets.size(), 3u) << run.out;
  // The connection's own resets come first; the three commands are the last three.
  EXPECT_EQ(std::vector<std::string>(resets.end() - 3, resets.end()),
            (std::vector<std::string>{"02", "00", "00"}));
  testsupport::WriteFile(dir_ / "sim.log", "");
  run = Tervala("SET kobrin\nRESET FOO\n", sim.address, "0x3C4");
  EXPECT_NE(run.status, 0) << run.out << run.err;
}

TEST_F(StationReset, FennickCTakesTheResetValuesOfItsMcuGroup) {
  harness::TcpSim sim({"--modifier", "1", "--log", dir_ / "sim.log"});
  // Group 0 (MCU-Id bits 8-9 clear): PORTE must lie on a 256-byte boundary; nothing is reset otherwise.
  auto run = Tervala("SET kobrin\nRESET PORTE=0x1001\n", sim.address, "0x0C4");
  size_t before = Resets().size();
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_NE((run.out + run.err).find("address has to be on 256 byte boundary"), std::string::npos)
      << run.out << run.err;
  run = Tervala("SET kobrin\nRESET PORTE=0x1000 GO\n", sim.address, "0x0C4");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_GT(Resets().size(), before);
  EXPECT_EQ(Resets().back(), "42"); // GO and the PORTE flag
  run = Tervala("SET kobrin\nRESET FOO\n", sim.address, "0x0C4");
  EXPECT_NE(run.status, 0) << run.out << run.err;
}

// A choice that is none of its words is refused, and the refused command changes nothing: the station is
// not reset, and the next reset has the values of the one before (group 3: MODE=SINGLE|NARROW|WIDE).
TEST_F(StationReset, ARefusedResetChangesNothing) {
  harness::TcpSim sim({"--modifier", "1", "--probe", "0x3C4", "--log", dir_ / "sim.log"});
  auto run = Tervala("SET kobrin\nRESET MODE=WIDE\nRESET MODE=FOO\nRESET GO\n", sim.address, "0x3C4");
  EXPECT_NE(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("SINGLE|NARROW|WIDE expected"), std::string::npos) << run.out << run.err;
  std::vector<std::string> modes = Resets(0), flags = Resets();
  ASSERT_GE(modes.size(), 2u) << run.out;
  // The connection's own resets come first; the two commands that were taken are the last two.
  EXPECT_EQ(std::vector<std::string>(modes.end() - 2, modes.end()), (std::vector<std::string>{"02", "02"}));
  EXPECT_EQ(std::vector<std::string>(flags.end() - 2, flags.end()), (std::vector<std::string>{"00", "02"}));
  EXPECT_EQ(std::count(modes.begin(), modes.end(), "FF"), 0) << run.out;
}

} // namespace

namespace {

// A FENNICKA over the real chain takes a memory map file: the map goes to the station and MEM shows it.
TEST_F(StationChain, FennickATakesAMemoryMapFile) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0x3C4", "--log", dir_ / "sim.log"});
  testsupport::WriteFile(dir_ / "board.mem", EncodeMemFile({{"Internal RAM", "RAM", 0x100, 0x1FF, 1},
                                                            {"Flash", "ROM", 0xE000, 0xFFFF, 1}}));
  auto run = Debugger("SET kobrin\nLOADMAP board.mem\nMEM\nEXIT\n", sim.address,
                      {{"MCUID", "0x3C4"}, {"SHOWPROT", "ON"}});
  EXPECT_EQ(run.status, 0) << run.err << run.out;
  EXPECT_NE(run.out.find("FENNICKA detected"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Type    Addresses   Comment\n" + std::string(55, '-') +
                         "\nRAM      100.. 1FF  Internal RAM\nROM     E000..FFFF  Flash\n"
                         "RT MEM     0.. 3FF  (disabled)\n" +
                         std::string(55, '-') + "\n"),
            std::string::npos)
      << run.out;
  // The protocol display shows each call with its range.
  EXPECT_NE(run.out.find("SetMemoryType 05, 0000 - 00FF  => SERVER_COMPLETE\n"
                         "SetMemoryType 01, 0100 - 01FF  => SERVER_COMPLETE\n"
                         "SetMemoryType 05, 0200 - DFFF  => SERVER_COMPLETE\n"
                         "SetMemoryType 04, E000 - FFFF  => SERVER_COMPLETE\n"),
            std::string::npos)
      << run.out;
}

} // namespace
