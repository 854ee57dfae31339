// The debugger's own files (project.ini, layouts, the log and the record, SAVE's records, the breakpoint
// file, tarsk.cfg, map files) on a full disk, in a read-only folder, as FIFOs and links to devices, and
// damaged: the debugger program on the simulated station, each session bounded in time. What was there stays
// whole, and the message names the file and the reason.
#include "tervalachain.h"

#include "debugger/targets/common/tests/programs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

using harness::WaitUntil;
using testsupport::SmallDisk;
using stationtest::TervalaChain;
namespace fs = std::filesystem;

std::string Read(const std::string &path) { return testsupport::ReadFile(path); }

class FilesChain : public TervalaChain {
protected:
  std::string All(const testsupport::RunResult &run) { return run.out + run.err; }
  void ExpectIn(const std::string &all, const std::string &text) {
    EXPECT_NE(all.find(text), std::string::npos) << "missing: " << text << "\n--- in:\n" << all;
  }
  void ExpectEnded(const testsupport::RunResult &run) {
    EXPECT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_TRUE(WaitUntil([&] { return Running("hallet").empty() && Running("launcher").empty(); }, 20000));
  }
};

constexpr char kProject[] =
    "[DEFAULTS]\nWindow0=command 0 0 100 30\n\n[Mine]\nTail=the user's own, kept whole\n";

// On a full disk every file the session writes keeps its old text, and each failure is told with the file
// and the reason: the project file, the layout, SAVE's records, the log, the breakpoint file, tarsk.cfg.
TEST_F(FilesChain, AFullDiskKeepsEveryOldFileWholeAndSaysSo) {
  std::string folder = dir_ / "full";
  SmallDisk disk(folder);
  if (!disk.Mounted())
    GTEST_SKIP() << "no small file system can be mounted here (" << disk.Why() << ")";
  const std::pair<const char *, std::string> old[] = {
      {"project.ini", kProject},
      {"new.tvl", "OPEN command\n"},
      {"old.sx", "S00600004844521B\nS9030000FC\n"},
      {"demo.bpt", "savebp on\n"},
  };
  for (const auto &[name, text] : old)
    testsupport::WriteFile(folder + "/" + name, text);
  // The program beside its breakpoint file, on the full disk.
  fs::copy_file(dir_ / "demo.abs", folder + "/demo.abs");
  disk.Fill();
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nLF log.txt\nE 1\nNOLF\nSLAY new.tvl\n"
                     "SAVE 0xC000..0xC0FF old.sx\nEXIT\n",
                     folder, {{"BPTFILE", std::nullopt}, {"ABSPATH", std::nullopt}});
  ExpectEnded(run);
  for (const auto &[name, text] : old)
    EXPECT_EQ(Read(folder + "/" + name), text) << name;
  std::string all = All(run);
  const std::string full = "No space left on device";
  for (const std::string &message :
       {"Could not write log file: log.txt: " + full, "Unable to store layout file. new.tvl: " + full,
        "Error: output file not written:\n 'old.sx': " + full,
        std::string("Could not write the project file "),
        "Could not write breakpoint file: " + folder + "/demo.bpt: " + full,
        "Could not write tarsk.cfg: " + full})
    ExpectIn(all, message);
  // Nothing was left beside the files.
  for (const auto &entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "filler" || name == "log.txt" || name == "tarsk.cfg" || name == "demo.abs" ||
                std::any_of(std::begin(old), std::end(old), [&](const auto &o) { return name == o.first; }))
        << name;
  }
}

// In a read-only folder nothing can be opened for writing: the messages keep their texts and add the file and
// the reason; the record file is called the command record file.
TEST_F(FilesChain, AReadOnlyFolderNamesTheFileAndTheReason) {
  std::string folder = dir_ / "readonly";
  SmallDisk disk(folder);
  if (!disk.Mounted())
    GTEST_SKIP() << "no file system can be mounted here (" << disk.Why() << ")";
  testsupport::WriteFile(folder + "/project.ini", kProject);
  ASSERT_TRUE(disk.MakeReadOnly()) << std::strerror(errno);
  auto run = Tervala("SET kobrin\nLF log.txt\nCR rec.cmd\nSLAY new.tvl\nEXIT\n", folder);
  ExpectEnded(run);
  EXPECT_EQ(Read(folder + "/project.ini"), kProject);
  std::string all = All(run);
  const std::string readOnly = "Read-only file system";
  for (const std::string &message :
       {"Could not open log file: log.txt: " + readOnly,
        "Could not open command record file: rec.cmd: " + readOnly,
        "Unable to store layout file. new.tvl: " + readOnly,
        "Could not write the project file " + folder + "/project.ini: " + readOnly})
    ExpectIn(all, message);
}

// FIFOs and links to devices where the debugger reads its files: every session ends, each such file is named
// with what it is, and none of them is replaced by a file of the debugger's.
TEST_F(FilesChain, FifosAndDevicesAreNamedAndNeverRead) {
  modifier_ = "16"; // a FENNICKA, which takes map files
  for (const char *name : {"proj.fifo", "layout.fifo", "map.fifo", "tarsk.cfg"})
    ASSERT_EQ(mkfifo((dir_ / name).c_str(), 0644), 0) << name;
  testsupport::WriteFile(dir_ / "project.ini", "[DEFAULTS]\nProject=" + (dir_ / "proj.fifo") + "\nLayout=" +
                                                   (dir_ / "layout.fifo") + "\nWindow0=command 0 0 100 30\n");
  auto run = Tervala("SET kobrin\nLOADMAP map.fifo\nEXIT\n");
  ExpectEnded(run);
  std::string all = All(run);
  const std::string fifo = "not a regular file (a FIFO)";
  for (const std::string &message : {"Can not find " + (dir_ / "proj.fifo") + " project file.\n" + fifo,
                                     "Can not find " + (dir_ / "layout.fifo") + " layout file.",
                                     "map.fifo not found: " + fifo, "Could not read tarsk.cfg: " + fifo})
    ExpectIn(all, message);
  for (const char *name : {"proj.fifo", "layout.fifo", "map.fifo", "tarsk.cfg"}) {
    struct stat st {};
    EXPECT_TRUE(lstat((dir_ / name).c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) << name;
  }

  // The project file itself: a FIFO, and a link to a device that never ends.
  for (const char *device : {"fifo", "/dev/zero"}) {
    SCOPED_TRACE(device);
    fs::remove(dir_ / "project.ini");
    fs::remove(dir_ / "tarsk.cfg");
    if (std::string(device) == "fifo")
      ASSERT_EQ(mkfifo((dir_ / "project.ini").c_str(), 0644), 0);
    else
      fs::create_symlink(device, dir_ / "project.ini");
    run = Tervala("SET kobrin\nEXIT\n");
    ExpectEnded(run);
    ExpectIn(All(run), "Could not read the project file " + (dir_ / "project.ini") + ": not a regular file");
    struct stat st {};
    ASSERT_EQ(lstat((dir_ / "project.ini").c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }

  // So is default.env: a FIFO, a link to a device that never ends, a folder.
  fs::remove(dir_ / "project.ini");
  for (const char *kind : {"fifo", "/dev/zero", "folder"}) {
    SCOPED_TRACE(kind);
    const std::string env = dir_ / "default.env";
    fs::remove_all(env);
    if (std::string(kind) == "fifo")
      ASSERT_EQ(mkfifo(env.c_str(), 0644), 0);
    else if (std::string(kind) == "folder")
      fs::create_directory(env);
    else
      fs::create_symlink(kind, env);
    run = Tervala("SET kobrin\nEXIT\n");
    ExpectEnded(run);
    ExpectIn(All(run), "Could not read " + env + ": ");
    struct stat st {};
    ASSERT_EQ(lstat(env.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));
  }
  fs::remove_all(dir_ / "default.env");
}

// A map file that is empty or garbage is refused and changes nothing: the map in the session stays, and the
// project keeps the map file it named.
TEST_F(FilesChain, ARefusedMapChangesNothing) {
  modifier_ = "16";
  testsupport::WriteFile(dir_ / "empty.mem", "");
  testsupport::WriteFile(dir_ / "garbage.mem", std::string("\x01\x02garbage\0\xff\n no map here\n", 25));
  auto run = Tervala("SET kobrin\nMEM\nLOADMAP empty.mem\nMEM\nLOADMAP garbage.mem\nMEM\nEXIT\n");
  ExpectEnded(run);
  std::string all = All(run);
  ExpectIn(all, "Error while loading empty.mem: no memory range in it");
  ExpectIn(all, "Error while loading garbage.mem: no memory range in it");
  // The three maps shown are the same one.
  std::vector<std::string> maps;
  for (size_t at = run.out.find("!MEM\n"); at != std::string::npos; at = run.out.find("!MEM\n", at + 1))
    maps.push_back(run.out.substr(at, run.out.find("\n!", at + 1) - at));
  ASSERT_EQ(maps.size(), 3u) << run.out;
  EXPECT_EQ(maps[1], maps[0]);
  EXPECT_EQ(maps[2], maps[0]);
  EXPECT_EQ(Read(dir_ / "project.ini").find(".mem"), std::string::npos) << Read(dir_ / "project.ini");
}

// A personality file cut short inside a range line ("A 1000 10") says which line it leaves out and why, and
// the map is that of its other lines: no overlap of gaps that the file never had.
TEST_F(FilesChain, APersonalityRangeCutShortIsLeftOutAndNamed) {
  modifier_ = "16";
  testsupport::WriteFile(dir_ / "whole.mem", "I C20\nA 0080 00FF RAM\nB E000 FFFF ROM\n");
  testsupport::WriteFile(dir_ / "cut.mem", "I C20\nA 0080 00FF RAM\nB E000 FFFF ROM\nA 1000 10");
  auto run = Tervala("SET kobrin\nLOADMAP whole.mem\nMEM\nLOADMAP cut.mem\nMEM\nEXIT\n");
  ExpectEnded(run);
  std::string all = All(run);
  ExpectIn(all,
           "Error while loading cut.mem: line 4: the range 1000..0010 ends before it begins; the line is "
           "left out");
  EXPECT_EQ(all.find("Overlapping"), std::string::npos) << all;
  size_t first = run.out.find("!MEM\n"), second = run.out.find("!MEM\n", first + 1);
  ASSERT_NE(second, std::string::npos) << run.out;
  auto map = [&](size_t at) { return run.out.substr(at, run.out.find("\n!", at + 1) - at); };
  EXPECT_NE(map(first).find("RAM       80..  FF"), std::string::npos) << run.out;
  EXPECT_EQ(map(second), map(first));
}

// tarsk.cfg that is a link stays one (the file it names is written); a damaged one is said to be damaged and
// kept beside as tarsk.cfg.bak before the session's settings replace it.
TEST_F(FilesChain, TarskCfgLinksStayLinksAndDamageIsKept) {
  auto run = Tervala("SET kobrin\nEXIT\n");
  ExpectEnded(run);
  ASSERT_TRUE(fs::is_regular_file(dir_ / "tarsk.cfg")) << All(run);
  std::string written = Read(dir_ / "tarsk.cfg");
  fs::create_directory(dir_ / "shared");
  fs::rename(dir_ / "tarsk.cfg", dir_ / "shared/tarsk.cfg");
  fs::create_symlink("shared/tarsk.cfg", dir_ / "tarsk.cfg");
  run = Tervala("SET kobrin\nEXIT\n");
  ExpectEnded(run);
  EXPECT_TRUE(fs::is_symlink(dir_ / "tarsk.cfg"));
  // The same store again, written at another time (its header holds the time).
  auto same = [&](const std::string &text) {
    return text.size() == written.size() && text.substr(0, 12) == written.substr(0, 12);
  };
  EXPECT_TRUE(same(Read(dir_ / "shared/tarsk.cfg")));

  fs::remove(dir_ / "tarsk.cfg");
  const std::string damaged = "not a setup store at all\n";
  testsupport::WriteFile(dir_ / "tarsk.cfg", damaged);
  run = Tervala("SET kobrin\nEXIT\n");
  ExpectEnded(run);
  ExpectIn(All(run),
           "tarsk.cfg is damaged: its settings start anew; the damaged file is kept as tarsk.cfg.bak");
  EXPECT_EQ(Read(dir_ / "tarsk.cfg.bak"), damaged);
  EXPECT_TRUE(same(Read(dir_ / "tarsk.cfg")));
}

// The breakpoint file: written when another program is loaded and when the session ends, read after LOAD,
// so that the next session finds its breakpoints; not at all with BPTFILE=OFF. A damaged line is named, with
// what is wrong with it.
TEST_F(FilesChain, TheBreakpointFileKeepsBreakpointsAcrossLoadsAndSessions) {
  const std::map<std::string, std::optional<std::string>> on = {{"BPTFILE", std::nullopt}}; // its default, ON
  fs::copy_file(dir_ / "demo.abs", dir_ / "other.abs");
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nBS 0xC100 T\nLOAD other.abs\nBD\nEXIT\n", "", on);
  ExpectEnded(run);
  std::string demo = Read(dir_ / "demo.bpt");
  EXPECT_EQ(demo.rfind("savebp on\nBS &", 0), 0u) << demo;
  EXPECT_NE(demo.find(":main+0 P E;"), std::string::npos) << demo;
  // A point in no procedure, past the program's code (zeros: a BGND of one byte), keeps its code; the bytes
  // before it are none of the program's.
  EXPECT_NE(demo.find("BS 0xC100 T E;code=\"/00\";\n"), std::string::npos) << demo;
  EXPECT_EQ(Read(dir_ / "other.bpt"), "savebp on\n");
  EXPECT_EQ(run.out.find("!BD\nmain"), std::string::npos) << run.out; // other.abs started without them

  run = Tervala("SET kobrin\nLOAD demo.abs\nBD\nEXIT\n", "", on);
  ExpectEnded(run);
  ExpectIn(run.out, "!BD\nmain 0x");
  ExpectIn(run.out, "0xc100 T\n");
  EXPECT_EQ(Read(dir_ / "demo.bpt"), demo);

  fs::remove(dir_ / "other.bpt");
  run = Tervala("SET kobrin\nLOAD other.abs\nBS main\nEXIT\n", std::string(), {{"BPTFILE", "OFF"}});
  ExpectEnded(run);
  EXPECT_FALSE(fs::exists(dir_ / "other.bpt"));

  testsupport::WriteFile(dir_ / "demo.bpt", "savebp on\nBS main P E;\nBS nowhere P E;\nEXIT\n");
  run = Tervala("SET kobrin\nLOAD demo.abs\nBD\nPRINTF(\"still here\\n\")\nEXIT\n", "", on);
  ExpectEnded(run);
  ExpectIn(All(run), "Warning: breakpoint file " + (dir_ / "demo.bpt") +
                         ", line 3, not set: BS nowhere P E;: unknown identifier 'nowhere'\n");
  ExpectIn(All(run), "Error in breakpoint file: " + (dir_ / "demo.bpt") + ", line 4: EXIT");
  ExpectIn(run.out, "still here");
  ExpectIn(run.out, "!BD\nmain 0x");
}

// A program's breakpoints go to the file beside it and come back to it alone: a second program of the same
// name in another folder, reached after CD or by its path, starts without them and leaves them in place.
TEST_F(FilesChain, AProgramsBreakpointsStayInItsOwnFile) {
  const std::map<std::string, std::optional<std::string>> on = {{"BPTFILE", std::nullopt},
                                                                {"ABSPATH", std::nullopt}};
  for (const char *folder : {"A", "B"}) {
    fs::create_directory(dir_ / folder);
    fs::copy_file(dir_ / "demo.abs", dir_ / folder + "/demo.abs");
  }
  for (const char *second : {"CD B\nLOAD demo.abs", "LOAD B/demo.abs"}) {
    SCOPED_TRACE(second);
    for (const char *file : {"A/demo.bpt", "B/demo.bpt", "demo.bpt"})
      fs::remove(dir_ / file);
    auto run = Tervala("SET kobrin\nLOAD A/demo.abs\nBS main\n" + std::string(second) + "\nBD\nLOAD " +
                           (dir_ / "A/demo.abs") + "\nBD\nEXIT\n",
                       "", on);
    ExpectEnded(run);
    EXPECT_EQ(run.status, 0) << All(run);
    size_t afterSecond = run.out.find("!BD\n");
    ASSERT_NE(afterSecond, std::string::npos) << run.out;
    EXPECT_EQ(run.out.compare(afterSecond, 9, "!BD\n!LOAD"), 0) << run.out; // nothing listed
    ExpectIn(run.out.substr(afterSecond + 1), "!BD\nmain 0x");
    std::string own = Read(dir_ / "A/demo.bpt");
    EXPECT_EQ(own.rfind("savebp on\nBS &", 0), 0u) << own;
    EXPECT_NE(own.find(":main+0 P E;"), std::string::npos) << own;
    EXPECT_EQ(Read(dir_ / "B/demo.bpt"), "savebp on\n");
    EXPECT_FALSE(fs::exists(dir_ / "demo.bpt"));
  }
}

// A file of the program's name that does not hold its symbols (its S-records, loaded to try them) cannot set
// the points that name procedures: it says so, and the file keeps them for the program they belong to.
TEST_F(FilesChain, BreakpointsThatAnotherFileOfTheNameCannotSetStayInItsFile) {
  const std::map<std::string, std::optional<std::string>> on = {{"BPTFILE", std::nullopt}};
  auto run = Tervala("SET kobrin\nLOAD demo.abs\nBS main\nBS 0xC100 T\nSAVE 0xC000..0xC1FF demo.sx\n"
                     "LOAD demo.sx\nBD\nEXIT\n",
                     "", on);
  ExpectEnded(run);
  ExpectIn(All(run), "Warning: breakpoint file " + (dir_ / "demo.bpt") + ", line 2, not set: BS &");
  std::string kept = Read(dir_ / "demo.bpt");
  EXPECT_NE(kept.find(":main+0 P E;"), std::string::npos) << kept;
  // Set in demo.sx too, with its code.
  EXPECT_NE(kept.find("BS 0xC100 T E;code=\"00000000/00\";\n"), std::string::npos) << kept;

  run = Tervala("SET kobrin\nLOAD demo.abs\nBD\nEXIT\n", "", on);
  ExpectEnded(run);
  ExpectIn(run.out, "!BD\nmain 0x");
  ExpectIn(run.out, "0xc100 T\n");
  EXPECT_EQ(run.out.find("not set"), std::string::npos) << run.out;
}

// A command file that sets its breakpoints after LOAD plays again in the same folder: the points the
// breakpoint file brought back give way to its BS lines, the command's definition replacing what the file
// held, without a message; a second BS at that address, or at one the session set itself, is still refused.
TEST_F(FilesChain, ACommandFilePlayedAgainSetsItsOwnBreakpoints) {
  const std::map<std::string, std::optional<std::string>> on = {{"BPTFILE", std::nullopt}};
  const std::string map = Read(dir_ / "demo.map");
  const uint32_t main = programs::MapAddress(map, "main");
  // main's loop calls Delay and counts Counter up: the third pass stops.
  const std::string script =
      "SET kobrin\nLOAD demo.abs\nBS main P E;cond=\"Counter == 2\" E;\nG\nWAIT 150 ;s\n"
      "RD\nDB &Counter\nBD\nEXIT\n";
  char listed[64], halted[32];
  std::snprintf(listed, sizeof listed, "main 0x%x P cond=\"Counter == 2\"\n", main);
  std::snprintf(halted, sizeof halted, "PC=0x%X ", main);
  // The file as a session that changed the points left it: main disabled, with another condition, a
  // command and a counter (kept so, it would never stop the run), and a disabled point in Delay that no BS
  // of the command file names.
  const std::string changed = "savebp on\nBS &main.DBG:main+0 P D;cond=\"Counter == 3\" E;cmd=\"E Counter\" "
                              "E;cur=4 inter=4;cdSz=19 \nBS &util.DBG:Delay+0 P D;cdSz=2 \n";
  for (const char *session : {"first", "second", "after a change"}) {
    SCOPED_TRACE(session);
    const bool afterChange = std::string(session) == "after a change";
    if (afterChange)
      testsupport::WriteFile(dir_ / "demo.bpt", changed);
    auto run = Tervala(script, "", on);
    ExpectEnded(run);
    EXPECT_EQ(run.status, 0) << All(run);
    EXPECT_EQ(All(run).find("already exist"), std::string::npos) << All(run);
    // Stopped at main when Counter was 2: the command's condition, and nothing of the file's.
    size_t registers = run.out.find("!RD\n");
    ASSERT_NE(registers, std::string::npos) << run.out;
    std::string after = run.out.substr(registers);
    ExpectIn(after.substr(0, after.find("!DB")), halted);
    ExpectIn(after, "1000: 02 ");
    std::string shown = after.substr(std::min(after.find("!BD\n"), after.size()));
    std::string mainLine = shown.substr(std::min(shown.find("\nmain "), shown.size()));
    EXPECT_EQ(mainLine.substr(0, mainLine.find('\n', 1) + 1), "\n" + std::string(listed)) << shown;
    EXPECT_EQ(shown.find("\nDelay ") != std::string::npos, afterChange) << shown;
    // The file the session leaves holds the command's point once.
    std::string file = Read(dir_ / "demo.bpt");
    const std::string saved = ":main+0 P E;cond=\"Counter == 2\" E;cdSz=";
    size_t at = file.find(saved);
    EXPECT_NE(at, std::string::npos) << file;
    EXPECT_EQ(file.find(":main+", at + 1), std::string::npos) << file;
  }

  // BS twice at one address in a session: the first takes the file's point over, the second is refused;
  // and so is a second BS at a point the session set itself. The file's point in Delay that no BS names
  // stays as the file set it.
  auto run =
      Tervala("SET kobrin\nLOAD demo.abs\nBS main T\nBS main\nBS 0xC100\nBS 0xC100 T\nBD\nEXIT\n", "", on);
  ExpectEnded(run);
  EXPECT_EQ(run.status, 1) << All(run);
  std::string all = All(run);
  const std::string refused = "Error: a breakpoint already exist at this address";
  size_t first = all.find(refused);
  ASSERT_NE(first, std::string::npos) << all;
  size_t second = all.find(refused, first + 1);
  EXPECT_NE(second, std::string::npos) << all;
  EXPECT_EQ(all.find(refused, second + 1), std::string::npos) << all;
  std::string shown = run.out.substr(std::min(run.out.find("!BD\n"), run.out.size()));
  std::snprintf(listed, sizeof listed, "main 0x%x T\n", main);
  ExpectIn(shown, listed);
  ExpectIn(shown, "0xc100 P\n");
  ExpectIn(shown, "\nDelay 0x");
  EXPECT_NE(shown.find(" P disabled\n"), std::string::npos) << shown;
}

} // namespace
