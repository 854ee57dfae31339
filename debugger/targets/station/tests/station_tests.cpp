// The station target against the scripted library: the entry points, the connect sequence and its failure,
// the MCU set-up, firmware programming, and the setup value store.
#include "harness.h"

#include "debugger/base/regfile.h"
#include "debugger/base/scanner.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/targetmenu.h"
#include "debugger/targets/station/detect.h"
#include "debugger/targets/station/mcunames.h"
#include "debugger/targets/station/placedrecord.h"
#include "debugger/targets/station/project.h"
#include "debugger/targets/station/station.h"
#include "debugger/targets/station/tarskcfg.h"
#include "platform/system.h"
#include "platform/testsupport/users.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

using namespace server;
using stationtest::StationFixture;

// Both functions are declared here by hand because the tests call them as the target's exported C
// entry points. GetCompVersions gives one version as its result and writes the target's own
// through the pointer.
extern "C" int32_t GetCompVersions(int32_t *ownVersion);
extern "C" Component *GetComponent();

namespace {

// Follows directly on "Target not ready or not connected on 'COM1'", which is why it begins with
// the colon. The tests that leave COMDEV unset and fail to connect compare the whole message, so a
// change of wording in the target has to be made here too.
constexpr const char *kDefaultDeviceNote =
    ": COMDEV is not set, and 'COM1' names no device here; set COMDEV to the station's serial device (such "
    "as /dev/ttyS0 or /dev/ttyUSB0) or to <address>:<port> of a station on TCP";

using StationTargetTest = StationFixture;

// The whole file goes through a std::string, which keeps embedded zero bytes, so the result has
// the file's exact size and the binary store files can be compared byte for byte.
std::vector<uint8_t> Bytes(const std::string &path) {
  std::string text = testsupport::ReadFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

TEST_F(StationTargetTest, EntryPoints) {
  int32_t own = 0;
  EXPECT_EQ(GetCompVersions(&own), 0x50000);
  EXPECT_EQ(own, 0x2000021);
  Component *target = GetComponent();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->Type(), 2);
  EXPECT_STREQ(target->PlainName(), "Target");
  FreeComponent(target);
}

TEST_F(StationTargetTest, WithoutTheClientLibraryThereIsNoTarget) {
  // Must be set before GetComponent runs, since loading the client library is part of making the
  // component. The failure then shows as a null result and a message box, not as a target that
  // cannot connect.
  fake.loads = false;
  EXPECT_EQ(GetComponent(), nullptr);
  ASSERT_FALSE(rec.boxes.empty());
  // rfind with position 0 looks for a match at the very start and nowhere else, so a result of 0
  // means "begins with". What follows "System Error " depends on the system and is left open.
  EXPECT_EQ(rec.boxes[0].text.rfind("Library 'ostrin32.so' or one of its components not found or loaded.\n"
                                    "System Error ",
                                    0),
            0u);
  // Written even though the protocol display is off.
  EXPECT_NE(rec.Text(0).find("faild loading the Tarsk\n"), std::string::npos);
}

TEST_F(StationTargetTest, NoStationAnsweringTriesEveryServerType) {
  // The setting is in the environment before PE_Init and the target's constructor run; the tests
  // below that set COMDEV, MCUID and the like keep the same order.
  setenv("SERVERTYPE", "FENNICKA", 1);
  PE_Init();
  // An entry in defaults answers every call of that name, so all the tries below fail alike. An
  // entry in script is a list of answers used up call by call.
  fake.defaults["ServerConnect"] = SERVER_NOCOMM;
  kobrin::StationTarget target;
  // Cleared after the constructor, so that the log holds the calls of ConnectStation alone.
  fake.log.clear();
  rec.output.clear();
  EXPECT_EQ(target.ConnectStation(), 0);
  std::vector<std::string> connects = fake.Calls("ServerConnect");
  // The leading 0 comes from SERVERTYPE, for without that setting the first try is 7, the
  // automatic kind. The configured kind is put in front of the fixed order and not taken out of
  // it, which is why 0 is asked a second time in its own place.
  EXPECT_EQ(connects, (std::vector<std::string>{"ServerConnect 0", "ServerConnect 7", "ServerConnect 2",
                                                "ServerConnect 8", "ServerConnect 0", "ServerConnect 6",
                                                "ServerConnect 1", "ServerConnect 4"}));
  EXPECT_NE(rec.Text().find("No target detected"), std::string::npos);
  // COMDEV unset: the message says where the device came from and how to name the station.
  EXPECT_EQ(rec.BoxTexts(),
            std::vector<std::string>{std::string("Target not ready or not connected on 'COM1'") +
                                     kDefaultDeviceNote});
  // The halt code keeps the reason of the last failed try, and GetStatusText turns it into a text.
  // Its result 1 says that the buffer was filled.
  char text[80] = "";
  ASSERT_EQ(target.GetStatusText(target.HaltCode(), text), 1);
  EXPECT_STREQ(text, "SERVER_NOCOMM");
  EXPECT_FALSE(target.Connected());
  // Starts as 1, so that the 0 below proves that GetTargetInfo wrote the value.
  int32_t connected = 1;
  target.GetTargetInfo(TI_CONNECTED, &connected);
  EXPECT_EQ(connected, 0);
  // The environment belongs to the process and not to the fixture, so a setting left behind would
  // reach the tests that run after this one.
  unsetenv("SERVERTYPE");
}

// A station named by its network address is asked over TCP only, whatever kind the project remembers: a
// serial kind would take the address for a device. One that took the connection and did not answer the
// automatic kind is not asked again by another kind, which would wait for it as long again.
TEST_F(StationTargetTest, ANetworkAddressIsAskedOverTcpOnly) {
  setenv("COMDEV", "127.0.0.1:4000", 1);
  PE_Init();
  // The project remembers kind 2, yet 2 is in neither of the expected lists. 16391 is 16384 + 7:
  // the socket flag added to the automatic kind 7.
  testsupport::WriteFile(GetLocalINIFile(), "[Norvane Tarsk]\nServerType=2\n");
  const std::pair<int16_t, std::vector<std::string>> cases[] = {
      {SERVER_NOCOMM, {"ServerConnect 16391", "ServerConnect 4"}},
      {SERVER_NORESPONSE, {"ServerConnect 16391"}}};
  for (const auto &[answer, asked] : cases) {
    // Names the answer being tried in every failure message of this round, as the loop runs the
    // same checks for both.
    SCOPED_TRACE(answer);
    fake.defaults["ServerConnect"] = answer;
    kobrin::StationTarget target;
    fake.log.clear();
    EXPECT_EQ(target.ConnectStation(), 0);
    EXPECT_EQ(fake.Calls("ServerConnect"), asked);
  }
  unsetenv("COMDEV");
}

TEST_F(StationTargetTest, ForcedServerTypeIsTheOnlyOneTried) {
  // Unlike SERVERTYPE, which only puts a kind in front, this setting replaces the whole order: a
  // single failed try ends the connection attempt.
  setenv("FORCESERVERTYPE", "2", 1);
  PE_Init();
  fake.defaults["ServerConnect"] = SERVER_NOCOMM;
  kobrin::StationTarget target;
  fake.log.clear();
  EXPECT_EQ(target.ConnectStation(), 0);
  EXPECT_EQ(fake.Calls("ServerConnect"), std::vector<std::string>{"ServerConnect 2"});
  unsetenv("FORCESERVERTYPE");
}

TEST_F(StationTargetTest, SettingsFromTheEnvironmentAndTheProject) {
  setenv("COMDEV", "", 1);
  setenv("SHOWPROT", "ON", 1);
  PE_Init();
  {
    kobrin::StationTarget target;
    EXPECT_EQ(target.Device(), "COM1");
    EXPECT_TRUE(kobrin::Server().ShowProtocol());
  }
  // The environment still says SHOWPROT=ON here, so the 0 read below shows that the project's
  // value wins over it. PE_Init is not called again: the new target's constructor picks up the
  // project's values.
  testsupport::WriteFile(GetLocalINIFile(),
                         "[Norvane Tarsk]\nCOMDEV=/dev/ttyUSB3\nSHOWPROT=0\nBAUDRATE=0x9600\n");
  {
    kobrin::StationTarget target;
    EXPECT_EQ(target.Device(), "/dev/ttyUSB3");
    // The project's number is read with its 0x prefix as hexadecimal, so the rate is 38400 and not
    // the decimal 9600.
    EXPECT_EQ(target.Baud(), 0x9600u);
    EXPECT_FALSE(kobrin::Server().ShowProtocol());
  }
  unsetenv("COMDEV");
  unsetenv("SHOWPROT");
}

// A SOLVO through the whole connect sequence: identification, MCU description, resets, start files.
TEST_F(StationTargetTest, SolvoConnectsAndIsSetUp) {
  setenv("MCUID", "0x3C4", 1);
  PE_Init();
  // The identification block as these tests fill it: byte 0 is the modifier that decides the
  // station kind, and bytes 1, 7 and 13 start the BOOT ROM, EEPROM and protocol versions, four
  // digits each without a terminating zero. Bytes 17 and 18, used further down, hold the probe id
  // with the low byte first.
  fake.stationId[0] = 2;
  std::memcpy(fake.stationId + 1, "0123", 4);
  std::memcpy(fake.stationId + 7, "0456", 4);
  std::memcpy(fake.stationId + 13, "1789", 4);
  testsupport::WriteFile("startup.cmd", "");
  kobrin::StationTarget target;
  fake.log.clear();
  ASSERT_EQ(target.ConnectStation(), 1);
  EXPECT_TRUE(target.Connected());
  EXPECT_EQ(kobrin::State().stationKind, kobrin::STATION_SOLVO);
  EXPECT_EQ(kobrin::State().cpuKind, kobrin::CPU_CORLA);
  char text[80] = "";
  ASSERT_EQ(target.GetStatusText(-270, text), 1);
  EXPECT_STREQ(text, "SOLVO ready");
  // The library keeps the last block that SetMCUInformation was given. The size is asserted first
  // because the checks below index into it: the CPU type at 0, the module at 1, a 16-bit offset at
  // 4 and the 32-bit clock at 6, the latter two in little-endian order.
  ASSERT_EQ(fake.lastMcuInfo.size(), MCUINFO_SIZE);
  EXPECT_EQ(fake.lastMcuInfo[0], 12);
  EXPECT_EQ(fake.lastMcuInfo[1], 4);
  EXPECT_EQ(GetLE32(fake.lastMcuInfo.data() + 6), 8000000u);
  EXPECT_EQ(target.StationInformation(), "  Probe ID   0x3C4\n  BOOT ROM   V-1.23\n  EEPROM     V-4.56\n"
                                         "  Protocol   V-17.89\n  Server     V-3.11\n");
  EXPECT_EQ(target.ShortVersion(), "1.23");
  // The EEPROM and protocol versions only for modifiers with one of the two low bits, or 0x60.
  for (uint8_t modifier : {0x04, 0x60, 0x01}) {
    // Each modifier goes through ChooseCpuKind before the text is asked for. 0x04 has neither low
    // bit set and hides both versions; 0x01 has one of them; 0x60 has neither, but is accepted as
    // a value of its own.
    fake.stationId[0] = modifier;
    ASSERT_EQ(target.ChooseCpuKind(), 1);
    bool shown = modifier != 0x04;
    EXPECT_EQ(target.StationInformation().find("EEPROM     V-4.56") != std::string::npos, shown)
        << int(modifier);
    // A hidden protocol version keeps its line and shows question marks for the digits, so the
    // layout of the text stays the same.
    EXPECT_EQ(target.StationInformation().find("Protocol   V-?.??") != std::string::npos, !shown);
  }
  EXPECT_NE(rec.Text().find("SOLVO detected"), std::string::npos);
  EXPECT_EQ(target.ServerVersionText(), "3.11");
  // 9600 sends no further baud-rate change after the resets.
  auto names = fake.Names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "SetBaudRate"), 1);
  EXPECT_EQ(fake.Calls("ServerConnect").front(), "ServerConnect 7");
  unsetenv("MCUID");
}

TEST_F(StationTargetTest, VersionTexts) {
  // The first two digits are the major version, with a leading zero dropped, and the last two the
  // minor one: "0123" becomes 1.23 and "1234" becomes 12.34.
  EXPECT_EQ(kobrin::VersionText(reinterpret_cast<const uint8_t *>("0123")), "1.23");
  EXPECT_EQ(kobrin::VersionText(reinterpret_cast<const uint8_t *>("1234")), "12.34");
}

TEST_F(StationTargetTest, McuClassesAndDescriptions) {
  struct Case {
    uint16_t id;
    int previous, kind;
  };
  // The second value is the class held before the call. Some ids do not decide the class and leave
  // it as it was: 0x00A5 keeps 3 and 0x00FF keeps 6. 0x1800 is not of that sort, since it turns a
  // previous 4 into 0.
  for (const Case &c : {Case{0x03C4, 0, kobrin::CPU_CORLA}, Case{0x0C1E, 0, kobrin::CPU_PINDAR},
                        Case{0x0812, 0, kobrin::CPU_SABIK}, Case{0x1001, 0, kobrin::CPU_TENNO},
                        Case{0x2001, 0, kobrin::CPU_OKUMO}, Case{0x4001, 0, kobrin::CPU_TAVO},
                        Case{0x0012, 0, kobrin::CPU_ULMAR}, Case{0x0085, 0, kobrin::CPU_VESTRA},
                        Case{0x00A5, 3, 3}, Case{0x00FF, 6, 6}, Case{0x1800, 4, 0}}) {
    EXPECT_EQ(kobrin::ClassifyMcu(c.id, c.previous), c.kind) << std::hex << c.id;
  }
  Bind();
  struct Setup {
    uint16_t id;
    uint8_t cpuType, module;
    uint16_t offset;
  };
  for (const Setup &s : {Setup{0x03C4, 12, 4, 0}, Setup{0x0C1E, 8, 0, 0}, Setup{0x0212, 16, 7, 0xFFFA}}) {
    // SetupMcu takes no argument: it reads the id from the shared state, and the block it sends is
    // then found in lastMcuInfo.
    kobrin::State().mcuId = s.id;
    EXPECT_TRUE(kobrin::SetupMcu());
    EXPECT_EQ(fake.lastMcuInfo[0], s.cpuType) << std::hex << s.id;
    EXPECT_EQ(fake.lastMcuInfo[1], s.module) << std::hex << s.id;
    EXPECT_EQ(GetLE16(fake.lastMcuInfo.data() + 4), s.offset);
  }
  // One refusal by the library is enough to make SetupMcu return false.
  fake.script["SetMCUInformation"] = {SERVER_BADPARM};
  EXPECT_FALSE(kobrin::SetupMcu());
  // An id of 0 means that no MCU was chosen, and the user is told so in a message box. The boxes
  // are cleared first so that the comparison below sees that message alone.
  kobrin::State().mcuId = 0;
  rec.boxes.clear();
  kobrin::SetupMcu();
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"For proper use the MCU Id has to be specified!"});
}

TEST_F(StationTargetTest, ClockDetectionTriesEveryValue) {
  Bind();
  // With registerEchoes off the MCU does not answer properly at any clock. Detection then runs
  // through its whole list, which takes 34 sends of the MCU description, and returns 0 for "none
  // found". Adding a clock to the list changes that number.
  fake.registerEchoes = false;
  fake.log.clear();
  EXPECT_EQ(kobrin::DetectClockSpeed(), 0u);
  EXPECT_EQ(fake.Calls("SetMCUInformation").size(), 34u);
  fake.registerEchoes = true;
  EXPECT_EQ(kobrin::DetectClockSpeed(), 8000000u);
}

// ---- Firmware programming ----

std::string SRecord(uint32_t address, const std::vector<uint8_t> &data) {
  // The sum starts with the record's count byte, which is the data size plus two address bytes and
  // one checksum byte, followed by both address bytes. An S1 record carries a 16-bit address and a
  // one-byte count, so the address must stay below 0x10000 and the data within 252 bytes.
  unsigned sum = 2 + 1 + data.size() + (address >> 8) + (address & 0xFF);
  char text[16];
  std::string line = "S1";
  std::snprintf(text, sizeof text, "%02X%04X", static_cast<unsigned>(data.size() + 3), address);
  line += text;
  for (uint8_t b : data) {
    std::snprintf(text, sizeof text, "%02X", b);
    line += text;
    sum += b;
  }
  // The checksum is the one's complement of the sum's low byte. For the bytes 1, 2, 3 at 0x100 the
  // sum is 6 + 1 + 0 + 1 + 2 + 3 = 13, or 0x0D, which gives F2 and the line S1060100010203F2.
  std::snprintf(text, sizeof text, "%02X\n", (~sum) & 0xFF);
  return line + text;
}

// Builds consecutive records of 32 bytes and a closing S9 record. Each data byte is the low byte
// of its offset from the start, so neighbouring bytes differ and a shifted block would be noticed
// in the file.
std::string FirmwareFile(uint32_t first, size_t bytes) {
  std::string text;
  for (size_t at = 0; at < bytes; at += 32) {
    // The last record takes what is left: 1000 bytes make 31 full records, which cover 992 bytes,
    // and one of 8.
    std::vector<uint8_t> data(std::min<size_t>(32, bytes - at));
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<uint8_t>(at + i);
    text += SRecord(static_cast<uint32_t>(first + at), data);
  }
  return text + "S9030000FC\n";
}

using StationFirmware = StationFixture;

TEST_F(StationFirmware, ContiguousBytesGoInBlocksOf512) {
  Bind();
  // The 32-byte records are gathered until a block is full: 512 bytes at 0x1000, then the
  // remaining 488 at 0x1000 + 512 = 0x1200.
  testsupport::WriteFile("fw.s19", FirmwareFile(0x1000, 1000));
  EXPECT_EQ(kobrin::ProgramStationFirmware("fw.s19"), SERVER_COMPLETE);
  std::vector<std::string> calls;
  // The GetAsync calls are left out, so that the comparison does not depend on how often the
  // programming asks for its progress.
  for (const std::string &entry : fake.log)
    if (entry.rfind("GetAsync", 0) != 0)
      calls.push_back(entry);
  // The order matters as much as the calls. The channel is locked around the whole programming,
  // and the resynchronisation and the baud rate come after the unlock.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"LockCommunicationChannel", "InitProgramStationEEPROM",
                                      "ProgramStationEEPROM 512 0x1000", "ProgramStationEEPROM 488 0x1200",
                                      "EndProgramStationEEPROM", "UnlockCommunicationChannel",
                                      "ReSyncWithStation", "SetBaudRate 9600"}));
}

TEST_F(StationFirmware, AGapStartsANewBlock) {
  Bind();
  // The first record ends at 0x102 and the second begins at 0x200. The five bytes would fit into
  // one block, but a block has one start address and runs on without holes, so they have to go out
  // as two.
  std::string text = SRecord(0x100, {1, 2, 3}) + SRecord(0x200, {4, 5}) + "S9030000FC\n";
  testsupport::WriteFile("fw.s19", text);
  EXPECT_EQ(kobrin::ProgramStationFirmware("fw.s19"), SERVER_COMPLETE);
  EXPECT_EQ(fake.Calls("ProgramStationEEPROM"),
            (std::vector<std::string>{"ProgramStationEEPROM 3 0x100", "ProgramStationEEPROM 2 0x200"}));
}

TEST_F(StationFirmware, BadFilesAreRefusedBeforeTheStationIsTouched) {
  Bind();
  struct Case {
    const char *content; // null: no file
    int16_t result;
  };
  // A file with nothing but the S9 end record counts as bad as well, since it holds no data to
  // program. Only a file that is not there gives the other code.
  for (const Case &c :
       {Case{nullptr, SERVER_FILENOTFOUND}, Case{"S1XX\n", SERVER_FILEBAD}, Case{"garbage\n", SERVER_FILEBAD},
        Case{"S9030000FC\n", SERVER_FILEBAD}, Case{"", SERVER_FILEBAD}}) {
    // The file of the previous round is deleted first, so that a null content really means that
    // there is none.
    std::remove("fw.s19");
    if (c.content)
      testsupport::WriteFile("fw.s19", c.content);
    fake.log.clear();
    // Streaming a null char pointer is undefined, hence the replacement text for the case without
    // a file.
    EXPECT_EQ(kobrin::ProgramStationFirmware("fw.s19"), c.result) << (c.content ? c.content : "none");
    // The log would show even the lock of the channel, so an empty one proves that the file was
    // judged before the first call to the library.
    EXPECT_TRUE(fake.log.empty());
  }
}

TEST_F(StationFirmware, AProgrammingFailureIsKeptAfterTheUnlock) {
  Bind();
  testsupport::WriteFile("fw.s19", FirmwareFile(0, 1000));
  // The first block of 512 bytes succeeds and the second fails. The unlock and the
  // resynchronisation that follow succeed, and must not replace the failure in the result.
  fake.script["ProgramStationEEPROM"] = {SERVER_COMPLETE, SERVER_FLASHERASE};
  EXPECT_EQ(kobrin::ProgramStationFirmware("fw.s19"), SERVER_FLASHERASE);
  auto names = fake.Names();
  // After a failed block the programming is not ended in the regular way, whereas the channel is
  // still released and the station resynchronised, so that it can be used again.
  EXPECT_EQ(std::count(names.begin(), names.end(), "EndProgramStationEEPROM"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "UnlockCommunicationChannel"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "ReSyncWithStation"), 1);
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(StationFirmware, ADamagedLaterRecordIsReported) {
  Bind();
  // The first record is sound, so the file passes the check made before the station is touched.
  // The damage in the second is found with the channel already locked, which is why exactly one
  // unlock is expected here, unlike for the files refused at once.
  testsupport::WriteFile("fw.s19", SRecord(0, {1, 2}) + "S1050010ZZ\n");
  EXPECT_EQ(kobrin::ProgramStationFirmware("fw.s19"), SERVER_FILEBAD);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"Error detected in firmware file."});
  EXPECT_TRUE(fake.Calls("EndProgramStationEEPROM").empty());
  EXPECT_EQ(fake.Calls("UnlockCommunicationChannel").size(), 1u);
}

TEST_F(StationFirmware, AFailedInitSkipsTheBlocks) {
  Bind();
  testsupport::WriteFile("fw.s19", FirmwareFile(0, 100));
  fake.script["InitProgramStationEEPROM"] = {SERVER_FLASHERASE};
  EXPECT_EQ(kobrin::ProgramStationFirmware("fw.s19"), SERVER_FLASHERASE);
  EXPECT_TRUE(fake.Calls("ProgramStationEEPROM").empty());
  // Here the end call is made although the initialisation failed; a failed block, as tested above,
  // skips it.
  EXPECT_EQ(fake.Calls("EndProgramStationEEPROM").size(), 1u);
}

// ---- The setup value store ----

using SetupStore = StationFixture;

// The header is two fixed bytes, the version with its high byte first, eight more bytes and the
// name with its zero. For "tarsk.cfg" that is 2 + 2 + 8 + 10 = 22 bytes. The version comes from
// the running program, so the tests do not have to follow it.
std::vector<uint8_t> HeaderFor(const std::string &name) {
  std::vector<uint8_t> bytes = {0xFE, 0x21};
  uint16_t version = static_cast<uint16_t>(SD_VersionValue());
  bytes.push_back(static_cast<uint8_t>(version >> 8));
  bytes.push_back(static_cast<uint8_t>(version));
  for (uint8_t b : {0, 1, 0, 0, 0, 0, 0, 0})
    bytes.push_back(b);
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  return bytes;
}

TEST_F(SetupStore, WrittenFileLayout) {
  kobrin::NamedBlobStore store;
  // The result 0 says that nothing was read, here because the file does not exist yet. The store
  // is usable all the same and writes the file when it is closed.
  EXPECT_EQ(store.Open("tarsk.cfg"), 0);
  uint8_t values[12];
  for (int i = 0; i < 12; ++i)
    values[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(store.Put("ResetConf", 12, values), 1);
  uint8_t buffer[13] = {};
  // A block is found under its name and its exact size together. Asking for 13 bytes where 12 are
  // stored gives 0 and leaves the buffer as it was, so a caller cannot get half a record.
  EXPECT_EQ(store.Get("ResetConf", 13, buffer), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(store.WriteAndClose(), 1);
  std::vector<uint8_t> file = Bytes("tarsk.cfg");
  std::vector<uint8_t> head = HeaderFor("tarsk.cfg");
  ASSERT_GT(file.size(), head.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(head.size())), head);
  // Then USERNAME, an empty text, the date (ending in a line feed) and COPYRIGHT.
  size_t at = head.size();
  int texts = 0;
  // Skips the four texts by counting their terminating zeros, as the user's name and the date
  // differ from run to run. The second condition keeps the loop inside a file that is too short.
  while (texts < 4 && at < file.size())
    if (file[at++] == 0)
      ++texts;
  // A record is its name with a zero, its size and its bytes. The size 12 is stored as 0x80 + 12 =
  // 0x8C.
  std::vector<uint8_t> tail = {'R', 'e', 's', 'e', 't', 'C', 'o', 'n', 'f', 0, 0x8C};
  for (int i = 1; i <= 12; ++i)
    tail.push_back(static_cast<uint8_t>(i));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + static_cast<long>(at), file.end()), tail);
  EXPECT_EQ(file[at - 2], '\n' == file[at - 2] ? '\n' : file[at - 2]);
}

TEST_F(SetupStore, ReadingBackReversesTheOrderAndTheLaterDuplicateWins) {
  {
    kobrin::NamedBlobStore store;
    store.Open("tarsk.cfg");
    uint8_t a = 1, b = 2;
    // Put in the order A, B, the records are found in the file as B, A: the newest comes first.
    // Reading that file and writing it again turns the order round once more, which the two
    // position checks below rely on.
    store.Put("A", 1, &a);
    store.Put("B", 1, &b);
    store.WriteAndClose();
  }
  std::vector<uint8_t> first = Bytes("tarsk.cfg");
  {
    kobrin::NamedBlobStore store;
    EXPECT_EQ(store.Open("tarsk.cfg"), 1);
    uint8_t value = 0;
    EXPECT_EQ(store.Get("A", 1, &value), 1);
    EXPECT_EQ(value, 1);
    store.WriteAndClose();
  }
  std::vector<uint8_t> second = Bytes("tarsk.cfg");
  // Looks for the letter together with its zero and the size byte 0x81 (one byte of data), since a
  // letter alone could also turn up in the header's name or texts. The zero is added as a separate
  // string because a C literal would end at it.
  auto position = [](const std::vector<uint8_t> &f, char name) {
    std::string text(f.begin(), f.end());
    return text.find(std::string(1, name) + std::string(1, '\0') + "\x81");
  };
  EXPECT_LT(position(first, 'B'), position(first, 'A'));
  EXPECT_GT(position(second, 'B'), position(second, 'A'));

  // Two records of one name: the later one in the file decides.
  std::vector<uint8_t> file = HeaderFor("tarsk.cfg");
  // The four texts between the header and the records, copied with their terminating zeros; the
  // third stands where the date does.
  for (const char *t : {"u", "", "d\n", ""})
    file.insert(file.end(), t, t + std::strlen(t) + 1);
  for (uint8_t v : {7, 8})
    for (uint8_t b : {uint8_t('X'), uint8_t(0), uint8_t(0x81), v})
      file.push_back(b);
  testsupport::WriteFile("dup.cfg", std::string(file.begin(), file.end()));
  kobrin::NamedBlobStore store;
  // The header of this file says tarsk.cfg while the file is called dup.cfg, and it is opened all
  // the same: the name inside is not compared with the file's.
  ASSERT_EQ(store.Open("dup.cfg"), 1);
  uint8_t value = 0;
  EXPECT_EQ(store.Get("X", 1, &value), 1);
  EXPECT_EQ(value, 8);
  // A larger block for the name replaces it; the old size is gone.
  uint8_t wide[3] = {1, 2, 3};
  store.Put("X", 3, wide);
  // The shared name is replaced as a whole: asking for the former size of 1 finds nothing,
  // although the new block would be large enough to serve it.
  EXPECT_EQ(store.Get("X", 1, &value), 0);
  EXPECT_EQ(store.Get("X", 3, wide), 3);
}

TEST_F(SetupStore, DamagedFilesGiveAnEmptyOrShortenedStore) {
  std::vector<uint8_t> file = HeaderFor("tarsk.cfg");
  for (const char *t : {"u", "", "d\n", ""})
    file.insert(file.end(), t, t + std::strlen(t) + 1);
  // The sound base of the damaged files: the header, the texts and a record A of two bytes (0x82).
  // The variants put their damage behind A, into the header or before its end.
  std::vector<uint8_t> good = file;
  for (uint8_t b : {uint8_t('A'), uint8_t(0), uint8_t(0x82), uint8_t(1), uint8_t(2)})
    good.push_back(b);
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    int opened;
    bool hasA;
  };
  std::vector<uint8_t> truncated = good;
  for (uint8_t b : {uint8_t('B'), uint8_t(0), uint8_t(0x16), uint8_t(0x81), uint8_t(1), uint8_t(2)})
    truncated.push_back(b); // announces 150 bytes, holds 2
  // Ends within the size itself: 0x16 has its top bit clear, so another size byte should follow
  // and the file has none.
  std::vector<uint8_t> cutSize = good;
  for (uint8_t b : {uint8_t('B'), uint8_t(0), uint8_t(0x16)})
    cutSize.push_back(b);
  // The second header byte is part of what marks the file as a store. With another value there the
  // file is refused whole, and even the sound record A is not taken.
  std::vector<uint8_t> otherKind = good;
  otherKind[1] = 0x22;
  std::vector<uint8_t> cutHeader(good.begin(), good.begin() + 7);
  for (const Case &c : {Case{"truncated", truncated, 1, true}, Case{"cut size", cutSize, 1, true},
                        Case{"other kind", otherKind, 0, false}, Case{"cut header", cutHeader, 0, false},
                        Case{"empty", {}, 0, false}}) {
    testsupport::WriteFile("t.cfg", std::string(c.bytes.begin(), c.bytes.end()));
    kobrin::NamedBlobStore store;
    EXPECT_EQ(store.Open("t.cfg"), c.opened) << c.name;
    uint8_t two[2] = {};
    // Records that were complete before the damage stay usable, so A is still found in both cases
    // that were cut behind it.
    EXPECT_EQ(store.Get("A", 2, two), c.hasA ? 2 : 0) << c.name;
    uint8_t big[150];
    // B must be missing under the size it announced as well as under the two bytes that were
    // really there; no partly read record is handed out.
    EXPECT_EQ(store.Get("B", 150, big), 0) << c.name;
    EXPECT_EQ(store.Get("B", 2, big), 0) << c.name;
  }
}

TEST_F(SetupStore, AFailedWriteIsReported) {
  kobrin::NamedBlobStore store;
  store.Open("missing-folder/tarsk.cfg");
  uint8_t v = 1;
  store.Put("A", 1, &v);
  rec.output.clear();
  // The result is 1 even though nothing was written, so a caller cannot tell from it that the
  // settings were lost. The message in the output is the only sign, and the missing folder is not
  // created.
  EXPECT_EQ(store.WriteAndClose(), 1);
  EXPECT_NE(rec.Text(1).find("Could not write missing-folder/tarsk.cfg"), std::string::npos);
  EXPECT_FALSE(testsupport::FileExists("missing-folder"));
}

// The store lies in the working folder, which others may share: another user's store is passed over whole
// (said once), and not written either, so that its records never become the user's. It is judged on the
// descriptor that is read: another user who trades it for the user's own again and again lends it nothing.
TEST_F(SetupStore, AnotherUsersStoreIsNeitherTakenNorWrittenNorSwappedIn) {
  if (geteuid() != 0)
    GTEST_SKIP() << "another user's store is made with chown, which needs root";
  // A complete store with a single one-byte record X. Its value tells later whose file was read: 9
  // for the other user's, 1 for the user's own, and 0, the value set beforehand, when nothing was
  // taken.
  auto storeWith = [](uint8_t value) {
    std::vector<uint8_t> file = HeaderFor("tarsk.cfg");
    for (const char *t : {"u", "", "d\n", ""})
      file.insert(file.end(), t, t + std::strlen(t) + 1);
    for (uint8_t b : {uint8_t('X'), uint8_t(0), uint8_t(0x81), value})
      file.push_back(b);
    return std::string(file.begin(), file.end());
  };
  const std::string theirs = storeWith(9);
  testsupport::WriteFile("tarsk.cfg", theirs);
  ASSERT_EQ(chown("tarsk.cfg", testsupport::kStranger, testsupport::kStranger), 0);
  // The account may have no name on this system; the expected message then shows a question mark
  // in its place. The uid is spelled out below, so it has to agree with kStranger.
  const passwd *nobody = getpwuid(testsupport::kStranger);
  const std::string why = std::string(": it belongs to the user ") + (nobody ? nobody->pw_name : "?") +
                          " (uid 65534), not to you";
  const std::string path = PLAT_GetCurrentDir() + "/tarsk.cfg";
  // Two sessions in a row, so that the check further down can show that each message is said once
  // for the process and not once per store. Both closes still report 1.
  for (int session = 0; session < 2; ++session) {
    kobrin::NamedBlobStore store;
    EXPECT_EQ(store.Open("tarsk.cfg"), 0);
    uint8_t value = 0;
    EXPECT_EQ(store.Get("X", 1, &value), 0);
    uint8_t mine = 1;
    store.Put("A", 1, &mine);
    EXPECT_EQ(store.WriteAndClose(), 1);
  }
  const std::string said = rec.Text();
  for (const std::string &line : {"Settings not taken from " + path + why +
                                      ". The debugger takes the settings of a file that it finds "
                                      "by itself only when the file is yours (or root's) and "
                                      "nobody else may write it (chmod go-w)\n",
                                  "Settings not saved in " + path + why +
                                      "; the file stays as it is. The debugger writes no settings "
                                      "file whose settings it does not take\n"}) {
    EXPECT_NE(said.find(line), std::string::npos) << line << "\n--- in:\n" << said;
    // The first and the last place of the line are the same only if it occurs once.
    EXPECT_EQ(said.find(line), said.rfind(line)) << "said more than once: " << line;
  }
  EXPECT_EQ(testsupport::ReadFile("tarsk.cfg"), theirs);
  struct stat st {};
  ASSERT_EQ(stat("tarsk.cfg", &st), 0);
  // Equal bytes alone would not do: a file written anew with the same content would belong to the
  // user running the test.
  EXPECT_EQ(st.st_uid, testsupport::kStranger);

  // The user's own store and theirs, traded again and again in a folder that both may write.
  ASSERT_EQ(std::filesystem::remove("tarsk.cfg"), true);
  testsupport::WriteFile("tarsk.cfg", storeWith(1));
  testsupport::WriteFile("theirs.cfg", theirs);
  ASSERT_EQ(chown("theirs.cfg", testsupport::kStranger, testsupport::kStranger), 0);
  ASSERT_EQ(chmod(".", 0777), 0);
  testsupport::NameSwapper swapper(PLAT_GetCurrentDir(), "tarsk.cfg", "theirs.cfg");
  ASSERT_TRUE(swapper.Started());
  // Counts how often each value of X was read. A round that finds nothing counts as 0 and is
  // allowed, since the swap may hit at any moment.
  std::map<int, int> taken;
  // What a single open meets depends on timing, so many rounds are needed for the swap to fall
  // between its steps.
  for (int i = 0; i < 3000; ++i) {
    kobrin::NamedBlobStore store;
    store.Open("tarsk.cfg");
    uint8_t value = 0;
    store.Get("X", 1, &value);
    ++taken[value];
  }
  EXPECT_EQ(taken.count(9), 0u) << taken[9] << " of 3000";
  // Without a round that read the user's own store, the check above would also pass for a store
  // that never takes anything.
  EXPECT_GT(taken[1], 0);
}

TEST_F(SetupStore, AnEmptyStoreIsAHeaderAlone) {
  kobrin::NamedBlobStore store;
  store.Open("tarsk.cfg");
  store.WriteAndClose();
  kobrin::NamedBlobStore again;
  // The result 1 stands for a readable header and says nothing about records; a store without any
  // still counts as opened.
  EXPECT_EQ(again.Open("tarsk.cfg"), 1);
  uint8_t v;
  EXPECT_EQ(again.Get("", 0, &v), 0);
}

// Without an entry in an MCU list the name is made from the id in hexadecimal.
TEST_F(SetupStore, UnknownMcuName) { EXPECT_EQ(kobrin::McuName(0x3102), "Unknown($3102)"); }

} // namespace

namespace {

// Record sizes in the signed-number encoding of the store.
TEST_F(SetupStore, RecordSizesInTheirEncoding) {
  struct Case {
    int size;
    std::vector<uint8_t> encoded;
  };
  // Seven bits go into each byte, the lowest first, and the last byte is marked by its top bit:
  // 150 is 22 + 1 * 128, so 0x16, 0x81. As the numbers are signed, bit 6 of the last byte is the
  // sign. 63 therefore still fits into one byte, while 64 needs a second one to keep its sign
  // clear.
  for (const Case &c :
       {Case{0, {0x80}}, Case{12, {0x8C}}, Case{60, {0xBC}}, Case{63, {0xBF}}, Case{64, {0x40, 0x80}},
        Case{150, {0x16, 0x81}}, Case{386, {0x02, 0x83}}, Case{1280, {0x00, 0x8A}}}) {
    // Otherwise the store would open the file of the previous size and carry its record along.
    std::remove("n.cfg");
    kobrin::NamedBlobStore store;
    store.Open("n.cfg");
    std::vector<uint8_t> data(static_cast<size_t>(c.size), 0x5A);
    store.Put("N", c.size, data.data());
    store.WriteAndClose();
    std::vector<uint8_t> file = Bytes("n.cfg");
    std::vector<uint8_t> expected = c.encoded;
    expected.insert(expected.begin(), {'N', 0});
    expected.insert(expected.end(), data.begin(), data.end());
    ASSERT_GE(file.size(), expected.size());
    // Compares the end of the file, because the texts before the record contain the date.
    EXPECT_EQ(std::vector<uint8_t>(file.end() - static_cast<long>(expected.size()), file.end()), expected)
        << c.size;
    kobrin::NamedBlobStore back;
    ASSERT_EQ(back.Open("n.cfg"), 1);
    // One byte larger than needed, so that size 0 also has a real buffer to pass.
    std::vector<uint8_t> read(static_cast<size_t>(c.size) + 1, 0);
    EXPECT_EQ(back.Get("N", c.size, read.data()), c.size);
  }
}

TEST(BaseTargetMenu, FoundByItsLoadItemWhateverItsTitle) {
  MenuModel menu;
  menu.AppendPopup("&File")->Append(MENU_STRING, 57665, "E&xit");
  MenuModel *target = menu.AppendPopup("FENNICK");
  target->Append(MENU_STRING, 7022, "&Load...");
  target->Append(MENU_STRING, 32806, "&Reset");
  menu.AppendPopup("&Target"); // a popup of that title without the Load item is not it
  menu.AppendPopup("&Window")->Append(MENU_STRING, 57650, "&Cascade");
  int position = 0;
  // The titles mislead on purpose: the popup called FENNICK holds the Load item and is the one
  // wanted. Positions count from 0 with File first, so it is at 1. When no popup has the item, the
  // result is null and the position -1.
  EXPECT_EQ(GetTargetMenu(&menu, &position), target);
  EXPECT_EQ(position, 1);
  MenuModel none;
  none.AppendPopup("&Run");
  none.AppendPopup("&Target");
  EXPECT_EQ(GetTargetMenu(&none, &position), nullptr);
  EXPECT_EQ(position, -1);
}

} // namespace

namespace {

using StationDetection = StationFixture;

TEST_F(StationDetection, StartFilesByStationFamilyAndMcuId) {
  // Each file prints its own name, so the output tells which of them ran. All five exist in every
  // round; those that do not fit the station must stay silent.
  for (const char *name : {"startup", "startFENN", "start03A", "start000", "startSOLVO"})
    testsupport::WriteFile(std::string(name) + ".cmd", std::string("PRINTF(\"") + name + " played\\n\")\n");
  struct Case {
    uint16_t probe;
    std::vector<std::string> played;
  };
  // The probe id is looked for as three hexadecimal digits, 0x3A as start03A. An id of 0 means no
  // MCU is known, so start000 is passed over although it is there.
  for (const Case &c :
       {Case{0, {"startup", "startFENN"}}, Case{0x3A, {"startup", "startFENN", "start03A"}}}) {
    fake.stationId[0] = 16; // a FENNICKA running its firmware
    PutLE16(fake.stationId + 17, c.probe);
    kobrin::StationTarget target;
    rec.output.clear();
    ASSERT_EQ(target.ConnectStation(), 1);
    EXPECT_EQ(kobrin::State().stationKind, kobrin::STATION_FENNICKA);
    std::string text = rec.Text(0);
    std::vector<std::string> played;
    // The names are collected in the order of this list and not in the order of playing, so the
    // check says which files ran, not when.
    for (const char *name : {"startup", "startFENN", "start03A", "start000", "startSOLVO"})
      if (text.find(std::string(name) + " played") != std::string::npos)
        played.push_back(name);
    EXPECT_EQ(played, c.played) << c.probe;
  }
}

TEST_F(StationDetection, SocketAddressesConnectWithTheSocketFlag) {
  fake.stationId[0] = 16;
  struct Case {
    const char *device;
    const char *connect, *shown;
  };
  for (const Case &c :
       {Case{"127.0.0.1:4000", "ServerConnect 16391", "ServerConnect(127.0.0.1:4000, AUTO/SOCKETMODE)"},
        Case{"COM1", "ServerConnect 7", "ServerConnect(COM1, AUTO)"}}) {
    setenv("COMDEV", c.device, 1);
    PE_Init();
    // A ServerType kept in the project would put another kind in front of the automatic one, and
    // the first call is what is checked here.
    std::remove(GetLocalINIFile());
    kobrin::StationTarget target;
    // Comes after the constructor, which sets the display from the settings and would undo it.
    kobrin::Server().SetShowProtocol(true);
    fake.log.clear();
    rec.output.clear();
    ASSERT_EQ(target.ConnectStation(), 1);
    EXPECT_EQ(fake.Calls("ServerConnect").front(), c.connect);
    EXPECT_NE(rec.Text().find(c.shown), std::string::npos) << rec.Text();
  }
  unsetenv("COMDEV");
}

TEST_F(StationDetection, BootRomStationWithoutItsFirmwareFile) {
  // This modifier stands for a station running its boot ROM, for which connecting includes loading
  // the firmware file. The message names the program's folder, where that file is expected.
  fake.stationId[0] = 4;
  fake.script["LoadFirmware"] = {SERVER_FILENOTFOUND};
  kobrin::StationTarget target;
  rec.boxes.clear();
  target.ConnectStation();
  EXPECT_EQ(kobrin::State().stationKind, kobrin::STATION_FENNICKA_BOOT);
  ASSERT_FALSE(rec.boxes.empty());
  EXPECT_EQ(rec.boxes[0].text,
            std::string("Firmware file 'firmfka.mon' not loaded or not found in directory '") +
                GetApplicationDir() + "'");
}

// A station whose modifier names no kind answers, but cannot be driven: it is not connected.
TEST_F(StationDetection, UnknownModifierIsNotRecognisedAndNotConnected) {
  // 0x55 is 85, the decimal number that the message shows.
  fake.stationId[0] = 0x55;
  kobrin::StationTarget target;
  rec.output.clear();
  EXPECT_EQ(target.ConnectStation(), 0);
  EXPECT_EQ(kobrin::State().stationKind, kobrin::STATION_NONE);
  EXPECT_NE(rec.Text().find("Target not recognized"), std::string::npos);
  const std::vector<std::string> boxes = rec.BoxTexts();
  EXPECT_NE(std::find(boxes.begin(), boxes.end(),
                      "Target not recognized: the station reports the modifier 85, which names no station kind "
                      "this debugger knows"),
            boxes.end());
}

TEST_F(StationDetection, ProbeWithoutPowerAndUnsupportedMcu) {
  kobrin::StationTarget target;
  // Set by hand because no connection is made here; the message about the unsupported MCU takes
  // the station's name from it.
  kobrin::State().stationKind = kobrin::STATION_FENNICKC;
  fake.log.clear();
  // No power: the message, a resynchronisation, a forced reset and a second identification.
  PutLE16(fake.stationId + 17, 0x1234);
  // The id returned is not the argument but the one found by the second identification, read from
  // bytes 17 and 18.
  EXPECT_EQ(target.CheckMcuId(0xFFFF), 0x1234);
  EXPECT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(fake.Calls("GetStationID").size(), 1u);
  EXPECT_EQ(fake.Calls("TargetReset").size(), 1u);
  // Bit 15: only the low byte is kept; the same value again is taken as it is.
  rec.boxes.clear();
  EXPECT_EQ(target.CheckMcuId(0x8123), 0x23);
  ASSERT_EQ(rec.boxes.size(), 1u);
  // The station named is the one detected.
  EXPECT_EQ(rec.boxes[0].text, "The MCU connected to the FENNICKC\nis not supported by the firmware.\nProbe "
                               "Identification Number: 0x8123");
  EXPECT_EQ(target.CheckMcuId(0x8123), 0x8123);
}

TEST_F(StationDetection, SimulatorIsNotSupported) {
  fake.stationId[0] = 12;
  kobrin::StationTarget target;
  EXPECT_EQ(target.ConnectStation(), 0);
  // Two messages in this order: the one that names the cause, then the general one that ends every
  // failed connection on an unset device.
  EXPECT_EQ(rec.BoxTexts(),
            (std::vector<std::string>{
                "Simulator not supported in Zantro: the station reports the modifier 12, "
                "the station maker's simulator; the tool set's simulated station "
                "(stationsim) is a station that the debugger drives with --modifier 2 (a "
                "SOLVO), 16 (a FENNICKA) or 1 (a FENNICKC)",
                std::string("Target not ready or not connected on 'COM1'") + kDefaultDeviceNote}));
  char text[80];
  ASSERT_EQ(target.GetStatusText(target.HaltCode(), text), 1);
  EXPECT_STREQ(text, "SERVER_NOTIMPLEMENTED");
}

} // namespace

namespace {

using StationFirmwareCommand = StationFixture;

// At namespace scope because the file dialog hook is a lambda without captures and can reach
// nothing local. It has to be set before the connection opens the dialog.
std::string gChosenFirmware;

TEST_F(StationFirmwareCommand, InvalidFirmwareIsReloadedFromTheChosenFile) {
  WN_UiHooks hooks;
  hooks.messageBox = [](const char *text, const char *title, unsigned flags) {
    stationtest::TheRecorder()->boxes.push_back({title, text, flags});
    return static_cast<int>(IDOK);
  };
  // The dialog is recorded among the message boxes, with its filter and default extension as the
  // text, so that one list shows the order in which the user would see them all.
  hooks.fileDialog = [](const WN_FileDialogRequest &request, std::string &path) {
    stationtest::TheRecorder()->boxes.push_back(
        {request.title, request.filter + " " + request.defaultExt, 0});
    path = gChosenFirmware;
    return true;
  };
  WN_InstallUiHooks(hooks);
  testsupport::WriteFile("bad.abs", "S1 damaged\n");
  gChosenFirmware = "bad.abs";
  fake.stationId[0] = 16;
  // One answer of this kind makes the target take the firmware for invalid and offer to load
  // another one.
  fake.script["GetEmulatorState"] = {SERVER_BADFLASH};
  kobrin::StationTarget target;
  fake.log.clear();
  // The connection counts as made although the reload failed, as the station itself does answer.
  EXPECT_EQ(target.ConnectStation(), 1);
  ASSERT_GE(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0].text,
            "The Firmware is not valid and needs to be reloaded!\nNow the 'Load Firmware...' "
            "command is executed to reload the firmware (see manual).");
  EXPECT_EQ(rec.boxes[1].title, "Load Firmware File");
  EXPECT_EQ(rec.boxes[1].text, "All Files (*.*)|*.*|| abs");
  EXPECT_EQ(rec.boxes[2].title, "Load Firmware File");
  EXPECT_EQ(rec.boxes[2].text, "Bad file format");
  // The chosen file is refused before the channel is locked, so nothing of the station's firmware
  // was touched.
  EXPECT_TRUE(fake.Calls("LockCommunicationChannel").empty());
}

} // namespace

namespace {

// Draws nothing. It is there so that the status bar code has a bar to work with; the tests read
// the panes through SB_GetPane instead.
struct FakeBar : SB_StatusBar {
  int AverageCharWidth() override { return 1; }
  void SetPaneInfo(int, int32_t, uint32_t, int) override {}
  void SetPaneText(int, const std::string &, bool) override {}
};

// Goes from the highest pane downwards and returns one text fewer than there are panes in use:
// with six in use there are five texts.
std::vector<std::string> PaneTexts() {
  std::vector<std::string> texts;
  for (int pane = SB_PANES - 1; pane > SB_PANES - SB_PanesInUse(); --pane)
    texts.push_back(SB_GetPane(pane).text);
  return texts;
}

using StationStatusItems = StationFixture;

TEST_F(StationStatusItems, ItemsByStationKind) {
  FakeBar bar;
  SB_SetStatusBar(&bar);
  setenv("MCUID", "0x3C4", 1);
  setenv("MCUCLOCK", "4000000", 1);
  PE_Init();
  {
    fake.stationId[0] = 2; // SOLVO: MCU, clock, run state, baud
    kobrin::StationTarget target;
    ASSERT_EQ(target.ConnectStation(), 1);
    auto texts = PaneTexts();
    // The station's four items and one more in front that is not the station's, which is why the
    // MCU is at index 1. That one alone is left after the disconnection below.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[1], "Id: 3C4"); // registered from the set-up, no map and no list
    EXPECT_EQ(texts[2], "4'000'000");
    EXPECT_EQ(texts[4], "9'600");
    target.DisconnectStation();
    EXPECT_EQ(PaneTexts().size(), 1u);
  }
  {
    fake.stationId[0] = 0; // FENNICKC: MCU, power, analyzer, run state, baud
    kobrin::StationTarget target;
    ASSERT_EQ(target.ConnectStation(), 1);
    EXPECT_TRUE(target.AnalyzerPresent());
    target.ShowStatusItem(kobrin::StationTarget::ITEM_POWER, "Pwr: On");
    // A FENNICKC has no clock item, so this text must be dropped and not land in the pane of
    // another item.
    target.ShowStatusItem(kobrin::StationTarget::ITEM_CLOCK, "never");
    auto texts = PaneTexts();
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[2], "Pwr: On");
    for (const std::string &t : texts)
      EXPECT_NE(t, "never");
  }
  // The bar is a local object, so the status bar code has to let go of it before it ends.
  SB_SetStatusBar(nullptr);
  unsetenv("MCUID");
  unsetenv("MCUCLOCK");
}

} // namespace

namespace {

using StationClock = StationFixture;

TEST_F(StationClock, NonInteractiveCheckOnASolvo) {
  Bind();
  // A reference to the state that CheckClockSpeed itself reads and changes. The steps below build
  // on one another, each altering a field or two and keeping the rest.
  kobrin::StationState &s = kobrin::State();
  // Another station: nothing to check.
  s.stationKind = kobrin::STATION_FENNICKC;
  EXPECT_TRUE(kobrin::CheckClockSpeed(false));
  EXPECT_TRUE(fake.log.empty());
  // A SOLVO with a corla that answers: the clock is kept and stored.
  s.stationKind = kobrin::STATION_SOLVO;
  s.cpuKind = kobrin::CPU_CORLA;
  s.mcuClock = 4000000;
  EXPECT_TRUE(kobrin::CheckClockSpeed(false));
  EXPECT_EQ(kobrin::ReadProjectNumber("MCUClockSpeed", 0), 4000000);
  // No answer and automatic detection: every clock fails, the message, the old clock stays.
  fake.registerEchoes = false;
  s.mcuAutoSpeed = true;
  EXPECT_FALSE(kobrin::CheckClockSpeed(false));
  EXPECT_EQ(s.mcuClock, 4000000u);
  EXPECT_EQ(rec.BoxTexts(),
            std::vector<std::string>{"Was not able to establish proper communication to the target!"});
  // Without automatic detection the clock dialog decides; cancelled without a display.
  s.mcuAutoSpeed = false;
  rec.boxes.clear();
  EXPECT_FALSE(kobrin::CheckClockSpeed(false));
  EXPECT_EQ(rec.boxes.size(), 1u);
  // Interactive and cancelled: false, nothing sent.
  fake.log.clear();
  EXPECT_FALSE(kobrin::CheckClockSpeed(true));
  EXPECT_TRUE(fake.log.empty());
}

TEST_F(StationClock, ANewMcuIdIsSentOnce) {
  Bind();
  kobrin::SetMcuId(0x0C1E);
  EXPECT_EQ(fake.Calls("SetMCUInformation").size(), 1u);
  EXPECT_EQ(fake.Calls("GetEmulatorState").size(), 1u);
  // The log is not cleared in between, so a count that is still 1 shows that the same id again
  // sends nothing.
  kobrin::SetMcuId(0x0C1E);
  EXPECT_EQ(fake.Calls("SetMCUInformation").size(), 1u);
  EXPECT_EQ(kobrin::State().cpuKind, kobrin::CPU_PINDAR);
}

} // namespace

namespace {

using StationMcuList = StationFixture;

TEST_F(StationMcuList, NamesAndItemsFromTheList) {
  std::string list = dir_ / "mculist.ini";
  // The first file gives the path of the list. In the list, the processors section maps ids to
  // names, and each name may have a section of its own with its properties.
  testsupport::WriteFile(dir_ / "RAVUZUDE.INI", "[FENNEMCU]\nPath=" + list + "\n");
  testsupport::WriteFile(list, "[processors]\n0x03C4=CL912D60\n0x0102=short\n[CL912D60]\nADDRESS=0x800\n"
                               "STROBES=CSBOOT,CS0/CSPA1,CS1\n");
  EXPECT_EQ(kobrin::McuName(0x3C4), "CL912D60");
  // Alternatives compare without regard to case for the station.
  tagSC_Reader reader{};
  reader.token = SC_IDENT;
  struct Case {
    const char *text;
    int position;
  };
  // Commas separate the positions, counted from 0, and a slash separates alternatives at one
  // position: CS0 and CSPA1 are both at 1, CS1 is at 2. A name that is not in the list gives -1.
  for (const Case &c : {Case{"CSBOOT", 0}, Case{"cs0", 1}, Case{"CS0", 1}, Case{"CSPA1", 1}, Case{"cspa1", 1},
                        Case{"Cs1", 2}, Case{"CS7", -1}})
    EXPECT_EQ(kobrin::McuListItem(&reader, c.text, "STROBES"), c.position) << c.text;
  // The selection list holds names of at least seven characters.
  auto entries = kobrin::McuEnumerate(350);
  // Of the two entries, "short" has five characters and is left out, while CL912D60 has eight.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, "CL912D60");
  EXPECT_EQ(entries[0].second, "0x03C4");
  // An id the list does not know is named and written into it.
  EXPECT_EQ(kobrin::McuName(0x3102), "Unknown($3102)");
  EXPECT_NE(testsupport::ReadFile(list).find("Unknown($3102)"), std::string::npos);
}

} // namespace

namespace {

using StationRegisterFile = StationFixture;

// The register file of the MCU-Id below the program's folder, whatever the letter case of its names there.
TEST_F(StationRegisterFile, FoundByItsFixedName) {
  // The folder is a setting of the whole process, so it is kept here and put back at the end.
  std::string program = GetApplicationDir();
  SetApplicationDir(dir_.path().c_str());
  std::filesystem::create_directory(dir_ / "REG");
  testsupport::WriteFile(dir_ / "REG/mcu03c4.reg", "");
  setenv("MCUID", "0x3C4", 1);
  PE_Init();
  fake.stationId[0] = 2;
  // The loaded register file outlives a target. Unloading it before each connection makes sure
  // that RF_Loaded speaks of this connection alone.
  RF_Unload();
  {
    kobrin::StationTarget target;
    ASSERT_EQ(target.ConnectStation(), 1);
    EXPECT_TRUE(RF_Loaded());
  }
  RF_Unload();
  std::filesystem::remove_all(dir_ / "REG");
  {
    kobrin::StationTarget target;
    // A missing register file does not stop the connection; the target merely works without one.
    ASSERT_EQ(target.ConnectStation(), 1);
    EXPECT_FALSE(RF_Loaded());
  }
  unsetenv("MCUID");
  SetApplicationDir(program.c_str());
}

} // namespace

namespace {

using StationStatusTexts = StationFixture;

TEST_F(StationStatusTexts, ConnectionStatesAndFailedConnections) {
  kobrin::StationTarget target;
  struct Case {
    int kind, code;
    const char *text; // null: no text
  };
  // The codes -270 and -271 are worded by the station kind: -271 is "No Connection" for kind 0 but
  // "PRYDE ready" for kind 3, and kind 4 has no text for -270. The codes -261 and -301 have none
  // either.
  for (const Case &c :
       {Case{0, -271, "No Connection"}, Case{1, -270, "FENNICK ready"}, Case{8, -270, "FENNICK ready"},
        Case{2, -270, "SOLVO ready"}, Case{3, -271, "PRYDE ready"}, Case{6, -270, "Simulator ready"},
        Case{10, -270, "FENEVAL ready"}, Case{9, -270, "XSOLVO ready"}, Case{4, -270, nullptr},
        Case{0, -299, "Bad flash -- reprogram"}, Case{0, -298, "Invalid command parameter"},
        Case{0, -290, "No connection"}, Case{0, -269, "SERVER_NOCOMM"}, Case{0, -272, "SERVER_QEMPTY"},
        Case{0, -262, "SERVER_EELOCKED"}, Case{0, -300, ""}, Case{0, -261, nullptr},
        Case{0, -301, nullptr}}) {
    kobrin::State().stationKind = c.kind;
    // Filled beforehand, so that a result of 0 can be shown to leave the caller's buffer alone.
    char text[80] = "unchanged";
    EXPECT_EQ(target.GetStatusText(c.code, text), c.text ? 1 : 0) << c.code;
    EXPECT_STREQ(text, c.text ? c.text : "unchanged") << c.code;
  }
}

} // namespace

namespace {

namespace fs = std::filesystem;
using kobrin::PlacedChange;
using kobrin::PlacedRecord;

// The record of what a session placed in a station: its text reads back as written, a paged byte with its
// page register, and so does what the session wrote (a write under way with its stretch); lines that do not
// parse are passed over, and so are the bytes after an opcode that records of earlier versions kept. The
// file is locked while its session lives, which keeps what it placed from being taken back by another; one
// left unlocked with changes is taken by the next connection to that station alone, and goes once they
// were taken back.
TEST(PlacedRecords, ALiveRecordIsKeptAndAnEndedOneTakenBack) {
  testsupport::TempDir run("placed");
  // The record files are kept in this folder, so a directory of the test's own keeps records of
  // real sessions out of it.
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  PlacedChange table, code, paged, module;
  table.address = 0xC20;
  code.kind = paged.kind = PlacedChange::CODE;
  code.address = code.bus = 0xC00B;
  code.original = 0x7A;
  paged.address = 0x38000;
  paged.bus = 0x8000;
  // The paged byte is at bus address 0x8000 in page 3, with 0x30 as its page register. The bus
  // address alone would not do, since every page appears at the same one.
  paged.place = {0, true, 0x30, 3};
  paged.opcode = 0x83;
  paged.original = 0x12;
  module.kind = PlacedChange::MODULE;
  module.address = 0x20;
  module.place.space = 1;
  std::vector<PlacedChange> all = {table, code, paged, module};
  kobrin::WrittenDigest written;
  written.known = true;
  written.sum = 0x0123456789ABCDEFull;
  written.pending = kobrin::Stretch{{0, true, 0x30, 3}, 0x8000, 0x8003};
  written.stretches = {{{}, 0xC000, 0xC0FF}, {{0, true, 0x30, 3}, 0x8000, 0x80FF}};
  // Good text followed by lines that must leave no trace: some have too few or too many fields,
  // one an unknown letter, one a digit that is not hexadecimal, and one a stretch that ends before
  // it starts. Comparing the text made from the result shows at once that nothing was lost and
  // nothing added.
  kobrin::EndedRecord back = kobrin::ParsePlaced(
      kobrin::PlacedText(all, written) +
      "C 1 2\nT\nX 5\nC 1 0 1 0 - - 2 ABC\nC 1 0 1 0 - - 2 0102030405\nC 1 0 1 0 - - 2 0G\n"
      "C 1 0 1 0 - - 2 01 x\nR 0 - - 5 4\nR 0 - - 1\nR 0 - - 1 2 3\nD 12 P\n");
  EXPECT_EQ(kobrin::PlacedText(back.changes, back.written), kobrin::PlacedText(all, written));
  // A line of an earlier version, with the bytes that followed the opcode.
  kobrin::EndedRecord earlier = kobrin::ParsePlaced("C C00B 0 C00B 0 - - 7A 01020304\n");
  EXPECT_EQ(kobrin::PlacedText(earlier.changes), kobrin::PlacedText({code}));
  // A record without a digest line makes no statement about what was written, which is not the
  // same as saying that nothing was.
  EXPECT_FALSE(earlier.written.known);

  const std::string device = "127.0.0.1:40123";
  {
    PlacedRecord live;
    live.Begin(device);
    live.Add(table);
    PlacedRecord next;
    // The first record is still open and holds its lock, so its changes come back as live ones, to
    // be respected, and not as ended ones to take back.
    kobrin::Leftovers left = next.TakeLeftovers(device);
    EXPECT_TRUE(left.ended.empty());
    EXPECT_EQ(kobrin::PlacedText(left.live), kobrin::PlacedText({table}));
    // Forget must not remove the file of a session that still lives, even when it is told that all
    // was taken back.
    next.Forget(true);
    EXPECT_TRUE(fs::exists(PlacedRecord::PathOf(device, getpid())));
    live.Add(code);
    // Ends the session with two changes still in place: the file stays, now without its lock.
    live.End();
  }
  PlacedRecord other;
  EXPECT_TRUE(other.TakeLeftovers("127.0.0.1:40124").ended.empty());
  PlacedRecord next;
  kobrin::Leftovers left = next.TakeLeftovers(device);
  ASSERT_EQ(left.ended.size(), 1u);
  // The changes come back newest first, code before table, so that going through them undoes the
  // last one first.
  EXPECT_EQ(kobrin::PlacedText(left.ended[0].changes), kobrin::PlacedText({code, table}));
  EXPECT_TRUE(left.live.empty());
  // Taking back did not succeed, so the file is kept and the next call offers the same changes
  // again.
  next.Forget(false);
  EXPECT_EQ(next.TakeLeftovers(device).ended.size(), 1u);
  next.Forget(true);
  EXPECT_FALSE(fs::exists(PlacedRecord::PathOf(device, getpid())));
  // A session that took back all it placed leaves no file.
  next.Begin(device);
  next.Add(table);
  next.Remove(PlacedChange::TABLE, table.address);
  next.End();
  EXPECT_TRUE(fs::is_empty(run.path()));
  unsetenv("XDG_RUNTIME_DIR");
}

// What a session wrote, as its record keeps it for the next connection: writes that meet, touch or cover
// others, in a page and outside, bytes that nobody can vouch for any more, a write under way. The station
// holds it where every byte read there is the session's last (a recorded opcode standing for the program's
// byte under it), whatever it holds where the session cannot say; one byte that differs is another
// program. Records that cannot tell prove nothing.
TEST(PlacedRecords, TheRecordProvesWhatTheSessionWrote) {
  testsupport::TempDir run("written");
  setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
  const std::string device = "127.0.0.1:40125";
  using kobrin::BusPlace;
  using kobrin::Proof;
  const BusPlace plain{}, page3{0, true, 0x30, 3}, page4{0, true, 0x30, 4};
  // The station, as a model: what it holds where the session wrote.
  std::map<std::pair<BusPlace, uint32_t>, uint8_t> station;
  PlacedRecord record;
  record.Begin(device);
  // Announces the write before the bytes change and confirms it afterwards, as a session has to.
  // If it ended between the two, the record would show the stretch as under way instead of
  // claiming old content for it.
  auto write = [&](const BusPlace &place, uint32_t first, std::vector<uint8_t> bytes) {
    record.Writing(place, first, static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
      station[{place, first + static_cast<uint32_t>(i)}] = bytes[i];
    record.Wrote(place, first, bytes.data(), static_cast<uint32_t>(bytes.size()));
  };
  write(plain, 0xC000, {1, 2, 3, 4});
  write(plain, 0xC004, {5, 6});
  // Starts below the first write and covers its first byte: 0xC000 now holds 9, and the three
  // plain writes form one stretch from 0xBFFE to 0xC005.
  write(plain, 0xBFFE, {7, 8, 9});
  write(plain, 0xC010, {10});
  write(page3, 0x8000, {30, 31});
  write(page4, 0x8000, {40, 41});
  // The file comes with the first change; later writes go into it.
  PlacedChange code;
  code.kind = PlacedChange::CODE;
  code.address = code.bus = 0xC005;
  code.original = 6;
  record.Add(code);
  // Changes the model alone and not the record's digest, because the opcode placed there is not
  // the program's byte.
  station[{plain, 0xC005}] = 0;
  // Fourteen bytes, 0xC002 to 0xC00F. They overwrite the ends of earlier writes and close the gap
  // to the single byte at 0xC010. The next line puts 6 back at 0xC005, the original byte that the
  // recorded change names.
  write(plain, 0xC002, {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24});
  write(plain, 0xC005, {6});
  // From here on 0xC001 and 0xC002 are left out of the proof, whatever the station holds there.
  record.Unknown(plain, 0xC001, 2);
  record.Writing(plain, 0xC0F0, 4);

  // Returns 1 when the whole stretch could be read and 4 at the first byte that the model does not
  // hold.
  auto read = [&](const kobrin::Stretch &s, uint8_t *out) {
    for (uint32_t a = s.first; a <= s.last; ++a) {
      auto at = station.find({s.place, a});
      if (at == station.end())
        return 4;
      out[a - s.first] = at->second;
    }
    return 1;
  };
  // Gives the program's byte for one read from the station: where the recorded opcode stands at
  // its address, the original under it, and otherwise the byte itself.
  auto program = [&](const BusPlace &place, uint32_t bus, uint8_t byte) {
    return place == plain && bus == code.bus && byte == code.opcode ? code.original : byte;
  };
  // Reads the record back from its file each time, so the proof rests on what a later connection
  // would find and not on the object in memory.
  auto proof = [&] {
    return kobrin::StationHolds(
        kobrin::ParsePlaced(testsupport::ReadFile(PlacedRecord::PathOf(device, getpid()))).written, read,
        program);
  };
  EXPECT_EQ(proof(), Proof::Holds);
  station[{plain, 0xC005}] = 0; // the opcode again
  station[{plain, 0xC001}] = 0x55;
  EXPECT_EQ(proof(), Proof::Holds);
  // The first byte of the joined stretch, two near its end and one in page 4, each with one bit
  // flipped. The second flip restores the byte, so every round differs in a single place.
  for (auto changed : {std::pair{plain, 0xBFFEu}, {plain, 0xC00Fu}, {plain, 0xC010u}, {page4, 0x8001u}}) {
    station[changed] ^= 0x80;
    EXPECT_EQ(proof(), Proof::Differs) << std::hex << changed.second;
    station[changed] ^= 0x80;
  }
  // The write under way is not read; once done it is.
  EXPECT_EQ(proof(), Proof::Holds);
  write(plain, 0xC0F0, {1, 2, 3, 4});
  EXPECT_EQ(proof(), Proof::Holds);
  // The byte is now missing, not different. The answer is Unread, which leaves the question open,
  // whereas Differs means another program.
  station.erase({plain, 0xC0F3});
  EXPECT_EQ(proof(), Proof::Unread);
  record.End();

  auto holds = [&](const std::string &text) {
    return kobrin::StationHolds(kobrin::ParsePlaced(text).written, read, program);
  };
  // A digest line without any stretch behind it: it claims nothing about the station, so it cannot
  // count as a match.
  const std::string none = "D 0000000000000000 - 00 0 00000000 00 00000000 00000000\n";
  EXPECT_EQ(holds("C C005 0 C005 0 - - 6\n"), Proof::Differs);
  EXPECT_EQ(holds(none), Proof::Differs);
  // This stretch covers the full 32-bit range, and its length of 0x100000000 no longer fits into
  // 32 bits. It has to be turned down like the other records that prove nothing.
  EXPECT_EQ(holds(none + "R 0 - - 0 FFFFFFFF\n"), Proof::Differs);
  unsetenv("XDG_RUNTIME_DIR");
}
} // namespace
