#include "debugtext.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Memory kept for the next source file: very large room is given back.
constexpr size_t kKeptRoom = 64u * 1024 * 1024;

} // namespace

void DebugText::Start(std::string path, size_t expectedSize, size_t spill) {
  Clear();
  path_ = std::move(path);
  spill_ = spill;
  // Room for the text in memory: about as long as the source, up to what goes out at once.
  memory_.Reserve(std::min(expectedSize + expectedSize / 8, spill_ + spill_ / 2));
}

void DebugText::Spill(size_t position) {
  if (failed_)
    return;
  if (!fileTried_) {
    fileTried_ = true;
    if (path_.empty() || !file_.Create(path_)) {
      failed_ = true; // the text stays in memory
      return;
    }
  }
  size_t final = position - written_;
  std::string_view text = memory_.View();
  if (!file_.Write(text.data(), final)) {
    // What went out is lost: the listing is collected no further, and none is written.
    file_.Discard();
    failed_ = true;
    written_ += final;
    memory_.Clear();
    return;
  }
  std::string rest(text.substr(final));
  memory_.Clear();
  memory_.Append(rest);
  written_ += final;
}

bool DebugText::WriteTo(const std::string &path, std::string *reason) {
  writers::PendingFile whole;
  bool ok = WriteTo(path, whole, reason);
  ok = ok && whole.Commit();
  if (!ok && reason && reason->empty())
    *reason = whole.Reason();
  return ok;
}

bool DebugText::WriteTo(const std::string &path, writers::PendingFile &whole, std::string *reason) {
  bool ok = file_.IsOpen();
  std::string_view text = memory_.View();
  ok = ok && file_.Write(text.data(), text.size());
  if (ok && path == file_.FinalPath()) {
    ok = file_.Close();
    if (ok)
      whole.TakeOver(file_);
  } else if (ok) {
    // The text went out beside another path: it is copied to its own.
    writers::PendingFile out;
    ok = file_.SeekTo(0) && out.Create(path);
    std::vector<char> piece(64 * 1024);
    for (size_t left = Size(); ok && left > 0;) {
      size_t n = std::fread(piece.data(), 1, std::min(left, piece.size()), file_.Stream());
      ok = n > 0 && out.Write(piece.data(), n);
      left -= n;
    }
    ok = ok && out.Close();
    if (ok)
      whole.TakeOver(out);
    if (!ok && reason)
      *reason = out.Reason();
  }
  if (!ok && reason && reason->empty())
    *reason = file_.Reason();
  Clear();
  return ok;
}

void DebugText::Clear() {
  file_.Discard();
  memory_.Clear();
  memory_.ReleaseAbove(kKeptRoom);
  written_ = 0;
  fileTried_ = false;
  failed_ = false;
}
