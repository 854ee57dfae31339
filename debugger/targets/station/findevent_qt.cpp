// The Qt form of the event search dialog: four check boxes, Forward, Backward, OK, Cancel and Help.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/base/dialogs.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/station/analyzer.h"

namespace kobrin {

QDialog *NewFindEventForm(FindEventDialog &dialog) {
  if (!QApplication::instance())
    return nullptr;
  auto *form = new QDialog(QApplication::activeWindow());
  form->setWindowTitle("Search Event Specification");
  form->setObjectName("dialog32");
  form->setProperty("helpId", dialog.helpId);
  auto *grid = new QGridLayout;
  struct Box {
    const char *text;
    const char *name;
    bool *value;
  };
  const Box boxes[] = {{"Event A", "check1010", &dialog.eventA},
                       {"Event B", "check1012", &dialog.eventB},
                       {"Event C", "check1011", &dialog.eventC},
                       {"Event D", "check1013", &dialog.eventD}};
  QCheckBox *checks[4];
  for (int i = 0; i < 4; ++i) {
    checks[i] = new QCheckBox(boxes[i].text, form);
    checks[i]->setObjectName(boxes[i].name);
    checks[i]->setChecked(*boxes[i].value);
    grid->addWidget(checks[i], i / 2, i % 2);
  }
  // Reads the boxes back into the dialog.
  auto exchange = [&dialog, checks] {
    dialog.eventA = checks[0]->isChecked();
    dialog.eventB = checks[1]->isChecked();
    dialog.eventC = checks[2]->isChecked();
    dialog.eventD = checks[3]->isChecked();
  };
  auto *buttons = new QDialogButtonBox(form);
  QPushButton *forward = buttons->addButton("&Forward", QDialogButtonBox::ActionRole);
  forward->setObjectName("button1014");
  QPushButton *backward = buttons->addButton("&Backward", QDialogButtonBox::ActionRole);
  backward->setObjectName("button1015");
  QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("ok");
  ok->setDefault(true);
  buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancel");
  buttons->addButton(QDialogButtonBox::Help)->setObjectName("help");
  QObject::connect(forward, &QPushButton::clicked, form, [form, &dialog, exchange] {
    exchange();
    if (dialog.Search(FindEventDialog::kForward))
      form->accept();
  });
  QObject::connect(backward, &QPushButton::clicked, form, [form, &dialog, exchange] {
    exchange();
    if (dialog.Search(FindEventDialog::kBackward))
      form->accept();
  });
  QObject::connect(ok, &QPushButton::clicked, form, [form, &dialog, exchange] {
    exchange();
    dialog.Ok();
    form->accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, form, &QDialog::reject);
  auto *outer = new QVBoxLayout(form);
  outer->addLayout(grid);
  outer->addWidget(buttons);
  return form;
}

namespace {

// Without a display the search answers as cancelled, before the form opens.
bool ShowForm(FindEventDialog &dialog) {
  if (!DLG_CanShow())
    return false;
  QDialog *form = NewFindEventForm(dialog);
  return form && DLG_ExecForm(form) == IDOK;
}

// The form is the dialog's face wherever the library runs with a display.
struct Registration {
  Registration() { SetFindEventShow(ShowForm); }
} registration;

} // namespace

} // namespace kobrin
