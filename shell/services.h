// What the shell asks of its surroundings: message boxes, the choosers, help and starting programs. The
// window installs forms and the process starter; tests put recorders in their place.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class MsgIcon { Information, Warning, Question };
enum { MSG_OK = 1, MSG_YES = 6, MSG_NO = 7 };

class ShellUi {
public:
  virtual ~ShellUi() = default;
  // A message box with OK, or with Yes and No; answers MSG_OK, MSG_YES or MSG_NO.
  virtual int Message(const std::string &text, const std::string &caption, MsgIcon icon,
                      bool yesNo = false) = 0;
  // A directory, or nothing on Cancel.
  virtual std::optional<std::string> ChooseDirectory(const std::string &title, const std::string &start) = 0;
  // An executable's full name, or nothing on Cancel.
  virtual std::optional<std::string> ChooseExecutable(const std::string &title, const std::string &start) = 0;
  // Help at a context number (there are no help files: the request is recorded).
  virtual void Help(int context) = 0;
};

class ProcessStarter {
public:
  virtual ~ProcessStarter() = default;
  // Starts argv[0] (searched on PATH when it has no '/') with its arguments in `dir` without waiting for it;
  // false when it cannot be started.
  virtual bool Start(const std::vector<std::string> &argv, const std::string &dir) = 0;
  // Collects children that ended (the window calls it now and then).
  virtual void Reap() {}
};

// The real starter: posix_spawnp, never through a shell. Children that ended are collected at each start
// and by Reap.
class SpawnStarter : public ProcessStarter {
public:
  bool Start(const std::vector<std::string> &argv, const std::string &dir) override;
  void Reap() override;
  // Process ids of the children started and not yet collected.
  const std::vector<int> &Children() const { return children_; }

private:
  std::vector<int> children_;
};
