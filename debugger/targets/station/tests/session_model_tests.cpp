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
// Banked Corla programs (assembled with -Mb: a main loop that calls far subroutines in two pages of the
// window 0x8000 to 0xBFFF with CALL, one of them ending on the window's last byte, which call one another
// and return with RTC) run the same sessions on the three stations, with points in the pages, and with
// reads and writes at the window's ends: bytes of a page that is not the program's, the window's first
// bytes seen without a page, and the addresses just outside the window, which hold no memory of a page (a
// read shows "??", a write is refused whole and says from which address). The code in the pages, read
// in ranges and byte by byte, must be the loaded code after every stop.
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

#include <algorithm>
#include <functional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using sim::Family;
using stationtest::Board;

struct BoardSetup {
  Board board;
  const char *name;
  Family family;
  bool banked = false;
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
    // The FENNICKA stops in the pages through its bus analyzer, the others on the swapped opcode.
    {Board::Solvo, "BankedSolvo", Family::Corla, true},
    {Board::FennickA, "BankedFennickA", Family::Corla, true},
    {Board::FennickC, "BankedFennickC", Family::Corla, true},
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

// The far subroutines of a banked program: Fa at the start of page 0x30's window, Fb at the start of page
// 0x31's (the same window addresses), Fe ending on the window's last byte in page 0x30.
constexpr const char *kFar[] = {"Fa", "Fb", "Fe"};
constexpr uint32_t kWindowFirst = 0x8000, kWindowLast = 0xBFFF;

// The main loop (L0 ...), the subroutine (S0 ...) and the recursive subroutine (R0 ...), and in a banked
// program the far subroutines (Fa0 ..., Fb0 ..., Fe0 ...), each instruction under a label of its own. Rec
// counts D0 down and calls itself until it is 0; the main loop sets D0 to 3 to 5 before each call of Rec,
// so that every instruction of Rec runs and its call returns to itself. Every far subroutine runs in each
// pass of the loop; Fa may call Fb, and Fb Fe, across the pages (Fe, at the window's end, calls none).
struct Program {
  std::vector<Instruction> main, sub, rec;
  std::vector<Instruction> far[3];
  bool callsSub = false;
  std::string source, prm; // a banked program's prm places Fe from PEFIRST on
};

bool EightBit(Family family) { return family != Family::Corla; }

Program MakeProgram(std::mt19937 &rng, Family family, bool banked) {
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
  auto farCall = [](int i) {
    return Instruction{std::string("CALL  ") + kFar[i] + ",PAGE(" + kFar[i] + ")", true};
  };
  // The main loop in pieces that stay whole: a call of Rec with the depth set before it is one.
  using Piece = std::vector<Instruction>;
  auto callRec = [&] {
    return Piece{Instruction{(eight ? "LDA   #" : "LDAA  #") + std::to_string(3 + pick(3))},
                 Instruction{eight ? "STA   D0" : "STAA  D0"}, call("Rec")};
  };
  Program p;
  std::vector<Piece> pieces;
  bool callsRec = false;
  int length = 8 + pick(8);
  for (int i = 0; i < length; ++i) {
    int roll = pick(10);
    if (roll < 2) {
      pieces.push_back({call("Sub")});
      p.callsSub = true;
    } else if (roll < 3) {
      pieces.push_back(callRec());
      callsRec = true;
    } else if (banked && roll < 4) {
      pieces.push_back({farCall(pick(3))});
    } else {
      pieces.push_back({instruction()});
    }
  }
  if (!callsRec)
    pieces.push_back(callRec());
  if (banked) {
    for (int i = 0; i < 3; ++i)
      pieces.insert(pieces.begin() + pick(static_cast<int>(pieces.size()) + 1), Piece{farCall(i)});
    for (int f = 0; f < 3; ++f) {
      for (int i = 0, n = 1 + pick(3); i < n; ++i)
        p.far[f].push_back(instruction());
      if (f < 2 && pick(2))
        p.far[f].insert(p.far[f].begin() + pick(static_cast<int>(p.far[f].size()) + 1), farCall(f + 1));
      p.far[f].push_back(Instruction{"RTC"});
    }
  }
  for (const Piece &piece : pieces)
    p.main.insert(p.main.end(), piece.begin(), piece.end());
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

  auto block = [](const std::vector<Instruction> &instructions, const std::string &prefix) {
    std::string text;
    for (size_t i = 0; i < instructions.size(); ++i)
      text += prefix + std::to_string(i) + ":  " + instructions[i].text + "\n";
    return text;
  };
  std::vector<std::pair<const std::vector<Instruction> *, std::string>> blocks = {
      {&p.main, "L"}, {&p.sub, "S"}, {&p.rec, "R"}};
  for (int f = 0; f < 3 && banked; ++f)
    blocks.push_back({&p.far[f], kFar[f]});
  std::string s = "        XDEF  _Startup, V0, V1, W0, D0, Sub, Rec";
  for (auto &[instructions, prefix] : blocks)
    for (size_t i = 0; i < instructions->size(); ++i)
      s += ", " + prefix + std::to_string(i);
  if (banked)
    s += ", FeEnd";
  s += eight ? "\nVars:   SECTION SHORT\n" : "\nVars:   SECTION\n";
  s += "V0:     DS.B  1\nV1:     DS.B  1\nW0:     DS.W  1\nD0:     DS.B  1\nCode:   SECTION\n_Startup:\n";
  s += family == Family::Pindar  ? "        LDHX  #$0100\n        TXS\n"
       : family == Family::Sabik ? "        RSP\n"
                                 : "        LDS   #$10FF\n";
  // The variables start at 0 (and are used, so that the linker keeps them).
  for (const char *v : {"V0", "V1", "W0", "W0+1", "D0"})
    s += std::string("        CLR   ") + v + "\n";
  s += block(p.main, "L") + "Sub:\n" + block(p.sub, "S") + "Rec:\n" + block(p.rec, "R");
  for (int f = 0; f < 3 && banked; ++f)
    s += std::string("Far") + kFar[f] + ": SECTION\n" + kFar[f] + ":\n" + block(p.far[f], kFar[f]);
  if (banked)
    s += "FeEnd:\n";
  p.source = s;
  p.prm = std::string("LINK prog.abs\nNAMES prog.o END\nSEGMENTS\n") +
          (eight ? "  ROM   = READ_ONLY  0xE000 TO 0xEFFF;\n  RAM   = READ_WRITE 0x0080 TO 0x00BF;\n"
                   "  STACK = READ_WRITE 0x00C0 TO 0x00FF;\n"
                 : "  ROM   = READ_ONLY  0xC000 TO 0xCFFF;\n  RAM   = READ_WRITE 0x1000 TO 0x10BF;\n"
                   "  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n") +
          (banked ? "  PA    = READ_ONLY  0x308000 TO 0x30BEFF;\n  PB    = READ_ONLY  0x318000 TO 0x31BFFF;\n"
                    "  PE    = READ_ONLY  PEFIRST TO 0x30BFFF;\n"
                  : "") +
          "END\nPLACEMENT\n" + (banked ? "  FarFa INTO PA;\n  FarFb INTO PB;\n  FarFe INTO PE;\n" : "") +
          "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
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
  WindowMemory,      // WB or WW at a page window's ends (banked programs): written, or refused whole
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
  // WindowMemory: the bytes a write leaves, or the refusal it reports (and then it writes nothing).
  std::vector<std::pair<uint32_t, uint8_t>> bytes;
  std::string refusal;
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The memory at a page window's ends that the banked sessions write and read: the last bytes of page 0x32's
// window (a page the program does not use) and the bytes around the window's start seen without a page
// (page 0 inside the window). Past the window's end and before its start a page has no memory.
constexpr uint32_t kTailFirst = 0x32BFC0, kTailLast = 0x32BFFF;
constexpr uint32_t kStartFirst = 0x7FF8, kStartLast = 0x8007;

// A write at a window's end: the command, the bytes it leaves, or the address its refusal names.
Step WindowWrite(std::mt19937 &rng) {
  auto pick = [&](int k) { return static_cast<uint32_t>(rng() % static_cast<unsigned>(k)); };
  Step s{};
  s.op = Op::WindowMemory;
  uint32_t value = pick(256);
  auto fill = [&](uint32_t first, uint32_t last) {
    s.lines = "WB " + Hex(first) + ".." + Hex(last) + " " + Hex(value) + "\n";
    for (uint32_t a = first; a <= last; ++a)
      s.bytes.push_back({a, static_cast<uint8_t>(value)});
  };
  auto refused = [&](const std::string &lines, uint32_t at) {
    s.lines = lines;
    s.refusal = "Error while writing memory at " + Hex(at).substr(2) + ": no memory there\n";
  };
  switch (pick(8)) {
  case 0:
    fill(kTailFirst + pick(0x40), kTailFirst + 0x3F); // up to the window's last byte
    break;
  case 1: {
    uint32_t at = kTailFirst + pick(0x40);
    fill(at, at);
    break;
  }
  case 2:
    value = pick(0x10000);
    s.lines = "WW " + Hex(kTailLast - 1) + " " + Hex(value) + "\n";
    s.bytes = {{kTailLast - 1, static_cast<uint8_t>(value >> 8)}, {kTailLast, static_cast<uint8_t>(value)}};
    break;
  case 3:
    fill(kStartFirst + pick(8), kStartLast - pick(8)); // across the window's start, without a page
    break;
  case 4:
    refused("WB " + Hex(kTailLast - 7) + ".." + Hex(kTailLast + 8) + " " + Hex(value) + "\n", kTailLast + 1);
    break;
  case 5:
    refused("WW " + Hex(kTailLast) + " " + Hex(value) + "\n", kTailLast + 1);
    break;
  case 6:
    refused("WB 0x327FFC..0x328003 " + Hex(value) + "\n", 0x327FFC);
    break;
  default:
    // Into the code page past its end: the code must stay as loaded.
    refused("WB 0x30BFF8..0x30C007 " + Hex(value) + "\n", 0x30C000);
    break;
  }
  return s;
}

// Where the points go: the addresses of the instructions that run (all but the main loop's branch back;
// from `firstFar` on, a banked program's far subroutines'), and as indexes into them the calls, the far
// calls (CALL, in the loop and in the pages) and Rec's call of itself.
struct Places {
  std::vector<uint32_t> labels;
  std::vector<int> calls, farCalls;
  int recursive = -1;
  int firstFar = 0;
};

// The sequence of `n` steps at `places`. Without `reset` (the board in EVB mode) no RESET; with `banked`,
// writes at the page window's ends.
std::vector<Step> MakeSteps(std::mt19937 &rng, const Places &places, int n, uint32_t v0, uint32_t w0, bool reset,
                            bool banked) {
  const std::vector<uint32_t> &labels = places.labels;
  auto pick = [&](int k) { return static_cast<int>(rng() % static_cast<unsigned>(k)); };
  auto any = [&](const std::vector<int> &among) {
    return among[static_cast<size_t>(pick(static_cast<int>(among.size())))];
  };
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
  auto step = [](Op op, std::string lines, bool checked, int label = 0, bool temporary = false,
                 uint32_t count = 1) {
    Step s{};
    s.op = op;
    s.lines = std::move(lines);
    s.checked = checked;
    s.label = label;
    s.temporary = temporary;
    s.count = count;
    return s;
  };
  auto clearFirst = [&] {
    if (!list.empty() || !uncertain.empty())
      steps.push_back(step(Op::ClearAll, "BC *\n", false));
    list.clear();
    uncertain.clear();
  };
  auto countPermanents = [&] {
    permanents = 0;
    for (auto &[label, point] : list)
      permanents += point.temporary ? 0 : 1;
  };
  // Half the points of a banked program go into its pages (the labels from `firstFar` on).
  int loop = static_cast<int>(labels.size());
  const int firstFar = places.firstFar;
  auto where = [&] { return banked && pick(2) ? firstFar + pick(loop - firstFar) : pick(loop); };
  auto pointLine = [&](int label, bool temporary, uint32_t count) {
    std::string line = "BS " + Hex(labels[static_cast<size_t>(label)]) + (temporary ? " T" : " P");
    if (count > 1)
      line += " E;cur=" + std::to_string(count) + " inter=" + std::to_string(count) + ";";
    return line + "\n";
  };
  // A call reached by a counting temporary point, and P there.
  auto callThenStepOver = [&](int call, uint32_t count) {
    steps.push_back(step(Op::SetPoint, pointLine(call, true, count), false, call, true, count));
    list[call] = Point{labels[static_cast<size_t>(call)], true, count, count};
    steps.push_back(step(Op::Go, "G\nWAIT 100 ;s\n", true));
    forgetTemporaries();
    steps.push_back(step(Op::StepOver, "P\nWAIT 100 ;s\n", true));
  };
  // Every sequence starts with P at Rec's call of itself at the outermost level, where it returns to
  // itself deeper down before it returns; a banked program's with P at a far call too.
  callThenStepOver(places.recursive, 1);
  if (!places.farCalls.empty())
    callThenStepOver(any(places.farCalls), 1);
  for (int i = 0; i < n; ++i) {
    countPermanents();
    if (banked && pick(6) == 0) {
      steps.push_back(WindowWrite(rng));
      continue;
    }
    Step s{};
    int roll = pick(100);
    if (roll < 28) {
      s.op = Op::SetPoint;
      s.label = where();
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
      s.label = where();
      // Now and then a counting one: the hits that run on come while the debugger places the point.
      s.count = pick(3) == 0 ? 2 : 1;
      s.lines = "G\nWAIT 3 ;s\nBS " + Hex(labels[static_cast<size_t>(s.label)]) + " P" +
                (s.count > 1 ? " E;cur=2 inter=2;" : "") + "\nWAIT 100 ;s\n";
      s.checked = true;
      list[s.label] = Point{labels[static_cast<size_t>(s.label)], false, s.count, s.count};
    } else if (roll < 70) {
      s.op = Op::ClearWhileRunning;
      clearFirst();
      s.label = where();
      std::string at = Hex(labels[static_cast<size_t>(s.label)]);
      s.lines = "BS " + at + " P E;cur=100000 inter=100000;\nG\nWAIT 8 ;s\nBC " + at +
                "\nWAIT 5 ;s\nS\nWAIT 50 ;s\n";
      s.checked = true;
    } else if (roll < 78) {
      // Mostly Rec's call of itself, reached at some depth of the recursion; in a banked program as often
      // a far call in the loop or in a page.
      int kind = pick(6);
      int call = kind < 2                               ? any(places.calls)
                 : kind < 4 && !places.farCalls.empty() ? any(places.farCalls)
                                                        : places.recursive;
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

// Every byte that the DB listings of a text show, in their order, as often as shown: -1 for "??" (memory
// that could not be read).
std::vector<std::pair<uint32_t, int>> Cells(const std::string &text) {
  std::vector<std::pair<uint32_t, int>> cells;
  std::regex row("^([0-9A-F]{4,8}): ((?:[0-9A-F?]{2}[ -])+)");
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row))
      continue;
    uint32_t address = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    std::string hex = m[2].str();
    for (size_t i = 0; i + 1 < hex.size(); i += 3, ++address)
      cells.push_back(
          {address, hex[i] == '?' ? -1 : static_cast<int>(std::stoul(hex.substr(i, 2), nullptr, 16))});
  }
  return cells;
}

// ---- The model ----

class Model {
public:
  // `banked`: the Corla's PPAGE is compared too, and the pc of a point is the paged one. `evb`: the board
  // in EVB mode clears the CCR's I bit at each start, so that its serial receiver can interrupt the
  // program; the bit is not compared.
  Model(Family family, const AbsImage &image, bool banked = false, bool evb = false)
      : family_(family), banked_(banked), image_(image), ccrMask_(evb ? 0xEF : 0xFF) {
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
  // The pc as the debugger names it: inside the program window with its page.
  uint32_t Place() {
    uint32_t pc = core().Pc();
    return banked_ && pc >= kWindowFirst && pc <= kWindowLast ? machine_.Translate(pc) : pc;
  }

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
    std::map<std::string, uint32_t> shown = {
        {"A", c.GetRegister(sim::corla::A)},    {"B", c.GetRegister(sim::corla::B)},
        {"IX", c.GetRegister(sim::corla::X)},   {"IY", c.GetRegister(sim::corla::Y)},
        {"SP", c.GetRegister(sim::corla::SP)},  {"PC", c.Pc()},
        {"CCR", c.GetRegister(sim::corla::CCR)}};
    if (banked_)
      shown["PPAGE"] = c.GetRegister(sim::corla::PPAGE);
    return shown;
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
      if (banked_ && get("PPAGE", v))
        c.SetRegister(sim::corla::PPAGE, v);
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
        uint32_t pc = Place();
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
  bool banked_;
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
    InstallEveryCpu(EXAMPLES_DIR);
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
  Program program = MakeProgram(rng, setup.family, setup.banked);
  const bool eight = EightBit(setup.family);
  testsupport::WriteFile(dir_ / "prog.asm", program.source);
  // programs::Build copies from the programs folder; the generated program is built in place.
  testsupport::RunOptions build;
  build.cwd = dir_.path();
  build.env["XDG_CONFIG_HOME"] = dir_.path();
  for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS", "LINKOPTIONS"})
    build.env[key] = std::nullopt;
  const char *assembler = setup.family == Family::Corla    ? "acorla"
                          : setup.family == Family::Pindar ? "apindar"
                                                           : "asabik";
  std::vector<std::string> options = {"-F2", "prog.asm"};
  if (setup.banked)
    options.insert(options.begin(), "-Mb");
  auto assembled = testsupport::RunProgram(testsupport::BinPath(assembler), options, build);
  if (assembled.status != 0)
    return "seed " + std::to_string(seed) + ": the program does not assemble\n" + program.source +
           assembled.out + assembled.err;
  // A banked program is linked twice: the second time Fe ends on the window's last byte.
  auto link = [&](uint32_t feFirst) {
    std::string prm = program.prm;
    if (size_t at = prm.find("PEFIRST"); at != std::string::npos)
      prm.replace(at, 7, Hex(feFirst));
    testsupport::WriteFile(dir_ / "prog.prm", prm);
    return testsupport::RunProgram(testsupport::BinPath("linker"), {"prog.prm"}, build);
  };
  auto linked = link(0x30BF00);
  if (linked.status == 0 && setup.banked) {
    AbsImage first(testsupport::ReadFile(dir_ / "prog.abs"));
    linked = link(0x30C000 - (first.SymbolValue("FeEnd") - first.SymbolValue("Fe")));
  }
  if (linked.status != 0)
    return "seed " + std::to_string(seed) + ": the program does not link\n" + linked.out + linked.err;
  AbsImage image(testsupport::ReadFile(dir_ / "prog.abs"));
  // The points' places: the instructions that run (the subroutine's only when the main loop calls it, a
  // banked program's far subroutines' last).
  Places places;
  std::vector<uint32_t> &labels = places.labels;
  auto take = [&](const std::vector<Instruction> &instructions, const std::string &prefix, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (instructions[i].call) {
        int at = static_cast<int>(labels.size());
        places.calls.push_back(at);
        if (instructions[i].text.rfind("CALL", 0) == 0)
          places.farCalls.push_back(at);
        if (prefix == "R")
          places.recursive = at;
      }
      labels.push_back(image.SymbolValue(prefix + std::to_string(i)));
    }
  };
  take(program.main, "L", program.main.size() - 1);
  take(program.sub, "S", program.callsSub ? program.sub.size() : 0);
  take(program.rec, "R", program.rec.size());
  places.firstFar = static_cast<int>(labels.size());
  for (int f = 0; f < 3; ++f)
    take(program.far[f], kFar[f], program.far[f].size());
  // The code: the main part, and a banked program's pages.
  std::vector<std::pair<uint32_t, uint32_t>> code;
  uint32_t codeFirst = image.SymbolValue("_Startup");
  for (const auto &p : image.programs)
    if (p.type == 1 && p.filesz > 0 &&
        ((p.vaddr <= codeFirst && codeFirst < p.vaddr + p.filesz) || (setup.banked && p.vaddr > 0xFFFF)))
      code.push_back({p.vaddr, p.vaddr + p.filesz - 1});
  std::map<uint32_t, uint8_t> loaded;
  for (auto [first, last] : code) {
    std::string bytes = image.Loaded(first, last - first + 1);
    for (uint32_t a = first; a <= last; ++a)
      loaded[a] = static_cast<uint8_t>(bytes[a - first]);
  }
  if (setup.banked && image.SymbolValue("FeEnd") != 0x30C000)
    return "seed " + std::to_string(seed) + ": Fe does not end on the window's last byte";
  uint32_t v0 = image.SymbolValue("V0"), w0 = image.SymbolValue("W0"), d0 = image.SymbolValue("D0");
  // The variables and the top of the stack, as deep as the calls go: a stop inside the subroutines is told
  // apart by its return addresses (a far one's by its page too).
  uint32_t stackTop = eight ? 0xFF : 0x10FF, stackShown = 15;
  std::vector<uint32_t> variables = {v0, v0 + 1, w0, w0 + 1, d0};
  for (uint32_t a = stackTop - stackShown; a <= stackTop; ++a)
    variables.push_back(a);
  // The bytes at the window's ends (banked programs), as the writes left them; the ones past the window's
  // ends show as "??".
  std::map<uint32_t, uint8_t> ends;
  if (setup.banked) {
    for (uint32_t a = kTailFirst; a <= kTailLast; ++a)
      ends[a] = 0;
    for (uint32_t a = kStartFirst; a <= kStartLast; ++a)
      ends[a] = 0;
    for (uint32_t a = 0x328000; a <= 0x328007; ++a)
      ends[a] = 0;
  }
  auto missing = [&](uint32_t a) {
    return setup.banked && ((a > kTailLast && a <= kTailLast + 8) || (a >= 0x327FF8 && a <= 0x327FFF) ||
                            (a >= 0x30C000 && a <= 0x30C007));
  };

  std::vector<Step> steps = MakeSteps(rng, places, 14, v0, w0, setup.board != Board::MonitorEvb, setup.banked);
  std::string check = "RD\n";
  if (setup.banked) {
    // Single bytes at the window's end first, the cache as the stop left it; then the ranges.
    check = "DB 0x30BFFF\nDB " + Hex(kTailLast) + "\nRD\nDB " + Hex(kTailFirst) + ".." + Hex(kTailLast + 4) +
            "\nDB 0x327FF8..0x328007\nDB " + Hex(kStartFirst) + ".." + Hex(kStartLast) + "\nDB 0x30BFF0,24\n";
  }
  for (auto [first, last] : code)
    check += "DB " + Hex(first) + ".." + Hex(last) + "\n";
  check +=
      "DB " + Hex(v0) + ".." + Hex(d0) + "\nDB " + Hex(stackTop - stackShown) + ".." + Hex(stackTop) + "\n";
  const std::string window = setup.banked ? "BankWindow 0x8000 0xBFFF 0x30\n" : "";
  std::string script = window + "LOAD prog.abs\nPRINTF(\"@@start\\n\")\n" + check;
  for (size_t i = 0; i < steps.size(); ++i) {
    bool marked = steps[i].checked || steps[i].op == Op::WindowMemory;
    if (marked)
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
                       "\nthe program:\n" + program.source + "the shortest sequence that shows it:\n" +
                       window + "LOAD prog.abs\n";
    for (size_t i = 0; i <= upTo && i < steps.size(); ++i)
      text += steps[i].lines;
    return text + "\nthe transcript:\n" + run.out + run.err;
  };
  // The code as loaded, the bytes at the window's ends as written, and none past the window: in every
  // listing of the text, however often shown; every byte of the code shown.
  auto memoryDiffers = [&](const std::string &text) -> std::string {
    std::set<uint32_t> shown;
    for (auto [a, value] : Cells(text)) {
      int want = -2;
      if (auto it = loaded.find(a); it != loaded.end())
        want = it->second;
      else if (auto e = ends.find(a); e != ends.end())
        want = e->second;
      else if (missing(a))
        want = -1;
      shown.insert(a);
      if (want != -2 && value != want)
        return "the target shows " + (value < 0 ? std::string("??") : Hex(static_cast<uint32_t>(value))) +
               " at " + Hex(a) + " where " +
               (want < 0 ? std::string("there is no memory")
                         : (loaded.count(a) ? "the loaded code is " : "the byte written is ") +
                               Hex(static_cast<uint32_t>(want)));
    }
    for (auto &[a, value] : loaded)
      if (!shown.count(a))
        return "the code at " + Hex(a) + " is not shown";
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

  Model model(setup.family, image, setup.banked, setup.board == Board::MonitorEvb);
  Observed start = Observe(section("start"));
  if (start.registers.empty())
    return failure(0, "no registers after LOAD");
  if (std::string wrong = memoryDiffers(start.text); !wrong.empty())
    return failure(0, "after LOAD " + wrong);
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
    case Op::WindowMemory: {
      // A write says nothing, a refused one says from which address, and writes nothing.
      std::string said = section("b" + std::to_string(i));
      bool refused = said.find("Error") != std::string::npos;
      if (s.refusal.empty() ? refused : said.find("\n" + s.refusal) == std::string::npos)
        return failure(i, "the write at the window's end should " +
                              (s.refusal.empty() ? std::string("be done") : "say: " + s.refusal) + "\n" +
                              said);
      for (auto [a, value] : s.bytes)
        ends[a] = value;
      break;
    }
    default:
      break;
    }
    if (!s.checked)
      continue;
    Observed o = Observe(section(std::to_string(i)));
    std::string during = section("b" + std::to_string(i));
    if (o.registers.empty())
      return failure(i, "no registers after the step (the target did not stop)");
    if (std::string wrong = memoryDiffers(o.text); !wrong.empty())
      return failure(i, wrong);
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
      uint8_t opcode = model.machine().Peek(model.core().Pc());
      bool jsr = opcode == (eight ? 0xCD : 0x16), bsr = opcode == (eight ? 0xAD : 0x07);
      bool far = !eight && opcode == 0x4A; // CALL
      if (jsr || bsr || far) {
        // The call's end: its return address in the caller's frame, or a point inside the call first.
        bool ended = false;
        if (!model.Run(points, model.Place() + (far ? 4 : jsr ? 3 : 2), model.Sp(), &ended))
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
      if (o.registers[setup.banked ? "IP" : "PC"] != at)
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
  if (std::string wrong = memoryDiffers(section("end")); !wrong.empty())
    return failure(steps.size(), "after BC *: " + wrong);
  // A refused write is an error of the command file, which ends with status 1.
  bool refusals = std::any_of(steps.begin(), steps.end(), [](const Step &s) { return !s.refusal.empty(); });
  if (run.status != (refusals ? 1 : 0))
    return failure(steps.size(), "tervala ended with status " + std::to_string(run.status));
  return "";
}

TEST_P(SessionModel, FixedSeeds) {
  const BoardSetup &setup = GetParam();
  uint32_t base = static_cast<uint32_t>(setup.board) * 1000 + (setup.banked ? 500 : 0);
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
