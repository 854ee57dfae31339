// The debugger program itself (tervala -C) on the simulated station through the whole chain: command files
// that the target plays while it connects or loads (startup.cmd, reset.cmd, preload.cmd, postload.cmd) and
// that end the session or name a target, and a program for another processor than the station's MCU.
#include "tervalachain.h"

#include <random>
#include <regex>

#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "debugger/targets/common/tests/programs.h"

namespace {

using harness::WaitUntil;

using SessionChain = stationtest::TervalaChain;

constexpr char kRefused[] =
    "the target cannot be replaced while it connects, resets or runs a command of its own";

// EXIT in a file that the target plays while it connects closes the session once SET has returned, and CLOSE
// closes the target then; SET in such a file cannot take the target away under the connect and says so.
// Around a load, EXIT in preload.cmd ends the session before anything is loaded, and SET there or in
// postload.cmd replaces the target, which is not busy then.
TEST_F(SessionChain, CommandFilesThatEndTheSessionOrNameATarget) {
  struct Case {
    const char *file, *line;
    bool load;    // the script loads the example
    int status;   // of the debugger
    bool goesOn;  // the script's line after SET (and LOAD) runs
    bool refused; // the SET inside is refused
  };
  const Case cases[] = {
      {"reset.cmd", "EXIT", false, 0, false, false},
      {"startup.cmd", "EXIT", false, 0, false, false},
      {"reset.cmd", "SET kobrin", false, 1, true, true},
      {"startup.cmd", "SET kobrin", false, 1, true, true},
      {"startup.cmd", "CLOSE Target", false, 0, true, false},
      {"preload.cmd", "EXIT", true, 0, false, false},
      {"postload.cmd", "EXIT", true, 0, false, false},
      {"preload.cmd", "SET kobrin", true, 0, true, false},
      {"postload.cmd", "SET kobrin", true, 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    for (const char *name : {"reset.cmd", "preload.cmd", "postload.cmd"})
      std::filesystem::remove(dir_ / name);
    testsupport::WriteFile(dir_ / "startup.cmd", "PRINTF(\"startup played\\n\")\n");
    testsupport::WriteFile(dir_ / c.file, std::string(c.line) + "\n");
    auto run = Tervala(std::string("SET kobrin\n") + (c.load ? "LOAD demo.abs\n" : "") +
                       "PRINTF(\"script goes on\\n\")\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(run.out.find("script goes on") != std::string::npos, c.goesOn) << run.out;
    EXPECT_EQ((run.out + run.err).find(kRefused) != std::string::npos, c.refused) << run.out << run.err;
    EXPECT_EQ(run.err.find("Loading failed"), std::string::npos) << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
}

// A Pindar program on a SOLVO whose MCU has a Corla: the load stops with a message naming both processors,
// the station keeps its Corla plug-in, and the session goes on. Nothing of the file reached the station:
// the program loaded before stays with its symbols and its breakpoint, and runs to it.
TEST_F(SessionChain, AProgramForAnotherProcessorIsNotLoaded) {
  ASSERT_EQ(programs::Build(dir_.path(), "pindar", "apindar"), "");
  uint32_t main = programs::MapAddress(testsupport::ReadFile(dir_ / "demo.map"), "main");
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nLOAD pindar.abs\nBD\nE main ;X\nG\nWAIT 50 ;s\n"
                     "RD\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err)
                .find("Error: pindar.abs is for the pindar processor, but the target's MCU (Id 3C4) has the "
                      "corla processor: load a program built for the corla\n"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.err.find("Loading failed"), std::string::npos) << run.err;
  // RD shows the Corla's registers, at main.
  EXPECT_NE(run.out.find(" IX=0x"), std::string::npos) << run.out;
  char line[64];
  std::snprintf(line, sizeof line, "!BD\nmain 0x%x P\n", main);
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  std::snprintf(line, sizeof line, "!E main ;X\n =%X\n", main);
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nBreakpoint\n"), std::string::npos) << run.out;
  std::snprintf(line, sizeof line, "\nPC=0x%X ", main);
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

// A banked program loaded before the station knows its page window (no BankWindow): the load is refused
// before anything is written, so that the program loaded before keeps its code (the banked one's unpaged
// code lies at the same address), its symbols and its breakpoint, and runs to it.
TEST_F(SessionChain, ABankedProgramWithoutItsPageWindowWritesNothing) {
  ASSERT_EQ(programs::Build(dir_.path(), "banked", "acorla", "-Mb"), "");
  uint32_t main = programs::MapAddress(testsupport::ReadFile(dir_ / "demo.map"), "main");
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nLOAD banked.abs\nBD\nDB 0xC000..0xC003\nG\n"
                     "WAIT 50 ;s\nRD\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err)
                .find("Elf-Loader: Error while writing to 308000..308002: the addresses lie in pages beyond "
                      "0xFFFF, and the target knows no page window."),
            std::string::npos)
      << run.out << run.err;
  EXPECT_NE(run.out.find("\nC000: CF 10 FF 79 "), std::string::npos) << run.out;
  char line[64];
  std::snprintf(line, sizeof line, "!BD\nmain 0x%x P\n", main);
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nBreakpoint\n"), std::string::npos) << run.out;
  std::snprintf(line, sizeof line, "\nPC=0x%X ", main);
  EXPECT_NE(run.out.find(line), std::string::npos) << run.out;
}

// demo.abs with one header field damaged, an assembler's object and an ORG program's absolute file: each
// LOAD says what the file is and what to do, once, and writes nothing. SREC says what LOAD says of a folder,
// an empty file and a record whose checksum is wrong (with its line), in the command file's form, and
// writes nothing of a damaged file; the twin's end record without an entry leaves the program counter.
TEST_F(SessionChain, RefusedFilesSayWhatTheyAreAndWhatToDo) {
  std::string abs = testsupport::ReadFile(dir_ / "demo.abs");
  auto damage = [&](const char *name, size_t at, const std::string &bytes) {
    std::string damaged = abs;
    damaged.replace(at, bytes.size(), bytes);
    testsupport::WriteFile(dir_ / name, damaged);
  };
  damage("d_shentsize.abs", 46, std::string("\0\3", 2));
  damage("d_shstrndx.abs", 50, "\x7F\xFF");
  damage("d_shnum.abs", 48, "\xFF\xFF");
  uint32_t shnum = uint8_t(abs[48]) << 8 | uint8_t(abs[49]);
  testsupport::WriteFile(dir_ / "org.asm", "        ORG $C000\nStart:  LDAA #5\n        BRA Start\n"
                                           "        ORG $FFFE\n        DC.W Start\n");
  testsupport::WriteFile(dir_ / "obj.asm", "        XDEF f\nCode:   SECTION\nf:      RTS\n");
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  options.env["XDG_CONFIG_HOME"] = dir_.path();
  for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS"})
    options.env[key] = std::nullopt;
  auto org = testsupport::RunProgram(testsupport::BinPath("acorla"), {"-FA2", "org.asm"}, options);
  ASSERT_EQ(org.status, 0) << org.out << org.err;
  auto obj = testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "obj.asm"}, options);
  ASSERT_EQ(obj.status, 0) << obj.out << obj.err;
  // The twin: S0, the code at 0xC000, the reset vector, S9 without an entry; the vector's checksum spoilt.
  std::string records = testsupport::ReadFile(dir_ / "org.SX");
  size_t vector = records.find('\n', records.find('\n') + 1) + 1, end = records.find('\n', vector);
  ASSERT_NE(end, std::string::npos) << records;
  ASSERT_EQ(records.substr(vector, 8), "S105FFFE") << records;
  std::string bad = records;
  bad.replace(end - 2, 2, bad.substr(end - 2, 2) == "00" ? "01" : "00");
  testsupport::WriteFile(dir_ / "badck.SX", bad);
  testsupport::WriteFile(dir_ / "empty.SX", "");
  std::filesystem::create_directory(dir_ / "dir.SX");
  char main[16];
  std::snprintf(main, sizeof main, "0x%X",
                programs::MapAddress(testsupport::ReadFile(dir_ / "demo.map"), "main"));

  auto run =
      Tervala("SET kobrin\nLOAD demo.abs\nDB 0xC000..0xC003\nLOAD d_shentsize.abs\nLOAD d_shstrndx.abs\n"
              "LOAD d_shnum.abs\nLOAD obj.o\nLOAD org.abs\nSREC dir.SX\nSREC empty.SX\nSREC badck.SX\n"
              "DB 0xC000..0xC003\nBS main\nG\nWAIT 50 ;s\nSREC org.SX\nDB 0xC000..0xC003\nRD\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  std::string all = run.out + run.err;
  for (const std::string &reason :
       {std::string("Error: d_shentsize.abs is a damaged ELF file: e_shentsize is 3, not 40 (the size of a "
                    "section header); "
                    "link or assemble it again\n"),
        "Error: d_shstrndx.abs is a damaged ELF file: e_shstrndx is 32767, beyond the " +
            std::to_string(shnum) + " sections; link or assemble it again\n",
        std::string(
            "Error: d_shnum.abs is a damaged ELF file: e_shnum is 65535: its section headers at e_shoff "),
        std::string(
            "Error: obj.o is a relocatable object, not a program: link it, then LOAD the absolute file the "
            "linker writes\n"),
        std::string("Error: no loadable segments in org.abs; load its S-record twin with SREC org.SX\n"),
        std::string("Error: cannot read dir.SX: Is a directory\n"), std::string("Error: empty.SX is empty\n"),
        std::string("Error: Checksum error in line 3 of badck.SX\n")}) {
    size_t at = all.find(reason);
    EXPECT_NE(at, std::string::npos) << reason << "\n" << all;
    EXPECT_EQ(all.find(reason, at + 1), std::string::npos) << reason << "\n" << all;
  }
  for (const char *jargon :
       {"no loader takes", "ReadSectHeaderTab", "illegal ELF header", "Read String Table",
        "ReadProgHeaderTab", "file not found", "unknown file format", "damaged record"})
    EXPECT_EQ(all.find(jargon), std::string::npos) << jargon << "\n" << all;
  // Each failure in the command file's form, at its line: five LOADs, three SRECs.
  for (int line = 4; line <= 11; ++line) {
    std::regex form("Error in command file! Line " + std::to_string(line) +
                    ", file [^\\n]*session.cmd: Loading failed\n");
    EXPECT_TRUE(std::regex_search(run.err, form)) << line << "\n" << run.err;
  }
  // The damaged twin wrote nothing: the example's first bytes are there, as after its load.
  size_t first = run.out.find("\nC000: "), second = run.out.find("\nC000: ", first + 1),
         third = run.out.find("\nC000: ", second + 1);
  ASSERT_NE(third, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(second, 18), run.out.substr(first, 18)) << run.out;
  // The program before ran to its breakpoint; the twin loads the ORG code and leaves the PC there.
  EXPECT_NE(run.out.find("\nBreakpoint\n"), std::string::npos) << all;
  EXPECT_EQ(run.out.substr(third, 18), "\nC000: 86 05 20 FC") << run.out;
  EXPECT_NE(run.out.find(std::string("\nPC=") + main + " ", third), std::string::npos) << run.out;
}

// The example as GNU objcopy writes it in Intel HEX: its data records, the start address record (type 03)
// of its entry and the end record. LOAD and SREC write the bytes and start the program at the start record's
// address; a start record of the wrong length or with a wrong checksum refuses the file with its line, and
// nothing of it is written.
TEST_F(SessionChain, AnIntelHexFileOfObjcopyLoadsAndStartsAtItsStartAddress) {
  if (testsupport::FindOnPath("m68hc11-objcopy").empty())
    GTEST_SKIP() << "m68hc11-objcopy (GNU binutils for m68hc1x) is not installed";
  testsupport::RunOptions options;
  options.cwd = dir_.path();
  auto made = testsupport::RunProgram(testsupport::FindOnPath("m68hc11-objcopy"),
                                      {"-O", "ihex", "demo.abs", "demo.hex"}, options);
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const std::string hex = testsupport::ReadFile(dir_ / "demo.hex");
  const std::string start = ":040000030000C00039"; // CS 0000, IP C000: the entry _Startup
  size_t at = hex.find(start);
  ASSERT_NE(at, std::string::npos) << hex;
  const std::string line = std::to_string(std::count(hex.begin(), hex.begin() + at, '\n') + 1);
  struct Damaged {
    const char *name, *record, *why;
  };
  const Damaged damaged[] = {
      {"length.hex", ":030000030000C03A", "Record of type 03 (start segment address) with 3 data bytes"},
      {"checksum.hex", ":040000030000C0003A", "Checksum error"},
      {"linear.hex", ":02000005C00039", "Record of type 05 (start linear address) with 2 data bytes"},
  };
  const std::string dump = "DB 0xC000..0xC03F\n", clear = "WB 0xC000..0xC03F 0\n";
  std::string script = "SET kobrin\nRS PC=0x1234\nLOAD demo.hex\nRD\n" + dump + clear +
                       "RS PC=0x1234\nSREC demo.hex\nRD\n" + dump + clear;
  for (const Damaged &d : damaged) {
    testsupport::WriteFile(dir_ / d.name, std::string(hex).replace(at, start.size(), d.record));
    script += std::string("LOAD ") + d.name + "\n";
  }
  auto run = Tervala(script + dump + "EXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err; // the refused files
  std::string all = run.out + run.err;
  EXPECT_EQ(all.find("Bad record"), std::string::npos) << all;
  for (const Damaged &d : damaged)
    EXPECT_NE(all.find(std::string("Hex Loader: ") + d.why + " in line " + line + " of " + d.name),
              std::string::npos)
        << d.name << "\n"
        << all;
  // Both loads started the program at C000, which no reset put there; LOAD said that the records bring no
  // names.
  for (const char *command :
       {"!LOAD demo.hex\nWarning: demo.hex has no names: Intel HEX records carry the code alone",
        "!SREC demo.hex\n"}) {
    size_t loaded = run.out.find(command);
    ASSERT_NE(loaded, std::string::npos) << command << run.out;
    EXPECT_EQ(run.out.compare(run.out.find("PC=", loaded), 10, "PC=0xC000 "), 0) << command << run.out;
  }
  // The bytes after LOAD and after SREC are the linked program's; the refused files wrote none.
  std::map<uint32_t, uint8_t> image = fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / "demo.SX"));
  std::vector<std::map<uint32_t, uint8_t>> dumps;
  for (size_t from = run.out.find("!" + dump); from != std::string::npos;
       from = run.out.find("!" + dump, from + 1))
    dumps.push_back(programs::DumpBytes(run.out.substr(from, run.out.find("\n!", from + 1) - from)));
  ASSERT_EQ(dumps.size(), 3u) << run.out;
  for (auto [address, byte] : image) {
    if (address < 0xC000 || address > 0xC03F)
      continue;
    EXPECT_EQ(dumps[0][address], byte) << std::hex << address;
    EXPECT_EQ(dumps[1][address], byte) << std::hex << address;
    EXPECT_EQ(dumps[2][address], 0) << std::hex << address;
  }
}

// An entry that the program counter cannot hold, on a Corla without a page window: an Intel HEX start record
// of C001E (CS C000, IP 001E) or of 1C000, an S8 end record of 1C000. LOAD and SREC refuse the file with the
// record's line and the entry, write nothing, and leave the PC where it was, not at the entry cut to 16 bits.
TEST_F(SessionChain, AnEntryBeyondTheTargetsAddressesRefusesTheFile) {
  struct Case {
    const char *name, *text, *why;
  };
  const Case cases[] = {
      {"segment.hex", ":03C00000CF10FF5F\n:04000003C000001E1B\n:00000001FF\n",
       "line 2 of segment.hex gives the entry C001E"},
      {"linear.hex", ":03C00000CF10FF5F\n:040000050001C00036\n:00000001FF\n",
       "line 2 of linear.hex gives the entry 1C000"},
      {"far.SX", "S106C000CF10FF5B\nS80401C0003A\n", "line 2 of far.SX gives the entry 1C000"},
  };
  std::string script = "SET kobrin\nWB 0xC000..0xC002 0\n";
  for (const Case &c : cases) {
    testsupport::WriteFile(dir_ / c.name, c.text);
    script += std::string("RS PC=0x1234\nLOAD ") + c.name + "\nRD PC\nSREC " + c.name + "\nRD PC\n";
  }
  auto run = Tervala(script + "DB 0xC000..0xC002\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::string all = run.out + run.err;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    size_t first = all.find(c.why);
    ASSERT_NE(first, std::string::npos) << all;
    EXPECT_NE(all.find(c.why, first + 1), std::string::npos) << all; // by SREC as by LOAD
  }
  size_t pc = 0, shown = 0;
  while ((pc = run.out.find("!RD PC\n", pc)) != std::string::npos) {
    pc += 7;
    EXPECT_EQ(run.out.compare(pc, 10, "PC=0x1234 "), 0) << run.out;
    ++shown;
  }
  EXPECT_EQ(shown, 6u) << run.out;
  EXPECT_NE(run.out.find("C000: 00 00 00 "), std::string::npos) << run.out;
}

// COMDEV may name the station by a host name and its port, as a user writes "localhost:<port>": the debugger
// reaches it over TCP like "127.0.0.1:<port>" and loads the program. With nothing listening there, the
// message leads with the server log's reason, once: no serial kind takes the address for a device, not even
// the kind of the station found before, which the project keeps.
TEST_F(SessionChain, AStationNamedByAHostNameAndPortIsReachedOverTcp) {
  harness::TcpSim sim({"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"});
  const std::string port = sim.address.substr(sim.address.find(':') + 1);
  testsupport::WriteFile(dir_ / "session.cmd", "SET kobrin\nLOAD demo.abs\nRD PC\nEXIT\n");
  auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"},
                                     StationOptions("localhost:" + port));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("SOLVO ready"), std::string::npos) << run.out << run.err;
  EXPECT_NE(run.out.find("!RD PC\nPC=0xC000 "), std::string::npos) << run.out << run.err;

  auto none =
      testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, StationOptions("localhost:1"));
  EXPECT_FALSE(none.timedOut);
  EXPECT_EQ(none.status, 1) << none.out << none.err;
  const std::string all = none.out + none.err;
  const std::string reason = harness::SaidFor("hallet") +
                             "the station at 'localhost:1' (TCP) could not be reached: connection refused";
  const size_t log = all.find("/tarsk-launcher.log):\n");
  ASSERT_NE(log, std::string::npos) << all;
  EXPECT_EQ(all.compare(log + 22, reason.size(), reason), 0) << all;
  EXPECT_EQ(all.find(reason, log + 22 + reason.size()), std::string::npos) << all;
  EXPECT_EQ(all.find("serial device"), std::string::npos) << all;
}

// A COMDEV in project.ini (Target > Communication... writes it there, and the shell's New "From Current
// Project" copies it with the project) overrides the one of default.env: when the station it names holds
// another MCU than MCUID says, the message names that station and where its address came from, not only
// the MCU-Id.
TEST_F(SessionChain, AnMcuIdThatDiffersNamesTheStationAndWhereItsAddressCameFrom) {
  harness::TcpSim corla({"--modifier", "16", "--probe", "0x3C4"});
  harness::TcpSim pindar({"--modifier", "16", "--probe", "0xC20"});
  testsupport::WriteFile(dir_ / "default.env", "COMDEV=" + pindar.address + "\n");
  testsupport::WriteFile(dir_ / "project.ini", "[Norvane Tarsk]\nCOMDEV=" + corla.address + "\n");
  testsupport::WriteFile(dir_ / "session.cmd", "SET kobrin\nEXIT\n");
  testsupport::RunOptions options = StationOptions(pindar.address, "0xC20");
  options.env["COMDEV"] = std::nullopt;
  auto run = testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, options);
  EXPECT_FALSE(run.timedOut);
  EXPECT_NE(run.err.find(
                "tervala: MCUID=0xC20 differs from the MCU-Id 0x3C4 that the FENNICKA at '" + corla.address +
                "' (COMDEV in [Norvane Tarsk] of project.ini, over COMDEV=" + pindar.address +
                " of default.env) reports for the MCU on its probe; set MCUID=0x3C4, or COMDEV to the "
                "station of MCU-Id 0xC20\n"),
            std::string::npos)
      << run.err;
}

// A COMDEV that project.ini gives over the session's own names, when nothing answers there, the file it came
// from: the address in the message is not the one the user set (an earlier window session wrote it).
TEST_F(SessionChain, AStationAddressOfTheProjectThatDoesNotAnswerSaysWhereItCameFrom) {
  harness::TcpSim live({"--modifier", "16", "--probe", "0x3C4"});
  testsupport::WriteFile(dir_ / "project.ini", "[Norvane Tarsk]\nCOMDEV=127.0.0.1:1\n");
  testsupport::WriteFile(dir_ / "session.cmd", "SET kobrin\nLOAD demo.abs\nEXIT\n");
  auto run =
      testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, StationOptions(live.address));
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE((run.out + run.err)
                .find("Error: no target is connected: no station answered on '127.0.0.1:1' (COMDEV in "
                      "[Norvane Tarsk] of project.ini, over COMDEV=" +
                      live.address + " of the environment)"),
            std::string::npos)
      << run.out << run.err;
  // The session's own address alone is said as it was.
  std::filesystem::remove(dir_ / "project.ini");
  auto none =
      testsupport::RunProgram(dir_ / "tervala", {"-C", dir_ / "session.cmd"}, StationOptions("127.0.0.1:1"));
  EXPECT_EQ(none.status, 1) << none.out << none.err;
  EXPECT_NE((none.out + none.err).find("no station answered on '127.0.0.1:1'\n"), std::string::npos)
      << none.out << none.err;
}

// MCUID mistakes on the station: a value that is no MCU-Id is refused with one message that names it and
// gives the station's examples, and nothing asks for an MCU or says after it that the Id is missing; unset,
// the only message is that there is no MCU list to choose from. The station connects without an MCU and the
// session goes on to its end with status 1.
TEST_F(SessionChain, AMistakenMcuIdIsSaidOnceWithTheStationsExamples) {
  struct Case {
    std::optional<std::string> mcuId;
    const char *message;
  };
  const Case cases[] = {
      {"3C4", "tervala: MCUID=3C4 is not an MCU-Id: write the Id as a whole number, in hexadecimal with 0x "
              "(MCUID=0x3C4 for a Corla, MCUID=0xC20 for a Pindar); it is ignored\n"},
      {"0x8C20", "tervala: MCUID=0x8C20 is not an MCU-Id: the Ids go from 0x1 to 0x7FFF (MCUID=0x3C4 for a "
                 "Corla, MCUID=0xC20 for a Pindar); it is ignored\n"},
      {std::nullopt, "tervala: No MCU definition file found (FENNEMCU.INI): set MCUID to the MCU's Id "
                     "(MCUID=0x3C4 for a Corla, MCUID=0xC20 for a Pindar), or name the list in the key Path "
                     "of the section [FENNEMCU] of RAVUZUDE.INI beside the debugger\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mcuId.value_or("unset"));
    auto run =
        Tervala("SET kobrin\nPRINTF(\"script goes on\\n\")\nEXIT\n", std::string(), {{"MCUID", c.mcuId}});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    std::string messages; // the debugger's own lines, without notices of the libraries it uses
    for (size_t at = run.err.find("tervala: "); at != std::string::npos;
         at = run.err.find("tervala: ", at + 1))
      messages += run.err.substr(at, run.err.find('\n', at) + 1 - at);
    EXPECT_EQ(messages, c.message) << run.err;
    EXPECT_NE(run.out.find("SOLVO ready\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("script goes on\n"), std::string::npos) << run.out;
  }
}

// Without an MCU-Id the station's processor is not known: LOAD says that no MCU is set and how to name it,
// with the Id that the station reports for its probe where it reports one; SETMCUID then lets the program in.
TEST_F(SessionChain, WithoutAnMcuIdLoadSaysHowToNameTheMcu) {
  struct Case {
    const char *probe, *advice;
  };
  const Case cases[] = {
      {"0x3C4",
       "name it with SETMCUID 0x3C4, the Id that the SOLVO reports for the MCU on its probe, or start "
       "the debugger with MCUID=0x3C4\n"},
      {"0", "name it with SETMCUID and the MCU's Id (SETMCUID 0x3C4 for a Corla, SETMCUID 0xC20 for a "
            "Pindar), or start the debugger with MCUID set to it\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.probe);
    probe_ = c.probe;
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nSETMCUID 0x3C4\nLOAD demo.abs\nRD\nEXIT\n", std::string(),
                       {{"MCUID", std::nullopt}});
    EXPECT_FALSE(run.timedOut);
    std::string all = run.out + run.err;
    EXPECT_NE(
        all.find("Error: demo.abs is for the corla processor, but no MCU is set: " + std::string(c.advice)),
        std::string::npos)
        << all;
    EXPECT_EQ(all.find("(Id 000)"), std::string::npos) << all;
    // Named, the MCU takes the program, which starts at its entry.
    size_t named = run.out.find("!SETMCUID 0x3C4\n");
    ASSERT_NE(named, std::string::npos) << run.out;
    EXPECT_NE(run.out.find("PC=0xC000 ", named), std::string::npos) << all;
    EXPECT_EQ(run.err.find("Loading failed", run.err.find("Loading failed") + 1), std::string::npos)
        << run.err;
  }
}

// A station refused as the maker's simulator is not connected: every command that needs the target says so
// with what the station is, as when no station answers, and none tries the station.
TEST_F(SessionChain, AStationRefusedAsASimulatorIsNotConnected) {
  modifier_ = "12";
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nRD\nDB 0x1000\nG\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  std::string all = run.out + run.err;
  EXPECT_NE(all.find("Simulator not supported"), std::string::npos) << all;
  const std::regex said(
      "Error: no target is connected: the station on '127\\.0\\.0\\.1:\\d+' is a simulator, "
      "which is not supported: start stationsim with --modifier 2, 16 or 1\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(all.begin(), all.end(), said), std::sregex_iterator()), 4)
      << all;
  for (const char *wrong : {"Error while writing", "????", "??", "START Failed"})
    EXPECT_EQ(all.find(wrong), std::string::npos) << wrong << "\n" << all;
}

// The connect says what the station is: an XSOLVO is ready as the other kinds are, and a station whose
// modifier names no kind is not connected, which the session's status and every command that needs the
// target say, with the modifier.
TEST_F(SessionChain, TheConnectSaysWhatTheStationIs) {
  struct Case {
    const char *modifier;
    int status;
    std::vector<std::string> said; // regular expressions, each said once
  };
  const Case cases[] = {
      {"48", 0, {"\nXSOLVO detected\n", "\nXSOLVO ready\n"}},
      {"97",
       1,
       {"Target not recognized: the station reports the modifier 97, which names no station kind this "
        "debugger knows\n",
        "Target not ready or not connected on '127\\.0\\.0\\.1:\\d+'",
        "Line 2 Column 1, file [^\n]*session\\.cmd: Error: no target is connected: the station on "
        "'127\\.0\\.0\\.1:\\d+' reports the modifier 97, which names no station kind this debugger knows\n",
        "!RD\nError: no target is connected: the station on '127\\.0\\.0\\.1:\\d+' reports the modifier "
        "97, which names no station kind this debugger knows\n"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modifier);
    modifier_ = c.modifier;
    auto run = Tervala(c.status ? "SET kobrin\nLOAD demo.abs\nRD\nEXIT\n" : "SET kobrin\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    std::string all = run.out + run.err;
    for (const std::string &said : c.said) {
      const std::regex form(said);
      EXPECT_EQ(std::distance(std::sregex_iterator(all.begin(), all.end(), form), std::sregex_iterator()), 1)
          << said << "\n"
          << all;
    }
    EXPECT_EQ(all.find("Exception"), std::string::npos) << all;
  }
}

// Files that no target of this MCU can take, each refused by LOAD or SREC with one message naming the file
// and what is wrong, in the command file's form, writing nothing: demo.abs with an ELF header of another
// byte order, a spoilt magic, another e_type or a machine of no known family, or a Pindar program's machine
// (71, as C compilers write it) on the station's Corla; records beyond the Corla's 16-bit addresses, a
// count record that disagrees with the data records before it, a record type that does not exist, and a start
// or end record whose entry lies beyond those addresses.
TEST_F(SessionChain, FilesForNoProgramOfThisTargetWriteNothing) {
  std::string abs = testsupport::ReadFile(dir_ / "demo.abs");
  ASSERT_EQ(abs.substr(16, 4), std::string("\0\2\0\x35", 4)); // an executable for machine 53
  struct Case {
    const char *command, *file;
    std::string text; // demo.abs changed at `at` when empty
    size_t at;
    std::string bytes, reason;
  };
  const Case cases[] = {
      {"LOAD", "lsb.abs", "", 5, "\1",
       "Error: lsb.abs is a damaged ELF file: EI_DATA is 1 (little-endian), but the header is big-endian "
       "(EI_DATA 2), as the Corla's, the Pindar's and the Sabik's files are; link or assemble it again\n"},
      {"LOAD", "mag.abs", "", 1, "X",
       "Error: mag.abs is a damaged ELF file: its magic is 7F 58 4C 46, not 7F 45 4C 46 (0x7F and \"ELF\"); "
       "link or assemble it again\n"},
      {"LOAD", "dyn.abs", "", 17, "\3",
       "Error: dyn.abs is not a program: its e_type is 3 (a shared object), not 2 (an executable); LOAD the "
       "absolute file the linker writes\n"},
      {"LOAD", "core.abs", "", 17, "\4",
       "Error: core.abs is not a program: its e_type is 4 (a core file), not 2 (an executable); LOAD the "
       "absolute file the linker writes\n"},
      {"LOAD", "m62.abs", "", 19, "\x3E",
       "Error: m62.abs is for no processor this debugger knows: its e_machine is 62 (a Corla program has 53, "
       "a Pindar program 71 or 19720, a Sabik program 19717); link it for the target's processor\n"},
      {"LOAD", "m0.abs", "", 19, std::string(1, '\0'),
       "Error: m0.abs is for no processor this debugger knows: its e_machine is 0 ("},
      {"LOAD", "m71.abs", "", 19, "\x47",
       "Error: m71.abs is for the pindar processor, but the target's MCU (Id 3C4) has the corla processor: "
       "load a program built for the corla\n"},
      {"SREC", "s2hi.SX", "S107100001020304DE\nS206012000AABB73\nS903C0003C\n", 0, "",
       "Error: the record in line 2 of s2hi.SX holds bytes at 12000..12001, beyond the target's last address "
       "FFFF. A banked program needs its page window"},
      {"LOAD", "s2hi.SX", "S107100001020304DE\nS206012000AABB73\nS903C0003C\n", 0, "",
       "Hex Loader: the record in line 2 of s2hi.SX holds bytes at 12000..12001, beyond the target's last "
       "address FFFF"},
      {"SREC", "wrap.SX", "S107FFFE1122334451\n", 0, "",
       "Error: the record in line 1 of wrap.SX holds bytes at FFFE..10001, beyond the target's last address "
       "FFFF"},
      {"LOAD", "wrap.SX", "S107FFFE1122334451\n", 0, "",
       "Hex Loader: the record in line 1 of wrap.SX holds bytes at FFFE..10001, beyond the target's last "
       "address FFFF"},
      {"LOAD", "s5.SX", "S10510000102E7\nS5030007F5\nS9030000FC\n", 0, "",
       "Hex Loader: Record count error in line 2 of s5.SX: its S5 record counts 7 data records, but the file "
       "has 1 "
       "before it: it is cut or damaged\n"},
      {"SREC", "s5.SX", "S10510000102E7\nS5030007F5\nS9030000FC\n", 0, "",
       "Error: Record count error in line 2 of s5.SX: its S5 record counts 7 data records, but the file has "
       "1 before it: it is cut or damaged\n"},
      {"LOAD", "s4.SX", "S104100031BA\nS4030000FC\nS9030000FC\n", 0, "",
       "Hex Loader: Record of the unknown type S4 in line 2 of s4.SX\n"},
      {"SREC", "s4.SX", "S104100031BA\nS4030000FC\nS9030000FC\n", 0, "",
       "Error: Record of the unknown type S4 in line 2 of s4.SX\n"},
      // An entry that the program counter cannot take: a start record's linear address or segment and
      // offset, and an end record's address, each beyond 0xFFFF.
      {"LOAD", "st05.hex", ":02100000AABB89\n:040000050001C00B2B\n:00000001FF\n", 0, "",
       "Hex Loader: the record in line 2 of st05.hex gives the entry 1C00B, beyond the target's last address "
       "FFFF\n"},
      {"SREC", "st03.hex", ":02100000AABB89\n:040000031000C00B1E\n:00000001FF\n", 0, "",
       "Error: the record in line 2 of st03.hex gives the entry 1C00B, beyond the target's last address "
       "FFFF\n"},
      {"LOAD", "s8hi.SX", "S1051000AABB85\nS80401C00B2F\n", 0, "",
       "Hex Loader: the record in line 2 of s8hi.SX gives the entry 1C00B, beyond the target's last address "
       "FFFF\n"},
      {"SREC", "s8hi.SX", "S1051000AABB85\nS80401C00B2F\n", 0, "",
       "Error: the record in line 2 of s8hi.SX gives the entry 1C00B, beyond the target's last address "
       "FFFF\n"},
  };
  std::string script = "SET kobrin\nLOAD demo.abs\nWB 0x1000..0x100F 0xEE\nWB 0xC000..0xC00F 0xEE\n";
  for (const Case &c : cases) {
    std::string text = c.text;
    if (text.empty())
      text = abs.substr(0, c.at) + c.bytes + abs.substr(c.at + c.bytes.size());
    testsupport::WriteFile(dir_ / c.file, text);
    script += std::string(c.command) + " " + c.file + "\n";
  }
  // The count record that agrees with its data records loads.
  testsupport::WriteFile(dir_ / "s5good.SX", "S10510000102E7\nS5030001FB\nS9030000FC\n");
  script += "DB 0x1000..0x1003\nDB 0xC000..0xC003\nSREC s5good.SX\nDB 0x1000..0x1003\nEXIT\n";
  auto run = Tervala(script);
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::string all = run.out + run.err;
  int line = 5;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.file);
    size_t at = all.find(c.reason);
    EXPECT_NE(at, std::string::npos) << c.reason << "\n" << all;
    EXPECT_EQ(all.find(c.reason, at + 1), std::string::npos) << c.reason << "\n" << all;
    std::regex form("Error in command file! Line " + std::to_string(line++) +
                    ", file [^\\n]*session.cmd: Loading failed\n");
    EXPECT_TRUE(std::regex_search(run.err, form)) << run.err;
  }
  for (const char *jargon :
       {"no loader takes", "not ELF", "e_version", "Error while downloading", "Error while writing"})
    EXPECT_EQ(all.find(jargon), std::string::npos) << jargon << "\n" << all;
  EXPECT_NE(run.out.find("\n1000: EE EE EE EE"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\nC000: EE EE EE EE"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\n1000: 01 02 EE EE"), std::string::npos) << run.out;
}

// Every LOAD that fails says why, once, and a loader that refuses a file another one takes says nothing: an
// S-record file loads without a word from the ELF loader. A file that cannot be read is named with the
// system's reason; an empty file, a cut absolute file and a record with a bad checksum say what is wrong.
// The program loaded before stays in the station and runs to a breakpoint at its address.
TEST_F(SessionChain, AFailedLoadSaysWhyAndTheProgramBeforeStaysUsable) {
  std::string abs = testsupport::ReadFile(dir_ / "demo.abs"),
              records = testsupport::ReadFile(dir_ / "demo.SX");
  testsupport::WriteFile(dir_ / "empty.abs", "");
  testsupport::WriteFile(dir_ / "cut.abs", abs.substr(0, 200));
  // The third record's checksum spoilt.
  size_t third = records.find('\n', records.find('\n') + 1) + 1, end = records.find('\n', third);
  ASSERT_NE(end, std::string::npos);
  std::string bad = records;
  bad.replace(end - 2, 2, bad.substr(end - 2, 2) == "00" ? "01" : "00");
  testsupport::WriteFile(dir_ / "bad.SX", bad);
  std::filesystem::create_directory(dir_ / "folder.abs");
  char main[16];
  std::snprintf(main, sizeof main, "0x%X",
                programs::MapAddress(testsupport::ReadFile(dir_ / "demo.map"), "main"));
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nLOAD demo.SX\nPRINTF(\"records loaded\\n\")\n"
                     "LOAD nosuch.abs\nLOAD folder.abs\nLOAD empty.abs\nLOAD cut.abs\nLOAD bad.SX\n"
                     "BS " +
                     std::string(main) + "\nG\nWAIT 50 ;s\nRD\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::string all = run.out + run.err;
  EXPECT_EQ(all.find("not ELF"), std::string::npos) << all;
  EXPECT_NE(
      run.out.find("!LOAD demo.SX\nWarning: demo.SX has no names: S-records carry the code alone, so the "
                   "program's procedures, variables and source lines are not known; LOAD its ELF file for "
                   "them (the linker's .abs, sdcc's --out-fmt-elf output)\n!PRINTF(\"records loaded\\n\")\n"),
      std::string::npos)
      << all;
  for (const char *reason :
       {"Error: cannot read nosuch.abs: No such file or directory\n",
        "Error: cannot read folder.abs: Is a directory\n", "Error: empty.abs is empty\n",
        "Error: cut.abs is a damaged ELF file: e_phnum is 6: its program headers at e_phoff "
        "0x34 run past the end of the file (200 bytes); link or assemble it again\n",
        "Hex Loader: Checksum error in line 3 of bad.SX"}) {
    size_t at = all.find(reason);
    EXPECT_NE(at, std::string::npos) << reason << "\n" << all;
    EXPECT_EQ(all.find(reason, at + 1), std::string::npos) << reason << "\n" << all;
  }
  size_t failed = 0;
  for (size_t at = run.err.find("Loading failed"); at != std::string::npos;
       at = run.err.find("Loading failed", at + 1))
    ++failed;
  EXPECT_EQ(failed, 5u) << run.err;
  EXPECT_NE(run.out.find("\nBreakpoint\n"), std::string::npos) << all;
  EXPECT_NE(run.out.find(std::string("\nPC=") + main + " "), std::string::npos) << all;
}

// Generated Corla programs with constants placed in RAM (where the debugger's LOAD writes them: no start-up
// code copies them), variables between them, a RAM segment's FILL and the fill of alignment gaps, and code
// and constants in ROM: a LOAD of the absolute file and a LOAD of its S-record twin write the same bytes,
// those the twin holds, and leave the rest as it was. The absolute file once left RAM's constants out.
TEST_F(SessionChain, AnAbsoluteFileAndItsTwinLoadTheSameBytes) {
  const std::string ram = "0x1000..0x10FF", rom = "0xC000..0xC0FF", clear = " 0x5A\n";
  std::string script = "SET kobrin\n";
  std::vector<std::string> names;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    std::mt19937 random(seed * 2654435761u);
    auto pick = [&random](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    std::string source = "        XDEF _Startup\nCode:   SECTION\n_Startup: NOP\nLoop:   BRA Loop\n",
                sections;
    for (int s = 0; s < 5; ++s) {
      std::string name = "R" + std::to_string(s);
      sections += name + ", ";
      source += name + ": SECTION\nV" + std::to_string(s) + ":";
      if (pick(0, 2) == 0) {
        source += " DS.B " + std::to_string(pick(1, 6)) + "\n";
        continue;
      }
      source += " DC.B " + std::to_string(pick(0, 255)) + "," + std::to_string(pick(0, 255)) + "\n";
      for (int n = pick(0, 3); n > 0; --n)
        source += pick(0, 1)
                      ? " DC.W V" + std::to_string(pick(0, 4)) + "+" + std::to_string(pick(0, 9)) + "\n"
                      : " DCB.B " + std::to_string(pick(1, 9)) + "," + std::to_string(pick(0, 255)) + "\n";
    }
    source += "Consts: SECTION\n DC.B 1,2,3\n";
    std::string name = "img" + std::to_string(seed);
    testsupport::WriteFile(dir_ / (name + ".asm"), source);
    testsupport::WriteFile(dir_ / (name + ".prm"),
                           "LINK " + name + ".abs\nNAMES " + name +
                               ".o END\nSEGMENTS\n  ROM = READ_ONLY 0xC000 TO 0xC0FF;\n"
                               "  RAM = READ_WRITE 0x1000 TO 0x10FF ALIGN 2 FILL 0x" +
                               std::to_string(10 + seed) +
                               ";\n  STACK = READ_WRITE 0x1100 TO 0x113F;\nEND\nPLACEMENT\n"
                               "  Code, Consts, DEFAULT_ROM INTO ROM;\n  " +
                               sections +
                               "DEFAULT_RAM INTO RAM;\nEND\nSTACKTOP 0x113F\nVECTOR 0 _Startup\n"
                               "ENTRIES " +
                               name + ".o:* END\n");
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    for (const char *key : {"GENPATH", "OBJPATH", "ABSPATH", "ASMOPTIONS", "LINKOPTIONS", "SRECORD"})
      options.env[key] = std::nullopt;
    auto assembled = testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", name + ".asm"}, options);
    ASSERT_EQ(assembled.status, 0) << assembled.out;
    auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {name + ".prm"}, options);
    ASSERT_EQ(linked.status, 0) << linked.out;
    for (const char *file : {".abs", ".SX"})
      script += "WB " + ram + clear + "WB " + rom + clear + "LOAD " + name + file + "\nDB " + ram + "\nDB " +
                rom + "\n";
    names.push_back(name);
  }
  auto run = Tervala(script + "EXIT\n");
  EXPECT_FALSE(run.timedOut);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // The dumps in order: RAM and ROM after the .abs, then after the .SX, program by program.
  std::vector<std::map<uint32_t, uint8_t>> dumps;
  for (size_t from = run.out.find("!DB "); from != std::string::npos; from = run.out.find("!DB ", from + 1))
    dumps.push_back(programs::DumpBytes(run.out.substr(from, run.out.find("\n!", from + 1) - from)));
  ASSERT_EQ(dumps.size(), 4 * names.size()) << run.out;
  for (size_t p = 0; p < names.size(); ++p) {
    SCOPED_TRACE(names[p]);
    std::map<uint32_t, uint8_t> twin =
        fixturefiles::SRecordBytes(testsupport::ReadFile(dir_ / (names[p] + ".SX")));
    auto inRam = twin.lower_bound(0x1000);
    ASSERT_TRUE(inRam != twin.end() && inRam->first < 0x1100); // the twin holds bytes of RAM
    for (size_t load = 0; load < 2; ++load)
      for (size_t part = 0; part < 2; ++part) {
        const std::map<uint32_t, uint8_t> &dump = dumps[4 * p + 2 * load + part];
        uint32_t first = part == 0 ? 0x1000 : 0xC000;
        for (uint32_t a = first; a < first + 0x100; ++a) {
          auto held = twin.find(a);
          uint8_t want = held == twin.end() ? 0x5A : held->second;
          auto got = dump.find(a);
          ASSERT_TRUE(got != dump.end() && got->second == want)
              << (load == 0 ? "LOAD .abs" : "LOAD .SX") << " at " << std::hex << a << ": "
              << (got == dump.end() ? -1 : got->second) << ", the twin holds " << int(want);
        }
      }
  }
}

} // namespace
