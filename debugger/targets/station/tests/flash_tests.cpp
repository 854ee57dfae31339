// The FLASH programmer and its dialog on a connected station target, against a scripted library that
// keeps target memory and stands in for the MCU's applets: an applet is known by its first code byte
// (0xA0 + module INFO, 0xC0 + module CONTROL, 0xE0 + module PROGRAM) and does what the applet of a real
// module would do with its parameter block.
#include "fppfiles.h"
#include "harness.h"

#include "debugger/targets/station/flash.h"
#include "debugger/targets/station/flashdlg.h"
#include "debugger/targets/station/seams.h"
#include "debugger/targets/station/station.h"

#include "platform/profile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <cstdarg>
#include <filesystem>

using namespace server;
using stationtest::StationFixture;

namespace {

using fppfiles::FileText;
using fppfiles::Image;
using fppfiles::kBuffer;
using fppfiles::kWspSize;
using fppfiles::ModuleText;
using fppfiles::Records;
using fppfiles::W;

struct Chip {
  uint32_t first, size;
  uint8_t flags, status;
};

struct FlashFake : fake::FakeServer {
  std::map<uint32_t, uint8_t> memory;
  uint32_t regs[32] = {};
  std::vector<Chip> chips;
  std::vector<std::pair<int, int>> controls; // module, command
  std::vector<std::vector<uint32_t>> blocks; // first address, size, timing value of each CONTROL run
  std::map<uint32_t, uint8_t> flash;         // what PROGRAM applets programmed
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  std::deque<std::vector<uint8_t>> queue;
  int controlResult = 1, programResult = 1;
  bool residentAnswers = true;
  int resident = -1; // the module whose resident PROGRAM applet waits for pieces
  uint32_t counter = 0;
  void *Find(const char *name) override;
};
FlashFake *gFake = nullptr;

uint8_t Byte(uint32_t a) { return gFake->memory.count(a) ? gFake->memory[a] : 0; }
uint32_t Field(uint32_t a) { return static_cast<uint32_t>(Byte(a) << 8 | Byte(a + 1)); }
void Put(uint32_t a, uint32_t value, int n) {
  for (int i = 0; i < n; ++i)
    gFake->memory[a + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
}

void Halt() {
  std::vector<uint8_t> e(EVENT_SIZE, 0);
  PutLE16(e.data() + 2, 0x10);
  gFake->queue.push_back(e);
}

int ProgramPiece(int module) {
  uint32_t address = Field(W), length = Field(W + 2);
  gFake->pieces.emplace_back(address, length);
  for (uint32_t i = 0; i < length; ++i)
    gFake->flash[address + i] = Byte(W + kBuffer + i);
  gFake->chips[module].status &= static_cast<uint8_t>(~kobrin::FLASH_STATUS_BLANK);
  return gFake->programResult;
}

// A start: the applet at the entry runs on its parameter block.
int16_t Start(uint8_t, uint32_t address, uint8_t) {
  uint32_t pc = address ? address : gFake->regs[6];
  uint8_t code = Byte(pc);
  int module = code & 0x1F;
  int16_t r = gFake->Call("StartTargetProgram", "StartTargetProgram");
  if (module >= static_cast<int>(gFake->chips.size()))
    return r;
  Chip &chip = gFake->chips[module];
  if ((code & 0xE0) == 0xA0) {
    if (Byte(W + 8) == 0x80) {
      Put(W, gFake->counter, 4); // the clock measurement counts until it is stopped
      return r;
    }
    Put(W + 4, chip.first, 2);
    Put(W + 6, chip.size, 2);
    Put(W + 8, chip.flags, 1);
    Put(W + 9, chip.status, 1);
  } else if ((code & 0xE0) == 0xC0) {
    int command = Byte(W + 4);
    gFake->controls.emplace_back(module, command);
    gFake->blocks.push_back({Field(W), Field(W + 2), Field(W + 6)});
    if (command == kobrin::FLASH_ERASE)
      chip.status |= kobrin::FLASH_STATUS_BLANK;
    if (command == kobrin::FLASH_ENABLE)
      chip.status |= kobrin::FLASH_STATUS_ENABLED;
    Put(W + 5, static_cast<uint32_t>(gFake->controlResult), 1);
  } else if ((code & 0xE0) == 0xE0) {
    if (pc != W + 8)
      return r;
    if (chip.flags & kobrin::FLASH_FLAG_RESIDENT) {
      gFake->resident = module;
      return r; // runs and waits for its go flag
    }
    Put(W + 7, static_cast<uint32_t>(ProgramPiece(module)), 1);
  }
  Halt();
  return r;
}

int16_t SetMemory(uint8_t, uint8_t, uint8_t, uint32_t address, uint16_t countMinus1, const uint8_t *data,
                  uint16_t dataLength, uint32_t *, uint8_t) {
  char text[64];
  std::snprintf(text, sizeof text, "SetTargetMemory 0x%X %u", address, countMinus1);
  int16_t r = gFake->Call(text, "SetTargetMemory");
  for (uint32_t i = 0; i <= countMinus1 && dataLength > 0; ++i)
    gFake->memory[address + i] = data[i % dataLength];
  // A resident PROGRAM applet takes a piece when its go flag is set.
  if (gFake->resident >= 0 && address == W + 6 && Byte(W + 6) == 1 && gFake->residentAnswers) {
    Put(W + 6, 0, 1);
    Put(W + 7, static_cast<uint32_t>(ProgramPiece(gFake->resident)), 1);
  }
  return r;
}

int16_t GetMemory(uint8_t, uint8_t, uint8_t, uint32_t address, uint16_t countMinus1, uint8_t *buffer,
                  uint32_t *, uint8_t) {
  for (uint32_t i = 0; i <= countMinus1; ++i)
    buffer[i] = Byte(address + i);
  stationtest::TheRecorder()->clock += 10; // a read takes its time
  return gFake->Call("GetTargetMemory", "GetTargetMemory");
}

int16_t GetRegisters(uint32_t mask, uint32_t *values, uint8_t) {
  stationtest::ReadMasked(gFake->regs, mask, values);
  return gFake->Call("GetCPURegisters", "GetCPURegisters");
}

int16_t SetRegisters(uint32_t mask, const uint32_t *values, uint8_t) {
  stationtest::WriteMasked(gFake->regs, mask, values);
  return gFake->Call("SetCPURegisters", "SetCPURegisters");
}

int16_t GetAsync(uint8_t *event, uint8_t) {
  gFake->log.push_back("GetAsync");
  if (gFake->queue.empty())
    return SERVER_NOASYNC;
  std::memcpy(event, gFake->queue.front().data(), EVENT_SIZE);
  gFake->queue.pop_front();
  return SERVER_ASYNC;
}

void *FlashFake::Find(const char *name) {
  static const std::map<std::string, void *> kOwn = {
      {"SetTargetMemory", reinterpret_cast<void *>(&SetMemory)},
      {"GetTargetMemory", reinterpret_cast<void *>(&GetMemory)},
      {"GetCPURegisters", reinterpret_cast<void *>(&GetRegisters)},
      {"SetCPURegisters", reinterpret_cast<void *>(&SetRegisters)},
      {"StartTargetProgram", reinterpret_cast<void *>(&Start)},
      {"GetAsync", reinterpret_cast<void *>(&GetAsync)},
  };
  auto it = kOwn.find(name);
  return it != kOwn.end() ? it->second : FakeServer::Find(name);
}

class Flash : public StationFixture {
protected:
  void SetUp() override {
    StationFixture::SetUp();
    gFake = &mem;
    kobrin::SetServerLibraryLoader(&mem);
    kobrin::Flash().Reset();
  }
  void TearDown() override {
    target.reset();
    kobrin::Flash().Reset();
    gFake = nullptr;
    StationFixture::TearDown();
    kobrin::SetServerLibraryLoader(nullptr);
  }
  // A connected SOLVO with a corla MCU (0x3C4) and `count` modules of 0x1000 bytes from 0x8000.
  void Connect(int count = 1) {
    for (int k = 0; k < count; ++k)
      mem.chips.push_back({0x8000u + 0x1000u * static_cast<uint32_t>(k), 0x1000, 6, 3});
    setenv("MCUID", "0x3C4", 1);
    PE_Init();
    mem.stationId[0] = 2;
    std::memcpy(mem.stationId + 1, "0100", 4);
    PutLE16(mem.stationId + 17, 0x3C4);
    target = std::make_unique<kobrin::StationTarget>();
    ASSERT_EQ(target->ConnectStation(), 1);
    unsetenv("MCUID");
    mem.log.clear();
    rec.output.clear();
    rec.boxes.clear();
  }
  int Command(const std::string &line) { return target->Execute(line.c_str()); }
  std::string Out() { return rec.Text(); }
  void Write(const char *name, const std::string &text) { testsupport::WriteFile(name, text); }

  FlashFake mem;
  std::unique_ptr<kobrin::StationTarget> target;
};

TEST_F(Flash, InitLoadsTheFileAndPrintsTheModuleTable) {
  Connect();
  Write("x.fpp", FileText(1));
  EXPECT_EQ(Command("FLASH INIT x.fpp"), 1);
  EXPECT_EQ(Out(), "FLASH parameters loaded for T from x.fpp\n"
                   "Module Name      Address Range   Status\n"
                   "FLASH0            8000 -  8FFF   Enabled/Blank/Unprotected - Unselected\n");
  kobrin::FlashProgrammer &p = kobrin::Flash();
  EXPECT_TRUE(p.Valid());
  EXPECT_EQ(p.McuId(), 0);
  EXPECT_EQ(p.WorkspaceFirst(), W);
  // The INFO applet ran at its entry behind the parameter block, without a clock measurement.
  EXPECT_EQ(mem.regs[6], W + 10);
  EXPECT_EQ(p.Clock(), 0);
  // The settings go to the project when the target ends.
  target.reset();
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "Norvane Tarsk", "NV_PARAMETER_FILE", ""), "x.fpp");
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "Norvane Tarsk", "NV_AUTO_ID", ""), "1");
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "Norvane Tarsk", "NV_SAVE_WSP", ""), "0");
}

TEST_F(Flash, TheClockIsMeasuredOnceWhenTheFirstModuleCountsLoops) {
  Connect();
  mem.counter = 1000000;
  Write("x.fpp", FileText(1, 16));
  EXPECT_EQ(Command("FLASH INIT x.fpp"), 1);
  // 1000000 passes of 16 cycles in 2000 ms.
  EXPECT_EQ(kobrin::Flash().Clock(), 8000000);
  EXPECT_NE(Out().find("\nMCU clock speed: 8000000\nModule Name"), std::string::npos) << Out();
  // The CONTROL applet's timing: ((8000000 / 1000) x 1000 / 4) / 1000 - 2 = 1998, high byte first.
  EXPECT_EQ(Command("FLASH ERASE"), 1);
  ASSERT_EQ(mem.blocks.size(), 1u);
  EXPECT_EQ(mem.blocks[0][2], 1998u);
}

TEST_F(Flash, TimingValuesStayInSixteenBits) {
  using P = kobrin::FlashProgrammer;
  struct Case {
    int32_t clock, factor, divisor, correction;
    uint16_t expected;
  } cases[] = {
      {8000000, 1000, 4, 2, 1998}, {0, 1000, 4, 2, 1},
      {8000000, 1, 1000, 0, 1},    {8000000, 0x7FFFFFFF, 1, 0, 0xFFFF},
      {8000000, -5, 1, 0, 1},      {INT32_MAX, INT32_MAX, 1, INT32_MIN, 0xFFFF},
      {8000000, 1000, 0, 0, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(P::TimingValue(c.clock, c.factor, c.divisor, c.correction), c.expected)
        << c.clock << " " << c.factor << " " << c.divisor << " " << c.correction;
}

TEST_F(Flash, ModuleStatesReadAsTheirBitsSay) {
  struct Case {
    uint8_t status, flags;
    const char *text;
  } cases[] = {
      {0x83, 6, "Bad Device"},
      {0x02, 4, "Disabled"},
      {0x03, 6, "Enabled/Blank/Unprotected"},
      {0x05, 6, "Enabled/Programmed/Protected"},
      {0x00, 0, "Programmed"},
      {0x06, 2, "Blank/Protected"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kobrin::ModuleStateText(c.status, c.flags), c.text);
}

TEST_F(Flash, DamagedParameterFilesAreReportedAndLeaveNoValidFile) {
  Connect();
  std::string good = FileText(1);
  std::string tooLong = "NVMIF T 0\nWORKSPACE 4096 4096 2\nMODULE M\n INFO\n" +
                        Records(Image(10, 0xA0, 1040)) + " CONTROL 1 1 1\n";
  std::string many = "NVMIF T 0\nWORKSPACE 4096 256 2\n";
  for (int k = 0; k < 21; ++k)
    many += ModuleText('M' + std::to_string(k), k);
  std::string noCode = "NVMIF T 0\nWORKSPACE 4096 256 2\nMODULE M\n INFO\n" + Records(Image(10, 0xA0, 10));
  struct Case {
    std::string text, message;
  } cases[] = {
      {"WORKSPACE 1 2 3\n", "Line 1, Column 1: NVMIF expected"},
      {"NVMIF T\n0\n", "MCU-Id expected after the interface name on the same line"},
      {"NVMIF T 0\nWORKSPACE 4096 256 5\n", "Address size must be 2, 3 or 4"},
      {"NVMIF T 0\nWORKSPACE 4096 0 2\n", "Workspace size must be"},
      {"NVMIF T 0\nWORKSPACE 4096 100000 2\n", "Workspace size must be"},
      {"NVMIF T 0\nWORKSPACE 0xFFFFFF00 0x200 4\n", "Workspace size must be"},
      {std::string(good).replace(good.find("CONTROL 1000 4 2"), 16, "CONTROL 1000 0 2"),
       "timing divisor of 0"},
      {std::string(good).replace(good.find("PROGRAM 50 1 0 64"), 17, "PROGRAM 50 1 0 300"), "buffer offset"},
      {std::string(good).replace(good.find("PROGRAM 50 1 0 64"), 17, "PROGRAM 50 1 0 4"), "buffer offset"},
      {tooLong, "The INFO applet of module M is longer than 1024 bytes"},
      {many, "At most 20 FLASH modules are allowed"},
      {noCode, "The INFO applet of module M has no code after its parameter block"},
      {good.substr(0, good.find("  CONTROL")), "Unexpected end of file in module FLASH0"},
      {std::string(good).replace(good.find("CONTROL"), 7, "CONTROX"), "CONTROL expected"},
      {good + "MODULE", "Unexpected end of file"},
      {good + "junk\n", "Syntax error"},
      {std::string("NVMIF \x01\xFF\x80 7\n\xFE\xFF"), "Error in FLASH parameter file"},
  };
  for (const Case &c : cases) {
    Write("bad.fpp", c.text);
    rec.output.clear();
    EXPECT_EQ(Command("FLASH INIT bad.fpp"), 1);
    std::string out = Out();
    EXPECT_NE(out.find("Error in FLASH parameter file:\nLine "), std::string::npos) << c.message << "\n"
                                                                                    << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.message << "\n" << out;
    EXPECT_NE(out.find("\nError while load FLASH parameters from bad.fpp\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Cannot load this FPP file 'bad.fpp'.\n"), std::string::npos) << out;
    EXPECT_FALSE(kobrin::Flash().Valid()) << c.message;
  }
  // Nothing of it reached the MCU: no applet was started.
  EXPECT_TRUE(mem.Calls("StartTargetProgram").empty());
  // A file that ends inside its header is read as far as it goes: no module.
  Write("short.fpp", "NVMIF T");
  rec.output.clear();
  EXPECT_EQ(Command("FLASH INIT short.fpp"), 1);
  EXPECT_EQ(Out(), "FLASH parameters loaded for T from short.fpp\nNo FLASH module available.\n");
  // A missing file.
  rec.output.clear();
  EXPECT_EQ(Command("FLASH INIT none.fpp"), 1);
  EXPECT_EQ(Out(), "Cannot load this FPP file 'none.fpp'.\n");
}

TEST_F(Flash, RecordsWithABadChecksumAreSkippedAndOddDigitsCountAsZero) {
  Connect();
  std::string text = FileText(1);
  // A record of the INFO section with a damaged checksum is left out: the image loses its code.
  size_t info = text.find("S1", text.find("INFO"));
  std::string damaged = text;
  damaged[info + 6] = damaged[info + 6] == 'F' ? 'E' : 'F';
  Write("x.fpp", damaged);
  EXPECT_EQ(Command("FLASH INIT x.fpp"), 1);
  EXPECT_NE(Out().find("has no code after its parameter block"), std::string::npos) << Out();
  // A character that is no hexadecimal digit counts as 0 ("0G" is 0x00); S9 records are skipped.
  text.insert(text.find("  CONTROL"), "  S9030000FC\n  S104000G7F7C\n");
  Write("y.fpp", text);
  rec.output.clear();
  EXPECT_EQ(Command("FLASH INIT y.fpp"), 1);
  EXPECT_TRUE(kobrin::Flash().Valid()) << Out();
  ASSERT_EQ(kobrin::Flash().Module(0)->info.image.size(), 25u);
  EXPECT_EQ(kobrin::Flash().Module(0)->info.image.back(), 0x7F);
}

TEST_F(Flash, EraseRunsTheControlAppletOnTheListedModules) {
  Connect(6);
  Write("six.fpp", FileText(6));
  EXPECT_EQ(Command("FLASH INIT six.fpp"), 1);
  for (Chip &c : mem.chips)
    c.status = 1; // programmed
  rec.output.clear();
  EXPECT_EQ(Command("FLASH ERASE 0,2 4-5"), 1);
  EXPECT_EQ(mem.controls, (std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {4, 1}, {5, 1}}));
  EXPECT_NE(Out().find("FLASH1            9000 -  9FFF   Enabled/Programmed/Unprotected - Unselected\n"
                       "FLASH2            A000 -  AFFF   Enabled/Blank/Unprotected - Unselected\n"),
            std::string::npos)
      << Out();
  // The parameter blocks: first address, size and (the clock unknown) timing value 1.
  EXPECT_EQ(mem.blocks.back(), (std::vector<uint32_t>{0xD000, 0x1000, 1}));
  // Refused lists erase nothing.
  mem.controls.clear();
  for (const char *line :
       {"FLASH ERASE 0-1,3", "FLASH ERASE all", "FLASH ERASE 20", "FLASH ERASE 1-25", "FLASH ERASE 1-"}) {
    EXPECT_EQ(Command(line), 0) << line;
  }
  EXPECT_TRUE(mem.controls.empty());
  // The other keywords carry their codes; numbers beyond the modules are left out.
  EXPECT_EQ(Command("FLASH ENABLE 1 7"), 1);
  EXPECT_EQ(Command("FLASH PROTECT 3"), 1);
  EXPECT_EQ(Command("FLASH UNPROTECT 3"), 1);
  EXPECT_EQ(Command("FLASH DISABLE 2"), 1);
  EXPECT_EQ(mem.controls, (std::vector<std::pair<int, int>>{{1, 4}, {3, 16}, {3, 8}, {2, 2}}));
  // A failing applet is reported and ends the walk.
  mem.controls.clear();
  mem.controlResult = 3;
  rec.output.clear();
  EXPECT_EQ(Command("FLASH ERASE"), 1);
  EXPECT_EQ(mem.controls.size(), 1u);
  EXPECT_NE(Out().find("\nNo programming voltage\n"), std::string::npos);
  mem.controlResult = 7;
  rec.output.clear();
  EXPECT_EQ(Command("FLASH ERASE 1"), 1);
  EXPECT_NE(Out().find("Call of a command not implemented!\nPlease modify \"flags\" in FLASH1 module INFO "
                       "applet.\n"),
            std::string::npos);
  // Usage and a wrong word.
  rec.output.clear();
  EXPECT_EQ(Command("FLASH ?"), 1);
  EXPECT_EQ(Out(), "\nFLASH [(SELECT|UNSELECT|ERASE|ENABLE|DISABLE|PROTECT|UNPROTECT) [<blockNo>]]\n"
                   "|[ARM|DISARM|SAVECONTEXT|LOADCONTEXT]\n|[INIT (<fileName> | AUTOID]\n");
  EXPECT_EQ(Command("FLASH WIPE"), 1);
  EXPECT_EQ(Command("FLASH 5"), 0);
}

TEST_F(Flash, WithoutAValidFileTheOperationsSaySo) {
  Connect();
  for (const char *line : {"FLASH SELECT", "FLASH ERASE 0", "FLASH ARM", "FLASH UNSELECT"}) {
    rec.output.clear();
    EXPECT_EQ(Command(line), 1) << line;
    EXPECT_EQ(Out(), "No valid FPP file loaded!\n") << line;
  }
  // FLASH alone chooses a file: with the automatic choice off the last one, else "Default.fpp".
  kobrin::Flash().SetAutoChoice(false);
  rec.output.clear();
  EXPECT_EQ(Command("FLASH"), 1);
  EXPECT_EQ(rec.BoxTexts(), std::vector<std::string>{"Parameter file could not be loaded (Default.fpp)."});
  Write("Default.fpp", FileText(1));
  EXPECT_EQ(Command("FLASH"), 1);
  EXPECT_NE(Out().find("FLASH0            8000 -  8FFF"), std::string::npos) << Out();
  // With the automatic choice the MCU's own file in the FPP folder beside the program.
  kobrin::Flash().DropValid();
  rec.boxes.clear();
  EXPECT_EQ(Command("FLASH INIT AUTOID"), 1);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_NE(rec.boxes[0].text.find("/FPP/mcu03C4.fpp)."), std::string::npos) << rec.boxes[0].text;
}

TEST_F(Flash, AFileOfAnotherMcuWarnsAndLoads) {
  Connect();
  kobrin::Flash().SetAutoChoice(false);
  std::string text = FileText(1);
  Write("other.fpp", std::string(text).replace(text.find("NVMIF T 0"), 9, "NVMIF T 0x3C5"));
  Write("x.fpp", text);
  EXPECT_EQ(Command("FLASH INIT x.fpp"), 1); // the file's MCU-Id 0 becomes the current one
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(Command("FLASH INIT other.fpp"), 1);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].title, "FPP file loading warning");
  EXPECT_EQ(rec.boxes[0].text, "The FPP file Mcu-Id is different from the target Mcu-Id.");
  EXPECT_TRUE(kobrin::Flash().Valid());
  EXPECT_EQ(kobrin::Flash().McuId(), 0x3C5);
}

TEST_F(Flash, ArmedWritesProgramTheSelectedModules) {
  Connect(2);
  Write("x.fpp", FileText(2));
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  std::vector<uint8_t> data(0x200);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7);

  // Not armed: refused.
  rec.output.clear();
  EXPECT_EQ(target->WriteBlock(0x8000, 0, data.data(), 4, 2), 8);
  EXPECT_EQ(Out(), "Flash loading is not armed.\nUse command FLASH ARM before.\n");

  // Armed with module 1 selected: a write into module 0 is refused with a box.
  EXPECT_EQ(Command("FLASH SELECT 1"), 1);
  EXPECT_EQ(Command("FLASH ARM"), 1);
  rec.output.clear();
  EXPECT_EQ(target->WriteBlock(0x8000, 0, data.data(), 4, 2), 8);
  EXPECT_EQ(Out(), "The FLASH0 module is not selected.\nCannot write at address 0x00008000.\n");
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].title, "FLASH Writing Error");
  EXPECT_EQ(rec.boxes[0].text, "The FLASH0 module is not selected.\nCannot write at address 0x00008000.\n");

  // A write that begins below module 0 and reaches into it: the bytes below go to memory, the rest is
  // programmed in pieces as large as the workspace buffer (0xC0 bytes).
  EXPECT_EQ(Command("FLASH UNSELECT"), 1);
  EXPECT_EQ(Command("FLASH SELECT 0"), 1);
  mem.pieces.clear();
  mem.log.clear();
  EXPECT_EQ(target->WriteBlock(0x7FF0, 0, data.data(), 0x200, 2), 1);
  EXPECT_EQ(mem.pieces,
            (std::vector<std::pair<uint32_t, uint32_t>>{{0x8000, 0xC0}, {0x80C0, 0xC0}, {0x8180, 0x70}}));
  EXPECT_EQ(mem.flash[0x8000], data[0x10]);
  EXPECT_EQ(mem.flash[0x81EF], data[0x1FF]);
  EXPECT_EQ(mem.memory[0x7FF0], data[0]);
  EXPECT_EQ(mem.flash.count(0x7FFF), 0u);
  // The PROGRAM applet was loaded once, with its timing value, and started per piece.
  EXPECT_EQ(mem.Calls("StartTargetProgram").size(), 3u);
  // A write that ends on a module's first address programs that one byte.
  mem.pieces.clear();
  EXPECT_EQ(target->WriteBlock(0x7FFC, 0, data.data(), 5, 2), 1);
  EXPECT_EQ(mem.pieces, (std::vector<std::pair<uint32_t, uint32_t>>{{0x8000, 1}}));
  // When the part below the module cannot be written, the write fails there.
  mem.pieces.clear();
  mem.script["SetTargetMemory"] = {SERVER_TPBERR};
  EXPECT_EQ(target->WriteBlock(0x7FFC, 0, data.data(), 5, 2), 8);
  EXPECT_TRUE(mem.pieces.empty());

  // A write wholly inside the workspace is never programmed, even when a module covers it; one that
  // reaches beyond the workspace is.
  mem.chips[0] = {0, 0x2000, 6, 3};
  ASSERT_EQ(Command("FLASH"), 1);
  mem.pieces.clear();
  EXPECT_EQ(target->WriteBlock(W + 0x10, 0, data.data(), 8, 2), 1);
  EXPECT_TRUE(mem.pieces.empty());
  EXPECT_EQ(mem.memory[W + 0x10], data[0]);
  EXPECT_EQ(target->WriteBlock(W + 0xFC, 0, data.data(), 8, 2), 1);
  EXPECT_EQ(mem.pieces, (std::vector<std::pair<uint32_t, uint32_t>>{{W + 0xFC, 8}}));
  // A module that reports no size has no range: nothing is taken for it.
  mem.chips[0] = {0, 0, 6, 3};
  ASSERT_EQ(Command("FLASH"), 1);
  mem.pieces.clear();
  EXPECT_EQ(target->WriteBlock(0x10, 0, data.data(), 8, 2), 1);
  EXPECT_EQ(target->WriteBlock(0xFFFFFFF0, 0, data.data(), 8, 2), 3); // beyond the highest address
  EXPECT_TRUE(mem.pieces.empty());
  mem.chips[0] = {0x8000, 0x1000, 6, 3};
  ASSERT_EQ(Command("FLASH"), 1);

  // A failing piece fails the write; a bad module says so.
  mem.programResult = 2;
  rec.output.clear();
  EXPECT_EQ(target->WriteBlock(0x8000, 0, data.data(), 4, 2), 8);
  EXPECT_EQ(Out(), "\nFLASH0 flash module is bad.\n");

  rec.output.clear();
  EXPECT_EQ(Command("FLASH DISARM"), 1);
  EXPECT_EQ(Out(), "FLASH disarmed.\n");
  // The user's selection stays.
  EXPECT_EQ(kobrin::Flash().Module(0)->selected, 1);
}

TEST_F(Flash, AResidentAppletIsStartedOnceAndFedPieces) {
  Connect(1);
  mem.chips[0].flags = 7;
  Write("x.fpp", FileText(1));
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  rec.output.clear();
  EXPECT_EQ(Command("FLASH ARM"), 1);
  EXPECT_EQ(Out(), "No Module selected!\nSelecting all modules.\nArm FLASH for loading.\n");
  std::vector<uint8_t> data(0x180, 0x5A);
  mem.log.clear();
  EXPECT_EQ(target->WriteBlock(0x8000, 0, data.data(), 0x180, 2), 1);
  EXPECT_EQ(mem.pieces.size(), 2u);
  EXPECT_EQ(mem.Calls("StartTargetProgram").size(), 1u);
  // An applet that does not answer within 2000 ms fails the write without a message.
  mem.residentAnswers = false;
  rec.output.clear();
  uint32_t before = rec.clock;
  EXPECT_EQ(target->WriteBlock(0x8000, 0, data.data(), 4, 2), 8);
  EXPECT_GE(rec.clock - before, 2000u);
  EXPECT_EQ(Out(), "");
  rec.output.clear();
  EXPECT_EQ(Command("FLASH DISARM"), 1);
  EXPECT_EQ(Out(), "FLASH disarmed.\nUnselecting all modules.\n");
  EXPECT_FALSE(kobrin::Flash().AnyModuleSelected());
}

TEST_F(Flash, TheWorkspaceIsSavedOnceAndWrittenBack) {
  Connect(1);
  for (uint32_t i = 0; i < kWspSize; ++i)
    mem.memory[W + i] = static_cast<uint8_t>(i ^ 0x55);
  std::map<uint32_t, uint8_t> before = mem.memory;
  // Asked for before a file is loaded, the copy is made when one is, before its applets run.
  EXPECT_EQ(Command("FLASH SAVECONTEXT"), 1);
  EXPECT_EQ(Out(), "No valid FPP file loaded!\n");
  Write("x.fpp", FileText(1));
  rec.output.clear();
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  EXPECT_NE(Out().find("Workspace saved.\n"), std::string::npos) << Out();
  rec.output.clear();
  EXPECT_EQ(Command("FLASH SAVECONTEXT"), 1);
  EXPECT_EQ(Out(), "Workspace already saved. Reload first.\n");
  EXPECT_EQ(Command("FLASH ERASE"), 1); // the applets overwrite the workspace
  EXPECT_NE(mem.memory[W + 4], before[W + 4]);
  rec.output.clear();
  EXPECT_EQ(Command("FLASH LOADCONTEXT"), 1);
  EXPECT_EQ(Out(), "Workspace loaded.\n");
  for (uint32_t i = 0; i < kWspSize; ++i)
    ASSERT_EQ(mem.memory[W + i], before[W + i]) << i;
  EXPECT_FALSE(kobrin::Flash().SaveWorkspaceFlag());
}

TEST_F(Flash, ARunWhileModulesAreSelectedAsksFirst) {
  Connect(1);
  Write("x.fpp", FileText(1));
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  ASSERT_EQ(Command("FLASH SELECT"), 1);
  static int answer = IDNO;
  WN_UiHooks hooks;
  hooks.messageBox = [](const char *text, const char *title, unsigned flags) {
    stationtest::TheRecorder()->boxes.push_back({title, text, flags});
    return answer;
  };
  WN_InstallUiHooks(hooks);
  mem.log.clear();
  EXPECT_EQ(target->Run(), 0);
  uint32_t pc = 0;
  EXPECT_EQ(target->Step(&pc), 0);
  EXPECT_EQ(target->Reset(), 0);
  EXPECT_TRUE(mem.Calls("StartTargetProgram").empty());
  ASSERT_EQ(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0].title, "FLASH Warning");
  EXPECT_EQ(rec.boxes[0].text, "Attempt to run or to step an application\nwhile FLASH modules are selected.\n"
                               "Do you want to unselect all modules and run/step?");
  EXPECT_EQ(rec.boxes[0].flags & MB_TYPEMASK, static_cast<unsigned>(MB_YESNO));
  answer = IDYES;
  EXPECT_EQ(target->Run(), 1);
  EXPECT_FALSE(kobrin::Flash().AnyModuleSelected());
  EXPECT_EQ(mem.Calls("StartTargetProgram").size(), 1u);
}

// ---- The dialog ----

class FlashDialogTest : public Flash {
protected:
  static QApplication &App() {
    static int argc = 1;
    static char name[] = "kobrin_tests";
    static char *argv[] = {name, nullptr};
    // The program runs without a display also when started by hand.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication *app = new QApplication(argc, argv);
    return *app;
  }
};

TEST_F(FlashDialogTest, ButtonsFollowTheSelectedModules) {
  Connect(4);
  // Flags and status: switchable and enabled; protectable and protected; neither; blank and disabled.
  mem.chips[0] = {0x8000, 0x1000, 4, 1};
  mem.chips[1] = {0x9000, 0x1000, 2, 4};
  mem.chips[2] = {0xA000, 0x1000, 0, 0};
  mem.chips[3] = {0xB000, 0x1000, 6, 2};
  Write("x.fpp", FileText(4));
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  kobrin::Flash().SetAutoChoice(false);
  kobrin::FlashDialog dialog(kobrin::Flash(), 0x3C4);
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.fileText, "x.fpp");
  EXPECT_EQ(dialog.mcuIdText, "0x03C4");
  ASSERT_EQ(dialog.lines.size(), 4u);
  EXPECT_EQ(dialog.lines[0], "FLASH0         \t00008000 - 00008FFF\tEnabled/Programmed");
  struct Case {
    std::vector<int> rows;
    bool erase, enable, disable, protect, unprotect;
  } cases[] = {
      {{}, false, false, false, false, false}, {{0}, true, false, true, false, false},
      {{1}, true, false, false, false, true},  {{2}, true, false, false, false, false},
      {{3}, false, true, false, true, false},  {{0, 3}, true, true, true, true, false},
  };
  for (const Case &c : cases) {
    dialog.OnSelectionChange(c.rows);
    const auto &b = dialog.buttons;
    EXPECT_TRUE(b.selectAll);
    EXPECT_TRUE(b.load);
    EXPECT_EQ(std::vector<bool>({b.erase, b.enable, b.disable, b.protect, b.unprotect}),
              std::vector<bool>({c.erase, c.enable, c.disable, c.protect, c.unprotect}))
        << c.rows.size();
  }
  // Enable acts only on the selected modules it can enable.
  dialog.OnSelectionChange({0, 2, 3});
  dialog.OnEnable();
  EXPECT_EQ(mem.controls, (std::vector<std::pair<int, int>>{{3, 4}}));
  EXPECT_EQ(dialog.lines[3], "FLASH3         \t0000B000 - 0000BFFF\tEnabled/Blank/Unprotected");
  mem.controls.clear();
  dialog.OnErase();
  EXPECT_EQ(mem.controls, (std::vector<std::pair<int, int>>{{0, 1}, {2, 1}, {3, 1}}));
  kobrin::Flash().dialogOpen = false;
}

TEST_F(FlashDialogTest, CancelPutsBackAndOkMakesTheNextUseChooseByMcu) {
  Connect(2);
  Write("x.fpp", FileText(2));
  kobrin::Flash().SetAutoChoice(false);
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  // Cancel after switching the automatic choice on and selecting: all as before, the file still loaded.
  static bool accept = false;
  kobrin::FLASH_DialogHooks().run = [](kobrin::FlashDialog &d) {
    d.OnInitDialog();
    EXPECT_TRUE(kobrin::Flash().dialogOpen);
    d.OnAutoChoice(true);
    d.OnSelectAll();
    return accept ? 1 : 0;
  };
  EXPECT_EQ(target->MenuCommand(834), 1);
  EXPECT_FALSE(kobrin::Flash().AutoChoice());
  EXPECT_FALSE(kobrin::Flash().AnyModuleSelected());
  EXPECT_TRUE(kobrin::Flash().Valid());
  EXPECT_FALSE(kobrin::Flash().dialogOpen);
  // OK: the file is no longer valid, so the next FLASH command loads by MCU-Id.
  accept = true;
  EXPECT_EQ(target->MenuCommand(834), 1);
  EXPECT_TRUE(kobrin::Flash().AutoChoice());
  EXPECT_FALSE(kobrin::Flash().Valid());
  kobrin::FLASH_DialogHooks().run = nullptr;
}

TEST_F(FlashDialogTest, LoadWithoutSelectionProgramsAllAndLeavesNoneSelected) {
  Connect(2);
  Write("x.fpp", FileText(2));
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  kobrin::Flash().SetAutoChoice(false);
  kobrin::FlashDialog dialog(kobrin::Flash(), 0x3C4);
  dialog.OnInitDialog();
  rec.output.clear();
  dialog.OnLoad();
  EXPECT_NE(Out().find("Arm FLASH for loading.\n"), std::string::npos) << Out();
  EXPECT_NE(Out().find("FLASH disarmed.\n"), std::string::npos) << Out();
  EXPECT_FALSE(kobrin::Flash().AnyModuleSelected());
  EXPECT_FALSE(kobrin::Flash().Armed());
  // A file that cannot be loaded through Browse.
  Write("bad.fpp", "NVMIF T 0\nWORKSPACE 4096 256 9\n");
  rec.boxes.clear();
  dialog.LoadChosenFile("bad.fpp");
  ASSERT_FALSE(rec.boxes.empty());
  EXPECT_EQ(rec.boxes.back().title, "FPP file loading error");
  EXPECT_EQ(rec.boxes.back().text, "It is not possible to load this file.");
  EXPECT_TRUE(dialog.lines.empty());
  EXPECT_FALSE(dialog.buttons.load);
  // A good one clears the automatic choice: a file chosen by hand.
  kobrin::Flash().SetAutoChoice(true);
  dialog.LoadChosenFile("x.fpp");
  EXPECT_EQ(dialog.fileText, "x.fpp");
  EXPECT_FALSE(kobrin::Flash().AutoChoice());
  EXPECT_EQ(dialog.lines.size(), 2u);
  kobrin::Flash().dialogOpen = false;
}

TEST_F(FlashDialogTest, TheFormShowsTheModulesWithScreenshot) {
  App();
  Connect(3);
  mem.chips[1].status = 1;
  mem.chips[2].flags = 0;
  Write("x.fpp", FileText(3));
  ASSERT_EQ(Command("FLASH INIT x.fpp"), 1);
  ASSERT_EQ(Command("FLASH SELECT 1"), 1);
  kobrin::Flash().SetAutoChoice(false);
  kobrin::FlashDialog dialog(kobrin::Flash(), 0x3C4);
  QDialog *form = kobrin::FLASH_DialogForm(dialog);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Non Volatile Memory Control Dialog");
  auto *list = form->findChild<QListWidget *>("modules1000");
  auto *file = form->findChild<QLabel *>("file1008");
  auto *mcuId = form->findChild<QLabel *>("mcuId1001");
  auto *erase = form->findChild<QPushButton *>("erase1002");
  auto *protect = form->findChild<QPushButton *>("protect1012");
  auto *selectAll = form->findChild<QPushButton *>("selectAll1005");
  ASSERT_TRUE(list && file && mcuId && erase && protect && selectAll);
  for (const char *name : {"disable1003", "unprotect1004", "load1006", "enable1007", "browse1011"})
    EXPECT_NE(form->findChild<QPushButton *>(name), nullptr) << name;
  for (const char *name : {"auto1009", "saveWsp1010"})
    EXPECT_NE(form->findChild<QCheckBox *>(name), nullptr) << name;
  EXPECT_EQ(file->text().toStdString(), "x.fpp");
  EXPECT_EQ(mcuId->text().toStdString(), "0x03C4");
  ASSERT_EQ(list->count(), 3);
  EXPECT_TRUE(list->item(1)->isSelected());
  EXPECT_TRUE(erase->isEnabled());
  EXPECT_TRUE(protect->isEnabled());
  form->show();
  QApplication::processEvents();
  std::filesystem::create_directories(SCREENSHOT_DIR);
  EXPECT_TRUE(form->grab().save(QString(SCREENSHOT_DIR) + "/kobrin_flash101.png"));
  // Selecting in the list selects the modules.
  list->item(1)->setSelected(false);
  list->item(2)->setSelected(true);
  EXPECT_EQ(kobrin::Flash().Module(2)->selected, 1);
  EXPECT_EQ(kobrin::Flash().Module(1)->selected, 0);
  EXPECT_FALSE(protect->isEnabled());
  selectAll->click();
  EXPECT_TRUE(kobrin::Flash().Module(0)->selected);
  delete form;
  kobrin::Flash().dialogOpen = false;
}

} // namespace
