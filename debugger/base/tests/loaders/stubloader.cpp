// A stand-in object-file loader for the symbol table's tests, built as "objread" and as "recread". It
// accepts a file whose text names it ("objread" or "recread" as a word) and reads its orders from the same
// line: "nocode" makes LoadCode fail, "entry=<hex>" sets the entry address, "modules=<n>" builds n modules.
// Every call is appended to the file named by STUB_LOADER_LOG as "<name> <operation>".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "debugger/base/heaps.h"
#include "debugger/base/symbols.h"

namespace {

class StubLoader : public ObjFileLoader {
public:
  StubLoader() : ObjFileLoader(STUB_NAME) { Log("created"); }
  ~StubLoader() override { Log("deleted"); }

  int Open(const char *path) override {
    Log("Open");
    std::ifstream in(path ? path : "");
    std::string line;
    std::getline(in, line);
    std::istringstream words(line);
    bool mine = false;
    orders_.clear();
    for (std::string word; words >> word;) {
      mine = mine || word == STUB_NAME;
      orders_.push_back(' ');
      orders_ += word;
    }
    orders_ += ' ';
    return mine ? 1 : 0;
  }
  int LoadCode(Target *, uint32_t *entry, uint32_t) override {
    Log("LoadCode");
    size_t at = orders_.find(" entry=");
    if (at != std::string::npos && entry)
      *entry = uint32_t(std::strtoul(orders_.c_str() + at + 7, nullptr, 16));
    return orders_.find(" nocode ") == std::string::npos ? 1 : 0;
  }
  int Build(SymbolTable *table) override {
    Log("Build");
    size_t at = orders_.find(" modules=");
    int count = at == std::string::npos ? 1 : std::atoi(orders_.c_str() + at + 9);
    mem_desc *heap = HEAP_Create(nullptr, 0, 0);
    SetHeap(table, heap);
    DescModule *head = nullptr;
    for (int i = count; i > 0; --i) {
      auto *m = static_cast<DescModule *>(HEAP_Get(heap, sizeof(DescModule)));
      std::memset(m, 0, sizeof *m);
      char *name = static_cast<char *>(HEAP_Get(heap, 16));
      std::snprintf(name, 16, "m%d.asm", i);
      m->name = name;
      m->next = head;
      head = m;
    }
    SetModules(table, head);
    return 1;
  }
  void Suspend() override { Log("Suspend"); }
  int Extend(SymbolTable *, ItemInfo *module) override {
    Log("Extend");
    if (DescModule *m = GetModule(module))
      m->flags |= MOD_READ;
    return 1;
  }
  int Close() override {
    Log("Close");
    return 1;
  }

private:
  void Log(const char *operation) {
    const char *path = std::getenv("STUB_LOADER_LOG");
    if (!path)
      return;
    if (FILE *log = std::fopen(path, "a")) {
      std::fprintf(log, "%s %s\n", STUB_NAME, operation);
      std::fclose(log);
    }
  }
  std::string orders_;
};

} // namespace

COMPONENT_EXPORT int32_t GetCompVersions(int32_t *own) {
  if (own)
    *own = 0x10000;
  return COMP_INTERFACE_VERSION;
}

COMPONENT_EXPORT Component *GetComponent() { return new StubLoader; }
