// The Corla assembler's own window under Qt's offscreen platform: a run with an error, and a screenshot of
// the result saved into the build folder for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/targets/corla/corla.h"
#include "ccpp/gui/shellwindow.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/testsupport/qtsuite.h"
#include "platform/testsupport/testsupport.h"

namespace {

// Runs the assembler's window against a throwaway folder. SetUp makes that folder the working
// directory, points the configuration there and binds the Corla target, so the test can name its
// source without a path. The test then types a command line as a user would and judges the run by
// the log text that LogLines copies out of the frame.
class AcorlaWindow : public testsupport::OffscreenSuite {
protected:
  void SetUp() override {
    savedDir = PLAT_GetCurrentDir();
    PLAT_ChangeDir(dir.path());
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    // Values inherited from the calling shell could otherwise change the run.
    for (const char *name : {"ASMOPTIONS", "GENPATH", "ERRORFILE", "ENVIRONMENT", "DEFAULTDIR"})
      unsetenv(name);
    ToolResources r = corla::CorlaResources();
    PLAT_SetStringTable(r.strings, r.count);
    AsmBindTarget(&corla::CorlaTarget());
  }
  // The window was built on the application object, so it must go first. The old directory is
  // restored while the temporary one still exists, as members are destroyed only after TearDown.
  void TearDown() override {
    shell.reset();
    app.reset();
    PLAT_ChangeDir(savedDir);
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < shell->frame()->log().size(); ++i)
      lines.push_back(shell->frame()->log().line(i).text);
    return lines;
  }

  testsupport::TempDir dir{"acorlawin"};
  std::string savedDir;
  std::unique_ptr<CcppApp> app;
  std::unique_ptr<ShellWindow> shell;
};

TEST_F(AcorlaWindow, ScreenshotAfterARunWithAnError) {
  testsupport::WriteFile(dir / "demo.asm", "        ORG   $1000\n"
                                           "start:  LDAA  #$12\n"
                                           "        STAA  #5\n"
                                           "        BRA   start\n");
  app = std::make_unique<CcppApp>();
  shell = std::make_unique<ShellWindow>(*app);
  // Answers every message box with OK, so none waits for a user.
  shell->messageBoxHandler = [](UiIcon, UiButtons, std::string_view) { return UI_IDOK; };
  // A failed start ends the test here, before the frame is used.
  ASSERT_TRUE(shell->Start(FillToolDescriptor, "", false));
  MainFrame *frame = shell->frame();
  frame->resize(900, 560);
  frame->commandLineBox()->lineEdit()->setText("demo.asm");
  QTest::keyClick(frame->commandLineBox()->lineEdit(), Qt::Key_Return);
  QApplication::processEvents();

  // The log holds the assembler's own error for line 3.
  bool seen = false;
  for (const std::string &line : LogLines())
    seen = seen || line.find("A12103") != std::string::npos;
  EXPECT_TRUE(seen);

  QPixmap shot = frame->grab();
  std::string folder = std::string(TOOLSET_BUILD_DIR) + "/screenshots";
  // QPixmap::save does not create missing folders; an existing one is no error here.
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(shot.save(QString::fromStdString(folder + "/acorla.png")));
}

} // namespace
