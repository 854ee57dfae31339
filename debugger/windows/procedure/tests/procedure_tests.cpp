// The procedure window on the fake target and cpu: the call chain of a C-like program with parameters,
// the frame budget, the line texts with types and values, the attributes and menu commands, the
// double-click that selects a call-chain level, and the saved layout.
#include <gtest/gtest.h>

#include <QApplication>

#include <deque>
#include <filesystem>

#include "debugger/base/cmdlog.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/scanner.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/procedure/procedure.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

// The program: f (int a, int b) at 0x1000, g (int, int) at 0x1200 with unnamed parameters.
struct Program {
  // The descriptors point at each other with raw pointers. A deque keeps its elements in place
  // when more are pushed at the end, where a growing vector would move them and break the links.
  std::deque<DescModule> modules;
  std::deque<DescProcedure> procedures;
  std::deque<DescVariable> variables;
  std::deque<DescType> types;
  std::deque<DescLocation> locations;
  std::deque<std::vector<unsigned char>> codes;

  DescType *Int() {
    // The type is created on first use, and every parameter shares that one descriptor.
    if (types.empty())
      types.push_back(DescType{nullptr, "int", -1, 2, TK_BASE, nullptr, TE_SIGNED, 0});
    return &types.front();
  }
  DescLocation *At(uint32_t address) {
    // The address is stored high byte first, so 0x2020 becomes 00 00 20 20. The location below
    // points into this vector's buffer, which must therefore stay alive and unchanged.
    codes.push_back({3, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address), 0});
    locations.push_back(DescLocation{nullptr, 0, 0xFFFFFFFF, codes.back().data(), int32_t(codes.back().size())});
    return &locations.back();
  }
  DescProcedure *Procedure(DescModule *m, const char *name, uint32_t low, uint32_t high) {
    DescProcedure p{};
    p.name = name;
    p.low = low;
    p.high = high;
    procedures.push_back(p);
    // Following the address of each next pointer puts the new procedure at the end and needs no
    // special case for an empty list. Parameter does the same, which keeps a before b in the line
    // text.
    DescProcedure **tail = &m->procedures;
    while (*tail)
      tail = &(*tail)->next;
    return *tail = &procedures.back();
  }
  void Parameter(DescProcedure *p, const char *name, uint32_t address) {
    DescVariable v{};
    v.name = name;
    v.type = Int();
    v.location = At(address);
    variables.push_back(v);
    DescVariable **tail = &p->parameters;
    while (*tail)
      tail = &(*tail)->next;
    *tail = &variables.back();
  }
  DescModule *Build() {
    DescModule m{};
    m.name = "calls.c";
    m.directory = "";
    m.low = 0x1000;
    m.high = 0x1400;
    m.rangeKnown = true;
    m.flags = MOD_READ;
    modules.push_back(m);
    DescModule *module = &modules.back();
    DescProcedure *f = Procedure(module, "f", 0x1000, 0x1100);
    Parameter(f, "a", 0x2020);
    Parameter(f, "b", 0x2022);
    DescProcedure *g = Procedure(module, "g", 0x1200, 0x1300);
    // The parameters of g have empty names and share the addresses of those of f, so both
    // procedures show the same values, 1 and 2.
    Parameter(g, "", 0x2020);
    Parameter(g, "", 0x2022);
    return module;
  }
};

class ProcedureWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  // Modules, memory, registers and program counter are set before the frame opens the component,
  // because OpenView walks the chain at once.
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(&table, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    ASSERT_EQ(target->SetCpu("fakecpu"), 1);
    table.target = target;
    // The table gets its modules by hand instead of loading a file, so it has to be told that they
    // changed.
    table.modules = program.Build();
    table.ModulesChanged();
    SYM_InstallHooks();
    // Each parameter takes two bytes, high byte first: 0, 1 at 0x2020 makes a = 1 and 0, 2 at
    // 0x2022 makes b = 2.
    Memory(0x2020, {0, 1, 0, 2});
    // f called itself 24 times: 24 return addresses on the stack, then the end of the chain.
    std::vector<int> stack;
    // Each return address is 0x1010, inside f (0x1000 to 0x1100). With the current frame the chain
    // is 25 deep.
    for (int i = 0; i < 24; ++i)
      stack.insert(stack.end(), {0x10, 0x10});
    // Address 0 lies in no procedure, which ends the chain.
    stack.insert(stack.end(), {0, 0});
    Memory(0x3000, stack);
    // Register 3 receives the address where the prepared return addresses begin.
    target->SetRegister(3, 0x3000);
    target->SetPC(0x1010);
    dir = fs::temp_directory_path() / ("procwin" + std::to_string(::getpid()));
    fs::create_directories(dir);
    component_ = new ProcedureComponent;
    context->Include(component_);
    frame.Open(component_);
  }
  void TearDown() override {
    StopCmd();
    // The descriptors belong to the program's deques, so the table gives them up before it is
    // destroyed. As the later member, it is destroyed before the program.
    table.modules = nullptr;
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
    fs::remove_all(dir);
  }
  void Memory(uint32_t address, std::vector<int> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i)
      target->WriteByte(address + uint32_t(i), 0, uint32_t(bytes[i]), 0);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (ListNode *n = component_->Doc()->Chain()->First(); n; n = n->next)
      out.push_back(n->name);
    return out;
  }
  std::string Record(const std::function<void()> &action) { return wintest::RecordDuring(dir.string(), action); }

  Program program;
  SymbolTable table;
  Context *context = nullptr;
  Target *target = nullptr;
  ProcedureComponent *component_ = nullptr;
  wintest::TestFrame frame{400, 600};
  fs::path dir;
};

TEST_F(ProcedureWindow, ChainOfTwentyFiveFramesShowsNineteenLines) {
  std::vector<std::string> lines = Lines();
  // The chain has 25 frames, but the walk's limit leaves 19 lines. On screen the last one starts
  // at 5 + 16 * 18 = 293, and nothing is drawn at the next row, 309.
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[0], "f (a=1, b=2)");
  auto painter = wintest::PaintView(*component_->View());
  EXPECT_EQ(painter.TextAtY(5), "f (a=1, b=2)");
  EXPECT_EQ(painter.TextAtY(5 + 16 * 18), "f (a=1, b=2)");
  EXPECT_EQ(painter.TextAtY(5 + 16 * 19), "");
  EXPECT_EQ(frame.headLine.fields, 1);
  component_->Execute("ATTRIBUTES TYPES ON");
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(component_->View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/procedure_window.png")));
}

TEST_F(ProcedureWindow, FrameOutsideEveryProcedureEndsTheList) {
  Memory(0x3004, {0x50, 0x00}); // the third caller lies in no procedure
  // The window walks the chain again on this event and so picks up the changed return address.
  component_->Update(EV_TARGET_STOPPED, nullptr);
  // The return addresses lie two bytes apart, so 0x3004 belongs to the third caller. The current
  // frame and the callers at 0x3000 and 0x3002 remain.
  EXPECT_EQ(Lines().size(), 3u);
}

// The texts are checked without the window. As g has unnamed parameters, only the values remain
// when types are off, and the brackets are empty when values are off too.
TEST_F(ProcedureWindow, LineTextsByTypesAndValues) {
  ItemInfo f, g;
  ASSERT_TRUE(table.GetProcedure(0x1010, &f));
  ASSERT_TRUE(table.GetProcedure(0x1210, &g));
  struct Case {
    bool types, values;
    const char *f, *g;
  } cases[] = {
      {true, true, "f (int a=1, int b=2)", "g (int=1, int=2)"},
      {false, true, "f (a=1, b=2)", "g (=1=2)"},
      {true, false, "f (int a, int b)", "g (int, int)"},
      {false, false, "f (a, b)", "g ()"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ProcedureLineText(f, c.types, c.values), c.f);
    EXPECT_EQ(ProcedureLineText(g, c.types, c.values), c.g);
  }
}

TEST_F(ProcedureWindow, AttributesAndMenuCommands) {
  // Keywords are accepted in upper and lower case, and one line may set both flags when a comma
  // separates them.
  EXPECT_EQ(component_->Execute("ATTRIBUTES TYPES ON, values off"), 1);
  EXPECT_EQ(Lines()[0], "f (int a, int b)");
  EXPECT_TRUE(component_->Menu()->SubMenu(0)->Find(ID_SHOW_TYPES)->checked);
  EXPECT_EQ(component_->Execute("ATTRIBUTES VALUES on"), 1);
  EXPECT_EQ(Lines()[0], "f (int a=1, int b=2)");
  // ATTRIBUTES with nothing after it is valid and changes nothing.
  EXPECT_EQ(component_->Execute("ATTRIBUTES"), 1);
  // In turn: an unknown keyword, a missing ON or OFF, a word that is neither, a missing comma, and
  // a number in place of a keyword. The fourth line still applies TYPES ON before it fails, but
  // types are on already.
  for (const char *bad : {"ATTRIBUTES COLOURS ON", "ATTRIBUTES TYPES", "ATTRIBUTES TYPES maybe",
                          "ATTRIBUTES TYPES ON VALUES OFF", "ATTRIBUTES 5"})
    EXPECT_EQ(component_->Execute(bad), 0) << bad;
  // Both flags are on here, so each menu command switches its flag off and records that new state.
  EXPECT_EQ(Record([&] { component_->View()->OnCommand(ID_SHOW_TYPES); }), "\nProcedure< attributes types off");
  EXPECT_EQ(Record([&] { component_->View()->OnCommand(ID_SHOW_VALUES); }), "\nProcedure < attributes values off");
  EXPECT_EQ(Lines()[0], "f (a, b)");
}

TEST_F(ProcedureWindow, RunningTargetRefusesTheAttributes) {
  // The text is static so that the lambda can write to it without a capture.
  static std::string out;
  out.clear();
  tagSC_Scanner *scanner = DSC_InitScanner([](tagSC_Reader *, const char *message) { out += message; });
  // The target has to be running before the command is sent, since the refusal depends on that
  // state alone.
  ASSERT_EQ(target->Run(), 1);
  int answer = ExecuteCmdString(scanner, "Procedure < ATTRIBUTES TYPES ON");
  SC_Close(scanner);
  EXPECT_EQ(answer, 0);
  EXPECT_NE(out.find("Can not execute this command while target is running"), std::string::npos);
  HMENU menu = nullptr;
  // The menu is still offered while the target runs, but its items are disabled. A command sent
  // past the menu leaves the flag at 0 as well.
  EXPECT_EQ(component_->View()->PrepareContextMenu(0, 0, &menu), 1);
  EXPECT_FALSE(menu->SubMenu(0)->Find(ID_SHOW_TYPES)->enabled);
  component_->View()->OnCommand(ID_SHOW_TYPES);
  EXPECT_EQ(component_->Doc()->showTypes, 0);
  target->Stop();
}

TEST_F(ProcedureWindow, DoubleClickSendsTheLevelAndTheLayoutHoldsTheFlags) {
  auto painter = wintest::PaintView(*component_->View());
  // The click at y = 5 + 2 * 16 + 3 = 40 falls in row 2. Nothing is scrolled, so the row is also
  // the index and level 2 is sent.
  std::string recorded = Record([&] { wintest::DoubleClick(component_->View(), QPoint(20, 5 + 2 * 16 + 3)); });
  EXPECT_EQ(recorded, "\nsproc 2");
  EXPECT_EQ(component_->Doc()->Chain()->IndexOf(component_->Doc()->Chain()->Selected()), 2);
  int32_t range[2] = {};
  EXPECT_EQ(component_->View()->GetLineArgument(0, REQ_SRANGE, range), 1);
  EXPECT_EQ(range[0], 0x1000);

  // 500 and 400 become 50 percent each. The second line holds the flags at their defaults, as this
  // test changes neither.
  std::string layout = wintest::SavedLayout(component_, dir.string(), 0, 0, 500, 400);
  Argument arg;
  EXPECT_EQ(layout, "OPEN Procedur 0 0 50 50\nProcedure < attributes VALUES on,TYPES off\n");
  EXPECT_EQ(component_->Execute(REQ_SPC, &arg), 0);
}

} // namespace

namespace {

// The Corla plug-in on demo.abs, stopped in Delay.
TEST(ProcedureWindowDemo, StoppedInDelayTheFirstLineIsDelay) {
  wintest::PrepareWindowTests();
  WN_SetHeadless(1);
  SetApplicationDir(DEBUGGER_TEST_BIN);
  // The table is on the heap so that it can be released at a chosen point below, before the
  // context.
  auto table = std::make_unique<SymbolTable>();
  Context *context = new Context(table.get(), nullptr);
  SetTheContext(context);
  Component *faketarget = LoadComponent("tgt", "faketarget");
  ASSERT_NE(faketarget, nullptr);
  context->Include(faketarget);
  Target *target = GetTheTarget();
  ASSERT_EQ(target->SetCpu("corla"), 1);
  SYM_InstallHooks();
  ASSERT_EQ(table->Load(target, (std::string(DEBUGGER_FIXTURES) + "/demo.abs").c_str(), 3), 1);
  ItemInfo delay;
  ASSERT_TRUE(table->GetProcedure("Delay", &delay));
  // The program counter is set to the first address of Delay, which makes it the innermost
  // procedure and so the first line.
  target->SetPC(delay.procedure->low);
  {
    // The block destroys the frame before the table and the context go. The component is deleted
    // earlier still, while the frame stands, and its destructor detaches the document from the
    // view.
    wintest::TestFrame frame(300, 200);
    auto *component = new ProcedureComponent;
    context->Include(component);
    frame.Open(component);
    component->Update(EV_TARGET_STOPPED, nullptr);
    ListNode *first = component->Doc()->Chain()->First();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name, "Delay ()");
    context->Remove(component);
    delete component;
  }
  table.reset();
  delete context;
  SetTheContext(nullptr);
  WN_SetHeadless(-1);
}

} // namespace
