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

void Save(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Load(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An object as a compiler writes one: _Startup, main and a variable, with _startupData and its type.
std::string StartupObject() {
  Dwarf2 d;
  d.CompileUnit("start.c");
  uint32_t u8 = d.BaseType("unsigned char", 1);
  uint32_t u16 = d.BaseType("unsigned int", 2);
  uint32_t copy = d.Structure("_Copy", 3);
  d.Ref(d.Member("size", 0), u8);
  d.Ref(d.Member("dest", 1), u16);
  d.EndChildren();
  uint32_t pointer = d.Pointer(2);
  d.Ref(pointer, copy);
  uint32_t startup = d.Structure("_tagStartup", 4);
  d.Ref(d.Member("flags", 0), u8);
  d.Ref(d.Member("toCopyDownBeg", 1), pointer);
  d.Ref(d.Member("nofZeroOuts", 3), u8);
  d.EndChildren();
  d.Ref(d.Variable("_startupData", 0), startup);
  d.EndChildren();

  ElfObject o;
  o.producer = 'C';
  uint32_t code = o.Code("CODE", std::string("\xCE\x00\x00\x3F\x00\x00", 6));
  uint32_t data = o.Data("DATA", std::string(20, '\x11'));
  uint32_t startData = o.Data("SDATA", std::string(4, '\0'));
  o.AddSection({".debug_info", PROGBITS, 0, 0, d.Info()});
  o.AddSection({".debug_abbrev", PROGBITS, 0, 0, d.Abbrev()});
  o.Sym("_Startup", FUNC, GLOBAL, static_cast<uint16_t>(code), 0, 4);
  o.Sym("main", FUNC, GLOBAL, static_cast<uint16_t>(code), 4, 2);
  uint32_t table = o.Sym("table", OBJECT, GLOBAL, static_cast<uint16_t>(data), 0, 20);
  uint32_t variable = o.Sym("_startupData", OBJECT, GLOBAL, static_cast<uint16_t>(startData), 0, 4);
  o.AddRelocation(code, 1, variable, 1, 0x000F);
  o.AddRelocation(code, 4, table, 1, 0x000F);
  return o.Build();
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return 2;
  std::string objects = argv[1], archives = argv[2];
  std::vector<std::pair<std::string, std::string>> members{{"/", "symbols"}}, library;
  std::string startup = StartupObject();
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
