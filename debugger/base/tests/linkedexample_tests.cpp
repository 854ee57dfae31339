// The linked example (the README's Corla demo, built by the assembler and the linker) loaded for real by
// the headless driver on the fake target: the symbols that LOAD brings in name breakpoints and halts,
// select statement marks, decide breakpoint conditions and give the commands their addresses.
//
// Where the example puts things (demo.map and the sources): _Startup 0xC000, Loop 0xC006, main 0xC00B
// with its second statement (LDY) at 0xC00E and its INC at 0xC01A, Delay 0xC01E, Counter 0x1000 (one byte),
// Buffer 0x1001 (16 bytes). The modules are named after the debug listings: start.DBG, main.DBG, util.DBG.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::RunResult;

// A working folder with the example's absolute file and the Corla file assembled straight to an absolute
// file, with its S-record twin.
class ExampleFolder {
public:
  ExampleFolder() {
    for (const char *name : {"demo.abs", "direct.abs", "direct.SX"})
      fs::copy_file(std::string(DEBUGGER_FIXTURES) + "/" + name, dir_.path() + "/" + name);
  }
  // dbgrun on the lines after SET faketarget (and LOAD demo.abs when `load`); the greeting of SET is
  // taken off the output.
  RunResult Run(const std::string &lines, bool load = true) {
    testsupport::RunOptions options;
    options.input = "SET faketarget\n" + std::string(load ? "LOAD demo.abs\n" : "") + lines;
    options.cwd = dir_.path();
    options.env["AUTOTEST"] = std::nullopt;
    RunResult run = testsupport::RunProgram(std::string(DEBUGGER_TEST_BIN) + "/dbgrun", {}, options);
    const std::string greeting = "Loading Target ...\n";
    EXPECT_EQ(run.out.rfind(greeting, 0), 0u) << run.out;
    if (run.out.rfind(greeting, 0) == 0)
      run.out.erase(0, greeting.size());
    return run;
  }

private:
  testsupport::TempDir dir_{"linkedexample"};
};

TEST(LinkedExample, ConditionsReadTheProgramsVariables) {
  ExampleFolder folder;
  struct Case {
    const char *setup, *condition;
    bool stops;
    const char *place = "main", *halt = "0xC00B";
  } cases[] = {
      {"", "Counter == 0", true},               // the variable as loaded: 0
      {"WB 0x1000 1\n", "Counter == 0", false}, // the target's value, not a constant
      {"WB 0x1000 7\n", "Counter == 7", true},
      // In Delay (util.DBG), Counter is main.DBG's: a global of another module.
      {"WB 0x1000 2\n", "Counter == 2", true, "Delay", "0xC01E"},
      {"WB 0x1000 2\n", "Counter == 1", false, "Delay", "0xC01E"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.condition + std::string(" after ") + c.setup + " in " + c.place);
    RunResult run = folder.Run(std::string(c.setup) + "BS " + c.place + " P E;cond=\"" + c.condition +
                               "\" E;\nFTHALT -9 " + c.halt + "\nG\nS\n");
    // A false condition lets the program run on after the halt at the breakpoint.
    EXPECT_EQ(run.out,
              c.stops ? "STARTED\nBreakpoint\nTarget is not running\n" : "STARTED\nRUNNING\nSTOPPING\nHALT\n")
        << run.err;
  }
  // A name the program lacks makes the condition false, which is said at its first hit, not at every one.
  RunResult run = folder.Run("BS main P E;cond=\"Nosuch == 0\" E;\nFTHALT -9 0xC00B\nG\nS\n"
                             "FTHALT -9 0xC00B\nG\nS\n");
  const std::string runOn = "RUNNING\nSTOPPING\nHALT\n";
  EXPECT_EQ(run.out,
            "STARTED\nError: the condition \"Nosuch == 0\" counts as false: unknown identifier 'Nosuch'\n" +
                runOn + "STARTED\n" + runOn)
      << run.err;
  // So does a floating value, which is no integer (C would take it as true): said at the first hit too.
  run =
      folder.Run("BS main P E;cond=\"(double)Counter\" E;\nFTHALT -9 0xC00B\nG\nS\nFTHALT -9 0xC00B\nG\nS\n");
  EXPECT_EQ(run.out,
            "STARTED\nError: the condition \"(double)Counter\" counts as false: its value 0 is floating, "
            "and a condition needs an integer: compare it, as in ((double)Counter) != 0\n" +
                runOn + "STARTED\n" + runOn)
      << run.err;
}

// A condition's value may have 64 bits, and so may its constants; one whose constants make it undefined is
// refused when it is set, as E says it.
TEST(LinkedExample, ConditionsOfSixtyFourBitsAndUndefinedConstants) {
  ExampleFolder folder;
  // Counter is 0: the sum, of 64 bits, is true, though its low 32 bits are 0.
  RunResult run =
      folder.Run("BS main P E;cond=\"(long long)Counter + 0x100000000\" E;\nFTHALT -9 0xC00B\nG\nS\n"
                 "E 0x100000000 + Counter\nE 1 << 32\n"
                 "BS Delay P E;cond=\"Counter / 0 == 1\" E;\n"
                 "BS Delay P E;cond=\"Counter << 32\" E;\n"
                 "BS Delay P E;cond=\"Counter / (Counter - 1) == 0\" E;\nBD\n");
  EXPECT_EQ(run.out,
            "STARTED\nBreakpoint\nTarget is not running\n =4294967296\n"
            "        ^\nError: the shift count 32 is out of the range 0..31\n"
            "                                      ^\nError: division by 0\n"
            "                                   ^\nError: the shift count 32 is out of the range 0..31\n"
            "main 0xc00b P cond=\"(long long)Counter + 0x100000000\"\n"
            "Delay 0xc01e P cond=\"Counter / (Counter - 1) == 0\"\n")
      << run.err;
}

TEST(LinkedExample, BreakpointsCarryTheirProceduresAndStatementMarks) {
  ExampleFolder folder;
  RunResult run = folder.Run("BS main{-1}\nBD\nBC *\n"
                             "BS main\nBS main{1}\nBS main{9}\nBS &util.DBG:Delay T\nBS 0xC100\nBD\n"
                             "BS Wait P E;bogus=1\nBS Wait P;cond=\"a +\"\nBS Wait P E;cur=x\n");
  EXPECT_EQ(
      run.out,
      // Counted back from main's end (main is the last procedure of its module's line table, which
      // has no row at that end): its last statement, the RTS.
      "main 0xc01d P\n"
      // Counted on from its start; a row past its eight is refused with them; an address without a
      // procedure has no name.
      "         ^\nError: main{9} names no statement: main has the rows {0} to {7}, or {-8} to {-1} "
      "counted from its end\n"
      "main 0xc00b P\nmain 0xc00e P\nDelay 0xc01e T\n 0xc100 P\n"
      "           ^\nError: bad syntax at the end of the BS command\n"
      "                   ^\nError: the condition is not an expression\n"
      "               ^\nError: bad syntax at the end of the BS command\n");
  EXPECT_EQ(run.status, 1);
}

// A module named between double quotes (as the breakpoint file names one whose name is no identifier) gives
// its names as the bare module name does; a quoted text that is no module's name, or that no ":" follows,
// is refused.
TEST(LinkedExample, ModulesBetweenDoubleQuotes) {
  ExampleFolder folder;
  struct Case {
    const char *line, *shown;
  } cases[] = {
      {"E &\"main.DBG\":main", " =49163\n"},
      {"BS &\"util.DBG\":Delay+0\nBD", "Delay 0xc01e P\n"},
      {"E &\"main.DBG\"", "Error: ':' expected after the module's name \"main.DBG\" (a text in double quotes "
                          "names a module; a value is a number or a name)\n"},
      {"WB 0x1000 \"ab\"",
       "Error: ':' expected after the module's name \"ab\" (a text in double quotes names a "
       "module; a value is a number or a name)\n"},
      {"E &\"main.DBG:main", "Error: '\"' expected\n"},
      {"E &\"demo.c\":main", "Error: unknown identifier 'demo.c:main'\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    // The last line shown (under the caret line of an error).
    std::string out = folder.Run(std::string(c.line) + "\n").out;
    size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
    EXPECT_EQ(last == std::string::npos ? out : out.substr(last + 1), c.shown) << out;
  }
}

// BC takes every form BS takes: a statement of a procedure clears the point that BS set there, as the
// breakpoint file's form with its module does; at a procedure's own address, which holds none of them, the
// message names the points inside it.
TEST(LinkedExample, BreakpointsAreClearedAsTheyWereSet) {
  ExampleFolder folder;
  RunResult run = folder.Run("BS main{1}\nBS main{-1}\nBC main\nBC main{1}\nBD\nBC main{-1}\nBD\nBS Delay\n"
                             "BC &util.DBG:Delay+0\nBD\nBC Delay\nBC main{x}\nBC ?\n");
  EXPECT_EQ(run.out, "      ^\nno breakpoint set at this address (0xC00B); main has them at 0xC00E, 0xC01D (BD "
                     "lists them; BC main{n} names a statement)\n"
                     "main 0xc01d P\n"
                     "       ^\nno breakpoint set at this address\n"
                     "       ^\n<number> expected\n"
                     "BC <address> [{[-]<number>}]|*\n");
  EXPECT_EQ(run.status, 1);
}

// WHERE shows the call chain as the procedure window does, each frame with its address and source line (a
// caller's: its return address and the line of its call);
// it ends after the entry point's procedure or at a frame outside every procedure. The commands that step
// by statement and WHERE take nothing after them.
TEST(LinkedExample, WhereShowsTheCallChain) {
  ExampleFolder folder;
  // main, called from the loop (the return address 0xC009 on the stack), which _Startup does not call.
  RunResult run = folder.Run("RS PC=main,SP=0x10F0\nWW 0x10F0 0xC009\nWHERE\nRS PC=0xC100\nWHERE\n"
                             "RS PC=0xC000\nWHERE\nWHERE 1\nSTEP x\nSTEPOVER ?\n");
  EXPECT_EQ(run.out, "main () at 0xC00B, main.DBG:7\nLoop () at 0xC009, start.DBG:9\n"
                     "0xC100 lies in no procedure of the program's symbols\n"
                     "_Startup () at 0xC000, start.DBG:7\n"
                     "     ^\nError: not allowed end of line\n"
                     "    ^\nError: not allowed end of line\n"
                     "STEPOVER\n");
  EXPECT_EQ(run.status, 1);
}

// G takes an address to run from, nothing more: a statement mark after it is refused, and nothing runs.
TEST(LinkedExample, ARunRefusesMoreThanItsAddress) {
  ExampleFolder folder;
  RunResult run = folder.Run("G main{1}\nS\n");
  EXPECT_EQ(run.out, "     ^\nError: unexpected parameter\nTarget is not running\n");
  EXPECT_EQ(run.status, 1);
}

TEST(LinkedExample, HaltsNameTheVariableAtTheAddress) {
  ExampleFolder folder;
  struct Case {
    const char *halt, *text;
  } cases[] = {
      {"FTHALT -52 0x1000", "Bus Error at [1000] (Counter)"},
      {"FTHALT -53 0x1005 3", "MEM_WATCH at [1005:3] (Buffer)"}, // inside the variable
      {"FTHALT -52 0x2000", "Bus Error at [2000]"},              // no variable there
  };
  for (const Case &c : cases) {
    RunResult run = folder.Run(std::string(c.halt) + "\nG\n");
    EXPECT_EQ(run.out, "STARTED\n" + std::string(c.text) + "\n") << c.halt;
  }
}

TEST(LinkedExample, DisassemblyStartsAtAName) {
  ExampleFolder folder;
  RunResult byName = folder.Run("DASM main,4\nDASM &main,4\n");
  RunResult byAddress = folder.Run("DASM 0xC00B,4\n");
  EXPECT_EQ(byName.status, 0) << byName.out;
  // LDX # (3 bytes) and LDY # (3 bytes): two instructions in four bytes, both forms alike.
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = byAddress.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(byAddress.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << byAddress.out;
  EXPECT_EQ(lines[0].rfind("00C00B ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("00C00E ", 0), 0u);
  EXPECT_EQ(byName.out, byAddress.out + byAddress.out);

  // Without a cpu plug-in RD CPU says only that.
  RunResult noCpu = folder.Run("RD CPU\n", false);
  EXPECT_EQ(noCpu.out, "No CPU loaded\n");
  EXPECT_EQ(noCpu.status, 1);
}

// An assembler's absolute file for ORG code holds its code in sections only: the load says so and leaves
// the target alone; the S-record twin loads the code.
TEST(LinkedExample, AnAbsoluteFileWithoutSegmentsNamesItsTwin) {
  ExampleFolder folder;
  RunResult run = folder.Run("FTLOG\nLOAD direct.abs\nFTLOG\nSREC direct.SX\nDB 0xC000,2\n", false);
  // Said as the command's error output, before the load's failure, and in no box.
  EXPECT_EQ(run.err, "");
  size_t load = run.out.find("Error: no loadable segments in direct.abs; load its S-record twin with SREC "
                             "direct.SX\nLoading failed\n");
  // Nothing written and no program counter set between the two logs: the load ended after its reset.
  ASSERT_NE(load, std::string::npos) << run.out;
  size_t srec = run.out.find("LoadSRecCmd");
  ASSERT_NE(srec, std::string::npos) << run.out;
  std::string between = run.out.substr(load, srec - load);
  EXPECT_EQ(between.find("WriteBlock"), std::string::npos) << between;
  EXPECT_EQ(between.find("SetPC"), std::string::npos) << between;
  // LDAB #5 at the ORG address.
  EXPECT_NE(run.out.find("C000: C6 05 "), std::string::npos) << run.out;
}

} // namespace
