// Inside the command-file family: what the control-flow commands and the log commands take from the
// player (reading, skipping and seeking lines of the file that plays, its error printer, the flags).
#pragma once

#include <cstdint>
#include <string>

#include "debugger/base/argreaders.h"

// A reading position of the file that plays: the byte offset and the number of the line there.
struct CF_Position {
  long offset = 0;
  int line = 0;
};

// A word that ends a run of lines; with `checkEnd` nothing may follow it on its line.
struct CF_End {
  const char *word;
  bool checkEnd;
};

// Answers of CF_PlayUntil and CF_SkipTo besides the index of the word met. CF_JUMPED: a line jumped to a
// label (GOTO, GOTOIF) and reading goes on there; the jump stays pending until a construct whose lines
// hold the label takes it (CF_TakeJump) or the file's own level does.
enum { CF_END_OF_FILE = -1, CF_STOPPED = -2, CF_FAILED = -3, CF_JUMPED = -4 };

// Plays the file: reads the next line, records and echoes label lines, echoes and executes the others
// (with `focus`, as "<focus><line"), until a line whose first word is one of `ends` (echoed, its text in
// `endLine`, answered by its index); CF_END_OF_FILE at the end of the file, CF_STOPPED when the escape or
// return flag is set or the session ends, CF_FAILED when an end word is followed by more.
// CF_JUMPED after a line that jumped.
int CF_PlayUntil(const CF_End *ends, int count, std::string *endLine, const char *focus = nullptr);
// Skips lines up to the first of `stops` outside nested constructs: `open` counts one level up, the last
// of `stops` one level down. Skipped lines are echoed with "-" and silence the error printers.
int CF_SkipTo(const char *open, const CF_End *stops, int count, std::string *stopLine);
CF_Position CF_Tell();
void CF_Seek(const CF_Position &position);
// Moves to the line after the label in the file that plays (known labels, else a forward search that
// records the labels it meets) and makes the jump pending; 0 and the position unchanged when there is none.
int CF_GotoLabel(const std::string &label);
void CF_TakeJump();
// The offset of the line that closes a construct whose lines start at `body` (`open` counting one level
// up, `close` one level down), found without echo or errors; -1 when the file ends first.
long CF_FindEnd(const char *open, const char *close, const CF_Position &body);

// Reports an error through the error printer of the file that plays.
void CF_ReportError(tagSC_Reader *reader, const char *message);
// The scanner command-file lines are executed with.
tagSC_Scanner *CF_Scanner();
// An expression of DEFINE symbols only, read from the reader (mandatory); a name that is no symbol is
// reported as "Undefined symbol: '<name>'".
int CF_DefineExpression(tagSC_Reader *reader, ExpVal &value);
// A range (first..last or first,count) of DEFINE symbols only.
int CF_DefineRange(tagSC_Reader *reader, ExpVal &first, ExpVal &last);
// The condition of a construct's line: the text after its first word up to the first '.', ':', ';' or
// backslash, evaluated with DEFINE symbols only; false after an error (reported).
bool CF_LineCondition(const std::string &line, int32_t &value);
// The same from the reader of a command line (its current token is the command word); `text` keeps the
// condition for evaluating it again with CF_EvaluateCondition.
bool CF_ReaderCondition(tagSC_Reader *reader, std::string &text, int32_t &value);
bool CF_EvaluateCondition(const std::string &text, int32_t &value);

// Player flags and services.
int &CF_ReturnFlag();
uint32_t CF_AtBase();
// The pump between rounds of a long command.
void CF_PassRound();
void CF_SetStatus(const char *text);
// Plays a file for CF and CALL (errors through the reader) and for the replay functions (reader null).
int CF_Play(const char *path, int endCaller, int noEcho, tagSC_Reader *reader);

// "?" as the only argument: prints the syntax line as a response and answers 1; 0 when more follows the
// "?" (reported), -1 when the argument is not "?".
int CF_SyntaxAsked(tagSC_Reader *reader, const char *syntax);
// The common file dialog starting in the folder chosen last (the working directory the first time); true
// and the path when the user chose a file.
bool CF_ChooseFile(const char *title, const char *filter, const char *defaultExt, bool open,
                   std::string &path);
