// The shell's window on Qt Widgets: the main frame with its menus, tool bar, command-line box, log and status
// bar, and the host through which the application reaches it. What the window shows is decided by the
// application and the window logic (ccpp/window); the widgets only show it.
#pragma once

#include <QComboBox>
#include <QFont>
#include <QListWidget>
#include <QMainWindow>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "ccpp/app.h"
#include "ccpp/window/logfont.h"
#include "ccpp/window/logview.h"
#include "ccpp/window/menus.h"

class QLabel;
class QMenu;
class QToolBar;
class QTimer;
class MainFrame;
class AboutBox;

// The log: a list of lines that scrolls by key, opens a line's file on double-click and asks the frame for
// its context menu.
class LogView : public QListWidget {
public:
  explicit LogView(MainFrame &frame);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void mouseDoubleClickEvent(QMouseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;
  bool event(QEvent *event) override;
  bool viewportEvent(QEvent *event) override;

private:
  MainFrame &frame_;
};

// The command-line box: an editable drop-down list with the history; Enter runs the text.
class CommandLineBox : public QComboBox {
public:
  explicit CommandLineBox(MainFrame &frame);
  std::string text() const;
  void SetText(const std::string &text);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  // The window system gives the keys to the box, which passes them on to its edit field without the field's
  // event filter seeing them: Enter is caught here too.
  void keyPressEvent(QKeyEvent *event) override;

private:
  // Enter runs the command line (an auto-repeat does not); every Enter is consumed. Answers whether the key
  // was Enter.
  bool EnterPressed(QKeyEvent *key);

  MainFrame &frame_;
};

class MainFrame : public QMainWindow {
public:
  MainFrame(CcppApp &app, ShellHost &host);
  ~MainFrame() override;

  // Restores the placement and the bars from the configuration and shows the window.
  void FirstActivation();
  void Command(uint32_t id);
  void UpdateCommandStates();
  void RecentListChanged();

  // Output into the log.
  LogModel &log() { return log_; }
  LogView *view() const { return view_; }
  CommandLineBox *commandLineBox() const { return box_; }
  QToolBar *toolBar() const { return toolbar_; }
  QAction *action(uint32_t id) const;

  // Status bar pane 0.
  void SetStatus(const std::string &text, bool busy);
  void SetIdleMessage(const std::string &text);
  void ShowRefusal(const std::string &text);
  void SetBusy(bool busy);

  // The context menu of a log line (the line at a point of the log) as the widgets show it; its commands
  // work on that line until the next context menu.
  std::unique_ptr<QMenu> CreateContextMenu(const QPoint &viewPoint);
  void ShowContextMenu(const QPoint &viewPoint, const QPoint &globalPoint);
  void OpenLine(long index);
  // Adds the box's text to the history and runs it.
  void RunCommandLine();
  // The log font as the configuration keeps it.
  const LogFontDesc &logFont() const { return font_; }
  void ApplyFontText(const std::string &text);
  void LayoutCommandBox();
  // Help on the log's line `index` (context 0 for a plain line or none).
  uint32_t LineHelpContext(long index) const;
  void LineHelp(long index);

protected:
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool event(QEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void BuildMenuBar();
  void AddMenuItems(QMenu *menu, const Menu &items);
  QAction *MakeAction(uint32_t id, const std::string &text);
  void BuildToolBar();
  void BuildStatusBar();
  void UpdateTimePane();
  void ConnectSettings();
  void DisconnectSettings();
  void RunContextCommand(uint32_t id);
  void ApplyFont(const LogFontDesc &font);
  void ChangeFont();
  void EditCommand(uint32_t id);
  void HelpCommand(uint32_t id);

  CcppApp &app_;
  ShellHost &host_;
  LogModel log_;
  LogView *view_ = nullptr;
  QToolBar *toolbar_ = nullptr;
  CommandLineBox *box_ = nullptr;
  QAction *boxAction_ = nullptr;
  QLabel *pane1_ = nullptr;
  QLabel *timePane_ = nullptr;
  QTimer *timer_ = nullptr;
  QMenu *fileMenu_ = nullptr;
  QAction *recentPlaceholder_ = nullptr;
  std::vector<QAction *> recentActions_;
  std::map<uint32_t, QAction *> actions_;
  LineContext contextLine_;
  LogFontDesc font_;
  std::string statusText_;
  bool statusBusy_ = false;
  bool toolbarMade_ = false;
  bool firstActivation_ = true;
};

// The window's side of the application.
class ShellWindow : public ShellHost {
public:
  explicit ShellWindow(CcppApp &app);
  ~ShellWindow() override;

  // Start-up with a window: the application's start-up, the main window, the start-up text in the log and
  // the title; then the tip of the day (unless `showTip` is false) and the focus into the command-line box.
  bool Start(ToolFiller filler, const std::string &commandLine, bool showTip);
  MainFrame *frame() const { return frame_.get(); }
  CcppApp &app() { return app_; }

  // Answer message boxes and file dialogs in place of the user (tests); unset, the real dialogs run.
  std::function<int(UiIcon, UiButtons, std::string_view)> messageBoxHandler;
  std::function<bool(const FileDialogSpec &, std::string &)> fileDialogHandler;

  void AppendLog(std::string_view text) override;
  void PushMessageContext(const UiMessageContext &context) override;
  void PopMessageContext() override;
  void AppendAboutText(std::string_view text) override;
  int MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) override;
  void SetStatus(std::string_view text, int busy) override;
  void SetIdleMessage(std::string_view text) override;
  void ShowRefusal(std::string_view text) override;
  void Pump() override;
  void ProcessIdle() override;
  bool HasMainWindow() const override { return frame_ != nullptr; }
  void SetTitle(const std::string &title) override;
  void SetBusy(bool busy) override;
  void CloseMainWindow() override;
  void RecentListChanged() override;
  bool FileDialog(const FileDialogSpec &spec, std::string &path) override;
  bool RunOptionSheet() override;
  bool RunMessageSheet() override;
  bool RunConfigurationSheet(ConfigurationSheetData &data) override;
  void BeginAbout(const std::string &versionLine, const std::string &notice) override;
  void RunAbout() override;
  void EndAbout() override;
  void RunTipOfTheDay(bool atStartUp) override;

private:
  CcppApp &app_;
  std::unique_ptr<MainFrame> frame_;
  std::unique_ptr<AboutBox> about_;
};

// The whole program run with a window: Qt's application object (the offscreen platform when there is no
// display), start-up, the event loop and the end. Answers the exit code.
int RunWindowShell(CcppApp &app, ToolFiller filler, const std::string &commandLine, int argc, char **argv);
