// The output functions through which the common services and the tool kernels reach the shell.
//
// Every text goes to the current output sink. The batch sink (the default) writes what the log would show
// to standard output, and a message box prints its text to standard error and takes its default answer.
// A window shell installs its own sink with UI_SetSink; the kernels do not change.
#pragma once

#include <cstdint>
#include <string_view>

#include "files.h"

enum class UiIcon { Error, Exclamation, Information, Question };
enum class UiButtons { Ok, OkCancel, YesNo, YesNoCancel };

// Answers of a message box (the numbering of the original platform).
inline constexpr int UI_IDOK = 1;
inline constexpr int UI_IDCANCEL = 2;
inline constexpr int UI_IDYES = 6;
inline constexpr int UI_IDNO = 7;

// The context of a message about to be printed (number -1 for the line that names a top source file).
struct UiMessageContext {
  int32_t number;
  int kind;
  std::string_view file;
  int32_t line;
  int32_t column;
  int32_t position;
  std::string_view text;
};

class UiSink {
public:
  virtual ~UiSink() = default;
  // Appends text to what the user sees (the log).
  virtual void Write(std::string_view text) = 0;
  // Shows a message box and answers the button pressed.
  virtual int MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) = 0;
  virtual void BeginMessage(const UiMessageContext &context) {}
  virtual void EndMessage() {}
  virtual void SetStatus(std::string_view text, int busy) {}
  // Lets the window handle waiting events after output.
  virtual void Pump() {}
};

// The default sink of a batch run: log text to stdout, message boxes to stderr with the default answer
// (OK, or the first button: Yes for the Yes/No kinds).
class BatchSink : public UiSink {
public:
  void Write(std::string_view text) override;
  int MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) override;
  void EndMessage() override;
};

// Installs a sink (nullptr: the batch sink). The sink is not owned.
void UI_SetSink(UiSink *sink);
UiSink *UI_GetSink();

// Formats and sends the text to the sink; answers 0.
int UI_Printf(const char *format, ...) TOOLSET_PRINTF(1, 2);
// Sends a text to the sink; a null text does nothing.
void UI_Puts(const char *text);
// Message box with an OK button. A first character '*', '!' or '?' of the format picks the information,
// exclamation or question icon and is not shown; any other gives the error icon. Outside text must be
// passed as an argument ("%s"), never as the format.
int UI_MessageBox(const char *format, ...) TOOLSET_PRINTF(1, 2);
// A message box with an explicit icon and buttons; the text is shown as it is.
int UI_Ask(UiIcon icon, UiButtons buttons, std::string_view text);
void UI_BeginMessage(int32_t number, int kind, const char *file, int32_t line, int32_t column,
                     int32_t position, const char *text);
void UI_EndMessage();
void UI_SetStatus(const char *text, int busy);
void UI_StatusPrintf(const char *format, int busy, ...) TOOLSET_PRINTF(1, 3);
// Internal-error stop: the first call reports through the binding's internalError and ends the process
// with exit status -1 (255); later calls answer -1 at once.
int UI_FatalError(const char *sourceFile, int line);
// Registers the shell's own options (see UI_SetShellOptions) and its handler of -V ("User Interface
// Module, ...").
void UI_RegisterOptions();
// The window shell's registration of its own options (the linker's -View), run by UI_RegisterOptions before
// the -V handler; nullptr for none.
void UI_SetShellOptions(void (*registerOptions)());
// Forgets that UI_FatalError ran (for tests).
void UI_ResetFatalError();
