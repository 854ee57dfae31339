// The form of what the build delivers: every program in the program folder is linked as the system links
// its own, dynamically and position-independent (so that valgrind, a debugger or ldd see what is delivered,
// and the program's place in memory is chosen at each start), one program per tool.
#include <gtest/gtest.h>

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/testsupport/testsupport.h"

namespace {

struct Form {
  bool elf = false;
  bool positionIndependent = false; // ET_DYN: placed by the loader
  bool interpreter = false;         // started through the system's loader (PT_INTERP)
};

Form FormOf(const std::string &path) {
  Form form;
  std::string bytes = testsupport::ReadFile(path);
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header || bytes.compare(0, SELFMAG, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64)
    return form;
  std::memcpy(&header, bytes.data(), sizeof header);
  form.elf = true;
  form.positionIndependent = header.e_type == ET_DYN;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    size_t at = header.e_phoff + i * header.e_phentsize;
    Elf64_Phdr program;
    if (header.e_phentsize < sizeof program || at + sizeof program > bytes.size())
      break;
    std::memcpy(&program, bytes.data() + at, sizeof program);
    form.interpreter = form.interpreter || program.p_type == PT_INTERP;
  }
  return form;
}

TEST(ProgramForm, DeliveredProgramsAreDynamicallyLinkedAndPositionIndependent) {
  std::vector<std::string> programs;
  for (const auto &entry : std::filesystem::directory_iterator(TOOLSET_BIN_DIR)) {
    std::string name = entry.path().filename().string();
    Form form = FormOf(entry.path().string());
    if (!entry.is_regular_file() || !form.elf)
      continue;
    // Components are named with their kind (.so, .wnd, .tgt, .cpu); programs have a plain name.
    if (name.find('.') != std::string::npos) {
      EXPECT_TRUE(form.positionIndependent) << name;
      continue;
    }
    programs.push_back(name);
    EXPECT_TRUE(form.positionIndependent) << name << " is linked at a fixed address";
    EXPECT_TRUE(form.interpreter) << name << " is linked statically";
  }
  // One program per tool, with no second form beside it.
  for (const char *tool : {"acorla", "apindar", "asabik", "linker"}) {
    EXPECT_NE(std::find(programs.begin(), programs.end(), tool), programs.end()) << tool;
    EXPECT_EQ(std::find(programs.begin(), programs.end(), std::string(tool) + "-window"), programs.end())
        << tool;
  }
}

} // namespace
