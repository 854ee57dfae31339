// tervala end to end: the program run on command files in a program folder of its own, and its main window
// driven in this process (offscreen) with the test window stubwin.wnd under the names of the real windows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/cpdialog_window.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/targetmenu.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/childframe.h"
#include "debugger/host/mainframe.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "platform/testsupport/dialogs.h"
#include "platform/testsupport/testsupport.h"
#include "platform/testsupport/users.h"

#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

const char *const kWindowNames[] = {"source", "assembly", "procedur", "register",
                                    "memory", "data",     "command"};

// A program folder: tervala, the base library, stubwin.wnd under the seven window names, the fake target
// and cpu; and a working folder beside it.
class ProgramFolder {
public:
  ProgramFolder() {
    fs::create_directories(bin());
    fs::create_directories(work());
    fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/tervala", bin() + "/tervala");
    fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/libwendril.so", bin() + "/libwendril.so");
    for (const char *name : kWindowNames)
      fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/stubwin.wnd", bin() + "/" + name + ".wnd");
    fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/faketarget.tgt", bin() + "/faketarget.tgt");
    fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/fakecpu.cpu", bin() + "/fakecpu.cpu");
  }
  std::string bin() const { return dir_ / "bin"; }
  std::string work() const { return dir_ / "work"; }

  testsupport::RunResult Run(const std::vector<std::string> &args,
                             std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions options;
    options.cwd = work();
    options.env = std::move(env);
    options.env.emplace("QT_QPA_PLATFORM", "offscreen");
    options.env.emplace("AUTOTEST", "ON");
    options.env.emplace("STUBWIN_LOG", work() + "/stub.log");
    options.env.emplace("XDG_CONFIG_HOME", work() + "/config");
    options.timeLimitSeconds = 60;
    return RunProgram(bin() + "/tervala", args, options);
  }

private:
  TempDir dir_{"tervala"};
};

// Without a window standard output is buffered: what a command file printed goes out before the program
// waits (here inside the IF line, before that command ends) and ahead of a message box on standard error, in
// the order it was made. The output is read from one pipe for both streams while the file still waits.
TEST(TervalaProgram, OutputGoesOutInOrderBeforeAWait) {
  ProgramFolder folder;
  WriteFile(folder.work() + "/wait.cmd",
            "LOG CMDFILE=OFF, NOTICES=OFF\nE 1\n  GOTO nowhere\nIF 1\nE 2\nWAIT 600\nENDIF\nE 3\n");
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.work().c_str());
  std::string program = folder.bin() + "/tervala";
  std::vector<std::string> texts = {program, "-C", "wait.cmd"};
  std::vector<char *> argv;
  for (std::string &text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                          "XDG_CONFIG_HOME=" + folder.work() + "/config",
                                          "STUBWIN_LOG=" + folder.work() + "/stub.log"};
  std::vector<char *> envp;
  for (std::string &entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  // Everything up to the wait, read while the file waits its minute.
  const std::string last = " =2\n";
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.find(last) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0)
      continue;
    char chunk[512];
    ssize_t n = read(out[0], chunk, sizeof chunk);
    if (n <= 0)
      break;
    seen.append(chunk, size_t(n));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(out[0]);
  size_t one = seen.find(" =1\n"),
         box = seen.find("Error in command file! Line 3 Column 8, file wait.cmd: Error: label not found\n");
  size_t two = seen.find(last);
  ASSERT_NE(two, std::string::npos) << seen;
  EXPECT_LT(one, box) << seen;
  EXPECT_LT(box, two) << seen;
  EXPECT_EQ(seen.find(" =3"), std::string::npos) << seen;
}

TEST(TervalaProgram, DefaultLayoutInAnEmptyFolder) {
  ProgramFolder folder;
  WriteFile(folder.work() + "/where.cmd", "STUBWHERE\n");
  auto run = folder.Run({"-C", "where.cmd"});
  EXPECT_EQ(run.status, 0) << run.err;
  // A session without a display has windows that no one sees: its transcript does not begin with them.
  EXPECT_EQ(run.err.find("Default Layout"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Window Components"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("Window Components"), std::string::npos) << run.out;
  for (const char *line :
       {"Source 0 0 60 30\n", "Assembly 60 0 40 30\n", "Procedur 0 30 60 25\n", "Register 60 30 40 30\n",
        "Memory 60 60 40 40\n", "Data:1 0 55 60 23\n", "Data:2 0 78 60 22\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  // The session ended as EXIT does: every window was freed.
  std::string log = ReadFile(folder.work() + "/stub.log");
  EXPECT_NE(log.find("delete Data:2"), std::string::npos) << log;
  EXPECT_NE(log.find("delete Source"), std::string::npos) << log;
}

// Every window the build delivers is hosted by the program: each answers as a window and prints its version.
TEST(TervalaProgram, EveryDeliveredWindowIsHosted) {
  ProgramFolder folder;
  const char *const delivered[] = {"source", "assembly", "procedur", "register", "memory",
                                   "data",   "command",  "module",   "bus"};
  std::string script;
  for (const char *name : delivered) {
    std::string path = std::string(TOOLSET_BIN_DIR) + "/" + name + ".wnd";
    ASSERT_TRUE(fs::exists(path)) << path;
    fs::remove(folder.bin() + "/" + name + ".wnd");
    fs::copy_file(path, folder.bin() + "/" + name + ".wnd");
  }
  // The trace window wants a target that records bus traces.
  WriteFile(folder.work() + "/open.cmd",
            "SET faketarget\nFTMODE station 7\nFTTRACE 10\nOPEN module\nOPEN bus\nOPEN command\nVER\nEXIT\n");
  auto run = folder.Run({"-C", "open.cmd"});
  EXPECT_EQ(run.err.find("Unknown Component Type"), std::string::npos) << run.err;
  for (const char *line : {"Source           2.0.19", "Assembly         2.0.13", "Procedure        2.0.9",
                           "Register         2.0.13", "Memory           2.0.18", "Data             2.0.26",
                           "Command Line     2.0.15", "Module           2.0.4", "Bus Analyzer     2.0.14"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

TEST(TervalaProgram, HeadlessStatuses) {
  ProgramFolder folder;
  // No display and no command file: it says so and never waits in an invisible window.
  std::map<std::string, std::optional<std::string>> none = {{"DISPLAY", std::nullopt},
                                                            {"WAYLAND_DISPLAY", std::nullopt}};
  auto run = folder.Run({}, none);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("no display"), std::string::npos) << run.err;

  // A display that cannot be opened: without a command file the same answer, with one a run as without one.
  std::map<std::string, std::optional<std::string>> unreachable = {
      {"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
  run = folder.Run({}, unreachable);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("tervala: the display cannot be opened"), std::string::npos) << run.err;
  WriteFile(folder.work() + "/ver.cmd", "VER\n");
  run = folder.Run({"-C", "ver.cmd"}, unreachable);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Zantro           2.0.26"), std::string::npos) << run.out;

  // -C without the name of a file: the name is what lacks, with a display or without.
  for (const auto &display : {none, unreachable}) {
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-C"}, {"-W", "-C", ""}}) {
      run = folder.Run(args, display);
      EXPECT_EQ(run.status, 2) << run.err;
      EXPECT_EQ(run.err, "tervala: -C needs the name of a command file: tervala -C <command file>; tervala "
                         "--help lists the options\n");
    }
  }

  run = folder.Run({"-C", "missing.cmd"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("Could not open command file: missing.cmd"), std::string::npos) << run.err;

  WriteFile(folder.work() + "/fine.cmd", "OPEN memory 10 10 20 20\nCLOSE memory\nEXIT\n");
  run = folder.Run({"-C", "fine.cmd"});
  EXPECT_EQ(run.status, 0) << run.err;

  // A name in double quotes may hold blanks.
  WriteFile(folder.work() + "/with blank.cmd", "HELP x\n");
  run = folder.Run({"-C", "with blank.cmd"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("HELP knows no command x"), std::string::npos) << run.err;
}

TEST(TervalaProgram, CommandErrorsAndHelp) {
  ProgramFolder folder;
  struct Case {
    const char *line;
    const char *error;
  } cases[] = {
      {"OPEN stubwin 10 10", "Error: number expected"},
      {"OPEN", "Error: component name expected"},
      {"OPEN source:", "Error: component number expected after ':'"},
      {"OPEN source ;wide", "expected"},
      {"HELP x", "HELP knows no command x; HELP lists the commands"},
      {"HELP 5", "Syntax error: HELP [<command>]"},
      {"AUTOSIZE maybe", "Error: OFF or ON expected"},
      {"AUTOSIZE on off", "Error: not allowed end of line"},
      {"BCKCOLOR NOSUCH", "This is not a valid color name"},
      {"BCKCOLOR ;", "Error: color name expected"},
      {"FONT Arial", "Error: 'fontName' expected"},
      {"FONT 'Arial' 10 RED x", "Error: not allowed end of line"},
      {"CLOSE * x", "Error:not allowed end of line"},
      {"CLOSE nosuch", "Unknown component"},
      {"CLOSE 5", "Error: component name is expected"},
      {"ACTIVATE Source:", "Error:component number is expected"},
      {"LOADCODE", "Error: no target is installed"},
      {"SLAY", "Error: file name is incorrect"},
      {"SET", "Error: target name expected"},
  };
  for (const Case &c : cases) {
    WriteFile(folder.work() + "/e.cmd", std::string(c.line) + "\n");
    auto run = folder.Run({"-C", "e.cmd"});
    EXPECT_EQ(run.status, 1) << c.line;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << c.line << "\n" << run.err;
  }
  WriteFile(folder.work() + "/h.cmd", "HELP\nOPEN ?\nACTIVATE nosuch Memory\n");
  auto run = folder.Run({"-C", "h.cmd"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Zantro:\n  VER"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  ACTIVATE      Activates a window component (inout focus)"), std::string::npos);
  EXPECT_NE(run.out.find("OPEN <componentName> [x y width height] [;i|;max]"), std::string::npos);
}

// Run control without a target fails, and says so: the session's status is 1.
TEST(TervalaProgram, RunControlWithoutATargetFails) {
  ProgramFolder folder;
  for (const char *line : {"G", "GO", "S", "T", "P", "RESET", "DB 0x1000", "DASM 0x1000"}) {
    WriteFile(folder.work() + "/n.cmd", std::string(line) + "\n");
    auto run = folder.Run({"-C", "n.cmd"});
    EXPECT_EQ(run.status, 1) << line << "\n" << run.out << run.err;
    EXPECT_NE((run.out + run.err).find("There is no target loaded"), std::string::npos) << line << "\n"
                                                                                        << run.out << run.err;
  }
}

TEST(TervalaProgram, ComponentsOnlyFromTheProgramFolder) {
  ProgramFolder folder;
  // A window library spelled in another case is found; a name with a path is refused with the load error.
  fs::rename(folder.bin() + "/register.wnd", folder.bin() + "/Register.wnd");
  WriteFile(folder.work() + "/project.ini",
            "[DEFAULTS]\nWindow0=../bin/memory 0 0 50 50\nWindow1=register 0 0 50 50\n");
  WriteFile(folder.work() + "/w.cmd", "STUBWHERE\n");
  auto run = folder.Run({"-C", "w.cmd"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Components are loaded only from the program's folder."), std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Register 0 0 50 50"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Memory"), std::string::npos) << run.out;

  // A library under the window kind that is not built on the window base is not hosted.
  fs::copy_file(std::string(DEBUGGER_TEST_BIN) + "/data.io", folder.bin() + "/bogus.wnd");
  WriteFile(folder.work() + "/b.cmd", "OPEN bogus\nSTUBWHERE\n");
  run = folder.Run({"-C", "b.cmd"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Component loading error: Unknown Component Type"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Register 0 0 50 50"), std::string::npos) << run.out;
}

// A layout that fails part-way keeps the windows it opened, without the default set beside them, and its
// message names the file and the line (counted from 1, as every error of a command file).
TEST(TervalaProgram, ALayoutThatFailsPartWayKeepsItsWindows) {
  ProgramFolder folder;
  WriteFile(folder.work() + "/project.ini", "[DEFAULTS]\nLayout=bad.tvl\n");
  WriteFile(folder.work() + "/bad.tvl", "OPEN register 0 0 50 50\nNOSUCH thing\n");
  WriteFile(folder.work() + "/w.cmd", "STUBWHERE\n");
  auto run = folder.Run({"-C", "w.cmd"});
  EXPECT_NE(run.err.find("Error in layout file. bad.tvl, line 2"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Error in command file! Line 2, file bad.tvl: No such command: NOSUCH"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("Register 0 0 50 50"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("Source"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("No window layout definition found."), std::string::npos) << run.err;
}

// The command file and the layout that project.ini names play by themselves: only from files of the user's
// that nobody else may write. One that others may write plays not at all, and the session says why.
TEST(TervalaProgram, AProjectsFilesPlayOnlyWhenNobodyElseMayWriteThem) {
  ProgramFolder folder;
  WriteFile(folder.work() + "/project.ini", "[DEFAULTS]\nProject=setup.cmd\nLayout=mine.tvl\n");
  WriteFile(folder.work() + "/setup.cmd", "OPEN register 0 0 50 50\n");
  WriteFile(folder.work() + "/mine.tvl", "OPEN memory 0 0 50 50\n");
  WriteFile(folder.work() + "/w.cmd", "STUBWHERE\n");
  // A group that is not the user's own may write them (given as root; the user's private group is the user),
  // or else others may.
  const bool root = geteuid() == 0;
  const mode_t shared = root ? 0664 : 0646;
  const std::string why = root ? "its group may write it (mode 0664)" : "others may write it (mode 0646)";
  for (mode_t mode : {shared, mode_t(0644)}) {
    SCOPED_TRACE(mode);
    for (const char *name : {"/setup.cmd", "/mine.tvl"}) {
      ASSERT_EQ(chmod((folder.work() + name).c_str(), mode), 0);
      if (root) {
        ASSERT_TRUE(testsupport::GiveSharedGroup(folder.work() + name));
      }
    }
    auto run = folder.Run({"-C", "w.cmd"});
    bool refused = mode == shared;
    EXPECT_EQ(run.status, refused ? 1 : 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("Register 0 0 50 50") != std::string::npos, !refused) << run.out;
    for (const char *name : {"setup.cmd", "mine.tvl"})
      EXPECT_EQ((run.out + run.err)
                        .find(std::string("Commands not run from ") + name + ": " + why +
                              "; nothing of it runs.") != std::string::npos,
                refused)
          << run.out << run.err;
  }
}

// Errors in command files, nested ones too, name the file and the line and column as an editor counts them,
// and the identifier an expression could not take.
TEST(TervalaProgram, CommandFileErrorsNameTheFileLineAndIdentifier) {
  ProgramFolder folder;
  WriteFile(folder.work() + "/c.cmd",
            "E 1\n\n  GOTO nowhere\nGG\nE Tripel\nCF inner.cmd\nE 2\nFOR j = 1..2\nENDFOR\n");
  WriteFile(folder.work() + "/inner.cmd", "\nE *Cont\n");
  auto run = folder.Run({"-C", "c.cmd"});
  for (const char *text : {"Error in command file! Line 3 Column 8, file c.cmd: Error: label not found\n",
                           "Error in command file! Line 4, file c.cmd: No such command: GG",
                           "Error: unknown identifier 'Tripel'", "Error: unknown identifier 'Cont'",
                           "Error in command file! Line 8 Column 5, file c.cmd: Undefined symbol: 'j'\n"})
    EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
  EXPECT_NE(run.err.find("Error in command file! Line 5 Column "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(", file inner.cmd: Error: unknown identifier 'Cont'"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Error in command file! Line 2 Column "), std::string::npos) << run.err;
  EXPECT_NE(run.out.find(" =2\n"), std::string::npos) << run.out;
}

TEST(TervalaProgram, VersionsAndTargetChecks) {
  ProgramFolder folder;
  WriteFile(folder.work() + "/v.cmd", "VER\nSET faketarget\nFTINFO 2 OFF\nLOADCODE\n");
  auto run = folder.Run({"-C", "v.cmd"});
  EXPECT_EQ(run.status, 1);
  size_t own = run.out.find("Zantro           2.0.26\n");
  size_t engine = run.out.find("Zantro Engine    2.0.48\n");
  size_t window = run.out.find("Source           2.0.1\n");
  ASSERT_NE(own, std::string::npos) << run.out;
  EXPECT_LT(own, engine);
  EXPECT_LT(engine, window);
  EXPECT_NE(run.out.find("Data:2           2.0.1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("Error: no target is connected"), std::string::npos) << run.err;
}

// A mistyped target after a load: the failed SET has freed the old target, and its symbols went with it, so
// that the windows repainting and the next lookup read through no freed target.
TEST(TervalaProgram, AMistypedTargetTakesTheSymbolsWithTheOldOne) {
  ProgramFolder folder;
  const std::string tools = TOOLSET_BIN_DIR;
  for (const char *name : kWindowNames) {
    fs::remove(folder.bin() + "/" + name + ".wnd");
    fs::copy_file(tools + "/" + name + ".wnd", folder.bin() + "/" + name + ".wnd");
  }
  for (const char *name : {"objread.so", "recread.so", "corla.cpu"})
    fs::copy_file(tools + "/" + name, folder.bin() + "/" + name);
  fs::copy_file(tools + "/../tests/fixtures/demo.abs", folder.work() + "/demo.abs");
  WriteFile(folder.work() + "/t.cmd", "SET faketarget\nLOAD demo.abs\nWB 0x1000 0x2A\nE Counter\nSET nosuch\n"
                                      "E Counter\nPRINTF(\"goes on\\n\")\nEXIT\n");
  auto run = folder.Run({"-C", "t.cmd"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find(" =42\n"), std::string::npos) << run.out; // Counter, at 0x1000, before
  EXPECT_NE(run.err.find("Could not load component \"nosuch.tgt\""), std::string::npos) << run.err;
  // With the targets that there are, the misspelt name beside the right one.
  EXPECT_NE(run.err.find(". The targets there: faketarget.\n"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("Loading failed"), std::string::npos) << run.out;
  size_t failed = run.err.find("nosuch.tgt");
  EXPECT_NE(run.err.find("Error: unknown identifier 'Counter'", failed), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("goes on"), std::string::npos) << run.out;
}

TEST(TervalaProgram, CommandLineApplicationAndRecentLayouts) {
  ProgramFolder folder;
  // The project's command file sets the target up; the application on the command line is loaded with code
  // and symbols (the stand-in loader reads it), not started with -w, and only then the -C file plays.
  fs::copy_file(std::string(STUB_LOADER_DIR) + "/objread.so", folder.bin() + "/objread.so");
  WriteFile(folder.work() + "/project.ini",
            "[DEFAULTS]\nProject=setup.cmd\nMainFrame=0,1,-1,-1,-1,-1,10,10,500,400\n");
  WriteFile(folder.work() + "/setup.cmd", "SET faketarget\nFTCPU fakecpu\nOPEN memory 0 0 50 50\nFTLOG\n");
  WriteFile(folder.work() + "/app.abs", "objread entry=1000\n");
  WriteFile(folder.work() + "/start.cmd", "FTLOG\nSLAY stored.tvl\n");
  std::map<std::string, std::optional<std::string>> env = {
      {"STUB_LOADER_LOG", folder.work() + "/loader.log"}};
  auto run = folder.Run({"-c", "start.cmd", "app.abs", "-w"}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  std::string loads = ReadFile(folder.work() + "/loader.log");
  EXPECT_NE(loads.find("objread LoadCode\nobjread Build"), std::string::npos) << loads;
  size_t start = run.out.find("executing start.cmd");
  ASSERT_NE(start, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("SetCycleCount 0", start), std::string::npos) << run.out; // the load came first
  EXPECT_EQ(run.out.find("Run\n", start), std::string::npos) << run.out;

  // Without -w the loaded application runs; a second application word is ignored.
  run = folder.Run({"app.abs", "other.abs", "-C", "start.cmd"}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("PrepareRun 31\nRun\n", run.out.find("executing start.cmd")), std::string::npos)
      << run.out;
  EXPECT_EQ(run.err.find("other.abs"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(folder.work() + "/stored.tvl"), "OPEN Memory 0 0 50 50\nACTIVATE Memory \n");
  // A run without a display leaves the window placement alone.
  EXPECT_NE(ReadFile(folder.work() + "/project.ini").find("MainFrame=0,1,-1,-1,-1,-1,10,10,500,400"),
            std::string::npos);
  // The stored layout stays in the recent list the project keeps.
  EXPECT_NE(ReadFile(folder.work() + "/project.ini").find("File1=stored.tvl"), std::string::npos)
      << ReadFile(folder.work() + "/project.ini");
}

TEST(TervalaProgram, WindowLibrariesExportOnlyTheirEntryPoints) {
  if (!fs::exists("/usr/bin/nm"))
    GTEST_SKIP() << "nm is not installed";
  auto run =
      RunProgram("/usr/bin/nm", {"-D", "--defined-only", std::string(DEBUGGER_TEST_BIN) + "/stubwin.wnd"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> functions;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" T ") != std::string::npos)
      functions.push_back(line.substr(line.find(" T ") + 3));
  std::sort(functions.begin(), functions.end());
  EXPECT_EQ(functions, (std::vector<std::string>{"GetCompVersions", "GetComponent"}));
}

// The main program on the linked example with the real loader and cpu plug-in: the symbols of a LOAD
// decide a breakpoint's condition, name the breakpoint and the variable at a halt, and give DASM its
// address.
TEST(TervalaProgram, TheLinkedExamplesSymbolsInBreakpointsAndHalts) {
  ProgramFolder folder;
  const std::string tools = TOOLSET_BIN_DIR, fixtures = tools + "/../tests/fixtures";
  for (const char *name : {"corla.cpu", "objread.so", "recread.so"})
    fs::copy_file(tools + "/" + name, folder.bin() + "/" + name);
  fs::copy_file(fixtures + "/demo.abs", folder.work() + "/demo.abs");
  WriteFile(folder.work() + "/session.cmd",
            "SET faketarget\nLOAD demo.abs\nBS main P E;cond=\"Counter == 0\" E;\nBD\n"
            "FTHALT -9 0xC00B\nG\nWAIT 20 ;s\nRD PC\n"
            "FTHALT -52 0x1000 ;after 2\nG\nWAIT 20 ;s\nDASM main,1\nEXIT\n");
  auto run = folder.Run({"-C", "session.cmd"}, {{"AUTOTEST", "OFF"}});
  EXPECT_EQ(run.status, 0) << run.err;
  size_t at = 0;
  for (const char *line : {"main 0xc00b P cond=\"Counter == 0\"\n", "Breakpoint\n", "PC=0xC00B \n",
                           "Bus Error at [1000] (Counter)\n", "00C00B "}) {
    at = run.out.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.out;
  }
}

// Without windows a command that would ask for its file in a dialog cannot: given without the file it is
// refused, names what to give, and the session ends with 1; the program loaded before stays.
TEST(TervalaProgram, ACommandWithoutItsFileFailsWithoutWindows) {
  ProgramFolder folder;
  const std::string tools = TOOLSET_BIN_DIR, fixtures = tools + "/../tests/fixtures";
  for (const char *name : {"corla.cpu", "objread.so", "recread.so"})
    fs::copy_file(tools + "/" + name, folder.bin() + "/" + name);
  fs::copy_file(fixtures + "/demo.abs", folder.work() + "/demo.abs");
  for (const char *command : {"LOAD", "LOADCODE", "LOADSYMBOLS", "CF", "CALL", "LF", "CR"}) {
    WriteFile(folder.work() + "/n.cmd",
              std::string("SET faketarget\nLOAD demo.abs\n") + command + "\nE &Counter\nEXIT\n");
    auto run = folder.Run({"-C", "n.cmd"}, {{"AUTOTEST", "OFF"}});
    EXPECT_EQ(run.status, 1) << command << "\n" << run.out << run.err;
    const std::string error = std::string("Error: ") + command +
                              " names no file, and this session has no window to choose one in: " + command +
                              " <file>";
    EXPECT_NE(run.err.find(error), std::string::npos) << command << "\n" << run.out << run.err;
    EXPECT_NE(run.out.find("!E &Counter\n =4096"), std::string::npos) << command << "\n" << run.out;
  }
}

// ---- the main window in this process ----

class TervalaWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tervala_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
      new QApplication(argc, argv);
  }

  void SetUp() override {
    setenv("AUTOTEST", "ON", 1);
    setenv("STUBWIN_LOG", (folder_.work() + "/stub.log").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder_.work() + "/config").c_str(), 1);
    SetApplicationDir(folder_.bin().c_str());
    SetWorkingDir(folder_.work().c_str());
  }

  void TearDown() override {
    frame_.reset();
    unsetenv("STUBWIN_LOG");
  }

  CMainFrame &Start(bool withStart = true, const HostOptions &options = {}) {
    frame_ = std::make_unique<CMainFrame>(options);
    if (withStart)
      frame_->Start();
    QApplication::processEvents();
    return *frame_;
  }

  // Makes the client area 1000 x 800.
  void ClientOf1000x800() {
    frame_->showNormal();
    QApplication::processEvents();
    QSize client;
    for (int round = 0; round < 3 && client != QSize(1000, 800); ++round) {
      client = frame_->Mdi()->viewport()->size();
      frame_->resize(frame_->size() + QSize(1000, 800) - client);
      QApplication::processEvents();
      client = frame_->Mdi()->viewport()->size();
    }
    ASSERT_EQ(client, QSize(1000, 800));
  }

  // The delivered windows, the Corla plug-in and the loaders in the program folder, the linked example in
  // the working folder.
  void UseDeliveredWindows() {
    const std::string tools = TOOLSET_BIN_DIR, fixtures = std::string(TOOLSET_BIN_DIR) + "/../tests/fixtures";
    for (const char *name : kWindowNames) {
      fs::remove(folder_.bin() + "/" + name + ".wnd");
      fs::copy_file(tools + "/" + name + ".wnd", folder_.bin() + "/" + name + ".wnd");
    }
    for (const char *name : {"corla.cpu", "objread.so", "recread.so"})
      fs::copy_file(tools + "/" + name, folder_.bin() + "/" + name);
    fs::copy_file(fixtures + "/demo.abs", folder_.work() + "/demo.abs");
    for (const char *name : {"start.DBG", "main.DBG", "util.DBG"})
      fs::copy_file(fixtures + "/work/demo/" + name, folder_.work() + "/" + name);
  }
  // The view of a window of the session.
  CTervalaView *ViewOf(const char *name) {
    Component *component = frame_->SessionContext()->This(name);
    return component ? static_cast<WindowComponent *>(component)->GetView() : nullptr;
  }

  std::vector<std::string> FrameNames() {
    std::vector<std::string> names;
    for (WMCP_MDIChildWnd *frame : frame_->FramesBottomToTop())
      names.push_back(frame->HostedComponent()->Name());
    return names;
  }

  ProgramFolder folder_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(TervalaWindow, DefaultLayoutScreenshot) {
  CMainFrame &frame = Start();
  frame.showNormal();
  frame.resize(1024, 768);
  QApplication::processEvents();
  EXPECT_EQ(FrameNames().size(), 7u);
  Context *context = frame.SessionContext();
  ASSERT_NE(context->This("Data:1"), nullptr);
  ASSERT_NE(context->This("Data:2"), nullptr);
  EXPECT_EQ(context->First()->Name(), std::string("TervalaBase"));
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(frame.grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/tervala_default_layout.png")));
}

// The delivered windows on the linked example, stopped at main: the picture of a debugging session.
TEST_F(TervalaWindow, ASessionStoppedAtMainScreenshot) {
  const std::string tools = TOOLSET_BIN_DIR, fixtures = std::string(TOOLSET_BIN_DIR) + "/../tests/fixtures";
  for (const char *name : kWindowNames) {
    fs::remove(folder_.bin() + "/" + name + ".wnd");
    fs::copy_file(tools + "/" + name + ".wnd", folder_.bin() + "/" + name + ".wnd");
  }
  for (const char *name : {"corla.cpu", "objread.so", "recread.so"})
    fs::copy_file(tools + "/" + name, folder_.bin() + "/" + name);
  fs::copy_file(fixtures + "/demo.abs", folder_.work() + "/demo.abs");
  for (const char *name : {"start.DBG", "main.DBG", "util.DBG"})
    fs::copy_file(fixtures + "/work/demo/" + name, folder_.work() + "/" + name);
  WriteFile(
      folder_.work() + "/project.ini",
      "[DEFAULTS]\nWindow0=source 0 0 60 45\nWindow1=assembly 60 0 40 45\nWindow2=register 60 45 40 25\n"
      "Window3=procedur 0 45 30 25\nWindow4=data 30 45 30 25\nWindow5=memory 0 70 60 30\n"
      "Window6=command 60 70 40 30\n");
  CMainFrame &frame = Start();
  frame.showNormal();
  frame.resize(1280, 900);
  QApplication::processEvents();
  Context *context = frame.SessionContext();
  ASSERT_EQ(ExecuteCmd("SET faketarget"), 1);
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  ASSERT_EQ(ExecuteCmd("BS main"), 1);
  Target *target = GetTheTarget();
  ASSERT_NE(target, nullptr);
  target->Execute("FTHALT -9 0xC00B");
  ASSERT_EQ(ExecuteCmd("G"), 1);
  for (int turn = 0; turn < 50 && target->IsRunning(); ++turn) {
    RunTarget(context);
    QApplication::processEvents();
  }
  ASSERT_FALSE(target->IsRunning());
  ExecuteCmd("Memory < SPC 0xC000");
  for (int turn = 0; turn < 5; ++turn)
    QApplication::processEvents();
  EXPECT_EQ(FrameNames().size(), 7u);
  fs::create_directories(tools + "/../screenshots");
  EXPECT_TRUE(frame.grab().save(QString::fromStdString(tools + "/../screenshots/tervala_session.png")));
}

// A menu's hint left in the status bar (its menu closed by the command) gives way to the state that the
// command or a stop sets.
TEST_F(TervalaWindow, ANewStateTakesAMenusHintAway) {
  CMainFrame &frame = Start();
  frame.statusBar()->showMessage("Starts the program");
  SB_SetStatus("Breakpoint");
  EXPECT_TRUE(frame.statusBar()->currentMessage().isEmpty());
}

// Ctrl+P is the active view's: every view prints, so it is enabled while a window is active and disabled
// without one.
TEST_F(TervalaWindow, CtrlPFollowsTheActiveView) {
  fs::remove(folder_.bin() + "/data.wnd");
  fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/data.wnd", folder_.bin() + "/data.wnd");
  WriteFile(folder_.work() + "/project.ini", "[DEFAULTS]\nWindow0=memory 0 0 50 50\n");
  CMainFrame &frame = Start();
  frame.showNormal();
  auto printAction = [&frame]() -> QAction * {
    for (QAction *action : frame.actions())
      if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+P")))
        return action;
    return nullptr;
  };
  ASSERT_NE(printAction(), nullptr);
  frame.UpdateCommandUi();
  EXPECT_TRUE(printAction()->isEnabled()); // the stand-in memory window prints as every view does
  ASSERT_EQ(ExecuteCmd("CLOSE *"), 1);
  QApplication::processEvents();
  frame.UpdateCommandUi();
  EXPECT_FALSE(printAction()->isEnabled());
  ASSERT_EQ(ExecuteCmd("OPEN data 50 0 50 50"), 1);
  QApplication::processEvents();
  frame.UpdateCommandUi();
  EXPECT_TRUE(printAction()->isEnabled());
}

namespace {

// The texts a view paints on the marked range's background.
class MarkedTexts : public TextPainter {
public:
  void Fill(int, int, int, int, COLORREF) override {}
  void Text(int, int, const std::string &text, COLORREF, COLORREF background) override {
    if (background == 0xC8C8C8)
      marked += text;
  }
  void Frame(int, int, int, int, COLORREF) override {}
  void Line(int, int, int, int, COLORREF) override {}
  void Caret(int, int, int, int) override {}
  std::string marked;
};

} // namespace

// The source window's marked range outlives the main program's timer events (the 100 ms tick and the slow
// tick of every fifth).
TEST_F(TervalaWindow, AMarkedSourceRangeOutlivesTheTimers) {
  UseDeliveredWindows();
  WriteFile(folder_.work() + "/project.ini", "[DEFAULTS]\nWindow0=source 0 0 60 60\n");
  CMainFrame &frame = Start();
  frame.showNormal();
  ASSERT_EQ(ExecuteCmd("SET faketarget"), 1);
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  ASSERT_EQ(ExecuteCmd("Source < SPC main"), 1);
  CTervalaView *view = ViewOf("Source");
  ASSERT_NE(view, nullptr);
  auto marked = [view] {
    MarkedTexts painter;
    view->OnDraw(painter, 0, view->height());
    return painter.marked;
  };
  std::string before = marked();
  ASSERT_EQ(before.rfind("main:", 0), 0u) << before;
  for (int i = 0; i < 5; ++i) {
    frame.OnTimer(i == 4 ? TIMER_SLOW : TIMER_TICK);
    frame.IdleTurn(0);
  }
  QApplication::processEvents();
  EXPECT_EQ(marked(), before);
}

// F1 asks the active view for its help (the source view's topic 100); Shift+F1 asks the view that the next
// click lands on (the call chain's topic 300).
TEST_F(TervalaWindow, HelpOfTheActiveViewAndOfAClickedView) {
  UseDeliveredWindows();
  WriteFile(folder_.work() + "/project.ini",
            "[DEFAULTS]\nWindow0=procedur 0 0 50 50\nWindow1=source 50 0 50 50\n");
  CMainFrame &frame = Start();
  frame.showNormal();
  QApplication::processEvents();
  ASSERT_EQ(ExecuteCmd("ACTIVATE Source"), 1);
  frame.OnCommand(ID_HELP);
  EXPECT_EQ(frame.LastHelpTopic(), 100u);
  frame.OnCommand(ID_CONTEXT_HELP);
  EXPECT_TRUE(frame.InContextHelpMode());
  CTervalaView *procedure = ViewOf("Procedure");
  ASSERT_NE(procedure, nullptr);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), procedure->mapToGlobal(QPointF(10, 10)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(procedure, &press);
  EXPECT_FALSE(frame.InContextHelpMode());
  EXPECT_EQ(frame.LastHelpTopic(), 300u);
  // Without a window F1 opens help id 1, which maps to no topic.
  ASSERT_EQ(ExecuteCmd("CLOSE *"), 1);
  QApplication::processEvents();
  frame.OnCommand(ID_HELP);
  EXPECT_EQ(frame.LastHelpTopic(), 0u);
}

// F1 pressed in an open menu asks for the help of the entry highlighted there: an entry of a window's menu
// (in the view's context menu, or in the window's popup merged into the menu bar) gives the help of the
// window's menu (topic 200), not the view's own (the call chain's topic 300); a command of the frame's
// own menus gives that command's help. The key goes through the application's shortcuts as a typed F1.
TEST_F(TervalaWindow, F1InAnOpenMenuGivesTheHelpOfTheHighlightedEntry) {
  UseDeliveredWindows();
  WriteFile(folder_.work() + "/project.ini", "[DEFAULTS]\nWindow0=procedur 0 0 50 50\n");
  CMainFrame &frame = Start();
  frame.showNormal();
  frame.activateWindow();
  QApplication::processEvents();
  // The call chain's menu is offered while a target is set.
  ASSERT_EQ(ExecuteCmd("SET faketarget"), 1);
  ASSERT_EQ(ExecuteCmd("ACTIVATE Procedure"), 1);
  QApplication::processEvents();
  CTervalaView *view = ViewOf("Procedure");
  ASSERT_NE(view, nullptr);
  auto pressF1 = [&] {
    QWidget *target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : view;
    QTest::keyClick(target, Qt::Key_F1);
  };
  auto closeMenus = [&] {
    while (QWidget *popup = QApplication::activePopupWidget())
      popup->close();
    // The offscreen platform has no window manager to give the activation back.
    frame.activateWindow();
    QApplication::processEvents();
  };
  // The open popup, waited for, with the entry of that text highlighted.
  auto highlight = [](const QString &text) -> QMenu * {
    QMenu *menu = nullptr;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) &&
           std::chrono::steady_clock::now() < deadline)
      QTest::qWait(10);
    if (!menu)
      return nullptr;
    for (QAction *action : menu->actions())
      if (action->text().remove(QLatin1Char('&')).startsWith(text))
        menu->setActiveAction(action);
    return menu->activeAction() ? menu : nullptr;
  };
  pressF1();
  EXPECT_EQ(frame.LastHelpTopic(), 300u);

  // The view's context menu: Show Types highlighted.
  wintest::Press(view, QPoint(20, 20), Qt::RightButton);
  ASSERT_NE(highlight(QStringLiteral("Show Types")), nullptr);
  pressF1();
  EXPECT_EQ(frame.LastHelpTopic(), 200u);
  closeMenus();
  pressF1();
  EXPECT_EQ(frame.LastHelpTopic(), 300u);

  // The window's popup merged into the menu bar: Show Values highlighted.
  QAction *merged = nullptr;
  for (QAction *action : frame.menuBar()->actions())
    if (action->text() == QStringLiteral("Procedure"))
      merged = action;
  ASSERT_NE(merged, nullptr);
  frame.menuBar()->setActiveAction(merged);
  ASSERT_NE(highlight(QStringLiteral("Show Values")), nullptr);
  pressF1();
  EXPECT_EQ(frame.LastHelpTopic(), 200u);
  closeMenus();

  // A command of the frame's own Window menu: the help of Cascade.
  for (QAction *action : frame.menuBar()->actions())
    if (action->text() == QStringLiteral("&Window"))
      frame.menuBar()->setActiveAction(action);
  ASSERT_NE(highlight(QStringLiteral("Cascade")), nullptr);
  pressF1();
  EXPECT_EQ(frame.LastHelpTopic(), 0x10000u + ID_WINDOW_CASCADE);
  closeMenus();
}

TEST_F(TervalaWindow, TheAboutBoxShowsTheIcon) {
  CMainFrame &frame = Start(false);
  frame.show();
  bool shown = false;
  wintest::OnNextDialog([&](QDialog *dialog) {
    auto *icon = dialog->findChild<QLabel *>(QStringLiteral("aboutIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->pixmap().isNull());
    EXPECT_EQ(icon->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About Zantro"));
    shown = true;
    fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
    dialog->grab().save(
        QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/tervala_about.png"));
    dialog->accept();
  });
  frame.OnCommand(ID_APP_ABOUT);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(frame.windowIcon().isNull());
}

// Ctrl+P prints the active window: each delivered window into a PDF file through the print dialog.
TEST_F(TervalaWindow, EveryDeliveredWindowPrints) {
  UseDeliveredWindows();
  WriteFile(
      folder_.work() + "/project.ini",
      "[DEFAULTS]\nWindow0=source 0 0 50 40\nWindow1=assembly 50 0 50 40\nWindow2=register 50 40 50 20\n"
      "Window3=procedur 0 40 50 20\nWindow4=data 0 60 50 40\nWindow5=memory 50 60 50 40\n"
      "Window6=command 0 80 50 20\n");
  CMainFrame &frame = Start();
  frame.showNormal();
  frame.resize(1000, 800);
  QApplication::processEvents();
  ASSERT_EQ(ExecuteCmd("SET faketarget"), 1);
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  ASSERT_EQ(ExecuteCmd("Data<SMOD main.DBG"), 1);
  auto pages = [](const std::string &pdf) {
    std::regex page("/Type\\s*/Page[^s]");
    return std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator());
  };
  WN_SetHeadless(0);
  for (const char *name : {"Source", "Assembly", "Register", "Procedure", "Data", "Memory", "Command"}) {
    ASSERT_EQ(ExecuteCmd((std::string("ACTIVATE ") + name).c_str()), 1);
    QApplication::processEvents();
    std::string pdf = folder_.work() + "/" + name + ".pdf";
    wintest::OnNextDialog([&](QDialog *dialog) {
      auto *print = qobject_cast<QPrintDialog *>(dialog);
      ASSERT_NE(print, nullptr) << name;
      print->printer()->setOutputFormat(QPrinter::PdfFormat);
      print->printer()->setOutputFileName(QString::fromStdString(pdf));
      print->done(QDialog::Accepted);
    });
    frame.OnCommand(ID_FILE_PRINT);
    std::string printed = ReadFile(pdf);
    EXPECT_EQ(printed.rfind("%PDF", 0), 0u) << name;
    EXPECT_GE(pages(printed), 1) << name;
    if (std::string(name) == "Source" || std::string(name) == "Register")
      fs::copy_file(pdf, std::string(TOOLSET_BIN_DIR) + "/../screenshots/printed_" + name + ".pdf",
                    fs::copy_options::overwrite_existing);
  }
  WN_SetHeadless(-1);
}

TEST_F(TervalaWindow, OpenPlacesInPercentOfTheClient) {
  WriteFile(folder_.work() + "/project.ini", "[DEFAULTS]\nWindow5=memory 0 0 10 10\n");
  CMainFrame &frame = Start();
  ClientOf1000x800();
  ASSERT_EQ(FrameNames(), (std::vector<std::string>{"Memory"})); // an entry Window5 alone opens its window
  EXPECT_EQ(ExecuteCmd("OPEN source 10 10 50 40 ;max"), 1);
  WMCP_MDIChildWnd *source = frame.FrameOf(frame.SessionContext()->This("Source"));
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(source->isMaximized());
  EXPECT_EQ(source->NormalRect(), QRect(100, 80, 500, 320));
  EXPECT_EQ(ExecuteCmd("OPEN source:3 0 0 25 25"), 1); // the number is not used
  WMCP_MDIChildWnd *second = frame.FrameOf(frame.SessionContext()->This("Source:2"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->geometry(), QRect(0, 0, 250, 200));

  // Autosize keeps the proportions when the client shrinks; off, the frame stays.
  frame.resize(frame.size() - QSize(500, 400));
  QApplication::processEvents();
  EXPECT_EQ(second->geometry(), QRect(0, 0, 125, 100));
  EXPECT_EQ(ExecuteCmd("AUTOSIZE off"), 1);
  EXPECT_FALSE(frame.Autosize());
  frame.resize(frame.size() + QSize(500, 400));
  QApplication::processEvents();
  EXPECT_EQ(second->geometry(), QRect(0, 0, 125, 100));

  // CLOSE * spares the target.
  Component *target = LoadComponent("tgt", "faketarget");
  ASSERT_NE(target, nullptr);
  frame.SessionContext()->Include(target);
  EXPECT_EQ(ExecuteCmd("CLOSE *"), 1);
  EXPECT_TRUE(FrameNames().empty());
  EXPECT_EQ(frame.SessionContext()->This("Target"), target);
}

TEST_F(TervalaWindow, AWindowOfFixedSizeKeepsIt) {
  CMainFrame &frame = Start(false);
  ClientOf1000x800();
  setenv("STUBWIN_SIZEKIND", "1", 1);
  EXPECT_EQ(ExecuteCmd("OPEN register 10 10 50 50"), 1);
  unsetenv("STUBWIN_SIZEKIND");
  WMCP_MDIChildWnd *fixed = frame.FrameOf(frame.SessionContext()->This("Register"));
  ASSERT_NE(fixed, nullptr);
  EXPECT_FALSE(fixed->autosizable);
  EXPECT_EQ(fixed->widget()->size(), QSize(300, 200 + fixed->Strip()->GetStripHeight()));
  EXPECT_EQ(fixed->pos(), QPoint(100, 80));
  QSize before = fixed->size();
  frame.resize(frame.size() - QSize(400, 300));
  QApplication::processEvents();
  EXPECT_EQ(fixed->size(), before);
}

// Window > Cascade leaves every window usable: the delivered windows lay out their views by hand and give
// the MDI area no size hint, and its own cascade shrank each of them to its title bar. Each takes a new
// window's size (three fifths by two fifths of the client), a step below the one before; a window that fits
// its view keeps its size, and Tile, after it, fills the client again.
TEST_F(TervalaWindow, CascadeKeepsEveryWindowUsable) {
  UseDeliveredWindows();
  CMainFrame &frame = Start(false);
  ClientOf1000x800();
  for (const char *name : kWindowNames)
    ASSERT_EQ(ExecuteCmd(("OPEN " + std::string(name) + " 10 10 30 30").c_str()), 1) << name;
  frame.FramesBottomToTop().back()->showMaximized();
  frame.OnCommand(ID_WINDOW_CASCADE);
  QApplication::processEvents();
  std::vector<WMCP_MDIChildWnd *> frames = frame.FramesBottomToTop();
  ASSERT_EQ(frames.size(), 7u);
  std::set<int> tops;
  for (WMCP_MDIChildWnd *window : frames) {
    const std::string name = window->HostedComponent()->Name();
    EXPECT_FALSE(window->isMaximized()) << name;
    if (window->autosizable) {
      EXPECT_EQ(window->size(), QSize(600, 320)) << name;
    }
    EXPECT_GT(window->widget()->height(), 200) << name;
    EXPECT_TRUE(QRect(0, 0, 1000, 800).contains(window->geometry())) << name;
    tops.insert(window->y());
  }
  EXPECT_EQ(tops.size(), frames.size()); // each a step of its own

  frame.OnCommand(ID_WINDOW_TILE_HORZ);
  QApplication::processEvents();
  int area = 0;
  for (WMCP_MDIChildWnd *window : frame.FramesBottomToTop())
    area += window->width() * window->height();
  EXPECT_GE(area, 1000 * 800 * 9 / 10);
}

TEST_F(TervalaWindow, FontsAndColours) {
  CMainFrame &frame = Start(false);
  Context *context = frame.SessionContext();
  EXPECT_EQ(context->pointSize, 9);
  EXPECT_EQ(context->backgroundColour, 0xFFFFFFu);
  EXPECT_EQ(ExecuteCmd("FONT 'Courier New' 12 BLUE"), 1);
  EXPECT_EQ(context->pointSize, 12);
  EXPECT_EQ(context->textColour, 0x800000u);
  EXPECT_EQ(frame.FontFace(), "Courier New");
  EXPECT_EQ(ExecuteCmd("FONT 'Arial' 10 NOSUCH"), 1); // keeps the text colour
  EXPECT_EQ(context->textColour, 0x800000u);
  EXPECT_EQ(ExecuteCmd("FONT 'Arial' 0"), 1);
  EXPECT_EQ(context->pointSize, 9);
  EXPECT_EQ(ExecuteCmd("FONT 'Lucida Sans Typewriter'"), 1);
  EXPECT_EQ(frame.FontFace(), "Lucida Sans Typewriter");
  // The style after the colour (or in its place); a line without one is a plain font.
  const struct {
    const char *line;
    int answer;
    SessionFont font; // afterwards
  } styles[] = {
      {"FONT 'DejaVu Sans Mono' 12 BLUE BOLD OBLIQUE", 1, {"DejaVu Sans Mono", 12, 700, SLANT_OBLIQUE}},
      {"FONT 'Arial' 10 NOSUCH WEIGHT 300 italic", 1, {"Arial", 10, 300, SLANT_ITALIC}},
      {"FONT 'Arial' BOLD", 1, {"Arial", 9, 700, SLANT_UPRIGHT}},
      {"FONT 'Arial' 11 BLUE", 1, {"Arial", 11, 400, SLANT_UPRIGHT}},
      {"FONT 'Courier New' 10 WEIGHT", 0, {"Arial", 11, 400, SLANT_UPRIGHT}},
      {"FONT 'Courier New' 10 WEIGHT 2000", 0, {"Arial", 11, 400, SLANT_UPRIGHT}},
      {"FONT 'Courier New' 10 BLUE RED", 0, {"Arial", 11, 400, SLANT_UPRIGHT}},
      {"FONT 'Courier New' 10 ITALIC BLUE", 0, {"Arial", 11, 400, SLANT_UPRIGHT}},
  };
  for (const auto &row : styles) {
    EXPECT_EQ(ExecuteCmd(row.line), row.answer) << row.line;
    EXPECT_EQ(frame.Font(), row.font) << row.line;
    EXPECT_EQ(context->pointSize, row.font.points) << row.line;
  }
  EXPECT_EQ(context->textColour, 0x800000u); // NOSUCH kept the colour
  QFontInfo plain(*static_cast<QFont *>(context->font));
  EXPECT_FALSE(plain.bold());
  EXPECT_FALSE(plain.italic());
  EXPECT_EQ(ExecuteCmd("BCKCOLOR 255"), 1);
  EXPECT_EQ(context->backgroundColour, 0x20000FFu);
  EXPECT_EQ(ExecuteCmd("BCKCOLOR NOSUCH"), 0);
  EXPECT_EQ(context->backgroundColour, 0x20000FFu);
}

// Component > Fonts... keeps the whole font chosen: its face, size, weight and slant reach the windows, the
// record and a stored layout, and the dialog opened again shows them. A layout line of an older release, with
// face, size and colour only, still loads, as a plain font.
TEST_F(TervalaWindow, TheFontsDialogKeepsTheWholeFont) {
  for (const char *family : {"DejaVu Sans Mono", "DejaVu Serif"})
    if (!QFontDatabase::families().contains(QString::fromLatin1(family)))
      GTEST_SKIP() << family << " is not installed";
  UseDeliveredWindows();
  CMainFrame &frame = Start(false);
  frame.show();
  ASSERT_EQ(ExecuteCmd("OPEN memory 0 0 50 50"), 1);
  // A face in use that the chooser lists, and another chosen.
  ASSERT_EQ(ExecuteCmd("FONT 'DejaVu Serif'"), 1);
  // The list of the chooser that offers the entry, scrolled to it.
  auto listOffering = [](QFontDialog &fonts, const QString &entry, QModelIndex &at) -> QAbstractItemView * {
    for (QAbstractItemView *list : fonts.findChildren<QAbstractItemView *>()) {
      QModelIndexList found =
          list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, entry, 1, Qt::MatchExactly);
      if (!found.isEmpty()) {
        at = found[0];
        list->scrollTo(at);
        return list;
      }
    }
    return nullptr;
  };
  auto choose = [&](QFontDialog &fonts, const QString &entry) {
    QModelIndex at;
    QAbstractItemView *list = listOffering(fonts, entry, at);
    ASSERT_NE(list, nullptr) << entry.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(at).center());
    QApplication::processEvents();
  };
  std::string record = folder_.work() + "/record.cmd";
  ASSERT_EQ(StartRecord(record.c_str(), 0, 0), 1);
  testsupport::WithModalDialog<QDialog>(
      [&](QDialog &dialog) {
        auto *fonts = dialog.findChild<QFontDialog *>();
        ASSERT_NE(fonts, nullptr);
        choose(*fonts, QStringLiteral("DejaVu Sans Mono"));
        choose(*fonts, QStringLiteral("Bold Oblique"));
        for (QLineEdit *edit : fonts->findChildren<QLineEdit *>())
          if (edit->text() == QStringLiteral("9")) {
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, "12");
          }
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                          Qt::LeftButton);
      },
      [&] { frame.OnCommand(ID_FONTS); });
  StopCmd();
  const SessionFont chosen{"DejaVu Sans Mono", 12, 700, SLANT_OBLIQUE};
  EXPECT_EQ(frame.Font(), chosen);
  auto shownInMemory = [&] { return QFontInfo(ViewOf("Memory")->font()); };
  EXPECT_EQ(shownInMemory().family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(shownInMemory().styleName(), QStringLiteral("Bold Oblique"));
  EXPECT_EQ(shownInMemory().pointSize(), 12);
  const std::string line = "font 'DejaVu Sans Mono' 12 BLACK BOLD OBLIQUE";
  EXPECT_NE(ReadFile(record).find(line), std::string::npos) << ReadFile(record);

  // Opened again, the dialog shows the face and the style in use; Cancel changes nothing.
  testsupport::WithModalDialog<QDialog>(
      [&](QDialog &dialog) {
        auto *fonts = dialog.findChild<QFontDialog *>();
        ASSERT_NE(fonts, nullptr);
        QModelIndex at;
        QAbstractItemView *styles = listOffering(*fonts, QStringLiteral("Bold Oblique"), at);
        ASSERT_NE(styles, nullptr);
        EXPECT_EQ(styles->currentIndex().data().toString(), QStringLiteral("Bold Oblique"));
        EXPECT_EQ(QFontInfo(fonts->currentFont()).styleName(), QStringLiteral("Bold Oblique"));
        dialog.reject();
      },
      [&] { frame.OnCommand(ID_FONTS); });
  EXPECT_EQ(frame.Font(), chosen);

  // The stored layout keeps it; a layout with the plain line of an older release gives the plain font, and
  // the stored one the whole font again.
  std::string stored = folder_.work() + "/stored.tvl", older = folder_.work() + "/older.tvl";
  ASSERT_TRUE(frame.WriteLayout(stored.c_str(), true));
  EXPECT_NE(ReadFile(stored).find(line + "\n"), std::string::npos) << ReadFile(stored);
  WriteFile(older, "OPEN memory 0 0 50 50\nfont 'DejaVu Sans Mono' 10 BLACK\n");
  ASSERT_TRUE(frame.LoadLayoutFile(older));
  EXPECT_EQ(frame.Font(), (SessionFont{"DejaVu Sans Mono", 10, 400, SLANT_UPRIGHT}));
  EXPECT_EQ(shownInMemory().styleName(), QStringLiteral("Book"));
  ASSERT_TRUE(frame.LoadLayoutFile(stored));
  EXPECT_EQ(frame.Font(), chosen);
  EXPECT_EQ(shownInMemory().styleName(), QStringLiteral("Bold Oblique"));
}

TEST_F(TervalaWindow, BusyWindowClosesAtTheNextIdleTurn) {
  CMainFrame &frame = Start(false);
  EXPECT_EQ(ExecuteCmd("OPEN command"), 1);
  Component *command = frame.SessionContext()->This("Command");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(ExecuteCmd("Command < STUBBUSY 1"), 1);
  std::string record = folder_.work() + "/record.cmd";
  ASSERT_EQ(StartRecord(record.c_str(), 0, 0), 1);
  testing::internal::CaptureStderr();
  frame.FrameOf(command)->close(); // no events processed here: the idle turn must not come in between
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Command Component is busy. Closing will be delayed."), std::string::npos) << shown;
  EXPECT_EQ(frame.SessionContext()->This("Command"), command); // still there
  frame.IdleTurn(0);
  EXPECT_EQ(frame.SessionContext()->This("Command"), nullptr);
  EXPECT_TRUE(FrameNames().empty());
  StopCmd();
  EXPECT_NE(ReadFile(record).find("close Command"), std::string::npos) << ReadFile(record);
}

// Timers fire inside modal loops and inside a long command's pump; the idle turn waits for the main loop
// there, so a busy window is not closed under the command that keeps it busy.
// The popup of a set target in the main menu bar: the target builds its entries into the Target popup of
// the main menu (renaming it), the bar shows them, and the next target starts from the default popup.
TEST_F(TervalaWindow, ATargetsMenuShowsInTheMenuBar) {
  // (The station target needs its server chain to load; its menu has its own tests.)
  fs::copy_file(std::string(TOOLSET_BIN_DIR) + "/tellmon.tgt", folder_.bin() + "/tellmon.tgt");
  CMainFrame &frame = Start(false);
  // The bar's popup of that title and its entries, as shown.
  auto shown = [&frame](const char *title) {
    std::vector<std::string> entries;
    for (QAction *action : frame.menuBar()->actions())
      if (action->text() == title && action->menu())
        for (QAction *entry : action->menu()->actions())
          entries.push_back(entry->isSeparator() ? "-" : entry->text().toStdString());
    return entries;
  };
  const int run = FindPopup(frame.Menu(), "&Run");
  struct Case {
    const char *target, *title;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"tellmon", "&Tellmon", {"&Load...", "&Reset", "-", "C&onnect..."}},
      {"faketarget", "&Target", {"&Load...", "&Reset"}},
  };
  for (const Case &c : cases) {
    testing::internal::CaptureStderr(); // the monitor finds no serial line here
    ASSERT_EQ(ExecuteCmd((std::string("SET ") + c.target).c_str()), 1) << c.target;
    testing::internal::GetCapturedStderr();
    QApplication::processEvents();
    int position = -1;
    HMENU popup = GetTargetMenu(&frame.Menu(), &position);
    ASSERT_NE(popup, nullptr) << c.target;
    EXPECT_EQ(position, run + 1) << c.target;
    EXPECT_EQ(frame.Menu().At(position)->text, c.title) << c.target;
    EXPECT_EQ(shown(c.title), c.entries) << c.target;
  }
  EXPECT_TRUE(shown("&Tellmon").empty());
}

TEST_F(TervalaWindow, TheIdleTurnWaitsOutNestedLoops) {
  HostOptions options;
  options.mainLoopLevel = 0; // no main loop runs in this test: any loop is a nested one
  CMainFrame &frame = Start(false, options);
  EXPECT_EQ(ExecuteCmd("OPEN command"), 1);
  Context *context = frame.SessionContext();
  Component *command = context->This("Command");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(ExecuteCmd("Command < STUBBUSY 1"), 1);
  testing::internal::CaptureStderr();
  frame.FrameOf(command)->close();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(context->This("Command"), command);

  bool turned = true;
  QEventLoop modal;
  QTimer::singleShot(0, &modal, [&] {
    turned = frame.IdleTurn(0);
    modal.quit();
  });
  modal.exec();
  EXPECT_EQ(context->This("Command"), command);
  QTimer::singleShot(0, &frame, [&] { frame.IdleTurn(0); });
  TC_EventPump(1, nullptr);
  EXPECT_EQ(context->This("Command"), command);
  // A running target is polled by the pump alone (Pass), not again by an idle turn inside it.
  ASSERT_EQ(ExecuteCmd("SET faketarget"), 1);
  Target *target = GetTheTarget();
  ASSERT_NE(target, nullptr);
  target->Run();
  QTimer::singleShot(0, &frame, [&] { turned = frame.IdleTurn(0); });
  Pass(1, nullptr);
  EXPECT_FALSE(turned);

  // Back in the main loop the turn does its work.
  EXPECT_TRUE(frame.IdleTurn(0));
  EXPECT_EQ(context->This("Command"), nullptr);
  target->Stop();
}

TEST_F(TervalaWindow, TimersAndEnablingRules) {
  CMainFrame &frame = Start(false);
  EXPECT_EQ(ExecuteCmd("OPEN memory"), 1);
  for (int i = 0; i < 5; ++i)
    frame.OnTimer(i == 2 ? TIMER_SLOW : TIMER_TICK);
  std::string log = ReadFile(folder_.work() + "/stub.log");
  size_t first = log.find("Memory slowtick");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Memory slowtick", first + 1), std::string::npos) << log;

  // Without a cpu plug-in the stepping commands are off even with a target.
  Target *target = static_cast<Target *>(LoadComponent("tgt", "faketarget"));
  ASSERT_NE(target, nullptr);
  frame.SessionContext()->Include(target);
  for (uint32_t id : {32777u, 32776u, 32782u, 32780u, 32781u, 32808u, 32809u})
    EXPECT_FALSE(frame.CommandIsEnabled(id)) << id;
  EXPECT_TRUE(frame.CommandIsEnabled(ID_TARGET_RESET));
  EXPECT_FALSE(frame.CommandIsEnabled(ID_SAVE_PROJECT));
  target->Run();
  EXPECT_TRUE(frame.CommandIsEnabled(32778));
  EXPECT_FALSE(frame.CommandIsEnabled(7022));

  // Help test mode shows where a help request maps.
  testing::internal::CaptureStderr();
  frame.OnCommand(ID_HELP_TEST);
  frame.OnCommand(ID_HELP_FINDER);
  frame.OnCommand(ID_HELP_TEST);
  std::string shown = testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Internal Help Test Mode enabled"), std::string::npos) << shown;
  EXPECT_NE(
      shown.find("Basic Help Id 0x1e143 was called and mapped to topic id 0x1e143 in helpfile tervala.hlp"),
      std::string::npos)
      << shown;
  EXPECT_NE(shown.find("Internal Help Test Mode disabled"), std::string::npos) << shown;
  EXPECT_EQ(frame.LastHelpTopic(), 0x1e143u);
}

TEST_F(TervalaWindow, LayoutsStoredAndLoaded) {
  CMainFrame &frame = Start(false);
  std::string first = folder_.work() + "/first.tvl";
  ASSERT_TRUE(frame.WriteLayout(first.c_str(), true)); // at start: no windows
  EXPECT_EQ(ReadFile(first), "bckcolor WHITE\nfont 'Courier New' 9 BLACK\nAUTOSIZE on\n");

  EXPECT_EQ(ExecuteCmd("OPEN source 0 0 50 50"), 1);
  EXPECT_EQ(ExecuteCmd("OPEN source 50 0 50 50"), 1);
  EXPECT_EQ(ExecuteCmd("OPEN memory 0 50 100 50"), 1);
  EXPECT_EQ(ExecuteCmd("ACTIVATE Memory Source:2 Source:1"), 1);
  EXPECT_EQ(ExecuteCmd("ACTIVATE Source:1 Source:2 Memory"), 1);
  EXPECT_EQ(ExecuteCmd("BCKCOLOR 255"), 1);
  EXPECT_EQ(ExecuteCmd("FONT 'Courier New' 12 BLUE"), 1);
  std::string second = folder_.work() + "/second.tvl";
  ASSERT_TRUE(frame.WriteLayout(second.c_str(), true));
  std::string text = ReadFile(second);
  EXPECT_NE(text.find("OPEN Source:1 0 0 50 50\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("bckcolor LIGHTRED\nfont 'Courier New' 12 BLUE\nAUTOSIZE on\n"
                             "ACTIVATE Source:1 Source:2 Memory \n"))
      << text;
  EXPECT_EQ(frame.Recent().At(0), second);
  EXPECT_EQ(frame.Recent().At(1), first);

  // Loading it closes the windows and replays the lines.
  EXPECT_EQ(ExecuteCmd("CLOSE *"), 1);
  EXPECT_EQ(ExecuteCmd("OPEN register"), 1);
  ASSERT_TRUE(frame.LoadLayoutFile(second));
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"Source:1", "Source:2", "Memory"}));
  EXPECT_FALSE(frame.layoutBusy);

  // A recent layout that is gone leaves the list.
  std::filesystem::remove(first);
  testing::internal::CaptureStderr();
  frame.LoadRecentLayout(1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can not find " + first + " layout file."),
            std::string::npos);
  EXPECT_EQ(frame.Recent().At(1), "");
}

std::string gChosenPath;

TEST_F(TervalaWindow, LayoutMenuStoresAndLoads) {
  CMainFrame &frame = Start(false);
  EXPECT_EQ(ExecuteCmd("OPEN memory 0 0 40 40"), 1);
  gChosenPath = folder_.work() + "/menu.tvl";
  WN_UiHooks hooks;
  hooks.fileDialog = [](const WN_FileDialogRequest &request, std::string &path) {
    path = gChosenPath;
    return request.title == (request.open ? "Load Zantro Layout" : "Store Zantro Layout");
  };
  WN_InstallUiHooks(hooks);
  WN_SetHeadless(0); // the dialogs answer through the hooks
  std::string record = folder_.work() + "/record.cmd";
  ASSERT_EQ(StartRecord(record.c_str(), 0, 0), 1);
  frame.OnCommand(ID_LAYOUT_STORE);
  StopCmd();
  // Recorded as SLAY: replayed, the line stores the layout again instead of saving memory.
  EXPECT_EQ(ReadFile(record), "\nslay " + gChosenPath);
  EXPECT_TRUE(ReadFile(gChosenPath).starts_with("OPEN Memory 0 0 40 40\nbckcolor WHITE\n"));
  EXPECT_EQ(ExecuteCmd("CLOSE *"), 1);
  frame.OnCommand(ID_LAYOUT_LOAD);
  WN_SetHeadless(-1);
  WN_InstallUiHooks(WN_UiHooks{});
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"Memory"}));
  ASSERT_NE(frame.Menu().Find(ID_RECENT_LAYOUT1), nullptr);
  EXPECT_EQ(frame.Menu().Find(ID_RECENT_LAYOUT1)->text, "menu.tvl");
}

TEST_F(TervalaWindow, SavedProjectRestoresWindowsTargetAndOptions) {
  {
    CMainFrame &frame = Start();
    EXPECT_EQ(FrameNames().size(), 7u);
    EXPECT_EQ(ExecuteCmd("CLOSE *"), 1);
    EXPECT_EQ(ExecuteCmd("OPEN memory 10 20 30 40"), 1);
    EXPECT_EQ(ExecuteCmd("SET faketarget"), 1);
    fs::copy_file(std::string(STUB_LOADER_DIR) + "/objread.so", folder_.bin() + "/objread.so");
    WriteFile(folder_.work() + "/app.abs", "objread entry=1000\n");
    EXPECT_EQ(ExecuteCmd("LOAD app.abs"), 1);
    frame.OnCommand(ID_HIDE_HEADLINE);
    frame.OnCommand(ID_SMALL_BORDER);
    frame.showNormal();
    frame.setGeometry(40, 50, 900, 700);
    QApplication::processEvents();
    frame.SaveProject();
    std::string tvp = folder_.work() + "/p.tvp";
    ASSERT_TRUE(frame.WriteCommandProject(tvp));
    EXPECT_EQ(ReadFile(tvp), "set faketarget\nload app.abs\nCLOSE *\ncall " + folder_.work() + "/p.tvl\n");
    frame_.reset();
  }
  std::string ini = ReadFile(folder_.work() + "/project.ini");
  EXPECT_NE(ini.find("Layout=" + folder_.work() + "/project.tvl"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Target=faketarget"), std::string::npos) << ini;
  EXPECT_NE(ini.find("Hideheadline=1"), std::string::npos) << ini;

  unsetenv("AUTOTEST"); // AUTOTEST leaves the placement alone
  CMainFrame &again = Start();
  EXPECT_EQ(again.geometry(), QRect(40, 50, 900, 700));
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"Memory"}));
  EXPECT_NE(again.SessionContext()->This("Target"), nullptr);
  EXPECT_FALSE(again.showHeadline);
  EXPECT_TRUE(again.smallBorder);
  EXPECT_TRUE(again.showTitle);
  WMCP_MDIChildWnd *memory = again.FrameOf(again.SessionContext()->This("Memory"));
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->Strip()->GetStripHeight(), 0);
}

// A project saved in a folder where another user planted links at the names the debugger gives its files
// (project.ini, its layout project.tvl, the layout p.tvl of the command project p.tvp) writes through none of
// them: the files of the user's that they name stay as they were, and each refusal names its file and why.
TEST_F(TervalaWindow, ASavedProjectIsWrittenThroughNoLinkOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "links of another user are made with lchown, which needs root";
  testsupport::TempDir home{"home"};
  const std::string work = folder_.work();
  const char *names[] = {"project.ini", "project.tvl", "p.tvl"};
  for (const char *name : names) {
    WriteFile(home / name, "the user's own\n");
    ASSERT_EQ(symlink((home / name).c_str(), (work + "/" + name).c_str()), 0);
    ASSERT_EQ(lchown((work + "/" + name).c_str(), 65534, 65534), 0);
  }
  CMainFrame &frame = Start();
  testing::internal::CaptureStderr();
  frame.SaveProject();
  EXPECT_TRUE(frame.WriteCommandProject(work + "/p.tvp"));
  std::string said = testing::internal::GetCapturedStderr();
  const passwd *nobody = getpwuid(65534);
  const std::string refused = std::string(": it is a symbolic link of the user ") +
                              (nobody ? nobody->pw_name : "?") +
                              " (uid 65534), not of you or root, and such a link is not followed";
  for (const std::string &text :
       {"Settings not saved in " + work + "/project.ini" + refused + "; the file stays as it is.",
        "Unable to store layout file. " + work + "/project.tvl" + refused,
        "Unable to store layout file. " + work + "/p.tvl" + refused})
    EXPECT_NE(said.find(text), std::string::npos) << text << "\n--- in:\n" << said;
  for (const char *name : names) {
    EXPECT_EQ(ReadFile(home / name), "the user's own\n") << name;
    EXPECT_TRUE(fs::is_symlink(work + "/" + name)) << name;
  }
  // The command project itself, named by the user, leaves out the layout it could not write.
  EXPECT_EQ(ReadFile(work + "/p.tvp").find("call "), std::string::npos);
}

TEST_F(TervalaWindow, OpeningAProjectFileClosesTheSessionFirst) {
  CMainFrame &frame = Start(false);
  EXPECT_EQ(ExecuteCmd("OPEN memory"), 1);
  EXPECT_EQ(ExecuteCmd("SET faketarget"), 1);
  std::string other = folder_.work() + "/other";
  WriteFile(other + "/second.ini", "[DEFAULTS]\nWindow3=register 0 0 40 40\n");
  ASSERT_TRUE(frame.OpenDocumentFile(other + "/second.ini"));
  EXPECT_EQ(FrameNames(), (std::vector<std::string>{"Register"}));
  EXPECT_EQ(frame.SessionContext()->This("Target"), nullptr);
  EXPECT_EQ(std::string(GetWorkingDir()), other);
  EXPECT_EQ(std::string(GetINIFile()), "second.ini");

  WriteFile(other + "/more.cmd", "OPEN data\n");
  ASSERT_TRUE(frame.OpenDocumentFile(other + "/more.cmd"));
  EXPECT_EQ(FrameNames().size(), 2u);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(frame.OpenDocumentFile(other + "/gone.ini"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Can not find " + other +
                                                        "/gone.ini project file.\nThis file will be removed"),
            std::string::npos);
}

TEST_F(TervalaWindow, MenuCommandsWithoutTheirPrerequisites) {
  CMainFrame &frame = Start(false);
  EXPECT_EQ(ExecuteCmd("OPEN memory"), 1);
  frame.OnCommand(821); // the target's menu without a target: nothing
  testing::internal::CaptureStderr();
  frame.OnCommand(ID_CLOSE_IO);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("There is currently no Component to Close"),
            std::string::npos);

  // Cascade with titles hidden and a small border leaves both options as they were.
  frame.OnCommand(ID_HIDE_TITLE);
  frame.OnCommand(ID_SMALL_BORDER);
  frame.OnCommand(ID_WINDOW_CASCADE);
  EXPECT_FALSE(frame.showTitle);
  EXPECT_TRUE(frame.smallBorder);

  // Autosize from the menu toggles and records.
  std::string record = folder_.work() + "/record.cmd";
  ASSERT_EQ(StartRecord(record.c_str(), 0, 0), 1);
  frame.OnCommand(ID_AUTOSIZE);
  EXPECT_FALSE(frame.Autosize());
  EXPECT_FALSE(frame.Menu().Find(ID_AUTOSIZE)->checked);
  frame.OnCommand(ID_RUN_START); // disabled without a target: nothing recorded
  frame.OnCommand(32815);        // opens the source window as Component > Open... does
  testing::internal::CaptureStderr();
  frame.OnCommand(32814); // there is no module window here
  std::string shown = testing::internal::GetCapturedStderr();
  StopCmd();
  EXPECT_EQ(ReadFile(record), "\nautosize off\nopen source");
  EXPECT_NE(frame.SessionContext()->This("Source"), nullptr);
  EXPECT_NE(shown.find("Zantro: Failed to load the Window Component 'module'"), std::string::npos) << shown;
}

TEST_F(TervalaWindow, DialogsOpenAndCancel) {
  CMainFrame &frame = Start(false);
  frame.show();
  std::string shots = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
  fs::create_directories(shots);
  for (uint32_t id : {ID_FONTS, ID_BKCOLOR, ID_APP_ABOUT}) {
    bool seen = testsupport::WithModalDialog<QWidget>(
        [&](QWidget &dialog) {
          if (id == ID_FONTS)
            dialog.grab().save(QString::fromStdString(shots + "/tervala_fonts.png"));
          dialog.close();
        },
        [&] { frame.OnCommand(id); });
    EXPECT_TRUE(seen) << id;
  }
  // Cancelled: nothing changed.
  EXPECT_EQ(frame.SessionContext()->pointSize, 9);
  EXPECT_EQ(frame.SessionContext()->backgroundColour, 0xFFFFFFu);
}

uint32_t gNow = 0;

TEST_F(TervalaWindow, AutomaticCloseFiveMinutesAfterStartUp) {
  HostOptions options;
  options.commandLine = ParseHostCommandLine("/T");
  options.clock = [] { return gNow; };
  gNow = 5000;
  CMainFrame &frame = Start(true, options);
  ASSERT_TRUE(frame.isVisible());
  gNow = 5000 + 299999;
  frame.IdleTurn(0);
  QApplication::processEvents();
  EXPECT_TRUE(frame.isVisible());
  gNow = 5000 + 300000;
  frame.IdleTurn(0);
  QApplication::processEvents();
  EXPECT_FALSE(frame.isVisible()); // closed without a prompt
}

TEST_F(TervalaWindow, HeadingLineStrip) {
  CHeadLineStrip strip(nullptr);
  strip.resize(400, strip.GetStripHeight());
  EXPECT_GT(strip.GetStripHeight(), 5);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(strip.InsertField(i, 5, i == 0), 0);
  EXPECT_EQ(strip.InsertField(0, 5, 0), -1);
  EXPECT_EQ(strip.Fields().Fields().front().x, 4);
  strip.ShowStrip(0);
  EXPECT_EQ(strip.GetStripHeight(), 0);
  strip.ShowStrip(1);
  EXPECT_EQ(strip.GetStripHeight(), strip.LineHeight() + 5);
  strip.HideStrip();
  strip.ShowStrip(1); // hidden for good
  EXPECT_EQ(strip.GetStripHeight(), 0);
}

// ---- the linked example in the main window ----

class TervalaOnTheExample : public TervalaWindow {
protected:
  void SetUp() override {
    TervalaWindow::SetUp();
    const std::string tools = TOOLSET_BIN_DIR, fixtures = tools + "/../tests/fixtures";
    for (const char *name : {"corla.cpu", "objread.so", "recread.so"})
      fs::copy_file(tools + "/" + name, folder_.bin() + "/" + name);
    fs::copy_file(fixtures + "/demo.abs", folder_.work() + "/demo.abs");
    WriteFile(folder_.work() + "/project.ini", "[DEFAULTS]\nWindow0=memory 0 0 50 50\n");
    Start();
    ASSERT_EQ(ExecuteCmd("SET faketarget"), 1);
    ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
    target_ = GetTheTarget();
    ASSERT_NE(target_, nullptr);
  }
  // Runs the menu command while `script` works the dialog that it opens.
  void WithDialog(uint32_t id, const std::function<void(DLG_ControlPoint &)> &script) {
    EXPECT_TRUE(testsupport::WithModalDialog<DLG_ControlPoint>(script, [&] { frame_->OnCommand(id); })) << id;
  }
  uint32_t PC() {
    uint32_t pc = 0;
    target_->GetPC(&pc);
    return pc;
  }
  Target *target_ = nullptr;
};

// Watchpoints... opens the watchpoint dialog; a watchpoint made there on a variable's address and size
// takes the variable's name and module, any other gets none.
TEST_F(TervalaOnTheExample, WatchpointsFromTheMenuTakeTheVariablesName) {
  ASSERT_NE(frame_->Menu().Find(ID_WATCHPOINTS), nullptr);
  WithDialog(ID_WATCHPOINTS, [](DLG_ControlPoint &dialog) {
    dialog.hexFormat->click(); // an expression: the variable's address
    auto add = [&dialog](const char *address, const char *size) {
      dialog.address->setText(address);
      emit dialog.address->textEdited(address);
      dialog.size->setText(size);
      emit dialog.size->textEdited(size);
      dialog.add->click();
    };
    add("&Counter", "1");
    add("&Buffer", "1"); // Buffer has 16 bytes
    ASSERT_EQ(dialog.list->count(), 2);
    EXPECT_EQ(dialog.list->item(0)->text().toStdString(), "1000-1000; main.DBG.Counter; Read/Write; E; 1, 1");
    dialog.list->setCurrentRow(0);
    EXPECT_EQ(dialog.name->text().toStdString(), "Counter");
    std::string shots = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
    fs::create_directories(shots);
    EXPECT_TRUE(dialog.grab().save(QString::fromStdString(shots + "/tervala_watchpoints.png")));
    dialog.ok->click();
  });
  std::vector<CTRLPT_WatchPoint *> points = GetTheControlPointList()->Watchpoints();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0]->GetAddress(), 0x1000u);
  EXPECT_STREQ(points[0]->GetpName(), "Counter");
  EXPECT_STREQ(points[0]->GetmName(), "main.DBG");
  EXPECT_EQ(points[1]->GetAddress(), 0x1001u);
  EXPECT_STREQ(points[1]->GetpName(), "---");

  // Breakpoints... shows the breakpoints with their procedures; Cancel changes nothing.
  ASSERT_EQ(ExecuteCmd("BS main{1}"), 1);
  WithDialog(ID_BREAKPOINTS, [](DLG_ControlPoint &dialog) {
    ASSERT_EQ(dialog.list->count(), 1);
    EXPECT_EQ(dialog.list->item(0)->text().toStdString(), "C00E; main.DBG.main+3 ; E; 1, 1");
    dialog.cancel->click();
  });
  EXPECT_EQ(GetTheControlPointList()->Breakpoints().size(), 1u);
}

// Single Step stops at the next statement start that the line information gives: after one instruction
// inside main, after the 101 allowed ones where no statement starts (past the example's code).
TEST_F(TervalaOnTheExample, SourceStepsStopAtStatementStarts) {
  target_->SetPC(0xC00B);
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  EXPECT_EQ(PC(), 0xC00Eu); // LDX # is three bytes
  target_->SetPC(0xC100);   // zeros: BGND, one byte each
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  EXPECT_EQ(PC(), 0xC100u + 101);

  // Step Over runs over JSR Delay; a halt on the way that is no statement start (inside LDX #, whose
  // operand C0 24 reads as a two-byte instruction) goes on stepping to the next one.
  target_->SetPC(0xC017);
  frame_->OnCommand(ID_RUN_STEPOVER);
  ASSERT_TRUE(target_->IsRunning());
  target_->Execute("FTHALT -9 0xC00C");
  for (int turn = 0; turn < 50 && target_->IsRunning(); ++turn)
    RunTarget(frame_->SessionContext());
  EXPECT_EQ(PC(), 0xC00Eu);
}

// The Breakpoints dialog's "Save & Restore on load" (checked at first): a new LOAD of the program finds its
// breakpoints again through its breakpoint file; unchecked, the file keeps none and the LOAD starts without.
TEST_F(TervalaOnTheExample, SaveAndRestoreOnLoadFromTheBreakpointsDialog) {
  unsetenv("ABSPATH");
  unsetenv("BPTFILE");
  ASSERT_EQ(ExecuteCmd("BS main{1}"), 1);
  WithDialog(ID_BREAKPOINTS, [](DLG_ControlPoint &dialog) {
    EXPECT_TRUE(dialog.saveRestore->isChecked());
    dialog.ok->click();
  });
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  std::vector<CTRLPT_BreakPoint *> points = GetTheControlPointList()->Breakpoints();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0]->GetAddress(), 0xC00Eu);
  EXPECT_EQ(ReadFile(folder_.work() + "/demo.bpt"), "savebp on\nBS &main.DBG:main+3 P E;cdSz=19 \n");

  WithDialog(ID_BREAKPOINTS, [](DLG_ControlPoint &dialog) {
    dialog.saveRestore->setChecked(false);
    dialog.ok->click();
  });
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  EXPECT_TRUE(GetTheControlPointList()->Breakpoints().empty());
  EXPECT_EQ(ReadFile(folder_.work() + "/demo.bpt"), "savebp off\n");
}

// The breakpoint file names the procedures of breakpoints that have them, and its lines set the
// breakpoints again, conditions, commands and counters included. A point in no procedure keeps the code it
// was set on (at 0xC100, past the example's code, zeros: a BGND of one byte after four zeros).
TEST_F(TervalaOnTheExample, TheBreakpointFileNamesProceduresAndReplays) {
  setenv("ABSPATH", folder_.work().c_str(), 1);
  unsetenv("BPTFILE");
  for (const char *line : {"BS main{1}", "BS &util.DBG:Delay T", "BS 0xC100",
                           "BS Wait P D;cond=\"Counter == 2\" E;cmd=\"E Counter\" D;cur=3 inter=3;"})
    ASSERT_EQ(ExecuteCmd(line), 1) << line;
  CTRLPT_ControlPointList *list = GetTheControlPointList();
  ASSERT_EQ(list->Save(), 1);
  const std::string written = ReadFile(folder_.work() + "/demo.bpt");
  unsetenv("ABSPATH");
  EXPECT_EQ(written,
            "savebp on\n"
            "BS &main.DBG:main+3 P E;cdSz=19 \n"
            "BS &util.DBG:Delay+0 T E;cdSz=2 \n"
            "BS &util.DBG:Wait+0 P D;cond=\"Counter == 2\" E;cmd=\"E Counter\" D;cur=3 inter=3;cdSz=4 \n"
            "BS 0xC100 P E;code=\"00000000/00\";\n");
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  std::istringstream lines(written);
  std::string line;
  std::getline(lines, line); // the save flag's line, which no command reads
  while (std::getline(lines, line))
    ASSERT_EQ(ExecuteCmd(line.c_str()), 1) << line;
  setenv("ABSPATH", folder_.work().c_str(), 1);
  ASSERT_EQ(list->Save(), 1);
  unsetenv("ABSPATH");
  EXPECT_EQ(ReadFile(folder_.work() + "/demo.bpt"), written);
}

} // namespace
