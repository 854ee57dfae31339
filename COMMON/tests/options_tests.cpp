// Option matching, argument reading, rendering and the word readers of the command-line scanner.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "COMMON/tests/capture.h"
#include "COMMON/topcom.h"

using ::testing::HasSubstr;

namespace {

// A reset gives back the eighth field as the number, so 110 returns to 5 and the letter set 120 to
// 121, the id of its default sub-option. The last field is the text default, "dflt" for 150.
// OPT_RegisterTable takes no length, so the row with id -1 has to stay last.
constexpr OptionDefinition kDefs[] = {
    {100, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {101, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {102, OPT_KIND_FLAG, 0, OPT_GROUP_OUTPUT, 4, 3, 0, 0, ""},
    {110, OPT_KIND_NUMBER, 0, OPT_GROUP_CODE, 4, 3, 0, 5, ""},
    {111, OPT_KIND_NUMBER, 0, OPT_GROUP_CODE, 4, 3, OPT_FLAG_RENUMBER, 0, ""},
    {120, OPT_KIND_LETTERSET, 0, OPT_GROUP_CODE, 4, 3, 0, 121, ""},
    {121, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {122, OPT_KIND_FLAG, 0, OPT_GROUP_CODE, 4, 3, 0, 0, ""},
    {130, OPT_KIND_GLUED, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {131, OPT_KIND_GLUED, 0, OPT_GROUP_INPUT, 4, 3, OPT_FLAG_ENCLOSED, 0, ""},
    {140, OPT_KIND_LIST, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {141, OPT_KIND_FLAG, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {142, OPT_KIND_FLAG, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, ""},
    {150, OPT_KIND_TEXT, 0, OPT_GROUP_INPUT, 4, 3, 0, 0, "dflt"},
    {160, OPT_KIND_REPEAT, 0, OPT_GROUP_HOST, 4, 3, 0, 0, ""},
    {-1, 0, 0, 0, 0, 0, 0, 0, nullptr},
};

// Rows are tied to kDefs by id. The texts of 121, 122, 141 and 142 have no dash because they are
// written after their parent's text, as in -Mb or -Out=y. -L is the start of -Lc and -Li, and -Re
// of -Rep, which is what the matching tests depend on.
constexpr OptionText kTexts[] = {
    {100, "-L", "Listing", "", ""},
    {101, "-Lc", "No calls", "", ""},
    {102, "-Li", "No includes", "", ""},
    {110, "-Num", "Number", "", ""},
    {111, "-Re", "Renumber", "", ""},
    {120, "-M", "Model", "", ""},
    {121, "s", "Small", "", ""},
    {122, "b", "Banked", "", ""},
    {130, "-G", "Glued", "", ""},
    {131, "-Enc", "Enclosed", "", ""},
    {140, "-Out", "List", "", ""},
    {141, "x", "X", "", ""},
    {142, "y", "Y", "", ""},
    {150, "-Name", "Text", "", ""},
    {160, "-Rep", "Repeat", "", ""},
    {-1, nullptr, nullptr, nullptr, nullptr},
};

// One entry for each apply request, in call order: the id, "+" for set or "-" for unset, then the
// text. "-Name=x" gives "150+x", and the reset of 121 gives "121-".
std::vector<std::string> applied;

// The one handler behind all options and sub-options of these tests; the id tells the calls apart.
int Handler(int request, int32_t id, OptionValue &value, std::string &out) {
  // This text is asked for after a refusal and ends up behind the option name in the printed
  // error.
  if (request == OPT_REQ_ERROR_TEXT) {
    out = "refused";
    return OPT_DONE;
  }
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  // The entry is added before the refusal below, so a refused "-Name=bad" is recorded too.
  applied.push_back(std::to_string(id) + (value.set ? "+" : "-") + value.text);
  if (id == 150 && value.text == "bad")
    return OPT_FAILED;
  return OPT_DONE;
}

// Gives each test a freshly registered option set with every value at its default and an empty
// record of handler calls.
class Options : public ::testing::Test {
protected:
  // As a member it exists before SetUp runs, so text printed during registration and reset is
  // collected as well.
  CaptureScope capture;

  void SetUp() override {
    applied.clear();
    // SetUp is also called by hand between the cases of one test, with no TearDown in between, so
    // the tables of the earlier call are dropped before they are registered again.
    OPT_FreeTableRegistry();
    OPT_Init(nullptr);
    CMD_Init();
    CMD_AddOptionParser(ParseOptionCallback);
    // The tables come before RegisterAll because OPT_Register is given only an id and a handler;
    // text, kind and default come from the rows.
    OPT_RegisterTable(kTexts, kDefs);
    RegisterAll(false);
    ASSERT_EQ(OPT_ResetAll(), 1);
    // The reset has just called the handlers with their defaults; without this second clear those
    // entries would mix with the ones a test causes.
    applied.clear();
  }
  // The options of the table, the top-level ones in table order or backwards.
  static void RegisterAll(bool backwards) {
    std::vector<int32_t> ids{100, 101, 102, 110, 111, 120, 130, 131, 140, 150, 160};
    if (backwards)
      std::reverse(ids.begin(), ids.end());
    for (int32_t id : ids)
      OPT_Register(id, Handler);
    // Sub-options follow their parents in both directions, since OPT_RegisterSub names the parent
    // by id. Their own order does not change with the argument.
    OPT_RegisterSub(120, 121, Handler);
    OPT_RegisterSub(120, 122, Handler);
    OPT_RegisterSub(140, 141, Handler);
    OPT_RegisterSub(140, 142, Handler);
  }
  void TearDown() override {
    OPT_Exit();
    CMD_Exit();
    OPT_FreeTableRegistry();
  }
  // The id has to be one that RegisterAll registered, as the found record is used directly.
  int Set(int32_t id) { return OPT_Find(id)->value.set; }
};

// In descending order a text comes before any shorter text it starts with: "-Rep" before "-Re",
// and "-Li" and "-Lc" before "-L". A search from the top therefore meets the longest candidate
// first.
TEST_F(Options, ListIsKeptInDescendingOrderOfText) {
  std::vector<std::string> texts;
  for (OptionRecord *r : OPT_TopLevel())
    texts.push_back(r->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"-Rep", "-Re", "-Out", "-Num", "-Name", "-M", "-Li", "-Lc", "-L",
                                             "-G", "-Enc"}));
}

// "-Lci" sets -Lc and then takes the "i" as a further letter of the -L family, so -Li is set too.
// In "-Lx" only -L fits; the "x" left over is no option letter and becomes the first file name.
TEST_F(Options, LongestOptionWinsAndLettersGroup) {
  EXPECT_EQ(CMD_Parse("-Lc"), std::nullopt);
  EXPECT_TRUE(Set(101));
  EXPECT_FALSE(Set(100));
  // Flags stay set from one CMD_Parse to the next, so each line here starts from a reset.
  OPT_ResetAll();
  EXPECT_EQ(CMD_Parse("-Lci"), std::nullopt);
  EXPECT_TRUE(Set(101));
  EXPECT_TRUE(Set(102));
  OPT_ResetAll();
  EXPECT_EQ(CMD_Parse("-Lx"), std::nullopt);
  EXPECT_TRUE(Set(100));
  ASSERT_NE(CMD_GetFile(0), nullptr);
  EXPECT_STREQ(CMD_GetFile(0), "x");
  EXPECT_EQ(CMD_GetFile(1), nullptr);
}

TEST_F(Options, MatchingIgnoresCase) {
  EXPECT_EQ(CMD_Parse("-lC -mB"), std::nullopt);
  EXPECT_TRUE(Set(101));
  EXPECT_TRUE(Set(122));
}

// CMD_Parse answers nullopt when the whole line was read. Otherwise the answer starts at the
// option that failed and runs to the end of the line; words before it have already taken effect,
// as -Num5 has in "-Num5 -Num6".
TEST_F(Options, UnknownOrBadWordsAnswerTheRestOfTheLine) {
  struct Case {
    const char *line;
    const char *rest;
  };
  const Case cases[] = {
      {"a.src -Zap b.src", "-Zap b.src"}, // unknown option
      {"-Num", "-Num"},                   // number without digits
      {"-Num-3", "-Num-3"},               // no sign
      {"-Num5 -Num6", "-Num6"},           // a number may not change
      {"-Ms -Mb", "-Mb"},                 // two letters of one set
      {"-Mq", "-Mq"},                     // no such letter
      {"-Name=", "-Name="},               // empty text after "="
      {"-Name=bad x", "-Name=bad x"},     // the handler refuses
      {"-Enc(a b", "-Enc(a b"},           // missing closer
  };
  for (const Case &c : cases) {
    // A value left from the case before could itself cause a refusal, for instance a letter of -M
    // already chosen, so every case starts anew.
    SetUp();
    auto rest = CMD_Parse(c.line);
    ASSERT_TRUE(rest.has_value()) << c.line;
    EXPECT_EQ(*rest, c.rest) << c.line;
  }
}

// -Num accepts a second number only if it equals the first. -Re carries OPT_FLAG_RENUMBER, so 2
// replaces 1 without an error.
TEST_F(Options, NumbersMayRepeatOrChangeWithTheFlag) {
  EXPECT_EQ(CMD_Parse("-Num5 -Num5 -Re1 -Re2"), std::nullopt);
  EXPECT_EQ(OPT_Find(110)->value.number, 5);
  EXPECT_EQ(OPT_Find(111)->value.number, 2);
}

TEST_F(Options, HandlerErrorIsPrintedWithTheOptionName) {
  CMD_Parse("-Name=bad");
  EXPECT_THAT(capture.sink.text, HasSubstr("Error while setting option '-Name': refused\n"));
}

// A glued option holds one text and no history, unlike the repeat kind: "two" replaces "one" and
// the loss is only warned about.
TEST_F(Options, GluedTextGivenTwiceWarnsAndKeepsTheSecond) {
  EXPECT_EQ(CMD_Parse("-Gone -Gtwo"), std::nullopt);
  EXPECT_EQ(OPT_Find(130)->value.text, "two");
  EXPECT_THAT(capture.sink.text,
              HasSubstr("Warning: Ignoring old option content 'one' because of second one 'two'\n"));
}

// The outer quotes or brackets are taken off and blanks inside are kept. The inner "(y)" belongs
// to the text because only the matching "}" ends it. That "file" is still found shows that the
// scan goes on right behind the closer.
TEST_F(Options, QuotedAndEnclosedArguments) {
  EXPECT_EQ(CMD_Parse("-G\"a b\" -Enc{x (y) z} file"), std::nullopt);
  EXPECT_EQ(OPT_Find(130)->value.text, "a b");
  EXPECT_EQ(OPT_Find(131)->value.text, "x (y) z");
  EXPECT_STREQ(CMD_GetFile(0), "file");
}

// With "=" only the named sub-options are set; the bare option sets them all. Rendering follows
// the same rule backwards: with both x and y set the text shrinks to "-Out" again.
TEST_F(Options, ListAfterEqualsAndWithout) {
  EXPECT_EQ(CMD_Parse("-Out=y"), std::nullopt);
  EXPECT_FALSE(Set(141));
  EXPECT_TRUE(Set(142));
  EXPECT_EQ(OPT_ToString(OPT_Find(140)), "-Out=y");
  OPT_ResetAll();
  EXPECT_EQ(CMD_Parse("-Out"), std::nullopt);
  EXPECT_TRUE(Set(141));
  EXPECT_TRUE(Set(142));
  EXPECT_EQ(OPT_ToString(OPT_Find(140)), "-Out");
}

// The newest content is in value and older ones move to history. A=1 is stored, B=2 pushes it into
// history, and the third word equals a stored one, so it is dropped with a message and B=2 stays
// current. Rendering gives the history first, which restores the order of the command line.
TEST_F(Options, RepeatedContentIsDroppedOnce) {
  EXPECT_EQ(CMD_Parse("-RepA=1 -RepB=2 -RepA=1"), std::nullopt);
  OptionRecord *r = OPT_Find(160);
  EXPECT_THAT(capture.sink.text, HasSubstr("Identical option content 'A=1' specified several times\n"));
  ASSERT_EQ(r->history.size(), 1u);
  EXPECT_EQ(r->history[0].text, "A=1");
  EXPECT_EQ(r->value.text, "B=2");
  EXPECT_EQ(OPT_RenderAll(r), "-RepA=1 -RepB=2");
}

TEST_F(Options, ResetGivesEveryHandlerItsDefaultFirstSubOptions) {
  CMD_Parse("-Ms -Name=x");
  applied.clear();
  ASSERT_EQ(OPT_ResetAll(), 1);
  // Sub-options come before their option; every option is seen unset with its default.
  auto pos = [](const std::string &s) {
    // An entry that is not there gives applied.size(), so the comparison with the size further
    // down checks that "150-dflt" was recorded at all.
    return std::find(applied.begin(), applied.end(), s) - applied.begin();
  };
  EXPECT_LT(pos("121-"), pos("120-"));
  EXPECT_LT(pos("122-"), pos("120-"));
  EXPECT_NE(pos("150-dflt"), static_cast<long>(applied.size()));
  EXPECT_EQ(OPT_Find(120)->value.number, 121);
  EXPECT_EQ(OPT_GetSelectedSub(OPT_Find(120))->id, 121);
}

// The string follows the descending order of the option list, not that of the command line, and
// each option is followed by a blank, also the last. Unset options are left out, and texts with a
// blank are put in quotes so that they can be parsed again.
TEST_F(Options, OptionStringRendersEveryKind) {
  ASSERT_EQ(CMD_Parse("-L -Num9 -Mb -G\"a b\" -Enc\"x y\" -Out=x -Name=n -RepA -RepB"), std::nullopt);
  EXPECT_EQ(OPT_BuildOptionString(), "-RepA -RepB -Out=x -Num9 -Name=n -Mb -L -G\"a b\" -Enc\"x y\" ");
}

// The pair is one top-level option and one sub-option, and the message shows the latter with its
// parent's text, as "-Mb". Parsing accepts both; OPT_CheckConflicts finds the pair.
TEST_F(Options, ConflictsAreFoundAfterParsing) {
  OPT_SetConflict(100, 122);
  CMD_Parse("-L -Mb");
  EXPECT_EQ(OPT_CheckConflicts(), 1);
  EXPECT_THAT(capture.sink.text, HasSubstr("\nConflicting options: '-Mb' and '-L'\n"));
}

// A reset of the modules ends every option and registers them again (with the records of the round before):
// nothing of the last round stays, in the same order of registration or another.
TEST_F(Options, ARoundOfRegistrationStartsFromNothing) {
  static constexpr int32_t kWeights[7] = {0, 2, 0, 0, 0, 0, 0};
  OPT_SetConflict(100, 122);
  OPT_AddWeights(110, kWeights);
  // Leaves something of each sort behind for the first round to lose: a history entry, a chosen
  // letter, a text, a flag and a number other than the default 5.
  ASSERT_EQ(CMD_Parse("-RepA -RepB -Mb -Name=n -L -Num7"), std::nullopt);
  // Going forwards, backwards and forwards again changes the order of registration twice, so
  // reused records meet other ids than before.
  for (bool backwards : {false, true, false}) {
    SCOPED_TRACE(backwards ? "backwards" : "in table order");
    // The tables are not registered again in this loop: OPT_Exit ends the options but leaves the
    // table registry, which OPT_FreeTableRegistry clears.
    OPT_Exit();
    EXPECT_TRUE(OPT_TopLevel().empty());
    OPT_Init(nullptr);
    RegisterAll(backwards);
    for (int i = 0; i < 3; ++i)
      OPT_Register(100, Handler); // three more handlers for -L: more than a record holds in itself
    OPT_SetConflict(100, 122);
    OPT_AddWeights(110, kWeights);
    applied.clear();
    ASSERT_EQ(OPT_ResetAll(), 1);
    std::vector<std::string> texts;
    for (OptionRecord *r : OPT_TopLevel())
      texts.push_back(r->text);
    EXPECT_EQ(texts, (std::vector<std::string>{"-Rep", "-Re", "-Out", "-Num", "-Name", "-M", "-Li", "-Lc",
                                               "-L", "-G", "-Enc"}));
    // Two, not four or six: the sub-options of earlier rounds must not pile up.
    ASSERT_EQ(OPT_Find(120)->subOptions.size(), 2u);
    EXPECT_EQ(OPT_Find(120)->subOptions[0]->text, "s");
    EXPECT_EQ(OPT_Find(122)->parent, OPT_Find(120));
    // One handler from RegisterAll plus the three added above, each called once by the reset.
    EXPECT_EQ(std::count(applied.begin(), applied.end(), "100-"), 4);
    EXPECT_EQ(std::count(applied.begin(), applied.end(), "150-dflt"), 1);
    EXPECT_EQ(OPT_Find(160)->history.size(), 0u);
    EXPECT_EQ(OPT_Find(160)->value.text, "");
    EXPECT_EQ(OPT_Find(110)->value.number, 5);
    EXPECT_EQ(OPT_Find(110)->weights[1], 2);
    // Exactly one entry, although the pair is declared again in every round.
    EXPECT_EQ(OPT_Find(100)->conflicts, std::vector<OptionRecord *>{OPT_Find(122)});
    EXPECT_EQ(OPT_BuildOptionString(), ""); // nothing set
    ASSERT_EQ(CMD_Parse("-RepA -Mb -L"), std::nullopt);
    EXPECT_EQ(OPT_CheckConflicts(), 1);
  }
}

// Sub-options are listed in descending order, hence y before x. The full "-Out[={y|x}]" has 12
// characters; with a maximum of 8, two go to the closing "}]" and two to the dots, which leaves
// the four of "-Out".
TEST_F(Options, FormatNameAndCut) {
  EXPECT_EQ(OPT_FormatName(OPT_Find(120), 100), "-M[s|b]");
  EXPECT_EQ(OPT_FormatName(OPT_Find(140), 100), "-Out[={y|x}]");
  EXPECT_EQ(OPT_FormatName(OPT_Find(142), 100), "-Out=y");
  EXPECT_EQ(OPT_FormatName(OPT_Find(122), 100), "-Mb");
  // Cut to the maximum less the closing brackets less two, then ".." and the brackets.
  EXPECT_EQ(OPT_FormatName(OPT_Find(140), 8), "-Out..}]");
}

// The member used counts the characters read from text, with quotes, so it differs from the length
// of word: "a b" in quotes gives 3 characters but uses 5.
struct WordCase {
  const char *text;
  const char *word;
  int used;
};

// A doubled quote inside quotes stands for one quote, a missing closing quote lets the word run to
// the end of the text, and a tab ends a plain word as a blank does.
TEST(CommandWords, ReadWord) {
  const WordCase cases[] = {
      {"\"a b\" c", "a b", 5}, {"\"a\"\"b\"", "a\"b", 6}, {"abc def", "abc", 3},
      {"\"abc", "abc", 4},     {"x\ty", "x", 1},          {"\"\"", "", 2},
  };
  for (const WordCase &c : cases) {
    // No case expects -1, so a call that leaves the count unwritten fails.
    int used = -1;
    EXPECT_EQ(CMD_ReadWord(c.text, &used), c.word) << c.text;
    EXPECT_EQ(used, c.used) << c.text;
  }
}

// Blanks, tabs, quotes and bytes outside ASCII make the quotes necessary; inner quotes are
// doubled.
TEST(CommandWords, QuoteWord) {
  EXPECT_EQ(CMD_QuoteWord("abc"), "abc");
  EXPECT_EQ(CMD_QuoteWord("a b"), "\"a b\"");
  EXPECT_EQ(CMD_QuoteWord("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(CMD_QuoteWord("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_EQ(CMD_QuoteWord("tab\there"), "\"tab\there\"");
  // A quoted word reads back as it was.
  int used = 0;
  EXPECT_EQ(CMD_ReadWord(CMD_QuoteWord("say \"hi\" now").c_str(), &used), "say \"hi\" now");
}

// Nested brackets of the same sort are counted, so "(a (b) c) d" ends at the second ")" after 9
// characters. Within single quotes a "(" is plain text. Without an opening bracket or quote the
// text is read as a plain word.
TEST(CommandWords, Bracketed) {
  struct Case {
    const char *text;
    bool ok;
    const char *out;
    int used;
  };
  const Case cases[] = {
      {"(a (b) c) d", true, "a (b) c", 9}, {"\"a b\" x", true, "a b", 5},
      {"'q (r'", true, "q (r", 6},         {"[x", false, "", 0},
      {"abc d", true, "abc", 3},           {"{a{b}c}", true, "a{b}c", 7},
  };
  for (const Case &c : cases) {
    std::string out;
    int used = 0;
    EXPECT_EQ(CMD_ReadBracketed(c.text, out, &used), c.ok) << c.text;
    // After a failure the output text and the count are not compared.
    if (c.ok) {
      EXPECT_EQ(out, c.out) << c.text;
      EXPECT_EQ(used, c.used) << c.text;
    }
  }
  std::string out;
  // CMD_BracketWord takes the simplest form that reads back: the bare word, then quotes, then
  // brackets. A quote in the text rules out quotes, and ")(" rules out round brackets because they
  // would close too early, so square ones follow. The last text spoils every pair as well, and the
  // answer is false.
  EXPECT_TRUE(CMD_BracketWord("abc", out));
  EXPECT_EQ(out, "abc");
  EXPECT_TRUE(CMD_BracketWord("a b", out));
  EXPECT_EQ(out, "\"a b\"");
  EXPECT_TRUE(CMD_BracketWord("a \"b\" (c)", out));
  EXPECT_EQ(out, "(a \"b\" (c))");
  EXPECT_TRUE(CMD_BracketWord("a \" )(", out));
  EXPECT_EQ(out, "[a \" )(]");
  EXPECT_FALSE(CMD_BracketWord("\" )( ][ }{", out));
}

} // namespace
