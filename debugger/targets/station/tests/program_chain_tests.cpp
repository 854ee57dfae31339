// Programs with known results on the simulated stations through the whole chain: assembled and linked by
// our tools, loaded with LOAD, run from reset to a breakpoint by the real debugger, client library,
// launcher and protocol module, and read back with DB; then the debugger's own stepping over that real
// execution (a step is one whole instruction, P steps over a subroutine call).
#include "chainfixture.h"

#include "debugger/targets/common/tests/programs.h"

namespace {

using stationtest::StationChain;

class ProgramChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    // The FENNICKA is server type 0.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name : {"corla.cpu", "pindar.cpu", "objread.so"})
      std::filesystem::copy_file(testsupport::BinPath(name), dir_ / name);
    // The Pindar MCU's personality file, which the station target looks for at the connection.
    std::filesystem::create_directory(dir_ / "MEM");
    std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_ / "MEM/00C20V00.MEM");
  }
  // The program built in the folder; its map text.
  std::string Build(const std::string &name, const std::string &assembler) {
    std::string failure = programs::Build(dir_.path(), name, assembler);
    EXPECT_EQ(failure, "");
    return testsupport::ReadFile(dir_ / (name + ".map"));
  }
  // The debugger with its command window and the Corla example in the folder; the example's map text.
  std::string DebuggerWithDemo() {
    for (const char *name : {"tervala", "libwendril.so", "command.wnd"})
      std::filesystem::copy_file(testsupport::BinPath(name), dir_ / name);
    std::filesystem::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
    testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
    return testsupport::ReadFile(std::string(FIXTURES_DIR) + "/demo.map");
  }
  // The command file played by the debugger on a station of that modifier with a Corla MCU.
  testsupport::RunResult PlayOnStation(const char *modifier, const std::string &file) {
    harness::TcpSim sim({"--modifier", modifier, "--probe", "0x3C4", "--bp-opcode", "0"});
    auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", file}, StationOptions(sim.address));
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(run.timedOut);
    return run;
  }
  std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }
};

// A SOLVO with a Corla MCU (breakpoints swapped in as opcode 0x00) and a FENNICKA with a Pindar MCU
// (breakpoints in the station's table): each runs its program from reset to Done.
TEST_F(ProgramChain, ProgramsRunFromResetToTheirResults) {
  struct Case {
    const char *program, *assembler, *mcu;
    std::vector<std::string> station;
    std::vector<programs::Result> results;
    const char *first, *last; // the range of the results
  };
  std::vector<Case> cases = {
      {"corla",
       "acorla",
       "0x3C4",
       {"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"},
       programs::CorlaResults(),
       "Copied",
       "Fact"},
      {"pindar",
       "apindar",
       "0xC20",
       {"--modifier", "16", "--probe", "0xC20"},
       programs::PindarResults(),
       "Copied",
       "Fib"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    std::string map = Build(c.program, c.assembler);
    harness::TcpSim sim(c.station);
    std::string script = std::string("SET kobrin\nLOAD ") + c.program +
                         ".abs\nBS Done\nG\nWAIT 100 ;s\nRD\nDB &" + c.first + "..&" + c.last + "+1\nEXIT\n";
    auto run = Debugger(script, sim.address, {{"MCUID", c.mcu}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(run.timedOut);
    size_t halt = run.out.find("Breakpoint\n");
    ASSERT_NE(halt, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("PC=" + Hex(programs::MapAddress(map, "Done")) + " ", halt), std::string::npos)
        << run.out;
    EXPECT_EQ(programs::Mismatches(map, run.out, c.results), "") << run.out;
  }
}

// On the Corla example at main: T executes one whole instruction at a time, P runs over the call of
// Delay (which counts B down to 0) and stops after it, and the program reaches its end of main with
// the greeting copied and Counter counted.
TEST_F(ProgramChain, StepsAreWholeInstructionsAndPStepsOverTheCall) {
  std::filesystem::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
  std::string map = testsupport::ReadFile(std::string(FIXTURES_DIR) + "/demo.map");
  uint32_t main = programs::MapAddress(map, "main"), loop = programs::MapAddress(map, "Loop");
  ASSERT_NE(main, 0u);
  harness::TcpSim sim({"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"});
  // main: LDX #Greeting (3 bytes), LDY #Buffer (3), LDAA 1,X+ (2), STAA 1,Y+ (2), BNE *-4 (2), JSR Delay
  // (3), INC Counter (3), RTS; Loop: JSR main (3), BRA Loop.
  auto run =
      Debugger("SET kobrin\nLOAD demo.abs\nBS main\nG\nWAIT 100 ;s\nBC main\nT\nT\nBS " + Hex(main + 12) +
                   "\nG\nWAIT 100 ;s\nBC " + Hex(main + 12) + "\nP\nWAIT 100 ;s\nBS " + Hex(loop + 3) +
                   "\nG\nWAIT 100 ;s\nDB &Counter..&Counter+0x10\nEXIT\n",
               sim.address, {{"MCUID", "0x3C4"}});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const std::string &out = run.out;
  // The two steps: LDX set IX, then LDY set IY, the pc on the next instruction each time.
  size_t step = out.find("TRACED\n");
  ASSERT_NE(step, std::string::npos) << out;
  EXPECT_NE(out.find("IX=0xC024 IY=0x0 SP=0x10FD \nPC=" + Hex(main + 3) + " ", step), std::string::npos)
      << out;
  EXPECT_NE(out.find("IX=0xC024 IY=0x1001 SP=0x10FD \nPC=" + Hex(main + 6) + " ", step), std::string::npos)
      << out;
  // P over JSR Delay: Delay ran (B counted down to 0) and the program stopped after the call.
  size_t over = out.find("STOPPED\n");
  ASSERT_NE(over, std::string::npos) << out;
  EXPECT_NE(out.find("B=0x0 ", over), std::string::npos) << out;
  EXPECT_NE(out.find("PC=" + Hex(main + 15) + " ", over), std::string::npos) << out;
  // After main returned: the greeting copied, Counter 1.
  EXPECT_NE(out.find("1000: 01 48 65 6C 6C 6F 2C 20-43 6F 72 6C 61 00 00 00 .Hello, Corla..."),
            std::string::npos)
      << out;
}

// A breakpoint in Delay with a condition on Counter, in the main program's command file: the first call
// of Delay (Counter 0) passes unseen, the second (Counter 1) stops; with the breakpoint swapped in as an
// opcode on a SOLVO and in the station's own table on a FENNICKA.
TEST_F(ProgramChain, ABreakpointConditionOnAVariableDecidesTheHalt) {
  std::string map = DebuggerWithDemo();
  const std::string delay = Hex(programs::MapAddress(map, "Delay"));
  char listed[64];
  std::snprintf(listed, sizeof listed, "Delay 0x%x P cond=\"Counter == 1\"\n",
                programs::MapAddress(map, "Delay"));
  testsupport::WriteFile(dir_ / "condition.cmd", "SET kobrin\nLOAD demo.abs\n"
                                                 "BS Delay P E;cond=\"Counter == 1\" E;\nG\nWAIT 100 ;s\n"
                                                 "RD\nDB &Counter\nBD\nEXIT\n");
  for (const char *modifier : {"2", "16"}) {
    SCOPED_TRACE(modifier);
    testsupport::RunResult run = PlayOnStation(modifier, "condition.cmd");
    const std::string &out = run.out;
    size_t halt = out.find("Breakpoint\n");
    ASSERT_NE(halt, std::string::npos) << out;
    EXPECT_EQ(out.find("Breakpoint\n", halt + 1), std::string::npos) << out; // one halt only
    EXPECT_NE(out.find("PC=" + delay + " ", halt), std::string::npos) << out;
    EXPECT_NE(out.find("1000: 01 ", halt), std::string::npos) << out;
    EXPECT_NE(out.find(listed, halt), std::string::npos) << out; // the breakpoint stays
  }
}

// Breakpoints on adjacent instructions of the Corla example's Delay (LDAB #100, the one-byte DECB at Wait,
// BNE Wait): each run goes on by one instruction and stops at the next breakpoint, on every station kind (the
// SOLVO's opcode, the stations' table), and after BC * the code reads as loaded.
TEST_F(ProgramChain, BreakpointsOnAdjacentInstructionsStopOneAfterTheOther) {
  std::string map = DebuggerWithDemo();
  uint32_t delay = programs::MapAddress(map, "Delay"), wait = programs::MapAddress(map, "Wait");
  ASSERT_EQ(wait, delay + 2);
  testsupport::WriteFile(dir_ / "adjacent.cmd", "SET kobrin\nLOAD demo.abs\nBS Delay\nBS Wait\nBS Wait+1\n"
                                                "G\nWAIT 100 ;s\nRD\nG\nWAIT 100 ;s\nRD\nG\nWAIT 100 ;s\nRD\n"
                                                "G\nWAIT 100 ;s\nRD\nBC *\nDB Delay..Delay+5\nEXIT\n");
  // The pc and B at each stop: Delay, Wait (B 100), Wait+1 after the DECB (99), Wait again (99).
  const std::vector<std::pair<uint32_t, const char *>> stops = {
      {delay, nullptr}, {wait, "B=0x64 "}, {wait + 1, "B=0x63 "}, {wait, "B=0x63 "}};
  for (const char *modifier : {"2", "16", "1"}) {
    SCOPED_TRACE(modifier);
    testsupport::RunResult run = PlayOnStation(modifier, "adjacent.cmd");
    const std::string &out = run.out;
    size_t at = 0;
    for (const auto &[pc, b] : stops) {
      at = out.find("!RD\n", at);
      ASSERT_NE(at, std::string::npos) << out;
      size_t end = out.find("\n!", at + 1);
      std::string regs = out.substr(at, end - at);
      EXPECT_NE(regs.find("PC=" + Hex(pc) + " "), std::string::npos) << out;
      if (b) {
        EXPECT_NE(regs.find(b), std::string::npos) << out;
      }
      at = end;
    }
    char code[64];
    std::snprintf(code, sizeof code, "%04X: C6 64 53 26 FD 3D", delay);
    EXPECT_NE(out.find(code, at), std::string::npos) << out;
  }
}

// An encoding the processor does not define ends the run on it: the station's halt event names no reason,
// since the station protocol has no reason for an undefined opcode, and the debugger, which finds no
// instruction at the pc, says that it could not be executed, the pc on the instruction. A Corla's LEAX with
// an indirect index form and its loop primitive with operation 6 on a SOLVO, the Pindar's opcode 0x32 on a
// FENNICKA.
TEST_F(ProgramChain, AnUndefinedInstructionStopsTheRun) {
  struct Case {
    const char *modifier, *mcu, *memory, *at, *halted, *why;
  };
  const Case cases[] = {
      {"2", "0x3C4", "1200:A71AE7", "0x1200", "PC=0x1201 ", "at 0x1201 "},
      {"2", "0x3C4", "1200:A704C0", "0x1200", "PC=0x1201 ", "at 0x1201 "},
      {"16", "0xC20", "0200:9D32", "0x200", "PC=0x201 ", "at 0x201 "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.memory);
    harness::TcpSim sim({"--modifier", c.modifier, "--probe", c.mcu, "--mem", c.memory});
    auto run = Debugger(std::string("SET kobrin\nRS PC=") + c.at + "\nG\nWAIT 100 ;s\nRD\nEXIT\n",
                        sim.address, {{"MCUID", c.mcu}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    size_t halt = run.out.find(std::string("The instruction ") + c.why + "could not be executed (illegal opcode)\n");
    ASSERT_NE(halt, std::string::npos) << run.out;
    EXPECT_NE(run.out.find(c.halted, halt), std::string::npos) << run.out;
  }
}

} // namespace
