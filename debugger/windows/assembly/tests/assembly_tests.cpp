// The assembly window with the Corla plug-in on the fake target and demo.abs loaded: the lines from the
// program counter, the marks of the requests, the search for instruction starts when scrolling up, the
// scroll position, the display options, breakpoints by key, memory events and the saved layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include <filesystem>
#include <functional>

#include "debugger/base/cmdlog.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/assembly/assembly.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/register/register.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

class AssemblyWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    points = new CTRLPT_ControlPointList;
    context = new Context(&table, points);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    ASSERT_EQ(target->SetCpu("corla"), 1);
    cpu = GetTheCpu();
    ASSERT_NE(cpu, nullptr);
    SYM_InstallHooks();
    ASSERT_EQ(table.Load(target, (std::string(DEBUGGER_FIXTURES) + "/demo.abs").c_str(), 3), 1);
    target->SetPC(table.GetEntryPoint());
    dir = fs::temp_directory_path() / ("asmwin" + std::to_string(::getpid()));
    fs::create_directories(dir);
    component_ = new AssemblyComponent;
    context->Include(component_);
    frame.Open(component_);
  }
  void TearDown() override {
    StopCmd();
    context->Remove(component_);
    delete component_;
    tableOwner.reset();
    delete context;
    SetTheContext(nullptr);
    delete points;
    WN_SetHeadless(-1);
    fs::remove_all(dir);
  }
  CDisassView *View() { return component_->View(); }
  std::string Record(const std::function<void()> &action) {
    return wintest::RecordDuring(dir.string(), action);
  }
  std::string Plugin(uint32_t address, int format) {
    char text[512] = "";
    GetTheCpu()->Disassemble(&address, text, format, nullptr);
    return text;
  }

  std::unique_ptr<SymbolTable> tableOwner = std::make_unique<SymbolTable>();
  SymbolTable &table = *tableOwner;
  CTRLPT_ControlPointList *points = nullptr;
  Context *context = nullptr;
  Target *target = nullptr;
  CPU *cpu = nullptr;
  AssemblyComponent *component_ = nullptr;
  wintest::TestFrame frame{500, 200};
  fs::path dir;
};

TEST_F(AssemblyWindow, LinesFromTheProgramCounterAsThePluginGivesThem) {
  uint32_t pc = table.GetEntryPoint();
  EXPECT_EQ(View()->Top(), pc);
  EXPECT_TRUE(View()->PcMark().Holds(pc));
  EXPECT_EQ(Record([&] { View()->OnCommand(ID_ASM_CODE); }), "\nAssembly < attributes code on");
  component_->Execute("ATTRIBUTES ADR ON");
  auto painter = wintest::PaintView(*View());
  const auto &lines = View()->Doc().lines;
  ASSERT_EQ(static_cast<int>(lines.size()), (200 - 5) / 16 + 1);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(painter.TextAtY(5 + int(i) * 16), Plugin(lines[i], DASM_BYTES | DASM_ADDR16 | DASM_ABS)) << i;
    if (i + 1 < lines.size()) {
      EXPECT_EQ(CDisassDoc::Next(GetTheCpu(), lines[i], &pc) ? pc : 0, lines[i + 1]);
    }
  }
  // The program counter's line in the selection colours.
  EXPECT_EQ(painter.ColourOfRun(Plugin(lines[0], DASM_BYTES | DASM_ADDR16 | DASM_ABS)),
            View()->BackgroundColour());
  EXPECT_EQ(View()->ScrollPosition(), int(lines[0] / 256));
  EXPECT_EQ(AsmScrollPosition(0x80000), 2047);
}

// A stop without a program counter to show (the link to the target lost, the cpu plug-in gone) leaves no
// procedure named in the heading, as the other windows show none.
TEST_F(AssemblyWindow, AStopWithoutAProgramCounterNamesNoProcedure) {
  uint32_t start = 0;
  int32_t size = 0;
  ASSERT_EQ(table.GetAddressSize("main", &start, &size), 1);
  target->SetPC(start);
  UpdateComponents(EV_TARGET_STOPPED, nullptr);
  EXPECT_EQ(frame.headLine.shown, "main");
  ASSERT_EQ(target->FreeCpu(), 1);
  UpdateComponents(EV_TARGET_STOPPED, nullptr);
  EXPECT_EQ(frame.headLine.shown, "");
  UpdateComponents(EV_TARGET_CHANGED, nullptr);
  EXPECT_EQ(frame.headLine.shown, "");
}

TEST_F(AssemblyWindow, RequestsMarkTheirRanges) {
  Argument arg;
  arg.first = 0x100;
  arg.second = 0x110;
  EXPECT_EQ(component_->Execute(REQ_SRANGE, &arg), 1);
  EXPECT_EQ(View()->Top(), 0x100u);
  EXPECT_EQ(View()->RangeMark().first, 0x100u);
  EXPECT_EQ(View()->RangeMark().last, 0x10Fu);
  // SMEM from inside an instruction marks from its start (the line table knows the starts).
  uint32_t start = table.GetEntryPoint(), next = 0;
  for (int i = 0; i < 20 && CDisassDoc::Next(GetTheCpu(), start, &next) && next - start < 2; ++i)
    start = next;
  ASSERT_GE(next - start, 2u);
  arg.first = int32_t(start + 1);
  arg.second = int32_t(start + 4);
  component_->Execute(REQ_SMEM, &arg);
  EXPECT_EQ(View()->RangeMark().first, start);
  EXPECT_EQ(View()->RangeMark().last, start + 3);
  // The commands: SRANGE passes its bound, SMEM adds one, and refuses a reversed range.
  EXPECT_EQ(component_->Execute("SRANGE 0x200..0x210"), 1);
  EXPECT_EQ(View()->RangeMark().last, 0x20Fu);
  EXPECT_EQ(component_->Execute("SMEM 0x200..0x210"), 1);
  EXPECT_EQ(View()->RangeMark().last, 0x210u);
  EXPECT_EQ(component_->Execute("SMEM 0x300..0x200"), 0);
  EXPECT_EQ(View()->RangeMark().last, 0x210u);
  EXPECT_EQ(component_->Execute(REQ_SAVE_PROJECT, &arg), 1);
  EXPECT_EQ(component_->Execute(REQ_SPC, nullptr), 0);
}

TEST_F(AssemblyWindow, ScrollingUpFindsInstructionStarts) {
  // With the line table: one line up from the second instruction lands on the first.
  const auto &lines = View()->Doc().lines;
  uint32_t first = lines[0], second = lines[1];
  component_->Execute(("ATTRIBUTES TOPPC " + std::to_string(second)).c_str());
  ASSERT_EQ(View()->Top(), second);
  View()->OnScroll(WV_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(View()->Doc().lines.front(), first);
  // Without symbols there: a byte-wise search over instructions of different lengths.
  std::string mem = "FTMEM 0x3000";
  for (int i = 0; i < 48; ++i)
    mem += i % 3 == 0 ? " 0x86 0x01" : " 0x01"; // LDAA #1 and NOP
  target->Execute(mem.c_str());
  CDisassDoc &doc = View()->Doc();
  uint32_t above = doc.FindStart(GetTheCpu(), nullptr, 0x3010, false);
  EXPECT_LE(doc.lastTries, CDisassDoc::kMaxTries);
  uint32_t a = above, next = 0;
  while (a < 0x3010 && CDisassDoc::Next(GetTheCpu(), a, &next))
    a = next;
  EXPECT_EQ(a, 0x3010u);
  EXPECT_LT(above, 0x3010u);
  // Nothing above address 0.
  View()->SetTop(0);
  View()->OnScroll(WV_VSCROLL, SB_LINEUP, 0);
  EXPECT_EQ(View()->Doc().lines.front(), 0u);
  View()->OnScroll(WV_VSCROLL, SB_THUMBPOSITION, 0x30);
  EXPECT_EQ(View()->ScrollPosition(), 0x30);
}

TEST_F(AssemblyWindow, KeyClickSetsABreakpointAndMemoryEventsOutsideDoNotRepaint) {
  uint32_t second = View()->Doc().lines[1];
  char expected[64];
  std::snprintf(expected, sizeof expected, "\nbs 0x%x P", second);
  EXPECT_EQ(Record([&] { View()->OnKeyClick('P', 30, 5 + 16 + 3); }), expected);
  component_->Update(EV_CONTROLPOINTS_CHANGED, nullptr);
  auto painter = wintest::PaintView(*View());
  bool icon = false;
  for (const auto &op : painter.ops)
    if (op.kind == wintest::PaintOp::FILL && op.x == 0 && op.y >= 5 + 16 && op.y < 5 + 32)
      icon = true;
  EXPECT_TRUE(icon);
  HMENU menu = nullptr;
  ASSERT_EQ(View()->PrepareContextMenu(30, 5 + 3, &menu), 1);
  EXPECT_EQ(menu->SubMenu(0)->Find(ID_ASM_DISABLE), nullptr);
  View()->ReleaseContextMenu(&menu);
  ASSERT_EQ(View()->PrepareContextMenu(30, 5 + 16 + 3, &menu), 1);
  EXPECT_NE(menu->SubMenu(0)->Find(ID_ASM_DISABLE), nullptr);
  View()->ReleaseContextMenu(&menu);
  EXPECT_EQ(component_->Menu()->SubMenu(0)->Count(), 4);
  // A real right click shows the entries the view inserts for the line, not only the window's own four.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 5 + 16 + 3), View()->mapToGlobal(QPointF(30, 24)),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  QApplication::sendEvent(View(), &press);
  QMenu *popup = View()->findChild<QMenu *>();
  ASSERT_NE(popup, nullptr);
  EXPECT_GT(popup->actions().size(), 4);
  popup->close();
  EXPECT_EQ(component_->Menu()->SubMenu(0)->Count(), 4);

  Argument arg;
  arg.first = int32_t(View()->Top() - 4);
  arg.second = int32_t(View()->Top() + 2);
  component_->Update(EV_MEMORY_CHANGED, &arg);
  EXPECT_EQ(View()->memoryRepaints, 0);
  arg.first = int32_t(View()->Top());
  component_->Update(EV_MEMORY_CHANGED, &arg);
  EXPECT_EQ(View()->memoryRepaints, 1);
}

// The vertical bar: shown with a target and cpu over the range 0 to 2047, its position the top address
// / 256; the thumb goes to the instruction that holds position x 256; its arrows and the wheel scroll by
// lines. Printing fills a page with lines from the top address and leaves the window's lines alone.
TEST_F(AssemblyWindow, TheScrollBarMapsTheAddressSpaceAndTheWheelScrolls) {
  QScrollBar *bar = View()->VerticalBar();
  uint32_t entry = table.GetEntryPoint();
  ASSERT_EQ(entry % 256, 0u) << entry;
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->minimum(), 0);
  EXPECT_EQ(bar->maximum(), 2047);
  EXPECT_EQ(bar->value(), int(entry / 256));
  View()->SetTop(0);
  EXPECT_EQ(bar->value(), 0);
  bar->setSliderPosition(int(entry / 256)); // the thumb dragged there
  EXPECT_EQ(View()->Top(), entry);
  EXPECT_EQ(bar->value(), int(entry / 256));

  std::vector<uint32_t> lines = View()->Doc().lines;
  wintest::Wheel(View(), -120); // one notch towards the user: three lines down
  EXPECT_EQ(View()->Top(), lines[3]);
  wintest::Wheel(View(), 120);
  EXPECT_EQ(View()->Top(), lines[0]);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  QApplication::processEvents();
  EXPECT_EQ(View()->Top(), lines[1]);
  EXPECT_EQ(bar->value(), int(lines[1] / 256));

  EXPECT_EQ(View()->PrintPageCount(500, 5 + 16 * 30), 1);
  wintest::RecordingPainter page;
  View()->PrintPage(page, 0, 500, 5 + 16 * 30);
  uint32_t address = View()->Top(), next = 0;
  for (int line = 0; line < 30; ++line, address = next) {
    EXPECT_EQ(page.TextAtY(5 + 16 * line), Plugin(address, DASM_ABS)) << line;
    ASSERT_TRUE(CDisassDoc::Next(GetTheCpu(), address, &next));
  }
  EXPECT_EQ(static_cast<int>(View()->Doc().lines.size()), View()->LineCount());

  // The window as it shows: the lines, the program counter's line and the bar.
  View()->GoTo(entry);
  WV_SetFontMeasurer(nullptr);
  View()->OnUpdate(6);
  View()->resize(460, 260);
  View()->ShowBar(true);
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/assembly_scrollbar.png")));
  wintest::InstallFixedMetrics();
}

TEST_F(AssemblyWindow, LayoutLineAndScreenshotBesideTheRegisters) {
  int answer = -1;
  std::string layout = wintest::SavedLayout(component_, dir.string(), 0, 0, 500, 400, &answer);
  EXPECT_EQ(answer, 1);
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "OPEN Assembly 0 0 50 50\nAssembly < attributes ADR off,CODE off,ABSADR on,TOPPC 0x%X\n",
                View()->Top());
  EXPECT_EQ(layout, expected);

  // The register and assembly windows side by side.
  wintest::TestFrame registers(300, 200);
  auto *reg = new RegisterComponent;
  context->Include(reg);
  registers.Open(reg);
  QWidget both;
  both.resize(800, 200);
  auto *row = new QHBoxLayout(&both);
  reg->View()->setParent(&both);
  View()->setParent(&both);
  row->addWidget(reg->View());
  row->addWidget(View());
  both.show();
  QApplication::processEvents();
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(both.grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/register_assembly.png")));
  reg->View()->setParent(nullptr);
  View()->setParent(nullptr);
}

} // namespace
