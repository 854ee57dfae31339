// Project files of the two editors that keep their own: WinEdit (editor kind 0) gets a profile file with
// the project's tool commands and its settings file pointed at it; Codewright (kind 1) gets a project file
// with build lines. Other editor kinds get nothing.
#pragma once

#include <optional>
#include <string>

class ShellConfig;

// The texts a writer works from; an absent text is written empty.
struct EditorCommands {
  std::optional<std::string> compile, debug, decode, link, make, name;
  std::optional<std::string> dir; // the project directory ending with a separator
};

class WinEditProjectWriter : public EditorCommands {
public:
  // [PROJECT] NAME, COMPILE, MAKE, REBUILD, DEBUG, RUN, DIR and the five CAPT keys of a profile file.
  void WriteProject(const std::string &path) const;
  // OUTPUTDIR and PROJECT (dir and file name) in the three WinEdit sections of the editor's settings file.
  void PointEditorAt(const std::string &fileName, const std::string &settingsFile) const;
};

class CodewrightProjectWriter : public EditorCommands {
public:
  // The whole project file anew, then SysSetCwd under its [State] line; false when it cannot be created.
  bool WriteProject(const std::string &path) const;
};

// The editor's settings file that WinEdit reads: winedit.ini beside zuvodudi.ini.
std::string WinEditSettingsPath();

// Writes the project files of editor kind `kind` for `config` into `dir`; nothing without an editor file
// name or for another kind.
void WriteEditorProject(const ShellConfig &config, int kind, const std::string &dir);
