// Whole debugger sessions checked against a model: a generated program (a main loop that calls a short
// subroutine and a recursive one, to a depth it sets before each call) and a generated command sequence
// (breakpoints permanent, counting and temporary, in the loop and inside the calls, set and cleared also
// while the program runs, G, T, P, S, RESET, WB/WW, LOAD; a P at a call reached at some depth of the
// recursion) played by `tervala -C` on the simulated stations with each family's MCU and the simulated
// monitor board (in its POD mode, and in its EVB mode without RESET), and the same program run alone on the
// simulator as the model. After every stop the PC, the registers and the program's variables equal the
// model's state at that point (after a P at a call: the state when that call has returned, unless a point
// inside it stopped the program first), and the code in the target equals the loaded code (the debugger
// places its points only while the program runs); after a final `BC *` too.
//
// A failure prints the seed and the shortest prefix of the sequence that shows it. The fixed seeds run in
// the normal suite; SESSION_MODEL_SEEDS=N runs N further seeds on every target, SESSION_MODEL_SEED=S
// that one seed in place of the fixed ones.
#include "chainfixture.h"

#include "boardplay.h"
#include "debugger/targets/common/tests/programs.h"
#include "guide.h"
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

using sim::Family;
using stationtest::Board;

struct BoardSetup {
  Board board;
  const char *name;
  Family family;
};
constexpr BoardSetup kBoards[] = {
    {Board::Solvo, "CorlaSolvo", Family::Corla},
    {Board::FennickA, "CorlaFennickA", Family::Corla},
    {Board::FennickC, "CorlaFennickC", Family::Corla},
    {Board::PindarSolvo, "PindarSolvo", Family::Pindar},
    {Board::PindarFennickC, "PindarFennickC", Family::Pindar},
    {Board::SabikFennickA, "SabikFennickA", Family::Sabik},
    {Board::Monitor, "CorlaBoard", Family::Corla},
    {Board::MonitorEvb, "CorlaBoardEvb", Family::Corla},
};

void PrintTo(const BoardSetup &setup, std::ostream *out) { *out << setup.name; }

// ---- The generated program ----

struct Instruction {
  std::string text;
  bool call = false;
};

// Instructions of the three cpus that touch only the registers and the program's variables, so that the
// program loops for ever: the main loop calls a short subroutine and a recursive one, directly or by a
// branch.
const std::vector<std::string> kCorlaPool = {
    "NOP", "INCA", "DECB", "ABA", "TAB", "INX", "DEY", "CLRA", "COMB", "ASLA", "LSRB", "LDAA #$%02X",
    "ADDA #$%02X", "EORB #$%02X", "LDX #$%04X", "ADDD #$%04X", "STAA V0", "INC V1", "LDD W0", "STD W0"};
const std::vector<std::string> kPindarPool = {
    "NOP",         "INCA",        "DECX",    "TAX",    "TXA",    "TSX",         "CLRA",  "COMA",
    "ASLA",        "LSRA",        "INCX",    "CLRH",   "LDA #$%02X", "ADD #$%02X", "EOR #$%02X",
    "LDX #$%02X",  "AIX #1",      "STA V0",  "INC V1", "LDHX W0", "STHX W0",    "MOV #$%02X,V1"};
const std::vector<std::string> kSabikPool = {"NOP",        "INCA",   "DECX",       "TAX",        "TXA",
                                             "CLRA",       "COMA",   "ASLA",       "LSRA",       "INCX",
                                             "CLRX",       "NEGA",   "LDA #$%02X", "ADD #$%02X", "EOR #$%02X",
                                             "LDX #$%02X", "STA V0", "INC V1",     "LDX W0",     "STX W0"};

// The main loop (L0 ...), the subroutine (S0 ...) and the recursive subroutine (R0 ...), each instruction
// under a label of its own. Rec counts D0 down and calls itself until it is 0; the main loop sets D0 to 3
// to 5 before each call of Rec, so that every instruction of Rec runs and its call returns to itself.
struct Program {
  std::vector<Instruction> main, sub, rec;
  bool callsSub = false;
  std::string source, prm;
};

bool EightBit(Family family) { return family != Family::Corla; }

Program MakeProgram(std::mt19937 &rng, Family family) {
  const bool eight = EightBit(family);
  const auto &pool = family == Family::Corla    ? kCorlaPool
                     : family == Family::Pindar ? kPindarPool
                                                : kSabikPool;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto instruction = [&] {
    char text[64];
    std::snprintf(text, sizeof text, pool[pick(static_cast<int>(pool.size()))].c_str(),
                  static_cast<unsigned>(rng() & 0xFFFF) & (eight ? 0xFF : 0xFFFF));
    return Instruction{text};
  };
  auto call = [&](const char *name) {
    return Instruction{std::string(pick(2) ? "JSR " : "BSR ") + name, true};
  };
  auto callRec = [&](std::vector<Instruction> &into) {
    into.push_back(Instruction{(eight ? "LDA   #" : "LDAA  #") + std::to_string(3 + pick(3))});
    into.push_back(Instruction{eight ? "STA   D0" : "STAA  D0"});
    into.push_back(call("Rec"));
  };
  Program p;
  int length = 8 + pick(8);
  for (int i = 0; i < length; ++i) {
    int roll = pick(10);
    if (roll < 2) {
      p.main.push_back(call("Sub"));
      p.callsSub = true;
    } else if (roll < 3) {
      callRec(p.main);
    } else {
      p.main.push_back(instruction());
    }
  }
  if (std::none_of(p.main.begin(), p.main.end(),
                   [](const Instruction &i) { return i.text.find("Rec") != std::string::npos; }))
    callRec(p.main);
  p.main.push_back(Instruction{"BRA L0"});
  for (int i = 0, n = 1 + pick(3); i < n; ++i)
    p.sub.push_back(instruction());
  p.sub.push_back(Instruction{"RTS"});
  int before = 1 + pick(2), after = 1 + pick(2);
  for (int i = 0; i < before; ++i)
    p.rec.push_back(instruction());
  p.rec.push_back(Instruction{"DEC   D0"});
  p.rec.push_back(Instruction{"BEQ   R" + std::to_string(before + 3 + after)}); // to the RTS
  p.rec.push_back(call("Rec"));
  for (int i = 0; i < after; ++i)
    p.rec.push_back(instruction());
  p.rec.push_back(Instruction{"RTS"});

  auto block = [](const std::vector<Instruction> &instructions, const char *prefix) {
    std::string text;
    for (size_t i = 0; i < instructions.size(); ++i)
      text += prefix + std::to_string(i) + ":  " + instructions[i].text + "\n";
    return text;
  };
  std::string s = "        XDEF  _Startup, V0, V1, W0, D0, Sub, Rec";
  for (auto [instructions, prefix] : {std::pair{&p.main, "L"}, {&p.sub, "S"}, {&p.rec, "R"}})
    for (size_t i = 0; i < instructions->size(); ++i)
      s += std::string(", ") + prefix + std::to_string(i);
  s += eight ? "\nVars:   SECTION SHORT\n" : "\nVars:   SECTION\n";
  s += "V0:     DS.B  1\nV1:     DS.B  1\nW0:     DS.W  1\nD0:     DS.B  1\nCode:   SECTION\n_Startup:\n";
  s += family == Family::Pindar  ? "        LDHX  #$0100\n        TXS\n"
       : family == Family::Sabik ? "        RSP\n"
                                 : "        LDS   #$10FF\n";
  // The variables start at 0 (and are used, so that the linker keeps them).
  for (const char *v : {"V0", "V1", "W0", "W0+1", "D0"})
    s += std::string("        CLR   ") + v + "\n";
  s += block(p.main, "L") + "Sub:\n" + block(p.sub, "S") + "Rec:\n" + block(p.rec, "R");
  p.source = s;
  p.prm = std::string("LINK prog.abs\nNAMES prog.o END\nSEGMENTS\n") +
          (eight ? "  ROM   = READ_ONLY  0xE000 TO 0xEFFF;\n  RAM   = READ_WRITE 0x0080 TO 0x00BF;\n"
                   "  STACK = READ_WRITE 0x00C0 TO 0x00FF;\n"
                 : "  ROM   = READ_ONLY  0xC000 TO 0xCFFF;\n  RAM   = READ_WRITE 0x1000 TO 0x10BF;\n"
                   "  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n") +
          "END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
          (eight ? "STACKTOP 0x00FF\n" : "STACKTOP 0x10FF\n") + "VECTOR 0 _Startup\nMAPFILE ALL\n";
  return p;
}

// ---- The command sequence ----

enum class Op {
  SetPoint,          // BS at an instruction that runs: permanent, counting, temporary or counting temporary
  ClearPoint,        // BC of a point in the list
  ClearAll,          // BC *
  Go,                // G to the first point that stops (the list holds a point that stops in time)
  GoAndStop,         // G, a while, S: the stop is wherever the program was
  SetWhileRunning,   // G without points, BS while the program runs: the point stops this run
  ClearWhileRunning, // a counting point, G, BC while the program runs, S: the point stops nothing
  Trace,             // T
  StepOver,          // P (also at a call that a counting temporary point and G reached at some depth)
  Reset,             // RESET
  WriteByte,         // WB V0
  WriteWord,         // WW W0
  Load,              // LOAD again: code written again, every point deleted
};

struct Point {
  uint32_t address = 0;
  bool temporary = false;
  uint32_t current = 1, interval = 1;
};

struct Step {
  Op op;
  int label = 0; // the instruction of the point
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

// The sequence of `n` steps; `labels` are the addresses of the instructions that run (all but the main
// loop's branch back), `calls` the indexes of those that are calls. Without `reset` (the board in EVB mode)
// no RESET.
std::vector<Step> MakeSteps(std::mt19937 &rng, const std::vector<uint32_t> &labels,
                            const std::vector<int> &calls, int n, uint32_t v0, uint32_t w0, bool reset) {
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
  int loop = static_cast<int>(labels.size());
  auto pointLine = [&](int label, bool temporary, uint32_t count) {
    std::string line = "BS " + Hex(labels[static_cast<size_t>(label)]) + (temporary ? " T" : " P");
    if (count > 1)
      line += " E;cur=" + std::to_string(count) + " inter=" + std::to_string(count) + ";";
    return line + "\n";
  };
  // A call reached by a counting temporary point, and P there.
  auto callThenStepOver = [&](int call, uint32_t count) {
    steps.push_back(Step{Op::SetPoint, call, true, count, 0, pointLine(call, true, count), false});
    list[call] = Point{labels[static_cast<size_t>(call)], true, count, count};
    steps.push_back(Step{Op::Go, 0, false, 1, 0, "G\nWAIT 100 ;s\n", true});
    forgetTemporaries();
    steps.push_back(Step{Op::StepOver, 0, false, 1, 0, "P\nWAIT 100 ;s\n", true});
  };
  // Every sequence starts with P at Rec's call of itself at the outermost level, where it returns to
  // itself deeper down before it returns.
  callThenStepOver(calls.back(), 1);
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
      int kind = pick(5);
      s.temporary = kind >= 3;
      // The station takes a little over half a second for each hit that does not stop.
      s.count = kind == 2 || kind == 4 ? 2 : 1;
      s.lines = pointLine(s.label, s.temporary, s.count);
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
    } else if (roll < 78) {
      // Mostly Rec's call of itself (the last call of the list), reached at some depth of the recursion.
      int call = pick(3) ? calls.back() : calls[static_cast<size_t>(pick(static_cast<int>(calls.size())))];
      if (list.count(call) || uncertain.count(call)) {
        --i;
        continue;
      }
      callThenStepOver(call, 1 + static_cast<uint32_t>(pick(3)));
      continue;
    } else if (roll < 84) {
      s.op = Op::Trace;
      s.lines = "T\n";
      s.checked = true;
      // A step that ends on a temporary point's address takes the point.
      forgetTemporaries();
    } else if (roll < 89) {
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

// The text a mark introduces, from the mark's line to the next mark. The marks stand at the start of a line
// (a DB line's text column may show "@@" too).
std::string Section(const std::string &out, const std::string &mark) {
  size_t at = out.find("\n@@" + mark + "\n");
  if (at == std::string::npos)
    return std::string();
  size_t end = out.find("\n@@", at + 3);
  return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// ---- The model ----

class Model {
public:
  // `evb`: the board in EVB mode clears the CCR's I bit at each start, so that its serial receiver can
  // interrupt the program; the bit is not compared.
  Model(Family family, const AbsImage &image, bool evb = false)
      : family_(family), image_(image), ccrMask_(evb ? 0xEF : 0xFF) {
    machine_.SetFamily(family);
    Load();
  }

  // The loadable segments' bytes, and the pc at the entry.
  void Load() {
    for (const AbsImage::Program &p : image_.programs) {
      if (p.type != 1 || p.filesz == 0)
        continue;
      std::string bytes = image_.Loaded(p.vaddr, p.filesz);
      for (size_t i = 0; i < bytes.size(); ++i)
        machine_.Poke(p.vaddr + static_cast<uint32_t>(i), static_cast<uint8_t>(bytes[i]));
    }
    core().SetPc(image_.entry);
  }
  sim::Core &core() { return *machine_.core(); }
  sim::Machine &machine() { return machine_; }

  uint32_t Sp() {
    return core().GetRegister(family_ == Family::Corla ? static_cast<int>(sim::corla::SP) : sim::pindar::SP);
  }

  // The register names of RD and the model's values.
  std::map<std::string, uint32_t> Registers() {
    sim::Core &c = core();
    if (family_ == Family::Sabik)
      return {{"A", c.GetRegister(sim::pindar::A)},
              {"X", c.GetRegister(sim::pindar::X)},
              {"SP", c.GetRegister(sim::pindar::SP)},
              {"PC", c.Pc()},
              {"SR", c.GetRegister(sim::pindar::CCR)}};
    if (family_ == Family::Pindar)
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
    if (EightBit(family_)) {
      if (get("A", v))
        c.SetRegister(sim::pindar::A, v);
      if (get("HX", v))
        c.SetRegister(sim::pindar::HX, v);
      if (get("X", v))
        c.SetRegister(sim::pindar::X, v);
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

  // Runs to the first point that stops, or to the end of a step over a call: `until`, its return address,
  // reached with the stack pointer back at `frame` or above (a deeper call of a recursion returns there
  // too, and that is not the step's end). As the debugger does: a run starts past a point at its own
  // address; a point stops when its counter runs out, a permanent one then starts again from its interval,
  // a temporary one goes. False when nothing stopped within the limit; `*ended` tells whether the step's end
  // stopped the program rather than a point.
  bool Run(std::map<uint32_t, Point> &points, std::optional<uint32_t> until = std::nullopt,
           uint32_t frame = 0, bool *ended = nullptr) {
    // The step's end takes a point there that would stop at once (as the step began); one with a count
    // left keeps its count.
    auto atEnd = until ? points.find(*until) : points.end();
    bool takenAtEnd = atEnd != points.end() && atEnd->second.current == 1;
    for (int i = 0; i < 2000000; ++i) {
      if (i > 0) {
        uint32_t pc = core().Pc();
        auto it = points.find(pc);
        if (until && pc == *until && Sp() >= frame) {
          if (ended)
            *ended = true;
          if (takenAtEnd && it != points.end()) {
            if (it->second.temporary)
              points.erase(it);
            else
              it->second.current = it->second.interval;
          }
          return true;
        }
        if (it != points.end() && --it->second.current == 0) {
          if (it->second.temporary)
            points.erase(it);
          else
            it->second.current = it->second.interval;
          return true;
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
      uint32_t mask = name == "CCR" ? ccrMask_ : 0xFFFFFFFF;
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
  Family family_;
  const AbsImage &image_;
  uint32_t ccrMask_;
  sim::Machine machine_;
};

// ---- The session ----

// The real program's folder, for sessions on any of the boards.
class ModelChain : public stationtest::StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name :
         {"tervala", "libwendril.so", "command.wnd", "corla.cpu", "pindar.cpu", "sabik.cpu", "objread.so"})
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
};

class SessionModel : public ModelChain, public testing::WithParamInterface<BoardSetup> {
protected:
  // Plays one seed; the failure's text (seed, sequence up to the failing stop, what differed), or empty.
  std::string Session(const BoardSetup &setup, uint32_t seed);
};

std::string SessionModel::Session(const BoardSetup &setup, uint32_t seed) {
  std::mt19937 rng(seed);
  Program program = MakeProgram(rng, setup.family);
  const bool eight = EightBit(setup.family);
  testsupport::WriteFile(dir_ / "prog.asm", program.source);
  testsupport::WriteFile(dir_ / "prog.prm", program.prm);
  // programs::Build copies from the programs folder; the generated program is built in place.
  testsupport::RunOptions build;
  build.cwd = dir_.path();
  build.env["XDG_CONFIG_HOME"] = dir_.path();
  for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS", "LINKOPTIONS"})
    build.env[key] = std::nullopt;
  const char *assembler = setup.family == Family::Corla    ? "acorla"
                          : setup.family == Family::Pindar ? "apindar"
                                                           : "asabik";
  auto assembled = testsupport::RunProgram(testsupport::BinPath(assembler), {"-F2", "prog.asm"}, build);
  if (assembled.status != 0)
    return "seed " + std::to_string(seed) + ": the program does not assemble\n" + program.source +
           assembled.out + assembled.err;
  auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {"prog.prm"}, build);
  if (linked.status != 0)
    return "seed " + std::to_string(seed) + ": the program does not link\n" + linked.out + linked.err;
  AbsImage image(testsupport::ReadFile(dir_ / "prog.abs"));
  // The points' places: the instructions that run (the subroutine's only when the main loop calls it).
  std::vector<uint32_t> labels;
  std::vector<int> calls;
  auto take = [&](const std::vector<Instruction> &instructions, const char *prefix, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (instructions[i].call)
        calls.push_back(static_cast<int>(labels.size()));
      labels.push_back(image.SymbolValue(prefix + std::to_string(i)));
    }
  };
  take(program.main, "L", program.main.size() - 1);
  take(program.sub, "S", program.callsSub ? program.sub.size() : 0);
  take(program.rec, "R", program.rec.size());
  uint32_t codeFirst = image.SymbolValue("_Startup");
  uint32_t codeLast = codeFirst;
  for (const auto &p : image.programs)
    if (p.type == 1 && p.filesz > 0 && p.vaddr <= codeFirst && codeFirst < p.vaddr + p.filesz)
      codeLast = p.vaddr + p.filesz - 1;
  uint32_t v0 = image.SymbolValue("V0"), w0 = image.SymbolValue("W0"), d0 = image.SymbolValue("D0");
  // The variables and the top of the stack, as deep as the calls go: a stop inside the subroutines is told
  // apart by its return addresses.
  uint32_t stackTop = eight ? 0xFF : 0x10FF, stackShown = 15;
  std::vector<uint32_t> variables = {v0, v0 + 1, w0, w0 + 1, d0};
  for (uint32_t a = stackTop - stackShown; a <= stackTop; ++a)
    variables.push_back(a);
  std::string loaded = image.Loaded(codeFirst, codeLast - codeFirst + 1);

  std::vector<Step> steps = MakeSteps(rng, labels, calls, 14, v0, w0, setup.board != Board::MonitorEvb);
  std::string check = "RD\nDB " + Hex(codeFirst) + ".." + Hex(codeLast) + "\nDB " + Hex(v0) + ".." + Hex(d0) +
                      "\nDB " + Hex(stackTop - stackShown) + ".." + Hex(stackTop) + "\n";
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

  auto section = [&](const std::string &mark) { return Section(run.out, mark); };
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

  Model model(setup.family, image, setup.board == Board::MonitorEvb);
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
      bool jsr = opcode == (eight ? 0xCD : 0x16), bsr = opcode == (eight ? 0xAD : 0x07);
      if (jsr || bsr) {
        // The call's end: its return address in the caller's frame, or a point inside the call first.
        bool ended = false;
        if (!model.Run(points, pc + (jsr ? 3 : 2), model.Sp(), &ended))
          return failure(i, "the model does not return from the call");
        const char *why = ended ? "\nSTOPPED\n" : "\nBreakpoint\n";
        if (during.find(why) == std::string::npos)
          return failure(i, std::string("the step over does not say ") + (why + 1) + stateText(model, o));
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

// A recursive C program compiled by sdcc (sum.c: sum(4) calls itself down to sum(0)) on a FENNICKC with the
// Pindar MCU 0xC20, against the simulator running it alone. P at the recursive call of each level stops
// after that call in the level's own frame: the state when the call has returned, the stack pointer as it
// was at the call. A breakpoint inside the call still stops there: the one at the call, left in place,
// stops P at the call one level deeper; a counting point at the return address counts the deeper levels'
// returns and stops at its second.
class RecursiveCModel : public ModelChain {
protected:
  void SetUp() override {
    if (guide::FindOnPath("sdcc").empty())
      GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
    ModelChain::SetUp();
  }
};

TEST_F(RecursiveCModel, StepOverARecursiveCallStopsInItsOwnFrame) {
  testsupport::WriteFile(dir_ / "sum.c", testsupport::ReadFile(std::string(PROGRAMS_DIR) + "/sum.c"));
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  auto compiled = testsupport::RunProgram(
      "/bin/sh",
      {"-c", "sdcc -mhc08 --debug --out-fmt-elf --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF "
             "--xram-loc 0xA0 sum.c"},
      options);
  ASSERT_EQ(compiled.status, 0) << compiled.out << compiled.err;
  AbsImage image(testsupport::ReadFile(dir_ / "sum.elf"));
  ASSERT_TRUE(image.valid);
  const uint32_t sum = image.SymbolValue("_sum"), depth = image.SymbolValue("_depth"),
                 total = image.SymbolValue("_total");
  // The recursive call: the JSR to sum inside sum.
  uint32_t call = 0;
  for (uint32_t a = sum; a < sum + 0x40 && !call; ++a)
    if (image.Loaded(a, 3) == std::string{'\xCD', static_cast<char>(sum >> 8), static_cast<char>(sum & 0xFF)})
      call = a;
  ASSERT_NE(call, 0u);
  const uint32_t back = call + 3;

  struct Case {
    const char *name;
    int goes;             // G with the breakpoint at the call: the call of that level
    bool keepPoint;       // the breakpoint at the call stays for the step
    uint32_t returnCount; // a counting point at the return address (0: none)
    const char *why;      // the status of P's stop
  };
  const Case cases[] = {
      {"level 1", 1, false, 0, "STOPPED"},
      {"level 2", 2, false, 0, "STOPPED"},
      {"level 3", 3, false, 0, "STOPPED"},
      {"level 4", 4, false, 0, "STOPPED"},
      {"the breakpoint at the call", 1, true, 0, "Breakpoint"},
      {"a counting point at the return", 1, false, 2, "Breakpoint"},
  };
  std::string check = "RD\nDB " + Hex(depth) + ".." + Hex(total + 1) + "\nDB 0xE0..0xFF\n";
  std::string script;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    std::string n = std::to_string(i);
    script += "LOAD sum.elf\nPRINTF(\"@@s" + n + "\\n\")\n" + check + "BS " + Hex(call) + "\n";
    for (int g = 0; g < c.goes; ++g)
      script += "G\nWAIT 100 ;s\n";
    if (!c.keepPoint)
      script += "BC " + Hex(call) + "\n";
    if (c.returnCount)
      script += "BS " + Hex(back) + " P E;cur=" + std::to_string(c.returnCount) +
                " inter=" + std::to_string(c.returnCount) + ";\n";
    script += "PRINTF(\"@@c" + n + "\\n\")\n" + check + "PRINTF(\"@@b" + n +
              "\\n\")\nP\nWAIT 100 ;s\nPRINTF(\"@@p" + n + "\\n\")\n" + check + "BC *\n";
  }
  script += "EXIT\n";
  testsupport::WriteFile(dir_ / "sum.cmd", script);
  auto run = Play(Board::PindarFennickC, script);
  ASSERT_FALSE(run.timedOut);

  std::vector<uint32_t> variables = {depth, total, total + 1};
  for (uint32_t a = 0xE0; a <= 0xFF; ++a)
    variables.push_back(a);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    std::string n = std::to_string(i);
    Observed start = Observe(Section(run.out, "s" + n)), atCall = Observe(Section(run.out, "c" + n)),
             after = Observe(Section(run.out, "p" + n));
    ASSERT_FALSE(start.registers.empty()) << run.out << run.err;
    Model model(Family::Pindar, image);
    model.Take(start.registers);
    for (uint32_t a : variables)
      if (start.bytes.count(a))
        model.machine().Poke(a, start.bytes[a]);
    std::map<uint32_t, Point> points = {{call, Point{call}}};
    for (int g = 0; g < c.goes; ++g)
      ASSERT_TRUE(model.Run(points));
    if (!c.keepPoint)
      points.erase(call);
    if (c.returnCount)
      points[back] = Point{back, false, c.returnCount, c.returnCount};
    ASSERT_TRUE(model.Same(atCall, variables)) << atCall.text;
    bool ended = false;
    ASSERT_TRUE(model.Run(points, back, model.Sp(), &ended));
    EXPECT_EQ(ended, std::string(c.why) == "STOPPED");
    EXPECT_NE(Section(run.out, "b" + n).find(std::string("\n") + c.why + "\n"), std::string::npos)
        << Section(run.out, "b" + n);
    EXPECT_TRUE(model.Same(after, variables)) << "at the call:\n"
                                              << atCall.text << "after P:\n"
                                              << after.text;
    if (ended) {
      EXPECT_EQ(after.registers["SP"], atCall.registers["SP"]) << after.text;
    }
  }
}

} // namespace
