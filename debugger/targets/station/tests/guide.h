// The C program guide (docs/c-programs.md) as the tests take it: the files it writes, and whether the
// independent tools it needs are installed.
#pragma once

#include <sstream>
#include <string>

#include "platform/testsupport/testsupport.h"

namespace guide {

using testsupport::FindOnPath;

// The fenced block of a Markdown text that the guide writes to the file `name` (file=name in its info
// string); empty when there is none.
inline std::string FileBlock(const std::string &text, const std::string &name) {
  std::istringstream in(text);
  std::string line, block;
  bool inside = false, wanted = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside && wanted)
        return block;
      std::istringstream words(line.substr(3));
      std::string word;
      wanted = false;
      while (!inside && words >> word)
        wanted = wanted || word == "file=" + name;
      inside = !inside;
      block.clear();
    } else if (inside) {
      block += line + "\n";
    }
  }
  return "";
}

// The sdcc command line of the guide that compiles the example into an ELF file.
inline const char *kCompileElf = "sdcc -mhc08 --debug --out-fmt-elf --code-loc 0xE000 --data-loc 0x80 "
                                 "--stack-loc 0xFF --xram-loc 0xA0 shapes.c";

} // namespace guide
