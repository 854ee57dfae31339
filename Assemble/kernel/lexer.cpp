#include "lexer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string>

#include "driver.h"
#include "kpools.h"

namespace {

// Operator table: one entry per first character.
struct OperatorEntry {
  bool made = false;
  int32_t single = -1;
  int count = 0;
  char second[10] = {};
  int32_t kind[10] = {};
};

// A name of up to eight characters as written, and what the keyword table answered for it while the table
// stood at a generation (`tag`: the generation in the high half, the length in the low half, so that one
// comparison checks both).
struct KeywordCacheSlot {
  uint64_t text = 0;
  uint64_t tag = 0;
  KeywordEntry *entry = nullptr;
};

struct LexerState {
  int useCount = 0;
  // Every identifier of a line is looked up as a keyword (instructions, registers, directives): the short
  // names a source repeats answer from here. Adding a keyword starts a new generation.
  std::array<KeywordCacheSlot, 512> keywordCache{};
  uint64_t keywordGeneration = 1;
  std::unique_ptr<KernelHashTable> keywords;
  int defaultBase = 10;
  // Messages about the current token are placed at the token before it: its kind, column and line are
  // kept. A token of an earlier line (the last one of the line before, of an included file or of a
  // macro's expansion) says nothing about where the current line went wrong.
  int32_t previousKind = TOK_END;
  int32_t previousColumn = -1;
  const LineRecord *previousLine = nullptr;
  char stringBuffer[1000] = {};
  int32_t stringLength = 0;
};

LexerState g;
lexer_detail::ScannerState &sc = lexer_detail::scanner;

inline uint8_t U(char c) { return static_cast<unsigned char>(c); }

// How a token is read, by its first character.
enum Lead : uint8_t {
  LEAD_OPERATOR = 0, // operators, ";" and the characters that begin no token
  LEAD_END,          // NUL and every byte above 127
  LEAD_DIGIT,
  LEAD_QUOTE,
  LEAD_DOLLAR,
  LEAD_AT,
  LEAD_PERCENT,
  LEAD_NAME,
};
constexpr std::array<uint8_t, 256> kLead = [] {
  std::array<uint8_t, 256> lead{};
  for (int c = 0; c < 256; ++c) {
    if (c == 0 || c >= 128)
      lead[c] = LEAD_END;
    else if (c >= '0' && c <= '9')
      lead[c] = LEAD_DIGIT;
    else if (lexer_detail::kCharFlags[c] & lexer_detail::kNameStart)
      lead[c] = LEAD_NAME;
  }
  lead['\''] = lead['"'] = LEAD_QUOTE;
  lead['$'] = LEAD_DOLLAR;
  lead['@'] = LEAD_AT;
  lead['%'] = LEAD_PERCENT;
  return lead;
}();

// Digit values of 0-9, a-f and A-F; 99 for every other byte (above any base).
constexpr std::array<uint8_t, 256> kDigitValue = [] {
  std::array<uint8_t, 256> value{};
  value.fill(99);
  for (int c = '0'; c <= '9'; ++c)
    value[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    value[c] = value[c - 'a' + 'A'] = static_cast<uint8_t>(c - 'a' + 10);
  return value;
}();

// The operators: one entry per first character, made when the program is built.
constexpr struct {
  const char *text;
  int32_t kind;
} kOperators[] = {
    {"+", TOK_ADD},      {"-", TOK_SUB},      {"*", TOK_MUL},    {"/", TOK_DIV},   {"%", TOK_MOD},
    {"&", TOK_AND},      {"!.", TOK_AND},     {"|", TOK_OR},     {"!+", TOK_OR},   {"^", TOK_XOR},
    {"!x", TOK_XOR},     {"!X", TOK_XOR},     {"<<", TOK_SHL},   {"!<", TOK_SHL},  {">>", TOK_SHR},
    {"!>", TOK_SHR},     {"<", TOK_LT},       {"<=", TOK_LE},    {">", TOK_GT},    {">=", TOK_GE},
    {"=", TOK_EQ},       {"==", TOK_EQ},      {"!=", TOK_NE},    {"<>", TOK_NE},   {"!", TOK_NOT},
    {"~", TOK_COMPL},    {"(", TOK_LPAREN},   {")", TOK_RPAREN}, {",", TOK_COMMA}, {"#", TOK_HASH},
    {"[", TOK_LBRACKET}, {"]", TOK_RBRACKET}, {".", TOK_DOT},
};

constexpr std::array<OperatorEntry, 256> kOperatorTable = [] {
  std::array<OperatorEntry, 256> table;
  table.fill(OperatorEntry{}); // every entry as a default one: no operator begins with its character
  for (const auto &op : kOperators) {
    OperatorEntry &e = table[static_cast<unsigned char>(op.text[0])];
    e.made = true;
    if (op.text[1] == 0) {
      e.single = op.kind;
    } else if (e.count < 10) {
      e.second[e.count] = op.text[1];
      e.kind[e.count] = op.kind;
      ++e.count;
    }
  }
  return table;
}();

inline int32_t DigitValue(char c) { return kDigitValue[U(c)]; }

// Scans a run of digits of the base; answers the end of the run.
const char *DigitRun(const char *p, int base) {
  while (DigitValue(*p) < base)
    ++p;
  return p;
}

int BaseOfKind(int32_t kind) {
  switch (kind) {
  case TOK_HEX:
    return 16;
  case TOK_OCT:
    return 8;
  case TOK_BIN:
    return 2;
  default:
    return 10;
  }
}

int32_t KindOfBase(int base) {
  switch (base) {
  case 16:
    return TOK_HEX;
  case 8:
    return TOK_OCT;
  case 2:
    return TOK_BIN;
  default:
    return TOK_DEC;
  }
}

} // namespace

lexer_detail::ScannerState lexer_detail::scanner;

void LexerStart() {
  if (g.useCount++ > 0)
    return;
  g.keywords = std::make_unique<KernelHashTable>(500, true);
  ++g.keywordGeneration;
  g.defaultBase = 10; // every assembly starts in decimal (the memory-model reset says the same)
  sc = lexer_detail::ScannerState{};
  g.previousKind = TOK_END;
  g.previousColumn = -1;
  g.previousLine = nullptr;
  g.stringLength = 0;
  g.stringBuffer[0] = 0;
}

void LexerStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  g.keywords.reset();
  ++g.keywordGeneration; // the names cached belong to the table just freed
  sc.line = nullptr;
  sc.current = Token{};
  g.previousKind = TOK_END;
  g.previousColumn = -1;
  g.previousLine = nullptr;
}

// ---- Keywords ----

const KernelHashTable &KeywordTable() { return *g.keywords; }

namespace {

// A lookup that the cache could not answer: asks the table and keeps its answer in the slot.
[[gnu::noinline]] KeywordEntry *LookupKeywordInTable(std::string_view name, KeywordCacheSlot *slot,
                                                     uint64_t text, uint64_t tag) {
  if (!g.keywords)
    return nullptr;
  auto *entry = reinterpret_cast<KeywordEntry *>(g.keywords->Lookup(name));
  if (slot)
    *slot = KeywordCacheSlot{text, tag, entry};
  return entry;
}

inline KeywordEntry *FindKeyword(std::string_view name) {
  size_t n = name.size();
  if (n - 1 > 7) // empty, or longer than eight characters
    return LookupKeywordInTable(name, nullptr, 0, 0);
  const char *p = name.data();
  uint64_t text = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The name packed with byte i at bits 8i: two overlapping reads of four bytes, or (for one to three
    // characters) the first, middle and last byte, which cover every byte without a loop.
    if (n >= 4) {
      uint32_t low = 0, high = 0;
      std::memcpy(&low, p, 4);
      std::memcpy(&high, p + n - 4, 4);
      text = low | static_cast<uint64_t>(high) << (8 * (n - 4));
    } else {
      text = static_cast<uint64_t>(U(p[0])) | static_cast<uint64_t>(U(p[n / 2])) << (8 * (n / 2)) |
             static_cast<uint64_t>(U(p[n - 1])) << (8 * (n - 1));
    }
  } else {
    for (size_t i = 0; i < n; ++i)
      text |= static_cast<uint64_t>(U(p[i])) << (8 * i);
  }
  uint64_t tag = g.keywordGeneration << 32 | n;
  KeywordCacheSlot &slot = g.keywordCache[((text + n) * 0x9E3779B97F4A7C15ull) >> 55];
  if (slot.text == text && slot.tag == tag)
    return slot.entry;
  return LookupKeywordInTable(name, &slot, text, tag);
}

} // namespace

KeywordEntry *LookupKeyword(std::string_view name) { return FindKeyword(name); }

KeywordEntry *LookupOperation(std::string_view name) {
  KeywordEntry *e = LookupKeyword(name);
  return e && (e->header.kind == KW_INSTRUCTION || e->header.kind == KW_DIRECTIVE) ? e : nullptr;
}

namespace {
// The names of instructions, directives and reserved words are the targets' table texts and are kept as
// they are; a macro's name is copied.
KeywordEntry *AddKeyword(const char *name, int32_t kind, int32_t code) {
  KernelPool *pool = KMEM_MainPool();
  auto *e = KMEM_New<KeywordEntry>(pool);
  e->header.kind = kind;
  e->header.name = kind == KW_MACRO ? KMEM_CopyText(pool, name) : name;
  e->code = code;
  g.keywords->Insert(&e->header);
  ++g.keywordGeneration;
  return e;
}
} // namespace

void AddDirective(const char *name, int32_t code) { AddKeyword(name, KW_DIRECTIVE, code); }
void AddReservedWord(const char *name, int32_t code) { AddKeyword(name, KW_RESERVED, code); }
void AddInstruction(const char *name, const void *row, int32_t number) {
  AddKeyword(name, KW_INSTRUCTION, number)->row = row;
}
KeywordEntry *AddMacroKeyword(const char *name, MacroRecord *macro) {
  KeywordEntry *e = AddKeyword(name, KW_MACRO, 0);
  e->macro = macro;
  return e;
}

// ---- Operators ----

namespace {
// The operator of an entry at `p` (its first character read): the kind, -1 when none, and its end.
inline int32_t OperatorAt(const OperatorEntry &e, const char *p, const char *&end) {
  for (int i = 0; i < e.count; ++i)
    if (p[1] == e.second[i]) {
      end = p + 2;
      return e.kind[i];
    }
  end = p + 1;
  return e.single;
}
} // namespace

int32_t LookupOperator(const char *&cursor) {
  const OperatorEntry &e = kOperatorTable[U(cursor[0])];
  if (!e.made)
    return -1;
  return OperatorAt(e, cursor, cursor);
}

void SetDefaultBase(int base) { g.defaultBase = base; }
namespace {
// DefaultBase for the scanner, inline.
inline int NumberBase() { return g.defaultBase == 0 ? 10 : g.defaultBase; }
} // namespace

int DefaultBase() { return NumberBase(); }

// ---- Scanner ----

void MakeErrorToken() {
  sc.current.kind = TOK_ERROR;
  sc.scanStopped = true;
  SetErrorFlag();
}

void SetCurrentToken(int32_t kind, const char *start, const char *end) {
  g.previousKind = sc.current.kind;
  g.previousColumn = sc.current.column;
  g.previousLine = sc.current.line;
  Token &t = sc.current;
  t.kind = kind;
  t.start = start;
  t.end = end;
  t.column = static_cast<int32_t>(start - sc.lineStart);
  t.line = sc.line;
  t.quote = 0;
}

namespace {

// The rarer tokens, each read into the current token (whose column and line are set): the cursor is left
// behind the token; each answers whether a number suffix was skipped. They stay out of ScanToken, which
// then needs no stack frame for the common tokens.

inline bool IsLetterOrDigit(char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

const char *BaseName(int base) {
  switch (base) {
  case 2:
    return "binary";
  case 8:
    return "octal";
  case 16:
    return "hexadecimal";
  default:
    return "decimal";
  }
}

// A letter or digit that a number of the base cannot hold, at `bad`: the number, from `start` (its base mark
// included) to the end of its letters and digits, is one error token, reported with the character and how
// such a number is written. The rest of the line says nothing more. `suffix` is the base letter at the
// end that chose the base, or 0.
[[gnu::noinline]] bool BadDigit(Token &t, const char *start, const char *bad, int base, char suffix) {
  const char *end = bad;
  while (IsLetterOrDigit(*end))
    ++end;
  t.start = start;
  t.end = sc.cursor = end;
  MakeErrorToken();
  std::string text(start, static_cast<size_t>(end - start));
  std::string advice;
  if (text.size() > 2 && text[0] == '0' && (text[1] | 0x20) == 'x')
    advice = "a hexadecimal number is written $" + text.substr(2) + " or 0" + text.substr(2) + "H";
  else if (suffix != 0 && end[-1] == suffix && std::all_of(start, end, IsHexDigit))
    advice = std::string("its last letter ") + suffix + " makes it " + BaseName(base) +
             "; a hexadecimal number is written $" + text + " or " + text + "H";
  else
    advice = std::string(BaseName(base)) + " digits are " +
             (base == 2    ? "0 and 1"
              : base == 8  ? "0 to 7"
              : base == 10 ? "0 to 9"
                           : "0 to 9 and A to F");
  Position at = sc.line ? sc.line->position : Position{};
  if (sc.line && sc.line->sourceLine == 0) {
    at.column = static_cast<int32_t>(start - sc.lineStart);
    at.offset += at.column;
  }
  ReportNumbered(1057, at, std::string(1, *bad).c_str(), BaseName(base), text.c_str(), advice.c_str());
  SilenceRestOfLine(at);
  return false;
}

[[gnu::noinline]] bool ScanNumber(Token &t, const char *p) {
  const char *run = p;
  while (IsHexDigit(*run))
    ++run;
  char after = *run;
  bool suffixAtEnd = after == 0 || IsBlank(after) || after == ',' || after == ')';
  char s = suffixAtEnd ? run[-1] : after;
  bool suffix = true;
  int numberBase = 0;
  switch (s) {
  case 'B':
  case 'b':
    numberBase = 2;
    break;
  case 'H':
  case 'h':
    numberBase = 16;
    break;
  case 'O':
  case 'o':
  case 'Q':
  case 'q':
    numberBase = 8;
    break;
  case 'D':
  case 'd':
    numberBase = 10;
    break;
  default:
    numberBase = NumberBase();
    suffix = false;
    break;
  }
  const char *end = DigitRun(p, numberBase);
  t.kind = KindOfBase(numberBase);
  t.start = p;
  t.end = end;
  // Every character up to the suffix must be a digit of the base, and neither letter nor digit follows.
  const char *suffixAt = suffix ? (suffixAtEnd ? run - 1 : run) : end;
  if (end != suffixAt)
    return BadDigit(t, p, end, numberBase, s);
  const char *next = suffix ? end + 1 : end;
  if (IsLetterOrDigit(*next))
    return BadDigit(t, p, next, numberBase, 0);
  sc.cursor = next;
  return suffix;
}

[[gnu::noinline]] bool ScanQuoted(Token &t, const char *p) {
  const char *q = p;
  int status = ScanString(q);
  t.start = p + 1;
  t.end = status == STRING_OK ? q - 1 : q;
  t.quote = *p;
  sc.cursor = q;
  if (status == STRING_OK)
    t.kind = TOK_STRING;
  else
    MakeErrorToken();
  return false;
}

// A number after its base mark ("$", "@" or "%"): the digits begin behind the mark.
bool ScanMarkedNumber(Token &t, const char *p, int32_t kind, int base) {
  t.kind = kind;
  t.start = p + 1;
  t.end = sc.cursor = DigitRun(p + 1, base);
  if (IsLetterOrDigit(*t.end))
    return BadDigit(t, p, t.end, base, 0);
  return false;
}

// A character that begins no token.
[[gnu::noinline]] bool ScanBadCharacter(Token &t, const char *p) {
  t.start = p;
  t.end = p + 1;
  sc.cursor = p;
  MakeErrorToken();
  return false;
}

inline bool ScanOperator(Token &t, const char *p) {
  const char *end = p;
  int32_t kind = OperatorAt(kOperatorTable[U(*p)], p, end);
  if (kind == -1) {
    if (*p != ';')
      return ScanBadCharacter(t, p);
    kind = TOK_END;
    end = p;
  }
  t.kind = kind;
  t.start = p;
  t.end = sc.cursor = end;
  return false;
}

} // namespace

bool ScanToken() {
  if (sc.scanStopped)
    return false;
  Token &t = sc.current;
  const char *p = sc.cursor;
  if (sc.blankSkipping || t.kind == TOK_COMMA)
    while (IsBlank(*p))
      ++p;
  g.previousKind = t.kind;
  g.previousColumn = t.column;
  g.previousLine = t.line;
  // The token is read straight into the current one; every road sets its kind, start and end.
  t.column = static_cast<int32_t>(p - sc.lineStart);
  t.line = sc.line;
  t.quote = 0;
  switch (kLead[U(*p)]) {
  case LEAD_END:
    t.kind = TOK_END;
    t.start = t.end = sc.cursor = p;
    return false;
  case LEAD_NAME: {
    const char *end = p + 1;
    while (lexer_detail::CharFlags(*end) & lexer_detail::kNameFollow)
      ++end;
    t.start = p;
    t.end = sc.cursor = end;
    KeywordEntry *k = FindKeyword(std::string_view(p, static_cast<size_t>(end - p)));
    t.kind = k && k->header.kind == KW_RESERVED ? k->code : TOK_IDENT;
    return false;
  }
  case LEAD_DIGIT: {
    // Decimal digits that no letter, digit, "_" or "." follows carry no suffix: in base 10 they are read
    // here as ScanNumber would read them.
    const char *end = p + 1;
    while (IsDecimalDigit(*end))
      ++end;
    if (!(lexer_detail::CharFlags(*end) & lexer_detail::kNameFollow) && NumberBase() == 10) {
      t.kind = TOK_DEC;
      t.start = p;
      t.end = sc.cursor = end;
      return false;
    }
    return ScanNumber(t, p);
  }
  case LEAD_QUOTE:
    return ScanQuoted(t, p);
  case LEAD_DOLLAR:
    if (IsHexDigit(p[1]))
      return ScanMarkedNumber(t, p, TOK_HEX, 16);
    break;
  case LEAD_AT:
    if (p[1] >= '0' && p[1] <= '7')
      return ScanMarkedNumber(t, p, TOK_OCT, 8);
    break;
  case LEAD_PERCENT:
    if (p[1] == '0' || p[1] == '1')
      return ScanMarkedNumber(t, p, TOK_BIN, 2);
    break;
  case LEAD_OPERATOR:
    break;
  default:
    __builtin_unreachable(); // the table holds no other value
  }
  return ScanOperator(t, p);
}

Position TokenPosition() {
  Position pos;
  LineRecord *line = sc.current.line ? sc.current.line : sc.line;
  if (line)
    pos = line->position;
  // A line of a macro's expansion is reported at its call, whose text in the file is not the expanded
  // text the column counts in: the call line is shown from its start.
  int32_t column = line && g.previousLine == line && line->sourceLine == 0 ? g.previousColumn : -1;
  if (g.previousKind == TOK_END)
    column -= 1;
  if (column < 0)
    return pos;
  pos.offset += column;
  pos.column = column;
  return pos;
}

int ExpectToken(int32_t kind) {
  if (sc.current.kind == kind) {
    ScanToken();
    return 1;
  }
  MakeErrorToken();
  return 0;
}

bool AtEndOfOperand() {
  if (sc.current.kind != TOK_END)
    return false;
  char c = *sc.cursor;
  return c == ';' || static_cast<unsigned char>(c) < 32 || c == 0 || static_cast<signed char>(c) < 0;
}

// ---- Strings ----

int ScanString(const char *&cursor) {
  while (IsBlank(*cursor))
    ++cursor;
  char quote = *cursor;
  g.stringLength = 0;
  g.stringBuffer[0] = 0;
  if (quote != '\'' && quote != '"')
    return STRING_UNTERMINATED;
  const char *p = cursor + 1;
  const char *close = std::strchr(p, quote);
  if (!close) {
    cursor = p + std::strlen(p);
    return STRING_UNTERMINATED;
  }
  size_t n = static_cast<size_t>(close - p);
  cursor = close + 1;
  if (n > 999) {
    std::memcpy(g.stringBuffer, p, 999);
    g.stringBuffer[999] = 0;
    g.stringLength = 999;
    return STRING_TOO_LONG;
  }
  std::memcpy(g.stringBuffer, p, n);
  g.stringBuffer[n] = 0;
  g.stringLength = static_cast<int32_t>(n);
  return STRING_OK;
}

const char *StringBuffer() { return g.stringBuffer; }
int32_t StringLength() { return g.stringLength; }

int32_t TokenNumberValue(const Token &t) {
  int base = BaseOfKind(t.kind);
  uint32_t v = 0;
  for (const char *p = t.start; p < t.end; ++p)
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(DigitValue(*p));
  return static_cast<int32_t>(v);
}

bool TokenNumberWraps(const Token &t) {
  int base = BaseOfKind(t.kind);
  uint64_t v = 0;
  for (const char *p = t.start; p < t.end; ++p) {
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(*p));
    if (v > 0xFFFFFFFFu)
      return true;
  }
  return false;
}
