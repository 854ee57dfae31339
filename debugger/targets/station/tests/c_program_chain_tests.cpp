// A C program compiled by sdcc for the Pindar, taken from the guide (docs/c-programs.md) with its sdcc line
// and its command file, played with the real debugger on a simulated FENNICKA with the MCU 0xC20 (the
// guide's own commands run as a user gives them in the guide's test, docs/tests/guide_examples.sh). The
// values shown at each stop are the program's known results; sdcc's simulator running the same program (its
// own Intel HEX build) reaches the same end state. Skipped when sdcc is not installed; the comparison also
// when shc08 is not.
//
// Then generated C programs: random structures of bit fields (widths 1 to 8 and a few wider ones, signed and
// unsigned, several to a byte, ordinary members between them) and char arrays that the program assigns.
// Every value the debugger shows is judged against what the program assigned, and the memory it shows
// against the memory sdcc's simulator ends with. Fixed seeds run in the suite; C_VALUES_SEEDS=n runs n
// further seeds (from C_VALUES_FIRST_SEED), C_VALUES_SEED=s that seed alone. A failure names its seed and
// the smallest program, found by leaving members and arrays out, that still fails.
//
// And generated programs of integer constants of every range in every radix, with C's suffixes, judged in
// E, in breakpoints' conditions on a long long, in DEFINE and in WL against what the program computed.
#include "chainfixture.h"
#include "cvalues.h"
#include "guide.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using stationtest::StationChain;

using guide::FindOnPath;

// The hexadecimal address of a symbol in sdcc's map file ("C:   0000E0A3  _finish ..."), 0 when missing.
uint32_t SdccMapAddress(const std::string &map, const std::string &symbol) {
  std::smatch m;
  std::regex row("([0-9A-F]{8})\\s+" + symbol + "\\s");
  return std::regex_search(map, m, row) ? uint32_t(std::stoul(m[1].str(), nullptr, 16)) : 0;
}

// Bytes of a memory range by address: from DB lines of the debugger ("00A0: 00 07 01 ...-..."), or dump lines
// of shc08 ("0x00a0   00 07 01 ... ....").
std::map<uint32_t, uint32_t> Bytes(const std::string &text, const std::regex &row) {
  std::map<uint32_t, uint32_t> bytes;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, row))
      continue;
    uint32_t address = uint32_t(std::stoul(m[1].str(), nullptr, 16));
    std::string row = m[2].str();
    std::replace(row.begin(), row.end(), '-', ' ');
    std::istringstream values(row);
    std::string value;
    while (values >> value && value.size() == 2 && std::isxdigit(static_cast<unsigned char>(value[0])))
      bytes[address++] = uint32_t(std::stoul(value, nullptr, 16));
  }
  return bytes;
}

class CProgramChain : public StationChain {
protected:
  void SetUp() override {
    StationChain::SetUp();
    if (FindOnPath("sdcc").empty())
      GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
    // The FENNICKA is server type 0.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name :
         {"tervala", "libwendril.so", "command.wnd", "pindar.cpu", "objread.so", "recread.so"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nWindow0=command 0 0 100 30\n");
    guide_ = testsupport::ReadFile(std::string(DOCS_DIR) + "/c-programs.md");
    std::string program = guide::FileBlock(guide_, "shapes.c"),
                commands = guide::FileBlock(guide_, "debug.cmd");
    ASSERT_NE(program, "");
    ASSERT_NE(commands, "");
    ASSERT_NE(guide_.find(guide::kCompileElf), std::string::npos);
    testsupport::WriteFile(dir_ / "shapes.c", program);
    testsupport::WriteFile(dir_ / "debug.cmd", commands);
  }

  // A shell line run in the folder, the debugger's copy there on the path, with the station that `device`
  // names.
  testsupport::RunResult Shell(const std::string &line, const std::string &device) {
    testsupport::RunOptions options = StationOptions(device, nullptr);
    const char *path = std::getenv("PATH");
    options.env["PATH"] = dir_.path() + ":" + (path ? path : "/usr/bin:/bin");
    return testsupport::RunProgram("/bin/sh", {"-c", line}, options);
  }

  // The program compiled by the sdcc line, and the MCU's personality file beside the debugger.
  void Prepare(const std::string &compile, const std::string &device) {
    auto run = Shell(compile, device);
    ASSERT_EQ(run.status, 0) << compile << run.out << run.err;
    fs::create_directories(dir_ / "MEM");
    fs::copy_file(std::string(SOURCE_DIR) + "/examples/pindar/00C20V00.MEM", dir_ / "MEM/00C20V00.MEM",
                  fs::copy_options::overwrite_existing);
  }
  // The values that E lines showed (" =<value>"), in order.
  static std::vector<std::string> Values(const std::string &transcript) {
    std::vector<std::string> shown;
    std::istringstream out(transcript);
    std::string line;
    std::smatch m;
    while (std::getline(out, line))
      if (std::regex_match(line, m, std::regex(" =(-?[0-9]+)")))
        shown.push_back(m[1]);
    return shown;
  }

  // One C file compiled by sdcc for the MCU 0xC20's memory map, with further options of its own.
  void PrepareProgram(const std::string &file, const std::string &source, const std::string &options,
                      const std::string &device) {
    testsupport::WriteFile(dir_ / file, source);
    Prepare("sdcc -mhc08 " + options +
                "--debug --out-fmt-elf --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF "
                "--xram-loc 0xA0 " +
                file,
            device);
  }

  // The command file played on the station: it ends well, and its E lines show these values.
  void ExpectValues(const std::string &name, const std::string &script, const std::string &device,
                    const std::vector<std::string> &values) {
    testsupport::WriteFile(dir_ / name, script);
    auto run = Shell("MCUID=0xC20 tervala -C " + name, device);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Values(run.out), values) << run.out;
  }

  std::string guide_;
};

TEST_F(CProgramChain, TheGuidesCommandFileShowsTheProgramsValues) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  Prepare(guide::kCompileElf, sim.address);
  auto run = Shell("MCUID=0xC20 tervala -C debug.cmd", sim.address);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_FALSE(run.timedOut);
  const std::string &transcript = run.out;
  // The values of the guide's E lines, in order: at the first call of square, in add and at finish; the
  // differences of pointers count elements, and q + 1 is the next structure.
  const char *values[] = {"44", "7",   "48879", "-100000", "165",   "2", "48879", "30",    "40", "2",   "113",
                          "10", "162", "4660",  "48879",   "48879", "1", "1966",  "53539", "1",  "1946"};
  EXPECT_EQ(Values(transcript), std::vector<std::string>(std::begin(values), std::end(values))) << transcript;
}

// What the program cannot show is said with the name and the reason: a parameter and a local that sdcc
// describes without a location. sdcc's simulator runs the same program to
// finish and ends with the same variables.
TEST_F(CProgramChain, MissingLocationsAreNamedAndTheEndStateIsTheSimulators) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  Prepare(guide::kCompileElf, sim.address);
  testsupport::WriteFile(dir_ / "end.cmd", "SET kobrin\nLOAD shapes.elf\nBS finish\nG\nWAIT 300 ;s\n"
                                           "DB 0xA0..0xCE\nEXIT\n");
  auto end = Shell("MCUID=0xC20 tervala -C end.cmd", sim.address);
  EXPECT_EQ(end.status, 0) << end.out << end.err;
  struct Missing {
    const char *stop, *name;
  };
  for (Missing m : {Missing{"add", "n"}, Missing{"main", "i"}}) {
    testsupport::WriteFile(dir_ / "missing.cmd", std::string("SET kobrin\nLOAD shapes.elf\nBS ") + m.stop +
                                                     "\nG\nWAIT 300 ;s\nE " + m.name + "\nEXIT\n");
    auto run = Shell("MCUID=0xC20 tervala -C missing.cmd", sim.address);
    std::string shown = run.out + run.err;
    EXPECT_NE(run.status, 0) << shown;
    EXPECT_NE(shown.find(std::string("Error: cannot read ") + m.name + ": the compiler gave it no location"),
              std::string::npos)
        << shown;
  }

  std::string shc08 = FindOnPath("shc08");
  if (shc08.empty())
    GTEST_SKIP() << "shc08 is not installed: the end state is not compared";
  auto hex = Shell("sdcc -mhc08 --out-fmt-ihx --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF "
                   "--xram-loc 0xA0 -o shapes.ihx shapes.c",
                   sim.address);
  ASSERT_EQ(hex.status, 0) << hex.out << hex.err;
  uint32_t finish = SdccMapAddress(testsupport::ReadFile(dir_ / "shapes.map"), "_finish");
  ASSERT_NE(finish, 0u);
  // Memory cleared (the simulator starts with random contents); run to finish.
  char commands[256];
  std::snprintf(commands, sizeof commands,
                "fill rom 0 0xffff 0\nfile \"shapes.ihx\"\nset error stack off\npc 0xe000\nbreak 0x%x\nrun\n"
                "dump rom 0xa0 0xce 16\nquit\n",
                finish);
  testsupport::WriteFile(dir_ / "shapes.sim", commands);
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  options.timeLimitSeconds = 60;
  auto simulated = testsupport::RunProgram(shc08, {"-b", "-t", "HC08", "-C", "shapes.sim"}, options);
  ASSERT_FALSE(simulated.timedOut) << simulated.out;
  auto theirs = Bytes(simulated.out, std::regex("^0x([0-9a-f]{4})\\s+((?:[0-9a-f]{2} )+)"));
  auto ours = Bytes(end.out, std::regex("^([0-9A-F]{4}): ((?:[0-9A-F]{2}[ -])+)"));
  ASSERT_EQ(theirs.size(), 47u) << simulated.out;
  ASSERT_EQ(ours.size(), 47u) << end.out;
  EXPECT_EQ(ours, theirs) << end.out << simulated.out;
  // The known results among them: table[0] 1946 and total 53539.
  EXPECT_EQ(ours[0xC6] << 8 | ours[0xC7], 1946u);
  EXPECT_EQ(ours[0xB2] << 8 | ours[0xB3], 0xD123u);
}

// Parameters on the stack of reentrant code (--stack-auto): sdcc places them relative to its frame base, the
// stack pointer plus one, which it writes as DW_OP_reg15 alone at a function's first instruction.
TEST_F(CProgramChain, StackParametersOfReentrantCode) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  PrepareProgram(
      "stack.c",
      "unsigned int r;\nlong q;\nunsigned int g(unsigned int a, unsigned int b)\n{\n"
      "  return (a ^ b) + (a >> 3);\n}\nlong inc(long x)\n{\n  return x + 1;\n}\n"
      "void main(void)\n{\n  r = g(0x1234, 0x55);\n  q = inc(0x12345678L);\n  for (;;)\n    ;\n}\n",
      "--stack-auto ", sim.address);
  ExpectValues(
      "stack.cmd",
      "SET kobrin\nLOAD stack.elf\nBS g\nBS inc\nG\nWAIT 300 ;s\nE a\nE b\nG\nWAIT 300 ;s\nE x\nEXIT\n",
      sim.address, {"4660", "85", "305419896"});
}

// sdcc leaves out the end of a block that ends where the block nested in it ends (the two end at one label).
// Such a block's v is the one E shows only between the block's start and that end: before the block and
// after it, v is the function's.
TEST_F(CProgramChain, ABlockWithoutItsEndHidesTheFunctionsLocalOnlyInsideIt) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  PrepareProgram("blk.c",
                 "volatile unsigned char out;\nvoid f(void)\n{\n  volatile int v;\n  v = 1;\n  out = 1;\n"
                 "  {\n    volatile int v;\n    v = 2;\n    out = 2;\n    {\n      volatile int v;\n"
                 "      v = 3;\n      out = 3;\n    }\n  }\n  out = 4;\n}\n"
                 "void main(void)\n{\n  f();\n  for (;;)\n    ;\n}\n",
                 "", sim.address);
  // The rows of f: its heading, then v = 1; out = 1; (f{2}), v = 2; out = 2; (f{4}), v = 3; out = 3; (f{6})
  // and out = 4; (f{7}).
  std::string script = "SET kobrin\nLOAD blk.elf\nBS f{2}\nBS f{4}\nBS f{6}\nBS f{7}\n";
  for (int stop = 0; stop < 4; ++stop)
    script += "G\nWAIT 300 ;s\nE v\n";
  ExpectValues("blk.cmd", script + "EXIT\n", sim.address, {"1", "2", "3", "1"});
}

// A static of one name in two modules that sdcc names by their paths: E reads each by its module's name
// between double quotes, as & does, and so does a breakpoint's condition.
TEST_F(CProgramChain, StaticsOfOneNameInModulesNamedByPaths) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  fs::create_directories(dir_ / "src");
  testsupport::WriteFile(dir_ / "src/a.c", "static unsigned char cnt = 11;\n"
                                           "unsigned char get_a(void)\n{\n  return cnt++;\n}\n");
  testsupport::WriteFile(dir_ / "src/b.c", "static unsigned char cnt = 22;\n"
                                           "unsigned char get_b(void)\n{\n  return cnt++;\n}\n");
  testsupport::WriteFile(dir_ / "m.c", "unsigned char get_a(void);\nunsigned char get_b(void);\n"
                                       "volatile unsigned char r;\nvoid stop(void)\n{\n  r++;\n}\n"
                                       "void main(void)\n{\n  for (;;) {\n    r = get_a() + get_b();\n"
                                       "    r += get_b();\n    stop();\n  }\n}\n");
  const std::string sdcc = "sdcc -mhc08 --debug --out-fmt-elf ";
  Prepare(sdcc + "-c " + (dir_ / "src/a.c") + " && " + sdcc + "-c " + (dir_ / "src/b.c") + " && " + sdcc +
              "--code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF --xram-loc 0xA0 m.c a.rel b.rel",
          sim.address);
  const std::string a = "\"" + (dir_ / "src/a.c") + "\"::cnt", b = "\"" + (dir_ / "src/b.c") + "\"::cnt";
  // Within the condition's quotes, the module's quotes are escaped.
  const std::string quotedB = "\\\"" + (dir_ / "src/b.c") + "\\\"::cnt";
  // The second stop: a's cnt counted once more (13), b's twice (26).
  ExpectValues("m.cmd",
               "SET kobrin\nLOAD m.elf\nBS stop\nG\nWAIT 300 ;s\nE " + a + "\nE " + b + "\nE " + b + " - " +
                   a + "\nBC stop\nBS stop P E;cond=\"" + quotedB + " == 26\" E;\nG\nWAIT 300 ;s\nE " + a +
                   "\nEXIT\n",
               sim.address, {"12", "24", "12", "13"});
}

// The breakpoint file of a program whose modules sdcc names by a path (a module compiled by its absolute
// path, as sdcc's regression suite builds them) or by a name longer than the 23 characters a point once kept:
// each session's file holds one line per point, which the next session reads back and sets at the same
// address, three sessions in a row.
TEST_F(CProgramChain, BreakpointFilesOfModulesNamedByPathsAndLongNames) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  fs::create_directories(dir_ / "src");
  testsupport::WriteFile(dir_ / "src/lib.c",
                         "volatile unsigned char hits;\nvoid ping(void)\n{\n  hits++;\n}\n");
  testsupport::WriteFile(dir_ / "averyveryverylongmodulename.c",
                         "volatile unsigned char more;\nvoid pong(void)\n{\n  more++;\n}\n");
  testsupport::WriteFile(dir_ / "prog.c", "void ping(void);\nvoid pong(void);\nvoid main(void)\n{\n"
                                          "  for (;;) {\n    ping();\n    pong();\n  }\n}\n");
  const std::string sdcc = "sdcc -mhc08 --debug --out-fmt-elf ";
  Prepare(
      sdcc + "-c " + (dir_ / "src/lib.c") + " && " + sdcc + "-c averyveryverylongmodulename.c && " + sdcc +
          "-c prog.c && " + sdcc +
          "--code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF --xram-loc 0xA0 -o prog.elf prog.rel lib.rel "
          "averyveryverylongmodulename.rel",
      sim.address);
  testsupport::WriteFile(dir_ / "s.cmd",
                         "SET kobrin\nLOAD prog.elf\nBS ping\nBS pong\nG\nWAIT 300 ;s\nBD\nEXIT\n");
  // The points BD lists, and the lines of the file.
  auto points = [](const std::string &transcript) {
    std::vector<std::string> lines;
    std::istringstream in(transcript);
    for (std::string line; std::getline(in, line);)
      if (line.find("ping") != std::string::npos || line.find("pong") != std::string::npos)
        if (line.find("0x") != std::string::npos && line.rfind("BS", 0) != 0 && line.rfind("!", 0) != 0)
          lines.push_back(line);
    return lines;
  };
  std::vector<std::string> first;
  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    auto run = Shell("MCUID=0xC20 tervala -C s.cmd", sim.address);
    std::string shown = run.out + run.err;
    EXPECT_EQ(run.status, 0) << shown;
    EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
    std::vector<std::string> listed = points(run.out);
    EXPECT_EQ(listed.size(), 2u) << shown;
    if (session == 1)
      first = listed;
    else
      EXPECT_EQ(listed, first) << shown;
    std::vector<std::string> file;
    std::istringstream bpt(testsupport::ReadFile(dir_ / "prog.bpt"));
    for (std::string line; std::getline(bpt, line);)
      file.push_back(line);
    ASSERT_EQ(file.size(), 3u) << testsupport::ReadFile(dir_ / "prog.bpt");
    EXPECT_EQ(file[0], "savebp on");
    EXPECT_EQ(file[1].rfind("BS &\"" + (dir_ / "src/lib.c") + "\":ping+0 P E;", 0), 0u) << file[1];
    EXPECT_EQ(file[2].rfind("BS &averyveryverylongmodulename.c:pong+0 P E;", 0), 0u) << file[2];
  }
  // The lines that earlier sessions wrote for these points (a module named by its path, a name cut short)
  // are told once, then give way to the points' own lines.
  std::string cut = (dir_ / "src/lib.c").substr(0, 23);
  testsupport::WriteFile(dir_ / "prog.bpt", "savebp on\nBS &" + cut + ":ping+0 P E;cdSz=9\n" +
                                                "BS &averyveryverylongmodule:pong+0 P E;cdSz=9\n");
  auto told = Shell("MCUID=0xC20 tervala -C s.cmd", sim.address);
  EXPECT_NE(told.out.find("Warning: breakpoint file " + (dir_ / "prog.bpt")), std::string::npos)
      << told.out << told.err;
  auto healed = Shell("MCUID=0xC20 tervala -C s.cmd", sim.address);
  EXPECT_EQ(healed.status, 0) << healed.out << healed.err;
  EXPECT_EQ(points(healed.out), first) << healed.out << healed.err;
  std::string file = testsupport::ReadFile(dir_ / "prog.bpt");
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 3) << file;
}

// ---- Generated C values ----

using cvalues::Generated;

// What E lines showed, in order: " =" and the value, or the error's text from "Error:" on.
std::vector<std::string> Shown(const std::string &transcript) {
  std::vector<std::string> shown;
  std::istringstream in(transcript);
  for (std::string line; std::getline(in, line);) {
    size_t error = line.find("Error: ");
    if (line.rfind(" =", 0) == 0)
      shown.push_back(line);
    else if (error != std::string::npos)
      shown.push_back(line.substr(error));
  }
  return shown;
}

class GeneratedCValues : public CProgramChain {
protected:
  // Compiles the program as an ELF file (`c.elf`) and, for sdcc's simulator, as Intel HEX; the memory the
  // program wrote (its variables' segments, from the map) as sdcc's simulator leaves it at done, none
  // without the simulator. An empty text when all went well, else what failed.
  std::string Build(const Generated &g, const std::string &device, std::map<uint32_t, uint32_t> &memory) {
    return CompileAndSimulate(
        g.Source(), " --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF --xram-loc 0xA0", device, memory);
  }

  // Compiles `source` as c.c with sdcc's memory `layout` (as ELF and as Intel HEX) and simulates it: what
  // Build gives.
  std::string CompileAndSimulate(const std::string &source, const std::string &layout,
                                 const std::string &device, std::map<uint32_t, uint32_t> &memory) {
    testsupport::WriteFile(dir_ / "c.c", source);
    const std::string options = layout + " c.c";
    for (const std::string &line :
         {"sdcc -mhc08 --debug --out-fmt-elf" + options, "sdcc -mhc08 --out-fmt-ihx -o c.ihx" + options}) {
      auto run = Shell(line, device);
      if (run.status != 0)
        return "sdcc failed: " + line + "\n" + run.out + run.err;
    }
    std::string map = testsupport::ReadFile(dir_ / "c.map");
    uint32_t first = SdccMapAddress(map, "s_XSEG");
    uint32_t last = std::max(first + SdccMapAddress(map, "l_XSEG"),
                             SdccMapAddress(map, "s_XISEG") + SdccMapAddress(map, "l_XISEG")) -
                    1;
    return Simulate(SdccMapAddress(map, "_done"), first, last, memory);
  }

  // c.ihx run by sdcc's simulator up to `done`: the memory from `first` to `last` there (none without the
  // simulator). An empty text when all went well, else what failed.
  std::string Simulate(uint32_t done, uint32_t first, uint32_t last, std::map<uint32_t, uint32_t> &memory) {
    char commands[256];
    std::snprintf(commands, sizeof commands,
                  "fill rom 0 0xffff 0\nfile \"c.ihx\"\nset error stack off\npc 0xe000\nbreak 0x%x\nrun\n"
                  "dump rom 0x%x 0x%x 16\nquit\n",
                  done, first, last);
    testsupport::WriteFile(dir_ / "c.sim", commands);
    memory.clear();
    if (FindOnPath("shc08").empty())
      return "";
    testsupport::RunOptions run;
    run.cwd = dir_.path();
    run.timeLimitSeconds = 60;
    auto simulated = testsupport::RunProgram(FindOnPath("shc08"), {"-b", "-t", "HC08", "-C", "c.sim"}, run);
    memory = Bytes(simulated.out, std::regex("^0x([0-9a-f]{4})\\s+((?:[0-9a-f]{2} )+)"));
    if (simulated.timedOut || memory.size() != last - first + 1)
      return "sdcc's simulator did not stop at done\n" + simulated.out;
    return "";
  }

  // c.cmd played by tervala on the station: what E showed judged against what the program assigned, and
  // the memory DB showed against sdcc's simulator's (where it is known); each of the lines `once`, which
  // the run shows while the program runs, shown once. Empty when all agree.
  std::string Judge(const std::vector<std::pair<std::string, std::string>> &expected,
                    const std::map<uint32_t, uint32_t> &memory, const std::string &device,
                    const std::vector<std::string> &once = {}) {
    auto run = Shell("MCUID=0xC20 tervala -C c.cmd", device);
    if (run.timedOut)
      return "tervala did not end\n" + run.out + run.err;
    for (const std::string &line : once) {
      size_t at = run.out.find(line + "\n");
      if (at == std::string::npos || run.out.find(line + "\n", at + 1) != std::string::npos)
        return "\"" + line + "\" was not shown once\n" + run.out + run.err;
      run.out.erase(at, line.size() + 1);
    }
    if (std::string wrong = Compare(expected, run); !wrong.empty())
      return wrong;
    auto ours = Bytes(run.out, std::regex("^([0-9A-F]{4}): ((?:[0-9A-F]{2}[ -])+)"));
    if (!memory.empty() && ours != memory)
      return "the memory the debugger shows is not sdcc's simulator's\n" + run.out + run.err;
    return "";
  }

  // c.elf loaded by dbgrun into the fake target with the Pindar's cpu plug-in (as the station attaches it),
  // whose memory is then set as the simulator left it (by WB lines of 32 values at the most): what E shows
  // judged against what the program assigned.
  std::string OnFakeTarget(const std::vector<std::pair<std::string, std::string>> &expected,
                           const std::map<uint32_t, uint32_t> &memory) {
    std::ostringstream script;
    script << "SET faketarget\nFTCPU pindar\nLOAD c.elf\n";
    for (auto at = memory.begin(); at != memory.end();) {
      script << "WB 0x" << std::hex << at->first << std::dec;
      for (int n = 0; n < 32 && at != memory.end(); ++n, ++at)
        script << " " << at->second;
      script << "\n";
    }
    for (const auto &[expression, shown] : expected)
      script << "E " << expression << "\n";
    testsupport::WriteFile(dir_ / "c.txt", script.str());
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    options.env["AUTOTEST"] = "ON";
    auto run = testsupport::RunProgram(dir_ / "dbgrun", {"c.txt"}, options);
    return Compare(expected, run);
  }

  // Checks the program of every seed; a failure is reported with the smallest program that still fails,
  // as far as two minutes of trying find one (a run whose breakpoint does not stop waits for its end).
  template <class Program>
  void RunSeeds(const std::vector<uint32_t> &seeds,
                const std::function<std::string(const Program &)> &check) {
    for (uint32_t seed : cvalues::Seeds(seeds)) {
      Program program = Program::Make(seed);
      std::string finding = check(program);
      if (finding.empty())
        continue;
      // A smaller program may fail otherwise (sdcc describes some members by another type there): the
      // whole program's finding is named too.
      std::string first = finding.substr(0, finding.find('\n'));
      auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
      for (bool smaller = true; smaller && std::chrono::steady_clock::now() < deadline;) {
        smaller = false;
        for (const Program &candidate : program.Smaller()) {
          if (std::chrono::steady_clock::now() >= deadline)
            break;
          std::string again = check(candidate);
          if (!again.empty()) {
            program = candidate;
            finding = again;
            smaller = true;
            break;
          }
        }
      }
      ADD_FAILURE() << "seed " << seed << ": " << first << "\nin the smallest program: " << finding
                    << "\nsmallest program:\n"
                    << program.Source();
      return;
    }
  }

  // Values go to the standard output, errors to one of the outputs (tervala's error output, dbgrun's
  // standard output), each in the order of the E lines.
  static std::string Compare(const std::vector<std::pair<std::string, std::string>> &expected,
                             const testsupport::RunResult &run) {
    std::vector<std::string> values, errors;
    for (const std::string &line : Shown(run.out + run.err))
      (line.rfind(" =", 0) == 0 ? values : errors).push_back(line);
    size_t value = 0, error = 0;
    for (const auto &[expression, text] : expected) {
      bool isValue = text.rfind(" =", 0) == 0;
      std::vector<std::string> &shown = isValue ? values : errors;
      size_t &at = isValue ? value : error;
      if (at >= shown.size() || shown[at] != text)
        return "E " + expression + " showed \"" + (at < shown.size() ? shown[at] : "nothing") +
               "\", the program assigned \"" + text + "\"\n" + run.out + run.err;
      ++at;
    }
    return "";
  }
};

// On the simulated station, after a real LOAD: the program runs to done, where a breakpoint stops only
// when its condition on the first fields holds; then E shows every member and element, and DB the memory,
// which is what sdcc's simulator ends with (where it is installed).
TEST_F(GeneratedCValues, TheStationShowsWhatTheProgramAssigned) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  Prepare("true", sim.address);
  RunSeeds<Generated>({1, 2, 3}, [&](const Generated &g) -> std::string {
    std::map<uint32_t, uint32_t> memory;
    std::string failed = Build(g, sim.address, memory);
    if (!failed.empty())
      return failed;
    std::string script =
        "SET kobrin\nLOAD c.elf\nBS done P E;cond=\"" + g.Condition() + "\" E;\nG\nWAIT 300 ;s\n";
    for (const auto &[expression, shown] : g.Expected())
      script += "E " + expression + "\n";
    char dump[48] = "";
    if (!memory.empty())
      std::snprintf(dump, sizeof dump, "DB 0x%X..0x%X\n", memory.begin()->first, memory.rbegin()->first);
    testsupport::WriteFile(dir_ / "c.cmd", script + dump + "EXIT\n");
    return Judge(g.Expected(), memory, sim.address);
  });
}

// Lighter, and over more seeds: the program's file loaded by the real loader into the fake target, whose
// memory then holds what the program wrote (as sdcc's simulator leaves it), shows the same values.
TEST_F(GeneratedCValues, TheLoadedProgramShowsWhatItsMemoryHolds) {
  if (FindOnPath("shc08").empty())
    GTEST_SKIP() << "shc08 is not installed: the memory the program writes is not known";
  fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", dir_ / "faketarget.tgt");
  RunSeeds<Generated>({4, 5, 6, 7, 8, 9, 10, 11}, [&](const Generated &g) -> std::string {
    std::map<uint32_t, uint32_t> memory;
    std::string failed = Build(g, "", memory);
    if (!failed.empty())
      return failed;
    return OnFakeTarget(g.Expected(), memory);
  });
}

// ---- Every type sdcc compiles ----

using cvalues::Typed;

class TypedCValues : public GeneratedCValues {
protected:
  // Compiles the two files (c.c, d.c) as an ELF file (`c.elf`) and, for sdcc's simulator, as Intel HEX;
  // the memory of the program's variables as sdcc's simulator leaves it at done (none without the
  // simulator). An empty text when all went well, else what failed.
  std::string Build(const Typed &g, const std::string &device, std::map<uint32_t, uint32_t> &memory) {
    // The breakpoints of the program before are not this one's.
    fs::remove(dir_ / "c.bpt");
    testsupport::WriteFile(dir_ / "c.c", g.Source());
    testsupport::WriteFile(dir_ / "d.c", g.statics ? g.OtherSource() : "extern volatile unsigned char mk;\n");
    for (const std::string &line : cvalues::TypedCompileLines(true)) {
      auto run = Shell(line, device);
      if (run.status != 0)
        return "sdcc failed: " + line + "\n" + run.out + run.err;
    }
    std::string map = testsupport::ReadFile(dir_ / "c.map");
    return Simulate(SdccMapAddress(map, "_done"), SdccMapAddress(map, "s_XSEG"),
                    SdccMapAddress(map, "s_XISEG") + SdccMapAddress(map, "l_XISEG") - 1, memory);
  }

  // The address of the first row of a line of c.c in the ELF file's line table, as GNU readelf decodes
  // it; 0 when there is none.
  uint32_t LineAddress(int line) {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    auto decoded =
        testsupport::RunProgram(FindOnPath("readelf"), {"--debug-dump=decodedline", "c.elf"}, options);
    return cvalues::LineAddress(decoded.out, line);
  }
};

// On the simulated station, after a real LOAD: the program stops in each block of blk() (the innermost
// under a condition on its own v), in other() of d.c, at done(), where the debugger writes a variable of
// each width, and at again(), after the program copied what was written. E shows at each stop what the
// program assigned there, and DB at done the memory that sdcc's simulator ends with.
TEST_F(TypedCValues, EveryTypeShowsWhatTheProgramAssigned) {
  if (FindOnPath("readelf").empty())
    GTEST_SKIP() << "readelf is not installed: the lines of the blocks have no addresses";
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  Prepare("true", sim.address);
  testsupport::WriteFile(dir_ / "MEM/00C20V00.MEM", cvalues::kTypedPersonality);
  RunSeeds<Typed>({1, 2}, [&](const Typed &g) -> std::string {
    std::map<uint32_t, uint32_t> memory;
    std::string failed = Build(g, sim.address, memory);
    if (!failed.empty())
      return failed;
    std::string script = "SET kobrin\nLOAD c.elf\n", stops;
    Typed::Lines expected;
    std::vector<std::string> once;
    std::vector<int> lines = g.BlockStopLines();
    for (size_t stop = 0; stop < lines.size(); ++stop) {
      uint32_t address = LineAddress(lines[stop]);
      if (!address)
        return "no line row of line " + std::to_string(lines[stop]);
      char breakpoint[96];
      std::snprintf(breakpoint, sizeof breakpoint, "BS 0x%X", address);
      // The innermost stop under a condition on the v seen there.
      if (stop == 0)
        script += std::string(breakpoint) + " P E;cond=\"" + Typed::Equals("v", g.shadows.back()) + "\" E;\n";
      else
        script += std::string(breakpoint) + "\n";
      stops += "G\nWAIT 300 ;s\nE v\nE w\n";
      auto at = g.AtBlockStop(g.shadows.size() - 1 - stop);
      expected.insert(expected.end(), at.begin(), at.end());
    }
    // Breakpoints whose conditions read what the program assigned there, as E does: the statics of both
    // files, rec()'s parameters and local at two levels of its recursion, members through pointers.
    auto conditional = [](const std::string &place, const std::string &condition) {
      return "BS " + place + (condition.empty() ? "" : " P E;cond=\"" + condition + "\" E;") + "\n";
    };
    if (g.statics) {
      script += conditional("other", g.OtherCondition());
      stops += "G\nWAIT 300 ;s\nE st\nE c::st\n";
      auto at = g.AtOther();
      expected.insert(expected.end(), at.begin(), at.end());
    }
    // A condition whose constants divide by 0 is refused when it is set, as E refuses the expression.
    script += "BS again P E;cond=\"g0 / 0 == 1\" E;\n";
    expected.push_back({"BS again", "Error: division by 0"});
    if (g.depth) {
      char place[16];
      std::snprintf(place, sizeof place, "0x%X", LineAddress(g.RecStopLine()));
      script += conditional(place, g.RecCondition());
      // A floating value counts as false (a condition needs an integer), said at the first of rec()'s
      // calls, not at the others: the program does not stop there.
      script += conditional("rec", "f0");
      once.push_back("Error: the condition \"f0\" counts as false: its value " +
                     cvalues::FloatShown(g.floats[0]) +
                     " is floating, and a condition needs an integer: compare it, as in (f0) != 0");
      for (int level : g.recStops)
        if (level >= 0) {
          stops += "G\nWAIT 300 ;s\nE n\nE twice\nE one\n";
          auto at = g.AtRecStop(level);
          expected.insert(expected.end(), at.begin(), at.end());
        }
    }
    script += conditional("done", g.DoneCondition()) + "BS again\n" + stops + "G\nWAIT 300 ;s\n";
    for (const auto &[expression, shown] : g.AtDone()) {
      script += "E " + expression + "\n";
      expected.push_back({expression, shown});
    }
    for (const auto &[expression, shown] : g.Conversions()) {
      script += "E " + expression + "\n";
      expected.push_back({expression, shown});
    }
    // A DEFINE symbol keeps the type of its value: unsigned, or refused where 32 bits do not hold it.
    for (size_t k = 0; k < g.scalars.size(); ++k) {
      const cvalues::Number &n = g.scalars[k];
      std::string name = "g" + std::to_string(k);
      if (n.Type().size == 4 && !n.Type().isSigned) {
        script += "DEFINE x" + std::to_string(k) + " = " + name + "\nE x" + std::to_string(k) + " > 0\n";
        expected.push_back({"x > 0", " =" + std::to_string(int(n.value != 0))});
      } else if (n.Type().size == 8 && (n.Type().isSigned ? n.value < INT32_MIN || n.value > INT32_MAX
                                                          : uint64_t(n.value) > UINT32_MAX)) {
        script += "DEFINE x" + std::to_string(k) + " = " + name + "\n";
        expected.push_back(
            {"DEFINE", "Error: the value " + n.Shown() + " needs 64 bits; here a value has 32"});
      }
    }
    char dump[48] = "";
    if (!memory.empty())
      std::snprintf(dump, sizeof dump, "DB 0x%X..0x%X\n", memory.begin()->first, memory.rbegin()->first);
    script += dump;
    for (const std::string &write : g.WriteCommands())
      script += write + "\n";
    for (bool copies : {false, true}) {
      if (copies)
        script += "G\nWAIT 300 ;s\n";
      for (const auto &[expression, shown] : g.AfterWrites(copies)) {
        script += "E " + expression + "\n";
        expected.push_back({expression, shown});
      }
    }
    testsupport::WriteFile(dir_ / "c.cmd", script + "EXIT\n");
    std::string wrong = Judge(expected, memory, sim.address, once);
    return wrong.empty() ? "" : wrong + "\n" + script;
  });
}

// Over more seeds: the program's file loaded into the fake target, whose memory then holds what the
// program wrote up to done (as sdcc's simulator leaves it), shows every global as the program assigned it.
TEST_F(TypedCValues, EveryTypeOfTheLoadedProgram) {
  if (FindOnPath("shc08").empty())
    GTEST_SKIP() << "shc08 is not installed: the memory the program writes is not known";
  fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", dir_ / "faketarget.tgt");
  RunSeeds<Typed>({3, 4, 5}, [&](const Typed &g) -> std::string {
    std::map<uint32_t, uint32_t> memory;
    std::string failed = Build(g, "", memory);
    if (!failed.empty())
      return failed;
    return OnFakeTarget(g.AtDone(), memory);
  });
}

// ---- Integer constants ----

using cvalues::Constants;

class ConstantCValues : public GeneratedCValues {
protected:
  // Compiles the program as an ELF file (`c.elf`) and, for sdcc's simulator, as Intel HEX, for the MCU
  // 0xC20 with RAM up to 0x7FF; the memory of its variables as sdcc's simulator leaves it at done (none
  // without the simulator). An empty text when all went well, else what failed.
  std::string Build(const Constants &g, const std::string &device, std::map<uint32_t, uint32_t> &memory) {
    fs::remove(dir_ / "c.bpt"); // the breakpoints of the program before are not this one's
    return CompileAndSimulate(
        g.Source(), " --code-loc 0xE000 --data-loc 0x80 --stack-loc 0x7FF --xram-loc 0x100", device, memory);
  }
};

// On the simulated station, after a real LOAD: breakpoints whose conditions compare the program's long long
// with constants stop where C's comparison holds, as often as the program counted; at done E shows every
// constant as C types it (a hexadecimal or octal one from 2^31 to 2^32 - 1 an unsigned int, a decimal one a
// long long), judged against what the program computed of it, and the memory is sdcc's simulator's. WL and
// DEFINE take a constant by its value where 32 bits hold it, and refuse it where they do not.
TEST_F(ConstantCValues, ConstantsAreCsInExpressionsConditionsAndCommands) {
  harness::TcpSim sim({"--modifier", "16", "--probe", "0xC20"});
  Prepare("true", sim.address);
  testsupport::WriteFile(dir_ / "MEM/00C20V00.MEM", cvalues::kTypedPersonality);
  RunSeeds<Constants>({1, 2}, [&](const Constants &g) -> std::string {
    std::map<uint32_t, uint32_t> memory;
    std::string failed = Build(g, sim.address, memory);
    if (!failed.empty())
      return failed;
    std::string script = "SET kobrin\nLOAD c.elf\n";
    for (size_t n = 0; n < g.conditions.size(); ++n)
      script += "BS c" + std::to_string(n) + " P E;cond=\"" + g.ConditionText(n) + "\" E;\n";
    script += "BS done\n";
    Constants::Lines expected;
    for (int at : g.Stops()) {
      script += "G\nWAIT 300 ;s\nE at\n";
      expected.push_back({"at", " =" + std::to_string(at)});
    }
    script += "G\nWAIT 300 ;s\n";
    for (const auto &[expression, shown] : g.AtDone()) {
      script += "E " + expression + "\n";
      expected.push_back({expression, shown});
    }
    char dump[48] = "";
    if (!memory.empty())
      std::snprintf(dump, sizeof dump, "DB 0x%X..0x%X\n", memory.begin()->first, memory.rbegin()->first);
    script += dump;
    auto [commands, lines] = g.Commands();
    for (const std::string &command : commands)
      script += command + "\n";
    expected.insert(expected.end(), lines.begin(), lines.end());
    testsupport::WriteFile(dir_ / "c.cmd", script + "EXIT\n");
    std::string wrong = Judge(expected, memory, sim.address);
    return wrong.empty() ? "" : wrong + "\n" + script;
  });
}

// Over more seeds: the program's file loaded into the fake target, whose memory then holds what the
// program computed (as sdcc's simulator leaves it at done), shows every constant as the program has it.
TEST_F(ConstantCValues, ConstantsOfTheLoadedProgram) {
  if (FindOnPath("shc08").empty())
    GTEST_SKIP() << "shc08 is not installed: what the program computes is not known";
  fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", dir_ / "faketarget.tgt");
  RunSeeds<Constants>({3, 4, 5, 6}, [&](const Constants &g) -> std::string {
    std::map<uint32_t, uint32_t> memory;
    std::string failed = Build(g, "", memory);
    if (!failed.empty())
      return failed;
    return OnFakeTarget(g.AtDone(), memory);
  });
}

} // namespace
