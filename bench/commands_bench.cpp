// The everyday memory commands on the fake target: a 64 KiB dump with DB, and 64 KiB saved with SAVE and
// loaded back with SREC. Reports the time of each command.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "debugger/base/basecmds.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/uiservice.h"

namespace {

// The main program's own component: the base command table.
class Base : public Component {
public:
  Base() : Component("TervalaBase") {}
  int Execute(const char *line) override { return ExecCommandTableH(this, line, BaseCommandTable()); }
};

// A session with the fake target whose output goes nowhere.
struct Session {
  Session() {
    WN_SetHeadless(0);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
    context->Include(new Base);
    display = RegisterDisplayString([](void *, const char *, int) {}, nullptr);
    if (Component *target = LoadComponent("tgt", "faketarget"))
      context->Include(target);
    char pattern[] = "/tmp/cmdbench.XXXXXX";
    dir = mkdtemp(pattern) ? pattern : "/tmp";
    ExecuteCmd("WB 0..0xFFFF 0x12 0x34 0x56");
  }
  ~Session() {
    RemoveDisplayString(display);
    delete context;
    SetTheContext(nullptr);
    std::remove((dir + "/image.s19").c_str());
    rmdir(dir.c_str());
  }
  Context *context;
  int display;
  std::string dir;
};

void BM_DumpBytes(benchmark::State &state) {
  Session session;
  for (auto _ : state)
    if (!ExecuteCmd("DB 0..0xFFFF"))
      state.SkipWithError("DB failed");
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_DumpBytes)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoad(benchmark::State &state) {
  Session session;
  // A name after a range is read relative to the working directory ("/" there would read as a division).
  std::string saved = GetWorkingDir();
  SetWorkingDir(session.dir.c_str());
  std::string file = "image.s19";
  for (auto _ : state) {
    if (!ExecuteCmd(("SAVE 0..0xFFFF " + file).c_str()) || !ExecuteCmd(("SREC " + file).c_str()))
      state.SkipWithError("SAVE or SREC failed");
  }
  SetWorkingDir(saved.c_str());
  state.SetBytesProcessed(state.iterations() * 65536);
}
BENCHMARK(BM_SaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
