// The shared dialogs: their logic, and their Qt forms on the offscreen platform (screenshots go to the
// build's screenshots folder).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

#include <cstdlib>
#include <string>
#include <vector>

#include "debugger/base/dialogs.h"
#include "debugger/base/helpids.h"
#include "debugger/base/heaps.h"
#include "debugger/base/uiservice.h"

namespace {

// Checks the shared dialogs at two levels: the logic objects are called directly, and the Qt forms
// built from them are driven by finding widgets by object name and clicking them. The fixture
// installs a message box hook that records each box in a file-level list, so a test reads back
// what the user would have seen. Progress tests replace the clock with a variable they set by
// hand, which makes the time estimates exact. The shared progress dialog, the hooks, the headless
// setting and AUTOTEST are process-wide, so the fixture puts them back around each test.
struct Box {
  std::string text, title;
  unsigned flags;
};
// Filled by the hook in SetUp. Tests clear it before a call whose boxes they count.
std::vector<Box> boxes;

class DialogsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for its whole life, so they must be static
    // rather than locals of this function.
    static int argc = 1;
    static char name[] = "dialogs_tests";
    static char *argv[] = {name, nullptr};
    // Must come before the QApplication is built, because Qt picks its platform plug-in in that
    // constructor.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt allows one application object per process, so an existing one is reused.
    if (!QApplication::instance())
      new QApplication(argc, argv);
  }
  void SetUp() override {
    boxes.clear();
    WN_UiHooks hooks;
    hooks.messageBox = [](const char *text, const char *title, unsigned flags) -> int {
      boxes.push_back({text, title, flags});
      // This answer is what DB_Message hands back to its caller in the tests below.
      return IDOK;
    };
    WN_InstallUiHooks(hooks);
    WN_SetHeadless(0); // the forms are made; the offscreen platform shows them nowhere
    // SharedLoadProgress leaves AUTOTEST set, and with it no progress dialog opens. Clearing it
    // here keeps the tests independent of their order.
    unsetenv("AUTOTEST");
  }
  void TearDown() override {
    // A failed ASSERT can leave a test with the shared dialog still open, which would make the
    // next create call answer 0.
    DLG_CloseLoadProgress();
    WN_InstallUiHooks(WN_UiHooks{});
    WN_SetHeadless(-1);
  }
  static void Screenshot(QWidget *form, const char *name) {
    // The form may never have been shown, so it is given its layout size before it is grabbed.
    form->adjustSize();
    QDir().mkpath(SCREENSHOT_DIR);
    EXPECT_TRUE(form->grab().save(QString(SCREENSHOT_DIR) + "/" + name));
  }
};

TEST_F(DialogsTest, MessageIconsComeFromTheFirstCharacter) {
  struct Case {
    const char *format;
    const char *argument;
    const char *text;
    unsigned icon;
  };
  // A leading *, ! or ? picks the icon and is dropped from the text; any other first character
  // stays and means an error. The percent signs in the second argument must come through
  // unchanged, so the finished text may not be used as a format again.
  const Case cases[] = {
      {"*%s loaded", "demo.abs", "demo.abs loaded", MB_ICONINFORMATION},
      {"!%s", "100% sure %s %n", "100% sure %s %n", MB_ICONEXCLAMATION},
      {"?Save %s?", "it", "Save it?", MB_ICONQUESTION},
      {"Cannot open %s", "x.abs", "Cannot open x.abs", MB_ICONERROR},
  };
  for (const Case &c : cases) {
    boxes.clear();
    EXPECT_EQ(DB_Message(c.format, c.argument), IDOK);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].flags, MB_OK | c.icon);
  }
  // 5000 characters are cut to 2047, which leaves room for a terminating zero in 2048 bytes.
  std::string longText(5000, 'y');
  boxes.clear();
  DB_Message("%s", longText.c_str());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.size(), 2047u);
}

TEST_F(DialogsTest, SelectionSortsAndCancelsWithoutAChoice) {
  // Static so that the lambda can reach it without a capture; cleared because it outlives one run
  // of the test.
  static std::vector<std::string> infos;
  infos.clear();
  DLG_Selection dialog(nullptr, "Choose a module", std::vector<std::string>{"util.c", "main.c", "start.asm"},
                       [](const char *entry, DLG_Selection *) { infos.push_back(entry); });
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.Entries(), (std::vector<std::string>{"main.c", "start.asm", "util.c"}));
  EXPECT_EQ(dialog.SelectedItem(), nullptr);
  EXPECT_EQ(dialog.OnOK(), IDCANCEL);
  // The dialog's help id maps back to its topic in the application's help file.
  uint32_t topic = 0;
  std::string helpFile;
  EXPECT_EQ(PHELP_MapHelpID(uint32_t(dialog.HelpId()), &topic, &helpFile), 1);
  EXPECT_EQ(topic, uint32_t(DLG_TOPIC_SELECTION));
  EXPECT_EQ(helpFile, PHELP_ApplicationHelpFile());

  QDialog *form = DLG_SelectionForm(dialog);
  ASSERT_NE(form, nullptr);
  // Widgets carry their control number as object name: 1000 is the list, 1 is OK and 4 is the
  // information button.
  auto *list = form->findChild<QListWidget *>("1000");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->item(0)->text(), "main.c");
  form->findChild<QPushButton *>("1")->click(); // OK with nothing chosen
  EXPECT_EQ(form->result(), QDialog::Rejected);
  // Rows follow the sorted order, so row 2 is util.c although it was given first.
  list->setCurrentRow(2);
  EXPECT_STREQ(dialog.SelectedItem(), "util.c");
  form->findChild<QPushButton *>("4")->click();
  EXPECT_EQ(infos, std::vector<std::string>{"util.c"});
  Screenshot(form, "selection.png");
  form->findChild<QPushButton *>("1")->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // The form goes before the dialog object it was built from, which lives on the stack.
  delete form;

  // From a list of the list family, without an information callback; headless runs cancel.
  L_Desc *texts = L_Create(nullptr);
  // The elements are string literals, so nothing may write to them or free them.
  L_InsertData(texts, L_END, nullptr, const_cast<char *>("b"));
  L_InsertData(texts, L_END, nullptr, const_cast<char *>("a"));
  DLG_Selection fromList(nullptr, "t", texts, nullptr);
  // The list is freed before OnInitDialog runs, so the dialog must have taken its entries in the
  // constructor.
  L_FreeList(&texts, nullptr);
  fromList.OnInitDialog();
  EXPECT_EQ(fromList.Entries(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(fromList.InfoEnabled());
  WN_SetHeadless(1);
  EXPECT_EQ(fromList.DoModal(), IDCANCEL);
  EXPECT_EQ(fromList.SelectedItem(), nullptr);
}

// Time in milliseconds as the progress dialog sees it. Set it before SetPos, since that call reads
// the clock.
uint32_t now = 0;
uint32_t FakeClock() { return now; }

TEST_F(DialogsTest, ProgressScalesAndEstimates) {
  DLG_Progress dialog("Load");
  dialog.SetClock(FakeClock);
  now = 1000;
  // Create still answers 1 when headless, but no form is shown; the arithmetic works without one.
  WN_SetHeadless(1);
  ASSERT_EQ(dialog.Create(nullptr), 1);
  EXPECT_FALSE(dialog.Shown());
  dialog.SetRange(0, 1000000);
  // Positions are divided by the scale to keep the range small: 1000000 / 16 = 62500.
  EXPECT_EQ(dialog.Scale(), 16);
  EXPECT_EQ(dialog.High(), 62500);
  now = 1100;
  dialog.SetPos(100000);
  EXPECT_EQ(dialog.PercentText(), "10%");
  now = 1200;
  dialog.SetPos(200000); // within 250 ms of the last update
  EXPECT_EQ(dialog.PercentText(), "10%");
  // The position is stored even while the text is held back: 200000 / 16 = 12500.
  EXPECT_EQ(dialog.Position(), 12500);
  struct Step {
    uint32_t at;
    int32_t position;
    const char *text;
  };
  // The steps depend on their order, each coming more than 250 ms after the one before. In the
  // first, 500000 / 16 = 31250 and r is 3, yet 4 seconds are shown: the text adds one, so r = 0
  // reads as 1 second. The second step moves backwards, which is allowed.
  const Step steps[] = {
      {4000, 500000, "50% (remaining 4 Seconds)"},    // e 3 s, r = 3 * 62500 / 31250 - 3
      {201000, 100000, "10% (remaining 30 Minutes)"}, // e 200 s, r = 1800, (1800 + 31) / 60
      {204000, 1000000, "100% (remaining 1 Second)"}, // r = 0
      {204500, 0, "0%"},
  };
  for (const Step &s : steps) {
    now = s.at;
    dialog.SetPos(s.position);
    EXPECT_EQ(dialog.PercentText(), s.text);
  }
  now = 204800;
  dialog.SetPos(1000000);
  EXPECT_EQ(dialog.Label().substr(0, 23), "Loading 1000000 bytes (");
  DLG_Progress percent(nullptr);
  percent.SetRange(0, 100);
  percent.SetPos(42);
  EXPECT_EQ(percent.PercentText(), "42%");
  // A cancel is remembered until it is asked for once; reading it clears it.
  percent.OnCancel();
  EXPECT_EQ(percent.CheckCancelButton(), 1);
  EXPECT_EQ(percent.CheckCancelButton(), 0);
}

TEST_F(DialogsTest, SharedLoadProgress) {
  // A load of 1000 bytes opens no dialog but still answers 1, and so does setting its progress, so
  // a loader needs no special case for small files.
  EXPECT_EQ(DLG_CreateLoadProgressDlg("Load", 1000), 1);
  EXPECT_EQ(DLG_OpenProgress(), nullptr);
  EXPECT_EQ(DLG_SetLoadProgress(10), 1);
  EXPECT_EQ(DLG_CreateLoadProgressDlg("Load", 10 * 1024 * 1024), 1);
  DLG_Progress *open = DLG_OpenProgress();
  ASSERT_NE(open, nullptr);
  // 10485760 / 164 gives a bar maximum of 63937, and half the load gives 31968.
  EXPECT_EQ(open->Scale(), 164);
  EXPECT_EQ(open->Label(), "Loading 10485760 bytes ...");
  ASSERT_TRUE(open->Shown());
  auto *bar = open->Form()->findChild<QProgressBar *>("1003");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), 10485760 / 164);
  // While one dialog is open a second is refused, whichever function asks for it and whatever the
  // size.
  EXPECT_EQ(DLG_CreateLoadProgressDlg("Load", 5000), 0);
  EXPECT_EQ(DLG_CreateProgressDlg("Other", "x"), 0);
  EXPECT_EQ(DLG_SetLoadProgress(5 * 1024 * 1024), 1);
  EXPECT_EQ(bar->value(), 5 * 1024 * 1024 / 164);
  Screenshot(open->Form(), "progress.png");
  open->Form()->findChild<QPushButton *>("2")->click();
  // Answer 0 tells the loader to stop. It is given once per click, so the next call answers 1
  // again.
  EXPECT_EQ(DLG_SetLoadProgress(6 * 1024 * 1024), 0); // cancelled
  EXPECT_EQ(DLG_SetLoadProgress(6 * 1024 * 1024), 1);
  EXPECT_EQ(DLG_CloseLoadProgress(), 1);
  EXPECT_EQ(DLG_OpenProgress(), nullptr);

  // With no dialog open, setting the label does nothing and still answers 1.
  EXPECT_EQ(DLG_SetProgressLabel("none", 5), 1);
  EXPECT_EQ(DLG_CreateProgressDlg("Transfer", "Sending"), 1);
  EXPECT_EQ(DLG_SetProgressLabel("Still sending", 50), 1);
  EXPECT_EQ(DLG_OpenProgress()->Label(), "Still sending");
  EXPECT_EQ(DLG_OpenProgress()->PercentText(), "50%");
  DLG_CloseLoadProgress();

  setenv("AUTOTEST", "ON", 1);
  EXPECT_EQ(DLG_CreateLoadProgressDlg("Load", 10 * 1024 * 1024), 1);
  EXPECT_EQ(DLG_OpenProgress(), nullptr);
  EXPECT_EQ(DLG_SetLoadProgress(1), 1);
}

TEST_F(DialogsTest, AddressEntryInHexAndAsAnExpression) {
  DLG_ShowAddress dialog(nullptr, "Show Address", "Address:", "(hex)", DSC_Expression, "Hex Format");
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.Caption(), "Show Address");
  EXPECT_FALSE(dialog.ValueLabelVisible());
  EXPECT_TRUE(dialog.CheckVisible());
  // The value label belongs to hexadecimal mode: it appears with the check and is hidden without
  // it.
  dialog.OnCheck(true);
  EXPECT_EQ(dialog.ValueLabel(), "(hex)");
  dialog.OnCheck(false);
  EXPECT_FALSE(dialog.ValueLabelVisible());
  struct Case {
    const char *text;
    int answer;
    uint32_t value;
    const char *box;
  };
  // Each case in hexadecimal mode (the value read) or expression mode (the value evaluated).
  const Case hexCases[] = {
      {"1fFf", IDOK, 8191, nullptr},
      {"0x10", 0, 0, "Not a hexadecimal"},
      {"", 0, 0, "Please, enter a hexadecimal number"},
      {"123456789", IDOK, 0x23456789, nullptr}, // wraps around 32 bits
  };
  // The whole text must be one expression, so the 3 left over in "2 3" is an error just as the
  // missing operand in "2+" is.
  const Case expressions[] = {
      {"2+3*4", IDOK, 14, nullptr},
      {"2+", 0, 0, "Error in expression."},
      {"2 3", 0, 0, "Error in expression."},
      {"", 0, 0, "Please, enter a value"},
  };
  for (bool hexMode : {true, false}) {
    dialog.OnCheck(hexMode);
    // The two arrays differ in length and thus in type, so both are copied into vectors to give
    // the conditional one type.
    for (const Case &c : hexMode ? std::vector<Case>(std::begin(hexCases), std::end(hexCases))
                                 : std::vector<Case>(std::begin(expressions), std::end(expressions))) {
      boxes.clear();
      dialog.text = c.text;
      EXPECT_EQ(dialog.OnOK(), c.answer) << c.text;
      if (c.box) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.box);
        EXPECT_EQ(boxes[0].title, "ERROR");
      } else {
        // Each mode leaves its result in a field of its own: hexValue for hexadecimal, value for
        // an expression.
        EXPECT_EQ(hexMode ? dialog.hexValue : uint32_t(dialog.value.lval), c.value);
      }
    }
  }

  // The form: the check box follows the hex flag, OK reads the edit field.
  dialog.text = "c000";
  QDialog *form = DLG_ShowAddressForm(dialog);
  ASSERT_NE(form, nullptr);
  auto *check = form->findChild<QCheckBox *>("1025");
  ASSERT_NE(check, nullptr);
  // setChecked emits toggled but not clicked, so the form has to follow the state of the box
  // rather than the mouse click.
  check->setChecked(true);
  EXPECT_EQ(dialog.hex, 1);
  EXPECT_EQ(form->findChild<QLabel *>("1002")->text(), "(hex)");
  Screenshot(form, "address.png");
  form->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(form->result(), QDialog::Accepted);
  EXPECT_EQ(dialog.hexValue, 0xC000u);
  delete form;

  DLG_ShowAddress plain(nullptr, nullptr);
  plain.OnInitDialog();
  EXPECT_EQ(plain.Caption(), "Address");
  EXPECT_FALSE(plain.CheckVisible());
  // With no evaluator the text is accepted as it is, and with no caption the dialog calls itself
  // "Address".
  plain.text = "anything";
  EXPECT_EQ(plain.OnOK(), IDOK); // no evaluator
}

} // namespace
