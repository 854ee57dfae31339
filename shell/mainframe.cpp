#include "shell/mainframe.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "shell/configdialog.h"
#include "shell/dialogs.h"
#include "shell/frame.h"
#include "shell/services.h"

namespace {

QStyle::StandardPixmap PixmapOf(ButtonIcon icon) {
  switch (icon) {
  case ICON_PROGRAM:
    return QStyle::SP_FileDialogDetailedView;
  case ICON_EDITOR_PLAIN:
    return QStyle::SP_FileIcon;
  case ICON_TOOL_PLAIN:
    return QStyle::SP_ComputerIcon;
  case ICON_EDITOR_MISSING:
  case ICON_TOOL_MISSING:
    break;
  }
  return QStyle::SP_MessageBoxCritical;
}

// A button's picture is a bitmap of 32 x 32 filled with the colour of scroll bars, the icon drawn over it
// from its corner at that size, so that every button shows its icon as large, whatever sizes the icon
// itself comes in (a picture smaller than 32 is drawn enlarged).
// A tool's executable brings no icon of its own here, so every tool would show the same picture: the first
// letters of its name, written over the lower half, tell the tools apart.
QIcon ButtonPicture(const QIcon &icon, const QString &label = QString()) {
  QPixmap bitmap(kIconSize, kIconSize);
  bitmap.fill(QColor(200, 200, 200));
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(QRect(0, 0, kIconSize, kIconSize), icon.pixmap(QSize(kIconSize, kIconSize)));
  if (!label.isEmpty()) {
    QRect band(0, kIconSize / 2, kIconSize, kIconSize / 2);
    painter.fillRect(band, QColor(255, 255, 224));
    painter.setPen(QColor(0, 0, 128));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(kIconSize / 2 - 3);
    painter.setFont(font);
    // A name that ends in a number ("Tool12") keeps its number: the first letters alone would be alike.
    qsizetype digits = 0;
    while (digits < label.size() && label[label.size() - 1 - digits].isDigit())
      ++digits;
    QString shown = digits > 0 && digits < label.size()
                        ? label.left(1) + label.right(std::min<qsizetype>(digits, 3))
                        : label.left(3);
    painter.drawText(band, Qt::AlignCenter, shown);
  }
  painter.end();
  return QIcon(bitmap);
}

// The window is sized for its buttons alone (39 pixels each and the room of the frame): the tool bar puts
// no spacing, margin, frame or handle around them, so that no button goes behind the overflow menu.
class ButtonRowStyle : public QProxyStyle {
public:
  int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override {
    switch (metric) {
    case PM_ToolBarItemSpacing:
    case PM_ToolBarItemMargin:
    case PM_ToolBarFrameWidth:
    case PM_ToolBarHandleExtent:
    case PM_ToolBarSeparatorExtent:
      return 0;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }
};

} // namespace

MainFrame::MainFrame(ShellUi &ui, ProcessStarter &starter)
    : ui_(ui), starter_(starter), config_(ShellConfig::ForCurrentProject()) {
  setWindowTitle("Zantro Shell");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("toolBar");
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  auto *rowStyle = new ButtonRowStyle;
  rowStyle->setParent(toolBar_);
  toolBar_->setStyle(rowStyle);
  toolBar_->setIconSize(QSize(kIconSize, kIconSize));
  toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  // The tips show over the buttons also while another window is active (a started tool's, or none at all).
  setAttribute(Qt::WA_AlwaysShowToolTips);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  BuildButtons();
  ApplySize();
  int left = 0, top = 0;
  ReadShellPos(config_.projectIni, left, top);
  move(left, top);
  // Started programs that ended are collected now and then; those that failed are reported.
  auto *reaper = new QTimer(this);
  connect(reaper, &QTimer::timeout, this, [this] { ReportFailures(starter_.Reap(), ui_); });
  reaper->start(1000);
}

void MainFrame::BuildButtons() {
  toolBar_->clear();
  int width = screen() ? screen()->geometry().width() : 1024;
  std::vector<ButtonSpec> buttons = BuildButtonSpecs(config_, width, ui_);
  for (const ButtonSpec &spec : buttons) {
    bool tool = spec.command >= CMD_FIRST_TOOL && spec.command <= CMD_LAST_TOOL;
    QAction *action = toolBar_->addAction(ButtonPicture(style()->standardIcon(PixmapOf(spec.icon)),
                                                        tool ? QString::fromStdString(spec.tip) : QString()),
                                          QString());
    action->setData(spec.command);
    action->setToolTip(QString::fromStdString(spec.tip));
    int command = spec.command;
    connect(action, &QAction::triggered, this, [this, command] { Command(command); });
    if (QWidget *button = toolBar_->widgetForAction(action))
      button->setFixedSize(kButtonWidth, kButtonHeight);
  }
  toolButtons_ = static_cast<int>(buttons.size()) - 2;
}

void MainFrame::ApplySize() { setFixedSize(FrameClientWidth(toolButtons_), kFrameClientHeight); }

void MainFrame::RebuildButtons() {
  int before = toolButtons_;
  BuildButtons();
  if (toolButtons_ != before)
    ApplySize();
  setWindowTitle("Zantro Shell");
}

void MainFrame::Command(int command) {
  if (command == CMD_CONFIGURATION) {
    QtConfigDialogs dialogs(ui_, this);
    ConfigurationController controller(config_, ui_, dialogs);
    ConfigurationDialog dialog(controller, ui_, this);
    if (dialog.exec() == QDialog::Accepted) {
      config_.CopyFrom(controller.config);
      RebuildButtons();
    }
  } else if (command == CMD_EDITOR) {
    StartEditor(config_, ui_, starter_);
  } else if (command >= CMD_FIRST_TOOL && command <= CMD_LAST_TOOL) {
    StartTool(config_, command - CMD_FIRST_TOOL, ui_, starter_);
  } else if (command == CMD_ABOUT) {
    ShowAboutDialog(this);
  } else if (command == CMD_HELP) {
    ui_.Help(1);
  } else if (command >= CMD_FIRST_RECENT && command < CMD_FIRST_RECENT + 5) {
    if (SwitchToRecent(command - CMD_FIRST_RECENT, config_))
      RebuildButtons();
  }
}

void MainFrame::contextMenuEvent(QContextMenuEvent *event) {
  QMenu menu(this);
  for (const MenuEntry &entry : ShellMenu()) {
    if (entry.id == 0) {
      menu.addSeparator();
      continue;
    }
    int id = entry.id;
    menu.addAction(QString::fromStdString(entry.text), this, [this, id] { Command(id); });
  }
  menu.exec(event->globalPos());
}

void MainFrame::closeEvent(QCloseEvent *event) {
  if (!positionWritten_) {
    WriteShellPos(config_.projectIni, pos().x(), pos().y());
    positionWritten_ = true;
  }
  QMainWindow::closeEvent(event);
}
