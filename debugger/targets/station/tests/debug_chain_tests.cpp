// Debugging the linked Corla example on the simulated SOLVO through the whole chain: the program written
// into the station, a breakpoint at main, the run and its halt, registers and memory read back, the stop,
// and a station that goes away while the program runs.
#include "chainfixture.h"

#include "debugger/base/tests/fixtures/fixturefiles.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>

namespace {

using harness::WaitUntil;
using stationtest::StationChain;

std::string Fixture(const char *name) { return std::string(FIXTURES_DIR) + "/" + name; }

// What the station's memory writes left, from its log of frames (class 3: the address at payload offset
// 4, the data from offset 10).
std::map<uint32_t, uint8_t> WrittenBytes(const std::string &log) {
  std::map<uint32_t, uint8_t> bytes;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("FRAME ", 0) != 0)
      continue;
    std::istringstream fields(line.substr(6));
    std::vector<uint8_t> frame;
    std::string hex;
    while (fields >> hex)
      frame.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
    if (frame.size() < 5)
      continue;
    std::vector<uint8_t> payload(frame.begin() + 3, frame.end() - 2);
    if (payload.size() < 10 || payload[0] != 3)
      continue;
    uint32_t address = server::GetBE32(payload.data() + 4);
    for (size_t i = 10; i < payload.size(); ++i)
      bytes[address + static_cast<uint32_t>(i - 10)] = payload[i];
  }
  return bytes;
}

// How many memory reads (class 4) the station's log of frames holds.
int MemoryReads(const std::string &log) {
  int reads = 0;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line.rfind("FRAME ", 0) == 0 ? line.substr(6) : "");
    std::string hex;
    // STX, the two length bytes, then the class.
    for (int i = 0; i < 4 && fields >> hex; ++i)
      if (i == 3 && hex == "04")
        ++reads;
  }
  return reads;
}

// A relay between the protocol module and the simulated station that passes everything on until the module,
// after a memory write (class 3) into [low, high), sends the next memory read (class 4) of an address in that
// range: then it drops both connections, the read not passed on, as a station does that goes away at that
// moment.
class DroppingRelay {
public:
  DroppingRelay(const std::string &station, uint32_t low, uint32_t high)
      : stationPort_(static_cast<uint16_t>(std::stoi(station.substr(station.find(':') + 1)))), low_(low),
        high_(high) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&at), &length) != 0)
      throw std::runtime_error("relay: no port");
    address = "127.0.0.1:" + std::to_string(ntohs(at.sin_port));
    thread_ = std::thread([this] { Run(); });
  }
  ~DroppingRelay() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string address;
  std::atomic<bool> dropped{false};

private:
  void Run() {
    int module = -1, station = -1;
    std::vector<uint8_t> pending; // what the module sent, not yet passed on
    bool written = false;
    while (!stop_ && !dropped) {
      if (module < 0) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
          continue;
        module = accept(listener_, nullptr, nullptr);
        station = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(stationPort_);
        if (connect(station, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0)
          break;
        continue;
      }
      pollfd p[2] = {{module, POLLIN, 0}, {station, POLLIN, 0}};
      if (poll(p, 2, 100) <= 0)
        continue;
      uint8_t chunk[4096];
      if (p[1].revents) {
        ssize_t n = read(station, chunk, sizeof chunk);
        if (n <= 0 || write(module, chunk, static_cast<size_t>(n)) != n)
          break;
      }
      if (p[0].revents) {
        ssize_t n = read(module, chunk, sizeof chunk);
        if (n <= 0)
          break;
        pending.insert(pending.end(), chunk, chunk + n);
        // Whole frames (STX, 16-bit length, payload, checksum, ETX) and the single control bytes between.
        size_t passed = 0;
        while (passed < pending.size()) {
          if (pending[passed] != 0x02) {
            ++passed;
            continue;
          }
          if (pending.size() - passed < 3)
            break;
          size_t length = size_t(pending[passed + 1]) << 8 | pending[passed + 2];
          if (pending.size() - passed < 3 + length + 2)
            break;
          const uint8_t *payload = pending.data() + passed + 3;
          uint32_t at = length >= 8 ? server::GetBE32(payload + 4) : 0;
          bool inRange = length >= 8 && at >= low_ && at < high_;
          if (inRange && payload[0] == 3)
            written = true;
          if (inRange && payload[0] == 4 && written) {
            dropped = true;
            break;
          }
          passed += 3 + length + 2;
        }
        if (passed && write(station, pending.data(), passed) != static_cast<ssize_t>(passed))
          break;
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(passed));
      }
    }
    for (int fd : {module, station})
      if (fd >= 0)
        close(fd);
  }

  uint16_t stationPort_;
  uint32_t low_, high_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class DebugChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    std::filesystem::copy_file(testsupport::BinPath("corla.cpu"), dir_ / "corla.cpu");
    for (const char *loader : {"objread.so", "recread.so"})
      if (testsupport::FileExists(testsupport::BinPath(loader)))
        std::filesystem::copy_file(testsupport::BinPath(loader), dir_ / loader);
    for (const char *name : {"demo.abs", "demo.SX", "demo.map"})
      std::filesystem::copy_file(Fixture(name), dir_ / name);
  }
  bool HaveLoader() { return testsupport::FileExists(dir_ / "objread.so"); }
  // The simulated SOLVO with a Corla MCU: breakpoint opcode 0x00, the pc in register bit 6.
  std::vector<std::string> SolvoArgs() {
    return {"--modifier",  "2",
            "--probe",     "0x3C4",
            "--versions",  "0100,0200,0300",
            "--bp-opcode", "0",
            "--pc-reg",    "6",
            "--mem",       "1000:48656C6C6F2C2053544154494F4E21",
            "--log",       dir_ / "sim.log"};
  }
  std::map<std::string, std::optional<std::string>> Env() { return {{"MCUID", "0x3C4"}}; }
};

TEST_F(DebugChain, BreakRunReadAndStopOnTheSimulatedSolvo) {
  uint32_t main = fixturefiles::MapAddress(testsupport::ReadFile(Fixture("demo.map")), "main");
  ASSERT_NE(main, 0u);
  char mainText[16];
  std::snprintf(mainText, sizeof mainText, "0x%X", main);
  // With the ELF loader the program and its symbols come from demo.abs; without it the S-record twin
  // is written by SREC and the addresses come from the map file.
  std::string load = HaveLoader() ? "LOAD demo.abs\nBS main\n"
                                  : std::string("SREC demo.SX\nRS PC=0xC000\nBS ") + mainText + "\n";
  std::string clear = HaveLoader() ? "BC main\n" : std::string("BC ") + mainText + "\n";
  harness::TcpSim sim(SolvoArgs());
  auto run =
      Debugger("SET kobrin\n" + load + "G\nWAIT 20 ;s\nRD\nDB 0x1000..0x100F\n" + clear + "G\nS\nVER\nEXIT\n",
               sim.address, Env());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(run.timedOut);
  const std::string &out = run.out;
  EXPECT_EQ(out.find("Loading failed"), std::string::npos) << out;
  size_t halt = out.find("Breakpoint\n");
  ASSERT_NE(halt, std::string::npos) << out;
  char pcText[32];
  std::snprintf(pcText, sizeof pcText, "PC=0x%X ", main);
  EXPECT_NE(out.find(pcText, halt), std::string::npos) << out;
  // The start-up code ran to main: it cleared Counter, the first byte of the preset memory.
  EXPECT_NE(out.find("1000: 00 65 6C 6C 6F 2C 20 53-54 41 54 49 4F 4E 21 00 .ello, STATION!."),
            std::string::npos)
      << out;
  size_t halted = out.find("Halted\n", halt);
  EXPECT_NE(halted, std::string::npos) << out;
  EXPECT_NE(out.find("Tarsk Target(SOLVO) 2.0.33\n"), std::string::npos);
  EXPECT_NE(out.find("  Server:        3.11\n"), std::string::npos);

  // The station holds exactly the program: every byte of the image and nothing else, no breakpoint left.
  std::map<uint32_t, uint8_t> image = fixturefiles::SRecordBytes(testsupport::ReadFile(Fixture("demo.SX")));
  ASSERT_FALSE(image.empty());
  std::map<uint32_t, uint8_t> written = WrittenBytes(testsupport::ReadFile(dir_ / "sim.log"));
  EXPECT_EQ(written, image);
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

TEST_F(DebugChain, AStationKilledWhileTheProgramRunsEndsTheRun) {
  harness::TcpSim sim(SolvoArgs());
  std::atomic<bool> done{false};
  std::thread killer([&] {
    // The start command (class 11) is on the link: the program runs.
    WaitUntil(
        [&] {
          return done ||
                 testsupport::ReadFile(dir_ / "sim.log").find("FRAME 02 00 02 0B") != std::string::npos;
        },
        30000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sim.child->Kill();
  });
  auto start = harness::Clock::now();
  auto run = Debugger(
      "SET kobrin\nSREC demo.SX\nRS PC=0xC000\nG\nWAIT 30\nG\nT\nP\nPRINTF(\"script goes on\\n\")\nEXIT\n",
      sim.address, Env());
  done = true;
  killer.join();
  EXPECT_FALSE(run.timedOut);
  EXPECT_LT(harness::MsSince(start), 60000);
  EXPECT_NE(run.out.find("script goes on"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.err.find("Communication was lost."), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("No Connection"), std::string::npos) << run.out;
  // Without the station G, T and P say that its link is gone instead of doing nothing.
  std::string all = run.out + run.err;
  const std::string gone =
      "Error: no target is connected: the link to the station on '" + sim.address + "' was lost\n";
  size_t said = 0;
  for (size_t at = all.find(gone); at != std::string::npos; at = all.find(gone, at + 1))
    ++said;
  EXPECT_EQ(said, 3u) << all;
  EXPECT_EQ(all.find("No CPU loaded"), std::string::npos) << all;
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
}

// A station that goes away while the assembly window repaints from its memory: the paint shows what it
// could not read, the loss is reported after it, and the command file goes on without the station. The
// relay's address still takes connections and never answers them, as a station that stands still: the
// module waits for it up to LINKTIMEOUT, here short.
TEST_F(DebugChain, AStationLostInTheMiddleOfAPaintIsReportedAfterIt) {
  if (!HaveLoader())
    GTEST_SKIP() << "no ELF loader";
  harness::WriteChainSettings(dir_.path(), ports_, {2, 7}, "[HALLET]\nDC1WAIT=10\nLINKTIMEOUT=2000\n",
                              "REPLYTIMEOUT=20000\n");
  for (const char *name : {"tervala", "libwendril.so", "assembly.wnd"})
    std::filesystem::copy_file(testsupport::BinPath(name), dir_ / name);
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=assembly 0 0 100 100\n");
  harness::TcpSim sim(SolvoArgs());
  // The window shows 0x3000; the read that the write makes it repeat, in its next paint, is the one the
  // station does not answer.
  DroppingRelay relay(sim.address, 0x2F00, 0x3100);
  testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nLOAD demo.abs\nBS main\nAssembly < SPC 0x3000\n"
                                         "WB 0x3004 0x12\nWAIT 1\nPRINTF(\"script goes on\\n\")\nEXIT\n");
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  options.env = {{"COMDEV", relay.address},
                 {"MCUID", "0x3C4"},
                 {"QT_QPA_PLATFORM", "offscreen"},
                 {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
                 {"XDG_CONFIG_HOME", dir_.path()}};
  options.timeLimitSeconds = 90;
  auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "t.cmd"}, options);
  EXPECT_TRUE(relay.dropped);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.err.find("endPaint"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ERROR: Communication was lost."), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("No Connection"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("script goes on"), std::string::npos) << run.out;
  EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 5000));
}

// DEFINE tells the windows that values changed; with nothing on the target changed, a data window without
// items reads nothing for it, and the name of a variable costs one walk of the call chain (one read of the
// stack) however many scopes its lookup tries. The stack is read anew for every walk, so without this the
// station's reads grow with every DEFINE line.
TEST_F(DebugChain, DefineLinesReadTheTargetOnlyForTheNamesTheyUse) {
  if (!HaveLoader())
    GTEST_SKIP() << "no ELF loader";
  for (const char *name : {"tervala", "libwendril.so", "command.wnd", "data.wnd"})
    std::filesystem::copy_file(testsupport::BinPath(name), dir_ / name);
  // The default layout's two data windows.
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n"
                                               "Window1=data 0 30 100 35\nWindow2=data 0 65 100 35\n");
  auto reads = [&](const std::string &lines) {
    std::filesystem::remove(dir_ / "sim.log");
    harness::TcpSim sim(SolvoArgs());
    testsupport::WriteFile(dir_ / "t.cmd", "SET kobrin\nLOAD demo.abs\nDEFINE n = Counter\n" + lines +
                                               "PRINTF(\"n is %d\\n\", n)\nEXIT\n");
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "t.cmd"}, StationOptions(sim.address));
    EXPECT_FALSE(run.timedOut);
    // Counter is the first byte of the preset memory, 'H', until the start-up code clears it.
    EXPECT_NE(run.out.find("n is 72\n"), std::string::npos) << run.out << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
    return MemoryReads(testsupport::ReadFile(dir_ / "sim.log"));
  };
  int once = reads("");
  // Each line that names a variable costs its one walk; a busy machine's timing adds a few reads of its own,
  // which the margin leaves room for. Reads for every scope or window would be several for each line.
  std::string lines;
  for (int i = 0; i < 20; ++i)
    lines += "DEFINE m = 5\nDEFINE n = Counter\n";
  int more = reads(lines);
  EXPECT_GT(once, 0);
  EXPECT_LE(more - once, 20 + 10) << once << " reads, then " << more;
}

} // namespace
