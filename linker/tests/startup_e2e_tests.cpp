// The startup data linked end to end: an input (as a compiler writes one, object by object) that defines
// the runtime's _startupData with its type in DWARF 2, the functions _Startup and main, and a 300-byte
// initialised variable in RAM whose value the startup code copies down from ROM.
#include <map>

#include "absimage.h"
#include "objgen.h"
#include "tool_run.h"

namespace {

using namespace objgen;

class StartupLink : public ToolRun {};

TEST_F(StartupLink, StructureCopyDownBlocksAndTheirMap) {
  Write("start.o", StartupObject());
  // RAM2 is a second READ_WRITE segment: the structure has room for two areas to clear, but nothing lies
  // in RAM2, so only one is recorded and counted; the room of the other is left zero.
  Write("s.prm",
        "LINK s.abs\nNAMES start.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n"
        "  RAM = READ_WRITE 0x1000 TO 0x17FF;\n  RAM2 = READ_WRITE 0x2000 TO 0x20FF;\nEND\n"
        "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x40\nMAPFILE ALL\n");
  testsupport::RunResult run = Link({"s.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Numbered(run.out).size(), 2u) << run.out; // 4004 and 1038 only

  // ROM from 0x8000: .init with _Startup and main (its section's other function), .startData, then .copy.
  // RAM from 0x1000: table (300 bytes), then the stack (0x40 bytes, top 0x116B).
  AbsImage image(Read("s.abs"));
  ASSERT_TRUE(image.valid);
  EXPECT_EQ(image.entry, 0x8000u);
  EXPECT_EQ(Hex(image.Loaded(0x8000, 6)), "CE80063F1000");
  // The structure at 0x8006 (19 bytes), the zero-out table at 0x8019 (one range: the RAM below the stack),
  // the library table at 0x801D (only the end entry) and the empty routine tables at 0x801F; 29 bytes in
  // all with the room of the second area. The copy-down data begins at 0x8023.
  EXPECT_EQ(Hex(image.Loaded(0x8006, 29)), "00"         // flags
                                           "8004"       // main
                                           "116B"       // stackOffset
                                           "01"         // nofZeroOuts
                                           "8019"       // pZeroOut
                                           "8023"       // toCopyDownBeg
                                           "00"         // nofLibInits
                                           "801D"       // libInits
                                           "00"         // nofInitBodies
                                           "801F"       // initBodies
                                           "00"         // nofFiniBodies
                                           "801F"       // finiBodies
                                           "1000012C"   // the range: 0x1000, 300 bytes
                                           "FFFF"       // the end of the library table
                                           "00000000"); // the room not used
  // A 1-byte block size: 255 bytes to 0x1000, 45 bytes to 0x10FF, then the end mark.
  std::string table = StartupTableBytes();
  EXPECT_EQ(image.Loaded(0x8023, 3), std::string("\xFF\x10\x00", 3));
  EXPECT_EQ(image.Loaded(0x8026, 255), table.substr(0, 255));
  EXPECT_EQ(image.Loaded(0x8125, 3), std::string("\x2D\x10\xFF", 3));
  EXPECT_EQ(image.Loaded(0x8128, 45), table.substr(255));
  EXPECT_EQ(image.Loaded(0x8155, 1), std::string(1, '\0'));
  EXPECT_EQ(image.Loaded(0x8156, 1), "");
  // The variable's run-time view: no file bytes in RAM.
  const AbsImage::Section *data = image.Find("DATA");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->type, 8u);
  EXPECT_EQ(data->addr, 0x1000u);
  EXPECT_EQ(data->size, 300u);
  EXPECT_EQ(image.SymbolValue("table"), 0x1000u);
  EXPECT_EQ(image.SymbolValue("main"), 0x8004u);

  std::string map = Read("s.map");
  EXPECT_EQ(Block(map, "STARTUP SECTION"),
            (Lines{"STARTUP SECTION", std::string(81, '-'), "Entry point : 0x8000 (_Startup)",
                   "_startupData is allocated at 0x8006 and uses 19 Bytes", "extern struct _tagStartup {",
                   "  unsigned flags          0", "  _PFunc   main           0x8004    (main)",
                   "  long     stackOffset    0x116B", "  unsigned nofZeroOut     1",
                   "  _Range   pZeroOut       0x1000     300", "  _Copy    *toCopyDownBeg 0x8023",
                   "  int      nofLibInits    0", "  _LibInit *libInits      0x801D",
                   "  int      nofInitBodies  0", "  _Cpp     *initBodies    0x801F",
                   "  int      nofFiniBodies  0", "  _Cpp     *finiBodies    0x801F", "} _startupData;"}));
  Lines copyDown = Block(map, "COPYDOWN SECTION");
  ASSERT_EQ(copyDown.size(), 2u + 2 + 17 + 2 + 3) << map;
  EXPECT_EQ(copyDown[2], "------- ROM-ADDRESS: 0x8026 ---- SIZE     255 ---");
  EXPECT_EQ(copyDown[3], "Name of initialized Object : table");
  EXPECT_EQ(copyDown[4], " 0001020304 0506070809 0A0B0C0D0E");
  EXPECT_EQ(copyDown[20], " F0F1F2F3F4 F5F6F7F8F9 FAFBFCFDFE");
  EXPECT_EQ(copyDown[21], "------- ROM-ADDRESS: 0x8128 ---- SIZE      45 ---");
  EXPECT_EQ(copyDown[22], "Name of initialized Object : table");
  EXPECT_EQ(copyDown[23], " FF00010203 0405060708 090A0B0C0D");
  EXPECT_EQ(copyDown[25], " 1D1E1F2021 2223242526 2728292A2B");
  EXPECT_NE(map.find(".copy                            307     R     0x8023     0x8155   ROM\n"),
            std::string::npos)
      << map;
}

// A layout that no compiler writes is a damaged input: the link fails with a read error, in bounded time,
// and writes nothing.
TEST_F(StartupLink, DamagedLayoutFailsTheLink) {
  timeLimitSeconds = 10;
  for (StartupDamage damage :
       {StartupDamage::TypePastUnit, StartupDamage::PointerToItself, StartupDamage::ZeroSizeCount}) {
    Write("start.o", StartupObject(false, damage));
    Write("s.prm", "LINK s.abs\nNAMES start.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n"
                   "  RAM = READ_WRITE 0x1000 TO 0x17FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                   "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x40\n");
    testsupport::RunResult run = Link({"s.prm"});
    int which = static_cast<int>(damage);
    ASSERT_FALSE(run.timedOut) << which;
    EXPECT_EQ(run.status, 1) << which << run.out;
    EXPECT_NE(run.out.find("ERROR L1800: Read error in start.o"), std::string::npos) << which << run.out;
    EXPECT_FALSE(Exists("s.abs") || Exists("s.SX") || Exists("s.map")) << which;
  }
}

TEST_F(StartupLink, InitialisationAndFinalisationRoutines) {
  Write("start.o", StartupObject(true));
  Write("s.prm", "LINK s.abs\nNAMES start.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n"
                 "  RAM = READ_WRITE 0x1000 TO 0x17FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                 "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x40\nMAPFILE STARTUP_STRUCT\n");
  testsupport::RunResult run = Link({"s.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  // ROM: .fini (finiA at 0x8000), .init (_Startup 0x8002, main 0x8006, initA 0x8008), .startData at 0x800A
  // with room for one routine of each kind.
  AbsImage image(Read("s.abs"));
  ASSERT_TRUE(image.valid);
  EXPECT_EQ(image.entry, 0x8002u);
  EXPECT_EQ(Hex(image.Loaded(0x8002, 4)), "CE800A3F");
  EXPECT_EQ(Hex(image.Loaded(0x800A, 29)), "00"       // flags
                                           "8006"     // main
                                           "116B"     // stackOffset
                                           "01"       // nofZeroOuts
                                           "801D"     // pZeroOut
                                           "8027"     // toCopyDownBeg
                                           "00"       // nofLibInits
                                           "8021"     // libInits
                                           "01"       // nofInitBodies
                                           "8023"     // initBodies
                                           "01"       // nofFiniBodies
                                           "8025"     // finiBodies
                                           "1000012C" // the range
                                           "FFFF"     // the end of the library table
                                           "8008"     // initA
                                           "8000");   // finiA
  Lines startup = Block(Read("s.map"), "STARTUP SECTION");
  ASSERT_EQ(startup.size(), 18u);
  EXPECT_EQ(startup[13], "  int      nofInitBodies  1");
  EXPECT_EQ(startup[14], "  _Cpp     *initBodies    0x8023");
  EXPECT_EQ(startup[15], "  int      nofFiniBodies  1");
  EXPECT_EQ(startup[16], "  _Cpp     *finiBodies    0x8025");
}

// An assembler's section of initial values placed in RAM, in a program with startup data: the assembler
// makes it read-only data (it cannot know where the section will lie), and the linker wrote its values
// only at their RAM address (where a device does not keep them) while the zero-out table cleared them, so
// that the startup code left Var1 = 0. The values go into the copy-down data, with the fix-ups of their
// addresses, and nothing is written at the RAM address; the tables, replayed over RAM that holds anything,
// leave each variable as its source says. The same for each assembler.
TEST_F(StartupLink, AnAssemblersInitialValuesInRamAreCopiedDown) {
  const struct {
    const char *assembler;
    uint16_t machine;
    const char *load; // an instruction that reads Var1+2
  } cases[] = {
      {"acorla", CORLA, "LDAA Var1+2"}, {"apindar", PINDAR, "LDA Var1+2"}, {"asabik", SABIK, "LDA Var1+2"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.assembler);
    Write("start.o", StartupDataObject(c.machine));
    Write("m.asm", std::string("        XDEF _Startup, main\nCode:   SECTION\n_Startup:\nmain:   ") + c.load +
                       "\nLoop:   BRA Loop\nIData:  SECTION\nVar1:   DC.B 1,2,3\nPtr:    DC.W Var1+1\n"
                       "Vars:   SECTION\nCount:  DS.B 2\nMore:   SECTION\nVar2:   DC.B $7E\n");
    ASSERT_EQ(Run(c.assembler, {"-F2", "m.asm"}).status, 0);
    Write(
        "s.prm",
        "LINK s.abs\nNAMES start.o m.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n"
        "  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
        "  DEFAULT_RAM, IData, Vars, More INTO RAM;\nEND\nSTACKSIZE 0x20\nENTRIES m.o:* END\nMAPFILE ALL\n");
    testsupport::RunResult run = Link({"s.prm"});
    ASSERT_EQ(run.status, 0) << run.out;
    AbsImage image(Read("s.abs"));
    ASSERT_TRUE(image.valid);
    // Var1 at 0x1000, Ptr at 0x1003, Count at 0x1005, Var2 at 0x1007: nothing of it in the file.
    ASSERT_EQ(image.SymbolValue("Var2"), 0x1007u);
    EXPECT_EQ(image.Loaded(0x1000, 1), "");
    std::map<uint32_t, uint8_t> ram;
    for (uint32_t a = 0x1000; a < 0x1100; ++a)
      ram[a] = 0xA5;
    ASSERT_EQ(ReplayStartup(image, ram), "");
    std::string values;
    for (uint32_t a = 0x1000; a < 0x1008; ++a)
      values += static_cast<char>(ram[a]);
    EXPECT_EQ(Hex(values), "010203"
                           "1001"
                           "0000"
                           "7E");
    Lines copyDown = Block(Read("s.map"), "COPYDOWN SECTION");
    ASSERT_GE(copyDown.size(), 6u);
    EXPECT_NE(copyDown[2].find("---- SIZE       5 ---"), std::string::npos) << copyDown[2];
    EXPECT_EQ(copyDown[3], "Name of initialized Object : IData");
  }
}

// A copy-down block carries 255 bytes at most (its size member has one byte): a section of initial values
// that is longer goes out in slices, and a block may end inside a relocated field (here an unnamed DC.W or
// DC.L after a labelled run of bytes). The link failed there with L1908, twice: each slice patched only the
// fields that begin in it, and a field cut by the block's end did not fit its bytes. Every part of a field
// holds the whole field's value, wherever the block ends in it.
TEST_F(StartupLink, ACopyDownBlockMayEndInsideAField) {
  const struct {
    const char *assembler;
    uint16_t machine;
    const char *directive;
    uint32_t size;   // of the field
    uint32_t inside; // bytes of the field in the first block
  } cases[] = {
      {"acorla", CORLA, "DC.W", 2, 1}, {"acorla", CORLA, "DC.L", 4, 1}, {"acorla", CORLA, "DC.L", 4, 2},
      {"acorla", CORLA, "DC.L", 4, 3}, {"acorla", CORLA, "DC.W", 2, 2}, {"apindar", PINDAR, "DC.W", 2, 1},
      {"asabik", SABIK, "DC.W", 2, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.assembler) + " " + c.directive + " with " + std::to_string(c.inside) +
                 " byte(s) in the first block");
    uint32_t lead = 255 - c.inside;
    Write("start.o", StartupDataObject(c.machine));
    Write("m.asm", "        XDEF _Startup, main\nCode:   SECTION\n_Startup:\nmain:   NOP\nLoop:   BRA Loop\n"
                   "Fns:    SECTION\nF35:    NOP\n        RTS\nIDat1:  SECTION\nK28:    DCB.B " +
                       std::to_string(lead) + ",$D2\n        " + c.directive +
                       "  F35+1\n        DC.B  $EA\n");
    ASSERT_EQ(Run(c.assembler, {"-F2", "m.asm"}).status, 0);
    Write("s.prm", "LINK s.abs\nNAMES start.o m.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x8FFF;\n"
                   "  RAM = READ_WRITE 0x1000 TO 0x13FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                   "  IDat1, DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nENTRIES m.o:* END\n");
    testsupport::RunResult run = Link({"s.prm"});
    ASSERT_EQ(run.status, 0) << run.out;
    AbsImage image(Read("s.abs"));
    ASSERT_TRUE(image.valid);
    uint32_t target = image.SymbolValue("F35");
    ASSERT_NE(target, 0xFFFFFFFFu);
    std::map<uint32_t, uint8_t> ram;
    for (uint32_t a = 0x1000; a < 0x1400; ++a)
      ram[a] = 0xA5;
    ASSERT_EQ(ReplayStartup(image, ram), "");
    std::string field, want;
    for (uint32_t i = 0; i < c.size; ++i) {
      field += static_cast<char>(ram[0x1000 + lead + i]);
      want += static_cast<char>((target + 1) >> (8 * (c.size - 1 - i)));
    }
    EXPECT_EQ(Hex(field), Hex(want));
    EXPECT_EQ(ram[0x1000 + lead - 1], 0xD2);
    EXPECT_EQ(ram[0x1000 + lead + c.size], 0xEA);
  }
}

} // namespace
