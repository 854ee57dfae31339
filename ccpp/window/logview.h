// The message log of the main window: every line the tool prints, each remembering the numbered message it
// belongs to, so that the user can open the message's file at its line, ask for help on it or copy it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "COMMON/ui.h"

// One printed message: number (-1 for plain text), kind, where it points and its text.
struct MessageContext {
  int32_t number = -1;
  int kind = 0;
  std::string file;
  int32_t line = 0;
  int32_t column = 0;
  int32_t position = 0;
  std::string text;
};

struct LogLine {
  std::string text;
  // The message that was being printed when the line was added; a record lives while it is being printed
  // or a line refers to it.
  std::shared_ptr<const MessageContext> context;
};

// What the context menu and the help need to know about one line.
struct LineContext {
  bool exists = false; // a line is there
  int32_t number = -1; // message number, -1 without a message record
  std::shared_ptr<const MessageContext> record;
  std::string file; // the record's file as a full path, quoted when it holds a blank or a quote
  int32_t line = 0;
  std::string messageText;
  std::string lineText;
};

class LogModel {
public:
  // Adds tool output: CR LF becomes LF, a tab two blanks; text without a newline waits for one.
  void AppendText(std::string_view text);
  void AddLine(const std::string &text);
  // Drops every line. Messages being printed keep their records for the lines still to come.
  void Clear();
  void PushMessageContext(const UiMessageContext &context);
  void PopMessageContext();

  size_t size() const { return lines_.size(); }
  const LogLine &line(size_t index) const { return lines_[index]; }
  const std::string &pending() const { return pending_; }
  size_t openMessages() const { return stack_.size(); }
  // The context of line `index` (nothing there when out of range).
  LineContext ContextAt(long index) const;

  // Called after a line was added, and after the log was cleared.
  std::function<void(size_t index)> onLineAdded;
  std::function<void()> onCleared;

private:
  std::vector<LogLine> lines_;
  std::vector<std::shared_ptr<const MessageContext>> stack_;
  std::string pending_;
};

// The file name as an editor command gets it for %f: the full path, in double quotes when it holds a blank or
// a double quote.
std::string QuotedFullPath(const std::string &file);
// The full path of a file name (the name as given when it cannot be made).
std::string FullPath(const std::string &file);
