// The acorla program run on real files: the exact S-records of the kernel's directives and the Corla
// instructions, the files that errors leave behind (none), the version lines, and every object and absolute
// file read back by readelf.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "corla_fixture.h"
#include "test_support.h"

namespace {

using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

class AcorlaProgram : public ::testing::Test {
protected:
  testsupport::RunResult Run(const std::vector<std::string> &args) {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    return testsupport::RunProgram(TOOLSET_BIN_DIR "/acorla", args, options);
  }
  std::string Path(const std::string &name) const { return dir_ / name; }
  // Assembles name.asm holding `source`; answers the run.
  testsupport::RunResult AssembleFile(const std::string &name, const std::string &source,
                                      const std::vector<std::string> &options = {}) {
    WriteFile(Path(name + ".asm"), source);
    std::vector<std::string> args = options;
    args.push_back(name + ".asm");
    return Run(args);
  }
  bool AnyOutput(const std::string &name) const {
    return FileExists(Path(name + ".o")) || FileExists(Path(name + ".abs")) || FileExists(Path(name + ".SX"));
  }
  testsupport::TempDir dir_{"acorla"};
};

TEST_F(AcorlaProgram, FirstExampleAndItsCodeSize) {
  auto r = AssembleFile("t1", "  ORG $1000\n  LDAA #$12\n  JSR $40\n  JMP $40\n  TFR A,CCR\n  EXG D,X\n"
                              "  MOVB #1,$1000\n  LDAA A,SP\n  LDAA [D,Y]\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Code Size: 20"), std::string::npos) << r.out;
  EXPECT_TRUE(FileExists(Path("t1.abs")));
  std::string sx = ReadFile(Path("t1.SX"));
  EXPECT_EQ(DataRecords(sx), std::vector<std::string>{"S117100086121740060040B702B7C5180B011000A6F4A6EF0B"});
  EXPECT_NE(sx.find("S9030000FC"), std::string::npos) << sx;
}

TEST_F(AcorlaProgram, KernelDirectivesReachTheRecords) {
  auto r =
      AssembleFile("data", " ORG $2000\n DC.B 2+3*4,1-2-3,1<<2+1,5&3|8\n DC.W -5>>1,1<<33\n DC.B 'A'\n"
                           " DC.W 'ABC'\n ORG $3000\n DC.B 0FFH,1010B,17Q,12D\n BASE 16\n DC.B 10,10D\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(DataRecords(ReadFile(Path("data.SX"))),
            (std::vector<std::string>{"S11020000EFC0809FFFD00024100414243AF", "S1093000FF0A0F0C100A88"}));
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;

  r = AssembleFile("mac", "MAC MACRO\n DC.B \\1,\\2\n ENDM\n ORG $1000\n MAC 1,<2>\n IF 0\n DC.B $AA\n ELSE\n"
                          " MAC 2,3\n ENDIF\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(DataRecords(ReadFile(Path("mac.SX"))), std::vector<std::string>{"S107100001020203E0"});
  EXPECT_NE(r.out.find("Code Size: 4"), std::string::npos) << r.out;
}

// A number that its item cannot hold, signed or unsigned, is told on its line, below the range as above it
// (DC.B -129 keeps 7F as DC.B 256 keeps 00); one that fits read either way (-1, -128, $FFFF as a word) is
// no warning. DCB tells it as "Value too big"; a number too wide for 32 bits is told wherever it stands.
TEST_F(AcorlaProgram, DataThatDoesNotFitItsItemIsTold) {
  struct Case {
    const char *line;
    const char *bytes;   // at $2000
    const char *warning; // the line's message; nullptr: none
  } cases[] = {
      {" DC.B -128,255,-1,$FFFFFFFF", "80 FF FF FF", nullptr},
      {" DC.B -129", "7F", "WARNING A2328: Value is truncated"},
      {" DC.B -1000", "18", "WARNING A2328: Value is truncated"},
      {" DC.B 256", "00", "WARNING A2328: Value is truncated"},
      {" DC.W -32768,$FFFF,-1", "80 00 FF FF FF FF", nullptr},
      {" DC.W -32769", "7F FF", "WARNING A2328: Value is truncated"},
      {" DC.W -65537", "FF FF", "WARNING A2328: Value is truncated"},
      {" DC.L -1,$FFFFFFFF", "FF FF FF FF FF FF FF FF", nullptr},
      {" DCB.B 2,-128", "80 80", nullptr},
      {" DCB.B 2,-129", "7F 7F", "WARNING A2336: Value too big"},
      {" DCB.W 2,-32768", "80 00 80 00", nullptr},
      {" DCB.W 1,70000", "11 70", "WARNING A2336: Value too big"},
      {" DCB.W 1,-32769", "7F FF", "WARNING A2336: Value too big"},
      // A number of more than 32 bits keeps its low 32 bits.
      {" DC.L $FFFFFFFF,4294967295,@37777777777", "FF FF FF FF FF FF FF FF FF FF FF FF", nullptr},
      {" DC.L $100000001", "00 00 00 01", "WARNING A2328: Value is truncated"},
      {" DC.L 4294967296", "00 00 00 00", "WARNING A2328: Value is truncated"},
      {" DC.L %111111111111111111111111111111111", "FF FF FF FF", "WARNING A2328: Value is truncated"},
      {" DC.B 1,2+0100000000H", "01 02", "WARNING A2328: Value is truncated"},
      {" LDAA #$100000041", "86 41", "WARNING A2328: Value is truncated"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    auto r = AssembleFile("fit", std::string(" ORG $2000\n") + c.line + "\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string bytes = c.bytes;
    EXPECT_EQ(
        ImageBytes(SRecordImage(ReadFile(Path("fit.SX"))), 0x2000, static_cast<int>((bytes.size() + 1) / 3)),
        bytes);
    if (c.warning)
      EXPECT_NE(r.out.find("fit.asm(2): " + std::string(c.warning)), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  }
}

TEST_F(AcorlaProgram, KernelErrorsThroughTheCorlaAssembler) {
  struct Case {
    const char *name;
    const char *source;
    const char *message;
  } cases[] = {
      {"e1", " IF 1\n NOP\n ELSE\n ELSE\n ENDIF\n",
       "e1.asm(4): ERROR A1001: Conditional else not allowed here"},
      {"e2", " IF 1\n NOP\n", "ERROR A1000: Conditional directive not closed"},
      {"e3", "M MACRO\n NOP\n", "ERROR A2306: Macro not closed at end of source"},
      {"e4", " INCLUDE 'e4.asm'\n", "ERROR A2313: Nesting of include files exceeds 50"},
  };
  for (const Case &c : cases) {
    auto r = AssembleFile(c.name, c.source);
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_NE(ReadFile(Path("EDOUT")).find(c.message), std::string::npos)
        << c.name << ": " << ReadFile(Path("EDOUT"));
    EXPECT_EQ(r.out.find("Code Size"), std::string::npos) << r.out;
    EXPECT_FALSE(AnyOutput(c.name)) << c.name;
  }
}

// An INCLUDE that cannot be read names the file and why (a folder or a FIFO was once "File not found", and
// no message named the file looked for); the assembly goes on with the next line, and does not wait on the
// FIFO.
TEST_F(AcorlaProgram, AnIncludeThatCannotBeReadIsNamedWithItsReason) {
  std::filesystem::create_directory(Path("incdir.inc"));
  ASSERT_EQ(::mkfifo(Path("incfifo.inc").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", Path("inczero.inc"));
  const struct {
    const char *name;
    const char *why;
  } cases[] = {
      {"incdir.inc", "it is a folder; INCLUDE takes a plain source file"},
      {"incfifo.inc", "it is not a regular file (a FIFO); INCLUDE takes a plain source file"},
      {"inczero.inc", "it is not a regular file (a character device); INCLUDE takes a plain source file"},
      {"gone.inc", "no such file here nor along GENPATH; check the name, or add its folder to GENPATH"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto r = AssembleFile("i", std::string("  INCLUDE \"") + c.name + "\"\nCode: SECTION\n  NOP\n  FOO\n",
                          {"-F2"});
    EXPECT_NE(r.status, 0);
    std::string edout = ReadFile(Path("EDOUT"));
    EXPECT_NE(edout.find("i.asm(1): ERROR A2309: Cannot include " + std::string(c.name) + ": " + c.why),
              std::string::npos)
        << edout;
    // The next lines are assembled: the unknown instruction of line 4 is found.
    EXPECT_NE(edout.find("i.asm(4): ERROR"), std::string::npos) << edout;
    EXPECT_FALSE(AnyOutput("i"));
  }
}

TEST_F(AcorlaProgram, ErrorsThatStopTheOutputLeaveNoFile) {
  auto Repeat = [](const std::string &line, int times) {
    std::string lines;
    for (int i = 0; i < times; ++i)
      lines += line;
    return lines;
  };
  struct Case {
    const char *name;
    std::string source;
    std::vector<std::string> options;
    const char *message;
  } cases[] = {
      {"u", " ORG $1000\n JMP nowhere\n", {}, "ERROR A1104: Undeclared user defined symbol : nowhere"},
      {"u2",
       "CODE: SECTION\n JMP nowhere\n",
       {"-F2"},
       "ERROR A1104: Undeclared user defined symbol : nowhere"},
      {"s",
       "CODE: SECTION\n NOP\n",
       {},
       "ERROR A2341: Relocatable Section Not Allowed: an Absolute file is currently directly generated; -F2 "
       "writes a relocatable object for the linker"},
      {"big",
       "CODE: SECTION\n" + std::string(" DS 4096\n") + std::string(" DS 4096\n") +
           " DS 4096\n DS 4096\n"
           " DS 4096\n DS 4096\n DS 4096\n DS 4089\n",
       {"-F2"},
       "big.asm(9): ERROR A1408: Code size per section is limited to 32Kb"},
      // Told at the line that takes the section past the limit, in the section it continues.
      {"big2",
       "SA: SECTION\n" + Repeat(" DS 4096\n", 7) +
           "SB: SECTION\n DS 100\nSA: SECTION\n NOP\n DS 4087\n RTS\n",
       {"-F2"},
       "big2.asm(14): ERROR A1408: Code size per section is limited to 32Kb"},
      {"bigorg",
       " ORG $1000\n" + Repeat(" DCB.B 4096,1\n", 7) + " DCB.B 4088,1\n NOP\n",
       {},
       "bigorg.asm(10): ERROR A1408: Code size per section is limited to 32Kb"},
  };
  for (const Case &c : cases) {
    auto r = AssembleFile(c.name, c.source, c.options);
    EXPECT_NE(r.status, 0) << c.name << r.out;
    EXPECT_NE(ReadFile(Path("EDOUT")).find(c.message), std::string::npos)
        << c.name << ": " << ReadFile(Path("EDOUT")) << r.out;
    EXPECT_FALSE(AnyOutput(c.name)) << c.name;
  }
  // One byte less is the largest section there is.
  auto r = AssembleFile("fits",
                        "CODE: SECTION\n DS 4096\n DS 4096\n DS 4096\n DS 4096\n DS 4096\n DS 4096\n"
                        " DS 4096\n DS 4088\n",
                        {"-F2"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(FileExists(Path("fits.o")));
}

// Sources that used to crash, hang or flood the output: each run ends soon with its message, fails, writes
// no object, and keeps its output short.
TEST_F(AcorlaProgram, DamagedSourcesFailCleanlyInBoundedTime) {
  struct Case {
    const char *name;
    std::string source;
    const char *message;
    size_t maxLines;  // of standard output
    int seconds = 30; // the time it may take
    std::vector<std::string> options = {};
  } cases[] = {
      // A macro calling itself in an open IF: the nesting limit, then every level's open conditional.
      {"selfif", "M MACRO\n IF 1\n M\n ENDM\n M\n", "ERROR A2338: Nesting of macro calls exceeds 50", 200},
      // An ELSE in a macro body that skips past the end of the expansion, whose end drops the block.
      {"elseend", "M MACRO\n IF 1\n NOP\n ELSE\n NOP\n ENDM\n M\n NOP\n",
       "elseend.asm(7): ERROR A1000: Conditional directive not closed", 20},
      // A file including itself twice: one nest, not 2^50 of them.
      {"twice", " INCLUDE \"twice.asm\"\n INCLUDE \"twice.asm\"\n",
       "ERROR A2313: Nesting of include files exceeds 50", 200},
      // END with an operand: the check after the skipped lines, at the END line.
      {"endop", " ORG $1000\n NOP\n END x\nx: NOP\n", "endop.asm(3): ERROR A2325: Comma or Line end expected",
       20},
      // A macro calling itself eight times: past the error limit nothing more is printed, context lines
      // included.
      {"flood", "M MACRO\n M\n M\n M\n M\n M\n M\n M\n M\n ENDM\n M\n",
       "INFORMATION A2: Message overflow, skipping ERROR messages", 170},
      // A long macro body calling itself twice: past the error limit the assembly stops (it ran for
      // seconds through 99999 calls).
      {"longbody",
       "M MACRO\n M\n M\n" +
           [] {
             std::string body;
             for (int i = 0; i < 300; ++i)
               body += " NOP\n";
             return body;
           }() +
           " ENDM\n M\n",
       "INFORMATION A2: Message overflow, skipping ERROR messages", 170, 3},
      // Locations past the page register's last address (the banked model's pages reach above 0xFFFF, up to
      // 0xFFFFFF, as the linker places them): never a wrapped address.
      {"wrap",
       " ORG $FFFFFF\n NOP\nP: NOP\n",
       "wrap.asm(3): ERROR A2338: Address out of range 0..0xFFFFFF",
       20,
       30,
       {"-Mb"}},
      {"wraporg",
       " ORG $80000000\n NOP\n",
       "wraporg.asm(1): ERROR A2338: Address out of range 0..0xFFFFFF",
       20,
       30,
       {"-Mb"}},
      {"pastpages",
       " ORG $1000000\n NOP\n",
       "pastpages.asm(1): ERROR A2338: Address out of range 0..0xFFFFFF",
       20,
       30,
       {"-Mb"}},
  };
  for (const Case &c : cases) {
    WriteFile(Path(std::string(c.name) + ".asm"), c.source);
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.timeLimitSeconds = c.seconds;
    std::vector<std::string> args = c.options;
    args.push_back(std::string(c.name) + ".asm");
    auto r = testsupport::RunProgram(TOOLSET_BIN_DIR "/acorla", args, options);
    ASSERT_FALSE(r.timedOut) << c.name;
    EXPECT_EQ(r.status, 1) << c.name << r.out.substr(0, 2000) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.name << r.out.substr(0, 4000);
    EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), static_cast<ptrdiff_t>(c.maxLines)) << c.name;
    EXPECT_LE(ReadFile(Path("EDOUT")).size(), r.out.size()) << c.name;
    EXPECT_FALSE(AnyOutput(c.name)) << c.name;
  }
}

// An output named like the source (or an included file) is refused before anything is written.
TEST_F(AcorlaProgram, OutputsNeverOverwriteInputs) {
  const std::string source = " ORG $1000\n NOP\n";
  const struct {
    std::vector<std::string> args;
    const char *input;
  } cases[] = {{{"t.DBG"}, "t.DBG"},
               {{"-F2", "t.o"}, "t.o"},
               {{"t.abs"}, "t.abs"},
               {{"-L", "t.LST"}, "t.LST"},
               {{"inc.asm"}, "inc.DBG"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    WriteFile(Path(c.input), source);
    WriteFile(Path("inc.asm"), " INCLUDE 'inc.DBG'\n");
    auto r = Run(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(
        r.out.find("ERROR A2338: Output file " + Path(c.input) + " is an input file; nothing is written"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(Path(c.input)), source);
    for (const char *output : {"t.DBG", "t.o", "t.abs", "t.SX", "t.LST", "inc.DBG", "inc.abs", "inc.SX"})
      EXPECT_TRUE(!FileExists(Path(output)) || output == std::string(c.input)) << output;
    std::filesystem::remove(Path(c.input));
  }
}

// An output that cannot be written where OBJPATH puts it fails the run, naming the file and the reason (a run
// once said "Processing ok" with the object in another folder and an older one left where the link finds it).
TEST_F(AcorlaProgram, AnOutputThatCannotBeWrittenWhereAskedFailsTheRun) {
  const std::string source = "Code: SECTION\nmain: NOP\n RTS\n XDEF main\n";
  // The folder is missing: the debug listing, the first output, cannot be made, and nothing is written.
  auto r = AssembleFile("m", source, {"-F2", "-EnvOBJPATH=nodir"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR A2338: Cannot write the debug listing nodir/m.DBG: No such file or directory; "
                       "allow writing there or name another folder in OBJPATH"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Processing ok"), std::string::npos) << r.out;
  EXPECT_FALSE(FileExists(Path("m.o")));
  EXPECT_FALSE(FileExists(Path("m.DBG")));

  // A folder stands where the object goes: it goes to the current folder, as the search rules have it, and
  // the run says so and fails.
  std::filesystem::create_directories(Path("out/m.o"));
  r = AssembleFile("m", source, {"-F2", "-EnvOBJPATH=out"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR A2338: Cannot create out/m.o: Is a directory; the output went to m.o instead"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Processing ok"), std::string::npos) << r.out;
  // The run failed: its debug listing is not put in place either.
  EXPECT_FALSE(FileExists(Path("out/m.DBG")));

  // A folder the user may not write to (root may write anywhere): the older object there stays, and the
  // run fails.
  if (geteuid() != 0) {
    std::filesystem::create_directories(Path("ro"));
    WriteFile(Path("ro/m.o"), "older");
    std::filesystem::permissions(Path("ro"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    r = AssembleFile("m", source, {"-F2", "-EnvOBJPATH=ro"});
    std::filesystem::permissions(Path("ro"), std::filesystem::perms::owner_all);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ERROR A2338: Cannot write the debug listing ro/m.DBG: Permission denied"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(Path("ro/m.o")), "older");
  }
}

// An object that cannot be written whole (here a file size limit stands for a full disk) fails the run
// with the object's full path, the reason and advice that fits it; the older object and its debug
// listing both stay as they were, so the pair still matches, and no temporary file is left.
TEST_F(AcorlaProgram, AFailedObjectWriteLeavesTheOlderObjectAndDebugListingAsAPair) {
  const std::string source = "Code: SECTION\nmain: NOP\n LDAA #1\n RTS\n XDEF main\n";
  auto r = AssembleFile("m", source, {"-F2"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string olderObject = ReadFile(Path("m.o"));
  const std::string olderListing = ReadFile(Path("m.DBG"));
  ASSERT_GT(olderObject.size(), 1024u);
  WriteFile(Path("m.asm"), "Code: SECTION\nmain: NOP\n LDAB #1\n RTS\n XDEF main\n");
  // Files up to 1 KiB: the new debug listing fits, the object does not.
  auto assembleWithinOneKiB = [this] {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    return testsupport::RunProgram(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" -F2 m.asm", TOOLSET_BIN_DIR "/acorla"},
        options);
  };
  r = assembleWithinOneKiB();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR A2338: Cannot write " + Path("m.o") +
                       ": File too large; make room there or name another folder in OBJPATH"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(Path("m.o")), olderObject);
  EXPECT_EQ(ReadFile(Path("m.DBG")), olderListing);
  for (const auto &entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();

  // With less room the debug listing is the first output that does not fit: the advice is the same.
  std::string longer = "Code: SECTION\nmain: NOP\n";
  for (int i = 0; i < 200; ++i)
    longer += " NOP ; a line that makes the debug listing longer than the limit\n";
  WriteFile(Path("m.asm"), longer + " RTS\n XDEF main\n");
  r = assembleWithinOneKiB();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("ERROR A2338: Cannot write the debug listing " + Path("m.DBG") +
                       ": File too large; make room there or name another folder in OBJPATH"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(Path("m.o")), olderObject);
  EXPECT_EQ(ReadFile(Path("m.DBG")), olderListing);
}

// A source name that is there but is no file to read is said to be what it is, by all three assemblers.
TEST_F(AcorlaProgram, AnInputThatIsNoFileSaysWhatItIs) {
  std::filesystem::create_directory(Path("dir.asm"));
  ASSERT_EQ(mkfifo(Path("fifo.asm").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", Path("zero.asm"));
  const struct {
    const char *name;
    const char *reason;
  } cases[] = {{"dir.asm", "it is a folder"},
               {"fifo.asm", "it is not a regular file (a FIFO)"},
               {"zero.asm", "it is not a regular file (a character device)"},
               {"gone.asm", nullptr}};
  for (const char *program : {"acorla", "apindar", "asabik"}) {
    if (!FileExists(std::string(TOOLSET_BIN_DIR "/") + program))
      continue;
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.name);
      testsupport::RunOptions options;
      options.cwd = dir_.path();
      options.timeLimitSeconds = 60;
      auto r = testsupport::RunProgram(std::string(TOOLSET_BIN_DIR "/") + program, {c.name}, options);
      EXPECT_EQ(r.status, 1) << r.out;
      std::string expected =
          c.reason ? "ERROR Input file '" + std::string(c.name) + "' cannot be read: " + c.reason
                   : "ERROR Input file '" + std::string(c.name) + "' not found!";
      EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
      // A missing file is also told as the file layer tells it; one that is there says what it is alone.
      EXPECT_EQ(r.out.find("Could not open the file") != std::string::npos, c.reason == nullptr) << r.out;
    }
  }
}

TEST_F(AcorlaProgram, VersionLinesOfKernelAndTarget) {
  auto r = Run({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Assembler Kernel, V-2.0.0, Date Mar 10 1999"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Assembler Target, V-2.0.0, Date Mar 10 1999"), std::string::npos) << r.out;
}

// readelf's complaints on standard error, less those about the debug relocations of an object (readelf
// does not know the Corla relocation types and says so for every debug section it relocates).
std::vector<std::string> Complaints(const std::string &err, bool object) {
  std::vector<std::string> out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty())
      continue;
    if (object && line.find("unable to apply unsupported reloc type") != std::string::npos)
      continue;
    out.push_back(line);
  }
  return out;
}

TEST_F(AcorlaProgram, ReadelfReadsEveryFileTheAssemblerWrites) {
  if (!wtest::ReadelfAvailable())
    GTEST_SKIP() << "readelf is not installed";
  const std::string code = "main: LDAA #$12\n JSR sub\n BRA main\nsub: LDX 2,Y\n BSET 0,X,#1\n RTS\n"
                           "tab: DC.W main,sub\nbuf: DS 4\n";
  struct Case {
    std::string name;
    std::string source;
    std::vector<std::string> options;
    std::string file;
  } cases[] = {
      {"rel",
       " XDEF main\n XREF ext\nCODE: SECTION\n" + code + " JSR ext\nDATA: SECTION\nv: DS.W 2\n",
       {"-F2"},
       "rel.o"},
      {"absf", " ORG $1000\n" + code + " ABSENTRY main\n", {}, "absf.abs"},
      {"absb", " ORG $C000\n" + code + " ORG $400\nw: DC.B 1,2\n", {"-FA2", "-Mb"}, "absb.abs"},
  };
  for (const Case &c : cases) {
    auto r = AssembleFile(c.name, c.source, c.options);
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    bool object = c.file.ends_with(".o");
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"readelf", "-a", Path(c.file)},
          std::vector<std::string>{"readelf", "--debug-dump=info,line,frames", Path(c.file)}}) {
      wtest::CommandResult rr = wtest::Run(args);
      EXPECT_EQ(rr.status, 0) << c.file << rr.err;
      EXPECT_EQ(Complaints(rr.err, object), std::vector<std::string>{}) << c.file << " " << args[1];
      EXPECT_FALSE(rr.out.empty());
    }
  }
}

// A warning may be disabled or made an error on the command line; an error stays an error. A refused number
// is said as such, without the hint on the option's form that a malformed option gets.
TEST_F(AcorlaProgram, AWarningMovesToAnotherKindAndAnErrorStays) {
  const struct {
    const char *option;
    int status;
    const char *shown; // what the run prints of the truncation ("" for nothing)
    bool written;      // whether the outputs are written
    bool hint = false; // whether the hint on the option's form is given
  } cases[] = {
      {"", 0, "WARNING A12003: Value is truncated to one byte", true},
      {"-WmsgSd12003", 0, "", true},
      {"-WmsgSi12003", 0, "INFORMATION A12003: Value is truncated to one byte", true},
      {"-WmsgSe12003", 1, "ERROR A12003: Value is truncated to one byte", false},
      {"-WmsgSw12001", 1, "Error while setting option '-WmsgSw': Cannot change message", false},
      {"-WmsgSe99999", 1, "Error while setting option '-WmsgSe': Cannot change message", false},
      {"-WmsgSdxyz", 1, "", false, true},
      // A number followed by more is not the option's form, whatever the digits: the disable is not taken.
      {"-WmsgSd12003x", 1, "", false, true},
      {"-WmsgSd1107x", 1, "", false, true},
      {"-WmsgSd0x2EE3", 1, "", false, true},
      {"-WmsgSw12003.", 1, "", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.option);
    std::filesystem::remove(Path("w.abs"));
    std::vector<std::string> options;
    if (*c.option)
      options.push_back(c.option);
    auto r = AssembleFile("w", "\tLDAA #$1234\n", options);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (*c.shown)
      EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    else
      EXPECT_EQ(r.out.find("A12003"), std::string::npos) << r.out;
    EXPECT_EQ(FileExists(Path("w.abs")), c.written) << r.out;
    EXPECT_EQ(r.out.find("-H lists the options") != std::string::npos, c.hint) << r.out;
    if (c.hint) {
      EXPECT_EQ(r.out.find("Cannot change message"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(std::string("The option '") + c.option + "' is unknown"), std::string::npos)
          << r.out;
    }
  }
}

// A label exported before its definition is not known in the first pass, like any label defined further on:
// the difference of two of them once came out as 0, and across ORG'd blocks as a complex expression.
TEST_F(AcorlaProgram, LabelsExportedBeforeTheirDefinition) {
  auto r = AssembleFile("x", " XDEF Table, TabEnd, Far\n ORG $1000\n LDD #TabEnd-Table\n DC.W TabEnd-Table\n"
                             " DC.B TabEnd-Table+1\nHere: DC.W Far-Here\n ORG $2000\n NOP\nTable: DS.B 5\n"
                             "TabEnd: DS.B 1\nFar: NOP\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  // LDD #5; 5; 6; Far ($2007) - Here ($1006)
  EXPECT_NE(ReadFile(Path("x.SX")).find("1000CC00050005061001"), std::string::npos) << ReadFile(Path("x.SX"));
}

// The small model's addresses have 16 bits: code that would run past 0xFFFF is an error of its line, and
// nothing is written.
TEST_F(AcorlaProgram, CodeBeyondTheLastAddressIsAnErrorOfItsLine) {
  auto r = AssembleFile("top", " ORG $FFFE\n NOP\n LDAA $1234\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Address out of range 0..0xFFFF"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("top.asm(3)"), std::string::npos) << r.out;
  EXPECT_FALSE(AnyOutput("top"));
  r = AssembleFile("fits", " ORG $FFFD\n NOP\n NOP\n NOP\n");
  EXPECT_EQ(r.status, 0) << r.out;
  // A block of constants is one error for the directive, however many of its items lie past the end.
  for (const char *block : {" DCB.B 40,$AA\n", " DCB.W 20,Here\n", " DCB.L 4,1\n"}) {
    r = AssembleFile("block", std::string(" ORG $FFF0\nHere: DCB.B 4,1\n") + block + " NOP\n");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("Address out of range"), r.out.rfind("Address out of range")) << r.out;
    EXPECT_NE(r.out.find("block.asm(3): ERROR A2338: Address out of range 0..0xFFFF"), std::string::npos)
        << r.out;
    EXPECT_FALSE(AnyOutput("block"));
  }
  r = AssembleFile("fits", " ORG $FFF0\n DCB.W 8,$1234\n");
  EXPECT_EQ(r.status, 0) << r.out;
}

// A program may call its macros more than 99,999 times (the counter of \@ labels wraps): 100,001 calls, a
// section every 10,000, assemble into an object.
TEST_F(AcorlaProgram, MoreThan99999MacroCalls) {
  std::string text = "M MACRO\n LDAA #\\1\n ENDM\n";
  for (int i = 0; i < 100001; ++i) {
    if (i % 10000 == 0)
      text.append("C").append(std::to_string(i)).append(": SECTION\n");
    text += " M " + std::to_string(i % 256) + "\n";
  }
  auto r = AssembleFile("calls", text, {"-F2"});
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("Code Size: 200002"), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_TRUE(FileExists(Path("calls.o")));
}

// A line longer than the reader takes is an error with its number, never cut without a word, and the only
// message of its line: what the cut leaves (an expression ended half-way, a shorter name) says nothing more.
TEST_F(AcorlaProgram, AnOverlongLineIsAnError) {
  std::string values = "1";
  for (int i = 1; i < 2000; ++i)
    values += ",1";
  const std::string label = "L" + std::string(1100, 'a');
  struct Case {
    std::string text;
    std::vector<int> lines; // the overlong lines
  } cases[] = {{" ORG $1000\n NOP\n DC.B " + values + "\n", {3}},
               {" ORG $1000\n NOP\n DC.B " + values.substr(0, 1017) + ",2\n", {3}},
               {" ORG $1000\n" + label + ": NOP\n BRA " + label + "\n", {2, 3}}};
  for (const Case &c : cases) {
    auto r = AssembleFile("long", c.text);
    EXPECT_NE(r.status, 0);
    size_t messages = 0;
    for (size_t at = r.out.find("long.asm("); at != std::string::npos; at = r.out.find("long.asm(", at + 1))
      ++messages;
    EXPECT_EQ(messages, c.lines.size()) << r.out;
    for (int line : c.lines)
      EXPECT_NE(r.out.find("long.asm(" + std::to_string(line) +
                           "): ERROR A2338: Line too long: more than 1024 characters (a long DC list goes on "
                           "several DC lines)"),
                std::string::npos)
          << r.out;
    EXPECT_FALSE(AnyOutput("long"));
  }
  // Like every message, it has its position: the first character that is not read.
  auto r = AssembleFile("long", cases[0].text, {"-WmsgFbv"});
  EXPECT_NE(r.out.find("long.asm\", line 3, col 1024, pos " + std::to_string(16 + 1024)), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ERROR A2338: Line too long"), std::string::npos) << r.out;
  // A line that is not assembled (after END, in a false conditional block) is read without a word: nothing
  // is made of it, long or not.
  const std::string dc = " DC.B " + values + "\n";
  for (const std::string &text :
       {" ORG $1000\n NOP\n END\n" + dc + std::string(3000, ';') + "\n",
        " ORG $1000\n IF 0\n" + dc + " IF 1\n" + dc + " ENDIF\n ELSE\n NOP\n ENDIF\n",
        " ORG $1000\n IF 1\n NOP\n ELSE\n" + dc + " ENDIF\n"}) {
    auto skipped = AssembleFile("skip", text);
    EXPECT_EQ(skipped.status, 0) << text.substr(0, 40) << "\n" << skipped.out;
    EXPECT_EQ(skipped.out.find("A2338"), std::string::npos) << skipped.out;
    EXPECT_EQ(DataRecords(ReadFile(Path("skip.SX"))), std::vector<std::string>{"S1041000A744"})
        << text.substr(0, 40);
  }
  // The line that ends a skip is assembled: the ENDIF, and the includer's line after an included file's END.
  WriteFile(Path("ends.inc"), " NOP\n END\n" + dc);
  const std::pair<std::string, int> ends[] = {
      {" ORG $1000\n IF 0\n NOP\n ENDIF ;" + std::string(1100, 'c') + "\n NOP\n", 4},
      {" ORG $1000\n INCLUDE \"ends.inc\"\n DC.B " + values + "\n NOP\n", 3}};
  for (const auto &[text, line] : ends) {
    auto ended = AssembleFile("ends", text);
    EXPECT_NE(ended.status, 0);
    EXPECT_NE(ended.out.find("ends.asm(" + std::to_string(line) + "): ERROR A2338: Line too long"),
              std::string::npos)
        << ended.out;
    EXPECT_EQ(ended.out.find("ends.inc("), std::string::npos) << ended.out;
  }
}

// A line of 1024 characters is read whole, whatever ends it (LF or CR LF, also where the read block ends just
// before the LF); one of 1025 is an error in either case.
TEST_F(AcorlaProgram, TheLineLimitCountsTheCharactersNotTheLineEnd) {
  struct Case {
    size_t length;
    std::string eol;
    size_t at; // the long line's offset in the file (0: the second line)
    bool ok;
  } cases[] = {{1024, "\n", 0, true},
               {1024, "\r\n", 0, true},
               {1025, "\n", 0, false},
               {1025, "\r\n", 0, false},
               {1024, "\r\n", 65536 - 1025, true},
               {1024, "\n", 65536 - 1025, true},
               {1025, "\r\n", 65536 - 1026, false}};
  for (const Case &c : cases) {
    std::string text = " ORG $C000" + c.eol;
    if (c.at) { // comment lines up to the offset
      while (text.size() + 100 + c.eol.size() < c.at)
        text.append(1, ';').append(99 - c.eol.size(), 'c').append(c.eol);
      size_t filler = c.at - text.size() - 1 - c.eol.size();
      text.append(1, ';').append(filler, 'c').append(c.eol);
      ASSERT_EQ(text.size(), c.at);
    }
    std::string line = " DC.B 1";
    line.append(c.length - line.size() - 2, ' ').append(";x");
    text += line + c.eol + " DC.B 2" + c.eol + " NOSUCHOP" + c.eol;
    auto r = AssembleFile("edge", text);
    std::string where = std::to_string(c.length) + (c.eol.size() == 2 ? " CRLF" : " LF") + " at " +
                        std::to_string(c.at) + "\n" + r.out;
    EXPECT_NE(r.status, 0) << where; // the last line's error names its line: the lines are counted right
    auto before = c.at ? std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(c.at), '\n') : 1;
    EXPECT_NE(r.out.find("edge.asm(" + std::to_string(before + 3) + ")"), std::string::npos) << where;
    EXPECT_EQ(r.out.find("Line too long") != std::string::npos, !c.ok) << where;
  }
}

// Warnings that once told of a truncation where nothing is cut: a backward PC-relative target of a move, a
// PC-relative target at $8000 or above, the difference of a label defined further on.
TEST_F(AcorlaProgram, NoFalseTruncationWarnings) {
  auto r = AssembleFile("w", " ORG $8000\nT: DC.B 1\nCounter: NOP\n MOVB #1,T,PCR\n MOVW T,PCR,$1000\n"
                             " LDAA T,PCR\n LDAA #End-Counter\n NOP\nEnd: NOP\n TRAP\n TRAP #$30\n TRAP $40\n"
                             " TRAP #$FF\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  // MOVB #1,T,PCR from the byte after the postbyte ($8005): -5; MOVW T,PCR,$1000: -9 from $8009; LDAA T,PCR:
  // -13 from the next instruction ($800D); LDAA #15; then the traps.
  EXPECT_NE(ReadFile(Path("w.SX")).find("800001A71808DB011805D71000A6D3860FA7A7"), std::string::npos)
      << ReadFile(Path("w.SX"));
  EXPECT_NE(ReadFile(Path("w.SX")).find("18301830184018FF"), std::string::npos) << ReadFile(Path("w.SX"));
  r = AssembleFile("trap", " ORG $1000\n TRAP #$3A\n");
  EXPECT_NE(r.status, 0) << r.out;
}

// An alignment at the top of the address space ends: the filler byte past the end is one error of its line.
TEST_F(AcorlaProgram, AnAlignmentPastTheLastAddressEnds) {
  for (const char *source : {" ORG $FFFF\n DC.B 1\n EVEN\n", " ORG $FFFF\n DC.B 1\n ALIGN 4\n"}) {
    SCOPED_TRACE(source);
    WriteFile(Path("top.asm"), source);
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.timeLimitSeconds = 60;
    auto r = testsupport::RunProgram(TOOLSET_BIN_DIR "/acorla", {"top.asm"}, options);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("Address out of range 0..0xFFFF"), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 12) << r.out.substr(0, 2000);
    EXPECT_FALSE(AnyOutput("top"));
  }
}

} // namespace
