// Halts per second at a conditional counting breakpoint: the target halts at the breakpoint on every poll
// after a run; the control point list counts the hit down, evaluates the condition when the counter runs
// out (it is false) and the target is restarted without a status change, as the idle turn's poll does.
// Reports halts per second; the design needs at least 50,000.
#include <benchmark/benchmark.h>

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"

namespace {

constexpr uint32_t kBreakAddress = 0x1000;

// A target that reaches the breakpoint at once after every start and keeps no hit counters.
class HaltingTarget : public Target {
public:
  int SetCpu(const char *) override { return 0; }
  int FreeCpu() override { return 1; }
  CPU *GetCpu() override { return nullptr; }
  int WriteByte(uint32_t, int, uint32_t, int) override { return 1; }
  int WriteWord(uint32_t, int, uint32_t, int) override { return 1; }
  int WriteLong(uint32_t, int, uint32_t, int) override { return 1; }
  int WriteBlock(uint32_t, int, const unsigned char *, uint32_t, int) override { return 1; }
  int ReadByte(uint32_t, int, uint32_t *v, int) override { return *v = 0, 1; }
  int ReadWord(uint32_t, int, uint32_t *v, int) override { return *v = 0, 1; }
  int ReadLong(uint32_t, int, uint32_t *v, int) override { return *v = 0, 1; }
  int ReadBlock(uint32_t, int, unsigned char *, uint32_t, int) override { return 1; }
  int SetCacheLine(uint32_t, int, uint32_t, int) override { return 1; }
  int FlushCache() override { return 1; }
  int MemoryReserved1(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int SetBreakpoint(uint32_t, int, uint32_t, uint32_t) override { return 1; }
  int GetBreakpoint(uint32_t, int, uint32_t *, uint32_t *) override { return 1; }
  int BreakpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearBreakpoint(uint32_t, int) override { return 1; }
  int ClearAllBreakpoints() override { return 1; }
  int GetMaxBreakpoints() override { return 40; }
  int SetWatchpoint(uint32_t, int, uint32_t, uint32_t, uint32_t, int, const char *) override { return 1; }
  int GetWatchpoint(uint32_t, int, uint32_t *, uint32_t *) override { return 0; }
  int WatchpointReserved(int32_t, int32_t, int32_t, int32_t) override { return 0; }
  int ClearWatchpoint(uint32_t, int) override { return 1; }
  int ClearAllWatchpoints() override { return 1; }
  int GetRegister(int, uint32_t *v) override { return *v = 0, 1; }
  int SetRegister(int, uint32_t) override { return 1; }
  int GetPC(uint32_t *pc) override { return *pc = kBreakAddress, 1; }
  int SetPC(uint32_t) override { return 1; }
  int Run() override {
    ++starts;
    running_ = true;
    return 1;
  }
  int Stop() override { return running_ = false, 1; }
  int Step(uint32_t *pc) override { return *pc = kBreakAddress, 1; }
  int Reset() override { return 1; }
  int IsRunning() override { return running_ ? 1 : 0; }
  int PollState(int *state, uint32_t *pc) override {
    if (!running_) {
      *state = -9;
      return 0;
    }
    running_ = false;
    *state = -9;
    *pc = kBreakAddress;
    return 1;
  }
  int DefineLoadRanges(int) override { return 1; }

  int64_t starts = 0;

private:
  bool running_ = false;
};

void BM_HaltAtConditionalCountingBreakpoint(benchmark::State &state) {
  CTRLPT_ControlPointList list;
  Context *context = new Context(nullptr, &list);
  SetTheContext(context);
  auto *target = new HaltingTarget;
  context->Include(target);
  CTRLPT_BreakPoint *bp = list.GetBP(kBreakAddress);
  bp->SetCurrent(2);
  bp->SetInterval(2);
  bp->GetCondition().UpdateCondition("(3 * 7 + 1) % 5 == 4");
  target->Run();
  int64_t halts = 0, stood = 0;
  for (auto _ : state) {
    // Every poll halts; a halt that does not stand restarts the target at once.
    if (!RunTarget(context))
      ++stood;
    ++halts;
  }
  state.counters["halts/s"] = benchmark::Counter(static_cast<double>(halts), benchmark::Counter::kIsRate);
  state.counters["stood"] = static_cast<double>(stood);
  context->Remove(target);
  delete target;
  delete context;
  SetTheContext(nullptr);
}
BENCHMARK(BM_HaltAtConditionalCountingBreakpoint);

} // namespace

BENCHMARK_MAIN();
