// The shell's window under Qt's offscreen platform: buttons, tips, size and position, messages, a
// screenshot, and the three build buttons running the real assembler, linker and debugger driver on the
// bundled Corla example. Also: the program without a display.
#include <gmock/gmock.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "platform/profile.h"
#include "qtapp.h"
#include "shell/frame.h"
#include "shell/mainframe.h"
#include "shell/services.h"
#include "shelltest.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The real starter, waiting for each program it started (a minute at most) so that the next button finds
// its output.
class WaitingStarter : public SpawnStarter {
public:
  bool Start(const std::vector<std::string> &argv, const std::string &dir, const std::string &name) override {
    if (!SpawnStarter::Start(argv, dir, name))
      return false;
    for (int i = 0; i < 6000 && !Children().empty(); ++i) {
      for (EndedProgram &program : SpawnStarter::Reap())
        ended.push_back(std::move(program));
      if (!Children().empty())
        usleep(10000);
    }
    int status = ended.empty() ? -1 : ended.back().waitStatus;
    statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return true;
  }
  std::vector<int> statuses;
  std::vector<EndedProgram> ended;
};

// Whether a line of text is `pattern`, where "..." stands for any text, or ends with it (trailing blanks
// aside): how the guide's troubleshooting page shows a message.
bool EndsWithPattern(std::string line, std::string pattern) {
  for (std::string *text : {&line, &pattern})
    text->erase(text->find_last_not_of(" \t") + 1);
  std::vector<std::string> pieces;
  for (size_t at = 0;;) {
    size_t dots = pattern.find("...", at);
    pieces.push_back(pattern.substr(at, dots == std::string::npos ? std::string::npos : dots - at));
    if (dots == std::string::npos)
      break;
    at = dots + 3;
  }
  const std::string &last = pieces.back();
  if (line.size() < last.size() || line.compare(line.size() - last.size(), last.size(), last) != 0)
    return false;
  size_t end = line.size() - last.size(), at = 0;
  // The pieces before the last, in order, before it; the first may follow any text as well.
  for (size_t i = 0; i + 1 < pieces.size(); ++i) {
    size_t found = line.find(pieces[i], at);
    if (found == std::string::npos || found + pieces[i].size() > end)
      return false;
    at = found + pieces[i].size();
  }
  return true;
}

// The rows of the troubleshooting page's tables headed "Box": for each, its line number and the texts that
// its first cell quotes (`...` holding a blank, outside parentheses).
std::vector<std::pair<int, std::vector<std::string>>> GuideBoxRows() {
  std::vector<std::pair<int, std::vector<std::string>>> rows;
  std::istringstream page(ReadFile(std::string(TOOLSET_SOURCE_DIR) + "/docs/troubleshooting.md"));
  std::string line;
  bool inside = false, header = false;
  for (int number = 1; std::getline(page, line); ++number) {
    if (line.rfind("|", 0) != 0) {
      inside = false;
      continue;
    }
    if (!inside) {
      inside = header = line.rfind("| Box |", 0) == 0;
      continue;
    }
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> texts;
    int depth = 0;
    for (size_t i = 1; i < line.size() && line[i] != '|'; ++i) {
      if (line[i] == '`') {
        size_t close = line.find('`', i + 1);
        std::string text = line.substr(i + 1, close - i - 1);
        if (depth == 0 && text.find(' ') != std::string::npos)
          texts.push_back(text);
        i = close;
      } else if (line[i] == '(') {
        ++depth;
      } else if (line[i] == ')' && depth > 0) {
        --depth;
      }
    }
    rows.emplace_back(number, texts);
  }
  return rows;
}

class ShellWindow : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    App();
  }
  // A project directory made current through zuvodudi.ini.
  std::string Project(const std::string &projectIni) {
    std::string dir = Path("project");
    WriteFile(dir + "/project.ini", projectIni);
    PRF_WriteString(Ini(), "WorkingDirectory", "WorkDir", dir.c_str());
    return dir;
  }
  // The programs of this build first on PATH, and none of the environment's settings for them.
  void BuiltToolsOnPath() {
    const char *path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    setenv("PATH", (std::string(TOOLSET_BIN_DIR) + ":" + DEBUGGER_TEST_BIN + ":" + *savedPath_).c_str(), 1);
    for (const char *variable :
         {"GENPATH", "PXPATH", "OBJPATH", "ABSPATH", "TEXTPATH", "ERRORFILE", "ASMOPTIONS", "LINKOPTIONS",
          "SRECORD", "DEFAULTDIR", "PXDEFAULTDIR", "ENVIRONMENT"})
      unsetenv(variable);
  }
  void TearDown() override {
    if (savedPath_)
      setenv("PATH", savedPath_->c_str(), 1);
    ShellTest::TearDown();
  }
  FakeUi ui;
  FakeStarter starter;

private:
  std::optional<std::string> savedPath_;
};

TEST_F(ShellWindow, TwoToolsGiveFourButtonsWithTheirTipsInAWindowOfTheirWidth) {
  Project("[Project]\nProjectName=Blink\n[TOOLS]\nLINKER=linker demo.prm\nCOMPILER=cc\n");
  MainFrame frame(ui, starter);
  QList<QAction *> actions = frame.toolBar()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[0]->toolTip(), "Blink");
  EXPECT_EQ(actions[2]->toolTip(), "Compiler");
  EXPECT_EQ(actions[3]->toolTip(), "Linker");
  EXPECT_EQ(actions[3]->data().toInt(), CMD_FIRST_TOOL + 1);
  EXPECT_EQ(frame.width(), 90 + 2 * 39);
  EXPECT_EQ(frame.height(), 46);
  EXPECT_EQ(frame.windowTitle(), "Zantro Shell");
}

// Every button is shown in the window sized for them, none hidden behind an overflow menu, each with an
// icon of 32 x 32 in a button of 39 x 38: the icons of tools that are found (without an icon of their own)
// and of tools that are missing alike.
TEST_F(ShellWindow, EveryToolButtonShowsInTheWindowSizedForThem) {
  for (int tools : {4, 6}) {
    std::string list;
    for (int i = 0; i < tools; ++i)
      list += "TOOL" + std::to_string(i) + (i % 2 ? "=/bin/true\n" : "=tool" + std::to_string(i) + "\n");
    Project("[Project]\nProjectName=Blink\n[TOOLS]\n" + list);
    MainFrame frame(ui, starter);
    frame.show();
    QApplication::processEvents();
    QToolBar *bar = frame.toolBar();
    ASSERT_EQ(bar->actions().size(), tools + 2);
    EXPECT_EQ(frame.width(), 90 + tools * 39);
    for (QAction *action : bar->actions()) {
      auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
      ASSERT_NE(button, nullptr);
      EXPECT_TRUE(button->isVisible()) << tools << " " << action->toolTip().toStdString();
      EXPECT_TRUE(frame.rect().contains(button->mapTo(&frame, button->rect().bottomRight())))
          << tools << " " << action->toolTip().toStdString();
      EXPECT_EQ(button->size(), QSize(39, 38));
      EXPECT_EQ(button->iconSize(), QSize(32, 32));
      EXPECT_EQ(action->icon().actualSize(QSize(32, 32)), QSize(32, 32));
      // What the button draws beside its face is the icon, whole, at 32 x 32.
      QImage drawn = button->grab().toImage();
      QColor face = drawn.pixelColor(0, 0);
      QRect icon;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
          if (drawn.pixelColor(x, y) != face)
            icon |= QRect(x, y, 1, 1);
      EXPECT_EQ(icon.size(), QSize(32, 32)) << tools << " " << action->toolTip().toStdString();
    }
    for (QToolButton *extension : bar->findChildren<QToolButton *>("qt_toolbar_ext_button"))
      EXPECT_FALSE(extension->isVisible()) << tools;
    std::string folder = std::string(TOOLSET_BUILD_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    frame.grab().save(QString::fromStdString(folder + "/zantros-" + std::to_string(tools) + ".png"));
  }
}

TEST_F(ShellWindow, WithoutAProjectOnlyTheFirstTwoButtonsShow) {
  MainFrame frame(ui, starter);
  EXPECT_EQ(frame.toolBar()->actions().size(), 2);
  EXPECT_EQ(frame.width(), 90);
  EXPECT_EQ(frame.toolBar()->actions()[0]->toolTip(), "Project name is not defined");
  EXPECT_EQ(frame.pos(), QPoint(50, 0));
}

TEST_F(ShellWindow, ShellPosPlacesTheWindowAndClosingWritesItBack) {
  std::string dir = Project("[PROJECT]\nShellPos=100 200\n");
  {
    MainFrame frame(ui, starter);
    frame.show();
    QApplication::processEvents();
    EXPECT_EQ(frame.pos(), QPoint(100, 200));
    frame.move(130, 240);
    QApplication::processEvents();
    frame.close();
  }
  EXPECT_EQ(PRF_GetString(dir + "/project.ini", "PROJECT", "ShellPos", "?"), "130 240");
}

TEST_F(ShellWindow, AToolWithoutCommandSaysSoAndTheNoticeShowsOnce) {
  Project("[TOOLS]\nEMPTY=\n");
  PRF_WriteString(Ini(), "SHELL", "NewInstallation", "True");
  MainFrame frame(ui, starter);
  NewInstallationNotice(ui);
  NewInstallationNotice(ui);
  ASSERT_EQ(frame.toolBar()->actions().size(), 3);
  frame.toolBar()->actions()[2]->trigger();
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].caption, "Information");
  EXPECT_EQ(ui.messages[1].text, "No application specified.");
  EXPECT_EQ(ui.messages[1].caption, "ERROR");
  EXPECT_TRUE(starter.started.empty());
  EXPECT_EQ(PRF_GetString(Ini(), "SHELL", "NewInstallation", "?"), "FALSE");
}

// A [TOOLS] key without a name (as the New Tool box once wrote for an empty name) is passed over: the
// tools after it keep their buttons.
TEST_F(ShellWindow, AToolKeyWithoutANameHidesNoOtherTool) {
  Project("[Project]\nProjectName=P\n[TOOLS]\n=touch nameless\nASSEMBLE=a\nLINK=l\n");
  MainFrame frame(ui, starter);
  QList<QAction *> actions = frame.toolBar()->actions();
  ASSERT_EQ(actions.size(), 4);
  EXPECT_EQ(actions[2]->toolTip(), "Assemble");
  EXPECT_EQ(actions[3]->toolTip(), "Link");
}

TEST_F(ShellWindow, ARecentProjectFromTheMenuRebuildsTheButtons) {
  std::string other = Path("other");
  WriteFile(other + "/project.ini", "[TOOLS]\nA=a\nB=b\nC=c\n");
  PRF_WriteString(Ini(), "SHELL", "RecentProject0", other.c_str());
  MainFrame frame(ui, starter);
  EXPECT_EQ(frame.width(), 90);
  frame.Command(CMD_FIRST_RECENT);
  EXPECT_EQ(frame.toolBar()->actions().size(), 5);
  EXPECT_EQ(frame.width(), 90 + 3 * 39);
  EXPECT_EQ(frame.config().projectDir, other);
}

// The Corla example in a project folder, the tools on PATH, and the three buttons pressed in turn.
TEST_F(ShellWindow, TheBuildButtonsRunTheRealToolsInTheProjectFolder) {
  std::string source = std::string(TOOLSET_SOURCE_DIR) + "/examples/corla";
  std::string dir = Path("project");
  for (const char *name : {"start.asm", "main.asm", "util.asm", "demo.prm"})
    WriteFile(dir + "/" + name, ReadFile(source + "/" + name));
  WriteFile(dir + "/load.cmd", "SET faketarget\nLOAD demo.abs\n");
  Project("[Project]\nProjectName=Corla demo\n[TOOLS]\n"
          "ASSEMBLER=acorla -F2 start.asm main.asm util.asm\n"
          "LINKER=linker demo.prm\n"
          // The debugger's headless driver plays the command file with the real loaders and the fake target
          // (the debugger program itself would first open its default windows).
          "DEBUGGER=dbgrun -C load.cmd\n");
  BuiltToolsOnPath();

  WaitingStarter real;
  MainFrame frame(ui, real);
  QList<QAction *> actions = frame.toolBar()->actions();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[2]->toolTip(), "Assembler");
  EXPECT_EQ(actions[3]->toolTip(), "Debugger");
  EXPECT_EQ(actions[4]->toolTip(), "Linker");
  // Each tool shows a picture of its own (none of them brings an icon), and the tips show also while the
  // shell's window is not the active one.
  auto picture = [&](int i) { return actions[i]->icon().pixmap(QSize(32, 32)).toImage(); };
  EXPECT_NE(picture(2), picture(3));
  EXPECT_NE(picture(2), picture(4));
  EXPECT_NE(picture(3), picture(4));
  EXPECT_TRUE(frame.testAttribute(Qt::WA_AlwaysShowToolTips));

  // What the programs print goes to a file for the duration of the presses.
  std::string log = Path("output.txt");
  std::fflush(stdout);
  std::fflush(stderr);
  int savedOut = dup(1), savedErr = dup(2);
  int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 1);
  dup2(file, 2);
  close(file);
  actions[2]->trigger(); // Assembler
  bool objects = testsupport::FileExists(dir + "/main.o");
  actions[4]->trigger(); // Linker
  bool linked = testsupport::FileExists(dir + "/demo.abs");
  actions[3]->trigger(); // Debugger
  std::fflush(stdout);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  close(savedOut);
  close(savedErr);

  std::string output = ReadFile(log);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(real.statuses, (std::vector<int>{0, 0, 0})) << output;
  // Tools that succeed are not reported.
  ReportFailures(real.ended, ui);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(objects);
  EXPECT_TRUE(linked);
  EXPECT_THAT(output, ::testing::HasSubstr("*** Processing ok ***"));
  EXPECT_THAT(output, ::testing::HasSubstr("!LOAD demo.abs"));
  EXPECT_THAT(output, ::testing::Not(::testing::HasSubstr("Loading failed")));

  // The same files as the tools make when run by hand (as ./demo.sh does).
  // (a folder name of the same length: the files carry the parameter file's path)
  std::string byHand = Path("handrun");
  for (const char *name : {"start.asm", "main.asm", "util.asm", "demo.prm"})
    WriteFile(byHand + "/" + name, ReadFile(source + "/" + name));
  testsupport::RunOptions options;
  options.cwd = byHand;
  ASSERT_EQ(testsupport::RunProgram(testsupport::BinPath("acorla"),
                                    {"-F2", "start.asm", "main.asm", "util.asm"}, options)
                .status,
            0);
  ASSERT_EQ(testsupport::RunProgram(testsupport::BinPath("linker"), {"demo.prm"}, options).status, 0);
  // The S0 header record names the parameter file; the data records are the same.
  auto records = [](const std::string &text) { return text.substr(std::min(text.size(), text.find('\n'))); };
  EXPECT_EQ(records(ReadFile(dir + "/demo.SX")), records(ReadFile(byHand + "/demo.SX")));
  EXPECT_THAT(ReadFile(dir + "/demo.SX"), ::testing::HasSubstr("\nS123C000"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/demo.abs"), std::filesystem::file_size(byHand + "/demo.abs"));

  // A picture of the window for review.
  frame.show();
  QApplication::processEvents();
  QPixmap shot = frame.grab();
  std::string folder = std::string(TOOLSET_BUILD_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(shot.save(QString::fromStdString(folder + "/zantros.png")));
  EXPECT_EQ(shot.width(), 90 + 3 * 39);
}

// A link that fails, started from its button with the window's own starter: the window reports it by
// itself, with the linker's error lines and its error file, while the output still reaches the shell's.
TEST_F(ShellWindow, ALinkThatFailsIsReportedInTheWindow) {
  std::string dir = Path("project");
  WriteFile(dir + "/noplace.prm", "LINK a.abs\nNAMES hello.o END\nSEGMENTS\n"
                                  "  ROM = READ_ONLY 0xC000 TO 0xCFFF;\nEND\n");
  Project("[Project]\nProjectName=Try\n[TOOLS]\nLINKER=linker noplace.prm\n");
  BuiltToolsOnPath();
  SpawnStarter real;
  MainFrame frame(ui, real);
  QList<QAction *> actions = frame.toolBar()->actions();
  ASSERT_EQ(actions.size(), 3);
  ASSERT_EQ(actions[2]->toolTip(), "Linker");
  testing::internal::CaptureStdout();
  actions[2]->trigger();
  bool reported = QTest::qWaitFor([&] { return !ui.messages.empty(); }, 60000);
  std::string output = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(reported) << output;
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "ERROR");
  EXPECT_EQ(ui.messages[0].icon, MsgIcon::Warning);
  const std::string &text = ui.messages[0].text;
  EXPECT_THAT(text, ::testing::StartsWith("Linker failed: it ended with exit status 1.\n"
                                          "Command: linker noplace.prm\nFolder: " +
                                          dir + "\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("Its last error messages:\n" + dir +
                                         "/noplace.prm: ERROR L1000: PLACEMENT not found"));
  EXPECT_THAT(text, ::testing::HasSubstr("All of its messages are in " + dir + "/EDOUT."));
  EXPECT_THAT(output, ::testing::HasSubstr("ERROR L1000: PLACEMENT not found"));
  EXPECT_TRUE(real.Children().empty());
}

// Two buttons pressed at once in one project, the real linker writing EDOUT while the other waits: neither
// report sends the user to EDOUT as its own. Then a tool that printed nothing, one not on PATH and one that
// crashes. Every box of the guide's troubleshooting page is one of these, as the page gives it.
TEST_F(ShellWindow, ToolsThatRanAtOnceAreNotCreditedWithTheErrorFileAndEveryFailureSaysWhatToDo) {
  std::string dir = Path("project");
  WriteFile(dir + "/noplace.prm", "LINK a.abs\nNAMES hello.o END\nSEGMENTS\n"
                                  "  ROM = READ_ONLY 0xC000 TO 0xCFFF;\nEND\n");
  Project("[Project]\nProjectName=Try\n[TOOLS]\nLINKER=linker noplace.prm\n"
          "SLEEPY=sh -c \"for i in $(seq 600); do test -e go && break; sleep 0.1; done; echo ERROR late >&2; "
          "exit 4\"\nFALSE=false\nLNOPE=nosuchtool noplace.prm\nCRASH=sh -c \"kill -SEGV $$\"\n");
  BuiltToolsOnPath();
  SpawnStarter real;
  MainFrame frame(ui, real);
  auto press = [&](const char *tip) {
    for (QAction *action : frame.toolBar()->actions())
      if (action->toolTip() == tip)
        return action->trigger(), true;
    return false;
  };
  testing::internal::CaptureStdout();
  bool pressed = press("Sleepy") && press("Linker");
  bool linkerReported = QTest::qWaitFor([&] { return ui.messages.size() == 1; }, 60000);
  WriteFile(dir + "/go", "");
  bool sleepyReported = QTest::qWaitFor([&] { return ui.messages.size() == 2; }, 60000);
  pressed = pressed && press("False");
  bool falseReported = QTest::qWaitFor([&] { return ui.messages.size() == 3; }, 60000);
  pressed = pressed && press("Lnope") && press("Crash");
  bool crashReported = QTest::qWaitFor([&] { return ui.messages.size() == 5; }, 60000);
  std::string output = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(pressed);
  ASSERT_TRUE(linkerReported && sleepyReported && falseReported && crashReported) << output;
  ASSERT_EQ(ui.messages.size(), 5u);
  const std::string shared = "The error file EDOUT of " + dir + " changed while it ran; ";
  EXPECT_THAT(ui.messages[0].text, ::testing::StartsWith("Linker failed: it ended with exit status 1."));
  EXPECT_THAT(ui.messages[0].text, ::testing::HasSubstr(shared + "Sleepy ran in that folder"));
  EXPECT_THAT(ui.messages[1].text, ::testing::StartsWith("Sleepy failed: it ended with exit status 4."));
  EXPECT_THAT(ui.messages[1].text,
              ::testing::HasSubstr("ERROR late\n\n" + shared + "Linker ran in that folder"));
  for (int i : {0, 1})
    EXPECT_THAT(ui.messages[i].text, ::testing::Not(::testing::HasSubstr("All of its messages")));
  EXPECT_THAT(ui.messages[2].text,
              ::testing::EndsWith("It printed nothing.\n\nIt gave no reason: check its "
                                  "command and folder (the Configuration button sets both) "
                                  "and the files it works on, or run the command in its "
                                  "folder from a terminal to see more."));
  EXPECT_EQ(ui.messages[3].text,
            "Cannot start application:\n'nosuchtool noplace.prm'\n\nLnope cannot start: "
            "'nosuchtool' is not found in any folder of PATH.\nFolder: " +
                dir +
                "\n\nInstall the program or add its folder to the PATH the shell is "
                "started with, or correct the command of Lnope on the Tools page in the "
                "Configuration dialog.");
  EXPECT_THAT(ui.messages[4].text,
              ::testing::StartsWith("Crash failed: it was ended by signal 11 (Segmentation fault)."));

  // Each row of the guide's table of boxes: its texts, each a line of one box or the end of one.
  auto rows = GuideBoxRows();
  EXPECT_GE(rows.size(), 5u);
  for (const auto &row : rows) {
    const auto &number = row.first;
    const auto &texts = row.second;
    ASSERT_FALSE(texts.empty()) << "docs/troubleshooting.md:" << number;
    bool shown = std::any_of(ui.messages.begin(), ui.messages.end(), [&](const auto &box) {
      return box.caption == "ERROR" && std::all_of(texts.begin(), texts.end(), [&](const std::string &text) {
               std::istringstream lines(box.text);
               std::string line;
               while (std::getline(lines, line))
                 if (EndsWithPattern(line, text))
                   return true;
               return false;
             });
    });
    EXPECT_TRUE(shown) << "docs/troubleshooting.md:" << number << ": no box shows " << texts[0];
  }
}

TEST(ShellProgram, WithoutADisplayItSaysSoAndEnds) {
  testsupport::TempDir tmp("shellnodisplay");
  testsupport::RunOptions options;
  options.cwd = tmp.path();
  options.timeLimitSeconds = 30;
  options.env = {{"DISPLAY", std::nullopt},
                 {"WAYLAND_DISPLAY", std::nullopt},
                 {"QT_QPA_PLATFORM", std::nullopt},
                 {"XDG_CONFIG_HOME", tmp.path()}};
  testsupport::RunResult r = testsupport::RunProgram(testsupport::BinPath("zantros"), {}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, ::testing::HasSubstr("zantros: no display to open the window on"));
  EXPECT_THAT(r.err, ::testing::HasSubstr("QT_QPA_PLATFORM=offscreen"));
}

} // namespace
