#include "ccpp/window/logview.h"

#include <filesystem>

void LogModel::AppendText(std::string_view text) {
  pending_ += text;
  std::string cleaned;
  cleaned.reserve(pending_.size());
  for (size_t i = 0; i < pending_.size(); ++i) {
    char c = pending_[i];
    if (c == '\r' && i + 1 < pending_.size() && pending_[i + 1] == '\n')
      continue;
    if (c == '\t')
      cleaned += "  ";
    else
      cleaned += c;
  }
  pending_.swap(cleaned);
  size_t start = 0;
  for (size_t nl = pending_.find('\n'); nl != std::string::npos; nl = pending_.find('\n', start)) {
    AddLine(pending_.substr(start, nl - start));
    start = nl + 1;
  }
  pending_.erase(0, start);
}

void LogModel::AddLine(const std::string &text) {
  lines_.push_back({text, stack_.empty() ? nullptr : stack_.back()});
  if (onLineAdded)
    onLineAdded(lines_.size() - 1);
}

void LogModel::Clear() {
  lines_.clear();
  if (onCleared)
    onCleared();
}

void LogModel::PushMessageContext(const UiMessageContext &c) {
  auto record = std::make_shared<MessageContext>();
  record->number = c.number;
  record->kind = c.kind;
  record->file = std::string(c.file);
  record->line = c.line;
  record->column = c.column;
  record->position = c.position;
  record->text = std::string(c.text);
  stack_.push_back(std::move(record));
}

void LogModel::PopMessageContext() {
  if (!stack_.empty())
    stack_.pop_back();
}

LineContext LogModel::ContextAt(long index) const {
  LineContext c;
  if (index < 0 || static_cast<size_t>(index) >= lines_.size())
    return c;
  const LogLine &l = lines_[static_cast<size_t>(index)];
  c.exists = true;
  c.lineText = l.text;
  c.record = l.context;
  if (l.context) {
    c.number = l.context->number;
    c.line = l.context->line;
    c.messageText = l.context->text;
    if (!l.context->file.empty())
      c.file = QuotedFullPath(l.context->file);
  }
  return c;
}

std::string FullPath(const std::string &file) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(file, ec);
  return ec ? file : p.lexically_normal().string();
}

std::string QuotedFullPath(const std::string &file) {
  std::string full = FullPath(file);
  if (full.find_first_of(" \"") != std::string::npos)
    return "\"" + full + "\"";
  return full;
}
