// The main frame: menus, tool bar with the command-line box, the log view, the status bar, the log's context
// menu, and the placement and appearance the configuration keeps.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>

#include <algorithm>
#include <ctime>

#include "ccpp/gui/shellwindow.h"
#include "ccpp/help.h"
#include "ccpp/window/commandbar.h"
#include "ccpp/window/editor.h"

namespace {

// Puts a text on the clipboard. Qt opens, empties and closes it by itself; what can fail here is a platform
// without a clipboard or one that does not take the text.
void CopyToClipboard(const QString &text) {
  QClipboard *clipboard = QGuiApplication::clipboard();
  if (!clipboard) {
    UI_MessageBox("%s", "Failed to Open the Clipboard");
    return;
  }
  clipboard->setText(text);
  if (clipboard->text() != text)
    UI_MessageBox("%s", "Failed to Set Clipboard Data");
}

} // namespace

namespace {

// The frame last activated; the placement hook records its window.
MainFrame *lastActivated = nullptr;

QString Q(const std::string &text) { return QString::fromStdString(text); }

// The menu text before a tab (the accelerator's name stands in the shortcut).
QString MenuText(const std::string &text) { return Q(text.substr(0, text.find('\t'))); }

QStyle::StandardPixmap ButtonImage(uint32_t id) {
  switch (id) {
  case CMD_NEW_CONFIGURATION:
    return QStyle::SP_FileIcon;
  case CMD_LOAD_CONFIGURATION:
    return QStyle::SP_DialogOpenButton;
  case CMD_SAVE_CONFIGURATION:
    return QStyle::SP_DialogSaveButton;
  case CMD_HELP:
    return QStyle::SP_DialogHelpButton;
  case CMD_CONTEXT_HELP:
    return QStyle::SP_MessageBoxQuestion;
  case CMD_RUN_COMMAND_LINE:
    return QStyle::SP_MediaPlay;
  case CMD_STOP:
    return QStyle::SP_MediaStop;
  case CMD_OPTIONS:
    return QStyle::SP_FileDialogDetailedView;
  case CMD_SLIDERS:
    return QStyle::SP_FileDialogListView;
  case CMD_STANDARD_TYPES:
    return QStyle::SP_FileDialogInfoView;
  case CMD_MESSAGES:
    return QStyle::SP_MessageBoxWarning;
  case CMD_CLEAR_LOG:
    return QStyle::SP_DialogResetButton;
  default:
    return QStyle::SP_CustomBase;
  }
}

// The tool's icon: its first letter on a blue square.
QIcon ToolIcon(const std::string &name) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(40, 80, 160));
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(1, 1, 30, 30, 5, 5);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, Q(name.substr(0, 1)));
  return QIcon(pixmap);
}

QFont MakeFont(const LogFontDesc &desc) {
  QFont font(Q(TrimBlanks(desc.face)));
  font.setStyleHint(QFont::TypeWriter);
  if (desc.height != 0)
    font.setPixelSize(desc.height < 0 ? -desc.height : desc.height);
  if (desc.weight > 0)
    font.setWeight(static_cast<QFont::Weight>(std::clamp(desc.weight, 1, 1000)));
  font.setItalic(desc.italic != 0);
  return font;
}

LogFontDesc DescribeFont(const QFont &font) {
  LogFontDesc desc;
  int pixels =
      font.pixelSize() > 0 ? font.pixelSize() : static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  desc.height = -pixels;
  desc.weight = font.weight();
  desc.italic = font.italic() ? 1 : 0;
  desc.face = font.family().toStdString().substr(0, 31);
  return desc;
}

} // namespace

// --- the log view
// -------------------------------------------------------------------------------------------

LogView::LogView(MainFrame &frame) : frame_(frame) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setUniformItemSizes(true);
}

void LogView::keyPressEvent(QKeyEvent *event) {
  QScrollBar *v = verticalScrollBar();
  QScrollBar *h = horizontalScrollBar();
  switch (event->key()) {
  case Qt::Key_PageUp:
    v->triggerAction(QAbstractSlider::SliderPageStepSub);
    return;
  case Qt::Key_PageDown:
    v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    return;
  case Qt::Key_Home:
    v->triggerAction(QAbstractSlider::SliderToMinimum);
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    return;
  case Qt::Key_End:
    v->triggerAction(QAbstractSlider::SliderToMaximum);
    h->triggerAction(QAbstractSlider::SliderToMinimum);
    return;
  case Qt::Key_Up:
    v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    return;
  case Qt::Key_Down:
    v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    return;
  case Qt::Key_Left:
    h->triggerAction(QAbstractSlider::SliderPageStepSub);
    return;
  case Qt::Key_Right:
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    return;
  default:
    QListWidget::keyPressEvent(event);
  }
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event) {
  QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid())
    frame_.OpenLine(index.row());
}

void LogView::contextMenuEvent(QContextMenuEvent *event) {
  frame_.ShowContextMenu(event->pos(), event->globalPos());
}

// The help pointer over the log: help on the message of the line under it.
bool LogView::event(QEvent *event) {
  if (event->type() == QEvent::WhatsThis) {
    QModelIndex index = indexAt(viewport()->mapFrom(this, static_cast<QHelpEvent *>(event)->pos()));
    frame_.LineHelp(index.isValid() ? index.row() : -1);
    return true;
  }
  return QListWidget::event(event);
}

bool LogView::viewportEvent(QEvent *event) {
  if (event->type() == QEvent::WhatsThis) {
    QModelIndex index = indexAt(static_cast<QHelpEvent *>(event)->pos());
    frame_.LineHelp(index.isValid() ? index.row() : -1);
    return true;
  }
  return QListWidget::viewportEvent(event);
}

// --- the command-line box
// -----------------------------------------------------------------------------------

CommandLineBox::CommandLineBox(MainFrame &frame) : frame_(frame) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setMaxCount(static_cast<int>(kHistoryEntries));
  setMaxVisibleItems(static_cast<int>(kHistoryEntries));
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  lineEdit()->setMaxLength(kCommandLineLength);
  lineEdit()->installEventFilter(this);
  setFont(QApplication::font());
}

std::string CommandLineBox::text() const { return currentText().toStdString(); }

void CommandLineBox::SetText(const std::string &text) { setEditText(Q(text)); }

bool CommandLineBox::EnterPressed(QKeyEvent *key) {
  if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
    return false;
  key->accept();
  if (!key->isAutoRepeat())
    frame_.RunCommandLine();
  return true;
}

bool CommandLineBox::eventFilter(QObject *watched, QEvent *event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress && EnterPressed(static_cast<QKeyEvent *>(event)))
    return true;
  return QComboBox::eventFilter(watched, event);
}

void CommandLineBox::keyPressEvent(QKeyEvent *event) {
  // Enter in the open history list chooses the entry, as in any drop-down box.
  if (view()->isVisible() || !EnterPressed(event))
    QComboBox::keyPressEvent(event);
}

// --- the frame --------------------------------------------------------------------------------------------

MainFrame::MainFrame(CcppApp &app, ShellHost &host) : app_(app), host_(host) {
  setWindowTitle(Q(app_.GetTitleText()));
  setWindowIcon(ToolIcon(app_.binding().displayName));
  setAcceptDrops(true);
  view_ = new LogView(*this);
  setCentralWidget(view_);
  log_.onLineAdded = [this](size_t index) {
    view_->addItem(Q(log_.line(index).text));
    view_->scrollToItem(view_->item(static_cast<int>(index)), QAbstractItemView::PositionAtTop);
  };
  log_.onCleared = [this] { view_->clear(); };
  BuildStatusBar();
  BuildToolBar();
  toolbarMade_ = true;
  BuildMenuBar();
  ConnectSettings();
  // The configuration has been read before the window is made.
  font_ = DefaultLogFont();
  ApplyFont(font_);
  ApplyFontText(app_.settings().windowFont.value());
  resize(720, 480);
  LayoutCommandBox();
  UpdateCommandStates();
  box_->setFocus();
}

MainFrame::~MainFrame() {
  DisconnectSettings();
  if (lastActivated == this)
    lastActivated = nullptr;
}

QAction *MainFrame::MakeAction(uint32_t id, const std::string &text) {
  auto found = actions_.find(id);
  if (found != actions_.end()) {
    if (!text.empty())
      found->second->setText(MenuText(text));
    return found->second;
  }
  std::string prompt = CommandPrompt(id, app_.binding());
  size_t nl = prompt.find('\n');
  std::string tip = nl == std::string::npos ? prompt : prompt.substr(nl + 1);
  auto *action = new QAction(MenuText(text.empty() ? tip : text), this);
  if (!prompt.empty()) {
    action->setStatusTip(Q(prompt.substr(0, nl)));
    action->setToolTip(Q(tip));
  }
  QList<QKeySequence> keys;
  for (const Accelerator &a : Accelerators())
    if (a.id == id)
      keys.append(QKeySequence(QString::fromLatin1(a.keys)));
  action->setShortcuts(keys);
  connect(action, &QAction::triggered, this, [this, id] { Command(id); });
  addAction(action);
  actions_[id] = action;
  return action;
}

QAction *MainFrame::action(uint32_t id) const {
  auto found = actions_.find(id);
  return found == actions_.end() ? nullptr : found->second;
}

void MainFrame::AddMenuItems(QMenu *menu, const Menu &items) {
  for (const MenuItem &item : items) {
    if (item.separator) {
      menu->addSeparator();
    } else if (item.popup) {
      QMenu *sub = menu->addMenu(MenuText(item.text));
      AddMenuItems(sub, item.items);
    } else if (item.id == CMD_RECENT_FIRST) {
      fileMenu_ = menu;
      recentPlaceholder_ = menu->addAction(MenuText(item.text));
      recentPlaceholder_->setEnabled(false);
    } else {
      menu->addAction(MakeAction(item.id, item.text));
    }
  }
}

void MainFrame::BuildMenuBar() {
  for (const MenuItem &popup : AdaptedMainMenu(app_.binding())) {
    QMenu *menu = menuBar()->addMenu(MenuText(popup.text));
    AddMenuItems(menu, popup.items);
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandStates(); });
  }
  for (uint32_t id : {CMD_VIEW_TOOLBAR, CMD_VIEW_STATUSBAR})
    if (QAction *a = action(id))
      a->setCheckable(true);
  // Accelerators without a menu item or a button.
  for (const Accelerator &a : Accelerators())
    if (!action(a.id))
      MakeAction(a.id, "");
  RecentListChanged();
}

void MainFrame::BuildToolBar() {
  toolbar_ = new QToolBar(QStringLiteral("Toolbar"), this);
  toolbar_->setObjectName(QStringLiteral("Toolbar"));
  toolbar_->setIconSize(QSize(16, 15));
  addToolBar(Qt::TopToolBarArea, toolbar_);
  box_ = new CommandLineBox(*this);
  for (uint32_t id : AdaptedToolbar(app_.binding())) {
    if (id == 0) {
      toolbar_->addSeparator();
    } else if (id == CMD_COMMAND_LINE_BOX) {
      boxAction_ = toolbar_->addWidget(box_);
      std::string prompt = CommandPrompt(id, app_.binding());
      box_->setStatusTip(Q(prompt.substr(0, prompt.find('\n'))));
    } else {
      QAction *a = MakeAction(id, "");
      a->setIcon(style()->standardIcon(ButtonImage(id)));
      toolbar_->addAction(a);
    }
  }
  // Docked at a side the bar hides the box; floating gives it 300 pixels.
  connect(toolbar_, &QToolBar::orientationChanged, this, [this](Qt::Orientation o) {
    if (boxAction_)
      boxAction_->setVisible(o == Qt::Horizontal);
    LayoutCommandBox();
  });
  connect(toolbar_, &QToolBar::topLevelChanged, this, [this](bool) { LayoutCommandBox(); });
}

void MainFrame::BuildStatusBar() {
  QStatusBar *bar = statusBar();
  pane1_ = new QLabel(this);
  timePane_ = new QLabel(this);
  bar->addPermanentWidget(pane1_);
  bar->addPermanentWidget(timePane_);
  // Each tick refreshes the time pane and the commands' states.
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, [this] {
    UpdateTimePane();
    UpdateCommandStates();
  });
  timer_->start();
  UpdateTimePane();
}

void MainFrame::UpdateTimePane() {
  std::time_t now = std::time(nullptr);
  char text[64] = "";
  std::strftime(text, sizeof text, "%X", std::localtime(&now));
  timePane_->setText(QString::fromLocal8Bit(text));
}

void MainFrame::LayoutCommandBox() {
  if (!toolbarMade_ || !boxAction_ || !boxAction_->isVisible())
    return;
  int others = 0;
  for (QAction *a : toolbar_->actions()) {
    if (a == boxAction_)
      continue;
    if (QWidget *w = toolbar_->widgetForAction(a))
      others += w->sizeHint().width() + toolbar_->layout()->spacing();
  }
  others += 2 * toolbar_->layout()->contentsMargins().left() + 16;
  int frameWidth = toolbar_->isFloating() ? 0 : width();
  box_->setFixedWidth(CommandBoxWidth(frameWidth, others, toolbar_->isFloating()));
}

void MainFrame::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  LayoutCommandBox();
}

void MainFrame::UpdateCommandStates() {
  for (auto &[id, a] : actions_)
    a->setEnabled(app_.IsCommandEnabled(id));
  if (QAction *a = action(CMD_VIEW_TOOLBAR))
    a->setChecked(!toolbar_->isHidden());
  if (QAction *a = action(CMD_VIEW_STATUSBAR))
    a->setChecked(!statusBar()->isHidden());
}

void MainFrame::RecentListChanged() {
  if (!fileMenu_ || !recentPlaceholder_)
    return;
  for (QAction *a : recentActions_) {
    fileMenu_->removeAction(a);
    delete a;
  }
  recentActions_.clear();
  const auto &recent = app_.recentConfigurations();
  for (size_t i = 0; i < recent.size() && !recent[i].empty(); ++i) {
    auto *a = new QAction(Q(app_.RecentDisplayName(i)), this);
    std::string prompt = CommandPrompt(CMD_RECENT_FIRST + static_cast<uint32_t>(i), app_.binding());
    a->setStatusTip(Q(prompt.substr(0, prompt.find('\n'))));
    connect(a, &QAction::triggered, this, [this, i] { app_.OnRecentConfiguration(i); });
    fileMenu_->insertAction(recentPlaceholder_, a);
    recentActions_.push_back(a);
  }
  recentPlaceholder_->setVisible(recentActions_.empty());
}

// --- first activation and the settings the frame keeps
// ------------------------------------------------------

void MainFrame::FirstActivation() {
  if (!firstActivation_) {
    show();
    return;
  }
  lastActivated = this;
  ShellSettings &s = app_.settings();
  uint32_t showCommand = SHOW_NORMAL;
  if (auto placement = ParseWindowPos(s.windowPos.value())) {
    // A placement without size, or on no screen, is refused; the frame shows where it is.
    QRect wanted(placement->left, placement->top, placement->right - placement->left,
                 placement->bottom - placement->top);
    bool onScreen = false;
    for (const QScreen *screen : QGuiApplication::screens())
      onScreen = onScreen || screen->availableGeometry().intersects(wanted);
    if (wanted.width() > 0 && wanted.height() > 0 && onScreen)
      setGeometry(wanted);
    else
      UI_MessageBox("%s", "Failed to set window sizes");
    showCommand = placement->showCommand;
  }
  std::optional<uint32_t> shown = ShowCommandForMode(app_.windowMode(), showCommand);
  if (!shown) {
    UI_FatalError("mainfrm", __LINE__);
    shown = SHOW_NORMAL;
  }
  toolbar_->setVisible(s.toolbarEnabled.value() != 0);
  statusBar()->setVisible(s.statusbarEnabled.value() != 0);
  firstActivation_ = false;
  LayoutCommandBox();
  switch (*shown) {
  case SHOW_MINIMIZED:
  case SHOW_MIN_NO_ACTIVE:
    showMinimized();
    break;
  case SHOW_MAXIMIZED:
    showMaximized();
    break;
  default:
    show();
    break;
  }
}

void MainFrame::ConnectSettings() {
  ShellSettings &s = app_.settings();
  s.windowFont.afterLoad = [this] { ApplyFontText(app_.settings().windowFont.value()); };
  s.windowFont.beforeSave = [this] { app_.settings().windowFont.Set(FormatWindowFont(font_)); };
  s.windowPos.beforeSave = [this] {
    ShellSettings &st = app_.settings();
    if (!app_.batch() && lastActivated) {
      WindowPlacement w;
      w.showCommand = lastActivated->isMinimized()   ? SHOW_MINIMIZED
                      : lastActivated->isMaximized() ? SHOW_MAXIMIZED
                                                     : SHOW_NORMAL;
      QRect r = lastActivated->normalGeometry().isValid() ? lastActivated->normalGeometry()
                                                          : lastActivated->geometry();
      w.left = r.x();
      w.top = r.y();
      w.right = r.x() + r.width();
      w.bottom = r.y() + r.height();
      st.windowPos.Set(FormatWindowPos(w));
    }
    st.toolbarEnabled.Set(toolbar_->isHidden() ? 0 : 1);
    st.statusbarEnabled.Set(statusBar()->isHidden() ? 0 : 1);
  };
  s.currentCommandLine.afterLoad = [this] {
    ShellSettings &st = app_.settings();
    box_->clear();
    for (const std::string &entry : st.recentCommandLine.value())
      box_->addItem(Q(entry));
    box_->SetText(st.currentCommandLine.value());
  };
  s.currentCommandLine.beforeSave = [this] {
    ShellSettings &st = app_.settings();
    st.currentCommandLine.Set(box_->text());
    for (size_t i = 0; i < kRecentCommandLines; ++i)
      st.recentCommandLine.Set(i, static_cast<int>(i) < box_->count()
                                      ? box_->itemText(static_cast<int>(i)).toStdString()
                                      : std::string());
  };
  // The box was made after the configuration was read.
  s.currentCommandLine.afterLoad();
}

void MainFrame::DisconnectSettings() {
  ShellSettings &s = app_.settings();
  for (CSetting *setting :
       std::initializer_list<CSetting *>{&s.windowFont, &s.windowPos, &s.currentCommandLine}) {
    setting->afterLoad = nullptr;
    setting->beforeSave = nullptr;
  }
}

void MainFrame::ApplyFontText(const std::string &text) {
  if (text.empty())
    return;
  if (auto desc = ParseWindowFont(text))
    ApplyFont(*desc);
}

void MainFrame::ApplyFont(const LogFontDesc &desc) {
  font_ = desc;
  view_->setFont(MakeFont(desc));
  view_->update();
}

void MainFrame::ChangeFont() {
  // The log's face name may be one that this machine lacks and the font system replaces (Courier New by the
  // installed monospace face), and its size is in pixels: the dialog is preset with the face, style and
  // size really in use, which it lists, so that OK without a change changes nothing.
  QFontInfo inUse(view_->font());
  QFont shown(inUse.family());
  shown.setStyleName(inUse.styleName());
  shown.setWeight(static_cast<QFont::Weight>(inUse.weight()));
  shown.setItalic(inUse.italic());
  shown.setPointSizeF(inUse.pointSizeF());
  QFontDialog dialog(shown, this);
  dialog.setOption(QFontDialog::MonospacedFonts);
  if (dialog.exec() != QDialog::Accepted)
    return;
  QFont chosen = dialog.selectedFont();
  QFontInfo picked(chosen);
  if (picked.family() == inUse.family() && picked.pointSizeF() == inUse.pointSizeF() &&
      picked.weight() == inUse.weight() && picked.italic() == inUse.italic())
    return;
  font_ = DescribeFont(chosen);
  view_->setFont(chosen);
  app_.settings().windowFont.Set(FormatWindowFont(font_));
}

// --- status bar
// -------------------------------------------------------------------------------------------------

void MainFrame::SetStatus(const std::string &text, bool busy) {
  statusBusy_ = busy;
  statusText_ = text;
  statusBar()->showMessage(Q(text));
}

void MainFrame::SetIdleMessage(const std::string &text) {
  if (statusBar()->isHidden() || statusBusy_)
    return;
  statusBar()->showMessage(Q(text));
}

void MainFrame::ShowRefusal(const std::string &text) { statusBar()->showMessage(Q(text)); }

void MainFrame::SetBusy(bool busy) {
  view_->setCursor(busy ? Qt::WaitCursor : Qt::ArrowCursor);
  UpdateCommandStates();
}

bool MainFrame::event(QEvent *event) {
  // While the bar is busy its text stays in place of the menu prompts.
  if (event->type() == QEvent::StatusTip && statusBusy_) {
    statusBar()->showMessage(Q(statusText_));
    return true;
  }
  return QMainWindow::event(event);
}

// --- commands
// ---------------------------------------------------------------------------------------------------

void MainFrame::RunCommandLine() {
  std::vector<std::string> history;
  for (int i = 0; i < box_->count(); ++i)
    history.push_back(box_->itemText(i).toStdString());
  std::string text = box_->text();
  if (AddToHistory(history, text)) {
    box_->clear();
    for (const std::string &entry : history)
      box_->addItem(Q(entry));
    box_->setCurrentIndex(0);
    text = history.front();
  }
  app_.UpdateModified();
  app_.StartCompileTask(text, 0);
}

void MainFrame::Command(uint32_t id) {
  if (!app_.IsCommandEnabled(id))
    return;
  if (id >= CMD_RECENT_FIRST && id <= CMD_RECENT_LAST) {
    app_.OnRecentConfiguration(id - CMD_RECENT_FIRST);
    return;
  }
  switch (id) {
  case CMD_BUILD_FILE:
    app_.OnBuildFile();
    break;
  case CMD_NEW_CONFIGURATION:
    app_.OnNewConfiguration();
    break;
  case CMD_LOAD_CONFIGURATION:
    app_.OnLoadConfiguration();
    break;
  case CMD_SAVE_CONFIGURATION:
    app_.OnSaveConfiguration();
    break;
  case CMD_SAVE_CONFIGURATION_AS:
    app_.OnSaveConfigurationAs();
    break;
  case CMD_CONFIGURATION_SHEET:
    app_.OnConfigurationSheet();
    break;
  case CMD_OPTIONS:
    app_.OnOptions();
    break;
  case CMD_MESSAGES:
    app_.OnMessages();
    break;
  case CMD_STANDARD_TYPES:
    app_.OnStandardTypes();
    break;
  case CMD_SLIDERS:
    app_.OnSliders();
    break;
  case CMD_STOP:
    app_.StopTask();
    break;
  case CMD_RUN_COMMAND_LINE:
    RunCommandLine();
    break;
  case CMD_FOCUS_COMMAND_LINE:
    box_->setFocus();
    box_->lineEdit()->selectAll();
    break;
  case CMD_ABOUT:
    app_.OnAbout();
    break;
  case CMD_TIP_OF_THE_DAY:
  case CMD_HELP_TIP_STARTUP:
    app_.OnTipOfTheDay(id);
    break;
  case CMD_DEVELOPMENT_MODE:
    app_.OnDevelopmentMode();
    break;
  case CMD_FILE_OPEN: {
    std::string path;
    if (host_.FileDialog({"Open", "All Files (*.*)|*.*||", "", "", false}, path))
      app_.OpenDocumentFile(path);
    break;
  }
  case CMD_EXIT:
    close();
    break;
  case CMD_CLEAR_LOG:
    log_.Clear();
    break;
  case CMD_CHANGE_FONT:
    ChangeFont();
    break;
  case CMD_VIEW_TOOLBAR:
    toolbar_->setVisible(toolbar_->isHidden());
    app_.UpdateModified();
    break;
  case CMD_VIEW_STATUSBAR:
    statusBar()->setVisible(statusBar()->isHidden());
    app_.UpdateModified();
    break;
  case CMD_EDIT_COPY:
  case CMD_EDIT_CUT:
  case CMD_EDIT_PASTE:
  case CMD_EDIT_UNDO:
    EditCommand(id);
    break;
  case CMD_HELP:
  case CMD_CONTEXT_HELP:
  case CMD_HELP_TOPICS:
  case CMD_DEFAULT_HELP:
    HelpCommand(id);
    break;
  case CMD_CONTEXT_HELP_ON_MESSAGE:
  case CMD_MAIN_HELP:
  case CMD_OPEN_FILE:
  case CMD_COPY_LINE:
  case CMD_MOVE_TO_DISABLED:
  case CMD_MOVE_TO_INFORMATION:
  case CMD_MOVE_TO_WARNING:
  case CMD_MOVE_TO_ERROR:
  case CMD_MOVE_TO_DEFAULT:
    RunContextCommand(id);
    break;
  default:
    break;
  }
}

void MainFrame::EditCommand(uint32_t id) {
  QWidget *focus = QApplication::focusWidget();
  if (id == CMD_EDIT_COPY && focus == view_) {
    // The log's current line.
    if (QListWidgetItem *item = view_->currentItem())
      CopyToClipboard(item->text());
    return;
  }
  auto *edit = dynamic_cast<QLineEdit *>(focus);
  if (!edit)
    return;
  switch (id) {
  case CMD_EDIT_COPY:
    edit->copy();
    break;
  case CMD_EDIT_CUT:
    edit->cut();
    break;
  case CMD_EDIT_PASTE:
    edit->paste();
    break;
  default:
    edit->undo();
    break;
  }
}

void MainFrame::LineHelp(long index) { app_.WinHelp(LineHelpContext(index), HELP_COMMAND_CONTEXT); }

uint32_t MainFrame::LineHelpContext(long index) const {
  LineContext line = log_.ContextAt(index);
  return line.number != -1 ? 0x70000u + static_cast<uint32_t>(line.number) : 0u;
}

void MainFrame::HelpCommand(uint32_t id) {
  if (!app_.binding().helpAvailable)
    return;
  switch (id) {
  case CMD_HELP_TOPICS:
    app_.WinHelp(0, HELP_COMMAND_FINDER);
    break;
  case CMD_HELP:
    if (QApplication::focusWidget() == view_)
      app_.WinHelp(LineHelpContext(view_->currentRow()), HELP_COMMAND_CONTEXT);
    else
      app_.WinHelp(0x20000 + 128, HELP_COMMAND_CONTEXT);
    break;
  case CMD_CONTEXT_HELP:
    QWhatsThis::enterWhatsThisMode();
    break;
  default:
    app_.WinHelp(0, HELP_COMMAND_CONTEXT);
    break;
  }
}

// --- the context menu
// -------------------------------------------------------------------------------------------

std::unique_ptr<QMenu> MainFrame::CreateContextMenu(const QPoint &viewPoint) {
  QModelIndex index = view_->indexAt(viewPoint);
  contextLine_ = log_.ContextAt(index.isValid() ? index.row() : -1);
  Menu model = BuildContextMenu(contextLine_, app_);
  auto menu = std::make_unique<QMenu>(this);
  std::function<void(QMenu *, const Menu &)> fill = [&](QMenu *m, const Menu &items) {
    for (const MenuItem &item : items) {
      if (item.separator) {
        m->addSeparator();
      } else if (item.popup) {
        fill(m->addMenu(Q(item.text)), item.items);
      } else {
        QAction *a = m->addAction(Q(item.text));
        a->setData(static_cast<uint>(item.id));
        if (item.checked) {
          a->setCheckable(true);
          a->setChecked(true);
        }
      }
    }
  };
  fill(menu.get(), model);
  connect(menu.get(), &QMenu::triggered, this, [this](QAction *a) { RunContextCommand(a->data().toUInt()); });
  return menu;
}

void MainFrame::ShowContextMenu(const QPoint &viewPoint, const QPoint &globalPoint) {
  std::unique_ptr<QMenu> menu = CreateContextMenu(viewPoint);
  menu->exec(globalPoint);
}

void MainFrame::RunContextCommand(uint32_t id) {
  const LineContext &line = contextLine_;
  switch (id) {
  case CMD_CONTEXT_HELP_ON_MESSAGE:
    if (line.number != -1)
      app_.WinHelp(0x70000u + static_cast<uint32_t>(line.number), HELP_COMMAND_CONTEXT);
    break;
  case CMD_MAIN_HELP:
    app_.WinHelp(0, HELP_COMMAND_CONTEXT);
    break;
  case CMD_OPEN_FILE:
    if (!line.file.empty()) {
      std::string error = OpenInEditor(app_.editor(), line.record.get());
      if (!error.empty())
        SetIdleMessage(error);
    }
    break;
  case CMD_COPY_LINE:
    CopyToClipboard(Q(line.lineText));
    break;
  default:
    if (id >= CMD_MOVE_TO_DISABLED && id <= CMD_MOVE_TO_DEFAULT)
      MoveMessage(app_, line.number, id);
    break;
  }
}

void MainFrame::OpenLine(long index) {
  LineContext line = log_.ContextAt(index);
  std::string error = OpenInEditor(app_.editor(), line.record.get());
  if (!error.empty())
    SetIdleMessage(error);
}

// --- closing and dropped files
// ----------------------------------------------------------------------------------

void MainFrame::closeEvent(QCloseEvent *event) {
  if (!app_.QueryClose()) {
    event->ignore();
    return;
  }
  app_.SaveOnExit();
  event->accept();
}

void MainFrame::dragEnterEvent(QDragEnterEvent *event) {
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent *event) {
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile())
      app_.OpenDocumentFile(url.toLocalFile().toStdString());
  event->acceptProposedAction();
}
