// Command dispatch: the headless driver on scripts (addressed lines, broadcasts, misplaced words, exit
// status), and the broadcast and output rules in the process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace {

using testsupport::RunProgram;
using testsupport::RunResult;

// Checks how a command line finds its component, in two ways. The DbgrunTest cases start the
// headless driver as a child process, feed it a script and compare its output and exit status, so
// each begins with a fresh session. The BroadcastTest cases build a context in this process, fill
// it with one-word components that give a fixed answer, and look at the returned values and run
// counts. Those cases install the context as the global one, because ExecuteCmd takes no context
// of its own.
const std::string kDbgrun = std::string(DEBUGGER_TEST_BIN) + "/dbgrun";

// Each name, in the form kind:name, becomes its own -i option in the order given, which is also
// the order of inclusion. The script goes to standard input because no file is named.
RunResult RunScript(const std::vector<std::string> &includes, const std::string &script) {
  std::vector<std::string> args;
  for (const std::string &name : includes) {
    args.push_back("-i");
    args.push_back(name);
  }
  testsupport::RunOptions options;
  options.input = script;
  return RunProgram(kDbgrun, args, options);
}

// The leading newline ends the error line it follows. The cases with a spelling suggestion do not
// have this tail.
const char kTail[] = "\nIf the command exists, open the matching component and try it again.\n";

TEST(DbgrunTest, LinesReachTheComponentsTheyName) {
  // An addressed line reaches one component and a bare Data means the first of the two, while an
  // unaddressed line goes to all that know the word. A broadcast stops at the first failure, so
  // "fail" reports Data:1 alone. Status is 1 wherever an error was shown.
  struct Case {
    const char *script;
    std::string out;
    int status;
  } cases[] = {
      {"Data:2<x one\n", "Data:2 ran: x one\n", 0},
      {"Data<x\n", "Data:1 ran: x\n", 0},
      {"x two\n", "Data:1 ran: x two\nData:2 ran: x two\nFoo ran: x two\n", 0},
      {"Nosuch<x\n", std::string("Error: No such command. ") + kTail, 1},
      {"frobnicate\n", std::string("No such command: frobnicate") + kTail, 1},
      // One slip from a command of the debugger: named, in place of the advice to open a component.
      {"LAOD demo.abs\n",
       "No such command: LAOD demo.abs\nLAOD is an unknown command; did you mean LOAD? (HELP lists the "
       "commands)\n",
       1},
      {"stpe\n",
       "No such command: stpe\nstpe is an unknown command; did you mean STEP? (HELP lists the commands)\n",
       1},
      // Too short to be sure of (DB, DW and DL are each other's slips), or as near to two commands.
      {"DX\n", std::string("No such command: DX") + kTail, 1},
      {"GOTOI x\n", std::string("No such command: GOTOI x") + kTail, 1},
      {"endif\n", "^\nError: endif can only be used in command files\n", 1},
      {"  Foo < fail\n", "Error: Foo failed\n", 1},
      {"fail\n", "Error: Data:1 failed\n", 1},
      {"\n\n", "", 0},
  };
  for (const Case &c : cases) {
    // Two components of the same name are numbered Data:1 and Data:2. With a single one, as in the
    // damaged input test, the name stays plain Data.
    RunResult run = RunScript({"io:data", "io:data", "io:foo"}, c.script);
    // The components report their closing at the end of the session, newest first.
    EXPECT_EQ(run.out, c.out + "Foo closed\nData:2 closed\nData closed\n") << c.script;
    EXPECT_EQ(run.status, c.status) << c.script;
  }
}

TEST(DbgrunTest, SessionThatCannotStartExitsTwo) {
  // Status 2 is kept for a session that never started, so a script can tell it from 1, where
  // commands ran and an error was shown.
  RunResult run = RunScript({"io:nosuch"}, "");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Component Loading Error: Could not load component \"nosuch.io\""), std::string::npos)
      << run.err;
  run = RunProgram(kDbgrun, {"/nonexistent/script.cmd"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "Could not open command file: /nonexistent/script.cmd\n");
}

TEST(DbgrunTest, ExitEndsTheSessionNewestFirst) {
  RunResult run = RunScript({"io:data", "io:foo"}, "EXIT\nx never\n");
  EXPECT_EQ(run.out, "Foo closed\nData closed\n");
  EXPECT_EQ(run.status, 0);
}

TEST(DbgrunTest, DamagedInputPlaysWithoutACrash) {
  // The explicit length 7 takes exactly the bytes of the literal. The driver strips the \r of the
  // CRLF line, so Data gets a clean x. It passes lines on as C strings, so the x before the three
  // zero bytes arrives as plain "x". The last line has no newline and is still read.
  std::string script = std::string(5000, 'x') + "\n" + std::string("\x01\xff\x80 <\x7f\n", 7) + "Data<x\r\nx" +
                       std::string(3, '\0') + "\n\"unterminated\n/* open comment\n08\n4294967296\nData:99999999999<x";
  RunResult run = RunScript({"io:data"}, script);
  // Bad lines may report errors, so 0 and 1 both pass; the closing message below shows that the
  // session reached its normal end.
  EXPECT_LT(run.status, 2);
  EXPECT_NE(run.out.find("Data ran: x\n"), std::string::npos);
  EXPECT_NE(run.out.find("Data closed\n"), std::string::npos);
}

// In-process components with one command each, for the broadcast rules.
class Word : public Component {
public:
  Word(const char *name, const char *word, int answer) : Component(name), word_(word), answer_(answer) {}
  int Execute(const char *line) override {
    // Matches when the line starts with the word, so "go" would also take "gone". Answer -1 means
    // the line is not for this component, and runs then stays as it is.
    if (std::string(line).rfind(word_, 0) != 0)
      return -1;
    ++runs;
    return answer_;
  }
  int runs = 0;

private:
  std::string word_;
  int answer_;
};

// The context is made without a symbol table or control points, so tests here may use only
// commands that need neither. Components handed to Include are not deleted by the tests.
class BroadcastTest : public ::testing::Test {
protected:
  void SetUp() override {
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
  }
  void TearDown() override {
    delete context;
    SetTheContext(nullptr);
  }
  Context *context = nullptr;
};

TEST_F(BroadcastTest, AnswersFollowTheBroadcastRule) {
  // Inclusion order matters: A and B share one word and C comes before D, so C's 0 can keep D from
  // running.
  auto *a = new Word("A", "go", 1), *b = new Word("B", "go", 2), *c = new Word("C", "stop", 0),
       *d = new Word("D", "stop", 1);
  for (Component *component : {static_cast<Component *>(a), static_cast<Component *>(b),
                                static_cast<Component *>(c), static_cast<Component *>(d)})
    context->Include(component);
  EXPECT_EQ(context->Broadcast("go"), 2); // both ran, the later one's answer
  EXPECT_EQ(a->runs, 1);
  EXPECT_EQ(b->runs, 1);
  EXPECT_EQ(context->Broadcast("stop"), 0); // C fails: D never sees the line
  EXPECT_EQ(d->runs, 0);
  // When each component answers -1, the broadcast does too, which sets an unknown word apart from
  // a failed one.
  EXPECT_EQ(context->Broadcast("nothing"), -1);
}

TEST_F(BroadcastTest, ExecuteCmdAnswersByErrorsReported) {
  context->Include(new Word("A", "quiet", 0));
  context->Include(new Word("B", "ok", 1));
  EXPECT_EQ(ExecuteCmd("quiet"), 1); // failed without saying why: no error was reported
  EXPECT_EQ(ExecuteCmd("ok"), 1);
  // An unknown word or component reports an error itself, so the answer is 0, unlike the silent
  // failure above.
  EXPECT_EQ(ExecuteCmd("unknown"), 0);
  EXPECT_EQ(ExecuteCmd("Nosuch<x"), 0);
  EXPECT_EQ(ExecuteCmd(""), 1);
}

TEST_F(BroadcastTest, LinesOutsideTheWordsGoToTheControlFlowTable) {
  tagSC_Scanner *scanner = DSC_InitScanner(nullptr);
  EXPECT_EQ(ExecuteCmdString(scanner, ""), 0);
  EXPECT_EQ(ExecuteCmdString(scanner, "   "), 0);
  EXPECT_EQ(ExecuteCmdString(scanner, "12 + 3"), -1);
  // Without a scanner the line is not run and the answer is 0, the same as for a blank line.
  EXPECT_EQ(ExecuteCmdString(nullptr, "x"), 0);
  SC_Close(scanner);
}

std::vector<std::pair<std::string, int>> gShown;
// Keeps the text with its kind: 0 for normal output, 1 for errors and 2 for messages, as the final
// comparison shows.
void Collect(void *, const char *text, int kind) { gShown.emplace_back(text, kind); }

TEST_F(BroadcastTest, OutputGoesToTheFrontDisplayAfterTheLogFlags) {
  WN_SetHeadless(0);
  gShown.clear();
  int first = RegisterDisplayString(Collect, nullptr);
  // Swallows its text. Being the newest it is in front, so the first line printed never reaches
  // Collect.
  int second = RegisterDisplayString([](void *, const char *, int) {}, nullptr);
  CL_Printf("hidden %d\n", 1); // the newest display is in front
  SetTopDisplayString(first);
  CL_Printf("shown %d\n", 2);
  // Switching off the response flag drops CL_Printf output, but errors still get through.
  Disp_SetLogFlag(DISP_RESPONSE, 0);
  CL_Printf("dropped\n");
  CL_Error("still %s\n", "shown");
  Disp_SetLogFlag(DISP_RESPONSE, 1);
  // The number is shown in parts: 2, then 0, then 0x13 = 19.
  DisplayVersionInfo("Source", 0x2000013);
  // The text is an argument and not the format, so its doubled percent sign stays doubled.
  CL_Message("%s", "100%% literal");
  auto run = [](Component *, tagSC_Reader *) { return 1; };
  // Only ONE is listed: a help text starting with a dash hides its entry, a null handler leaves it
  // out, and the empty name ends the table.
  const Disp_CmdTableH table[] = {
      {"ONE", run, "first"}, {"TWO", run, "-hidden"}, {"THREE", nullptr, "not here yet"}, {"", nullptr, nullptr}};
  DisplayShortHelp(nullptr, "Title", table);
  RemoveDisplayString(first);
  RemoveDisplayString(second);
  // A handle that was never given out must be ignored.
  RemoveDisplayString(12345);
  WN_SetHeadless(-1);
  EXPECT_EQ(gShown, (std::vector<std::pair<std::string, int>>{{"shown 2\n", 0},
                                                               {"still shown\n", 1},
                                                               {"Source           2.0.19\n", 0},
                                                               {"100%% literal", 2},
                                                               {"Title:\n", 0},
                                                               {"  ONE           first\n", 0}}));
}

} // namespace
