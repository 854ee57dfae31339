// The launcher: its configuration, the launcher protocol, sharing and stopping modules, autorun mode, the
// one-launcher lock, and who may connect when a setting opens the ports.
#include "harness.h"
#include "stranger.h"

#include "server/launcher.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>

using namespace server;
using harness::Child;

namespace {

// A launcher run from a temporary folder holding copies of the launcher and hallet, with its own
// launcher.cfg on free ports and its own lock folder.
class LauncherRun {
public:
  explicit LauncherRun(const std::string &extraCfg = "", bool autorun = false, bool start = true) {
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    std::filesystem::copy_file(testsupport::BinPath("launcher"), dir / "launcher");
    std::filesystem::copy_file(testsupport::BinPath("hallet"), dir / "hallet");
    listening = harness::FreePorts(2 + 4 * LAUNCHER_SLOTS);
    handshake = static_cast<uint16_t>(listening + 1);
    minPort = static_cast<uint16_t>(listening + 2);
    autorunPort = autorunListener.port;
    cfg = "[PROTOCOLS]\n4=hallet\n3=hallet\n[PORTS]\nLAUNCHERLISTENINGPORT=" + std::to_string(listening) +
          "\nLAUHCHERHANDSHAKINGPORT=" + std::to_string(handshake) +
          "\nMODULEMINPORT=" + std::to_string(minPort) + "\n" + extraCfg +
          "[TARGET]\nLAUNCHERAUTORUNPORT=" + std::to_string(autorunPort) + "\n";
    testsupport::WriteFile(dir / "launcher.cfg", cfg);
    if (start)
      Start(autorun);
  }
  // In autorun mode with the key of a library that waits for the ready signal, as the library starts it.
  void Start(bool autorun) {
    std::vector<std::string> args;
    if (autorun)
      args.push_back(dir.path());
    child =
        std::make_unique<Child>(dir / "launcher", args, dir.path(),
                                std::vector<std::string>{std::string(READY_KEY_VARIABLE) + "=" + readyKey});
    banner = child->ReadLine();
  }
  // Starts the launcher (not in autorun mode) with station kind 3 served by a program of its folder that
  // never announces itself: `sleep` for that long, after it wrote its command line's words to silent.args.
  void StartWithSilentKind3(const std::string &seconds) {
    testsupport::WriteFile(dir / "silent",
                           "#!/bin/sh\necho \"$@\" > \"$0.args\"\nexec sleep " + seconds + "\n");
    std::filesystem::permissions(dir / "silent", std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    testsupport::WriteFile(dir / "launcher.cfg", std::regex_replace(cfg, std::regex("3=hallet"), "3=silent"));
    Start(false);
  }
  // A client connection to the launcher (retried while it starts), from 127.0.0.1 or the address given.
  std::unique_ptr<harness::ModuleClient> Connect(const std::string &from = "") {
    for (int i = 0; i < 50; ++i) {
      auto c = std::make_unique<harness::ModuleClient>(listening, from);
      if (c->connected())
        return c;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
  }

  // Modules started from this folder are ended too: a failed test leaves nothing running.
  ~LauncherRun() {
    child.reset();
    for (pid_t pid : harness::ProcessesOf(dir / "hallet"))
      kill(pid, SIGKILL);
  }

  testsupport::TempDir dir{"launcher"};
  harness::Listener autorunListener;
  const std::string readyKey = NewKey();
  uint16_t listening = 0, handshake = 0, autorunPort = 0, minPort = 0;
  std::string cfg, banner;
  std::unique_ptr<Child> child;
};

std::vector<uint8_t> Open(uint8_t index, const std::string &target) {
  std::vector<uint8_t> f(5 + target.size(), 0);
  f[2] = LAUNCH_OPEN_MODULE;
  f[3] = index;
  std::copy(target.begin(), target.end(), f.begin() + 4);
  PutLE16(f.data(), static_cast<uint16_t>(f.size()));
  return f;
}

harness::Reply Ask(harness::ModuleClient &c, const std::vector<uint8_t> &request) {
  if (!c.SendRaw(request))
    return {};
  return c.Read(10000);
}

// The command lines of running processes whose program is `program`.
std::vector<std::string> CommandLines(const std::string &program) {
  std::vector<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator("/proc")) {
    // Read through a stream buffer whose failures are kept in the stream: a process that ends while it is
    // read fails the read with ESRCH.
    std::string raw = testsupport::ReadFile(e.path() / "cmdline");
    if (raw.rfind(program + '\0', 0) != 0)
      continue;
    // A word that the program overwrote leaves its NULs at the end.
    raw.erase(raw.find_last_not_of('\0') + 1);
    for (char &c : raw)
      if (c == '\0')
        c = ' ';
    found.push_back(raw);
  }
  return found;
}

using harness::WaitUntil;

// The loopback address 127.0.0.<10 + n>: the address of the n-th of several peers.
std::string From(size_t n) { return "127.0.0." + std::to_string(10 + n); }

TEST(LauncherTables, SlotPortsAndTargets) {
  SlotPorts p = PortsOfSlot(6000, 2);
  EXPECT_EQ(p.main, 6008);
  EXPECT_EQ(p.kill, 6009);
  EXPECT_EQ(p.killAck, 6010);
  EXPECT_EQ(p.error, 6011);
  EXPECT_TRUE(IsModuleTarget("127.0.0.1:6102"));
  EXPECT_TRUE(IsModuleTarget(std::string(99, 'x')));
  EXPECT_FALSE(IsModuleTarget(std::string(100, 'x')));
  EXPECT_FALSE(IsModuleTarget(""));
  EXPECT_FALSE(IsModuleTarget("two words"));
  EXPECT_FALSE(IsModuleTarget("tab\there"));
}

TEST(LauncherConfigFile, ProgramsMustBeInTheFolder) {
  testsupport::TempDir dir("lcfg");
  LauncherConfig config;
  std::string message;
  EXPECT_FALSE(ReadLauncherConfig(dir.path(), &config, &message));
  EXPECT_EQ(message, ".cfg file error opening " + dir.path() + "/launcher.cfg\n");
  std::filesystem::copy_file(testsupport::BinPath("hallet"), dir / "hallet");
  auto read = [&](const std::string &text) {
    testsupport::WriteFile(dir / "launcher.cfg", text);
    return ReadLauncherConfig(dir.path(), &config, &message);
  };
  EXPECT_TRUE(read("[PROTOCOLS]\n3=hallet\n[PORTS]\nMODULEMINPORT=6000\n"));
  EXPECT_EQ(config.protocols[3], "hallet");
  EXPECT_EQ(config.moduleMinPort, 6000);
  EXPECT_EQ(config.listeningPort, 4000);
  EXPECT_EQ(config.handshakePort, 4001);
  EXPECT_EQ(config.autorunPort, 4002);
  EXPECT_EQ(config.peers.bindAddress, "127.0.0.1");
  // A launcher that cannot serve says why: its output is the first lines of the server log.
  EXPECT_FALSE(read("[PROTOCOLS]\n[PORTS]\n"));
  EXPECT_EQ(message, ".cfg file error: no protocol module is listed in [PROTOCOLS] of " + dir.path() +
                         "/launcher.cfg\n");
  std::filesystem::copy_file(testsupport::BinPath("hallet"), dir / "unrunnable");
  std::filesystem::permissions(dir / "unrunnable", std::filesystem::perms::all,
                               std::filesystem::perm_options::remove);
  std::filesystem::permissions(dir / "unrunnable", std::filesystem::perms::owner_read);
  for (const char *name : {"hallet.exe", "../hallet", "/bin/true", "unrunnable"}) {
    EXPECT_FALSE(read(std::string("[PROTOCOLS]\n3=") + name + "\n")) << name;
    EXPECT_EQ(message, std::string(".cfg file error: the protocol module '") + name +
                           "' of station kind 3 in " + dir.path() + "/launcher.cfg is no program of " +
                           dir.path() + " that can be run\n");
  }
  EXPECT_TRUE(
      read("[PROTOCOLS]\n3=hallet\n[PORTS]\nBINDADDRESS=127.0.0.2\nALLOWEDPEERS=127.0.0.5, 10.1.2.3\n"));
  EXPECT_EQ(config.peers.bindAddress, "127.0.0.2");
  EXPECT_TRUE(config.peers.Allows(0x7F000005));
  EXPECT_TRUE(config.peers.Allows(0x7F000001));
  EXPECT_FALSE(config.peers.Allows(0x7F000003));
}

// The log's advice for a kind without a module, a line added to [PROTOCOLS], holds for the launcher that
// already runs (a debugger keeps the one it started while it stays connected); a module program that cannot
// be run is not taken then either.
TEST(LauncherProgram, AKindAddedToTheFileWhileItRunsIsServed) {
  LauncherRun run;
  auto c = run.Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(Ask(*c, Open(7, "T1")).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFC}));
  testsupport::WriteFile(run.dir / "launcher.cfg",
                         std::regex_replace(run.cfg, std::regex("4=hallet"), "4=hallet\n7=missing"));
  EXPECT_EQ(Ask(*c, Open(7, "T1")).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFC}));
  testsupport::WriteFile(run.dir / "launcher.cfg",
                         std::regex_replace(run.cfg, std::regex("4=hallet"), "4=hallet\n7=hallet"));
  harness::Reply opened = Ask(*c, Open(7, "T1"));
  ASSERT_EQ(opened.bytes.size(), 6u);
  EXPECT_EQ(opened.U8(2), LAUNCH_MODULE_OPENED);
  EXPECT_EQ(opened.U16(3), run.minPort);
}

TEST(LauncherProgram, OpensSharesAndStopsModules) {
  LauncherRun run;
  EXPECT_EQ(run.banner, "Tarsk v3.11 Launcher");
  auto c = run.Connect();
  ASSERT_TRUE(c);

  harness::Reply status = Ask(*c, {0x03, 0x00, LAUNCH_STATUS});
  std::vector<uint8_t> expected = {0x88, 0x00, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x01};
  for (int i = 0; i < 32; ++i)
    expected.insert(expected.end(), {0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(status.bytes, expected);

  EXPECT_EQ(Ask(*c, Open(0, "T1")).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFC}));
  EXPECT_EQ(Ask(*c, Open(25, "T1")).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFC}));
  // The server log says which kind had no module, and where it would be configured.
  std::string log = ServerLogSince(0, 100000);
  EXPECT_NE(log.find(harness::SaidFor("launcher") +
                     "no protocol module is configured for station kind 0 (FENNICKA): [PROTOCOLS] of " +
                     run.dir.path() + "/launcher.cfg has no line 0=hallet"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("station kind 25: [PROTOCOLS]"), std::string::npos) << log;
  EXPECT_EQ(Ask(*c, Open(4, "two words")).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFA}));

  harness::Reply opened = Ask(*c, Open(4, "SIM-A"));
  ASSERT_EQ(opened.bytes.size(), 6u);
  EXPECT_EQ(opened.U8(2), LAUNCH_MODULE_OPENED);
  EXPECT_EQ(opened.U16(3), run.minPort);
  EXPECT_EQ(opened.U8(5), 0);
  std::string hallet = run.dir / "hallet";
  auto lines = CommandLines(hallet);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], hallet + " " + std::to_string(run.minPort) + " " + std::to_string(run.handshake) + " " +
                          std::to_string(run.minPort + 1) + " " + std::to_string(run.minPort + 2) + " " +
                          std::to_string(run.minPort + 3) + " *");
  harness::ModuleClient module(run.minPort);
  EXPECT_EQ(module.Call(harness::Request(0x07)).bytes.size(), 202u);

  // A second client with the same index and target shares slot 0; letter case makes another target.
  auto d = run.Connect();
  EXPECT_EQ(Ask(*d, Open(4, "SIM-A")).bytes, opened.bytes);
  harness::Reply other = Ask(*d, Open(4, "sim-a"));
  ASSERT_EQ(other.bytes.size(), 6u);
  EXPECT_EQ(other.U8(5), 1);
  EXPECT_EQ(other.U16(3), run.minPort + 4);
  // That open let go of the shared slot first; open it again, then a third slot gets main port + 8.
  EXPECT_EQ(Ask(*d, Open(4, "SIM-A")).U8(5), 0);
  EXPECT_TRUE(WaitUntil([&] { return CommandLines(hallet).size() == 1; }, 20000));
  auto e = run.Connect();
  EXPECT_EQ(Ask(*e, Open(3, "SIM-A")).U8(5), 1);
  auto f = run.Connect();
  harness::Reply third = Ask(*f, Open(3, "SIM-C"));
  EXPECT_EQ(third.U8(5), 2);
  EXPECT_EQ(third.U16(3), run.minPort + 8);
  status = Ask(*c, {0x03, 0x00, LAUNCH_STATUS});
  EXPECT_EQ(status.U8(7), 4);
  EXPECT_EQ(status.U32(8), 0u);
  EXPECT_EQ(status.U32(12), 0u);

  // Releases: slot 30, a slot this client does not hold, then its own.
  EXPECT_EQ(Ask(*c, {0x04, 0x00, LAUNCH_RELEASE_MODULE, 30}).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFC}));
  EXPECT_EQ(Ask(*c, {0x04, 0x00, LAUNCH_RELEASE_MODULE, 2}).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFC}));
  EXPECT_EQ(Ask(*c, {0x04, 0x00, LAUNCH_RELEASE_MODULE, 0}).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFB}));
  // The first release keeps the shared module; the last one stops it.
  EXPECT_EQ(module.Call(harness::Request(0x07)).bytes.size(), 202u);
  EXPECT_EQ(Ask(*d, {0x04, 0x00, LAUNCH_RELEASE_MODULE, 0}).bytes, (std::vector<uint8_t>{0x03, 0x00, 0xFB}));
  EXPECT_TRUE(module.ClosedWithin(20000));
  // A client that goes lets go of what it held.
  e.reset();
  f.reset();
  EXPECT_TRUE(WaitUntil([&] { return CommandLines(hallet).empty(); }, 20000));
}

// Every malformed request gets an answer or a refusal that closes the connection at once, partial frames and
// connections that ask for nothing are dropped after five seconds, and each refusal is a line of the server
// log naming the peer and the reason (each case comes from an address of its own: the log takes one line a
// second from an address). The launcher serves on.
TEST(LauncherProgram, MalformedRequestsAreAnsweredOrRefusedAndLogged) {
  LauncherRun run;
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> answer; // empty: the connection is closed
    const char *logged;
  };
  const std::vector<Case> cases = {
      {"unknown code", {0x03, 0x00, 0x77}, {}, "unknown request code 0x77"},
      {"length 2", {0x02, 0x00, LAUNCH_STATUS}, {}, "frame length 2 "},
      {"length 0", {0x00, 0x00, LAUNCH_STATUS}, {}, "frame length 0 "},
      {"length 0xFFFF", {0xFF, 0xFF, LAUNCH_STATUS}, {}, "frame length 65535 "},
      {"partial", {0x09, 0x00, LAUNCH_OPEN_MODULE, 4}, {}, "a request incomplete after 5000 ms"},
      {"silent", {}, {}, "no request within 5000 ms of connecting"},
      {"open without its NUL",
       {0x06, 0x00, LAUNCH_OPEN_MODULE, 4, 'A', 'B'},
       {0x03, 0x00, LAUNCH_OPEN_FAILED},
       "an open request whose target text does not fill it up to its NUL"},
      {"release without a slot",
       {0x03, 0x00, LAUNCH_RELEASE_MODULE},
       {0x03, 0x00, LAUNCH_BAD_INDEX},
       "a release request without a slot"},
      {"release of another's slot",
       {0x04, 0x00, LAUNCH_RELEASE_MODULE, 3},
       {0x03, 0x00, LAUNCH_BAD_INDEX},
       "release of slot 3, which it does not hold"},
      {"open of a station with a blank",
       Open(4, "my dev"),
       {0x03, 0x00, LAUNCH_OPEN_FAILED},
       "an open of 'my dev': a station's device or address is one word of 1 to 99 characters, without "
       "blanks"},
  };
  std::vector<std::unique_ptr<harness::ModuleClient>> clients;
  std::vector<uint16_t> ports;
  std::vector<harness::Clock::time_point> sent; // the launcher's limits count from no earlier than this
  for (const Case &c : cases) {
    clients.push_back(run.Connect(From(clients.size())));
    sent.push_back(harness::Clock::now());
    ASSERT_TRUE(clients.back());
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(clients.back()->fd(), reinterpret_cast<sockaddr *>(&sa), &len);
    ports.push_back(ntohs(sa.sin_port));
    if (!c.bytes.empty()) {
      ASSERT_TRUE(clients.back()->SendRaw(c.bytes)) << c.what;
    }
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case &c = cases[i];
    if (c.answer.empty()) {
      EXPECT_TRUE(clients[i]->ClosedWithin(20000)) << c.what;
      // Only the partial and the silent one are waited for.
      if (c.bytes.size() < 3 || c.bytes[2] == LAUNCH_OPEN_MODULE) {
        EXPECT_GE(harness::MsSince(sent[i]), 4000) << c.what;
      }
    } else {
      EXPECT_EQ(clients[i]->Read(10000).bytes, c.answer) << c.what;
      EXPECT_EQ(Ask(*clients[i], {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY) << c.what;
    }
  }
  const std::string log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_NE(
        log.find("launcher: refused " + From(i) + ":" + std::to_string(ports[i]) + ": " + cases[i].logged),
        std::string::npos)
        << cases[i].what << "\n"
        << log;
  auto good = run.Connect();
  EXPECT_EQ(Ask(*good, {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY);
}

// Connections that ask for nothing cannot take every entry of the launcher's table: when it fills up, the
// oldest of them makes room, and a client that comes after them is served at once.
TEST(LauncherProgram, SilentConnectionsMakeRoomForAClient) {
  LauncherRun run;
  std::vector<std::unique_ptr<harness::ModuleClient>> silent;
  auto start = harness::Clock::now();
  for (int i = 0; i < LAUNCHER_CLIENTS + 4; ++i) {
    silent.push_back(run.Connect());
    ASSERT_TRUE(silent.back()) << i;
  }
  auto good = run.Connect();
  ASSERT_TRUE(good);
  EXPECT_EQ(Ask(*good, {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY);
  // The first ones connected are the ones that made room (on a machine so busy that connecting took longer
  // than the five seconds a connection may stay silent, they were dropped for that first).
  EXPECT_TRUE(silent[0]->ClosedWithin(20000));
  if (harness::MsSince(start) < 4000) {
    EXPECT_NE(testsupport::ReadFile(run.dir / "tarsk-launcher.log")
                  .find("every connection is taken and it has asked for nothing"),
              std::string::npos);
  }
}

// One peer (a host; a loopback address that the settings allow stands in for one) holds at most three
// quarters of the launcher's connections and of its module slots. Beyond its connections, its connection
// that has been quiet longest while holding nothing gives way to its newest; beyond its slots, an open that
// needs a slot of its own is refused (sharing a running module is not). Each refusal names the peer in the
// server log, and another peer is served all the while.
TEST(LauncherProgram, OnePeerTakesNoMoreThanItsShare) {
  LauncherRun run("BINDADDRESS=127.0.0.9\nALLOWEDPEERS=127.0.0.2 127.0.0.3 127.0.0.4\n");
  ASSERT_TRUE(run.Connect());
  const int share = PeerShare(LAUNCHER_CLIENTS);
  std::vector<std::unique_ptr<harness::ModuleClient>> flood;
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i) {
    flood.push_back(std::make_unique<harness::ModuleClient>(run.listening, "127.0.0.2"));
    ASSERT_EQ(Ask(*flood.back(), {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY) << i;
  }
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i)
    EXPECT_EQ(flood[static_cast<size_t>(i)]->ClosedWithin(i < LAUNCHER_CLIENTS - share ? 20000 : 0),
              i < LAUNCHER_CLIENTS - share)
        << i;
  harness::ModuleClient other(run.listening, "127.0.0.3");
  EXPECT_EQ(Ask(other, {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY);
  flood.clear();

  // Each open that holds a slot of its own is a connection of its own (from another peer than the one
  // above, so that its refusal is a line of its own in the log).
  const int slots = PeerShare(LAUNCHER_SLOTS);
  std::vector<std::unique_ptr<harness::ModuleClient>> openers;
  for (int i = 0; i <= slots; ++i) {
    openers.push_back(std::make_unique<harness::ModuleClient>(run.listening, "127.0.0.4"));
    harness::Reply r = Ask(*openers.back(), Open(4, "SIM-" + std::to_string(i)));
    EXPECT_EQ(r.U8(2), i < slots ? LAUNCH_MODULE_OPENED : LAUNCH_OPEN_FAILED) << i;
  }
  EXPECT_EQ(Ask(*openers.back(), Open(4, "SIM-0")).U8(2), LAUNCH_MODULE_OPENED);
  EXPECT_EQ(Ask(other, Open(4, "SIM-OTHER")).U8(2), LAUNCH_MODULE_OPENED);
  const std::string log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  for (const std::string &refusal :
       {"127\\.0\\.0\\.2:[0-9]+: 127\\.0\\.0\\.2 (\\(user [0-9]+\\) )?holds " + std::to_string(share) +
            " of the 64 connections, the most one peer may hold, and this one was quiet longest",
        "127\\.0\\.0\\.4:[0-9]+: an open of 'SIM-" + std::to_string(slots) +
            "': 127\\.0\\.0\\.4 (\\(user [0-9]+\\) )?holds " + std::to_string(slots) +
            " of the 25 module slots, the most one peer may hold"})
    EXPECT_TRUE(std::regex_search(log, std::regex("launcher: refused " + refusal))) << refusal << "\n" << log;
}

// On a launcher that serves 127.0.0.1 alone, each user of this machine is one peer, from whichever loopback
// addresses it connects: connections that hold a module from two addresses of one user take no more than the
// peer's share, and the rest of the table stays free for the others.
TEST(LauncherProgram, OneUserFromManyLoopbackAddressesIsOnePeer) {
  LauncherRun run;
  const int share = PeerShare(LAUNCHER_CLIENTS);
  std::vector<std::unique_ptr<harness::ModuleClient>> holders;
  int opened = 0;
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i) {
    holders.push_back(run.Connect(i % 2 ? "127.0.0.3" : "127.0.0.2"));
    ASSERT_TRUE(holders.back());
    harness::Reply r = Ask(*holders.back(), Open(4, "SIM"));
    opened += r.bytes.size() > 2 && r.U8(2) == LAUNCH_MODULE_OPENED;
  }
  EXPECT_EQ(opened, share);
  EXPECT_TRUE(
      std::regex_search(testsupport::ReadFile(run.dir / "tarsk-launcher.log"),
                        std::regex("launcher: refused 127\\.0\\.0\\.[23]:[0-9]+: 127\\.0\\.0\\.1 \\(user " +
                                   std::to_string(geteuid()) + "\\) holds " + std::to_string(share) +
                                   " of the 64 connections, the most one peer may hold, and each of them "
                                   "holds something")))
      << testsupport::ReadFile(run.dir / "tarsk-launcher.log");
}

// The launcher's own ports (handshake, kill-acknowledge and error) serve only its modules, which reach them
// from 127.0.0.1: a connection from another address is refused with its reason in the server log and counts
// for nothing. However many strangers knock on the handshake port, a module that never announces itself is
// not handed out.
TEST(LauncherProgram, ItsOwnPortsServeOnlyItsModules) {
  LauncherRun run("", false, false);
  run.StartWithSilentKind3("59.25");
  auto c = run.Connect();
  ASSERT_TRUE(c);
  std::atomic<bool> opened{false};
  std::thread knocking([&] {
    while (!opened) {
      int fd = harness::ConnectFrom("127.0.0.3", "127.0.0.1", run.handshake);
      if (fd >= 0)
        close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  harness::Reply silent = Ask(*c, Open(3, "SIM-A"));
  opened = true;
  knocking.join();
  EXPECT_EQ(silent.bytes, (std::vector<uint8_t>{0x03, 0x00, LAUNCH_OPEN_FAILED}));
  // It was started with the module's command line: the slot's five ports and the target text.
  EXPECT_EQ(testsupport::ReadFile(run.dir / "silent.args"),
            std::to_string(run.minPort) + " " + std::to_string(run.handshake) + " " +
                std::to_string(run.minPort + 1) + " " + std::to_string(run.minPort + 2) + " " +
                std::to_string(run.minPort + 3) + " SIM-A\n");

  // Strangers on the kill-acknowledge and error ports of slot 0 (each from an address of its own, so that
  // each refusal has a line of its own).
  ASSERT_EQ(Ask(*c, Open(4, "SIM-B")).U8(2), LAUNCH_MODULE_OPENED);
  const struct {
    const char *from;
    uint16_t port;
  } strangers[] = {{"127.0.0.4", static_cast<uint16_t>(run.minPort + 2)},
                   {"127.0.0.5", static_cast<uint16_t>(run.minPort + 3)}};
  for (const auto &stranger : strangers) {
    int fd = harness::ConnectFrom(stranger.from, "127.0.0.1", stranger.port);
    EXPECT_GE(fd, 0) << stranger.port;
    if (fd >= 0)
      close(fd);
  }
  const struct {
    const char *from, *port;
  } refusals[] = {
      {"127.0.0.3", "handshake port"}, {"127.0.0.4", "kill-acknowledge port"}, {"127.0.0.5", "error port"}};
  for (const auto &refusal : refusals)
    EXPECT_TRUE(WaitUntil(
        [&] {
          return testsupport::ReadFile(run.dir / "tarsk-launcher.log")
                         .find(std::string("launcher: refused ") + refusal.from + ":") != std::string::npos &&
                 testsupport::ReadFile(run.dir / "tarsk-launcher.log")
                         .find(std::string(": a connection to its ") + refusal.port +
                               " from another address than 127.0.0.1") != std::string::npos;
        },
        20000))
        << refusal.port << "\n"
        << testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  // The module (in slot 0, which the silent one left) still stops when its client lets go of it.
  harness::ModuleClient module(run.minPort);
  ASSERT_EQ(module.Call(harness::Request(0x07)).bytes.size(), 202u);
  EXPECT_EQ(Ask(*c, {0x04, 0x00, LAUNCH_RELEASE_MODULE, 0}).U8(2), LAUNCH_MODULE_RELEASED);
  EXPECT_TRUE(module.ClosedWithin(20000));
}

// A connection to one of the launcher's own ports that another user resets or closes before the launcher
// takes it (here the launcher is held stopped meanwhile) leaves no open socket whose user the launcher could
// look up: it is a stranger's, refused with its reason in the server log. Nor does one that comes while the
// launcher waits for a module's announcement stand for it.
TEST(LauncherProgram, AConnectionToItsOwnPortsWhoseUserCannotBeEstablishedIsAStrangers) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  LauncherRun run("", false, false);
  run.StartWithSilentKind3("59.375");
  auto c = run.Connect();
  ASSERT_TRUE(c);
  // Slot 0 and with it its kill-acknowledge and error ports.
  ASSERT_EQ(Ask(*c, Open(4, "SIM-B")).U8(2), LAUNCH_MODULE_OPENED);
  const std::string log = run.dir / "tarsk-launcher.log";
  auto attack = [&](uint16_t port, const char *end) {
    run.child->Signal(SIGSTOP);
    auto r = harness::StrangerRun({"send", std::to_string(port), "", end});
    run.child->Signal(SIGCONT);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  const struct {
    uint16_t port;
    const char *name;
  } ports[] = {{run.handshake, "handshake port"},
               {static_cast<uint16_t>(run.minPort + 2), "kill-acknowledge port"},
               {static_cast<uint16_t>(run.minPort + 3), "error port"}};
  for (const auto &port : ports)
    for (const char *end : {"reset", "close"}) {
      testsupport::WriteFile(log, "");
      attack(port.port, end);
      EXPECT_TRUE(WaitUntil(
          [&] {
            return harness::LogShowsRefusal(log, std::string("a connection to its ") + port.name +
                                                     " from a peer whose user cannot be established");
          },
          20000))
          << port.name << " " << end << "\n"
          << testsupport::ReadFile(log);
    }

  std::future<harness::Reply> silent =
      std::async(std::launch::async, [&] { return Ask(*c, Open(3, "SIM-A")); });
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto lines = CommandLines("sleep");
        return std::find(lines.begin(), lines.end(), "sleep 59.375") != lines.end();
      },
      20000));
  attack(run.handshake, "reset");
  EXPECT_EQ(silent.get().bytes, (std::vector<uint8_t>{0x03, 0x00, LAUNCH_OPEN_FAILED}));
}

// A module that cannot serve is not handed out: one that ends at once, and one that never announces itself
// (and is ended). The client hears 0xFA instead of a port.
TEST(LauncherProgram, AModuleThatEndsOrNeverAnnouncesItselfIsNotHandedOut) {
  LauncherRun run;
  for (const char *name : {"silent", "quits"}) {
    testsupport::WriteFile(run.dir / name, name == std::string("silent") ? "#!/bin/sh\nexec sleep 59.125\n"
                                                                         : "#!/bin/sh\nexit 1\n");
    std::filesystem::permissions(run.dir / name, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
  }
  run.child.reset();
  testsupport::WriteFile(run.dir / "launcher.cfg",
                         std::regex_replace(std::regex_replace(run.cfg, std::regex("3=hallet"), "3=silent"),
                                            std::regex("4=hallet"), "4=quits"));
  run.Start(false);
  auto c = run.Connect();
  ASSERT_TRUE(c);
  const std::vector<uint8_t> failed = {0x03, 0x00, LAUNCH_OPEN_FAILED};
  EXPECT_EQ(Ask(*c, Open(4, "SIM-A")).bytes, failed);
  // The module that ended is noticed as ended, not waited for until the time of its announcement runs out.
  const std::string log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  EXPECT_NE(log.find("quits ended (status 1) before it could serve"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not announce itself"), std::string::npos) << log;
  EXPECT_EQ(Ask(*c, Open(3, "SIM-A")).bytes, failed);
  for (const std::string &line : CommandLines("sleep"))
    EXPECT_NE(line, "sleep 59.125");
  harness::Reply status = Ask(*c, {0x03, 0x00, LAUNCH_STATUS});
  EXPECT_EQ(status.U32(8), 0xFFFFFFFFu);
}

// A slot one of whose four ports another program holds (listening on it, or only bound to it) is passed
// over: the module starts in the next free slot, and the server log says which port was held and by what
// error. Only when no free slot can serve is the open refused, with every held port named; a slot whose port
// is let go serves again.
TEST(LauncherProgram, ASlotWhosePortAnotherProgramHoldsIsPassedOver) {
  LauncherRun run;
  auto c = run.Connect();
  ASSERT_TRUE(c);
  // Slot 0's main port listened on, slot 1's error port bound, slot 2's kill port listened on.
  ServerSocket mainHolder, killHolder;
  ASSERT_TRUE(mainHolder.Create(run.minPort));
  auto errorHolder = std::make_unique<harness::HeldPort>(static_cast<uint16_t>(run.minPort + 4 + 3), false);
  ASSERT_TRUE(killHolder.Create(static_cast<uint16_t>(run.minPort + 8 + 1)));
  harness::Reply opened = Ask(*c, Open(4, "SIM-A"));
  ASSERT_EQ(opened.bytes.size(), 6u);
  EXPECT_EQ(opened.U8(5), 3);
  EXPECT_EQ(opened.U16(3), run.minPort + 12);
  harness::ModuleClient module(static_cast<uint16_t>(run.minPort + 12));
  EXPECT_EQ(module.Call(harness::Request(0x07)).bytes.size(), 202u);
  std::string log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  const struct {
    int slot, port;
    const char *role;
  } held[] = {{0, 0, "the main port"}, {1, 7, "the error port"}, {2, 9, "the kill port"}};
  for (const auto &h : held)
    EXPECT_NE(log.find(harness::SaidFor("launcher") + "module slot " + std::to_string(h.slot) +
                       " cannot serve 'SIM-A': port " + std::to_string(run.minPort + h.port) + " (" + h.role +
                       " of slot " + std::to_string(h.slot) +
                       ") is held by another program (Address already in use); the next free slot is tried"),
              std::string::npos)
        << h.slot << "\n"
        << log;

  // A port held in every other slot as well: a second station finds no slot that can serve.
  std::vector<std::unique_ptr<harness::HeldPort>> others;
  for (int slot = 4; slot < LAUNCHER_SLOTS; ++slot)
    others.push_back(std::make_unique<harness::HeldPort>(
        static_cast<uint16_t>(run.minPort + 4 * slot + slot % 4), slot % 2 == 0));
  auto d = run.Connect();
  auto start = harness::Clock::now();
  EXPECT_EQ(Ask(*d, Open(4, "SIM-B")).bytes, (std::vector<uint8_t>{0x03, 0x00, LAUNCH_OPEN_FAILED}));
  EXPECT_LT(harness::MsSince(start), 10000);
  log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  size_t refusal = log.find(
      harness::SaidFor("launcher") + "no module slot can serve 'SIM-B': port " + std::to_string(run.minPort) +
      " (the main port of slot 0) is held by another program (Address already in use); ");
  ASSERT_NE(refusal, std::string::npos) << log;
  std::string said = log.substr(refusal, log.find('\n', refusal) - refusal);
  for (int slot = 4; slot < LAUNCHER_SLOTS; ++slot)
    EXPECT_NE(said.find("port " + std::to_string(run.minPort + 4 * slot + slot % 4) + " ("),
              std::string::npos)
        << slot << "\n"
        << said;
  EXPECT_EQ(said.find("of slot 3)"), std::string::npos) << said; // in use, not held
  EXPECT_NE(said.find(". End the programs that hold these ports, or give MODULEMINPORT in [PORTS] of " +
                      run.dir.path() + "/launcher.cfg the first of 100 ports that nothing else uses, below "),
            std::string::npos)
      << said;

  errorHolder.reset();
  harness::Reply freed = Ask(*d, Open(4, "SIM-B"));
  ASSERT_EQ(freed.bytes.size(), 6u);
  EXPECT_EQ(freed.U8(5), 1);
}

// Another program on the launcher's listening or handshake port: the launcher says which port, which setting
// gives it and what to do, on its console and in the server log; it lets go of its lock at once and ends.
TEST(LauncherProgram, AnOwnPortHeldByAnotherProgramIsNamedWithWhatToDo) {
  const struct {
    int offset; // from the listening port
    std::string said;
  } cases[] = {
      {0, "(LAUNCHERLISTENINGPORT in [PORTS] of DIR/launcher.cfg) is held by another program (Address "
          "already in use); end the program that holds it, or choose another port there and as "
          "LAUNCHERLISTENINGPORT in [TARGET] of proxydll.cfg, one that nothing else uses, below "},
      {1, "(LAUHCHERHANDSHAKINGPORT in [PORTS] of DIR/launcher.cfg) is held by another program (Address "
          "already in use); end the program that holds it, or choose another port there, one that "
          "nothing else uses, below "}};
  for (const auto &c : cases) {
    LauncherRun run("", false, false);
    ServerSocket foreign;
    uint16_t port = static_cast<uint16_t>(run.listening + c.offset);
    ASSERT_TRUE(foreign.Create(port));
    run.Start(false);
    std::string said = "launcher: cannot listen: port " + std::to_string(port) + " " +
                       std::regex_replace(c.said, std::regex("DIR"), run.dir.path());
    EXPECT_EQ(run.child->ReadLine().rfind(said, 0), 0u) << said;
    EXPECT_TRUE(WaitUntil([&] { return !LauncherRunning(run.listening); }, 20000));
    EXPECT_EQ(run.child->Wait(20000), 1);
    EXPECT_NE(testsupport::ReadFile(run.dir / "tarsk-launcher.log").find(said), std::string::npos) << said;
  }
}

// The handshake port's key is taken as launcher.cfg spells it and in plain English, and the message on a
// port held names the key the file gives; a key the launcher does not read is named with its line first.
TEST(LauncherProgram, TheHandshakeKeyInEitherSpellingAndUnreadKeysAreSaid) {
  LauncherRun run("MODULEMINPROT=1\n", false, false);
  testsupport::WriteFile(run.dir / "launcher.cfg",
                         std::regex_replace(run.cfg, std::regex("LAUHCHER"), "LAUNCHER"));
  ServerSocket foreign;
  ASSERT_TRUE(foreign.Create(run.handshake));
  run.Start(false);
  const std::string unread = "launcher: " + run.dir / "launcher.cfg" +
                             " line 8: 'MODULEMINPROT' is no key of [PORTS] and is not read (its keys: "
                             "LAUNCHERLISTENINGPORT, LAUHCHERHANDSHAKINGPORT, LAUNCHERHANDSHAKINGPORT, "
                             "MODULEMINPORT, BINDADDRESS, ALLOWEDPEERS)";
  const std::string held = "launcher: cannot listen: port " + std::to_string(run.handshake) +
                           " (LAUNCHERHANDSHAKINGPORT in [PORTS] of " + run.dir / "launcher.cfg" +
                           ") is held by another program";
  EXPECT_EQ(run.child->ReadLine(), unread);
  EXPECT_EQ(run.child->ReadLine().rfind(held, 0), 0u) << held;
  EXPECT_EQ(run.child->Wait(20000), 1);
  const std::string log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
  EXPECT_NE(log.find(unread + "\n" + held), std::string::npos) << log;

  // Both spellings with two values: the plain one is taken, and the two are named.
  testsupport::WriteFile(run.dir / "launcher.cfg",
                         std::regex_replace(run.cfg, std::regex("(LAUHCHERHANDSHAKINGPORT=[0-9]+\n)"),
                                            "$1LAUNCHERHANDSHAKINGPORT=40999\n"));
  LauncherConfig config;
  std::string message;
  ASSERT_TRUE(ReadLauncherConfig(run.dir.path(), &config, &message)) << message;
  EXPECT_EQ(config.handshakePort, 40999);
  EXPECT_EQ(config.handshakeKey, "LAUNCHERHANDSHAKINGPORT");
  EXPECT_EQ(config.warnings.back(),
            run.dir / "launcher.cfg" +
                ": [PORTS] gives the handshake port twice, as LAUNCHERHANDSHAKINGPORT "
                "(40999) and as LAUHCHERHANDSHAKINGPORT (" +
                std::to_string(run.handshake) + "): LAUNCHERHANDSHAKINGPORT is taken");
}

// A value that holds a section's head makes its line that section's head for the reader, as a head with a
// bracket before it does: the launcher listens on the port the key lines after such a line give, and its
// warnings name the lines it does not read, never those.
TEST(LauncherProgram, ItsWarningsTakeASectionHeadAsItsReaderDoes) {
  LauncherRun run("", false, false);
  const std::string file = run.dir / "launcher.cfg";
  testsupport::WriteFile(file, "[TARGET]\n"                    // 1
                               "LAUNCHERAUTORUNPORT=[PORTS]\n" // 2
                               "LAUNCHERLISTENINGPORT=" +
                                   std::to_string(run.listening) + "\n" +                              // 3
                                   "LAUHCHERHANDSHAKINGPORT=" + std::to_string(run.handshake) + "\n" + // 4
                                   "MODULEMINPORT=" + std::to_string(run.minPort) + "\n" +             // 5
                                   "[[PROTOCOLS]\n"                                                    // 6
                                   "4=hallet\n"                                                        // 7
                                   "[A][PORTS]\n"                                                      // 8
                                   "LAUNCHERLISTENINGPORT=1\n");                                       // 9
  run.Start(false);
  EXPECT_EQ(
      run.child->ReadLine(),
      "launcher: " + file +
          " line 2: 'LAUNCHERAUTORUNPORT' is not read: its value holds '[PORTS]', which makes the line the "
          "head of [PORTS]: the key lines after it, up to the next line that holds '[', are read as "
          "[PORTS]'s");
  EXPECT_EQ(
      run.child->ReadLine(),
      "launcher: " + file +
          " line 9: 'LAUNCHERLISTENINGPORT' is not read: it lies in a second [PORTS], and only the first "
          "is read");
  auto c = run.Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(Ask(*c, {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY);
  EXPECT_EQ(Ask(*c, Open(4, "SIM-A")).U16(3), run.minPort);
}

// Settings of who may connect that cannot be followed stop the launcher with what to mend: a word that is
// no address (served without it, the launcher would shut out the peer it names, or stay closed when it was
// to be opened), and a bind address that is none of this machine's (not a fault of the port).
TEST(LauncherProgram, PeerSettingsThatCannotBeFollowedAreNamed) {
  const struct {
    std::string setting, said;
  } cases[] = {
      {"BINDADDRESS=localhost\n",
       "BINDADDRESS in [PORTS] of DIR/launcher.cfg: 'localhost' is no IPv4 address (four numbers such as "
       "192.168.1.5; no host name, no range)"},
      {"BINDADDRESS=127.0.0.2\nALLOWEDPEERS=127.0.0.3, mypc 127.0.0.4\n",
       "ALLOWEDPEERS in [PORTS] of DIR/launcher.cfg: 'mypc' is no IPv4 address"},
      {"BINDADDRESS=192.0.2.1\n",
       "BINDADDRESS in [PORTS] of DIR/launcher.cfg: 192.0.2.1 is no address of this "
       "machine (Cannot assign requested address); give one of its own, or leave "
       "BINDADDRESS out to serve 127.0.0.1 alone"},
  };
  for (const auto &c : cases) {
    LauncherRun run(c.setting, false, false);
    run.Start(false);
    std::string said =
        "launcher: cannot listen: " + std::regex_replace(c.said, std::regex("DIR"), run.dir.path());
    EXPECT_EQ(run.child->ReadLine().rfind(said, 0), 0u) << said;
    EXPECT_EQ(run.child->Wait(20000), 1) << c.setting;
    EXPECT_FALSE(LauncherRunning(run.listening)) << c.setting;
  }
}

// A client that asks and never reads the replies is dropped; the others get theirs at once meanwhile.
TEST(LauncherProgram, AClientThatReadsNoReplyIsDroppedAndTheOthersAreServed) {
  LauncherRun run;
  auto good = run.Connect();
  ASSERT_TRUE(good);
  int flood = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(flood, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(run.listening);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(flood, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  SetNonBlocking(flood);
  const uint8_t status[] = {0x03, 0x00, LAUNCH_STATUS};
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
  };
  bool dropped = false;
  std::vector<int64_t> times;
  while (!dropped && elapsed() < 30000) {
    for (int i = 0; i < 200 && !dropped; ++i) {
      ssize_t n = send(flood, status, sizeof status, MSG_NOSIGNAL);
      dropped = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    }
    auto before = std::chrono::steady_clock::now();
    harness::Reply reply = Ask(*good, {0x03, 0x00, LAUNCH_STATUS});
    times.push_back(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before)
            .count());
    if (reply.bytes.size() != 136u) {
      ADD_FAILURE() << "the other client got no status";
      break;
    }
  }
  close(flood);
  EXPECT_TRUE(dropped) << "still connected after " << elapsed() << " ms";
  std::sort(times.begin(), times.end());
  ASSERT_FALSE(times.empty());
  EXPECT_LT(times[times.size() / 2], 200);
  EXPECT_LT(times.back(), 2500) << "the launcher waited for the client that reads nothing";
  EXPECT_TRUE(WaitUntil([&] { return Ask(*good, {0x03, 0x00, LAUNCH_STATUS}).U8(7) == 1; }, 20000));
}

TEST(LauncherProgram, OneLauncherPerMachine) {
  LauncherRun run;
  ASSERT_TRUE(run.Connect());
  auto start = std::chrono::steady_clock::now();
  Child second(run.dir / "launcher", {}, run.dir.path());
  EXPECT_EQ(second.Wait(3000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_TRUE(LauncherRunning(run.listening));
  run.child->Signal(SIGTERM);
  EXPECT_EQ(run.child->Wait(20000), 0);
  EXPECT_FALSE(LauncherRunning(run.listening));
}

// Launchers on other ports run beside one another, each holding the lock of its own port set.
TEST(LauncherProgram, ALauncherOnOtherPortsRunsBeside) {
  LauncherRun first("", false, false);
  LauncherRun second("", false, false);
  testsupport::TempDir shared("run");
  setenv("XDG_RUNTIME_DIR", shared.path().c_str(), 1);
  first.Start(false);
  ASSERT_TRUE(first.Connect());
  second.Start(false);
  auto c = second.Connect();
  ASSERT_TRUE(c);
  EXPECT_EQ(Ask(*c, {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY);
  EXPECT_TRUE(LauncherRunning(first.listening));
  EXPECT_TRUE(LauncherRunning(second.listening));
  EXPECT_EQ(first.child->Wait(0), -1);
}

// The lock and the log lie in a folder others may write to: what stands at their names is taken only when it
// is a regular file of this user, and no open waits on a FIFO there. A lock that cannot be used ends the
// launcher with a message saying which file and what to do; a log that cannot be used loses the log only.
TEST(LauncherProgram, ALockOrLogThatIsNoRegularFileOfTheUserIsNotTaken) {
  struct Case {
    const char *name;
    std::function<void(const std::string &)> make;
    const char *said;
  };
  std::vector<Case> cases = {
      {"lock", [](const std::string &p) { mkfifo(p.c_str(), 0600); },
       "is a FIFO, not a regular file: remove it"},
      {"lock", [](const std::string &p) { symlink("/dev/null", p.c_str()); },
       "is a symbolic link, not a regular file: remove it"},
      {"log", [](const std::string &p) { mkfifo(p.c_str(), 0600); },
       "is a FIFO, not a regular file: remove it"},
      {"log", [](const std::string &p) { symlink("elsewhere", p.c_str()); },
       "is a symbolic link, not a regular file: remove it"},
  };
  if (geteuid() == 0)
    cases.push_back({"lock",
                     [](const std::string &p) {
                       testsupport::WriteFile(p, "");
                       EXPECT_EQ(chown(p.c_str(), 65534, 65534), 0);
                     },
                     "belongs to another user: remove it"});
  for (const Case &c : cases) {
    LauncherRun run("", false, false);
    bool lock = std::string(c.name) == "lock";
    std::string path = lock ? LauncherLockPath(run.listening) : run.dir / "tarsk-launcher.log";
    c.make(path);
    run.Start(false);
    std::string said = run.child->ReadLine(20000);
    if (lock) {
      EXPECT_EQ(said, "launcher: the lock " + path + " " + c.said);
      EXPECT_EQ(run.child->Wait(20000), 1) << said;
    } else {
      EXPECT_EQ(said, "launcher: nothing is logged: the server log " + path + " " + c.said);
      auto client = run.Connect();
      ASSERT_TRUE(client);
      EXPECT_EQ(Ask(*client, {0x03, 0x00, LAUNCH_STATUS}).U8(2), LAUNCH_STATUS_REPLY);
    }
  }
}

TEST(LauncherProgram, AutorunSignalsAndEndsWithItsLastClient) {
  LauncherRun run("", true);
  EXPECT_TRUE(run.autorunListener.Accepted(20000));
  auto c = run.Connect();
  harness::Reply status = Ask(*c, {0x03, 0x00, LAUNCH_STATUS});
  EXPECT_EQ(status.U32(3), 1u);
  EXPECT_EQ(status.U8(7), 1);
  EXPECT_EQ(status.U32(8), 0xFFFFFFFFu);
  c.reset();
  EXPECT_EQ(run.child->Wait(20000), 0);
}

// An autorun launcher whose starter went away (nobody takes the ready signal) ends instead of running on
// without anyone to serve.
TEST(LauncherProgram, AutorunWithNobodyWaitingForTheSignalEnds) {
  LauncherRun run("", false, false);
  harness::RefusedPort nobody;
  testsupport::WriteFile(run.dir / "launcher.cfg",
                         std::regex_replace(run.cfg, std::regex("LAUNCHERAUTORUNPORT=[0-9]+"),
                                            "LAUNCHERAUTORUNPORT=" + std::to_string(nobody.port)));
  run.Start(true);
  EXPECT_EQ(run.child->Wait(20000), 0);
  EXPECT_FALSE(LauncherRunning(run.listening));
  EXPECT_NE(testsupport::ReadFile(run.dir / "tarsk-launcher.log").find("nobody waited for the ready signal"),
            std::string::npos);
}

TEST(LauncherProgram, BadConfigurationEndsAfterTwoSeconds) {
  LauncherRun run("", false, false);
  testsupport::WriteFile(run.dir / "launcher.cfg", "[PROTOCOLS]\n4=missing\n");
  auto start = std::chrono::steady_clock::now();
  run.Start(false);
  // The line names the program: an autorun launcher writes it to the server log among those of others.
  EXPECT_EQ(run.child->ReadLine(),
            "launcher: .cfg file error: the protocol module 'missing' of station kind 4 in " +
                run.dir / "launcher.cfg is no program of " + run.dir.path() + " that can be run");
  EXPECT_EQ(run.child->Wait(20000), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
}

// The reply to a status request on a raw connection; empty when the launcher closed it.
std::vector<uint8_t> StatusOn(int fd) {
  uint8_t request[] = {0x03, 0x00, LAUNCH_STATUS};
  send(fd, request, sizeof request, MSG_NOSIGNAL);
  std::vector<uint8_t> reply(136);
  size_t got = 0;
  while (got < reply.size() && WaitReadable(fd, 3000)) {
    ssize_t n = recv(fd, reply.data() + got, reply.size() - got, 0);
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  reply.resize(got);
  return reply;
}

TEST(LauncherProgram, OnlyLoopbackUnlessASettingOpensIt) {
  {
    LauncherRun run;
    ASSERT_TRUE(run.Connect());
    EXPECT_EQ(harness::ConnectFrom("127.0.0.1", "127.0.0.2", run.listening), -1);
  }
  LauncherRun run("BINDADDRESS=127.0.0.2\nALLOWEDPEERS=127.0.0.2\n");
  // 127.0.0.1 is still served, the launcher's port and the module's: a debugger of this machine keeps
  // LAUNCHERIP=127.0.0.1.
  auto local = run.Connect();
  ASSERT_TRUE(local);
  harness::Reply opened = Ask(*local, Open(4, "SIM-LOCAL"));
  ASSERT_EQ(opened.U8(2), LAUNCH_MODULE_OPENED);
  harness::ModuleClient module(opened.U16(3));
  EXPECT_EQ(module.Call(harness::Request(0x07)).bytes.size(), 202u);
  int allowed = -1;
  ASSERT_TRUE(WaitUntil(
      [&] { return (allowed = harness::ConnectFrom("127.0.0.2", "127.0.0.2", run.listening)) >= 0; }, 20000));
  EXPECT_EQ(StatusOn(allowed).size(), 136u);
  close(allowed);
  int refused = harness::ConnectFrom("127.0.0.3", "127.0.0.2", run.listening);
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(StatusOn(refused).empty());
  close(refused);
}

// One peer that sends damaged frames as fast as it can writes at most a line a second to the server log: the
// refusals of that second follow as a count with the last of them once it is over, and another peer refused
// in the same second has a line of its own.
TEST(LauncherProgram, APeersRefusalsAreLoggedOnceASecondWithACount) {
  LauncherRun run;
  ASSERT_TRUE(run.Connect());
  const int kRefusals = 40;
  auto start = harness::Clock::now();
  for (int i = 0; i < kRefusals; ++i) {
    auto c = run.Connect("127.0.0.3");
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->SendRaw({0x03, 0x00, 0x77}));
    ASSERT_TRUE(c->ClosedWithin(20000));
  }
  long seconds = harness::MsSince(start) / 1000 + 1;
  auto other = run.Connect("127.0.0.4");
  ASSERT_TRUE(other && other->SendRaw({0x03, 0x00, 0x77}));
  EXPECT_TRUE(other->ClosedWithin(20000));

  const std::regex single(R"(launcher: refused 127\.0\.0\.3:\d+: unknown request code 0x77)");
  const std::regex counted(R"(launcher: refused 127\.0\.0\.3 (\d+) more times? within a second of the line )"
                           R"(before; the last: 127\.0\.0\.3:\d+: unknown request code 0x77)");
  std::string log;
  int lines = 0, refusals = 0;
  auto tally = [&] {
    log = testsupport::ReadFile(run.dir / "tarsk-launcher.log");
    lines = refusals = 0;
    std::istringstream in(log);
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (std::regex_match(line, single)) {
        ++lines;
        ++refusals;
      } else if (std::regex_match(line, m, counted)) {
        ++lines;
        refusals += std::stoi(m[1]);
      }
    }
    return refusals == kRefusals;
  };
  EXPECT_TRUE(WaitUntil(tally, 20000)) << refusals << "\n" << log;
  EXPECT_LE(lines, seconds + 1) << log;
  EXPECT_NE(log.find("launcher: refused 127.0.0.4:"), std::string::npos) << log;
}

// Text that a client sends stands in the server log with its control characters escaped: a station's
// address cannot begin a line of its own (one that the debugger would quote as the launcher's), nor drive
// the terminal that shows the log.
TEST(LauncherProgram, ClientTextInTheLogHasItsControlCharactersEscaped) {
  LauncherRun run;
  auto c = run.Connect();
  ASSERT_TRUE(c);
  harness::Reply opened = Ask(*c, Open(3, "SIM"));
  ASSERT_EQ(opened.U8(2), LAUNCH_MODULE_OPENED);
  harness::ModuleClient module(opened.U16(3));
  const std::string text = "x\nlauncher: FAKE LINE injected by a client\r\n\x1b[2J\x7f\xc2\x9b";
  EXPECT_EQ(module.Call(harness::Request(0x00).U32(0).U16(KIND_XSOLVO).Text(text)).Result(), SERVER_NOCOMM);
  const std::string escaped = "'x\\x0alauncher: FAKE LINE injected by a "
                              "client\\x0d\\x0a\\x1b[2J\\x7f\\xc2\\x9b' is no station address";
  std::string log;
  EXPECT_TRUE(WaitUntil(
      [&] {
        return (log = testsupport::ReadFile(run.dir / "tarsk-launcher.log")).find(escaped) !=
               std::string::npos;
      },
      20000))
      << log;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    EXPECT_NE(line.rfind("launcher: FAKE", 0), 0u) << log;
}

TEST(LauncherTables, LogTextEscapesControlCharactersAndWhatIsNoUtf8) {
  const struct {
    std::string text, logged;
  } cases[] = {
      {"the station at 127.0.0.1:40123 (TCP)", "the station at 127.0.0.1:40123 (TCP)"},
      {"a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},                             // C1 control (CSI) in UTF-8
      {"\xff\xc3", "\\xff\\xc3"},                   // no UTF-8, a sequence cut short
      {"\xc0\x8a", "\\xc0\\x8a"},                   // a line feed spelled too long
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"}, // beyond U+10FFFF
  };
  for (const auto &c : cases)
    EXPECT_EQ(LogText(c.text), c.logged) << c.logged;
}

} // namespace
