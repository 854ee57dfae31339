// Speed of the ELF/DWARF loader on the link benchmark's absolute file (200 objects, 20,000 symbols): the
// code written into the fake target, the module list built and every module's details read, in this
// process; and for comparison readelf reading that file's debug information and line programs.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/link_inputs.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"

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

} // namespace

BENCHMARK_MAIN();
