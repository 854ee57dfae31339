// The command-language scanner and its token readers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"
#include "debugger/base/scanner.h"

namespace {

// Feeds short command texts to the scanner, the expression evaluator and the argument readers, and
// compares tokens, values, the token they stop on and the messages with expected ones. The other
// fixtures derive from Scanner, whose SetUp makes a scanner that reports through Collect into
// messages. Expression and reader tests open a reader on a text, put the first token into its
// token field with DSC_Scan, call the function under test and close the reader before the scanner
// goes. The messages, the resolved names, the number base and the evaluator hooks are global, so
// tests clear or restore them around their use.
std::vector<std::string> messages;

// Copies the text into a string of its own, so a later comparison does not depend on how long the
// caller keeps the message.
void Collect(tagSC_Reader *, const char *message) { messages.emplace_back(message); }

struct Tok {
  int code;
  uint32_t number = 0; // for numbers
  // The number counts only when the code, by then known to be equal, is SC_NUMBER: N(5) and N(6)
  // differ, while two identifiers are equal whatever their number fields hold.
  bool operator==(const Tok &o) const { return code == o.code && (code != SC_NUMBER || number == o.number); }
};

// GoogleTest finds this operator through the namespace of Tok and prints failed comparisons with
// it, for example 3(15) for the number 15; without it a failure would show raw bytes. It has to
// stay in the same namespace as Tok.
std::ostream &operator<<(std::ostream &os, const Tok &t) {
  os << t.code;
  if (t.code == SC_NUMBER)
    os << "(" << t.number << ")";
  return os;
}

class Scanner : public ::testing::Test {
protected:
  // The list is global and outlives a test, so it is emptied before the scanner can report
  // anything. The scanner is new for each test and its name table starts empty; NameTableFull
  // relies on that when it expects its first name at index 0.
  void SetUp() override {
    messages.clear();
    scanner = DSC_InitScanner(Collect);
    ASSERT_NE(scanner, nullptr);
  }
  void TearDown() override { SC_Close(scanner); }

  // Scans until SC_EOF, which is not stored, so an empty result means that the text held no token.
  // The reader is closed before returning; the tokens are copies and do not refer to it.
  std::vector<Tok> Tokens(const char *text) {
    tagSC_Reader *r = SC_StringReader(scanner, text);
    std::vector<Tok> out;
    // The bound turns a scanner that never reaches the end into a failed comparison instead of a
    // hanging test.
    for (int i = 0; i < 1000000; ++i) {
      int t = SC_Scan(r);
      if (t == SC_EOF)
        break;
      // The number is copied at once, because the reader has a single number field that the next
      // number overwrites. Other tokens get 0, as T() gives them.
      out.push_back({t, t == SC_NUMBER ? r->number : 0});
    }
    SC_CloseReader(r);
    return out;
  }

  tagSC_Scanner *scanner = nullptr;
};

Tok N(uint32_t v) { return {SC_NUMBER, v}; }
Tok T(int code) { return {code}; }

// A digit that does not fit ends the number, is reported, and begins the next token: 08 gives 0
// and then 8. Overflow is split the same way: 429496729 * 10 + 6 is one more than 32 bits hold, so
// 4294967296 gives 429496729 and then 6. After 12 the letter a is reported, being a digit in
// hexadecimal, while g simply begins an identifier.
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
    // SetUp runs once for the whole test and not for each row, so the messages of the previous row
    // have to go here.
    messages.clear();
    EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
    EXPECT_EQ(messages, c.errors) << c.text;
  }
}

TEST_F(Scanner, OperatorsLongestEntryAndComments) {
  // The longest entry wins: two periods in a row make one SC_DOTDOT, and a minus followed by >
  // makes one SC_ARROW. The plain 2 is the code of an identifier.
  EXPECT_EQ(Tokens("a->b.c..d"),
            (std::vector<Tok>{T(2), T(SC_ARROW), T(2), T(SC_DOT), T(2), T(SC_DOTDOT), T(2)}));
  // The codes are written as plain numbers in the order of the operators in the text, so
  // renumbering a token shows up here. Pairs such as << and <= or & and && also check that a
  // longer operator is not read as two short ones.
  EXPECT_EQ(
      Tokens("<< <= < >> >= > == = != ! && & || | ^ ~ ? : # ' \" ; , \\ ( ) [ ] { } * / % + -"),
      (std::vector<Tok>{T(26), T(29), T(28), T(27), T(31), T(30), T(32), T(4),  T(33), T(17), T(37), T(34),
                        T(38), T(36), T(35), T(16), T(39), T(40), T(41), T(19), T(20), T(7),  T(5),  T(6),
                        T(8),  T(9),  T(10), T(11), T(12), T(13), T(18), T(21), T(23), T(24), T(25)}));
  // Characters that begin no token answer 0; a tab is a blank, a line feed a token of its own.
  EXPECT_EQ(Tokens("`\ta\r\n"), (std::vector<Tok>{T(SC_NONE), T(2), T(SC_EOL)}));
  // A line comment takes its line feed with it.
  EXPECT_EQ(Tokens("a // c\nb"), (std::vector<Tok>{T(2), T(2)}));
  // Only the line feed that ends the comment is swallowed; the one after b still gives SC_EOL. An
  // empty comment behaves like one with text.
  EXPECT_EQ(Tokens("a //\nb\n"), (std::vector<Tok>{T(2), T(2), T(SC_EOL)}));
  // A line feed inside a block comment gives no SC_EOL, and an empty block comment still separates
  // the names on its two sides, so b and c are two identifiers.
  EXPECT_EQ(Tokens("a /* x \n * y */ b/**/c"), (std::vector<Tok>{T(2), T(2), T(2)}));
  EXPECT_TRUE(messages.empty());
  // An unclosed comment swallows the rest of the text and is reported once; the identifier before
  // it is still delivered.
  EXPECT_EQ(Tokens("a /* x *"), (std::vector<Tok>{T(2)}));
  EXPECT_EQ(messages, std::vector<std::string>{"Comment not closed"});
}

// Spellings that differ in case share one nameIndex, while the reader's text keeps what was
// written at that place. SC_Lexeme goes from the index back to the first spelling, so it answers
// abc for ABC too. A prefix (ab) or an extension (abcd) is a name of its own.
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
  // With a code above 0 SC_Enter adds a keyword and answers its code; for a text already in the
  // tree it answers the existing code negated and changes nothing, as STEP and the parenthesis
  // show. With code 0 it enters a name and answers its index, the same one when the name comes
  // again in another case. An empty text gives -1.
  EXPECT_EQ(SC_Enter(scanner, "step", 100), 100);
  EXPECT_EQ(SC_Enter(scanner, "STEP", 101), -100); // an entry keeps its first code
  EXPECT_EQ(SC_Enter(scanner, "(", 5), -SC_LPAREN);
  // A keyword matches only as a whole name, in either case: stepx and ste remain identifiers
  // although they share letters with step.
  EXPECT_EQ(Tokens("Step stepx ste"), (std::vector<Tok>{T(100), T(2), T(2)}));
  int index = SC_Enter(scanner, "myname", 0);
  EXPECT_GE(index, 0);
  EXPECT_EQ(SC_Enter(scanner, "MYNAME", 0), index);
  EXPECT_EQ(SC_Enter(scanner, "", 0), -1);
}

TEST_F(Scanner, GeneralScannerWithDefaults) {
  // No folding, the period begins identifiers, and the tree holds only what its owner enters.
  tagSC_Scanner *s = SC_NewScanner(nullptr, Collect, nullptr, nullptr, nullptr, 10, 0);
  ASSERT_NE(s, nullptr);
  // Entering the opening mark under SC_COMMENT is what makes this scanner skip the note in the
  // text below; its tokens do not show up in the result.
  SC_Enter(s, "/*", SC_COMMENT);
  SC_Enter(s, "BASE", 200);
  tagSC_Reader *r = SC_StringReader(s, "abc ABC /* note */ .size BASE base ; $1f");
  std::vector<int> tokens, names;
  for (int t; (t = SC_Scan(r)) != SC_EOF;) {
    tokens.push_back(t);
    if (t == SC_IDENT)
      names.push_back(r->nameIndex);
  }
  // Traced through the text: abc, ABC and .size are identifiers, BASE is the entered keyword 200,
  // base is an identifier because case is not folded, the semicolon was not entered and gives 0,
  // and $1f is a number. The four identifiers get the indexes 0 to 3, since abc and ABC are
  // different names here.
  EXPECT_EQ(tokens, (std::vector<int>{2, 2, 2, 200, 2, 0, 3}));
  EXPECT_EQ(names, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_STREQ(SC_Lexeme(s, 2), ".size");
  // Read after the scan that met the end: reaching SC_EOF leaves the last number in place, and
  // hexadecimal 1f is 31.
  EXPECT_EQ(r->number, 31u);
  SC_CloseReader(r);
  EXPECT_EQ(SC_Close(s), 0);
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

// SC_Get works below the tokens and hands out single characters, with -1 at the end however often
// it is called. Only one character can be taken back, so code that needs to look further ahead
// cannot do it with repeated SC_Unget calls.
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

// Checks both sides of the limit: 1025 characters pass without a message, 1026 do not. The 3000
// further characters show that the whole name is skipped; otherwise its rest would turn up as more
// identifiers before the plus sign.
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
    // A fatal check, so that a wrong index stops the loop at once instead of failing thousands of
    // times. The names take the indexes 0 to 32767 in the order they are entered.
    ASSERT_EQ(SC_Enter(scanner, name, 0), i);
  }
  EXPECT_EQ(SC_Enter(scanner, "onemore", 0), -1);
  // With a full table a new name still scans as SC_IDENT but has nameIndex -1, so the token code
  // alone does not prove that the index can be used. Names already in the table are still found:
  // n7 keeps index 7.
  tagSC_Reader *r = SC_StringReader(scanner, "another n7");
  EXPECT_EQ(SC_Scan(r), SC_IDENT);
  EXPECT_EQ(r->nameIndex, -1);
  EXPECT_EQ(SC_Scan(r), SC_IDENT);
  EXPECT_EQ(r->nameIndex, 7);
  SC_CloseReader(r);
}

// Stream readers refill their buffer in place; the tokens are those of the whole text.
std::string streamText;
// Offset of the first character not yet handed out. It has to go back to 0 before a new reader
// starts, or that reader would see an ended stream.
size_t streamAt = 0;
// Above 0 it caps the characters handed out by one call; 0 leaves only the requested size and the
// rest of the text as limits.
int streamChunk = 0;
// Hands out the next part of streamText and moves streamAt on. Once everything has been read the
// difference is 0, so the call copies nothing and answers 0, which ends the stream. The copy stays
// within size because n is the smaller of the two lengths.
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
  // An identifier of the greatest allowed length at the end of the text, so a reader that refills
  // its buffer has to keep a very long token in one piece.
  streamText += std::string(1025, 'z') + " 12";
  // The string reader gives the expected tokens. The decimal digits behind 0x are valid
  // hexadecimal ones too, so the text causes no message.
  std::vector<Tok> expected = Tokens(streamText.c_str());
  // The sizes run from 100, shorter than the identifier of 1025 characters, to 100000. The tokens
  // must not depend on where one buffer ends and the next begins.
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
  // The callback is passed as a plain function pointer, so its lambda cannot capture a counter and
  // needs a static one. It is set to 0 here because a static keeps its value when the test is
  // repeated.
  calls = 0;
  tagSC_Reader *r = SC_OpenReader(
      scanner,
      [](char *b, int size) {
        if (calls++)
          return 0;
        // The whole buffer is filled with blanks before x y is put at its start, so everything the
        // reader may look at is defined and holds exactly two tokens.
        std::memset(b, ' ', size_t(size));
        std::memcpy(b, "x y", 3);
        return 1 << 30;
      },
      10);
  int count = 0;
  // The bound ends the loop if the claimed length of 2 to the power of 30 were believed and the
  // reader ran on past its buffer.
  while (SC_Scan(r) != SC_EOF && count < 100000)
    ++count;
  EXPECT_EQ(count, 2);
  SC_CloseReader(r);
}

// A closed reader is handed out again for the next text, so a pointer kept after SC_CloseReader
// may soon refer to somebody else's reader. The token and the error mark have to start at 0, or
// the state of the old text would carry over to the new one.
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
  // The base applies to numbers without a prefix: 1f is 31 and 10 is 16. A leading 0 still means
  // octal, so 017 is 15, and %11 is still binary 3.
  EXPECT_EQ(Tokens("1f 10 017 %11"), (std::vector<Tok>{N(31), N(16), N(15), N(3)}));
  DSC_SetNumberBase(2);
  // Here the wrong digit is reported and used up, giving one number 0. It cannot be left for the
  // next token as the 8 of 08 is, because in base 2 it would begin the same faulty number again.
  EXPECT_EQ(Tokens("101 5"), (std::vector<Tok>{N(5), N(0)}));
  EXPECT_EQ(messages, std::vector<std::string>{"Bad digit in binary number"});
  DSC_SetNumberBase(7); // not a base: ignored
  EXPECT_EQ(DSC_GetNumberBase(), 2);
  // The base is set without naming a scanner, so it outlasts this one; later tests expect decimal
  // numbers.
  DSC_SetNumberBase(10);
}

TEST_F(Scanner, ScanKeepsEndAndEndReachedReportsOnce) {
  tagSC_Reader *r = SC_StringReader(scanner, "a b");
  // DSC_Scan answers the token and the caller stores it. The readers judge by the stored field, so
  // a call whose answer is dropped leaves them looking at the old token.
  r->token = DSC_Scan(r);
  EXPECT_EQ(r->token, SC_IDENT);
  // Asked twice while the text is not at its end, DSC_EndReached answers 0 both times but reports
  // the syntax error only the first time.
  EXPECT_EQ(DSC_EndReached(r), 0);
  EXPECT_EQ(DSC_EndReached(r), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Syntax error"});
  r->token = DSC_Scan(r);
  r->token = DSC_Scan(r);
  EXPECT_EQ(r->token, SC_EOF);
  EXPECT_EQ(DSC_Scan(r), SC_EOF);
  EXPECT_EQ(DSC_EndReached(r), 1);
  SC_CloseReader(r);

  // The comparison ignores case but not length: abc is not the same as abcd, although it matches
  // as far as it goes.
  EXPECT_TRUE(DSC_Same("Abc", "aBC"));
  EXPECT_FALSE(DSC_Same("abc", "abcd"));
  EXPECT_FALSE(DSC_Same("abc", "abd"));
  char text[] = "MiXed1";
  DSC_Lowercase(text);
  EXPECT_STREQ(text, "mixed1");
}

} // namespace

// ---- Expressions ----

namespace {

std::vector<std::string> resolved; // names in the form the resolver receives them
// Records the name first, so that failed lookups show in resolved too. Then the table is searched
// by exact spelling, then names with a qualifier character answer 1, and anything else answers 0,
// which the evaluator reports as an unknown identifier.
int TestResolver(const char *name, ExpVal &value) {
  resolved.emplace_back(name);
  struct Known {
    const char *name;
    // The three values are isFloat, the integer value and the floating value. Only the one that
    // isFloat selects is meant, so half has 0 as its integer.
    ExpVal value;
  } static const kKnown[] = {
      {"x", {0, 7, 7}},
      {"half", {1, 0, 0.5}},
      {"nan", {1, 0, std::nan("")}},
      {"big", {1, 0, 1e20}},
  };
  for (const auto &k : kKnown)
    if (std::strcmp(name, k.name) == 0) {
      value = k.value;
      return 1;
    }
  // Every qualified name resolves to 1.
  if (std::strpbrk(name, ".:^#")) {
    value = {0, 1, 1};
    return 1;
  }
  return 0;
}

struct EvalResult {
  bool ok;
  ExpVal value;
  // A copy of the messages, because the next Eval empties the global list.
  std::vector<std::string> errors;
};

class Expressions : public Scanner {
protected:
  // A command argument as a handler reads it: scan, a mandatory expression, then the end of the line. As E
  // reads it (`whole`): a value of 64 bits, its first number too.
  EvalResult Eval(const char *text, EE_Resolver resolver = TestResolver, bool whole = false) {
    messages.clear();
    resolved.clear();
    tagSC_Reader *r = SC_StringReader(scanner, text);
    // The 64-bit mode lasts as long as this object lives. It is made before the first scan, so
    // that the first number is already read under it, and dropped before the reader is closed.
    std::optional<EE_WideResults> wide;
    if (whole)
      wide.emplace();
    r->token = DSC_Scan(r);
    // A value that no table expects, so an expression that succeeds without storing a result fails
    // the comparison.
    ExpVal v{0, -12345, 0};
    bool ok = DSC_Expression(r, v, 1, resolver) != 0;
    // The call stands on the left so that the end is checked even when the expression failed. A
    // second message caused by the remaining text would then appear among the errors, and the
    // tests that expect exactly one would notice it.
    ok = DSC_EndReached(r) && ok;
    wide.reset();
    SC_CloseReader(r);
    return {ok, v, messages};
  }
};

// A narrowing cast keeps the low bits and extends them again: 0x1FF cut to 8 bits is 0xFF, which
// is -1 as a char and 255 as an unsigned char. A cast applies to everything after it up to the
// closing parenthesis or the end, so 1 + 255 becomes 256 and then 0. For 1e20 the low 32 bits are
// 0x63100000, or 1661992960, whose lowest byte is 0.
TEST_F(Expressions, ValuesOperatorsAndCasts) {
  struct Case {
    const char *text;
    int isFloat;
    double value; // the integer value, or the floating one
  } cases[] = {
      {"7/2", 0, 3},
      {"1 << 31", 0, INT32_MIN},
      {"-8 >> 1", 0, -4},
      {"(char)0x1FF", 0, -1},
      {"(unsigned char)0x1FF", 0, 255},
      {"%101", 0, 5},
      {"7/(double)2", 1, 3.5},
      {"(int)(double)7", 0, 7},
      {"(char) 1 + 255", 0, 0}, // the cast takes the whole sum
      {"(double)1 == 1", 1, 1},
      {"0 || 5", 0, 1},
      {"0 && 5", 0, 0},
      {"2 + 3 * 4", 0, 14},
      {"(2 + 3) * 4", 0, 20},
      {"10 - 4 - 3", 0, 3},
      {"100 / 10 / 5", 0, 2},
      {"-7 / 2", 0, -3},
      {"-7 % 3", 0, -1},
      {"5 & 3 | 8 ^ 1", 0, 9},
      {"1 < 2 == 1", 0, 1},
      {"-1 < 0", 0, 1},
      {"0xFFFFFFFF < 0", 0, 0}, // an unsigned int
      {"3 >= 3 && 2 <= 1 || 4 > 3 && 2 != 2", 0, 0},
      {"1 << 31 >> 31", 0, -1},
      {"0x7FFFFFFF + 1", 0, INT32_MIN},
      {"0x80000000 * 2", 0, 0},
      {"(-2147483647 - 1) / -1", 0, INT32_MIN},
      {"(-2147483647 - 1) % -1", 0, 0},
      {"0x80000000 / -1", 0, 0}, // unsigned: -1 is 0xFFFFFFFF
      {"0x80000000 % -1", 0, INT32_MIN},
      {"-0x80000000", 0, INT32_MIN},
      {"~0", 0, -1},
      {"!5", 0, 0},
      {"!!5", 0, 1},
      {"!(double)0", 1, 1},
      {"- -+3", 0, 3},
      {"(unsigned)-1", 0, -1},
      {"(signed char)200", 0, -56},
      {"(short)0x18000", 0, -32768},
      {"(unsigned short)-1", 0, 65535},
      {"(volatile unsigned long int)5", 0, 5},
      {"(const int)(unsigned)-1", 0, -1},
      {"(long int)5", 0, 5},
      {"(void *)9", 0, 9},
      {"(char *)9", 0, 9},
      {"(float)3", 1, 3},
      {"x * 2 + half", 1, 14.5},
      {"(int)half + (int)-half", 0, 0},
      // Beyond the type's range a floating value's integer part wraps as the integer conversions do: the
      // bits of 1e20 modulo 2^32, and of 8589934588.
      {"(int)nan", 0, 0},
      {"(int)big", 0, 1661992960},
      {"(int)-big", 0, -1661992960},
      {"(long)big", 0, 1661992960},
      {"(unsigned char)big", 0, 0},
      {"(int)(double)0x7FFFFFFF * (double)4", 0, -4},
      {"(long)(double)10000000000", 0, 1410065408},
      {"(long)-(double)10000000000", 0, -1410065408},
      {"(unsigned long)((double)1500000000 * 2)", 0, -1294967296},
      {"(long)((double)1500000000 * 2)", 0, -1294967296},
      {"(int)(double)16777217", 0, 16777217}, // without a program, a double has 64 bits
      {"x == (double)7", 0, 1},
      {"half < 1", 0, 1},
      // Every base type of C, its words in any order; a floating value is truncated first, then cut and
      // extended: with zeros for an unsigned type.
      {"(unsigned short)-(half + 2)", 0, 65534},
      {"(unsigned char)-(half + 2)", 0, 254},
      {"(unsigned)-(half + 2)", 0, -2},
      {"(unsigned short)(double)-3776", 0, 61760},
      {"(unsigned short)-3776", 0, 61760},
      {"(unsigned short)(double)70000", 0, 4464},
      {"(long long)x * 3", 0, 21},
      {"(long unsigned long int)x", 0, 7},
      {"(short unsigned)-1", 0, 65535},
      {"(_Bool)half", 0, 1},
      {"(_Bool)(double)0", 0, 0},
      {"(float)16777217", 1, 16777216},
      {"(long double)x", 1, 7},
      {"(enum color)-1", 0, -1}, // without a program, an enumeration's value is an int
      {"x[2].f->g:h:k", 0, 1},
  };
  for (const auto &c : cases) {
    EvalResult r = Eval(c.text);
    EXPECT_TRUE(r.ok) << c.text;
    EXPECT_TRUE(r.errors.empty()) << c.text << ": " << (r.errors.empty() ? "" : r.errors[0]);
    EXPECT_EQ(r.value.isFloat, c.isFloat) << c.text;
    // One column serves both kinds, because a double holds every 32-bit integer exactly and the
    // cast back loses nothing.
    if (c.isFloat)
      EXPECT_DOUBLE_EQ(r.value.dval, c.value) << c.text;
    else
      EXPECT_EQ(r.value.lval, int32_t(c.value)) << c.text;
  }
}

// Values of the program's unsigned long and long long types follow C's conversions: an unsigned 32-bit
// operand makes the operation unsigned, a 64-bit one makes it 64 bits; a result that needs more than 32
// bits is refused where a command takes a value, and kept whole where E shows it.
int TypedResolver(const char *name, ExpVal &value) {
  // A 64-bit value carries its whole number in wide and only the low 32 bits in lval: 0x123456789
  // has 0x23456789 there. The mark describes the type and not the size, so ll is wide although -2
  // would fit in 32 bits.
  auto wide = [](int64_t v, bool isUnsigned) {
    ExpVal e{0, int32_t(uint32_t(uint64_t(v))), double(v)};
    e.isWide = 1;
    e.wide = v;
    e.isUnsigned = isUnsigned ? 1 : 0;
    return e;
  };
  // The bits of 0x80000000 are stored as INT32_MIN, while the floating field holds the positive
  // value 2147483648. The unsigned mark tells the evaluator how to read the bits.
  ExpVal ul{0, INT32_MIN, 2147483648.0};
  ul.isUnsigned = 1;
  struct Known {
    const char *name;
    ExpVal value;
  } const known[] = {
      {"ul", ul}, {"ll", wide(-2, false)}, {"big", wide(0x123456789, false)}, {"ull", wide(5, true)}};
  for (const auto &k : known)
    if (std::strcmp(name, k.name) == 0) {
      value = k.value;
      return 1;
    }
  return 0;
}

// In ul > -1 the -1 becomes 0xFFFFFFFF, which is larger than 0x80000000, so the answer is 0. In
// ull > ll the -2 becomes an unsigned 64-bit number far above 5. Comparisons give a plain int even
// with unsigned operands. The comparison of big with 0x23456789 is made in 64 bits, so equal low
// halves do not make them equal.
TEST_F(Expressions, UnsignedLongAndLongLongOperands) {
  struct Case {
    const char *text;
    int64_t value;
    int isUnsigned;
  } cases[] = {
      {"ul", 0x80000000, 1},
      {"ul > 0", 1, 0},
      {"ul > -1", 0, 0},
      {"ul / 2", 0x40000000, 1},
      {"ul >> 1", 0x40000000, 1},
      {"ul % 3", 2, 1},
      {"-ul", 0x80000000, 1},
      {"ul + ul", 0, 1},
      {"((int)ul) / 2", -0x40000000, 0},
      {"((unsigned)-1) > 0", 1, 0},
      {"-1 >> 31", -1, 0},
      {"ll + 1", -1, 0},
      {"ll * 3 < ll", 1, 0},
      {"big >> 4", 0x12345678, 0},
      {"big == 0x23456789", 0, 0},
      {"(int)big", 0x23456789, 0},
      {"ull - 4", 1, 1},
      {"ull > ll", 0, 0},
  };
  for (const auto &c : cases) {
    EvalResult r = Eval(c.text, TypedResolver);
    EXPECT_TRUE(r.ok) << c.text << (r.errors.empty() ? "" : ": " + r.errors[0]);
    EXPECT_EQ(r.value.isWide, 0) << c.text; // 32 bits hold it: a command takes it as such
    // The table holds the mathematical value; the casts take its low 32 bits, so 0x80000000
    // matches a stored INT32_MIN.
    EXPECT_EQ(r.value.lval, int32_t(uint32_t(uint64_t(c.value)))) << c.text;
    EXPECT_EQ(r.value.isUnsigned, c.isUnsigned) << c.text;
  }
  // With a floating operand the value counts and not the bits: read as a signed integer, ul would
  // give -2147483648 here.
  EXPECT_DOUBLE_EQ(Eval("ul * (double)1", TypedResolver).value.dval, 2147483648.0);
  // A name that nothing knows is named as it was written.
  EXPECT_EQ(Eval("nosuch[2]->k", TypedResolver).errors,
            std::vector<std::string>{"Error: unknown identifier 'nosuch[2]->k'"});

  // 64 bits that 32 do not hold: refused where a value is taken, whole for E.
  struct Wide {
    const char *text;
    int64_t value;
    int isUnsigned;
  } wides[] = {{"big", 0x123456789, 0},
               {"ll * big", -2 * 0x123456789LL, 0},
               {"ull - 6", -1, 1},
               {"((long long)0x7FFFFFFF) * 4", 0x1FFFFFFFC, 0},
               {"(unsigned long long)-1", -1, 1},
               {"(unsigned long long)(ul * (double)-2)", -0x100000000LL, 1},
               // 1e20 modulo 2^64
               {"(unsigned long long)((double)10000000000 * 10000000000)", 7766279631452241920LL, 1},
               {"(long long)-((double)10000000000 * 10000000000)", -7766279631452241920LL, 0},
               // A constant that 32 bits do not hold is a long long, unsigned above the largest one.
               {"ll * 4294967296", -8589934592LL, 0},
               {"ll + 0x100000000 - 1", 4294967293LL, 0},
               {"(0xFFFFFFFFFFFFFFFF + 0) - 2", -3, 1},
               {"(9223372036854775807 + 0) >> 1", 4611686018427387903LL, 0}};
  // Each text is evaluated twice, first as a command takes it, where it has to be refused, and
  // then in the 64-bit mode, where the whole value comes back.
  for (const auto &w : wides) {
    EvalResult r = Eval(w.text, TypedResolver);
    EXPECT_FALSE(r.ok) << w.text;
    // The message shows the value by its type: ull - 6 is 5 - 6, whose bits are those of -1, but
    // as an unsigned value it reads 18446744073709551615.
    std::string shown = w.isUnsigned ? std::to_string(uint64_t(w.value)) : std::to_string(w.value);
    EXPECT_EQ(r.errors,
              std::vector<std::string>{"Error: the value " + shown + " needs 64 bits; here a value has 32"})
        << w.text;
    // Made inside the loop body, so that its mode ends with the round and the next text is again
    // read as a command's value first.
    EE_WideResults whole;
    r = Eval(w.text, TypedResolver);
    EXPECT_TRUE(r.ok) << w.text;
    EXPECT_EQ(r.value.isWide, 1) << w.text;
    EXPECT_EQ(r.value.wide, w.value) << w.text;
    EXPECT_EQ(r.value.isUnsigned, w.isUnsigned) << w.text;
  }
}

// Where a reader's text is an expression from the start (E, a condition, the data window), its constants
// may have 64 bits as C's do: a long long, unsigned above the largest one; past 64 bits a number is too big.
TEST_F(Expressions, ConstantsOfSixtyFourBits) {
  struct Case {
    const char *text;
    int64_t value;
    int isUnsigned;
  } cases[] = {
      {"0x100000000", 0x100000000, 0},        {"4294967296 >> 4", 0x10000000, 0},
      {"9223372036854775807", INT64_MAX, 0},  {"9223372036854775808", INT64_MIN, 1},
      {"-9223372036854775808", INT64_MIN, 1}, {"18446744073709551615 + 2", 1, 1},
      {"0x123456789 == 4886718345", 1, 0},
  };
  // A constant above the largest long long is unsigned, and negating 9223372036854775808 modulo 2
  // to the power of 64 gives the same bits again, hence INT64_MIN with the unsigned mark. Likewise
  // 18446744073709551615 + 2 wraps to 1 and stays unsigned.
  for (const auto &c : cases) {
    EvalResult r = Eval(c.text, TestResolver, true);
    EXPECT_TRUE(r.ok) << c.text << (r.errors.empty() ? "" : ": " + r.errors[0]);
    EXPECT_EQ(r.value.isWide ? r.value.wide : r.value.lval, c.value) << c.text;
    EXPECT_EQ(r.value.isUnsigned, c.isUnsigned) << c.text;
  }
  // One more than 64 bits can hold. The number is refused while scanning, and neither the
  // evaluator nor the check for the end adds a second message.
  EXPECT_EQ(Eval("18446744073709551616", TestResolver, true).errors,
            std::vector<std::string>{"Number too big"});
}

// An integer constant has the type C gives it where int and long have 32 bits: the first of its list that
// holds the value. A decimal one without u goes from int to long long; a hexadecimal, octal or binary one
// takes unsigned int between; u, l and ll (either case, in either order) start the list further on.
TEST_F(Expressions, ConstantsHaveTheTypesCGivesThem) {
  struct Case {
    const char *text;
    uint64_t value; // the bits of the value in 64
    int isUnsigned, isWide;
  } cases[] = {
      // Every radix at the edges of the 32 bits.
      {"2147483647", 2147483647, 0, 0},
      {"2147483648", 2147483648, 0, 1},
      {"4294967295", 4294967295, 0, 1},
      {"0x7FFFFFFF", 0x7FFFFFFF, 0, 0},
      {"0x80000000", 0x80000000, 1, 0},
      {"0xffffffff", 0xFFFFFFFF, 1, 0},
      {"$80000000", 0x80000000, 1, 0},
      {"017777777777", 0x7FFFFFFF, 0, 0},
      {"020000000000", 0x80000000, 1, 0},
      {"@37777777777", 0xFFFFFFFF, 1, 0},
      {"%10000000000000000000000000000000", 0x80000000, 1, 0},
      {"0x100000000", 0x100000000, 0, 1},
      {"040000000000", 0x100000000, 0, 1},
      {"0x7FFFFFFFFFFFFFFF", 0x7FFFFFFFFFFFFFFF, 0, 1},
      {"0x8000000000000000", 0x8000000000000000, 1, 1},
      {"01777777777777777777777", UINT64_MAX, 1, 1},
      // Suffixes.
      {"10u", 10, 1, 0},
      {"10U", 10, 1, 0},
      {"10l", 10, 0, 0},
      {"10L", 10, 0, 0},
      {"10ul", 10, 1, 0},
      {"10Lu", 10, 1, 0},
      {"10uL", 10, 1, 0},
      {"10ll", 10, 0, 1},
      {"10LL", 10, 0, 1},
      {"10ull", 10, 1, 1},
      {"10LLU", 10, 1, 1},
      {"10llU", 10, 1, 1},
      {"0x10uLL", 16, 1, 1},
      {"2147483648u", 2147483648, 1, 0},
      {"2147483648l", 2147483648, 0, 1},
      {"0x80000000L", 0x80000000, 1, 0},
      {"0x80000000ll", 0x80000000, 0, 1},
      {"4294967296u", 4294967296, 1, 1},
      {"0xFFFFFFFFFFFFFFFFll", UINT64_MAX, 1, 1},
      {"$FFul", 255, 1, 0},
      {"@17L", 15, 0, 0},
      {"%101u", 5, 1, 0},
      {"(4294967295U)", 4294967295, 1, 0},
      // What the types make of the operations.
      {"0x80000000 > 0", 1, 0, 0},
      {"2147483648 > 0", 1, 0, 0},
      {"0x80000000 > -1", 0, 0, 0},
      {"2147483648 > -1", 1, 0, 0},
      {"4294967295 + 1", 4294967296, 0, 1},
      {"0xFFFFFFFF + 1", 0, 1, 0},
      {"4294967295u + 1", 0, 1, 0},
      {"(unsigned long long)0x80000000", 0x80000000, 1, 1},
      {"(unsigned long long)2147483648", 0x80000000, 1, 1},
      {"-2147483648", uint64_t(INT32_MIN), 0, 1},
      {"-0x80000000", 0x80000000, 1, 0},
      {"-1u", 0xFFFFFFFF, 1, 0},
      {"0x80000000 >> 31", 1, 1, 0},
      {"2147483648 >> 31", 1, 0, 1},
      {"1ll << 40", uint64_t(1) << 40, 0, 1},
      {"0x80000000 / 2", 0x40000000, 1, 0},
      {"2147483648 == 0x80000000", 1, 0, 0},
      {"-1 == 0xFFFFFFFF", 1, 0, 0},
      {"-1 == 4294967295", 0, 0, 0},
  };
  // The type decides the results: 0x80000000 is an unsigned int, so -1 is converted and the
  // comparison with it gives 0, while 2147483648 is a signed long long and really is greater than
  // -1. Likewise 0xFFFFFFFF + 1 wraps to 0 in 32 bits, but 4294967295 + 1 gives 4294967296.
  for (const auto &c : cases) {
    EvalResult r = Eval(c.text, TestResolver, true);
    EXPECT_TRUE(r.ok) << c.text << (r.errors.empty() ? "" : ": " + r.errors[0]);
    // The mark follows the type even for small values: 10ll is wide although 10 fits in 32 bits. A
    // command's value drops it, as the next test shows.
    EXPECT_EQ(r.value.isWide, c.isWide) << c.text;
    EXPECT_EQ(r.value.isUnsigned, c.isUnsigned) << c.text;
    // A narrow result has only 32 valid bits, so both sides are cut to them; a wide one is
    // compared in all 64.
    EXPECT_EQ(r.value.isWide ? uint64_t(r.value.wide) : uint64_t(uint32_t(r.value.lval)),
              c.isWide ? c.value : uint64_t(uint32_t(c.value)))
        << c.text;
  }
  // In base 16 (NB 16) a number without prefix is no decimal one.
  DSC_SetNumberBase(16);
  // Read in base 16 the number is 0x80000000, an unsigned int, so -1 becomes 0xFFFFFFFF and the
  // comparison gives 0. Read as decimal it would be an ordinary int greater than -1, and the
  // answer would be 1.
  EvalResult hex = Eval("80000000 > -1", TestResolver, true);
  // Goes back to base 10 before anything else is evaluated, because the setting is shared with all
  // later texts.
  DSC_SetNumberBase(10);
  EXPECT_TRUE(hex.ok);
  EXPECT_EQ(hex.value.lval, 0);
  // Letters that are no suffix of C's are no part of the number.
  for (const char *text : {"10lL", "10uu", "10ulu", "10lul", "10LLL", "10 u", "10x", "0x10ull2"})
    EXPECT_FALSE(Eval(text, TestResolver, true).ok) << text;
}

// A command that takes a 32-bit value takes a constant by its value: one that 32 bits hold, a long long
// in C (4294967295) too, as the 32 bits it has. A value computed in 64 bits is taken where its type's 32
// bits hold it, else refused.
TEST_F(Expressions, ACommandTakesAConstantByItsValue) {
  struct Case {
    const char *text;
    int32_t bits;
    int isUnsigned;
  } taken[] = {
      {"4294967295", -1, 1},
      {"2147483648", INT32_MIN, 1},
      {"(4294967295)", -1, 1},
      {"0xFFFFFFFF", -1, 1},
      {"4294967295ll", -1, 1},
      {"0xFFFFFFFFull", -1, 1},
      {"-2147483648", INT32_MIN, 0},
      {"0x17FFFFFFF - 0x100000000", INT32_MAX, 0},
      {"10ll", 10, 0},
  };
  // For a constant the value decides: 4294967295 needs 32 bits and is taken with all of them set
  // and marked unsigned. The difference 0x17FFFFFFF - 0x100000000 was computed in 64 bits, but its
  // result 0x7FFFFFFF fits a signed 32-bit number.
  for (const auto &c : taken) {
    EvalResult r = Eval(c.text);
    EXPECT_TRUE(r.ok) << c.text << (r.errors.empty() ? "" : ": " + r.errors[0]);
    EXPECT_EQ(r.value.isWide, 0) << c.text;
    EXPECT_EQ(r.value.lval, c.bits) << c.text;
    EXPECT_EQ(r.value.isUnsigned, c.isUnsigned) << c.text;
  }
  // These are computed as signed 64-bit values that a signed 32-bit number does not hold. Even
  // adding 0, multiplying by 1 or casting to long long makes a constant a computed value, so
  // 4294967295 + 0 is refused while 4294967295 alone is taken. The exception is 4294967296u, a
  // plain constant that needs 33 bits.
  struct Refused {
    const char *text;
    const char *value;
  } refused[] = {
      {"0x1FFFFFFFF - 0x100000000", "4294967295"},
      {"0x100000000 - 1", "4294967295"},
      {"4294967295 + 0", "4294967295"},
      {"2147483648 * 1", "2147483648"},
      {"4294967295 + 1", "4294967296"},
      {"-4294967295", "-4294967295"},
      {"4294967296u", "4294967296"},
      {"(long long)4294967295", "4294967295"},
  };
  for (const auto &c : refused)
    EXPECT_EQ(Eval(c.text).errors, std::vector<std::string>{"Error: the value " + std::string(c.value) +
                                                            " needs 64 bits; here a value has 32"})
        << c.text;
}

TEST_F(Expressions, ErrorsShowOnceAndFail) {
  struct Case {
    const char *text;
    const char *error;
  } cases[] = {
      {"7%(double)2", "Error: both operands must be integers"},
      {"1/0", "Error: division by 0"},
      {"1/0 + 2 * (3", "Error: division by 0"},
      {"08", "Bad digit in octal number"},
      // An expression's numbers have 64 bits, its first one too; a command's value has 32, and a number
      // after the expression that no expression takes is too big.
      {"4294967296", "Error: the value 4294967296 needs 64 bits; here a value has 32"},
      {"0x100000001-0x100000000 4294967296", "Number too big"},
      {"(18446744073709551616)", "Number too big"},
      {"(4294967296)", "Error: the value 4294967296 needs 64 bits; here a value has 32"},
      // C leaves a shift by less than 0, or by the width of its left operand or more, undefined.
      {"1 << 32", "Error: the shift count 32 is out of the range 0..31"},
      {"1 >> -1", "Error: the shift count -1 is out of the range 0..31"},
      {"1 << (unsigned)-1", "Error: the shift count 4294967295 is out of the range 0..31"},
      {"((long long)1) << 64", "Error: the shift count 64 is out of the range 0..63"},
      {"1 % 0", "Error: division by 0"},
      {"1 / (double)0", "Error: division by 0"},
      {"half % 2", "Error: both operands must be integers"},
      {"half << 1", "Error: both operands must be integers"},
      {"1 | half", "Error: both operands must be integers"},
      {"~half", "Error: the operand must be an integer"},
      {"(1 + 2", "Error: ')' expected"},
      {"(int 3", "Error: ')' expected"},
      {"(void)3", "Error: invalid expression"},
      {"(char double)3", "Error: invalid expression"},
      {"(long long long)3", "Error: invalid expression"},
      {"(signed unsigned)3", "Error: invalid expression"},
      {"(long long x)3", "Error: ')' expected"},
      {"1 +", "Error: invalid expression"},
      {"1 + )", "Error: invalid expression"},
      {"nosuch + 1", "Error: unknown identifier 'nosuch'"},
      {"a[half]", "Error: integral value expected"},
      {"a[1", "Error: ']' expected"},
      {"a->5", "Error: <identifier> expected"},
      {"a.5", "Error: <identifier> expected"},
      {"a.#", "Error: corrupted hexadecimal number"},
      {"a.#xyz", "Error: corrupted hexadecimal number"},
      {"*5", "Error: * needs a pointer of the program"},
      {"&(1 + 2)", "Error: & needs an object of the program in memory"},
      {"(x).k", "Error: . needs a structure of the program"},
      {"(x)[1]", "Error: [] needs an array or a pointer of the program"},
      {"&x", "Error: invalid identifier 'x'"}, // no symbol table: no address
      {"&nosuch", "Error: unknown identifier 'nosuch'"},
      {"", "Error: expression expected"},
      {")", "Error: expression expected"},
      {"1 2", "Syntax error"},
      {"x%2", "Bad digit in binary number"},
  };
  // Each row allows exactly one message. In 1/0 + 2 * (3 the missing parenthesis comes after the
  // division and must stay unreported, so the first error has to silence those that follow it in
  // the same text.
  for (const auto &c : cases) {
    EvalResult r = Eval(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.errors, std::vector<std::string>{c.error}) << c.text;
  }
}

// A typed line has no length limit: nesting deeper than the evaluator takes is an error, never a crash.
TEST_F(Expressions, DeepNestingIsAnError) {
  auto repeat = [](const std::string &piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
      text += piece;
    return text;
  };
  const int deep = 200000;
  // Each text goes down 200000 levels by a different way: parentheses, two unary operators,
  // indexes and casts. A way that forgot to count its depth would recurse that far.
  for (const std::string &text :
       {repeat("(", deep) + "1" + repeat(")", deep), repeat("-", deep) + "1", repeat("~", deep) + "1",
        repeat("a[", deep) + "1" + repeat("]", deep), repeat("(int)", deep) + "1"}) {
    EvalResult r = Eval(text.c_str());
    EXPECT_FALSE(r.ok) << text.substr(0, 10);
    EXPECT_EQ(r.errors, std::vector<std::string>{"Error: expression nested too deeply"})
        << text.substr(0, 10);
  }
  // Ordinary nesting must still pass, here 100 parentheses and 100 signs. An even number of minus
  // signs cancels out, so the result is 7 + 1.
  std::string usual = repeat("(", 100) + "x" + repeat(")", 100) + " + " + repeat("-", 100) + "1";
  EvalResult r = Eval(usual.c_str());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value.lval, 8);
}

// In C the left operand would decide and the right one would be skipped. Here the resolver is
// still asked for the right one, so a change to short evaluation would alter which names are
// looked up. Eval empties resolved, so each list holds the names of one text only.
TEST_F(Expressions, BothSidesOfLogicalOperatorsAreEvaluated) {
  EXPECT_TRUE(Eval("0 && x").ok);
  EXPECT_EQ(resolved, std::vector<std::string>{"x"});
  EXPECT_TRUE(Eval("1 || half").ok);
  EXPECT_EQ(resolved, std::vector<std::string>{"half"});
}

// The resolver gets one spelling for each kind of access: an index is computed and written in
// decimal after a period, so [2+1] becomes .3, and an arrow becomes ^. Module prefixes and
// hexadecimal parts after # stay as they were typed.
TEST_F(Expressions, QualifiedNamesInNormalForm) {
  struct Case {
    const char *text;
    const char *name;
  } cases[] = {
      {"a[2+1].f->g", "a.3.f^g"}, {"m:p:v.#1F", "m:p:v.#1F"},       {":p:v", ":p:v"},
      {"::v[0]", "::v.0"},        {"OBJPOOL::val", "OBJPOOL::val"}, {"s.#0a", "s.#0a"},
  };
  for (const auto &c : cases) {
    EvalResult r = Eval(c.text);
    EXPECT_TRUE(r.ok) << c.text;
    // A fatal check, because taking the last element of an empty vector below would be undefined.
    ASSERT_FALSE(resolved.empty()) << c.text;
    EXPECT_EQ(resolved.back(), c.name) << c.text;
  }
  // Index expressions are resolved too, with the same resolver.
  EXPECT_TRUE(Eval("a[x]").ok);
  // The name inside the brackets is resolved first, since its value 7 becomes part of the outer
  // name. That is why the loop above looks at the last entry.
  EXPECT_EQ(resolved, (std::vector<std::string>{"x", "a.7"}));

  messages.clear();
  tagSC_Reader *r = SC_StringReader(scanner, "mod:proc:arr[3]->next.#ff + 1");
  r->token = DSC_Scan(r);
  char buffer[1025];
  // DSC_Variable starts from the stored token and stops with the first token that does not belong
  // to the name, here the plus sign. The second call finds that sign instead of an identifier,
  // reports it and answers 0.
  EXPECT_EQ(DSC_Variable(r, buffer, 1), 1);
  EXPECT_STREQ(buffer, "mod:proc:arr.3^next.#ff");
  EXPECT_EQ(r->token, SC_PLUS);
  EXPECT_EQ(DSC_Variable(r, buffer, 1), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Error: identifier expected"});
  SC_CloseReader(r);
}

// The standard resolver: DEFINE symbols, then the sources that later parts of the library hook in.
int32_t poolCalls = 0;
class StandardResolver : public Expressions {
protected:
  // The base SetUp has to run first, because it makes the scanner. The symbols and hooks are
  // global, so they are cleared on the way in and again in TearDown, where they go before the base
  // closes the scanner.
  void SetUp() override {
    Expressions::SetUp();
    SLIST_DeleteAll();
    EE_Hooks() = {};
    poolCalls = 0;
  }
  void TearDown() override {
    EE_Hooks() = {};
    SLIST_DeleteAll();
    Expressions::TearDown();
  }
};

TEST_F(StandardResolver, DefineSymbolsAndHookedSources) {
  int32_t v = 40;
  SLIST_Insert("count", nullptr, v);
  // A null resolver selects the standard one, which looks in the DEFINE symbols first. Names are
  // compared with their case, so Count is not count.
  EvalResult r = Eval("count + 2", nullptr);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value.lval, 42);
  EXPECT_EQ(Eval("Count", nullptr).errors, std::vector<std::string>{"Error: unknown identifier 'Count'"});

  // The hooks here write their value before comparing the name, so the evaluator may use it only
  // when the answer is 1. PORTA depends on this: the pool writes 100 and answers 0, and the result
  // still has to be 200.
  EE_Hooks().poolEval = [](const char *name, int32_t &value) {
    ++poolCalls;
    value = 100;
    return std::strcmp(name, "pv") == 0 || std::strcmp(name, "count") == 0 ? 1 : 0;
  };
  // Knows pv as well as the pool does, so that the table below can tell which of the two is asked
  // first.
  EE_Hooks().registerEval = [](const char *name, int32_t &value) {
    value = 200;
    return std::strcmp(name, "PORTA") == 0 || std::strcmp(name, "pv") == 0 ? 1 : 0;
  };
  EE_Hooks().symbolEval = [](const char *name, ExpVal &value) {
    value = {1, 0, 2.5};
    return std::strcmp(name, "f") == 0 ? 1 : 0;
  };
  struct Case {
    const char *text;
    double value;
  } cases[] = {
      {"count", 40},           // DEFINE before the pool
      {"OBJPOOL::count", 100}, // the prefix picks the pool alone
      {"pv", 100},             // the pool before the register file
      {"IOREG::pv", 200},
      {"PORTA", 200},
      {"f * 2", 5},
  };
  for (const auto &c : cases) {
    EvalResult res = Eval(c.text, nullptr);
    EXPECT_TRUE(res.ok) << c.text;
    EXPECT_DOUBLE_EQ(res.value.isFloat ? res.value.dval : res.value.lval, c.value) << c.text;
  }
  // A prefix limits the search to its own source without falling back: PORTA is known to the
  // register file only, and count to the DEFINE symbols and the pool but not to the register file.
  EXPECT_FALSE(Eval("OBJPOOL::PORTA", nullptr).ok);
  EXPECT_FALSE(Eval("IOREG::count", nullptr).ok);

  // Addresses and pointed-to values come from the symbol table only; a pool value has no address.
  EE_Hooks().symbolAdrSize = [](const char *name, uint32_t &address, uint32_t &size) {
    address = 0x1234;
    size = 2;
    return std::strcmp(name, "var") == 0 ? 1 : 0;
  };
  // The success answer differs from that of the other hooks: 0 means found and -1 means not found.
  // Mixing the two up would turn each unknown pointer into a valid one.
  EE_Hooks().symbolValSize = [](const char *name, ExpVal &value, uint32_t &size) {
    size = 1;
    value = std::strcmp(name, "fp") == 0 ? ExpVal{1, 1, 1.25} : ExpVal{0, 0x55, 0x55};
    return std::strcmp(name, "ip") == 0 || std::strcmp(name, "fp") == 0 ? 0 : -1;
  };
  EE_Hooks().poolSize = [](const char *, uint32_t &size) {
    size = 4;
    return 1;
  };
  EXPECT_EQ(Eval("&var + 1", nullptr).value.lval, 0x1235);
  EXPECT_EQ(Eval("*ip", nullptr).value.lval, 0x55);
  EXPECT_DOUBLE_EQ(Eval("*fp", nullptr).value.dval, 1.25);
  EXPECT_EQ(Eval("&pv", nullptr).errors, std::vector<std::string>{"Error: invalid identifier 'pv'"});
  EXPECT_EQ(Eval("*var", nullptr).errors, std::vector<std::string>{"Error: invalid identifier 'var'"});
  uint32_t address = 0, size = 0;
  // The pool knows the size of pv but has no address for it, so the call answers 0 and still
  // stores the size 4. A failed answer thus does not mean that the outputs are untouched.
  EXPECT_EQ(QualIdentAdrSize("pv", address, size), 0);
  EXPECT_EQ(size, 4u);

  // Accepts only 9, so the calls below show what value arrives: 9.7 has to be cut to 9, since
  // rounding would pass 10 and be refused.
  EE_Hooks().poolAssign = [](const char *name, int32_t value) { return value == 9 ? 1 : 0; };
  EXPECT_EQ(QualIdentAssign("pv", {0, 9, 9}), 1);
  EXPECT_EQ(QualIdentAssign("pv", {1, 0, 9.7}), 1); // a floating value goes in as an integer
  EXPECT_EQ(QualIdentAssign("pv", {0, 8, 8}), 0);
}

// ---- Strings, file names and the other readers ----

class Readers : public Scanner {
protected:
  // Stores the first token, because most of these functions begin with the token in the reader and
  // do not scan one themselves. The pointer is simply overwritten, so an earlier reader has to be
  // closed before this is called again.
  tagSC_Reader *Open(const char *text) {
    messages.clear();
    reader = SC_StringReader(scanner, text);
    reader->token = DSC_Scan(reader);
    return reader;
  }
  // Closes the reader a test left open, before the scanner it belongs to. A test that ends with
  // its reader already closed has to set the pointer to null, or the reader would be closed a
  // second time here.
  void TearDown() override {
    if (reader)
      SC_CloseReader(reader);
    Scanner::TearDown();
  }
  tagSC_Reader *reader = nullptr;
};

// Blanks right after the opening quote are dropped and later ones kept. The escape for a tab
// becomes three blanks, those for carriage return and bell vanish, and a zero escape ends the
// value. An unknown escape fails but leaves the other characters, so the buffer holds ab, while a
// missing closing quote leaves it empty.
TEST_F(Readers, StringLiterals) {
  struct Case {
    const char *text;
    int ok;
    const char *value;
    std::vector<std::string> errors;
  } cases[] = {
      {"\"abc\"", 1, "abc", {}},
      {"\"   a  b  \"", 1, "a  b  ", {}},
      {"\"\"", 1, "", {}},
      {"\"a\\\"b\"", 1, "a\"b", {}},
      {"\"a\\\\\"", 1, "a\\", {}},
      {"\"tab\\there\"", 1, "tab   here", {}},
      {"\"x\\ny\\'\\?\"", 1, "x\ny'?", {}},
      {"\"a\\rb\\a\"", 1, "ab", {}},
      {"\"a\\0b\"", 1, "a", {}},
      {"\"a\\qb\"", 0, "ab", {"Error: illegal escape sequence"}},
      {"\"abc", 0, "", {"Error: '\"' expected"}},
      {"\"abc\\\"", 0, "", {"Error: '\"' expected"}},
      // Text that would be a faulty number outside a string is no error inside one.
      {"\"%d items 08 1a\"", 1, "%d items 08 1a", {}},
  };
  for (const auto &c : cases) {
    Open(c.text);
    // Starts with old contents, so the comparison also proves that a failed read replaces them.
    char buffer[1025] = "junk";
    EXPECT_EQ(DSC_String(reader, buffer, 1), c.ok) << c.text;
    EXPECT_STREQ(buffer, c.value) << c.text;
    EXPECT_EQ(messages, c.errors) << c.text;
    if (c.ok) {
      // After success the closing quote has been passed and the next token is already stored,
      // which is the end of the text here.
      EXPECT_EQ(reader->token, SC_EOF) << c.text;
    }
    // The mark has to be cleared after failed reads too, so that the scanner does not treat the
    // next text as the inside of a string.
    EXPECT_EQ(EE_InString(), 0);
    SC_CloseReader(reader);
    reader = nullptr;
  }
  Open("abc");
  char buffer[1025];
  EXPECT_EQ(DSC_String(reader, buffer, 1), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Error: string expected"});
}

// Both readers turn backslashes into slashes but stop at different characters. DSC_ReadFileName
// ends an unquoted name at a blank or semicolon and keeps a colon, so file.cmd:x is one name.
// EE_FileName also stops at a colon, a star or a quote, because those can go on in an expression.
TEST_F(Readers, FileNames) {
  struct Case {
    const char *text;
    bool evaluator; // EE_FileName rather than DSC_ReadFileName
    int ok;
    const char *name;
    int next;
  } cases[] = {
      {"/dir/file.cmd ;x", false, 1, "/dir/file.cmd", SC_SEMI},
      {"..\\a\\b c", false, 1, "../a/b", SC_IDENT},
      {"\\dir\\f", false, 1, "/dir/f", SC_EOF},
      {"./x;y", false, 1, "./x", SC_SEMI},
      {"file.cmd:x", false, 1, "file.cmd:x", SC_EOF},
      {"123", false, 0, "", SC_NUMBER},
      // A quoted name may hold blanks and ';'.
      {"\"my dir\\run;1.cmd\" ;c", false, 1, "my dir/run;1.cmd", SC_SEMI},
      {"\"open", false, 0, "", SC_QUOTE},
      {"a/b:c", true, 1, "a/b", SC_COLON},
      {"dir\\x*", true, 1, "dir/x", SC_STAR},
      {"name\"q\"", true, 1, "name", SC_QUOTE},
      {"(x)", true, 0, "", SC_LPAREN},
  };
  for (const auto &c : cases) {
    Open(c.text);
    char buffer[1025] = "junk";
    int ok = c.evaluator ? EE_FileName(reader, buffer) : DSC_ReadFileName(reader, buffer);
    EXPECT_EQ(ok, c.ok) << c.text;
    // On failure only DSC_ReadFileName is held to an empty buffer; what EE_FileName leaves there
    // is not checked.
    if (c.ok || !c.evaluator) {
      EXPECT_STREQ(buffer, c.name) << c.text;
    }
    EXPECT_EQ(reader->token, c.next) << c.text;
    SC_CloseReader(reader);
    reader = nullptr;
  }
  // A name longer than a buffer of 1025 characters is cut, never written past it.
  std::string longName = "f/" + std::string(3000, 'x') + " y";
  for (bool evaluator : {false, true}) {
    Open(longName.c_str());
    std::vector<char> buffer(1025);
    EXPECT_EQ(evaluator ? EE_FileName(reader, buffer.data()) : DSC_ReadFileName(reader, buffer.data()), 1);
    // The buffer has room for 1024 characters and the closing zero, so of the 3002 characters of
    // the name the first 1024 remain.
    EXPECT_EQ(std::strlen(buffer.data()), 1024u);
    SC_CloseReader(reader);
    reader = nullptr;
  }
  Open("5");
  char buffer[1025];
  EXPECT_EQ(DSC_FileName(reader, buffer, 1), 0);
  EXPECT_EQ(messages, std::vector<std::string>{"Error: file name expected"});
}

TEST_F(Readers, RawStringsAndLoopConditions) {
  char buffer[16];
  Open("\"quoted text\" rest");
  // An opening quote is skipped, but the value still ends at the first blank, so the next token is
  // the word text from inside the quotes.
  EXPECT_EQ(DSC_ReadString(reader, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "quoted");
  EXPECT_EQ(reader->token, SC_IDENT);
  SC_CloseReader(reader);
  Open("name\"x\"");
  EXPECT_EQ(DSC_ReadString(reader, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "name");
  EXPECT_EQ(reader->token, SC_QUOTE);
  SC_CloseReader(reader);
  Open("\"abcdefghijklmnopqrstuvwxyz\"");
  // The size includes the closing zero, so 4 leaves room for abc. The rest of the string is used
  // up all the same, and the next token is the end.
  EXPECT_EQ(DSC_ReadString(reader, buffer, 4), 1);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(reader->token, SC_EOF);
  SC_CloseReader(reader);
  Open("5");
  EXPECT_EQ(DSC_ReadString(reader, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
  SC_CloseReader(reader);

  // The condition is not evaluated; its characters are copied into the reader's text. The copy
  // stops before a line feed or a period, which the next scan then delivers as a token of its own.
  // A keyword with nothing after it answers 0 and leaves the text empty.
  Open("WHILE x < 3\nnext line");
  EXPECT_EQ(DSC_ReadExpression(reader), 1);
  EXPECT_STREQ(reader->text, " x < 3");
  EXPECT_EQ(DSC_Scan(reader), SC_EOL);
  SC_CloseReader(reader);
  Open("ELSEIF\t\ta == 1. rest");
  EXPECT_EQ(DSC_ReadExpression(reader), 1);
  EXPECT_STREQ(reader->text, "a == 1");
  EXPECT_EQ(DSC_Scan(reader), SC_DOT);
  SC_CloseReader(reader);
  Open("UNTIL");
  EXPECT_EQ(DSC_ReadExpression(reader), 0);
  EXPECT_STREQ(reader->text, "");
  SC_CloseReader(reader);
  reader = nullptr;
}

TEST_F(Readers, OptionsNumbersIdentifiersAndMarks) {
  // A modifiable array and not a literal, because the function writes the lower-case letters into
  // the list itself.
  char list[] = "P|T";
  Open("t");
  reader->token = SC_NONE;
  SC_CloseReader(reader);
  // Opened without a first scan, because DSC_WhichOption fetches its own token. The answer is the
  // place in the list counted from 0, so t gives 1; x and 5 are not in the list and give -1 with a
  // message each.
  reader = SC_StringReader(scanner, "t x 5");
  EXPECT_EQ(DSC_WhichOption(reader, list), 1);
  EXPECT_STREQ(list, "p|t"); // lower-cased in place
  EXPECT_EQ(DSC_WhichOption(reader, list), -1);
  EXPECT_EQ(DSC_WhichOption(reader, list), -1);
  EXPECT_EQ(messages, (std::vector<std::string>{"Error: invalid option", "Error: invalid option"}));
  SC_CloseReader(reader);

  char sizes[] = "B|W|L";
  Open("w q");
  // Unlike DSC_WhichOption this judges the token already stored, so the caller has to scan before
  // asking again. The letter w is the second entry and gives 1.
  EXPECT_EQ(DSC_WhichSelection(reader, sizes), 1);
  reader->token = DSC_Scan(reader);
  EXPECT_EQ(DSC_WhichSelection(reader, sizes), -1);
  EXPECT_EQ(messages, std::vector<std::string>{"Error: b|w|l expected"}); // the list as it now stands
  SC_CloseReader(reader);

  reader = SC_StringReader(scanner, "5 x");
  messages.clear();
  // Scans for itself as well: the first call takes 5, the second finds x and reports it, and the
  // third meets the end and fails without a message.
  EXPECT_EQ(DSC_ReadNumber(reader), 1);
  EXPECT_EQ(reader->number, 5u);
  EXPECT_EQ(DSC_ReadNumber(reader), 0);
  EXPECT_EQ(DSC_ReadNumber(reader), 0); // the end of the line: silently
  EXPECT_EQ(messages, std::vector<std::string>{"Error: number expected"});
  SC_CloseReader(reader);

  Open("name = !5");
  char ident[1025];
  // From here each call starts at the stored token and moves on only if it matches. The test for !
  // leaves the equals sign alone, so DSC_ReadAssign can still take it. At the end DSC_SimpleExpr
  // fails silently, while DSC_ReadIdent reports, which accounts for the one reader message below.
  EXPECT_EQ(DSC_ReadIdent(reader, ident), 1);
  EXPECT_STREQ(ident, "name");
  EXPECT_EQ(DSC_ReadExclamation(reader), 0);
  EXPECT_EQ(DSC_ReadAssign(reader), 1);
  EXPECT_EQ(DSC_ReadAssign(reader), 0);
  EXPECT_EQ(DSC_ReadExclamation(reader), 1);
  ExpVal v{};
  EXPECT_EQ(DSC_SimpleExpr(reader, v), 1);
  EXPECT_EQ(v.lval, 5);
  EXPECT_EQ(DSC_SimpleExpr(reader, v), 0);
  EXPECT_EQ(DSC_ReadIdent(reader, ident), 0);
  DSC_Match(1, reader, "not shown");
  DSC_Match(0, reader, "shown");
  EXPECT_EQ(messages, (std::vector<std::string>{"Error: identifier expected", "shown"}));
}

// A comma gives a size: 0x100,4 ends at 0x100 + 4 - 1 = 0x103, and 0xFFFFFFFF,2 wraps around to 0.
// Two periods give the last value directly, and it may lie below the first one. A single
// expression answers 0 for all three kinds, but only kinds 1 and 2 report it, each with its own
// text.
TEST_F(Readers, Ranges) {
  struct Case {
    const char *text;
    int kind;
    int ok;
    int32_t first, last;
    std::vector<std::string> errors;
  } cases[] = {
      {"0x100,4", 2, 1, 0x100, 0x103, {}},
      {"0x100..0x0FF", 2, 1, 0x100, 0xFF, {}},
      {"0xFFFFFFFF,2", 2, 1, -1, 0, {}},
      {"5", 2, 0, 5, 0, {"Error: range expected"}},
      {"5", 1, 0, 5, 0, {"Error: expression or range expected"}},
      {"5", 0, 0, 5, 0, {}},
      {";", 2, 0, 0, 0, {"Error: range expected"}},
      {"5..", 2, 0, 5, 0, {"Error: expression expected"}},
      {"5,", 1, 0, 5, 0, {"Error: expression expected"}},
      {"1/0..2", 2, 0, 0, 0, {"Error: division by 0"}},
  };
  for (const auto &c : cases) {
    Open(c.text);
    ExpVal first{0, 0, 0}, last{0, 0, 0};
    EXPECT_EQ(DSC_Range(reader, first, last, c.kind, TestResolver), c.ok) << c.text;
    // The values are compared only after success; the numbers in the failing rows are not checked.
    if (c.ok) {
      EXPECT_EQ(first.lval, c.first) << c.text;
      EXPECT_EQ(last.lval, c.last) << c.text;
    }
    EXPECT_EQ(messages, c.errors) << c.text;
    SC_CloseReader(reader);
  }
  // With a floating value, the last one is first + size.
  Open("(double)1,2");
  ExpVal first, last;
  EXPECT_EQ(DSC_Range(reader, first, last, 2, TestResolver), 1);
  EXPECT_EQ(last.isFloat, 1);
  EXPECT_DOUBLE_EQ(last.dval, 3.0);
}

// DSC_ReadObjectSpec reports its errors and leaves a final size letter out of the result, so .W is
// accepted and disappears. DSC_ReadItem fails without a message and takes names such as
// mod:proc:var or ::var, but not mod:var. Numbers are written back in decimal: 0x10 becomes 16.
TEST_F(Readers, ObjectSpecsAndItems) {
  struct Case {
    const char *text;
    bool item; // DSC_ReadItem rather than DSC_ReadObjectSpec
    int ok;
    const char *out;
    std::vector<std::string> errors;
  } cases[] = {
      {"name:2.value.W", false, 1, "name:2.value", {}},
      {"name.value.Q", false, 0, "", {"Error: B|W|L expected"}},
      {"name.#1F..#2a", false, 1, "name.#1F..#2a", {}},
      {"name:0x10", false, 1, "name:16", {}},
      {"name", false, 1, "name", {}},
      {"name.#xyz", false, 0, "", {"Error: hexadecimal value expected"}},
      {"name:", false, 0, "", {"Error: index number expected"}},
      {"name.5", false, 0, "", {"Error: <ident> or # <hex number> expected"}},
      {"5", false, 0, "", {"Error: identifier expected"}},
      {"a.b.0x3.c", true, 1, "a.b.3.c", {}},
      {"mod:proc:var.f", true, 1, "mod:proc:var.f", {}},
      {"::var", true, 1, "::var", {}},
      {":proc:var", true, 1, ":proc:var", {}},
      {"mod:var", true, 0, "", {}},
      {"mod::5", true, 0, "", {}},
      {"a.(", true, 0, "", {}},
      {"5", true, 0, "", {}},
  };
  for (const auto &c : cases) {
    Open(c.text);
    char buffer[1025] = "";
    int ok = c.item ? DSC_ReadItem(reader, buffer) : DSC_ReadObjectSpec(reader, buffer);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_STREQ(buffer, c.out) << c.text;
    }
    EXPECT_EQ(messages, c.errors) << c.text;
    SC_CloseReader(reader);
  }
  reader = nullptr;
}

int stepCalls = 0;
TEST_F(Readers, CommandTables) {
  // An entry with an empty name ends the table, and an empty command does not match it but gives
  // -1 as an unknown one does. Otherwise the handler's own answer comes back, so 0 from GO can be
  // told from a command that was not found. Names match in either case.
  static const DSC_CmdTable table[] = {
      {"STEP", [](tagSC_Reader *) { return ++stepCalls; }},
      {"GO", [](tagSC_Reader *) { return 0; }},
      {"", nullptr},
  };
  Open("");
  EXPECT_EQ(DSC_ExecuteCommand("step", table, reader), 1);
  EXPECT_EQ(DSC_ExecuteCommand("Go", table, reader), 0);
  EXPECT_EQ(DSC_ExecuteCommand("nosuch", table, reader), -1);
  EXPECT_EQ(DSC_ExecuteCommand("", table, reader), -1);
}

} // namespace

namespace {

// Damaged command lines: every reader ends with an answer, a failure always with a message from the
// evaluator, and nothing is written past a buffer.
TEST_F(Readers, DamagedInputNeverCrashesOrHangs) {
  // Mixes the characters of the command language with control characters and a byte above 127,
  // which is negative where char is signed.
  const char pieces[] = "()[]{}<>=!~*&|^%$@#.:;,\\/\"'?+-0123456789abcxyzABCXYZ_ \t\n\r\x01\x7f\xff";
  // A fixed start value, so each run produces the same lines and a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator. The unsigned arithmetic wraps as defined, and the shift drops
  // the low bits, which repeat after short periods in a generator of this kind.
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    int length = int(next() % 80);
    for (int i = 0; i < length; ++i)
      line += pieces[next() % (sizeof pieces - 1)];
    // Each line goes through the readers in turn, each time from its start. The loop variable
    // hides the member of the same name, which is why the member is reached through this.
    for (int reader = 0; reader < 6; ++reader) {
      Open(line.c_str());
      std::vector<char> buffer(1025, 'q');
      ExpVal value, last;
      int ok = 0;
      switch (reader) {
      case 0:
        ok = DSC_Expression(this->reader, value, 1, TestResolver);
        // A failed expression has to say why, since it is asked for as mandatory; the user would
        // otherwise see nothing happen.
        if (!ok) {
          EXPECT_FALSE(messages.empty()) << line;
        }
        break;
      case 1:
        ok = DSC_Range(this->reader, value, last, 2, TestResolver);
        break;
      case 2:
        ok = DSC_String(this->reader, buffer.data(), 1);
        break;
      case 3:
        ok = DSC_ReadObjectSpec(this->reader, buffer.data());
        break;
      case 4:
        ok = DSC_ReadItem(this->reader, buffer.data());
        break;
      case 5:
        ok =
            DSC_ReadFileName(this->reader, buffer.data()) + DSC_ReadString(this->reader, buffer.data(), 1025);
        break;
      }
      (void)ok;
      // Passes if the last byte is untouched or a closing zero stands somewhere in the buffer. It
      // fails for a text that fills the buffer to its end without a zero.
      EXPECT_EQ(buffer.back() == 'q' || std::memchr(buffer.data(), 0, buffer.size()) != nullptr, true)
          << line;
      int guard = 0;
      // Whatever the reader left has to scan to the end. A line has at most 79 characters, so
      // reaching 1000 tokens means that the scanner no longer moves on.
      while (DSC_Scan(this->reader) != SC_EOF && ++guard < 1000) {
      }
      EXPECT_LT(guard, 1000) << line;
      SC_CloseReader(this->reader);
    }
  }
  reader = nullptr;
}

} // namespace
