// The five pages of the configuration property sheet and the New Tool edit, as plain models: each holds
// its fields and change flags and answers the user's actions; the sheet's widgets show the fields and hand
// their texts back in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/shellconfig.h"

class ShellUi;

// Tools whose change calls for a new editor project file.
bool IsBuiltInTool(const std::string &name);

struct IndexProject {
  bool changed = false;
  bool nameChanged = false;
  std::string name;
  bool enforce = false;

  void ClickEnforce(bool checked);
  void PageOk(const std::string &nameText, bool nameModified);
};

struct IndexEditor {
  static const char *const kNames[8]; // in the order they are offered
  bool changed = false;
  bool projectFileChanged = false;
  std::string editorName, projectFile, executable, options;
  // Control state for the selected editor.
  bool browseEnabled = true, projectFileEnabled = true, executableEnabled = true, optionsEnabled = true;

  void Start();
  // The list's selection changed (the fields hold what the edits show).
  void Select(const std::string &name);
  void Browsed(const std::string &path);
  void PageOk(bool fileModified, bool exeModified, bool optsModified);

private:
  void ApplyState();
  bool browsed_ = false;
};

struct IndexTools {
  bool changed = false;
  bool builtInChanged = false;
  std::string projectDir;
  std::vector<ToolEntry> tools;
  int current = -1;       // index of the current entry, -1 when the list is empty
  std::string executable; // what the executable edit shows

  // Refills the list: the first entry is current, its command shown.
  void Refill();
  void Select(const std::string &name);
  // The executable edit lost the focus with `text`.
  void LeaveExecutable(const std::string &text);
  // New Tool ended with OK: a duplicate is refused with a message; false then.
  bool Add(const std::string &name, ShellUi &ui);
  void Delete();
};

// A key typed into the New Tool edit: the character shown (letters upper case), or nothing for a key that
// is refused (the caller beeps). Backspace passes.
std::optional<char> NewToolKey(char c);

struct IndexPaths {
  static const char *const kKindNames[PATH_COUNT]; // "Library", "General Path" ...
  bool changed = false;
  std::string texts[PATH_COUNT]; // CR LF separated entries
  int shown = PATH_GEN;
  std::string editText;

  void Start();
  // The drop-down list opens: the edit's text belongs to the kind shown so far.
  void DropDownOpened(const std::string &edit);
  void Select(int kind);
  // A directory chosen with Browse is appended on a line of its own.
  void Browsed(const std::string &dir, const std::string &edit);
  void PageOk(const std::string &edit, bool modified);
};

struct IndexAdditional {
  bool changed = false;
  std::string text;
  void PageOk(const std::string &edit, bool modified);
};

// The sheet's pages, filled from a configuration and taken back into it on OK.
struct CurrentConf {
  std::string caption;
  IndexProject project;
  IndexEditor editor;
  IndexTools tools;
  IndexPaths paths;
  IndexAdditional additional;

  void Fill(const ShellConfig &config, int editorKind);
  void TakeBack(ShellConfig &config, int &editorKind) const;
  bool AnyChanged() const;
};
