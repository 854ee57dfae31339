// monsim: a simulated Tellmon monitor on a pseudo-terminal, for the monitor target's tests.
//
// Opens a pseudo-terminal pair, prints the slave's path on the first line of standard output and plays the
// monitor on the master side: it echoes what it receives, prompts with ">" (EVB mode) or "S>"/"R>" (POD
// mode) and answers rd, the register commands, g, t, stop, br, nobr, load (S1 records), upload, mm, device,
// baud and reset. It answers only while the line runs at its own speed (the speed the other side set on
// the slave), so a speed search is real. The board's MCU is a Corla that executes the user program: g runs
// it from the PC (past a breakpoint there) until one of the breakpoints, a BGND instruction, an undefined
// opcode (taken through the trap) or, in EVB mode, a character on the serial line while the program lets
// the receiver interrupt it (the CCR's I bit clear, RIE set in SC0CR2 at 0xC3); in POD mode until stop. It
// runs in step with the MCU's bus clock (4 MHz); t executes one instruction. The monitor keeps its own
// variables and stack in 0x0A00 to 0x0BFF, out of the user's way: the user's stack starts below (SP 0x0A00)
// and a download or mm there fails with "Can't Write Target Memory".
//
// The options are in kOptions below (`monsim --help`). The log's "<" lines hold received text with \r, \n
// and \xNN escapes, "=" lines a speed change, "!" the monitor's own speed. Standard input controls it:
// "say <text>" prints the text (\r, \n escapes), "break" halts a running program as a breakpoint would,
// "quit" ends; the end of standard input ends it too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "platform/testsupport/linespeed.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "simulator/corla.h"
#include "simulator/machine.h"

namespace {

namespace reg = sim::corla;

// The monitor's own variables and stack.
constexpr uint16_t kMonitorRamStart = 0x0A00;
constexpr uint16_t kMonitorRamEnd = 0x0BFF;
// The serial port's second control register: bit 5 enables the receiver's interrupt.
constexpr uint16_t kSc0cr2 = 0x00C3;
// The bus clock of the board: an 8 MHz crystal, halved.
constexpr uint64_t kBusHertz = 4000000;

struct Sim {
  int master = -1, slave = -1;
  int speed = 9600;
  int lineSpeed = 0; // the speed last seen on the line
  bool evb = true, running = false;
  bool eepromLine = true;
  unsigned eepromStart = 0x0D00, eepromEnd = 0x0FFF;
  FILE *log = nullptr;
  // The board's MCU, its program stopped at first with the monitor's start values.
  sim::Machine mcu;
  sim::Pacer pacer{kBusHertz};
  bool asleep = false; // STOP or WAI: the program waits for an interrupt
  std::vector<uint16_t> breaks;
  std::string line;
  // Input modes beyond the command line.
  enum { COMMAND, LOAD, MODIFY, BAUD } mode = COMMAND;
  uint16_t loadBase = 0, modifyAddress = 0;
  std::string record;
  bool loadError = false;
  bool writeRefused = false; // a record reached the monitor's own RAM
  int pendingSpeed = 0;

  void Log(const std::string &text) {
    if (log) {
      std::fputs(text.c_str(), log);
      std::fflush(log);
    }
  }

  void Out(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = write(master, text.data() + done, text.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        return;
      else {
        pollfd p{master, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
          return;
      }
    }
  }

  std::string Prompt() const { return evb ? ">" : running ? "R>" : "S>"; }

  // The user's registers (without a core, as the monitor last set them).
  uint32_t spare[reg::RegisterCount] = {};
  uint32_t Reg(int r) const {
    if (sim::Core *core = mcu.core())
      return core->GetRegister(r);
    if (r == reg::D)
      return spare[reg::A] << 8 | spare[reg::B];
    return spare[r];
  }
  void SetReg(int r, uint32_t value) {
    if (sim::Core *core = mcu.core()) {
      core->SetRegister(r, value);
    } else if (r == reg::D) {
      spare[reg::A] = value >> 8 & 0xFF;
      spare[reg::B] = value & 0xFF;
    } else {
      spare[r] = value;
    }
  }
  uint16_t Pc() const { return static_cast<uint16_t>(Reg(reg::PC)); }

  // The user's registers as the monitor starts them.
  void StartValues() {
    SetReg(reg::PC, 0x4000);
    SetReg(reg::SP, kMonitorRamStart);
    SetReg(reg::X, 0);
    SetReg(reg::Y, 0);
    SetReg(reg::D, 0);
    SetReg(reg::CCR, 0xD0);
  }

  uint8_t Peek(unsigned address) const { return mcu.Peek(address & 0xFFFF); }
  // A write of the monitor's commands; its own RAM refuses it.
  bool Poke(unsigned address, uint8_t value) {
    address &= 0xFFFF;
    if (address >= kMonitorRamStart && address <= kMonitorRamEnd)
      return false;
    mcu.Poke(address, value);
    return true;
  }

  std::string Registers() const {
    char text[160];
    auto bits = [](unsigned v) {
      return (v >> 3 & 1) * 1000 + (v >> 2 & 1) * 100 + (v >> 1 & 1) * 10 + (v & 1);
    };
    unsigned ccr = Reg(reg::CCR);
    std::snprintf(
        text, sizeof text,
        "PC   SP   X    Y    D = A:B   CCR = SXHI NZVC\r\n%04X %04X %04X %04X %02X:%02X   %04u %04u",
        Reg(reg::PC), Reg(reg::SP), Reg(reg::X), Reg(reg::Y), Reg(reg::A), Reg(reg::B), bits(ccr >> 4),
        bits(ccr & 15));
    return text;
  }

  void Halt(const char *message) {
    running = false;
    asleep = false;
    Out(std::string("\r\n") + message + "\r\n" + Registers() + "\r\n" + Prompt());
  }

  // g: the program runs from the PC, past a breakpoint there.
  void Go() {
    running = true;
    asleep = false;
    mcu.BeginRun();
    if (mcu.core())
      pacer.Start(mcu.core()->Cycles());
    if (!evb)
      Out("\r\n" + Prompt());
  }

  // What ended a run of the program, as the monitor reports it.
  void Concluded(sim::Halt halt) {
    switch (halt) {
    case sim::Halt::Breakpoint:
      Halt("User Breakpoint Encountered");
      break;
    case sim::Halt::Background:
      Halt("BGND Instruction Executed");
      break;
    case sim::Halt::Illegal:
      Halt("Trap Instruction Exception");
      break;
    case sim::Halt::Asleep:
      asleep = true;
      break;
    default:
      break;
    }
  }

  // Executes the running program for as long as the bus clock allows now; the milliseconds until it may go
  // on (100 when it waits for nothing but the line).
  int RunSlice() {
    sim::Core *core = mcu.core();
    if (!running || asleep || !core)
      return 100;
    if (uint64_t budget = pacer.Budget(core->Cycles(), 20000))
      Concluded(mcu.Run(budget));
    if (!running || asleep)
      return 100;
    return std::min(100, pacer.WaitMs(core->Cycles()));
  }

  // The serial receiver interrupts the program when the program lets it: the monitor takes over.
  bool ReceiverInterrupts() const { return !(Reg(reg::CCR) & 0x10) && (Peek(kSc0cr2) & 0x20); }

  static bool Hex(const std::string &text, unsigned &value) {
    char *end = nullptr;
    if (text.empty())
      return false;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    if (*end)
      return false;
    value = static_cast<unsigned>(v);
    return true;
  }

  std::string Upload(unsigned first, unsigned last) {
    std::string text;
    for (unsigned address = first; address <= last && address <= 0xFFFF;) {
      unsigned n = std::min(32u, last - address + 1);
      unsigned sum = n + 3 + (address >> 8) + (address & 0xFF);
      char head[16];
      std::snprintf(head, sizeof head, "S1%02X%04X", n + 3, address);
      text += "\r\n";
      text += head;
      for (unsigned i = 0; i < n; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", Peek(address + i));
        text += byte;
        sum += Peek(address + i);
      }
      char check[4];
      std::snprintf(check, sizeof check, "%02X", ~sum & 0xFF);
      text += check;
      address += n;
    }
    return text + "\r\nS9030000FC";
  }

  void Command(const std::string &text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
      size_t begin = text.find_first_not_of(' ', at);
      if (begin == std::string::npos)
        break;
      size_t end = text.find(' ', begin);
      words.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
      at = end == std::string::npos ? text.size() : end;
    }
    std::string reply;
    unsigned v1 = 0, v2 = 0;
    std::string w = words.empty() ? "" : words[0];
    for (char &c : w)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct RegWord {
      const char *name;
      int which;
    };
    static constexpr RegWord kRegs[] = {{"pc", reg::PC}, {"sp", reg::SP}, {"x", reg::X}, {"y", reg::Y},
                                        {"d", reg::D},   {"a", reg::A},   {"b", reg::B}, {"ccr", reg::CCR}};
    if (w.empty() || w == ".") {
    } else if (w == "rd") {
      reply = Registers();
    } else if (words.size() == 2 && Hex(words[1], v1) && [&] {
                 for (const RegWord &r : kRegs)
                   if (w == r.name) {
                     bool wide = r.which != reg::A && r.which != reg::B && r.which != reg::CCR;
                     SetReg(r.which, v1 & (wide ? 0xFFFF : 0xFF));
                     return true;
                   }
                 return false;
               }()) {
      reply = Registers();
    } else if (w == "g") {
      if (words.size() == 2 && Hex(words[1], v1))
        SetReg(reg::PC, v1 & 0xFFFF);
      Out("\r\n");
      Go();
      return;
    } else if (w == "t") {
      mcu.Step();
      reply = Registers();
    } else if (w == "stop") {
      if (evb) {
        reply = "Invalid Command";
      } else {
        reply = running ? "Target Processor Has Been Stopped" : "Target Processor Not Running";
        running = false;
        asleep = false;
      }
    } else if (w == "br") {
      if (words.size() == 2 && Hex(words[1], v1)) {
        if (breaks.size() < 10)
          breaks.push_back(static_cast<uint16_t>(v1));
        else
          reply = "Breakpoint Table Full";
      }
      for (uint16_t address : breaks) {
        char item[8];
        std::snprintf(item, sizeof item, "%04X ", address);
        reply += item;
      }
    } else if (w == "nobr") {
      breaks.clear();
    } else if (w == "load") {
      loadBase = words.size() >= 2 && Hex(words[1], v1) ? static_cast<uint16_t>(v1) : 0;
      mode = LOAD;
      record.clear();
      loadError = writeRefused = false;
      return;
    } else if (w == "upload" && words.size() == 3 && Hex(words[1], v1) && Hex(words[2], v2) && v1 <= v2) {
      reply = Upload(v1, v2);
    } else if (w == "mm" && words.size() == 2 && Hex(words[1], v1)) {
      modifyAddress = static_cast<uint16_t>(v1);
      mode = MODIFY;
      ModifyLine();
      return;
    } else if (w == "device") {
      reply = "Device: CL912B32";
      if (eepromLine) {
        char range[40];
        std::snprintf(range, sizeof range, "\r\nEEPROM: $%04X - $%04X", eepromStart, eepromEnd);
        reply += range;
      }
    } else if (w == "baud" && words.size() == 2) {
      int asked = std::atoi(words[1].c_str());
      pendingSpeed = asked == 55555 ? 57600 : asked;
      Out("\r\nChange Terminal BR, Press Return");
      Log("!" + std::to_string(pendingSpeed) + "\n");
      speed = pendingSpeed;
      mode = BAUD;
      return;
    } else if (w == "reset" && !evb) {
      running = asleep = false;
      if (sim::Core *core = mcu.core())
        core->Reset();
      else
        SetReg(reg::PC, static_cast<uint32_t>(Peek(0xFFFE) << 8 | Peek(0xFFFF)));
      reply = "Target Processor Reset";
    } else {
      reply = "Invalid Command";
    }
    Out("\r\n" + (reply.empty() ? std::string() : reply + "\r\n") + Prompt());
  }

  void ModifyLine() {
    char text[16];
    std::snprintf(text, sizeof text, "\r\n%04X %02X ", modifyAddress, Peek(modifyAddress));
    Out(text);
  }

  // One S record of a download, relative to the base of the load command.
  void Record() {
    if (record.size() < 4 || record[0] != 'S')
      return;
    std::vector<unsigned> bytes;
    for (size_t i = 2; i + 1 < record.size(); i += 2) {
      unsigned v = 0;
      if (!Hex(record.substr(i, 2), v)) {
        loadError = true;
        return;
      }
      bytes.push_back(v);
    }
    if (bytes.empty() || bytes[0] + 1 != bytes.size()) {
      loadError = true;
      return;
    }
    unsigned sum = 0;
    for (unsigned v : bytes)
      sum += v;
    if ((sum & 0xFF) != 0xFF) {
      loadError = true;
      return;
    }
    if (record[1] == '1' && bytes.size() >= 4) {
      unsigned address = loadBase + (bytes[1] << 8 | bytes[2]);
      for (size_t i = 3; i + 1 < bytes.size(); ++i)
        if (!Poke(static_cast<unsigned>(address + i - 3), static_cast<uint8_t>(bytes[i])))
          writeRefused = true;
    }
  }

  void Receive(char c) {
    if (running && evb) {
      // The serial receiver interrupts the running program when the program lets it; otherwise the
      // character is lost.
      if (!ReceiverInterrupts())
        return;
      Halt("SCI0 Exception");
      Out(std::string(1, c));
      if (c != '\r' && c >= 32)
        line = c;
      return;
    }
    switch (mode) {
    case LOAD:
      Out(std::string(1, c));
      if (c == '\r' || c == '\n') {
        Record();
        record.clear();
        return;
      }
      record += c;
      // The end record carries no line end: its length closes it.
      if (record.size() >= 4 && record[0] == 'S' && (record[1] == '9' || record[1] == '8')) {
        unsigned count = 0;
        if (Hex(record.substr(2, 2), count) && record.size() == 4 + 2 * count) {
          Record();
          record.clear();
          mode = COMMAND;
          Out(std::string("\r\n") + (loadError ? "Invalid Hex Data\r\n" : "") +
              (writeRefused ? "Can't Write Target Memory\r\n" : "") + Prompt());
        }
      }
      return;
    case MODIFY:
      if (c == '\r') {
        Out("\r\n");
        if (line == ".") {
          line.clear();
          mode = COMMAND;
          Out(Prompt());
          return;
        }
        unsigned v = 0;
        if (Hex(line, v) && !Poke(modifyAddress, static_cast<uint8_t>(v))) {
          line.clear();
          mode = COMMAND;
          Out("Can't Write Target Memory\r\n" + Prompt());
          return;
        }
        line.clear();
        modifyAddress = static_cast<uint16_t>(modifyAddress + 1);
        ModifyLine();
        return;
      }
      Out(std::string(1, c));
      line += c;
      return;
    case BAUD:
      if (c == '\r') {
        mode = COMMAND;
        Out("\r\n" + Prompt());
      }
      return;
    case COMMAND:
      break;
    }
    if (c == '\r') {
      Out("\r\n");
      std::string text = line;
      line.clear();
      Command(text);
      return;
    }
    if (c == '\b' || c == 0x7F) {
      if (!line.empty())
        line.pop_back();
      Out(std::string(1, c));
      return;
    }
    if (static_cast<unsigned char>(c) >= 32) {
      line += c;
      Out(std::string(1, c));
    }
  }

  // The speed the other side set on the line (also one without a classic speed code, such as 28800).
  int LineSpeed() { return testsupport::LineSpeedOf(slave); }

  void Control(const std::string &text, bool &quit) {
    if (text == "quit") {
      quit = true;
    } else if (text == "break") {
      if (running)
        Halt("User Breakpoint Encountered");
    } else if (text.rfind("say ", 0) == 0) {
      std::string out;
      for (size_t i = 4; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          char e = text[++i];
          out += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
        } else {
          out += text[i];
        }
      }
      Out(out);
    }
  }
};

std::string Escaped(const char *data, size_t n) {
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\r')
      text += "\\r";
    else if (c == '\n')
      text += "\\n";
    else if (c < 32 || c >= 127 || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else
      text += static_cast<char>(c);
  }
  return text;
}

// One line an option.
constexpr const char *kOptions = R"(usage: monsim [options]
A simulated ROM monitor board with a Corla MCU: prints the path of its pseudo-terminal on the first line and
serves it while standard input is open ("quit", its end or the -t time ends it).
  -b speed        the monitor's line speed (default 9600)
  -m mode         evb (the default), pod (the POD prompts S> and R>) or podrun (pod, the program running)
  -l log          writes every received byte and speed change to the log
  -o image        writes the 64 KB of memory to the image at the end
  -p addr:bytes   preloads the bytes (hexadecimal) at the address (hexadecimal); may repeat
  -e first-last   the EEPROM range (hexadecimal) that device reports (default 0D00-0FFF)
  -n              leaves the "EEPROM:" line out of device's answer
  -f              executes as fast as the host can, not at the bus clock (4 MHz)
  -t seconds      ends after that many seconds (default 120)
  -h, --help      this list
)";

} // namespace

int main(int argc, char **argv) {
  Sim sim;
  sim.mcu.SetFamily(sim::Family::Corla);
  sim.StartValues();
  std::string logPath, imagePath;
  int lifetime = 120;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kOptions, stdout);
      return 0;
    } else if (arg == "-b" && i + 1 < argc)
      sim.speed = std::atoi(argv[++i]);
    else if (arg == "-m" && i + 1 < argc) {
      std::string m = argv[++i];
      sim.evb = m == "evb";
      sim.running = m == "podrun";
    } else if (arg == "-l" && i + 1 < argc)
      logPath = argv[++i];
    else if (arg == "-o" && i + 1 < argc)
      imagePath = argv[++i];
    else if (arg == "-p" && i + 1 < argc) {
      // ADDR:HEXBYTES preloads the image.
      std::string preload = argv[++i];
      size_t colon = preload.find(':');
      unsigned long address = std::strtoul(preload.c_str(), nullptr, 16);
      for (size_t k = colon == std::string::npos ? preload.size() : colon + 1; k + 1 < preload.size(); k += 2)
        sim.mcu.Poke((address++) & 0xFFFF,
                     static_cast<uint8_t>(std::strtoul(preload.substr(k, 2).c_str(), nullptr, 16)));
    } else if (arg == "-e" && i + 1 < argc) {
      char *end = nullptr;
      sim.eepromStart = static_cast<unsigned>(std::strtoul(argv[++i], &end, 16));
      sim.eepromEnd = static_cast<unsigned>(std::strtoul(*end == '-' ? end + 1 : end, nullptr, 16));
    } else if (arg == "-n")
      sim.eepromLine = false;
    else if (arg == "-f")
      sim.pacer.SetHertz(0);
    else if (arg == "-t" && i + 1 < argc)
      lifetime = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "monsim: unknown option or missing value %s (--help lists the options)\n",
                   arg.c_str());
      return 2;
    }
  }
  if (sim.running) { // the program runs at power-up
    sim.mcu.BeginRun();
    sim.pacer.Start(0);
  }
  sim.mcu.breakBefore = [&sim](uint32_t pc) {
    for (uint16_t address : sim.breaks)
      if (address == (pc & 0xFFFF))
        return true;
    return false;
  };
  signal(SIGPIPE, SIG_IGN);
  sim.master = posix_openpt(O_RDWR | O_NOCTTY);
  if (sim.master < 0 || grantpt(sim.master) != 0 || unlockpt(sim.master) != 0) {
    std::perror("monsim: pseudo-terminal");
    return 2;
  }
  const char *name = ptsname(sim.master);
  // Holding the slave open keeps the master readable between the other side's opens.
  sim.slave = open(name, O_RDWR | O_NOCTTY);
  termios tio{};
  tcgetattr(sim.slave, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tcsetattr(sim.slave, TCSANOW, &tio);
  fcntl(sim.master, F_SETFL, fcntl(sim.master, F_GETFL) | O_NONBLOCK);
  if (!logPath.empty())
    sim.log = std::fopen(logPath.c_str(), "w");
  std::printf("%s\n", name);
  std::fflush(stdout);

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
  std::string control;
  bool quit = false, stdinOpen = true;
  while (!quit && std::chrono::steady_clock::now() < deadline) {
    pollfd p[2] = {{sim.master, POLLIN, 0}, {0, POLLIN, 0}};
    // The program runs between the line's characters; the line waits while the program may not go on.
    int n = poll(p, stdinOpen ? 2 : 1, sim.RunSlice());
    if (n < 0 && errno != EINTR)
      break;
    int now = sim.LineSpeed();
    if (now != sim.lineSpeed) {
      sim.lineSpeed = now;
      sim.Log("=" + std::to_string(now) + "\n");
    }
    if (p[0].revents & POLLIN) {
      char buffer[512];
      ssize_t got = read(sim.master, buffer, sizeof buffer);
      if (got > 0) {
        sim.Log("<" + Escaped(buffer, static_cast<size_t>(got)) + "\n");
        // At another speed the monitor receives only noise and answers nothing.
        if (sim.LineSpeed() == sim.speed)
          for (ssize_t i = 0; i < got; ++i)
            sim.Receive(buffer[i]);
      }
    }
    if (stdinOpen && (p[1].revents & (POLLIN | POLLHUP))) {
      char buffer[256];
      ssize_t got = read(0, buffer, sizeof buffer);
      if (got <= 0) {
        stdinOpen = false;
        quit = true;
      } else {
        control.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = control.find('\n')) != std::string::npos) {
          sim.Control(control.substr(0, end), quit);
          control.erase(0, end + 1);
        }
      }
    }
  }
  if (!imagePath.empty())
    if (FILE *out = std::fopen(imagePath.c_str(), "wb")) {
      for (unsigned address = 0; address <= 0xFFFF; ++address)
        std::fputc(sim.Peek(address), out);
      std::fclose(out);
    }
  if (sim.log)
    std::fclose(sim.log);
  return 0;
}
