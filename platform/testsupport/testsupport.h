// Test support shared by every test suite: temporary folders, whole-file reads and writes, and running a
// program with its own arguments, working directory and environment, capturing its output.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace testsupport {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it at the end of its life.
class TempDir {
public:
  explicit TempDir(const std::string &prefix = "toolset") {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
      throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  const std::string &path() const { return path_; }
  // The folder joined with a relative name.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

// What a bound on a wait allows above it: `ms`, and more while the machine is busier than it has processors
// (the load of the last minute above their count), where a process woken at the end of its wait may wait
// for a processor.
inline int64_t WaitTolerance(int64_t ms) {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load > std::thread::hardware_concurrency() ? ms + 2500 : ms;
}

// Writes a whole file (bytes as given), creating missing parent folders.
inline void WriteFile(const std::string &path, const std::string &content) {
  std::filesystem::path p(path);
  if (p.has_parent_path())
    std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out)
    throw std::runtime_error("cannot write " + path);
  out << content;
}

// Reads a whole file; nullopt when it cannot be opened.
inline std::optional<std::string> TryReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads a whole file; an empty text when it cannot be opened.
inline std::string ReadFile(const std::string &path) { return TryReadFile(path).value_or(std::string()); }

inline bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

// The full path of a program on PATH, or "" when none is there (the independent tools the tests compare with).
inline std::string FindOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
  return "";
}

// A small file system of its own (tmpfs), mounted only where the test may mount (as root); unmounted at the
// end whatever happened.
class SmallDisk {
public:
  explicit SmallDisk(const std::string &dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") == 0)
      mounted_ = true;
    else
      why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_)
      ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string &Why() const { return why_; }
  // Fills every block that is left.
  void Fill() {
    std::ofstream filler(dir_ + "/filler", std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())).flush())
      ;
    // The last part block, byte by byte.
    filler.clear();
    while (filler.put('f').flush())
      ;
  }
  bool MakeReadOnly() {
    return ::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k") == 0;
  }

private:
  std::string dir_, why_;
  bool mounted_ = false;
};

// Path of a program in build/bin.
inline std::string BinPath(const std::string &name) {
#ifdef TOOLSET_BIN_DIR
  return std::string(TOOLSET_BIN_DIR) + "/" + name;
#else
  return name;
#endif
}

struct RunResult {
  int status = -1; // exit status (0..255), or 128 + signal number when killed by a signal
  bool timedOut = false; // killed at the end of its time limit
  std::string out; // standard output
  std::string err; // standard error
};

struct RunOptions {
  std::string cwd;                                       // working directory ("" keeps the current one)
  std::map<std::string, std::optional<std::string>> env; // overrides; nullopt removes the variable
  bool clearEnv = false;                                 // start from an empty environment (plus overrides)
  std::string input;                                     // standard input text
  int timeLimitSeconds = 120; // the program is killed (SIGKILL) when it runs longer; 0: no limit
};

// Runs `program` with `args` (argv[0] is the program path) without a shell; captures stdout, stderr and
// the exit status.
inline RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                            const RunOptions &options = {}) {
  std::map<std::string, std::string> env;
  if (!options.clearEnv) {
    for (char **e = environ; *e; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq != std::string::npos)
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  for (const auto &[name, value] : options.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> envStrings;
  for (const auto &[name, value] : env)
    envStrings.push_back(name + "=" + value);
  std::vector<char *> envp;
  for (auto &s : envStrings)
    envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argStrings;
  argStrings.push_back(program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : argStrings)
    argv.push_back(s.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(inPipe) != 0)
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  // The program path is made absolute before the working directory changes.
  std::string absolute =
      program.find('/') != std::string::npos ? std::filesystem::absolute(program).string() : program;
  argv[0] = const_cast<char *>(absolute.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 29))
  if (!options.cwd.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
#else
#error "posix_spawn_file_actions_addchdir_np is needed"
#endif
  pid_t pid = 0;
  int rc = posix_spawn(&pid, absolute.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  RunResult result;
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    close(inPipe[1]);
    result.status = 127;
    result.err = "posix_spawn failed: " + std::string(std::strerror(rc));
    return result;
  }
  // Standard input is written first (small texts only), then both outputs are drained together.
  if (!options.input.empty()) {
    ssize_t ignored = write(inPipe[1], options.input.data(), options.input.size());
    (void)ignored;
  }
  close(inPipe[1]);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string *sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeLimitSeconds);
  while (open > 0) {
    int wait = -1;
    if (options.timeLimitSeconds > 0) {
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timedOut = true;
        kill(pid, SIGKILL);
        break;
      }
      wait = static_cast<int>(left.count());
    }
    int ready = poll(fds, 2, wait);
    if (ready < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (int fd : {fds[0].fd, fds[1].fd})
    if (fd >= 0)
      close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.status = 128 + WTERMSIG(status);
  return result;
}

} // namespace testsupport
