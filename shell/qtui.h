// The services on Qt: message boxes, the directory and executable choosers, and help requests, which are
// recorded (there are no help files).
#pragma once

#include "shell/services.h"

class QWidget;

class QtShellUi : public ShellUi {
public:
  explicit QtShellUi(QWidget *owner = nullptr) : owner_(owner) {}
  void SetOwner(QWidget *owner) { owner_ = owner; }
  int Message(const std::string &text, const std::string &caption, MsgIcon icon, bool yesNo) override;
  std::optional<std::string> ChooseDirectory(const std::string &title, const std::string &start) override;
  std::optional<std::string> ChooseExecutable(const std::string &title, const std::string &start) override;
  void Help(int context) override { lastHelp = context; }
  int lastHelp = 0;

private:
  QWidget *owner_;
};
