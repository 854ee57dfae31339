// The main program's Qt forms: the load dialog with its load options, and the window forms of the base
// library's message boxes and file dialogs.
#pragma once

#include <string>

class QWidget;

// The load dialog ("Load Executable File"); true with the path and the load kind (3, 1 or 2) on OK. It
// opens on the file type `filter` names (the first when empty) and leaves the one shown last there.
bool RunLoadFileDialog(QWidget *parent, const std::string &directory, std::string &path, int &kind,
                       std::string &filter);
// Installs the Qt message boxes and file dialogs (WN_InstallUiHooks).
void InstallQtUiHooks();
