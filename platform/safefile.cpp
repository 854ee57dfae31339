#include "platform/safefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

// As many links as the kernel follows on one path.
constexpr int kMaxLinks = 40;

// "the user nobody (uid 65534)", for the reasons that name an owner.
std::string UserText(uid_t uid) {
  std::string text = "uid " + std::to_string(uid);
  if (const passwd *user = ::getpwuid(uid))
    text = std::string(user->pw_name) + " (" + text + ")";
  return "the user " + text;
}

// A link that a file named by the program may lead through: one of this user's or root's (root may write
// any file anyway), as the kernel's protected_symlinks rule lets a link in a shared folder be followed.
bool LinkAllowed(const struct stat &link, PLAT_NamedBy by) {
  return by == PLAT_NamedBy::kUser || link.st_uid == ::geteuid() || link.st_uid == 0;
}

// Where a path leads: the folder that holds its last name (a descriptor) and that name, which is no
// symbolic link, or nothing yet.
struct Place {
  int folder = -1;
  std::string name;
  Place() = default;
  Place(const Place &) = delete;
  Place &operator=(const Place &) = delete;
  ~Place() { Reset(-1); }
  void Reset(int fd) {
    if (folder >= 0)
      ::close(folder);
    folder = fd;
  }
};

// How a path ends after its last name: as the kernel resolves it, a "/" makes that name a folder's (a
// missing one, "made/", is no file to create), and a "." after it a folder that must be there already.
enum class PathEnd { kName, kSlash, kDot };

// The names of a path, the first one last, for walking them from the back; "." and empty names drop. Answers
// how the path ends after its last name.
PathEnd PushNames(std::vector<std::string> &pending, const std::string &path) {
  std::vector<std::string> names;
  PathEnd end = PathEnd::kName;
  for (size_t start = 0; start <= path.size();) {
    size_t slash = std::min(path.find('/', start), path.size());
    std::string name = path.substr(start, slash - start);
    if (name.empty() || name == ".") {
      if (!names.empty() && end != PathEnd::kDot)
        end = name.empty() ? PathEnd::kSlash : PathEnd::kDot;
    } else {
      names.push_back(std::move(name));
      end = PathEnd::kName;
    }
    start = slash + 1;
  }
  pending.insert(pending.end(), names.rbegin(), names.rend());
  return end;
}

// Walks the path one name at a time from a folder descriptor, as the kernel resolves it, so that what a
// name is when it is judged is what is used: each link is opened itself, judged by its owner (`by`) and
// read through its own descriptor. A link at the last name leads on to what it names, which need not exist
// yet (a file to create, `create`). A last name that must be a folder (a path or a link ending in "/" or
// "/.") fails as the kernel's open fails: a name to create after a "/" with EISDIR, else a missing one with
// ENOENT and one that is no folder with ENOTDIR. False with errno and the reason.
bool FindPlace(const std::string &path, PLAT_NamedBy by, Place &place, std::string *reason,
               bool create = false) {
  auto fail = [reason](int error, std::string why = std::string()) {
    Set(reason, why.empty() ? PLAT_ErrorText(error) : std::move(why));
    errno = error;
    return false;
  };
  if (path.empty())
    return fail(ENOENT, "no file name");
  auto root = [] { return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC); };
  place.Reset(path[0] == '/' ? root() : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (place.folder < 0)
    return fail(errno);
  std::vector<std::string> pending;
  PathEnd end = PushNames(pending, path);
  std::string walked = path[0] == '/' ? "/" : ""; // the path as walked, for naming a link
  auto along = [&walked](const std::string &name) {
    return walked.empty() ? name : walked.back() == '/' ? walked + name : walked + "/" + name;
  };
  int links = 0;
  // A path that ends in a folder ("/", "a/..") names it as ".".
  place.name = '.';
  while (!pending.empty()) {
    std::string name = std::move(pending.back());
    pending.pop_back();
    bool last = pending.empty();
    int fd = ::openat(place.folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT && last && name != "..") {
        if (end != PathEnd::kName)
          return fail(create && end == PathEnd::kSlash ? EISDIR : ENOENT);
        place.name = name;
        return true;
      }
      return fail(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      int error = errno;
      ::close(fd);
      return fail(error);
    }
    if (S_ISLNK(st.st_mode)) {
      char target[4096];
      ssize_t n = LinkAllowed(st, by) ? ::readlinkat(fd, "", target, sizeof target) : 0;
      int error = errno;
      ::close(fd);
      if (!LinkAllowed(st, by))
        return fail(EPERM, (last && links == 0 ? std::string("it") : along(name)) +
                               " is a symbolic link of " + UserText(st.st_uid) +
                               ", not of you or root, and such a link is not followed");
      if (n < 0)
        return fail(error);
      if (n == 0 || size_t(n) == sizeof target)
        return fail(n == 0 ? ENOENT : ENAMETOOLONG);
      if (++links > kMaxLinks)
        return fail(ELOOP);
      std::string to(target, size_t(n));
      if (to[0] == '/') {
        place.Reset(root());
        if (place.folder < 0)
          return fail(errno);
        walked = '/';
      }
      // What the link names takes its place; at the end of the path, the stricter end of the two counts.
      PathEnd toEnd = PushNames(pending, to);
      if (last)
        end = std::max(end, toEnd);
      place.name = '.';
      continue;
    }
    // A name to create after a "/" is a folder's whatever stands there, and so is a folder before a "/.".
    if (last && create && (end == PathEnd::kSlash || (end == PathEnd::kDot && S_ISDIR(st.st_mode)))) {
      ::close(fd);
      return fail(EISDIR);
    }
    if (last && !S_ISDIR(st.st_mode)) {
      ::close(fd);
      if (end != PathEnd::kName)
        return fail(ENOTDIR);
      place.name = name;
      return true;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      return fail(ENOTDIR);
    }
    place.Reset(fd);
    walked = along(name);
    place.name = '.';
  }
  return true;
}

// Opens what a path names as `by` lets its links lead: the kernel's own walk for a file its user named,
// else the walk above and the last name without following a link (one that took its place meanwhile is
// walked again, and judged).
int OpenNamed(const std::string &path, PLAT_NamedBy by, int flags, mode_t mode, std::string *reason) {
  if (by == PLAT_NamedBy::kUser) {
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0)
      Set(reason, PLAT_ErrorText(errno));
    return fd;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    Place place;
    if (!FindPlace(path, by, place, reason, (flags & O_CREAT) != 0))
      return -1;
    int fd = ::openat(place.folder, place.name.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != ELOOP) {
      if (fd < 0)
        Set(reason, PLAT_ErrorText(errno));
      return fd;
    }
  }
  Set(reason, PLAT_ErrorText(ELOOP));
  errno = ELOOP;
  return -1;
}

// The file systems whose files the kernel makes up as they are read (the state of processes, devices and
// the kernel): none of them holds a file that a program keeps for its user.
constexpr struct {
  unsigned long magic;
  const char *name;
} kMadeUpFileSystems[] = {
    {0x9fa0, "proc"},           {0x62656572, "sysfs"},
    {0x64626720, "debugfs"},    {0x74726163, "tracefs"},
    {0x73636673, "securityfs"}, {0x27e0eb, "cgroup"},
    {0x63677270, "cgroup2"},    {0xcafe4a11, "bpf"},
    {0x1cd1, "devpts"},         {0x62656570, "configfs"},
    {0xde5e81e4, "efivarfs"},   {0x6165676c, "pstore"},
    {0x65735543, "fusectl"},    {0xf97cff8c, "selinuxfs"},
    {0x6e736673, "nsfs"},       {0x42494e4d, "binfmt_misc"},
};

// Why a file open at `fd` is none that a program keeps for its user: it lies on such a file system. Empty
// when it lies on another.
std::string MadeUpReason(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0)
    return std::string();
  for (const auto &system : kMadeUpFileSystems)
    if (static_cast<unsigned long>(fs.f_type) == system.magic)
      return std::string("not a stored file: it lies on the ") + system.name +
             " file system, whose files the kernel makes up as they are read";
  return std::string();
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

namespace {

// Why an open for reading failed, for a reader of settings that tells a file that is not there from one that
// is refused.
enum class ReadFailure { kNone, kMissing, kRefused, kOther };

int OpenReading(const std::string &path, std::string *reason, int64_t maxSize, PLAT_NamedBy by,
                ReadFailure &failure) {
  failure = ReadFailure::kOther;
  if (path.empty()) {
    Set(reason, "no file name");
    return -1;
  }
  int fd = OpenNamed(path, by, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0, reason);
  if (fd < 0) {
    // Another user's link on the way is the one refusal of the walk (EPERM).
    failure = errno == ENOENT                               ? ReadFailure::kMissing
              : errno == EPERM && by != PLAT_NamedBy::kUser ? ReadFailure::kRefused
                                                            : ReadFailure::kOther;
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
  // The open file is judged, the one that is then read.
  std::string why = by == PLAT_NamedBy::kUser ? std::string() : MadeUpReason(fd);
  if (why.empty() && by == PLAT_NamedBy::kSettings)
    why = PLAT_UntrustedReason(st);
  if (!why.empty()) {
    Set(reason, why);
    failure = ReadFailure::kRefused;
    ::close(fd);
    return -1;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0)
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  failure = ReadFailure::kNone;
  return fd;
}

// Reads what is left of an open file, up to `maxSize` bytes (a file that grows while it is read stops there).
bool ReadAll(int fd, std::string &text, std::string *reason, int64_t maxSize) {
  char block[8192];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      Set(reason, PLAT_ErrorText(errno));
      return false;
    }
    if (n == 0)
      return true;
    text.append(block, size_t(n));
    if (int64_t(text.size()) > maxSize) {
      Set(reason, "too large (more than " + std::to_string(maxSize) + " bytes)");
      return false;
    }
  }
}

} // namespace

int PLAT_OpenForReading(const std::string &path, std::string *reason, int64_t maxSize, PLAT_NamedBy by) {
  ReadFailure failure;
  return OpenReading(path, reason, maxSize, by, failure);
}

std::FILE *PLAT_FopenForReading(const std::string &path, std::string *reason, int64_t maxSize,
                                PLAT_NamedBy by) {
  int fd = PLAT_OpenForReading(path, reason, maxSize, by);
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
                        struct stat *status, PLAT_NamedBy by) {
  text.clear();
  int fd = PLAT_OpenForReading(path, reason, maxSize, by);
  if (fd < 0)
    return false;
  if (status && ::fstat(fd, status) != 0) {
    Set(reason, PLAT_ErrorText(errno));
    ::close(fd);
    return false;
  }
  bool ok = ReadAll(fd, text, reason, maxSize);
  ::close(fd);
  return ok;
}

namespace {

// Whether `gid` is the private group of the user `uid`: a group of the user's name whose only member is the
// user, whether as the user's primary group or as the one name of its list. Nobody else may write through it.
bool PrivateGroup(gid_t gid, uid_t uid) {
  long size = std::max(::sysconf(_SC_GETPW_R_SIZE_MAX), ::sysconf(_SC_GETGR_R_SIZE_MAX));
  std::vector<char> userBuffer(size_t(std::max(size, 16384L))), groupBuffer(userBuffer.size());
  passwd userEntry{}, *user = nullptr;
  group groupEntry{}, *found = nullptr;
  if (::getpwuid_r(uid, &userEntry, userBuffer.data(), userBuffer.size(), &user) != 0 || !user ||
      ::getgrgid_r(gid, &groupEntry, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found ||
      std::strcmp(found->gr_name, user->pw_name) != 0)
    return false;
  bool member = user->pw_gid == gid;
  for (char **name = found->gr_mem; *name; ++name) {
    if (std::strcmp(*name, user->pw_name) != 0)
      return false;
    member = true;
  }
  if (!member)
    return false;
  // Nobody else has it as their primary group. The list of users is walked by one caller at a time.
  static std::mutex walking;
  std::lock_guard<std::mutex> hold(walking);
  std::vector<char> buffer(userBuffer.size());
  passwd entry{}, *other = nullptr;
  bool alone = true;
  ::setpwent();
  while (alone && ::getpwent_r(&entry, buffer.data(), buffer.size(), &other) == 0 && other)
    alone = other->pw_gid != gid || other->pw_uid == uid;
  ::endpwent();
  return alone;
}

} // namespace

std::string PLAT_UntrustedReason(const struct stat &status) {
  if (status.st_uid != ::geteuid() && status.st_uid != 0)
    return "it belongs to " + UserText(status.st_uid) + ", not to you";
  mode_t writers = status.st_mode & (S_IWGRP | S_IWOTH);
  // The owner's private group is the owner.
  if (writers == S_IWGRP && PrivateGroup(status.st_gid, status.st_uid))
    writers = 0;
  if (!writers)
    return std::string();
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
  const char *who = writers == (S_IWGRP | S_IWOTH) ? "its group and others"
                    : writers == S_IWGRP           ? "its group"
                                                   : "others";
  return std::string(who) + " may write it (mode " + mode + ")";
}

PLAT_SettingsFile PLAT_ReadSettingsFile(const std::string &path, int64_t maxSize) {
  PLAT_SettingsFile file;
  ReadFailure failure;
  int fd = OpenReading(path, &file.reason, maxSize, PLAT_NamedBy::kSettings, failure);
  if (fd < 0) {
    file.state = failure == ReadFailure::kMissing   ? PLAT_SettingsFile::kAbsent
                 : failure == ReadFailure::kRefused ? PLAT_SettingsFile::kPassedOver
                                                    : PLAT_SettingsFile::kUnreadable;
    if (file.state == PLAT_SettingsFile::kAbsent)
      file.reason.clear();
    return file;
  }
  file.state = ReadAll(fd, file.text, &file.reason, maxSize) ? PLAT_SettingsFile::kTaken
                                                             : PLAT_SettingsFile::kUnreadable;
  if (file.state != PLAT_SettingsFile::kTaken)
    file.text.clear();
  ::close(fd);
  return file;
}

bool PLAT_WriteWholeFile(const std::string &path, std::string_view text, std::string *reason, PLAT_NamedBy by,
                         mode_t withhold) {
  PLAT_FileReplacer file;
  if (!file.Open(path, reason, by, withhold))
    return false;
  if (!text.empty())
    std::fwrite(text.data(), 1, text.size(), file.Stream());
  return file.Commit(reason);
}

std::FILE *PLAT_OpenGrowingFile(const std::string &path, bool append, std::string *reason, PLAT_NamedBy by) {
  int fd =
      OpenNamed(path, by, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0),
                by == PLAT_NamedBy::kUser ? 0666 : 0644, reason);
  if (fd < 0) {
    if (errno == ENXIO)
      Set(reason, "not a regular file (a FIFO)");
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    Set(reason, "not a regular file (" + KindText(st.st_mode) + ")");
    ::close(fd);
    return nullptr;
  }
  // A settings file whose settings are not taken is not written over either (it is judged before a byte of
  // it changes).
  if (std::string why = by == PLAT_NamedBy::kSettings ? PLAT_UntrustedReason(st) : std::string();
      !why.empty()) {
    Set(reason, why);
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

// Removes what writers of this user that died left beside `base` in `folder`: files of the temporary name
// that are this user's regular files and that no living writer holds locked.
void RemoveStaleTemporaries(int folder, const std::string &base) {
  int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR *dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
  if (!dir) {
    if (listing >= 0)
      ::close(listing);
    return;
  }
  while (dirent *entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (!IsTempName(name, base))
      continue;
    int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
      continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(folder, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

// PLAT_PutInPlace with the two names in their folders.
int PutInPlaceAt(int fromFolder, const char *from, int toFolder, const char *to) {
  if (::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE) != 0)
    return ::renameat(fromFolder, from, toFolder, to) == 0 ? 0 : errno;
  if (::unlinkat(fromFolder, from, 0) != 0 && errno == EISDIR) {
    // A folder took the name meanwhile: it gets its name back.
    ::renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE);
    return EISDIR;
  }
  return 0;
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

bool PLAT_FileReplacer::Open(const std::string &path, std::string *reason, PLAT_NamedBy by, mode_t withhold) {
  Abandon();
  error_ = 0;
  refused_ = false;
  Place place;
  if (!FindPlace(path, by, place, reason, true)) {
    refused_ = errno == EPERM && by != PLAT_NamedBy::kUser;
    error_ = errno == EPERM ? 0 : errno;
    return false;
  }
  struct stat old {};
  bool existed = ::fstatat(place.folder, place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (existed && !S_ISREG(old.st_mode)) {
    Set(reason, "not a regular file (" + KindText(old.st_mode) + ")");
    return false;
  }
  // A settings file whose settings are not taken is not replaced either.
  if (std::string why = existed && by == PLAT_NamedBy::kSettings ? PLAT_UntrustedReason(old) : std::string();
      !why.empty()) {
    refused_ = true;
    Set(reason, why);
    return false;
  }
  // The existing file must be writable for us, as an open for writing would ask.
  if (existed && ::faccessat(place.folder, place.name.c_str(), W_OK, 0) != 0) {
    error_ = errno;
    Set(reason, PLAT_ErrorText(error_));
    return false;
  }
  std::swap(folder_, place.folder);
  target_ = place.name;
  RemoveStaleTemporaries(folder_, target_);
  temp_ = target_ + kTempMark + "XXXXXX";
  // A file that the program names by itself is made so that nobody else may write it, not even for a moment
  // (a descriptor opened then would write into the file put in place), whatever the umask: it counts as the
  // user's own later. One that the user names gets what the umask leaves.
  fd_ = PLAT_CreateUniqueAt(folder_, temp_.data(), by == PLAT_NamedBy::kUser ? 0666 : 0644);
  if (fd_ < 0) {
    error_ = errno;
    Set(reason, PLAT_ErrorText(error_));
    temp_.clear();
    Abandon();
    return false;
  }
  // The lock lives on a descriptor of its own, which stays open until the file is in place or removed.
  ::flock(fd_, LOCK_EX);
  lockFd_ = ::dup(fd_);
  // The mode is set on the new file itself: a name can be made to lead elsewhere, a descriptor cannot. An old
  // file's set-id bits never pass to what this user wrote, nor the write bits that another user gave.
  struct stat made {};
  if (existed) {
    mode_t mode = old.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    if (old.st_uid != ::geteuid())
      mode &= ~mode_t(S_IWGRP | S_IWOTH);
    ::fchmod(fd_, mode & ~withhold);
  } else if (withhold != 0 && ::fstat(fd_, &made) == 0) {
    ::fchmod(fd_, made.st_mode & 07777 & ~withhold);
  }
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
  return PutInPlaceAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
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
  if (ok && (error_ = PutInPlaceAt(folder_, temp_.c_str(), folder_, target_.c_str())) != 0)
    ok = false;
  if (!ok) {
    if (error_ == 0)
      error_ = EIO;
    Set(reason, PLAT_ErrorText(error_));
    ::unlinkat(folder_, temp_.c_str(), 0);
  }
  temp_.clear();
  Abandon();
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
    ::unlinkat(folder_, temp_.c_str(), 0);
  temp_.clear();
  ReleaseLock();
  if (folder_ >= 0)
    ::close(folder_);
  folder_ = -1;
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
