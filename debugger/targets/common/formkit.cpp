/*
 * Creates a titled dialog under the debugger's owner window and wires a button row to it, so that
 * OK and Cancel end the dialog with Qt's accepted and rejected results.
 */
#include "debugger/targets/common/formkit.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include "debugger/base/dialogs.h"

QDialog *TGT_NewForm(const char *title, const char *name) {
  // Qt cannot construct a widget before a QApplication exists, so callers must be ready for null.
  if (!QApplication::instance())
    return nullptr;
  auto *form = new QDialog(DLG_OwnerWindow());
  form->setWindowTitle(title);
  form->setObjectName(name);
  return form;
}

QDialogButtonBox *TGT_Buttons(QDialog *form, const char *okText, bool help, const FormButtonNames &names) {
  auto *box = new QDialogButtonBox(form);
  QPushButton *ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
  ok->setObjectName(names.ok);
  ok->setDefault(true);
  box->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName(names.cancel);
  if (help)
    box->addButton("Help", QDialogButtonBox::HelpRole)->setObjectName(names.help);
  // Help gets no connection here; its signal is left to the caller.
  QObject::connect(box, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, form, &QDialog::reject);
  return box;
}
