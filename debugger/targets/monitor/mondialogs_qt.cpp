// The Qt forms of the monitor's dialogs: each shows its logic object and writes the choices back on OK.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/targets/common/formkit.h"
#include "debugger/targets/monitor/mondialogs.h"

namespace {

QDialog *NewForm(const char *title, const char *name) { return TGT_NewForm(title, name); }

QDialogButtonBox *Buttons(QDialog *form, const char *okText, bool help) {
  return TGT_Buttons(form, okText, help, {"ok", "cancel", "help"});
}

} // namespace

// The form keeps a reference to the dialog object, which must therefore live until the form has
// been answered.
QDialog *MON_ConnectionForm(MonConnectionDialog &dialog) {
  QDialog *form = NewForm("Communication Device Specification", "dialog129");
  if (!form)
    return nullptr;
  auto *layout = new QFormLayout;
  auto *port = new QLineEdit(QString::fromStdString(dialog.portText), form);
  port->setObjectName("port");
  port->setEnabled(dialog.PortEditable());
  auto *speed = new QComboBox(form);
  speed->setObjectName("speed");
  for (const char *s : MonConnectionDialog::kSpeeds)
    speed->addItem(s);
  // The rows were added in the order of kSpeeds, so speedIndex can be used as the row directly.
  speed->setCurrentIndex(dialog.speedIndex);
  auto *protocol = new QCheckBox("Show Protocol", form);
  protocol->setObjectName("protocol");
  protocol->setChecked(dialog.showProtocol);
  layout->addRow("Communication Device:", port);
  layout->addRow("Baud Rate:", speed);
  layout->addRow(protocol);
  auto *outer = new QVBoxLayout(form);
  outer->addLayout(layout);
  outer->addWidget(Buttons(form, dialog.DefaultButtonText(), true));
  // The fields are copied back only when the form is accepted; after a cancel the object still
  // holds its old values.
  QObject::connect(form, &QDialog::accepted, form, [&dialog, port, speed, protocol] {
    dialog.portText = port->text().toStdString();
    // The shown text is turned into a speed and then into a row: "9600" gives 9600 and then row 3.
    // The result is thus a valid index into kSpeeds.
    dialog.speedIndex =
        MonConnectionDialog::IndexOf(MonConnectionDialog::SpeedOf(speed->currentText().toStdString()));
    dialog.showProtocol = protocol->isChecked();
  });
  return form;
}

// Nothing is written back here: the caller learns the choice from the form's result alone, Retry
// accepting it and Abort rejecting it.
QDialog *MON_LostLinkForm(MonLostLinkDialog &dialog) {
  QDialog *form = NewForm("ERROR", "dialog132");
  if (!form)
    return nullptr;
  auto *outer = new QVBoxLayout(form);
  auto *text = new QLabel(QString::fromStdString(dialog.text), form);
  text->setObjectName("text1019");
  text->setWordWrap(true);
  outer->addWidget(text);
  auto *box = new QDialogButtonBox(form);
  QPushButton *retry = box->addButton("Retry", QDialogButtonBox::AcceptRole);
  retry->setDefault(true);
  box->addButton("Abort", QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, form, &QDialog::reject);
  outer->addWidget(box);
  return form;
}

// The object must have been loaded first, because both lists are filled from its entries here and
// not refreshed later.
QDialog *MON_McuForm(MonMcuDialog &dialog) {
  QDialog *form = NewForm("MCU Selection", "dialog133");
  if (!form)
    return nullptr;
  auto *names = new QComboBox(form);
  names->setObjectName("names1020");
  auto *ids = new QComboBox(form);
  ids->setObjectName("ids1022");
  // Each item carries its entry index as data, because the two lists are sorted separately and the
  // same MCU can stand in different rows.
  for (const auto &[text, index] : dialog.NameItems())
    names->addItem(QString::fromStdString(text), index);
  for (const auto &[text, index] : dialog.IdItems())
    ids->addItem(QString::fromStdString(text), index);
  // Finds the row of an entry in each list by that data, so both lists show the same MCU.
  auto select = [names, ids](int entry) {
    names->setCurrentIndex(names->findData(entry));
    ids->setCurrentIndex(ids->findData(entry));
  };
  select(dialog.selected);
  // The signal activated comes only from the user's choice, not from setCurrentIndex, so moving
  // the other list does not call back. The selection is stored at once, even before OK; after a
  // cancel SelectMcu returns without reading it.
  QObject::connect(names, &QComboBox::activated, form, [&dialog, names, select](int row) {
    dialog.selected = names->itemData(row).toInt();
    select(dialog.selected);
  });
  QObject::connect(ids, &QComboBox::activated, form, [&dialog, ids, select](int row) {
    dialog.selected = ids->itemData(row).toInt();
    select(dialog.selected);
  });
  auto *outer = new QVBoxLayout(form);
  outer->addWidget(names);
  auto *idRow = new QFormLayout;
  idRow->addRow("MCU-ID:", ids);
  outer->addLayout(idRow);
  auto *explanation = new QLabel(MonMcuDialog::kExplanation, form);
  explanation->setWordWrap(true);
  outer->addWidget(explanation);
  outer->addWidget(Buttons(form, "OK", true));
  return form;
}
