// Command files: the player that plays them line by line (nested files, labels, echo, error printers),
// the control-flow table (DEFINE, GOTO, IF, FOR, WHILE, REPEAT, FOCUS, WAIT, AT, CF ...) and the words
// reserved to it.
#pragma once

#include <string>

#include "debugger/base/dispatch.h"

struct stat;

// Nonzero while a command file plays.
int CF_Playing();
// The control-flow table (DEFINE, CF, IF, FOR ...).
const Disp_CmdTableH *CF_ControlFlowTable();
// Words only command files may use (goto, if, endif ...); `word` is compared without regard to case.
bool CF_IsFileOnlyWord(const char *word);
// Words that close a construct (elseif, else, endif, endfor, endwhile, until, endfocus).
bool CF_IsClosingWord(const char *word);
// Words that send a line to the control-flow table alone.
bool CF_IsReservedWord(const char *word);

// Plays a file; its errors are printed as error lines. 0 for an empty path or a file that cannot be played.
int ExecuteCmdFile(const char *path);
// Clears the escape and pause flags and plays a file; its errors are shown in message boxes. 0 when the
// file cannot be opened (without a message), else 1.
int StartReplay(const char *path);
// StartReplay of a file that the debugger found and plays by itself, not one the user chose: the hook files
// (startup.cmd, reset.cmd, preload.cmd, postload.cmd ...) and a project's command file or layout. Its
// commands run only when the file is the user's own (or root's) and nobody else may write it; otherwise
// nothing of it runs, an error line names the file and says why, and the answer is 0; so too for a file of
// that name that cannot be played (a FIFO, a device, a folder).
int StartOwnReplay(const char *path);
// The same judgement for a file read rather than played (a breakpoint file): the error line that says why
// its commands are not run, or empty when they may run. `status` is the open file's.
std::string CF_UntrustedCommandsText(const std::string &path, const struct stat &status, const char *what);
// A line of a file as the command window shows it: every control character a blank (those of 0x80 to 0x9F
// too, as bytes or in UTF-8), so that no byte of the file moves the cursor or starts an escape sequence.
std::string CF_ShownLine(const std::string &line);
// The line (from 1) and the file of the first error shown while StartReplay last played; 0 without one.
int CF_ReplayErrorLine(std::string *file = nullptr);
// The file dialog for record (replay 0) and replay files; 1 and the path (at most 1024 characters and a
// zero) when the user chose a file.
int AskCommandFile(char *path, int replay);
// Asks a playing file to stop; pausing holds it between two lines.
void BreakReplay();
void PauseReplay();
void EndPauseReplay();

// Services of neighbouring families that the player calls between lines and rounds; each is left out
// until its family installs it.
struct CF_Services {
  // The message pump of long commands: polls the target, dispatches window messages and refuses to close
  // the main window with `text`.
  int (*pass)(int closeAllowed, const char *text) = nullptr;
  // The main status pane. Without it the text is shown as a notice, as the status bar also does.
  void (*setStatus)(const char *text) = nullptr;
};
CF_Services &CF_Hooks();
