/*
 * Shows the host's file choosers and message boxes with Qt widgets, modally: each call returns
 * only after the user has answered. The load dialog is called directly and extends Qt's file
 * dialog with a choice of what to load. The general message box and file dialog stay private here
 * and are reached through the hook table that InstallQtUiHooks hands over, so that must run before
 * a caller relies on them. Both translate between the flags, answer codes and filter strings of
 * the design and Qt's own.
 */
#include "debugger/host/loaddialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QMessageBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "debugger/base/dialogs.h"
#include "debugger/base/uiservice.h"
#include "debugger/host/hostlogic.h"
#include "debugger/host/tervalabase.h"

// `path` is written only when true is returned, but `kind` and `filter` change on a cancel too.
// `filter` goes in and out in Qt's form, so a caller that keeps it gets the same file type
// selected next time.
bool RunLoadFileDialog(QWidget *parent, const std::string &directory, std::string &path, int &kind,
                       std::string &filter) {
  QFileDialog dialog(parent, QStringLiteral("Load Executable File"), QString::fromStdString(directory),
                     QString::fromStdString(QtFilterOf(kLoadFilter)));
  // The radio buttons are added to the dialog's own widget layout, which a native dialog would not
  // offer.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(QStringLiteral("abs"));
  auto *group = new QGroupBox(QStringLiteral("Load Options"));
  auto *column = new QVBoxLayout(group);
  auto *buttons = new QButtonGroup(group);
  const struct {
    int id;
    const char *text;
  } kButtons[] = {{IDC_LOAD_BOTH, "Load Code + Symbols"},
                  {IDC_LOAD_CODE, "Load Code only"},
                  {IDC_LOAD_SYMBOLS, "Load Symbols only"}};
  for (const auto &row : kButtons) {
    auto *radio = new QRadioButton(QString::fromLatin1(row.text));
    buttons->addButton(radio, row.id);
    column->addWidget(radio);
  }
  buttons->button(IDC_LOAD_BOTH)->setChecked(true);
  // Checking a button from code does not emit idClicked, so the value for the preselected button
  // is set by hand.
  kind = 3;
  // The lambda holds a reference to the caller's `kind`; the connection ends with `buttons`, which
  // the dialog owns once the group is in its layout.
  QObject::connect(buttons, &QButtonGroup::idClicked, [&kind](int id) { kind = LoadKindOfButton(id); });
  // rowCount() is the first free row, so the group lands below the existing widgets and spans the
  // full width.
  if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
    grid->addWidget(group, grid->rowCount(), 0, 1, grid->columnCount());
  if (!filter.empty())
    dialog.selectNameFilter(QString::fromStdString(filter));
  int answer = dialog.exec();
  filter = dialog.selectedNameFilter().toStdString();
  if (answer != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  path = dialog.selectedFiles().first().toStdString();
  return true;
}

namespace {

int QtMessageBox(const char *text, const char *title, unsigned flags) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & MB_ICONMASK) {
  case MB_ICONERROR:
    icon = QMessageBox::Critical;
    break;
  case MB_ICONQUESTION:
    icon = QMessageBox::Question;
    break;
  case MB_ICONEXCLAMATION:
    icon = QMessageBox::Warning;
    break;
  case MB_ICONINFORMATION:
    icon = QMessageBox::Information;
    break;
  }
  QMessageBox box(icon, QString::fromUtf8(title ? title : ""), QString::fromUtf8(text ? text : ""),
                  QMessageBox::NoButton, DLG_OwnerWindow());
  struct Row {
    QMessageBox::StandardButton button;
    int answer;
  };
  // Pairs each Qt button with the answer code the caller expects, in the order of adding; the
  // platform style decides the order on screen.
  std::vector<Row> rows;
  switch (flags & MB_TYPEMASK) {
  case MB_OKCANCEL:
    rows = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    break;
  case MB_ABORTRETRYIGNORE:
    rows = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    break;
  case MB_YESNOCANCEL:
    rows = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    break;
  case MB_YESNO:
    rows = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    break;
  case MB_RETRYCANCEL:
    rows = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    break;
  default:
    rows = {{QMessageBox::Ok, IDOK}};
    break;
  }
  // This is an answer code, not a position, so it is matched against the rows.
  int defaultAnswer = WN_DefaultButton(flags);
  for (const Row &row : rows) {
    box.addButton(row.button);
    if (row.answer == defaultAnswer)
      box.setDefaultButton(row.button);
  }
  box.exec();
  QAbstractButton *clicked = box.clickedButton();
  for (const Row &row : rows)
    if (clicked && box.standardButton(clicked) == row.button)
      return row.answer;
  // Reached when no listed button was clicked: a yes/no box answers IDNO, other boxes with several
  // buttons IDCANCEL, and a lone OK box IDOK.
  return rows.size() > 1 ? (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL : IDOK;
}

bool QtFileDialog(const WN_FileDialogRequest &request, std::string &path) {
  QString start = QString::fromStdString(request.directory);
  // Directory "/work" and name "a.txt" give "/work/a.txt", which opens the folder with the name
  // filled in; without a directory the name stands alone.
  if (!request.fileName.empty())
    start = start.isEmpty() ? QString::fromStdString(request.fileName)
                            : start + QLatin1Char('/') + QString::fromStdString(request.fileName);
  QFileDialog dialog(DLG_OwnerWindow(), QString::fromStdString(request.title), start,
                     QString::fromStdString(QtFilterOf(request.filter)));
  dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(request.open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  if (!request.defaultExt.empty())
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
  // On a cancel `path` keeps the caller's value.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  path = dialog.selectedFiles().first().toStdString();
  return true;
}

} // namespace

void InstallQtUiHooks() {
  WN_UiHooks hooks;
  hooks.messageBox = QtMessageBox;
  hooks.fileDialog = QtFileDialog;
  WN_InstallUiHooks(hooks);
}
