// Speed of the linker: 200 generated Corla sources with 100 exported symbols each (20,000 symbols in all),
// assembled once by acorla, then linked into an absolute file with its S-record twin and a full map file.
// Every function calls the function of the same number in the next source (the last source calls back
// into the first), so marking reaches every object from _Startup and every call is a relocation to
// another object.
//
// Three figures: the link inside this process (the linker bound to the common services, as a command line
// runs), the linker program, and for comparison the acorla program assembling the same 200 sources. Each
// reports symbols a second, the assembler also source lines a second. The link in process reports the bytes
// a symbol that the link database took (the process's resident growth over the first link).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "COMMON/topcom.h"
#include "linker/linker.h"
#include "platform/system.h"
#include "bench/link_inputs.h"
#include "platform/testsupport/testsupport.h"

namespace {

using namespace linkinputs;

constexpr int kSymbols = kSources * (kFunctions + kVariables);

// The resident bytes of this process.
double ResidentBytes() {
  std::string statm = testsupport::ReadFile("/proc/self/statm");
  long pages = 0, resident = 0;
  if (std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident) != 2)
    return 0;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Objects and symbols, and symbols a second (the programs' benchmarks use real time).
void Counters(benchmark::State &state) {
  state.counters["objects"] = kSources;
  state.counters["symbols"] = kSymbols;
  state.counters["symbols_per_second"] =
      benchmark::Counter(static_cast<double>(kSymbols), benchmark::Counter::kIsIterationInvariantRate);
}

class QuietSink : public UiSink {
public:
  void Write(std::string_view) override {}
  int MessageBox(UiIcon, UiButtons, std::string_view) override { return UI_IDOK; }
};

void BM_LinkInProcess(benchmark::State &state) {
  Inputs &inputs = Inputs::Get();
  if (!inputs.Ready()) {
    state.SkipWithError(("the sources could not be assembled: " + inputs.Failure()).c_str());
    return;
  }
  std::string old = PLAT_GetCurrentDir();
  PLAT_ChangeDir(inputs.Dir().path());
  QuietSink sink;
  UI_SetSink(&sink);
  ShellBinding binding{};
  BindTool(binding, LinkerFillDescriptor);
  InitCommon();
  // The growth over the first link of the process: later links reuse that memory.
  static double growth = -1;
  double before = ResidentBytes();
  for (auto _ : state)
    if (RunCommandLine("bench.prm", 1, 0) != 0)
      state.SkipWithError("the link failed");
  if (growth < 0)
    growth = ResidentBytes() - before;
  Counters(state);
  state.counters["bytes_per_symbol"] = growth / kSymbols;
  ExitCommon(0);
  UnbindTool();
  UI_SetSink(nullptr);
  PLAT_ChangeDir(old);
}
BENCHMARK(BM_LinkInProcess)->Unit(benchmark::kMillisecond);

void BM_LinkerProgram(benchmark::State &state) {
  Inputs &inputs = Inputs::Get();
  if (!inputs.Ready()) {
    state.SkipWithError(("the sources could not be assembled: " + inputs.Failure()).c_str());
    return;
  }
  for (auto _ : state)
    if (inputs.Link().status != 0)
      state.SkipWithError("the link failed");
  Counters(state);
}
BENCHMARK(BM_LinkerProgram)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AssemblerProgramOnTheSameSources(benchmark::State &state) {
  Inputs &inputs = Inputs::Get();
  for (auto _ : state)
    if (inputs.Assemble().status != 0)
      state.SkipWithError("the assembly failed");
  Counters(state);
  int lines = inputs.SourceLines();
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AssemblerProgramOnTheSameSources)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
