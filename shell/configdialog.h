// The Configuration dialog's logic: a summary of the current configuration, opening and creating project
// directories, the property sheet, and what OK writes. It works on its own copy of the configuration; the
// main window takes the copy over when OK ends the dialog.
#pragma once

#include <string>

#include "shell/pages.h"
#include "shell/shellconfig.h"

class ShellUi;

// The Project Directory dialog: a directory and whether the new project starts from the current one.
struct ProjectDirModel {
  std::string directory;
  bool fromCurrent = true;

  void Browse(ShellUi &ui);
  // OK: true when the directory can be made the current directory or was created; else a message.
  bool Ok(ShellUi &ui);
};

// Sub-dialogs the controller opens; each answers true for OK.
class ConfigDialogs {
public:
  virtual ~ConfigDialogs() = default;
  virtual bool RunProjectDir(ProjectDirModel &model) = 0;
  virtual bool RunSheet(CurrentConf &sheet) = 0;
};

// The texts of the summary.
struct ConfigSummary {
  std::string name, directory, enforce, environment, editor, editorFile;
  bool changeEnabled = false;
};

class ConfigurationController {
public:
  ConfigurationController(const ShellConfig &current, ShellUi &ui, ConfigDialogs &dialogs);

  ShellConfig config;
  int editorKind = EDITOR_NONE;
  bool environmentChanged = false;
  bool editorFileChanged = false;
  ConfigSummary summary;

  void Open();
  void New();
  void Change(const char *caption = "Current Configuration");
  // OK: records the directory and writes the files; false when the dialog stays open.
  bool Ok();

private:
  void ShowSummary(const std::string *dir);
  ShellUi &ui_;
  ConfigDialogs &dialogs_;
};

// Creates a directory and its missing parents; 1 when the full path was created.
int CreateDirectoryPath(const std::string &path);
