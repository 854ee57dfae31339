// The programs apindar and asabik run on real files: the S-record and ELF output, the listing and the debug
// listing, and the Sabik form's refusals.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pindartest.h"
#include "platform/testsupport/testsupport.h"

namespace {

using testsupport::BinPath;
using testsupport::ReadFile;
using testsupport::RunProgram;

const char *kSource = " ORG $F000\n"
                      " LDA #$12\n"
                      " LDA 5,SP\n"
                      " LDHX #$1234\n"
                      " MOV #1,$80\n"
                      " MOV X+,$80\n"
                      " BSET 1,$80\n";

class ProgramTest : public ::testing::Test {
protected:
  testsupport::RunResult Run(const std::string &program, const std::vector<std::string> &args) {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    return RunProgram(BinPath(program), args, options);
  }
  std::string Read(const std::string &name) const { return ReadFile(dir_ / name); }
  void Write(const std::string &name, const std::string &text) const {
    testsupport::WriteFile(dir_ / name, text);
  }
  bool Exists(const std::string &name) const { return testsupport::FileExists(dir_ / name); }

  testsupport::TempDir dir_{"pindarrun"};
};

TEST_F(ProgramTest, PindarAbsoluteFileAndSRecords) {
  Write("p1.asm", kSource);
  auto r = Run("apindar", {"p1.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Code Size: 15"), std::string::npos);
  std::vector<std::string> records = pindartest::Lines(Read("p1.SX"));
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1], "S112F000A6129EE6054512346E01807E801280B2");
  EXPECT_EQ(records[2], "S9030000FC");
  std::string elf = Read("p1.abs");
  EXPECT_EQ(pindartest::Machine(elf), 0x4D08u);
  EXPECT_EQ(pindartest::ReadNote(elf, 4), "4D 08 00 73");
  // The debug listing holds the source lines with CR LF; no listing without a listing option.
  EXPECT_EQ(Read("p1.DBG"), " ORG $F000\r\n LDA #$12\r\n LDA 5,SP\r\n LDHX #$1234\r\n MOV #1,$80\r\n"
                            " MOV X+,$80\r\n BSET 1,$80\r\n");
  EXPECT_FALSE(Exists("p1.LST"));
}

TEST_F(ProgramTest, PindarListing) {
  Write("p1.asm", kSource);
  auto r = Run("apindar", {"-L", "p1.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("writing listing to " + (dir_ / "p1.LST")), std::string::npos);
  std::vector<std::string> lines = pindartest::Lines(Read("p1.LST"));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "Norvane Pindar-Assembler ");
  EXPECT_EQ(lines[4], "Abs. Rel.   Loc    Obj. code   Source line");
  EXPECT_EQ(lines[8], "    3    3  a00F002 9EE6 05      LDA 5,SP");
  EXPECT_EQ(lines[12], "    7    7  a00F00D 1280         BSET 1,$80");
  // With -^W the header names the writing firm.
  r = Run("apindar", {"-L", "-^W", "p1.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(pindartest::Lines(Read("p1.LST"))[1], "PELRIX Pindar-Assembler ");
}

TEST_F(ProgramTest, SabikRefusesThePindarForms) {
  Write("p1.asm", kSource);
  auto r = Run("asabik", {"p1.asm"});
  EXPECT_NE(r.status, 0);
  std::string path = dir_ / "p1.asm";
  EXPECT_NE(r.out.find(path + "(3): ERROR A13101: Illegal operand format"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(path + "(4): ERROR A13202: Not a Sabik instruction or directive"), std::string::npos);
  EXPECT_NE(r.out.find(path + "(5): ERROR A13202: Not a Sabik instruction or directive"), std::string::npos);
  EXPECT_NE(r.out.find(path + "(6): ERROR A13202: Not a Sabik instruction or directive"), std::string::npos);
  EXPECT_FALSE(Exists("p1.abs"));
  EXPECT_FALSE(Exists("p1.SX"));

  Write("s.asm", " LDA ,Y\n ADD\n LDA ,SP\n CBEQA #1,*\n");
  r = Run("asabik", {"s.asm"});
  path = dir_ / "s.asm";
  EXPECT_NE(r.out.find(path + "(1): ERROR A13001: Invalid Addressing Mode. Only ,X expected."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(path + "(2): ERROR A13001: Invalid Addressing Mode. USE: IMM DIR EXT IX IX1 IX2 \n"),
            std::string::npos);
  EXPECT_NE(r.out.find(path + "(3): ERROR A13101"), std::string::npos);
  EXPECT_NE(r.out.find(path + "(4): ERROR A13202"), std::string::npos);
}

TEST_F(ProgramTest, SabikObjectAndMemoryModel) {
  Write("s.asm", "CODE: SECTION\n LDA #$12\n STA $80\n BRSET 0,$80,*\n");
  auto r = Run("asabik", {"-Ml", "-F2", "s.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Code Size: 7"), std::string::npos);
  std::string elf = Read("s.o");
  EXPECT_EQ(pindartest::Machine(elf), 0x4D05u);
  EXPECT_EQ(pindartest::ReadNote(elf, 4), "4D 05 00 4C");
  r = Run("asabik", {"-F2", "s.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(pindartest::ReadNote(Read("s.o"), 4), "4D 05 00 73");
  // The Sabik memory-model group has no banked model.
  r = Run("asabik", {"-Mb", "-F2", "s.asm"});
  EXPECT_NE(r.status, 0);
}

// The listing is the kernel's and the same in every assembler; only header line 1 names the family.
TEST_F(ProgramTest, ListingOfEveryAssembler) {
  if (!testsupport::FileExists(BinPath("acorla")))
    GTEST_SKIP() << "acorla is not built";
  Write("t1.asm", " ORG $1000\n LDAA #$12\n JSR $40\n JMP $40\n TFR A,CCR\n EXG D,X\n MOVB #1,$1000\n"
                  " LDAA A,SP\n LDAA [D,Y]\n");
  auto r = Run("acorla", {"-L", "t1.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string listing = Read("t1.LST");
  const std::string header = "\nNorvane Corla-Assembler \n(c) Copyright Norvane 1987-1999\n\n"
                             "Abs. Rel.   Loc    Obj. code   Source line\n"
                             "---- ----   ------ ---------   -----------\n";
  EXPECT_EQ(listing.substr(0, header.size()), header); // no form feed before the first page
  std::vector<std::string> lines = pindartest::Lines(listing);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[7], "    2    2  a001000 8612         LDAA #$12");
  EXPECT_EQ(lines[12], "    7    7  a00100B 180B 0110    MOVB #1,$1000");
  EXPECT_EQ(lines[13], "             00100F 00         ");
  EXPECT_EQ(Read("t1.DBG"), " ORG $1000\r\n LDAA #$12\r\n JSR $40\r\n JMP $40\r\n TFR A,CCR\r\n EXG D,X\r\n"
                            " MOVB #1,$1000\r\n LDAA A,SP\r\n LDAA [D,Y]\r\n");

  Write("s.asm", " ORG $100\n LDA #1\n");
  r = Run("asabik", {"-L", "s.asm"});
  ASSERT_EQ(r.status, 0) << r.out;
  lines = pindartest::Lines(Read("s.LST"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "Norvane Sabik-Assembler ");
  EXPECT_EQ(lines[7], "    2    2  a000100 A601         LDA #1");
}

// An exported label that is never defined (a typo for the label's name), in acorla and apindar: the XDEF line
// says so, the run fails and writes no object, so that no link can take the name for a global of no bytes.
TEST_F(ProgramTest, AnExportedTypoIsUndeclared) {
  struct Case {
    const char *assembler, *code;
  } cases[] = {{"acorla", " LDAA #1"}, {"apindar", " LDA #1"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.assembler);
    if (!testsupport::FileExists(BinPath(c.assembler)))
      GTEST_SKIP() << c.assembler << " is not built";
    for (const char *name : {"Scael", "_Startup"}) {
      SCOPED_TRACE(name);
      Write("s6.asm", std::string(" XDEF ") + name + "\nCode: SECTION\n" +
                          (name[0] == '_' ? "_Statup:" : "Scale:") + c.code + "\n RTS\n");
      auto r = Run(c.assembler, {"-F2", "s6.asm"});
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find(std::string("s6.asm(1): ERROR A1104: Undeclared user defined symbol : ") + name),
                std::string::npos)
          << r.out;
      EXPECT_FALSE(Exists("s6.o"));
    }
  }
}

TEST_F(ProgramTest, VersionLines) {
  auto r = Run("apindar", {"-V"});
  EXPECT_NE(r.out.find("Date Nov 26 1998"), std::string::npos) << r.out;
  r = Run("asabik", {"-V"});
  EXPECT_NE(r.out.find("Date Nov 25 1998"), std::string::npos) << r.out;
}

// A macro whose body has a line in error and calls itself twice: every line of an expansion is reported at
// the call, whose messages after the first one are left out; they still count, so the error limit ends the
// run at once (the nesting limit alone allows about 2^50 expansions).
TEST_F(ProgramTest, AMacroCallingItselfAroundALineInErrorStopsAtTheErrorLimit) {
  Write("loop.asm", "M MACRO\n DC.B 2c\n M\n M\n ENDM\n M\n");
  for (const char *program : {"acorla", "apindar", "asabik"}) {
    SCOPED_TRACE(program);
    if (!testsupport::FileExists(BinPath(program)))
      GTEST_SKIP() << program << " is not built";
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.timeLimitSeconds = 20;
    auto r = RunProgram(BinPath(program), {"loop.asm"}, options);
    ASSERT_FALSE(r.timedOut) << r.out.substr(0, 2000);
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000);
    size_t first = r.out.find("loop.asm(6): ERROR A1057: Illegal digit 'c' in the decimal number 2c");
    EXPECT_NE(first, std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("A1057", r.out.find("A1057", first) + 1), std::string::npos)
        << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("Message overflow, skipping ERROR messages"), std::string::npos) << r.out;
  }
}

// A word that is no instruction of the assembler's family is named in the message.
TEST_F(ProgramTest, AnUnknownOperationIsNamed) {
  const struct {
    const char *program, *line, *message;
  } cases[] = {
      {"acorla", " LDHX #1", "ERROR A12202: Not a corla instruction or directive: LDHX"},
      {"apindar", "Loop LDAA #1", "ERROR A13203: Not a Pindar instruction or directive: LDAA"},
      {"asabik", " ldhx #1", "ERROR A13202: Not a Sabik instruction or directive: ldhx"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    if (!testsupport::FileExists(BinPath(c.program)))
      GTEST_SKIP() << c.program << " is not built";
    Write("op.asm", std::string(c.line) + "\n");
    auto r = Run(c.program, {"op.asm"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("op.asm(1): " + std::string(c.message) + "\n"), std::string::npos) << r.out;
  }
}

} // namespace

// Past the last address (0xFFFFFF, the linker's too) every line is told once, whatever it places there (a
// label with its data, a location term, a label alone), and the addresses are counted without overflow (a
// sanitizer build stops at one). The models whose pages lie above 0xFFFF reach so far (the small model stops
// at 0xFFFF); an ORG beyond is told on its own line.
TEST_F(ProgramTest, PastTheLastAddressEachLineIsToldOnce) {
  for (auto [program, model] : {std::pair{"acorla", "-Mb"}, {"apindar", "-Mb"}, {"asabik", "-Ml"}}) {
    SCOPED_TRACE(program);
    if (!testsupport::FileExists(BinPath(program)))
      GTEST_SKIP() << program << " is not built";
    Write("end.asm", " ORG $FFFFFF\n DC.B 1\n DC.B 2\nL1: DC.B *\nL2:\n DS.B 2\n ORG $7FFFFFFF\n");
    auto r = Run(program, {model, "end.asm"});
    EXPECT_EQ(r.status, 1);
    std::vector<int> told;
    const std::string message = "): ERROR A2338: Address out of range 0..0xFFFFFF\n";
    for (size_t at = r.out.find(message); at != std::string::npos; at = r.out.find(message, at + 1))
      told.push_back(std::stoi(r.out.substr(r.out.rfind('(', at) + 1)));
    EXPECT_EQ(told, (std::vector<int>{3, 4, 5, 6, 7})) << r.out;
    EXPECT_EQ((r.out + r.err).find("runtime error"), std::string::npos) << r.err;
  }
}

// Past 0xFFFF in the 16-bit models (the Pindar, the Sabik's small model, the Corla's) a line is told
// (A2338) and nothing is written; the Sabik's large model has addresses beyond, and writes the byte there.
TEST_F(ProgramTest, PastTheSixteenBitSpaceALineIsToldUnlessTheModelIsLarge) {
  struct Case {
    const char *program;
    std::vector<std::string> options;
    bool refused;
  };
  const Case cases[] = {{"apindar", {}, true},
                        {"asabik", {}, true},
                        {"asabik", {"-Ms"}, true},
                        {"acorla", {}, true},
                        {"asabik", {"-Ml"}, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.options.empty() ? "" : " " + c.options[0]));
    if (!testsupport::FileExists(BinPath(c.program)))
      GTEST_SKIP() << c.program << " is not built";
    Write("top.asm", " ORG $FFFF\n DC.B 1\n DC.B 2\n");
    std::vector<std::string> args = c.options;
    args.push_back("top.asm");
    auto r = Run(c.program, args);
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("top.asm(3): ERROR A2338: Address out of range 0..0xFFFF"), std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("A2338"), r.out.rfind("A2338")) << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
    }
  }
}

// An ORG above 0xFFFF places its lines where the small model has no address: refused as running past 0xFFFF
// is (and as the linker refuses such a placement), in an object too; the banked and large models, whose pages
// lie there, take it.
TEST_F(ProgramTest, AnOrgAboveTheSixteenBitSpaceIsRefusedInTheSmallModel) {
  struct Case {
    const char *program;
    std::vector<std::string> options;
    bool refused;
  };
  const Case cases[] = {{"apindar", {}, true},       {"asabik", {}, true},       {"acorla", {}, true},
                        {"acorla", {"-F2"}, true},   {"apindar", {"-F2"}, true}, {"acorla", {"-Mb"}, false},
                        {"apindar", {"-Mb"}, false}, {"asabik", {"-Ml"}, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.options.empty() ? "" : " " + c.options[0]));
    if (!testsupport::FileExists(BinPath(c.program)))
      GTEST_SKIP() << c.program << " is not built";
    // A label alone takes no room there: only the line with its byte is refused.
    Write("high.asm", " ORG $C000\n NOP\n ORG $10000\nAbove:\n NOP\n");
    std::vector<std::string> args = c.options;
    args.push_back("high.asm");
    auto r = Run(c.program, args);
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.out.find("high.asm(5): ERROR A2338: Address out of range 0..0xFFFF"), std::string::npos)
          << r.out;
      EXPECT_EQ(r.out.find("A2338"), r.out.rfind("A2338")) << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
    }
  }
}

// A byte of data or an 8-bit immediate of a label's address is told by one rule in both builds, wherever the
// label is defined: unless the address is known to be a byte (a SHORT section's or an XREFB import's, an
// ORG's below 0x100); HIGH, LOW and PAGE are bytes, told only with a number after them that no byte holds.
TEST_F(ProgramTest, ByteFieldsOfALabelAreToldByOneRule) {
  struct Line {
    const char *text;
    int told; // 0, or the message number
  };
  struct Case {
    const char *program;
    const char *top; // the labels: Far (16-bit), Near (a byte), Ext and ExtB imported
    std::vector<std::string> options;
    std::vector<Line> lines;
    const char *bottom;
  };
  const char *relocatableTop = " XREF Ext\n XREFB ExtB\nVars: SECTION SHORT\nNear: DS.B 1\nCode: SECTION\n";
  const char *relocatableEnd = "Far: NOP\n";
  const char *absoluteTop = " ORG $80\nNear:\n ORG $C000\n";
  const char *absoluteEnd = " ORG $1234\nFar:\n";
  std::vector<Line> pindar = {
      {" LDA #Far", 13003},     {" MOV #Far,$80", 13003},      {" DC.B Far", 2328}, {" DC.B Far+1", 2328},
      {" LDA #Near", 0},        {" MOV #Near,$80", 0},         {" DC.B Near", 0},   {" LDA #LOW(Far)", 0},
      {" DC.B HIGH(Far)+1", 0}, {" LDA #HIGH(Far)+511", 13003}};
  std::vector<Line> corla = {{" LDAA #Far", 12003},
                             {" MOVB #Far,$1000", 12003},
                             {" DC.B Far", 2328},
                             {" LDAA #Near", 0},
                             {" DC.B Near", 0},
                             {" LDAA #PAGE(Far)", 0},
                             {" MOVB #PAGE(Far)-1,$1000", 0},
                             {" MOVB #PAGE(Far)+511,$1000", 12003}};
  std::vector<Line> imported = {
      {" LDA #Ext", 13003}, {" DC.B Ext", 2328}, {" LDA #ExtB", 0}, {" DC.B ExtB", 0}};
  const Case cases[] = {
      {"apindar", relocatableTop, {"-F2"}, pindar, relocatableEnd},
      {"apindar", absoluteTop, {}, pindar, absoluteEnd},
      {"apindar", relocatableTop, {"-F2"}, imported, relocatableEnd},
      {"acorla", relocatableTop, {"-F2"}, corla, relocatableEnd},
      {"acorla", absoluteTop, {}, corla, absoluteEnd},
  };
  for (const Case &c : cases) {
    if (!testsupport::FileExists(BinPath(c.program)))
      GTEST_SKIP() << c.program << " is not built";
    // Each line twice: before Far's definition and after it.
    for (bool below : {true, false}) {
      SCOPED_TRACE(std::string(c.program) + (c.options.empty() ? " absolute" : " -F2") +
                   (below ? ", Far defined below" : ", Far defined above"));
      std::string text = c.top;
      int first = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
      if (!below) {
        text += c.bottom;
        first += static_cast<int>(std::count(c.bottom, c.bottom + std::strlen(c.bottom), '\n'));
        if (c.options.empty())
          text += " ORG $C000\n", ++first;
      }
      for (const Line &l : c.lines)
        text += std::string(l.text) + "\n";
      if (below)
        text += c.bottom;
      Write("b.asm", text);
      std::vector<std::string> args = c.options;
      args.push_back("b.asm");
      auto r = Run(c.program, args);
      EXPECT_EQ(r.status, 0) << r.out;
      for (size_t i = 0; i < c.lines.size(); ++i) {
        std::string at = "b.asm(" + std::to_string(first + static_cast<int>(i)) + "): WARNING A";
        size_t found = r.out.find(at);
        int told = found == std::string::npos ? 0 : std::stoi(r.out.substr(found + at.size()));
        EXPECT_EQ(told, c.lines[i].told) << c.lines[i].text << "\n" << text << r.out;
      }
    }
  }
}
