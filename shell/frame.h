// The main window's logic: its buttons, tool tips and size, the window menu, starting the tools and the
// editor and reporting those that failed, the window position per project, the new-installation notice and
// switching to a recent project.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/shellconfig.h"

class ShellUi;
class ProcessStarter;
struct EndedProgram;

enum {
  CMD_CONFIGURATION = 2000,
  CMD_EDITOR = 2001,
  CMD_FIRST_TOOL = 2002,
  CMD_LAST_TOOL = 2999,
  CMD_ABOUT = 32774,
  CMD_HELP = 32778,
  CMD_FIRST_RECENT = 32779,
};

enum ButtonIcon { ICON_PROGRAM, ICON_EDITOR_PLAIN, ICON_EDITOR_MISSING, ICON_TOOL_PLAIN, ICON_TOOL_MISSING };

struct ButtonSpec {
  int command;
  ButtonIcon icon;
  std::string tip; // empty: no tool tip
};

// Room of the window: 90 units for buttons 2000 and 2001 and the margins, 39 per tool button.
constexpr int kFrameBaseWidth = 90;
constexpr int kToolButtonWidth = 39;
constexpr int kFrameClientHeight = 46;
constexpr int kButtonWidth = 39, kButtonHeight = 38, kIconSize = 32;
inline int FrameClientWidth(int toolButtons) { return kFrameBaseWidth + kToolButtonWidth * toolButtons; }

// The buttons for a configuration on a screen of that width; a list longer than the room gives a warning
// and only the buttons that fit.
std::vector<ButtonSpec> BuildButtonSpecs(const ShellConfig &config, int screenWidth, ShellUi &ui);

// A command line split into words; double quotes group (and are removed).
std::vector<std::string> SplitCommand(const std::string &command);
// Whether a program can be started: a name with '/' names a file (relative ones in the current
// directory), any other is searched on PATH; it must be a regular executable file.
bool ExecutableFound(const std::string &program);

// Buttons 2002 upwards and 2001. A program that cannot be started is said with its button, its folder,
// the reason (the folder or the program missing, the program not executable, or the system's reason) and
// what to do.
void StartTool(const ShellConfig &config, int index, ShellUi &ui, ProcessStarter &starter);
void StartEditor(const ShellConfig &config, ShellUi &ui, ProcessStarter &starter);

// What the window says of a started program that ended: nothing when it ended with status 0; otherwise
// which program failed and how, its last error lines (its last lines when none reads as an error), the
// error file of its folder when that changed during its run (as its own only when no other program started
// by the shell ran in that folder meanwhile) and what to do.
std::optional<std::string> FailureReport(const EndedProgram &program);
// A message box for each program of the list that failed.
void ReportFailures(const std::vector<EndedProgram> &programs, ShellUi &ui);

// The window menu: About, General Help and the recent projects; id 0 is a separator.
struct MenuEntry {
  int id;
  std::string text;
};
std::vector<MenuEntry> ShellMenu();

// [PROJECT] ShellPos of a project.ini: left and top, 50 and 0 when missing or empty.
void ReadShellPos(const std::string &projectIni, int &left, int &top);
void WriteShellPos(const std::string &projectIni, int left, int top);

// Shows the new-installation notice once when [SHELL] NewInstallation of zuvodudi.ini says so.
void NewInstallationNotice(ShellUi &ui);
// At start: a project folder that the configuration names but that does not exist is said, with the folder
// the tools start in instead.
void MissingProjectFolderNotice(ShellUi &ui, const ShellConfig &config);

// Switches the window's record to recent project i; false when there is no such entry.
bool SwitchToRecent(int i, ShellConfig &config);
