// The window's side of the application, and the whole program run with a window.
#include "ccpp/gui/shellwindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <string_view>

#include "ccpp/gui/dialogs.h"
#include "platform/qtremarks.h"

namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ShellWindow::ShellWindow(CcppApp &app) : app_(app) { app_.SetHost(this); }

ShellWindow::~ShellWindow() {
  about_.reset();
  frame_.reset();
  if (app_.host() == this)
    app_.SetHost(nullptr);
}

bool ShellWindow::Start(ToolFiller filler, const std::string &commandLine, bool showTip) {
  if (!app_.Start(filler, commandLine))
    return false;
  frame_ = std::make_unique<MainFrame>(app_, *this);
  frame_->FirstActivation();
  // What start-up printed goes to the top of the log.
  app_.SetOutputMode(0);
  app_.UpdateModified();
  app_.UpdateTitle();
  if (showTip && !app_.binding().tipsFile.empty())
    RunTipOfTheDay(true);
  frame_->commandLineBox()->setFocus();
  return true;
}

// --- output
// ---------------------------------------------------------------------------------------------------

void ShellWindow::AppendLog(std::string_view text) {
  if (frame_)
    frame_->log().AppendText(text);
}

void ShellWindow::PushMessageContext(const UiMessageContext &context) {
  if (frame_)
    frame_->log().PushMessageContext(context);
}

void ShellWindow::PopMessageContext() {
  if (frame_)
    frame_->log().PopMessageContext();
}

void ShellWindow::AppendAboutText(std::string_view text) {
  if (about_)
    about_->AppendText(text);
}

int ShellWindow::MessageBox(UiIcon icon, UiButtons buttons, std::string_view text) {
  if (messageBoxHandler)
    return messageBoxHandler(icon, buttons, text);
  QMessageBox box(frame_.get());
  box.setWindowTitle(QString::fromStdString(app_.binding().displayName));
  box.setText(Q(text));
  switch (icon) {
  case UiIcon::Information:
    box.setIcon(QMessageBox::Information);
    break;
  case UiIcon::Exclamation:
    box.setIcon(QMessageBox::Warning);
    break;
  case UiIcon::Question:
    box.setIcon(QMessageBox::Question);
    break;
  default:
    box.setIcon(QMessageBox::Critical);
    break;
  }
  switch (buttons) {
  case UiButtons::Ok:
    box.setStandardButtons(QMessageBox::Ok);
    break;
  case UiButtons::OkCancel:
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    break;
  case UiButtons::YesNo:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    break;
  case UiButtons::YesNoCancel:
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    break;
  }
  switch (box.exec()) {
  case QMessageBox::Yes:
    return UI_IDYES;
  case QMessageBox::No:
    return UI_IDNO;
  case QMessageBox::Cancel:
    return UI_IDCANCEL;
  default:
    return UI_IDOK;
  }
}

void ShellWindow::SetStatus(std::string_view text, int busy) {
  if (frame_)
    frame_->SetStatus(std::string(text), busy != 0);
}

void ShellWindow::SetIdleMessage(std::string_view text) {
  if (frame_)
    frame_->SetIdleMessage(std::string(text));
}

void ShellWindow::ShowRefusal(std::string_view text) {
  if (frame_)
    frame_->ShowRefusal(std::string(text));
}

void ShellWindow::Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Brings the window up to date (layout, painting, the commands' states) without handling input, which
// waits for the run's own output.
void ShellWindow::ProcessIdle() {
  if (!frame_)
    return;
  frame_->UpdateCommandStates();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
}

// --- main window
// ------------------------------------------------------------------------------------------------

void ShellWindow::SetTitle(const std::string &title) {
  if (frame_)
    frame_->setWindowTitle(QString::fromStdString(title));
}

void ShellWindow::SetBusy(bool busy) {
  if (frame_)
    frame_->SetBusy(busy);
}

void ShellWindow::CloseMainWindow() {
  if (frame_)
    QTimer::singleShot(0, frame_.get(), [frame = frame_.get()] { frame->close(); });
}

void ShellWindow::RecentListChanged() {
  if (frame_)
    frame_->RecentListChanged();
}

// --- dialogs
// ----------------------------------------------------------------------------------------------------

bool ShellWindow::FileDialog(const FileDialogSpec &spec, std::string &path) {
  if (fileDialogHandler)
    return fileDialogHandler(spec, path);
  return RunFileDialog(spec, path, frame_.get());
}

bool ShellWindow::RunOptionSheet() {
  OptionSheet sheet(app_, frame_.get());
  return sheet.exec() == QDialog::Accepted;
}

bool ShellWindow::RunMessageSheet() {
  MessageSheet sheet(app_, frame_.get());
  return sheet.exec() == QDialog::Accepted;
}

bool ShellWindow::RunConfigurationSheet(ConfigurationSheetData &data) {
  ConfigurationSheet sheet(app_, data, frame_.get());
  if (sheet.exec() != QDialog::Accepted)
    return false;
  data = sheet.data();
  return true;
}

void ShellWindow::BeginAbout(const std::string &versionLine, const std::string &notice) {
  about_ = std::make_unique<AboutBox>(versionLine, notice, frame_.get());
}

void ShellWindow::RunAbout() {
  if (about_)
    about_->exec();
}

void ShellWindow::EndAbout() { about_.reset(); }

void ShellWindow::RunTipOfTheDay(bool atStartUp) {
  TipDialog dialog(app_, frame_.get());
  // At start-up the dialog is made (so reading goes on where it stopped) but shown only when asked for.
  if (!atStartUp || dialog.showAtStartUp())
    dialog.exec();
}

// --- the program
// ------------------------------------------------------------------------------------------------

// The tool program has made sure there is a display (or a platform named by QT_QPA_PLATFORM).
int RunWindowShell(CcppApp &app, ToolFiller filler, const std::string &commandLine, int argc, char **argv) {
  platform_qt::InstallQuietPlatformRemarks();
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication qt(qtArgc, argv);
  int code;
  {
    ShellWindow window(app);
    if (!window.Start(filler, commandLine, true))
      return app.Exit();
    qt.exec();
    code = app.Exit();
  }
  return code;
}
