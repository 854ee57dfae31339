// The client library ostrin32: start-up and its refusals, the connection check, the result filter and
// reply checks against a stand-in launcher and module, a module that stays silent, and the whole chain
// (library, launcher, hallet, simulated station) on the loopback address.
#include "harness.h"
#include "stranger.h"

#include "server/launcher.h"
#include "server/layout.h"
#include "server/serverapi.h"

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <numeric>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

using namespace server;
using harness::Child;

namespace {

using harness::Clock;
using harness::MsSince;

using harness::WaitUntil;

// The library loaded from a copy of its own (so every test starts it afresh).
class Ostrin {
public:
  explicit Ostrin(const std::string &folder, const std::string &name = "ostrin32.so") {
    std::string path = folder + "/" + name;
    std::filesystem::copy_file(testsupport::BinPath("ostrin32.so"), path,
                               std::filesystem::copy_options::overwrite_existing);
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
      throw std::runtime_error(dlerror());
  }
  ~Ostrin() { Unload(); }
  void Unload() {
    if (handle_)
      dlclose(handle_);
    handle_ = nullptr;
  }
  template <class F> F *Fn(const char *name) { return reinterpret_cast<F *>(dlsym(handle_, name)); }
  int Startup() { return Fn<int()>(SERVER_STARTUP_FUNCTION)(); }
  std::string StartupError() { return Fn<const char *()>(SERVER_STARTUP_ERROR_FUNCTION)(); }

private:
  void *handle_ = nullptr;
};
#define FN(lib, name) (lib).Fn<decltype(::name)>(#name)

// A stand-in peer on a loopback address: frames by their u16 length field, answered by a handler (an
// empty answer sends nothing).
class FakePeer {
public:
  using Handler = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)>;
  FakePeer(const std::string &address, Handler handler) : handler_(std::move(handler)) {
    socket_.Create(0, address);
    port = socket_.Port();
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakePeer() {
    stop_ = true;
    thread_.join();
  }
  uint16_t port = 0;
  std::atomic<int> connections{0};
  std::atomic<int> requests{0};

private:
  void Serve() {
    std::vector<uint8_t> pending[MAX_PEERS];
    while (!stop_) {
      std::vector<pollfd> fds = {{socket_.Fd(), POLLIN, 0}};
      for (int i = 0; i < MAX_PEERS; ++i)
        if (socket_.PeerFd(i) >= 0)
          fds.push_back({socket_.PeerFd(i), POLLIN, 0});
      poll(fds.data(), fds.size(), 20);
      int index = -1;
      if (socket_.Accept(&index))
        ++connections;
      for (int i = 0; i < MAX_PEERS; ++i) {
        int fd = socket_.PeerFd(i);
        if (fd < 0)
          continue;
        uint8_t buffer[RECEIVE_MAX];
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          socket_.ClosePeer(i);
          pending[i].clear();
          continue;
        }
        if (n < 0)
          continue;
        pending[i].insert(pending[i].end(), buffer, buffer + n);
        while (pending[i].size() >= 3 && pending[i].size() >= GetLE16(pending[i].data())) {
          size_t length = std::max<size_t>(3, GetLE16(pending[i].data()));
          std::vector<uint8_t> frame(pending[i].begin(),
                                     pending[i].begin() + static_cast<std::ptrdiff_t>(length));
          pending[i].erase(pending[i].begin(), pending[i].begin() + static_cast<std::ptrdiff_t>(length));
          ++requests;
          std::vector<uint8_t> reply = handler_(frame);
          if (!reply.empty())
            SendAll(fd, reply.data(), reply.size(), 2000);
        }
      }
    }
  }
  ServerSocket socket_;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A module that answers every request in its layout with a chosen result (or stays silent, or answers short).
struct FakeModule {
  std::atomic<int> result{SERVER_COMPLETE};
  std::atomic<bool> silent{false};
  std::atomic<bool> shortReplies{false};
  std::atomic<int> asyncDelayMs{0}; // how long the module takes over a GetAsync (as over a stalled station)
  FakePeer peer{"127.0.0.1", [this](const std::vector<uint8_t> &rq) { return Answer(rq); }};

  std::vector<uint8_t> Answer(const std::vector<uint8_t> &rq) {
    if (silent)
      return {};
    uint32_t code = GetLE32(rq.data() + 2);
    if (code == RQ_GetAsync && asyncDelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(asyncDelayMs.load()));
    const RequestLayout *layout = FindLayout(code);
    size_t length = layout ? layout->replyFixed : 8;
    if (code == RQ_GetTargetMemory)
      length += static_cast<size_t>(GetLE16(rq.data() + 13)) + 1;
    if (shortReplies)
      length = 8;
    std::vector<uint8_t> reply(length, 0);
    PutLE16(reply.data(), static_cast<uint16_t>(length));
    PutLE32(reply.data() + 2, 0x80 + code);
    PutLE16(reply.data() + 6, static_cast<uint16_t>(code == RQ_ServerConnect ? SERVER_READY : result.load()));
    for (size_t i = 8; i < length; ++i)
      reply[i] = static_cast<uint8_t>(i);
    return reply;
  }
};

struct FakeLauncher {
  uint16_t modulePort = 0;
  std::atomic<bool> refuse{false};
  std::atomic<int> opens{0}, releases{0};
  FakePeer peer;
  explicit FakeLauncher(const std::string &address = "127.0.0.1")
      : peer(address, [this](const std::vector<uint8_t> &rq) { return Answer(rq); }) {}
  std::vector<uint8_t> Answer(const std::vector<uint8_t> &rq) {
    if (rq[2] == LAUNCH_OPEN_MODULE) {
      ++opens;
      if (refuse)
        return {0x03, 0x00, LAUNCH_OPEN_FAILED};
      return {0x06,
              0x00,
              LAUNCH_MODULE_OPENED,
              static_cast<uint8_t>(modulePort),
              static_cast<uint8_t>(modulePort >> 8),
              0};
    }
    if (rq[2] == LAUNCH_RELEASE_MODULE) {
      ++releases;
      return {0x03, 0x00, LAUNCH_MODULE_RELEASED};
    }
    // The library asks once at start whether a launcher serves its connection.
    if (rq[2] == LAUNCH_STATUS) {
      std::vector<uint8_t> reply(3 + STATUS_BLOCK_SIZE, 0);
      PutLE16(reply.data(), static_cast<uint16_t>(reply.size()));
      reply[2] = LAUNCH_STATUS_REPLY;
      return reply;
    }
    return {};
  }
};

// A folder with its own lock folder, optionally holding the launcher lock as a running launcher would.
struct Folder {
  testsupport::TempDir dir{"ostrin"};
  int lock = -1;
  Folder() { setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1); }
  ~Folder() {
    if (lock >= 0)
      close(lock);
    for (const char *program : {"launcher", "hallet"})
      for (pid_t pid : harness::ProcessesOf(dir / program))
        kill(pid, SIGKILL);
    // The library started the launcher as a child of this process: reap it.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }
  // The lock of the launcher listening on `port`.
  void HoldLock(uint16_t port) {
    lock = open(LauncherLockPath(port).c_str(), O_RDWR | O_CREAT, 0600);
    flock(lock, LOCK_EX);
  }
  void Proxy(const std::string &ip, uint16_t port, uint16_t autorun, const std::string &extra = "") {
    testsupport::WriteFile(dir / "proxydll.cfg",
                           "[TARGET]\nLAUNCHERIP=" + ip + "\nLAUNCHERLISTENINGPORT=" + std::to_string(port) +
                               "\nLAUNCHERAUTORUNPORT=" + std::to_string(autorun) + "\n" + extra);
  }
};

TEST(ClientStartup, RefusesWithoutSettingsOrWithABadAddress) {
  for (const char *ip : {"", "10.0.0", "10.0.0.256", "10.0.0.1.5", "a.b.c.d"}) {
    Folder f;
    f.HoldLock(1);
    if (*ip)
      f.Proxy(ip, 1, 1);
    Ostrin lib(f.dir.path());
    EXPECT_EQ(lib.Startup(), 0) << ip;
  }
}

TEST(ClientStartup, LocalMeansTheFirstNineCharacters) {
  {
    // 127.0.0.10 is local: with the lock held nothing is started and the launcher is not probed.
    Folder f;
    FakeLauncher launcher("127.0.0.10");
    f.HoldLock(launcher.peer.port);
    f.Proxy("127.0.0.10", launcher.peer.port, 1);
    Ostrin lib(f.dir.path());
    EXPECT_EQ(lib.Startup(), 1);
    EXPECT_TRUE(WaitUntil([&] { return launcher.peer.connections == 1; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(launcher.peer.connections, 1);
  }
  {
    // 127.0.0.2 is not: no launcher is started (none could be), the launcher sees a probe and then the
    // lasting connection.
    Folder f;
    FakeLauncher launcher("127.0.0.2");
    f.Proxy("127.0.0.2", launcher.peer.port, 1);
    Ostrin lib(f.dir.path());
    EXPECT_EQ(lib.Startup(), 1);
    EXPECT_TRUE(WaitUntil([&] { return launcher.peer.connections == 2; }, 20000));
  }
}

// A bound autorun port is taken for another library's start under way, whose launcher is waited for; when
// none comes in the time such a start takes, the library refuses and says why.
TEST(ClientStartup, AnAutorunPortHeldByAnotherProgramIsWaitedForThenRefused) {
  Folder f;
  harness::Listener taken;
  harness::RefusedPort noLauncher;
  f.Proxy("127.0.0.1", noLauncher.port, taken.port);
  Ostrin lib(f.dir.path());
  auto start = Clock::now();
  EXPECT_EQ(lib.Startup(), 0);
  EXPECT_GE(MsSince(start), 10000);
  EXPECT_LT(MsSince(start), 25000);
  // The port the system gave the listener lies in the range of outgoing connections, which the message names.
  ASSERT_TRUE(OutgoingPorts().Holds(taken.port));
  EXPECT_EQ(lib.StartupError(),
            "the autorun port " + std::to_string(taken.port) + " is held by another program, in the range " +
                std::to_string(OutgoingPorts().first) + " to " + std::to_string(OutgoingPorts().last) +
                " from which outgoing connections take their ports and no launcher started on port " +
                std::to_string(noLauncher.port) +
                ": end that program, or choose another LAUNCHERAUTORUNPORT in [TARGET] of " + f.dir.path() +
                "/proxydll.cfg and the same in [TARGET] of launcher.cfg");
}

// The library against a stand-in launcher and module.
class ClientCalls : public testing::Test {
protected:
  void SetUp() override { Start("300"); }
  // The library started with that reply time (milliseconds).
  void Start(const std::string &replyTimeout) {
    folder.HoldLock(launcher.peer.port);
    launcher.modulePort = module.peer.port;
    folder.Proxy("127.0.0.1", launcher.peer.port, 1, "REPLYTIMEOUT=" + replyTimeout + "\n");
    lib = std::make_unique<Ostrin>(folder.dir.path());
    ASSERT_EQ(lib->Startup(), 1);
  }
  int16_t Connect() {
    uint8_t slot = 0xEE;
    int16_t r = FN(*lib, ServerConnect)(0, "127.0.0.1:6102", 0x4007, &slot);
    if (r == SERVER_READY) {
      EXPECT_EQ(slot, 8); // reply byte 8 of the stand-in
    }
    return r;
  }
  int16_t Read(uint8_t *buffer, uint16_t countMinus1, uint8_t client = 0) {
    uint32_t fail = 0;
    return FN(*lib, GetTargetMemory)(0, 0, 0, 0x1000, countMinus1, buffer, &fail, client);
  }

  Folder folder;
  FakeModule module;
  FakeLauncher launcher;
  std::unique_ptr<Ostrin> lib;
};

TEST_F(ClientCalls, BeforeConnectingNothingIsSent) {
  uint8_t buffer[4];
  EXPECT_EQ(Read(buffer, 3), SERVER_NOCONNECT);
  uint32_t windows[32];
  uint16_t states[32];
  std::fill(std::begin(states), std::end(states), 0x1234);
  uint16_t version = 0;
  EXPECT_EQ(FN(*lib, QueryServer)(windows, states, &version), 0);
  EXPECT_EQ(states[31], 0);
  EXPECT_EQ(version, 0x311);
  EXPECT_EQ(FN(*lib, DisableDialogs)(1, 2, 0), SERVER_NOTIMPLEMENTED);
  EXPECT_EQ(FN(*lib, ServerHook)(nullptr, 0), 0);
  EXPECT_EQ(FN(*lib, ServerDisconnect)(0), SERVER_NOCONNECT);
  EXPECT_EQ(module.peer.requests, 0);
  EXPECT_EQ(launcher.opens, 0);
}

TEST_F(ClientCalls, ConnectedCallsAndTheResultFilter) {
  ASSERT_EQ(Connect(), SERVER_READY);
  EXPECT_EQ(module.peer.requests, 1);
  uint8_t buffer[4] = {};
  EXPECT_EQ(Read(buffer, 3, 32), SERVER_BADPARM);
  EXPECT_EQ(FN(*lib, SetBaudRate)(14400, 0), SERVER_BADPARM);
  EXPECT_EQ(FN(*lib, DisableDialogs)(1, 2, 0), SERVER_NOTIMPLEMENTED);
  EXPECT_EQ(module.peer.requests, 1);

  EXPECT_EQ(Read(buffer, 3), SERVER_COMPLETE);
  EXPECT_EQ(buffer[0], 12);
  EXPECT_EQ(buffer[3], 15);
  for (auto [sent, seen] : {std::pair{41, 23}, {0, 23}, {100, 100}, {101, 101}, {40, 40}, {-1, 23}}) {
    module.result = sent;
    EXPECT_EQ(Read(buffer, 3), seen) << sent;
  }
  module.result = SERVER_COMPLETE;
  // Packed values: as many as the mask has bits.
  uint32_t values[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(FN(*lib, GetCPURegisters)(5, values, 0), SERVER_COMPLETE);
  EXPECT_EQ(values[0], 0x0B0A0908u);
  EXPECT_EQ(values[1], 0x0F0E0D0Cu);
  EXPECT_EQ(values[2], 0xAAu);
  values[0] = 0xAA;
  EXPECT_EQ(FN(*lib, GetCPURegisters)(0, values, 0), SERVER_COMPLETE);
  EXPECT_EQ(values[0], 0xAAu);
  // A reply shorter than its layout answers 23 and copies nothing.
  module.shortReplies = true;
  uint8_t untouched[4] = {1, 2, 3, 4};
  EXPECT_EQ(Read(untouched, 3), SERVER_INTERNAL);
  EXPECT_EQ(untouched[0], 1);
  module.shortReplies = false;

  // A disconnect the module refuses keeps the connection.
  module.result = SERVER_BUSY;
  EXPECT_EQ(FN(*lib, ServerDisconnect)(0), SERVER_BUSY);
  EXPECT_EQ(Read(buffer, 3), SERVER_BUSY);
  module.result = SERVER_READY;
  EXPECT_EQ(FN(*lib, ServerDisconnect)(0), SERVER_READY);
  EXPECT_EQ(launcher.releases, 1);
  EXPECT_EQ(Read(buffer, 3), SERVER_NOCONNECT);
}

TEST_F(ClientCalls, ASecondConnectEndsTheFirst) {
  ASSERT_EQ(Connect(), SERVER_READY);
  ASSERT_EQ(Connect(), SERVER_READY);
  EXPECT_EQ(launcher.opens, 2);
  EXPECT_EQ(launcher.releases, 1);
  // ServerConnect, ServerDisconnect, ServerConnect.
  EXPECT_EQ(module.peer.requests, 3);
}

TEST_F(ClientCalls, LauncherRefusalMeansNoModuleConnection) {
  launcher.refuse = true;
  EXPECT_EQ(Connect(), SERVER_INTERNAL);
  EXPECT_EQ(launcher.opens, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(module.peer.connections, 0);
  uint8_t buffer[4];
  EXPECT_EQ(Read(buffer, 3), SERVER_NOCONNECT);
}

TEST_F(ClientCalls, ASilentModuleEndsTheCallInTheTimeSet) {
  ASSERT_EQ(Connect(), SERVER_READY);
  module.silent = true;
  uint8_t buffer[4];
  auto start = Clock::now();
  EXPECT_EQ(Read(buffer, 3), SERVER_INTERNAL);
  EXPECT_GE(MsSince(start), 250);
  EXPECT_LT(MsSince(start), 2000);
  uint8_t id[STATIONID_SIZE];
  // The connection was closed: a late reply can never be taken for a later call's.
  module.silent = false;
  EXPECT_EQ(FN(*lib, GetStationID)(id, 0), SERVER_LOSTCOMM);
  EXPECT_EQ(Read(buffer, 3), SERVER_INTERNAL);
}

// A GetAsync that a silent module does not answer at once answers that its reply is still to come, and stays
// awaited until the reply time is over, after which the connection is closed as for any call.
TEST_F(ClientCalls, AGetAsyncLeftUnansweredEndsWithTheReplyTime) {
  ASSERT_EQ(Connect(), SERVER_READY);
  module.silent = true;
  uint8_t event[EVENT_SIZE] = {};
  auto start = Clock::now();
  int16_t r = SERVER_ASYNCPEND;
  int pending = 0;
  while (r == SERVER_ASYNCPEND && MsSince(start) < 5000) {
    r = FN(*lib, GetAsync)(event, 0);
    pending += r == SERVER_ASYNCPEND;
  }
  EXPECT_EQ(r, SERVER_INTERNAL);
  EXPECT_GT(pending, 1);
  EXPECT_GE(MsSince(start), 250);
  module.silent = false;
  uint8_t id[STATIONID_SIZE];
  EXPECT_EQ(FN(*lib, GetStationID)(id, 0), SERVER_LOSTCOMM);
}

// The same library with a reply time long enough for a module that takes seconds over a GetAsync.
class SlowAsyncCalls : public ClientCalls {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Start("30000"));
    ASSERT_EQ(Connect(), SERVER_READY);
    module.asyncDelayMs = 3000;
  }
};

// The debugger's window thread asks for events between its other work: a GetAsync that the module does not
// answer at once returns within a moment, saying that its reply is still to come; the connection stays, a
// later GetAsync takes the reply, and a call made meanwhile reads its own reply after it and keeps the event
// for the next GetAsync.
TEST_F(SlowAsyncCalls, GetAsyncWaitsOnlyAMomentAndNoEventIsLost) {
  uint8_t event[EVENT_SIZE] = {};
  auto start = Clock::now();
  EXPECT_EQ(FN(*lib, GetAsync)(event, 0), SERVER_ASYNCPEND);
  EXPECT_LT(MsSince(start), 1500);
  EXPECT_EQ(event[0], 0);
  uint8_t buffer[4] = {};
  EXPECT_EQ(Read(buffer, 3), SERVER_COMPLETE);
  EXPECT_EQ(buffer[0], 12);
  EXPECT_GE(MsSince(start), 2900);
  module.asyncDelayMs = 0;
  EXPECT_EQ(FN(*lib, GetAsync)(event, 0), SERVER_COMPLETE);
  EXPECT_EQ(event[0], 8);
  EXPECT_EQ(module.peer.requests, 3); // ServerConnect, GetAsync, GetTargetMemory

  module.asyncDelayMs = 3000;
  event[0] = 0;
  EXPECT_EQ(FN(*lib, GetAsync)(event, 0), SERVER_ASYNCPEND);
  int16_t r = SERVER_ASYNCPEND;
  while (r == SERVER_ASYNCPEND && MsSince(start) < 20000)
    r = FN(*lib, GetAsync)(event, 0);
  EXPECT_EQ(r, SERVER_COMPLETE);
  EXPECT_EQ(event[0], 8);
  EXPECT_EQ(module.peer.requests, 4); // one GetAsync request, awaited over the calls
}

// ---- The whole chain ----

class Chain : public testing::Test {
protected:
  void SetUp() override {
    for (const char *program : {"launcher", "hallet", "ostrin32.so"})
      std::filesystem::copy_file(testsupport::BinPath(program), folder.dir / program);
    listening = harness::FreePorts(7);
    uint16_t handshake = static_cast<uint16_t>(listening + 1), minPort = static_cast<uint16_t>(listening + 3);
    autorun = static_cast<uint16_t>(listening + 2);
    ports = "LAUNCHERLISTENINGPORT=" + std::to_string(listening) +
            "\nLAUHCHERHANDSHAKINGPORT=" + std::to_string(handshake) +
            "\nMODULEMINPORT=" + std::to_string(minPort) + "\n";
    WriteLauncherCfg("");
    folder.Proxy("127.0.0.1", listening, autorun, "REPLYTIMEOUT=20000\n");
  }
  // launcher.cfg with more lines in [PORTS].
  void WriteLauncherCfg(const std::string &morePorts) {
    testsupport::WriteFile(folder.dir / "launcher.cfg",
                           "[PROTOCOLS]\n7=hallet\n4=hallet\n[PORTS]\n" + ports + morePorts +
                               "[TARGET]\nLAUNCHERAUTORUNPORT=" + std::to_string(autorun) +
                               "\n[HALLET]\nDC1WAIT=10\n");
  }
  std::vector<pid_t> Running(const char *program) { return harness::ProcessesOf(folder.dir / program); }

  Folder folder;
  uint16_t listening = 0, autorun = 0;
  std::string ports;
};

TEST_F(Chain, LibraryLauncherModuleAndStation) {
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  Ostrin lib(folder.dir.path());
  ASSERT_TRUE(Running("launcher").empty());
  ASSERT_EQ(lib.Startup(), 1);
  EXPECT_EQ(Running("launcher").size(), 1u);

  uint8_t slot = 0xEE;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4007, &slot), SERVER_READY);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(Running("hallet").size(), 1u);
  uint8_t buffer[4] = {};
  uint32_t fail = 0;
  ASSERT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, buffer, &fail, slot), SERVER_COMPLETE);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  uint8_t id[STATIONID_SIZE] = {};
  EXPECT_EQ(FN(lib, GetStationID)(id, slot), SERVER_COMPLETE);
  EXPECT_EQ(id[0], 12);

  // A second process shares the module.
  auto other = testsupport::RunProgram(OSTRINCLIENT_PATH,
                                       {folder.dir / "ostrin32.so", sim.address, "0x4007", "1000", "4"});
  EXPECT_EQ(other.out, "startup 1\nconnect 26 1\nread 4 DEADBEEF\ndisconnect 26\n");
  EXPECT_EQ(Running("hallet").size(), 1u);

  // The last disconnect stops the module; the autorun launcher ends after the last unload.
  EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty(); }, 20000));
  EXPECT_EQ(Running("launcher").size(), 1u);
  lib.Unload();
  EXPECT_TRUE(WaitUntil([&] { return Running("launcher").empty(); }, 20000));
}

// Every export against the real module and the simulated station: the module checks each request
// against its layout, so a packing fault shows as 2 (or 23 for a reply the library refuses).
TEST_F(Chain, EveryExportPacksWhatTheModuleExpects) {
  harness::TcpSim sim({});
  Ostrin lib(folder.dir.path());
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t s = 0;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), KIND_SIMULATOR, &s), SERVER_READY);
  auto drain = [&] {
    uint8_t event[EVENT_SIZE];
    int r;
    while ((r = FN(lib, GetAsync)(event, s)) == SERVER_ASYNC) {
    }
    return r;
  };
  uint8_t bytes[1024] = {1, 2, 3, 4};
  uint8_t record[1024] = {};
  uint32_t u32 = 0, values[128] = {1, 2, 3};
  uint16_t u16 = 0, v16 = 0, words[32] = {1, 2};
  uint8_t u8 = 0, other = 0;
  char port[256] = {};
  const int C = SERVER_COMPLETE;

  EXPECT_EQ(drain(), SERVER_NOASYNC);
  EXPECT_EQ(FN(lib, SetTargetMemory)(0, 0, 0, 0x2000, 1, bytes, 2, &u32, s), C);
  EXPECT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x2000, 1, record, &u32, s), C);
  EXPECT_EQ(record[1], 2);
  EXPECT_EQ(FN(lib, ResetEmulator)(s), C);
  EXPECT_EQ(FN(lib, LoadFirmware)(9600, "firm.mon", s), SERVER_NOTIMPLEMENTED);
  EXPECT_EQ(FN(lib, LoadPersonalityFile)("dir", s), SERVER_NOTIMPLEMENTED);
  EXPECT_EQ(FN(lib, GetStationID)(record, s), C);
  EXPECT_EQ(FN(lib, SetMCUInformation)(record, 1, 0, s), C);
  EXPECT_EQ(FN(lib, GetMCUInformation)(record, &u8, &other, s), C);
  EXPECT_EQ(FN(lib, InitProgramStationEEPROM)(s), C);
  EXPECT_EQ(FN(lib, ProgramStationEEPROM)(4, 0x100, bytes, s), C);
  EXPECT_EQ(FN(lib, EndProgramStationEEPROM)(s), C);
  EXPECT_EQ(FN(lib, GetCommPort)(port, 100, s), SERVER_READY);
  EXPECT_EQ(std::string(port), sim.address);
  EXPECT_EQ(FN(lib, SetBaudRate)(9600, s), C);
  EXPECT_EQ(drain(), SERVER_NOASYNC);
  EXPECT_EQ(FN(lib, GetBaudRate)(&u32, s), SERVER_READY);
  EXPECT_EQ(FN(lib, ReSyncWithStation)(s), C);
  EXPECT_EQ(drain(), SERVER_NOASYNC);
  EXPECT_EQ(FN(lib, SetProgrammingVoltage)(5, s), C);
  EXPECT_EQ(FN(lib, GetProgrammingVoltage)(&u32, s), C);
  uint16_t length = 1;
  const uint8_t command[] = {0x30, 0x01, 0xAA};
  EXPECT_EQ(FN(lib, PassThrough)(&length, command, record, s), C);
  EXPECT_EQ(length, 0);
  uint16_t received = 0;
  EXPECT_EQ(FN(lib, BinaryPassThrough)(1, bytes, &received, record, 100, s), C);
  EXPECT_EQ(FN(lib, MoveTargetMemory)(0, 0, 0x2000, 0x3000, 16, &u32, s), C);
  EXPECT_EQ(FN(lib, SearchTargetMemory)(0, 0, &u32, 0x100, 2, bytes, s), C);
  EXPECT_EQ(FN(lib, GetMemoryMap)(record, s), C);
  std::memset(record, 0, sizeof record);
  EXPECT_EQ(FN(lib, SetMemoryMap)(record, s), C);
  EXPECT_EQ(FN(lib, SetMemoryType)(1, 0x1000, 0x100, s), C);
  EXPECT_EQ(FN(lib, GetMemoryType)(0x1000, &u8, &u32, &u32, s), C);
  u32 = 0x1000;
  EXPECT_EQ(FN(lib, RTMemoryWindow)(2, &u32, s), C);
  EXPECT_EQ(FN(lib, TargetMemoryTest)(0, 0x1000, 0x1FFF, 0, 0, 0, record, s), C);
  EXPECT_EQ(FN(lib, TargetReset)(record, s), C);
  EXPECT_EQ(FN(lib, GetResetValues)(record, s), C);
  EXPECT_EQ(FN(lib, SetEmuSignals)(1, 2, 3, s), C);
  EXPECT_EQ(FN(lib, GetEmuSignals)(&u16, nullptr, nullptr, s), C);
  EXPECT_EQ(FN(lib, StartTargetProgram)(1, 0, s), C);
  EXPECT_EQ(FN(lib, StopTargetProgram)(1, s), C);
  EXPECT_EQ(drain(), SERVER_NOASYNC);
  EXPECT_EQ(FN(lib, StepTargetProgram)(0, &u32, s), C);
  EXPECT_EQ(FN(lib, SetHWBreakpoints)(record, s), C);
  EXPECT_EQ(FN(lib, GetHWBreakpoints)(record, s), C);
  EXPECT_EQ(FN(lib, SetBreakpointTable)(0x100, 0, s), C);
  EXPECT_EQ(FN(lib, GetBreakpointTable)(0x100, &u32, s), C);
  EXPECT_EQ(FN(lib, SetBATriggers)(record, s), C);
  EXPECT_EQ(FN(lib, GetBATriggers)(record, s), C);
  EXPECT_EQ(FN(lib, SetBASequence)(record, s), C);
  EXPECT_EQ(FN(lib, GetBASequence)(record, s), C);
  EXPECT_EQ(FN(lib, SetBAClock)(1, 2, s), C);
  EXPECT_EQ(FN(lib, GetBAClock)(&u8, &u16, s), C);
  EXPECT_EQ(FN(lib, ArmBusAnalyzer)(s), C);
  EXPECT_EQ(FN(lib, DisarmBusAnalyzer)(s), C);
  EXPECT_EQ(FN(lib, GetBAInformation)(record, s), C);
  EXPECT_EQ(FN(lib, GetBALIRCount)(1, &u16, s), C);
  EXPECT_EQ(FN(lib, GetBAFrames)(0, 0, 4, record, s), C);
  EXPECT_EQ(FN(lib, SetAnalyzerSearch)(record, s), C);
  EXPECT_EQ(FN(lib, GetAnalyzerSearch)(record, s), C);
  EXPECT_EQ(FN(lib, FindAnalyzerPattern)(0, 1, &u16, &v16, s), C);
  EXPECT_EQ(FN(lib, FindAnalyzerEvent)(0, 1, 2, &u16, &v16, s), C);
  EXPECT_EQ(FN(lib, SetCPURegisters)(5, values, s), C);
  EXPECT_EQ(FN(lib, GetCPURegisters)(5, values, s), C);
  EXPECT_EQ(values[1], 2u);
  std::memset(record, 0, sizeof record);
  record[0] = 1;
  record[1] = 1;
  record[2] = 1;
  EXPECT_EQ(FN(lib, SetTAVORegGroup)(record, s), C);
  EXPECT_EQ(FN(lib, GetTAVORegGroup)(record, s), C);
  EXPECT_EQ(FN(lib, GetEmulatorState)(s), C);
  EXPECT_EQ(FN(lib, Find32Regs)(&u8, s), C);
  EXPECT_EQ(FN(lib, GetGRIMClockSource)(&u8, s), C);
  EXPECT_EQ(FN(lib, GetPRUMemorySize)(&u32, s), C);
  EXPECT_EQ(FN(lib, GetSelftestRegisters)(&u8, 3, words, s), C);
  EXPECT_EQ(FN(lib, SetSelftestRegisters)(&u8, 3, words, s), C);
  EXPECT_EQ(FN(lib, DumpTPUControlStore)(0, values, s), C);
  EXPECT_EQ(FN(lib, GetTPURegisters)(1, 3, words, s), C);
  EXPECT_EQ(FN(lib, SetTPURegisters)(1, 3, words, s), C);
  EXPECT_EQ(FN(lib, GetPRUMemory)(0x10, &u16, s), C);
  EXPECT_EQ(FN(lib, SetPRUMemory)(1, 0x10, 5, s), C);
  EXPECT_EQ(FN(lib, SetPRUMemory)(0, 0x10, 5, s), SERVER_BADPARM);
  EXPECT_EQ(FN(lib, GetPRUMemoryMap)(1, record, s), C);
  EXPECT_EQ(FN(lib, SetPRUMemoryMap)(1, record, &u32, s), C);
  EXPECT_EQ(FN(lib, GetPRUBreakpoints)(1, record, s), C);
  EXPECT_EQ(FN(lib, SetPRUBreakpoints)(1, record, s), C);
  EXPECT_EQ(FN(lib, GetPRUCount)(values, s), C);
  EXPECT_EQ(FN(lib, GetDualPortValues)(3, words, s), C);
  EXPECT_EQ(FN(lib, GetDualPortHits)(&u32, s), C);
  values[0] = 41;
  values[1] = 99;
  EXPECT_EQ(FN(lib, IPRUMessage)(2, values, s), C);
  EXPECT_EQ(values[0], 42u);
  EXPECT_EQ(values[1], 100u);
  EXPECT_EQ(FN(lib, TAVODevelopmentPort)(1, record, s), C);
  EXPECT_EQ(FN(lib, LockCommunicationChannel)(s), SERVER_READY);
  EXPECT_EQ(FN(lib, UnlockCommunicationChannel)(s), SERVER_READY);
  EXPECT_EQ(drain(), SERVER_NOASYNC);
  uint16_t states[32];
  EXPECT_EQ(FN(lib, QueryServer)(nullptr, states, nullptr), 1);
  EXPECT_EQ(states[0], 0x8000);
  EXPECT_EQ(FN(lib, ServerDisconnect)(s), SERVER_READY);
}

// Thirty-three debuggers on one station, each with the library of its own: the launcher hands every one the
// shared module, and the module tells the 33rd that it is full.
TEST_F(Chain, TheThirtyThirdClientHearsThatTheModuleIsFull) {
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  std::vector<std::unique_ptr<Ostrin>> libs;
  std::vector<uint8_t> slots;
  for (int i = 0; i <= MAX_CLIENTS; ++i) {
    libs.push_back(std::make_unique<Ostrin>(folder.dir.path(), "ostrin32-" + std::to_string(i) + ".so"));
    ASSERT_EQ(libs.back()->Startup(), 1) << i;
    uint8_t slot = 0xEE;
    int16_t result = FN(*libs.back(), ServerConnect)(0, sim.address.c_str(), KIND_SIMULATOR, &slot);
    if (i < MAX_CLIENTS) {
      ASSERT_EQ(result, SERVER_READY) << i;
      slots.push_back(slot);
    } else {
      EXPECT_EQ(result, SERVER_TASKOVERFLOW);
    }
  }
  uint8_t buffer[4] = {};
  uint32_t fail = 0;
  EXPECT_EQ(FN(*libs[31], GetTargetMemory)(0, 0, 0, 0x1000, 3, buffer, &fail, slots[31]), SERVER_COMPLETE);
  EXPECT_EQ(buffer[3], 0xEF);
  // One leaves; the 33rd gets its place.
  EXPECT_EQ(FN(*libs[7], ServerDisconnect)(slots[7]), SERVER_READY);
  uint8_t slot = 0xEE;
  EXPECT_EQ(FN(*libs[32], ServerConnect)(0, sim.address.c_str(), KIND_SIMULATOR, &slot), SERVER_READY);
  EXPECT_EQ(slot, slots[7]);
  libs.clear();
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// Another peer (a host that the settings allow) that fills the launcher's table with connections that asked
// once and stay quiet keeps no debugger out. Nor does the launcher's closing the library's own connection
// while it holds no module (here to make room for newer connections of the same peer): the library connects
// anew when it needs the launcher.
TEST_F(Chain, ALauncherThatOnePeerFillsStillServesTheOthers) {
  WriteLauncherCfg("BINDADDRESS=127.0.0.9\nALLOWEDPEERS=127.0.0.2\n");
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  Ostrin first(folder.dir.path(), "ostrin32-first.so");
  ASSERT_EQ(first.Startup(), 1);
  const uint16_t listening = static_cast<uint16_t>(autorun - 2);
  // A connection from `from` that asked for the launcher's status once, and the number of clients the
  // launcher counted then.
  auto status = [&](const std::string &from, int *clients = nullptr) {
    auto c = std::make_unique<harness::ModuleClient>(listening, from);
    EXPECT_TRUE(c->SendRaw({0x03, 0x00, LAUNCH_STATUS}));
    harness::Reply r = c->Read();
    EXPECT_EQ(r.bytes.size(), 3 + STATUS_BLOCK_SIZE);
    if (clients && r.bytes.size() > 7)
      *clients = r.U8(7);
    return c;
  };
  std::vector<std::unique_ptr<harness::ModuleClient>> other;
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i)
    other.push_back(status("127.0.0.2"));
  auto start = Clock::now();
  Ostrin second(folder.dir.path(), "ostrin32-second.so");
  EXPECT_EQ(second.Startup(), 1) << second.StartupError();
  EXPECT_LT(MsSince(start), 10000);
  other.clear();
  // Those are gone: the two libraries' connections are left (and the one asking).
  ASSERT_TRUE(WaitUntil(
      [&] {
        int clients = 0;
        status("127.0.0.1", &clients);
        return clients == 3;
      },
      20000));

  // Newer connections of this host's peer take the place of the libraries' quiet ones.
  std::vector<std::unique_ptr<harness::ModuleClient>> newer;
  for (int i = 0; i < PeerShare(LAUNCHER_CLIENTS); ++i)
    newer.push_back(status("127.0.0.1"));
  for (Ostrin *lib : {&first, &second}) {
    uint8_t slot = 0xEE;
    ASSERT_EQ(FN(*lib, ServerConnect)(0, sim.address.c_str(), KIND_SIMULATOR, &slot), SERVER_READY);
    uint8_t buffer[4] = {};
    uint32_t fail = 0;
    EXPECT_EQ(FN(*lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, buffer, &fail, slot), SERVER_COMPLETE);
    EXPECT_EQ(buffer[3], 0xEF);
    EXPECT_EQ(FN(*lib, ServerDisconnect)(slot), SERVER_READY);
  }
}

// Peers that hold every connection of the launcher, each with a module, keep a library out; the library
// then says what the launcher wrote about it, not only that no launcher answered.
TEST_F(Chain, ALibraryThatTheLauncherTurnsAwaySaysWhy) {
  WriteLauncherCfg("BINDADDRESS=127.0.0.9\nALLOWEDPEERS=127.0.0.2 127.0.0.3\n");
  harness::TcpSim sim({});
  Ostrin first(folder.dir.path(), "ostrin32-first.so");
  ASSERT_EQ(first.Startup(), 1);
  const uint16_t listening = static_cast<uint16_t>(autorun - 2);
  std::vector<std::unique_ptr<harness::ModuleClient>> holders;
  std::unique_ptr<harness::ModuleClient> client; // keeps the module from ending for want of a client
  for (int i = 0; i < LAUNCHER_CLIENTS; ++i) {
    bool mostly = i < PeerShare(LAUNCHER_CLIENTS);
    holders.push_back(std::make_unique<harness::ModuleClient>(listening, mostly ? "127.0.0.2" : "127.0.0.3"));
    std::vector<uint8_t> open = {0, 0, LAUNCH_OPEN_MODULE, KIND_SIMULATOR, 'S', 'I', 'M', 0};
    open[0] = static_cast<uint8_t>(open.size());
    ASSERT_TRUE(holders.back()->SendRaw(open));
    harness::Reply opened = holders.back()->Read();
    ASSERT_EQ(opened.bytes.size(), 6u) << i;
    if (!client) {
      client = std::make_unique<harness::ModuleClient>(opened.U16(3), "127.0.0.2");
      ASSERT_EQ(client->Call(harness::Request(0x00).U32(0).U16(KIND_SIMULATOR).Text(sim.address)).Result(),
                SERVER_READY);
    }
  }
  Ostrin second(folder.dir.path(), "ostrin32-second.so");
  EXPECT_EQ(second.Startup(), 0);
  EXPECT_NE(second.StartupError().find("every connection is taken, and each of them holds a slot or has a "
                                       "request under way"),
            std::string::npos)
      << second.StartupError();
}

// Debuggers that share one folder and start at the same moment: one library starts the launcher, the
// others wait for it, and every one connects; round after round, each while the launcher of the round
// before may be ending. TOOLSET_LONG_TESTS=1 runs many more rounds.
TEST_F(Chain, SessionsThatStartTogetherAllConnect) {
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  const char *longRun = std::getenv("TOOLSET_LONG_TESTS");
  int rounds = longRun && *longRun == '1' ? 40 : 4;
  const std::regex session("startup 1\nconnect 26 [0-2]\nread 4 DEADBEEF\ndisconnect 26\n");
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::unique_ptr<Child>> clients;
    for (int i = 0; i < 3; ++i)
      clients.push_back(std::make_unique<Child>(
          OSTRINCLIENT_PATH,
          std::vector<std::string>{folder.dir / "ostrin32.so", sim.address, "0x4007", "1000", "4"}));
    for (auto &client : clients) {
      std::string out = client->ReadAll(60000);
      EXPECT_TRUE(std::regex_match(out, session)) << "round " << round << ":\n" << out;
      EXPECT_EQ(client->Wait(20000), 0);
    }
    if (HasFailure())
      break;
  }
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// Sessions one after another and several at once while other programs hold ports of the chain, chosen at
// random: a port of a few module slots, of every slot but two, of every slot, or one of the launcher's own
// (its listening, handshake or autorun port). Every session that can get a slot connects; one that cannot is
// refused with the held ports named: by the library when a launcher's port is held, in the server log when
// no module slot can serve. Fixed seeds; TOOLSET_LONG_TESTS=1 runs many more.
TEST_F(Chain, SessionsConnectWhilePortsOfTheChainAreHeld) {
  const uint16_t listening = harness::FreePorts(3 + 4 * LAUNCHER_SLOTS);
  const uint16_t minPort = static_cast<uint16_t>(listening + 3);
  harness::WriteChainSettings(folder.dir.path(), listening, {7}, "[HALLET]\nDC1WAIT=10\n",
                              "REPLYTIMEOUT=20000\n");
  // Sessions at once are on stations of their own, so that each needs a slot of its own.
  std::vector<std::unique_ptr<harness::TcpSim>> stations;
  for (int i = 0; i < 3; ++i)
    stations.push_back(std::make_unique<harness::TcpSim>(std::vector<std::string>{"--mem", "1000:DEADBEEF"}));
  auto session = [&](int station) {
    return std::make_unique<Child>(OSTRINCLIENT_PATH, std::vector<std::string>{folder.dir / "ostrin32.so",
                                                                               stations[station]->address,
                                                                               "0x4007", "1000", "4"});
  };
  const std::regex connected("startup 1\nconnect 26 \\d+\nread 4 DEADBEEF\ndisconnect 26\n");
  const char *longRun = std::getenv("TOOLSET_LONG_TESTS");
  const int seeds = longRun && *longRun == '1' ? 60 : 6;
  for (int seed = 0; seed < seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    // 0 to 2: a few slots; 3: a launcher's port; 4: every slot but two; 5: every slot.
    const int kind = seed % 6;
    std::vector<std::unique_ptr<harness::HeldPort>> holders;
    std::vector<uint16_t> held;
    auto hold = [&](uint16_t port) {
      holders.push_back(std::make_unique<harness::HeldPort>(port, random() % 2 != 0));
      held.push_back(port);
    };
    int launcherPort = -1; // 0 listening, 1 handshake, 2 autorun
    size_t heldSlots = 0;
    if (kind == 3) {
      launcherPort = static_cast<int>(random() % 3);
      hold(static_cast<uint16_t>(listening + launcherPort));
    } else {
      std::vector<int> slots(LAUNCHER_SLOTS);
      std::iota(slots.begin(), slots.end(), 0);
      std::shuffle(slots.begin(), slots.end(), random);
      heldSlots = kind == 5 ? 25 : kind == 4 ? 23 : 1 + random() % 6;
      for (size_t i = 0; i < heldSlots; ++i)
        hold(static_cast<uint16_t>(minPort + 4 * slots[i] + static_cast<int>(random() % 4)));
    }
    std::string heldText;
    for (uint16_t port : held)
      heldText += ' ' + std::to_string(port);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": held ports" + heldText + " (module slot 0 at " +
                 std::to_string(minPort) + ")");
    long logStart = ServerLogSize();

    // Two sessions one after another (not while a launcher's port is held: each would take its full time),
    // then three at once.
    std::vector<std::string> outs;
    for (int i = 0; i < 2 && kind != 3; ++i) {
      auto client = session(0);
      outs.push_back(client->ReadAll(60000));
      EXPECT_NE(client->Wait(20000), -1);
    }
    std::vector<std::unique_ptr<Child>> together;
    for (int i = 0; i < 3; ++i)
      together.push_back(session(i));
    for (auto &client : together) {
      outs.push_back(client->ReadAll(60000));
      EXPECT_NE(client->Wait(20000), -1);
    }

    const size_t free = LAUNCHER_SLOTS - heldSlots;
    size_t joined = 0;
    bool refused = false;
    for (size_t i = 0; i < outs.size(); ++i) {
      const std::string &out = outs[i];
      if (kind == 3) {
        // The library names the port; the launcher's own words say which setting gives it.
        const std::string port = std::to_string(held[0]);
        EXPECT_EQ(out.rfind("startup 0: ", 0), 0u) << out;
        EXPECT_TRUE(launcherPort == 2
                        ? out.find("the autorun port " + port + " is held by another program") !=
                              std::string::npos
                        : out.find("launcher: cannot listen: port " + port + " (LA") != std::string::npos)
            << out;
      } else if (std::regex_match(out, connected)) {
        ++joined;
      } else {
        EXPECT_EQ(out.rfind("startup 1\nconnect 23 ", 0), 0u) << out;
        refused = true;
      }
      // The sessions one after another each find a slot whenever one can serve.
      if (kind != 3 && i < 2) {
        EXPECT_EQ(std::regex_match(out, connected), free > 0) << out;
      }
    }
    if (kind != 3) {
      EXPECT_GE(joined, std::min<size_t>(free, 3) + (free > 0 ? outs.size() - 3 : 0));
    }
    if (refused) {
      std::string log = ServerLogSince(logStart, 1000000);
      size_t at = log.find(harness::SaidFor("launcher") + "no module slot can serve '");
      ASSERT_NE(at, std::string::npos) << log;
      std::string said = log.substr(at, log.find('\n', at) - at);
      for (uint16_t port : held)
        EXPECT_NE(said.find("port " + std::to_string(port) + " ("), std::string::npos) << port << "\n"
                                                                                       << said;
    }
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
    if (HasFailure())
      break;
  }
}

// A second debugger folder with ports of its own, under the same runtime folder, starts a launcher of its
// own while the first one's session runs.
TEST_F(Chain, AFolderWithPortsOfItsOwnStartsItsOwnLauncher) {
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  Ostrin lib(folder.dir.path());
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t slot = 0xEE;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4007, &slot), SERVER_READY);

  testsupport::TempDir second("ostrin2");
  for (const char *program : {"launcher", "hallet", "ostrin32.so"})
    std::filesystem::copy_file(testsupport::BinPath(program), second / program);
  harness::WriteChainSettings(second.path(), harness::FreePorts(7), {7}, "[HALLET]\nDC1WAIT=10\n");
  harness::TcpSim otherSim({"--mem", "1000:CAFEF00D"});
  auto other = testsupport::RunProgram(OSTRINCLIENT_PATH,
                                       {second / "ostrin32.so", otherSim.address, "0x4007", "1000", "4"});
  EXPECT_EQ(other.out, "startup 1\nconnect 26 0\nread 4 CAFEF00D\ndisconnect 26\n");
  EXPECT_EQ(Running("launcher").size(), 1u);
  EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
  lib.Unload();
  EXPECT_TRUE(WaitUntil([&] { return harness::ProcessesOf(second / "launcher").empty(); }, 20000));
}

// The lock and the log lie in a folder others may write to: a FIFO or a link at their names neither holds
// the library's start-up nor is taken; the library refuses at once and says which file and what to do.
TEST_F(Chain, ALockOrLogThatIsNoRegularFileRefusesTheStartWithItsReason) {
  std::string run = folder.dir.path();
  std::string lock = LauncherLockPath(static_cast<uint16_t>(autorun - 2));
  std::string log = run + "/tarsk-launcher.log";
  struct Case {
    std::string path;
    bool fifo;
    const char *said;
  } cases[] = {{log, true, "is a FIFO, not a regular file: remove it"},
               {log, false, "is a symbolic link, not a regular file: remove it"},
               {lock, true, "is a FIFO, not a regular file: remove it"},
               {lock, false, "is a symbolic link, not a regular file: remove it"}};
  for (const Case &c : cases) {
    std::filesystem::remove(c.path);
    if (c.fifo)
      ASSERT_EQ(mkfifo(c.path.c_str(), 0600), 0);
    else
      ASSERT_EQ(symlink("/dev/zero", c.path.c_str()), 0);
    Child client(OSTRINCLIENT_PATH, {folder.dir / "ostrin32.so", "127.0.0.1:1", "0x4007", "1000", "4"});
    EXPECT_EQ(client.ReadAll(20000), "startup 0: " + c.path + " " + c.said + "\n");
    EXPECT_EQ(client.Wait(5000), 1);
    std::filesystem::remove(c.path);
  }
  EXPECT_TRUE(Running("launcher").empty());
}

// Without XDG_RUNTIME_DIR the lock and the log lie in a folder of the user's own in the shared temporary
// folder: what another user put there at their names (a FIFO, a link) neither stops the library nor is taken,
// and a folder of that name that another user made first is named with what to do.
TEST_F(Chain, WithoutARuntimeFolderTheFilesLieInAFolderOfTheUsersOwn) {
  if (geteuid() != 0)
    GTEST_SKIP() << "files of another user are planted as uid 65534 with setpriv, which needs root";
  testsupport::TempDir shared("shared");
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  auto asNobody = [](const std::vector<std::string> &command) {
    std::vector<std::string> args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    args.insert(args.end(), command.begin(), command.end());
    return testsupport::RunProgram("/usr/bin/setpriv", args).status == 0;
  };
  const std::string lockName = "LAUNCHER_RUNNING-" + std::to_string(autorun - 2);
  if (!asNobody({"mkfifo", shared / lockName}))
    GTEST_SKIP() << "uid 65534 cannot write to " << shared.path();
  ASSERT_TRUE(asNobody({"ln", "-s", "/etc/passwd", shared / "tarsk-launcher.log"}));

  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  testsupport::RunOptions options;
  options.env["XDG_RUNTIME_DIR"] = std::nullopt;
  options.env["TMPDIR"] = shared.path();
  auto session = [&] {
    return testsupport::RunProgram(OSTRINCLIENT_PATH,
                                   {folder.dir / "ostrin32.so", sim.address, "0x4007", "1000", "4"}, options);
  };
  EXPECT_EQ(session().out, "startup 1\nconnect 26 0\nread 4 DEADBEEF\ndisconnect 26\n");
  const std::string own = shared / ("tarsk-" + std::to_string(geteuid()));
  struct stat st {};
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::is_regular_file(own + "/" + lockName));
  EXPECT_TRUE(std::filesystem::is_regular_file(own + "/tarsk-launcher.log"));
  EXPECT_TRUE(std::filesystem::is_fifo(shared / lockName));
  EXPECT_TRUE(std::filesystem::is_symlink(shared / "tarsk-launcher.log"));

  ASSERT_TRUE(WaitUntil([&] { return Running("launcher").empty(); }, 20000));
  std::filesystem::remove_all(own);
  ASSERT_TRUE(asNobody({"mkdir", "-m", "0700", own}));
  EXPECT_EQ(session().out,
            "startup 0: " + own + "/" + lockName + " cannot be used: its folder " + own +
                " belongs to another user; set XDG_RUNTIME_DIR to a folder of your own, or have "
                "that one removed\n");
  EXPECT_TRUE(Running("launcher").empty());
}

// Another user's client joins the user's station as any client may: it asks the chain's launcher for the
// module of the station kind and text that the user's library asked for, and is handed its port. The main
// port of that module, as the stranger reads it from the launcher's reply.
uint16_t StrangerFindsTheModule(uint16_t listening, uint8_t kind, const std::string &target) {
  std::vector<uint8_t> open = {0, 0, LAUNCH_OPEN_MODULE, kind};
  open.insert(open.end(), target.begin(), target.end());
  open.push_back(0);
  PutLE16(open.data(), static_cast<uint16_t>(open.size()));
  auto r = harness::StrangerRun({"talk", std::to_string(listening), harness::HexBytes(open)});
  std::smatch m;
  const std::regex opened("06 00 f9 ([0-9a-f]{2}) ([0-9a-f]{2}) 00\n");
  if (r.status != 0 || !std::regex_match(r.out, m, opened)) {
    ADD_FAILURE() << "the launcher's reply to the stranger: " << r.out << r.err;
    return 0;
  }
  return static_cast<uint16_t>(std::stoul(m[2].str() + m[1].str(), nullptr, 16));
}

// The result of a reply as peerattack prints it ("1f 00" for 31), empty when none came.
std::string ResultOf(const std::string &reply) { return reply.size() >= 23 ? reply.substr(18, 5) : ""; }

// LAUNCHERIP 127.0.0.10 counts as this machine and starts the launcher, which listens on 127.0.0.1 alone: the
// library says so once the launcher is ready, naming the address, rather than waiting out its start-up time
// for a message without it, and ends the launcher.
TEST_F(Chain, ALauncherStartedForAnAddressItDoesNotListenOnIsSaidAtOnce) {
  folder.Proxy("127.0.0.10", listening, autorun, "REPLYTIMEOUT=20000\n");
  auto began = std::chrono::steady_clock::now();
  Ostrin lib(folder.dir.path());
  EXPECT_EQ(lib.Startup(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
  EXPECT_NE(
      lib.StartupError().find("the launcher started here is ready, but nothing answers at 127.0.0.10 port " +
                              std::to_string(listening) + " (LAUNCHERIP in [TARGET] of " + folder.dir.path() +
                              "/proxydll.cfg): the launcher listens on 127.0.0.1"),
      std::string::npos)
      << lib.StartupError();
  // No library of the folder can reach it: it is not left running.
  EXPECT_TRUE(Running("launcher").empty());
}

// The user's own launcher at another address of this machine (its BINDADDRESS, which LAUNCHERIP gives; the
// library starts none there) serves the library: the launcher and the module it names are found to be of the
// user. A launcher there that does not serve the library's address turns it away, and the library quotes the
// launcher's line instead of leaving the user to guess.
TEST_F(Chain, TheUsersOwnLauncherAtAnotherAddressOfThisMachineServes) {
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  std::vector<std::string> addresses = harness::AddressesOfThisMachine();
  addresses.erase(addresses.begin(), addresses.begin() + 2);
  addresses.insert(addresses.begin(), "127.0.0.9");
  for (const std::string &address : addresses) {
    for (bool allowed : {true, false}) {
      SCOPED_TRACE(address + (allowed ? " allowed" : " not allowed"));
      if (!allowed && address.rfind("127.", 0) == 0)
        continue; // the library connects from 127.0.0.1, which a launcher always serves
      WriteLauncherCfg("BINDADDRESS=" + address + "\n" + (allowed ? "ALLOWEDPEERS=" + address + "\n" : ""));
      folder.Proxy(address, listening, autorun, "REPLYTIMEOUT=20000\n");
      Child launcher(folder.dir / "launcher", {}, folder.dir.path());
      ASSERT_NE(launcher.ReadLine().find("Launcher"), std::string::npos);
      // Up once it serves 127.0.0.1 (a connection from the address itself would be refused, and logged).
      ASSERT_TRUE(WaitUntil(
          [&] {
            int fd = ConnectTcp(LOOPBACK, listening, 1000);
            if (fd >= 0)
              close(fd);
            return fd >= 0;
          },
          20000));
      Ostrin lib(folder.dir.path());
      if (!allowed) {
        EXPECT_EQ(lib.Startup(), 0);
        EXPECT_NE(lib.StartupError().find("; the launcher's last line in " + ServerLogPath() +
                                          ": launcher: refused " + address + ":"),
                  std::string::npos)
            << lib.StartupError();
        continue;
      }
      ASSERT_EQ(lib.Startup(), 1) << lib.StartupError();
      uint8_t slot = 0xEE;
      ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4007, &slot), SERVER_READY);
      uint8_t bytes[4] = {};
      uint32_t fail = 0;
      EXPECT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, bytes, &fail, slot), SERVER_COMPLETE);
      EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
      EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
    }
  }
}

// A serial station that the user's session holds is no more another user's than one that nobody holds: the
// launcher hands the stranger the module, but the module lets it join only as SERIALDEVICES allows (here
// not at all) and says so in the server log with the stranger's user. The stranger writes and reads nothing;
// the user's session reads its own byte.
TEST_F(Chain, AStrangerDoesNotJoinTheUsersSerialStation) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  harness::PtySim sim({"--modifier", "4", "--mem", "8000:11"});
  testsupport::WriteFile(folder.dir / "launcher.cfg",
                         std::regex_replace(testsupport::ReadFile(folder.dir / "launcher.cfg"),
                                            std::regex("\\[PROTOCOLS\\]\n"), "[PROTOCOLS]\n0=hallet\n"));
  Ostrin lib(folder.dir.path());
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t slot = 0xEE;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.path.c_str(), KIND_FENNICKA, &slot), SERVER_READY);
  const uint16_t module = StrangerFindsTheModule(listening, KIND_FENNICKA, sim.path);
  ASSERT_NE(module, 0);
  auto r = harness::StrangerRun(
      {"talk", std::to_string(module),
       harness::HexBytes(harness::Request(0x00).U32(0).U16(KIND_FENNICKA).Text(sim.path).Frame()),
       harness::HexBytes(
           harness::Request(0x02).U8(0).U8(0).U8(0).U32(0x8000).U16(0).U16(1).U8(1).Bytes({0x5A}).Frame()),
       harness::HexBytes(harness::Request(0x03).U8(0).U8(0).U8(0).U32(0x8000).U16(0).U8(1).Frame())});
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream replies(r.out);
  std::string connect, write, read;
  std::getline(replies, connect);
  std::getline(replies, write);
  std::getline(replies, read);
  EXPECT_EQ(ResultOf(connect), "1f 00") << r.out; // SERVER_NOCOMM
  EXPECT_EQ(ResultOf(write), "0a 00") << r.out;   // SERVER_NOCONNECT: no slot of its own
  EXPECT_EQ(ResultOf(read), "0a 00") << r.out;
  uint8_t byte = 0;
  uint32_t fail = 0;
  EXPECT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x8000, 0, &byte, &fail, slot), SERVER_COMPLETE);
  EXPECT_EQ(byte, 0x11);
  const std::string log = testsupport::ReadFile(ServerLogPath());
  EXPECT_NE(
      log.find("hallet: for 127.0.0.1 (user 65534): the serial device '" + sim.path +
               "' is not opened for a client of another user: SERIALDEVICES in [HALLET] of launcher.cfg "
               "does not allow it"),
      std::string::npos)
      << log;
  EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
}

// The channel lock shuts every other client of the station out: another user's client that shares the
// user's station is refused it (31) and the server log says so; the user's session is served at once
// while the stranger stays connected.
TEST_F(Chain, AStrangersLockIsRefused) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  Ostrin lib(folder.dir.path());
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t slot = 0xEE;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4007, &slot), SERVER_READY);
  const uint16_t module = StrangerFindsTheModule(listening, 7, sim.address);
  ASSERT_NE(module, 0);
  Child stranger("/usr/bin/setpriv",
                 harness::AsStranger(
                     {"talk", std::to_string(module),
                      harness::HexBytes(harness::Request(0x00).U32(0).U16(0x4007).Text(sim.address).Frame()),
                      harness::HexBytes(harness::Request(0x0C).U8(1).Frame()), "hold", "60000"}));
  EXPECT_EQ(ResultOf(stranger.ReadLine()), "1a 00"); // SERVER_READY: slot 1
  EXPECT_EQ(ResultOf(stranger.ReadLine()), "1f 00"); // SERVER_NOCOMM: no lock
  auto began = Clock::now();
  uint8_t bytes[4] = {};
  uint32_t fail = 0;
  EXPECT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, bytes, &fail, slot), SERVER_COMPLETE);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  EXPECT_LT(MsSince(began), 5000);
  const std::string log = testsupport::ReadFile(ServerLogPath());
  EXPECT_NE(log.find("hallet: for 127.0.0.1 (user 65534): the channel lock is not given to client 1 of "
                     "127.0.0.1 (user 65534): only a client of the module's own user (user " +
                     std::to_string(geteuid()) + ") on this machine may lock the station"),
            std::string::npos)
      << log;
  EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
}

// A lock of the user's own client that then sends nothing ends after LOCK_SILENCE_MS: another session of
// the user that meets it (SERVER_LOCKED, and the server log says who holds the station) is served again
// once the bound is over, though the holder stays connected; the holder's next request finds no lock.
TEST_F(Chain, TheLockOfASilentClientEndsAfterTheBound) {
  harness::TcpSim sim({"--mem", "1000:DEADBEEF"});
  Ostrin holder(folder.dir.path());
  ASSERT_EQ(holder.Startup(), 1);
  uint8_t holding = 0xEE;
  ASSERT_EQ(FN(holder, ServerConnect)(0, sim.address.c_str(), 0x4007, &holding), SERVER_READY);
  Ostrin lib(folder.dir.path(), "ostrin32-second.so");
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t slot = 0xEE;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4007, &slot), SERVER_READY);
  ASSERT_EQ(FN(holder, LockCommunicationChannel)(holding), SERVER_READY);
  auto locked = Clock::now();
  uint8_t bytes[4] = {};
  uint32_t fail = 0;
  EXPECT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, bytes, &fail, slot), SERVER_LOCKED);
  const std::string waits = "client " + std::to_string(slot) + " waits for the station on '" + sim.address +
                            "': it is locked by client " + std::to_string(holding) + " of 127.0.0.1 (user " +
                            std::to_string(geteuid()) +
                            "); a lock ends when its holder has sent nothing for 10 s";
  EXPECT_NE(testsupport::ReadFile(ServerLogPath()).find(waits), std::string::npos)
      << testsupport::ReadFile(ServerLogPath());
  int16_t result = SERVER_LOCKED;
  EXPECT_TRUE(WaitUntil(
      [&] {
        result = FN(lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, bytes, &fail, slot);
        return result != SERVER_LOCKED;
      },
      60000));
  const long waited = MsSince(locked);
  EXPECT_EQ(result, SERVER_COMPLETE);
  EXPECT_GE(waited, static_cast<long>(LOCK_SILENCE_MS) - 100);
  EXPECT_LT(waited, static_cast<long>(LOCK_SILENCE_MS) + 20000);
  EXPECT_NE(testsupport::ReadFile(ServerLogPath())
                .find("the channel lock of client " + std::to_string(holding) + " of 127.0.0.1 (user " +
                      std::to_string(geteuid()) + ") ended: it sent nothing for 10 s"),
            std::string::npos)
      << testsupport::ReadFile(ServerLogPath());
  EXPECT_EQ(FN(holder, GetTargetMemory)(0, 0, 0, 0x1000, 3, bytes, &fail, holding), SERVER_COMPLETE);
  EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
  EXPECT_EQ(FN(holder, ServerDisconnect)(holding), SERVER_READY);
}

// Another user's program that listens on the launcher's listening port before the launcher starts, and
// floods the autorun port with connections that it resets or closes at once while the library waits for the
// ready signal of the launcher it started: none of them stands for the signal, and the library refuses to
// start with the launcher's word that the port is held. Nor does a library that takes a launcher for running
// (its lock held) talk to the program on the port: it says that another user holds it. The other user's
// program is never sent a byte.
TEST_F(Chain, AnotherUsersProgramOnTheListeningPortIsNeverTalkedTo) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  const std::string port = std::to_string(listening);
  for (const char *end : {"reset", "close", ""}) {
    SCOPED_TRACE(*end ? std::string("a flood of connections that ") + end : "the lock held");
    if (!*end)
      folder.HoldLock(listening);
    Child fake("/usr/bin/setpriv", harness::AsStranger({"listen", port, *end ? std::to_string(autorun) : "0",
                                                        *end ? end : "reset", "60000"}));
    ASSERT_EQ(fake.ReadLine(), "LISTENING");
    {
      Ostrin lib(folder.dir.path());
      EXPECT_EQ(lib.Startup(), 0);
      const std::string why = lib.StartupError();
      if (*end)
        EXPECT_NE(why.find("port " + port + " (LAUNCHERLISTENINGPORT in [PORTS] of " + folder.dir.path() +
                           "/launcher.cfg) is held"),
                  std::string::npos)
            << why;
      else
        EXPECT_EQ(why,
                  "port " + port + " (LAUNCHERLISTENINGPORT in [TARGET] of " + folder.dir.path() +
                      "/proxydll.cfg) is held by a program of another user (user 65534), to which the "
                      "library sends nothing: end that program, or choose another port there and the same "
                      "as LAUNCHERLISTENINGPORT in [PORTS] of launcher.cfg");
    }
    fake.Kill();
    EXPECT_EQ(fake.ReadAll(1000).find("TALKED"), std::string::npos);
    EXPECT_TRUE(WaitUntil([&] { return Running("launcher").empty(); }, 20000));
  }
}

// A module port that another user's program holds is not talked to either, even when a launcher of the user's
// own names it: the library says so in the server log, which the debugger's message shows. So at every
// address of this machine: another loopback address, the address of one of its interfaces.
TEST(ClientStartup, AModulePortOfAnotherUserIsNeverTalkedTo) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  for (const std::string &address : harness::AddressesOfThisMachine()) {
    SCOPED_TRACE(address);
    Folder folder;
    FakeLauncher launcher(address);
    launcher.modulePort = harness::FreePorts(1);
    Child fake("/usr/bin/setpriv", harness::AsStranger({"listen", std::to_string(launcher.modulePort), "0",
                                                        "reset", "60000", address}));
    ASSERT_EQ(fake.ReadLine(), "LISTENING");
    folder.HoldLock(launcher.peer.port);
    folder.Proxy(address, launcher.peer.port, 1, "REPLYTIMEOUT=2000\n");
    Ostrin lib(folder.dir.path());
    ASSERT_EQ(lib.Startup(), 1);
    uint8_t slot = 0xEE;
    EXPECT_EQ(FN(lib, ServerConnect)(0, "127.0.0.1:6102", 0x4007, &slot), SERVER_INTERNAL);
    EXPECT_EQ(launcher.releases, 1);
    fake.Kill();
    EXPECT_EQ(fake.ReadAll(1000).find("TALKED"), std::string::npos);
    EXPECT_NE(
        testsupport::ReadFile(ServerLogPath())
            .find("ostrin32: port " + std::to_string(launcher.modulePort) +
                  ", the main port of the protocol module for '127.0.0.1:6102', is held by a program of "
                  "another user (user 65534), to which the library sends nothing"),
        std::string::npos)
        << testsupport::ReadFile(ServerLogPath());
  }
}

// LAUNCHERIP at another address of this machine than 127.0.0.1 (another loopback address, the address of
// one of its interfaces) is held to the user as 127.0.0.1 is: another user's program that listens there,
// a launcher that would hand out a module of its own, is never talked to, and the library says so at once.
TEST(ClientStartup, AnotherUsersLauncherAtAnyAddressOfThisMachineIsNeverTalkedTo) {
  if (std::string why = harness::NoStranger(); !why.empty())
    GTEST_SKIP() << why;
  for (const std::string &address : harness::AddressesOfThisMachine()) {
    if (address == "127.0.0.1")
      continue; // the lock and the autorun port of a local launcher: AnotherUsersProgramOnTheListeningPort...
    SCOPED_TRACE(address);
    Folder folder;
    const std::string port = std::to_string(harness::FreePorts(1));
    Child fake("/usr/bin/setpriv", harness::AsStranger({"listen", port, "0", "reset", "60000", address}));
    ASSERT_EQ(fake.ReadLine(), "LISTENING");
    folder.Proxy(address, static_cast<uint16_t>(std::stoi(port)), 1);
    auto began = std::chrono::steady_clock::now();
    {
      Ostrin lib(folder.dir.path());
      EXPECT_EQ(lib.Startup(), 0);
      EXPECT_EQ(lib.StartupError(),
                "port " + port + " (LAUNCHERLISTENINGPORT in [TARGET] of " + folder.dir.path() +
                    "/proxydll.cfg) at " + address +
                    ", an address of this machine, is held by a program of another user (user 65534), to "
                    "which the library sends nothing: end that program, or choose another port there and the "
                    "same as LAUNCHERLISTENINGPORT in [PORTS] of launcher.cfg");
    }
    // The refusal comes at the first connection, not after the attempts of a launcher that is not there.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(20));
    fake.Kill();
    EXPECT_EQ(fake.ReadAll(1000).find("TALKED"), std::string::npos);
  }
}

// The launcher and the modules it starts hold their standard descriptors, their sockets and the launcher its
// lock: no file or pipe of the process that started them.
TEST_F(Chain, TheServerProgramsInheritNoDescriptors) {
  harness::TcpSim sim({});
  testsupport::WriteFile(folder.dir / "marker", "x");
  int marker = open((folder.dir / "marker").c_str(), O_RDONLY); // without close-on-exec, on purpose
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  Ostrin lib(folder.dir.path());
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t slot = 0;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4004, &slot), SERVER_READY);
  std::vector<pid_t> servers = Running("launcher");
  std::vector<pid_t> modules = Running("hallet");
  ASSERT_EQ(servers.size(), 1u);
  ASSERT_EQ(modules.size(), 1u);
  servers.push_back(modules[0]);
  std::string lockPath = LauncherLockPath(static_cast<uint16_t>(autorun - 2));
  for (pid_t pid : servers) {
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto &entry : std::filesystem::directory_iterator(fds)) {
      int fd = std::stoi(entry.path().filename());
      std::string target = std::filesystem::read_symlink(entry.path());
      if (fd <= 2 || target.rfind("socket:", 0) == 0 || (pid == servers[0] && target == lockPath))
        continue;
      ADD_FAILURE() << "process " << pid << " holds descriptor " << fd << ": " << target;
    }
  }
  close(marker);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  EXPECT_EQ(FN(lib, ServerDisconnect)(slot), SERVER_READY);
}

TEST_F(Chain, KillingTheModuleMidCallAnswersAtOnce) {
  harness::TcpSim sim({"--script", "4=dc1:1000000"});
  Ostrin lib(folder.dir.path());
  ASSERT_EQ(lib.Startup(), 1);
  uint8_t slot = 0;
  ASSERT_EQ(FN(lib, ServerConnect)(0, sim.address.c_str(), 0x4004, &slot), SERVER_READY);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (pid_t pid : Running("hallet"))
      kill(pid, SIGKILL);
  });
  uint8_t buffer[4];
  uint32_t fail = 0;
  auto start = Clock::now();
  EXPECT_EQ(FN(lib, GetTargetMemory)(0, 0, 0, 0x1000, 3, buffer, &fail, slot), SERVER_INTERNAL);
  EXPECT_LT(MsSince(start), 2000);
  killer.join();
}

} // namespace
