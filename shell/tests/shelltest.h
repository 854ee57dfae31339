// Shared fixture of the shell's tests: a temporary folder with its own configuration folder (so that
// zuvodudi.ini lives there), the working directory restored afterwards, and recorders for the services.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"
#include "platform/testsupport/testsupport.h"
#include "shell/configdialog.h"
#include "shell/services.h"

// A derived fixture that overrides SetUp or TearDown must call the one here as well, or the
// environment is not redirected or not put back.
class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    savedCwd_ = PLAT_GetCurrentDir();
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // The value is copied because the setenv below may invalidate the pointer. An unset variable
    // leaves savedXdg_ empty, which tells TearDown to unset it instead of restoring an empty text.
    if (xdg)
      savedXdg_ = xdg;
    testsupport::WriteFile(tmp / "config/.keep", "");
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  }
  void TearDown() override {
    // Runs while tmp still exists, as members are destroyed only after TearDown, so the process is
    // not left standing in the temporary folder.
    PLAT_ChangeDir(savedCwd_);
    if (savedXdg_)
      setenv("XDG_CONFIG_HOME", savedXdg_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  std::string Ini() const { return tmp / "config/zuvodudi.ini"; }
  std::string Path(const std::string &name) const { return tmp / name; }

  testsupport::TempDir tmp{"shell"};

private:
  std::string savedCwd_;
  std::optional<std::string> savedXdg_;
};

// One call of FakeUi::Message, with its arguments as given.
struct RecordedMessage {
  std::string text, caption;
  MsgIcon icon;
  bool yesNo;
};

// Answers at once from queues the test fills beforehand, so no dialog waits for a user.
class FakeUi : public ShellUi {
public:
  // A plain message returns MSG_OK and uses up no answer. With answers {MSG_NO}, the first
  // question gets No and the second Yes.
  int Message(const std::string &text, const std::string &caption, MsgIcon icon, bool yesNo) override {
    messages.push_back({text, caption, icon, yesNo});
    if (!yesNo)
      return MSG_OK;
    int answer = answers.empty() ? MSG_YES : answers.front();
    if (!answers.empty())
      answers.pop_front();
    return answer;
  }
  // The title is recorded even when the choice is cancelled; start is not recorded.
  std::optional<std::string> ChooseDirectory(const std::string &title, const std::string &start) override {
    titles.push_back(title);
    return Next(directories);
  }
  std::optional<std::string> ChooseExecutable(const std::string &title, const std::string &start) override {
    titles.push_back(title);
    return Next(executables);
  }
  void Help(int context) override { helps.push_back(context); }

  std::vector<RecordedMessage> messages;
  std::deque<int> answers;                                         // for Yes/No questions; Yes when empty
  std::deque<std::optional<std::string>> directories, executables; // Cancel when empty
  std::vector<std::string> titles;
  std::vector<int> helps;

private:
  // A queued nullopt is a Cancel too, so {nullopt, "/a"} cancels the first request and chooses
  // "/a" in the second.
  static std::optional<std::string> Next(std::deque<std::optional<std::string>> &queue) {
    if (queue.empty())
      return std::nullopt;
    auto v = queue.front();
    queue.pop_front();
    return v;
  }
};

class FakeStarter : public ProcessStarter {
public:
  // Runs nothing. The call is recorded even when succeed is false, and the same index in started,
  // dirs and names belongs to the same call.
  bool Start(const std::vector<std::string> &argv, const std::string &dir, const std::string &name) override {
    started.push_back(argv);
    dirs.push_back(dir);
    names.push_back(name);
    return succeed;
  }
  std::vector<std::vector<std::string>> started;
  std::vector<std::string> dirs, names;
  bool succeed = true;
};
