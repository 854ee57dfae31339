// Macro definition and call expansion.
#include <string>
#include <vector>

#include "Assemble/kernel/macros.h"
#include "asmfixture.h"
#include "testtarget.h"

namespace {

struct SplitCase {
  const char *text;
  std::vector<std::string> arguments;
};

TEST(MacroArguments, Splitting) {
  const SplitCase cases[] = {
      {"1,<a, b>,,3", {"1", "a, b", "", "3"}},
      {"  x , y  ", {"x", "y"}},
      {"", {}},
      {"1 ; comment, 2", {"1"}},
      {"<open,2", {"<open", "2"}},
      {"a,", {"a"}},
      {",", {""}},
      {"<>", {}},
      {"<>,x", {"", "x"}},
  };
  for (const auto &c : cases) {
    std::vector<std::string> args;
    SplitMacroArguments(c.text, args);
    EXPECT_EQ(args, c.arguments) << c.text;
  }
}

TEST(MacroArguments, Replacement) {
  std::vector<std::string> args = {"W", "first", "second"};
  for (int i = 3; i <= 10; ++i)
    args.push_back('p' + std::to_string(i));
  std::string out;
  ReplaceMacroParameters(" LDI #\\2 ; \\1\\0", args, "_00001", out);
  EXPECT_EQ(out, " LDI #second ; firstW");
  ReplaceMacroParameters("L\\@: \\a \\A \\Z \\% \\", args, "_00007", out);
  EXPECT_EQ(out, "L_00007: p10 p10  \\% \\");
  ReplaceMacroParameters("\\\\1", args, "_00001", out); // the replacement is not scanned again
  EXPECT_EQ(out, "\\first");
}

class MacroTest : public AssemblyTest {};

TEST_F(MacroTest, DefinitionCallAndConditionalInside) {
  EXPECT_EQ(Assemble("MAC MACRO\n DC.B \\1,\\2\n ENDM\n ORG $1000\n MAC 1,<2>\n IF 0\n DC.B $AA\n ELSE\n"
                     " MAC 2,3\n ENDIF\n"),
            0);
  EXPECT_EQ(TestImageText(), "1000: 01 02 02 03\n");
  EXPECT_NE(LogText().find("Code Size: 4"), std::string::npos);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(MacroTest, ANameReadBeforeItsDefinitionCallsTheMacroAfterIt) {
  // The name is looked up as a keyword in the operand before the macro exists, and again as an operation
  // after: the second lookup finds the macro.
  EXPECT_EQ(Assemble("MAC EQU 4\n ORG $1000\n DC.B MAC\nMAC MACRO\n DC.B 9\n ENDM\n MAC\n"), 0) << LogText();
  EXPECT_EQ(TestImageText(), "1000: 04 09\n");
}

TEST_F(MacroTest, UniqueLabelsSizeArgumentAndMissingArguments) {
  EXPECT_EQ(Assemble("M MACRO\nL\\@: DC.\\0 \\1\\2\n JMP L\\@\n ENDM\n ORG 0\n M.W 5\n M 7\n"), 0);
  EXPECT_EQ(Bytes(0, 9), "00 05 20 00 00 07 20 00 05");
}

TEST_F(MacroTest, MexitLeavesOnlyTheInnermostCall) {
  EXPECT_EQ(
      Assemble("IN MACRO\n DC.B 1\n MEXIT\n DC.B 2\n ENDM\nOUT MACRO\n IN\n DC.B 3\n ENDM\n ORG 0\n OUT\n"
               " DC.B 4\n"),
      0);
  EXPECT_EQ(Bytes(0, 4), "01 03 04 --");
}

TEST_F(MacroTest, MexitDropsConditionalsOpenedInTheCall) {
  EXPECT_EQ(Assemble("M MACRO\n IF 1\n DC.B 1\n MEXIT\n ENDIF\n ENDM\n ORG 0\n M\n DC.B 2\n"), 0);
  EXPECT_EQ(Bytes(0, 3), "01 02 --");
}

TEST_F(MacroTest, Errors) {
  EXPECT_EQ(Assemble(" ENDM\n MACRO\n ENDM\nNOP MACRO\n ENDM\n"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2303, 2302, 2303, 2305, 2303}));
  EXPECT_EQ(Assemble("M MACRO\n DC.B 1\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2306});
  EXPECT_EQ(Assemble("M MACRO\n ENDM\nM MACRO\n ENDM\n"), 0);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2307});
  EXPECT_EQ(Assemble("M MACRO\nN MACRO\n ENDM\n ENDM\n M\n"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2303, 2304}));
  EXPECT_EQ(Assemble("M MACRO\n IF 1\n ENDM\n M\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1000});
}

TEST_F(MacroTest, MessagesInsideAnExpansionNameTheLine) {
  EXPECT_EQ(Assemble("M MACRO\n DC.B 1/0\n ENDM\n M\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1051});
  EXPECT_NE(LogText().find("Macro Expansion  DC.B 1/0"), std::string::npos);
}

TEST_F(MacroTest, RecursionStopsAtTheNestingLimit) {
  EXPECT_EQ(Assemble("R MACRO\n DC.B 1\n R\n ENDM\n R\n"), 1);
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_EQ(Reports()[0].number, 2338);
  EXPECT_EQ(Reports()[0].text, "Nesting of macro calls exceeds 50");
}

// The 50th nested call is expanded and the 51st refused, counted without the main file and the include
// around them (the main file counted, the 50th was refused; an include more, the 49th); after the refusal a
// later nest of calls three deep is expanded whole.
TEST_F(MacroTest, TheFiftiethNestedCallIsExpandedTheFiftyFirstIsNot) {
  const std::string recursion = "D SET 0\nR MACRO\nD SET D+1\n DC.B D\n IF D<\\1\n R \\1\n ENDIF\n ENDM\n"
                                "A MACRO\n DC.B $A1\n B\n ENDM\nB MACRO\n DC.B $B2\n C\n ENDM\n"
                                "C MACRO\n DC.B $C3\n ENDM\n";
  for (int depth : {50, 51}) {
    SCOPED_TRACE(depth);
    testsupport::WriteFile(Path("inc.asm"), " ORG $1000\n R " + std::to_string(depth) + "\n A\n");
    EXPECT_EQ(Assemble(recursion + " INCLUDE 'inc.asm'\n"), depth > 50 ? 1 : 0) << LogText();
    EXPECT_EQ(ReportNumbers(), depth > 50 ? std::vector<int32_t>{2338} : std::vector<int32_t>{});
    EXPECT_EQ(Bytes(0x1000, 2), "01 02");
    EXPECT_EQ(Bytes(0x1000 + 48, 6), "31 32 A1 B2 C3 --");
  }
}

// An expansion's line has a buffer of its own length: a DC list of exactly 1,024 characters that ends in a
// comma is read up to its end and no further (the sanitizer build checks the reading), and the missing value
// is an error of the line.
TEST_F(MacroTest, ADcLineEndingInACommaAtTheEndOfItsBuffer) {
  std::string sum = "1";
  while (sum.size() < 1017)
    sum += "+1";
  ASSERT_EQ((" DC.B " + sum + ",").size(), 1024u);
  EXPECT_EQ(Assemble("M MACRO\n DC.B \\1,\n ENDM\n ORG 0\n M " + sum + "\n"), 1);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].line, 5);
}

// The counter's five digits wrap after 99999: calls go on (a macro without \@ may be called any number of
// times), and the call 100,000 calls after another makes that call's \@ label again, which is a label defined
// twice.
TEST_F(MacroTest, UniqueLabelCounterWrapsAfter99999) {
  std::string calls;
  for (int i = 0; i < 100001; ++i)
    calls += " M\n";
  EXPECT_EQ(Assemble("M MACRO\n ENDM\n ORG 0\n" + calls), 0) << LogText().substr(0, 2000);
  EXPECT_TRUE(Reports().empty());

  // Calls 1 to 99,999 make L_00001 to L_99999, call 100,000 L_00000, call 100,001 L_00001 again (line
  // 100,005: four lines before the first call).
  EXPECT_EQ(Assemble("M MACRO\nL\\@:\n ENDM\n ORG 0\n" + calls), 1);
  ASSERT_EQ(Reports().size(), 1u) << LogText().substr(0, 2000);
  EXPECT_EQ(Reports()[0].number, 1103);
  EXPECT_EQ(Reports()[0].line, 100005);
}

} // namespace
