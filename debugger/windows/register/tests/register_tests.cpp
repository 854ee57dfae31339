// The register window with the Corla plug-in on the fake target: the field layout under fixed metrics,
// the value texts, the bit letters, editing and toggling through the plug-in, the attributes, the menu,
// the cycle line and the saved layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QScrollBar>

#include <filesystem>
#include <functional>

#include "debugger/base/cmdlog.h"
#include "debugger/base/cpu.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/files.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/scanner.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"
#include "debugger/windows/common/testkit/windowtestkit.h"
#include "debugger/windows/register/register.h"
#include "platform/testsupport/testsupport.h"

namespace fs = std::filesystem;
using testsupport::ReadFile;

namespace {

// Notes the events the window broadcasts.
class EventProbe : public Component {
public:
  EventProbe() : Component("Probe") {}
  void Update(int event, Argument *) override { events.push_back(event); }
  std::vector<int> events;
};

class RegisterWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { wintest::PrepareWindowTests(); }
  void SetUp() override {
    WN_SetHeadless(1);
    SetApplicationDir(DEBUGGER_TEST_BIN);
    context = new Context(nullptr, nullptr);
    SetTheContext(context);
    Component *component = LoadComponent("tgt", "faketarget");
    ASSERT_NE(component, nullptr);
    context->Include(component);
    target = GetTheTarget();
    probe = new EventProbe;
    context->Include(probe);
    dir = fs::temp_directory_path() / ("regwin" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void Open(const char *info = nullptr) {
    if (info)
      target->Execute(info);
    ASSERT_EQ(target->SetCpu("corla"), 1);
    cpu = GetTheCpu();
    ASSERT_NE(cpu, nullptr);
    cpu->SetRegister(cpu->GetRegisterIndex("A"), 5);
    component_ = new RegisterComponent;
    context->Include(component_);
    frame.Open(component_);
  }
  void TearDown() override {
    StopCmd();
    delete context;
    SetTheContext(nullptr);
    WN_SetHeadless(-1);
    fs::remove_all(dir);
  }
  CRegisterView *View() { return component_->View(); }
  const RegisterField *Field(const char *name) {
    for (const RegisterField &f : View()->Doc().fields)
      if (f.name == name)
        return &f;
    return nullptr;
  }
  int Index(const char *name) { return static_cast<int>(Field(name) - View()->Doc().fields.data()); }
  std::string Record(const std::function<void()> &action) {
    return wintest::RecordDuring(dir.string(), action);
  }
  // Runs a line addressed to the window; the errors shown are collected.
  int Run(const char *line, std::string *errors = nullptr) {
    static std::string shown;
    shown.clear();
    tagSC_Scanner *scanner = DSC_InitScanner([](tagSC_Reader *, const char *message) { shown += message; });
    testing::internal::CaptureStdout();
    int answer = ExecuteCmdString(scanner, line);
    shown += testing::internal::GetCapturedStdout();
    SC_Close(scanner);
    if (errors)
      *errors = shown;
    return answer;
  }
  uint32_t Reg(const char *name) {
    uint32_t value = 0;
    cpu->GetRegister(Field(name)->reg, &value);
    return value;
  }

  Context *context = nullptr;
  Target *target = nullptr;
  CPU *cpu = nullptr;
  EventProbe *probe = nullptr;
  RegisterComponent *component_ = nullptr;
  wintest::TestFrame frame{500, 200};
  fs::path dir;
};

TEST_F(RegisterWindow, FieldLayoutFollowsTheDescription) {
  struct Expect {
    const char *name;
    int left, boxLeft, boxWidth, top;
  };
  // Every character 8 pixels wide: a register field is name + 8 + (digits + 1) x 8; columns start at 6
  // and 20 pixels (2.5 widths) after the widest field of the one before.
  struct Case {
    const char *info;
    std::vector<Expect> fields;
  } cases[] = {
      {"FTINFO 1 6",
       {{"D", 6, 38, 40, 2},
        {"DPAGE", 6, 54, 24, 66},
        {"A", 98, 170, 24, 2},
        {"CCR", 98, 130, 64, 50},
        {"EPAGE", 98, 170, 24, 66},
        {"B", 214, 230, 24, 2}}},
      {"FTINFO 1 1", {{"IP", 6, 30, 56, 34}, {"PC", 106, 162, 40, 34}, {"PPAGE", 222, 270, 24, 34}}},
  };
  for (const Case &c : cases) {
    Open(c.info);
    for (const Expect &e : c.fields) {
      const RegisterField *f = Field(e.name);
      ASSERT_NE(f, nullptr) << e.name;
      EXPECT_EQ(f->left, e.left) << c.info << " " << e.name;
      EXPECT_EQ(f->boxLeft, e.boxLeft) << c.info << " " << e.name;
      EXPECT_EQ(f->boxWidth, e.boxWidth) << c.info << " " << e.name;
      EXPECT_EQ(f->top, e.top) << c.info << " " << e.name;
    }
    context->Remove(component_);
    delete component_;
  }
  component_ = nullptr;
}

// A bar shows while the panel does not fit its way; a bar shown takes room from the other way.
TEST(RegisterBars, EachBarTakesRoomFromTheOtherWay) {
  struct Case {
    int panelWidth, panelHeight;
    bool vertical, horizontal;
    int clientWidth, clientHeight;
  } cases[] = {
      {250, 150, false, false, 300, 200}, {400, 150, false, true, 300, 185}, {400, 190, true, true, 285, 185},
      {290, 250, true, true, 285, 185},   {250, 250, true, false, 285, 200},
  };
  for (const Case &c : cases) {
    RegisterBars bars = REG_Bars(300, 200, c.panelWidth, c.panelHeight, 15, 15);
    EXPECT_EQ(bars.vertical, c.vertical) << c.panelWidth << "x" << c.panelHeight;
    EXPECT_EQ(bars.horizontal, c.horizontal) << c.panelWidth << "x" << c.panelHeight;
    EXPECT_EQ(bars.clientWidth, c.clientWidth) << c.panelWidth << "x" << c.panelHeight;
    EXPECT_EQ(bars.clientHeight, c.clientHeight) << c.panelWidth << "x" << c.panelHeight;
  }
}

// In binary the panel is wider than the window: the bars show and reach the last column (B), by the bar
// and by the wheel; printing draws the whole panel from its corner, whatever the window scrolled to.
TEST_F(RegisterWindow, BinaryPanelScrollsIntoViewAndPrintsWhole) {
  Open("FTINFO 1 6");
  View()->resize(300, 90);
  EXPECT_EQ(Run("Register < ATTRIBUTES FORMAT BIN"), 1);
  const RegisterField *b = Field("B");
  ASSERT_NE(b, nullptr);
  QScrollBar *hbar = View()->HorizontalBar(), *vbar = View()->VerticalBar();
  EXPECT_FALSE(hbar->isHidden());
  EXPECT_FALSE(vbar->isHidden()); // the rows down to 66 + 16 do not fit above the horizontal bar
  EXPECT_EQ(View()->ClientWidth(), 300 - vbar->sizeHint().width());
  EXPECT_GT(b->boxLeft + b->boxWidth, View()->ClientWidth()); // cut off at the start
  EXPECT_EQ(hbar->maximum(), View()->MaxColumnPos());
  wintest::Wheel(View(), -120, Qt::ShiftModifier);
  EXPECT_EQ(View()->HPos(), 3);
  EXPECT_EQ(hbar->value(), 3);
  wintest::Wheel(View(), -120);
  EXPECT_EQ(View()->VPos(), 3);
  int column = (b->boxLeft + b->boxWidth - View()->ClientWidth()) / 8 + 1;
  hbar->setValue(column);
  vbar->setValue(0);
  EXPECT_EQ(View()->HPos(), column);
  EXPECT_EQ(View()->VPos(), 0);
  auto painted = wintest::PaintView(*View());
  bool shown = false;
  for (const wintest::PaintOp &op : painted.ops)
    if (op.kind == wintest::PaintOp::TEXT && op.text == b->text && op.y == b->top) {
      shown = true;
      EXPECT_LE(op.x + 8 * int(op.text.size()), View()->ClientWidth());
      EXPECT_GE(op.x, 0);
    }
  EXPECT_TRUE(shown);
  // Wide enough for it all, the bars go and the positions return to 0.
  View()->resize(800, 400);
  EXPECT_TRUE(hbar->isHidden());
  EXPECT_TRUE(vbar->isHidden());
  View()->resize(300, 90);
  hbar->setValue(column);

  EXPECT_EQ(View()->PrintPageCount(700, 900), 1);
  wintest::RecordingPainter page;
  View()->PrintPage(page, 0, 700, 900);
  bool atItsPlace = false;
  for (const wintest::PaintOp &op : page.ops)
    atItsPlace |= op.kind == wintest::PaintOp::TEXT && op.text == "B" && op.x == b->left && op.y == b->top;
  EXPECT_TRUE(atItsPlace);
  EXPECT_EQ(View()->HPos(), column);

  // The picture, in the window's own font.
  WV_SetFontMeasurer(nullptr);
  View()->Relayout();
  View()->resize(320, 70);
  View()->ScrollToColumn(0);
  EXPECT_FALSE(hbar->isHidden());
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/register_bin_scrollbars.png")));
  wintest::InstallFixedMetrics();
}

// A vertical scroll shows the panel from a whole row on, as the top of the panel shows when it is not
// scrolled: the margin above the first row shown is empty, with nothing of the row above it, both right
// after the scroll and when the window paints afresh there (in the window's own font, on screen), and a
// click there finds nothing.
TEST_F(RegisterWindow, AVerticalScrollLeavesNothingOfTheRowAbove) {
  Open("FTINFO 1 6");
  WV_SetFontMeasurer(nullptr);
  struct Restore {
    ~Restore() { wintest::InstallFixedMetrics(); }
  } restore;
  View()->Relayout();
  View()->resize(320, 3 * View()->RowHeight());
  ASSERT_TRUE(View()->CanScrollVertically());
  QColor background = ColourOf(View()->BackgroundColour());
  // The rows of the margin above the first row: empty (the background) over the whole client width.
  auto marginIsEmpty = [&](const QImage &image, const char *when) {
    for (int y = 0; y < Field("D")->top; ++y)
      for (int x = 0; x < View()->ClientWidth(); ++x)
        if (image.pixelColor(x, y) != background) {
          ADD_FAILURE() << when << ": pixel " << x << "," << y << " is "
                        << image.pixelColor(x, y).name().toStdString();
          return;
        }
  };
  marginIsEmpty(View()->grab().toImage(), "not scrolled");
  // A row down, as the bar's arrow scrolls: row 0 (D, A, B) is above the window now.
  View()->OnScroll(WV_VSCROLL, SB_LINEDOWN, 0);
  ASSERT_EQ(View()->VPos(), 1);
  QImage scrolled = View()->grab().toImage();
  marginIsEmpty(scrolled, "a row down");
  // Nor does the row above answer the mouse there: a double click in the margin over A's box edits nothing.
  View()->LButtonDblClk(Field("A")->boxLeft + 4, 0);
  EXPECT_FALSE(View()->Editor()->isVisible());
  // The same picture when the window paints afresh at that position.
  View()->ScrollToRow(0);
  View()->ScrollToRow(1);
  EXPECT_EQ(View()->grab().toImage(), scrolled);
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/register_scrolled_down.png")));
}

TEST_F(RegisterWindow, ValuesLettersAndFormats) {
  Open("FTINFO 1 6");
  cpu->SetRegister(Field("CCR")->reg, 0xD0);
  component_->Update(EV_REGISTERS_CHANGED, nullptr);
  component_->Update(EV_REGISTERS_CHANGED, nullptr); // the flags just turned are no longer marked
  auto painter = wintest::PaintView(*View());
  EXPECT_EQ(painter.ColourOfRun("5"), 0u); // A, drawn right-aligned in its box
  std::string letters;
  for (const auto &op : painter.ops)
    if (op.kind == wintest::PaintOp::TEXT && op.y == Field("CCR")->top && op.x >= Field("CCR")->boxLeft)
      letters = op.text + letters;
  EXPECT_EQ(letters, "SXHINZVC");
  EXPECT_EQ(painter.ColourOfRun("S"), 0u);
  EXPECT_EQ(painter.ColourOfRun("H"), 0x808080u);
  EXPECT_EQ(painter.ColourOfRun("I"), 0u);
  EXPECT_EQ(CRegisterDoc::ValueText(5, 8, REG_FORMAT_BIN), "00000101");
  EXPECT_EQ(CRegisterDoc::ValueText(5, 8, REG_FORMAT_HEX), "5");
  EXPECT_EQ(CRegisterDoc::ValueText(0x1FF, 8, REG_FORMAT_HEX), "FF");
  uint32_t value = 9;
  EXPECT_TRUE(CRegisterDoc::ParseValue("", REG_FORMAT_HEX, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_FALSE(CRegisterDoc::ParseValue("1G", REG_FORMAT_HEX, &value));
  EXPECT_FALSE(CRegisterDoc::ParseValue("102", REG_FORMAT_BIN, &value));
  EXPECT_EQ(Record([&] { View()->OnCommand(ID_REG_BIN); }), "\nRegister < attributes format bin");
  EXPECT_EQ(Field("A")->text, "00000101");
  EXPECT_EQ(Field("A")->boxWidth, 9 * 8);
  EXPECT_TRUE(component_->Menu()->SubMenu(0)->SubMenu(0)->Find(ID_REG_BIN)->checked);
}

TEST_F(RegisterWindow, EditingWritesRecordsAndBroadcasts) {
  Open("FTINFO 1 6");
  const RegisterField *a = Field("A");
  std::string recorded = Record([&] {
    View()->LButtonDblClk(a->boxLeft + 4, a->top + 4);
    ASSERT_TRUE(View()->Editor()->isVisible());
    EXPECT_EQ(View()->Editor()->text(), "5");
    View()->Editor()->setText("7");
    View()->CommitEditor();
  });
  EXPECT_EQ(recorded, "\nrs A 0x7");
  EXPECT_EQ(Reg("A"), 7u);
  EXPECT_FALSE(View()->Editor()->isVisible());
  EXPECT_NE(std::find(probe->events.begin(), probe->events.end(), EV_REGISTERS_CHANGED), probe->events.end());
  // Tab on the last register field opens the first; the bit field is skipped.
  int last = -1;
  for (int i = 0; i < static_cast<int>(View()->Doc().fields.size()); ++i)
    if (!View()->Doc().fields[i].IsBits())
      last = i;
  View()->OpenEditor(last);
  View()->TabToNext();
  EXPECT_EQ(View()->Editor()->field, 0);
  View()->CancelEditor();
  // Toggling a CCR letter writes the register; the letters run from the top bit.
  const RegisterField *ccr = Field("CCR");
  uint32_t before = Reg("CCR");
  recorded = Record([&] { View()->LButtonDblClk(View()->Doc().LetterLeft(*ccr, 7) + 2, ccr->top + 4); });
  EXPECT_EQ(Reg("CCR"), before ^ 1u);
  EXPECT_EQ(
      recorded, "\nrs CCR 0x" + [&] {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", before ^ 1u);
        return std::string(hex);
      }());
}

// A text that is no number of the format, ended by Enter or by the focus leaving the editor, writes 0 (once:
// a register that holds 0 already is not written again), and the box shows what the register holds, never
// the typed text.
TEST_F(RegisterWindow, ATextThatIsNoNumberWritesZeroAndTheBoxShowsTheRegister) {
  Open("FTINFO 1 6");
  const struct {
    const char *reg, *typed;
    uint32_t before;
    bool byFocus;
    const char *recorded;
  } cases[] = {{"A", "ZZ", 0x55, false, "\nrs A 0x0"},
               {"A", "G1", 0, false, ""},
               {"IX", "XY", 0x1234, true, "\nrs IX 0x0"},
               {"B", "\b", 0x12, false, "\nrs B 0x0"}}; // emptied
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.reg) + " <- '" + c.typed + "'");
    cpu->SetRegister(Field(c.reg)->reg, c.before);
    component_->Update(EV_REGISTERS_CHANGED, nullptr);
    std::string recorded = Record([&] {
      View()->LButtonDblClk(Field(c.reg)->boxLeft + 4, Field(c.reg)->top + 4);
      ASSERT_TRUE(View()->Editor()->isVisible());
      View()->Editor()->selectAll();
      wintest::Type(View()->Editor(), c.typed);
      if (c.byFocus) {
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason); // the user clicks elsewhere
        QApplication::sendEvent(View()->Editor(), &out);
      } else
        wintest::Key(View()->Editor(), Qt::Key_Return);
    });
    EXPECT_EQ(recorded, c.recorded);
    EXPECT_EQ(Reg(c.reg), 0u);
    EXPECT_FALSE(View()->Editor()->isVisible());
    EXPECT_EQ(Field(c.reg)->text, "0");
    if (c.typed[0] != '\b') {
      EXPECT_EQ(wintest::PaintView(*View()).ColourOfRun(c.typed), ~0u);
    }
  }
}

// A register typed in is marked as changed like any register a change of the target's turns, and a flag
// the last change turned is marked among the letters.
TEST_F(RegisterWindow, ATypedRegisterAndATurnedFlagAreMarked) {
  Open("FTINFO 1 6");
  cpu->SetRegister(Field("CCR")->reg, 0xD0);
  component_->Update(EV_REGISTERS_CHANGED, nullptr);
  component_->Update(EV_REGISTERS_CHANGED, nullptr); // nothing changed since
  COLORREF marked = View()->FourthColour();
  ASSERT_NE(marked, 0u);
  View()->OpenEditor(Index("A"));
  View()->Editor()->setText("5A");
  View()->CommitEditor();
  EXPECT_TRUE(Field("A")->changed);
  auto painter = wintest::PaintView(*View());
  EXPECT_EQ(painter.ColourOfRun("5A"), marked);
  EXPECT_FALSE(Field("CCR")->changed);
  EXPECT_EQ(painter.ColourOfRun("N"), 0x808080u);
  cpu->SetRegister(Field("CCR")->reg, 0xD8); // N set
  component_->Update(EV_REGISTERS_CHANGED, nullptr);
  painter = wintest::PaintView(*View());
  EXPECT_EQ(painter.ColourOfRun("N"), marked);
  EXPECT_EQ(painter.ColourOfRun("S"), 0u);
  EXPECT_FALSE(Field("A")->changed);
}

TEST_F(RegisterWindow, AttributesCycleLineAndLayout) {
  Open("FTINFO 1 6");
  std::string errors;
  EXPECT_EQ(Run("Register < ATTRIBUTES VSCROLLPOS -1", &errors), 1);
  EXPECT_NE(errors.find("Error: VSCROLLPOS cannot be executed because scroll position should be positive"),
            std::string::npos);
  EXPECT_EQ(Run("Register < ATTRIBUTES VSCROLLPOS", &errors), 0);
  EXPECT_NE(errors.find("Error: number or constant expression expected for VSCROLLPOS."), std::string::npos);
  EXPECT_EQ(Run("Register < ATTRIBUTES FORMAT OCT", &errors), 0);
  EXPECT_EQ(Run("Register < ATTRIBUTES COLOUR", &errors), 0);
  EXPECT_EQ(Run("Register < ATTRIBUTES FORMAT BIN FORMAT HEX", &errors), 0);
  EXPECT_NE(errors.find("Error: missing comma"), std::string::npos);
  EXPECT_EQ(Run("Register < ATTRIBUTES FORMAT BIN, FORMAT HEX"), 1);
  EXPECT_EQ(View()->Format(), REG_FORMAT_HEX);
  frame.Host()->resize(500, 40);
  View()->resize(500, 40);
  EXPECT_EQ(Record([&] { EXPECT_EQ(component_->Execute("ATTRIBUTES VSCROLLPOS 2"), 1); }),
            "\nRegister < attributes VSCROLLPOS 2");
  EXPECT_EQ(View()->VPos(), 2);

  EXPECT_EQ(component_->CycleLine(), "CPU Cycles:  0");
  target->Execute("FTCYCLES 1234");
  component_->Update(EV_TARGET_STOPPED, nullptr);
  EXPECT_EQ(component_->CycleLine(), "CPU Cycles:  1234");
  target->Execute("FTMODE station");
  component_->Update(EV_TARGET_STOPPED, nullptr);
  EXPECT_EQ(component_->CycleLine(), "");

  int answer = -1;
  std::string layout = wintest::SavedLayout(component_, dir.string(), 0, 0, 500, 400, &answer);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(layout, "OPEN Register 0 0 50 50\nRegister < attributes VSCROLLPOS 2,FORMAT HEX\n");
}

TEST_F(RegisterWindow, DropWritesTheRegisterUnderTheReleasePoint) {
  Open("FTINFO 1 6");
  const RegisterField *a = Field("A");
  int offers[DragTracker::kMaxOffers] = {REQ_SMEM, 0};
  int chosen = 0;
  ASSERT_EQ(View()->AcceptDrop(a->left + 2, a->top + 4, offers, &chosen), 1);
  Argument arg;
  arg.first = 0x42;
  EXPECT_EQ(View()->ExecuteRequest(chosen, &arg, 1), 1);
  EXPECT_EQ(Reg("A"), 0x42u);
  // Without a drop point nothing is written.
  arg.first = 0x43;
  EXPECT_EQ(View()->ExecuteRequest(REQ_SPC, &arg, 1), 0);
  EXPECT_EQ(Reg("A"), 0x42u);
  fs::create_directories(std::string(TOOLSET_BIN_DIR) + "/../screenshots");
  EXPECT_TRUE(View()->grab().save(
      QString::fromStdString(std::string(TOOLSET_BIN_DIR) + "/../screenshots/register_window.png")));
}

TEST(RegisterDoc, ReadOnlyLettersAndNoCpuChangeNothing) {
  CRegisterDoc doc;
  RegisterField bits;
  bits.kind = 0x80;
  bits.bits = 2;
  bits.letters = "AB";
  bits.templ = "-x";
  bits.value = 2;
  doc.fields.push_back(bits);
  EXPECT_EQ(doc.ToggleBit(nullptr, 0, 0), 0);  // the template makes the first letter read-only
  EXPECT_EQ(doc.ToggleBit(nullptr, 0, 1), -1); // without a cpu nothing is written
  EXPECT_EQ(doc.ToggleBit(nullptr, 0, 5), 0);
  EXPECT_EQ(doc.ToggleBit(nullptr, 3, 0), 0);
  EXPECT_EQ(doc.fields[0].value, 2u);
}

} // namespace
