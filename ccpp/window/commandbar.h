// The tool bar's command-line box and the window placement that the configuration keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr size_t kHistoryEntries = 15;
inline constexpr int kCommandLineLength = 1024;

// Adds a command line to the history: trimmed, an entry equal to it without regard to letter case goes,
// the line becomes the first entry and the oldest beyond 15 is dropped. A blank line is not added; answers
// whether it was.
bool AddToHistory(std::vector<std::string> &history, const std::string &text);

// Width of the command-line box: the frame's client width less the other buttons when that leaves more than
// 100 pixels, else 100; a floating bar gives the box 300 pixels.
int CommandBoxWidth(int frameWidth, int otherButtonsWidth, bool floating);

// Show commands of a placement.
enum : uint32_t {
  SHOW_NORMAL = 1,
  SHOW_MINIMIZED = 2,
  SHOW_MAXIMIZED = 3,
  SHOW_MIN_NO_ACTIVE = 7,
};

// The window placement as WindowPos keeps it: flags, show command, minimized and maximized positions and the
// normal rectangle.
struct WindowPlacement {
  uint32_t flags = 0;
  uint32_t showCommand = SHOW_NORMAL;
  int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WindowPlacement &) const = default;
};

// Reads "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d"; nothing unless all ten numbers are there.
std::optional<WindowPlacement> ParseWindowPos(const std::string &text);
std::string FormatWindowPos(const WindowPlacement &placement);

// The show command of the first activation: the stored one, or what the linker's window mode asks
// (0 stored, 1 and 2 minimized without activation, 3 maximized, 4 normal; nothing for any other mode).
std::optional<uint32_t> ShowCommandForMode(int windowMode, uint32_t stored);
