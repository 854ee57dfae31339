/*
 * Keeps a bounded history of command lines with a browse position, and offers stateless helpers
 * that turn names, columns, requests, paths and typed numbers into values or text. Add puts the
 * browse position on the newest line, so the position is valid whenever the history is not empty.
 * A refusal comes back as false or an empty string.
 */
#include "debugger/windows/command/cmdlogic.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "debugger/base/argreaders.h"

void CommandHistory::Add(const std::string &line) {
  lines_.push_back(line);
  if (lines_.size() > kMaxLines)
    lines_.pop_front();
  position_ = static_cast<int>(lines_.size()) - 1;
}

std::string CommandHistory::Older(bool fresh) {
  if (lines_.empty())
    return std::string();
  // With lines a, b, c, a fresh call gives c without moving; the following calls give b, then a,
  // and stay at a.
  if (!fresh && position_ > 0)
    --position_;
  return lines_[static_cast<size_t>(position_)];
}

std::string CommandHistory::Newer() {
  if (lines_.empty())
    return std::string();
  if (position_ + 1 < static_cast<int>(lines_.size()))
    ++position_;
  return lines_[static_cast<size_t>(position_)];
}

std::string CommandHistory::Newest() {
  if (lines_.empty())
    return std::string();
  position_ = static_cast<int>(lines_.size()) - 1;
  return lines_.back();
}

bool WriteColourByName(const char *name, COLORREF &colour) {
  // A COLORREF holds red in its low byte and blue in its third, so 0x0000FF is light red and
  // 0xFF0000 light blue.
  static const struct {
    const char *name;
    COLORREF value;
  } kColours[] = {
      {"BLACK", 0x000000},     {"GREY", 0x808080},      {"LIGHTGREY", 0xC0C0C0},  {"WHITE", 0xFFFFFF},
      {"RED", 0x000080},       {"YELLOW", 0x008080},    {"BLUE", 0x800000},       {"CYAN", 0x808000},
      {"GREEN", 0x008000},     {"PURPLE", 0x800080},    {"LIGHTRED", 0x0000FF},   {"LIGHTYELLOW", 0x00FFFF},
      {"LIGHTBLUE", 0xFF0000}, {"LIGHTCYAN", 0xFFFF00}, {"LIGHTGREEN", 0x00FF00}, {"LIGHTPURPLE", 0xFF00FF},
  };
  if (!name)
    return false;
  for (const auto &entry : kColours)
    if (DSC_Same(name, entry.name)) {
      colour = entry.value;
      return true;
    }
  return false;
}

std::string CaretLine(int column) {
  if (column < 1 || column > 119)
    return std::string();
  return std::string(static_cast<size_t>(column + 3), ' ') + "^\n";
}

std::string RequestDisplayText(int request, const Argument &arg) {
  char text[64] = "";
  // The second value is an exclusive end: 5 and 10 print as 5..9. Subtracting in unsigned
  // arithmetic avoids signed overflow at the lowest integer.
  uint32_t first = static_cast<uint32_t>(arg.first), end = static_cast<uint32_t>(arg.second);
  switch (request) {
  case REQ_SPC:
    std::snprintf(text, sizeof text, "%#x", first);
    break;
  case REQ_SRANGE:
    std::snprintf(text, sizeof text, "%d..%d", arg.first, static_cast<int32_t>(end - 1u));
    break;
  case REQ_SMEM:
    std::snprintf(text, sizeof text, "%#x..%#x", first, end - 1u);
    break;
  case REQ_WRITE:
    std::snprintf(text, sizeof text, "%d", arg.first);
    break;
  default:
    break;
  }
  return text;
}

std::string ExecuteFileLine(const std::string &path) {
  if (path.find_first_of(" \t;") != std::string::npos)
    return "call \"" + path + "\"";
  return "call " + path;
}

bool CacheSizeAccepts(bool limited, const std::string &text, int &value) {
  if (!limited)
    return true;
  const char *start = text.c_str();
  while (*start == ' ')
    ++start;
  if (!*start)
    return false;
  // strtol sets errno on overflow but does not clear it, so an older error would reject a good
  // number.
  errno = 0;
  char *end = nullptr;
  long number = std::strtol(start, &end, 10);
  while (end && *end == ' ')
    ++end;
  // "500 " passes, while "12x" stops at x and fails. A refused text leaves value untouched.
  if (errno || !end || *end || number < 10 || number > 1000000)
    return false;
  value = static_cast<int>(number);
  return true;
}
