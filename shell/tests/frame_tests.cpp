// The main window's logic without widgets: buttons and tips, starting tools and the editor, the menu, the
// window position, the new-installation notice and recent projects.
#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/profile.h"
#include "shell/frame.h"
#include "shell/services.h"
#include "shelltest.h"

using testsupport::WriteFile;

namespace {

// FakeStarter records the words, folder and name of each start instead of running anything, and
// its succeed switch makes a start fail on demand. Tests that need real processes create a
// SpawnStarter of their own.
class ShellFrame : public ShellTest {
protected:
  FakeUi ui;
  FakeStarter starter;
};

TEST_F(ShellFrame, ButtonsCarryTheProjectNameTheEditorAndTheToolNames) {
  ShellConfig config;
  config.editorName = "None";
  // The linker is added first but its button comes second: tools are kept in order of name, so
  // indexes into the buttons do not follow the order of the AddTool calls. The first two buttons
  // are always the project and the editor.
  config.AddTool("LINKER", std::string("sh -c x"));
  // No such program exists, so the button gets the icon for a missing tool, but building the
  // buttons shows no message; that waits until the tool is started.
  config.AddTool("COMPILER", std::string("no-such-program-here"));
  std::vector<ButtonSpec> buttons = BuildButtonSpecs(config, 1024, ui);
  ASSERT_EQ(buttons.size(), 4u);
  EXPECT_EQ(buttons[0].tip, "Project name is not defined");
  EXPECT_EQ(buttons[1].tip, ""); // the editor "None" has no tip
  EXPECT_EQ(buttons[1].icon, ICON_EDITOR_MISSING);
  EXPECT_EQ(buttons[2].command, CMD_FIRST_TOOL);
  EXPECT_EQ(buttons[2].tip, "Compiler");
  EXPECT_EQ(buttons[2].icon, ICON_TOOL_MISSING);
  EXPECT_EQ(buttons[3].tip, "Linker");
  EXPECT_EQ(buttons[3].icon, ICON_TOOL_PLAIN);
  EXPECT_TRUE(ui.messages.empty());
  // The width is 90 for the fixed part plus 39 for each tool, so two tools give 90 + 78 = 168.
  EXPECT_EQ(FrameClientWidth(0), 90);
  EXPECT_EQ(FrameClientWidth(2), 168);
}

TEST_F(ShellFrame, ToolsBeyondTheScreenAreLeftOutWithOneWarning) {
  ShellConfig config;
  for (int i = 0; i < 10; ++i)
    config.AddTool('T' + std::to_string(i), std::string("t"));
  // The width is 266: the fixed 90, four tools of 39 and 20 left over, too little for a fifth. Two
  // fixed buttons and four tools make six; the other six tools share a single warning.
  std::vector<ButtonSpec> buttons = BuildButtonSpecs(config, 90 + 39 * 4 + 20, ui);
  EXPECT_EQ(buttons.size(), 6u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Too many tools specified.\n(some are not present in the toolbar!)");
  EXPECT_EQ(ui.messages[0].caption, "WARNING");
}

TEST(ShellCommandWords, BlanksSeparateAndDoubleQuotesGroup) {
  // Quotes group text but do not end a word, so "a b" followed directly by c is one word, "a bc".
  // An empty pair of quotes gives one empty word, where an empty line gives none, and a quote that
  // is never closed runs to the end of the line.
  struct Case {
    const char *line;
    std::vector<std::string> words;
  } cases[] = {
      {"acorla -F2 start.asm", {"acorla", "-F2", "start.asm"}},
      {"  \"/my tools/x\" \"a b\"c \t d ", {"/my tools/x", "a bc", "d"}},
      {"\"\"", {""}},
      {"", {}},
      {"   ", {}},
      {"open \"quote", {"open", "quote"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SplitCommand(c.line), c.words) << c.line;
}

TEST_F(ShellFrame, ToolsStartWithTheirWordsInTheProjectDirectory) {
  ShellConfig config;
  config.projectDir = "/p";
  // The quoted name must arrive as one word without its quotes, and %f is passed on as it stands.
  config.AddTool("ASSEMBLER", std::string("acorla -F2 \"a b.asm\" %f"));
  config.AddTool("EMPTY", std::string(""));
  StartTool(config, 0, ui, starter);
  ASSERT_EQ(starter.started.size(), 1u);
  EXPECT_EQ(starter.started[0], (std::vector<std::string>{"acorla", "-F2", "a b.asm", "%f"}));
  EXPECT_EQ(starter.dirs[0], "/p");
  EXPECT_EQ(starter.names[0], "Assembler");
  // An empty command is refused before the starter is called.
  StartTool(config, 1, ui, starter);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "No application specified.");
  EXPECT_EQ(ui.messages[0].caption, "ERROR");
  // The fake gives no reason for its failure, so the one in the message has to come from looking
  // at the folder: /p does not exist, and that is reported ahead of anything about the program.
  starter.succeed = false;
  StartTool(config, 0, ui, starter);
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, "Cannot start application:\n'acorla -F2 \"a b.asm\" %f'\n\n"
                                 "Assembler cannot start: its folder /p does not exist.\nFolder: /p\n\n"
                                 "Choose the project's folder with the Configuration button.");
}

// A program that cannot start, through the real starter: the box names the button, the folder and why.
TEST_F(ShellFrame, AProgramThatCannotStartIsSaidWithItsButtonFolderAndReason) {
  std::string dir = Path("project");
  // Written without execute permission, so the file exists but cannot be run. That must be told
  // apart from a program that is not there at all.
  WriteFile(dir + "/plain.sh", "echo hi\n");
  WriteFile(dir + "/sub/.keep", "");
  WriteFile(dir + "/junk", std::string("\x7f\x01\x02garbage", 10));
  // This file may be executed but holds no program format the system knows, so the failure comes
  // from the attempt to run it and the message carries the system's own text.
  std::filesystem::permissions(dir + "/junk", std::filesystem::perms::owner_all);
  WriteFile(Path("bin/tooly"), "echo hi\n");
  const char *path = std::getenv("PATH");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string savedPath = path ? path : "";
  // The test's bin folder goes to the front of PATH, so tooly is found there and the message can
  // name its full path, while nosuchtool-zq is found in no folder.
  setenv("PATH", (Path("bin") + ":" + savedPath).c_str(), 1);
  // The expected text only has to occur in the message, so the first row spells out a whole
  // message and the later ones only the part that differs.
  struct Case {
    std::string command, folder, expected;
  } cases[] = {
      {"nosuchtool-zq demo.prm", dir,
       "Cannot start application:\n'nosuchtool-zq demo.prm'\n\nT cannot start: 'nosuchtool-zq' is not found "
       "in any folder of PATH.\nFolder: " +
           dir +
           "\n\nInstall the program or add its folder to the PATH the shell is started with, or correct "
           "the command of T on the Tools page in the Configuration dialog."},
      {"./plain.sh", dir,
       "T cannot start: '" + dir + "/plain.sh' is not executable.\nFolder: " + dir +
           "\n\nMake it executable (chmod +x " + dir + "/plain.sh), or correct"},
      {"tooly", dir, "T cannot start: '" + Path("bin/tooly") + "' is not executable."},
      {"./sub x", dir, "T cannot start: './sub' is not a program file."},
      {"./junk", dir, "T cannot start: './junk' cannot be run: Exec format error.\nFolder: " + dir},
      {"/no/such/prog", dir, "T cannot start: '/no/such/prog' does not exist."},
      {"true", Path("gone"), "T cannot start: its folder " + Path("gone") + " does not exist."},
  };
  SpawnStarter real;
  for (const Case &c : cases) {
    ShellConfig config;
    config.projectDir = c.folder;
    config.AddTool("T", c.command);
    // Messages pile up over the loop, so the count before each start is kept to show that a failed
    // start adds exactly one.
    size_t before = ui.messages.size();
    StartTool(config, 0, ui, real);
    ASSERT_EQ(ui.messages.size(), before + 1) << c.command;
    EXPECT_EQ(ui.messages.back().caption, "ERROR");
    EXPECT_THAT(ui.messages.back().text, ::testing::HasSubstr(c.expected)) << c.command;
  }
  ShellConfig config;
  config.projectDir = dir;
  config.editorExe = "/no/such/editor";
  // The editor gets the same reasons as a tool, but its advice points to the Editor page instead
  // of the Tools page.
  StartEditor(config, ui, real);
  EXPECT_EQ(ui.messages.back().text,
            "Cannot start editor.\n\nEditor cannot start: '/no/such/editor' does not "
            "exist.\nFolder: " +
                dir +
                "\n\nInstall the program there, or correct the editor's "
                "executable on the Editor page in the Configuration dialog.");
  // PATH belongs to the whole process, so it is put back for the tests that run after this one.
  setenv("PATH", savedPath.c_str(), 1);
  // A start that failed must leave no process behind to be reaped.
  EXPECT_TRUE(real.Children().empty());
}

TEST_F(ShellFrame, TheEditorGetsItsProjectFileOnlyWhenItIsCodewright) {
  ShellConfig config;
  // The blank in the folder matters: the project file must reach the editor as one word.
  config.projectDir = "/my project";
  config.editorFile = "p.pjt";
  StartEditor(config, ui, starter);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "No editor specifyed.");
  // Whether the project file is passed on depends on the name of the executable, here Cw32.exe and
  // then cw. editorName is never set in this test and plays no part.
  config.editorExe = "/opt/ed/Cw32.exe";
  StartEditor(config, ui, starter);
  config.editorExe = "/usr/bin/cw";
  StartEditor(config, ui, starter);
  config.editorExe = "/usr/bin/vi";
  StartEditor(config, ui, starter);
  ASSERT_EQ(starter.started.size(), 3u);
  EXPECT_EQ(starter.started[0], (std::vector<std::string>{"/opt/ed/Cw32.exe", "/my project/p.pjt"}));
  EXPECT_EQ(starter.started[1], (std::vector<std::string>{"/usr/bin/cw", "/my project/p.pjt"}));
  EXPECT_EQ(starter.started[2], (std::vector<std::string>{"/usr/bin/vi"}));
  EXPECT_EQ(starter.names[2], "Editor");
  starter.succeed = false;
  StartEditor(config, ui, starter);
  EXPECT_THAT(ui.messages.back().text,
              ::testing::StartsWith("Cannot start editor.\n\nEditor cannot start: "));
  EXPECT_EQ(ui.messages.back().caption, "WARNING");
}

TEST_F(ShellFrame, TheRealStarterRunsProgramsAndReportsWhatCannotStart) {
  SpawnStarter real;
  WriteFile(Path("d/.keep"), "");
  // The blank in the argument and the relative name check two things at once: the words are not
  // split again, and the program runs in the given folder.
  EXPECT_TRUE(real.Start({"touch", "made here"}, Path("d"), "Touch"));
  EXPECT_FALSE(real.Start({"/no/such/program"}, Path("d"), "Missing"));
  EXPECT_FALSE(real.Start({""}, Path("d"), "Empty"));
  // Children run on their own after Start returns, so the loop reaps every 10 ms, for up to 30
  // seconds, before the file is looked for.
  for (int i = 0; i < 3000 && !real.Children().empty(); ++i) {
    usleep(10000);
    real.Reap();
  }
  EXPECT_TRUE(real.Children().empty());
  EXPECT_TRUE(testsupport::FileExists(Path("d/made here")));
}

// Programs that end, well or not, through the real starter: each one's status, the end of what it printed
// (still passed on to the shell's own output) and its error file make the report; a success says nothing.
TEST_F(ShellFrame, AFailedProgramIsReportedWithItsStatusAndItsLastErrorLines) {
  std::string dir = Path("project");
  WriteFile(dir + "/.keep", "");
  // Quiet runs in a folder of its own, whose error file is older than the runs: it is no run's, and its
  // report does not name it (Asm writes a new one in the project).
  std::string old = Path("old");
  for (const std::string &folder : {old, dir}) {
    WriteFile(folder + "/EDOUT", "old\n");
    // An hour back keeps the old file clearly before every run, whatever the resolution of the
    // file system's times, so a newer time can only come from a program of this test.
    std::filesystem::last_write_time(folder + "/EDOUT",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  // Each row is run as a shell script. Many, for example, prints twenty error lines, L10 to L29;
  // with a limit of eight the report starts at L22, so L21 must be absent.
  struct Case {
    const char *name, *script;
    std::vector<std::string> expected; // parts of the report in this order; empty: no report
    std::vector<std::string> absent;
  } cases[] = {
      {"Linker",
       "echo 'Reading Parameters'; echo 'a.prm: ERROR L1000: PLACEMENT not found'; "
       "echo 'ERROR *** Error occured while processing! ***'; exit 1",
       {"Linker failed: it ended with exit status 1.\nCommand: sh -c \"echo 'Reading",
        "\nFolder: " + dir +
            "\n\nIts last error messages:\na.prm: ERROR L1000: PLACEMENT not found\n"
            "ERROR *** Error occured while processing! ***\n",
        "\nCorrect what the messages say and press the button again."},
       {}},
      {"Killed",
       "echo started; kill -KILL $$",
       {"Killed failed: it was ended by signal 9 (Killed).", "The last lines it printed:\nstarted\n",
        "\nRun the command in its folder from a terminal"},
       {}},
      // Without messages there is nothing to correct: the advice says what else to look at.
      {"Quiet",
       "exit 4",
       {"Quiet failed: it ended with exit status 4.", "It printed nothing.\n\nIt gave no reason: check its "
                                                      "command and folder"},
       {"EDOUT", "Correct what"}},
      {"Compiler",
       "echo 'cc: error: no input files' >&2; exit 2",
       {"Its last error messages:\ncc: error: no input files\n"},
       {}},
      // Only the last eight error lines are shown.
      {"Many",
       "for i in $(seq 10 29); do echo \"ERROR L$i\"; done; exit 1",
       {"messages:\nERROR L22\n", "ERROR L29\n"},
       {"ERROR L21"}},
      // The error file written by the run is named (it replaces an older one).
      {"Asm",
       "echo 'x.asm(3): ERROR A1001: Unknown' | tee EDOUT; exit 1",
       {"Asm failed", "ERROR A1001: Unknown\n\nAll of its messages are in " + dir + "/EDOUT.\n"},
       {}},
      // Started at once after Asm, within the same second: Asm's error file is not this one's.
      {"After", "echo 'ERROR after'; exit 1", {"ERROR after\n\nCorrect what"}, {"EDOUT"}},
      {"Ok", "echo fine; echo 'ERROR L9 is only text here'; exit 0", {}, {}},
  };

  SpawnStarter real;
  // The capture has to begin before the first start, so that whatever the starter passes on from
  // the programs ends up in it.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<EndedProgram> ended;
  for (const Case &c : cases) {
    ASSERT_TRUE(real.Start({"sh", "-c", c.script}, c.name == std::string("Quiet") ? old : dir, c.name));
    // Each one ends before the next starts (Asm's error file is then the only new one).
    int pid = real.Children().back();
    siginfo_t info{};
    for (int i = 0; i < 6000; ++i) {
      // With WNOHANG the call also succeeds while the child is still running, so si_pid is cleared
      // first and only a match with pid means that it has ended.
      info.si_pid = 0;
      // WNOWAIT leaves the ended child uncollected. Without it this call would take the exit
      // status away from the starter, which needs it for the report.
      if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid)
        break;
      usleep(10000);
    }
    ASSERT_EQ(info.si_pid, pid) << c.name << " did not end within a minute";
  }
  // Those that the starts collected are given back as well.
  for (int i = 0; i < 6000 && ended.size() < std::size(cases); ++i) {
    for (EndedProgram &program : real.Reap())
      ended.push_back(std::move(program));
    if (ended.size() < std::size(cases))
      usleep(10000);
  }
  // Both captures end before the checks, so that failure messages reach the real output.
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(ended.size(), std::size(cases));
  EXPECT_TRUE(real.Children().empty());
  EXPECT_THAT(out, ::testing::HasSubstr("Reading Parameters\na.prm: ERROR L1000: PLACEMENT not found\n"));
  EXPECT_THAT(out, ::testing::HasSubstr("fine\n"));
  EXPECT_THAT(err, ::testing::HasSubstr("cc: error: no input files\n"));

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    // Each program ended before the next one started, so the results must come in the order of the
    // table.
    EXPECT_EQ(ended[i].name, c.name);
    std::optional<std::string> report = FailureReport(ended[i]);
    // Ok prints a line that looks like an error but exits with 0; the exit status decides, so
    // there must be no report.
    if (c.expected.empty()) {
      EXPECT_FALSE(report) << *report;
      continue;
    }
    ASSERT_TRUE(report) << c.name;
    // Each search starts behind the part found before, which checks the order as well as the
    // presence. A part that is not found leaves the position alone, so the remaining ones are
    // still checked.
    size_t at = 0;
    for (const std::string &part : c.expected) {
      size_t found = report->find(part, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": '" << part << "' in\n" << *report;
      at = found == std::string::npos ? at : found + part.size();
    }
    for (const std::string &part : c.absent)
      EXPECT_THAT(*report, ::testing::Not(::testing::HasSubstr(part))) << c.name;
  }
  ReportFailures(ended, ui);
  // Of the eight programs only Ok succeeded, so seven boxes are expected.
  ASSERT_EQ(ui.messages.size(), std::size(cases) - 1);
  EXPECT_EQ(ui.messages[0].caption, "ERROR");
  EXPECT_EQ(ui.messages[0].text, *FailureReport(ended[0]));
}

// Two programs at once in one folder, through the real starter: the error file that changed while both ran
// is no one's for sure; a program that ran alone there (or beside one in another folder) owns it.
TEST_F(ShellFrame, TheErrorFileIsCreditedOnlyToAProgramThatRanAloneInItsFolder) {
  std::string dir = Path("project"), other = Path("other");
  WriteFile(dir + "/.keep", "");
  WriteFile(other + "/.keep", "");
  // Waits (a minute at most) for the file "go" in its folder, then fails without writing EDOUT.
  const std::string sleepy = "for i in $(seq 600); do test -e go && break; sleep 0.1; done; "
                             "echo 'ERROR late' >&2; exit 4";
  // tee both prints the line and writes it to EDOUT, so this program has error output and an error
  // file, unlike the sleepy one.
  const std::string writer = "echo 'ERROR L1000: PLACEMENT not found' | tee EDOUT; exit 1";
  SpawnStarter real;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<EndedProgram> ended;
  // Keeps every program that is reaped while waiting for the named one, since each is handed over
  // only once. The pointer leads into a vector that may still grow, so it is good only until the
  // next call; the callers just compare it with null.
  auto waitFor = [&](const std::string &name) -> const EndedProgram * {
    for (int i = 0; i < 6000; ++i) {
      for (EndedProgram &program : real.Reap())
        ended.push_back(std::move(program));
      for (const EndedProgram &program : ended)
        if (program.name == name)
          return &program;
      usleep(10000);
    }
    return nullptr;
  };
  ASSERT_TRUE(real.Start({"sh", "-c", sleepy}, dir, "Sleepy"));
  ASSERT_TRUE(real.Start({"sh", "-c", writer}, dir, "Linker"));
  // Sleepy cannot end before "go" is written, so it is certain to be running during the whole of
  // the Linker's run. Writing the file earlier would leave the overlap to chance.
  bool linkerEnded = waitFor("Linker") != nullptr;
  WriteFile(dir + "/go", "");
  bool allEnded = waitFor("Sleepy") != nullptr;
  // One in another folder does not share this folder's error file.
  ASSERT_TRUE(real.Start({"sh", "-c", sleepy}, other, "Elsewhere"));
  // Sleepy has ended by now, so this program has its folder to itself, while Elsewhere keeps
  // running in the other one until its own "go" appears.
  ASSERT_TRUE(real.Start({"sh", "-c", writer}, dir, "Alone"));
  allEnded = allEnded && waitFor("Alone");
  WriteFile(other + "/go", "");
  allEnded = allEnded && waitFor("Elsewhere");
  // The captured text is dropped: the capture only keeps the programs' output out of the test log,
  // and it ends before the assertion so that a failure is visible.
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(linkerEnded && allEnded) << "the programs did not end within a minute";

  // Gives an empty string both for a program that is not there and for one without a report, so
  // the checks for a missing text below count only because others require a report from the same
  // program.
  auto report = [&](const std::string &name) {
    for (const EndedProgram &program : ended)
      if (program.name == name)
        return FailureReport(program).value_or("");
    return std::string();
  };
  const std::string shared = "\nThe error file EDOUT of " + dir + " changed while it ran; ";
  // EDOUT changed during both runs, so each report names the other program instead of claiming the
  // file, although only the Linker wrote it.
  EXPECT_THAT(report("Linker"), ::testing::HasSubstr(shared + "Sleepy ran in that folder at the same time"));
  EXPECT_THAT(report("Sleepy"), ::testing::HasSubstr("ERROR late\n" + shared + "Linker ran in that folder"));
  EXPECT_THAT(report("Alone"), ::testing::HasSubstr("All of its messages are in " + dir + "/EDOUT.\n"));
  for (const char *name : {"Linker", "Sleepy"})
    EXPECT_THAT(report(name), ::testing::Not(::testing::HasSubstr("All of its messages"))) << name;
  EXPECT_THAT(report("Elsewhere"), ::testing::Not(::testing::HasSubstr("EDOUT")));
}

TEST_F(ShellFrame, TheMenuListsAboutHelpAndTheRecentProjects) {
  PRF_WriteString(Ini(), "SHELL", "RecentProject0", "/a");
  PRF_WriteString(Ini(), "SHELL", "RecentProject1", "/b");
  // Number 2 is missing, so this entry must not appear: the list ends at the first gap.
  PRF_WriteString(Ini(), "SHELL", "RecentProject3", "/after a gap");
  std::vector<MenuEntry> menu = ShellMenu();
  std::vector<std::pair<int, std::string>> got;
  for (const MenuEntry &e : menu)
    got.emplace_back(e.id, e.text);
  // Recent projects take consecutive ids from 32779 in the order of the list, and the entries with
  // id 0 and no text separate the groups.
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{0, ""},
                                                           {32774, "About Application"},
                                                           {0, ""},
                                                           {32778, "General Help"},
                                                           {0, ""},
                                                           {32779, "/a"},
                                                           {32780, "/b"}}));
}

TEST_F(ShellFrame, ShellPosIsReadWithDefaultsAndWrittenBack) {
  std::string ini = Path("project.ini");
  // Neither start value is a default, so a value left unset by ReadShellPos would show.
  int left = -1, top = -1;
  ReadShellPos(ini, left, top);
  EXPECT_EQ(std::pair(left, top), std::pair(50, 0));
  // The pair is taken whole or not at all: "12" has a valid left but no top, and in the last text
  // the first number does not fit an int. Each falls back to 50 and 0 for both.
  for (const char *damaged : {"", "x y", "12", "999999999999 3"}) {
    PRF_WriteString(ini, "PROJECT", "ShellPos", damaged);
    ReadShellPos(ini, left, top);
    EXPECT_EQ(std::pair(left, top), std::pair(50, 0)) << damaged;
  }
  WriteShellPos(ini, 100, 200);
  EXPECT_EQ(PRF_GetString(ini, "PROJECT", "ShellPos", "?"), "100 200");
  ReadShellPos(ini, left, top);
  EXPECT_EQ(std::pair(left, top), std::pair(100, 200));
}

TEST_F(ShellFrame, TheNewInstallationNoticeShowsOnce) {
  PRF_WriteString(Ini(), "SHELL", "NewInstallation", "true");
  NewInstallationNotice(ui);
  // The first call sets the key to FALSE, so this second one must stay silent.
  NewInstallationNotice(ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Information");
  EXPECT_THAT(ui.messages[0].text, ::testing::StartsWith("An installation has been done !\n\n"));
  EXPECT_EQ(PRF_GetString(Ini(), "SHELL", "NewInstallation", "?"), "FALSE");
}

TEST_F(ShellFrame, AProjectFolderThatDoesNotExistIsSaidAtStart) {
  ShellConfig config;
  config.projectDir = Path("gone");
  MissingProjectFolderNotice(ui, config);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Warning);
  EXPECT_THAT(ui.messages[0].text, ::testing::StartsWith("The project folder '" + Path("gone") +
                                                         "' does not exist: the tools start in '"));
  // An existing folder, or none at all, says nothing.
  config.projectDir = Path("");
  MissingProjectFolderNotice(ui, config);
  config.projectDir.clear();
  MissingProjectFolderNotice(ui, config);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(ShellFrame, ARecentProjectBecomesTheCurrentOneAndMovesToTheTop) {
  std::string a = Path("a"), b = Path("b");
  WriteFile(b + "/project.ini", "[Project]\nProjectName=B\n[TOOLS]\nLINKER=l\n");
  PRF_WriteString(Ini(), "SHELL", "RecentProject0", a.c_str());
  PRF_WriteString(Ini(), "SHELL", "RecentProject1", b.c_str());
  ShellConfig config;
  // Only entries 0 and 1 exist, so index 3 is refused, and the checks below show the list was not
  // disturbed by it.
  EXPECT_FALSE(SwitchToRecent(3, config));
  // One successful switch does it all: it loads the project into config, moves the process into
  // its folder, records it as WorkDir and puts it at the top. The order a, b becomes b, a, with b
  // moved and not listed twice.
  ASSERT_TRUE(SwitchToRecent(1, config));
  EXPECT_EQ(config.projectName, "B");
  EXPECT_EQ(config.projectDir, b);
  EXPECT_EQ(config.ToolCommand("LINKER"), "l");
  EXPECT_EQ(PLAT_GetCurrentDir(), b);
  EXPECT_EQ(PRF_GetString(Ini(), "WorkingDirectory", "WorkDir", "?"), b);
  EXPECT_EQ(ReadRecentProjects(), (std::vector<std::string>{b, a}));
}

} // namespace
