// Assembly and linking end to end: Corla sources assembled by acorla, linked by the linker, and the
// absolute file, its S-record twin and the map file read back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <regex>

#include "Assemble/writers/relocation_kinds.h"
#include "absimage.h"
#include "debugprogram.h"
#include "objgen.h"
#include "tool_run.h"

namespace {

// What L1907 adds for a 16-bit address of the small model that names an address above 0xFFFF.
const char *const kBeyondSixteenBits =
    ": a 16-bit address of the small memory model reaches 0 to 0xFFFF only: place that section below "
    "0x10000, or assemble every file with -Mb for the banked model";

// L1136: a section of the small model placed (in part) above 0xFFFF.
std::string SectionBeyond(const std::string &section, const std::string &range, const std::string &segment,
                          const std::string &wider = "-Mb for the banked model") {
  return "ERROR L1136: Section " + section + " lies at " + range + " in segment " + segment +
         ": the 16-bit addresses of the small memory model reach 0 to 0xFFFF only; place it in a segment "
         "below 0x10000, or assemble every file with " +
         wider;
}

// A number as hexadecimal digits, two for each of its `bytes` bytes.
std::string HexDigits(uint32_t value, int bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", 2 * bytes, static_cast<unsigned>(value));
  return text;
}

const char *kSourceA = "  XDEF _Startup\n  XREF Data2\n_Startup: JMP Data2\n";
const char *kSourceB = "  XDEF Data2\nData2: DC.B 170, 85\n";

std::string Parameters(const std::string &names, const std::string &rom = "0x8000 TO 0x80FF",
                       const std::string &map = "ALL") {
  return "LINK t.abs\nNAMES " + names + " END\nSEGMENTS\n  ROM = READ_ONLY " + rom +
         ";\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM "
         "INTO "
         "RAM;\nEND\nSTACKSIZE 0x20\nVECTOR 0 _Startup\nMAPFILE " +
         map + "\n";
}

class AssembleAndLink : public ToolRun {
protected:
  void SetUp() override {
    if (!testsupport::FileExists(testsupport::BinPath("acorla")))
      GTEST_SKIP() << "acorla is not built";
    Write("a.asm", kSourceA);
    Write("b.asm", kSourceB);
    testsupport::RunResult run = Assemble({"a.asm", "b.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
  }
  // The records of the twin after its S0 record.
  Lines Records(const std::string &name) const {
    Lines lines = LinesOf(Read(name));
    if (!lines.empty() && lines.front().compare(0, 2, "S0") == 0)
      lines.erase(lines.begin());
    return lines;
  }
};

TEST_F(AssembleAndLink, TwoObjectsGiveTheAbsoluteFileItsTwinAndTheMap) {
  Write("t.prm", Parameters("a.o b.o"));
  testsupport::RunResult run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(
      Numbered(run.out),
      (Lines{"INFORMATION L4004: Linking " + (dir / "t.prm") + " as ELF/DWARF format link parameter file",
             "WARNING L1107: _startupData not found", "WARNING L1116: Function main not found",
             "INFORMATION L1038: Success. Executable file written to " + (dir / "t.abs")}));

  AbsImage image(Read("t.abs"));
  ASSERT_TRUE(image.valid);
  EXPECT_TRUE(image.bigEndian);
  EXPECT_EQ(image.bytes[4], 1); // ELFCLASS32
  EXPECT_EQ(image.type, 2);
  EXPECT_EQ(image.machine, 53);
  EXPECT_EQ(image.entry, 0x8000u);
  EXPECT_EQ(image.phoff, 52u);
  // _Startup's jump holds Data2's address; the vector holds _Startup's.
  EXPECT_EQ(Hex(image.Loaded(0x8000, 5)), "068003AA55");
  EXPECT_EQ(Hex(image.Loaded(0xFFFE, 2)), "8000");
  EXPECT_EQ(image.SymbolValue("_Startup"), 0x8000u);
  EXPECT_EQ(image.SymbolValue("Data2"), 0x8003u);
  ASSERT_NE(image.Find(".debug_info"), nullptr);
  if (testsupport::FileExists("/usr/bin/readelf")) {
    testsupport::RunResult readelf = testsupport::RunProgram("/usr/bin/readelf", {"-a", "-W", dir / "t.abs"});
    EXPECT_EQ(readelf.status, 0);
    EXPECT_EQ(readelf.err, "");
  }

  EXPECT_EQ(Records("t.SX"), (Lines{"S1088000068003AA55EF", "S105FFFE80007D", "S90380007C"}));

  std::string map = Read("t.map");
  EXPECT_EQ(Block(map, "TARGET SECTION"),
            (Lines{"TARGET SECTION", std::string(81, '-'), "Processor   : Corla", "Memory Model: SMALL",
                   "File Format : ELF\\Dwarf 2.0"}));
  EXPECT_EQ(
      Block(map, "SECTION-ALLOCATION SECTION"),
      (Lines{"SECTION-ALLOCATION SECTION",
             "Section Name                    Size  Type     From       To       Segment",
             std::string(81, '-'), ".init                              3     R     0x8000     0x8002   ROM",
             "b_SEC000000                        2     R     0x8003     0x8004   ROM",
             ".stack                            32   R/W     0x1000     0x101f   RAM",
             ".vectSeg0_vect                     2     R     0xfffe     0xffff   .vectSeg0"}));
  EXPECT_EQ(Block(map, "VECTOR-ALLOCATION SECTION"),
            (Lines{"VECTOR-ALLOCATION SECTION", "    Address     InitValue   InitFunction",
                   std::string(81, '-'), "     0XFFFE        0X8000   _Startup"}));
  // _Startup's whole section went into .init with it.
  EXPECT_NE(
      map.find("SECTION: \".init\"\n  _SEC000000 _Startup \nSECTION: \"b_SEC000000\"\n  _SEC000000 Data2 \n"),
      std::string::npos)
      << map;
  EXPECT_EQ(Block(map, "STARTUP SECTION"),
            (Lines{"STARTUP SECTION", std::string(81, '-'), "Entry point : 0x8000 (_Startup)"}));
  EXPECT_NE(
      map.find("\nNumber of blocks to be downloaded: 2\nTotal size of all blocks to be downloaded: 5\n"),
      std::string::npos)
      << map;
  // Every section heading, in the map's order.
  size_t at = 0;
  for (const char *heading :
       {"\nPROGRAM \"t.abs\"\n", "TARGET SECTION", "FILE SECTION", "STARTUP SECTION",
        "SECTION-ALLOCATION SECTION", "VECTOR-ALLOCATION SECTION", "OBJECT-ALLOCATION SECTION",
        "SECTION USE IN OBJECT-ALLOCATION SECTION", "UNUSED-OBJECTS SECTION", "COPYDOWN SECTION",
        "OBJECT-DEPENDENCIES SECTION", "STATISTIC SECTION"}) {
    size_t found = map.find(heading, at);
    EXPECT_NE(found, std::string::npos) << heading;
    at = found == std::string::npos ? at : found;
  }

  // SRECORD chooses the twin's name and record type.
  run = Link({"t.prm"}, {{"SRECORD", "S2"}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Records("t.S2"), (Lines{"S209008000068003AA55EE", "S20600FFFE80007C", "S8040080007B"}));
}

// The object dependencies of the map: each object once per user, in the order first used; names wrap before a
// line reaches 80 characters, and a user whose name leaves no room begins its list on the next line.
TEST_F(AssembleAndLink, MapListsWhatEachObjectUses) {
  const std::string longName =
      "AN_OBJECT_NAME_SO_LONG_THAT_THE_NAMES_IT_USES_BEGIN_ON_THE_NEXT_LINE_OF_THE_MAP";
  Write("a.asm", "  XDEF _Startup\n  XREF Data2\n  XDEF " + longName +
                     "\nCode: SECTION\n_Startup: JSR Second\n JSR Third\n JSR Second\n LDAA Data2\n RTS\n"
                     "Second: JSR " +
                     longName + "\n RTS\nThird: NOP\n RTS\n" + longName +
                     ": JSR Third\n JSR Second\n JSR Helper_with_a_name_of_thirty_chars\n"
                     " JSR Another_helper_with_a_longer_name\n JSR Third\n RTS\n"
                     "Helper_with_a_name_of_thirty_chars: RTS\nAnother_helper_with_a_longer_name: RTS\n");
  testsupport::RunResult run = Assemble({"a.asm"});
  ASSERT_EQ(run.status, 0) << run.out;
  Write("t.prm", Parameters("a.o b.o"));
  run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string indent(32, ' ');
  EXPECT_EQ(
      Block(Read("t.map"), "OBJECT-DEPENDENCIES SECTION"),
      (Lines{"OBJECT-DEPENDENCIES SECTION", std::string(81, '-'),
             "Code                      USES Second Third Data2 ", indent + longName + " ",
             indent + "Helper_with_a_name_of_thirty_chars ", indent + "Another_helper_with_a_longer_name ",
             "_Startup                  USES Second Third Data2 ",
             "Second                    USES " + longName + " ", longName + " USES ",
             indent + "Third Second ", indent + "Helper_with_a_name_of_thirty_chars ",
             indent + "Another_helper_with_a_longer_name "}));
}

TEST_F(AssembleAndLink, VariantsOfTheSameLink) {
  Write("t.prm", Parameters("a.o b.o"));
  ASSERT_EQ(Link({"t.prm"}).status, 0);
  std::string abs = Read("t.abs"), twin = Read("t.SX");

  // b.o as the member of an ELF archive: the same files.
  Write("lib.a", objgen::Archive({{"/", std::string(4, '\0')}, {objgen::GnuName("b.o"), Read("b.o")}}));
  Write("t.prm", Parameters("a.o lib.a"));
  testsupport::RunResult run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Read("t.abs") == abs);
  EXPECT_EQ(Read("t.SX"), twin);

  // -S: the same code and symbols, no debug information.
  Write("t.prm", Parameters("a.o b.o"));
  run = Link({"-S", "t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage stripped(Read("t.abs"));
  ASSERT_TRUE(stripped.valid);
  EXPECT_EQ(Hex(stripped.Loaded(0x8000, 5)), "068003AA55");
  EXPECT_EQ(Hex(stripped.Loaded(0xFFFE, 2)), "8000");
  EXPECT_EQ(stripped.SymbolValue("Data2"), 0x8003u);
  for (const std::string &name : stripped.SectionNames())
    EXPECT_NE(name.compare(0, 6, ".debug"), 0) << name;
  EXPECT_EQ(Read("t.SX"), twin);

  // MAPFILE NONE: no map file.
  std::filesystem::remove(dir / "t.map");
  Write("t.prm", Parameters("a.o b.o", "0x8000 TO 0x80FF", "NONE"));
  run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(Exists("t.map"));
  EXPECT_EQ(run.out.find("Generating MAP file"), std::string::npos);
  EXPECT_TRUE(Read("t.abs") == abs);
}

TEST_F(AssembleAndLink, FailuresLeaveNoOutput) {
  struct Case {
    const char *what;
    std::string parameters;
    std::string error;
  };
  const Case cases[] = {
      {"an undefined symbol", Parameters("a.o"), "ERROR L1822: Symbol Data2 in file a.o is undefined"},
      {"a segment too small", Parameters("a.o b.o", "0x8000 TO 0x8003"),
       "ERROR L1102: Out of allocation space in segment ROM at address 0X8003: section _SEC000000 of b.o "
       "needs 2 "
       "bytes, the segment has 1 byte left there; make the segment larger or place sections in another one"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write("t.prm", c.parameters);
    testsupport::RunResult run = Link({"t.prm"});
    EXPECT_NE(run.status, 0);
    Lines numbered = Numbered(run.out);
    ASSERT_FALSE(numbered.empty());
    EXPECT_EQ(numbered.back(), c.error) << run.out;
    EXPECT_EQ(std::count_if(numbered.begin(), numbered.end(),
                            [](const std::string &line) { return line.compare(0, 5, "ERROR") == 0; }),
              1);
    for (const char *output : {"t.abs", "t.SX", "t.map"})
      EXPECT_FALSE(Exists(output)) << output;
  }
}

// A link whose absolute file, twin or map file would be written over a file it reads fails before it writes
// anything, and every input stays as it was.
TEST_F(AssembleAndLink, OutputsNeverOverwriteInputs) {
  std::string body = Parameters("a.o b.o").substr(std::string("LINK t.abs\n").size());
  const struct {
    const char *parameterFile;
    std::string text;
    const char *overwritten;
  } cases[] = {
      {"x.map", "LINK x.abs\n" + body, "x.map"},
      {"x.SX", "LINK x.abs\n" + body, "x.SX"},
      {"o.prm", "LINK a.o\n" + body, "a.o"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.parameterFile);
    Write(c.parameterFile, c.text);
    std::string before = Read(c.overwritten);
    testsupport::RunResult run = Link({c.parameterFile});
    EXPECT_EQ(run.status, 1) << run.out;
    Lines numbered = Numbered(run.out);
    ASSERT_FALSE(numbered.empty()) << run.out;
    EXPECT_EQ(numbered.back(), std::string("FATAL L1051: Can't proceed. The output file ") + dir.path() +
                                   "/" + c.overwritten + " is an input of the link");
    EXPECT_EQ(Read(c.overwritten), before);
    for (const char *output : {"x.abs", "a.abs", "x.map", "o.map", "a.SX", "x.SX"})
      EXPECT_TRUE(!Exists(output) || std::string(output) == c.overwritten) << output;
    std::filesystem::remove(dir / c.parameterFile);
  }
}

// A vector in a segment that no PLACEMENT line names: its PT_LOAD and its map line cover the vector's bytes
// only, not the segment from its start.
TEST_F(AssembleAndLink, VectorInASegmentOfItsOwn) {
  Write("v.prm", "LINK t.abs\nNAMES a.o b.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0x80FF;\n"
                 "  RAM = READ_WRITE 0x1000 TO 0x10FF;\n  VEC = READ_ONLY 0xFF00 TO 0xFFFF;\nEND\n"
                 "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\n"
                 "VECTOR 0 _Startup\nMAPFILE ALL\n");
  testsupport::RunResult run = Link({"v.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("t.abs"));
  std::vector<std::string> loads;
  for (const AbsImage::Program &p : image.programs)
    if (p.type == 1 && p.filesz != 0)
      loads.push_back(Hex(std::string{static_cast<char>(p.vaddr >> 8), static_cast<char>(p.vaddr),
                                      static_cast<char>(p.filesz >> 8), static_cast<char>(p.filesz)}));
  EXPECT_EQ(loads, (Lines{"80000005", "FFFE0002"})); // _Startup and Data2, then the vector
  EXPECT_EQ(Hex(image.Loaded(0xFFFE, 2)), "8000");
  EXPECT_NE(Read("t.map").find("VEC_vect                           2     R     0xfffe     0xffff   VEC\n"),
            std::string::npos)
      << Read("t.map");
}

// A section that the source places at an address (ORG) is written there, with its fix-ups.
TEST_F(AssembleAndLink, SectionsTheSourcePlacesAtAnAddress) {
  Write("org.asm", "  XDEF _Startup, vec\nCode: SECTION\n_Startup: RTS\n  ORG $FFFA\n  DC.W $1111\n"
                   "vec: DC.W _Startup\n");
  ASSERT_EQ(Assemble({"org.asm"}).status, 0);
  Write("org.prm", "LINK org.abs\nNAMES org.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                   "  RAM = READ_WRITE 0x800 TO 0x8FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                   "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n");
  testsupport::RunResult run = Link({"org.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Records("org.SX"), (Lines{"S104C0003DFE", "S107FFFA1111C0001D", "S903C0003C"}));
  AbsImage image(Read("org.abs"));
  EXPECT_EQ(Hex(image.Loaded(0xFFFA, 4)), "1111C000");
  EXPECT_EQ(image.SymbolValue("vec"), 0xFFFCu);
}

// A direct (8-bit) address of a variable of a SHORT section that the parameter file places: the link once
// took the low byte of an address above 0xFF and reported success. At 0xFF every form links; at 0x100 each
// direct address fails the link, naming the object, its section and the variable, and nothing is written.
// So does the variable as a one-byte index offset (the Corla's 9-bit signed offset, the Pindar's and the
// Sabik's unsigned byte of n,X, n,SP and MOV dd,X+), which linked as Flag-$100,X or $00,X.
// The bytes that take a byte of an address on purpose (an immediate, LOW, a data byte) and a direct
// address or index offset with a negative constant link at 0x100 as they always did.
class DirectPage : public ToolRun {
protected:
  // Links into <name>.abs with the variables at one address.
  static std::string Parameters(const std::string &name, uint32_t variables) {
    std::string at = "0x" + HexText(variables);
    return "LINK " + name +
           ".abs\nNAMES main.o vars.o END\nSEGMENTS\n  ROM = READ_ONLY 0xE000 TO 0xE0FF;\n"
           "  ZP = READ_WRITE " +
           at + " TO " + at +
           ";\n  RAM = READ_WRITE 0x0200 TO 0x02FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  Vars INTO "
           "ZP;\n"
           "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nVECTOR 0 _Startup\n";
  }
  static std::string HexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
  }
  // Links t.prm into t.abs: the link fails with `errors` and writes nothing, or links and loads `bytes`
  // (hexadecimal) at `at`. The absolute file is removed afterwards.
  void ExpectLink(const Lines &errors, const std::string &bytes, uint32_t at) {
    testsupport::RunResult run = Link({"t.prm"});
    EXPECT_EQ(Errors(run.out), errors) << run.out;
    EXPECT_EQ(Exists("t.abs"), errors.empty());
    if (errors.empty()) {
      EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(at, static_cast<uint32_t>(bytes.size() / 2))), bytes);
    }
    std::filesystem::remove(dir / "t.abs");
  }
};

TEST_F(DirectPage, AnAddressAboveTheDirectPageFailsTheLink) {
  struct Family {
    const char *assembler;
    const char *import;  // the directive that imports a variable of a SHORT section
    std::string checked; // direct addresses of Flag
    std::string free;    // bytes of Flag on purpose, and a direct address with a negative constant
    std::string checkedAtFF;
    std::string freeAtFF;
    std::string freeAt100;
    std::vector<uint32_t> overflowOffsets; // of the checked fields in Code
  };
  const Family families[] = {
      {"acorla",
       "XREFB",
       "_Startup: LDAA Flag\n BSET Flag,#$04\n BRSET Flag,#$01,_Startup\n STAA Flag\n LDAA Flag,X\n",
       " LDAA #Flag\n LDAA Flag-1\n DC.B Flag\n LDAA Flag-1,X\n",
       // LDAA $FF; BSET $FF,#4; BRSET $FF,#1 back to 0 (from 9: -9); STAA $FF; LDAA $FF,X
       "96FF4CFF044EFF01F75AFFA6E0FF",
       // LDAA #$FF; LDAA $FE; $FF; LDAA $FE,X
       "86FF96FEFFA6E0FE",
       "860096FF00A6E0FF",
       {1, 3, 6, 10, 12}},
      {"apindar",
       "XREF.B",
       "_Startup: CLR Flag\n BSET 3,Flag\n BRSET 2,Flag,_Startup\n MOV #1,Flag\n LDHX Flag\n"
       " LDA Flag,X\n LDA Flag,SP\n MOV Flag,X+\n",
       " LDA #LOW(Flag)\n LDA Flag-1\n DC.B Flag\n LDA Flag-1,X\n",
       // CLR $FF; BSET 3,$FF; BRSET 2,$FF back to 0 (from 7: -7); MOV #1,$FF; LDHX $FF; LDA $FF,X;
       // LDA $FF,SP; MOV $FF,X+
       "3FFF16FF04FFF96E01FF55FFE6FF9EE6FF5EFF",
       // LDA #$FF; LDA $FE; $FF; LDA $FE,X
       "A6FFB6FEFFE6FE",
       "A600B6FF00E6FF",
       {1, 3, 5, 9, 11, 13, 16, 18}},
      // The Sabik assembler (the Pindar's layer without MOV and LDHX); its linker back end has a rule of its
      // own.
      {"asabik",
       "XREF.B",
       "_Startup: CLR Flag\n BSET 3,Flag\n BRSET 2,Flag,_Startup\n STA Flag\n LDA Flag,X\n",
       " LDA #LOW(Flag)\n LDA Flag-1\n DC.B Flag\n LDA Flag-1,X\n",
       // CLR $FF; BSET 3,$FF; BRSET 2,$FF back to 0 (from 7: -7); STA $FF; LDA $FF,X
       "3FFF16FF04FFF9B7FFE6FF",
       "A6FFB6FEFFE6FE",
       "A600B6FF00E6FF",
       {1, 3, 5, 8, 10}},
  };
  // The direct-page import alone makes the addresses direct: a variable of an ordinary section imported so
  // overflows the same way, and its message must not send the user to look for a SECTION SHORT.
  for (const char *vars : {"SECTION SHORT", "SECTION"}) {
    for (const Family &f : families) {
      SCOPED_TRACE(std::string(f.assembler) + ", Vars: " + vars);
      std::string head = "  XDEF _Startup\n  " + std::string(f.import) + " Flag\nCode: SECTION\n";
      Write("vars.asm", std::string("  XDEF Flag\nVars: ") + vars + "\nFlag: DS.B 1\n");
      Write("main.asm", head + f.checked + f.free);
      testsupport::RunResult assembled = Run(f.assembler, {"-F2", "main.asm", "vars.asm"});
      ASSERT_EQ(assembled.status, 0) << assembled.out;

      Write("t.prm", Parameters("fits", 0xFF));
      testsupport::RunResult run = Link({"t.prm"});
      ASSERT_EQ(run.status, 0) << run.out;
      AbsImage image(Read("fits.abs"));
      std::string all = f.checkedAtFF + f.freeAtFF;
      EXPECT_EQ(Hex(image.Loaded(0xE000, static_cast<uint32_t>(all.size() / 2))), all);

      Write("t.prm", Parameters("over", 0x100));
      run = Link({"t.prm"});
      EXPECT_NE(run.status, 0) << run.out;
      Lines overflows;
      // Direct addresses are of type 6; the Corla's 9-bit offset (LDAA Flag,X at 12) is a plain address, and
      // its message is the offset's.
      for (uint32_t offset : f.overflowOffsets) {
        bool nineBits = std::string(f.assembler) == "acorla" && offset == 12;
        overflows.push_back(
            "ERROR L1907: Fixup overflow in section Code of main.o, to Flag (at 0X100 in section "
            "Vars of vars.o) type " +
            std::string(nineBits ? "1" : "6") + ", at offset 0X" + HexText(offset) +
            (nineBits
                 ? ": a 9-bit indexed offset reaches -256 to 255, and this one would be 256: place the "
                   "section of Flag below 0x100, or give the operand a 16-bit offset (>Flag,X)"
                 : ": a variable reached by direct addressing (a SECTION SHORT's, or one imported with "
                   "XREFB or XREF.B), 8 bits: place its section below 0x100 (PLACEMENT <section> INTO <a "
                   "segment below 0x100>)"));
      }
      EXPECT_EQ(Errors(run.out), overflows) << run.out;
      for (const char *name : {"over.abs", "over.SX", "over.map"})
        EXPECT_FALSE(Exists(name)) << name;

      Write("main.asm", head + "_Startup:\n" + f.free);
      assembled = Run(f.assembler, {"-F2", "main.asm"});
      ASSERT_EQ(assembled.status, 0) << assembled.out;
      Write("t.prm", Parameters("free", 0x100));
      run = Link({"t.prm"});
      ASSERT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(Hex(AbsImage(Read("free.abs")).Loaded(0xE000, static_cast<uint32_t>(f.freeAt100.size() / 2))),
                f.freeAt100);
    }
  }
}

// The overflow of a fix-up may be moved to another kind. Moved away from an error, the link goes on and
// writes the field patched with the value's low byte (a moved message once failed the link all the same: a
// warning followed by "0 error(s)" and nothing written, and when disabled nothing named the cause).
TEST_F(DirectPage, AMovedOverflowLinksWithTheTruncatedField) {
  const struct {
    const char *assembler;
    const char *import;
    const char *load;      // LDAA Flag / LDA Flag
    const char *truncated; // the bytes linked with Flag at 0x100
  } families[] = {{"acorla", "XREFB", "LDAA", "9600"}, {"apindar", "XREF.B", "LDA", "B600"}};
  const struct {
    const char *option;
    const char *shown; // the kind the overflow is told as ("" for not at all)
    bool links;
  } cases[] = {
      {"", "ERROR", false},
      {"-WmsgSe1907", "ERROR", false},
      {"-WmsgSw1907", "WARNING", true},
      {"-WmsgSi1907", "INFORMATION", true},
      {"-WmsgSd1907", "", true},
  };
  auto count = [](const std::string &out, const std::string &text) {
    Lines lines = LinesOf(out);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string &l) { return l.find(text) != l.npos; });
  };
  for (const auto &f : families) {
    Write("vars.asm", "  XDEF Flag\nVars: SECTION SHORT\nFlag: DS.B 1\n");
    Write("main.asm", "  XDEF _Startup\n  " + std::string(f.import) +
                          " Flag\nCode: SECTION\n_Startup: " + f.load + " Flag\n");
    testsupport::RunResult assembled = Run(f.assembler, {"-F2", "main.asm", "vars.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    Write("t.prm", Parameters("over", 0x100));
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(f.assembler) + " " + c.option);
      for (const char *name : {"over.abs", "over.SX", "over.map"})
        std::filesystem::remove(dir / name);
      std::vector<std::string> args{"t.prm"};
      if (*c.option)
        args.insert(args.begin(), c.option);
      testsupport::RunResult run = Link(args);
      EXPECT_EQ(run.status == 0, c.links) << run.out;
      if (*c.shown)
        EXPECT_EQ(count(run.out, std::string(c.shown) +
                                     " L1907: Fixup overflow in section Code of main.o, to "
                                     "Flag (at 0X100 in section Vars of vars.o) type 6"),
                  1)
            << run.out;
      else
        EXPECT_EQ(run.out.find("L1907"), std::string::npos) << run.out;
      EXPECT_EQ(run.out.find("Error occured while processing") == std::string::npos, c.links) << run.out;
      for (const char *name : {"over.abs", "over.SX", "over.map"})
        EXPECT_EQ(Exists(name), c.links) << name;
      if (c.links) {
        EXPECT_EQ(count(run.out, "*** 0 error(s)"), 1) << run.out;
        EXPECT_EQ(Hex(AbsImage(Read("over.abs")).Loaded(0xE000, 2)), f.truncated);
        EXPECT_NE(Read("over.SX").find(std::string("E000") + f.truncated), std::string::npos)
            << Read("over.SX");
      }
    }
  }
}

// A direct address whose constant part alone is beyond a byte (Flag+$100) can never lie in the direct page:
// it once kept the constant's low byte and linked to Flag itself without a word. Such an operand takes the
// extended form where the instruction has one, as a number above 0xFF does; a direct form that must stay
// (forced with "<", or a bit instruction of the Pindar) is told as truncated when assembled.
TEST_F(DirectPage, AConstantPartBeyondAByteTakesTheExtendedForm) {
  struct Family {
    const char *assembler;
    const char *import;
    std::string source;   // Flag+$100 and friends, at 0x80 when linked
    std::string bytes;    // the code linked
    std::string narrowed; // a direct form that stays: told
    const char *told;
  };
  const Family families[] = {
      // LDAA $0180 (extended); BSET $0180,#8 (extended); LDAA $FF (direct); LDAA $0180,X (16-bit offset, not
      // the 9-bit one that made it -$80); LDAA $80,X (9 bits)
      {"acorla", "XREFB",
       "_Startup: LDAA Flag+$100\n BSET Flag+$100,#8\n LDAA Flag+$7F\n LDAA Flag+$100,X\n LDAA Flag,X\n",
       "B60180"
       "1C018008"
       "96FF"
       "A6E20180"
       "A6E080",
       " LDAA <Flag+$100\n", "WARNING A12003: Value is truncated to one byte"},
      // LDA $0180 (extended); STA $FF (direct); LDA $0180,X (16-bit offset); LDA $80,X (8 bits)
      {"apindar", "XREF.B", "_Startup: LDA Flag+$100\n STA Flag+$7F\n LDA Flag+$100,X\n LDA Flag,X\n",
       "C60180"
       "B7FF"
       "D60180"
       "E680",
       " BSET 3,Flag+$100\n", "WARNING A13003: Value is truncated to one byte"},
      {"asabik", "XREF.B", "_Startup: LDA Flag+$100\n STA Flag+$7F\n LDA Flag+$100,X\n LDA Flag,X\n",
       "C60180"
       "B7FF"
       "D60180"
       "E680",
       " LDA <Flag+$100\n", "WARNING A13003: Value is truncated to one byte"},
  };
  for (const Family &f : families) {
    SCOPED_TRACE(f.assembler);
    std::string head = "  XDEF _Startup\n  " + std::string(f.import) + " Flag\nCode: SECTION\n";
    Write("vars.asm", "  XDEF Flag\nVars: SECTION SHORT\nFlag: DS.B 1\n");
    Write("main.asm", head + f.source);
    testsupport::RunResult assembled = Run(f.assembler, {"-F2", "main.asm", "vars.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    EXPECT_EQ(assembled.out.find("WARNING"), std::string::npos) << assembled.out;
    Write("t.prm", Parameters("long", 0x80));
    testsupport::RunResult run = Link({"t.prm"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Hex(AbsImage(Read("long.abs")).Loaded(0xE000, static_cast<uint32_t>(f.bytes.size() / 2))),
              f.bytes);

    Write("main.asm", head + "_Startup:\n" + f.narrowed);
    assembled = Run(f.assembler, {"-F2", "main.asm"});
    EXPECT_NE(assembled.out.find(f.told), std::string::npos) << assembled.out;
  }
}

// In the small model a 16-bit address names the first 64 KB only. A segment of the parameter file that starts
// below 0x10000 and ends above it once linked a variable or a routine placed beyond 0xFFFF with success, the
// field taking the address's low 16 bits (LDAA $0010 for a variable at 0x10010). Such a field now fails the
// link, naming its target, and so does one that names a segment wholly above 0xFFFF; the section placed there
// fails it too (L1136), named with its segment. Only the banked model has pages, whose addresses a 16-bit
// field takes in the page's window on purpose; and a segment that reaches beyond 0xFFFF with nothing placed
// there links as before.
TEST_F(DirectPage, SixteenBitAddressesBeyondTheFirst64KBFailTheLinkInTheSmallModel) {
  // FarSec starts with 16 bytes of padding when asked for.
  auto corla = [](bool pad) {
    return std::string("  XDEF _Startup\nCode: SECTION\n_Startup: LDAA Far\n LDX #Far\n RTS\n") +
           "FarSec: SECTION\n" + (pad ? "Pad: DS.B 16\n" : "") + "Far: DS.B 1\n";
  };
  auto pindar = [](bool pad) {
    return std::string("  XDEF _Startup\nCode: SECTION\n_Startup: JSR Far\n LDA Tab\n RTS\n") +
           "FarSec: SECTION\n" + (pad ? "Pad: DC.B 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n" : "") +
           "Far: RTS\nTab: DC.B 1\n";
  };
  auto overflow = [](const char *target, const char *at, const char *offset) {
    return std::string("ERROR L1907: Fixup overflow in section Code of m.o, to ") + target + " (at " + at +
           " in section FarSec of m.o) type 1, at offset " + offset + kBeyondSixteenBits;
  };
  struct Case {
    const char *what;
    const char *assembler;
    std::string source;
    const char *far; // FAR's range
    Lines errors;
    std::string bytes; // at 0xC000 when linked
    bool banked = false;
  };
  const Case cases[] = {
      {"a variable beyond 0xFFFF",
       "acorla",
       corla(true),
       "0xFFF0 TO 0x1004F",
       // Pad 0xFFF0..0xFFFF, Far at 0x10000
       {SectionBeyond("FarSec of m.o", "0XFFF0 to 0X10000", "FAR"), overflow("Far", "0X10000", "0X1"),
        overflow("Far", "0X10000", "0X4")},
       ""},
      {"code and a constant beyond 0xFFFF",
       "apindar",
       pindar(true),
       "0xFFF0 TO 0x1004F",
       // Pad 0xFFF0..0xFFFF, Far: RTS at 0x10000, Tab at 0x10001
       {SectionBeyond("FarSec of m.o", "0XFFF0 to 0X10001", "FAR"), overflow("Far", "0X10000", "0X1"),
        overflow("Tab", "0X10001", "0X4")},
       ""},
      // Code that only runs there, named by no 16-bit field, is refused all the same.
      {"code beyond 0xFFFF that nothing names",
       "apindar",
       "  XDEF _Startup\nCode: SECTION\n_Startup: LDHX #Pad\n RTS\nFarSec: SECTION\n"
       "Pad: DC.B 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0\n NOP\n",
       "0xFFF0 TO 0x1004F",
       {SectionBeyond("FarSec of m.o", "0XFFF0 to 0X10000", "FAR")},
       ""},
      // LDAA $FFF0; LDX #$FFF0; RTS
      {"a segment that reaches beyond, nothing there",
       "acorla",
       corla(false),
       "0xFFF0 TO 0x1004F",
       {},
       "B6FFF0CEFFF03D"},
      // JSR $FFF0; LDA $FFF1; RTS
      {"the same on the Pindar", "apindar", pindar(false), "0xFFF0 TO 0x1004F", {}, "CDFFF0C6FFF181"},
      // A page is the banked model's: the small model's 16-bit addresses do not reach it.
      {"a page in the small model",
       "acorla",
       corla(false),
       "0x308000 TO 0x30BFFF",
       {SectionBeyond("FarSec of m.o", "0X308000 to 0X308000", "FAR"), overflow("Far", "0X308000", "0X1"),
        overflow("Far", "0X308000", "0X4")},
       ""},
      // LDAA $8000; LDX #$8000; RTS: the address in the page's window
      {"a page in the banked model",
       "acorla",
       corla(false),
       "0x308000 TO 0x30BFFF",
       {},
       "B68000CE80003D",
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write("m.asm", c.source);
    testsupport::RunResult assembled =
        Run(c.assembler, c.banked ? Lines{"-F2", "-Mb", "m.asm"} : Lines{"-F2", "m.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    std::string qualifier = std::string(c.assembler) == "acorla" ? "READ_WRITE" : "READ_ONLY";
    Write("t.prm",
          "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n  FAR = " + qualifier +
              " " + c.far +
              ";\n  RAM = READ_WRITE 0x0080 TO 0x00FF;\nEND\nPLACEMENT\n  Code, DEFAULT_ROM INTO ROM;\n"
              "  FarSec INTO FAR;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n"
              "VECTOR ADDRESS 0xBFFE _Startup\n");
    ExpectLink(c.errors, c.bytes, 0xC000);
  }
}

// The Corla's indexed postbyte: a 5-bit offset (MOVB's and MOVW's indexed operands take no other) of a
// direct-page variable linked as the address's low five bits, 0,X for a variable at 0x80; and PAGE(label) as
// a 9-bit offset took the label's address bits in place of its page. The 5-bit offset now fails the link
// where the variable's address does not fit -16..15, and the page goes to the byte after the postbyte. The
// overflows of the short offsets and of a direct-page address out of the page once gave only their fix-up's
// type; they say what the field reaches, the value it was to hold and what to do, as the others do.
TEST_F(DirectPage, TheCorlasShortIndexedOffsetsTakeTheirValueOrFailTheLink) {
  struct Case {
    const char *what;
    std::string source;
    std::string segments; // placed: Vars INTO ZP, Banked INTO PG
    Lines errors;
    std::string bytes; // at 0xC000 when linked
    std::string pages = "0x308000 TO 0x30BFFF";
  };
  const std::string head = "  XDEF _Startup\nVars: SECTION SHORT\nFlag: DS.B 1\nBanked: SECTION\nNOP\n"
                           "Far: RTC\nCode: SECTION\n_Startup:\n";
  // The field, its reach, the value it was to hold and what to do.
  auto overflow = [](const char *target, const char *at, const char *section, int type, const char *offset,
                     const std::string &why) {
    return std::string("ERROR L1907: Fixup overflow in section Code of m.o, to ") + target + " (at " + at +
           " in section " + section + " of m.o) type " + std::to_string(type) + ", at offset " + offset +
           ": " + why;
  };
  auto five = [](const char *value) {
    return std::string(
               "a 5-bit indexed offset (MOVB's and MOVW's) reaches -16 to 15, and this one would be ") +
           value +
           ": place the section of Flag where its address fits the offset, or add the address to the index "
           "register first (LEAX Flag,X) and give the move the offset 0";
  };
  auto page = [](const char *value) {
    return std::string("a page in a 5-bit indexed offset (MOVB's and MOVW's) reaches -16 to 15, and this one "
                       "would be ") +
           value +
           ": place the section of Far in a page from 0 to 15 (below 0x100000), or load the page into an "
           "accumulator first (LDAB #PAGE(Far)) and index by it (B,X)";
  };
  auto direct = [](const char *value) {
    return std::string("a direct-page address of 8 bits reaches 0 to 0XFF, and this one would be ") + value +
           ": keep the address of Flag with its constant within the direct page, or give the operand 16 bits "
           "with > where the instruction has an extended form";
  };
  const Case cases[] = {
      // MOVB #1,15,X
      {"a 5-bit offset that fits",
       head + " MOVB #1,Flag,X\n",
       "ZP = READ_WRITE 0x0F TO 0x0F",
       {},
       "18080F01"},
      {"a 5-bit offset beyond 15",
       head + " MOVB #1,Flag,X\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {overflow("Flag", "0X80", "Vars", 1, "0X2", five("128"))},
       ""},
      // The constant counts: 15 + 1.
      {"a 5-bit offset one beyond",
       head + " MOVB #1,Flag+1,X\n",
       "ZP = READ_WRITE 0x0F TO 0x0F",
       {overflow("Flag", "0XF", "Vars", 1, "0X2", five("16"))},
       ""},
      // Not a direct-page variable's message: the field is the 5-bit offset.
      {"a 5-bit offset above the direct page",
       head + " MOVB #1,Flag,X\n",
       "ZP = READ_WRITE 0x2000 TO 0x2000",
       {overflow("Flag", "0X2000", "Vars", 1, "0X2", five("8192"))},
       ""},
      {"a 9-bit offset above the direct page",
       head + " LDAA Flag,X\n",
       "ZP = READ_WRITE 0x2000 TO 0x2000",
       {overflow("Flag", "0X2000", "Vars", 1, "0X1",
                 "a 9-bit indexed offset reaches -256 to 255, and this one would be 8192: place the section "
                 "of Flag below 0x100, or give the operand a 16-bit offset (>Flag,X)")},
       ""},
      // LDAA $30,X: the page of Far at 0x308001, not the 9 bits of its address
      {"a page as a 9-bit offset",
       head + " LDAA PAGE(Far),X\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {},
       "A6E030"},
      // A constant added to the page stays with the page, not with the label's address.
      {"a page and a constant as a 9-bit offset",
       head + " LDAA PAGE(Far)+1,X\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {},
       "A6E031"},
      {"a page and a constant as a byte",
       head + " DC.B PAGE(Far)+1\n RTS\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {},
       "31"},
      // The page $30 is checked against the 5-bit offset, not the address (the page that fits: below)
      {"a page beyond a 5-bit offset",
       head + " MOVB #1,PAGE(Far),X\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {overflow("Far", "0X308000", "Banked", 5, "0X2", page("48"))},
       ""},
      // The page 0x0E and 2.
      {"a page and a constant beyond a 5-bit offset",
       head + " MOVB #1,PAGE(Far)+2,X\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {overflow("Far", "0XE8000", "Banked", 5, "0X2", page("16"))},
       "",
       "0x0E8000 TO 0x0EBFFF"},
      // A direct-page address below the page is refused as one above it is; LDAA $70 where it fits.
      {"a direct-page address below the page",
       head + " LDAA Flag-$90\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {overflow("Flag", "0X80", "Vars", 6, "0X1", direct("-0X10"))},
       ""},
      {"a direct-page address that its constant takes above the page",
       head + " LDAA Flag+$90\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {overflow("Flag", "0X80", "Vars", 6, "0X1", direct("0X110"))},
       ""},
      {"a direct-page address with a constant taken away",
       head + " LDAA Flag-$10\n",
       "ZP = READ_WRITE 0x80 TO 0x80",
       {},
       "9670"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write("m.asm", c.source);
    testsupport::RunResult assembled = Run("acorla", {"-Mb", "-F2", "m.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    Write("t.prm", "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n  " +
                       c.segments + ";\n  PG = READ_ONLY " + c.pages +
                       ";\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                       "PLACEMENT\n  Code, DEFAULT_ROM INTO ROM;\n  Vars INTO ZP;\n  Banked INTO PG;\n"
                       "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nVECTOR 0 _Startup\n");
    ExpectLink(c.errors, c.bytes, 0xC000);
  }
  // MOVB #1,7,X: the page 5 and 2 in the 5-bit offset of a move.
  Write("m.asm", head + " MOVB #1,PAGE(Far)+2,X\n");
  ASSERT_EQ(Run("acorla", {"-Mb", "-F2", "m.asm"}).status, 0);
  Write("t.prm", "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                 "  ZP = READ_WRITE 0x80 TO 0x80;\n  PG = READ_ONLY 0x058000 TO 0x05BFFF;\n"
                 "  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n  Code, DEFAULT_ROM INTO ROM;\n"
                 "  Vars INTO ZP;\n  Banked INTO PG;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n"
                 "VECTOR 0 _Startup\n");
  ExpectLink({}, "18080701", 0xC000);
}

// Generated Corla programs of the banked model whose indexed operands take a page with a constant as their
// offset (LDAA PAGE(Table)+$FF,X; PAGE(Table+k)+c of a label plus a constant), Table in a random page: the
// page with its constant is a byte in the 9-bit form, whose sign bit stays clear, where the sum fits the
// byte; a sum past it is refused. Each program is built four ways, with one answer: linked with Table in its
// own object and imported from another (L1907 at the field's offset), and absolute with Table placed by an
// ORG above the lines or below them (A1409 at the line). The link once cut the sum to its low byte (A6 E0 01
// for the page 2 and $FF), and so did the absolute build of a Table further down (A6 E1 01, the offset -255).
// PAGE_OFFSET_TEST_SEEDS=n runs n seeds (from PAGE_OFFSET_TEST_FIRST_SEED).
TEST_F(DirectPage, APageWithAConstantAsAnIndexedOffsetIsItsByteOrRefused) {
  for (uint32_t seed : GeneratedSeeds(12, "PAGE_OFFSET_TEST_SEEDS", "PAGE_OFFSET_TEST_FIRST_SEED")) {
    std::mt19937 random(seed);
    auto pick = [&random](uint32_t low, uint32_t high) {
      return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    uint32_t page = pick(0, 3) == 0 ? pick(0xF0, 0xFE) : pick(1, 0x3F);
    // Near the page's end now and then, where a constant inside PAGE() takes the next page.
    uint32_t table = page << 16 | (pick(0, 1) ? pick(0xFFE0, 0xFFF0) : pick(0x8000, 0xBFF0));
    struct Line {
      std::string text, bytes; // bytes: empty when refused
      uint32_t inside;         // the constant inside PAGE()
    };
    std::vector<Line> lines;
    for (uint32_t l = 0, count = pick(1, 4); l < count; ++l) {
      uint32_t inside = pick(0, 2) == 0 ? pick(1, 0x20) : 0;
      uint32_t sumPage = (table + inside) >> 16;
      // About the edge of the byte, a sum of 0xF0 to 0x10F (a constant of a byte), and now and then any.
      uint32_t constant = pick(0, 0xFF), wanted = pick(0xF0, 0x10F);
      if (pick(0, 3) != 0 && wanted > sumPage)
        constant = std::min(wanted - sumPage, 0xFFu);
      uint32_t sum = sumPage + constant;
      const char *const registers[][2] = {{"X", "E0"}, {"Y", "E8"}, {"SP", "F0"}};
      uint32_t r = pick(0, 2);
      std::string label = inside ? "PAGE(Table+$" + HexText(inside) + ")" : std::string("PAGE(Table)");
      std::string text =
          " LDAA " + label + (constant ? "+$" + HexText(constant) : std::string()) + "," + registers[r][0];
      char bytes[16];
      std::snprintf(bytes, sizeof bytes, "A6%s%02X", registers[r][1], sum);
      lines.push_back({text, sum <= 0xFF ? bytes : "", inside});
    }
    std::string body, expected;
    std::vector<uint32_t> refused; // the lines' numbers from 0
    for (uint32_t l = 0; l < lines.size(); ++l) {
      body += lines[l].text + "\n";
      expected += lines[l].bytes;
      if (lines[l].bytes.empty())
        refused.push_back(l);
    }
    std::string at = HexText(table);
    std::string shown = "seed " + std::to_string(seed) + ", Table at 0x" + at + "\n" + body;
    SCOPED_TRACE(shown);
    // Linked: Table in the object of the lines, or imported.
    for (bool imported : {false, true}) {
      SCOPED_TRACE(imported ? "imported" : "in the object");
      std::string banked = "Banked: SECTION\nTable: RTC\n";
      Write("m.asm", std::string("  XDEF _Startup\n") + (imported ? "  XREF Table\n" : "") +
                         "Code: SECTION\n_Startup:\n" + body + " RTS\n" + (imported ? "" : banked));
      Write("x.asm", "  XDEF Table\n" + banked);
      testsupport::RunResult assembled = Run("acorla", {"-Mb", "-F2", "m.asm", "x.asm"});
      ASSERT_EQ(assembled.status, 0) << assembled.out;
      ASSERT_EQ(assembled.out.find("WARNING"), std::string::npos) << assembled.out;
      Write("t.prm", std::string("LINK t.abs\nNAMES m.o") + (imported ? " x.o" : "") +
                         " END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n  PG = READ_ONLY 0x" + at +
                         " TO 0x" + HexText(table + 0xF) +
                         ";\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                         "PLACEMENT\n  Code, DEFAULT_ROM INTO ROM;\n  Banked INTO PG;\n"
                         "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nVECTOR 0 _Startup\n");
      testsupport::RunResult run = Link({"t.prm"});
      const Lines errors = Errors(run.out);
      ASSERT_EQ(errors.size(), refused.size()) << run.out;
      for (uint32_t l : refused) {
        // The byte after the postbyte: type 5 for the page of the label, 7 for the page of a sum.
        std::string where = " type " + std::string(lines[l].inside ? "7" : "5") + ", at offset 0X" +
                            HexText(3 * l + 2) +
                            ": a page with its constant in a 9-bit indexed offset reaches 0 to 255, and this "
                            "one would be ";
        ASSERT_TRUE(std::any_of(errors.begin(), errors.end(),
                                [&where](const std::string &e) {
                                  return e.rfind("ERROR L1907: ", 0) == 0 &&
                                         e.find(where) != std::string::npos;
                                }))
            << where << "\n"
            << run.out;
      }
      EXPECT_EQ(Exists("t.abs"), refused.empty()) << run.out;
      if (refused.empty()) {
        EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xC000, static_cast<uint32_t>(expected.size() / 2))),
                  expected);
      }
      std::filesystem::remove(dir / "t.abs");
    }
    // Absolute: Table placed above the lines or below them.
    for (bool above : {true, false}) {
      SCOPED_TRACE(above ? "Table above" : "Table below");
      std::string table = "  ORG $" + at + "\nTable: RTC\n";
      std::string code = "  ORG $C000\n_Startup:\n" + body;
      Write("a.asm", above ? table + code : code + table);
      testsupport::RunResult run = Run("acorla", {"-Mb", "a.asm"});
      std::string told = run.out + run.err;
      EXPECT_EQ(told.find("WARNING"), std::string::npos) << told;
      size_t errors = 0;
      for (size_t e = told.find("ERROR A"); e != std::string::npos; e = told.find("ERROR A", e + 1))
        ++errors;
      ASSERT_EQ(errors, refused.size()) << told;
      for (uint32_t l : refused) {
        std::string where = "a.asm(" + std::to_string((above ? 5 : 3) + l) + "): ERROR A1409: ";
        EXPECT_NE(told.find(where), std::string::npos) << where << "\n" << told;
      }
      if (refused.empty()) {
        EXPECT_EQ(Hex(Span(SRecords(Read("a.SX")), 0xC000, static_cast<uint32_t>(expected.size() / 2))),
                  expected);
      }
      std::filesystem::remove(dir / "a.abs");
    }
    if (HasFailure())
      return;
  }
}

// PC-relative operands and branches whose target is a label of another section, alone or with a constant
// (Tab+2, Tab-1, 2+Tab, Tab+0), defined further down or before, exported before its definition, imported, or
// placed by ORG: the linker finishes the distance and the constant stays in it. A target defined further down
// with a constant was once taken for a label of the item's own section: no fix-up, and a distance into the
// wrong section written without a word. The fields that cannot take a fix-up (the 5-bit and 9-bit offsets,
// the loop primitives' distance) are errors of their line, and an absolute (ORG) program computes each
// distance itself.
class PcRelativeAcrossSections : public ToolRun {
protected:
  // The program with `line` on line 7, its sections where the parameter file places them (Code 0xC000,
  // After 0xC040, Before 0xC080) or at the same addresses by ORG. Back is 0xC081, Tab 0xC043, Early 0xC046,
  // Near 0xC000 + the line's size, Abs 0xE000; Ext, in x.o, is 0xD002.
  static std::string Source(const std::string &line, bool absolute) {
    auto block = [&](const char *name, const char *address) {
      return absolute ? std::string(" ORG ") + address + "\n" : std::string(name) + ": SECTION\n";
    };
    return std::string("  XDEF _Startup, Early\n") + (absolute ? "\n" : "  XREF Ext\n") +
           block("Before", "$C080") + " DC.B 0\nBack: DC.B 1,2\n" + block("Code", "$C000") +
           "_Startup: " + line + "\nNear: NOP\n NOP\n RTS\n" + block("After", "$C040") +
           " DC.B 1,2,3\nTab: DC.B 4,5,6\nEarly: DC.B 7\n ORG $E000\nAbs: DC.B 7\n";
  }
};

TEST_F(PcRelativeAcrossSections, TheLinkerFinishesTheDistanceWithItsConstant) {
  struct Case {
    const char *assembler;
    const char *line;
    const char *linked;   // at 0xC000
    const char *absolute; // at 0xC000 in the S-records of the ORG program; empty: not assembled so
  };
  const Case cases[] = {
      // The distance from the next instruction at 0xC004.
      {"acorla", "LDAA Tab,PCR", "A6FA003F", "A6FA003F"},
      {"acorla", "LDX Tab+2,PCR", "EEFA0041", "EEFA0041"},
      {"acorla", "LDX Tab-1,PCR", "EEFA003E", "EEFA003E"},
      {"acorla", "LDX 2+Tab,PCR", "EEFA0041", "EEFA0041"},
      {"acorla", "STD Tab+0,PCR", "6CFA003F", "6CFA003F"},
      {"acorla", "LDX >Tab+2,PCR", "EEFA0041", "EEFA0041"},
      {"acorla", "LDX Back+1,PCR", "EEFA007E", "EEFA007E"},
      {"acorla", "LDX Early-1,PCR", "EEFA0041", "EEFA0041"},
      {"acorla", "LDX Ext+2,PCR", "EEFA1000", ""},
      {"acorla", "LDAA [Tab+2,PCR]", "A6FB0041", "A6FB0041"},
      {"acorla", "LDX Abs,PCR", "EEFA1FFC", "EEFA1FFC"},
      {"acorla", "LBRA Tab+1", "18200040", "18200040"},
      {"acorla", "BRCLR $80,#$01,Tab+1", "4F800140", "4F800140"},
      // Near+1 is 0xC005, in the item's own section: no fix-up needed.
      {"acorla", "LDX Near+1,PCR", "EEFA0001", "EEFA0001"},
      // The distance from 0xC002 or 0xC003.
      {"acorla", "BRA Tab+1", "2042", "2042"},
      {"apindar", "BRA Tab+1", "2042", "2042"},
      {"apindar", "BRSET 1,$80,Tab-1", "02803F", "02803F"},
      {"apindar", "CBEQA #3,2+Tab", "410342", "410342"},
      {"asabik", "BRA Early-1", "2043", "2043"},
  };
  Write("x.asm", "  XDEF Ext\nFar: SECTION\n DC.B 9,9\nExt: DC.B 8\n");
  Write("t.prm",
        "LINK t.abs\nNAMES m.o x.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC03F;\n"
        "  AFT = READ_ONLY 0xC040 TO 0xC07F;\n  BEF = READ_ONLY 0xC080 TO 0xC0FF;\n"
        "  FAR = READ_ONLY 0xD000 TO 0xD0FF;\n  RAM = READ_WRITE 0x0100 TO 0x01FF;\nEND\n"
        "PLACEMENT\n  Code INTO ROM;\n  After INTO AFT;\n  Before INTO BEF;\n  Far INTO FAR;\n"
        "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nVECTOR 0 _Startup\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.assembler) + " " + c.line);
    Write("m.asm", Source(c.line, false));
    testsupport::RunResult assembled = Run(c.assembler, {"-F2", "m.asm", "x.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    testsupport::RunResult run = Link({"t.prm"});
    ASSERT_EQ(run.status, 0) << run.out;
    uint32_t size = static_cast<uint32_t>(std::strlen(c.linked) / 2);
    EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xC000, size)), c.linked);
    if (!*c.absolute)
      continue;
    Write("a.asm", Source(c.line, true));
    assembled = Run(c.assembler, {"a.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    // The assembler's absolute file keeps each ORG block as a section at its address.
    AbsImage image(Read("a.abs"));
    std::string code;
    for (const AbsImage::Section &s : image.sections)
      if (s.addr == 0xC000 && s.size != 0)
        code = image.Contents(s).substr(0, size);
    EXPECT_EQ(Hex(code), c.absolute);
    // The next link compares the twins of the linker's absolute files only.
    std::filesystem::remove(dir / "a.abs");
    std::filesystem::remove(dir / "a.SX");
  }
}

// The other way round: code of an ORG block in a relocatable object reaches a label that the linker places.
TEST_F(PcRelativeAcrossSections, AnOrgBlockReachesALabelTheLinkerPlaces) {
  Write("m.asm", "  XDEF _Startup\n ORG $B000\n_Startup: LDX Tab+2,PCR\n LBRA Tab-1\n"
                 "After: SECTION\n DC.B 1,2,3\nTab: DC.B 4,5,6\n");
  testsupport::RunResult assembled = Run("acorla", {"-F2", "m.asm"});
  ASSERT_EQ(assembled.status, 0) << assembled.out;
  Write("t.prm", "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  AFT = READ_ONLY 0xC040 TO 0xC07F;\n"
                 "  RAM = READ_WRITE 0x0100 TO 0x01FF;\nEND\nPLACEMENT\n  After, DEFAULT_ROM INTO AFT;\n"
                 "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nVECTOR 0 _Startup\n");
  testsupport::RunResult run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  // From 0xB004 to Tab+2 (0xC045), from 0xB008 to Tab-1 (0xC042).
  EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xB000, 8)), "EEFA10411820103A");
}

TEST_F(PcRelativeAcrossSections, AFieldThatTakesNoFixupIsAnErrorOfItsLine) {
  struct Case {
    const char *line;
    const char *message;
  } cases[] = {
      {"LDAA <Tab+2,PCR", "m.asm(7): ERROR A12409: In PC relative addressing mode, references to object "
                          "located in another section or file are only allowed for IDX2 addressing mode."},
      {"MOVB #1,Tab+1,PCR", "m.asm(7): ERROR A12409"},
      {"MOVW Tab+1,PCR,2,X", "m.asm(7): ERROR A12409"},
      {"MOVB Back,PCR,Early-1,PCR", "m.asm(7): ERROR A12409"},
      {"LDAA <Ext+1,PCR", "m.asm(7): ERROR A12409"},
      {"DBNE X,Tab+1", "m.asm(7): ERROR A12411: Restriction: label specified in a DBNE, DBEQ, IBNE, IBEQ, "
                       "TBNE or TBEQ instruction should be defined in the same section they are used."},
      // The address of an ORG label with a constant is a plain number to the linker.
      {"LDX Abs+1,PCR", "m.asm(7): ERROR A1410"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(dir / "m.o");
    Write("m.asm", Source(c.line, false));
    testsupport::RunResult run = Run("acorla", {"-F2", "m.asm"});
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    EXPECT_FALSE(Exists("m.o"));
  }
}

// A short branch to a label of another section that the link places out of its reach once failed with
// "type 3" and the field's offset alone. The message now gives the reach, the offset the field was to hold
// (from the end of the instruction) and what to do; at the edges of the reach the branch links.
TEST_F(PcRelativeAcrossSections, ABranchOutOfReachSaysHowFarItIsAndWhatReachesFarther) {
  const std::string jump = "JMP or JSR (a conditional branch: the opposite branch over a JMP)";
  const std::string longBranch = "LBRA or a long conditional branch (LBEQ, LBNE, ...), or JMP or JSR";
  auto tooFar = [](const char *at, const char *offset, const char *distance, const std::string &reach) {
    return std::string("ERROR L1907: Fixup overflow in section Code of m.o, to Far (at ") + at +
           " in section Other of m.o) type 3, at offset " + offset +
           ": a PC-relative offset of 8 bits reaches -128 to 127 bytes, and this one would be " + distance +
           ": place the sections of the branch and of Far nearer each other, or reach it with " + reach;
  };
  struct Case {
    const char *assembler;
    const char *line;
    const char *other; // where section Other (Far) starts; Code starts at 0xE000
    Lines errors;
    const char *bytes; // at 0xE000 when linked
  };
  const Case cases[] = {
      {"apindar", "BRA Far", "0xE081", {}, "207F"},
      {"apindar", "BRA Far", "0xE082", {tooFar("0XE082", "0X1", "128", jump)}, ""},
      {"apindar", "BSR Far", "0xDF82", {}, "AD80"},
      {"apindar", "BNE Far", "0xDF81", {tooFar("0XDF81", "0X1", "-129", jump)}, ""},
      // The offset counts from the end of the three bytes.
      {"apindar", "BRSET 0,$80,Far", "0xE400", {tooFar("0XE400", "0X2", "1021", jump)}, ""},
      {"asabik", "BRA Far", "0xE400", {tooFar("0XE400", "0X1", "1022", jump)}, ""},
      {"acorla", "BRA Far", "0xE081", {}, "207F"},
      {"acorla", "BSR Far", "0xF000", {tooFar("0XF000", "0X1", "4094", longBranch)}, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.assembler) + " " + c.line + " to " + c.other);
    Write("m.asm", std::string("  XDEF _Startup\nCode: SECTION\n_Startup: ") + c.line +
                       "\n RTS\nOther: SECTION\nFar: RTS\n");
    testsupport::RunResult assembled = Run(c.assembler, {"-F2", "m.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    Write("t.prm", std::string("LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xE000 TO 0xE00F;\n") +
                       "  OTH = READ_ONLY " + c.other + " TO " + c.other +
                       ";\n"
                       "  RAM = READ_WRITE 0x0100 TO 0x01FF;\nEND\nPLACEMENT\n  Code INTO ROM;\n"
                       "  Other INTO OTH;\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"
                       "STACKSIZE 0x10\nVECTOR 0 _Startup\n");
    testsupport::RunResult run = Link({"t.prm"});
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(Exists("t.abs"), c.errors.empty());
    if (c.errors.empty()) {
      EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xE000, 2)), c.bytes);
    }
    std::filesystem::remove(dir / "t.abs");
  }
}

// HIGH() and PAGE() of a label plus a constant take the high byte or page of the sum, as for a number: the
// carry out of the label's low bits reaches the result (HIGH(Far+1) with Far = 0xF104 once linked as 0xF2,
// the constant's low byte added to Far's high byte). Of the label of another section, of the same section
// and of another object.
TEST_F(DirectPage, HighByteAndPageOfALabelPlusAConstant) {
  struct Case {
    const char *assembler;
    std::vector<const char *> options;
    std::string source;
    std::string parameters;
    std::string bytes; // at 0xE000
  };
  // Far at 0xF104, Near at 0xE013, Ext (of x.o) at 0xF400.
  const std::string main =
      "  XDEF _Startup\n  XREF Ext\nCode: SECTION\n_Startup:\n"
      "  LDA #HIGH(Far+1)\n  LDA #HIGH(Far+$FC)\n  LDA #HIGH(Far+$100)\n"
      "  LDA #HIGH(Far-$105)\n  LDA #HIGH(Far+1)+1\n  LDA #LOW(Far+$FC)\n"
      "  DC.B HIGH(Near+$FF), LOW(Near-1)\n  DC.B HIGH(Ext+$1FF), HIGH(Ext-1), HIGH(Ext+1)\n"
      "  DC.W HIGH(Far+$100)\nNear: NOP\nDat: SECTION\n  DC.B 1,2,3,4\nFar: NOP\n";
  const std::string pindarParameters =
      "LINK t.abs\nNAMES main.o x.o END\nSEGMENTS\n  ROM = READ_ONLY 0xE000 TO 0xE0FF;\n"
      "  DAT = READ_ONLY 0xF100 TO 0xF1FF;\n  EXT = READ_ONLY 0xF3FE TO 0xF4FF;\n"
      "  RAM = READ_WRITE 0x0200 TO 0x02FF;\nEND\nPLACEMENT\n  Code, DEFAULT_ROM INTO ROM;\n  Dat INTO DAT;\n"
      "  XSec INTO EXT;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x20\nVECTOR 0 _Startup\n";
  const std::string pindarBytes = "A6F1A6F2A6F2A6EFA6F2A600E112F5F3F400F2";
  // Far at 0x3CBFFF (the last byte of its page window).
  const std::string corla = "  XDEF _Startup\nCode: SECTION\n_Startup:\n  LDAA #PAGE(Far+1)\n"
                            "  LDAA #PAGE(Far+$4100)\n  LDAA #PAGE(Far-$C000)\n  LDAA #PAGE(Far+1)+2\n"
                            "  LDAA PAGE(Far+1),X\n  DC.B PAGE(Far+$10001)\nBanked: SECTION\nFar: RTC\n";
  const std::string corlaParameters =
      "LINK t.abs\nNAMES main.o END\nSEGMENTS\n  ROM = READ_ONLY 0xE000 TO 0xE0FF;\n"
      "  PG = READ_ONLY 0x3CBFFF TO 0x3CBFFF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n"
      "  Code, DEFAULT_ROM INTO ROM;\n  Banked INTO PG;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n"
      "VECTOR 0 _Startup\n";
  const Case cases[] = {
      {"apindar", {}, main, pindarParameters, pindarBytes},
      {"asabik", {}, main, pindarParameters, pindarBytes},
      {"acorla", {"-Mb"}, corla, corlaParameters, "863C863D863B863EA6E03C3D"},
      // MOVB #1,6,X: Far at 0x05FFFF, the page 6 of the sum in the 5-bit offset of a move.
      {"acorla",
       {"-Mb"},
       "  XDEF _Startup\nCode: SECTION\n_Startup:\n  MOVB #1,PAGE(Far+$100),X\nBanked: SECTION\nFar: RTC\n",
       std::regex_replace(corlaParameters, std::regex("0x3CBFFF"), "0x05FFFF"),
       "18080601"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.assembler);
    Write("main.asm", c.source);
    Write("x.asm", "  XDEF Ext\nXSec: SECTION\n  DC.B 0,0\nExt: NOP\n");
    for (const char *source : {"main.asm", "x.asm"}) {
      std::vector<std::string> arguments(c.options.begin(), c.options.end());
      arguments.insert(arguments.end(), {"-F2", source});
      testsupport::RunResult assembled = Run(c.assembler, arguments);
      ASSERT_EQ(assembled.status, 0) << assembled.out;
    }
    Write("t.prm", c.parameters);
    ExpectLink({}, c.bytes, 0xE000);
  }
}

// A plain data byte or 8-bit immediate of a Corla object that takes an address (DC.B Ext, LDAB #Ext) holds
// the value's low byte: the Corla's way of taking one, since its assembler has no LOW(). The link once kept
// the low byte of an address far beyond a byte without a word. It still links with the same bytes, and each
// such byte is told by a warning naming it, its target and the value; the user may make it an error (nothing
// is written then) or silence it. The Pindar and the Sabik take a low byte with LOW(), whose fix-up is the
// same, and their plain bytes (LDA #Ext) keep the low byte silently, as their peers do.
class ByteFields : public ToolRun {
protected:
  // Ext at 0x1000, Top at 0xFF and Over at 0x100; every object is linked, whether reached or not.
  static constexpr const char *kVariables =
      "  XDEF Ext, Top, Over\nDD: SECTION\nExt: DS.B 1\nZV: SECTION\nTop: DS.B 1\nOver: DS.B 1\n";
  static constexpr const char *kParameters =
      "LINK t.abs\nNAMES x.o y.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
      "  ZP = READ_WRITE 0xFF TO 0x100;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\nPLACEMENT\n"
      "  DEFAULT_ROM INTO ROM;\n  ZV INTO ZP;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n"
      "VECTOR 0 _Startup\nENTRIES * END\n";
  static Lines ByteWarnings(const std::string &output) {
    Lines found;
    for (const std::string &line : Numbered(output))
      if (line.find(" L1909: ") != std::string::npos)
        found.push_back(line);
    return found;
  }
  // The message of a byte of section K of x.o at `offset` (hexadecimal) that does not fit.
  static std::string Told(const char *kind, const std::string &offset, const std::string &target,
                          const std::string &value, const std::string &low) {
    return std::string(kind) + " L1909: Byte fixup in section K of x.o, to " + target + ", at offset 0X" +
           offset + ": the value 0X" + value + " does not fit 8 bits, the byte holds its low byte 0X" + low +
           "; if the whole value was meant, give it 2 bytes (DC.W, or a 16-bit operand such as LDX #) or "
           "place the target below 0x100; if the low byte was meant, -WmsgSd1909 silences this";
  }
};

TEST_F(ByteFields, ACorlaByteBeyondEightBitsIsToldAndKeepsTheLowByte) {
  // Code: LDS #$10FF; Loop (0xC003): BRA Loop. K from 0xC005.
  Write("x.asm", "  XDEF _Startup\n  XREF Ext, Top, Over\nCode: SECTION\n_Startup: LDS #$10FF\n"
                 "Loop: BRA Loop\nK: SECTION\n"
                 " DC.B Ext\n DC.B Ext+1\n DC.W Ext+$10\n DC.B Loop\n DC.B Ext-1\n LDAB #Ext\n"
                 " DC.B Top\n DC.B Over-1\n LDAA #Top\n DC.B Over\n DC.B Top+1\n");
  Write("y.asm", kVariables);
  ASSERT_EQ(Assemble({"x.asm", "y.asm"}).status, 0);
  Write("t.prm", kParameters);
  // 00 01 (Ext, Ext+1), 10 10 (DC.W), 03 (Loop), FF (Ext-1), C6 00 (LDAB #Ext), FF FF (Top, Over-1: they
  // fit), 86 FF (LDAA #Top: fits), 00 00 (Over, Top+1).
  const std::string bytes = "0001101003FFC600FFFF86FF0000";
  auto told = Told;
  auto all = [&](const char *kind) {
    const std::string ext = "Ext (at 0X1000 in section DD of y.o)";
    const std::string over = "Over (at 0X100 in section ZV of y.o)";
    const std::string top = "Top (at 0XFF in section ZV of y.o)";
    return Lines{told(kind, "0", ext, "1000", "00"),
                 told(kind, "1", ext, "1001", "01"),
                 told(kind, "4", "Loop (at 0XC003 in section Code of x.o)", "C003", "03"),
                 told(kind, "5", ext, "FFF", "FF"),
                 told(kind, "7", ext, "1000", "00"),
                 told(kind, "C", over, "100", "00"),
                 told(kind, "D", top, "100", "00")};
  };
  const struct {
    const char *option;
    Lines told;
    bool links;
  } cases[] = {
      {"", all("WARNING"), true},
      {"-WmsgSd1909", {}, true},
      {"-WmsgSe1909", all("ERROR"), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    for (const char *name : {"t.abs", "t.SX", "t.map"})
      std::filesystem::remove(dir / name);
    std::vector<std::string> args{"t.prm"};
    if (*c.option)
      args.insert(args.begin(), c.option);
    testsupport::RunResult run = Link(args);
    EXPECT_EQ(run.status == 0, c.links) << run.out;
    EXPECT_EQ(ByteWarnings(run.out), c.told) << run.out;
    for (const char *name : {"t.abs", "t.SX", "t.map"})
      EXPECT_EQ(Exists(name), c.links) << name;
    if (c.links) {
      EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xC005, static_cast<uint32_t>(bytes.size() / 2))), bytes);
    }
  }
}

// The value told is the address plus the whole constant, which the byte alone leaves open: a constant of
// 0x80 or more is no negative one when the object says so (Ext+$80 is 0x1080, not 0xF80; Ext+$1FF 0x11FF).
TEST_F(ByteFields, TheValueToldIsTheAddressPlusTheWholeConstant) {
  Write("x.asm", "  XDEF _Startup\n  XREF Ext\nCode: SECTION\n_Startup: LDS #$10FF\nK: SECTION\n"
                 " DC.B Ext+$80, Ext+$1FF, Ext-1, Ext-$80, Ext+$7F\n");
  Write("y.asm", kVariables);
  ASSERT_EQ(Assemble({"x.asm", "y.asm"}).status, 0);
  Write("t.prm", kParameters);
  testsupport::RunResult run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string ext = "Ext (at 0X1000 in section DD of y.o)";
  EXPECT_EQ(ByteWarnings(run.out),
            (Lines{Told("WARNING", "0", ext, "1080", "80"), Told("WARNING", "1", ext, "11FF", "FF"),
                   Told("WARNING", "2", ext, "FFF", "FF"), Told("WARNING", "3", ext, "F80", "80"),
                   Told("WARNING", "4", ext, "107F", "7F")}))
      << run.out;
  EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xC003, 5)), "80FFFF807F");
}

TEST_F(ByteFields, APindarOrSabikByteKeepsTheLowByteSilently) {
  // Code: LDA #Ext; LDA #LOW(Ext+1); Loop (0xC004): BRA Loop. K from 0xC006.
  Write("x.asm", "  XDEF _Startup\n  XREF Ext\nCode: SECTION\n_Startup: LDA #Ext\n LDA #LOW(Ext+1)\n"
                 "Loop: BRA Loop\nK: SECTION\n DC.B Ext\n DC.B LOW(Ext-1)\n DC.B Loop\n");
  Write("y.asm", kVariables);
  Write("t.prm", kParameters);
  for (const char *assembler : {"apindar", "asabik"}) {
    SCOPED_TRACE(assembler);
    ASSERT_EQ(Run(assembler, {"-F2", "x.asm", "y.asm"}).status, 0);
    testsupport::RunResult run = Link({"t.prm"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(ByteWarnings(run.out), Lines{}) << run.out;
    EXPECT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xC000, 9)), "A600A60120FE00FF04");
  }
}

// The example that ./demo.sh builds.
TEST_F(AssembleAndLink, TheBundledExample) {
  for (const char *name : {"start.asm", "main.asm", "util.asm", "demo.prm"})
    Write(name, testsupport::ReadFile(std::string(TOOLSET_SOURCE_DIR) + "/examples/corla/" + name));
  ASSERT_EQ(Assemble({"start.asm", "main.asm", "util.asm"}).status, 0);
  testsupport::RunResult run = Link({"demo.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Numbered(run.out).size(), 3u) << run.out; // 4004, the missing startup data, 1038
  AbsImage image(Read("demo.abs"));
  ASSERT_TRUE(image.valid);
  // LDS #$10FF; CLR Counter (0x1000); JSR main (0xC00B); BRA Loop; then main: LDX #Greeting (0xC024).
  EXPECT_EQ(Hex(image.Loaded(0xC000, 14)), "CF10FF79100016C00B20FBCEC024");
  EXPECT_EQ(Hex(image.Loaded(0xFFFE, 2)), "C000");
  EXPECT_EQ(image.SymbolValue("Greeting"), 0xC024u);
  EXPECT_NE(Read("demo.map").find("Number of blocks to be downloaded: 4\n"), std::string::npos);
}

// The bundled example under parameter files that ask for what cannot be: a label moved out of its section, an
// entry that is data, a stack in ROM, on the reset vector or beyond the stack pointer's reach. Each link once
// wrote its files all the same (L1502 even with "Success" after it). Now each fails with its error and leaves
// the files of the last good link as they were.
class ExampleVariants : public ToolRun {
protected:
  void SetUp() override {
    if (!testsupport::FileExists(testsupport::BinPath("acorla")))
      GTEST_SKIP() << "acorla is not built";
    for (const char *name : {"start.asm", "main.asm", "util.asm"})
      Write(name, testsupport::ReadFile(std::string(TOOLSET_SOURCE_DIR) + "/examples/corla/" + name));
    ASSERT_EQ(Assemble({"start.asm", "main.asm", "util.asm"}).status, 0);
  }
  struct Variant {
    std::string segments;  // added to the example's
    std::string placement; // the PLACEMENT block's lines
    std::string stack;     // the stack command
    std::string extra;     // the lines after the reset vector
  };
  static std::string Parameters(const Variant &v) {
    return "LINK demo.abs\nNAMES start.o main.o util.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
           "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n" +
           v.segments + "END\nPLACEMENT\n" +
           (v.placement.empty() ? "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n" : v.placement) +
           "END\n" + (v.stack.empty() ? "STACKTOP 0x10FF" : v.stack) + "\nVECTOR 0 _Startup\n" + v.extra;
  }
};

TEST_F(ExampleVariants, WhatCannotBeLinkedWritesNothing) {
  Write("demo.prm", Parameters({}));
  testsupport::RunResult good = Link({"demo.prm"});
  ASSERT_EQ(good.status, 0) << good.out;
  const std::string abs = Read("demo.abs"), twin = Read("demo.SX"), map = Read("demo.map");

  const std::string romStack = "ERROR L1112: The .stack section has segment type READ_ONLY (illegal)";
  const std::string onVector =
      "ERROR L1209: Vector allocated at absolute address 0XFFFE overlaps with the stack ";
  const std::string belowVectors = ": the stack must lie below the vectors; give STACKTOP an address "
                                   "there, or place SSTACK in a READ_WRITE segment there";
  const std::string notCode = ", not a function: INIT and -E= name the startup function, the label of "
                              "the code that runs first (such as _Startup)";
  const struct {
    const char *what;
    Variant variant;
    std::vector<std::string> options;
    Lines errors;
  } cases[] = {
      {"a label moved out of its section",
       {"", "", "", "OBJECT_ALLOCATION Greeting IN .data; END\n"},
       {},
       {"ERROR L1502: Greeting cannot be moved from section Texts to section .data: a label of an "
        "assembler's "
        "section moves only with its section: place the section Texts itself (PLACEMENT Texts INTO <a "
        "segment>;)"}},
      {"a variable as the entry",
       {"", "", "", "INIT Counter\n"},
       {},
       {"ERROR L1132: Counter is a variable in section Vars of main.o" + notCode}},
      {"a constant as the entry",
       {},
       {"-E=Greeting"},
       {"ERROR L1132: Greeting is a constant in section Texts of util.o" + notCode}},
      // A label of the code that its source does not export: the link knows it not (it said only
      // "Function Loop not found").
      {"an entry that is not exported",
       {"", "", "", "INIT Loop\n"},
       {},
       {"ERROR L1115: Function Loop not found: Loop is a local name of start.o, and the link knows only "
        "exported names: add XDEF Loop to the source of start.o"}},
      {"the same by -E=",
       {},
       {"-E=Wait"},
       {"ERROR L1115: Function Wait not found: Wait is a local name of util.o, and the link knows only "
        "exported names: add XDEF Wait to the source of util.o"}},
      {"the stack among the code",
       {"", "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n  SSTACK INTO ROM;\n", "STACKSIZE 0x40", ""},
       {},
       {romStack}},
      {"the stack alone in ROM",
       {"  SROM = READ_ONLY 0xD000 TO 0xD0FF;\n",
        "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n  SSTACK INTO SROM;\n", "STACKSIZE 0x40", ""},
       {},
       {romStack}},
      {"the stack top on the reset vector's last byte",
       {"", "", "STACKTOP 0xFFFF", ""},
       {},
       {onVector + "(0XFFFF to 0XFFFF)" + belowVectors}},
      {"the stack top on the reset vector",
       {"", "", "STACKTOP 0xFFFE", ""},
       {},
       {onVector + "(0XFFFE to 0XFFFE)" + belowVectors}},
      {"the stack top beyond 64K",
       {"", "", "STACKTOP 0x1FFFF", ""},
       {},
       {"ERROR L1208: The stack top 0X1FFFF lies beyond the highest address the stack pointer holds "
        "(0XFFFF): give STACKTOP an address below it, or place SSTACK in a READ_WRITE segment below it"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write("demo.prm", Parameters(c.variant));
    std::vector<std::string> args = c.options;
    args.push_back("demo.prm");
    testsupport::RunResult run = Link(args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.out.find("L1038"), std::string::npos) << run.out;
    EXPECT_EQ(Read("demo.abs"), abs);
    EXPECT_EQ(Read("demo.SX"), twin);
    EXPECT_EQ(Read("demo.map"), map);
  }
}

// OBJECT_ALLOCATION as a newcomer writes it for a label of an assembler's section. The refusals once gave no
// reason, named the linker's own section for an address (".absSeg0_abs") and took a section named as an
// object, or a section that only DEFAULT_ROM places, for a missing name. Each now says what it refuses, why
// and what to do, and still fails the link with nothing written; what it advises links.
class ObjectAllocation : public ToolRun {
protected:
  void SetUp() override {
    if (!testsupport::FileExists(testsupport::BinPath("acorla")))
      GTEST_SKIP() << "acorla is not built";
    Write("h.asm", "  XDEF _Startup, main, Count\nCode: SECTION\n_Startup: LDS #$10FF\nmain:\n"
                   "Loop: INC Count\n BRA Loop\nVars: SECTION\nCount: DS.B 1\n");
    testsupport::RunResult run = Run("acorla", {"-F2", "h.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
  }
  static std::string Parameters(const std::string &segments, const std::string &placement,
                                const std::string &allocation) {
    return "LINK h.abs\nNAMES h.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
           "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n" +
           segments + "END\nPLACEMENT " + placement + "DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n" +
           allocation + "STACKTOP 0x10FF\nVECTOR 0 _Startup\n";
  }
};

TEST_F(ObjectAllocation, ALabelMovesOnlyWithItsSectionAndTheMessagesSaySo) {
  const std::string onlyWithSection =
      ": a label of an assembler's section moves only with its section: place "
      "the section Vars itself (PLACEMENT Vars INTO <a segment";
  const struct {
    const char *what;
    std::string segments; // besides ROM and RAM
    std::string placement;
    std::string allocation;
    Lines errors;
  } cases[] = {
      {"a label into another section",
       "",
       "Code INTO ROM; Vars INTO RAM; ",
       "OBJECT_ALLOCATION Count IN Code; END\n",
       {"ERROR L1502: Count cannot be moved from section Vars to section Code" + onlyWithSection + ">;)"}},
      {"the labels of a file and of a section",
       "",
       "Code INTO ROM; Vars INTO RAM; ",
       "OBJECT_ALLOCATION h.o: DATA [*] IN Code; Vars> DATA [*] IN Code; END\n",
       {"ERROR L1503: Count (from file h.o) cannot be moved from section Vars to section Code" +
            onlyWithSection + ">;)",
        "ERROR L1504: Count (from section Vars) cannot be moved from section Vars to section Code" +
            onlyWithSection + ">;)"}},
      {"a label to an address",
       "",
       "",
       "OBJECT_ALLOCATION Count AT 0x2000; END\n",
       {"ERROR L1502: Count cannot be moved from section Vars to address 0X2000" + onlyWithSection +
        " that starts at 0X2000>;)"}},
      // The linker's piece of MORE would be MORE_abs.
      {"a label to an address of a segment that no PLACEMENT uses",
       "  MORE = READ_WRITE 0x3000 TO 0x30FF;\n",
       "",
       "OBJECT_ALLOCATION Count AT 0x3010; END\n",
       {"ERROR L1502: Count cannot be moved from section Vars to address 0X3010" + onlyWithSection +
        " that starts at 0X3010>;)"}},
      {"a section as an object",
       "",
       "",
       "OBJECT_ALLOCATION Vars AT 0x2000; END\n",
       {"ERROR L1106: Vars not found: Vars is a section, not an object; OBJECT_ALLOCATION places objects, "
        "PLACEMENT places sections: give Vars a segment that starts at 0X2000 and place it there (PLACEMENT "
        "Vars INTO <that segment>;)"}},
      {"IN a section that only DEFAULT_ROM places",
       "",
       "",
       "OBJECT_ALLOCATION Count IN Code; END\n",
       {"ERROR L1010: Section Name Code unknown: IN takes a section that the PLACEMENT block above names, or "
        "a predefined one such as .data"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write("h.prm", Parameters(c.segments, c.placement, c.allocation));
    testsupport::RunResult run = Link({"h.prm"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.out.find("_abs"), std::string::npos) << run.out;
    EXPECT_FALSE(Exists("h.abs"));
    EXPECT_FALSE(Exists("h.map"));
  }
  // What the messages advise: the section placed in a segment of its own at that address.
  Write("h.prm", Parameters("  AT2000 = READ_WRITE 0x2000 TO 0x20FF;\n", "Vars INTO AT2000; ", ""));
  testsupport::RunResult run = Link({"h.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("h.abs"));
  EXPECT_EQ(image.SymbolValue("Count"), 0x2000u);
  // LDS #$10FF; INC $2000; BRA Loop
  EXPECT_EQ(Hex(image.Loaded(0xC000, 8)), "CF10FF72200020FB");
}

// A section named where IN takes an object moves nothing and warns; the warning once said only "not found".
TEST_F(ObjectAllocation, ASectionGivenAsAnObjectToMoveIsSaidToBeOne) {
  Write("h.prm", Parameters("", "Code INTO ROM; ", "OBJECT_ALLOCATION Vars IN Code; END\n"));
  testsupport::RunResult run = Link({"h.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  Lines lines = Numbered(run.out);
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "WARNING L1107: Vars not found: Vars is a section, not an object; OBJECT_ALLOCATION moves "
                "objects, PLACEMENT places sections: place Vars itself (PLACEMENT Vars INTO <a segment>;)"),
      lines.end())
      << run.out;
  // Count stays in Vars, in RAM.
  EXPECT_EQ(AbsImage(Read("h.abs")).SymbolValue("Count"), 0x1000u);
}

// What the checks above refuse has neighbours that link as they always did.
TEST_F(ExampleVariants, TheirNeighboursStillLink) {
  const struct {
    const char *what;
    Variant variant;
    std::vector<std::string> options;
    const char *entry;
  } cases[] = {
      {"the example", {}, {}, "_Startup"},
      {"the entry named", {"", "", "", "INIT _Startup\n"}, {"-E=_Startup"}, "_Startup"},
      {"main as the entry", {"", "", "", "INIT main\n"}, {}, "main"},
      {"the stack alone in RAM",
       {"", "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\n  SSTACK INTO STACK;\n", "STACKSIZE 0x40", ""},
       {},
       "_Startup"},
      {"the stack top just below the vectors", {"", "", "STACKTOP 0xFFFD", ""}, {}, "_Startup"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write("demo.prm", Parameters(c.variant));
    std::vector<std::string> args = c.options;
    args.push_back("demo.prm");
    testsupport::RunResult run = Link(args);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Errors(run.out), Lines{});
    AbsImage image(Read("demo.abs"));
    EXPECT_EQ(image.entry, image.SymbolValue(c.entry));
    EXPECT_EQ(image.entry, 0xC000u); // the startup function's section goes first, into .init
  }
}

// Addresses above 0xFFFF where only 16 bits hold them. The bundled example linked with its code from 0x10000
// in the small model once linked with success: JSR main took 0x000B for 0x1000B, LDX #Greeting 0x0024, and
// the reset vector 00 00 for _Startup at 0x10000; a vector given an OFFSET or a value above 0xFFFF kept its
// low 16 bits, while the map showed the whole value. Each now fails the link, naming the field or the vector
// and the value, and writes nothing. The banked model's pages keep their window addresses.
class SixteenBitAddresses : public ToolRun {
protected:
  struct Family {
    const char *name; // the examples' folder
    const char *assembler;
    const char *ram; // the RAM and STACK segments and the stack top
  };
  static constexpr Family kCorla{
      "corla", "acorla",
      "  RAM = READ_WRITE 0x1000 TO 0x10BF;\n  STACK = READ_WRITE 0x10C0 TO 0x10FF;\n"
      "END\nSTACKTOP 0x10FF\n"};
  static constexpr Family kPindar{
      "pindar", "apindar",
      "  RAM = READ_WRITE 0x0080 TO 0x00BF;\n  STACK = READ_WRITE 0x00C0 TO 0x00FF;\n"
      "END\nSTACKTOP 0x00FF\n"};
  void AssembleExample(const Family &family) {
    for (const char *name : {"start.asm", "main.asm", "util.asm"})
      Write(name,
            testsupport::ReadFile(std::string(TOOLSET_SOURCE_DIR) + "/examples/" + family.name + "/" + name));
    testsupport::RunResult run = Run(family.assembler, {"-F2", "start.asm", "main.asm", "util.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
  }
  // The example's link with the ROM segments, the PLACEMENT lines of the code and the vectors given.
  static std::string Parameters(const Family &family, const std::string &rom, const std::string &code,
                                const std::string &vectors) {
    std::string ram = family.ram;
    size_t end = ram.find("END\n");
    return "LINK demo.abs\nNAMES start.o main.o util.o END\nSEGMENTS\n" + rom + ram.substr(0, end) +
           "END\nPLACEMENT\n" + code + "  DEFAULT_RAM INTO RAM;\nEND\n" + ram.substr(end + 4) + vectors +
           "MAPFILE ALL\n";
  }
};

TEST_F(SixteenBitAddresses, ThatDoNotFitFailTheLinkAndWriteNothing) {
  const std::string below = "  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n";
  const std::string beyond = "  ROM2 = READ_ONLY 0x10000 TO 0x10FFF;\n";
  const std::string split = "  MainCode, UtilCode, Texts INTO ROM2;\n  DEFAULT_ROM INTO ROM;\n";
  const std::string startup = "VECTOR 0 _Startup\n";
  auto overflow = [](const char *object, const char *target, const char *at, const char *section,
                     const char *offset) {
    return std::string("ERROR L1907: Fixup overflow in section ") + object + ", to " + target + " (at " + at +
           " in section " + section + ") type 1, at offset " + offset + kBeyondSixteenBits;
  };
  auto vector = [](const std::string &vector, const std::string &holds, const char *value) {
    return "ERROR L1135: VECTOR " + vector + " cannot hold " + holds + ": " + value +
           " does not fit the vector's 2 bytes; give it a function placed where they reach (below 0X10000) "
           "or a value that fits";
  };
  const struct {
    const char *what;
    Family family;
    std::string rom, code, vectors;
    Lines errors;
  } cases[] = {
      {"the Corla's code from 0x10000",
       kCorla,
       beyond,
       "  DEFAULT_ROM INTO ROM2;\n",
       startup,
       {vector("0 (at 0XFFFE)", "_Startup (at 0X10000)", "0X10000")}},
      {"the Pindar's code from 0x10000",
       kPindar,
       "  ROM2 = READ_ONLY 0x10000 TO 0x10FFF;\n",
       "  DEFAULT_ROM INTO ROM2;\n",
       startup,
       {vector("0 (at 0XFFFE)", "_Startup (at 0X10000)", "0X10000")}},
      // JSR main, LDX #Greeting, JSR Delay
      {"the Corla's code but the startup from 0x10000",
       kCorla,
       below + beyond,
       split,
       startup,
       {SectionBeyond("MainCode of main.o", "0X10000 to 0X10012", "ROM2"),
        SectionBeyond("UtilCode of util.o", "0X10013 to 0X10018", "ROM2"),
        SectionBeyond("Texts of util.o", "0X10019 to 0X10025", "ROM2"),
        overflow("StartCode of start.o", "main", "0X10000", "MainCode of main.o", "0X7"),
        overflow("MainCode of main.o", "Greeting", "0X10019", "Texts of util.o", "0X1"),
        overflow("MainCode of main.o", "Delay", "0X10013", "UtilCode of util.o", "0XD")}},
      // JSR main, LDA Greeting,X, JSR Delay
      {"the Pindar's code but the startup from 0x10000",
       kPindar,
       "  ROM = READ_ONLY 0xE000 TO 0xEFFF;\n" + beyond,
       split,
       startup,
       {SectionBeyond("MainCode of main.o", "0X10000 to 0X10011", "ROM2"),
        SectionBeyond("UtilCode of util.o", "0X10012 to 0X10016", "ROM2"),
        SectionBeyond("Texts of util.o", "0X10017 to 0X10024", "ROM2"),
        overflow("StartCode of start.o", "main", "0X10000", "MainCode of main.o", "0X7"),
        overflow("MainCode of main.o", "Greeting", "0X10017", "Texts of util.o", "0X3"),
        overflow("MainCode of main.o", "Delay", "0X10012", "UtilCode of util.o", "0XD")}},
      {"a vector with an offset beyond 0xFFFF",
       kCorla,
       below,
       "  DEFAULT_ROM INTO ROM;\n",
       startup + "VECTOR ADDRESS 0x2000 Greeting OFFSET 0x10000\n",
       {vector("ADDRESS 0X2000", "Greeting (at 0XC024) OFFSET 0X10000", "0X1C024")}},
      {"a vector's value beyond 0xFFFF",
       kCorla,
       below,
       "  DEFAULT_ROM INTO ROM;\n",
       "VECTOR 0 0x12345\n",
       {vector("0 (at 0XFFFE)", "the value", "0X12345")}},
      {"the same on the Pindar",
       kPindar,
       "  ROM = READ_ONLY 0xE000 TO 0xEFFF;\n",
       "  DEFAULT_ROM INTO ROM;\n",
       startup + "VECTOR 1 0x10000\n",
       {vector("1 (at 0XFFFC)", "the value", "0X10000")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    AssembleExample(c.family);
    Write("demo.prm", Parameters(c.family, c.rom, c.code, c.vectors));
    testsupport::RunResult run = Link({"demo.prm"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    EXPECT_EQ(run.out.find("L1038"), std::string::npos) << run.out;
    for (const char *output : {"demo.abs", "demo.SX", "demo.map"})
      EXPECT_FALSE(Exists(output)) << output;
  }
}

// The neighbours of those links: the highest values that fit, and the banked model, whose CALL takes a page's
// window address and the page beside it (the same CALL fails the small model's link).
TEST_F(SixteenBitAddresses, ThatFitOrAreAPagesWindowLink) {
  AssembleExample(kCorla);
  Write("demo.prm", Parameters(kCorla, "  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n", "  DEFAULT_ROM INTO ROM;\n",
                               "VECTOR 0 _Startup\nVECTOR ADDRESS 0x2000 Greeting OFFSET 0x3FDB\n"
                               "VECTOR 1 0xFFFF\n"));
  testsupport::RunResult run = Link({"demo.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  AbsImage image(Read("demo.abs"));
  EXPECT_EQ(Hex(image.Loaded(0x2000, 2)), "FFFF");
  EXPECT_EQ(Hex(image.Loaded(0xFFFC, 4)), "FFFFC000");
  // The map shows what the vectors hold.
  EXPECT_EQ(Block(Read("demo.map"), "     0X2000        0XFFFF   Greeting:  0X3FDB"),
            (Lines{"     0X2000        0XFFFF   Greeting:  0X3FDB", "     0XFFFC        0XFFFF",
                   "     0XFFFE        0XC000   _Startup"}));

  Write("far.asm", "  XDEF _Startup\nCode: SECTION\n_Startup: CALL Far,PAGE(Far)\nDone: BRA Done\n"
                   "Paged: SECTION\nFar: LDAA #$5A\n RTC\n");
  Write("far.prm", "LINK far.abs\nNAMES far.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
                   "  PG = READ_ONLY 0x308000 TO 0x30BFFF;\n  PG2 = READ_ONLY 0x10000 TO 0x3FFFF;\n"
                   "  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                   "PLACEMENT Paged INTO PG; DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                   "STACKSIZE 0x10\nVECTOR 0 _Startup\n");
  ASSERT_EQ(Run("acorla", {"-F2", "-Mb", "far.asm"}).status, 0);
  run = Link({"far.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  // CALL $8000,$30; BRA Done; then LDAA #$5A; RTC in the page
  EXPECT_EQ(Hex(AbsImage(Read("far.abs")).Loaded(0xC000, 6)), "4A80003020FE");
  EXPECT_EQ(Hex(AbsImage(Read("far.abs")).Loaded(0x308000, 3)), "865A0A");
  // A vector to a function of a page holds its address in the page's window, as the CALL does.
  std::string source = Read("far.asm"), farPrm = Read("far.prm");
  Write("farvec.asm", "  XDEF Far\n" + source);
  farPrm.replace(farPrm.find("far.abs"), 7, "farvec.abs");
  farPrm.replace(farPrm.find("far.o"), 5, "farvec.o");
  Write("farvec.prm", farPrm + "VECTOR 1 Far\n");
  ASSERT_EQ(Run("acorla", {"-F2", "-Mb", "farvec.asm"}).status, 0);
  run = Link({"farvec.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Hex(AbsImage(Read("farvec.abs")).Loaded(0xFFFC, 4)), "8000C000");
  std::filesystem::remove(dir / "far.abs");

  ASSERT_EQ(Run("acorla", {"-F2", "far.asm"}).status, 0);
  run = Link({"far.prm"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out),
            (Lines{SectionBeyond("Paged of far.o", "0X308000 to 0X308002", "PG"),
                   "ERROR L1907: Fixup overflow in section Code of far.o, to Far (at 0X308000 in "
                   "section Paged of far.o) type 1, at offset 0X1" +
                       std::string(kBeyondSixteenBits)}))
      << run.out;
  EXPECT_FALSE(Exists("far.abs"));
}

// The small model's code and data beyond 0xFFFF. A program placed wholly above 0xFFFF linked with success
// when nothing in it took a 16-bit address of what lay there: the Corla's warned only "L1127: Object
// allocated outside of segment bounds." (false: the object lay inside its segment), the Pindar's said
// nothing; the Pindar's constants there took HIGH() of their address's low 16 bits (0xE1 for 0x1E101); and a
// vector at 0x10000 linked into an S2 record. Each now fails the link, naming the section and its segment or
// the vector, and writes nothing.
TEST_F(SixteenBitAddresses, SectionsAndVectorsBeyondTheSmallModelsReachFailTheLink) {
  const std::string hello =
      "        XDEF  _Startup, main\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\n"
      "main:\nLoop:   INC   Count\n        BRA   Loop\nVars:   SECTION\nCount:  DS.B  1\n";
  auto corla = [](const std::string &rom, const std::string &vector) {
    return "LINK t.abs\nNAMES m.o END\nSEGMENTS ROM = READ_ONLY " + rom +
           "; RAM = READ_WRITE 0x1000 TO 0x10BF; END\nPLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; "
           "END\nSTACKTOP 0x10FF\n" +
           vector + "\n";
  };
  const std::string pindar = "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xE000 TO 0xE0FF;\n"
                             "  TABR = READ_ONLY 0x1E0FE TO 0x1E1FF;\n  FAR = READ_ONLY 0x10000 TO 0x100FF;\n"
                             "  RAM = READ_WRITE 0x0080 TO 0x00BF;\nEND\nPLACEMENT\n  Tabs INTO TABR;\n";
  const std::string pindarEnd = "  DEFAULT_RAM INTO RAM;\nEND\nSTACKTOP 0x00FF\nVECTOR 0 0xE000\n";
  auto vector = [](const char *at, const char *end) {
    return std::string("ERROR L1130: Vector allocated at absolute address ") + at + " ends at " + end +
           ", beyond the highest address of the processor (0XFFFF): give VECTOR ADDRESS an address up to "
           "0XFFFE";
  };
  const struct {
    const char *what;
    const char *assembler;
    std::string source, parameters;
    Lines errors;
  } cases[] = {
      // LDS #$10FF; INC Count; BRA Loop: 8 bytes
      {"the Corla's code in a segment wholly above 0xFFFF",
       "acorla",
       hello,
       corla("0x10000 TO 0x10FFF", "VECTOR 0 0xC000"),
       {SectionBeyond("Code of m.o", "0X10000 to 0X10007", "ROM")}},
      // NOP; BRA Done
      {"the Pindar's code there",
       "apindar",
       "        XDEF _Startup\nCode: SECTION\n_Startup: NOP\nDone:   BRA Done\n",
       pindar + "  DEFAULT_ROM INTO FAR;\n" + pindarEnd,
       {SectionBeyond("Code of m.o", "0X10000 to 0X10002", "FAR")}},
      // The Sabik's model with pages is its large one.
      {"the Sabik's code there",
       "asabik",
       "        XDEF _Startup\nCode: SECTION\n_Startup: NOP\nDone:   BRA Done\n",
       pindar + "  DEFAULT_ROM INTO FAR;\n" + pindarEnd,
       {SectionBeyond("Code of m.o", "0X10000 to 0X10002", "FAR", "-Ml for the large model")}},
      // The code below 0x10000 takes the high bytes of constants above it: a shifted sum (type 7) and a
      // high-byte fix-up (type 4).
      {"the Pindar's constants there, and their high bytes",
       "apindar",
       "        XDEF _Startup\nCode: SECTION\n_Startup: LDA #HIGH(Tab+3)\n        LDA #HIGH(Tab)\n"
       "Done:   BRA Done\nTabs:   SECTION\nTab:    DC.B 1, 2, 3, 4\n",
       pindar + "  DEFAULT_ROM INTO ROM;\n" + pindarEnd,
       {SectionBeyond("Tabs of m.o", "0X1E0FE to 0X1E101", "TABR"),
        "ERROR L1907: Fixup overflow in section Code of m.o, to Tab (at 0X1E0FE in section Tabs of m.o) "
        "type 7, at offset 0X1" +
            std::string(kBeyondSixteenBits),
        "ERROR L1907: Fixup overflow in section Code of m.o, to Tab (at 0X1E0FE in section Tabs of m.o) "
        "type 4, at offset 0X3" +
            std::string(kBeyondSixteenBits)}},
      {"a vector at 0x10000",
       "acorla",
       hello,
       corla("0xC000 TO 0xCFFF", "VECTOR ADDRESS 0x10000 _Startup"),
       {vector("0X10000", "0X10001")}},
      {"a vector across 0xFFFF",
       "acorla",
       hello,
       corla("0xC000 TO 0xCFFF", "VECTOR ADDRESS 0xFFFF _Startup"),
       {vector("0XFFFF", "0X10000")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Write("m.asm", c.source);
    testsupport::RunResult assembled = Run(c.assembler, {"-F2", "m.asm"});
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    Write("t.prm", c.parameters);
    testsupport::RunResult run = Link({"t.prm"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Errors(run.out), c.errors) << run.out;
    for (const char *output : {"t.abs", "t.SX", "t.map"})
      EXPECT_FALSE(Exists(output)) << output;
  }
}

// Generated vectors to functions placed in and above the 64 KB of the Corla and the Pindar, in the small and
// the banked model, by number and by address, with and without an OFFSET, and vectors of values: a vector
// holds its address whole, or in the Corla's banked model a page's window address (0x8000 to 0xBFFF of a
// page above 0xFFFF), and is refused by name at its line (L1135) otherwise, never cut. VECTOR_TEST_SEEDS=n
// runs n seeds (from VECTOR_TEST_FIRST_SEED).
TEST_F(SixteenBitAddresses, GeneratedVectorsHoldTheirAddressOrAreRefusedAtTheirLine) {
  for (uint32_t seed : GeneratedSeeds(24, "VECTOR_TEST_SEEDS", "VECTOR_TEST_FIRST_SEED")) {
    std::mt19937 random(seed);
    auto pick = [&random](uint32_t low, uint32_t high) {
      return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    bool corla = seed % 2 == 0, banked = seed % 4 >= 2;
    const Family &family = corla ? kCorla : kPindar;
    // The functions, each in a segment of its own: in the 64 KB, or in a page (its window or elsewhere).
    const char *names[] = {"_Startup", "F1", "F2"};
    uint32_t at[3];
    std::string source = "  XDEF _Startup, F1, F2\n", segments, placement;
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t place = banked ? pick(0, 2) : 0;
      at[i] = place == 0   ? 0x4000 + 0x1000 * i + pick(0, 0xF0) * 0x10
              : place == 1 ? (0x10 * i + pick(1, 0xF)) << 16 | (0x8000 + pick(0, 0x3FC) * 0x10)
                           : (0x10 * i + pick(1, 0xF)) << 16 |
                                 (pick(0, 1) ? pick(0, 0x7FC) : pick(0xC00, 0xFFC)) * 0x10;
      char segment[96];
      std::snprintf(segment, sizeof segment, "  G%u = READ_ONLY 0x%X TO 0x%X;\n", i, at[i], at[i] + 0xF);
      segments += segment;
      source += "S" + std::to_string(i) + ": SECTION\n" + names[i] + ": NOP\n BRA " + names[i] + "\n";
      placement += i == 0 ? "  _PRESTART INTO G0;\n"
                          : "  S" + std::to_string(i) + " INTO G" + std::to_string(i) + ";\n";
    }
    // 16-bit address fields of the functions (JMP F+c on the Corla, DC.W F+c after the same opcode
    // byte): the rule of the vectors. The Pindar's pages have no window: its banked model refuses every such
    // field above 0xFFFF, where it once wrote the low 16 bits.
    struct Reference {
      uint32_t value;
      bool holds;
    };
    std::vector<Reference> references;
    source += "Refs: SECTION\n";
    for (uint32_t r = 0, count = pick(1, 4); r < count; ++r) {
      uint32_t f = pick(0, 2), offset = pick(0, 1) ? 0 : pick(1, 0x4000);
      std::string target = names[f] + (offset ? "+$" + HexDigits(offset, 2) : std::string());
      source += corla && pick(0, 1) ? " JMP " + target + "\n" : " DC.B $06\n DC.W " + target + "\n";
      uint32_t value = at[f] + offset;
      bool window =
          corla && banked && value > 0xFFFF && (value & 0xFFFF) >= 0x8000 && (value & 0xFFFF) <= 0xBFFF;
      references.push_back({value, value <= 0xFFFF || window});
    }
    segments += "  REFS = READ_ONLY 0xD000 TO 0xD0FF;\n";
    placement += "  Refs INTO REFS;\n";
    // The vectors, and what each holds (empty: refused).
    struct Vector {
      std::string line;
      uint32_t address;
      std::string holds;
    };
    std::vector<Vector> vectors;
    for (uint32_t v = 0, count = pick(2, 4); v < count; ++v) {
      Vector vector;
      bool byNumber = pick(0, 1);
      vector.address = byNumber ? 0xFFFE - 2 * v : 0xFF00 + 2 * v;
      char head[48];
      std::snprintf(head, sizeof head, byNumber ? "VECTOR %u " : "VECTOR ADDRESS 0x%X ",
                    byNumber ? v : vector.address);
      vector.line = head;
      uint64_t value;
      bool function = pick(0, 3) != 0;
      if (function) {
        uint32_t f = pick(0, 2), offset = pick(0, 1) ? 0 : pick(1, 0x5000);
        vector.line += names[f] + (offset ? " OFFSET 0x" + HexDigits(offset, 4) : std::string());
        value = uint64_t{at[f]} + offset;
      } else {
        value = pick(0, 1) ? pick(0, 0xFFFF) : pick(0x10000, 0x1FFFF);
        vector.line += "0x" + HexDigits(static_cast<uint32_t>(value), 4);
      }
      bool window = corla && banked && function && value > 0xFFFF && value <= 0xFFFFFF &&
                    (value & 0xFFFF) >= 0x8000 && (value & 0xFFFF) <= 0xBFFF;
      if (value <= 0xFFFF || window)
        vector.holds = HexDigits(static_cast<uint32_t>(value & 0xFFFF), 2);
      vectors.push_back(vector);
    }
    const std::string ram = family.ram;
    const size_t end = ram.find("END\n");
    std::string parameters = "LINK t.abs\nNAMES t.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n" +
                             segments + ram.substr(0, end) + "END\nPLACEMENT\n" + placement +
                             "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" + ram.substr(end + 4) +
                             "ENTRIES * END\n";
    int firstVectorLine = static_cast<int>(std::count(parameters.begin(), parameters.end(), '\n')) + 1;
    for (const Vector &v : vectors)
      parameters += v.line + "\n";
    std::string shown = "seed " + std::to_string(seed) + (banked ? ", banked" : ", small") + "\n" + source +
                        "---\n" + parameters;
    Write("t.asm", source);
    Write("t.prm", parameters);
    std::vector<std::string> args{"-F2", "t.asm"};
    if (banked)
      args.insert(args.begin(), "-Mb");
    testsupport::RunResult assembly = Run(family.assembler, args);
    ASSERT_EQ(assembly.status, 0) << assembly.out << shown;
    std::filesystem::remove(dir / "t.abs");
    testsupport::RunResult run = Link({"t.prm"});
    size_t refused = 0;
    for (size_t v = 0; v < vectors.size(); ++v) {
      if (!vectors[v].holds.empty())
        continue;
      ++refused;
      std::string where =
          "t.prm(" + std::to_string(firstVectorLine + static_cast<int>(v)) + "): ERROR L1135: ";
      ASSERT_NE(run.out.find(where), std::string::npos) << "expected " << where << "\n" << run.out << shown;
    }
    // A field is refused by its offset in Refs (L1907), naming the window where there is one (the fields are
    // not filled after a vector's refusal).
    const Lines errors = Errors(run.out);
    for (size_t r = 0, vectorsRefused = refused; r < references.size() && vectorsRefused == 0; ++r) {
      if (references[r].holds)
        continue;
      ++refused;
      // A label alone is a field of type 1, a label plus a constant one of type 8 (the sum, which the
      // message gives).
      char where[96];
      std::snprintf(where, sizeof where, ", at offset 0X%zX: ", 3 * r + 1);
      ASSERT_TRUE(std::any_of(errors.begin(), errors.end(),
                              [&where](const std::string &e) {
                                return e.rfind("ERROR L1907: Fixup overflow in section Refs of t.o", 0) ==
                                           0 &&
                                       e.find(where) != std::string::npos &&
                                       e.find("a 16-bit address reaches 0 to 0xFFFF") != std::string::npos;
                              }))
          << "expected L1907 " << where << "\n"
          << run.out << shown;
    }
    ASSERT_EQ(errors.size(), refused) << run.out << shown;
    ASSERT_EQ(run.status, refused ? 1 : 0) << run.out << shown;
    if (refused)
      continue;
    AbsImage image(Read("t.abs"));
    for (const Vector &v : vectors)
      ASSERT_EQ(Hex(image.Loaded(v.address, 2)), v.holds) << v.line << "\n" << shown;
    for (size_t r = 0; r < references.size(); ++r)
      ASSERT_EQ(Hex(image.Loaded(0xD000 + 3 * static_cast<uint32_t>(r), 3)),
                "06" + HexDigits(references[r].value & 0xFFFF, 2))
          << r << "\n"
          << shown;
  }
}

// Generated banked Corla programs whose 16-bit address fields (JMP, LDX #, DC.W, CALL) take labels below
// 0x10000, in a page's window and elsewhere in a page, each program built twice: its labels placed by the
// linker, and the same lines with the labels placed by ORG, above the references or below them. Both give
// the same bytes (a page's window address in the window), or refuse the same fields, the link with L1907
// and the absolute assembly with A2338 at the line, naming the window, and neither warns. The absolute build
// once cut such an address to its low 16 bits (JMP $4000 for a label at 0x14000), warning with A12004 only
// for a label defined above the line, and warned A12004 for a CALL to a page's window as well.
// SIXTEEN_BIT_TEST_SEEDS=n runs n seeds (from SIXTEEN_BIT_TEST_FIRST_SEED).
TEST_F(SixteenBitAddresses, AnAbsoluteBankedProgramGivesTheLinkedBytesOrTheSameRefusals) {
  for (uint32_t seed : GeneratedSeeds(16, "SIXTEEN_BIT_TEST_SEEDS", "SIXTEEN_BIT_TEST_FIRST_SEED")) {
    std::mt19937 random(seed);
    auto pick = [&random](uint32_t low, uint32_t high) {
      return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    uint32_t at[3];
    std::string labels, segments, placement;
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t place = pick(0, 2);
      at[i] = place == 0   ? 0x4000 + 0x1000 * i + pick(0, 0xF0) * 0x10
              : place == 1 ? (0x10 * i + pick(1, 0xF)) << 16 | (0x8000 + pick(0, 0x3FC) * 0x10)
                           : (0x10 * i + pick(1, 0xF)) << 16 |
                                 (pick(0, 1) ? pick(0, 0x7FC) : pick(0xC00, 0xFFC)) * 0x10;
      segments += "  G" + std::to_string(i) + " = READ_ONLY 0x" + HexDigits(at[i], 3) + " TO 0x" +
                  HexDigits(at[i] + 0xF, 3) + ";\n";
      placement += "  S" + std::to_string(i) + " INTO G" + std::to_string(i) + ";\n";
      labels += "F" + std::to_string(i) + ": NOP\n";
    }
    struct Reference {
      std::string line, bytes; // bytes: empty when refused
    };
    std::vector<Reference> references;
    uint32_t size = 1;             // after the NOP of _Startup
    std::vector<uint32_t> offsets; // of each refused field in Refs
    for (uint32_t r = 0, count = pick(2, 6); r < count; ++r) {
      uint32_t f = pick(0, 2), offset = pick(0, 1) ? 0 : pick(1, 0x3000);
      std::string label = "F" + std::to_string(f);
      std::string target = label + (offset ? "+$" + HexDigits(offset, 2) : std::string());
      uint32_t value = at[f] + offset;
      bool holds = value <= 0xFFFF || InPageWindowRange(value, kCorlaPageWindow, 0xFFFFFF);
      std::string word = HexDigits(value & 0xFFFF, 2);
      Reference ref;
      switch (pick(0, 3)) {
      case 0:
        ref = {" JMP " + target, "06" + word};
        break;
      case 1:
        ref = {" LDX #" + target, "CE" + word};
        break;
      case 2:
        ref = {" DC.W " + target, word};
        break;
      default:
        ref = {" CALL " + target + ",PAGE(" + label + ")", "4A" + word + HexDigits(at[f] >> 16, 1)};
        break;
      }
      uint32_t field = size + (ref.line.rfind(" DC.W", 0) == 0 ? 0 : 1);
      size += static_cast<uint32_t>(ref.bytes.size() / 2);
      if (!holds) {
        ref.bytes.clear();
        offsets.push_back(field);
      }
      references.push_back(ref);
    }
    std::string refs = "_Startup: NOP\n", expected = "A7";
    for (const Reference &ref : references) {
      refs += ref.line + "\n";
      expected += ref.bytes;
    }
    // The linked program: each label in a section of its own.
    std::string source = "  XDEF _Startup\nRefs: SECTION\n" + refs;
    for (uint32_t i = 0; i < 3; ++i)
      source += "S" + std::to_string(i) + ": SECTION\nF" + std::to_string(i) + ": NOP\n";
    // The absolute one: the labels' ORGs above the references or below them.
    bool above = pick(0, 1);
    std::string orgs;
    for (uint32_t i = 0; i < 3; ++i)
      orgs += "  ORG $" + HexDigits(at[i], 3) + "\nF" + std::to_string(i) + ": NOP\n";
    std::string absolute = above ? orgs + "  ORG $D000\n" + refs : "  ORG $D000\n" + refs + orgs;
    int firstLine = above ? 9 : 3; // of the first reference
    const std::string ram = kCorla.ram;
    const size_t end = ram.find("END\n");
    std::string parameters = "LINK t.abs\nNAMES t.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                             "  REFS = READ_ONLY 0xD000 TO 0xD0FF;\n" +
                             segments + ram.substr(0, end) + "END\nPLACEMENT\n  _PRESTART INTO REFS;\n" +
                             placement + "  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
                             ram.substr(end + 4) + "ENTRIES * END\n";
    std::string shown =
        "seed " + std::to_string(seed) + "\n" + source + "---\n" + absolute + "---\n" + parameters;
    Write("t.asm", source);
    Write("a.asm", absolute);
    Write("t.prm", parameters);
    testsupport::RunResult assembly = Run("acorla", {"-Mb", "-F2", "t.asm"});
    ASSERT_EQ(assembly.status, 0) << assembly.out << shown;
    ASSERT_EQ(assembly.out.find("WARNING"), std::string::npos) << assembly.out << shown;
    std::filesystem::remove(dir / "t.abs");
    testsupport::RunResult link = Link({"t.prm"});
    testsupport::RunResult whole = Run("acorla", {"-Mb", "a.asm"});
    std::filesystem::remove(dir / "a.abs");
    std::string told = whole.out + whole.err;
    ASSERT_EQ(told.find("WARNING"), std::string::npos) << told << shown;
    // The refusals: the same fields, by their offset linked and by their line absolute.
    const Lines errors = Errors(link.out);
    ASSERT_EQ(errors.size(), offsets.size()) << link.out << shown;
    for (uint32_t offset : offsets) {
      char at[24];
      std::snprintf(at, sizeof at, "%X", offset);
      // Of type 1 for a label alone, of type 8 for a label plus a constant, whose sum the message gives.
      std::string tail = std::string(", at offset 0X") + at + ": ";
      const std::string reach =
          "a 16-bit address reaches 0 to 0xFFFF, and a page above it at 0X8000 to 0XBFFF only";
      ASSERT_TRUE(std::any_of(errors.begin(), errors.end(),
                              [&tail, &reach](const std::string &e) {
                                return e.find(tail) != std::string::npos &&
                                       e.find(reach) != std::string::npos;
                              }))
          << "expected L1907 " << tail << "\n"
          << link.out << shown;
    }
    size_t absoluteErrors = 0;
    for (size_t e = told.find("ERROR A"); e != std::string::npos; e = told.find("ERROR A", e + 1))
      ++absoluteErrors;
    ASSERT_EQ(absoluteErrors, offsets.size()) << told << shown;
    for (size_t r = 0; r < references.size(); ++r) {
      if (!references[r].bytes.empty())
        continue;
      std::string where =
          "a.asm(" + std::to_string(firstLine + static_cast<int>(r)) + "): ERROR A2338: Address ";
      ASSERT_NE(told.find(where), std::string::npos) << "expected " << where << "\n" << told << shown;
      ASSERT_NE(told.find("out of range of a 16-bit field: a 16-bit address reaches 0 to 0xFFFF, and a page "
                          "above it at 0X8000 to 0XBFFF only, which it names by its address in the window"),
                std::string::npos)
          << told << shown;
    }
    ASSERT_EQ(link.status, offsets.empty() ? 0 : 1) << link.out << shown;
    ASSERT_EQ(whole.status == 0, offsets.empty()) << told << shown;
    if (!offsets.empty())
      continue;
    ASSERT_EQ(Hex(AbsImage(Read("t.abs")).Loaded(0xD000, size)), expected) << shown;
    ASSERT_EQ(Hex(Span(SRecords(Read("a.SX")), 0xD000, size)), expected) << shown;
  }
}

// The Sabik's large model (-Ml) has pages above 0xFFFF and no window: its 16-bit fields of a label there (JSR
// Far, LDA Far,X, DC.W Far with Far at 0x3C0004) fail the link with L1907, as the Pindar's banked model's do,
// where the link once wrote CD 00 04; a label plus a constant that brings the sum below 0x10000 links, and a
// vector to Far is refused (L1135).
TEST_F(SixteenBitAddresses, TheSabiksLargeModelRefusesA16BitAddressAbove0xFFFF) {
  Write("s.asm", "  XDEF _Startup, Far\nCode: SECTION\n_Startup: JSR Far\n LDA Far,X\n DC.W Far\n"
                 " JSR Far-$3B0014\nPaged: SECTION\nFar: NOP\n");
  ASSERT_EQ(Run("asabik", {"-Ml", "-F2", "s.asm"}).status, 0);
  const std::string prm =
      "LINK s.abs\nNAMES s.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
      "  FAR = READ_ONLY 0x3C0004 TO 0x3C00FF;\n  RAM = READ_WRITE 0x0080 TO 0x00FF;\nEND\n"
      "PLACEMENT\n  Paged INTO FAR;\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"
      "STACKSIZE 0x10\nINIT _Startup\n";
  auto refused = [](const char *offset) {
    return std::string("ERROR L1907: Fixup overflow in section Code of s.o, to Far (at 0X3C0004 in section "
                       "Paged of s.o) type 1, at offset ") +
           offset +
           ": a 16-bit address reaches 0 to 0xFFFF only, and no page above it, which the processor sees "
           "through "
           "no window: place that section below 0x10000";
  };
  Write("s.prm", prm);
  testsupport::RunResult run = Link({"s.prm"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out), (Lines{refused("0X1"), refused("0X4"), refused("0X6")})) << run.out;
  EXPECT_FALSE(Exists("s.abs"));

  // Without the three: JSR $FFF0 links.
  Write("s.asm",
        "  XDEF _Startup, Far\nCode: SECTION\n_Startup: JSR Far-$3B0014\nPaged: SECTION\nFar: NOP\n");
  ASSERT_EQ(Run("asabik", {"-Ml", "-F2", "s.asm"}).status, 0);
  run = Link({"s.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Hex(AbsImage(Read("s.abs")).Loaded(0xC000, 3)), "CDFFF0");
  std::filesystem::remove(dir / "s.abs");

  Write("s.prm", prm + "VECTOR 0 Far\n");
  run = Link({"s.prm"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(
      Errors(run.out),
      Lines{"ERROR L1135: VECTOR 0 (at 0XFFFE) cannot hold Far (at 0X3C0004): 0X3C0004 does not fit the "
            "vector's 2 bytes; give it a function placed where they reach (below 0X10000) or a value that "
            "fits"})
      << run.out;
  EXPECT_FALSE(Exists("s.abs"));
}

// Generated programs of every family and memory model whose 16-bit fields (JSR, JMP, a 16-bit immediate, a
// 16-bit indexed offset, DC.W) take a label plus a constant near the end of the 16-bit addresses: below it,
// across it (F0+$1FF with F0 at 0xFED9: 0x100D8), a whole 0x10000 beyond, below 0 (JSR F0-$FF00, a
// negative indexed offset of -256 to -1, which once took the 9-bit form absolute and was cut where the label
// stood below the line), and in the wider models labels above 0xFFFF, whose constant brings the sum below it
// or keeps it in a page's window. Each program is linked (its labels in sections of their own) and built
// absolute (the same lines, the labels placed by ORG above the references or below them): both give the same
// bytes, or refuse the same fields, the link with L1907 at the field's offset (type 8, a label plus a
// constant; type 1 a label alone) and the absolute build with A2338 at the line. The link once wrote the
// sum's low 16 bits (16 00D8) without a word, as GNU ld does (the peer tests), where the absolute build
// refused it; and in the Sabik's large model it cut a label above 0xFFFF to its low 16 bits. The large
// model's absolute build is not compared here: its 16-bit fields are the assembler's own tests'.
// LABEL_SUM_TEST_SEEDS=n runs n seeds (from LABEL_SUM_TEST_FIRST_SEED); a failure names the seed and the
// smallest program of one reference that fails alike, or the whole program.
TEST_F(SixteenBitAddresses, LabelSumsNearTheEndOfTheSixteenBitsGiveOneValueOrARefusal) {
  struct Model {
    const char *what, *assembler, *option;
    int family; // 0 Corla, 1 Pindar, 2 Sabik
    bool wide;  // the banked or large model
  };
  const Model models[] = {
      {"Corla small", "acorla", "-Ms", 0, false},   {"Corla banked", "acorla", "-Mb", 0, true},
      {"Pindar small", "apindar", "-Ms", 1, false}, {"Pindar banked", "apindar", "-Mb", 1, true},
      {"Sabik small", "asabik", "-Ms", 2, false},   {"Sabik large", "asabik", "-Ml", 2, true}};
  struct Reference {
    std::string line;
    uint32_t field;   // the field's offset in its bytes
    std::string code; // the bytes before the field
    int64_t sum;
    int32_t constant;
    bool holds;
  };
  // Judges one program: empty when both builds agree with what each reference holds, else what differs.
  auto judge = [this](const Model &m, const uint32_t(&at)[3], const std::vector<Reference> &references,
                      bool above) -> std::string {
    const char *nop = m.family == 0 ? "A7" : "9D";
    std::string refs = "_Startup: NOP\n", expected = nop;
    uint32_t size = 1;
    std::vector<std::pair<uint32_t, int32_t>> refused; // the field's offset in Refs, its constant
    std::vector<size_t> refusedLines;
    for (size_t r = 0; r < references.size(); ++r) {
      const Reference &ref = references[r];
      refs += ref.line + "\n";
      if (ref.holds)
        expected += ref.code + HexDigits(static_cast<uint32_t>(ref.sum) & 0xFFFF, 2);
      else {
        refused.emplace_back(size + ref.field, ref.constant);
        refusedLines.push_back(r);
      }
      size += ref.field + 2;
    }
    std::string source = "  XDEF _Startup\nRefs: SECTION\n" + refs, orgs, segments, placement;
    for (uint32_t i = 0; i < 3; ++i) {
      std::string n = std::to_string(i);
      source += "S" + n + ": SECTION\nF" + n + ": NOP\n";
      orgs += "  ORG $" + HexDigits(at[i], 3) + "\nF" + n + ": NOP\n";
      segments +=
          "  G" + n + " = READ_ONLY 0x" + HexDigits(at[i], 3) + " TO 0x" + HexDigits(at[i] + 0xF, 3) + ";\n";
      placement += "  S" + n + " INTO G" + n + ";\n";
    }
    std::string absolute = above ? orgs + "  ORG $D000\n" + refs : "  ORG $D000\n" + refs + orgs;
    int firstLine = above ? 9 : 3; // of the first reference
    const std::string ram = m.family == 0 ? kCorla.ram : kPindar.ram;
    const size_t end = ram.find("END\n");
    std::string parameters = "LINK t.abs\nNAMES t.o END\nSEGMENTS\n  REFS = READ_ONLY 0xD000 TO 0xD0FF;\n" +
                             segments + ram.substr(0, end) + "END\nPLACEMENT\n  Refs INTO REFS;\n" +
                             placement + "  DEFAULT_ROM INTO REFS;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
                             ram.substr(end + 4) + "ENTRIES * END\n";
    std::string shown = std::string(m.what) + "\n" + source + "---\n" + absolute + "---\n" + parameters;
    Write("t.asm", source);
    Write("a.asm", absolute);
    Write("t.prm", parameters);
    testsupport::RunResult assembly = Run(m.assembler, {m.option, "-F2", "t.asm"});
    if (assembly.status != 0 || assembly.out.find("WARNING") != std::string::npos)
      return "the assembly: " + assembly.out + shown;
    std::filesystem::remove(dir / "t.abs");
    testsupport::RunResult link = Link({"t.prm"});
    const Lines errors = Errors(link.out);
    if (errors.size() != refused.size() || link.status != (refused.empty() ? 0 : 1))
      return "the link's refusals: " + link.out + shown;
    for (const auto &[offset, constant] : refused) {
      char tail[64];
      std::snprintf(tail, sizeof tail, " type %d, at offset 0X%X: ", constant ? 8 : 1, offset);
      if (!std::any_of(errors.begin(), errors.end(), [&tail](const std::string &e) {
            return e.rfind("ERROR L1907: Fixup overflow in section Refs of t.o", 0) == 0 &&
                   e.find(tail) != std::string::npos && e.find("a 16-bit address") != std::string::npos;
          }))
        return std::string("the link's L1907:") + tail + "\n" + link.out + shown;
    }
    if (refused.empty() && Hex(AbsImage(Read("t.abs")).Loaded(0xD000, size)) != expected)
      return "the linked bytes: " + Hex(AbsImage(Read("t.abs")).Loaded(0xD000, size)) + " for " + expected +
             "\n" + shown;
    testsupport::RunResult whole = Run(m.assembler, {m.option, "a.asm"});
    std::filesystem::remove(dir / "a.abs");
    std::string told = whole.out + whole.err;
    size_t absoluteErrors = 0;
    for (size_t e = told.find("ERROR A"); e != std::string::npos; e = told.find("ERROR A", e + 1))
      ++absoluteErrors;
    if (told.find("WARNING") != std::string::npos || absoluteErrors != refused.size() ||
        (whole.status == 0) != refused.empty())
      return "the absolute build's refusals: " + told + shown;
    for (size_t r : refusedLines) {
      std::string where =
          "a.asm(" + std::to_string(firstLine + static_cast<int>(r)) + "): ERROR A2338: Address ";
      if (told.find(where) == std::string::npos)
        return "the absolute build's " + where + "\n" + told + shown;
    }
    if (refused.empty() && Hex(Span(SRecords(Read("a.SX")), 0xD000, size)) != expected)
      return "the absolute bytes: " + Hex(Span(SRecords(Read("a.SX")), 0xD000, size)) + " for " + expected +
             "\n" + shown;
    return "";
  };
  for (uint32_t seed : GeneratedSeeds(8, "LABEL_SUM_TEST_SEEDS", "LABEL_SUM_TEST_FIRST_SEED")) {
    for (const Model &m : models) {
      std::mt19937 random(seed * 8 + static_cast<uint32_t>(&m - models));
      auto pick = [&random](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
      };
      // F0 near the end of the first 64 KB, F1 in its middle, F2 low; in a wider model F1 above 0xFFFF as
      // well: in a Corla page's window or elsewhere in a page, on the Pindar and the Sabik just above 0xFFFF
      // or far above it.
      uint32_t at[3] = {static_cast<uint32_t>(pick(0xFE00, 0xFFE0)),
                        static_cast<uint32_t>(pick(0x8000, 0xBFF0)),
                        static_cast<uint32_t>(pick(0x0400, 0x0FF0))};
      if (m.wide && pick(0, 2) != 0) {
        if (m.family == 0)
          at[1] = static_cast<uint32_t>(pick(1, 0x3F) << 16 |
                                        (pick(0, 1) ? pick(0x8000, 0xBFF0) : pick(0xC000, 0xFFF0)));
        else
          at[1] = static_cast<uint32_t>(pick(0, 1) ? pick(0x10000, 0x100F0)
                                                   : pick(1, 0x3F) << 16 | pick(0, 0xFFF0));
      }
      std::vector<Reference> references;
      for (int64_t r = 0, count = pick(2, 6); r < count; ++r) {
        uint32_t f = static_cast<uint32_t>(pick(0, 2));
        int kind = static_cast<int>(pick(0, m.family == 2 ? 3 : 4)); // JSR, JMP, indexed, DC.W, immediate
        bool data = kind >= 3;
        int64_t sum = 0;
        switch (pick(0, 3)) {
        case 0: // about the end of the 16 bits
          sum = pick(0xFF00, 0x100FF);
          break;
        case 1: // about the label itself
          sum = at[f] + pick(-0x40, 0x40);
          break;
        case 2: // a whole 0x10000 beyond it, or before it
          sum = at[f] + (data && pick(0, 1) ? -0x10000 : 0x10000) + pick(-0x10, 0x10);
          break;
        default: // below 0 or about it (an instruction's sum from 0 to 0xFF would take its direct form)
          sum = data ? pick(-0x100, 0xFF) : pick(0, 2) ? pick(-0x100, -1) : pick(0xFF00, 0xFFFF);
          break;
        }
        int32_t constant = static_cast<int32_t>(sum - at[f]);
        std::string target = "F" + std::to_string(f) +
                             (constant > 0   ? "+$" + HexDigits(static_cast<uint32_t>(constant), 1)
                              : constant < 0 ? "-$" + HexDigits(static_cast<uint32_t>(-constant), 1)
                                             : std::string());
        bool holds = m.family == 0 && m.wide ? SixteenBitFieldHolds(sum, kCorlaPageWindow, 0xFFFFFF)
                                             : sum >= 0 && sum <= 0xFFFF;
        Reference ref{"", 1, "", sum, constant, holds};
        const bool corla = m.family == 0;
        switch (kind) {
        case 0:
          ref.line = " JSR " + target;
          ref.code = corla ? "16" : "CD";
          break;
        case 1:
          ref.line = " JMP " + target;
          ref.code = corla ? "06" : "CC";
          break;
        case 2:
          ref.line = corla ? " LDAA " + target + ",X" : " LDA " + target + ",X";
          ref.code = corla ? "A6E2" : "D6";
          ref.field = corla ? 2 : 1;
          break;
        case 3:
          ref.line = " DC.W " + target;
          ref.field = 0;
          break;
        default:
          ref.line = corla ? " LDX #" + target : " LDHX #" + target;
          ref.code = corla ? "CE" : "45";
          break;
        }
        references.push_back(ref);
      }
      bool above = pick(0, 1);
      std::string found = judge(m, at, references, above);
      if (found.empty())
        continue;
      // The smallest program: one reference that fails alike.
      for (const Reference &ref : references) {
        std::string alone = judge(m, at, {ref}, above);
        if (!alone.empty() && alone.substr(0, alone.find(':')) == found.substr(0, found.find(':'))) {
          found = alone;
          break;
        }
      }
      FAIL() << "seed " << seed << ", " << m.what << ": " << found;
    }
  }
}

// A short field of a label plus a number, linked and absolute (the label above the line and below it):
// both builds give the same bytes, or both refuse the line. The object carries the number of a 9-bit
// offset in the offset's own bits and that of a direct address as 16 bits; a number wider was cut on its way
// to the linker, which then wrote another sum without a word (LDAB <Z0-$101,X with Z0 at 0 gave the offset
// 255) or named a sum the line does not make: the assembly refuses it now. The Pindar's MOV of a label the
// linker places, or of one defined further down, was refused as an invalid addressing mode, where the same
// line after the label took its direct address.
TEST_F(SixteenBitAddresses, ShortFieldsOfLabelSumsGiveOneAnswerLinkedAndAbsolute) {
  const struct {
    const char *what, *assembler, *line;
    uint32_t z0;          // the label's address
    const char *bytes;    // of the line; empty: refused
    bool assemblyRefuses; // the assembly for the linker refuses it (else the link does)
  } cases[] = {
      {"9-bit offset, a number wider than it", "acorla", " LDAB <Z0-$101,X", 0x00, "", true},
      {"9-bit offset, a number wider than it, the sum in reach", "acorla", " LDAB <Z0-$101,X", 0x02, "",
       true},
      {"9-bit offset, a negative sum in reach", "acorla", " LDAB <Z0-$100,X", 0x02, "E6E102", false},
      {"direct address, a number beyond 16 bits", "acorla", " LDAA <Z0-$FFF0", 0x20, "", true},
      {"unforced offset, a sum below 0", "acorla", " LDAB Z0-$20,X", 0x10, "", false},
      {"JSR, a sum below 0", "acorla", " JSR Z0-$FF00", 0x10, "", false},
      {"MOV from a label", "apindar", " MOV Z0,$80", 0x90, "4E9080", false},
      {"MOV to a label", "apindar", " MOV $80,Z0", 0x90, "4E8090", false},
      {"MOV to a label plus a number beyond the direct page", "apindar", " MOV $80,Z0+$70", 0x90, "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string z0 = HexDigits(c.z0, 4);
    Write("t.asm", std::string("  XDEF _Startup\nCode: SECTION\n_Startup:\n") + c.line +
                       "\nVars: SECTION SHORT\nZ0: DS.B 1\n");
    Write("t.prm", "LINK t.abs\nNAMES t.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                   "  STACK = READ_WRITE 0x1000 TO 0x10FF;\n  Z = READ_WRITE 0x" +
                       z0 +
                       " TO 0x00FF;\nEND\nPLACEMENT\n  Code, DEFAULT_ROM INTO ROM;\n"
                       "  Vars, DEFAULT_RAM INTO Z;\nEND\nSTACKTOP 0x10FF\nINIT _Startup\n");
    testsupport::RunResult assembly = Run(c.assembler, {"-F2", "t.asm"});
    std::string linked;
    if (assembly.status == 0) {
      testsupport::RunResult link = Link({"t.prm"});
      if (link.status == 0) {
        linked = Hex(AbsImage(Read("t.abs")).Loaded(0xC000, static_cast<uint32_t>(std::strlen(c.bytes) / 2)));
      } else {
        EXPECT_NE(link.out.find("ERROR L1907: Fixup overflow in section Code of t.o, to Z0"),
                  std::string::npos)
            << link.out;
      }
    }
    EXPECT_EQ(assembly.status != 0, c.assemblyRefuses) << assembly.out;
    if (assembly.status != 0) {
      EXPECT_NE(assembly.out.find("t.asm(4): ERROR A2338: Constant "), std::string::npos) << assembly.out;
    }
    EXPECT_EQ(linked, c.bytes);
    for (bool above : {true, false}) {
      const std::string label = "  ORG $" + z0 + "\nZ0: NOP\n",
                        code = "  ORG $C000\n" + std::string(c.line) + "\n";
      Write("a.asm", above ? label + code : code + label);
      std::filesystem::remove(dir / "a.SX");
      testsupport::RunResult whole = Run(c.assembler, {"a.asm"});
      std::filesystem::remove(dir / "a.abs");
      std::string bytes =
          whole.status == 0
              ? Hex(Span(SRecords(Read("a.SX")), 0xC000, static_cast<uint32_t>(std::strlen(c.bytes) / 2)))
              : std::string();
      if (c.assemblyRefuses)
        continue; // the number is carried whole where the label's address is known
      EXPECT_EQ(bytes, c.bytes) << (above ? "above\n" : "below\n") << whole.out;
      EXPECT_EQ(whole.out.find("WARNING"), std::string::npos) << whole.out;
    }
  }
}

// Their neighbours: a segment above 0xFFFF that the small model's link names but leaves empty (its FILL
// pattern left out), with the highest vector address that fits, links with the segment's warnings only;
// and the banked model's code above 0xFFFF links as before.
TEST_F(SixteenBitAddresses, WhatTheSmallModelReachesOrTheBankedModelPlacesLinks) {
  Write("m.asm", "        XDEF  _Startup\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\n"
                 "Loop:   INC   Count\n        BRA   Loop\nVars:   SECTION\nCount:  DS.B  1\n");
  const struct {
    const char *what;
    const char *model;
    const char *rom, *vector;
    uint32_t code;
    bool outside; // the small model's segment above 0xFFFF is warned of
  } cases[] = {
      {"an empty segment above 0xFFFF", "-Ms",
       "ROM = READ_ONLY 0xC000 TO 0xCFFF; FAR = READ_ONLY 0x10000 TO 0x10FFF FILL 0xAA;",
       "VECTOR ADDRESS 0xFFFE _Startup", 0xC000, true},
      {"the banked model's code above 0xFFFF", "-Mb", "ROM = READ_ONLY 0x10000 TO 0x10FFF;",
       "VECTOR 0 0xC000", 0x10000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Run("acorla", {"-F2", c.model, "m.asm"}).status, 0);
    Write("t.prm", std::string("LINK t.abs\nNAMES m.o END\nSEGMENTS ") + c.rom +
                       " RAM = READ_WRITE 0x1000 TO 0x10BF; STACK = READ_WRITE 0x10C0 TO 0x10FF; END\n"
                       "PLACEMENT DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\nSTACKTOP 0x10FF\n" +
                       c.vector + "\n");
    testsupport::RunResult run = Link({"t.prm"});
    ASSERT_EQ(run.status, 0) << run.out;
    Lines expected{"INFORMATION L4004: Linking " + (dir / "t.prm") +
                   " as ELF/DWARF format link parameter file"};
    if (c.outside)
      expected.push_back("WARNING L1127: Object allocated outside of segment bounds.");
    for (const char *line :
         {"WARNING L1107: _startupData not found", "WARNING L1116: Function main not found"})
      expected.push_back(line);
    if (c.outside)
      expected.push_back(
          "WARNING L1137: The FILL of segment FAR stops at 0XFFFF: the 16-bit addresses of the "
          "small memory model reach 0 to 0xFFFF only, and 0X10000 to 0X10FFF is left unwritten");
    expected.push_back("INFORMATION L1038: Success. Executable file written to " + (dir / "t.abs"));
    EXPECT_EQ(Numbered(run.out), expected);
    AbsImage image(Read("t.abs"));
    // LDS #$10FF; INC $1000; BRA Loop
    EXPECT_EQ(Hex(image.Loaded(c.code, 8)), "CF10FF72100020FB");
    EXPECT_EQ(Hex(image.Loaded(0xFFFE, 2)), "C000");
    if (c.outside) {
      EXPECT_EQ(image.Loaded(0x10000, 1), "");
    }
    std::filesystem::remove(dir / "t.abs");
  }
}

// A segment with a FILL pattern that reaches across 0xFFFF in the small model, nothing placed in it: its
// fill was written up to its end, 512 bytes with S2 records above 0xFFFF, and the map showed it with no
// type and no segment. The fill stops at 0xFFFF, the link says what it leaves out, and the map names the
// segment.
TEST_F(SixteenBitAddresses, AFillAcrossTheEndOfTheSmallModelStopsThere) {
  Write("m.asm",
        "        XDEF  _Startup\nCode:   SECTION\n_Startup:\n        LDS   #$10FF\nLoop:   BRA   Loop\n");
  ASSERT_EQ(Run("acorla", {"-F2", "m.asm"}).status, 0);
  Write("t.prm",
        "LINK t.abs\nNAMES m.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xCFFF;\n"
        "  HIGH = READ_ONLY 0xFF00 TO 0x100FF FILL 0xEE;\n  RAM = READ_WRITE 0x1000 TO 0x10BF;\nEND\n"
        "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKTOP 0x10FF\n"
        "MAPFILE SEC_ALLOC\n");
  testsupport::RunResult run = Link({"t.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  Lines warnings;
  for (const std::string &line : Numbered(run.out))
    if (line.find("L1137") != std::string::npos)
      warnings.push_back(line);
  EXPECT_EQ(warnings,
            Lines{"WARNING L1137: The FILL of segment HIGH stops at 0XFFFF: the 16-bit addresses of "
                  "the small memory model reach 0 to 0xFFFF only, and 0X10000 to 0X100FF is left "
                  "unwritten"});
  AbsImage image(Read("t.abs"));
  EXPECT_EQ(image.Loaded(0xFF00, 256), std::string(256, '\xEE'));
  EXPECT_EQ(image.Loaded(0x10000, 1), "");
  EXPECT_EQ(Read("t.SX").find("\nS2"), std::string::npos);
  EXPECT_NE(Read("t.map").find("HIGH_0                           256     R     0xff00     0xffff   HIGH\n"),
            std::string::npos)
      << Read("t.map");
}

} // namespace
