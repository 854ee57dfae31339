// The startup data linked end to end: an input (as a compiler writes one, object by object) that defines
// the runtime's _startupData with its type in DWARF 2, the functions _Startup and main, and a 300-byte
// initialised variable in RAM whose value the startup code copies down from ROM.
#include "absimage.h"
#include "objgen.h"
#include "tool_run.h"

namespace {

using namespace objgen;

// struct _tagStartup as the runtime declares it, every pointer 2 bytes:
//   unsigned char flags; void (*main)(); unsigned stackOffset; unsigned char nofZeroOuts;
//   struct _Range { unsigned beg, size; } *pZeroOut; struct _Copy { unsigned char size; unsigned dest; }
//   *toCopyDownBeg; unsigned char nofLibInits; struct _LibInit { unsigned startup; } *libInits;
//   unsigned char nofInitBodies; struct _Cpp { unsigned initFunc; } *initBodies; unsigned char
//   nofFiniBodies; struct _Cpp *finiBodies;
// 19 bytes; a zero-out entry is 4 bytes, a library entry 2, a routine entry 2, a copy-down header 3.
// Damage to the layout, for the tests of damaged inputs.
enum class Damage { None, TypePastUnit, PointerToItself, ZeroSizeCount };

Dwarf2 StartupType(Damage damage = Damage::None) {
  Dwarf2 d;
  d.CompileUnit("start.c");
  uint32_t u8 = d.BaseType("unsigned char", damage == Damage::ZeroSizeCount ? 0 : 1);
  uint32_t u16 = d.BaseType("unsigned int", 2);
  auto structure = [&](const char *name, uint32_t size,
                       std::initializer_list<std::tuple<const char *, uint32_t, uint32_t>> members) {
    uint32_t s = d.Structure(name, size);
    for (const auto &[member, offset, type] : members)
      d.Ref(d.Member(member, offset), type);
    d.EndChildren();
    return s;
  };
  auto pointer = [&](uint32_t to) {
    uint32_t p = d.Pointer(2);
    d.Ref(p, to);
    return p;
  };
  uint32_t range = pointer(structure("_Range", 4, {{"beg", 0, u16}, {"size", 2, u16}}));
  uint32_t copy = pointer(structure("_Copy", 3, {{"size", 0, damage == Damage::TypePastUnit ? 0x7000 : u8},
                                                 {"dest", 1, u16}}));
  if (damage == Damage::PointerToItself)
    d.Ref(copy, copy);
  uint32_t library = pointer(structure("_LibInit", 2, {{"startup", 0, u16}}));
  uint32_t routine = pointer(structure("_Cpp", 2, {{"initFunc", 0, u16}}));
  uint32_t function = d.Pointer(2);
  uint32_t startup = structure("_tagStartup", 19,
                               {{"flags", 0, u8},
                                {"main", 1, function},
                                {"stackOffset", 3, u16},
                                {"nofZeroOuts", 5, u8},
                                {"pZeroOut", 6, range},
                                {"toCopyDownBeg", 8, copy},
                                {"nofLibInits", 10, u8},
                                {"libInits", 11, library},
                                {"nofInitBodies", 13, u8},
                                {"initBodies", 14, routine},
                                {"nofFiniBodies", 16, u8},
                                {"finiBodies", 17, routine}});
  d.Ref(d.Variable("_startupData", 0), startup);
  d.EndChildren();
  return d;
}

// The 300 bytes of the variable: 0, 1, ... 255, 0, 1, ... 43.
std::string TableBytes() {
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes += static_cast<char>(i & 0xFF);
  return bytes;
}

// With `routines`, the input also has an initialisation routine (in .init) and a finalisation routine
// (in .fini), 2 bytes each.
std::string StartupObject(bool routines = false, Damage damage = Damage::None) {
  ElfObject o;
  o.producer = 'C';
  // _Startup loads the address of _startupData (CE hi lo), then 3F; main is a word holding table's address.
  uint32_t code = o.Code("CODE", std::string("\xCE\x00\x00\x3F\x00\x00", 6));
  uint32_t data = o.Data("DATA", TableBytes());
  uint32_t startData = o.Data("SDATA", std::string(19, '\0'));
  if (routines) {
    o.Sym("initA", FUNC, GLOBAL, static_cast<uint16_t>(o.Code(".init", std::string(2, '\x3D'))), 0, 2);
    o.Sym("finiA", FUNC, GLOBAL, static_cast<uint16_t>(o.Code(".fini", std::string(2, '\x3D'))), 0, 2);
  }
  Dwarf2 d = StartupType(damage);
  o.AddSection({".debug_info", PROGBITS, 0, 0, d.Info()});
  o.AddSection({".debug_abbrev", PROGBITS, 0, 0, d.Abbrev()});
  o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 4);
  o.Sym("main", FUNC, GLOBAL, static_cast<uint16_t>(code), 4, 2);
  uint32_t table = o.Sym("table", OBJECT, GLOBAL, static_cast<uint16_t>(data), 0, 300);
  uint32_t variable = o.Sym("_startupData", OBJECT, GLOBAL, static_cast<uint16_t>(startData), 0, 19);
  o.AddRelocation(code, 1, variable, 1, 0x000F);
  o.AddRelocation(code, 4, table, 1, 0x000F);
  return o.Build();
}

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
  std::string table = TableBytes();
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
  for (Damage damage : {Damage::TypePastUnit, Damage::PointerToItself, Damage::ZeroSizeCount}) {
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

} // namespace
