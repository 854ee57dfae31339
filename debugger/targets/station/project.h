// The station target's section of the project file and the environment keys it reads.
#pragma once

#include <cstdint>
#include <string>

namespace kobrin {

void SetProjectSection(const char *name);
const char *ProjectSection();
// The key's text (empty when absent); its length.
int ReadProjectString(const char *key, std::string *out);
void WriteProjectString(const char *key, const char *text);
// At most 11 characters read with "%li"; the default when absent or not a number.
int32_t ReadProjectNumber(const char *key, int32_t def);
void WriteProjectNumber(const char *key, int32_t value);
void WriteProjectHex(const char *key, uint32_t value);
void WriteProjectFormatted(const char *key, const char *format, ...) __attribute__((format(printf, 2, 3)));

// A number read with "%li" (decimal, 0x-hexadecimal, 0-octal); false when the text holds none.
bool ParseLong(const char *text, int32_t *value);

} // namespace kobrin
