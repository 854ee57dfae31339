/*
 * Holds the text of a view as a linked list of segments and fold markers, and answers questions
 * about it by row and by character. Appended text first gathers in a pending buffer, and Flush
 * moves it into the list when the attributes change, a line ends or the buffer is full. Edits to
 * the list call Changed, and the row queries call Reindex, which rebuilds the row table only when
 * it is out of date. Character positions count segment text only, not line ends or markers, and
 * the search at the end relies on the same count. Folding moves elements out of the list into the
 * marker, so folded text is not counted or found.
 */
#include "debugger/windows/common/textstore.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "debugger/base/charhelpers.h"
#include "debugger/windows/common/textpainter.h"

// ---- TextSegment ----

TextSegment::TextSegment(std::string chars, bool lineEnd, const TextAttributes &attributes, bool growable)
    : TextElement(0), chars_(std::move(chars)), lineEnd_(lineEnd), attributes_(attributes),
      growable_(growable) {}

// Returns 1 when the text went in and 0 when the index is outside the segment or the result would
// reach kSegmentMax; a refused insert changes nothing.
int TextSegment::Insert(int index, const char *text, int count) {
  if (index < 0 || count < 0 || index > Length() || Length() + count >= kSegmentMax)
    return 0;
  chars_.insert(static_cast<size_t>(index), text, static_cast<size_t>(count));
  growable_ = true;
  return 1;
}

// Returns the number of characters removed, or -1 for a range that does not fit. 0 is therefore a
// valid result, for an empty range. The removed text is appended to into, which may be null.
int TextSegment::Remove(int index, int count, std::string *into) {
  if (index < 0 || count < 0 || index + count > Length())
    return -1;
  if (into)
    into->append(chars_, static_cast<size_t>(index), static_cast<size_t>(count));
  chars_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return count;
}

// ---- FoldMarker ----

void FoldMarker::Pair(FoldMarker *start, FoldMarker *end) {
  // Both directions are needed: the start marker hides everything up to its partner, and the end
  // marker passes a toggle back to the start.
  start->partner_ = end;
  end->partner_ = start;
}

// Folds or unfolds the elements between the two markers and returns 1 if something changed. The
// end marker only passes the call on while its partner is open, so the call cannot go back and
// forth.
int FoldMarker::Toggle(CTextStore &store) {
  if (state_ == END)
    return partner_ && partner_->state_ == OPEN ? partner_->Toggle(store) : 0;
  // A marker that lies inside another fold is not in the store's list at the moment, so it is not
  // found and nothing happens.
  ElementIt self = store.Find(this);
  if (self == store.Elements().end())
    return 0;
  if (state_ == OPEN) {
    ElementIt end = partner_ ? store.Find(partner_) : store.Elements().end();
    if (end == store.Elements().end())
      return 0;
    // Moves the elements after this marker up to, but not including, the end marker, which must
    // come later in the list. The nodes are moved and not copied, so pointers to the elements stay
    // good.
    hidden_.splice(hidden_.end(), store.Elements(), std::next(self), end);
    state_ = FOLDED;
  } else {
    // Puts everything back right behind the marker. Markers inside that were folded stay folded,
    // since they carry their own hidden list.
    store.Elements().splice(std::next(self), hidden_);
    state_ = OPEN;
  }
  Recount();
  store.Changed();
  return 1;
}

// Counts what the marker hides, adding the counts of nested markers. tailChars_ starts again at
// each line end: hidden "ab" with a line end followed by "cd" gives 1 line, 4 characters and a
// tail of 2.
void FoldMarker::Recount() {
  hiddenLines_ = hiddenChars_ = tailChars_ = 0;
  for (const auto &element : hidden_) {
    if (element->Kind() == 0) {
      hiddenChars_ += element->Length();
      tailChars_ += element->Length();
      if (element->LineEnd()) {
        ++hiddenLines_;
        tailChars_ = 0;
      }
    } else {
      hiddenLines_ += element->HiddenLines();
      hiddenChars_ += element->HiddenChars();
    }
  }
}

// At least the row height, so the square box that Draw paints has room.
int FoldMarker::Width(int columnWidth, int rowHeight) const { return std::max(columnWidth, rowHeight); }

// Paints a box with a minus sign; the upright stroke that turns it into a plus is added only while
// folded.
void FoldMarker::Draw(TextPainter &painter, int x, int y, int side) const {
  painter.Frame(x, y, side, side, 0x808080);
  painter.Line(x + 2, y + side / 2, x + side - 2, y + side / 2, 0);
  if (state_ == FOLDED)
    painter.Line(x + side / 2, y + 2, x + side / 2, y + side - 2, 0);
}

// ---- CTextStore ----

CTextStore::CTextStore() { Clear(); }

void CTextStore::Clear() {
  list_.clear();
  pending_.clear();
  // Even a store without text has this one empty segment in its list. It has no line end, so it
  // adds no row.
  list_.push_back(std::make_unique<TextSegment>(std::string(), false, defaults_, false));
  current_ = defaults_;
  Changed();
}

// Walks the whole list. A miss gives the list's own end and not End(), so callers have to compare
// with the former.
ElementIt CTextStore::Find(const TextElement *element) {
  for (ElementIt it = list_.begin(); it != list_.end(); ++it)
    if (it->get() == element)
      return it;
  return list_.end();
}

// The buffer is flushed before the new character goes in, so a line end can only be its last
// character and all of it shares the attributes in force at its first.
void CTextStore::AppendChar(char c) {
  if (!pending_.empty() &&
      (!(pendingAttributes_ == current_) || pending_.back() == '\n' || pending_.size() >= kSegmentMax))
    Flush(true);
  if (pending_.empty())
    pendingAttributes_ = current_;
  pending_.push_back(c);
}

void CTextStore::AppendText(const char *text, int length) {
  if (!text)
    return;
  // A negative length means that the text ends with a zero.
  size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  // Each line end closes a piece of its own.
  while (n) {
    const char *newline = static_cast<const char *>(std::memchr(text, '\n', n));
    // piece includes the line end and chars does not: "ab\ncd" is taken as piece 3 with 2
    // characters, then as piece 2 with 2.
    size_t piece = newline ? static_cast<size_t>(newline - text) + 1 : n;
    size_t chars = newline ? piece - 1 : piece;
    // The limit is one below kSegmentMax to leave room for the line end that may follow.
    if (!pending_.empty() && (!(pendingAttributes_ == current_) || pending_.back() == '\n' ||
                              pending_.size() + chars > kSegmentMax - 1))
      Flush(true);
    const char *p = text;
    size_t left = chars;
    // The buffer is empty whenever this loop runs, because text this long has failed the size
    // check above and caused a flush. The assign therefore overwrites nothing.
    while (left > kSegmentMax) {
      pendingAttributes_ = current_;
      pending_.assign(p, kSegmentMax);
      Flush(true);
      p += kSegmentMax;
      left -= kSegmentMax;
    }
    if (pending_.empty())
      pendingAttributes_ = current_;
    pending_.append(p, left);
    if (newline)
      AppendChar('\n');
    text += piece;
    n -= piece;
  }
}

// Moves the pending text into the list, turning a trailing '\n' into the segment's line end flag.
// With merge it first tries to fill up the last segment; without, it makes a new one that is not
// growable.
void CTextStore::Flush(bool merge) {
  if (pending_.empty())
    return;
  bool lineEnd = pending_.back() == '\n';
  std::string chars = lineEnd ? pending_.substr(0, pending_.size() - 1) : pending_;
  pending_.clear();
  ElementIt end = End();
  ElementIt last = end == list_.begin() ? list_.end() : std::prev(end);
  // Only a text segment whose line is still open can take more; a marker or a finished line forces
  // a new one.
  if (merge && last != list_.end() && (*last)->Kind() == 0 && !(*last)->LineEnd()) {
    auto *segment = static_cast<TextSegment *>(last->get());
    if (segment->Attributes() == pendingAttributes_) {
      size_t room = kSegmentMax - static_cast<size_t>(segment->Length());
      // If the last segment has room for 10 and 25 characters are pending, 10 are added to it and
      // the other 15 make a new segment, which also gets the line end.
      size_t taken = std::min(room, chars.size());
      segment->MutableChars().append(chars, 0, taken);
      segment->MakeGrowable();
      chars.erase(0, taken);
      // True at once for a lone '\n', which then closes the last segment without creating an empty
      // one.
      if (chars.empty()) {
        if (lineEnd)
          segment->SetLineEnd();
        Changed();
        return;
      }
    }
  }
  list_.insert(end, std::make_unique<TextSegment>(std::move(chars), lineEnd, pendingAttributes_, merge));
  Changed();
}

TextElement *CTextStore::AppendElement(std::unique_ptr<TextElement> element) {
  // Text appended earlier has to enter the list first, or the element would end up in front of it.
  Flush(true);
  // Taken before the move, which empties the unique_ptr. The store owns the element from then on.
  TextElement *raw = element.get();
  list_.insert(End(), std::move(element));
  Changed();
  return raw;
}

// Rebuilds the row table. "ab\ncd\n" gives 2 line ends, 4 characters and 3 rows starting at 0, 2
// and 4, the last one empty.
void CTextStore::Reindex() {
  if (!dirty_)
    return;
  rows_.clear();
  lineEnds_ = totalChars_ = 0;
  // The first row is there even without text, so RowCount is at least 1.
  rows_.push_back({list_.begin(), 0});
  for (ElementIt it = list_.begin(); it != End(); ++it) {
    totalChars_ += (*it)->Kind() == 0 ? (*it)->Length() : 0;
    if ((*it)->Kind() == 0 && (*it)->LineEnd()) {
      ++lineEnds_;
      rows_.push_back({std::next(it), totalChars_});
    }
  }
  dirty_ = false;
}

int CTextStore::RowCount() {
  Reindex();
  return static_cast<int>(rows_.size());
}

int CTextStore::LineEndCount() {
  Reindex();
  return lineEnds_;
}

int CTextStore::TotalChars() {
  Reindex();
  return totalChars_;
}

ElementIt CTextStore::RowStart(int row) {
  Reindex();
  if (row < 0 || row >= static_cast<int>(rows_.size()))
    return End();
  return rows_[static_cast<size_t>(row)].start;
}

// A row past the end gives the total, so that LongestRow can ask for the row after the last and
// get the last one's length by subtraction.
int CTextStore::RowCharStart(int row) {
  Reindex();
  if (row <= 0)
    return 0;
  if (row >= static_cast<int>(rows_.size()))
    return totalChars_;
  return rows_[static_cast<size_t>(row)].charStart;
}

std::string CTextStore::RowText(int row) {
  std::string text;
  for (ElementIt it = RowStart(row); it != End(); ++it) {
    if ((*it)->Kind() != 0)
      continue;
    text += static_cast<TextSegment *>(it->get())->Chars();
    if ((*it)->LineEnd())
      break;
  }
  return text;
}

int CTextStore::LongestRow() {
  int longest = 0;
  int count = RowCount();
  for (int row = 0; row < count; ++row)
    longest = std::max(longest, RowCharStart(row + 1) - RowCharStart(row));
  return longest;
}

void CTextStore::RowOfChar(int index, int &row, int &column) {
  Reindex();
  // Finds the first row that starts after the index and steps back by one. In "ab\ncd" index 3
  // gives row 1, column 1. Of several rows with the same start, empty ones included, the last is
  // taken.
  auto after = std::upper_bound(rows_.begin(), rows_.end(), index,
                                [](int value, const RowIndex &r) { return value < r.charStart; });
  row = static_cast<int>(after - rows_.begin()) - 1;
  if (row < 0)
    row = 0;
  // A row that ends where the next starts: an index at the end belongs to the earlier non-empty row.
  column = index - rows_[static_cast<size_t>(row)].charStart;
}

// The text without line ends, so an offset in it is the same number that RowCharStart and
// TextBetween use.
std::string CTextStore::FlatText() {
  std::string text;
  for (ElementIt it = list_.begin(); it != End(); ++it)
    if ((*it)->Kind() == 0)
      text += static_cast<TextSegment *>(it->get())->Chars();
  return text;
}

// Copies the characters from one position up to, but not including, the other, in either order,
// and puts the line ends back in. For "ab\ncd" 1 to 3 gives "b\nc".
std::string CTextStore::TextBetween(int from, int to) {
  if (from > to)
    std::swap(from, to);
  std::string text;
  int position = 0;
  for (ElementIt it = list_.begin(); it != End() && position <= to; ++it) {
    if ((*it)->Kind() != 0)
      continue;
    const std::string &chars = static_cast<TextSegment *>(it->get())->Chars();
    int length = static_cast<int>(chars.size());
    int a = std::max(from, position), b = std::min(to, position + length);
    if (a < b)
      text.append(chars, static_cast<size_t>(a - position), static_cast<size_t>(b - a));
    position += length;
    // Only a line end strictly inside the range counts: 0 to 2 in the same text gives "ab" with
    // nothing after it.
    if ((*it)->LineEnd() && position > from && position < to)
      text += '\n';
  }
  return text;
}

// Sets the range [start, end) of the word at the column. It is empty on a space or outside the
// row, and one character wide on punctuation. In "mov @ax,1" column 5 gives 4 to 7.
void CTextStore::WordAt(const std::string &row, int column, int &start, int &end) {
  start = end = column;
  if (column < 0 || column >= static_cast<int>(row.size()))
    return;
  // Takes an unsigned char because isalnum is undefined for negative values.
  auto word = [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '@'; };
  unsigned char c = static_cast<unsigned char>(row[static_cast<size_t>(column)]);
  if (c == ' ')
    return;
  if (!word(c)) {
    end = column + 1;
    return;
  }
  while (start > 0 && word(static_cast<unsigned char>(row[static_cast<size_t>(start - 1)])))
    --start;
  while (end < static_cast<int>(row.size()) &&
         word(static_cast<unsigned char>(row[static_cast<size_t>(end)])))
    ++end;
}

void CTextStore::RemoveFirstRows(int n) {
  Flush(true);
  if (n <= 0)
    return;
  // The last row is kept whatever n is: with 3 rows, 5 removes 2. A store with a single row loses
  // nothing.
  ElementIt to = RowStart(std::min(n, RowCount() - 1));
  list_.erase(list_.begin(), to);
  Changed();
}

void CTextStore::InsertStoreBeforeRow(CTextStore &other, int row) { InsertStoreBefore(other, RowStart(row)); }

// Moves the other store's content here, its pending text included, without copying. The other
// store gives it up and at must be a position in this one.
void CTextStore::InsertStoreBefore(CTextStore &other, ElementIt at) {
  other.Flush(true);
  ElementIt otherEnd = other.End();
  list_.splice(at, other.list_, other.list_.begin(), otherEnd);
  other.Changed();
  Changed();
}

// Returns the element that begins at the offset, cutting a segment in two if need be. An offset at
// or past the end gives the next element, and one of 0 or less gives the element itself.
ElementIt CTextStore::Split(ElementIt element, int offset) {
  if (offset <= 0 || (*element)->Kind() != 0 || element == End())
    return element;
  auto *segment = static_cast<TextSegment *>(element->get());
  if (offset >= segment->Length())
    return std::next(element);
  std::string tail = segment->Chars().substr(static_cast<size_t>(offset));
  bool lineEnd = segment->LineEnd();
  segment->MutableChars().resize(static_cast<size_t>(offset));
  // The line end belongs to the tail: "abcdef" cut at 2 leaves "ab" open, and "cdef" now ends the
  // line.
  segment->DropLineEnd();
  Changed();
  return list_.insert(std::next(element),
                      std::make_unique<TextSegment>(std::move(tail), lineEnd, segment->Attributes(), true));
}

// Cuts the last row at the column and appends the cut text to into, if given. For "abcdef" and
// column 4 the row keeps "abcd" and into gets "ef".
void CTextStore::TruncateLastRow(int column, std::string *into) {
  Flush(true);
  int last = RowCount() - 1;
  int passed = 0;
  ElementIt it = RowStart(last);
  while (it != End()) {
    int length = (*it)->Kind() == 0 ? (*it)->Length() : 0;
    // A segment that ends exactly at the column stays whole, and elements without text are passed
    // over until the cut.
    if (passed + length > column) {
      it = Split(it, column - passed);
      break;
    }
    passed += length;
    ++it;
  }
  while (it != End()) {
    if ((*it)->Kind() == 0 && into)
      *into += static_cast<TextSegment *>(it->get())->Chars();
    it = list_.erase(it);
  }
  Changed();
}

// Joins a row to the one before by clearing the line end of the nearest text segment in front,
// stepping over markers. Returns 0 when there is no such segment or its line is open.
int CTextStore::DropLineEndBefore(ElementIt element) {
  while (element != list_.begin()) {
    --element;
    if ((*element)->Kind() == 0) {
      if (!(*element)->LineEnd())
        return 0;
      static_cast<TextSegment *>(element->get())->DropLineEnd();
      Changed();
      return 1;
    }
  }
  return 0;
}

// ---- Find ----

namespace {

// Narrower than the test in WordAt, which also takes '@' as part of a word.
bool WordChar(unsigned char c) { return std::isalnum(c) || c == '_'; }

bool MatchesAt(const std::string &text, size_t at, const std::string &what, bool matchCase, bool wholeWord) {
  // Checked first, so the loop below can index the text freely.
  if (at + what.size() > text.size())
    return false;
  for (size_t i = 0; i < what.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(text[at + i]), b = static_cast<unsigned char>(what[i]);
    if (matchCase ? a != b : !PU_SameChar(a, b))
      return false;
  }
  if (wholeWord) {
    if (at > 0 && WordChar(static_cast<unsigned char>(text[at - 1])))
      return false;
    if (at + what.size() < text.size() && WordChar(static_cast<unsigned char>(text[at + what.size()])))
      return false;
  }
  return true;
}

} // namespace

// Looks for the text and returns its character position or -1, keeping the match in state so that
// the next call goes on from there. After a miss the state is cleared, and the next search starts
// at topRow again.
int FindInStore(CTextStore &store, FindState &state, const char *text, int length, bool forward,
                bool matchCase, bool wholeWord, bool wrap, int topRow) {
  std::string what = text ? (length < 0 ? std::string(text) : std::string(text, static_cast<size_t>(length)))
                          : std::string();
  std::string flat = store.FlatText();
  int found = -1;
  // Keeps last from becoming negative and an empty search text from matching everywhere.
  if (!what.empty() && what.size() <= flat.size()) {
    int last = static_cast<int>(flat.size() - what.size());
    int start;
    // After a match at 10 of length 3 the search goes on at 13 forward or at 9 backward, so the
    // same match is not found again at once.
    if (state.found)
      start = forward ? state.matchPos + state.matchLength : state.matchPos - 1;
    else
      start = forward ? store.RowCharStart(topRow) : store.RowCharStart(topRow) - 1;
    auto scan = [&](int from) {
      if (forward) {
        for (int at = std::max(from, 0); at <= last; ++at)
          if (MatchesAt(flat, static_cast<size_t>(at), what, matchCase, wholeWord))
            return at;
      } else {
        for (int at = std::min(from, last); at >= 0; --at)
          if (MatchesAt(flat, static_cast<size_t>(at), what, matchCase, wholeWord))
            return at;
      }
      return -1;
    };
    found = scan(start);
    // The second pass covers the whole text, so a lone match is found again when wrapping.
    if (found < 0 && wrap)
      found = scan(forward ? 0 : last);
  }
  if (found < 0) {
    state.found = false;
    return -1;
  }
  state.found = true;
  state.matchPos = found;
  state.matchLength = static_cast<int>(what.size());
  state.direction = forward ? 1 : 2;
  return found;
}

std::string FindCommand(const char *component, const std::string &text, bool forward, bool matchCase,
                        bool wholeWord) {
  std::string command = std::string(component ? component : "") + "<find \"";
  for (char c : text) {
    if (c == '\\' || c == '"')
      command += '\\';
    command += c;
  }
  command += '"';
  if (!forward)
    command += " ;B";
  if (matchCase)
    command += " ;MC";
  if (wholeWord)
    command += " ;WW";
  return command;
}
