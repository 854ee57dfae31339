// Source line reader: fields, include files, long lines and the line loop.
#include <fstream>
#include <string>
#include <vector>

#include "Assemble/kernel/labels.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/source.h"
#include "asmfixture.h"
#include "testtarget.h"

namespace {

struct FieldCase {
  const char *text;
  bool hasLabel;
  const char *label;
  int state;
  const char *operation;
  char sizeChar;
  int32_t message;
  const char *messageText;
};

// The file reader finds line ends and NUL characters 16 bytes at a time: lines of every length around
// those steps, NULs at their edges, CR LF ends, an over-long line and the 64 KB refills of the buffer must
// give the lines a plain split gives.
TEST(FileLines, EveryLengthAndNulPositionAcrossRefills) {
  KernelSession s;
  std::vector<std::string> lines;
  for (int round = 0; round < 40; ++round) {
    for (int n = 0; n <= 40; ++n)
      lines.push_back(std::string(static_cast<size_t>(n), static_cast<char>('a' + (n + round) % 26)));
    for (int at : {0, 1, 14, 15, 16, 17, 31, 32, 39}) {
      std::string line(40, 'n');
      line[static_cast<size_t>(at)] = '\0';
      if (at == 15)
        line[33] = '\0'; // a second NUL in the same line
      lines.push_back(line);
    }
    lines.push_back(" LDAA #1\r");
    lines.push_back(std::string(15, 'c') + "\r");
    lines.push_back(std::string(1030 + round, 'L')); // cut at the line limit, the rest skipped
    lines.push_back(std::string(2000, ' ') + "\r");
  }
  lines.push_back("last line without its end");
  std::string file;
  for (size_t i = 0; i < lines.size(); ++i)
    file += lines[i] + (i + 1 < lines.size() ? "\n" : "");
  ASSERT_GT(file.size(), 2u * 65536); // the buffer is refilled twice at least
  std::ofstream("lines.asm", std::ios::binary) << file;
  ASSERT_GT(PushSourceFile("lines.asm", nullptr), 0);

  int32_t offset = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string expected = lines[i];
    bool cut = expected.size() > static_cast<size_t>(kLineLimit);
    if (cut)
      expected.resize(static_cast<size_t>(kLineLimit));
    else if (!expected.empty() && expected.back() == '\r')
      expected.pop_back();
    for (char &c : expected)
      if (c == 0)
        c = ' ';
    LineRecord *line = NextLine();
    ASSERT_NE(line, nullptr) << i;
    ASSERT_EQ(std::string(line->text, static_cast<size_t>(line->length)), expected) << i;
    EXPECT_EQ(line->text[line->length], 0) << i;
    EXPECT_EQ(line->position.line, static_cast<int32_t>(i + 1)) << i;
    EXPECT_EQ(line->position.offset, offset) << i;
    offset += static_cast<int32_t>(lines[i].size()) + 1;
  }
  EXPECT_EQ(NextLine(), nullptr);
}

TEST(Fields, LabelOperationAndSize) {
  const FieldCase cases[] = {
      {"LOOP NOP", true, "LOOP", 2, "NOP", 0, 0, ""},
      {"LOOP: NOP", true, "LOOP", 2, "NOP", 0, 0, ""},
      {"   here: NOP", true, "here", 2, "NOP", 0, 0, ""},
      {"  DC.B 1", false, "", 2, "DC", 'B', 0, ""},
      {"  DC. 1", false, "", 2, "DC", 0, 0, ""},
      {"  D.B", false, "", 2, "D", 'B', 0, ""},
      {"LBL$ NOP", true, "LBL", 1, "", 0, 1602, "LBL$"},
      {"  NOP, x", false, "", 1, "", 0, 1603, "NOP,"},
      {"LBL *x", true, "LBL", 1, "", 0, 1603, "*x"},
      {"* comment", false, "", 0, "", 0, 0, ""},
      {"; comment", false, "", 0, "", 0, 0, ""},
      {"1 NOP", false, "", 0, "", 0, 0, ""},
      {"#NOP", false, "", 0, "", 0, 0, ""},
      {"$12 NOP", false, "", 0, "", 0, 0, ""},
      {"ONLY", true, "ONLY", 0, "", 0, 0, ""},
      {"ONLY ; c", true, "ONLY", 0, "", 0, 0, ""},
      {"", false, "", 0, "", 0, 0, ""},
  };
  for (const auto &c : cases) {
    KernelSession s;
    const char *cursor = c.text;
    FieldRecord f;
    ParseFields(cursor, c.text, f);
    EXPECT_EQ(f.hasLabel, c.hasLabel) << c.text;
    if (f.hasLabel) {
      EXPECT_EQ(f.Label(), c.label) << c.text;
    }
    EXPECT_EQ(f.state, c.state) << c.text;
    if (f.state == 2) {
      EXPECT_EQ(f.Operation(), c.operation) << c.text;
      EXPECT_EQ(f.sizeChar, c.sizeChar) << c.text;
    }
    if (f.state == 1) {
      EXPECT_EQ(f.messageNumber, c.message) << c.text;
      EXPECT_STREQ(f.messageText, c.messageText) << c.text;
    }
  }
}

class SourceTest : public AssemblyTest {};

TEST_F(SourceTest, LabelsWithAndWithoutColon) {
  EXPECT_EQ(Assemble(" ORG $100\nA1 NOP\nA2: NOP\n   A3: NOP\n JMP A1+A3-A2\n"), 0);
  EXPECT_EQ(Bytes(0x100, 6), "01 01 01 20 01 01");
  EXPECT_EQ(Assemble("A1 NOP\n", "-Quorbel"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1601});
  EXPECT_EQ(Assemble("A1: NOP\n", "-Quorbel"), 0);
}

TEST_F(SourceTest, FieldErrorsAndReservedOperations) {
  EXPECT_EQ(Assemble("LBL$ NOP\n NOP, 1\n x 1\n FOO 1\n"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{1602, 1603, 1502, 12202}));
}

TEST_F(SourceTest, IncludeFilesAndTheirErrors) {
  testsupport::WriteFile(Path("inc.asm"), " DC.B 2\n");
  EXPECT_EQ(Assemble(" ORG $10\n DC.B 1\n INCLUDE 'inc.asm'\n DC.B 3\n INCLUDE inc.asm\n"), 0);
  EXPECT_EQ(Bytes(0x10, 4), "01 02 03 02");
  EXPECT_EQ(Assemble(" INCLUDE 5\n INCLUDE 'missing.asm'\n INCLUDE 'inc.asm' x\n"), 1);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{2308, 2309, 2325}));
}

TEST_F(SourceTest, SelfIncludeStopsAtDepth51) {
  EXPECT_EQ(Assemble(" DC.B 1\n INCLUDE 't.asm'\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2313});
}

// A chain of includes n deep: the 50th nested include is read, the 51st refused (A2313 "Nesting of include
// files exceeds 50"), alone.
TEST_F(SourceTest, TheFiftiethNestedIncludeIsReadTheFiftyFirstIsNot) {
  for (int depth : {49, 50, 51}) {
    SCOPED_TRACE(depth);
    for (int k = 1; k <= depth; ++k)
      testsupport::WriteFile(Path('d' + std::to_string(k) + ".inc"),
                             " DC.B " + std::to_string(k) + "\n" +
                                 (k < depth ? " INCLUDE 'd" + std::to_string(k + 1) + ".inc'\n" : ""));
    int result = Assemble(" ORG $100\n INCLUDE 'd1.inc'\n");
    if (depth <= 50) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{});
      EXPECT_EQ(Bytes(0x100 + depth - 1, 2), (depth == 49 ? "31 --" : "32 --"));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2313});
    }
  }
}

// Only the include that overflows is refused: after a file has included itself past the limit, another file
// that includes itself three deep is read whole, and so is the first file, nested again once its runaway nest
// is closed.
TEST_F(SourceTest, AfterAnIncludeOverflowALaterIncludeIsRead) {
  testsupport::WriteFile(Path("self.inc"),
                         " IFEQ Calm\n INCLUDE 'self.inc'\n ELSE\n IFLT Calm-3\n"
                         "Calm SET Calm+1\n DC.B Calm\n INCLUDE 'self.inc'\n ENDIF\n ENDIF\n");
  testsupport::WriteFile(Path("three.inc"),
                         " IFLT Depth-3\nDepth SET Depth+1\n DC.B Depth\n INCLUDE 'three.inc'\n ENDIF\n");
  const std::string calm = " ORG $100\nDepth SET 0\nCalm SET 1\n INCLUDE 'self.inc'\n INCLUDE 'three.inc'\n";
  EXPECT_EQ(
      Assemble(" ORG $100\nDepth SET 0\nCalm SET 0\n INCLUDE 'self.inc'\nCalm SET 1\n INCLUDE 'self.inc'\n"
               " INCLUDE 'three.inc'\n"),
      1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{2313});
  // Without the runaway nest the same includes assemble: self.inc and three.inc each three deep.
  EXPECT_EQ(Assemble(calm), 0);
  EXPECT_EQ(Bytes(0x100, 6), "02 03 01 02 03 --");
}

TEST_F(SourceTest, EndInsideAnIncludeEndsOnlyThatFile) {
  testsupport::WriteFile(Path("inc.asm"), " DC.B 2\n END\n DC.B 9\n");
  EXPECT_EQ(Assemble(" ORG 0\n INCLUDE 'inc.asm'\n DC.B 3\n END\n DC.B 9\n"), 0);
  EXPECT_EQ(Bytes(0, 3), "02 03 --");
}

TEST_F(SourceTest, LongLinesAreAnErrorAndCrLfAccepted) {
  std::string longLine = " DC.B " + std::string(1017, ' ') + "1" + std::string(900, ' ') + ",2";
  EXPECT_EQ(Assemble(" ORG 0\r\n" + longLine + "\r\n DC.B 3\r\n"), 1);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].number, 2338);
  EXPECT_EQ(Reports()[0].text, kLineTooLong);
  EXPECT_EQ(Assemble(" ORG 0\r\n DC.B 1\r\n DC.B 3\r\n"), 0);
  EXPECT_EQ(Bytes(0, 3), "01 03 --");
}

TEST_F(SourceTest, NulCharactersAreReportedAndAssembledAsBlanks) {
  EXPECT_EQ(Assemble(" ORG 0\n DC.B" + std::string(1, '\0') + "7\n"), 1);
  ASSERT_FALSE(Reports().empty());
  EXPECT_EQ(Reports()[0].number, -1);
  EXPECT_EQ(Reports()[0].text, "illegal character ('\\0')");
}

// Labels used and never defined are reported in the order of their first uses, line by line. They came in
// the order of the label table's buckets: "ab" (bucket 93) before "ba" (its bucket, entered later) before
// "c" (bucket 575), whatever their lines.
TEST_F(SourceTest, UndefinedLabelsAreReportedInLineOrder) {
  EXPECT_EQ(Assemble(" JMP c\n NOP\n JMP ba\n JMP c\n JMP ab\n"), 1);
  std::vector<std::string> found;
  for (const ObservedReport &r : Reports())
    found.push_back(std::to_string(r.line) + " " + r.text);
  EXPECT_EQ(found, (std::vector<std::string>{"1 Undeclared user defined symbol : c",
                                             "3 Undeclared user defined symbol : ba",
                                             "5 Undeclared user defined symbol : ab"}));
}

TEST_F(SourceTest, ErrorsStopCodeGeneration) {
  int before = TestCodeGenerations();
  EXPECT_EQ(Assemble(" NOP\n"), 0);
  EXPECT_EQ(TestCodeGenerations(), before + 1);
  EXPECT_NE(LogText().find("Code Size: 1"), std::string::npos);
  EXPECT_EQ(Assemble(" NOP 1\n NOP\n"), 1);
  EXPECT_EQ(TestCodeGenerations(), before + 1);
  EXPECT_EQ(LogText().find("Code Size"), std::string::npos);
}

TEST_F(SourceTest, CaseInsensitiveLabelsWithCI) {
  EXPECT_EQ(Assemble(" ORG 0\nLoop: NOP\n JMP LOOP\n"), 1);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1104});
  EXPECT_EQ(Assemble(" ORG 0\nLoop: NOP\n JMP LOOP\n", "-CI"), 0);
  EXPECT_EQ(Bytes(0, 4), "01 20 00 00");
}

} // namespace

namespace {

TEST(LineText, InsertAndDeleteKeepTheLineLimit) {
  KernelSession s;
  Position pos;
  LineRecord *line = MakeLine(pos, " LDI #\\1");
  DeleteInLine(line, 6, 2);
  InsertInLine(line, 6, "first");
  EXPECT_STREQ(line->text, " LDI #first");
  EXPECT_EQ(line->length, 11);
  InsertInLine(line, 0, std::string(2000, 'x'));
  EXPECT_EQ(line->length, 1024);
  EXPECT_EQ(std::string(line->text).size(), 1024u);
  DeleteInLine(line, 1000, 100); // beyond the end: up to the end
  EXPECT_EQ(line->length, 1000);
}

} // namespace
