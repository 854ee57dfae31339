// The Qt forms over the models: the property sheet's pages, the New Tool edit and the Configuration
// dialog's summary, driven through their widgets offscreen.
#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "qtapp.h"
#include "shell/dialogs.h"
#include "shelltest.h"

namespace {

// Qt allows no widget before the application object exists, so App() runs in SetUp, after the base
// fixture's own setup and ahead of every test body.
class ShellForms : public ShellTest {
protected:
  void SetUp() override {
    ShellTest::SetUp();
    App();
  }
  // Looks a widget up by its object name, also inside nested pages. The expected names are
  // therefore part of the forms' contract: renaming one there breaks these tests, and the failure
  // prints the name that was not found.
  template <class W> W *Child(QWidget &parent, const char *name) {
    W *w = parent.findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // click() runs the connected slots before it returns, so the dialog's result can be read on the
  // next line without an event loop.
  static void PressOk(QWidget &dialog) {
    dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  }
  FakeUi ui;
};

TEST_F(ShellForms, TheSheetSwitchesEditorsKeepsTypedPathsAndHandsEverythingBack) {
  ShellConfig config;
  config.projectDir = tmp.path();
  config.projectName = "P";
  config.editorFile = "p.wpj";
  config.editorExe = "/usr/bin/we";
  config.SetPath(PATH_LIB, std::string("/l"));
  config.AddTool("LINKER", std::string("linker x.prm"));
  CurrentConf sheet;
  sheet.caption = "Current Configuration";
  // Data makes a round trip: Fill takes it from the config into the sheet, the form edits the
  // sheet, OK hands the widgets' state back, and TakeBack copies it into the config.
  sheet.Fill(config, EDITOR_WINEDIT);
  PropertySheet form(sheet, ui, nullptr);
  EXPECT_EQ(form.windowTitle(), "Current Configuration");

  auto *editor = Child<QComboBox>(form, "editor");
  auto *file = Child<QLineEdit>(form, "projectFile");
  EXPECT_EQ(editor->currentText(), "WinEdit");
  EXPECT_EQ(file->text(), "p.wpj");
  // Selecting by text emits the same change signals as a user's choice. Notepad has no project
  // file, so that field is emptied and disabled, while the executable typed for the former editor
  // is kept.
  editor->setCurrentText("Notepad");
  EXPECT_EQ(file->text(), "");
  EXPECT_FALSE(file->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(form, "options")->text(), "%f");
  EXPECT_EQ(Child<QLineEdit>(form, "executable")->text(), "/usr/bin/we");

  auto *kind = Child<QComboBox>(form, "pathKind");
  auto *paths = Child<QPlainTextEdit>(form, "pathText");
  EXPECT_EQ(kind->currentText(), "General Path");
  paths->setPlainText("/typed/a\n/typed/b");
  // setPlainText clears the document's modified flag, unlike real typing, so the flag is set by
  // hand to make the text count as the user's.
  paths->document()->setModified(true);
  // One edit serves every kind of path, so leaving a kind must store its text before the next one
  // is loaded. Going to Library and back shows whether the typed lines were kept.
  kind->setCurrentText("Library");
  EXPECT_EQ(paths->toPlainText(), "/l");
  kind->setCurrentText("General Path");
  EXPECT_EQ(paths->toPlainText(), "/typed/a\n/typed/b");

  auto *tools = Child<QListWidget>(form, "tools");
  ASSERT_EQ(tools->count(), 1);
  EXPECT_EQ(Child<QLineEdit>(form, "toolExecutable")->text(), "linker x.prm");
  Child<QPushButton>(form, "deleteTool")->click();
  EXPECT_EQ(tools->count(), 0);
  EXPECT_EQ(Child<QLineEdit>(form, "toolExecutable")->text(), "");

  PressOk(form);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  int kindBack = -1;
  sheet.TakeBack(config, kindBack);
  EXPECT_EQ(kindBack, EDITOR_NOTEPAD);
  EXPECT_EQ(config.editorFile, "");
  // The line break between the entries becomes a carriage return and line feed. The typed text had
  // no break at its end, so none is added.
  EXPECT_EQ(config.paths[PATH_GEN], "/typed/a\r\n/typed/b");
  EXPECT_EQ(config.ToolCount(), 0);
  // Only the pages that were touched may be marked, since the controller decides by these flags
  // what has to be saved.
  EXPECT_TRUE(sheet.editor.changed && sheet.paths.changed && sheet.tools.builtInChanged);
  EXPECT_FALSE(sheet.project.changed || sheet.additional.changed);
}

TEST_F(ShellForms, TheNewToolEditShowsUpperCaseAndBeepsAtOtherKeys) {
  uint32_t beeps = PLAT_BeepCount();
  // RunNewToolDialog blocks until the box closes, so the typing is queued first and runs from the
  // box's own event loop, when it is the active modal widget.
  QTimer::singleShot(0, [] {
    QWidget *dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->findChild<QLineEdit *>("toolName");
    // The "-" is refused with the one expected beep, leaving CC1. Backspace takes the 1 away
    // without a beep and the last key puts it back.
    QTest::keyClicks(edit, "cc-1");
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "1");
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  });
  std::optional<std::string> name = RunNewToolDialog(ui, nullptr);
  EXPECT_EQ(name, "CC1");
  EXPECT_EQ(PLAT_BeepCount(), beeps + 1);
}

// Return in the edit is the OK button and Escape the Cancel button; neither beeps.
TEST_F(ShellForms, TheNewToolBoxTakesReturnAsOkAndEscapeAsCancel) {
  struct Case {
    Qt::Key key;
    std::optional<std::string> name;
  } cases[] = {{Qt::Key_Return, "CC1"}, {Qt::Key_Enter, "CC1"}, {Qt::Key_Escape, std::nullopt}};
  for (const Case &c : cases) {
    uint32_t beeps = PLAT_BeepCount();
    QTimer::singleShot(0, [&c] {
      QWidget *dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      auto *edit = dialog->findChild<QLineEdit *>("toolName");
      QTest::keyClicks(edit, "cc1");
      QTest::keyClick(edit, c.key);
      // If the key did not close the box, RunNewToolDialog would never return. Closing it here
      // turns a hang into a failure.
      if (QApplication::activeModalWidget() == dialog) {
        ADD_FAILURE() << "the box is still open after the key " << c.key;
        dialog->close();
      }
    });
    EXPECT_EQ(RunNewToolDialog(ui, nullptr), c.name) << c.key;
    EXPECT_EQ(PLAT_BeepCount(), beeps) << c.key;
  }
}

// OK or Return on an empty name adds no tool without a name (which the project file kept as a key without a
// name, hiding every tool after it at the next start): the box beeps and stays open for a name.
TEST_F(ShellForms, TheNewToolBoxWantsAName) {
  uint32_t beeps = PLAT_BeepCount();
  QTimer::singleShot(0, [] {
    QWidget *dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    auto *edit = dialog->findChild<QLineEdit *>("toolName");
    // Return and the OK button are each tried on the empty edit, which accounts for the two beeps;
    // the Return after "asm" must add none.
    QTest::keyClick(edit, Qt::Key_Return);
    dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    // Once the box has closed there is nothing left to type into, so the rest is skipped.
    if (QApplication::activeModalWidget() != dialog) {
      ADD_FAILURE() << "the box closed without a name";
      return;
    }
    QTest::keyClicks(edit, "asm");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  EXPECT_EQ(RunNewToolDialog(ui, nullptr), "ASM");
  EXPECT_EQ(PLAT_BeepCount(), beeps + 2);
}

TEST_F(ShellForms, TheConfigurationDialogShowsTheSummaryWithoutAProject) {
  // The controller needs dialogs to be constructed, but this test opens none; both answer as
  // cancelled.
  class NoDialogs : public ConfigDialogs {
    bool RunProjectDir(ProjectDirModel &) override { return false; }
    bool RunSheet(CurrentConf &) override { return false; }
  } dialogs;
  ConfigurationController controller(ShellConfig(), ui, dialogs);
  ConfigurationDialog form(controller, ui, nullptr);
  EXPECT_EQ(Child<QLabel>(form, "value1")->text(), "no project directory has been selected");
  EXPECT_EQ(Child<QLabel>(form, "value0")->text(), "---");
  EXPECT_FALSE(Child<QPushButton>(form, "change")->isEnabled());
  // The request goes through ui, which records the topic number, so exactly one help call can be
  // checked without a viewer.
  form.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Help)->click();
  EXPECT_EQ(ui.helps, std::vector<int>{9});
}

} // namespace
