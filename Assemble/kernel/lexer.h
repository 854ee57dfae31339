// Lexer: character classes, tokens, number and string literals, the operator table and the keyword table.
//
// The lexer reads the operand field of the line being assembled. Characters are taken as signed bytes
// where the rules say so: every byte above 127 counts as a blank when blanks are skipped, and ends the
// operand field otherwise.
#pragma once

#include <cstdint>
#include <string_view>

#include "asmtypes.h"

// Character classes: start class 2 for letters, "_" and "."; 1 for "*" and ";". Follow class 3 for
// letters, digits, "_" and "."; 1 for ";". Every other byte is 0.
int StartClass(char c);
int FollowClass(char c);
// A blank: a character from 1 to 32, or any byte above 127.
inline bool IsBlank(char c) {
  signed char s = static_cast<signed char>(c);
  return s <= 32 && s != 0;
}
inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c);

void LexerStart();
void LexerStop();

// ---- Keyword table ----
const KernelHashTable &KeywordTable();
KeywordEntry *LookupKeyword(std::string_view name);
// Only instructions and directives.
KeywordEntry *LookupOperation(std::string_view name);
void AddDirective(const char *name, int32_t code);
void AddReservedWord(const char *name, int32_t code);
void AddInstruction(const char *name, const void *row, int32_t number);
KeywordEntry *AddMacroKeyword(const char *name, MacroRecord *macro);

// ---- Operators ----
// Registers a one- or two-character operator text with its token kind.
void AddOperator(const char *text, int32_t kind);
// The operator at the cursor: its kind (-1 when none) and the cursor moved past it.
int32_t LookupOperator(const char *&cursor);

// ---- Number base ----
void SetDefaultBase(int base);
int DefaultBase();

// ---- Scanner ----
// Places the scanner on a line: the cursor and the start of the line text.
void LexSetLine(LineRecord *line, const char *cursor);
const char *LexCursor();
void LexSetCursor(const char *cursor);
LineRecord *LexLine();
// Reads the next token into the current token; answers whether a number suffix was skipped.
bool ScanToken();
const Token &CurrentToken();
const Token &PreviousToken();
// Makes the current token an error token and stops the scanner (and sets the kernel error flag).
void MakeErrorToken();
void SetBlankSkipping(bool on);
void SetScanStopped(bool stopped);
bool ScanStopped();
// Where messages about the current token are reported.
Position TokenPosition();
// When the current token has the kind, scans the next and answers 1; else makes an error token, answers 0.
int ExpectToken(int32_t kind);
// The current token is the end of line and the cursor stands on ";", a control character or NUL.
bool AtEndOfOperand();
// Moves past an identifier; answers whether one was there.
bool SkipIdentifier(const char *&p);
// Sets the current token by hand (the location counter at the start of an operand field).
void SetCurrentToken(int32_t kind, const char *start, const char *end);

// ---- Strings ----
// String reader status values.
enum : int { STRING_OK = 0, STRING_TOO_LONG = 2, STRING_UNTERMINATED = 4 };
// Reads a quoted string at the cursor into the string buffer; answers the status.
int ScanString(const char *&cursor);
const char *StringBuffer();
// Characters stored (the terminating zero not counted).
int32_t StringLength();

// The value of a number token (wraps at 32 bits).
int32_t TokenNumberValue(const Token &token);
// The text of a token.
inline std::string_view TokenText(const Token &t) {
  return t.start && t.end ? std::string_view(t.start, static_cast<size_t>(t.end - t.start))
                          : std::string_view();
}
