// Whole debugger sessions checked against a model: a generated program and a generated command sequence
// (breakpoints permanent, counting and temporary, set and cleared also while the program runs, G, T, P, S,
// RESET, WB/WW, LOAD) played by `tervala -C` on the simulated stations and the simulated monitor board (in
// its POD mode, and in its EVB mode without RESET), and the same program run alone on the simulator as the
// model. After every stop the PC, the registers and the program's variables equal the model's state at that
// point, and the code in the target equals the loaded code (the debugger places its points only while the
// program runs); after a final `BC *` too.
//
// A failure prints the seed and the shortest prefix of the sequence that shows it. The fixed seeds run in
// the normal suite; SESSION_MODEL_SEEDS=N runs N further seeds on every target, SESSION_MODEL_SEED=S
// that one seed in place of the fixed ones.
#include "chainfixture.h"

#include "debugger/targets/common/tests/programs.h"
#include "boardplay.h"
#include "linker/tests/absimage.h"
#include "simulator/corla.h"
#include "simulator/machine.h"
#include "simulator/pindar.h"

#include <functional>
#include <random>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace {

using stationtest::Board;

struct BoardSetup {
  Board board;
  const char *name;
  bool pindar;
};
constexpr BoardSetup kBoards[] = {
    {Board::Solvo, "CorlaSolvo", false},
    {Board::FennickA, "CorlaFennickA", false},
    {Board::FennickC, "CorlaFennickC", false},
    {Board::PindarSolvo, "PindarSolvo", true},
    {Board::PindarFennickC, "PindarFennickC", true},
    {Board::Monitor, "CorlaBoard", false},
    {Board::MonitorEvb, "CorlaBoardEvb", false},
};

void PrintTo(const BoardSetup &setup, std::ostream *out) { *out << setup.name; }

// ---- The generated program ----

struct Instruction {
  std::string text;
  bool call = false;
};

// Instructions of both cpus that touch only the registers and the program's variables, so that the program
// loops for ever: the main loop calls a short subroutine, directly or by a branch.
const std::vector<std::string> kCorlaPool = {
    "NOP", "INCA", "DECB", "ABA", "TAB", "INX", "DEY", "CLRA", "COMB", "ASLA", "LSRB", "LDAA #$%02X",
    "ADDA #$%02X", "EORB #$%02X", "LDX #$%04X", "ADDD #$%04X", "STAA V0", "INC V1", "LDD W0", "STD W0"};
const std::vector<std::string> kPindarPool = {
    "NOP",         "INCA",        "DECX",    "TAX",    "TXA",    "TSX",         "CLRA",  "COMA",
    "ASLA",        "LSRA",        "INCX",    "CLRH",   "LDA #$%02X", "ADD #$%02X", "EOR #$%02X",
    "LDX #$%02X",  "AIX #1",      "STA V0",  "INC V1", "LDHX W0", "STHX W0",    "MOV #$%02X,V1"};

struct Program {
  std::vector<Instruction> main, sub;
  std::string source, prm;
};

Program MakeProgram(std::mt19937 &rng, bool pindar) {
  const auto &pool = pindar ? kPindarPool : kCorlaPool;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto instruction = [&] {
    char text[64];
    std::snprintf(text, sizeof text, pool[pick(static_cast<int>(pool.size()))].c_str(),
                  static_cast<unsigned>(rng() & 0xFFFF) & (pindar ? 0xFF : 0xFFFF));
    return Instruction{text};
  };
  Program p;
  int length = 8 + pick(8);
  for (int i = 0; i < length; ++i) {
    if (pick(5) == 0)
      p.main.push_back(Instruction{pick(2) ? "JSR Sub" : "BSR Sub", true});
    else
      p.main.push_back(instruction());
  }
  p.main.push_back(Instruction{"BRA L0"});
  for (int i = 0, n = 1 + pick(3); i < n; ++i)
    p.sub.push_back(instruction());
  p.sub.push_back(Instruction{"RTS"});

  std::string s = "        XDEF  _Startup, V0, V1, W0, Sub";
  for (size_t i = 0; i < p.main.size(); ++i)
    s += ", L" + std::to_string(i);
  s += pindar ? "\nVars:   SECTION SHORT\n" : "\nVars:   SECTION\n";
  s += "V0:     DS.B  1\nV1:     DS.B  1\nW0:     DS.W  1\nCode:   SECTION\n_Startup:\n";
  s += pindar ? "        LDHX  #$0100\n        TXS\n" : "        LDS   #$10FF\n";
  // The variables start at 0 (and are used, so that the linker keeps them).
  for (const char *v : {"V0", "V1", "W0", "W0+1"})
    s += std::string("        CLR   ") + v + "\n";
  for (size_t i = 0; i < p.main.size(); ++i)
    s += "L" + std::to_string(i) + ":  " + p.main[i].text + "\n";
  s += "Sub:\n";
  for (const Instruction &i : p.sub)
    s += "        " + i.text + "\n";
  p.source = s;
  p.prm = std::string("LINK prog.abs\nNAMES prog.o END\nSEGMENTS\n") +
          (pindar ? "  ROM   = READ_ONLY  0xE000 TO 0xEFFF;\n  RAM   = READ_WRITE 0x0080 TO 0x00BF;\n"
                    "  STACK = READ_WRITE 0x00C0 TO 0x00FF;\n"
                  : "  ROM   = READ_ONLY  0xC000 TO 0xCFFF;\n  RAM   = READ_WRITE 0x1000 TO 0x10BF;\n"
                    "  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n") +
          "END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
          (pindar ? "STACKTOP 0x00FF\n" : "STACKTOP 0x10FF\n") + "VECTOR 0 _Startup\nMAPFILE ALL\n";
  return p;
}

// ---- The command sequence ----

enum class Op {
  SetPoint,      // BS at a main-loop instruction: permanent, counting or temporary
  ClearPoint,    // BC of a point in the list
  ClearAll,      // BC *
  Go,            // G to the first point that stops (the list holds a permanent point in the loop)
  GoAndStop,     // G, a while, S: the stop is wherever the program was
  SetWhileRunning,   // G without points, BS while the program runs: the point stops this run
  ClearWhileRunning, // a counting point, G, BC while the program runs, S: the point stops nothing
  Trace,         // T
  StepOver,      // P
  Reset,         // RESET
  WriteByte,     // WB V0
  WriteWord,     // WW W0
  Load,          // LOAD again: code written again, every point deleted
};

struct Point {
  uint32_t address = 0;
  bool temporary = false;
  uint32_t current = 1, interval = 1;
};

struct Step {
  Op op;
  int label = 0;        // main-loop instruction of the point
  bool temporary = false;
  uint32_t count = 1;   // counter and interval of a counting point
  uint32_t value = 0;   // WB, WW
  std::string lines;    // the command lines
  bool checked = false; // a stop follows: the state is compared
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The sequence of `n` steps; `labels` are the addresses of the main loop's instructions. Without `reset`
// (the board in EVB mode) no RESET.
std::vector<Step> MakeSteps(std::mt19937 &rng, const std::vector<uint32_t> &labels, int n, uint32_t v0, uint32_t w0,
                            bool reset) {
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  std::vector<Step> steps;
  std::map<int, Point> list; // by label
  // Temporary points that a run may have taken (which one stops is the model's to say): no BS there, and
  // no BC of one of them, until BC * or LOAD.
  std::set<int> uncertain;
  int permanents = 0;
  auto forgetTemporaries = [&] {
    for (auto it = list.begin(); it != list.end();)
      if (it->second.temporary) {
        uncertain.insert(it->first);
        it = list.erase(it);
      } else {
        ++it;
      }
  };
  auto clearFirst = [&] {
    if (!list.empty() || !uncertain.empty())
      steps.push_back(Step{Op::ClearAll, 0, false, 1, 0, "BC *\n", false});
    list.clear();
    uncertain.clear();
  };
  auto countPermanents = [&] {
    permanents = 0;
    for (auto &[label, point] : list)
      permanents += point.temporary ? 0 : 1;
  };
  // The loop's last instruction (the branch back) takes no point: every point is on code that runs.
  int loop = static_cast<int>(labels.size());
  for (int i = 0; i < n; ++i) {
    countPermanents();
    Step s{};
    int roll = pick(100);
    if (roll < 28) {
      s.op = Op::SetPoint;
      s.label = pick(loop);
      if (list.count(s.label) || uncertain.count(s.label)) {
        --i;
        continue;
      }
      int kind = pick(4);
      s.temporary = kind == 3;
      // The station takes a little over half a second for each hit that does not stop.
      s.count = kind == 2 ? 2 : 1;
      s.lines = "BS " + Hex(labels[static_cast<size_t>(s.label)]) + (s.temporary ? " T" : " P");
      if (s.count > 1)
        s.lines += " E;cur=2 inter=2;";
      s.lines += "\n";
      list[s.label] = Point{labels[static_cast<size_t>(s.label)], s.temporary, s.count, s.count};
    } else if (roll < 36 && !list.empty()) {
      s.op = Op::ClearPoint;
      auto it = list.begin();
      std::advance(it, pick(static_cast<int>(list.size())));
      s.label = it->first;
      s.lines = "BC " + Hex(labels[static_cast<size_t>(s.label)]) + "\n";
      list.erase(it);
    } else if (roll < 39) {
      s.op = Op::ClearAll;
      s.lines = "BC *\n";
      list.clear();
      uncertain.clear();
    } else if (roll < 55 && permanents > 0) {
      // A temporary point that stops goes: which one stops is the model's to say, so the generator
      // forgets them all (a later BC of one that went is then not made).
      s.op = Op::Go;
      s.lines = "G\nWAIT 100 ;s\n";
      s.checked = true;
      forgetTemporaries();
    } else if (roll < 60) {
      s.op = Op::GoAndStop;
      clearFirst();
      s.lines = "G\nWAIT 3 ;s\nS\nWAIT 50 ;s\n";
      s.checked = true;
    } else if (roll < 66) {
      s.op = Op::SetWhileRunning;
      clearFirst();
      s.label = pick(loop);
      // Now and then a counting one: the hits that run on come while the debugger places the point.
      s.count = pick(3) == 0 ? 2 : 1;
      s.lines = "G\nWAIT 3 ;s\nBS " + Hex(labels[static_cast<size_t>(s.label)]) + " P" +
                (s.count > 1 ? " E;cur=2 inter=2;" : "") + "\nWAIT 100 ;s\n";
      s.checked = true;
      list[s.label] = Point{labels[static_cast<size_t>(s.label)], false, s.count, s.count};
    } else if (roll < 70) {
      s.op = Op::ClearWhileRunning;
      clearFirst();
      s.label = pick(loop);
      std::string at = Hex(labels[static_cast<size_t>(s.label)]);
      s.lines = "BS " + at + " P E;cur=100000 inter=100000;\nG\nWAIT 8 ;s\nBC " + at +
                "\nWAIT 5 ;s\nS\nWAIT 50 ;s\n";
      s.checked = true;
    } else if (roll < 80) {
      s.op = Op::Trace;
      s.lines = "T\n";
      s.checked = true;
      // A step that ends on a temporary point's address takes the point.
      forgetTemporaries();
    } else if (roll < 88) {
      s.op = Op::StepOver;
      s.lines = "P\nWAIT 100 ;s\n";
      s.checked = true;
      forgetTemporaries();
    } else if (roll < 91) {
      if (!reset) {
        --i;
        continue;
      }
      s.op = Op::Reset;
      s.lines = "RESET\n";
      s.checked = true;
    } else if (roll < 94) {
      s.op = Op::WriteByte;
      s.value = static_cast<uint32_t>(pick(256));
      s.lines = "WB " + Hex(v0) + " " + Hex(s.value) + "\n";
    } else if (roll < 97) {
      s.op = Op::WriteWord;
      s.value = static_cast<uint32_t>(pick(65536));
      s.lines = "WW " + Hex(w0) + " " + Hex(s.value) + "\n";
    } else {
      s.op = Op::Load;
      s.lines = "LOAD prog.abs\n";
      s.checked = true;
      list.clear();
      uncertain.clear();
    }
    steps.push_back(s);
  }
  return steps;
}

// ---- What the target showed ----

struct Observed {
  std::map<std::string, uint32_t> registers; // RD's NAME=0xVALUE pairs
  std::map<uint32_t, uint8_t> bytes;         // the DB listings
  std::string text;
};

Observed Observe(const std::string &text) {
  Observed o;
  o.text = text;
  std::regex pair("([A-Z]+)=0x([0-9A-F]+)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pair); it != std::sregex_iterator(); ++it)
    o.registers[(*it)[1].str()] = static_cast<uint32_t>(std::stoul((*it)[2].str(), nullptr, 16));
  o.bytes = programs::DumpBytes(text);
  return o;
}

// ---- The model ----

class Model {
public:
  // `evb`: the board in EVB mode clears the CCR's I bit at each start, so that its serial receiver can
  // interrupt the program; the bit is not compared.
  Model(bool pindar, const AbsImage &image, uint32_t codeFirst, uint32_t codeLast, bool evb = false)
      : pindar_(pindar), image_(image), codeFirst_(codeFirst), codeLast_(codeLast), ccrMask_(evb ? 0xEF : 0xFF) {
    machine_.SetFamily(pindar ? sim::Family::Pindar : sim::Family::Corla);
    Load();
  }

  void Load() {
    std::string code = image_.Loaded(codeFirst_, codeLast_ - codeFirst_ + 1);
    for (size_t i = 0; i < code.size(); ++i)
      machine_.Poke(codeFirst_ + static_cast<uint32_t>(i), static_cast<uint8_t>(code[i]));
    core().SetPc(image_.entry);
  }
  sim::Core &core() { return *machine_.core(); }
  sim::Machine &machine() { return machine_; }

  // The register names of RD and the model's values.
  std::map<std::string, uint32_t> Registers() {
    sim::Core &c = core();
    if (pindar_)
      return {{"A", c.GetRegister(sim::pindar::A)},
              {"HX", c.GetRegister(sim::pindar::HX)},
              {"SP", c.GetRegister(sim::pindar::SP)},
              {"PC", c.Pc()},
              {"SR", c.GetRegister(sim::pindar::CCR)}};
    return {{"A", c.GetRegister(sim::corla::A)},   {"B", c.GetRegister(sim::corla::B)},
            {"IX", c.GetRegister(sim::corla::X)},  {"IY", c.GetRegister(sim::corla::Y)},
            {"SP", c.GetRegister(sim::corla::SP)}, {"PC", c.Pc()},
            {"CCR", c.GetRegister(sim::corla::CCR)}};
  }
  void Take(const std::map<std::string, uint32_t> &shown) {
    sim::Core &c = core();
    auto get = [&](const char *name, uint32_t &value) {
      auto it = shown.find(name);
      if (it != shown.end())
        value = it->second;
      return it != shown.end();
    };
    uint32_t v = 0;
    if (pindar_) {
      if (get("A", v))
        c.SetRegister(sim::pindar::A, v);
      if (get("HX", v))
        c.SetRegister(sim::pindar::HX, v);
      if (get("SP", v))
        c.SetRegister(sim::pindar::SP, v);
      if (get("SR", v))
        c.SetRegister(sim::pindar::CCR, v);
    } else {
      if (get("A", v))
        c.SetRegister(sim::corla::A, v);
      if (get("B", v))
        c.SetRegister(sim::corla::B, v);
      if (get("IX", v))
        c.SetRegister(sim::corla::X, v);
      if (get("IY", v))
        c.SetRegister(sim::corla::Y, v);
      if (get("SP", v))
        c.SetRegister(sim::corla::SP, v);
      if (get("CCR", v))
        c.SetRegister(sim::corla::CCR, v);
    }
    if (get("PC", v))
      c.SetPc(v);
  }

  // Runs to the first point that stops, or to `until` (a step over's return address), as the debugger does:
  // a run starts past a point at its own address; a permanent point stops when its counter runs out (then
  // it starts again from its interval), a temporary one at its first hit, and goes. False when nothing
  // stopped within the limit.
  bool Run(std::map<uint32_t, Point> &points, std::optional<uint32_t> until = std::nullopt) {
    for (int i = 0; i < 2000000; ++i) {
      if (i > 0) {
        uint32_t pc = core().Pc();
        auto it = points.find(pc);
        if (until && pc == *until) {
          // The step's end takes a point there that would stop now; one with a count left keeps it.
          if (it != points.end() && it->second.current == 1) {
            if (it->second.temporary)
              points.erase(it);
            else
              it->second.current = it->second.interval;
          }
          return true;
        }
        if (it != points.end()) {
          if (it->second.temporary) {
            points.erase(it);
            return true;
          }
          if (--it->second.current == 0) {
            it->second.current = it->second.interval;
            return true;
          }
        }
      }
      core().Step();
    }
    return false;
  }

  // Runs, ignoring every point, until the state equals the target's (PC, registers and the variables);
  // false when it never does within the limit.
  bool Reach(const Observed &target, const std::vector<uint32_t> &variables) {
    for (int i = 0; i < 3000000; ++i) {
      if (Same(target, variables))
        return true;
      core().Step();
    }
    return false;
  }

  bool Same(const Observed &target, const std::vector<uint32_t> &variables) {
    for (auto &[name, value] : Registers()) {
      auto it = target.registers.find(name);
      uint32_t mask = !pindar_ && name == "CCR" ? ccrMask_ : 0xFFFFFFFF;
      if (it == target.registers.end() || (it->second & mask) != (value & mask))
        return false;
    }
    for (uint32_t a : variables) {
      auto it = target.bytes.find(a);
      if (it == target.bytes.end() || it->second != machine_.Peek(a))
        return false;
    }
    return true;
  }

private:
  bool pindar_;
  const AbsImage &image_;
  uint32_t codeFirst_, codeLast_;
  uint32_t ccrMask_;
  sim::Machine machine_;
};

// ---- The session ----

class SessionModel : public stationtest::StationChain, public testing::WithParamInterface<BoardSetup> {
protected:
  void SetUp() override {
    StationChain::SetUp();
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name : {"tervala", "libwendril.so", "command.wnd", "corla.cpu", "pindar.cpu", "objread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    fs::create_directory(dir_ / "MEM");
    fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_.path() + "/MEM/00C20V00.MEM");
    testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
  }

  testsupport::RunResult Play(Board board, const std::string &script) {
    testsupport::RunOptions options = SessionOptions();
    // A LOAD deletes every point, as the model has it: no breakpoint file brings back those of the program
    // loaded before.
    options.env["BPTFILE"] = "OFF";
    return stationtest::PlayOnBoard(dir_.path(), options, board, script);
  }

  // Plays one seed; the failure's text (seed, sequence up to the failing stop, what differed), or empty.
  std::string Session(const BoardSetup &setup, uint32_t seed);
};

std::string SessionModel::Session(const BoardSetup &setup, uint32_t seed) {
  std::mt19937 rng(seed);
  Program program = MakeProgram(rng, setup.pindar);
  testsupport::WriteFile(dir_ / "prog.asm", program.source);
  testsupport::WriteFile(dir_ / "prog.prm", program.prm);
  // programs::Build copies from the programs folder; the generated program is built in place.
  testsupport::RunOptions build;
  build.cwd = dir_.path();
  build.env["XDG_CONFIG_HOME"] = dir_.path();
  for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS", "LINKOPTIONS"})
    build.env[key] = std::nullopt;
  auto assembled = testsupport::RunProgram(testsupport::BinPath(setup.pindar ? "apindar" : "acorla"),
                                           {"-F2", "prog.asm"}, build);
  if (assembled.status != 0)
    return "seed " + std::to_string(seed) + ": the program does not assemble\n" + program.source +
           assembled.out + assembled.err;
  auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {"prog.prm"}, build);
  if (linked.status != 0)
    return "seed " + std::to_string(seed) + ": the program does not link\n" + linked.out + linked.err;
  AbsImage image(testsupport::ReadFile(dir_ / "prog.abs"));
  std::vector<uint32_t> labels;
  for (size_t i = 0; i + 1 < program.main.size(); ++i)
    labels.push_back(image.SymbolValue("L" + std::to_string(i)));
  uint32_t codeFirst = image.SymbolValue("_Startup");
  uint32_t codeLast = codeFirst;
  for (const auto &p : image.programs)
    if (p.type == 1 && p.filesz > 0 && p.vaddr <= codeFirst && codeFirst < p.vaddr + p.filesz)
      codeLast = p.vaddr + p.filesz - 1;
  uint32_t v0 = image.SymbolValue("V0"), w0 = image.SymbolValue("W0");
  // The variables and the top of the stack: a stop inside the subroutine is told apart by its return
  // address.
  uint32_t stackTop = setup.pindar ? 0xFF : 0x10FF;
  std::vector<uint32_t> variables = {v0, v0 + 1, w0, w0 + 1};
  for (uint32_t a = stackTop - 7; a <= stackTop; ++a)
    variables.push_back(a);
  std::string loaded = image.Loaded(codeFirst, codeLast - codeFirst + 1);

  std::vector<Step> steps = MakeSteps(rng, labels, 14, v0, w0, setup.board != Board::MonitorEvb);
  std::string check = "RD\nDB " + Hex(codeFirst) + ".." + Hex(codeLast) + "\nDB " + Hex(v0) + ".." + Hex(w0 + 1) +
                      "\nDB " + Hex(stackTop - 7) + ".." + Hex(stackTop) + "\n";
  std::string script = "LOAD prog.abs\nPRINTF(\"@@start\\n\")\n" + check;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].checked)
      script += "PRINTF(\"@@b" + std::to_string(i) + "\\n\")\n";
    script += steps[i].lines;
    if (steps[i].checked)
      script += "PRINTF(\"@@" + std::to_string(i) + "\\n\")\n" + check;
  }
  script += "S\nWAIT 50 ;s\nBC *\nPRINTF(\"@@end\\n\")\n" + check + "EXIT\n";
  auto run = Play(setup.board, script);

  auto section = [&](const std::string &mark) {
    size_t at = run.out.find("@@" + mark + "\n");
    if (at == std::string::npos)
      return std::string();
    size_t end = run.out.find("@@", at + 2);
    return run.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  auto failure = [&](size_t upTo, const std::string &what) {
    std::string text = "seed " + std::to_string(seed) + " on the " + setup.name + ": " + what +
                       "\nthe program:\n" + program.source + "the shortest sequence that shows it:\nLOAD prog.abs\n";
    for (size_t i = 0; i <= upTo && i < steps.size(); ++i)
      text += steps[i].lines;
    return text + "\nthe transcript:\n" + run.out + run.err;
  };
  auto codeDiffers = [&](const Observed &o) -> std::string {
    for (uint32_t a = codeFirst; a <= codeLast; ++a) {
      auto it = o.bytes.find(a);
      uint8_t want = static_cast<uint8_t>(loaded[a - codeFirst]);
      if (it == o.bytes.end() || it->second != want) {
        char text[96];
        std::snprintf(text, sizeof text, "the code at %X is %s, the loaded code %02X", a,
                      it == o.bytes.end() ? "not shown" : Hex(it->second).c_str(), want);
        return text;
      }
    }
    return "";
  };
  auto stateText = [&](Model &m, const Observed &o) {
    std::string text = "model:";
    for (auto &[name, value] : m.Registers())
      text += " " + name + "=" + Hex(value);
    for (uint32_t a : variables)
      text += " [" + Hex(a) + "]=" + Hex(m.machine().Peek(a));
    return text + "\ntarget:\n" + o.text;
  };

  Model model(setup.pindar, image, codeFirst, codeLast, setup.board == Board::MonitorEvb);
  Observed start = Observe(section("start"));
  if (start.registers.empty())
    return failure(0, "no registers after LOAD");
  model.Take(start.registers);
  for (uint32_t a : variables)
    if (start.bytes.count(a))
      model.machine().Poke(a, start.bytes[a]);
  std::map<uint32_t, Point> points;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step &s = steps[i];
    uint32_t at = s.label < static_cast<int>(labels.size()) ? labels[static_cast<size_t>(s.label)] : 0;
    switch (s.op) {
    case Op::SetPoint:
      points[at] = Point{at, s.temporary, s.count, s.count};
      break;
    case Op::ClearPoint:
      points.erase(at);
      break;
    case Op::ClearAll:
      points.clear();
      break;
    case Op::WriteByte:
      model.machine().Poke(v0, static_cast<uint8_t>(s.value));
      break;
    case Op::WriteWord:
      model.machine().Poke(w0, static_cast<uint8_t>(s.value >> 8));
      model.machine().Poke(w0 + 1, static_cast<uint8_t>(s.value));
      break;
    default:
      break;
    }
    if (!s.checked)
      continue;
    Observed o = Observe(section(std::to_string(i)));
    std::string during = section("b" + std::to_string(i));
    if (o.registers.empty())
      return failure(i, "no registers after the step (the target did not stop)");
    if (std::string code = codeDiffers(o); !code.empty())
      return failure(i, code);
    switch (s.op) {
    case Op::Go:
      if (!model.Run(points))
        return failure(i, "the model does not stop");
      if (!model.Same(o, variables))
        return failure(i, "the stop differs\n" + stateText(model, o));
      break;
    case Op::Trace:
      model.core().Step();
      if (!model.Same(o, variables))
        return failure(i, "the step differs\n" + stateText(model, o));
      break;
    case Op::StepOver: {
      uint32_t pc = model.core().Pc();
      uint8_t opcode = model.machine().Peek(pc);
      bool jsr = opcode == (setup.pindar ? 0xCD : 0x16), bsr = opcode == (setup.pindar ? 0xAD : 0x07);
      if (jsr || bsr) {
        if (!model.Run(points, pc + (jsr ? 3 : 2)))
          return failure(i, "the model does not return from the call");
      } else {
        model.core().Step();
      }
      if (!model.Same(o, variables))
        return failure(i, "the step over differs\n" + stateText(model, o));
      break;
    }
    case Op::GoAndStop:
    case Op::ClearWhileRunning:
      points.clear();
      if (during.find("\nBreakpoint\n") != std::string::npos && s.op == Op::ClearWhileRunning)
        return failure(i, "the point cleared while the program ran stopped it");
      if (!model.Reach(o, variables))
        return failure(i, "the program never reaches the state of the stop\n" + stateText(model, o));
      break;
    case Op::SetWhileRunning:
      points[at] = Point{at, false, s.count, s.count};
      if (o.registers["PC"] != at)
        return failure(i, "the point set while the program ran did not stop it there\n" + stateText(model, o));
      if (!model.Reach(o, variables))
        return failure(i, "the program never reaches the state of the stop\n" + stateText(model, o));
      break;
    case Op::Reset:
    case Op::Load:
      if (s.op == Op::Load) {
        points.clear();
        model.Load();
        if (o.registers["PC"] != image.entry)
          return failure(i, "the PC after LOAD is not the entry\n" + stateText(model, o));
      } else if (o.registers["PC"] != image.entry) {
        return failure(i, "the PC after RESET is not the reset vector's\n" + stateText(model, o));
      }
      model.Take(o.registers);
      for (uint32_t a : variables)
        if (o.bytes.count(a))
          model.machine().Poke(a, o.bytes[a]);
      break;
    default:
      break;
    }
  }
  if (run.out.find("ILLEGAL_BP") != std::string::npos)
    return failure(steps.size(), "a halt at an address without a breakpoint");
  Observed end = Observe(section("end"));
  if (std::string code = codeDiffers(end); !code.empty())
    return failure(steps.size(), "after BC *: " + code);
  if (run.status != 0)
    return failure(steps.size(), "tervala ended with status " + std::to_string(run.status));
  return "";
}

TEST_P(SessionModel, FixedSeeds) {
  const BoardSetup &setup = GetParam();
  uint32_t base = static_cast<uint32_t>(setup.board) * 1000;
  std::vector<uint32_t> seeds = {base + 7, base + 8};
  if (const char *one = std::getenv("SESSION_MODEL_SEED"))
    seeds = {static_cast<uint32_t>(std::strtoul(one, nullptr, 0))};
  if (const char *more = std::getenv("SESSION_MODEL_SEEDS"))
    for (int i = 0, n = std::atoi(more); i < n; ++i)
      seeds.push_back(static_cast<uint32_t>(std::random_device{}()));
  for (uint32_t seed : seeds) {
    std::string failed = Session(setup, seed);
    EXPECT_EQ(failed, "") << failed;
    if (!failed.empty())
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, SessionModel, testing::ValuesIn(kBoards),
                         [](const testing::TestParamInfo<BoardSetup> &info) { return std::string(info.param.name); });

} // namespace
