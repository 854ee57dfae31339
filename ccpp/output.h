// The shell's output functions: every UI_ call of the common services and the kernels reaches the shell
// through this sink, which sends the text where the application's output mode says (the log, the collected
// text, the About box) and lets the window handle waiting input after each piece of output. Without a window
// the log is standard output and message boxes print to standard error with their default answer.
#pragma once

#include <string_view>

#include "COMMON/ui.h"

class CcppApp;

class ShellOutput : public UiSink {
public:
  explicit ShellOutput(CcppApp &app) : app_(app) {}

  void Write(std::string_view text) override;
  int MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) override;
  void BeginMessage(const UiMessageContext &context) override;
  void EndMessage() override;
  void SetStatus(std::string_view text, int busy) override;
  void Pump() override;

private:
  CcppApp &app_;
  BatchSink batch_;
};
