#include "ccpp/window/commandbar.h"

#include <cerrno>
#include <cstdlib>

#include "ccpp/settings.h"
#include "platform/system.h"

bool AddToHistory(std::vector<std::string> &history, const std::string &text) {
  std::string line = TrimBlanks(text);
  if (line.empty())
    return false;
  for (size_t i = 0; i < history.size(); ++i) {
    if (PLAT_EqualNoCase(history[i], line)) {
      history.erase(history.begin() + static_cast<long>(i));
      break;
    }
  }
  history.insert(history.begin(), line);
  if (history.size() > kHistoryEntries)
    history.pop_back();
  return true;
}

int CommandBoxWidth(int frameWidth, int otherButtonsWidth, bool floating) {
  if (floating)
    return 300;
  int width = frameWidth - otherButtonsWidth;
  return width > 100 ? width : 100;
}

std::optional<WindowPlacement> ParseWindowPos(const std::string &text) {
  long long n[10];
  const char *p = text.c_str();
  for (int i = 0; i < 10; ++i) {
    if (i > 0) {
      while (*p == ' ' || *p == '\t')
        ++p;
      if (*p != ',')
        return std::nullopt;
      ++p;
    }
    char *end = nullptr;
    errno = 0;
    n[i] = std::strtoll(p, &end, 10);
    if (end == p || errno != 0)
      return std::nullopt;
    p = end;
  }
  WindowPlacement w;
  w.flags = static_cast<uint32_t>(n[0]);
  w.showCommand = static_cast<uint32_t>(n[1]);
  int32_t *fields[] = {&w.minX, &w.minY, &w.maxX, &w.maxY, &w.left, &w.top, &w.right, &w.bottom};
  for (int i = 0; i < 8; ++i)
    *fields[i] = static_cast<int32_t>(n[i + 2]);
  return w;
}

std::string FormatWindowPos(const WindowPlacement &w) {
  std::string out = std::to_string(w.flags) + ',' + std::to_string(w.showCommand);
  for (int32_t v : {w.minX, w.minY, w.maxX, w.maxY, w.left, w.top, w.right, w.bottom})
    out += ',' + std::to_string(v);
  return out;
}

std::optional<uint32_t> ShowCommandForMode(int windowMode, uint32_t stored) {
  switch (windowMode) {
  case 0:
    return stored;
  case 1:
  case 2:
    return SHOW_MIN_NO_ACTIVE;
  case 3:
    return SHOW_MAXIMIZED;
  case 4:
    return SHOW_NORMAL;
  default:
    return std::nullopt;
  }
}
