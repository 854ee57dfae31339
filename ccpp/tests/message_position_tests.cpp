// Where the real build tools point a message: the line, column and file position of the verbose format and
// its excerpt of the source with the mark under the faulty token, and the line of the Microsoft format,
// for tokens at every place of a line and of a file.
#include <gmock/gmock.h>

#include <filesystem>

#include "e2e.h"

using ::testing::HasSubstr;

namespace {

using namespace std::literals;

struct PositionCase {
  std::string name;
  std::string program;
  std::string source; // written as the input file (bad.asm or bad.prm)
  std::string other;  // a second file the source includes ("" for none)
  std::string otherText;
  std::string reported; // the file the message names
  int line, column, position;
  std::string excerpt; // the lines of the block between its head and its message, each with its line end
  std::string message;
};

// The positions are counted by hand from the sources: a tab is one character, a CR LF two.
const std::vector<PositionCase> kCases = {
    {"FirstLineOfTheFile", "acorla", "\tFOO 12\n\tNOP\n", "", "", "bad.asm", 1, 1, 1, "\tFOO 12\n\t^\n",
     "ERROR A12202: Not a corla instruction or directive: FOO"},
    // The case: the line before is longer than the faulty one.
    {"AfterALongerLine", "acorla", "\tLDAA #$1234\n\tFOO 12\n\tNOP\n", "", "", "bad.asm", 2, 1, 14,
     "\tFOO 12\n\t^\n", "ERROR A12202: Not a corla instruction or directive: FOO"},
    {"MiddleOfTheLine", "acorla", "\tNOP\n\tDC.B 1, 300, 2\n", "", "", "bad.asm", 2, 9, 14,
     "\tDC.B 1, 300, 2\n\t        ^\n", "WARNING A2328: Value is truncated"},
    {"EndOfTheLastLineWithoutLineEnd", "acorla", "\tNOP\n\tLDAA #$1234", "", "", "bad.asm", 2, 7, 12,
     "\tLDAA #$1234\n\t      ^\n", "WARNING A12003: Value is truncated to one byte"},
    {"AfterAnIncludedFile", "acorla", "\tINCLUDE \"inc.inc\"\n\tFOO 12\n", "inc.inc",
     "\tNOP\n\tLDAA #$1234567\n", "bad.asm", 2, 1, 20, "\tFOO 12\n\t^\n",
     "ERROR A12202: Not a corla instruction or directive: FOO"},
    {"InTheIncludedFile", "acorla", "\tNOP\n\tINCLUDE \"inc.inc\"\n", "inc.inc", "\tNOP\n\tLDAA #$12345\n",
     "inc.inc", 2, 7, 12, "\tLDAA #$12345\n\t      ^\n", "WARNING A12004: Value is truncated to two bytes"},
    {"AfterAMacroExpansion", "acorla", "M: MACRO\n\tLDAA #\\1\n\tENDM\n\tM $12\n\tFOO 12\n", "", "",
     "bad.asm", 5, 1, 33, "\tFOO 12\n\t^\n", "ERROR A12202: Not a corla instruction or directive: FOO"},
    // The expanded text is not in the file: its call line is shown, the caret under the macro's name.
    {"InAMacroExpansion", "acorla", "M: MACRO\n\tNOP\n\tLDAA #\\1\n\tENDM\n\tM $1234\n", "", "", "bad.asm", 5,
     1, 31, "\tM $1234\n\t^\n", "WARNING A12003: Value is truncated to one byte"},
    {"TabsStayUnderTheirTabs", "acorla", "lab:\tFOO\t12\n", "", "", "bad.asm", 1, 5, 5,
     "lab:\tFOO\t12\n    \t^\n", "ERROR A12202: Not a corla instruction or directive: FOO"},
    {"CrLfLineEnds", "acorla", "\tNOP\r\n\tLDAA #$1234\r\n\tFOO 12\r\n", "", "", "bad.asm", 3, 1, 21,
     "\tFOO 12\n\t^\n", "ERROR A12202: Not a corla instruction or directive: FOO"},
    // Far beyond the start of a long line: the excerpt still shows the whole line.
    {"FarIntoALongLine", "acorla",
     "\tDC.B 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 300\n",
     "", "", "bad.asm", 1, 96, 96,
     "\tDC.B 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 300\n\t"s +
         std::string(95, ' ') + "^\n",
     "WARNING A2328: Value is truncated"},
    // A plain message at a line: the line before it (empty here) and a NUL byte that shows as a blank, the
    // caret at its place.
    {"PlainMessageAfterAnEmptyLine", "acorla", "\tNOP\n\n\tNOP\0x\n"s, "", "", "bad.asm", 3, 4, 10,
     "\n\tNOP x\n\t   ^\n", "ERROR illegal character ('\\0')"},
    {"PindarFirstLine", "apindar", "\tFOO 12\n", "", "", "bad.asm", 1, 1, 1, "\tFOO 12\n\t^\n",
     "ERROR A13203: Not a Pindar instruction or directive: FOO"},
    {"PindarAfterALongerLine", "apindar", "\tLDA #$1234\n\tFOO 12\n", "", "", "bad.asm", 2, 1, 13,
     "\tFOO 12\n\t^\n", "ERROR A13203: Not a Pindar instruction or directive: FOO"},
    {"PindarCrLfLineEnds", "apindar", "\tNOP\r\n\tLDA #$12\r\n\tLDA #$1234\r\n", "", "", "bad.asm", 3, 6, 23,
     "\tLDA #$1234\n\t     ^\n", "WARNING A13003: Value is truncated to one byte"},
    // The linker's messages point into its parameter file.
    {"LinkerFirstLine", "linker", "FOO a.abs\n", "", "", "bad.prm", 1, 0, 0, "FOO a.abs\n^\n",
     "ERROR L1903: Unexpected Symbol FOO: a command (LINK, NAMES, SEGMENTS, PLACEMENT, STACKTOP, VECTOR, "
     "...) "
     "or the end of the one before is expected here"},
    {"LinkerTabAndMiddleOfTheLine", "linker",
     "LINK a.abs\nNAMES a.o END\nSEGMENTS\n\tROM = READ_ONLY 0x8000 TO 0xFFFF;\nEND\nPLACEMENT\n"
     "\tDEFAULT_ROM INTO NOSEG;\nEND\n",
     "", "", "bad.prm", 7, 18, 101, "\tDEFAULT_ROM INTO NOSEG;\n\t                 ^\n",
     "ERROR L1009: Segment Name NOSEG unknown"},
    {"LinkerCrLfAndLastLineWithoutLineEnd", "linker",
     "LINK a.abs\r\nNAMES a.o END\r\nSEGMENTS\r\n  ROM = READ_ONLY 0x8000 TO 0xFFFF;\r\nEND\r\nSTACKSIZE", "",
     "", "bad.prm", 6, 9, 88, "STACKSIZE\n         ^\n", "ERROR L1004: Stack size expected"},
};

// A row is named by its name alone in the test list and in failure reports.
void PrintTo(const PositionCase &c, std::ostream *os) { *os << c.name; }

class MessagePosition : public ToolRun, public ::testing::WithParamInterface<PositionCase> {
protected:
  testsupport::RunResult RunTool(const PositionCase &c, const std::string &format, const std::string &input) {
    return testsupport::RunProgram(std::string(TOOLSET_BIN_DIR) + "/" + c.program, {format, input},
                                   Options());
  }
};

TEST_P(MessagePosition, VerboseAndMicrosoftFormats) {
  const PositionCase &c = GetParam();
  std::string input = c.program == "linker" ? "bad.prm" : "bad.asm";
  Write(input, c.source);
  if (!c.other.empty())
    Write(c.other, c.otherText);
  std::string folder = std::filesystem::canonical(dir.path()).string();
  std::string file = folder + "/" + c.reported;

  auto verbose = RunTool(c, "-WmsgFbv", input);
  std::string block = ">> in \"" + file + "\", line " + std::to_string(c.line) + ", col " +
                      std::to_string(c.column) + ", pos " + std::to_string(c.position) + "\n" + c.excerpt +
                      c.message + "\n";
  EXPECT_THAT(verbose.out, HasSubstr(block)) << c.name;

  auto microsoft = RunTool(c, "-WmsgFbm", input);
  EXPECT_THAT(microsoft.out, HasSubstr(file + "(" + std::to_string(c.line) + "): " + c.message + "\n"))
      << c.name;
}

INSTANTIATE_TEST_SUITE_P(Tools, MessagePosition, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PositionCase> &info) { return info.param.name; });

} // namespace
