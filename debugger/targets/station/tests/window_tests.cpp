// The debugger's main window on the simulated FENNICKA's real execution, in this process and offscreen:
// a program folder with the delivered windows, the station target, the client library, launcher and
// protocol module, the Corla plug-in and the loaders, and the linked Corla example loaded with LOAD. What
// no command of the language does is done here as a user does it: a watchpoint made in the watchpoint
// dialog of the Run menu, source-level steps from the Run menu, the call chain in the procedure window,
// and (on a simulated FENNICKC) Target > Reset with the station's reset configuration. Menu commands are
// chosen with mouse clicks on the menus, dialogs worked with clicks and keys. Pictures of the window and the
// dialog go to the build's screenshot folder; the halts are also printed as "shown: <what>" lines, which the
// demo quotes.
#include "chainfixture.h"
#include "cvalues.h"
#include "guide.h"
#include "server/tests/faultrelay.h"

#include <gmock/gmock.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <thread>

#include "debugger/base/cpdialog_window.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/tests/fixtures/fixturefiles.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/childframe.h"
#include "debugger/host/loaddialog.h"
#include "debugger/host/mainframe.h"
#include "debugger/targets/common/tests/programs.h"
#include "debugger/windows/common/tervalaview.h"
#include "debugger/windows/common/textview.h"
#include "debugger/windows/common/windowcomponent.h"
#include "debugger/windows/data/data.h" // the ids of its menu
#include "debugger/windows/data/datamodel.h"
#include "platform/testsupport/dialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace {

using harness::WaitUntil;
using stationtest::StationChain;

// The texts a view paints, in their order.
class PaintedTexts : public TextPainter {
public:
  void Fill(int, int, int, int, COLORREF) override {}
  void Text(int x, int y, const std::string &text, COLORREF colour, COLORREF) override {
    texts.push_back(text);
    colours.push_back(colour);
    points.emplace_back(x, y);
  }
  void Frame(int, int, int, int, COLORREF) override {}
  void Line(int, int, int, int, COLORREF) override {}
  void Caret(int, int, int, int) override {}
  std::vector<std::string> texts;
  std::vector<COLORREF> colours;
  std::vector<QPoint> points; // top-left corners
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
  explicit PaintCounter(QWidget *widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintCounter() override { widget_->removeEventFilter(this); }
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint)
      ++count;
    return false;
  }
  int count = 0;

private:
  QWidget *widget_;
};

// The text of the message box that `open` brings up, accepted; empty, and a failure, when none came.
std::string AcceptedBoxText(const std::function<void()> &open) {
  std::string said;
  EXPECT_TRUE(testsupport::WithModalDialog<QMessageBox>(
      [&](QMessageBox &box) {
        said = box.text().toStdString();
        box.accept();
      },
      open));
  return said;
}

std::string Screenshots() {
  std::string dir = std::string(TOOLSET_BIN_DIR) + "/../screenshots";
  fs::create_directories(dir);
  return dir;
}

class StationWindow : public StationChain {
protected:
  static void SetUpTestSuite() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kobrin_window_tests";
    static char *argv[] = {name, nullptr};
    if (!QApplication::instance())
      new QApplication(argc, argv);
  }

  // The simulated station: a FENNICKA unless a fixture below chooses another.
  virtual std::vector<std::string> StationOptions() const { return {"--modifier", "16", "--probe", "0x3C4"}; }
  // The MCU's Id and the program loaded at the start: the linked Corla example unless a fixture below
  // builds another in the folder (an empty name: it could not).
  virtual const char *Mcu() const { return "0x3C4"; }
  virtual std::string Program() { return "demo.abs"; }

  void SetUp() override {
    StationChain::SetUp();
    // The FENNICKA is server type 0, the FENNICKC 1.
    harness::WriteChainSettings(dir_.path(), harness::FreePorts(7), {0, 1, 2, 7}, "[HALLET]\nDC1WAIT=10\n",
                                "REPLYTIMEOUT=20000\n");
    for (const char *name : {"corla.cpu", "objread.so", "recread.so", "source.wnd", "assembly.wnd",
                             "procedur.wnd", "register.wnd", "memory.wnd", "data.wnd", "command.wnd"})
      fs::copy_file(testsupport::BinPath(name), dir_ / name);
    const std::string fixtures = FIXTURES_DIR;
    fs::copy_file(fixtures + "/demo.abs", dir_ / "demo.abs");
    for (const char *name : {"start.DBG", "main.DBG", "util.DBG"})
      fs::copy_file(fixtures + "/work/demo/" + name, dir_ / name);
    std::string map = testsupport::ReadFile(fixtures + "/demo.map");
    for (const char *name : {"main", "Loop", "Delay", "Counter"})
      at_[name] = fixturefiles::MapAddress(map, name);
    testsupport::WriteFile(
        dir_ / "project.ini",
        "[DEFAULTS]\nWindow0=source 0 0 60 45\nWindow1=assembly 60 0 40 45\n"
        "Window2=register 60 45 40 25\nWindow3=procedur 0 45 30 25\nWindow4=data 30 45 30 25\n"
        "Window5=memory 0 70 60 30\nWindow6=command 60 70 40 30\n");

    sim_ = std::make_unique<harness::TcpSim>(StationOptions());
    const std::pair<const char *, std::string> env[] = {{"COMDEV", sim_->address},
                                                        {"MCUID", Mcu()},
                                                        {"XDG_RUNTIME_DIR", dir_.path() + "/run"},
                                                        {"XDG_CONFIG_HOME", dir_.path()}};
    for (const auto &[key, value] : env) {
      setenv(key, value.c_str(), 1);
      env_.push_back(key);
    }
    ASSERT_EQ(getcwd(cwd_, sizeof cwd_), cwd_);
    SetApplicationDir(dir_.path().c_str());
    SetWorkingDir(dir_.path().c_str());
    PE_Init();
    frame_ = std::make_unique<CMainFrame>(HostOptions{});
    frame_->Start();
    frame_->showNormal();
    frame_->resize(1280, 900);
    QApplication::processEvents();
    const std::string program = Program();
    ASSERT_NE(program, "");
    ASSERT_EQ(ExecuteCmd("SET kobrin"), 1);
    ASSERT_EQ(ExecuteCmd(("LOAD " + program).c_str()), 1);
    target_ = GetTheTarget();
    ASSERT_NE(target_, nullptr);
  }
  void TearDown() override {
    frame_.reset();
    for (const char *key : env_)
      unsetenv(key);
    EXPECT_EQ(chdir(cwd_), 0);
    StationChain::TearDown();
  }

  // Turns the main loop's idle work (which polls the target) until the target stops; whether it did.
  bool WaitForHalt() {
    return WaitUntil(
        [&] {
          QApplication::processEvents();
          return !frame_->IdleTurn(0) && !target_->IsRunning();
        },
        30000);
  }
  // Runs from where the program stands to a breakpoint at the address, as BS, G and BC do.
  void RunTo(uint32_t address) {
    char line[32];
    std::snprintf(line, sizeof line, "BS 0x%X", address);
    ASSERT_EQ(ExecuteCmd(line), 1);
    frame_->OnCommand(ID_RUN_START);
    ASSERT_TRUE(WaitForHalt());
    ASSERT_EQ(PC(), address);
    std::snprintf(line, sizeof line, "BC 0x%X", address);
    ASSERT_EQ(ExecuteCmd(line), 1);
  }
  uint32_t PC() {
    uint32_t pc = 0;
    target_->GetPC(&pc);
    return pc;
  }
  uint32_t Register(int index) {
    uint32_t value = 0;
    target_->GetRegister(index, &value);
    return value;
  }
  uint32_t Byte(uint32_t address) {
    uint32_t value = 0;
    target_->ReadByte(address, 0, &value, 2);
    return value;
  }
  // The text of the main status item (the status bar's rightmost pane).
  std::string Status() {
    for (int pane = 0; pane < SB_PANES; ++pane)
      if (SB_GetPane(pane).id == SB_MainStatusId())
        return SB_GetPane(pane).text;
    return "";
  }
  // The text of the assembly window's heading line.
  std::string AssemblyHeading() {
    WMCP_MDIChildWnd *frame = frame_->FrameOf(frame_->SessionContext()->This("Assembly"));
    if (!frame || frame->Strip()->Fields().Count() == 0)
      return "no assembly window";
    return frame->Strip()->Fields().Fields()[0].text;
  }
  // The texts of the status bar's panes, each in brackets.
  static std::string Panes() {
    std::string all;
    // Appended piece by piece: GCC 12 at -O2 and above warns (-Wrestrict) on "[" + text + "]".
    for (int pane = 0; pane < SB_PANES; ++pane) {
      all += '[';
      all += SB_GetPane(pane).text;
      all += ']';
    }
    return all;
  }
  // Runs the menu command while `script` works the dialog that it opens.
  void WithDialog(uint32_t id, const std::function<void(DLG_ControlPoint &)> &script) {
    EXPECT_TRUE(testsupport::WithModalDialog<DLG_ControlPoint>(script, [&] { frame_->OnCommand(id); })) << id;
  }
  // The texts a window of the session paints, with their colours.
  PaintedTexts PaintedWithColours(const char *name) {
    PaintedTexts painter;
    auto *window = static_cast<WindowComponent *>(frame_->SessionContext()->This(name));
    if (window && window->GetView())
      window->GetView()->OnDraw(painter, 0, window->GetView()->height());
    return painter;
  }
  std::vector<std::string> Painted(const char *name) { return PaintedWithColours(name).texts; }
  CTervalaView *ViewOf(const char *name) {
    auto *window = static_cast<WindowComponent *>(frame_->SessionContext()->This(name));
    return window ? window->GetView() : nullptr;
  }
  // Shows memory from `address` in the memory window, the main window active, and double-clicks the line's
  // first cell: the cell's editor (null, the test failed, where there is none), the memory view and the
  // line's address as the window shows it.
  QLineEdit *EditFirstMemoryCell(uint32_t address, QWidget *&view, std::string &shown) {
    char line[48];
    std::snprintf(line, sizeof line, "Memory < SPC 0x%X", address);
    EXPECT_EQ(ExecuteCmd(line), 1);
    QApplication::processEvents();
    PaintedTexts painted = PaintedWithColours("Memory");
    char text[16];
    std::snprintf(text, sizeof text, "%04X", address);
    shown = text;
    auto at = std::find(painted.texts.begin(), painted.texts.end(), shown);
    if (at == painted.texts.end()) {
      ADD_FAILURE() << "the memory window shows no line of " << shown;
      return nullptr;
    }
    const QPoint cell = painted.points[static_cast<size_t>(at - painted.texts.begin()) + 1] + QPoint(3, 3);
    view = ViewOf("Memory");
    frame_->activateWindow();
    QApplication::setActiveWindow(frame_.get());
    QTest::mouseDClick(view, Qt::LeftButton, {}, cell);
    auto *editor = view->findChild<QLineEdit *>();
    EXPECT_NE(editor, nullptr) << "no editor on the cell";
    return editor;
  }

  // Types the text into the cell's editor and presses Enter, as on a display: the box that says why the
  // cell refused it ("title: text"), empty when none came.
  std::string TypeIntoCell(QLineEdit *editor, const char *text) {
    AsOnADisplay display;
    std::string said;
    testsupport::WithModalDialog<QMessageBox>(
        [&](QMessageBox &box) {
          said = box.windowTitle().toStdString() + ": " + box.text().toStdString();
          box.accept();
        },
        [&] {
          QTest::keyClicks(editor, text);
          QTest::keyClick(editor, Qt::Key_Return);
        });
    return said;
  }
  // pindar.abs: the example with the ELF machine of a Pindar (big-endian e_machine at offset 18).
  void WritePindarExample() {
    std::string pindar = testsupport::ReadFile(dir_ / "demo.abs");
    ASSERT_GT(pindar.size(), 20u);
    pindar[18] = '\x4D';
    pindar[19] = '\x08';
    testsupport::WriteFile(dir_ / "pindar.abs", pindar);
  }
  // The text the memory window paints in the first cell of the line of that address text.
  std::string FirstCellShown(const std::string &address) {
    std::vector<std::string> shown = Painted("Memory");
    auto at = std::find(shown.begin(), shown.end(), address);
    return at != shown.end() && at + 1 != shown.end() ? *(at + 1) : "no line " + address;
  }

  // The entry of a menu that reads `text` without its '&' and its shortcut.
  static QAction *Entry(const QList<QAction *> &actions, const QString &text) {
    for (QAction *action : actions)
      if (action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0) == text)
        return action;
    return nullptr;
  }
  // Chooses a command of the menu bar with mouse clicks, as a user does: the popup's title in the bar, then
  // each entry of the path (an entry with a popup of its own opens it). True when every menu that the clicks
  // went through outlived the handling of the last click, which runs the command.
  bool ClickMenu(const std::vector<QString> &path) {
    QApplication::processEvents();
    QMenuBar *bar = frame_->menuBar();
    QAction *title = Entry(bar->actions(), path[0]);
    if (!title || !title->menu()) {
      ADD_FAILURE() << "no menu " << path[0].toStdString();
      return false;
    }
    std::vector<QPointer<QMenu>> menus{title->menu()};
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
    for (size_t i = 1; i < path.size(); ++i) {
      QMenu *menu = menus.back();
      if (!WaitUntil([&] { return QApplication::processEvents(), menu->isVisible(); }, 20000)) {
        ADD_FAILURE() << "the menu of " << path[i - 1].toStdString() << " did not open";
        return false;
      }
      QAction *entry = Entry(menu->actions(), path[i]);
      if (!entry) {
        ADD_FAILURE() << "no entry " << path[i].toStdString();
        return false;
      }
      if (entry->menu())
        menus.push_back(entry->menu());
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    }
    for (const QPointer<QMenu> &menu : menus)
      if (!menu)
        return false;
    return true;
  }
  // The file dialog of the program gets the name typed.
  static void TypeFileName(QFileDialog &dialog, const std::string &name) {
    auto *edit = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromStdString(name));
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // The selection dialog gets the entry clicked and OK pressed.
  static void Pick(QDialog &dialog, const QString &entry) {
    auto *list = dialog.findChild<QListWidget *>(QStringLiteral("1000"));
    ASSERT_NE(list, nullptr);
    QList<QListWidgetItem *> items = list->findItems(entry, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << entry.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("1")), Qt::LeftButton);
  }
  // The program's own message boxes and file dialogs, as it has them on a display.
  struct ProgramDialogs {
    ProgramDialogs() {
      WN_SetHeadless(0);
      InstallQtUiHooks();
    }
    ~ProgramDialogs() {
      WN_InstallUiHooks(WN_UiHooks{});
      WN_SetHeadless(-1);
    }
  };
  // The names of the component windows, from the bottom of the stacking order to the active one.
  std::vector<std::string> FrameNames() {
    std::vector<std::string> names;
    for (WMCP_MDIChildWnd *frame : frame_->FramesBottomToTop())
      names.push_back(frame->HostedComponent()->Name());
    return names;
  }
  // Runs the menu command while `script` works the form that it opens.
  void WithForm(uint32_t id, const std::function<void(QDialog &)> &script) {
    EXPECT_TRUE(testsupport::WithModalDialog<QDialog>(script, [&] { frame_->OnCommand(id); })) << id;
  }
  template <class W> static W *Child(QWidget &parent, const char *name) {
    W *w = parent.findChild<W *>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // While it lives, dialogs and message boxes show as on a display (the program installs the boxes at its
  // start), so that a test works them as a user does.
  struct AsOnADisplay {
    AsOnADisplay() {
      InstallQtUiHooks();
      WN_SetHeadless(0);
    }
    ~AsOnADisplay() {
      WN_InstallUiHooks(WN_UiHooks());
      WN_SetHeadless(-1);
    }
  };
  // A check box clicked on its square, as the mouse does.
  static void Tick(QCheckBox *box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
  }

  // The station gives the link up after a second without an answer.
  void ShortLinkTimeout() {
    std::string cfg = testsupport::ReadFile(dir_ / "launcher.cfg");
    testsupport::WriteFile(dir_ / "launcher.cfg", std::regex_replace(cfg, std::regex("\\[HALLET\\]\n"),
                                                                     "[HALLET]\nLINKTIMEOUT=1000\n"));
  }
  // A relay to the station that stands still at the LOAD's first write until it is revived, as a station
  // that stops answering; the next SET connects through it.
  std::unique_ptr<harness::FaultRelay> StallAtTheFirstWrite() {
    harness::FaultPlan plan;
    plan.commandClass = 3;
    plan.fault = harness::Fault::Stall;
    plan.ms = -1;
    auto relay = std::make_unique<harness::FaultRelay>(sim_->address, plan);
    setenv("COMDEV", relay->address.c_str(), 1);
    return relay;
  }

  std::map<std::string, uint32_t> at_;
  std::unique_ptr<harness::TcpSim> sim_;
  std::unique_ptr<CMainFrame> frame_;
  Target *target_ = nullptr;
  std::vector<const char *> env_;
  char cwd_[4096] = "";
};

// Run > Watchpoints...: a write watchpoint on Counter, added by the variable's name (with "Hex format" as the
// dialog opens) and its size, is named after the variable; the station's bus analyzer stops the program right
// after the INC that stores Counter, and the status names the watchpoint, its address and the variable.
TEST_F(StationWindow, AWatchpointMadeInTheDialogStopsAtTheStore) {
  RunTo(at_["main"]);
  WithDialog(ID_WATCHPOINTS, [](DLG_ControlPoint &dialog) {
    ASSERT_TRUE(dialog.hexFormat->isChecked());
    dialog.address->setText("Counter"); // a variable's name: its address, also in hexadecimal format
    emit dialog.address->textEdited(dialog.address->text());
    dialog.size->setText("1");
    emit dialog.size->textEdited(dialog.size->text());
    dialog.access->setCurrentIndex(2);
    emit dialog.access->activated(2);
    dialog.add->click();
    ASSERT_EQ(dialog.list->count(), 1);
    EXPECT_EQ(dialog.list->item(0)->text().toStdString(), "1000-1000; main.DBG.Counter; Write; E; 1, 1");
    EXPECT_EQ(dialog.name->text().toStdString(), "Counter");
    EXPECT_TRUE(dialog.grab().save(QString::fromStdString(Screenshots() + "/station_watchpoint_dialog.png")));
    dialog.ok->click();
  });
  ASSERT_EQ(GetTheControlPointList()->Watchpoints().size(), 1u);

  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  // INC Counter is three bytes after the call at main + 12; the RTS follows.
  EXPECT_EQ(PC(), at_["main"] + 18);
  EXPECT_EQ(Byte(at_["Counter"]), 1u);
  EXPECT_EQ(Status(), "Watchpoint at [1000] (Counter)");
  ASSERT_EQ(ExecuteCmd("Memory < SPC 0x1000"), 1);
  QApplication::processEvents();
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(Screenshots() + "/station_watchpoint.png")));
  std::printf("shown: the status \"%s\" with the pc at 0x%X, Counter %u\n", Status().c_str(), PC(),
              Byte(at_["Counter"]));
}

// Run > Single Step stops at the next statement start (one LDX); Step Over runs over JSR Delay and stops
// after it; in the next run, Single Step at the call enters Delay, where the procedure window shows the
// call chain Delay, main, Loop; Step Out returns to main after the call. Each stop is printed as a "shown:"
// line for the demo, with a picture of the window at the chain.
TEST_F(StationWindow, SourceStepsAndTheCallChain) {
  const uint32_t main = at_["main"], call = main + 12, after = main + 15;
  RunTo(main);
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  EXPECT_EQ(PC(), main + 3); // LDX # is three bytes
  EXPECT_EQ(Status(), "STEPPED");
  std::printf("shown: Run > Single Step from main stopped at the next statement, 0x%X (%s)\n", PC(),
              Status().c_str());

  RunTo(call);
  frame_->OnCommand(ID_RUN_STEPOVER);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(PC(), after);
  EXPECT_EQ(Register(1), 0u); // Delay counted B down to 0
  EXPECT_EQ(Byte(at_["Counter"]), 0u);
  EXPECT_EQ(Status(), "STOPPED");
  std::printf("shown: Run > Step Over at JSR Delay ran Delay (B counted down to %u) and stopped after the "
              "call, 0x%X\n",
              Register(1), PC());

  RunTo(call); // main's next run
  EXPECT_EQ(Byte(at_["Counter"]), 1u);
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  EXPECT_EQ(PC(), at_["Delay"]);
  QApplication::processEvents();
  std::vector<std::string> painted = Painted("Procedure");
  EXPECT_EQ(painted, (std::vector<std::string>{"Delay ()", "main ()", "Loop ()"}));
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(Screenshots() + "/station_call_chain.png")));
  std::string chain;
  for (const std::string &line : painted)
    chain += (chain.empty() ? "" : " <- ") + line;
  std::printf(
      "shown: Run > Single Step at the call entered Delay, 0x%X; the procedure window's call chain: %s\n",
      PC(), chain.c_str());

  frame_->OnCommand(ID_RUN_STEPOUT);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(PC(), after);
  EXPECT_EQ(Register(1), 0u);
  EXPECT_EQ(Status(), "STOPPED");
  std::printf("shown: Run > Step Out returned to main after the call, 0x%X\n", PC());
}

// A character typed as 'Z' into the value of Counter, a char, in the data window writes nothing and says why
// in the window's heading, the editor still open; 90 writes the Z.
TEST_F(StationWindow, TheDataWindowSaysWhyACharacterIsNotWritten) {
  RunTo(at_["main"]);
  ASSERT_EQ(ExecuteCmd("Data < SMOD main.DBG"), 1);
  QApplication::processEvents();
  auto *view = static_cast<CDatawinView *>(ViewOf("Data"));
  ASSERT_NE(view, nullptr);
  int row = 0;
  for (ListNode *n = view->Data()->First(); n && n->name != "Counter"; n = n->next)
    ++row;
  Painted("Data"); // lays the rows out
  const QPoint value(view->Data()->lastLayout.valueRight - 4,
                     view->TopMargin() + row * view->ListRowHeight() + view->ListRowHeight() / 2);
  WMCP_MDIChildWnd *frame = frame_->FrameOf(frame_->SessionContext()->This("Data"));
  ASSERT_NE(frame, nullptr);
  const struct {
    const char *typed;
    bool editorStays;
    const char *heading;
    uint32_t counter;
  } cases[] = {{"'Z'", true, "Not written: a character is typed as its number (90 for 'Z')", 0},
               {"90", false, " ", 90}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    if (!view->EditorShown())
      QTest::mouseDClick(view, Qt::LeftButton, {}, value);
    ASSERT_TRUE(view->EditorShown());
    view->Editor()->clear();
    QTest::keyClicks(view->Editor(), c.typed);
    QTest::keyClick(view->Editor(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(view->EditorShown(), c.editorStays);
    EXPECT_EQ(frame->Strip()->Fields().Fields()[0].text, c.heading);
    EXPECT_EQ(Byte(at_["Counter"]), c.counter);
  }
}

// A LOAD removes the watchpoints, and with them what the status bar says of them: the bus analyzer that a
// run armed for a watchpoint (a LOAD while that run goes on stops it) is disarmed, and a halt at a
// watchpoint is not shown as the state of the program loaded after it.
TEST_F(StationWindow, ALoadTakesTheWatchpointsArmingAndHaltFromTheStatusBar) {
  RunTo(at_["main"]);
  // A watchpoint on a byte that the program never writes: the run goes on with the analyzer armed for it.
  ASSERT_NE(GetTheControlPointList()->SetWatchPoint(0x1080, 1, 2, nullptr), nullptr);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::processEvents(), Status() == "RUNNING"; }, 20000));
  ASSERT_NE(Panes().find("[Analyzing]"), std::string::npos) << Panes();
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  EXPECT_TRUE(GetTheControlPointList()->Watchpoints().empty());
  EXPECT_NE(Panes().find("[Disarmed]"), std::string::npos) << Panes();

  RunTo(at_["main"]);
  ASSERT_NE(GetTheControlPointList()->SetWatchPoint(at_["Counter"], 1, 2, nullptr), nullptr);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  ASSERT_EQ(Status(), "Watchpoint at [1000] (Counter)");
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  EXPECT_EQ(Panes().find("Watchpoint"), std::string::npos) << Panes();
}

// A caller chosen in the procedure window (its call-chain level sent to the windows, as a double click on
// its line does) shows its call in the assembly window, whose heading then names the caller's procedure, not
// the one of the program counter; the innermost level names that one again.
TEST_F(StationWindow, TheAssemblyHeadingNamesTheChosenCaller) {
  RunTo(at_["Delay"]);
  QApplication::processEvents();
  ASSERT_GE(Painted("Procedure").size(), 2u);
  EXPECT_EQ(AssemblyHeading(), "Delay");
  Argument level;
  level.first = 1;
  frame_->SessionContext()->Execute(REQ_SPROC, &level);
  EXPECT_EQ(AssemblyHeading(), "main");
  level.first = 0;
  frame_->SessionContext()->Execute(REQ_SPROC, &level);
  EXPECT_EQ(AssemblyHeading(), "Delay");
}

// Run > Assembly Step right after a run is reported once, by the step: the status stays "TRACED" while the
// main loop polls the target, and the register window keeps IX, which the LDX changed, in the changed-value
// colour (a second report would read the registers again and find nothing changed).
TEST_F(StationWindow, AnInstructionStepAfterARunIsReportedOnce) {
  RunTo(at_["main"]);
  frame_->OnCommand(ID_RUN_ASMSTEP);
  EXPECT_EQ(PC(), at_["main"] + 3); // LDX # is three bytes
  for (int turn = 0; turn < 3; ++turn) {
    QApplication::processEvents();
    frame_->IdleTurn(turn);
  }
  EXPECT_EQ(Status(), "TRACED");
  auto *registers = static_cast<WindowComponent *>(frame_->SessionContext()->This("Register"));
  ASSERT_NE(registers, nullptr);
  ASSERT_NE(registers->GetView(), nullptr);
  PaintedTexts painted = PaintedWithColours("Register");
  auto colourOf = [&](const std::string &name) {
    for (size_t i = 0; i + 1 < painted.texts.size(); ++i)
      if (painted.texts[i] == name)
        return painted.colours[i + 1];
    ADD_FAILURE() << name << " not painted";
    return COLORREF(0);
  };
  EXPECT_EQ(colourOf("IX"), registers->GetView()->FourthColour());
  EXPECT_NE(colourOf("IY"), registers->GetView()->FourthColour());
}

// Run > Breakpoints...: one click on "Temporary" checks it, and Add makes a temporary breakpoint; OK hands
// it to the session.
TEST_F(StationWindow, OneClickChecksABreakpointsBox) {
  const uint32_t address = at_["main"] + 3;
  char typed[16];
  std::snprintf(typed, sizeof typed, "%X", address);
  WithDialog(ID_BREAKPOINTS, [&](DLG_ControlPoint &dialog) {
    QTest::keyClicks(dialog.address, typed);
    Tick(dialog.kind);
    EXPECT_EQ(dialog.kind->checkState(), Qt::Checked);
    QTest::mouseClick(dialog.add, Qt::LeftButton);
    ASSERT_EQ(dialog.list->count(), 1);
    EXPECT_EQ(dialog.list->item(0)->text().toStdString(), std::string(typed) + "; main.DBG.main+3 ; E; T");
    QTest::mouseClick(dialog.ok, Qt::LeftButton);
  });
  ASSERT_EQ(GetTheControlPointList()->Breakpoints().size(), 1u);
  EXPECT_EQ(GetTheControlPointList()->Breakpoints()[0]->GetKind(), BP_TEMPORARY);
}

// The setup dialogs open on what is in use: Component > Fonts... on the session's font (Courier New, which
// the font system shows as the installed monospace face), so that OK without a change changes nothing;
// FENNICKA > Communication... on the rate in use (the configured 9600 on a station reached over TCP, whose
// server runs no serial line and knows no rate), then on the rate chosen last; FENNICKA > Target Signals...
// on the signals set last.
TEST_F(StationWindow, SetupDialogsOpenOnTheValuesInUse) {
  Context *context = frame_->SessionContext();
  auto sessionFont = [context] { return QFontInfo(*static_cast<QFont *>(context->font)); };
  const QFontInfo before = sessionFont();
  ASSERT_TRUE(before.fixedPitch());
  QWidget *memory = ViewOf("Memory");
  ASSERT_NE(memory, nullptr);
  const int cellWidth = static_cast<CTervalaView *>(memory)->Metrics().averageWidth;
  WithForm(ID_FONTS, [&](QDialog &dialog) {
    auto *fonts = dialog.findChild<QFontDialog *>();
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(fonts->currentFont().family(), before.family());
    EXPECT_EQ(fonts->currentFont().pointSize(), 9);
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
  });
  EXPECT_EQ(frame_->FontFace(), "Courier New");
  EXPECT_EQ(context->pointSize, 9);
  EXPECT_TRUE(sessionFont().fixedPitch());
  EXPECT_EQ(sessionFont().family(), before.family());
  EXPECT_EQ(static_cast<CTervalaView *>(memory)->Metrics().averageWidth, cellWidth);

  // Return in the chooser is OK, in its size field as in its list of faces, and Escape is Cancel: each ends
  // the dialog, where Return in the size did nothing and Return in the list and Escape took the chooser out
  // of the dialog and left an empty box with the colour and the buttons.
  const struct {
    const char *size; // typed into the size field
    bool inList;      // then the current face clicked in the list of faces
    Qt::Key key;      // then this key
    int points;       // afterwards
  } keys[] = {
      {"12", false, Qt::Key_Return, 12}, {"10", true, Qt::Key_Return, 10}, {"14", false, Qt::Key_Escape, 10}};
  for (const auto &k : keys) {
    WithForm(ID_FONTS, [&](QDialog &dialog) {
      auto *fonts = dialog.findChild<QFontDialog *>();
      QLineEdit *size = nullptr;
      for (QLineEdit *edit : fonts->findChildren<QLineEdit *>())
        if (edit->text() == QString::number(context->pointSize))
          size = edit;
      ASSERT_NE(size, nullptr);
      size->setFocus();
      size->selectAll();
      QTest::keyClicks(size, k.size);
      QWidget *target = size;
      if (k.inList) {
        // The list of faces: the one whose current entry is the face in use.
        for (QAbstractItemView *list : fonts->findChildren<QAbstractItemView *>())
          if (list->currentIndex().data().toString() == QFontInfo(fonts->currentFont()).family()) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->currentIndex()).center());
            target = list;
          }
        ASSERT_NE(target, size);
      }
      QTest::keyClick(target, k.key);
      QApplication::processEvents();
      if (dialog.isVisible()) {
        ADD_FAILURE() << "the dialog stays open after " << k.size;
        dialog.reject();
      }
    });
    EXPECT_EQ(context->pointSize, k.points) << k.size;
  }
  EXPECT_EQ(frame_->FontFace(), "Courier New");

  // The station's resynchronisation after the connection has been reported by now.
  RunTo(at_["main"]);
  // The rate pane of the status bar (the pane left of the analyzer's) says that the line has no rate of its
  // own, and never shows the server's 0 as a rate.
  auto ratePane = [] {
    for (int pane = 0; pane < SB_PANES; ++pane) {
      const std::string text = SB_GetPane(pane).text;
      if (text == "----" || (text.find_first_of("0123456789") == 0 && text.find('\'') != std::string::npos))
        return text;
    }
    return std::string("(no rate pane)");
  };
  EXPECT_EQ(ratePane(), "----");
  AsOnADisplay display;
  constexpr uint32_t kCommunication = 821, kTargetSignals = 831;
  WithForm(kCommunication, [&](QDialog &dialog) {
    EXPECT_EQ(Child<QComboBox>(dialog, "1003")->currentText(), "9600");
    QTest::mouseClick(Child<QPushButton>(dialog, "2"), Qt::LeftButton);
  });
  // 19200 chosen with the keyboard: the project keeps it and the dialog shows it again.
  WithForm(kCommunication, [&](QDialog &dialog) {
    auto *rates = Child<QComboBox>(dialog, "1003");
    rates->setFocus();
    QTest::keyClick(rates, Qt::Key_Home);
    for (int i = 0; i < 4; ++i)
      QTest::keyClick(rates, Qt::Key_Down);
    EXPECT_EQ(rates->currentText(), "19200");
    QTest::mouseClick(Child<QPushButton>(dialog, "1"), Qt::LeftButton);
  });
  EXPECT_NE(testsupport::ReadFile(dir_ / "project.ini").find("BAUDRATE=19200"), std::string::npos);
  WithForm(kCommunication, [&](QDialog &dialog) {
    EXPECT_EQ(Child<QComboBox>(dialog, "1003")->currentText(), "19200");
    QTest::mouseClick(Child<QPushButton>(dialog, "2"), Qt::LeftButton);
  });

  WithForm(kTargetSignals, [&](QDialog &dialog) {
    QTest::mouseClick(Child<QRadioButton>(dialog, "1010"), Qt::LeftButton, {}, QPoint(8, 8)); // 4 Mhz
    Tick(Child<QCheckBox>(dialog, "1027"));                                                   // Reset out
    QTest::mouseClick(Child<QPushButton>(dialog, "1"), Qt::LeftButton);
  });
  WithForm(kTargetSignals, [&](QDialog &dialog) {
    EXPECT_TRUE(Child<QRadioButton>(dialog, "1010")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "1027")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(dialog, "1026")->isChecked());
    QTest::mouseClick(Child<QPushButton>(dialog, "2"), Qt::LeftButton);
  });
}

// A memory cell edited in place: "zz" and Enter write nothing and say so in a box; the editor stays on the
// cell, and a number typed next is written.
TEST_F(StationWindow, AMemoryCellRefusesATextThatIsNoNumber) {
  const uint32_t counter = at_["Counter"];
  ASSERT_EQ(Byte(counter), 0u);
  QWidget *view = nullptr;
  std::string address;
  QLineEdit *editor = EditFirstMemoryCell(counter, view, address);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->isVisible());

  EXPECT_EQ(TypeIntoCell(editor, "zz"), "ERROR: Not a hexadecimal");
  EXPECT_EQ(Byte(counter), 0u);
  ASSERT_EQ(view->findChild<QLineEdit *>(), editor);
  QTest::keyClicks(editor, "5a");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Byte(counter), 0x5Au);
}

// Memory > Fill... of the memory window, chosen with clicks: a value that its byte cells cannot hold, and a
// range that ends before it begins, fill nothing and say why in a box; the dialog stays for a correction.
TEST_F(StationWindow, TheFillDialogRefusesWhatTheCellsCannotHold) {
  const uint32_t counter = at_["Counter"];
  for (uint32_t a = counter; a < counter + 4; ++a)
    ASSERT_EQ(Byte(a), 0u);
  char from[16], to[16];
  std::snprintf(from, sizeof from, "%X", counter);
  std::snprintf(to, sizeof to, "%X", counter + 3);
  ASSERT_EQ(ExecuteCmd("ACTIVATE Memory"), 1);
  AsOnADisplay display;
  std::vector<std::string> said;
  EXPECT_TRUE(testsupport::WithModalDialog<QDialog>(
      [&](QDialog &dialog) {
        auto field = [&](const char *name) {
          return dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
        };
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        dialog.findChild<QCheckBox *>(QStringLiteral("1004"))->setChecked(true);
        const std::vector<std::vector<std::string>> tries = {
            {from, to, "1FF"}, {to, from, "5"}, {from, to, "7"}};
        for (const auto &entry : tries) {
          for (int i = 0; i < 3; ++i)
            field(std::to_string(1000 + i).c_str())->setText(QString::fromStdString(entry[size_t(i)]));
          if (entry[2] == "7") {
            ok->click();
            break;
          }
          EXPECT_TRUE(testsupport::WithModalDialog<QMessageBox>(
              [&](QMessageBox &box) {
                said.push_back(box.text().toStdString());
                box.accept();
              },
              [&] { ok->click(); }));
          EXPECT_TRUE(dialog.isVisible());
          for (uint32_t a = counter; a < counter + 4; ++a)
            EXPECT_EQ(Byte(a), 0u);
        }
      },
      [&] {
        EXPECT_TRUE(ClickMenu({"Memory", "Fill..."}));
      }));
  EXPECT_EQ(said, (std::vector<std::string>{"Value: 0x1FF does not fit a byte (8 bits)",
                                            std::string("To: 0x") + from + " lies below the From address 0x" +
                                                to}));
  for (uint32_t a = counter; a < counter + 4; ++a)
    EXPECT_EQ(Byte(a), 7u);
}

// A value typed into a memory cell without Enter is written when the user goes on in another window (a
// click into the source window), and the editor goes with it: the cell shows what memory holds, also after
// a step, where the typed text stood over the cell unwritten.
TEST_F(StationWindow, LeavingTheMemoryWindowWritesTheTypedCell) {
  const uint32_t counter = at_["Counter"];
  ASSERT_EQ(Byte(counter), 0u);
  QWidget *view = nullptr;
  std::string address;
  QLineEdit *editor = EditFirstMemoryCell(counter, view, address);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(editor->hasFocus());
  QTest::keyClicks(editor, "5a");
  EXPECT_EQ(Byte(counter), 0u);

  QWidget *source = ViewOf("Source");
  ASSERT_NE(source, nullptr);
  QTest::mouseClick(source, Qt::LeftButton, {}, QPoint(40, 40));
  QApplication::processEvents();
  QWidget *focus = QApplication::focusWidget();
  EXPECT_TRUE(focus == source || source->isAncestorOf(focus)) << "the click did not move the focus";
  EXPECT_EQ(Byte(counter), 0x5Au);
  QLineEdit *left = view->findChild<QLineEdit *>();
  EXPECT_TRUE(left == nullptr || !left->isVisible());
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(FirstCellShown(address), "5A");
}

// Format > Hex in the data window shows an expression's value in hexadecimal at once.
TEST_F(StationWindow, TheDataWindowsFormatAppliesToExpressionsAtOnce) {
  QWidget *view = ViewOf("Data");
  ASSERT_NE(view, nullptr);
  // A double click below the lines adds an expression.
  EXPECT_TRUE(testsupport::WithModalDialog<QDialog>(
      [](QDialog &dialog) {
        auto *edit = dialog.findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        QTest::keyClicks(edit, "&Counter");
        QTest::keyClick(edit, Qt::Key_Return);
      },
      [&] { QTest::mouseDClick(view, Qt::LeftButton, {}, QPoint(40, view->height() - 8)); }));
  auto valueOf = [&](const std::string &name) {
    std::vector<std::string> painted = Painted("Data");
    auto at = std::find(painted.begin(), painted.end(), name);
    return at == painted.end() || at + 1 == painted.end() ? std::string("(not shown)") : *(at + 1);
  };
  EXPECT_EQ(valueOf("&Counter"), std::to_string(at_["Counter"]));
  EXPECT_TRUE(static_cast<CTervalaView *>(view)->OnCommand(ID_DATA_HEX));
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", at_["Counter"]);
  EXPECT_EQ(valueOf("&Counter"), hex);
}

// A LOAD of a file that is no program fails and changes nothing: the program in the station stays, and so
// do its source, procedures, variables and breakpoints in the windows.
TEST_F(StationWindow, AFailedLoadLeavesTheProgramShown) {
  RunTo(at_["main"]);
  ASSERT_EQ(ExecuteCmd("BS Delay"), 1);
  QApplication::processEvents();
  const char *windows[] = {"Source", "Procedure", "Data"};
  std::map<std::string, std::vector<std::string>> shown;
  for (const char *name : windows) {
    shown[name] = Painted(name);
    EXPECT_FALSE(shown[name].empty()) << name;
  }
  testsupport::WriteFile(dir_ / "notes.txt", "not a program\n");
  EXPECT_EQ(ExecuteCmd("LOAD notes.txt"), 0);
  QApplication::processEvents();
  for (const char *name : windows)
    EXPECT_EQ(Painted(name), shown[name]) << name;
  ASSERT_EQ(GetTheControlPointList()->Breakpoints().size(), 1u);
  EXPECT_EQ(GetTheControlPointList()->Breakpoints()[0]->GetAddress(), at_["Delay"]);
  // The symbols read on as before, their details from the program's file.
  ASSERT_EQ(ExecuteCmd("BS Wait"), 1);
  ASSERT_EQ(ExecuteCmd("BC Wait"), 1);

  // And the program goes on running to its breakpoint.
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(PC(), at_["Delay"]);
}

// LOADs typed in the Command window, and played from a command file with CALL, that the station or the
// loader refuses (a program for another processor, an ORG program's absolute file) say why there, as every
// refused LOAD does: no box takes the keys typed next, and no caret points past the line.
TEST_F(StationWindow, ARefusedLoadSaysWhyInTheCommandWindow) {
  ASSERT_NO_FATAL_FAILURE(WritePindarExample());
  fs::copy_file(std::string(FIXTURES_DIR) + "/direct.abs", dir_ / "direct.abs");
  testsupport::WriteFile(dir_ / "fam.cmd", "LOAD pindar.abs\nDB 0x1000\n");
  // A box would stop the typed lines until closed: one that shows up is noted and closed.
  std::vector<std::string> boxes;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
      boxes.push_back(box->windowTitle().toStdString());
      box->done(QDialog::Accepted);
    }
  });
  closer.start(50);
  CTervalaView *command = ViewOf("Command");
  ASSERT_NE(command, nullptr);
  const struct {
    const char *line;
    const char *reason;
  } rows[] = {
      {"LOAD pindar.abs",
       "Error: pindar.abs is for the pindar processor, but the target's MCU (Id 3C4) has the "
       "corla processor"},
      {"LOAD direct.abs",
       "Error: no loadable segments in direct.abs; load its S-record twin with SREC direct.SX"},
      {"CALL fam.cmd", "Error: pindar.abs is for the pindar processor"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.line);
    boxes.clear();
    command->setFocus();
    QTest::keyClicks(command, QString::fromLatin1(row.line));
    QTest::keyClick(command, Qt::Key_Return);
    QApplication::processEvents();
    // The next line typed runs at once.
    QTest::keyClicks(command, "BD");
    QTest::keyClick(command, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(boxes, std::vector<std::string>{});
    std::vector<std::string> shown = Painted("Command");
    std::string all;
    for (const std::string &text : shown)
      all += text + "\n";
    size_t typed = all.rfind(row.line);
    ASSERT_NE(typed, std::string::npos) << all;
    std::string after = all.substr(typed);
    // The window wraps long lines.
    std::string joined;
    for (char c : after)
      if (c != '\n')
        joined += c;
    EXPECT_NE(joined.find(row.reason), std::string::npos) << after;
    EXPECT_NE(after.find("Loading failed"), std::string::npos) << after;
    EXPECT_NE(after.find("BD"), std::string::npos) << after;
    for (const std::string &text : shown) {
      if (text.find('^') != std::string::npos) {
        EXPECT_NE(text.find_first_not_of(' '), text.find('^')) << "a caret alone\n" << all;
      }
    }
  }
  // The program stayed, with its symbols.
  EXPECT_EQ(ExecuteCmd("BS Delay"), 1);
}

// FENNICKA > Load..., chosen with clicks: its dialog lists sdcc's .elf files with the executables and keeps
// "All Files" once chosen; a program for another processor is refused in its box with the reason that the
// command LOAD gives, not with "Loading failed" alone.
TEST_F(StationWindow, TheLoadDialogsFiltersAndItsRefusal) {
  ASSERT_NO_FATAL_FAILURE(WritePindarExample());
  ProgramDialogs dialogs;
  std::vector<std::string> filters;
  EXPECT_TRUE(testsupport::WithModalDialog<QFileDialog>(
      [&](QFileDialog &dialog) {
        for (const QString &filter : dialog.nameFilters())
          filters.push_back(filter.toStdString());
        dialog.selectNameFilter(QStringLiteral("All Files (*)"));
        dialog.reject();
      },
      [&] {
        EXPECT_TRUE(ClickMenu({"FENNICKA", "Load..."}));
      }));
  EXPECT_EQ(filters, (std::vector<std::string>{"Executables (*.abs *.elf)",
                                               "Norvane Srecord (*.s1 *.s19 *.sx)", "All Files (*)"}));
  std::string shown;
  std::string said = AcceptedBoxText([&] {
    EXPECT_TRUE(testsupport::WithModalDialog<QFileDialog>(
        [&](QFileDialog &dialog) {
          shown = dialog.selectedNameFilter().toStdString();
          TypeFileName(dialog, "pindar.abs");
        },
        [&] {
          EXPECT_TRUE(ClickMenu({"FENNICKA", "Load..."}));
        }));
  });
  EXPECT_EQ(shown, "All Files (*)");
  EXPECT_THAT(said, testing::StartsWith("Loading failed\n\nError: "));
  EXPECT_THAT(said,
              testing::HasSubstr("pindar.abs is for the pindar processor, but the target's MCU (Id 3C4) has "
                                 "the corla processor"));
  // The program stayed.
  EXPECT_EQ(ExecuteCmd("BS Delay"), 1);
}

// FENNICKA > Load... without the command window: what the load met on its way says its box, as a refused
// load's box does, here a breakpoint of the file saved for an earlier build of main that is not set again.
TEST_F(StationWindow, AMenuLoadWithoutTheCommandWindowSaysWhatItMet) {
  // The program of another build: the example under another name, with the breakpoint file of that name.
  fs::copy_file(dir_ / "demo.abs", dir_ / "edited.abs");
  testsupport::WriteFile(dir_ / "edited.bpt", "savebp on\nBS &main.DBG:main+3 P E;cdSz=99\n");
  ASSERT_EQ(ExecuteCmd("CLOSE Command"), 1);
  QApplication::processEvents();
  ASSERT_EQ(ViewOf("Command"), nullptr);
  ProgramDialogs dialogs;
  std::string said = AcceptedBoxText([&] {
    EXPECT_TRUE(testsupport::WithModalDialog<QFileDialog>(
        [&](QFileDialog &dialog) { TypeFileName(dialog, "edited.abs"); },
        [&] {
          EXPECT_TRUE(ClickMenu({"FENNICKA", "Load..."}));
        }));
  });
  EXPECT_THAT(said, testing::StartsWith("The program is loaded.\n\n"));
  EXPECT_THAT(said, testing::HasSubstr("main changed since the breakpoint was saved (99 bytes, now "));
  EXPECT_EQ(GetTheControlPointList()->Breakpoints().size(), 0u);
}

// A FENNICKA that logs each frame it takes.
class LoggedStationWindow : public StationWindow {
protected:
  std::vector<std::string> StationOptions() const override {
    return {"--modifier", "16", "--probe", "0x3C4", "--log", dir_.path() + "/station.log"};
  }
};

// FENNICKA > Load... whose station goes once the load's writes are done, at the first poll after them: the
// load is decided after its last exchange, as the command LOAD is. The box "Communication was lost" asks,
// Abort gives the link up, and the load's box says that it failed and why.
TEST_F(LoggedStationWindow, AMenuLoadWhoseStationGoesAfterItsWritesFails) {
  const std::string log = dir_ / "station.log";
  std::atomic<size_t> from{std::string::npos};
  std::atomic<bool> done{false}, killed{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && !killed && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (from == std::string::npos)
        continue;
      std::istringstream in(testsupport::ReadFile(log).substr(from));
      bool wrote = false;
      for (std::string line; std::getline(in, line) && !killed;) {
        unsigned stx = 0, hi = 0, lo = 0, commandClass = 0;
        if (std::sscanf(line.c_str(), "FRAME %x %x %x %x", &stx, &hi, &lo, &commandClass) == 4)
          wrote = wrote || commandClass == 3;
        else if (wrote && line == "CTRL 16") {
          sim_->child->Signal(SIGKILL);
          killed = true;
        }
      }
    }
  });
  ProgramDialogs dialogs;
  std::string failure;
  int questions = 0;
  QTimer user;
  user.setInterval(5);
  QObject::connect(&user, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
      from = testsupport::ReadFile(log).size(); // the load's frames come after the choice
      TypeFileName(*dialog, "demo.abs");
    } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
      failure = box->text().toStdString();
      box->accept();
    } else if (modal && modal->findChild<QLabel *>("1019")) {
      ++questions;
      QTest::mouseClick(modal->findChild<QPushButton *>("2"), Qt::LeftButton); // Abort
    }
  });
  user.start();
  EXPECT_TRUE(ClickMenu({"FENNICKA", "Load..."}));
  WaitUntil(
      [&] {
        QApplication::processEvents();
        return !failure.empty();
      },
      30000);
  user.stop();
  done = true;
  watcher.join();
  ASSERT_TRUE(killed) << "the load's writes and a poll after them never came";
  EXPECT_EQ(questions, 1);
  EXPECT_THAT(failure, testing::StartsWith("Loading failed\n\nError: "));
  EXPECT_THAT(failure, testing::HasSubstr("no target is connected"));
}

// A FENNICKA whose firmware refuses every MCU description (the connection describes none).
class RefusingStationWindow : public StationWindow {
protected:
  std::vector<std::string> StationOptions() const override {
    return {"--modifier", "16", "--probe", "0x3C4", "--script", "0:1=status:3"};
  }
  void SetUp() override {
    StationWindow::SetUp();
    // The MCU list that FENNICKA > Set MCU Type... offers: the MCU in use and another of its family.
    const std::string list = dir_.path() + "/mculist.ini";
    testsupport::WriteFile(dir_ / "RAVUZUDE.INI", "[FENNEMCU]\nPath=" + list + "\n");
    testsupport::WriteFile(list, "[processors]\n0x03C4=CL912D60\n0x03C5=CL912D61\n");
  }
};

// FENNICKA > Set MCU Type... with an MCU that the station refuses changes nothing, as a failed LOAD does: it
// says so, the MCU in use stays (also in the project), the windows keep the program's source, call chain,
// variables and disassembly, and the program goes on running to its breakpoint.
TEST_F(RefusingStationWindow, ARefusedMcuTypeLeavesTheProgramShown) {
  RunTo(at_["main"]);
  ASSERT_EQ(ExecuteCmd("BS Delay"), 1);
  QApplication::processEvents();
  const char *windows[] = {"Source", "Procedure", "Data", "Assembly"};
  std::map<std::string, std::vector<std::string>> shown;
  for (const char *name : windows) {
    shown[name] = Painted(name);
    EXPECT_FALSE(shown[name].empty()) << name;
  }
  const std::string project = testsupport::ReadFile(dir_ / "project.ini");

  auto display = std::make_unique<AsOnADisplay>();
  constexpr uint32_t kSetMcuType = 829;
  std::string said = AcceptedBoxText([&] {
    WithForm(kSetMcuType, [&](QDialog &dialog) {
      auto *names = Child<QComboBox>(dialog, "1020");
      ASSERT_EQ(names->currentText(), "CL912D60");
      names->setFocus();
      QTest::keyClick(names, Qt::Key_Down);
      ASSERT_EQ(Child<QComboBox>(dialog, "1022")->currentText(), "0x03C5");
      QTest::mouseClick(Child<QPushButton>(dialog, "1"), Qt::LeftButton);
    });
  });
  EXPECT_EQ(said, "The station refused the MCU CL912D61 (0x3C5); the MCU stays CL912D60 (0x3C4).");
  QApplication::processEvents();
  for (const char *name : windows)
    EXPECT_EQ(Painted(name), shown[name]) << name;
  EXPECT_EQ(testsupport::ReadFile(dir_ / "project.ini"), project);
  display.reset();

  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(PC(), at_["Delay"]);
  // The command SETMCUID with a refused MCU fails and changes nothing either.
  QApplication::processEvents();
  const std::vector<std::string> inDelay = Painted("Data");
  ASSERT_FALSE(inDelay.empty());
  EXPECT_EQ(ExecuteCmd("SETMCUID 0x3C5"), 0);
  QApplication::processEvents();
  EXPECT_EQ(Painted("Data"), inDelay);
  // Nor does Cancel in the selection, or OK on the MCU in use.
  const std::vector<std::string> source = Painted("Source");
  for (const char *button : {"2", "1"}) {
    SCOPED_TRACE(button);
    AsOnADisplay shown;
    WithForm(kSetMcuType, [&](QDialog &dialog) {
      ASSERT_EQ(Child<QComboBox>(dialog, "1020")->currentText(), "CL912D60");
      QTest::mouseClick(Child<QPushButton>(dialog, button), Qt::LeftButton);
    });
    QApplication::processEvents();
    EXPECT_EQ(Painted("Data"), inDelay);
    EXPECT_EQ(Painted("Source"), source);
  }
}

// The same window on a simulated FENNICKC, whose breakpoints are swapped into the code as the opcode 0x00.
class FennickcWindow : public StationWindow {
protected:
  std::vector<std::string> StationOptions() const override {
    return {"--modifier", "1", "--probe", "0x3C4", "--bp-opcode", "0"};
  }
};

// The FENNICKC's RESET GO keeps GO in the station's reset configuration, and Target > Reset then resets
// with it: the program runs from its reset vector and stops at its breakpoint in main, as after G, instead
// of being shown as reset and stopped while it runs.
TEST_F(FennickcWindow, TargetResetWithGoRunsToTheBreakpoints) {
  ASSERT_EQ(ExecuteCmd("BS main"), 1);
  ASSERT_EQ(ExecuteCmd("RESET GO"), 1);
  ASSERT_TRUE(WaitForHalt());
  ASSERT_EQ(PC(), at_["main"]);
  ASSERT_EQ(ExecuteCmd("WB &Counter 0x40"), 1);
  frame_->OnCommand(ID_TARGET_RESET);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(Status(), "Breakpoint");
  EXPECT_EQ(PC(), at_["main"]);
  // The run went through the start-up code, which clears Counter.
  EXPECT_EQ(Byte(at_["Counter"]), 0u);
}

// A SOLVO, whose breakpoints are swapped into the code as the opcode 0x00.
class SolvoWindow : public StationWindow {
protected:
  std::vector<std::string> StationOptions() const override {
    return {"--modifier", "2", "--probe", "0x3C4", "--bp-opcode", "0"};
  }
};

// The SOLVO stands still (SIGSTOP) longer than the link's time-out, while the program runs and while it
// stands at a breakpoint: the box "Communication was lost" asks. The station goes on, Retry: the link is
// back to the same station, and the session goes on with its program as after Retry on any other station.
// No clock question comes (the registers of a running program are out of reach, which is no sign of a
// wrong clock), a program that runs is not taken for one stopped by a reset that never happened, and the
// registers, the symbols and the breakpoints are there.
TEST_F(SolvoWindow, RetryAfterTheStationStoodStillGoesOnWithTheProgram) {
  ShortLinkTimeout();
  for (bool running : {true, false}) {
    SCOPED_TRACE(running ? "running" : "standing");
    ASSERT_EQ(ExecuteCmd("SET kobrin"), 1);
    ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
    QApplication::processEvents();
    target_ = GetTheTarget();
    ASSERT_NE(Entry(frame_->menuBar()->actions(), "SOLVO"), nullptr);
    RunTo(at_["main"]);
    if (running) {
      frame_->OnCommand(ID_RUN_START);
      ASSERT_TRUE(WaitUntil([&] { return QApplication::processEvents(), target_->IsRunning(); }, 20000));
    }
    const std::string status = Status();
    ProgramDialogs dialogs;
    int questions = 0;
    std::vector<std::string> others;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (!modal || modal->property("answered").toBool())
        return;
      modal->setProperty("answered", true);
      if (modal->findChild<QLabel *>("1019")) {
        ++questions;
        sim_->child->Signal(SIGCONT);
        QTest::mouseClick(modal->findChild<QPushButton *>("1"), Qt::LeftButton);
        return;
      }
      // Whatever else comes up is noted and closed.
      auto *box = qobject_cast<QMessageBox *>(modal);
      others.push_back(box ? box->text().toStdString() : modal->windowTitle().toStdString());
      modal->close();
    });
    user.start();
    sim_->child->Signal(SIGSTOP);
    EXPECT_TRUE(WaitUntil(
        [&] {
          QApplication::processEvents();
          frame_->IdleTurn(0);
          return questions > 0;
        },
        30000));
    // The session settles after the Retry.
    for (int round = 0; round < 20; ++round) {
      QApplication::processEvents();
      frame_->IdleTurn(0);
    }
    user.stop();
    sim_->child->Signal(SIGCONT);
    EXPECT_EQ(questions, 1);
    EXPECT_THAT(others, ::testing::IsEmpty());
    EXPECT_EQ(target_->IsRunning(), running);
    if (running) {
      EXPECT_EQ(Status(), status);
      frame_->OnCommand(ID_RUN_HALT);
      ASSERT_TRUE(WaitForHalt());
      EXPECT_GE(PC(), 0xC000u);
    } else {
      EXPECT_EQ(PC(), at_["main"]);
    }
    EXPECT_EQ(ExecuteCmd("E Counter"), 1);
    RunTo(at_["Delay"]);
  }
}

// The main loop's idle turns ask the station for news while the program stands. With the protocol module
// stopped (SIGSTOP), no turn waits for its answer more than a moment, so that the windows go on repainting
// and taking keys; once the module goes on, the answer awaited comes in and the session goes on with it.
TEST_F(StationWindow, IdleTurnsDoNotWaitForAStoppedModule) {
  // The windows show what they show (a first paint reads the memory it shows from the station).
  for (int round = 0; round < 3; ++round) {
    QApplication::processEvents();
    frame_->IdleTurn(0);
  }
  const std::vector<pid_t> modules = Running("hallet");
  ASSERT_EQ(modules.size(), 1u);
  kill(modules[0], SIGSTOP);
  const auto start = harness::Clock::now();
  int64_t longest = 0;
  int turns = 0;
  while (harness::MsSince(start) < 3000) {
    const auto turn = harness::Clock::now();
    QApplication::processEvents();
    frame_->IdleTurn(0);
    longest = std::max<int64_t>(longest, harness::MsSince(turn));
    ++turns;
  }
  kill(modules[0], SIGCONT);
  EXPECT_LT(longest, 1000) << turns << " turns";
  EXPECT_GT(turns, 10);
  RunTo(at_["Delay"]);
}

// Window > Layout > Store, Load and a recent layout, and Component > Set Target..., each chosen with mouse
// clicks: these commands change the menus (the windows' popups go with the windows, a target brings its own)
// and pump messages while they run, and the menus that the clicks went through must outlive the commands.
// The layout comes back with its windows, and the program stays up.
TEST_F(StationWindow, MenuCommandsThatChangeTheMenusOutliveTheirClicks) {
  RunTo(at_["main"]);
  ProgramDialogs dialogs;
  const std::vector<std::string> stored = FrameNames();
  EXPECT_TRUE(
      testsupport::WithModalDialog<QFileDialog>([](QFileDialog &dialog) { TypeFileName(dialog, "one.tvl"); },
                                                [&] {
                                                  EXPECT_TRUE(ClickMenu({"Window", "Layout", "Store"}));
                                                }));
  ASSERT_TRUE(testsupport::ReadFile(dir_ / "one.tvl").starts_with("OPEN Source "));

  ASSERT_EQ(ExecuteCmd("CLOSE Memory"), 1);
  EXPECT_TRUE(
      testsupport::WithModalDialog<QFileDialog>([](QFileDialog &dialog) { TypeFileName(dialog, "one.tvl"); },
                                                [&] {
                                                  EXPECT_TRUE(ClickMenu({"Window", "Layout", "Load"}));
                                                }));
  QApplication::processEvents();
  EXPECT_EQ(FrameNames(), stored);
  // The menus are made anew once the command is over: the layout is in the Layout menu now.
  ASSERT_NE(Entry(Entry(Entry(frame_->menuBar()->actions(), "Window")->menu()->actions(), "Layout")
                      ->menu()
                      ->actions(),
                  "one.tvl"),
            nullptr);

  ASSERT_EQ(ExecuteCmd("CLOSE Register"), 1);
  EXPECT_TRUE(ClickMenu({"Window", "Layout", "one.tvl"}));
  QApplication::processEvents();
  EXPECT_EQ(FrameNames(), stored);

  EXPECT_TRUE(testsupport::WithModalDialog<QDialog>([](QDialog &dialog) { Pick(dialog, "Kobrin"); },
                                                    [&] {
                                                      EXPECT_TRUE(ClickMenu({"Component", "Set Target..."}));
                                                    }));
  QApplication::processEvents();
  target_ = GetTheTarget();
  ASSERT_NE(target_, nullptr);
  EXPECT_NE(Entry(frame_->menuBar()->actions(), "FENNICKA"), nullptr);
  EXPECT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  EXPECT_TRUE(frame_->isVisible());
}
// The station stands still in the middle of a LOAD, longer than the link's time-out: the box "Communication
// was lost" asks what to do. While it is up, the session still has its station (the status, the target
// menu and the processor that the windows disassemble with stay); Retry, once the station runs again,
// connects again and the LOAD goes on to its end; Abort gives the link up, and the LOAD fails with that
// reason, and SET and LOAD bring the station back.
TEST_F(StationWindow, TheLostLinkBoxRetriesAndAborts) {
  ShortLinkTimeout();
  const std::map<uint32_t, uint8_t> image =
      fixturefiles::SRecordBytes(testsupport::ReadFile(std::string(FIXTURES_DIR) + "/demo.SX"));
  ASSERT_FALSE(image.empty());
  for (bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "Retry" : "Abort");
    std::unique_ptr<harness::FaultRelay> relay = StallAtTheFirstWrite();
    ASSERT_EQ(ExecuteCmd("SET kobrin"), 1);
    QApplication::processEvents();
    target_ = GetTheTarget();
    ASSERT_NE(Entry(frame_->menuBar()->actions(), "FENNICKA"), nullptr);
    ProgramDialogs dialogs;
    // The question is answered once; a second one (the Retry did not connect) is answered Abort. After Abort
    // the LOAD says in a box why it failed.
    int questions = 0;
    bool inside = false;
    std::string failure;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        failure = box->text().toStdString();
        box->accept();
        return;
      }
      auto *text = modal ? modal->findChild<QLabel *>("1019") : nullptr;
      if (inside || !text)
        return;
      inside = true;
      if (++questions == 1) {
        EXPECT_EQ(text->text().toStdString().rfind("Communication was lost.", 0), 0u);
        // The windows, the timers and the polls of a command go on under the box: none of it gives the
        // link up, nor frees the processor that the windows disassemble with.
        EXPECT_FALSE(WaitUntil(
            [&] {
              QApplication::processEvents();
              TC_PassRound(0, "");
              return Status() == "No Connection" || !Entry(frame_->menuBar()->actions(), "FENNICKA");
            },
            1500));
        EXPECT_NE(GetTheCpu(), nullptr);
        relay->Revive();
      }
      QTest::mouseClick(modal->findChild<QPushButton *>(retry && questions == 1 ? "1" : "2"), Qt::LeftButton);
      inside = false;
    });
    user.start();
    int loaded = ExecuteCmd("LOAD demo.abs");
    user.stop();
    EXPECT_EQ(questions, 1);
    QApplication::processEvents();
    EXPECT_TRUE(frame_->isVisible());
    if (retry) {
      EXPECT_EQ(loaded, 1);
      EXPECT_NE(Status(), "No Connection");
      // The link is back: no pane still says that it is being found again.
      for (int pane = 0; pane < SB_PANES; ++pane)
        EXPECT_NE(std::string(SB_GetPane(pane).text), "Resync") << pane;
      EXPECT_NE(Entry(frame_->menuBar()->actions(), "FENNICKA"), nullptr);
      for (const auto &[address, value] : image)
        ASSERT_EQ(Byte(address), value) << std::hex << address;
      EXPECT_FALSE(Painted("Assembly").empty());
    } else {
      EXPECT_NE(failure.find(": no target is connected: the link to the station on '" + relay->address +
                             "' was lost"),
                std::string::npos)
          << failure;
      // The next turn of the idle work disconnects.
      EXPECT_TRUE(WaitUntil(
          [&] {
            QApplication::processEvents();
            frame_->IdleTurn(0);
            return Status() == "No Connection";
          },
          20000));
      QApplication::processEvents();
      EXPECT_NE(Entry(frame_->menuBar()->actions(), "Tarsk"), nullptr);
      EXPECT_EQ(GetTheCpu(), nullptr);
      setenv("COMDEV", sim_->address.c_str(), 1);
      ASSERT_EQ(ExecuteCmd("SET kobrin"), 1);
      target_ = GetTheTarget();
      ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
      for (const auto &[address, value] : image)
        ASSERT_EQ(Byte(address), value) << std::hex << address;
    }
  }
}

// big.abs: 32 KB of constants in two sections behind a short loop, more than the 1,000 bytes from which a
// LOAD shows its progress; answers the bytes of the linker's S-records (empty when it could not be built).
std::map<uint32_t, uint8_t> BuildBigProgram(const fs::path &dir) {
  std::string source = "        XDEF  main\nCode:   SECTION\nmain:   LDX   #Table\n        LDY   #Table2\n"
                       "        BRA   main\nTData:  SECTION\nTable:\n";
  uint32_t seed = 7;
  for (int line = 0; line < 2048; ++line) {
    if (line == 1024) // a section holds at most 32 KB
      source += "TData2: SECTION\nTable2:\n";
    source += "        DC.B  ";
    for (int i = 0; i < 16; ++i) {
      seed = seed * 1103515245 + 12345;
      char byte[8];
      std::snprintf(byte, sizeof byte, "%s$%02X", i ? "," : "", seed >> 16 & 0xFF);
      source += byte;
    }
    source += "\n";
  }
  testsupport::WriteFile(dir / "big.asm", source);
  testsupport::WriteFile(dir / "big.prm",
                         "LINK big.abs\nNAMES big.o END\nSEGMENTS\n"
                         "  ROM = READ_ONLY 0x4000 TO 0xCFFF;\n  RAM = READ_WRITE 0x1000 TO 0x10FF;\n"
                         "END\nPLACEMENT\n  Code, TData, TData2, DEFAULT_ROM INTO ROM;\n"
                         "  DEFAULT_RAM INTO RAM;\nEND\nINIT main\nVECTOR 0 main\n");
  testsupport::RunOptions options;
  options.cwd = dir.string();
  auto assembled = testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "big.asm"}, options);
  EXPECT_EQ(assembled.status, 0) << assembled.out << assembled.err;
  auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {"big.prm"}, options);
  EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
  if (assembled.status != 0 || linked.status != 0)
    return {};
  return fixturefiles::SRecordBytes(testsupport::ReadFile(dir / "big.SX"));
}

// After the lost-link box, however it ended (Retry, Abort, or closed without an answer once the station
// answers again), SET and a LOAD of 32 KB write every byte, as headless: the progress display belongs to the
// main window, which it disables while it is open also when no window is active after the box, and keys
// typed meanwhile (a command's Return, into the window or the display) do not cancel the LOAD. A click on
// Cancel does, and the LOAD says so in the command window.
TEST_F(StationWindow, AfterTheLostLinkBoxALoadWritesEveryByte) {
  ShortLinkTimeout();
  const std::map<uint32_t, uint8_t> image = BuildBigProgram(dir_.path());
  ASSERT_GT(image.size(), 32768u);
  auto wrongBytes = [&] {
    size_t wrong = 0;
    for (const auto &[address, value] : image)
      wrong += Byte(address) != value;
    return wrong;
  };
  for (const char *answer : {"Retry", "Abort", "closed"}) {
    SCOPED_TRACE(answer);
    std::unique_ptr<harness::FaultRelay> relay = StallAtTheFirstWrite();
    ASSERT_EQ(ExecuteCmd("SET kobrin"), 1);
    ProgramDialogs dialogs;
    int questions = 0;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
      QWidget *modal = QApplication::activeModalWidget();
      if (auto *box = qobject_cast<QMessageBox *>(modal)) // why the LOAD failed, after Abort
        box->accept();
      if (!modal || !modal->findChild<QLabel *>("1019") || modal->property("answered").toBool())
        return;
      modal->setProperty("answered", true);
      ++questions;
      relay->Revive();
      if (answer == std::string("closed"))
        modal->close();
      else
        QTest::mouseClick(modal->findChild<QPushButton *>(answer == std::string("Retry") ? "1" : "2"),
                          Qt::LeftButton);
    });
    user.start();
    ExecuteCmd("LOAD demo.abs");
    user.stop();
    ASSERT_EQ(questions, 1);

    setenv("COMDEV", sim_->address.c_str(), 1);
    ASSERT_EQ(ExecuteCmd("SET kobrin"), 1);
    target_ = GetTheTarget();
    int typed = 0;
    bool disabled = true;
    QTimer typist;
    typist.setInterval(5);
    QObject::connect(&typist, &QTimer::timeout, [&] {
      DLG_Progress *progress = DLG_OpenProgress();
      if (!progress || !progress->Form())
        return;
      disabled = disabled && !frame_->isEnabled();
      for (QWidget *widget : {QApplication::focusWidget(), static_cast<QWidget *>(progress->Form())})
        if (widget)
          QTest::keyClick(widget, Qt::Key_Return);
      ++typed;
    });
    typist.start();
    EXPECT_EQ(ExecuteCmd("LOAD big.abs"), 1);
    typist.stop();
    EXPECT_GT(typed, 0);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(frame_->isEnabled());
    EXPECT_EQ(wrongBytes(), 0u) << "of " << image.size();
  }

  ProgramDialogs dialogs;
  QTimer user;
  user.setInterval(5);
  QObject::connect(&user, &QTimer::timeout, [&] {
    if (DLG_Progress *progress = DLG_OpenProgress(); progress && progress->Form() && progress->Position() > 0)
      QTest::mouseClick(progress->Form()->findChild<QPushButton *>("2"), Qt::LeftButton);
  });
  user.start();
  auto *command = static_cast<CTextView *>(ViewOf("Command"));
  ASSERT_NE(command, nullptr);
  command->setFocus();
  QTest::keyClicks(command, "LOAD big.abs");
  QTest::keyClick(command, Qt::Key_Return);
  user.stop();
  std::string shown;
  for (int row = 0; row < command->Store()->RowCount(); ++row)
    shown += command->Store()->RowText(row) + "\n";
  EXPECT_THAT(shown, testing::ContainsRegex("in>LOAD big.abs\nElf-Loader: loading cancelled after [0-9]+ of "
                                            "32778 bytes: the program in the target is incomplete\n"
                                            "Loading failed\n"));
}

// A LOAD typed into the command window that shows its progress gives the keyboard back to the command window
// when it ends: the next command typed there is taken, not lost in a window that the progress display
// disabled meanwhile.
TEST_F(StationWindow, AfterALargeLoadTheCommandWindowTakesTheNextCommand) {
  BuildBigProgram(dir_.path());
  ProgramDialogs dialogs;
  auto *command = static_cast<CTextView *>(ViewOf("Command"));
  ASSERT_NE(command, nullptr);
  auto rows = [command] {
    std::string text;
    for (int row = 0; row < command->Store()->RowCount(); ++row)
      text += command->Store()->RowText(row) + "\n";
    return text;
  };
  // The window takes lines once it shows its prompt.
  ASSERT_TRUE(WaitUntil([&] { return QApplication::processEvents(), rows().ends_with("in>\n"); }, 20000))
      << rows();
  command->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), command);
  bool shown = false;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    DLG_Progress *progress = DLG_OpenProgress();
    shown = shown || (progress && progress->Form());
  });
  watch.start();
  QTest::keyClicks(command, "LOAD big.abs");
  QTest::keyClick(command, Qt::Key_Return);
  ASSERT_TRUE(WaitUntil(
      [&] { return QApplication::processEvents(), rows().ends_with("in>LOAD big.abs\nin>\n"); }, 60000))
      << rows();
  watch.stop();
  ASSERT_TRUE(shown) << "the load showed no progress\n" << rows();
  QApplication::processEvents();
  QWidget *focus = QApplication::focusWidget();
  ASSERT_EQ(focus, command) << "the keyboard went to "
                            << (focus ? focus->metaObject()->className() : "nothing");
  QTest::keyClicks(focus, "E 2+3");
  QTest::keyClick(focus, Qt::Key_Return);
  EXPECT_THAT(rows(), testing::HasSubstr("in>LOAD big.abs\nin>E 2+3\n =5\n"));
}

// Component > Open... chosen with clicks while the program stands: the new memory window shows the values
// of the cells it shows at once, as the first one does, and not the marks of cells never read.
TEST_F(StationWindow, AMemoryWindowOpenedWhileStoppedReadsWhatItShows) {
  RunTo(at_["main"]);
  ProgramDialogs dialogs;
  EXPECT_TRUE(testsupport::WithModalDialog<QDialog>([](QDialog &dialog) { Pick(dialog, "Memory"); },
                                                    [&] {
                                                      EXPECT_TRUE(ClickMenu({"Component", "Open..."}));
                                                    }));
  QApplication::processEvents();
  ASSERT_NE(ViewOf("Memory:2"), nullptr);
  // Both windows start at address 0: the address, then each cell followed by its character.
  std::vector<std::string> expected{"0000"};
  for (uint32_t address = 0; address < 16; ++address) {
    char cell[8];
    std::snprintf(cell, sizeof cell, "%02X", Byte(address));
    expected.push_back(cell);
    uint32_t byte = Byte(address);
    expected.push_back(byte >= 32 && byte < 127 ? std::string(1, char(byte)) : ".");
  }
  for (const char *name : {"Memory:1", "Memory:2"}) {
    std::vector<std::string> painted = Painted(name);
    painted.resize(std::min(painted.size(), expected.size()));
    EXPECT_EQ(painted, expected) << name;
  }
}

// The trace window after the session found the station running and loaded its program again, as a user
// does who comes back to a station left running: the new connection records anew (it shows nothing that
// the analyzer recorded before it), and each LOAD puts a new cpu plug-in in place of the one that the
// analyzer had, and the window disassembles the frames recorded before the LOAD with the plug-in in use, as
// it does in a session that stopped after its load (the analyzer kept no plug-in, or the freed one, which
// painted garbage or ended the program). Set Target... and the windows are chosen with clicks, LOAD typed.
TEST_F(StationWindow, TheTraceWindowDisassemblesAfterALoad) {
  fs::copy_file(testsupport::BinPath("bus.wnd"), dir_ / "bus.wnd");
  RunTo(at_["main"]);
  ASSERT_EQ(ExecuteCmd("ARM"), 1);
  RunTo(at_["Delay"]);
  ASSERT_EQ(ExecuteCmd("G"), 1);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::processEvents(), target_->IsRunning(); }, 20000));
  ProgramDialogs dialogs;
  EXPECT_TRUE(testsupport::WithModalDialog<QDialog>([](QDialog &dialog) { Pick(dialog, "Kobrin"); },
                                                    [&] {
                                                      EXPECT_TRUE(ClickMenu({"Component", "Set Target..."}));
                                                    }));
  QApplication::processEvents();
  target_ = GetTheTarget();
  ASSERT_NE(target_, nullptr);
  RunTo(at_["main"]);
  ASSERT_EQ(ExecuteCmd("ARM"), 1);
  RunTo(at_["Delay"]);
  CTervalaView *command = ViewOf("Command");
  ASSERT_NE(command, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    command->setFocus();
    QTest::keyClicks(command, "LOAD demo.abs");
    QTest::keyClick(command, Qt::Key_Return);
    QApplication::processEvents();
    if (round == 0) {
      EXPECT_TRUE(testsupport::WithModalDialog<QDialog>([](QDialog &dialog) { Pick(dialog, "Bus"); },
                                                        [&] {
                                                          EXPECT_TRUE(ClickMenu({"Component", "Open..."}));
                                                        }));
      QApplication::processEvents();
    }
    ASSERT_NE(ViewOf("Trace"), nullptr);
    // The last frames: main's copy loop and its call of Delay, Delay's loop, each instruction at its first
    // fetch. The window reads the recorded frames in the idle work, which a busy machine may give its
    // turns late.
    std::vector<std::string> mnemonics;
    auto disassembled = [&] {
      QApplication::processEvents();
      frame_->IdleTurn(0);
      mnemonics.clear();
      for (const std::string &text : Painted("Trace")) {
        const std::string cell = text.substr(std::min(text.size(), text.find_first_not_of(' ')));
        for (const char *m :
             {"LDAA", "STAA", "BNE", "JSR", "DECB", "LDAB", "RTS", "INC", "BRA", "LDX", "LDY"})
          if (cell.starts_with(std::string(m) + " ") || cell == m)
            mnemonics.push_back(m);
      }
      return mnemonics.size() >= 4;
    };
    EXPECT_TRUE(WaitUntil(disassembled, 30000)) << testing::PrintToString(mnemonics);
  }
}

// The status bar's panes show their texts whole ("Disarmed", "Analyzing", the clock "8'000'000"), where
// widths counted in average characters of a proportional font cut them ("Disarm", "8'000'00").
TEST_F(StationWindow, TheStatusPanesShowTheirTextsWhole) {
  auto cut = [&] {
    std::vector<std::string> texts;
    for (QLabel *pane : frame_->statusBar()->findChildren<QLabel *>())
      if (pane->isVisible() && !pane->text().isEmpty() &&
          pane->fontMetrics().horizontalAdvance(pane->text()) >
              pane->contentsRect().width() - 2 * pane->margin())
        texts.push_back(pane->text().toStdString());
    return texts;
  };
  QApplication::processEvents();
  EXPECT_THAT(cut(), ::testing::IsEmpty());
  EXPECT_NE(Panes().find("[Disarmed]"), std::string::npos) << Panes();
  ASSERT_EQ(ExecuteCmd("ARM"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitUntil([&] { return QApplication::processEvents(), Status() == "RUNNING"; }, 20000));
  EXPECT_THAT(cut(), ::testing::IsEmpty());
  frame_->OnCommand(ID_RUN_HALT);
  ASSERT_TRUE(WaitForHalt());
}

// The icons a source view paints (the statement marks are 12-pixel squares).
class MarkIcons : public TextPainter {
public:
  void Fill(int, int, int, int, COLORREF) override {}
  void Text(int, int, const std::string &, COLORREF, COLORREF) override {}
  void Frame(int, int, int width, int height, COLORREF) override { count += width == 12 && height == 12; }
  void Line(int, int, int, int, COLORREF) override {}
  void Caret(int, int, int, int) override {}
  int count = 0;
};

// The statement at the program counter stays selected in the source windows through the lines that every
// stored layout holds and that a user types in the command window: MARKS switches the statement marks only,
// and only when their state changes; a background colour or a font changes how the text looks. A stored
// layout loaded again brings the windows back with the statement selected.
TEST_F(StationWindow, ThePcStatementStaysSelected) {
  RunTo(at_["main"]);
  ASSERT_EQ(ExecuteCmd("OPEN source 0 0 50 50"), 1);
  QApplication::processEvents();
  auto selected = [&](const char *name) {
    auto *view = static_cast<CTextView *>(ViewOf(name));
    return view ? view->SelectedText() : "no " + std::string(name);
  };
  auto marks = [&](const char *name) {
    MarkIcons icons;
    if (CTervalaView *view = ViewOf(name))
      view->OnDraw(icons, 0, view->height());
    return icons.count;
  };
  const std::string statement = selected("Source:2");
  ASSERT_TRUE(statement.starts_with("main:")) << statement;
  ASSERT_EQ(selected("Source:1"), statement);

  CTervalaView *command = ViewOf("Command");
  ASSERT_NE(command, nullptr);
  const struct {
    const char *line;
    bool marks; // of Source:2 afterwards
  } rows[] = {
      {"Source:2 < attributes MARKS off", false},
      {"Source:2 < attributes MARKS on", true},
      {"Source:2 < attributes MARKS on", true},
      {"Source:2 < attributes marks off", false},
      {"bckcolor 255", false},
      {"font 'Courier New' 12 BLUE", false},
      {"bckcolor WHITE", false},
      {"font 'Courier New' 9 BLACK", false},
  };
  for (const auto &row : rows) {
    command->setFocus();
    QTest::keyClicks(command, QString::fromLatin1(row.line));
    QTest::keyClick(command, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(selected("Source:2"), statement) << row.line;
    EXPECT_EQ(selected("Source:1"), statement) << row.line;
    EXPECT_EQ(marks("Source:2") > 0, row.marks) << row.line;
    EXPECT_EQ(marks("Source:1"), 0) << row.line;
  }

  const std::string layout = dir_.path() + "/two.tvl";
  ASSERT_TRUE(frame_->WriteLayout(layout.c_str(), true));
  ASSERT_NE(testsupport::ReadFile(layout).find("Source:2 < attributes MARKS off\n"), std::string::npos);
  ASSERT_TRUE(frame_->LoadLayoutFile(layout));
  QApplication::processEvents();
  EXPECT_EQ(selected("Source:1"), statement);
  EXPECT_EQ(selected("Source:2"), statement);
}

// The assembly window scrolled away from the program counter with clicks on its bar comes back from a stored
// layout with the line it showed at the top (its TOPPC attribute), and so do the lines that every stored
// layout holds after the windows' own: a background colour and a font change how the lines look, not which
// ones are shown. A line typed in the command window does the same.
TEST_F(StationWindow, AStoredLayoutKeepsTheAssemblyWindowsTopLine) {
  RunTo(at_["main"]);
  CTervalaView *view = ViewOf("Assembly");
  ASSERT_NE(view, nullptr);
  QScrollBar *bar = view->findChild<QScrollBar *>();
  ASSERT_TRUE(bar && bar->isVisible());
  auto top = [&] {
    std::vector<std::string> painted = Painted("Assembly");
    painted.resize(std::min<size_t>(painted.size(), 4));
    return painted;
  };
  const std::vector<std::string> atPc = top();
  ASSERT_EQ(atPc.size(), 4u);
  // Six lines down from the start-up code the window shows: past the program counter at main.
  for (int click = 0; click < 6; ++click)
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 4));
  QApplication::processEvents();
  const std::vector<std::string> scrolled = top();
  ASSERT_NE(scrolled, atPc);

  const std::string layout = dir_.path() + "/asm.tvl";
  ASSERT_TRUE(frame_->WriteLayout(layout.c_str(), true));
  ASSERT_NE(testsupport::ReadFile(layout).find(",TOPPC 0x"), std::string::npos);
  ASSERT_TRUE(frame_->LoadLayoutFile(layout));
  QApplication::processEvents();
  EXPECT_EQ(top(), scrolled);

  CTervalaView *command = ViewOf("Command");
  ASSERT_NE(command, nullptr);
  for (const char *line : {"bckcolor 255", "font 'Courier New' 12 BLUE"}) {
    command->setFocus();
    QTest::keyClicks(command, QString::fromLatin1(line));
    QTest::keyClick(command, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(top(), scrolled) << line;
  }
  // The window follows the program counter again when the program stops.
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  QApplication::processEvents();
  EXPECT_NE(top(), scrolled);
}

// The source window shows the comments of an assembler source in the comment colour only, whatever they
// hold: after ';' (also behind a statement) and on a line that begins with '*', where words such as if, for
// or int took the keyword colour, an apostrophe started a literal and a C comment opener a comment running
// over the next lines.
TEST_F(StationWindow, AssemblerCommentsAreShownInTheCommentColour) {
  // The example assembled and linked here with comments of its own: the listing that the window shows is
  // the one of this folder. Only comments change, so the code and its addresses stay.
  const std::string demo = std::string(FIXTURES_DIR) + "/work/demo/";
  for (const char *name : {"start.asm", "util.asm", "demo.prm"})
    fs::copy_file(demo + name, dir_ / name);
  std::vector<std::string> lines;
  {
    std::string text = testsupport::ReadFile(demo + "main.asm"), line;
    for (char c : text)
      if (c == '\n')
        lines.push_back(std::exchange(line, std::string()));
      else
        line += c;
  }
  ASSERT_GT(lines.size(), 5u);
  const std::string comments[] = {"; main: if the copy is done, while LDAA waits; don't stop",
                                  "* for every run: int return \"quoted\"", "; /* no C comment starts here"};
  std::copy(std::begin(comments), std::end(comments), lines.begin());
  ASSERT_EQ(lines[3], "        XDEF  main, Counter");
  const std::string trailing = " ; do it for the linker";
  lines[3] += trailing;
  std::string text;
  for (const std::string &line : lines)
    text += line + "\n";
  testsupport::WriteFile(dir_ / "main.asm", text);
  testsupport::RunOptions tools;
  tools.cwd = dir_.path();
  for (const char *key : {"GENPATH", "PXPATH", "OBJPATH", "ABSPATH", "TEXTPATH", "ERRORFILE"})
    tools.env[key] = std::nullopt;
  for (const auto &[tool, args] : {std::pair<const char *, std::vector<std::string>>{
                                       "acorla", {"-F2", "start.asm", "main.asm", "util.asm"}},
                                   {"linker", {"demo.prm"}}}) {
    testsupport::RunResult run = testsupport::RunProgram(testsupport::BinPath(tool), args, tools);
    ASSERT_EQ(run.status, 0) << tool << run.out << run.err;
  }
  ASSERT_EQ(ExecuteCmd("LOAD demo.abs"), 1);
  RunTo(at_["main"]);

  const PaintedTexts painted = PaintedWithColours("Source");
  // Each row's runs of one colour, in the order painted.
  std::map<int, std::vector<std::pair<std::string, COLORREF>>> rows;
  for (size_t i = 0; i < painted.texts.size(); ++i) {
    auto &row = rows[painted.points[i].y()];
    if (!row.empty() && row.back().second == painted.colours[i])
      row.back().first += painted.texts[i];
    else
      row.emplace_back(painted.texts[i], painted.colours[i]);
  }
  auto rowOf = [&](const std::string &what) {
    for (const auto &[y, runs] : rows) {
      std::string joined;
      for (const auto &run : runs)
        joined += run.first;
      if (joined.find(what) != std::string::npos)
        return runs;
    }
    ADD_FAILURE() << "no row " << what;
    return std::vector<std::pair<std::string, COLORREF>>{};
  };
  constexpr COLORREF kComment = 0x7F00;
  using Runs = std::vector<std::pair<std::string, COLORREF>>;
  for (const std::string &comment : comments)
    EXPECT_EQ(rowOf(comment), (Runs{{comment, kComment}}));
  const Runs xdef = rowOf("XDEF  main");
  ASSERT_FALSE(xdef.empty());
  EXPECT_EQ(xdef.back(), (std::pair<std::string, COLORREF>{trailing.substr(1), kComment}));
  EXPECT_NE(xdef.front().second, kComment);
  EXPECT_NE(rowOf("XREF  Greeting").front().second, kComment);
}

// The register window made small enough for both scroll bars and scrolled down and right with clicks on
// the bars' arrows: in the picture of the window, the corner between the bars is one colour at every step,
// no piece of a register scrolled under it.
TEST_F(StationWindow, TheRegisterWindowsCornerStaysBlankWhileItScrolls) {
  RunTo(at_["main"]);
  CTervalaView *view = ViewOf("Register");
  ASSERT_NE(view, nullptr);
  frame_->FrameOf(frame_->SessionContext()->This("Register"))->resize(170, 110);
  QApplication::processEvents();
  QScrollBar *vertical = nullptr, *horizontal = nullptr;
  for (QScrollBar *bar : view->findChildren<QScrollBar *>())
    (bar->orientation() == Qt::Vertical ? vertical : horizontal) = bar;
  ASSERT_TRUE(vertical && horizontal);
  ASSERT_TRUE(vertical->isVisible() && horizontal->isVisible());
  for (int step = 0; step <= 8; ++step) {
    QImage picture = view->grab().toImage();
    QRect corner(vertical->x(), horizontal->y(), vertical->width(), horizontal->height());
    ASSERT_TRUE(picture.rect().contains(corner));
    const QColor ground = picture.pixelColor(corner.topLeft());
    int others = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y)
      for (int x = corner.left(); x <= corner.right(); ++x)
        others += picture.pixelColor(x, y) != ground;
    EXPECT_EQ(others, 0) << "after " << step << " clicks on each bar";
    QTest::mouseClick(vertical, Qt::LeftButton, {}, QPoint(vertical->width() / 2, vertical->height() - 4));
    QTest::mouseClick(horizontal, Qt::LeftButton, {},
                      QPoint(horizontal->width() - 4, horizontal->height() / 2));
    QApplication::processEvents();
  }
  EXPECT_GT(vertical->value(), 0);
  EXPECT_GT(horizontal->value(), 0);
}

// The guide's C program compiled by sdcc, on a FENNICKA with the Pindar MCU 0xC20: at each stop the source
// window selects the C statement of the program counter, Single Step goes on by C statement, and the
// procedure window shows the C call chain with the parameters' values, one of them made of two registers.
// A SOLVO whose probe holds a Pindar MCU, with the Pindar's counting loop loaded: its hardware breakpoint
// module watches for a Corla only, so it has no watchpoints.
// A banked Corla program (acorla -Mb) whose far code in page 0x30 is entered by CALL and calls a routine of
// its own page by JSR; the page window is named by the startup command file, which plays when the target
// connects, before the LOAD.
class BankedWindow : public StationWindow {
protected:
  std::string Program() override {
    testsupport::WriteFile(dir_ / "banked.asm", "        XDEF  _Startup\n"
                                                "Code:   SECTION\n"
                                                "_Startup:\n"
                                                "        LDS   #$10FF\n"
                                                "Again:  CALL  Far,PAGE(Far)\n"
                                                "Done:   BRA   Again\n"
                                                "Paged:  SECTION\n"
                                                "Far:    LDAA  #$5A\n"
                                                "        JSR   Near\n"
                                                "Back:   RTC\n"
                                                "Near:   LDAB  #$A5\n"
                                                "        RTS\n");
    testsupport::WriteFile(dir_ / "banked.prm",
                           "LINK banked.abs\nNAMES banked.o END\nSEGMENTS\n"
                           "  ROM = READ_ONLY  0xC000 TO 0xCFFF;\n  PG  = READ_ONLY  0x308000 TO 0x30BFFF;\n"
                           "  RAM = READ_WRITE 0x1000 TO 0x10FF;\nEND\n"
                           "PLACEMENT Paged INTO PG; DEFAULT_ROM INTO ROM; DEFAULT_RAM INTO RAM; END\n"
                           "VECTOR 0 _Startup\n");
    testsupport::WriteFile(dir_ / "startup.cmd", "BankWindow 0x8000 0xBFFF 0x30\n");
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    auto assembled =
        testsupport::RunProgram(testsupport::BinPath("acorla"), {"-F2", "-Mb", "banked.asm"}, options);
    EXPECT_EQ(assembled.status, 0) << assembled.out << assembled.err;
    auto linked = testsupport::RunProgram(testsupport::BinPath("linker"), {"banked.prm"}, options);
    EXPECT_EQ(linked.status, 0) << linked.out << linked.err;
    return assembled.status == 0 && linked.status == 0 ? "banked.abs" : "";
  }
};

// Stopped in far code, the procedure window names the label that called it by CALL from unpaged code (the
// page byte lies on the stack before the return address), and in the routine that far code called by JSR
// in its own page, both callers. A caller is the label that holds the call, not the one that its return
// address starts (Done after Again's CALL, Back after Far's JSR); a double click on a caller's line shows
// its call in the assembly window, whose heading names the same label.
TEST_F(BankedWindow, TheCallChainGoesBackThroughCall) {
  RunTo(0x308000);
  QApplication::processEvents();
  EXPECT_EQ(Painted("Procedure"), (std::vector<std::string>{"Far ()", "Again ()"}));
  RunTo(0x308006);
  QApplication::processEvents();
  PaintedTexts chain = PaintedWithColours("Procedure");
  EXPECT_EQ(chain.texts, (std::vector<std::string>{"Near ()", "Far ()", "Again ()"}));
  CTervalaView *view = ViewOf("Procedure");
  ASSERT_NE(view, nullptr);
  for (size_t level : {2u, 1u}) {
    ASSERT_GT(chain.points.size(), level);
    view->LButtonDblClk(chain.points[level].x() + 4, chain.points[level].y() + 4);
    QApplication::processEvents();
    EXPECT_EQ(AssemblyHeading(), level == 2 ? "Again" : "Far");
  }
}

// A memory cell of a page past the end of the page window (0x31C000: the window ends at 0xBFFF) holds
// nothing: a value typed into it is refused in a box with the message that WB gives, and the cell shows that
// it holds nothing again, not the typed value. FILL there is refused as WB is, and writes nothing.
TEST_F(BankedWindow, AMemoryCellPastThePageWindowRefusesTheWrite) {
  QWidget *view = nullptr;
  std::string address;
  QLineEdit *editor = EditFirstMemoryCell(0x31C000, view, address);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), "--");
  EXPECT_EQ(TypeIntoCell(editor, "12"), "ERROR: Error while writing memory at 31C000: no memory there");
  EXPECT_EQ(editor->text().toStdString(), "--");
  EXPECT_EQ(FirstCellShown(address), "--");

  const uint32_t last = Byte(0x30BFFF);
  testing::internal::CaptureStdout();
  ExecuteCmd("Memory < FILL 0x30BFFE..0x30C001 0x77");
  CL_FlushOutput();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error while writing memory at 30C000: no memory there\n");
  EXPECT_EQ(Byte(0x30BFFF), last);
}

// Right after a LOAD the program stands at its entry, which nothing called: the procedure window shows that
// procedure alone, whatever the stack holds from the run before (here the return information of Far's CALL
// and of Near's JSR).
TEST_F(BankedWindow, AfterALoadTheChainIsTheEntryAlone) {
  RunTo(0x308006);
  ASSERT_EQ(ExecuteCmd("LOAD banked.abs"), 1);
  QApplication::processEvents();
  EXPECT_EQ(Painted("Procedure"), (std::vector<std::string>{"_Startup ()"}));
}

class SolvoPindarWindow : public StationWindow {
protected:
  std::vector<std::string> StationOptions() const override { return {"--modifier", "2", "--probe", "0xC20"}; }
  const char *Mcu() const override { return "0xC20"; }
  std::string Program() override {
    fs::copy_file(testsupport::BinPath("pindar.cpu"), dir_ / "pindar.cpu");
    fs::create_directory(dir_ / "MEM");
    fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_.path() + "/MEM/00C20V00.MEM");
    std::string failed = programs::Build(dir_.path(), "pcount", "apindar");
    EXPECT_EQ(failed, "");
    return failed.empty() ? "pcount.abs" : "";
  }
};

// Run > Watchpoints... there: Add says at once, in a box, that the target has no watchpoints, and adds
// nothing, instead of taking the point without a word for the next run to refuse.
TEST_F(SolvoPindarWindow, TheWatchpointDialogSaysThatTheTargetHasNone) {
  AsOnADisplay display;
  std::vector<std::string> said;
  WithDialog(ID_WATCHPOINTS, [&](DLG_ControlPoint &dialog) {
    dialog.address->setText("100");
    emit dialog.address->textEdited(dialog.address->text());
    EXPECT_TRUE(testsupport::WithModalDialog<QMessageBox>(
        [&](QMessageBox &box) {
          said.push_back(box.windowTitle().toStdString() + ": " + box.text().toStdString());
          box.accept();
        },
        [&] { dialog.add->click(); }));
    EXPECT_EQ(dialog.list->count(), 0);
    dialog.cancel->click();
  });
  EXPECT_EQ(said, std::vector<std::string>{"ERROR: Watchpoints are not available on this target interface!"});
  EXPECT_TRUE(GetTheControlPointList()->Watchpoints().empty());
}

class CProgramWindow : public StationWindow {
protected:
  void SetUp() override {
    if (guide::FindOnPath("sdcc").empty())
      GTEST_SKIP() << "sdcc is not installed: the C program cannot be compiled";
    StationWindow::SetUp();
  }
  std::vector<std::string> StationOptions() const override {
    return {"--modifier", "16", "--probe", "0xC20"};
  }
  const char *Mcu() const override { return "0xC20"; }
  std::string Program() override {
    std::string text = testsupport::ReadFile(std::string(DOCS_DIR) + "/c-programs.md");
    std::string program = guide::FileBlock(text, "shapes.c");
    return program.empty() ? "" : Compile(program, "shapes");
  }
  // The C source compiled by the guide's sdcc line as `name`.c, with the plug-in and the MEM file beside it:
  // the ELF file's name, empty when it could not be compiled.
  std::string Compile(const std::string &source, const std::string &name) {
    fs::copy_file(testsupport::BinPath("pindar.cpu"), dir_ / "pindar.cpu");
    fs::create_directory(dir_ / "MEM");
    fs::copy_file(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM", dir_.path() + "/MEM/00C20V00.MEM");
    testsupport::WriteFile(dir_ / (name + ".c"), source);
    std::string line = guide::kCompileElf;
    line.replace(line.rfind("shapes.c"), std::string("shapes.c").size(), name + ".c");
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    auto run = testsupport::RunProgram("/bin/sh", {"-c", line}, options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.status == 0 ? name + ".elf" : "";
  }
  // The statement the source window selects.
  std::string SelectedStatement() {
    QApplication::processEvents();
    auto *view = static_cast<CTextView *>(ViewOf("Source"));
    return view ? view->SelectedText() : "no source window";
  }
  // Runs to a breakpoint at the procedure (or at one of its statements, name{n}).
  void RunToProcedure(const char *name) {
    ASSERT_EQ(ExecuteCmd((std::string("BS ") + name).c_str()), 1);
    frame_->OnCommand(ID_RUN_START);
    ASSERT_TRUE(WaitForHalt());
    ASSERT_EQ(ExecuteCmd("BC *"), 1);
  }
};

TEST_F(CProgramWindow, SourceLinesStepsAndTheCallChainOfAnSdccProgram) {
  // main{n} counts the rows of main's line table: its heading's row and its first statement's share main's
  // first instruction, so main{1} is the first statement and main{2} the second.
  RunToProcedure("main{1}");
  EXPECT_EQ(SelectedStatement(), "  S.id = 7;");
  RunToProcedure("main{2}");
  EXPECT_EQ(SelectedStatement(), "  S.pt[0].k = 1;");
  // square's first instruction carries the rows of its heading and of its first statement: the later wins.
  RunToProcedure("square");
  EXPECT_EQ(SelectedStatement(), "  int r = v * v;");
  QApplication::processEvents();
  EXPECT_EQ(Painted("Procedure"), (std::vector<std::string>{"square (v=44)", "main ()"}));
  // The data window shows the module's variables: the char array as its text.
  const std::vector<std::string> data = Painted("Data");
  EXPECT_THAT(data, testing::Contains("\"square\""));
  EXPECT_THAT(data, testing::Contains("array[8] of unsigned char"));
  // return r has no code of its own (r is already in X:A): its row shares the address of the closing brace.
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  EXPECT_EQ(SelectedStatement(), "}");
  // Back in main, the rest of the loop's body runs; the next statement is the loop's increment, the second
  // piece of code of the for line (sdcc gives no columns): the line alone is selected.
  frame_->OnCommand(ID_RUN_SINGLESTEP);
  EXPECT_EQ(SelectedStatement(), "  for (i = 0; i < 3; i++)");
  RunToProcedure("add{1}");
  EXPECT_EQ(SelectedStatement(), "  long s = 0;");
  QApplication::processEvents();
  EXPECT_EQ(Painted("Procedure"), (std::vector<std::string>{"add (q=0xa2, n)", "main ()"}));
  EXPECT_TRUE(frame_->grab().save(QString::fromStdString(Screenshots() + "/station_c_program.png")));
}

// sum.c (sum(4) calls itself down to sum(0)) compiled by sdcc: Step Over and Step Out of the Run menu, by C
// statement, stay in the frame they started from, whatever the deeper levels of the recursion do at the
// same addresses. Each stop shows its level in the procedure window (its length, and the n of the innermost
// call, which counts down as the calls go deeper) with the stack pointer that level had; a breakpoint inside
// the call still stops Step Over there. sdcc keeps n in A: A holds the innermost call's n, and what it held
// in a caller is nowhere, so the callers' lines name n without a value.
class RecursiveCWindow : public CProgramWindow {
protected:
  std::string Program() override {
    return Compile(testsupport::ReadFile(std::string(PROGRAMS_DIR) + "/sum.c"), "sum");
  }
  static constexpr int kSp = 4; // the Pindar plug-in's number of SP
  // The procedure window's chain: how many lines, and the innermost.
  std::pair<size_t, std::string> Level() {
    std::vector<std::string> chain = Painted("Procedure");
    return {chain.size(), chain.empty() ? "" : chain.front()};
  }
  const std::pair<size_t, std::string> level1{2, "sum (n=4)"}, level2{3, "sum (n=3)"};
};

TEST_F(RecursiveCWindow, StepOverAndStepOutStayInTheirFrames) {
  // The statement with the recursive call (sum{4}) at the second level: Step Over returns there once the
  // call of the third level has returned.
  ASSERT_EQ(ExecuteCmd("BS sum{4}"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(SelectedStatement(), "  r = sum(n - 1);");
  EXPECT_EQ(Level(), level2);
  EXPECT_EQ(Painted("Procedure"), (std::vector<std::string>{"sum (n=3)", "sum (n)", "main ()"}));
  const uint32_t sp2 = Register(kSp);
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  frame_->OnCommand(ID_RUN_STEPOVER);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(SelectedStatement(), "  return r + n;");
  EXPECT_EQ(Level(), level2);
  EXPECT_EQ(Register(kSp), sp2);
  EXPECT_EQ(Status(), "STOPPED");

  // Again from the start: at the first level, Step Over stops at the breakpoint left at the call, one level
  // deeper; Step Out from there (before its own call) returns to the first level after its call.
  ASSERT_EQ(ExecuteCmd("LOAD sum.elf"), 1);
  ASSERT_EQ(ExecuteCmd("BS sum{4}"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(Level(), level1);
  const uint32_t sp1 = Register(kSp);
  frame_->OnCommand(ID_RUN_STEPOVER);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(SelectedStatement(), "  r = sum(n - 1);");
  EXPECT_EQ(Level(), level2);
  EXPECT_EQ(Status(), "Breakpoint");
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  frame_->OnCommand(ID_RUN_STEPOUT);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(SelectedStatement(), "  return r + n;");
  EXPECT_EQ(Level(), level1);
  EXPECT_EQ(Register(kSp), sp1);

  // A breakpoint at the return address, inside a statement: the first return there, from the innermost
  // call into the level above it, stops Step Over of the first level's call at that breakpoint.
  ASSERT_EQ(ExecuteCmd("LOAD sum.elf"), 1);
  ASSERT_EQ(ExecuteCmd("BS sum{4}"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  uint32_t back = PC();
  while (Byte(back) != 0xCD && back < PC() + 8) // JSR
    ++back;
  back += 3;
  char line[32];
  std::snprintf(line, sizeof line, "BS 0x%X", back);
  ASSERT_EQ(ExecuteCmd(line), 1);
  frame_->OnCommand(ID_RUN_STEPOVER);
  ASSERT_TRUE(WaitForHalt());
  EXPECT_EQ(PC(), back);
  EXPECT_EQ(Level().first, 5u); // sum(1) called sum(0) (A, where n was, holds the result there)
  EXPECT_EQ(Status(), "Breakpoint");
}

// A parameter's value changed in another window shows in the procedure window at once, as in the window
// that changed it: n written through the data window (sdcc keeps it in A), then A set by RS, which the data
// window shows as well.
TEST_F(RecursiveCWindow, TheProcedureWindowShowsAValueChangedElsewhere) {
  ASSERT_EQ(ExecuteCmd("BS sum{4}"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  ASSERT_EQ(Level(), level1);
  ASSERT_EQ(ExecuteCmd("Data < ATTRIBUTES SCOPE LOCAL"), 1);
  QApplication::processEvents();
  auto *view = static_cast<CDatawinView *>(ViewOf("Data"));
  ASSERT_NE(view, nullptr);
  DataModel *data = view->Data();
  int index = 0;
  for (ListNode *n = data->First(); n && n->name != "n"; n = n->next)
    ++index;
  ASSERT_LT(index, data->Count()) << "no line n in the data window";
  ASSERT_EQ(data->WriteValue(nullptr, "9", index, 0, 0, 0), 1);
  EXPECT_EQ(Level(), (std::pair<size_t, std::string>{2, "sum (n=9)"}));
  ASSERT_EQ(ExecuteCmd("RS A=7"), 1);
  EXPECT_EQ(Level(), (std::pair<size_t, std::string>{2, "sum (n=7)"}));
  // The data window, too, takes the register's new value and draws it again, marked as changed, as after a
  // memory write (a register window's edit broadcasts the same as RS).
  QApplication::processEvents();
  PaintCounter paints(view);
  ASSERT_EQ(ExecuteCmd("RS A=5"), 1);
  QApplication::processEvents();
  EXPECT_GT(paints.count, 0) << "the data window was not drawn again";
  PaintedTexts painted = PaintedWithColours("Data");
  auto shown = std::find(painted.texts.begin(), painted.texts.end(), "n");
  ASSERT_TRUE(shown != painted.texts.end() && shown + 1 != painted.texts.end())
      << "no line n in the data window";
  size_t value = static_cast<size_t>(shown - painted.texts.begin()) + 1;
  EXPECT_EQ(painted.texts[value], "5");
  EXPECT_EQ(painted.colours[value], DataModel::kChangedColour);
}

// Generated C programs on the Pindar MCU 0xC20, stopped in done(): the data window shows each char array as
// text that C reads back as the array's bytes (a hexadecimal digit after a hexadecimal escape begins a
// literal of its own), and, zoomed into each structure, every bit field as the program assigned it; a value
// written into a member through the data window changes that member alone.
class GeneratedCWindow : public StationWindow {
protected:
  void SetUp() override {
    if (guide::FindOnPath("sdcc").empty())
      GTEST_SKIP() << "sdcc is not installed: the C programs cannot be compiled";
    StationWindow::SetUp();
  }
  std::vector<std::string> StationOptions() const override {
    return {"--modifier", "16", "--probe", "0xC20"};
  }
  const char *Mcu() const override { return "0xC20"; }
  std::string Program() override {
    PindarFolder(testsupport::ReadFile(std::string(EXAMPLES_DIR) + "/pindar/00C20V00.MEM"));
    return Compile(cvalues::Generated::Make(kSeeds[0])) ? "c.elf" : "";
  }
  // The Pindar's plug-in and the MCU's personality file in the debugger's folder.
  void PindarFolder(const std::string &personality) {
    fs::copy_file(testsupport::BinPath("pindar.cpu"), dir_ / "pindar.cpu");
    fs::create_directory(dir_ / "MEM");
    testsupport::WriteFile(dir_ / "MEM/00C20V00.MEM", personality);
  }
  bool Compile(const cvalues::Generated &g) {
    testsupport::WriteFile(dir_ / "c.c", g.Source());
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    auto run =
        testsupport::RunProgram("/bin/sh",
                                {"-c", "sdcc -mhc08 --debug --out-fmt-elf --code-loc 0xE000 --data-loc 0x80 "
                                       "--stack-loc 0xFF --xram-loc 0xA0 c.c"},
                                options);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    return run.status == 0;
  }
  // The value the data window paints after the name (the text drawn next to it).
  std::string ValueOf(const std::string &name) {
    std::vector<std::string> painted = Painted("Data");
    auto at = std::find(painted.begin(), painted.end(), name);
    return at != painted.end() && at + 1 != painted.end() ? *(at + 1) : "no line " + name;
  }
  static constexpr uint32_t kSeeds[] = {21, 22, 23};

  // Writes a new value into each member of the structure the data window is zoomed into, one after the
  // other, and checks what every member shows after each write.
  void WriteEachMember(const std::vector<cvalues::Member> &members) {
    auto *view = static_cast<CDatawinView *>(ViewOf("Data"));
    ASSERT_NE(view, nullptr);
    DataModel *data = view->Data();
    std::vector<int32_t> shown;
    for (const cvalues::Member &member : members)
      shown.push_back(member.Shown());
    for (size_t m = 0; m < members.size(); ++m) {
      // The next value the member holds: its field's bits, or its type's range, wrapping around.
      const cvalues::Member &member = members[m];
      int32_t next = member.width            ? int32_t((uint32_t(shown[m]) + 1) & ((1u << member.width) - 1))
                     : member.type[0] == 's' ? int32_t(int8_t(shown[m] + 1))
                                             : (shown[m] + 1) & 0xFF;
      int index = 0;
      for (ListNode *n = data->First(); n && n->name != 'f' + std::to_string(m); n = n->next)
        ++index;
      ASSERT_EQ(data->WriteValue(nullptr, std::to_string(next).c_str(), index, 0, 0, 0), 1) << "f" << m;
      shown[m] = next;
      for (size_t k = 0; k < members.size(); ++k) {
        std::string text = ValueOf('f' + std::to_string(k));
        std::smatch number;
        EXPECT_TRUE(std::regex_search(text, number, std::regex("(-?[0-9]+)$")) &&
                    number[1] == std::to_string(shown[k]))
            << "after f" << m << " = " << next << ", f" << k << " shows " << text << ", not " << shown[k];
      }
    }
  }
};

TEST_F(GeneratedCWindow, TheDataWindowShowsWhatTheProgramAssigned) {
  for (uint32_t seed : cvalues::Seeds({std::begin(kSeeds), std::end(kSeeds)})) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    cvalues::Generated g = cvalues::Generated::Make(seed);
    ASSERT_TRUE(Compile(g)) << g.Source();
    ASSERT_EQ(ExecuteCmd("LOAD c.elf"), 1);
    ASSERT_EQ(ExecuteCmd("BS done"), 1);
    frame_->OnCommand(ID_RUN_START);
    ASSERT_TRUE(WaitForHalt());
    ASSERT_EQ(ExecuteCmd("BC *"), 1);
    QApplication::processEvents();
    for (size_t a = 0; a < g.arrays.size(); ++a) {
      std::string shown = ValueOf("a" + std::to_string(a));
      EXPECT_EQ(cvalues::ReadLiterals(shown), g.arrays[a]) << shown << "\n" << g.Source();
    }
    for (size_t r = 0; r < g.records.size(); ++r) {
      ASSERT_EQ(ExecuteCmd(("Data < ZOOM &R" + std::to_string(r) + " in").c_str()), 1);
      QApplication::processEvents();
      for (size_t m = 0; m < g.records[r].size(); ++m) {
        // The number at the end of the text ("'A' 65" for a printable unsigned char).
        std::string shown = ValueOf('f' + std::to_string(m));
        std::smatch number;
        EXPECT_TRUE(std::regex_search(shown, number, std::regex("(-?[0-9]+)$")) &&
                    number[1] == std::to_string(g.records[r][m].Shown()))
            << "R" << r << ".f" << m << " shows " << shown << ", assigned " << g.records[r][m].value << "\n"
            << g.Source();
      }
      // Each member written in turn through the data window changes its own value only.
      if (r == 0)
        WriteEachMember(g.records[0]);
      ASSERT_EQ(ExecuteCmd("Data < ZOOM out"), 1);
    }
  }
}

// A program over every type (cvalues::Typed) on the Pindar: the data window in local scope shows, in each
// block of blk(), the v declared there and not the ones it hides; the procedure window shows a frame for
// each call of the recursion, and the data window each frame's own locals; the data window shows a long
// long with its value and takes a float as it is typed.
class TypedCWindow : public GeneratedCWindow {
protected:
  void SetUp() override {
    if (guide::FindOnPath("readelf").empty())
      GTEST_SKIP() << "readelf is not installed: the lines of the blocks have no addresses";
    // A program with two blocks in blk(), a recursion and a long long.
    for (uint32_t seed = 40; program_.shadows.size() < 2 || program_.depth < 2; ++seed)
      program_ = cvalues::Typed::Make(seed);
    GeneratedCWindow::SetUp();
  }
  std::string Program() override {
    PindarFolder(cvalues::kTypedPersonality);
    testsupport::WriteFile(dir_ / "c.c", program_.Source());
    testsupport::WriteFile(dir_ / "d.c", program_.OtherSource());
    testsupport::RunOptions options;
    options.cwd = dir_.path();
    for (const std::string &line : cvalues::TypedCompileLines(false)) {
      auto run = testsupport::RunProgram("/bin/sh", {"-c", line}, options);
      EXPECT_EQ(run.status, 0) << line << run.out << run.err;
      if (run.status != 0)
        return "";
    }
    decoded_ =
        testsupport::RunProgram(guide::FindOnPath("readelf"), {"--debug-dump=decodedline", "c.elf"}, options)
            .out;
    return "c.elf";
  }
  // The lines of the data window as name and value (the number at its end: "'A' 65" is 65).
  std::vector<std::pair<std::string, std::string>> Rows(const char *window) {
    QApplication::processEvents();
    auto *view = static_cast<CDatawinView *>(ViewOf(window));
    std::vector<std::pair<std::string, std::string>> rows;
    if (!view)
      return rows;
    for (ListNode *n = view->Data()->First(); n; n = n->next) {
      std::string value = static_cast<DataLine *>(n)->value;
      std::smatch number;
      if (std::regex_search(value, number, std::regex("(-?[0-9][0-9.e+-]*)$")))
        value = number[1];
      rows.push_back({n->name, value});
    }
    return rows;
  }
  cvalues::Typed program_;
  std::string decoded_;
};

TEST_F(TypedCWindow, BlocksFramesLongLongsAndFloatsInTheWindows) {
  ASSERT_EQ(ExecuteCmd("Data < ATTRIBUTES SCOPE local"), 1);
  // In each block, innermost first: the v of that block alone, and w of the procedure's level.
  std::vector<int> lines = program_.BlockStopLines();
  for (size_t stop = 0; stop < lines.size(); ++stop) {
    SCOPED_TRACE("stop at line " + std::to_string(lines[stop]));
    uint32_t address = cvalues::LineAddress(decoded_, lines[stop]);
    ASSERT_NE(address, 0u) << decoded_;
    RunTo(address);
    size_t level = program_.shadows.size() - 1 - stop;
    EXPECT_EQ(Rows("Data"), (std::vector<std::pair<std::string, std::string>>{
                                {"v", program_.shadows[level].Shown()}, {"w", program_.other.Shown()}}))
        << program_.Source();
  }

  // The recursion at its deepest call: one line a frame, n of each in its own; each frame's twice.
  ASSERT_EQ(ExecuteCmd("BS deep"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  std::vector<std::string> chain = Painted("Procedure");
  ASSERT_EQ(chain.size(), size_t(program_.depth) + 3) << testing::PrintToString(chain);
  EXPECT_EQ(chain.front(), "deep ()");
  EXPECT_EQ(chain.back(), "main ()");
  for (int level = 1; level <= program_.depth + 1; ++level) {
    int n = level - 1;
    EXPECT_THAT(chain[size_t(level)],
                testing::MatchesRegex("rec \\(one(=1)?, n=" + std::to_string(n) + "\\)"));
    ASSERT_EQ(ExecuteCmd(("Data<SPROC " + std::to_string(level)).c_str()), 1);
    // one is passed in A, which holds a value in the innermost call alone.
    auto rows = Rows("Data");
    ASSERT_EQ(rows.size(), 3u) << "frame " << level;
    EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"n", std::to_string(n)})) << "frame " << level;
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"twice", std::to_string(2 * n)}))
        << "frame " << level;
  }

  // At done, in global scope: every scalar with its value, a long long whole; a float written as typed.
  ASSERT_EQ(ExecuteCmd("BS done"), 1);
  frame_->OnCommand(ID_RUN_START);
  ASSERT_TRUE(WaitForHalt());
  ASSERT_EQ(ExecuteCmd("BC *"), 1);
  ASSERT_EQ(ExecuteCmd("Data < ATTRIBUTES SCOPE global"), 1);
  ASSERT_EQ(ExecuteCmd("Data < SMOD c.c"), 1);
  auto rows = Rows("Data");
  for (size_t k = 0; k < program_.scalars.size(); ++k) {
    std::string name = "g" + std::to_string(k);
    auto at = std::find_if(rows.begin(), rows.end(), [&](const auto &row) { return row.first == name; });
    ASSERT_NE(at, rows.end()) << name;
    EXPECT_EQ(at->second, program_.scalars[k].Shown()) << name << " " << program_.scalars[k].Type().name;
  }
  auto *view = static_cast<CDatawinView *>(ViewOf("Data"));
  ASSERT_NE(view, nullptr);
  DataModel *data = view->Data();
  int index = 0;
  ListNode *line = data->First();
  for (; line && line->name != "f0"; line = line->next)
    ++index;
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(data->WriteValue(nullptr, "2.75", index, 0, 0, 0), 1);
  EXPECT_EQ(Rows("Data")[size_t(index)], (std::pair<std::string, std::string>{"f0", "2.75"}));
  Address f0{};
  ASSERT_TRUE(static_cast<DataLine *>(line)->item->GetAddress(&f0));
  EXPECT_EQ(Byte(f0.address) << 24 | Byte(f0.address + 1) << 16 | Byte(f0.address + 2) << 8 |
                Byte(f0.address + 3),
            0x40300000u); // 2.75 in IEEE single
  // An expression whose value is floating is written as such; text that is neither says why.
  ASSERT_EQ(data->WriteValue(nullptr, "f0 * 4", index, 0, 0, 0), 1);
  EXPECT_EQ(Rows("Data")[size_t(index)].second, "11");
  data->writeError.clear();
  EXPECT_EQ(data->WriteValue(nullptr, "2.75x", index, 0, 0, 0), 0);
  EXPECT_EQ(data->writeError, "Not written: Syntax error");
  EXPECT_EQ(Rows("Data")[size_t(index)].second, "11");
}

} // namespace
