// Throughput of the command language: command arguments of ten binary operators each (numbers in every
// notation, a DEFINE symbol, a cast, parentheses), each scanned from its own string reader and evaluated
// through DSC_Expression with the standard resolver, as a command handler reads them. Reports
// expressions per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"
#include "debugger/base/scanner.h"

namespace {

std::vector<std::string> MakeExpressions(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.push_back("(limit + 0x" + std::to_string(i % 9 + 1) + "F) * " + std::to_string(i % 97 + 1) + " - $" +
                  std::to_string(i % 50 + 10) + " / 4 % 7 << 2 | %101 & @" + std::to_string(i % 7 + 1) +
                  " ^ (int)" + std::to_string(i) + " && 1 || 0");
  }
  return out;
}

void BM_ScanAndEvaluate(benchmark::State &state) {
  SLIST_Init();
  int32_t limit = 1000;
  SLIST_Insert("limit", nullptr, limit);
  tagSC_Scanner *scanner = DSC_InitScanner(nullptr);
  std::vector<std::string> expressions = MakeExpressions(int(state.range(0)));
  int64_t done = 0, failed = 0;
  for (auto _ : state) {
    for (const std::string &text : expressions) {
      tagSC_Reader *reader = SC_StringReader(scanner, text.c_str());
      reader->token = DSC_Scan(reader);
      ExpVal value;
      if (!DSC_Expression(reader, value, 1, nullptr) || !DSC_EndReached(reader))
        ++failed;
      benchmark::DoNotOptimize(value);
      SC_CloseReader(reader);
    }
    done += int64_t(expressions.size());
  }
  if (failed)
    state.SkipWithError("an expression failed");
  state.SetItemsProcessed(done);
  state.counters["expressions/s"] = benchmark::Counter(double(done), benchmark::Counter::kIsRate);
  SC_Close(scanner);
  SLIST_Close();
}
BENCHMARK(BM_ScanAndEvaluate)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
