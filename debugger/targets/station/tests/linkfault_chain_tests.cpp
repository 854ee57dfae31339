// Faults of the station link at generated moments of a debugging session played by `tervala -C` with its
// windows: the simulated station killed (for good, or started again at once at its address, a new station),
// standing still (shorter than the link's time-out, longer, or for good), its connection cut, its answers
// cut, delayed, split, repeated or damaged, while the program loads, when it starts, while it stands at a
// breakpoint, when a memory write goes out and while the session idles. After each fault: no crash, a
// message that names a lost link, the command file run on to its end with the status the fault gives it,
// and after SET and LOAD the station's memory equal to the program byte for byte, the files written whole.
// A link whose connection closed is lost, whatever answers at the address afterwards; one silent for the
// link's time-out is lost then, within half a second, as the server log says.
//
// The normal run plays fixed seeds that take every fault and every moment; LINK_FAULT_SEEDS=n plays n more
// drawn at random, LINK_FAULT_SEED=s the seed s alone. A failure names its seed and the case.
#include "chainfixture.h"

#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "debugger/targets/station/memory.h"
#include "server/tests/faultrelay.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using harness::Fault;
using harness::WaitUntil;

// The moments of the session (the frames of the module that mark them: 3 a memory write, 4 a memory read, 11
// the start of the program, 31 the registers: after LOAD's writes the pc set to the program's entry, and
// then the windows read what was loaded, all within the LOAD; an event poll after LOAD's first write: the
// second that LOAD waits after its writes, in which the session polls the halted station every half second,
// and after which the windows read the program again; any frame after LOAD's first write: a frame of the
// LOAD, from its writes to its last exchange, or one of the commands after it). The station of the wait
// after LOAD goes kLoadWaitKillMs after the first poll, in the wait, in the reads after it, or after the
// LOAD. The generator draws the first kMoments. The last two are the sessions of their own below: a loop of
// reads, and a program that runs through a breakpoint whose condition never holds.
enum class Moment {
  Load,
  LoadEnd,
  Go,
  Breakpoint,
  Write,
  Idle,
  LoadShown,
  LoadWait,
  LoadFrame,
  ReadLoop,
  Running
};
constexpr int kMoments = 9;
constexpr int kLoadWaitKillMs = 600;
// The frames drawn for a fault at a frame of LOAD: more than a LOAD has (its writes, its pc, and the windows'
// two reads of what was loaded), so that some come after it.
constexpr int kLoadFramesDrawn = 80;
const char *MomentName(Moment m) {
  static constexpr const char *kNames[] = {"LOAD",
                                           "the end of LOAD",
                                           "G",
                                           "at the breakpoint",
                                           "a memory write",
                                           "idle",
                                           "the windows after LOAD",
                                           "the wait after LOAD",
                                           "a frame of LOAD",
                                           "the loop of reads",
                                           "the running program"};
  return kNames[static_cast<int>(m)];
}
const char *FrameName(int commandClass) {
  return commandClass == 4    ? "memory read"
         : commandClass == 11 ? "start"
         : commandClass == 31 ? "register transfer"
                              : "event poll";
}

struct Station {
  const char *name;
  std::vector<std::string> options;
};
const Station kStations[] = {{"SOLVO", {"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"}},
                             {"FENNICKA", {"--modifier", "16", "--probe", "0x3C4"}},
                             {"FENNICKC", {"--modifier", "1", "--probe", "0x3C4"}}};
constexpr int kStationKinds = sizeof kStations / sizeof kStations[0];

// The link's time-out of the module here: a station silent for longer counts as lost. Above the time that
// the link's own recovery from a damaged answer takes (a frame's byte time-out and the poll after it).
constexpr int kLinkTimeoutMs = 3000;

// The reads of the loop of reads (the SAVE's file named after it).
constexpr const char *kReadLines[] = {"SAVE 0xC000..0xDFFF", "DB 0xC000..0xC00F", "E Count", "RD"};
constexpr int kSave = 0, kRegisters = 3;

struct Case {
  uint32_t seed = 0;
  const Station *station = nullptr;
  Moment moment = Moment::Load;
  harness::FaultPlan plan;
  // The fault ends the link (the station is gone, or silent longer than the link's time-out).
  bool lost = false;
  // A killed station is started again at its address after `plan.ms`.
  bool restart = false;
  // The loop of reads: the commands of a round, indexes of kReadLines.
  std::vector<int> reads;
  // A fault at a frame of LOAD counted from the LOAD's end: at its last frame (1), the one before it (2) ...,
  // or at the first frame after it (0); resolved against the frames of a LOAD that met no fault.
  std::optional<int> fromLoadEnd;

  std::string Text() const {
    if (moment == Moment::ReadLoop) {
      std::string text = "seed " + std::to_string(seed) + ": " + station->name + ", kill in " +
                         MomentName(moment) + " (";
      for (int read : reads)
        text += std::string(read == reads.front() ? "" : ", ") + kReadLines[read];
      return text + "), " + std::to_string(plan.ms) + " ms after its first SAVE";
    }
    std::string text = "seed " + std::to_string(seed) + ": " + station->name + ", " +
                       harness::FaultName(plan.fault) + " at " + MomentName(moment) + " (" +
                       (moment == Moment::Running ? FrameName(plan.commandClass) : "frame") + " " +
                       std::to_string(plan.nth) + ")";
    if (fromLoadEnd)
      text = text.substr(0, text.rfind(" (")) + " (" +
             (*fromLoadEnd == 0   ? std::string("the first frame after it")
              : *fromLoadEnd == 1 ? std::string("its last frame")
                                  : "frame " + std::to_string(*fromLoadEnd) + " from its end") +
             ")";
    if (plan.fault == Fault::Stall)
      text += plan.ms < 0 ? ", for good" : ", " + std::to_string(plan.ms) + " ms";
    if (plan.afterMs)
      text += ", the first frame " + std::to_string(plan.afterMs) + " ms after it";
    if (restart)
      text +=
          plan.ms ? ", started again after " + std::to_string(plan.ms) + " ms" : ", started again at once";
    if (plan.fault == Fault::CutReplies || plan.fault == Fault::Corrupt)
      text += ", byte " + std::to_string(plan.bytes);
    if (plan.fault == Fault::Delay)
      text += ", " + std::to_string(plan.ms) + " ms a piece";
    return text;
  }
};

// The faults of the generator. A stall of the first kind ends half a second or more before the link's
// time-out, of the second it lasts for good, of the third it ends half a second or more after it; a station
// killed (the first kill) stays away until the session has given its link up, the second is started again
// from 0.1 to 3 s after (in the fixed seeds mostly at once).
const Fault kFaults[] = {Fault::Stall, Fault::Stall, Fault::Stall,      Fault::Kill,
                         Fault::Kill,  Fault::Cut,   Fault::CutReplies, Fault::Corrupt,
                         Fault::Delay, Fault::Split, Fault::Duplicate};
constexpr int kFaultKinds = sizeof kFaults / sizeof kFaults[0];
enum { kShortStall = 0, kEndlessStall = 1, kLongStall = 2, kKill = 3, kRestart = 4 };

// The program's memory writes of a LOAD (pieces of 512 bytes).
constexpr int kLoadPieces = 9;

// The fixed seeds: every fault at every moment, a lost link at a breakpoint and in a LOAD on the SOLVO and
// the FENNICKA (also once its code and pc are written, while its windows show it), and a station started
// again soon (as a crashed simulator that a script starts again) in a
// LOAD, at G, at a breakpoint and at a write, on each station kind. Their fault (index of kFaults), station,
// moment and, for a restart, the time until the station is back.
struct Fixed {
  int fault, station;
  Moment moment;
  int ms = 0;
  // For a frame of LOAD: counted from the LOAD's end (Case::fromLoadEnd).
  int fromLoadEnd = 0;
};
constexpr Fixed kFixed[] = {{kShortStall, 0, Moment::Load},
                            {kEndlessStall, 1, Moment::Breakpoint},
                            {kKill, 0, Moment::Breakpoint},
                            {5, 1, Moment::Write},
                            {6, 0, Moment::Go},
                            {7, 1, Moment::Idle},
                            {8, 0, Moment::Load},
                            {9, 1, Moment::Idle},
                            {10, 0, Moment::Write},
                            {kEndlessStall, 0, Moment::LoadEnd},
                            {kKill, 1, Moment::Load},
                            {kLongStall, 0, Moment::Load},
                            {kLongStall, 1, Moment::Idle},
                            {kRestart, 1, Moment::Load, 0},
                            {kRestart, 2, Moment::Go, 0},
                            {kRestart, 1, Moment::Breakpoint, 0},
                            {kRestart, 0, Moment::Write, 0},
                            {kRestart, 0, Moment::Load, 500},
                            {kKill, 0, Moment::LoadShown},
                            {5, 1, Moment::LoadShown},
                            {kKill, 0, Moment::LoadWait},
                            {kKill, 1, Moment::LoadFrame, 0, 1},
                            {kKill, 2, Moment::LoadFrame, 0, 4}};
constexpr uint32_t kFixedSeeds = sizeof kFixed / sizeof kFixed[0];

// The frame that marks each moment: the class that starts the count (-1: the session's start) and the class
// counted.
struct Mark {
  int armedBy, commandClass;
};
constexpr Mark kMarks[] = {{-1, 3},
                           {3, 31},
                           {-1, 11},
                           {11, 31},
                           {11, 3},
                           {11, harness::kEventPoll},
                           {3, 4},
                           {3, harness::kEventPoll},
                           {3, harness::kAnyFrame}};

Case Generate(uint32_t seed) {
  std::mt19937 rng(seed);
  Case c;
  c.seed = seed;
  int fault = static_cast<int>(rng() % kFaultKinds);
  c.station = &kStations[rng() % kStationKinds];
  c.moment = static_cast<Moment>(rng() % kMoments);
  if (seed < kFixedSeeds) {
    fault = kFixed[seed].fault;
    c.station = &kStations[kFixed[seed].station];
    c.moment = kFixed[seed].moment;
    if (c.moment == Moment::LoadFrame)
      c.fromLoadEnd = kFixed[seed].fromLoadEnd;
  }

  harness::FaultPlan &p = c.plan;
  p.fault = kFaults[fault];
  p.armedBy = kMarks[static_cast<int>(c.moment)].armedBy;
  p.commandClass = kMarks[static_cast<int>(c.moment)].commandClass;
  if (c.moment == Moment::Load)
    p.nth = 1 + static_cast<int>(rng() % kLoadPieces);
  if (c.moment == Moment::Idle)
    p.nth = 3 + static_cast<int>(rng() % 10);
  if (c.moment == Moment::LoadShown)
    p.nth = 1 + static_cast<int>(rng() % 3);
  if (c.moment == Moment::LoadFrame)
    p.nth = 1 + static_cast<int>(rng() % kLoadFramesDrawn);
  if (c.moment == Moment::LoadWait)
    p.afterMs = kLoadWaitKillMs;
  switch (p.fault) {
  case Fault::Stall:
    if (fault == kShortStall)
      p.ms = 300 + static_cast<int>(rng() % (kLinkTimeoutMs - 800));
    else if (fault == kLongStall)
      p.ms = kLinkTimeoutMs + 500 + static_cast<int>(rng() % 1000);
    else
      p.ms = -1;
    c.lost = fault != kShortStall;
    break;
  case Fault::Kill:
    c.lost = true;
    c.restart = fault == kRestart;
    p.ms = c.restart ? 100 + static_cast<int>(rng() % 2900) : 0;
    if (c.restart && seed < kFixedSeeds)
      p.ms = kFixed[seed].ms;
    break;
  case Fault::Cut:
    // The connection closed: the station is gone as far as the link can tell.
    c.lost = true;
    break;
  case Fault::CutReplies:
    c.lost = true;
    p.bytes = 1 + static_cast<int>(rng() % 40);
    break;
  case Fault::Corrupt:
    p.bytes = 1 + static_cast<int>(rng() % 40);
    break;
  case Fault::Delay:
    p.ms = 50 + static_cast<int>(rng() % 400);
    break;
  default:
    break;
  }
  return c;
}

// The loop of reads: the station killed while the loop runs, at a time from its first SAVE on (0 to 2 s),
// whatever the debugger does then: a read of the station, or one of what it read before. A round reads
// memory (SAVE, DB, E) in a drawn order, and the registers (RD) at a drawn place or not at all: a loop of
// memory reads alone meets no register read that would find the loss for it. The fixed seeds take three
// times on each station kind, the first two without RD, the last with RD first.
constexpr int kFixedLoopDelays[] = {0, 250, 900};
constexpr uint32_t kFixedLoopSeeds = 9;

Case GenerateReadLoop(uint32_t seed) {
  std::mt19937 rng(seed);
  Case c;
  c.seed = seed;
  c.station = &kStations[rng() % kStationKinds];
  c.plan.ms = static_cast<int>(rng() % 2000);
  c.reads = {0, 1, 2};
  std::shuffle(c.reads.begin(), c.reads.end(), rng);
  if (rng() % 2)
    c.reads.insert(c.reads.begin() + rng() % 4, kRegisters);
  if (seed < kFixedLoopSeeds) {
    c.station = &kStations[seed % kStationKinds];
    c.plan.ms = kFixedLoopDelays[seed / kStationKinds];
    c.reads = {kSave, 1, 2};
    if (seed / kStationKinds == 2)
      c.reads.insert(c.reads.begin(), kRegisters);
  }
  c.moment = Moment::ReadLoop;
  c.lost = true;
  c.plan.fault = Fault::Kill;
  return c;
}

// The running program, which halts at a breakpoint whose condition never holds and runs on: the station
// stands still for good at one of its event polls, register transfers, memory reads or starts after G. Fixed
// seeds: those that met a lock question, a halt at 0x0 and a loss said a whole second late, and one of each
// other kind of frame.
constexpr int kRunningFrames[] = {harness::kEventPoll, 31, 4, 11};
struct FixedRunning {
  int station, frame, nth;
};
constexpr FixedRunning kFixedRunning[] = {
    {1, harness::kEventPoll, 2}, {0, 31, 1}, {1, harness::kEventPoll, 4}, {2, 4, 3}, {0, 11, 2}};
constexpr uint32_t kFixedRunningSeeds = sizeof kFixedRunning / sizeof kFixedRunning[0];

Case GenerateRunning(uint32_t seed) {
  std::mt19937 rng(seed);
  Case c;
  c.seed = seed;
  c.station = &kStations[rng() % kStationKinds];
  int frame = kRunningFrames[rng() % 4];
  int nth = frame == 11 ? 2 + static_cast<int>(rng() % 4) : 1 + static_cast<int>(rng() % 12);
  if (seed < kFixedRunningSeeds) {
    c.station = &kStations[kFixedRunning[seed].station];
    frame = kFixedRunning[seed].frame;
    nth = kFixedRunning[seed].nth;
  }
  c.moment = Moment::Running;
  c.lost = true;
  c.plan.fault = Fault::Stall;
  c.plan.ms = -1;
  c.plan.armedBy = 11;
  c.plan.commandClass = frame;
  c.plan.nth = nth;
  return c;
}

// The seeds of a generated test besides its fixed ones: LINK_FAULT_SEED=s the seed s, LINK_FAULT_SEEDS=n n
// drawn at random.
std::vector<uint32_t> RequestedSeeds(uint32_t fixedSeeds) {
  std::vector<uint32_t> seeds;
  if (const char *one = std::getenv("LINK_FAULT_SEED"))
    seeds.push_back(static_cast<uint32_t>(std::strtoul(one, nullptr, 0)));
  if (const char *more = std::getenv("LINK_FAULT_SEEDS"))
    for (int i = 0, n = std::atoi(more); i < n; ++i)
      seeds.push_back(fixedSeeds + std::random_device{}() % 1000000);
  return seeds;
}

// The station command that the command file sends right after LOAD (class 47, which the station answers
// with its values one higher): the first frame after the LOAD's last exchange.
constexpr const char *kAfterLoad = "PT 2F 01 00 01 11 22 33 44";
constexpr int kAfterLoadClass = 0x2F;

// The station's own log (stationsim --log) from the LOAD's first write (a frame of class 3) on: the units
// that the module sent and the station took, in order (a frame as its class and sub-code, an event poll as
// kEventPoll and 0), and how many of the frames the station began to reply to.
struct StationLog {
  std::vector<std::pair<int, int>> units;
  size_t replied = 0;
  // The frame sent after the LOAD reached the station: the LOAD had ended, every exchange of it answered.
  bool afterLoad = false;
};
StationLog ReadStationLog(const std::string &text) {
  StationLog log;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    unsigned stx = 0, hi = 0, lo = 0, commandClass = 0, sub = 0;
    if (std::sscanf(line.c_str(), "FRAME %x %x %x %x %x", &stx, &hi, &lo, &commandClass, &sub) == 5 &&
        stx == 2 && (commandClass == 3 || !log.units.empty())) {
      log.units.emplace_back(static_cast<int>(commandClass), static_cast<int>(sub));
      log.afterLoad = log.afterLoad || static_cast<int>(commandClass) == kAfterLoadClass;
    } else if (log.units.empty()) {
      continue;
    } else if (line == "CTRL 16") {
      log.units.emplace_back(harness::kEventPoll, 0);
    } else if (line.rfind("REPLY ", 0) == 0) {
      ++log.replied;
    }
  }
  return log;
}

// The part of a LOAD in which a station went that was killed once it took a unit (the last unit of its log).
std::string PartOfLoad(const StationLog &log) {
  if (log.afterLoad)
    return "after the LOAD";
  if (log.units.empty())
    return "before the LOAD";
  const auto &last = log.units.back();
  if (last.first == harness::kEventPoll)
    return "a poll after the writes";
  if (last.first == 3)
    return "the LOAD's writes";
  if (last == std::make_pair(31, 2) && log.units.size() > 1 && log.units[log.units.size() - 2].first == 3)
    return "the LOAD's pc";
  for (const auto &unit : log.units)
    if (unit.first == harness::kEventPoll)
      return "the windows' reads after the wait";
  return "the windows' first reads";
}

class LinkFaults : public stationtest::StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    for (const char *name : {"tervala", "libwendril.so", "corla.cpu", "objread.so", "recread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    for (const auto &entry : fs::directory_iterator(fs::path(testsupport::BinPath("tervala")).parent_path()))
      if (entry.path().extension() == ".wnd")
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
    harness::WriteChainSettings(dir_.path(), ports_, {0, 2, 7},
                                "[HALLET]\nDC1WAIT=10\nLINKTIMEOUT=" + std::to_string(kLinkTimeoutMs) + "\n",
                                "REPLYTIMEOUT=20000\n");
    // A program whose LOAD takes several writes: code, then a table of blocks that differ from each other.
    std::string source = "        XDEF  _Startup, main\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\n"
                         "Loop:   JSR   main\n        BRA   Loop\nmain:   INC   Count\n        RTS\n";
    for (int block = 0; block < 8; ++block)
      source += "T" + std::to_string(block) + ":     DCB.B 520, $" + std::to_string(10 + block) + "\n";
    source += "Vars:   SECTION\nCount:  DS.B  1\n";
    testsupport::WriteFile(dir_ / "fault.asm", source);
    testsupport::WriteFile(
        dir_ / "fault.prm",
        "LINK fault.abs\nNAMES fault.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xDFFF;\n"
        "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\nEND\n"
        "PLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\nSTACKTOP 0x10FF\n"
        "VECTOR 0 _Startup\n");
    testsupport::RunOptions options = SessionOptions();
    ASSERT_EQ(testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "fault.asm"}, options).status,
              0);
    testsupport::RunProgram(testsupport::BinPath("linker"), {"fault.prm"}, options);
    image_ = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "fault.SX"));
    ASSERT_GT(image_.size(), size_t(4000));
  }

  // The program's bytes that a SAVE of its code range shows differently, or that it lacks; empty when all
  // are there.
  std::string Differences(const fs::path &saved) {
    if (!fs::exists(saved))
      return saved.filename().string() + " was not written";
    std::map<uint32_t, uint8_t> bytes = fixturefiles::SRecordBytes(testsupport::ReadFile(saved));
    int wrong = 0;
    std::string first;
    for (const auto &[address, value] : image_) {
      if (address >= 0xE000)
        continue; // the vector, outside the range saved
      auto at = bytes.find(address);
      if (at == bytes.end() || at->second != value) {
        if (wrong++ == 0) {
          char text[96];
          std::snprintf(text, sizeof text, "0x%04X holds %s, not %02X", address,
                        at == bytes.end() ? "nothing" : std::to_string(at->second).c_str(), value);
          first = text;
        }
      }
    }
    return wrong ? std::to_string(wrong) + " bytes differ from the program, first " + first : "";
  }

  // Plays the session of one case; the failure found, empty when none.
  std::string Play(const Case &c) {
    for (const char *name : {"before.SX", "between.SX", "after.SX", "up.cmd"})
      fs::remove(dir_ / name);
    testsupport::WriteFile(dir_ / "up.cmd", "DEFINE up = 0\n");
    const std::string log = dir_ / "run/tarsk-launcher.log";
    const size_t logBefore = testsupport::FileExists(log) ? testsupport::ReadFile(log).size() : 0;
    const std::string simLog = dir_ / "sim.log";
    fs::remove(simLog);
    const bool loadMoment = c.moment == Moment::Load || c.moment == Moment::LoadEnd ||
                            c.moment == Moment::LoadShown || c.moment == Moment::LoadWait ||
                            c.moment == Moment::LoadFrame;
    loadPart_.clear();
    harness::FaultPlan plan = c.plan;
    if (c.fromLoadEnd) {
      // The frames are counted after the LOAD's first write, the first of its frames, in a LOAD that met
      // no fault (the windows' reads that the cache answers may make another a frame or two longer or
      // shorter: the station's log judges where the fault came).
      const size_t frames = LoadFrameCount(*c.station);
      if (frames <= static_cast<size_t>(*c.fromLoadEnd))
        return c.Text() + ": the LOAD has only " + std::to_string(frames) + " frames";
      plan.nth = static_cast<int>(frames) - *c.fromLoadEnd;
    }
    // A station killed at a moment of LOAD goes once it took the frame (or poll), which its log then shows.
    if (loadMoment && plan.fault == Fault::Kill)
      plan.killWhenTaken = true;
    std::vector<std::string> logged = c.station->options;
    logged.insert(logged.end(), {"--log", simLog});
    auto sim = std::make_unique<harness::TcpSim>(logged);
    // A station started again is there at the relay's address from then on.
    std::unique_ptr<harness::TcpSim> again;
    harness::FaultRelay *carrier = nullptr;
    std::thread restarter;
    std::atomic<bool> restarted{false};
    // One started again at once is there before the first one goes.
    if (c.restart && c.plan.ms == 0)
      again = std::make_unique<harness::TcpSim>(c.station->options);
    plan.kill = [&] {
      sim->child->Kill();
      if (c.restart)
        restarter = std::thread([&] {
          if (!again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.plan.ms));
            again = std::make_unique<harness::TcpSim>(c.station->options);
          }
          carrier->Retarget(again->address);
          restarted = true;
        });
    };
    // The protocol modules of the session when the fault comes.
    std::vector<pid_t> modules;
    plan.atMoment = [&] { modules = Running("hallet"); };
    harness::FaultRelay relay(sim->address, plan);
    carrier = &relay;
    // The station stays away until the session has given its link up, as a user starts it again when the
    // debugger has said that it is gone (one started again at once is back already); then the command file
    // goes on to SET.
    std::atomic<bool> done{false}, revived{false};
    std::thread user([&] {
      if (!c.lost)
        return;
      if (!WaitUntil([&] { return done || relay.fired; }, 60000))
        return;
      WaitUntil(
          [&] {
            if (done)
              return true;
            for (pid_t pid : Running("hallet"))
              if (std::find(modules.begin(), modules.end(), pid) != modules.end())
                return false;
            return true;
          },
          60000);
      if (done)
        return;
      if (c.restart) {
        WaitUntil([&] { return restarted || done; }, 60000);
      } else if (c.plan.fault == Fault::Kill) {
        again = std::make_unique<harness::TcpSim>(c.station->options);
        relay.Retarget(again->address);
      }
      relay.Revive();
      revived = true;
      testsupport::WriteFile(dir_ / "up.new", "DEFINE up = 1\n");
      fs::rename(dir_ / "up.new", dir_ / "up.cmd");
    });
    std::string script = "SET kobrin\nLOAD fault.abs\n" + std::string(kAfterLoad) +
                         "\nBS main\nG\nWAIT 100 ;s\nDB &Count\nWB &Count 0x5A\n"
                         "DB &Count\nWAIT 5\nPRINTF(\"after the fault\\n\")\nLS main\n";
    if (c.lost)
      script +=
          "DEFINE n = 0\nREPEAT\n  WAIT 5\n  CALL up.cmd\n  DEFINE n = n + 1\nUNTIL up == 1 || n == 120\n";
    else
      script += "SAVE 0xC000..0xDFFF before.SX\n";
    // The station's memory as the lost link left it, before LOAD writes it again.
    script += "SET kobrin\n";
    if (c.lost)
      script += "SAVE 0xC000..0xDFFF between.SX\n";
    script += "LOAD fault.abs\nSAVE 0xC000..0xDFFF after.SX\nPRINTF(\"recovered\\n\")\nEXIT\n";
    testsupport::WriteFile(dir_ / "faults.cmd", script);
    testsupport::RunOptions options = StationOptions(relay.address);
    options.timeLimitSeconds = 150;
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "faults.cmd"}, options);
    done = true;
    user.join();
    if (restarter.joinable())
      restarter.join();
    const std::string serverLog =
        testsupport::FileExists(log) ? testsupport::ReadFile(log).substr(logBefore) : "";

    const std::string all = run.out + "\n" + run.err;
    auto fail = [&](const std::string &what) {
      // The transcript without the rounds of waiting for the station, whose lines all look alike.
      std::string shown =
          std::regex_replace(all,
                             std::regex("(!  WAIT 5\n[^!]*!  CALL up.cmd\n[^!]*1!DEFINE up = 0\n"
                                        "done up.cmd\n\n!  DEFINE n = n \\+ 1\n"
                                        "!UNTIL up == 1 \\|\\| n == 120\n)+"),
                             "(rounds of waiting for the station)\n");
      return c.Text() + ": " + what + (c.lost && !revived ? " (the station was not started again)" : "") +
             "\n" + shown + "\nThe server log:\n" + serverLog;
    };
    if (!relay.fired)
      return fail("the fault never came");
    if (run.timedOut)
      return fail("the session did not end");
    if (run.status >= 128)
      return fail("the debugger ended by signal " + std::to_string(run.status - 128));
    for (const char *said : {"after the fault\n", "recovered\n"})
      if (run.out.find(said) == std::string::npos)
        return fail(std::string("the command file did not go on to ") + said);
    if (run.out.find("breakpoints and symbols dropped: LOAD again\n") == std::string::npos)
      return fail("the second SET did not say that it dropped the breakpoints and symbols");
    if (std::string wrong = Differences(dir_ / "after.SX"); !wrong.empty())
      return fail("after SET and LOAD: " + wrong);
    for (const auto &entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().find(".~") != std::string::npos)
        return fail("a temporary file stayed: " + entry.path().filename().string());
    size_t lostAt = all.find("Communication was lost.");
    if (c.lost) {
      if (lostAt == std::string::npos)
        return fail("nothing said that the link was lost");
      if (run.status != 1)
        return fail("a session that lost its link ended with status " + std::to_string(run.status));
      // Up to the SET that connects again, the station is nowhere said to be ready.
      size_t reconnect = run.out.find("!SET kobrin", run.out.find("after the fault"));
      std::string between = run.out.substr(0, reconnect);
      size_t lostOut = between.find("No Connection");
      if (lostOut == std::string::npos)
        return fail("the status did not become No Connection");
      if (std::regex_search(between.substr(lostOut), std::regex("(SOLVO|FENNICK) ready")))
        return fail("the station is said to be ready after the link was lost");
      // Nothing of the session ran on a station that answered at the address afterwards: its empty memory
      // stops no G at a breakpoint the debugger never wrote into it.
      if (between.find("ILLEGAL_BP") != std::string::npos)
        return fail("the program ran on after the link was lost");
      // The server log says why the link was lost: the connection closed, or the station was silent for the
      // link's time-out, and then no longer.
      if (c.plan.fault == Fault::Stall) {
        if (std::string late = SilenceLost(serverLog, kLinkTimeoutMs); !late.empty())
          return fail(late);
      } else if (serverLog.find("closed its connection: its link is lost") == std::string::npos) {
        return fail("the server log did not say that the station closed its connection");
      }
      // A LOAD that the loss met (in its writes, at its pc, in the windows' reads of what it loaded, in the
      // second it waits after its writes, or in the windows' reads after that second) failed, said why, and
      // left no symbols: its program stands in no station that the session still reaches. Whether the loss
      // met the LOAD is the station's to say, by its own log: the LOAD may pass only when the station began
      // to answer each of its exchanges, the last one too.
      if (loadMoment) {
        const bool failed = run.err.find("Loading failed") != std::string::npos;
        std::string part;
        // A station killed in the LOAD: its own log says whether the LOAD had ended (its last exchange
        // answered) when it went. Any other loss at a moment inside the LOAD met the LOAD.
        bool inLoad =
            c.moment == Moment::Load || c.moment == Moment::LoadEnd || c.moment == Moment::LoadShown;
        if (plan.fault == Fault::Kill) {
          const StationLog seen =
              ReadStationLog(testsupport::FileExists(simLog) ? testsupport::ReadFile(simLog) : "");
          loadPart_ = PartOfLoad(seen);
          inLoad = !seen.afterLoad;
          part = " (the station went in " + loadPart_ + ", after it began to answer " +
                 std::to_string(seen.replied) + " frames of the LOAD)";
        }
        if (inLoad && !failed)
          return fail("a LOAD that lost its link did not say that it failed" + part);
        if (failed && all.find("no target is connected: " + LostText(relay.address)) == std::string::npos)
          return fail("the failed LOAD did not say that the link was lost" + part);
        if (failed && run.err.find("Undefined symbol: 'main'") == std::string::npos)
          return fail("a LOAD that failed left its symbols" + part);
      }
    } else {
      if (lostAt != std::string::npos)
        return fail("a fault that the link survives ended it");
      if (run.status != 0)
        return fail("the session ended with status " + std::to_string(run.status));
      if (std::string wrong = Differences(dir_ / "before.SX"); !wrong.empty())
        return fail("after the fault, before SET: " + wrong);
    }
    return "";
  }

  // What the server log says of a station silent for the link's time-out: empty when it gave the link up
  // then, within the half second the guide allows; else what went wrong.
  static std::string SilenceLost(const std::string &serverLog, int linkTimeoutMs) {
    std::smatch silent;
    if (!std::regex_search(serverLog, silent,
                           std::regex("was silent for ([0-9]+) ms \\(LINKTIMEOUT " +
                                      std::to_string(linkTimeoutMs) + " ms\\): its link is lost")))
      return "the server log did not say how long the station was silent";
    int ms = std::stoi(silent[1].str());
    if (ms < linkTimeoutMs - 20 || ms > linkTimeoutMs + harness::WaitTolerance(500))
      return "the link was given up after " + std::to_string(ms) + " ms of silence";
    return "";
  }
  static std::string LostText(const std::string &device) {
    return "the link to the station on '" + device + "' was lost";
  }

  // The transcript of the command line `line` (its echo "!line") found after `from`, up to the next echo.
  static std::string Said(const std::string &out, size_t from, const std::string &line) {
    size_t at = out.find("!" + line + "\n", from);
    if (at == std::string::npos)
      return "";
    size_t end = out.find("\n!", at + 1);
    return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }

  // The station killed while a command file reads it over and over (SAVE, DB, RD, E). A moment later (longer
  // than the debugger takes what it read for what the station holds) the file's loop ends, and the file reads
  // once more, the station's registers and what the loop read first, then saves and stops the program: each
  // of these fails with the lost link, the SAVE writes nothing (a file of a station that is gone), and the
  // file ends with status 1. What the loop saved before holds the program whole, never a part of it.
  std::string PlayReadLoop(const Case &c) {
    for (const char *name : {"loop.SX", "last.SX"})
      fs::remove(dir_ / name);
    testsupport::WriteFile(dir_ / "up.cmd", "DEFINE up = 0\n");
    const std::string log = dir_ / "run/tarsk-launcher.log";
    const size_t logBefore = testsupport::FileExists(log) ? testsupport::ReadFile(log).size() : 0;
    harness::TcpSim sim(c.station->options);
    std::atomic<bool> killed{false}, done{false};
    // The loop ends only when told (its count is a bound against a test that never tells it), so that the
    // station goes while it runs, whatever the time drawn.
    std::thread user([&] {
      if (WaitUntil([&] { return done || fs::exists(dir_ / "loop.SX"); }, 150000) && !done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.plan.ms));
        sim.child->Kill();
        killed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(4 * kobrin::kStationWordMs));
      }
      testsupport::WriteFile(dir_ / "up.new", "DEFINE up = 1\n");
      fs::rename(dir_ / "up.new", dir_ / "up.cmd");
    });
    // The round of the case, then, after the loss, every read once more: memory (read in the loop a moment
    // before the station went, whatever the moment) first, what the debugger may still hold of it.
    auto line = [](int read, const char *file) {
      return std::string(kReadLines[read]) + (read == kSave ? std::string(" ") + file : "") + "\n";
    };
    std::string script = "SET kobrin\nLOAD fault.abs\nDEFINE n = 0\nREPEAT\n";
    for (int read : c.reads)
      script += "  " + line(read, "loop.SX");
    script += "  CALL up.cmd\n  DEFINE n = n + 1\nUNTIL up == 1 || n == 100000\n";
    for (int read : {0, 1, 2, 3})
      script += line(read, "last.SX");
    testsupport::WriteFile(dir_ / "reads.cmd", script + "S\nPRINTF(\"after the loss\\n\")\nEXIT\n");
    testsupport::RunOptions options = StationOptions(sim.address);
    options.timeLimitSeconds = 180;
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "reads.cmd"}, options);
    done = true;
    user.join();
    const std::string serverLog =
        testsupport::FileExists(log) ? testsupport::ReadFile(log).substr(logBefore) : "";
    auto fail = [&](const std::string &what) {
      return c.Text() + ": " + what + "\n" + run.out + "\n" + run.err + "\nThe server log:\n" + serverLog;
    };
    if (!killed)
      return fail("the station was never killed");
    if (run.timedOut)
      return fail("the session did not end");
    if (run.out.find("after the loss\n") == std::string::npos)
      return fail("the command file did not go on to its end");
    if (run.status != 1)
      return fail("a session whose station went away ended with status " + std::to_string(run.status));
    if (fs::exists(dir_ / "last.SX"))
      return fail("a SAVE after the station went away wrote last.SX");
    if (fs::exists(dir_ / "loop.SX"))
      if (std::string wrong = Differences(dir_ / "loop.SX"); !wrong.empty())
        return fail("the loop's SAVE file: " + wrong);
    const std::string lost = "Error: no target is connected: " + LostText(sim.address) + "\n";
    size_t last = run.out.rfind("!UNTIL up == 1 || n == 100000\n");
    for (const char *line : {"RD", "DB 0xC000..0xC00F", "SAVE 0xC000..0xDFFF last.SX", "S"})
      if (Said(run.out, last, line).find(lost) == std::string::npos)
        return fail(std::string(line) + " after the station went away did not say that the link was lost");
    if (run.err.find("Error: cannot read Count: no target is connected: " + LostText(sim.address)) ==
        std::string::npos)
      return fail("E after the station went away did not say that the link was lost");
    if (run.err.find("ERROR: Communication was lost. The link to the station is given up: once the station "
                     "answers again, SET kobrin connects it again, and LOAD loads the program again.\n") ==
        std::string::npos)
      return fail("nothing said that the link was lost and given up");
    return "";
  }

  // The program runs through a breakpoint whose condition never holds (each hit halts it, and the debugger
  // lets it go on), with a link time-out of half a second, and the station stands still for good: the loss
  // is said, as the loss, within half a second after the time-out; never as a lock of another client (there
  // is none), and never as a halt at a breakpoint that the debugger did not set.
  std::string PlayRunning(const Case &c) {
    constexpr int kShortTimeoutMs = 500;
    harness::WriteChainSettings(dir_.path(), ports_, {0, 2, 7},
                                "[HALLET]\nDC1WAIT=10\nLINKTIMEOUT=" + std::to_string(kShortTimeoutMs) + "\n",
                                "REPLYTIMEOUT=20000\n");
    const std::string log = dir_ / "run/tarsk-launcher.log";
    const size_t logBefore = testsupport::FileExists(log) ? testsupport::ReadFile(log).size() : 0;
    harness::TcpSim sim(c.station->options);
    harness::FaultRelay relay(sim.address, c.plan);
    testsupport::WriteFile(dir_ / "running.cmd",
                           "SET kobrin\nLOAD fault.abs\nBS main P E;cond=\"Count == 999\" E;\n"
                           "G\nWAIT 600 ;s\nS\nPRINTF(\"after the loss\\n\")\nEXIT\n");
    testsupport::RunOptions options = StationOptions(relay.address);
    options.timeLimitSeconds = 150;
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "running.cmd"}, options);
    relay.Revive();
    const std::string serverLog =
        testsupport::FileExists(log) ? testsupport::ReadFile(log).substr(logBefore) : "";
    const std::string all = run.out + "\n" + run.err;
    auto fail = [&](const std::string &what) {
      return c.Text() + ": " + what + "\n" + all + "\nThe server log:\n" + serverLog;
    };
    if (!relay.fired)
      return fail("the fault never came");
    if (run.timedOut)
      return fail("the session did not end");
    if (run.status != 1)
      return fail("a session that lost its link ended with status " + std::to_string(run.status));
    if (all.find("locked by another client") != std::string::npos)
      return fail("a lost link was said to be a lock of another client");
    if (all.find("ILLEGAL_BP") != std::string::npos)
      return fail("a lost link was said to be a halt at a breakpoint");
    if (run.err.find("Communication was lost.") == std::string::npos)
      return fail("nothing said that the link was lost");
    if (std::string late = SilenceLost(serverLog, kShortTimeoutMs); !late.empty())
      return fail(late);
    if (Said(run.out, 0, "S").find("Error: no target is connected: " + LostText(relay.address)) ==
        std::string::npos)
      return fail("S after the loss did not say that the link was lost");
    return "";
  }

  // Plays the seeds asked for beyond the fixed ones (RequestedSeeds), up to the first that fails.
  void PlayRequested(uint32_t fixedSeeds, Case (*generate)(uint32_t),
                     const std::function<std::string(const Case &)> &play) {
    std::vector<uint32_t> seeds = RequestedSeeds(fixedSeeds);
    if (seeds.empty())
      GTEST_SKIP() << "LINK_FAULT_SEEDS=n plays n generated sessions";
    for (uint32_t seed : seeds) {
      std::string failed = play(generate(seed));
      EXPECT_EQ(failed, "");
      if (!failed.empty())
        break;
    }
  }

  // How many frames a LOAD on the station kind sends, from its first write to its last exchange, when it
  // meets no fault (played once a kind), as the station logged them.
  size_t LoadFrameCount(const Station &station) {
    static std::map<std::string, size_t> known;
    if (auto it = known.find(station.name); it != known.end())
      return it->second;
    const std::string log = dir_ / "reference.log";
    fs::remove(log);
    std::vector<std::string> options = station.options;
    options.insert(options.end(), {"--log", log});
    harness::TcpSim sim(options);
    testsupport::WriteFile(dir_ / "reference.cmd",
                           "SET kobrin\nLOAD fault.abs\n" + std::string(kAfterLoad) + "\nEXIT\n");
    auto run =
        testsupport::RunProgram(dir_ / "tervala", {"-C", "reference.cmd"}, StationOptions(sim.address));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    size_t frames = 0;
    for (const auto &unit : ReadStationLog(testsupport::ReadFile(log)).units) {
      if (unit.first == kAfterLoadClass)
        break;
      frames += unit.first != harness::kEventPoll;
    }
    return known[station.name] = frames;
  }

  std::map<uint32_t, uint8_t> image_;
  // The part of the LOAD in which the last session played lost its station, by the station's log.
  std::string loadPart_;
};

class FixedLinkFaults : public LinkFaults, public testing::WithParamInterface<uint32_t> {};

TEST_P(FixedLinkFaults, SessionGoesOn) {
  Case c = Generate(GetParam());
  std::printf("%s\n", c.Text().c_str());
  EXPECT_EQ(Play(c), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedLinkFaults, testing::Range<uint32_t>(0, kFixedSeeds));

// More seeds, drawn at random, on request.
TEST_F(LinkFaults, GeneratedSeeds) {
  PlayRequested(kFixedSeeds, Generate, [this](const Case &c) { return Play(c); });
}

// The station killed in every part of LOAD, on the three station kinds in turn: at one of its writes, at its
// pc, in the windows' reads of what it loaded, at the first poll of the second that it waits after its
// writes, in the windows' reads after that second (four frames before its end, and at its last frame), and at
// the frame after it. The station's log says in which part each kill came, and judges each LOAD as above: it
// fails wherever the station went before it took the frame sent after the LOAD.
TEST_F(LinkFaults, KillsInEveryPartOfLoad) {
  struct Kill {
    Moment moment;
    int commandClass, nth;
    std::optional<int> fromLoadEnd;
  };
  const Kill kills[] = {{Moment::LoadFrame, harness::kAnyFrame, 3, {}},
                        {Moment::LoadEnd, 31, 1, {}},
                        {Moment::LoadShown, 4, 2, {}},
                        {Moment::LoadWait, harness::kEventPoll, 1, {}},
                        {Moment::LoadFrame, harness::kAnyFrame, 0, 4},
                        {Moment::LoadFrame, harness::kAnyFrame, 0, 1},
                        {Moment::LoadFrame, kAfterLoadClass, 1, {}}};
  std::map<std::string, int> parts;
  uint32_t n = 0;
  for (const Kill &k : kills) {
    Case c;
    c.seed = n;
    c.station = &kStations[n++ % kStationKinds];
    c.moment = k.moment;
    c.plan.armedBy = 3;
    c.plan.commandClass = k.commandClass;
    c.plan.nth = k.nth;
    c.plan.fault = Fault::Kill;
    c.lost = true;
    c.fromLoadEnd = k.fromLoadEnd;
    std::printf("%s\n", c.Text().c_str());
    EXPECT_EQ(Play(c), "");
    ++parts[loadPart_];
  }
  std::string met;
  for (const auto &[part, count] : parts)
    met += "\n  " + std::to_string(count) + " in " + part;
  std::printf("kills by the part of LOAD that the station's log shows:%s\n", met.c_str());
  for (const char *part : {"the LOAD's writes", "the LOAD's pc", "the windows' first reads",
                           "a poll after the writes", "the windows' reads after the wait", "after the LOAD"})
    EXPECT_EQ(parts.count(part), 1u) << part << met;
}

class FixedReadLoops : public LinkFaults, public testing::WithParamInterface<uint32_t> {};

TEST_P(FixedReadLoops, NothingIsReadAfterTheStationWent) {
  Case c = GenerateReadLoop(GetParam());
  std::printf("%s\n", c.Text().c_str());
  EXPECT_EQ(PlayReadLoop(c), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedReadLoops, testing::Range<uint32_t>(0, kFixedLoopSeeds));

TEST_F(LinkFaults, GeneratedReadLoops) {
  PlayRequested(kFixedLoopSeeds, GenerateReadLoop, [this](const Case &c) { return PlayReadLoop(c); });
}

class FixedRunningStalls : public LinkFaults, public testing::WithParamInterface<uint32_t> {};

TEST_P(FixedRunningStalls, TheLossIsSaidInTime) {
  Case c = GenerateRunning(GetParam());
  std::printf("%s\n", c.Text().c_str());
  EXPECT_EQ(PlayRunning(c), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedRunningStalls, testing::Range<uint32_t>(0, kFixedRunningSeeds));

TEST_F(LinkFaults, GeneratedRunningStalls) {
  PlayRequested(kFixedRunningSeeds, GenerateRunning, [this](const Case &c) { return PlayRunning(c); });
}

// SET while the station stands still: named by its address, the station is asked there, over TCP, and waited
// for; a station back within the link's time-out is connected in seconds, one silent for longer is said to
// be standing still (or held by a session that lost it), not to be a wrong COMDEV, and no serial device is
// tried for the address.
TEST_F(LinkFaults, ASetWhileTheStationStandsStillWaitsForIt) {
  for (bool back : {true, false}) {
    SCOPED_TRACE(back ? "back in time" : "silent for longer");
    harness::TcpSim sim(kStations[0].options);
    harness::FaultPlan plan;
    plan.commandClass = 0; // the station's identification
    plan.fault = Fault::Stall;
    plan.ms = back ? 1000 : -1;
    harness::FaultRelay relay(sim.address, plan);
    testsupport::WriteFile(dir_ / "set.cmd",
                           "SET kobrin\nLOAD fault.abs\nSAVE 0xC000..0xC00F set.SX\nEXIT\n");
    auto start = harness::Clock::now();
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "set.cmd"}, StationOptions(relay.address));
    EXPECT_TRUE(relay.fired);
    EXPECT_FALSE(run.timedOut);
    EXPECT_LT(harness::MsSince(start), 30000);
    const std::string all = run.out + run.err;
    EXPECT_EQ(all.find("serial device"), std::string::npos) << all;
    EXPECT_EQ(all.find("COMDEV"), std::string::npos) << all;
    if (back) {
      EXPECT_EQ(run.status, 0) << all;
      std::map<uint32_t, uint8_t> saved = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "set.SX"));
      ASSERT_EQ(saved.size(), 16u);
      for (uint32_t a = 0xC000; a < 0xC010; ++a)
        EXPECT_EQ(saved[a], image_[a]) << std::hex << a;
    } else {
      EXPECT_EQ(run.status, 1) << all;
      EXPECT_NE(
          run.err.find(harness::SaidFor("hallet") + "the station at '" + relay.address +
                       "' took the connection but did not answer within " + std::to_string(kLinkTimeoutMs) +
                       " ms (LINKTIMEOUT): it stands "
                       "still (stopped or busy), or a session that lost its link to it still holds that "
                       "link"),
          std::string::npos)
          << all;
      relay.Revive();
    }
  }
}

// SAVE cut short, by the station killed while SAVE reads and by the debugger killed while it writes: the old
// file stays whole; a lost link is no ready station; what the killed debugger left beside the file goes at
// the next SAVE of that file.
TEST_F(LinkFaults, ASaveCutShortLeavesTheOldFileWhole) {
  const std::string old = "S9030000FC\n";
  testsupport::WriteFile(dir_ / "mem.SX", old);
  auto beside = [&] {
    for (const auto &entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind("mem.SX.~", 0) == 0)
        return true;
    return false;
  };
  const std::string save =
      "SET kobrin\nLOAD fault.abs\nSAVE 0xC000..0xDFFF mem.SX\nPRINTF(\"after SAVE\\n\")\nEXIT\n";
  testsupport::WriteFile(dir_ / "save.cmd", save);
  {
    harness::TcpSim sim(kStations[1].options);
    std::thread killer([&] {
      if (WaitUntil(beside, 60000))
        sim.child->Kill();
    });
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "save.cmd"}, StationOptions(sim.address));
    killer.join();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("Communication was lost."), std::string::npos) << run.err;
    size_t saving = run.out.find("SaveSRecCmd");
    ASSERT_NE(saving, std::string::npos) << run.out;
    std::string after = run.out.substr(saving);
    EXPECT_NE(after.find("Error while reading memory from "), std::string::npos) << after;
    EXPECT_NE(after.find("after SAVE"), std::string::npos) << after;
    EXPECT_EQ(after.find("FENNICK ready"), std::string::npos) << after;
    EXPECT_EQ(testsupport::ReadFile(dir_ / "mem.SX"), old);
    EXPECT_FALSE(beside());
  }
  {
    harness::TcpSim sim(kStations[1].options);
    const std::pair<const char *, std::string> env[] = {{"COMDEV", sim.address},
                                                        {"MCUID", "0x3C4"},
                                                        {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
                                                        {"XDG_CONFIG_HOME", dir_.path()}};
    for (const auto &[key, value] : env)
      setenv(key, value.c_str(), 1);
    {
      harness::Child debugger(dir_ / "tervala", {"-C", "save.cmd"}, dir_.path());
      EXPECT_TRUE(WaitUntil(beside, 60000));
      debugger.Kill();
    }
    EXPECT_TRUE(beside());
    EXPECT_EQ(testsupport::ReadFile(dir_ / "mem.SX"), old);
    testsupport::WriteFile(dir_ / "save.cmd",
                           "SET kobrin\nLOAD fault.abs\nSAVE 0xC000..0xC00F mem.SX\nEXIT\n");
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "save.cmd"}, StationOptions(sim.address));
    for (const auto &[key, value] : env)
      unsetenv(key);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::map<uint32_t, uint8_t> saved = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "mem.SX"));
    EXPECT_EQ(saved.size(), 16u);
    for (uint32_t a = 0xC000; a < 0xC010; ++a)
      EXPECT_EQ(saved[a], image_[a]) << std::hex << a;
    EXPECT_FALSE(beside());
  }
}

} // namespace

// A station lost while SET connects it, after it said what it is: the SET fails, and the target is no more
// connected than one that never answered. Every later command that needs the station says so, with the
// reason, rather than failing without one (a LOAD's write, START, registers of ????).
TEST_F(LinkFaults, AStationLostWhileSetConnectsItLeavesNoTarget) {
  for (int nth : {2, 4}) {
    SCOPED_TRACE("killed after frame " + std::to_string(nth) + " after the identification");
    auto sim = std::make_unique<harness::TcpSim>(kStations[0].options);
    harness::FaultPlan plan;
    plan.armedBy = 0; // the station's identification
    plan.nth = nth;
    plan.fault = Fault::Kill;
    plan.kill = [&sim] { sim->child->Kill(); };
    harness::FaultRelay relay(sim->address, plan);
    testsupport::WriteFile(dir_ / "set.cmd", "SET kobrin\nLOAD fault.abs\nG\nRD\nEXIT\n");
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "set.cmd"}, StationOptions(relay.address));
    EXPECT_TRUE(relay.fired);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1);
    const std::string all = run.out + run.err;
    ASSERT_NE(all.find("SOLVO detected"), std::string::npos) << all;
    ASSERT_EQ(all.find("SOLVO ready"), std::string::npos) << all;
    const std::string reason = "no target is connected: the link to the station on '" + relay.address +
                               "' was lost while it was being connected";
    EXPECT_NE(run.err.find("Line 2 Column 1, file set.cmd: Error: " + reason), std::string::npos) << all;
    for (const char *command : {"!G\n", "!RD\n"}) {
      size_t at = run.out.find(command);
      ASSERT_NE(at, std::string::npos) << all;
      std::string said = run.out.substr(at, run.out.find('!', at + 1) - at);
      EXPECT_NE(said.find(reason), std::string::npos) << said << "\n" << all;
    }
    EXPECT_EQ(all.find("START Failed"), std::string::npos) << all;
    EXPECT_EQ(all.find("????"), std::string::npos) << all;
  }
}
