// Command dispatch and output: command tables and their handler protocol, the dispatcher every command
// line goes through, and the chain of display functions that shows command output.
#pragma once

#include <cstdarg>
#include <string>

#include "debugger/base/scanner.h"

class Component;

// A handler answers positive when the line was its component's and was carried out, 0 when it was the
// component's but failed (the handler has said why), negative when the line is not the component's.
using Disp_Handler = int (*)(Component *component, tagSC_Reader *reader);

struct Disp_CmdTable {
  const char *name; // an empty name ends the table
  Disp_Handler handler;
};

struct Disp_CmdTableH {
  const char *name;
  Disp_Handler handler;
  const char *help; // a help text beginning with '-' hides the row from HELP listings
};

int Disp_ExecuteCommand(Component *component, const char *word, const Disp_CmdTable *table, tagSC_Reader *reader);
int Disp_ExecuteCommandH(Component *component, const char *word, const Disp_CmdTableH *table,
                         tagSC_Reader *reader);
int ExecCommandTable(Component *component, const char *line, const Disp_CmdTable *table);
// A null table means the control-flow table of command files.
int ExecCommandTableH(Component *component, const char *line, const Disp_CmdTableH *table);
void DisplayShortHelp(Component *component, const char *title, const Disp_CmdTableH *table);
// HELP <command>: the command's syntax and what it does; 0 when the debugger has no such command.
int Disp_ShowCommandSyntax(const char *name);
// True when the token read after HELP names a command that the engine describes (HELP <command>): a
// component's own HELP then leaves the line to it.
bool Disp_HelpOnCommand(const tagSC_Reader *reader);

// The dispatcher: 1 when the line was carried out, 0 otherwise, or the control-flow table's answer.
int ExecuteCmdString(tagSC_Scanner *scanner, const char *line);
// Runs a command line issued by program code; errors are noted, not shown. 1 unless an error was reported.
int ExecuteCmd(const char *line);
// The same, with the first error the line met (without its line end) in `why` when it failed.
int ExecuteCmd(const char *line, std::string *why);
// The scanner installed by the dispatcher in progress (null outside a dispatch).
tagSC_Scanner *Disp_CurrentScanner();

// Text kinds of the display functions.
enum { DISP_RESPONSE = 0, DISP_ERROR = 1, DISP_NOTICE = 2 };

using DisplayFct = void (*)(void *user, const char *text, int kind);
int RegisterDisplayString(DisplayFct function, void *user);
void RemoveDisplayString(int id);
void SetTopDisplayString(int id);
// Whether a window (the command window) shows the texts; without one a menu command says them in its box.
bool Disp_Shown();
// Without a window the text also goes to standard output, which is buffered: it is written when the
// outermost command ends (a line typed, or a line of the file the program plays), while a long command
// pumps, and before any wait, message box or exit.
void DisplayString(const char *text, int kind);
// Writes what standard output holds.
void CL_FlushOutput();
// While a collector is set, every error and warning text shown is also appended to it, also with ERRORS
// logged off: a menu command says in its box why the command it ran failed, or what it met on its way.
// Null ends the collection.
void CL_CollectErrors(std::string *collector);
void DisplayVersionInfo(const char *name, uint32_t version);

void CL_Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void CL_Error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void CL_Message(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A notice that starts with "Warning: ": something the user should know that fails nothing (the command
// file's status stays that of its commands).
void CL_Warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
int CL_Escape();
void SetCLEscape(int flag);

// The log flags of the three text kinds (RESPONSES, ERRORS, NOTICES); 1 at start.
int Disp_GetLogFlag(int kind);
void Disp_SetLogFlag(int kind, int value);

// The error printer of an interactive command line: with a reader whose line has not shown an error yet,
// a caret line under the failing token, then the message; without a reader only the message; all as errors.
void Disp_PrintLineError(tagSC_Reader *reader, const char *message);
