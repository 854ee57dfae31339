// The lexical layer of the link parameter language: a character reader that counts lines and columns and
// can step back, a token reader, the keyword tree with the language's fixed token numbers, and the table
// of identifier names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Token numbers of the parameter language (part of the language; -1 is the end of the input).
enum : int32_t {
  TK_EOF = -1,
  TK_NONE = 0, // a character that begins no token
  TK_IDENT = 2,
  TK_NUMBER = 3,
  TK_LINK = 4,
  TK_NAMES = 5,
  TK_SEGMENTS = 6,
  TK_PLACEMENT = 7,
  TK_OBJECT_ALLOCATION = 8,
  TK_ENTRIES = 9,
  TK_OVERLAP_GROUP = 10,
  TK_LAYOUT = 11,
  TK_MAPFILE = 12,
  TK_STACKSIZE = 13,
  TK_STACKTOP = 14,
  TK_VECTOR = 15,
  TK_ADDRESS = 16,
  TK_INIT = 17,
  TK_MAIN = 18,
  TK_PRESTART = 19,
  TK_HEXFILE = 20,
  TK_OFFSET = 21,
  TK_START_DATA = 22,
  TK_INCLUDE = 23,
  TK_HAS_BANKED_DATA = 24,
  TK_SECTIONS = 25,
  TK_COMMA = 26,
  TK_SEMICOLON = 27,
  TK_COLON = 28,
  TK_DOT = 29,
  TK_LBRACKET = 30,
  TK_RBRACKET = 31,
  TK_LPAREN = 32,
  TK_RPAREN = 33,
  TK_END = 34,
  TK_ASSIGN = 35,
  TK_GREATER = 36,
  TK_LESS = 37,
  TK_GREATER_EQUAL = 38,
  TK_LESS_EQUAL = 39,
  TK_AND_AND = 40,
  TK_OR_OR = 41,
  TK_OR = 42,
  TK_XOR = 43,
  TK_AND = 44,
  TK_EQUAL = 45,
  TK_NOT_EQUAL = 46,
  TK_NOT = 47, // "!" and "~"
  TK_SHIFT_LEFT = 48,
  TK_SHIFT_RIGHT = 49,
  TK_PLUS = 50,
  TK_MINUS = 51,
  TK_STAR = 52,
  TK_SLASH = 53,
  TK_PERCENT = 54,
  TK_READ_WRITE = 55,
  TK_READ_ONLY = 56,
  TK_NO_INIT = 57,
  TK_PAGED = 58,
  TK_INTO = 59,
  TK_TO = 60,
  TK_SIZE = 61,
  TK_ALIGN = 62,
  TK_FILL = 63,
  TK_AT = 64,
  TK_IN = 65,
  TK_ROM_LIB = 66,
  TK_AS = 67,
  TK_STRICT = 68,
  TK_KEEP_SECTION = 69,
  TK_SPARE = 70,
  TK_CONST = 71,
  TK_IDATA = 72,
  TK_DATA = 73,
  TK_CODE = 74,
  TK_ALL = 75,
  TK_NONE_KEYWORD = 76, // NONE
  TK_TARGET = 77,
  TK_FILE = 78,
  TK_STARTUP_STRUCT = 79,
  TK_SEC_ALLOC = 80,
  TK_OBJ_ALLOC = 81,
  TK_OBJ_DEP = 82,
  TK_OBJ_UBUSED = 83,
  TK_COPYDOWN = 84,
  TK_STATISTIC = 85,
  TK_COMMENT_OPEN = 86, // "/*"
  TK_LINE_COMMENT = 87, // "//"
  TK_ON = 88,
  TK_OFF = 89,
  TK_COUNT = 90,
};

// Kind of a keyword-tree node that holds an identifier (any other non-zero kind is a token number).
inline constexpr int32_t SCAN_KIND_IDENT = 2;
// Identifiers are cut after this many characters.
inline constexpr int32_t SCAN_MAX_IDENT = 31;
// The name table holds this many distinct identifiers.
inline constexpr int32_t SCAN_MAX_NAMES = 32 * 1024;

// Messages of the lexical layer, reported through the report callback at the token's position.
enum : int32_t {
  SCAN_MSG_BAD_BINARY = 1620,
  SCAN_MSG_BAD_OCTAL = 1621,
  SCAN_MSG_BAD_DECIMAL = 1622,
  SCAN_MSG_NUMBER_TOO_BIG = 1623,
  SCAN_MSG_IDENT_TOO_LONG = 1624,
  SCAN_MSG_COMMENT_NOT_CLOSED = 1625,
  SCAN_MSG_BAD_HEXADECIMAL = 1630,
  // The name table is full ("Can't proceed" with that cause); reported once per parse.
  SCAN_REPORT_NAMES_FULL = 1051,
};

// A position of the character reader with everything needed to go back to it.
struct ScanPosition {
  size_t index = 0;   // next character to read
  int32_t line = 1;   // line counter (1-based)
  int32_t column = 0; // characters read in the current line
  int32_t previousLineLength = 0;
  bool pastEnd = false; // the last read answered the end of the input
};

// One open file of the parameter language. The whole text is held in memory, so no token or name is ever
// cut by a buffer boundary.
struct Scanner {
  std::string text;
  ScanPosition position;

  // The last token.
  int32_t tokenLine = 1;
  int32_t tokenOffset = 0; // characters from the start of the file, 0-based
  int32_t tokenColumn = 0; // 0-based
  int32_t nameIndex = -1;  // of the last identifier token
  uint32_t value = 0;      // of the last number token
};

// Callbacks: the number scanner (reads a number from the current position, sets `value`), the identifier
// scanner (reads an identifier from the current position and answers its length), and the report of a
// lexical message (number 1620 to 1625 and the limits) at the scanner's token position.
using ScanNumberFn = void (*)(Scanner &scanner);
using ScanIdentFn = int32_t (*)(Scanner &scanner);
using ScanReportFn = void (*)(int32_t number, const Scanner &scanner);

// The identifier-start set of the parameter language.
inline constexpr const char *SCAN_IDENT_START = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_.";

// Starts the scanner tables: clears the keyword tree and the name table, sets the identifier-start set and
// the callbacks. Keywords are matched with their exact case unless foldCase is set. Answers 1.
int32_t SCAN_Init(const char *identifierStart, ScanNumberFn numberScanner, ScanIdentFn identifierScanner,
                  ScanReportFn report, int32_t newlineCharacter, bool foldCase);
void SCAN_Exit();
// Enters a keyword with its token number (token 0: an identifier, answered with its name index; -1 when
// the name table is full). A text entered before answers the negated token number of a keyword, or the
// name index of an identifier.
int32_t SCAN_AddKeyword(const std::string &text, int32_t token);
// Enters every keyword of the parameter language.
void SCAN_AddLanguageKeywords();
// The token number of a keyword entered before, 0 for any other text.
int32_t SCAN_KeywordToken(const std::string &text);
// The text of a name index ("" for an unknown index).
const std::string &SCAN_NameText(int32_t index);
int32_t SCAN_NameCount();

// A scanner over a text (line 1, column 0).
std::unique_ptr<Scanner> SCAN_Create(std::string text);

// The next character (0 to 255), or -1 at the end of the input.
int32_t SCAN_GetChar(Scanner &scanner);
// The next character without reading it.
int32_t SCAN_PeekChar(const Scanner &scanner);
// Steps back one character (only one step back is supported across a line end).
void SCAN_UngetChar(Scanner &scanner);
// Marks the start of a token or name for the messages that follow (line, offset and column).
void SCAN_MarkToken(Scanner &scanner);
// The next token; sets nameIndex for identifiers and value for numbers.
int32_t SCAN_NextToken(Scanner &scanner);
// Matches the keyword tree from the current position: answers the kind of the last node reached (0 for
// none), `length` the characters matched and `value` the name index of an identifier node.
int32_t SCAN_MatchKeyword(Scanner &scanner, int32_t &length, int32_t &value);

// The language's number and identifier scanners.
void SCAN_NumberScanner(Scanner &scanner);
int32_t SCAN_IdentifierScanner(Scanner &scanner);
