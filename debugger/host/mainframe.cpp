#include "debugger/host/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdforward.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/helpids.h"
#include "debugger/base/layoutlines.h"
#include "debugger/base/statusbar.h"
#include "debugger/base/symbols.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/childframe.h"
#include "debugger/host/loaddialog.h"
#include "debugger/windows/common/tervalaview.h"
#include "platform/system.h"

namespace {

CMainFrame *gMainFrame = nullptr;

// Return or Enter that the font chooser leaves unanswered (typed in its edits) answers the dialog around it,
// as OK.
class ReturnIsOk : public QObject {
public:
  explicit ReturnIsOk(QDialog *dialog) : QObject(dialog), dialog_(dialog) {}
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
      return false;
    dialog_->accept();
    return true;
  }

private:
  QDialog *dialog_;
};

void DestroyWindowHook(Component *component) {
  if (gMainFrame)
    gMainFrame->DestroyWindowOf(component);
}

QString Q(const std::string &text) { return QString::fromStdString(text); }

// The toolbar's pictures, from the style's standard set.
QIcon ToolbarIcon(uint32_t id) {
  struct Row {
    uint32_t id;
    QStyle::StandardPixmap pixmap;
  };
  static constexpr Row kIcons[] = {
      {ID_FILE_NEW, QStyle::SP_FileIcon},
      {ID_FILE_OPEN, QStyle::SP_DialogOpenButton},
      {ID_SAVE_PROJECT, QStyle::SP_DialogSaveButton},
      {ID_EDIT_CUT, QStyle::SP_TrashIcon},
      {ID_EDIT_COPY, QStyle::SP_FileDialogNewFolder},
      {ID_EDIT_PASTE, QStyle::SP_FileDialogContentsView},
      {ID_APP_ABOUT, QStyle::SP_MessageBoxInformation},
      {ID_CONTEXT_HELP, QStyle::SP_TitleBarContextHelpButton},
      {ID_RUN_START, QStyle::SP_MediaPlay},
      {ID_RUN_SINGLESTEP, QStyle::SP_ArrowDown},
      {ID_RUN_STEPOVER, QStyle::SP_ArrowForward},
      {ID_RUN_STEPOUT, QStyle::SP_ArrowUp},
      {ID_RUN_ASMSTEP, QStyle::SP_MediaSeekForward},
      {ID_RUN_HALT, QStyle::SP_MediaPause},
      {ID_TARGET_RESET, QStyle::SP_BrowserReload},
  };
  for (const Row &row : kIcons)
    if (row.id == id)
      return QApplication::style()->standardIcon(row.pixmap);
  return QIcon();
}

} // namespace

// The status bar's eight panes as the base library's model drives them: pane 0 the message pane, the
// others status items handed out from the right.
class HostStatusBar : public SB_StatusBar {
public:
  explicit HostStatusBar(QStatusBar *bar) : bar_(bar) {
    for (int pane = 0; pane < SB_PANES; ++pane) {
      auto *label = new QLabel;
      if (pane == 0)
        bar->addWidget(label, 1);
      else
        bar->addPermanentWidget(label);
      label->setVisible(pane == 0);
      labels_.push_back(label);
    }
    labels_[0]->setText(QStringLiteral("For Help, press F1"));
  }
  int AverageCharWidth() override { return bar_->fontMetrics().averageCharWidth(); }
  void SetPaneInfo(int pane, int32_t, uint32_t style, int width) override {
    if (pane < 0 || pane >= SB_PANES)
      return;
    QLabel *label = labels_[static_cast<size_t>(pane)];
    label->setFrameStyle(style & SB_STYLE_NOBORDERS ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
    label->setEnabled(!(style & SB_STYLE_DISABLED));
    if (pane > 0) {
      widths_[static_cast<size_t>(pane)] = std::max(0, width);
      Fit(pane);
      label->setVisible(width > 0);
    }
  }
  void SetPaneText(int pane, const std::string &text, bool redraw) override {
    if (pane < 0 || pane >= SB_PANES)
      return;
    QLabel *label = labels_[static_cast<size_t>(pane)];
    label->setText(QString::fromStdString(text));
    // A menu's hint left in the bar (the menu closed by its command) would hide the new state; while a
    // menu is open its hint stays.
    if (!QApplication::activePopupWidget())
      bar_->clearMessage();
    Fit(pane);
    // A text set while a view paints is painted after it: a paint at once would end the view's.
    if (redraw && !WN_Painting())
      label->repaint();
  }

private:
  // A pane is as wide as its items asked for, in average characters, and wider when its text needs it: the
  // average character of a proportional face is narrower than the letters of "Disarmed" or the digits of
  // "8'000'000", which such a width cut off.
  void Fit(int pane) {
    if (pane <= 0)
      return;
    QLabel *label = labels_[static_cast<size_t>(pane)];
    int width = widths_[static_cast<size_t>(pane)];
    if (width > 0 && !label->text().isEmpty())
      width = std::max(width, label->sizeHint().width());
    label->setFixedWidth(width);
  }

  QStatusBar *bar_;
  std::vector<QLabel *> labels_;
  int widths_[SB_PANES] = {};
};

// Where the component windows are, for the OPEN lines of layouts.
class HostGeometry : public WNCMD_Geometry {
public:
  explicit HostGeometry(CMainFrame *frame) : frame_(frame) {}
  void ClientSize(int32_t &width, int32_t &height) override {
    int w = 0, h = 0;
    frame_->ClientSize(w, h);
    width = w;
    height = h;
  }
  bool Frame(Component *component, WNCMD_Rect &normal, bool &iconic, bool &zoomed) override {
    WMCP_MDIChildWnd *frame = frame_->FrameOf(component);
    if (!frame || !component || component->Type() != COMP_WINDOW ||
        !static_cast<WindowComponent *>(component)->GetView())
      return false;
    QRect rect = frame->NormalRect();
    normal = WNCMD_Rect{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
    iconic = frame->isMinimized();
    zoomed = frame->isMaximized();
    return true;
  }

private:
  CMainFrame *frame_;
};

CMainFrame *TheMainFrame() { return gMainFrame; }

bool IsWindowComponent(Component *component) {
  return component && component->Type() == COMP_WINDOW &&
         component->Execute(WC_REQ_IS_WINDOW, nullptr) == WC_REQ_IS_WINDOW;
}

// ---- construction ----

CMainFrame::CMainFrame(const HostOptions &options) : options_(options) {
  gMainFrame = this;
  // The session: the Context with the main program's own component first.
  controlPoints_ = new CTRLPT_ControlPointList;
  symbols_ = new SymbolTable;
  context_ = new Context(symbols_, controlPoints_);
  SetTheContext(context_);
  base_ = new TervalaBase(this);
  base_->SetContext(context_);
  context_->Include(base_);
  font_ = new QFont(QStringLiteral("Courier New"));
  font_->setPointSize(9);
  context_->font = font_;
  context_->pointSize = 9;
  context_->textColour = 0;
  context_->backgroundColour = 0xFFFFFF;
  context_->fourthColour = 255;

  setWindowTitle(QStringLiteral("Zantro"));
  setWindowIcon(ProductIcon());
  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setCentralWidget(mdi_);
  mdi_->viewport()->installEventFilter(this);
  connect(mdi_, &QMdiArea::subWindowActivated, this,
          [this](QMdiSubWindow *window) { MergeComponentMenu(dynamic_cast<WMCP_MDIChildWnd *>(window)); });

  BuildMainMenu(menu_);
  menu_.SetListener([this](MenuModel &) {
    menuDirty_ = true;
    ScheduleMirror();
  });
  BuildActions();
  MirrorMenu();

  statusModel_ = std::make_unique<HostStatusBar>(statusBar());
  SB_SetStatusBar(statusModel_.get());
  geometry_ = std::make_unique<HostGeometry>(this);
  std::vector<uint32_t> helpIds = FixedHelpIds();
  PHELP_AddHelpMappings(kHelpFile, static_cast<int>(helpIds.size()), helpIds.data());
  InstallSessionHooks(true);

  connect(&tickTimer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_TICK); });
  connect(&slowTimer_, &QTimer::timeout, this, [this] { OnTimer(TIMER_SLOW); });
  tickTimer_.start(100);
  slowTimer_.start(10000);
  idleTimer_.setSingleShot(true);
  connect(&idleTimer_, &QTimer::timeout, this, [this] { ScheduleIdle(IdleTurn(idleCount_)); });
  ScheduleIdle(false);
  resize(1024, 768);
}

CMainFrame::~CMainFrame() {
  Shutdown();
  if (gMainFrame == this)
    gMainFrame = nullptr;
}

void CMainFrame::Shutdown() {
  if (shutDown_)
    return;
  shutDown_ = true;
  // What the main window does when it is destroyed. A run without a display had no window to place: the
  // project keeps the placement of the last run with one.
  if (!WN_Headless()) {
    std::string text = FormatPlacement(CurrentPlacement());
    WN_WriteProjectString("DEFAULTS", "MainFrame", static_cast<int>(text.size()), text.c_str());
  }
  // The loaded program's breakpoints go to its breakpoint file for the next session (a target closed
  // before has written them as it went).
  if (controlPoints_ && GetTheTarget())
    controlPoints_->Save();
  UpdateComponents(EV_SYMBOLS_RELEASE, nullptr);
  tickTimer_.stop();
  slowTimer_.stop();
  idleTimer_.stop();
  // The frames free their components; the Context frees the rest.
  std::vector<WMCP_MDIChildWnd *> frames;
  for (auto &[component, frame] : frames_)
    frames.push_back(frame);
  for (WMCP_MDIChildWnd *frame : frames)
    delete frame;
  context_->Remove(base_);
  delete font_;
  font_ = nullptr;
  context_->font = nullptr;
  // The control points and the symbol table go while the Context still holds the loader the table uses;
  // then the Context frees the remaining components.
  delete controlPoints_;
  delete symbols_;
  delete context_;
  SetTheContext(nullptr);
  delete base_;
  base_ = nullptr;
  context_ = nullptr;
  controlPoints_ = nullptr;
  symbols_ = nullptr;
  InstallSessionHooks(false);
  SB_SetStatusBar(nullptr);
  // At process end the recent layouts go back to the project.
  for (int i = 0; i < 4; ++i) {
    std::string key = "File" + std::to_string(i + 1);
    const std::string &path = recent_.At(i);
    WN_WriteProjectString("Recent Layout File List", key.c_str(), static_cast<int>(path.size()),
                          path.c_str());
  }
}

void CMainFrame::InstallSessionHooks(bool install) {
  WN_SessionHooks().destroyWindow = install ? DestroyWindowHook : nullptr;
  WNCMD_SetGeometry(install ? geometry_.get() : nullptr);
  TC_Hooks &hooks = TC_TheHooks();
  if (!install) {
    hooks.status = nullptr;
    hooks.resetTargetMenu = nullptr;
    hooks.menuBar = nullptr;
    hooks.closeMainWindow = nullptr;
    hooks.takeTick = nullptr;
    return;
  }
  hooks.status = [](const char *text) { SB_SetStatusText(SB_MainStatusId(), text); };
  hooks.resetTargetMenu = [] {
    if (gMainFrame)
      gMainFrame->ResetTargetPopup();
  };
  hooks.menuBar = []() -> void * { return gMainFrame ? &gMainFrame->Menu() : nullptr; };
  hooks.closeMainWindow = [] {
    if (gMainFrame)
      QTimer::singleShot(0, gMainFrame, [] { gMainFrame->close(); });
  };
  hooks.takeTick = [] { return gMainFrame && gMainFrame->timers_.TakeTick() ? 1 : 0; };
}

// The Target popup, after Run, back to Load... and Reset.
void CMainFrame::ResetTargetPopup() {
  int run = FindPopup(menu_, "&Run");
  if (run < 0 || run + 1 >= menu_.Count())
    return;
  menu_.RemoveAt(run + 1);
  MenuModel *target = menu_.InsertPopup(run + 1, "&Target");
  target->Append(MENU_STRING, ID_TARGET_LOAD, "&Load...");
  target->Append(MENU_STRING, ID_TARGET_RESET, "&Reset");
}

Placement CMainFrame::CurrentPlacement() const {
  Placement placement;
  QRect normal = normalGeometry();
  placement.showCommand = isMinimized() ? 2 : isMaximized() ? 3 : 1;
  placement.normal = HostRect{normal.left(), normal.top(), normal.right() + 1, normal.bottom() + 1};
  return placement;
}

// ---- menus, accelerators, toolbar ----

QAction *CMainFrame::CommandAction(uint32_t id, const QString &text) {
  auto *action = new QAction(text, this);
  connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
  return action;
}

void CMainFrame::BuildActions() {
  // Accelerators work without a menu item; the status prompts give the tool tips.
  for (const AcceleratorRow &row : AcceleratorTable()) {
    QAction *action = CommandAction(row.id, QString());
    action->setShortcut(QKeySequence(QString::fromLatin1(row.keys)));
    action->setShortcutContext(Qt::ApplicationShortcut);
    addAction(action);
    accelerators_.emplace(row.id, action);
  }
  toolbar_ = addToolBar(QStringLiteral("Zantro Toolbar"));
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbarButtons_ = ToolbarButtons();
  for (uint32_t id : toolbarButtons_) {
    if (!id)
      continue;
    std::string prompt = CommandPrompt(id);
    size_t newline = prompt.find('\n');
    QString tip = newline == std::string::npos ? Q(prompt) : Q(prompt.substr(newline + 1));
    QAction *action = CommandAction(id, tip);
    action->setIcon(ToolbarIcon(id));
    action->setToolTip(tip);
    action->setStatusTip(newline == std::string::npos ? QString() : Q(prompt.substr(0, newline)));
    toolbarActions_[id] = action;
  }
  for (uint32_t id : toolbarButtons_) {
    if (!id)
      toolbar_->addSeparator();
    else
      toolbar_->addAction(toolbarActions_[id]);
  }
}

void CMainFrame::FillMenu(QMenu *menu, const MenuModel &model) {
  for (int i = 0; i < model.Count(); ++i) {
    const MenuItem *item = model.At(i);
    if (item->separator) {
      menu->addSeparator();
    } else if (item->IsPopup()) {
      QMenu *sub = menu->addMenu(Q(item->text));
      FillMenu(sub, *item->popup);
    } else {
      std::string text = item->text;
      QString shortcut;
      size_t tab = text.find('\t');
      if (tab != std::string::npos) {
        shortcut = Q(text.substr(tab + 1));
        text.erase(tab);
      }
      QAction *action = CommandAction(item->id, Q(text));
      std::string prompt = CommandPrompt(item->id);
      action->setStatusTip(Q(prompt.substr(0, prompt.find('\n'))));
      if (!shortcut.isEmpty())
        action->setText(action->text() + QLatin1Char('\t') + shortcut);
      action->setCheckable(item->checked);
      action->setChecked(item->checked);
      action->setEnabled(item->enabled);
      menu->addAction(action);
      actions_.emplace(item->id, action);
    }
  }
  connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUi(); });
}

// A command chosen in a menu may change the menus (a layout closes windows and their merged popups go, a
// target brings its own popup) and pump messages while it runs; the menu that was clicked is still handling
// its mouse or key event then, and must outlive it. So the menu bar is made anew only from the main loop,
// outside every command, pump and modal loop; until then the old menus stay.
bool CMainFrame::MenusMayChange() const {
  return commandDepth_ == 0 && !TC_InsidePump() &&
         QThread::currentThread()->loopLevel() <= options_.mainLoopLevel;
}

void CMainFrame::ScheduleMirror() {
  if (mirrorPosted_ || !menuDirty_ || shutDown_)
    return;
  mirrorPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    mirrorPosted_ = false;
    // Not yet: the end of the command and the idle turn ask again.
    if (menuDirty_ && !shutDown_ && MenusMayChange())
      MirrorMenu();
  });
}

void CMainFrame::MirrorMenu() {
  menuDirty_ = false;
  // The menu bar's actions are made anew; the accelerators' stay. The old ones go when control is back in
  // the event loop: a popup may still be on the screen.
  for (auto &[id, action] : actions_)
    action->deleteLater();
  actions_.clear();
  QMenuBar *bar = menuBar();
  const QList<QAction *> old = bar->actions();
  bar->clear();
  for (QAction *action : old)
    if (QMenu *menu = action->menu())
      menu->deleteLater();
  for (int i = 0; i < menu_.Count(); ++i) {
    const MenuItem *item = menu_.At(i);
    if (!item->IsPopup())
      continue;
    QMenu *popup = bar->addMenu(Q(item->text));
    FillMenu(popup, *item->popup);
  }
  UpdateCommandUi();
}

RunState CMainFrame::CurrentRunState() const {
  RunState state;
  Target *target = GetTheTarget();
  state.target = target != nullptr;
  state.running = target && target->IsRunning();
  state.cpu = GetTheCpu() != nullptr;
  state.layoutBusy = layoutBusy;
  return state;
}

bool CMainFrame::CommandIsEnabled(uint32_t id) const { return CommandEnabled(id, CurrentRunState()); }

void CMainFrame::UpdateCommandUi() {
  RunState state = CurrentRunState();
  CTervalaView *view = ActiveView();
  // The active view decides first for menu items, toolbar buttons and accelerators alike (its print
  // commands behind Ctrl+P, for one); the frame's rules decide the rest.
  auto update = [&](uint32_t id, QAction *action) {
    bool enabled = true, checked = action->isChecked();
    if (view && view->UpdateMenuCommand(id, enabled, checked)) {
      action->setEnabled(enabled);
      if (action->isCheckable())
        action->setChecked(checked);
      return;
    }
    action->setEnabled(CommandEnabled(id, state));
  };
  for (auto &[id, action] : actions_)
    update(id, action);
  for (auto &[id, action] : toolbarActions_)
    update(id, action);
  for (auto &[id, action] : accelerators_)
    update(id, action);
}

void CMainFrame::MergeComponentMenu(WMCP_MDIChildWnd *active) {
  int window = FindPopup(menu_, "&Window");
  // The popups of the frame that was active go.
  for (; mergedMenuCount_ > 0 && window > 0; --mergedMenuCount_)
    menu_.RemoveAt(--window);
  if (!active || !options_.componentMenu || !active->HostedComponent())
    return;
  HMENU own = static_cast<WindowComponent *>(active->HostedComponent())->Menu();
  if (!own)
    return;
  std::function<void(const MenuModel &, MenuModel &)> copy = [&](const MenuModel &from, MenuModel &to) {
    for (int i = 0; i < from.Count(); ++i) {
      const MenuItem *item = from.At(i);
      if (item->IsPopup())
        copy(*item->popup, *to.AppendPopup(item->text));
      else
        to.Append((item->separator ? uint32_t{MENU_SEPARATOR} : uint32_t{MENU_STRING}) |
                      (item->checked ? uint32_t{MENU_CHECKED} : 0u) |
                      (item->enabled ? 0u : uint32_t{MENU_GRAYED}),
                  item->id, item->text);
    }
  };
  for (int i = 0; i < own->Count(); ++i) {
    const MenuItem *item = own->At(i);
    if (!item->IsPopup())
      continue;
    copy(*item->popup, *menu_.InsertPopup(window++, item->text));
    ++mergedMenuCount_;
  }
}

// ---- timers and the idle turn ----

void CMainFrame::OnTimer(int id) {
  if (timers_.OnTimer(id))
    UpdateComponents(EV_SLOW_TICK, nullptr);
}

void CMainFrame::ScheduleIdle(bool again) {
  if (shutDown_)
    return;
  idleCount_ = again ? idleCount_ + 1 : 0;
  idleTimer_.start(again ? 0 : 20);
}

bool CMainFrame::IdleTurn(int idleCount) {
  if (!context_ || inIdle_ || TC_InsidePump() ||
      QThread::currentThread()->loopLevel() > options_.mainLoopLevel)
    return false;
  inIdle_ = true;
  struct Leave {
    bool &flag;
    ~Leave() { flag = false; }
  } leave{inIdle_};
  if (WN_Exiting()) {
    QTimer::singleShot(0, this, [this] { close(); });
    return false;
  }
  if (autoClose_.Due(options_.clock ? options_.clock() : SD_GetTime()))
    QTimer::singleShot(0, this, [this] { close(); });
  // Components whose close was delayed while they were busy close now.
  std::vector<Component *> delayed;
  for (Component *c = context_->First(); c; c = c->next)
    if (c->closeRequested)
      delayed.push_back(c);
  for (Component *c : delayed) {
    c->busyCount = 0;
    c->closeRequested = 0;
    CloseComponent(c);
  }
  if (timers_.TakeTick())
    UpdateComponents(EV_TICK, nullptr);
  ScheduleMirror();
  bool running = RunTarget(context_) != 0;
  // The commands' state is the idle work: while a target runs only in the first two turns of a row.
  if (!running || idleCount <= 1)
    UpdateCommandUi();
  return running;
}

void CMainFrame::closeEvent(QCloseEvent *event) {
  // Inside a long command the pump decides whether the close goes through.
  if (!TC_WindowCloseRequested()) {
    event->ignore();
    return;
  }
  SB_Shutdown();
  event->accept();
}

bool CMainFrame::eventFilter(QObject *watched, QEvent *event) {
  if (contextHelpMode_ && watched->isWidgetType()) {
    if (event->type() == QEvent::MouseButtonPress) {
      ContextHelpAt(static_cast<QWidget *>(watched));
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseButtonDblClick)
      return true;
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
      LeaveContextHelpMode();
      return true;
    }
  }
  if (watched == mdi_->viewport() && event->type() == QEvent::Resize && options_.autosize)
    PlaceAll();
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::PlaceAll() {
  int width = 0, height = 0;
  ClientSize(width, height);
  for (auto &[component, frame] : frames_)
    frame->PlaceIn(width, height);
}

// ---- hosting ----

void CMainFrame::ClientSize(int &width, int &height) {
  QSize size = mdi_->viewport()->size();
  width = size.width();
  height = size.height();
}

Component *CMainFrame::OpenWindowComponent(const char *name, const HostRect *rect, int showMode) {
  Component *component = LoadComponent("wnd", name);
  if (!component)
    return nullptr;
  if (component->Type() == COMP_NOWINDOW) {
    component->SetContext(context_);
    context_->Include(component);
    return component;
  }
  if (!IsWindowComponent(component)) {
    WN_MessageBox("Unknown Component Type", "Component loading error", MB_OK | MB_ICONINFORMATION);
    FreeComponent(component);
    return nullptr;
  }
  return HostComponent(component, rect, showMode);
}

Component *CMainFrame::HostComponent(Component *component, const HostRect *rect, int showMode) {
  auto *frame = new WMCP_MDIChildWnd(this);
  mdi_->addSubWindow(frame);
  if (rect) {
    frame->setGeometry(rect->left, rect->top, rect->Width(), rect->Height());
    frame->SetNormalRect(frame->geometry());
  } else {
    // The platform's default position: a cascade step below the last frame.
    int step = static_cast<int>(frames_.size() % 8) * kCascadeStep;
    frame->setGeometry(QRect(QPoint(step, step), DefaultFrameSize()));
    frame->SetNormalRect(frame->geometry());
  }
  frame->ApplyStyle(showTitle, false);
  frame->Strip()->ShowStrip(showHeadline);
  component->SetContext(context_);
  frames_[component] = frame;
  frame->SetHostedComponent(component);
  int sizeKind = WC_SIZE_KEEP;
  auto *window = static_cast<WindowComponent *>(component);
  window->OpenView(frame, frame->Strip(), &sizeKind, frame->SplitterSlot());
  if (sizeKind == WC_SIZE_FIT || sizeKind == WC_SIZE_FIXED) {
    frame->autosizable = false;
    if (sizeKind == WC_SIZE_FIXED)
      frame->setWindowFlags(frame->windowFlags() & ~(Qt::WindowMinMaxButtonsHint));
    auto *client = dynamic_cast<CFrameClient *>(frame->widget());
    if (QWidget *view = client ? client->View() : nullptr) {
      // The frame keeps its top-left corner; its client area becomes the view's plus the strip.
      QSize wanted = view->sizeHint().isValid() ? view->sizeHint() : view->size();
      QSize inner = wanted + QSize(0, frame->Strip()->GetStripHeight());
      QSize outer = frame->size() - frame->widget()->size();
      frame->resize(inner + outer);
    }
  }
  if (auto *client = dynamic_cast<CFrameClient *>(frame->widget()))
    client->LayoutChildren();
  if (frame->autosizable)
    frame->ApplyStyle(showTitle, smallBorder);
  if (sizeKind == WC_SIZE_FIXED)
    frame->showNormal();
  else if (showMode == 1)
    frame->showMinimized();
  else if (showMode == 2)
    frame->showMaximized();
  else
    frame->showNormal();
  mdi_->setActiveSubWindow(frame);
  frame->RecordFractions();
  context_->Include(component); // its numbering retitles the frame
  if (std::strlen(component->Name()) && frame->windowTitle().isEmpty())
    frame->SetTitle(component->Name());
  return component;
}

void CMainFrame::FrameGone(WMCP_MDIChildWnd *frame) {
  for (auto it = frames_.begin(); it != frames_.end(); ++it)
    if (it->second == frame) {
      frames_.erase(it);
      break;
    }
}

void CMainFrame::DestroyWindowOf(Component *component) {
  if (WMCP_MDIChildWnd *frame = FrameOf(component))
    delete frame;
}

WMCP_MDIChildWnd *CMainFrame::FrameOf(Component *component) const {
  auto it = frames_.find(component);
  return it == frames_.end() ? nullptr : it->second;
}

std::vector<WMCP_MDIChildWnd *> CMainFrame::FramesBottomToTop() const {
  std::vector<WMCP_MDIChildWnd *> frames;
  for (QMdiSubWindow *window : mdi_->subWindowList(QMdiArea::StackingOrder))
    if (auto *frame = dynamic_cast<WMCP_MDIChildWnd *>(window); frame && frame->HostedComponent())
      frames.push_back(frame);
  return frames;
}

void CMainFrame::ActivateWindow(Component *component) {
  if (WMCP_MDIChildWnd *frame = FrameOf(component))
    frame->ActivateFrame();
}

// ---- options, fonts and colours ----

void CMainFrame::SetAutosize(bool on) {
  options_.autosize = !on;
  AutosizeCommand();
}

void CMainFrame::AutosizeCommand() {
  options_.autosize = !options_.autosize;
  menu_.Check(ID_AUTOSIZE, options_.autosize);
  LogCmd(options_.autosize ? "autosize on" : "autosize off");
  if (options_.autosize)
    PlaceAll();
}

void CMainFrame::ComponentMenuCommand() {
  options_.componentMenu = !options_.componentMenu;
  menu_.Check(ID_COMPONENT_MENU, options_.componentMenu);
  MergeComponentMenu(dynamic_cast<WMCP_MDIChildWnd *>(mdi_->activeSubWindow()));
}

void CMainFrame::SetSessionFont(const SessionFont &font, COLORREF textColour) {
  QFont *old = font_;
  font_ = new QFont(Q(font.face));
  font_->setPointSize(font.points);
  font_->setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
  font_->setStyle(font.slant == SLANT_ITALIC    ? QFont::StyleItalic
                  : font.slant == SLANT_OBLIQUE ? QFont::StyleOblique
                                                : QFont::StyleNormal);
  sessionFont_ = font;
  context_->font = font_;
  context_->pointSize = font.points;
  context_->textColour = textColour;
  UpdateComponents(EV_FONT_CHANGED, nullptr);
  delete old;
}

void CMainFrame::FontsDialog() {
  // The font dialog with the colour of the text among the sixteen named colours.
  QDialog dialog(this);
  dialog.setWindowTitle(QStringLiteral("Font"));
  auto *layout = new QVBoxLayout(&dialog);
  // The session's face name may be one that this machine lacks and the font system replaces (Courier New
  // by the installed monospace face): the dialog is preset with the face really in use, which it lists,
  // and that face chosen again keeps the session's name, so that OK without a change changes nothing.
  // The style too is the one in use (a face that has no italic shows its oblique).
  QFont shown(*font_);
  QFontInfo inUse(*font_);
  shown.setFamily(inUse.family());
  shown.setStyleName(inUse.styleName());
  auto *fonts = new QFontDialog(shown, &dialog);
  fonts->setOptions(QFontDialog::NoButtons);
  fonts->setWindowFlags(Qt::Widget);
  layout->addWidget(fonts);
  // Return in the chooser's lists and Escape end the chooser as a dialog of its own: they end this dialog
  // instead, as OK and Cancel, rather than leave it without its chooser.
  connect(fonts, &QDialog::accepted, &dialog, &QDialog::accept);
  connect(fonts, &QDialog::rejected, &dialog, &QDialog::reject);
  fonts->installEventFilter(new ReturnIsOk(&dialog));
  auto *colours = new QComboBox;
  for (const NamedColour &row : ColourTable()) {
    QPixmap swatch(16, 12);
    swatch.fill(ColourOf(row.value));
    colours->addItem(QIcon(swatch), QString::fromLatin1(row.name), QVariant::fromValue(row.value));
    if (row.value == context_->textColour)
      colours->setCurrentIndex(colours->count() - 1);
  }
  auto *colourRow = new QHBoxLayout;
  colourRow->addWidget(new QLabel(QStringLiteral("Color:")));
  colourRow->addWidget(colours, 1);
  layout->addLayout(colourRow);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // The whole font chosen: face, size, weight and slant.
  QFont chosen = fonts->currentFont();
  QFontInfo picked(chosen);
  SessionFont font;
  font.points = chosen.pointSize() > 0 ? chosen.pointSize() : 9;
  font.face = chosen.family() == shown.family() ? sessionFont_.face : chosen.family().toStdString();
  font.weight = picked.weight();
  font.slant = picked.style() == QFont::StyleItalic    ? SLANT_ITALIC
               : picked.style() == QFont::StyleOblique ? SLANT_OBLIQUE
                                                       : SLANT_UPRIGHT;
  SetSessionFont(font, colours->currentData().value<COLORREF>());
  LogCmd(FontLine(sessionFont_, context_->textColour).c_str());
}

void CMainFrame::BackgroundDialog() {
  QColor chosen = QColorDialog::getColor(ColourOf(context_->backgroundColour), this);
  if (!chosen.isValid())
    return;
  COLORREF rgb = static_cast<COLORREF>(chosen.red()) | (static_cast<COLORREF>(chosen.green()) << 8) |
                 (static_cast<COLORREF>(chosen.blue()) << 16);
  context_->backgroundColour = rgb | kPaletteRelative;
  LogCmd(BackgroundLine(context_->backgroundColour).c_str());
  UpdateComponents(EV_BKCOLOR_CHANGED, nullptr);
}

void CMainFrame::AboutBox() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QDialog about(this);
  about.setWindowTitle(QStringLiteral("About Zantro"));
  about.setWindowIcon(ProductIcon());
  auto *layout = new QVBoxLayout(&about);
  auto *heading = new QHBoxLayout;
  auto *icon = new QLabel;
  icon->setObjectName(QStringLiteral("aboutIcon"));
  icon->setPixmap(ProductIcon().pixmap(32, 32));
  heading->addWidget(icon);
  heading->addWidget(new QLabel(QStringLiteral("Zantro Version 2.0")), 1);
  layout->addLayout(heading);
  auto *text = new QPlainTextEdit;
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  layout->addWidget(text);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
  layout->addWidget(buttons);
  QApplication::restoreOverrideCursor();
  about.exec();
}

// ---- commands ----

CTervalaView *CMainFrame::ActiveView() const {
  auto *frame = dynamic_cast<WMCP_MDIChildWnd *>(mdi_->activeSubWindow());
  Component *component = frame ? frame->HostedComponent() : nullptr;
  return component ? static_cast<WindowComponent *>(component)->GetView() : nullptr;
}

void CMainFrame::OnCommand(uint32_t id) {
  if (!context_)
    return;
  struct Running {
    CMainFrame *frame;
    explicit Running(CMainFrame *f) : frame(f) { ++frame->commandDepth_; }
    ~Running() {
      --frame->commandDepth_;
      frame->ScheduleMirror();
    }
  } running(this);
  if (CTervalaView *view = ActiveView(); view && view->OnCommand(id))
    return;
  if (!CommandIsEnabled(id))
    return;
  if (id >= ID_TARGET_MENU_FIRST && id <= ID_TARGET_MENU_LAST) {
    if (Target *target = GetTheTarget()) {
      // The target's connect and reset entries play its command files, which may close it.
      ComponentInUse inUse(target);
      target->MenuCommand(id);
    }
    return;
  }
  if (id >= ID_RECENT_LAYOUT1 && id <= ID_RECENT_LAYOUT4) {
    LoadRecentLayout(static_cast<int>(id - ID_RECENT_LAYOUT1));
    return;
  }
  if (const char *name = OpenCommandComponent(id)) {
    OpenComponentCommand(name);
    return;
  }
  switch (id) {
  case ID_APP_EXIT:
    close();
    break;
  case ID_VIEW_TOOLBAR:
    toolbar_->setVisible(!toolbar_->isVisible());
    menu_.Check(ID_VIEW_TOOLBAR, toolbar_->isVisible());
    break;
  case ID_VIEW_STATUS_BAR:
    statusBar()->setVisible(!statusBar()->isVisible());
    menu_.Check(ID_VIEW_STATUS_BAR, statusBar()->isVisible());
    break;
  case ID_RUN_START:
  case ID_RUN_RESTART:
  case ID_RUN_HALT:
  case ID_RUN_SINGLESTEP:
  case ID_RUN_STEPOVER:
  case ID_RUN_STEPOUT:
  case ID_RUN_ASMSTEP:
  case ID_RUN_ASMSTEPOVER:
  case ID_RUN_ASMSTEPOUT:
  case ID_TARGET_RESET:
  case 16:
    RunCommand(id);
    break;
  case ID_TARGET_LOAD:
    LoadCommand();
    break;
  case ID_BREAKPOINTS:
  case ID_WATCHPOINTS:
    ControlPointsCommand(id, controlPoints_, nullptr);
    break;
  case ID_COMPONENT_OPEN:
    ChooseAndOpenComponent();
    break;
  case ID_SET_TARGET:
    ChooseTarget();
    break;
  case ID_OPEN_IO:
    OpenIoComponent();
    break;
  case ID_CLOSE_IO:
    CloseIoComponent();
    break;
  case ID_AUTOSIZE:
    AutosizeCommand();
    break;
  case ID_COMPONENT_MENU:
    ComponentMenuCommand();
    break;
  case ID_FONTS:
    FontsDialog();
    break;
  case ID_BKCOLOR:
    BackgroundDialog();
    break;
  case ID_APP_ABOUT:
    AboutBox();
    break;
  case ID_LAYOUT_LOAD:
    LayoutLoadCommand();
    break;
  case ID_LAYOUT_STORE:
    LayoutStoreCommand();
    break;
  case ID_SAVE_PROJECT_AS:
    SaveProjectAs();
    break;
  case ID_HIDE_TITLE:
  case ID_HIDE_HEADLINE:
  case ID_SMALL_BORDER:
    ToggleViewOption(id);
    break;
  case ID_WINDOW_CASCADE:
  case ID_WINDOW_TILE_HORZ:
  case ID_WINDOW_TILE_VERT:
    ArrangeWindows(id);
    break;
  case ID_WINDOW_ARRANGE:
    mdi_->tileSubWindows();
    break;
  case ID_HELP:
    CommandHelp();
    break;
  case ID_CONTEXT_HELP:
    EnterContextHelpMode();
    break;
  case ID_HELP_FINDER:
    WinHelp(id + 0x10000);
    break;
  case ID_HELP_TEST:
    options_.helpTestMode = !options_.helpTestMode;
    WN_MessageBox(
        options_.helpTestMode
            ? "Internal Help Test Mode enabled\n\nPress Ctrl Shift Alt h together to disable this mode"
            : "Internal Help Test Mode disabled",
        "Zantro", MB_OK);
    break;
  default:
    // What no one here handles goes to the forwarding range, when one is registered.
    PXROUTE_Forward(id, 0, nullptr, nullptr);
    break;
  }
  UpdateCommandUi();
}

void CMainFrame::CommandHelp() {
  // A pass to the view that is already under way (the view asking back) ends here.
  if (inCommandHelp_)
    return;
  inCommandHelp_ = true;
  if (!OpenMenuHelp()) {
    CTervalaView *view = ActiveView();
    if (!view || !view->CommandHelp([this](uint32_t helpId) { WinHelp(helpId); }, {}))
      WinHelp(1);
  }
  inCommandHelp_ = false;
}

namespace {

// The entries highlighted in an open menu and in the popups open below it: their positions, from that
// menu down. Separators are entries of the menus as well, so the positions are those of the menu models.
std::vector<int> HighlightedEntries(const QMenu *menu) {
  std::vector<int> path;
  for (int depth = 0; menu && depth < 16; ++depth) {
    QAction *active = menu->activeAction();
    if (!active)
      break;
    path.push_back(static_cast<int>(menu->actions().indexOf(active)));
    const QMenu *below = active->menu();
    menu = below && below->isVisible() ? below : nullptr;
  }
  return path;
}

} // namespace

bool CMainFrame::OpenMenuHelp() {
  auto *open = qobject_cast<QMenu *>(QApplication::activePopupWidget());
  if (!open)
    return false;
  // The menu the open chain starts from: a popup of the menu bar or a view's context menu.
  QMenu *root = open;
  while (auto *up = qobject_cast<QMenu *>(root->parentWidget()))
    root = up;
  std::vector<int> path = HighlightedEntries(root);
  auto viewHelp = [this](CTervalaView *view, const std::vector<int> &entries) {
    if (!view || !view->CommandHelp([this](uint32_t helpId) { WinHelp(helpId); }, entries))
      WinHelp(1);
  };
  if (root->parentWidget() == menuBar()) {
    // The bar holds the popups of the main menu, in their order.
    int bar = static_cast<int>(menuBar()->actions().indexOf(root->menuAction())), top = -1;
    for (int i = 0; i < menu_.Count() && bar >= 0; ++i)
      if (menu_.At(i)->IsPopup() && bar-- == 0)
        top = i;
    if (top < 0)
      return false;
    path.insert(path.begin(), top);
    // The merged popups are those of the current window, which the area reports even while the open menu
    // holds the activation.
    auto *frame = dynamic_cast<WMCP_MDIChildWnd *>(mdi_->currentSubWindow());
    auto *window = frame ? static_cast<WindowComponent *>(frame->HostedComponent()) : nullptr;
    MenuBarHelp help = MenuBarHelpOf(menu_, FindPopup(menu_, "&Window") - mergedMenuCount_, mergedMenuCount_,
                                     window ? window->Menu() : nullptr, path);
    if (help.window)
      viewHelp(window->GetView(), help.windowPath);
    else if (help.helpId)
      WinHelp(help.helpId);
    return help.window || help.helpId;
  }
  // A view's context menu is the first popup of its window's menu.
  CTervalaView *view = CTervalaView::AsView(root->parentWidget());
  if (!view)
    return false;
  path.insert(path.begin(), 0);
  viewHelp(view, path);
  return true;
}

void CMainFrame::EnterContextHelpMode() {
  if (contextHelpMode_)
    return;
  contextHelpMode_ = true;
  QApplication::setOverrideCursor(Qt::WhatsThisCursor);
  qApp->installEventFilter(this);
}

void CMainFrame::LeaveContextHelpMode() {
  if (!contextHelpMode_)
    return;
  contextHelpMode_ = false;
  qApp->removeEventFilter(this);
  QApplication::restoreOverrideCursor();
}

void CMainFrame::ContextHelpAt(QWidget *widget) {
  LeaveContextHelpMode();
  CTervalaView *view = CTervalaView::AsView(widget);
  WinHelp(view ? static_cast<uint32_t>(view->HelpHitTest({})) : 1);
}

QIcon CMainFrame::ProductIcon() {
  // The product's initial on a square in the colours of the session's windows.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0, 96, 128));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(1, 1, 30, 30, 6, 6);
  painter.setBrush(QColor(255, 200, 40));
  painter.drawEllipse(QPoint(24, 8), 4, 4);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(QRect(0, 2, 32, 30), Qt::AlignCenter, QStringLiteral("Z"));
  painter.end();
  return QIcon(pixmap);
}

void CMainFrame::WinHelp(uint32_t helpId) {
  if (inHelp_)
    return;
  inHelp_ = true;
  uint32_t topic = 0;
  std::string file;
  bool mapped = PHELP_MapHelpID(helpId, &topic, &file) != 0;
  // There is no help viewer on this system: the request is recorded, and shown in test mode.
  lastHelpTopic_ = mapped ? topic : 0;
  if (options_.helpTestMode)
    WN_MessageBox(HelpTestText(helpId, mapped, topic, file).c_str(), "Zantro", MB_OK);
  inHelp_ = false;
}

void CMainFrame::RunCommand(uint32_t id) {
  switch (id) {
  case ID_RUN_START:
    StartTarget(context_, 1, 0);
    break;
  case ID_RUN_RESTART:
    RestartTarget(context_);
    break;
  case ID_RUN_HALT:
    StopTarget(context_);
    break;
  case ID_RUN_SINGLESTEP:
    StepTarget(context_);
    break;
  case ID_RUN_STEPOVER: {
    int started = 0;
    if (StepOverTarget(context_, &started))
      SB_SetStatus(started ? "STEPPING OVER" : "STEPPED OVER");
    break;
  }
  case ID_RUN_STEPOUT:
    if (StepOutTarget(context_))
      SB_SetStatus("STEPPING OUT");
    break;
  case ID_RUN_ASMSTEP:
    AssemblyStepTarget(context_);
    break;
  case ID_RUN_ASMSTEPOVER:
    AssemblyStepOverTarget(context_);
    break;
  case ID_RUN_ASMSTEPOUT:
    AssemblyStepOutTarget(context_);
    break;
  case ID_TARGET_RESET:
    ResetTarget();
    LogCmd("reset");
    break;
  case 16:
    ResetTarget();
    break;
  }
}

void CMainFrame::ToggleViewOption(uint32_t id) {
  if (id == ID_HIDE_TITLE)
    showTitle = !showTitle;
  else if (id == ID_HIDE_HEADLINE)
    showHeadline = !showHeadline;
  else
    smallBorder = !smallBorder;
  ApplyViewOptions();
}

void CMainFrame::ApplyViewOptions() {
  for (auto &[component, frame] : frames_) {
    frame->ApplyStyle(showTitle, frame->autosizable && smallBorder);
    frame->Strip()->ShowStrip(showHeadline);
  }
  menu_.Check(ID_HIDE_TITLE, !showTitle);
  menu_.Check(ID_HIDE_HEADLINE, !showHeadline);
  menu_.Check(ID_SMALL_BORDER, smallBorder);
}

QSize CMainFrame::DefaultFrameSize() {
  int width = 0, height = 0;
  ClientSize(width, height);
  return {std::max(200, width * 3 / 5), std::max(120, height * 2 / 5)};
}

// The MDI area's own cascade gives each window its size hint, and a frame whose view is laid out by hand has
// none to speak of: every window shrank to its title bar. Here a window that fits its view keeps its size,
// the others take a new window's, each a step below and to the right of the one before, from the top again
// where the next would leave the client area.
void CMainFrame::CascadeWindows() {
  int width = 0, height = 0;
  ClientSize(width, height);
  QSize standard = DefaultFrameSize();
  int step = 0;
  for (QMdiSubWindow *window : mdi_->subWindowList(QMdiArea::StackingOrder)) {
    if (window->isHidden() || window->isMinimized())
      continue;
    if (window->isMaximized())
      window->showNormal();
    auto *frame = dynamic_cast<WMCP_MDIChildWnd *>(window);
    QSize size = frame && !frame->autosizable ? window->size() : standard;
    if (step > 0 && (step + size.height() > height || step + size.width() > width))
      step = 0;
    window->setGeometry(QRect(QPoint(step, step), size));
    if (frame)
      frame->SetNormalRect(frame->geometry());
    window->raise();
    step += kCascadeStep;
  }
}

void CMainFrame::ArrangeWindows(uint32_t id) {
  bool border = smallBorder, title = showTitle;
  smallBorder = false;
  showTitle = true;
  ApplyViewOptions();
  if (id == ID_WINDOW_CASCADE)
    CascadeWindows();
  else
    mdi_->tileSubWindows();
  smallBorder = border;
  showTitle = title;
  ApplyViewOptions();
}

// The library files of a kind in the program's folder, as the selection dialog lists them.
static std::vector<std::string> Choices(const char *kind) {
  std::vector<std::string> names = ComponentChoices(GetApplicationDir(), kind);
  return names;
}

static void NoInformation(const char *entry, DLG_Selection *) {
  std::string text =
      std::string("There is currently no information\nabout ") + (entry ? entry : "") + " available.";
  WN_MessageBox(text.c_str(), "Information", MB_OK | MB_ICONINFORMATION);
}

// The selection dialog over the entries; true with the chosen entry.
static bool Select(QWidget *parent, const char *title, const std::vector<std::string> &names,
                   std::string &chosen, DLG_Selection::InfoFct info) {
  if (names.empty())
    return false;
  DLG_Selection dialog(parent, title, names, info);
  if (dialog.DoModal() != IDOK || !dialog.SelectedItem())
    return false;
  chosen = dialog.SelectedItem();
  return true;
}

static bool Choose(QWidget *parent, const char *title, const std::vector<std::string> &names,
                   std::string &chosen) {
  if (!Select(parent, title, names, chosen, NoInformation))
    return false;
  chosen = ChosenComponentName(chosen);
  return true;
}

void CMainFrame::OpenComponentCommand(const std::string &chosen) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  Component *component = LoadComponent("wnd", chosen.c_str());
  if (!component) {
    QApplication::restoreOverrideCursor();
    WN_MessageBox(("Failed to load the Window Component '" + chosen + "'").c_str(), "Zantro", MB_OK);
    return;
  }
  if (IsWindowComponent(component)) {
    HostComponent(component, nullptr, 0);
  } else if (component->Type() == COMP_NOWINDOW) {
    component->SetContext(context_);
    context_->Include(component);
  } else {
    QApplication::restoreOverrideCursor();
    FreeComponent(component);
    WN_MessageBox("Unknown Component Type", "Component loading error", MB_OK | MB_ICONINFORMATION);
    return;
  }
  QApplication::restoreOverrideCursor();
  LogCmd(("open " + chosen).c_str());
}

void CMainFrame::ChooseAndOpenComponent() {
  std::string chosen;
  if (Choose(this, "Open Window Component", Choices("wnd"), chosen))
    OpenComponentCommand(chosen);
}

void CMainFrame::ChooseTarget() {
  std::string chosen;
  if (!Choose(this, "Set Target", Choices("tgt"), chosen))
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  SetTarget(context_, chosen.c_str(), 1);
  SetAbsFileDir("");
  QApplication::restoreOverrideCursor();
}

void CMainFrame::OpenIoComponent() {
  std::string chosen;
  if (!Choose(this, "Open IO Component", Choices("io"), chosen))
    return;
  Component *component = LoadComponent("io", chosen.c_str());
  if (!component) {
    WN_MessageBox(("Failed to load the IO Component '" + chosen + "'").c_str(), "Zantro", MB_OK);
    return;
  }
  if (!CheckType(component, COMP_IO, "Not an IO Component")) {
    FreeComponent(component);
    return;
  }
  component->SetContext(context_);
  context_->Include(component);
  // No command reads an "openio" line back, so nothing is recorded.
}

void CMainFrame::CloseIoComponent() {
  std::vector<std::string> names;
  for (Component *c = context_->First(); c; c = c->next)
    if (c->Type() == COMP_IO)
      names.push_back(c->Name());
  if (names.empty()) {
    WN_MessageBox("There is currently no Component to Close", "Zantro", MB_OK);
    return;
  }
  std::string item;
  if (!Select(this, "Close IO Component", names, item, nullptr))
    return;
  if (Component *component = context_->This(item.c_str())) {
    context_->Remove(component);
    FreeComponent(component);
  }
}

void CMainFrame::LoadCommand() {
  Target *target = GetTheTarget();
  int32_t value = 0;
  if (target && !target->GetTargetInfo(TI_CONNECTED, &value)) {
    WN_MessageBox("There is currently no Target connected.\nPlease, connect a Target before loading an "
                  "executable file.",
                  "No Target Connected", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!target) {
    if (WN_MessageBox("There is currently no Target installed.\nDo you want to install it now?",
                      "Load Executable File", MB_YESNO | MB_ICONQUESTION) == IDYES)
      ChooseTarget();
    if (!GetTheTarget())
      return;
  }
  if (!ConfirmLoadWhileRunning())
    return;
  int kind = 3;
  std::string path;
  std::string directory = base_->loadDirectory.empty() ? GetWorkingDir() : base_->loadDirectory;
  if (!RunLoadFileDialog(this, directory, path, kind, base_->loadFilter))
    return;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos)
    base_->loadDirectory = path.substr(0, slash);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The box says why, as the command LOAD does in its lines.
  std::string reasons;
  CL_CollectErrors(&reasons);
  // Decided after the load's last exchange with the target, as the command LOAD is: a link that goes in the
  // wait after the writes, or under the windows' reads of what was loaded, fails it.
  int loaded = LoadTarget(context_, path.c_str(), kind) && TC_SettleLoad(GetTheTarget(), 1000);
  CL_CollectErrors(nullptr);
  QApplication::restoreOverrideCursor();
  while (!reasons.empty() && (reasons.back() == '\n' || reasons.back() == ' '))
    reasons.pop_back();
  if (!loaded && !WN_Exiting())
    WN_MessageBox(reasons.empty() ? "Loading failed" : ("Loading failed\n\n" + reasons).c_str(),
                  "Load Executable File", MB_OK | MB_ICONINFORMATION);
  // A load that succeeded may still have met something to say (a saved breakpoint not set again, a
  // breakpoint file's commands not run): without a command window nobody would see it.
  else if (loaded && !reasons.empty() && !Disp_Shown() && !WN_Exiting())
    WN_MessageBox(("The program is loaded.\n\n" + reasons).c_str(), "Load Executable File",
                  MB_OK | MB_ICONEXCLAMATION);
}
