#include "platform/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <vector>

uint32_t PLAT_TickCount() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace {
uint32_t beepCount = 0;
}

void PLAT_Beep() { ++beepCount; }
uint32_t PLAT_BeepCount() { return beepCount; }

std::vector<DirEntry> PLAT_ListDirectory(const std::string &dir) {
  std::vector<DirEntry> entries;
  DIR *d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d)
    return entries;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    // The entry's own type when the folder tells it; links and unknown types are looked at.
    if (e->d_type == DT_DIR || e->d_type == DT_REG) {
      entries.push_back({name, e->d_type == DT_DIR, e->d_type == DT_REG});
      continue;
    }
    std::string full = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat lst {};
    struct stat st {};
    bool isDir = lstat(full.c_str(), &lst) == 0 && S_ISDIR(lst.st_mode);
    bool isReg = stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    entries.push_back({name, isDir, isReg});
  }
  closedir(d);
  return entries;
}

bool PLAT_IsRegularFile(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PLAT_IsDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PLAT_ProgramPath() {
  // A path of any length: the first try on the stack, longer ones in a growing buffer.
  char first[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", first, sizeof first);
  if (n < 0)
    return std::string();
  if (static_cast<size_t>(n) < sizeof first)
    return std::string(first, static_cast<size_t>(n));
  std::vector<char> buffer(2 * sizeof first);
  for (;;) {
    n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0)
      return std::string();
    if (static_cast<size_t>(n) < buffer.size())
      return std::string(buffer.data(), static_cast<size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string PLAT_ProgramDir() {
  std::string path = PLAT_ProgramPath();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string PLAT_ConfigDir() {
  const char *xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg)
    return xdg;
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config";
}

std::string PLAT_TempDir() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

namespace {

int g_keepLookupsDepth = 0;
// While lookups are kept, the working folder is asked of the system once and then again only after a change
// through PLAT_ChangeDir (a batch run asks for it at many places and changes it only there).
std::string g_keptCurrentDir;

std::string AskCurrentDir() {
  char first[PATH_MAX + 1];
  if (getcwd(first, sizeof first))
    return first;
  if (errno != ERANGE)
    return std::string();
  std::vector<char> buffer(2 * sizeof first);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()))
      return buffer.data();
    if (errno != ERANGE)
      return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

} // namespace

std::string PLAT_GetCurrentDir() {
  if (g_keepLookupsDepth == 0)
    return AskCurrentDir();
  if (g_keptCurrentDir.empty())
    g_keptCurrentDir = AskCurrentDir();
  return g_keptCurrentDir;
}

bool PLAT_ChangeDir(const std::string &dir) {
  // Only while lookups are kept: a library's start-up may change the folder before this file's names exist.
  if (g_keepLookupsDepth > 0)
    g_keptCurrentDir.clear();
  return !dir.empty() && chdir(dir.c_str()) == 0;
}

bool PLAT_MakeDirectories(const std::string &dir) {
  if (dir.empty())
    return false;
  PLAT_PathKind kind = PLAT_GetPathKind(dir);
  if (kind != PLAT_PathKind::None)
    return kind == PLAT_PathKind::Directory;
  std::string parent = PLAT_ParentPath(dir);
  if (!parent.empty() && parent != dir && !PLAT_MakeDirectories(parent))
    return false;
  return mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && PLAT_IsDirectory(dir));
}

std::string PLAT_ParentPath(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return std::string();
  while (slash > 0 && path[slash - 1] == '/')
    --slash;
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int PLAT_CreateUnique(char *pattern) { return PLAT_CreateUniqueAt(AT_FDCWD, pattern); }

int PLAT_CreateUniqueAt(int folder, char *pattern, unsigned mode) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::uint64_t counter = 0;
  size_t length = std::strlen(pattern);
  if (length < 6) {
    errno = EINVAL;
    return -1;
  }
  char *x = pattern + length - 6;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // The time and where the stack lies (which differs from run to run) start the sequence of names.
  std::uint64_t value = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^
                        static_cast<std::uint64_t>(now.tv_sec) ^
                        (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&now)) << 16);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    value += 0x9E3779B97F4A7C15u * ++counter;
    std::uint64_t v = value;
    for (int i = 0; i < 6; ++i, v /= 62)
      x[i] = kLetters[v % 62];
    int fd = openat(folder, pattern, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

int64_t PLAT_FileSize(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return -1;
  return static_cast<int64_t>(st.st_size);
}

PLAT_PathKind PLAT_GetPathKind(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return PLAT_PathKind::None;
  return S_ISREG(st.st_mode)   ? PLAT_PathKind::Regular
         : S_ISDIR(st.st_mode) ? PLAT_PathKind::Directory
                               : PLAT_PathKind::Other;
}

bool PLAT_EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z')
      x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z')
      y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y)
      return false;
  }
  return true;
}

namespace {

std::unordered_map<std::string, std::string> g_keptLookups;

std::string LookUpFixedName(const std::string &dir, std::string_view name, bool regularOnly);

// The names of a folder's entries in the folder's order ("." and ".." left out); nullptr when it cannot be
// read. While lookups are kept, each folder is read once.
std::unordered_map<std::string, std::vector<std::string>> g_keptFolders;
std::vector<std::string> g_folderScratch;

const std::vector<std::string> *FolderNames(const std::string &dir) {
  // The current folder is kept under its full path, whichever way it was named.
  std::string key = dir.empty() || dir == "." ? PLAT_GetCurrentDir() : dir;
  if (g_keepLookupsDepth > 0) {
    auto found = g_keptFolders.find(key);
    if (found != g_keptFolders.end())
      return &found->second;
  }
  // The entries straight from the system (a directory stream would first ask the folder's status), 32 KiB at
  // a time: each reading of a large folder costs the file system more than the entries it hands over.
  int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  std::vector<std::string> names;
  alignas(dirent64) char buffer[32768];
  ssize_t length;
  while ((length = getdents64(fd, buffer, sizeof buffer)) > 0) {
    for (ssize_t at = 0; at < length;) {
      const auto *e = reinterpret_cast<const dirent64 *>(buffer + at);
      std::string_view entry = e->d_name;
      if (entry != "." && entry != "..")
        names.emplace_back(entry);
      at += e->d_reclen;
    }
  }
  close(fd);
  if (g_keepLookupsDepth > 0)
    return &g_keptFolders.emplace(std::move(key), std::move(names)).first->second;
  g_folderScratch = std::move(names);
  return &g_folderScratch;
}

} // namespace

PLAT_KeepLookups::PLAT_KeepLookups() { ++g_keepLookupsDepth; }

PLAT_KeepLookups::~PLAT_KeepLookups() {
  if (--g_keepLookupsDepth == 0) {
    g_keptLookups.clear();
    g_keptFolders.clear();
    g_keptCurrentDir.clear();
  }
}

std::string PLAT_FindFixedName(const std::string &dir, std::string_view name, bool regularOnly) {
  if (g_keepLookupsDepth == 0)
    return LookUpFixedName(dir, name, regularOnly);
  std::string key = dir;
  key += '\0';
  key += name;
  key += '\0';
  key += regularOnly ? 'r' : 'a';
  auto found = g_keptLookups.find(key);
  if (found == g_keptLookups.end())
    found = g_keptLookups.emplace(std::move(key), LookUpFixedName(dir, name, regularOnly)).first;
  return found->second;
}

namespace {

std::string LookUpFixedName(const std::string &dir, std::string_view name, bool regularOnly) {
  auto join = [&](std::string_view n) {
    return dir.empty() ? std::string(n)
                       : (dir.back() == '/' ? dir + std::string(n) : dir + "/" + std::string(n));
  };
  auto fits = [&](const std::string &path) {
    return regularOnly ? PLAT_IsRegularFile(path) : access(path.c_str(), F_OK) == 0;
  };
  std::string exact = join(name);
  if (fits(exact))
    return exact;
  // Only the entries whose names match are examined: a folder of many files costs one reading of it (and
  // while lookups are kept, one reading for all names looked up in it).
  const std::vector<std::string> *names = FolderNames(dir);
  if (!names)
    return std::string();
  for (const std::string &entry : *names) {
    if (PLAT_EqualNoCase(entry, name)) {
      std::string candidate = join(entry);
      if (fits(candidate))
        return candidate;
    }
  }
  return std::string();
}

} // namespace

std::string PLAT_NativePath(std::string_view name) {
  std::string path(name);
  for (char &c : path)
    if (c == '\\')
      c = '/';
  return path;
}

int PLAT_AnswerOption(int argc, char **argv, const char *program, const char *usage) {
  if (argc < 2 || argv[1][0] != '-')
    return -1;
  bool help = std::strcmp(argv[1], "--help") == 0;
  if (!help)
    std::fprintf(stderr, "%s: unknown option '%s'; %s --help says how it is started\n", program, argv[1],
                 program);
  std::fputs(usage, help ? stdout : stderr);
  return help ? 0 : 2;
}
