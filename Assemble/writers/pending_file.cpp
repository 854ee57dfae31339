#include "Assemble/writers/pending_file.h"

#include "platform/safefile.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace writers {

namespace {

// The directory part of a path ("." when it has none), split on '/' only: the
// callers hand over paths that are already joined for this system.
std::string DirectoryOf(const std::string &path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

PendingFile::~PendingFile() { Discard(); }

bool PendingFile::Failed(int error) {
  if (error_ == 0)
    error_ = error != 0 ? error : EIO;
  return false;
}

std::string PendingFile::Reason() const { return error_ != 0 ? std::strerror(error_) : std::string(); }

bool PendingFile::Create(const std::string &path) {
  Discard();
  error_ = 0;
  // A backslash in a name from a command line or a source is a directory separator.
  std::string finalPath = path;
  std::replace(finalPath.begin(), finalPath.end(), '\\', '/');
  if (finalPath.empty() || finalPath.back() == '/')
    return Failed(EISDIR);
  // A folder of that name would only refuse the rename at the end, after the whole file was written.
  struct stat existing {};
  if (stat(finalPath.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
    return Failed(EISDIR);
  std::string pattern = DirectoryOf(finalPath) + "/." + BaseOf(finalPath) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = PLAT_CreateUnique(name.data());
  if (fd < 0)
    return Failed(errno);
  std::FILE *stream = fdopen(fd, "w+b");
  if (stream == nullptr) {
    int error = errno;
    close(fd);
    unlink(name.data());
    return Failed(error);
  }
  // The bytes are gathered here (Write), and the stream passes them on as they come: a large buffer keeps
  // the system calls few, and a piece costs a copy, not a call into the stream.
  buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  buffered_ = 0;
  std::setvbuf(stream, nullptr, _IONBF, 0);
  stream_ = stream;
  finalPath_ = finalPath;
  tempPath_ = name.data();
  return true;
}

bool PendingFile::Flush() {
  std::size_t length = buffered_;
  buffered_ = 0;
  return length == 0 || std::fwrite(buffer_.get(), 1, length, stream_) == length || Failed(errno);
}

bool PendingFile::WriteThrough(const void *data, std::size_t length) {
  if (stream_ == nullptr)
    return false;
  if (!Flush())
    return false;
  if (length >= kBufferSize)
    return std::fwrite(data, 1, length, stream_) == length || Failed(errno);
  std::memcpy(buffer_.get(), data, length);
  buffered_ = length;
  return true;
}

bool PendingFile::SeekTo(std::uint32_t offset) {
  if (stream_ == nullptr || !Flush())
    return false;
  return std::fseek(stream_, static_cast<long>(offset), SEEK_SET) == 0;
}

bool PendingFile::Close() {
  if (stream_ == nullptr)
    return !tempPath_.empty();
  bool ok = Flush();
  ok = (std::fflush(stream_) == 0 || Failed(errno)) && std::ferror(stream_) == 0 && ok;
  ok = (std::fclose(stream_) == 0 || Failed(errno)) && ok;
  stream_ = nullptr;
  buffer_.reset();
  return ok;
}

bool PendingFile::Commit() {
  if (tempPath_.empty())
    return false;
  if (!Close()) {
    Discard();
    return false;
  }
  if (int error = PLAT_PutInPlace(tempPath_, finalPath_); error != 0) {
    Failed(error);
    Discard();
    return false;
  }
  tempPath_.clear();
  return true;
}

void PendingFile::Discard() {
  buffered_ = 0;
  if (stream_ != nullptr) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  buffer_.reset();
  if (!tempPath_.empty()) {
    unlink(tempPath_.c_str());
    tempPath_.clear();
  }
}

std::string UnwritableAdvice(const std::string &reason) {
  if (PLAT_OutOfRoom(reason))
    return "make room there or name another folder in OBJPATH";
  return "allow writing there or name another folder in OBJPATH";
}

void PendingFile::TakeOver(PendingFile &other) {
  if (&other == this)
    return;
  Discard();
  stream_ = std::exchange(other.stream_, nullptr);
  buffer_ = std::move(other.buffer_);
  buffered_ = std::exchange(other.buffered_, 0);
  finalPath_ = std::move(other.finalPath_);
  tempPath_ = std::exchange(other.tempPath_, std::string());
  error_ = std::exchange(other.error_, 0);
}

} // namespace writers
