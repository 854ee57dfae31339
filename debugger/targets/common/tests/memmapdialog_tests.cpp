// The memory map dialog: its rules on the dialog object (Add, Update and Delete with their warnings, the
// question on a pending change, Load and Save, OK with and without a resend, the window address), the
// monitor's variant, and the Qt form offscreen with a screenshot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/memmapdialog.h"
#include "platform/testsupport/testsupport.h"

namespace {

QApplication *App() {
  static int argc = 1;
  static char name[] = "tgtcommon_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
  return app;
}

struct Ui {
  std::vector<std::string> boxes; // "<title>: <text>"
  std::deque<int> answers;        // for the questions, in turn (else No)
  std::vector<WN_FileDialogRequest> fileDialogs;
  std::string chosenFile; // empty: the file dialog is cancelled
};
Ui *gUi = nullptr;

class RecordingPolicy : public MemMapPolicy {
public:
  std::vector<MemoryBlockList> sent;
  MemMapDialogRules rules;
  int SetMemoryMap(const MemoryBlockList &blocks) override {
    sent.push_back(blocks);
    return 1;
  }
  bool CheckMemFile() const override { return true; }
  void FindPersonalityFile(std::string &, uint16_t) override {}
  void Message(const std::string &text, const char *caption) override {
    gUi->boxes.push_back(std::string(caption ? caption : "") + ": " + text);
  }
  MemMapDialogRules DialogRules() const override { return rules; }
  bool keepSorted = false;
  bool KeepSortedOnOverlap() const override { return keepSorted; }
};

class MemMapDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    gUi = &ui;
    SetApplicationDir(dir.path().c_str());
    SetWorkingDir(dir.path().c_str());
    MEM_ResetDialogFolders();
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = [](const char *text, const char *title, unsigned flags) {
      gUi->boxes.push_back(std::string(title) + ": " + text);
      if ((flags & MB_TYPEMASK) != MB_YESNO)
        return static_cast<int>(IDOK);
      int answer = gUi->answers.empty() ? IDNO : gUi->answers.front();
      if (!gUi->answers.empty())
        gUi->answers.pop_front();
      return answer;
    };
    hooks.fileDialog = [](const WN_FileDialogRequest &request, std::string &path) {
      gUi->fileDialogs.push_back(request);
      path = gUi->chosenFile;
      return !path.empty();
    };
    WN_InstallUiHooks(hooks);
    manager.blocks = {{"Internal RAM", "RAM", 0x100, 0x1FF, 1}, {"Flash", "ROM", 0xE000, 0xFFFF, 1}};
    manager.mcuId = 0x3C4;
  }
  void TearDown() override {
    WN_InstallUiHooks(WN_UiHooks());
    WN_SetHeadless(-1);
    MEM_InstallDialog(nullptr);
    gUi = nullptr;
  }
  MemMapDialogData Data(int dualPort = 0) {
    return {manager.blocks, manager.types, manager.fileName, "0x3C4", 1, dualPort, 0xE000, 0, policy.rules};
  }
  // Types into the edits, as the user would, and leaves them.
  static void Type(MemMapDialog &d, const char *start, const char *end, const char *comment = nullptr) {
    if (start)
      d.TypeField(MemMapDialog::FIELD_START, start);
    if (end)
      d.TypeField(MemMapDialog::FIELD_END, end);
    if (comment)
      d.TypeField(MemMapDialog::FIELD_COMMENT, comment);
    d.FieldsLeft();
  }

  testsupport::TempDir dir{"memmapdialog"};
  Ui ui;
  RecordingPolicy policy;
  MemMapManager manager{&policy};
};

TEST_F(MemMapDialogTest, OpeningShowsTheTopBlock) {
  MemMapDialog d(&manager, Data());
  EXPECT_EQ(d.Lines(),
            (std::vector<std::string>{"RAM\t0100 - 01FF \tInternal RAM", "ROM\tE000 - FFFF \tFlash"}));
  EXPECT_EQ(d.selected, 0);
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_START], "100");
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_END], "1ff");
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_COMMENT], "Internal RAM");
  EXPECT_EQ(d.typeIndex, 0);
  // Blocks of attributes 10 to 12 hide their addresses; a type not in the list keeps the selection.
  manager.blocks = {{"", "EPROM", 0, 0xFF, 11}};
  MemMapDialog hidden(&manager, Data());
  EXPECT_EQ(hidden.fieldText[MemMapDialog::FIELD_START], "*");
  EXPECT_EQ(hidden.fieldText[MemMapDialog::FIELD_END], "*");
  EXPECT_EQ(hidden.typeIndex, -1);
  // Without blocks the first type is chosen and the edit buffer takes it.
  manager.blocks.clear();
  MemMapDialog empty(&manager, Data());
  EXPECT_EQ(empty.selected, -1);
  EXPECT_EQ(empty.typeIndex, 0);
  EXPECT_EQ(empty.edit.type, "RAM");
}

TEST_F(MemMapDialogTest, AddUpdateDeleteWithTheirWarnings) {
  struct Case {
    bool monitor;
    const char *start, *end;
    const char *warning; // null: added
    MemMapDialog::Focus focus;
  };
  const Case cases[] = {
      {false, "", "1ff", "WARNING: Some fields of this memory block are undefined !",
       MemMapDialog::FOCUS_COMMENT},
      {false, "300", "2ff", "WARNING: End address must not be less than Start address",
       MemMapDialog::FOCUS_START},
      {false, "300", "300", nullptr, MemMapDialog::FOCUS_NONE},
      {true, "300", "", "WARNING: Some fields of this memory block are undefined !",
       MemMapDialog::FOCUS_START},
      {true, "300", "2ff", "WARNING: End address must be greater or equal to Start address",
       MemMapDialog::FOCUS_NONE},
      {true, "300", "300", nullptr, MemMapDialog::FOCUS_NONE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.monitor ? "monitor " : "station ") + c.start + "-" + c.end);
    ui.boxes.clear();
    manager.fromPersonality = 1;
    policy.rules.monitor = c.monitor;
    MemMapDialog d(&manager, Data());
    Type(d, c.start, c.end, "new");
    d.SelectType(4);
    EXPECT_EQ(d.Add(), c.warning ? 0 : 1);
    EXPECT_EQ(d.focus, c.focus);
    if (c.warning) {
      EXPECT_EQ(ui.boxes, std::vector<std::string>{c.warning});
      EXPECT_EQ(d.blocks.size(), 2u);
      EXPECT_EQ(manager.fromPersonality, 1);
    } else {
      EXPECT_TRUE(ui.boxes.empty());
      ASSERT_EQ(d.blocks.size(), 3u);
      EXPECT_EQ(d.Lines()[2], "IO\t0300 - 0300 \tnew");
      EXPECT_EQ(d.selected, 2);
      EXPECT_FALSE(d.modified);
      EXPECT_EQ(manager.fromPersonality, 0);
    }
  }

  // Update: the station takes an end equal to the start, the monitor wants it greater.
  for (bool monitor : {false, true}) {
    SCOPED_TRACE(monitor ? "monitor update" : "station update");
    ui.boxes.clear();
    manager.fromPersonality = 1;
    policy.rules.monitor = monitor;
    MemMapDialog d(&manager, Data());
    Type(d, "180", "180", "changed");
    EXPECT_EQ(d.Update(), monitor ? 0 : 1);
    if (monitor) {
      EXPECT_EQ(ui.boxes,
                std::vector<std::string>{"WARNING: End address must be greater than Start address"});
      EXPECT_EQ(d.blocks[0].first, 0x100u);
      EXPECT_EQ(manager.fromPersonality, 1);
    } else {
      EXPECT_EQ(d.Lines()[0], "RAM\t0180 - 0180 \tchanged");
      EXPECT_EQ(manager.fromPersonality, 0);
    }
    Type(d, "200", "1ff");
    EXPECT_EQ(d.Update(), 0);
    EXPECT_EQ(d.focus, monitor ? MemMapDialog::FOCUS_NONE : MemMapDialog::FOCUS_START);
  }

  // Delete selects the line before, or the first; the last one leaves empty fields.
  policy.rules.monitor = false;
  manager.fromPersonality = 1;
  MemMapDialog d(&manager, Data());
  d.SelectLine(1);
  EXPECT_EQ(d.Delete(), 1);
  EXPECT_EQ(manager.fromPersonality, 0);
  EXPECT_EQ(d.selected, 0);
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_COMMENT], "Internal RAM");
  EXPECT_EQ(d.Delete(), 1);
  EXPECT_EQ(d.selected, -1);
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_START], "");
  EXPECT_EQ(d.Delete(), 0);
  EXPECT_EQ(d.Update(), 0);
  // A station without editing offers none of the three.
  policy.rules.editable = false;
  MemMapDialog locked(&manager, Data());
  Type(locked, "0", "ff");
  EXPECT_EQ(locked.Add() + locked.Update() + locked.Delete(), 0);
  EXPECT_EQ(locked.blocks.size(), 2u);
}

TEST_F(MemMapDialogTest, APendingChangeIsAskedForOnTheNextLine) {
  MemMapDialog d(&manager, Data());
  Type(d, nullptr, nullptr, "renamed");
  d.SelectLine(1); // No
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0],
            "QUESTION: The selected Memory block has been modified,\n but not updated.\n Do you want to "
            "update it now ?");
  EXPECT_EQ(d.blocks[0].comment, "Internal RAM");
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_COMMENT], "Flash");
  EXPECT_FALSE(d.modified);
  d.SelectLine(0); // nothing pending: no question
  EXPECT_EQ(ui.boxes.size(), 1u);
  // Yes applies the change to the block it was made on.
  d.SelectType(1);
  ui.answers = {IDYES};
  d.SelectLine(1);
  EXPECT_EQ(d.blocks[0].type, "ROM");
  EXPECT_EQ(d.blocks[1].type, "ROM");
  EXPECT_EQ(d.blocks[1].comment, "Flash");
  // After Add, the edit fields belong to the new block.
  Type(d, "300", "3ff", "third");
  ASSERT_EQ(d.Add(), 1);
  Type(d, nullptr, nullptr, "third, renamed");
  ui.answers = {IDYES};
  d.SelectLine(0);
  EXPECT_EQ(d.blocks[2].comment, "third, renamed");
  EXPECT_EQ(d.blocks[1].comment, "Flash");
}

TEST_F(MemMapDialogTest, OkResendsOnlyAChangedMap) {
  manager.fromPersonality = 1;
  {
    MemMapDialog d(&manager, Data());
    EXPECT_EQ(d.Ok(), 1);
    EXPECT_TRUE(policy.sent.empty());
  }
  MemMapDialog d(&manager, Data());
  Type(d, "0", "ff", "low");
  ASSERT_EQ(d.Add(), 1);
  EXPECT_EQ(d.Ok(), 1);
  ASSERT_EQ(policy.sent.size(), 1u);
  EXPECT_EQ(policy.sent[0][0].comment, "low"); // sorted by first address
  // Overlapping blocks keep the dialog open and send nothing.
  Type(d, "1f0", "2ff", "overlap");
  ASSERT_EQ(d.Add(), 1);
  EXPECT_EQ(d.Ok(), 0);
  EXPECT_EQ(policy.sent.size(), 1u);
  EXPECT_EQ(ui.boxes.back(), ": Overlapping memory blocks:\n <100-1FF> with <1F0-2FF>");
  MemMapDialog lonely(nullptr, Data());
  EXPECT_EQ(lonely.Ok(), 0);
}

TEST_F(MemMapDialogTest, LoadKeepsTheOldBlocksUntilTheNewFileIsRead) {
  MemMapDialog d(&manager, Data());
  manager.fromPersonality = 1;
  // Cancelled, missing and cut files change nothing.
  EXPECT_EQ(d.Load(), 0);
  ASSERT_EQ(ui.fileDialogs.size(), 1u);
  EXPECT_EQ(ui.fileDialogs[0].title, "Open Memory blocks");
  EXPECT_EQ(ui.fileDialogs[0].filter, "Memory blocks|*.mem|Other files|*.*||");
  EXPECT_EQ(ui.fileDialogs[0].directory, PersonalityFolder());
  std::string map = dir / "maps/two.mem";
  manager.SaveInFile(dir / "cut.mem", {{"a", "RAM", 0, 0xFF, 1}, {"b", "ROM", 0x100, 0x1FF, 1}});
  testsupport::WriteFile(map, testsupport::ReadFile(dir / "cut.mem"));
  testsupport::WriteFile(dir / "cut.mem", testsupport::ReadFile(map).substr(0, 40));
  for (std::string bad : {dir / "missing.mem", dir / "cut.mem"}) {
    ui.chosenFile = bad;
    EXPECT_EQ(d.Load(), 0);
    EXPECT_EQ(d.blocks.size(), 2u);
    EXPECT_EQ(d.blocks[0].comment, "Internal RAM");
    EXPECT_EQ(d.fileName, "no memory file opened");
    EXPECT_EQ(manager.fromPersonality, 1);
  }
  EXPECT_EQ(ui.boxes, (std::vector<std::string>{"Warning: " + dir / "missing.mem" +
                                                    " not found: No such file or directory",
                                                "Warning: Error while loading " + dir / "cut.mem"}));
  // A .mem file replaces the blocks and is sent at once; the next Load starts in its folder.
  ui.chosenFile = map;
  EXPECT_EQ(d.Load(), 1);
  EXPECT_EQ(d.Lines(), (std::vector<std::string>{"RAM\t0000 - 00FF \ta", "ROM\t0100 - 01FF \tb"}));
  EXPECT_EQ(d.fileName, map);
  EXPECT_EQ(d.fieldText[MemMapDialog::FIELD_COMMENT], "a");
  EXPECT_EQ(policy.sent.size(), 1u);
  EXPECT_EQ(manager.fromPersonality, 0);
  ui.chosenFile.clear();
  d.Load();
  EXPECT_EQ(ui.fileDialogs.back().directory, dir / "maps");
  // A personality file gives its blocks and sets the flag.
  std::string personality = dir / "MEM/003C4V01.MEM";
  testsupport::WriteFile(personality, "C 0000 FFFF Unused\nA 0100 01FF Internal RAM\nI 3C4\n");
  ui.chosenFile = personality;
  EXPECT_EQ(d.Load(), 1);
  EXPECT_EQ(d.blocks.size(), 3u);
  EXPECT_EQ(manager.fromPersonality, 1);
  // The monitor starts in the working folder and remembers nothing.
  policy.rules.monitor = true;
  MemMapDialog monitor(&manager, Data());
  ui.chosenFile.clear();
  monitor.Load();
  EXPECT_EQ(ui.fileDialogs.back().directory, dir.path());
}

TEST_F(MemMapDialogTest, SaveSettlesSortsAndWrites) {
  manager.blocks = {{"high", "ROM", 0xE000, 0xFFFF, 1}, {"low", "RAM", 0x100, 0x1FF, 1}};
  MemMapDialog d(&manager, Data());
  // The pending change lands on its own block, before the sort.
  Type(d, nullptr, nullptr, "high, renamed");
  ui.answers = {IDYES};
  std::string saved = dir / "out/saved.mem";
  std::filesystem::create_directories(dir / "out");
  ui.chosenFile = saved;
  EXPECT_EQ(d.Save(), 1);
  EXPECT_EQ(ui.fileDialogs.back().title, "Save Memory blocks");
  EXPECT_EQ(d.Lines(),
            (std::vector<std::string>{"RAM\t0100 - 01FF \tlow", "ROM\tE000 - FFFF \thigh, renamed"}));
  EXPECT_EQ(d.selected, 1);
  EXPECT_EQ(d.fileName, saved);
  MemoryBlockList back;
  ASSERT_EQ(DecodeMemFile(testsupport::ReadFile(saved), back), 1);
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].comment, "high, renamed");
  // Overlapping blocks are not saved.
  Type(d, "1f0", "2ff", "overlap");
  ASSERT_EQ(d.Add(), 1);
  std::string refused = dir / "out/refused.mem";
  ui.chosenFile = refused;
  EXPECT_EQ(d.Save(), 0);
  EXPECT_FALSE(std::filesystem::exists(refused));
}

// A target that keeps its list sorted after a refused check: the lines show that order and the selection
// stays on the block it was on.
TEST_F(MemMapDialogTest, ARefusedCheckThatSortsKeepsTheSelectionOnItsBlock) {
  policy.keepSorted = true;
  manager.blocks = {{"high", "ROM", 0xE000, 0xFFFF, 1}, {"low", "RAM", 0x100, 0x1FF, 1}};
  MemMapDialog d(&manager, Data());
  Type(d, "1f0", "2ff", "overlap");
  ASSERT_EQ(d.Add(), 1);
  ASSERT_EQ(d.selected, 2);
  EXPECT_EQ(d.Ok(), 0);
  EXPECT_TRUE(policy.sent.empty());
  EXPECT_EQ(d.Lines(), (std::vector<std::string>{"RAM\t0100 - 01FF \tlow", "ROM\t01F0 - 02FF \toverlap",
                                                 "ROM\tE000 - FFFF \thigh"}));
  EXPECT_EQ(d.selected, 1);
  EXPECT_EQ(d.current, 1);
  ui.chosenFile = dir / "refused.mem";
  EXPECT_EQ(d.Save(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "refused.mem"));
  EXPECT_EQ(d.selected, 1);
}

TEST_F(MemMapDialogTest, WindowAddressAndAutomaticChoice) {
  MemMapDialog d(&manager, Data(1));
  EXPECT_EQ(d.RangeText(), "Range:   E000 .. E3FF");
  const struct {
    const char *text;
    uint32_t first;
  } cases[] = {{"4000", 0x4000}, {"", 0}, {"12G4", 0}, {"FFFFFFFF", 0xFFFFFFFF}, {"123456789", 0}};
  for (const auto &c : cases) {
    d.WindowAddressLeft(c.text);
    EXPECT_EQ(d.dualPortFirst, c.first) << c.text;
  }
  d.ToggleEnable();
  d.ToggleAutoSelect();
  MemMapDialogData out = Data(1);
  d.Result(out);
  EXPECT_EQ(out.dualPortOn, 1);
  EXPECT_EQ(out.autoSelect, 0);
  MemMapDialog without(&manager, Data(0));
  without.ToggleEnable();
  without.WindowAddressLeft("4000");
  EXPECT_EQ(without.dualPortOn, 0);
  EXPECT_EQ(without.dualPortFirst, 0xE000u);
  for (int key : {int('0'), int('9'), int('a'), int('F'), int('\b')})
    EXPECT_TRUE(MemMapDialog::HexKeyPasses(key)) << key;
  for (int key : {int('g'), int('x'), int(' '), int('-'), 0xE4})
    EXPECT_FALSE(MemMapDialog::HexKeyPasses(key)) << key;
}

TEST_F(MemMapDialogTest, TheFormOffscreenWithScreenshot) {
  App();
  MemMapDialog d(&manager, Data(1));
  QDialog *form = MEM_DialogForm(d);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle().toStdString(), "Memory Configuration");
  EXPECT_EQ(form->objectName().toStdString(), "35");
  for (int id : {11018, 11019, 11020, 11000, 11024, 11021, 11022, 1020,  1021,  10222, 1023,
                 1024,  11026, 11059, 11060, 11064, 11033, 11004, 11081, 11005, 11082, 11003,
                 11080, 11011, 11079, 4,     5,     6,     1,     2,     57670})
    EXPECT_NE(form->findChild<QWidget *>(QString::number(id)), nullptr) << id;
  auto *list = form->findChild<QListWidget *>("11033");
  auto *start = form->findChild<QLineEdit *>("11081");
  auto *end = form->findChild<QLineEdit *>("11082");
  auto *comment = form->findChild<QLineEdit *>("11079");
  ASSERT_TRUE(list && start && end && comment);
  EXPECT_EQ(list->count(), 2);
  EXPECT_EQ(form->findChild<QLabel *>("1023")->text().toStdString(), "Range:   E000 .. E3FF");
  EXPECT_EQ(form->findChild<QLabel *>("11024")->text().toStdString(), "0x3C4");
  form->show();
  QApplication::processEvents();
  std::filesystem::create_directories(SCREENSHOT_DIR);
  EXPECT_TRUE(form->grab().save(QString(SCREENSHOT_DIR) + "/dialog35_memory_map.png"));

  // A letter that is no hexadecimal digit does not reach the Start edit.
  start->setFocus();
  start->selectAll();
  QTest::keyClicks(start, "3g0");
  EXPECT_EQ(start->text().toStdString(), "30");
  QTest::keyClicks(end, "");
  end->setText("");
  end->setFocus();
  QTest::keyClicks(end, "3ff");
  comment->setFocus();
  comment->selectAll();
  QTest::keyClicks(comment, "added");
  QTest::mouseClick(form->findChild<QPushButton *>("4"), Qt::LeftButton);
  ASSERT_EQ(d.blocks.size(), 3u);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_EQ(list->item(2)->text().toStdString(), "RAM\t0030 - 03FF \tadded");
  // Clicking a line shows its block.
  list->setCurrentRow(1);
  EXPECT_EQ(start->text().toStdString(), "e000");
  QTest::mouseClick(form->findChild<QPushButton *>("6"), Qt::LeftButton);
  EXPECT_EQ(list->count(), 2);
  delete form;

  // Without the window the group is hidden; a station without editing greys out the three buttons.
  policy.rules.editable = false;
  MemMapDialog small(&manager, Data(0));
  QDialog *smallForm = MEM_DialogForm(small);
  smallForm->show();
  QApplication::processEvents();
  EXPECT_FALSE(smallForm->findChild<QGroupBox *>("1020")->isVisible());
  EXPECT_FALSE(smallForm->findChild<QPushButton *>("4")->isEnabled());
  EXPECT_TRUE(smallForm->findChild<QPushButton *>("11021")->isEnabled());
  delete smallForm;
}

TEST_F(MemMapDialogTest, OpenDialogTakesOverTheResultOnOk) {
  // Headless, the installed dialog answers as cancelled and nothing changes.
  MEM_InstallDialog(MEM_RunDialog);
  WN_SetHeadless(1);
  EXPECT_EQ(manager.OpenDialog(1, 0x4000, 1), 0);
  EXPECT_EQ(manager.blocks.size(), 2u);
  // An emptied list is taken over with the rest.
  MEM_InstallDialog([](MemMapManager &, MemMapDialogData &data) {
    data.blocks.clear();
    data.dualPortFirst = 0x8000;
    return 1;
  });
  EXPECT_EQ(manager.OpenDialog(1, 0x4000, 1), 1);
  EXPECT_TRUE(manager.blocks.empty());
  EXPECT_EQ(manager.dualPortBase, 0x8000u);
  EXPECT_EQ(manager.dualPortEnabled, 1);
}

} // namespace
