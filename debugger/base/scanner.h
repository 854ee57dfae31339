// The table-driven scanner of the command language and of the other text formats the debugger reads.
//
// A scanner (tagSC_Scanner) holds the character classes, a keyword tree and a name table, all taken from
// one arena; a reader (tagSC_Reader) reads one text, a string or a stream pulled through a callback, and
// yields one token at a time. DSC_InitScanner builds the command-language scanner on it.
#pragma once

#include <cstdint>
#include <string>

struct mem_desc;
struct tagSC_Reader;
struct KeywordNode;

using SC_NumberReader = int (*)(tagSC_Reader *reader, int first);
using SC_IdentReader = int (*)(tagSC_Reader *reader, int first);
using SC_CommentReader = void (*)(tagSC_Reader *reader, int first);
using SC_ErrorHandler = void (*)(tagSC_Reader *reader, const char *message);
// Fills the buffer with up to `size` characters and answers how many it delivered.
using SC_ReadCallback = int (*)(char *buffer, int size);

// Token codes of the command-language scanner.
enum SC_TokenCode : int {
  SC_EOL = -2,
  SC_EOF = -1,
  SC_NONE = 0,
  SC_COMMENT = 1,
  SC_IDENT = 2,
  SC_NUMBER = 3,
  SC_ASSIGN = 4,    // =
  SC_COMMA = 5,     // ,
  SC_BSLASH = 6,    // backslash
  SC_SEMI = 7,      // ;
  SC_LPAREN = 8,    // (
  SC_RPAREN = 9,    // )
  SC_LBRACKET = 10, // [
  SC_RBRACKET = 11, // ]
  SC_LBRACE = 12,   // {
  SC_RBRACE = 13,   // }
  SC_ARROW = 14,    // ->
  SC_DOT = 15,      // .
  SC_TILDE = 16,    // ~
  SC_NOT = 17,      // !
  SC_STAR = 18,     // *
  SC_APOS = 19,     // '
  SC_QUOTE = 20,    // "
  SC_SLASH = 21,    // /
  SC_PERCENT = 23,  // %
  SC_PLUS = 24,     // +
  SC_MINUS = 25,    // -
  SC_SHL = 26,      // <<
  SC_SHR = 27,      // >>
  SC_LT = 28,       // <
  SC_LE = 29,       // <=
  SC_GT = 30,       // >
  SC_GE = 31,       // >=
  SC_EQ = 32,       // ==
  SC_NE = 33,       // !=
  SC_AND = 34,      // &
  SC_XOR = 35,      // ^
  SC_OR = 36,       // |
  SC_ANDAND = 37,   // &&
  SC_OROR = 38,     // ||
  SC_QUESTION = 39, // ?
  SC_COLON = 40,    // :
  SC_HASH = 41,     // #
  SC_DOTDOT = 43,   // ..
};

struct KeywordNode {
  int character;
  int code; // 0 no entry ends here, 2 a name, other values a token code
  int nameIndex;
  KeywordNode *next;  // next sibling (descending character order, ended by the sentinel)
  KeywordNode *child; // first child
};

struct tagSC_Scanner {
  SC_NumberReader numberReader;
  SC_IdentReader identReader;
  SC_CommentReader commentReader;
  SC_ErrorHandler errorHandler;
  int lineEnd;
  int foldCase;
  mem_desc *arena;
  char **namePages[32]; // pages of 1024 name texts
  unsigned char identStart[256];
  int nameCount;
  unsigned char entryStart[256];
  KeywordNode roots[256];
  KeywordNode sentinel;
  tagSC_Reader *freeReaders;
  void *user; // free for the scanner's owner (error printers keep their state here)
};

struct tagSC_Reader {
  // Read and written by command handlers in every component.
  int tokenPos;
  int tokenLine;
  int tokenColumn;
  int nameIndex;
  tagSC_Scanner *scanner;
  uint32_t number;
  const char *source;
  char text[1028];
  int token;
  int errorReported;
  // The reader's own state.
  char *bufStart;
  char *cur;
  char *prevToken;
  char *curToken;
  char *dataEnd;
  int capacity;
  int lookahead;
  int column;
  int prevLineLength;
  int line;
  int position;
  SC_ReadCallback read;
  unsigned char flags;     // bit 0 string reader, bit 1 end reached
  unsigned char lastFlags; // copy of the flags taken before each read
  int lastFill;            // characters delivered by the last fill
  tagSC_Reader *nextFree;
  // A number is read as 32 bits; one with more digits is cut there (`numberCut`, with the base and the
  // reading position of the cut) and only an expression takes it on to 64 bits (`SC_WidenNumber`): then
  // `numberIsWide` tells that it needed more than 32 and `wideNumber` holds it whole. A cut number that no
  // expression took is reported as too big when the next token is scanned or the end of line is checked.
  int numberCut;
  int cutBase;
  int cutPosition;
  int numberIsWide;
  uint64_t wideNumber;
  // The base of the last number token's digits (2, 8, 10 or 16; 0 when a number reader of its own read it)
  // and the reading position at its end, where C's suffixes of an integer constant would follow.
  int numberBase;
  int numberEnd;
};

tagSC_Scanner *SC_NewScanner(const char *identChars, SC_ErrorHandler errorHandler,
                             SC_NumberReader numberReader, SC_IdentReader identReader,
                             SC_CommentReader commentReader, int lineEnd, int foldCase);
int SC_Close(tagSC_Scanner *scanner);
int SC_Enter(tagSC_Scanner *scanner, const char *text, int code);
const char *SC_Lexeme(tagSC_Scanner *scanner, int index);
tagSC_Reader *SC_OpenReader(tagSC_Scanner *scanner, SC_ReadCallback read, int size);
tagSC_Reader *SC_StringReader(tagSC_Scanner *scanner, const char *text);
void SC_CloseReader(tagSC_Reader *reader);
int SC_Get(tagSC_Reader *reader);
void SC_Unget(tagSC_Reader *reader);
int SC_Scan(tagSC_Reader *reader);
void SC_Pos(tagSC_Reader *reader, int *position, int *line, int *column);
void SC_TextLine(tagSC_Reader *reader);
void SC_NumberBase(int base);
// Reports an error through the scanner's errorHandler and marks the reader's text as having shown one.
void SC_ReportError(tagSC_Reader *reader, const char *message);
// Reports a failure of what a whole line asked for (a file that cannot be loaded), not of a word in it:
// when the reader stands at the end of the line, no caret marks a place.
void SC_ReportLineFailed(tagSC_Reader *reader, const char *message);
// Raw text of a reader: from SC_BeginCapture on, every character the reader delivers is kept once (by its
// position, so stepping back and reading again adds nothing) until SC_EndCapture answers the kept text and
// the position of its first character.
void SC_BeginCapture(tagSC_Reader *reader);
std::string SC_EndCapture(tagSC_Reader *reader, int &start);

// The default readers and error handler.
int SC_Number(tagSC_Reader *reader, int first);
// The current number token, when it was cut at 32 bits, read on to 64 bits (a number of an expression);
// 1 when it was.
int SC_WidenNumber(tagSC_Reader *reader);
// The suffix of C's integer constants (u, l, ll and their combinations, in either case: 10u, 0xFFul,
// 5LLU) written right after the current number token: read, and answered as SC_SUFFIX_ flags, when the
// reader still stands at the number's end and those letters end there; 0 otherwise, with nothing read.
enum { SC_SUFFIX_UNSIGNED = 1, SC_SUFFIX_LONG = 2, SC_SUFFIX_LONG_LONG = 4 };
int SC_NumberSuffix(tagSC_Reader *reader);
// Reports "Number too big" for a current number token that was cut at 32 bits and not taken on.
void SC_RefuseCutNumber(tagSC_Reader *reader);
int SC_Ident(tagSC_Reader *reader, int first);
void SC_Comment(tagSC_Reader *reader, int first);
void SC_Error(tagSC_Reader *reader, const char *message);

// The command-language scanner.
tagSC_Scanner *DSC_InitScanner(SC_ErrorHandler errorHandler);
tagSC_Scanner *DSC_InitFileScanner(SC_ReadCallback read, SC_ErrorHandler errorHandler, const char *fileName);
