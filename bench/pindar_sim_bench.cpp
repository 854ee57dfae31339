// The Pindar core (and its Sabik form) on a loop of plain arithmetic: loads and stores in the direct page,
// immediate and indexed arithmetic, logic, a shift and a branch back, every access through the owner's bus
// (a flat 64 KiB memory behind the virtual interface, as the simulated station has it). Reports
// instructions per second (the core must reach at least 50,000,000).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "simulator/pindar.h"

namespace {

class Memory final : public sim::Bus {
public:
  uint8_t Read(uint32_t address, sim::Access) override { return bytes[address & 0xFFFF]; }
  void Write(uint32_t address, uint8_t value) override { bytes[address & 0xFFFF] = value; }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
};

// loop: LDA $80; ADD #3; STA $80; EOR $81; AND #$7F; INCX; LSLA; ORA ,X; SUB 1,X; STA $81; BRA loop
constexpr uint8_t kLoop[] = {0xB6, 0x80, 0xAB, 0x03, 0xB7, 0x80, 0xB8, 0x81, 0xA4, 0x7F,
                             0x5C, 0x48, 0xFA, 0xE0, 0x01, 0xB7, 0x81, 0x20, 0xED};
constexpr uint64_t kInstructions = 1000000;

void Prepare(Memory &memory) {
  for (size_t i = 0; i < sizeof kLoop; ++i)
    memory.bytes[0xF000 + i] = kLoop[i];
  memory.bytes[0xFFFE] = 0xF0;
  memory.bytes[0xFFFF] = 0x00;
}

void BM_Run(benchmark::State &state) {
  Memory memory;
  Prepare(memory);
  auto core = sim::MakePindarCore(memory, state.range(0) != 0);
  core->Reset();
  for (auto _ : state) {
    sim::Stop stop = core->Run(kInstructions);
    benchmark::DoNotOptimize(stop);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kInstructions));
  state.SetLabel(state.range(0) ? "Sabik" : "Pindar");
}
BENCHMARK(BM_Run)->Arg(0)->Arg(1);

// One Step call per instruction, as a debugger's single steps and a tracing owner drive the core.
void BM_Step(benchmark::State &state) {
  Memory memory;
  Prepare(memory);
  auto core = sim::MakePindarCore(memory, false);
  core->Reset();
  for (auto _ : state) {
    for (uint64_t i = 0; i < kInstructions; ++i)
      benchmark::DoNotOptimize(core->Step());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kInstructions));
}
BENCHMARK(BM_Step);

} // namespace

BENCHMARK_MAIN();
