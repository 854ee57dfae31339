#include "server/cfgreader.h"

#include "platform/system.h"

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

std::string CfgFindFile(const std::string &name) {
  std::string beside = PLAT_ProgramDir() + "/" + name;
  if (PLAT_IsRegularFile(beside))
    return beside;
  return name;
}

} // namespace server
