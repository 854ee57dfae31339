// The test assembler program run on real files: the kernel bound through ToolMain and ProcessFiles.
#include <string>

#include "asmfixture.h"

namespace {

using testsupport::RunProgram;

// The test library builds a fresh fixture for each test, so no test sees another's files. The
// program runs inside dir_, so bare names in the arguments, the .hex files and EDOUT all meet
// there, where Path finds them.
class ProgramTest : public ::testing::Test {
protected:
  testsupport::RunResult Run(const std::vector<std::string> &args) {
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    return RunProgram(ASMTEST_PROGRAM, args, options);
  }
  std::string Path(const std::string &name) const { return dir_ / name; }
  testsupport::TempDir dir_{"asmprogram"};
};

TEST_F(ProgramTest, DataAndMacrosReachTheOutput) {
  // 1<<2+1 adds first and gives 1<<3 = 08, while 5&3|8 is (5&3)|8 = 09. -5>>1 keeps the sign and
  // rounds down to -3, FFFD; a shift by 33 acts as a shift by 1 and gives 0002. 'ABC' in words is
  // filled on the left to 00 41 42 43. After BASE 16 a plain 10 is the byte 10, but the suffix of
  // 10D still makes it decimal, 0A.
  testsupport::WriteFile(Path("data.asm"), " ORG $2000\n DC.B 2+3*4,1-2-3,1<<2+1,5&3|8\n DC.W -5>>1,1<<33\n"
                                           " DC.B 'A'\n DC.W 'ABC'\n ORG $3000\n DC.B 0FFH,1010B,17Q,12D\n"
                                           " BASE 16\n DC.B 10,10D\n");
  testsupport::WriteFile(Path("mac.asm"), "MAC MACRO\n DC.B \\1,\\2\n ENDM\n ORG $1000\n MAC 1,<2>\n IF 0\n"
                                          " DC.B $AA\n ELSE\n MAC 2,3\n ENDIF\n");
  auto r = Run({"data.asm", "mac.asm"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Path("data.hex")), "2000: 0E FC 08 09 FF FD 00 02 41 00 41 42 43\n"
                                                     "3000: FF 0A 0F 0C 10 0A\n");
  EXPECT_EQ(testsupport::ReadFile(Path("mac.hex")), "1000: 01 02 02 03\n");
  // 13 bytes at $2000 and 6 at $3000. The count starts again for mac.asm, which would otherwise
  // show 23.
  EXPECT_NE(r.out.find("Code Size: 19"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Code Size: 4"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Path("EDOUT")), "");
}

TEST_F(ProgramTest, KernelErrorsAreNumberedAtTheirLine) {
  testsupport::WriteFile(Path("e1.asm"), " IF 1\n ELSE\n ELSE\n ENDIF\n");
  auto r = Run({"e1.asm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(
      testsupport::ReadFile(Path("EDOUT")).find("e1.asm(3): ERROR A1001: Conditional else not allowed here"),
      std::string::npos)
      << testsupport::ReadFile(Path("EDOUT"));
  // A file with errors gets no code generation, so no size is printed for it.
  EXPECT_EQ(r.out.find("Code Size"), std::string::npos);

  testsupport::WriteFile(Path("e2.asm"), " IF 1\n NOP\n");
  r = Run({"e2.asm"});
  EXPECT_NE(testsupport::ReadFile(Path("EDOUT")).find("ERROR A1000: Conditional directive not closed"),
            std::string::npos);
  testsupport::WriteFile(Path("e3.asm"), "M MACRO\n NOP\n");
  r = Run({"e3.asm"});
  EXPECT_NE(testsupport::ReadFile(Path("EDOUT")).find("ERROR A2306: Macro not closed at end of source"),
            std::string::npos);
  // The file includes itself, so the nesting limit is what ends the reading; the error also keeps
  // e4.hex from being written.
  testsupport::WriteFile(Path("e4.asm"), " INCLUDE 'e4.asm'\n");
  r = Run({"e4.asm"});
  EXPECT_NE(testsupport::ReadFile(Path("EDOUT")).find("ERROR A2313: Nesting of include files exceeds 50"),
            std::string::npos);
  EXPECT_FALSE(testsupport::FileExists(Path("e4.hex")));
}

TEST_F(ProgramTest, EachFileStartsAfresh) {
  // BASE 16, L and V must not carry over: in two.asm 10 is decimal again, 0A, and L is not a
  // duplicate. Its NOP lies in a section of its own before the ORG, hence two output lines at
  // 0000.
  testsupport::WriteFile(Path("one.asm"), "L: NOP\n BASE 16\nV SET 1\n");
  testsupport::WriteFile(Path("two.asm"), "L: NOP\n ORG 0\n DC.B 10\nV SET 2\n");
  auto r = Run({"one.asm", "two.asm"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(testsupport::ReadFile(Path("two.hex")), "0000: 01\n0000: 0A\n");
}

TEST_F(ProgramTest, OptionsOfTheKernel) {
  testsupport::WriteFile(Path("a.asm"), " NOP\n");
  auto r = Run({"-F2", "-CI", "a.asm"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Conflicting options"), std::string::npos) << r.out;
  r = Run({"-Struct", "a.asm"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("Error in command line!"), std::string::npos) << r.out;
  r = Run({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Assembler Kernel, V-2.0.0, Date Mar 10 1999"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Assembler Target, V-2.0.0, Date Mar 10 1999"), std::string::npos) << r.out;
  r = Run({"-H"});
  EXPECT_NE(r.out.find("-Quorbel"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("-^W"), std::string::npos) << r.out;
}

} // namespace
