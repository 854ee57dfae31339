#include "COMMON/ui.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "COMMON/topcom.h"

namespace {
BatchSink batchSink;
UiSink *sink = &batchSink;
int fatalErrorCount = 0;

const char *IconWord(UiIcon icon) {
  switch (icon) {
  case UiIcon::Error:
    return "Error";
  case UiIcon::Exclamation:
    return "Warning";
  case UiIcon::Information:
    return "Information";
  case UiIcon::Question:
    return "Question";
  }
  return "Error";
}
} // namespace

// Log text goes out in pieces (a write of each progress line costs more than the step it announces; a
// terminal still takes it line by line); a numbered message goes out at once, with the text before it.
void BatchSink::Write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void BatchSink::EndMessage() { std::fflush(stdout); }

int BatchSink::MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) {
  std::fflush(stdout);
  std::fprintf(stderr, "[%s] %.*s\n", IconWord(icon), static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
  switch (buttons) {
  case UiButtons::Ok:
  case UiButtons::OkCancel:
    return UI_IDOK;
  case UiButtons::YesNo:
  case UiButtons::YesNoCancel:
    return UI_IDYES;
  }
  return UI_IDOK;
}

void UI_SetSink(UiSink *s) { sink = s ? s : &batchSink; }
UiSink *UI_GetSink() { return sink; }

int UI_Printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = STR_VPrintf(format, args);
  va_end(args);
  sink->Write(text);
  sink->Pump();
  return 0;
}

void UI_Puts(const char *text) {
  if (!text)
    return;
  sink->Write(text);
  sink->Pump();
}

int UI_MessageBox(const char *format, ...) {
  if (!format)
    return UI_IDOK;
  UiIcon icon = UiIcon::Error;
  switch (format[0]) {
  case '*':
    icon = UiIcon::Information;
    ++format;
    break;
  case '!':
    icon = UiIcon::Exclamation;
    ++format;
    break;
  case '?':
    icon = UiIcon::Question;
    ++format;
    break;
  default:
    break;
  }
  va_list args;
  va_start(args, format);
  std::string text = STR_VPrintf(format, args);
  va_end(args);
  return sink->MessageBox(icon, UiButtons::Ok, text);
}

int UI_Ask(UiIcon icon, UiButtons buttons, std::string_view text) {
  return sink->MessageBox(icon, buttons, text);
}

void UI_BeginMessage(int32_t number, int kind, const char *file, int32_t line, int32_t column,
                     int32_t position, const char *text) {
  sink->BeginMessage({number, kind, file ? file : "", line, column, position, text ? text : ""});
}

void UI_EndMessage() { sink->EndMessage(); }

void UI_SetStatus(const char *text, int busy) { sink->SetStatus(text ? text : "", busy); }

void UI_StatusPrintf(const char *format, int busy, ...) {
  va_list args;
  va_start(args, busy);
  std::string text = STR_VPrintf(format, args);
  va_end(args);
  sink->SetStatus(text, busy);
}

int UI_FatalError(const char *sourceFile, int line) {
  if (fatalErrorCount++ > 0)
    return -1;
  ShellBinding *binding = GetShellBinding();
  if (binding && binding->internalError)
    binding->internalError(sourceFile ? sourceFile : "", line);
  std::fflush(nullptr);
  std::_Exit(255);
}

void UI_ResetFatalError() { fatalErrorCount = 0; }

namespace {
void (*shellOptions)() = nullptr;

int ShellVersionHandler(int request, int32_t id, OptionValue &value, std::string &) {
  if (request != OPT_REQ_APPLY || id != 933)
    return OPT_NOT_MINE;
  if (value.set) {
    // The linker's shell module carries its own build date.
    const char *date = IsLinkerVariant() ? "Nov 30 1998" : "Mar 10 1999";
    std::string line = STR_Printf("User Interface Module, %s.%i, Date %s", RES_VersionText(), 18, date);
    OPT_SetValueText(value, line.c_str(), 0);
  }
  return OPT_DONE;
}
} // namespace

void UI_SetShellOptions(void (*registerOptions)()) { shellOptions = registerOptions; }

void UI_RegisterOptions() {
  if (shellOptions)
    shellOptions();
  OPT_Register(933, ShellVersionHandler);
}
