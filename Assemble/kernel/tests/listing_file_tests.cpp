// The listing file: page headers, the columns of a line, the code column and its continuation lines, paging
// and the listing directives, macro and include lines, and the listing options.
#include <string>
#include <vector>

#include "Assemble/kernel/listing.h"
#include "Assemble/kernel/listrec.h"
#include "Assemble/kernel/target.h"
#include "COMMON/topcom.h"
#include "asmfixture.h"

namespace {

const std::string kHeader = "\n"
                            "Norvane Testa-Assembler \n"
                            "Test notice\n"
                            "\n"
                            "Abs. Rel.   Loc    Obj. code   Source line\n"
                            "---- ----   ------ ---------   -----------\n";

std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  if (start < text.size())
    out.push_back(text.substr(start));
  return out;
}

// The pages of a listing: the text between form feeds.
std::vector<std::string> Pages(const std::string &text) {
  std::vector<std::string> out(1);
  for (char c : text)
    if (c == '\f')
      out.emplace_back();
    else
      out.back() += c;
  return out;
}

std::string Nops(int count) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += " NOP\n";
  return s;
}

class ListingFileTest : public AssemblyTest {
protected:
  std::string Listing() const { return testsupport::ReadFile(Path("t.LST")); }
  // The lines of the listing after the header of the first page.
  std::vector<std::string> Body() const {
    std::string text = Listing();
    EXPECT_EQ(text.substr(0, kHeader.size()), kHeader);
    return SplitLines(text.substr(kHeader.size()));
  }
};

TEST_F(ListingFileTest, ColumnsOfTheLinesAndTheCodeColumn) {
  std::string source = " ORG $1000\n"
                       " NOP\n"
                       "lab: JMP lab\n"
                       " DC.B 1,2,3,4,5,6,7,8,9\n"
                       " DC.W 1,2,3\n"
                       " BRA lab\n"
                       " DS 4\n"
                       " IF 1\n"
                       " ENDIF\n";
  ASSERT_EQ(Assemble(source, "-L"), 0);
  // No form feed before the first page; 0-4 absolute line, 5-9 own line, 12 "a", 13-18 location, 20-29
  // object code, source text from 32. Single bytes pack in pairs; a line continues with the location + 4.
  EXPECT_EQ(Listing(), kHeader + "    1    1                       ORG $1000\n"
                                 "    2    2  a001000 01           NOP\n"
                                 "    3    3  a001001 2010 01     lab: JMP lab\n"
                                 "    4    4  a001004 0102 0304    DC.B 1,2,3,4,5,6,7,8,9\n"
                                 "             001008 0506 0708  \n"
                                 "             00100C 09         \n"
                                 "    5    5  a00100D 0001 0002    DC.W 1,2,3\n"
                                 "             001011 0003       \n"
                                 "    6    6  a001013 30EC         BRA lab\n"
                                 "    7    7  a001015              DS 4\n"
                                 "    8    8          0000 0001    IF 1\n"
                                 "    9    9                       ENDIF\n");
}

TEST_F(ListingFileTest, FixupBytesShowAsX) {
  std::string source = " XREF ext\nCODE: SECTION\nmain: LDI #1\n JMP ext\n BRA ext\n DC.W ext\n";
  ASSERT_EQ(Assemble(source, "-F2 -L"), 0);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 6u);
  EXPECT_EQ(body[2], "    3    3   000000 1001        main: LDI #1");
  EXPECT_EQ(body[3], "    4    4   000002 20xx xx      JMP ext");
  EXPECT_EQ(body[4], "    5    5   000005 30xx         BRA ext");
  EXPECT_EQ(body[5], "    6    6   000007 xxxx         DC.W ext");
}

TEST_F(ListingFileTest, PagesOfSeventyLinesAndLinesCutToTheWidth) {
  std::string source = " NOP ;" + std::string(200, 'c') + "\n" + Nops(149);
  ASSERT_EQ(Assemble(source, "-L"), 0);
  std::vector<std::string> pages = Pages(Listing());
  // 6 header lines and 64 source lines fill a page of 70: 150 lines take 3 pages.
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(SplitLines(pages[0]).size(), 70u);
  EXPECT_EQ(SplitLines(pages[1]).size(), 70u);
  EXPECT_EQ(SplitLines(pages[2]).size(), 6u + 150u - 128u);
  for (const std::string &page : pages)
    EXPECT_EQ(page.substr(0, kHeader.size()), kHeader);
  EXPECT_EQ(SplitLines(pages[1])[6].substr(0, 10), "   65   65");
  // The first line is cut at 32 + 132 characters.
  EXPECT_EQ(SplitLines(pages[0])[6], "    1    1   000000 01           NOP ;" + std::string(164 - 38, 'c'));
}

TEST_F(ListingFileTest, PagingDirectives) {
  struct Case {
    const char *name;
    std::string source;
    std::vector<size_t> pageLines; // lines of each page, headers included
  };
  const std::vector<Case> cases = {
      // NOPAGE as the last paging directive holds for the whole listing; PAGE still breaks.
      {"nopage", Nops(100) + " PAGE\n" + Nops(10) + " NOPAGE\n", {6 + 100, 6 + 10}},
      // PLEN after line 100 gives the whole listing pages of 40 lines.
      {"plen", Nops(100) + " PLEN 40\n", {40, 40, 6 + 100 - 68}},
      // SPC 10 three lines before the page end: three blank lines, the break, the other seven dropped.
      {"spc", " PLEN 20\n" + Nops(11) + " SPC 10\n NOP\n", {20, 6 + 1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Assemble(c.source, "-L"), 0);
    std::vector<std::string> pages = Pages(Listing());
    std::vector<size_t> lines;
    for (const std::string &page : pages)
      lines.push_back(SplitLines(page).size());
    EXPECT_EQ(lines, c.pageLines);
  }
  // The blank lines of SPC come after the line before it.
  ASSERT_EQ(Assemble(" PLEN 20\n" + Nops(11) + " SPC 10\n NOP\n", "-L"), 0);
  std::vector<std::string> first = SplitLines(Pages(Listing())[0]);
  EXPECT_EQ(first[16].substr(0, 10), "   12   12");
  EXPECT_EQ(first[17], "");
  EXPECT_EQ(first[19], "");
  EXPECT_EQ(SplitLines(Pages(Listing())[1])[6].substr(0, 10), "   14   14");
}

TEST_F(ListingFileTest, ListingControlLinesCountButDoNotShow) {
  std::string source = " NOP\n PLEN 50\n LLEN 20\n NOLIST\n NOP\n LIST\n MLIST ON\n TABS 8\n SPC 0\n NOP ;" +
                       std::string(30, 'c') + "\n";
  ASSERT_EQ(Assemble(source, "-L"), 0);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 2u);
  // LLEN 20 leaves 20 characters of source text.
  EXPECT_EQ(body[0], "    1    1   000000 01           NOP");
  EXPECT_EQ(body[1], "   10   10   000002 01           NOP ;" + std::string(14, 'c'));
}

TEST_F(ListingFileTest, TheLastTitleHeadsEveryPage) {
  std::string source = " TITLE \"first\"\n PLEN 10\n" + Nops(10) + " TITLE \"second\"\n";
  ASSERT_EQ(Assemble(source, "-L"), 0);
  std::vector<std::string> pages = Pages(Listing());
  ASSERT_EQ(pages.size(), 4u);
  for (const std::string &page : pages)
    EXPECT_EQ(SplitLines(page)[0], "second");
  // -^W names the writing firm in the header.
  ASSERT_EQ(Assemble(" NOP\n", "-L -^W"), 0);
  std::vector<std::string> lines = SplitLines(Listing());
  EXPECT_EQ(lines[1], "PELRIX Testa-Assembler ");
  EXPECT_EQ(lines[2], "Test notice of the writing firm");
}

TEST_F(ListingFileTest, MacroAndIncludeLines) {
  testsupport::WriteFile(Path("inc.asm"), " NOP\n NOP\n");
  std::string source = "M MACRO\n NOP\n LDI #\\1\n ENDM\n M 5\n INCLUDE 'inc.asm'\n NOP\n";
  ASSERT_EQ(Assemble(source, "-L"), 0);
  std::vector<std::string> body = Body();
  ASSERT_EQ(body.size(), 11u);
  // Expansion lines: "m", "+" and their numbers in the macro body; lines of an included file: "i" and their
  // own line numbers.
  EXPECT_EQ(body[5], "    6    2m  000000 01         + NOP");
  EXPECT_EQ(body[6], "    7    3m  000001 1005       + LDI #5");
  EXPECT_EQ(body[8], "    9    1i  000003 01           NOP");
  EXPECT_EQ(body[9], "   10    2i  000004 01           NOP");
  EXPECT_EQ(body[10], "   11    7   000005 01           NOP");

  // -Li: included lines vanish from both listings, their numbers still count; -Le alone asks for a listing.
  ASSERT_EQ(Assemble(source, "-Li -Le"), 0);
  body = Body();
  ASSERT_EQ(body.size(), 7u);
  EXPECT_EQ(body[4], "    5    5                       M 5");
  EXPECT_EQ(body[6], "   11    7   000005 01           NOP");
  EXPECT_EQ(testsupport::ReadFile(Path("t.DBG")),
            "M MACRO\r\n NOP\r\n LDI #\\1\r\n ENDM\r\n M 5\r\n INCLUDE 'inc.asm'\r\n NOP\r\n");
}

TEST_F(ListingFileTest, ExpansionLinesListTheirBodyNumbersAndReportAtTheCall) {
  std::string source = "M MACRO\n NOP\n\n BADOP\n ENDM\n NOP\n M\n";
  ASSERT_NE(Assemble(source, "-L"), 0);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports().front().line, 7); // the call
}

TEST_F(ListingFileTest, NolistAtTheEndOfTheFirstFile) {
  testsupport::WriteFile(Path("a.asm"), " NOP\n NOLIST\n");
  testsupport::WriteFile(Path("b.asm"), " NOP\n LIST\n NOP\n");
  ClearReports();
  ASSERT_EQ(RunCommandLine("-L a.asm b.asm", 1, 0), 0);
  std::vector<std::string> b = SplitLines(testsupport::ReadFile(Path("b.LST")));
  ASSERT_EQ(b.size(), 7u);
  EXPECT_EQ(b[6], "    3    3   000001 01           NOP");
  // Without a listing option no listing file is written.
  std::remove(Path("t.LST").c_str());
  ASSERT_EQ(Assemble(" NOP\n"), 0);
  EXPECT_FALSE(testsupport::FileExists(Path("t.LST")));
}

TEST_F(ListingFileTest, AListingThatCannotBeOpenedIsReported) {
  testsupport::WriteFile(Path("t.LST/x"), "");
  ASSERT_EQ(Assemble(" NOP\n", "-L"), 0);
  EXPECT_NE(LogText().find("Could not open the file '" + Path("t.LST") + "';"), std::string::npos);
  EXPECT_NE(LogText().find("Code Size: 1"), std::string::npos);
}

TEST(CodeColumn, SingleBytesPackInPairs) {
  CodeColumn c;
  for (const char *item : {"01 ", "02 ", "03 ", "04 ", "05"})
    ASSERT_TRUE(c.Add(item));
  EXPECT_EQ(c.Text(), "0102 0304 05");
  c.Clear();
  ASSERT_TRUE(c.Add("0102 03 "));
  ASSERT_TRUE(c.Add("04 "));
  EXPECT_EQ(c.Text(), "0102 03 04 "); // an item of three bytes is not one of the single bytes
}

TEST(CodeColumn, TheBufferStopsAt32000Characters) {
  CodeColumn c;
  int taken = 0;
  while (c.Add("0102 ") && taken < 10000)
    ++taken;
  // Room grows by 200 while fewer than 100 characters are free: 32000 room holds 31900 + 5 characters.
  EXPECT_EQ(c.Room(), 32000);
  EXPECT_EQ(taken, 31905 / 5);
  // The room is kept for the next line.
  c.Clear();
  EXPECT_TRUE(c.Add("01 "));
  EXPECT_EQ(c.Room(), 32000);
}

TEST(ListingGroup, MarksLongNumbersAndWidth) {
  struct Case {
    char kind;
    int32_t absolute;
    int32_t relative;
    int32_t width;
    const char *expected;
  };
  const Case cases[] = {
      {'n', 7, 3, 132, "    7    3                      text"},
      {'N', 7, 3, 132, "    7    3i                     text"},
      {'m', 7, 3, 132, "    7    3m                    +text"},
      {'M', 7, 3, 132, "    7    3m                    +text"},
      {'i', 7, 3, 132, "    7    3p                    +text"},
      {'I', 7, 3, 132, "    7    3p                    +text"},
      {'n', 123456, 100001, 132, "23456    1                      text"},
      {'n', 7, 3, 2, "    7    3                      te"},
      {'n', 7, 3, 0, "    7    3                      "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected);
    LineRecord line;
    std::string text = "text";
    line.text = text.data();
    line.length = 4;
    line.position.line = c.relative;
    ListingRecord r;
    r.kind = c.kind;
    r.value = c.absolute;
    r.line = &line;
    r.listed = 1;
    std::string out;
    ListingPager pager(out);
    pager.currentLength = 0;
    pager.lineWidth = c.width;
    CodeColumn column;
    FormatListingGroup(r, pager, column);
    EXPECT_EQ(out, std::string(c.expected) + "\n");
  }
}

} // namespace
