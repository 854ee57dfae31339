// The text dialogue with the Tellmon monitor over the serial line: typing a command with its echo check,
// collecting the answer up to the next prompt, and recognising the monitor's event and error messages in
// every text read. The link state is the module's one state, shared by the target's parts.
#pragma once

#include <cstdint>
#include <string>

// The serial line as the dialogue uses it; the communication-driver front unless a test installs another.
class MonitorPort {
public:
  virtual ~MonitorPort() = default;
  // The handle, 0 when the port cannot be opened.
  virtual int32_t Open(int32_t port, int32_t baud) = 0;
  virtual void Close(int32_t handle) = 0;
  // One received character without waiting: 1 when one was there, 0 when none waits, -1 when the line was
  // hung up or cannot be read.
  virtual int Get(int32_t handle, char *c) = 0;
  virtual int Put(int32_t handle, char c) = 0;
  virtual void Flush(int32_t handle) = 0;
  virtual int ChangeSpeed(int32_t handle, int32_t baud) = 0;
};

// The communication-driver front.
MonitorPort &MON_CiPort();

enum { MON_WAIT_OFF = 0, MON_WAIT_ON = 1, MON_WAIT_AUTO = 2 };

// The target's own halt codes.
enum {
  MON_NO_LINK = -300,
  MON_READY = -301,
  MON_MESSAGE = -302,
};

constexpr int MON_REPLY_SIZE = 3000;
constexpr int MON_REPLY_MAX = 2994; // characters a reply keeps

// The register copy, filled from every register display the monitor prints.
struct MonitorRegisters {
  uint16_t pc = 0, sp = 0, x = 0, y = 0, d = 0;
  uint8_t a = 0, b = 0, ccr = 0;
  bool valid = false;
};

struct MonitorLink {
  // Line.
  MonitorPort *port = &MON_CiPort();
  int32_t handle = 0;
  bool portOpen = false;
  // Clock in milliseconds (the base library's tick counter unless a test makes time pass faster).
  uint32_t (*clock)() = nullptr;
  uint32_t deadline = 0;

  // Settings.
  std::string portText = "COM1";
  uint16_t baudRate = 9600;
  bool showProtocol = false;
  int waitEchoMode = MON_WAIT_AUTO;
  bool echoWait = false;
  uint16_t mcuId = 0;
  uint16_t slaveDelay = 20;
  uint16_t timerResolution = 56;
  uint16_t charTime = 10;

  // State.
  bool connected = false;
  // Why the link is not there (the port that did not open, the board that did not answer, the link that
  // was lost), for the messages of the commands that need it.
  std::string noLinkReason;
  bool givenUp = false;
  // The line was hung up or fails to read (the board was switched off or unplugged): nothing more comes on it
  // until the port is opened again.
  bool hungUp = false;
  bool evb = true;
  bool running = false;
  bool errorFlag = false;
  bool resume = false;
  bool replyEvent = false;
  // The halt code of a halt that the program made itself (a breakpoint, an exception, its end), read in
  // whatever text it came (a poll, the echo or the reply of any exchange), until the target's poll has
  // judged it; 0 without one. Until then the debugger still counts the program as running: a counting or
  // conditional breakpoint may let it go on.
  int32_t haltNews = 0;
  int32_t haltCode = MON_NO_LINK;
  std::string statusText;
  uint32_t eepromStart = 0x0D00, eepromEnd = 0x0FFF;
  MonitorRegisters regs;
  char reply[MON_REPLY_SIZE] = {};

  uint32_t Now() const;
  // Starts the one running time-out.
  void StartTimeout(uint32_t ms) { deadline = Now() + ms; }
  bool TimedOut() const { return static_cast<int32_t>(Now() - deadline) >= 0; }
  void Wait(uint32_t ms);
  // The reply time-out T.
  uint32_t ReplyTime() const { return slaveDelay + 101u * charTime + timerResolution; }
  void SetCharTime(uint32_t baud) {
    charTime = static_cast<uint16_t>(baud >= 10 ? 10000 / (baud / 10) : 10000);
  }
  // The echo-wait flag for a speed, by the wait-echo mode.
  void DeriveEchoWait(uint32_t baud);

  // One character, waiting until the running time-out; 0 at the time-out, and at once on a line that is
  // down.
  int ReadChar(char *c);
  // A character that came without waiting: 1 with one, 0 without, -1 when the line is down (the link is
  // then lost, `LineHungUp`).
  int TakeChar(char *c);
  // The line is down: the link is lost at once, with the reason, and no command is tried on it again.
  void LineHungUp();
  int SendChar(int c);
  void FlushLine();
  int SendCommand(const char *text);
  int ReadReply(char *out);
  // Up to `attempts` times while no answer comes. A command that starts or steps the program is tried once:
  // an answer that comes late is no lost command, and typed again it would run the program on from where
  // it stops.
  int Exchange(const char *text, char *out, int attempts = 3);
  int ClassifyText(const char *text, int *haltSeen);
  int ReadAsyncOutput(int first);
  // Reads a message that the monitor printed in the middle of an exchange (a halt of the running program),
  // from the first character after its line end up to its prompt; 1 when it carried an event.
  int TakeMessage();
  // Sends each character and checks its echo (characters of 32 and above); answers 1 when all were right.
  int SendText(const char *text);
  // One line of the interactive memory-modify command; 1 when well formed.
  int ReadModifyLine(std::string &text);
  void ShowProtocol(const char *text);
  void ShowText(std::string text);
};

MonitorLink &MON_Link();
// Forgets the link state (a new target instance, a test).
void MON_ResetLink();

void StripControlRuns(char *text);
// Reads the register display that follows the first line of the text into the copy; 1 when its nine fields
// were read.
int ParseRegisterDisplay(const char *text, MonitorRegisters &regs);
// Reads the register display that follows the message line and the display's heading (a halt message
// as the monitor prints it) into the copy; 1 when its nine fields were read.
int ParseMessageDisplay(const char *text, MonitorRegisters &regs);
// The nine fields of a register display line.
int ParseRegisterFields(const char *text, MonitorRegisters &regs);
