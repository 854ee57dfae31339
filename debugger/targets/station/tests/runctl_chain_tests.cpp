// Run control of the real program on the real execution of every target: the same command file played by
// `tervala -C` on the linked Corla example on a simulated SOLVO (breakpoints swapped in as the opcode 0x00,
// after which the Corla's pc stands one byte on), a simulated FENNICKA (breakpoints in the station's own
// table, which halts on the breakpoint's address), a simulated FENNICKC (the station's RESET with reset
// values), a SOLVO with a Pindar MCU (breakpoints swapped in as the opcode 0x00) and the simulated
// monitor board.
#include "chainfixture.h"

#include "boardplay.h"
#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "debugger/targets/common/tests/programs.h"

#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using stationtest::StationChain;

using stationtest::Board;
using stationtest::Name;

class RunControl : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    // The FENNICKA is server type 0, the FENNICKC 1, the SOLVO 2.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name :
         {"tervala", "libwendril.so", "command.wnd", "corla.cpu", "pindar.cpu", "objread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    // The Pindar MCU's personality file, which the station target looks for at the connection.
    fs::create_directory(dir_ / "MEM");
    fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_.path() + "/MEM/00C20V00.MEM");
    fs::copy_file(std::string(FIXTURES_DIR) + "/demo.abs", dir_ / "demo.abs");
    // The command window alone: no window reads the target while the program runs.
    testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
    std::string map = testsupport::ReadFile(std::string(FIXTURES_DIR) + "/demo.map");
    for (const char *name : {"_Startup", "main", "Delay", "Counter"})
      at_[name] = fixturefiles::MapAddress(map, name);
  }

  // The real program plays the script on the board (its first line sets the board's target); the
  // transcript. `stationOptions` go to the simulated station.
  testsupport::RunResult Play(Board board, const std::string &script,
                              std::vector<std::string> stationOptions = {}) {
    testsupport::RunOptions options = SessionOptions();
    // Each script starts from a LOAD that leaves no breakpoint (a second LOAD of the program in one script
    // too), and the boards of one test differ in how many they hold: no breakpoint file brings back the
    // points of a script played before.
    options.env["BPTFILE"] = "OFF";
    return stationtest::PlayOnBoard(dir_.path(), options, board, script, stationOptions);
  }
  std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
  }
  // The text after the echo of the command line `line` in the transcript, up to the next echo.
  static std::string After(const std::string &out, const std::string &line) {
    size_t at = out.find("!" + line + "\n");
    if (at == std::string::npos)
      return "";
    at += line.size() + 2;
    size_t end = out.find("\n!", at - 1);
    return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
  }

  // The transcript from the echo of the command line `from` to the echo of the next line `to`.
  static std::string Between(const std::string &out, const std::string &from, const std::string &to) {
    size_t at = out.find("!" + from + "\n");
    if (at == std::string::npos)
      return "";
    size_t end = out.find("!" + to + "\n", at);
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }

  // The counting loop (count.asm, pcount.asm) for the board's processor, built in the folder: the name of
  // its absolute file.
  std::string CountingLoop(Board board) {
    bool pindar = stationtest::IsPindar(board);
    std::string name = pindar ? "pcount" : "count";
    if (!fs::exists(dir_ / (name + ".abs"))) {
      EXPECT_EQ(programs::Build(dir_.path(), name, pindar ? "apindar" : "acorla"), "");
    }
    return name + ".abs";
  }

  // The text after the n-th echo (from 1) of the command line `line`, up to the next echo.
  static std::string AfterNth(const std::string &out, const std::string &line, int n) {
    size_t at = 0;
    for (int i = 0; i < n && at != std::string::npos; ++i)
      at = out.find("!" + line + "\n", i == 0 ? 0 : at + 1);
    return at == std::string::npos ? "" : After(out.substr(at), line);
  }

  std::map<std::string, uint32_t> at_;
};

// A breakpoint that counts its hits lets the program run on from the breakpoint's address, the instruction
// there executed: the third hit on the DECB of Delay's loop finds B counted down twice (100 - 2 = 0x62), and
// the second hit on the INC after the call of Delay finds Counter counted by the first pass.
TEST_F(RunControl, ACountedHitRunsOnFromTheBreakpointsAddress) {
  const uint32_t wait = at_["Delay"] + 2, increment = at_["main"] + 15; // LDAB # is two bytes
  for (Board board : {Board::Solvo, Board::FennickA, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nBS Wait P E;cur=3 inter=3;\nG\nWAIT 50 ;s\nRD\nBC Wait\n"
                           "BS main+15 P E;cur=2 inter=2;\nG\nWAIT 50 ;s\nRD\nDB &Counter\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(Between(run.out, "G", "RD").find("\nBreakpoint\n"), std::string::npos) << run.out << run.err;
    std::string registers = After(run.out, "RD");
    EXPECT_NE(registers.find(" B=0x62 "), std::string::npos) << run.out;
    EXPECT_NE(registers.find("PC=" + Hex(wait) + " "), std::string::npos) << run.out;
    std::string second = run.out.substr(run.out.find("!BS main+15"));
    EXPECT_NE(second.find("PC=" + Hex(increment) + " "), std::string::npos) << run.out;
    EXPECT_NE(After(second, "DB &Counter").find("1000: 01 "), std::string::npos) << run.out;
  }
}

// A breakpoint hit costs the station the calls of the breakpoint that it touched, whatever other
// breakpoints are set: the others stay in the target (the SOLVO's opcodes in the code, the FENNICKA's
// station table) from stop to start. With 39 more breakpoints, on bytes that the counting loop never
// executes, the runs from one stop at Again to the next, through hits that a condition or a count lets
// run on, make as many writes and breakpoint-table calls, and reads of the others' bytes, as with Again
// alone. Reads elsewhere are not counted: how many a condition costs depends on how long the read cache
// stays fresh on this machine, not on the other breakpoints. The code shows as loaded at every stop, and
// the program keeps none of the opcodes once the target is set anew.
TEST_F(RunControl, AHitCostsTheCallsOfItsOwnBreakpointAlone) {
  // The calls between the n-th PROTOCOL ON and the PROTOCOL OFF after it.
  auto calls = [](const std::string &out, int n) {
    size_t from = 0;
    for (int i = 0; i < n && from != std::string::npos; ++i)
      from = out.find("!PROTOCOL ON\n", i ? from + 1 : 0);
    std::string text =
        from == std::string::npos ? "" : out.substr(from, out.find("!PROTOCOL OFF\n", from) - from);
    int count = 0;
    for (const char *name : {"SetTargetMemory", "SetBreakpointTable"})
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
        ++count;
    // "GetTargetMemory C800, 79": a read that touches 0xC800..0xC84F, the other breakpoints' bytes.
    std::regex read("GetTargetMemory ([0-9A-F]+), ([0-9]+)");
    for (std::sregex_iterator it(text.begin(), text.end(), read), end; it != end; ++it) {
      unsigned long first = std::stoul((*it)[1], nullptr, 16), last = first + std::stoul((*it)[2]);
      if (first <= 0xC84F && last >= 0xC800)
        ++count;
    }
    return count;
  };
  const std::string view = "DB 0xC000..0xC01F\nDB 0xC800..0xC84F\n";
  for (Board board : {Board::Solvo, Board::FennickA}) {
    std::vector<int> counts[2];
    for (int others : {0, 39}) {
      SCOPED_TRACE(std::string(Name(board)) + ", " + std::to_string(others) + " other breakpoints");
      std::string script = "LOAD " + CountingLoop(board) + "\nWB 0xC800..0xC84F 0x5A\n" + view +
                           "BS Again P E;cond=\"Count == 2\" E;\n";
      for (int i = 0; i < others; ++i)
        script += "BS " + Hex(0xC800 + 2 * uint32_t(i)) + "\n";
      // Three hits, two of them judged by the condition; three more, counted by the target.
      script +=
          "G\nWAIT 100 ;s\nBC Again\nBS Again P E;cond=\"Count == 5\" E;\nPROTOCOL ON\nG\nWAIT 100 ;s\n"
          "PROTOCOL OFF\nDB &Count\nBC Again\nBS Again P E;cur=3 inter=3;\nPROTOCOL ON\nG\nWAIT 100 ;s\n"
          "PROTOCOL OFF\nDB &Count\n" +
          view + "SET kobrin\n" + view + "EXIT\n";
      auto run = Play(board, script);
      EXPECT_FALSE(run.timedOut);
      EXPECT_NE(AfterNth(run.out, "DB &Count", 1).find(": 05 "), std::string::npos) << run.out << run.err;
      EXPECT_NE(AfterNth(run.out, "DB &Count", 2).find(": 08 "), std::string::npos) << run.out;
      for (const char *range : {"DB 0xC000..0xC01F", "DB 0xC800..0xC84F"}) {
        std::string loaded = AfterNth(run.out, range, 1);
        EXPECT_NE(loaded, "") << run.out;
        for (int n : {2, 3})
          EXPECT_EQ(AfterNth(run.out, range, n), loaded) << range << " " << n << "\n" << run.out;
      }
      for (int n : {1, 2})
        counts[others ? 1 : 0].push_back(calls(run.out, n));
    }
    SCOPED_TRACE(Name(board));
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_GT(counts[0][0], 0);
  }
}

// A breakpoint that stays in the target while the program stands leaves it as soon as it leaves the
// debugger's list, not at the next start: BC of it, BC *, and LOAD take it out of the station's table (a
// FENNICKA) or the program's code (a SOLVO) there and then, so that a session that ends right after leaves
// nothing of it in the station.
TEST_F(RunControl, ABreakpointClearedWhileTheProgramStandsLeavesTheStationAtOnce) {
  for (Board board : {Board::FennickA, Board::Solvo}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nBS main\nBS Delay\nG\nWAIT 20 ;s\nPROTOCOL ON\nBC Delay\nBC *\n"
                           "BS main\nG\nWAIT 20 ;s\nLOAD demo.abs\nPROTOCOL OFF\nEXIT\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    auto takenOut = [&](const char *name) {
      char text[48];
      std::snprintf(text, sizeof text, "SetTargetMemory %X, 0, ", at_[name]);
      return board == Board::FennickA ? std::string("SetBreakpointTable => SERVER_COMPLETE")
                                      : std::string(text);
    };
    EXPECT_NE(After(run.out, "BC Delay").find(takenOut("Delay")), std::string::npos) << run.out;
    EXPECT_NE(After(run.out, "BC *").find(takenOut("main")), std::string::npos) << run.out;
    std::string load = AfterNth(run.out, "LOAD demo.abs", 2);
    size_t out = load.find(takenOut("main"));
    EXPECT_NE(out, std::string::npos) << run.out;
    EXPECT_LT(out, load.find("SetTargetMemory C000,")) << load;
  }
}

// RESET (the station's own command, and the monitor's) leaves the program at its reset vector: the
// status says so, RD and DASM show the new pc, and the next instruction step starts there (_Startup's
// LDS # is three bytes). RESET GO leaves it running: the debugger knows, and S stops it.
TEST_F(RunControl, ResetShowsTheProgramAtItsResetVector) {
  const uint32_t start = at_["_Startup"];
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nBC main\nRD\nRESET\nRD\nDASM\nT\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    ASSERT_NE(Between(run.out, "G", "BC main").find("\nBreakpoint\n"), std::string::npos)
        << run.out << run.err;
    std::string reset = run.out.substr(run.out.find("!RESET\n"));
    EXPECT_NE(Between(reset, "RESET", "DASM").find("\nRESET\n"), std::string::npos) << run.out;
    EXPECT_NE(After(reset, "RD").find("PC=" + Hex(start) + " "), std::string::npos) << run.out;
    char line[16];
    std::snprintf(line, sizeof line, "%06X ", start);
    EXPECT_EQ(After(reset, "DASM").rfind(line, 0), 0u) << run.out;
    EXPECT_NE(After(reset, "T").find("PC=" + Hex(start + 3) + " "), std::string::npos) << run.out;
  }
  auto run = Play(Board::Solvo, "LOAD demo.abs\nRESET GO\nS\nWAIT 50 ;s\nEXIT\n");
  EXPECT_NE(Between(run.out, "RESET GO", "S").find("\nRUNNING\n"), std::string::npos) << run.out << run.err;
  EXPECT_NE(After(run.out, "S").find("STOPPING\n"), std::string::npos) << run.out;
  EXPECT_NE(Between(run.out, "S", "EXIT").find("\nHalted\n"), std::string::npos) << run.out;
}

// RESET GO starts the program at its reset vector as G starts it, with its breakpoints placed: it stops at
// main (SOLVO and FENNICKC: the opcode swapped into the code, after which the pc is set back onto the
// breakpoint; FENNICKA: the station's own table), and the next run stops there again.
TEST_F(RunControl, ResetGoStopsAtTheBreakpoints) {
  const std::string atMain = "PC=" + Hex(at_["main"]) + " ";
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nBS main\nRESET GO\nWAIT 50 ;s\nRD\nG\nWAIT 50 ;s\nEXIT\n",
                    board == Board::FennickC ? std::vector<std::string>{"--bp-opcode", "0"}
                                             : std::vector<std::string>{});
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(Between(run.out, "RESET GO", "RD").find("\nBreakpoint\n"), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(After(run.out, "RD").find(atMain), std::string::npos) << run.out;
    EXPECT_NE(Between(run.out, "G", "EXIT").find("\nBreakpoint\n"), std::string::npos) << run.out;
  }
}

// An instruction step is reported once, by the step itself: TRACED, and no SINGLE_STEP when the program
// is polled afterwards, also for the first step after a run.
TEST_F(RunControl, AnInstructionStepIsReportedOnce) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nBC main\nT\nT\nRD\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    ASSERT_NE(Between(run.out, "G", "BC main").find("\nBreakpoint\n"), std::string::npos)
        << run.out << run.err;
    std::string steps = run.out.substr(run.out.find("!T\n"));
    EXPECT_EQ(steps.find("SINGLE_STEP"), std::string::npos) << run.out;
    size_t traced = 0;
    for (size_t at = steps.find("\nTRACED\n"); at != std::string::npos; at = steps.find("\nTRACED\n", at + 1))
      ++traced;
    EXPECT_EQ(traced, 2u) << run.out;
    EXPECT_NE(After(steps, "RD").find("PC=" + Hex(at_["main"] + 6) + " "), std::string::npos) << run.out;
  }
}

// While the program runs (here after a P over the call of Delay, made an endless loop), a step cannot start
// and says so, as does a DASM that would start at the PC, and the script's status tells of it; G and GO say
// that the program runs, and GO does not move it; S stops it where it loops. RESET works while it runs.
TEST_F(RunControl, CommandsWhileTheProgramRunsSayWhyTheyCannot) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run =
        Play(board,
             "LOAD demo.abs\nWB Delay 0x20 0xFE\nBS main+12\nG\nWAIT 50 ;s\nBC main+12\nP\n"
             "T\nP 0x4000\nT ,2\nDASM\nG\nGO main\nS\nWAIT 50 ;s\nRD\nG\nRESET\nWAIT 20 ;s\nRD CPU\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    ASSERT_NE(Between(run.out, "P", "T").find("\nSTARTED\n"), std::string::npos) << run.out << run.err;
    // DASM without an address starts at the PC, which the running program does not show.
    for (const char *step : {"T", "P 0x4000", "T ,2", "DASM"})
      EXPECT_EQ(After(run.out, step), "Error: CPU is running\n") << step << "\n" << run.out;
    EXPECT_NE(Between(run.out, "T ,2", "GO main").find("!G\nTarget is already running\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(After(run.out, "GO main"), "Target is already running\n") << run.out;
    EXPECT_NE(After(run.out, "S").find("STOPPING\n"), std::string::npos) << run.out;
    EXPECT_NE(After(run.out, "RD").find("PC=" + Hex(at_["Delay"]) + " "), std::string::npos) << run.out;
    EXPECT_NE(After(run.out, "RD CPU").find("PC=" + Hex(at_["_Startup"]) + " "), std::string::npos)
        << run.out;
  }
}

// Words and longs that would reach past 0xFFFF cannot be read and show as unknown, on the stations and the
// board alike, never a value made up of the bytes below 0x10000 (the reset vector, 0xC000) and others;
// the disassembly shows no instruction there either, not even for a JSR at 0xFFFF whose address lies
// past the end.
TEST_F(RunControl, ValuesPastTheEndOfTheAddressSpaceAreUnknown) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nDW 0xFFFF\nDL 0xFFFE\nDL 0xFFFD\nDW 0xFFFE..0x10001\n"
                           "DB 0xFFFE..0x10001\nDASM 0xFFFE..0x10001 ;OBJ\nWB 0xFFFF 0x16\n"
                           "DASM 0xFFFF..0x10000 ;OBJ\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    for (auto [command, shown] : {std::pair{"DW 0xFFFF", "\nFFFF: ???? \n"},
                                  {"DL 0xFFFE", "\nFFFE: ???????? \n"},
                                  {"DL 0xFFFD", "\nFFFD: ???????? \n"},
                                  {"DW 0xFFFE..0x10001", "\nFFFE: C000 ???? \n"},
                                  {"DB 0xFFFE..0x10001", "\nFFFE: C0 00 ?? ?? ....\n"},
                                  {"DASM 0xFFFE..0x10001 ;OBJ", "00FFFE C000         SUBB  #0\n"
                                                                "010000 ??           ????\n"
                                                                "010001 ??           ????\n"},
                                  {"DASM 0xFFFF..0x10000 ;OBJ", "00FFFF 16????       ????\n"}})
      EXPECT_EQ(After(run.out, command), shown) << command << "\n" << run.out << run.err;
  }
}

// A register takes only a value of its width, as an unsigned number or a negative one: a value that does
// not fit is refused with the register's width named, never cut to its low bits without a word; the line
// is checked whole first, so the registers before it on the same line keep their old values.
TEST_F(RunControl, ARegisterTakesOnlyAValueOfItsWidth) {
  for (Board board : {Board::Solvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nRS IX=0x10000\nRS A=0x100\nRS A=-1\nRS IX=-0x8001\n"
                           "RS IX=0x1234,B=0x100\nRS IY=-2\nRS CCR=0xC4\nRS CCR=0x100\nRD\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(After(run.out, "RS IX=0x10000").find("Error: 0x10000 does not fit register IX (16 bits)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(After(run.out, "RS A=0x100").find("Error: 0x100 does not fit register A (8 bits)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(After(run.out, "RS A=-1"), "") << run.out;
    EXPECT_NE(After(run.out, "RS IX=-0x8001").find("Error: 0xFFFF7FFF does not fit register IX (16 bits)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(After(run.out, "RS IX=0x1234,B=0x100").find("does not fit register B (8 bits)"),
              std::string::npos)
        << run.out;
    // The condition code register, shown as flags, is as wide as any other.
    EXPECT_NE(After(run.out, "RS CCR=0x100").find("Error: 0x100 does not fit register CCR (8 bits)"),
              std::string::npos)
        << run.out;
    std::string registers = After(run.out, "RD");
    for (const char *shown : {"A=0xFF ", "IY=0xFFFE ", "CCR=0xC4 "})
      EXPECT_NE(registers.find(shown), std::string::npos) << shown << "\n" << run.out;
    EXPECT_EQ(registers.find("IX=0x1234 "), std::string::npos) << run.out;
  }
}

// The example that HELP RS gives sets its registers on every family: played after a real LOAD of each
// family's program, nothing is refused and RD shows each register with its value.
TEST_F(RunControl, TheExampleOfHelpRsSetsItsRegistersOnEveryFamily) {
  auto help = Play(Board::Monitor, "HELP RS\nEXIT\n");
  std::smatch found;
  std::string shown = After(help.out, "HELP RS");
  ASSERT_TRUE(std::regex_search(shown, found, std::regex(": (RS [^ \n]+)"))) << help.out << help.err;
  const std::string example = found[1];
  std::vector<std::string> expected;
  const std::string pairs = example.substr(3);
  const std::regex pairForm("(\\w+)=(\\w+)");
  for (std::sregex_iterator pair(pairs.begin(), pairs.end(), pairForm), end; pair != end; ++pair)
    expected.push_back((*pair)[1].str() + "=" + Hex(uint32_t(std::stoul((*pair)[2].str(), nullptr, 0))) +
                       " ");
  ASSERT_FALSE(expected.empty()) << example;
  for (Board board : {Board::Solvo, Board::PindarSolvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run =
        Play(board, "LOAD " + (stationtest::IsPindar(board) ? CountingLoop(board) : std::string("demo.abs")) +
                        "\n" + example + "\nRD\nEXIT\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(After(run.out, example), "") << run.out;
    std::string registers = After(run.out, "RD");
    for (const std::string &value : expected)
      EXPECT_NE(registers.find(value), std::string::npos) << value << "\n" << run.out;
  }
}

// Writes that cannot be carried out as written are refused whole, with what is wrong named, and the
// session ends with a failure: a value wider than its element or register, a missing value, a count of 0,
// a range past the end, an address the cpu does not have, a faulty second half of an RS line. A value that
// starts with its sign after a blank is a value of its own.
TEST_F(RunControl, FaultyWritesWriteNothingAndSayWhy) {
  for (Board board : {Board::Solvo, Board::FennickC, Board::PindarSolvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    bool pindar = board == Board::PindarSolvo;
    uint32_t ram = pindar ? 0x80 : 0x1060;
    auto at = [&](uint32_t offset) { return Hex(ram + offset); };
    const std::string range = at(0) + ".." + at(7);
    auto run = Play(board, "LOAD " + (pindar ? CountingLoop(board) : std::string("demo.abs")) + "\nWB " +
                               range + " 0\nWB " + at(0) + " 0x1FF\nWW " + at(4) + " 0x12345\nWW " + at(6) +
                               " 0x10000\nWB " + at(4) + " -1 2\nWB " + at(5) + "\nDB " + at(0) + ",0\n" +
                               "DW 0xFFFFFFFF,2\nBS 0x10000\nWB 0xFFFF 0x55 0x66\nDB 0x80..0x8G\nWB " +
                               at(0) + " 0xFFFFFFFF\nWB " + at(1) + " 4294967295\nWW " + at(2) +
                               " 0xFFFF8000\nRS SP=0x258, A=0xFFFFFF80\nDB " + range +
                               "\nRD SP\nRS SP=0x222, A=0x100\nRS SP=0x234 X=0x5 Y\nRS SP=0x246, IP=0x10000\n"
                               "RD SP\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(After(run.out, "WB " + at(0) + " 0x1FF"), "Error: 0x1FF does not fit a byte (8 bits)\n")
        << run.out;
    EXPECT_EQ(After(run.out, "WW " + at(4) + " 0x12345"), "Error: 0x12345 does not fit a word (16 bits)\n")
        << run.out;
    EXPECT_EQ(After(run.out, "WW " + at(6) + " 0x10000"), "Error: 0x10000 does not fit a word (16 bits)\n")
        << run.out;
    EXPECT_EQ(After(run.out, "WB " + at(5)), "Error: value expected after the address: WB <range> <list>\n")
        << run.out;
    EXPECT_EQ(After(run.out, "DB " + at(0) + ",0"), "Error: a count of 0 elements: at least 1 is needed\n")
        << run.out;
    EXPECT_EQ(After(run.out, "DW 0xFFFFFFFF,2"),
              "Error: 2 elements from FFFFFFFF run past the end of the address space\n")
        << run.out;
    // The reader's errors of a command file go to the error output.
    EXPECT_NE(run.err.find("Error: the cpu has no memory at address 0x10000"), std::string::npos) << run.err;
    EXPECT_EQ(After(run.out, "WB 0xFFFF 0x55 0x66"), "Error while writing memory at 10000: no memory there\n")
        << run.out;
    // DB 0x80..0x8G
    EXPECT_NE(run.err.find("Line 13 Column 13, file t.cmd: Syntax error"), std::string::npos) << run.err;
    // C's unsigned constants are judged by their values, not cut as -1 and -128 would be.
    EXPECT_EQ(After(run.out, "WB " + at(0) + " 0xFFFFFFFF"),
              "Error: 0xFFFFFFFF does not fit a byte (8 bits)\n")
        << run.out;
    EXPECT_EQ(After(run.out, "WB " + at(1) + " 4294967295"),
              "Error: 0xFFFFFFFF does not fit a byte (8 bits)\n")
        << run.out;
    EXPECT_EQ(After(run.out, "WW " + at(2) + " 0xFFFF8000"),
              "Error: 0xFFFF8000 does not fit a word (16 bits)\n")
        << run.out;
    EXPECT_NE(After(run.out, "RS SP=0x258, A=0xFFFFFF80")
                  .find("Error: 0xFFFFFF80 does not fit register A (8 bits)"),
              std::string::npos)
        << run.out;
    // Only the write of -1 and 2 at the fifth byte took place.
    EXPECT_NE(After(run.out, "DB " + range).find(": 00 00 00 00 FF 02 00 00-"), std::string::npos) << run.out;
    EXPECT_EQ(AfterNth(run.out, "RD SP", 1), AfterNth(run.out, "RD SP", 2)) << run.out;
    EXPECT_NE(After(run.out, "RS SP=0x222, A=0x100").find("Error: 0x100 does not fit register A (8 bits)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(After(run.out, "RS SP=0x234 X=0x5 Y").find("Error: register name expected"), std::string::npos)
        << run.out;
    // A program counter past 16 bits where the MCU has no page for it.
    EXPECT_NE(After(run.out, "RS SP=0x246, IP=0x10000").find("register IP"), std::string::npos) << run.out;
  }
}

// A command's argument that begins with a number is an expression from that number on: a constant of more
// than 32 bits is taken as an expression's is, its value refused only where the command's 32 bits do not
// hold it, as in parentheses; a number that no expression takes is too big.
TEST_F(RunControl, AnArgumentsFirstNumberIsAnExpressionsNumber) {
  const std::string wide = "Error: the value 4886718345 needs 64 bits; here a value has 32";
  struct Case {
    const char *line;
    std::string said; // the reader's error, "" for none
  } cases[] = {
      {"WL 0x1060 0x123456789", wide},
      {"WL 0x1060 (0x123456789)", wide},
      {"DEFINE big 0x123456789", wide},
      {"DEFINE big = 0x123456789", wide},
      {"WL 0x1060 0x17FFFFFFF-0x100000000", ""},
      {"WB 0x100001064-0x100000000 0x5A", ""},
      {"DEFINE one = 0x100000001-0x100000000", ""},
      {"WB 0x1065 one", ""},
      {"DB 0x1060 4294967296", "Number too big"},
      // A constant is taken by its value, which its 32 bits hold also where C makes it a long long; a value
      // computed in 64 bits by its type's.
      {"WL 0x1066 4294967295", ""},
      {"WL 0x1066 0x1FFFFFFFF - 0x100000000",
       "Error: the value 4294967295 needs 64 bits; here a value has 32"},
      {"DEFINE y = 0x100000000 - 1", "Error: the value 4294967295 needs 64 bits; here a value has 32"},
      {"WL 0x1066 -4294967295", "Error: the value -4294967295 needs 64 bits; here a value has 32"},
      {"DEFINE top = 2147483648", ""},
      {"WB 0x106A top > 0", ""},
      {"WB 0x106B 2147483648 > -1", ""},
  };
  std::string script = "LOAD demo.abs\n";
  for (const Case &c : cases)
    script += std::string(c.line) + "\n";
  script += "DB 0x1060..0x106B\nEXIT\n";
  for (Board board : {Board::Solvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, script);
    EXPECT_FALSE(run.timedOut);
    // The command file's lines count from the SET line; the cases start on the third.
    for (size_t k = 0; k < std::size(cases); ++k) {
      std::string where = "Line " + std::to_string(k + 3) + " Column ";
      size_t at = run.err.find(where);
      std::string said;
      if (at != std::string::npos) {
        size_t from = run.err.find("t.cmd: ", at) + 7;
        said = run.err.substr(from, run.err.find('\n', from) - from);
      }
      EXPECT_EQ(said, cases[k].said) << cases[k].line << "\n" << run.err;
    }
    EXPECT_NE(After(run.out, "DB 0x1060..0x106B").find("1060: 7F FF FF FF 5A 01 FF FF-FF FF 01 01"),
              std::string::npos)
        << run.out;
  }
}

// A breakpoint in a page window stops the program only where the station has the means. A FENEVALA and a
// FENNICKD stop in a page only on the SWI opcode: a BS there says so until EnableSWIBreak names the SWI
// break address. A FENNICKA stops there through its bus analyzer's triggers, of which it has four: a fifth
// breakpoint in a page refuses the start, which says so, where the program would run past it for ever.
TEST_F(RunControl, ABreakpointInAPageStopsTheProgramOrIsRefused) {
  // The FENNICKA's modifier is given again, the FENEVALA's or the FENNICKD's: the last one counts.
  for (const char *modifier : {"64", "32"}) {
    SCOPED_TRACE(modifier);
    auto run = Play(Board::FennickA,
                    "BankWindow 0x8000 0xBFFF 0x30\nBS 0x308000\nBS 0x9000\nEnableSWIBreak 0x0F00\n"
                    "BS 0x318000\nBD\nEXIT\n",
                    {"--modifier", modifier});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    for (const char *at : {"0x308000", "0x9000"})
      EXPECT_NE(run.err.find(std::string("Error: a breakpoint at ") + at +
                             " cannot stop the program: this station stops in a bank window only on the SWI "
                             "opcode, and no SWI break address is set (EnableSWIBreak <address>)"),
                std::string::npos)
          << run.err;
    EXPECT_EQ(After(run.out, "BD"), " 0x318000 P\n") << run.out;
  }
  // The program runs in the first 64 KiB: none of the four stops it.
  auto run = Play(Board::FennickA, "BankWindow 0x8000 0xBFFF 0x30\nLOAD demo.abs\nBS 0x308000\nBS 0x318000\n"
                                   "BS 0x328000\nBS 0x338000\nBS 0x348000\nG\nWAIT 10 ;s\nBC 0x348000\nG\nS\n"
                                   "WAIT 50 ;s\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.err.find("No free resources (BA Trigger) to set the breakpoint!"), std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.err.find("Not all  breakpoints can be set."), std::string::npos) << run.out << run.err;
  EXPECT_EQ(Between(run.out, "G", "WAIT 10 ;s").find("RUNNING"), std::string::npos) << run.out;
  // Four fit.
  EXPECT_NE(Between(run.out, "BC 0x348000", "S").find("RUNNING"), std::string::npos) << run.out;
  EXPECT_NE(Between(run.out, "S", "WAIT 50 ;s").find("\nHalted\n"), std::string::npos) << run.out;
}

// While the program runs the debugger switches no page under it: a breakpoint in a page that is cleared
// then keeps its opcode until the program stands (its hit would let the program go on), and a write into a
// page is refused. The station's log shows no write to the page register PPAGE between the start and the
// stop.
TEST_F(RunControl, NoPageIsSwitchedUnderTheRunningProgram) {
  for (Board board : {Board::Solvo, Board::FennickC, Board::FennickA}) {
    SCOPED_TRACE(Name(board));
    testsupport::WriteFile(dir_ / "sim.log", "");
    // A FENNICKA places a breakpoint in a page as the SWI opcode once it has an SWI break address.
    auto run = Play(board,
                    std::string(board == Board::FennickA ? "EnableSWIBreak 0x0F00\n" : "") +
                        "BankWindow 0x8000 0xBFFF 0x30\nLOAD demo.abs\nBS 0x328000\nG\nWAIT 2 ;s\n"
                        "BC 0x328000\nWB 0x328000 1\nWAIT 2 ;s\nS\nWAIT 50 ;s\nDB 0x328000\nEXIT\n",
                    {"--log", dir_ / "sim.log"});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(After(run.out, "WB 0x328000 1"),
              "Error while writing memory at 328000: not while the program runs\n")
        << run.out << run.err;
    // The byte the breakpoint's opcode stood on is back.
    EXPECT_EQ(After(run.out, "DB 0x328000"), "\n328000: 00 .\n") << run.out;
    std::istringstream log(testsupport::ReadFile(dir_ / "sim.log"));
    bool running = false;
    int starts = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("FRAME 02 ", 0) != 0 || line.size() < 17)
        continue;
      std::string command = line.substr(15, 2);
      if (command == "0B") {
        running = true;
        ++starts;
      } else if (command == "0C") {
        running = false;
      } else if (running && command == "03" && line.size() >= 38) {
        // Mode, flags and address space, then the address.
        EXPECT_NE(line.substr(27, 11), "00 00 00 30") << line;
      }
    }
    EXPECT_EQ(starts, 1) << run.out;
  }
}

// The FENNICKC's own commands answer on a line of their own and say when the station refuses: MM moves
// the range (the simulated station carries moves out), a move the station refuses fails the command and the
// session, MT and TT end their lines, and MAP names a chip select it cannot find.
TEST_F(RunControl, TheStationsOwnCommandsAnswerAndFailAloud) {
  auto run = Play(Board::FennickC,
                  "LOAD demo.abs\nMM 0xC000..0xC00F 0x1010\nDB 0xC000..0xC00F\nDB 0x1010..0x101F\n"
                  "MT 0x1000..0x10FF\nTT\nMAP 0x8000 SZ=16 UAL=16 CS=CSBOOT\nEXIT\n",
                  {"--trace", "20"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err; // the MAP
  std::string code = After(run.out, "DB 0xC000..0xC00F"), moved = After(run.out, "DB 0x1010..0x101F");
  ASSERT_GT(code.size(), 7u) << run.out;
  ASSERT_GT(moved.size(), 7u) << run.out;
  EXPECT_EQ(moved.substr(7), code.substr(7)) << run.out; // the bytes after the address
  EXPECT_EQ(After(run.out, "MT 0x1000..0x10FF"), "Memory Test OK\n") << run.out;
  std::string tt = After(run.out, "TT");
  ASSERT_FALSE(tt.empty()) << run.out;
  EXPECT_EQ(tt.find('\n'), tt.size() - 1) << run.out;
  EXPECT_NE(After(run.out, "MAP 0x8000 SZ=16 UAL=16 CS=CSBOOT")
                .find("Error: chip select CSBOOT unknown: no MCU "
                      "definition list"),
            std::string::npos)
      << run.out;

  run = Play(Board::FennickC, "LOAD demo.abs\nMM 0xC000..0xC00F 0x1010\nEXIT\n", {"--script", "5=status:6"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(
      After(run.out, "MM 0xC000..0xC00F 0x1010").find("Error while moving memory from C000..C00F to 1010"),
      std::string::npos)
      << run.out << run.err;
}

// A P over a call that ends elsewhere than after the call (at a breakpoint in the called routine, at S, at a
// RESET) takes its run-to point with it: BD lists nothing, and the next G, which passes main+15 after
// every call of Delay, runs on where a point left behind would stop it as a "Breakpoint". For S and RESET
// the P is kept in Delay by a breakpoint whose count never runs out.
TEST_F(RunControl, AStepOverThatEndsElsewhereLeavesNoBreakpointBehind) {
  struct Case {
    const char *name;
    const char *end; // the lines that end the P's run
  };
  const Case cases[] = {{"a breakpoint in the call", "BS Delay\nP\nWAIT 50 ;s\nBC Delay\n"},
                        {"S", "BS Wait P E;cur=30000 inter=30000;\nP\nS\nWAIT 50 ;s\nBC Wait\n"},
                        {"RESET", "BS Wait P E;cur=30000 inter=30000;\nP\nRESET\nWAIT 50 ;s\nBC Wait\n"}};
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC, Board::Monitor}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(Name(board)) + ", " + c.name);
      auto run = Play(board,
                      std::string("LOAD demo.abs\nBS main+12\nG\nWAIT 50 ;s\nBC main+12\n") + c.end +
                          "BD\nPRINTF(\"ended\\n\")\nG\nWAIT 10 ;s\nS\nWAIT 50 ;s\nEXIT\n",
                      board == Board::FennickC ? std::vector<std::string>{"--bp-opcode", "0"}
                                               : std::vector<std::string>{});
      EXPECT_FALSE(run.timedOut);
      size_t ended = run.out.find("\nended\n");
      ASSERT_NE(ended, std::string::npos) << run.out << run.err;
      EXPECT_EQ(After(run.out, "BD"), "") << run.out;
      std::string after = run.out.substr(ended);
      EXPECT_NE(After(after, "G").find("STARTED\n"), std::string::npos) << run.out;
      EXPECT_EQ(Between(after, "G", "EXIT").find("Breakpoint"), std::string::npos) << run.out;
      EXPECT_NE(After(after, "S").find("STOPPING\n"), std::string::npos) << run.out;
    }
  }
}

// What the station reported of a run before a stop, a reset or a load is not news of what comes after: a G
// after S runs on (no late "Halted" of the stop, no registers that cannot be read); a RESET right after
// a P whose run had already ended, and a LOAD while the program has just reached a breakpoint, are
// followed by no "ILLEGAL_BP". The last G of each case runs until the final S.
TEST_F(RunControl, AHaltReportedBeforeAStartStopOrResetIsNotNewsOfWhatFollows) {
  struct Case {
    const char *name;
    const char *lines;
  };
  const Case cases[] = {
      {"S and G", "WB Delay 0x20 0xFE\nG\nWAIT 5\nS\nWAIT 50 ;s\nG\nWAIT 20 ;s\n"},
      {"P and RESET", "BS main+12\nG\nWAIT 50 ;s\nBC main+12\nP\nRESET\nWAIT 20 ;s\nG\nWAIT 20 ;s\n"},
      {"LOAD", "BS main\nG\nLOAD demo.abs\nWAIT 20 ;s\nG\nWAIT 20 ;s\n"}};
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(Name(board)) + ", " + c.name);
      auto run = Play(board, std::string("LOAD demo.abs\n") + c.lines + "PRINTF(\"checked\\n\")\nS\nEXIT\n",
                      board == Board::FennickC ? std::vector<std::string>{"--bp-opcode", "0"}
                                               : std::vector<std::string>{});
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.out.find("ILLEGAL_BP"), std::string::npos) << run.out << run.err;
      size_t checked = run.out.find("\nchecked\n");
      ASSERT_NE(checked, std::string::npos) << run.out << run.err;
      EXPECT_EQ(After(run.out.substr(checked), "S").rfind("STOPPING\n", 0), 0u) << run.out;
    }
  }
}

// A word or long at the end of the address space cannot be written whole: the write says so and leaves the
// bytes below 0x10000 as they were, on the stations and the board alike; a fill or a list that runs past
// the end is refused whole too, before any byte of it is written, whether the target fills it (a station)
// or the debugger would write it element by element (the board). A range that ends inside an element
// takes the element's leading bytes and nothing past its last address, whether the target fills it (WW
// on a station) or the debugger writes element by element (the board, and any range shorter than two
// elements).
TEST_F(RunControl, AWriteIsDoneWholeOrRefused) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run =
        Play(board, "WB 0xFFF8..0xFFFF 0x11\nWW 0xFFFF 0x1234\nWL 0xFFFE 0xAABBCCDD\nWL 0xFFFD 1\n"
                    "WW 0xFFFE..0x10001 0x2233\nWB 0xFFF8..0x10003 0x22\nWL 0xFFF8,3 0x55667788\n"
                    "WB 0xFFFE 1 2 3\nWL 0xFFFB..0x10001 0x77\nWW 0xFFFD..0x10000 0x99\nDB "
                    "0xFFF8..0xFFFF\nWB 0x1000..0x100F 0\n"
                    "WW 0x1000..0x1004 0xAABB\nWL 0x1008..0x100D 0x11223344\nDB 0x1000..0x100F\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    // Each refusal names the first address that is not there.
    for (const char *command :
         {"WW 0xFFFF 0x1234", "WL 0xFFFE 0xAABBCCDD", "WL 0xFFFD 1", "WW 0xFFFE..0x10001 0x2233",
          "WB 0xFFF8..0x10003 0x22", "WL 0xFFF8,3 0x55667788", "WB 0xFFFE 1 2 3", "WL 0xFFFB..0x10001 0x77",
          "WW 0xFFFD..0x10000 0x99"})
      EXPECT_EQ(After(run.out, command), "Error while writing memory at 10000: no memory there\n")
          << command << "\n"
          << run.out << run.err;
    EXPECT_EQ(After(run.out, "DB 0xFFF8..0xFFFF"), "\nFFF8: 11 11 11 11 11 11 11 11-........\n") << run.out;
    EXPECT_EQ(After(run.out, "DB 0x1000..0x100F"),
              "\n1000: AA BB AA BB AA 00 00 00-11 22 33 44 11 22 00 00 .........\"3D.\"..\n")
        << run.out;
  }
}

// A start address past the 16-bit address space of a target without pages is refused before anything runs,
// as BS refuses one: cut to 16 bits, G 0x10000 started the program at 0 without a word.
TEST_F(RunControl, AStartAddressWhereTheCpuHasNoMemoryIsRefused) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nG 0x10000\nGO 0x1C00B\nP 0x10000\nT 0x10000 ,2\nRD CPU\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // The refusals are the script's errors, on the error output with their lines (the first line is SET).
    for (const char *line : {"Line 3 Column 10, file t.cmd: Error: the cpu has no memory at address 0x10000",
                             "Line 4 Column 11, file t.cmd: Error: the cpu has no memory at address 0x1C00B",
                             "Line 5 Column 10, file t.cmd: Error: the cpu has no memory at address 0x10000",
                             "Line 6 Column 13, file t.cmd: Error: the cpu has no memory at address 0x10000"})
      EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
    for (const char *command : {"G 0x10000", "GO 0x1C00B", "P 0x10000", "T 0x10000 ,2"})
      EXPECT_EQ(After(run.out, command), "") << command << "\n" << run.out;
    EXPECT_NE(After(run.out, "RD CPU").find("PC=0xC000 "), std::string::npos) << run.out;
  }
}

// WB and WW over a range fill it: the debugger sends the pattern once with the range's length, and the
// station repeats the pattern over the whole range; a fill longer than one request goes in pieces that
// keep the pattern's phase.
TEST_F(RunControl, AFillRepeatsItsPatternOverTheRange) {
  auto run = Play(Board::Solvo,
                  "WB 0x1020..0x102F 0x55\nWW 0x1030..0x103F 0x1234\nWB 0x1100..0x14FF 1,2,3\n"
                  "DB 0x1020..0x103F\nDB 0x12F0..0x130F\nDB 0x14F0..0x1500\nEXIT\n",
                  {"--log", dir_ / "sim.log"});
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.out.find("1020: 55 55 55 55 55 55 55 55-55 55 55 55 55 55 55 55 "), std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.out.find("1030: 12 34 12 34 12 34 12 34-12 34 12 34 12 34 12 34 "), std::string::npos)
      << run.out;
  // 0x1100 + 0x1F0 is 496 = 3 * 165 + 1 bytes on: the pattern's second byte.
  EXPECT_NE(run.out.find("12F0: 02 03 01 02 03 01 02 03-01 02 03 01 02 03 01 02 "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1300: 03 01 02 03 01 02 03 01-02 03 01 02 03 01 02 03 "), std::string::npos)
      << run.out;
  // 0x14F0 is 1008 = 3 * 336 bytes on; the byte after the range stays.
  EXPECT_NE(run.out.find("14F0: 01 02 03 01 02 03 01 02-03 01 02 03 01 02 03 01 "), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("1500: 00 "), std::string::npos) << run.out;
  // The first fill's request (class 3): at 0x1020, count less one 0x0F, the one byte 0x55.
  EXPECT_NE(testsupport::ReadFile(dir_ / "sim.log").find(" 03 00 00 00 00 00 10 20 00 0F 55 "),
            std::string::npos);
}

// A program stopped while it runs keeps none of the breakpoints that were placed for the run: LOAD stops it
// and deletes every breakpoint, from the list and from the target, and S followed by BC leaves none
// behind either (the board takes its breakpoints back only once the program has stopped). The counting
// loop waits a second at Done between its rounds, so the G from Done still runs when LOAD or S comes; the
// next G passes Done again and again until S ends it, where a breakpoint left in the target would stop it.
TEST_F(RunControl, AProgramStoppedWhileItRunsKeepsNoOldBreakpoint) {
  struct Case {
    const char *name;
    std::string stop; // the lines that stop the running program and delete its breakpoint
  };
  for (Board board : {Board::Solvo, Board::FennickC, Board::Monitor}) {
    std::string program = CountingLoop(board);
    const Case cases[] = {{"LOAD", "LOAD " + program + "\n"}, {"S and BC", "S\nBC Done\n"}};
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(Name(board)) + ", " + c.name);
      auto run = Play(board, "LOAD " + program + "\nBS Done\nG\nWAIT 100 ;s\nG\n" + c.stop +
                                 "BD\nPRINTF(\"stopped\\n\")\nG\nWAIT 30 ;s\nS\nEXIT\n");
      EXPECT_FALSE(run.timedOut);
      size_t stopped = run.out.find("\nstopped\n");
      ASSERT_NE(stopped, std::string::npos) << run.out << run.err;
      // The first run stops at Done; the second is stopped, and BD then lists nothing.
      EXPECT_NE(run.out.find("\nBreakpoint\n"), std::string::npos) << run.out;
      std::string before = run.out.substr(0, stopped);
      EXPECT_NE(before.find("STOPPING\n"), std::string::npos) << run.out;
      EXPECT_EQ(After(before, "BD"), "") << run.out;
      // The run after it goes on until S.
      std::string after = run.out.substr(stopped);
      EXPECT_EQ(after.find("Breakpoint"), std::string::npos) << run.out;
      EXPECT_EQ(after.find("ILLEGAL_BP"), std::string::npos) << run.out;
      EXPECT_NE(After(after, "S").find("STOPPING\n"), std::string::npos) << run.out;
    }
  }
}

// A breakpoint deleted while the program runs is still in the target until the next halt: its next hit
// lets the program run on rather than stop it at a point that the list no longer shows. The condition on
// Again never holds, so the program runs on at each hit until S.
TEST_F(RunControl, ABreakpointDeletedWhileTheProgramRunsDoesNotStopIt) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::Monitor}) {
    for (const char *remove : {"BC *", "BC Again"}) {
      SCOPED_TRACE(std::string(Name(board)) + ", " + remove);
      auto run = Play(board, "LOAD " + CountingLoop(board) +
                                 "\nBS Again P E;cond=\"Count == 0x1FF\" E;\nG\nWAIT 5\n" + remove +
                                 "\nBD\nWAIT 30 ;s\nS\nEXIT\n");
      EXPECT_FALSE(run.timedOut);
      ASSERT_NE(run.out.find("!BD\n"), std::string::npos) << run.out << run.err;
      EXPECT_EQ(After(run.out, "BD"), "") << run.out;
      EXPECT_EQ(run.out.find("Breakpoint"), std::string::npos) << run.out;
      EXPECT_NE(After(run.out, "S").find("STOPPING\n"), std::string::npos) << run.out;
    }
  }
}

// A temporary breakpoint with a counter (BS ... T with "cur=", as the breakpoint file writes it) is in the
// target as one that stops at every hit, and counts its hits itself: on the INC of a loop that runs ten
// times it stops at the third hit (Count 2) and is then gone; with "inter=0" the same. A count that a
// stop elsewhere interrupts goes on from where it was: 12 hits are 7 in the run that stops at Done and 5
// (Count 4) in the next.
TEST_F(RunControl, ATemporaryBreakpointCountsItsOwnHits) {
  for (Board board : {Board::Solvo, Board::FennickC, Board::PindarSolvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD " + CountingLoop(board) +
                               "\nBS Again T E;cur=3;\nBS Done\nG\nWAIT 100 ;s\nDB &Count\nBD\n"
                               // from the third INC to Done, then from the start again
                               "G\nWAIT 100 ;s\nBS Again T E;cur=3 inter=0;\nG\nWAIT 100 ;s\nDB &Count\nBD\n"
                               // hits at Count 3 to 9, then at 0 to 4
                               "BS Again T E;cur=12;\nG\nWAIT 100 ;s\nBD\nG\nWAIT 100 ;s\nDB &Count\nBD\n"
                               "EXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(AfterNth(run.out, "DB &Count", 1).find(": 02 "), std::string::npos) << run.out << run.err;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 2).find(": 02 "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 3).find(": 04 "), std::string::npos) << run.out;
    for (int n : {1, 2, 4}) {
      std::string listed = AfterNth(run.out, "BD", n);
      EXPECT_EQ(listed.find("Again"), std::string::npos) << n << "\n" << run.out;
      EXPECT_NE(listed.find("Done "), std::string::npos) << n << "\n" << run.out;
    }
    EXPECT_NE(AfterNth(run.out, "BD", 3).find("Again "), std::string::npos) << run.out;
  }
}

// A temporary breakpoint with a condition stops at the hit where the condition holds (Count 3), and is
// then deleted: the next run goes on to Done. One whose condition never holds stays, and the program
// runs on at each hit.
TEST_F(RunControl, ATemporaryBreakpointStopsWhereItsConditionHolds) {
  for (Board board : {Board::Solvo, Board::FennickC, Board::PindarSolvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD " + CountingLoop(board) +
                               "\nBS Again T E;cond=\"Count == 3\" E;\nBS Done\nG\nWAIT 100 ;s\nDB &Count\n"
                               "BD\nG\nWAIT 100 ;s\nDB &Count\nBS Again T E;cond=\"Count == 20\" E;\n"
                               "G\nWAIT 100 ;s\nDB &Count\nBD\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(AfterNth(run.out, "DB &Count", 1).find(": 03 "), std::string::npos) << run.out << run.err;
    std::string listed = AfterNth(run.out, "BD", 1);
    EXPECT_EQ(listed.find("Again"), std::string::npos) << run.out;
    EXPECT_NE(listed.find("Done "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 2).find(": 0A "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 3).find(": 0A "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "BD", 2).find("Again "), std::string::npos) << run.out;
    // Every hit that ran on did so without a word: only the three stops are reported.
    size_t halts = 0;
    for (size_t at = run.out.find("\nBreakpoint\n"); at != std::string::npos;
         at = run.out.find("\nBreakpoint\n", at + 1))
      ++halts;
    EXPECT_EQ(halts, 3u) << run.out;
  }
}

// A breakpoint beyond what the target holds (the station's 40, the board's 10) is refused, naming
// the limit, when BS sets it; the run to the address after a call (P) that would need one more is refused
// at its start, naming the limit too, and leaves the program where it was.
TEST_F(RunControl, ABreakpointBeyondWhatTheTargetHoldsIsRefused) {
  const uint32_t call = at_["main"] + 12; // JSR Delay
  for (Board board : {Board::Solvo, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    int most = board == Board::Monitor ? 10 : 40;
    // main and the call, and places in RAM that the program does not use.
    std::string script = "LOAD demo.abs\nBS main\nBS " + Hex(call) + "\n";
    for (int i = 0; i < most - 2; ++i)
      script += "BS " + Hex(0x1040 + i) + "\n";
    // Then a breakpoint of the user's own where the refused P was to stop: the run there is no step, so its
    // stop is a "Breakpoint" without the step's register display.
    script += "BS Delay\nG\nWAIT 50 ;s\nG\nWAIT 50 ;s\nP\nWAIT 50 ;s\nRD\nBD\nBC main\nBS " + Hex(call + 3) +
              "\nG\nWAIT 50 ;s\nEXIT\n";
    auto run = Play(board, script);
    EXPECT_FALSE(run.timedOut);
    std::string limit = "Error: the target holds at most " + std::to_string(most) + " breakpoints";
    // BS Delay, line most + 3 of the file (counted from 1), is refused as an error of the command file.
    size_t refused = run.err.find("Line " + std::to_string(most + 3) + " ");
    ASSERT_NE(refused, std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err.find(limit, refused), run.err.find('\n', refused) - limit.size()) << run.err;
    EXPECT_EQ(AfterNth(run.out, "BD", 1).find("Delay"), std::string::npos) << run.out;
    // Both runs stop at their breakpoints, the second at the call.
    std::string runs = run.out.substr(0, run.out.find("!P\n"));
    EXPECT_NE(runs.find("\nBreakpoint\n"), runs.rfind("\nBreakpoint\n")) << run.out;
    EXPECT_NE(After(run.out, "P").find(limit), std::string::npos) << run.out << run.err;
    EXPECT_NE(run.err.find("Not all  breakpoints can be set."), std::string::npos) << run.err;
    EXPECT_NE(After(run.out, "RD").find("PC=" + Hex(call) + " "), std::string::npos) << run.out;
    char after[16];
    std::snprintf(after, sizeof after, "0x%x ", call + 3);
    EXPECT_EQ(After(run.out, "BD").find(after), std::string::npos) << run.out;
    EXPECT_EQ(AfterNth(run.out, "WAIT 50 ;s", 4), "Breakpoint\n") << run.out;
  }
}

// Points on neighbouring instructions of the Pindar: on the one-byte TXS and on the CLR after it. The
// program stops at each in turn, the TXS executed once (the stack pointer one below H:X), and after every
// stop and after BC * the code is the loaded code, byte for byte. The FENNICKC runs with the station's
// default breakpoint opcode, which is the debugger's.
TEST_F(RunControl, PointsOnNeighbouringInstructionsLeaveTheCodeAsLoaded) {
  for (Board board : {Board::PindarSolvo, Board::PindarFennickC}) {
    SCOPED_TRACE(Name(board));
    std::string program = CountingLoop(board);
    std::string map = testsupport::ReadFile(dir_ / "pcount.map");
    uint32_t start = programs::MapAddress(map, "_Startup"), again = programs::MapAddress(map, "Again");
    std::string dump = "DB " + Hex(start) + ".." + Hex(again + 1) + "\n";
    auto run =
        Play(board, "LOAD " + program + "\n" + dump + "BS " + Hex(start + 3) + "\nBS " + Hex(start + 4) +
                        "\nBS Again\nG\nWAIT 50 ;s\nRD\n" + dump + "G\nWAIT 50 ;s\nRD\n" + dump +
                        "G\nWAIT 50 ;s\nRD\n" + dump + "BC *\n" + dump + "EXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // LDHX #$0100, TXS, CLR Count, INC Count.
    std::map<uint32_t, uint8_t> loaded =
        programs::DumpBytes(AfterNth(run.out, dump.substr(0, dump.size() - 1), 1));
    ASSERT_EQ(loaded[start + 3], 0x94) << run.out;
    ASSERT_EQ(loaded[start + 4], 0x3F) << run.out;
    for (int n = 2; n <= 5; ++n)
      EXPECT_EQ(programs::DumpBytes(AfterNth(run.out, dump.substr(0, dump.size() - 1), n)), loaded)
          << n << "\n"
          << run.out;
    EXPECT_NE(AfterNth(run.out, "RD", 1).find("PC=" + Hex(start + 3) + " "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "RD", 2).find("PC=" + Hex(start + 4) + " SP=0xFF "), std::string::npos)
        << run.out;
    EXPECT_NE(AfterNth(run.out, "RD", 3).find("PC=" + Hex(again) + " "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("ILLEGAL_BP"), std::string::npos) << run.out;
  }
}

// A breakpoint set while the program runs stops that run: the counting loop passes Again ten times a
// round. A counting one cleared while the program runs stops nothing more, and the program, stopped by S,
// is reported stopped: RD reads its registers.
TEST_F(RunControl, PointsSetAndClearedWhileTheProgramRunsTakeEffectAtOnce) {
  for (Board board :
       {Board::Solvo, Board::FennickA, Board::FennickC, Board::PindarFennickC, Board::Monitor}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD " + CountingLoop(board) +
                               "\nG\nWAIT 5 ;s\nBS Again\nWAIT 100 ;s\nRD\nBC Again\n"
                               "BS Again P E;cur=100000 inter=100000;\nG\nWAIT 8 ;s\nBC Again\nWAIT 8 ;s\n"
                               "S\nWAIT 50 ;s\nRD\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string map =
        testsupport::ReadFile(dir_ / (CountingLoop(board) == "pcount.abs" ? "pcount.map" : "count.map"));
    uint32_t again = programs::MapAddress(map, "Again");
    EXPECT_NE(AfterNth(run.out, "RD", 1).find("PC=" + Hex(again) + " "), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(Between(run.out, "BS Again P E;cur=100000 inter=100000;", "S").find("Breakpoint"),
              std::string::npos)
        << run.out;
    EXPECT_NE(AfterNth(run.out, "RD", 2).find("PC="), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.out.find("CPU is running"), std::string::npos) << run.out;
  }
}

// A counting breakpoint counts every hit, also one that the stop for placing another breakpoint meets
// (the station stands at each hit until the debugger lets it go on): on the counting loop's INC, with a
// count of 5 from the start and Done set while the program runs, the runs stop at the 5th hit (Count 4),
// the 10th (Count 9) and at Done (Count 10), and the code is the loaded code after every stop.
TEST_F(RunControl, ACountingBreakpointCountsTheHitThatAStopMeets) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::PindarSolvo}) {
    SCOPED_TRACE(Name(board));
    std::string program = CountingLoop(board);
    std::string map = testsupport::ReadFile(dir_ / (program == "pcount.abs" ? "pcount.map" : "count.map"));
    uint32_t again = programs::MapAddress(map, "Again"), done = programs::MapAddress(map, "Done");
    std::string dump = "DB " + Hex(again) + ".." + Hex(done + 6) + "\n";
    std::string shown = dump.substr(0, dump.size() - 1);
    auto run = Play(board, "LOAD " + program + "\n" + dump + "BS Again P E;cur=5 inter=5;\nG\nBS Done\n" +
                               "WAIT 100 ;s\nRD\nDB &Count\nBD\n" + dump + "G\nWAIT 100 ;s\nDB &Count\n" +
                               "G\nWAIT 100 ;s\nRD\nDB &Count\n" + dump + "EXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(AfterNth(run.out, "RD", 1).find("PC=" + Hex(again) + " "), std::string::npos)
        << run.out << run.err;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 1).find(": 04 "), std::string::npos) << run.out;
    std::string listed = After(run.out, "BD");
    std::string counting = listed.substr(0, listed.find('\n'));
    EXPECT_NE(counting.find("cur=5 inter=5"), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 2).find(": 09 "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "RD", 2).find("PC=" + Hex(done) + " "), std::string::npos) << run.out;
    EXPECT_NE(AfterNth(run.out, "DB &Count", 3).find(": 0A "), std::string::npos) << run.out;
    std::map<uint32_t, uint8_t> loaded = programs::DumpBytes(AfterNth(run.out, shown, 1));
    ASSERT_EQ(loaded.count(done + 6), 1u) << run.out;
    for (int n = 2; n <= 3; ++n)
      EXPECT_EQ(programs::DumpBytes(AfterNth(run.out, shown, n)), loaded) << n << "\n" << run.out;
    EXPECT_EQ(run.out.find("ILLEGAL_BP"), std::string::npos) << run.out;
  }
}

// The same with the counting breakpoint set while the program runs, on the inner loop of the counting
// loop's pause (Spin, five bytes after Done: a DBNZX or DBNE X that counts X down by one at each hit),
// and a second breakpoint set right after it: the run stops at Spin when the count has run down (BD shows
// it set back to 5), and the next run five hits later, X five lower; the code is the loaded code.
TEST_F(RunControl, ACountingBreakpointSetWhileTheProgramRunsStopsAtItsLastHit) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::PindarSolvo}) {
    SCOPED_TRACE(Name(board));
    bool pindar = stationtest::IsPindar(board);
    std::string program = CountingLoop(board);
    std::string map = testsupport::ReadFile(dir_ / (pindar ? "pcount.map" : "count.map"));
    uint32_t again = programs::MapAddress(map, "Again"), spin = programs::MapAddress(map, "Done") + 5;
    std::string dump = "DB " + Hex(again) + ".." + Hex(spin + 1) + "\n";
    std::string shown = dump.substr(0, dump.size() - 1);
    auto run = Play(board, "LOAD " + program + "\n" + dump + "G\nWAIT 5\nBS " + Hex(spin) +
                               " P E;cur=5 inter=5;\nBS Again\nWAIT 100 ;s\nRD\nBD\n" + dump +
                               "G\nWAIT 100 ;s\nRD\nBD\n" + dump + "EXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // X (the low byte of H:X on the Pindar, whose inner loop counts from 0 round to 1) at each stop.
    std::vector<uint32_t> x;
    for (int n = 1; n <= 2; ++n) {
      std::string registers = AfterNth(run.out, "RD", n);
      EXPECT_NE(registers.find("PC=" + Hex(spin) + " "), std::string::npos) << n << "\n"
                                                                            << run.out << run.err;
      size_t at = registers.find(pindar ? " HX=0x" : " IX=0x");
      ASSERT_NE(at, std::string::npos) << run.out;
      x.push_back(static_cast<uint32_t>(std::stoul(registers.substr(at + 6), nullptr, 16)));
      char address[16];
      std::snprintf(address, sizeof address, " 0x%x ", spin);
      std::string listed = AfterNth(run.out, "BD", n);
      size_t line = listed.find(address);
      ASSERT_NE(line, std::string::npos) << run.out;
      EXPECT_NE(listed.substr(line, listed.find('\n', line) - line).find("cur=5 inter=5"), std::string::npos)
          << n << "\n"
          << run.out;
    }
    EXPECT_EQ((x[0] - x[1]) & (pindar ? 0xFFu : 0xFFFFu), 5u) << run.out;
    std::map<uint32_t, uint8_t> loaded = programs::DumpBytes(AfterNth(run.out, shown, 1));
    ASSERT_EQ(loaded.count(spin + 1), 1u) << run.out;
    for (int n = 2; n <= 3; ++n)
      EXPECT_EQ(programs::DumpBytes(AfterNth(run.out, shown, n)), loaded) << n << "\n" << run.out;
  }
}

// A stop that reaches the station just after the program halted at a breakpoint (the station holds the
// halt's report back until the stop comes) ends the run at that breakpoint: the pc on it, the code as
// loaded, the hit counted, and the next step executes the INC there (Count 1). A plain or temporary
// breakpoint halts as its own ("Breakpoint"; the temporary one is gone then); a counting one whose count is
// not used up is counted and the halt is the stop's ("Halted", BD shows the count one lower).
TEST_F(RunControl, AStopThatMeetsAHaltAtABreakpointEndsTheRunThere) {
  struct Case {
    const char *name, *options, *halt, *listed;
  };
  const Case cases[] = {{"permanent", "", "\nBreakpoint\n", "Again"},
                        {"temporary", " T", "\nBreakpoint\n", nullptr},
                        {"counting", " P E;cur=5 inter=5;", "\nHalted\n", "cur=4 inter=5"}};
  for (Board board : {Board::Solvo, Board::FennickA, Board::PindarSolvo}) {
    std::string program = CountingLoop(board);
    std::string map = testsupport::ReadFile(dir_ / (program == "pcount.abs" ? "pcount.map" : "count.map"));
    uint32_t again = programs::MapAddress(map, "Again"), done = programs::MapAddress(map, "Done");
    std::string dump = "DB " + Hex(again) + ".." + Hex(done) + "\n";
    std::string shown = dump.substr(0, dump.size() - 1);
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(Name(board)) + ", " + c.name);
      auto run = Play(board,
                      "LOAD " + program + "\n" + dump + "BS Again" + c.options +
                          "\nG\nWAIT 5\nS\nWAIT 50 ;s\nRD\nBD\n" + dump + "T\nDB &Count\nEXIT\n",
                      {"--halt-after-stop"});
      EXPECT_FALSE(run.timedOut);
      EXPECT_EQ(run.status, 0) << run.out << run.err;
      EXPECT_NE(Between(run.out, "S", "RD").find(c.halt), std::string::npos) << run.out << run.err;
      EXPECT_NE(After(run.out, "RD").find("PC=" + Hex(again) + " "), std::string::npos) << run.out;
      std::string listed = After(run.out, "BD");
      if (c.listed)
        EXPECT_NE(listed.find(c.listed), std::string::npos) << run.out;
      else
        EXPECT_EQ(listed, "") << run.out;
      std::map<uint32_t, uint8_t> loaded = programs::DumpBytes(AfterNth(run.out, shown, 1));
      ASSERT_EQ(loaded.count(done - 1), 1u) << run.out;
      EXPECT_EQ(programs::DumpBytes(AfterNth(run.out, shown, 2)), loaded) << run.out;
      EXPECT_NE(After(run.out, "DB &Count").find(": 01 "), std::string::npos) << run.out;
    }
  }
}

// A program that stands in a loop on a breakpoint whose condition never holds (the DBNE or DBNZX at Spin
// branches to itself): every hit halts it, and the debugger lets it go on. S stops it there, with the pc on
// the breakpoint, and the halt is the stop's, as S says it on that target ("Halted" on a station, "HALT" on
// the board), never "Breakpoint", which a script would take for the condition met.
TEST_F(RunControl, AStopAtAConditionThatDoesNotHoldIsTheStops) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC, Board::PindarSolvo,
                      Board::PindarFennickC, Board::Monitor, Board::MonitorEvb}) {
    SCOPED_TRACE(Name(board));
    std::string program = CountingLoop(board);
    uint32_t spin = 0;
    {
      // Spin is no name that the program exports: it is the branch of the listing to itself.
      auto run = Play(board, "LOAD " + program + "\nDASM Done\nEXIT\n");
      const std::regex branch("([0-9A-F]{4,8}) DBN[^\n]*[;/]abs = ([0-9A-F]+)");
      for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), branch);
           it != std::sregex_iterator(); ++it)
        if (std::stoul((*it)[1].str(), nullptr, 16) == std::stoul((*it)[2].str(), nullptr, 16))
          spin = static_cast<uint32_t>(std::stoul((*it)[1].str(), nullptr, 16));
      ASSERT_NE(spin, 0u) << run.out << run.err;
    }
    auto run = Play(board, "LOAD " + program + "\nBS " + Hex(spin) +
                               " P E;cond=\"Count == 99\" E;\nG\nWAIT 30\nS\nWAIT 50 ;s\nRD PC\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string stop = Between(run.out, "S", "RD PC");
    EXPECT_NE(stop.find(stationtest::IsMonitor(board) ? "\nHALT\n" : "\nHalted\n"), std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(Between(run.out, "G", "RD PC").find("Breakpoint"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(After(run.out, "RD PC"), "PC=" + Hex(spin) + " \n") << run.out;
  }
}

// Code read while the program runs shows as loaded, though the opcodes of the breakpoints stand in it then.
TEST_F(RunControl, CodeReadWhileTheProgramRunsShowsAsLoaded) {
  for (Board board : {Board::Solvo, Board::FennickC, Board::PindarSolvo, Board::PindarFennickC}) {
    SCOPED_TRACE(Name(board));
    std::string program = CountingLoop(board);
    std::string map = testsupport::ReadFile(dir_ / (program == "pcount.abs" ? "pcount.map" : "count.map"));
    uint32_t again = programs::MapAddress(map, "Again");
    // The instruction after the INC at Again (extended on the Corla, direct on the Pindar).
    uint32_t next = again + (stationtest::IsPindar(board) ? 2 : 3);
    std::string dump = "DB " + Hex(again) + ".." + Hex(again + 3) + "\n";
    auto run = Play(board, "LOAD " + program + "\n" + dump + "BS Again P E;cur=100000 inter=100000;\nBS " +
                               Hex(next) + " P E;cur=100000 inter=100000;\nG\nWAIT 5 ;s\n" + dump +
                               "S\nWAIT 50 ;s\nBC *\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::string shown = dump.substr(0, dump.size() - 1);
    std::map<uint32_t, uint8_t> loaded = programs::DumpBytes(AfterNth(run.out, shown, 1));
    ASSERT_EQ(loaded.count(again), 1u) << run.out;
    EXPECT_EQ(programs::DumpBytes(AfterNth(run.out, shown, 2)), loaded) << run.out;
  }
}

// An instruction that the processor does not have (the Sabik's 0x31, the Pindar's 0x32, the Corla's BSET
// with an indirect index, and a Corla loop primitive with a reserved bit) put into RAM after the program:
// T leaves the pc on it and G halts there at once; both say that it could not be executed, and why. T,
// which executed nothing, failed: the script ends with status 1.
TEST_F(RunControl, AnIllegalOpcodeSaysWhyOnTAndG) {
  struct Case {
    Board board;
    const char *load;
    uint32_t at;
    const char *code;
  };
  const Case cases[] = {
      {Board::SabikFennickA, "", 0x80, "0x31 0x31"},
      {Board::PindarSolvo, "LOAD pdemo.abs\n", 0x90, "0x32 0x00 0x00"},
      {Board::FennickA, "LOAD demo.abs\n", 0x1080, "0x0C 0xE7 0x01"},
      {Board::Monitor, "LOAD demo.abs\n", 0x1080, "0x04 0x08 0x00"},
  };
  fs::copy_file(std::string(FIXTURES_DIR) + "/pdemo.abs", dir_ / "pdemo.abs");
  fs::copy_file(testsupport::BinPath("sabik.cpu"), dir_ / "sabik.cpu");
  for (const Case &c : cases) {
    SCOPED_TRACE(Name(c.board));
    const std::string at = Hex(c.at);
    auto run = Play(c.board, std::string(c.load) + "WB " + at + " " + c.code + "\nRS PC " + at +
                                 "\nT\nRD PC\nG\nWAIT 50 ;s\nRD PC\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const std::string why = "The instruction at " + at + " could not be executed (illegal opcode)\n";
    EXPECT_EQ(After(run.out, "T").rfind(why, 0), 0u) << run.out << run.err;
    EXPECT_EQ(Between(run.out, "G", "RD PC").find("TRACED"), std::string::npos) << run.out;
    EXPECT_NE(Between(run.out, "WAIT 50 ;s", "RD PC").find("\n" + why), std::string::npos) << run.out;
    EXPECT_EQ(After(run.out, "RD PC"), "PC=" + at + " \n") << run.out;
    EXPECT_EQ(AfterNth(run.out, "RD PC", 2), "PC=" + at + " \n") << run.out;
  }
}

// A break instruction in the code that the debugger did not place (the Corla's BGND, the byte 0x00: the
// program's own, or one that another session left) halts the program as a breakpoint would, with the pc
// one byte on: "ILLEGAL_BP", said with the address of the instruction, and the pc left after it, where G
// goes on.
TEST_F(RunControl, ABreakInstructionThatNoBreakpointPlacedIsNamedByItsAddress) {
  for (Board board : {Board::Solvo, Board::FennickA, Board::FennickC}) {
    SCOPED_TRACE(Name(board));
    auto run = Play(board, "LOAD demo.abs\nWB 0x1080 0x00 0x01\nRS PC 0x1080\nG\nWAIT 50 ;s\nRD PC\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(After(run.out, "WAIT 50 ;s").find("ILLEGAL_BP\n"), std::string::npos) << run.out;
    EXPECT_NE(
        (run.out + run.err)
            .find("Error: the program stopped at 0x1080 on a breakpoint that this debugger did not set"),
        std::string::npos)
        << run.out << run.err;
    EXPECT_EQ(After(run.out, "RD PC"), "PC=0x1081 \n") << run.out;
  }
}

} // namespace
