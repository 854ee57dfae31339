// The Qt forms of the trace window's dialogs: they show the models of busdialogs.h and pass the buttons on.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <QRegularExpressionValidator>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "debugger/base/argreaders.h"
#include "debugger/base/dialogs.h"
#include "debugger/base/uiservice.h"
#include "platform/system.h"
#include "debugger/windows/bus/bus.h"
#include "debugger/windows/bus/busdialogs.h"

namespace {

// The From and To fields: a key they do not take sounds the warning beep.
class FrameEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void keyPressEvent(QKeyEvent *event) override {
    QString typed = event->text();
    bool character = typed.size() == 1 && (typed[0].unicode() >= 32 || typed[0] == QChar('\b')) &&
                     event->key() != Qt::Key_Delete;
    if (character && !BUS_DumpFieldAccepts(static_cast<char>(typed[0].unicode()))) {
      PLAT_Beep();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// A dialog's help id and its Help button (the id of the help command).
QPushButton *HelpButton(QDialog &dialog, uint32_t topic) {
  dialog.setProperty("helpId", BUS_HelpId(topic));
  auto *help = new QPushButton("Help");
  help->setObjectName("57670");
  return help;
}

void Warn(const std::string &text) {
  if (!text.empty())
    WN_MessageBox(text.c_str(), "WARNING", MB_OK | MB_ICONEXCLAMATION);
}

// Item content: title, colour and user name of one item.
bool EditItem(QWidget *parent, BusItemsModel::Item &item) {
  QDialog dialog(parent);
  dialog.setWindowTitle("Item content");
  auto *grid = new QGridLayout(&dialog);
  auto *title = new QLineEdit(QString::fromStdString(item.name));
  title->setObjectName("1014");
  auto *colour = new QComboBox;
  colour->setObjectName("1020");
  for (const BusColour &c : BUS_Colours())
    colour->addItem(c.name);
  colour->setCurrentText(BUS_ColourName(item.colour));
  auto *user = new QLineEdit(QString::fromStdString(item.userName));
  user->setObjectName("1021");
  user->setMaxLength(15);
  grid->addWidget(new QLabel("Title :"), 0, 0);
  grid->addWidget(title, 0, 1);
  grid->addWidget(new QLabel("Color :"), 1, 0);
  grid->addWidget(colour, 1, 1);
  grid->addWidget(new QLabel("User defined name :"), 2, 0);
  grid->addWidget(user, 2, 1);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->addButton(HelpButton(dialog, kBusItemsHelpTopic), QDialogButtonBox::HelpRole);
  grid->addWidget(buttons, 3, 0, 1, 2);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  item.name = title->text().toStdString();
  item.colour = BUS_ColourValue(colour->currentText().toStdString());
  item.userName = user->text().left(15).toStdString();
  return true;
}

} // namespace

void BUS_ItemsDialog(QWidget *parent) {
  BusEngine &engine = BUS_Engine();
  BusItemsModel model(engine);
  QDialog dialog(parent);
  dialog.setWindowTitle("Items configuration");
  auto *grid = new QGridLayout(&dialog);
  auto *mode = new QComboBox;
  mode->setObjectName("1023");
  mode->addItems({"Textual", "Graphical", "Instructions"});
  mode->setCurrentIndex(engine.Mode() == BUS_GRAPHICAL ? 1 : engine.Mode() == BUS_INSTRUCTIONS ? 2 : 0);
  auto *defined = new QListWidget;
  defined->setObjectName("1001");
  for (const BusItemsModel::Item &item : model.Items())
    defined->addItem(QString::fromStdString(item.name));
  auto *shown = new QListWidget;
  shown->setObjectName("1002");
  auto fill = [&] {
    shown->clear();
    for (const std::string &text : model.DisplayedTexts())
      shown->addItem(QString::fromStdString(text));
    shown->setCurrentRow(std::min(model.Selection(), shown->count() - 1));
  };
  fill();
  grid->addWidget(new QLabel("Displaying mode :"), 0, 0);
  grid->addWidget(mode, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Defined items :"), 1, 0);
  grid->addWidget(new QLabel("Displayed items :"), 1, 2);
  grid->addWidget(defined, 2, 0, 6, 1);
  grid->addWidget(shown, 2, 2, 6, 1);
  struct Button {
    const char *text, *id;
    std::function<std::string()> action;
  };
  auto row = [&] { return shown->currentRow(); };
  std::vector<Button> buttons = {
      {">>", "1003", [&] { return model.Add(defined->currentRow()); }},
      {"<<", "1004", [&] { return model.Remove(row()); }},
      {">> All", "1007", [&] { return model.AddAll(), std::string(); }},
      {"<< All", "1006", [&] { return model.RemoveAll(), std::string(); }},
      {"&Up", "1008", [&] { std::string r = model.Up(row()); if (r.empty() && row() > 1) model.Selection() = row() - 1; return r; }},
      {"&Down", "1009", [&] { std::string r = model.Down(row()); if (r.empty() && row() > 0) model.Selection() = row() + 1; return r; }},
      {"&More...", "1011", [&] {
         std::vector<int32_t> cols = model.Displayed();
         if (row() >= 0 && row() < int(cols.size()))
           EditItem(&dialog, model.ItemAt(cols[row()]));
         return std::string();
       }},
  };
  int r = 2;
  for (const Button &b : buttons) {
    auto *button = new QPushButton(b.text);
    button->setObjectName(b.id);
    button->setEnabled(!model.Items().empty());
    grid->addWidget(button, r++, 1);
    auto action = b.action;
    QObject::connect(button, &QPushButton::clicked, &dialog, [&, action] {
      model.Selection() = std::max(row(), 0);
      Warn(action());
      fill();
    });
  }
  QObject::connect(mode, &QComboBox::currentIndexChanged, &dialog, [&](int index) {
    model.ChooseMode(index);
    fill();
  });
  auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->addButton(HelpButton(dialog, kBusItemsHelpTopic), QDialogButtonBox::HelpRole);
  box->button(QDialogButtonBox::Ok)->setEnabled(!model.Items().empty());
  grid->addWidget(box, 9, 0, 1, 3);
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() == QDialog::Accepted)
    model.Apply(engine);
}

void BUS_DumpDialog(QWidget *parent) {
  static std::string lastFolder;
  QDialog dialog(parent);
  dialog.setWindowTitle("Dump Bus Analyzer Frames");
  auto *grid = new QGridLayout(&dialog);
  auto *path = new QLineEdit;
  path->setObjectName("1038");
  path->setMaxLength(1024);
  auto *select = new QPushButton("&Select");
  select->setObjectName("1037");
  auto *from = new FrameEdit("0");
  from->setObjectName("1043");
  auto *to = new FrameEdit("0");
  to->setObjectName("1044");
  for (QLineEdit *edit : {from, to})
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
  auto *all = new QRadioButton("All");
  all->setObjectName("1039");
  all->setChecked(true);
  auto *instructions = new QRadioButton("Instructions");
  instructions->setObjectName("1040");
  grid->addWidget(new QLabel("Dump File"), 0, 0);
  grid->addWidget(path, 0, 1);
  grid->addWidget(select, 0, 2);
  grid->addWidget(new QLabel("Frames to Dump"), 1, 0);
  grid->addWidget(new QLabel("From:"), 2, 0);
  grid->addWidget(from, 2, 1);
  grid->addWidget(new QLabel("To:"), 3, 0);
  grid->addWidget(to, 3, 1);
  grid->addWidget(all, 4, 0);
  grid->addWidget(instructions, 4, 1);
  auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  box->addButton(HelpButton(dialog, kBusDumpHelpTopic), QDialogButtonBox::HelpRole);
  grid->addWidget(box, 5, 0, 1, 3);
  QObject::connect(select, &QPushButton::clicked, &dialog, [&] {
    WN_FileDialogRequest request;
    request.open = false;
    request.title = "Dumping File";
    request.filter = "dump file (*.lst)|*.lst|All files (*.*)|*.*||";
    request.directory = lastFolder.empty() ? std::filesystem::current_path().string() : lastFolder;
    std::string chosen;
    if (WN_FileDialog(request, chosen)) {
      path->setText(QString::fromStdString(chosen));
      lastFolder = std::filesystem::path(chosen).parent_path().string();
    }
  });
  QObject::connect(box, &QDialogButtonBox::accepted, &dialog, [&] {
    if (BUS_DumpAccept(BUS_Engine(), path->text().toStdString(), BUS_FrameNumber(from->text().toStdString()),
                       BUS_FrameNumber(to->text().toStdString()), all->isChecked()))
      dialog.accept();
  });
  QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  dialog.exec();
}

void BUS_GoToDialog(QWidget *parent, CBusView *view) {
  DLG_ShowAddress dialog(parent, "Search Frame", "Frame n\xC2\xB0:", nullptr, DSC_Expression, nullptr);
  dialog.text = '0';
  if (dialog.DoModal() != IDOK || BA_GetNumberItems() <= 0)
    return;
  int32_t frame = BUS_FrameNumber(dialog.text);
  if (frame >= 0)
    view->GoTo(frame);
}
