#include "platform/profile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "platform/safefile.h"
#include "platform/system.h"

namespace {

// The file as lines without their line ends (LF and CR LF both end a line). Read with plain system calls:
// a tool reads its profiles at every start, and a stream would set up its locale first.
// A FIFO, a device or a huge file counts as unreadable (PLAT_ReadWholeFile): reading it would never end.
void SplitLines(const std::string &text, std::vector<std::string> &lines) {
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    size_t cut = end > start && text[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(text, start, cut - start);
    if (lf == std::string::npos)
      break;
    start = lf + 1;
  }
}

bool ReadFileLines(const std::string &file, std::vector<std::string> &lines) {
  std::string text;
  if (!PLAT_ReadWholeFile(file, text, nullptr, kPlatMaxProfileSize))
    return false;
  SplitLines(text, lines);
  return true;
}

// A line split as the lookups see it: a section header's name, or a key and its value (trimmed).
struct LineParts {
  enum Kind : uint8_t { kOther, kSection, kKey } kind = kOther;
  std::string_view name, value;
};

// Files read while reading once is on: their lines, or that they could not be read, by path; and the lines
// split once, when first looked up in.
struct KeptFile {
  bool readable = false;
  std::vector<std::string> lines;
  bool split = false;
  std::vector<LineParts> parts;
};
int g_keepDepth = 0;
std::unordered_map<std::string, KeptFile> g_kept;

// The lines of a file (nullptr when it cannot be read). While reading once is on, each file is read at
// its first use and kept; otherwise the lines are read into `scratch`.
// The file asked for last: a tool asks for one profile many times in a row.
const std::string *g_lastKeptName = nullptr;
KeptFile *g_lastKept = nullptr;

KeptFile &Kept(const std::string &file) {
  if (g_lastKept && *g_lastKeptName == file)
    return *g_lastKept;
  auto [it, added] = g_kept.try_emplace(file);
  if (added)
    it->second.readable = ReadFileLines(file, it->second.lines);
  g_lastKeptName = &it->first;
  g_lastKept = &it->second;
  return it->second;
}

// Forgets what was kept of a file (all files without one).
void Forget(const std::string *file) {
  g_lastKeptName = nullptr;
  g_lastKept = nullptr;
  if (file)
    g_kept.erase(*file);
  else
    g_kept.clear();
}

const std::vector<std::string> *LinesOf(const std::string &file, std::vector<std::string> &scratch) {
  if (g_keepDepth == 0)
    return ReadFileLines(file, scratch) ? &scratch : nullptr;
  KeptFile &kept = Kept(file);
  return kept.readable ? &kept.lines : nullptr;
}

bool ReadLines(const std::string &file, std::vector<std::string> &lines) {
  std::vector<std::string> scratch;
  const std::vector<std::string> *read = LinesOf(file, scratch);
  if (!read)
    return false;
  lines = read == &scratch ? std::move(scratch) : *read;
  return true;
}

std::string JoinLines(const std::vector<std::string> &lines) {
  std::string text;
  for (const std::string &line : lines)
    (text += line) += '\n';
  return text;
}

// The file's new text is written beside it and moved over it (PLAT_WriteWholeFile): another program reading
// the file, or writing it at the same time (tools of a parallel build save their settings as they end), finds
// the old text or a new one, never one cut short or two mixed; on a full disk the old text stays. Only a file
// that may be written in a folder that may not is rewritten in place.
bool WriteText(const std::string &file, const std::string &text, std::string *reason, PLAT_NamedBy by) {
  Forget(&file);
  std::string dir = PLAT_ParentPath(file);
  if (::access(dir.empty() ? "." : dir.c_str(), W_OK) != 0 && ::access(file.c_str(), W_OK) == 0 &&
      PLAT_IsRegularFile(file)) {
    std::FILE *f = PLAT_OpenGrowingFile(file, false, reason, by);
    if (!f)
      return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    int error = errno;
    if (std::fclose(f) != 0 && ok)
      ok = false, error = errno;
    if (!ok && reason)
      *reason = PLAT_ErrorText(error);
    return ok;
  }
  return PLAT_WriteWholeFile(file, text, reason, by);
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Every lookup trims every line of the file up to its section: by hand, as the library's search for
// either of two characters asks for each character separately.
std::string_view Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlankOrTab(text[b]))
    ++b;
  while (e > b && IsBlankOrTab(text[e - 1]))
    --e;
  return text.substr(b, e - b);
}

// The section name of a line "[name]", or false. The name points into the line.
bool SectionOf(std::string_view line, std::string_view &name) {
  std::string_view t = Trim(line);
  if (t.size() < 2 || t.front() != '[')
    return false;
  size_t close = t.find(']');
  if (close == std::string_view::npos)
    return false;
  name = Trim(t.substr(1, close - 1));
  return true;
}

// Splits "key=value"; false for lines without "=" and comments. Key and value point into the line.
bool KeyOf(std::string_view line, std::string_view &key, std::string_view &value) {
  std::string_view t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#')
    return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos)
    return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return true;
}

std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return std::string(value.substr(1, value.size() - 2));
  return std::string(value);
}

// Line range [begin, end) of a section's body; begin = index of the header line. -1 when missing.
long FindSection(const std::vector<std::string> &lines, const char *section, size_t &end) {
  std::string_view name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (SectionOf(lines[i], name) && PLAT_EqualNoCase(name, section)) {
      end = i + 1;
      while (end < lines.size() && !SectionOf(lines[end], name))
        ++end;
      return static_cast<long>(i);
    }
  }
  return -1;
}

// The split lines of a kept file (views into its lines).
const std::vector<LineParts> &PartsOf(KeptFile &kept) {
  if (!kept.split) {
    kept.parts.resize(kept.lines.size());
    for (size_t i = 0; i < kept.lines.size(); ++i) {
      LineParts &p = kept.parts[i];
      if (SectionOf(kept.lines[i], p.name))
        p.kind = LineParts::kSection;
      else if (KeyOf(kept.lines[i], p.name, p.value))
        p.kind = LineParts::kKey;
    }
    kept.split = true;
  }
  return kept.parts;
}

// PRF_GetString on a kept file: the same search over the lines split once.
std::string GetKeptString(KeptFile &kept, const char *section, const char *key, std::string fallback) {
  const std::vector<LineParts> &parts = PartsOf(kept);
  size_t i = 0;
  while (i < parts.size() &&
         !(parts[i].kind == LineParts::kSection && PLAT_EqualNoCase(parts[i].name, section)))
    ++i;
  for (++i; i < parts.size() && parts[i].kind != LineParts::kSection; ++i)
    if (parts[i].kind == LineParts::kKey && PLAT_EqualNoCase(parts[i].name, key))
      return Unquote(parts[i].value);
  return fallback;
}

// Writes [section] key=value into the lines (see PRF_WriteString); false when they stay as they are.
bool EditLines(std::vector<std::string> &lines, const char *section, const char *key, const char *value) {
  size_t end = 0;
  long start = FindSection(lines, section, end);
  if (!key) {
    if (start < 0)
      return false;
    lines.erase(lines.begin() + start, lines.begin() + static_cast<long>(end));
    return true;
  }
  if (start < 0) {
    if (!value)
      return false;
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(std::string(key) + "=" + value);
    return true;
  }
  std::string_view k, v;
  for (size_t i = static_cast<size_t>(start) + 1; i < end; ++i) {
    if (KeyOf(lines[i], k, v) && PLAT_EqualNoCase(k, key)) {
      if (value)
        lines[i] = std::string(k) + "=" + value;
      else
        lines.erase(lines.begin() + static_cast<long>(i));
      return true;
    }
  }
  if (!value)
    return false;
  // New keys go after the last non-empty line of the section.
  size_t at = end;
  while (at > static_cast<size_t>(start) + 1 && Trim(lines[at - 1]).empty())
    --at;
  lines.insert(lines.begin() + static_cast<long>(at), std::string(key) + "=" + value);
  return true;
}

// The value of [section] key in the lines, or `fallback`.
std::string FindString(const std::vector<std::string> &lines, const char *section, const char *key,
                       std::string fallback) {
  size_t end = 0;
  long start = FindSection(lines, section, end);
  if (start < 0)
    return fallback;
  std::string_view k, v;
  for (size_t i = static_cast<size_t>(start) + 1; i < end; ++i)
    if (KeyOf(lines[i], k, v) && PLAT_EqualNoCase(k, key))
      return Unquote(v);
  return fallback;
}

// The keys of [section] in the lines, in their order.
std::vector<std::string> FindKeys(const std::vector<std::string> &lines, const char *section) {
  std::vector<std::string> keys;
  size_t end = 0;
  long start = FindSection(lines, section, end);
  std::string_view k, v;
  for (long i = start + 1; start >= 0 && static_cast<size_t>(i) < end; ++i)
    if (KeyOf(lines[static_cast<size_t>(i)], k, v))
      keys.emplace_back(k);
  return keys;
}

} // namespace

std::string PRF_GetString(const std::string &file, const char *section, const char *key, const char *def) {
  std::string fallback = def ? def : "";
  if (!section || !key)
    return fallback;
  if (g_keepDepth > 0) {
    KeptFile &kept = Kept(file);
    return kept.readable ? GetKeptString(kept, section, key, std::move(fallback)) : fallback;
  }
  std::vector<std::string> scratch;
  const std::vector<std::string> *read = LinesOf(file, scratch);
  if (!read)
    return fallback;
  return FindString(*read, section, key, std::move(fallback));
}

int32_t PRF_GetInt(const std::string &file, const char *section, const char *key, int32_t def) {
  std::string value = PRF_GetString(file, section, key, nullptr);
  const char *p = value.c_str();
  char *endp = nullptr;
  long long n = std::strtoll(p, &endp, 10);
  if (endp == p)
    return def;
  return static_cast<int32_t>(n);
}

bool PRF_WriteString(const std::string &file, const char *section, const char *key, const char *value,
                     std::string *reason, PLAT_NamedBy by) {
  if (!section)
    return false;
  std::vector<std::string> lines;
  // A file that is there but cannot be read is never replaced by the one key written.
  if (!ReadLines(file, lines) && ::access(file.c_str(), F_OK) == 0) {
    if (reason)
      reason->clear();
    PLAT_CheckReadable(file, reason, kPlatMaxProfileSize);
    if (reason && reason->empty())
      *reason = "cannot be read";
    return false;
  }
  if (!EditLines(lines, section, key, value))
    return true; // nothing to delete; the file stays as it is
  return WriteText(file, JoinLines(lines), reason, by);
}

bool PRF_WriteInt(const std::string &file, const char *section, const char *key, int32_t value) {
  return PRF_WriteString(file, section, key, std::to_string(value).c_str());
}

std::vector<std::string> PRF_GetKeys(const std::string &file, const char *section) {
  std::vector<std::string> scratch;
  const std::vector<std::string> *read = LinesOf(file, scratch);
  return read ? FindKeys(*read, section) : std::vector<std::string>();
}

std::string PRF_TextGetString(const std::string &text, const char *section, const char *key,
                              const char *def) {
  std::string fallback = def ? def : "";
  if (!section || !key)
    return fallback;
  std::vector<std::string> lines;
  SplitLines(text, lines);
  return FindString(lines, section, key, std::move(fallback));
}

std::vector<std::string> PRF_TextGetKeys(const std::string &text, const char *section) {
  std::vector<std::string> lines;
  SplitLines(text, lines);
  return section ? FindKeys(lines, section) : std::vector<std::string>();
}

bool PRF_TextWriteString(std::string &text, const char *section, const char *key, const char *value) {
  std::vector<std::string> lines;
  SplitLines(text, lines);
  if (!section || !EditLines(lines, section, key, value))
    return false;
  text = JoinLines(lines);
  return true;
}

bool PRF_WriteText(const std::string &file, const std::string &text, std::string *reason, PLAT_NamedBy by) {
  return WriteText(file, text, reason, by);
}

std::vector<std::string> PRF_GetSections(const std::string &file) {
  std::vector<std::string> names;
  std::vector<std::string> lines;
  ReadLines(file, lines);
  std::string_view name;
  for (const std::string &line : lines)
    if (SectionOf(line, name))
      names.emplace_back(name);
  return names;
}

int32_t PRF_GetSystemInt(const char *section, const char *key, int32_t def) {
  return PRF_GetInt(PLAT_ConfigDir() + "/system.ini", section, key, def);
}

PRF_ReadOnce::PRF_ReadOnce() { ++g_keepDepth; }

PRF_ReadOnce::~PRF_ReadOnce() {
  if (--g_keepDepth == 0)
    Forget(nullptr);
}
