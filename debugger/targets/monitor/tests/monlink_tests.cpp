// The monitor dialogue on a scripted line: time-outs, prompts, echo checks, messages read before the echo,
// the register display and lost links.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "debugger/targets/monitor/monlink.h"
#include "debugger/targets/monitor/montarget.h"

namespace {

// A line whose monitor is a script: what it has to say waits in `input`; `respond` sees each character
// sent and may add to the input.
class ScriptPort : public MonitorPort {
public:
  std::string sent;
  std::deque<char> input;
  std::function<void(ScriptPort &, char)> respond;
  void Say(const std::string &text) { input.insert(input.end(), text.begin(), text.end()); }

  int32_t Open(int32_t, int32_t) override { return 1; }
  void Close(int32_t) override {}
  int Get(int32_t, char *c) override {
    if (input.empty())
      return 0;
    *c = input.front();
    input.pop_front();
    return 1;
  }
  int Put(int32_t, char c) override {
    sent += c;
    if (respond)
      respond(*this, c);
    return 1;
  }
  void Flush(int32_t) override { input.clear(); }
  int ChangeSpeed(int32_t, int32_t) override { return 1; }
};

// Time runs 20 ms at each look at the clock, so that a silent line times out at once.
uint32_t gTime = 0;
uint32_t FastClock() { return gTime += 20; }

// A monitor that echoes every character.
void Echo(ScriptPort &port, char c) { port.Say(std::string(1, c)); }

class LinkTest : public ::testing::Test {
protected:
  void SetUp() override {
    MON_ResetLink();
    link().port = &port;
    link().clock = FastClock;
    link().portOpen = true;
    link().handle = 1;
    link().connected = true;
    link().SetCharTime(9600);
  }
  void TearDown() override {
    link().port = &MON_CiPort();
    link().clock = nullptr;
    MON_ResetLink();
  }
  static MonitorLink &link() { return MON_Link(); }
  ScriptPort port;
};

TEST_F(LinkTest, ReplyTimeFollowsTheLineSpeed) {
  struct Case {
    uint32_t baud;
    uint32_t t;
  };
  // 20 ms slave delay, 101 character times, 56 ms timer resolution.
  for (const Case &c : {Case{9600, 1086}, Case{57600, 177}, Case{1200, 20 + 101 * 83 + 56}}) {
    link().SetCharTime(c.baud);
    EXPECT_EQ(link().ReplyTime(), c.t) << c.baud;
  }
}

TEST_F(LinkTest, EchoWaitByModeAndSpeed) {
  struct Case {
    int mode;
    uint32_t baud;
    bool wait;
  };
  for (const Case &c :
       {Case{MON_WAIT_AUTO, 38400, true}, Case{MON_WAIT_AUTO, 28800, false}, Case{MON_WAIT_AUTO, 9600, false},
        Case{MON_WAIT_ON, 9600, true}, Case{MON_WAIT_OFF, 57600, false}}) {
    link().waitEchoMode = c.mode;
    link().DeriveEchoWait(c.baud);
    EXPECT_EQ(link().echoWait, c.wait) << c.mode << " " << c.baud;
  }
}

TEST_F(LinkTest, ReplyEndsAtAPromptAtTheStartOfALine) {
  struct Case {
    const char *line;
    const char *reply;
    int answer;
  };
  const Case cases[] = {
      {"\r\nabc a>b\r\nS>rest", "abc a>b\r\nS>", 1},
      {"\r\nxR>\r\nR>", "xR>\r\nR>", 1},
      {"\r\n>", ">", 1},
      {"\r\nline\r\n>more", "line\r\n>", 1},
  };
  for (const Case &c : cases) {
    port.input.clear();
    port.Say(c.line);
    char reply[MON_REPLY_SIZE];
    EXPECT_EQ(link().ReadReply(reply), c.answer) << c.line;
    EXPECT_STREQ(reply, c.reply);
  }
  // What follows the prompt stays on the line.
  EXPECT_EQ(std::string(port.input.begin(), port.input.end()), "more");
}

TEST_F(LinkTest, ReplyWithoutPromptLeavesAnInteractiveCommand) {
  port.Say("\r\n0D00 12 ");
  port.respond = [](ScriptPort &p, char c) {
    if (c == '\r')
      p.Say("\r\n>");
  };
  char reply[MON_REPLY_SIZE];
  EXPECT_EQ(link().ReadReply(reply), 1);
  EXPECT_EQ(port.sent, ".\r");
  EXPECT_STREQ(reply, "0D00 12 \r\n>");
}

TEST_F(LinkTest, LongRepliesAreCutButReadToThePrompt) {
  port.Say("\r\n" + std::string(4000, 'x') + "\r\n>");
  char reply[MON_REPLY_SIZE];
  EXPECT_EQ(link().ReadReply(reply), 1);
  EXPECT_EQ(std::string(reply).size(), static_cast<size_t>(MON_REPLY_MAX));
  EXPECT_TRUE(port.input.empty());
}

TEST_F(LinkTest, CommandsAreTypedWithTheirEcho) {
  port.respond = Echo;
  struct Case {
    bool echoWait;
    const char *text;
    const char *sent;
  };
  const Case cases[] = {
      {false, "rd", "rd\r"},
      {true, "rd", "rd\r"},
      {false, "load 0C00 \rS9030000FC", "load 0C00 \rS9030000FC"},
      {true, "load 0C00 \rS9030000FC", "load 0C00 \rS9030000FC"},
  };
  for (const Case &c : cases) {
    port.sent.clear();
    port.input.clear();
    link().echoWait = c.echoWait;
    EXPECT_EQ(link().SendCommand(c.text), 1) << c.text;
    EXPECT_EQ(port.sent, c.sent) << c.text;
  }
}

TEST_F(LinkTest, EchoWaitChecksOnlyTheFirstLine) {
  // This monitor echoes the command line and stays silent for the records that follow.
  bool quiet = false;
  port.respond = [&quiet](ScriptPort &p, char c) {
    if (!quiet)
      p.Say(std::string(1, c));
    quiet = quiet || c == ' ';
  };
  link().echoWait = true;
  EXPECT_EQ(link().SendCommand("load \rS9030000FC"), 1);
  // A wrong echo on the first line fails.
  port.sent.clear();
  port.respond = [](ScriptPort &p, char c) { p.Say(c == 'd' ? "x" : std::string(1, c)); };
  EXPECT_EQ(link().SendCommand("rd"), 0);
  // No echo at all fails in both modes.
  port.respond = nullptr;
  link().echoWait = false;
  EXPECT_EQ(link().SendCommand("rd"), 0);
}

TEST_F(LinkTest, AMessageBeforeTheEchoIsReadAndTheCommandCompletes) {
  port.Say("\r\nUser Breakpoint Encountered\r\n\r\nPC   SP   X    Y    D = A:B   CCR = SXHI NZVC\r\n"
           "C00B 0A00 1234 5678 12:34   1101 0000\r\n>");
  bool first = true;
  port.respond = [&first](ScriptPort &p, char c) {
    p.Say(std::string(1, c));
    if (first && c == 'r')
      first = false;
  };
  link().running = true;
  EXPECT_EQ(link().SendCommand("rd"), 1);
  EXPECT_EQ(link().haltCode, -9);
  EXPECT_TRUE(link().replyEvent);
  EXPECT_FALSE(link().running);
  EXPECT_TRUE(link().regs.valid);
  EXPECT_EQ(link().regs.pc, 0xC00B);
}

// A POD monitor reads memory while the program runs. When the program halts while a window's read is typed,
// the monitor prints its halt message, register display and prompt between the echo's characters, or after
// the echo and before its answer: wherever it lands, the halt is taken with its registers, and the read gets
// its records, in one exchange.
TEST_F(LinkTest, AHaltDuringAReadOfTheRunningProgramIsTakenAndTheReadCompletes) {
  const std::string command = "upload 0C000 0C001";
  const std::string halt =
      "\r\nUser Breakpoint Encountered\r\nPC   SP   X    Y    D = A:B   CCR = SXHI NZVC\r\n"
      "C00F 10FF 0000 0000 07:D0   1101 0000\r\nS>";
  struct Case {
    bool echoWait;
    size_t before; // the message comes before the echo of this character of the typed line
  };
  const Case cases[] = {{false, 0},
                        {false, 1},
                        {false, 9},
                        {false, command.size()}, // after the whole echo, before the answer
                        {true, 0},
                        {true, 4},
                        {true, command.size()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.echoWait) + " " + std::to_string(c.before));
    port.input.clear();
    port.sent.clear();
    size_t typed = 0;
    port.respond = [&](ScriptPort &p, char ch) {
      if (typed++ == c.before)
        p.Say(halt);
      p.Say(ch == '\r' ? std::string("\r\n\r\nS1050C00AB1231\r\nS9030000FC\r\nS>") : std::string(1, ch));
    };
    link().evb = false;
    link().echoWait = c.echoWait;
    link().running = true;
    link().haltCode = 0;
    link().regs = MonitorRegisters();
    char reply[MON_REPLY_SIZE];
    ASSERT_EQ(link().Exchange(command.c_str(), reply), 1);
    EXPECT_EQ(port.sent, command + "\r");
    unsigned char bytes[4] = {};
    EXPECT_EQ(ParseS1Text(reply, bytes, sizeof bytes), 2) << reply;
    EXPECT_EQ(bytes[0], 0xAB);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(link().haltCode, -9);
    EXPECT_FALSE(link().running);
    EXPECT_TRUE(link().connected);
    EXPECT_TRUE(link().regs.valid);
    EXPECT_EQ(link().regs.pc, 0xC00F);
    EXPECT_EQ(link().regs.d, 0x07D0);
    EXPECT_TRUE(port.input.empty());
  }
}

TEST_F(LinkTest, MessagesSetTheState) {
  struct Case {
    const char *text;
    int answer;
    int32_t halt;
    bool error;
    const char *status;
  };
  const Case cases[] = {
      {"xx User Breakpoint Encountered", 1, -9, true, "before"},
      {"BGND Instruction Executed", 1, -9, true, "before"},
      {"User Program Terminated", 1, -21, false, "before"},
      {"Target Processor Has Been Stopped", 1, -1, false, "before"},
      {"Can't Write Target Memory", 1, 7, true, "before"},
      {"Invalid Hex Data", 1, 7, true, "before"},
      {"Invalid Command", 0, 7, false, "before"},
      {"Checksum Error", 1, MON_MESSAGE, true, "Checksum Error"},
      {"Can't Communicate With The Target Processor", 1, MON_MESSAGE, true,
       "Can't Communicate With The Target Processor"},
      {"Target Processor Not Running", 1, MON_MESSAGE, true, "Target Processor Not Running"},
      {"SPI Exception", 1, MON_MESSAGE, false, "SPI Exception"},
      {"nothing to see", 0, 7, false, "before"},
  };
  for (const Case &c : cases) {
    link().haltCode = 7;
    link().statusText = "before";
    int seen = 0;
    EXPECT_EQ(link().ClassifyText(c.text, &seen), c.answer) << c.text;
    EXPECT_EQ(link().haltCode, c.halt) << c.text;
    EXPECT_EQ(link().errorFlag, c.error) << c.text;
    EXPECT_EQ(link().statusText, c.status) << c.text;
  }
  // An exception stops the running program in the monitor, whose register display follows.
  link().running = true;
  int seen = 0;
  EXPECT_EQ(link().ClassifyText("Trap Instruction Exception", &seen), 1);
  EXPECT_FALSE(link().running);
  EXPECT_FALSE(link().resume);
  EXPECT_EQ(seen, 1);
  // So does the end of the program.
  link().running = true;
  EXPECT_EQ(link().ClassifyText("User Program Terminated", &seen), 1);
  EXPECT_FALSE(link().running);
  // An interruption of a running program through the serial receiver asks for a restart.
  link().running = true;
  seen = 0;
  EXPECT_EQ(link().ClassifyText("SCI0 Exception", &seen), 1);
  EXPECT_EQ(link().haltCode, -1);
  EXPECT_TRUE(link().resume);
  EXPECT_EQ(seen, 1);
}

TEST_F(LinkTest, RegisterDisplay) {
  MonitorRegisters regs;
  ASSERT_EQ(ParseRegisterDisplay("PC   SP   X    Y    D = A:B   CCR = SXHI NZVC\r\n"
                                 "4000 0A00 1234 5678 12:34 1101 0000",
                                 regs),
            1);
  EXPECT_EQ(regs.pc, 0x4000);
  EXPECT_EQ(regs.sp, 0x0A00);
  EXPECT_EQ(regs.x, 0x1234);
  EXPECT_EQ(regs.y, 0x5678);
  EXPECT_EQ(regs.a, 0x12);
  EXPECT_EQ(regs.b, 0x34);
  EXPECT_EQ(regs.d, 0x1234);
  EXPECT_EQ(regs.ccr, 0xD0);
  // A damaged display leaves the copy invalid.
  for (const char *damaged :
       {"header\r\n4000 0A00 1234", "header only", "", "\r\n4000 0A00 1234 5678 12:34 1101"})
    EXPECT_EQ(ParseRegisterDisplay(damaged, regs), 0) << damaged;
  EXPECT_FALSE(regs.valid);
}

TEST_F(LinkTest, StripControlRunsKeepsOneControlCharacter) {
  char text[] = "a\r\n\r\nb\rc\n";
  StripControlRuns(text);
  EXPECT_STREQ(text, "a\rb\rc\n");
}

TEST_F(LinkTest, ASilentLineLosesTheLink) {
  char reply[MON_REPLY_SIZE];
  uint32_t before = gTime;
  EXPECT_EQ(link().Exchange("rd", reply), 0);
  EXPECT_FALSE(link().connected);
  EXPECT_EQ(link().haltCode, -20);
  EXPECT_TRUE(link().replyEvent);
  // Three attempts, each typed once and followed by the leave-command sequence.
  EXPECT_EQ(port.sent, "r.\rr.\rr.\r");
  EXPECT_LT(gTime - before, 60000u);
}

// "g" and "t" are typed once: a monitor that answers late has taken them all the same, and typed again they
// would run the program on past the breakpoint where it stops.
TEST_F(LinkTest, ACommandThatRunsTheProgramIsTypedOnce) {
  char reply[MON_REPLY_SIZE];
  for (const char *command : {"g", "t"}) {
    port.sent.clear();
    EXPECT_EQ(link().Exchange(command, reply, 1), 0);
    EXPECT_EQ(port.sent, std::string(command) + ".\r") << command;
    link().connected = true;
  }
}

TEST_F(LinkTest, EvbExchangeRestartsAnInterruptedProgram) {
  link().evb = true;
  link().running = true;
  // The running program is interrupted by the first character; the monitor answers, then sees "g".
  port.respond = [](ScriptPort &p, char c) {
    static bool interrupted = false;
    if (!interrupted) {
      interrupted = true;
      p.Say("\r\nSCI0 Exception\r\n\r\nhead\r\nC00B 0A00 0 0 0:0 0 0\r\n>");
    }
    p.Say(std::string(1, c));
    if (c == '\r' && p.sent.find("rd\r") != std::string::npos && p.sent.find('g') == std::string::npos)
      p.Say("\nhead\r\n>");
  };
  char reply[MON_REPLY_SIZE];
  EXPECT_EQ(link().Exchange("rd", reply), 1);
  EXPECT_EQ(port.sent, "rd\rg\r");
  EXPECT_TRUE(link().running);
  EXPECT_EQ(link().haltCode, 0);
  EXPECT_FALSE(link().resume);
}

TEST(UploadReply, RecordsAndDamagedRecords) {
  struct Case {
    const char *text;
    int answer;
  };
  const Case cases[] = {
      {"\r\nS1050C00AB1231\r\nS1040C0212DB\r\nS9030000FC", 3},
      {"S1050C00AB1231\r\nS9030000FC\r\nS1040C0212DB", 2}, // the end record ends the data
      {"S1050C00AB1232\r\nS9030000FC", -2},                // checksum
      {"S1050C00AB1231\r\n>", -1},                         // a stray character
      {"", 0},
      {"S0030000FC\r\nS1050C00AB1231", -1}, // of another record type only the count is taken
      {"S1FF0C00AB", -2},                   // a count beyond the text
  };
  for (const Case &c : cases) {
    unsigned char buffer[8] = {};
    EXPECT_EQ(ParseS1Text(c.text, buffer, sizeof buffer), c.answer) << c.text;
  }
  unsigned char buffer[8] = {};
  ASSERT_EQ(ParseS1Text("S1050C00AB1231\r\nS1040C0212DB", buffer, 2), 3); // counted, but kept within the room
  EXPECT_EQ(buffer[0], 0xAB);
  EXPECT_EQ(buffer[1], 0x12);
  EXPECT_EQ(buffer[2], 0x00);
  // The records a download sends come back through the reader.
  unsigned char data[40];
  for (int i = 0; i < 40; ++i)
    data[i] = static_cast<unsigned char>(i * 3);
  std::string load = BuildDownload(0x1234, data, 40);
  ASSERT_EQ(load.rfind("load 01234 \r", 0), 0u);
  unsigned char back[64] = {};
  EXPECT_EQ(ParseS1Text(load.c_str() + 12, back, sizeof back), 40);
  EXPECT_EQ(std::string(back, back + 40), std::string(data, data + 40));
}

} // namespace
