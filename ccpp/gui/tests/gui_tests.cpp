// The window of an assembler (the test kernel in its assembler form) driven under the offscreen platform.
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/profile.h"
#include "platform/testsupport/dialogs.h"
#include "shellfixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

namespace {

class AssemblerWindow : public ShellTest {};

TEST_F(AssemblerWindow, EnterRunsTheCommandLineAndTheLogShowsItsMessages) {
  Write("t.src", "state\nerror 2 1002\n");
  Start();
  TypeAndRun("t.src");
  std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("Commmand Line 't.src '"));
  EXPECT_THAT(lines, Contains("Top: t.src"));
  EXPECT_THAT(lines, Contains(HasSubstr("state: file=0")));
  EXPECT_THAT(lines, Contains("ERROR A1002: Test error"));
  EXPECT_THAT(lines, Contains("*** Error occured while processing! ***"));
  // Every line of the message remembers it.
  LineContext c = frame()->log().ContextAt(LineWith("ERROR A1002"));
  EXPECT_EQ(c.number, 1002);
  EXPECT_EQ(c.line, 2);
  EXPECT_EQ(c.file, PLAT_GetCurrentDir() + "/t.src");
  EXPECT_EQ(c.messageText, "A1002: Test error");
  EXPECT_EQ(frame()->log().ContextAt(LineWith(">> in ")).number, 1002);
  EXPECT_EQ(frame()->log().ContextAt(LineWith("Commmand Line")).number, -1);
  EXPECT_EQ(frame()->commandLineBox()->itemText(0).toStdString(), "t.src");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Processing failed!");
}

TEST_F(AssemblerWindow, ASecondStartDuringARunIsRefusedAndTheRunGoesOn) {
  Write("t.src", "info 1 1000\nstate\n");
  Start();
  edit()->setText("t.src");
  // The Enter key waits in the queue; the run's first output lets the window handle it.
  QCoreApplication::postEvent(edit(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
  frame()->Command(CMD_RUN_COMMAND_LINE);
  EXPECT_THAT(status, Contains("Can not start the compile task twice"));
  std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Commmand Line 't.src '"), 1);
  EXPECT_THAT(lines, Contains(HasSubstr("state: file=0")));
  EXPECT_EQ(status.back(), "Processing ok");
}

TEST_F(AssemblerWindow, MenusCarryTheToolsWordsWithOptionsDirectlyAndNoStop) {
  Start();
  std::vector<std::string> titles;
  for (QAction *a : frame()->menuBar()->actions())
    titles.push_back(a->text().toStdString());
  EXPECT_THAT(titles, ElementsAre("&File", "&Assembler", "&View", "&Help"));
  EXPECT_THAT(Texts(MenuBarMenu("&File")),
              ElementsAre("&Assemble", "&New / Default Configuration", "&Load Configuration",
                          "&Save Configuration", "Save Configuration &As...", "Configuration ...", "-",
                          "Recent File", "-", "E&xit"));
  EXPECT_THAT(Texts(MenuBarMenu("&Assembler")), ElementsAre("&Options"));
  EXPECT_THAT(Texts(MenuBarMenu("&View")),
              ElementsAre("&Toolbar", "&Statusbar", "Log", "  Change Font", "  Clear Log"));
  EXPECT_THAT(Texts(MenuBarMenu("&Help")), ElementsAre("&Tip of the Day", "-", "&Help Topics", "&About ..."));
  // The tool bar has neither Stop nor Messages, and keeps one separator between groups.
  std::vector<std::string> buttons;
  for (QAction *a : frame()->toolBar()->actions())
    buttons.push_back(a->isSeparator() ? "-" : a == frame()->action(CMD_OPTIONS) ? "options" : "x");
  EXPECT_THAT(buttons,
              ElementsAre("x", "x", "x", "-", "x", "x", "-", "x", "-", "x", "-", "options", "-", "x"));
  EXPECT_FALSE(frame()->toolBar()->actions().contains(frame()->action(CMD_STOP)));
  EXPECT_FALSE(frame()->toolBar()->actions().contains(frame()->action(CMD_MESSAGES)));
}

TEST_F(AssemblerWindow, ContextMenuOfAMessageLineCutsLongTextsAndOffersNoMoves) {
  const std::string folder = "a-folder-with-a-long-name-for-the-menu";
  Write(folder + "/t.src", "warning 1 1006 a_very_long_symbol_name_for_the_menu\n");
  Start();
  TypeAndRun(folder + "/t.src");
  long line = LineWith(">> in ");
  ASSERT_GE(line, 0);
  std::string lineText = LogLines()[static_cast<size_t>(line)];
  std::string path = PLAT_GetCurrentDir() + "/" + folder + "/t.src";
  ASSERT_GT(path.size(), 48u);
  ASSERT_GT(lineText.size(), 48u);
  std::string help = "&Help on \"A1006: Symbol 'a_very_long_symbol_name_for_the_menu' unused\"";
  auto menu = frame()->CreateContextMenu(PointOf(line));
  EXPECT_THAT(Texts(menu.get()),
              ElementsAre("&Main Help", help.substr(0, 45) + "...",
                          "&Open file \"" + path.substr(0, 21) + "..." + path.substr(path.size() - 24) + "\"",
                          "&Copy \"" + lineText.substr(0, 45) + "...\""));
  // Help on the message goes to the help stand-in with the message's context.
  menu->actions()[1]->trigger();
  ASSERT_EQ(HELP_Requests().size(), 1u);
  EXPECT_EQ(HELP_Requests()[0].context, 0x70000u + 1006u);
}

TEST_F(AssemblerWindow, ContextMenuOfOtherLines) {
  Write("t.src", "state\n");
  Start();
  TypeAndRun("t.src");
  // A plain line: no help on it, no file.
  auto plain = frame()->CreateContextMenu(PointOf(LineWith("Commmand Line")));
  EXPECT_THAT(Texts(plain.get()), ElementsAre("&Main Help", "&Copy \"Commmand Line 't.src '\""));
  // The line naming the top source file opens it.
  auto top = frame()->CreateContextMenu(PointOf(LineWith("Top: t.src")));
  EXPECT_THAT(Texts(top.get()), ElementsAre("&Main Help", "&Open file \"" + PLAT_GetCurrentDir() + "/t.src\"",
                                            "&Copy \"Top: t.src\""));
  // Below the last line only the main help is left.
  auto below = frame()->CreateContextMenu(QPoint(5, frame()->view()->viewport()->height() - 2));
  EXPECT_THAT(Texts(below.get()), ElementsAre("&Main Help"));
  below->actions()[0]->trigger();
  ASSERT_EQ(HELP_Requests().size(), 1u);
  EXPECT_EQ(HELP_Requests()[0].context, 0u);
}

TEST_F(AssemblerWindow, HelpKeysAskTheStandInForTheirContexts) {
  Write("t.src", "warning 1 1001\n");
  Start();
  TypeAndRun("t.src");
  frame()->view()->setFocus();
  frame()->view()->setCurrentRow(static_cast<int>(LineWith("WARNING A1001")));
  frame()->action(CMD_HELP)->trigger();
  frame()->view()->setCurrentRow(static_cast<int>(LineWith("Commmand Line")));
  frame()->action(CMD_HELP)->trigger();
  frame()->action(CMD_HELP_TOPICS)->trigger();
  ASSERT_EQ(HELP_Requests().size(), 3u);
  EXPECT_EQ(HELP_Requests()[0].context, 0x70000u + 1001u);
  EXPECT_EQ(HELP_Requests()[1].context, 0u);
  EXPECT_EQ(HELP_Requests()[2].command, HELP_COMMAND_FINDER);
  WithDialog<ConfigurationSheet>(
      [&](ConfigurationSheet &sheet) {
        QTest::keyClick(&sheet, Qt::Key_F1);
        sheet.reject();
      },
      [&] { frame()->Command(CMD_CONFIGURATION_SHEET); });
  ASSERT_EQ(HELP_Requests().size(), 4u);
  EXPECT_EQ(HELP_Requests()[3].context, 0x20000u + 176u);
}

TEST_F(AssemblerWindow, TheConfigurationSheetKeepsEachEditorsValues) {
  Start();
  app->editor().globalExe = "ged";
  app->editor().localExe = "led";
  WithDialog<ConfigurationSheet>(
      [&](ConfigurationSheet &sheet) {
        EXPECT_EQ(sheet.executableField()->text().toStdString(), "ged");
        sheet.executableField()->setText(QStringLiteral("ged2"));
        sheet.kindButton(1)->click();
        EXPECT_EQ(sheet.executableField()->text().toStdString(), "led");
        sheet.kindButton(2)->click();
        sheet.commandLineField()->setText(QStringLiteral("   ed -l%l %f"));
        sheet.saveBox(3)->setChecked(false);
        sheet.accept();
      },
      [&] { frame()->Command(CMD_CONFIGURATION_SHEET); });
  EXPECT_EQ(app->editor().type, 2);
  EXPECT_EQ(app->editor().globalExe, "ged2");
  EXPECT_EQ(app->editor().localExe, "led");
  EXPECT_EQ(app->editor().commandLine, "ed -l%l %f");
  EXPECT_EQ(app->saveFlags().onExit, 0);
}

TEST_F(AssemblerWindow, OpenFileStartsTheEditorFromItsArgumentList) {
  Write("my dir/t.src", "warning 3 1001\n");
  Start();
  app->editor().type = 0;
  app->editor().globalExe = "cp";
  app->editor().globalOpts = "%f copy-%l.txt";
  TypeAndRun("\"my dir/t.src\"");
  auto menu = frame()->CreateContextMenu(PointOf(LineWith("WARNING A1001")));
  QAction *open = menu->actions()[2];
  ASSERT_THAT(open->text().toStdString(), HasSubstr("&Open file \"\""));
  open->trigger();
  for (int i = 0; i < 1000 && Read("copy-3.txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(Read("copy-3.txt"), "warning 3 1001\n");
  // A line without a message has no file to open.
  frame()->OpenLine(LineWith("Commmand Line"));
  EXPECT_EQ(status.back(), "no file available for this line");
}

TEST_F(AssemblerWindow, SavingAConfigurationWritesItsKeys) {
  Write("t.src", "state\n");
  Start();
  TypeAndRun("t.src");
  app->AddOptions("-Tn5", "test");
  EXPECT_THAT(frame()->windowTitle().toStdString(), EndsWith(" *"));
  std::string ini = dir / "project.ini";
  fileDialog = [&](const FileDialogSpec &spec, std::string &path) {
    EXPECT_EQ(spec.title, "Saving Configuration as...");
    path = ini;
    return true;
  };
  // The default configuration has no file: saving asks for one.
  frame()->Command(CMD_SAVE_CONFIGURATION);
  const char *section = "ATesta_Assembler";
  EXPECT_THAT(PRF_GetKeys(ini, section),
              UnorderedElementsAre("EditorType", "Options", "ShowTipOfDay", "TipFilePos", "WindowPos",
                                   "ToolbarEnabled", "StatusbarEnabled", "CurrentCommandLine",
                                   "RecentCommandLine0"));
  EXPECT_EQ(PRF_GetString(ini, section, "EditorType", ""), "0");
  EXPECT_EQ(PRF_GetString(ini, section, "Options", ""), "-Tn5");
  EXPECT_EQ(PRF_GetString(ini, section, "ShowTipOfDay", ""), "1");
  EXPECT_EQ(PRF_GetString(ini, section, "TipFilePos", ""), "0");
  EXPECT_EQ(PRF_GetString(ini, section, "ToolbarEnabled", ""), "1");
  EXPECT_EQ(PRF_GetString(ini, section, "StatusbarEnabled", ""), "1");
  EXPECT_EQ(PRF_GetString(ini, section, "CurrentCommandLine", ""), "t.src");
  EXPECT_EQ(PRF_GetString(ini, section, "RecentCommandLine0", ""), "t.src");
  EXPECT_THAT(PRF_GetString(ini, section, "WindowPos", ""), MatchesRegex("0,1(,-?[0-9]+){8}"));
  EXPECT_THAT(PRF_GetSections(ini), ElementsAre(section)); // the local editor is empty
  EXPECT_EQ(frame()->windowTitle().toStdString(), "ATesta Assembler  " + ini);
  // The end saves the tools profile with the recent configuration and the save flags.
  shell.reset();
  app->Exit();
  std::string profile = dir / "config/zuvodudi.ini";
  EXPECT_EQ(PRF_GetString(profile, section, "RecentProject0", ""), ini);
  for (const char *flag : {"SaveOptions", "SaveEditor", "SaveAppearance", "SaveOnExit"})
    EXPECT_EQ(PRF_GetString(profile, section, flag, ""), "1") << flag;
}

TEST_F(AssemblerWindow, TipDialogCyclesThroughTheTipsAndGoesOnWhereItStopped) {
  Write("testtool.txt", "; comment\nFirst tip\n\n  indented\n\tTabbed\nSecond tip\nThird tip\n");
  Start();
  {
    TipDialog tips(*app, frame());
    EXPECT_EQ(tips.tipLabel()->text().toStdString(), "First tip\n");
    for (const char *expected : {"Second tip\n", "Third tip\n", "First tip\n"}) {
      tips.nextButton()->click();
      EXPECT_EQ(tips.tipLabel()->text().toStdString(), expected);
    }
    tips.showBox()->setChecked(false);
    tips.closeButton()->click();
  }
  EXPECT_EQ(app->settings().showTipOfDay.value(), 0);
  EXPECT_EQ(app->settings().tipFilePos.value(), 20);
  TipDialog again(*app, frame());
  EXPECT_EQ(again.tipLabel()->text().toStdString(), "Second tip\n");
}

TEST_F(AssemblerWindow, TipDialogWithoutTipsOrWithoutFile) {
  Start();
  {
    TipDialog missing(*app, frame());
    EXPECT_EQ(missing.tipLabel()->text().toStdString(),
              "Tips file does not exist in the prescribed directory");
    EXPECT_FALSE(missing.nextButton()->isEnabled());
  }
  Write("testtool.txt", "; nothing but comments\n\n  and blanks\n");
  TipDialog empty(*app, frame());
  EXPECT_EQ(empty.tipLabel()->text().toStdString(), "");
  empty.nextButton()->click();
  EXPECT_EQ(empty.tipLabel()->text().toStdString(), "");
  EXPECT_THAT(boxes, IsEmpty());
}

TEST_F(AssemblerWindow, OptionSheetSetsAnOptionIntoTheConfigurationOptions) {
  Start();
  WithDialog<OptionSheet>(
      [&](OptionSheet &sheet) {
        std::vector<std::string> titles;
        for (int i = 0; i < sheet.tabs()->count(); ++i)
          titles.push_back(sheet.tabs()->tabText(i).toStdString());
        EXPECT_THAT(titles, ElementsAre("Output", "Input", "Host", "Code Generation", "Messages"));
        sheet.tabs()->setCurrentIndex(3);
        OptionPageWidget *page = sheet.page(3);
        int row = -1;
        for (int i = 0; i < page->list()->count(); ++i)
          if (page->list()->item(i)->text() == QStringLiteral("Test number"))
            row = i;
        ASSERT_GE(row, 0);
        page->list()->item(row)->setCheckState(Qt::Checked);
        page->list()->setCurrentRow(row);
        EXPECT_EQ(page->description()->text().toStdString(), "-Tn: Test number");
        EXPECT_EQ(page->numberField()->text().toStdString(), "7");
        EXPECT_TRUE(page->numberField()->isEnabled());
        page->numberField()->setText(QStringLiteral("12abc"));
        sheet.accept();
      },
      [&] { frame()->Command(CMD_OPTIONS); });
  EXPECT_EQ(app->configurationOptions(), "-Tn12");
  EXPECT_THAT(frame()->windowTitle().toStdString(), EndsWith(" *"));
}

TEST_F(AssemblerWindow, AboutBoxShowsTheVersionLinesOfEveryModule) {
  Start();
  WithDialog<AboutBox>(
      [&](AboutBox &about) {
        std::string text = about.textField()->toPlainText().toStdString();
        EXPECT_THAT(text, HasSubstr("User Interface Module, V-2.0.18, Date Mar 10 1999\n"));
        EXPECT_THAT(text, HasSubstr("Test Kernel, V-2.0.3, Date Mar 10 1999\n"));
        EXPECT_THAT(text, Not(HasSubstr("Commmand Line")));
        about.accept();
      },
      [&] { frame()->Command(CMD_ABOUT); });
  EXPECT_EQ(app->outputMode(), 0);
}

TEST_F(AssemblerWindow, AboutDuringARunRunsNoTask) {
  Write("t.src", "state\n");
  Start();
  QTimer::singleShot(0, [&] {
    WithDialog<AboutBox>(
        [&](AboutBox &about) {
          EXPECT_EQ(about.textField()->toPlainText().toStdString(),
                    "Version information not available during a working period");
          about.accept();
        },
        [&] { app->OnAbout(); });
  });
  TypeAndRun("t.src");
  EXPECT_THAT(LogLines(), Contains(HasSubstr("state: file=0")));
}

TEST_F(AssemblerWindow, AQuitDuringARunIsCarriedOutWhenTheRunEnds) {
  Write("t.src", "info 1 1000\nstate\n");
  Start();
  QTimer::singleShot(0, frame(), [this] { frame()->close(); });
  TypeAndRun("t.src");
  EXPECT_THAT(boxes, ElementsAre("cannot stop", "Unable to interrupt"));
  EXPECT_THAT(LogLines(), Contains(HasSubstr("state: file=0")));
  EXPECT_TRUE(frame()->isVisible());
  int asked = 0;
  fileDialog = [&](const FileDialogSpec &, std::string &) {
    ++asked;
    return false;
  };
  for (int i = 0; i < 500 && frame()->isVisible(); ++i)
    QTest::qWait(20);
  EXPECT_FALSE(frame()->isVisible());
  // Closing saves the configuration, which has no file yet: the save-as dialog was asked.
  EXPECT_EQ(asked, 1);
}

TEST_F(AssemblerWindow, ConfigurationCommandsDuringARunAreRefused) {
  Write("t.src", "state\n");
  Start();
  app->AddOptions("-Tn4", "test");
  QTimer::singleShot(0, [&] {
    frame()->Command(CMD_NEW_CONFIGURATION);
    app->OnRecentConfiguration(0);
    app->OpenDocumentFile("other.ini");
  });
  TypeAndRun("t.src");
  EXPECT_EQ(std::count(status.begin(), status.end(), "not possible during a compilation"), 1);
  EXPECT_EQ(app->configurationOptions(), "-Tn4");
  EXPECT_THAT(boxes, IsEmpty()); // no save question either
  frame()->Command(CMD_NEW_CONFIGURATION);
  EXPECT_THAT(boxes, ElementsAre("Save current configuration"));
}

TEST_F(AssemblerWindow, ADroppedFileWithABlankIsBuiltQuoted) {
  Write("my file.src", "state\n");
  Start();
  app->OpenDocumentFile("my file.src");
  EXPECT_THAT(LogLines(), Contains("Commmand Line '\"my file.src\" '"));
  EXPECT_THAT(LogLines(), Contains(HasSubstr("state: file=0")));
}

TEST_F(AssemblerWindow, AWindowPlacementOnNoScreenIsRefused) {
  Write("proj/project.ini", "[ATesta_Assembler]\nWindowPos=0,1,-1,-1,-1,-1,20000,20000,20300,20200\n");
  Start("-Prod=proj");
  EXPECT_THAT(boxes, Contains("Failed to set window sizes"));
  EXPECT_TRUE(frame()->isVisible()); // the frame still shows
}

TEST_F(AssemblerWindow, ConfigurationFromProdSetsFontTitleAndHistory) {
  Write("proj/project.ini",
        "[ATesta_Assembler]\nWindowFont=-20,700,1,DejaVu Sans Mono\nCurrentCommandLine=b.src\n"
        "RecentCommandLine0=b.src\nRecentCommandLine1=a.src\nOptions=-Tn3\n");
  Start("-Prod=proj");
  std::string path = PLAT_GetCurrentDir() + "/project.ini";
  EXPECT_THAT(path, HasSubstr("/proj/project.ini"));
  EXPECT_EQ(frame()->windowTitle().toStdString(), "ATesta Assembler  " + path);
  QFont font = frame()->view()->font();
  EXPECT_EQ(font.pixelSize(), 20);
  EXPECT_TRUE(font.bold());
  EXPECT_TRUE(font.italic());
  // The box holds the 15 entries of the history, empty ones as empty rows.
  CommandLineBox *box = frame()->commandLineBox();
  ASSERT_EQ(box->count(), 15);
  EXPECT_EQ(box->itemText(0).toStdString(), "b.src");
  EXPECT_EQ(box->itemText(1).toStdString(), "a.src");
  EXPECT_EQ(box->itemText(2).toStdString(), "");
  EXPECT_EQ(box->text(), "b.src");
  EXPECT_EQ(app->configurationOptions(), "-Tn3");
  EXPECT_THAT(LogLines(), Contains("Changed current directory to " + PLAT_GetCurrentDir()));
}

// The log asks for Courier New, which the font system may replace: Change Font opens on the face, style and
// size really in use, and OK without a change leaves the log's font and the stored setting as they were.
TEST_F(AssemblerWindow, ChangeFontOpensOnTheFontInUseAndOkWithoutAChangeKeepsIt) {
  Start();
  QFontInfo inUse(frame()->view()->font());
  QFont before = frame()->view()->font();
  std::string stored = app->settings().windowFont.value();
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    testsupport::WithModalDialog<QFontDialog>(
        [&](QFontDialog &dialog) {
          QFontInfo shown(dialog.currentFont());
          EXPECT_EQ(shown.family(), inUse.family());
          EXPECT_EQ(shown.italic(), inUse.italic());
          EXPECT_EQ(shown.weight(), inUse.weight());
          EXPECT_EQ(shown.pointSizeF(), inUse.pointSizeF());
          if (ok)
            dialog.accept();
          else
            dialog.reject();
        },
        [&] { frame()->Command(CMD_CHANGE_FONT); });
    EXPECT_EQ(frame()->view()->font(), before);
    EXPECT_EQ(app->settings().windowFont.value(), stored);
  }
  // Another size chosen is taken and kept.
  testsupport::WithModalDialog<QFontDialog>(
      [&](QFontDialog &dialog) {
        QFont bigger = dialog.currentFont();
        bigger.setPointSizeF(inUse.pointSizeF() + 4);
        dialog.setCurrentFont(bigger);
        dialog.accept();
      },
      [&] { frame()->Command(CMD_CHANGE_FONT); });
  EXPECT_GT(QFontInfo(frame()->view()->font()).pixelSize(), inUse.pixelSize());
  EXPECT_NE(app->settings().windowFont.value(), stored);
}

TEST_F(AssemblerWindow, DockingTheToolBarAtASideHidesTheBox) {
  Start();
  EXPECT_TRUE(frame()->commandLineBox()->isVisible());
  frame()->addToolBar(Qt::LeftToolBarArea, frame()->toolBar());
  frame()->toolBar()->show();
  EXPECT_FALSE(frame()->commandLineBox()->isVisible());
  frame()->addToolBar(Qt::TopToolBarArea, frame()->toolBar());
  frame()->toolBar()->show();
  QApplication::processEvents();
  EXPECT_TRUE(frame()->commandLineBox()->isVisible());
}

TEST_F(AssemblerWindow, ScreenshotAfterARunWithAnError) {
  Write("demo.src", "state\ninfo 2 1000\nwarning 3 1001\nerror 4 1002\n");
  Start();
  frame()->resize(900, 560);
  TypeAndRun("demo.src");
  QApplication::processEvents();
  QPixmap shot = frame()->grab();
  std::string folder = std::string(TOOLSET_BUILD_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(shot.save(QString::fromStdString(folder + "/testtool.png")));
  EXPECT_EQ(shot.width(), 900);
}

} // namespace
