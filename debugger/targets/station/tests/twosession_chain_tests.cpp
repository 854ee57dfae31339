// Two debugging sessions, one after the other, on one simulated station, through the whole chain: the first
// sets generated breakpoints (plain, counting, with a condition) and watchpoints and is ended at a
// generated moment (after LOAD, at a breakpoint, while the program runs, during a memory write, a step or a
// SAVE) by a generated means (EXIT, SIGINT, SIGTERM, SIGKILL, its protocol module killed under it, its
// station's line standing still). The second must meet a clean station: after SET the code is the program
// the first loaded and wrote, byte for byte (no opcode of the first left in it); LOAD + BC * + G runs the
// program without a stop that it did not ask for; its own breakpoint stops the program where it was set.
// Between the two, the station may be started again (all its memory zero) or loaded with another program by
// a session of another runtime folder (0x00 where the first had its breakpoints): then SET writes nothing
// into it, and names the addresses where an opcode of the first may still stand. The first may have
// written code just after a breakpoint; the second may run in another runtime folder, which knows nothing
// of the first (on a station whose breakpoint table its protocol module empties).
//
// The normal run plays fixed seeds that take every means, moment and station; SESSION_END_SEEDS=n plays n
// more drawn at random, SESSION_END_SEED=s the seed s alone. A failure names its seed and the case.
#include "chainfixture.h"

#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "server/tests/faultrelay.h"

#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using harness::WaitUntil;

enum class Moment { Load, Breakpoint, Running, Write, Step, Save };
constexpr int kMoments = 6;
enum class Means { Exit, Interrupt, Terminate, Kill, Module, Line };
constexpr int kMeans = 6;
enum class Between { Nothing, Restart, Other };
constexpr int kBetweens = 3;

const char *MomentName(Moment m) {
  static constexpr const char *kNames[] = {"after LOAD", "at a breakpoint", "while running",
                                           "in a write", "in a step",       "in a SAVE"};
  return kNames[static_cast<int>(m)];
}
const char *MeansName(Means m) {
  static constexpr const char *kNames[] = {"EXIT",    "SIGINT",        "SIGTERM",
                                           "SIGKILL", "module killed", "the station's line standing still"};
  return kNames[static_cast<int>(m)];
}
const char *BetweenName(Between b) {
  static constexpr const char *kNames[] = {"", ", then the station was started again",
                                           ", then another folder loaded another program"};
  return kNames[static_cast<int>(b)];
}

// The program of each family: a loop that runs through every candidate breakpoint (main and A1 to A7, the
// last its RTS) and writes Other and Third on every round; its code ends with the RTS.
const char *const kCorla =
    "        XDEF  _Startup, main, A1, A2, A3, A4, A5, A6, A7, Count, Other, Third\n"
    "Code:   SECTION\n_Startup:\n        LDS   #$10FF\nLoop:   JSR   main\n"
    "        BRA   Loop\nmain:   INC   Count\nA1:     LDAA  Count\nA2:     ADDA  #3\n"
    "A3:     STAA  Other\nA4:     LDAB  Other\nA5:     INCB\nA6:     STAB  Third\n"
    "A7:     RTS\nVars:   SECTION\nCount:  DS.B  1\nOther:  DS.B  1\nThird:  DS.B  1\n";
const char *const kCorlaPrm = "LINK two.abs\nNAMES two.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                              "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n"
                              "END\nPLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                              "STACKTOP 0x10FF\nVECTOR 0 _Startup\n";
const char *const kPindar =
    "        XDEF  _Startup, main, A1, A2, A3, A4, A5, A6, A7, Count, Other, Third\n"
    "Code:   SECTION\n_Startup:\n        LDHX  #$0100\n        TXS\n"
    "Loop:   JSR   main\n        BRA   Loop\nmain:   INC   Count\nA1:     LDA   Count\n"
    "A2:     ADD   #3\nA3:     STA   Other\nA4:     LDX   Other\nA5:     INCX\n"
    "A6:     STX   Third\nA7:     RTS\nVars:   SECTION\nCount:  DS.B  1\n"
    "Other:  DS.B  1\nThird:  DS.B  1\n";
const char *const kPindarPrm =
    "LINK two.abs\nNAMES two.o END\nSEGMENTS\n  ROM = READ_ONLY 0xE000 TO 0xE0FF;\n"
    "  RAM = READ_WRITE 0x0080 TO 0x00BF;\n  STACK = READ_WRITE 0x00C0 TO 0x00FF;\n"
    "END\nPLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
    "STACKTOP 0x00FF\nVECTOR 0 _Startup\n";
const char *const kLabels[] = {"main", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};
constexpr int kLabelCount = 8;

struct Family {
  const char *folder, *assembler, *source, *prm, *mcu;
  uint32_t codeFirst, codeLast;   // the code's range (SAVE)
  uint32_t writeFirst, writeLast; // RAM that the write moment fills (no variable of the program)
  uint32_t unused;                // a RAM byte that the program never touches
};
const Family kFamilies[] = {
    {"corla", "acorla", kCorla, kCorlaPrm, "0x3C4", 0xC000, 0xC0FF, 0x1010, 0x10AF, 0x1050},
    {"pindar", "apindar", kPindar, kPindarPrm, "0xC20", 0xE000, 0xE0FF, 0x0090, 0x00AF, 0x00A8}};

struct Station {
  const char *name;
  std::vector<std::string> options;
  const Family *family;
  bool watchpoints; // the station watches: the bus analyzer, or the Corla's breakpoint module
  bool triggers;    // the analyzer's own trigger terms and sequence stop the program
  bool table;       // the station keeps the breakpoints in a table (else opcodes go into the code)
  std::map<std::string, std::optional<std::string>> env;
};
const Station kStations[] = {
    {"SOLVO with a Corla",
     {"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0", "--bp-module", "20"},
     &kFamilies[0],
     true,
     false,
     false,
     {{"HWBPMODULEADR", "0x20"}}},
    {"FENNICKA with a Corla", {"--modifier", "16", "--probe", "0x3C4"}, &kFamilies[0], true, false, true, {}},
    {"FENNICKC with a Corla", {"--modifier", "1", "--probe", "0x3C4"}, &kFamilies[0], true, true, false, {}},
    {"FENNICKA with a Pindar",
     {"--modifier", "16", "--probe", "0xC20"},
     &kFamilies[1],
     true,
     false,
     true,
     {}},
    {"SOLVO with a Pindar",
     {"--modifier", "2", "--probe", "0xC20", "--bp-opcode", "0"},
     &kFamilies[1],
     false,
     false,
     false,
     {}},
};
constexpr int kStationCount = sizeof kStations / sizeof kStations[0];

// The link's time-out of the module here: a station silent for longer counts as lost.
constexpr int kLinkTimeoutMs = 1500;

struct Point {
  std::string label;
  std::string clauses; // after BS <label> P
};

struct Case {
  uint32_t seed = 0;
  const Station *station = nullptr;
  Moment moment = Moment::Load;
  Means means = Means::Exit;
  std::vector<Point> points;
  bool watch = false;    // the first session sets a watchpoint (played by dbgrun, which sets one)
  bool triggers = false; // and a trigger term that stops the program, with the analyzer armed
  int near = 0;          // not 0: the first writes this operand into A2's ADD #3, within four bytes of A1
  Between between = Between::Nothing;
  bool elsewhere = false; // the second session runs in another runtime folder
  std::string own;        // the second session's breakpoint
  std::string Text() const {
    std::string text = "seed " + std::to_string(seed) + ": " + station->name + ", the first session ended " +
                       MomentName(moment) + " by " + MeansName(means) + BetweenName(between) +
                       "; its breakpoints";
    for (const Point &p : points)
      text += (&p == &points.front() ? " " : ", ") + p.label + (p.clauses.empty() ? "" : " " + p.clauses);
    return text + (watch ? ", a watchpoint" : "") + (triggers ? ", a trigger term" : "") +
           (near ? ", ADD #" + std::to_string(near) + " written at A2" : "") + "; the second's at " + own +
           (elsewhere ? ", from another runtime folder" : "");
  }
};

struct Fixed {
  Means means;
  int station;
  Moment moment;
  bool watch = false, triggers = false;
  Between between = Between::Nothing;
  bool near = false, elsewhere = false;
  const char *point = nullptr; // a breakpoint the first session sets among others
};
// Every means, moment and station; the issue's own case first (a Pindar on a FENNICKA, killed at a
// breakpoint). Then a station started again after a session killed with a breakpoint on the program's last
// RTS (nothing written after it), another program loaded, code written after a breakpoint, and the protocol
// module killed under a session on a FENNICKA, the next session from another runtime folder.
const Fixed kFixed[] = {
    {Means::Kill, 3, Moment::Breakpoint},
    {Means::Kill, 0, Moment::Running},
    {Means::Module, 1, Moment::Breakpoint, true},
    {Means::Line, 0, Moment::Breakpoint, true},
    {Means::Exit, 2, Moment::Running, true},
    {Means::Terminate, 4, Moment::Step},
    {Means::Interrupt, 2, Moment::Write, true, true},
    {Means::Kill, 1, Moment::Save, true},
    {Means::Exit, 3, Moment::Load},
    {Means::Kill, 2, Moment::Breakpoint, false, true},
    {Means::Kill, 0, Moment::Breakpoint, false, false, Between::Restart, false, false, "A7"},
    {Means::Kill, 2, Moment::Running, false, false, Between::Restart, false, false, "A7"},
    {Means::Kill, 0, Moment::Breakpoint, false, false, Between::Other},
    {Means::Module, 4, Moment::Running, false, false, Between::Other, true},
    {Means::Kill, 0, Moment::Breakpoint, false, false, Between::Nothing, true},
    {Means::Line, 2, Moment::Breakpoint, false, false, Between::Nothing, true},
    {Means::Kill, 4, Moment::Breakpoint, false, false, Between::Nothing, true},
    {Means::Module, 1, Moment::Breakpoint, false, false, Between::Nothing, false, true},
    {Means::Module, 3, Moment::Breakpoint, false, false, Between::Nothing, false, true},
};
const uint32_t kFixedSeeds = sizeof kFixed / sizeof kFixed[0];

Case Generate(uint32_t seed) {
  std::mt19937 rng(seed);
  Case c;
  c.seed = seed;
  c.station = &kStations[rng() % kStationCount];
  c.moment = static_cast<Moment>(rng() % kMoments);
  c.means = static_cast<Means>(rng() % kMeans);
  c.watch = rng() % 2 == 0;
  c.triggers = rng() % 2 == 0;
  if (seed < kFixedSeeds) {
    c.station = &kStations[kFixed[seed].station];
    c.moment = kFixed[seed].moment;
    c.means = kFixed[seed].means;
    c.watch = kFixed[seed].watch;
    c.triggers = kFixed[seed].triggers;
  }
  c.watch = c.watch && c.station->watchpoints;
  c.triggers = c.triggers && c.station->triggers;
  std::vector<int> order(kLabelCount);
  for (int i = 0; i < kLabelCount; ++i)
    order[static_cast<size_t>(i)] = i;
  std::shuffle(order.begin(), order.end(), rng);
  size_t count = 1 + rng() % 3;
  for (size_t i = 0; i < count; ++i) {
    Point p{kLabels[order[i]], ""};
    int kind = static_cast<int>(rng() % 3);
    if (c.moment == Moment::Running) {
      // The program runs on with them in the target: counts it never reaches, or a condition never true.
      p.clauses = kind == 0 ? "E;cond=\"Count > 255\";" : "E;cur=1000000 inter=1000000;";
    } else if (kind == 1 || (kind == 2 && i == 0)) {
      int n = 2 + static_cast<int>(rng() % 3);
      p.clauses = "E;cur=" + std::to_string(n) + " inter=" + std::to_string(n) + ";";
    } else if (kind == 2) {
      p.clauses = rng() % 2 ? "E;cond=\"Count > 2\";" : "E;cond=\"Count > 255\";";
    }
    c.points.push_back(p);
  }
  c.own = kLabels[rng() % kLabelCount];
  c.between = static_cast<Between>(rng() % kBetweens);
  c.near = rng() % 2 == 0 ? 4 + static_cast<int>(rng() % 6) : 0;
  c.elsewhere = rng() % 2 == 0;
  const char *point = nullptr;
  if (seed < kFixedSeeds) {
    c.between = kFixed[seed].between;
    c.near = kFixed[seed].near ? 5 : 0;
    c.elsewhere = kFixed[seed].elsewhere;
    point = kFixed[seed].point;
  }
  // A write just after a breakpoint: A2's operand is the fourth byte after A1 on the Corla and the third on
  // the Pindar (its LDA Count takes a direct address), the first after A2.
  auto has = [&](const char *label) {
    return std::any_of(c.points.begin(), c.points.end(), [&](const Point &p) { return p.label == label; });
  };
  if (c.near && !has("A1") && !has("A2"))
    point = "A2";
  if (point && !has(point))
    c.points.push_back({point, c.moment == Moment::Running ? "E;cur=1000000 inter=1000000;" : ""});
  // Another runtime folder knows nothing of the first session's record: only the breakpoint table, which
  // the protocol module empties, is taken out there.
  c.elsewhere = c.elsewhere && c.station->table;
  return c;
}

class SessionEnds : public stationtest::StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    for (const char *name :
         {"tervala", "libwendril.so", "corla.cpu", "pindar.cpu", "objread.so", "recread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    for (const auto &entry : fs::directory_iterator(fs::path(testsupport::BinPath("tervala")).parent_path()))
      if (entry.path().extension() == ".wnd")
        fs::copy_file(entry.path(), dir_ / entry.path().filename());
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    fs::create_directory(dir_ / "MEM");
    fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_ / "MEM/00C20V00.MEM");
    harness::WriteChainSettings(dir_.path(), ports_, {0, 2, 7},
                                "[HALLET]\nDC1WAIT=10\nLINKTIMEOUT=" + std::to_string(kLinkTimeoutMs) + "\n",
                                "REPLYTIMEOUT=20000\n");
    for (const Family &f : kFamilies) {
      fs::create_directory(dir_ / f.folder);
      testsupport::WriteFile(fs::path(dir_ / f.folder) / "two.asm", f.source);
      testsupport::WriteFile(fs::path(dir_ / f.folder) / "two.prm", f.prm);
      testsupport::RunOptions options = SessionOptions();
      options.cwd = dir_ / f.folder;
      ASSERT_EQ(
          testsupport::RunProgram(testsupport::BinPath(f.assembler), {"-F2", "two.asm"}, options).status, 0);
      testsupport::RunProgram(testsupport::BinPath("linker"), {"two.prm"}, options);
      std::string map = testsupport::ReadFile(fs::path(dir_ / f.folder) / "two.map");
      for (const char *label : kLabels)
        ASSERT_NE(fixturefiles::MapAddress(map, label), 0u) << f.folder << " " << label;
    }
  }

  std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }

  // The operand of A2's ADD #3, which the first session may write.
  uint32_t NearAddress() {
    return fixturefiles::MapAddress(testsupport::ReadFile(dir_ / "two.map"), "A2") + 1;
  }

  // The bytes of the program in the code range that a SAVE shows differently, or lacks; empty when all are
  // there.
  std::string Differences(const Family &f, const std::string &saved) {
    if (!fs::exists(dir_ / saved))
      return saved + " was not written";
    std::map<uint32_t, uint8_t> program = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "two.SX"));
    std::map<uint32_t, uint8_t> bytes = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / saved));
    for (const auto &[address, value] : program) {
      if (address < f.codeFirst || address > f.codeLast)
        continue;
      auto at = bytes.find(address);
      if (at == bytes.end() || at->second != value) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: 0x%04X holds %s, not %02X", saved.c_str(), address,
                      at == bytes.end() ? "nothing" : Hex(at->second).c_str(), value);
        return text;
      }
    }
    return "";
  }

  // A debugger's run on the case's station through `device`, its runtime folder `run` (made when it is not
  // there) once the server programs of another folder have ended.
  testsupport::RunOptions FolderOptions(const Case &c, const std::string &device, const char *run) {
    const fs::path folder = dir_ / run;
    if (!fs::exists(folder)) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms::owner_all);
    }
    WaitUntil([&] { return Running("launcher").empty() && Running("hallet").empty(); }, 60000);
    testsupport::RunOptions options = StationOptions(device, c.station->family->mcu);
    options.env["XDG_RUNTIME_DIR"] = folder.string();
    for (const auto &[key, value] : c.station->env)
      options.env[key] = value;
    options.timeLimitSeconds = 120;
    return options;
  }

  // The first session, up to its end by the case's means; what it printed.
  std::string FirstSession(const Case &c, harness::FaultRelay &relay) {
    const Family &f = *c.station->family;
    std::string script = "SET kobrin\nLOAD two.abs\n";
    for (const Point &p : c.points)
      script += "BS " + p.label + " P" + (p.clauses.empty() ? "" : " " + p.clauses) + "\n";
    if (c.watch) {
      std::string map = testsupport::ReadFile(dir_ / "two.map");
      uint32_t at = c.moment == Moment::Running ? f.unused : fixturefiles::MapAddress(map, "Other");
      script += "WATCH " + Hex(at) + ", 1, 2\n";
    }
    if (c.triggers)
      script += "SQ EVENT 1 ;S\nSTA " +
                Hex(fixturefiles::MapAddress(testsupport::ReadFile(dir_ / "two.map"), "Third")) + "\nARM\n";
    std::string range = Hex(f.writeFirst) + ".." + Hex(f.writeLast);
    script += c.moment == Moment::Load      ? "G\nWAIT 100 ;s\nLOAD two.abs\n"
              : c.moment == Moment::Running ? "G\n"
                                            : "G\nWAIT 100 ;s\n";
    if (c.near)
      script += "WB " + Hex(NearAddress()) + " " + Hex(static_cast<uint32_t>(c.near)) + "\n";
    script += "PRINTF(\"moment\\n\")\n";
    for (int i = 0; i < 8; ++i)
      script += c.moment == Moment::Write  ? "WB " + range + " " + Hex(0x11 * (i + 1)) + "\n"
                : c.moment == Moment::Step ? std::string("T\n")
                : c.moment == Moment::Save ? "SAVE " + Hex(f.codeFirst) + ".." + Hex(f.codeLast) + " s1.SX\n"
                                           : std::string();
    script += c.means == Means::Exit ? "EXIT\n" : c.means >= Means::Module ? "WAIT 50\nEXIT\n" : "WAIT 600\n";
    testsupport::WriteFile(dir_ / "first.cmd", script);

    std::vector<std::string> env = {"COMDEV=" + relay.address, std::string("MCUID=") + f.mcu,
                                    "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir_.path() + "/run",
                                    "XDG_CONFIG_HOME=" + dir_.path()};
    for (const auto &[key, value] : c.station->env)
      env.push_back(key + "=" + value.value_or(""));
    // The watchpoint dialog's part is played by the headless driver's WATCH; the other sessions are the
    // debugger program's.
    harness::Child first(dir_ / (c.watch ? "dbgrun" : "tervala"), {"-C", "first.cmd"}, dir_.path(), env);
    std::string out = "\n";
    if (c.means != Means::Exit) {
      auto start = harness::Clock::now();
      while (out.find("\nmoment\n") == std::string::npos && first.Wait(0) < 0 &&
             harness::MsSince(start) < 90000)
        out += first.ReadLine(1000) + "\n";
      static constexpr int kSignals[] = {0, SIGINT, SIGTERM, SIGKILL};
      if (c.means <= Means::Kill)
        first.Signal(kSignals[static_cast<int>(c.means)]);
      else if (c.means == Means::Module)
        for (pid_t pid : Running("hallet"))
          kill(pid, SIGKILL);
      else
        relay.Hold();
    }
    out += first.ReadAll(120000);
    if (first.Wait(30000) < 0)
      out += "(the first session did not end)\n";
    // Its module has let the station go; the line runs again.
    WaitUntil([&] { return Running("hallet").empty(); }, 60000);
    relay.Revive();
    return out;
  }

  // Plays one case; the failure found, empty when none.
  std::string Play(const Case &c) {
    const Family &f = *c.station->family;
    for (const char *name : {"two.abs", "two.SX", "two.map", "two.DBG"}) {
      fs::remove(dir_ / name);
      if (fs::exists(fs::path(dir_ / f.folder) / name))
        fs::copy_file(fs::path(dir_ / f.folder) / name, dir_ / name);
    }
    for (const char *name : {"two.bpt", "before.SX", "after.SX", "s1.SX"})
      fs::remove(dir_ / name);
    auto sim = std::make_unique<harness::TcpSim>(c.station->options);
    const std::string address = sim->address;
    harness::FaultPlan never;
    never.commandClass = 0xEE;
    harness::FaultRelay relay(address, never);
    std::string first = FirstSession(c, relay);

    // What the station must hold in the code range once the second session has connected: the program as
    // the first loaded and wrote it, nothing of a station started again, or the other program.
    const std::string map = testsupport::ReadFile(dir_ / "two.map");
    std::map<uint32_t, uint8_t> program = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "two.SX"));
    if (c.near)
      program[NearAddress()] = static_cast<uint8_t>(c.near);
    std::set<uint32_t> points;
    for (const Point &p : c.points)
      points.insert(fixturefiles::MapAddress(map, p.label));
    std::string between;
    if (c.between == Between::Restart) {
      std::vector<std::string> options = c.station->options;
      options.insert(options.end(), {"--port", address.substr(address.rfind(':') + 1)});
      sim.reset();
      WaitUntil(
          [&] {
            try {
              sim = std::make_unique<harness::TcpSim>(options);
            } catch (const std::exception &) {
            }
            return sim != nullptr;
          },
          30000);
      if (!sim)
        return c.Text() + ": the station did not start again on " + address;
      program.clear();
    } else if (c.between == Between::Other) {
      // The program with 0x00 where the first session had its breakpoints, and one byte of its code other.
      std::mt19937 rng(c.seed);
      std::vector<uint32_t> others;
      for (const auto &[at, value] : program)
        if (at >= f.codeFirst && at <= f.codeLast && !points.count(at))
          others.push_back(at);
      program[others[rng() % others.size()]] ^= 0x5A;
      for (uint32_t at : points)
        program[at] = 0;
      testsupport::WriteFile(dir_ / "other.SX", fixturefiles::SRecordText(program));
      testsupport::WriteFile(dir_ / "between.cmd", "SET kobrin\nLOAD other.SX\nEXIT\n");
      auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "between.cmd"},
                                         FolderOptions(c, relay.address, "run3"));
      between = run.out + run.err;
      if (run.status != 0)
        return c.Text() + ": the other folder's session ended with status " + std::to_string(run.status) +
               "\n" + between;
    }
    std::vector<uint8_t> expected;
    for (uint32_t at = f.codeFirst; at <= f.codeLast; ++at)
      expected.push_back(program.count(at) ? program[at] : 0);

    uint32_t own = fixturefiles::MapAddress(map, c.own);
    std::string code = Hex(f.codeFirst) + ".." + Hex(f.codeLast);
    testsupport::WriteFile(dir_ / "second.cmd", "SET kobrin\nSAVE " + code +
                                                    " before.SX\nLOAD two.abs\nBC *\nSAVE " + code +
                                                    " after.SX\nG\nWAIT 20 ;s\nS\nBS " + c.own +
                                                    "\nG\nWAIT 100 ;s\nRD\nBC *\nEXIT\n");
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", "second.cmd"},
                                       FolderOptions(c, relay.address, c.elsewhere ? "run2" : "run"));

    auto fail = [&](const std::string &what) {
      return c.Text() + ": " + what + "\n--- the first session:\n" + first +
             (between.empty() ? "" : "\n--- the other folder's:\n" + between) + "\n--- the second:\n" +
             run.out + run.err;
    };
    if (run.timedOut)
      return fail("the second session did not end");
    if (run.out.find("FENNICK ready") == std::string::npos &&
        run.out.find("SOLVO ready") == std::string::npos)
      return fail("the second session did not connect");
    std::map<uint32_t, uint8_t> saved = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "before.SX"));
    for (uint32_t at = f.codeFirst; at <= f.codeLast; ++at) {
      auto held = saved.find(at);
      uint8_t must = expected[at - f.codeFirst];
      if (held == saved.end() || held->second != must)
        return fail("after SET, before LOAD: 0x" + Hex(at).substr(2) + " holds " +
                    (held == saved.end() ? std::string("nothing") : Hex(held->second)) + ", not " +
                    Hex(must));
    }
    // SET names the addresses where an opcode of the first may still stand in another program: breakpoints
    // of the first, where the station holds 0x00; all of them where the first surely left its opcodes there.
    std::set<uint32_t> named;
    std::istringstream lines(run.out + run.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.find("may still hold") == std::string::npos)
        continue;
      if (c.between == Between::Nothing)
        return fail("the station holds the first session's program, yet SET says: " + line);
      if (line.find("of an ended session: LOAD the program again") == std::string::npos)
        return fail("the warning does not say what to do: " + line);
      std::smatch m;
      for (std::string rest = line; std::regex_search(rest, m, std::regex("0x([0-9A-F]+)"));
           rest = m.suffix())
        named.insert(static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16)));
    }
    for (uint32_t at : named)
      if (!points.count(at) || expected[at - f.codeFirst] != 0)
        return fail("the warning names " + Hex(at) + " which held no breakpoint of the first session");
    // A point with a counter or a condition that the program met is lifted for the step past it, its byte
    // back and its record gone, so the end may find it so; every other one stood when the session went.
    bool left = c.means == Means::Kill || c.means == Means::Module || c.means == Means::Line;
    if (!c.station->table && c.between != Between::Nothing && left &&
        (c.moment == Moment::Breakpoint || c.moment == Moment::Running))
      for (const Point &p : c.points)
        if (p.clauses.empty() && !named.count(fixturefiles::MapAddress(map, p.label)))
          return fail("the warning does not name the breakpoint at " + p.label + " of the first session");
    if (std::string wrong = Differences(f, "after.SX"); !wrong.empty())
      return fail("after LOAD: " + wrong);
    // The run of LOAD + BC * + G stands until S stops it.
    size_t go = run.out.find("!G\n"), stop = run.out.find("!S\n");
    if (go == std::string::npos || stop == std::string::npos)
      return fail("the second session did not play G and S");
    if (run.out.compare(stop, 12, "!S\nSTOPPING\n") != 0)
      return fail("the program stopped before S stopped it:\n" + run.out.substr(go, stop - go));
    for (const char *unasked :
         {"ILLEGAL_BP", "Watchpoint", "Exception", "did not set", "Analyzer caused Stop"})
      if (run.out.find(unasked) != std::string::npos || run.err.find(unasked) != std::string::npos)
        return fail(std::string("a stop it did not ask for: ") + unasked);
    // Its own breakpoint stops the program there.
    size_t second = run.out.find("!G\n", stop);
    std::string after = run.out.substr(second == std::string::npos ? run.out.size() : second);
    if (after.find("\nBreakpoint\n") == std::string::npos ||
        after.find("PC=" + Hex(own) + " ") == std::string::npos)
      return fail("its breakpoint at " + c.own + " (" + Hex(own) + ") did not stop the program there");
    if (run.status != 0)
      return fail("the second session ended with status " + std::to_string(run.status));
    return "";
  }
};

class FixedSessionEnds : public SessionEnds, public testing::WithParamInterface<uint32_t> {};

TEST_P(FixedSessionEnds, TheNextSessionMeetsACleanStation) {
  Case c = Generate(GetParam());
  std::printf("%s\n", c.Text().c_str());
  EXPECT_EQ(Play(c), "");
}

INSTANTIATE_TEST_SUITE_P(Seeds, FixedSessionEnds, testing::Range<uint32_t>(0, kFixedSeeds));

// The record that an ended session left is data: lines that do not parse are passed over; one that says
// nothing of what its session loaded and wrote proves no program, so no byte goes back: an address that
// still holds the opcode recorded is named, one that does not is not; the file goes. The record of another
// station stays, and so does a name that is a link rather than a file of the user's own.
TEST_F(SessionEnds, ARecordLeftBehindIsReadAsData) {
  const Family &f = kFamilies[0];
  for (const char *name : {"two.abs", "two.SX", "two.map"})
    fs::copy_file(fs::path(dir_ / f.folder) / name, dir_ / name, fs::copy_options::overwrite_existing);
  std::string map = testsupport::ReadFile(dir_ / "two.map");
  std::map<uint32_t, uint8_t> program = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "two.SX"));
  uint32_t a3 = fixturefiles::MapAddress(map, "A3"), a5 = fixturefiles::MapAddress(map, "A5"),
           a6 = fixturefiles::MapAddress(map, "A6");
  harness::TcpSim sim(kStations[0].options);
  testsupport::RunOptions options = StationOptions(sim.address, f.mcu);
  testsupport::WriteFile(dir_ / "first.cmd", "SET kobrin\nLOAD two.abs\nWB " + Hex(a3) + " 0\nWB " + Hex(a5) +
                                                 " 0\nWB " + Hex(a6) + " 0\nEXIT\n");
  ASSERT_EQ(testsupport::RunProgram(dir_ / "tervala", {"-C", "first.cmd"}, options).status, 0);

  char line[64];
  std::string record = "# a record\nT zz\nC 1 2\n\x01\x7F\xFF garbage\nM\n";
  std::snprintf(line, sizeof line, "C %X 0 %X 0 - - %X\nC %X 0 %X 77 - - 11\n", a3, a3, program[a3], a5, a5);
  record += line;
  const fs::path run = dir_ / "run";
  std::string mine = "tarsk-placed-127.0.0.1%3A" + sim.address.substr(sim.address.rfind(':') + 1);
  testsupport::WriteFile(run / (mine + ".4000000"), record);
  std::snprintf(line, sizeof line, "C %X 0 %X 0 - - %X\n", a6, a6, program[a6]);
  testsupport::WriteFile(dir_ / "run/tarsk-placed-10.0.0.1%3A1.4000001", line);
  testsupport::WriteFile(dir_ / "elsewhere", line);
  fs::create_symlink(dir_ / "elsewhere", run / (mine + ".4000002"));

  testsupport::WriteFile(dir_ / "second.cmd", "SET kobrin\nSAVE " + Hex(f.codeFirst) + ".." +
                                                  Hex(f.codeLast) + " after.SX\nEXIT\n");
  auto second = testsupport::RunProgram(dir_ / "tervala", {"-C", "second.cmd"}, options);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  std::map<uint32_t, uint8_t> saved = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "after.SX"));
  EXPECT_EQ(saved[a3], 0);
  EXPECT_EQ(saved[a5], 0);
  EXPECT_EQ(saved[a6], 0);
  EXPECT_NE(second.out.find("Warning: " + Hex(a3) +
                            " may still hold a breakpoint of an ended session: LOAD the program again\n"),
            std::string::npos)
      << second.out;
  EXPECT_FALSE(fs::exists(run / (mine + ".4000000")));
  EXPECT_TRUE(fs::exists(dir_ / "run/tarsk-placed-10.0.0.1%3A1.4000001"));
  EXPECT_TRUE(fs::is_symlink(run / (mine + ".4000002")));
}

// A session killed at a breakpoint leaves its opcodes in the code; the station is then started again on its
// address, empty (or loaded since with another program). The record of the killed session is not about this
// station: the next SET writes none of the old program's bytes into it, though the opcode's byte (0) stands
// where each of them was, and it names those addresses. The same station, not started again, gets the
// program's bytes back, also when the next session spells its address another way (localhost for
// 127.0.0.1).
TEST_F(SessionEnds, AStationStartedAgainKeepsItsOwnBytes) {
  for (int station : {0, 2, 4}) {
    for (bool again : {true, false}) {
      const Station &s = kStations[station];
      const Family &f = *s.family;
      SCOPED_TRACE(std::string(s.name) + (again ? ", started again" : ", the same"));
      for (const char *name : {"two.abs", "two.SX", "two.map", "two.DBG"})
        fs::copy_file(fs::path(dir_ / f.folder) / name, dir_ / name, fs::copy_options::overwrite_existing);
      fs::remove(dir_ / "two.bpt");
      fs::remove(dir_ / "after.SX");
      std::map<uint32_t, uint8_t> program =
          fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "two.SX"));
      auto sim = std::make_unique<harness::TcpSim>(s.options);
      const std::string address = sim->address;
      testsupport::WriteFile(dir_ / "first.cmd", "SET kobrin\nLOAD two.abs\nBC *\nBS A3\nBS A5\nG\nWAIT 100 "
                                                 ";s\nPRINTF(\"moment\\n\")\nWAIT 600\n");
      std::vector<std::string> env = {"COMDEV=" + address, std::string("MCUID=") + f.mcu,
                                      "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir_.path() + "/run",
                                      "XDG_CONFIG_HOME=" + dir_.path()};
      harness::Child first(dir_ / "tervala", {"-C", "first.cmd"}, dir_.path(), env);
      std::string out;
      auto start = harness::Clock::now();
      while (out.find("moment\n") == std::string::npos && first.Wait(0) < 0 &&
             harness::MsSince(start) < 90000)
        out += first.ReadLine(1000) + "\n";
      ASSERT_NE(out.find("\nBreakpoint\n"), std::string::npos) << out;
      first.Signal(SIGKILL);
      first.Wait(30000);
      WaitUntil([&] { return Running("hallet").empty(); }, 60000);
      if (again) {
        std::vector<std::string> options = s.options;
        options.insert(options.end(), {"--port", address.substr(address.rfind(':') + 1)});
        sim.reset();
        ASSERT_TRUE(WaitUntil(
            [&] {
              try {
                sim = std::make_unique<harness::TcpSim>(options);
              } catch (const std::exception &) {
              }
              return sim != nullptr;
            },
            30000));
      }
      testsupport::WriteFile(dir_ / "second.cmd", "SET kobrin\nSAVE " + Hex(f.codeFirst) + ".." +
                                                      Hex(f.codeLast) + " after.SX\nEXIT\n");
      testsupport::RunOptions options =
          StationOptions(again ? address : "localhost" + address.substr(address.rfind(':')), f.mcu);
      for (const auto &[key, value] : s.env)
        options.env[key] = value;
      auto second = testsupport::RunProgram(dir_ / "tervala", {"-C", "second.cmd"}, options);
      EXPECT_EQ(second.status, 0) << second.out << second.err;
      std::map<uint32_t, uint8_t> saved =
          fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "after.SX"));
      std::string map = testsupport::ReadFile(dir_ / "two.map");
      for (const char *label : {"A3", "A5"}) {
        uint32_t at = fixturefiles::MapAddress(map, label);
        EXPECT_EQ(saved[at], again ? 0 : program[at]) << label;
      }
      // Where the opcodes of the ended session may still stand, SET says so.
      std::string named = Hex(fixturefiles::MapAddress(map, "A3")) + " and " +
                          Hex(fixturefiles::MapAddress(map, "A5")) +
                          " may still hold breakpoints of an ended session: LOAD the program again\n";
      EXPECT_EQ(second.out.find("Warning: " + named) != std::string::npos, again) << second.out;
      if (!again) {
        EXPECT_EQ(Differences(f, "after.SX"), "");
      }
    }
  }
}

// A session that ends with EXIT while its program runs switches no page under the program: its breakpoint in
// a page stays in the code (the station's log shows no write to the page register PPAGE after the start),
// and the next session's SET takes it back once its reset has stopped the program.
TEST_F(SessionEnds, AnExitWhileTheProgramRunsSwitchesNoPageUnderIt) {
  fs::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
  harness::TcpSim sim({"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0", "--log", dir_ / "sim.log"});
  testsupport::RunOptions options = StationOptions(sim.address);
  const std::string window = "SET kobrin\nBankWindow 0x8000 0xBFFF 0x30\n";
  testsupport::WriteFile(dir_ / "first.cmd",
                         window + "LOAD demo.abs\nWB 0x328000 0x5A\nBS 0x328000\nG\nWAIT 2 ;s\nEXIT\n");
  auto first = testsupport::RunProgram(dir_ / "tervala", {"-C", "first.cmd"}, options);
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  std::string log = testsupport::ReadFile(dir_ / "sim.log");
  size_t start = log.find("FRAME 02 00 02 0B");
  ASSERT_NE(start, std::string::npos) << log;
  std::istringstream after(log.substr(start));
  for (std::string line; std::getline(after, line);)
    EXPECT_FALSE(line.rfind("FRAME 02 ", 0) == 0 && line.size() >= 38 && line.substr(15, 2) == "03" &&
                 line.substr(27, 11) == "00 00 00 30")
        << line;
  testsupport::WriteFile(dir_ / "second.cmd", window + "DB 0x328000\nEXIT\n");
  auto second = testsupport::RunProgram(dir_ / "tervala", {"-C", "second.cmd"}, options);
  EXPECT_NE(second.out.find("\n328000: 5A "), std::string::npos) << second.out << second.err;
}

// More seeds, drawn at random, on request.
TEST_F(SessionEnds, GeneratedSeeds) {
  std::vector<uint32_t> seeds;
  if (const char *one = std::getenv("SESSION_END_SEED"))
    seeds.push_back(static_cast<uint32_t>(std::strtoul(one, nullptr, 0)));
  if (const char *more = std::getenv("SESSION_END_SEEDS"))
    for (int i = 0, n = std::atoi(more); i < n; ++i)
      seeds.push_back(kFixedSeeds + std::random_device{}() % 1000000);
  if (seeds.empty())
    GTEST_SKIP() << "SESSION_END_SEEDS=n plays n generated pairs of sessions";
  for (uint32_t seed : seeds) {
    Case c = Generate(seed);
    std::printf("%s\n", c.Text().c_str());
    std::string failed = Play(c);
    EXPECT_EQ(failed, "");
    if (!failed.empty())
      break;
  }
}

} // namespace
