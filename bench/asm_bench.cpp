// Throughput of the Corla assembler: a generated source of 200,000 lines (or more) with every addressing
// mode, labels, short and long branches, loop primitives, bit instructions, moves, data and comments,
// assembled through the whole command-line path to a relocatable object (-F2), in this process and by the
// acorla program. Reports source lines per second and, in process, the kernel
// pools' bytes per source line.
#include "bench/asm_bench_support.h"

#include "Assemble/targets/corla/corla.h"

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

void BM_AssembleCorlaSource(benchmark::State &state) {
  asmbench::AssembleSource(state, corla::CorlaTarget(), "asmbench",
                           asmbench::MakeSource(" XREF ext,far\n", kBlock, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AssembleCorlaSource)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_AcorlaProgram(benchmark::State &state) {
  asmbench::AssembleWithProgram(state, "acorla", "asmbench",
                                asmbench::MakeSource(" XREF ext,far\n", kBlock, static_cast<int>(state.range(0))));
}
BENCHMARK(BM_AcorlaProgram)->Arg(200000)->Arg(800000)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
