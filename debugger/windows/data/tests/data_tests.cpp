// The data window's item model: value texts in the six formats, typed numbers, and the lists built
// from the symbol table of the demo program loaded through the real loader into the fake target.
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/scanner.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/data/data.h"
#include "debugger/windows/data/datamodel.h"
#include "debugger/windows/data/tests/datasession.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// SetUp copies the demo program out of this folder to a path chosen by the session, so a test
// loads its own copy and the fixture stays as it is.
const std::string kFixtures = FIXTURES_DIR;

// The values are 32-bit and only their reading changes with the format: -1 holds 0xFFFFFFFF, which
// gives 4294967295 as unsigned, FFFFFFFF as hex and -1 as signed. The symbolic format sides with
// signed here, because the argument is an int. Hex digits are upper case, and no format adds a
// prefix or leading zeros, yet zero still gives one digit.
TEST(DataFormats, IntegerTexts) {
  struct Case {
    int32_t value;
    int format;
    const char *text;
  } cases[] = {
      {int32_t(0x08000000), DF_SIGNED, "134217728"},
      {-1, DF_SIGNED, "-1"},
      {-1, DF_SYMBOLIC, "-1"},
      {-1, DF_UNSIGNED, "4294967295"},
      {-1, DF_HEX, "FFFFFFFF"},
      {8, DF_OCT, "10"},
      {5, DF_BIN, "101"},
      {0, DF_BIN, "0"},
      {INT32_MIN, DF_SIGNED, "-2147483648"},
      {255, DF_HEX, "FF"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(DataIntegerText(c.value, c.format), c.text) << c.value << " in " << c.format;
}

// Reading stops at the first character that is no digit of the base, and what came before it
// counts: "178" in base 8 reads 17, which is 15, and "102" in base 2 reads 10, which is 2. A text
// without one valid digit, a bare "0x" included, gives 0 and found false.
TEST(DataFormats, TypedNumbers) {
  struct Case {
    const char *text;
    int base;
    uint32_t value;
    // Tells a typed zero from a text without digits, since both return the value 0.
    bool found;
  } cases[] = {
      {"12G", 16, 0x12, true}, {"0x5", 16, 5, true}, {"ff", 16, 0xFF, true}, {"", 16, 0, false},
      {"G", 16, 0, false},     {"0x", 16, 0, false}, {"178", 8, 017, true},  {"102", 2, 2, true},
      {"0", 2, 0, true},       {"9", 8, 0, false},
  };
  for (const Case &c : cases) {
    // Preset to the opposite of the expected answer, so a call that left the flag untouched would
    // fail the check.
    bool found = !c.found;
    EXPECT_EQ(DataReadNumber(c.text, c.base, &found), c.value) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
  }
}

// The second argument is the width in bytes and picks the encoding. 1.0 has sign 0 and exponent
// 1023 in 8 bytes, hence 3ff and zeros; in 4 bytes the exponent is 127, hence 3f800000. Unlike the
// integer texts, the hex digits are in lower case.
TEST(DataFormats, RawBitsOfFloatingValues) {
  EXPECT_EQ(DataRealBits(1.0, 8, DF_HEX), "3ff0000000000000");
  EXPECT_EQ(DataRealBits(1.0, 8, DF_OCT), "777400000000000000000");
  // The two zero bits in front of the first set bit, the sign and the top bit of the exponent, are
  // not shown, so the text starts with the ten ones of 1023.
  EXPECT_EQ(DataRealBits(1.0, 8, DF_BIN), "11111111110000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(DataRealBits(1.0, 4, DF_HEX), "3f800000");
  // A set sign and the exponent 128 make 0xC0000000, so all 32 bits appear: two ones, then thirty
  // zeros.
  EXPECT_EQ(DataRealBits(-2.0, 4, DF_BIN), "11000000000000000000000000000000");
}

// NextScope is one value shared by all models: a new model takes it and leaves the other scope for
// the one after. The test sets it first, because models made by earlier tests have moved it too.
TEST(DataScopes, NewModelsAlternate) {
  DataModel::NextScope() = DS_GLOBAL;
  DataModel first, second, third;
  EXPECT_EQ(first.scope, DS_GLOBAL);
  EXPECT_EQ(second.scope, DS_LOCAL);
  EXPECT_EQ(third.scope, DS_GLOBAL);
}

// Fixture for the tests on the model alone. The session base supplies the model, the symbol table,
// the context and the work folder that the tests use.
class DataOnDemo : public datatest::Session {
protected:
  void SetUp() override {
    Start("demo.abs", [](const std::string &path) { fs::copy_file(kFixtures + "/demo.abs", path); });
  }
  std::vector<std::string> Names() { return NamesOf(model); }
  // Hides the base's two-argument version, so the call has to name Session explicitly to reach it.
  DataLine *Named(const std::string &name) { return Session::Named(model, name); }
};

// The expression is added before the variables and must still come out last, so showing a module
// inserts its variables ahead of the expression lines.
TEST_F(DataOnDemo, GlobalsOfAModuleComeBeforeTheExpressions) {
  model->AddExpression("1+2");
  // The answer is 1 when the list was changed and 0 when the request left it alone, as the refused
  // requests further down show.
  ASSERT_EQ(model->ShowByName(table, "main.DBG", 0), 1);
  std::vector<std::string> names = Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.back(), "1+2");
  EXPECT_NE(Named("Counter"), nullptr);
  EXPECT_EQ(model->shownName, "main.DBG");
  // A module request in local scope changes nothing; clearing keeps the expression line.
  model->scope = DS_LOCAL;
  EXPECT_EQ(model->ShowByName(table, "main.DBG", 0), 0);
  model->Clear();
  EXPECT_EQ(Names(), std::vector<std::string>{"1+2"});
  // Back in global scope the request is allowed again, so the 0 that follows comes from the
  // unknown name and not from the scope.
  model->scope = DS_GLOBAL;
  EXPECT_EQ(model->ShowByName(table, "nosuch", 0), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"1+2"});
}

// Unfolding works on the flat list: the elements become lines of their own right behind the array,
// and every later line moves down. Folding must take out those lines and leave the expression
// behind them.
TEST_F(DataOnDemo, UnfoldingAnArrayInsertsItsElementsAndFoldingRemovesExactlyThose) {
  model->AddExpression("1");
  ASSERT_EQ(model->ShowByName(table, "main.DBG", 0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Counter", "Buffer", "1"}));
  EXPECT_EQ(Named("Counter")->kind, DK_SCALAR);
  EXPECT_EQ(Named("Buffer")->kind, DK_STRING); // an array of characters
  EXPECT_EQ(Named("Buffer")->type, "array[16] of unsigned char");
  EXPECT_EQ(model->ToggleExpand(table, 0), 0); // a scalar does not fold
  ASSERT_EQ(model->ToggleExpand(table, 1), 1);
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 19u);
  EXPECT_EQ(names[18], "1");
  for (int i = 2; i < 18; ++i) {
    // The level is the depth below the variable: Buffer stands at the outermost level and its
    // elements one deeper.
    EXPECT_EQ(model->Line(i)->level, 1);
    EXPECT_EQ(model->Line(i)->kind, DK_SCALAR);
  }
  EXPECT_FALSE(Named("Buffer")->collapsed);
  // The same call folds again; the index is still good because the elements were inserted after
  // the array, not before it.
  ASSERT_EQ(model->ToggleExpand(table, 1), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Counter", "Buffer", "1"}));
  EXPECT_TRUE(Named("Buffer")->collapsed);
  // Another module replaces the variables and keeps the expression last.
  ASSERT_EQ(model->ShowByName(table, "util.DBG", 0), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Greeting", "1"}));
}

// Show by address after a stop: scope x mode x whether the address lies in a module, starting from the
// globals of util.DBG.
TEST_F(DataOnDemo, ShowByAddressDecisionTable) {
  ItemInfo main, module;
  // The program counter cases use the low address of main, which the next lines prove to lie in a
  // module, while 0xFFF0 is proved to lie in none.
  ASSERT_TRUE(table->GetProcedure("main", &main));
  uint32_t inMain = main.procedure->low, nowhere = 0xFFF0;
  ASSERT_TRUE(table->GetModule(inMain, &module));
  ASSERT_FALSE(table->GetModule(nowhere, &module));
  using Names = std::vector<std::string>;
  const Names util{"Greeting"}, mainNames{"Counter", "Buffer"};
  struct Case {
    int scope, mode;
    bool found;
    // What ShowByAddress returns: 1 when it replaced or emptied the list, 0 when the earlier list
    // stays. In global scope only the automatic mode follows the address, and an address without a
    // module then empties the list and the shown name. User scope drops the variables even when
    // locked.
    int answer;
    const char *shown;
    Names names;
  } cases[] = {
      {DS_GLOBAL, DM_AUTOMATIC, true, 1, "main.DBG", mainNames},
      {DS_GLOBAL, DM_PERIODICAL, true, 0, "util.DBG", util},
      {DS_GLOBAL, DM_LOCKED, true, 0, "util.DBG", util},
      {DS_GLOBAL, DM_FROZEN, true, 0, "util.DBG", util},
      {DS_GLOBAL, DM_AUTOMATIC, false, 1, "", {}},
      {DS_GLOBAL, DM_LOCKED, false, 0, "util.DBG", util},
      {DS_GLOBAL, DM_FROZEN, false, 0, "util.DBG", util},
      {DS_USER, DM_AUTOMATIC, true, 1, "", {}},
      {DS_USER, DM_LOCKED, true, 1, "", {}},
  };
  for (const Case &c : cases) {
    // Each row gets a fresh model, so no row depends on what an earlier one left behind.
    DataModel data;
    // A new model's scope alternates, and a module can be shown by name only in global scope. The
    // scope is therefore fixed for the preparation, and the scope under test is set after it.
    data.scope = DS_GLOBAL;
    ASSERT_EQ(data.ShowByName(table, "util.DBG", 0), 1);
    data.scope = c.scope;
    data.mode = c.mode;
    SCOPED_TRACE(testing::Message() << "scope " << c.scope << " mode " << c.mode << " found " << c.found);
    EXPECT_EQ(data.ShowByAddress(table, c.found ? inMain : nowhere), c.answer);
    EXPECT_EQ(data.shownName, c.shown);
    Names names;
    // The model holds no expressions, so the whole list is what the address brought in.
    for (ListNode *n = data.First(); n; n = n->next)
      names.push_back(n->name);
    EXPECT_EQ(names, c.names);
  }
}

// The frame level picks the code address, and the scope decides what is looked up for it: the
// module in global scope, the procedure in local scope.
TEST_F(DataOnDemo, ShowByFrameTakesTheFramesModuleOrProcedure) {
  ItemInfo mainProcedure;
  ASSERT_TRUE(table->GetProcedure("main", &mainProcedure));
  Target *target = GetTheTarget();
  // Puts the innermost frame at the start of main, which level 0 below relies on.
  ASSERT_TRUE(target->SetPC(mainProcedure.procedure->low));
  // Without a target, or with a level that the stack does not reach, the answer is 0 and nothing
  // is shown.
  EXPECT_EQ(model->ShowByFrame(table, nullptr, 0), 0);
  EXPECT_EQ(model->ShowByFrame(table, target, 99), 0);
  EXPECT_EQ(model->ShowByFrame(table, target, 0), 1);
  EXPECT_EQ(model->shownName, "main.DBG");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Counter", "Buffer"}));
  EXPECT_EQ(model->frameLevel, 0);
  // Asking again for the frame already shown answers 0, so a caller can tell from the answer
  // whether the list was replaced.
  EXPECT_EQ(model->ShowByFrame(table, target, 0), 0); // nothing changed
  // The frame is the same, but the changed scope is enough to make the list new: the shown name
  // goes from the module main.DBG to the procedure main.
  model->scope = DS_LOCAL;
  EXPECT_EQ(model->ShowByFrame(table, target, 0), 1);
  EXPECT_EQ(model->shownName, "main");
}

// Here the format is set before the expressions are added, so this covers the text a line gets
// when it is first evaluated. A text that cannot be evaluated keeps its line and shows the reason
// as its value.
TEST_F(DataOnDemo, ExpressionValuesFollowTheFormat) {
  struct Case {
    int format;
    const char *text;
    const char *unsignedText; // of 0xFFFFFFFF, an unsigned int as in C
  } cases[] = {{DF_SYMBOLIC, "-1", "4294967295"},
               {DF_SIGNED, "-1", "-1"},
               {DF_UNSIGNED, "4294967295", "4294967295"},
               {DF_HEX, "FFFFFFFF", "FFFFFFFF"}};
  for (const Case &c : cases) {
    model->Clear();
    model->format = c.format;
    model->AddExpression("-1");
    model->AddExpression("nosuch+");
    model->AddExpression("0xFFFFFFFF");
    EXPECT_EQ(model->Line(0)->value, c.text);
    EXPECT_EQ(model->Line(1)->value, "undefined expression");
    EXPECT_EQ(model->Line(2)->value, c.unsignedText);
    // DataModel's own Clear keeps the expression lines. The qualified call runs the base version,
    // which removes them too; otherwise Line(0) of the next round would still be the expression
    // from this one.
    ListModel &base = *model;
    base.ListModel::Clear();
  }
}

// A new format shows the expressions' values in it at once, from the values they hold: nothing is read
// and nothing is marked as changed.
TEST_F(DataOnDemo, AFormatChangeRewritesTheExpressionValuesAtOnce) {
  model->Clear();
  model->format = DF_SYMBOLIC;
  model->AddExpression("-1");
  // Bit 27 alone, which shows the digit grouping: 2 to the 27th is 8 to the 9th, so octal is a 1
  // with nine zeros, and hex is an 8 with six.
  model->AddExpression("0x08000000");
  model->AddExpression("nosuch+");
  model->AddExpression("0xFFFFFFFF"); // an unsigned int: without sign where the symbolic format shows it
  struct Step {
    int format;
    const char *allSet, *bit27, *allSetUnsigned;
  } steps[] = {{DF_HEX, "FFFFFFFF", "8000000", "FFFFFFFF"},
               {DF_OCT, "37777777777", "1000000000", "37777777777"},
               {DF_BIN, "11111111111111111111111111111111", "1000000000000000000000000000",
                "11111111111111111111111111111111"},
               {DF_UNSIGNED, "4294967295", "134217728", "4294967295"},
               {DF_SIGNED, "-1", "134217728", "-1"},
               {DF_HEX, "FFFFFFFF", "8000000", "FFFFFFFF"},
               {DF_SYMBOLIC, "-1", "134217728", "4294967295"},
               {DF_HEX, "FFFFFFFF", "8000000", "FFFFFFFF"}};
  for (const Step &step : steps) {
    // Called on existing lines, unlike the plain assignment to the field in the test above, which
    // came before the lines were added.
    model->SetFormat(step.format);
    EXPECT_EQ(model->format, step.format);
    EXPECT_EQ(model->Line(0)->value, step.allSet) << step.format;
    EXPECT_EQ(model->Line(1)->value, step.bit27) << step.format;
    EXPECT_EQ(model->Line(2)->value, "undefined expression");
    EXPECT_EQ(model->Line(3)->value, step.allSetUnsigned) << step.format;
    for (int i = 0; i < 4; ++i)
      EXPECT_FALSE(model->Line(i)->changed);
  }
  ListModel &base = *model;
  base.ListModel::Clear();
}

// A long long and a floating value change format as the 32-bit ones do, and come back whole: a format
// never reads the text that another one wrote.
TEST_F(DataOnDemo, AFormatChangeRewritesWideAndFloatingExpressionValues) {
  // The four values sit at the edges of the 64-bit types: 2 to the 31st no longer fits an int, all
  // 64 bits set reads as -1 when signed, and the least signed value has only its top bit set.
  model->Clear();
  model->format = DF_SYMBOLIC;
  model->AddExpression("2147483648");            // a long long
  model->AddExpression("18446744073709551615u"); // an unsigned long long
  // The whole-number formats show 2.5 as 2, or 10 in binary. The later symbolic steps expect 2.5
  // again, which works only if the value itself is kept and not rebuilt from the text.
  model->AddExpression("((double)5) / 2");
  // Written as a subtraction because C has no negative literals: 9223372036854775808 on its own
  // would not fit a signed long long.
  model->AddExpression("-9223372036854775807 - 1");
  struct Step {
    int format;
    const char *longLong, *allSet, *real, *least;
  } steps[] = {{DF_HEX, "80000000", "FFFFFFFFFFFFFFFF", "2", "8000000000000000"},
               {DF_OCT, "20000000000", "1777777777777777777777", "2", "1000000000000000000000"},
               {DF_BIN, "10000000000000000000000000000000",
                "1111111111111111111111111111111111111111111111111111111111111111", "10",
                "1000000000000000000000000000000000000000000000000000000000000000"},
               {DF_UNSIGNED, "2147483648", "18446744073709551615", "2", "9223372036854775808"},
               {DF_SIGNED, "2147483648", "-1", "2", "-9223372036854775808"},
               {DF_SYMBOLIC, "2147483648", "18446744073709551615", "2.5", "-9223372036854775808"},
               {DF_HEX, "80000000", "FFFFFFFFFFFFFFFF", "2", "8000000000000000"},
               {DF_SYMBOLIC, "2147483648", "18446744073709551615", "2.5", "-9223372036854775808"}};
  for (const Step &step : steps) {
    model->SetFormat(step.format);
    EXPECT_EQ(model->Line(0)->value, step.longLong) << step.format;
    EXPECT_EQ(model->Line(1)->value, step.allSet) << step.format;
    EXPECT_EQ(model->Line(2)->value, step.real) << step.format;
    EXPECT_EQ(model->Line(3)->value, step.least) << step.format;
    // What a new format writes is what the line shows when it is evaluated in that format.
    for (int i = 0; i < 4; ++i) {
      // Refresh answers false when neither the text nor the change mark had to be altered, so
      // SetFormat and evaluation must agree to the character.
      EXPECT_FALSE(model->Refresh(model->Line(i))) << step.format << " line " << i;
      EXPECT_FALSE(model->Line(i)->changed);
    }
  }
  ListModel &base = *model;
  base.ListModel::Clear();
}

// The rows build on each other: a refused text must leave what the row before it wrote, which is
// why "zz" and the empty text still show 0x05. Counter is one byte wide, so "1ff" is accepted and
// only its low byte ff stays.
TEST_F(DataOnDemo, HexEditsWriteTheTypedDigits) {
  ASSERT_EQ(model->ShowByName(table, "main.DBG", 0), 1);
  DataLine *counter = Named("Counter");
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(counter->item, nullptr);
  model->format = DF_HEX;
  struct Case {
    const char *typed;
    int written;
    const char *shown;
  } cases[] = {
      {"12G", 1, "0x12"}, {"0x5", 1, "0x05"}, {"zz", 0, "0x05"}, {"", 0, "0x05"}, {"1ff", 1, "0xff"}};
  for (const Case &c : cases) {
    EXPECT_EQ(model->WriteText(counter, c.typed) != 0, c.written != 0) << c.typed;
    std::string text;
    // Reads the variable back through its item. That text has the prefix 0x and two digits, unlike
    // the bare digits of an expression in hex.
    ASSERT_TRUE(model->ValueText(counter->item, text));
    EXPECT_EQ(text, c.shown) << c.typed;
  }
  // The expression "Counter" follows the written value; a refresh marks the change once.
  model->format = DF_SIGNED;
  model->AddExpression("Counter");
  DataLine *expression = static_cast<DataLine *>(model->Last());
  // 255 is the 0xff left by the last row of the table.
  EXPECT_EQ(expression->value, "255");
  model->WriteText(counter, "7");
  // The first refresh finds 7 instead of 255 and marks the line. The second finds the same value
  // but still answers true, as the mark has to come off. The third has nothing to do.
  EXPECT_TRUE(model->Refresh(expression));
  EXPECT_EQ(expression->value, "7");
  EXPECT_TRUE(expression->changed);
  EXPECT_TRUE(model->Refresh(expression));
  EXPECT_FALSE(model->Refresh(expression));
}

using datatest::Listener;

// A write through the window has to tell the other session members which bytes changed, and a
// refused text must tell them nothing.
TEST_F(DataOnDemo, AWrittenValueTellsTheSessionWhichMemoryChanged) {
  Listener listener;
  // The listener is a local object, so it has to leave the context at the end of the test, before
  // it is destroyed.
  context->Include(&listener);
  ASSERT_EQ(model->ShowByName(table, "main.DBG", 0), 1);
  DataLine *counter = Named("Counter");
  ASSERT_NE(counter, nullptr);
  Address at{};
  ASSERT_TRUE(counter->item->GetAddress(&at));
  model->format = DF_HEX;
  // WriteValue takes a row counted from the top of the view as its third argument, so the top is
  // set to the first line: row 0 is Counter, and row 2 below is the first element of the unfolded
  // Buffer.
  model->GoFirst();
  model->SetTop();
  EXPECT_EQ(model->WriteValue(nullptr, "zz", 0, 0, 0, 0), 0);
  EXPECT_TRUE(listener.events.empty());
  EXPECT_EQ(model->WriteValue(nullptr, "2A", 0, 0, 0, 0), 1);
  EXPECT_EQ(counter->value, "'*' 42"); // the item's own text of a character
  // Counter is one byte, so the range runs from its address to the address one past it. The memory
  // report comes before the one about values.
  std::string memory = "memory " + std::to_string(at.address) + ".." + std::to_string(at.address + 1);
  EXPECT_EQ(listener.events, (std::vector<std::string>{memory, "values"}));
  // An element of the unfolded buffer refreshes the buffer's own line.
  ASSERT_EQ(model->ToggleExpand(table, 1), 1);
  DataLine *buffer = Named("Buffer");
  // Buffer shows its characters as a text, so writing 0x41 into one element must alter this line
  // as well, although the edit was made on another one.
  std::string before = buffer->value;
  EXPECT_EQ(model->WriteValue(nullptr, "41", 2, 0, 0, 0), 1);
  EXPECT_NE(buffer->value, before);
  EXPECT_TRUE(buffer->changed);
  context->Remove(&listener);
}

// A successful search also makes the found line the current one.
TEST_F(DataOnDemo, FindsALineByItsAddress) {
  ASSERT_EQ(model->ShowByName(table, "main.DBG", 0), 1);
  DataLine *counter = Named("Counter");
  ASSERT_NE(counter, nullptr);
  Address at{};
  ASSERT_TRUE(counter->item->GetAddress(&at));
  EXPECT_TRUE(model->FindLineByAddress(at.address));
  EXPECT_EQ(model->Current(), counter);
  EXPECT_FALSE(model->FindLineByAddress(0xFFFFFF));
}

// The component in a test frame on the loaded demo program.
class DataWindow : public DataOnDemo {
protected:
  // Runs once before the first test of this fixture, ahead of any window being made.
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    DataOnDemo::SetUp();
    // Must follow the base SetUp and come right before the component is made, since any model
    // created in between would move the shared scope. The window tests count on a first list in
    // global scope.
    DataModel::NextScope() = DS_GLOBAL;
    component = new DataComponent;
    // The component joins the context before it is opened in the frame; the tests then address it
    // by name, as in "Data<ZOOM out".
    context->Include(component);
    frame.Open(component);
  }
  // Runs a command line; the first error it reported, or "" when none.
  std::string Run(const char *line, int *answer = nullptr) {
    // The scanner takes a plain function for its errors, so the lambda cannot capture anything and
    // can reach only a static. The text therefore outlives the call and is cleared at the start of
    // each run.
    static std::string out;
    out.clear();
    tagSC_Scanner *scanner = DSC_InitScanner([](tagSC_Reader *, const char *message) {
      if (out.empty())
        out = message;
    });
    int a = ExecuteCmdString(scanner, line);
    SC_Close(scanner);
    if (answer)
      *answer = a;
    return out;
  }
  std::vector<std::string> Shown() {
    // Asks the document for its model each time, because zooming puts another model in place.
    std::vector<std::string> names;
    for (ListNode *n = component->Doc()->Data()->First(); n; n = n->next)
      names.push_back(n->name);
    return names;
  }

  DataComponent *component = nullptr;
  wintest::TestFrame frame;
};

// The steps share one window and build on each other: the scope, format, mode and update rate that
// are left at the end are the ones the saved layout must hold.
TEST_F(DataWindow, CommandsSetTheDisplayAndTheLayoutKeepsIt) {
  EXPECT_EQ(frame.headLine.fields, 5);
  HMENU menu = component->Menu();
  ASSERT_EQ(menu->SubMenu(0)->Count(), 8);
  for (uint32_t id : {ID_DATA_GLOBAL, ID_DATA_SYMBOLIC, ID_DATA_AUTOMATIC})
    EXPECT_TRUE(menu->Find(id)->checked) << id;
  for (uint32_t id : {ID_DATA_LOCAL, ID_DATA_HEX, ID_DATA_FROZEN})
    EXPECT_FALSE(menu->Find(id)->checked) << id;
  EXPECT_EQ(component->Doc()->Data()->scope, DS_GLOBAL);
  EXPECT_EQ(Run("Data<SMOD main.DBG"), "");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Counter", "Buffer"}));
  EXPECT_EQ(Run("Data<SMOD main."), "Error: bad extension");
  EXPECT_EQ(Run("Data<SMOD 5"), "Error: bad module name");
  EXPECT_EQ(Run("Data<SMOD nosuch"), "Error: this is not a module of the application currently loaded");
  EXPECT_EQ(Run("Data<UPDATERATE 600"), "");
  // The command counts in tenths of a second and the document in milliseconds, so 600 becomes
  // 60000, the upper end of the allowed range.
  EXPECT_EQ(component->Doc()->refreshMs, 60000);
  EXPECT_EQ(Run("Data<UPDATERATE 0"), "Error: update rate must be between 1 and 600 tenths of second");
  // This rate is not changed again and returns as UPDATERATE 10 in the saved layout.
  EXPECT_EQ(Run("Data<UPDATERATE 10"), "");
  EXPECT_EQ(Run("Data<ZOOM out"), "");

  int answer = -1;
  // The comma between the pairs is missing. Attributes take effect as they are read, so FORMAT hex
  // has been applied when the syntax error ends the command, and it is not taken back.
  EXPECT_EQ(Run("Data < ATTRIBUTES FORMAT hex MODE frozen", &answer), "Syntax error");
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(component->Doc()->Data()->format, DF_HEX);
  // The order counts: MODE locked comes first and so already blocks the SCOPE that follows it. The
  // later command with MODE automatic in front can change the scope.
  EXPECT_EQ(Run("Data < ATTRIBUTES FORMAT oct, MODE locked, SCOPE local", &answer), "");
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(component->Doc()->Data()->format, DF_OCT);
  EXPECT_EQ(component->Doc()->Data()->scope, DS_GLOBAL); // locked: the scope stays
  EXPECT_EQ(Run("Data < ATTRIBUTES COLOUR red"), "Error: FORMAT|MODE|SMOD|UPDATERATE|SCOPE expected");
  EXPECT_EQ(Run("Data < ATTRIBUTES MODE automatic, SCOPE local, FORMAT hex"), "");
  EXPECT_EQ(component->Doc()->Data()->scope, DS_LOCAL);

  Argument arg;
  arg.text = "1+1";
  EXPECT_EQ(component->Execute(REQ_ADD_EXPRESSION, &arg), 1);
  EXPECT_EQ(static_cast<DataLine *>(component->Doc()->Data()->Last())->value, "2");

  // The menu's commands go into the command record as the lines that replay them.
  fs::path records = work / "records";
  fs::create_directories(records);
  // Sends a menu command to the view and returns the text added to the record meanwhile, with the
  // line break that comes before each recorded command.
  auto record = [&](uint32_t id) {
    return wintest::RecordDuring(records.string(), [&] { component->View()->OnCommand(id); });
  };
  EXPECT_EQ(record(ID_DATA_OCT), "\nData < attributes format oct");
  EXPECT_EQ(component->Doc()->Data()->format, DF_OCT);
  EXPECT_EQ(record(ID_DATA_LOCKED), "\nData < attributes mode locked");
  // The command is recorded although the locked mode keeps it from taking effect.
  EXPECT_EQ(record(ID_DATA_GLOBAL), "\nData < attributes scope global");
  EXPECT_EQ(component->Doc()->Data()->scope, DS_LOCAL); // locked: the scope stays
  // Leaves the locked mode, and the next line puts the format back to hex, since both are part of
  // the layout compared below.
  EXPECT_EQ(record(ID_DATA_AUTOMATIC), "\nData < attributes mode automatic");
  EXPECT_EQ(record(ID_DATA_HEX), "\nData < attributes format hex");
  EXPECT_EQ(record(ID_DATA_ZOOM_OUT), "\nData<zoom out");

  fs::path dir = work / "layout";
  fs::create_directories(dir);
  EXPECT_EQ(wintest::SavedLayout(component, dir.string(), 0, 0, 500, 400),
            "OPEN Data 0 0 50 50\nData < attributes SCOPE local,FORMAT Hex,MODE automatic,UPDATERATE 10\n");
}

// Zooming in puts a new model with the array's elements into the document while the outer one is
// kept. Zooming out must bring back the same object, with its lines and its format.
TEST_F(DataWindow, ZoomingIntoAnArrayAndOutRestoresTheOuterList) {
  ASSERT_EQ(Run("Data<SMOD main.DBG"), "");
  ASSERT_EQ(Run("Data<ATTRIBUTES FORMAT hex"), "");
  DataModel *outer = component->Doc()->Data();
  Address buffer{}, counter{};
  // The zoom command names a line by its address. Both addresses are taken now, while the outer
  // list with Counter first and Buffer second is on show.
  ASSERT_TRUE(static_cast<DataLine *>(outer->First()->next)->item->GetAddress(&buffer));
  ASSERT_TRUE(static_cast<DataLine *>(outer->First())->item->GetAddress(&counter));
  fs::path records = work / "records";
  fs::create_directories(records);
  // A scalar line is not entered.
  EXPECT_EQ(
      wintest::RecordDuring(
          records.string(),
          [&] { EXPECT_EQ(Run(("Data<ZOOM " + std::to_string(counter.address) + " in").c_str()), ""); }),
      "\nData<ZOOM " + std::to_string(counter.address) + " in");
  EXPECT_EQ(component->Doc()->Data(), outer);
  // A typed command is recorded once, as typed.
  std::string zoomIn = "Data<ZOOM " + std::to_string(buffer.address) + " in";
  EXPECT_EQ(wintest::RecordDuring(records.string(), [&] { EXPECT_EQ(Run(zoomIn.c_str()), ""); }),
            "\n" + zoomIn);
  DataModel *inner = component->Doc()->Data();
  ASSERT_NE(inner, outer);
  EXPECT_EQ(inner->Count(), 16);
  // The same elements have level 1 when unfolded below Buffer; in the zoomed list they are the
  // outermost lines.
  EXPECT_EQ(static_cast<DataLine *>(inner->First())->level, 0);
  EXPECT_EQ(inner->format, DF_SYMBOLIC); // a new level starts symbolic
  EXPECT_EQ(inner->scope, outer->scope);
  EXPECT_EQ(Run("Data<ZOOM 0x1000 up"), "Error: 'in' or 'out' expected");
  EXPECT_EQ(Run("Data<ZOOM out"), "");
  EXPECT_EQ(component->Doc()->Data(), outer);
  // From the menu: the selected line, recorded as the command.
  outer->Select(1);
  EXPECT_EQ(wintest::RecordDuring(records.string(), [&] { component->View()->OnCommand(ID_DATA_ZOOM_IN); }),
            "\nData<zoom " + std::to_string(buffer.address) + " in");
  EXPECT_EQ(component->Doc()->Data()->Count(), 16);
  EXPECT_EQ(wintest::RecordDuring(records.string(), [&] { component->View()->OnCommand(ID_DATA_ZOOM_OUT); }),
            "\nData<zoom out");
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Counter", "Buffer"}));
  EXPECT_EQ(outer->format, DF_HEX);
  EXPECT_EQ(Run("Data<ZOOM out"), ""); // nothing to leave
  EXPECT_EQ(component->Doc()->Data(), outer);
}

// Stops and ticks by mode: locked keeps the list and refreshes its values, frozen refreshes nothing,
// periodical refreshes once per period on the injected clock.
TEST_F(DataWindow, StopsAndTicksRefreshByMode) {
  Target *target = GetTheTarget();
  ItemInfo mainProcedure;
  ASSERT_TRUE(table->GetProcedure("main", &mainProcedure));
  // Starts from the module that the program counter is not in, so a list that follows the stop
  // differs visibly from one that stays.
  ASSERT_EQ(Run("Data<SMOD util.DBG"), "");
  Argument arg;
  arg.text = "Counter";
  component->Execute(REQ_ADD_EXPRESSION, &arg);
  CDatawinDoc *doc = component->Doc();
  auto *expression = static_cast<DataLine *>(doc->Data()->Last());
  // Writes the byte directly to the target and sends no event, so the window can learn of the new
  // value only through the updates sent below.
  auto setCounter = [&](uint32_t value) {
    Address at{};
    ItemInfo counter;
    ASSERT_TRUE(table->GetGlobalVariable("Counter", &counter));
    ASSERT_TRUE(counter.GetAddress(&at));
    target->WriteByte(at.address, 0, value, 0);
  };
  ASSERT_TRUE(target->SetPC(mainProcedure.procedure->low));

  doc->SetMode(DM_FROZEN);
  setCounter(3);
  component->Update(EV_TARGET_STOPPED, nullptr);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Greeting", "Counter"}));
  // The stop came after 3 was written, but the frozen line still shows the value from when it was
  // added.
  EXPECT_EQ(expression->value, "0");

  doc->SetMode(DM_LOCKED);
  component->Update(EV_TARGET_STOPPED, nullptr);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Greeting", "Counter"}));
  EXPECT_EQ(expression->value, "3");

  // The first periodic refresh comes a period after the document was made.
  int64_t now = doc->lastRefreshMs;
  // The clock reads now by reference, so adding to the variable moves the time on without waiting.
  doc->clock = [&] { return now; };
  doc->SetMode(DM_PERIODICAL);
  setCounter(4);
  // The period is 1000 ms here: 999 after the last refresh is too early, and one more makes it
  // due. The second round shows that the period is counted anew from the refresh just made.
  now += 999;
  component->Update(EV_TICK, nullptr);
  EXPECT_EQ(expression->value, "3");
  now += 1;
  component->Update(EV_TICK, nullptr);
  EXPECT_EQ(expression->value, "4");
  setCounter(5);
  now += 999;
  component->Update(EV_TICK, nullptr);
  EXPECT_EQ(expression->value, "4");
  now += 1;
  component->Update(EV_TICK, nullptr);
  EXPECT_EQ(expression->value, "5");

  doc->SetMode(DM_AUTOMATIC);
  component->Update(EV_TARGET_STOPPED, nullptr);
  // Automatic mode follows the program counter into main.DBG. Counter appears twice, first as a
  // variable of the module and last as the expression.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Counter", "Buffer", "Counter"}));

  // A new load keeps the expressions and returns to automatic mode; released symbols take every line.
  doc->SetMode(DM_LOCKED);
  component->Update(EV_APPLICATION_LOADED, nullptr);
  EXPECT_EQ(doc->Data()->mode, DM_AUTOMATIC);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Counter", "Buffer", "Counter"}));
  // Unlike a new load, the release takes the expressions as well, and the shown name becomes
  // empty.
  component->Update(EV_SYMBOLS_RELEASE, nullptr);
  EXPECT_TRUE(Shown().empty());
  EXPECT_EQ(doc->Data()->shownName, "");
}

TEST_F(DataWindow, RowsShowNameValueAndTypeWithChangesInRed) {
  component->View()->resize(700, 300);
  ASSERT_EQ(Run("Data<SMOD main.DBG"), "");
  ASSERT_EQ(Run("Data<ATTRIBUTES FORMAT hex"), "");
  Argument arg;
  arg.text = "nosuch+";
  component->Execute(REQ_ADD_EXPRESSION, &arg);
  auto *counter = static_cast<DataLine *>(component->Doc()->Data()->First());
  // Set by hand, so the red can be tested without a write and a stop.
  counter->changed = true;
  wintest::RecordingPainter painter = wintest::PaintView(*component->View());
  // ColourOfRun gives ~0u for a text that was not painted. That is ruled out first, as the later
  // check that Counter is not red would also hold for a missing text.
  EXPECT_NE(painter.ColourOfRun("0x00"), ~0u);
  EXPECT_EQ(painter.ColourOfRun("0x00"), DataModel::kChangedColour);
  EXPECT_NE(painter.ColourOfRun("Counter"), ~0u);
  EXPECT_NE(painter.ColourOfRun("Counter"), DataModel::kChangedColour);
  EXPECT_NE(painter.ColourOfRun("unsigned char"), ~0u);
  EXPECT_NE(painter.ColourOfRun("array[16] of unsigned char"), ~0u);
  EXPECT_EQ(painter.ColourOfRun("undefined expression"), 0x808080u);
  EXPECT_EQ(painter.ColourOfRun("expression"), ~0u); // an expression line shows no type
  ASSERT_EQ(component->Doc()->Data()->ToggleExpand(table, 1), 1);
  // The model was unfolded directly and not through the view, so the view is brought up to date
  // before its picture is taken.
  component->View()->OnUpdate(0);
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(component->View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/data_window.png")));
}

// The delivered window in the main program, headless: its version, help and the commands' errors (the
// reports count lines from 0).
TEST(DataProgram, HeadlessRunAnswersTheWindowsCommands) {
  // Runs the program in a folder of its own with the data window's component file. The project
  // file opens the window at start, so the commands find a component called Data.
  datatest::ProgramFolder program({"data.wnd"});
  testsupport::WriteFile(program.run + "/project.ini", "[DEFAULTS]\nWindow0=data 0 0 100 100\n");
  auto run = program.Run("Data<VER\nData<HELP\nData<UPDATERATE 601\nData<UPDATERATE 5\n"
                         "Data<ZOOM 0x1000 up\nData<ZOOM out\nData<SMOD main\n"
                         "Data<ATTRIBUTES FORMAT hex, MODE frozen\nData<ATTRIBUTES FORMAT nine\n");
  // An error in the script makes the exit status 1 but does not stop the run, since errors of
  // later commands are expected too.
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Data             2.0.26"), std::string::npos) << run.out;
  for (const char *command : {"SMOD", "ZOOM", "UPDATERATE", "ATTRIBUTES"})
    EXPECT_NE(run.out.find(command), std::string::npos) << command << run.out;
  // Four of the nine commands fail. SMOD does so because no target is set in this run, before the
  // name main matters.
  for (const char *error :
       {"Line 3 Column 15, file run.cmd: Error: update rate must be between 1 and 600 tenths of second",
        "Line 5 Column 13, file run.cmd: Error: 'in' or 'out' expected",
        "Line 7 Column 6, file run.cmd: Error: No target is set",
        "Line 9 Column 19, file run.cmd: Error: symb|hex|oct|bin|signed|unsigned expected"})
    EXPECT_NE(run.err.find(error), std::string::npos) << error << "\n" << run.err;
  // Counting the reports proves that the other five commands gave no error, which searching for
  // the expected texts alone would not show.
  std::regex errors("Error in command file");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), errors), std::sregex_iterator()), 4)
      << run.err;
}

} // namespace

// Counter is a char: 90 is written in every format that reads it, and a text that is not written says why
// in every format (the window shows it in its heading), a character between quotes too.
TEST_F(DataOnDemo, EveryRefusedTextSaysWhy) {
  ASSERT_EQ(model->ShowByName(table, "main.DBG", 0), 1);
  DataLine *counter = Named("Counter");
  ASSERT_NE(counter, nullptr);
  const struct {
    int format;
    const char *typed;
    // Also the text expected in writeError, so a successful write must leave that empty and not
    // keep the reason of an earlier refusal.
    const char *why; // empty: written
  } cases[] = {
      {DF_SYMBOLIC, "90", ""},
      {DF_SYMBOLIC, "'Z'", "Not written: a character is typed as its number (90 for 'Z')"},
      {DF_SIGNED, " 'Z' ", "Not written: a character is typed as its number (90 for 'Z')"},
      {DF_HEX, "'A'", "Not written: a character is typed as its number (65 for 'A')"},
      {DF_SIGNED, "90", ""},
      {DF_SIGNED, "Z", "Not written: 'Z' is no decimal number"},
      {DF_UNSIGNED, "x1", "Not written: 'x1' is no decimal number"},
      {DF_HEX, "zz", "Not written: 'zz' is no hexadecimal number"},
      {DF_OCT, "9", "Not written: '9' is no octal number"},
      {DF_BIN, "2", "Not written: '2' is no binary number"},
      {DF_SYMBOLIC, "nosuch", "Not written: Error: unknown identifier 'nosuch'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " <- " + c.typed);
    // Puts Counter at 0 before each row; otherwise the 90 of an earlier row could pass for a
    // successful write, or hide that a refused text had changed the value.
    ASSERT_EQ(model->WriteText(counter, "0"), 1);
    model->format = c.format;
    int written = model->WriteText(counter, c.typed);
    // The value is read back in one fixed format, so every row can expect plain 0 or 90 whatever
    // format the text was typed in.
    model->format = DF_SIGNED;
    std::string shown;
    ASSERT_TRUE(model->ValueText(counter->item, shown));
    EXPECT_EQ(written, *c.why ? 0 : 1);
    EXPECT_EQ(model->writeError, c.why);
    EXPECT_EQ(shown, *c.why ? "0" : "90");
  }
}
