// Drives the real window of a tool (the test kernel in the form this test program was built with) under
// Qt's offscreen platform, in a fresh working folder with its own configuration folder.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "ccpp/gui/dialogs.h"
#include "ccpp/gui/shellwindow.h"
#include "ccpp/help.h"
#include "ccpp/tests/testkernel.h"
#include "platform/system.h"
#include "platform/testsupport/dialogs.h"
#include "platform/testsupport/testsupport.h"

class QtEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "ccppgui_tests";
    static char *argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override { delete app_; }

private:
  QApplication *app_ = nullptr;
};

inline ::testing::Environment *const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class ShellTest : public ::testing::Test {
protected:
  testsupport::TempDir dir{"ccppgui"};
  std::string savedDir;
  std::unique_ptr<CcppApp> app;
  std::unique_ptr<ShellWindow> shell;
  std::vector<std::string> boxes;  // texts of the message boxes shown
  std::vector<std::string> status; // texts shown in status pane 0
  int answer = UI_IDYES;
  std::function<bool(const FileDialogSpec &, std::string &)> fileDialog;

  void SetUp() override {
    savedDir = PLAT_GetCurrentDir();
    PLAT_ChangeDir(dir.path());
    TestKernelFreshStart(dir.path());
    HELP_Reset();
  }

  void TearDown() override {
    shell.reset();
    app.reset();
    PLAT_ChangeDir(savedDir);
  }

  void Start(const std::string &commandLine = "") {
    app = std::make_unique<CcppApp>();
    shell = std::make_unique<ShellWindow>(*app);
    shell->messageBoxHandler = [this](UiIcon, UiButtons, std::string_view text) {
      boxes.emplace_back(text);
      return answer;
    };
    shell->fileDialogHandler = [this](const FileDialogSpec &spec, std::string &path) {
      return fileDialog ? fileDialog(spec, path) : false;
    };
    ASSERT_TRUE(shell->Start(TestKernelFill, commandLine, false));
    QObject::connect(frame()->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString &text) { status.push_back(text.toStdString()); });
  }

  MainFrame *frame() { return shell->frame(); }
  QLineEdit *edit() { return frame()->commandLineBox()->lineEdit(); }

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }
  std::string Read(const std::string &name) { return testsupport::ReadFile(dir / name); }

  // Types a command line into the box and presses Enter.
  void TypeAndRun(const std::string &text) {
    edit()->setText(QString::fromStdString(text));
    QTest::keyClick(edit(), Qt::Key_Return);
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < frame()->log().size(); ++i)
      lines.push_back(frame()->log().line(i).text);
    return lines;
  }

  // The index of the first log line that contains `text` (-1 when none).
  long LineWith(const std::string &text) {
    for (size_t i = 0; i < frame()->log().size(); ++i)
      if (frame()->log().line(i).text.find(text) != std::string::npos)
        return static_cast<long>(i);
    return -1;
  }

  // The point of a log line in the log view's viewport.
  QPoint PointOf(long line) {
    frame()->view()->scrollToItem(frame()->view()->item(static_cast<int>(line)));
    return frame()->view()->visualItemRect(frame()->view()->item(static_cast<int>(line))).center();
  }

  // The texts of a menu's actions, a popup as its title followed by its items indented by two blanks.
  static std::vector<std::string> Texts(QMenu *menu, const std::string &indent = "") {
    std::vector<std::string> texts;
    for (QAction *a : menu->actions()) {
      if (!a->isVisible())
        continue;
      if (a->isSeparator()) {
        texts.push_back(indent + "-");
      } else if (a->menu()) {
        texts.push_back(indent + a->text().toStdString());
        for (const std::string &t : Texts(a->menu(), indent + "  "))
          texts.push_back(t);
      } else {
        texts.push_back(indent + a->text().toStdString());
      }
    }
    return texts;
  }

  QMenu *MenuBarMenu(const std::string &title) {
    for (QAction *a : frame()->menuBar()->actions())
      if (a->text().toStdString() == title)
        return a->menu();
    return nullptr;
  }

  // Runs `act` on the modal dialog of type T once it is up, while `open` runs it.
  template <typename T> void WithDialog(std::function<void(T &)> act, std::function<void()> open) {
    testsupport::WithModalDialog<T>(act, open);
  }
};
