// The debug listing's text while a source file is assembled.
//
// A small listing stays in memory. A large one goes out as it grows, in pieces, to a temporary file beside
// the debug listing, which takes its name when the listing is written: the text then costs neither memory
// nor the clearing of fresh pages that memory costs. The text from the last mark on always stays in memory
// (the listing's last line may still be taken out again). Where no temporary file can be made, the whole
// text stays in memory.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "Assemble/writers/pending_file.h"
#include "kpools.h"

class DebugText {
public:
  // Starts a listing for the debug listing at path (where it will be written); spill: the bytes kept in
  // memory before they go out to the temporary file.
  void Start(std::string path, size_t expectedSize, size_t spill = kSpill);
  // The whole length, what went out included.
  size_t Size() const { return written_ + memory_.Size(); }
  void Append(std::string_view text) { memory_.Append(text); }
  // The text and CR LF.
  void AppendLine(std::string_view text) { memory_.AppendLine(text); }
  // Text before position is final; it may go out now. Position is at most Size().
  void Mark(size_t position) {
    if (memory_.Size() >= spill_)
      Spill(position);
  }
  // Text from position (not before the last mark) to the end.
  std::string_view From(size_t position) const { return memory_.View().substr(position - written_); }
  // Cuts the text at position (not before the last mark).
  void Truncate(size_t position) { memory_.Truncate(position - written_); }
  // Writes text that went out (Spilled) to path, through a temporary file of its own when it went out
  // beside another path; false when it cannot be written, with the system's reason when it gave one. The
  // text is cleared.
  bool WriteTo(const std::string &path, std::string *reason = nullptr);
  // As WriteTo, but the whole, closed file is handed to whole instead of being put in place: the caller
  // commits it (or discards it) together with the other outputs.
  bool WriteTo(const std::string &path, writers::PendingFile &whole, std::string *reason = nullptr);
  // Forgets the text (and deletes the temporary file).
  void Clear();
  // Whether part of the text went out (the rest is in memory; From(0) is the whole text otherwise).
  bool Spilled() const { return written_ > 0; }

  static constexpr size_t kSpill = 128 * 1024;

private:
  void Spill(size_t position);

  MappedText memory_;
  writers::PendingFile file_;
  std::string path_;
  size_t written_ = 0;
  size_t spill_ = kSpill;
  bool fileTried_ = false;
  bool failed_ = false;
};
