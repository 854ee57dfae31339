// End-to-end runs of the test kernel in the linker's form of the common services.
#include <gmock/gmock.h>

#include "e2e.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the linker form of the test kernel as a separate program and checks what a user of it would
// see. A test writes small parameter files whose lines tell the kernel what to report, starts the
// tool on them, and compares the exit status, the printed text and the files EDOUT and err.log.
class LinkerRun : public ToolRun {
protected:
  std::string Program() const override { return "testlinktool"; }
};

TEST_F(LinkerRun, CleanRunPrintsTheSummaryAsPlainText) {
  Write("a.prm", "info 1 1000\n");
  auto r = Run({"a.prm"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("*** 0 error(s), 0 warning(s), 1 information message(s) ***\n"
                               "*** Processing ok ***\n"));
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/a.prm(1): INFORMATION L1000: Test information\n");
}

// The status is 1 although no error is counted: `fail` makes the per-file entry answer 1 without
// reporting a message.
TEST_F(LinkerRun, AFailingFileDoesNotStopTheNextAndTheSummaryCountsBoth) {
  Write("a.prm", "warning 1 1001\nfail\n");
  Write("b.prm", "warning 1 1001\nstate\n");
  auto r = Run({"a.prm", "b.prm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("Top: b.prm"));
  EXPECT_THAT(r.out, HasSubstr("*** 0 error(s), 2 warning(s), 0 information message(s) ***\n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR *** Error occured while processing! ***\n"));
}

// The 3 in err.log is the one reported error plus the two summary lines, which are themselves
// issued as errors once the run has failed.
TEST_F(LinkerRun, OneErrorMakesTheSummaryAnErrorCountedInErrLog) {
  Write("a.prm", "error 1 1002\n");
  auto r = Run({"a.prm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Read("EDOUT"), dir.path() + "/a.prm(1): ERROR L1002: Test error\n"
                                        "ERROR *** 1 error(s), 0 warning(s), 0 information message(s) ***\n"
                                        "ERROR *** Error occured while processing! ***\n");
  EXPECT_EQ(Read("err.log"), "  3 ERRORS\n");
}

TEST_F(LinkerRun, SuppressedMessagesAreStillCounted) {
  Write("a.prm", "warning 1 1001\ninfo 2 1000\n");
  auto r = Run({"-W2", "a.prm"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("*** 0 error(s), 1 warning(s), 1 information message(s) ***\n"));
  EXPECT_EQ(Read("EDOUT"), "");
}

// The missing "state:" output shows that the run ended before the per-file entry was reached.
TEST_F(LinkerRun, EnvIsNotAcceptedAndTheCommandLineErrorIsAnErrorMessage) {
  Write("a.prm", "state\n");
  auto r = Run({"-EnvA=1", "a.prm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("FATAL Error in command line: -EnvA=1 a.prm \n"));
  EXPECT_THAT(r.out, HasSubstr("ERROR Error in command line!\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("state:")));
}

// Unlike a file that fails while being processed, a file that is not found keeps the later ones
// from being run.
TEST_F(LinkerRun, MissingFileEndsTheLoop) {
  Write("b.prm", "state\n");
  auto r = Run({"nofile.prm", "b.prm"});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("ERROR Input file 'nofile.prm' not found!\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("Top: b.prm")));
}

TEST_F(LinkerRun, VersionLineHasNoTargetPart) {
  auto r = Run({"-V"});
  EXPECT_THAT(r.out, HasSubstr("Zantro Linker V-2.0.0, Nov 30 1998\n\nDirectory: "));
  EXPECT_THAT(r.out, HasSubstr("Common Module V-2.0.7, Date Nov 30 1998\n"));
}

// The two variables carry different numbers, so n=5 proves which one was read; 7 would mean
// neither.
TEST_F(LinkerRun, OptionsVariableIsLinkoptions) {
  Write("a.prm", "state\n");
  auto o = Options();
  o.env["LINKOPTIONS"] = "-Tn5";
  o.env["ASMOPTIONS"] = "-Tn6";
  auto r = Run({"a.prm"}, o);
  EXPECT_THAT(r.out, HasSubstr("n=5"));
}

// n=7 is the option's default: the valid -Tn5 ahead of the bad option has no effect either.
TEST_F(LinkerRun, ABadOptionsVariableIsNamedWithItsSource) {
  Write("a.prm", "state\n");
  auto o = Options();
  o.env["LINKOPTIONS"] = "-Tn5 -Bogus";
  auto r = Run({"a.prm"}, o);
  EXPECT_THAT(r.err, HasSubstr("Error during scanning of option \"-Bogus\" from default.env"));
  EXPECT_THAT(r.out, HasSubstr("n=7"));
}

} // namespace
