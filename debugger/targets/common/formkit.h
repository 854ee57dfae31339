// The pieces the targets' Qt dialog forms are made of: a form with its title and object name (none without
// an application object), and the row of OK, Cancel and, when asked, Help buttons.
#pragma once

class QDialog;
class QDialogButtonBox;

// Object names of the buttons; tests find the controls by them.
struct FormButtonNames {
  const char *ok, *cancel, *help;
};

QDialog *TGT_NewForm(const char *title, const char *name);
QDialogButtonBox *TGT_Buttons(QDialog *form, const char *okText, bool help, const FormButtonNames &names);
