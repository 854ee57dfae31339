// Throughput of the Pindar assembler: a generated source of 200,000 lines (or more) with every addressing
// mode (stack-pointer forms included), labels, branches, compare-and-branch and decrement-and-branch, bit
// instructions, moves, data and comments, assembled through the whole command-line path to a relocatable
// object (-F2), in this process and by the apindar program. Reports source lines per second and, in process, the kernel
// pools' bytes per source line.
#include "bench/asm_bench_support.h"

#include "Assemble/targets/pindar/pindar.h"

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

void BM_AssemblePindarSource(benchmark::State &state) {
  asmbench::AssembleSource(state, pindar::PindarTarget(), "pindarbench",
                           asmbench::MakeSource(" XREF ext\n", kBlock, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AssemblePindarSource)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_ApindarProgram(benchmark::State &state) {
  asmbench::AssembleWithProgram(state, "apindar", "pindarbench",
                                asmbench::MakeSource(" XREF ext\n", kBlock, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ApindarProgram)->Arg(200000)->Arg(800000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
