// The text of the text views: a store of short segments (at most 64 characters each) that carry their font
// and colours, with embedded elements such as fold markers between them. Every byte is one character
// (Latin-1), so that selections, searches and columns count alike. A row is the run of elements up to and
// including a segment that ends a line; the elements after the last line end form the last row.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

using COLORREF = uint32_t;

struct TextAttributes {
  const void *font = nullptr; // the platform font
  COLORREF text = 0;
  COLORREF background = 0xFFFFFF;
  bool operator==(const TextAttributes &other) const = default;
};

class TextElement;
class CTextStore;
using ElementList = std::list<std::unique_ptr<TextElement>>;
using ElementIt = ElementList::iterator;

constexpr int kSegmentMax = 64;

// What an embedded element draws into: the text view's painter.
class TextPainter;

class TextElement {
public:
  explicit TextElement(int kind) : kind_(kind) {}
  virtual ~TextElement() = default;
  int Kind() const { return kind_; }

  // Text segments only; the plain element refuses.
  virtual int Insert(int index, const char *text, int count) { return 0; }
  virtual int Remove(int index, int count, std::string *into) { return -1; }
  virtual int Length() const { return 0; }
  virtual bool LineEnd() const { return false; }

  // Embedded elements: the width for a column width and row height, drawing into a square cell, the
  // action of a double-click, and what they stand for.
  virtual int Width(int columnWidth, int rowHeight) const { return 0; }
  virtual void Draw(TextPainter &painter, int x, int y, int side) const {}
  virtual void Act(CTextStore &store) {}
  virtual int HiddenLines() const { return 0; }
  virtual int HiddenChars() const { return 0; }

private:
  int kind_;
};

class TextSegment : public TextElement {
public:
  TextSegment(std::string chars, bool lineEnd, const TextAttributes &attributes, bool growable);

  // Refused (0) when the result would reach 64 characters or the index is past the end; 1 when inserted.
  int Insert(int index, const char *text, int count) override;
  // Refused (-1) when the range passes the end; else the characters removed.
  int Remove(int index, int count, std::string *into) override;
  int Length() const override { return static_cast<int>(chars_.size()); }
  bool LineEnd() const override { return lineEnd_; }
  void DropLineEnd() { lineEnd_ = false; }
  void SetLineEnd() { lineEnd_ = true; }
  void MakeGrowable() { growable_ = true; }
  bool Growable() const { return growable_; }

  const std::string &Chars() const { return chars_; }
  std::string &MutableChars() { return chars_; }
  const TextAttributes &Attributes() const { return attributes_; }
  void SetAttributes(const TextAttributes &attributes) { attributes_ = attributes; }

private:
  std::string chars_; // without the line end
  bool lineEnd_;
  TextAttributes attributes_;
  bool growable_;
};

// The embedded element that folds the text between a start marker and its end marker.
class FoldMarker : public TextElement {
public:
  enum State { FOLDED = 1, OPEN = 2, END = 3 };
  explicit FoldMarker(State state) : TextElement(-1), state_(state) {}
  // Makes a start marker and its end marker partners of one another.
  static void Pair(FoldMarker *start, FoldMarker *end);

  State GetState() const { return state_; }
  FoldMarker *Partner() const { return partner_; }
  // An open start marker folds, a folded one opens; an end marker folds its start marker. 1 when done.
  int Toggle(CTextStore &store);
  // Counts the hidden lines (segments that end a line, plus nested folded markers' lines), characters and
  // the characters after the last hidden line end.
  void Recount();

  int Width(int columnWidth, int rowHeight) const override;
  void Draw(TextPainter &painter, int x, int y, int side) const override;
  void Act(CTextStore &store) override { Toggle(store); }
  int HiddenLines() const override { return hiddenLines_; }
  int HiddenChars() const override { return hiddenChars_; }
  int CharsAfterLastLineEnd() const { return tailChars_; }
  const ElementList &Hidden() const { return hidden_; }

private:
  State state_;
  FoldMarker *partner_ = nullptr;
  ElementList hidden_;
  int hiddenLines_ = 0;
  int hiddenChars_ = 0;
  int tailChars_ = 0;
};

// A place in the store: an element and a character offset in it.
struct TextPos {
  ElementIt element;
  int offset = 0;
};

class CTextStore {
public:
  CTextStore();
  // Frees every element and starts again with an empty store.
  void Clear();

  void SetDefaultAttributes(const TextAttributes &attributes) { defaults_ = attributes; }
  const TextAttributes &DefaultAttributes() const { return defaults_; }
  void SetCurrentAttributes(const TextAttributes &attributes) { current_ = attributes; }
  const TextAttributes &CurrentAttributes() const { return current_; }
  void ResetAttributes() { current_ = defaults_; }

  // Appending goes through the pending buffer; Flush moves it into the list.
  void AppendChar(char c);
  void AppendText(const char *text, int length = -1);
  void Flush(bool merge);
  // Appends an element (an embedded one) after the pending text.
  TextElement *AppendElement(std::unique_ptr<TextElement> element);

  ElementList &Elements() { return list_; }
  const ElementList &Elements() const { return list_; }
  // The end sentinel: an empty segment that every walk stops at.
  ElementIt End() { return std::prev(list_.end()); }
  ElementIt Begin() { return list_.begin(); }
  ElementIt Find(const TextElement *element);

  // Rows (display lines); the last row is the one after the last line end.
  int RowCount();
  int LineEndCount();
  ElementIt RowStart(int row);
  // The characters of a row (embedded elements add none), without the line end.
  std::string RowText(int row);
  // The widest row in characters.
  int LongestRow();
  // The character index (line ends not counted, embedded elements skipped) where the row starts.
  int RowCharStart(int row);
  // Row and column of a character index.
  void RowOfChar(int index, int &row, int &column);
  // All characters, line ends not counted; what Find searches.
  std::string FlatText();
  // The text between two character indexes with a newline at each row end passed.
  std::string TextBetween(int from, int to);
  // The word at a column of a row: [start, end) columns; empty on a blank.
  static void WordAt(const std::string &row, int column, int &start, int &end);

  // Terminal operations.
  // Removes the first n rows (all their elements).
  void RemoveFirstRows(int n);
  // Moves the other store's elements (its pending text flushed) before the first element of the row.
  void InsertStoreBeforeRow(CTextStore &other, int row);
  void InsertStoreBefore(CTextStore &other, ElementIt at);
  // Removes the characters of the last row from its column on; the text removed goes to `into`.
  void TruncateLastRow(int column, std::string *into = nullptr);
  // Splits the element at a character offset: the tail becomes a new segment with the same attributes in
  // a growable buffer, the head loses its line end. The new element, or the element itself at offset 0.
  ElementIt Split(ElementIt element, int offset);
  // Clears the line end of the last segment before the element; 1 when there was one.
  int DropLineEndBefore(ElementIt element);
  int TotalChars();

  // Called after every change so that cached rows are taken again.
  void Changed() { dirty_ = true; }

private:
  struct RowIndex {
    ElementIt start;
    int charStart;
  };
  void Reindex();

  TextAttributes defaults_;
  TextAttributes current_;
  ElementList list_;
  std::string pending_;
  TextAttributes pendingAttributes_;
  bool dirty_ = true;
  std::vector<RowIndex> rows_;
  int lineEnds_ = 0;
  int totalChars_ = 0;
};

// The search over a store: the state of the last search and the search itself.
struct FindState {
  int direction = 0; // of the last successful search: 0 none, 1 forward, 2 backward
  bool found = false;
  int matchPos = 0;
  int matchLength = 0;
};

// Searches `text` (length -1: all of it) from the last match, or from the top row's start; with wrap, a
// second round from the start (forward) or the end (backward). Answers the match position or -1 (and the
// state forgets its last match).
int FindInStore(CTextStore &store, FindState &state, const char *text, int length, bool forward,
                bool matchCase, bool wholeWord, bool wrap, int topRow);
// The command that records a search: <component><find "<text>"[ ;B][ ;MC][ ;WW], with a backslash
// before each backslash and double quote.
std::string FindCommand(const char *component, const std::string &text, bool forward, bool matchCase,
                        bool wholeWord);
