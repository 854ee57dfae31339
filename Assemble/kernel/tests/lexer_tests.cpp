// Lexer, operator table, keyword table and kernel hash tables.
#include <string>

#include "Assemble/kernel/khash.h"
#include "Assemble/kernel/lexer.h"
#include "asmfixture.h"

namespace {

// One number as it stands in a source line, with the token kind and the signed 32-bit value
// expected of it.
struct NumberCase {
  const char *text;
  int base; // default base set by BASE
  int32_t kind;
  int32_t value;
};

// The last rows stand around the plain decimal number, which is read without the suffix search.
TEST(Lexer, NumbersInEveryBaseAndSuffixForm) {
  // A suffix wins over the default base: "10D" in base 16 is decimal 10, not 0x10D. Without one
  // the default base applies, so "0A1C" in base 16 is 10*256 + 1*16 + 12 = 2588. Values wrap to 32
  // bits: 4294967297 is 2^32 + 1 and gives 1, and 0FFFFFFFFH gives -1.
  const NumberCase cases[] = {
      {"0FFH", 10, TOK_HEX, 255}, {"0ffh", 10, TOK_HEX, 255},     {"1010B", 10, TOK_BIN, 10},
      {"17Q", 10, TOK_OCT, 15},   {"17O", 10, TOK_OCT, 15},       {"17q", 10, TOK_OCT, 15},
      {"12D", 10, TOK_DEC, 12},   {"$1F", 10, TOK_HEX, 31},       {"@17", 10, TOK_OCT, 15},
      {"%101", 10, TOK_BIN, 5},   {"123", 10, TOK_DEC, 123},      {"10", 16, TOK_HEX, 16},
      {"10D", 16, TOK_DEC, 10},   {"0A1C", 16, TOK_HEX, 2588},    {"777", 8, TOK_OCT, 511},
      {"101", 2, TOK_BIN, 5},     {"4294967297", 10, TOK_DEC, 1}, {"0FFFFFFFFH", 10, TOK_HEX, -1},
      {"12,", 10, TOK_DEC, 12},   {"1B)", 10, TOK_BIN, 1},        {"7", 10, TOK_DEC, 7},
      {"12+3", 10, TOK_DEC, 12},  {"12.", 10, TOK_DEC, 12},       {"12_", 10, TOK_DEC, 12},
      {"12;", 10, TOK_DEC, 12},   {"12h", 10, TOK_HEX, 18},       {"12q", 10, TOK_OCT, 10},
      {"17", 8, TOK_OCT, 15},     {"19+1", 16, TOK_HEX, 25},
  };
  for (const auto &c : cases) {
    KernelSession s;
    SetDefaultBase(c.base);
    // Line already scans the first token, so it is checked without a call of ScanToken.
    s.Line(c.text);
    EXPECT_EQ(CurrentToken().kind, c.kind) << c.text;
    EXPECT_EQ(TokenNumberValue(CurrentToken()), c.value) << c.text;
    // Other tests scan bare digits without setting a base and expect TOK_DEC, so the base goes
    // back to 10. The checks above do not end the test when they fail, so this line is reached
    // after a mismatch too.
    SetDefaultBase(10);
  }
}

struct BadNumberCase {
  const char *text;
  int base; // default base set by BASE
  const char *message;
};

// A letter or digit that its number cannot hold is named, with the number as written and how such a number
// is written; nothing more is said of the line (it was "Illegal Addressing Mode" or "Comma or Line end
// expected" after the digits before it were taken for the whole number).
TEST(Lexer, AMalformedNumberNamesItsBadDigit) {
  // The row "1+$2Z*3" shows that only the number itself is quoted, not the expression around it.
  // "0AB" is binary even in base 16, because its B counts as a suffix first.
  const BadNumberCase cases[] = {
      {"$1G", 10,
       "Illegal digit 'G' in the hexadecimal number $1G: hexadecimal digits are 0 to 9 and A to F"},
      {"0x1F", 10,
       "Illegal digit 'x' in the decimal number 0x1F: a hexadecimal number is written $1F or 01FH"},
      {"%102", 10, "Illegal digit '2' in the binary number %102: binary digits are 0 and 1"},
      {"@78", 10, "Illegal digit '8' in the octal number @78: octal digits are 0 to 7"},
      {"12G", 10, "Illegal digit 'G' in the decimal number 12G: decimal digits are 0 to 9"},
      {"17Q3", 10, "Illegal digit '3' in the octal number 17Q3: octal digits are 0 to 7"},
      {"0FFHX", 10,
       "Illegal digit 'X' in the hexadecimal number 0FFHX: hexadecimal digits are 0 to 9 and A to F"},
      // The last letter is a base suffix: the digits before it are of that base.
      {"12AD", 10,
       "Illegal digit 'A' in the decimal number 12AD: its last letter D makes it decimal; a hexadecimal "
       "number is written $12AD or 12ADH"},
      {"0AB", 16,
       "Illegal digit 'A' in the binary number 0AB: its last letter B makes it binary; a hexadecimal number "
       "is written $0AB or 0ABH"},
      {"19", 8, "Illegal digit '9' in the octal number 19: octal digits are 0 to 7"},
      {"1+$2Z*3", 10,
       "Illegal digit 'Z' in the hexadecimal number $2Z: hexadecimal digits are 0 to 9 and A to F"},
  };
  for (const auto &c : cases) {
    KernelSession s;
    SetDefaultBase(c.base);
    EXPECT_EQ(s.Eval(c.text), nullptr) << c.text;
    // The whole list is compared, so a second report caused by the same bad number would fail the
    // row.
    EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1057}) << c.text;
    // The check above lets the test go on with an empty list, which must not be indexed.
    if (!Reports().empty()) {
      EXPECT_EQ(Reports()[0].text, c.message);
    }
    SetDefaultBase(10);
  }
}

// A source line and the kinds of all its tokens in order, closed by TOK_END or TOK_ERROR.
struct TokenCase {
  const char *text;
  std::vector<int32_t> kinds;
};

TEST(Lexer, TokensOperatorsAndComments) {
  // Blanks decide what a sign means: "Y%10" ends in the binary number %10, while "Y % 10" is
  // TOK_MOD and a decimal 10. In the same way "$ 1" is TOK_LOCATION and a number, but after an
  // operand, as in "1 $ 1", the sign is an error.
  const TokenCase cases[] = {
      {"X.B", {TOK_IDENT, TOK_END}},
      {"a !. b", {100, TOK_AND, TOK_IDENT, TOK_END}},
      {"1 !x 2 !X 3", {TOK_DEC, TOK_XOR, TOK_DEC, TOK_XOR, TOK_DEC, TOK_END}},
      {"<< !< >> !> <= >= < >",
       {TOK_SHL, TOK_SHL, TOK_SHR, TOK_SHR, TOK_LE, TOK_GE, TOK_LT, TOK_GT, TOK_END}},
      {"= == != <>", {TOK_EQ, TOK_EQ, TOK_NE, TOK_NE, TOK_END}},
      {"| !+ ~ ! ( ) , # [ ] .",
       {TOK_OR, TOK_OR, TOK_COMPL, TOK_NOT, TOK_LPAREN, TOK_RPAREN, TOK_COMMA, TOK_HASH, TOK_LBRACKET,
        TOK_RBRACKET, TOK_IDENT, TOK_END}},
      {"Y%10", {TOK_IDENT, TOK_BIN, TOK_END}},
      {"Y % 10", {TOK_IDENT, TOK_MOD, TOK_DEC, TOK_END}},
      {"$ 1", {TOK_LOCATION, TOK_DEC, TOK_END}},
      {"% 1", {TOK_MOD, TOK_DEC, TOK_END}},
      {"1 ; 2 'not a string", {TOK_DEC, TOK_END}},
      {"'a;b' ; comment", {TOK_STRING, TOK_END}},
      {"\"x\",'y'", {TOK_STRING, TOK_COMMA, TOK_STRING, TOK_END}},
      {"page x", {TOK_PAGE_WORD, 105, TOK_END}},
      {"1 $ 1", {TOK_DEC, TOK_ERROR}},
      {"'open", {TOK_ERROR}},
      {"1 ? 2", {TOK_DEC, TOK_ERROR}},
  };
  for (const auto &c : cases) {
    KernelSession s;
    s.Line(c.text);
    std::vector<int32_t> kinds;
    // The longest row has 12 kinds; the limit of 20 ends the loop if the scanner never reports an
    // end or an error.
    for (int i = 0; i < 20; ++i) {
      kinds.push_back(CurrentToken().kind);
      if (CurrentToken().kind == TOK_END || CurrentToken().kind == TOK_ERROR)
        break;
      ScanToken();
    }
    EXPECT_EQ(kinds, c.kinds) << c.text;
  }
}

TEST(Lexer, BytesAbove127AreBlanksWhenSkippingAndEndTheFieldOtherwise) {
  KernelSession s;
  // The literal is split because a hex escape takes every hex digit after it: "\xA05" would be
  // read as one escape.
  s.Line("\xC8\xA0"
         "5 \xFF"
         "6");
  EXPECT_EQ(CurrentToken().kind, TOK_DEC);
  EXPECT_EQ(TokenNumberValue(CurrentToken()), 5);
  ScanToken();
  EXPECT_EQ(CurrentToken().kind, TOK_DEC); // the byte 0xFF was skipped as a blank
  s.Line("1\xE9"
         "7");
  // Line has already scanned the 1, so the switch first affects the next scan: it stops at the
  // byte 0xE9 with TOK_END and does not reach the 7.
  SetBlankSkipping(false);
  ScanToken();
  EXPECT_EQ(CurrentToken().kind, TOK_END);
  EXPECT_TRUE(IsBlank('\x80'));
  EXPECT_TRUE(IsBlank(' '));
  EXPECT_FALSE(IsBlank('\0'));
  EXPECT_EQ(StartClass('\xC1'), 0);
}

TEST(Lexer, StringsAndTheirLimits) {
  KernelSession s;
  s.Line("'ab\"c'");
  EXPECT_EQ(CurrentToken().kind, TOK_STRING);
  EXPECT_EQ(std::string(StringBuffer()), "ab\"c");
  EXPECT_EQ(StringLength(), 4);
  const char *p = "  ''";
  EXPECT_EQ(ScanString(p), STRING_OK);
  EXPECT_EQ(StringLength(), 0);
  std::string longText = "'" + std::string(1200, 'x') + "'";
  p = longText.c_str();
  // Of the 1200 characters 999 are kept, and the result tells the caller that the string was cut.
  EXPECT_EQ(ScanString(p), STRING_TOO_LONG);
  EXPECT_EQ(StringLength(), 999);
  p = "'abc";
  EXPECT_EQ(ScanString(p), STRING_UNTERMINATED);
}

TEST(Lexer, KeywordsIgnoreCaseAndLaterEntriesWin) {
  KernelSession s;
  KeywordEntry *nop = LookupKeyword("nop");
  ASSERT_NE(nop, nullptr);
  EXPECT_EQ(nop->header.kind, KW_INSTRUCTION);
  EXPECT_EQ(LookupOperation("dc")->code, 26);
  AddReservedWord("NOP", 99);
  EXPECT_EQ(LookupKeyword("Nop")->header.kind, KW_RESERVED);
  // The newer reserved word hides the instruction: the lookup does not go on to the older entry of
  // that name.
  EXPECT_EQ(LookupOperation("Nop"), nullptr); // only instructions and directives
}

// The class tables against the rules written out character by character.
TEST(Lexer, CharacterClassesOfEveryByte) {
  for (int i = 0; i < 256; ++i) {
    char c = static_cast<char>(i);
    // Bytes from 128 up turn negative here, 0xA0 into -96 for instance, so the blank rule "at most
    // 32 but not 0" takes them in.
    signed char s = static_cast<signed char>(c);
    bool letter = (i >= 'a' && i <= 'z') || (i >= 'A' && i <= 'Z');
    bool digit = i >= '0' && i <= '9';
    bool hex = digit || (i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F');
    int start = letter || c == '_' || c == '.' ? 2 : (c == '*' || c == ';') ? 1 : 0;
    int follow = letter || digit || c == '_' || c == '.' ? 3 : c == ';' ? 1 : 0;
    EXPECT_EQ(IsBlank(c), s <= 32 && s != 0) << i;
    EXPECT_EQ(IsHexDigit(c), hex) << i;
    EXPECT_EQ(StartClass(c), start) << i;
    EXPECT_EQ(FollowClass(c), follow) << i;
    // The identifier ends at the plus sign: a valid first character and "a1_." make 5. With
    // another first character the pointer must not move.
    std::string text = std::string(1, c) + "a1_.+";
    const char *p = text.c_str();
    EXPECT_EQ(SkipIdentifier(p), start == 2) << i;
    EXPECT_EQ(p - text.c_str(), start == 2 ? 5 : 0) << i;
  }
}

// Short names are answered from a cache keyed by their bytes: every length, case and near miss must give
// what the table gives, also after the table has changed.
TEST(Lexer, KeywordCacheAnswersAsTheTable) {
  KernelSession s;
  const char *names[] = {"A",       "a",       "B",        "SP",        "sp",        "Sp",   "PC",
                         "X",       "Y",       "D",        "NOP",       "nop",       "NOPX", "NO",
                         "LDAA",    "ldaa",    "LDAB",     "BSET",      "ANDCC",     "MOVB", "MOVW",
                         "SECTION", "section", "SECTIONS", "SECTIONX1", "XREF",      "XDEF", "DC",
                         "dc",      "ENDM",    "INCLUDE",  "ABCDEFGH",  "ABCDEFGHI", "Q",    "ZZZ",
                         "_",       ".",       "A.B",      "page",      "PAGE",      "PaGe", "IFDEF"};
  // Entries are compared by address, so a cached answer must be the very entry the table finds, or
  // null where it finds none.
  auto check = [&] {
    for (int round = 0; round < 2; ++round) // the second round is answered from the cache
      for (const char *name : names)
        EXPECT_EQ(LookupKeyword(name), reinterpret_cast<KeywordEntry *>(KeywordTable().Lookup(name))) << name;
  };
  check();
  // Both names were looked up in the first check, so an answer kept from before these insertions
  // would now differ from the table.
  AddReservedWord("ZZZ", 120);
  AddDirective("nopx", 3);
  ASSERT_NE(LookupKeyword("Zzz"), nullptr);
  check();
  EXPECT_EQ(LookupKeyword(""), nullptr);
}

TEST(HashTable, BucketCountsAndClassicOrder) {
  // The expected counts are primes at or above the request, up to a largest count of 8009, which
  // 9000 gets as well.
  EXPECT_EQ(HashBucketCount(50), 53u);
  EXPECT_EQ(HashBucketCount(500), 503u);
  EXPECT_EQ(HashBucketCount(1000), 1009u);
  EXPECT_EQ(HashBucketCount(25), 29u);
  EXPECT_EQ(HashBucketCount(7999), 8009u);
  EXPECT_EQ(HashBucketCount(9000), 8009u);
  EXPECT_EQ(HashNameSum("LDAA"), HashNameSum("ldaa"));
  // The sum ignores the order of the letters, which puts "ba" and "ab" into one bucket below.
  EXPECT_EQ(HashNameSum("ab"), 16u * ('a' + 'b'));

  KernelHashTable exact(50, false);
  HashEntry a{}, b{}, c{}, d{};
  a.name = "ba"; // same classic bucket as "ab": entered first, reported last
  b.name = "ab";
  c.name = "A";  // bucket 16*97 % 53 = 15, before the bucket of "ab" (16*195 % 53 = 46)
  d.name = "ab"; // a second entry of an existing name is found first
  exact.Insert(&a);
  exact.Insert(&b);
  exact.Insert(&c);
  exact.Insert(&d);
  EXPECT_EQ(exact.Lookup("ab"), &d);
  EXPECT_EQ(exact.Lookup("AB"), nullptr);
  // The filter accepts every entry, so the result shows the plain order: buckets ascending, and
  // the latest insertion first within a bucket.
  auto order = exact.InBucketOrder([](const HashEntry *) { return true; });
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], &c);
  EXPECT_EQ(order[1], &d);
  EXPECT_EQ(order[2], &b);
  EXPECT_EQ(order[3], &a);
  // The switch works on a filled table: entries inserted while case mattered are found without
  // being inserted again.
  exact.SetCaseBlind(true);
  EXPECT_EQ(exact.Lookup("AB"), &d);
}

TEST(HashTable, ManyEntriesStayFindable) {
  KernelHashTable t(1000, false);
  std::vector<std::string> names;
  // The table hands back the addresses it was given, so the vector gets its full size at once and
  // never moves its entries.
  std::vector<HashEntry> entries(20000);
  for (int i = 0; i < 20000; ++i)
    names.push_back('L' + std::to_string(i));
  // Entries take their name pointers only after all names exist: a growing vector moves its
  // strings, and pointers into short ones would dangle.
  for (int i = 0; i < 20000; ++i) {
    entries[i].name = names[i].c_str();
    t.Insert(&entries[i]);
  }
  // The step of 997 samples 21 entries, from 0 to 19940.
  for (int i = 0; i < 20000; i += 997)
    EXPECT_EQ(t.Lookup(names[i]), &entries[i]);
  EXPECT_EQ(t.Lookup("L20000"), nullptr);
}

} // namespace
