#include "debugger/windows/common/rateform.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "debugger/base/uiservice.h"

bool WC_RateFromText(const std::string &text, int *rate) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return false;
  std::string t = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int value = std::stoi(t);
  if (value < 1 || value > 600)
    return false;
  if (rate)
    *rate = value;
  return true;
}

UpdateRateForm::UpdateRateForm(QWidget *parent, int current, const char *name) : QDialog(parent), rate(current) {
  setWindowTitle(QStringLiteral("Update Rate"));
  setObjectName(QString::fromLatin1(name));
  auto *layout = new QVBoxLayout(this);
  auto *row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Rate:"), this));
  edit = new QLineEdit(QString::number(current), this);
  edit->setObjectName(QStringLiteral("1005"));
  row->addWidget(edit);
  row->addWidget(new QLabel(QStringLiteral("* 100 ms"), this));
  layout->addLayout(row);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void UpdateRateForm::accept() {
  if (!WC_RateFromText(edit->text().toStdString(), &rate)) {
    WN_MessageBox("Please enter an integer between 1 and 600.", "Update Rate", MB_OK | MB_ICONEXCLAMATION);
    edit->setFocus();
    return;
  }
  QDialog::accept();
}
