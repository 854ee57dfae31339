// The breakpoint and watchpoint dialog: the editor's work on its private copy, the checks of its fields,
// and the window under Qt's offscreen platform (screenshots go to build/screenshots/).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "debugger/base/context.h"
#include "debugger/base/cpdialog.h"
#include "debugger/base/cpdialog_window.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "platform/system.h"

namespace {

// Message boxes raised during a test, in order, each as "title: text". Tests compare the whole
// vector, so a surplus box or a changed order fails too; a test that provokes boxes in stages
// clears it in between.
std::vector<std::string> gBoxes;
// The answer RecordBox gives to a box. It is a global that outlives the fixture, so SetUp puts it
// back to IDOK after a test that answered IDCANCEL.
int gAnswer = IDOK;
// Takes the place of the real message box through WN_UiHooks, so a box returns at once instead of
// waiting for a click.
int RecordBox(const char *text, const char *title, unsigned) {
  gBoxes.push_back(std::string(title) + ": " + text);
  return gAnswer;
}

// Gives each test its own empty list and a Context built on it. The symbol, message box and runner
// hooks are shared by the whole process, so TearDown has to put them back or they would leak into
// the next test.
class DialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    gBoxes.clear();
    gAnswer = IDOK;
    WN_SetHeadless(0);
    WN_UiHooks hooks;
    hooks.messageBox = RecordBox;
    WN_InstallUiHooks(hooks);
    context = new Context(nullptr, &list);
    SetTheContext(context);
    CTRLPT_Symbols().loaded = [] { return 1; };
    // One known procedure, main.loop, covering 0x2000 up to but not including 0x2040. Thus 0x2010
    // is listed as "main.loop+16" (the offset is decimal), while 0x1000 and 0x3000 have no
    // procedure and show "---".
    CTRLPT_Symbols().procedureAt = [](uint32_t address, std::string &module, std::string &procedure,
                                      uint32_t &start, uint32_t &size) {
      if (address < 0x2000 || address >= 0x2040)
        return 0;
      module = "main", procedure = "loop", start = 0x2000, size = 0x40;
      return 1;
    };
    // One known variable, clock.ticks, in the four bytes 0x300 to 0x303. A watchpoint at 0x300 is
    // therefore listed with that name.
    CTRLPT_Symbols().variableAt = [](uint32_t address, std::string &name, std::string &module,
                                     uint32_t &start, uint32_t &size) {
      if (address < 0x300 || address >= 0x304)
        return 0;
      name = "ticks", module = "clock", start = 0x300, size = 4;
      return 1;
    };
  }
  // The context holds a pointer to the member list, so it is deleted here, while the list still
  // exists. Restoring DLG_RunWindow matters because one test replaces the runner and another needs
  // the real window.
  void TearDown() override {
    delete context;
    SetTheContext(nullptr);
    CTRLPT_Symbols() = CTRLPT_SymbolHooks();
    DLG_Runner() = DLG_RunWindow;
    WN_InstallUiHooks(WN_UiHooks());
    WN_SetHeadless(-1);
  }
  // Three breakpoints: 0x1000 permanent, 0x2010 in a procedure and disabled, 0x3000 temporary.
  void ThreeBreakpoints() {
    // GetBP makes the breakpoint when the address has none and otherwise returns the existing one,
    // which later tests use to change these entries.
    list.GetBP(0x1000);
    list.GetBP(0x2010)->SetDisableControlPoint(1);
    list.SetTemporaryBreakpoint(0x3000, 0);
  }
  // Reads the session's list, not the editor's copy, so comparing it before and after Apply shows
  // when the edits arrive. The list is kept in address order, whatever order the points were made
  // in.
  std::vector<uint32_t> Addresses() {
    std::vector<uint32_t> out;
    for (CTRLPT_BreakPoint *bp : list.Breakpoints())
      out.push_back(bp->GetAddress());
    return out;
  }

  CTRLPT_ControlPointList list;
  Context *context = nullptr;
};

TEST_F(DialogTest, ListLinesOfBothKinds) {
  ThreeBreakpoints();
  CTRLPT_BreakPoint *bp = list.FindBP(0x1000);
  bp->SetCurrent(2);
  bp->SetInterval(5);
  bp->GetCondition().SetCondString("a > 1");
  bp->GetCommand().SetCommString("E a");
  bp->GetCommand().SetDisabled(1);
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  EXPECT_EQ(editor.Caption(), "Breakpoints Setting");
  // An entry reads address, procedure, E or D, then "current, interval". A condition and a command
  // follow when present, each with its own E or D: here "a > 1" is enabled and "E a" disabled. A
  // temporary breakpoint shows T in place of the counters.
  EXPECT_EQ(editor.Lines(), (std::vector<std::string>{"1000;---; E; 2, 5; a > 1; E; E a; D",
                                                      "2010; main.loop+16 ; D; 1, 1", "3000;---; E; T"}));
  // The first entry is selected and its fields are filled.
  EXPECT_EQ(editor.Selection(), (std::vector<int>{0}));
  EXPECT_EQ(editor.fields.address, "1000");
  EXPECT_EQ(editor.fields.current, "2");
  EXPECT_EQ(editor.GroupText(), "Breakpoint :");
  // Nothing has been edited since the fields were filled, so there is nothing to update yet.
  EXPECT_FALSE(editor.updateEnabled);

  list.SetWatchPoint(0x300, 4, 2, nullptr);
  DLG_ControlPointEditor watch(&list, DLG_WATCHPOINTS);
  EXPECT_EQ(watch.Caption(), "Watchpoints Setting");
  // The range end is inclusive: 0x300 with size 4 gives 300-303. Access 2 is shown as "Write".
  EXPECT_EQ(watch.Lines(), (std::vector<std::string>{"300-303; clock.ticks; Write; E; 1, 1"}));
  EXPECT_EQ(watch.fields.size, "4");
  EXPECT_EQ(watch.fields.access, 2);
}

TEST_F(DialogTest, AddUpdateDeleteWorkOnTheCopyUntilOk) {
  ThreeBreakpoints();
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  // The fields are set directly here, without Changed, and Add still reads the address and the
  // temporary box.
  editor.fields.address = "2000";
  editor.fields.temporary = DLG_CHECKED;
  ASSERT_TRUE(editor.Add());
  EXPECT_EQ(editor.Count(), 4);
  // Add makes the new entry the edited one. Editing gives its index, which depends on the address
  // order: 2000 goes between 1000 and 2010.
  EXPECT_EQ(editor.Line(editor.Editing()), "2000; main.loop+0 ; E; T");

  // Update of the edited entry: it moves to its new address.
  editor.fields.address = "4000";
  editor.Changed(FIELD_ADDRESS);
  editor.fields.temporary = DLG_CLEAR;
  editor.fields.interval = "3";
  editor.Changed(FIELD_INTERVAL);
  ASSERT_TRUE(editor.Update());
  // The entry left its place between 1000 and 2010 and now comes last, at index 3. Only the
  // interval was typed, yet both counters read 3.
  EXPECT_EQ(editor.Line(3), "4000;---; E; 3, 3"); // a changed interval is copied into the current one

  // Entries 1000 and 2010 go, leaving 3000 and 4000. The last deleted position was 1, so 4000 ends
  // up selected.
  ASSERT_TRUE(editor.Select({0, 1}));
  editor.Delete();
  EXPECT_EQ(editor.Count(), 2);
  EXPECT_EQ(editor.Selection(), (std::vector<int>{1})); // the entry now at the last deleted position
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x1000, 0x2010, 0x3000})); // the session's list is untouched

  // Ok comes first because it can refuse when a pending change fails its checks; Apply then puts
  // the copy's entries into the session's list.
  ASSERT_TRUE(editor.Ok());
  editor.Apply();
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x3000, 0x4000}));
  EXPECT_TRUE(gBoxes.empty());
}

// A new entry takes from the fields only what the user typed or ticked: the state and counters of the entry
// that was selected before (disabled, counting) are not carried over.
TEST_F(DialogTest, AnAddedEntryStartsEnabledAndUncounted) {
  ThreeBreakpoints();
  list.GetBP(0x1000)->SetCurrent(2);
  list.GetBP(0x1000)->SetInterval(5);
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  ASSERT_TRUE(editor.Select({1})); // 2010, disabled
  EXPECT_EQ(editor.fields.disable, DLG_CHECKED);
  editor.fields.address = "2400";
  // Changed is called for the address alone. The ticked disable box still comes from entry 2010,
  // so the new entry must ignore it and start as "E; 1, 1".
  editor.Changed(FIELD_ADDRESS);
  ASSERT_TRUE(editor.Add());
  EXPECT_EQ(editor.Line(editor.Editing()).substr(0, 4), "2400");
  EXPECT_NE(editor.Line(editor.Editing()).find("; E; 1, 1"), std::string::npos)
      << editor.Line(editor.Editing());
  ASSERT_TRUE(editor.Select({0})); // 1000, counting 2 of 5
  // The same for the counters: the fields show 2 and 5 from entry 1000, but the user did not type
  // them, so the new entry starts at 1, 1.
  editor.fields.address = "2500";
  editor.Changed(FIELD_ADDRESS);
  ASSERT_TRUE(editor.Add());
  EXPECT_EQ(editor.Line(editor.Editing()).substr(0, 4), "2500");
  EXPECT_NE(editor.Line(editor.Editing()).find("; E; 1, 1"), std::string::npos)
      << editor.Line(editor.Editing());
  // What the user ticks and types is taken.
  editor.fields.address = "2600";
  editor.Changed(FIELD_ADDRESS);
  // Now Changed reports the disable box and the interval as the user's own, so both are taken. The
  // current count follows the typed interval, giving "D; 4, 4".
  editor.fields.disable = DLG_CHECKED;
  editor.Changed(FIELD_DISABLE);
  editor.fields.interval = "4";
  editor.Changed(FIELD_INTERVAL);
  ASSERT_TRUE(editor.Add());
  EXPECT_NE(editor.Line(editor.Editing()).find("; D; 4, 4"), std::string::npos)
      << editor.Line(editor.Editing());
}

TEST_F(DialogTest, BadFieldsShowTheirBoxesAndChangeNothing) {
  ThreeBreakpoints();
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  // An input that must be refused and the exact boxes it must raise. A bad address raises two: the
  // first from reading the text, the second from the address check. "123456789" is all hexadecimal
  // digits but has nine of them, more than 32 bits hold; "12G4" is not, so it is read as an
  // expression. The interval 99999999999 is also beyond 32 bits.
  struct Case {
    const char *address;
    bool hex;
    const char *interval;
    std::vector<std::string> boxes;
  } cases[] = {
      {"1000", true, "", {"ERROR: It exists already."}},
      {"", true, "", {"ERROR: Address is missing."}},
      {"123456789",
       true,
       "",
       {"ERROR: Please, enter a hexadecimal number.", "ERROR: The specified address is not valid."}},
      {"12G4", true, "", {"ERROR: Error in expression.", "ERROR: The specified address is not valid."}},
      {"1 +", false, "", {"ERROR: Error in expression.", "ERROR: The specified address is not valid."}},
      {"5000", true, "1x", {"WARNING: Incorrect Range!"}},
      {"5000", true, "99999999999", {"WARNING: Incorrect Range!"}},
  };
  for (const Case &c : cases) {
    gBoxes.clear();
    editor.fields.address = c.address;
    editor.fields.hexFormat = c.hex;
    editor.fields.interval = c.interval;
    EXPECT_FALSE(editor.Add()) << c.address;
    EXPECT_EQ(gBoxes, c.boxes) << c.address;
    // A refused Add leaves the copy as it was, so the cases can share one editor.
    EXPECT_EQ(editor.Count(), 3);
  }
  // An expression as the address when "Hex format" is clear.
  editor.fields.address = "0x100 * 2 + 4";
  editor.fields.hexFormat = 0;
  editor.fields.interval = "";
  EXPECT_TRUE(editor.Add());
  EXPECT_EQ(editor.Line(0), "204;---; E; 1, 1");

  DLG_ControlPointEditor watch(&list, DLG_WATCHPOINTS);
  gBoxes.clear();
  watch.fields.address = "300";
  watch.fields.size = "four";
  EXPECT_FALSE(watch.Add());
  EXPECT_EQ(gBoxes, (std::vector<std::string>{"WARNING: Incorrect Range!"}));
  gBoxes.clear();
  // The size is corrected first so that the incomplete condition is the one remaining mistake and
  // raises the one box.
  watch.fields.size = "4";
  watch.fields.condition = "ticks >";
  EXPECT_FALSE(watch.Add());
  EXPECT_EQ(gBoxes, (std::vector<std::string>{"ERROR: Error in Condition."}));
  watch.fields.condition = "ticks > 10";
  watch.fields.access = 1;
  EXPECT_TRUE(watch.Add());
  EXPECT_EQ(watch.Line(0), "300-303; clock.ticks; Read; E; 1, 1; ticks > 10; E");
}

// The address field, with "Hex format" checked or not: hexadecimal digits alone are a number in that format;
// any other text is an expression, in which a variable's name alone stands for its address (as "&ticks"),
// not for its value.
TEST_F(DialogTest, TheAddressFieldTakesANameOrAnExpression) {
  // Each name gets the value 7, but the return value reports a find for "ticks" alone. Value 7 and
  // address 0x300 are far apart, so a result shows which of the two was used.
  EE_Hooks().symbolEval = [](const char *name, ExpVal &value) {
    value = {0, 7, 7.0};
    return std::string(name) == "ticks" ? 1 : 0;
  };
  EE_Hooks().symbolAdrSize = [](const char *name, uint32_t &address, uint32_t &size) {
    address = 0x300, size = 4;
    return std::string(name) == "ticks" ? 1 : 0;
  };
  // "ticks" alone gives the address 0x300, but "ticks + 4" uses the value: 7 + 4 = 11. "300" is
  // 0x300 with the box checked and decimal 300 without it. Inside an expression plain digits stay
  // decimal even when it is checked: "1 << 12" is 0x1000, where a hexadecimal 12 would give
  // 0x40000.
  const struct {
    const char *typed;
    bool hex;
    uint32_t address;
  } cases[] = {{"300", true, 0x300},       {"1fFf", true, 0x1FFF},  {"ticks", true, 0x300},
               {"ticks", false, 0x300},    {"&ticks", true, 0x300}, {"ticks + 4", true, 11},
               {"0x100 * 2", true, 0x200}, {"300", false, 300},     {"1 << 12", true, 0x1000}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.hex ? " (hex)" : ""));
    // A fresh editor for each case starts with no watchpoints, since Apply is not called. With a
    // shared one, the repeated address 0x300 would count as already existing.
    DLG_ControlPointEditor watch(&list, DLG_WATCHPOINTS);
    gBoxes.clear();
    watch.fields.address = c.typed;
    watch.fields.hexFormat = c.hex;
    watch.fields.size = '1';
    ASSERT_TRUE(watch.Add());
    EXPECT_TRUE(gBoxes.empty());
    // The text before the dash is the start address in uppercase hexadecimal, so the expected
    // number is formatted the same way: 11 becomes "B" and 300 becomes "12C".
    EXPECT_EQ(watch.Line(0).substr(0, watch.Line(0).find('-')),
              (std::ostringstream() << std::hex << std::uppercase << c.address).str());
  }
  // TearDown does not touch the evaluator's hooks, so they are put back here.
  EE_Hooks() = EE_ResolverHooks();
}

TEST_F(DialogTest, SeveralSelectedEntriesShareTheCheckBoxes) {
  ThreeBreakpoints();
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  ASSERT_TRUE(editor.Select({0, 1, 2}));
  EXPECT_EQ(editor.GroupText(), "Selected breakpoints :");
  // The three entries differ in both boxes: 2010 alone is disabled and 3000 alone is temporary.
  // There is no common address to show, so that field is empty and adding is off.
  EXPECT_EQ(editor.fields.disable, DLG_MIXED);
  EXPECT_EQ(editor.fields.temporary, DLG_MIXED);
  EXPECT_EQ(editor.fields.address, "");
  EXPECT_FALSE(editor.addEnabled);
  EXPECT_FALSE(editor.editsEnabled);
  // Only the disable box gets a definite state. The temporary box stays mixed, which leaves each
  // entry as it is, so 3000 keeps its T after the update.
  editor.fields.disable = DLG_CHECKED;
  editor.Changed(FIELD_DISABLE);
  EXPECT_TRUE(editor.updateEnabled);
  ASSERT_TRUE(editor.Update());
  EXPECT_EQ(editor.Lines(), (std::vector<std::string>{"1000;---; D; 1, 1", "2010; main.loop+16 ; D; 1, 1",
                                                      "3000;---; D; T"}));
  // Deleting all of them disables "&Delete".
  editor.Delete();
  EXPECT_EQ(editor.Count(), 0);
  EXPECT_FALSE(editor.deleteEnabled);
}

// Points the breakpoint file set stay so through the dialog unless it changes them: an entry edited alone
// or with others is the user's afterwards (a BS no longer replaces it).
TEST_F(DialogTest, WhatTheDialogChangesIsNoLongerReplayed) {
  ThreeBreakpoints();
  // The fourth breakpoint is left alone in the dialog, to show that its mark survives the copy
  // into the editor and back.
  list.GetBP(0x4000);
  for (CTRLPT_BreakPoint *bp : list.Breakpoints())
    bp->SetReplayed(true);
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  ASSERT_TRUE(editor.Select({0}));
  editor.fields.current = "5";
  editor.Changed(FIELD_CURRENT);
  ASSERT_TRUE(editor.Update());
  // 2010 is disabled and 3000 already enabled, so clearing the box alters just one of them. Both
  // still lose the mark, because both took part in the update.
  ASSERT_TRUE(editor.Select({1, 2}));
  editor.fields.disable = DLG_CLEAR;
  editor.Changed(FIELD_DISABLE);
  ASSERT_TRUE(editor.Update());
  ASSERT_TRUE(editor.Ok());
  editor.Apply();
  std::vector<bool> replayed;
  for (CTRLPT_BreakPoint *bp : list.Breakpoints())
    replayed.push_back(bp->GetReplayed());
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x1000, 0x2010, 0x3000, 0x4000}));
  EXPECT_EQ(replayed, (std::vector<bool>{false, false, false, true}));
}

TEST_F(DialogTest, PendingChangesAreOfferedOnSelection) {
  ThreeBreakpoints();
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS);
  editor.fields.current = "7";
  editor.Changed(FIELD_CURRENT);
  // Declining drops the edit but does not stop the move to the other entry.
  gAnswer = IDCANCEL;
  ASSERT_TRUE(editor.Select({1}));
  EXPECT_EQ(gBoxes,
            (std::vector<std::string>{"WARNING: There are unsaved changes. Do you want to update them?"}));
  EXPECT_EQ(editor.Line(0), "1000;---; E; 1, 1"); // dropped
  editor.fields.current = "7";
  editor.Changed(FIELD_CURRENT);
  // Accepting updates the entry being left before the selection moves. The typed current count
  // does not touch the interval, so entry 2010 reads "7, 1".
  gAnswer = IDOK;
  ASSERT_TRUE(editor.Select({2}));
  EXPECT_EQ(editor.Line(1), "2010; main.loop+16 ; D; 7, 1");
  EXPECT_EQ(editor.Selection(), (std::vector<int>{2}));
  // A failed check keeps the dialog as it is.
  editor.fields.current = "x";
  editor.Changed(FIELD_CURRENT);
  // The box is answered with IDOK, so the update is tried and "x" fails it. The selection then
  // stays put and the change stays pending, which is why Ok refuses as well.
  EXPECT_FALSE(editor.Select({0}));
  EXPECT_EQ(editor.Selection(), (std::vector<int>{2}));
  EXPECT_FALSE(editor.Ok());
}

TEST_F(DialogTest, OkReplacesTheListAndCancelKeepsIt) {
  ThreeBreakpoints();
  // Static, so that the runner below can read it without a capture.
  static bool accept;
  // Plays the user in place of the window: it deletes the first entry of the copy, then reports
  // acceptance or cancelling through its return value.
  DLG_Runner() = [](DLG_ControlPointEditor &editor, void *) {
    editor.Select({0});
    editor.Delete();
    return accept && editor.Ok() ? 1 : 0;
  };
  accept = false;
  EXPECT_EQ(list.OpenBreakpointsDialog(nullptr), 0);
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x1000, 0x2010, 0x3000}));
  // A breakpoint made for the dialog stays when it is cancelled.
  EXPECT_EQ(list.SetDialogBreakpoint(nullptr, 0x500), 0);
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x500, 0x1000, 0x2010, 0x3000}));
  accept = true;
  // This time the deletion counts: 0x500 is the first entry, and it disappears from the session's
  // list.
  EXPECT_EQ(list.OpenBreakpointsDialog(nullptr), 1);
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x1000, 0x2010, 0x3000}));

  // The watchpoint dialog opens on the point it made.
  static int selected;
  DLG_Runner() = [](DLG_ControlPointEditor &editor, void *) {
    selected = editor.Editing();
    return 1;
  };
  list.SetWatchPoint(0x100, 2, 0, nullptr);
  // Setting the same range and access again adds no second entry. The list ends up with 0x100 and
  // 0x300, and the dialog opens on index 1.
  list.SetWatchPoint(0x100, 2, 0, nullptr);
  EXPECT_EQ(list.SetDialogWatchpoint(nullptr, 0x300, 4, 1, nullptr), 1);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(list.Watchpoints().size(), 2u);
}

TEST(NumericField, TakesDigitsOfThirtyTwoBitsOnly) {
  // Text already in the field, the character typed, and whether it may be added. The limit is
  // 2147483647: "214748364" takes a 7 but not an 8. Backspace must pass, or the user could not
  // correct the field; a minus sign is refused.
  struct Case {
    const char *text;
    char typed;
    bool accepted;
  } cases[] = {{"", '5', true},          {"12", 'a', false},        {"12", '\b', true},
               {"214748364", '7', true}, {"214748364", '8', false}, {"12", '-', false}};
  for (const Case &c : cases)
    EXPECT_EQ(DLG_NumericAccepts(c.text, c.typed), c.accepted) << c.text << c.typed;
}

// ---- The window ----

QApplication &App() {
  static int argc = 1;
  static char name[] = "cpdialog_tests";
  static char *argv[] = {name, nullptr};
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// The widget is shown and its events processed first, so that the layout is settled when the
// picture is taken. It stays shown afterwards, ready for the clicks and keys that follow.
void SaveShot(QWidget &widget, const char *file) {
  widget.show();
  QApplication::processEvents();
  std::string folder = std::string(TOOLSET_BUILD_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  EXPECT_TRUE(widget.grab().save(QString::fromStdString(folder + "/" + file)));
}

TEST_F(DialogTest, BreakpointWindow) {
  App();
  ThreeBreakpoints();
  // The editor is told to open on address 0x2010, so row 1 is selected instead of the first.
  DLG_ControlPointEditor editor(&list, DLG_BREAKPOINTS, 1, 0x2010);
  DLG_ControlPoint dialog(editor);
  EXPECT_EQ(dialog.windowTitle(), "Breakpoints Setting");
  EXPECT_EQ(dialog.list->count(), 3);
  EXPECT_TRUE(dialog.list->item(1)->isSelected());
  EXPECT_EQ(dialog.group->title(), "Breakpoint :");
  EXPECT_EQ(dialog.address->text(), "2010");
  EXPECT_EQ(dialog.disable->checkState(), Qt::Checked);
  // The name field holds the procedure alone, while the list line also has its module,
  // "main.loop".
  EXPECT_EQ(dialog.name->text(), "loop");
  EXPECT_FALSE(dialog.update->isEnabled());
  EXPECT_TRUE(dialog.hexFormat->isChecked());
  // The dialog is not shown yet, so isVisible would be false for all its widgets. isVisibleTo
  // tells whether a widget would appear once the dialog does.
  EXPECT_FALSE(dialog.saveRestore->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.access->isVisibleTo(&dialog));
  EXPECT_FALSE(dialog.size->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.kind->text(), "Temporary");
  SaveShot(dialog, "breakpoints_dialog.png");

  // A letter typed into the interval field beeps and leaves it as it was.
  uint32_t beeps = PLAT_BeepCount();
  // The field holds "1", so the accepted 4 makes it "14". That digit also counts as a change and
  // enables the update button.
  QTest::keyClicks(dialog.interval, "4x");
  EXPECT_EQ(dialog.interval->text(), "14");
  EXPECT_EQ(PLAT_BeepCount(), beeps + 1);
  EXPECT_TRUE(dialog.update->isEnabled());

  // Selecting all three: "Disable" in the third state.
  dialog.list->selectAll();
  EXPECT_EQ(dialog.disable->checkState(), Qt::PartiallyChecked);
  EXPECT_EQ(dialog.group->title(), "Selected breakpoints :");
  EXPECT_FALSE(dialog.add->isEnabled());

  // Selecting a single row again allows adding. The address is emptied first because typed keys go
  // after the text already there.
  dialog.list->clearSelection();
  dialog.list->item(0)->setSelected(true);
  dialog.address->setText("");
  QTest::keyClicks(dialog.address, "7000");
  QTest::mouseClick(dialog.add, Qt::LeftButton);
  EXPECT_EQ(dialog.list->count(), 4);
  EXPECT_EQ(dialog.list->item(3)->text().toStdString(), "7000;---; E; 1, 1");
  EXPECT_TRUE(dialog.list->item(3)->isSelected());
}

TEST_F(DialogTest, WatchpointWindow) {
  App();
  list.SetWatchPoint(0x300, 4, 2, nullptr);
  list.SetWatchPoint(0x400, 2, 0, nullptr);
  DLG_ControlPointEditor editor(&list, DLG_WATCHPOINTS);
  DLG_ControlPoint dialog(editor);
  EXPECT_EQ(dialog.windowTitle(), "Watchpoints Setting");
  EXPECT_EQ(dialog.group->title(), "Watchpoint :");
  // The access choices are indexed by the access number, so 2 selects "Write".
  EXPECT_EQ(dialog.access->count(), 3);
  EXPECT_EQ(dialog.access->currentText(), "Write");
  EXPECT_EQ(dialog.size->text(), "4");
  EXPECT_FALSE(dialog.kind->isVisibleTo(&dialog));
  EXPECT_TRUE(dialog.condition->isVisibleTo(&dialog));
  SaveShot(dialog, "watchpoints_dialog.png");

  // The failed update raises one box; the test started with none, so the whole record is compared.
  dialog.condition->setText("");
  QTest::keyClicks(dialog.condition, "ticks >");
  QTest::mouseClick(dialog.update, Qt::LeftButton);
  EXPECT_EQ(gBoxes, (std::vector<std::string>{"ERROR: Error in Condition."}));
}

// One click on a check box of a single point checks it; the grey third state ("leave each as it is") is
// offered only while several selected points differ in that box.
TEST_F(DialogTest, CheckBoxesTakeOneClick) {
  App();
  ThreeBreakpoints();
  list.SetWatchPoint(0x300, 4, 2, nullptr);
  list.SetWatchPoint(0x400, 2, 0, nullptr);
  list.FindWP(0x400)->SetDisableControlPoint(1);
  // Both watchpoints get the same condition and command, so they agree in those boxes and differ
  // just in being disabled.
  for (CTRLPT_WatchPoint *wp : list.Watchpoints()) {
    wp->GetCondition().SetCondString("ticks > 1");
    wp->GetCommand().SetCommString("E ticks");
  }
  DLG_ControlPointEditor breakpoints(&list, DLG_BREAKPOINTS);
  DLG_ControlPointEditor watchpoints(&list, DLG_WATCHPOINTS);
  DLG_ControlPoint bpDialog(breakpoints), wpDialog(watchpoints);
  bpDialog.show();
  wpDialog.show();
  QApplication::processEvents();
  // Clicks a box three times and returns its state after each click. The click aims near the left
  // edge, at the box itself, because the widget can be wider than its label and a click in the
  // middle could miss.
  const auto clicks = [](QCheckBox *box) {
    std::vector<Qt::CheckState> states;
    for (int i = 0; i < 3; ++i) {
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
      states.push_back(box->checkState());
    }
    return states;
  };
  using S = std::vector<Qt::CheckState>;
  // The states of a two-state box that starts clear. Three clicks are needed to tell it from a
  // three-state box, which would be grey after the third.
  const S cycle = {Qt::Checked, Qt::Unchecked, Qt::Checked};
  // The selected rows decide the outcome. Breakpoints 0 and 2 are both enabled, so the box has two
  // states; 0 and 1 differ, so it has three. For the temporary box, row 2 is the one that differs.
  struct Case {
    DLG_ControlPoint *dialog;
    QCheckBox *box;
    std::vector<int> selected;
    S states;
  } cases[] = {
      // One point: the first click checks a clear box.
      {&bpDialog, bpDialog.disable, {0}, cycle},
      {&bpDialog, bpDialog.kind, {0}, cycle},
      {&wpDialog, wpDialog.disable, {0}, cycle},
      {&wpDialog, wpDialog.conditionDisable, {0}, cycle},
      {&wpDialog, wpDialog.commandDisable, {1}, cycle},
      // Several that agree (both enabled): no third state either.
      {&bpDialog, bpDialog.disable, {0, 2}, cycle},
      {&wpDialog, wpDialog.conditionDisable, {0, 1}, cycle},
      // Several that differ: the box starts grey and a click can come back to it.
      {&bpDialog, bpDialog.disable, {0, 1}, {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked}},
      {&bpDialog, bpDialog.kind, {0, 1, 2}, {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked}},
      {&wpDialog, wpDialog.disable, {0, 1}, {Qt::Checked, Qt::Unchecked, Qt::PartiallyChecked}},
  };
  for (const Case &c : cases) {
    c.dialog->list->clearSelection(); // drops the clicks of the case before
    for (int row : c.selected)
      c.dialog->list->item(row)->setSelected(true);
    Qt::CheckState before = c.box->checkState();
    // A case that ends grey is one whose points differ, so its box must also start grey. The
    // others must start clear, or the expected states would not fit.
    if (c.states.back() == Qt::PartiallyChecked)
      EXPECT_EQ(before, Qt::PartiallyChecked) << c.box->text().toStdString();
    else
      ASSERT_EQ(before, Qt::Unchecked) << c.box->text().toStdString();
    EXPECT_EQ(clicks(c.box), c.states) << c.box->text().toStdString() << " of " << c.selected.size();
  }
  EXPECT_TRUE(gBoxes.empty()); // a new selection of several drops the clicks without asking

  // Add with "Temporary" clicked once makes a temporary breakpoint; "Disable" clicked once a disabled one.
  bpDialog.list->clearSelection();
  bpDialog.list->item(0)->setSelected(true);
  bpDialog.address->setText("");
  QTest::keyClicks(bpDialog.address, "7000");
  QTest::mouseClick(bpDialog.kind, Qt::LeftButton, {}, QPoint(8, bpDialog.kind->height() / 2));
  QTest::mouseClick(bpDialog.disable, Qt::LeftButton, {}, QPoint(8, bpDialog.disable->height() / 2));
  QTest::mouseClick(bpDialog.add, Qt::LeftButton);
  ASSERT_EQ(bpDialog.list->count(), 4);
  EXPECT_EQ(bpDialog.list->item(3)->text().toStdString(), "7000;---; D; T");
}

TEST_F(DialogTest, WindowOkAndCancel) {
  App();
  ThreeBreakpoints();
  // The dialog closes through its own buttons while it runs modally.
  QTimer::singleShot(0, [] {
    auto *dialog = dynamic_cast<DLG_ControlPoint *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialog->list->item(0)->setSelected(true);
    QTest::mouseClick(dialog->remove, Qt::LeftButton);
    QTest::mouseClick(dialog->cancel, Qt::LeftButton);
  });
  EXPECT_EQ(list.OpenBreakpointsDialog(nullptr), 0);
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x1000, 0x2010, 0x3000}));
  // No row is selected here: the dialog opens with its first entry selected, so the remove button
  // deletes 0x1000.
  QTimer::singleShot(0, [] {
    auto *dialog = dynamic_cast<DLG_ControlPoint *>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->remove, Qt::LeftButton);
    QTest::mouseClick(dialog->ok, Qt::LeftButton);
  });
  EXPECT_EQ(list.OpenBreakpointsDialog(nullptr), 1);
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{0x2010, 0x3000}));
}

// A main window whose close event asks target control, as the main program's does.
class MainWindowStandIn : public QWidget {
protected:
  void closeEvent(QCloseEvent *event) override {
    if (TC_WindowCloseRequested())
      event->accept();
    else
      event->ignore();
  }
};

TEST_F(DialogTest, PumpRefusesToCloseTheWindowWhileACommandRuns) {
  App();
  MainWindowStandIn window;
  window.show();
  // Queued, so the close request waits and is delivered while Pass handles events. A direct call
  // would ask before Pass had set its state.
  QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection);
  EXPECT_EQ(Pass(0, "Zantro can not be closed while a command is executed"), 1);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(gBoxes,
            (std::vector<std::string>{"WARNING: Zantro can not be closed while a command is executed"}));
  QMetaObject::invokeMethod(&window, "close", Qt::QueuedConnection);
  // With 1 and no text the waiting close request is accepted: the window goes away, and the box
  // count stays at one because no further warning is shown.
  EXPECT_EQ(Pass(1, nullptr), 0);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(gBoxes.size(), 1u);
}

} // namespace
