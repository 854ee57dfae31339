#include "COMMON/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <vector>

#include "COMMON/environment.h"
#include "platform/resources.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }
} // namespace

void FILE_SplitPath(std::string_view path, std::string &dir, std::string &base, std::string &ext) {
  size_t sep = std::string_view::npos;
  for (size_t i = 0; i < path.size(); ++i)
    if (IsSeparator(path[i]))
      sep = i;
  size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < nameStart)
    dot = path.size();
  dir = sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep));
  base = std::string(path.substr(nameStart, dot - nameStart));
  ext = dot < path.size() ? std::string(path.substr(dot + 1)) : std::string();
}

std::string FILE_MakePath(std::string_view dir, std::string_view base, std::string_view ext) {
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\')
    path += '/';
  path += base;
  if (!ext.empty()) {
    path += '.';
    path += ext;
  }
  return path;
}

std::string FILE_AppendExtension(std::string_view name, std::string_view ext) {
  size_t dot = name.rfind('.');
  std::string out(name.substr(0, dot == std::string_view::npos ? name.size() : dot));
  out += '.';
  out += ext;
  return out;
}

namespace {

// A file opened for writing from its start ("w"): the bytes go over the old ones, and the file is cut to
// what was written when it closes. Cutting an old file to nothing when it opens, as "w" does, makes a file
// system that guards replaced data write the new file out at once when it closes, and every run that
// rebuilds its outputs would wait for the disk.
struct Overwrite {
  int fd = -1;
  off64_t position = 0;
  off64_t end = 0; // the end of what was written
};

ssize_t OverwriteWrite(void *cookie, const char *bytes, size_t size) {
  auto *o = static_cast<Overwrite *>(cookie);
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite64(o->fd, bytes + done, size - done, o->position);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return done > 0 ? static_cast<ssize_t>(done) : -1;
    }
    done += static_cast<size_t>(n);
    o->position += n;
  }
  o->end = std::max(o->end, o->position);
  return static_cast<ssize_t>(done);
}

int OverwriteSeek(void *cookie, off64_t *offset, int whence) {
  auto *o = static_cast<Overwrite *>(cookie);
  off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? o->position : whence == SEEK_END ? o->end : -1;
  if (base < 0 || base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  o->position = base + *offset;
  *offset = o->position;
  return 0;
}

int OverwriteClose(void *cookie) {
  auto *o = static_cast<Overwrite *>(cookie);
  int cut = ftruncate64(o->fd, o->end);
  int closed = close(o->fd);
  delete o;
  return cut == 0 && closed == 0 ? 0 : -1;
}

std::FILE *OpenOverwrite(const std::string &path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Not a plain file (a device, a pipe): written as the C library would.
    close(fd);
    return std::fopen(path.c_str(), "w");
  }
  auto *o = new Overwrite{fd, 0, 0};
  std::FILE *f =
      fopencookie(o, "w", cookie_io_functions_t{nullptr, OverwriteWrite, OverwriteSeek, OverwriteClose});
  if (!f) {
    close(fd);
    delete o;
  }
  return f;
}

} // namespace

namespace {

FileStatus StatusOf(const struct stat &st) {
  auto nanoseconds = [](const timespec &t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
  return {static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_dev),
          static_cast<uint64_t>(st.st_ino), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

// The status FILE_Open took of the file it opened for reading last.
struct {
  std::FILE *file = nullptr;
  int fd = -1;
  FileStatus status;
} lastOpened;

// Opens a regular file for reading: the status is that of the file opened (no other can come between). The
// opening does not wait (for the writer of a pipe) nor take a terminal; a regular file's reads never wait
// either way, so the flag stays.
std::FILE *OpenRegular(const std::string &path, const char *mode) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0)
    return nullptr;
  struct stat st {};
  std::FILE *f = nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !(f = fdopen(fd, mode))) {
    close(fd);
    return nullptr;
  }
  lastOpened.file = f;
  lastOpened.fd = fd;
  lastOpened.status = StatusOf(st);
  return f;
}

} // namespace

bool FILE_OpenedStatus(std::FILE *file, FileStatus &status) {
  if (!file || file != lastOpened.file || fileno(file) != lastOpened.fd)
    return false;
  status = lastOpened.status;
  return true;
}

bool FILE_Status(const std::string &path, FileStatus &status) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  status = StatusOf(st);
  return true;
}

std::FILE *FILE_Open(const std::string &path, const char *mode) {
  lastOpened.file = nullptr;
  std::string m = mode ? mode : "r";
  bool reading = !m.empty() && m[0] == 'r' && m.find_first_of("+aw") == std::string::npos;
  // Text and binary modes are the same here; "t" is not a mode of the C library.
  std::string clean;
  for (char c : m)
    if (c != 't')
      clean += c;
  if (clean == "w" || clean == "wb")
    return OpenOverwrite(path);
  if (reading)
    return OpenRegular(path, clean.c_str());
  return std::fopen(path.c_str(), clean.c_str());
}

std::string FILE_WhyNotReadable(const std::string &path) {
  std::string reason;
  if (PLAT_CheckReadable(path, &reason, INT64_MAX))
    return {};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "no such file" : reason;
  if (S_ISDIR(st.st_mode))
    return "it is a folder";
  return S_ISREG(st.st_mode) ? reason : "it is " + reason;
}

void FILE_CloseQuiet(std::FILE *file) {
  if (file == lastOpened.file)
    lastOpened.file = nullptr;
  if (file)
    std::fclose(file);
}

int32_t FILE_GetSize(std::FILE *file) {
  if (!file)
    return -1;
  // A regular file's size is its status; seeking to the end would make the stream read and seek about.
  struct stat st {};
  if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
    std::rewind(file);
    return static_cast<int32_t>(st.st_size);
  }
  if (std::fseek(file, 0, SEEK_END) != 0)
    return -1;
  long size = std::ftell(file);
  std::rewind(file);
  return size < 0 ? -1 : static_cast<int32_t>(size);
}

int32_t FILE_GetPos(std::FILE *file) { return file ? static_cast<int32_t>(std::ftell(file)) : -1; }

size_t STR_FormatLength(const char *format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  return n < 0 ? 1 : static_cast<size_t>(n) + 1;
}

std::string STR_VPrintf(const char *format, va_list args) {
  if (!format)
    return std::string();
  size_t size = STR_FormatLength(format, args);
  std::vector<char> buffer(size);
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(buffer.data(), size, format, copy);
  va_end(copy);
  return n < 0 ? std::string() : std::string(buffer.data(), static_cast<size_t>(n));
}

std::string STR_Printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = STR_VPrintf(format, args);
  va_end(args);
  return s;
}

int STR_CompareNoCase(const char *a, const char *b) {
  for (;; ++a, ++b) {
    int x = std::toupper(static_cast<unsigned char>(*a));
    int y = std::toupper(static_cast<unsigned char>(*b));
    if (x != y)
      return x < y ? -1 : 1;
    if (x == 0)
      return 0;
  }
}

uint8_t *FILE_PutUnsigned6(uint8_t *buffer, uint32_t value) {
  while (value >= 64) {
    *buffer++ = static_cast<uint8_t>(0x40 | (value & 0x3F));
    value >>= 6;
  }
  *buffer++ = static_cast<uint8_t>(0x80 | value);
  return buffer;
}

namespace {
// The magnitude of a signed value as unsigned, so that the most negative value has one.
uint32_t Magnitude(int32_t value) {
  return value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
}
} // namespace

uint8_t *FILE_PutSigned6(uint8_t *buffer, int32_t value) {
  uint32_t m = Magnitude(value);
  while (m >= 64) {
    *buffer++ = static_cast<uint8_t>(0x40 | (m & 0x3F));
    m >>= 6;
  }
  *buffer++ = static_cast<uint8_t>(0x80 | (value < 0 ? 0x40 : 0) | m);
  return buffer;
}

uint8_t *FILE_PutSigned7(uint8_t *buffer, int32_t value) {
  uint32_t m = Magnitude(value);
  while (m >= 64) {
    *buffer++ = static_cast<uint8_t>(m & 0x7F);
    m >>= 7;
  }
  *buffer++ = static_cast<uint8_t>(0x80 | (value < 0 ? 0x40 : 0) | m);
  return buffer;
}

std::string FILE_BuildObjHeader(uint8_t kind, uint16_t version, uint16_t word1, uint16_t word2,
                                uint16_t word3, const char *dateText, const char *nameText,
                                const char *timeText) {
  std::string h;
  auto put16 = [&h](uint16_t v) {
    h += static_cast<char>(v >> 8);
    h += static_cast<char>(v & 0xFF);
  };
  auto putText = [&h](const std::string &t) {
    h += t;
    h += '\0';
  };
  h += '\xFE';
  h += static_cast<char>(kind);
  h += '\x0A';
  h += '\x8C';
  put16(version);
  put16(word1);
  put16(word2);
  put16(word3);
  putText(nameText ? nameText : "");
  std::string user;
  ENV_GetVar("USERNAME", user);
  putText(user);
  std::string includeTime;
  ENV_GetVar("INCLUDETIME", includeTime);
  if (includeTime == "OFF") {
    putText("none");
    h += "none";
  } else {
    putText(dateText ? dateText : "");
    h += timeText ? timeText : "";
  }
  h += '\0';
  std::string copyright;
  ENV_GetVar("COPYRIGHT", copyright);
  putText(copyright);
  return h;
}

int32_t FILE_WriteObjHeader(std::FILE *file, uint8_t kind, uint16_t version, uint16_t word1, uint16_t word2,
                            uint16_t word3, const char *dateText, const char *nameText) {
  int32_t start = FILE_GetPos(file);
  std::time_t now = std::time(nullptr);
  char timeText[64] = "";
  std::tm local{};
  if (localtime_r(&now, &local))
    std::strftime(timeText, sizeof timeText, "%a %b %e %H:%M:%S %Y\n", &local);
  std::string h = FILE_BuildObjHeader(kind, version, word1, word2, word3, dateText, nameText, timeText);
  FILE_Write(h.data(), 1, h.size(), file);
  return start < 0 ? -1 : start + 6;
}

namespace {
struct ResText {
  int32_t id;
  bool loaded;
  std::string text;
};
ResText resTexts[] = {{1, false, {}}, {2, false, {}}, {3, false, {}}, {5, false, {}}};

const char *LoadRes(ResText &r) {
  if (!r.loaded) {
    const char *t = PLAT_LoadString(r.id);
    r.text = t ? t : "";
    r.loaded = true;
  }
  return r.text.c_str();
}
} // namespace

const char *RES_MakerName() { return LoadRes(resTexts[0]); }
const char *RES_ProductName() { return LoadRes(resTexts[1]); }
const char *RES_NoticeText() { return LoadRes(resTexts[2]); }
const char *RES_VersionText() { return LoadRes(resTexts[3]); }
int32_t RES_VersionNumber() { return 2700; }

void RES_Reset() {
  for (ResText &r : resTexts)
    r.loaded = false;
  RES_ResetToolsIniPath();
}
