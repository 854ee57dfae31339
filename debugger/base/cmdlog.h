// The log file and the command record.
//
// The log receives the command lines typed outside command files and the output shown, each kind as its
// log flag allows. The command record receives every user action as a command line, so that a session can
// be replayed as a command file. LF, NOLF, CR, NOCR and LOG of the base command table control both.
#pragma once

class Component;
struct Argument;
struct tagSC_Reader;

// ---- Log file ----

// Opens the log with a standard file mode ("wt" or "at"); 1 when it is open.
int StartLog(const char *path, const char *mode);
void StopLog();
// A handle of the open log, -1 when none is open.
int Getlogf();
// Writes the text to the log as it is; nothing when no log is open.
void WriteInLog(const char *text);

// Sets the log flag of that name (CMDLINE, CMDFILE, RESPONSES, ERRORS, NOTICES, any case) to value; the
// name is not changed. Errors go through the reader's error handler. 1 when set.
int SetLogFlags(const char *name, int value, tagSC_Reader *reader);
// The CMDLINE flag: command lines typed outside command files go to the log.
int GetlogUserCmds();
// The CMDFILE flag: lines of command files are echoed.
int GetlogFileCmds();
int GetlogErrors();
int GetlogResponses();
int GetlogMessages();

// ---- Command record ----

// Closes an open record and opens the file ("at" with append, else "wt"); with timed, every command is
// written with the milliseconds since now. 1 when the record is open.
int StartRecord(const char *path, int append, int timed);
int StartCmd(const char *path, const char *mode);
// Closes the command record and switches timing off.
void StopCmd();
// A handle of the open record, -1 when none is open.
int Getcmdf();
// Writes the text to the record as it is; nothing when no record is open.
void WriteInCmd(const char *text);
// Records one command text: a line feed, then the text without leading blanks and tabs; nothing while a
// command file plays.
void LogCmd(const char *command);
// Records a synchronisation request sent by a component, or without one.
void LogCmd(Component *component, int request, Argument *arg);
void LogCmd(int request, Argument *arg);

// ---- Commands of the base command table ----

int CmdLF(Component *component, tagSC_Reader *reader);
int CmdNOLF(Component *component, tagSC_Reader *reader);
int CmdCR(Component *component, tagSC_Reader *reader);
int CmdNOCR(Component *component, tagSC_Reader *reader);
int CmdLOG(Component *component, tagSC_Reader *reader);
