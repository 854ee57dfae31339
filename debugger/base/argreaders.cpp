/*
 * Reads the arguments of a debugger command piece by piece from a scanner's token stream. The
 * token readers test reader->token, take what fits and store the next token through DSC_Scan, so
 * one reader starts where the last one stopped. The raw readers pull single characters with SC_Get
 * directly after the current token and put the stopping character back, so they must run before
 * the next token is scanned. Errors go to SC_ReportError, and several readers test errorReported
 * first so that a general message does not follow a more exact one. Texts reach the caller through
 * CopyOut, which cuts them to the buffer.
 */
#include "debugger/base/argreaders.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "debugger/base/evaluator.h"

namespace {

int numberBase = 10; // the NB command's base

// Folds ASCII letters only, whatever the locale; bytes above 127 and negative values come back
// unchanged.
int Lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

} // namespace

int DSC_Scan(tagSC_Reader *reader) {
  // The end of input is sticky: once it is the current token the scanner is not asked again. This
  // relies on callers storing the answer in reader->token.
  if (reader->token == SC_EOF)
    return SC_EOF;
  return SC_Scan(reader);
}

int DSC_EndReached(tagSC_Reader *reader) {
  if (reader->token == SC_EOL || reader->token == SC_EOF)
    return 1;
  // Goes before the general message: if it reports an error of its own, "Syntax error" is not
  // added.
  SC_RefuseCutNumber(reader);
  if (!reader->errorReported)
    SC_ReportError(reader, "Syntax error");
  return 0;
}

int DSC_Same(const char *a, const char *b) {
  // Null equals only null; an empty text is not the same as null.
  if (!a || !b)
    return a == b;
  for (; *a && *b; ++a, ++b)
    if (Lower(static_cast<unsigned char>(*a)) != Lower(static_cast<unsigned char>(*b)))
      return 0;
  // At least one text has ended or the loop would go on, so this holds only when both have: "BS"
  // against "BSX" compares 0 with 'X' and fails.
  return *a == *b;
}

void DSC_Lowercase(char *text) {
  if (!text)
    return;
  for (; *text; ++text)
    *text = char(Lower(static_cast<unsigned char>(*text)));
}

int DSC_GetNumberBase() { return numberBase; }

// A base other than these four is ignored without a message and the old one stays. The scanner is
// told as well, so that its base follows the one kept here.
void DSC_SetNumberBase(int base) {
  if (base != 2 && base != 8 && base != 10 && base != 16)
    return;
  numberBase = base;
  SC_NumberBase(base);
}

namespace {

// A negative character counts as a line end, so loops that stop at the line's end also stop when
// no character is left.
bool IsLineEnd(int c) { return c < 0 || c == '\n' || c == '\r'; }
bool IsPrintable(int c) { return c >= 32 && c != 127; } // bytes above 127 belong to names

// Cuts the text to size - 1 characters and always ends what it writes with a zero: "abcdef" with
// size 4 gives "abc". The default size means 1024 characters and the zero. A null buffer or a size
// of 0 writes nothing.
void CopyOut(char *buffer, const std::string &text, size_t size = 1025) {
  if (!buffer || size == 0)
    return;
  size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

// The index of `word` among the alternatives of `list` ("a|b|c"), compared without regard to case; -1.
int FindAlternative(const char *word, const char *list) {
  int index = 0;
  const char *p = list;
  for (;;) {
    const char *end = std::strchr(p, '|');
    size_t n = end ? size_t(end - p) : std::strlen(p);
    // The lengths must agree first, so a word does not match the beginning of a longer
    // alternative: "b" in "bw|b" gives 1, not 0.
    if (std::strlen(word) == n) {
      size_t i = 0;
      while (i < n && Lower(static_cast<unsigned char>(word[i])) == Lower(static_cast<unsigned char>(p[i])))
        ++i;
      if (i == n)
        return index;
    }
    if (!end)
      return -1;
    p = end + 1;
    ++index;
  }
}

} // namespace

namespace {

// The current token looked up in an option list; both are lower-cased in place.
int MatchOption(tagSC_Reader *reader, char *list, const char *message) {
  if (reader->token == SC_IDENT && list) {
    DSC_Lowercase(reader->text);
    DSC_Lowercase(list);
    int index = FindAlternative(reader->text, list);
    if (index >= 0)
      return index;
  }
  SC_ReportError(reader, message);
  return -1;
}

} // namespace

// Steps to the next token before matching, while DSC_WhichSelection matches the current one.
// Neither scans past a word it found, so the caller does that. The list must be writable.
int DSC_WhichOption(tagSC_Reader *reader, char *list) {
  reader->token = DSC_Scan(reader);
  return MatchOption(reader, list, "Error: invalid option");
}

int DSC_WhichSelection(tagSC_Reader *reader, char *list) {
  // Built before MatchOption lower-cases the list, so the message shows the alternatives as the
  // caller wrote them.
  std::string message = std::string("Error: ") + (list ? list : "") + " expected";
  return MatchOption(reader, list, message.c_str());
}

// On 1 the number is still the current token and its value is in reader->number; the caller scans
// on. The end of the line gives 0 without an error, so a command can treat the number as optional.
int DSC_ReadNumber(tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_NUMBER) {
    SC_RefuseCutNumber(reader); // a number taken as such has 32 bits
    return 1;
  }
  if (reader->token != SC_EOL && reader->token != SC_EOF)
    SC_ReportError(reader, "Error: number expected");
  return 0;
}

int DSC_ReadIdent(tagSC_Reader *reader, char *buffer) {
  if (reader->token != SC_IDENT) {
    SC_ReportError(reader, "Error: identifier expected");
    return 0;
  }
  // Copied before the next scan, which may put another token's text into reader->text.
  CopyOut(buffer, reader->text);
  reader->token = DSC_Scan(reader);
  return 1;
}

// The mark is optional: without it the answer is 0, no error is reported and the token stays for
// the next reader. DSC_ReadAssign works the same way.
int DSC_ReadExclamation(tagSC_Reader *reader) {
  if (reader->token != SC_NOT)
    return 0;
  reader->token = DSC_Scan(reader);
  return 1;
}

int DSC_ReadAssign(tagSC_Reader *reader) {
  if (reader->token != SC_ASSIGN)
    return 0;
  reader->token = DSC_Scan(reader);
  return 1;
}

int DSC_SimpleExpr(tagSC_Reader *reader, ExpVal &value) {
  if (reader->token != SC_NUMBER)
    return 0;
  // The number is taken as signed 32 bits in both fields: 0xFFFFFFFF gives lval -1 and dval -1.0.
  value = {0, int32_t(reader->number), double(int32_t(reader->number))};
  reader->token = DSC_Scan(reader);
  return 1;
}

void DSC_Match(int condition, tagSC_Reader *reader, const char *message) {
  if (!condition)
    SC_ReportError(reader, message);
}

int DSC_ReadRawName(tagSC_Reader *reader, char *buffer, const char *stops) {
  std::string name;
  switch (reader->token) {
  case SC_IDENT:
    name = reader->text;
    break;
  case SC_BSLASH:
  case SC_SLASH:
    name = "/";
    break;
  case SC_DOT:
    name = ".";
    break;
  case SC_DOTDOT:
    name = "..";
    break;
  default:
    CopyOut(buffer, "");
    return 0;
  }
  if (name.size() > 1024)
    name.resize(1024);
  while (name.size() < 1024) {
    int c = SC_Get(reader);
    // The stopping character goes back for the next scan: a backslash token followed by
    // src\lib.abs; gives /src/lib.abs and leaves the ";".
    if (!IsPrintable(c) || c == ' ' || std::strchr(stops, c)) {
      SC_Unget(reader);
      break;
    }
    name += c == '\\' ? '/' : char(c);
  }
  CopyOut(buffer, name);
  return 1;
}

std::string DSC_ReadRawRun(tagSC_Reader *reader) {
  std::string run;
  for (;;) {
    int c = SC_Get(reader);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // At the limit the character just read is put back too, so none is lost.
    if (!alnum || run.size() >= 1024) {
      SC_Unget(reader);
      return run;
    }
    run += char(c);
  }
}

int DSC_ReadFileName(tagSC_Reader *reader, char *buffer) {
  // A name in double quotes may hold blanks and ';' (the command window writes such names so).
  if (reader->token == SC_QUOTE) {
    std::string name;
    for (int c = SC_Get(reader); c != '"'; c = SC_Get(reader)) {
      if (c < 0 || IsLineEnd(c)) {
        SC_Unget(reader);
        SC_ReportError(reader, "Error: '\"' expected");
        CopyOut(buffer, "");
        return 0;
      }
      // Characters beyond 1024 are dropped but still read, so that the loop reaches the closing
      // quote.
      if (name.size() < 1024)
        name += c == '\\' ? '/' : char(c);
    }
    CopyOut(buffer, name);
    reader->token = DSC_Scan(reader);
    return !name.empty();
  }
  if (!DSC_ReadRawName(reader, buffer, ";"))
    return 0;
  reader->token = DSC_Scan(reader);
  return 1;
}

int DSC_ReadString(tagSC_Reader *reader, char *buffer, int size) {
  std::string text;
  bool quoted = reader->token == SC_QUOTE;
  // The scanner has already taken the identifier, so its text starts the string and the raw
  // characters after it are joined on: abc-1 becomes one string.
  if (reader->token == SC_IDENT) {
    text = reader->text;
  } else if (!quoted) {
    CopyOut(buffer, "", size > 0 ? size_t(size) : 0);
    return 0;
  }
  for (;;) {
    int c = SC_Get(reader);
    if (c == '"' && quoted)
      break; // the closing quote is consumed
    if (c == ' ' || !IsPrintable(c) || c == '"') {
      SC_Unget(reader);
      break;
    }
    if (text.size() < 1024 * 64)
      text += char(c);
  }
  CopyOut(buffer, text, size > 0 ? size_t(size) : 0);
  reader->token = DSC_Scan(reader);
  return 1;
}

// Puts the raw text into reader->text, which must hold 1025 characters, and leaves the next token
// unscanned. Leading control characters such as tabs are skipped, but blanks are kept. Given a+1;x
// it stores "a+1" and puts the ";" back.
int DSC_ReadExpression(tagSC_Reader *reader) {
  std::string text;
  int c = SC_Get(reader);
  while (!IsLineEnd(c) && !IsPrintable(c))
    c = SC_Get(reader);
  while (!IsLineEnd(c) && !std::strchr(".:;\\", c) && text.size() < 1024 && c != 0) {
    text += char(c);
    c = SC_Get(reader);
  }
  SC_Unget(reader);
  CopyOut(reader->text, text);
  return text.empty() ? 0 : 1;
}

int DSC_Expression(tagSC_Reader *reader, ExpVal &value, int mandatory, EE_Resolver resolver) {
  // A number that the scanner refused (a bad digit) still makes a token, also the first one, which the
  // command scanned before: after the error its value is no value.
  if (EE_Expression(reader, value, resolver) && !reader->errorReported)
    return 1;
  // An optional expression that is missing gives 0 silently, so the caller can choose its own
  // message, as DSC_Range does. The value counts only when the answer is 1.
  if (mandatory && !reader->errorReported)
    SC_ReportError(reader, "Error: expression expected");
  return 0;
}

namespace {

int Mandatory(int found, tagSC_Reader *reader, int mandatory, const char *message) {
  if (!found && mandatory && !reader->errorReported)
    SC_ReportError(reader, message);
  return found;
}

} // namespace

int DSC_Variable(tagSC_Reader *reader, char *buffer, int mandatory) {
  return Mandatory(EE_Variable(reader, buffer), reader, mandatory, "Error: identifier expected");
}

int DSC_String(tagSC_Reader *reader, char *buffer, int mandatory) {
  return Mandatory(EE_String(reader, buffer), reader, mandatory, "Error: string expected");
}

int DSC_FileName(tagSC_Reader *reader, char *buffer, int mandatory) {
  return Mandatory(EE_FileName(reader, buffer), reader, mandatory, "Error: file name expected");
}

// Accepts "first..last" or "first,size" and turns the second form into an inclusive last value.
int DSC_Range(tagSC_Reader *reader, ExpVal &first, ExpVal &last, int kind, EE_Resolver resolver) {
  if (DSC_Expression(reader, first, 0, resolver)) {
    if (reader->token == SC_DOTDOT) {
      reader->token = DSC_Scan(reader);
      return DSC_Expression(reader, last, 1, resolver);
    }
    if (reader->token == SC_COMMA) {
      reader->token = DSC_Scan(reader);
      ExpVal size;
      if (!DSC_Expression(reader, size, 1, resolver))
        return 0;
      if (!first.isFloat && !size.isFloat) {
        // The last address is inside the range: 0x100,16 gives 0x10F. Unsigned arithmetic lets the
        // sum wrap without undefined behaviour; a size of 0 gives first - 1.
        int32_t end = int32_t(uint32_t(first.lval) + uint32_t(size.lval) - 1u);
        last = {0, end, double(end)};
      } else {
        // With a floating operand nothing is subtracted: 1.5,2 ends at 3.5.
        double end = (first.isFloat ? first.dval : first.lval) + (size.isFloat ? size.dval : size.lval);
        last = {1, EE_ToInteger(end), end};
      }
      return 1;
    }
  }
  if (!reader->errorReported) {
    if (kind == 2)
      SC_ReportError(reader, "Error: range expected");
    else if (kind == 1)
      SC_ReportError(reader, "Error: expression or range expected");
  }
  return 0;
}

namespace {

// A value of an object name: an identifier, or "#" and hexadecimal digits.
bool ReadObjectValue(tagSC_Reader *reader, std::string &out) {
  if (reader->token == SC_IDENT) {
    out += reader->text;
  } else if (reader->token == SC_HASH) {
    // Read raw, before any further scan, so that digits and letters such as 1F stay one piece. The
    // run also takes letters beyond F, hence the check that follows.
    std::string digits = DSC_ReadRawRun(reader);
    if (digits.empty() || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      SC_ReportError(reader, "Error: hexadecimal value expected");
      return false;
    }
    out += "#" + digits;
  } else {
    SC_ReportError(reader, "Error: <ident> or # <hex number> expected");
    return false;
  }
  reader->token = DSC_Scan(reader);
  return true;
}

} // namespace

// Builds name[:index][.value[..value]] in a local string, so the buffer stays untouched when a
// part is refused.
int DSC_ReadObjectSpec(tagSC_Reader *reader, char *buffer) {
  if (reader->token != SC_IDENT) {
    SC_ReportError(reader, "Error: identifier expected");
    return 0;
  }
  std::string out = reader->text;
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_COLON) {
    reader->token = DSC_Scan(reader);
    if (reader->token != SC_NUMBER) {
      SC_ReportError(reader, "Error: index number expected");
      return 0;
    }
    out += ':' + std::to_string(int32_t(reader->number));
    reader->token = DSC_Scan(reader);
  }
  if (reader->token == SC_DOT) {
    reader->token = DSC_Scan(reader);
    out += ".";
    if (!ReadObjectValue(reader, out))
      return 0;
    if (reader->token == SC_DOTDOT) {
      reader->token = DSC_Scan(reader);
      out += "..";
      if (!ReadObjectValue(reader, out))
        return 0;
    } else if (reader->token == SC_DOT) {
      reader->token = DSC_Scan(reader);
      // A local array because the match lower-cases the list in place.
      char sizes[] = "B|W|L";
      if (DSC_WhichSelection(reader, sizes) < 0)
        return 0;
      reader->token = DSC_Scan(reader);
    }
  }
  CopyOut(buffer, out);
  return 1;
}

// Reports no error itself: 0 and an empty buffer say that no item was read, though tokens may have
// been consumed by then.
int DSC_ReadItem(tagSC_Reader *reader, char *buffer) {
  std::string out;
  // "." and a name or a number, any number of times.
  auto dottedTail = [&]() {
    while (reader->token == SC_DOT) {
      reader->token = DSC_Scan(reader);
      if (reader->token == SC_IDENT)
        out += std::string(".") + reader->text;
      else if (reader->token == SC_NUMBER)
        out += '.' + std::to_string(reader->number);
      else
        return false;
      reader->token = DSC_Scan(reader);
    }
    return true;
  };
  CopyOut(buffer, "");
  if (reader->token == SC_IDENT) {
    out = reader->text;
    reader->token = DSC_Scan(reader);
    if (reader->token != SC_COLON) {
      if (!dottedTail())
        return 0;
      CopyOut(buffer, out);
      return 1;
    }
  } else if (reader->token != SC_COLON) {
    return 0;
  }
  // module:procedure:path, module and procedure possibly empty.
  out += ":";
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_IDENT) {
    out += reader->text;
    reader->token = DSC_Scan(reader);
  }
  // The second colon is required once the first was seen: fib:main:a.b is copied whole and ::a is
  // accepted, but fib:main alone gives 0.
  if (reader->token != SC_COLON)
    return 0;
  out += ":";
  reader->token = DSC_Scan(reader);
  if (reader->token != SC_IDENT)
    return 0;
  out += reader->text;
  reader->token = DSC_Scan(reader);
  if (!dottedTail())
    return 0;
  CopyOut(buffer, out);
  return 1;
}

int DSC_ExecuteCommand(const char *word, const DSC_CmdTable *table, tagSC_Reader *reader) {
  // The table ends at a row with a null or empty name, and a null table has no rows. The first
  // matching row decides, so a later row of the same name is not reached.
  for (const DSC_CmdTable *row = table; row && row->name && *row->name; ++row)
    if (DSC_Same(word, row->name))
      return row->handler ? row->handler(reader) : -1;
  return -1;
}
