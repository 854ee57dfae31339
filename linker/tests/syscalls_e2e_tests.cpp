// The system calls of the real programs, counted under strace: the work that each INCLUDE and each member of
// an archive adds to a run, and how the outputs of a run replace the older files. The tests are skipped
// where strace is missing or may not trace, and in the sanitizer build (sanitize.sh), whose programs make
// the calls of the sanitizers' runtime besides their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "objgen.h"
#include "tool_run.h"

namespace {

using testsupport::RunResult;

constexpr const char *kStrace = "/usr/bin/strace";

class SystemCalls : public ToolRun {
protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    // The runtime reads its own files and maps its shadow memory in each program, and its leak check at the
    // end cannot run in a traced process (it stops the program instead).
    GTEST_SKIP() << "counts the calls of the plain build; the sanitizers' runtime makes calls of its own";
#endif
  }
  // The system calls of a run of one of the programs (strace's lines, one a call), or nothing when strace
  // cannot trace here; the run must succeed.
  std::optional<Lines> Traced(const std::string &program, const std::vector<std::string> &args,
                              const Env &extra = {}) {
    if (!std::filesystem::exists(kStrace))
      return std::nullopt;
    std::string trace = dir / "trace.txt";
    std::vector<std::string> traced{"-f", "-qq", "-o", trace, testsupport::BinPath(program)};
    traced.insert(traced.end(), args.begin(), args.end());
    RunResult run = RunPath(kStrace, traced, extra);
    Lines calls = LinesOf(Read("trace.txt"));
    std::filesystem::remove(trace);
    if (calls.empty() && run.status != 0)
      return std::nullopt; // strace itself failed (no right to trace)
    EXPECT_EQ(run.status, 0) << run.out;
    return calls;
  }
  // The calls of a kind ("openat", "lseek"; each line begins with the process number), and those of them
  // that name the file `name` (as given or at the end of a path).
  static size_t Counted(const Lines &calls, const std::string &kind, const std::string &name = "") {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string &call) {
      return call.find(" " + kind + "(") != std::string::npos &&
             (name.empty() || call.find("\"" + name + "\"") != std::string::npos ||
              call.find("/" + name + "\"") != std::string::npos);
    }));
  }
  // A source of `count` INCLUDE lines of inc.inc (one NOP), in one section.
  void WriteIncluding(const std::string &name, int count) {
    std::string text = "CODE: SECTION\n";
    for (int i = 0; i < count; ++i)
      text += " INCLUDE \"inc.inc\"\n";
    Write(name, text);
  }
};

// A small file included again and again is opened and read once; each further INCLUDE looks at it (one
// call) and reads its kept bytes (each took nine calls and one more look at the file at the end: the
// opening, the status three times, the stream's check of the descriptor, a seek, two reads, the close). The
// file is compared with the outputs once, however often it was included. A file found along GENPATH is
// opened each time.
TEST_F(SystemCalls, AnIncludedFileIsOpenedAndReadOnce) {
  Write("inc.inc", " NOP\n");
  std::filesystem::create_directory(dir / "lib");
  Write("lib/far.inc", " NOP\n");
  WriteIncluding("few.asm", 100);
  WriteIncluding("many.asm", 300);
  Write("far.asm", "CODE: SECTION\n INCLUDE \"far.inc\"\n INCLUDE \"far.inc\"\n INCLUDE \"far.inc\"\n");
  // Made once before: the traced runs compare their inputs with the outputs that are there. A file changed
  // in the last tenth of a second is not trusted to show a further change in its times: the files settle.
  ASSERT_EQ(Assemble({"few.asm", "many.asm"}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::optional<Lines> few = Traced("acorla", {"-F2", "few.asm"});
  if (!few)
    GTEST_SKIP() << "strace cannot trace here";
  std::optional<Lines> many = Traced("acorla", {"-F2", "many.asm"});
  ASSERT_TRUE(many);
  EXPECT_LE(many->size() - few->size(), 200u) << few->size() << " calls, then " << many->size();
  EXPECT_EQ(Counted(*many, "openat", "inc.inc"), 1u);
  EXPECT_EQ(Counted(*many, "read"), Counted(*few, "read"));
  // Each INCLUDE after the first looks at the file, and the end compares it with the outputs once.
  EXPECT_EQ(Counted(*many, "newfstatat", "inc.inc"), 299u + 1);
  std::optional<Lines> far = Traced("acorla", {"-F2", "far.asm"}, {{"GENPATH", dir / "lib"}});
  ASSERT_TRUE(far);
  EXPECT_EQ(Counted(*far, "openat", "far.inc"), 3u + 3); // tried in the current folder first each time
}

// The members of an archive are read from its bytes, read whole once: a member adds no system call (each
// one opened the archive twice, with its status, seeks and reads, fifteen calls a member).
TEST_F(SystemCalls, ArchiveMembersAreReadFromTheArchivesBytes) {
  // Member i defines f<i> and calls f<i+1>; the last calls back into main's _Startup.
  auto build = [&](const std::string &archive, int members) {
    std::vector<std::pair<std::string, std::string>> contents;
    for (int i = 0; i < members; ++i) {
      std::string name = "m" + std::to_string(i);
      std::string next = i + 1 < members ? "f" + std::to_string(i + 1) : "_Startup";
      Write(name + ".asm", "  XDEF f" + std::to_string(i) + "\n  XREF " + next + "\nCode: SECTION\nf" +
                               std::to_string(i) + ": JSR " + next + "\n RTS\n");
      ASSERT_EQ(Assemble({name + ".asm"}).status, 0);
      contents.emplace_back(objgen::GnuName(name + ".o"), Read(name + ".o"));
    }
    Write(archive, objgen::Archive(contents));
  };
  Write("main.asm", "  XDEF _Startup\n  XREF f0\nCode: SECTION\n_Startup: JSR f0\n BRA _Startup\n");
  ASSERT_EQ(Assemble({"main.asm"}).status, 0);
  build("few.a", 10);
  build("many.a", 40);
  auto parameters = [](const std::string &archive) {
    return "LINK out.abs\nNAMES main.o " + archive +
           " END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n  RAM = READ_WRITE 0x0100 TO 0x3FFF;\nEND\n"
           "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x100\n"
           "VECTOR 0 _Startup\nMAPFILE NONE\n";
  };
  Write("few.prm", parameters("few.a"));
  Write("many.prm", parameters("many.a"));
  std::optional<Lines> few = Traced("linker", {"few.prm"});
  if (!few)
    GTEST_SKIP() << "strace cannot trace here";
  std::optional<Lines> many = Traced("linker", {"many.prm"});
  ASSERT_TRUE(many);
  // The same calls but for the archive's own (its size, read at once) and the outputs' few more bytes.
  EXPECT_LE(many->size(), few->size() + 3) << few->size() << " calls, then " << many->size();
  EXPECT_EQ(Counted(*many, "openat", "many.a"), 1u);
  // Every member was linked: the chain reaches the last one.
  std::vector<AbsImage::Symbol> symbols = AbsImage(Read("out.abs")).Symbols();
  EXPECT_TRUE(std::any_of(symbols.begin(), symbols.end(), [](const auto &s) { return s.name == "f39"; }));
}

// A run that rebuilds its outputs renames none of them over the older file (a file system may then write
// the new file out at once, and the run waits for the disk): the new file and the older one trade places
// and the older one is removed. Nothing else is left beside them.
TEST_F(SystemCalls, OutputsTakeThePlaceOfTheOlderFilesWithoutARenameOverThem) {
  Write("a.asm", "  XDEF _Startup\nCode: SECTION\n_Startup: BRA _Startup\n");
  Write("a.prm", "LINK a.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0x4000 TO 0xFFEF;\n"
                 "  RAM = READ_WRITE 0x0100 TO 0x3FFF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
                 "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x100\nVECTOR 0 _Startup\nMAPFILE ALL\n");
  const struct {
    const char *program;
    std::vector<std::string> args;
    Lines outputs;
  } cases[] = {
      {"acorla", {"-F2", "a.asm"}, {"a.o", "a.DBG"}},
      {"linker", {"a.prm"}, {"a.abs", "a.SX", "a.map"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.program);
    // The first run makes the outputs; the second replaces them.
    std::optional<Lines> first = Traced(c.program, c.args);
    if (!first)
      GTEST_SKIP() << "strace cannot trace here";
    std::vector<std::string> before;
    for (const std::string &output : c.outputs) {
      ASSERT_TRUE(Exists(output)) << output;
      before.push_back(Read(output));
    }
    std::optional<Lines> second = Traced(c.program, c.args);
    ASSERT_TRUE(second);
    for (size_t i = 0; i < c.outputs.size(); ++i) {
      // The output named by its path, or by its name in the folder that a descriptor holds.
      const std::string path = "/" + c.outputs[i] + "\"", name = ", \"" + c.outputs[i] + "\"";
      size_t exchanges = 0;
      for (const std::string &call : *second) {
        if (call.find(" rename") == std::string::npos ||
            (call.find(path) == std::string::npos && call.find(name) == std::string::npos))
          continue;
        EXPECT_NE(call.find("RENAME_EXCHANGE"), std::string::npos) << call;
        exchanges += call.find("RENAME_EXCHANGE") != std::string::npos;
      }
      EXPECT_EQ(exchanges, 1u) << c.outputs[i];
      EXPECT_EQ(Read(c.outputs[i]), before[i]) << c.outputs[i];
    }
  }
  Lines left;
  for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
    left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Lines{"EDOUT", "a.DBG", "a.SX", "a.abs", "a.asm", "a.map", "a.o", "a.prm"}));
}

} // namespace
