// The command-language scanner and its token readers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/scanner.h"

namespace {

std::vector<std::string> messages;

void Collect(tagSC_Reader *, const char *message) { messages.emplace_back(message); }

struct Tok {
  int code;
  uint32_t number = 0; // for numbers
  bool operator==(const Tok &o) const { return code == o.code && (code != SC_NUMBER || number == o.number); }
};

std::ostream &operator<<(std::ostream &os, const Tok &t) {
  os << t.code;
  if (t.code == SC_NUMBER)
    os << "(" << t.number << ")";
  return os;
}

class Scanner : public ::testing::Test {
protected:
  void SetUp() override {
    messages.clear();
    scanner = DSC_InitScanner(Collect);
    ASSERT_NE(scanner, nullptr);
  }
  void TearDown() override { SC_Close(scanner); }

  std::vector<Tok> Tokens(const char *text) {
    tagSC_Reader *r = SC_StringReader(scanner, text);
    std::vector<Tok> out;
    for (int i = 0; i < 1000000; ++i) {
      int t = SC_Scan(r);
      if (t == SC_EOF)
        break;
      out.push_back({t, t == SC_NUMBER ? r->number : 0});
    }
    SC_CloseReader(r);
    return out;
  }

  tagSC_Scanner *scanner = nullptr;
};

Tok N(uint32_t v) { return {SC_NUMBER, v}; }
Tok T(int code) { return {code}; }

TEST_F(Scanner, NumbersAndTheirErrors) {
  struct Case {
    const char *text;
    std::vector<Tok> tokens;
    std::vector<std::string> errors;
  } cases[] = {
      {"0", {N(0)}, {}},
      {"017", {N(15)}, {}},
      {"08", {N(0), N(8)}, {"Bad digit in octal number"}},
      {"0x1F 0XaB", {N(31), N(171)}, {}},
      {"0x", {N(0)}, {}},
      {"$", {N(0)}, {}},
      {"@", {N(0)}, {}},
      {"$fF", {N(255)}, {}},
      {"@17", {N(15)}, {}},
      {"@19", {N(1), N(9)}, {"Bad digit in octal number"}},
      {"%101", {N(5)}, {}},
      {"% 101", {T(SC_PERCENT), N(101)}, {}},
      {"x%2", {T(SC_IDENT), T(SC_PERCENT), N(2)}, {"Bad digit in binary number"}},
      {"12a", {N(12), T(SC_IDENT)}, {"Bad digit in decimal number"}},
      {"12g", {N(12), T(SC_IDENT)}, {}},
      {"4294967295", {N(4294967295u)}, {}},
      {"4294967296", {N(429496729), N(6)}, {"Number too big"}},
      {"0xFFFFFFFF0", {N(0xFFFFFFFFu), N(0)}, {"Number too big"}},
      {"1..2", {N(1), T(SC_DOTDOT), N(2)}, {}},
  };
  for (const auto &c : cases) {
    messages.clear();
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    EXPECT_EQ(messages, c.errors) << c.text;
  }
}

TEST_F(Scanner, OperatorsLongestEntryAndComments) {
  EXPECT_EQ(Tokens("a->b.c..d"),
            (std::vector<Tok>{T(2), T(SC_ARROW), T(2), T(SC_DOT), T(2), T(SC_DOTDOT), T(2)}));
  EXPECT_EQ(
      Tokens("<< <= < >> >= > == = != ! && & || | ^ ~ ? : # ' \" ; , \\ ( ) [ ] { } * / % + -"),
      (std::vector<Tok>{T(26), T(29), T(28), T(27), T(31), T(30), T(32), T(4),  T(33), T(17), T(37), T(34),
                        T(38), T(36), T(35), T(16), T(39), T(40), T(41), T(19), T(20), T(7),  T(5),  T(6),
                        T(8),  T(9),  T(10), T(11), T(12), T(13), T(18), T(21), T(23), T(24), T(25)}));
  // Characters that begin no token answer 0; a tab is a blank, a line feed a token of its own.
  EXPECT_EQ(Tokens("`\ta\r\n"), (std::vector<Tok>{T(SC_NONE), T(2), T(SC_EOL)}));
  // A line comment takes its line feed with it.
  EXPECT_EQ(Tokens("a // c\nb"), (std::vector<Tok>{T(2), T(2)}));
  EXPECT_EQ(Tokens("a //\nb\n"), (std::vector<Tok>{T(2), T(2), T(SC_EOL)}));
  EXPECT_EQ(Tokens("a /* x \n * y */ b/**/c"), (std::vector<Tok>{T(2), T(2), T(2)}));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(Tokens("a /* x *"), (std::vector<Tok>{T(2)}));
  EXPECT_EQ(messages, std::vector<std::string>{"Comment not closed"});
}

TEST_F(Scanner, NamesFoldCaseAndKeepFirstSpelling) {
  tagSC_Reader *r = SC_StringReader(scanner, "abc ABC ab abcd Abc");
  std::vector<int> index;
  std::vector<std::string> text;
  while (SC_Scan(r) == SC_IDENT) {
    index.push_back(r->nameIndex);
    text.emplace_back(r->text);
  }
  SC_CloseReader(r);
  ASSERT_EQ(index.size(), 5u);
  EXPECT_EQ(index[0], index[1]);
  EXPECT_EQ(index[0], index[4]);
  EXPECT_NE(index[2], index[0]);
  EXPECT_NE(index[3], index[0]);
  EXPECT_NE(index[3], index[2]);
  EXPECT_EQ(text, (std::vector<std::string>{"abc", "ABC", "ab", "abcd", "Abc"}));
  EXPECT_STREQ(SC_Lexeme(scanner, index[0]), "abc");
  EXPECT_EQ(SC_Lexeme(scanner, 99999), nullptr);
}

TEST_F(Scanner, KeywordsOfAComponentAndEnterAnswers) {
  EXPECT_EQ(SC_Enter(scanner, "step", 100), 100);
  EXPECT_EQ(SC_Enter(scanner, "STEP", 101), -100); // an entry keeps its first code
  EXPECT_EQ(SC_Enter(scanner, "(", 5), -SC_LPAREN);
  EXPECT_EQ(Tokens("Step stepx ste"), (std::vector<Tok>{T(100), T(2), T(2)}));
  int index = SC_Enter(scanner, "myname", 0);
  EXPECT_GE(index, 0);
  EXPECT_EQ(SC_Enter(scanner, "MYNAME", 0), index);
  EXPECT_EQ(SC_Enter(scanner, "", 0), -1);
}

TEST_F(Scanner, PositionsOfTokensAndCharacters) {
  tagSC_Reader *r = SC_StringReader(scanner, "ab\n  cd");
  EXPECT_EQ(SC_Scan(r), SC_IDENT);
  EXPECT_EQ(SC_Scan(r), SC_EOL);
  EXPECT_EQ(r->tokenPos, 2);
  EXPECT_EQ(r->tokenLine, 0);
  EXPECT_EQ(r->tokenColumn, 2);
  int pos, line, col;
  SC_Pos(r, &pos, &line, &col); // after a line end: the previous line and its last column
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(col, 2);
  EXPECT_EQ(SC_Scan(r), SC_IDENT);
  EXPECT_EQ(r->tokenPos, 5);
  EXPECT_EQ(r->tokenLine, 1);
  EXPECT_EQ(r->tokenColumn, 2);
  EXPECT_EQ(SC_Scan(r), SC_EOF);
  EXPECT_EQ(SC_Scan(r), SC_EOF);
  SC_CloseReader(r);
}

TEST_F(Scanner, GetAndOneStepBack) {
  tagSC_Reader *r = SC_StringReader(scanner, "ab");
  EXPECT_EQ(SC_Get(r), 'a');
  SC_Unget(r);
  SC_Unget(r); // only one step back
  EXPECT_EQ(SC_Get(r), 'a');
  EXPECT_EQ(SC_Get(r), 'b');
  EXPECT_EQ(SC_Get(r), -1);
  EXPECT_EQ(SC_Get(r), -1);
  SC_Unget(r); // over the end: clears the end state, the text stays where it was
  EXPECT_EQ(SC_Get(r), -1);
  SC_CloseReader(r);
}

TEST_F(Scanner, IdentifierLengthLimit) {
  std::string longest(1025, 'a');
  std::vector<Tok> tokens = Tokens((longest + " b").c_str());
  EXPECT_EQ(tokens, (std::vector<Tok>{T(2), T(2)}));
  EXPECT_TRUE(messages.empty());
  // One character more: one error and one token 0 for the whole identifier, then scanning goes on.
  std::string tooLong = std::string(1026, 'b') + std::string(3000, 'c') + "+x";
  EXPECT_EQ(Tokens(tooLong.c_str()), (std::vector<Tok>{T(SC_NONE), T(SC_PLUS), T(2)}));
  EXPECT_EQ(messages, std::vector<std::string>{"Ident too long"});
}

TEST_F(Scanner, NameTableFull) {
  char name[16];
  for (int i = 0; i < 32768; ++i) {
    snprintf(name, sizeof name, "n%d", i);
    ASSERT_EQ(SC_Enter(scanner, name, 0), i);
  }
  EXPECT_EQ(SC_Enter(scanner, "onemore", 0), -1);
  tagSC_Reader *r = SC_StringReader(scanner, "another n7");
  EXPECT_EQ(SC_Scan(r), SC_IDENT);
  EXPECT_EQ(r->nameIndex, -1);
  EXPECT_EQ(SC_Scan(r), SC_IDENT);
  EXPECT_EQ(r->nameIndex, 7);
  SC_CloseReader(r);
}

// Stream readers refill their buffer in place; the tokens are those of the whole text.
std::string streamText;
size_t streamAt = 0;
int streamChunk = 0;
int ReadStream(char *buffer, int size) {
  int n = std::min<int>(size, int(streamText.size() - streamAt));
  if (streamChunk > 0)
    n = std::min(n, streamChunk);
  std::memcpy(buffer, streamText.data() + streamAt, size_t(n));
  streamAt += size_t(n);
  return n;
}

TEST_F(Scanner, StreamReaderMatchesStringReader) {
  streamText.clear();
  for (int i = 0; i < 4000; ++i)
    streamText += "name" + std::to_string(i) + " = 0x" + std::to_string(i) + " /* c */ + $1F; // x\r\n";
  streamText += std::string(1025, 'z') + " 12";
  std::vector<Tok> expected = Tokens(streamText.c_str());
  for (int size : {100, 5000, 16383, 100000}) {
    streamAt = 0;
    streamChunk = 0;
    tagSC_Reader *r = SC_OpenReader(scanner, ReadStream, size);
    std::vector<Tok> got;
    int lastLine = 0;
    for (int t; (t = SC_Scan(r)) != SC_EOF;) {
      got.push_back({t, t == SC_NUMBER ? r->number : 0});
      lastLine = r->tokenLine;
    }
    SC_CloseReader(r);
    EXPECT_EQ(got, expected) << size;
    EXPECT_EQ(lastLine, 4000);
  }
  EXPECT_TRUE(messages.empty());
  // A callback that claims more than it was asked for is held to the buffer.
  static int calls;
  calls = 0;
  tagSC_Reader *r = SC_OpenReader(
      scanner,
      [](char *b, int size) {
        if (calls++)
          return 0;
        std::memset(b, ' ', size_t(size));
        std::memcpy(b, "x y", 3);
        return 1 << 30;
      },
      10);
  int count = 0;
  while (SC_Scan(r) != SC_EOF && count < 100000)
    ++count;
  EXPECT_EQ(count, 2);
  SC_CloseReader(r);
}

TEST_F(Scanner, ClosedReadersAreReused) {
  tagSC_Reader *a = SC_StringReader(scanner, "x");
  SC_CloseReader(a);
  tagSC_Reader *b = SC_StringReader(scanner, "y");
  EXPECT_EQ(a, b);
  EXPECT_EQ(b->token, 0);
  EXPECT_EQ(b->errorReported, 0);
  EXPECT_EQ(SC_Scan(b), SC_IDENT);
  EXPECT_STREQ(b->text, "y");
  SC_CloseReader(b);
}

TEST_F(Scanner, DefaultNumberBase) {
  DSC_SetNumberBase(16);
  EXPECT_EQ(DSC_GetNumberBase(), 16);
  EXPECT_EQ(Tokens("1f 10 017 %11"), (std::vector<Tok>{N(31), N(16), N(15), N(3)}));
  DSC_SetNumberBase(2);
  EXPECT_EQ(Tokens("101 5"), (std::vector<Tok>{N(5), N(0)}));
  EXPECT_EQ(messages, std::vector<std::string>{"Bad digit in binary number"});
  DSC_SetNumberBase(7); // not a base: ignored
  EXPECT_EQ(DSC_GetNumberBase(), 2);
  DSC_SetNumberBase(10);
}

TEST_F(Scanner, ScanKeepsEndAndEndReachedReportsOnce) {
  tagSC_Reader *r = SC_StringReader(scanner, "a b");
  r->token = DSC_Scan(r);
  EXPECT_EQ(r->token, SC_IDENT);
  EXPECT_EQ(DSC_EndReached(r), 0);
  EXPECT_EQ(DSC_EndReached(r), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Syntax error"});
  r->token = DSC_Scan(r);
  r->token = DSC_Scan(r);
  EXPECT_EQ(r->token, SC_EOF);
  EXPECT_EQ(DSC_Scan(r), SC_EOF);
  EXPECT_EQ(DSC_EndReached(r), 1);
  SC_CloseReader(r);

  EXPECT_TRUE(DSC_Same("Abc", "aBC"));
  EXPECT_FALSE(DSC_Same("abc", "abcd"));
  EXPECT_FALSE(DSC_Same("abc", "abd"));
  char text[] = "MiXed1";
  DSC_Lowercase(text);
  EXPECT_STREQ(text, "mixed1");
}

} // namespace
