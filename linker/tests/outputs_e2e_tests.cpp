// The linker program on the bundled example when an input is damaged in the indices that tie its headers
// together, and when an output cannot be written: the run fails, says which file and why, and leaves no
// part of an output behind nor an older one changed.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "objgen.h"
#include "platform/testsupport/testsupport.h"
#include "tool_run.h"

namespace {

using objgen::Patch16;
using objgen::Patch32;
using objgen::Read32;

class DemoRun : public ToolRun {
protected:
  void SetUp() override {
    if (!testsupport::FileExists(testsupport::BinPath("acorla")))
      GTEST_SKIP() << "acorla is not built";
    for (const char *name : {"start.asm", "main.asm", "util.asm", "demo.prm"})
      Write(name, testsupport::ReadFile(std::string(TOOLSET_SOURCE_DIR) + "/examples/corla/" + name));
    testsupport::RunResult run = Assemble({"start.asm", "main.asm", "util.asm"});
    ASSERT_EQ(run.status, 0) << run.out;
  }
  std::string Info() const {
    return "INFORMATION L4004: Linking " + (dir / "demo.prm") + " as ELF/DWARF format link parameter file";
  }
  // The names in the folder besides the sources, the objects and the run's own message files.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename();
      std::string ext = entry.path().extension();
      if (ext != ".asm" && ext != ".o" && ext != ".DBG" && name != "demo.prm" && name != "EDOUT" &&
          name != "err.log")
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Files written by a run whose files may not grow beyond `bytes` (a write past it fails as on a full
// disk); the limit and the signal it raises are the test's own again afterwards.
class SizeLimit {
public:
  explicit SizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~SizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool Ok() const { return ok_; }

private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

// The index of the first section header of a type in a (big-endian) object, and where its header lies.
struct SectionAt {
  uint32_t index = 0;
  uint32_t header = 0;
};
SectionAt FirstOfType(const std::string &object, uint32_t type) {
  uint32_t shoff = Read32(object, 32);
  uint32_t count =
      static_cast<uint32_t>(static_cast<uint8_t>(object[48]) << 8 | static_cast<uint8_t>(object[49]));
  for (uint32_t i = 0; i < count; ++i)
    if (Read32(object, shoff + 40 * i + 4) == type)
      return {i, shoff + 40 * i};
  ADD_FAILURE() << "no section of type " << type;
  return {};
}

// An index that names the wrong section once made the sections of main.o nameless, dropped the debug
// information of every input from the absolute file, blamed the intact util.o and ended in success.
TEST_F(DemoRun, AHeaderIndexThatNamesTheWrongSectionRefusesTheObject) {
  const std::string good = Read("main.o");
  const SectionAt symtab = FirstOfType(good, 2), rela = FirstOfType(good, 4);
  const uint32_t count =
      static_cast<uint32_t>(static_cast<uint8_t>(good[48]) << 8 | static_cast<uint8_t>(good[49]));
  const std::string rel = std::to_string(rela.index);
  const struct {
    const char *what;
    uint32_t at;
    uint32_t value;
    int bytes;
    std::string detail;
  } cases[] = {
      {"e_shstrndx at the symbol table", 50, symtab.index, 2,
       "e_shstrndx (" + std::to_string(symtab.index) + ") is not a string table"},
      {"e_shstrndx at a relocation section", 50, rela.index, 2,
       "e_shstrndx (" + rel + ") is not a string table"},
      {"symbol names in the relocations", symtab.header + 24, rela.index, 4,
       "the symbol table's sh_link (" + rel + ") is not a string table"},
      {"relocations tied to themselves", rela.header + 24, rela.index, 4,
       "section " + rel + " (relocations) has sh_link " + rel + ", not the symbol table"},
      {"relocations of no section", rela.header + 28, count, 4,
       "section " + rel + " (relocations) has sh_info " + std::to_string(count) + ", which names no section"},
      {"relocations of the null section", rela.header + 28, 0, 4,
       "section " + rel + " (relocations) has sh_info 0, which names no section"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = good;
    if (c.bytes == 2)
      Patch16(bytes, c.at, static_cast<uint16_t>(c.value));
    else
      Patch32(bytes, c.at, c.value);
    Write("main.o", bytes);
    testsupport::RunResult run = Link({"demo.prm"});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(Numbered(run.out), (Lines{Info(), "ERROR L1934: ELF: Elf file " + (dir / "main.o") +
                                                    " is corrupted: " + c.detail}))
        << run.out;
    EXPECT_EQ(Outputs(), std::vector<std::string>{}) << run.out;
  }
  Write("main.o", good);
  EXPECT_EQ(Link({"demo.prm"}).status, 0);
}

// The map is the last output: a write that fails there once left an empty or cut map (the absolute file
// was whole) and said "Cannot open" without the reason.
TEST_F(DemoRun, AMapThatCannotBeWrittenLeavesTheOlderOneWhole) {
  testsupport::RunResult run = Link({"demo.prm"});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string map = Read("demo.map"), abs = Read("demo.abs");
  ASSERT_GT(map.size(), abs.size() + 1000);
  const std::string older = "the map of an earlier link\n";
  for (bool hadOlder : {true, false}) {
    SCOPED_TRACE(hadOlder ? "an older map" : "no older map");
    std::filesystem::remove(dir / "demo.map");
    if (hadOlder)
      Write("demo.map", older);
    {
      SizeLimit limit(abs.size() + 500);
      ASSERT_TRUE(limit.Ok());
      run = Link({"demo.prm"});
    }
    EXPECT_EQ(run.status, 1) << run.out;
    Lines numbered = Numbered(run.out);
    ASSERT_FALSE(numbered.empty()) << run.out;
    EXPECT_EQ(numbered.back(), "ERROR L1306: Cannot write the map file " + (dir / "demo.map") +
                                   ": File too large; make room, then link again")
        << run.out;
    EXPECT_EQ(Read("demo.abs"), abs);
    EXPECT_EQ(Outputs(), hadOlder ? (std::vector<std::string>{"demo.SX", "demo.abs", "demo.map"})
                                  : (std::vector<std::string>{"demo.SX", "demo.abs"}))
        << run.out;
    if (hadOlder) {
      EXPECT_EQ(Read("demo.map"), older);
    }
  }
  // A folder where the map goes: neither room nor leave to write would help. err.log counts the run's one
  // error and its two closing lines, which are errors too.
  std::filesystem::remove(dir / "demo.map");
  std::filesystem::create_directory(dir / "demo.map");
  run = Link({"demo.prm"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out),
            Lines{"ERROR L1306: Cannot write the map file " + (dir / "demo.map") +
                  ": not a regular file (a directory); remove or rename it and link again, or name another "
                  "output file (LINK or -O), whose name the map file takes"})
      << run.out;
  EXPECT_NE(run.out.find("ERROR *** 1 error(s), 1 warning(s), 2 information message(s) ***\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Read("err.log"), "  2 INFORMATIONS\n  1 WARNING\n  3 ERRORS\n");
  std::filesystem::remove(dir / "demo.map");

  // A folder of its own for the map (TEXTPATH) on a disk that is full or read-only.
  testsupport::SmallDisk disk(dir / "maps");
  if (!disk.Mounted())
    GTEST_SKIP() << "no small file system can be mounted here: " << disk.Why();
  disk.Fill();
  run = Link({"demo.prm"}, {{"TEXTPATH", dir / "maps"}});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out).front(), "ERROR L1306: Cannot write the map file " + (dir / "maps/demo.map") +
                                         ": No space left on device; make room, then link again")
      << run.out;
  ASSERT_TRUE(disk.MakeReadOnly());
  run = Link({"demo.prm"}, {{"TEXTPATH", dir / "maps"}});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out).front(), "ERROR L1306: Cannot write the map file " + (dir / "maps/demo.map") +
                                         ": Read-only file system; allow writing there, then link again")
      << run.out;
}

// An absolute file that cannot be made is reported with the reason, and nothing is left of it.
TEST_F(DemoRun, AnAbsoluteFileThatCannotBeMadeSaysWhy) {
  const std::string parameters = Read("demo.prm");
  auto linkTo = [&](const std::string &output) {
    std::string text = parameters;
    size_t at = text.find("LINK demo.abs");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 13, "LINK " + output);
    Write("out.prm", text);
    return Link({"out.prm"});
  };
  auto expectRefused = [&](const testsupport::RunResult &run, const std::string &text) {
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("ERROR L1936: ELF output: " + text + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Processing ok"), std::string::npos) << run.out;
  };

  expectRefused(linkTo("nodir/demo.abs"),
                "Cannot open " + (dir / "nodir/demo.abs") + ": No such file or directory");

  std::filesystem::create_directory(dir / "demo.abs");
  expectRefused(linkTo("demo.abs"), "Cannot open " + (dir / "demo.abs") + ": Is a directory");
  std::filesystem::remove(dir / "demo.abs");

  {
    SizeLimit limit(1000);
    ASSERT_TRUE(limit.Ok());
    expectRefused(linkTo("demo.abs"), "Write error in demo.abs: File too large");
  }
  EXPECT_EQ(Outputs(), std::vector<std::string>{"out.prm"});

  // Folders that the user may not write to: root may write anywhere.
  if (geteuid() != 0) {
    std::filesystem::create_directory(dir / "ro");
    std::filesystem::permissions(dir / "ro",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    expectRefused(linkTo("ro/demo.abs"), "Cannot open " + (dir / "ro/demo.abs") + ": Permission denied");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
  }
}

// A program of 6 KB of code and nothing else: its S-record twin is more than twice the size of its absolute
// file, so that a limit between the two fails the twin alone.
class TwinRun : public ToolRun {
protected:
  void WriteProgram(char fill) {
    objgen::ElfObject o;
    uint16_t code = static_cast<uint16_t>(o.Code("CODE", std::string(0x1800, fill)));
    o.SectionSymbol(code);
    o.Sym("main", objgen::FUNC, objgen::GLOBAL, code, 0, 0x1800);
    Write("big.o", o.Build());
    Write("t.prm", "LINK big.abs\nNAMES big.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\n"
                   "  RAM = READ_WRITE 0x100 TO 0x7FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                   "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\nINIT main\n");
  }
  testsupport::RunResult LinkProgram() { return Link({"-WmsgSd1107", "t.prm"}); }
  // Every name in the folder but the run's own message files.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
      if (entry.path().filename() != "EDOUT" && entry.path().filename() != "err.log")
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The twin is written last of the two: a failed write of it once said only "Write error in big.SX", where
// the absolute file's own failure gives the system's reason. Neither new file is left, and the older pair
// stays as it was.
TEST_F(TwinRun, ATwinThatCannotBeWrittenSaysWhyAndLeavesTheOlderFiles) {
  WriteProgram('\x9D');
  testsupport::RunResult run = LinkProgram();
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string abs = Read("big.abs"), twin = Read("big.SX"), map = Read("big.map");
  ASSERT_GT(twin.size(), abs.size() + 4000);
  const std::vector<std::string> names{"big.SX", "big.abs", "big.map", "big.o", "t.prm"};
  ASSERT_EQ(Names(), names);

  WriteProgram('\x01');
  {
    SizeLimit limit((abs.size() + twin.size()) / 2);
    ASSERT_TRUE(limit.Ok());
    run = LinkProgram();
  }
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out), Lines{"ERROR L1936: ELF output: Write error in big.SX: File too large"})
      << run.out;
  EXPECT_EQ(Names(), names);
  EXPECT_EQ(Read("big.abs"), abs);
  EXPECT_EQ(Read("big.SX"), twin);
  EXPECT_EQ(Read("big.map"), map);

  // A twin that cannot be made at all is named with the reason too.
  std::filesystem::remove(dir / "big.abs");
  std::filesystem::remove(dir / "big.SX");
  std::filesystem::create_directory(dir / "big.SX");
  run = LinkProgram();
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_EQ(Errors(run.out),
            Lines{"ERROR L1936: ELF output: Cannot open " + (dir / "big.SX") + ": Is a directory"})
      << run.out;
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.SX", "big.map", "big.o", "t.prm"}));
}

} // namespace
