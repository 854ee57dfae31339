// The window logic without widgets: menus and tool bar, the log, the editor command, the command-line box,
// the window placement, the log font, the tips file and the dialogs' filters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ccpp/app.h"
#include "ccpp/window/commandbar.h"
#include "ccpp/window/editor.h"
#include "ccpp/window/logfont.h"
#include "ccpp/window/logview.h"
#include "ccpp/window/menus.h"
#include "ccpp/window/sheets.h"
#include "ccpp/window/tips.h"
#include "platform/system.h"
#include "platform/testsupport/testsupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

int StopTask(void *) { return 1; }
void Callback() {}

ShellBinding AssemblerBinding() {
  ShellBinding b{};
  b.verb = "Assemble";
  b.programWord = "Assembler";
  b.activityWord = "assembling";
  b.tipsFile = "asmcorla.txt";
  b.helpAvailable = 1;
  return b;
}

// Item texts of a menu, a popup's items indented by two blanks.
std::vector<std::string> Texts(const Menu &menu, const std::string &indent = "") {
  std::vector<std::string> out;
  for (const MenuItem &item : menu) {
    out.push_back(indent + (item.separator ? "-" : item.text));
    if (item.popup)
      for (const std::string &t : Texts(item.items, indent + "  "))
        out.push_back(t);
  }
  return out;
}

// --- menus and tool bar
// -------------------------------------------------------------------------------------

TEST(Menus, AnAssemblerGetsItsWordsAndOptionsDirectlyInTheProgramMenu) {
  Menu menu = AdaptedMainMenu(AssemblerBinding());
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_EQ(menu[0].items[0].text, "&Assemble");
  EXPECT_EQ(menu[1].text, "&Assembler");
  ASSERT_EQ(menu[1].items.size(), 1u);
  EXPECT_FALSE(menu[1].items[0].popup);
  EXPECT_EQ(menu[1].items[0].id, CMD_OPTIONS);
  EXPECT_EQ(menu[1].items[0].text, "&Options");
  EXPECT_EQ(FindCommand(menu, CMD_STOP), nullptr);
  EXPECT_EQ(FindCommand(menu, CMD_MESSAGES), nullptr);
}

TEST(Menus, WhatTheBindingOffersStays) {
  ShellBinding b = AssemblerBinding();
  b.messagesEnabled = 1;
  b.stopTask = StopTask;
  b.sliderCallback = Callback;
  Menu menu = AdaptedMainMenu(b);
  // Two items are left in the Options popup, so it stays a popup.
  EXPECT_THAT(Texts({menu[1]}), ElementsAre("&Assembler", "  &Options...", "    &Options",
                                            "    &Kestle Sliders", "  &Messages", "  Stop assembling"));
}

TEST(Menus, DefaultWordsWithoutHelpAndTips) {
  ShellBinding b = AssemblerBinding();
  b.verb = "Do";
  b.helpAvailable = 0;
  b.tipsFile.clear();
  Menu menu = AdaptedMainMenu(b);
  EXPECT_EQ(menu[0].items[0].text, "&Do");
  EXPECT_THAT(Texts({menu[3]}), ElementsAre("&Help", "  -", "  &About ..."));
}

TEST(Menus, RemovingCommandsEmptiesAndCollapsesPopups) {
  const MenuRow rows[] = {
      {0, MenuRowKind::Popup, 0, "A"},    {1, MenuRowKind::Popup, 0, "Deep"},
      {2, MenuRowKind::Item, 1, "one"},   {2, MenuRowKind::Item, 2, "two"},
      {1, MenuRowKind::Popup, 0, "Gone"}, {2, MenuRowKind::Item, 3, "three"},
      {0, MenuRowKind::Popup, 0, "B"},    {1, MenuRowKind::Item, 4, "four"},
  };
  Menu menu = BuildMenu(rows, sizeof rows / sizeof rows[0]);
  RemoveCommand(menu, 3);
  RemoveCommand(menu, 2);
  RemoveCommand(menu, 4);
  // "Deep" keeps one item and is replaced by it; "Gone" and "B" became empty.
  EXPECT_THAT(Texts(menu), ElementsAre("A", "  one"));
}

TEST(Toolbar, RemovingButtonsTidiesTheSeparators) {
  struct Case {
    std::vector<uint32_t> before;
    uint32_t id;
    std::vector<uint32_t> after;
  } cases[] = {
      {{1, 0, 2}, 1, {2}},          {{1, 0, 2}, 2, {1}},       {{1, 0, 2, 0, 3}, 2, {1, 0, 3}},
      {{1, 2, 0, 3}, 2, {1, 0, 3}}, {{1, 0, 2}, 9, {1, 0, 2}},
  };
  for (const Case &c : cases) {
    std::vector<uint32_t> buttons = c.before;
    RemoveButton(buttons, c.id);
    EXPECT_EQ(buttons, c.after) << c.id;
  }
  EXPECT_EQ(AdaptedToolbar(AssemblerBinding()),
            (std::vector<uint32_t>{CMD_NEW_CONFIGURATION, CMD_LOAD_CONFIGURATION, CMD_SAVE_CONFIGURATION, 0,
                                   CMD_HELP, CMD_CONTEXT_HELP, 0, CMD_COMMAND_LINE_BOX, 0,
                                   CMD_RUN_COMMAND_LINE, 0, CMD_OPTIONS, 0, CMD_CLEAR_LOG}));
}

TEST(Menus, PromptsNameTheToolsWork) {
  ShellBinding b = AssemblerBinding();
  EXPECT_EQ(CommandPrompt(CMD_STOP, b), "Stops the current assembly session\nStop");
  EXPECT_EQ(CommandPrompt(CMD_COMMAND_LINE_BOX, b), "Assembler command line\nFiles to assemble and options");
}

TEST(Menus, LongTextsAreCut) {
  std::string t48(48, 'x'), t49 = std::string(45, 'a') + "bcde";
  EXPECT_EQ(CutMenuText(t48), t48);
  EXPECT_EQ(CutMenuText(t49), std::string(45, 'a') + "...");
  std::string file60 = "/abcdefghijklmnopqrst/" + std::string(14, 'm') + "/uvwxyz0123456789.source";
  ASSERT_EQ(file60.size(), 60u);
  EXPECT_EQ(CutFileName(file60), "/abcdefghijklmnopqrst.../uvwxyz0123456789.source");
  EXPECT_EQ(CutFileName(t48), t48);
}

// --- the log
// ------------------------------------------------------------------------------------------------

TEST(Log, TextWaitsForItsNewline) {
  LogModel log;
  log.AppendText("abc");
  EXPECT_EQ(log.size(), 0u);
  log.AppendText("def\ngh");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.line(0).text, "abcdef");
  EXPECT_EQ(log.pending(), "gh");
}

TEST(Log, TabsBecomeTwoBlanksAndCrLfAnLf) {
  LogModel log;
  log.AppendText("a\tb\r\n");
  log.AppendText("c\r");
  log.AppendText("\nd\re\n");
  EXPECT_EQ(log.line(0).text, "a  b");
  EXPECT_EQ(log.line(1).text, "c");
  EXPECT_EQ(log.line(2).text, "d\re");
}

TEST(Log, LinesRememberTheirMessageAndClearingKeepsTheOnePrinted) {
  LogModel log;
  log.AppendText("plain\n");
  log.PushMessageContext({1001, 2, "t.src", 12, 3, 40, "A1001: Test warning"});
  log.AppendText("first\n");
  log.Clear();
  EXPECT_EQ(log.size(), 0u);
  log.AppendText("second\n");
  log.PopMessageContext();
  log.AppendText("after\n");
  ASSERT_EQ(log.size(), 2u);
  LineContext c = log.ContextAt(0);
  EXPECT_EQ(c.number, 1001);
  EXPECT_EQ(c.line, 12);
  EXPECT_EQ(c.messageText, "A1001: Test warning");
  EXPECT_EQ(c.file, PLAT_GetCurrentDir() + "/t.src");
  EXPECT_EQ(log.ContextAt(1).number, -1);
  EXPECT_EQ(log.ContextAt(1).record, nullptr);
  EXPECT_FALSE(log.ContextAt(2).exists);
  EXPECT_EQ(log.openMessages(), 0u);
}

TEST(Log, AFileWithABlankIsQuoted) {
  EXPECT_EQ(QuotedFullPath("/x/my file.c"), "\"/x/my file.c\"");
  EXPECT_EQ(QuotedFullPath("/x/a.c"), "/x/a.c");
  EXPECT_EQ(QuotedFullPath("a.c"), PLAT_GetCurrentDir() + "/a.c");
}

// --- the editor
// ---------------------------------------------------------------------------------------------

TEST(Editor, TemplatesOfTheKinds) {
  EditorSettings e;
  e.globalExe = "ged";
  e.localExe = "led";
  e.localOpts = "-l%l %f";
  e.commandLine = "cmd %f";
  EXPECT_EQ(EditorTemplate(e), "ged %f");
  e.type = 1;
  EXPECT_EQ(EditorTemplate(e), "led -l%l %f");
  e.type = 2;
  EXPECT_EQ(EditorTemplate(e), "cmd %f");
}

TEST(Editor, ExpandingTheCommandText) {
  EXPECT_EQ(ExpandEditorCommand("ged %f", "/x/my file.c", 12), "ged \"/x/my file.c\"");
  EXPECT_EQ(ExpandEditorCommand("ged -l%l %f", "/x/my file.c", 12), "ged -l12 \"/x/my file.c\"");
  EXPECT_EQ(ExpandEditorCommand("%x %%", "/x/a.c", 1), "%x %");
  EXPECT_EQ(ExpandEditorCommand("e %F:%L %", "/x/a.c", 7), "e /x/a.c:7 %");
}

TEST(Editor, TheArgumentListKeepsAPathWithBlanksOneWord) {
  EXPECT_THAT(EditorArguments("ged -l%l %f", "/x/my file.c", 12), ElementsAre("ged", "-l12", "/x/my file.c"));
  EXPECT_THAT(EditorArguments("\"/opt/my editor/ed\"  +%l  --file=%f", "/x/a.c", 3),
              ElementsAre("/opt/my editor/ed", "+3", "--file=/x/a.c"));
  EXPECT_THAT(EditorArguments("   ", "/x/a.c", 3), IsEmpty());
}

TEST(Editor, FailuresAreReportedInWords) {
  MessageContext record;
  record.file = "/x/a.c";
  record.line = 4;
  EditorSettings e;
  EXPECT_EQ(OpenInEditor(e, nullptr), "no file available for this line");
  MessageContext noFile;
  EXPECT_EQ(OpenInEditor(e, &noFile), "no file available for this line");
  e.type = 3;
  e.ddeService = "svc";
  e.ddeTopic = "top";
  EXPECT_EQ(OpenInEditor(e, &record), "could not connect to service 'svc' with topic 'top'");
  e.type = 2;
  EXPECT_EQ(OpenInEditor(e, &record), "unable to execute '<No Command Specified>'");
  e.commandLine = "/nonexistent/editor -l%l %f";
  EXPECT_EQ(OpenInEditor(e, &record), "unable to execute '/nonexistent/editor -l4 /x/a.c'");
  // A line without a line number in the file (the run's "Top:" line) opens the file at its first line.
  record.line = 0;
  EXPECT_EQ(OpenInEditor(e, &record), "unable to execute '/nonexistent/editor -l1 /x/a.c'");
}

// --- the command-line box and the placement
// ------------------------------------------------------------------

TEST(History, ALineRunTwiceKeepsOneEntryAtTheTop) {
  std::vector<std::string> h;
  EXPECT_TRUE(AddToHistory(h, "  a.src "));
  EXPECT_TRUE(AddToHistory(h, "b.src"));
  EXPECT_TRUE(AddToHistory(h, "A.SRC"));
  EXPECT_THAT(h, ElementsAre("A.SRC", "b.src"));
  EXPECT_FALSE(AddToHistory(h, "   "));
  EXPECT_THAT(h, ElementsAre("A.SRC", "b.src"));
}

TEST(History, TheSixteenthLinePushesTheOldestOut) {
  std::vector<std::string> h;
  for (int i = 1; i <= 16; ++i)
    AddToHistory(h, 'f' + std::to_string(i));
  ASSERT_EQ(h.size(), 15u);
  EXPECT_EQ(h.front(), "f16");
  EXPECT_EQ(h.back(), "f2");
}

TEST(CommandBox, WidthFromTheFrame) {
  EXPECT_EQ(CommandBoxWidth(350, 300, false), 100);
  EXPECT_EQ(CommandBoxWidth(401, 300, false), 101);
  EXPECT_EQ(CommandBoxWidth(900, 300, false), 600);
  EXPECT_EQ(CommandBoxWidth(900, 300, true), 300);
}

TEST(Placement, TenNumbersOrNothing) {
  auto w = ParseWindowPos("0,3,-1,-1,-8,-8,10,20,710,520");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->showCommand, 3u);
  EXPECT_EQ(w->left, 10);
  EXPECT_EQ(w->bottom, 520);
  EXPECT_EQ(FormatWindowPos(*w), "0,3,-1,-1,-8,-8,10,20,710,520");
  EXPECT_FALSE(ParseWindowPos("0,3,-1,-1,-8,-8,10,20,710").has_value());
  EXPECT_FALSE(ParseWindowPos("").has_value());
  EXPECT_FALSE(ParseWindowPos("a,b").has_value());
}

TEST(Placement, TheLinkersWindowModes) {
  EXPECT_EQ(ShowCommandForMode(0, SHOW_MAXIMIZED), SHOW_MAXIMIZED);
  EXPECT_EQ(ShowCommandForMode(1, SHOW_NORMAL), SHOW_MIN_NO_ACTIVE);
  EXPECT_EQ(ShowCommandForMode(2, SHOW_NORMAL), SHOW_MIN_NO_ACTIVE);
  EXPECT_EQ(ShowCommandForMode(3, SHOW_NORMAL), SHOW_MAXIMIZED);
  EXPECT_EQ(ShowCommandForMode(4, SHOW_MAXIMIZED), SHOW_NORMAL);
  EXPECT_FALSE(ShowCommandForMode(5, SHOW_NORMAL).has_value());
}

// --- the log font
// -------------------------------------------------------------------------------------------

TEST(LogFont, TheDefaultTextIsATwelveUnitNormalUprightCourierNew) {
  auto font = ParseWindowFont(kDefaultWindowFont);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(*font, DefaultLogFont());
  EXPECT_EQ(font->height, -12);
  EXPECT_EQ(font->weight, 0);
  EXPECT_EQ(font->italic, 0);
  EXPECT_EQ(font->face, "Courier New");
  EXPECT_EQ(FormatWindowFont(*font), kDefaultWindowFont);
}

TEST(LogFont, ReadingTheText) {
  auto bold = ParseWindowFont("-20,700,257,Lucida Sans Typewriter");
  ASSERT_TRUE(bold.has_value());
  EXPECT_EQ(bold->italic, 1); // the flag counts by its lowest byte
  EXPECT_EQ(FormatWindowFont(*bold), "-20,700,1,Lucida Sans Typewriter");
  std::string face32(32, 'F');
  auto longest = ParseWindowFont("-12,0,0," + face32 + "   ");
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(longest->face, std::string(31, 'F'));
  EXPECT_FALSE(ParseWindowFont("-12,0,0," + face32 + "x").has_value());
  EXPECT_FALSE(ParseWindowFont("-12,0,0,").has_value());
  EXPECT_FALSE(ParseWindowFont("-12,0,Courier").has_value());
  EXPECT_FALSE(ParseWindowFont("").has_value());
}

// --- tips
// ---------------------------------------------------------------------------------------------------

class Tips : public ::testing::Test {
protected:
  testsupport::TempDir dir{"tips"};
  SettingsStore store;
  EditorSettings editor;
  SaveFlags save;
  ShellSettings settings{store, editor, save};

  std::string Open(const std::string &text) {
    testsupport::WriteFile(dir / "tips.txt", text);
    TipOfTheDay tips(settings, dir.path(), "tips.txt");
    return tips.tip();
  }
};

TEST_F(Tips, SkippedLinesAreNeverShownAndTheFileGoesRound) {
  testsupport::WriteFile(dir / "tips.txt", "one\r\n;no\r\n\r\n two\r\n\tthree\r\nfour\r\n");
  TipFile file;
  ASSERT_TRUE(file.Open(dir.path(), "tips.txt"));
  bool troubled = false;
  std::vector<std::string> shown;
  for (int i = 0; i < 5; ++i)
    shown.push_back(file.NextTip(troubled));
  EXPECT_THAT(shown, ElementsAre("one\n", "four\n", "one\n", "four\n", "one\n"));
  EXPECT_FALSE(troubled);
}

TEST_F(Tips, AFileWithoutTipsGivesAnEmptyTip) {
  EXPECT_EQ(Open("; nothing\n\n  more\n"), "");
  EXPECT_EQ(Open(""), "");
}

TEST_F(Tips, TheNameIsFoundWithoutRegardToCase) {
  testsupport::WriteFile(dir / "TIPS.TXT", "upper\n");
  TipFile file;
  ASSERT_TRUE(file.Open(dir.path(), "tips.txt"));
  bool troubled = false;
  EXPECT_EQ(file.NextTip(troubled), "upper\n");
}

TEST_F(Tips, TheConfigurationKeepsThePositionUntilTheFileChanges) {
  EXPECT_EQ(Open("first\nsecond\n"), "first\n");
  EXPECT_EQ(settings.tipFilePos.value(), 6);
  EXPECT_FALSE(settings.tipTimeStamp.value().empty());
  EXPECT_EQ(Open("first\nsecond\n"), "second\n");
  // A new time stamp starts again at the first tip.
  settings.tipTimeStamp.Set("Thu Jan  1 00:00:00 1970");
  EXPECT_EQ(Open("first\nsecond\n"), "first\n");
}

// --- dialogs' filters
// ---------------------------------------------------------------------------------------

TEST(Dialogs, FiltersInTheFrameworksForm) {
  EXPECT_EQ(DialogFilter("assembler source files (*.asm)|*.asm|All files (*.*)|*.*||"),
            "assembler source files (*.asm);;All files (*.*)");
  EXPECT_EQ(DialogFilter("Config files|*.ini;*.cfg||"), "Config files (*.ini *.cfg)");
}

} // namespace
