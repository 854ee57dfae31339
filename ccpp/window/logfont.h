// The log's font as the configuration keeps it (WindowFont): height, weight, italic flag and face name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct LogFontDesc {
  int32_t height = -12; // negative: a character height in pixels
  int32_t weight = 0;   // 0: the default weight, else 100 to 900
  uint8_t italic = 0;
  std::string face = "Courier New";
  bool operator==(const LogFontDesc &) const = default;
};

// The start-up font: 9-point "Courier New".
LogFontDesc DefaultLogFont();
// Reads "height,weight,italic,face"; the face is the rest after the third comma, blanks included, at most 32
// characters (31 taken), and nothing but blanks may follow them. Nothing when the text is not valid.
std::optional<LogFontDesc> ParseWindowFont(const std::string &text);
// "%ld,%ld,%d,%-32s" with the italic flag as a byte, blanks at the right removed.
std::string FormatWindowFont(const LogFontDesc &font);
