// The station target's memory access, read cache, bank windows, registers, run control, breakpoints, trap
// catching, menu, target information, status texts and station commands, against a scripted library that
// keeps target memory and registers.
#include "harness.h"

#include "debugger/base/targetctl.h"
#include "debugger/targets/station/memory.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/station.h"
#include "platform/menumodel.h"

#include <cstdarg>
#include <cstdio>

using namespace server;
using stationtest::StationFixture;

namespace {

// The scripted library with a memory (ROM addresses ignore writes) and a register file by mask bit.
struct TargetFake : fake::FakeServer {
  std::map<uint32_t, uint8_t> memory;
  std::set<uint32_t> rom;
  uint32_t regs[32] = {};
  void *Find(const char *name) override;
};
TargetFake *gFake = nullptr;

using stationtest::Format;

int16_t SetMemory(uint8_t, uint8_t width, uint8_t, uint32_t address, uint16_t countMinus1,
                  const uint8_t *data, uint16_t dataLength, uint32_t *, uint8_t) {
  int16_t r =
      gFake->Call(Format("SetTargetMemory 0x%X %u %u", address, countMinus1, width), "SetTargetMemory");
  if (r == SERVER_COMPLETE && dataLength > 0)
    for (uint32_t i = 0; i <= countMinus1; ++i)
      if (!gFake->rom.count(address + i))
        gFake->memory[address + i] = data[i % dataLength];
  return r;
}

int16_t GetMemory(uint8_t, uint8_t, uint8_t, uint32_t address, uint16_t countMinus1, uint8_t *buffer,
                  uint32_t *, uint8_t) {
  for (uint32_t i = 0; i <= countMinus1; ++i)
    buffer[i] = gFake->memory.count(address + i) ? gFake->memory[address + i] : 0;
  return gFake->Call(Format("GetTargetMemory 0x%X %u", address, countMinus1), "GetTargetMemory");
}

int16_t GetRegisters(uint32_t mask, uint32_t *values, uint8_t) {
  stationtest::ReadMasked(gFake->regs, mask, values);
  return gFake->Call(Format("GetCPURegisters 0x%X", mask), "GetCPURegisters");
}

int16_t SetRegisters(uint32_t mask, const uint32_t *values, uint8_t) {
  stationtest::WriteMasked(gFake->regs, mask, values);
  return gFake->Call(Format("SetCPURegisters 0x%X 0x%X", mask, values[0]), "SetCPURegisters");
}

int16_t Start(uint8_t mode, uint32_t address, uint8_t) {
  return gFake->Call(Format("StartTargetProgram %u 0x%X", mode, address), "StartTargetProgram");
}

int16_t Step(uint8_t mode, uint32_t *count, uint8_t) {
  gFake->regs[6] += 1;
  return gFake->Call(Format("StepTargetProgram %u %u", mode, *count), "StepTargetProgram");
}

int16_t Reset(const uint8_t *values, uint8_t) {
  return gFake->Call(Format("TargetReset 0x%02X", values[1]), "TargetReset");
}

int16_t PassThroughFake(uint16_t *length, const uint8_t *command, uint8_t *reply, uint8_t) {
  std::string entry = Format("PassThrough %u", *length);
  for (int i = 0; i < *length + 2; ++i)
    entry += Format(" %02X", command[i]);
  reply[0] = 0xAB;
  reply[1] = 0xCD;
  *length = 2;
  return gFake->Call(entry, "PassThrough");
}

void *TargetFake::Find(const char *name) {
  static const std::map<std::string, void *> kOwn = {
      {"SetTargetMemory", reinterpret_cast<void *>(&SetMemory)},
      {"GetTargetMemory", reinterpret_cast<void *>(&GetMemory)},
      {"GetCPURegisters", reinterpret_cast<void *>(&GetRegisters)},
      {"SetCPURegisters", reinterpret_cast<void *>(&SetRegisters)},
      {"StartTargetProgram", reinterpret_cast<void *>(&Start)},
      {"StepTargetProgram", reinterpret_cast<void *>(&Step)},
      {"PassThrough", reinterpret_cast<void *>(&PassThroughFake)},
      {"TargetReset", reinterpret_cast<void *>(&Reset)},
  };
  auto it = kOwn.find(name);
  return it != kOwn.end() ? it->second : FakeServer::Find(name);
}

std::vector<uint8_t> Event(uint8_t kind, uint16_t flags, uint32_t value) {
  std::vector<uint8_t> e(EVENT_SIZE, 0);
  e[0] = kind;
  PutLE16(e.data() + 2, flags);
  PutLE32(e.data() + 4, value);
  return e;
}

class StationTargetParts : public StationFixture {
protected:
  void SetUp() override {
    StationFixture::SetUp();
    gFake = &mem;
    kobrin::SetServerLibraryLoader(&mem);
  }
  void TearDown() override {
    gFake = nullptr;
    StationFixture::TearDown();
    kobrin::SetServerLibraryLoader(nullptr);
  }
  // A connected station of the kind (modifier), corla with MCU-Id 0x3C4.
  std::unique_ptr<kobrin::StationTarget> Connected(uint8_t modifier = 2, const char *mcuId = "0x3C4") {
    setenv("MCUID", mcuId, 1);
    PE_Init();
    mem.stationId[0] = modifier;
    std::memcpy(mem.stationId + 1, "0100", 4);
    PutLE16(mem.stationId + 17, static_cast<uint16_t>(std::stoul(mcuId, nullptr, 16)));
    auto target = std::make_unique<kobrin::StationTarget>();
    EXPECT_EQ(target->ConnectStation(), 1);
    unsetenv("MCUID");
    mem.log.clear();
    rec.output.clear();
    return target;
  }
  std::vector<std::string> Writes() { return mem.Calls("SetTargetMemory"); }
  std::vector<std::string> Reads() { return mem.Calls("GetTargetMemory"); }

  TargetFake mem;
};

TEST_F(StationTargetParts, WritesInPiecesMostSignificantFirst) {
  auto t = Connected();
  EXPECT_EQ(t->WriteQuad(0x1000, 0, 0x1234, 0x5678, 2), 1);
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"SetTargetMemory 0x1000 3 34", "SetTargetMemory 0x1004 3 34"}));
  std::vector<uint8_t> bytes;
  for (uint32_t a = 0x1000; a < 0x1008; ++a)
    bytes.push_back(mem.memory[a]);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0, 0, 0x12, 0x34, 0, 0, 0x56, 0x78}));

  std::vector<uint8_t> block(1200, 0x5A);
  mem.log.clear();
  EXPECT_EQ(t->WriteBlock(0x2000, 0, block.data(), 1200, 2), 1);
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"SetTargetMemory 0x2000 511 0", "SetTargetMemory 0x2200 511 0",
                                      "SetTargetMemory 0x2400 175 0"}));
  kobrin::State().stationKind = kobrin::STATION_PRYDE;
  mem.log.clear();
  EXPECT_EQ(t->WriteBlock(0x2000, 0, block.data(), 1200, 2), 1);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"SetTargetMemory 0x2000 1199 0"}));

  // A fill repeats the pattern; beyond a piece it goes on in the pattern's phase.
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  const uint8_t pattern[3] = {0xA1, 0xB2, 0xC3};
  mem.log.clear();
  EXPECT_EQ(t->FillMemory(0x5000, 0, 600, 1, pattern, 3), 1);
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"SetTargetMemory 0x5000 509 0", "SetTargetMemory 0x51FE 89 0"}));
  EXPECT_EQ(mem.memory[0x51FE], 0xA1);
  EXPECT_EQ(mem.memory[0x5257], 0xC3);
  EXPECT_EQ(mem.memory.count(0x5258), 0u);
  mem.log.clear();
  EXPECT_EQ(t->FillMemory(0x5000, 0, 8, 2, pattern, 2), 1);
  EXPECT_EQ(Writes(), std::vector<std::string>{"SetTargetMemory 0x5000 7 17"});
  // Without the server's move the caller copies itself.
  mem.defaults["MoveTargetMemory"] = SERVER_NOTIMPLEMENTED;
  EXPECT_EQ(t->MoveMemory(0x5000, 0, 0x6000, 0, 1, 16), 0);
  mem.defaults["MoveTargetMemory"] = SERVER_COMPLETE;
  EXPECT_EQ(t->MoveMemory(0x5000, 0, 0x6000, 0, 1, 16), 1);
  // The first piece that fails ends the block with its result.
  mem.script["SetTargetMemory"] = {SERVER_COMPLETE, SERVER_TPBERR};
  mem.log.clear();
  EXPECT_EQ(t->WriteBlock(0x2000, 0, block.data(), 1200, 2), 5);
  EXPECT_EQ(Writes().size(), 2u);
}

TEST_F(StationTargetParts, TheReadCacheFetchesALineAndAWriteFlushesIt) {
  setenv("CACHESIZE", "128", 1);
  auto t = Connected();
  unsetenv("CACHESIZE");
  for (uint32_t i = 0; i < 256; ++i)
    mem.memory[0x3000 + i] = static_cast<uint8_t>(i);
  EXPECT_EQ(t->SetCacheLine(0x3000, 0, 1000, 2), 1);
  for (uint32_t i = 0; i < 128; ++i) {
    uint32_t v = 0xFFFF;
    ASSERT_EQ(t->ReadByte(0x3000 + i, 0, &v, 2), 1);
    ASSERT_EQ(v, i);
  }
  EXPECT_EQ(Reads(), std::vector<std::string>{"GetTargetMemory 0x3000 127"});
  // A word across the line's end takes one byte from the cache and fetches a line for the other.
  uint32_t word = 0;
  EXPECT_EQ(t->ReadWord(0x307F, 0, &word, 2), 1);
  EXPECT_EQ(word, 0x7F80u);
  EXPECT_EQ(Reads().back(), "GetTargetMemory 0x3080 127");
  // A write flushes: the next read asks the station again.
  EXPECT_EQ(t->WriteByte(0x3005, 0, 0xEE, 2), 1);
  mem.log.clear();
  uint32_t v = 0;
  EXPECT_EQ(t->ReadByte(0x3005, 0, &v, 2), 1);
  EXPECT_EQ(v, 0xEEu);
  EXPECT_EQ(Reads().size(), 1u);
  // Mode 0 reads straight, with the width asked for.
  mem.log.clear();
  EXPECT_EQ(t->ReadLong(0x3004, 0, &v, 0), 1);
  EXPECT_EQ(v, 0x04EE0607u);
  EXPECT_EQ(Reads(), std::vector<std::string>{"GetTargetMemory 0x3004 3"});
  // With the real-time window a read is split at its start and no fetch passes it.
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  kobrin::Memory().rtEnabled = true;
  kobrin::Memory().rtAddress = 0x4000;
  t->SetCacheLine(0x100, 0, 256, 2);
  mem.log.clear();
  uint8_t four[4];
  EXPECT_EQ(t->ReadBlock(0x3FFE, 0, four, 4, 2), 1);
  EXPECT_EQ(Reads(), (std::vector<std::string>{"GetTargetMemory 0x3FFE 1", "GetTargetMemory 0x4000 127"}));
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  // A length of 0 flushes; mode 0 does nothing.
  EXPECT_EQ(t->SetCacheLine(0x3000, 0, 0, 2), 1);
  EXPECT_TRUE(kobrin::Memory().cache.empty());
}

TEST_F(StationTargetParts, ResultsOfTheStationBecomeMemoryResults) {
  auto t = Connected();
  uint32_t v = 0;
  // Beyond the highest address: no call.
  EXPECT_EQ(t->ReadByte(0x10000, 0, &v, 2), 3);
  EXPECT_EQ(t->WriteByte(0x10000, 0, 1, 2), 3);
  EXPECT_TRUE(mem.log.empty());
  for (auto [server, memory] : {std::pair{SERVER_TPADDRERR, 4},
                                {SERVER_TPBERR, 5},
                                {SERVER_TPRUNNING, 8},
                                {SERVER_TPNOBDM, 3},
                                {SERVER_NOTIMPLEMENTED, 0}}) {
    t->FlushCache();
    mem.script["GetTargetMemory"] = {server};
    EXPECT_EQ(t->ReadByte(0x100, 0, &v, 2), memory) << server;
    mem.script["SetTargetMemory"] = {server};
    EXPECT_EQ(t->WriteByte(0x100, 0, 1, 2), memory) << server;
  }
  // A failure is kept in the cache with its result until the next flush.
  t->FlushCache();
  mem.script["GetTargetMemory"] = {SERVER_TPBERR};
  EXPECT_EQ(t->ReadByte(0x200, 0, &v, 2), 5);
  EXPECT_EQ(t->ReadByte(0x200, 0, &v, 2), 5);
  t->FlushCache();
  EXPECT_EQ(t->ReadByte(0x200, 0, &v, 2), 1);
}

TEST_F(StationTargetParts, BankWindowsPageTheirAccesses) {
  auto t = Connected();
  int32_t highest = 0;
  ASSERT_EQ(t->GetTargetInfo(0, &highest), 1);
  EXPECT_EQ(highest, 0xFFFF);
  EXPECT_EQ(t->Execute("BankWindow 0x8000 0xBFFF 0x30"), 1);
  t->GetTargetInfo(0, &highest);
  EXPECT_EQ(highest, 0xFFFFFF);
  EXPECT_EQ(kobrin::Memory().windows[kobrin::WINDOW_PROGRAM].mask, 0xFFu);
  int32_t paging = 0;
  t->GetTargetInfo(1, &paging);
  EXPECT_EQ(paging, 1);

  // 4 bytes at 0x7FFE of page 0: two plain, two with the page register (0x30) switched to 0 and back.
  mem.memory[0x30] = 5;
  const uint8_t data[4] = {1, 2, 3, 4};
  mem.log.clear();
  EXPECT_EQ(t->WriteBlock(0x7FFE, 0, data, 4, 2), 1);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"SetTargetMemory 0x7FFE 1 0", "SetTargetMemory 0x30 0 0",
                                                "SetTargetMemory 0x8000 1 0", "SetTargetMemory 0x30 0 0"}));
  EXPECT_EQ(mem.memory[0x30], 5);
  EXPECT_EQ(mem.memory[0x8001], 4);
  // The same write at 0x37FFE: a paged address outside the window.
  EXPECT_EQ(t->WriteBlock(0x37FFE, 0, data, 4, 2), 3);
  // While the program runs a paged write answers 8 and writes nothing into the window.
  t->SetHaltCode(0);
  mem.log.clear();
  EXPECT_EQ(t->WriteByte(0x38000, 0, 9, 2), 8);
  EXPECT_TRUE(Writes().empty());
  t->SetHaltCode(-270);
  // The pc in the window carries the page.
  mem.memory[0x30] = 3;
  mem.regs[6] = 0x8123;
  uint32_t pc = 0;
  t->GetPC(&pc);
  EXPECT_EQ(pc, 0x38123u);

  rec.output.clear();
  EXPECT_EQ(t->Execute("BankWindow 0x8000"), 1);
  EXPECT_EQ(rec.Text(DISP_ERROR), "Error: parameter missing\n");
  t->GetTargetInfo(0, &highest);
  EXPECT_EQ(highest, 0xFFFF);
  EXPECT_EQ(t->Execute("iorEGADDRESS 0x1000"), 1);
  EXPECT_EQ(t->IoRegisterBase(), 0x1000u);
}

TEST_F(StationTargetParts, CorlaBreakpointHaltAndThePcOffset) {
  for (bool breakfix : {false, true}) {
    SCOPED_TRACE(breakfix);
    if (breakfix)
      setenv("BREAKFIX", "YES", 1);
    auto t = Connected();
    unsetenv("BREAKFIX");
    mem.memory[0x1234] = 0x86;
    mem.regs[6] = 0x1000;
    t->InvalidateRegisters();
    ASSERT_EQ(t->SetBreakpoint(0x1234, 0, 1, 0), 1);
    ASSERT_EQ(t->Run(), 1);
    EXPECT_EQ(Writes(), std::vector<std::string>{"SetTargetMemory 0x1234 0 0"});
    EXPECT_EQ(mem.memory[0x1234], 0);
    EXPECT_EQ(mem.Calls("StartTargetProgram"), std::vector<std::string>{"StartTargetProgram 3 0x0"});
    EXPECT_TRUE(t->IsRunning());
    int state = 1;
    uint32_t pc = 1;
    ASSERT_EQ(t->PollState(&state, &pc), 1); // the start is reported
    EXPECT_EQ(state, 0);

    mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
    mem.events.push_back(Event(0, 0x800, 0x1235));
    mem.regs[6] = 0x1235;
    ASSERT_EQ(t->PollState(&state, &pc), 1);
    EXPECT_EQ(state, breakfix ? -10 : -9);
    EXPECT_EQ(pc, breakfix ? 0x1235u : 0x1234u);
    EXPECT_EQ(mem.regs[6], breakfix ? 0x1235u : 0x1234u);
    // The opcode stays in the code for the next start; the target shows the program's byte there.
    EXPECT_EQ(mem.memory[0x1234], 0x00);
    for (int mode : {0, 2}) {
      uint32_t shown = 0;
      EXPECT_EQ(t->ReadByte(0x1234, 0, &shown, mode), 1);
      EXPECT_EQ(shown, 0x86u) << mode;
    }
    char text[64] = "";
    ASSERT_EQ(t->GetStatusText(state, text), breakfix ? 0 : 0); // the base library's own codes
    // The held poll waits 50 ms on the injected clock and asks nothing.
    mem.log.clear();
    uint32_t waited = rec.waited;
    EXPECT_EQ(t->PollState(&state, &pc), 0);
    EXPECT_EQ(rec.waited - waited, 50u);
    EXPECT_TRUE(mem.Calls("GetAsync").empty());
    // A command that polls between its lines goes on at once (and asks nothing either).
    {
      Context context(nullptr, nullptr);
      SetTheContext(&context);
      context.Include(t.get());
      ASSERT_EQ(static_cast<Component *>(GetTheTarget()), static_cast<Component *>(t.get()));
      waited = rec.waited;
      TC_PassRound(0, nullptr);
      Pass(0, nullptr);
      EXPECT_EQ(rec.waited, waited);
      EXPECT_TRUE(mem.Calls("GetAsync").empty());
      context.Remove(t.get());
      SetTheContext(nullptr);
    }
    rec.clock += 600;
    t->PollState(&state, &pc);
    EXPECT_EQ(mem.Calls("GetAsync").size(), 1u);
    if (!breakfix) {
      // Started again on the breakpoint: its opcode goes for one step over the program's instruction, then
      // the breakpoint goes in again.
      t->SetBreakpoint(0x1234, 0, 1, 0);
      mem.log.clear();
      ASSERT_EQ(t->Run(), 1);
      std::vector<std::string> names = mem.Names();
      auto step = std::find(names.begin(), names.end(), "StepTargetProgram");
      auto start = std::find(names.begin(), names.end(), "StartTargetProgram");
      EXPECT_TRUE(step < start && start != names.end());
      EXPECT_NE(std::find(names.begin(), step, "SetTargetMemory"), step);
      EXPECT_NE(std::find(step, start, "SetTargetMemory"), start);
      EXPECT_EQ(mem.memory[0x1234], 0x00);
    }
  }
}

// A hit that the breakpoint's count lets run on starts the program again from the poll, and the program's
// next hit is taken at the next poll: the quiet station before the hit holds no poll back.
TEST_F(StationTargetParts, AHitCountedByTheTargetLeavesNoPollHeldBack) {
  auto t = Connected();
  mem.memory[0x1234] = 0x86;
  mem.regs[6] = 0x1000;
  t->InvalidateRegisters();
  ASSERT_EQ(t->SetBreakpoint(0x1234, 0, 3, 3), 1);
  ASSERT_EQ(t->Run(), 1);
  int state = 1;
  uint32_t pc = 0;
  ASSERT_EQ(t->PollState(&state, &pc), 1);
  for (int hit = 1; hit <= 3; ++hit) {
    SCOPED_TRACE(hit);
    mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
    mem.events.push_back(Event(0, 0x800, 0x1235));
    mem.regs[6] = 0x1235;
    uint32_t waited = rec.waited;
    EXPECT_EQ(t->PollState(&state, &pc), hit == 3 ? 1 : 0);
    EXPECT_EQ(rec.waited, waited);
  }
  EXPECT_EQ(state, -9);
  EXPECT_EQ(pc, 0x1234u);
}

// The debugger clears its breakpoints from the target at a stop and sets them again at the next start; the
// opcodes left in the code meanwhile make room in the table for others: 40 new breakpoints take the place of
// 40 cleared ones, and the start takes the old opcodes out of the code and puts the new ones in.
TEST_F(StationTargetParts, BreakpointsLeftInTheCodeMakeRoomForNewOnes) {
  auto t = Connected();
  mem.regs[6] = 0x1000;
  t->InvalidateRegisters();
  for (uint32_t i = 0; i < 40; ++i) {
    mem.memory[0x2000 + i] = 0x11;
    mem.memory[0x3000 + i] = 0x22;
    ASSERT_EQ(t->SetBreakpoint(0x2000 + i, 0, 1, 1), 1);
  }
  ASSERT_EQ(t->Run(), 1);
  int state = 1;
  uint32_t pc = 0;
  ASSERT_EQ(t->PollState(&state, &pc), 1);
  mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
  mem.events.push_back(Event(0, 0x800, 0x2006));
  mem.regs[6] = 0x2006;
  ASSERT_EQ(t->PollState(&state, &pc), 1);
  EXPECT_EQ(state, -9);
  EXPECT_EQ(pc, 0x2005u);
  t->ClearAllBreakpoints();
  for (uint32_t i = 0; i < 40; ++i)
    ASSERT_EQ(t->SetBreakpoint(0x3000 + i, 0, 1, 1), 1) << i;
  ASSERT_EQ(t->Run(), 1);
  for (uint32_t i = 0; i < 40; ++i) {
    EXPECT_EQ(mem.memory[0x2000 + i], 0x11) << i;
    EXPECT_EQ(mem.memory[0x3000 + i], 0x00) << i;
  }
}

// RESET GO starts the program as G does, only with its breakpoints placed: one that cannot be placed is
// reported as for G, and the reset leaves the program stopped at its reset vector.
TEST_F(StationTargetParts, ResetGoWithABreakpointThatCannotBePlacedLeavesTheProgramStopped) {
  auto t = Connected();
  mem.memory[0xE000] = 0x22;
  mem.rom.insert(0xE000);
  t->SetBreakpoint(0xE000, 0, 1, 0);
  EXPECT_EQ(t->Execute("RESET GO"), 1);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"Was not able to set the breakpoint at E000"});
  EXPECT_EQ(mem.Calls("TargetReset"), std::vector<std::string>{"TargetReset 0x00"});
  EXPECT_FALSE(t->IsRunning());
  int state = 0;
  uint32_t pc = 0;
  EXPECT_EQ(t->PollState(&state, &pc), 1);
  EXPECT_EQ(state, -29);
  // Placed, the breakpoints go in before the reset that starts the program.
  mem.rom.clear();
  mem.log.clear();
  EXPECT_EQ(t->Execute("RESET GO"), 1);
  EXPECT_EQ(mem.memory[0xE000], 0x00);
  EXPECT_EQ(mem.Calls("TargetReset"), std::vector<std::string>{"TargetReset 0x02"});
  EXPECT_TRUE(t->IsRunning());
}

TEST_F(StationTargetParts, ABreakpointThatCannotBePlacedFailsTheRun) {
  auto t = Connected();
  mem.memory[0x1000] = 0x11;
  mem.memory[0xE000] = 0x22;
  mem.rom.insert(0xE000);
  t->SetBreakpoint(0x1000, 0, 1, 0);
  t->SetBreakpoint(0xE000, 0, 1, 0);
  EXPECT_EQ(t->Run(), 0);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"Was not able to set the breakpoint at E000"});
  EXPECT_EQ(mem.memory[0x1000], 0x11);
  EXPECT_TRUE(mem.Calls("StartTargetProgram").empty());
  EXPECT_FALSE(t->IsRunning());
  // With the hardware module the ROM breakpoint goes there; a third one finds no room.
  setenv("HWBPMODULEADR", "0x800", 1);
  t.reset();
  auto m = Connected();
  unsetenv("HWBPMODULEADR");
  mem.rom.insert({0xE001, 0xE002});
  mem.memory[0xE001] = 0x33;
  mem.memory[0xE002] = 0x44;
  for (uint32_t a : {0xE000u, 0xE001u})
    m->SetBreakpoint(a, 0, 1, 0);
  EXPECT_EQ(m->Run(), 1);
  EXPECT_EQ(mem.memory[0x800], 0xEC);
  EXPECT_EQ(mem.memory[0x801], 0x40);
  EXPECT_EQ(mem.memory[0x803], 0x00);
  EXPECT_EQ(mem.memory[0x805], 0x01);
  // A watchpoint while the module holds breakpoints is refused.
  rec.boxes.clear();
  EXPECT_EQ(m->SetWatchpoint(0x100, 0, 1, 1, 0, 1, ""), 0);
  EXPECT_EQ(rec.BoxTexts(),
            std::vector<std::string>{"No free resources to set the watchpoint!\nDelete or disable "
                                     "some other watchpoints or breakpoints."});
  m->Stop();
  int state = 0;
  uint32_t pc = 0;
  m->PollState(&state, &pc);
  EXPECT_EQ(state, -392);
  m->SetBreakpoint(0xE002, 0, 1, 0);
  EXPECT_EQ(m->Run(), 0);
  EXPECT_EQ(rec.BoxTexts().back(), "Was not able to set the breakpoint at E002");
  // 64 entries at most: a new address finds no room.
  for (uint32_t a = 0; a < 61; ++a)
    EXPECT_EQ(m->SetBreakpoint(0x2000 + a, 0, 1, 0), 1);
  EXPECT_EQ(m->SetBreakpoint(0x3000, 0, 1, 0), 0);
  EXPECT_EQ(m->SetBreakpoint(0x2000, 0, 1, 0), 1);
}

TEST_F(StationTargetParts, CorlaRegistersFromTheRecord) {
  auto t = Connected();
  mem.regs[2] = 0x1234; // D
  mem.regs[3] = 0x1111;
  mem.regs[5] = 0x10FF; // SP
  mem.regs[6] = 0xC000; // PC
  mem.regs[7] = 0xD0;   // CCR
  t->InvalidateRegisters();
  uint32_t v = 0;
  for (auto [index, value] : {std::pair{0, 0x12u},
                              {1, 0x34u},
                              {2, 0xD0u},
                              {6, 0x1234u},
                              {7, 0x1111u},
                              {9, 0x10FFu},
                              {10, 0xC000u},
                              {14, 0xC000u}}) {
    ASSERT_EQ(t->GetRegister(index, &v), 1) << index;
    EXPECT_EQ(v, value) << index;
  }
  EXPECT_EQ(mem.Calls("GetCPURegisters").size(), 1u); // one fetch for all
  EXPECT_EQ(t->GetRegister(3, &v), 0);
  EXPECT_EQ(t->SetRegister(0, 0xAB), 1);
  EXPECT_EQ(mem.regs[2], 0xAB34u);
  EXPECT_EQ(t->SetRegister(99, 1), 0);
}

// The cpu kinds without a plug-in of this tool set: their registers and pc by the record's words.
TEST_F(StationTargetParts, RegistersOfTheOtherCpuKinds) {
  struct Case {
    const char *mcuId;
    int kind;
    int index;
    uint32_t expected;
    uint32_t pc;
  };
  for (const Case &c :
       {Case{"0x810", kobrin::CPU_SABIK, 0, 0xAB, 0x4008},
        Case{"0xC10", kobrin::CPU_PINDAR, 1, 0x0C04, 0x4008},
        Case{"0x1010", kobrin::CPU_TENNO, 3, 0x09, 0x4008}, Case{"0x85", kobrin::CPU_VESTRA, 20, 22, 16},
        Case{"0x40", kobrin::CPU_ULMAR, 22, 0x9400E, 0x94008}}) {
    SCOPED_TRACE(c.mcuId);
    auto t = Connected(2, c.mcuId);
    ASSERT_EQ(kobrin::State().cpuKind, c.kind);
    for (uint32_t bit = 0; bit < 32; ++bit)
      mem.regs[bit] = bit;
    mem.regs[0] = 0x1AB;
    mem.regs[8] = 0x4008;
    mem.regs[9] = 0x9;
    t->InvalidateRegisters();
    uint32_t v = 0;
    ASSERT_EQ(t->GetRegister(c.index, &v), 1);
    EXPECT_EQ(v, c.expected);
    uint32_t pc = 0;
    ASSERT_EQ(t->GetPC(&pc), 1);
    EXPECT_EQ(pc, c.pc);
    mem.log.clear();
    t->SetPC(0x4100);
    EXPECT_FALSE(mem.Calls("SetCPURegisters").empty());
  }
  auto o = Connected(2, "0x2010");
  ASSERT_EQ(kobrin::State().cpuKind, kobrin::CPU_OKUMO);
  mem.log.clear();
  EXPECT_EQ(o->SetRegister(70, 1), 1);
  EXPECT_TRUE(mem.log.empty());
  uint32_t v = 1;
  EXPECT_EQ(o->GetRegister(3, &v), 1);
  EXPECT_EQ(mem.Calls("GetTAVORegGroup").size(), 1u);
  EXPECT_EQ(o->SetRegister(64, 0x200), 1);
  EXPECT_EQ(mem.Calls("SetTAVORegGroup").size(), 1u);
}

TEST_F(StationTargetParts, CatchTrapsOnPryde) {
  auto t = Connected(3);
  // With the handlers at their default place they would land on the vector table.
  EXPECT_EQ(t->Execute("CATCHTRAPS 60-63"), 0);
  EXPECT_TRUE(Writes().empty());
  EXPECT_NE(rec.Text(DISP_ERROR).find("lies in the vector table"), std::string::npos);
  rec.output.clear();
  EXPECT_EQ(t->Execute("CATCHTRAPS 60-70 :0xFE00"), 1);
  EXPECT_EQ(rec.Text(DISP_RESPONSE), "Vector number too big (70 > 63)\n");
  for (uint32_t v = 60; v <= 63; ++v) {
    uint32_t entry = 0xFF80 + 2 * v, handler = 0xFE00 + 2 * v;
    EXPECT_EQ(mem.memory[entry] << 8 | mem.memory[entry + 1], static_cast<int>(handler)) << v;
    EXPECT_EQ(mem.memory[handler], 0x13);
    EXPECT_EQ(mem.memory[handler + 1], 0x24);
  }
  // A halt in the handler area of a caught vector reports its number.
  t->SetBreakpoint(0x2000, 0, 1, 0);
  ASSERT_EQ(t->Run(), 1);
  int state = 0;
  uint32_t pc = 0;
  t->PollState(&state, &pc);
  mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
  mem.events.push_back(Event(0, 0x800, 0xFE7A));
  mem.regs[6] = 0xFE7A;
  ASSERT_EQ(t->PollState(&state, &pc), 1);
  EXPECT_EQ(state, 61);
}

TEST_F(StationTargetParts, EventsBecomeHaltCodes) {
  auto t = Connected();
  int first = 0;
  uint32_t firstPc = 0;
  EXPECT_EQ(t->PollState(&first, &firstPc), 1); // the connection is reported
  EXPECT_EQ(first, -270);
  struct Case {
    uint8_t kind;
    uint16_t flags;
    int code;
  };
  for (const Case &c : {Case{0, 0x20, -395}, Case{0, 0x4, -398}, Case{0, 0, -386}, Case{2, 1, -450},
                        Case{2, 0, -449}, Case{5, 0x8, -547}, Case{6, 0x4, -598}, Case{4, 1, -499}}) {
    t->SetHaltCode(0);
    mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
    mem.events.push_back(Event(c.kind, c.flags, 0x1234));
    rec.clock += 1000;
    int state = 0;
    uint32_t pc = 0;
    t->PollState(&state, &pc);
    EXPECT_EQ(state, c.code) << int(c.kind) << " " << c.flags;
  }
  char text[64] = "";
  ASSERT_EQ(t->GetStatusText(-395, text), 1);
  EXPECT_STREQ(text, "Write Protect [1234]");
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"TPU self test failed"});
  // Flag 0x80 leaves the code on SOLVO.
  t->SetHaltCode(-392);
  mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
  mem.events.push_back(Event(0, 0x80, 0x1234));
  rec.clock += 1000;
  int state = 0;
  uint32_t pc = 0;
  t->PollState(&state, &pc);
  EXPECT_EQ(state, -392);
}

TEST_F(StationTargetParts, RunAndWaitOnTheInjectedClock) {
  auto t = Connected();
  rec.output.clear();
  uint32_t before = rec.clock;
  EXPECT_EQ(t->RunAndWait(0xC000, 0), 0);
  EXPECT_EQ(rec.Text(DISP_ERROR), "<Timeout>");
  EXPECT_GE(rec.clock - before, 56u);
  EXPECT_LT(rec.clock - before, 200u);
  EXPECT_EQ(mem.Calls("StartTargetProgram"), std::vector<std::string>{"StartTargetProgram 3 0xC000"});
  // A breakpoint halt within the time becomes -12.
  auto s = Connected();
  mem.script["GetAsync"] = {SERVER_NOASYNC, SERVER_ASYNC};
  mem.events.push_back(Event(0, 0x800, 0xC010));
  rec.clock += 1000;
  EXPECT_EQ(s->RunAndWait(0xC000, 1000), 1);
  EXPECT_EQ(s->HaltCode(), -12);
}

TEST_F(StationTargetParts, StatusTextsMenuAndInformation) {
  kobrin::StationTarget t;
  char text[64] = "";
  struct Case {
    int code;
    const char *text;
  };
  for (const Case &c :
       {Case{-271, "No Connection"}, Case{-392, "Halted"}, Case{-499, "TPU self test failed"},
        Case{-299, "Bad flash -- reprogram"}, Case{-290, "No connection"}, Case{-262, "SERVER_EELOCKED"},
        Case{-550, "HW Breakpoint Bank 1 Lower"}, Case{-597, "2nd write to PEAR register"}, Case{-446, ""}}) {
    ASSERT_EQ(t.GetStatusText(c.code, text), 1) << c.code;
    EXPECT_STREQ(text, c.text);
  }
  for (int code : {-383, -261, -9, 5})
    EXPECT_EQ(t.GetStatusText(code, text), 0) << code;

  MenuModel bar;
  MenuModel *target = bar.AppendPopup("&Target");
  target->Append(MENU_STRING, 7022, "&Load...");
  target->Append(MENU_STRING, 32806, "&Reset");
  bar.AppendPopup("&Window");
  EXPECT_EQ(t.SetMenu(nullptr), 0);
  ASSERT_EQ(t.SetMenu(&bar), 1);
  EXPECT_EQ(bar.At(0)->text, "&Tarsk");
  ASSERT_EQ(target->Count(), 4);
  EXPECT_EQ(target->At(3)->text, "&Connect...");
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  ASSERT_EQ(t.SetMenu(&bar), 1);
  EXPECT_EQ(bar.At(0)->text, "&SOLVO");
  std::vector<std::string> items;
  for (int i = 2; i < target->Count(); ++i)
    items.push_back(target->At(i)->separator ? "-"
                                             : std::to_string(target->At(i)->id) + " " + target->At(i)->text);
  EXPECT_EQ(items,
            (std::vector<std::string>{"-", "821 &Communication...", "829 &Set MCU Type...",
                                      "832 &Set MCU Speed...", "823 &Memory Map...", "-", "834 &Flash..."}));
  // Without a station (or its firmware) every entry opens the communication dialog.
  static int dialogs = 0;
  kobrin::Seams().communicationDialog = [](std::string *, uint32_t *, bool *) {
    ++dialogs;
    return false;
  };
  for (int kind : {kobrin::STATION_NONE, kobrin::STATION_FENNICKA_BOOT, kobrin::STATION_FENEVALA_BOOT}) {
    kobrin::State().stationKind = kind;
    EXPECT_EQ(t.MenuCommand(829), 1);
  }
  EXPECT_EQ(dialogs, 3);
  kobrin::Seams().communicationDialog = nullptr;
  kobrin::State().stationKind = kobrin::STATION_XSOLVO;
  EXPECT_EQ(t.MenuCommand(821), 0);
  EXPECT_EQ(rec.BoxTexts().back(), "This command is not implemented yet");
  // Bus Trace opens the trace window (the command "open bus"), without a box.
  size_t boxes = rec.BoxTexts().size();
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  EXPECT_EQ(t.MenuCommand(833), 1);
  EXPECT_EQ(rec.BoxTexts().size(), boxes);
  kobrin::State().stationKind = kobrin::STATION_XSOLVO;

  int32_t value = 0;
  EXPECT_EQ(t.GetTargetInfo(9, &value), 1);
  EXPECT_EQ(value, 2048);
  EXPECT_EQ(t.GetTargetInfo(10, &value), 1);
  EXPECT_EQ(value, 1024);
  EXPECT_EQ(t.GetTargetInfo(12, &value), 0);
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  EXPECT_EQ(t.GetTargetInfo(3, &value), 1);
  EXPECT_EQ(t.GetTargetInfo(5, &value), 1);
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  EXPECT_EQ(t.GetTargetInfo(3, &value), 0);
  EXPECT_EQ(t.GetTargetInfo(5, &value), 0);
  // Code 6: the kinds whose command table has a RESET take the line; for the others (and without a
  // station) the debugger's own RESET resets the target.
  for (int kind = kobrin::STATION_NONE; kind <= kobrin::STATION_FENEVALA_BOOT; ++kind) {
    kobrin::State().stationKind = kind;
    bool own = kind == kobrin::STATION_FENNICKC || kind == kobrin::STATION_SOLVO ||
               kind == kobrin::STATION_PRYDE || kind == kobrin::STATION_FENNICKA ||
               kind == kobrin::STATION_FENEVALA;
    EXPECT_EQ(t.GetTargetInfo(6, &value), own ? 1 : 0) << kind;
  }
  kobrin::State().stationKind = kobrin::STATION_SOLVO;
  // A caller that wants only the answer (the Pindar plug-in asking for paging) passes no value.
  for (int code = 0; code <= 12; ++code)
    EXPECT_EQ(t.GetTargetInfo(code, static_cast<int32_t *>(nullptr)), t.GetTargetInfo(code, &value)) << code;
  EXPECT_EQ(t.RequestTrace(0), 0);
  EXPECT_EQ(rec.BoxTexts().back(), "The connected interface does not support a trace!");
}

TEST_F(StationTargetParts, StationCommands) {
  {
    kobrin::StationTarget t;
    EXPECT_EQ(t.Execute("help"), 1);
    EXPECT_EQ(rec.Text(),
              "Kobrin:\n  BAUD          Set baudrate\n  PROTOCOL      Enable communication protocol "
              "display\n");
    rec.output.clear();
    EXPECT_EQ(t.Execute("TT 1 2"), -1);
    EXPECT_EQ(t.Execute("VER"), 1);
    EXPECT_EQ(rec.Text(), "Tarsk Target     2.0.33\n  Server:        3.11\n");
  }
  auto t = Connected();
  EXPECT_EQ(t->Execute("HELP"), 1);
  EXPECT_EQ(rec.Text().rfind("SOLVO:\n  SETMCUID      Set MCUId (MCU identification number)\n  FLASH         "
                             "Controls erasing and programming of the FLASH memory\nKobrin",
                             0),
            std::string::npos);
  EXPECT_EQ(rec.Text().rfind("SOLVO:\n  SETMCUID      Set MCUId (MCU identification number)\n  FLASH         "
                             "Controls erasing and programming of the FLASH memory\n  BAUD",
                             0),
            0u)
      << rec.Text();
  rec.output.clear();
  EXPECT_EQ(t->Execute("VER"), 1);
  EXPECT_EQ(rec.Text(), "Tarsk Target(SOLVO) 2.0.33\n  Server:        3.11\n  Firmware:      1.00\n");

  rec.output.clear();
  mem.script["SetBaudRate"] = {SERVER_BADPARM};
  EXPECT_EQ(t->Execute("BAUD 1234"), 0);
  EXPECT_EQ(rec.Text(DISP_ERROR), "Error: 1234 is not a valid baud rate\n");
  EXPECT_EQ(mem.Calls("SetBaudRate"), std::vector<std::string>{"SetBaudRate 1234"});

  rec.output.clear();
  EXPECT_EQ(t->Execute("PT foo"), 0);
  EXPECT_EQ(rec.Text(DISP_ERROR), "command byte expected\n");
  rec.output.clear();
  mem.log.clear();
  EXPECT_EQ(t->Execute("PT 12 34 56"), 1);
  EXPECT_EQ(mem.Calls("PassThrough"), std::vector<std::string>{"PassThrough 1 12 34 56"});
  EXPECT_EQ(rec.Text(DISP_RESPONSE), "AB \nCD ");
  rec.output.clear();
  EXPECT_EQ(t->Execute("SETMCUID"), 0);
  EXPECT_EQ(rec.Text(DISP_ERROR), "mcuId expected\n");
  EXPECT_EQ(t->Execute("PROTOCOL OFF"), 1);
  EXPECT_FALSE(kobrin::Server().ShowProtocol());
  EXPECT_EQ(t->Execute("EnableSWIBreak"), 1);
  EXPECT_EQ(t->Execute("CATCHTRAPS 1"), -1); // a PRYDE command
  EXPECT_EQ(t->Execute("RTMEM 0x4000"), -1); // a FENNICKA command

  // RTMEM on a FENNICKA: the address alone enables the window, ;D alone disables it at 0.
  kobrin::State().stationKind = kobrin::STATION_FENNICKA;
  EXPECT_EQ(t->Execute("RTMEM 0x4000"), 1);
  EXPECT_TRUE(kobrin::Memory().rtEnabled);
  EXPECT_EQ(kobrin::Memory().rtAddress, 0x4000u);
  EXPECT_EQ(t->Execute("RTMEM ;D"), 1);
  EXPECT_FALSE(kobrin::Memory().rtEnabled);
  EXPECT_EQ(kobrin::Memory().rtAddress, 0u);
  EXPECT_EQ(t->Execute("RTMEM ;X"), 0);
  rec.output.clear();
  EXPECT_EQ(t->Execute("MEM"), 1);
  EXPECT_EQ(rec.Text(), "No Memory Map loaded\n");
}

} // namespace

namespace {

TEST_F(StationTargetParts, DamagedCommandLinesAndEvents) {
  auto t = Connected(3);
  EXPECT_EQ(t->Execute("BankWindow zz 1 2"), 1);
  EXPECT_EQ(rec.Text(DISP_ERROR), "Error: parameter missing\n");
  EXPECT_FALSE(kobrin::Memory().windows[kobrin::WINDOW_PROGRAM].enabled);
  for (const char *line : {"CATCHTRAPS 5 -", "CATCHTRAPS 5 x", "CATCHTRAPS 5 :", "CATCHTRAPS 5 :0xFE00 :"}) {
    mem.log.clear();
    EXPECT_EQ(t->Execute(line), 0) << line;
    EXPECT_TRUE(Writes().empty()) << line;
  }
  std::string many = "PT";
  for (int i = 0; i < 600; ++i)
    many += " 1";
  mem.log.clear();
  EXPECT_EQ(t->Execute(many.c_str()), 0);
  EXPECT_TRUE(mem.Calls("PassThrough").empty());

  // Events of unknown kinds and flags change nothing; the self test without a text neither.
  int state = 0;
  uint32_t pc = 0;
  t->PollState(&state, &pc);
  for (auto [kind, flags] : {std::pair{99, 0xFFFF}, {4, 14}, {4, 0}, {5, 0}}) {
    mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
    mem.events.push_back(Event(static_cast<uint8_t>(kind), static_cast<uint16_t>(flags), 0));
    rec.clock += 1000;
    EXPECT_EQ(t->PollState(&state, &pc), 0) << kind;
    EXPECT_EQ(state, -270);
  }
}

} // namespace

namespace {

TEST_F(StationTargetParts, CountedBreakpointsWatchpointsAndSteps) {
  setenv("HWBPMODULEADR", "0x800", 1);
  auto t = Connected();
  unsetenv("HWBPMODULEADR");
  int state = 0;
  uint32_t pc = 0;
  t->PollState(&state, &pc);
  // A breakpoint counted three times: the first two halts go on by themselves.
  mem.memory[0x1234] = 0x86;
  t->SetBreakpoint(0x1234, 0, 3, 0);
  ASSERT_EQ(t->Run(), 1);
  t->PollState(&state, &pc);
  for (int hit = 1; hit <= 3; ++hit) {
    mem.script["GetAsync"] = {SERVER_ASYNC, SERVER_NOASYNC};
    mem.events.push_back(Event(0, 0x800, 0x1235));
    mem.regs[6] = 0x1235;
    rec.clock += 1000;
    int reported = t->PollState(&state, &pc);
    if (hit < 3) {
      EXPECT_EQ(reported, 0) << hit;
      EXPECT_TRUE(t->IsRunning()) << hit;
      // The target hands its own count back, so that the control point list does not count again.
      uint32_t count = 0xFFFFFFFF, interval = 0xFFFFFFFF;
      EXPECT_EQ(t->GetBreakpoint(0x1234, 0, &count, &interval), 1);
      EXPECT_EQ(count, 3u - static_cast<uint32_t>(hit));
      EXPECT_EQ(interval, 0u);
    } else {
      EXPECT_EQ(reported, 1);
      EXPECT_EQ(state, -9);
      EXPECT_EQ(pc, 0x1234u);
    }
  }
  EXPECT_EQ(mem.Calls("StartTargetProgram").size(), 3u);
  // Used up with an interval of 0: the entry is gone.
  EXPECT_EQ(t->GetBreakpoint(0x1234, 0, nullptr, nullptr), 0);

  // A step stops with its own code and the new pc.
  mem.regs[6] = 0x2000;
  t->InvalidateRegisters();
  ASSERT_EQ(t->Step(&pc), 1);
  EXPECT_EQ(pc, 0x2001u);
  t->PollState(&state, &pc);
  EXPECT_EQ(state, -25);

  // The module watches 4 bytes written; clearing frees it again.
  ASSERT_EQ(t->SetWatchpoint(0x0802, 0, 4, 1, 0, 2, "counter"), 1);
  EXPECT_EQ(mem.memory[0x800] << 8 | mem.memory[0x801], 0xCC4A);
  EXPECT_EQ(mem.memory[0x804] << 8 | mem.memory[0x805], 0x0805);
  EXPECT_EQ(t->GetWatchpoint(0x0805, 0, nullptr, nullptr), 1);
  EXPECT_EQ(t->SetWatchpoint(0x0900, 0, 1, 1, 0, 1, ""), 0); // the module is taken
  EXPECT_EQ(t->ClearWatchpoint(0x0803, 0), 0);
  EXPECT_EQ(t->GetWatchpoint(0x0805, 0, nullptr, nullptr), 0);
  EXPECT_EQ(mem.memory[0x800] << 8 | mem.memory[0x801], 0);
  ASSERT_EQ(t->SetWatchpoint(0x0900, 0, 1, 1, 0, 1, ""), 1);
  EXPECT_EQ(mem.memory[0x800] << 8 | mem.memory[0x801], 0xCC4F);
  // Without the module a SOLVO has no watchpoints.
  auto plain = Connected();
  rec.boxes.clear();
  EXPECT_EQ(plain->SetWatchpoint(0x0900, 0, 1, 1, 0, 1, ""), 0);
  EXPECT_EQ(rec.BoxTexts(),
            std::vector<std::string>{"Watchpoints are not available on this target interface!"});
}

} // namespace

namespace {

TEST_F(StationTargetParts, SwiBreakInPagedCodeOnFennickA) {
  auto t = Connected(16);
  ASSERT_EQ(kobrin::State().stationKind, kobrin::STATION_FENNICKA);
  EXPECT_EQ(t->Execute("BankWindow 0x8000 0xBFFF 0x30"), 1);
  EXPECT_EQ(t->Execute("EnableSWIBreak 0x0F00"), 1);
  mem.memory[0x30] = 1;
  t->SetBreakpoint(0x38000, 0, 1, 0);
  t->SetBreakpoint(0x1000, 0, 1, 0);
  mem.log.clear();
  ASSERT_EQ(t->Run(), 1);
  // The opcode went in under page 3 (the page register set and put back), the SWI handler and its vector.
  EXPECT_EQ(mem.memory[0x8000], 0x83);
  EXPECT_EQ(mem.memory[0x30], 1);
  EXPECT_EQ(mem.memory[0x0F00], 0x80);
  EXPECT_EQ(mem.memory[0xFFFC] << 8 | mem.memory[0xFFFD], 0x0F00);
  EXPECT_EQ(mem.Calls("SetBreakpointTable").size(), 2u); // 0x1000 and the SWI address
}

} // namespace
