// The monitor target against monsim on a pseudo-terminal: connection and speed search, memory, registers,
// run control with breakpoints, commands, and a monitor that goes away.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/objpool.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/symbols.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/monitor/mondialogs.h"
#include "debugger/targets/monitor/montarget.h"
#include "debugger/targets/monitor/tests/monsim_process.h"
#include "platform/menumodel.h"
#include "platform/profile.h"

namespace {

// The real line, with what was sent and the speeds set written down.
class RecordingPort : public MonitorPort {
public:
  std::string sent;
  std::vector<int32_t> speeds;
  int32_t Open(int32_t port, int32_t baud) override {
    opened.push_back(port);
    return MON_CiPort().Open(port, baud);
  }
  void Close(int32_t handle) override { MON_CiPort().Close(handle); }
  int Get(int32_t handle, char *c) override {
    if (!held.empty()) {
      *c = held[0];
      held.erase(0, 1);
      return 1;
    }
    return MON_CiPort().Get(handle, c);
  }
  // Reads what the monitor sends, to be served by Get afterwards, until `text` came; false after the time.
  bool Await(const std::string &text, uint32_t ms = 10000) {
    uint32_t end = SD_GetTime() + ms;
    while (held.find(text) == std::string::npos) {
      char c = 0;
      if (MON_CiPort().Get(MON_Link().handle, &c) > 0)
        held += c;
      else if (SD_GetTime() > end)
        return false;
      else
        SD_Wait(1);
    }
    return true;
  }
  int Put(int32_t handle, char c) override {
    sent += c;
    return MON_CiPort().Put(handle, c);
  }
  void Flush(int32_t handle) override { MON_CiPort().Flush(handle); }
  int ChangeSpeed(int32_t handle, int32_t baud) override {
    speeds.push_back(baud);
    return MON_CiPort().ChangeSpeed(handle, baud);
  }
  std::vector<int32_t> opened;
  std::string held;
};

class Bar : public SB_StatusBar {
public:
  int AverageCharWidth() override { return 8; }
  void SetPaneInfo(int, int32_t, uint32_t, int) override {}
  void SetPaneText(int, const std::string &, bool) override {}
};

// Time runs four times as fast, so that a silent monitor costs little.
uint32_t FastClock() { return SD_GetTime() * 4; }

std::vector<std::string> gBoxes;
int RecordBox(const char *text, const char *, unsigned) {
  gBoxes.push_back(text);
  return IDCANCEL;
}
std::string gOutput;
void Capture(void *, const char *text, int) { gOutput += text; }

int gLostLinkAnswer = 0;
int gLostLinkShown = 0;
int LostLink(MonLostLinkDialog &) {
  ++gLostLinkShown;
  return gLostLinkAnswer;
}

std::vector<std::string> PaneTexts() {
  std::vector<std::string> texts;
  for (int i = 0; i < SB_PANES; ++i)
    texts.push_back(SB_GetPane(i).text);
  return texts;
}

bool Contains(const std::vector<std::string> &texts, const std::string &text) {
  for (const std::string &t : texts)
    if (t == text)
      return true;
  return false;
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

class TargetTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("MCUID", "0x3C1", 1);
    // Every reply and echo time-out gets half a second more (an eighth of it with the fast clock), so that
    // a monitor simulated on a busy machine answers in time; a silent speed still costs little.
    setenv("SLAVEDELAY", "500", 1);
    unsetenv("BAUDRATE");
    unsetenv("COMDEV");
    PE_Init();
    SetApplicationDir(TOOLSET_BIN_DIR);
    SetWorkingDir(work.path().c_str());
    SB_SetStatusBar(&bar);
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
    gBoxes.clear();
    gOutput.clear();
    display = RegisterDisplayString(Capture, nullptr);
    context = new Context(&symbols, &controlPoints);
    SetTheContext(context);
    MON_DialogHooks().lostLink = LostLink;
    gLostLinkShown = 0;
    gLostLinkAnswer = 0;
  }
  void TearDown() override {
    target.reset();
    MON_Link().port = &MON_CiPort();
    MON_Link().clock = nullptr;
    MON_DialogHooks() = MonDialogHooks();
    SetTheContext(nullptr);
    delete context;
    RemoveDisplayString(display);
    WN_InstallUiHooks(WN_UiHooks());
    WN_SetHeadless(-1);
    SB_SetStatusBar(nullptr);
    unsetenv("MCUID");
    unsetenv("SLAVEDELAY");
    unsetenv("COM1");
    unsetenv("BAUDRATE");
    PE_Close();
  }

  // A target on the monitor's line, connected unless told otherwise.
  MonitorTarget &Start(Monsim &sim, bool connect = true) {
    setenv("COM1", sim.slave.c_str(), 1);
    PE_Init();
    target = std::make_unique<MonitorTarget>();
    MON_Link().port = &port;
    MON_Link().clock = FastClock;
    if (connect) {
      EXPECT_EQ(target->ConnectMonitor(), 1);
      gBoxes.clear(); // the cpu plug-in may not be there
      port.sent.clear();
      port.speeds.clear();
    }
    return *target;
  }

  // Polls until the target reports a state (with `halted`, a halt); false after the time given (real
  // milliseconds).
  bool PollUntilReport(int &state, uint32_t &pc, bool halted = false, uint32_t ms = 5000) {
    uint32_t end = SD_GetTime() + ms;
    while (SD_GetTime() < end) {
      if (target->PollState(&state, &pc) && (!halted || state != 0))
        return true;
      SD_Wait(5);
    }
    return false;
  }

  testsupport::TempDir work{"tellmon"};
  Bar bar;
  RecordingPort port;
  SymbolTable symbols;
  CTRLPT_ControlPointList controlPoints;
  Context *context = nullptr;
  int display = 0;
  std::unique_ptr<MonitorTarget> target;
};

TEST_F(TargetTest, SpeedSearchFindsTheMonitorAndSwitchesItToTheConfiguredSpeed) {
  Monsim sim({"-b", "19200"});
  MonitorTarget &t = Start(sim, false);
  ASSERT_EQ(t.ConnectMonitor(), 1);
  // The open at 9600 is tried first, then the search list up to the monitor's speed, then the change back.
  EXPECT_EQ(port.speeds, (std::vector<int32_t>{9600, 57600, 38400, 28800, 19200, 9600}));
  EXPECT_NE(port.sent.find("baud 9600\r"), std::string::npos);
  EXPECT_NE(port.sent.find("br\r"), std::string::npos);
  EXPECT_TRUE(MON_Link().connected);
  EXPECT_TRUE(MON_Link().evb);
  EXPECT_EQ(MON_Link().baudRate, 9600);
  EXPECT_EQ(MON_Link().haltCode, MON_READY);
  std::vector<std::string> panes = PaneTexts();
  EXPECT_TRUE(Contains(panes, "9'600"));
  EXPECT_TRUE(Contains(panes, "EVB Mode"));
  sim.Quit();
  EXPECT_NE(sim.Log().find("!9600"), std::string::npos);
  int32_t connected = 0;
  EXPECT_EQ(t.GetTargetInfo(TI_CONNECTED, &connected), 1);
  EXPECT_EQ(connected, 0 + 1);
}

TEST_F(TargetTest, At57600TheMonitorIsToldAQuarterOfTheSpeedName) {
  Monsim sim({"-b", "9600"});
  MonitorTarget &t = Start(sim, false);
  MON_Link().baudRate = 57600;
  ASSERT_EQ(t.ConnectMonitor(), 1);
  EXPECT_NE(port.sent.find("baud 55555\r"), std::string::npos);
  EXPECT_EQ(port.speeds.back(), 57600);
  EXPECT_EQ(MON_Link().baudRate, 57600);
  EXPECT_TRUE(MON_Link().echoWait); // AUTO waits for the echo above 28800
  EXPECT_TRUE(Contains(PaneTexts(), "57'600"));
}

// 28800 has no classic speed code of the line: the link holds at it, and the search finds a board there.
TEST_F(TargetTest, At28800TheLinkHoldsAndTheSearchFindsABoardThere) {
  {
    Monsim sim({"-b", "9600", "-p", "1000:2880"});
    MonitorTarget &t = Start(sim);
    EXPECT_EQ(t.Execute("BAUDRATE 28800"), 1);
    EXPECT_TRUE(MON_Link().connected);
    EXPECT_EQ(MON_Link().baudRate, 28800);
    uint8_t bytes[2] = {};
    EXPECT_EQ(t.ReadBlock(0x1000, 0, bytes, 2, 2), 1);
    EXPECT_EQ(bytes[0], 0x28);
    EXPECT_EQ(bytes[1], 0x80);
    sim.Quit();
    EXPECT_NE(sim.Log().find("=28800\n"), std::string::npos);
  }
  target.reset();
  WN_WriteProjectString(MON_SECTION, "BAUDRATE", 0, "9600"); // the command stored 28800
  port.speeds.clear();
  port.sent.clear();
  Monsim sim({"-b", "28800"});
  MonitorTarget &t = Start(sim, false);
  ASSERT_EQ(t.ConnectMonitor(), 1);
  EXPECT_EQ(port.speeds, (std::vector<int32_t>{9600, 57600, 38400, 28800, 9600}));
  EXPECT_NE(port.sent.find("baud 9600\r"), std::string::npos);
  EXPECT_EQ(MON_Link().baudRate, 9600);
}

TEST_F(TargetTest, PortTexts) {
  struct Case {
    const char *text;
    int port;
  };
  for (const Case &c : {Case{"COM3:", 3}, Case{"COM3", 3}, Case{"COM1", 1}, Case{"COM4:", 4}, Case{"com3", 1},
                        Case{"/dev/ttyS0", 1}, Case{"", 1}})
    EXPECT_EQ(MonitorTarget::PortNumber(c.text), c.port) << c.text;
}

TEST_F(TargetTest, NoPortSaysWhyAndGivesNoLink) {
  setenv("COM1", (work / "missing").c_str(), 1);
  PE_Init();
  target = std::make_unique<MonitorTarget>();
  MON_Link().port = &port;
  // A device that is not there is not "busy": the message names it, the variable and the reason.
  errno = 0;
  EXPECT_EQ(target->ConnectMonitor(), 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].rfind("Cannot connect the board: the serial port COM1 (" + (work / "missing") +
                                ", named by the variable COM1) did not open: ",
                            0),
            0u)
      << gBoxes[0];
  EXPECT_EQ(MON_Link().haltCode, MON_NO_LINK);
  char text[256] = "";
  EXPECT_EQ(target->GetStatusText(MON_NO_LINK, text), 1);
  EXPECT_STREQ(text, "No link to Target");
  // The project's port text decides the port number.
  WN_WriteProjectString(MON_SECTION, "COMDEV", 0, "COM3:");
  target = std::make_unique<MonitorTarget>();
  MON_Link().port = &port;
  port.opened.clear();
  target->ConnectMonitor();
  EXPECT_EQ(port.opened, std::vector<int32_t>{3});
}

TEST_F(TargetTest, AFailedConnectionOpensTheDialogUntilItConnects) {
  Monsim sim({});
  setenv("COM1", (work / "missing").c_str(), 1);
  setenv("COM2", sim.slave.c_str(), 1);
  PE_Init();
  static int shown;
  shown = 0;
  MON_DialogHooks().connection = [](MonConnectionDialog &dialog) {
    ++shown;
    EXPECT_STREQ(dialog.DefaultButtonText(), "Connect");
    dialog.portText = "COM2";
    return 1;
  };
  target = std::make_unique<MonitorTarget>();
  MON_Link().port = &port;
  MON_Link().clock = FastClock;
  target->Update(EV_CONNECT, nullptr);
  unsetenv("COM2");
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(MON_Link().connected);
  EXPECT_EQ(port.opened, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "COMDEV", ""), "COM2");
}

TEST_F(TargetTest, DownloadsAreS1RecordsOfAtMost256Bytes) {
  // Nothing here waits for a silent monitor, while every exchange must succeed the first time for the line
  // to carry exactly the records expected: the reply and echo time-outs get seconds more, so that a monitor
  // simulated on a machine whose every processor is busy answers in time.
  setenv("SLAVEDELAY", "8000", 1);
  Monsim sim({});
  MonitorTarget &t = Start(sim);
  std::vector<unsigned char> zeros(33, 0);
  ASSERT_EQ(t.WriteBlock(0x2000, 0, zeros.data(), 33, 0), 1);
  EXPECT_EQ(port.sent, "load 02000 \rS123" + std::string(68, '0') + "DC\rS104002000DB\rS9030000FC");

  // 0x500 bytes at 0x0C00 around the EEPROM 0x0D00..0x0FFF.
  std::vector<unsigned char> block(0x500);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(i * 7 + 1);
  port.sent.clear();
  ASSERT_EQ(t.WriteBlock(0x0C00, 0, block.data(), 0x500, 0), 1);
  size_t first = port.sent.find("load 0C00 \r");
  size_t eeprom = port.sent.find("mm 0D00\r");
  size_t last = port.sent.find("load 01000 \r");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(eeprom, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  EXPECT_LT(first, eeprom);
  EXPECT_LT(eeprom, last);
  EXPECT_EQ(Count(port.sent, "load 0") - Count(port.sent, "upload 0"), 2u);
  // The second write finds the EEPROM holding the bytes already.
  port.sent.clear();
  ASSERT_EQ(t.WriteBlock(0x0C00, 0, block.data(), 0x500, 0), 1);
  EXPECT_EQ(port.sent.find("mm "), std::string::npos);
  std::vector<unsigned char> back(0x500);
  ASSERT_EQ(t.ReadBlock(0x0C00, 0, back.data(), 0x500, 2), 1);
  EXPECT_EQ(back, block);
  sim.Quit();
  std::string image = sim.Image();
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_EQ(image.substr(0x0C00, 0x500), std::string(block.begin(), block.end()));
}

// The monitor keeps its own variables and stack in 0x0A00..0x0BFF: a download there is refused ("Can't
// Write Target Memory") and the write fails, while the user's RAM below takes it; the board's memory there
// is untouched.
TEST_F(TargetTest, TheMonitorsOwnRamRefusesWrites) {
  Monsim sim({});
  MonitorTarget &t = Start(sim);
  std::vector<unsigned char> bytes(16, 0x5A);
  EXPECT_EQ(t.WriteBlock(0x0A00, 0, bytes.data(), 16, 0), 0);
  EXPECT_EQ(t.WriteBlock(0x09F0, 0, bytes.data(), 16, 0), 1);
  sim.Quit();
  std::string image = sim.Image();
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_EQ(image.substr(0x09F0, 16), std::string(16, '\x5A'));
  EXPECT_EQ(image.substr(0x0A00, 16), std::string(16, '\0'));
}

TEST_F(TargetTest, WritesAt57600WaitForEachEchoAndShowTheProtocol) {
  Monsim sim({"-b", "57600"});
  MonitorTarget &t = Start(sim, false);
  MON_Link().baudRate = 57600;
  ASSERT_EQ(t.ConnectMonitor(), 1);
  ASSERT_TRUE(MON_Link().echoWait);
  ASSERT_EQ(t.Execute("PROTOCOL ON"), 1);
  gOutput.clear();
  std::vector<unsigned char> block(32);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<unsigned char>(0xA0 + i);
  ASSERT_EQ(t.WriteBlock(0x0CF0, 0, block.data(), 32, 0), 1); // 16 bytes loaded, 16 into the EEPROM
  EXPECT_NE(gOutput.find("load 0CF0 \r"), std::string::npos);
  EXPECT_NE(gOutput.find("mm 0D00"), std::string::npos);
  sim.Quit();
  std::string image = sim.Image();
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_EQ(image.substr(0x0CF0, 32), std::string(block.begin(), block.end()));
}

TEST_F(TargetTest, ReadsGoThroughTheCacheLine) {
  Monsim sim({});
  MonitorTarget &t = Start(sim);
  t.SetCacheLine(0x0C00, 0, 300, 2);
  for (uint32_t a = 0x0C00; a < 0x0D00; ++a) {
    uint32_t v = 1;
    ASSERT_EQ(t.ReadByte(a, 0, &v, 2), 1);
    EXPECT_EQ(v, 0u);
  }
  EXPECT_EQ(Count(port.sent, "upload"), 1u);
  EXPECT_NE(port.sent.find("upload 0C00 0CFF\r"), std::string::npos);
  // At the top of memory the read stops at 0xFFFF.
  port.sent.clear();
  t.FlushCache();
  unsigned char top[16];
  EXPECT_EQ(t.ReadBlock(0xFFF8, 0, top, 16, 2), 1);
  EXPECT_NE(port.sent.find("upload 0FFF8 0FFFF\r"), std::string::npos);
}

TEST_F(TargetTest, EepromStartAboveEndWritesNothing) {
  Monsim sim({});
  MonitorTarget &t = Start(sim);
  MON_Link().eepromStart = 0x0F00;
  MON_Link().eepromEnd = 0x0E00;
  unsigned char byte = 5;
  EXPECT_EQ(t.WriteBlock(0x0100, 0, &byte, 1, 0), 0);
  EXPECT_EQ(gBoxes, std::vector<std::string>{"EEPROM Start-Address is bigger than End-Address"});
  EXPECT_TRUE(port.sent.empty());
}

TEST_F(TargetTest, EepromRangeFromTheDeviceAnswerOrTheDefaults) {
  {
    Monsim sim({"-e", "0C00-0CFF"});
    Start(sim);
    EXPECT_EQ(MON_Link().eepromStart, 0x0C00u);
    EXPECT_EQ(MON_Link().eepromEnd, 0x0CFFu);
  }
  setenv("EEPROM_START", "0x0E00", 1);
  Monsim sim({"-n"});
  Start(sim);
  unsetenv("EEPROM_START");
  EXPECT_EQ(MON_Link().eepromStart, 0x0E00u);
  EXPECT_EQ(MON_Link().eepromEnd, 0x0FFFu);
}

TEST_F(TargetTest, RegistersAreReadFromTheDisplayAndWrittenByCommand) {
  Monsim sim({"-p", "4000:CD5678"}); // LDY #$5678
  MonitorTarget &t = Start(sim);
  uint32_t v = 0;
  ASSERT_EQ(t.GetRegister(10, &v), 1);
  EXPECT_EQ(v, 0x4000u);
  EXPECT_EQ(t.SetRegister(7, 0x1234), 1);
  EXPECT_NE(port.sent.find("x 1234\r"), std::string::npos);
  EXPECT_EQ(t.GetRegister(7, &v), 1);
  EXPECT_EQ(v, 0x1234u);
  EXPECT_EQ(t.SetRegister(6, 0xABCD), 1);
  EXPECT_EQ(t.GetRegister(0, &v), 1);
  EXPECT_EQ(v, 0xABu);
  port.sent.clear();
  EXPECT_EQ(t.SetRegister(12, 5), 1);
  EXPECT_EQ(t.SetRegister(3, 5), 0);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(t.GetRegister(3, &v), 0);
  // A step executes the instruction: the register display after it shows its result.
  uint32_t pc = 0;
  EXPECT_EQ(t.Step(&pc), 1);
  EXPECT_EQ(pc, 0x4003u);
  EXPECT_EQ(t.GetRegister(8, &v), 1);
  EXPECT_EQ(v, 0x5678u);
}

TEST_F(TargetTest, ABreakpointWithInterval3StopsOnEveryThirdHit) {
  Monsim sim({"-p", "4000:20FE"}); // BRA *: the program passes 0x4000 again and again
  MonitorTarget &t = Start(sim);
  ASSERT_EQ(t.SetBreakpoint(0x4000, 0, 3, 3), 1);
  ASSERT_EQ(t.Run(), 1);
  int state = 0;
  uint32_t pc = 0;
  ASSERT_TRUE(PollUntilReport(state, pc)); // running
  EXPECT_EQ(state, 0);
  ASSERT_TRUE(PollUntilReport(state, pc, true));
  EXPECT_EQ(state, -9);
  EXPECT_EQ(pc, 0x4000u);
  EXPECT_EQ(Count(port.sent, "br 04000\r"), 3u);
  EXPECT_EQ(Count(port.sent, "nobr\r"), 3u);
  EXPECT_EQ(Count(port.sent, "g\r"), 3u);
  // Each start is preceded by its "br" and each halt followed by "nobr".
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t br = port.sent.find("br 04000\r", at);
    size_t go = port.sent.find("g\r", br);
    size_t nobr = port.sent.find("nobr\r", go);
    ASSERT_NE(nobr, std::string::npos) << i;
    at = nobr + 1;
  }
  uint32_t count = 0, interval = 0;
  t.GetBreakpoint(0x4000, 0, &count, &interval);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(interval, 3u);
}

// A breakpoint that the program reaches just before the debugger stops it, reads from it or clears the
// point: the monitor's halt message comes in front of the echo of that exchange, or before the clear. The
// hit counts. A stop reports the halt at the breakpoint when the hit runs the count out, and otherwise the
// stop, the count one down. After a read the program still runs for the debugger until the poll has judged
// the hit, which starts it again and reports the next hit, the one that runs the count out. A point cleared
// then lets the program go on, without it.
TEST_F(TargetTest, AHitWhoseMessageComesWithAnotherExchangeCounts) {
  enum Action { STOP, READ, CLEAR };
  struct Case {
    const char *mode;
    uint32_t count;
    Action action;
    int state; // 0: the program runs on
    uint32_t left; // the breakpoint's counter afterwards
    size_t starts;
  };
  const Case cases[] = {
      {"evb", 1, STOP, -9, 1, 1}, {"evb", 3, STOP, -1, 2, 1}, {"pod", 1, STOP, -9, 1, 1},
      {"pod", 3, STOP, -1, 2, 1}, {"evb", 2, READ, -9, 2, 2}, {"pod", 2, READ, -9, 2, 2},
      {"evb", 1, CLEAR, 0, 1, 2}, {"pod", 1, CLEAR, 0, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.count) + " " + std::to_string(c.action));
    Monsim sim({"-m", c.mode, "-p", "1000:CAFE", "-p", "4000:20FE"}); // BRA *: a hit at once
    MonitorTarget &t = Start(sim);
    ASSERT_EQ(t.SetBreakpoint(0x4000, 0, c.count, c.count), 1);
    ASSERT_EQ(t.Run(), 1);
    ASSERT_TRUE(port.Await("User Breakpoint Encountered"));
    int state = 0;
    uint32_t pc = 0;
    if (c.action == STOP) {
      EXPECT_EQ(t.Stop(), 1);
      EXPECT_EQ(t.IsRunning(), 0);
    } else {
      unsigned char bytes[2] = {};
      ASSERT_EQ(t.ReadBlock(0x1000, 0, bytes, 2, 2), 1);
      EXPECT_EQ(bytes[0], 0xCA);
      EXPECT_FALSE(MON_Link().running);
      EXPECT_EQ(t.IsRunning(), 1);
    }
    if (c.action == CLEAR) {
      EXPECT_EQ(t.ClearBreakpoint(0x4000, 0), 1);
      // The poll starts the program again without the point, which then stops it no more.
      bool halted = false;
      for (uint32_t end = SD_GetTime() + 500; SD_GetTime() < end && !halted; SD_Wait(5))
        halted = t.PollState(&state, &pc) && state != 0;
      EXPECT_FALSE(halted) << state;
      EXPECT_TRUE(MON_Link().running);
      EXPECT_EQ(Count(port.sent, "g\r"), c.starts);
      EXPECT_EQ(Count(port.sent, "br 04000\r"), 1u);
      EXPECT_EQ(t.BreakpointCount(), 0);
      target.reset();
      continue;
    }
    ASSERT_TRUE(PollUntilReport(state, pc, true));
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(pc, 0x4000u);
    EXPECT_EQ(t.IsRunning(), 0);
    uint32_t count = 0, interval = 0;
    t.GetBreakpoint(0x4000, 0, &count, &interval);
    EXPECT_EQ(count, c.left);
    EXPECT_EQ(Count(port.sent, "g\r"), c.starts);
    target.reset();
  }
}

TEST_F(TargetTest, BreakpointTable) {
  target = std::make_unique<MonitorTarget>();
  MonitorTarget &t = *target;
  EXPECT_EQ(t.GetMaxBreakpoints(), 10);
  for (uint32_t i = 0; i < 64; ++i)
    ASSERT_EQ(t.SetBreakpoint(0x1000 + i, 0, 1, 1), 1) << i;
  EXPECT_EQ(t.SetBreakpoint(0x2000, 0, 1, 1), 0); // full
  EXPECT_EQ(t.SetBreakpoint(0x1005, 0, 2, 0), 1); // an address already there
  EXPECT_EQ(t.BreakpointCount(), 64);
  uint32_t count = 7, interval = 9;
  EXPECT_EQ(t.GetBreakpoint(0x2000, 0, &count, &interval), 0); // none there: the values stay
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(interval, 9u);
  // Interval 0 stops once and removes the breakpoint; an address without one answers -1.
  EXPECT_EQ(t.HitBreakpoint(0x1005), 1);
  EXPECT_EQ(t.HitBreakpoint(0x1005), 0);
  EXPECT_EQ(t.BreakpointCount(), 63);
  EXPECT_EQ(t.HitBreakpoint(0x2000), -1);
  EXPECT_EQ(t.ClearBreakpoint(0x2000, 0), 1);
  EXPECT_EQ(t.ClearAllBreakpoints(), 1);
  EXPECT_EQ(t.BreakpointCount(), 0);
}

TEST_F(TargetTest, Commands) {
  Monsim sim({});
  MonitorTarget &t = Start(sim);
  gOutput.clear();
  EXPECT_EQ(t.Execute("HELP"), 1);
  EXPECT_EQ(gOutput.find("Tellmon Monitor:\n  RESET "), 0u);
  for (const char *row : {"RESET", "BAUDRATE", "PROTOCOL", "PT", "DEVICE"})
    EXPECT_NE(gOutput.find(std::string("  ") + row + " "), std::string::npos) << row;
  for (const char *row : {"VER", "SETMCUID", "HELP "})
    EXPECT_EQ(gOutput.find(std::string("  ") + row), std::string::npos) << row;

  gOutput.clear();
  EXPECT_EQ(t.Execute("VER"), 1);
  EXPECT_EQ(gOutput.find("Tellmon Target   2.0.2\n"), 0u) << gOutput;
  EXPECT_NE(gOutput.find("Device: CL912B32"), std::string::npos);

  gOutput.clear();
  EXPECT_EQ(t.Execute("BAUDRATE 14400"), 0);
  EXPECT_EQ(gOutput, "Syntax: BAUDRATE  (1200|2400|4800|9600|19200|28800|38400|57600)\n");
  gOutput.clear();
  EXPECT_EQ(t.Execute("BAUDRATE"), 0);
  EXPECT_EQ(gOutput, "Syntax: BAUDRATE  <Baudrate>\n");

  EXPECT_EQ(t.Execute("PROTOCOL ON"), 1);
  EXPECT_TRUE(MON_Link().showProtocol);
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "SHOWPROT", ""), "1");
  gOutput.clear();
  EXPECT_EQ(t.Execute("PT rd"), 1); // the dialogue shows both sides
  EXPECT_EQ(gOutput.find("rd\n"), 0u);
  EXPECT_NE(gOutput.find("4000 0A00"), std::string::npos);
  EXPECT_EQ(t.Execute("PROTOCOL OFF"), 1);
  EXPECT_EQ(t.Execute("PROTOCOL MAYBE"), 0);

  port.sent.clear();
  std::string device = "DEVICE " + std::string(90, 'x');
  ASSERT_EQ(device.size(), 97u);
  EXPECT_EQ(t.Execute(device.c_str()), 0);
  EXPECT_TRUE(port.sent.empty());
  EXPECT_EQ(t.Execute("DEVICE B32"), 1);
  EXPECT_NE(port.sent.find("DEVICE B32\r"), std::string::npos);

  gOutput.clear();
  EXPECT_EQ(t.Execute("PT rd"), 1);
  EXPECT_NE(gOutput.find("4000 0A00"), std::string::npos);

  EXPECT_EQ(t.Execute("SETMCUID 0x3C4"), 1);
  EXPECT_EQ(MON_Link().mcuId, 0x3C4);
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "MCUId", ""), "964");
  EXPECT_EQ(t.Execute("SETMCUID x"), 0);
  EXPECT_EQ(t.Execute("NOSUCH"), -1);

  char text[256] = "";
  EXPECT_EQ(t.GetStatusText(MON_READY, text), 1);
  EXPECT_STREQ(text, "Tellmon ready");
  EXPECT_EQ(t.GetStatusText(-5, text), 0);
  struct Case {
    uint16_t mcu;
    int32_t top;
  };
  for (const Case &c : {Case{961, 0xFFFF}, Case{960, 0xFFFFFF}, Case{964, 0xFFFFFF}}) {
    MON_Link().mcuId = c.mcu;
    int32_t value = 0;
    EXPECT_EQ(t.GetTargetInfo(TI_MAX_ADDRESS, &value), 1);
    EXPECT_EQ(value, c.top) << c.mcu;
  }
  int32_t value = 0;
  EXPECT_EQ(t.GetTargetInfo(TI_OWN_RESET_COMMAND, &value), 1);
  EXPECT_EQ(t.GetTargetInfo(3, &value), 0);
  // A caller that wants only the answer (the Pindar plug-in asking for paging) passes no value.
  for (int code = 0; code <= 12; ++code)
    EXPECT_EQ(t.GetTargetInfo(code, static_cast<int32_t *>(nullptr)), t.GetTargetInfo(code, &value)) << code;
}

TEST_F(TargetTest, EvbResetReportsOnce) {
  Monsim sim({});
  MonitorTarget &t = Start(sim);
  gOutput.clear();
  // Refused: the command fails.
  EXPECT_EQ(t.Execute("RESET"), 0);
  EXPECT_EQ(gOutput, std::string(MON_NO_EVB_RESET) + "\n");
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(t.Reset(), 0);
  EXPECT_EQ(gBoxes, std::vector<std::string>{MON_NO_EVB_RESET});
}

TEST_F(TargetTest, PodModeStopsARunningTargetAtConnection) {
  Monsim sim({"-m", "podrun", "-p", "4000:20FE"});
  MonitorTarget &t = Start(sim, false);
  ASSERT_EQ(t.ConnectMonitor(), 1);
  EXPECT_FALSE(MON_Link().evb);
  EXPECT_FALSE(MON_Link().running);
  EXPECT_NE(port.sent.find("stop\r"), std::string::npos);
  EXPECT_TRUE(Contains(PaneTexts(), "POD Mode"));
  ASSERT_EQ(t.Run(), 1);
  EXPECT_TRUE(MON_Link().running);
  port.sent.clear();
  EXPECT_EQ(t.Stop(), 1);
  EXPECT_EQ(port.sent, "stop\r");
  EXPECT_FALSE(MON_Link().running);
  EXPECT_EQ(t.Reset(), 1);
  EXPECT_EQ(t.RunAndWait(0x4000, 100), 0); // no breakpoint: the time runs out
}

TEST_F(TargetTest, AMonitorThatGoesAwayEndsTheRunWithTheLostLinkQuestion) {
  Monsim sim({"-b", "57600", "-p", "4000:20FE"});
  MON_Link().baudRate = 57600;
  MonitorTarget &t = Start(sim, false);
  MON_Link().baudRate = 57600;
  ASSERT_EQ(t.ConnectMonitor(), 1);
  ASSERT_EQ(t.Run(), 1);
  int state = 0;
  uint32_t pc = 0;
  ASSERT_TRUE(PollUntilReport(state, pc));
  EXPECT_EQ(state, 0);
  sim.Quit();
  uint32_t start = SD_GetTime();
  t.Stop();
  ASSERT_TRUE(PollUntilReport(state, pc));
  EXPECT_EQ(gLostLinkShown, 1);
  EXPECT_EQ(state, MON_NO_LINK);
  EXPECT_TRUE(MON_Link().givenUp);
  EXPECT_FALSE(MON_Link().portOpen);
  EXPECT_LT(SD_GetTime() - start, 20000u);
  // Given up: no further questions.
  EXPECT_EQ(t.PollState(&state, &pc), 0);
  EXPECT_EQ(gLostLinkShown, 1);
}

// A board switched off while the program runs: the poll finds the line hung up and asks at once whether to
// reconnect (no halt message will ever come, and no later poll need come for a program that no longer
// runs), without a command having to find it out.
TEST_F(TargetTest, ALineThatDiesWhileTheProgramRunsIsReportedAtOnce) {
  for (const char *mode : {"evb", "pod"}) {
    SCOPED_TRACE(mode);
    Monsim sim({"-m", mode, "-p", "4000:20FE"});
    MonitorTarget &t = Start(sim);
    gLostLinkShown = 0;
    ASSERT_EQ(t.SetPC(0x4000), 1);
    ASSERT_EQ(t.Run(), 1);
    int state = 0;
    uint32_t pc = 0;
    ASSERT_TRUE(PollUntilReport(state, pc));
    EXPECT_EQ(state, 0);
    EXPECT_FALSE(PollUntilReport(state, pc, true, 300));
    sim.Kill();
    uint32_t start = SD_GetTime();
    ASSERT_TRUE(PollUntilReport(state, pc, true));
    EXPECT_LT(SD_GetTime() - start, 2000u);
    EXPECT_EQ(gLostLinkShown, 1);
    EXPECT_EQ(state, MON_NO_LINK);
    EXPECT_EQ(t.IsRunning(), 0);
    EXPECT_EQ(t.PollState(&state, &pc), 0);
    EXPECT_EQ(gLostLinkShown, 1);
    target.reset();
  }
}

TEST_F(TargetTest, HaltsAndMessagesWhileRunning) {
  struct Case {
    const char *control; // what the monitor says on its own
    int state;
    const char *status;
  };
  const Case cases[] = {
      // A breakpoint halt at an address without a table entry.
      {"break", -10, nullptr},
      {"say \\r\\nCan't Communicate With The Target Processor\\r\\n>", MON_MESSAGE,
       "Can't Communicate With The Target Processor"},
  };
  for (const Case &c : cases) {
    Monsim sim({"-p", "4000:20FE"});
    MonitorTarget &t = Start(sim);
    ASSERT_EQ(t.Run(), 1);
    int state = 0;
    uint32_t pc = 0;
    ASSERT_TRUE(PollUntilReport(state, pc));
    EXPECT_EQ(state, 0);
    port.sent.clear();
    sim.Control(c.control);
    ASSERT_TRUE(PollUntilReport(state, pc, true)) << c.control;
    EXPECT_EQ(state, c.state) << c.control;
    EXPECT_EQ(pc, 0x4000u);
    char text[256] = "";
    if (c.status) {
      EXPECT_EQ(t.GetStatusText(c.state, text), 1);
      EXPECT_STREQ(text, c.status);
    }
    // No terminal buffer is configured, so no terminal request is looked for at address 2.
    EXPECT_EQ(port.sent.find("upload 02 "), std::string::npos);
    EXPECT_EQ(t.TerminalInput('a'), 1);
    target.reset();
  }
}

// The registers read before a run do not answer for its halt: a halt that the monitor reports without its
// register display (the end of the program) is shown at the pc that "rd" reads then.
TEST_F(TargetTest, AHaltWithoutRegisterDisplayReadsTheRegistersOfTheHalt) {
  Monsim sim({"-m", "pod", "-p", "4000:A7A720FE"}); // NOP, NOP, BRA *
  MonitorTarget &t = Start(sim);
  uint32_t pc = 0;
  ASSERT_EQ(t.GetPC(&pc), 1);
  EXPECT_EQ(pc, 0x4000u);
  ASSERT_EQ(t.Run(), 1);
  int state = 0;
  ASSERT_TRUE(PollUntilReport(state, pc));
  EXPECT_EQ(state, 0);
  sim.Control("say \\r\\nUser Program Terminated\\r\\nS>");
  ASSERT_TRUE(PollUntilReport(state, pc, true));
  EXPECT_EQ(state, -21);
  EXPECT_EQ(pc, 0x4002u);
}

TEST_F(TargetTest, EvbReadsWhileRunningInterruptAndRestartTheProgram) {
  Monsim sim({"-p", "1000:CAFE", "-p", "4000:20FE"});
  MonitorTarget &t = Start(sim);
  ASSERT_EQ(t.Run(), 1);
  int state = 0;
  uint32_t pc = 0;
  ASSERT_TRUE(PollUntilReport(state, pc));
  EXPECT_EQ(state, 0);
  port.sent.clear();
  unsigned char bytes[2] = {};
  ASSERT_EQ(t.ReadBlock(0x1000, 0, bytes, 2, 2), 1);
  EXPECT_EQ(bytes[0], 0xCA);
  EXPECT_EQ(bytes[1], 0xFE);
  // The monitor's "SCI0 Exception" answered the first character; after the read the program runs on.
  EXPECT_EQ(port.sent, "upload 01000 01001\rg\r");
  EXPECT_TRUE(MON_Link().running);
  EXPECT_EQ(MON_Link().haltCode, 0);
  // Stopping interrupts it for good.
  port.sent.clear();
  EXPECT_EQ(t.Stop(), 1);
  EXPECT_EQ(port.sent.substr(0, 1), "\b");
  EXPECT_FALSE(MON_Link().running);
  ASSERT_TRUE(PollUntilReport(state, pc, true));
  EXPECT_EQ(state, -1);
}

TEST_F(TargetTest, TerminalBufferRequestsAndInput) {
  // Terminal buffer at 0x0800: output request marker at 0x0802, text address 0x0900 at 0x0804. The program
  // asks for its output with BGND at 0x4000, then loops at 0x4001.
  Monsim sim({"-p", "0800:00005A5A0900", "-p", "0900:486900", "-p", "4000:0020FE"});
  MonitorTarget &t = Start(sim);
  t.SetTerminalBase(0x0800);
  port.sent.clear();
  ASSERT_EQ(t.Run(), 1);
  int state = 0;
  uint32_t pc = 0;
  ASSERT_TRUE(PollUntilReport(state, pc));
  // A halt without a breakpoint entry is the program's output request: served, and the program goes on
  // past the instruction that asked.
  uint32_t end = SD_GetTime() + 3000;
  while (port.sent.find("pc 4001\r") == std::string::npos && SD_GetTime() < end) {
    t.PollState(&state, &pc);
    SD_Wait(5);
  }
  EXPECT_NE(port.sent.find("upload 0802 0805\r"), std::string::npos) << port.sent;
  EXPECT_NE(port.sent.find("pc 4001\r"), std::string::npos);
  EXPECT_TRUE(MON_Link().running);
  // Input: the character with bit 8 set goes to the buffer's first word.
  t.Stop();
  PollUntilReport(state, pc, true);
  EXPECT_EQ(t.TerminalInput('a'), 1);
  EXPECT_EQ(t.TerminalInput('b'), 0); // the first is not taken yet
  sim.Quit();
  std::string image = sim.Image();
  ASSERT_EQ(image.size(), 0x10000u);
  EXPECT_EQ(image.substr(0x0800, 4), std::string("\x01\x61\x00\x00", 4));
}

TEST_F(TargetTest, TheTerminalObjectLivesWithTheTarget) {
  static int found;
  auto count = [] {
    found = 0;
    OP_Enumerate([](Object *object) {
      if (std::string(object->PlainName()) == "Sci0" && std::string(object->ClassName()) == "Sci0_Class")
        ++found;
      return 1;
    });
    return found;
  };
  target = std::make_unique<MonitorTarget>();
  EXPECT_EQ(count(), 1);
  target.reset();
  EXPECT_EQ(count(), 0);
}

TEST_F(TargetTest, TheTargetPopup) {
  MenuModel bar;
  bar.AppendPopup("&File")->Append(MENU_STRING, 1, "&Open");
  bar.AppendPopup("&Target")->Append(MENU_STRING, 100, "&Load...");
  target = std::make_unique<MonitorTarget>();
  ASSERT_EQ(target->SetMenu(&bar), 1);
  auto texts = [&bar] {
    std::vector<std::string> items;
    MenuModel *popup = bar.SubMenu(1);
    for (int i = 0; popup && i < popup->Count(); ++i)
      items.push_back(popup->At(i)->text + "/" + std::to_string(popup->At(i)->id));
    return items;
  };
  EXPECT_EQ(bar.At(1)->text, "&Tellmon");
  EXPECT_EQ(texts(), (std::vector<std::string>{"&Load.../100", "/0", "C&onnect.../822"}));
  MON_Link().connected = true;
  target->RebuildMenu();
  EXPECT_EQ(texts(), (std::vector<std::string>{"&Load.../100", "C&ommunication.../822",
                                               "&Set MCU Type.../824", "&Memory Map.../823"}));
  MON_Link().connected = false;
  EXPECT_EQ(target->MenuCommand(830), 0);
  EXPECT_EQ(gBoxes, std::vector<std::string>{"This command is not implemented yet"});
  EXPECT_EQ(target->SetMenu(nullptr), 0);
}

} // namespace
