// The Qt forms of the shared dialogs: widgets that show a dialog's logic and pass the user's actions to it.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/base/dialogs.h"
#include "debugger/base/uiservice.h"

namespace {

// Object names by the ids of the dialog templates, so that tests and help find the controls.
QString Id(int id) { return QString::number(id); }

} // namespace

// Needs both a run with windows and an application object. The builders below test only for the
// application, so the headless case has to be ruled out here first.
bool DLG_CanShow() { return !WN_Headless() && QApplication::instance() != nullptr; }

void DLG_PumpMessages() {
  if (QApplication::instance())
    QApplication::processEvents();
}

// Takes ownership of the form and deletes it once its event loop ends, so results must be read
// from the dialog object, not from the widgets. Anything but Accepted, Escape included, becomes
// IDCANCEL.
int DLG_ExecForm(QDialog *form) {
  int answer = form->exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  delete form;
  return answer;
}

void DLG_DeleteForm(QDialog *form) { delete form; }

QWidget *DLG_OwnerWindow() {
  if (QWidget *active = QApplication::activeWindow())
    return active;
  // Right after a box closes no window may be active yet (until the window system says otherwise).
  for (QWidget *widget : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow *>(widget) && widget->isVisible())
      return widget;
  return nullptr;
}

// Disables the top-level window a box will belong to; the flag tells whether this call did it. An
// inner box finds the owner already disabled and gets false, so its caller knows to leave it
// disabled for the outer box. Returns null when there is no window to own the box.
QWidget *DLG_SafeOwner(QWidget *window, bool *disabled) {
  QWidget *owner = window ? window->window() : DLG_OwnerWindow();
  *disabled = false;
  if (owner && owner->isEnabled()) {
    owner->setEnabled(false);
    *disabled = true;
  }
  return owner;
}

void DLG_EnableOwner(QWidget *owner) {
  if (owner)
    owner->setEnabled(true);
}

// Builds the form without showing it. It has no parent, so the caller must delete it, as
// DLG_ExecForm does. The lambdas hold a reference to the dialog, which must therefore outlive the
// form.
QDialog *DLG_SelectionForm(DLG_Selection &dialog) {
  if (!QApplication::instance())
    return nullptr;
  auto *form = new QDialog;
  form->setWindowTitle(QString::fromStdString(dialog.Title()));
  form->setProperty("helpId", dialog.HelpId());
  auto *list = new QListWidget(form);
  list->setObjectName(Id(1000));
  for (const std::string &entry : dialog.Entries())
    list->addItem(QString::fromStdString(entry));
  list->setCurrentRow(-1);
  auto *ok = new QPushButton("OK", form);
  ok->setObjectName(Id(1));
  ok->setDefault(true);
  auto *cancel = new QPushButton("Cancel", form);
  cancel->setObjectName(Id(2));
  auto *help = new QPushButton("Help", form);
  help->setObjectName(Id(57670));
  auto *info = new QPushButton("Info...", form);
  info->setObjectName(Id(4));
  info->setEnabled(dialog.InfoEnabled());
  info->setVisible(dialog.InfoEnabled());
  auto *buttons = new QVBoxLayout;
  for (QPushButton *button : {ok, cancel, help, info})
    buttons->addWidget(button);
  buttons->addStretch();
  auto *layout = new QHBoxLayout(form);
  layout->addWidget(list);
  layout->addLayout(buttons);
  // Any answer of OnOK other than IDOK closes this form as cancelled, whereas the address form
  // stays open.
  auto accept = [form, &dialog] {
    if (dialog.OnOK() == IDOK)
      form->accept();
    else
      form->reject();
  };
  // Qt passes -1 when no row is current, so OnSelect has to accept that as well as real indexes.
  QObject::connect(list, &QListWidget::currentRowChanged, form, [&dialog](int row) { dialog.OnSelect(row); });
  QObject::connect(list, &QListWidget::itemDoubleClicked, form, accept);
  QObject::connect(ok, &QPushButton::clicked, form, accept);
  QObject::connect(cancel, &QPushButton::clicked, form, &QDialog::reject);
  QObject::connect(info, &QPushButton::clicked, form, [&dialog] { dialog.OnInfo(); });
  return form;
}

// Unlike the other two builders, this one shows the form at once and returns while it is open.
// With an owner, Qt deletes the form along with it. Title and label stay empty until
// DLG_RefreshProgressForm fills them.
QDialog *DLG_ProgressForm(DLG_Progress &dialog, QWidget *owner) {
  if (!QApplication::instance())
    return nullptr;
  auto *form = new QDialog(owner);
  form->setProperty("helpId", dialog.HelpId());
  auto *label = new QLabel(form);
  label->setObjectName(Id(1000));
  auto *percent = new QLabel(" 0 %", form);
  percent->setObjectName(Id(1004));
  auto *bar = new QProgressBar(form);
  bar->setObjectName(Id(1003));
  bar->setTextVisible(false);
  auto *cancel = new QPushButton("Cancel", form);
  cancel->setObjectName(Id(2));
  // Only a click cancels: keys typed ahead while a load runs (a command's Return) are not its answer.
  cancel->setAutoDefault(false);
  cancel->setFocusPolicy(Qt::NoFocus);
  auto *layout = new QVBoxLayout(form);
  layout->addWidget(label);
  layout->addWidget(bar);
  auto *row = new QHBoxLayout;
  row->addWidget(percent);
  row->addStretch();
  row->addWidget(cancel);
  layout->addLayout(row);
  // Cancel asks; the dialog stays open until its owner closes it.
  QObject::connect(cancel, &QPushButton::clicked, form, [&dialog] { dialog.OnCancel(); });
  // Escape makes QDialog hide itself and emit rejected. OnCancel gets the request and the form is
  // shown again, so it must still exist when OnCancel returns.
  QObject::connect(form, &QDialog::rejected, form, [&dialog, form] {
    dialog.OnCancel();
    form->show();
  });
  form->setModal(false);
  // It takes no keyboard focus from the window it belongs to, which stays disabled while it is open.
  form->setAttribute(Qt::WA_ShowWithoutActivating);
  form->show();
  return form;
}

// Finds the widgets by the object names set in DLG_ProgressForm; an id changed there must change
// here, or that widget is silently skipped.
void DLG_RefreshProgressForm(DLG_Progress &dialog) {
  QDialog *form = dialog.Form();
  if (!form)
    return;
  form->setWindowTitle(QString::fromStdString(dialog.Caption()));
  if (auto *label = form->findChild<QLabel *>(Id(1000)))
    label->setText(QString::fromStdString(dialog.Label()));
  if (auto *percent = form->findChild<QLabel *>(Id(1004)))
    if (percent->text() != QString::fromStdString(dialog.PercentText()))
      percent->setText(QString::fromStdString(dialog.PercentText()));
  if (auto *bar = form->findChild<QProgressBar *>(Id(1003))) {
    // The range goes first, because QProgressBar ignores a value outside its current range: with
    // 0..100 still set, position 500 of 0..1000 would be dropped.
    bar->setRange(dialog.Low(), dialog.High());
    bar->setValue(dialog.Position());
  }
}

// The edit starts with dialog.text and is copied back at OK. Cancel leaves that text alone, but a
// toggled check box has already reached the dialog through OnCheck.
QDialog *DLG_ShowAddressForm(DLG_ShowAddress &dialog) {
  if (!QApplication::instance())
    return nullptr;
  auto *form = new QDialog;
  form->setWindowTitle(QString::fromStdString(dialog.Caption()));
  form->setProperty("helpId", dialog.HelpId());
  auto *label = new QLabel(QString::fromStdString(dialog.LabelText()), form);
  label->setObjectName(Id(1000));
  auto *edit = new QLineEdit(QString::fromStdString(dialog.text), form);
  edit->setObjectName(Id(1001));
  auto *valueLabel = new QLabel(QString::fromStdString(dialog.ValueLabel()), form);
  valueLabel->setObjectName(Id(1002));
  valueLabel->setVisible(dialog.ValueLabelVisible());
  auto *check = new QCheckBox(QString::fromStdString(dialog.CheckText()), form);
  check->setObjectName(Id(1025));
  // Set before toggled is connected, so the starting state does not call OnCheck.
  check->setChecked(dialog.hex != 0);
  check->setVisible(dialog.CheckVisible());
  auto *buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, form);
  auto *layout = new QVBoxLayout(form);
  auto *row = new QHBoxLayout;
  row->addWidget(label);
  row->addWidget(edit);
  row->addWidget(valueLabel);
  layout->addLayout(row);
  layout->addWidget(check);
  layout->addWidget(buttons);
  QObject::connect(check, &QCheckBox::toggled, form, [&dialog, valueLabel](bool on) {
    dialog.OnCheck(on);
    valueLabel->setText(QString::fromStdString(dialog.ValueLabel()));
    valueLabel->setVisible(dialog.ValueLabelVisible());
  });
  // The text is stored before OnOK so that OnOK can judge it. A refusal keeps the form open with
  // the focus in the edit, and dialog.text then holds the refused text.
  QObject::connect(buttons, &QDialogButtonBox::accepted, form, [&dialog, form, edit] {
    dialog.text = edit->text().toStdString();
    if (dialog.OnOK() == IDOK)
      form->accept();
    else
      edit->setFocus();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
  return form;
}
