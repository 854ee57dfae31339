#include "debugger/targets/monitor/monlink.h"

#include <cstdio>
#include <cstring>

#include "debugger/base/comdriver.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/sysdep.h"

namespace {

class CiPort : public MonitorPort {
public:
  int32_t Open(int32_t port, int32_t baud) override { return CI_Open(port, baud, 0); }
  void Close(int32_t handle) override { CI_Close(handle); }
  int Get(int32_t handle, char *c) override { return CI_Get(handle, c); }
  int Put(int32_t handle, char c) override { return CI_Put(handle, c); }
  void Flush(int32_t handle) override { CI_Flush(handle); }
  int ChangeSpeed(int32_t handle, int32_t baud) override { return CI_ChangeParam(handle, baud, 0); }
};

MonitorLink gLink;

// The exception texts, in the order they are searched.
constexpr const char *kExceptions[] = {
    "Trap Instruction Exception",
    "IRQ Exception",
    "RTI Exception",
    "Timer Ch. 0 Exception",
    "Timer Ch. 1 Exception",
    "Timer Ch. 2 Exception",
    "Timer Ch. 3 Exception",
    "Timer Ch. 4 Exception",
    "Timer Ch. 5 Exception",
    "Timer Ch. 6 Exception",
    "Timer Ch. 7 Exception",
    "Timer Overflow Exception",
    "Pulse Acc. Overflow Exception",
    "Pulse Acc. Edge Exception",
    "SPI Exception",
    "ATD Exception",
    "BDLC Exception",
};

enum MessageEffect { STOP_SCI, STOP_BREAK, TERMINATED, STOPPED, WRITE_ERROR, NOTHING, MESSAGE };
struct MonitorMessage {
  const char *text;
  MessageEffect effect;
};
constexpr MonitorMessage kMessages[] = {
    {"SCI0 Exception", STOP_SCI},
    {"User Breakpoint Encountered", STOP_BREAK},
    {"User Program Terminated", TERMINATED},
    {"BGND Instruction Executed", STOP_BREAK},
    {"Target Processor Has Been Stopped", STOPPED},
    {"Can't Write Target Memory", WRITE_ERROR},
    {"Invalid Hex Data", WRITE_ERROR},
    {"Invalid Command", NOTHING},
    {"Checksum Error", MESSAGE},
    {"Can't Communicate With The Target Processor", MESSAGE},
    {"Target Processor Not Running", MESSAGE},
};

constexpr size_t kStatusMax = 38;

bool Below32(char c) { return static_cast<unsigned char>(c) < 32; }

// Four binary digits printed as a hexadecimal number ("1101" read as 0x1101) back to their bits.
uint8_t DigitGroup(unsigned long group) {
  return static_cast<uint8_t>((group >> 12 & 1) << 3 | (group >> 8 & 1) << 2 | (group >> 4 & 1) << 1 |
                              (group & 1));
}

} // namespace

MonitorPort &MON_CiPort() {
  static CiPort port;
  return port;
}

MonitorLink &MON_Link() { return gLink; }

void MON_ResetLink() {
  MonitorPort *port = gLink.port;
  auto clock = gLink.clock;
  gLink = MonitorLink();
  gLink.port = port;
  gLink.clock = clock;
}

uint32_t MonitorLink::Now() const { return clock ? clock() : SD_GetTime(); }

void MonitorLink::Wait(uint32_t ms) {
  uint32_t end = Now() + ms;
  while (static_cast<int32_t>(Now() - end) < 0)
    SD_Wait(1);
}

void MonitorLink::DeriveEchoWait(uint32_t baud) {
  echoWait = waitEchoMode == MON_WAIT_ON || (waitEchoMode == MON_WAIT_AUTO && baud > 28800);
}

int MonitorLink::TakeChar(char *c) {
  if (!portOpen)
    return 0;
  int got = port->Get(handle, c);
  if (got < 0)
    LineHungUp();
  return got > 0 ? 1 : got < 0 ? -1 : 0;
}

void MonitorLink::LineHungUp() {
  // No halt message and no answer will ever come: whatever waits for one fails now.
  if (!hungUp)
    noLinkReason =
        "the line to the board on " + portText + " was hung up (the board was switched off or unplugged)";
  hungUp = true;
  connected = false;
  running = false;
  replyEvent = true;
  haltCode = -20;
}

int MonitorLink::ReadChar(char *c) {
  for (;;) {
    int got = TakeChar(c);
    if (got > 0)
      return 1;
    // A dead line answers nothing, however long one waits.
    if (got < 0 || TimedOut()) {
      *c = 0;
      return 0;
    }
    SD_Wait(1);
  }
}

int MonitorLink::SendChar(int c) {
  if (portOpen)
    port->Put(handle, static_cast<char>(c));
  return 1;
}

void MonitorLink::FlushLine() {
  if (portOpen)
    port->Flush(handle);
}

int MonitorLink::SendCommand(const char *text) {
  if (!text || !*text)
    return 0;
  if (showProtocol) {
    ShowProtocol(text);
    DisplayString("\n", DISP_RESPONSE);
  }
  StartTimeout(ReplyTime());
  SendChar(static_cast<unsigned char>(text[0]));
  char c = 0;
  do {
    if (!ReadChar(&c))
      return 0;
  } while (Below32(c));
  bool message = false;
  if (c != text[0]) {
    // The monitor prints a message of its own before the echo.
    message = true;
    if (ReadAsyncOutput(static_cast<unsigned char>(c)))
      replyEvent = true;
    ReadChar(&c);
  }
  if (text[0] == '\b')
    return 1;
  bool load = text[0] == 'L' || text[0] == 'l';
  if (!echoWait) {
    for (const char *p = text + 1; *p; ++p)
      SendChar(static_cast<unsigned char>(*p));
    if (!load)
      SendChar('\r');
    // The monitor echoes the command up to its first line end.
    size_t line = std::strcspn(text, "\r");
    std::string echo(1, c);
    while (echo.size() < MON_REPLY_MAX && ReadChar(&c)) {
      if (c == '\r') {
        // A line end before the whole line came back: the running program halted while the command was
        // typed, and the rest of the echo follows the monitor's message.
        if (echo.size() < line && running && TakeMessage())
          continue;
        break;
      }
      echo += c;
    }
    return std::strstr(text, echo.c_str()) ? 1 : 0;
  }
  if (message)
    ReadChar(&c);
  const char *p = text + 1;
  for (; *p && *p != '\r'; ++p) {
    StartTimeout(timerResolution + slaveDelay);
    SendChar(static_cast<unsigned char>(*p));
    char echo = 0;
    if (!ReadChar(&echo))
      return 0;
    // A line end in place of the echo: the running program halted, and the monitor's message comes before
    // the echo.
    if (echo != *p && Below32(echo) && running && TakeMessage()) {
      StartTimeout(timerResolution + slaveDelay);
      if (!ReadChar(&echo))
        return 0;
    }
    if (echo != *p)
      return 0;
  }
  for (; *p; ++p)
    SendChar(static_cast<unsigned char>(*p));
  if (!load)
    SendChar('\r');
  return 1;
}

int MonitorLink::ReadReply(char *out) {
  uint32_t t = ReplyTime();
  size_t n = 0;
  char c = 0;
  bool prompt = false;
  auto keep = [&](char ch) {
    if (n < MON_REPLY_MAX)
      out[n++] = ch;
  };
  // A '>' ends the reply when it starts a line, alone or after 'S' or 'R'. The characters before it are
  // kept apart from the text, which stops growing when it is full.
  int before1 = -1, before2 = -1; // -1: none
  auto lineStart = [](int b) { return b < 0 || b < 32; };
  auto readUntilPrompt = [&]() {
    while (ReadChar(&c)) {
      keep(c);
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '>' && (lineStart(before1) || ((before1 == 'S' || before1 == 'R') && lineStart(before2))))
        return true;
      before2 = before1;
      before1 = u;
    }
    return false;
  };
  // While the program runs, the monitor may report a halt after the echo and before its answer: the
  // message with its register display and its own prompt come first, and the answer follows them.
  bool mayHalt = running;
  bool halted = false;
  for (;;) {
    StartTimeout(t);
    n = 0;
    before1 = before2 = -1;
    c = 0;
    prompt = false;
    do {
      if (!ReadChar(&c)) {
        c = 0;
        break;
      }
    } while (Below32(c));
    if (c) {
      keep(c);
      before1 = static_cast<unsigned char>(c);
      prompt = c == '>' || readUntilPrompt();
    }
    out[n] = 0;
    int seen = 0;
    // An event read before this text (a halt in front of the echo) stays news.
    if (ClassifyText(out, &seen) != 0 || halted)
      replyEvent = true;
    if (showProtocol) {
      StripControlRuns(out);
      n = std::strlen(out);
      ShowProtocol(out);
      DisplayString("\n", DISP_RESPONSE);
    }
    if (!(prompt && seen && mayHalt))
      break;
    ParseMessageDisplay(out, regs);
    mayHalt = false;
    halted = true;
  }
  if (prompt)
    return 1;
  // The monitor may wait inside an interactive command.
  SendChar('.');
  SendChar('\r');
  StartTimeout(t);
  prompt = readUntilPrompt();
  out[n] = 0;
  return prompt ? 1 : 0;
}

int MonitorLink::Exchange(const char *text, char *out, int attempts) {
  int sent = 0, got = 0;
  // A line that hung up answers no attempt: the command fails at once.
  for (int attempt = 0; attempt < attempts && !hungUp; ++attempt) {
    sent = SendCommand(text);
    got = ReadReply(out);
    if (sent && got)
      break;
  }
  if (evb && resume) {
    running = true;
    haltCode = 0;
    sent = SendCommand("g");
    resume = false;
  }
  connected = sent && got;
  if (!connected) {
    replyEvent = true;
    haltCode = -20;
  }
  return connected ? 1 : 0;
}

int MonitorLink::ClassifyText(const char *text, int *haltSeen) {
  *haltSeen = 0;
  errorFlag = false;
  // The status text names the message that set the code: a text too long for the status pane is
  // replaced by the message itself rather than leaving an older message in place.
  for (const char *exception : kExceptions)
    if (std::strstr(text, exception)) {
      haltCode = MON_MESSAGE;
      haltNews = haltCode;
      statusText = std::strlen(text) <= kStatusMax ? text : exception;
      // The exception took the MCU into the monitor, which shows its registers and prompts: the program
      // no longer runs.
      *haltSeen = 1;
      running = false;
      return 1;
    }
  for (const MonitorMessage &m : kMessages) {
    if (!std::strstr(text, m.text))
      continue;
    switch (m.effect) {
    case STOP_SCI:
      haltCode = -1;
      if (running)
        resume = true;
      *haltSeen = 1;
      running = false;
      return 1;
    case STOP_BREAK:
      haltCode = -9;
      haltNews = haltCode;
      errorFlag = true;
      *haltSeen = 1;
      running = false;
      return 1;
    case TERMINATED:
      // The program ended and the monitor has the MCU again: a poll must not go on reporting a run.
      haltCode = -21;
      haltNews = haltCode;
      running = false;
      return 1;
    case STOPPED:
      haltCode = -1;
      running = false;
      return 1;
    case WRITE_ERROR:
      errorFlag = true;
      return 1;
    case NOTHING:
      return 0;
    case MESSAGE:
      haltCode = MON_MESSAGE;
      statusText = m.text;
      errorFlag = true;
      return 1;
    }
  }
  return 0;
}

int MonitorLink::ReadAsyncOutput(int first) {
  if (!connected)
    return 0;
  StartTimeout(ReplyTime());
  constexpr size_t kLimit = 2990;
  std::string line(1, static_cast<char>(first)), rest;
  char c = 0;
  bool ok = true;
  while ((ok = ReadChar(&c)) && c != '\r')
    if (line.size() < kLimit)
      line += c;
  if (ok) {
    while ((ok = ReadChar(&c)) && Below32(c)) {
    }
    if (ok) {
      rest += c;
      while (c != '>' && ReadChar(&c))
        if (line.size() + rest.size() < kLimit)
          rest += c;
    }
  }
  std::string text = rest.empty() ? line : line + "\r\n" + rest;
  int seen = 0;
  int answer = ClassifyText(text.c_str(), &seen);
  if (showProtocol) {
    StripControlRuns(text.data());
    ShowProtocol(text.c_str());
    DisplayString("\n", DISP_RESPONSE);
  }
  // After a halt the rest is the monitor's register display.
  if (seen && !rest.empty())
    ParseRegisterDisplay(rest.c_str(), regs);
  return answer;
}

int MonitorLink::TakeMessage() {
  char c = 0;
  do {
    if (!ReadChar(&c))
      return 0;
  } while (Below32(c));
  if (!ReadAsyncOutput(static_cast<unsigned char>(c)))
    return 0;
  replyEvent = true;
  return 1;
}

int MonitorLink::SendText(const char *text) {
  int result = 1;
  for (const char *p = text; *p; ++p) {
    SendChar(static_cast<unsigned char>(*p));
    char echo = 0;
    if ((!ReadChar(&echo) || echo != *p) && !Below32(*p))
      result = 0;
  }
  if (showProtocol)
    ShowText(text);
  return result;
}

int MonitorLink::ReadModifyLine(std::string &text) {
  text.clear();
  int blanks = 0;
  size_t lastControl = 0;
  char c = 0;
  while (blanks < 2 && ReadChar(&c)) {
    if (text.size() < 127) {
      if (Below32(c))
        lastControl = text.size();
      text += c;
    }
    if (c == ' ')
      ++blanks;
    if (c == '>')
      break;
  }
  bool wellFormed =
      text.size() > lastControl + 8 && text[lastControl + 5] == ' ' && text[lastControl + 8] == ' ';
  std::string shown = text;
  StripControlRuns(shown.data());
  if (showProtocol)
    ShowText(shown.c_str());
  return wellFormed ? 1 : 0;
}

void MonitorLink::ShowProtocol(const char *text) {
  size_t length = std::strlen(text);
  while (length > 511) {
    ShowText(std::string(text, 511) + "\n");
    text += 511;
    length -= 511;
  }
  ShowText(text);
}

void MonitorLink::ShowText(std::string text) { DisplayString(text.c_str(), DISP_RESPONSE); }

void StripControlRuns(char *text) {
  char *out = text;
  char previous = ' ';
  for (char *p = text; *p; ++p) {
    char c = *p;
    if (!Below32(c) || !Below32(previous))
      *out++ = c;
    previous = c;
  }
  *out = 0;
}

int ParseRegisterFields(const char *text, MonitorRegisters &regs) {
  unsigned long pc = 0, sp = 0, x = 0, y = 0, a = 0, b = 0, high = 0, low = 0;
  char separator = 0;
  int fields = std::sscanf(text, "%lX %lX %lX %lX %lX %c %lX %lX %lX", &pc, &sp, &x, &y, &a, &separator, &b,
                           &high, &low);
  if (fields != 9) {
    regs.valid = false;
    return 0;
  }
  regs.pc = static_cast<uint16_t>(pc);
  regs.sp = static_cast<uint16_t>(sp);
  regs.x = static_cast<uint16_t>(x);
  regs.y = static_cast<uint16_t>(y);
  regs.a = static_cast<uint8_t>(a);
  regs.b = static_cast<uint8_t>(b);
  regs.ccr = static_cast<uint8_t>(DigitGroup(high) << 4 | DigitGroup(low));
  regs.d = static_cast<uint16_t>(regs.a << 8 | regs.b);
  regs.valid = true;
  return 1;
}

int ParseMessageDisplay(const char *text, MonitorRegisters &regs) {
  const char *p = text;
  while (*p && !Below32(*p))
    ++p;
  while (*p && Below32(*p))
    ++p;
  return ParseRegisterDisplay(p, regs);
}

int ParseRegisterDisplay(const char *text, MonitorRegisters &regs) {
  const char *p = text;
  while (*p && !Below32(*p))
    ++p;
  while (*p && static_cast<unsigned char>(*p) < 33)
    ++p;
  return ParseRegisterFields(p, regs);
}
