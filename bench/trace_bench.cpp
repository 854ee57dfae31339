// The bus-trace frame cache as the trace window walks it: a fresh recording of 65,535 frames of 16 bytes,
// loaded on demand in aligned blocks of 32 frames as the emulator station answers its load callback, read
// forwards from the first frame to the last and then backwards to the first. Reports frames per second
// (the cache must serve at least 1,000,000).
#include <benchmark/benchmark.h>

#include <cstring>

#include "debugger/base/bustrace.h"

namespace {

constexpr int32_t kFrames = 65535;
constexpr int32_t kBlock = 32;
constexpr int32_t kFrameBytes = 16;

int64_t loadCalls = 0;

int32_t CountFrames() { return kFrames; }

void LoadBlock(int32_t frame) {
  ++loadCalls;
  if (frame < 0 || frame >= kFrames)
    return;
  int32_t first = frame - frame % kBlock;
  int32_t end = first + kBlock < kFrames ? first + kBlock : kFrames;
  unsigned char bytes[kFrameBytes];
  for (int32_t f = first; f < end; ++f) {
    std::memset(bytes, 0, sizeof bytes);
    bytes[0] = static_cast<unsigned char>(f >> 8);
    bytes[1] = static_cast<unsigned char>(f);
    BA_AddFrame(f, bytes, kFrameBytes);
  }
}

void BM_WalkTraceForwardsAndBackwards(benchmark::State &state) {
  int64_t frames = 0, wrong = 0;
  loadCalls = 0;
  for (auto _ : state) {
    BA_InitDataBase(CountFrames, LoadBlock, nullptr);
    for (int32_t f = 0; f < kFrames; ++f) {
      const unsigned char *frame = BA_GetFrameNumber(f);
      wrong += ((frame[0] << 8) | frame[1]) != f;
    }
    for (int32_t f = kFrames - 1; f >= 0; --f) {
      const unsigned char *frame = BA_GetFrameNumber(f);
      wrong += ((frame[0] << 8) | frame[1]) != f;
    }
    frames += 2 * int64_t(kFrames);
  }
  BA_FreeDataBase();
  if (wrong)
    state.SkipWithError("a frame came back with the wrong bytes");
  if (loadCalls != int64_t(state.iterations()) * ((kFrames + kBlock - 1) / kBlock))
    state.SkipWithError("frames were loaded more than once");
  state.SetItemsProcessed(frames);
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkTraceForwardsAndBackwards)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
