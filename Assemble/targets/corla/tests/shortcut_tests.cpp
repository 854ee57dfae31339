// The evaluator reads an operand that is a single number or name without the general parser's descent (and
// the Corla operand readers take a single number without a node from the pool). Every source here is
// assembled both ways, relocatable and absolute, and must give the same result, the same reports and the same
// files: the operands cover the bases and suffixes of numbers, size wishes, names defined before and after
// their use, imported names, values out of range, PC-relative offsets, operators after a first term and
// broken operands.
#include <cstdio>
#include <string>
#include <vector>

#include "Assemble/kernel/expr.h"
#include "corla_fixture.h"

namespace {

struct Outcome {
  int result = 0;
  std::vector<ObservedReport> reports;
  std::string log;
  std::vector<std::string> files;
};

class TermShortcut : public CorlaTest, public ::testing::WithParamInterface<const char *> {
protected:
  ~TermShortcut() override { SetTermShortcut(true); }

  Outcome Run(const std::string &source, const std::string &options, bool shortcut,
              const std::vector<std::string> &names) {
    for (const std::string &name : names)
      std::remove(Path(name).c_str());
    SetTermShortcut(shortcut);
    Outcome out;
    out.result = Assemble(source, options);
    SetTermShortcut(true);
    out.reports = Reports();
    out.log = LogText();
    for (const std::string &name : names)
      out.files.push_back(testsupport::FileExists(Path(name)) ? Read(name) : std::string("(none)"));
    return out;
  }

  void ExpectSame(const std::string &source, const std::string &options,
                  const std::vector<std::string> &names) {
    Outcome general = Run(source, options, false, names);
    Outcome shortcut = Run(source, options, true, names);
    EXPECT_EQ(shortcut.result, general.result);
    ASSERT_EQ(shortcut.reports.size(), general.reports.size()) << shortcut.log << "\n----\n" << general.log;
    for (size_t i = 0; i < general.reports.size(); ++i) {
      EXPECT_EQ(shortcut.reports[i].number, general.reports[i].number) << i;
      EXPECT_EQ(shortcut.reports[i].kind, general.reports[i].kind) << i;
      EXPECT_EQ(shortcut.reports[i].line, general.reports[i].line) << i;
      EXPECT_EQ(shortcut.reports[i].text, general.reports[i].text) << i;
    }
    EXPECT_EQ(shortcut.log, general.log);
    for (size_t i = 0; i < names.size(); ++i)
      EXPECT_TRUE(shortcut.files[i] == general.files[i]) << names[i] << " differs";
  }
};

TEST_P(TermShortcut, SameAsTheGeneralParser) {
  // Definitions before and after the operand, an import and a short import, for every line.
  const std::string head = " XREF ext\n XREFB sh\nK EQU $40\nBIG EQU $12345\nCODE: SECTION\nback: NOP\n";
  const std::string tail = "\nfwd: NOP\nLATE EQU 7\n";
  const std::string source = head + GetParam() + tail;
  ExpectSame(source, "-F2", {"t.o", "t.DBG"});
  // Absolute: the same lines at a fixed address, without the imports.
  const std::string absolute =
      "K EQU $40\nBIG EQU $12345\n ORG $1000\nback: NOP\n" + std::string(GetParam()) + tail;
  ExpectSame(absolute, "", {"t.SX", "t.abs", "t.DBG"});
}

const char *const kOperands[] = {
    // Numbers of every base and notation, immediate, direct, extended.
    " LDAA #$12\n LDAA #@17\n LDAA #%101\n LDAA #12\n LDAA #0FFh\n LDAA #101b\n LDAA #17q\n LDAA #12d",
    " LDAA $40\n LDAB $1234\n LDD 65535\n STX $2000\n LDAA 0\n LDAA 255\n LDAA 256",
    " LDAA #-126\n LDAA #-127\n LDAA #$FFFF\n LDAA #$10000\n LDD #-32769\n LDD #70000\n ADDD #$1234",
    " LDAA $10000\n LDAA 4294967295\n LDAA 99999999999\n LDAA $FFFFFFFFF",
    " ANDCC #$FE\n ORCC #$1FF\n ANDCC $10",
    // Size wishes: forced forms, suffixes on numbers and names.
    " LDAA <$1234\n LDAA >$12\n LDAA $12.W\n LDAA $1234.B\n LDAA 5.B,X\n LDAA 5.W,X\n LDAA [5.B,X]",
    " LDAA back.B\n LDAA back.W\n LDAA fwd.B\n LDAA fwd.W\n LDAA ext.B\n LDAA ext.W,X\n LDAA K.B",
    " LDAA <5,X\n LDAA >5,X\n LDAA <back,X\n LDAA >fwd\n LDAA <ext",
    // Indexed forms with number offsets, in and out of range.
    " STAA 5,X\n LDX 100,Y\n STD 1000,SP\n LDAA 15,X\n LDAA 16,X\n LDAA -16,X\n LDAA -17,X\n LDAA 255,PC",
    " LDAA 256,X\n LDAA -256,X\n LDAA -257,X\n LDAA 32767,X\n LDAA 32768,X\n LDAA -32769,X\n LDAA 70000,Y",
    " LDAA 1,+X\n LDAA 2,Y-\n LDAA 8,-SP\n LDAA 8,X+\n LDAA 0,+X\n LDAA 9,X-\n LDAA -1,+Y\n LDAA K,+X",
    " LDAA [10,X]\n LDAA [$10000,X]\n LDAA [D,Y]\n LDAA [0,SP]\n LDAA [back,X]\n LDAA [fwd,PCR]",
    " LDAA 5,PCR\n LDAA back,PCR\n LDAA fwd,PCR\n LDAA ext,PCR\n LDAA <back,PCR\n LDAA >back,PCR",
    // Names: absolute, relocatable, imported, known before and after the line.
    " LDAA K\n LDAA #K\n LDAA K,X\n LDAA LATE\n LDAA #LATE\n LDAA LATE,X\n LDAA BIG\n LDAA #BIG",
    " LDAA back\n LDAA #back\n LDAA back,X\n LDAA fwd\n LDAA #fwd\n LDAA fwd,Y\n JSR back\n JMP fwd",
    " LDAA ext\n LDAA #ext\n LDAA ext,X\n LDAA sh\n LDAA #sh\n LDAA sh,X\n JSR ext",
    " LDAA nowhere\n LDAA #nowhere,X\n LDAA a.b.c\n LDAA _x\n LDAA .x",
    // A first term followed by operators.
    " LDAA #1+2\n LDAA #$10*2+1\n LDAA 2*3,X\n LDAA K+1\n LDAA back+1\n LDAA fwd-back\n LDAA back-fwd,X",
    " LDAA #K<<1\n LDAA #K>>1\n LDAA #K&$F\n LDAA #K|1\n LDAA #K^1\n LDAA #K%3\n LDAA #K/0\n LDAA #1=1\n "
    "LDAA #1<>2",
    " LDAA #1<2\n LDAA #2>1\n LDAA #1<=2\n LDAA #1>=2\n LDAA ext+1\n LDAA ext-ext\n LDAA back*2\n LDAA "
    "back&$FF0000",
    " LDAA back.B+1\n LDAA 2+back.B\n LDAA back.W-1\n LDAA 5+5,X\n LDAA K-K,X",
    // Terms that are no number or name.
    " LDAA #-1\n LDAA #~0\n LDAA #!0\n LDAA #+5\n LDAA (5),X\n LDAA #(1+2)*3\n LDAA #'A'\n LDAA *\n LDAA "
    "#*+2",
    " LDAA #PAGE($123456)\n LDAA #PAGE(back)\n LDAA #page(ext)\n CALL back,PAGE(back)\n CALL $1234,5",
    // Broken operands.
    " LDAA $\n LDAA #\n LDAA 5 5\n LDAA K K\n LDAA 1+\n LDAA 5,Q\n LDAA (5\n LDAA #PAGE 5\n LDAA 1,",
    " LDAA 08\n LDAA 12h,X\n LDAA 1Z\n LDAA $12G\n LDAA K.Q\n LDAA #'AB'\n LDAA #\"\n LDAA 5)",
    " LDAA 5,X,\n LDAA 5,X junk\n LDAA #5,\n LDAA 1,PC+\n LDAA [2,X\n LDAA [2,X],Y\n STAA #5",
    // The other classes: bit instructions, moves, branches, loops, data.
    " BSET $40,#$80\n BCLR K,#1\n BSET 5,X,#$0F\n BRSET $40,#1,fwd\n BRCLR 1000,X,#$0F,back\n BSET fwd,#LATE",
    " MOVB #1,$1000\n MOVW 2,X,4,Y\n MOVB 1,X+,2,Y\n MOVB $10,30,X\n MOVW #K,fwd\n MOVB back,ext\n MOVB "
    "16,X,0,Y",
    " BRA back\n BNE fwd\n LBEQ ext\n BRA $1000\n DBNE X,back\n TBEQ Y,fwd\n BRA K+2\n BRA 5 5",
    " DC.B 1,$FF,K,LATE,256\n DC.W back,fwd,ext,1+1\n DS 2\n DC.B 'AB',1\n DC.L BIG,fwd\n DC.B 1,,2",
};

INSTANTIATE_TEST_SUITE_P(Operands, TermShortcut, ::testing::ValuesIn(kOperands));

} // namespace
