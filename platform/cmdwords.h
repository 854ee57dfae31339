// A command line as an argument vector, for starting a program without a shell: words are separated by
// blanks and tabs, double quotes group (and are removed). Header-only, so that window components that take
// their services from the program need no copy of a library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> PLAT_SplitWords(std::string_view command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord)
    words.push_back(word);
  return words;
}
