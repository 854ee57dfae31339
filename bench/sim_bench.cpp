// The simulated MCU's work for the demo: the linked Corla example (and the Pindar one) run from reset
// through the start-up code and main until main returns to Loop, on the chip that the simulated station and
// board hold, with a breakpoint test before every instruction and a listener on every bus cycle as the
// station's armed analyzer has. The examples are assembled and linked by our tools once.
#include "platform/testsupport/testsupport.h"
#include "simulator/machine.h"

#include <benchmark/benchmark.h>

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

struct Example {
  std::map<uint32_t, uint8_t> image;
  uint32_t back = 0; // where main returns to: Loop + 3
};

// The example of examples/<name>, assembled with `assembler` and linked in a temporary folder.
Example Build(const std::string &name, const std::string &assembler) {
  testsupport::TempDir dir("simbench");
  std::string source = std::string(TOOLSET_SOURCE_DIR) + "/examples/" + name;
  for (const char *file : {"start.asm", "main.asm", "util.asm", "demo.prm"})
    testsupport::WriteFile(dir / file, testsupport::ReadFile(source + "/" + file));
  testsupport::RunOptions options;
  options.cwd = dir.path();
  options.env["XDG_CONFIG_HOME"] = dir.path();
  if (testsupport::RunProgram(testsupport::BinPath(assembler), {"-F2", "start.asm", "main.asm", "util.asm"},
                              options)
              .status != 0 ||
      testsupport::RunProgram(testsupport::BinPath("linker"), {"demo.prm"}, options).status != 0)
    throw std::runtime_error("the " + name + " example was not built");
  Example example;
  std::istringstream records(testsupport::ReadFile(dir / "demo.SX"));
  for (std::string line; std::getline(records, line);) {
    if (line.size() < 10 || line[0] != 'S' || line[1] != '1')
      continue;
    unsigned count = std::stoul(line.substr(2, 2), nullptr, 16);
    uint32_t address = std::stoul(line.substr(4, 4), nullptr, 16);
    for (unsigned i = 0; i + 3 < count; ++i)
      example.image[address + i] = static_cast<uint8_t>(std::stoul(line.substr(8 + 2 * i, 2), nullptr, 16));
  }
  std::smatch m;
  std::string map = testsupport::ReadFile(dir / "demo.map");
  if (!std::regex_search(map, m, std::regex("\\n\\s+Loop\\s+([0-9A-F]+)\\s")))
    throw std::runtime_error("no Loop in the map file");
  example.back = std::stoul(m[1].str(), nullptr, 16) + 3;
  return example;
}

void RunToMainsReturn(benchmark::State &state, const Example &example, sim::Family family) {
  sim::Machine machine;
  for (const auto &[address, byte] : example.image)
    machine.Poke(address, byte);
  machine.SetFamily(family);
  uint64_t cycles = 0, last = 0;
  machine.breakBefore = [&](uint32_t pc) { return pc == example.back; };
  machine.onCycle = [&](const sim::BusCycle &c) { last = c.cycle; };
  for (auto _ : state) {
    machine.core()->Reset();
    machine.BeginRun();
    if (machine.Run(1000000) != sim::Halt::Breakpoint)
      throw std::runtime_error("main did not return");
    cycles = machine.core()->Cycles();
  }
  benchmark::DoNotOptimize(last);
  state.counters["cycles"] = static_cast<double>(cycles);
}

void BM_CorlaDemoResetToMainAndBack(benchmark::State &state) {
  static const Example example = Build("corla", "acorla");
  RunToMainsReturn(state, example, sim::Family::Corla);
}
BENCHMARK(BM_CorlaDemoResetToMainAndBack)->Unit(benchmark::kMicrosecond);

void BM_PindarDemoResetToMainAndBack(benchmark::State &state) {
  static const Example example = Build("pindar", "apindar");
  RunToMainsReturn(state, example, sim::Family::Pindar);
}
BENCHMARK(BM_PindarDemoResetToMainAndBack)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
