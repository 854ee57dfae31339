// Throughput of the Pindar assembler: a generated source of 200,000 lines (or more) with every addressing
// mode (stack-pointer forms included), labels, branches, compare-and-branch and decrement-and-branch, bit
// instructions, moves, data and comments, assembled through the whole command-line path to a relocatable
// object (-F2). Reports source lines per second.
#include <benchmark/benchmark.h>

#include <string>

#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/targets/pindar/pindar.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace {

// One block of lines around a label; every branch goes back to the block's label.
// clang-format off
constexpr const char *kBlock[] = {
    "L%: LDA #$12",
    " LDA $40",
    " LDA $1234",
    " STA 5,X",
    " LDX 300,X",
    " LDA ,X",
    " STA 5,SP",
    " LDA 1000,SP",
    " ADD ext",
    " JSR ext",
    " JMP L%",
    " BNE L%",
    " CBEQ X+,L%",
    " CBEQ $80,L%",
    " DBNZ X,L%",
    " DBNZX L%",
    " BSET 3,$40",
    " BRCLR 0,$40,L%",
    " MOV #1,$80",
    " MOV X+,$81",
    " LDHX #L%",
    " CPHX #$1234",
    " AIS #-2",
    " NEG 5,X",
    " INCA",
    " NOP ; no operation",
    " LDA <$1234",
    " LDA #HIGH(L%)",
    " DC.W L%,ext",
    "; a comment line",
    " STHX $50",
    "V% EQU 5",
};
// clang-format on
constexpr int kBlockLines = sizeof kBlock / sizeof kBlock[0];
// Blocks per section: a section holds at most 32760 bytes.
constexpr int kBlocksPerSection = 300;

std::string MakeSource(int lines) {
  std::string s = " XREF ext\n";
  s.reserve(static_cast<size_t>(lines) * 16);
  int written = 1;
  for (int block = 0; written < lines; ++block) {
    if (block % kBlocksPerSection == 0) {
      s += "CODE" + std::to_string(block / kBlocksPerSection) + ": SECTION\n";
      ++written;
    }
    std::string n = std::to_string(block);
    for (const char *line : kBlock) {
      for (const char *p = line; *p; ++p) {
        if (*p == '%')
          s += n;
        else
          s += *p;
      }
      s += '\n';
    }
    written += kBlockLines;
  }
  return s;
}

int CountLines(const std::string &s) {
  int n = 0;
  for (char c : s)
    n += c == '\n';
  return n;
}

class QuietSink : public UiSink {
public:
  void Write(std::string_view) override {}
  int MessageBox(UiIcon, UiButtons, std::string_view) override { return UI_IDOK; }
};

void BM_AssemblePindarSource(benchmark::State &state) {
  testsupport::TempDir dir("pindarbench");
  std::string source = MakeSource(static_cast<int>(state.range(0)));
  int lines = CountLines(source);
  testsupport::WriteFile(dir / "big.asm", source);
  std::string old = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir.path());
  QuietSink sink;
  UI_SetSink(&sink);
  AsmBindTarget(&pindar::PindarTarget());
  ShellBinding binding{};
  BindTool(binding, FillToolDescriptor);
  InitCommon();
  for (auto _ : state) {
    int result = RunCommandLine("-F2 big.asm", 1, 0);
    if (result != 0)
      state.SkipWithError("the assembly failed");
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.counters["lines"] = lines;
  state.counters["lines_per_second"] =
      benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsIterationInvariantRate);
  ExitCommon(0);
  UnbindTool();
  UI_SetSink(nullptr);
  PLAT_ChangeDir(old);
}
BENCHMARK(BM_AssemblePindarSource)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
