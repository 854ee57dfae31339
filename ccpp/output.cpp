#include "ccpp/output.h"

#include "ccpp/app.h"

void ShellOutput::Write(std::string_view text) {
  ShellHost *host = app_.host();
  switch (app_.outputMode()) {
  case 0:
    // Without a main window the text is dropped; a batch run has no window and its log is standard output.
    if (host) {
      if (host->HasMainWindow())
        host->AppendLog(text);
    } else {
      batch_.Write(text);
    }
    return;
  case 1:
    app_.Collect(text);
    return;
  case 2:
    if (host)
      host->AppendAboutText(text);
    return;
  default:
    UI_FatalError(__FILE__, __LINE__);
    app_.Collect(text);
    return;
  }
}

int ShellOutput::MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) {
  if (ShellHost *host = app_.host())
    return host->MessageBox(icon, buttons, text);
  return batch_.MessageBox(icon, buttons, text);
}

void ShellOutput::BeginMessage(const UiMessageContext &context) {
  ShellHost *host = app_.host();
  if (app_.outputMode() == 0 && host && host->HasMainWindow())
    host->PushMessageContext(context);
}

void ShellOutput::EndMessage() {
  ShellHost *host = app_.host();
  if (app_.outputMode() == 0 && host && host->HasMainWindow())
    host->PopMessageContext();
  else if (app_.outputMode() == 0 && !host)
    batch_.EndMessage();
}

void ShellOutput::SetStatus(std::string_view text, int busy) {
  ShellHost *host = app_.host();
  if (host && host->HasMainWindow())
    host->SetStatus(text, busy);
}

void ShellOutput::Pump() {
  if (ShellHost *host = app_.host())
    host->Pump();
}
