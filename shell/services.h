// What the shell asks of its surroundings: message boxes, the choosers, help and starting programs. The
// window installs forms and the process starter; tests put recorders in their place.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A started program that has ended: what was started, how it ended and the end of what it printed.
struct EndedProgram {
  std::string name;              // the button's name of what was started
  std::vector<std::string> argv; // its words as started
  std::string dir;               // the folder it ran in
  std::int64_t startedAt = 0;    // seconds since the epoch when it was started
  int waitStatus = 0;            // as waitpid gives it
  bool outputKept = false;       // whether its output went through the starter (and `output` holds its end)
  std::string output;            // the last part of its standard output and error, as it arrived
};

class ProcessStarter {
public:
  virtual ~ProcessStarter() = default;
  // Starts argv[0] (searched on PATH when it has no '/') with its arguments in `dir` without waiting for it;
  // false when it cannot be started. `name` says what was started (a tool's name) in what Reap gives back.
  virtual bool Start(const std::vector<std::string> &argv, const std::string &dir,
                     const std::string &name) = 0;
  // Collects the children that ended since the last call and gives them back (the window calls it now and
  // then and reports those that failed).
  virtual std::vector<EndedProgram> Reap() { return {}; }
};

// The real starter: posix_spawnp, never through a shell. A child's standard output and error each go to an
// unnamed file of its own, which the starter copies to its own standard output and error as it collects
// (so that what a tool prints still reaches the terminal the shell was started from) and keeps the end of
// for the report when the tool fails. Children that ended are collected at each start and by Reap; only
// Reap gives them back.
class SpawnStarter : public ProcessStarter {
public:
  SpawnStarter() = default;
  SpawnStarter(const SpawnStarter &) = delete;
  SpawnStarter &operator=(const SpawnStarter &) = delete;
  ~SpawnStarter() override;
  bool Start(const std::vector<std::string> &argv, const std::string &dir, const std::string &name) override;
  std::vector<EndedProgram> Reap() override;
  // Process ids of the children started and not yet collected.
  std::vector<int> Children() const;

  // How much of the end of a child's output is kept for its report.
  static constexpr size_t kOutputKept = 16384;

private:
  struct Child {
    int pid = 0;
    int out = -1, err = -1; // read ends of the files of its standard output and error; -1: inherited
    EndedProgram report;
  };
  // Copies what the children wrote since the last look; moves those that ended to ended_.
  void Collect();
  static void Drain(Child &child);
  static void Close(Child &child);

  std::vector<Child> children_;
  std::vector<EndedProgram> ended_;
};
