// End-to-end runs of the test kernel in its assembler form: the command-line behaviours of the common
// services and the batch shell, as a user sees them in a fresh folder.
#include <gmock/gmock.h>

#include "e2e.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Every test gets its own fixture object and so its own temporary folder, which means files never
// pass from one test to another. Run starts the tool with that folder as current directory and
// hands back exit status, standard output and standard error; Read and Exists then look at what
// the run left behind. A test that calls Run twice shares the folder between both runs, so files
// from the first are still there for the second.
class BatchRun : public ToolRun {};

TEST_F(BatchRun, CleanRunLeavesEmptyEdoutAndDeletesOldErrLog) {
  Write("t.src", "state\n");
  // The old log is planted with a count of its own, so its absence after the run proves that a run
  // without messages removes it. Without this line the check would also pass if the tool simply
  // never wrote one.
  Write("err.log", "  3 ERRORS\n");
  auto r = Run({"t.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Exists("EDOUT"));
  EXPECT_EQ(Read("EDOUT"), "");
  EXPECT_FALSE(Exists("err.log"));
  // Matched letter for letter, including the three m's and the blank after the last argument.
  EXPECT_THAT(r.out, HasSubstr("Commmand Line 't.src '\n"));
  EXPECT_THAT(r.out, HasSubstr("\nTop: t.src\n"));
  EXPECT_THAT(r.out, HasSubstr("*** Processing ok ***\n"));
}

TEST_F(BatchRun, ErrorAtLineTwoGoesToEdoutAndErrLog) {
  Write("t.src", "state\nerror 2 1002\n");
  auto r = Run({"t.src"});
  EXPECT_EQ(r.status, 1);
  std::string line = dir.path() + "/t.src(2): ERROR A1002: Test error\n";
  EXPECT_EQ(Read("EDOUT"), line);
  EXPECT_EQ(Read("err.log"), "  1 ERROR\n");
  // What the log would show goes to standard output.
  EXPECT_THAT(r.out, HasSubstr(line));
  EXPECT_THAT(r.out, HasSubstr("*** Error occured while processing! ***\n"));
}

TEST_F(BatchRun, ErrLogCountsEveryKindInOrder) {
  Write("t.src", "error 1 1002\nwarning 2 1001\nerror 3 1002\ninfo 4 1000\n");
  Run({"t.src"});
  // The order is by kind, not by appearance: the source raises the error first and the information
  // last. A count of one takes the singular, two the plural.
  EXPECT_EQ(Read("err.log"), "  1 INFORMATION\n  1 WARNING\n  2 ERRORS\n");
}

TEST_F(BatchRun, ErrorLimitPrintsTwoAndTheOverflowInformation) {
  Write("four.src", "error 1 1002\nerror 2 1002\nerror 3 1002\nerror 4 1002\n");
  auto r = Run({"-WmsgNe2", "four.src"});
  std::string d = dir.path();
  // With a limit of 2, the third error is replaced by message A2, which has no file or line, and
  // the fourth leaves no trace. The suppressed errors do not change the outcome: the status is
  // still 1.
  EXPECT_EQ(Read("EDOUT"), d + "/four.src(1): ERROR A1002: Test error\n" + d +
                               "/four.src(2): ERROR A1002: Test error\n"
                               "INFORMATION A2: Message overflow, skipping ERROR messages\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(BatchRun, LimitZeroActsAsOne) {
  Write("t.src", "warning 1 1001\nwarning 2 1001\n");
  Run({"-WmsgNw0", "t.src"});
  // The first warning is still printed and only the second brings the overflow message, just as a
  // limit of 1 would do.
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/t.src(1): WARNING A1001: Test warning\n"
                                        "INFORMATION A2: Message overflow, skipping WARNING messages\n");
}

TEST_F(BatchRun, KindChangeDisablesAMovableWarning) {
  Write("t.src", "warning 1 1001\nwarning 2 1006 foo\n");
  auto r = Run({"-WmsgSd1001", "t.src"});
  EXPECT_EQ(r.status, 0);
  // Message 1001 is gone while 1006 remains, so the option works on one number and not on the
  // whole kind. The word after 1006 in the source, foo, fills the quoted name in the text.
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/t.src(2): WARNING A1006: Symbol 'foo' unused\n");
}

TEST_F(BatchRun, KindChangesMoveMessagesBothWays) {
  Write("t.src", "warning 1 1001\nerror 2 1003\ndisabled 3 1005\n");
  auto r = Run({"-WmsgSe1001", "-WmsgSw1003", "-WmsgSi1005", "t.src"});
  std::string d = dir.path();
  // Only the kind word changes; the text stays, hence "ERROR A1001: Test warning". Message 1005
  // appears at all only because -WmsgSi turned it on. The status of 1 comes from 1001, now an
  // error, since 1003 has become a warning.
  EXPECT_EQ(Read("EDOUT"), d + "/t.src(1): ERROR A1001: Test warning\n" + d +
                               "/t.src(2): WARNING A1003: Movable error\n" + d +
                               "/t.src(3): INFORMATION A1005: Test disabled message\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(BatchRun, KindChangeRefusedForAnErrorThatMayNotMove) {
  Write("t.src", "state\n");
  auto r = Run({"-WmsgSd1002", "t.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Error while setting option '-WmsgSd': Cannot change message\n"));
  EXPECT_THAT(r.out, HasSubstr("Error in command line!\n"));
  // The refusal comes before any source is opened, so even a valid input file is not started.
  EXPECT_THAT(r.out, Not(HasSubstr("Top:")));
}

TEST_F(BatchRun, UnknownOptionFailsTheCommandLine) {
  Write("t.src", "state\n");
  auto r = Run({"-Xyz", "t.src"});
  EXPECT_EQ(r.status, 1);
  // The text repeats the command line from the refused word onwards, so words accepted before it
  // are absent. Here -Xyz comes first and everything is shown; "-Tla -Tlb t.src" would be reported
  // as "-Tlb t.src ".
  EXPECT_THAT(r.out, HasSubstr("FATAL Error in command line: -Xyz t.src \n"));
  EXPECT_THAT(r.out, HasSubstr("Error in command line!\n"));
  EXPECT_THAT(r.out, HasSubstr("*** Error occured while processing! ***\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("state:")));
  // The error file holds one more line end than the message on standard output is checked for, and
  // err.log counts this fatal message under ERROR.
  EXPECT_EQ(Read("EDOUT"), "FATAL Error in command line: -Xyz t.src \n\n");
  EXPECT_EQ(Read("err.log"), "  1 ERROR\n");
}

TEST_F(BatchRun, MissingInputFileFails) {
  auto r = Run({"nofile.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Could not open the file 'nofile.src';\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR Input file 'nofile.src' not found!\n"));
  // Two lines report the missing file, but it counts as one error.
  EXPECT_EQ(Read("err.log"), "  1 ERROR\n");
}

TEST_F(BatchRun, ADirectoryIsNotAnInputFile) {
  // Writing x below d.src makes d.src a folder, so the name exists and the tool must tell this
  // case from a missing file.
  testsupport::WriteFile(dir / "d.src/x", "");
  auto r = Run({"d.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR Input file 'd.src' cannot be read: it is a folder\n"));
}

TEST_F(BatchRun, NoBeepIsReadAsNotifyAndAFileName) {
  auto r = Run({"-NoBeep"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR Input file 'oBeep' not found!\n"));
  // -N shows the notification box, which a batch run prints to standard error.
  EXPECT_THAT(r.err, HasSubstr("*** Error occured while processing! ***"));
}

TEST_F(BatchRun, FailingFileStopsTheRun) {
  Write("a.src", "fail\n");
  Write("b.src", "state\n");
  auto r = Run({"a.src", "b.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Top: a.src"));
  EXPECT_THAT(r.out, Not(HasSubstr("Top: b.src")));
}

TEST_F(BatchRun, EachFileStartsFromAFullReset) {
  // Kernel state, repeatable option history and message counts all start afresh for the second file.
  Write("a.src", "count\ncount\nwarning 1 1001\nwarning 2 1001\nstate\n");
  Write("b.src", "count\nwarning 1 1001\nwarning 2 1001\nstate\n");
  auto r = Run({"-WmsgNw1", "-Trepx", "a.src", "b.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("state: file=0 counter=2 f=0 n=7 l=a g= list= text=none rep=[x]\n"));
  // Without the reset the counter would go on to 3. The repeatable option would also pile up,
  // because the command line is parsed again for each file; rep=[x] shows a single entry.
  EXPECT_THAT(r.out, HasSubstr("state: file=1 counter=1 f=0 n=7 l=a g= list= text=none rep=[x]\n"));
  std::string d = dir.path();
  // The limit is 1, so b.src can print its own first warning only if the count from a.src was
  // cleared.
  EXPECT_EQ(Read("EDOUT"), d +
                               "/a.src(1): WARNING A1001: Test warning\n"
                               "INFORMATION A2: Message overflow, skipping WARNING messages\n" +
                               d +
                               "/b.src(1): WARNING A1001: Test warning\n"
                               "INFORMATION A2: Message overflow, skipping WARNING messages\n");
}

TEST_F(BatchRun, ErrorFilePatternMakesOneErrorFilePerInput) {
  Write("a.src", "warning 1 1001\n");
  Write("b.src", "info 3 1000\n");
  auto o = Options();
  // %n stands for the input name without folder and extension, so a.src gives a.err. With the
  // pattern set, the default EDOUT is not written.
  o.env["ERRORFILE"] = "%n.err";
  auto r = Run({"a.src", "b.src"}, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Read("a.err"), dir.path() + "/a.src(1): WARNING A1001: Test warning\n");
  EXPECT_EQ(Read("b.err"), dir.path() + "/b.src(3): INFORMATION A1000: Test information\n");
  EXPECT_FALSE(Exists("EDOUT"));
}

TEST_F(BatchRun, ErrorFilePatternWithDirectoryAndFullName) {
  Write("sub/a.src", "warning 1 1001\n");
  auto o = Options();
  // %f keeps the folder, so sub/a.src gives sub/a.err. The second pattern builds the name from
  // parts: %p is sub and %n is a, so "%p/x%n.lst" becomes sub/xa.lst.
  o.env["ERRORFILE"] = "%f.err";
  Run({"sub/a.src"}, o);
  EXPECT_EQ(Read("sub/a.err"), "sub/a.src(1): WARNING A1001: Test warning\n");
  o.env["ERRORFILE"] = "%p/x%n.lst";
  Run({"sub/a.src"}, o);
  EXPECT_EQ(Read("sub/xa.lst"), "sub/a.src(1): WARNING A1001: Test warning\n");
}

TEST_F(BatchRun, GenpathFromDefaultEnvFindsASource) {
  Write("src/g.src", "env GENPATH\n");
  // The semicolon separates folders searched in turn. The first does not exist, which must not
  // stop the search from reaching src.
  Write("default.env", "GENPATH=nowhere;src\n");
  auto r = Run({"g.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("env GENPATH=nowhere;src\n"));
  EXPECT_THAT(r.out, HasSubstr("Top: g.src"));
}

TEST_F(BatchRun, GenpathFromEnvOptionFindsASource) {
  Write("lib/g.src", "warning 1 1001\n");
  auto r = Run({"-EnvGENPATH=lib", "g.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  // A source found through the path is reported by the path that led to it, lib/g.src, and not by
  // the bare name given on the command line.
  EXPECT_EQ(Read("EDOUT"), "lib/g.src(1): WARNING A1001: Test warning\n");
}

TEST_F(BatchRun, GenpathTreeFindsASourceInASubdirectory) {
  Write("tree/a/b/g.src", "warning 1 1001\n");
  // The star asks for a search through the folders below as well; g.src lies two levels down in
  // tree/a/b.
  Write("default.env", "GENPATH=*tree\n");
  auto r = Run({"g.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Read("EDOUT"), "tree/a/b/g.src(1): WARNING A1001: Test warning\n");
}

TEST_F(BatchRun, EnvOptionOverridesDefaultEnvAndProcessEnvironment) {
  Write("t.src", "env A\nenv B\nenv C\n");
  Write("default.env", "A=file\nB=file\nC=file\n");
  auto o = Options();
  o.env["B"] = "process";
  auto r = Run({"-EnvA=option", "-EnvB=option2", "t.src"}, o);
  // A shows the option winning over default.env, B shows it winning over both other sources, and C
  // shows that a name without an option still comes from the file.
  EXPECT_THAT(r.out, HasSubstr("env A=option\nenv B=option2\nenv C=file\n"));
}

TEST_F(BatchRun, EnvGivenTwiceKeepsBothAndAnIdenticalRepeatIsDropped) {
  Write("t.src", "env A\nenv B\n");
  auto r = Run({"-EnvA=1", "-EnvB=2", "-EnvA=1", "t.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Identical option content 'A=1' specified several times\n"));
  EXPECT_THAT(r.out, HasSubstr("env A=1\nenv B=2\n"));
}

TEST_F(BatchRun, ContinuedLineInDefaultEnvGivesMessage64) {
  Write("t.src", "env GENPATH\n");
  // The backslash before the line end joins the two lines, and the blanks that begin the second
  // are dropped: "a;" and "   b" become "a;b".
  Write("default.env", "GENPATH=a;\\\r\n   b\nX=1\n");
  auto r = Run({"t.src"});
  EXPECT_THAT(r.out, HasSubstr("default.env: INFORMATION A64: Line Continuation occured in default.env\n"));
  EXPECT_THAT(r.out, HasSubstr("env GENPATH=a;b\n"));
}

TEST_F(BatchRun, VersionOptionPrintsOneBlockPerModule) {
  auto r = Run({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("Zantro Assembler for Testa V-2.0.0, Mar 10 1999\n\nDirectory: " + dir.path() +
                               "\n\nCommon Module V-2.0.7, Date Mar 10 1999\n"
                               "User Interface Module, V-2.0.18, Date Mar 10 1999\n"
                               "Test Kernel, V-2.0.3, Date Mar 10 1999\n"));
  // Options only: nothing is processed, so there is no "ok" line.
  EXPECT_THAT(r.out, Not(HasSubstr("Processing ok")));
}

TEST_F(BatchRun, HelpOptionListsOptionsByGroup) {
  auto r = Run({"-H"});
  EXPECT_THAT(r.out, HasSubstr("\nHOST:\n-Env      Set environment variable (-Env<envVar>=<value>)\n"));
  // One long substring also fixes the order of the lines: the letters stay under their option, b
  // before a, and the default is marked.
  EXPECT_THAT(r.out, HasSubstr("\nCODE:\n-Tf       Test flag\n-Tl       Test letter set\n"
                               "               -Tlb: Letter b\n               -Tla: Letter a (default)\n"
                               "-Tn       Test number\n"));
  EXPECT_THAT(r.out, HasSubstr("               -Tlist=z: Item z\n"));
  EXPECT_THAT(r.out, HasSubstr("\nVARIOUS:\n-H        Prints this list of options\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("-^Thide")));
  auto hidden = Run({"-^H"});
  EXPECT_THAT(hidden.out, HasSubstr("-^Thide   Hidden test flag\n"));
  // The caret form lists the hidden options in place of the ordinary ones, not in addition to
  // them.
  EXPECT_THAT(hidden.out, Not(HasSubstr("-Tf       Test flag")));
}

TEST_F(BatchRun, OptionsOfEveryKindReachTheKernel) {
  Write("t.src", "state\n");
  auto r =
      Run({"-Tf", "-Tn3", "-Tla", "-Tgab", "-Tlist=xz", "-Ttext=hi", "-Trepp", "-Trepq", "-Tact", "t.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Test action done\n"));
  // Both values of the repeatable option survive, in the order given, while each other option
  // holds one value.
  EXPECT_THAT(r.out, HasSubstr("state: file=0 counter=0 f=1 n=3 l=a g=ab list=xz text=hi rep=[p][q]\n"));
  // Every turn of the per-file loop parses the whole command line again, so the action runs twice.
  EXPECT_THAT(r.out, HasSubstr("Test action done\n\nTop: t.src"));
}

TEST_F(BatchRun, GroupedOptionLettersAndAOneLetterFlagFollowedByAName) {
  Write("x", "state\n");
  // "-Tfla" is read as "-Tf" and "-Tla"; "-Nx" is -N followed by the file x.
  auto r = Run({"-Tfla", "-Nx"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Top: x\n"));
  EXPECT_THAT(r.out, HasSubstr("f=1 n=7 l=a"));
  // Letters after -T can be grouped only if each is an option of that group. x is not, so the
  // whole word is refused, and the rest is not taken as a file name as it is after -N.
  auto bad = Run({"-Tfx"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_THAT(bad.out, HasSubstr("FATAL Error in command line: -Tfx \n"));
}

TEST_F(BatchRun, TwoLettersOfOneSetAreRefused) {
  Write("t.src", "state\n");
  auto r = Run({"-Tla", "-Tlb", "t.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("FATAL Error in command line: -Tlb t.src \n"));
}

TEST_F(BatchRun, ANumberMayNotChange) {
  Write("t.src", "state\n");
  auto r = Run({"-WmsgNe5", "-WmsgNe6", "t.src"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("FATAL Error in command line: -WmsgNe6 t.src \n"));
  // -WmsgSd may be repeated with different numbers, since each one names another message; -WmsgNe
  // holds a single value, so a second, different one is refused.
  auto same = Run({"-WmsgSd1001", "-WmsgSd1000", "t.src"});
  EXPECT_EQ(same.status, 0) << same.out;
}

TEST_F(BatchRun, ConflictingOptionsEndTheRun) {
  Write("t.src", "state\n");
  auto r = Run({"-Tf", "-Tlb", "t.src"});
  EXPECT_EQ(r.status, 1);
  // Each option is valid alone; only the pair is refused. The message names -Tlb first although
  // -Tf was given first.
  EXPECT_THAT(r.out, HasSubstr("\nConflicting options: '-Tlb' and '-Tf'\n"));
  EXPECT_THAT(r.out, HasSubstr("Error in command line!\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("state:")));
}

TEST_F(BatchRun, SecondGluedTextWarnsAndWins) {
  Write("t.src", "state\n");
  auto r = Run({"-Tgone", "-Tgtwo", "t.src"});
  // Unlike a number, which may not change, a second text replaces the first and the run continues.
  EXPECT_THAT(r.out, HasSubstr("Warning: Ignoring old option content 'one' because of second one 'two'\n"));
  EXPECT_THAT(r.out, HasSubstr("g=two"));
}

TEST_F(BatchRun, W2HidesWarningsAndInformationButNotFatal) {
  Write("t.src", "warning 1 1001\ninfo 2 1000\nfatal 3 1004\nprint 2 plain warning\nprint 0 plain fatal\n");
  auto r = Run({"-W2", "t.src"});
  std::string d = dir.path();
  // The print lines carry a level and no message number. Level 2 is filtered as a warning, while
  // level 0 passes as fatal and is written without file or line.
  EXPECT_EQ(Read("EDOUT"), d + "/t.src(3): FATAL A1004: Test fatal\nFATAL plain fatal\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(BatchRun, W1HidesOnlyInformation) {
  Write("t.src", "warning 1 1001\ninfo 2 1000\n");
  Run({"-W1", "t.src"});
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/t.src(1): WARNING A1001: Test warning\n");
}

TEST_F(BatchRun, VerboseBatchFormatShowsTheSourceLineAndCaret) {
  Write("t.src", "first line\nerror 2 1002\nthird\n");
  Run({"-WmsgFbv", "t.src"});
  std::string d = dir.path();
  EXPECT_EQ(Read("EDOUT"),
            "\n>> in \"" + d + "/t.src\", line 2, col 0, pos 11\nerror 2 1002\n^\nERROR A1002: Test error\n");
}

TEST_F(BatchRun, EightDotThreeOnlyAffectsPlainMessagesWithFiles) {
  Write("averylongname.src", "error 1 1002\n");
  auto r = Run({"-Wmsg8x3", "averylongname.src"});
  // Numbered messages keep the full name.
  EXPECT_THAT(Read("EDOUT"), HasSubstr("/averylongname.src(1): ERROR A1002"));
}

TEST_F(BatchRun, ProdDirectoryReadsThatProjectIni) {
  Write("proj/project.ini", "[ATesta_Assembler]\r\nOptions=\"-Tn9 -Tlb\"\r\n");
  Write("proj/s.src", "state\n");
  // -Prod moves the run into proj before the input is looked up, so s.src is found there without a
  // folder and EDOUT is written there too.
  auto r = Run({"-Prod=proj", "s.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nChanged current directory to " + dir.path() + "/proj\n"));
  // The stored options follow the file name, without the quotes that enclose them in project.ini.
  EXPECT_THAT(r.out, HasSubstr("Commmand Line 's.src -Tn9 -Tlb'\n"));
  EXPECT_THAT(r.out, HasSubstr("n=9 l=b"));
  EXPECT_TRUE(Exists("proj/EDOUT"));
}

// The stored options alone add nothing: neither a bad word deleted from them nor an order other than the
// tool's own once printed "Added default.env options " with an empty text.
TEST_F(BatchRun, StoredOptionsAloneAreNotAdded) {
  Write("proj/s.src", "state\n");
  // Both lines must end in n=9 and l=b. The first has a doubled blank and another order; the
  // second has an unknown word in the middle, which is dropped while its neighbours still count.
  for (const char *options : {"-Tlb  -Tn9", "-Tn9 -Bogus -Tlb"}) {
    SCOPED_TRACE(options);
    Write("proj/project.ini", std::string("[ATesta_Assembler]\nOptions=") + options + "\n");
    auto r = Run({"-Prod=proj", "s.src"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("Added"))) << r.out;
    EXPECT_THAT(r.out, HasSubstr("n=9 l=b"));
  }
}

TEST_F(BatchRun, ProdOnlyAtTheStartOfAWord) {
  // The file name itself contains "-Prod=", so a plain search for that text would mistake part of
  // it for the option.
  Write("x-Prod=y.src", "state\n");
  auto r = Run({"x-Prod=y.src"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("Top: x-Prod=y.src\n"));
}

// The message names what -Prod named: a file that is not there, a folder without project.ini.
TEST_F(BatchRun, BadProdIsReportedAndTheRunGoesOn) {
  Write("t.src", "state\n");
  // This creates the folder empty with a file other than project.ini, so the second case differs
  // from a name that does not exist.
  Write("empty/other.ini", "");
  const std::pair<const char *, std::string> cases[] = {
      {"-Prod=missing.ini", "Failed to open project.ini: missing.ini does not exist"},
      {"-Prod=empty", "Failed to open project.ini: the folder empty holds none"},
  };
  for (const auto &[option, message] : cases) {
    auto r = Run({option, "t.src"});
    EXPECT_THAT(r.err, HasSubstr(message)) << option;
    EXPECT_THAT(r.out, HasSubstr("state:")) << option;
  }
  // With project.ini present, the first -Prod=. can succeed and the repetition is what gets
  // reported. The lower-case spelling counts as the same option.
  Write("project.ini", "");
  auto twice = Run({"-Prod=.", "-prod=.", "t.src"});
  EXPECT_THAT(twice.err, HasSubstr("-Prod specified several times"));
}

TEST_F(BatchRun, OptionsVariableAddsItsOptions) {
  Write("t.src", "state\nwarning 2 1001\n");
  auto o = Options();
  o.env["ASMOPTIONS"] = "-Tgabc -WmsgSd1001";
  auto r = Run({"t.src"}, o);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("\nAdded default.env options -Tgabc -WmsgSd1001\n"));
  // The notice above keeps the order of the variable, but the command line shows the options in
  // the tool's own order, with -WmsgSd1001 before -Tgabc.
  EXPECT_THAT(r.out, HasSubstr("Commmand Line 't.src -WmsgSd1001 -Tgabc'\n"));
  EXPECT_THAT(r.out, HasSubstr("g=abc"));
  EXPECT_EQ(Read("EDOUT"), "");
}

TEST_F(BatchRun, OptionsVariableFromDefaultEnv) {
  Write("t.src", "state\n");
  Write("default.env", "ASMOPTIONS=-Tn4\n");
  auto r = Run({"t.src"});
  EXPECT_THAT(r.out, HasSubstr("n=4"));
}

TEST_F(BatchRun, BadOptionsVariableIsIgnoredWithABox) {
  Write("t.src", "state\n");
  auto o = Options();
  o.env["ASMOPTIONS"] = "-Tn4 -Bogus";
  auto r = Run({"t.src"}, o);
  EXPECT_THAT(r.err, HasSubstr("Error while adding default.env option \"-Bogus\" to current ones. Ignoring "
                               "additional options."));
  // One bad word discards the whole variable: -Tn4 is valid, yet n keeps its default of 7. Stored
  // project options behave differently, losing only the bad word.
  EXPECT_THAT(r.out, HasSubstr("n=7"));
  EXPECT_EQ(r.status, 0);
}

TEST_F(BatchRun, InternalErrorEndsWithStatus255) {
  Write("t.src", "internal\n");
  auto r = Run({"t.src"});
  // 255 keeps an internal error apart from the status 1 of ordinary errors.
  EXPECT_EQ(r.status, 255);
  EXPECT_THAT(r.err, HasSubstr("Internal Error #77 in 'testkernel'"));
}

TEST_F(BatchRun, FileNameWithBlanksStaysOneWord) {
  Write("my file.src", "error 1 1002\n");
  // The name is passed as one argument and must not be split into "my" and "file.src" when the
  // tool handles the command line as text.
  auto r = Run({"my file.src"});
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/my file.src(1): ERROR A1002: Test error\n");
}

} // namespace
