#include "platform/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

namespace {

std::string KindText(mode_t mode) {
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "not a plain file";
}

void Set(std::string *reason, std::string text) {
  if (reason)
    *reason = std::move(text);
}

// The file a path names: a symbolic link is followed, so that writing replaces the file it names and
// the link stays. A path that does not exist yet stays as it is.
std::string Resolved(const std::string &path) {
  if (char *resolved = ::realpath(path.c_str(), nullptr)) {
    std::string target = resolved;
    std::free(resolved);
    return target;
  }
  // A dangling link names the file to create.
  char link[4096];
  ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
  if (n > 0) {
    std::string target(link, size_t(n));
    if (target[0] != '/') {
      std::string dir = PLAT_ParentPath(path);
      if (!dir.empty())
        target = dir + "/" + target;
    }
    return target;
  }
  return path;
}

bool WriteAll(int fd, const char *data, size_t size, int &error) {
  for (size_t done = 0; done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

} // namespace

std::string PLAT_ErrorText(int error) { return std::strerror(error); }

namespace {
constexpr int kNoRoom[] = {ENOSPC, EDQUOT, EFBIG};
}

bool PLAT_OutOfRoom(int error) {
  return std::find(std::begin(kNoRoom), std::end(kNoRoom), error) != std::end(kNoRoom);
}

bool PLAT_OutOfRoom(const std::string &reason) {
  return std::any_of(std::begin(kNoRoom), std::end(kNoRoom),
                     [&reason](int error) { return reason == PLAT_ErrorText(error); });
}

int PLAT_OpenForReading(const std::string &path, std::string *reason, int64_t maxSize) {
  if (path.empty()) {
    Set(reason, "no file name");
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    Set(reason, PLAT_ErrorText(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    Set(reason, PLAT_ErrorText(errno));
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    Set(reason,
        S_ISDIR(st.st_mode) ? PLAT_ErrorText(EISDIR) : "not a regular file (" + KindText(st.st_mode) + ")");
    ::close(fd);
    return -1;
  }
  if (st.st_size > maxSize) {
    Set(reason, "too large (" + std::to_string(int64_t(st.st_size)) + " bytes)");
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

std::FILE *PLAT_FopenForReading(const std::string &path, std::string *reason, int64_t maxSize) {
  int fd = PLAT_OpenForReading(path, reason, maxSize);
  if (fd < 0)
    return nullptr;
  std::FILE *f = ::fdopen(fd, "rb");
  if (!f) {
    Set(reason, PLAT_ErrorText(errno));
    ::close(fd);
  }
  return f;
}

bool PLAT_CheckReadable(const std::string &path, std::string *reason, int64_t maxSize) {
  int fd = PLAT_OpenForReading(path, reason, maxSize);
  if (fd < 0)
    return false;
  ::close(fd);
  return true;
}

bool PLAT_ReadWholeFile(const std::string &path, std::string &text, std::string *reason, int64_t maxSize,
                        struct stat *status) {
  text.clear();
  int fd = PLAT_OpenForReading(path, reason, maxSize);
  if (fd < 0)
    return false;
  if (status && ::fstat(fd, status) != 0) {
    Set(reason, PLAT_ErrorText(errno));
    ::close(fd);
    return false;
  }
  char block[8192];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      Set(reason, PLAT_ErrorText(errno));
      ok = false;
      break;
    }
    if (n == 0)
      break;
    text.append(block, size_t(n));
    // A file that grows while it is read stops at the limit too.
    if (int64_t(text.size()) > maxSize) {
      Set(reason, "too large (more than " + std::to_string(maxSize) + " bytes)");
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok;
}

std::string PLAT_UntrustedReason(const struct stat &status) {
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    std::string owner = "uid " + std::to_string(status.st_uid);
    if (const passwd *user = ::getpwuid(status.st_uid))
      owner = std::string(user->pw_name) + " (" + owner + ")";
    return "it belongs to the user " + owner + ", not to you";
  }
  mode_t writers = status.st_mode & (S_IWGRP | S_IWOTH);
  if (!writers)
    return std::string();
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
  const char *who = writers == (S_IWGRP | S_IWOTH) ? "its group and others"
                    : writers == S_IWGRP           ? "its group"
                                                   : "others";
  return std::string(who) + " may write it (mode " + mode + ")";
}

bool PLAT_WriteWholeFile(const std::string &path, std::string_view text, std::string *reason) {
  PLAT_FileReplacer file;
  if (!file.Open(path, reason))
    return false;
  if (!text.empty())
    std::fwrite(text.data(), 1, text.size(), file.Stream());
  return file.Commit(reason);
}

std::FILE *PLAT_OpenGrowingFile(const std::string &path, bool append, std::string *reason) {
  int fd = ::open(path.c_str(),
                  O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0), 0666);
  if (fd < 0) {
    Set(reason, errno == ENXIO ? std::string("not a regular file (a FIFO)") : PLAT_ErrorText(errno));
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    Set(reason, "not a regular file (" + KindText(st.st_mode) + ")");
    ::close(fd);
    return nullptr;
  }
  if (!append && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    Set(reason, PLAT_ErrorText(errno));
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE *f = ::fdopen(fd, append ? "a" : "w");
  if (!f) {
    Set(reason, PLAT_ErrorText(errno));
    ::close(fd);
  }
  return f;
}

// ---- PLAT_FileReplacer ----

namespace {

// The file beside a target is named after it with this mark and six letters or digits; a writer holds a
// lock on it while it lives, so that one whose writer died (killed in the middle of a write) can be told
// from one being written.
constexpr const char *kTempMark = ".~";

bool IsTempName(const std::string &name, const std::string &base) {
  std::string prefix = base + kTempMark;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
    return false;
  return std::all_of(name.begin() + long(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes what writers of this user that died left beside `target`: files of the temporary name that are
// this user's regular files and that no living writer holds locked.
void RemoveStaleTemporaries(const std::string &target) {
  std::string folder = PLAT_ParentPath(target);
  std::string base = target.substr(folder.empty() ? 0 : target.rfind('/') + 1);
  if (folder.empty())
    folder = ".";
  DIR *dir = ::opendir(folder.c_str());
  if (!dir)
    return;
  while (dirent *entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!IsTempName(name, base))
      continue;
    std::string path = folder + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

} // namespace

PLAT_FileReplacer::~PLAT_FileReplacer() { Abandon(); }

ssize_t PLAT_FileReplacer::WriteCookie(void *cookie, const char *data, size_t size) {
  auto *self = static_cast<PLAT_FileReplacer *>(cookie);
  if (self->error_ != 0 || !WriteAll(self->fd_, data, size, self->error_)) {
    errno = self->error_;
    return -1;
  }
  return ssize_t(size);
}

// Writers that go back to fill in a length they learnt later seek in the file beside.
int PLAT_FileReplacer::SeekCookie(void *cookie, off64_t *offset, int whence) {
  auto *self = static_cast<PLAT_FileReplacer *>(cookie);
  off64_t at = ::lseek64(self->fd_, *offset, whence);
  if (at < 0)
    return -1;
  *offset = at;
  return 0;
}

int PLAT_FileReplacer::CloseCookie(void *cookie) {
  auto *self = static_cast<PLAT_FileReplacer *>(cookie);
  int result = self->fd_ >= 0 ? ::close(self->fd_) : 0;
  if (result != 0 && self->error_ == 0)
    self->error_ = errno;
  self->fd_ = -1;
  return result;
}

bool PLAT_FileReplacer::Open(const std::string &path, std::string *reason) {
  Abandon();
  error_ = 0;
  target_ = Resolved(path);
  struct stat old {};
  bool existed = ::stat(target_.c_str(), &old) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    Set(reason, "not a regular file (" + KindText(old.st_mode) + ")");
    return false;
  }
  // The existing file must be writable for us, as an open for writing would ask.
  if (existed && ::access(target_.c_str(), W_OK) != 0) {
    error_ = errno;
    Set(reason, PLAT_ErrorText(error_));
    return false;
  }
  RemoveStaleTemporaries(target_);
  temp_ = target_ + kTempMark + "XXXXXX";
  fd_ = PLAT_CreateUnique(temp_.data());
  if (fd_ < 0) {
    error_ = errno;
    Set(reason, PLAT_ErrorText(error_));
    temp_.clear();
    return false;
  }
  // The lock lives on a descriptor of its own, which stays open until the file is in place or removed.
  ::flock(fd_, LOCK_EX);
  lockFd_ = ::dup(fd_);
  if (existed)
    ::fchmod(fd_, old.st_mode & 07777);
  cookie_io_functions_t functions{};
  functions.write = &PLAT_FileReplacer::WriteCookie;
  functions.seek = &PLAT_FileReplacer::SeekCookie;
  functions.close = &PLAT_FileReplacer::CloseCookie;
  stream_ = ::fopencookie(this, "w", functions);
  if (!stream_) {
    error_ = errno;
    Set(reason, PLAT_ErrorText(error_));
    Abandon();
    return false;
  }
  return true;
}

int PLAT_PutInPlace(const std::string &from, const std::string &to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  if (::unlink(from.c_str()) != 0 && errno == EISDIR) {
    // A folder took the name meanwhile: it gets its name back.
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE);
    return EISDIR;
  }
  return 0;
}

bool PLAT_FileReplacer::Commit(std::string *reason) {
  if (!stream_) {
    Set(reason, temp_.empty() ? "not open" : PLAT_ErrorText(error_));
    Abandon();
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  std::fclose(stream_); // closes the descriptor through the cookie
  stream_ = nullptr;
  ok = ok && error_ == 0;
  if (ok && (error_ = PLAT_PutInPlace(temp_, target_)) != 0)
    ok = false;
  if (!ok) {
    if (error_ == 0)
      error_ = EIO;
    Set(reason, PLAT_ErrorText(error_));
    ::unlink(temp_.c_str());
  }
  temp_.clear();
  ReleaseLock();
  return ok;
}

void PLAT_FileReplacer::ReleaseLock() {
  if (lockFd_ >= 0)
    ::close(lockFd_);
  lockFd_ = -1;
}

void PLAT_FileReplacer::Abandon() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  fd_ = -1;
  if (!temp_.empty())
    ::unlink(temp_.c_str());
  temp_.clear();
  ReleaseLock();
}

namespace {
// What stands at a path that is not a regular file of this user.
std::string KindOf(const struct stat &st) {
  if (S_ISLNK(st.st_mode))
    return "is a symbolic link, not a regular file";
  if (S_ISFIFO(st.st_mode))
    return "is a FIFO, not a regular file";
  if (S_ISDIR(st.st_mode))
    return "is a folder, not a regular file";
  if (S_ISSOCK(st.st_mode))
    return "is a socket, not a regular file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
    return "is a device, not a regular file";
  if (!S_ISREG(st.st_mode))
    return "is not a regular file";
  return "belongs to another user";
}
} // namespace

int PLAT_OpenOwnFile(const std::string &path, int flags, unsigned mode, std::string *why) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  struct stat st {};
  if (fd < 0) {
    int error = errno;
    // A link (ELOOP) or a FIFO without a reader (ENXIO) says more by what it is than by the error.
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      error = EPERM;
      if (why)
        *why = KindOf(st);
    } else if (why) {
      *why = std::string("cannot be opened (") + std::strerror(error) + ")";
    }
    errno = error;
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    if (why)
      *why = KindOf(st);
    close(fd);
    errno = EPERM;
    return -1;
  }
  int status = fcntl(fd, F_GETFL);
  if (status >= 0)
    fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}
