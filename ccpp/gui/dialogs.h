// The shell's dialogs: tip of the day, About box, and the option, message and configuration sheets with their
// pages.
#pragma once

#include <QDialog>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ccpp/app.h"
#include "ccpp/window/msgpage.h"
#include "ccpp/window/optionpage.h"
#include "ccpp/window/sheets.h"
#include "ccpp/window/tips.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class QGroupBox;

class TipDialog : public QDialog {
public:
  TipDialog(CcppApp &app, QWidget *parent);
  ~TipDialog() override;
  bool showAtStartUp() const;
  QLabel *tipLabel() const { return tip_; }
  QPushButton *nextButton() const { return next_; }
  QPushButton *closeButton() const { return close_; }
  QCheckBox *showBox() const { return show_; }

private:
  std::unique_ptr<TipOfTheDay> tips_;
  QLabel *tip_;
  QCheckBox *show_;
  QPushButton *next_;
  QPushButton *close_;
};

class AboutBox : public QDialog {
public:
  AboutBox(const std::string &versionLine, const std::string &notice, QWidget *parent);
  void AppendText(std::string_view text);
  QPlainTextEdit *textField() const { return text_; }

private:
  QPlainTextEdit *text_;
};

// One option group: the check list of its options and the control of the selected one.
class OptionPageWidget : public QWidget {
public:
  OptionPageWidget(CcppApp &app, int32_t group);
  // Commits the selected option; false when it was refused (the page stays on it).
  bool Commit();
  // Commits and hides the selected option; false when refused.
  bool CommitAndHide();
  bool Select(int line);
  uint32_t HelpContext() const;

  QListWidget *list() const { return list_; }
  QLineEdit *textField() const { return text_; }
  QLineEdit *numberField() const { return number_; }
  QComboBox *choiceBox() const { return choice_; }
  QListWidget *subList() const { return subList_; }
  QRadioButton *choiceButton(int n) const { return buttons_[n]; }
  QLabel *description() const { return description_; }
  int selected() const { return selected_; }

private:
  OptionRecord *Record(int line) const;
  ControlState ReadControl() const;
  void ShowControl(const ControlState &state);
  void EnableControl();
  void HideControls();

  CcppApp &app_;
  std::vector<OptionLine> lines_;
  QListWidget *list_;
  QListWidget *subList_;
  QLabel *description_;
  QLineEdit *text_;
  QComboBox *choice_;
  QLineEdit *number_;
  QWidget *spin_;
  QRadioButton *buttons_[3];
  OptionControl shown_ = OptionControl::None;
  int selected_ = -1;
  bool filling_ = false;
};

class OptionSheet : public QDialog {
public:
  OptionSheet(CcppApp &app, QWidget *parent);
  QTabWidget *tabs() const { return tabs_; }
  OptionPageWidget *page(int index) const { return pages_[static_cast<size_t>(index)]; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  void accept() override;

private:
  QTabWidget *tabs_;
  std::vector<OptionPageWidget *> pages_;
  int current_ = 0;
};

class MessagePageWidget;

class MessageSheet : public QDialog {
public:
  MessageSheet(CcppApp &app, QWidget *parent);
  MessageSheetModel &model() { return model_; }
  QTabWidget *tabs() const { return tabs_; }
  MessagePageWidget *page(size_t index) const { return pages_[index]; }
  void Refresh();
  void accept() override;

private:
  MessageSheetModel model_;
  QTabWidget *tabs_;
  std::vector<MessagePageWidget *> pages_;
};

class MessagePageWidget : public QWidget {
public:
  MessagePageWidget(CcppApp &app, MessageSheet &sheet, size_t page);
  void Fill();
  void EnableButtons();
  std::vector<size_t> Selection() const;
  QListWidget *list() const { return list_; }
  QPushButton *button(char kind) const; // 'D', 'I', 'W', 'E', 'N' (Default) or 'R' (Reset All)
  uint32_t HelpContext() const;

private:
  CcppApp &app_;
  MessageSheet &sheet_;
  size_t page_;
  QListWidget *list_;
  std::vector<std::pair<char, QPushButton *>> buttons_;
};

class ConfigurationSheet : public QDialog {
public:
  ConfigurationSheet(CcppApp &app, const ConfigurationSheetData &data, QWidget *parent);
  ConfigurationSheetData data() const;
  QRadioButton *kindButton(int kind) const { return kinds_[kind]; }
  QLineEdit *nameField() const { return name_; }
  QLineEdit *executableField() const { return exe_; }
  QLineEdit *argumentsField() const { return args_; }
  QLineEdit *commandLineField() const { return commandLine_; }
  QCheckBox *saveBox(int n) const { return saves_[n]; }
  QPushButton *saveButton() const { return save_; }
  QPushButton *saveAsButton() const { return saveAs_; }

private:
  EditorFields Fields() const;
  void ShowFields(const EditorFields &fields);
  void ShowGroups();
  SaveFlags Flags() const;

  CcppApp &app_;
  EditorPageModel editor_;
  QRadioButton *kinds_[4];
  QGroupBox *editorGroup_;
  QWidget *commandGroup_;
  QWidget *ddeGroup_;
  QLineEdit *name_, *exe_, *args_, *commandLine_, *service_, *topic_, *client_;
  QCheckBox *saves_[4];
  QPushButton *save_, *saveAs_;
};

// A file dialog of the shell (the framework's own dialog, so that it behaves alike on every platform).
bool RunFileDialog(const FileDialogSpec &spec, std::string &path, QWidget *parent);
