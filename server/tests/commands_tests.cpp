// The station commands of the server functions as they leave the module (checked in the simulated
// station's log), how replies turn into outputs, and the notifications of the server functions.
#include "harness.h"

#include "server/hallet.h"
#include "server/layout.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace server;
using harness::ModuleClient;
using harness::Reply;
using harness::Request;

namespace {

// "FRAME 02 hi lo <payload> <checksum> 03" for a payload given in hex.
std::string FrameLine(const std::string &payloadHex) {
  std::vector<int> bytes;
  std::istringstream in(payloadHex);
  for (std::string b; in >> b;)
    bytes.push_back(std::stoi(b, nullptr, 16));
  int sum = 0;
  char text[8];
  std::string line = "FRAME 02";
  std::snprintf(text, sizeof text, " %02X %02X", static_cast<int>(bytes.size() >> 8),
                static_cast<int>(bytes.size() & 0xFF));
  line += text;
  for (int b : bytes) {
    sum += b;
    std::snprintf(text, sizeof text, " %02X", b);
    line += text;
  }
  std::snprintf(text, sizeof text, " %02X 03", ~sum & 0xFF);
  return line + text;
}

std::string Repeat(const std::string &hex, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += hex;
  return out;
}

class Commands : public testing::Test {
protected:
  void SetUp() override {
    module = std::make_unique<harness::Module>();
    log = module->dir() + "/sim.log";
    sim = std::make_unique<harness::TcpSim>(std::vector<std::string>{
        "--log", log, "--script", "31:3=data:00000001000000020000000300000004", "--script", "50:0=status:9/1",
        "--script", "3=status:0/2,data:00001234,once", "--script", "0x30=data:0102030405", "--script",
        "0x31=status:13,data:0102030405", "--script",
        "8:0=status:0/1,data:0000100000AAAAAA00555555000700020000000A"});
    client = std::make_unique<ModuleClient>(module->mainPort);
    ASSERT_EQ(client->Call(Request(0x00).U32(0).U16(KIND_SIMULATOR).Text(sim->address)).Result(),
              SERVER_READY);
  }
  // Calls and answers the reply; `frame` gets the command frame the station received ("" when none).
  Reply Call(const Request &request, std::string *frame) {
    // The station appends to its log; a control byte of the last exchange that it logs late is no frame.
    testsupport::WriteFile(log, "");
    Reply r = client->Call(request);
    frame->clear();
    std::istringstream in(testsupport::ReadFile(log));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("FRAME", 0) == 0)
        *frame = line;
    return r;
  }

  std::unique_ptr<harness::Module> module;
  std::unique_ptr<harness::TcpSim> sim;
  std::unique_ptr<ModuleClient> client;
  std::string log;
};

TEST_F(Commands, ParametersAsTheStationReceivesThem) {
  std::vector<uint8_t> pruEntries(384, 0);
  PutLE32(pruEntries.data(), 0x11223344);
  PutLE32(pruEntries.data() + 48, 0x55667788);
  std::vector<uint8_t> tavo(593, 0);
  tavo[0] = 1;
  tavo[1] = 34;
  PutLE32(tavo.data() + 2, 3);
  std::vector<uint8_t> map(211, 0);
  map[0] = 1; // the second form of the set command
  map[1] = 0xA1;
  map[2] = 0; // one entry
  map[7] = 5;
  PutLE32(map.data() + 9, 0x00001000);
  PutLE32(map.data() + 13, 0x00001FFF);
  PutLE16(map.data() + 17, 0x0102);
  std::vector<uint8_t> triggers(116, 0);
  PutLE32(triggers.data(), 0xCAFE0001);
  triggers[24] = 0x24;
  triggers[25] = 0x25;
  PutLE16(triggers.data() + 26, 0x2627);
  triggers[28] = 0x28;
  std::vector<uint8_t> tpuValues(32, 0);
  PutLE16(tpuValues.data(), 0x1111);
  PutLE16(tpuValues.data() + 2, 0x2222);

  struct Case {
    const char *what;
    Request request;
    std::string payload; // "" = no station traffic
    int result;
  };
  const Case cases[] = {
      {"SetTPURegisters channel 3 sets bit 7", Request(0x48).U8(3).U16(5).U8(0).Bytes(tpuValues),
       "27 83 00 05 11 11 22 22", SERVER_COMPLETE},
      {"GetTPURegisters channel 0x83 clears it", Request(0x47).U8(0x83).U16(1).U8(0), "27 03 00 01",
       SERVER_COMPLETE},
      {"FindAnalyzerEvent sends the second value first", Request(0x3B).U8(0).U16(1).U16(2).U8(0),
       "1C 08 00 02 00 01", SERVER_COMPLETE},
      {"SetPRUBreakpoints mask 0x81: two entries", Request(0x4E).U8(0x81).U8(0).Bytes(pruEntries),
       "2B 00 00 81 11 22 33 44 " + Repeat("00 ", 44) + "55 66 77 88 " + Repeat("00 ", 44), SERVER_COMPLETE},
      {"GetTAVORegGroup: one group of kind 34", Request(0x3E).Bytes(tavo).U8(0), "1F 03 01 22 00 00 00 03",
       SERVER_COMPLETE},
      {"StartTargetProgram mode 1 sends no address", Request(0x26).U8(1).U32(0x1234).U8(0), "0B 01",
       SERVER_COMPLETE},
      {"StartTargetProgram mode 0 sends it", Request(0x26).U8(0).U32(0x1234).U8(0), "0B 00 00 00 12 34",
       SERVER_COMPLETE},
      {"StopTargetProgram sends the flag as 0 or 1", Request(0x27).U32(7).U8(0), "0C 01", SERVER_COMPLETE},
      {"SetMemoryMap, second form, entries 0..n", Request(0x1D).U8(0).Bytes(map),
       "07 81 A1 00 00 00 00 00 05 00 00 00 10 00 00 00 1F FF 01 02", SERVER_COMPLETE},
      {"SetBATriggers reorders bytes 24, 28, 26-27", Request(0x2D).U8(0).Bytes(triggers),
       "11 00 CA FE 00 01 " + Repeat("00 ", 20) + "24 28 26 27 " + Repeat("00 ", 84), SERVER_COMPLETE},
      {"SetProgrammingVoltage sends 16 bits", Request(0x15).U32(0x00051234).U8(0), "23 01 12 34",
       SERVER_COMPLETE},
      {"SetPRUMemory mode 0 is refused", Request(0x4A).U8(0).U16(1).U16(2).U8(0), "", SERVER_BADPARM},
      {"SetMemoryMap with 18 entries in use is refused", Request(0x1D).U8(0).U8(0).U8(0).U8(17).Zeros(208),
       "", SERVER_BADPARM},
      {"GetPRUMemoryMap of an undefined form is refused", Request(0x4B).U8(3).U8(0), "", SERVER_BADPARM},
      {"GetBAFrames beyond the frame field is refused", Request(0x37).U8(1).U16(0).U16(33).U8(0), "",
       SERVER_BADPARM},
  };
  for (const Case &c : cases) {
    std::string frame;
    Reply r = Call(c.request, &frame);
    EXPECT_EQ(r.Result(), c.result) << c.what;
    if (c.payload.empty())
      EXPECT_EQ(frame, "") << c.what;
    else
      EXPECT_EQ(frame, FrameLine(c.payload)) << c.what;
  }
}

TEST_F(Commands, RepliesBecomeOutputs) {
  std::string frame;
  // Four values for one group of kind 34 with two mask bits, from record byte 81 on.
  std::vector<uint8_t> tavo(593, 0);
  tavo[0] = 1;
  tavo[1] = 34;
  PutLE32(tavo.data() + 2, 3);
  Reply group = Call(Request(0x3E).Bytes(tavo).U8(0), &frame);
  ASSERT_EQ(group.bytes.size(), 601u);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(group.U32(8 + 81 + 4 * i), i + 1);
  EXPECT_EQ(group.U8(9), 34); // the groups come back as sent

  // Second status 1 gives 33 even when the status byte reports an error.
  EXPECT_EQ(Call(Request(0x2C).U32(0x100).U8(0), &frame).Result(), SERVER_MATCHFOUND);

  // A write that does not read back: 34 and the failing address.
  Reply verify = Call(Request(0x02).U8(0).U8(0).U8(0).U32(0x1234).U16(0).U16(1).U8(0).U8(9), &frame);
  EXPECT_EQ(verify.Result(), SERVER_VERIFYERROR);
  EXPECT_EQ(verify.U32(8), 0x1234u);

  // Pass-through: all data on success, at most four bytes with a station status.
  Reply pass = Call(Request(0x18).U16(2).U8(0).U8(0x30).U8(0x01).U8(0xAA).U8(0xBB), &frame);
  EXPECT_EQ(frame, FrameLine("30 01 AA BB"));
  EXPECT_EQ(pass.Result(), SERVER_COMPLETE);
  ASSERT_EQ(pass.bytes.size(), 17u);
  EXPECT_EQ(pass.U16(8), 5);
  EXPECT_EQ(pass.U8(16), 0x05);
  Reply failed = Call(Request(0x18).U16(0).U8(0).U8(0x31).U8(0x00), &frame);
  EXPECT_EQ(failed.Result(), SERVER_TPADDRERR);
  ASSERT_EQ(failed.bytes.size(), 17u);
  EXPECT_EQ(failed.U8(10), 13);
  EXPECT_EQ(failed.U8(15), 0x04);
  EXPECT_EQ(failed.U8(16), 0x00);

  // A memory test with a failure fills the results record.
  Reply test = Call(Request(0x21).U8(0).U32(0x1000).U32(0x1FFF).U32(0).U8(0).U8(0).Zeros(22).U8(0), &frame);
  EXPECT_EQ(test.Result(), SERVER_COMPLETE);
  ASSERT_EQ(test.bytes.size(), 30u);
  EXPECT_EQ(test.U16(8), 1);
  EXPECT_EQ(test.U32(10), 0x1000u);
  EXPECT_EQ(test.U32(14), 0xAAAAAAu);
  EXPECT_EQ(test.U32(18), 0x555555u);
  EXPECT_EQ(test.U16(22), 7);
  EXPECT_EQ(test.U16(24), 2);
  EXPECT_EQ(test.U32(26), 10u);

  // GetEmuSignals and the reset record survive the station's empty answers as zeros.
  Reply signals = Call(Request(0x25).U8(0), &frame);
  EXPECT_EQ(signals.Result(), SERVER_COMPLETE);
  EXPECT_EQ(signals.bytes.size(), 16u);
}

// Notifications: operation, slot, result and extra value packed into one word.
TEST(Notifications, PackedAsTheHookReadsThem) {
  HalletServer hallet;
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  EXPECT_EQ(hallet.ServerHook([&](uint32_t id, uint32_t param) { seen.push_back({id, param}); }, 7), 1);
  uint32_t windows[32];
  uint16_t states[32];
  uint16_t version = 0;
  EXPECT_EQ(hallet.QueryServer(windows, states, &version), 0);
  EXPECT_EQ(hallet.ServerDisconnect(5), SERVER_NOCONNECT);
  uint8_t event[EVENT_SIZE];
  EXPECT_EQ(hallet.GetAsync(event, 3), SERVER_NOCONNECT);
  EXPECT_EQ(hallet.DisableDialogs(1, 4, 2), SERVER_READY);
  uint32_t mem = 0;
  EXPECT_EQ(hallet.GetMemoryType(0, nullptr, &mem, &mem, 40), SERVER_BADPARM); // no notification
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0], std::make_pair(100u, 57u));
  EXPECT_EQ(seen[1], std::make_pair(100u, 3u | 5u << 6 | 10u << 10));
  EXPECT_EQ(seen[2], std::make_pair(101u, 3u | 3u << 6 | 10u << 10));
  EXPECT_EQ(seen[3], std::make_pair(100u, 56u | 2u << 6 | 26u << 10));
}

} // namespace
