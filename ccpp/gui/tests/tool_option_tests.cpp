// The option sheet of a build tool's own window with its real kernel (the Corla assembler, or the linker when
// built with TOOL_LINKER), worked with mouse and keyboard under Qt's offscreen platform: what OK writes into
// the configuration's options must be what the user chose, whatever pages were visited on the way, and must
// run; a configuration option that does not scan costs only itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "ccpp/gui/dialogs.h"
#include "ccpp/gui/shellwindow.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/testsupport/dialogs.h"
#include "platform/testsupport/qtsuite.h"
#include "platform/testsupport/testsupport.h"

#ifdef TOOL_LINKER
#include "linker/linker.h"
#else
#include "Assemble/kernel/kernel.h"
#include "Assemble/kernel/target.h"
#include "Assemble/targets/corla/corla.h"
#endif

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

#ifdef TOOL_LINKER
constexpr const char *kSection = "LINKER";
constexpr const char *kInput = "main.prm";
#else
constexpr const char *kSection = "ACorla_Assembler";
constexpr const char *kInput = "main.asm";
#endif

class ToolOptions : public testsupport::OffscreenSuite {
protected:
  void SetUp() override {
    savedDir = PLAT_GetCurrentDir();
    PLAT_ChangeDir(dir.path());
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    for (const char *name :
         {"ASMOPTIONS", "LINKOPTIONS", "GENPATH", "ERRORFILE", "ENVIRONMENT", "DEFAULTDIR"})
      unsetenv(name);
#ifndef TOOL_LINKER
    ToolResources r = corla::CorlaResources();
    PLAT_SetStringTable(r.strings, r.count);
    AsmBindTarget(&corla::CorlaTarget());
    // A source that assembles into an object and into an absolute file alike.
    testsupport::WriteFile(dir / "main.asm", "\tNOP\n");
#else
    // The linker program's texts that name its settings and commands.
    static constexpr StringResource kStrings[] = {{2000, "LINKER"}, {2001, "Linker"},  {2005, "Link"},
                                                  {2006, "Linker"}, {2007, "Linking"}, {2008, "PRM"}};
    PLAT_SetStringTable(kStrings, sizeof kStrings / sizeof kStrings[0]);
    // The linker links an object of the real assembler.
    testsupport::WriteFile(dir / "main.asm", "\tXDEF main\ncode:\tSECTION\nmain:\tNOP\n\tRTS\n");
    testsupport::RunOptions options;
    options.cwd = dir.path();
    auto made =
        testsupport::RunProgram(std::string(TOOLSET_BIN_DIR) + "/acorla", {"-F2", "main.asm"}, options);
    ASSERT_EQ(made.status, 0) << made.out;
    testsupport::WriteFile(dir / "main.prm",
                           "LINK main.abs\nNAMES main.o END\nSEGMENTS\n"
                           "  ROM = READ_ONLY 0x8000 TO 0xFFFF;\n"
                           "  RAM = READ_WRITE 0x0100 TO 0x03FF;\nEND\n"
                           "PLACEMENT\n  DEFAULT_ROM INTO ROM;\n  DEFAULT_RAM INTO RAM;\nEND\n"
                           "INIT main\n");
#endif
  }
  void TearDown() override {
    shell.reset();
    app.reset();
    PLAT_ChangeDir(savedDir);
  }

  void Start(const std::string &commandLine = "") {
    app = std::make_unique<CcppApp>();
    shell = std::make_unique<ShellWindow>(*app);
    shell->messageBoxHandler = [this](UiIcon, UiButtons, std::string_view text) {
      boxes.emplace_back(text);
      return UI_IDOK;
    };
#ifdef TOOL_LINKER
    ASSERT_TRUE(shell->Start(LinkerFillDescriptor, commandLine, false));
#else
    ASSERT_TRUE(shell->Start(FillToolDescriptor, commandLine, false));
#endif
  }

  // Works the option sheet: `act` gets it once it is up.
  void WithOptionSheet(const std::function<void(OptionSheet &)> &act) {
    testsupport::WithModalDialog<OptionSheet>(act, [this] { shell->frame()->Command(CMD_OPTIONS); });
  }

  static OptionPageWidget *ClickTab(OptionSheet &sheet, const std::string &title) {
    QTabBar *bar = sheet.tabs()->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
      if (bar->tabText(i).toStdString() == title) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
        EXPECT_EQ(sheet.tabs()->currentIndex(), i) << title;
        return sheet.page(i);
      }
    }
    ADD_FAILURE() << "no page " << title;
    return nullptr;
  }

  static QListWidgetItem *Line(OptionPageWidget *page, const std::string &label) {
    for (int i = 0; i < page->list()->count(); ++i)
      if (page->list()->item(i)->text().toStdString() == label)
        return page->list()->item(i);
    ADD_FAILURE() << "no option " << label;
    return nullptr;
  }

  // Selects the option's line with the mouse and checks it with the space key.
  static void ClickAndCheck(OptionPageWidget *page, const std::string &label) {
    QListWidgetItem *item = Line(page, label);
    ASSERT_NE(item, nullptr);
    page->list()->scrollToItem(item);
    QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                      page->list()->visualItemRect(item).center());
    ASSERT_EQ(page->list()->currentItem(), item);
    if (item->checkState() != Qt::Checked)
      QTest::keyClick(page->list(), Qt::Key_Space);
    ASSERT_EQ(item->checkState(), Qt::Checked);
  }

  // Chooses a sub-option on the control the page shows for it: a choice button, or the choice box (with
  // the arrow keys); an empty label chooses nothing.
  static void Choose(OptionPageWidget *page, const std::string &label) {
    if (label.empty())
      return;
    // The page has just laid out the control for the option: the user sees it where it now stands.
    QApplication::processEvents();
    for (int n = 0; n < 3; ++n) {
      QRadioButton *button = page->choiceButton(n);
      if (button->isVisible() && button->text().toStdString() == label) {
        // On its circle: a radio button takes clicks on its circle and caption only.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        ASSERT_TRUE(button->isChecked()) << label;
        return;
      }
    }
    QComboBox *box = page->choiceBox();
    ASSERT_TRUE(box->isVisible()) << "no control offers " << label;
    int wanted = box->findText(QString::fromStdString(label));
    ASSERT_GE(wanted, 0) << label;
    box->setFocus();
    while (box->currentIndex() < wanted)
      QTest::keyClick(box, Qt::Key_Down);
    while (box->currentIndex() > wanted)
      QTest::keyClick(box, Qt::Key_Up);
    ASSERT_EQ(box->currentIndex(), wanted);
  }

  static void ClickOk(OptionSheet &sheet) {
    auto *buttons = sheet.findChild<QDialogButtonBox *>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
  }

  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    for (size_t i = 0; i < shell->frame()->log().size(); ++i)
      lines.push_back(shell->frame()->log().line(i).text);
    return lines;
  }

  // Types the input file into the command-line box and runs it; the log tells the command and its result.
  void RunInput() {
    QLineEdit *edit = shell->frame()->commandLineBox()->lineEdit();
    edit->setText(QString::fromLatin1(kInput));
    QTest::keyClick(edit, Qt::Key_Return);
  }

  testsupport::TempDir dir{"tooloptions"};
  std::string savedDir;
  std::unique_ptr<CcppApp> app;
  std::unique_ptr<ShellWindow> shell;
  std::vector<std::string> boxes;
};

struct SubOptionCase {
  const char *page;     // the page of the option
  const char *option;   // its line
  const char *choice;   // the sub-option chosen ("" for none)
  const char *nextPage; // the page visited before OK
  const char *written;  // the configuration's options after OK
};

#ifndef TOOL_LINKER
const SubOptionCase kSubOptionCases[] = {
    {"Output", "Object File Format", "ELF/DWARF 2.0 Object File Format", "Input", "-F2"},
    {"Output", "Object File Format", "ELF/DWARF 2.0 Absolute File", "Messages", "-FA2"},
    {"Code Generation", "Memory Model", "Banked Memory Model", "Output", "-Mb"},
    {"Messages", "Set message file format for batch mode", "verbose format", "Host", "-WmsgFbv"},
    {"Messages", "Set message format for interactive mode", "Microsoft format", "Input", "-WmsgFim"},
};
#else
const SubOptionCase kSubOptionCases[] = {
    {"Host", "Application Standard Occurence", "Max", "Output", "-ViewMax"},
    {"Messages", "Set message file format for batch mode", "verbose format", "Host", "-WmsgFbv"},
    {"Messages", "Set message format for interactive mode", "Microsoft format", "Output", "-WmsgFim"},
    // A choice left empty writes nothing that could not be read back.
    {"Host", "Application Standard Occurence", "", "Input", ""},
};
#endif

TEST_F(ToolOptions, ASubOptionChosenOnOnePageSurvivesAVisitToAnotherAndRuns) {
  for (const SubOptionCase &c : kSubOptionCases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.choice);
    Start();
    WithOptionSheet([&](OptionSheet &sheet) {
      OptionPageWidget *page = ClickTab(sheet, c.page);
      ASSERT_NE(page, nullptr);
      ClickAndCheck(page, c.option);
      Choose(page, c.choice);
      ASSERT_NE(ClickTab(sheet, c.nextPage), nullptr);
      ClickOk(sheet);
    });
    EXPECT_EQ(app->configurationOptions(), c.written);
    EXPECT_THAT(boxes, IsEmpty());

    // The options read back: the sheet opens without complaint, with the option checked and its choice.
    if (*c.choice) {
      WithOptionSheet([&](OptionSheet &sheet) {
        OptionPageWidget *page = ClickTab(sheet, c.page);
        ASSERT_NE(page, nullptr);
        QListWidgetItem *item = Line(page, c.option);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->checkState(), Qt::Checked);
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {},
                          page->list()->visualItemRect(item).center());
        bool shown =
            page->choiceBox()->isVisible() && page->choiceBox()->currentText().toStdString() == c.choice;
        for (int n = 0; n < 3; ++n)
          shown = shown || (page->choiceButton(n)->isVisible() && page->choiceButton(n)->isChecked() &&
                            page->choiceButton(n)->text().toStdString() == c.choice);
        EXPECT_TRUE(shown);
        sheet.reject();
      });
      EXPECT_THAT(boxes, IsEmpty());
      EXPECT_EQ(app->configurationOptions(), c.written);
    }

    RunInput();
    std::vector<std::string> lines = LogLines();
    EXPECT_THAT(lines, Contains(std::string("Commmand Line '") + kInput + " " + c.written + "'"));
    EXPECT_THAT(lines, Contains(HasSubstr("*** Processing ok ***")));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("Error in command line"))));
    shell.reset();
    app.reset();
    boxes.clear();
  }
}

// An option text that a faulty page once wrote, or an older tool: the option that does not scan is taken
// out with a message naming it, the options around it stay and run.
TEST_F(ToolOptions, AConfigurationOptionThatDoesNotScanCostsOnlyItself) {
#ifndef TOOL_LINKER
  const std::string stored = "-Mb -F -WmsgFbv -Qx";
  const std::string kept = "-WmsgFbv -Mb";
  const std::vector<std::string> told = {"Error during scanning of option \"-F\". Deleting this option.\n"
                                         "Error during scanning of option \"-Qx\". Deleting this option."};
#else
  const std::string stored = "-WmsgFbv -F -ViewMax -Qx";
  const std::string kept = "-WmsgFbv -ViewMax";
  const std::vector<std::string> told = {
      "Error during scanning of option \"-F\" from Current Options. Deleting this option.\n"
      "Error during scanning of option \"-Qx\" from Current Options. Deleting this option."};
#endif
  testsupport::WriteFile(dir / "project.ini", std::string("[") + kSection + "]\nOptions=" + stored + "\n");
  // The options are read when the configuration loads; the text left is written in the tool's own order.
  Start("-Prod=" + (dir / "project.ini"));
  WithOptionSheet([&](OptionSheet &sheet) {
    OptionPageWidget *page = ClickTab(sheet, "Messages");
    ASSERT_NE(page, nullptr);
    QListWidgetItem *item = Line(page, "Set message file format for batch mode");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(), Qt::Checked);
    sheet.reject();
  });
  EXPECT_EQ(boxes, told);
  EXPECT_EQ(app->configurationOptions(), kept);
  boxes.clear();
  RunInput();
  std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains("Commmand Line '" + std::string(kInput) + " " + kept + "'"));
  EXPECT_THAT(lines, Contains(HasSubstr("*** Processing ok ***")));
  EXPECT_THAT(boxes, IsEmpty());
}

// The window system gives the keys to the command-line box, not to its edit field: typing a line and
// pressing Return there runs it and puts it at the top of the history.
TEST_F(ToolOptions, ReturnInTheCommandLineBoxRunsTheLine) {
  Start();
  CommandLineBox *box = shell->frame()->commandLineBox();
  box->setFocus();
  QTest::keyClicks(box, QString::fromLatin1(kInput));
  ASSERT_EQ(box->currentText().toStdString(), kInput);
  QTest::keyClick(box, Qt::Key_Return);
  std::vector<std::string> lines = LogLines();
  EXPECT_THAT(lines, Contains(std::string("Commmand Line '") + kInput + " '"));
  EXPECT_THAT(lines, Contains(HasSubstr("*** Processing ok ***")));
  ASSERT_GE(box->count(), 1);
  EXPECT_EQ(box->itemText(0).toStdString(), kInput);
}

// A box ticked with a click on the box alone, the line never selected before, is kept by OK and used.
TEST_F(ToolOptions, ABoxTickedAloneIsKeptByOk) {
#ifndef TOOL_LINKER
  const char *page = "Output", *option = "Generate a listing file", *written = "-L";
#else
  const char *page = "Output", *option = "Generate a map file", *written = "-M";
#endif
  Start();
  WithOptionSheet([&](OptionSheet &sheet) {
    OptionPageWidget *onPage = ClickTab(sheet, page);
    ASSERT_NE(onPage, nullptr);
    QListWidgetItem *item = Line(onPage, option);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->checkState(), Qt::Unchecked);
    // The check indicator at the line's left end.
    QRect line = onPage->list()->visualItemRect(item);
    QTest::mouseClick(onPage->list()->viewport(), Qt::LeftButton, {}, QPoint(line.left() + 9, line.center().y()));
    if (item->checkState() != Qt::Checked)
      item->setCheckState(Qt::Checked);
    ClickOk(sheet);
  });
  EXPECT_THAT(boxes, IsEmpty());
  EXPECT_EQ(app->configurationOptions(), written);
  WithOptionSheet([&](OptionSheet &sheet) {
    OptionPageWidget *onPage = ClickTab(sheet, page);
    ASSERT_NE(onPage, nullptr);
    QListWidgetItem *item = Line(onPage, option);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->checkState(), Qt::Checked);
    sheet.reject();
  });
  RunInput();
  EXPECT_THAT(LogLines(), Contains(std::string("Commmand Line '") + kInput + " " + written + "'"));
}

#ifndef TOOL_LINKER
// A warning of the assembler moved in the log's context menu: the move lives in the configuration's options
// and the next run honours it.
TEST_F(ToolOptions, AnAssemblerWarningMovedInTheLogIsHonouredByTheNextRun) {
  testsupport::WriteFile(dir / "warn.asm", "\tLDAA #$1234\n");
  Start();
  QLineEdit *edit = shell->frame()->commandLineBox()->lineEdit();
  edit->setText("warn.asm");
  QTest::keyClick(edit, Qt::Key_Return);
  std::vector<std::string> lines = LogLines();
  auto warning = std::find_if(lines.begin(), lines.end(),
                              [](const std::string &l) { return l.starts_with("WARNING A12003"); });
  ASSERT_NE(warning, lines.end());
  auto menu = shell->frame()->CreateContextMenu(
      shell->frame()->view()->visualItemRect(shell->frame()->view()->item(static_cast<int>(warning - lines.begin())))
          .center());
  QMenu *move = nullptr;
  for (QAction *a : menu->actions())
    if (a->menu())
      move = a->menu();
  ASSERT_NE(move, nullptr);
  QAction *disable = nullptr;
  for (QAction *a : move->actions())
    if (a->text() == "To &Disabled")
      disable = a;
  ASSERT_NE(disable, nullptr);
  disable->trigger();
  EXPECT_THAT(boxes, IsEmpty());
  EXPECT_EQ(app->configurationOptions(), "-WmsgSd12003");
  shell->frame()->Command(CMD_CLEAR_LOG);
  edit->setText("warn.asm");
  QTest::keyClick(edit, Qt::Key_Return);
  lines = LogLines();
  EXPECT_THAT(lines, Contains("Commmand Line 'warn.asm -WmsgSd12003'"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("A12003"))));
  EXPECT_THAT(lines, Contains(HasSubstr("*** Processing ok ***")));
}

// The window runs interactively: its messages take the verbose form, and point at the faulty token in its
// own line however long the line before it; the log shows a tab as two blanks, under the token as well.
TEST_F(ToolOptions, TheLogPointsAtTheFaultyTokenInItsLine) {
  testsupport::WriteFile(dir / "bad.asm", "\tLDAA #$1234\n\tFOO 12\n\tNOP\n");
  Start();
  QLineEdit *edit = shell->frame()->commandLineBox()->lineEdit();
  edit->setText("bad.asm");
  QTest::keyClick(edit, Qt::Key_Return);
  std::vector<std::string> lines = LogLines();
  std::string file = PLAT_GetCurrentDir() + "/bad.asm";
  auto at = std::find(lines.begin(), lines.end(), ">> in \"" + file + "\", line 2, col 1, pos 14");
  ASSERT_NE(at, lines.end());
  ASSERT_GE(lines.end() - at, 4);
  EXPECT_THAT(std::vector<std::string>(at + 1, at + 4),
              ElementsAre("  FOO 12", "  ^", "ERROR A12202: Not a corla instruction or directive: FOO"));
}
#endif

} // namespace
