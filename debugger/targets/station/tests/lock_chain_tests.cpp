// The channel lock of another client of the user's own, met by the debugger program itself (tervala -C) on
// the simulated station: the session says who holds the station and waits for it, and what it says when it
// gives up is that the station was locked, not that its link was lost.
#include "tervalachain.h"

#include "server/serverdefs.h"

#include <unistd.h>

namespace {

class StationLock : public stationtest::TervalaChain {
protected:
  // Another client of the station through the folder's own library (the same launcher, the same module as
  // the session's): it connects, locks the channel and holds the lock, silent or reading every `everyMs`.
  void Lock(const std::string &address, const std::string &everyMs = "") {
    std::vector<std::string> args = {dir_ / "ostrin32.so", address, "0x4007", "1000", "1", "lock", "300000"};
    if (!everyMs.empty())
      args.push_back(everyMs);
    holder_ = std::make_unique<harness::Child>(OSTRINCLIENT_PATH, args, dir_.path(),
                                               std::vector<std::string>{"XDG_RUNTIME_DIR=" + dir_ / "run"});
    for (const char *said : {"startup 1", "connect 26 0"})
      ASSERT_EQ(holder_->ReadLine(), said);
    holder_->ReadLine(); // its read
    ASSERT_EQ(holder_->ReadLine(), "lock 26");
  }
  // The run's limit leaves room for the session's 50 s wait on a loaded machine of two cores.
  testsupport::RunResult Session(const std::string &script, const std::string &address) {
    testsupport::WriteFile(dir_ / "session.cmd", script);
    testsupport::RunOptions options = StationOptions(address);
    options.timeLimitSeconds = 150;
    return testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, options);
  }
  // How often `text` occurs in `all`.
  static size_t Count(const std::string &all, const std::string &text) {
    size_t said = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
      ++said;
    return said;
  }
  // The session meets the lock of a client that reads every second on the station that `sim` starts: it
  // waits its 50 s once, gives up (unattended, as Abort), and says that the station was locked and by whom,
  // then and at every command after it, never that the link was lost.
  void GiveUp(const std::vector<std::string> &sim) {
    harness::TcpSim station(sim);
    Lock(station.address, "1000");
    auto started = harness::Clock::now();
    auto run = Session("SET kobrin\nLOAD demo.abs\nDB 0xC000\nEXIT\n", station.address);
    const long took = harness::MsSince(started);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(Count(run.out, "The station on '" + station.address + "' is locked by " + Holder() +
                                 ": waiting until it is unlocked"),
              1u)
        << run.out;
    // SET's message quotes the server log's line of who held the station; LOAD (on standard error, as the
    // command file's error) and DB say why there is no target.
    EXPECT_NE(run.err.find("client 1 waits for the station on '" + station.address + "': it is locked by " +
                           Holder()),
              std::string::npos)
        << run.err;
    const std::string locked = "Error: no target is connected: the station on '" + station.address +
                               "' was locked by " + Holder() +
                               ", and the session gave up waiting for it: SET again once it is unlocked\n";
    EXPECT_EQ(Count(run.out + run.err, locked), 2u) << run.out << run.err;
    EXPECT_EQ(run.out.find("was lost"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("was lost"), std::string::npos) << run.err;
    // One wait of 50 s from the first locked answer, whatever the load: not one that starts again.
    EXPECT_GE(took, 50000);
    EXPECT_LT(took, 100000) << run.out;
  }
  std::string Holder() const { return "client 0 of 127.0.0.1 (user " + std::to_string(geteuid()) + ")"; }

  std::unique_ptr<harness::Child> holder_;
};

// A client that locked the station and then sends nothing: the session that meets the lock at SET says who
// holds it and goes on once the lock has ended, LOCK_SILENCE_MS after that client's last request (though it
// stays connected), well before the session would give up; its LOAD and reads work.
TEST_F(StationLock, ASessionSaysWhoHoldsTheStationAndGoesOnWhenTheLockOfASilentClientEnds) {
  harness::TcpSim sim({"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"});
  Lock(sim.address);
  auto locked = harness::Clock::now();
  auto run = Session("SET kobrin\nLOAD demo.abs\nDB 0xC000..0xC003\nEXIT\n", sim.address);
  const long waited = harness::MsSince(locked);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Count(run.out, "The station on '" + sim.address + "' is locked by " + Holder() +
                               ": waiting until it is unlocked (a lock ends when its holder has sent nothing "
                               "for 10 s)"),
            1u)
      << run.out;
  EXPECT_EQ(run.out.find("Loading failed"), std::string::npos) << run.out;
  EXPECT_GE(waited, static_cast<long>(server::LOCK_SILENCE_MS) - 100);
  EXPECT_LT(waited, 45000) << run.out; // the session gives up after 50 s of polls
}

TEST_F(StationLock, ASessionThatGivesUpOnALockSaysTheStationWasLocked) {
  GiveUp({"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"});
}

// The same where every read of the holder keeps the station busy for most of a second (80 busy answers): the
// session's polls that come meanwhile are answered late, as on a loaded machine, and the wait stays one.
TEST_F(StationLock, ASessionGivesUpOnALockInOneWaitWhileTheHolderKeepsTheStationBusy) {
  GiveUp({"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0", "--script", "4=dc1:80"});
}

} // namespace
