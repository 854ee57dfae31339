// stationsim: the station side of the station link, for tests. It listens on a TCP port of the loopback
// address (printing "PORT <n>") or opens a pseudo-terminal (printing "PTY <slave path>"), and answers the
// module's handshake, frames, busy polls and event polls. It holds the MCU: its memory and the processor
// core of its family (the CPU type of the MCU description the debugger sends, else the probe's id), and it
// executes the program. A start runs it, a step executes one instruction; a run goes on between the link's
// exchanges, in step with the MCU's bus clock, until the station's breakpoint opcode at a place where the
// debugger put it (or the Corla's own background instruction), a breakpoint of the station's table, a
// breakpoint or watchpoint of the MCU's breakpoint module, a trigger of the bus analyzer, an illegal opcode
// or a stop, and reports the halt as an event. While armed, the bus analyzer records every bus cycle of the
// program (a word-wide bus on a FENNICKC, byte frames on the other kinds) with its time tag in the clock
// chosen for it, counted from the MCU's cycles. Without a known MCU nothing executes: a run goes on until it
// is stopped.
//
// `stationsim --help` lists the options (kOptions below).
#include "server/link.h"
#include "server/serverdefs.h"
#include "simulator/corla.h"
#include "simulator/machine.h"
#include "simulator/pindar.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace server;

namespace {

struct Rule {
  int commandClass = -1;
  int subCode = -1;
  int dc1 = 0;
  int silent = 0;
  bool nak = false;
  int status = -1;
  int second = -1;
  bool longFrame = false;
  bool badEtx = false;
  bool once = false;
  bool hasData = false;
  std::vector<uint8_t> data;
};

// A routine of the target that the station stands in for: its result bytes are scripted.
struct Applet {
  uint32_t entry = 0;
  int code = -1;
  uint32_t address = 0;
  std::vector<uint8_t> result;
};

struct PendingReply {
  std::vector<uint8_t> payload;
  // The class and sub-code of the command answered (for the log).
  uint8_t command[2] = {};
  int dc1 = 0;
  int silent = 0;
  bool dropOnCancel = false;
  bool longFrame = false;
  bool badEtx = false;
};

struct Station {
  uint8_t modifier = 12;
  uint16_t probe = 0;
  char versions[3][4] = {};
  // The MCU: its memory and its core; without a known family nothing executes.
  sim::Machine machine;
  sim::Pacer pacer;
  bool freeRun = false;
  uint32_t registers[32] = {}; // the registers without a core
  int pcReg = 0;
  uint32_t pc = 0; // the pc without a core
  bool running = false;
  bool asleep = false; // STOP or WAI: the run waits for an interrupt
  // Why a stop was requested during the current instruction (the halt event's flags).
  uint16_t requestedFlags = 0;
  std::map<uint32_t, uint8_t> bpTable;
  // Where the debugger wrote the breakpoint opcode (one or two bytes that begin with it).
  std::set<uint32_t> bpSites;
  uint8_t bpOpcode = 0x83;
  uint32_t bpModule = 0;
  int64_t lastHit = -1;
  std::deque<AsyncEvent> events;
  // --halt-after-stop: the halt at a breakpoint, held back until the next stop request (as though the
  // program met the breakpoint just before the request reached the station).
  bool haltAfterStop = false;
  std::optional<AsyncEvent> heldHalt;
  std::vector<Rule> rules;
  uint8_t mcuInfo[MCUINFO_SIZE] = {};
  uint8_t resetValues[RESETVALUES_SIZE] = {};
  uint8_t hwBreakpoints[HWBREAKPOINTS_SIZE] = {};
  bool boot = false;
  uint8_t idByte = 0;
  uint32_t firmwareAt = 0x4000;
  std::vector<Applet> applets;
  // The emulation map (16 entries) with its automatic chip-select flag, the dual-port map (32 entries),
  // each entry as the link carries it, and the emulation memory size.
  uint8_t emulationMap[16 * 12] = {};
  bool autoConfigure = false;
  uint8_t dualPortMap[32 * 12] = {};
  uint32_t pruSize = 0x40000;
  // The MCU's timers that raise interrupt requests (--timer).
  std::vector<sim::InterruptTimer> timers;
};

Station st;
int io = -1;
FILE *logFile = nullptr;

void Log(const char *what, const uint8_t *bytes, size_t n) {
  if (!logFile)
    return;
  std::fprintf(logFile, "%s", what);
  for (size_t i = 0; i < n; ++i)
    std::fprintf(logFile, " %02X", bytes[i]);
  std::fprintf(logFile, "\n");
  std::fflush(logFile);
}

uint8_t inBuffer[4096];
size_t inPosition = 0, inFilled = 0;

int ReadByte(int timeoutMs) {
  if (inPosition < inFilled)
    return inBuffer[inPosition++];
  pollfd p{io, POLLIN, 0};
  int n = poll(&p, 1, timeoutMs);
  if (n <= 0)
    return n == 0 ? -1 : -2;
  ssize_t r = read(io, inBuffer, sizeof inBuffer);
  if (r <= 0)
    return -2; // closed
  inPosition = 1;
  inFilled = static_cast<size_t>(r);
  return inBuffer[0];
}

void Write(const uint8_t *data, size_t n) {
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(io, data + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
    } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{io, POLLOUT, 0};
      poll(&p, 1, 100);
    } else {
      return;
    }
  }
}
void WriteByte(uint8_t b) { Write(&b, 1); }

bool ParseHex(const std::string &text, std::vector<uint8_t> *out) {
  out->clear();
  if (text.size() % 2)
    return false;
  for (size_t i = 0; i < text.size(); i += 2)
    out->push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
  return true;
}

uint8_t Mem(uint32_t a) { return st.machine.Peek(a); }
void Poke(uint32_t a, uint8_t v) { st.machine.Poke(a, v); }

sim::Core *Cpu() { return st.machine.core(); }

// ---- The MCU ----

// The family of the MCU: the CPU type of the MCU description the debugger sent, else the probe's id (its
// bits 11 to 14 clear: a low byte from 0xC0 to 0xFE is a Corla; 0x0800: bit 10 clear a Sabik, set a Pindar).
std::optional<sim::Family> McuFamily() {
  switch (st.mcuInfo[0]) {
  case 5:
    return sim::Family::Sabik;
  case 8:
    return sim::Family::Pindar;
  case 12:
    return sim::Family::Corla;
  default:
    break;
  }
  uint16_t id = st.probe;
  if ((id & 0x7800) == 0) {
    uint8_t low = id & 0xFF;
    if (low >= 0xC0 && low <= 0xFE)
      return sim::Family::Corla;
  } else if ((id & 0x7800) == 0x0800) {
    return id & 0x400 ? sim::Family::Pindar : sim::Family::Sabik;
  }
  return std::nullopt;
}

bool IsCorla() { return st.machine.family() == sim::Family::Corla; }

// The bus clock: the MCU's clock from its description (8 MHz without one), halved by the Corla and
// quartered by the 8-bit families.
uint64_t BusHertz() {
  uint64_t clock =
      static_cast<uint64_t>(st.mcuInfo[6]) << 24 | st.mcuInfo[7] << 16 | st.mcuInfo[8] << 8 | st.mcuInfo[9];
  if (!clock)
    clock = 8000000;
  return std::max<uint64_t>(1, clock / (IsCorla() ? 2 : 4));
}

void ChooseCore() {
  st.machine.SetFamily(McuFamily());
  st.pacer.SetHertz(st.freeRun ? 0 : BusHertz());
}

// The station's register bits of each family (the register fetch masks the debugger uses) and the core's
// registers they carry.
struct RegisterBit {
  int bit;
  int reg;
};
constexpr RegisterBit kCorlaRegisters[] = {{2, sim::corla::D},  {3, sim::corla::X},  {4, sim::corla::Y},
                                           {5, sim::corla::SP}, {6, sim::corla::PC}, {7, sim::corla::CCR}};
constexpr RegisterBit kPindarRegisters[] = {{0, sim::pindar::A},   {4, sim::pindar::X},
                                            {7, sim::pindar::SP},  {8, sim::pindar::PC},
                                            {9, sim::pindar::CCR}, {12, sim::pindar::H}};

// The core register of a station register bit; -1 when the bit has none.
int CoreRegister(int bit) {
  if (!Cpu())
    return -1;
  auto find = [bit](const auto &table) {
    for (const RegisterBit &r : table)
      if (r.bit == bit)
        return r.reg;
    return -1;
  };
  return IsCorla() ? find(kCorlaRegisters) : find(kPindarRegisters);
}

uint32_t Pc() { return Cpu() ? Cpu()->Pc() : st.pc; }

uint32_t GetRegister(int bit) {
  int reg = CoreRegister(bit);
  if (reg >= 0)
    return Cpu()->GetRegister(reg);
  return bit == st.pcReg && !Cpu() ? st.pc : st.registers[bit];
}

void SetRegister(int bit, uint32_t value) {
  int reg = CoreRegister(bit);
  if (reg >= 0) {
    Cpu()->SetRegister(reg, value);
    return;
  }
  st.registers[bit] = value;
  if (bit == st.pcReg && !Cpu())
    st.pc = value;
}

void SetPc(uint32_t pc) {
  if (Cpu())
    Cpu()->SetPc(pc);
  else
    st.pc = pc;
}

// ---- Run control ----

void QueueHalt(uint16_t flags, uint32_t pc) {
  AsyncEvent e;
  e.kind = 0;
  e.value = flags;
  e.values[0] = pc;
  st.events.push_back(e);
}

void Halted(uint16_t flags, uint32_t pc) {
  st.running = false;
  st.asleep = false;
  if (st.haltAfterStop && (flags & 0x800)) {
    AsyncEvent e;
    e.kind = 0;
    e.value = flags;
    e.values[0] = pc;
    st.heldHalt = e;
    return;
  }
  QueueHalt(flags, pc);
}

// The place in memory of the pc: inside the Corla program window the page of PPAGE goes with it.
uint32_t PcPlace(uint32_t pc) { return pc > 0xFFFF ? pc : st.machine.Translate(pc); }

// Whether the breakpoint module holds a breakpoint at the pc: control 0xEC, the first address at +2 and, with
// the second control 0x40, the second at +4.
bool ModuleBreakpointAt(uint32_t pc) {
  uint32_t m = st.bpModule;
  if (!m || Mem(m) != 0xEC)
    return false;
  auto word = [](uint32_t a) { return static_cast<uint32_t>(Mem(a) << 8 | Mem(a + 1)); };
  uint32_t at = pc & 0xFFFF;
  return word(m + 2) == at || (Mem(m + 1) == 0x40 && word(m + 4) == at);
}

// A hardware breakpoint stops before the instruction, with the pc on it; the breakpoint opcode is taken as
// the processor's break into background (the Corla's pc then stands past it). A trigger of the bus
// analyzer that stops the program on an opcode fetch stops it before that instruction too.
enum class BreakKind { None, Table, Module, Opcode, Analyzer };
BreakKind pendingBreak = BreakKind::None;

bool AnalyzerBreaksBefore(uint32_t place);

bool BreakBefore(uint32_t pc) {
  uint32_t place = PcPlace(pc);
  auto entry = st.bpTable.find(place);
  if (entry != st.bpTable.end() && entry->second)
    pendingBreak = BreakKind::Table;
  else if (ModuleBreakpointAt(pc))
    pendingBreak = BreakKind::Module;
  else if (st.bpSites.count(place) && Mem(place) == st.bpOpcode && !(IsCorla() && st.bpOpcode == 0x00))
    pendingBreak = BreakKind::Opcode; // the Corla's 0x00 is its BGND, which its core executes
  else if (AnalyzerBreaksBefore(place))
    pendingBreak = BreakKind::Analyzer;
  else
    return false;
  return true;
}

// The watchpoint of the breakpoint module: control 0xCC, the range from the word at +2 to the word at +4,
// the second control byte choosing the accesses (0x4F reads, 0x4A writes, 0x40 both).
void ModuleWatch(const sim::BusCycle &c) {
  uint32_t m = st.bpModule;
  if (!m || (c.kind != sim::Access::Read && c.kind != sim::Access::Write) || Mem(m) != 0xCC)
    return;
  uint8_t mode = Mem(m + 1);
  if ((mode == 0x4F && c.kind != sim::Access::Read) || (mode == 0x4A && c.kind != sim::Access::Write))
    return;
  uint32_t first = static_cast<uint32_t>(Mem(m + 2) << 8 | Mem(m + 3));
  uint32_t last = static_cast<uint32_t>(Mem(m + 4) << 8 | Mem(m + 5));
  uint32_t at = c.address & 0xFFFF;
  if (at >= first && at <= last) {
    st.requestedFlags = 0x800;
    Cpu()->RequestStop();
  }
}

// The Corla's background mode leaves the pc past the opcode that entered it.
void EnterBackground(uint32_t pc) {
  uint32_t after = IsCorla() ? pc + 1 : pc;
  SetPc(after);
  Halted(0x800, after);
}

// What ended a step or a run slice, as the station reports it.
void Conclude(sim::Halt halt) {
  uint32_t pc = Pc();
  switch (halt) {
  case sim::Halt::None:
  case sim::Halt::NoCore:
    return;
  case sim::Halt::Breakpoint:
    if (pendingBreak == BreakKind::Opcode) {
      EnterBackground(pc);
    } else if (pendingBreak == BreakKind::Analyzer) {
      Halted(0x40, pc);
    } else {
      if (pendingBreak == BreakKind::Table)
        st.lastHit = PcPlace(pc);
      Halted(0x800, pc);
    }
    pendingBreak = BreakKind::None;
    return;
  case sim::Halt::Background:
    EnterBackground(pc);
    return;
  case sim::Halt::Illegal:
    Halted(0, pc);
    return;
  case sim::Halt::Requested:
    Halted(st.requestedFlags ? st.requestedFlags : 0x80, pc);
    st.requestedFlags = 0;
    return;
  case sim::Halt::Asleep:
    st.asleep = true;
    return;
  }
}

// A start at a known applet's entry: its result bytes are written and it halts at once.
bool RunApplet() {
  for (const Applet &a : st.applets) {
    if (a.entry != Pc() || (a.code >= 0 && Mem(a.entry) != a.code))
      continue;
    for (size_t i = 0; i < a.result.size(); ++i)
      Poke(a.address + static_cast<uint32_t>(i), a.result[i]);
    Halted(0x10, Pc());
    return true;
  }
  return false;
}

void Start() {
  st.heldHalt.reset();
  if (RunApplet())
    return;
  st.running = true;
  st.asleep = false;
  // A run that starts on the breakpoint opcode executes it: the processor breaks at once (the Corla's
  // opcode is its own break into background, which its core executes).
  if (Cpu() && !IsCorla() && st.bpSites.count(PcPlace(Pc())) && Mem(PcPlace(Pc())) == st.bpOpcode) {
    pendingBreak = BreakKind::Opcode;
    Conclude(sim::Halt::Breakpoint);
    return;
  }
  st.machine.BeginRun();
  st.pacer.Start(Cpu() ? Cpu()->Cycles() : 0);
}

// Executes the running program for as long as the bus clock allows now; the milliseconds until it may go on
// (200 when it waits for nothing but the link).
int RunSlice() {
  if (!st.running || st.asleep || !Cpu())
    return 200;
  uint64_t budget = st.pacer.Budget(Cpu()->Cycles(), 20000);
  if (budget)
    Conclude(st.machine.Run(budget));
  if (!st.running || st.asleep)
    return 200;
  return std::min(200, st.pacer.WaitMs(Cpu()->Cycles()));
}

void Step() {
  sim::Halt halt = st.machine.Step();
  // A step reports nothing of its own: its pc is the answer.
  st.requestedFlags = 0;
  if (halt == sim::Halt::Background && IsCorla())
    SetPc(Pc() + 1);
}

void ResetMcu() {
  st.running = false;
  st.asleep = false;
  if (Cpu())
    Cpu()->Reset();
  else
    st.pc = 0;
  // The reset record's GO flag runs the program after the reset.
  if (st.resetValues[1] & 0x02)
    Start();
}

// V,FIRST[,PERIOD]: numbers in C's notation; the vector an address of 16 bits.
std::optional<sim::InterruptTimer> ParseTimer(const std::string &spec) {
  std::vector<uint64_t> numbers;
  size_t at = 0;
  for (;;) {
    size_t comma = spec.find(',', at);
    std::string field = spec.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char *end = nullptr;
    errno = 0;
    uint64_t value = std::strtoull(field.c_str(), &end, 0);
    if (field.empty() || *end || errno || field[0] == '-')
      return std::nullopt;
    numbers.push_back(value);
    if (comma == std::string::npos)
      break;
    at = comma + 1;
  }
  if (numbers.size() < 2 || numbers.size() > 3 || numbers[0] > 0xFFFF)
    return std::nullopt;
  return sim::InterruptTimer(static_cast<uint16_t>(numbers[0]), numbers[1],
                             numbers.size() > 2 ? numbers[2] : 0);
}

// E[:C]=A:HEX: a start at entry E (whose first code byte is C, when given) writes the bytes HEX at A and
// halts there at once, without executing; the first applet that matches runs.
bool ParseApplet(const std::string &spec, Applet *applet) {
  size_t eq = spec.find('='), colon = spec.find(':', eq);
  std::vector<uint8_t> bytes;
  if (eq == std::string::npos || colon == std::string::npos || !ParseHex(spec.substr(colon + 1), &bytes))
    return false;
  std::string head = spec.substr(0, eq);
  size_t codeColon = head.find(':');
  applet->entry = static_cast<uint32_t>(std::strtoul(head.c_str(), nullptr, 16));
  if (codeColon != std::string::npos)
    applet->code = static_cast<int>(std::strtoul(head.c_str() + codeColon + 1, nullptr, 16));
  applet->address =
      static_cast<uint32_t>(std::strtoul(spec.substr(eq + 1, colon - eq - 1).c_str(), nullptr, 16));
  applet->result = bytes;
  return true;
}

// The PRU map commands (class 40): sub-code 1 reads the emulation map, 3 the dual-port map; 0 and 0x80 write
// the emulation map (0x80: automatic chip selects), 2 the dual-port map.
void PruMap(uint8_t sub, const uint8_t *p, size_t n, std::vector<uint8_t> &r) {
  if (sub == 1 || sub == 3) {
    const uint8_t *map = sub == 1 ? st.emulationMap : st.dualPortMap;
    size_t size = sub == 1 ? sizeof st.emulationMap : sizeof st.dualPortMap;
    if (sub == 1)
      r[1] = st.autoConfigure ? 0x80 : 0;
    r.insert(r.end(), map, map + size);
  } else if (sub == 0 || sub == 0x80 || sub == 2) {
    uint8_t *map = sub == 2 ? st.dualPortMap : st.emulationMap;
    size_t size = sub == 2 ? sizeof st.dualPortMap : sizeof st.emulationMap;
    std::memcpy(map, p, std::min(n, size));
    if (sub != 2)
      st.autoConfigure = sub == 0x80;
    for (int i = 0; i < 4; ++i)
      r.push_back(0);
  }
}

// A command payload, read most significant byte first (zero past its end), and the reply it builds.
struct Exchange {
  const uint8_t *p;
  size_t n;
  std::vector<uint8_t> &r;
  uint8_t P8(size_t o) const { return o < n ? p[o] : 0; }
  uint16_t P16(size_t o) const { return static_cast<uint16_t>(P8(o) << 8 | P8(o + 1)); }
  uint32_t P32(size_t o) const { return static_cast<uint32_t>(P16(o)) << 16 | P16(o + 2); }
  void R16(uint16_t v) const {
    r.push_back(static_cast<uint8_t>(v >> 8));
    r.push_back(static_cast<uint8_t>(v));
  }
  void R32(uint32_t v) const {
    R16(static_cast<uint16_t>(v >> 16));
    R16(static_cast<uint16_t>(v));
  }
};

bool AnalyzerCommand(uint8_t cls, uint8_t sub, const uint8_t *p, size_t n, std::vector<uint8_t> &r);

// Executes one command payload; answers the reply payload (status, second status, data).
std::vector<uint8_t> Execute(const std::vector<uint8_t> &cmd) {
  uint8_t cls = cmd[0], sub = cmd[1];
  const uint8_t *p = cmd.data() + 2;
  size_t n = cmd.size() - 2;
  std::vector<uint8_t> r(2, 0);
  r.reserve(MAX_REPLY_PAYLOAD);
  if (AnalyzerCommand(cls, sub, p, n, r))
    return r;
  Exchange x{p, n, r};
  switch (cls) {
  case 0:
    if (sub == 0) {
      r[1] = st.modifier;
      r.insert(r.end(), st.versions[0], st.versions[0] + 4);
      x.R16(0);
      r.insert(r.end(), st.versions[1], st.versions[1] + 4);
      x.R16(0);
      r.insert(r.end(), st.versions[2], st.versions[2] + 4);
      x.R16(st.probe);
    } else if (sub == 1) {
      std::memcpy(st.mcuInfo, p, std::min(n, MCUINFO_SIZE));
      ChooseCore();
    } else if (sub == 2) {
      r.insert(r.end(), st.mcuInfo, st.mcuInfo + MCUINFO_SIZE);
    }
    break;
  case 3: { // write memory: count less one bytes at the address, the data repeated over them (a fill)
    uint32_t a = x.P32(2);
    size_t length = n > 8 ? n - 8 : 0;
    size_t count = length ? static_cast<size_t>(x.P16(6)) + 1 : 0;
    // A byte that takes the opcode keeps its site: a word written over two neighbouring breakpoints
    // leaves the second one's first byte.
    for (size_t i = 0; i < count; ++i) {
      Poke(a + static_cast<uint32_t>(i), p[8 + i % length]);
      if (p[8 + i % length] != st.bpOpcode)
        st.bpSites.erase(st.machine.Translate(a + static_cast<uint32_t>(i)));
    }
    // The debugger places a breakpoint by writing the opcode alone (or as the first byte of a word).
    if ((count == 1 || count == 2) && p[8] == st.bpOpcode)
      st.bpSites.insert(st.machine.Translate(a));
    x.R32(0);
    break;
  }
  case 4: { // read memory
    uint32_t a = x.P32(2);
    uint16_t k = x.P16(6);
    if (k > MAX_REPLY_PAYLOAD - 9)
      k = MAX_REPLY_PAYLOAD - 9;
    x.R32(0);
    x.R16(k);
    for (uint32_t i = 0; i <= k; ++i)
      r.push_back(Mem(a + i));
    break;
  }
  case 5: { // move memory: source, length, destination; overlapping ranges move as a whole
    uint32_t from = x.P32(0), length = x.P32(4), to = x.P32(8);
    std::vector<uint8_t> bytes;
    bytes.reserve(std::min<uint32_t>(length, 0x100000));
    for (uint32_t i = 0; i < length && i < 0x100000; ++i)
      bytes.push_back(Mem(from + i));
    for (size_t i = 0; i < bytes.size(); ++i) {
      Poke(to + static_cast<uint32_t>(i), bytes[i]);
      st.bpSites.erase(st.machine.Translate(to + static_cast<uint32_t>(i)));
    }
    x.R32(0);
    break;
  }
  case 9:
    if (sub == 0x80)
      r.insert(r.end(), st.resetValues, st.resetValues + RESETVALUES_SIZE);
    else {
      std::memcpy(st.resetValues, p, std::min(n, RESETVALUES_SIZE));
      ResetMcu();
    }
    break;
  case 11: // start (mode bit 0 clear: at the address given)
    if (!(sub & 1))
      SetPc(x.P32(0));
    Start();
    break;
  case 12: // stop: halts in place
    if (st.running)
      Halted(0x80, Pc());
    else if (st.heldHalt) {
      st.events.push_back(*st.heldHalt);
      st.heldHalt.reset();
    }
    break;
  case 13: // step: one instruction; the answer is the new pc
    if (st.running) {
      r[0] = 6;
      break;
    }
    Step();
    x.R32(Pc());
    break;
  case 14:
    r.insert(r.end(), st.hwBreakpoints, st.hwBreakpoints + HWBREAKPOINTS_SIZE);
    break;
  case 15:
    std::memcpy(st.hwBreakpoints, p, std::min(n, HWBREAKPOINTS_SIZE));
    break;
  case 31:
    // The registers are reached only while the program is stopped.
    if ((sub == 1 || sub == 2) && st.running && Cpu()) {
      r[0] = 6;
    } else if (sub == 1 || sub == 2) {
      uint32_t mask = x.P32(0);
      if (sub == 1)
        x.R32(mask);
      size_t k = 0;
      for (int i = 0; i < 32; ++i) {
        if (!(mask & (1u << i)))
          continue;
        if (sub == 1)
          x.R32(GetRegister(i));
        else
          SetRegister(i, x.P32(4 + 4 * k++));
      }
    }
    break;
  case 32: // the emulation memory size (the other sub-codes answer nothing)
    if (sub == 2)
      x.R32(st.pruSize);
    break;
  case 40:
    PruMap(sub, p, n, r);
    break;
  case 47: { // message: every value comes back one higher
    uint16_t count = x.P16(0);
    x.R16(count);
    for (uint16_t i = 0; i < count; ++i)
      x.R32(x.P32(2 + 4u * i) + 1);
    break;
  }
  case 50:
    if (sub == STATION_TABLE_EMPTY) {
      st.bpTable.clear();
    } else if (sub == 1) {
      if (x.P8(0))
        st.bpTable[x.P32(1)] = x.P8(0);
      else
        st.bpTable.erase(x.P32(1));
    } else {
      uint32_t a = x.P32(0);
      auto it = st.bpTable.find(a);
      x.R32(it == st.bpTable.end() ? 0 : it->second);
      if (st.lastHit == static_cast<int64_t>(a))
        r[1] = 1;
    }
    break;
  default:
    break;
  }
  return r;
}

// ---- The bus analyzer, the memory test and the emulator signals ----

struct Analyzer {
  uint8_t triggers[4 * 28] = {};
  uint8_t sequenceMode = 0, sequenceCode = 0;
  uint16_t sequenceCount = 1;
  uint8_t clockSource = 0;
  uint16_t clockValue = 0;
  bool armed = false;
  uint8_t search[24] = {};
  bool searchNegated = false;
  struct Frame {
    uint32_t address, status, time;
    uint16_t data, flags;
  };
  std::deque<Frame> frames;
  // The recording of the program's cycles: arming starts a new one with its first cycle; its time tags
  // count from the cycle at which it began.
  bool fresh = false;
  uint64_t firstCycle = 0;
  // The word-wide bus of a FENNICKC: the word last fetched for the program and the number of its frame
  // among all the frames recorded (the oldest may have gone).
  bool wordValid = false;
  uint32_t word = 0;
  uint64_t wordFrame = 0, recorded = 0;
  uint16_t sequenceHits = 0;
  bool testFails = false;
  uint32_t test[5] = {}; // failed at, written, read, type, pass count
  uint16_t signals = 0, csMask = 0;
  uint32_t gates = 0;
};
Analyzer ana;

uint32_t Be32(const uint8_t *p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

constexpr size_t kMaxFrames = 65535;

bool IsFennickC() { return st.modifier <= 1; }
// SOLVO, FENNICKC, PRYDE and XSOLVO: the kinds that take no breakpoint table of their own.
bool OpcodeSwapStation() {
  return st.modifier <= 3 || st.modifier == 48 || st.modifier == 96;
}
bool IsFennickA() { return st.modifier == 4 || st.modifier == 16; }
// The FENNICKA and the FENNICKD stop on a trigger whose entry asks for it; the others when the sequence
// that stops has seen its count of triggers.
bool StopsOnEntries() { return IsFennickA() || st.modifier == 8 || st.modifier == 32; }

// Ticks of the time-tag clock for a number of bus cycles: the clock code's oscillator (its low three bits:
// a FENNICKC counts 40, 20, 10, 5, 2 or 1 MHz, the others 16, 8, 4, 2 or 1 MHz), the program clock of
// 500000 / divider Hz, or the bus cycles themselves (the bus clock and an external clock).
uint64_t Ticks(uint64_t cycles) {
  static constexpr uint64_t kFennickC[] = {40000000, 20000000, 10000000, 5000000, 2000000, 1000000, 0, 1};
  static constexpr uint64_t kOthers[] = {16000000, 8000000, 4000000, 2000000, 1000000, 0, 1, 0};
  uint8_t row = ana.clockSource & 7;
  uint64_t hertz = IsFennickC() ? kFennickC[row] : kOthers[row];
  if (hertz == 1) // the program clock
    hertz = 500000 / std::max<uint16_t>(1, ana.clockValue);
  if (!hertz)
    return cycles;
  return cycles * hertz / BusHertz();
}

// Whether trigger entry i (28 bytes as the link carries them) matches a frame; a range's upper bounds are
// in the next entry.
bool TriggerMatches(int i, const Analyzer::Frame &f) {
  const uint8_t *t = ana.triggers + 28 * i;
  const uint8_t *next = i < 3 ? t + 28 : nullptr;
  uint32_t mask = Be32(t + 4), dataMask = Be32(t + 12);
  bool address, data;
  if (next && (next[25] & 0x81) == 0x81) {
    address = (f.address & mask) >= (Be32(t) & mask) && (f.address & mask) <= (Be32(next) & mask);
    data =
        (f.data & dataMask) >= (Be32(t + 8) & dataMask) && (f.data & dataMask) <= (Be32(next + 8) & dataMask);
  } else {
    address = ((f.address ^ Be32(t)) & mask) == 0;
    data = ((f.data ^ Be32(t + 8)) & dataMask) == 0;
  }
  bool status = ((f.status ^ Be32(t + 16)) & Be32(t + 20)) == 0;
  return (address && data && status) != (t[24] != 0);
}

// Whether the byte frame records the fetch of an opcode (the *LIR line low).
bool OpcodeFetch(const Analyzer::Frame &f) { return !(f.status & 0x40); }

// Whether trigger entry i stops the program on the frame by itself (the FENNICKA's and the FENNICKD's
// entries that ask for it).
bool EntryStops(int i, const Analyzer::Frame &f) {
  const uint8_t *t = ana.triggers + 28 * i;
  return StopsOnEntries() && (t[25] & 0xC1) == 0xC0 && TriggerMatches(i, f);
}

// The events of a new frame: entry i's event line (active low) for each enabled entry that matches, and the
// stop of the program when the analyzer is set to stop on it. An entry that stops on an opcode fetch has
// stopped the program before the instruction (AnalyzerBreaksBefore), or lets the instruction on which a run
// or a step resumes go.
void Trigger(Analyzer::Frame &f) {
  bool stop = false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t *t = ana.triggers + 28 * i;
    if (!(t[25] & 0x80) || (t[25] & 0x01) || !TriggerMatches(i, f))
      continue;
    f.flags = static_cast<uint16_t>(f.flags & ~(0x08u << i));
    if (StopsOnEntries()
            ? (t[25] & 0x40) != 0 && !OpcodeFetch(f)
            : ana.sequenceMode == 1 && ++ana.sequenceHits >= std::max<uint16_t>(1, ana.sequenceCount))
      stop = true;
  }
  if (stop && Cpu()) {
    st.requestedFlags = 0x40;
    Cpu()->RequestStop();
  }
}

void AddFrame(Analyzer::Frame f) {
  Trigger(f);
  if (ana.frames.size() >= kMaxFrames)
    ana.frames.pop_front();
  ana.frames.push_back(f);
  ++ana.recorded;
}

// The logic clips of a FENNICKA, on the high address lines of a banked MCU: clips 0 to 3 see the address
// bits 17 to 20 (of the address with the page of a bank window in bits 16 to 23), clip 4 an address above
// 0xFFFFF.
uint32_t Clips(uint32_t address) { return (address >> 17 & 0xF) | (address > 0xFFFFF ? 0x10u : 0u); }

// The frame of one bus cycle on the byte-wide bus of a station other than the FENNICKC. Status: 0x80 read,
// 0x30 address and data strobes, 0x40 the *LIR line (low on the fetch of an opcode). On a FENNICKA the
// logic clips take bits 0 to 4 (in place of the address strobe), and the status also carries the address's
// bits 16 to 23 (in bits 8 to 15) and the time tag's bits 16 to 23 (in bits 16 to 23) beside the 16 bits of
// each in the frame.
Analyzer::Frame ByteFrame(const sim::BusCycle &c, uint32_t tick) {
  bool read = c.kind != sim::Access::Write;
  uint32_t status = (read ? 0x80u : 0u) | (IsFennickA() ? 0x20u | Clips(c.address) : 0x30u);
  if (c.kind != sim::Access::Opcode)
    status |= 0x40;
  uint32_t address = c.address, time = tick;
  if (IsFennickA()) {
    status |= (c.address >> 16 & 0xFF) << 8 | (tick >> 16 & 0xFF) << 16;
    address &= 0xFFFF;
    time &= 0xFFFF;
  }
  uint16_t flags = static_cast<uint16_t>(0x78 | (c.kind == sim::Access::Opcode ? 0x1 : 0));
  return Analyzer::Frame{address, status, time, c.data, flags};
}

// One bus cycle of the program while the analyzer is armed. Status: 0x80 read, 0x30 address and data
// strobes, 0x40 the freeze line on a FENNICKC (low), the *LIR line elsewhere (ByteFrame).
void RecordCycle(const sim::BusCycle &c) {
  if (ana.fresh) {
    ana.frames.clear();
    ana.fresh = false;
    ana.wordValid = false;
    ana.recorded = 0;
    ana.sequenceHits = 0;
    ana.firstCycle = c.cycle;
  }
  uint32_t tick = static_cast<uint32_t>(Ticks(c.cycle - ana.firstCycle));
  bool read = c.kind != sim::Access::Write;
  bool fetch = c.kind == sim::Access::Opcode || c.kind == sim::Access::Program;
  uint32_t status = (read ? 0x80u : 0u) | 0x30u;
  if (IsFennickC()) {
    if (fetch) {
      uint32_t word = c.address & ~1u;
      if (!ana.wordValid || word != ana.word) {
        uint16_t data = static_cast<uint16_t>(st.machine.Peek(word) << 8 | st.machine.Peek(word + 1));
        AddFrame(Analyzer::Frame{word, status, tick, data, 0x78 | 0x2});
        ana.word = word;
        ana.wordValid = true;
        ana.wordFrame = ana.recorded - 1;
      }
      // An instruction that starts in the word: bit 0 at its first byte, bit 2 at its second.
      uint64_t oldest = ana.recorded - ana.frames.size();
      if (c.kind == sim::Access::Opcode && ana.wordFrame >= oldest)
        ana.frames[static_cast<size_t>(ana.wordFrame - oldest)].flags |=
            (c.address & 1) && IsCorla() ? 0x4 : 0x1;
      return;
    }
    uint16_t data = c.address & 1 ? c.data : static_cast<uint16_t>(c.data << 8);
    AddFrame(Analyzer::Frame{c.address, status, tick, data, 0x78});
    return;
  }
  AddFrame(ByteFrame(c, tick));
}

// Before each instruction of a run: whether a trigger entry stops the program on the fetch of its opcode at
// `place`; the fetch is then recorded (with its events), and the instruction is not executed.
bool AnalyzerBreaksBefore(uint32_t place) {
  if (!ana.armed || !StopsOnEntries() || IsFennickC() || !Cpu())
    return false;
  sim::BusCycle fetch{place, Mem(place), sim::Access::Opcode, Cpu()->Cycles()};
  Analyzer::Frame f = ByteFrame(fetch, 0);
  for (int i = 0; i < 4; ++i)
    if (EntryStops(i, f)) {
      RecordCycle(fetch);
      return true;
    }
  return false;
}

// A frame of a program of one-byte instructions upwards from 0x8000: every third frame fetches the next
// opcode (INX, DEX, NOP, INY in turn), the two between read and write data at 0x0800 on (the *LIR line
// high); event A every tenth frame and event C every 25th (active low).
Analyzer::Frame TraceFrame(uint32_t i) {
  static constexpr uint16_t kOpcodes[] = {0x08, 0x09, 0xA7, 0x02};
  uint16_t flags = 0x78;
  if (i % 10 == 0)
    flags &= static_cast<uint16_t>(~0x08);
  if (i % 25 == 0)
    flags &= static_cast<uint16_t>(~0x20);
  bool fetch = i % 3 == 0;
  uint32_t status = (fetch || i % 3 == 1 ? 0x80 : 0) | 0x30 | (fetch ? 0 : 0x40) | ((i & 0xFF) << 8);
  uint32_t address = fetch ? 0x8000 + i / 3 : 0x0800 + i;
  uint16_t data = fetch ? kOpcodes[(i / 3) % 4] : static_cast<uint16_t>(i & 0xFF);
  return Analyzer::Frame{address, status, 40 * i, data, flags};
}

bool EventAt(const Analyzer::Frame &f, uint16_t mask) { return ((~f.flags >> 3) & mask & 0xF) != 0; }

bool PatternAt(const Analyzer::Frame &f) {
  const uint8_t *s = ana.search;
  bool match = ((f.address ^ Be32(s)) & Be32(s + 4)) == 0 && ((f.data ^ Be32(s + 8)) & Be32(s + 12)) == 0 &&
               ((f.status ^ Be32(s + 16)) & Be32(s + 20)) == 0;
  return match != ana.searchNegated;
}

// The nearest frame from `start` in the direction (bit 4: backward) that satisfies the test; 0xFFFF none.
template <class Test> uint16_t Search(uint8_t direction, uint16_t start, Test test) {
  int64_t n = static_cast<int64_t>(ana.frames.size());
  int step = (direction & 0x10) ? -1 : 1;
  for (int64_t i = start; i >= 0 && i < n; i += step)
    if (test(ana.frames[static_cast<size_t>(i)]))
      return static_cast<uint16_t>(i);
  return 0xFFFF;
}

// The analyzer's, the memory test's and the signals' commands; false for every other command.
bool AnalyzerCommand(uint8_t cls, uint8_t sub, const uint8_t *p, size_t n, std::vector<uint8_t> &r) {
  Exchange x{p, n, r};
  switch (cls) {
  case 8: // memory test
    if (ana.testFails && (sub == 0 || sub == 4)) {
      r[1] = 1;
      x.R32(ana.test[0]);
      x.R32(ana.test[1]);
      x.R32(ana.test[2]);
      x.R16(static_cast<uint16_t>(ana.test[3]));
      x.R16(1);
      x.R32(ana.test[4]);
    }
    return true;
  case 10:
    if (sub == 1) {
      ana.signals = x.P16(0);
      ana.csMask = x.P16(2);
      ana.gates = x.P32(4);
    } else {
      x.R16(ana.signals);
      x.R16(ana.csMask);
      x.R32(ana.gates);
    }
    return true;
  case 16:
    r.insert(r.end(), ana.triggers, ana.triggers + sizeof ana.triggers);
    return true;
  case 17:
    std::memcpy(ana.triggers, p, std::min(n, sizeof ana.triggers));
    return true;
  case 18:
    r[1] = ana.sequenceMode;
    x.R16(ana.sequenceCount);
    r.push_back(ana.sequenceCode);
    return true;
  case 19:
    ana.sequenceMode = sub;
    ana.sequenceCount = x.P16(0);
    ana.sequenceCode = x.P8(2);
    return true;
  case 20:
    r.push_back(0);
    r.push_back(ana.clockSource);
    x.R16(ana.clockValue);
    return true;
  case 21:
    ana.clockSource = x.P8(1);
    ana.clockValue = x.P16(2);
    return true;
  case 22:
  case 23:
    ana.armed = cls == 22;
    ana.fresh = ana.armed;
    return true;
  case 24: // information: state, frame count, trigger frame, version
    r[1] = ana.armed ? 1 : 0;
    x.R16(static_cast<uint16_t>(ana.frames.size()));
    x.R16(0);
    r.push_back(0);
    r.push_back(1);
    return true;
  case 25:
    x.R16(0);
    return true;
  case 26: { // frames
    uint16_t first = x.P16(0), count = x.P16(2);
    for (uint32_t i = first; i < uint32_t(first) + count && i < ana.frames.size() && r.size() < 2 + 32 * 16;
         ++i) {
      const Analyzer::Frame &f = ana.frames[i];
      x.R32(f.address);
      x.R16(f.data);
      x.R16(f.flags);
      if (sub != 0) {
        x.R32(f.status);
        x.R32(f.time);
      }
    }
    return true;
  }
  case 28:
    if (sub == 2 || sub == 0x82) {
      std::memcpy(ana.search, p, std::min(n, sizeof ana.search));
      ana.searchNegated = sub == 0x82;
    } else if (sub == 1) {
      r[1] = ana.searchNegated ? 0x80 : 0;
      r.insert(r.end(), ana.search, ana.search + sizeof ana.search);
    } else if (sub & 0x8) {
      uint16_t start = x.P16(0), mask = x.P16(2);
      x.R16(Search(sub, start, [&](const Analyzer::Frame &f) { return EventAt(f, mask); }));
      x.R16(0);
    } else if (sub & 0x4) {
      x.R16(Search(sub, x.P16(0), PatternAt));
      x.R16(0);
    }
    return true;
  default:
    return false;
  }
}

// The options of the analyzer and the signals; false when the option is not one of them.
bool AnalyzerOption(const std::string &a, const std::string &value, bool *bad) {
  auto numbers = [&](size_t count, uint32_t *out) {
    size_t pos = 0;
    for (size_t k = 0; k < count; ++k) {
      char *end = nullptr;
      out[k] = static_cast<uint32_t>(std::strtoul(value.c_str() + pos, &end, 16));
      pos = static_cast<size_t>(end - value.c_str());
      if (k + 1 < count) {
        if (pos >= value.size() || value[pos] != ',')
          return false;
        ++pos;
      }
    }
    return pos == value.size();
  };
  uint32_t v[5] = {};
  if (a == "--trace") {
    long count = std::strtol(value.c_str(), nullptr, 0);
    if (count < 0 || count > 65535)
      *bad = true;
    for (long i = 0; i < count && !*bad; ++i)
      ana.frames.push_back(TraceFrame(static_cast<uint32_t>(i)));
  } else if (a == "--frame") {
    // A recording of the program's own cycles replaces these frames once it begins.
    if (!numbers(5, v) || ana.frames.size() >= 65535)
      *bad = true;
    else
      ana.frames.push_back(
          Analyzer::Frame{v[0], v[3], v[4], static_cast<uint16_t>(v[1]), static_cast<uint16_t>(v[2])});
  } else if (a == "--memtest") {
    *bad = !numbers(5, ana.test);
    ana.testFails = true;
  } else if (a == "--reset-values") {
    std::vector<uint8_t> bytes;
    *bad = !ParseHex(value, &bytes) || bytes.size() != RESETVALUES_SIZE;
    if (!*bad)
      std::memcpy(st.resetValues, bytes.data(), RESETVALUES_SIZE);
  } else if (a == "--signals") {
    *bad = !numbers(3, v);
    ana.signals = static_cast<uint16_t>(v[0]);
    ana.csMask = static_cast<uint16_t>(v[1]);
    ana.gates = v[2];
  } else {
    return false;
  }
  return true;
}

const Rule *FindRule(uint8_t cls, uint8_t sub) {
  for (auto &rule : st.rules)
    if (rule.commandClass == cls && (rule.subCode < 0 || rule.subCode == sub))
      return &rule;
  return nullptr;
}

void UseRule(const Rule *rule) {
  if (!rule || !rule->once)
    return;
  for (auto it = st.rules.begin(); it != st.rules.end(); ++it)
    if (&*it == rule) {
      st.rules.erase(it);
      return;
    }
}

// Reads one frame after our ACK of the other side's ENQ; false when it is bad.
bool ReadFrame(std::vector<uint8_t> *payload) {
  int b = ReadByte(1000);
  if (b != STX)
    return false;
  int hi = ReadByte(1000), lo = ReadByte(1000);
  if (hi < 0 || lo < 0)
    return false;
  size_t n = static_cast<size_t>(hi << 8 | lo);
  payload->clear();
  for (size_t i = 0; i < n; ++i) {
    b = ReadByte(1000);
    if (b < 0)
      return false;
    payload->push_back(static_cast<uint8_t>(b));
  }
  int sum = ReadByte(1000), etx = ReadByte(1000);
  std::vector<uint8_t> whole = {STX, static_cast<uint8_t>(hi), static_cast<uint8_t>(lo)};
  whole.insert(whole.end(), payload->begin(), payload->end());
  whole.push_back(static_cast<uint8_t>(sum));
  whole.push_back(static_cast<uint8_t>(etx));
  Log("FRAME", whole.data(), whole.size());
  return sum == FrameChecksum(payload->data(), n) && etx == ETX;
}

// Sends a frame of ours (ENQ, wait ACK, frame, read the answer). True when the module acknowledged it. A
// reply to a command (`command`: its class and sub-code) is logged as "REPLY" before it goes out and as
// "ANSWERED" once the module acknowledged it: a station that dies between the two may or may not have
// answered, one without the first line never did.
bool SendOwnFrame(const std::vector<uint8_t> &payload, bool longFrame, bool badEtx,
                  const uint8_t *command = nullptr) {
  WriteByte(ENQ);
  if (ReadByte(1000) != ACK)
    return false;
  if (command)
    Log("REPLY", command, 2);
  std::vector<uint8_t> frame;
  if (longFrame) {
    std::vector<uint8_t> big(2000, 0);
    frame = BuildFrame(big.data(), big.size());
  } else {
    frame = BuildFrame(payload.data(), payload.size());
    if (badEtx)
      frame.back() = 0x04;
  }
  Write(frame.data(), frame.size());
  int answer = ReadByte(3000);
  uint8_t a = static_cast<uint8_t>(answer < 0 ? 0 : answer);
  if (command && answer == ACK)
    Log("ANSWERED", command, 2);
  Log("ANSWER", &a, 1);
  return answer == ACK;
}

PendingReply pending;
bool hasPending = false;

void OnEnq() {
  WriteByte(ACK);
  std::vector<uint8_t> payload;
  if (!ReadFrame(&payload) || payload.size() < 2) {
    WriteByte(NAK);
    return;
  }
  const Rule *rule = FindRule(payload[0], payload[1]);
  if (rule && rule->nak) {
    WriteByte(NAK);
    UseRule(rule);
    return;
  }
  WriteByte(ACK);
  PendingReply reply;
  reply.command[0] = payload[0];
  reply.command[1] = payload[1];
  reply.payload = Execute(payload);
  if (rule) {
    reply.dc1 = rule->dc1;
    reply.silent = rule->silent;
    reply.dropOnCancel = rule->silent > 0;
    reply.longFrame = rule->longFrame;
    reply.badEtx = rule->badEtx;
    if (rule->status >= 0)
      reply.payload[0] = static_cast<uint8_t>(rule->status);
    if (rule->second >= 0)
      reply.payload[1] = static_cast<uint8_t>(rule->second);
    if (rule->hasData) {
      reply.payload.resize(2);
      reply.payload.insert(reply.payload.end(), rule->data.begin(), rule->data.end());
    }
    UseRule(rule);
  }
  pending = reply;
  hasPending = true;
}

void OnPoll() {
  if (!hasPending) {
    WriteByte(NAK);
    return;
  }
  if (pending.silent > 0) {
    --pending.silent;
    return;
  }
  if (pending.dc1 > 0) {
    --pending.dc1;
    WriteByte(DC1);
    return;
  }
  bool longFrame = pending.longFrame, badEtx = pending.badEtx;
  pending.longFrame = pending.badEtx = false;
  if (SendOwnFrame(pending.payload, longFrame, badEtx, pending.command))
    hasPending = false;
}

void OnCancel() {
  if (!hasPending)
    return;
  hasPending = false;
  if (pending.dropOnCancel)
    return;
  std::vector<uint8_t> cancelled = {21, 0};
  SendOwnFrame(cancelled, false, false);
}

void OnSync() {
  if (st.events.empty()) {
    WriteByte(SYN);
    return;
  }
  uint8_t raw[EVENT_SIZE];
  st.events.front().EncodeLink(raw);
  if (SendOwnFrame(std::vector<uint8_t>(raw, raw + EVENT_SIZE), false, false))
    st.events.pop_front();
}

// Boot ROM: raw commands without frames. An incomplete command is dropped after 300 ms.
void OnBootByte(uint8_t command) {
  auto take = [](size_t n, std::vector<uint8_t> *out) {
    out->clear();
    for (size_t i = 0; i < n; ++i) {
      int b = ReadByte(300);
      if (b < 0)
        return false;
      out->push_back(static_cast<uint8_t>(b));
    }
    return true;
  };
  std::vector<uint8_t> args;
  switch (command) {
  case 0x00:
    Log("RAW", &command, 1);
    Write(reinterpret_cast<const uint8_t *>("BOOT"), 4);
    break;
  case 0x01:
    Log("RAW", &command, 1);
    Write(reinterpret_cast<const uint8_t *>("DONE"), 4);
    break;
  case 0x03: {
    if (!take(4, &args))
      return;
    uint16_t first = static_cast<uint16_t>(args[0] << 8 | args[1]);
    uint16_t last = static_cast<uint16_t>(args[2] << 8 | args[3]);
    if (last < first)
      return;
    std::vector<uint8_t> data;
    if (!take(static_cast<size_t>(last - first) + 1, &data))
      return;
    std::vector<uint8_t> logged = {command};
    logged.insert(logged.end(), args.begin(), args.end());
    Log("RAW", logged.data(), logged.size());
    uint8_t sum = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      Poke(first + static_cast<uint32_t>(i), data[i]);
      sum = static_cast<uint8_t>(sum + data[i]);
    }
    WriteByte(sum);
    break;
  }
  case 0x04: {
    if (!take(2, &args))
      return;
    std::vector<uint8_t> logged = {command, args[0], args[1]};
    Log("RAW", logged.data(), logged.size());
    uint32_t address = static_cast<uint32_t>(args[0] << 8 | args[1]);
    if (address == 0x8000)
      Poke(0xB000, st.modifier); // the loader reports the station's identity
    else if (address == st.firmwareAt)
      st.boot = false;
    else
      Poke(0xB000, st.idByte);
    break;
  }
  case 0x05: {
    if (!take(4, &args))
      return;
    std::vector<uint8_t> logged = {command, args[0], args[1], args[2], args[3]};
    Log("RAW", logged.data(), logged.size());
    uint16_t first = static_cast<uint16_t>(args[0] << 8 | args[1]);
    uint16_t last = static_cast<uint16_t>(args[2] << 8 | args[3]);
    for (uint32_t a = first; a <= last; ++a)
      WriteByte(Mem(a));
    break;
  }
  default:
    Log("RAW", &command, 1);
    break;
  }
}

// Serves one connection until it closes.
void Serve() {
  hasPending = false;
  for (;;) {
    // The program runs between the link's exchanges; the link waits while the program may not go on.
    int b = ReadByte(RunSlice());
    if (b == -2)
      return;
    if (b < 0)
      continue;
    uint8_t byte = static_cast<uint8_t>(b);
    if (st.boot) {
      OnBootByte(byte);
      continue;
    }
    Log("CTRL", &byte, 1);
    switch (byte) {
    case ENQ:
      OnEnq();
      break;
    case DC1:
      OnPoll();
      break;
    case CAN:
      OnCancel();
      break;
    case SYN:
      OnSync();
      break;
    default:
      break;
    }
  }
}

// C[:S]=A[,A...]: the answers for command class C (and sub-code S): dc1:N busy answers, silent:N unanswered
// polls, nak (refuse the command frame), status:S[/S2], long (one reply announcing 2000 bytes), badetx (one
// reply with a bad end byte), data:HEX (reply data), once (the rule is used once).
bool ParseRule(const std::string &spec, Rule *rule) {
  size_t eq = spec.find('=');
  if (eq == std::string::npos)
    return false;
  std::string head = spec.substr(0, eq);
  size_t colon = head.find(':');
  rule->commandClass = static_cast<int>(std::strtol(head.c_str(), nullptr, 0));
  if (colon != std::string::npos)
    rule->subCode = static_cast<int>(std::strtol(head.c_str() + colon + 1, nullptr, 0));
  std::string actions = spec.substr(eq + 1);
  size_t pos = 0;
  while (pos <= actions.size()) {
    size_t comma = actions.find(',', pos);
    std::string a = actions.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    pos = comma == std::string::npos ? actions.size() + 1 : comma + 1;
    std::string value;
    size_t c = a.find(':');
    if (c != std::string::npos) {
      value = a.substr(c + 1);
      a.resize(c);
    }
    if (a == "dc1")
      rule->dc1 = std::atoi(value.c_str());
    else if (a == "silent")
      rule->silent = std::atoi(value.c_str());
    else if (a == "nak")
      rule->nak = true;
    else if (a == "status") {
      rule->status = static_cast<int>(std::strtol(value.c_str(), nullptr, 0));
      size_t slash = value.find('/');
      if (slash != std::string::npos)
        rule->second = static_cast<int>(std::strtol(value.c_str() + slash + 1, nullptr, 0));
    } else if (a == "long")
      rule->longFrame = true;
    else if (a == "badetx")
      rule->badEtx = true;
    else if (a == "once")
      rule->once = true;
    else if (a == "data") {
      rule->hasData = true;
      if (!ParseHex(value, &rule->data))
        return false;
    } else if (!a.empty())
      return false;
  }
  return true;
}

// One line an option, and the station kinds the debugger takes with what each can do.
constexpr const char *kOptions = R"(usage: stationsim [options]
A simulated emulation station: prints "PORT <n>" (TCP on 127.0.0.1) or "PTY <path>" and serves until killed.
  --tcp | --pty              transport (default --tcp)
  --port N                   the TCP port on 127.0.0.1 (default: a free one)
  --modifier N               identity byte, the station's kind (below; default 12, which the debugger refuses)
  --probe N                  the probe's MCU-Id (its processor until the debugger describes the MCU)
  --versions B,F,P           boot-ROM, firmware and protocol version texts (4 characters each)
  --mem ADDR:HEX             preset memory (hex address, hex bytes); may repeat
  --events N                 N station events queued at start (kind 3, value = number)
  --script C[:S]=A[,A...]    answers to class C: dc1:N silent:N nak status:S[/S2] long badetx data:HEX once
  --boot                     start in the boot ROM (raw commands, no frames)
  --id-byte N                what the firmware's identification program leaves at 0xB000
  --firmware-at ADDR         executing here starts the firmware (leaves the boot ROM)
  --bp-opcode N              the breakpoint opcode (default: 0, the debugger's, on the stations where the
                             debugger writes it into the code: SOLVO, FENNICKC, PRYDE; 0x83 on the others)
  --bp-module ADDR           the address of the MCU's breakpoint module (default none)
  --pc-reg N                 register number of the pc when no MCU is known (default 0)
  --free-run                 execute as fast as the host can, not at the MCU's bus clock
  --halt-after-stop          report a halt at a breakpoint only after the next stop request
  --log FILE                 one line per received frame or control byte, and the command of each reply:
                             REPLY before it goes out, ANSWERED once the module acknowledged it
  --applet E[:C]=A:HEX       a start at entry E (first code byte C) writes HEX at A and halts; may repeat
  --pru-size N               the emulation memory size of a FENNICKC (default 0x40000)
  --trace N                  N recorded bus-analyzer frames of a program counting upwards from 0x8000
  --frame A,D,F,S,T          one recorded frame (hex: address, data, flags, status, time tag); may repeat
  --memtest AT,W,R,TYPE,PASS memory tests fail with these results (hex)
  --reset-values HEX         the station's reset record (12 bytes)
  --signals S,C,G            emulator signals, chip-select mask and gate override (hex)
  --timer V,FIRST[,PERIOD]   a timer of the MCU raises the request of the interrupt whose vector is at V
                             once the program has run FIRST bus cycles, then every PERIOD cycles; taking
                             the interrupt (the vector's fetch) drops it; may repeat
  --help                     this list
Station kinds (--modifier):
  2 a SOLVO        no bus analyzer: no trace window; watchpoints only on a Corla MCU with a hardware
                   breakpoint module (--bp-module here, HWBPMODULEADR for the debugger)
  16 a FENNICKA    bus analyzer: the trace window, trigger terms, watchpoints
  1 a FENNICKC     the same, with a word-wide bus and the emulation memory map (0 makes one too)
  4                a FENNICKA waiting in its boot ROM: started with the maker's firmware and loader only
  12               the maker's simulator, which the debugger does not serve: the kind without --modifier,
                   so that a debugger connected to this station says "Simulator not supported"
)";

int Usage(const char *why) {
  std::fprintf(stderr, "stationsim: %s\n", why);
  return 2;
}

// The default kind is one that the debugger refuses: said once the station serves, where the one who
// started it looks, and not only in the debugger's box.
void NoteTheKind(bool modifierGiven) {
  if (!modifierGiven)
    std::fprintf(stderr,
                 "stationsim: no --modifier: this station is the maker's simulator (12), which the "
                 "debugger refuses; --modifier 2 (a SOLVO), 16 (a FENNICKA) or 1 (a FENNICKC) makes a "
                 "station that it drives\n");
}

} // namespace

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  bool usePty = false;
  bool bpOpcodeGiven = false;
  bool modifierGiven = false;
  uint16_t listenPort = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--help" || a == "-h") {
      std::fputs(kOptions, stdout);
      return 0;
    } else if (a == "--tcp")
      usePty = false;
    else if (a == "--pty")
      usePty = true;
    else if (a == "--port")
      listenPort = static_cast<uint16_t>(std::strtoul(next().c_str(), nullptr, 0));
    else if (a == "--modifier") {
      st.modifier = static_cast<uint8_t>(std::strtoul(next().c_str(), nullptr, 0));
      modifierGiven = true;
    } else if (a == "--probe")
      st.probe = static_cast<uint16_t>(std::strtoul(next().c_str(), nullptr, 0));
    else if (a == "--versions") {
      std::string v = next();
      for (int k = 0; k < 3; ++k) {
        size_t comma = v.find(',');
        std::string part = v.substr(0, comma);
        std::memcpy(st.versions[k], part.c_str(), std::min<size_t>(4, part.size()));
        v = comma == std::string::npos ? std::string() : v.substr(comma + 1);
      }
    } else if (a == "--mem") {
      std::string v = next();
      size_t colon = v.find(':');
      std::vector<uint8_t> bytes;
      if (colon == std::string::npos || !ParseHex(v.substr(colon + 1), &bytes))
        return Usage("bad --mem");
      uint32_t address = static_cast<uint32_t>(std::strtoul(v.substr(0, colon).c_str(), nullptr, 16));
      for (size_t k = 0; k < bytes.size(); ++k)
        Poke(address + static_cast<uint32_t>(k), bytes[k]);
    } else if (a == "--events") {
      int count = std::atoi(next().c_str());
      for (int k = 0; k < count; ++k) {
        AsyncEvent e;
        e.kind = 3;
        e.value = static_cast<uint16_t>(k);
        st.events.push_back(e);
      }
    } else if (a == "--script") {
      Rule rule;
      if (!ParseRule(next(), &rule))
        return Usage("bad --script");
      st.rules.push_back(rule);
    } else if (a == "--boot")
      st.boot = true;
    else if (a == "--id-byte")
      st.idByte = static_cast<uint8_t>(std::strtoul(next().c_str(), nullptr, 0));
    else if (a == "--firmware-at")
      st.firmwareAt = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 0));
    else if (a == "--bp-module")
      st.bpModule = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 16));
    else if (a == "--free-run")
      st.freeRun = true;
    else if (a == "--halt-after-stop")
      st.haltAfterStop = true;
    else if (a == "--bp-opcode") {
      st.bpOpcode = static_cast<uint8_t>(std::strtoul(next().c_str(), nullptr, 0));
      bpOpcodeGiven = true;
    }
    else if (a == "--pru-size")
      st.pruSize = static_cast<uint32_t>(std::strtoul(next().c_str(), nullptr, 0));
    else if (a == "--pc-reg")
      st.pcReg = std::atoi(next().c_str()) & 31;
    else if (a == "--applet") {
      Applet applet;
      if (!ParseApplet(next(), &applet))
        return Usage("bad --applet");
      st.applets.push_back(applet);
    } else if (a == "--timer") {
      std::optional<sim::InterruptTimer> timer = ParseTimer(next());
      if (!timer)
        return Usage("bad --timer (V,FIRST[,PERIOD])");
      st.timers.push_back(*timer);
    } else if (a == "--log") {
      logFile = std::fopen(next().c_str(), "a"); // appends, so that a reader may empty it
      if (!logFile)
        return Usage("cannot write the log");
    } else if (bool bad = false; AnalyzerOption(a, a.rfind("--", 0) == 0 ? next() : std::string(), &bad)) {
      if (bad)
        return Usage(("bad " + a).c_str());
    } else
      return Usage(("unknown option " + a + " (--help lists the options)").c_str());
  }

  st.machine.breakBefore = BreakBefore;
  st.machine.onCycle = [](const sim::BusCycle &c) {
    if (ana.armed)
      RecordCycle(c);
    ModuleWatch(c);
    for (sim::InterruptTimer &timer : st.timers)
      timer.OnCycle(*Cpu(), c);
  };
  // Where the debugger swaps its breakpoint opcode into the code, the station stops on the debugger's.
  if (!bpOpcodeGiven && OpcodeSwapStation())
    st.bpOpcode = 0x00;
  ChooseCore();

  if (usePty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
      return Usage("no pseudo-terminal");
    const char *slave = ptsname(master);
    // Holding the slave side open keeps the master readable while the module closes and reopens it.
    int keep = open(slave, O_RDWR | O_NOCTTY);
    termios t{};
    tcgetattr(keep, &t);
    cfmakeraw(&t);
    tcsetattr(keep, TCSANOW, &t);
    std::printf("PTY %s\n", slave);
    std::fflush(stdout);
    NoteTheKind(modifierGiven);
    io = master;
    for (;;)
      Serve();
  }

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A station started again where one was before: the old one's connections may linger.
  sa.sin_port = htons(listenPort);
  int reuse = 1;
  if (listener >= 0)
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t len = sizeof sa;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 ||
      listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
    std::string why =
        "cannot listen on 127.0.0.1:" + std::to_string(listenPort) + ": " + std::strerror(errno);
    return Usage((why + (listenPort ? "; name another --port, or none for a free one" : "")).c_str());
  }
  std::printf("PORT %u\n", ntohs(sa.sin_port));
  std::fflush(stdout);
  NoteTheKind(modifierGiven);
  for (;;) {
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0)
      continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    io = fd;
    inPosition = inFilled = 0;
    Serve();
    close(fd);
  }
}
