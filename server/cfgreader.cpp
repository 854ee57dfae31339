#include "server/cfgreader.h"

#include "platform/system.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace server {

std::string CfgReadValue(const std::string &section, const std::string &key, const std::string &def,
                         const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return std::string();
  std::ostringstream whole;
  whole << in.rdbuf();
  std::string text = whole.str();

  const std::string header = "[" + section + "]";
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t cr = line.find('\r');
    if (cr != std::string::npos)
      line.resize(cr);

    if (!inSection) {
      if (line.find(header) != std::string::npos)
        inSection = true;
      continue;
    }
    if (line.find('[') != std::string::npos)
      break; // the next section: only the first section of that name is read
    size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    size_t keyEnd = eq;
    while (keyEnd > 0 && line[keyEnd - 1] == ' ')
      --keyEnd;
    if (line.compare(0, keyEnd, key) != 0 || keyEnd != key.size())
      continue;
    size_t value = eq + 1;
    while (value < line.size() && line[value] == ' ')
      ++value;
    return value < line.size() ? line.substr(value) : def;
  }
  return def;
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
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return said;
  std::string sections;
  for (const CfgSection &s : known)
    sections += std::string(sections.empty() ? "" : ", ") + "[" + s.name + "]";
  std::string section;                                 // the name of the section that the key lines belong to
  const CfgSection *read = nullptr;                    // its keys, while its key lines are read
  std::string unread = "it stands before any section"; // why they are not, otherwise
  std::vector<std::string> begun;                      // the sections begun so far
  std::vector<std::pair<std::string, int>> keys;       // the keys read in this section, with their lines
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line.resize(std::min(line.size(), line.find('\r')));
    size_t bracket = line.find('[');
    size_t eq = line.find('=');
    std::string key;
    if (eq != std::string::npos) {
      size_t end = eq;
      while (end > 0 && line[end - 1] == ' ')
        --end;
      key = '\'' + line.substr(0, end) + '\'';
    }
    std::string at = file + " line " + std::to_string(number) + ": ";
    if (bracket != std::string::npos) {
      // Any line that holds "[" ends the section for the reader, also a key line whose value holds one.
      keys.clear();
      read = nullptr;
      if (eq < bracket) {
        said.push_back(at + key +
                       " is not read: its value holds '[', which ends the section; the keys after "
                       "it are not read either, up to the next section");
        unread = "the '[' on line " + std::to_string(number) + " ended the section";
        continue;
      }
      size_t close = line.find(']', bracket);
      if (close == std::string::npos) {
        unread = "the '[' on line " + std::to_string(number) + " ended the section, and no ']' names another";
        continue;
      }
      section = line.substr(bracket + 1, close - bracket - 1);
      bool again = std::find(begun.begin(), begun.end(), section) != begun.end();
      for (const CfgSection &s : known)
        if (section == s.name && !again)
          read = &s;
      if (again)
        unread = "it lies in a second [" + section + "], and only the first is read";
      else if (!read)
        unread = "[" + section + "] is no section of this file (its sections: " + sections + ")";
      begun.push_back(section);
      continue;
    }
    if (eq == std::string::npos)
      continue;
    if (!read) {
      said.push_back(at + key + " is not read: " + unread);
      continue;
    }
    if (std::find(read->keys.begin(), read->keys.end(), key.substr(1, key.size() - 2)) == read->keys.end()) {
      std::string list;
      for (const std::string &k : read->keys)
        list += (list.empty() ? "" : ", ") + k;
      said.push_back(at + key + " is no key of [" + section + "] and is not read (its keys: " + list + ")");
      continue;
    }
    auto first = std::find_if(keys.begin(), keys.end(), [&](const auto &k) { return k.first == key; });
    if (first != keys.end())
      said.push_back(at + key + " is given again in [" + section + "]: the one on line " +
                     std::to_string(first->second) + " is read");
    else
      keys.emplace_back(key, number);
  }
  return said;
}

std::string CfgFindFile(const std::string &name) {
  std::string beside = PLAT_ProgramDir() + "/" + name;
  if (PLAT_IsRegularFile(beside))
    return beside;
  return name;
}

} // namespace server
