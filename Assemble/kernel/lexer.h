// Lexer: character classes, tokens, number and string literals, the operator table and the keyword table.
//
// The lexer reads the operand field of the line being assembled. Characters are taken as signed bytes
// where the rules say so: every byte above 127 counts as a blank when blanks are skipped, and ends the
// operand field otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "asmtypes.h"

namespace lexer_detail {

// The character classes as flags of one table (fixed: they never change with options or targets).
inline constexpr uint8_t kNameStart = 1;  // letters, "_" and "."
inline constexpr uint8_t kNameFollow = 2; // letters, digits, "_" and "."
inline constexpr uint8_t kHexDigit = 4;
inline constexpr uint8_t kBlank = 8; // 1 to 32 and every byte above 127
inline constexpr std::array<uint8_t, 256> kCharFlags = [] {
  std::array<uint8_t, 256> flags{};
  for (int c = 1; c < 256; ++c)
    if (c <= 32 || c >= 128)
      flags[c] = kBlank;
  for (int c = 0; c < 128; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool digit = c >= '0' && c <= '9';
    if (letter || c == '_' || c == '.')
      flags[c] |= kNameStart | kNameFollow;
    if (digit)
      flags[c] |= kNameFollow;
    if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
      flags[c] |= kHexDigit;
  }
  return flags;
}();

inline uint8_t CharFlags(char c) { return kCharFlags[static_cast<unsigned char>(c)]; }

// Where the scanner stands and the token it read last. Only lexer.cpp changes them; the accessors below
// read them inline, as every operand parser asks for the current token many times a line.
struct ScannerState {
  const char *cursor = "";
  const char *lineStart = "";
  LineRecord *line = nullptr;
  Token current;
  bool blankSkipping = false;
  bool scanStopped = false;
};
extern ScannerState scanner;

} // namespace lexer_detail

// Character classes: start class 2 for letters, "_" and "."; 1 for "*" and ";". Follow class 3 for
// letters, digits, "_" and "."; 1 for ";". Every other byte is 0.
inline int StartClass(char c) {
  if (lexer_detail::CharFlags(c) & lexer_detail::kNameStart)
    return 2;
  return c == '*' || c == ';' ? 1 : 0;
}
inline int FollowClass(char c) {
  if (lexer_detail::CharFlags(c) & lexer_detail::kNameFollow)
    return 3;
  return c == ';' ? 1 : 0;
}
// A blank: a character from 1 to 32, or any byte above 127.
inline bool IsBlank(char c) { return (lexer_detail::CharFlags(c) & lexer_detail::kBlank) != 0; }
inline bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsHexDigit(char c) { return (lexer_detail::CharFlags(c) & lexer_detail::kHexDigit) != 0; }

void LexerStart();
void LexerStop();

// ---- Keyword table ----
const KernelHashTable &KeywordTable();
KeywordEntry *LookupKeyword(std::string_view name);
// Only instructions and directives.
KeywordEntry *LookupOperation(std::string_view name);
// The name of an instruction, a directive or a reserved word lives as long as the program (a table text).
void AddDirective(const char *name, int32_t code);
void AddReservedWord(const char *name, int32_t code);
void AddInstruction(const char *name, const void *row, int32_t number);
KeywordEntry *AddMacroKeyword(const char *name, MacroRecord *macro);

// ---- Operators ----
// The operator at the cursor: its kind (-1 when none) and the cursor moved past it.
int32_t LookupOperator(const char *&cursor);

// ---- Number base ----
void SetDefaultBase(int base);
int DefaultBase();

// ---- Scanner ----
// Places the scanner on a line: the cursor and the start of the line text.
inline void LexSetLine(LineRecord *line, const char *cursor) {
  lexer_detail::ScannerState &s = lexer_detail::scanner;
  // The token read last belongs to an earlier line (whose record may be gone and its memory taken by
  // this one): it no longer places messages.
  s.current.line = nullptr;
  s.line = line;
  s.lineStart = line ? line->text : cursor;
  s.cursor = cursor;
}
inline const char *LexCursor() { return lexer_detail::scanner.cursor; }
inline void LexSetCursor(const char *cursor) { lexer_detail::scanner.cursor = cursor; }
inline LineRecord *LexLine() { return lexer_detail::scanner.line; }
// Reads the next token into the current token; answers whether a number suffix was skipped.
bool ScanToken();
// The current token stays at one place for the whole run (a reference to it may be kept).
inline const Token &CurrentToken() { return lexer_detail::scanner.current; }
// Makes the current token an error token and stops the scanner (and sets the kernel error flag).
void MakeErrorToken();
inline void SetBlankSkipping(bool on) { lexer_detail::scanner.blankSkipping = on; }
inline void SetScanStopped(bool stopped) { lexer_detail::scanner.scanStopped = stopped; }
inline bool ScanStopped() { return lexer_detail::scanner.scanStopped; }
// Where messages about the current token are reported.
Position TokenPosition();
// When the current token has the kind, scans the next and answers 1; else makes an error token, answers 0.
int ExpectToken(int32_t kind);
// The current token is the end of line and the cursor stands on ";", a control character or NUL.
bool AtEndOfOperand();
// Moves past an identifier; answers whether one was there.
inline bool SkipIdentifier(const char *&p) {
  if (!(lexer_detail::CharFlags(*p) & lexer_detail::kNameStart))
    return false;
  ++p;
  while (lexer_detail::CharFlags(*p) & lexer_detail::kNameFollow)
    ++p;
  return true;
}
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
// Whether a number token's digits make more than 32 bits, which its value loses.
bool TokenNumberWraps(const Token &token);
// The text of a token.
inline std::string_view TokenText(const Token &t) {
  return t.start && t.end ? std::string_view(t.start, static_cast<size_t>(t.end - t.start))
                          : std::string_view();
}
