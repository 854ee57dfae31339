// A window stand-in for tests of the application and the window logic: it records what the application
// shows and answers its questions from a script.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "ccpp/app.h"
#include "ccpp/tests/testkernel.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

class FakeHost : public ShellHost {
public:
  std::string log;
  std::vector<std::string> boxes;
  std::vector<std::string> status;
  std::string title;
  std::string about;
  std::deque<int> answers;       // message box answers in turn; then the default (Yes or OK)
  std::deque<std::string> files; // file dialog answers in turn; none: cancelled
  std::vector<FileDialogSpec> dialogs;
  int optionSheets = 0;
  bool sheetAnswer = true;
  bool window = true;

  void AppendLog(std::string_view text) override { log += text; }
  void PushMessageContext(const UiMessageContext &) override {}
  void PopMessageContext() override {}
  void AppendAboutText(std::string_view text) override { about += text; }
  int MessageBox(UiIcon, UiButtons buttons, std::string_view text) override {
    boxes.emplace_back(text);
    if (!answers.empty()) {
      int a = answers.front();
      answers.pop_front();
      return a;
    }
    return buttons == UiButtons::Ok || buttons == UiButtons::OkCancel ? UI_IDOK : UI_IDYES;
  }
  void SetStatus(std::string_view text, int) override { status.emplace_back(text); }
  void SetIdleMessage(std::string_view text) override { status.emplace_back(text); }
  void ShowRefusal(std::string_view text) override { status.emplace_back(text); }
  void Pump() override {}
  void ProcessIdle() override {}
  bool HasMainWindow() const override { return window; }
  void SetTitle(const std::string &t) override { title = t; }
  void SetBusy(bool) override {}
  void CloseMainWindow() override {}
  void RecentListChanged() override {}
  bool FileDialog(const FileDialogSpec &spec, std::string &path) override {
    dialogs.push_back(spec);
    if (files.empty())
      return false;
    path = files.front();
    files.pop_front();
    return true;
  }
  bool RunOptionSheet() override {
    ++optionSheets;
    return sheetAnswer;
  }
  bool RunMessageSheet() override { return sheetAnswer; }
  bool RunConfigurationSheet(ConfigurationSheetData &) override { return sheetAnswer; }
  void BeginAbout(const std::string &, const std::string &) override {}
  void RunAbout() override {}
  void EndAbout() override {}
  void RunTipOfTheDay(bool) override {}
};

// The application of the test kernel started in a fresh folder with a fake window, as a window start does.
class AppTest : public ::testing::Test {
protected:
  testsupport::TempDir dir{"ccppapp"};
  std::string savedDir;
  FakeHost host;
  std::unique_ptr<CcppApp> app;

  void SetUp() override {
    savedDir = PLAT_GetCurrentDir();
    PLAT_ChangeDir(dir.path());
    TestKernelFreshStart(dir.path());
  }

  void TearDown() override {
    app.reset();
    PLAT_ChangeDir(savedDir);
  }

  // Starts like a window: start-up, then the log takes the collected text.
  void Start(const std::string &commandLine = "") {
    app = std::make_unique<CcppApp>();
    app->SetHost(&host);
    ASSERT_TRUE(app->Start(TestKernelFill, commandLine));
    app->SetOutputMode(0);
    app->UpdateModified();
    app->UpdateTitle();
  }

  void Write(const std::string &name, const std::string &text) { testsupport::WriteFile(dir / name, text); }
  std::string Read(const std::string &name) { return testsupport::ReadFile(dir / name); }
};
