// The lexical layer of the parameter language: numbers, keywords against identifiers, punctuation,
// positions and the keyword tree's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "linker/scanner.h"

namespace {

// The scanner reports through a plain function with no context argument, so messages collect here,
// outside the fixture. The list outlives a single test and has to be cleared before each use.
std::vector<int32_t> reported;

// Keeps the message number and drops the scanner, so the tests check which messages came and in
// what order, not where in the text.
void Capture(int32_t number, const Scanner &) { reported.push_back(number); }

class ScannerTest : public ::testing::Test {
protected:
  // The keywords go in after SCAN_Init and take no slots in the name table: NameTableHasALimit
  // relies on the first plain name getting index 0.
  void SetUp() override {
    reported.clear();
    SCAN_Init(SCAN_IDENT_START, SCAN_NumberScanner, SCAN_IdentifierScanner, Capture, '\n', false);
    SCAN_AddLanguageKeywords();
  }
  void TearDown() override { SCAN_Exit(); }

  // All tokens of a text up to the end of the input (not included).
  std::vector<int32_t> Tokens(const std::string &text) {
    // The scanner stays in the fixture after the loop, so a caller can still read value or
    // nameIndex of the last token; reaching TK_EOF must leave both unchanged.
    scanner = SCAN_Create(text);
    std::vector<int32_t> tokens;
    for (int32_t t = SCAN_NextToken(*scanner); t != TK_EOF; t = SCAN_NextToken(*scanner))
      tokens.push_back(t);
    return tokens;
  }

  std::unique_ptr<Scanner> scanner;
};

TEST_F(ScannerTest, NumbersInEveryBase) {
  struct Case {
    const char *text;
    uint32_t value;
  };
  // The base comes from a prefix, a suffix or a leading zero: 037 is 3*8+7 = 31. In 1bh the b
  // could end a binary number, but the final h makes it a digit, giving 1*16+11 = 27.
  const Case cases[] = {
      {"0x1F", 31},
      {"1Fh", 31},
      {"37o", 31},
      {"37q", 31},
      {"037", 31},
      {"1010b", 10},
      {"10d", 10},
      {"010", 8},
      {"10", 10},
      {"0FFh", 255},
      {"0XfF", 255},
      {"1bh", 0x1B},
      {"0", 0},
      {"4294967295", 0xFFFFFFFF},
      {"0xFFFFFFFF", 0xFFFFFFFF},
      {"377Q", 255},
      {"1FH", 31},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    reported.clear();
    EXPECT_EQ(Tokens(c.text), std::vector<int32_t>{TK_NUMBER});
    EXPECT_EQ(scanner->value, c.value);
    EXPECT_TRUE(reported.empty());
  }
}

TEST_F(ScannerTest, BadDigitsAndOverflow) {
  struct Case {
    const char *text;
    int32_t message;
    uint32_t value;
  };
  // A bad number is still one TK_NUMBER, so parsing can go on. On overflow the value stays as it
  // was before the digit that did not fit: 429496729*10+6 is 2^32, one too many, so 429496729
  // remains. Without a final h, 1f is taken as decimal and f is a bad digit.
  const Case cases[] = {
      {"12b", SCAN_MSG_BAD_BINARY, 0},
      {"09", SCAN_MSG_BAD_OCTAL, 0},
      {"18o", SCAN_MSG_BAD_OCTAL, 0},
      {"1f", SCAN_MSG_BAD_DECIMAL, 0},
      {"4294967296", SCAN_MSG_NUMBER_TOO_BIG, 429496729},
      {"0x123456789", SCAN_MSG_NUMBER_TOO_BIG, 0x12345678},
      // "0x" alone, and hexadecimal digits that run on into a letter, are one mistyped number.
      {"0x", SCAN_MSG_BAD_HEXADECIMAL, 0},
      {"0xDFFG", SCAN_MSG_BAD_HEXADECIMAL, 0xDFF},
      {"0x1_", SCAN_MSG_BAD_HEXADECIMAL, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    reported.clear();
    EXPECT_EQ(Tokens(c.text), std::vector<int32_t>{TK_NUMBER});
    EXPECT_EQ(scanner->value, c.value);
    // Comparing the whole list also proves that one bad number gives exactly one message.
    EXPECT_EQ(reported, std::vector<int32_t>{c.message});
  }
}

TEST_F(ScannerTest, KeywordsMatchWithTheirCaseAndWholeLength) {
  struct Case {
    const char *text;
    std::vector<int32_t> tokens;
  };
  // FFh starts with a letter and is therefore an identifier, while 0FFh is a number. SECX shares
  // its first letters with two keywords but completes neither. Comment openers come back as
  // tokens, and an unknown character yields TK_NONE without stopping the scan.
  const Case cases[] = {
      {"LINK", {TK_LINK}},
      {"LINKER", {TK_IDENT}},
      {"link", {TK_IDENT}},
      {"FFh", {TK_IDENT}},
      {"SECX", {TK_IDENT}},
      {"SEC_ALLOC SECTIONS", {TK_SEC_ALLOC, TK_SECTIONS}},
      // A keyword written against a hexadecimal number is the keyword.
      {"0xC000TO 0xCFFF", {TK_NUMBER, TK_TO, TK_NUMBER}},
      {"0x80SIZE", {TK_NUMBER, TK_SIZE}},
      {">=", {TK_GREATER_EQUAL}},
      {"> =", {TK_GREATER, TK_ASSIGN}},
      {"<= < << >>", {TK_LESS_EQUAL, TK_LESS, TK_SHIFT_LEFT, TK_SHIFT_RIGHT}},
      {"file.o", {TK_IDENT, TK_DOT, TK_IDENT}},
      {".", {TK_DOT}},
      {".text", {TK_DOT, TK_IDENT}},
      {"_PRESTART", {TK_IDENT}},
      {"/* //", {TK_COMMENT_OPEN, TK_LINE_COMMENT}},
      {"! ~ && || | ^ & == !=",
       {TK_NOT, TK_NOT, TK_AND_AND, TK_OR_OR, TK_OR, TK_XOR, TK_AND, TK_EQUAL, TK_NOT_EQUAL}},
      {",;:[]()*",
       {TK_COMMA, TK_SEMICOLON, TK_COLON, TK_LBRACKET, TK_RBRACKET, TK_LPAREN, TK_RPAREN, TK_STAR}},
      {"@ #", {TK_NONE, TK_NONE}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tokens(c.text), c.tokens);
  }
}

TEST_F(ScannerTest, IdentifiersAreCutAfter31Characters) {
  const std::string exact(31, 'a');
  EXPECT_EQ(Tokens(exact), std::vector<int32_t>{TK_IDENT});
  EXPECT_EQ(SCAN_NameText(scanner->nameIndex), exact);
  EXPECT_TRUE(reported.empty());

  // 1+30+2 = 33 characters, two over the limit. The surplus "dd" must be swallowed with the name;
  // otherwise it would appear as a third token before x.
  const std::string longer = "b" + std::string(30, 'c') + "dd";
  EXPECT_EQ(Tokens(longer + " x"), (std::vector<int32_t>{TK_IDENT, TK_IDENT}));
  EXPECT_EQ(reported, std::vector<int32_t>{SCAN_MSG_IDENT_TOO_LONG});
  int32_t index = 0;
  // The x of the previous scan has replaced nameIndex, so the long name is scanned again alone.
  scanner = SCAN_Create(longer);
  SCAN_NextToken(*scanner);
  index = scanner->nameIndex;
  EXPECT_EQ(SCAN_NameText(index), longer.substr(0, 31));
}

TEST_F(ScannerTest, SameIdentifierSameNameIndex) {
  scanner = SCAN_Create("ROM RAM ROM");
  SCAN_NextToken(*scanner);
  int32_t rom = scanner->nameIndex;
  SCAN_NextToken(*scanner);
  int32_t ram = scanner->nameIndex;
  SCAN_NextToken(*scanner);
  EXPECT_EQ(scanner->nameIndex, rom);
  EXPECT_NE(ram, rom);
  EXPECT_EQ(SCAN_NameText(ram), "RAM");
}

TEST_F(ScannerTest, TokenPositionsAndTheLastTokenWithoutLineEnd) {
  scanner = SCAN_Create("LINK a\n  ; END");
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_LINK);
  EXPECT_EQ(scanner->tokenLine, 1);
  EXPECT_EQ(scanner->tokenColumn, 0);
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_IDENT);
  EXPECT_EQ(scanner->tokenOffset, 5);
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_SEMICOLON);
  EXPECT_EQ(scanner->tokenLine, 2);
  EXPECT_EQ(scanner->tokenColumn, 2);
  EXPECT_EQ(scanner->tokenOffset, 9);
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_END);
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_EOF);
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_EOF);
}

TEST_F(ScannerTest, StepBackAcrossALineEnd) {
  scanner = SCAN_Create("ab\ncd");
  SCAN_GetChar(*scanner);
  SCAN_GetChar(*scanner);
  EXPECT_EQ(SCAN_GetChar(*scanner), '\n');
  EXPECT_EQ(scanner->position.line, 2);
  SCAN_UngetChar(*scanner);
  EXPECT_EQ(scanner->position.line, 1);
  EXPECT_EQ(scanner->position.column, 2);
  EXPECT_EQ(SCAN_GetChar(*scanner), '\n');
  EXPECT_EQ(SCAN_GetChar(*scanner), 'c');
  EXPECT_EQ(SCAN_GetChar(*scanner), 'd');
  EXPECT_EQ(SCAN_GetChar(*scanner), -1);
  SCAN_UngetChar(*scanner); // the end of the input consumed nothing
  // Had the step back moved the position, this would return 'd' again.
  EXPECT_EQ(SCAN_GetChar(*scanner), -1);
}

TEST_F(ScannerTest, AddKeywordAnswers) {
  // A keyword answers with its negated token and a plain name, entered with token 0, with its
  // index from 0 up, so the sign tells them apart.
  EXPECT_EQ(SCAN_AddKeyword("LINK", TK_LINK), -TK_LINK);
  int32_t index = SCAN_AddKeyword("myName", 0);
  EXPECT_GE(index, 0);
  EXPECT_EQ(SCAN_AddKeyword("myName", 0), index);
  EXPECT_EQ(SCAN_NameText(index), "myName");
}

TEST_F(ScannerTest, NameTableHasALimit) {
  for (int32_t i = 0; i < SCAN_MAX_NAMES; ++i)
    ASSERT_EQ(SCAN_AddKeyword('n' + std::to_string(i), 0), i);
  EXPECT_EQ(SCAN_AddKeyword("oneMore", 0), -1);
  // A full table refuses new names only; those already entered are still found.
  EXPECT_EQ(SCAN_AddKeyword("n5", 0), 5);

  scanner = SCAN_Create("another yetAnother");
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_IDENT);
  // The token is still an identifier, so users of nameIndex must expect -1 here.
  EXPECT_EQ(scanner->nameIndex, -1);
  EXPECT_EQ(SCAN_NextToken(*scanner), TK_IDENT);
  EXPECT_EQ(reported, std::vector<int32_t>{SCAN_REPORT_NAMES_FULL}); // once
}

} // namespace
