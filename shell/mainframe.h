// The shell's main window: a row of large buttons (configuration, editor, one per tool) and nothing else;
// About, help and the recent projects are its context menu. Its size follows the number of tool buttons.
#pragma once

#include <QMainWindow>

#include "shell/shellconfig.h"

class QToolBar;
class ShellUi;
class ProcessStarter;

class MainFrame : public QMainWindow {
public:
  MainFrame(ShellUi &ui, ProcessStarter &starter);

  // Rebuilds every button and tip from the current record; resizes when the number of tools changed.
  void RebuildButtons();
  // Carries out a button or menu command.
  void Command(int command);
  QToolBar *toolBar() const { return toolBar_; }
  const ShellConfig &config() const { return config_; }

protected:
  void closeEvent(QCloseEvent *event) override;
  void contextMenuEvent(QContextMenuEvent *event) override;

private:
  void BuildButtons();
  void ApplySize();

  ShellUi &ui_;
  ProcessStarter &starter_;
  ShellConfig config_;
  QToolBar *toolBar_;
  int toolButtons_ = -1;
  bool positionWritten_ = false;
};
