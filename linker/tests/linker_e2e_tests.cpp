// The linker program run on parameter files in a fresh folder: the texts it prints, its exit status and
// the files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "objgen.h"
#include "platform/testsupport/testsupport.h"

namespace {

using testsupport::RunResult;

// A complete parameter file around extra commands.
std::string Complete(const std::string &extra) {
  return "LINK out.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\n  RAM = READ_WRITE "
         "0x100 "
         "TO 0x7FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n" +
         extra + "STACKSIZE 0x10\n";
}

class LinkerRun : public ::testing::Test {
protected:
  // The input that the parameter files name: a small Corla object with a startup function and main (it has
  // no startup data: every link warns that _startupData is not found).
  void SetUp() override {
    objgen::ElfObject object;
    uint16_t code = static_cast<uint16_t>(object.Code("CODE", std::string(4, '\x9D')));
    object.SectionSymbol(code);
    object.Sym("_Startup", objgen::FUNC, objgen::GLOBAL, code, 0, 2);
    object.Sym("main", objgen::FUNC, objgen::GLOBAL, code, 2, 2);
    Write("a.o", object.Build());
  }

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }

  RunResult Run(const std::vector<std::string> &args) {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    for (const char *name : {"GENPATH", "PXPATH", "ERRORFILE", "LINKOPTIONS", "ENVIRONMENT", "DEFAULTDIR"})
      options.env[name] = std::nullopt;
    return testsupport::RunProgram(testsupport::BinPath("linker"), args, options);
  }

  // Lines of the output that hold the text.
  static std::vector<std::string> LinesWith(const std::string &output, const std::string &text) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (line.find(text) != std::string::npos)
        found.push_back(line);
      start = end == std::string::npos ? output.size() : end + 1;
    }
    return found;
  }

  // Files with the extensions of a link's outputs.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
      std::string extension = entry.path().extension().string();
      if (extension == ".abs" || extension == ".SX" || extension == ".map")
        found.push_back(entry.path().filename().string());
    }
    return found;
  }

  testsupport::TempDir dir{"linkrun"};
};

TEST_F(LinkerRun, FailingParameterFiles) {
  struct Case {
    const char *what;
    std::string text;
    std::string line; // the one numbered message, as printed
  };
  std::string seventh;
  for (int i = 1; i <= 7; ++i)
    Write("i" + std::to_string(i) + ".prm", i < 7 ? "INCLUDE i" + std::to_string(i + 1) + ".prm\n" : "\n");
  const std::string prm = dir / "t.prm";
  const Case cases[] = {
      {"segment of size 0", "LINK x.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 SIZE 0;\nEND\n",
       prm + "(4): ERROR L1123: Invalid range defined for segment ROM. End address must be bigger than start "
             "address"},
      {"file twice", "LINK x.abs\nNAMES a.o A.O END\n",
       prm + "(2): ERROR L1016: File a.o found twice in the NAMES block"},
      {"unknown segment",
       Complete("").replace(Complete("").find("DEFAULT_RAM INTO RAM"), 20, "DEFAULT_RAM INTO RAMX"),
       prm + "(9): ERROR L1009: Segment Name RAMX unknown"},
      {".text twice", Complete("").replace(Complete("").find("DEFAULT_RAM"), 11, ".text"),
       prm + "(9): ERROR L1111: .text appears twice in PLACEMENT block"},
      {"long identifier", "SEGMENTS\n  abcdefghijabcdefghijabcdefghijab = READ_ONLY 0 TO 1;\nEND\n",
       prm + "(2): ERROR L1624: Ident too long. Cut after 31 characters"},
      {"bad binary digit", Complete("STACKSIZE 12b\n"),
       prm + "(11): ERROR L1620: Bad digit in binary number"},
      {"hexadecimal number running on into a letter",
       "LINK x.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xDFFG;\nEND\n",
       prm + "(4): ERROR L1630: Bad digit in hexadecimal number"},
      {"hexadecimal prefix without digits", Complete("VECTOR 0x _Startup\n"),
       prm + "(11): ERROR L1630: Bad digit in hexadecimal number"},
      {"seven nested includes", "INCLUDE i1.prm\n" + Complete(""),
       dir / "i6.prm(1): ERROR L4007: Include file nesting to deep in link parameter file"},
      {"no LINK and no -O", Complete("").substr(Complete("").find("NAMES")),
       prm + ": ERROR L1000: LINK not found: name the absolute file with LINK <file.abs> in the parameter "
             "file or -O<file.abs> on the command line"},
      {"no PLACEMENT", "LINK out.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\nEND\n",
       prm + ": ERROR L1000: PLACEMENT not found: place the sections with PLACEMENT DEFAULT_ROM INTO <a "
             "READ_ONLY segment>; DEFAULT_RAM INTO <a READ_WRITE segment>; END"},
      // The count checks name the command that comes once too often, at its second keyword.
      {"both stack commands", Complete("STACKTOP 0x7FF\n"),
       prm + "(12): ERROR L1200: Both STACKTOP and STACKSIZE defined"},
      {"LINK twice", "LINK x.abs\n" + Complete(""), prm + "(2): ERROR L1001: LINK multiply defined"},
      // A ';' left out at a line's end is missing on that line, not on the next one, where it is noticed.
      {"missing ;", "LINK x.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF\nEND\n",
       prm + "(4): ERROR L1004: ';' expected"},
      // The same after names, which are read character by character.
      {"missing ; after names", Complete("OBJECT_ALLOCATION\n  main AT 0x9000;\n  main _Startup\n\nEND\n"),
       prm + "(13): ERROR L1004: ';' expected"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Write("t.prm", c.text);
    RunResult run = Run({"t.prm"});
    EXPECT_NE(run.status, 0);
    std::vector<std::string> numbered = LinesWith(run.out, "ERROR L");
    ASSERT_EQ(numbered.size(), 1u) << run.out;
    EXPECT_EQ(numbered[0], c.line);
    EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 1u);
    EXPECT_EQ(LinesWith(run.out, "Read Binary Input Files").size(), 0u);
    EXPECT_EQ(LinesWith(run.out, "*** 1 error(s), 0 warning(s), 1 information message(s) ***").size(), 1u)
        << run.out;
    EXPECT_EQ(Outputs(), std::vector<std::string>{});
  }
}

// More names than the parameter file's table holds (100,000 segments of one byte): the fatal message ends the
// run where it is said, as the only message of the link, and nothing is written.
TEST_F(LinkerRun, TooManyNamesEndTheRunAtOnce) {
  std::string text = "LINK x.abs\nNAMES a.o END\nSEGMENTS\n";
  for (int i = 0; i < 100000; ++i)
    text += "  S" + std::to_string(i) + " = READ_ONLY " + std::to_string(0x8000 + i % 0x8000) + " SIZE 1;\n";
  text += "END\nPLACEMENT\n  DEFAULT_ROM INTO S0;\n  DEFAULT_RAM INTO S1;\nEND\nSTACKSIZE 0x10\n";
  Write("t.prm", text);
  RunResult run = Run({"t.prm"});
  ASSERT_FALSE(run.timedOut);
  EXPECT_NE(run.status, 0);
  std::vector<std::string> numbered;
  for (const char *kind : {"FATAL L", "ERROR L", "WARNING L"})
    for (const std::string &line : LinesWith(run.out, kind))
      numbered.push_back(line);
  const std::string fatal =
      "): FATAL L1051: Can't proceed. too many names in the link parameter file (at most 32768)";
  ASSERT_EQ(numbered.size(), 1u) << run.out.substr(0, 4000);
  EXPECT_EQ(numbered[0].rfind(dir / "t.prm(", 0), 0u) << numbered[0];
  EXPECT_EQ(numbered[0].substr(numbered[0].size() - std::min(numbered[0].size(), fatal.size())), fatal);
  EXPECT_EQ(LinesWith(run.out, "Read Binary Input Files").size(), 0u);
  EXPECT_EQ(Outputs(), std::vector<std::string>{});
}

TEST_F(LinkerRun, WarningsLetTheLinkGoOn) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
    std::string warning;
  };
  const Case cases[] = {
      {{"t.prm"},
       Complete("HAS_BANKED_DATA\n"),
       "WARNING L1631: HAS_BANKED_DATA not needed for ELF Object File Format"},
      {{"-Ox.abs", "t.prm"}, Complete(""), "WARNING L1002: command LINK overwritten by option -O"},
      {{"-M", "t.prm"},
       Complete("MAPFILE NONE\n"),
       "WARNING L1002: command MAPFILE overwritten by option -M"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.warning);
    Write("t.prm", c.text);
    RunResult run = Run(c.args);
    EXPECT_EQ(run.status, 0) << run.out;
    // Besides the case's warning, the one every link of this input gives: it has no startup data.
    std::vector<std::string> warnings = LinesWith(run.out, "WARNING L");
    ASSERT_EQ(warnings.size(), 2u) << run.out;
    EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("WARNING L1107: _startupData not found"), std::string::npos) << warnings[1];
    EXPECT_EQ(LinesWith(run.out, "Generating Code").size(), 1u);
    EXPECT_EQ(LinesWith(run.out, "*** 0 error(s), 2 warning(s), 2 information message(s) ***").size(), 1u);
    EXPECT_EQ(LinesWith(run.out, "*** Processing ok ***").size(), 1u);
  }
}

TEST_F(LinkerRun, StepsInOrderWithTheirProgressTexts) {
  Write("t.prm", Complete(""));
  RunResult run = Run({"t.prm"});
  EXPECT_EQ(run.status, 0);
  const std::string full = dir / "t.prm";
  const std::string expected = "INFORMATION L4004: Linking " + full +
                               " as ELF/DWARF format link parameter file\n"
                               "Reading Parameters\n\nLinking " +
                               full +
                               "\nRead Binary Input Files\nReading file 'a.o'\nMarking Referenced Objects\n"
                               "WARNING L1107: _startupData not found\n"
                               "Moving Objects Accross Sections\nReserving Memory for Startup Data\n"
                               "Allocating Objects\nPreparing Startup Data\nGenerating Code\n"
                               "Generating SRecord File\nGenerating Symbol table\n"
                               "INFORMATION L1038: Success. Executable file written to " +
                               (dir / "out.abs") + "\nGenerating MAP file '" + (dir / "out.map") + "'\n";
  EXPECT_NE(run.out.find(expected), std::string::npos) << run.out;
}

TEST_F(LinkerRun, CommandLineErrorsAndMissingFiles) {
  Write("t.prm", Complete(""));
  RunResult run = Run({"-Fa", "t.prm"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "Error in command line!").size(), 1u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 0u);

  // -Env is no option of the linker, and -E takes its name after '=': the word is refused as such, by name.
  run = Run({"-EnvA=1", "t.prm"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "Input file 'nvA=1' not found!").size(), 0u) << run.out;
  EXPECT_EQ(
      LinesWith(run.out, "The option '-EnvA=1' is unknown or not written in its form; -H lists the options")
          .size(),
      1u)
      << run.out;
  // -E without its '=' is no form of it: an unknown option; -E alone names no function, which is said once,
  // with its form, and not called unknown besides (-O alone the same).
  const struct {
    std::vector<std::string> words;
    const char *said;
  } forms[] = {
      {{"-Emain", "t.prm"},
       "The option '-Emain' is unknown or not written in its form; -H lists the options"},
      {{"-E", "main", "t.prm"}, "the option needs the name of the startup function, written -E=<name>"},
      {{"-O", "t.prm"}, "the option needs the name of the absolute file, written -O<name>"},
  };
  for (const auto &form : forms) {
    run = Run(form.words);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(LinesWith(run.out, "Input file 'main' not found!").size(), 0u) << run.out;
    EXPECT_EQ(LinesWith(run.out, form.said).size(), 1u) << run.out;
    EXPECT_EQ(LinesWith(run.out, "-H lists the options").size() + LinesWith(run.out, "needs the name").size(),
              1u)
        << run.out;
    EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 0u);
  }
  // -O alone names no file: refused, with nothing written (a link once wrote .abs, .SX and .map), also when
  // the name follows as a word of its own.
  for (std::vector<std::string> words : {std::vector<std::string>{"-O", "t.prm"}, {"-O", "x.abs", "t.prm"}}) {
    run = Run(words);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_EQ(LinesWith(run.out, "the option needs the name of the absolute file, written -O<name>").size(),
              1u)
        << run.out;
    EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 0u) << run.out;
    for (const char *name : {".abs", ".SX", ".map", "x.abs"})
      EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
  // A message number that may not be moved is refused as such: the option's form was right.
  run = Run({"-WmsgSe99999", "t.prm"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "Error while setting option '-WmsgSe': Cannot change message").size(), 1u)
      << run.out;
  EXPECT_EQ(LinesWith(run.out, "-H lists the options").size(), 0u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 0u);
  // A number followed by more is not the option's form, whatever the digits (1107 may be moved).
  for (const char *option : {"-WmsgSd1107x", "-WmsgSd0x2EE3", "-WmsgSw1907x", "-WmsgSd99999x"}) {
    run = Run({option, "t.prm"});
    EXPECT_NE(run.status, 0) << option;
    EXPECT_EQ(LinesWith(run.out, std::string("The option '") + option +
                                     "' is unknown or not written in its form; -H lists the options")
                  .size(),
              1u)
        << run.out;
    EXPECT_EQ(LinesWith(run.out, "Cannot change message").size(), 0u) << run.out;
    EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 0u) << run.out;
  }

  run = Run({"missing.prm"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "Could not open the file 'missing.prm';").size(), 1u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "Input file 'missing.prm' not found!").size(), 1u);
}

// A parameter file that is there but is no plain file is not "not found": the linker says what it is (and
// does not wait on the FIFO).
TEST_F(LinkerRun, AParameterFileThatIsNoPlainFile) {
  std::filesystem::create_directory(dir / "dir.prm");
  ASSERT_EQ(::mkfifo((dir / "fifo.prm").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/zero", dir / "zero.prm");
  const struct {
    const char *name;
    const char *what;
  } cases[] = {{"dir.prm", "it is a folder"},
               {"fifo.prm", "it is not a regular file (a FIFO)"},
               {"zero.prm", "it is not a regular file (a character device)"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RunResult run = Run({c.name});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(LinesWith(run.out, "ERROR Input file '" + std::string(c.name) + "' cannot be read: " + c.what +
                                     "; name the link parameter file (a plain text file)")
                  .size(),
              1u)
        << run.out;
    EXPECT_EQ(LinesWith(run.out, "not found").size(), 0u) << run.out;
    // One message for the one fault: the file layer's "Could not open the file" once came first.
    EXPECT_EQ(LinesWith(run.out, "Could not open").size(), 0u) << run.out;

    // Named by INCLUDE in a parameter file, it is told the same way (it was "not found").
    Write("inc.prm", "INCLUDE " + std::string(c.name) + "\n" + Complete(""));
    run = Run({"inc.prm"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(LinesWith(run.out, "ERROR L4009: Include file " + std::string(c.name) +
                                     " cannot be read: " + c.what + "; INCLUDE takes a plain parameter file")
                  .size(),
              1u)
        << run.out;
    EXPECT_EQ(LinesWith(run.out, "not found").size(), 0u) << run.out;
  }
}

TEST_F(LinkerRun, EveryFileIsLinkedAndOneSummaryCountsThemAll) {
  Write("bad.prm", "LINK x.abs\nNAMES a.o A.O END\n");
  Write("good.prm", Complete(""));
  RunResult run = Run({"bad.prm", "good.prm"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "INFORMATION L4004: Linking " + (dir / "bad.prm")).size(), 1u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "INFORMATION L4004: Linking " + (dir / "good.prm")).size(), 1u);
  EXPECT_EQ(LinesWith(run.out, "Generating Code").size(), 1u);
  EXPECT_EQ(LinesWith(run.out, "*** ").size(), 2u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "ERROR *** 1 error(s), 1 warning(s), 3 information message(s) ***").size(),
            1u);
  EXPECT_EQ(LinesWith(run.out, "*** Error occured while processing! ***").size(), 1u);
}

TEST_F(LinkerRun, AnnouncementMadeAnErrorStopsBeforeTheParameters) {
  Write("t.prm", Complete(""));
  RunResult run = Run({"-WmsgSe4004", "t.prm"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "ERROR L4004: Linking").size(), 1u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "Reading Parameters").size(), 0u);
}

TEST_F(LinkerRun, LinkerOptions) {
  Write("t.prm", Complete(""));
  RunResult run = Run({"-S", "-Llib1", "-Llib2", "-E=main", "-^B", "-^ROMDEBUG", "t.prm"});
  EXPECT_EQ(run.status, 0) << run.out;

  std::vector<std::string> args;
  for (int i = 0; i <= 50; ++i)
    args.push_back("-Ld" + std::to_string(i));
  args.push_back("t.prm");
  run = Run(args);
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(LinesWith(run.out, "Error in command line!").size(), 1u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "at most 50 search directories").size(), 1u) << run.out;

  for (const char *unaccepted : {"-U", "-X", "-B", "-Fe"}) {
    run = Run({unaccepted, "t.prm"});
    EXPECT_EQ(LinesWith(run.out, "Error in command line!").size(), 1u) << unaccepted << run.out;
  }
  // -SFixups is no option either: it reads as -S and the input file "Fixups".
  run = Run({"-SFixups", "t.prm"});
  EXPECT_EQ(LinesWith(run.out, "Input file 'Fixups' not found!").size(), 1u) << run.out;

  run = Run({"-V"});
  EXPECT_EQ(LinesWith(run.out, "ELF/Dwarf Object Linking V-2.0.37, Date Nov 30 1998").size(), 1u) << run.out;
  EXPECT_EQ(LinesWith(run.out, "Zantro Linker V-2.0.0, Nov 30 1998").size(), 1u) << run.out;
}

} // namespace
