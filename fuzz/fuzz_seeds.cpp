// Writes seed inputs for the linker's readers from the test fixtures' builders: objects given on the command
// line (the assembler's), wrapped into an archive and a native library, and an object whose debug
// information describes the runtime's startup data.
//     fuzz_seeds <folder for objects> <folder for archives> object.o ...
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "linker/tests/objgen.h"

using namespace objgen;

namespace {

void Save(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Load(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return 2;
  std::string objects = argv[1], archives = argv[2];
  std::vector<std::pair<std::string, std::string>> members{{"/", "symbols"}}, library;
  std::string startup = StartupObject(true);
  Save(objects + "/startup.o", startup);
  members.emplace_back(GnuName("startup.o"), startup);
  library.emplace_back("startup.o", startup);
  for (int i = 3; i < argc; ++i) {
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::string bytes = Load(argv[i]);
    members.emplace_back(GnuName(name), bytes);
    library.emplace_back(name, bytes);
  }
  Save(archives + "/seed.a", Archive(members));
  Save(archives + "/seed.lib", NativeLibrary(library));
  return 0;
}
