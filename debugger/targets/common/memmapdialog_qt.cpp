// The Qt form of the memory map dialog: widgets named by their control ids that show a MemMapDialog and
// pass the user's actions to it. After every action the form shows the dialog object again.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/base/dialogs.h"
#include "debugger/base/uiservice.h"
#include "debugger/targets/common/memmapdialog.h"

namespace {

QString Id(int id) { return QString::number(id); }

// A hexadecimal address edit: a typed character other than a hexadecimal digit is dropped with a beep.
class HexKeyFilter : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress) {
      QString text = static_cast<QKeyEvent *>(event)->text();
      if (!text.isEmpty() && text[0].unicode() >= 0x20 && !MemMapDialog::HexKeyPasses(text[0].unicode())) {
        QApplication::beep();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

template <class W> W *Named(W *widget, int id) {
  widget->setObjectName(Id(id));
  return widget;
}

// The form and its widgets; Show() brings them up to the dialog object's state.
struct Form {
  MemMapDialog &d;
  QDialog *dialog;
  QLabel *file = nullptr;
  QCheckBox *autoSelect = nullptr;
  QGroupBox *dualPort = nullptr;
  QLineEdit *windowAddress = nullptr;
  QLabel *range = nullptr;
  QCheckBox *enable = nullptr;
  QListWidget *list = nullptr;
  QLineEdit *fields[MemMapDialog::FIELD_COUNT] = {};
  QComboBox *type = nullptr;
  bool showing = false;

  void Show() {
    showing = true;
    file->setText(QString::fromStdString(d.fileName));
    autoSelect->setChecked(d.autoSelect != 0);
    enable->setChecked(d.dualPortOn != 0);
    range->setText(QString::fromStdString(d.RangeText()));
    list->clear();
    for (const std::string &line : d.Lines())
      list->addItem(QString::fromStdString(line));
    list->setCurrentRow(d.selected);
    type->setCurrentIndex(d.typeIndex);
    for (int field = 0; field < MemMapDialog::FIELD_COUNT; ++field)
      if (fields[field]->text().toStdString() != d.fieldText[field])
        fields[field]->setText(QString::fromStdString(d.fieldText[field]));
    if (d.focus == MemMapDialog::FOCUS_START)
      fields[MemMapDialog::FIELD_START]->setFocus();
    else if (d.focus == MemMapDialog::FOCUS_COMMENT)
      fields[MemMapDialog::FIELD_COMMENT]->setFocus();
    d.focus = MemMapDialog::FOCUS_NONE;
    showing = false;
  }
};

QPushButton *Button(QWidget *parent, const char *text, int id) {
  auto *button = Named(new QPushButton(text, parent), id);
  button->setAutoDefault(false);
  return button;
}

} // namespace

QDialog *MEM_DialogForm(MemMapDialog &d) {
  if (!QApplication::instance())
    return nullptr;
  auto *dialog = new QDialog(QApplication::activeWindow());
  dialog->setObjectName(Id(35));
  dialog->setWindowTitle("Memory Configuration");
  auto *form = new Form{d, dialog};
  QObject::connect(dialog, &QObject::destroyed, [form] { delete form; });
  auto *outer = new QVBoxLayout(dialog);

  // Configuration: the file, the automatic choice by MCU-Id, Load and Save.
  auto *configuration = Named(new QGroupBox("Configuration :", dialog), 11018);
  auto *configurationGrid = new QGridLayout(configuration);
  configurationGrid->addWidget(Named(new QLabel("File :", configuration), 11019), 0, 0);
  form->file = Named(new QLabel(configuration), 11020);
  form->file->setMinimumWidth(260);
  configurationGrid->addWidget(form->file, 0, 1, 1, 2);
  form->autoSelect = Named(new QCheckBox("Auto select according to MCU-Id:", configuration), 11000);
  configurationGrid->addWidget(form->autoSelect, 1, 0, 1, 2);
  configurationGrid->addWidget(Named(new QLabel(QString::fromStdString(d.mcuIdText), configuration), 11024),
                               1, 2);
  QPushButton *load = Button(configuration, "&Load...", 11021);
  QPushButton *save = Button(configuration, "&Save...", 11022);
  configurationGrid->addWidget(load, 0, 3);
  configurationGrid->addWidget(save, 1, 3);
  outer->addWidget(configuration);

  // The real-time memory window.
  form->dualPort = Named(new QGroupBox("Dual-Port RAM", dialog), 1020);
  auto *dualPortRow = new QHBoxLayout(form->dualPort);
  dualPortRow->addWidget(Named(new QLabel("Base Address:", form->dualPort), 1021));
  char first[16];
  std::snprintf(first, sizeof first, "%X", d.dualPortFirst);
  form->windowAddress = Named(new QLineEdit(first, form->dualPort), 10222);
  form->windowAddress->setMaximumWidth(90);
  form->windowAddress->installEventFilter(new HexKeyFilter(form->windowAddress));
  dualPortRow->addWidget(form->windowAddress);
  form->range = Named(new QLabel("Range ...", form->dualPort), 1023);
  dualPortRow->addWidget(form->range, 1);
  form->enable = Named(new QCheckBox("Enable", form->dualPort), 1024);
  dualPortRow->addWidget(form->enable);
  outer->addWidget(form->dualPort);
  form->dualPort->setVisible(d.dualPortAvailable != 0);
  form->dualPort->setEnabled(d.dualPortAvailable != 0);

  // The blocks and the fields of the selected one.
  auto *memory = Named(new QGroupBox("Memory :", dialog), 11026);
  auto *memoryGrid = new QGridLayout(memory);
  auto *heading = new QHBoxLayout;
  heading->addWidget(Named(new QLabel("Type", memory), 11059));
  heading->addWidget(Named(new QLabel(" Start   -   End", memory), 11060));
  heading->addWidget(Named(new QLabel("Comment", memory), 11064), 1);
  memoryGrid->addLayout(heading, 0, 0, 1, 4);
  form->list = Named(new QListWidget(memory), 11033);
  form->list->setMinimumHeight(140);
  memoryGrid->addWidget(form->list, 1, 0, 1, 4);
  const struct {
    int labelId, editId;
    const char *label;
    MemMapDialog::Field field;
  } kFields[] = {{11004, 11081, "Start :", MemMapDialog::FIELD_START},
                 {11005, 11082, "End :", MemMapDialog::FIELD_END},
                 {11011, 11079, "Comment :", MemMapDialog::FIELD_COMMENT}};
  for (int i = 0; i < 3; ++i) {
    memoryGrid->addWidget(Named(new QLabel(kFields[i].label, memory), kFields[i].labelId), 2 + i, 0);
    QLineEdit *edit = Named(new QLineEdit(memory), kFields[i].editId);
    if (kFields[i].field != MemMapDialog::FIELD_COMMENT)
      edit->installEventFilter(new HexKeyFilter(edit));
    form->fields[kFields[i].field] = edit;
    memoryGrid->addWidget(edit, 2 + i, 1);
  }
  memoryGrid->addWidget(Named(new QLabel("Type :", memory), 11003), 5, 0);
  form->type = Named(new QComboBox(memory), 11080);
  for (const std::string &name : d.types)
    form->type->addItem(QString::fromStdString(name));
  memoryGrid->addWidget(form->type, 5, 1);
  QPushButton *add = Button(memory, "&Add", 4);
  QPushButton *update = Button(memory, "&Update", 5);
  QPushButton *remove = Button(memory, "&Delete", 6);
  memoryGrid->addWidget(add, 2, 3);
  memoryGrid->addWidget(update, 3, 3);
  memoryGrid->addWidget(remove, 4, 3);
  for (QPushButton *button : {add, update, remove})
    button->setEnabled(d.Editable());
  outer->addWidget(memory);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton *ok = Named(new QPushButton("OK", dialog), 1);
  ok->setDefault(true);
  QPushButton *cancel = Button(dialog, "Cancel", 2);
  QPushButton *help = Button(dialog, "Help", 57670);
  for (QPushButton *button : {ok, cancel, help})
    buttons->addWidget(button);
  outer->addLayout(buttons);

  // The user's actions.
  auto act = [form](auto action) {
    return [form, action] {
      if (form->showing)
        return;
      action();
      form->Show();
    };
  };
  for (int field = 0; field < MemMapDialog::FIELD_COUNT; ++field) {
    QLineEdit *edit = form->fields[field];
    QObject::connect(edit, &QLineEdit::textEdited, dialog, [form, field](const QString &text) {
      form->d.TypeField(static_cast<MemMapDialog::Field>(field), text.toStdString());
    });
    QObject::connect(edit, &QLineEdit::editingFinished, dialog, [form] { form->d.FieldsLeft(); });
  }
  QObject::connect(form->type, &QComboBox::activated, dialog,
                   [form](int index) { form->d.SelectType(index); });
  QObject::connect(form->list, &QListWidget::currentRowChanged, dialog, [form](int row) {
    if (form->showing || row < 0)
      return;
    form->d.SelectLine(row);
    form->Show();
  });
  QObject::connect(add, &QPushButton::clicked, dialog, act([form] { form->d.Add(); }));
  QObject::connect(update, &QPushButton::clicked, dialog, act([form] { form->d.Update(); }));
  QObject::connect(remove, &QPushButton::clicked, dialog, act([form] { form->d.Delete(); }));
  QObject::connect(load, &QPushButton::clicked, dialog, act([form] { form->d.Load(); }));
  QObject::connect(save, &QPushButton::clicked, dialog, act([form] { form->d.Save(); }));
  QObject::connect(form->autoSelect, &QCheckBox::clicked, dialog,
                   act([form] { form->d.ToggleAutoSelect(); }));
  QObject::connect(form->enable, &QCheckBox::clicked, dialog, act([form] { form->d.ToggleEnable(); }));
  QObject::connect(form->windowAddress, &QLineEdit::editingFinished, dialog, act([form] {
                     form->d.WindowAddressLeft(form->windowAddress->text().toUpper().toStdString());
                   }));
  QObject::connect(ok, &QPushButton::clicked, dialog, [form] {
    if (form->d.Ok())
      form->dialog->accept();
    else
      form->Show();
  });
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  form->Show();
  dialog->adjustSize();
  return dialog;
}

int MEM_RunDialog(MemMapManager &manager, MemMapDialogData &data) {
  if (!DLG_CanShow())
    return 0;
  MemMapDialog dialog(&manager, data);
  QDialog *form = MEM_DialogForm(dialog);
  if (!form || DLG_ExecForm(form) != IDOK)
    return 0;
  dialog.Result(data);
  return 1;
}
