#include "server/cfgreader.h"

#include "platform/system.h"

#include <algorithm>
#include <fstream>

namespace server {

namespace {

constexpr size_t kNone = std::string::npos;

// The lines of a settings file as the reader takes them: split at line feeds, each cut at its first carriage
// return. False when the file cannot be read.
bool ReadLines(const std::string &file, std::vector<std::string> *lines) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  for (std::string line; std::getline(in, line);) {
    line.resize(std::min(line.size(), line.find('\r')));
    lines->push_back(line);
  }
  return true;
}

// A section as the reader finds it: its head is the first line that holds "[name]" anywhere (a key line's
// value too); its key lines are those after the head up to the next line that holds "[", which ends it.
struct Span {
  size_t head = kNone, end = kNone;
  bool Holds(size_t line) const { return head != kNone && line > head && line < end; }
};

// "[name]". A character, not a one-character text, before the name: GCC 12 warns of a false overlap in the
// text's copy at -O3.
std::string Head(const std::string &name) { return '[' + name + ']'; }

Span FindSection(const std::vector<std::string> &lines, const std::string &name) {
  Span span;
  const std::string head = Head(name);
  for (size_t i = 0; i < lines.size() && span.end == kNone; ++i) {
    if (span.head == kNone) {
      if (lines[i].find(head) != kNone)
        span.head = i;
    } else if (lines[i].find('[') != kNone) {
      span.end = i;
    }
  }
  if (span.head != kNone && span.end == kNone)
    span.end = lines.size();
  return span;
}

// The key of a line that holds "=": the text before the first "=" without the blanks right before it.
std::string KeyOf(const std::string &line) {
  size_t end = line.find('=');
  while (end > 0 && line[end - 1] == ' ')
    --end;
  return line.substr(0, end);
}

// The line of the section that answers `key`: the first key line of the span whose key it is.
size_t FindKey(const std::vector<std::string> &lines, const Span &span, const std::string &key) {
  for (size_t i = span.head == kNone ? lines.size() : span.head + 1; i < span.end && i < lines.size(); ++i)
    if (lines[i].find('=') != kNone && KeyOf(lines[i]) == key)
      return i;
  return kNone;
}

} // namespace

std::string CfgReadValue(const std::string &section, const std::string &key, const std::string &def,
                         const std::string &file) {
  std::vector<std::string> lines;
  if (!ReadLines(file, &lines))
    return std::string();
  size_t line = FindKey(lines, FindSection(lines, section), key);
  if (line == kNone)
    return def;
  const std::string &text = lines[line];
  size_t value = text.find('=') + 1;
  while (value < text.size() && text[value] == ' ')
    ++value;
  return value < text.size() ? text.substr(value) : def;
}

uint16_t CfgPortValue(const std::string &text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    value = (value * 10 + static_cast<uint32_t>(c - '0')) & 0xFFFFFFu;
  }
  return static_cast<uint16_t>(value);
}

std::vector<std::string> CfgListWords(const std::string &value) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= value.size(); ++i) {
    char c = i < value.size() ? value[i] : ' ';
    if (c == ' ' || c == ',' || c == '\t') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

const std::vector<CfgSection> &LauncherCfgKeys() {
  static const std::vector<CfgSection> keys = [] {
    std::vector<std::string> protocols;
    for (int n = 0; n < 25; ++n)
      protocols.push_back(std::to_string(n));
    return std::vector<CfgSection>{
        {"WINDOWS", {"PROTOCOLMODULESAREVISIBLE"}},
        {"PROTOCOLS", protocols},
        {"PORTS",
         {"LAUNCHERLISTENINGPORT", "LAUHCHERHANDSHAKINGPORT", "LAUNCHERHANDSHAKINGPORT", "MODULEMINPORT",
          "BINDADDRESS", "ALLOWEDPEERS"}},
        {"TARGET", {"LAUNCHERAUTORUNPORT"}},
        {"HALLET",
         {"DC1WAIT", "LINKTIMEOUT", "STATIONLOADER", "SCRAMBLE", "FIRMWAREDIR", "PERSONALITYDIR",
          "SERIALDEVICES"}}};
  }();
  return keys;
}

const std::vector<CfgSection> &ProxyCfgKeys() {
  static const std::vector<CfgSection> keys = {
      {"TARGET", {"LAUNCHERIP", "LAUNCHERLISTENINGPORT", "LAUNCHERAUTORUNPORT", "REPLYTIMEOUT"}},
      {"WINDOWS", {"AUTORUNLAUNCHERISVISIBLE"}}};
  return keys;
}

std::vector<std::string> CfgUnreadKeys(const std::string &file, const std::vector<CfgSection> &known) {
  std::vector<std::string> said;
  std::vector<std::string> lines;
  if (!ReadLines(file, &lines))
    return said;
  // Every key line that a program's look-up answers from, found as the reader finds it.
  std::vector<Span> spans;
  std::vector<bool> read(lines.size(), false);
  for (const CfgSection &s : known) {
    spans.push_back(FindSection(lines, s.name));
    for (const std::string &key : s.keys)
      if (size_t line = FindKey(lines, spans.back(), key); line != kNone)
        read[line] = true;
  }
  std::string sections;
  for (const CfgSection &s : known)
    sections += (sections.empty() ? "" : ", ") + Head(s.name);
  auto number = [](size_t line) { return std::to_string(line + 1); };
  // The known section whose head the line is, or whose second head.
  auto headed = [&](size_t line, bool first) -> const CfgSection * {
    for (size_t k = 0; k < known.size(); ++k)
      if (lines[line].find(Head(known[k].name)) != kNone && (spans[k].head == line) == first)
        return &known[k];
    return nullptr;
  };

  // Why the key line `i`, which no look-up answers from, is not read.
  auto why = [&](size_t i) -> std::string {
    const std::string &line = lines[i];
    const std::string key = KeyOf(line);
    if (size_t bracket = line.find('['); bracket != kNone) {
      if (bracket < line.find('='))
        return "is not read: a line that holds '[' heads or ends a section and holds no key";
      if (const CfgSection *s = headed(i, true))
        return "is not read: its value holds '[" + std::string(s->name) +
               "]', which makes the line the head of [" + s->name +
               "]: the key lines after it, up to the next line that holds '[', are read as [" + s->name +
               "]'s";
      return "is not read: its value holds '[', which ends the section; the keys after it are not read "
             "either, up to the next section";
    }
    for (size_t k = 0; k < known.size(); ++k) {
      if (!spans[k].Holds(i))
        continue;
      const std::vector<std::string> &keys = known[k].keys;
      const std::string name = known[k].name;
      if (std::find(keys.begin(), keys.end(), key) != keys.end())
        return "is given again in [" + name + "]: the one on line " + number(FindKey(lines, spans[k], key)) +
               " is read";
      std::string list;
      for (const std::string &each : keys)
        list += (list.empty() ? "" : ", ") + each;
      return "is no key of [" + name + "] and is not read (its keys: " + list + ")";
    }
    // The line that holds "[" before it: none, a second head of a section, a value's "[", or the head of a
    // section that the file is not read for.
    size_t b = i;
    while (b > 0 && lines[b - 1].find('[') == kNone)
      --b;
    if (b == 0)
      return "is not read: it stands before any section";
    const std::string &before = lines[--b];
    if (const CfgSection *s = headed(b, false))
      return "is not read: it lies in a second [" + std::string(s->name) + "], and only the first is read";
    size_t open = before.find('[');
    size_t close = before.find(']', open);
    if (before.find('=') < open || close == kNone)
      return "is not read: the '[' on line " + number(b) + " ended the section" +
             (close == kNone ? ", and no ']' names another" : "");
    return "is not read: [" + before.substr(open + 1, close - open - 1) +
           "] is no section of this file (its sections: " + sections + ")";
  };
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find('=') != kNone && !read[i])
      said.push_back(file + " line " + number(i) + ": '" + KeyOf(lines[i]) + "' " + why(i));
  return said;
}

std::string CfgFindFile(const std::string &name) {
  std::string beside = PLAT_ProgramDir() + "/" + name;
  if (PLAT_IsRegularFile(beside))
    return beside;
  return name;
}

} // namespace server
