/*
 * Puts Qt windows over models that hold the data and the rules. A handler typically copies the
 * widget text into its model, calls a model method and shows the result again, so the order of
 * these three steps matters throughout. ConfigurationDialog drives a ConfigurationController,
 * which comes back through QtConfigDialogs to open ProjectDirDialog and PropertySheet as modal
 * boxes. The handlers keep references to the models and to ShellUi, so both must outlive the
 * dialog; the Run functions ensure this for the models by keeping the dialog on the stack while
 * exec runs.
 */
#include "shell/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "platform/system.h"
#include "shell/services.h"

namespace {

QString Q(const std::string &text) { return QString::fromStdString(text); }

// The models keep CR LF between lines; the edits show line feeds.
QString ToEdit(const std::string &text) {
  QString out = Q(text);
  out.replace("\r\n", "\n");
  return out;
}
// Line ends are folded to line feeds first, so text that already has CR LF is not doubled:
// "a\r\nb" goes through "a\nb" and comes back unchanged, where the second replacement alone would
// give "a\r\r\nb".
std::string FromEdit(const QString &text) {
  QString out = text;
  out.replace("\r\n", "\n").replace("\n", "\r\n");
  return out.toStdString();
}

// Connects Cancel and Help but leaves OK to the caller, since the dialogs here check or collect
// their input before closing. The box has no parent until the caller adds it to a layout.
QDialogButtonBox *OkCancelHelp(QDialog *dialog, ShellUi &ui, int helpContext) {
  auto *buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  QObject::connect(buttons, &QDialogButtonBox::helpRequested, dialog,
                   [&ui, helpContext] { ui.Help(helpContext); });
  return buttons;
}

// The New Tool edit: digits and letters (shown upper case) and backspace; anything else beeps.
class ToolNameEdit : public QLineEdit {
protected:
  void keyPressEvent(QKeyEvent *event) override {
    QString text = event->text();
    // The size test comes first, so text[0] is not read from an empty string. Characters from 128
    // up are kept away from the cast to char below: a printable one such as an accented letter
    // beeps, while a control character such as the one Return sends goes to the base class.
    if (text.size() != 1 || event->key() == Qt::Key_Backspace || text[0].unicode() >= 128 ||
        !text[0].isPrint()) {
      // Return, Enter and Escape go on to the dialog (OK and Cancel), like every key without a character.
      if (text.isEmpty() || event->key() == Qt::Key_Backspace || !text[0].isPrint())
        QLineEdit::keyPressEvent(event);
      else
        PLAT_Beep();
      return;
    }
    std::optional<char> shown = NewToolKey(static_cast<char>(text[0].unicode()));
    if (!shown) {
      PLAT_Beep();
      QApplication::beep();
      return;
    }
    // insert works at the cursor and replaces a selection, as ordinary typing would. The character
    // put in is the one NewToolKey returned, not the one typed.
    insert(QString(QChar(*shown)));
  }
};

} // namespace

// Gives nothing on Cancel and otherwise a name that is not empty. The text is read after exec
// returns, which works because the dialog, and with it the edit, lives until the end of this
// function.
std::optional<std::string> RunNewToolDialog(ShellUi &ui, QWidget *parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle("New Tool");
  auto *layout = new QVBoxLayout(&dialog);
  layout->addWidget(
      new QLabel("Please, define a name for the tool you want to insert in the main toolbar dialog:"));
  auto *edit = new ToolNameEdit;
  edit->setObjectName("toolName");
  layout->addWidget(edit);
  auto *buttons = OkCancelHelp(&dialog, ui, 15);
  // A tool needs a name: without one OK (and Return) beeps and the box waits for it, as the project file
  // has no key for a tool without a name.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, edit] {
    if (edit->text().isEmpty()) {
      PLAT_Beep();
      edit->setFocus();
      return;
    }
    dialog.accept();
  });
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted)
    return std::nullopt;
  return edit->text().toStdString();
}

void ShowAboutDialog(QWidget *parent) {
  QDialog dialog(parent);
  dialog.setWindowTitle("About Application");
  auto *layout = new QHBoxLayout(&dialog);
  auto *icon = new QLabel;
  icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(32, 32));
  layout->addWidget(icon);
  auto *texts = new QVBoxLayout;
  texts->addWidget(new QLabel("Zantro Shell"));
  texts->addWidget(new QLabel("Version 2.0"));
  layout->addLayout(texts);
  auto *ok = new QPushButton("OK");
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(ok);
  dialog.exec();
}

// The dialog writes straight into the model, and Browse does so even if the box is cancelled
// later. The caller must therefore ignore the model when the answer is false, as New does.
bool QtConfigDialogs::RunProjectDir(ProjectDirModel &model) {
  ProjectDirDialog dialog(model, ui_, parent_);
  return dialog.exec() == QDialog::Accepted;
}

bool QtConfigDialogs::RunSheet(CurrentConf &sheet) {
  PropertySheet dialog(sheet, ui_, parent_);
  return dialog.exec() == QDialog::Accepted;
}

// The controller is held by reference and does the work; the dialog only forwards clicks and shows
// the summary. Refresh needs values_ and change_ to exist, so its first call stands at the end.
ConfigurationDialog::ConfigurationDialog(ConfigurationController &controller, ShellUi &ui, QWidget *parent)
    : QDialog(parent), controller_(controller) {
  setWindowTitle("Configuration");
  auto *layout = new QVBoxLayout(this);
  auto *group = new QGroupBox("Current Configuration");
  auto *form = new QFormLayout(group);
  const char *labels[6] = {
      "Project Name:", "Project Directory:",  "Enforce Project Directory:", "Environment File:",
      "Editor:",       "Editor Project File:"};
  // The order of the labels must match the order of the texts in Refresh: row 3, for example, is
  // the environment file in both. The object names value0 to value5 follow the same numbering.
  for (int i = 0; i < 6; ++i) {
    values_[i] = new QLabel;
    values_[i]->setObjectName(QString("value%1").arg(i));
    form->addRow(labels[i], values_[i]);
  }
  layout->addWidget(group);
  auto *row = new QHBoxLayout;
  auto *newButton = new QPushButton("New...");
  auto *open = new QPushButton("Open...");
  change_ = new QPushButton("Change...");
  change_->setObjectName("change");
  for (QPushButton *b : {newButton, open, change_})
    row->addWidget(b);
  layout->addLayout(row);
  auto *buttons = OkCancelHelp(this, ui, 9);
  layout->addWidget(buttons);
  connect(newButton, &QPushButton::clicked, this, [this] {
    controller_.New();
    Refresh();
  });
  connect(open, &QPushButton::clicked, this, [this] {
    controller_.Open();
    Refresh();
  });
  connect(change_, &QPushButton::clicked, this, [this] {
    controller_.Change();
    Refresh();
  });
  // A false answer, such as a declined environment save, keeps the window open with the
  // controller's state intact for another try.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (controller_.Ok())
      accept();
  });
  Refresh();
}

// Runs after each of the three actions, even a cancelled one, and copies the whole summary, so no
// handler has to know which texts changed. Change stays disabled until the controller has a
// project directory.
void ConfigurationDialog::Refresh() {
  const ConfigSummary &s = controller_.summary;
  const std::string *texts[6] = {&s.name, &s.directory, &s.enforce, &s.environment, &s.editor, &s.editorFile};
  for (int i = 0; i < 6; ++i)
    values_[i]->setText(Q(*texts[i]));
  change_->setEnabled(s.changeEnabled);
}

// Starts with "From Current Project" checked without looking at the model, which agrees with the
// default of ProjectDirModel::fromCurrent. The radio choice reaches the model only on OK.
ProjectDirDialog::ProjectDirDialog(ProjectDirModel &model, ShellUi &ui, QWidget *parent) : QDialog(parent) {
  setWindowTitle("Project Directory");
  auto *layout = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel("Directory:"));
  auto *edit = new QLineEdit(Q(model.directory));
  row->addWidget(edit);
  auto *browse = new QPushButton("Browse...");
  row->addWidget(browse);
  layout->addLayout(row);
  auto *group = new QGroupBox("Create");
  auto *radios = new QHBoxLayout(group);
  auto *fromCurrent = new QRadioButton("From Current Project");
  auto *empty = new QRadioButton("Empty");
  fromCurrent->setChecked(true);
  radios->addWidget(fromCurrent);
  radios->addWidget(empty);
  layout->addWidget(group);
  auto *buttons = OkCancelHelp(this, ui, 4);
  layout->addWidget(buttons);
  // The typed text goes into the model first, so the chooser starts from it and a cancelled
  // chooser puts the same text back instead of an older one.
  connect(browse, &QPushButton::clicked, this, [&model, &ui, edit] {
    model.directory = edit->text().toStdString();
    model.Browse(ui);
    edit->setText(Q(model.directory));
  });
  // Ok may show a message and refuse, for instance on an empty directory; the box then stays open
  // with the focus back in the edit.
  connect(buttons, &QDialogButtonBox::accepted, this, [this, &model, &ui, edit, fromCurrent] {
    model.directory = edit->text().toStdString();
    model.fromCurrent = fromCurrent->isChecked();
    if (model.Ok(ui))
      accept();
    else
      edit->setFocus();
  });
}

// Builds five pages over one CurrentConf. Each page's model is brought to its starting state
// before its widgets are filled, and the signals that write back are connected after that, so the
// setup does not count as user input. Some handlers change the sheet at once, but the caller takes
// it into the configuration only after OK.
PropertySheet::PropertySheet(CurrentConf &sheet, ShellUi &ui, QWidget *parent) : QDialog(parent) {
  setWindowTitle(Q(sheet.caption));
  auto *layout = new QVBoxLayout(this);
  auto *tabs = new QTabWidget;
  layout->addWidget(tabs);

  // Project
  auto *project = new QWidget;
  auto *projectForm = new QFormLayout(project);
  // Text given to the constructor leaves isModified false and typing sets it, so on OK the flag
  // tells an edited name from the one loaded.
  auto *name = new QLineEdit(Q(sheet.project.name));
  name->setObjectName("projectName");
  projectForm->addRow("Project Name:", name);
  auto *enforce = new QCheckBox("Enforce Project Directory");
  enforce->setObjectName("enforce");
  enforce->setChecked(sheet.project.enforce);
  projectForm->addRow(enforce);
  auto *info =
      new QLabel("Info: when you check the 'Enforce Project Directory', all others existing projects on your "
                 "computer will be set with the current project directory defined in the "
                 "'Configuration' dialog.");
  info->setWordWrap(true);
  projectForm->addRow(info);
  // clicked comes only from the user, unlike toggled, which setChecked would also raise.
  connect(enforce, &QCheckBox::clicked, this, [&sheet](bool on) { sheet.project.ClickEnforce(on); });
  tabs->addTab(project, "Project");

  // Editor
  auto *editor = new QWidget;
  auto *editorForm = new QFormLayout(editor);
  auto *editors = new QComboBox;
  QStringList names;
  for (const char *n : IndexEditor::kNames)
    names << n;
  // After sorting, a row no longer matches its position in kNames, so the editor is identified by
  // its text everywhere on this page.
  names.sort();
  editors->addItems(names);
  auto *file = new QLineEdit, *exe = new QLineEdit, *opts = new QLineEdit;
  editors->setObjectName("editor");
  file->setObjectName("projectFile");
  exe->setObjectName("executable");
  opts->setObjectName("options");
  auto *browseExe = new QPushButton("Browse...");
  editorForm->addRow("Editor:", editors);
  editorForm->addRow("Project File:", file);
  auto *exeRow = new QHBoxLayout;
  exeRow->addWidget(exe);
  exeRow->addWidget(browseExe);
  editorForm->addRow("Executable:", exeRow);
  editorForm->addRow("Options:", opts);
  auto *optsInfo =
      new QLabel("The options set in the above Edit box are passed to Zantro tools to set parameters "
                 "when calling the editor.");
  optsInfo->setWordWrap(true);
  editorForm->addRow(optsInfo);
  // Shows the model in the widgets. setText also clears each edit's modified flag, so what the
  // user typed must have been read into the model before this runs.
  auto showEditor = [&sheet, file, exe, opts, browseExe] {
    const IndexEditor &e = sheet.editor;
    file->setText(Q(e.projectFile));
    exe->setText(Q(e.executable));
    opts->setText(Q(e.options));
    file->setEnabled(e.projectFileEnabled);
    exe->setEnabled(e.executableEnabled);
    opts->setEnabled(e.optionsEnabled);
    browseExe->setEnabled(e.browseEnabled);
  };
  auto readEditor = [&sheet, file, exe, opts] {
    sheet.editor.projectFile = file->text().toStdString();
    sheet.editor.executable = exe->text().toStdString();
    sheet.editor.options = opts->text().toStdString();
  };
  editors->setCurrentText(Q(sheet.editor.editorName));
  sheet.editor.Start();
  showEditor();
  // The edits still hold the previous editor's texts when this runs. They are read before Select
  // so that typed changes are not lost, and only then replaced by what the model gives for the new
  // editor.
  connect(editors, &QComboBox::currentTextChanged, this,
          [&sheet, showEditor, readEditor](const QString &text) {
            readEditor();
            sheet.editor.Select(text.toStdString());
            showEditor();
          });
  connect(browseExe, &QPushButton::clicked, this, [&sheet, &ui, exe] {
    if (auto chosen = ui.ChooseExecutable("Search Editor", PLAT_GetCurrentDir())) {
      sheet.editor.Browsed(*chosen);
      exe->setText(Q(*chosen));
      // setText has just cleared the flag; without setting it again, PageOk would be told that the
      // executable was not changed.
      exe->setModified(true);
    }
  });
  tabs->addTab(editor, "Editor");

  // Tools
  auto *toolsPage = new QWidget;
  auto *toolsLayout = new QVBoxLayout(toolsPage);
  auto *toolsGroup = new QGroupBox("Tools:");
  auto *toolsRow = new QHBoxLayout(toolsGroup);
  auto *list = new QListWidget;
  list->setObjectName("tools");
  auto *toolButtons = new QVBoxLayout;
  auto *newTool = new QPushButton("New...");
  auto *deleteTool = new QPushButton("Delete");
  newTool->setObjectName("newTool");
  deleteTool->setObjectName("deleteTool");
  toolButtons->addWidget(newTool);
  toolButtons->addWidget(deleteTool);
  toolButtons->addStretch();
  toolsRow->addWidget(list);
  toolsRow->addLayout(toolButtons);
  toolsLayout->addWidget(toolsGroup);
  auto *toolExeRow = new QHBoxLayout;
  toolExeRow->addWidget(new QLabel("Executable:"));
  auto *toolExe = new QLineEdit;
  toolExe->setObjectName("toolExecutable");
  auto *browseTool = new QPushButton("Browse...");
  toolExeRow->addWidget(toolExe);
  toolExeRow->addWidget(browseTool);
  toolsLayout->addLayout(toolExeRow);
  // Rebuilds the list from the model. The blocker keeps clear and setCurrentRow from raising
  // currentTextChanged, whose handler would call Select with passing names, or an empty one, and
  // disturb the model halfway. A negative current leaves no row selected.
  auto refill = [&sheet, list, toolExe] {
    QSignalBlocker block(list);
    list->clear();
    for (const ToolEntry &t : sheet.tools.tools)
      list->addItem(Q(t.name));
    if (sheet.tools.current >= 0)
      list->setCurrentRow(sheet.tools.current);
    toolExe->setText(Q(sheet.tools.executable));
  };
  sheet.tools.Refill();
  refill();
  // A click in the list first takes the focus from the executable edit, so editingFinished stores
  // the typed path for the old tool before Select moves to the new one.
  connect(list, &QListWidget::currentTextChanged, this, [&sheet, toolExe](const QString &text) {
    sheet.tools.Select(text.toStdString());
    toolExe->setText(Q(sheet.tools.executable));
  });
  connect(toolExe, &QLineEdit::editingFinished, this,
          [&sheet, toolExe] { sheet.tools.LeaveExecutable(toolExe->text().toStdString()); });
  connect(newTool, &QPushButton::clicked, this, [this, &sheet, &ui, refill] {
    if (auto toolName = RunNewToolDialog(ui, this)) {
      sheet.tools.Add(*toolName, ui);
      refill();
    }
  });
  connect(deleteTool, &QPushButton::clicked, this, [&sheet, refill] {
    sheet.tools.Delete();
    refill();
  });
  connect(browseTool, &QPushButton::clicked, this, [&sheet, &ui, toolExe] {
    if (auto chosen = ui.ChooseExecutable("Search Tool", sheet.tools.projectDir)) {
      toolExe->setText(Q(*chosen));
      // editingFinished is not raised by setText, so the chosen path is handed to the model
      // directly.
      sheet.tools.LeaveExecutable(*chosen);
    }
  });
  tabs->addTab(toolsPage, "Tools");

  // Paths
  auto *pathsPage = new QWidget;
  auto *pathsLayout = new QVBoxLayout(pathsPage);
  auto *kindRow = new QHBoxLayout;
  kindRow->addWidget(new QLabel("Configure:"));
  auto *kinds = new QComboBox;
  kinds->setObjectName("pathKind");
  // The kind is stored as item data because the sort below breaks the link between row and PATH_
  // value; findData and itemData translate between the two.
  for (int k = 0; k < PATH_COUNT; ++k)
    kinds->addItem(IndexPaths::kKindNames[k], k);
  kinds->model()->sort(0);
  kindRow->addWidget(kinds);
  auto *browseDir = new QPushButton("Browse...");
  kindRow->addWidget(browseDir);
  pathsLayout->addLayout(kindRow);
  auto *pathEdit = new QPlainTextEdit;
  pathEdit->setObjectName("pathText");
  pathEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  pathsLayout->addWidget(pathEdit);
  sheet.paths.Start();
  kinds->setCurrentIndex(kinds->findData(sheet.paths.shown));
  pathEdit->setPlainText(ToEdit(sheet.paths.editText));
  // When this runs the box already shows the new kind but the edit still holds the old kind's
  // text, so that text is handed over before Select replaces editText.
  connect(kinds, &QComboBox::currentIndexChanged, this, [&sheet, kinds, pathEdit](int index) {
    sheet.paths.DropDownOpened(FromEdit(pathEdit->toPlainText()));
    sheet.paths.Select(kinds->itemData(index).toInt());
    // setPlainText resets the modified flag. Saving and restoring it keeps an edit made under one
    // kind known after switching to another: true before the switch, true again after it, and so
    // true for PageOk.
    bool modified = pathEdit->document()->isModified();
    pathEdit->setPlainText(ToEdit(sheet.paths.editText));
    pathEdit->document()->setModified(modified);
  });
  connect(browseDir, &QPushButton::clicked, this, [&sheet, &ui, pathEdit] {
    if (auto chosen = ui.ChooseDirectory("Select Directory", PLAT_GetCurrentDir())) {
      // The current text goes along with the directory, so lines typed since the last hand-over
      // are in the model when editText is shown again.
      sheet.paths.Browsed(*chosen, FromEdit(pathEdit->toPlainText()));
      pathEdit->setPlainText(ToEdit(sheet.paths.editText));
    }
  });
  tabs->addTab(pathsPage, "Paths");

  // Additional
  auto *additional = new QPlainTextEdit(ToEdit(sheet.additional.text));
  additional->setObjectName("additional");
  additional->setLineWrapMode(QPlainTextEdit::NoWrap);
  tabs->addTab(additional, "Additional");

  // Indexed by tab position, so the entries must follow the order of the addTab calls, and a new
  // page needs its own entry here. F1 on the Tools tab, index 2, opens topic 15, while the Help
  // button opens topic 3 on every page.
  const int pageHelp[] = {13, 14, 15, 16, 17};
  auto *buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, [&ui] { ui.Help(3); });
  auto *f1 = new QAction(this);
  f1->setShortcut(Qt::Key_F1);
  addAction(f1);
  connect(f1, &QAction::triggered, this, [&ui, tabs, pageHelp] { ui.Help(pageHelp[tabs->currentIndex()]); });
  // Collects all pages before accept, because Change reads the sheet as soon as the box has
  // closed. The Editor page needs its texts and name in the model before PageOk judges the flags.
  // LeaveExecutable is called here too, in case the edit has not reported its last text yet. The
  // enforce box is missing because ClickEnforce has already recorded each click.
  connect(buttons, &QDialogButtonBox::accepted, this,
          [this, &sheet, name, editors, file, exe, opts, readEditor, toolExe, pathEdit, additional] {
            sheet.project.PageOk(name->text().toStdString(), name->isModified());
            readEditor();
            sheet.editor.editorName = editors->currentText().toStdString();
            sheet.editor.PageOk(file->isModified(), exe->isModified(), opts->isModified());
            sheet.tools.LeaveExecutable(toolExe->text().toStdString());
            sheet.paths.PageOk(FromEdit(pathEdit->toPlainText()), pathEdit->document()->isModified());
            sheet.additional.PageOk(FromEdit(additional->toPlainText()),
                                    additional->document()->isModified());
            accept();
          });
  layout->addWidget(buttons);
}
