// The data window on a small C program (DWARF 2, made with the ELF builder) loaded through the real loader
// into the fake target with the Corla plug-in: values in the formats, typed writes and what they tell the
// session, structures folded open, the remembered choice behind a change of scope, and the view: the
// column layout, the value editor, the expression and update-rate dialogs, the context menu, drag and
// drop and the watchpoint marks. Then the whole program, headless, stopped at a breakpoint in f.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QApplication>
#include <QPaintEvent>
#include <QRegion>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>

#include <filesystem>
#include <regex>
#include <sstream>

#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/scanner.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/common/viewprint.h"
#include "debugger/windows/data/data.h"
#include "debugger/windows/data/datamodel.h"
#include "debugger/windows/data/tests/cfixture.h"
#include "debugger/windows/data/tests/datasession.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

using datatest::Listener;

class DataOnC : public datatest::Session {
protected:
  void SetUp() override { Start("c.abs", [](const std::string &path) { cfixture::Write(path); }); }
  uint32_t Long(uint32_t address) {
    uint32_t value = 0;
    target->ReadLong(address, 0, &value, 0);
    return value;
  }
};

TEST_F(DataOnC, GlobalsComeBeforeTheExpressionsAndAStructureFoldsOpen) {
  model->AddExpression("1");
  ASSERT_EQ(model->ShowByName(table, "main.c", 0), 1);
  EXPECT_EQ(NamesOf(model), (Names{"counter", "w", "pt", "d", "1"}));
  EXPECT_EQ(Named(model, "pt")->kind, DK_STRUCTURED);
  EXPECT_EQ(Named(model, "d")->kind, DK_SCALAR);
  EXPECT_EQ(Named(model, "w")->type, "unsigned short");
  ASSERT_EQ(model->ToggleExpand(table, 2), 1);
  EXPECT_EQ(NamesOf(model), (Names{"counter", "w", "pt", "x", "y", "d", "1"}));
  for (int row : {3, 4}) {
    EXPECT_EQ(model->Line(row)->level, 1);
    EXPECT_EQ(model->Line(row)->value, row == 3 ? "1" : "2");
  }
  EXPECT_EQ(model->Line(5)->level, 0);
  ASSERT_EQ(model->ToggleExpand(table, 2), 1);
  EXPECT_EQ(NamesOf(model), (Names{"counter", "w", "pt", "d", "1"}));
}

TEST_F(DataOnC, ValuesInTheFormats) {
  ASSERT_EQ(model->ShowByName(table, "main.c", 0), 1);
  struct Case {
    const char *name;
    int format;
    const char *text;
  } cases[] = {
      {"w", DF_HEX, "0xffff"},         {"w", DF_UNSIGNED, "65535"},       {"w", DF_SIGNED, "65535"},
      {"w", DF_OCT, "177777"},         {"counter", DF_HEX, "0x00000000"}, {"d", DF_HEX, "3ff0000000000000"},
      {"d", DF_OCT, "777400000000000000000"},
  };
  for (const Case &c : cases) {
    model->format = c.format;
    std::string text;
    ASSERT_TRUE(model->ValueText(Named(model, c.name)->item, text)) << c.name;
    EXPECT_EQ(text, c.text) << c.name << " in format " << c.format;
  }
  struct Expression {
    const char *text;
    int format;
    const char *value;
  } expressions[] = {
      {"0xFFFFFFFF", DF_SIGNED, "-1"},  {"0xFFFFFFFF", DF_UNSIGNED, "4294967295"},
      {"0x08000000", DF_SIGNED, "134217728"}, {"counter+", DF_SIGNED, "undefined expression"},
  };
  for (const Expression &e : expressions) {
    model->format = e.format;
    model->AddExpression(e.text);
    EXPECT_EQ(static_cast<DataLine *>(model->Last())->value, e.value) << e.text;
  }
  // While the target runs a failing expression says so.
  ASSERT_EQ(target->Run(), 1);
  ASSERT_TRUE(target->IsRunning());
  model->AddExpression("nosuch");
  EXPECT_EQ(static_cast<DataLine *>(model->Last())->value, "running");
  target->Stop();
}

// Typed hexadecimal text: the digits up to the first other character, a leading 0x skipped; without a
// digit nothing is written and nobody is told.
TEST_F(DataOnC, HexEditsOfCounterAndWhatTheSessionHears) {
  Listener listener;
  context->Include(&listener);
  ASSERT_EQ(model->ShowByName(table, "main.c", 0), 1);
  model->format = DF_HEX;
  struct Case {
    const char *typed;
    int answer;
    uint32_t memory;
  } cases[] = {{"12G", 1, 0x12}, {"0x5", 1, 5}, {"G", 0, 5}, {"0x", 0, 5}, {"", 0, 5}, {"ffffffff", 1, 0xFFFFFFFF}};
  for (const Case &c : cases) {
    listener.events.clear();
    EXPECT_EQ(model->WriteValue(nullptr, c.typed, 0, 0, 0, 0), c.answer) << c.typed;
    EXPECT_EQ(Long(cfixture::kCounter), c.memory) << c.typed;
    if (c.answer)
      EXPECT_EQ(listener.events, (std::vector<std::string>{"memory 4096..4100", "values"})) << c.typed;
    else
      EXPECT_TRUE(listener.events.empty()) << c.typed;
  }
  // Signed text into the short, and symbolic text evaluated as an expression.
  model->format = DF_SIGNED;
  EXPECT_EQ(model->WriteValue(nullptr, "-2", 1, 0, 0, 0), 1);
  model->format = DF_HEX;
  std::string text;
  ASSERT_TRUE(model->ValueText(Named(model, "w")->item, text));
  EXPECT_EQ(text, "0xfffe");
  model->format = DF_SYMBOLIC;
  EXPECT_EQ(model->WriteValue(nullptr, "3*4", 0, 0, 0, 0), 1);
  EXPECT_EQ(Long(cfixture::kCounter), 12u);
  EXPECT_EQ(model->WriteValue(nullptr, "3*", 0, 0, 0, 0), 0);
  context->Remove(&listener);
}

TEST_F(DataOnC, LocalScopeListsTheParametersOfF) {
  model->scope = DS_LOCAL;
  ASSERT_EQ(model->ShowByAddress(table, cfixture::kF + 8), 1);
  EXPECT_EQ(model->shownName, "f");
  EXPECT_EQ(NamesOf(model), (Names{"a", "b"}));
  EXPECT_EQ(Named(model, "a")->value, "3");
  EXPECT_EQ(Named(model, "b")->value, "4");
  ASSERT_EQ(model->ShowByAddress(table, cfixture::kMain), 1);
  EXPECT_EQ(model->shownName, "main");
  EXPECT_TRUE(NamesOf(model).empty());
}

// ---- the window ----

// A heading line that keeps its field texts.
class KeptHeadLine : public wintest::TestHeadLine {
public:
  void SetFieldText(int position, const char *text, int) override {
    if (position >= 0 && position < 5)
      fields[position] = text ? text : "";
  }
  std::string fields[5];
};

class CWindow : public DataOnC {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    DataOnC::SetUp();
    WN_SetHeadless(1);
    DataModel::NextScope() = DS_GLOBAL;
    component = new DataComponent;
    context->Include(component);
    frame.Open(component);
    View()->resize(600, 300);
    ASSERT_EQ(target->SetPC(cfixture::kF + 8), 1);
    component->Update(EV_TARGET_STOPPED, nullptr);
  }
  void TearDown() override {
    WN_SetHeadless(-1);
    DataOnC::TearDown();
  }
  CDatawinView *View() { return component->View(); }
  CDatawinDoc *Doc() { return component->Doc(); }
  DataModel *Data() { return Doc()->Data(); }
  std::string Run(const std::string &line) { return ExecuteCmd(line.c_str()) ? "" : "failed"; }
  // The centre of a row's name and of its value cell (after a paint).
  QPoint NameAt(int row) { return QPoint(40, View()->TopMargin() + row * View()->ListRowHeight() + 8); }
  QPoint ValueAt(int row) {
    wintest::PaintView(*View());
    return QPoint(Data()->lastLayout.valueRight - 4, View()->TopMargin() + row * View()->ListRowHeight() + 8);
  }
  std::string Recorded(const std::function<void()> &action) {
    fs::path records = work / "records";
    fs::create_directories(records);
    return wintest::RecordDuring(records.string(), action);
  }

  DataComponent *component = nullptr;
  wintest::TestFrame frame;
};

TEST_F(CWindow, RowLayoutAndTheNameColumnNarrowing) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  // Fixed metrics: every character 8 pixels. The name column is the 100 pixels of the hint; symbolic
  // values take (15 + 1) x 8 pixels; two maximum widths and one pixel follow.
  wintest::RecordingPainter painter = wintest::PaintView(*View());
  auto xOf = [&](const std::string &text) {
    for (const wintest::PaintOp &op : painter.ops)
      if (op.kind == wintest::PaintOp::TEXT && op.text == text)
        return op.x;
    return -1;
  };
  EXPECT_EQ(xOf("counter"), 25);
  int valueRight = 100 + 128 + 16 + 1;
  EXPECT_EQ(Data()->lastLayout.valueRight, valueRight);
  EXPECT_EQ(xOf("unsigned short"), valueRight + 8);
  EXPECT_EQ(xOf("65535"), valueRight - 5 * 8);
  ListRect cell;
  Data()->GetValueRect(&cell, 16, 8, 21);
  EXPECT_EQ(cell.left, valueRight - 128);
  EXPECT_EQ(cell.right, valueRight);
  // A structure's fold box, and the members one level in.
  ListRect box;
  Data()->GetFoldRect(2, &box, 16);
  EXPECT_EQ(box.left, 8);
  EXPECT_EQ(box.top, 2 * 16 + 8);
  Data()->GetFoldRect(0, &box, 16);
  EXPECT_TRUE(box.Empty());
  // Pressing the fold box unfolds the structure.
  wintest::Press(View(), QPoint(12, View()->TopMargin() + 2 * 16 + 6));
  wintest::Release(View(), QPoint(12, View()->TopMargin() + 2 * 16 + 6));
  EXPECT_EQ(NamesOf(Data()), (Names{"counter", "w", "pt", "x", "y", "d"}));
  painter = wintest::PaintView(*View());
  EXPECT_EQ(xOf("x"), 8 + 16 + 9 + 8);
  // Horizontal scrolling, by maximum character widths from 0 to 80, while the widest line is wider than
  // the list.
  EXPECT_FALSE(View()->HorizontalBarShown());
  View()->resize(200, 300);
  View()->OnUpdate(0);
  wintest::PaintView(*View());
  ASSERT_TRUE(View()->HorizontalBarShown());
  EXPECT_TRUE(View()->findChild<QScrollBar *>(QStringLiteral("hbar"))->isVisibleTo(View()));
  struct Scroll {
    int code, position, expected;
  } scrolls[] = {{SB_LINELEFT, 0, 0}, {SB_LINERIGHT, 0, 1}, {SB_PAGERIGHT, 0, 1 + 200 / 8 - 1},
                 {SB_THUMBTRACK, 100, 80}, {SB_PAGELEFT, 0, 80 - 24}, {SB_THUMBPOSITION, 3, 3}, {SB_BOTTOM, 9, 3}};
  for (const Scroll &sc : scrolls) {
    View()->OnScroll(WV_HSCROLL, sc.code, sc.position);
    EXPECT_EQ(View()->HorizontalPosition(), sc.expected) << sc.code;
    EXPECT_EQ(Data()->xOrigin, -8 * sc.expected) << sc.code;
  }
  painter = wintest::PaintView(*View());
  EXPECT_EQ(xOf("counter"), 25 - 24);
  View()->resize(900, 300);
  View()->OnUpdate(0);
  wintest::PaintView(*View());
  EXPECT_FALSE(View()->HorizontalBarShown());
  EXPECT_EQ(View()->HorizontalPosition(), 0);
  EXPECT_EQ(Data()->xOrigin, 0);
  // A narrow list: the name column gives up characters down to 8.
  DataRowLayout narrow = DataLayoutRow(wintest::FixedMetrics(), 0, 0, 200, 200, 0, 128);
  EXPECT_EQ(narrow.nameColumns, 8);
  EXPECT_EQ(narrow.valueRight, 64 + 128 + 17);
  DataRowLayout wide = DataLayoutRow(wintest::FixedMetrics(), -16, 0, 1000, 200, 5, 128);
  EXPECT_EQ(wide.nameColumns, 16);
  EXPECT_EQ(wide.valueRight, -16 + 128 + 128 + 7 * 8 + 1);
  EXPECT_EQ(DataValueColumnPixels(DF_BIN, wintest::FixedMetrics(), 0), 65 * 8);
  EXPECT_EQ(DataValueColumnPixels(DF_HEX, wintest::FixedMetrics(), 400), 400);
}

// Enter writes, Tab writes and goes on to the next scalar line, Escape discards; text without a digit of
// the format, or no value at all, leaves the editor open.
TEST_F(CWindow, TheValueEditor) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  ASSERT_EQ(Run("Data<ATTRIBUTES FORMAT hex"), "");
  // Types into the editor (opened by a double click on the row's value when `row` is not -1) and ends
  // with the key; answers whether the editor is still shown.
  auto edit = [&](int row, const std::string &text, int key) {
    if (row >= 0)
      wintest::DoubleClick(View(), ValueAt(row));
    EXPECT_TRUE(View()->EditorShown());
    View()->Editor()->clear();
    wintest::Type(View()->Editor(), text);
    wintest::Key(View()->Editor(), key);
    return View()->EditorShown();
  };
  wintest::DoubleClick(View(), ValueAt(0));
  ASSERT_TRUE(View()->EditorShown());
  EXPECT_EQ(View()->Editor()->text().toStdString(), "0x00000000");
  EXPECT_EQ(View()->Editor()->selectedText(), View()->Editor()->text());
  EXPECT_FALSE(edit(-1, "12G", Qt::Key_Return));
  EXPECT_EQ(Long(cfixture::kCounter), 0x12u);
  EXPECT_TRUE(edit(0, "zz", Qt::Key_Return)); // nothing written: the editor stays
  EXPECT_EQ(Long(cfixture::kCounter), 0x12u);
  EXPECT_FALSE(edit(-1, "99", Qt::Key_Escape));
  EXPECT_EQ(Long(cfixture::kCounter), 0x12u);

  // Tab: counter is written and the editor moves to w, then w is written and the structure ends it.
  ASSERT_TRUE(edit(0, "7", Qt::Key_Tab));
  EXPECT_EQ(Long(cfixture::kCounter), 7u);
  EXPECT_EQ(View()->Editor()->row, 1);
  EXPECT_EQ(View()->Editor()->text().toStdString(), "0xffff");
  EXPECT_EQ(Data()->Selected(), Named(Data(), "w"));
  EXPECT_FALSE(edit(-1, "0x1234", Qt::Key_Tab));
  uint32_t w = 0;
  target->ReadWord(cfixture::kW, 0, &w, 0);
  EXPECT_EQ(w, 0x1234u);
  // Tab on the last line writes and ends the edit.
  ASSERT_EQ(Run("Data<ATTRIBUTES FORMAT signed"), "");
  wintest::DoubleClick(View(), ValueAt(3));
  EXPECT_EQ(View()->Editor()->text().toStdString(), "1");
  EXPECT_FALSE(edit(-1, "2.5", Qt::Key_Tab));
  EXPECT_EQ(Long(cfixture::kDouble), 0x40040000u);
  // In symbolic format the value stands after blanks as wide as the cell, selected.
  ASSERT_EQ(Run("Data<ATTRIBUTES FORMAT symb"), "");
  wintest::DoubleClick(View(), ValueAt(0));
  EXPECT_EQ(View()->Editor()->text().toStdString(), std::string(16, ' ') + "7");
  EXPECT_EQ(View()->Editor()->selectedText().toStdString(), "7");
  // A floating value as it is typed, or an expression whose value is floating; text that is neither keeps
  // the editor open and the status says why.
  wintest::Key(View()->Editor(), Qt::Key_Escape);
  KeptHeadLine head;
  View()->SetHeadLine(&head);
  EXPECT_FALSE(edit(3, "2.75", Qt::Key_Return));
  EXPECT_EQ(Long(cfixture::kDouble), 0x40060000u);
  EXPECT_FALSE(edit(3, "d * 4", Qt::Key_Return));
  EXPECT_EQ(Long(cfixture::kDouble), 0x40260000u); // 11
  EXPECT_TRUE(edit(3, "2.75x", Qt::Key_Return));
  EXPECT_EQ(head.fields[0], "Not written: Syntax error");
  EXPECT_TRUE(edit(-1, "nosuch", Qt::Key_Return));
  EXPECT_EQ(head.fields[0], "Not written: Error: unknown identifier 'nosuch'");
  EXPECT_EQ(Long(cfixture::kDouble), 0x40260000u);
  View()->SetHeadLine(&frame.headLine);
  // A double click on a structure opens nothing.
  wintest::Key(View()->Editor(), Qt::Key_Escape);
  wintest::DoubleClick(View(), ValueAt(2));
  EXPECT_FALSE(View()->EditorShown());
}

TEST_F(CWindow, ExpressionDialogsAndTheContextMenu) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  // A double click below the last line asks for an expression; OK with an empty field adds nothing.
  QPoint below(40, View()->TopMargin() + 10 * View()->ListRowHeight());
  wintest::OnNextDialog([](QDialog *dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Edit Expression");
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("211"));
    EXPECT_EQ(field->maxLength(), 512);
    EXPECT_TRUE(field->text().isEmpty());
    dialog->accept();
  });
  wintest::DoubleClick(View(), below);
  EXPECT_EQ(Data()->Count(), 4);
  wintest::OnNextDialog([](QDialog *dialog) {
    dialog->findChild<QLineEdit *>(QStringLiteral("211"))->setText("counter+1");
    dialog->accept();
  });
  wintest::DoubleClick(View(), below);
  ASSERT_EQ(NamesOf(Data()).back(), "counter+1");
  EXPECT_EQ(static_cast<DataLine *>(Data()->Last())->value, "1");

  // The context menu: on an expression line, below the list, in local scope.
  HMENU menu = component->Menu();
  std::vector<uint32_t> onExpression = {ID_DATA_OPEN_MODULE, 0, ID_DATA_DELETE_EXPRESSION, ID_DATA_EDIT_EXPRESSION, 0,
                                        ID_DATA_ZOOM_IN};
  View()->RButtonDown(40, View()->TopMargin() + 4 * 16 + 8);
  std::vector<uint32_t> shown = View()->ContextEntries();
  ASSERT_GE(shown.size(), onExpression.size());
  EXPECT_EQ(std::vector<uint32_t>(shown.begin(), shown.begin() + 6), onExpression);
  EXPECT_EQ(View()->ContextLine(), 4);
  EXPECT_EQ(menu->SubMenu(0)->Count(), 8); // the insertions are taken away again
  View()->RButtonDown(40, View()->TopMargin() + 9 * 16);
  shown = View()->ContextEntries();
  EXPECT_EQ(std::vector<uint32_t>(shown.begin(), shown.begin() + 5),
            (std::vector<uint32_t>{ID_DATA_OPEN_MODULE, 0, ID_DATA_ADD_EXPRESSION, 0, ID_DATA_ZOOM_IN}));
  View()->RButtonDown(40, View()->TopMargin() + 8);
  EXPECT_EQ(View()->ContextEntries().size(), 10u);

  // Edit Expression... from the menu; an empty text removes the line.
  View()->RButtonDown(40, View()->TopMargin() + 4 * 16 + 8);
  wintest::OnNextDialog([](QDialog *dialog) {
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("211"));
    EXPECT_EQ(field->text().toStdString(), "counter+1");
    field->setText("w");
    dialog->accept();
  });
  View()->OnCommand(ID_DATA_EDIT_EXPRESSION);
  EXPECT_EQ(NamesOf(Data()).back(), "w");
  EXPECT_EQ(static_cast<DataLine *>(Data()->Last())->value, "65535");
  wintest::OnNextDialog([](QDialog *dialog) {
    dialog->findChild<QLineEdit *>(QStringLiteral("211"))->clear();
    dialog->accept();
  });
  View()->OnCommand(ID_DATA_EDIT_EXPRESSION);
  EXPECT_EQ(NamesOf(Data()), (Names{"counter", "w", "pt", "d"}));

  // Delete: only an expression line goes.
  Argument arg;
  arg.text = "d";
  View()->ExecuteRequest(REQ_ADD_EXPRESSION, &arg, 0);
  wintest::Press(View(), NameAt(0));
  wintest::Release(View(), NameAt(0));
  Data()->Select(0);
  wintest::Key(View(), Qt::Key_Delete);
  EXPECT_EQ(Data()->Count(), 5);
  Data()->Select(4);
  wintest::Key(View(), Qt::Key_Delete);
  EXPECT_EQ(NamesOf(Data()), (Names{"counter", "w", "pt", "d"}));

  // Up and Down move the selection; Down on the last line keeps it there.
  Data()->Select(3);
  wintest::Key(View(), Qt::Key_Down);
  EXPECT_EQ(Data()->Selected(), Data()->Last());
  EXPECT_TRUE(Data()->Selected()->selected);
  wintest::Key(View(), Qt::Key_Up);
  EXPECT_EQ(Data()->Selected(), Named(Data(), "pt"));
  wintest::Key(View(), Qt::Key_Up);
  wintest::Key(View(), Qt::Key_Up);
  wintest::Key(View(), Qt::Key_Up);
  EXPECT_EQ(Data()->Selected(), Data()->First());

  // In local scope there is no "Open Module...".
  View()->OnCommand(ID_DATA_LOCAL);
  View()->RButtonDown(40, View()->TopMargin() + 8);
  ASSERT_FALSE(View()->ContextEntries().empty());
  EXPECT_EQ(View()->ContextEntries()[0], ID_DATA_ZOOM_IN);
}

TEST_F(CWindow, OpenModuleAndTheUpdateRateDialog) {
  // Open Module...: the modules of the table to choose from.
  Data()->Clear();
  Data()->EmptyShownName();
  WN_SetHeadless(0);
  wintest::OnNextDialog([](QDialog *dialog) {
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Modules");
    QListWidget *modules = dialog->findChild<QListWidget *>();
    ASSERT_NE(modules, nullptr);
    ASSERT_EQ(modules->count(), 2);
    EXPECT_EQ(modules->item(1)->text().toStdString(), "util.c");
    modules->setCurrentRow(0);
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
      if (button->text() == "OK")
        button->click();
  });
  View()->OnCommand(ID_DATA_OPEN_MODULE);
  WN_SetHeadless(1);
  EXPECT_EQ(Data()->shownName, "main.c");
  EXPECT_EQ(NamesOf(Data()), (Names{"counter", "w", "pt", "d"}));

  struct Case {
    const char *text;
    bool ok;
    int rate;
  } cases[] = {{"5", true, 5}, {" 600 ", true, 600}, {"1", true, 1}, {"0", false, 0},
               {"601", false, 0}, {"-3", false, 0}, {"5x", false, 0}, {"", false, 0}};
  for (const Case &c : cases) {
    int rate = 0;
    EXPECT_EQ(WC_RateFromText(c.text, &rate), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(rate, c.rate) << c.text;
    }
  }
  // OK: the period is logged, then the mode; Cancel only sets the mode.
  std::string record = Recorded([&] {
    wintest::OnNextDialog([](QDialog *dialog) {
      EXPECT_EQ(dialog->windowTitle().toStdString(), "Update Rate");
      auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("1005"));
      EXPECT_EQ(field->text().toStdString(), "10");
      field->setText("5");
      dialog->accept();
    });
    View()->OnCommand(ID_DATA_PERIODICAL);
  });
  EXPECT_EQ(record, "\nData<updaterate 5\nData < attributes mode periodical");
  EXPECT_EQ(Doc()->refreshMs, 500);
  EXPECT_EQ(Data()->mode, DM_PERIODICAL);
  View()->OnCommand(ID_DATA_AUTOMATIC);
  record = Recorded([&] {
    wintest::OnNextDialog([](QDialog *dialog) { dialog->reject(); });
    View()->OnCommand(ID_DATA_PERIODICAL);
  });
  EXPECT_EQ(record, "\nData < attributes mode periodical");
  EXPECT_EQ(Doc()->refreshMs, 500);
  // Scopes are chosen only in automatic mode.
  EXPECT_FALSE(component->Menu()->Find(ID_DATA_LOCAL)->enabled);
  View()->OnCommand(ID_DATA_AUTOMATIC);
  EXPECT_TRUE(component->Menu()->Find(ID_DATA_LOCAL)->enabled);
}

// The scope changes choose the list again the way it was chosen last.
TEST_F(CWindow, ScopeChangesFollowTheRememberedChoice) {
  // Stopped in f: by address, global.
  EXPECT_EQ(Data()->shownName, "main.c");
  std::string record = Recorded([&] { View()->OnCommand(ID_DATA_LOCAL); });
  EXPECT_EQ(record, "\nData < attributes scope local");
  EXPECT_EQ(Data()->shownName, "f");
  EXPECT_EQ(NamesOf(Data()), (Names{"a", "b"}));
  View()->OnCommand(ID_DATA_GLOBAL);
  EXPECT_EQ(NamesOf(Data()), (Names{"counter", "w", "pt", "d"}));
  // By frame: local scope takes the procedure of the frame.
  Argument level;
  level.first = 0;
  component->Execute(REQ_SPROC, &level);
  EXPECT_TRUE(Doc()->shownByFrame);
  View()->OnCommand(ID_DATA_LOCAL);
  EXPECT_EQ(Data()->shownName, "f");
  EXPECT_EQ(NamesOf(Data()), (Names{"a", "b"}));
  // User scope: the expressions only.
  Argument arg;
  arg.text = "a+b";
  component->Execute(REQ_ADD_EXPRESSION, &arg);
  ASSERT_EQ(Run("Data<ATTRIBUTES SCOPE user"), "");
  EXPECT_EQ(NamesOf(Data()), (Names{"a+b"}));
  EXPECT_EQ(static_cast<DataLine *>(Data()->Last())->value, "7");
  // Locked: a scope change is ignored.
  ASSERT_EQ(Run("Data<ATTRIBUTES MODE locked, SCOPE global"), "");
  EXPECT_EQ(Data()->scope, DS_USER);
}

TEST_F(CWindow, DragOffersDropsAndWatchpointMarks) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  Argument arg;
  arg.text = "1";
  component->Execute(REQ_ADD_EXPRESSION, &arg);
  int offers[DragTracker::kMaxOffers] = {};
  QPoint value = ValueAt(0), name = NameAt(0);
  EXPECT_EQ(View()->BeginDrag(value.x(), value.y(), offers), 0); // only from the selected line
  Data()->Select(0);
  EXPECT_EQ(View()->BeginDrag(value.x(), value.y(), offers), 1);
  EXPECT_EQ(offers[0], REQ_WRITE);
  EXPECT_EQ(View()->BeginDrag(name.x(), name.y(), offers), 1);
  EXPECT_EQ(offers[0], REQ_SMEM);
  Data()->Select(4);
  EXPECT_EQ(View()->BeginDrag(name.x(), NameAt(4).y(), offers), 2);
  int32_t range[2] = {};
  EXPECT_EQ(View()->GetLineArgument(0, REQ_SMEM, range), 1);
  EXPECT_EQ(range[0], int32_t(cfixture::kCounter));
  EXPECT_EQ(range[1], int32_t(cfixture::kCounter + 4));
  EXPECT_EQ(View()->GetLineArgument(4, REQ_SMEM, range), 0);

  // What a drop may bring.
  struct Case {
    std::vector<int> offers;
    int scope, mode;
    int answer, chosen;
  } cases[] = {
      {{REQ_ADD_EXPRESSION, 0}, DS_GLOBAL, DM_AUTOMATIC, 1, REQ_ADD_EXPRESSION},
      {{REQ_WRITE, REQ_SMOD, 0}, DS_GLOBAL, DM_AUTOMATIC, 1, REQ_SMOD},
      {{REQ_SMOD, 0}, DS_LOCAL, DM_AUTOMATIC, 0, 0},
      {{REQ_SMOD, 0}, DS_GLOBAL, DM_LOCKED, 0, 0},
      {{REQ_SPROC, 0}, DS_LOCAL, DM_AUTOMATIC, 1, REQ_SPROC},
      {{REQ_SPROC, REQ_ADD_EXPRESSION, 0}, DS_GLOBAL, DM_FROZEN, 0, 0},
      {{REQ_WRITE, REQ_SMEM, 0}, DS_GLOBAL, DM_AUTOMATIC, 0, 0},
  };
  for (const Case &c : cases) {
    Data()->scope = c.scope;
    Data()->mode = c.mode;
    std::vector<int> given = c.offers;
    int chosen = 0;
    EXPECT_EQ(View()->AcceptDrop(0, 0, given.data(), &chosen), c.answer) << given[0];
    EXPECT_EQ(chosen, c.chosen) << given[0];
  }
  Data()->scope = DS_GLOBAL;
  Data()->mode = DM_AUTOMATIC;
  // A drop of an expression, as the dragging view carries it out: added (the command record has no
  // command for it, so nothing is recorded).
  arg.text = "w+1";
  std::string record = Recorded([&] { View()->ExecuteRequest(REQ_ADD_EXPRESSION, &arg, 1); });
  EXPECT_EQ(record, "");
  EXPECT_EQ(NamesOf(Data()).back(), "w+1");
  EXPECT_EQ(static_cast<DataLine *>(Data()->Last())->value, "65536");

  // A drag onto another view: the value cell writes the value, the name asks for memory.
  struct Catcher : CTervalaView {
    Catcher() : CTervalaView(nullptr) {}
    int ExecuteRequest(int request, Argument *a, intptr_t) override {
      got.push_back(std::to_string(request) + ":" + std::to_string(a->first) + "," + std::to_string(a->second));
      return 1;
    }
    std::vector<std::string> got;
  } catcher;
  View()->DropOnView(&catcher, ValueAt(1).x(), ValueAt(1).y(), 0, 0);
  View()->DropOnView(&catcher, NameAt(1).x(), NameAt(1).y(), 0, 0);
  EXPECT_EQ(catcher.got, (std::vector<std::string>{"8:65535,0", "5:4100,4102"}));

  // Watchpoint marks: a solid line in the access type's pen, dashed when disabled.
  CTRLPT_WatchPoint point(0, 0, 0, 0, 0, cfixture::kCounter, 4, "counter", "main.c", 0, CTRLPT_Condition(),
                          CTRLPT_Command(), 1, 1);
  list->InsertWatchpoint(&point);
  CTRLPT_WatchPoint *wp = list->FindWP(cfixture::kCounter);
  ASSERT_NE(wp, nullptr);
  auto marks = [&] {
    std::vector<wintest::PaintOp> lines;
    for (const wintest::PaintOp &op : wintest::PaintView(*View()).ops)
      if (op.kind == wintest::PaintOp::LINE && op.x == 3)
        lines.push_back(op);
    return lines;
  };
  std::vector<wintest::PaintOp> solid = marks();
  ASSERT_EQ(solid.size(), 1u);
  EXPECT_EQ(solid[0].colour, kWatchPens[0]);
  EXPECT_EQ(solid[0].y, View()->TopMargin());
  wp->SetDisableControlPoint(1);
  std::vector<wintest::PaintOp> dashed = marks();
  ASSERT_EQ(dashed.size(), 3u);
  EXPECT_EQ(dashed[0].y, View()->TopMargin() + 1);
  EXPECT_EQ(dashed[1].y, View()->TopMargin() + 6);
  for (const wintest::PaintOp &op : dashed)
    EXPECT_EQ(op.colour, kWatchPens[0]);
}

TEST_F(CWindow, ZoomOutRestoresTheOuterListAndItsScrollPosition) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  View()->resize(600, 40); // two rows: the list scrolls
  View()->OnUpdate(0);
  Data()->TopToIndex(1);
  std::string zoom = "Data<ZOOM " + std::to_string(cfixture::kPoint) + " in";
  ASSERT_EQ(Run(zoom), "");
  EXPECT_EQ(NamesOf(Data()), (Names{"x", "y"}));
  ASSERT_EQ(Run("Data<ZOOM out"), "");
  EXPECT_EQ(NamesOf(Data()), (Names{"counter", "w", "pt", "d"}));
  EXPECT_EQ(Data()->TopIndex(), 1);
  // The status of a selected line names its address and size.
  Data()->TopToIndex(0);
  KeptHeadLine head;
  View()->SetHeadLine(&head);
  View()->ShowLineStatus(1);
  EXPECT_EQ(head.fields[0], "Address: 1004    Size: 2");
  View()->ClearLineStatus();
  EXPECT_EQ(head.fields[0], " ");
  View()->SetHeadLine(&frame.headLine);
  // A screenshot with the program's values: hex, the structure open, a watchpoint and an expression.
  ASSERT_EQ(Run("Data<ATTRIBUTES FORMAT hex"), "");
  Data()->ToggleExpand(table, 2);
  CTRLPT_WatchPoint point(2, 0, 0, 0, 0, cfixture::kW, 2, "w", "main.c", 0, CTRLPT_Condition(), CTRLPT_Command(), 1,
                          1);
  list->InsertWatchpoint(&point);
  Argument arg;
  arg.text = "counter+0x10";
  component->Execute(REQ_ADD_EXPRESSION, &arg);
  View()->resize(560, 160);
  View()->OnUpdate(0);
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/data_window_cprogram.png")));
}

// The menu actions of a session, recorded, replay through the window's commands in the program.
TEST_F(CWindow, RecordedMenuActionsReplayInTheProgram) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  std::string record = Recorded([&] {
    View()->OnCommand(ID_DATA_HEX);
    Data()->Select(2);
    View()->OnCommand(ID_DATA_ZOOM_IN);
    View()->OnCommand(ID_DATA_ZOOM_OUT);
    View()->OnCommand(ID_DATA_LOCAL);
    wintest::OnNextDialog([](QDialog *dialog) {
      dialog->findChild<QLineEdit *>(QStringLiteral("1005"))->setText("5");
      dialog->accept();
    });
    View()->OnCommand(ID_DATA_PERIODICAL);
    View()->OnCommand(ID_DATA_FROZEN);
  });
  EXPECT_EQ(record, "\nData < attributes format hex\nData<zoom 4104 in\nData<zoom out\nData < attributes scope local"
                    "\nData<updaterate 5\nData < attributes mode periodical\nData < attributes mode frozen");
  datatest::ProgramFolder program({"data.wnd", "objread.so", "recread.so", "corla.cpu"});
  cfixture::Write(program.run + "/c.abs");
  testsupport::WriteFile(program.run + "/project.ini", "[DEFAULTS]\nWindow0=data 0 0 100 100\n");
  auto result = program.Run("SET faketarget\nLOAD c.abs\nData<SMOD main.c" + record + "\nSLAY out.tvl\n");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err.find("Error"), std::string::npos) << result.err;
  std::string layout = testsupport::ReadFile(program.run + "/out.tvl");
  EXPECT_NE(layout.find("Data < attributes SCOPE local,FORMAT Hex,MODE frozen,UPDATERATE 5"), std::string::npos)
      << layout;
}

// The globals of util.c are read in the frame that runs tick: stopped in f, which tick called, that is
// level 1, where ticks has its place; a drop or a memory request searches the frame again.
// A target set up again (another MCU chosen) keeps the program: the window shows the module at the program
// counter again instead of an empty list without a heading.
TEST_F(CWindow, ATargetSetUpAgainKeepsTheModuleShown) {
  ASSERT_EQ(Data()->shownName, "main.c");
  component->Update(EV_TARGET_CHANGED, nullptr);
  EXPECT_EQ(Data()->shownName, "main.c");
  EXPECT_FALSE(NamesOf(Data()).empty());
}

TEST_F(CWindow, GlobalsAreReadInTheFrameOfTheirModule) {
  EXPECT_EQ(Data()->shownName, "main.c");
  EXPECT_EQ(Data()->BoundLevel(), 0);
  ASSERT_EQ(Run("Data<SMOD util.c"), "");
  EXPECT_EQ(NamesOf(Data()), (Names{"ticks"}));
  EXPECT_EQ(Data()->BoundLevel(), 1);
  EXPECT_EQ(Named(Data(), "ticks")->value, "7");
  // Another reader moves the session's frame back to the innermost one: the paint still reads level 1.
  table->GetCallFrame(0);
  wintest::RecordingPainter painter = wintest::PaintView(*View());
  EXPECT_NE(painter.ColourOfRun("7"), ~0u);
  EXPECT_EQ(painter.ColourOfRun("undefined"), ~0u);
  // The program counter set into tick itself: a memory request from the line (key A) finds level 0.
  ASSERT_EQ(target->SetPC(cfixture::kTick + 4), 1);
  View()->OnKeyClick('A', 0, NameAt(0).y());
  EXPECT_EQ(Data()->BoundLevel(), 0);
  painter = wintest::PaintView(*View());
  EXPECT_NE(painter.ColourOfRun("7"), ~0u);
  // Back in f: a drag from the name to another window asks for memory and rebinds to level 1.
  ASSERT_EQ(target->SetPC(cfixture::kF + 8), 1);
  struct Catcher : CTervalaView {
    Catcher() : CTervalaView(nullptr) {}
    int ExecuteRequest(int, Argument *, intptr_t) override { return 1; }
  } catcher;
  View()->DropOnView(&catcher, NameAt(0).x(), NameAt(0).y(), 0, 0);
  EXPECT_EQ(Data()->BoundLevel(), 1);
  // A chain that repeats itself (f's return address in f) ends the search: the innermost frame, where
  // ticks has no place.
  target->WriteWord(cfixture::kReturn, 0, cfixture::kF + 8, 0);
  View()->DropOnView(&catcher, NameAt(0).x(), NameAt(0).y(), 0, 0);
  EXPECT_EQ(Data()->BoundLevel(), 0);
  painter = wintest::PaintView(*View());
  EXPECT_NE(painter.ColourOfRun("undefined"), ~0u);
  // Local scope is not rebound.
  ASSERT_EQ(Run("Data<ATTRIBUTES SCOPE local"), "");
  target->WriteWord(cfixture::kReturn, 0, cfixture::kTick + 8, 0);
  Data()->RebindToModuleFrame();
  EXPECT_EQ(Data()->BoundLevel(), 0);
}

// SPROC, the recorded form of a call-chain level dropped from the procedure window.
TEST_F(CWindow, SprocShowsTheItemsOfACallFrame) {
  std::string record = Recorded([&] {
    Argument level;
    level.first = 1;
    View()->ExecuteRequest(REQ_SPROC, &level, 1);
  });
  EXPECT_EQ(record, "\nData<sproc 1");
  EXPECT_EQ(NamesOf(Data()), (Names{"ticks"}));
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  ASSERT_EQ(Run(record.substr(1)), "");
  EXPECT_EQ(NamesOf(Data()), (Names{"ticks"}));
  EXPECT_EQ(Data()->BoundLevel(), 1);
  EXPECT_EQ(Named(Data(), "ticks")->value, "7");
  ASSERT_EQ(Run("Data<SPROC 0"), "");
  EXPECT_EQ(Data()->shownName, "main.c");
  EXPECT_EQ(Run("Data<SPROC 9"), "failed");
  EXPECT_EQ(Run("Data<SPROC"), "failed");
  EXPECT_EQ(Run("Data<SPROC 0 1"), "failed");
  EXPECT_EQ(Data()->shownName, "main.c");
}

// What the window paints on a selection change: only the rows between the old and the new selection while
// the list is at most three levels deep (the limit), everything in a deeper list.
TEST_F(CWindow, SelectionChangesRepaintOnlyTheirRows) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  struct PaintRecorder : QObject {
    bool eventFilter(QObject *, QEvent *event) override {
      if (event->type() == QEvent::Paint)
        painted += static_cast<QPaintEvent *>(event)->region();
      return false;
    }
    QRegion painted;
  } recorder;
  auto paintedBy = [&](const std::function<void()> &action) {
    QApplication::processEvents();
    recorder.painted = QRegion();
    View()->installEventFilter(&recorder);
    action();
    QApplication::processEvents();
    View()->removeEventFilter(&recorder);
    return recorder.painted;
  };
  auto click = [&](int row) {
    wintest::Press(View(), NameAt(row));
    wintest::Release(View(), NameAt(row));
  };
  int top = View()->TopMargin(), h = View()->ListRowHeight();
  click(1);
  EXPECT_EQ(paintedBy([&] { click(2); }), QRegion(0, top + h, View()->width(), 2 * h));
  Data()->ToggleExpand(table, 2);
  View()->OnUpdate(0);
  wintest::PaintView(*View());
  EXPECT_EQ(paintedBy([&] { click(4); }), QRegion(0, top + 2 * h, View()->width(), 3 * h));
  View()->SetDeepUpdateLimit(0);
  EXPECT_EQ(paintedBy([&] { click(0); }), QRegion(View()->rect()));
}

// With the horizontal bar shown, a wider type in the row below the window counts into the widest line.
TEST_F(CWindow, TheWidestLineCountsTheTypeBelowTheWindow) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  View()->resize(200, View()->TopMargin() + View()->ListRowHeight()); // one row: counter, an int
  View()->OnUpdate(0);
  wintest::PaintView(*View());
  ASSERT_TRUE(View()->HorizontalBarShown());
  int painted = Data()->lastLayout.typeX + 3 * 8; // "int"
  EXPECT_EQ(View()->WidestLine(), painted);
  wintest::PaintView(*View());
  EXPECT_EQ(View()->WidestLine(), painted + (14 - 3) * 8); // "unsigned short" below
}

// Printing: the rows page by page from the left edge, the window's scroll position kept; into a PDF file,
// and through the print dialog and the preview.
TEST_F(CWindow, PrintsTheRowsPageByPage) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  Data()->TopToIndex(1);
  View()->OnScroll(WV_HSCROLL, SB_LINERIGHT, 0);
  int xOrigin = Data()->xOrigin;
  ViewPrintPages pages = View()->PrintPages();
  int height = View()->TopMargin() + 2 * View()->ListRowHeight(); // two rows a page
  EXPECT_EQ(pages.count(600, height), 2);
  wintest::RecordingPainter second;
  pages.paint(second, 1, 600, height);
  EXPECT_EQ(second.TextAtY(View()->TopMargin()).find("counter"), std::string::npos);
  EXPECT_NE(second.TextAtY(View()->TopMargin()).find("pt"), std::string::npos);
  EXPECT_NE(second.TextAtY(View()->TopMargin() + View()->ListRowHeight()).find("double"), std::string::npos);
  EXPECT_EQ(Data()->TopIndex(), 1);
  EXPECT_EQ(Data()->xOrigin, xOrigin);

  // A hundred expressions more fill two sheets of paper.
  for (int i = 0; i < 100; ++i) {
    Argument arg;
    std::string text = "counter+" + std::to_string(i);
    arg.text = text.c_str();
    component->Execute(REQ_ADD_EXPRESSION, &arg);
  }
  auto sheets = [](const std::string &pdf) {
    std::regex page("/Type\\s*/Page[^s]");
    return std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator());
  };
  std::string file = work / "data.pdf";
  std::string error;
  ASSERT_TRUE(WV_PrintToFile(file, View(), View()->ViewFont(), View()->PrintPages(), &error)) << error;
  std::string pdf = testsupport::ReadFile(file);
  EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
  EXPECT_EQ(sheets(pdf), 2);
  EXPECT_FALSE(WV_PrintToFile(work / "no/such/x.pdf", View(), nullptr, View()->PrintPages(),
                              &error));
  EXPECT_NE(error.find("x.pdf"), std::string::npos);

  // The commands: headless nothing is shown; with a display the print dialog and the preview.
  bool enabled = false, checked = false;
  EXPECT_EQ(View()->UpdateMenuCommand(ID_FILE_PRINT, enabled, checked), 1);
  EXPECT_TRUE(enabled);
  EXPECT_TRUE(View()->OnCommand(ID_FILE_PRINT));
  WN_SetHeadless(0);
  std::string printed = work / "printed.pdf";
  wintest::OnNextDialog([&](QDialog *dialog) {
    auto *print = qobject_cast<QPrintDialog *>(dialog);
    ASSERT_NE(print, nullptr);
    print->printer()->setOutputFormat(QPrinter::PdfFormat);
    print->printer()->setOutputFileName(QString::fromStdString(printed));
    print->done(QDialog::Accepted);
  });
  View()->OnCommand(ID_FILE_PRINT);
  EXPECT_EQ(sheets(testsupport::ReadFile(printed)), 2);
  int previewed = 0;
  wintest::OnNextDialog([&](QDialog *dialog) {
    if (auto *preview = dialog->findChild<QPrintPreviewWidget *>()) {
      preview->updatePreview();
      previewed = preview->pageCount();
    }
    dialog->reject();
  });
  View()->OnCommand(ID_FILE_PRINT_PREVIEW);
  WN_SetHeadless(1);
  EXPECT_GE(previewed, 2);
}

// The window's menu items in the main window's menu follow the document's marks; a zoom from the menu
// takes the selected line also when it lies above the window, and nothing without a selection.
TEST_F(CWindow, MenuStatesAndZoomOnTheSelectedLine) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  bool enabled = false, checked = false;
  View()->OnCommand(ID_DATA_HEX);
  EXPECT_EQ(View()->UpdateMenuCommand(ID_DATA_HEX, enabled, checked), 1);
  EXPECT_TRUE(checked);
  View()->OnCommand(ID_DATA_FROZEN);
  EXPECT_EQ(View()->UpdateMenuCommand(ID_DATA_LOCAL, enabled, checked), 1);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(View()->UpdateMenuCommand(32777u, enabled, checked), 0);
  View()->OnCommand(ID_DATA_AUTOMATIC);

  Argument arg;
  arg.text = "1";
  component->Execute(REQ_ADD_EXPRESSION, &arg); // the appended line is the model's last, not selected
  View()->OnCommand(ID_DATA_ZOOM_IN);
  EXPECT_EQ(Data()->shownName, "main.c");
  Data()->Select(2); // pt
  Data()->TopToIndex(3);
  View()->OnCommand(ID_DATA_ZOOM_IN);
  EXPECT_EQ(NamesOf(Data()), (Names{"x", "y"}));
}

// A watchpoint on a member marks the structure's line: it lies wholly inside the structure.
TEST_F(CWindow, AWatchpointInsideAStructureMarksIt) {
  ASSERT_EQ(Run("Data<SMOD main.c"), "");
  CTRLPT_WatchPoint point(1, 0, 0, 0, 0, cfixture::kPoint + 4, 2, "pt.y", "main.c", 0, CTRLPT_Condition(),
                          CTRLPT_Command(), 1, 1);
  list->InsertWatchpoint(&point);
  std::vector<int> marked;
  for (const wintest::PaintOp &op : wintest::PaintView(*View()).ops)
    if (op.kind == wintest::PaintOp::LINE && op.x == 3)
      marked.push_back((op.y - View()->TopMargin()) / View()->ListRowHeight());
  EXPECT_EQ(marked, std::vector<int>{2});
}

// ---- the whole program ----

// tervala headless on the C program: a layout opens a data window for the globals and one for the locals,
// a breakpoint in f is reached, and the windows list the globals and f's parameters with their values.
TEST(DataWholeDebugger, StoppedInFTheLocalsAreListed) {
  datatest::ProgramFolder program({"data.wnd", "objread.so", "recread.so", "corla.cpu", "dataprobe.wnd"});
  cfixture::Write(program.run + "/c.abs");
  testsupport::WriteFile(program.run + "/project.ini", "[DEFAULTS]\nLayout=lay.tvl\n");
  // Two data windows: the globals in hexadecimal, the locals.
  testsupport::WriteFile(program.run + "/lay.tvl",
                         "OPEN Data 0 0 70 45\n"
                         "Data < attributes SCOPE global,FORMAT Hex,MODE automatic,UPDATERATE 10\n"
                         "OPEN Data 0 45 70 45\n"
                         "Data:2 < attributes SCOPE local,FORMAT Symb,MODE automatic,UPDATERATE 10\n");
  char breakpoint[64];
  std::snprintf(breakpoint, sizeof breakpoint, "BS 0x%x\nFTHALT -9 0x%x ;after 2\n", cfixture::kF + 8,
                cfixture::kF + 8);
  std::string shot = std::string(TOOLSET_BIN_DIR) + "/../screenshots/data_whole_debugger.png";
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  auto result = program.Run("SET faketarget\nLOAD c.abs\n" + std::string(breakpoint) +
                            "G\nWAIT 5\nOPEN dataprobe\nPROBEROWS\nPROBESHOT " + shot + "\n");
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  std::vector<std::string> globals = datatest::ProgramFolder::Rows(result.out, "Data:1"),
                           locals = datatest::ProgramFolder::Rows(result.out, "Data:2");
  EXPECT_EQ(globals, (std::vector<std::string>{" counter 0x00000000 int", " w 0xffff unsigned short", " pt <8> point",
                                               " d 3ff0000000000000 double"}))
      << result.out << result.err;
  EXPECT_EQ(locals, (std::vector<std::string>{" a 3 int", " b 4 int"})) << result.out << result.err;
  EXPECT_TRUE(fs::exists(shot));
}

} // namespace

namespace {

bool AnyRowHas(const std::vector<std::string> &rows, const std::string &what) {
  for (const std::string &row : rows)
    if (row.find(what) != std::string::npos)
      return true;
  return false;
}

} // namespace

// LOADs that fail after the demo program stopped in Delay: an object, which must be linked first, and an
// ORG program's absolute file, which its loader refuses before writing anything. The program loaded before
// stays, and so does what the procedure and data windows show of it.
TEST(DataWholeDebugger, AFailedLoadLeavesTheWindowsShowingTheProgram) {
  datatest::ProgramFolder program({"objread.so", "recread.so", "corla.cpu", "source.wnd", "assembly.wnd",
                                   "procedur.wnd", "register.wnd", "memory.wnd", "data.wnd", "command.wnd",
                                   "dataprobe.wnd"});
  for (const auto &entry : fs::directory_iterator(std::string(FIXTURES_DIR) + "/work/demo"))
    fs::copy(entry.path(), program.run + "/" + entry.path().filename().string());
  fs::copy(std::string(FIXTURES_DIR) + "/direct.abs", program.run + "/direct.abs");
  const char *windows[] = {"Source", "Assembly", "Register", "Procedure", "Memory", "Data:1"};
  const std::string show = "PROBEROWS Source\nPROBEROWS Assembly\nPROBEROWS Register\nPROBEROWS Procedure\n"
                           "PROBEROWS Memory\nPROBEROWS Data\n";
  auto run = program.Run("SET faketarget\nLOAD demo.abs\nBS Delay\nFTHALT -9 0xC01E ;after 2\nG\nWAIT 5\n"
                         "Data:1<SMOD main.DBG\nOPEN dataprobe\n" +
                         show + "PRINTF(\"-- loads --\\n\")\nLOAD start.o\nLOAD direct.abs\n" + show);
  EXPECT_EQ(run.status, 1) << run.out << run.err; // the two failed loads
  EXPECT_NE(run.out.find("Error: start.o is a relocatable object"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Error: no loadable segments in direct.abs"), std::string::npos) << run.out;
  size_t split = run.out.find("-- loads --\n");
  ASSERT_NE(split, std::string::npos) << run.out;
  std::string before = run.out.substr(0, split), after = run.out.substr(split);
  using datatest::ProgramFolder;
  EXPECT_EQ(ProgramFolder::Rows(before, "Procedure"), std::vector<std::string>{" Delay ()"}) << before;
  EXPECT_TRUE(AnyRowHas(ProgramFolder::Rows(before, "Data:1"), "Counter")) << before;
  for (const char *window : windows) {
    SCOPED_TRACE(window);
    EXPECT_FALSE(ProgramFolder::Rows(before, window).empty()) << before;
    EXPECT_EQ(ProgramFolder::Rows(after, window), ProgramFolder::Rows(before, window)) << after;
  }
}

// The default layout on the demo program, stopped at a breakpoint at Delay; the stored layout replays
// into the same file. (Lines played from a command file are not recorded, so the record of menu actions
// is replayed in the test below.)
TEST(DataWholeDebugger, DemoProgramStoppedAtDelay) {
  datatest::ProgramFolder program({"objread.so", "recread.so", "corla.cpu", "source.wnd", "assembly.wnd",
                                   "procedur.wnd", "register.wnd", "memory.wnd", "data.wnd", "command.wnd",
                                   "dataprobe.wnd"});
  for (const auto &entry : fs::directory_iterator(std::string(FIXTURES_DIR) + "/work/demo"))
    fs::copy(entry.path(), program.run + "/" + entry.path().filename().string());
  std::string shot = std::string(TOOLSET_BIN_DIR) + "/../screenshots/whole_debugger.png";
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  auto first = program.Run("SET faketarget\nLOAD demo.abs\nBS Delay\nFTHALT -9 0xC01E ;after 2\nG\nWAIT 5\n"
                           "Data:1<SMOD main.DBG\nMemory<SMOD main.DBG\nSLAY lay.tvl\nOPEN dataprobe\n"
                           "PROBEROWS Source\nPROBEROWS Assembly\nPROBEROWS Register\nPROBEROWS Procedure\n"
                           "PROBEROWS Memory\nPROBEROWS Data\nPROBESHOT " + shot + "\n");
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_TRUE(AnyRowHas(datatest::ProgramFolder::Rows(first.out, "Source"), "Delay:")) << first.out;
  std::vector<std::string> assembly = datatest::ProgramFolder::Rows(first.out, "Assembly");
  ASSERT_FALSE(assembly.empty()) << first.out;
  EXPECT_EQ(assembly[0], " LDAB  #100") << first.out; // Delay's first instruction, at the PC
  EXPECT_TRUE(AnyRowHas(datatest::ProgramFolder::Rows(first.out, "Register"), "PC C01E")) << first.out;
  EXPECT_EQ(datatest::ProgramFolder::Rows(first.out, "Procedure"), std::vector<std::string>{" Delay ()"}) << first.out;
  // Counter is the first global of main.DBG, at 0x1000.
  std::vector<std::string> memory = datatest::ProgramFolder::Rows(first.out, "Memory");
  ASSERT_FALSE(memory.empty()) << first.out;
  EXPECT_EQ(memory[0].rfind(" 00001000", 0), 0u) << first.out;
  EXPECT_TRUE(AnyRowHas(datatest::ProgramFolder::Rows(first.out, "Data:1"), "Counter")) << first.out;
  EXPECT_TRUE(fs::exists(shot));
  std::string layout = testsupport::ReadFile(program.run + "/lay.tvl");
  ASSERT_FALSE(layout.empty());
  EXPECT_NE(layout.find("Data:1 < attributes"), std::string::npos) << layout;

  // The second session starts from the stored layout.
  fs::rename(program.run + "/lay.tvl", program.run + "/first.tvl");
  testsupport::WriteFile(program.run + "/project.ini", "[DEFAULTS]\nLayout=first.tvl\n");
  auto second = program.Run("SLAY lay.tvl\n");
  fs::remove(program.run + "/project.ini");
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(testsupport::ReadFile(program.run + "/lay.tvl"), layout);

}
