// INI profile files shared by every program of the tool set.
//
// Sections and keys compare without regard to letter case; one pair of enclosing quotes (double or
// single) is stripped from a value on read; writing a null value deletes the key, writing a null key
// deletes the whole section. Both LF and CR LF line ends are read; files are written with LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/safefile.h"

// Reads [section] key; `def` when the file, the section or the key is missing.
std::string PRF_GetString(const std::string &file, const char *section, const char *key, const char *def);

// Reads [section] key as a decimal number (leading sign and digits; trailing text ignored);
// `def` when missing or when the value does not start with a number.
int32_t PRF_GetInt(const std::string &file, const char *section, const char *key, int32_t def);

// Writes [section] key=value, creating file and section when needed. value == nullptr deletes the key,
// key == nullptr deletes the section. Returns true when the file could be written; else the file is as it
// was and `reason` says why. `by`: who named the file (see PLAT_NamedBy).
bool PRF_WriteString(const std::string &file, const char *section, const char *key, const char *value,
                     std::string *reason = nullptr, PLAT_NamedBy by = PLAT_NamedBy::kUser);

// Writes an integer in decimal.
bool PRF_WriteInt(const std::string &file, const char *section, const char *key, int32_t value);

// The keys of one section in file order (empty when missing).
std::vector<std::string> PRF_GetKeys(const std::string &file, const char *section);

// The section names in file order.
std::vector<std::string> PRF_GetSections(const std::string &file);

// The same on a profile held as text: the text of a settings file that was judged as it was read
// (PLAT_ReadSettingsFile) is looked up and changed in memory, and written whole.
std::string PRF_TextGetString(const std::string &text, const char *section, const char *key, const char *def);
std::vector<std::string> PRF_TextGetKeys(const std::string &text, const char *section);
// Changes the text as PRF_WriteString changes a file (its lines end in LF after); false when it stays as it
// is.
bool PRF_TextWriteString(std::string &text, const char *section, const char *key, const char *value);
// Writes the text to the file as PRF_WriteString writes one; false with `reason`, the file then as it was.
bool PRF_WriteText(const std::string &file, const std::string &text, std::string *reason = nullptr,
                   PLAT_NamedBy by = PLAT_NamedBy::kUser);

// While one lives, every profile file is read at its first use and kept: later reads of it cost no file
// access. Writes through this module replace what was kept. For a run that nothing else writes the files
// in (a batch run of a tool); reading goes back to every call when the last one ends.
class PRF_ReadOnce {
public:
  PRF_ReadOnce();
  ~PRF_ReadOnce();
  PRF_ReadOnce(const PRF_ReadOnce &) = delete;
  PRF_ReadOnce &operator=(const PRF_ReadOnce &) = delete;
};

// Reads an integer from the user's system profile (`system.ini` in the configuration folder, see
// PLAT_ConfigDir); this stands for the per-user system settings of the original platform.
int32_t PRF_GetSystemInt(const char *section, const char *key, int32_t def);
