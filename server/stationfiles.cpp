/*
 * Confines the files and devices named in requests to the places that the settings allow. A file
 * name passes through InFolder, which compares text only, and then through OpenBelow, which makes
 * the kernel or a walk part by part enforce the limit during the open itself. errno carries the
 * verdict between the steps: EXDEV means the path leaves the folder, and ReadInFolder turns it
 * into -1. Serial devices are judged apart, by matching their resolved path against patterns.
 */
#include "server/stationfiles.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace server {

namespace {

// The parts of a path between its slashes, without empty and "." parts.
std::vector<std::string> PartsOf(const std::string &path) {
  // "/a//./b/../c" gives "a", "b", "..", "c": a ".." is kept, so that the callers can judge it.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty() && part != ".")
      parts.push_back(part);
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  return parts;
}

// The descriptor when it is a regular file (switched back to blocking reads); else closed, -1 and ENOENT.
int RegularOnly(int fd) {
  struct stat st {};
  // errno of the failed open is left as it was for the caller.
  if (fd < 0)
    return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = ENOENT;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Part by part, no link followed and no ".." taken: for systems without openat2.
int OpenPartByPart(int folderFd, const std::string &relative) {
  std::vector<std::string> parts = PartsOf(relative);
  if (parts.empty()) {
    errno = ENOENT;
    return -1;
  }
  int at = folderFd;
  for (size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    int fd = -1;
    if (parts[i] != "..")
      fd = openat(at, parts[i].c_str(),
                  last ? O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY
                       : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved here because fstatat and close below may overwrite errno.
    int error = parts[i] == ".." ? EXDEV : errno;
    // A link where a folder or the file should be: ELOOP for the file, ENOTDIR for a folder.
    struct stat st {};
    if (fd < 0 && parts[i] != ".." && fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      error = EXDEV;
    // Folders opened on the way are closed as soon as the next part is open; folderFd belongs to
    // the caller.
    if (at != folderFd)
      close(at);
    if (fd < 0) {
      errno = error;
      return -1;
    }
    at = fd;
  }
  return RegularOnly(at);
}

} // namespace

std::optional<std::string> InFolder(const std::string &folder, const std::string &given) {
  if (given.empty() || given[0] != '/')
    return given;
  // "a//b" and "a/./b" name what "a/b" names; ".." stays for OpenBelow to judge.
  auto tidy = [](const std::string &path) {
    bool full = !path.empty() && path[0] == '/';
    std::string out;
    for (const std::string &part : PartsOf(path))
      out += (out.empty() && !full ? "" : "/") + part;
    return out.empty() && full ? std::string("/") : out;
  };
  const std::string name = tidy(given);
  // The folder counts under both its given and its resolved spelling: if /srv/fw is a link to
  // /data/fw, then /srv/fw/a and /data/fw/a both give "a".
  std::vector<std::string> spellings = {tidy(folder)};
  if (char *resolved = realpath(folder.c_str(), nullptr)) {
    spellings.push_back(resolved);
    std::free(resolved);
  }
  for (const std::string &base : spellings) {
    if (name == base)
      return std::string();
    // The character after the folder must be a slash, or /srv/fw2/x would pass as lying in
    // /srv/fw. The root already ends in its slash, so nothing more is cut there.
    if (name.size() > base.size() && name.compare(0, base.size(), base) == 0 &&
        (name[base.size()] == '/' || base == "/"))
      return name.substr(base.size() + (base == "/" ? 0 : 1));
  }
  return std::nullopt;
}

int OpenBelow(int folderFd, const std::string &relative, bool linksInside) {
  if (!linksInside)
    return OpenPartByPart(folderFd, relative);
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  // The kernel checks each step while it resolves the path, so a link swapped in meanwhile cannot
  // lead outside.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = syscall(SYS_openat2, folderFd, relative.empty() ? "." : relative.c_str(), &how, sizeof how);
  // ENOSYS comes from kernels without the call, EPERM from sandboxes that block it. The walk used
  // instead is stricter.
  if (fd < 0 && (errno == ENOSYS || errno == EPERM))
    return OpenPartByPart(folderFd, relative);
  return RegularOnly(static_cast<int>(fd));
}

int OpenInFolder(const std::string &folder, const std::string &name) {
  std::optional<std::string> relative = InFolder(folder, name);
  if (!relative) {
    errno = EXDEV;
    return -1;
  }
  int folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0)
    return -1;
  int fd = OpenBelow(folderFd, *relative);
  int error = errno;
  close(folderFd);
  errno = error;
  return fd;
}

int ReadInFolder(const std::string &folder, const std::string &name, size_t maxBytes, std::string *text) {
  text->clear();
  int fd = OpenInFolder(folder, name);
  if (fd < 0)
    return errno == EXDEV ? -1 : 0;
  char block[8192];
  ssize_t n;
  // Reading stops once the text exceeds the limit, at most one block over it: with maxBytes 10000
  // it ends at 16384 bytes at the latest and the text is dropped.
  while ((n = read(fd, block, sizeof block)) > 0 && text->size() <= maxBytes)
    text->append(block, static_cast<size_t>(n));
  close(fd);
  if (n < 0 || text->size() > maxBytes) {
    text->clear();
    return 0;
  }
  return 1;
}

bool SerialDeviceAllowed(const std::vector<std::string> &patterns, const std::string &device,
                         std::string *resolved) {
  if (resolved)
    resolved->clear();
  char *real = device.empty() ? nullptr : realpath(device.c_str(), nullptr);
  if (!real)
    return false;
  std::string path = real;
  std::free(real);
  // Filled before the patterns are tried, so it is set for a refused device too; the return value
  // decides. An empty pattern list allows nothing.
  if (resolved)
    *resolved = path;
  for (const std::string &pattern : patterns)
    if (fnmatch(pattern.c_str(), path.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0)
      return true;
  return false;
}

} // namespace server
