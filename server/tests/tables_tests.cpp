// The server's tables: request and reply layouts, record codecs, the station status map, the settings
// reader, and the dispatcher's answers to damaged requests.
#include "server/cfgreader.h"
#include "server/dispatch.h"
#include "server/hallet.h"
#include "server/layout.h"
#include "server/link.h"
#include "server/peerguard.h"
#include "server/serverdefs.h"
#include "server/stationfiles.h"

#include "harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <regex>
#include <set>

using namespace server;

namespace {

// Request and reply lengths of every code, as the protocol lays them out (text and data tails at 0).
TEST(Layout, EveryCodeHasItsLengths) {
  struct Row {
    uint32_t code;
    const char *name;
    uint16_t request;
    uint16_t reply;
  };
  const Row rows[] = {
      {0x00, "ServerConnect", 12, 9},
      {0x01, "ServerDisconnect", 7, 8},
      {0x02, "SetTargetMemory", 18, 12},
      {0x03, "GetTargetMemory", 16, 12},
      {0x04, "ResetEmulator", 7, 8},
      {0x05, "LoadFirmware", 211, 8},
      {0x06, "LoadPersonalityFile", 207, 8},
      {0x07, "QueryServer", 6, 202},
      {0x08, "GetAsync", 7, 24},
      {0x09, "GetStationID", 7, 27},
      {0x0A, "SetMCUInformation", 91, 8},
      {0x0B, "GetMCUInformation", 7, 92},
      {0x0C, "LockCommunicationChannel", 7, 8},
      {0x0D, "UnlockCommunicationChannel", 7, 8},
      {0x0E, "InitProgramStationEEPROM", 7, 8},
      {0x0F, "ProgramStationEEPROM", 13, 8},
      {0x10, "EndProgramStationEEPROM", 7, 8},
      {0x11, "GetCommPort", 8, 520},
      {0x12, "SetBaudRate", 11, 8},
      {0x13, "GetBaudRate", 7, 12},
      {0x14, "ReSyncWithStation", 7, 8},
      {0x15, "SetProgrammingVoltage", 11, 8},
      {0x16, "GetProgrammingVoltage", 7, 12},
      {0x18, "PassThrough", 11, 12},
      {0x19, "BinaryPassThrough", 13, 10},
      {0x1A, "MoveTargetMemory", 21, 12},
      {0x1B, "SearchTargetMemory", 18, 12},
      {0x1C, "GetMemoryMap", 218, 219},
      {0x1D, "SetMemoryMap", 218, 8},
      {0x1E, "SetMemoryType", 16, 8},
      {0x1F, "GetMemoryType", 11, 17},
      {0x20, "RTMemoryWindow", 12, 12},
      {0x21, "TargetMemoryTest", 44, 30},
      {0x22, "TargetReset", 19, 8},
      {0x23, "GetResetValues", 7, 20},
      {0x24, "SetEmuSignals", 15, 8},
      {0x25, "GetEmuSignals", 7, 16},
      {0x26, "StartTargetProgram", 12, 8},
      {0x27, "StopTargetProgram", 11, 8},
      {0x28, "StepTargetProgram", 12, 12},
      {0x29, "SetHWBreakpoints", 71, 8},
      {0x2A, "GetHWBreakpoints", 7, 72},
      {0x2B, "SetBreakpointTable", 12, 8},
      {0x2C, "GetBreakpointTable", 11, 12},
      {0x2D, "SetBATriggers", 123, 8},
      {0x2E, "GetBATriggers", 7, 124},
      {0x2F, "SetBASequence", 11, 8},
      {0x30, "GetBASequence", 7, 12},
      {0x31, "SetBAClock", 10, 8},
      {0x32, "GetBAClock", 7, 11},
      {0x33, "ArmBusAnalyzer", 7, 8},
      {0x34, "DisarmBusAnalyzer", 7, 8},
      {0x35, "GetBAInformation", 7, 15},
      {0x36, "GetBALIRCount", 9, 10},
      {0x37, "GetBAFrames", 12, 520},
      {0x38, "SetAnalyzerSearch", 33, 8},
      {0x39, "GetAnalyzerSearch", 7, 34},
      {0x3A, "FindAnalyzerPattern", 10, 12},
      {0x3B, "FindAnalyzerEvent", 12, 12},
      {0x3C, "GetCPURegisters", 11, 520},
      {0x3D, "SetCPURegisters", 139, 8},
      {0x3E, "GetTAVORegGroup", 600, 601},
      {0x3F, "SetTAVORegGroup", 600, 8},
      {0x40, "GetEmulatorState", 7, 8},
      {0x41, "Find32Regs", 7, 9},
      {0x42, "GetGRIMClockSource", 7, 9},
      {0x43, "GetPRUMemorySize", 7, 12},
      {0x44, "GetSelftestRegisters", 11, 73},
      {0x45, "SetSelftestRegisters", 75, 9},
      {0x46, "DumpTPUControlStore", 8, 520},
      {0x47, "GetTPURegisters", 10, 42},
      {0x48, "SetTPURegisters", 42, 8},
      {0x49, "GetPRUMemory", 9, 10},
      {0x4A, "SetPRUMemory", 12, 8},
      {0x4B, "GetPRUMemoryMap", 8, 394},
      {0x4C, "SetPRUMemoryMap", 394, 12},
      {0x4D, "GetPRUBreakpoints", 8, 392},
      {0x4E, "SetPRUBreakpoints", 392, 8},
      {0x4F, "GetPRUCount", 7, 40},
      {0x50, "GetDualPortValues", 11, 72},
      {0x51, "GetDualPortHits", 7, 12},
      {0x52, "IPRUMessage", 521, 520},
      {0x53, "TAVODevelopmentPort", 88, 88},
  };
  size_t count = 0;
  LayoutTable(&count);
  EXPECT_EQ(count, sizeof rows / sizeof rows[0]);
  for (const Row &row : rows) {
    const RequestLayout *layout = FindLayout(row.code);
    ASSERT_NE(layout, nullptr) << row.name;
    EXPECT_STREQ(layout->name, row.name);
    EXPECT_EQ(layout->requestFixed, row.request) << row.name;
    EXPECT_EQ(layout->replyFixed, row.reply) << row.name;
    EXPECT_EQ(FindLayout(row.name), layout);
  }
  EXPECT_EQ(FindLayout(0x17), nullptr);
  EXPECT_EQ(FindLayout(0x54), nullptr);
}

TEST(Layout, RequestLengthsAreChecked) {
  auto check = [](const harness::Request &r) {
    auto f = r.Frame();
    return CheckRequest(f.data(), f.size(), *FindLayout(GetLE32(f.data() + 2)));
  };
  using harness::Request;
  EXPECT_TRUE(check(Request(0x01).U8(0)));
  // GetAsync and GetStationID may carry the room the client library leaves for the answer.
  EXPECT_TRUE(check(Request(0x08).U8(0).Zeros(16)));
  EXPECT_TRUE(check(Request(0x09).U8(0).Zeros(19)));
  EXPECT_FALSE(check(Request(0x09).U8(0).Zeros(18)));
  EXPECT_FALSE(check(Request(0x01)));
  EXPECT_FALSE(check(Request(0x01).U8(0).U8(0)));
  EXPECT_TRUE(check(Request(0x00).U32(0).U16(4).Text("127.0.0.1:6102")));
  EXPECT_FALSE(check(Request(0x00).U32(0).U16(4).Bytes({'a', 'b'}))); // no NUL
  EXPECT_FALSE(check(Request(0x00).U32(0).U16(4).Text("a").U8(7)));   // bytes after the NUL
  EXPECT_TRUE(check(Request(0x02).Zeros(9).U16(3).U8(0).Zeros(3)));   // n = 3
  EXPECT_FALSE(check(Request(0x02).Zeros(9).U16(4).U8(0).Zeros(3)));  // n says 4
  EXPECT_TRUE(check(Request(0x02).Zeros(9).U16(1028).U8(0).Zeros(1028)));
  EXPECT_FALSE(check(Request(0x02).Zeros(9).U16(1029).U8(0).Zeros(1029))); // beyond the command block
  // The length field must tell the bytes present.
  auto frame = Request(0x01).U8(0).Frame();
  PutLE16(frame.data(), 8);
  EXPECT_FALSE(CheckRequest(frame.data(), frame.size(), *FindLayout(0x01)));
}

TEST(Records, CodecsRoundTrip) {
  EXPECT_EQ(FieldsSize(MCUINFO_FIELDS), MCUINFO_SIZE);
  EXPECT_EQ(FieldsSize(TESTRESULTS_FIELDS), TESTRESULTS_SIZE);
  EXPECT_EQ(FieldsSize(RESETVALUES_FIELDS), RESETVALUES_SIZE);
  EXPECT_EQ(FieldsSize(MAPENTRY_FIELDS), MEMORYMAP_ENTRY);
  EXPECT_EQ(FieldsSize(HWBREAKPOINT_FIELDS) * 4, HWBREAKPOINTS_SIZE);
  EXPECT_EQ(FieldsSize(PRUBREAKPOINT_FIELDS), PRUBREAKPOINT_ENTRY);
  EXPECT_EQ(FieldsSize(PRUMAPENTRY_FIELDS), 12u);
  EXPECT_EQ(FieldsSize(EVENT_FIELDS), EVENT_SIZE);

  // Reset values u8, u8, u16, u16, u16, u32: each wider field reverses its bytes on the link.
  const uint8_t record[12] = {1, 2, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0x44, 0x33, 0x22, 0x11};
  uint8_t link[12], back[12];
  ToLink(record, link, RESETVALUES_FIELDS);
  const uint8_t expected[12] = {1, 2, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(0, std::memcmp(link, expected, 12));
  FromLink(link, back, RESETVALUES_FIELDS);
  EXPECT_EQ(0, std::memcmp(back, record, 12));

  StationId id;
  id.modifier = 0x0C;
  std::memcpy(id.bootRomVersion, "B1.0", 4);
  id.bootRomChecksum = 0x1234;
  std::memcpy(id.protocol, "P3.1", 4);
  id.probeId = 0x0123;
  uint8_t bytes[STATIONID_SIZE];
  id.Encode(bytes);
  EXPECT_EQ(bytes[0], 0x0C);
  EXPECT_EQ(bytes[5], 0x34);
  EXPECT_EQ(bytes[6], 0x12);
  EXPECT_EQ(bytes[17], 0x23);
  StationId again = StationId::Decode(bytes);
  EXPECT_EQ(again.probeId, 0x0123);
  EXPECT_EQ(0, std::memcmp(again.protocol, "P3.1", 4));

  AsyncEvent e;
  e.kind = 0;
  e.value = 0x0800;
  e.values[0] = 0x1235;
  uint8_t wire[EVENT_SIZE];
  e.EncodeLink(wire);
  EXPECT_EQ(wire[2], 0x08);
  EXPECT_EQ(wire[7], 0x35);
  AsyncEvent decoded = AsyncEvent::DecodeLink(wire);
  EXPECT_EQ(decoded.value, 0x0800);
  EXPECT_EQ(decoded.values[0], 0x1235u);
}

TEST(Results, NamesAndStatusMap) {
  EXPECT_STREQ(ResultName(4), "SERVER_COMPLETE");
  EXPECT_STREQ(ResultName(40), "SERVER_RTMWINSTATE");
  EXPECT_STREQ(ResultName(101), "SERVER_FILEBAD");
  EXPECT_EQ(ResultName(41), nullptr);
  EXPECT_EQ(ResultName(0), nullptr);

  const int expected[26] = {0,  1,  35, 2, 21, 21, 20, 19, 17, 23, 8,  23, 16,
                            14, 12, 13, 6, 15, 15, 24, 36, 23, 23, 39, 40, 23};
  for (int status = 0; status < 26; ++status)
    EXPECT_EQ(MapStatus(static_cast<uint8_t>(status), SERVER_INTERNAL), expected[status]) << status;
  EXPECT_EQ(MapStatus(255, SERVER_INTERNAL), SERVER_INTERNAL);
  // The statuses without a code of their own take the default of the poll: 22 after a cancel.
  EXPECT_EQ(MapStatus(21, SERVER_USRBREAK), SERVER_USRBREAK);
  EXPECT_EQ(MapStatus(6, SERVER_USRBREAK), SERVER_TPRUNNING);
}

TEST(Frames, ChecksumIsTheComplementOfTheSum) {
  const uint8_t payload[] = {0x00, 0x00};
  EXPECT_EQ(BuildFrame(payload, 2), (std::vector<uint8_t>{0x02, 0x00, 0x02, 0x00, 0x00, 0xFF, 0x03}));
  const uint8_t read[] = {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x03};
  EXPECT_EQ(FrameChecksum(read, sizeof read), 0xE8);
}

// The settings reader's edge list.
TEST(CfgReader, Edges) {
  testsupport::TempDir dir("cfg");
  std::string file = dir / "launcher.cfg";
  auto read = [&](const std::string &text) {
    testsupport::WriteFile(file, text);
    return CfgReadValue("HALLET", "DC1WAIT", "10", file);
  };
  EXPECT_EQ(read("[HALLET]\nDC1WAIT = 250\n"), "250");
  EXPECT_EQ(read("[HALLET]\r\nDC1WAIT = 250\r\n"), "250");
  EXPECT_EQ(read("[HALLET]\nDC1WAIT =\n"), "10");
  EXPECT_EQ(read("[HALLET]\n DC1WAIT = 250\n"), "10");
  EXPECT_EQ(read("[HALLET]\nOTHER = a[b\nDC1WAIT = 250\n"), "10");
  EXPECT_EQ(read("[hallet]\nDC1WAIT = 250\n"), "10");
  EXPECT_EQ(read("[HALLET]\nDC1WAIT = 250  \n"), "250  ");
  EXPECT_EQ(read("[HALLET]\nDC1WAIT = 1\n[OTHER]\n[HALLET]\nDC1WAIT = 2\n"), "1");
  EXPECT_EQ(read("; comment\n[HALLET]\nno equals here\nDC1WAIT=7\n"), "7");
  // The whole file is read, not only its first 4096 bytes.
  EXPECT_EQ(read("[HALLET]\n" + std::string(5000, ';') + "\nDC1WAIT = 99\n"), "99");
  EXPECT_EQ(CfgReadValue("HALLET", "DC1WAIT", "10", dir / "missing.cfg"), "");
  // A missing file leaves the busy-poll wait at its lowest value.
  HalletSettings s = ReadHalletSettings(dir / "missing.cfg", "/opt/tools");
  EXPECT_EQ(s.dc1WaitMs, 10);
  // The station files lie in the module's folder and its folder MEM (as the debugger spells it there), and a
  // client on another host reaches no serial device, unless the settings say otherwise.
  EXPECT_EQ(s.firmwareDir, "/opt/tools");
  EXPECT_EQ(s.personalityDir, "/opt/tools/MEM");
  EXPECT_TRUE(s.serialDevices.empty());
  std::filesystem::create_directory(dir / "mem");
  EXPECT_EQ(ReadHalletSettings(dir / "missing.cfg", dir.path()).personalityDir, dir / "mem");
  testsupport::WriteFile(file, "[HALLET]\nDC1WAIT = 99999\nLINKTIMEOUT = 500\nSCRAMBLE = 0x20\n"
                               "FIRMWAREDIR = fw\nPERSONALITYDIR = /srv/mem\n"
                               "SERIALDEVICES = /dev/ttyUSB*, /dev/ttyS0\n");
  s = ReadHalletSettings(file, "/opt/tools");
  EXPECT_EQ(s.dc1WaitMs, 5000);
  EXPECT_EQ(s.linkTimeoutMs, 500);
  EXPECT_TRUE(s.haveScramble);
  EXPECT_EQ(s.scramble, 0x20);
  EXPECT_TRUE(s.stationLoader.empty());
  EXPECT_EQ(s.firmwareDir, "/opt/tools/fw");
  EXPECT_EQ(s.personalityDir, "/srv/mem");
  EXPECT_EQ(s.serialDevices, (std::vector<std::string>{"/dev/ttyUSB*", "/dev/ttyS0"}));
}

// What of a settings file is not read is named with its line: a key unknown in its section, a section none
// reads, a key before any section, a key again, a second section of a name, the keys after a value that
// holds "[".
TEST(CfgReader, UnreadKeysAreNamedWithTheirLines) {
  testsupport::TempDir dir("cfg");
  std::string file = dir / "launcher.cfg";
  testsupport::WriteFile(file, "STRAY=1\n"                         // 1
                               "[PORTS]\n"                         // 2
                               "LAUNCHERLISTENINGPORT=40000\n"     // 3
                               "LAUNCHERHANDSHAKINGPORT=40001\r\n" // 4
                               "MODULEMINPROT=40004\n"             // 5
                               " BINDADDRESS = 127.0.0.1\n"        // 6
                               "LAUNCHERLISTENINGPORT = 40010\n"   // 7
                               "; a comment\n"                     // 8
                               "[PROTOCOL]\n"                      // 9
                               "7=hallet\n"                        // 10
                               "[HALLET]\n"                        // 11
                               "SERIALDEVICES=/dev/tty[SU]*\n"     // 12
                               "DC1WAIT=10\n"                      // 13
                               "[PORTS]\n"                         // 14
                               "MODULEMINPORT=40004\n"             // 15
                               "[TARGET]\n"                        // 16
                               "LAUNCHERAUTORUNPORT=40002\n"       // 17
                               "[WINDOWS\n"                        // 18
                               "PROTOCOLMODULESAREVISIBLE=YES\n"); // 19
  const std::string at = file + " line ";
  EXPECT_EQ(
      CfgUnreadKeys(file, LauncherCfgKeys()),
      (std::vector<std::string>{
          at + "1: 'STRAY' is not read: it stands before any section",
          at + "5: 'MODULEMINPROT' is no key of [PORTS] and is not read (its keys: LAUNCHERLISTENINGPORT, "
               "LAUHCHERHANDSHAKINGPORT, LAUNCHERHANDSHAKINGPORT, MODULEMINPORT, BINDADDRESS, "
               "ALLOWEDPEERS)",
          at + "6: ' BINDADDRESS' is no key of [PORTS] and is not read (its keys: LAUNCHERLISTENINGPORT, "
               "LAUHCHERHANDSHAKINGPORT, LAUNCHERHANDSHAKINGPORT, MODULEMINPORT, BINDADDRESS, "
               "ALLOWEDPEERS)",
          at + "7: 'LAUNCHERLISTENINGPORT' is given again in [PORTS]: the one on line 3 is read",
          at + "10: '7' is not read: [PROTOCOL] is no section of this file (its sections: [WINDOWS], "
               "[PROTOCOLS], [PORTS], [TARGET], [HALLET])",
          at + "12: 'SERIALDEVICES' is not read: its value holds '[', which ends the section; the keys "
               "after it are not read either, up to the next section",
          at + "13: 'DC1WAIT' is not read: the '[' on line 12 ended the section",
          at + "15: 'MODULEMINPORT' is not read: it lies in a second [PORTS], and only the first is read",
          at + "19: 'PROTOCOLMODULESAREVISIBLE' is not read: the '[' on line 18 ended the section, and no "
               "']' names another",
      }));
  // Each reading agrees: what is named is not what the reader answers.
  EXPECT_EQ(CfgReadValue("PORTS", "LAUNCHERLISTENINGPORT", "", file), "40000");
  EXPECT_EQ(CfgReadValue("PORTS", "MODULEMINPORT", "none", file), "none");
  EXPECT_EQ(CfgReadValue("HALLET", "DC1WAIT", "none", file), "none");
  EXPECT_EQ(CfgReadValue("TARGET", "LAUNCHERAUTORUNPORT", "", file), "40002");
  EXPECT_EQ(CfgReadValue("WINDOWS", "PROTOCOLMODULESAREVISIBLE", "none", file), "none");
  // The default files are read whole; a missing file names nothing.
  for (const char *name : {"launcher.cfg", "proxydll.cfg"})
    EXPECT_EQ(CfgUnreadKeys(testsupport::BinPath(name), name[0] == 'l' ? LauncherCfgKeys() : ProxyCfgKeys()),
              std::vector<std::string>{})
        << name;
  EXPECT_TRUE(CfgUnreadKeys(dir / "missing.cfg", ProxyCfgKeys()).empty());
}

// The warnings and the reader take a file by one rule: over generated files (heads with brackets in odd
// places, values that hold a head, keys given again, comments, blank and unknown sections), every key line
// is either answered by some look-up of a key the programs read or named by the warnings, never both. Each
// value begins with its own line number, so that an answer tells its line. Fixed seeds;
// TOOLSET_LONG_TESTS=1 runs many more. A failure prints its seed and the smallest file that still fails.
TEST(CfgReader, TheWarningsNameExactlyTheKeyLinesNoLookUpReads) {
  testsupport::TempDir dir("cfg");
  const std::string file = dir / "generated.cfg";
  // A line of a generated file: the text around its value, which is the line's number.
  struct Line {
    std::string before, after;
    bool numbered = false;
  };
  auto render = [](const std::vector<Line> &lines) {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
      text += lines[i].before + (lines[i].numbered ? std::to_string(i + 1) : "") + lines[i].after + "\n";
    return text;
  };
  // What is wrong with the file (empty when nothing is).
  auto judge = [&](const std::vector<Line> &lines, const std::vector<CfgSection> &known) -> std::string {
    testsupport::WriteFile(file, render(lines));
    std::set<size_t> read, named, keyLines;
    for (size_t i = 0; i < lines.size(); ++i)
      if ((lines[i].before + lines[i].after).find('=') != std::string::npos)
        keyLines.insert(i + 1);
    for (const CfgSection &s : known)
      for (const std::string &key : s.keys)
        if (std::string value = CfgReadValue(s.name, key, "", file); !value.empty())
          read.insert(std::strtoul(value.c_str(), nullptr, 10));
    const std::regex warning(std::regex_replace(file, std::regex("[.]"), "\\.") +
                             " line ([0-9]+): '(.*?)' .*");
    for (const std::string &said : CfgUnreadKeys(file, known)) {
      std::smatch m;
      if (!std::regex_match(said, m, warning))
        return "a warning of another form: " + said;
      size_t line = std::stoul(m[1]);
      if (!keyLines.count(line) || !named.insert(line).second)
        return "a warning of no key line, or of one named before: " + said;
      if (read.count(line))
        return "the warning names a line that a look-up reads: " + said;
      if (lines[line - 1].before.rfind(m[2].str(), 0) != 0)
        return "the warning names another key than its line's: " + said;
    }
    for (size_t line : keyLines)
      if (!read.count(line) && !named.count(line))
        return "line " + std::to_string(line) + " is neither read nor named";
    return {};
  };

  const char *longRun = std::getenv("TOOLSET_LONG_TESTS");
  const int seeds = longRun && *longRun == '1' ? 30000 : 300;
  for (int seed = 0; seed < seeds; ++seed) {
    std::mt19937 random(static_cast<unsigned>(seed));
    auto pick = [&](const std::vector<std::string> &from) { return from[random() % from.size()]; };
    const std::vector<CfgSection> &known = seed % 2 ? ProxyCfgKeys() : LauncherCfgKeys();
    std::vector<std::string> names = {"PROTOCOL", "A", ""}, keys = {"MODULEMINPROT", "X", " 7"};
    for (const CfgSection &s : known) {
      names.insert(names.end(), 3, s.name);
      for (const std::string &key : s.keys)
        keys.push_back(key);
    }
    std::vector<Line> lines(3 + random() % 25);
    for (Line &line : lines) {
      const std::string name = pick(names), other = pick(names);
      switch (random() % 10) {
      case 0:
      case 1: // a head, as written or with brackets in odd places
        line.before = pick({"[" + name + "]", "[[" + name + "]", "[" + other + "][" + name + "]", "[" + name,
                            " [" + name + "] ", "x[" + name + "]y", "[" + name + "]]", "[", "]"});
        break;
      case 2: // a comment or a blank line, some of them with an equals sign
        line.before = pick({"", "; a comment", "; " + pick(keys) + "=", "# " + pick(keys) + " = "});
        line.numbered = line.before.find('=') != std::string::npos;
        break;
      case 3: // a head that holds a key line
        line.before = "[" + name + "] " + pick(keys) + "=";
        line.numbered = true;
        break;
      default: // a key line, its value perhaps holding a head or a bracket
        line.before = pick({"", " "}) + pick(keys) + pick({"", " ", "  "}) + "=" + pick({"", " "});
        line.numbered = true;
        line.after =
            random() % 3 ? "" : pick({" ", "[" + name + "]", " [", "]", "=5", " ; c", "[" + other + "]"});
        break;
      }
    }
    std::string wrong = judge(lines, known);
    if (wrong.empty())
      continue;
    // The smallest file that still fails: lines left out one at a time while it does.
    for (bool shrunk = true; shrunk;) {
      shrunk = false;
      for (size_t i = 0; i < lines.size() && !shrunk; ++i) {
        std::vector<Line> fewer = lines;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        if (std::string still = judge(fewer, known); !still.empty()) {
          lines = fewer;
          wrong = still;
          shrunk = true;
        }
      }
    }
    ADD_FAILURE() << "seed " << seed << ": " << wrong << "\nin:\n" << render(lines);
    break;
  }
}

// A path below a folder stays below it: neither ".." nor a link takes it out. Without openat2 no link and no
// ".." is taken at all.
TEST(StationFiles, OpenBelowStaysInTheFolder) {
  testsupport::TempDir dir("below");
  testsupport::TempDir other("other");
  std::filesystem::create_directory(dir / "sub");
  testsupport::WriteFile(dir / "f", "x");
  testsupport::WriteFile(other / "g", "y");
  std::filesystem::create_symlink("f", dir / "in");
  std::filesystem::create_symlink(other / "g", dir / "out");
  std::filesystem::create_directory_symlink(other.path(), dir / "away");
  const struct {
    const char *name;
    int withLinks, withoutLinks; // 0 opened, else the errno
  } cases[] = {
      {"f", 0, 0},
      {"sub/../f", 0, EXDEV},
      {"in", 0, EXDEV},
      {"out", EXDEV, EXDEV},
      {"away/g", EXDEV, EXDEV},
      {"../other/g", EXDEV, EXDEV},
      {"missing", ENOENT, ENOENT},
      {"sub", ENOENT, ENOENT},
  };
  int folder = open(dir.path().c_str(), O_PATH | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  for (const auto &c : cases)
    for (bool links : {true, false}) {
      int fd = OpenBelow(folder, c.name, links);
      int error = fd < 0 ? errno : 0;
      if (fd >= 0)
        close(fd);
      EXPECT_EQ(error, links ? c.withLinks : c.withoutLinks) << c.name << (links ? "" : " without links");
    }
  close(folder);
  // A full path is taken only below the folder.
  EXPECT_EQ(InFolder(dir.path(), dir / "sub/f"), "sub/f");
  EXPECT_EQ(InFolder(dir.path() + "/", dir.path()), "");
  EXPECT_EQ(InFolder(dir.path(), "sub/f"), "sub/f");
  EXPECT_EQ(InFolder(dir.path(), dir.path() + "x/f"), std::nullopt);
  EXPECT_EQ(InFolder(dir.path(), "/etc/passwd"), std::nullopt);
  // "//" and "/./" in a full path, in the name or in the folder, are taken as "/".
  for (const std::string &name : {dir.path() + "//sub//f", dir.path() + "/./sub/./f", dir.path() + "/sub/f/"})
    EXPECT_EQ(InFolder(dir.path(), name), "sub/f") << name;
  EXPECT_EQ(InFolder(dir.path() + "/./", dir.path() + "//sub/f"), "sub/f");
  EXPECT_EQ(InFolder(dir.path(), dir.path() + "//../other/g"), "../other/g"); // for OpenBelow to refuse
  EXPECT_EQ(InFolder("no-such-folder", "/no-such-folder/f"), std::nullopt);
}

// A device is allowed by the path it resolves to: a link in a folder that a pattern allows reaches only
// what the patterns name, and the path to open is the resolved one.
TEST(StationFiles, SerialDevicesByTheirResolvedPath) {
  testsupport::TempDir dir("devices");
  std::filesystem::create_directories(dir / "dev/pts");
  std::filesystem::create_directory(dir / "drop");
  for (const char *device : {"dev/ttyUSB0", "dev/ttyUSB12", "dev/ttyS0", "dev/ttyS01", "dev/pts/1"})
    testsupport::WriteFile(dir / device, "");
  std::filesystem::create_symlink(dir / "dev/pts/1", dir / "drop/station");
  std::filesystem::create_symlink(dir / "dev/ttyS0", dir / "drop/serial");
  const std::vector<std::string> allowed = {dir / "dev/ttyUSB*", dir / "dev/ttyS0", dir / "drop/*"};
  const struct {
    std::string device;
    const char *resolved; // relative to the folder; null: allowed with no resolved path
    bool allowed;
  } cases[] = {
      {dir / "dev/ttyUSB0", "dev/ttyUSB0", true},
      {dir / "dev/ttyUSB12", "dev/ttyUSB12", true},
      {dir / "dev/pts/../ttyS0", "dev/ttyS0", true},
      {dir / "drop/serial", "dev/ttyS0", true},       // a link to an allowed device
      {dir / "drop/station", "dev/pts/1", false},     // a link in an allowed folder to another terminal
      {dir / "dev/ttyUSB0/../pts/1", nullptr, false}, // no folder to go up from
      {dir / "dev/ttyS01", "dev/ttyS01", false},
      {dir / "dev/ttyUSB3", nullptr, false},
      {"", nullptr, false},
  };
  for (const auto &c : cases) {
    std::string resolved = "unchanged";
    EXPECT_EQ(SerialDeviceAllowed(allowed, c.device, &resolved), c.allowed) << c.device;
    EXPECT_EQ(resolved, c.resolved ? dir / c.resolved : "") << c.device;
  }
  EXPECT_FALSE(SerialDeviceAllowed({}, dir / "dev/ttyUSB0"));
}

TEST(Sockets, ClientConnectTriesAsOftenAsSet) {
  harness::RefusedPort nobody;
  ClientSocket once;
  once.SetAttempts(1);
  auto start = harness::Clock::now();
  EXPECT_FALSE(once.Connect(nobody.port));
  EXPECT_LT(harness::MsSince(start), 150);
  ClientSocket thrice;
  thrice.SetAttempts(3);
  start = harness::Clock::now();
  EXPECT_FALSE(thrice.Connect(nobody.port));
  EXPECT_GE(harness::MsSince(start), 190);
  ServerSocket server;
  ASSERT_TRUE(server.Create(0));
  EXPECT_TRUE(once.Connect(server.Port()));
}

// Where the system cannot be asked for the socket at the other end of a connection directly, its table of TCP
// sockets is read: the line whose own end is the one asked for and whose other end is the other (an address
// written as the hexadecimal of its bytes in network order, read as a number of this machine), with its
// state and user. The caller takes the user of an open, connected one (state 1) alone.
TEST(Sockets, TheTcpTableGivesTheSocketOfTheseEndsAlone) {
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:0FA0 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 4711 1 0 "
      "100\n"
      "   1: 0100007F:C350 0100007F:0FA0 01 00000000:00000000 00:00000000 00000000  1000        0 4712 1 0 "
      "20\n"
      "   2: 0100007F:0FA0 0100007F:C350 01 00000000:00000000 00:00000000 00000000     0        0 4713 1 0 "
      "20\n"
      "   3: 0100007F:C351 0100007F:0FA0 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n"
      "   4: 0501A8C0:D431 0100007F:0FA0 01 00000000:00000000 00:00000000 00000000 65534        0 4714 1 0 "
      "20\n";
  const struct {
    uint32_t source;
    uint16_t sourcePort;
    uint32_t destination;
    uint16_t destinationPort;
    int state;
    long user;
  } cases[] = {
      {LOOPBACK, 50000, LOOPBACK, 4000, 1, 1000},    // a client's end
      {LOOPBACK, 4000, LOOPBACK, 50000, 1, 0},       // the server's end of the same connection
      {LOOPBACK, 50001, LOOPBACK, 4000, 6, 0},       // one closed, left in TIME_WAIT as user 0
      {0xC0A80105, 54321, LOOPBACK, 4000, 1, 65534}, // 192.168.1.5
      {LOOPBACK, 50002, LOOPBACK, 4000, 0, -1},      // none
      {LOOPBACK, 4000, 0, 0, 10, 1000},              // the listener
  };
  for (const auto &c : cases) {
    TcpSocketEntry found = FindInTcpTable(table, c.source, c.sourcePort, c.destination, c.destinationPort);
    EXPECT_EQ(found.state, c.state) << c.sourcePort;
    EXPECT_EQ(found.user, c.user) << c.sourcePort;
  }
}

// A server that records what reached it.
class RecordingServer : public Server {
public:
  int calls = 0;
  int16_t GetTargetMemory(uint8_t, uint8_t, uint8_t, uint32_t, uint16_t countMinus1, uint8_t *buffer,
                          uint32_t *, uint8_t) override {
    ++calls;
    std::memset(buffer, 0xAB, static_cast<size_t>(countMinus1) + 1);
    return SERVER_COMPLETE;
  }
  int16_t QueryServer(uint32_t *, uint16_t *states, uint16_t *version) override {
    for (int i = 0; i < MAX_CLIENTS; ++i)
      states[i] = 0;
    *version = SERVER_VERSION;
    return 0;
  }
};

TEST(Dispatch, DamagedAndUnknownRequests) {
  RecordingServer s;
  auto call = [&](const std::vector<uint8_t> &f) { return Dispatch(s, f.data(), f.size()); };
  // Unknown codes come back with their own code and 35.
  for (uint32_t code : {0x17u, 0x54u}) {
    auto reply = call(harness::Request(code).U8(0).Frame());
    EXPECT_EQ(reply,
              (std::vector<uint8_t>{0x08, 0x00, static_cast<uint8_t>(code), 0x00, 0x00, 0x00, 0x23, 0x00}));
  }
  EXPECT_EQ(call(harness::Request(0xE0).Frame()), (std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00}));
  // count-1 511 gives a 524-byte reply; a count beyond one station reply is refused before any call.
  auto big = call(harness::Request(0x03).U8(0).U8(0).U8(0).U32(0x1000).U16(511).U8(0).Frame());
  ASSERT_EQ(big.size(), 524u);
  EXPECT_EQ(GetLE16(big.data() + 6), SERVER_COMPLETE);
  EXPECT_EQ(big[523], 0xAB);
  auto refused = call(harness::Request(0x03).U8(0).U8(0).U8(0).U32(0).U16(1027).U8(0).Frame());
  EXPECT_EQ(refused.size(), 12u);
  EXPECT_EQ(GetLE16(refused.data() + 6), SERVER_BADPARM);
  EXPECT_EQ(s.calls, 1);
  // Short and inconsistent frames answer 2 in the reply's own layout.
  auto shortFrame = call(harness::Request(0x03).U8(0).Frame());
  EXPECT_EQ(shortFrame.size(), 12u);
  EXPECT_EQ(GetLE16(shortFrame.data() + 6), SERVER_BADPARM);
  auto query = call(harness::Request(0x07).Frame());
  ASSERT_EQ(query.size(), 202u);
  EXPECT_EQ(GetLE16(query.data() + 200), 0x311);
  // IPRUMessage over 128 values and TAVODevelopmentPort over 16 entries are refused.
  auto ipru = call(harness::Request(0x52).U16(129).U8(0).Zeros(512).Frame());
  EXPECT_EQ(GetLE16(ipru.data() + 6), SERVER_BADPARM);
  auto tavo = call(harness::Request(0x53).U8(17).U8(0).Zeros(80).Frame());
  EXPECT_EQ(GetLE16(tavo.data() + 6), SERVER_BADPARM);
  // A file name field without its NUL.
  auto firmware = call(harness::Request(0x05).U8(0).Bytes(std::vector<uint8_t>(200, 'x')).U32(9600).Frame());
  EXPECT_EQ(GetLE16(firmware.data() + 6), SERVER_BADPARM);
  // An abstract server answers 35 for what it does not implement.
  auto reset = call(harness::Request(0x04).U8(0).Frame());
  EXPECT_EQ(GetLE16(reset.data() + 6), SERVER_NOTIMPLEMENTED);
}

} // namespace
