/*
 * Answers the shell's questions with modal Qt dialogs that belong to owner_, converting between
 * std::string and QString on the way in and out. Each call blocks until the user has closed the
 * dialog.
 */
#include "shell/qtui.h"

#include <QFileDialog>
#include <QMessageBox>

int QtShellUi::Message(const std::string &text, const std::string &caption, MsgIcon icon, bool yesNo) {
  QMessageBox box(owner_);
  box.setWindowTitle(QString::fromStdString(caption));
  // The texts carry folder names and the lines that tools print ("<a READ_ONLY segment>"): shown as they
  // are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setIcon(icon == MsgIcon::Information ? QMessageBox::Information
              : icon == MsgIcon::Question  ? QMessageBox::Question
                                           : QMessageBox::Warning);
  if (yesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box without pressing Yes counts as No, though Yes is the default button for
    // Enter.
    return box.exec() == QMessageBox::Yes ? MSG_YES : MSG_NO;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return MSG_OK;
}

std::optional<std::string> QtShellUi::ChooseDirectory(const std::string &title, const std::string &start) {
  QString dir =
      QFileDialog::getExistingDirectory(owner_, QString::fromStdString(title), QString::fromStdString(start));
  // Qt returns an empty string on Cancel, which becomes nullopt here.
  if (dir.isEmpty())
    return std::nullopt;
  return dir.toStdString();
}

std::optional<std::string> QtShellUi::ChooseExecutable(const std::string &title, const std::string &start) {
  // Both filters match every file, so the caller may get a file that is not executable.
  QString file = QFileDialog::getOpenFileName(owner_, QString::fromStdString(title),
                                              QString::fromStdString(start), "Executable (*);;All files (*)");
  if (file.isEmpty())
    return std::nullopt;
  return file.toStdString();
}
