/*
 * Keeps terminal text in a store whose last row may be an open input line, tracked by its start
 * column and caret column. Type edits that line, Write appends to it, and WriteAbove inserts
 * output before it. When the line ends, the input is closed before the handler receives the text,
 * so the handler can open a new one. Rows dropped by the cache are counted until TakeRemovedRows
 * is called.
 */
#include "debugger/windows/command/terminal.h"

#include <algorithm>

std::string TermModel::Normalise(const std::string &text, int &lineEnds) {
  std::string out;
  lineEnds = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is one line end: "a\r\nb\rc" becomes three rows with a count of 2.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
      out += '\n';
      ++lineEnds;
    } else {
      out += c;
    }
  }
  return out;
}

int TermModel::TakeRemovedRows() {
  int removed = removed_;
  removed_ = 0;
  return removed;
}

void TermModel::ApplyCache(int adding) {
  if (!limited || cacheSize < 1)
    return;
  int lineEnds = store_.LineEndCount();
  if (lineEnds + adding < cacheSize)
    return;
  // Runs before the text is added. With cacheSize 100, 99 line ends and 1 to add, one row goes and
  // 99 line ends remain afterwards. The minimum stops a large addition from removing more rows
  // than are complete.
  int remove = std::min(lineEnds, lineEnds + adding - (cacheSize - 1));
  if (remove <= 0)
    return;
  store_.RemoveFirstRows(remove);
  removed_ += remove;
}

std::string TermModel::InputText() {
  if (!inputOpen_)
    return std::string();
  std::string row = store_.RowText(store_.RowCount() - 1);
  // For a row "in>ver" with start 3 this gives "ver"; a row that ends at the start gives an empty
  // string.
  return inputStart_ < static_cast<int>(row.size()) ? row.substr(static_cast<size_t>(inputStart_))
                                                    : std::string();
}

int TermModel::CaretRow() {
  store_.Flush(true);
  return store_.RowCount() - 1;
}

int TermModel::CaretColumn() {
  if (inputOpen_)
    return inputPos_;
  return static_cast<int>(store_.RowText(CaretRow()).size());
}

void TermModel::OpenInput() {
  store_.Flush(true);
  inputOpen_ = true;
  inputStart_ = inputPos_ = static_cast<int>(store_.RowText(store_.RowCount() - 1).size());
}

void TermModel::HandOver() {
  std::string text = InputText();
  // Closed before the call because the handler may open the next input, which a later reset would
  // close again.
  inputOpen_ = false;
  inputStart_ = inputPos_ = 0;
  addedLineEnd_ = false;
  if (lineHandler_)
    lineHandler_(text);
}

void TermModel::AppendLineEnd() {
  ApplyCache(1);
  store_.AppendChar('\n');
  store_.Flush(true);
  addedLineEnd_ = false;
}

void TermModel::Write(const std::string &text) {
  int lineEnds = 0;
  std::string normal = Normalise(text, lineEnds);
  if (normal.empty())
    return;
  // Read before appending, since a line end in the new text makes another row the last one.
  std::string typedSoFar = InputText();
  ApplyCache(lineEnds);
  store_.AppendText(normal.c_str(), static_cast<int>(normal.size()));
  store_.Flush(true);
  if (lineEnds) {
    addedLineEnd_ = false;
    if (inputOpen_) {
      inputOpen_ = false;
      inputStart_ = inputPos_ = 0;
      // With "ve" typed and "r\nx" written, the handler gets "ver"; the rest stays in the store as
      // plain text.
      std::string handed = typedSoFar + normal.substr(0, normal.find('\n'));
      if (lineHandler_)
        lineHandler_(handed);
    }
  } else if (inputOpen_) {
    inputPos_ += static_cast<int>(normal.size());
  }
}

void TermModel::WriteAbove(const std::string &text) {
  if (!inputOpen_) {
    Write(text);
    return;
  }
  int lineEnds = 0;
  std::string normal = Normalise(text, lineEnds);
  if (normal.empty())
    return;
  store_.Flush(true);
  CTextStore block;
  block.SetDefaultAttributes(store_.CurrentAttributes());
  block.ResetAttributes();
  block.AppendText(normal.c_str(), static_cast<int>(normal.size()));
  bool endsLine = normal.back() == '\n';
  // Text without a line end gets a temporary one to keep it off the input row. The next call drops
  // it, so "ab" followed by "cd\n" forms the row "abcd", and that second call adds no line end in
  // total.
  if (!endsLine) {
    block.AppendChar('\n');
    ++lineEnds;
  }
  int adding = lineEnds - (addedLineEnd_ ? 1 : 0);
  ApplyCache(adding);
  // Looked up after ApplyCache, because removing rows changes the row numbers.
  ElementIt inputRow = store_.RowStart(store_.RowCount() - 1);
  if (addedLineEnd_)
    store_.DropLineEndBefore(inputRow);
  store_.InsertStoreBefore(block, inputRow);
  addedLineEnd_ = !endsLine;
}

void TermModel::ReplaceInput(const char *text) {
  if (!inputOpen_)
    return;
  store_.TruncateLastRow(inputStart_);
  std::string t = text ? text : "";
  // The input line holds one line: a line end in the text ends it there.
  size_t end = t.find_first_of("\r\n");
  if (end != std::string::npos)
    t.erase(end);
  if (!t.empty()) {
    TextAttributes saved = store_.CurrentAttributes();
    TextAttributes input = saved;
    input.text = inputColour_;
    store_.SetCurrentAttributes(input);
    store_.AppendText(t.c_str(), static_cast<int>(t.size()));
    store_.Flush(true);
    store_.SetCurrentAttributes(saved);
  }
  inputPos_ = inputStart_ + static_cast<int>(t.size());
}

COLORREF TermModel::SetColour(COLORREF colour) {
  // Flushed first so that text still pending keeps the old colour.
  store_.Flush(true);
  TextAttributes attributes = store_.CurrentAttributes();
  COLORREF previous = attributes.text;
  attributes.text = colour;
  store_.SetCurrentAttributes(attributes);
  return previous;
}

void TermModel::Type(unsigned char c) {
  if (c == '\r') {
    if (localEcho) {
      // Read before the line end is added, which would leave an empty last row.
      std::string typed = InputText();
      AppendLineEnd();
      if (inputOpen_) {
        inputOpen_ = false;
        inputStart_ = inputPos_ = 0;
        if (lineHandler_)
          lineHandler_(typed);
        return;
      }
    } else if (inputOpen_) {
      HandOver();
      return;
    }
    if (charHandler_)
      charHandler_(c);
    return;
  }
  if (c == '\b') {
    // Stops at the input's start, so the prompt cannot be erased.
    if (localEcho && inputOpen_ && inputPos_ > inputStart_) {
      store_.TruncateLastRow(inputPos_ - 1);
      --inputPos_;
    }
    if (!inputOpen_ && charHandler_)
      charHandler_(c);
    return;
  }
  if (c < 0x20 || c == 0x7F)
    return;
  if (localEcho) {
    TextAttributes saved = store_.CurrentAttributes();
    TextAttributes input = saved;
    if (inputOpen_)
      input.text = inputColour_;
    store_.SetCurrentAttributes(input);
    store_.AppendChar(static_cast<char>(c));
    store_.Flush(true);
    store_.SetCurrentAttributes(saved);
    if (inputOpen_)
      ++inputPos_;
  }
  if (!inputOpen_ && charHandler_)
    charHandler_(c);
}

void TermModel::Entry(unsigned char c) {
  // The LF of a CR LF pair is swallowed even when the two arrive in separate calls, so the pair
  // counts as one Enter. A lone LF is passed on as CR.
  if (c == '\n' && crSeen_) {
    crSeen_ = false;
    return;
  }
  crSeen_ = c == '\r';
  bool echo = localEcho;
  // Type edits the input line only with echo on, so it is forced on for this character and then
  // restored.
  localEcho = true;
  Type(c == '\n' ? '\r' : c);
  localEcho = echo;
}
