// The command window's terminal: 10,000 output lines through the 1,000-line cache, and a search over a
// store of 10,000 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "debugger/windows/command/terminal.h"

static void BM_TerminalOutput(benchmark::State &state) {
  for (auto _ : state) {
    CTextStore store;
    TermModel model(store);
    model.Write("in>");
    model.OpenInput();
    for (int i = 0; i < 10000; ++i)
      model.WriteAbove("output line " + std::to_string(i) + " with some text after it\n");
    benchmark::DoNotOptimize(store.RowCount());
  }
}
BENCHMARK(BM_TerminalOutput)->Unit(benchmark::kMillisecond);

static void BM_FindInStore(benchmark::State &state) {
  CTextStore store;
  for (int i = 0; i < 10000; ++i)
    store.AppendText(("line " + std::to_string(i) + " of the listing\n").c_str());
  store.AppendText("needle\n");
  store.Flush(true);
  for (auto _ : state) {
    FindState find;
    benchmark::DoNotOptimize(FindInStore(store, find, "NEEDLE", -1, true, false, true, false, 0));
  }
}
BENCHMARK(BM_FindInStore)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
