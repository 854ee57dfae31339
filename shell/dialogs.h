// The Configuration dialog, the Project Directory dialog, the property sheet with its five pages, the New
// Tool dialog and the About box on Qt: thin forms over the plain models.
#pragma once

#include <QDialog>

#include "shell/configdialog.h"

class QLabel;
class QPushButton;
class ShellUi;

// The sub-dialogs of the Configuration dialog as Qt forms.
class QtConfigDialogs : public ConfigDialogs {
public:
  QtConfigDialogs(ShellUi &ui, QWidget *parent) : ui_(ui), parent_(parent) {}
  bool RunProjectDir(ProjectDirModel &model) override;
  bool RunSheet(CurrentConf &sheet) override;

private:
  ShellUi &ui_;
  QWidget *parent_;
};

class ConfigurationDialog : public QDialog {
public:
  ConfigurationDialog(ConfigurationController &controller, ShellUi &ui, QWidget *parent);
  void Refresh();

private:
  ConfigurationController &controller_;
  QLabel *values_[6];
  QPushButton *change_;
};

class ProjectDirDialog : public QDialog {
public:
  ProjectDirDialog(ProjectDirModel &model, ShellUi &ui, QWidget *parent);
};

class PropertySheet : public QDialog {
public:
  PropertySheet(CurrentConf &sheet, ShellUi &ui, QWidget *parent);
};

// The New Tool dialog; empty when cancelled.
std::optional<std::string> RunNewToolDialog(ShellUi &ui, QWidget *parent);

void ShowAboutDialog(QWidget *parent);
