/*
 * Resolves 16-bit ids to names and per-MCU values through a profile file that a second, fixed-name
 * locator file points to. The path, the last id and its name live in gCache, which the functions
 * here share. FindMcuListItem takes its MCU from that cache, so GetMcuName or RegisterMcuName has
 * to run first to choose one. Looking a name up can write: an id the list lacks is added to it.
 */
#include "debugger/targets/common/mculist.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "debugger/base/context.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/environment.h"
#include "debugger/base/scanner.h"
#include "platform/profile.h"
#include "platform/system.h"

namespace {

// Default handed to the profile reader; it lets ReadKey tell a missing key from one that is
// present but empty, which counts as read.
constexpr const char *kAbsent = "\x01";
constexpr size_t kSectionBytes = 2048;

// Holds one id only. The separate haveId is needed because 0 is itself an id that can be looked
// up.
struct McuCache {
  std::string path;
  bool haveId = false;
  uint16_t id = 0;
  std::string name;
} gCache;

// Reads a key; false when it is absent.
bool ReadKey(const char *section, const char *key, std::string &value) {
  std::string path = MCU_ListPath();
  if (path.empty())
    return false;
  value = PRF_GetString(path, section, key, kAbsent);
  return value != kAbsent;
}

// Pads to four uppercase digits, so 0x3C4 is looked up and written as "0x03C4".
std::string IdKey(uint16_t id) {
  char key[16];
  std::snprintf(key, sizeof key, "0x%04X", id);
  return key;
}

// Cuts at the first byte below 32, a tab included, and then to `keep` characters. The unsigned
// comparison lets bytes from 128 up through.
std::string UpToControl(const std::string &text, size_t keep) {
  size_t n = 0;
  while (n < text.size() && static_cast<unsigned char>(text[n]) >= 32)
    ++n;
  return text.substr(0, std::min(n, keep));
}

} // namespace

std::string MCU_ListPath() {
  if (gCache.path.empty()) {
    std::string locator = PLAT_FindFixedName(GetApplicationDir(), MCU_LOCATOR_FILE);
    if (locator.empty())
      locator = PLAT_FindFixedName(PLAT_ConfigDir(), MCU_LOCATOR_FILE);
    if (!locator.empty())
      gCache.path = UpToControl(PRF_GetString(locator, "FENNEMCU", "Path", ""), 240);
  }
  return gCache.path;
}

void MCU_Reset() { gCache = McuCache(); }

// An absent key reads as an empty text. The answer is the length after cutting: "ABCDEF" into a
// buffer of 4 gives "ABC" and 3.
int ReadMcuListValue(const char *section, const char *key, char *buffer, int size) {
  if (!buffer || size <= 0)
    return 0;
  std::string value;
  if (!ReadKey(section, key, value))
    value.clear();
  std::snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str());
  return static_cast<int>(std::strlen(buffer));
}

void WriteMcuListValue(const char *section, const char *key, const char *value) {
  std::string path = MCU_ListPath();
  if (!path.empty())
    PRF_WriteString(path, section, key, value);
}

// Looks the id up, caching it; an id the list does not name gets the name given, which is written there.
void CacheName(uint16_t id, const std::string &nameIfAbsent) {
  gCache.haveId = true;
  gCache.id = id;
  std::string key = IdKey(id), value;
  if (ReadKey("processors", key.c_str(), value)) {
    gCache.name = UpToControl(value, 15);
  } else {
    // The name is cached even when there is no list to write to, so repeated questions for this id
    // get the same answer.
    gCache.name = UpToControl(nameIfAbsent, 15);
    WriteMcuListValue("processors", key.c_str(), gCache.name.c_str());
  }
}

std::string GetMcuName(uint16_t id) {
  if (!(gCache.haveId && gCache.id == id)) {
    char name[32];
    std::snprintf(name, sizeof name, "Unknown($%03X)", id);
    CacheName(id, name);
  }
  return gCache.name;
}

// Does nothing for the cached id: once GetMcuName has settled on "Unknown($3C4)", a name
// registered right after it is not taken.
void RegisterMcuName(uint16_t id, const char *name) {
  if (!(gCache.haveId && gCache.id == id))
    CacheName(id, name ? name : "");
}

// The MCU's name is also the name of its section in the list.
uint32_t GetMcuAddress(uint16_t id) {
  std::string name = GetMcuName(id), value;
  if (!ReadKey(name.c_str(), "ADDRESS", value))
    return 0xFFFFFF;
  value = UpToControl(value, 15);
  const char *begin = value.c_str();
  while (*begin == ' ')
    ++begin;
  char *end = nullptr;
  // Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0. Only spaces may follow
  // the number; "1024 K" gives 0xFFFFFF.
  long number = std::strtol(begin, &end, 0);
  if (end == begin)
    return 0xFFFFFF;
  while (*end == ' ')
    ++end;
  return *end ? 0xFFFFFF : static_cast<uint32_t>(number);
}

int FindMcuListItem(tagSC_Reader *reader, const char *text, const char *key) {
  if (!reader || reader->token != SC_IDENT || !text)
    return -1;
  std::string list;
  // Without a cached id the lookup falls back to id 0.
  if (!ReadKey(GetMcuName(gCache.haveId ? gCache.id : 0).c_str(), key, list))
    return -1;
  list = UpToControl(list, 511);
  for (char &c : list)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  int position = 0;
  size_t at = 0;
  for (;;) {
    size_t comma = list.find(',', at);
    // Empty items still count, so in "A,,B" the item B has position 2.
    std::string item =
        list.substr(at, comma == std::string::npos ? std::string::npos : comma - at).substr(0, 127);
    if (PLAT_EqualNoCase(item, text))
      return position;
    // The whole item is compared first; only then do its slashes become bars for PE_Which. For
    // "PA0/AN0" the second comparison gets "pa0|an0".
    for (char &c : item)
      if (c == '/')
        c = '|';
    if (PE_Which(text, item.c_str(), -1) >= 0)
      return position;
    if (comma == std::string::npos)
      return -1;
    at = comma + 1;
    ++position;
  }
}

int EnumerateMcus(McuListEntry *entries, int capacity, const McuListRules &rules) {
  std::string path = MCU_ListPath();
  if (path.empty() || !entries)
    return 0;
  int count = 0;
  size_t used = 0;
  for (const std::string &key : PRF_GetKeys(path, "processors")) {
    std::string value = PRF_GetString(path, "processors", key.c_str(), "");
    std::string line = key + "=" + value;
    // The section text holds key=value lines each ended by a zero byte.
    if (used + line.size() + 1 > kSectionBytes)
      break;
    // Each line costs its length plus one, skipped ones too: "0x03C4=NAME" takes 12 bytes. The
    // first line that would pass the limit ends the enumeration.
    used += line.size() + 1;
    if (line.size() < 2 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X'))
      continue;
    size_t p = 2;
    std::string digits;
    while (p < line.size() && std::isxdigit(static_cast<unsigned char>(line[p]))) {
      // Digits beyond the limit are passed over, not refused. Five digits, "0x" and the ending
      // zero exactly fill McuListEntry::id.
      if (static_cast<int>(digits.size()) < rules.maxDigits)
        digits += line[p];
      ++p;
    }
    if (p >= line.size() || line[p] != '=')
      continue;
    std::string name = UpToControl(line.substr(p + 1), static_cast<size_t>(rules.nameKeep));
    if (static_cast<int>(name.size()) < rules.minName || count >= capacity)
      continue;
    McuListEntry &entry = entries[count++];
    std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    std::snprintf(entry.id, sizeof entry.id, "0x%s", digits.c_str());
  }
  return count;
}

const char *McuFamilyOfId(uint16_t id) {
  // Bits 11 to 14 choose the group and bit 15 is ignored. 0x3C4 falls into group 0, where its low
  // byte 0xC4 means "corla"; 0xC20 falls into 0x0800, where bit 0x400 means "pindar".
  switch (id & 0x7800) {
  case 0: {
    uint8_t low = id & 0xFF;
    if (low <= 0x7F)
      return "ulmar";
    if (low <= 0x9F)
      return "vestra";
    if (low >= 0xC0 && low <= 0xFE)
      return "corla";
    return "";
  }
  case 0x0800:
    return id & 0x400 ? "pindar" : "sabik";
  case 0x1000:
    return "tenno";
  case 0x2000:
    return "okumo";
  case 0x4000:
    return "TAVO";
  default:
    return "";
  }
}

uint16_t ReadMcuIdSetting(const char *examples, bool *refused) {
  if (refused)
    *refused = false;
  std::string text;
  PE_GetString("MCUID", text);
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return 0;
  size_t last = text.find_last_not_of(" \t");
  text = text.substr(first, last - first + 1);
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const char *digits = text.c_str() + (hex ? 2 : 0);
  char *end = nullptr;
  unsigned long value = std::strtoul(digits, &end, hex ? 16 : 10);
  // The first character must be a digit because strtoul would also take a sign or blanks. A lone
  // "0x" is read as decimal, stops at the x and is refused.
  bool number = std::isxdigit(static_cast<unsigned char>(*digits)) && end && *end == 0;
  // An overflowing number comes back from strtoul as its largest value and so fails the range test
  // too.
  if (number && value >= 1 && value <= 0x7FFF)
    return static_cast<uint16_t>(value);
  DB_Message("MCUID=%s is not an MCU-Id: %s (%s); it is ignored", text.c_str(),
             number ? "the Ids go from 0x1 to 0x7FFF"
                    : "write the Id as a whole number, in hexadecimal with 0x",
             examples);
  if (refused)
    *refused = true;
  return 0;
}

void ReportNoMcuList(const char *examples) {
  DB_Message(
      "No MCU definition file found (FENNEMCU.INI): set MCUID to the MCU's Id (%s), or name the list in "
      "the key Path of the section [FENNEMCU] of %s beside the debugger",
      examples, MCU_LOCATOR_FILE);
}
