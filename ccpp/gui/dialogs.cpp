#include "ccpp/gui/dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "ccpp/help.h"
#include "platform/system.h"

namespace {

QString Q(const std::string &text) { return QString::fromStdString(text); }

// F1 in a dialog asks `context` for the help context. The key reaches the dialog itself or comes up from
// the control that has the focus; a filter sees it either way, without waiting for the window to count as
// active as a window shortcut would.
class HelpKeyFilter : public QObject {
public:
  HelpKeyFilter(QObject *parent, std::function<void()> onHelp)
      : QObject(parent), onHelp_(std::move(onHelp)) {}

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F1 &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
      onHelp_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> onHelp_;
};

template <typename F> void OnHelpKey(QDialog *dialog, CcppApp &app, F context) {
  dialog->installEventFilter(
      new HelpKeyFilter(dialog, [&app, context] { app.WinHelp(context(), HELP_COMMAND_CONTEXT); }));
}

QDialogButtonBox *SheetButtons(QDialog *dialog, CcppApp &app, std::function<uint32_t()> help) {
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  if (app.binding().helpAvailable) {
    QPushButton *helpButton = buttons->addButton(QDialogButtonBox::Help);
    QObject::connect(helpButton, &QPushButton::clicked, dialog,
                     [&app, help] { app.WinHelp(help(), HELP_COMMAND_CONTEXT); });
  }
  OnHelpKey(dialog, app, help);
  return buttons;
}

QFont PageFont() {
  QFont font = QFont(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(9);
  return font;
}

} // namespace

// --- tip of the day
// -------------------------------------------------------------------------------------------

TipDialog::TipDialog(CcppApp &app, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Tip of the Day"));
  tips_ = std::make_unique<TipOfTheDay>(app.settings(), PLAT_ProgramDir(), app.binding().tipsFile);
  auto *frame = new QFrame(this);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setAutoFillBackground(true);
  QPalette white = frame->palette();
  white.setColor(QPalette::Window, Qt::white);
  frame->setPalette(white);
  auto *heading = new QLabel(QString::fromLatin1(kTipHeading), frame);
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 4);
  heading->setFont(bold);
  tip_ = new QLabel(Q(tips_->tip()), frame);
  tip_->setWordWrap(true);
  tip_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  tip_->setMinimumSize(320, 100);
  auto *frameLayout = new QVBoxLayout(frame);
  frameLayout->addWidget(heading);
  frameLayout->addWidget(tip_, 1);
  show_ = new QCheckBox(QStringLiteral("&Show Tips on StartUp"), this);
  show_->setChecked(tips_->showAtStartUp());
  next_ = new QPushButton(QStringLiteral("&Next Tip"), this);
  next_->setEnabled(tips_->fileOpen());
  close_ = new QPushButton(QStringLiteral("&Close"), this);
  close_->setDefault(true);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(show_);
  buttons->addStretch();
  buttons->addWidget(next_);
  buttons->addWidget(close_);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(frame, 1);
  layout->addLayout(buttons);
  connect(next_, &QPushButton::clicked, this, [this] {
    tips_->Next(show_->isChecked());
    tip_->setText(Q(tips_->tip()));
  });
  connect(close_, &QPushButton::clicked, this, [this] {
    tips_->Close(show_->isChecked());
    accept();
  });
}

TipDialog::~TipDialog() = default;

bool TipDialog::showAtStartUp() const { return tips_->showAtStartUp(); }

// --- About
// ------------------------------------------------------------------------------------------------------

AboutBox::AboutBox(const std::string &versionLine, const std::string &notice, QWidget *parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("About"));
  auto *icon = new QLabel(this);
  if (parent)
    icon->setPixmap(parent->windowIcon().pixmap(32, 32));
  auto *version = new QLabel(Q(versionLine), this);
  version->setAlignment(Qt::AlignCenter);
  auto *noticeLine = new QLabel(Q(notice), this);
  noticeLine->setAlignment(Qt::AlignCenter);
  text_ = new QPlainTextEdit(this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text_->setMinimumSize(460, 200);
  auto *ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto *top = new QHBoxLayout;
  top->addWidget(icon);
  auto *lines = new QVBoxLayout;
  lines->addWidget(version);
  lines->addWidget(noticeLine);
  top->addLayout(lines, 1);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(text_, 1);
  layout->addWidget(ok);
}

void AboutBox::AppendText(std::string_view text) {
  std::string cleaned;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
      cleaned += text[i];
  QTextCursor cursor = text_->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QString::fromStdString(cleaned));
}

// --- option pages
// -----------------------------------------------------------------------------------------------

OptionPageWidget::OptionPageWidget(CcppApp &app, int32_t group) : app_(app) {
  lines_ = CollectOptionLines(group, app.developmentMode());
  QFont font = PageFont();
  list_ = new QListWidget(this);
  list_->setFont(font);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  for (const OptionLine &line : lines_) {
    auto *item = new QListWidgetItem(Q(line.label), list_);
    if (line.record) {
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(line.checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  description_ = new QLabel(this);
  text_ = new QLineEdit(this);
  choice_ = new QComboBox(this);
  number_ = new QLineEdit(this);
  spin_ = new QWidget(this);
  auto *up = new QToolButton(spin_);
  up->setArrowType(Qt::UpArrow);
  auto *down = new QToolButton(spin_);
  down->setArrowType(Qt::DownArrow);
  auto *spinLayout = new QVBoxLayout(spin_);
  spinLayout->setContentsMargins(0, 0, 0, 0);
  spinLayout->setSpacing(0);
  spinLayout->addWidget(up);
  spinLayout->addWidget(down);
  auto step = [this](int by) {
    long value = std::strtol(number_->text().toStdString().c_str(), nullptr, 10);
    number_->setText(QString::number(value + by));
  };
  connect(up, &QToolButton::clicked, this, [step] { step(1); });
  connect(down, &QToolButton::clicked, this, [step] { step(-1); });
  auto *numberRow = new QHBoxLayout;
  numberRow->addWidget(number_);
  numberRow->addWidget(spin_);
  auto *buttonRow = new QHBoxLayout;
  for (auto &button : buttons_) {
    button = new QRadioButton(this);
    buttonRow->addWidget(button);
  }
  subList_ = new QListWidget(this);
  subList_->setFont(font);

  auto *layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(description_);
  layout->addWidget(text_);
  layout->addWidget(choice_);
  layout->addLayout(numberRow);
  layout->addLayout(buttonRow);
  layout->addWidget(subList_);
  HideControls();

  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (filling_ || row == selected_)
      return;
    if (!Select(row)) {
      filling_ = true;
      list_->setCurrentRow(selected_);
      filling_ = false;
    }
  });
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (filling_)
      return;
    int row = list_->row(item);
    // A box ticked on a line that is not the selected one selects that line, as a click on a line does, so
    // that leaving the option or the sheet's OK takes the tick; when the option before it is refused, the
    // tick goes again.
    if (row != selected_ && Record(row)) {
      if (list_->currentRow() == row)
        Select(row);
      else
        list_->setCurrentRow(row);
      if (selected_ != row) {
        filling_ = true;
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        filling_ = false;
        return;
      }
    }
    if (row == selected_)
      EnableControl();
  });
}

OptionRecord *OptionPageWidget::Record(int line) const {
  return line >= 0 && static_cast<size_t>(line) < lines_.size() ? lines_[static_cast<size_t>(line)].record
                                                                : nullptr;
}

void OptionPageWidget::HideControls() {
  for (QWidget *w : std::initializer_list<QWidget *>{text_, choice_, number_, spin_, subList_, buttons_[0],
                                                     buttons_[1], buttons_[2]})
    w->hide();
}

ControlState OptionPageWidget::ReadControl() const {
  ControlState c;
  c.kind = shown_;
  switch (shown_) {
  case OptionControl::Number:
    c.text = number_->text().toStdString();
    break;
  case OptionControl::Text:
    c.text = text_->text().toStdString();
    break;
  case OptionControl::Choice:
    c.selected = choice_->currentIndex();
    break;
  case OptionControl::Buttons:
    // The page is taken back also when the sheet has just switched to another page and hidden this one:
    // a button counts when the page shows it, not when it is on the screen.
    for (int n = 0; n < 3; ++n)
      if (!buttons_[n]->isHidden() && buttons_[n]->isChecked())
        c.selected = n;
    break;
  case OptionControl::SubList:
    for (int n = 0; n < subList_->count(); ++n)
      c.checks.push_back(subList_->item(n)->checkState() == Qt::Checked);
    break;
  default:
    break;
  }
  return c;
}

void OptionPageWidget::ShowControl(const ControlState &c) {
  HideControls();
  shown_ = c.kind;
  switch (c.kind) {
  case OptionControl::Number:
    number_->setText(Q(c.text));
    number_->show();
    spin_->show();
    break;
  case OptionControl::Text:
    text_->setText(Q(c.text));
    text_->show();
    break;
  case OptionControl::Choice:
    choice_->clear();
    for (const std::string &label : c.labels)
      choice_->addItem(Q(label));
    choice_->setCurrentIndex(c.selected);
    choice_->show();
    break;
  case OptionControl::Buttons:
    for (int n = 0; n < 3; ++n) {
      bool used = static_cast<size_t>(n) < c.labels.size();
      buttons_[n]->setText(used ? Q(c.labels[static_cast<size_t>(n)]) : QString());
      buttons_[n]->setAutoExclusive(false);
      buttons_[n]->setChecked(n == c.selected);
      buttons_[n]->setAutoExclusive(true);
      buttons_[n]->setVisible(used);
    }
    break;
  case OptionControl::SubList:
    subList_->clear();
    for (size_t n = 0; n < c.labels.size(); ++n) {
      auto *item = new QListWidgetItem(Q(c.labels[n]), subList_);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      item->setCheckState(c.checks[n] ? Qt::Checked : Qt::Unchecked);
    }
    subList_->show();
    break;
  default:
    break;
  }
}

void OptionPageWidget::EnableControl() {
  bool on = selected_ >= 0 && list_->item(selected_)->checkState() == Qt::Checked;
  for (QWidget *w : std::initializer_list<QWidget *>{text_, choice_, number_, spin_, subList_, buttons_[0],
                                                     buttons_[1], buttons_[2]})
    w->setEnabled(on);
}

bool OptionPageWidget::Commit() {
  OptionRecord *record = Record(selected_);
  if (!record)
    return true;
  QListWidgetItem *item = list_->item(selected_);
  bool checked = item->checkState() == Qt::Checked;
  bool ok = CommitOption(record, checked, ReadControl());
  if (!checked && item->checkState() == Qt::Checked) {
    filling_ = true;
    item->setCheckState(Qt::Unchecked);
    filling_ = false;
    EnableControl();
  }
  return ok;
}

bool OptionPageWidget::CommitAndHide() {
  if (!Commit())
    return false;
  if (shown_ == OptionControl::Text)
    text_->clear();
  HideControls();
  shown_ = OptionControl::None;
  description_->clear();
  selected_ = -1;
  return true;
}

bool OptionPageWidget::Select(int line) {
  if (line == selected_)
    return true;
  if (selected_ >= 0 && !CommitAndHide())
    return false;
  selected_ = line;
  OptionRecord *record = Record(line);
  description_->setText(Q(OptionDescription(record)));
  ShowControl(FillControl(record));
  EnableControl();
  return true;
}

uint32_t OptionPageWidget::HelpContext() const {
  OptionRecord *record = Record(selected_);
  return record ? static_cast<uint32_t>(OPT_GetHelpId(record)) : 0;
}

OptionSheet::OptionSheet(CcppApp &app, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Option Settings"));
  tabs_ = new QTabWidget(this);
  for (const OptionPageSpec &spec : OptionSheetPages(app.developmentMode())) {
    auto *page = new OptionPageWidget(app, spec.group);
    pages_.push_back(page);
    tabs_->addTab(page, QString::fromLatin1(spec.title));
  }
  // Leaving a page commits its option; a refusal keeps the page.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index == current_ || current_ < 0 || current_ >= pageCount())
      return;
    if (!pages_[static_cast<size_t>(current_)]->Commit()) {
      QSignalBlocker block(tabs_);
      tabs_->setCurrentIndex(current_);
      return;
    }
    current_ = index;
  });
  auto help = [this]() -> uint32_t {
    uint32_t context = pageCount() ? page(tabs_->currentIndex())->HelpContext() : 0;
    return context ? context : kOptionSheetHelp;
  };
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addWidget(SheetButtons(this, app, help));
  resize(520, 460);
}

void OptionSheet::accept() {
  if (pageCount() && !page(tabs_->currentIndex())->CommitAndHide())
    return;
  QDialog::accept();
}

// --- message pages
// ----------------------------------------------------------------------------------------------

MessageSheet::MessageSheet(CcppApp &app, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Message Settings"));
  model_.Open();
  tabs_ = new QTabWidget(this);
  for (size_t p = 0; p < kMessagePageCount; ++p) {
    auto *page = new MessagePageWidget(app, *this, p);
    pages_.push_back(page);
    tabs_->addTab(page, QString::fromLatin1(kMessagePages[p].title));
  }
  tabs_->setCurrentIndex(0);
  auto help = [this]() -> uint32_t {
    uint32_t context = pages_[static_cast<size_t>(tabs_->currentIndex())]->HelpContext();
    return context ? context : kMessageSheetHelp;
  };
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  layout->addWidget(SheetButtons(this, app, help));
  resize(560, 440);
}

void MessageSheet::Refresh() {
  for (MessagePageWidget *page : pages_)
    page->Fill();
}

void MessageSheet::accept() {
  model_.Commit();
  QDialog::accept();
}

MessagePageWidget::MessagePageWidget(CcppApp &app, MessageSheet &sheet, size_t page)
    : app_(app), sheet_(sheet), page_(page) {
  list_ = new QListWidget(this);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setFont(PageFont());
  auto *group = new QGroupBox(QStringLiteral("Move to:"), this);
  auto *groupLayout = new QVBoxLayout(group);
  auto *side = new QVBoxLayout;
  side->addWidget(group);
  constexpr struct {
    char kind;
    const char *text;
  } kButtons[] = {{'D', "Disabled"}, {'I', "Information"}, {'W', "Warning"},
                  {'E', "Error"},    {'N', "Default"},     {'R', "Reset All"}};
  for (const auto &b : kButtons) {
    auto *button = new QPushButton(QString::fromLatin1(b.text), this);
    buttons_.push_back({b.kind, button});
    if (b.kind == 'N' || b.kind == 'R')
      side->addWidget(button);
    else
      groupLayout->addWidget(button);
    char kind = b.kind;
    connect(button, &QPushButton::clicked, this, [this, kind] {
      bool changed = kind == 'R' ? sheet_.model().ResetAll() : sheet_.model().Move(page_, Selection(), kind);
      if (changed)
        sheet_.Refresh();
      EnableButtons();
    });
  }
  side->addStretch();
  auto *layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(side);
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { EnableButtons(); });
  Fill();
}

void MessagePageWidget::Fill() {
  list_->clear();
  for (const MessageLine &line : sheet_.model().lines(page_))
    list_->addItem(Q(line.text));
  EnableButtons();
}

std::vector<size_t> MessagePageWidget::Selection() const {
  std::vector<size_t> selected;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected())
      selected.push_back(static_cast<size_t>(i));
  return selected;
}

void MessagePageWidget::EnableButtons() {
  std::vector<size_t> selected = Selection();
  for (auto &[kind, button] : buttons_)
    if (kind != 'R')
      button->setEnabled(sheet_.model().ButtonEnabled(page_, selected, kind));
}

QPushButton *MessagePageWidget::button(char kind) const {
  for (const auto &[k, b] : buttons_)
    if (k == kind)
      return b;
  return nullptr;
}

uint32_t MessagePageWidget::HelpContext() const {
  int row = list_->currentRow();
  const auto &lines = sheet_.model().lines(page_);
  return row >= 0 && static_cast<size_t>(row) < lines.size()
             ? 0x70000u + static_cast<uint32_t>(lines[row].number)
             : 0u;
}

// --- the configuration sheet
// ------------------------------------------------------------------------------------

ConfigurationSheet::ConfigurationSheet(CcppApp &app, const ConfigurationSheetData &data, QWidget *parent)
    : QDialog(parent), app_(app), editor_(data.editor) {
  setWindowTitle(QStringLiteral("Configuration"));
  auto *tabs = new QTabWidget(this);

  // Editor Settings.
  auto *editorPage = new QWidget;
  const char *kKinds[] = {"Global Editor (Shared by all Tools and all Projects)",
                          "Local Editor (Shared by all Tools)", "Editor started with Command Line",
                          "Editor started with DDE"};
  auto *kindGroup = new QButtonGroup(editorPage);
  auto *editorLayout = new QVBoxLayout(editorPage);
  for (int k = 0; k < 4; ++k) {
    kinds_[k] = new QRadioButton(QString::fromLatin1(kKinds[k]), editorPage);
    kindGroup->addButton(kinds_[k], k);
    editorLayout->addWidget(kinds_[k]);
  }
  kinds_[editor_.editor().type >= 0 && editor_.editor().type < 4 ? editor_.editor().type : 0]->setChecked(
      true);
  editorGroup_ = new QGroupBox(editorPage);
  auto *grid = new QGridLayout(editorGroup_);
  name_ = new QLineEdit;
  exe_ = new QLineEdit;
  args_ = new QLineEdit;
  auto *browseExe = new QPushButton(QStringLiteral("..."));
  grid->addWidget(new QLabel(QStringLiteral("Editor Name")), 0, 0);
  grid->addWidget(name_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Editor Executable")), 1, 0);
  grid->addWidget(exe_, 1, 1);
  grid->addWidget(browseExe, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Editor Arguments")), 2, 0);
  grid->addWidget(args_, 2, 1);
  commandGroup_ = new QWidget(editorPage);
  auto *commandRow = new QHBoxLayout(commandGroup_);
  commandLine_ = new QLineEdit;
  auto *browseCommand = new QPushButton(QStringLiteral("..."));
  commandRow->addWidget(new QLabel(QStringLiteral("Command Line")));
  commandRow->addWidget(commandLine_, 1);
  commandRow->addWidget(browseCommand);
  ddeGroup_ = new QWidget(editorPage);
  auto *ddeGrid = new QGridLayout(ddeGroup_);
  service_ = new QLineEdit;
  topic_ = new QLineEdit;
  client_ = new QLineEdit;
  ddeGrid->addWidget(new QLabel(QStringLiteral("Service Name")), 0, 0);
  ddeGrid->addWidget(service_, 0, 1);
  ddeGrid->addWidget(new QLabel(QStringLiteral("Topic Name")), 1, 0);
  ddeGrid->addWidget(topic_, 1, 1);
  ddeGrid->addWidget(new QLabel(QStringLiteral("Client Command")), 2, 0);
  ddeGrid->addWidget(client_, 2, 1);
  editorLayout->addWidget(editorGroup_);
  editorLayout->addWidget(commandGroup_);
  editorLayout->addWidget(ddeGroup_);
  editorLayout->addWidget(new QLabel(QStringLiteral("use %f for the filename and %l for the line number")));
  editorLayout->addStretch();
  ShowFields(editor_.Show());
  ShowGroups();
  connect(kindGroup, &QButtonGroup::idClicked, this, [this](int kind) {
    ShowFields(editor_.SwitchKind(kind, Fields()));
    ShowGroups();
  });
  FileDialogSpec program{"Select Editor", "Program files (*.exe)|*.exe|All files (*.*)|*.*||", "c", "",
                         false};
  connect(browseCommand, &QPushButton::clicked, this, [this, program] {
    std::string path;
    if (RunFileDialog(program, path, this))
      commandLine_->insert(Q(path + " "));
  });
  connect(browseExe, &QPushButton::clicked, this, [this, program] {
    FileDialogSpec spec = program;
    spec.initialName = exe_->text().toStdString();
    std::string path;
    if (RunFileDialog(spec, path, this))
      exe_->setText(Q(path));
  });
  tabs->addTab(editorPage, QStringLiteral("Editor Settings"));

  // Save Configuration.
  auto *savePage = new QWidget;
  auto *saveLayout = new QVBoxLayout(savePage);
  auto *items = new QGroupBox(QStringLiteral("Items to Save"), savePage);
  auto *itemsLayout = new QVBoxLayout(items);
  const char *kSaves[] = {"Options", "Editor Configuration", "Appearance (Position, Size, Font)",
                          "Save on Exit"};
  int32_t flags[] = {data.save.options, data.save.editor, data.save.appearance, data.save.onExit};
  for (int n = 0; n < 4; ++n) {
    saves_[n] = new QCheckBox(QString::fromLatin1(kSaves[n]), items);
    saves_[n]->setChecked(flags[n] != 0);
    itemsLayout->addWidget(saves_[n]);
  }
  saveLayout->addWidget(items);
  auto *note = new QLabel(
      QStringLiteral("All marked items are saved. Already contained, not changed items remain valid"),
      savePage);
  note->setWordWrap(true);
  saveLayout->addWidget(note);
  save_ = new QPushButton(QStringLiteral("Save"), savePage);
  saveAs_ = new QPushButton(QStringLiteral("Save As"), savePage);
  auto *saveButtons = new QHBoxLayout;
  saveButtons->addWidget(save_);
  saveButtons->addWidget(saveAs_);
  saveButtons->addStretch();
  saveLayout->addLayout(saveButtons);
  saveLayout->addStretch();
  connect(save_, &QPushButton::clicked, this, [this] { app_.SaveWithFlags(Flags(), false); });
  connect(saveAs_, &QPushButton::clicked, this, [this] { app_.SaveWithFlags(Flags(), true); });
  tabs->addTab(savePage, QStringLiteral("Save Configuration"));

  // Help on a page: its dialog template, the editor page 176, the save page 186.
  auto help = [tabs]() -> uint32_t { return 0x20000u + (tabs->currentIndex() == 0 ? 176u : 186u); };
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs, 1);
  layout->addWidget(SheetButtons(this, app, help));
}

EditorFields ConfigurationSheet::Fields() const {
  EditorFields f;
  f.name = name_->text().toStdString();
  f.executable = exe_->text().toStdString();
  f.arguments = args_->text().toStdString();
  f.commandLine = commandLine_->text().toStdString();
  f.ddeService = service_->text().toStdString();
  f.ddeTopic = topic_->text().toStdString();
  f.ddeClient = client_->text().toStdString();
  return f;
}

void ConfigurationSheet::ShowFields(const EditorFields &f) {
  name_->setText(Q(f.name));
  exe_->setText(Q(f.executable));
  args_->setText(Q(f.arguments));
  commandLine_->setText(Q(f.commandLine));
  service_->setText(Q(f.ddeService));
  topic_->setText(Q(f.ddeTopic));
  client_->setText(Q(f.ddeClient));
}

void ConfigurationSheet::ShowGroups() {
  int kind = editor_.editor().type;
  editorGroup_->setVisible(kind == 0 || kind == 1);
  commandGroup_->setVisible(kind == 2);
  ddeGroup_->setVisible(kind == 3);
}

SaveFlags ConfigurationSheet::Flags() const {
  return {saves_[0]->isChecked(), saves_[1]->isChecked(), saves_[2]->isChecked(), saves_[3]->isChecked()};
}

ConfigurationSheetData ConfigurationSheet::data() const {
  EditorPageModel model = editor_;
  model.Take(Fields());
  return {model.editor(), Flags()};
}

// --- file dialogs
// -----------------------------------------------------------------------------------------------

bool RunFileDialog(const FileDialogSpec &spec, std::string &path, QWidget *parent) {
  QFileDialog dialog(parent, Q(spec.title));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilter(Q(DialogFilter(spec.filter)));
  dialog.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(spec.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (spec.save)
    dialog.setDefaultSuffix(Q(spec.defaultExtension));
  if (!spec.initialName.empty())
    dialog.selectFile(Q(spec.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  path = dialog.selectedFiles().front().toStdString();
  return true;
}
