// The property sheet's page models and the New Tool edit.
#include <gmock/gmock.h>

#include "shell/pages.h"
#include "shelltest.h"

namespace {

// NewToolKey answers with the character to show, or with nothing when the key is refused, so the
// letters come back changed and the digit as typed.
TEST(ShellNewToolEdit, LettersShowUpperCaseDigitsPassAndOtherKeysAreRefused) {
  std::string typed;
  for (char c : std::string("cc1"))
    if (auto shown = NewToolKey(c))
      typed += *shown;
  EXPECT_EQ(typed, "CC1");
  // \xE4 lies outside ASCII and is negative where char is signed, so the refusal has to hold for
  // negative values too. int(c) makes a failure print the code instead of a raw byte.
  for (char c : {'-', ' ', '_', '.', '\xE4'})
    EXPECT_FALSE(NewToolKey(c)) << int(c);
  // Backspace is neither letter nor digit, yet it must pass unchanged.
  EXPECT_EQ(NewToolKey('\b'), '\b');
}

TEST(ShellToolsPage, AddingDeletingAndEditingSetTheFlags) {
  FakeUi ui;
  IndexTools page;
  page.tools = {{"CC1", std::string("cc1 -x")}};
  // The tools are assigned directly, so Refill has to run before executable shows the selected
  // tool's command.
  page.Refill();
  EXPECT_EQ(page.executable, "cc1 -x");
  EXPECT_TRUE(page.Add("LINKER", ui));
  EXPECT_TRUE(page.changed);
  EXPECT_TRUE(page.builtInChanged);
  // Add also selects the new tool. It is looked up through current, so the test does not depend on
  // where in the list it was put.
  EXPECT_EQ(page.tools[page.current].name, "LINKER");
  EXPECT_EQ(page.executable, "");

  IndexTools other;
  other.tools = {{"CC1", std::nullopt}};
  other.Refill();
  // A duplicate name is refused with one message, and builtInChanged stays false although CC1 is a
  // built-in name.
  EXPECT_FALSE(other.Add("CC1", ui));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "This tool is already defined!");
  EXPECT_EQ(ui.messages[0].caption, "WARNING");
  EXPECT_FALSE(other.builtInChanged);
  // Cleared so that the next check sees only what LeaveExecutable does.
  other.changed = false;
  other.LeaveExecutable("");
  EXPECT_TRUE(other.changed); // an absent command differs from any text
  other.Delete();
  EXPECT_TRUE(other.tools.empty());
  EXPECT_EQ(other.current, -1);
  EXPECT_EQ(other.executable, "");
  // With no tool left, current is -1, so LeaveExecutable must drop the text instead of using
  // current as an index.
  other.LeaveExecutable("ignored");
  EXPECT_TRUE(other.tools.empty());
}

TEST(ShellToolsPage, ChangingABuiltInCommandMarksTheEditorFile) {
  IndexTools page;
  page.tools = {{"ASSEMBLER", std::string("acorla")}, {"ZED", std::string("z")}};
  page.Refill();
  // Leaving the field with the text the tool already has is no change.
  page.LeaveExecutable("acorla");
  EXPECT_FALSE(page.changed);
  // LeaveExecutable writes to the selected tool, so Select has to come first. ZED is not a
  // built-in name, hence only changed is set.
  page.Select("ZED");
  page.LeaveExecutable("z2");
  EXPECT_TRUE(page.changed);
  EXPECT_FALSE(page.builtInChanged);
  page.Select("ASSEMBLER");
  page.LeaveExecutable("acorla -F2");
  EXPECT_TRUE(page.builtInChanged);
  EXPECT_EQ(page.tools[0].command, "acorla -F2");
}

TEST(ShellEditorPage, ChoosingAnEditorSetsItsFieldsAndState) {
  IndexEditor page;
  page.editorName = "WinEdit";
  page.projectFile = "p.wpj";
  page.executable = "/bin/we";
  page.options = "x";
  // Start derives the enabled states from the editor name and keeps the field values that were
  // loaded.
  page.Start();
  EXPECT_TRUE(page.projectFileEnabled);
  EXPECT_EQ(page.projectFile, "p.wpj");

  page.Select("Notepad");
  EXPECT_TRUE(page.changed);
  EXPECT_EQ(page.projectFile, "");
  EXPECT_FALSE(page.projectFileEnabled);
  EXPECT_EQ(page.options, "%f");
  // Choosing another named editor replaces the options and the project file but keeps the
  // executable; only None clears it.
  EXPECT_EQ(page.executable, "/bin/we");

  const std::pair<const char *, const char *> defaults[] = {
      {"WinEdit", "%f /#:%l"}, {"Codewright", "%f -g%l"}, {"Norvpad", "%f::%l"}, {"Word", "%f"}};
  // Word has to stay last in the table, because the project file check after the loop looks at the
  // state it leaves.
  for (auto [name, options] : defaults) {
    page.Select(name);
    EXPECT_EQ(page.options, options) << name;
  }
  EXPECT_EQ(page.projectFile, ""); // Word keeps no project file
  page.Select("Codewright");
  EXPECT_EQ(page.projectFile, "demo.pjt");

  page.Select("None");
  // The joined text is empty only if all three fields are.
  EXPECT_EQ(page.projectFile + page.executable + page.options, "");
  EXPECT_FALSE(page.browseEnabled || page.projectFileEnabled || page.executableEnabled ||
               page.optionsEnabled);
}

TEST(ShellPathsPage, TypedTextSurvivesSwitchingKindsAndBrowseAppendsALine) {
  IndexPaths page;
  // For display a trailing slash is dropped from each line, but a lone "/" stays, since it names
  // the root: "/g/" shows as "/g" and "/" as "/".
  page.texts[PATH_GEN] = "/g/\r\n/";
  page.texts[PATH_LIB] = "/l";
  page.Start();
  EXPECT_EQ(page.shown, PATH_GEN);
  EXPECT_EQ(page.editText, "/g\r\n/");
  // Opening the list hands over the edit's text, which is kept under the kind shown so far. It
  // must happen before Select, which loads the text of the new kind over it.
  page.DropDownOpened("/typed");
  page.Select(PATH_LIB);
  EXPECT_EQ(page.editText, "/l");
  page.DropDownOpened("/l");
  page.Select(PATH_GEN);
  EXPECT_EQ(page.editText, "/typed");

  // The second argument is the edit's present text. A line break goes in only where one is needed:
  // "/typed" gets one before "/chosen", "/a\r\n" already ends with one, and an empty text takes
  // the folder alone.
  page.Browsed("/chosen/", "/typed");
  EXPECT_EQ(page.editText, "/typed\r\n/chosen");
  EXPECT_TRUE(page.changed);
  page.Browsed("/more", "/a\r\n");
  EXPECT_EQ(page.editText, "/a\r\n/more");
  page.Browsed("/first", "");
  EXPECT_EQ(page.editText, "/first");
  // PageOk stores the text it is given under the kind on show, here still PATH_GEN.
  page.PageOk("/final", false);
  EXPECT_EQ(page.texts[PATH_GEN], "/final");
}

TEST(ShellSheet, FillAndTakeBackCarryEveryPage) {
  ShellConfig config;
  config.projectDir = PLAT_GetCurrentDir();
  config.projectName = "P";
  config.editorFile = "f";
  config.SetPath(PATH_OBJ, std::string("/o"));
  config.AddTool("LINKER", std::string("l"));
  config.additional = "X=1\r\n";
  CurrentConf sheet;
  sheet.Fill(config, EDITOR_CODEWRIGHT);
  EXPECT_EQ(sheet.editor.editorName, "Codewright");
  EXPECT_EQ(sheet.paths.texts[PATH_OBJ], "/o");
  EXPECT_EQ(sheet.paths.texts[PATH_LIB], "");

  const std::pair<const char *, int> kinds[] = {{"WinEdit", 0}, {"Norvpad", 7}, {"None", 5}, {"Emacs", 6}};
  for (auto [name, kind] : kinds) {
    sheet.editor.editorName = name;
    // A fresh copy for each name, so that no round sees what an earlier one took back.
    ShellConfig back = config;
    // -1 is none of the expected kinds, so the check fails if TakeBack leaves the variable alone.
    int editorKind = -1;
    sheet.TakeBack(back, editorKind);
    EXPECT_EQ(editorKind, kind) << name;
    // A name outside the known ones, such as Emacs, gives kind 6 and is stored as "Others"; the
    // rest keep their own name.
    EXPECT_EQ(back.editorName, kind == 6 ? "Others" : name);
  }
  // TakeBack replaces the configuration's tools instead of merging them, so the LINKER added above
  // has to disappear.
  sheet.tools.tools.clear();
  sheet.project.enforce = true;
  int kind = 0;
  sheet.TakeBack(config, kind);
  EXPECT_EQ(config.ToolCount(), 0);
  EXPECT_EQ(config.enforceProjectDir, 1);
  EXPECT_EQ(config.paths[PATH_LIB], "");
  EXPECT_EQ(config.additional, "X=1\r\n");
}

} // namespace
