// The command window's rules without windows: the history of command lines, the colour names of WRITE,
// the caret line under an error, the texts of dropped requests, the line that Execute File submits and
// the check of the cache-size dialog.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "debugger/base/context.h"

// The last command lines, oldest first, at most 10.
class CommandHistory {
public:
  static constexpr size_t kMaxLines = 10;
  void Add(const std::string &line);
  bool Empty() const { return lines_.empty(); }
  // The line at the browse position after a move: Up (unless the fresh flag says the newest is to be
  // shown first), Down, or F3 (the newest). Empty when the history is.
  std::string Older(bool fresh);
  std::string Newer();
  std::string Newest();
  int Position() const { return position_; }
  const std::deque<std::string> &Lines() const { return lines_; }

private:
  std::deque<std::string> lines_;
  int position_ = -1;
};

// The colour of a WRITE colour name (any case); false for a name not in the table.
bool WriteColourByName(const char *name, COLORREF &colour);

// The caret line under the failing column of a typed line (behind the three-character prompt), or empty
// when the column lies outside 1 to 119.
std::string CaretLine(int column);

// What a dropped request writes into the window; empty for requests that write nothing.
std::string RequestDisplayText(int request, const Argument &arg);

// The line Execute File submits for a path: call "<path>" with the path in double quotes when it holds a
// blank, a tab or ';', else call <path>.
std::string ExecuteFileLine(const std::string &path);

// The cache-size dialog's check: with the box checked the number must be 10 to 1000000; unchecked any
// text passes. True when accepted; `value` gets the number when one was read.
bool CacheSizeAccepts(bool limited, const std::string &text, int &value);

constexpr COLORREF kOutputColour = 0x000000;
constexpr COLORREF kErrorColour = 0x0000FF;
constexpr COLORREF kNoticeColour = 0x008000;
constexpr COLORREF kInputColour = 0xFF0000;
constexpr const char *kPrompt = "in>";
