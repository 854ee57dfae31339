// The debugger's main window: it owns the session (the Context with the main program's own component
// first), hosts the window components in child frames, builds its menus, accelerators and toolbar from
// the tables of hostlogic.h, runs the two timers and the idle turn that polls a running target, and
// carries out the menu and toolbar commands.
#pragma once

#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "debugger/host/hostlogic.h"
#include "debugger/host/tervalabase.h"

class QAction;
class QIcon;
class QLabel;
class QToolBar;
class QFont;
class WMCP_MDIChildWnd;
class CTervalaView;
class SymbolTable;
class CTRLPT_ControlPointList;
class HostStatusBar;
class HostGeometry;

// The options and the command line the application object keeps.
struct HostOptions {
  bool autosize = true;
  bool componentMenu = true;
  bool helpTestMode = false;
  bool splashWanted = false;
  HostCommandLine commandLine;
  // The millisecond clock of the automatic close (the base library's by default).
  uint32_t (*clock)() = nullptr;
  // The event-loop level of the main loop: the idle turn waits while a deeper (modal) loop runs.
  int mainLoopLevel = 1;
};

class CMainFrame : public QMainWindow, public HostServices {
public:
  explicit CMainFrame(const HostOptions &options);
  ~CMainFrame() override;

  // Start-up after the frame is made: component menu, title, project, application and command file,
  // recent layouts. False when the -C file could not be opened.
  bool Start();
  // What happens when the main window is destroyed: placement to the project, EV_SYMBOLS_RELEASE, the
  // timers stop. Then the frames and the session are freed. Runs once.
  void Shutdown();

  // HostServices
  void ClientSize(int &width, int &height) override;
  Component *OpenWindowComponent(const char *name, const HostRect *rect, int showMode) override;
  void ActivateWindow(Component *component) override;
  void SetAutosize(bool on) override;
  bool Autosize() override { return options_.autosize; }
  void SetSessionFont(const SessionFont &font, COLORREF textColour) override;
  const SessionFont &Font() override { return sessionFont_; }
  bool WriteLayout(const char *path, bool full, PLAT_NamedBy by = PLAT_NamedBy::kUser) override;

  // The idle turn; true while a running target wants further turns. It belongs to the main loop: inside a
  // modal loop, a long command's pump (which polls the target itself) or an idle turn it does nothing.
  bool IdleTurn(int idleCount);
  // A timer message of timer 202 or 203.
  void OnTimer(int id);
  void OnCommand(uint32_t id);
  RunState CurrentRunState() const;
  bool CommandIsEnabled(uint32_t id) const;
  // A help request by context id: mapped through the help ids; in help test mode the mapping is shown.
  void WinHelp(uint32_t helpId);
  // There are no help files: a request is recorded here (the mapped topic, 0 when it did not map).
  uint32_t LastHelpTopic() const { return lastHelpTopic_; }
  // F1: the help of the highlighted entry of an open menu; else the active view's help (WM_COMMANDHELP),
  // help id 1 without one.
  void CommandHelp();
  // Shift+F1: the next click asks the window under it for its help id (WM_HELPHITTEST); Escape leaves.
  void EnterContextHelpMode();
  void LeaveContextHelpMode();
  bool InContextHelpMode() const { return contextHelpMode_; }
  // The help of a clicked window in that mode: a view's help id, else 1.
  void ContextHelpAt(QWidget *widget);
  // The product's icon (the About box and the main window show it).
  static QIcon ProductIcon();
  void UpdateCommandUi();

  // Hosting: the frame takes the component and shows it; the component joins the Context.
  Component *HostComponent(Component *component, const HostRect *rect, int showMode);
  void FrameGone(WMCP_MDIChildWnd *frame);
  void DestroyWindowOf(Component *component);
  WMCP_MDIChildWnd *FrameOf(Component *component) const;
  // The frames from the bottom of the stacking order to the active one.
  std::vector<WMCP_MDIChildWnd *> FramesBottomToTop() const;
  void PlaceAll();

  // Projects and layouts.
  void LoadProject(bool closeFirst);
  // `ownOnly`: a layout that the project names, played by itself (StartOwnReplay), not one the user chose.
  bool LoadLayoutFile(const std::string &path, bool ownOnly = false);
  // Opens a project file ("ini": it becomes the project, loaded after closing the windows and the target)
  // or plays any other file as a command file; false when the file cannot be read.
  bool OpenDocumentFile(const std::string &path);
  void SaveProject();
  // The main window's placement as the project keeps it.
  Placement CurrentPlacement() const;
  bool WriteCommandProject(const std::string &path);
  void RebuildLayoutMenu();
  void LoadRecentLayout(int index);

  MenuModel &Menu() { return menu_; }
  QMdiArea *Mdi() const { return mdi_; }
  Context *SessionContext() const { return context_; }
  RecentLayouts &Recent() { return recent_; }
  AutoClose &AutoCloser() { return autoClose_; }
  bool showTitle = true;
  bool showHeadline = true;
  bool smallBorder = false;
  bool layoutBusy = false;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildActions();
  bool MenusMayChange() const;
  void ScheduleMirror();
  void MirrorMenu();
  void FillMenu(QMenu *menu, const MenuModel &model);
  QAction *CommandAction(uint32_t id, const QString &text);
  void MergeComponentMenu(WMCP_MDIChildWnd *active);
  // The view of the active component frame; null when there is none.
  CTervalaView *ActiveView() const;
  // F1 while a menu of this window is open (the menu bar's or a view's context menu): the help of the
  // entry highlighted in it. False when no such menu is open.
  bool OpenMenuHelp();
  void ResetTargetPopup();
  void InstallSessionHooks(bool install);
  void ScheduleIdle(bool again);
  void ApplyViewOptions();
  void ToggleViewOption(uint32_t id);
  void ArrangeWindows(uint32_t id);
  void CascadeWindows();
  // The size a new window takes: three fifths of the client area's width and two fifths of its height.
  QSize DefaultFrameSize();
  static constexpr int kCascadeStep = 24;
  void OpenComponentCommand(const std::string &chosen);
  void ChooseAndOpenComponent();
  void ChooseTarget();
  void OpenIoComponent();
  void CloseIoComponent();
  void LoadCommand();
  void FontsDialog();
  void BackgroundDialog();
  void AboutBox();
  bool AskLayoutFile(bool open, std::string &path);
  void LayoutLoadCommand();
  void LayoutStoreCommand();
  // A full layout (Layout > Store, or the one a project keeps beside it under a name of the debugger's own);
  // a file that cannot be written is named with the reason.
  bool StoreLayout(const std::string &path, PLAT_NamedBy by);
  void SaveProjectAs();
  void RunCommand(uint32_t id);
  void AutosizeCommand();
  void ComponentMenuCommand();

  HostOptions options_;
  Context *context_ = nullptr;
  SymbolTable *symbols_ = nullptr;
  CTRLPT_ControlPointList *controlPoints_ = nullptr;
  std::unique_ptr<HostStatusBar> statusModel_;
  std::unique_ptr<HostGeometry> geometry_;
  TervalaBase *base_ = nullptr;
  QFont *font_ = nullptr;
  SessionFont sessionFont_;
  QMdiArea *mdi_ = nullptr;
  QToolBar *toolbar_ = nullptr;
  MenuModel menu_;
  bool menuDirty_ = false;
  bool mirrorPosted_ = false;
  int commandDepth_ = 0;                            // menu and toolbar commands that have not returned
  std::multimap<uint32_t, QAction *> actions_;      // the menu bar's
  std::multimap<uint32_t, QAction *> accelerators_; // the accelerators'
  std::map<uint32_t, QAction *> toolbarActions_;
  std::vector<uint32_t> toolbarButtons_;
  int mergedMenuCount_ = 0;
  QTimer tickTimer_, slowTimer_, idleTimer_;
  int idleCount_ = 0;
  bool inIdle_ = false;
  TimerCounter timers_;
  AutoClose autoClose_;
  RecentLayouts recent_;
  std::string layoutDirectory_;
  std::string lastCommandProject_;
  std::map<Component *, WMCP_MDIChildWnd *> frames_;
  bool shutDown_ = false;
  bool inHelp_ = false;
  bool inCommandHelp_ = false;
  bool contextHelpMode_ = false;
  uint32_t lastHelpTopic_ = 0;
};

// Whether a component is a window built on WindowComponent, which the frames can host.
bool IsWindowComponent(Component *component);

// The main frame of the session (null before and after it lives).
CMainFrame *TheMainFrame();
