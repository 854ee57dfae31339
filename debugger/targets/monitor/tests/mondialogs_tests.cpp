// The monitor's dialogs (logic and forms, offscreen), its MCU list and its memory map policy.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/memmapdialog.h"
#include "debugger/targets/monitor/mondialogs.h"
#include "debugger/targets/monitor/monmap.h"
#include "debugger/targets/monitor/montarget.h"
#include "platform/profile.h"
#include "platform/testsupport/testsupport.h"

namespace {

QApplication *App() {
  static int argc = 1;
  static char name[] = "tellmon_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  return app;
}

std::vector<std::string> gBoxes;
int RecordBox(const char *text, const char *title, unsigned) {
  gBoxes.push_back(std::string(title) + ": " + text);
  return IDCANCEL;
}

class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    testsupport::WriteFile(dir / "RAVUZUDE.INI", "[FENNEMCU]\nPath=" + list + "\n");
    testsupport::WriteFile(list, "[processors]\n0x03C0=ABCDEF\n0x03C4=CL912D60\n0x0102=AXA4 chip\n");
    MCU_Reset();
    MON_ResetLink();
    SetWorkingDir(dir.path().c_str());
    SetApplicationDir(dir.path().c_str());
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
    gBoxes.clear();
  }
  void TearDown() override {
    MON_DialogHooks() = MonDialogHooks();
    WN_InstallUiHooks(WN_UiHooks());
    WN_SetHeadless(-1);
    MCU_Reset();
    unsetenv("XDG_CONFIG_HOME");
  }
  testsupport::TempDir dir{"mondialogs"};
  std::string list = dir / "fennemcu.ini";
};

TEST_F(DialogTest, ConnectionDialogLogic) {
  MON_Link().portText = "COM2";
  MON_Link().baudRate = 14400;
  MonConnectionDialog open(false);
  EXPECT_TRUE(open.PortEditable());
  EXPECT_STREQ(open.DefaultButtonText(), "Connect");
  EXPECT_EQ(open.speedIndex, 0); // a speed not in the list selects 1200
  MonConnectionDialog connected(true);
  EXPECT_FALSE(connected.PortEditable());
  EXPECT_STREQ(connected.DefaultButtonText(), "OK");
  EXPECT_EQ(MonConnectionDialog::SpeedOf("38400"), 38400u);
  EXPECT_EQ(MonConnectionDialog::SpeedOf("14400"), 1200u);
  connected.speedIndex = MonConnectionDialog::IndexOf(57600);
  connected.showProtocol = true;
  connected.Accept();
  EXPECT_EQ(MON_Link().baudRate, 57600);
  EXPECT_TRUE(MON_Link().showProtocol);
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "BAUDRATE", ""), "57600");
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "SHOWPROT", ""), "1");
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "COMDEV", ""), "COM2");
  // Without a display the dialogs take their cancel answers; the lost link question answers Abort. (Headless
  // said outright: a test before this one may have made the application, with which the forms would wait.)
  WN_SetHeadless(1);
  EXPECT_EQ(ConnectionDialog(0), 0);
  EXPECT_EQ(LostLinkDialog("Communication was lost."), 0);
}

TEST_F(DialogTest, ConnectionFormOffscreenWithScreenshot) {
  App();
  MON_Link().portText = "COM3:";
  MON_Link().baudRate = 19200;
  MonConnectionDialog dialog(true);
  QDialog *form = MON_ConnectionForm(dialog);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Communication Device Specification");
  auto *port = form->findChild<QLineEdit *>("port");
  auto *speed = form->findChild<QComboBox *>("speed");
  auto *protocol = form->findChild<QCheckBox *>("protocol");
  ASSERT_TRUE(port && speed && protocol);
  EXPECT_FALSE(port->isEnabled());
  EXPECT_EQ(speed->count(), 8);
  EXPECT_EQ(speed->currentText().toStdString(), "19200");
  form->show();
  QApplication::processEvents();
  std::filesystem::create_directories(SCREENSHOT_DIR);
  EXPECT_TRUE(form->grab().save(QString(SCREENSHOT_DIR) + "/tellmon_connection.png"));
  speed->setCurrentIndex(7);
  protocol->setChecked(true);
  form->accept();
  EXPECT_EQ(dialog.speedIndex, 7);
  EXPECT_TRUE(dialog.showProtocol);
  delete form;

  MonLostLinkDialog lost("Communication was lost.");
  QDialog *lostForm = MON_LostLinkForm(lost);
  ASSERT_NE(lostForm, nullptr);
  EXPECT_EQ(lostForm->windowTitle().toStdString(), "ERROR");
  delete lostForm;
}

TEST_F(DialogTest, McuSelection) {
  App();
  MonMcuDialog dialog;
  ASSERT_TRUE(dialog.Load(0x102));
  ASSERT_EQ(dialog.entries.size(), 2u); // ABCDEF has six characters
  EXPECT_EQ(dialog.SelectedId(), 0x102);
  QDialog *form = MON_McuForm(dialog);
  ASSERT_NE(form, nullptr);
  auto *names = form->findChild<QComboBox *>("names1020");
  auto *ids = form->findChild<QComboBox *>("ids1022");
  ASSERT_TRUE(names && ids);
  EXPECT_EQ(names->itemText(0).toStdString(), "AXA4 chip"); // sorted
  EXPECT_EQ(ids->currentText().toStdString(), "0x0102");
  int row = names->findText("CL912D60");
  names->setCurrentIndex(row);
  emit names->activated(row);
  EXPECT_EQ(ids->currentText().toStdString(), "0x03C4");
  EXPECT_EQ(dialog.SelectedId(), 0x3C4);
  delete form;

  // Through the hook: OK takes the selection, the target writes it to the project.
  MON_DialogHooks().selectMcu = [](MonMcuDialog &d) {
    d.selected = 0; // the first entry of the list: 0x03C4
    return 1;
  };
  MonitorTarget target;
  EXPECT_EQ(target.ChooseMcuId(0x102), 0x3C4);
  EXPECT_EQ(PRF_GetString(GetLocalINIFile(), "TELLMON", "MCUId", ""), "964");
  // The menu's MCU type sets the target up for the chosen MCU.
  MON_Link().mcuId = 0x102;
  EXPECT_EQ(target.MenuCommand(824), 1);
  EXPECT_EQ(MON_Link().mcuId, 0x3C4);
  EXPECT_EQ(MON_Link().haltCode, MON_READY);
  MON_DialogHooks().selectMcu = [](MonMcuDialog &) { return 0; };
  EXPECT_EQ(target.ChooseMcuId(0x102), 0x102);
}

TEST_F(DialogTest, NoMcuListMeansNoSelection) {
  std::filesystem::remove(list);
  MCU_Reset();
  int id = 5;
  EXPECT_EQ(SelectMcu(&id), 0);
  EXPECT_EQ(id, 5);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_NE(gBoxes[0].find("No MCU definition file found (FENNEMCU.INI)"), std::string::npos);
}

TEST_F(DialogTest, UnknownMcuNamesAreAddedToTheList) {
  EXPECT_EQ(McuName(0x3C1), "Unknown($3C1)");
  EXPECT_EQ(PRF_GetString(list, "processors", "0x03C1", ""), "Unknown($3C1)");
  EXPECT_EQ(McuName(0x3C4), "CL912D60");
}

TEST_F(DialogTest, MemoryMapPolicy) {
  MemMapManager &manager = MON_MapManager();
  // No personality file below 0x800: no question, the map stays.
  manager.blocks = {{"kept", "RAM", 0, 0xFF, 1}};
  std::string path = "Undefined!!";
  EXPECT_EQ(manager.InitFromFile(path, 1, 0x7FF, 0), 0);
  EXPECT_TRUE(gBoxes.empty());
  EXPECT_EQ(manager.blocks.size(), 1u);
  // From 0x800 on the user is asked; cancel keeps the version-00 name.
  path = "Undefined!!";
  EXPECT_EQ(manager.InitFromFile(path, 1, 0x1234, 0), 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_EQ(gBoxes[0].rfind("Error: Personality file for Id '1234' was not found", 0), 0u);
  EXPECT_EQ(path, dir / "MEM/001234V00.MEM");
  // A .mem file with overlapping blocks loads without a message and is taken as it is.
  gBoxes.clear();
  std::string mem = dir / "overlap.mem";
  manager.SaveInFile(
      mem, {{"", "RAM", 0, 0x100, 1}, {"", "EEPROM", 0x100, 0x1FF, 1}, {"", "EEPROM", 0xD00, 0xFFF, 1}});
  path = mem;
  EXPECT_EQ(manager.InitFromFile(path, 0, 0x3C1, 0), 1);
  EXPECT_TRUE(gBoxes.empty());
  ASSERT_EQ(manager.blocks.size(), 3u);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(manager.GetEEPROMRange(&start, &end), 1);
  EXPECT_EQ(start, 0x100u); // the first EEPROM block in list order
  EXPECT_EQ(end, 0x1FFu);
  // The overlap check refuses such a list and leaves it sorted by start.
  MemoryBlockList list = {{"", "ROM", 0xE000, 0xFFFF, 1}, {"", "RAM", 0x100, 0x200, 1}, {"", "IO", 0, 0x100, 1}};
  EXPECT_EQ(manager.CheckBlocks(list), 0);
  ASSERT_EQ(gBoxes.size(), 1u);
  EXPECT_NE(gBoxes[0].find("Overlapping memory blocks:\n <0-100> with <100-200>"), std::string::npos) << gBoxes[0];
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].first, 0u);
  EXPECT_EQ(list[1].first, 0x100u);
  EXPECT_EQ(list[2].first, 0xE000u);
}

TEST_F(DialogTest, TheMapMenuOpensTheSharedDialogWithTheMonitorsRules) {
  static MemMapDialogData seen;
  MemMapManager &manager = MON_MapManager();
  MEM_InstallDialog([](MemMapManager &, MemMapDialogData &data) {
    seen = data;
    MemMapDialog dialog(nullptr, data);
    dialog.TypeField(MemMapDialog::FIELD_START, "200");
    dialog.TypeField(MemMapDialog::FIELD_END, "200");
    dialog.FieldsLeft();
    EXPECT_EQ(dialog.Update(), 0); // the monitor wants the end above the start
    return 0;
  });
  manager.blocks = {{"kept", "RAM", 0, 0xFF, 1}};
  EXPECT_EQ(manager.OpenDialog(0, 0, 0), 0);
  EXPECT_TRUE(seen.rules.monitor);
  EXPECT_TRUE(seen.rules.editable);
  EXPECT_EQ(gBoxes, std::vector<std::string>{"WARNING: End address must be greater than Start address"});
  // The installed form answers as cancelled without a display.
  MEM_InstallDialog(MEM_RunDialog);
  WN_SetHeadless(1);
  EXPECT_EQ(manager.OpenDialog(0, 0, 0), 0);
  EXPECT_EQ(manager.blocks.size(), 1u);
}

} // namespace
