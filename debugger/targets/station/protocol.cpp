#include "debugger/targets/station/protocol.h"

#include "debugger/base/dispatch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace kobrin {

namespace {
constexpr size_t kTextLimit = 2047;
constexpr size_t kPiece = 511;
} // namespace

void ProtocolWrite(const char *text) {
  std::string rest = text ? text : "";
  if (rest.size() > kTextLimit)
    rest.resize(kTextLimit);
  size_t at = 0;
  // An empty text is still one call; every piece but the last holds kPiece characters.
  do {
    std::string piece = rest.substr(at, kPiece);
    DisplayString(piece.c_str(), 0);
    at += kPiece;
  } while (at < rest.size());
}

int ProtocolPrintf(const char *format, ...) {
  char text[kTextLimit + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ProtocolWrite(text);
  return 0;
}

} // namespace kobrin
