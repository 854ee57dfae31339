// Speed of the Corla core of the simulated station and board: instructions a second on a loop of plain
// arithmetic (immediate, direct and 16-bit operations closed by a loop primitive), and on a mixed loop
// (indexed loads and stores with increments, a move, a subroutine call, a multiply). The memory is a flat
// array behind the virtual bus of simulator/core.h, as the owners of the core use it.
#include <benchmark/benchmark.h>

#include <vector>

#include "simulator/corla.h"

namespace {

class FlatMemory final : public sim::Bus {
public:
  uint8_t Read(uint32_t address, sim::Access) override { return bytes[address & 0xFFFFFF]; }
  void Write(uint32_t address, uint8_t value) override { bytes[address & 0xFFFFFF] = value; }
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 24);
};

void RunLoop(benchmark::State &state, const std::vector<uint8_t> &program) {
  FlatMemory memory;
  for (size_t i = 0; i < program.size(); ++i)
    memory.bytes[0x1000 + i] = program[i];
  memory.bytes[0xFFFE] = 0x10;
  auto core = sim::MakeCorlaCore(memory);
  core->Reset();
  constexpr uint64_t kSlice = 1000000;
  for (auto _ : state) {
    if (core->Run(kSlice) != sim::Stop::None) {
      state.SkipWithError("the loop stopped the core");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kSlice));
  state.counters["cycles/instruction"] =
      static_cast<double>(core->Cycles()) / static_cast<double>(state.iterations() * kSlice);
}

// 1000: LDY #0   loop: ADDA #3; ADCB #1; EORA $40; STAA $41; ADDD #5; SUBD $42; DBNE Y,loop; BRA 1000
void BM_CorlaArithmeticLoop(benchmark::State &state) {
  RunLoop(state, {0xCD, 0x00, 0x00, 0x8B, 0x03, 0xC9, 0x01, 0x98, 0x40, 0x5A, 0x41,
                  0xC3, 0x00, 0x05, 0x93, 0x42, 0x04, 0x36, 0xF0, 0x20, 0xEB});
}
BENCHMARK(BM_CorlaArithmeticLoop)->Unit(benchmark::kMillisecond);

// 1000: LDS #$2000; LDX #$3000; LDY #$3100   loop: LDAA 1,X+; STAA 1,Y+; MOVW 2,X,2,Y; JSR sub;
// CPX #$3800; BNE loop; BRA 1000   sub: LDAB #7; MUL; RTS
void BM_CorlaMixedLoop(benchmark::State &state) {
  RunLoop(state,
          {0xCF, 0x20, 0x00, 0xCE, 0x30, 0x00, 0xCD, 0x31, 0x00, 0xA6, 0x30, 0x6A, 0x70, 0x18, 0x02, 0x02,
           0x42, 0x16, 0x10, 0x1B, 0x8E, 0x38, 0x00, 0x26, 0xF0, 0x20, 0xE5, 0xC6, 0x07, 0x12, 0x3D});
}
BENCHMARK(BM_CorlaMixedLoop)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
