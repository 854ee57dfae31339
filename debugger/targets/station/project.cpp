/*
 * Keeps settings as text under one current section name, which each read and write here uses until
 * it is changed. The number, hex and formatted writers all end in the one string writer, and
 * numbers are read back through the string reader and ParseLong.
 */
#include "debugger/targets/station/project.h"

#include "debugger/base/context.h"
#include "platform/profile.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace kobrin {

namespace {
std::string gSection = "Norvane Tarsk";
}

void SetProjectSection(const char *name) { gSection = std::string(name ? name : "").substr(0, 64); }
// The pointer holds only until the next SetProjectSection, which may reallocate the string.
const char *ProjectSection() { return gSection.c_str(); }

int ReadProjectString(const char *key, std::string *out) {
  *out = PRF_TextGetString(WN_ProjectSettingsText(), gSection.c_str(), key, "");
  return static_cast<int>(out->size());
}

void WriteProjectString(const char *key, const char *text) {
  // Through the session's writer, which tells the user when project.ini cannot be written.
  WN_WriteProjectString(gSection.c_str(), key, 0, text);
}

bool ParseLong(const char *text, int32_t *value) {
  char *end = nullptr;
  // Parsing in 64 bits lets 0xFFFFFFFF, as WriteProjectHex writes it, come back as -1 with the
  // same 32 bits. Text after the number is ignored.
  long long v = std::strtoll(text, &end, 0);
  if (end == text)
    return false;
  *value = static_cast<int32_t>(v);
  return true;
}

int32_t ReadProjectNumber(const char *key, int32_t def) {
  std::string text;
  ReadProjectString(key, &text);
  // Eleven characters just hold -2147483648.
  text = text.substr(0, 11);
  int32_t value = def;
  if (!ParseLong(text.c_str(), &value))
    return def;
  return value;
}

void WriteProjectNumber(const char *key, int32_t value) {
  WriteProjectString(key, std::to_string(value).c_str());
}

void WriteProjectHex(const char *key, uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  WriteProjectString(key, text);
}

void WriteProjectFormatted(const char *key, const char *format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 1023 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  WriteProjectString(key, text);
}

} // namespace kobrin
