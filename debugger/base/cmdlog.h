// The log file and the command record.
#pragma once

class Component;
struct Argument;

// Writes the text to the log as it is; nothing when no log is open.
void WriteInLog(const char *text);
// Records one command text (nothing while a command file plays).
void LogCmd(const char *command);
void LogCmd(Component *component, int request, Argument *arg);
void LogCmd(int request, Argument *arg);
// Closes the command record.
void StopCmd();
// The CMDLINE flag: typed command lines go to the log.
int GetlogUserCmds();
