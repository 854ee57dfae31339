// The window of the breakpoint and watchpoint dialog: Qt widgets over a DLG_ControlPointEditor.
#pragma once

#include <QDialog>
#include <QLineEdit>

#include "debugger/base/cpdialog.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

// An edit that takes decimal digits only; a refused character beeps.
class NumericEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void keyPressEvent(QKeyEvent *event) override;
};

class DLG_ControlPoint : public QDialog {
public:
  DLG_ControlPoint(DLG_ControlPointEditor &editor, QWidget *parent = nullptr);

  // The controls, by the names of their roles.
  QListWidget *list = nullptr;
  QGroupBox *group = nullptr;
  QLineEdit *address = nullptr;
  NumericEdit *size = nullptr, *current = nullptr, *interval = nullptr;
  QLabel *sizeLabel = nullptr, *name = nullptr;
  QCheckBox *disable = nullptr, *kind = nullptr, *conditionDisable = nullptr, *commandDisable = nullptr,
            *hexFormat = nullptr, *saveRestore = nullptr;
  QLineEdit *condition = nullptr, *command = nullptr;
  QComboBox *access = nullptr;
  QPushButton *add = nullptr, *update = nullptr, *remove = nullptr, *ok = nullptr, *cancel = nullptr,
              *help = nullptr;

  // The editor's state into the controls, and the controls' texts into the editor.
  void Show();
  void Take();

private:
  void Act(bool (DLG_ControlPointEditor::*action)());
  DLG_ControlPointEditor &editor_;
  bool showing_ = false;
};
