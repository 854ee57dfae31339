#include "lexer.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>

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
// stood at `generation`.
struct KeywordCacheSlot {
  uint64_t text = 0;
  uint32_t length = 0;
  uint32_t generation = 0;
  KeywordEntry *entry = nullptr;
};

struct LexerState {
  int useCount = 0;
  // Every identifier of a line is looked up as a keyword (instructions, registers, directives): the short
  // names a source repeats answer from here. Adding a keyword starts a new generation.
  std::array<KeywordCacheSlot, 512> keywordCache{};
  uint32_t keywordGeneration = 1;
  std::array<uint8_t, 256> startClass{};
  std::array<uint8_t, 256> followClass{};
  std::array<uint8_t, 256> hexDigit{};
  std::array<OperatorEntry, 256> operators{};
  std::unique_ptr<KernelHashTable> keywords;
  int defaultBase = 10;
  bool blankSkipping = false;
  bool scanStopped = false;
  const char *cursor = "";
  const char *lineStart = "";
  LineRecord *line = nullptr;
  Token current;
  Token previous;
  char stringBuffer[1000] = {};
  int32_t stringLength = 0;
};

LexerState g;

inline uint8_t U(char c) { return static_cast<unsigned char>(c); }

void RegisterOperators() {
  static constexpr struct {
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
  for (const auto &op : kOperators)
    AddOperator(op.text, op.kind);
}

int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 99;
}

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

void SkipBlanks() {
  while (IsBlank(*g.cursor))
    ++g.cursor;
}

} // namespace

int StartClass(char c) { return g.startClass[U(c)]; }
int FollowClass(char c) { return g.followClass[U(c)]; }
bool IsHexDigit(char c) { return g.hexDigit[U(c)] != 0; }

void LexerStart() {
  if (g.useCount++ > 0)
    return;
  g.startClass.fill(0);
  g.followClass.fill(0);
  g.hexDigit.fill(0);
  for (int c = 0; c < 128; ++c) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || c == '_' || c == '.') {
      g.startClass[c] = 2;
      g.followClass[c] = 3;
    }
    if (c >= '0' && c <= '9')
      g.followClass[c] = 3;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
      g.hexDigit[c] = 1;
  }
  g.startClass[U('*')] = 1;
  g.startClass[U(';')] = 1;
  g.followClass[U(';')] = 1;
  g.operators = {};
  RegisterOperators();
  g.keywords = std::make_unique<KernelHashTable>(500, true);
  ++g.keywordGeneration;
  g.defaultBase = 10; // every assembly starts in decimal (the memory-model reset says the same)
  g.blankSkipping = false;
  g.scanStopped = false;
  g.cursor = g.lineStart = "";
  g.line = nullptr;
  g.current = Token{};
  g.previous = Token{};
  g.stringLength = 0;
  g.stringBuffer[0] = 0;
}

void LexerStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  g.keywords.reset();
  g.line = nullptr;
  g.current = g.previous = Token{};
}

// ---- Keywords ----

const KernelHashTable &KeywordTable() { return *g.keywords; }

KeywordEntry *LookupKeyword(std::string_view name) {
  if (!g.keywords)
    return nullptr;
  size_t n = name.size();
  if (n == 0 || n > 8)
    return reinterpret_cast<KeywordEntry *>(g.keywords->Lookup(name));
  uint64_t text = 0;
  if (std::endian::native == std::endian::little && n >= 4) {
    // Two overlapping four-byte reads give the same packing as the byte loop (byte i at bits 8i).
    uint32_t low = 0, high = 0;
    std::memcpy(&low, name.data(), 4);
    std::memcpy(&high, name.data() + n - 4, 4);
    text = low | static_cast<uint64_t>(high) << (8 * (n - 4));
  } else {
    for (size_t i = 0; i < n; ++i)
      text |= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
  }
  KeywordCacheSlot &slot = g.keywordCache[((text + n) * 0x9E3779B97F4A7C15ull) >> 55];
  if (slot.generation == g.keywordGeneration && slot.length == n && slot.text == text)
    return slot.entry;
  auto *entry = reinterpret_cast<KeywordEntry *>(g.keywords->Lookup(name));
  slot = KeywordCacheSlot{text, static_cast<uint32_t>(n), g.keywordGeneration, entry};
  return entry;
}

KeywordEntry *LookupOperation(std::string_view name) {
  KeywordEntry *e = LookupKeyword(name);
  return e && (e->header.kind == KW_INSTRUCTION || e->header.kind == KW_DIRECTIVE) ? e : nullptr;
}

namespace {
KeywordEntry *AddKeyword(const char *name, int32_t kind, int32_t code) {
  KernelPool *pool = KMEM_MainPool();
  auto *e = KMEM_New<KeywordEntry>(pool);
  e->header.kind = kind;
  e->header.name = KMEM_CopyText(pool, name);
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

void AddOperator(const char *text, int32_t kind) {
  OperatorEntry &e = g.operators[U(text[0])];
  if (!e.made) {
    e = OperatorEntry{};
    e.made = true;
  }
  if (text[1] == 0)
    e.single = kind;
  else if (e.count < 10) {
    e.second[e.count] = text[1];
    e.kind[e.count] = kind;
    ++e.count;
  }
}

int32_t LookupOperator(const char *&cursor) {
  const OperatorEntry &e = g.operators[U(cursor[0])];
  if (!e.made)
    return -1;
  for (int i = 0; i < e.count; ++i)
    if (cursor[1] == e.second[i]) {
      cursor += 2;
      return e.kind[i];
    }
  cursor += 1;
  return e.single;
}

void SetDefaultBase(int base) { g.defaultBase = base; }
int DefaultBase() { return g.defaultBase == 0 ? 10 : g.defaultBase; }

// ---- Scanner ----

void LexSetLine(LineRecord *line, const char *cursor) {
  if (line != g.line)
    g.current.line = g.previous.line = nullptr; // tokens of an earlier line: their line may be gone
  g.line = line;
  g.lineStart = line ? line->text : cursor;
  g.cursor = cursor;
}
const char *LexCursor() { return g.cursor; }
void LexSetCursor(const char *cursor) { g.cursor = cursor; }
LineRecord *LexLine() { return g.line; }
const Token &CurrentToken() { return g.current; }
const Token &PreviousToken() { return g.previous; }
void SetBlankSkipping(bool on) { g.blankSkipping = on; }
void SetScanStopped(bool stopped) { g.scanStopped = stopped; }
bool ScanStopped() { return g.scanStopped; }

void MakeErrorToken() {
  g.current.kind = TOK_ERROR;
  g.scanStopped = true;
  SetErrorFlag();
}

void SetCurrentToken(int32_t kind, const char *start, const char *end) {
  g.previous = g.current;
  g.current.kind = kind;
  g.current.start = start;
  g.current.end = end;
  g.current.column = static_cast<int32_t>(start - g.lineStart);
  g.current.line = g.line;
  g.current.quote = 0;
}

bool ScanToken() {
  if (g.scanStopped)
    return false;
  if (g.blankSkipping || g.current.kind == TOK_COMMA)
    SkipBlanks();
  g.previous = g.current;
  const char *p = g.cursor;
  // The token is read straight into the current one (the scanner's busiest copy saved).
  Token &t = g.current;
  t = Token{};
  t.column = static_cast<int32_t>(p - g.lineStart);
  t.line = g.line;
  bool suffix = false;
  int numberBase = 0; // a number not read in decimal

  char c = *p;
  if (IsDecimalDigit(c)) {
    const char *run = p;
    while (IsHexDigit(*run))
      ++run;
    char after = *run;
    char s = (after == 0 || IsBlank(after) || after == ',' || after == ')') ? run[-1] : after;
    switch (s) {
    case 'B':
    case 'b':
      numberBase = 2;
      suffix = true;
      break;
    case 'H':
    case 'h':
      numberBase = 16;
      suffix = true;
      break;
    case 'O':
    case 'o':
    case 'Q':
    case 'q':
      numberBase = 8;
      suffix = true;
      break;
    case 'D':
    case 'd':
      numberBase = 10;
      suffix = true;
      break;
    default:
      numberBase = DefaultBase();
      break;
    }
  }

  if (c == 0 || static_cast<signed char>(c) < 0) {
    t.kind = TOK_END;
    t.start = t.end = p;
  } else if (c == '\'' || c == '"') {
    const char *q = p;
    int status = ScanString(q);
    t.start = p + 1;
    t.end = status == STRING_OK ? q - 1 : q;
    t.quote = c;
    p = q;
    if (status == STRING_OK)
      t.kind = TOK_STRING;
    else {
      g.cursor = p;
      MakeErrorToken();
      return false;
    }
  } else if (numberBase != 0) {
    const char *end = DigitRun(p, numberBase);
    t.kind = KindOfBase(numberBase);
    t.start = p;
    t.end = end;
    if (end == p) {
      // Not a single digit of the base: nothing a number could be.
      g.cursor = p + 1;
      MakeErrorToken();
      return false;
    }
    p = suffix ? end + 1 : end;
  } else if (c == '$' && IsHexDigit(p[1])) {
    t.kind = TOK_HEX;
    t.start = p + 1;
    t.end = p = DigitRun(p + 1, 16);
  } else if (c == '@' && p[1] >= '0' && p[1] <= '7') {
    t.kind = TOK_OCT;
    t.start = p + 1;
    t.end = p = DigitRun(p + 1, 8);
  } else if (c == '%' && (p[1] == '0' || p[1] == '1')) {
    t.kind = TOK_BIN;
    t.start = p + 1;
    t.end = p = DigitRun(p + 1, 2);
  } else if (g.startClass[U(c)] == 2) {
    const char *end = p + 1;
    while (g.followClass[U(*end)] == 3)
      ++end;
    t.start = p;
    t.end = end;
    t.kind = TOK_IDENT;
    if (KeywordEntry *k = LookupKeyword(std::string_view(p, static_cast<size_t>(end - p))))
      if (k->header.kind == KW_RESERVED)
        t.kind = k->code;
    p = end;
  } else {
    const char *q = p;
    int32_t kind = LookupOperator(q);
    t.start = p;
    if (kind == -1) {
      if (c == ';') {
        t.kind = TOK_END;
        t.end = p;
      } else {
        t.end = p + 1;
        g.cursor = p;
        MakeErrorToken();
        return false;
      }
    } else {
      t.kind = kind;
      t.end = q;
      p = q;
    }
  }
  g.cursor = p;
  return suffix;
}

Position TokenPosition() {
  Position pos;
  LineRecord *line = g.current.line ? g.current.line : g.line;
  if (line)
    pos = line->position;
  int32_t column = g.previous.column;
  if (g.previous.kind == TOK_END)
    column -= 1;
  if (column < 0)
    return pos;
  pos.offset += column;
  pos.column = column;
  return pos;
}

int ExpectToken(int32_t kind) {
  if (g.current.kind == kind) {
    ScanToken();
    return 1;
  }
  MakeErrorToken();
  return 0;
}

bool AtEndOfOperand() {
  if (g.current.kind != TOK_END)
    return false;
  char c = *g.cursor;
  return c == ';' || static_cast<unsigned char>(c) < 32 || c == 0 || static_cast<signed char>(c) < 0;
}

bool SkipIdentifier(const char *&p) {
  if (g.startClass[U(*p)] != 2)
    return false;
  ++p;
  while (g.followClass[U(*p)] == 3)
    ++p;
  return true;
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
