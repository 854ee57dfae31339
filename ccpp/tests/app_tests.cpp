// The application with a fake window: the configuration store, configurations and their option text, the
// output modes, and the small helpers of the About box and the linker's window modes.
#include <gmock/gmock.h>

#include "ccpp/viewmode.h"
#include "fakehost.h"
#include "platform/profile.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

const char *const kSection = "ATesta_Assembler";

class Configuration : public AppTest {
protected:
  std::string Ini() { return dir / "project.ini"; }
  void LoadIni(const std::string &text) {
    Write("project.ini", text);
    Start("-Prod=project.ini");
  }
};

// --- the store --------------------------------------------------------------------------------------------

TEST_F(Configuration, AQuotedValueSurvivesSaveAndLoad) {
  LoadIni("[ATesta_Assembler]\n");
  app->settings().currentCommandLine.Set("\"my file.src\"");
  ASSERT_TRUE(app->SaveConfiguration());
  EXPECT_EQ(PRF_GetString(Ini(), kSection, "CurrentCommandLine", ""), "\"my file.src\"");
  app->settings().currentCommandLine.Set("");
  ASSERT_TRUE(app->LoadConfiguration());
  EXPECT_EQ(app->settings().currentCommandLine.value(), "\"my file.src\"");
  EXPECT_EQ(QuoteProfileValue("'x'"), "\"'x'\"");
  EXPECT_EQ(QuoteProfileValue("\"x'"), "\"x'");
  EXPECT_EQ(QuoteProfileValue(""), "");
}

TEST_F(Configuration, ADefaultWindowFontIsNotWrittenAndAnOldKeyGoes) {
  LoadIni("[ATesta_Assembler]\nWindowFont=-12,0,0,Courier New\nShowTipOfDay=0\n");
  ASSERT_TRUE(app->SaveConfiguration());
  EXPECT_THAT(PRF_GetKeys(Ini(), kSection), Not(Contains("WindowFont")));
  EXPECT_EQ(PRF_GetString(Ini(), kSection, "ShowTipOfDay", ""), "0");
}

TEST_F(Configuration, WithoutSaveAppearanceTheAppearanceNeitherMarksNorSaves) {
  LoadIni("[ATesta_Assembler]\nToolbarEnabled=1\n");
  app->saveFlags().appearance = 0;
  app->settings().toolbarEnabled.Set(0);
  app->settings().windowFont.Set("-20,0,0,Mono");
  EXPECT_FALSE(app->modified());
  ASSERT_TRUE(app->SaveConfiguration());
  EXPECT_EQ(PRF_GetString(Ini(), kSection, "ToolbarEnabled", ""), "1");
  EXPECT_THAT(PRF_GetKeys(Ini(), kSection), Not(Contains("WindowFont")));
  app->saveFlags().appearance = 1;
  app->UpdateModified();
  EXPECT_TRUE(app->modified());
  EXPECT_THAT(host.title, HasSubstr(" *"));
}

TEST_F(Configuration, TheHistoryNeverMarksTheConfiguration) {
  LoadIni("[ATesta_Assembler]\n");
  app->settings().currentCommandLine.Set("a.src");
  app->settings().recentCommandLine.Set(0, "a.src");
  app->settings().windowPos.Set("0,1,-1,-1,-1,-1,0,0,10,10");
  EXPECT_FALSE(app->modified());
  ASSERT_TRUE(app->SaveConfiguration());
  EXPECT_EQ(PRF_GetString(Ini(), kSection, "RecentCommandLine0", ""), "a.src");
  EXPECT_EQ(PRF_GetString(Ini(), kSection, "CurrentCommandLine", ""), "a.src");
}

TEST_F(Configuration, AValueThatDoesNotFitFailsTheLoad) {
  LoadIni("[ATesta_Assembler]\nOptions=" + std::string(65535, 'x') + "\n");
  EXPECT_THAT(host.boxes, ElementsAre("Failed to load '" + Ini() + "'"));
  EXPECT_EQ(app->configurationPath(), "");
  EXPECT_EQ(app->configurationOptions(), "");
}

TEST_F(Configuration, ListsAreKeptUnderNumberedKeys) {
  LoadIni("[ATesta_Assembler]\nRecentCommandLine14=last\n");
  EXPECT_EQ(app->settings().recentCommandLine.value()[14], "last");
  app->Exit();
  std::string profile = dir / "config/zuvodudi.ini";
  EXPECT_EQ(PRF_GetString(profile, kSection, "RecentProject0", ""), Ini());
  EXPECT_EQ(PRF_GetString(profile, kSection, "RecentProject1", "none"), "none");
}

TEST_F(Configuration, AnInvalidEditorTypeIsQuestionedUntilTheAnswerIsNo) {
  host.answers = {UI_IDNO};
  LoadIni("[ATesta_Assembler]\nEditorType=0\nEditorCommandLine=ed %f\n");
  EXPECT_THAT(
      host.boxes,
      ElementsAre("Current Editor Setting is invalid. Change it to 'Editor defined by Command Line' ?"));
  EXPECT_EQ(app->editor().type, 0);
  ASSERT_TRUE(app->LoadConfiguration());
  ASSERT_TRUE(app->SaveConfiguration());
  EXPECT_EQ(host.boxes.size(), 1u);
}

TEST_F(Configuration, AConfigurationWithoutAnEditorKindTakesTheProjectsEditorWithoutAsking) {
  // The tool-set shell writes the project's editor and no kind of the tools' own.
  LoadIni("[Project]\nProjectName=P\n[EDITOR]\nEDITOR_NAME=Led\nEDITOR_EXE=led\n");
  EXPECT_THAT(host.boxes, IsEmpty());
  EXPECT_EQ(app->editor().type, 1);
  EXPECT_EQ(app->editor().localExe, "led");
  EXPECT_FALSE(app->modified());
}

TEST_F(Configuration, AnInvalidEditorTypeChangesOnYes) {
  LoadIni("[ATesta_Assembler]\nEditorType=3\n[Editor]\nEDITOR_EXE=led\n");
  EXPECT_THAT(host.boxes, ElementsAre("Current Editor Setting is invalid. Change it to 'Local Editor' ?"));
  EXPECT_EQ(app->editor().type, 1);
  EXPECT_EQ(app->editor().localExe, "led");
  EXPECT_TRUE(app->modified());
}

// --- configurations ---------------------------------------------------------------------------------------

TEST_F(Configuration, AMissingConfigurationFallsBackToTheDefault) {
  Start();
  app->SetConfigurationPath(dir / "missing.ini");
  EXPECT_FALSE(app->LoadConfiguration());
  EXPECT_THAT(host.boxes, ElementsAre("Failed to load '" + dir / "missing.ini" + "'"));
  EXPECT_EQ(host.title, "ATesta Assembler  Default Configuration");
}

TEST_F(Configuration, AConfigurationElsewhereChangesTheWorkingDirectory) {
  Write("sub/Project.INI", "[ATesta_Assembler]\nOptions=-Tn9\n");
  Write("sub/t.src", "state\n");
  Start();
  app->OpenDocumentFile("sub/Project.INI");
  EXPECT_THAT(host.log, HasSubstr("\nChanged current directory to " + dir / "sub" + "\n"));
  EXPECT_EQ(app->configurationPath(), dir / "sub/Project.INI");
  EXPECT_EQ(app->configurationOptions(), "-Tn9");
  app->StartCompileTask("t.src", 0);
  EXPECT_THAT(host.log, HasSubstr("Commmand Line 't.src -Tn9'"));
  EXPECT_THAT(host.log, HasSubstr("state: file=0 counter=0 f=0 n=9"));
}

TEST_F(Configuration, AnOptionsVariableThatAddsNothingPrintsNothing) {
  setenv("ASMOPTIONS", "-Tn4", 1);
  LoadIni("[ATesta_Assembler]\nOptions=-Tn4\n");
  EXPECT_THAT(host.log, Not(HasSubstr("Added")));
  EXPECT_FALSE(app->modified());
  setenv("ASMOPTIONS", "-Tf", 1);
  app->AddOptionsFromVariable();
  EXPECT_THAT(host.log, HasSubstr("\nAdded default.env options -Tf\n"));
  EXPECT_EQ(app->configurationOptions(), "-Tn4 -Tf");
  EXPECT_TRUE(app->modified());
  unsetenv("ASMOPTIONS");
}

TEST_F(Configuration, ABadConfigurationOptionIsDeletedWhenAppliedAndTheOthersStay) {
  LoadIni("[ATesta_Assembler]\nOptions=-Tn4 -Bogus\n");
  EXPECT_THAT(host.boxes, Contains("Error during scanning of option \"-Bogus\". Deleting this option."));
  EXPECT_EQ(app->configurationOptions(), "-Tn4");
  EXPECT_TRUE(app->modified());
}

TEST_F(Configuration, NewAsksToSaveAModifiedConfigurationAndCancelKeepsIt) {
  LoadIni("[ATesta_Assembler]\nOptions=-Tn4\n");
  app->AddOptions("-Tf", "test");
  host.answers = {UI_IDCANCEL};
  app->OnNewConfiguration();
  EXPECT_EQ(app->configurationPath(), Ini());
  host.answers = {UI_IDNO};
  app->OnNewConfiguration();
  EXPECT_EQ(app->configurationPath(), "");
  EXPECT_EQ(app->configurationOptions(), "");
  EXPECT_FALSE(app->modified());
  EXPECT_THAT(host.boxes, ElementsAre("Save current configuration", "Save current configuration"));
}

TEST_F(Configuration, SavingWithTheSheetsFlagsLeavesTheApplicationsFlags) {
  LoadIni("[ATesta_Assembler]\n");
  app->editor().commandLine = "ed %f";
  app->editor().type = 2;
  SaveFlags noEditor;
  noEditor.editor = 0;
  app->SaveWithFlags(noEditor, false);
  EXPECT_THAT(PRF_GetKeys(Ini(), kSection), Not(Contains("EditorCommandLine")));
  EXPECT_EQ(app->saveFlags().editor, 1);
  app->OnSaveConfiguration();
  EXPECT_EQ(PRF_GetString(Ini(), kSection, "EditorCommandLine", ""), "ed %f");
}

TEST_F(Configuration, SaveAsTakesTheChosenFile) {
  Start();
  host.files = {dir / "saved.ini"};
  app->OnSaveConfiguration();
  ASSERT_EQ(host.dialogs.size(), 1u);
  EXPECT_EQ(host.dialogs[0].title, "Saving Configuration as...");
  EXPECT_EQ(host.dialogs[0].initialName, "project.ini");
  EXPECT_TRUE(host.dialogs[0].save);
  EXPECT_EQ(app->configurationPath(), dir / "saved.ini");
  EXPECT_EQ(app->recentConfigurations()[0], dir / "saved.ini");
  EXPECT_TRUE(testsupport::FileExists(dir / "saved.ini"));
}

TEST_F(Configuration, RecentConfigurationsAreShortenedForTheMenu) {
  Start();
  app->AddToRecent("/a/b.ini");
  app->AddToRecent("/home/someone/projects/firmware/board/project.ini");
  app->AddToRecent("/a/b.ini");
  EXPECT_EQ(app->RecentDisplayName(0), "&1 /a/b.ini");
  EXPECT_EQ(app->RecentDisplayName(1), "&2 /.../board/project.ini");
  EXPECT_EQ(app->RecentDisplayName(2), "");
}

TEST_F(Configuration, ACancelledOptionSheetKeepsTheOptions) {
  Start();
  host.sheetAnswer = false;
  app->setConfigurationOptions("-Tn4");
  app->OnOptions();
  EXPECT_EQ(host.optionSheets, 1);
  EXPECT_EQ(app->configurationOptions(), "-Tn4");
  app->OnStandardTypes();
  EXPECT_THAT(host.boxes, ElementsAre("dialog not available"));
}

TEST_F(Configuration, DevelopmentModeIsAskedFor) {
  Start();
  host.answers = {UI_IDCANCEL, UI_IDYES, UI_IDNO};
  app->OnDevelopmentMode();
  EXPECT_FALSE(app->developmentMode());
  app->OnDevelopmentMode();
  EXPECT_TRUE(app->developmentMode());
  app->OnDevelopmentMode();
  EXPECT_FALSE(app->developmentMode());
  EXPECT_THAT(host.boxes, ElementsAre("Enable Developpement Mode", "Enable Developpement Mode",
                                      "Enable Developpement Mode"));
}

// --- output modes -----------------------------------------------------------------------------------------

TEST_F(AppTest, TextPrintedBeforeTheWindowStandsAtTheTopOfTheLog) {
  app = std::make_unique<CcppApp>();
  app->SetHost(&host);
  ASSERT_TRUE(app->Start(TestKernelFill, ""));
  UI_Printf("early\n");
  EXPECT_EQ(host.log, "");
  EXPECT_EQ(app->collectedText(), "early\n");
  app->SetOutputMode(0);
  EXPECT_EQ(host.log, "early\n");
  UI_Printf("late\n");
  EXPECT_EQ(host.log, "early\nlate\n");
  app->SetOutputMode(2);
  UI_Printf("about\n");
  EXPECT_EQ(host.about, "about\n");
  UI_Puts(nullptr);
  EXPECT_EQ(host.about, "about\n");
}

TEST_F(AppTest, MessageBoxIconsFromTheFirstCharacter) {
  Start();
  UI_MessageBox("!careful");
  UI_MessageBox("careful");
  EXPECT_THAT(host.boxes, ElementsAre("careful", "careful"));
}

// --- helpers ----------------------------------------------------------------------------------------------

TEST(About, TheVersionLineFillsTheFormatSafely) {
  EXPECT_EQ(FormatVersionLine("Zantro Version 2.0.%d%s", 18, "b"), "Zantro Version 2.0.18b");
  EXPECT_EQ(FormatVersionLine("Quasset+ Version 5.0.%d", 0, ""), "Quasset+ Version 5.0.0");
  EXPECT_EQ(FormatVersionLine("100%% %n %d %d%", 3, ""), "100% %n 3 %d%");
}

TEST(ViewMode, TheStartUpDecision) {
  struct Case {
    int value;
    bool batch;
    int mode;
  } cases[] = {{0, false, 0}, {0, true, 1}, {2, true, 2}, {3, false, 3},
               {4, true, 4},  {5, true, 5}, {5, false, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(VIEW_DecideMode(c.value, c.batch), c.mode) << c.value << " " << c.batch;
}

} // namespace
