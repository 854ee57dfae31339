#include "debugger/base/environment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "debugger/base/sysdep.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

// One block: either lines of text or a lookup function (the process environment).
struct EnvBlock {
  EnvBlock *next;
  std::string name;
  std::string text;
  const char *(*lookup)(const char *key);
};

// Newest first. A plain pointer, so that the list outlives every static object of the library and the
// library's unload may free it at any point.
EnvBlock *blocks = nullptr;

// The working folder's Default.Env as start-up found it. Made at their first use: start-up runs while the
// library's static objects are being made, in no order known here.
std::string &DefaultEnvTaken() {
  static std::string path;
  return path;
}
std::string &DefaultEnvRefusal() {
  static std::string line;
  return line;
}
std::string &DefaultEnvText() {
  static std::string text;
  return text;
}

// Lines end at any control character. Bytes above 127 belong to the text: values are UTF-8 on this
// system (paths with accented letters must survive).
bool EndsLine(char c) { return static_cast<unsigned char>(c) < 32; }

const char *ProcessLookup(const char *key) { return std::getenv(key); }

// The value of the first line of `text` that begins with key and '='; false when none does.
bool FindInText(const std::string &text, std::string_view key, std::string_view &value) {
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && !EndsLine(text[end]))
      ++end;
    std::string_view line(text.data() + i, end - i);
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 && line[key.size()] == '=') {
      value = line.substr(key.size() + 1);
      return true;
    }
    i = end + 1;
  }
  return false;
}

// The raw value of a key (up to the end of its line), newest block first.
bool Lookup(const char *key, std::string &value, std::string *blockName = nullptr) {
  if (!key || !*key)
    return false;
  for (EnvBlock *b = blocks; b; b = b->next) {
    bool found = false;
    if (b->lookup) {
      if (const char *v = b->lookup(key)) {
        value = v;
        found = true;
      }
    } else {
      std::string_view v;
      if (FindInText(b->text, key, v)) {
        value.assign(v);
        found = true;
      }
    }
    if (found) {
      if (blockName)
        *blockName = b->name;
      return true;
    }
  }
  return false;
}

EnvBlock **FindBlock(const std::string &name) {
  EnvBlock **link = &blocks;
  while (*link && (*link)->name != name)
    link = &(*link)->next;
  return link;
}

// Replaces the block of that name in its place, or adds it as the newest.
void PutBlock(const std::string &name, std::string text, const char *(*lookup)(const char *)) {
  EnvBlock **link = FindBlock(name);
  if (*link) {
    (*link)->text = std::move(text);
    (*link)->lookup = lookup;
    return;
  }
  blocks = new EnvBlock{blocks, name, std::move(text), lookup};
}

// A backslash directly followed by control characters joins the lines: the backslash and all of them go.
std::string JoinContinuedLines(const std::string &raw) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size() && EndsLine(raw[i + 1])) {
      while (i + 1 < raw.size() && EndsLine(raw[i + 1]))
        ++i;
      continue;
    }
    text += raw[i];
  }
  return text;
}

std::string ProcessValue(const char *first, const char *second) {
  const char *v = std::getenv(first);
  if (!v || !*v)
    v = std::getenv(second);
  return v ? v : "";
}

} // namespace

std::string PE_BaseConfigPath() {
  std::string beside = PLAT_FindFixedName(PLAT_ProgramDir(), SD_BaseConfigFile());
  if (!beside.empty())
    return beside;
  std::string inConfig = PLAT_FindFixedName(PLAT_ConfigDir(), SD_BaseConfigFile());
  return inConfig.empty() ? PLAT_ConfigDir() + "/" + SD_BaseConfigFile() : inConfig;
}

int PE_Init() {
  PE_Close();
  std::string file = ProcessValue("ENVIRONMENT", "PXENVIRONMENT");
  if (!file.empty())
    PE_LoadEnvironmentFromFile(file.c_str(), "SysDefault");
  std::string dir = ProcessValue("DEFAULTDIR", "PXDEFAULTDIR");
  if (!dir.empty())
    SD_SetWorkingDirectory(dir.c_str());
  std::string configured = PRF_GetString(PE_BaseConfigPath(), "OPTIONS", "DefaultDir", "");
  if (!configured.empty())
    SD_SetWorkingDirectory(configured.c_str());
  // The working folder may be shared (a team's folder, one open to all as /tmp): its Default.Env steers the
  // session (COMDEV names the station the program goes to), so it counts only as the user's own.
  // It is judged as it is read, through one open: what the name leads to a moment before or after plays no
  // part.
  DefaultEnvTaken().clear();
  DefaultEnvRefusal().clear();
  DefaultEnvText().clear();
  // Whatever has the name is looked at: one that is no file to read is said.
  if (std::string found = PLAT_FindFixedName("", "Default.Env", false); !found.empty()) {
    if (found[0] != '/')
      found = PLAT_GetCurrentDir() + "/" + found;
    PLAT_SettingsFile file = PLAT_ReadSettingsFile(found);
    if (file.state == PLAT_SettingsFile::kPassedOver) {
      DefaultEnvRefusal() = PE_SettingsNotTakenText(found, file.reason);
    } else if (file.state == PLAT_SettingsFile::kUnreadable) {
      // One that is there but is no file that could be read (a FIFO, a folder, a device) sets nothing either.
      DefaultEnvRefusal() =
          "Could not read " + found + ": " + file.reason + "; none of its settings are taken\n";
    } else if (file.state == PLAT_SettingsFile::kTaken) {
      PutBlock("Default", JoinContinuedLines(file.text), nullptr);
      DefaultEnvTaken() = found;
      DefaultEnvText() = std::move(file.text);
    }
  }
  PutBlock("SysVars", std::string(), ProcessLookup);
  return 0;
}

std::string PE_DefaultEnvPath() { return DefaultEnvTaken(); }

std::string PE_DefaultEnvText() { return DefaultEnvText(); }

std::string PE_DefaultEnvPassedOver() { return DefaultEnvRefusal(); }

std::string PE_SettingsNotTakenText(const std::string &path, const std::string &why) {
  return "Settings not taken from " + path + ": " + why +
         ". The debugger takes the settings of a file that it finds by itself only when the file is yours "
         "(or root's) and nobody else may write it (chmod go-w)\n";
}

std::string PE_SettingsNotSavedText(const std::string &path, const std::string &why) {
  return "Settings not saved in " + path + ": " + why +
         "; the file stays as it is. The debugger writes no settings file whose settings it does not take\n";
}

void PE_Close() {
  while (blocks) {
    EnvBlock *next = blocks->next;
    delete blocks;
    blocks = next;
  }
}

int PE_LoadEnvironmentFromFile(const char *path, const char *blockName) {
  if (!path || !*path)
    return 0;
  std::string name = PLAT_NativePath(path);
  std::FILE *f = PLAT_FopenForReading(name);
  if (!f)
    return 0;
  // The whole file, whatever its size.
  std::string raw;
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    raw.append(buffer, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed)
    return 0;
  PutBlock(blockName ? blockName : "", JoinContinuedLines(raw), nullptr);
  return 1;
}

int PE_ChangeEnvironment(const char *blockName, const char *text) {
  std::string name = blockName ? blockName : "";
  if (!text) {
    EnvBlock **link = FindBlock(name);
    if (EnvBlock *b = *link) {
      *link = b->next;
      delete b;
    }
    return 1;
  }
  PutBlock(name, text, nullptr);
  return 1;
}

int PE_FindKey(const char *key) {
  std::string value;
  return Lookup(key, value) ? 1 : 0;
}

std::string PE_KeyBlock(const char *key) {
  std::string value, name;
  return Lookup(key, value, &name) ? name : std::string();
}

int PE_GetString(const char *key, std::string &value) {
  value.clear();
  std::string raw;
  if (!Lookup(key, raw))
    return 0;
  size_t end = 0;
  while (end < raw.size() && !EndsLine(raw[end]))
    ++end;
  value.assign(raw, 0, end);
  return int(value.size());
}

int PE_GetString(const char *key, char *buffer, int count) {
  if (!buffer)
    return 0;
  buffer[0] = 0;
  if (count <= 0)
    return 0;
  std::string value;
  PE_GetString(key, value);
  size_t n = std::min(value.size(), size_t(count));
  std::memcpy(buffer, value.data(), n);
  buffer[n] = 0;
  return int(n);
}

int32_t PE_GetValue(const char *key, int32_t def) {
  std::string value;
  if (!Lookup(key, value))
    return def;
  const char *p = value.c_str();
  while (*p == ' ' || *p == '\t')
    ++p;
  const char *digits = p + (*p == '-' || *p == '+');
  if (*digits < '0' || *digits > '9')
    return def;
  // Read in 64 bits and keep the low 32, as a 32-bit "%li" would wrap.
  return int32_t(uint32_t(std::strtoull(p, nullptr, 0)));
}

int PE_Which(const char *word, const char *list, int def) {
  std::string_view w = word ? word : "";
  std::string_view alternatives = list ? list : "";
  int index = 0;
  for (;;) {
    size_t bar = alternatives.find('|');
    if (alternatives.substr(0, bar) == w)
      return index;
    if (bar == std::string_view::npos)
      return def;
    alternatives.remove_prefix(bar + 1);
    ++index;
  }
}

int PE_WhichByKey(const char *key, const char *list, int def) {
  std::string value;
  PE_GetString(key, value);
  if (value.size() > 255)
    value.resize(255);
  return PE_Which(value.c_str(), list, def);
}

std::string PE_BlockOrder() {
  std::string order;
  for (EnvBlock *b = blocks; b; b = b->next) {
    if (!order.empty())
      order += ' ';
    order += b->name;
  }
  return order;
}
