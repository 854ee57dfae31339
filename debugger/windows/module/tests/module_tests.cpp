// The module window on demo.abs: the modules in the table's order, the double-click that asks the
// windows to show a module, a click below the lines, the events and the saved layout.
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <functional>

#include "debugger/base/cmdlog.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/module/module.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

// Notes the modules other windows are asked to show.
class ShowProbe : public Component {
public:
  ShowProbe() : Component("Probe") {}
  int Execute(int request, Argument *arg) override {
    // A request without text is passed over, because a std::string must not be built from a null
    // pointer.
    if (request == REQ_SMOD && arg && arg->text)
      shown.push_back(arg->text);
    return 0;
  }
  using Component::Execute;
  std::vector<std::string> shown;
};

class ModuleWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  // The order matters: the context must be current and hold the target plug-in before GetTheTarget
  // is asked for it, and the component must be in the context before the frame opens its view.
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(tableOwner.get(), nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    ASSERT_EQ(target->SetCpu("corla"), 1);
    probe = new ShowProbe;
    context->Include(probe);
    SYM_InstallHooks();
    dir = fs::temp_directory_path() / ("modwin" + std::to_string(::getpid()));
    fs::create_directories(dir);
    component_ = new ModuleComponent;
    context->Include(component_);
    frame.Open(component_);
  }
  void TearDown() override {
    StopCmd();
    context->Remove(component_);
    delete component_;
    // The table goes while the context still stands. Left to the fixture's destructor it would
    // outlive the context, which is deleted on the next line.
    tableOwner.reset();
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
    fs::remove_all(dir);
  }
  // The table is filled directly here, so the window learns of the modules only through the event
  // sent afterwards.
  void Load() {
    ASSERT_EQ(tableOwner->Load(target, (std::string(DEBUGGER_FIXTURES) + "/demo.abs").c_str(), 3), 1);
    component_->Update(EV_SYMBOLS_LOADED, nullptr);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    for (ListNode *n = component_->Doc()->Model()->First(); n; n = n->next)
      out.push_back(n->name);
    return out;
  }
  std::string Record(const std::function<void()> &action) { return wintest::RecordDuring(dir.string(), action); }

  std::unique_ptr<SymbolTable> tableOwner = std::make_unique<SymbolTable>();
  Context *context = nullptr;
  Target *target = nullptr;
  ShowProbe *probe = nullptr;
  ModuleComponent *component_ = nullptr;
  wintest::TestFrame frame{300, 200};
  fs::path dir;
};

TEST_F(ModuleWindow, ModulesInTheTablesOrderAndTheDoubleClick) {
  EXPECT_TRUE(Lines().empty());
  EXPECT_TRUE(frame.headLine.hidden);
  Load();
  EXPECT_EQ(Lines(), (std::vector<std::string>{"start.DBG", "main.DBG", "util.DBG"}));
  auto painter = wintest::PaintView(*component_->View());
  // The first line starts at y 5 and each row is 16 high, so 5 + 16 = 21 is the top of the second
  // line.
  EXPECT_EQ(painter.TextAtY(5 + 16), "main.DBG");
  EXPECT_EQ(Record([&] { wintest::DoubleClick(component_->View(), QPoint(20, 5 + 16 + 4)); }), "\nsmod main.DBG");
  EXPECT_EQ(probe->shown, (std::vector<std::string>{"main.DBG"}));
  // Below the last line nothing happens.
  EXPECT_EQ(Record([&] { wintest::DoubleClick(component_->View(), QPoint(20, 5 + 3 * 16 + 6)); }), "");
  // The click at 5 + 3 * 16 + 6 = 59 lies below the three rows, which end at 53, so the probe
  // still holds just the one earlier request.
  EXPECT_EQ(probe->shown.size(), 1u);
  // Dragging the selected line onto another view asks it to show the module.
  wintest::Press(component_->View(), QPoint(20, 5 + 2 * 16 + 4));
  wintest::Release(component_->View(), QPoint(20, 5 + 2 * 16 + 4));
  int offers[DragTracker::kMaxOffers] = {};
  // The drag starts at y 41, inside row 2 (37 to 52), the row that the press and release before it
  // selected.
  EXPECT_EQ(component_->View()->BeginDrag(20, 5 + 2 * 16 + 4, offers), 1);
  EXPECT_EQ(offers[0], REQ_SMOD);
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(component_->View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/module_window.png")));
  // The table still holds its modules at this point; the event alone has to empty the list.
  component_->Update(EV_TARGET_CHANGED, nullptr);
  EXPECT_TRUE(Lines().empty());
}

TEST_F(ModuleWindow, LayoutHoldsTheOpenLineOnly) {
  int answer = -1;
  // The layout line holds percentages of the frame's area: left 500 becomes 50, the width 750 -
  // 500 = 250 becomes 25, and the height 400 becomes 50, which fits an area of 1000 by 800.
  std::string layout = wintest::SavedLayout(component_, dir.string(), 500, 0, 750, 400, &answer);
  EXPECT_EQ(answer, 0);
  Argument arg;
  EXPECT_EQ(layout, "OPEN Module 50 0 25 50\n");
  EXPECT_EQ(component_->Execute(REQ_SPC, &arg), 0);
}

} // namespace
