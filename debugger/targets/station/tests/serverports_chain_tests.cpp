// Ports of the emulator server held by other programs, through the debugger program itself (tervala -C) on
// the simulated station: a module slot whose port is held is passed over, and a port of the launcher's own
// makes the debugger's message say so first, with what to do.
#include "tervalachain.h"

#include <regex>

#include "debugger/targets/common/tests/programs.h"

namespace {

using harness::WaitUntil;

using ServerPorts = stationtest::TervalaChain;

// Another program holds the main port of the launcher's first module slot: sessions one after another each
// connect through the next slot, load the example and run it to main; the server log says for each which port
// was held and by what error.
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
      "launcher: module slot 0 cannot serve '127\\.0\\.0\\.1:\\d+': port " + std::to_string(held) +
      " \\(the main port of slot 0\\) is held by another program \\(Address already in use\\); "
      "the next free slot is tried\n");
  // At least once a session (the target may try more than one station kind), and never for another reason.
  const auto count = [&log](const std::regex &line) {
    return std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
  };
  EXPECT_GE(count(passed), 3) << log;
  EXPECT_EQ(count(passed), count(std::regex("launcher: module slot"))) << log;
}

// Another program on the launcher's listening port, or on the port where the client library waits for the
// launcher it starts: the debugger's message first says which port, which setting gives it and what to do,
// and then that the library did not load. Nothing keeps running.
TEST_F(ServerPorts, ALauncherPortHeldByAnotherProgramIsSaidFirst) {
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
    auto run = Tervala("SET kobrin\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    std::string said = std::regex_replace(c.said, std::regex("DIR"), dir_.path());
    said = std::regex_replace(said, std::regex("port P"), "port " + std::to_string(port));
    said = std::regex_replace(said, std::regex("port L"), "port " + std::to_string(ports_));
    const size_t reason = run.err.find("The emulator server could not be started: " + said);
    const size_t library =
        run.err.find("Library 'ostrin32.so' or one of its components not found or loaded.");
    EXPECT_NE(reason, std::string::npos) << said << "\n" << run.err;
    EXPECT_NE(library, std::string::npos) << run.err;
    EXPECT_LT(reason, library) << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
}

} // namespace
