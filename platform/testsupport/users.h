// Other users for the tests that act as them: a child of the test that runs as another user, another user
// who swaps two names in a folder again and again, and a user with a private group made for a test.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "platform/testsupport/testsupport.h"

namespace testsupport {

// The user nobody (uid and gid 65534): the other user of the tests that plant files as another would.
constexpr uid_t kStranger = 65534;

// Gives the file the group nogroup (65534), which is no private group of its owner's, so that the group's
// write bit counts as another's (a user's private group counts as the user). Needs root.
inline bool GiveSharedGroup(const std::string &path) {
  return ::chown(path.c_str(), uid_t(-1), gid_t(kStranger)) == 0;
}

namespace detail {
// Takes on the user `uid` with the one group `gid`, by the system calls themselves (the C library's forms
// would ask threads that a child of fork does not have). False when the process may not.
inline bool BecomeUser(uid_t uid, gid_t gid) {
  return ::syscall(SYS_setgroups, 0, nullptr) == 0 && ::syscall(SYS_setresgid, gid, gid, gid) == 0 &&
         ::syscall(SYS_setresuid, uid, uid, uid) == 0;
}
} // namespace detail

// Runs `body` in a child of the test that has become the user `uid` (with the group `gid` alone) and answers
// what it answered, or "(the child failed)" when it could not become the user or died.
inline std::string AsUser(uid_t uid, gid_t gid, const std::function<std::string()> &body) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0)
    return "(no pipe)";
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    if (!detail::BecomeUser(uid, gid))
      ::_exit(2);
    std::string answer = body();
    for (size_t done = 0; done < answer.size();) {
      ssize_t n = ::write(pipeFds[1], answer.data() + done, answer.size() - done);
      if (n <= 0)
        ::_exit(3);
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string answer;
  char block[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    answer.append(block, size_t(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "(the child failed)";
  return answer;
}

// Another user (nobody) who trades two names of a folder in one step, again and again (renameat2 with
// RENAME_EXCHANGE), from its construction until it is dropped: what a reader opens by one name may be either
// file, and changes between two opens. Needs root to become nobody; Started says whether it runs.
class NameSwapper {
public:
  // With `away`, the first name is moved to the second and back instead (the second must not be there): the
  // file is there and gone in turn.
  NameSwapper(const std::string &folder, const std::string &first, const std::string &second,
              bool away = false) {
    int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
      return;
    int ready[2];
    if (::pipe(ready) != 0) {
      ::close(dir);
      return;
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!detail::BecomeUser(kStranger, kStranger))
        ::_exit(2);
      // Said once it runs with the leave to swap them; a swap that fails ends it (and so the wait for it).
      for (long swaps = 1;; ++swaps) {
        const char *from = away && swaps % 2 == 0 ? second.c_str() : first.c_str();
        const char *to = from == first.c_str() ? second.c_str() : first.c_str();
        if (::syscall(SYS_renameat2, dir, from, dir, to, away ? 0 : RENAME_EXCHANGE) != 0)
          ::_exit(3);
        if (swaps == 100 && ::write(ready[1], "s", 1) != 1)
          ::_exit(4);
      }
    }
    ::close(ready[1]);
    ::close(dir);
    char byte = 0;
    started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~NameSwapper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  NameSwapper(const NameSwapper &) = delete;
  NameSwapper &operator=(const NameSwapper &) = delete;
  bool Started() const { return started_; }

private:
  pid_t pid_ = -1;
  bool started_ = false;
};

// A user made for a test with useradd, with a group of its own name (its private group) unless `group` names
// the primary group it is to have; removed (with its private group) when dropped. Needs root: Made says
// whether it was made, Why why not.
class TestUser {
public:
  explicit TestUser(const std::string &name, const std::string &group = std::string()) : name_(name) {
    if (::geteuid() != 0) {
      why_ = "users are made with useradd, which needs root";
      return;
    }
    std::string useradd = FindOnPath("useradd");
    if (useradd.empty() && FileExists("/usr/sbin/useradd"))
      useradd = "/usr/sbin/useradd";
    if (useradd.empty()) {
      why_ = "no useradd here";
      return;
    }
    std::vector<std::string> args = {"-M", "-s", "/usr/sbin/nologin"};
    if (group.empty())
      args.push_back("-U");
    else
      args.insert(args.end(), {"-N", "-g", group});
    args.push_back(name_);
    // Another test of the suite may hold the lock on the users' files a moment.
    RunResult run;
    for (int attempt = 0; attempt < 50; ++attempt) {
      run = RunProgram(useradd, args);
      if (run.status == 0 || run.err.find("lock") == std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const passwd *user = ::getpwnam(name_.c_str());
    if (run.status != 0 || !user) {
      why_ = "useradd " + name_ + " failed: " + run.err;
      return;
    }
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    made_ = true;
  }
  ~TestUser() {
    if (!made_)
      return;
    std::string userdel = FindOnPath("userdel");
    if (userdel.empty())
      userdel = "/usr/sbin/userdel";
    for (int attempt = 0; attempt < 50; ++attempt) {
      RunResult run = RunProgram(userdel, {name_});
      if (run.status == 0 || run.err.find("lock") == std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A private group that userdel left (USERGROUPS_ENAB off).
    if (const group *own = ::getgrnam(name_.c_str()); own && own->gr_gid == gid_) {
      std::string groupdel = FindOnPath("groupdel");
      RunProgram(groupdel.empty() ? "/usr/sbin/groupdel" : groupdel, {name_});
    }
  }
  TestUser(const TestUser &) = delete;
  TestUser &operator=(const TestUser &) = delete;

  bool Made() const { return made_; }
  const std::string &Why() const { return why_; }
  const std::string &Name() const { return name_; }
  uid_t Uid() const { return uid_; }
  gid_t Gid() const { return gid_; }

private:
  std::string name_, why_;
  uid_t uid_ = uid_t(-1);
  gid_t gid_ = gid_t(-1);
  bool made_ = false;
};

} // namespace testsupport
