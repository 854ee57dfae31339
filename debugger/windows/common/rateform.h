// The Update Rate dialog of the windows that refresh periodically: the rate (1005) in tenths of a second,
// an integer from 1 to 600.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

// The rate a text gives: true and the rate for 1 to 600 written with up to three digits (blanks around
// allowed), false for anything else.
bool WC_RateFromText(const std::string &text, int *rate);

class UpdateRateForm : public QDialog {
public:
  // `name` is the dialog's resource id as object name ("dialog213", "dialog222").
  UpdateRateForm(QWidget *parent, int rate, const char *name);
  void accept() override;
  int rate;
  QLineEdit *edit;
};
