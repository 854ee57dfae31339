// Throughput of the Corla assembler: a generated source of 200,000 lines (or more) with every addressing
// mode, labels, short and long branches, loop primitives, bit instructions, moves, data and comments,
// assembled through the whole command-line path to a relocatable object (-F2). Reports source lines per
// second, and the kernel pool's bytes per source line (what the assembly keeps: symbols and output).
#include <benchmark/benchmark.h>

#include <string>

#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/targets/corla/corla.h"
#include "COMMON/topcom.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

namespace {

// One block of lines around a label; every branch goes back to the block's label.
constexpr const char *kBlock[] = {
    "L%: LDAA #$12",
    " LDAB $40",
    " LDD $1234",
    " STAA 5,X",
    " LDX 100,Y",
    " STD 1000,SP",
    " LDAA 1,+X",
    " LDAA 2,Y-",
    " LDAA A,SP",
    " LDAA [D,Y]",
    " LDAA [10,X]",
    " LDAA L%,PCR",
    " JSR ext",
    " JMP L%",
    " BNE L%",
    " LBRA L%",
    " DBNE X,L%",
    " BSET $40,#$80",
    " BRCLR 0,X,#1,L%",
    " MOVB #1,$1000",
    " MOVW 2,X,4,Y",
    " CALL far,PAGE(far)",
    " TFR A,B",
    " EXG D,X",
    " NOP ; no operation",
    " ANDCC #$FE",
    " LDAA <$1234",
    " LDY #L%",
    " DC.W L%,ext",
    "; a comment line",
    " EMACS $20",
    "V% EQU 5",
};
constexpr int kBlockLines = sizeof kBlock / sizeof kBlock[0];
// Blocks per section: a section holds at most 32760 bytes.
constexpr int kBlocksPerSection = 300;

std::string MakeSource(int lines) {
  std::string s = " XREF ext,far\n";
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

void BM_AssembleCorlaSource(benchmark::State &state) {
  testsupport::TempDir dir("asmbench");
  std::string source = MakeSource(static_cast<int>(state.range(0)));
  int lines = CountLines(source);
  testsupport::WriteFile(dir / "big.asm", source);
  std::string old = PLAT_GetCurrentDir();
  PLAT_ChangeDir(dir.path());
  QuietSink sink;
  UI_SetSink(&sink);
  AsmBindTarget(&corla::CorlaTarget());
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
BENCHMARK(BM_AssembleCorlaSource)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
