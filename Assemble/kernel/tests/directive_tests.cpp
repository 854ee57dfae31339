// Directives, sections, data and conditional assembly.
#include <string>

#include "Assemble/kernel/labels.h"
#include "Assemble/kernel/sections.h"
#include "asmfixture.h"
#include "testtarget.h"

namespace {

// Assembles short sources and judges each run by the value Assemble returns, the bytes in the
// image and the report numbers in order. Assemble drops the reports of the run before, so a test
// reads them before it assembles again. Result and reports are checked apart because a run can
// report and still return 0, as with truncated data (2328) or FAIL 600 (2332).
class DirectiveTest : public AssemblyTest {};

TEST_F(DirectiveTest, DataValuesNumberFormsAndBase) {
  EXPECT_EQ(Assemble(" ORG $2000\n"
                     " DC.B 2+3*4,1-2-3,1<<2+1,5&3|8\n"
                     " DC.W -5>>1,1<<33\n"
                     " DC.B 'A'\n"
                     " DC.W 'ABC'\n"
                     " ORG $3000\n"
                     " DC.B 0FFH,1010B,17Q,12D\n"
                     " BASE 16\n"
                     " DC.B 10,10D\n"),
            0);
  EXPECT_TRUE(Reports().empty());
  // DC.W 'ABC' fills two words with a zero byte in front: 00 41 42 43. After BASE 16 a bare 10
  // gives 10 hex, while 10D stays decimal and gives 0A.
  EXPECT_EQ(TestImageText(), "2000: 0E FC 08 09 FF FD 00 02 41 00 41 42 43\n"
                             "3000: FF 0A 0F 0C 10 0A\n");
  EXPECT_NE(LogText().find("Code Size: 19"), std::string::npos);
}

TEST_F(DirectiveTest, DataTruncationAndWidths) {
  EXPECT_EQ(
      Assemble(" ORG 0\n DC.B 300,-1\n DC.L $12345678\n FCB 1\n FDB 2\n DCW 3\n DCL 4\n DC.W 'A',$10000\n"),
      0);
  // 300 is $12C and keeps its low byte 2C, and $10000 keeps the word 0000; both are reported, yet
  // the run returns 0. -1 fits a byte as FF without a report.
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2328, 2328}));
  EXPECT_EQ(Bytes(0, 20), "2C FF 12 34 56 78 01 00 02 00 03 00 00 00 04 00 41 00 00 --");
}

TEST_F(DirectiveTest, DcbFccDsAndFillers) {
  EXPECT_EQ(Assemble(" ORG 0\n DCB.B 3,$AA\n FCC 'hi'\n EVEN\n DS.W 2\n DC.B 1\n LONGEVEN\n DC.B 2\n"
                     " ALIGN 4\nA5 DC.B 5\n"),
            0);
  // The AA bytes and 'hi' end at 4, so EVEN writes a 0 at 5. DS.W 2 then reserves 6 to 9 without
  // writing, which shows as --.
  EXPECT_EQ(Bytes(0, 7), "AA AA AA 68 69 00 --");
  EXPECT_EQ(Bytes(10, 9), "01 00 02 00 00 00 05 -- --"); // LONGEVEN pads 11, ALIGN 13 to 15
  EXPECT_EQ(Assemble(" DCB.B 0,1\n DCB.B 5000,1\n DCB.B 2 1\n DCB.B 2,'x'\n DCB.B 1,300\n FCC 5\n FCC 'a' b\n"
                     " DS 0\n DS.W 5000\n ALIGN 0\n ALIGN $8000\n"),
            1);
  // One report for each line, in source order: 2320 for a count or alignment of 0, below the
  // range, and 2321 for 5000 and $8000, above it.
  EXPECT_EQ(ReportNumbers(),
            (std::vector<int32_t>{2320, 2321, 12007, 2330, 2336, 2312, 12109, 2320, 2321, 2320, 2321}));
}

TEST_F(DirectiveTest, GeneratedVarNames) {
  EXPECT_EQ(Assemble(" DC.B 1\n DC.B 2\nNAMED DC.B 3\n"), 0);
  // Checked through the labels the data objects got.
  EXPECT_EQ(Assemble(" DC.B 1\n DC.B 2\n JMP _VAR00002\n JMP _VAR00003\n"), 1);
  // The numbering starts again in each run, so the two data here are _VAR00001 and _VAR00002. Had
  // the counter gone on from the source before, _VAR00002 would be missing too.
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1104});
  EXPECT_EQ(Reports()[0].text, "Undeclared user defined symbol : _VAR00003");
}

TEST_F(DirectiveTest, GeneratedNamesStopAfter99999InsteadOfWrapping) {
  std::string source;
  for (int i = 0; i < 100000; ++i)
    source += " DS 1\n";
  EXPECT_EQ(Assemble(source), 1);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].number, 2338);
  EXPECT_EQ(Reports()[0].text, "Generated name counter exceeds 99999");
  EXPECT_EQ(Reports()[0].line, 100000);
}

TEST_F(DirectiveTest, EquAndSet) {
  EXPECT_EQ(Assemble(" ORG $10\nTEN EQU 10\nB1 EQU.B $1234\nY SET 1\n DC.B TEN,B1,Y\nY SET Y+1\n DC.B Y\n"
                     "HERE EQU *\n DC.B HERE\nL: NOP\nAL EQU L+1\n JMP AL\n"),
            0);
  // EQU.B keeps the low byte 34, and each DC.B sees the Y of the last SET above it. HERE is $10
  // plus four bytes, $14; L follows at $15, so JMP AL holds $0016.
  EXPECT_EQ(Bytes(0x10, 9), "0A 34 01 02 14 01 20 00 16");
  EXPECT_EQ(
      Assemble(" EQU 1\nA2 EQU FWD\nFWD EQU 1\nA3 EQU 1\nA3 EQU 2\n DC.B R\nR SET 1\nL2: NOP\nL2 SET 2\n"
               " SET 1\nS SET L2\n"),
      1);
  // 2301 is for the EQU and the SET without a name, 2314 for a SET to L2, which is relocatable and
  // so has no constant value yet.
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2301, 2333, 2326, 2326, 2326, 2301, 2314}));
}

TEST_F(DirectiveTest, SetVersionsInCompatibilityMode) {
  EXPECT_EQ(Assemble(" ORG 0\nV: SET 1\nV: SET 2\n DC.B V\n", "-Quorbel"), 0);
  EXPECT_EQ(Bytes(0, 1), "02");
  EXPECT_EQ(Assemble(" ORG 0\nV: SET 1\nV: SET 2\n JMP V_00000\n JMP V_00001\n JMP V_00002\n", "-Quorbel"),
            1);
  // Each SET of V also makes a numbered label, counted from 0: two SETs give V_00000 and V_00001,
  // so just the third JMP fails.
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1104});
  EXPECT_EQ(Reports()[0].text, "Undeclared user defined symbol : V_00002");
}

TEST_F(DirectiveTest, SectionsOrgOffsetAndLabels) {
  EXPECT_EQ(Assemble(" ORG $100\n NOP\n OFFSET 4\nF1 DS.B 2\nF2 DS.W 1\n DC.B F1,F2\nLBL: ORG $200\n"
                     " SWITCH _ORG00001\n NOP\n"),
            0);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2323});
  // OFFSET 4 only counts: F1 is 4 and F2 is 4 + 2 = 6. DC.B leaves it and goes on at $101, and
  // SWITCH returns to that section after ORG $200, so the last NOP lands at $103.
  EXPECT_EQ(Bytes(0x100, 5), "01 04 06 01 --");
  EXPECT_EQ(Assemble("CODE SECTION\n NOP\n", "-F2"), 0);
  EXPECT_EQ(Assemble("CODE SECTION\n NOP\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2341});
  EXPECT_EQ(Assemble(" SECTION\nX1 DC.B 1\nX1 SECTION\n SWITCH NOSUCH\n SWITCH 5\n", "-F2"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2301, 2317, 2318, 2316}));
}

TEST_F(DirectiveTest, ExportsImportsAndEntry) {
  EXPECT_EQ(
      Assemble(" XDEF LATE,CONST\nCONST EQU 5\n XREF EXT\n XREFB EXTB\nLATE: NOP\n ABSENTRY LATE\n", "-F2"),
      0);
  EXPECT_EQ(Assemble(" XREF L\nL: NOP\n XDEF 5\n XREF\nS SET 1\n XDEF S\n", "-F2"), 1);
  // The XREF already counts as a definition of L, so the label line gets 1103, as a label defined
  // twice does.
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{1103, 2311, 2311, 2335}));
  // An imported label (plus a constant) gives an EQU no section to be defined in: no object with a symbol
  // that hangs on nothing.
  EXPECT_EQ(Assemble(" XREF EXT\nCODE: SECTION\nA2 EQU EXT+2\nA3 EQU EXT\n DC.W A2,A3\n", "-F2"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2319, 2319}));
}

// A label exported (or named the entry) and never defined, a typo of the label's name, is undeclared: told at
// the line that names it, also where a line before referred to it, and one defined later is not.
TEST_F(DirectiveTest, AnExportedLabelThatIsNeverDefinedIsUndeclared) {
  EXPECT_EQ(Assemble("CODE: SECTION\n JMP Scael\n NOP\n XDEF Late, Scael\nScale: NOP\nLate: NOP\n"
                     " ABSENTRY Strat\n",
                     "-F2"),
            1);
  ASSERT_EQ(ReportNumbers(), (std::vector<int32_t>{1104, 1104}));
  EXPECT_EQ(Reports()[0].text, "Undeclared user defined symbol : Scael");
  EXPECT_EQ(Reports()[0].line, 4);
  EXPECT_EQ(Reports()[1].text, "Undeclared user defined symbol : Strat");
  EXPECT_EQ(Reports()[1].line, 7);
}

TEST_F(DirectiveTest, ListingDirectivesCheckTheirOperands) {
  EXPECT_EQ(
      Assemble(" CLIST ON\n MLIST off\n LIST\n NOLIST\n PAGE\n NOPAGE\n PLEN 40\n LLEN 80\n SPC 2\n TABS 8\n"
               " TITLE 'My title'\n TTL 'Other'\n"),
      0);
  EXPECT_EQ(Assemble(" CLIST maybe\n LIST 1\n PLEN 5\n LLEN 200\n TITLE\n BASE 7\n"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2327, 2325, 2320, 2321, 2312, 2324}));
}

TEST_F(DirectiveTest, FailReportsByValue) {
  EXPECT_EQ(Assemble(" FAIL 600\n"), 0);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2332});
  EXPECT_EQ(Assemble(" FAIL 3\n FAIL 'stop here'\n"), 1);
  // A text operand is reported under 2338, the number the exhausted name counter uses as well, so
  // only the text tells the two apart.
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2329, 2338}));
  EXPECT_EQ(Reports()[1].text, "stop here");
}

struct ConditionalCase {
  const char *source;
  const char *bytes; // from address 0, four bytes
  std::vector<int32_t> numbers;
};

TEST_F(DirectiveTest, ConditionalAssembly) {
  // A skipped IF still pairs with its own ELSE and ENDIF, so the outer ELSEC gives 04. Once a
  // branch is taken, later ELSEIF and ELSE parts are skipped even if true. IFDEF holds for REF
  // although it is only referred to so far: JMP takes 0 to 2, the 01 lands at 3 and REF is 4. An
  // IF left open gives 1000, an ELSE, ELSEIF or ENDIF out of place 1001.
  const ConditionalCase cases[] = {
      {" IF 0\n DC.B 1\n ELSE\n DC.B 2\n ENDIF\n", "02 -- -- --", {}},
      {" IF 1\n DC.B 1\n ELSE\n DC.B 2\n ENDIF\n", "01 -- -- --", {}},
      {" IFEQ 0\n DC.B 1\n ENDC\n IFNE 0\n DC.B 2\n ENDC\n", "01 -- -- --", {}},
      {" IFLT -1\n DC.B 1\n ENDIF\n IFLE 0\n DC.B 2\n ENDIF\n IFGT 0\n DC.B 3\n ENDIF\n IFGE 0\n DC.B 4\n "
       "ENDIF\n",
       "01 02 04 --",
       {}},
      {" IF 0\n IF 1\n DC.B 1\n ELSE\n DC.B 2\n ENDIF\n DC.B 3\n ELSEC\n DC.B 4\n ENDIF\n",
       "04 -- -- --",
       {}},
      {" IFC 'abc','ABC'\n DC.B 1\n ENDIF\n IFNC 'a','b'\n DC.B 2\n ENDIF\n", "01 02 -- --", {}},
      {" JMP REF\n IFDEF REF\n DC.B 1\n ENDIF\nREF:\n IFDEF NOTHERE\n DC.B 2\n ENDIF\n IFNDEF NO\n DC.B 3\n"
       " ENDIF\n",
       "20 00 04 01",
       {}},
      {" IF 1\n ELSE\n ELSE\n ENDIF\n", "-- -- -- --", {1001}},
      {" IF 0\n ELSE\n ELSE\n ENDIF\n", "-- -- -- --", {1001}},
      {" ENDIF\n", "-- -- -- --", {1001}},
      {" ELSE\n", "-- -- -- --", {1001}},
      {" IF 1\n DC.B 1\n", "-- -- -- --", {1000}},
      {" IF 0\n DC.B 1\n", "-- -- -- --", {1000}},
      {" IF 0\n DC.B 1\n ELSEIF 1\n DC.B 2\n ELSE\n DC.B 3\n ENDIF\n", "02 -- -- --", {}},
      {" IF 1\n DC.B 1\n ELSEIF 1\n DC.B 2\n ELSE\n DC.B 3\n ENDIF\n", "01 -- -- --", {}},
      {" IF 0\n ELSEIF 0\n DC.B 1\n ELSEIF 1\n DC.B 2\n ELSEIF 1\n DC.B 3\n ENDIF\n", "02 -- -- --", {}},
      {" IF 0\n ELSEIF 0\n DC.B 1\n ELSE\n DC.B 4\n ENDIF\n", "04 -- -- --", {}},
      {" ELSEIF 1\n", "-- -- -- --", {1001}},
      {" IF 0\n ELSE\n ELSEIF 1\n ENDIF\n", "-- -- -- --", {1001}},
      {" IF UNDEF1\n ENDIF\n IFC\n ENDIF\n IFC 'a' 'b'\n ENDIF\n IFDEF 5\n ENDIF\n",
       "-- -- -- --",
       {2314, 2312, 12007, 2311}},
  };
  for (const auto &c : cases) {
    Assemble(std::string(" ORG 0\n") + c.source);
    EXPECT_EQ(ReportNumbers(), c.numbers) << c.source;
    // Where reports are expected, the bytes column is not compared.
    if (c.numbers.empty()) {
      EXPECT_EQ(Bytes(0, 4), c.bytes) << c.source;
    }
  }
}

} // namespace
