// An output file that appears under its final name only when it is complete.
//
// The bytes go to a temporary file beside the final path (same directory, so the
// closing rename never crosses file systems); Commit renames it into place, and
// Discard, or destruction without Commit, deletes it. After any failure of a writer
// no partial object, absolute or S-record file is therefore left on disk, and an
// older file of the same name stays untouched.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace writers {

class PendingFile {
public:
  PendingFile() = default;
  PendingFile(const PendingFile &) = delete;
  PendingFile &operator=(const PendingFile &) = delete;
  ~PendingFile();

  // Creates the temporary file for path ('\\' read as '/'); false when its directory
  // does not exist or cannot be written, or when path names a folder.
  bool Create(const std::string &path);
  // Why the last Create, write, Close or Commit failed ("Permission denied", "No space left on
  // device"); empty while nothing failed.
  std::string Reason() const;
  bool IsOpen() const { return stream_ != nullptr; }
  // Whether a temporary file is there, open or closed, not yet committed nor discarded.
  bool Pending() const { return !tempPath_.empty(); }
  std::FILE *Stream() const { return stream_; }
  const std::string &FinalPath() const { return finalPath_; }

  // Writes bytes; false on a write failure (one in bytes gathered before may show only here or at Close).
  bool Write(const void *data, std::size_t length) {
    // Writers hand over small pieces (records, symbols): they are gathered and reach the file in large
    // writes.
    if (stream_ != nullptr && length <= kBufferSize - buffered_) {
      if (length != 0)
        std::memcpy(buffer_.get() + buffered_, data, length);
      buffered_ += length;
      return true;
    }
    return WriteThrough(data, length);
  }
  bool SeekTo(std::uint32_t offset);

  // Flushes and closes the temporary file without renaming it yet; false when
  // buffered bytes could not be written.
  bool Close();
  // Closes when still open, then renames into place; false when the close or the
  // rename fails (the temporary file is then deleted).
  bool Commit();
  // Closes and deletes the temporary file.
  void Discard();
  // Takes over other's file (this one's own is discarded first), so that one written and closed by a
  // helper is committed or discarded later, together with the other outputs of the run.
  void TakeOver(PendingFile &other);

private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // A write that does not fit the buffer: what is gathered goes first.
  bool WriteThrough(const void *data, std::size_t length);
  // Hands the gathered bytes to the stream.
  bool Flush();

  std::FILE *stream_ = nullptr;
  std::unique_ptr<char[]> buffer_; // bytes gathered for the stream, released after the stream is closed
  std::size_t buffered_ = 0;
  // Keeps the first failure's errno for Reason; answers false.
  bool Failed(int error);

  std::string finalPath_;
  std::string tempPath_;
  int error_ = 0;
};

// What to do about an output that could not be written, by the system's reason (Reason()): make room on
// a full disk, allow writing where it was refused; another folder in OBJPATH serves either way.
std::string UnwritableAdvice(const std::string &reason);

} // namespace writers
