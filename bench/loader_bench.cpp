// Speed of the ELF/DWARF loader on the link benchmark's absolute file (200 objects, 20,000 symbols): the
// code written into the fake target, the module list built and every module's details read, in this
// process; and for comparison readelf reading that file's debug information and line programs. Then a
// program without debug information, of n sections and 7.5 n symbols that name the wrong section (as sdcc
// numbers them), at n = 1,000 to 16,000: the cost of its load grows as the file does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/link_inputs.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/loaders/tests/elfbuilder.h"

namespace {

using namespace linkinputs;

// The linked file, made once.
const std::string &LinkedFile() {
  static std::string path = [] {
    Inputs &inputs = Inputs::Get();
    if (!inputs.Ready() || inputs.Link().status != 0)
      return std::string();
    return inputs.Dir() / "bench.abs";
  }();
  return path;
}

// A session with the fake target and the loaders in a program folder of their own (the fake cpu stands in
// for the Corla plug-in); its output goes nowhere.
struct Session {
  Session() {
    std::string from = DEBUGGER_TEST_BIN;
    for (const char *name : {"faketarget.tgt", "objread.so", "recread.so"})
      std::filesystem::copy(from + "/" + name, bin / name);
    std::filesystem::copy(from + "/fakecpu.cpu", bin / "corla.cpu");
    WN_SetHeadless(0);
    SetApplicationDir(bin.path().c_str());
    table = new SymbolTable;
    context = new Context(table, nullptr);
    SetTheContext(context);
    display = RegisterDisplayString([](void *, const char *, int) {}, nullptr);
    if (Component *component = LoadComponent("tgt", "faketarget"))
      context->Include(component);
    target = GetTheTarget();
  }
  ~Session() {
    RemoveDisplayString(display);
    delete table;
    delete context;
    SetTheContext(nullptr);
  }
  testsupport::TempDir bin{"loadbench"};
  SymbolTable *table;
  Context *context;
  Target *target;
  int display;
};

void BM_LoadAndReadEveryModule(benchmark::State &state) {
  const std::string &path = LinkedFile();
  if (path.empty()) {
    state.SkipWithError("the link benchmark's file could not be made");
    return;
  }
  Session session;
  int modules = 0, procedures = 0;
  for (auto _ : state) {
    if (!session.table->Load(session.target, path.c_str(), 3)) {
      state.SkipWithError("the load failed");
      break;
    }
    modules = procedures = 0;
    ItemInfo module;
    for (int n = 0; session.table->GetModuleNo(n, &module); ++n, ++modules) {
      session.table->LoadItem(&module);
      for (DescProcedure *p = module.module->procedures; p; p = p->next)
        ++procedures;
    }
  }
  state.counters["modules"] = modules;
  state.counters["procedures"] = procedures;
  state.counters["symbols_per_second"] =
      benchmark::Counter(kSources * (kFunctions + kVariables), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadAndReadEveryModule)->Unit(benchmark::kMillisecond);

void BM_ReadelfOnTheSameFile(benchmark::State &state) {
  const std::string &path = LinkedFile();
  if (path.empty()) {
    state.SkipWithError("the link benchmark's file could not be made");
    return;
  }
  for (auto _ : state) {
    testsupport::RunResult run =
        testsupport::RunProgram("/usr/bin/readelf", {"--debug-dump=info,line", path});
    if (run.status != 0) {
      state.SkipWithError("readelf is not available");
      break;
    }
  }
}
BENCHMARK(BM_ReadelfOnTheSameFile)->UseRealTime()->Unit(benchmark::kMillisecond);

// A Corla program of `sections` sections of 8 bytes of code and 15 symbols to each two sections, numbered
// with the section after their own, without debug information.
std::string SymbolsOnlyFile(const std::filesystem::path &dir, uint32_t sections) {
  elfbuilder::ElfBuilder elf;
  elf.entry = 0x10000;
  elfbuilder::Segment segment;
  segment.vaddr = 0x10000;
  segment.data = std::vector<uint8_t>(8 * sections, 0xA7);
  elf.AddSegment(segment);
  elfbuilder::Bytes table, names;
  names.U8(0);
  table.U32(0).U32(0).U32(0).U8(0).U8(0).U16(0);
  for (uint32_t k = 0; k < sections; ++k) {
    elfbuilder::Section code{".text." + std::to_string(k), std::vector<uint8_t>(8, 0xA7)};
    code.flags = 6; // SHF_ALLOC | SHF_EXECINSTR
    code.addr = 0x10000 + 8 * k;
    elf.AddSection(code);
  }
  for (uint32_t n = 0; n < sections * 15 / 2; ++n) {
    uint32_t section = n * 2 / 15;
    table.U32(uint32_t(names.Size())).U32(0x10000 + 8 * section + n % 8).U32(0).U8(1 << 4 | 2).U8(0);
    table.U16((section + 1) % sections + 1);
    names.Text("s" + std::to_string(n));
  }
  elfbuilder::Section symtab{".symtab", table.Data()};
  symtab.type = 2;
  symtab.link = sections + 2;
  symtab.entsize = 16;
  elfbuilder::Section strtab{".strtab", names.Data()};
  strtab.type = 3;
  elf.AddSection(symtab).AddSection(strtab);
  std::string path = dir / ("symbols" + std::to_string(sections) + ".elf");
  elf.Write(path);
  return path;
}

void BM_LoadWithoutDebugInformation(benchmark::State &state) {
  Session session;
  std::string path = SymbolsOnlyFile(session.bin.path(), uint32_t(state.range(0)));
  for (auto _ : state)
    if (!session.table->Load(session.target, path.c_str(), 3)) {
      state.SkipWithError("the load failed");
      break;
    }
  state.counters["symbols_per_second"] =
      benchmark::Counter(double(state.range(0)) * 15 / 2, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadWithoutDebugInformation)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
