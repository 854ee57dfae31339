// The small readers with which command handlers take their arguments from a reader: the next token, an
// option word out of a list, a file name, a string, an expression, a range, a qualified item name.
//
// Convention: the reader's `token` holds the current token; a reader looks at it, consumes what it
// accepts, scans the next token into `token`, and reports a wrong argument through the scanner's error
// handler. A handler is entered with `token` not yet filled: its first act is `reader->token =
// DSC_Scan(reader)`.
#pragma once

#include <cstdint>

#include "debugger/base/scanner.h"

// The C type of a value of the loaded program, as the symbol table knows it (opaque elsewhere): its type
// record and, for an element of an array of several dimensions (a row), the dimension it is an element of.
struct EE_CType {
  const void *type = nullptr;
  const void *dimension = nullptr;
  explicit operator bool() const { return type != nullptr; }
};

// The value of an evaluated expression.
struct ExpVal {
  int isFloat;  // nonzero when the value is floating
  int32_t lval; // integer value
  double dval;  // floating value
  // An integer of an unsigned type of 32 bits: it compares, divides, takes a remainder and shifts right as
  // C's unsigned int does, and shows as such.
  int isUnsigned = 0;
  // An integer of 64 bits (a long long): `wide` holds it whole, `lval` its low 32 bits.
  int isWide = 0;
  int64_t wide = 0;
  // A pointer of a C program (an array too, which stands for its first element's address): the type it
  // points to, by which + and - count elements. None for a plain number.
  EE_CType pointee = {};
  // A C program's object in memory that this is the value of (what & takes): its type and its address.
  EE_CType object = {};
  uint32_t place = 0;
  // Stands for a value that an expression only read for its form (EE_SyntaxOnly) does not know: a name's,
  // or one computed from such. Only a known value is refused for what it is (a divisor of 0).
  int unknown = 0;
  // A constant as it was written (10, 4294967295u, (0x80000000)), that no operator or cast has changed.
  int constant = 0;
};

// Resolves a qualified name to a value; nonzero when the name was found.
using EE_Resolver = int (*)(const char *name, ExpVal &value);

struct DSC_CmdTable {
  const char *name;
  int (*handler)(tagSC_Reader *reader);
};

// Token and end of line.
int DSC_Scan(tagSC_Reader *reader);
int DSC_EndReached(tagSC_Reader *reader);
int DSC_Same(const char *a, const char *b);
void DSC_Lowercase(char *text);

// Option words; `list` is written in place (lower-cased).
int DSC_WhichOption(tagSC_Reader *reader, char *list);
int DSC_WhichSelection(tagSC_Reader *reader, char *list);

// Simple values.
int DSC_ReadNumber(tagSC_Reader *reader);
int DSC_ReadIdent(tagSC_Reader *reader, char *buffer);
int DSC_ReadExclamation(tagSC_Reader *reader);
int DSC_ReadAssign(tagSC_Reader *reader);
int DSC_SimpleExpr(tagSC_Reader *reader, ExpVal &value);
void DSC_Match(int condition, tagSC_Reader *reader, const char *message);

// Texts taken raw from the line. Buffers hold at least 1025 characters unless a size is given.
int DSC_ReadFileName(tagSC_Reader *reader, char *buffer);
int DSC_ReadString(tagSC_Reader *reader, char *buffer, int size);
int DSC_ReadExpression(tagSC_Reader *reader);

// Expressions.
int DSC_Expression(tagSC_Reader *reader, ExpVal &value, int mandatory, EE_Resolver resolver);
int DSC_Variable(tagSC_Reader *reader, char *buffer, int mandatory);
int DSC_String(tagSC_Reader *reader, char *buffer, int mandatory);
int DSC_FileName(tagSC_Reader *reader, char *buffer, int mandatory);
int DSC_Range(tagSC_Reader *reader, ExpVal &first, ExpVal &last, int kind, EE_Resolver resolver);

// Names of objects and items.
int DSC_ReadObjectSpec(tagSC_Reader *reader, char *buffer);
int DSC_ReadItem(tagSC_Reader *reader, char *buffer);

// Shared by the readers and the evaluator: raw text directly after the current token.
// A file name: the current token starts it (an identifier's text, "/" for a slash or a backslash, "." or
// ".."); characters follow up to a blank, a character that is not printable, one of `stops` or 1024
// characters in all; a backslash becomes "/". Writes at most 1024 characters and a zero; 0 (and an empty
// text) when the current token cannot start a name. Does not scan the next token.
int DSC_ReadRawName(tagSC_Reader *reader, char *buffer, const char *stops);
// The letters and digits directly after the current token (the value after "#"), at most 1024 of them;
// does not scan the next token.
std::string DSC_ReadRawRun(tagSC_Reader *reader);

// Other.
int DSC_ExecuteCommand(const char *word, const DSC_CmdTable *table, tagSC_Reader *reader);
int DSC_GetNumberBase();
void DSC_SetNumberBase(int base);
