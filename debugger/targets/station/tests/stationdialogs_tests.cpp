// The station dialogs: their rules (rate lists, selections, filters, value mappings) and their forms,
// shown offscreen with their controls.
#include "setupfake.h"

#include "debugger/targets/station/stationdialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using testing::ElementsAre;

namespace stationtest {
namespace {

using kobrin::CommunicationDialog;

// The application is created at most once, on the first call. If one already exists by then, the
// static pointer is set to null and stays null, so a null result does not mean that no application
// exists; SetUp below therefore also asks QApplication::instance().
QApplication *App() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so these have to
  // outlive the call.
  static int argc = 1;
  static char name[] = "kobrin_setup_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  return app;
}

TEST(StationDialogs, CommunicationRatesByStationKind) {
  EXPECT_THAT(CommunicationDialog::Rates(kobrin::STATION_PRYDE),
              ElementsAre("1200", "9600", "19200", "38400", "57600", "115200"));
  EXPECT_THAT(CommunicationDialog::Rates(kobrin::STATION_SOLVO),
              ElementsAre("1200", "2400", "4800", "9600", "19200", "28800", "38400", "57600"));
  // For the remaining kinds just the number of rates is checked; STATION_NONE gets as many as
  // STATION_FENNICKC.
  EXPECT_EQ(CommunicationDialog::Rates(kobrin::STATION_FENNICKC).size(), 9u);
  EXPECT_EQ(CommunicationDialog::Rates(kobrin::STATION_NONE).size(), 9u);
}

TEST(StationDialogs, CommunicationSelectionAndResult) {
  struct Case {
    int kind;
    uint32_t baud;
    const char *shown;
  };
  // A listed rate selects itself and an unlisted one falls back to 9600, but 0 selects 1200. The
  // list of the station's own kind decides: 115200 is kept for FENNICKC, while SOLVO, whose list
  // ends at 57600, shows 9600.
  const Case cases[] = {
      {kobrin::STATION_SOLVO, 38400, "38400"}, {kobrin::STATION_SOLVO, 1234, "9600"},
      {kobrin::STATION_SOLVO, 0, "1200"},      {kobrin::STATION_PRYDE, 2400, "9600"},
      {kobrin::STATION_SOLVO, 115200, "9600"}, {kobrin::STATION_FENNICKC, 115200, "115200"},
  };
  for (const Case &c : cases) {
    CommunicationDialog d(c.kind, "COM1", c.baud, false, false);
    EXPECT_EQ(d.rates[static_cast<size_t>(d.selected)], c.shown) << c.baud;
  }
  // The last argument fixes the device: its field can't be edited and the button reads OK instead
  // of Connect.
  CommunicationDialog d(kobrin::STATION_SOLVO, "COM2", 19200, true, true);
  EXPECT_FALSE(d.DeviceEditable());
  EXPECT_STREQ(d.DefaultButtonText(), "OK");
  EXPECT_EQ(d.SelectedRate(), 19200u);
  // The SOLVO list has eight rates, so index 99 points at none; the answer is 9600 rather than a
  // read past the end. Text that is no number gives the same rate.
  d.selected = 99;
  EXPECT_EQ(d.SelectedRate(), 9600u);
  EXPECT_EQ(CommunicationDialog::RateOf("abc"), 9600u);
  EXPECT_STREQ(CommunicationDialog(kobrin::STATION_NONE, "", 9600, false, false).DefaultButtonText(),
               "Connect");
}

TEST(StationDialogs, KeyFilters) {
  for (int key : std::initializer_list<int>{'0', '5', '9', kobrin::kBackspace})
    EXPECT_TRUE(kobrin::DigitFilter(key)) << key;
  // Codes beyond one byte, such as 300, must be refused too, and 0x7F does not count as Backspace.
  for (int key : std::initializer_list<int>{'a', 'F', ' ', '-', '.', 0x7F, 300})
    EXPECT_FALSE(kobrin::DigitFilter(key)) << key;
  for (int key : std::initializer_list<int>{'0', '9', 'a', 'f', 'A', 'F', kobrin::kBackspace})
    EXPECT_TRUE(kobrin::HexFilter(key)) << key;
  for (int key : std::initializer_list<int>{'g', 'G', 'x', ' ', 300, -1})
    EXPECT_FALSE(kobrin::HexFilter(key)) << key;
}

TEST(StationDialogs, McuSpeedEditTakesDigitsOnly) {
  static uint32_t searched = 0;
  // The search function is a lambda without captures, so the variable it sets has to be static.
  kobrin::McuSpeedDialog d(8000000, true, [] { return searched = 4000000; });
  EXPECT_EQ(d.text, "8000000");
  EXPECT_FALSE(d.Type('a'));
  EXPECT_EQ(d.text, "8000000");
  EXPECT_TRUE(d.Type(kobrin::kBackspace));
  EXPECT_TRUE(d.Type('1'));
  // Backspace cuts "8000000" to "800000" and the typed 1 makes it "8000001"; the refused letter
  // left no trace.
  EXPECT_EQ(d.Speed(), 8000001u);
  // Setting the text directly goes around the filter in Type, so Speed has to cope with letters:
  // it reads the leading digits and stops at the first other character.
  d.text = "123abc";
  EXPECT_EQ(d.Speed(), 123u);
  d.OnSearch();
  EXPECT_EQ(d.Speed(), 4000000u);
  EXPECT_TRUE(d.CanSearch());
  EXPECT_FALSE(kobrin::McuSpeedDialog(1, false, nullptr).CanSearch());
}

TEST(StationDialogs, McuSelectionPreselectsAndKeepsBothListsInStep) {
  kobrin::McuSelectionDialog d({{"ALPHA", "0x3C4"}, {"BETA", "0x102"}, {"GAMMA", "0x0A0"}}, 0x102);
  EXPECT_EQ(d.selected, 1);
  d.Choose(2);
  // The id is read from the entry's text as hexadecimal, so "0x0A0" gives 0xA0.
  EXPECT_EQ(d.SelectedId(), 0xA0);
  // There are three entries, so 7 is out of range and the earlier choice stays.
  d.Choose(7);
  EXPECT_EQ(d.selected, 2);
  // Id texts that are no numbers: the first entry.
  kobrin::McuSelectionDialog bad({{"ALPHA", "none"}, {"BETA", "zz"}}, 0);
  EXPECT_EQ(bad.selected, 0);
  // Through the MCU choice's entries ("name id"); an empty list shows nothing.
  static int shown = 0;
  // The hook stands in for the shown dialog: it gets the filled dialog object, and its return
  // value of 1 counts as confirmed. The entry "MC 68 B 0x102" must be split at its last space,
  // because the name itself contains spaces.
  kobrin::DialogHooks().selectMcu = [](kobrin::McuSelectionDialog &dialog) {
    ++shown;
    EXPECT_EQ(dialog.entries[1].first, "MC 68 B");
    dialog.Choose(1);
    return 1;
  };
  uint16_t id = 0x3C4;
  EXPECT_TRUE(kobrin::RunMcuSelection({"A1 0x3C4", "MC 68 B 0x102"}, &id));
  EXPECT_EQ(id, 0x102);
  EXPECT_FALSE(kobrin::RunMcuSelection({}, &id));
  // The count is still 1, so the empty list was answered without calling the hook.
  EXPECT_EQ(shown, 1);
  // The hooks are shared by all tests, so they are put back to their defaults here.
  kobrin::DialogHooks() = kobrin::StationDialogHooks();
}

TEST(StationDialogs, TargetSignalsValues) {
  struct Case {
    uint32_t clock;
    int position;
  };
  // Clock values and button positions differ at the end of the range: 7 sits at position 5, and
  // Result has to turn position 5 back into 7. The values 0, 2 and 4 are their own positions.
  for (Case c : {Case{0, 0}, Case{4, 4}, Case{7, 5}, Case{2, 2}}) {
    kobrin::TargetSignalsDialog d({c.clock, 1, 2, true});
    EXPECT_EQ(d.clockPosition, c.position);
    EXPECT_TRUE(d.resetIn);
    EXPECT_TRUE(d.resetOut);
    kobrin::TargetSignalsValues v = d.Result();
    EXPECT_EQ(v.clock, c.clock);
    EXPECT_EQ(v.resetIn, 1u);
    EXPECT_EQ(v.resetOut, 2u);
    EXPECT_TRUE(v.saveAndReload);
  }
  // Reset out counts as on with the value 2; a 1 leaves it off and comes back from Result as 0.
  kobrin::TargetSignalsDialog off({0, 0, 1, false});
  EXPECT_FALSE(off.resetIn);
  EXPECT_FALSE(off.resetOut);
  EXPECT_EQ(off.Result().resetOut, 0u);
}

TEST(StationDialogs, MemoryDefinitionChoice) {
  kobrin::MemoryDefinitionDialog d({"ONE", "TWO"}, 0x3C4);
  EXPECT_EQ(d.label, "MCUId: 0x3C4");
  EXPECT_EQ(d.selected, 0);
  kobrin::DialogHooks().memoryDefinition = [](kobrin::MemoryDefinitionDialog &dialog) {
    dialog.selected = 1;
    return 1;
  };
  EXPECT_EQ(kobrin::ChooseMemoryDefinition({"ONE", "TWO"}, 0x3C4), 1);
  // An answer of 0 means cancelled. The result is then -1, since 0 is a valid index, that of the
  // first definition.
  kobrin::DialogHooks().memoryDefinition = [](kobrin::MemoryDefinitionDialog &) { return 0; };
  EXPECT_EQ(kobrin::ChooseMemoryDefinition({"ONE", "TWO"}, 0x3C4), -1);
  kobrin::DialogHooks() = kobrin::StationDialogHooks();
  // Without a display every dialog answers as cancelled.
  EXPECT_EQ(kobrin::ChooseMemoryDefinition({"ONE"}, 1), -1);
}

// ---- The forms, offscreen ----

class StationForms : public SetupFixture {
protected:
  void SetUp() override {
    SetupFixture::SetUp();
    ASSERT_TRUE(App() || QApplication::instance());
  }
  // Controls are found by their object names, which are the control numbers as text. The check is
  // an EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
  template <class W> W *Child(QDialog *form, const char *name) {
    W *w = form->findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Screenshot(QDialog *form, const char *name) {
    form->show();
    // Pending layout and paint events are handled before the picture is taken.
    QApplication::processEvents();
    std::filesystem::create_directories(SCREENSHOT_DIR);
    EXPECT_TRUE(form->grab().save(QString(SCREENSHOT_DIR) + "/" + name));
  }
};

TEST_F(StationForms, CommunicationFormListsTheRatesOfTheStation) {
  CommunicationDialog pryde(kobrin::STATION_PRYDE, "192.168.1.20:4001", 57600, true, false);
  QDialog *form = kobrin::CommunicationForm(pryde);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Communication Device Specification");
  EXPECT_EQ(Child<QComboBox>(form, "1003")->count(), 6);
  EXPECT_EQ(Child<QComboBox>(form, "1003")->currentText(), "57600");
  EXPECT_TRUE(Child<QCheckBox>(form, "1005")->isChecked());
  EXPECT_TRUE(Child<QLineEdit>(form, "1000")->isEnabled());
  EXPECT_EQ(Child<QPushButton>(form, "1")->text(), "Connect");
  // Looking the button up is the whole check: Child reports a failure if it does not exist.
  Child<QPushButton>(form, "57670");
  Screenshot(form, "kobrin_dialog30.png");
  // The user picks another rate and confirms.
  Child<QComboBox>(form, "1003")->setCurrentIndex(1);
  Child<QLineEdit>(form, "1000")->setText("COM3");
  // The choices are read from the dialog object after the form is accepted: index 1 of the PRYDE
  // rates is 9600.
  form->accept();
  EXPECT_EQ(pryde.SelectedRate(), 9600u);
  EXPECT_EQ(pryde.device, "COM3");
  // The test owns the form and deletes it while the dialog object it was built on still exists.
  delete form;

  CommunicationDialog solvo(kobrin::STATION_SOLVO, "COM1", 9600, false, true);
  form = kobrin::CommunicationForm(solvo);
  EXPECT_EQ(Child<QComboBox>(form, "1003")->count(), 8);
  EXPECT_FALSE(Child<QLineEdit>(form, "1000")->isEnabled());
  EXPECT_EQ(Child<QPushButton>(form, "1")->text(), "OK");
  delete form;
}

TEST_F(StationForms, ALetterTypedIntoTheSpeedEditIsRefused) {
  kobrin::McuSpeedDialog dialog(8000000, false, [] { return uint32_t(2000000); });
  QDialog *form = kobrin::McuSpeedForm(dialog);
  ASSERT_NE(form, nullptr);
  auto *edit = Child<QLineEdit>(form, "1024");
  edit->setFocus();
  // The cursor goes behind the last digit, so an accepted key is appended.
  edit->end(false);
  for (QString typed : {QString("a"), QString("7"), QString("-")}) {
    // The key code is 0, so the filter has just the event's text to go by. Of "a", "7" and "-" the
    // 7 alone gets through, and 8000000 becomes 80000007.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
    QApplication::sendEvent(edit, &press);
  }
  EXPECT_EQ(edit->text(), "80000007");
  Child<QPushButton>(form, "1025")->click();
  EXPECT_EQ(edit->text(), "2000000");
  Child<QCheckBox>(form, "1026")->setChecked(true);
  form->accept();
  EXPECT_EQ(dialog.Speed(), 2000000u);
  EXPECT_TRUE(dialog.autoDetect);
  delete form;
}

TEST_F(StationForms, TheOtherFormsOpenWithTheirControls) {
  kobrin::TargetSignalsDialog targetSignals({7, 1, 0, true});
  QDialog *form = kobrin::TargetSignalsForm(targetSignals);
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Child<QRadioButton>(form, "1013")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(form, "1026")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(form, "1027")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(form, "1018")->isChecked());
  // Clock 7 is position 5 and button 1013, so button 1009, four lower, is position 1 and clock 1.
  Child<QRadioButton>(form, "1009")->setChecked(true);
  form->accept();
  EXPECT_EQ(targetSignals.Result().clock, 1u);
  delete form;

  kobrin::ErrorDialog error("Communication was lost.");
  form = kobrin::ErrorForm(error);
  EXPECT_EQ(Child<QLabel>(form, "1019")->text(), "Communication was lost.");
  EXPECT_EQ(Child<QPushButton>(form, "1")->text(), "Retry");
  EXPECT_EQ(Child<QPushButton>(form, "2")->text(), "Abort");
  delete form;

  kobrin::McuSelectionDialog mcus({{"ALPHA", "0x3C4"}, {"BETA", "0x102"}}, 0x102);
  form = kobrin::McuSelectionForm(mcus);
  auto *names = Child<QComboBox>(form, "1020");
  auto *ids = Child<QComboBox>(form, "1022");
  EXPECT_EQ(names->currentText(), "BETA");
  EXPECT_EQ(ids->currentText(), "0x102");
  ids->setCurrentIndex(0);
  // Qt emits activated for a user's choice but not for setCurrentIndex, so the test emits it by
  // hand to make the name list follow the id list.
  emit ids->activated(0);
  EXPECT_EQ(names->currentText(), "ALPHA");
  EXPECT_EQ(mcus.SelectedId(), 0x3C4);
  delete form;

  kobrin::MemoryDefinitionDialog mems({"ONE", "TWO"}, 0x3C4);
  form = kobrin::MemoryDefinitionForm(mems);
  EXPECT_EQ(Child<QLabel>(form, "1027")->text(), "MCUId: 0x3C4");
  EXPECT_EQ(Child<QComboBox>(form, "1026")->count(), 2);
  delete form;
}

TEST_F(StationForms, ConfigurationFormRowsAndSaveNow) {
  std::vector<kobrin::BuildLine> lines(5);
  // Each row's controls are numbered six above those of the row before. Row 0 has its labels from
  // 1010 and its check boxes at 1013 to 1015; the third label of row 3 is 1012 + 3 * 6 = 1030,
  // which reads "not defined" for the empty version text.
  lines[0] = {"Reset", "DIDORUZU.so", "1.01", {true, false, true}};
  lines[3] = {"Hardware Breakpoint", "DUVIZADI.so", "", {}};
  kobrin::DialogConfiguration config;
  static std::vector<int> saved;
  // The list is static so that the lambda can reach it without a capture, and it is emptied in
  // case the test runs more than once in a process.
  saved.clear();
  kobrin::ConfDlg dialog(
      lines, [](int row) { saved.push_back(row); }, false, &config);
  // The dialog is initialised before its form is built from it.
  dialog.OnInitDialog();
  QDialog *form = kobrin::ConfigurationForm(dialog);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Configuration");
  EXPECT_EQ(Child<QLabel>(form, "1010")->text(), "Reset");
  EXPECT_EQ(Child<QLabel>(form, "1011")->text(), "DIDORUZU.so");
  EXPECT_EQ(Child<QLabel>(form, "1030")->text(), "not defined");
  EXPECT_TRUE(Child<QCheckBox>(form, "1013")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(form, "1015")->isChecked());
  Screenshot(form, "kobrin_dialog34.png");
  Child<QCheckBox>(form, "1037")->setChecked(true); // row 4, load at start-up
  // The save buttons are numbered one apart from 1040, so 1044 belongs to row 4, as does check box
  // 1013 + 4 * 6 = 1037.
  Child<QPushButton>(form, "1044")->click();
  EXPECT_THAT(saved, ElementsAre(4));
  EXPECT_EQ(config.flags[4][0], 1u);
  // Row 0 is in the configuration as well, though its save button was not clicked.
  EXPECT_EQ(config.flags[0][2], 1u);
  delete form;

  // With the first-row-only flag, rows 2 to 5 are disabled.
  kobrin::ConfDlg first(lines, nullptr, true, &config);
  first.OnInitDialog();
  form = kobrin::ConfigurationForm(first);
  EXPECT_TRUE(Child<QPushButton>(form, "1040")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(form, "1041")->isEnabled());
  // This is the first check box of the second row, 1013 + 6.
  EXPECT_FALSE(Child<QCheckBox>(form, "1019")->isEnabled());
  delete form;
}

} // namespace
} // namespace stationtest
