// The Qt forms of the station target's dialogs: each shows its logic object and writes the choices back
// when the user confirms. Control ids are the widgets' object names.
#include <array>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "debugger/targets/station/stationdialogs.h"
#include "debugger/targets/common/formkit.h"

namespace kobrin {

namespace {

// An edit that passes a typed character on only when its filter accepts it, and beeps otherwise.
class FilteredEdit : public QLineEdit {
public:
  FilteredEdit(bool (*filter)(int), QWidget *parent) : QLineEdit(parent), filter_(filter) {}

protected:
  // Only the first character of the typed text is judged. Keys without text, such as the arrows,
  // and control characters go straight to QLineEdit, so moving the cursor and confirming with
  // Enter keep working whatever the filter says.
  void keyPressEvent(QKeyEvent *event) override {
    QString typed = event->text();
    if (!typed.isEmpty()) {
      int key = typed.at(0).unicode();
      // Characters from 0x20 up and backspace (8) are put to the filter; 0x7F is left out because
      // some platforms deliver it as the text of the Delete key. With DigitFilter an 'a' (0x61) is
      // refused, while Enter (0x0D) never reaches the filter.
      if ((key >= 0x20 || key == kBackspace) && key != 0x7F && !filter_(key)) {
        QApplication::beep();
        event->accept();
        return;
      }
    }
    QLineEdit::keyPressEvent(event);
  }

private:
  bool (*filter_)(int);
};

// Hands on the null it gets when no form can be made; each form function tests for it before
// creating a widget, as widgets need a running QApplication.
QDialog *NewForm(const char *title, const char *name) {
  QDialog *form = TGT_NewForm(title, name);
  if (form)
    form->setFont(QFont("MS Sans Serif", 8));
  return form;
}

QString Q(const std::string &text) { return QString::fromStdString(text); }

// OK (or the given default text), Cancel and, when asked, Help, named by their control ids.
QDialogButtonBox *Buttons(QDialog *form, const char *okText, bool help) {
  return TGT_Buttons(form, okText, help, {"1", "2", "57670"});
}

template <class W> W *Named(W *widget, const char *name) {
  widget->setObjectName(name);
  return widget;
}

} // namespace

void *ActiveWidget() { return QApplication::instance() ? QApplication::activeWindow() : nullptr; }

// The form keeps a reference to the logic object, which must outlive it. Nothing is written back
// before the accepted signal, so after Cancel the object still holds the values it came with.
QDialog *CommunicationForm(CommunicationDialog &dialog) {
  QDialog *form = NewForm("Communication Device Specification", "dialog30");
  if (!form)
    return nullptr;
  auto *group = new QGroupBox("Communication Device", form);
  auto *device = Named(new QLineEdit(Q(dialog.device), group), "1000");
  // The limit also applies to the text set above: a name over 80 characters is cut to 80, and OK
  // then writes the cut name back.
  device->setMaxLength(80);
  device->setEnabled(dialog.DeviceEditable());
  auto *rates = Named(new QComboBox(group), "1003");
  for (const std::string &rate : dialog.rates)
    rates->addItem(Q(rate));
  rates->setCurrentIndex(dialog.selected);
  auto *protocol = Named(new QCheckBox("Show Protocol", group), "1005");
  protocol->setChecked(dialog.protocol);
  auto *grid = new QGridLayout(group);
  grid->addWidget(device, 0, 0, 1, 2);
  grid->addWidget(Named(new QLabel("Baud Rate:", group), "1002"), 1, 0);
  grid->addWidget(rates, 1, 1);
  grid->addWidget(protocol, 2, 0, 1, 2);
  auto *outer = new QVBoxLayout(form);
  outer->addWidget(group);
  outer->addWidget(Buttons(form, dialog.DefaultButtonText(), true));
  // With the form as context object the connection ends when the form is destroyed. The captured
  // widgets are descendants of the form, so their pointers stay valid as long as the signal can
  // fire.
  QObject::connect(form, &QDialog::accepted, form, [&dialog, device, rates, protocol] {
    dialog.device = device->text().toStdString();
    dialog.selected = rates->currentIndex();
    dialog.protocol = protocol->isChecked();
  });
  return form;
}

QDialog *TargetSignalsForm(TargetSignalsDialog &dialog) {
  QDialog *form = NewForm("Target Signals", "dialog31");
  if (!form)
    return nullptr;
  auto *outer = new QVBoxLayout(form);
  auto *all = new QGroupBox("Target may not support all options", form);
  auto *inner = new QHBoxLayout(all);
  auto *clock = Named(new QGroupBox("MCU Clock", all), "1007");
  auto *clockLayout = new QVBoxLayout(clock);
  // The group does no layout; it makes the six buttons exclusive and gives each the id that is the
  // value of clockPosition.
  auto *clocks = new QButtonGroup(form);
  for (int i = 0; i < 6; ++i) {
    auto *radio = new QRadioButton(TargetSignalsDialog::kClockTexts[i], clock);
    radio->setObjectName(QString::number(1008 + i));
    clocks->addButton(radio, i);
    clockLayout->addWidget(radio);
  }
  // A position outside 0 to 5 has no button; then none is checked and the form opens without a
  // clock choice.
  if (QAbstractButton *chosen = clocks->button(dialog.clockPosition))
    chosen->setChecked(true);
  auto *reset = Named(new QGroupBox("Reset", all), "1016");
  auto *resetLayout = new QVBoxLayout(reset);
  auto *resetIn = Named(new QCheckBox("Reset in", reset), "1026");
  auto *resetOut = Named(new QCheckBox("Reset out", reset), "1027");
  resetIn->setChecked(dialog.resetIn);
  resetOut->setChecked(dialog.resetOut);
  resetLayout->addWidget(resetIn);
  resetLayout->addWidget(resetOut);
  resetLayout->addStretch();
  inner->addWidget(clock);
  inner->addWidget(reset);
  outer->addWidget(all);
  auto *keep = Named(new QCheckBox("Save and Reload", form), "1018");
  keep->setChecked(dialog.saveAndReload);
  outer->addWidget(keep);
  outer->addWidget(Buttons(form, "OK", true));
  QObject::connect(form, &QDialog::accepted, form, [&dialog, clocks, resetIn, resetOut, keep] {
    // checkedId is -1 when no button is checked; position 0, "16 Mhz", is taken then.
    dialog.clockPosition = clocks->checkedId() < 0 ? 0 : clocks->checkedId();
    dialog.resetIn = resetIn->isChecked();
    dialog.resetOut = resetOut->isChecked();
    dialog.saveAndReload = keep->isChecked();
  });
  return form;
}

// Nothing is copied back: the answer lies wholly in the form's result, accepted for Retry and
// rejected for Abort.
QDialog *ErrorForm(ErrorDialog &dialog) {
  QDialog *form = NewForm("ERROR", "dialog33");
  if (!form)
    return nullptr;
  auto *outer = new QVBoxLayout(form);
  auto *text = Named(new QLabel(Q(dialog.text), form), "1019");
  text->setWordWrap(true);
  outer->addWidget(text);
  auto *box = new QDialogButtonBox(form);
  QPushButton *retry = box->addButton("Retry", QDialogButtonBox::AcceptRole);
  retry->setObjectName("1");
  retry->setDefault(true);
  box->addButton("Abort", QDialogButtonBox::RejectRole)->setObjectName("2");
  QObject::connect(box, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, form, &QDialog::reject);
  outer->addWidget(box);
  return form;
}

// Unlike the forms that wait for OK, this one passes each choice to the logic object at once and
// has no accepted handler, so a caller must look at the form's result before using the selected
// row.
QDialog *McuSelectionForm(McuSelectionDialog &dialog) {
  QDialog *form = NewForm("MCU Selection", "dialog133");
  if (!form)
    return nullptr;
  auto *names = Named(new QComboBox(form), "1020");
  auto *ids = Named(new QComboBox(form), "1022");
  for (const auto &[name, id] : dialog.entries) {
    names->addItem(Q(name));
    ids->addItem(Q(id));
  }
  names->setCurrentIndex(dialog.selected);
  ids->setCurrentIndex(dialog.selected);
  // The two lists hold the entries in the same order: choosing in one chooses in the other.
  auto keepInStep = [&dialog, names, ids](int row) {
    dialog.Choose(row);
    names->setCurrentIndex(dialog.selected);
    ids->setCurrentIndex(dialog.selected);
  };
  // activated comes only from a choice by the user, not from setCurrentIndex, so the two lists do
  // not set each other off in a loop.
  QObject::connect(names, &QComboBox::activated, form, keepInStep);
  QObject::connect(ids, &QComboBox::activated, form, keepInStep);
  auto *outer = new QVBoxLayout(form);
  outer->addWidget(names);
  auto *idRow = new QHBoxLayout;
  idRow->addWidget(new QLabel("MCU-ID:", form));
  idRow->addWidget(ids);
  outer->addLayout(idRow);
  auto *explanation = new QLabel(McuSelectionDialog::kExplanation, form);
  explanation->setWordWrap(true);
  outer->addWidget(explanation);
  outer->addWidget(Buttons(form, "OK", true));
  return form;
}

QDialog *McuSpeedForm(McuSpeedDialog &dialog) {
  QDialog *form = NewForm("Set MCU Speed", "dialog135");
  if (!form)
    return nullptr;
  auto *group = new QGroupBox("E-Clock Frequency", form);
  auto *edit = Named(new FilteredEdit(DigitFilter, group), "1024");
  // setText does not pass through keyPressEvent, so neither this text nor a search result is
  // filtered.
  edit->setText(Q(dialog.text));
  auto *search = Named(new QPushButton("Search", group), "1025");
  search->setEnabled(dialog.CanSearch());
  auto *autoDetect = Named(new QCheckBox("Auto detect", group), "1026");
  autoDetect->setChecked(dialog.autoDetect);
  auto *grid = new QGridLayout(group);
  grid->addWidget(edit, 0, 0);
  grid->addWidget(new QLabel("Hz", group), 0, 1);
  grid->addWidget(search, 0, 2);
  grid->addWidget(new QLabel("Use 'Search' to search for a valid frequency", group), 1, 0, 1, 3);
  grid->addWidget(autoDetect, 2, 0, 1, 3);
  auto *outer = new QVBoxLayout(form);
  outer->addWidget(group);
  outer->addWidget(Buttons(form, "OK", true));
  auto takeOver = [&dialog, edit, autoDetect] {
    dialog.text = edit->text().toStdString();
    dialog.autoDetect = autoDetect->isChecked();
  };
  // OnSearch leaves its result in dialog.text, so the edit must be refreshed before takeOver reads
  // it; with those two swapped the old text would overwrite the frequency found. takeOver also
  // stores the check box, so after a search the object is up to date even without OK.
  QObject::connect(search, &QPushButton::clicked, form, [&dialog, edit, takeOver] {
    dialog.OnSearch();
    edit->setText(Q(dialog.text));
    takeOver();
  });
  QObject::connect(form, &QDialog::accepted, form, takeOver);
  return form;
}

QDialog *MemoryDefinitionForm(MemoryDefinitionDialog &dialog) {
  QDialog *form = NewForm("MCU Selection", "dialog136");
  if (!form)
    return nullptr;
  auto *names = Named(new QComboBox(form), "1026");
  for (const std::string &name : dialog.names)
    names->addItem(Q(name));
  names->setCurrentIndex(dialog.selected);
  auto *outer = new QVBoxLayout(form);
  outer->addWidget(names);
  outer->addWidget(Named(new QLabel(Q(dialog.label), form), "1027"));
  auto *explanation = new QLabel(MemoryDefinitionDialog::kExplanation, form);
  explanation->setWordWrap(true);
  outer->addWidget(explanation);
  // Its Help button does nothing.
  outer->addWidget(Buttons(form, "OK", true));
  // currentIndex is -1 when the list is empty, and that value reaches selected as it is.
  QObject::connect(form, &QDialog::accepted, form,
                   [&dialog, names] { dialog.selected = names->currentIndex(); });
  return form;
}

QDialog *ConfigurationForm(ConfDlg &dialog) {
  QDialog *form = NewForm("Configuration", "dialog34");
  if (!form)
    return nullptr;
  auto *grid = new QGridLayout;
  const char *headers[] = {"Dialog",           "Library",          "Version",
                           "Load at start-up", "Load after reset", "Save on exit"};
  for (int c = 0; c < 6; ++c)
    grid->addWidget(new QLabel(headers[c], form), 0, c);
  QCheckBox *boxes[5][3] = {};
  for (int r = 0; r < 5; ++r) {
    // The form always has five rows and indexes Lines() without a bounds check, so the dialog must
    // be given at least five lines.
    const BuildLine &line = dialog.Lines()[static_cast<size_t>(r)];
    bool enabled = dialog.RowEnabled(r);
    const std::string texts[3] = {line.title, line.file, line.version};
    for (int c = 0; c < 3; ++c) {
      auto *label = new QLabel(Q(dialog.Text(texts[c])), form);
      // The three text ids follow one another: row 2 gives 1022, 1023 and 1024, and its check
      // boxes go on with 1025 to 1027.
      label->setObjectName(QString::number(ConfDlg::TitleId(r) + c));
      label->setEnabled(enabled);
      grid->addWidget(label, r + 1, c);
    }
    for (int k = 0; k < 3; ++k) {
      auto *box = new QCheckBox(form);
      box->setObjectName(QString::number(ConfDlg::CheckId(r, k)));
      // The boxes take the state of checks at this moment, so checks must be filled before the
      // form is made.
      box->setChecked(dialog.checks[r][k]);
      box->setEnabled(enabled);
      boxes[r][k] = box;
      grid->addWidget(box, r + 1, 3 + k, Qt::AlignCenter);
    }
  }
  // The save-now buttons copy every check box first.
  std::array<std::array<QCheckBox *, 3>, 5> all;
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < 3; ++k)
      all[r][k] = boxes[r][k];
  // The array of pointers is captured by value because the lambda runs after this function has
  // returned and its locals are gone.
  auto copy = [&dialog, all] {
    for (int r = 0; r < 5; ++r)
      for (int k = 0; k < 3; ++k)
        dialog.checks[r][k] = all[r][k]->isChecked();
  };
  for (int r = 0; r < 5; ++r) {
    auto *saveNow = new QPushButton("Save now", form);
    saveNow->setObjectName(QString::number(ConfDlg::SaveNowId(r)));
    saveNow->setEnabled(dialog.RowEnabled(r));
    grid->addWidget(saveNow, r + 1, 6);
    // r and copy are captured by value: each button keeps its own row after the loop has ended.
    QObject::connect(saveNow, &QPushButton::clicked, form, [&dialog, copy, r] {
      copy();
      dialog.OnSaveNow(r);
    });
  }
  auto *outer = new QVBoxLayout(form);
  outer->addLayout(grid);
  outer->addWidget(Buttons(form, "OK", true));
  // OK only brings checks up to date; ConfDlg::OnOK is not called from here.
  QObject::connect(form, &QDialog::accepted, form, copy);
  return form;
}

} // namespace kobrin
