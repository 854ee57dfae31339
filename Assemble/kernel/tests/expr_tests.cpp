// Expression evaluator and label table.
#include <string>

#include "Assemble/kernel/expr.h"
#include "Assemble/kernel/labels.h"
#include "Assemble/kernel/lexer.h"
#include "Assemble/kernel/sections.h"
#include "asmfixture.h"

namespace {

// Evaluates expression texts in a KernelSession, with no source file, and checks the node's class
// and value and the reports. The tables open a new session for each row, since the exact report
// lists count on starting empty. The later tests share one session and place labels by hand: they
// set the current section's location, then call DefineLabel, and read the labels back through
// expressions or LookupLabel.
struct ValueCase {
  const char *text;
  int32_t value;
};

TEST(Expressions, ValuesAndPrecedence) {
  // + binds tighter than <<, so 1<<2+1 is 1<<3 = 8, and & tighter than |, so 5&3|8 is 1|8 = 9.
  // Shift counts wrap at 32: 1<<33 is 2. A right shift keeps the sign and rounds down (-5>>1 is
  // -3), while division cuts toward zero (-7/2 is -3). 4000000000 wraps by 2^32 to a negative
  // value.
  const ValueCase cases[] = {
      {"2+3*4", 14},     {"1-2-3", -4},      {"1<<2+1", 8},
      {"5&3|8", 9},      {"-5>>1", -3},      {"1<<33", 2},
      {"'A'", 65},       {"(2+3)*4", 20},    {"-(1)", -1},
      {"+7", 7},         {"!0", 1},          {"!5", 0},
      {"~0", -1},        {"7/2", 3},         {"-7/2", -3},
      {"7%3", 1},        {"1 ^ 3", 2},       {"3 > 2", 1},
      {"3 <= 2", 0},     {"2 == 2", 1},      {"2 != 2", 0},
      {"1 | 2 & 3", 3},  {"1 + 2 < 4", 1},   {"8 >> 1 + 1", 2},
      {"$10 + %11", 19}, {"0FFH & 0FH", 15}, {"page(123456H)", 0x12},
      {"1 !+ 2", 3},     {"2 !< 2", 8},      {"4000000000", -294967296},
      {"1 << 32", 1},    {"-1 >> 31", -1},
  };
  for (const auto &c : cases) {
    KernelSession s;
    ExprNode *n = s.Eval(c.text);
    ASSERT_NE(n, nullptr) << c.text;
    EXPECT_EQ(n->cls, EXPR_ABSOLUTE) << c.text;
    EXPECT_EQ(n->value, c.value) << c.text;
    EXPECT_TRUE(ReportNumbers().empty()) << c.text;
  }
}

struct ErrorCase {
  const char *text;
  // What may follow the expression: nothing in mode 1, a comma in 2 and 4, a blank and more text
  // in 3. Mode 5 requires more text, so "1" alone gives 1056.
  int endMode;
  std::vector<int32_t> numbers;
};

TEST(Expressions, Errors) {
  const ErrorCase cases[] = {
      {"10/0", 1, {1051}},
      {"10 % 0", 1, {1051}},
      {"(1+2", 1, {1052, 1055}},
      {"page 5", 1, {1053, 1055}},
      {"page(5", 1, {1052, 1055}},
      {"1+", 1, {1055}},
      {"\"A\"", 1, {1055}},
      {"'AB'", 1, {1055}},
      {"X%10", 1, {1055}},
      {"1 2", 1, {1056}},
      {"1,2", 1, {1056}},
      {"1,2", 2, {}},
      {"1 2", 3, {}},
      {"1,", 4, {}},
      {"1 2", 4, {1056}},
      {"1 Y", 5, {}},
      {"1", 5, {1056}},
  };
  for (const auto &c : cases) {
    KernelSession s;
    ExprNode *n = s.Eval(c.text, c.endMode);
    EXPECT_EQ(ReportNumbers(), c.numbers) << c.text;
    // Division by zero (1051) is reported but still yields a node; a row ending in 1055 or 1056
    // yields null. The empty test comes first because back() needs an element.
    bool shouldFail = !c.numbers.empty() && c.numbers.back() != 1051;
    EXPECT_EQ(n == nullptr, shouldFail) << c.text;
  }
}

TEST(Expressions, ClassesOfLabelTerms) {
  KernelSession s;
  Position pos;
  SectionObject *sect = CurrentSection();
  DefineLabel(LBL_CODE, "START", pos);
  // DefineLabel takes the section's location at the time of the call, so it is moved first: START
  // is at 0, FINISH at 10.
  sect->location = 10;
  DefineLabel(LBL_CODE, "FINISH", pos);
  ExprNode *n = s.Eval("FINISH-START");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->cls, EXPR_ABSOLUTE);
  EXPECT_EQ(n->value, 10);
  n = s.Eval("START+FINISH");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->cls, EXPR_COMPLEX);
  n = s.Eval("START+4");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->cls, EXPR_RELOCATABLE);
  EXPECT_EQ(n->value, 4);
  EXPECT_STREQ(n->symbol->header.name, "START");
  n = s.Eval("3*START");
  EXPECT_EQ(n->cls, EXPR_COMPLEX);
  n = s.Eval("LATER-START");
  ASSERT_NE(n, nullptr);
  // The unknown name is entered as referenced, which lets the node be worked out again once LATER
  // is defined: 30 - 0 = 30.
  EXPECT_EQ(n->cls, EXPR_UNKNOWN);
  EXPECT_EQ(LookupLabel("LATER")->header.kind, LBL_REFERENCED);
  // Defined afterwards, the kept node is recomputed with the final values.
  sect->location = 30;
  DefineLabel(LBL_CODE, "LATER", pos);
  Reevaluate(n);
  EXPECT_EQ(n->cls, EXPR_ABSOLUTE);
  EXPECT_EQ(n->value, 30);
  // A label of an ORG section is absolute: section address plus offset.
  SetCurrentSection(NewSection("_ORG00001", SECT_ABSOLUTE, 0x2000, 2, true));
  CurrentSection()->location = 5;
  DefineLabel(LBL_CODE, "ABS", pos);
  n = s.Eval("ABS+1");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->cls, EXPR_ABSOLUTE);
  // $2000 + 5 + 1.
  EXPECT_EQ(n->value, 0x2006);
  EXPECT_TRUE(ReportNumbers().empty());
}

TEST(Expressions, LocationCounterMakesOneHiddenLabelPerUse) {
  KernelSession s;
  CurrentSection()->location = 7;
  // The outer stars are location counters and the middle one is a minus between them: 7 - 7 = 0.
  // Each use adds its own label, *a then *b, and the next evaluation goes on with *c.
  ExprNode *n = s.Eval("*-*");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->cls, EXPR_ABSOLUTE);
  EXPECT_EQ(n->value, 0);
  ASSERT_NE(LookupLabel("*a"), nullptr);
  ASSERT_NE(LookupLabel("*b"), nullptr);
  EXPECT_EQ(LookupLabel("*a")->value, 7);
  n = s.Eval("(*)+1");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->cls, EXPR_RELOCATABLE);
  EXPECT_NE(LookupLabel("*c"), nullptr);
}

TEST(Labels, ReservedRedefinedAndVersions) {
  KernelSession s;
  Position pos;
  EXPECT_EQ(DefineLabel(LBL_CODE, "a", pos), nullptr); // a register name of the target
  EXPECT_EQ(FindLabel("X", true, pos), nullptr);
  EXPECT_EQ(ReportNumbers(), (std::vector<int32_t>{1101, 1101}));
  ClearReports();
  DefineLabel(LBL_CODE, "L", pos);
  DefineLabel(LBL_CODE, "L", pos);
  EXPECT_EQ(ReportNumbers(), std::vector<int32_t>{1103});

  LabelEntry *v = DefineLabel(LBL_ABSOLUTE, "V", pos);
  // Seven bytes: six characters and the closing zero.
  std::memcpy(v->versionSuffix, "_00009", 7);
  EXPECT_TRUE(NextVersionName(v));
  EXPECT_STREQ(v->versionSuffix, "_00010");
  std::memcpy(v->versionSuffix, "_99998", 7);
  EXPECT_TRUE(NextVersionName(v));
  EXPECT_STREQ(v->versionSuffix, "_99999");
  // At the last number the call fails and leaves the suffix as it was, so no earlier version name
  // comes up twice.
  EXPECT_FALSE(NextVersionName(v)); // no wrap to _00000
  EXPECT_STREQ(v->versionSuffix, "_99999");
}

} // namespace
