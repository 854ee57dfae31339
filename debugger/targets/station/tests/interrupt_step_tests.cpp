// The source steps and the call chain through interrupts, on generated programs played by the real program
// on the simulated stations: sdcc programs for the Pindar and assembler programs for the Sabik and the
// Corla, whose statements raise the software interrupt (SWI) or which a timer of the station's MCU
// interrupts at generated moments. The session stops in the loop, then steps (STEP, STEPOVER, STEPOUT) and
// runs to the handler, and after every command WHERE shows the chain and DB the interrupt count.
//
// The judge is the program's own run without the debugger: sdcc's simulator shc08 for the SWI programs of
// the Pindar and the Sabik (its state after each instruction), the simulator alone for the Corla and for
// the timer's interrupts (the same timer as the station's). On that run a model of the commands says where
// each stops: STEPOVER at the next start of a statement of the frame it started in (a call and a software
// interrupt run to their return; an interrupt between two instructions is no part of the statement), STEP
// at the next start of a statement in any frame but an interrupt's handler, STEPOUT at the first start of
// a statement once the innermost frame has returned, a run at its breakpoint. The chain at each stop is the
// innermost procedure, then each frame below: a call's and a software interrupt's at their return address
// with the line of the call or SWI, an interrupted one at the interrupted instruction and its line. The
// statements and procedures come from GNU readelf's reading of the debug information.
//
// Fixed seeds run in the suite; INTERRUPT_STEP_SEEDS=n runs n further seeds of each kind,
// INTERRUPT_STEP_SEED=s that seed alone. A failure names its seed, the program and the command that
// differed. Skipped without readelf; the sdcc programs without sdcc, their SWI runs without shc08.
#include "chainfixture.h"

#include "boardplay.h"
#include "debugger/targets/common/tests/programs.h"
#include "linker/tests/absimage.h"
#include "simulator/corla.h"
#include "simulator/machine.h"
#include "simulator/pindar.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using sim::Family;
using stationtest::Board;

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// ---- The program's debug information, as readelf reads it ----

struct Row {
  std::string file;
  int line = 0;
};
struct Procedure {
  std::string name;
  uint32_t low = 0, high = 0;
};
struct DebugInfo {
  std::map<uint32_t, Row> rows; // the starts of statements
  std::vector<Procedure> procedures;
  uint32_t entry = 0;

  const Procedure *At(uint32_t address) const {
    for (const Procedure &p : procedures)
      if (address >= p.low && address < p.high)
        return &p;
    return nullptr;
  }
  bool Starts(uint32_t address) const { return rows.count(address) != 0; }
  // The line of the statement that holds the address: the nearest start at or below it.
  std::optional<Row> Line(uint32_t address) const {
    auto it = rows.upper_bound(address);
    if (it == rows.begin())
      return std::nullopt;
    return std::prev(it)->second;
  }
};

std::optional<DebugInfo> ReadDebugInfo(const std::string &readelf, const std::string &dir,
                                       const std::string &file, std::string &why) {
  testsupport::RunOptions options;
  options.cwd = dir;
  auto lines = testsupport::RunProgram(readelf, {"--debug-dump=decodedline", file}, options);
  auto info = testsupport::RunProgram(readelf, {"--debug-dump=info", file}, options);
  auto header = testsupport::RunProgram(readelf, {"-h", "-s", file}, options);
  if (lines.status != 0 || info.status != 0 || header.status != 0) {
    why = "readelf cannot read " + file + ": " + lines.err + info.err + header.err;
    return std::nullopt;
  }
  DebugInfo d;
  std::smatch m;
  static const std::regex rowLine(R"(^(\S+)\s+(\d+)\s+(0x[0-9a-f]+))"),
      tag(R"(Abbrev Number: \d+ \((\w+)\))"), name(R"(DW_AT_name\s*:\s*(?:\(.*\):\s*)?(\S+))"),
      low(R"(DW_AT_low_pc\s*:\s*(0x[0-9a-f]+))"), high(R"(DW_AT_high_pc\s*:\s*(0x[0-9a-f]+))");
  std::istringstream rows(lines.out);
  for (std::string line; std::getline(rows, line);)
    if (std::regex_search(line, m, rowLine))
      d.rows[uint32_t(std::stoul(m[3].str(), nullptr, 16))] =
          Row{fs::path(m[1].str()).filename().string(), std::stoi(m[2].str())};
  // The subprograms (C's functions, the assembler's labels) with their ranges.
  std::istringstream entries(info.out);
  Procedure p;
  bool inside = false;
  auto close = [&] {
    if (inside && !p.name.empty() && p.high > p.low)
      d.procedures.push_back(p);
    inside = false;
  };
  for (std::string line; std::getline(entries, line);) {
    if (std::regex_search(line, m, tag)) {
      close();
      inside = m[1].str() == "DW_TAG_subprogram" || m[1].str() == "DW_TAG_label"; // an assembler's label
      p = Procedure{};
    } else if (inside && std::regex_search(line, m, name)) {
      p.name = m[1].str();
    } else if (inside && std::regex_search(line, m, low)) {
      p.low = uint32_t(std::stoul(m[1].str(), nullptr, 16));
    } else if (inside && std::regex_search(line, m, high)) {
      p.high = uint32_t(std::stoul(m[1].str(), nullptr, 16));
    }
  }
  close();
  if (std::regex_search(header.out, m, std::regex(R"(Entry point address:\s*(0x[0-9a-f]+))")))
    d.entry = uint32_t(std::stoul(m[1].str(), nullptr, 16));
  if (d.rows.empty() || d.procedures.empty()) {
    why = "no statements or no procedures in " + file + ":\n" + lines.out + info.out;
    return std::nullopt;
  }
  return d;
}

// ---- The program's own run ----

// The state before each instruction: the pc, the stack pointer, the bytes of the instruction there and the
// watched memory. `entered`: the state was reached by the entry of an interrupt that the processor took
// instead of an instruction (the timer's), not by the instruction before.
struct State {
  uint32_t pc = 0, sp = 0;
  uint64_t cycles = 0; // the simulator's count before the instruction
  std::vector<uint8_t> code;
  std::map<uint32_t, uint8_t> memory;
  bool entered = false;
};
using Trace = std::vector<State>;

// What an instruction does to the call chain.
enum class Flow { Other, Call, SoftwareInterrupt, Return };
struct Decoded {
  Flow flow = Flow::Other;
  int length = 1;
};
Decoded Decode(Family family, const std::vector<uint8_t> &code) {
  if (code.empty())
    return {};
  uint8_t op = code[0];
  if (family == Family::Corla) {
    switch (op) {
    case 0x07: // BSR
    case 0x17: // JSR direct
      return {Flow::Call, 2};
    case 0x16: // JSR extended
      return {Flow::Call, 3};
    case 0x4A: // CALL
      return {Flow::Call, 4};
    case 0x3F:
      return {Flow::SoftwareInterrupt, 1};
    case 0x3D: // RTS
    case 0x0B: // RTI
    case 0x0A: // RTC
      return {Flow::Return, 1};
    default:
      return {};
    }
  }
  switch (op) {
  case 0xAD: // BSR
  case 0xBD: // JSR DIR
  case 0xED: // JSR IX1
    return {Flow::Call, 2};
  case 0xCD: // JSR EXT
  case 0xDD: // JSR IX2
    return {Flow::Call, 3};
  case 0xFD: // JSR IX
    return {Flow::Call, 1};
  case 0x83:
    return {Flow::SoftwareInterrupt, 1};
  case 0x81: // RTS
  case 0x80: // RTI
    return {Flow::Return, 1};
  default:
    return {};
  }
}

// The loadable bytes of an image as Intel HEX, for shc08.
std::string IntelHex(const AbsImage &image) {
  std::string text;
  char line[80];
  for (const AbsImage::Program &p : image.programs) {
    if (p.type != 1 || p.filesz == 0)
      continue;
    std::string bytes = image.Loaded(p.vaddr, p.filesz);
    for (size_t at = 0; at < bytes.size(); at += 16) {
      size_t n = std::min<size_t>(16, bytes.size() - at);
      uint32_t address = p.vaddr + uint32_t(at);
      unsigned sum = unsigned(n) + (address >> 8 & 0xFF) + (address & 0xFF);
      std::snprintf(line, sizeof line, ":%02X%04X00", unsigned(n), address & 0xFFFF);
      text += line;
      for (size_t i = 0; i < n; ++i) {
        unsigned b = uint8_t(bytes[at + i]);
        sum += b;
        std::snprintf(line, sizeof line, "%02X", b);
        text += line;
      }
      std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
      text += line;
    }
  }
  return text + ":00000001FF\n";
}

// The trace of shc08 running the Intel HEX file from `entry`: `steps` instructions, each state with the
// bytes of [watchFirst, watchLast].
std::optional<Trace> Shc08Trace(const std::string &shc08, const std::string &dir, const std::string &hex,
                                uint32_t entry, uint32_t watchFirst, uint32_t watchLast, int steps,
                                std::string &why) {
  std::string dump = "dump rom " + Hex(watchFirst) + " " + Hex(watchLast) + " 16\n";
  std::string commands = "fill rom 0 0xffff 0\nfile \"" + hex + "\"\nset error stack off\npc " + Hex(entry) +
                         "\n" + "info registers\n" + dump;
  for (int i = 0; i < steps; ++i)
    commands += "step\n" + dump;
  testsupport::WriteFile(dir + "/trace.sim", commands + "quit\n");
  testsupport::RunOptions options;
  options.cwd = dir;
  options.timeLimitSeconds = 120;
  auto run = testsupport::RunProgram(shc08, {"-b", "-t", "HC08", "-C", "trace.sim"}, options);
  if (run.timedOut || run.out.find("quit") == std::string::npos) {
    why = "shc08 did not run the program: " + run.out.substr(0, 2000) + run.err;
    return std::nullopt;
  }
  // Each state: a register display (its SP), the line of the instruction at the pc with its bytes, then
  // the dump of the watched memory. A step that executed nothing (the first, which loads the file) shows
  // the state once more: it is left out.
  static const std::regex stop(R"(^Stop at 0x[0-9a-f]+: .* stepped (\d+) ticks)"),
      sp(R"(^SP= \$([0-9a-f]{4}))"), instruction(R"(^0x([0-9a-f]{4})\s+(?:\?\s+)?((?:[0-9a-f]{2} )+))"),
      dumped(R"(^0x([0-9a-f]{4})\s+((?:[0-9a-f]{2} )+))");
  Trace trace;
  State state;
  bool open = false, dumping = false;
  std::istringstream in(run.out);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Stop at ", 0) == 0 && std::regex_search(line, m, stop)) {
      open = m[1].str() != "0";
      state = State{};
    } else if (line.rfind("info registers", 0) == 0) {
      open = true;
      state = State{};
    } else if (open && line.rfind("SP= ", 0) == 0 && std::regex_search(line, m, sp)) {
      state.sp = uint32_t(std::stoul(m[1].str(), nullptr, 16));
    } else if (line.rfind("dump rom", 0) == 0) {
      dumping = open;
    } else if (open && !dumping && state.code.empty() && std::regex_search(line, m, instruction)) {
      state.pc = uint32_t(std::stoul(m[1].str(), nullptr, 16));
      std::istringstream bytes(m[2].str());
      for (std::string b; bytes >> b;)
        state.code.push_back(uint8_t(std::stoul(b, nullptr, 16)));
    } else if (dumping && std::regex_search(line, m, dumped)) {
      uint32_t at = uint32_t(std::stoul(m[1].str(), nullptr, 16));
      std::istringstream bytes(m[2].str());
      for (std::string b; bytes >> b; ++at)
        state.memory[at] = uint8_t(std::stoul(b, nullptr, 16));
      if (at > watchLast) {
        trace.push_back(state);
        open = dumping = false;
      }
    }
  }
  if (trace.size() < size_t(steps / 2)) {
    why = "shc08's trace has " + std::to_string(trace.size()) + " states:\n" + run.out.substr(0, 3000);
    return std::nullopt;
  }
  return trace;
}

// The trace of the simulator running the image alone from its entry, with the timer of the station when
// `timer` is given.
Trace SimulatorTrace(Family family, const AbsImage &image, std::optional<sim::InterruptTimer> timer,
                     uint32_t watchFirst, uint32_t watchLast, int steps) {
  sim::Machine machine;
  machine.SetFamily(family);
  for (const AbsImage::Program &p : image.programs) {
    if (p.type != 1 || p.filesz == 0)
      continue;
    std::string bytes = image.Loaded(p.vaddr, p.filesz);
    for (size_t i = 0; i < bytes.size(); ++i)
      machine.Poke(p.vaddr + uint32_t(i), uint8_t(bytes[i]));
  }
  sim::Core &core = *machine.core();
  core.SetPc(image.entry);
  bool vectorFetched = false;
  machine.onCycle = [&](const sim::BusCycle &c) {
    if (timer) {
      timer->OnCycle(core, c);
      if (c.kind == sim::Access::Read && (c.address & 0xFFFF) == timer->vector())
        vectorFetched = true;
    }
  };
  const int sp = family == Family::Corla ? int(sim::corla::SP) : int(sim::pindar::SP);
  auto observe = [&] {
    State s;
    s.pc = core.Pc();
    s.sp = core.GetRegister(sp);
    s.cycles = core.Cycles();
    for (uint32_t i = 0; i < 5; ++i)
      s.code.push_back(machine.Peek(s.pc + i));
    for (uint32_t a = watchFirst; a <= watchLast; ++a)
      s.memory[a] = machine.Peek(a);
    return s;
  };
  Trace trace{observe()};
  for (int i = 0; i < steps; ++i) {
    vectorFetched = false;
    core.Step();
    trace.push_back(observe());
    trace.back().entered = vectorFetched;
  }
  return trace;
}

// ---- The model of the commands on that run ----

struct Frame {
  size_t made = 0;   // the state where it was made: a frame made again at the same depth is another one
  uint32_t back = 0; // where the frame goes on
  uint32_t code = 0; // the code it runs: its call, its SWI, or the interrupted instruction
  uint32_t sp = 0;   // the stack pointer once it goes on
  bool interrupted = false;
};

// A frame of the chain as WHERE shows it.
struct Shown {
  std::string name;
  uint32_t pc = 0;
  std::string file;
  int line = 0;
  bool operator==(const Shown &) const = default;
};
std::string Text(const std::vector<Shown> &chain) {
  std::string text;
  for (const Shown &s : chain)
    text += s.name + " at " + Hex(s.pc) + ", " + s.file + ":" + std::to_string(s.line) + "\n";
  return text;
}

class Model {
public:
  Model(Family family, const Trace &trace, const DebugInfo &info) : trace_(trace), info_(info) {
    // The frames below each state, from the instructions and interrupt entries on the way to it.
    stacks_.resize(trace.size());
    for (size_t t = 0; t + 1 < trace.size(); ++t) {
      std::vector<Frame> stack = stacks_[t];
      const State &s = trace[t];
      if (trace[t + 1].entered) {
        stack.push_back(Frame{t, s.pc, s.pc, s.sp, true});
      } else {
        Decoded d = Decode(family, s.code);
        if (d.flow == Flow::Call || d.flow == Flow::SoftwareInterrupt) {
          uint32_t back = s.pc + uint32_t(d.length);
          stack.push_back(Frame{t, back, d.flow == Flow::Call ? back - 1 : s.pc, s.sp, false});
        } else if (d.flow == Flow::Return && !stack.empty()) {
          stack.pop_back();
        }
      }
      stacks_[t + 1] = std::move(stack);
    }
  }

  size_t size() const { return trace_.size(); }
  const State &at(size_t i) const { return trace_[i]; }

  // G to a breakpoint at `address`: the run starts past it.
  std::optional<size_t> Go(size_t i, uint32_t address) const {
    for (size_t j = i + 1; j < trace_.size(); ++j)
      if (trace_[j].pc == address)
        return j;
    return std::nullopt;
  }

  // STEP (`into`) or STEPOVER from state i.
  std::optional<size_t> Step(size_t i, bool into) const {
    bool moved = false;
    for (size_t j = i + 1; j < trace_.size(); ++j) {
      // The instruction from j - 1 ran in the step's own code (not in an interrupt's handler, and for
      // STEPOVER not in a call).
      if (!trace_[j].entered && Own(i, j - 1, into))
        moved = true;
      if (moved && info_.Starts(trace_[j].pc) && Own(i, j, into))
        return j;
    }
    return std::nullopt;
  }

  // STEPOUT from state i: the run to the innermost frame's return, then STEP from there unless a statement
  // starts there.
  std::optional<size_t> StepOut(size_t i) const {
    if (!Returnable(i))
      return std::nullopt;
    const Frame &f = stacks_[i].back();
    for (size_t k = i + 1; k < trace_.size(); ++k)
      if (trace_[k].pc == f.back && trace_[k].sp >= f.sp)
        return info_.Starts(trace_[k].pc) ? std::optional<size_t>(k) : Step(k, true);
    return std::nullopt;
  }
  // The innermost frame lies below a known procedure's code: STEPOUT has a caller to return to.
  bool Returnable(size_t i) const { return !stacks_[i].empty() && info_.At(stacks_[i].back().code); }

  std::vector<Shown> Chain(size_t i) const {
    std::vector<Shown> chain;
    auto add = [&](uint32_t pc, uint32_t code) {
      const Procedure *p = info_.At(code);
      std::optional<Row> row = info_.Line(code);
      if (!p || !row)
        return false;
      chain.push_back(Shown{p->name, pc, row->file, row->line});
      // The chain ends with the procedure of the program's entry.
      return !(info_.entry >= p->low && info_.entry < p->high);
    };
    if (!add(trace_[i].pc, trace_[i].pc))
      return chain;
    for (auto f = stacks_[i].rbegin(); f != stacks_[i].rend(); ++f)
      if (!add(f->back, f->code))
        break;
    return chain;
  }
  size_t Depth(size_t i) const { return stacks_[i].size(); }
  // An instruction of the step's own frame from state i to state j was SWI.
  bool RaisedSoftwareInterrupt(Family family, size_t i, size_t j) const {
    for (size_t t = i; t < j; ++t)
      if (Own(i, t, false) && !trace_[t + 1].entered &&
          Decode(family, trace_[t].code).flow == Flow::SoftwareInterrupt)
        return true;
    return false;
  }
  // The processor took an interrupt between two instructions on the way from state i to state j; at once,
  // before any instruction (`first`).
  bool TookInterrupt(size_t i, size_t j, bool first) const {
    for (size_t t = i + 1; t <= j && t < trace_.size(); ++t)
      if (trace_[t].entered)
        return true;
      else if (first)
        return false;
    return false;
  }
  bool InHandler(size_t i) const {
    return std::any_of(stacks_[i].begin(), stacks_[i].end(), [](const Frame &f) { return f.interrupted; });
  }

private:
  // State j lies in the frame of a step from state i or in a frame that it returned to: every frame below
  // it was there at i. For STEP also in a call or a software interrupt's handler made since, but not in a
  // handler of an interrupt taken on the way.
  bool Own(size_t i, size_t j, bool into) const {
    const std::vector<Frame> &from = stacks_[i], &stack = stacks_[j];
    size_t kept = 0;
    while (kept < stack.size() && kept < from.size() && stack[kept].made == from[kept].made)
      ++kept;
    if (kept == stack.size())
      return true;
    if (!into)
      return false;
    for (size_t k = kept; k < stack.size(); ++k)
      if (stack[k].interrupted)
        return false;
    return true;
  }

  const Trace &trace_;
  const DebugInfo &info_;
  std::vector<std::vector<Frame>> stacks_;
};

// ---- The generated programs ----

struct Program {
  Family family = Family::Pindar;
  std::string source;            // prog.c or prog.asm
  std::string prm;               // the assembler program's link
  std::string handler;           // the name of the interrupt's handler
  std::string ticks;             // the name of its counter
  std::optional<uint16_t> timer; // the vector of the timer's interrupt; none: the statements raise SWI
};

// An sdcc program for the Pindar: a loop of statements over a few variables, some lines with SWI among
// their statements, calls of a function; the handler counts its runs and may call a function of its own.
// With a timer, the handler is the timer's (vector 0xFFF2) and the program enables the interrupts.
Program SdccProgram(std::mt19937 &rng, bool timer) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  Program p;
  p.handler = "irq_handler";
  p.ticks = "ticks";
  std::ostringstream c;
  c << "volatile unsigned char ticks;\nvolatile unsigned char g0, g1, g2;\n"
       "void bump(void)\n{\n  g2 += 3;\n}\n"
       "unsigned char twice(void)\n{\n  return g0 + g0;\n}\n";
  bool handlerCalls = pick(2);
  c << "void irq_handler(void) __interrupt(" << (timer ? 6 : 1) << ")\n{\n  ticks++;\n"
    << (handlerCalls ? "  bump();\n" : "") << "}\n";
  c << "void main(void)\n{\n  unsigned char i;\n"
    << (timer ? "  __asm__(\"cli\");\n" : "") << "  for (i = 0; i < 200; i++) {\n";
  const char *vars[] = {"g0", "g1", "g2"};
  auto statement = [&] {
    switch (pick(5)) {
    case 0:
      return std::string(vars[pick(3)]) + " += " + std::to_string(1 + pick(9)) + ";";
    case 1:
      return std::string(vars[pick(3)]) + " = " + vars[pick(3)] + " ^ i;";
    case 2:
      return std::string(vars[pick(2)]) + " = twice();";
    case 3:
      return std::string("bump();");
    default:
      return std::string(vars[pick(3)]) + " = ticks + " + std::to_string(pick(5)) + ";";
    }
  };
  int lines = 4 + pick(4), swis = 0;
  for (int l = 0; l < lines; ++l) {
    c << "    ";
    int kind = timer ? 0 : pick(3);
    if (kind == 1 || (!timer && l == lines - 1 && swis == 0)) {
      c << "__asm__(\"swi\");"; // a line of its own
      ++swis;
    } else if (kind == 2) {
      c << statement() << " __asm__(\"swi\"); " << statement(); // inside a line's statements
      ++swis;
    } else {
      c << statement();
    }
    c << "\n";
  }
  c << "  }\n  for (;;)\n    ;\n}\n";
  p.source = c.str();
  if (timer)
    p.timer = 0xFFF2;
  return p;
}

// An assembler program for the Sabik or the Corla: the reset entry calls Main over and over; Main's
// instructions touch registers and variables, some of them SWI, and call Bump; the handler counts its runs
// in Ticks and may call Bump. With a timer, the handler is the timer's (vector 7, 0xFFF0) and the entry
// enables the interrupts.
Program AsmProgram(std::mt19937 &rng, Family family, bool timer) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const bool corla = family == Family::Corla;
  Program p;
  p.family = family;
  p.handler = "Handler";
  p.ticks = "Ticks";
  const std::vector<std::string> pool =
      corla ? std::vector<std::string>{"NOP",    "INCA",   "DECB",        "ABA",         "TAB",
                                       "INX",    "DEY",    "LDAA #$%02X", "ADDA #$%02X", "STAA V0",
                                       "INC V1", "LDD W0", "STD W0"}
            : std::vector<std::string>{"NOP",    "INCA",   "DECX",       "TAX",        "TXA",
                                       "CLRA",   "COMA",   "LDA #$%02X", "ADD #$%02X", "STA V0",
                                       "INC V1", "LDX W0", "STX W0"};
  auto instruction = [&] {
    char text[64];
    std::snprintf(text, sizeof text, pool[size_t(pick(int(pool.size())))].c_str(), unsigned(rng() & 0xFF));
    return std::string(text);
  };
  std::ostringstream s;
  s << "        XDEF  _Startup, Main, Bump, Handler, Ticks\n"
    << (corla ? "Vars:   SECTION\n" : "Vars:   SECTION SHORT\n")
    << "Ticks:  DS.B  1\nV0:     DS.B  1\nV1:     DS.B  1\nW0:     DS.W  1\nCode:   SECTION\n_Startup:\n"
    << (corla ? "        LDS   #$10FF\n" : "        RSP\n");
  for (const char *v : {"Ticks", "V0", "V1", "W0", "W0+1"})
    s << "        CLR   " << v << "\n";
  if (timer)
    s << "        CLI\n";
  s << "        JSR   Main\n        BRA   *-3\nMain:\n";
  int length = 6 + pick(8), swis = 0;
  for (int i = 0; i < length; ++i) {
    int roll = pick(10);
    if (!timer && (roll < 2 || (i == length - 1 && swis == 0))) {
      s << "        SWI\n";
      ++swis;
    } else if (roll < 3) {
      s << "        JSR   Bump\n";
    } else {
      s << "        " << instruction() << "\n";
    }
  }
  s << "        RTS\nBump:\n        INC   V1\n        RTS\nHandler:\n        INC   Ticks\n"
    << (pick(2) ? "        JSR   Bump\n" : "") << "        RTI\n";
  p.source = s.str();
  int vector = timer ? 7 : corla ? 4 : 1;
  p.prm = std::string("LINK prog.abs\nNAMES prog.o END\nSEGMENTS\n") +
          (corla ? "  ROM   = READ_ONLY  0xC000 TO 0xCFFF;\n  RAM   = READ_WRITE 0x1000 TO 0x10BF;\n"
                   "  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n"
                 : "  ROM   = READ_ONLY  0xE000 TO 0xEFFF;\n  RAM   = READ_WRITE 0x0080 TO 0x00BF;\n"
                   "  STACK = READ_WRITE 0x00C0 TO 0x00FF;\n") +
          "END\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
          (corla ? "STACKTOP 0x10FF\n" : "STACKTOP 0x00FF\n") + "VECTOR 0 _Startup\nVECTOR " +
          std::to_string(vector) + " Handler\nMAPFILE ALL\n";
  if (timer)
    p.timer = 0xFFF0;
  return p;
}

// ---- The session ----

// What the sessions of a kind must have shown between them.
struct Covered {
  bool swiStepOver = false;    // STEPOVER of a statement whose SWI ran its handler
  bool handlerWhere = false;   // WHERE in the handler, the interrupted frame below it
  bool handlerStepOut = false; // STEPOUT of the handler
  bool interrupted = false;    // STEP or STEPOVER during which the timer's interrupt was taken
  bool atOnce = false;         // ... taken before the step had executed anything
  void Add(const Covered &o) {
    swiStepOver |= o.swiStepOver;
    handlerWhere |= o.handlerWhere;
    handlerStepOut |= o.handlerStepOut;
    interrupted |= o.interrupted;
    atOnce |= o.atOnce;
  }
};

enum class Op { Go, Step, StepOver, StepOut };
struct Command {
  Op op;
  uint32_t address = 0; // Go's breakpoint
  size_t stop = 0;      // the model's state where it stops
};

class InterruptSteps : public stationtest::StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    readelf_ = testsupport::FindOnPath("readelf");
    if (readelf_.empty())
      GTEST_SKIP() << "readelf is not installed: the statements of the programs are not known";
    InstallEveryCpu(EXAMPLES_DIR);
  }

  std::vector<uint32_t> Seeds(uint32_t base) {
    std::vector<uint32_t> seeds = {base + 1, base + 2};
    if (const char *one = std::getenv("INTERRUPT_STEP_SEED"))
      seeds = {uint32_t(std::strtoul(one, nullptr, 0))};
    if (const char *more = std::getenv("INTERRUPT_STEP_SEEDS"))
      for (int i = 0, n = std::atoi(more); i < n; ++i)
        seeds.push_back(uint32_t(std::random_device{}()));
    return seeds;
  }

  // Builds the program, runs it alone, plays a generated session; the failure's text, or empty. What the
  // session showed goes to `covered`.
  std::string Session(Family family, bool timer, uint32_t seed, Covered &covered);

  std::string readelf_;
};

// A statement of the loop where G stops after the first pass has begun: the program's first breakpoint.
std::optional<uint32_t> LoopPoint(std::mt19937 &rng, const Model &model, const DebugInfo &info) {
  std::vector<uint32_t> starts;
  for (const Procedure &p : info.procedures)
    if (p.name == "main" || p.name == "Main")
      for (auto &[address, row] : info.rows)
        if (address >= p.low && address < p.high)
          starts.push_back(address);
  for (int tries = 0; tries < 20 && !starts.empty(); ++tries) {
    uint32_t address = starts[rng() % starts.size()];
    if (std::optional<size_t> stop = model.Go(0, address); stop && model.Depth(*stop) > 0)
      return address;
  }
  return std::nullopt;
}

// The commands of a session and where each stops: first a breakpoint in the loop, then steps, and now and
// then a run to the handler; STEPOUT where the innermost frame has a caller to return to.
std::vector<Command> MakeCommands(std::mt19937 &rng, const Model &model, const DebugInfo &info,
                                  const Program &program, int count, std::optional<uint32_t> firstPoint,
                                  std::optional<Op> secondOp) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  const Procedure *handler = nullptr;
  for (const Procedure &p : info.procedures)
    if (p.name == program.handler)
      handler = &p;
  std::vector<Command> commands;
  if (!handler)
    return commands;
  std::optional<uint32_t> point = firstPoint ? firstPoint : LoopPoint(rng, model, info);
  std::optional<size_t> at = point ? model.Go(0, *point) : std::nullopt;
  if (at)
    commands.push_back(Command{Op::Go, *point, *at});
  while (at && int(commands.size()) < count) {
    Command c{Op::StepOver};
    int roll = pick(12);
    const Procedure *here = info.At(model.at(*at).pc);
    const bool inHandler = here && here->name == program.handler;
    if (commands.size() == 1 && secondOp) {
      c.op = *secondOp;
    } else if (inHandler && model.Returnable(*at) && pick(2)) {
      c.op = Op::StepOut; // out of the handler, past its RTI
    } else if (std::optional<size_t> over = model.Step(*at, false);
               over && model.RaisedSoftwareInterrupt(program.family, *at, *over) && pick(4)) {
      c.op = Op::StepOver; // over a statement whose SWI runs the handler
    } else if (roll < 2) {
      c = Command{Op::Go, handler->low};
    } else if (roll < 4 && model.Returnable(*at)) {
      c.op = Op::StepOut;
    } else if (roll < 7) {
      c.op = Op::Step;
    }
    std::optional<size_t> stop = c.op == Op::Go        ? model.Go(*at, c.address)
                                 : c.op == Op::StepOut ? model.StepOut(*at)
                                                       : model.Step(*at, c.op == Op::Step);
    // The run must stay within the known part of the program's run, and out of the final loop.
    if (!stop || *stop + 200 >= model.size())
      break;
    c.stop = *stop;
    commands.push_back(c);
    at = stop;
  }
  return commands;
}

std::string InterruptSteps::Session(Family family, bool timer, uint32_t seed, Covered &covered) {
  std::mt19937 rng(seed);
  const bool sdcc = family == Family::Pindar;
  Program program = sdcc ? SdccProgram(rng, timer) : AsmProgram(rng, family, timer);
  const std::string name = sdcc ? "prog.elf" : "prog.abs";
  auto failure = [&](const std::string &what) {
    return "seed " + std::to_string(seed) + ": " + what + "\nthe program:\n" + program.source;
  };
  testsupport::RunOptions build;
  build.cwd = dir_.path();
  build.env["XDG_CONFIG_HOME"] = dir_.path();
  for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS", "LINKOPTIONS"})
    build.env[key] = std::nullopt;
  const std::string sdccOptions = "--code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF --xram-loc 0xA0 ";
  if (sdcc) {
    testsupport::WriteFile(dir_ / "prog.c", program.source);
    auto compiled = testsupport::RunProgram(
        "/bin/sh", {"-c", "sdcc -mhc08 --debug --out-fmt-elf " + sdccOptions + "prog.c"}, build);
    if (compiled.status != 0)
      return failure("sdcc failed: " + compiled.out + compiled.err);
  } else {
    testsupport::WriteFile(dir_ / "prog.asm", program.source);
    testsupport::WriteFile(dir_ / "prog.prm", program.prm);
    auto assembled = testsupport::RunProgram(
        testsupport::BinPath(family == Family::Corla ? "acorla" : "asabik"), {"-F2", "prog.asm"}, build);
    if (assembled.status != 0)
      return failure("the program does not assemble: " + assembled.out + assembled.err);
    auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {"prog.prm"}, build);
    if (linked.status != 0)
      return failure("the program does not link: " + linked.out + linked.err);
  }
  AbsImage image(testsupport::ReadFile(dir_ / name));
  if (!image.valid)
    return failure(name + " cannot be read");
  std::string why;
  std::optional<DebugInfo> info = ReadDebugInfo(readelf_, dir_.path(), name, why);
  if (!info)
    return failure(why);
  const uint32_t ticks = image.SymbolValue(sdcc ? "_" + program.ticks : program.ticks);
  if (ticks == 0xFFFFFFFF)
    return failure("no " + program.ticks + " in the program's symbols");
  const uint32_t watchFirst = ticks, watchLast = ticks;

  // The program's own run: shc08 for a Pindar or Sabik program that raises SWI, else the simulator alone
  // with the station's timer.
  std::optional<sim::InterruptTimer> interruptTimer;
  std::vector<std::string> stationOptions;
  std::optional<uint32_t> firstPoint;
  std::optional<Op> secondOp;
  const int steps = 6000;
  if (program.timer) {
    uint64_t first = 150 + rng() % 400, period = 120 + rng() % 200;
    // Every other seed has the timer's first request come during the instruction before the first
    // breakpoint: the run stops there with the request pending, and the step that follows takes the
    // interrupt before it has executed anything of its statement.
    if (seed % 2) {
      Trace alone = SimulatorTrace(family, image, std::nullopt, watchFirst, watchLast, steps);
      Model plain(family, alone, *info);
      // Not every statement can be interrupted so: the instruction after one that enables the interrupts
      // runs before any interrupt.
      for (int tries = 0; tries < 10 && !secondOp; ++tries) {
        firstPoint = LoopPoint(rng, plain, *info);
        std::optional<size_t> stop = firstPoint ? plain.Go(0, *firstPoint) : std::nullopt;
        for (size_t back = 1; stop && back <= 3 && !secondOp && *stop >= back; ++back) {
          uint64_t candidate = alone[*stop - back].cycles - alone[0].cycles;
          Trace timed = SimulatorTrace(family, image, sim::InterruptTimer(*program.timer, candidate, period),
                                       watchFirst, watchLast, steps);
          Model model(family, timed, *info);
          std::optional<size_t> at = model.Go(0, *firstPoint);
          if (at && *at + 1 < timed.size() && timed[*at + 1].entered) {
            first = candidate;
            secondOp = rng() % 2 ? Op::Step : Op::StepOver;
          }
        }
      }
      if (!secondOp)
        return failure("no moment of the timer lets it interrupt the first stop's statement");
    }
    interruptTimer.emplace(*program.timer, first, period);
    stationOptions = {"--timer",
                      Hex(*program.timer) + "," + std::to_string(first) + "," + std::to_string(period)};
  }
  Trace trace;
  if (family != Family::Corla && !program.timer) {
    std::string shc08 = testsupport::FindOnPath("shc08");
    if (shc08.empty())
      return "skip: shc08 is not installed";
    std::string hex = "prog.ihx";
    if (sdcc) {
      auto made = testsupport::RunProgram(
          "/bin/sh", {"-c", "sdcc -mhc08 --out-fmt-ihx " + sdccOptions + "-o prog.ihx prog.c"}, build);
      if (made.status != 0)
        return failure("sdcc wrote no Intel HEX file: " + made.out + made.err);
    } else {
      testsupport::WriteFile(dir_ / hex, IntelHex(image));
    }
    std::optional<Trace> traced =
        Shc08Trace(shc08, dir_.path(), hex, image.entry, watchFirst, watchLast, steps, why);
    if (!traced)
      return failure(why);
    trace = std::move(*traced);
  } else {
    trace = SimulatorTrace(family, image, interruptTimer, watchFirst, watchLast, steps);
  }
  Model model(family, trace, *info);
  std::vector<Command> commands = MakeCommands(rng, model, *info, program, 24, firstPoint, secondOp);
  if (commands.size() < 4)
    return failure("too few commands for a session (" + std::to_string(commands.size()) + ")");

  // The session: each command after its mark, then the chain and the counter.
  std::string script = "LOAD " + name + "\nBC *\n";
  const std::string show = "WHERE\nDB " + Hex(ticks) + ".." + Hex(ticks) + "\n";
  for (size_t k = 0; k < commands.size(); ++k) {
    const Command &c = commands[k];
    script += "PRINTF(\"@@" + std::to_string(k) + "\\n\")\n";
    switch (c.op) {
    case Op::Go:
      script += "BS " + Hex(c.address) + "\nG\nWAIT 300 ;s\nBC " + Hex(c.address) + "\n";
      break;
    case Op::Step:
      script += "STEP\n";
      break;
    case Op::StepOver:
      script += "STEPOVER\nWAIT 300 ;s\n";
      break;
    case Op::StepOut:
      script += "STEPOUT\nWAIT 300 ;s\n";
      break;
    }
    script += show;
  }
  script += "PRINTF(\"@@end\\n\")\nEXIT\n";
  // The Corla's SOLVO stops on the break opcode that the debugger writes into the code, which the processor
  // executes: an interrupt pending there is taken first, as the hardware does, and the stop comes after
  // its handler. The model stops before: with the timer the Corla plays on the FENNICKA, which stops
  // before the instruction through its breakpoint table.
  const Board board = family == Family::Corla   ? (program.timer ? Board::FennickA : Board::Solvo)
                      : family == Family::Sabik ? Board::SabikFennickA
                                                : Board::PindarFennickC;
  testsupport::RunOptions options = SessionOptions();
  options.env["BPTFILE"] = "OFF";
  auto run = stationtest::PlayOnBoard(dir_.path(), options, board, script, stationOptions);
  if (run.timedOut)
    return failure("the session timed out:\n" + run.out + run.err);
  static const char *kNames[] = {"G", "STEP", "STEPOVER", "STEPOUT"};
  static const std::regex whereLine(R"((\S+) \(.*\) at 0x([0-9A-F]+), (\S+):(\d+))");
  std::string sequence;
  for (size_t k = 0; k < commands.size(); ++k) {
    const Command &c = commands[k];
    sequence += std::string(kNames[int(c.op)]) + (c.op == Op::Go ? " to " + Hex(c.address) : "") + "\n";
    std::string mark = "\n@@" + std::to_string(k) + "\n";
    size_t from = run.out.find(mark);
    size_t to = from == std::string::npos ? from : run.out.find("\n@@", from + mark.size() - 1);
    if (from == std::string::npos)
      return failure("the transcript lacks command " + std::to_string(k) + ":\n" + run.out + run.err);
    std::string section = run.out.substr(from, to == std::string::npos ? to : to - from);
    // The chain WHERE showed: "name (parameters) at 0x..., file:line".
    std::vector<Shown> shown;
    std::istringstream lines(section.substr(
        section.find("!WHERE\n") == std::string::npos ? section.size() : section.find("!WHERE\n") + 7));
    std::smatch m;
    for (std::string line; std::getline(lines, line) && line.rfind("!", 0) != 0;)
      if (std::regex_match(line, m, whereLine))
        shown.push_back(Shown{m[1].str(), uint32_t(std::stoul(m[2].str(), nullptr, 16)), m[3].str(),
                              std::stoi(m[4].str())});
    std::vector<Shown> expected = model.Chain(c.stop);
    const State &state = model.at(c.stop);
    std::map<uint32_t, uint8_t> bytes = programs::DumpBytes(section);
    std::string differs;
    if (shown != expected)
      differs = "WHERE showed\n" + Text(shown) + "where the program's run has\n" + Text(expected);
    else if (!bytes.count(ticks) || bytes[ticks] != state.memory.at(ticks))
      differs = program.ticks + " is " + (bytes.count(ticks) ? std::to_string(bytes[ticks]) : "not shown") +
                ", the program's run has " + std::to_string(state.memory.at(ticks));
    else if (section.find("Error") != std::string::npos)
      differs = "an error";
    if (!differs.empty())
      return failure("after\n" + sequence + differs + "\nthe command's transcript:" + section);
  }
  if (run.status != 0)
    return failure("tervala ended with status " + std::to_string(run.status) + ":\n" + run.out + run.err);
  size_t at = 0;
  for (const Command &c : commands) {
    const Procedure *from = info->At(model.at(at).pc), *to = info->At(model.at(c.stop).pc);
    bool stepped = c.op == Op::Step || c.op == Op::StepOver;
    covered.swiStepOver |= c.op == Op::StepOver && model.RaisedSoftwareInterrupt(family, at, c.stop);
    covered.handlerWhere |= to && to->name == program.handler && model.Chain(c.stop).size() > 1;
    covered.handlerStepOut |= c.op == Op::StepOut && from && from->name == program.handler;
    covered.interrupted |= stepped && model.TookInterrupt(at, c.stop, false);
    covered.atOnce |= stepped && model.TookInterrupt(at, c.stop, true);
    at = c.stop;
  }
  return "";
}

struct Kind {
  const char *name;
  Family family;
  bool timer;
  uint32_t base; // of the fixed seeds
};
constexpr Kind kKinds[] = {
    {"PindarSdccSwi", Family::Pindar, false, 100}, {"PindarSdccTimer", Family::Pindar, true, 200},
    {"SabikSwi", Family::Sabik, false, 300},       {"SabikTimer", Family::Sabik, true, 400},
    {"CorlaSwi", Family::Corla, false, 500},       {"CorlaTimer", Family::Corla, true, 600},
};

void PrintTo(const Kind &kind, std::ostream *out) { *out << kind.name; }

class InterruptStepKinds : public InterruptSteps, public testing::WithParamInterface<Kind> {};

TEST_P(InterruptStepKinds, StepsAndChainsMatchTheProgramsOwnRun) {
  const Kind &kind = GetParam();
  if (kind.family == Family::Pindar && testsupport::FindOnPath("sdcc").empty())
    GTEST_SKIP() << "sdcc is not installed: the C programs cannot be compiled";
  Covered covered;
  for (uint32_t seed : Seeds(kind.base)) {
    std::string failed = Session(kind.family, kind.timer, seed, covered);
    if (failed.rfind("skip: ", 0) == 0)
      GTEST_SKIP() << failed.substr(6);
    ASSERT_EQ(failed, "") << failed;
  }
  if (std::getenv("INTERRUPT_STEP_SEED"))
    return;
  // The fixed seeds show each road of the interrupts.
  EXPECT_TRUE(covered.handlerWhere);
  EXPECT_TRUE(covered.handlerStepOut);
  if (kind.timer) {
    EXPECT_TRUE(covered.interrupted);
    EXPECT_TRUE(covered.atOnce);
  } else {
    EXPECT_TRUE(covered.swiStepOver);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, InterruptStepKinds, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind> &info) {
                           return std::string(info.param.name);
                         });

} // namespace
