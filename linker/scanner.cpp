/*
 * Splits text into tokens with a character tree that holds keywords and identifiers alike, so a
 * name met again is found just as a keyword is. The tree, the name table and the callbacks are
 * shared by every Scanner, while each Scanner keeps its own text, position and last token.
 * SCAN_Init must come first and the keywords next, since a text already entered as an identifier
 * stays one. SCAN_NextToken marks the token's start, lets a callback measure an identifier or
 * number, goes back to match the tree over the same characters, and lets the lengths decide.
 */
#include "scanner.h"

#include <array>
#include <vector>

namespace {

// A node of the keyword tree. Siblings are kept in descending order of character code and every sibling
// list ends at the shared sentinel (node 0, code -2), so a walk stops at the end of the input (-1) too.
struct KeyNode {
  int32_t code = -2;
  int32_t kind = 0;  // 0 none, SCAN_KIND_IDENT, else a token number
  int32_t value = 0; // name index of an identifier node
  int32_t child = 0;
  int32_t sibling = 0;
};

constexpr int32_t kSentinel = 0;

struct ScanTables {
  // Indexed by the folded character and set for identifiers too. It is all false before SCAN_Init,
  // which keeps SCAN_MatchKeyword from indexing an empty node list.
  std::array<bool, 256> keywordStart{};
  std::array<bool, 256> identStart{};
  std::vector<KeyNode> nodes; // 0 the sentinel, 1 to 256 the roots by first character
  // A name index is a position in this list, so entries must not be removed or reordered while
  // indices are in use.
  std::vector<std::string> names;
  ScanNumberFn numberScanner = nullptr;
  ScanIdentFn identifierScanner = nullptr;
  ScanReportFn report = nullptr;
  int32_t newline = 10;
  bool foldCase = false;
  bool namesFullReported = false;
};

ScanTables tables;

// Node 0 is the sentinel, so 'A' (65) has its root at node 66. Takes 0 to 255 only, as -1 would
// give the sentinel.
int32_t Root(int32_t character) { return 1 + character; }

int32_t Fold(int32_t c) {
  if (tables.foldCase && c >= 'a' && c <= 'z')
    return c - 'a' + 'A';
  return c;
}

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(int32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
int32_t Lower(int32_t c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

void Report(int32_t number, const Scanner &scanner) {
  if (tables.report)
    tables.report(number, scanner);
}

const std::string kEmpty;

} // namespace

int32_t SCAN_Init(const char *identifierStart, ScanNumberFn numberScanner, ScanIdentFn identifierScanner,
                  ScanReportFn report, int32_t newlineCharacter, bool foldCase) {
  // Replacing the whole struct also drops the names, so name indices start at 0 again and those
  // handed out before lose their meaning.
  tables = ScanTables();
  tables.nodes.resize(257);
  for (int32_t c = 0; c < 256; ++c)
    tables.nodes[static_cast<size_t>(Root(c))].code = c;
  // The cast keeps characters above 127 from becoming negative indices where char is signed.
  for (const char *p = identifierStart; p && *p; ++p)
    tables.identStart[static_cast<uint8_t>(*p)] = true;
  tables.numberScanner = numberScanner;
  tables.identifierScanner = identifierScanner;
  tables.report = report;
  tables.newline = newlineCharacter;
  tables.foldCase = foldCase;
  return 1;
}

void SCAN_Exit() { tables = ScanTables(); }

int32_t SCAN_AddKeyword(const std::string &text, int32_t token) {
  if (text.empty() || tables.nodes.empty())
    return 0;
  int32_t first = Fold(static_cast<uint8_t>(text[0]));
  tables.keywordStart[static_cast<size_t>(first)] = true;
  int32_t node = Root(first);
  for (size_t i = 1; i < text.size(); ++i) {
    int32_t c = Fold(static_cast<uint8_t>(text[i]));
    int32_t previous = -1;
    int32_t current = tables.nodes[static_cast<size_t>(node)].child;
    // Ends at the sentinel at the latest, as -2 is below every character code. With 'N' under 'I',
    // adding 'D' passes 'N' (78 > 68) and is linked in behind it, which keeps the order
    // descending.
    while (tables.nodes[static_cast<size_t>(current)].code > c) {
      previous = current;
      current = tables.nodes[static_cast<size_t>(current)].sibling;
    }
    if (tables.nodes[static_cast<size_t>(current)].code != c) {
      KeyNode added;
      added.code = c;
      added.child = kSentinel;
      added.sibling = current;
      // Nodes are linked by index because push_back may move the vector; for the same reason the
      // reference `end` is taken only after the loop.
      int32_t index = static_cast<int32_t>(tables.nodes.size());
      tables.nodes.push_back(added);
      if (previous < 0)
        tables.nodes[static_cast<size_t>(node)].child = index;
      else
        tables.nodes[static_cast<size_t>(previous)].sibling = index;
      current = index;
    }
    node = current;
  }
  KeyNode &end = tables.nodes[static_cast<size_t>(node)];
  // The first entry wins: entering END again answers -34 whatever token is given.
  if (end.kind != 0)
    return end.kind == SCAN_KIND_IDENT ? end.value : -end.kind;
  if (token != 0) {
    end.kind = token;
    return token;
  }
  // The text's nodes are in the tree by now, but their last one keeps kind 0, so the same text
  // gets here again and answers -1 each time.
  if (tables.names.size() >= static_cast<size_t>(SCAN_MAX_NAMES))
    return -1;
  end.kind = SCAN_KIND_IDENT;
  end.value = static_cast<int32_t>(tables.names.size());
  // With foldCase this keeps the spelling met first, while the tree holds the folded one.
  tables.names.push_back(text);
  return end.value;
}

// Follows the whole text without adding nodes. A mere prefix such as SEG ends on a node that holds
// no token and answers 0.
int32_t SCAN_KeywordToken(const std::string &text) {
  if (text.empty() || tables.nodes.empty())
    return 0;
  int32_t node = Root(Fold(static_cast<uint8_t>(text[0])));
  for (size_t i = 1; i < text.size(); ++i) {
    int32_t c = Fold(static_cast<uint8_t>(text[i]));
    int32_t current = tables.nodes[static_cast<size_t>(node)].child;
    while (tables.nodes[static_cast<size_t>(current)].code > c)
      current = tables.nodes[static_cast<size_t>(current)].sibling;
    if (tables.nodes[static_cast<size_t>(current)].code != c)
      return 0;
    node = current;
  }
  int32_t kind = tables.nodes[static_cast<size_t>(node)].kind;
  return kind == SCAN_KIND_IDENT ? 0 : kind;
}

void SCAN_AddLanguageKeywords() {
  struct Keyword {
    const char *text;
    int32_t token;
  };
  // Each operator of two characters must begin with one that is a token itself, because
  // SCAN_MatchKeyword does not fall back to a shorter match. The comment openers come out as
  // ordinary tokens, and the text behind them is not skipped here.
  static constexpr Keyword kKeywords[] = {
      {"LINK", TK_LINK},
      {"NAMES", TK_NAMES},
      {"SEGMENTS", TK_SEGMENTS},
      {"PLACEMENT", TK_PLACEMENT},
      {"OBJECT_ALLOCATION", TK_OBJECT_ALLOCATION},
      {"ENTRIES", TK_ENTRIES},
      {"OVERLAP_GROUP", TK_OVERLAP_GROUP},
      {"LAYOUT", TK_LAYOUT},
      {"MAPFILE", TK_MAPFILE},
      {"STACKSIZE", TK_STACKSIZE},
      {"STACKTOP", TK_STACKTOP},
      {"VECTOR", TK_VECTOR},
      {"ADDRESS", TK_ADDRESS},
      {"INIT", TK_INIT},
      {"MAIN", TK_MAIN},
      {"PRESTART", TK_PRESTART},
      {"HEXFILE", TK_HEXFILE},
      {"OFFSET", TK_OFFSET},
      {"START_DATA", TK_START_DATA},
      {"INCLUDE", TK_INCLUDE},
      {"HAS_BANKED_DATA", TK_HAS_BANKED_DATA},
      {"SECTIONS", TK_SECTIONS},
      {",", TK_COMMA},
      {";", TK_SEMICOLON},
      {":", TK_COLON},
      {".", TK_DOT},
      {"[", TK_LBRACKET},
      {"]", TK_RBRACKET},
      {"(", TK_LPAREN},
      {")", TK_RPAREN},
      {"END", TK_END},
      {"=", TK_ASSIGN},
      {">", TK_GREATER},
      {"<", TK_LESS},
      {">=", TK_GREATER_EQUAL},
      {"<=", TK_LESS_EQUAL},
      {"&&", TK_AND_AND},
      {"||", TK_OR_OR},
      {"|", TK_OR},
      {"^", TK_XOR},
      {"&", TK_AND},
      {"==", TK_EQUAL},
      {"!=", TK_NOT_EQUAL},
      {"!", TK_NOT},
      {"~", TK_NOT},
      {"<<", TK_SHIFT_LEFT},
      {">>", TK_SHIFT_RIGHT},
      {"+", TK_PLUS},
      {"-", TK_MINUS},
      {"*", TK_STAR},
      {"/", TK_SLASH},
      {"%", TK_PERCENT},
      {"READ_WRITE", TK_READ_WRITE},
      {"READ_ONLY", TK_READ_ONLY},
      {"NO_INIT", TK_NO_INIT},
      {"PAGED", TK_PAGED},
      {"INTO", TK_INTO},
      {"TO", TK_TO},
      {"SIZE", TK_SIZE},
      {"ALIGN", TK_ALIGN},
      {"FILL", TK_FILL},
      {"AT", TK_AT},
      {"IN", TK_IN},
      {"ROM_LIB", TK_ROM_LIB},
      {"AS", TK_AS},
      {"STRICT", TK_STRICT},
      {"KEEP_SECTION", TK_KEEP_SECTION},
      {"SPARE", TK_SPARE},
      {"CONST", TK_CONST},
      {"IDATA", TK_IDATA},
      {"DATA", TK_DATA},
      {"CODE", TK_CODE},
      {"ALL", TK_ALL},
      {"NONE", TK_NONE_KEYWORD},
      {"TARGET", TK_TARGET},
      {"FILE", TK_FILE},
      {"STARTUP_STRUCT", TK_STARTUP_STRUCT},
      {"SEC_ALLOC", TK_SEC_ALLOC},
      {"OBJ_ALLOC", TK_OBJ_ALLOC},
      {"OBJ_DEP", TK_OBJ_DEP},
      {"OBJ_UBUSED", TK_OBJ_UBUSED},
      {"COPYDOWN", TK_COPYDOWN},
      {"STATISTIC", TK_STATISTIC},
      {"/*", TK_COMMENT_OPEN},
      {"//", TK_LINE_COMMENT},
      {"ON", TK_ON},
      {"OFF", TK_OFF},
  };
  for (const Keyword &keyword : kKeywords)
    SCAN_AddKeyword(keyword.text, keyword.token);
}

// The reference points into the name table, so entering another name may invalidate it.
const std::string &SCAN_NameText(int32_t index) {
  if (index < 0 || index >= static_cast<int32_t>(tables.names.size()))
    return kEmpty;
  return tables.names[static_cast<size_t>(index)];
}

int32_t SCAN_NameCount() { return static_cast<int32_t>(tables.names.size()); }

std::unique_ptr<Scanner> SCAN_Create(std::string text) {
  auto scanner = std::make_unique<Scanner>();
  scanner->text = std::move(text);
  return scanner;
}

int32_t SCAN_GetChar(Scanner &scanner) {
  ScanPosition &p = scanner.position;
  if (p.index >= scanner.text.size()) {
    p.pastEnd = true;
    return -1;
  }
  int32_t c = static_cast<uint8_t>(scanner.text[p.index++]);
  if (c == tables.newline) {
    // Kept so that SCAN_UngetChar can restore the column; only one line end is remembered.
    p.previousLineLength = p.column;
    p.column = 0;
    ++p.line;
  } else {
    ++p.column;
  }
  return c;
}

// Leaves the position and pastEnd alone, so it must not be paired with SCAN_UngetChar.
int32_t SCAN_PeekChar(const Scanner &scanner) {
  const ScanPosition &p = scanner.position;
  if (p.index >= scanner.text.size())
    return -1;
  return static_cast<uint8_t>(scanner.text[p.index]);
}

void SCAN_UngetChar(Scanner &scanner) {
  ScanPosition &p = scanner.position;
  if (p.pastEnd) {
    // The end of the input was answered without consuming anything.
    p.pastEnd = false;
    return;
  }
  if (p.index == 0)
    return;
  --p.index;
  if (static_cast<uint8_t>(scanner.text[p.index]) == tables.newline) {
    --p.line;
    p.column = p.previousLineLength;
  } else {
    --p.column;
  }
}

void SCAN_MarkToken(Scanner &scanner) {
  scanner.tokenLine = scanner.position.line;
  scanner.tokenOffset = static_cast<int32_t>(scanner.position.index);
  scanner.tokenColumn = scanner.position.column;
}

// Goes as deep as the characters allow and answers for the last node reached, not for the longest
// keyword passed. INT passes IN but stops on the way to INTO, so it gives length 3 and, unless INT
// is a known name, kind 0.
int32_t SCAN_MatchKeyword(Scanner &scanner, int32_t &length, int32_t &value) {
  length = 0;
  value = 0;
  int32_t c = SCAN_GetChar(scanner);
  if (c < 0)
    return 0;
  c = Fold(c);
  if (!tables.keywordStart[static_cast<size_t>(c)]) {
    SCAN_UngetChar(scanner);
    return 0;
  }
  int32_t node = Root(c);
  length = 1;
  for (;;) {
    c = SCAN_GetChar(scanner);
    if (c >= 0)
      c = Fold(c);
    int32_t child = tables.nodes[static_cast<size_t>(node)].child;
    while (c < tables.nodes[static_cast<size_t>(child)].code)
      child = tables.nodes[static_cast<size_t>(child)].sibling;
    if (c != tables.nodes[static_cast<size_t>(child)].code || child == kSentinel)
      break;
    node = child;
    ++length;
  }
  // Gives back the character that ended the walk, which leaves the position just behind the match.
  SCAN_UngetChar(scanner);
  value = tables.nodes[static_cast<size_t>(node)].value;
  return tables.nodes[static_cast<size_t>(node)].kind;
}

int32_t SCAN_NextToken(Scanner &scanner) {
  int32_t c;
  do {
    c = SCAN_GetChar(scanner);
  } while (c >= 0 && (c <= 32 || c == 127) && !tables.keywordStart[static_cast<size_t>(c)]);
  if (c < 0) {
    SCAN_UngetChar(scanner);
    SCAN_MarkToken(scanner);
    return TK_EOF;
  }
  // The first character was read only to get past the blanks; giving it back makes the marks and
  // `start` point at it.
  SCAN_UngetChar(scanner);
  SCAN_MarkToken(scanner);
  // A copy of the whole position, line and column included, so going back works over any distance.
  const ScanPosition start = scanner.position;
  int32_t keywordLength = 0;
  int32_t keywordValue = 0;

  if (tables.identStart[static_cast<size_t>(c)] && tables.identifierScanner) {
    int32_t identLength = tables.identifierScanner(scanner);
    const ScanPosition identEnd = scanner.position;
    scanner.position = start;
    int32_t kind = SCAN_MatchKeyword(scanner, keywordLength, keywordValue);
    // On equal length the tree match wins, otherwise a longer identifier does. END measures 3
    // against 3 and is the keyword; ENDX measures 4 against 3 and is an identifier; SEG matches 3
    // characters with kind 0 and is an identifier too.
    bool identifier =
        (kind == 0 && identLength >= keywordLength) || (kind > 1 && identLength > keywordLength);
    if (identifier && identLength > 0) {
      scanner.position = identEnd;
      // Names that agree in their first 31 characters share one index, though the position moves
      // past the whole identifier.
      size_t taken = static_cast<size_t>(identLength < SCAN_MAX_IDENT ? identLength : SCAN_MAX_IDENT);
      int32_t index = SCAN_AddKeyword(scanner.text.substr(start.index, taken), 0);
      if (index < 0 && !tables.namesFullReported) {
        tables.namesFullReported = true;
        Report(SCAN_REPORT_NAMES_FULL, scanner);
      }
      scanner.nameIndex = index;
      return TK_IDENT;
    }
    // Neither an identifier nor a complete keyword starts here. One character is consumed so that
    // the next call does not stop at the same place.
    if (kind == 0) {
      scanner.position = start;
      SCAN_GetChar(scanner);
      return TK_NONE;
    }
    // SCAN_KIND_IDENT and TK_IDENT are both 2, so the kind of a known name serves as its token
    // number.
    if (kind == SCAN_KIND_IDENT)
      scanner.nameIndex = keywordValue;
    return kind;
  }

  if (IsDigit(c) && tables.numberScanner) {
    tables.numberScanner(scanner);
    const ScanPosition numberEnd = scanner.position;
    int32_t numberLength = static_cast<int32_t>(numberEnd.index - start.index);
    scanner.position = start;
    int32_t kind = SCAN_MatchKeyword(scanner, keywordLength, keywordValue);
    // No keyword of the language begins with a digit, so with those alone the number always wins.
    if (kind != 0 && keywordLength >= numberLength) {
      if (kind == SCAN_KIND_IDENT)
        scanner.nameIndex = keywordValue;
      return kind;
    }
    scanner.position = numberEnd;
    return TK_NUMBER;
  }

  int32_t kind = SCAN_MatchKeyword(scanner, keywordLength, keywordValue);
  if (kind == 0) {
    scanner.position = start;
    SCAN_GetChar(scanner);
    return TK_NONE;
  }
  if (kind == SCAN_KIND_IDENT)
    scanner.nameIndex = keywordValue;
  return kind;
}

// Expects the position on a digit. An error is reported and the characters stay consumed, so the
// caller still gets a number token.
void SCAN_NumberScanner(Scanner &scanner) {
  scanner.value = 0;
  int32_t first = SCAN_GetChar(scanner);
  int32_t next = SCAN_PeekChar(scanner);
  if (first == '0' && (next == 'x' || next == 'X')) {
    SCAN_GetChar(scanner);
    uint64_t value = 0;
    bool tooBig = false, sawDigit = false;
    for (;;) {
      int32_t c = Lower(SCAN_PeekChar(scanner));
      int32_t digit = IsDigit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (digit < 0)
        break;
      SCAN_GetChar(scanner);
      sawDigit = true;
      // Digits beyond the limit are still consumed, or they would come out as a second number. The
      // value keeps what fitted: 0x1FFFFFFFF gives 0x1FFFFFFF.
      if (tooBig)
        continue;
      uint64_t grown = value * 16 + static_cast<uint64_t>(digit);
      if (grown > 0xFFFFFFFFull) {
        tooBig = true;
        Report(SCAN_MSG_NUMBER_TOO_BIG, scanner);
        continue;
      }
      value = grown;
    }
    // "0x" alone, or digits run on into a letter ("0xDFFG"), is a mistyped number, not a number and a word;
    // a keyword written against the number ("0xC000TO") is read as the keyword, as it always was.
    auto inWord = [](int32_t c) { return IsLetter(c) || IsDigit(c) || c == '_'; };
    bool runOn = false;
    if (sawDigit && (IsLetter(SCAN_PeekChar(scanner)) || SCAN_PeekChar(scanner) == '_')) {
      const ScanPosition end = scanner.position;
      int32_t wordLength = 0;
      for (; inWord(SCAN_PeekChar(scanner)); ++wordLength)
        SCAN_GetChar(scanner);
      scanner.position = end;
      int32_t keywordLength = 0, keywordValue = 0;
      int32_t kind = SCAN_MatchKeyword(scanner, keywordLength, keywordValue);
      scanner.position = end;
      // The keyword must cover the whole word: in 0x10TOP, TO matches 2 of 3 letters, so the
      // number is reported. A name already in the tree has kind 2 and does not count, so the
      // result does not depend on the names read before.
      runOn = !(kind > SCAN_KIND_IDENT && keywordLength == wordLength);
    }
    if (!sawDigit || runOn) {
      Report(SCAN_MSG_BAD_HEXADECIMAL, scanner);
      while (inWord(SCAN_PeekChar(scanner)))
        SCAN_GetChar(scanner);
    }
    scanner.value = static_cast<uint32_t>(value);
    return;
  }

  // The digits and the letters a to f, folded to lower case; the first other character decides the base.
  std::string digits(1, static_cast<char>(first));
  for (;;) {
    int32_t c = Lower(SCAN_PeekChar(scanner));
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f'))
      break;
    digits.push_back(static_cast<char>(c));
    SCAN_GetChar(scanner);
  }
  int32_t ending = Lower(SCAN_PeekChar(scanner));
  int32_t base;
  // The letters b and d are hexadecimal digits as well as suffixes, and a following h decides:
  // 101b is binary 5, 1bh is hexadecimal 27.
  if ((digits.back() == 'b' || digits.back() == 'd') && ending != 'h') {
    base = digits.back() == 'b' ? 2 : 10;
    digits.pop_back();
  } else if (ending == 'h') {
    base = 16;
    SCAN_GetChar(scanner);
  } else if (ending == 'o' || ending == 'q') {
    base = 8;
    SCAN_GetChar(scanner);
  } else {
    // Without a suffix a leading 0 means octal, so 017 is 15 and 09 is reported.
    base = digits[0] == '0' ? 8 : 10;
  }

  for (char d : digits) {
    int32_t digit = IsDigit(d) ? d - '0' : d - 'a' + 10;
    // Checked before any arithmetic, so a bad number leaves the value at 0. In 12a the digit a is
    // 10, which base 10 does not have.
    if (digit >= base) {
      Report(base == 2   ? SCAN_MSG_BAD_BINARY
             : base == 8 ? SCAN_MSG_BAD_OCTAL
                         : SCAN_MSG_BAD_DECIMAL,
             scanner);
      return;
    }
  }
  uint64_t value = 0;
  for (char d : digits) {
    int32_t digit = IsDigit(d) ? d - '0' : d - 'a' + 10;
    uint64_t grown = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // The value is below 2^32 and the base at most 16, so the 64-bit product cannot wrap.
    // 4294967296 is reported and leaves 429496729.
    if (grown > 0xFFFFFFFFull) {
      Report(SCAN_MSG_NUMBER_TOO_BIG, scanner);
      break;
    }
    value = grown;
  }
  scanner.value = static_cast<uint32_t>(value);
}

// Answers the full length even above SCAN_MAX_IDENT, since SCAN_NextToken makes the cut. The 0 for
// "." sends SCAN_NextToken to the tree match, where it is TK_DOT.
int32_t SCAN_IdentifierScanner(Scanner &scanner) {
  int32_t c = SCAN_GetChar(scanner);
  if (!IsLetter(c) && c != '_') {
    // A "." is never part of an identifier.
    SCAN_UngetChar(scanner);
    return 0;
  }
  int32_t length = 1;
  for (;;) {
    c = SCAN_GetChar(scanner);
    if (!IsLetter(c) && !IsDigit(c) && c != '_') {
      SCAN_UngetChar(scanner);
      break;
    }
    ++length;
  }
  if (length > SCAN_MAX_IDENT)
    Report(SCAN_MSG_IDENT_TOO_LONG, scanner);
  return length;
}
