// The object pool and the serial driver: pool value reads through a Value that keeps its resolution (as a
// window reading a register on every tick), and one megabyte sent through the serial driver over a
// pseudo-terminal pair and read at the other end. Reports reads and bytes per second.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "debugger/base/comdriver.h"
#include "debugger/base/context.h"
#include "debugger/base/objpool.h"

namespace {

class Counter : public Object {
public:
  Counter() : Object("Counter", "Tick") {}
  uint32_t GetValueIndex(const char *name) override { return std::string(name) == "COUNT" ? 0 : OP_NO_INDEX; }
  using Object::GetValue;
  int GetValue(uint32_t index, Param *param, int) override {
    param->value = static_cast<int32_t>(++count_ + index);
    return 1;
  }

private:
  uint32_t count_ = 0;
};

void BM_CachedValueRead(benchmark::State &state) {
  Counter counter;
  OP_Include(&counter);
  Value value("Tick.COUNT");
  Param param(PT_LONG, 0);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i)
      benchmark::DoNotOptimize(value.GetValue(&param, 2));
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  OP_Remove(&counter);
  OP_FreePool();
}
BENCHMARK(BM_CachedValueRead);

void BM_SerialMegabyte(benchmark::State &state) {
  SetApplicationDir(TOOLSET_BIN_DIR);
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(master);
  unlockpt(master);
  termios tio{};
  tcgetattr(master, &tio);
  cfmakeraw(&tio);
  tcsetattr(master, TCSANOW, &tio);
  setenv("COM1", ptsname(master), 1);
  int32_t handle = CI_Open(1, 115200, 0);
  if (!handle) {
    state.SkipWithError("serial line not opened");
    return;
  }
  const std::string block(4096, 'x');
  constexpr size_t kTotal = 1 << 20;
  for (auto _ : state) {
    std::thread reader([master] {
      size_t got = 0;
      char buffer[65536];
      while (got < kTotal) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
          break;
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
          break;
        got += static_cast<size_t>(n);
      }
    });
    for (size_t sent = 0; sent < kTotal; sent += block.size())
      CI_Write(handle, block.data(), static_cast<int32_t>(block.size()));
    reader.join();
  }
  state.SetBytesProcessed(state.iterations() * kTotal);
  CI_Close(handle);
  close(master);
}
BENCHMARK(BM_SerialMegabyte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
