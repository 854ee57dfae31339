/*
 * Builds the Qt window over a DLG_ControlPointEditor and keeps the two in step. Show copies the
 * editor's fields, lines, selection and enabling into the controls; Take copies the controls back.
 * Buttons and field edits run as Take, one editor call, then Show, so the editor decides and the
 * window redraws whatever came of it. While Show runs, showing_ is set, so that signals caused by
 * filling the controls are not taken for the user's. DLG_RunWindow runs the window modally and
 * reports how it ended.
 */
#include "debugger/base/cpdialog_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/base/context.h"
#include "platform/system.h"

namespace {

Qt::CheckState ToQt(int state) {
  return state == DLG_CHECKED ? Qt::Checked : state == DLG_MIXED ? Qt::PartiallyChecked : Qt::Unchecked;
}

int FromQt(Qt::CheckState state) {
  return state == Qt::Checked ? DLG_CHECKED : state == Qt::PartiallyChecked ? DLG_MIXED : DLG_CLEAR;
}

// Show runs after each typed character, and setText moves the cursor to the end. Leaving an equal
// text alone keeps the cursor in place for someone typing in the middle.
void SetText(QLineEdit *edit, const std::string &text) {
  QString value = QString::fromStdString(text);
  if (edit->text() != value)
    edit->setText(value);
}

} // namespace

void NumericEdit::keyPressEvent(QKeyEvent *event) {
  QString typed = event->text();
  // Only printable characters are checked. Backspace and Ctrl shortcuts carry codes below 32 or no
  // text, and Delete can carry code 127, hence its own test; all of these go on to QLineEdit.
  bool character = typed.size() == 1 && typed[0].unicode() >= 32 && event->key() != Qt::Key_Delete;
  if (character && !DLG_NumericAccepts(text().toStdString(), static_cast<char>(typed[0].unicode()))) {
    PLAT_Beep();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

// The editor is held by reference and must outlive the window. Widgets are created without a
// parent and get one, which then deletes them, when they enter a layout.
DLG_ControlPoint::DLG_ControlPoint(DLG_ControlPointEditor &editor, QWidget *parent)
    : QDialog(parent), editor_(editor) {
  bool breakpoints = editor_.Mode() == DLG_BREAKPOINTS;
  setWindowTitle(QString::fromStdString(editor_.Caption()));

  list = new QListWidget;
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setMinimumWidth(300);
  group = new QGroupBox;
  address = new QLineEdit;
  size = new NumericEdit;
  sizeLabel = new QLabel("Size:");
  disable = new QCheckBox("Disable");
  kind = new QCheckBox(breakpoints ? "Temporary" : "Read");
  access = new QComboBox;
  name = new QLabel;
  condition = new QLineEdit;
  conditionDisable = new QCheckBox("Disable");
  command = new QLineEdit;
  commandDisable = new QCheckBox("Disable");
  current = new NumericEdit;
  interval = new NumericEdit;
  hexFormat = new QCheckBox("Hex format");
  saveRestore = new QCheckBox("  Save & Restore on load");
  add = new QPushButton("&Add");
  update = new QPushButton("&Update");
  remove = new QPushButton("&Delete");
  ok = new QPushButton("OK");
  cancel = new QPushButton("Cancel");
  help = new QPushButton("&Help");

  auto *grid = new QGridLayout(group);
  // The last widget placed in a row advances the counter: address is row 0, size row 1, and so on
  // to saveRestore in row 8.
  int row = 0;
  grid->addWidget(new QLabel("Address:"), row, 0);
  grid->addWidget(address, row, 1);
  grid->addWidget(hexFormat, row++, 2);
  grid->addWidget(sizeLabel, row, 0);
  grid->addWidget(size, row++, 1);
  grid->addWidget(disable, row, 0);
  // kind and access share one cell; the mode hides one of them below.
  grid->addWidget(kind, row, 1);
  grid->addWidget(access, row++, 1);
  grid->addWidget(new QLabel("Name:"), row, 0);
  grid->addWidget(name, row++, 1, 1, 2);
  QLabel *conditionLabel = new QLabel("Condition:");
  QLabel *commandLabel = new QLabel("Command:");
  grid->addWidget(conditionLabel, row, 0);
  grid->addWidget(condition, row, 1);
  grid->addWidget(conditionDisable, row++, 2);
  grid->addWidget(commandLabel, row, 0);
  grid->addWidget(command, row, 1);
  grid->addWidget(commandDisable, row++, 2);
  grid->addWidget(new QLabel("Current:"), row, 0);
  grid->addWidget(current, row++, 1);
  grid->addWidget(new QLabel("Interval:"), row, 0);
  grid->addWidget(interval, row++, 1);
  grid->addWidget(saveRestore, row++, 0, 1, 3);

  auto *buttons = new QVBoxLayout;
  for (QPushButton *button : {add, update, remove, ok, cancel, help})
    buttons->addWidget(button);
  buttons->addStretch();
  auto *top = new QHBoxLayout(this);
  top->addWidget(list);
  top->addWidget(group);
  top->addLayout(buttons);

  // What the template and the mode show.
  saveRestore->hide();
  // This must come after the layouts: a widget without a parent would open as a window of its own
  // when made visible.
  for (QWidget *w : {static_cast<QWidget *>(conditionLabel), static_cast<QWidget *>(condition),
                     static_cast<QWidget *>(conditionDisable), static_cast<QWidget *>(commandLabel),
                     static_cast<QWidget *>(command), static_cast<QWidget *>(commandDisable)})
    w->setVisible(!breakpoints);
  if (breakpoints) {
    access->hide();
    size->hide();
    sizeLabel->hide();
  } else {
    kind->hide();
  }
  ok->setDefault(true);

  // Makes the handler for one field. Take has to come first, because Show writes the editor's
  // fields back and would otherwise undo what was just typed. The signal's own arguments are
  // dropped.
  auto changed = [this](DLG_Field field) {
    return [this, field] {
      if (showing_)
        return;
      Take();
      editor_.Changed(field);
      Show();
    };
  };
  // textEdited, clicked and activated report user actions only, not setText, setCheckState or
  // setCurrentIndex, so Show does not set these handlers off.
  connect(address, &QLineEdit::textEdited, this, changed(FIELD_ADDRESS));
  connect(size, &QLineEdit::textEdited, this, changed(FIELD_SIZE));
  connect(condition, &QLineEdit::textEdited, this, changed(FIELD_CONDITION));
  connect(command, &QLineEdit::textEdited, this, changed(FIELD_COMMAND));
  connect(current, &QLineEdit::textEdited, this, changed(FIELD_CURRENT));
  connect(interval, &QLineEdit::textEdited, this, changed(FIELD_INTERVAL));
  connect(disable, &QCheckBox::clicked, this, changed(FIELD_DISABLE));
  connect(kind, &QCheckBox::clicked, this, changed(FIELD_KIND));
  connect(conditionDisable, &QCheckBox::clicked, this, changed(FIELD_CONDITION_DISABLE));
  connect(commandDisable, &QCheckBox::clicked, this, changed(FIELD_COMMAND_DISABLE));
  // The access list reports FIELD_KIND as the check box does, since only one of them is visible in
  // a given mode.
  connect(access, &QComboBox::activated, this, changed(FIELD_KIND));
  // The format is stored without calling Changed, so it does not count as a pending change to a
  // point.
  connect(hexFormat, &QCheckBox::clicked, this, [this] {
    if (!showing_)
      Take();
  });
  connect(list, &QListWidget::itemSelectionChanged, this, [this] {
    if (showing_)
      return;
    // Select may have to check pending changes, so the typed texts must reach the editor first.
    Take();
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected())
        rows.push_back(i);
    // The result can be ignored: when Select refuses, the editor keeps its old selection and Show
    // puts that back in the list.
    editor_.Select(rows);
    Show();
  });
  connect(add, &QPushButton::clicked, this, [this] { Act(&DLG_ControlPointEditor::Add); });
  connect(update, &QPushButton::clicked, this, [this] { Act(&DLG_ControlPointEditor::Update); });
  connect(remove, &QPushButton::clicked, this, [this] {
    Take();
    editor_.Delete();
    Show();
  });
  // A false answer keeps the window open and shows the editor's state. Apply is not called here;
  // the caller learns of the OK from the result of DLG_RunWindow.
  connect(ok, &QPushButton::clicked, this, [this] {
    Take();
    if (editor_.Ok())
      accept();
    else
      Show();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // Names are added in order up to the first null, so a row of the combo box equals the access
  // type's index. The list must be filled before Show, which skips an index beyond the last row.
  if (!breakpoints)
    if (CTRLPT_ControlPointList *points = GetTheControlPointList())
      for (int i = 0; const char *typeName = points->CPTypeName(i); ++i)
        access->addItem(QString::fromUtf8(typeName));
  Show();
}

// Runs Add or Update. Their answer is not needed, as Show displays the editor's state after
// success and failure alike.
void DLG_ControlPoint::Act(bool (DLG_ControlPointEditor::*action)()) {
  Take();
  (editor_.*action)();
  Show();
}

// Hidden controls are read too; they give back what Show last put there. The name is a label and
// is not read.
void DLG_ControlPoint::Take() {
  DLG_Fields &f = editor_.fields;
  f.address = address->text().toStdString();
  f.size = size->text().toStdString();
  f.condition = condition->text().toStdString();
  f.command = command->text().toStdString();
  f.current = current->text().toStdString();
  f.interval = interval->text().toStdString();
  f.disable = FromQt(disable->checkState());
  f.temporary = FromQt(kind->checkState());
  f.conditionDisable = FromQt(conditionDisable->checkState());
  f.commandDisable = FromQt(commandDisable->checkState());
  // An empty combo box has index -1, as with breakpoints, where no types are added; it is stored
  // as 0.
  f.access = access->currentIndex() < 0 ? 0 : access->currentIndex();
  f.hexFormat = hexFormat->isChecked() ? 1 : 0;
  f.saveBreakpoints = saveRestore->isChecked() ? 1 : 0;
}

void DLG_ControlPoint::Show() {
  // Clearing the list and selecting items emit itemSelectionChanged. Without the flag that handler
  // would take half-filled controls into the editor and call Show again.
  showing_ = true;
  const DLG_Fields &f = editor_.fields;
  std::vector<std::string> lines = editor_.Lines();
  // Rows are rebuilt only when their number changes; otherwise the texts are replaced in place,
  // which spares the scroll position.
  if (list->count() != static_cast<int>(lines.size())) {
    list->clear();
    for (const std::string &line : lines)
      list->addItem(QString::fromStdString(line));
  } else {
    for (int i = 0; i < list->count(); ++i)
      list->item(i)->setText(QString::fromStdString(lines[static_cast<size_t>(i)]));
  }
  for (int i = 0; i < list->count(); ++i)
    list->item(i)->setSelected(editor_.IsSelected(i));
  group->setTitle(QString::fromStdString(editor_.GroupText()));
  SetText(address, f.address);
  SetText(size, f.size);
  SetText(condition, f.condition);
  SetText(command, f.command);
  SetText(current, f.current);
  SetText(interval, f.interval);
  name->setText(QString::fromStdString(f.name));
  const std::pair<QCheckBox *, DLG_Field> boxes[] = {{disable, FIELD_DISABLE},
                                                     {kind, FIELD_KIND},
                                                     {conditionDisable, FIELD_CONDITION_DISABLE},
                                                     {commandDisable, FIELD_COMMAND_DISABLE}};
  // Must stay in the order of boxes, as both are read with the same index.
  const int states[] = {f.disable, f.temporary, f.conditionDisable, f.commandDisable};
  for (size_t i = 0; i < std::size(boxes); ++i) {
    // With the third state off, a click just switches between clear and checked.
    boxes[i].first->setTristate(editor_.ThirdState(boxes[i].second));
    boxes[i].first->setCheckState(ToQt(states[i]));
  }
  if (f.access >= 0 && f.access < access->count())
    access->setCurrentIndex(f.access);
  hexFormat->setChecked(f.hexFormat != 0);
  saveRestore->setChecked(f.saveBreakpoints != 0);
  for (QWidget *edit :
       {static_cast<QWidget *>(address), static_cast<QWidget *>(size), static_cast<QWidget *>(condition),
        static_cast<QWidget *>(command), static_cast<QWidget *>(current)})
    edit->setEnabled(editor_.editsEnabled);
  // The interval needs both flags; the other edits follow editsEnabled alone.
  interval->setEnabled(editor_.editsEnabled && editor_.intervalEnabled);
  add->setEnabled(editor_.addEnabled);
  update->setEnabled(editor_.updateEnabled);
  remove->setEnabled(editor_.deleteEnabled);
  hexFormat->setEnabled(editor_.hexEnabled);
  showing_ = false;
}

// Without a QApplication no widget can exist, so the answer is 0, the same as for Cancel. The cast
// is unchecked: parent must be null or have been passed as a QWidget pointer.
int DLG_RunWindow(DLG_ControlPointEditor &editor, void *parent) {
  if (!QApplication::instance())
    return 0;
  DLG_ControlPoint dialog(editor, static_cast<QWidget *>(parent));
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
