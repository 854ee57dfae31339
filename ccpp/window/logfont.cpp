#include "ccpp/window/logfont.h"

#include <cerrno>
#include <cstdlib>

namespace {

// One number as the C library's scanner reads it (leading white space, sign, digits).
bool ReadNumber(const char *&p, long long &value) {
  char *end = nullptr;
  errno = 0;
  value = std::strtoll(p, &end, 10);
  if (end == p || errno != 0)
    return false;
  p = end;
  return true;
}

} // namespace

LogFontDesc DefaultLogFont() { return LogFontDesc{}; }

std::optional<LogFontDesc> ParseWindowFont(const std::string &text) {
  const char *p = text.c_str();
  long long height = 0, weight = 0, italic = 0;
  if (!ReadNumber(p, height) || *p++ != ',' || !ReadNumber(p, weight) || *p++ != ',' ||
      !ReadNumber(p, italic) || *p++ != ',')
    return std::nullopt;
  std::string rest = p;
  if (rest.empty())
    return std::nullopt;
  std::string face = rest.substr(0, 32);
  if (rest.size() > 32 && rest.find_first_not_of(" \t\r\n", 32) != std::string::npos)
    return std::nullopt;
  LogFontDesc font;
  font.height = static_cast<int32_t>(height);
  font.weight = static_cast<int32_t>(weight);
  font.italic = static_cast<uint8_t>(italic & 0xFF);
  font.face = face.substr(0, 31);
  return font;
}

std::string FormatWindowFont(const LogFontDesc &font) {
  std::string face = font.face;
  if (face.size() < 32)
    face.append(32 - face.size(), ' ');
  std::string text = std::to_string(font.height) + "," + std::to_string(font.weight) + "," +
                     std::to_string(static_cast<unsigned>(font.italic)) + "," + face;
  size_t end = text.find_last_not_of(' ');
  return text.substr(0, end + 1);
}
