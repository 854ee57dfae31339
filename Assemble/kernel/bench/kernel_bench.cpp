// Throughput of the kernel on a large source: 200,000 lines of labels, instructions of the test target,
// data, comments and EQU lines, assembled through the whole command-line path (absolute file and S-records
// included). Reports lines per second.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/testtarget.h"
#include "Assemble/kernel/driver.h"
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace {

constexpr int kLines = 200000;

// Builds the source in a repeating pattern of eight lines, so a run always assembles the same
// text.
std::string MakeSource() {
  std::string s = " ORG $1000\n";
  s.reserve(kLines * 20);
  for (int i = 0; i < kLines; ++i) {
    std::string n = std::to_string(i);
    // The first hit is i = 15999, and 15999 % 8 is 7, so the ORG line always replaces an EQU and
    // never a label that a JMP needs.
    if (i % 16000 == 15999) {
      // A section holds at most 32760 bytes.
      s += " ORG $" + std::to_string(10000 + i / 16000) + "000\n";
      continue;
    }
    switch (i % 8) {
    case 0:
      s += "L" + n + ": NOP ; label line\n";
      break;
    case 1:
      // The remainder keeps the sum at 200 or less, so it fits in a byte.
      s += " LDI #" + std::to_string(i % 200) + "+1\n";
      break;
    case 2:
      // Rounding down to a multiple of 8 names the label from case 0 of the same group: i = 10
      // gives L8, already defined.
      s += " JMP L" + std::to_string(i / 8 * 8) + "\n";
      break;
    case 3:
      s += " DC.B " + std::to_string(i % 256) + ",$1F\n";
      break;
    case 4:
      s += "* comment line " + n + "\n";
      break;
    case 5:
      s += " NOP\n";
      break;
    case 6:
      s += " LDI #(3*4)&$7F\n";
      break;
    default:
      s += "V" + n + " EQU " + n + "\n";
      break;
    }
  }
  return s;
}

// Drops all output and answers message boxes at once, so that a run neither waits for a user nor
// times the display of messages.
class QuietSink : public UiSink {
public:
  void Write(std::string_view) override {}
  int MessageBox(UiIcon, UiButtons, std::string_view) override { return UI_IDOK; }
};

void BM_AssembleLargeSource(benchmark::State &state) {
  testsupport::TempDir dir("asmbench");
  testsupport::WriteFile(dir / "big.asm", MakeSource());
  // The run uses a relative file name, so the directory changes here and is restored before dir is
  // destroyed.
  std::string old = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir.path());
  QuietSink sink;
  UI_SetSink(&sink);
  SetTestImageEnabled(false);
  AsmBindTarget(&TestTarget());
  ShellBinding binding{};
  BindTool(binding, FillToolDescriptor);
  InitCommon();
  for (auto _ : state) {
    int result = RunCommandLine("big.asm", 1, 0);
    if (result != 0)
      state.SkipWithError("the assembly failed");
  }
  // The extra line is the opening ORG, which the loop in MakeSource does not count.
  state.SetItemsProcessed(state.iterations() * (kLines + 1));
  ExitCommon(0);
  UnbindTool();
  // The sink is a local object, so it is detached before the function returns.
  UI_SetSink(nullptr);
  PLAT_ChangeDir(old);
}
BENCHMARK(BM_AssembleLargeSource)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
