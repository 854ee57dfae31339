// Command files, the log and the command record: files played through the headless driver (constructs,
// errors, echo, nesting, damaged files, -C), the bytes of log and record files, and in the process the
// request records, the flags, the answers of CF and the pump between rounds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/basecmds.h"
#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/heaps.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::WriteFile;

const std::string kDbgrun = std::string(DEBUGGER_TEST_BIN) + "/dbgrun";
// Hides the echo of file lines and the status notices.
const char kQuiet[] = "LOG CMDFILE=OFF, NOTICES=OFF\n";

// A folder of command files and the driver run in it.
class Files {
public:
  void Add(const std::string &name, const std::string &content) { WriteFile(dir / name, content); }
  std::string Path(const std::string &name) const { return dir / name; }
  // Feeds the script to the driver's standard input with the folder as working directory, so
  // scripts can name their files without a path. By default the component io:show is loaded, and
  // the tests read values from its SHOW answers such as " =6".
  RunResult Run(const std::string &script, std::vector<std::string> args = {"-i", "io:show"}) const {
    testsupport::RunOptions options;
    options.cwd = dir.path();
    options.input = script;
    return RunProgram(kDbgrun, args, options);
  }
  // Belongs to one Files object. The tests make a new one for each case, so a log or record
  // written by one case is not found by the next.
  TempDir dir{"cmdfile"};
};

// The expected sums follow the values the loop takes. FOR i = 1..10, 4 runs with 1, 5 and 9, which
// gives 15; FOR i = 10..1, -3 then adds 10, 7, 4 and 1 and gives 37. Without a step the loop goes
// towards its end, so 5..1 runs five times, while a step that points away from the end, as in
// 1..5, -1, runs no round at all.
TEST(CommandFileTest, ConstructsRunTheirLinesAsOften) {
  // The jumping cases check that a GOTO closes the constructs it leaves. The one jumping back out
  // of an IF does so 299 times; if each jump left its IF open, the nesting would keep growing. A
  // jump within a loop must keep that loop: the line setting k to 100 is skipped in each of three
  // rounds, so k ends at 3.
  struct Case {
    const char *name;
    // Played as f.cmd, so one case can hold several constructs in a row and show that the lines
    // after a construct still run.
    std::string file;
    // The whole output is compared, so a line that should have been skipped fails the case as
    // surely as a missing one.
    std::string out;
  } cases[] = {
      {"for with a symbol", "DEFINE i = 0\nDEFINE s = 0\nFOR i = 1,3\nDEFINE s = s + i\nENDFOR\nSHOW s\n",
       " =6\n"},
      {"for down without a symbol", "DEFINE n = 0\nFOR 5..1\n  DEFINE n = n + 1\nENDFOR\nSHOW n\n", " =5\n"},
      {"for with steps",
       "DEFINE i = 0\nDEFINE s = 0\nFOR i = 1..10, 4\nDEFINE s = s + i\nENDFOR\nSHOW s\n"
       "FOR i = 10..1, -3\nDEFINE s = s + i\nENDFOR\nSHOW s\n",
       " =15\n =37\n"},
      {"for against its step runs never", "FOR 1..5, -1\nSHOW 1\nENDFOR\nSHOW 2\n", " =2\n"},
      {"nested for", "DEFINE n = 0\nFOR 1..2\nFOR 1..3\nDEFINE n = n + 1\nENDFOR\nENDFOR\nSHOW n\n", " =6\n"},
      {"while counts down", "DEFINE n = 3\nWHILE n\n  DEFINE n = n - 1\nENDWHILE\nSHOW n\n", " =0\n"},
      {"while 2 is true", "DEFINE c = 2\nWHILE c\nSHOW c\nDEFINE c = 0\nENDWHILE\n", " =2\n"},
      {"while false skips", "WHILE 0\nSHOW 1\nWHILE 1\nENDWHILE\nENDWHILE\nSHOW 2\n", " =2\n"},
      {"elseif taken",
       "DEFINE x = 2\nIF x == 1\nSHOW 100\nELSEIF x == 2\nSHOW 200\nELSE\nSHOW 300\nENDIF\nSHOW 1\n",
       " =200\n =1\n"},
      {"if taken skips else", "IF 1\nSHOW 1\nELSE\nSHOW 2\nENDIF\n", " =1\n"},
      // A symbol keeps its value's type: 0x80000000 as unsigned is above 0.
      {"if of an unsigned symbol", "DEFINE u = (unsigned)0x80000000\nIF u > 0\nSHOW 1\nELSE\nSHOW 2\nENDIF\n",
       " =1\n"},
      {"else", "IF 0\nSHOW 1\nELSEIF 0\nSHOW 2\nELSE\nSHOW 3\nENDIF\n", " =3\n"},
      {"if 0 skips nested ifs", "IF 0\nIF 1\nSHOW 1\nELSE\nSHOW 2\nENDIF\nSHOW 3\nENDIF\nSHOW 4\n", " =4\n"},
      {"gotos",
       "GOTO fwd\nSHOW 999\nfwd:\nDEFINE k = 0\nback:\nDEFINE k = k + 1\nGOTOIF k < 3 back\nSHOW k\n",
       " =3\n"},
      {"labels keep their case", "GOTO Lab\nlab:\nSHOW 1\nLab: // the one\nSHOW 2\n", " =2\n"},
      // A jump leaves every construct whose lines do not hold the label, and only those.
      {"goto back out of if", "DEFINE n = 0\ntop:\nDEFINE n = n + 1\nIF n < 300\nGOTO top\nENDIF\nSHOW n\n",
       " =300\n"},
      {"goto out of nested loops",
       "DEFINE n = 0\nWHILE 1\nFOR 1..5\nREPEAT\nDEFINE n = n + 1\nGOTOIF n == 2 out\nUNTIL 0\nENDFOR\n"
       "ENDWHILE\nout:\nSHOW n\n",
       " =2\n"},
      {"goto out of focus", "FOCUS TervalaBase\nGOTO out\nSHOW 1\nENDFOCUS\nout:\nSHOW 2\n", " =2\n"},
      {"goto inside a loop stays in it",
       "DEFINE n = 0\nDEFINE k = 0\nWHILE n < 3\nDEFINE n = n + 1\nGOTO in\nDEFINE k = 100\nin:\n"
       "DEFINE k = k + 1\nENDWHILE\nSHOW k\n",
       " =3\n"},
      {"repeat", "DEFINE k = 0\nREPEAT\n  DEFINE k = k + 1\nUNTIL k == 4\nSHOW k\n", " =4\n"},
      {"return ends the file", "SHOW 1\nRETURN\nSHOW 2\n", " =1\n"},
      {"return inside a loop", "FOR 1..3\nSHOW 1\nRETURN\nENDFOR\nSHOW 2\n", " =1\n"},
      {"undef", "DEFINE q = 5\nSHOW q\nUNDEF q\nDEFINE r = 1\nUNDEF *\nDEFINE q = 7\nSHOW q\n", " =5\n =7\n"},
      {"at and wait", "AT 0 SHOW 1\nWAIT 0\nWAIT 1 ;s\nSHOW 2\n", " =1\n =2\n"},
      {"focus", "FOCUS Show\nSHOW 8\n\n// nothing\nENDFOCUS\n", " =8\n"},
  };
  // Symbols are defined by the files themselves, and each case runs in a new driver process, so
  // names like n and k can be used again without meeting an old value.
  for (const Case &c : cases) {
    Files files;
    files.Add("f.cmd", c.file);
    RunResult run = files.Run(std::string(kQuiet) + "CF f.cmd\n");
    EXPECT_EQ(run.out, c.out) << c.name;
    // The output is added to the message because a failing line shows its error there.
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.out;
  }
}

// The first line is sent to both components in the order they were loaded. Inside FOCUS the line
// reaches Data alone, although Foo would have taken it too.
TEST(CommandFileTest, FocusSendsLinesToOneComponentOnly) {
  Files files;
  files.Add("f.cmd", "x all\nFOCUS Data\n  x one\nENDFOCUS\n");
  RunResult run = files.Run(std::string(kQuiet) + "CF f.cmd\n", {"-i", "io:data", "-i", "io:foo"});
  EXPECT_EQ(run.out, "Data ran: x all\nFoo ran: x all\nData ran: x one\n");
}

// The output without its caret lines.
std::string WithoutCarets(const std::string &out) {
  // Keeps the lines as they are and drops those made of blanks and one caret, so the error tables
  // need not repeat positions.
  std::string kept;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    // The end includes the line break, so pieces can be joined again unchanged. A last line
    // without a break runs to the end of the text, and since each piece has at least one character
    // the loop ends.
    end = end == std::string::npos ? out.size() : end + 1;
    std::string line = out.substr(at, end - at);
    // A line of nothing but blanks has no first other character. It is tested first because substr
    // would throw for that position.
    if (line.find_first_not_of(" ") == std::string::npos || line.substr(line.find_first_not_of(" ")) != "^\n")
      kept += line;
    at = end;
  }
  return kept;
}

// An error in a line is reported and the next line still runs, which is why nearly all cases end
// in SHOW 2. Recursion is found under another spelling, ./f.cmd, and through a second file. The
// two long names lie on either side of the limit: 32 characters are refused and 31 accepted. A
// construct still open at the end of the file is reported after its lines have run.
TEST(CommandFileTest, ErrorsAreReportedAndTheFileGoesOn) {
  struct Case {
    const char *file;
    std::string out; // without caret lines
  } cases[] = {
      {"CF f.cmd\nSHOW 2\n", "Recursive call of command file: f.cmd\n =2\n"},
      {"CF ./f.cmd\nSHOW 2\n", "Recursive call of command file: ./f.cmd\n =2\n"},
      {"CF other.cmd\nSHOW 2\n", "Recursive call of command file: f.cmd\n =2\n"},
      {"GOTO nowhere\nSHOW 2\n", "Error: label not found\n =2\n"},
      {"GOTO if\nSHOW 2\n", "Error: label cannot be a keyword\n =2\n"},
      {"endif\nSHOW 2\n", "Error: endif unexpected\n =2\n"},
      {"IF 1\nGOTO out\nENDIF\nout:\nENDIF\nSHOW 2\n", "Error: endif unexpected\n =2\n"},
      {"WAIT -1\nSHOW 2\n", "Error: value should be positive\n =2\n"},
      // The option after a period without its ';', and anything else after it, say WAIT's form.
      {"WAIT 0 s\nSHOW 2\n", "Error: the option s is written ;s: WAIT [<period>][;s]\n =2\n"},
      {"WAIT 0 ;s x\nSHOW 2\n", "Error: not allowed end of line: WAIT [<period>][;s]\n =2\n"},
      {"DEFINE abcdefghijabcdefghijabcdefghijab = 1\nSHOW 2\n",
       "Error: symbol must be max. 31 characters long\n =2\n"},
      {"DEFINE abcdefghijabcdefghijabcdefghija = 1\nSHOW abcdefghijabcdefghijabcdefghija\n", " =1\n"},
      {"DEFINE 5 = 1\nSHOW 2\n", "Identifier expected\n =2\n"},
      {"CF nosuch.cmd\nSHOW 2\n", "Could not open command file: nosuch.cmd: No such file or directory\n =2\n"},
      {"CF .\nSHOW 2\n", "Could not open command file: .: Is a directory\n =2\n"},
      {"CF pipe\nSHOW 2\n", "Could not open command file: pipe: not a regular file (a FIFO)\n =2\n"},
      {"CF other.cmd ;x\nSHOW 2\n", "Error: invalid option\n =2\n"},
      {"CF other.cmd more\nSHOW 2\n", "Error: not allowed end of line\n =2\n"},
      {"GOTOIF zz end\nSHOW 2\nend:\n", "Undefined symbol: 'zz'\n =2\n"},
      {"UNDEF nosuch\nSHOW 2\n", "Undefined symbol: 'nosuch'\n =2\n"},
      {"LS nosuch\nSHOW 2\n", "Undefined symbol: 'nosuch'\n =2\n"},
      {"FOR j = 1..2\nSHOW 1\nENDFOR\nSHOW 2\n", "Undefined symbol: 'j'\n =2\n"},
      {"DEFINE j = 0\nFOR j 1..2\nSHOW 1\nENDFOR\nSHOW 2\n",
       "Error: '=' is expected after the symbol\n =2\n"},
      {"FOR 1..2,\nSHOW 1\nENDFOR\nSHOW 2\n", "Error: step is expected after the comma\n =2\n"},
      {"FOR 1..2\nSHOW 1\nENDFOR x\nSHOW 2\n", " =1\nSyntax error\n =2\n"},
      {"IF 1\nSHOW 1\n", " =1\nError: missing 'endif'\n"},
      {"FOR 1..1\nSHOW 1\n", " =1\nError: missing 'endfor'\n"},
      {"WHILE 1\nSHOW 1\n", " =1\nError: missing 'endwhile'\n"},
      {"REPEAT\nSHOW 1\n", " =1\nError: missing 'until'\n"},
      {"FOCUS Show\nSHOW 1\n", " =1\nError: missing 'endfocus'\n"},
      {"FOCUS 5\nSHOW 1\nENDFOCUS\nSHOW 2\n", "Error: missing component name\n =2\n"},
      {"IF nosuch\nSHOW 1\nENDIF\nSHOW 2\n", "Undefined symbol: 'nosuch'\n =2\n"},
      {"HELP me\nSHOW 2\n", "Error: HELP knows no command me; HELP lists the commands, and a window's or "
                            "target's own command shows "
                            "its syntax with 'me ?'\n =2\n"},
      {"HELP 5\nSHOW 2\n", "Syntax error: HELP [<command>]\n =2\n"},
  };
  for (const Case &c : cases) {
    Files files;
    files.Add("f.cmd", c.file);
    // Calls back into f.cmd, which makes the recursion pass through two files. The cases that give
    // CF a wrong option or an extra word use it as a file that exists, so their error is about the
    // line.
    files.Add("other.cmd", "CF f.cmd\n");
    ASSERT_EQ(mkfifo(files.Path("pipe").c_str(), 0600), 0); // nobody writes: opening it must not wait
    RunResult run = files.Run(std::string(kQuiet) + "CF f.cmd\n");
    // Position is left out here; the caret has a test of its own.
    EXPECT_EQ(WithoutCarets(run.out), c.out) << c.file;
    // Every case but the longest name allowed shows an error.
    EXPECT_EQ(run.status, c.out == " =1\n" ? 0 : 1) << c.file;
  }
}

// HELP G says what G does with an address: it sets the program counter to it and runs from there, it does
// not run to it. HELP T says that a count follows a comma, and that a number alone is an address (a gdb
// user's "T 3" for three steps executes one instruction at the address 3).
TEST(CommandFileTest, HelpSaysWhereARunWithAnAddressStarts) {
  Files files;
  files.Add("f.cmd", "HELP G\nHELP GO\nHELP T\n");
  RunResult run = files.Run(std::string(kQuiet) + "CF f.cmd\n");
  EXPECT_EQ(run.out,
            "G [<address>]\n  runs the program; with an address, from there (the program counter set to "
            "it), not to it\n"
            "GO [<address>]\n  the same as G\n"
            "T [<address>][,<count>]\n  executes one instruction, or the count after the comma, stepping "
            "into calls; an address sets the program counter first: T ,3 executes three instructions "
            "where the program stands, T 3 one at the address 3\n");
  EXPECT_EQ(run.status, 0);
}

TEST(CommandFileTest, CaretLineMarksTheFailingWord) {
  Files files;
  files.Add("f.cmd", "GOTO nowhere\n");
  EXPECT_EQ(files.Run(std::string(kQuiet) + "CF f.cmd\n").out, "    ^\nError: label not found\n");
}

// The fifty-first file is refused as a depth beyond the bound, not as a recursion: n50.cmd was never
// playing.
TEST(CommandFileTest, FilesNestFiftyDeep) {
  Files files;
  // Writes more files than may nest, so the chain is stopped by the limit and not by a missing
  // file. Each shows its number after its call returns.
  for (int i = 0; i < 60; ++i)
    files.Add('n' + std::to_string(i) + ".cmd",
              "CF n" + std::to_string(i + 1) + ".cmd\nSHOW " + std::to_string(i) + "\n");
  RunResult run = files.Run(std::string(kQuiet) + "CF n0.cmd\n");
  std::string expected = "  ^\nCommand files nested too deep: n50.cmd would be level 51; command files nest "
                         "at most 50 levels deep\n";
  // n0.cmd is level 1 and n49.cmd level 50, so the refused call is made by n49.cmd. That file goes
  // on with its SHOW, and then each caller does the same on the way back, hence 49 down to 0.
  for (int i = 49; i >= 0; --i)
    expected += " =" + std::to_string(i) + "\n";
  EXPECT_EQ(run.out, expected);
}

// An echoed line starts with !, preceded by the depth in a nested file, and a skipped line gets a
// - after it. With ;nl the inner file is played without echo. With ;c the caller does not continue
// afterwards, so SHOW 5 never runs, while the driver's own SHOW 9 does.
TEST(CommandFileTest, EchoShowsDepthAndSkippedLines) {
  Files files;
  files.Add("outer.cmd",
            "SHOW 1\nCF inner.cmd\nlabel:\nIF 0\nSHOW 1\nENDIF\nCF inner.cmd ;nl\nCF inner.cmd ;c\nSHOW 5\n");
  // The tab is echoed as a blank, as the 1!SHOW 1 lines below expect.
  files.Add("inner.cmd", "SHOW\t1\n");
  RunResult run = files.Run("LOG NOTICES=OFF\nCF outer.cmd\nSHOW 9\n");
  EXPECT_EQ(run.out, "!SHOW 1\n =1\n!CF inner.cmd\n1!SHOW 1\n =1\n!label:\n!IF 0\n!-SHOW 1\n!ENDIF\n"
                     "!CF inner.cmd ;nl\n =1\n!CF inner.cmd ;c\n1!SHOW 1\n =1\n =9\n");
  EXPECT_EQ(run.status, 0);
}

// Whatever the file holds, the driver must come back and run the SHOW 7 that follows it. Errors in
// the file may make the status 1, but nothing higher.
TEST(CommandFileTest, DamagedFilesPlayWithoutACrash) {
  Files files;
  files.Add("long.cmd", "SHOW " + std::string(5000, '1') + "\nSHOW 2\n");
  files.Add("binary.cmd", std::string("\x01\xff\x80 <\x7f\nSH\0OW 3\n\xfe\xfe:\nSHOW 2\n", 22));
  // Leaves an IF, a comment and a FOR open and ends without a line break. The last line must still
  // run, as checked below.
  files.Add("open.cmd", "IF 1\n/* never closed\nFOR 1..2\nSHOW 2");
  // The failed jump is reported and the file then ends without ENDWHILE, so the loop never gets to
  // a second round.
  files.Add("endless.cmd", "WHILE 1\nGOTO nowhere\n");
  std::string deep;
  // Far more levels than the player allows. It has to stop with one error; going on would report
  // the same thing for each further line.
  for (int i = 0; i < 100000; ++i)
    deep += "IF 1\n";
  files.Add("deep.cmd", deep);
  for (const char *name : {"long.cmd", "binary.cmd", "open.cmd", "endless.cmd", "deep.cmd"}) {
    RunResult run = files.Run(std::string(kQuiet) + "CF " + name + "\nSHOW 7\n");
    EXPECT_LT(run.status, 2) << name;
    EXPECT_NE(run.out.find(" =7\n"), std::string::npos) << name << run.out;
  }
  // The overlong line is refused as a whole and reading resumes at the next line. Were the rest of
  // it taken as a new line, another error would stand before the =2.
  EXPECT_NE(files.Run(std::string(kQuiet) + "CF long.cmd\n").out.find("Error: line too long\n =2\n"),
            std::string::npos);
  EXPECT_NE(files.Run(std::string(kQuiet) + "CF open.cmd\n").out.find(" =2\n"), std::string::npos);
  EXPECT_EQ(files.Run(std::string(kQuiet) + "CF deep.cmd\n").out, "^\nError: constructs nested too deeply\n");
}

// With -C the errors go to the error output as message boxes, with the file position in the title,
// while echo and answers stay on the normal output. The status tells the outcomes apart: 0 for a
// clean file, 1 for one with errors, 2 for one that cannot be opened.
TEST(CommandFileTest, DriverPlaysACommandFileWithMessageBoxes) {
  Files files;
  files.Add("ok.cmd", "LOG NOTICES=OFF\nSHOW 4\n");
  files.Add("bad.cmd", "LOG NOTICES=OFF\nSHOW 1\n  GOTO nowhere\nSHOW 2\n");
  RunResult run = files.Run("", {"-i", "io:show", "-C", "ok.cmd"});
  // There is no preceding line to hide the echo here, so the file's own lines show up, the LOG
  // line included.
  EXPECT_EQ(run.out, "executing ok.cmd\n\n!LOG NOTICES=OFF\n!SHOW 4\n =4\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  run = files.Run("", {"-i", "io:show", "-C", "bad.cmd"});
  // Columns count from 1 and include the two leading blanks, so 8 is the n of nowhere.
  EXPECT_EQ(run.err, "Error in command file! Line 3 Column 8, file bad.cmd: Error: label not found\n");
  EXPECT_NE(run.out.find(" =2\n"), std::string::npos);
  EXPECT_EQ(run.status, 1);
  // EXIT leaves from inside the loop: SHOW 5 runs once instead of three times and SHOW 6 not at
  // all. The first line is echoed before it switches the echo off.
  files.Add("exit.cmd", "LOG CMDFILE=OFF, NOTICES=OFF\nFOR 1..3\nSHOW 5\nEXIT\nENDFOR\nSHOW 6\n");
  run = files.Run("", {"-i", "io:show", "-C", "exit.cmd"});
  EXPECT_EQ(run.out, "executing exit.cmd\n\n!LOG CMDFILE=OFF, NOTICES=OFF\n =5\n");
  EXPECT_EQ(run.status, 0);
  run = files.Run("", {"-i", "io:show", "-C", "nosuch.cmd"});
  EXPECT_EQ(run.err, "Could not open command file: nosuch.cmd\n");
  EXPECT_EQ(run.status, 2);
}

// The line that opens a log or record is not in it, but the one that closes it is. A record puts
// the line break before each line, so it starts with one and has none at the end, and it holds CF
// f.cmd but not the lines that file plays. CMDLINE=OFF keeps typed lines out of the log and leaves
// the record alone, and RESPONSES=OFF silences the answers on the output too.
TEST(LogTest, LogAndRecordHoldTheTypedLines) {
  struct Case {
    const char *script;
    const char *log;    // log.txt, null when none is written
    const char *record; // rec.cmd, null when none is written
    std::string out;
  } cases[] = {
      {"LF log.txt\nSHOW 1\nNOLF\nSHOW 2\n", "SHOW 1\n\n =1\nNOLF\n\n", nullptr, " =1\n =2\n"},
      {"CR rec.cmd\nSHOW 1\nNOCR\nSHOW 2\n", nullptr, "\nSHOW 1\nNOCR", " =1\n =2\n"},
      {"CR rec.cmd\nfrobnicate\nSHOW 2\n", nullptr, "\nfrobnicate", " =2\n"},
      {"LF log.txt\nLOG RESPONSES=OFF\nSHOW 1\nLOG RESPONSES=ON\n",
       "LOG RESPONSES=OFF\n\nSHOW 1\n\nLOG RESPONSES=ON\n\n", nullptr, ""},
      {"LF log.txt\nCR rec.cmd\nLOG CMDLINE=OFF\nSHOW 1\n", "CR rec.cmd\n\nLOG CMDLINE=OFF\n\n =1\n",
       "\nLOG CMDLINE=OFF\nSHOW 1", " =1\n"},
      {"CR rec.cmd\nCF f.cmd\nNOCR\n", nullptr, "\nCF f.cmd\nNOCR", " =3\n"},
      {"CR rec.cmd\nCR rec.cmd ;a\n  \tSHOW 1\n", nullptr, "\nCR rec.cmd ;a\nSHOW 1", " =1\n"},
      {"LF log.txt\nNOLF\nLF log.txt ;A\nSHOW 1\n", "NOLF\n\nSHOW 1\n\n =1\n", nullptr, " =1\n"},
  };
  for (const Case &c : cases) {
    Files files;
    files.Add("f.cmd", "SHOW 3\n");
    RunResult run = files.Run(std::string("LOG NOTICES=OFF, CMDFILE=OFF\n") + c.script);
    std::string out = run.out;
    // Removes the message about the unknown command from its first word to the end of the line
    // after it: the inner find gives the first line end, the outer one the second. What remains is
    // the answer of SHOW 2, which ran although the record had stopped at the failed line.
    size_t tail = out.find("No such command: frobnicate");
    if (tail != std::string::npos)
      out.erase(tail, out.find('\n', out.find('\n', tail) + 1) + 1 - tail);
    EXPECT_EQ(out, c.out) << c.script;
    if (c.log) {
      EXPECT_EQ(ReadFile(files.Path("log.txt")), c.log) << c.script;
    }
    if (c.record) {
      EXPECT_EQ(ReadFile(files.Path("rec.cmd")), c.record) << c.script;
    }
  }
}

// A ? after a command shows its syntax instead of running it. In LOG the = may be left out: LOG
// CMDFILE ON 7 is refused for the 7 alone. A construct's closing word typed outside a file gets
// another message than an unexpected one within a file.
TEST(LogTest, CommandsCheckTheirArguments) {
  struct Case {
    const char *line;
    std::string out;
  } cases[] = {
      {"LF ?", "LF [<fileName>] [;A]\n"},
      {"NOLF ?", "NOLF\n"},
      {"CR ?", "CR [<fileName>] [;A]\n"},
      {"NOCR ?", "NOCR\n"},
      {"LOG ?", "LOG <type> [=] ON|OFF [,]\n"},
      {"CF ?", "CF <fileName> {;(c|nl)}\n"},
      {"CALL ?", "CALL <fileName> {;(c|nl)}\n"},
      {"DEFINE ?", "DEFINE <symbol> ['='] <expression>\n"},
      {"UNDEF ?", "UNDEF <symbol>\n"},
      {"WAIT ?", "WAIT [<period>][;s]\n"},
      {"LOG", "  ^\nError: parameter expected\n"},
      {"LOG BOGUS=ON", "   ^\nError: illegal parameter\n"},
      {"LOG CMDFILE=MAYBE", "           ^\nError: the state ON or OFF is expected\n"},
      {"LOG CMDFILE ON 7", "              ^\nError: unexpected parameter\n"},
      {"LF log.txt ;B", "           ^\nError: invalid option\n"},
      {"LF log.txt more", "          ^\nError: unexpected parameter\n"},
      {"NOCR now", "    ^\nError: unexpected parameter\n"},
      {"LF /nonexistent/dir/log.txt",
       "Could not open log file: /nonexistent/dir/log.txt: No such file or directory\n"},
      {"CR /nonexistent/dir/rec.cmd",
       "Could not open command record file: /nonexistent/dir/rec.cmd: No such file or directory\n"},
      {"LF log.txt\nLF log2.txt", "Warning: previous log file will be closed\n"},
      {"UNDEF 5", "Syntax: UNDEF <symbol>\n"},
      {"endif", "^\nError: endif can only be used in command files\n"},
      {"list", ""},
      {"storecfg all", ""},
      {"HELP", "  DEFINE        Defines a symbol and associates a value\n"
               "  UNDEF         Removes a symbol definition\n"
               "  RETURN        Terminates the current command processing level\n"
               "  GOTO          Goes to the line following the label\n"
               "  GOTOIF        Goes to the line following the label if condition is TRUE\n"
               "  WHILE         Executes commands as long as the condition is true\n"
               "  FOR           Executes commands up to a predefined number of times\n"
               "  REPEAT        Executes commands until a certain condition is true\n"
               "  IF            Executes different command sections depending on the conditions\n"
               "  FOCUS         Assignes a component as the destination for all subsequent commands\n"
               "  WAIT          Waits by time tenths of a second\n"
               "  AT            Executes the next command at time (in ms)\n"
               "  CF            Executes commands in the specified command file\n"
               "  CALL          Executes commands in the specified command file\n"},
  };
  for (const Case &c : cases) {
    Files files;
    RunResult run = files.Run(std::string(c.line) + "\n");
    // HELP is answered by the base command table too, which lists its rows first.
    std::string out = run.out;
    if (std::string(c.line) == "HELP" && out.size() > c.out.size())
      out = out.substr(out.size() - c.out.size());
    EXPECT_EQ(out, c.out) << c.line;
  }
}

// ---- In the process ----

struct Box {
  // The two texts a message box was opened with. For errors in a replayed file the title carries
  // the position and the text the error.
  std::string text, title;
};
std::vector<Box> gBoxes;
std::string gShown;
std::vector<std::string> gPassTexts;
// Number of pump calls after which CountingPass breaks the file; 0 means never.
int gBreakAfter = 0;

// Stands in for the user: it notes the box and answers OK at once, so a replay continues after an
// error without waiting.
int RecordBox(const char *text, const char *title, unsigned) {
  gBoxes.push_back({text, title});
  return IDOK;
}
void Collect(void *, const char *text, int) { gShown += text; }
// Called by the player between its steps. It breaks the replay from inside the pump once enough
// calls have been counted, and because the count is not reset, each later call breaks again.
int CountingPass(int, const char *text) {
  gPassTexts.push_back(text);
  if (gBreakAfter && int(gPassTexts.size()) >= gBreakAfter)
    BreakReplay();
  return 1;
}

// The driver's first component: the base command table, then the control-flow table.
class Base : public Component {
public:
  Base(const char *name = "TervalaBase") : Component(name) {}
  int Execute(const char *line) override {
    // A negative answer means that the base table does not know the line. It is then tried again
    // with a null table, which selects the control-flow commands. An answer of 0 or more is final,
    // so a base command that failed is not run twice.
    int answer = ExecCommandTableH(this, line, BaseCommandTable());
    return answer < 0 ? ExecCommandTableH(this, line, nullptr) : answer;
  }
};

class CommandFileProcessTest : public ::testing::Test {
protected:
  // Clears the collected texts first, then installs the box hook before the context is made.
  // Headless mode is off here so that boxes reach RecordBox. NOTICES is switched off last, to keep
  // status notices out of the logs that the tests compare byte by byte.
  void SetUp() override {
    gBoxes.clear();
    gShown.clear();
    gPassTexts.clear();
    gBreakAfter = 0;
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
    context->Include(new Base);
    display = RegisterDisplayString(Collect, nullptr);
    scanner = DSC_InitScanner(Disp_PrintLineError);
    SetLogFlags("NOTICES", 0, nullptr);
  }
  // Much of what the tests change belongs to the process and not to the fixture: flags, hooks, the
  // escape flag, the error mark and open files. All of it is put back here, since a test may stop
  // early at a failed assertion. The log and the record are closed while their folder still
  // exists.
  void TearDown() override {
    SC_Close(scanner);
    RemoveDisplayString(display);
    StopCmd();
    StopLog();
    SetLogFlags("NOTICES", 1, nullptr);
    SetLogFlags("CMDFILE", 1, nullptr);
    CF_Hooks() = CF_Services{};
    // The break test ends with the flag set; left so, it would be seen by the tests after it.
    SetCLEscape(0);
    delete context;
    SetTheContext(nullptr);
    WN_InstallUiHooks(WN_UiHooks{});
    WN_SetHeadless(-1);
    WN_ClearErrorShown();
  }
  // Runs one line as if typed and passes on its answer, 1 for success and 0 for failure in the
  // tests below.
  int Line(const std::string &line) { return ExecuteCmdString(scanner, line.c_str()); }

  Context *context = nullptr;
  tagSC_Scanner *scanner = nullptr;
  int display = -1;
  TempDir dir{"cmdfile"};
};

TEST_F(CommandFileProcessTest, RequestsAreRecordedByTheirSender) {
  Component *command = new Component("Command");
  Component *data = new Component("Data");
  context->Include(command);
  context->Include(data);
  ASSERT_EQ(StartRecord((dir / "rec.cmd").c_str(), 0, 0), 1);
  Argument range{0x100, 0x110}, address{0x1234, 0}, proc{-7, 0};
  LogCmd(command, REQ_SRANGE, &range);
  LogCmd(data, REQ_SRANGE, &range);
  LogCmd(command, REQ_SPC, &address);
  LogCmd(data, REQ_SPC, &address);
  LogCmd(command, REQ_SMEM, &range);
  LogCmd(data, REQ_SMEM, &range);
  LogCmd(data, REQ_SPROC, &proc);
  // Has no line in the expected file: this request is not one that gets recorded.
  LogCmd(data, REQ_OWNER, &proc);
  // Without a sender the line has no name and < in front. A null component, as used two lines
  // below, gives the same form.
  LogCmd(REQ_SRANGE, &range);
  LogCmd(REQ_SPC, &address);
  LogCmd(nullptr, REQ_SPROC, &proc);
  StopCmd();
  EXPECT_EQ(ReadFile(dir / "rec.cmd"),
            "\nCommand<write \"256..271\"\nData<srange 0x100..0x110\n"
            "Command<write \"0x1234\"\nData<spc 0x1234\n"
            "Command<write \"0x100..0x10f\"\nData<smem 0x100..0x110\nData<sproc -7\n"
            "srange 0x100..0x110\nspc 0x1234\nsproc -7");
}

TEST_F(CommandFileProcessTest, TimedRecordWritesTheTimeFirst) {
  // The last argument asks for times, so the record starts with an at command. The time itself
  // varies from run to run, so the test checks the text on both sides of it.
  ASSERT_EQ(StartRecord((dir / "rec.cmd").c_str(), 0, 1), 1);
  LogCmd("g\nwait ;s");
  // The record file's handle is -1 when no record is open, which is how a caller can tell.
  EXPECT_NE(Getcmdf(), -1);
  StopCmd();
  EXPECT_EQ(Getcmdf(), -1);
  std::string record = ReadFile(dir / "rec.cmd");
  EXPECT_EQ(record.substr(0, 4), "\nat ");
  // These are the last 10 characters. The line break inside the text stays as it is, and no second
  // time is put after it.
  EXPECT_EQ(record.substr(record.size() - 10), " g\nwait ;s");
}

TEST_F(CommandFileProcessTest, FlagsAreSetByNameWithoutChangingIt) {
  const char name[] = "cmdline"; // read-only storage: writing to it would fault
  EXPECT_EQ(SetLogFlags(name, 0, nullptr), 1);
  EXPECT_EQ(GetlogUserCmds(), 0);
  EXPECT_STREQ(name, "cmdline");
  EXPECT_EQ(SetLogFlags("Errors", 0, nullptr), 1);
  EXPECT_EQ(GetlogErrors(), 0);
  // Switching a flag must reach the display as well, which asks by message kind and not by name.
  EXPECT_EQ(Disp_GetLogFlag(DISP_ERROR), 0);
  EXPECT_EQ(SetLogFlags("errors", 1, nullptr), 1);
  EXPECT_EQ(SetLogFlags("cmdline", 1, nullptr), 1);
  // A null or unknown name answers 0, so a caller can report it.
  EXPECT_EQ(SetLogFlags(nullptr, 1, nullptr), 0);
  EXPECT_EQ(SetLogFlags("bogus", 1, nullptr), 0);
  EXPECT_EQ(GetlogResponses(), 1);
  EXPECT_EQ(GetlogMessages(), 0);
  EXPECT_EQ(GetlogFileCmds(), 1);
}

// The answer tells whether the file could be played. A missing file, a folder, an empty name and a
// cancelled choice all give 0, and neither these nor a failed StartReplay may open a message box.
TEST_F(CommandFileProcessTest, CfAnswersWhetherTheFilePlayed) {
  WriteFile(dir / "ok.cmd", "DEFINE played = 1\n");
  EXPECT_EQ(Line("CF " + (dir / "ok.cmd")), 1);
  int32_t value = 0;
  // Finding the symbol proves that the file's line was really carried out and not just that the
  // call answered 1.
  EXPECT_EQ(SLIST_Find("played", nullptr, value), 1);
  EXPECT_EQ(Line("CALL " + (dir / "nosuch.cmd")), 0);
  EXPECT_EQ(Line("CF " + dir.path()), 0);
  EXPECT_EQ(Line("CF"), 0); // the dialog is cancelled
  EXPECT_EQ(ExecuteCmdFile(""), 0);
  EXPECT_EQ(ExecuteCmdFile((dir / "ok.cmd").c_str()), 1);
  EXPECT_EQ(StartReplay((dir / "nosuch.cmd").c_str()), 0);
  EXPECT_TRUE(gBoxes.empty());
  // A failed start must not leave a file counted as playing.
  EXPECT_EQ(CF_Playing(), 0);
}

TEST_F(CommandFileProcessTest, ReplayErrorsAreBoxesAndLogged) {
  WriteFile(dir / "bad.cmd", "\n\nWAIT -1\nendif\n");
  ASSERT_EQ(StartLog((dir / "log.txt").c_str(), "wt"), 1);
  EXPECT_EQ(StartReplay((dir / "bad.cmd").c_str()), 1);
  StopLog();
  ASSERT_EQ(gBoxes.size(), 2u);
  EXPECT_EQ(gBoxes[0].title, "Error in command file! Line 3 Column 8, file " + (dir / "bad.cmd"));
  EXPECT_EQ(gBoxes[0].text, "Error: value should be positive");
  // The second box shows that the file went on after the first error.
  EXPECT_EQ(gBoxes[1].title, "Error in command file! Line 4 Column 1, file " + (dir / "bad.cmd"));
  EXPECT_EQ(gBoxes[1].text, "Error: endif unexpected");
  // The log has the echo of each line, empty ones included, with the error text right after the
  // line that caused it.
  EXPECT_EQ(ReadFile(dir / "log.txt"), "!\n!\n!WAIT -1\nError: value should be positive\n!endif\n"
                                       "Error: endif unexpected\n");
  EXPECT_TRUE(WN_ErrorShown());
}

// The loop in this file has no end of its own, so the test finishes only because CountingPass
// breaks it from the pump. If the player stopped calling the pump between rounds, the test would
// hang.
TEST_F(CommandFileProcessTest, PumpRunsBetweenLinesAndBreakEndsTheFile) {
  CF_Hooks().pass = CountingPass;
  gBreakAfter = 50;
  SetLogFlags("CMDFILE", 0, nullptr);
  WriteFile(dir / "loop.cmd", "DEFINE z = 0\nWHILE 1\nDEFINE z = z + 1\nENDWHILE\nDEFINE after = 1\n");
  // A file that was broken off still counts as played, so the answer is 1.
  EXPECT_EQ(Line("CF " + (dir / "loop.cmd")), 1);
  ASSERT_GE(gPassTexts.size(), 50u);
  EXPECT_EQ(gPassTexts[0], "A command file is being played !\nYou must stop it before leaving Zantro");
  EXPECT_EQ(gPassTexts[2], "Zantro can not be closed while a command is executed");
  int32_t value = 0;
  // The line after the loop did not run: a break ends the whole file, not just the construct it
  // happens in.
  EXPECT_EQ(SLIST_Find("after", nullptr, value), 0);
  EXPECT_EQ(CL_Escape(), 1);
  // The escape flag holds until a replay clears it.
  EXPECT_EQ(StartReplay((dir / "loop.cmd").c_str()), 1);
  // The replay starts with the flag cleared, but more than enough pump calls are already counted,
  // so the first one breaks again and the flag is set once more.
  EXPECT_EQ(CL_Escape(), 1);
}

} // namespace
