// Throughput of the command-file player: a FOR loop of 100,000 rounds over two DEFINE lines, played from a
// file as CF plays it (each round reads its lines again from the file and executes them through the
// dispatcher). Reports the lines executed per second, two a round.
#include <benchmark/benchmark.h>

#include <string>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/heaps.h"
#include "debugger/base/uiservice.h"
#include "platform/testsupport/testsupport.h"

namespace {

constexpr int kRounds = 100000;

void BM_PlayForLoop(benchmark::State &state) {
  testsupport::TempDir dir("cmdfile_bench");
  std::string path = dir / "loop.cmd";
  testsupport::WriteFile(path, "DEFINE i = 0\nDEFINE s = 0\nDEFINE t = 0\nFOR i = 1.." +
                                   std::to_string(kRounds) +
                                   "\n  DEFINE s = s + i\n  DEFINE t = t ^ s\nENDFOR\n");
  WN_SetHeadless(0);
  Context *context = new Context(nullptr, nullptr);
  SetTheContext(context);
  SetLogFlags("CMDFILE", 0, nullptr);
  SetLogFlags("NOTICES", 0, nullptr);
  int64_t lines = 0;
  for (auto _ : state) {
    if (!ExecuteCmdFile(path.c_str()))
      state.SkipWithError("the file did not play");
    lines += 2 * int64_t(kRounds);
  }
  int32_t sum = 0;
  if (!SLIST_Find("s", nullptr, sum) || sum != int32_t(int64_t(kRounds) * (kRounds + 1) / 2))
    state.SkipWithError("the loop did not run every round");
  state.SetItemsProcessed(lines);
  state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
  delete context;
  SetTheContext(nullptr);
}
BENCHMARK(BM_PlayForLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
