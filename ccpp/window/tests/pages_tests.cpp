// The pages of the settings sheets and the log's context menu of an assembler, on the options and messages
// of the test kernel (assembler form).
#include <gmock/gmock.h>

#include "ccpp/tests/fakehost.h"
#include "ccpp/window/menus.h"
#include "ccpp/window/msgpage.h"
#include "ccpp/window/optionpage.h"
#include "ccpp/window/sheets.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

class Pages : public AppTest {
protected:
  void SetUp() override {
    AppTest::SetUp();
    Start();
    OPT_ResetAll();
  }
  std::vector<std::string> Titles(bool development) {
    std::vector<std::string> titles;
    for (const OptionPageSpec &page : OptionSheetPages(development))
      titles.push_back(page.title);
    return titles;
  }
  static std::vector<std::string> Labels(const std::vector<OptionLine> &lines) {
    std::vector<std::string> labels;
    for (const OptionLine &line : lines)
      labels.push_back(line.label);
    return labels;
  }
  static std::vector<int32_t> Numbers(const std::vector<MessageLine> &lines) {
    std::vector<int32_t> numbers;
    for (const MessageLine &line : lines)
      numbers.push_back(line.number);
    return numbers;
  }
};

TEST_F(Pages, OptionSheetHasAPageForEachGroupWithOptions) {
  EXPECT_THAT(Titles(false), ElementsAre("Output", "Input", "Host", "Code Generation", "Messages"));
  // The Various group has only hidden options on the pages.
  EXPECT_THAT(Titles(true), ElementsAre("Output", "Input", "Host", "Code Generation", "Messages", "Various"));
}

TEST_F(Pages, OptionLinesAscendWithTheHiddenOnesFirstInDevelopmentMode) {
  EXPECT_THAT(Labels(CollectOptionLines(OPT_GROUP_CODE, false)),
              ElementsAre("Test flag", "Test letter set", "Test number"));
  EXPECT_THAT(Labels(CollectOptionLines(OPT_GROUP_CODE, true)),
              ElementsAre("Hidden test flag", "Test flag", "Test letter set", "Test number"));
  EXPECT_THAT(Labels(CollectOptionLines(OPT_GROUP_MODULA2, false)), ElementsAre("NO OPTIONS"));
}

TEST_F(Pages, ANumberTakesItsLeadingDigits) {
  OptionRecord *r = OPT_Find(6002);
  ControlState c = FillControl(r);
  EXPECT_EQ(c.kind, OptionControl::Number);
  EXPECT_EQ(c.text, "7");
  EXPECT_EQ(OptionDescription(r), "-Tn: Test number");
  c.text = "12abc";
  bool checked = true;
  EXPECT_TRUE(CommitOption(r, checked, c));
  EXPECT_EQ(TrimBlanks(OPT_BuildOptionString()), "-Tn12");
}

TEST_F(Pages, ALetterSetWithTwoChoicesShowsTwoButtons) {
  OptionRecord *r = OPT_Find(6003);
  ControlState c = FillControl(r);
  EXPECT_EQ(c.kind, OptionControl::Buttons);
  EXPECT_THAT(c.labels, ElementsAre("Letter b", "Letter a (default)"));
  EXPECT_EQ(c.selected, 1);
  c.selected = 0;
  bool checked = true;
  EXPECT_TRUE(CommitOption(r, checked, c));
  EXPECT_EQ(TrimBlanks(OPT_BuildOptionString()), "-Tlb");
}

TEST_F(Pages, AListShowsEverySubOptionCheckedWhileNotSet) {
  OptionRecord *r = OPT_Find(6007);
  ControlState c = FillControl(r);
  EXPECT_EQ(c.kind, OptionControl::SubList);
  EXPECT_THAT(c.checks, ElementsAre(true, true, true));
  c.checks = {true, false, true}; // z, y, x
  bool checked = true;
  EXPECT_TRUE(CommitOption(r, checked, c));
  EXPECT_EQ(TrimBlanks(OPT_BuildOptionString()), "-Tlist=zx");
}

TEST_F(Pages, ARepeatableTextTakesAQuotedWordWithABlank) {
  OptionRecord *r = OPT_Find(6012);
  ControlState c = FillControl(r);
  EXPECT_EQ(c.kind, OptionControl::Text);
  c.text = "  plain \"with blank\" ";
  bool checked = true;
  EXPECT_TRUE(CommitOption(r, checked, c));
  ASSERT_EQ(r->history.size(), 1u);
  EXPECT_EQ(r->history[0].text, "plain");
  EXPECT_EQ(r->value.text, "with blank");
  EXPECT_EQ(FillControl(r).text, "plain \"with blank\"");
}

TEST_F(Pages, TheSameValueTwiceIsRefused) {
  OptionRecord *r = OPT_Find(6012);
  ControlState c = FillControl(r);
  c.text = "x x";
  bool checked = true;
  EXPECT_FALSE(CommitOption(r, checked, c));
  EXPECT_THAT(host.boxes, ElementsAre("Identical option content 'x' specified several times"));
}

TEST_F(Pages, AHandlersRefusalIsShownAndUnchecksTheOption) {
  OptionRecord *r = OPT_Find(953);
  ControlState c = FillControl(r);
  c.text = "1002"; // an error that may not be disabled
  bool checked = true;
  EXPECT_FALSE(CommitOption(r, checked, c));
  EXPECT_FALSE(checked);
  EXPECT_EQ(r->value.set, 0);
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0],
            "Error while setting Option \"" + std::string(r->label) + "\" 'Cannot change message'");
}

TEST_F(Pages, TheEditorPageShowsEachEditorsOwnValues) {
  EditorSettings e;
  e.globalExe = "  ged";
  e.globalOpts = "-g";
  e.localExe = "led";
  EditorPageModel page(e);
  EditorFields f = page.Show();
  EXPECT_EQ(f.executable, "ged");
  f.arguments = "-g %f";
  f.commandLine = "   cmd %f";
  f = page.SwitchKind(1, f);
  EXPECT_EQ(f.executable, "led");
  EXPECT_EQ(f.arguments, "");
  EXPECT_EQ(f.commandLine, "cmd %f");
  f = page.SwitchKind(0, f);
  EXPECT_EQ(f.arguments, "-g %f");
  EXPECT_EQ(page.editor().globalExe, "ged");
  EXPECT_EQ(page.editor().commandLine, "cmd %f");
}

// --- the message sheet
// --------------------------------------------------------------------------------------

TEST_F(Pages, MessagePagesListTheMessagesOfTheirKind) {
  MessageSheetModel sheet;
  sheet.Open();
  EXPECT_THAT(Numbers(sheet.lines(0)), ElementsAre(1005));
  EXPECT_THAT(Numbers(sheet.lines(1)), Contains(1000));
  EXPECT_THAT(Numbers(sheet.lines(2)), Contains(1001));
  EXPECT_THAT(Numbers(sheet.lines(3)), Contains(1002));
  EXPECT_THAT(Numbers(sheet.lines(4)), Contains(1004));
  EXPECT_EQ(sheet.lines(3)[0].text.substr(0, 7), "A1002: ");
}

TEST_F(Pages, MovingAskesFirstAndALockedMessageStays) {
  MessageSheetModel sheet;
  sheet.Open();
  auto index = [&](size_t page, int32_t number) {
    const auto &lines = sheet.lines(page);
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].number == number)
        return i;
    return lines.size();
  };
  size_t w1001 = index(2, 1001), w1006 = index(2, 1006);
  EXPECT_FALSE(sheet.Move(2, {}, 'E'));
  EXPECT_THAT(host.boxes, ElementsAre("Message Displacement Warning\nNothing selected!"));
  host.answers = {UI_IDNO};
  EXPECT_FALSE(sheet.Move(2, {w1001}, 'E'));
  EXPECT_TRUE(sheet.ButtonEnabled(2, {w1001}, 'E'));
  EXPECT_FALSE(sheet.ButtonEnabled(2, {w1001, w1006}, 'E'));
  EXPECT_FALSE(sheet.ButtonEnabled(2, {w1001}, 'W'));
  EXPECT_FALSE(sheet.ButtonEnabled(4, {0}, 'N'));
  host.boxes.clear();
  EXPECT_TRUE(sheet.Move(2, {w1001, w1006}, 'E'));
  EXPECT_THAT(host.boxes, ElementsAre("Move selected messages ?",
                                      HasSubstr("MESSAGE LOCKED! Not possible to move:\nA1006")));
  EXPECT_THAT(Numbers(sheet.lines(3)), Contains(1001));
  EXPECT_THAT(Numbers(sheet.lines(2)), Contains(1006));
  sheet.Commit();
  EXPECT_EQ(MSG_CurrentKind(1001), 'E');
  EXPECT_EQ(TrimBlanks(OPT_BuildOptionString()), "-WmsgSe1001");
}

TEST_F(Pages, DefaultMovesToTheDefaultKindsPage) {
  app->setConfigurationOptions("-WmsgSd1000 -WmsgSd1001");
  ASSERT_TRUE(app->ApplyConfigOptions());
  MessageSheetModel sheet;
  sheet.Open();
  ASSERT_THAT(Numbers(sheet.lines(0)), ElementsAre(1000, 1001, 1005));
  EXPECT_TRUE(sheet.Move(0, {0, 2}, 'N'));
  EXPECT_THAT(Numbers(sheet.lines(0)), ElementsAre(1001, 1005)); // 1005 is disabled by default
  EXPECT_THAT(Numbers(sheet.lines(1)), Contains(1000));
}

TEST_F(Pages, ResetAllAndOkLeaveNoKindOption) {
  // 1003 is an error that may become a warning, but has no way back among its moves.
  app->setConfigurationOptions("-WmsgSw1003 -WmsgSi1001");
  ASSERT_TRUE(app->ApplyConfigOptions());
  MessageSheetModel sheet;
  sheet.Open();
  EXPECT_THAT(Numbers(sheet.lines(2)), Contains(1003));
  EXPECT_TRUE(sheet.ResetAll());
  EXPECT_THAT(host.boxes, ElementsAre("Reset all messages to Default ?"));
  EXPECT_THAT(Numbers(sheet.lines(3)), Contains(1003));
  sheet.Commit();
  EXPECT_EQ(MSG_CurrentKind(1003), 'E');
  EXPECT_THAT(OPT_BuildOptionString(), Not(HasSubstr("-WmsgS")));
}

// --- the context menu of an assembler
// -----------------------------------------------------------------------

TEST_F(Pages, AnAssemblersContextMenuNeverOffersMoves) {
  LineContext line;
  line.exists = true;
  line.number = 1001;
  line.lineText = "WARNING A1001: Test warning";
  Menu menu = BuildContextMenu(line, *app);
  std::vector<std::string> texts;
  for (const MenuItem &item : menu)
    texts.push_back(item.text);
  EXPECT_THAT(texts, ElementsAre("&Main Help", "&Help on \"A1001: Test warning\"",
                                 "&Copy \"WARNING A1001: Test warning\""));
  EXPECT_THAT(host.boxes, IsEmpty());
}

} // namespace
