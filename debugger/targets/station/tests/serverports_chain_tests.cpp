// Ports of the emulator server held by other programs, through the debugger program itself (tervala -C) on
// the simulated station: a module slot whose port is held is passed over, and a port of the launcher's own
// makes the debugger's message say so first, with what to do.
#include "tervalachain.h"

#include <algorithm>
#include <regex>

#include "debugger/targets/common/tests/programs.h"

namespace {

using harness::WaitUntil;

using ServerPorts = stationtest::TervalaChain;

// Another program holds the main port of the launcher's first module slot: sessions one after another each
// connect through the next slot, load the example and run it to main; the server log says for each which port
// was held and by what error, and for which client.
TEST_F(ServerPorts, AModulePortHeldByAnotherProgramIsPassedOver) {
  const uint16_t held = static_cast<uint16_t>(ports_ + 3);
  harness::HeldPort foreign(held, true);
  char main[16];
  std::snprintf(main, sizeof main, "0x%X",
                programs::MapAddress(testsupport::ReadFile(dir_ / "demo.map"), "main"));
  for (int session = 0; session < 3; ++session) {
    SCOPED_TRACE(session);
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS " + std::string(main) + "\nG\nWAIT 50 ;s\nRD\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("PC=" + std::string(main) + " "), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
  const std::string log = testsupport::ReadFile(dir_ / "run/tarsk-launcher.log");
  const std::regex passed(
      "launcher: for 127\\.0\\.0\\.1 \\(user \\d+\\): module slot 0 cannot serve '127\\.0\\.0\\.1:\\d+': "
      "port " +
      std::to_string(held) +
      " \\(the main port of slot 0\\) is held by another program \\(Address already in use\\); "
      "the next free slot is tried\n");
  // At least once a session (the target may try more than one station kind), and never for another reason.
  const auto count = [&log](const std::regex &line) {
    return std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
  };
  EXPECT_GE(count(passed), 3) << log;
  EXPECT_EQ(count(passed), count(std::regex("module slot"))) << log;
}

// Another program on the launcher's listening port, or on the port where the client library waits for the
// launcher it starts: the debugger's message says which port, which setting gives it and what to do, and
// the commands after it name that cause: no word of a library not found, nor of a missing CPU. Nothing keeps
// running.
TEST_F(ServerPorts, ALauncherPortHeldByAnotherProgramIsTheCauseThatEveryLineNames) {
  const struct {
    int offset; // from the listening port
    std::string said;
  } cases[] = {
      {0, "launcher: cannot listen: port P (LAUNCHERLISTENINGPORT in [PORTS] of DIR/launcher.cfg) is held by "
          "another program (Address already in use); end the program that holds it, or choose another port "
          "there and as LAUNCHERLISTENINGPORT in [TARGET] of proxydll.cfg, one that nothing else uses"},
      {2,
       "the autorun port P is held by another program and no launcher started on port L: end that program, "
       "or choose another LAUNCHERAUTORUNPORT in [TARGET] of DIR/proxydll.cfg and the same in [TARGET] of "
       "launcher.cfg"},
  };
  for (const auto &c : cases) {
    const uint16_t port = static_cast<uint16_t>(ports_ + c.offset);
    SCOPED_TRACE(port);
    harness::HeldPort foreign(port, true);
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nRD\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    std::string said = std::regex_replace(c.said, std::regex("DIR"), dir_.path());
    said = std::regex_replace(said, std::regex("port P"), "port " + std::to_string(port));
    said = std::regex_replace(said, std::regex("port L"), "port " + std::to_string(ports_));
    const std::string all = run.out + run.err;
    EXPECT_NE(run.err.find("The emulator server could not be started: " + said), std::string::npos)
        << said << "\n"
        << run.err;
    for (const char *misleading : {"not found or loaded", "System Error", "No CPU loaded"})
      EXPECT_EQ(all.find(misleading), std::string::npos) << misleading << "\n" << all;
    const std::string cause = "Error: no target is installed: the emulator server could not be started";
    EXPECT_NE(run.err.find("Line 2 Column 1, file " + dir_ / "session.cmd" + ": " + cause), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("!RD\n" + cause + "\n"), std::string::npos) << run.out;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
}

// XDG_RUNTIME_DIR that another user could clear or fill (a folder of another user, as sudo leaves it, one
// that anybody may write to, a link that its maker may point elsewhere) is not taken for the lock and the
// log: the debugger says so, and the server keeps its files in the user's own folder in TMPDIR.
TEST_F(ServerPorts, ARuntimeFolderThatIsNotTheUsersAloneIsNotTaken) {
  testsupport::TempDir tmp("tmp");
  testsupport::TempDir open("open");
  ASSERT_EQ(chmod(open.path().c_str(), 0777), 0);
  testsupport::TempDir own("own");
  std::filesystem::create_directory_symlink(own.path(), tmp / "link");
  testsupport::TempDir others("others");
  ASSERT_EQ(chmod(others.path().c_str(), 01777), 0);
  struct Case {
    std::string runtime, problem, lookIn;
  };
  std::vector<Case> cases = {{open.path(), "may be written to by other users", open.path()},
                             {tmp / "link", "is a symbolic link", own.path()}};
  // Another user's private folder, as sudo leaves XDG_RUNTIME_DIR, made by that user as the suite's other
  // attacks are (which needs root).
  if (geteuid() == 0) {
    ASSERT_EQ(testsupport::RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                           "mkdir", "-m", "0700", others / "run"})
                  .status,
              0);
    cases.push_back({others / "run", "belongs to another user", others / "run"});
  }
  const std::string files = tmp / ("tarsk-" + std::to_string(geteuid()));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.runtime);
    auto run = Tervala("SET kobrin\nEXIT\n", "", {{"XDG_RUNTIME_DIR", c.runtime}, {"TMPDIR", tmp.path()}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Warning: XDG_RUNTIME_DIR (" + c.runtime + ") " + c.problem +
                           ": the server's lock and log are kept in " + files + " instead\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(c.lookIn));
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
    EXPECT_NE(testsupport::ReadFile(files + "/tarsk-launcher.log")
                  .find("launcher: XDG_RUNTIME_DIR (" + c.runtime + ") "),
              std::string::npos);
  }
}

// A key of proxydll.cfg that the library does not read, or of the launcher.cfg beside it, is named at SET
// with its file and line; the session goes on.
TEST_F(ServerPorts, SettingsThatAreNotReadAreNamedAtSet) {
  const std::string proxy = dir_ / "proxydll.cfg", launcher = dir_ / "launcher.cfg";
  // The line that each added key stands on.
  auto append = [](const std::string &file, const std::string &lines) {
    std::string text = testsupport::ReadFile(file);
    testsupport::WriteFile(file, text + lines);
    return std::to_string(std::count(text.begin(), text.end(), '\n') +
                          std::count(lines.begin(), lines.end(), '\n'));
  };
  const std::string proxyLine = append(proxy, "LAUNCHERPORT=4000\n");
  const std::string launcherLine = append(launcher, "[HALLET]\nLINKTIMEOUT=500\n");
  auto run = Tervala("SET kobrin\nEXIT\n");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const std::string &said :
       {"Warning: " + proxy + " line " + proxyLine +
            ": 'LAUNCHERPORT' is no key of [TARGET] and is not read (its keys: LAUNCHERIP, "
            "LAUNCHERLISTENINGPORT, LAUNCHERAUTORUNPORT, REPLYTIMEOUT)\n",
        "Warning: " + launcher + " line " + launcherLine +
            ": 'LINKTIMEOUT' is not read: it lies in a second [HALLET], and only the first is read\n"})
    EXPECT_NE(run.out.find(said), std::string::npos) << said << "\n" << run.out;
  EXPECT_NE(run.out.find("SOLVO detected"), std::string::npos) << run.out;
}

} // namespace
