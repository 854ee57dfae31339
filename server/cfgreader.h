// The settings reader of the server programs (launcher.cfg, proxydll.cfg): one value of one key in one
// section of a small text file of "[section]" headers and "key = value" lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

// Answers the value of `key` in the first section headed "[section]", or `def` when the section or the
// key is missing or the value is empty. A file that cannot be read gives an empty text (not the default).
// Sections and keys compare exactly (case-sensitive); a line holding "[" ends a section.
std::string CfgReadValue(const std::string &section, const std::string &key, const std::string &def,
                         const std::string &file);

// A port number as the settings and command lines write it: the leading decimal digits (0 when there are
// none), kept as 16 bits.
uint16_t CfgPortValue(const std::string &text);

// The words of a list value: the texts between blanks, tabs and commas.
std::vector<std::string> CfgListWords(const std::string &value);

// The keys of one section that a server program reads.
struct CfgSection {
  const char *name;
  std::vector<std::string> keys;
};
// The sections and keys read from launcher.cfg (by the launcher and the protocol module) and from
// proxydll.cfg (by the client library).
const std::vector<CfgSection> &LauncherCfgKeys();
const std::vector<CfgSection> &ProxyCfgKeys();

// The key lines of `file` that CfgReadValue never answers, each "<file> line <n>: ..." with why: a key
// that is not among `known` for its section, one in a section that is not, one before any section, one
// given again in its section (the first is read) or in a second section of the same name (only the first
// is read), and one after a key line that holds "[" (which ends the section). Empty for a file that cannot
// be read.
std::vector<std::string> CfgUnreadKeys(const std::string &file, const std::vector<CfgSection> &known);

// The path of a server program's settings file `name` (e.g. "launcher.cfg"): beside the running program
// when it is there, else the bare name (relative to the working directory).
std::string CfgFindFile(const std::string &name);

} // namespace server
