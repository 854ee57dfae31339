// The C program guide (docs/c-programs.md) as the tests take it: its fenced blocks, and whether the
// independent tools it needs are installed.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace guide {

// The full path of a program on PATH, or "" when none is there.
inline std::string FindOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
      return dir + "/" + name;
  return "";
}

// The fenced blocks of a Markdown text whose info string is `kind`, in order.
inline std::vector<std::string> Blocks(const std::string &text, const std::string &kind) {
  std::vector<std::string> blocks;
  std::istringstream in(text);
  std::string line, block;
  bool inside = false, wanted = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inside && wanted)
        blocks.push_back(block);
      wanted = !inside && line.substr(3) == kind;
      inside = !inside;
      block.clear();
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

// The sdcc command line of the guide that compiles the example into an ELF file.
inline const char *kCompileElf = "sdcc -mhc08 --debug --out-fmt-elf --code-loc 0xE000 --data-loc 0x80 "
                                 "--stack-loc 0xFF --xram-loc 0xA0 shapes.c";

} // namespace guide
