// The delivered build tools under valgrind's memory checker: a valid one-line run and damaged inputs of the
// tools' own tests must leave it nothing to report, from the program's start to its end. Skipped where
// valgrind is not installed. Slow (a run takes seconds under the checker): each tool is a test of its own,
// so that they run side by side.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

namespace {

// valgrind's exit status when it found an error, one the tools never give.
constexpr int kCheckerFound = 97;

std::string FindValgrind() {
  const char *path = std::getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    std::string candidate = (folder.empty() ? "." : folder) + "/valgrind";
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

struct Case {
  const char *what;
  std::vector<std::string> args;
  int status; // the tool's own exit status
};

class Memcheck : public ::testing::Test {
protected:
  void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's runtime and valgrind each want the whole address space to themselves.
    GTEST_SKIP() << "the tools are built with AddressSanitizer, which valgrind cannot run";
#endif
    valgrind = FindValgrind();
    if (valgrind.empty())
      GTEST_SKIP() << "valgrind is not installed";
  }

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }

  // Damaged sources of the assemblers' tests: a macro calling itself in an open IF, a file including itself
  // twice, a macro whose expansion is a DC line of exactly 1,024 characters that ends in a comma (the last
  // character of its buffer), and one calling itself twice around a line in error.
  void WriteDamagedSources() {
    Write("selfif.asm", "M MACRO\n IF 1\n M\n ENDM\n M\n");
    Write("twice.asm", " INCLUDE \"twice.asm\"\n INCLUDE \"twice.asm\"\n");
    std::string sum = "1";
    while (sum.size() < 1017)
      sum += "+1";
    Write("longdc.asm", "M MACRO\n DC.B \\1,\n ENDM\n M " + sum + "\n");
    Write("selferr.asm", "M MACRO\n DC.B 2c\n M\n M\n ENDM\n M\n");
  }

  // Runs the tool natively, for the inputs of a case.
  void Prepare(const std::string &tool, const std::vector<std::string> &args) {
    auto r = testsupport::RunProgram(testsupport::BinPath(tool), args, Options());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  // Each case under the checker: valgrind says nothing, and the tool ends as it does without it.
  void Check(const std::string &tool, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      SCOPED_TRACE(tool + ": " + c.what);
      std::vector<std::string> args = {"-q", "--error-exitcode=" + std::to_string(kCheckerFound),
                                       "--leak-check=full", testsupport::BinPath(tool)};
      args.insert(args.end(), c.args.begin(), c.args.end());
      auto r = testsupport::RunProgram(valgrind, args, Options());
      ASSERT_FALSE(r.timedOut);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, c.status) << r.out.substr(0, 2000);
    }
  }

  testsupport::RunOptions Options() const {
    testsupport::RunOptions o;
    o.cwd = dir.path();
    o.timeLimitSeconds = 600;
    for (const char *name : {"GENPATH", "PXPATH", "OBJPATH", "ABSPATH", "TEXTPATH", "ERRORFILE", "ASMOPTIONS",
                             "LINKOPTIONS", "ENVIRONMENT", "DEFAULTDIR", "SRECORD"})
      o.env[name] = std::nullopt;
    o.env["XDG_CONFIG_HOME"] = dir / "config";
    return o;
  }

  std::string valgrind;
  testsupport::TempDir dir{"memcheck"};
};

TEST_F(Memcheck, Acorla) {
  Write("one.asm", " NOP\n");
  Write("abs.asm", " ORG $1000\n NOP\n");
  WriteDamagedSources();
  Write("wrap.asm", " ORG $7FFFFFFF\n NOP\nP: NOP\n");
  Check("acorla", {{"one line", {"-F2", "one.asm"}, 0},
                   {"absolute, with listing", {"-L", "abs.asm"}, 0},
                   {"macro nesting", {"selfif.asm"}, 1},
                   {"include nesting", {"twice.asm"}, 1},
                   {"a DC line ending in a comma at its buffer's end", {"longdc.asm"}, 1},
                   {"a macro calling itself around a line in error", {"selferr.asm"}, 1},
                   {"address out of range", {"wrap.asm"}, 1}});
}

TEST_F(Memcheck, ApindarAndAsabik) {
  Write("one.asm", " NOP\n");
  WriteDamagedSources();
  // The Pindar forms the Sabik refuses.
  Write("forms.asm", " ORG $F000\n LDA #$12\n LDA 5,SP\n LDHX #$1234\n MOV X+,$80\n");
  Check("apindar", {{"one line", {"-F2", "one.asm"}, 0},
                    {"macro nesting", {"selfif.asm"}, 1},
                    {"include nesting", {"twice.asm"}, 1},
                    {"a DC line ending in a comma at its buffer's end", {"longdc.asm"}, 1}});
  Check("asabik", {{"one line", {"-F2", "one.asm"}, 0}, {"Pindar forms", {"forms.asm"}, 1}});
}

TEST_F(Memcheck, Linker) {
  for (const char *name : {"start.asm", "main.asm", "util.asm", "demo.prm"})
    Write(name, testsupport::ReadFile(std::string(TOOLSET_SOURCE_DIR) + "/examples/corla/" + name));
  Prepare("acorla", {"-F2", "start.asm", "main.asm", "util.asm"});
  // An object cut short, as in the linker's tests of inputs that cannot be read.
  Write("cut.o", testsupport::ReadFile(dir / "util.o").substr(0, 100));
  Write("cut.prm",
        "LINK cut.abs\nNAMES start.o main.o cut.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\n"
        "  RAM = READ_WRITE 0x100 TO 0x7FF;\nEND\nPLACEMENT\n  DEFAULT_ROM INTO ROM;\n"
        "  DEFAULT_RAM INTO RAM;\nEND\nSTACKSIZE 0x10\n");
  Write("semicolon.prm", "LINK x.abs\nNAMES a.o END\nSEGMENTS\n  ROM = READ_ONLY 0x8000 TO 0xFFFF\nEND\n");
  Check("linker", {{"the example", {"demo.prm"}, 0},
                   {"an object cut short", {"cut.prm"}, 1},
                   {"a missing ';'", {"semicolon.prm"}, 1}});
}

} // namespace
