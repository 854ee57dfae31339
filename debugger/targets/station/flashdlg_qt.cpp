// The Qt form of dialog 101: it shows the dialog's logic and hands every control's action to it.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "debugger/targets/station/flashdlg.h"

namespace kobrin {

namespace {

// The list box's tab stops lie every 20 dialog units: five average characters.
QString ExpandTabs(const std::string &line) {
  // Padding goes by the length so far, and a tab gives at least one space. A name padded to 15
  // characters goes on to 20, the addresses add 19 to make 39, and the next tab ends at 40; the
  // headings start State at 20 + 11 + 9 = 40 as well. A name of 20 characters or more shifts the
  // rest of its row to the right.
  QString out;
  for (char c : line) {
    if (c == '\t') {
      do
        out += ' ';
      while (out.size() % 5 != 0);
    } else {
      out += QChar::fromLatin1(c);
    }
  }
  return out;
}

// Runs a module operation under the wait cursor.
template <class Action> void Waiting(Action action) {
  // Qt stacks override cursors, so the set and the restore must stay paired or the wait cursor
  // remains.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  action();
  QApplication::restoreOverrideCursor();
}

} // namespace

QDialog *FLASH_DialogForm(FlashDialog &dialog) {
  // Qt widgets cannot be made without an application object; RunFlashDialog takes the null as
  // Cancel.
  if (!QApplication::instance())
    return nullptr;
  auto *form = new QDialog(QApplication::activeWindow());
  form->setWindowTitle("Non Volatile Memory Control Dialog");
  form->setObjectName("dialog101");

  // Returns the pointer with its own type, so a widget can be made and named in one expression.
  // The number in a name is its control id.
  auto named = [](auto *widget, const char *name) {
    widget->setObjectName(name);
    return widget;
  };

  // Configuration.
  auto *config = new QGroupBox("Configuration", form);
  auto *configGrid = new QGridLayout(config);
  auto *file = named(new QLabel(config), "file1008");
  file->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *autoBox = named(new QCheckBox("Auto select according to MCU-Id:", config), "auto1009");
  auto *mcuId = named(new QLabel(config), "mcuId1001");
  auto *saveBox = named(new QCheckBox("Save and restore work space content", config), "saveWsp1010");
  auto *browse = named(new QPushButton("Browse...", config), "browse1011");
  configGrid->addWidget(new QLabel("File:", config), 0, 0);
  configGrid->addWidget(file, 0, 1, 1, 2);
  configGrid->addWidget(autoBox, 1, 0, 1, 2);
  configGrid->addWidget(mcuId, 1, 2);
  configGrid->addWidget(saveBox, 2, 0, 1, 2);
  configGrid->addWidget(browse, 2, 2);

  // Modules.
  auto *modules = new QGroupBox("Modules", form);
  auto *moduleRow = new QHBoxLayout(modules);
  auto *listColumn = new QVBoxLayout;
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  auto *heads = new QLabel(QString("Name").leftJustified(20) + QString("Start").leftJustified(11) +
                               QString("End").leftJustified(9) + "State",
                           modules);
  heads->setFont(fixed);
  auto *list = named(new QListWidget(modules), "modules1000");
  list->setSelectionMode(QAbstractItemView::MultiSelection);
  list->setFont(fixed);
  list->setMinimumWidth(QFontMetrics(fixed).horizontalAdvance(QString(80, 'M')));
  listColumn->addWidget(heads);
  listColumn->addWidget(list);
  auto *buttonColumn = new QVBoxLayout;
  auto *selectAll = named(new QPushButton("Select All", modules), "selectAll1005");
  auto *enable = named(new QPushButton("Enable", modules), "enable1007");
  auto *disable = named(new QPushButton("Disable", modules), "disable1003");
  auto *protect = named(new QPushButton("Protect", modules), "protect1012");
  auto *unprotect = named(new QPushButton("Unprotect", modules), "unprotect1004");
  auto *erase = named(new QPushButton("Erase", modules), "erase1002");
  auto *load = named(new QPushButton("Load...", modules), "load1006");
  for (QPushButton *b : {selectAll, enable, disable, protect, unprotect, erase, load})
    buttonColumn->addWidget(b);
  buttonColumn->addStretch();
  moduleRow->addLayout(listColumn, 1);
  moduleRow->addLayout(buttonColumn);

  auto *box = new QDialogButtonBox(form);
  QPushButton *ok = box->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("ok");
  ok->setDefault(true);
  box->addButton(QDialogButtonBox::Cancel)->setObjectName("cancel");
  box->addButton("&Help", QDialogButtonBox::HelpRole)->setObjectName("help");
  QObject::connect(box, &QDialogButtonBox::accepted, form, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, form, &QDialog::reject);

  auto *outer = new QVBoxLayout(form);
  outer->addWidget(config);
  outer->addWidget(modules, 1);
  outer->addWidget(box);

  // Shows the logic's state.
  auto refresh = [&dialog, file, autoBox, mcuId, saveBox, list, selectAll, enable, disable, protect,
                  unprotect, erase, load] {
    // The widgets are captured as pointers and the logic by reference, so the FlashDialog must
    // still exist whenever this runs.
    file->setText(QString::fromStdString(dialog.fileText));
    mcuId->setText(QString::fromStdString(dialog.mcuIdText));
    // setChecked emits toggled when the state changes, which only hands the logic the value it
    // already has.
    autoBox->setChecked(dialog.autoChoice);
    saveBox->setChecked(dialog.saveWorkspace);
    // Emptying and refilling the list would emit itemSelectionChanged; the handler would then
    // replace the logic's selection with a half-built one and call this refresh again. The blocker
    // holds until the lambda ends.
    QSignalBlocker blocked(list);
    list->clear();
    for (size_t i = 0; i < dialog.lines.size(); ++i) {
      auto *item = new QListWidgetItem(ExpandTabs(dialog.lines[i]), list);
      item->setSelected(i < dialog.lineSelected.size() && dialog.lineSelected[i]);
    }
    const FlashDialog::Buttons &b = dialog.buttons;
    selectAll->setEnabled(b.selectAll);
    load->setEnabled(b.load);
    erase->setEnabled(b.erase);
    enable->setEnabled(b.enable);
    disable->setEnabled(b.disable);
    protect->setEnabled(b.protect);
    unprotect->setEnabled(b.unprotect);
  };
  // Makes a click handler that runs the action and then shows the new state, once the wait cursor
  // is gone. It keeps copies of both callables, since the click comes after this function has
  // returned.
  auto operation = [refresh](auto action) {
    return [refresh, action] {
      Waiting(action);
      refresh();
    };
  };
  // The hook is a plain function pointer, which only a lambda without captures converts to, so the
  // form comes in through repaintUser. processEvents lets waiting events through before the logic
  // goes on.
  dialog.repaint = [](void *user) {
    static_cast<QDialog *>(user)->repaint();
    QApplication::processEvents();
  };
  dialog.repaintUser = form;

  QObject::connect(list, &QListWidget::itemSelectionChanged, form, [&dialog, list, refresh] {
    // The logic gets the full set of selected rows, not the change. Row i stands for module i,
    // because FillList makes the lines in module order.
    std::vector<int> rows;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected())
        rows.push_back(i);
    dialog.OnSelectionChange(rows);
    refresh();
  });
  QObject::connect(autoBox, &QCheckBox::toggled, form, [&dialog](bool on) { dialog.OnAutoChoice(on); });
  QObject::connect(saveBox, &QCheckBox::toggled, form, [&dialog](bool on) { dialog.OnSaveWorkspace(on); });
  QObject::connect(selectAll, &QPushButton::clicked, form, operation([&dialog] { dialog.OnSelectAll(); }));
  QObject::connect(erase, &QPushButton::clicked, form, operation([&dialog] { dialog.OnErase(); }));
  QObject::connect(enable, &QPushButton::clicked, form, operation([&dialog] { dialog.OnEnable(); }));
  QObject::connect(disable, &QPushButton::clicked, form, operation([&dialog] { dialog.OnDisable(); }));
  QObject::connect(protect, &QPushButton::clicked, form, operation([&dialog] { dialog.OnProtect(); }));
  QObject::connect(unprotect, &QPushButton::clicked, form, operation([&dialog] { dialog.OnUnprotect(); }));
  QObject::connect(load, &QPushButton::clicked, form, operation([&dialog] { dialog.OnLoad(); }));
  // Not wrapped in operation, as the user works in the file dialog here and a wait cursor would be
  // wrong. After a Cancel nothing changed, so nothing is refreshed; a file that failed to load
  // still counts as chosen, and the refresh shows the failure text.
  QObject::connect(browse, &QPushButton::clicked, form, [&dialog, form, refresh] {
    if (dialog.OnBrowse()) {
      refresh();
      form->activateWindow();
    }
  });
  // The dialog is closed only by its buttons: the logic's repaint hook must not outlive the form.
  QObject::connect(form, &QObject::destroyed, [&dialog] { dialog.repaint = nullptr; });

  // Runs once the repaint hook and the connections stand, and before the form is shown, so it
  // opens with the state already read.
  Waiting([&dialog] { dialog.OnInitDialog(); });
  refresh();
  return form;
}

} // namespace kobrin
