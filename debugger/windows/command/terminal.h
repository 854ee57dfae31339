// The terminal on a line store: coloured output appended at the end, an input line after the last output
// with typed characters echoed into it, Enter handing the line to a handler, output that arrives while a
// line is typed put above it, and a limit on the number of lines kept. Positions are columns of the last
// row, which always holds the input line.
#pragma once

#include <functional>
#include <string>

#include "debugger/windows/common/textstore.h"

class TermModel {
public:
  explicit TermModel(CTextStore &store) : store_(store) {}

  // Output at the end (a CR, a LF or the pair CR LF is one line end). While the input is open, text
  // without a line end joins the input line; a line end hands the input so far over.
  void Write(const std::string &text);
  // Output above the open input line (at the end when none is open). Consecutive blocks read as one
  // stream; the input line keeps a row of its own.
  void WriteAbove(const std::string &text);
  // The input line begins at the end of the store.
  void OpenInput();
  // Replaces the input line's text (null or empty empties it).
  void ReplaceInput(const char *text);
  // The colour of the output that follows; answers the previous one.
  COLORREF SetColour(COLORREF colour);
  COLORREF Colour() const { return store_.CurrentAttributes().text; }
  void SetInputColour(COLORREF colour) { inputColour_ = colour; }

  // A typed character (printable, Carriage Return or Backspace; others are ignored).
  void Type(unsigned char c);
  // The document's character entry: CR enters a line end, a LF right after it nothing, any other LF a line
  // end, any other character itself.
  void Entry(unsigned char c);

  void SetLineHandler(std::function<void(const std::string &)> handler) { lineHandler_ = std::move(handler); }
  void SetCharHandler(std::function<void(unsigned char)> handler) { charHandler_ = std::move(handler); }
  bool localEcho = true;

  bool InputOpen() const { return inputOpen_; }
  int InputStart() const { return inputStart_; }
  int InputPosition() const { return inputPos_; }
  std::string InputText();
  // The caret: the last row, at the input position (or at the end of the row when no input is open).
  int CaretRow();
  int CaretColumn();

  // The line cache.
  bool limited = true;
  int cacheSize = 1000;
  // Rows removed from the top by the line cache since the last call.
  int TakeRemovedRows();

private:
  // Removes the oldest rows so that `adding` more line ends leave the cache size minus 1 of them.
  void ApplyCache(int adding);
  void AppendLineEnd();
  void HandOver();
  static std::string Normalise(const std::string &text, int &lineEnds);

  CTextStore &store_;
  bool inputOpen_ = false;
  int inputStart_ = 0;
  int inputPos_ = 0;
  bool crSeen_ = false;
  bool addedLineEnd_ = false; // the last block above the input line got a line end of its own
  COLORREF inputColour_ = 0;
  int removed_ = 0;
  std::function<void(const std::string &)> lineHandler_;
  std::function<void(unsigned char)> charHandler_;
};
