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

// The error file the build tools write in the folder they run in.
inline constexpr const char *kErrorFileName = "EDOUT";

// What tells one state of a file from another: its identity, size and times to the nanosecond. A file that
// is written, replaced, removed or made again gets another stamp.
struct FileStamp {
  bool present = false; // a regular file is there (the rest is 0 when not)
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileStamp &) const = default;
};
FileStamp StampOf(const std::string &path);

// A started program that has ended: what was started, how it ended and the end of what it printed.
struct EndedProgram {
  std::string name;              // the button's name of what was started
  std::vector<std::string> argv; // its words as started
  std::string dir;               // the folder it ran in
  int waitStatus = 0;            // as waitpid gives it
  bool outputKept = false;       // whether its output went through the starter (and `output` holds its end)
  std::string output;            // the last part of its standard output and error, as it arrived
  // The folder's error file just before it was started and once it had ended, and the names of the other
  // programs the starter ran in the same folder at some time of its run (any of them may have written it).
  FileStamp errorFileAtStart, errorFileAtEnd;
  std::vector<std::string> sameFolder;
};

class ProcessStarter {
public:
  virtual ~ProcessStarter() = default;
  // Starts argv[0] (searched on PATH when it has no '/') with its arguments in `dir` (the current folder
  // when empty) without waiting for it; false when it cannot be started. `name` says what was started (a
  // tool's name) in what Reap gives back.
  virtual bool Start(const std::vector<std::string> &argv, const std::string &dir,
                     const std::string &name) = 0;
  // The system's error number of the last start that failed; 0 when it is not known.
  virtual int StartError() const { return 0; }
  // Collects the children that ended since the last call and gives them back (the window calls it now and
  // then and reports those that failed).
  virtual std::vector<EndedProgram> Reap() { return {}; }
};

// The real starter: posix_spawnp, never through a shell. A child's standard output and error each go to an
// unnamed file of its own, which the starter copies to its own standard output and error as it collects
// (so that what a tool prints still reaches the terminal the shell was started from) and keeps the end of
// for the report when the tool fails. Children that ended are collected at each start and by Reap; only
// Reap gives them back. The stamp of the folder's error file is taken before each start and once the child
// is collected, and children that run at the same time in one folder are noted in each other's report.
class SpawnStarter : public ProcessStarter {
public:
  SpawnStarter() = default;
  SpawnStarter(const SpawnStarter &) = delete;
  SpawnStarter &operator=(const SpawnStarter &) = delete;
  ~SpawnStarter() override;
  bool Start(const std::vector<std::string> &argv, const std::string &dir, const std::string &name) override;
  std::vector<EndedProgram> Reap() override;
  int StartError() const override { return startError_; }
  // Process ids of the children started and not yet collected.
  std::vector<int> Children() const;

  // How much of the end of a child's output is kept for its report.
  static constexpr size_t kOutputKept = 16384;

private:
  struct Child {
    int pid = 0;
    int out = -1, err = -1; // read ends of the files of its standard output and error; -1: inherited
    std::uint64_t folderDevice = 0, folderInode = 0; // the folder it runs in (0, 0: unknown)
    EndedProgram report;
  };
  // Copies what the children wrote since the last look; moves those that ended to ended_.
  void Collect();
  static void Drain(Child &child);
  static void Close(Child &child);

  std::vector<Child> children_;
  std::vector<EndedProgram> ended_;
  int startError_ = 0;
};
