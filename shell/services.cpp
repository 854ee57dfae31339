#include "shell/services.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/system.h"
#include "shell/shellconfig.h"

extern char **environ;

namespace {

// An unnamed file for one of a child's outputs: the child appends to its write end, the starter reads from
// a description of its own. Both ends stay out of other children (close-on-exec); the name is removed at
// once, so that the file goes with the last of its ends. False when no such file can be made.
bool MakeOutputFile(int &writeEnd, int &readEnd) {
  const char *tmp = std::getenv("TMPDIR");
  for (std::string folder : {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp")}) {
    std::string path = folder + "/zantros-XXXXXX";
    int w = mkostemp(path.data(), O_APPEND | O_CLOEXEC);
    if (w < 0)
      continue;
    int r = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    unlink(path.c_str());
    if (r < 0) {
      close(w);
      continue;
    }
    writeEnd = w;
    readEnd = r;
    return true;
  }
  return false;
}

void CloseIfOpen(int &fd) {
  if (fd >= 0)
    close(fd);
  fd = -1;
}

// Keeps at most the last `limit` characters of a text, from the start of a line where there is one.
void KeepEnd(std::string &text, size_t limit) {
  if (text.size() <= limit)
    return;
  size_t cut = text.find('\n', text.size() - limit);
  text.erase(0, cut == std::string::npos ? text.size() - limit : cut + 1);
}

void AddName(std::vector<std::string> &names, const std::string &name) {
  if (std::find(names.begin(), names.end(), name) == names.end())
    names.push_back(name);
}

std::int64_t Nanoseconds(const struct timespec &t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

} // namespace

FileStamp StampOf(const std::string &path) {
  FileStamp stamp;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return stamp;
  stamp.present = true;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modifiedNs = Nanoseconds(st.st_mtim);
  stamp.changedNs = Nanoseconds(st.st_ctim);
  return stamp;
}

SpawnStarter::~SpawnStarter() {
  // Children still running go on; what they wrote so far is passed on, what they write later goes nowhere.
  for (Child &child : children_) {
    Drain(child);
    Close(child);
  }
}

bool SpawnStarter::Start(const std::vector<std::string> &argv, const std::string &dir,
                         const std::string &name) {
  Collect();
  startError_ = ENOENT;
  if (argv.empty() || argv[0].empty())
    return false;
  std::string folder = dir.empty() ? PLAT_GetCurrentDir() : dir;
  std::vector<char *> args;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!dir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Without files for its output the child writes where the shell writes, as before, and its failure is
  // reported without its messages.
  int outWrite = -1, outRead = -1, errWrite = -1, errRead = -1;
  if (MakeOutputFile(outWrite, outRead) && !MakeOutputFile(errWrite, errRead)) {
    CloseIfOpen(outWrite);
    CloseIfOpen(outRead);
  }
  if (outWrite >= 0) {
    posix_spawn_file_actions_adddup2(&actions, outWrite, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite, STDERR_FILENO);
  }
  // The started program gets the default signal actions and mask, not the window's.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Before the child can write it.
  FileStamp errorFile = StampOf(JoinPath(folder, kErrorFileName));
  struct stat folderStat;
  bool folderKnown = stat(folder.c_str(), &folderStat) == 0;
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  CloseIfOpen(outWrite);
  CloseIfOpen(errWrite);
  Child child;
  child.out = outRead;
  child.err = errRead;
  if (rc != 0) {
    startError_ = rc;
    Close(child);
    return false;
  }
  startError_ = 0;
  child.pid = pid;
  child.report.name = name;
  child.report.argv = argv;
  child.report.dir = folder;
  child.report.outputKept = child.out >= 0;
  child.report.errorFileAtStart = errorFile;
  if (folderKnown) {
    child.folderDevice = static_cast<std::uint64_t>(folderStat.st_dev);
    child.folderInode = static_cast<std::uint64_t>(folderStat.st_ino);
  }
  // Programs that run at once in one folder share its error file: each names the other. (Those that ended
  // were collected above, so every child left runs, or ended only just now.)
  for (Child &other : children_) {
    bool same = folderKnown && other.folderInode != 0
                    ? other.folderDevice == child.folderDevice && other.folderInode == child.folderInode
                    : other.report.dir == child.report.dir;
    if (same) {
      AddName(other.report.sameFolder, name);
      AddName(child.report.sameFolder, other.report.name);
    }
  }
  children_.push_back(std::move(child));
  return true;
}

std::vector<EndedProgram> SpawnStarter::Reap() {
  Collect();
  std::vector<EndedProgram> ended;
  ended.swap(ended_);
  return ended;
}

std::vector<int> SpawnStarter::Children() const {
  std::vector<int> pids;
  for (const Child &child : children_)
    pids.push_back(child.pid);
  return pids;
}

void SpawnStarter::Collect() {
  for (size_t i = 0; i < children_.size();) {
    Child &child = children_[i];
    int status = 0;
    pid_t r = waitpid(child.pid, &status, WNOHANG);
    // Read after the wait: a child that ended has written all it will.
    Drain(child);
    // A child that someone else collected (ECHILD) has no status to report.
    if (r == child.pid || (r < 0 && errno == ECHILD)) {
      Close(child);
      if (r == child.pid) {
        child.report.waitStatus = status;
        child.report.errorFileAtEnd = StampOf(JoinPath(child.report.dir, kErrorFileName));
        ended_.push_back(std::move(child.report));
      }
      children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    ++i;
  }
}

void SpawnStarter::Drain(Child &child) {
  struct Stream {
    int fd;
    std::FILE *copy;
  } streams[] = {{child.out, stdout}, {child.err, stderr}};
  std::string &kept = child.report.output;
  char buffer[65536];
  for (const Stream &stream : streams) {
    if (stream.fd < 0)
      continue;
    for (;;) {
      ssize_t n = read(stream.fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      std::fwrite(buffer, 1, static_cast<size_t>(n), stream.copy);
      kept.append(buffer, static_cast<size_t>(n));
      if (kept.size() > 2 * kOutputKept)
        KeepEnd(kept, kOutputKept);
    }
    std::fflush(stream.copy);
  }
  KeepEnd(kept, kOutputKept);
}

void SpawnStarter::Close(Child &child) {
  CloseIfOpen(child.out);
  CloseIfOpen(child.err);
}
