// Programs without debug information, loaded by the debugger program on the simulated station: their names
// come from the ELF symbol table (a Corla program linked by GNU ld, or by our linker with -S; a C program
// that sdcc compiled without --debug, or whose library functions have none), and LOAD says what the file
// lacks and how the program gets it. Then the commands of a breakpoint file and of a hook file, which run
// only from a file that is the user's own and that nobody else may write.
#include "tervalachain.h"

#include "platform/testsupport/users.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "guide.h"

namespace fs = std::filesystem;

namespace {

using stationtest::TervalaChain;

class SymtabChain : public TervalaChain {
protected:
  // A shell line in the folder; its status and output.
  testsupport::RunResult Shell(const std::string &line) {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    return testsupport::RunProgram("/bin/sh", {"-c", line}, options);
  }
  std::string All(const testsupport::RunResult &run) { return run.out + run.err; }
  void ExpectIn(const testsupport::RunResult &run, const std::string &text) {
    EXPECT_NE(All(run).find(text), std::string::npos) << "missing: " << text << "\n--- in:\n" << All(run);
  }
  void ExpectNotIn(const testsupport::RunResult &run, const std::string &text) {
    EXPECT_EQ(All(run).find(text), std::string::npos) << "there: " << text << "\n--- in:\n" << All(run);
  }
  // The Pindar C20 on a FENNICKA, its personality file beside the debugger.
  void PindarStation() {
    modifier_ = "16";
    probe_ = "0xC20";
    fs::create_directories(dir_ / "MEM");
    fs::copy_file(std::string(SOURCE_DIR) + "/examples/pindar/00C20V00.MEM", dir_ / "MEM/00C20V00.MEM");
  }
};

// The Corla's demo linked with -S, and a program of GNU as and ld without -g: their functions and objects
// are named as the debug information would name them, for every command that takes a name.
TEST_F(SymtabChain, CorlaProgramsWithoutDebugInformationAreNamedByTheirSymbols) {
  for (const char *name : {"start.asm", "main.asm", "util.asm", "demo.prm"})
    fs::copy_file(std::string(SOURCE_DIR) + "/examples/corla/" + name, dir_ / name);
  const std::string bin = fs::path(testsupport::BinPath("acorla")).parent_path();
  ASSERT_EQ(Shell("sed 's/LINK demo.abs/LINK stripped.abs/' demo.prm > stripped.prm && " + bin +
                  "/acorla -F2 start.asm main.asm util.asm >/dev/null && " + bin +
                  "/linker -S stripped.prm >/dev/null")
                .status,
            0);
  auto run = Tervala("SET kobrin\nLOAD stripped.abs\nLS\nBS Delay\nG\nWAIT 50 ;s\nBD\nWHERE\nE Counter\n"
                     "E &Buffer\nDASM main..main+2\nEXIT\n");
  EXPECT_EQ(run.status, 0) << All(run);
  ExpectIn(run, "ELF Loader: Warning: stripped.abs has no debug information, so its types, locals and source "
                "lines are not known; its procedures and variables are those of its ELF symbol table: assemble "
                "its sources with acorla, apindar or asabik and link them without the linker's -S, which leaves "
                "the debug information out");
  // The addresses of demo.map (the same link without -S).
  ExpectIn(run, "Application Symbols:\nCounter      0x1000 (4096)\nBuffer       0x1001 (4097)\n"
                "Greeting     0xC024 (49188)\n_Startup     0xC000 (49152)\nLoop         0xC006 (49158)\n"
                "main         0xC00B (49163)\nDelay        0xC01E (49182)\nWait         0xC020 (49184)\n");
  ExpectIn(run, "!BD\nDelay 0xc01e P\n!WHERE\nDelay () at 0xC01E\nmain () at 0xC01A\nLoop () at 0xC009\n");
  ExpectIn(run, "!E Counter\n =0\n!E &Buffer\n =4097\n!DASM main..main+2\n00C00B LDX   #49188\n");

  if (guide::FindOnPath("m68hc11-as").empty() || guide::FindOnPath("m68hc11-ld").empty())
    GTEST_SKIP() << "GNU as and ld for the m68hc12 are not installed";
  testsupport::WriteFile(dir_ / "gnu.s", "\t.globl _start\n\t.globl counter\n\t.text\n_start:\n\tlds #0x10FF\n"
                                         "loop:\n\tjsr bump\n\tbra loop\n\t.type bump,@function\nbump:\n"
                                         "\tldaa counter\n\tinca\n\tstaa counter\n\trts\n\t.size bump,.-bump\n"
                                         "\t.data\n\t.type counter,@object\n\t.size counter,1\ncounter:\n"
                                         "\t.byte 0\n");
  testsupport::WriteFile(dir_ / "gnu.ld",
                         "ENTRY(_start)\nSECTIONS {\n .text 0xC000 : { *(.text) }\n .data 0x1000 : { *(.data) }\n}\n");
  ASSERT_EQ(Shell("m68hc11-as -m68hc12 -o gnu.o gnu.s && m68hc11-ld -m m68hc12elf -T gnu.ld -o gnu.elf gnu.o")
                .status,
            0);
  run = Tervala("SET kobrin\nLOAD gnu.elf\nLS\nBS bump\nG\nWAIT 50 ;s\nG\nWAIT 50 ;s\nBD\nWHERE\nE counter\n"
                "E &counter\nEXIT\n");
  EXPECT_EQ(run.status, 0) << All(run);
  ExpectIn(run, "ELF Loader: Warning: gnu.elf has no debug information, so its types, locals and source lines "
                "are not known; its procedures and variables are those of its ELF symbol table: build it with "
                "DWARF debug information (-g)");
  // loop is a local label: no name of its own.
  ExpectIn(run, "Application Symbols:\ncounter      0x1000 (4096)\n_start       0xC000 (49152)\n"
                "bump         0xC008 (49160)\n!BS bump");
  ExpectIn(run, "!BD\nbump 0xc008 P\n!WHERE\nbump () at 0xC008\n_start () at 0xC006\n!E counter\n =1\n"
                "!E &counter\n =4096\n");
}

// A C program of sdcc: without --debug its names are the C names of its symbols; compiled with --debug
// but without --out-fmt-elf it has none of sdcc's debug information either; with both, the library
// functions that were compiled without it are named by their symbols beside the program's own.
TEST_F(SymtabChain, SdccProgramsWithoutDebugInformationAreNamedByTheirSymbols) {
  if (guide::FindOnPath("sdcc").empty())
    GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
  PindarStation();
  testsupport::WriteFile(dir_ / "m.c", "#include <stdlib.h>\nint counter;\nlong v;\nvoid main(void)\n{\n  for (;;) "
                                       "{\n    counter++;\n    v = labs(-5L - counter);\n  }\n}\n");
  const std::string memory = " --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF --xram-loc 0xA0";
  ASSERT_EQ(Shell("sdcc -mhc08 --out-fmt-elf" + memory + " -o plain.elf m.c && mkdir -p p && cp m.c p/ && cd p "
                  "&& sdcc -mhc08 -c --debug m.c && sdcc -mhc08 --debug --out-fmt-elf" +
                  memory + " -o ../split.elf m.rel && cd .. && sdcc -mhc08 --debug --out-fmt-elf" + memory +
                  " -o debug.elf m.c")
                .status,
            0);
  // sdcc's map file says where it put them.
  auto at = [&](const char *map, const char *symbol) {
    std::smatch m;
    std::string text = testsupport::ReadFile(dir_ / map);
    EXPECT_TRUE(std::regex_search(text, m, std::regex("([0-9A-F]{8})\\s+" + std::string(symbol) + "\\s")))
        << symbol;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", m.empty() ? 0u : unsigned(std::stoul(m[1].str(), nullptr, 16)));
    return std::string(hex);
  };
  auto run = Tervala("SET kobrin\nLOAD plain.elf\nBS main\nBS labs\nG\nWAIT 100 ;s\nG\nWAIT 100 ;s\nBD\n"
                     "WHERE\nE counter\nE v\nLOAD split.elf\nLOAD debug.elf\nBS labs\nBD\nEXIT\n",
                     "", {{"MCUID", "0xC20"}});
  EXPECT_EQ(run.status, 0) << All(run);
  ExpectIn(run, "ELF Loader: Warning: plain.elf has no debug information, so its types, locals and source lines "
                "are not known; its procedures and variables are those of its ELF symbol table: compile every "
                "file with sdcc's --debug --out-fmt-elf, and link with them too");
  ExpectIn(run, "!BD\nmain " + at("plain.map", "_main") + " P\nlabs " + at("plain.map", "_labs") + " P\n");
  // Stopped in labs, called from main once counter was counted up.
  ExpectIn(run, "!WHERE\nlabs () at 0x");
  ExpectIn(run, "!E counter\n =1\n!E v\n =0\n");
  ExpectIn(run, "ELF Loader: Warning: split.elf has no debug information, so its types, locals and source lines "
                "are not known; its procedures and variables are those of its ELF symbol table: its files were "
                "compiled with sdcc's --debug but without --out-fmt-elf, and sdcc writes the debug information "
                "that the debugger reads only into ELF objects: give --debug --out-fmt-elf to every compile "
                "(sdcc -c) and to the link");
  // With its debug information main is the program's own; labs, of the library, by its symbol.
  ExpectNotIn(run, "debug.elf has no debug information");
  ExpectIn(run, "!BD\nlabs " + at("debug.map", "_labs") + " P\n");
}

// What a LOAD leaves without names is said at the LOAD: a file of records (S-records, sdcc's Intel HEX) has
// none at all, and a C program one of whose files was compiled without --debug names that file's functions.
// A program whose every module has its debug information is not warned about. And a local of main read
// while the program runs (its program counter then names no procedure) is refused as a local, with the way
// to read it, not as a name that nothing knows.
TEST_F(SymtabChain, ALoadSaysWhatHasNoNames) {
  auto run = Tervala("SET kobrin\nLOAD demo.SX\nLOAD demo.abs\nEXIT\n");
  EXPECT_EQ(run.status, 0) << All(run);
  ExpectIn(run,
           "!LOAD demo.SX\nWarning: demo.SX has no names: S-records carry the code alone, so the program's "
           "procedures, variables and source lines are not known; LOAD its ELF file for them (the linker's "
           ".abs, sdcc's --out-fmt-elf output)\n");
  ExpectNotIn(run, "Warning: in demo.abs");

  if (guide::FindOnPath("sdcc").empty())
    GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
  PindarStation();
  testsupport::WriteFile(dir_ / "m.c",
                         "extern int fa(int);\nint gm;\nvoid main(void)\n{\n  volatile int spin = "
                         "0;\n  for (;;) {\n    gm = fa(gm);\n    spin++;\n  }\n}\n");
  testsupport::WriteFile(dir_ / "a.c", "int ga = 1;\nint fa(int x) { return x + ga; }\n");
  const std::string memory = " --code-loc 0xE000 --data-loc 0x80 --stack-loc 0xFF --xram-loc 0xA0";
  ASSERT_EQ(Shell("sdcc -mhc08 -c --debug --out-fmt-elf m.c && sdcc -mhc08 -c --out-fmt-elf a.c && "
                  "sdcc -mhc08 --debug --out-fmt-elf" +
                  memory + " -o mixed.elf m.rel a.rel && mkdir -p hex && cp m.c a.c hex/ && cd hex && " +
                  "sdcc -mhc08 -c m.c && sdcc -mhc08 -c a.c && sdcc -mhc08 --out-fmt-ihx" + memory +
                  " -o m.ihx m.rel a.rel")
                .status,
            0);
  run = Tervala("SET kobrin\nLOAD hex/m.ihx\nLOAD mixed.elf\nG\nE spin\nS\nWAIT 50 ;s\nE gm > 0\nEXIT\n", "",
                {{"MCUID", "0xC20"}});
  EXPECT_EQ(run.status, 1) << All(run);
  ExpectIn(run, "Warning: hex/m.ihx has no names: Intel HEX records carry the code alone");
  ExpectIn(run,
           "!LOAD mixed.elf\nWarning: in mixed.elf, fa has no debug information, so its source lines, types "
           "and locals are not known, only its address: it comes from a library, or from a file of the "
           "program compiled without it (compile that with sdcc's --debug --out-fmt-elf, as the others)\n");
  ExpectIn(run,
           "Error: cannot read spin: it is a local of main, which lives in a register or on the stack: stop "
           "the target to read it, in main\n");
  ExpectIn(run, "!E gm > 0\n =1\n"); // the program ran, through fa
}

// A breakpoint file counts only when it is the user's own (or root's) and nobody else may write it: otherwise
// none of its lines sets anything, the session says which file and why, and the file stays as it was. A hook
// file of the same kind plays not at all.
TEST_F(SymtabChain, CommandsRunOnlyFromTheUsersOwnFiles) {
  const std::string log = dir_ / "leak.txt", hookLog = dir_ / "hook.txt";
  struct Case {
    const char *what;
    mode_t mode;
    bool otherUser;
    const char *why; // empty: the commands run
  };
  const Case cases[] = {
      {"own", 0644, false, ""},
      {"group-writable", 0664, false, "its group may write it (mode 0664)"},
      {"writable by others", 0646, false, "others may write it (mode 0646)"},
      {"another user's", 0644, true, "(uid 65534), not to you"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A group that is not the user's own is given with chown too (the user's private group is the user).
    if ((c.otherUser || (c.mode & S_IWGRP)) && geteuid() != 0) {
      std::cout << "[ SKIPPED  ] a file of another user or group is made with chown, which needs root\n";
      continue;
    }
    fs::remove(log);
    fs::remove(hookLog);
    const std::string bpt = dir_ / "demo.bpt", hook = dir_ / "postload.cmd";
    testsupport::WriteFile(bpt, "savebp on\nBS &main.DBG:main+0 P E;cmd=\"LF " + log + " ;A\" E;\n");
    testsupport::WriteFile(hook, "LF " + hookLog + "\nNOLF\n");
    for (const std::string &file : {bpt, hook}) {
      ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
      if (c.otherUser) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
      } else if (c.mode & S_IWGRP) {
        ASSERT_TRUE(testsupport::GiveSharedGroup(file));
      }
    }
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nBD\nG\nWAIT 50 ;s\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    bool trusted = !*c.why;
    EXPECT_EQ(run.status, trusted ? 0 : 1) << All(run);
    // The breakpoint and its command come only from a file of the user's.
    ExpectIn(run, trusted ? "!BD\nmain 0xc00b P cmd=\"LF " + log + " ;A\"\n!G\n" : "!BD\n!G\n");
    EXPECT_EQ(fs::exists(log), trusted);
    EXPECT_EQ(fs::exists(hookLog), trusted);
    if (trusted) {
      ExpectIn(run, "Breakpoint");
      ExpectIn(run, bpt + " set 1 breakpoint with a command that runs at its stop (BD lists them)");
      continue;
    }
    ExpectIn(run, "Breakpoints not taken from " + bpt + ": ");
    ExpectIn(run,
             std::string(c.why) +
                 ". The debugger takes the breakpoints of a file that it finds by itself only when the file "
                 "is yours (or root's) and nobody else may write it (chmod go-w)");
    ExpectIn(run, "Breakpoints not saved in " + bpt + ": ");
    ExpectIn(run, "Commands not run from " + hook + ": ");
    ExpectIn(run, std::string(c.why) + "; nothing of it runs.");
    // The file stays as it was, mode and all.
    EXPECT_EQ(testsupport::ReadFile(bpt),
              "savebp on\nBS &main.DBG:main+0 P E;cmd=\"LF " + log + " ;A\" E;\n");
    struct stat status {};
    ASSERT_EQ(stat(bpt.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.mode);
  }
}

// A hook file that is found by its name but is no file to play (a FIFO, a link to a device, a folder) is
// told as one that may not run, rather than passed over in silence; and a damaged breakpoint file's lines
// are quoted with their control characters as blanks, so that none of its bytes reaches the terminal.
TEST_F(SymtabChain, HookAndBreakpointFilesThatCannotBePlayedSaySo) {
  const std::string hook = dir_ / "postload.cmd";
  struct Case {
    const char *what;
    std::function<void()> make;
    const char *why;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(hook.c_str(), 0600), 0); }, "not a regular file (a FIFO)"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", hook); },
       "not a regular file (a character device)"},
      {"folder", [&] { fs::create_directory(hook); }, "Is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(hook);
    c.make();
    auto run = Tervala("SET kobrin\nLOAD demo.abs\nE 7\nEXIT\n");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << All(run);
    ExpectIn(run, "Commands not run from " + hook + ": " + c.why + "\n");
    ExpectIn(run, "!E 7\n =7\n");
  }
  fs::remove_all(hook);
  // The control characters of 0x80 to 0x9F too: CSI (0x9B) as a byte and in UTF-8, and the string
  // introducer of an operating system command (0x9D); the letters of UTF-8 and of Latin-1 stay.
  testsupport::WriteFile(dir_ / "demo.bpt", "savebp on\nBS main\x1b[2J\rX\x07 P\nxx\x1b]0;title\x07\n"
                                            "c1 \xc2\x9b"
                                            "2J \x9b"
                                            "2J \x9d"
                                            "0;t\x9c \xc3\xa9t\xe9\n");
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nEXIT\n");
  EXPECT_EQ(run.status, 1) << All(run);
  ExpectIn(run, "Warning: breakpoint file " + (dir_ / "demo.bpt") + ", line 2, not set: BS main [2J X  P");
  ExpectIn(run, ", line 3: xx ]0;title \n");
  ExpectIn(run, ", line 4: c1  2J  2J  0;t  \xc3\xa9t\xe9\n");
  EXPECT_EQ(All(run).find_first_of("\x1b\x07\r\x9b\x9c\x9d"), std::string::npos) << All(run);
}

// On the station: BC clears a point in each form BS sets one (a statement of a procedure), and the source
// steps and the call chain of the Run menu and the procedure window work from a command file.
TEST_F(SymtabChain, StatementsAreClearedAndTheProgramSteppedByCommands) {
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBC *\nBS main{1}\nBS Delay\nBC main\nBC main{1}\nBD\nG\n"
                     "WAIT 50 ;s\nWHERE\nSTEPOUT\nWAIT 50 ;s\nWHERE\nSTEP\nWHERE\nEXIT\n");
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.status, 1) << All(run); // BC main: no point at main's own address
  ExpectIn(run, "no breakpoint set at this address (0xC00B); main has one at 0xC00E (BD lists them; BC main{n} "
                "names a statement)\n");
  ExpectIn(run, "!BD\nDelay 0xc01e P\n!G\n");
  // A caller's line is the one of its call (JSR Delay, JSR main), its address the return address.
  ExpectIn(run, "!WHERE\nDelay () at 0xC01E, util.DBG:4\nmain () at 0xC01A, main.DBG:12\nLoop () at 0xC009, "
                "start.DBG:9\n!STEPOUT\n");
  ExpectIn(run, "STOPPED\n!WHERE\nmain () at 0xC01A, main.DBG:13\nLoop () at 0xC009, start.DBG:9\n!STEP\n");
  ExpectIn(run, "STEPPED\n!WHERE\nmain () at 0xC01D, main.DBG:14\nLoop () at 0xC009, start.DBG:9\n!EXIT");
}

// An MCU named by MCUID, on a SOLVO that takes it, with another processor than the probe's: LOAD of a
// program for the probe's processor names the Id that would load it, and loads it once that is set.
TEST_F(SymtabChain, AnMcuIdOfAnotherProcessorThanTheProbesIsWhatToChange) {
  PindarStation();
  modifier_ = "2";
  probe_ = "0x3C4";
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nSETMCUID 0x3C4\nLOAD demo.abs\nBS main\nG\nWAIT 50 ;s\nBD\nEXIT\n",
                     "", {{"MCUID", "0xC20"}});
  EXPECT_FALSE(run.timedOut);
  ExpectIn(run, "MCUID=0xC20 differs from the MCU-Id 0x3C4 that the SOLVO");
  ExpectIn(run, "Error: demo.abs is for the corla processor, but the MCU is set to the Id C20, which has the "
                "pindar processor, while the SOLVO reports the MCU-Id 3C4 (corla) for the MCU on its probe: "
                "name that one with SETMCUID 0x3C4, or start the debugger with MCUID=0x3C4\n");
  ExpectNotIn(run, "load a program built for the pindar");
  ExpectIn(run, "Breakpoint\n!BD\nmain 0xc00b P\n");
}

} // namespace
