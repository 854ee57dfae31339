// The protocol module as the launcher runs it: its command line, the module protocol on the loopback
// address, the kill and idle ends, and every road to the simulated station over TCP and a pseudo-terminal.
#include "harness.h"
#include "stranger.h"

#include "server/hallet.h"
#include "server/layout.h"
#include "server/link.h"
#include "server/module.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <termios.h>

#include <regex>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

using namespace server;
using harness::Child;
using harness::ModuleClient;
using harness::Reply;
using harness::Request;

namespace {

using harness::Clock;
using harness::MsSince;
using harness::WaitUntil;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

int Count(const std::vector<std::string> &lines, const std::string &line) {
  int n = 0;
  for (const auto &l : lines)
    n += l == line;
  return n;
}

Request Connect(const std::string &port, uint16_t flags) {
  return Request(0x00).U32(0).U16(flags).Text(port);
}
Request Simple(uint32_t code, uint8_t client) { return Request(code).U8(client); }
Request ReadMemory(uint32_t address, uint16_t countMinus1, uint8_t client) {
  return Request(0x03).U8(0).U8(0).U8(0).U32(address).U16(countMinus1).U8(client);
}
Request WriteMemory(uint32_t address, const std::vector<uint8_t> &data, uint8_t client) {
  return Request(0x02)
      .U8(0)
      .U8(0)
      .U8(0)
      .U32(address)
      .U16(static_cast<uint16_t>(data.size() - 1))
      .U16(static_cast<uint16_t>(data.size()))
      .U8(client)
      .Bytes(data);
}

// The module loop in a thread of the test, with the times and peers given, on free ports; stopped at the end
// as its launcher stops it.
class ModuleInThread {
public:
  explicit ModuleInThread(const ModuleTimes &times, const PeerPolicy &peers = {})
      : port(harness::FreePorts(2)),
        args_{port,  handshake_.port,     static_cast<uint16_t>(port + 1), killAck_.port, 1,
              "SIM", harness::Module::key},
        thread_([this, times, peers] { RunModule(args_, server_, times, peers); }) {
    announced = handshake_.Accepted(20000);
  }
  ~ModuleInThread() { Stop(); }
  // Brings the key to the kill port: true when the module ended and acknowledged.
  bool Stop() {
    if (!thread_.joinable())
      return false;
    harness::SendStopRequest(harness::ConnectFrom("127.0.0.1", "127.0.0.1", static_cast<uint16_t>(port + 1)),
                             harness::Module::key);
    bool acknowledged = killAck_.Accepted(20000);
    thread_.join();
    return acknowledged;
  }

private:
  harness::Listener handshake_, killAck_;

public:
  const uint16_t port;
  bool announced = false;

private:
  ModuleArgs args_;
  HalletServer server_;
  std::thread thread_;
};

// ---- The program and its ends ----

TEST(HalletProgram, WrongCommandLinesAreRefused) {
  const std::vector<std::vector<std::string>> cases = {{},
                                                       {"hallet", "1", "2", "3", "4", "5", "SIM"},
                                                       {"1", "2", "3", "4", "5", "SIM TARGET"},
                                                       {"1", "2", "3", "4", "5", std::string(100, 'T')}};
  // Each run waits two seconds; they run side by side.
  std::vector<std::future<testsupport::RunResult>> runs;
  auto start = Clock::now();
  for (const auto &args : cases)
    runs.push_back(std::async(std::launch::async, [args] {
      return testsupport::RunProgram(testsupport::BinPath("hallet"), args);
    }));
  for (auto &run : runs) {
    auto r = run.get();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "You're not supposed to run a protocol module yourself!\n");
  }
  EXPECT_GE(MsSince(start), 1900);
}

TEST(HalletProgram, WithoutLauncherItEndsAfterTenTries) {
  // The handshake port refuses every connection, whatever runs beside the test.
  harness::RefusedPort silent;
  uint16_t ports = harness::FreePorts(2);
  auto start = Clock::now();
  auto r = testsupport::RunProgram(
      testsupport::BinPath("hallet"),
      {std::to_string(ports), std::to_string(silent.port), std::to_string(ports + 1), "1", "1", "SIM"});
  EXPECT_EQ(r.status, 0);
  EXPECT_GE(MsSince(start), 850);
  EXPECT_LT(MsSince(start), 5000);
}

// Another program on its main or kill port: the module says which port and why, and ends with the status
// that has its launcher give the client another slot.
TEST(HalletProgram, APortHeldByAnotherProgramIsNamed) {
  harness::Listener handshake;
  uint16_t ports = harness::FreePorts(2);
  for (int held : {0, 1}) {
    harness::HeldPort foreign(static_cast<uint16_t>(ports + held), false);
    auto r = testsupport::RunProgram(
        testsupport::BinPath("hallet"),
        {std::to_string(ports), std::to_string(handshake.port), std::to_string(ports + 1), "1", "1", "SIM"});
    EXPECT_EQ(r.status, MODULE_EXIT_PORT_HELD) << held;
    EXPECT_EQ(r.err, "hallet: cannot listen on port " + std::to_string(ports + held) + " (its " +
                         (held ? "kill" : "main") + " port): Address already in use\n");
    int index = -1;
    EXPECT_FALSE(handshake.socket.Accept(&index)); // it announced nothing
  }
}

// A module whose announcement reached something that is not its launcher, or whose client never came,
// ends instead of waiting for ever.
TEST(HalletProgram, AModuleThatNoClientReachesEnds) {
  harness::Listener handshake;
  uint16_t ports = harness::FreePorts(2);
  ModuleArgs args{ports, handshake.port, static_cast<uint16_t>(ports + 1), 1, 1, "SIM", {}};
  Server nothing;
  ModuleTimes times;
  times.firstClientMs = 300;
  auto start = Clock::now();
  EXPECT_EQ(RunModule(args, nothing, times), 0);
  EXPECT_GE(MsSince(start), 250);
  EXPECT_LT(MsSince(start), 10000);
}

TEST(HalletProgram, UnknownCodesAndQueryWithoutClients) {
  harness::Module m;
  ModuleClient c(m.mainPort);
  ASSERT_TRUE(c.connected());
  Reply unknown = c.Call(Request(0x17).U8(0));
  EXPECT_EQ(unknown.bytes, (std::vector<uint8_t>{0x08, 0x00, 0x17, 0x00, 0x00, 0x00, 0x23, 0x00}));
  unknown = c.Call(Request(0x54).U8(0));
  EXPECT_EQ(unknown.bytes, (std::vector<uint8_t>{0x08, 0x00, 0x54, 0x00, 0x00, 0x00, 0x23, 0x00}));

  Reply query = c.Call(Request(0x07));
  std::vector<uint8_t> expected = {0xCA, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0x00};
  expected.resize(200, 0);
  expected.push_back(0x11);
  expected.push_back(0x03);
  EXPECT_EQ(query.bytes, expected);

  // Calls on a slot nobody connected reach no station.
  EXPECT_EQ(c.Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_NOCONNECT);
  EXPECT_EQ(c.Call(ReadMemory(0x1000, 3, 32)).Result(), SERVER_BADPARM);

  // A client cannot fill the log with them: a line a second, which counts those that had none.
  auto start = Clock::now();
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(c.Call(Request(0x55).U8(0)).Result(), SERVER_NOTIMPLEMENTED);
  long seconds = MsSince(start) / 1000 + 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(c.Call(Request(0x56).U8(0)).Result(), SERVER_NOTIMPLEMENTED);
  m.child->Signal(SIGTERM);
  std::vector<std::string> lines = Lines(m.child->ReadAll(3000));
  ASSERT_GE(lines.size(), 2u);
  // Each line says which program wrote it, and for which peer.
  const std::string prefix = "hallet: for 127.0.0.1 (user " + std::to_string(geteuid()) + "): ";
  EXPECT_EQ(lines.front(), prefix + "Don't know this packet type!  Value = 23");
  EXPECT_EQ(lines.back().rfind(prefix + "Don't know this packet type!  Value = 86 (and ", 0), 0u)
      << lines.back();
  EXPECT_LE(static_cast<long>(lines.size()), seconds + 2);
  // Every code has its line or is counted in the next one.
  int codes = 0;
  std::smatch count;
  for (const std::string &line : lines)
    codes += std::regex_search(line, count, std::regex(R"(\(and (\d+) more since the line before\)$)"))
                 ? 1 + std::stoi(count[1])
                 : 1;
  EXPECT_EQ(codes, 23);
}

TEST(HalletProgram, KillPortStopsItWithClientsConnected) {
  harness::Module m;
  ModuleClient a(m.mainPort), b(m.mainPort);
  ASSERT_TRUE(a.connected());
  ASSERT_EQ(a.Call(Request(0x07)).bytes.size(), 202u);
  m.RequestStop();
  EXPECT_TRUE(m.killAck.Accepted(20000));
  EXPECT_EQ(m.child->Wait(20000), 0);
  EXPECT_TRUE(a.ClosedWithin(10000));
}

// The kill port stops the module only for the launcher that started it: a connection from 127.0.0.1, of the
// launcher's user, that brings the key the launcher gave the module. Any other is refused with its reason in
// the server log, and the module serves on.
TEST(HalletProgram, TheKillPortActsOnlyForItsLauncher) {
  testsupport::TempDir run("run");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  harness::Module m("[PORTS]\nBINDADDRESS=127.0.0.2\nALLOWEDPEERS=127.0.0.4\n");
  ModuleClient client(m.mainPort, "127.0.0.4", "127.0.0.2");
  ASSERT_EQ(client.Call(Request(0x07)).bytes.size(), 202u);
  const std::string log = run / "tarsk-launcher.log";
  // The refusal of a connection from `from` for `reason` is in the log: on a line of its own, or as the last
  // of those that followed a peer's line within a second.
  auto refused = [&](const std::string &from, const std::string &reason) {
    std::regex line(std::regex_replace(from + ":[0-9]+: " + reason, std::regex("[.()']"), "\\$&"));
    return WaitUntil([&] { return std::regex_search(testsupport::ReadFile(log), line); }, 20000);
  };
  const std::string key = harness::Module::key;
  struct Case {
    std::string from, text, reason;
  } cases[] = {
      {"127.0.0.3", key, "a stop request from another address than 127.0.0.1"},
      {"127.0.0.4", key, "a stop request from another address than 127.0.0.1"},
      {"127.0.0.1", "00000000000000000000000000000000", "a stop request without the launcher's key"},
      {"127.0.0.1", key.substr(0, 31), "a stop request incomplete after 1000 ms"},
  };
  for (const Case &c : cases) {
    testsupport::WriteFile(log, "");
    m.RequestStop(c.from, c.text);
    EXPECT_TRUE(refused(c.from, c.reason)) << c.from << " " << c.text << "\n" << testsupport::ReadFile(log);
    EXPECT_EQ(client.Call(Request(0x07)).bytes.size(), 202u) << c.from << " " << c.text;
  }
  // A connection that brings nothing is given a second; one of another user is refused even with the key.
  testsupport::WriteFile(log, "");
  int silent = harness::ConnectFrom("127.0.0.1", "127.0.0.1", m.killPort);
  EXPECT_TRUE(refused("127.0.0.1", "a stop request incomplete after 1000 ms"));
  close(silent);
  if (harness::NoStranger().empty()) {
    testsupport::WriteFile(log, "");
    auto r = harness::StrangerRun(
        {"send", std::to_string(m.killPort), harness::HexBytes({key.begin(), key.end()}), "hold"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(refused("127.0.0.1", "a stop request from another user (user 65534)"))
        << testsupport::ReadFile(log);
  }
  EXPECT_EQ(client.Call(Request(0x07)).bytes.size(), 202u);
  EXPECT_FALSE(m.killAck.Accepted(0));
  m.RequestStop();
  EXPECT_TRUE(m.killAck.Accepted(20000));
  EXPECT_EQ(m.child->Wait(20000), 0);
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(HalletProgram, IdleItEndsAboutOneSecondAfterItsLastClient) {
  harness::Module m;
  {
    ModuleClient a(m.mainPort);
    ASSERT_EQ(a.Call(Request(0x07)).bytes.size(), 202u);
  }
  // A client that comes within the idle time (after the module saw the last one go) keeps it running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto start = Clock::now();
  {
    ModuleClient b(m.mainPort);
    ASSERT_TRUE(b.connected());
    ASSERT_EQ(b.Call(Request(0x07)).bytes.size(), 202u);
    start = Clock::now();
  }
  EXPECT_EQ(m.child->Wait(10000), 0);
  EXPECT_GE(MsSince(start), 900);
  EXPECT_FALSE(m.killAck.Accepted(0));
}

// ---- Damaged input ----

TEST(HalletProgram, DamagedFramesGetTwoOrAClosedConnection) {
  testsupport::TempDir run("run");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  harness::Module m;
  {
    ModuleClient c(m.mainPort);
    // Too short for its layout, too long, and a count that disagrees with the bytes.
    EXPECT_EQ(c.Call(Request(0x03).U8(0)).Result(), SERVER_BADPARM);
    EXPECT_EQ(c.Call(Request(0x01).U8(0).U8(0)).Result(), SERVER_BADPARM);
    EXPECT_EQ(c.Call(Request(0x02).Zeros(9).U16(2000).U8(0).Zeros(10)).Result(), SERVER_BADPARM);
    EXPECT_EQ(c.Call(Request(0x00).U32(0).U16(4).Bytes({'x', 'y'})).Result(), SERVER_BADPARM);
    // Two requests in one send, and one request split over two sends, are each served.
    auto two = Request(0x07).Frame();
    auto both = two;
    both.insert(both.end(), two.begin(), two.end());
    ASSERT_TRUE(c.SendRaw(both));
    EXPECT_EQ(c.Read().bytes.size(), 202u);
    EXPECT_EQ(c.Read().bytes.size(), 202u);
    ASSERT_TRUE(c.SendRaw({two[0], two[1], two[2]}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(c.SendRaw({two.begin() + 3, two.end()}));
    EXPECT_EQ(c.Read().bytes.size(), 202u);
  }
  // Each refusal comes from an address of its own (the log takes a line a second from an address).
  int peer = 10;
  auto from = [&] { return "127.0.0." + std::to_string(peer++); };
  for (uint16_t length : {uint16_t(3), uint16_t(5001), uint16_t(0xFFFF)}) {
    ModuleClient c(m.mainPort, from());
    std::vector<uint8_t> bad = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 7, 0, 0, 0};
    ASSERT_TRUE(c.SendRaw(bad));
    EXPECT_TRUE(c.ClosedWithin(10000)) << length;
  }
  {
    // A partial frame is held five seconds, then the connection closes; so does one that sends nothing.
    ModuleClient c(m.mainPort, from());
    ModuleClient silent(m.mainPort, from());
    ASSERT_TRUE(c.SendRaw({0x07, 0x00, 0x01}));
    auto start = Clock::now();
    EXPECT_TRUE(c.ClosedWithin(20000));
    EXPECT_GE(MsSince(start), 4500);
    EXPECT_TRUE(silent.ClosedWithin(20000));
  }
  // It still serves.
  ModuleClient c(m.mainPort);
  EXPECT_EQ(c.Call(Request(0x07)).bytes.size(), 202u);
  // Each refusal is in the server log with the peer and the reason.
  const std::string log = testsupport::ReadFile(run / "tarsk-launcher.log");
  for (const char *reason : {"frame length 3 (6 to 5000 bytes)", "frame length 5001 (6 to 5000 bytes)",
                             "frame length 65535 (6 to 5000 bytes)", "a request incomplete after 5000 ms",
                             "no request within 5000 ms of connecting"})
    EXPECT_TRUE(
        std::regex_search(log, std::regex(std::string("hallet: refused 127\\.0\\.0\\.[0-9]+:[0-9]+: ") +
                                          std::regex_replace(reason, std::regex("[()]"), "\\$&"))))
        << reason << "\n"
        << log;
  unsetenv("XDG_RUNTIME_DIR");
}

// Connections that ask for nothing cannot take every entry of the module's table: when it fills up, the
// oldest of them makes room for the client that comes next.
TEST(HalletProgram, SilentConnectionsMakeRoomForAClient) {
  harness::Module m;
  std::vector<std::unique_ptr<ModuleClient>> silent;
  // Made in less than the five seconds a connection may stay silent, unless the machine is very busy.
  for (int i = 0; i < MODULE_CONNECTIONS + 2; ++i) {
    silent.push_back(std::make_unique<ModuleClient>(m.mainPort));
    ASSERT_TRUE(silent.back()->connected()) << i;
  }
  ModuleClient c(m.mainPort);
  EXPECT_EQ(c.Call(Request(0x07)).bytes.size(), 202u);
  EXPECT_TRUE(silent[0]->ClosedWithin(20000));
}

// One peer (a host; a loopback address that the settings allow stands in for one) holds at most three
// quarters of the module's connections: beyond them, its connection that has been quiet longest while
// holding nothing gives way to its newest, with the reason in the server log, and another peer still gets in.
TEST(HalletProgram, OnePeerTakesNoMoreThanItsShare) {
  testsupport::TempDir run("run");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  harness::Module m(
      "[PORTS]\nBINDADDRESS=127.0.0.9\nALLOWEDPEERS=127.0.0.2 127.0.0.3\n[HALLET]\nDC1WAIT = 10\n");
  std::vector<std::unique_ptr<ModuleClient>> flood;
  for (int i = 0; i < MODULE_CONNECTIONS; ++i) {
    flood.push_back(std::make_unique<ModuleClient>(m.mainPort, "127.0.0.2"));
    ASSERT_EQ(flood.back()->Call(Request(0x07)).bytes.size(), 202u) << i;
  }
  const int share = PeerShare(MODULE_CONNECTIONS);
  for (int i = 0; i < MODULE_CONNECTIONS; ++i)
    EXPECT_EQ(flood[static_cast<size_t>(i)]->ClosedWithin(i < MODULE_CONNECTIONS - share ? 20000 : 0),
              i < MODULE_CONNECTIONS - share)
        << i;
  ModuleClient other(m.mainPort, "127.0.0.3");
  EXPECT_EQ(other.Call(Request(0x07)).bytes.size(), 202u);
  EXPECT_TRUE(std::regex_search(
      testsupport::ReadFile(run / "tarsk-launcher.log"),
      std::regex("hallet: refused 127\\.0\\.0\\.2:[0-9]+: 127\\.0\\.0\\.2 (\\(user [0-9]+\\) )?holds " +
                 std::to_string(share) +
                 " of the 64 connections, the most one peer may hold, and this one was quiet longest")));
  unsetenv("XDG_RUNTIME_DIR");
}

// A connection that holds no client slot is closed once it has gone without a request for the time set;
// one that holds a slot is kept however quiet it is.
TEST(HalletProgram, QuietConnectionsThatHoldNothingAreClosed) {
  harness::TcpSim sim({});
  ModuleTimes times;
  times.quietMs = 300;
  ModuleInThread module(times);
  EXPECT_TRUE(module.announced);
  ModuleClient holding(module.port), quiet(module.port);
  EXPECT_EQ(holding.Call(Connect(sim.address, KIND_SIMULATOR)).Result(), SERVER_READY);
  EXPECT_EQ(quiet.Call(Request(0x07)).Result(), 1);
  auto start = Clock::now();
  EXPECT_TRUE(quiet.ClosedWithin(20000));
  EXPECT_GE(MsSince(start), 250);
  EXPECT_EQ(holding.Call(Request(0x07)).Result(), 1);
  EXPECT_TRUE(module.Stop());
}

// While one peer's raw transfers wait for a silent station, another client waits for no more than one of
// them, however many connections that peer uses, and a request that comes meanwhile is served after it:
// the module that was busy does not take it for a connection that stayed silent or idle.
TEST(HalletProgram, AnotherPeersTransfersKeepAClientWaitingForOneOfThemAtMost) {
  testsupport::TempDir dir("stall");
  harness::TcpSim sim({"--log", dir / "sim.log"});
  ModuleTimes times;
  times.quietMs = 2000; // shorter than a transfer
  PeerPolicy peers;
  peers.bindAddress = "127.0.0.9";
  peers.allowed = {0x7F000002}; // 127.0.0.2 stands in for another host
  ModuleInThread module(times, peers);
  EXPECT_TRUE(module.announced);
  ModuleClient first(module.port, "127.0.0.2"), second(module.port, "127.0.0.2"), other(module.port);
  uint8_t slots[2] = {};
  for (ModuleClient *c : {&first, &second}) {
    Reply connected = c->Call(Connect(sim.address, KIND_SIMULATOR));
    ASSERT_EQ(connected.Result(), SERVER_READY);
    slots[c == &second] = connected.U8(8);
  }
  EXPECT_EQ(other.Call(Request(0x07)).Result(), 2); // the number of clients
  const int transferMs = 3000;
  for (ModuleClient *c : {&first, &second})
    ASSERT_TRUE(c->SendRaw(
        Request(0x19).U16(2).U16(4990).U16(transferMs).U8(slots[c == &second]).U8(0x77).U8(0x78).Frame()));
  ASSERT_TRUE(WaitUntil(
      [&] { return testsupport::ReadFile(dir / "sim.log").find("CTRL 78") != std::string::npos; }, 20000));
  auto start = Clock::now();
  Reply query = other.Call(Request(0x07), 60000);
  EXPECT_EQ(query.Result(), 2) << "the client was dropped while the module served the transfer";
  EXPECT_LT(MsSince(start), 2 * transferMs - 200);
  EXPECT_FALSE(WaitReadable(second.fd(), 0) && WaitReadable(first.fd(), 0))
      << "the client waited for both transfers";
  EXPECT_EQ(first.Read(60000).Result(), SERVER_LOSTCOMM);
  EXPECT_EQ(second.Read(60000).Result(), SERVER_LOSTCOMM);
}

// With a bind address set, the main port serves only the allowed peers (and 127.0.0.1).
TEST(HalletProgram, OpenedPortServesOnlyAllowedPeers) {
  harness::Module m("[PORTS]\nBINDADDRESS=127.0.0.2\nALLOWEDPEERS=127.0.0.2\n");
  auto from = [&](const char *address) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, address, &local.sin_addr);
    bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(m.mainPort);
    inet_pton(AF_INET, "127.0.0.2", &remote.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote), 0);
    auto frame = Request(0x07).Frame();
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    uint8_t reply[202];
    size_t got = 0;
    while (got < sizeof reply && WaitReadable(fd, 2000)) {
      ssize_t n = recv(fd, reply + got, sizeof reply - got, 0);
      if (n <= 0)
        break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    return got;
  };
  EXPECT_EQ(from("127.0.0.2"), 202u);
  EXPECT_EQ(from("127.0.0.3"), 0u);
  // 127.0.0.1 is served as well, where the client library of this machine reaches the module.
  ModuleClient local(m.mainPort);
  EXPECT_EQ(local.Call(Request(0x07)).bytes.size(), 202u);
}

// ---- The simulated station's command line ----

// --help lists every option and ends at once, wherever it stands; an unknown option is refused.
TEST(StationSimProgram, HelpListsTheOptionsAndUnknownOnesAreRefused) {
  testsupport::RunOptions quick;
  quick.timeLimitSeconds = 30;
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"--tcp", "--probe", "0x3C4", "--help"}}) {
    auto r = testsupport::RunProgram(harness::SimPath(), args, quick);
    SCOPED_TRACE(args.size());
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: stationsim", 0), 0u); // and not "PORT <n>": it serves nothing
    for (const char *option :
         {"--tcp | --pty", "--modifier N", "--probe N", "--bp-opcode N", "--versions", "--free-run",
          "--log FILE", "--script", "--applet", "--trace N", "--timer V,FIRST[,PERIOD]", "--help"})
      EXPECT_NE(r.out.find(std::string("\n  ") + option), std::string::npos) << option;
  }
  auto r = testsupport::RunProgram(harness::SimPath(), {"--tcp", "--helpme"}, quick);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stationsim: unknown option --helpme (--help lists the options)\n");
  // A timer needs its vector (16 bits) and its first moment, numbers each, and at most a period besides.
  for (const char *timer :
       {"0xFFF2", "0xFFF2,", "0x1FFF2,100", "0xFFF2,-5", "0xFFF2,10x", "0xFFF2,1,2,3", ",100"}) {
    r = testsupport::RunProgram(harness::SimPath(), {"--tcp", "--timer", timer}, quick);
    EXPECT_EQ(r.status, 2) << timer;
    EXPECT_EQ(r.err, "stationsim: bad --timer (V,FIRST[,PERIOD])\n") << timer;
  }
  // A port that another program holds is named, with the reason.
  server::ServerSocket held;
  ASSERT_TRUE(held.Create(0));
  std::string port = std::to_string(held.Port());
  r = testsupport::RunProgram(harness::SimPath(), {"--tcp", "--port", port}, quick);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "stationsim: cannot listen on 127.0.0.1:" + port +
                       ": Address already in use; name another --port, or none for a free one\n");
}

// ---- Against the simulated station ----

// A module with a station behind it: TCP (kind 4, the simulator) or a pseudo-terminal (kind 0).
class Station {
public:
  Station(bool pty, std::vector<std::string> simArgs, const std::string &cfg = "[HALLET]\nDC1WAIT = 10\n")
      : module(cfg) {
    log = module.dir() + "/sim.log";
    simArgs.push_back("--log");
    simArgs.push_back(log);
    if (pty) {
      simArgs.insert(simArgs.begin(), {"--modifier", "4"});
      ptySim = std::make_unique<harness::PtySim>(simArgs);
      port = ptySim->path;
      kind = KIND_FENNICKA;
    } else {
      simArgs.insert(simArgs.begin(), {"--modifier", "12"});
      tcpSim = std::make_unique<harness::TcpSim>(simArgs);
      port = tcpSim->address;
      kind = KIND_SIMULATOR;
    }
    client = std::make_unique<ModuleClient>(module.mainPort);
  }
  Reply Connect(uint16_t extraFlags = 0) {
    return client->Call(::Connect(port, static_cast<uint16_t>(kind | extraFlags)));
  }
  // The station's log; it may trail the module's reply by a moment (the last line is awaited).
  std::vector<std::string> Log(const std::string &last = "") {
    auto start = Clock::now();
    for (;;) {
      auto lines = Lines(testsupport::ReadFile(log));
      if (last.empty() || (!lines.empty() && lines.back() == last) || MsSince(start) > 10000)
        return lines;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Empties the log once the station has written what the last exchange left (its last lines may trail
  // the module's reply).
  void ClearLog() {
    std::string before = testsupport::ReadFile(log);
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string now = testsupport::ReadFile(log);
      if (now == before)
        break;
      before = now;
    }
    testsupport::WriteFile(log, "");
  }

  harness::Module module;
  std::unique_ptr<harness::TcpSim> tcpSim;
  std::unique_ptr<harness::PtySim> ptySim;
  std::unique_ptr<ModuleClient> client;
  std::string port, log;
  uint16_t kind = 0;
};

TEST(HalletStation, ConnectAndReadMemoryOverTcp) {
  Station s(false, {"--mem", "1000:DEADBEEF"});
  Reply connect = s.Connect();
  EXPECT_EQ(connect.bytes, (std::vector<uint8_t>{0x09, 0x00, 0x80, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00}));
  EXPECT_EQ(Count(s.Log(), "FRAME 02 00 02 00 00 FF 03"), 1);

  s.ClearLog();
  Reply read = s.client->Call(ReadMemory(0x1000, 3, 0));
  ASSERT_EQ(read.bytes.size(), 16u);
  EXPECT_EQ(read.Result(), SERVER_COMPLETE);
  EXPECT_EQ(std::vector<uint8_t>(read.bytes.begin() + 12, read.bytes.end()),
            (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_EQ(Count(s.Log(), "FRAME 02 00 0A 04 00 00 00 00 00 10 00 00 03 E8 03"), 1);

  // The station identity as recorded.
  Reply id = s.client->Call(Simple(0x09, 0));
  ASSERT_EQ(id.bytes.size(), 27u);
  EXPECT_EQ(id.U8(8), 0x0C);

  // Writing and reading back, count-1 = 0 gives one byte.
  EXPECT_EQ(s.client->Call(WriteMemory(0x2000, {0x42}, 0)).Result(), SERVER_COMPLETE);
  Reply one = s.client->Call(ReadMemory(0x2000, 0, 0));
  ASSERT_EQ(one.bytes.size(), 13u);
  EXPECT_EQ(one.U8(12), 0x42);

  // GetCommPort copies the port text the first client gave.
  Reply comm = s.client->Call(Request(0x11).U8(100).U8(0));
  ASSERT_EQ(comm.bytes.size(), 520u);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(comm.bytes.data() + 8)), s.port);
}

TEST(HalletStation, StationStatusIsMapped) {
  Station s(false, {"--script", "4=status:6"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_TPRUNNING);
}

// A station that went away and is back at its address at once (restarted, switched on again) is a new
// station, without the program and state of the session: the link to the one that went away stays lost, its
// re-synchronisations and commands fail, and nothing is taken from the new one until the client connects
// again, which reaches it.
TEST(HalletStation, AStationBackAtItsAddressIsReachedOnlyByANewConnect) {
  Station s(false, {"--mem", "1000:11"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  ASSERT_EQ(s.client->Call(ReadMemory(0x1000, 0, 0)).U8(12), 0x11);
  std::string port = s.port.substr(s.port.rfind(':') + 1);
  s.tcpSim->child->Kill();
  harness::TcpSim back({"--modifier", "12", "--port", port, "--mem", "1000:22"});
  ASSERT_EQ(back.address, s.port);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 0, 0)).Result(), SERVER_LOSTCOMM);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(s.client->Call(Simple(0x14, 0)).Result(), SERVER_NORESPONSE);
    EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 0, 0)).Result(), SERVER_LOSTCOMM);
  }
  EXPECT_EQ(s.client->Call(Simple(0x01, 0)).Result(), SERVER_READY);
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  Reply read = s.client->Call(ReadMemory(0x1000, 0, 0));
  EXPECT_EQ(read.Result(), SERVER_COMPLETE);
  ASSERT_EQ(read.bytes.size(), 13u);
  EXPECT_EQ(read.U8(12), 0x22);
}

TEST(HalletStation, WrongStationKindIsRefused) {
  Station s(false, {});
  // The simulator answers modifier 12; asking for XSOLVO (also TCP) gets 10 and the link closes.
  Reply r = s.client->Call(Connect(s.port, KIND_XSOLVO));
  EXPECT_EQ(r.Result(), SERVER_NOCONNECT);
  EXPECT_EQ(s.client->Call(Request(0x07)).Result(), 0);
  // A station nobody listens for.
  harness::RefusedPort nobody;
  Reply none = s.client->Call(Connect("127.0.0.1:" + std::to_string(nobody.port), KIND_SIMULATOR));
  EXPECT_EQ(none.Result(), SERVER_NOCOMM);
  // The socket flag with AUTO identifies the kind from the modifier.
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_AUTO | CONNECT_SOCKET)).Result(), SERVER_READY);
  // A joining client asking for another kind gets 10; AUTO joins any.
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_XSOLVO)).Result(), SERVER_NOCONNECT);
  Reply join = s.client->Call(Connect(s.port, KIND_AUTO));
  EXPECT_EQ(join.Result(), SERVER_READY);
  EXPECT_EQ(join.U8(8), 1);
}

// AUTO on a serial line tries the kinds 8, 0 and 1 and keeps the kind the station's modifier names.
TEST(HalletStation, AutoDetectionOnASerialLine) {
  Station s(true, {});
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_AUTO)).Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_FENNICKB)).Result(), SERVER_NOCONNECT);
  Reply join = s.client->Call(Connect(s.port, KIND_FENNICKA));
  EXPECT_EQ(join.Result(), SERVER_READY);
  EXPECT_EQ(join.U8(8), 1);
}

// A modifier that names no kind leaves the station's kind AUTO: nobody can join it.
TEST(HalletStation, UnknownModifierLeavesTheKindOpen) {
  Station s(false, {"--modifier", "99"});
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_AUTO | CONNECT_SOCKET)).Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_AUTO | CONNECT_SOCKET)).Result(), SERVER_NOTIMPLEMENTED);
}

// The breakpoint run of a program on a Corla MCU: the breakpoint opcode written at a place halts the run
// there with the pc past it (the processor's break into background), a station table entry halts it before
// the instruction; both are reported as the halt event of a breakpoint (kind 0, flag 0x800, value the pc).
// A stop halts the looping program in place.
TEST(HalletStation, RunHaltsAtTheBreakpointsOfTheProgram) {
  // 1200: LDAA #5, BRA 1234; 1235: NOP, JMP 1300; 1300: NOP; 1301: BRA 1301.
  Station s(false,
            {"--probe", "0x3C4", "--mem", "1200:86052030", "--mem", "1235:A7061300", "--mem", "1300:A720FE"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  // The program runs between the exchanges: its halt event comes when it comes.
  auto event = [&] {
    Reply r = s.client->Call(Simple(0x08, 0));
    for (auto start = Clock::now(); r.Result() == SERVER_NOASYNC && MsSince(start) < 10000;)
      r = s.client->Call(Simple(0x08, 0));
    return r;
  };
  EXPECT_EQ(s.client->Call(Request(0x2B).U32(0x1300).U8(1).U8(0)).Result(), SERVER_COMPLETE);
  EXPECT_EQ(s.client->Call(WriteMemory(0x1234, {0x83}, 0)).Result(), SERVER_COMPLETE);
  EXPECT_EQ(s.client->Call(Request(0x26).U8(0).U32(0x1200).U8(0)).Result(), SERVER_COMPLETE);
  Reply halt = event();
  ASSERT_EQ(halt.Result(), SERVER_ASYNC);
  EXPECT_EQ(halt.U8(8), 0);
  EXPECT_EQ(halt.U16(10), 0x800);
  EXPECT_EQ(halt.U32(12), 0x1235u);
  EXPECT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_NOASYNC);
  // Continue (mode 1 sends no address) from 0x1235 to the table entry at 0x1300.
  EXPECT_EQ(s.client->Call(Request(0x26).U8(1).U32(0xFFFF).U8(0)).Result(), SERVER_COMPLETE);
  halt = event();
  ASSERT_EQ(halt.Result(), SERVER_ASYNC);
  EXPECT_EQ(halt.U16(10), 0x800);
  EXPECT_EQ(halt.U32(12), 0x1300u);
  // While its event is not fetched to the end, the client's calls are answered 9.
  EXPECT_EQ(s.client->Call(Request(0x2C).U32(0x1300).U8(0)).Result(), SERVER_ASYNC);
  EXPECT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_NOASYNC);
  Reply hit = s.client->Call(Request(0x2C).U32(0x1300).U8(0));
  EXPECT_EQ(hit.Result(), SERVER_MATCHFOUND);
  EXPECT_EQ(hit.U32(8), 1u);
  // A run goes on past the entry at its own start: the program loops at 0x1301 until a stop halts it there.
  EXPECT_EQ(s.client->Call(Request(0x26).U8(1).U32(0).U8(0)).Result(), SERVER_COMPLETE);
  EXPECT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_NOASYNC);
  EXPECT_EQ(s.client->Call(Request(0x27).U32(1).U8(0)).Result(), SERVER_COMPLETE);
  halt = event();
  ASSERT_EQ(halt.Result(), SERVER_ASYNC);
  EXPECT_EQ(halt.U16(10), 0x80);
  EXPECT_EQ(halt.U32(12), 0x1301u);
  EXPECT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_NOASYNC);
  // Registers by the Corla's bits: mask 5 gives bit 0 (none) and bit 2, D, which LDAA #5 left at 0x0500.
  Reply regs = s.client->Call(Request(0x3C).U32(5).U8(0));
  ASSERT_EQ(regs.Result(), SERVER_COMPLETE);
  EXPECT_EQ(regs.U32(8), 0u);
  EXPECT_EQ(regs.U32(12), 0x0500u);
  // IPRUMessage returns the station's values (the simulator adds one).
  Reply ipru = s.client->Call(Request(0x52).U16(2).U8(0).U32(10).U32(20).Zeros(504));
  ASSERT_EQ(ipru.Result(), SERVER_COMPLETE);
  EXPECT_EQ(ipru.U32(8), 11u);
  EXPECT_EQ(ipru.U32(12), 21u);
  EXPECT_EQ(ipru.U32(16), 0u);
}

// An interrupt cancels a command the station keeps busy: the station's answer to CAN carries the result.
TEST(HalletStation, InterruptCancelsABusyCommand) {
  Station s(false, {"--script", "4=dc1:100000"}, "[HALLET]\nDC1WAIT = 20\n");
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  testsupport::WriteFile(s.log, ""); // the connection's polls are logged before its reply
  ASSERT_TRUE(s.client->SendRaw(ReadMemory(0x1000, 3, 0).Frame()));
  // The interrupt comes once the module polls the busy station (DC1) for the read.
  ASSERT_TRUE(WaitUntil([&] { return Count(Lines(testsupport::ReadFile(s.log)), "CTRL 11") > 0; }, 20000));
  s.module.child->Signal(SIGINT);
  Reply r = s.client->Read(20000);
  EXPECT_EQ(r.Result(), SERVER_USRBREAK);
  EXPECT_EQ(s.Log("ANSWER 06").back(), "ANSWER 06");
  EXPECT_EQ(Count(s.Log(), "CTRL 18"), 1);
  // The module goes on serving.
  EXPECT_EQ(s.client->Call(Simple(0x40, 0)).Result(), SERVER_COMPLETE);
}

// A station over TCP that stands still (stopped) holds its connection and says nothing: the module gives the
// command that met the silence up, then waits for the station as the re-synchronisation asks it, until it
// has been silent for LINKTIMEOUT, counted from the command's first unanswered wait. Back within it, the link
// goes on with the station's memory as it was; silent for longer, the re-synchronisation fails then, within
// half a second, and succeeds once the station runs again.
TEST(HalletStation, AStationThatStandsStillIsWaitedForUpToTheLinkTimeOut) {
  Station s(false, {"--mem", "1000:DEADBEEF"}, "[HALLET]\nDC1WAIT = 10\nLINKTIMEOUT = 3000\n");
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  s.tcpSim->child->Signal(SIGSTOP);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0), 20000).Result(), SERVER_LOSTCOMM);
  auto stopped = Clock::now();
  std::thread restart([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    s.tcpSim->child->Signal(SIGCONT);
  });
  EXPECT_EQ(s.client->Call(Simple(0x14, 0), 20000).Result(), SERVER_COMPLETE);
  restart.join();
  EXPECT_GE(MsSince(stopped), 900);
  Reply read = s.client->Call(ReadMemory(0x1000, 3, 0));
  ASSERT_EQ(read.Result(), SERVER_COMPLETE);
  EXPECT_EQ(read.U32(12), 0xEFBEADDEu);

  s.tcpSim->child->Signal(SIGSTOP);
  auto start = Clock::now();
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0), 20000).Result(), SERVER_LOSTCOMM);
  EXPECT_EQ(s.client->Call(Simple(0x14, 0), 20000).Result(), SERVER_NORESPONSE);
  int64_t lost = MsSince(start);
  EXPECT_GE(lost, 3000);
  EXPECT_LE(lost, 3000 + harness::WaitTolerance(500));
  s.tcpSim->child->Signal(SIGCONT);
  EXPECT_EQ(s.client->Call(Simple(0x14, 0), 20000).Result(), SERVER_COMPLETE);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).U32(12), 0xEFBEADDEu);
}

// The same at connect: a station that stands still when the module first asks it is waited for, and
// identified when it runs again within LINKTIMEOUT; one that stays silent longer is not connected.
TEST(HalletStation, AStationThatStandsStillAtConnectIsWaitedFor) {
  for (bool back : {true, false}) {
    SCOPED_TRACE(back ? "back in time" : "silent for longer");
    Station s(false, {}, "[HALLET]\nDC1WAIT = 10\nLINKTIMEOUT = 3000\n");
    s.tcpSim->child->Signal(SIGSTOP);
    std::thread restart([&] {
      if (back) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        s.tcpSim->child->Signal(SIGCONT);
      }
    });
    auto start = Clock::now();
    EXPECT_EQ(s.Connect().Result(), back ? SERVER_READY : SERVER_NOCONNECT);
    restart.join();
    EXPECT_GE(MsSince(start), back ? 1400 : 2900);
    s.tcpSim->child->Signal(SIGCONT);
  }
}

// A raw transfer to a station that stays silent gives up after its time-out with 7; ending the firmware
// programming waits for the line, re-synchronises (class 0xF1, sub-code 0) and answers 4.
TEST(HalletStation, RawTransferToASilentStationAndEndOfProgramming) {
  Station s(false, {}, "[HALLET]\nDC1WAIT = 10\nLINKTIMEOUT = 400\n");
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  auto start = Clock::now();
  Reply raw = s.client->Call(Request(0x19).U16(2).U16(4).U16(100).U8(0).U8(0x77).U8(0x78));
  EXPECT_EQ(raw.Result(), SERVER_LOSTCOMM);
  EXPECT_EQ(raw.U16(8), 0);
  EXPECT_EQ(raw.bytes.size(), 10u);
  EXPECT_GE(MsSince(start), 90);
  EXPECT_LT(MsSince(start), 3000);
  EXPECT_EQ(Count(s.Log("CTRL 78"), "CTRL 77"), 1);

  s.ClearLog();
  EXPECT_EQ(s.client->Call(Simple(0x10, 0)).Result(), SERVER_COMPLETE);
  auto log = s.Log();
  EXPECT_EQ(Count(log, "FRAME 02 00 02 01 04 FA 03"), 1);
  EXPECT_EQ(Count(log, "FRAME 02 00 02 F1 00 0E 03"), 1);
}

// ---- The link's edge list, over both links ----

class LinkEdges : public testing::TestWithParam<bool> {};

// A raw transfer that waits for a silent station holds the module, and with it every other client, no
// longer than its time-out (on the serial link with the time its bytes take on the line) and never longer
// than LINKTIMEOUT as a whole. Another client's request that comes while two such transfers wait is served
// between them.
TEST_P(LinkEdges, ARawTransferHoldsTheOthersNoLongerThanItsTimeOut) {
  bool pty = GetParam();
  // At 9600 baud 4990 bytes take 9980 ms on the line: LINKTIMEOUT bounds the serial transfer.
  Station s(pty, {}, pty ? "[HALLET]\nDC1WAIT = 10\nLINKTIMEOUT = 1500\n" : "[HALLET]\nDC1WAIT = 10\n");
  const int64_t bound = pty ? 1500 : 2000;
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  ModuleClient other(s.module.mainPort);
  s.ClearLog();
  std::vector<uint8_t> two = Request(0x19).U16(2).U16(4990).U16(2000).U8(0).U8(0x77).U8(0x78).Frame();
  two.insert(two.end(), two.begin(), two.end());
  auto start = Clock::now();
  ASSERT_TRUE(s.client->SendRaw(two));
  ASSERT_TRUE(WaitUntil([&] { return Count(s.Log(), "CTRL 78") == 1; }, 20000));
  Reply query = other.Call(Request(0x07), 60000);
  EXPECT_EQ(query.Result(), 1);
  Reply first = s.client->Read(60000);
  int64_t firstAfter = MsSince(start);
  EXPECT_EQ(first.Result(), SERVER_LOSTCOMM);
  EXPECT_EQ(first.bytes.size(), 10u);
  EXPECT_GE(firstAfter, bound - 50);
  EXPECT_LT(firstAfter, bound + 4000);
  EXPECT_FALSE(WaitReadable(s.client->fd(), 0)) << "the other client waited for the second transfer";
  EXPECT_EQ(s.client->Read(60000).Result(), SERVER_LOSTCOMM);
  EXPECT_GE(MsSince(start), 2 * bound - 100);
}

TEST_P(LinkEdges, BusyAnswersThenAFrame) {
  Station s(GetParam(), {"--script", "4=dc1:5,status:21"}, "[HALLET]\nDC1WAIT = 100\n");
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  s.ClearLog();
  auto start = Clock::now();
  // Status 21 has no code of its own: 23 after a normal poll.
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_INTERNAL);
  EXPECT_GE(MsSince(start), 500);
  EXPECT_EQ(Count(s.Log(), "CTRL 11"), 6);
}

TEST_P(LinkEdges, OverLongAndBadlyEndedFramesAreRefused) {
  Station s(GetParam(), {"--mem", "1000:DEADBEEF", "--script", "4=long,once", "--script", "3=badetx,once"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  s.ClearLog();
  Reply read = s.client->Call(ReadMemory(0x1000, 3, 0));
  EXPECT_EQ(read.Result(), SERVER_COMPLETE);
  EXPECT_EQ(read.U32(12), 0xEFBEADDEu);
  EXPECT_EQ(Count(s.Log("ANSWER 06"), "ANSWER 15"), 1);
  EXPECT_EQ(Count(s.Log(), "ANSWER 06"), 1);
  s.ClearLog();
  EXPECT_EQ(s.client->Call(WriteMemory(0x2000, {1, 2}, 0)).Result(), SERVER_COMPLETE);
  EXPECT_EQ(Count(s.Log("ANSWER 06"), "ANSWER 15"), 1);
  EXPECT_EQ(Count(s.Log(), "ANSWER 06"), 1);
}

TEST_P(LinkEdges, FourSilentPollsEndWithCancel) {
  Station s(GetParam(), {"--script", "4=silent:4,once"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  s.ClearLog();
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_LOSTCOMM);
  auto log = s.Log("CTRL 18");
  EXPECT_EQ(Count(log, "CTRL 11"), 4);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "CTRL 18");
  // The link carries on.
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_COMPLETE);
}

TEST_P(LinkEdges, RefusedCommandFrame) {
  Station s(GetParam(), {"--script", "4=nak,once"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_LOSTCOMM);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_COMPLETE);
}

TEST_P(LinkEdges, BaudRateNotInTheTable) {
  bool pty = GetParam();
  Station s(pty, {});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  s.ClearLog();
  Reply r = s.client->Call(Request(0x12).U32(14400).U8(0));
  if (pty) {
    // The serial link refuses it before any traffic.
    EXPECT_EQ(r.Result(), SERVER_BADPARM);
    EXPECT_TRUE(s.Log().empty());
    EXPECT_EQ(s.client->Call(Request(0x12).U32(28800).U8(0)).Result(), SERVER_COMPLETE);
    EXPECT_EQ(s.client->Call(Simple(0x13, 0)).U32(8), 28800u);
  } else {
    // The TCP link sends every rate to the station.
    EXPECT_EQ(r.Result(), SERVER_COMPLETE);
    EXPECT_EQ(Count(s.Log(), "FRAME 02 00 06 02 00 00 00 38 40 85 03"), 1);
    EXPECT_EQ(s.client->Call(Simple(0x13, 0)).U32(8), 0u);
  }
  // The speed change queued event 17.
  Reply event = s.client->Call(Simple(0x08, 0));
  EXPECT_EQ(event.Result(), SERVER_ASYNC);
  EXPECT_EQ(event.U8(8), 17);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkEdges, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pty" : "Tcp"; });

// ---- Sessions ----

TEST(HalletSessions, LockUnlockAndEvents) {
  Station s(false, {});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  Reply second = s.client->Call(Connect(s.port, KIND_SIMULATOR));
  ASSERT_EQ(second.Result(), SERVER_READY);
  ASSERT_EQ(second.U8(8), 1);
  EXPECT_EQ(s.client->Call(Simple(0x0C, 0)).Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(ReadMemory(0, 0, 1)).Result(), SERVER_LOCKED);
  EXPECT_EQ(s.client->Call(ReadMemory(0, 0, 0)).Result(), SERVER_COMPLETE);
  Reply query = s.client->Call(Request(0x07));
  EXPECT_EQ(query.Result(), 2);
  EXPECT_EQ(query.U16(136), 0xC000);
  EXPECT_EQ(query.U16(138), 0x8000);
  EXPECT_EQ(s.client->Call(Simple(0x0D, 1)).Result(), SERVER_LOCKED);
  EXPECT_EQ(s.client->Call(Simple(0x0D, 0)).Result(), SERVER_READY);
  // Events are queued for both now: calls of the others wait.
  EXPECT_EQ(s.client->Call(ReadMemory(0, 0, 1)).Result(), SERVER_ASYNC);
  Reply event = s.client->Call(Simple(0x08, 1));
  EXPECT_EQ(event.Result(), SERVER_ASYNC);
  EXPECT_EQ(event.U8(8), EVENT_UNLOCKED);
  int next = s.client->Call(Simple(0x08, 1)).Result();
  EXPECT_TRUE(next == SERVER_ASYNCPEND || next == SERVER_NOASYNC) << next;
  EXPECT_EQ(s.client->Call(ReadMemory(0, 0, 1)).Result(), SERVER_ASYNCPEND);
  EXPECT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_ASYNC);
  EXPECT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_NOASYNC);
  EXPECT_EQ(s.client->Call(ReadMemory(0, 0, 1)).Result(), SERVER_COMPLETE);
  // Disconnecting the last client closes the link; the next connect opens it afresh.
  EXPECT_EQ(s.client->Call(Simple(0x01, 0)).Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(Simple(0x01, 1)).Result(), SERVER_READY);
  EXPECT_EQ(s.client->Call(Request(0x07)).Result(), 0);
  EXPECT_EQ(s.Connect().Result(), SERVER_READY);
}

// A connection acts only with the client slots it connected itself: every request with another
// connection's slot is answered as one of a slot that is not connected, reaches no station and leaves that
// client's session (and its lock) as it was; a connection that closes gives its slots up.
TEST(HalletSessions, ASlotServesOnlyTheConnectionThatConnectedIt) {
  Station s(false, {"--mem", "1000:DEADBEEF"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  ASSERT_EQ(s.client->Call(Simple(0x0C, 0)).Result(), SERVER_READY);
  s.ClearLog();
  ModuleClient other(s.module.mainPort);
  size_t count = 0;
  const RequestLayout *layouts = LayoutTable(&count);
  for (size_t i = 0; i < count; ++i) {
    if (!layouts[i].clientAt)
      continue;
    Reply r = other.Call(Request(layouts[i].code).Zeros(layouts[i].requestFixed - REQUEST_HEADER));
    EXPECT_EQ(r.Result(), SERVER_NOCONNECT) << layouts[i].name;
    EXPECT_EQ(r.bytes.size(), layouts[i].replyFixed + (layouts[i].code == RQ_GetTargetMemory ? 1u : 0u))
        << layouts[i].name;
  }
  EXPECT_TRUE(s.Log().empty());
  Reply query = other.Call(Request(0x07));
  EXPECT_EQ(query.Result(), 1);
  EXPECT_EQ(query.U16(136), 0xC000);
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).U32(12), 0xEFBEADDEu);
  // Its own connect gives the other connection a slot of its own, which the lock holds off.
  Reply connect = other.Call(Connect(s.port, s.kind));
  ASSERT_EQ(connect.Result(), SERVER_READY);
  EXPECT_EQ(connect.U8(8), 1);
  EXPECT_EQ(other.Call(ReadMemory(0x1000, 3, 1)).Result(), SERVER_LOCKED);
  // The first client goes: its slot and its lock go with it.
  s.client.reset();
  EXPECT_TRUE(WaitUntil([&] { return other.Call(Request(0x07)).Result() == 1; }, 20000));
  EXPECT_EQ(other.Call(ReadMemory(0x1000, 3, 1)).Result(), SERVER_COMPLETE);
  EXPECT_EQ(other.Call(Simple(0x01, 0)).Result(), SERVER_NOCONNECT);
}

// The station keeps its breakpoint table across clients: what a client leaves there goes with it, whether its
// connection ends without a word or it disconnects, unless another client still holds the same address;
// an entry that the client took out itself is not sent again.
TEST(HalletSessions, AClientsBreakpointTableEntriesGoWithIt) {
  Station s(false, {});
  auto set = [](ModuleClient &c, uint32_t address, uint8_t value, uint8_t slot) {
    return c.Call(Request(RQ_SetBreakpointTable).U32(address).U8(value).U8(slot)).Result();
  };
  auto entry = [](ModuleClient &c, uint32_t address, uint8_t slot) {
    Reply r = c.Call(Request(RQ_GetBreakpointTable).U32(address).U8(slot));
    EXPECT_EQ(r.Result(), SERVER_COMPLETE);
    return r.U32(8);
  };
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  ModuleClient other(s.module.mainPort);
  ASSERT_EQ(other.Call(Connect(s.port, s.kind)).U8(8), 1);
  for (uint32_t address : {0xC00Bu, 0xC020u, 0xC040u})
    ASSERT_EQ(set(*s.client, address, 1, 0), SERVER_COMPLETE);
  ASSERT_EQ(set(*s.client, 0xC040, 0, 0), SERVER_COMPLETE);
  for (uint32_t address : {0xC020u, 0xC030u})
    ASSERT_EQ(set(other, address, 1, 1), SERVER_COMPLETE);
  s.ClearLog();
  s.client.reset();
  ASSERT_TRUE(WaitUntil([&] { return other.Call(Request(0x07)).Result() == 1; }, 20000));
  EXPECT_EQ(entry(other, 0xC00B, 1), 0u);
  EXPECT_EQ(entry(other, 0xC020, 1), 1u);
  EXPECT_EQ(entry(other, 0xC030, 1), 1u);
  // Only the entry that no other client holds was taken out.
  EXPECT_EQ(Count(s.Log(), "FRAME 02 00 07 32 01 00 00 00 C0 0B 01 03"), 1);
  EXPECT_EQ(Count(s.Log(), "FRAME 02 00 07 32 01 00 00 00 C0 20 EC 03"), 0);
  EXPECT_EQ(Count(s.Log(), "FRAME 02 00 07 32 01 00 00 00 C0 40 CC 03"), 0);
  // The last client disconnects with its entries in: they go before the link closes.
  EXPECT_EQ(other.Call(Simple(0x01, 1)).Result(), SERVER_READY);
  ASSERT_EQ(other.Call(Connect(s.port, s.kind)).Result(), SERVER_READY);
  for (uint32_t address : {0xC00Bu, 0xC020u, 0xC030u})
    EXPECT_EQ(entry(other, address, 0), 0u) << std::hex << address;
}

// A client takes out of the station's breakpoint table only what no other live client set: its clear of
// another client's entry is refused whichever way it comes (SetBreakpointTable, the station command through
// PassThrough, a raw frame through BinaryPassThrough, a raw transfer that ends inside the command, which
// the module's next frame would finish, the frame cut between two raw transfers, the command cut short, which
// the station would read as a clear of an address ending in zeros). Its clear of its own
// entry, or of one that nobody set, reaches the station; of an entry that it shares, drops its part alone.
TEST(HalletSessions, AClientClearsOnlyTheEntriesNoOtherClientSet) {
  Station s(false, {});
  auto set = [](ModuleClient &c, uint32_t address, uint8_t value, uint8_t slot) {
    return c.Call(Request(RQ_SetBreakpointTable).U32(address).U8(value).U8(slot)).Result();
  };
  // The station's entry, once the station answers: a frame cut short keeps it waiting for the rest a while.
  auto entry = [](ModuleClient &c, uint32_t address, uint8_t slot) {
    Reply r;
    EXPECT_TRUE(WaitUntil(
        [&] {
          return (r = c.Call(Request(RQ_GetBreakpointTable).U32(address).U8(slot))).Result() ==
                 SERVER_COMPLETE;
        },
        20000));
    return r.U32(8);
  };
  auto command = [](uint32_t address) {
    return std::vector<uint8_t>{0, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
                                uint8_t(address)};
  };
  auto pass = [](ModuleClient &c, const std::vector<uint8_t> &payload, uint8_t slot) {
    return c.Call(Request(RQ_PassThrough).U16(uint16_t(payload.size())).U8(slot).U8(50).U8(1).Bytes(payload))
        .Result();
  };
  auto raw = [](ModuleClient &c, const std::vector<uint8_t> &bytes, uint8_t slot) {
    return c
        .Call(Request(RQ_BinaryPassThrough).U16(uint16_t(bytes.size())).U16(0).U16(500).U8(slot).Bytes(bytes))
        .Result();
  };
  auto raw50 = [](const std::vector<uint8_t> &parameters) {
    std::vector<uint8_t> payload = {50, 1};
    payload.insert(payload.end(), parameters.begin(), parameters.end());
    std::vector<uint8_t> f = BuildFrame(payload.data(), payload.size());
    f.insert(f.begin(), ENQ);
    return f;
  };
  auto frame = [&](uint32_t address) { return raw50(command(address)); };
  auto clearFrame = [&](uint32_t address) {
    std::string line = "FRAME";
    char b[4];
    const std::vector<uint8_t> f = frame(address);
    for (size_t i = 1; i < f.size(); ++i) {
      const uint8_t byte = f[i];
      std::snprintf(b, sizeof b, " %02X", byte);
      line += b;
    }
    return line;
  };
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  ModuleClient other(s.module.mainPort);
  ASSERT_EQ(other.Call(Connect(s.port, s.kind)).U8(8), 1);
  for (uint32_t address : {0xC000u, 0xC020u, 0xC040u})
    ASSERT_EQ(set(*s.client, address, 1, 0), SERVER_COMPLETE);
  for (uint32_t address : {0xC030u, 0xC040u})
    ASSERT_EQ(set(other, address, 1, 1), SERVER_COMPLETE);
  s.ClearLog();
  std::vector<uint8_t> split = frame(0xC020);
  const struct {
    const char *how;
    std::function<int16_t()> clear;
  } refused[] = {
      {"SetBreakpointTable", [&] { return set(other, 0xC020, 0, 1); }},
      {"PassThrough", [&] { return pass(other, command(0xC020), 1); }},
      {"PassThrough cut short",
       [&] {
         return pass(other, {0, 0, 0, 0xC0}, 1);
       }},
      {"BinaryPassThrough", [&] { return raw(other, frame(0xC020), 1); }},
      {"BinaryPassThrough cut short",
       [&] {
         return raw(other, raw50({0, 0, 0, 0xC0}), 1);
       }},
      {"BinaryPassThrough ending inside the command",
       [&] {
         return raw(other, {split.begin(), split.end() - 3}, 1);
       }},
      {"BinaryPassThrough cut between two",
       [&] {
         EXPECT_EQ(raw(other, {split.begin(), split.begin() + 3}, 1), SERVER_COMPLETE);
         return raw(other, {split.begin() + 3, split.end()}, 1);
       }},
  };
  for (const auto &r : refused)
    EXPECT_EQ(r.clear(), SERVER_BADPARM) << r.how;
  for (uint32_t address : {0xC000u, 0xC020u})
    EXPECT_EQ(entry(other, address, 1), 1u) << std::hex << address;
  EXPECT_EQ(Count(s.Log(), clearFrame(0xC020)), 0);
  // Its own entry, and one that nobody set, are cleared in the station.
  s.ClearLog();
  EXPECT_EQ(pass(other, command(0xC030), 1), SERVER_COMPLETE);
  EXPECT_EQ(entry(other, 0xC030, 1), 0u);
  EXPECT_EQ(raw(other, frame(0xC050), 1), SERVER_COMPLETE);
  EXPECT_EQ(Count(s.Log(), clearFrame(0xC030)), 1);
  // The station takes the raw frame after the call answered.
  EXPECT_TRUE(WaitUntil([&] { return Count(s.Log(), clearFrame(0xC050)) == 1; }, 20000));
  // A shared entry stays until the last client that set it clears it.
  EXPECT_EQ(set(other, 0xC040, 0, 1), SERVER_COMPLETE);
  EXPECT_EQ(entry(other, 0xC040, 1), 1u);
  EXPECT_EQ(Count(s.Log(), clearFrame(0xC040)), 0);
  EXPECT_EQ(set(*s.client, 0xC040, 0, 0), SERVER_COMPLETE);
  EXPECT_EQ(entry(other, 0xC040, 1), 0u);
  EXPECT_EQ(Count(s.Log(), clearFrame(0xC040)), 1);
  // The client that set the entries goes: they go with it.
  s.client.reset();
  ASSERT_TRUE(WaitUntil([&] { return other.Call(Request(0x07)).Result() == 1; }, 20000));
  for (uint32_t address : {0xC000u, 0xC020u})
    EXPECT_EQ(entry(other, address, 1), 0u) << std::hex << address;
  EXPECT_EQ(Count(s.Log(), clearFrame(0xC020)), 1);
}

// A module that opens the link holds the station alone: what a module that was killed left in the station's
// breakpoint table has no owner any more, and the next module to open the link empties the table. A client
// that joins a module whose link is open leaves the other clients' entries as they are.
TEST(HalletSessions, AModuleThatOpensTheLinkEmptiesTheStationsTable) {
  const std::string empty = "FRAME 02 00 02 32 02 CB 03";
  Station s(false, {});
  auto set = [](ModuleClient &c, uint32_t address, uint8_t slot) {
    return c.Call(Request(RQ_SetBreakpointTable).U32(address).U8(1).U8(slot)).Result();
  };
  auto entry = [](ModuleClient &c, uint32_t address, uint8_t slot) {
    return c.Call(Request(RQ_GetBreakpointTable).U32(address).U8(slot)).U32(8);
  };
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  EXPECT_EQ(Count(s.Log(), empty), 1);
  for (uint32_t address : {0xC00Bu, 0xC020u})
    ASSERT_EQ(set(*s.client, address, 0), SERVER_COMPLETE);
  s.ClearLog();
  ModuleClient other(s.module.mainPort);
  ASSERT_EQ(other.Call(Connect(s.port, s.kind)).Result(), SERVER_READY);
  EXPECT_EQ(entry(other, 0xC00B, 1), 1u);
  EXPECT_EQ(Count(s.Log(), empty), 0);
  // The module dies with its clients' entries in the station; another opens the link.
  s.module.child->Kill();
  harness::Module next;
  ModuleClient fresh(next.mainPort);
  ASSERT_EQ(fresh.Call(Connect(s.port, s.kind)).Result(), SERVER_READY);
  for (uint32_t address : {0xC00Bu, 0xC020u})
    EXPECT_EQ(entry(fresh, address, 0), 0u) << std::hex << address;
}

TEST(HalletSessions, FullRingAndFullSlots) {
  Station s(false, {"--events", "257"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  ASSERT_EQ(s.client->Call(Connect(s.port, KIND_SIMULATOR)).Result(), SERVER_READY);
  // Client 0 fetches 257 station events; client 1 never does and keeps the newest 255.
  for (int i = 0; i < 257; ++i)
    ASSERT_EQ(s.client->Call(Simple(0x08, 0)).Result(), SERVER_ASYNC) << i;
  Reply query = s.client->Call(Request(0x07));
  EXPECT_EQ(query.U16(136), 0x8000);
  EXPECT_EQ(query.U16(138), 0x8000 | 255);
  Reply oldest = s.client->Call(Simple(0x08, 1));
  ASSERT_EQ(oldest.Result(), SERVER_ASYNC);
  EXPECT_EQ(oldest.U16(10), 2); // events 0 and 1 were dropped for it
  for (int i = 2; i < 32; ++i)
    ASSERT_EQ(s.client->Call(Connect(s.port, KIND_SIMULATOR)).Result(), SERVER_READY) << i;
  EXPECT_EQ(s.client->Call(Connect(s.port, KIND_SIMULATOR)).Result(), SERVER_TASKOVERFLOW);
  EXPECT_EQ(s.client->Call(Request(0x07)).Result(), 32);
}

// Every client on a connection of its own: the 33rd is told that the module is full, and a client that
// goes away gives its slot up.
TEST(HalletSessions, TheThirtyThirdClientIsToldTheModuleIsFull) {
  Station s(false, {});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  std::vector<std::unique_ptr<ModuleClient>> others;
  for (int i = 1; i < MAX_CLIENTS; ++i) {
    others.push_back(std::make_unique<ModuleClient>(s.module.mainPort));
    ASSERT_EQ(others.back()->Call(Connect(s.port, s.kind)).Result(), SERVER_READY) << i;
  }
  ModuleClient late(s.module.mainPort);
  EXPECT_EQ(late.Call(Connect(s.port, s.kind)).Result(), SERVER_TASKOVERFLOW);
  EXPECT_EQ(late.Call(Request(0x07)).Result(), MAX_CLIENTS);
  others[4].reset();
  EXPECT_TRUE(WaitUntil([&] { return late.Call(Connect(s.port, s.kind)).Result() == SERVER_READY; }, 20000));
  EXPECT_EQ(s.client->Call(ReadMemory(0x1000, 3, 0)).Result(), SERVER_COMPLETE);
}

// A client that sends requests and never reads a reply: the module stops serving it once it takes nothing,
// drops it after a while, and serves the other client at its own pace all the time.
TEST(HalletSessions, AFloodingClientIsDroppedWhileTheOthersKeepTheirPace) {
  testsupport::TempDir run("run");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  Station s(false, {"--mem", "1000:DEADBEEF"});
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);

  int flood = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  setsockopt(flood, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(s.module.mainPort);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(flood, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  SetNonBlocking(flood);
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0};
  std::atomic<int64_t> droppedAfter{-1};
  auto start = Clock::now();
  std::thread flooder([&] {
    std::vector<uint8_t> connect = Connect(s.port, s.kind).Frame();
    std::vector<uint8_t> query = Request(0x07).Frame();
    send(flood, connect.data(), connect.size(), MSG_NOSIGNAL);
    while (!stop && MsSince(start) < 60000) {
      ssize_t n = send(flood, query.data(), query.size(), MSG_NOSIGNAL);
      if (n > 0) {
        ++sent;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        droppedAfter = MsSince(start); // the module closed the connection
        return;
      } else {
        pollfd p{flood, POLLOUT, 0};
        poll(&p, 1, 20);
      }
    }
  });

  // (No assertion ends the test before the flooding thread is joined.)
  EXPECT_TRUE(WaitUntil([&] { return sent > 2000; }, 20000));
  std::vector<int64_t> times;
  while (droppedAfter < 0 && MsSince(start) < 60000) {
    auto before = Clock::now();
    Reply r = s.client->Call(ReadMemory(0x1000, 3, 0));
    times.push_back(MsSince(before));
    if (r.Result() != SERVER_COMPLETE || r.U32(12) != 0xEFBEADDEu) {
      ADD_FAILURE() << "the other client's read answered " << r.Result();
      break;
    }
  }
  stop = true;
  flooder.join();
  close(flood);
  EXPECT_GE(droppedAfter, 0) << "still connected after " << MsSince(start) << " ms";
  EXPECT_TRUE(s.module.error.Accepted(20000));
  ASSERT_GE(times.size(), 10u);
  std::sort(times.begin(), times.end());
  EXPECT_LT(times[times.size() / 2], 100) << "median reply time while the other client floods";
  // The dropped client's slot is free again: one client is left.
  EXPECT_TRUE(WaitUntil([&] { return s.client->Call(Request(0x07)).Result() == 1; }, 20000));
  // The log says who dropped whom, and why.
  const std::string log = testsupport::ReadFile(run / "tarsk-launcher.log");
  EXPECT_TRUE(std::regex_search(
      log, std::regex("(^|\n)hallet: refused 127\\.0\\.0\\.1:[0-9]+: Socket send error: it took no reply for "
                      "[0-9]+ ms\n")))
      << log;
}

// ---- The boot ROM ----

std::string LoaderCfg() {
  std::string hex;
  for (int i = 0; i < 98; ++i) {
    char b[3];
    std::snprintf(b, sizeof b, "%02X", (i * 7 + 3) & 0xFF);
    hex += b;
  }
  return "[HALLET]\nDC1WAIT = 10\nSTATIONLOADER = " + hex + "\n";
}

TEST(HalletBoot, StationInItsBootRomIsIdentifiedWithTheLoader) {
  Station s(false, {"--boot"}, LoaderCfg());
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  auto log = s.Log();
  EXPECT_EQ(Count(log, "RAW 00"), 1);
  EXPECT_EQ(Count(log, "RAW 03 80 00 80 61"), 1);
  EXPECT_EQ(Count(log, "RAW 04 80 00"), 1);
  EXPECT_EQ(Count(log, "RAW 05 B0 00 B0 00"), 1);
}

TEST(HalletBoot, WithoutTheLoaderTheBootPathFails) {
  Station s(false, {"--boot"});
  EXPECT_EQ(s.Connect().Result(), SERVER_NOCONNECT);
  s.module.child->Signal(SIGTERM);
  std::string out = s.module.child->ReadAll(3000);
  EXPECT_NE(out.find("STATIONLOADER"), std::string::npos);
}

// Firmware loading talks to the boot ROM: the identification section, the section the probe byte
// chooses, the speed divisor, then the firmware, which is started; the station then answers in frames.
TEST(HalletBoot, FirmwareIsLoadedThroughTheBootRom) {
  Station s(true, {"--boot", "--id-byte", "4", "--firmware-at", "0x4000"}, LoaderCfg());
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  const std::string text = "junk words first\nID S1050100A0A1B8\nTP05 S104020005F4\n"
                           "TP08 S104020008F1 S104020109EF end\n"
                           "FIRMWARE S1064000F0F1F2E6 S1044003F3C5\nS1045000E0CB\n";
  std::string firmware = s.module.dir() + "/firm.mon";
  testsupport::WriteFile(firmware, text);
  auto field = [](const std::string &name) {
    std::vector<uint8_t> bytes(200, 0);
    std::copy(name.begin(), name.end(), bytes.begin());
    return bytes;
  };
  // The firmware folder is the module's own: the same firmware elsewhere, and names that leave the folder,
  // are missing files.
  testsupport::TempDir elsewhere("firmware");
  testsupport::WriteFile(elsewhere / "firm.mon", text);
  std::filesystem::create_symlink(elsewhere / "firm.mon", s.module.dir() + "/away.mon");
  for (const std::string &outside : {elsewhere / "firm.mon", std::string("/etc/passwd"),
                                     std::string("../../../../etc/hostname"), std::string("away.mon")})
    EXPECT_EQ(s.client->Call(Request(0x05).U8(0).Bytes(field(outside)).U32(19200), 20000).Result(),
              SERVER_FILENOTFOUND)
        << outside;
  s.ClearLog();
  std::vector<uint8_t> name = field(firmware);
  EXPECT_EQ(s.client->Call(Request(0x05).U8(0).Bytes(name).U32(19200), 20000).Result(), SERVER_COMPLETE);
  auto log = s.Log("CTRL 16");                    // the firmware's start ends the load
  EXPECT_EQ(Count(log, "RAW 03 01 00 01 01"), 1); // ID
  EXPECT_EQ(Count(log, "RAW 04 01 00"), 1);
  EXPECT_EQ(Count(log, "RAW 05 B0 00 B0 01"), 1);
  EXPECT_EQ(Count(log, "RAW 03 00 70 00 71"), 1); // divisor 30 for 19200
  EXPECT_EQ(Count(log, "RAW 03 02 00 02 01"), 1); // TP08, one block
  EXPECT_EQ(Count(log, "RAW 03 40 00 40 03"), 1); // FIRMWARE, contiguous records in one block
  EXPECT_EQ(Count(log, "RAW 03 50 00 50 00"), 1);
  EXPECT_EQ(Count(log, "RAW 04 40 00"), 1);
  EXPECT_EQ(s.client->Call(Simple(0x13, 0)).U32(8), 19200u);
  Reply mem = s.client->Call(ReadMemory(0x0070, 1, 0));
  ASSERT_EQ(mem.Result(), SERVER_COMPLETE);
  EXPECT_EQ(mem.U16(12), 0x1E00); // 30, big-endian in station memory
  mem = s.client->Call(ReadMemory(0x4000, 3, 0));
  EXPECT_EQ(mem.U32(12), 0xF3F2F1F0u);

  // Now the firmware runs and the boot ROM no longer answers: 32.
  EXPECT_EQ(s.client->Call(Request(0x05).U8(0).Bytes(name).U32(19200), 20000).Result(), SERVER_NORESPONSE);
}

TEST(HalletBoot, PersonalityFileIsFoundByProbeAndLoaded) {
  Station s(true, {"--probe", "0x8123"}, "[HALLET]\nDC1WAIT = 10\nSCRAMBLE = 0\n");
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  // The personality folder: MEM in the module's folder.
  const std::string dir = s.module.dir() + "/MEM";
  std::filesystem::create_directory(dir);
  testsupport::WriteFile(dir + "/00123V02.MEM", "I 123\nJ F100\nA 1000 1FFF\nE 12\nS1050D4011227A\nremark\n");
  auto load = [&](const std::string &where) {
    std::vector<uint8_t> field(200, 0);
    std::copy(where.begin(), where.end(), field.begin());
    return s.client->Call(Request(0x06).U8(0).Bytes(field)).Result();
  };
  s.ClearLog();
  EXPECT_EQ(load(dir + "\\"), SERVER_COMPLETE);
  auto log = s.Log();
  EXPECT_EQ(Count(log, "FRAME 02 00 0B 31 01 01 00 00 10 00 00 00 10 00 AC 03"),
            1); // A: type 1, 0x1000 bytes
  EXPECT_EQ(Count(log, "FRAME 02 00 0B 31 01 FF 00 00 12 FF 00 00 00 00 BD 03"), 1); // E 12
  Reply mem = s.client->Call(ReadMemory(0xCD40, 1, 0));
  EXPECT_EQ(mem.U16(12), 0x2211);

  // A file that names itself, a bad probe, a record beyond the window, a missing file.
  testsupport::WriteFile(dir + "/other.txt", "I 124\n");
  EXPECT_EQ(load(dir + "/other.txt"), SERVER_FILEBAD);
  testsupport::WriteFile(dir + "/other.txt", "S1050E3F11227A\n");
  EXPECT_EQ(load(dir + "/other.txt"), SERVER_FILEBAD);
  testsupport::WriteFile(dir + "/other.txt", "");
  EXPECT_EQ(load(dir + "/other.txt"), SERVER_FILEBAD);
  EXPECT_EQ(load(dir + "/nothing-here"), SERVER_FILENOTFOUND);
}

// A name from a request reaches only the files of the personality folder: one that leaves it (a full path
// elsewhere, ".." out of it, a link that points out of it) is answered as a missing file, whatever stands
// there, so that the answer tells nothing of other files either; names that stay inside, also through
// ".." or a link, are taken.
TEST(HalletBoot, PersonalityNamesOutsideTheFolderAreMissingFiles) {
  Station s(true, {"--probe", "0x8123"});
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  const std::string mem = s.module.dir() + "/MEM";
  std::filesystem::create_directories(mem + "/sub");
  const std::string good = "I 123\nJ F100\nA 1000 1FFF\n";
  testsupport::WriteFile(mem + "/00123V02.MEM", good);
  testsupport::WriteFile(mem + "/scrambled.MEM", "I 123\nzzzz\n");
  testsupport::WriteFile(mem + "/sub/00123V01.TXT", good);
  std::filesystem::create_symlink("00123V02.MEM", mem + "/inside.MEM");
  std::filesystem::create_symlink("/etc/passwd", mem + "/passwd.MEM");
  // A good personality file in a folder that only its owner may enter, and a link to that folder.
  testsupport::TempDir elsewhere("private");
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 0700), 0);
  testsupport::WriteFile(elsewhere / "00123V02.MEM", good);
  std::filesystem::create_directory_symlink(elsewhere.path(), mem + "/away");
  const struct {
    std::string name;
    int result;
  } cases[] = {
      {"", SERVER_COMPLETE}, // the folder is searched
      {mem + "/00123V02.MEM", SERVER_COMPLETE},
      {mem + "//00123V02.MEM", SERVER_COMPLETE},
      {mem + "/./00123V02.MEM", SERVER_COMPLETE},
      {s.module.dir() + "//MEM/00123V02.MEM", SERVER_COMPLETE},
      {"00123V02.MEM", SERVER_COMPLETE},
      {"inside.MEM", SERVER_COMPLETE},
      {"sub/../00123V02.MEM", SERVER_COMPLETE},
      {"sub", SERVER_COMPLETE}, // a folder inside is searched
      {"/etc/passwd", SERVER_FILENOTFOUND},
      {"/etc/shadow", SERVER_FILENOTFOUND},
      {"../../../../etc/hostname", SERVER_FILENOTFOUND},
      {"passwd.MEM", SERVER_FILENOTFOUND},
      {mem + "/passwd.MEM", SERVER_FILENOTFOUND},
      {elsewhere / "00123V02.MEM", SERVER_FILENOTFOUND},
      {elsewhere.path(), SERVER_FILENOTFOUND}, // searched there, it would be found
      {"away/00123V02.MEM", SERVER_FILENOTFOUND},
      {"away", SERVER_FILENOTFOUND},
      {mem + "//../00123V02.MEM", SERVER_FILENOTFOUND},
  };
  auto load = [&](const std::string &name) {
    std::vector<uint8_t> field(200, 0);
    std::copy(name.begin(), name.end(), field.begin());
    return s.client->Call(Request(0x06).U8(0).Bytes(field)).Result();
  };
  for (const auto &c : cases)
    EXPECT_EQ(load(c.name), c.result) << c.name;
  // A scrambled line without the constant that restores it: the module's line says for whom it refused.
  EXPECT_EQ(load("scrambled.MEM"), SERVER_FILEBAD);
  EXPECT_EQ(s.module.child->ReadLine(),
            "hallet: for 127.0.0.1 (user " + std::to_string(geteuid()) +
                "): Scrambled personality line, but no constant is set (SCRAMBLE in "
                "[HALLET] of launcher.cfg)");
}

// ---- Serial devices ----

// A pseudo-terminal of the test, as a user's terminal would be: cooked and echoing.
struct Terminal {
  int master = -1, slave = -1;
  std::string path;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    path = ptsname(master);
    slave = open(path.c_str(), O_RDWR | O_NOCTTY);
  }
  ~Terminal() {
    close(slave);
    close(master);
  }
};

// The line settings of a terminal, whole, as text (for a message that shows what differs).
std::string Settings(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0)
    return "none";
  std::ostringstream text;
  text << std::hex << "iflag " << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag << " lflag "
       << t.c_lflag << " speed " << std::dec << cfgetospeed(&t) << " cc";
  for (cc_t c : t.c_cc)
    text << ' ' << static_cast<int>(c);
  return text.str();
}

// A device that answers as no station, such as a user's terminal, is left as it was found; so is a station's
// device when its last client has left.
TEST(HalletSerial, ADeviceGetsItsSettingsBack) {
  {
    harness::Module m;
    Terminal user;
    const std::string before = Settings(user.slave);
    ModuleClient c(m.mainPort);
    EXPECT_EQ(c.Call(Connect(user.path, KIND_FENNICKA), 30000).Result(), SERVER_NOCONNECT);
    EXPECT_EQ(Settings(user.slave), before);
  }
  Station s(true, {});
  int device = open(s.port.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(device, 0);
  const std::string before = Settings(device);
  ASSERT_EQ(s.Connect().Result(), SERVER_READY);
  EXPECT_NE(Settings(device), before); // 9600 baud, no modem control
  EXPECT_EQ(s.client->Call(Simple(0x01, 0)).Result(), SERVER_READY);
  EXPECT_EQ(Settings(device), before);
  close(device);
}

// A client on another host reaches a serial device only as SERIALDEVICES allows: a terminal it names is not
// touched (nothing written, the settings as they were), nor is one that a link names in a folder the setting
// allows (a folder anybody may write to); a device the setting allows is connected, also through a link.
TEST(HalletSerial, AClientOnAnotherHostReachesOnlyTheDevicesTheSettingsAllow) {
  const std::string opened =
      "[PORTS]\nBINDADDRESS=127.0.0.2\nALLOWEDPEERS=127.0.0.3\n[HALLET]\nDC1WAIT = 10\n";
  {
    harness::Module m(opened);
    Terminal user;
    const std::string before = Settings(user.slave);
    ModuleClient remote(m.mainPort, "127.0.0.3", "127.0.0.2");
    ASSERT_TRUE(remote.connected());
    EXPECT_EQ(remote.Call(Connect(user.path, KIND_FENNICKA), 30000).Result(), SERVER_NOCOMM);
    EXPECT_EQ(Settings(user.slave), before);
    uint8_t b = 0;
    EXPECT_EQ(read(user.master, &b, 1), -1);
  }
  // A folder that anybody may write to is allowed: a link there to a terminal that no pattern names reaches
  // nothing, one to an allowed device reaches it.
  testsupport::TempDir drop("drop");
  ASSERT_EQ(chmod(drop.path().c_str(), 01777), 0);
  harness::PtySim sim({"--modifier", "4"});
  std::string folder = sim.path.substr(0, sim.path.rfind('/'));
  {
    harness::Module m(opened + "SERIALDEVICES = " + drop.path() + "/*\n");
    Terminal user;
    ASSERT_EQ(symlink(user.path.c_str(), (drop / "station").c_str()), 0);
    const std::string before = Settings(user.slave);
    ModuleClient remote(m.mainPort, "127.0.0.3", "127.0.0.2");
    EXPECT_EQ(remote.Call(Connect(drop / "station", KIND_FENNICKA), 30000).Result(), SERVER_NOCOMM);
    EXPECT_EQ(Settings(user.slave), before);
    uint8_t b = 0;
    EXPECT_EQ(read(user.master, &b, 1), -1) << "the module wrote to the terminal";
    std::filesystem::remove(drop / "station");
  }
  ASSERT_EQ(symlink(sim.path.c_str(), (drop / "station").c_str()), 0);
  harness::Module m(opened + "SERIALDEVICES = /dev/ttyUSB*, " + folder + "/*\n");
  ModuleClient remote(m.mainPort, "127.0.0.3", "127.0.0.2");
  EXPECT_EQ(remote.Call(Connect(drop / "station", KIND_FENNICKA), 30000).Result(), SERVER_READY);
}

// Another user of this machine is held to SERIALDEVICES as a client on another host is: the module does not
// open for it a terminal of the module's user that it could not open itself.
TEST(HalletSerial, AClientOfAnotherUserReachesOnlyTheDevicesTheSettingsAllow) {
  if (geteuid() != 0)
    GTEST_SKIP() << "the client of another user runs as uid 65534 with setpriv, which needs root";
  harness::Module m;
  Terminal user;
  ASSERT_EQ(fchmod(user.slave, 0600), 0);
  const std::string before = Settings(user.slave);
  std::string frame;
  for (uint8_t b : Connect(user.path, KIND_FENNICKA).Frame()) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02x", b);
    frame += escaped;
  }
  // The reply's length, code and result, as bytes in hexadecimal.
  auto r = testsupport::RunProgram("/usr/bin/setpriv",
                                   {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/bash", "-c",
                                    "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(m.mainPort) +
                                        " && printf '" + frame + "' >&3 && head -c 8 <&3 | od -An -tx1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" 1f 00\n"), std::string::npos) << r.out; // the result SERVER_NOCOMM, at once
  EXPECT_EQ(Settings(user.slave), before);
  uint8_t b = 0;
  EXPECT_EQ(read(user.master, &b, 1), -1) << "the module wrote to the terminal";
}

// Only a character device that is a terminal is taken for a serial line, and a file of another kind is not
// even opened (an open acts on some: it lets the writer of a FIFO go on). The client hears that there is no
// line.
TEST(HalletSerial, AFileThatIsNoCharacterDeviceIsNotOpened) {
  harness::Module m;
  testsupport::TempDir dir("notty");
  const std::string fifo = dir / "fifo", plain = dir / "plain";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testsupport::WriteFile(plain, "");
  int opens = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(opens, 0);
  for (const std::string &file : {fifo, plain})
    ASSERT_GE(inotify_add_watch(opens, file.c_str(), IN_OPEN), 0);
  ModuleClient client(m.mainPort);
  for (const std::string &device : {fifo, plain, std::string("/dev/null")})
    EXPECT_EQ(client.Call(Connect(device, KIND_FENNICKA), 30000).Result(), SERVER_NOCOMM) << device;
  char events[4096];
  EXPECT_LT(read(opens, events, sizeof events), 0) << "the module opened a file that is no device";
  close(opens);
}

// A connection that another user resets (SO_LINGER 0) or closes right after its request, before the module
// takes it (here the module is held stopped meanwhile), leaves no open socket whose user the module could
// look up (a closed one is left in TIME_WAIT, which the system shows as user 0, root's): its user cannot be
// established, and it is a stranger's. The module does not touch a terminal of its user that such a
// connection names, nor stop for one that brings the launcher's very key; the log says that the user is
// unknown.
TEST(HalletSerial, AConnectionWhoseUserCannotBeEstablishedIsAStrangers) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  testsupport::TempDir run("run");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  const std::string log = run / "tarsk-launcher.log";
  harness::Module m;
  const std::string key = harness::Module::key;
  for (const char *end : {"reset", "close"}) {
    for (bool stop : {false, true}) {
      SCOPED_TRACE(std::string(end) + (stop ? " after a stop request" : " after a connect to a terminal"));
      Terminal user;
      ASSERT_EQ(fchmod(user.slave, 0600), 0);
      const std::string before = Settings(user.slave);
      testsupport::WriteFile(log, "");
      m.child->Signal(SIGSTOP);
      auto r = harness::StrangerRun({"send", std::to_string(stop ? m.killPort : m.mainPort),
                                     harness::HexBytes(stop ? std::vector<uint8_t>(key.begin(), key.end())
                                                            : Connect(user.path, KIND_FENNICKA).Frame()),
                                     end});
      m.child->Signal(SIGCONT);
      ASSERT_EQ(r.status, 0) << r.err;
      // A connection made after the stranger's is taken, and its request served, after the stranger's.
      ModuleClient own(m.mainPort);
      EXPECT_EQ(own.Call(Request(0x07)).bytes.size(), 202u);
      EXPECT_EQ(Settings(user.slave), before);
      uint8_t b = 0;
      EXPECT_EQ(read(user.master, &b, 1), -1) << "the module wrote to the terminal";
      if (stop) {
        EXPECT_TRUE(WaitUntil(
            [&] {
              return harness::LogShowsRefusal(log,
                                              "a stop request from a peer whose user cannot be established");
            },
            20000))
            << testsupport::ReadFile(log);
      }
    }
  }
  EXPECT_FALSE(m.killAck.Accepted(0));
  m.RequestStop();
  EXPECT_TRUE(m.killAck.Accepted(20000));
  unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
