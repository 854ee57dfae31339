#include "debugger/base/scanner.h"

#include <cstddef>
#include <cstring>

#include "debugger/base/argreaders.h"
#include "debugger/base/heaps.h"

namespace {

constexpr int kMaxNames = 32768;
constexpr int kNamePage = 1024;
constexpr int kMaxBuffer = 16383;
// A stream buffer holds at least two of the longest tokens, so that a refill never cuts one.
constexpr int kMinBuffer = 2 * 1028;
constexpr int kIdentMax = 1025;

constexpr char kDefaultIdentChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz._$@%";
constexpr char kCommandIdentChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_$@%";

enum : unsigned char {
  kStringReader = 1,
  kEndReached = 2,
  kExhausted = 4, // the read callback delivered its last characters
};

// `lookahead` of a reader holds the character answered last, or one of these.
constexpr int kNoStepBack = -2;

int defaultBase = 10;

struct Capture {
  tagSC_Reader *reader = nullptr;
  int start = 0;
  std::string text;
} capture;

bool IsSkipped(int c) { return (c >= 0 && c <= 9) || (c >= 11 && c <= 32) || c == 127; }
bool IsIdentChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
int Fold(const tagSC_Scanner *s, int c) { return (s->foldCase && c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
int DigitValue(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Lets a refill drop everything read so far (comments and raw text are not kept).
void ForgetText(tagSC_Reader *r) { r->prevToken = r->curToken = r->cur; }

// Moves the text from the previous token on to the front of the buffer and reads more behind it.
bool Refill(tagSC_Reader *r) {
  if (r->flags & (kStringReader | kExhausted))
    return false;
  char *keep = r->prevToken;
  if (keep > r->bufStart)
    --keep;
  if (keep <= r->bufStart)
    return false;
  ptrdiff_t shift = keep - r->bufStart;
  size_t kept = size_t(r->dataEnd - keep);
  std::memmove(r->bufStart, keep, kept);
  r->prevToken -= shift;
  r->curToken -= shift;
  r->cur -= shift;
  r->dataEnd -= shift;
  int want = r->capacity - int(kept);
  int got = r->read ? r->read(r->dataEnd, want) : 0;
  if (got < 0)
    got = 0;
  if (got > want)
    got = want;
  r->lastFill = got;
  if (got < want)
    r->flags |= kExhausted;
  r->dataEnd += got;
  *r->dataEnd = 0;
  return got > 0;
}

// A reading position inside the current token, kept across refills (which move the token and the
// reading pointer together).
struct Mark {
  ptrdiff_t offset;
  int position, line, column, prevLineLength;
  unsigned char endFlag;
};

Mark Save(const tagSC_Reader *r) {
  return {r->cur - r->curToken,
          r->position,
          r->line,
          r->column,
          r->prevLineLength,
          static_cast<unsigned char>(r->flags & kEndReached)};
}

void Restore(tagSC_Reader *r, const Mark &m) {
  r->cur = r->curToken + m.offset;
  r->position = m.position;
  r->line = m.line;
  r->column = m.column;
  r->prevLineLength = m.prevLineLength;
  r->flags = static_cast<unsigned char>((r->flags & ~kEndReached) | m.endFlag);
  r->lookahead = kNoStepBack;
}

// Walks the keyword tree from the first character c (already read); leaves the reader after the walked
// text and answers the code of the last node reached.
int Walk(tagSC_Reader *r, int c, int &length) {
  tagSC_Scanner *s = r->scanner;
  length = 1;
  int f = Fold(s, c);
  if (!s->entryStart[f])
    return SC_NONE;
  KeywordNode *node = &s->roots[f];
  for (;;) {
    int d = SC_Get(r);
    if (d < 0) {
      SC_Unget(r);
      break;
    }
    int fd = Fold(s, d);
    KeywordNode *child = node->child;
    while (child->character > fd)
      child = child->next;
    if (child->character != fd) {
      SC_Unget(r);
      break;
    }
    node = child;
    ++length;
  }
  if (node->code == SC_IDENT)
    r->nameIndex = node->nameIndex;
  return node->code;
}

// The reader has taken `c` and the text after it from `start` to here; the keyword tree is walked over the
// same text. True when the tree's answer wins (the comment opener, or an entry at least as long), with the
// reader after the entry; otherwise the reader goes back to the end of the text taken.
bool TreeWins(tagSC_Reader *r, int c, const Mark &start, int &code) {
  Mark end = Save(r);
  int length = end.position - start.position + 1;
  Restore(r, start);
  int walked;
  code = Walk(r, c, walked);
  if (code == SC_COMMENT || (code >= SC_IDENT && walked >= length))
    return true;
  Restore(r, end);
  return false;
}

int NumberToken(tagSC_Reader *r, int c) {
  Mark start = Save(r);
  r->numberIsWide = 0; // a number reader of its own may not say
  r->wideNumber = 0;
  r->numberCut = 0;
  r->numberBase = 0;
  r->numberEnd = -1;
  int ok = r->scanner->numberReader(r, c);
  int code;
  if (TreeWins(r, c, start, code)) {
    r->numberCut = 0;
    return code;
  }
  return ok ? SC_NUMBER : SC_NONE;
}

int IdentToken(tagSC_Reader *r, int c) {
  tagSC_Scanner *s = r->scanner;
  Mark start = Save(r);
  if (!s->identReader(r, c)) {
    // An identifier reader that consumed text before declining (an over-long identifier) leaves one
    // token 0 for all of it; one that declined at once hands the character to the number reader.
    if (r->position != start.position)
      return SC_NONE;
    return NumberToken(r, c);
  }
  int code;
  if (TreeWins(r, c, start, code))
    return code;
  int index = SC_Enter(s, r->text, 0);
  if (index < -1)
    return -index; // the identifier's text is an entry of another kind
  r->nameIndex = index;
  return SC_IDENT;
}

// The comment reader of the command language: "/*" up to "*/", "//" up to and including the line feed.
void DSC_Comment(tagSC_Reader *r, int first) {
  bool lineComment = r->curToken[1] == '/';
  ForgetText(r);
  if (lineComment) {
    int c;
    do
      c = SC_Get(r);
    while (c != '\n' && c != -1);
    return;
  }
  SC_Comment(r, first);
}

tagSC_Reader *TakeReader(tagSC_Scanner *s, bool stream, int capacity) {
  // A closed reader of the same kind first (a stream reader keeps its buffer), else any closed one.
  tagSC_Reader **pick = nullptr;
  for (tagSC_Reader **link = &s->freeReaders; *link; link = &(*link)->nextFree) {
    bool wasStream = !((*link)->flags & kStringReader);
    if (stream ? (wasStream && (*link)->capacity >= capacity) : !wasStream) {
      pick = link;
      break;
    }
    if (!pick)
      pick = link;
  }
  tagSC_Reader *r = nullptr;
  char *buffer = nullptr;
  int bufferSize = 0;
  if (pick) {
    r = *pick;
    *pick = r->nextFree;
    if (!(r->flags & kStringReader)) {
      buffer = r->bufStart;
      bufferSize = r->capacity;
    }
  } else {
    r = static_cast<tagSC_Reader *>(HEAP_Get(s->arena, sizeof(tagSC_Reader)));
    if (!r)
      return nullptr;
  }
  std::memset(r, 0, sizeof(tagSC_Reader));
  if (stream) {
    if (!buffer || bufferSize < capacity) {
      buffer = static_cast<char *>(HEAP_Get(s->arena, capacity + 1));
      bufferSize = capacity;
    }
    if (!buffer) {
      r->flags = kStringReader;
      r->nextFree = s->freeReaders;
      s->freeReaders = r;
      return nullptr;
    }
    r->bufStart = buffer;
    r->capacity = bufferSize;
  }
  r->scanner = s;
  r->nameIndex = -1;
  r->lookahead = kNoStepBack;
  return r;
}

} // namespace

void SC_ReportError(tagSC_Reader *reader, const char *message) {
  tagSC_Scanner *s = reader ? reader->scanner : nullptr;
  if (s && s->errorHandler)
    s->errorHandler(reader, message);
  if (reader)
    reader->errorReported = 1;
}

void SC_ReportLineFailed(tagSC_Reader *reader, const char *message) {
  // A column before the line is one that the error writers mark with no caret.
  if (reader && !reader->errorReported && (reader->token == SC_EOL || reader->token == SC_EOF))
    reader->tokenColumn = -1;
  SC_ReportError(reader, message);
}

tagSC_Scanner *SC_NewScanner(const char *identChars, SC_ErrorHandler errorHandler,
                             SC_NumberReader numberReader, SC_IdentReader identReader,
                             SC_CommentReader commentReader, int lineEnd, int foldCase) {
  mem_desc *arena = HEAP_Create(nullptr, 0, 0);
  if (!arena)
    return nullptr;
  auto *s = static_cast<tagSC_Scanner *>(HEAP_Get(arena, sizeof(tagSC_Scanner)));
  if (!s) {
    HEAP_Release(arena);
    return nullptr;
  }
  std::memset(s, 0, sizeof(tagSC_Scanner));
  s->numberReader = numberReader ? numberReader : SC_Number;
  s->identReader = identReader ? identReader : SC_Ident;
  s->commentReader = commentReader ? commentReader : SC_Comment;
  s->errorHandler = errorHandler ? errorHandler : SC_Error;
  s->lineEnd = lineEnd;
  s->foldCase = foldCase;
  s->arena = arena;
  for (const char *p = identChars ? identChars : kDefaultIdentChars; *p; ++p)
    s->identStart[static_cast<unsigned char>(*p)] = 1;
  s->sentinel = {-2, 0, -1, &s->sentinel, &s->sentinel};
  for (int c = 0; c < 256; ++c)
    s->roots[c] = {c, 0, -1, &s->sentinel, &s->sentinel};
  return s;
}

int SC_Close(tagSC_Scanner *scanner) {
  if (!scanner)
    return 0;
  if (capture.reader && capture.reader->scanner == scanner)
    capture.reader = nullptr;
  HEAP_Release(scanner->arena);
  return 0;
}

int SC_Enter(tagSC_Scanner *s, const char *text, int code) {
  if (!s || !text || !*text)
    return -1;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  int first = Fold(s, *p);
  s->entryStart[first] = 1;
  KeywordNode *node = &s->roots[first];
  for (++p; *p; ++p) {
    int c = Fold(s, *p);
    KeywordNode **link = &node->child;
    while ((*link)->character > c)
      link = &(*link)->next;
    if ((*link)->character != c) {
      auto *fresh = static_cast<KeywordNode *>(HEAP_Get(s->arena, sizeof(KeywordNode)));
      if (!fresh)
        return -1;
      *fresh = {c, 0, -1, *link, &s->sentinel};
      *link = fresh;
    }
    node = *link;
  }
  if (node->code != 0)
    return node->code == SC_IDENT ? node->nameIndex : -node->code;
  if (code > 0 && code != SC_IDENT) {
    node->code = code;
    return code;
  }
  if (s->nameCount >= kMaxNames)
    return -1;
  int index = s->nameCount;
  char **&page = s->namePages[index / kNamePage];
  if (!page) {
    page = static_cast<char **>(HEAP_Get(s->arena, int(kNamePage * sizeof(char *))));
    if (!page)
      return -1;
  }
  size_t length = std::strlen(text);
  auto *copy = static_cast<char *>(HEAP_Get(s->arena, int(length + 1)));
  if (!copy)
    return -1;
  std::memcpy(copy, text, length + 1);
  page[index % kNamePage] = copy;
  node->code = SC_IDENT;
  node->nameIndex = index;
  ++s->nameCount;
  return index;
}

const char *SC_Lexeme(tagSC_Scanner *scanner, int index) {
  if (!scanner || index < 0 || index >= scanner->nameCount)
    return nullptr;
  return scanner->namePages[index / kNamePage][index % kNamePage];
}

tagSC_Reader *SC_OpenReader(tagSC_Scanner *scanner, SC_ReadCallback read, int size) {
  if (!scanner)
    return nullptr;
  if (size > kMaxBuffer)
    size = kMaxBuffer;
  if (size < kMinBuffer)
    size = kMinBuffer;
  tagSC_Reader *r = TakeReader(scanner, true, size);
  if (!r)
    return nullptr;
  r->read = read;
  int got = read ? read(r->bufStart, r->capacity) : 0;
  if (got < 0)
    got = 0;
  if (got > r->capacity)
    got = r->capacity;
  r->lastFill = got;
  if (got < r->capacity)
    r->flags |= kExhausted;
  r->cur = r->prevToken = r->curToken = r->bufStart;
  r->dataEnd = r->bufStart + got;
  *r->dataEnd = 0;
  return r;
}

tagSC_Reader *SC_StringReader(tagSC_Scanner *scanner, const char *text) {
  if (!scanner)
    return nullptr;
  tagSC_Reader *r = TakeReader(scanner, false, 0);
  if (!r)
    return nullptr;
  if (!text)
    text = "";
  r->source = text;
  // A string reader never writes through its pointers.
  r->bufStart = r->cur = r->prevToken = r->curToken = const_cast<char *>(text);
  r->dataEnd = r->bufStart + std::strlen(text);
  r->flags = kStringReader;
  return r;
}

void SC_CloseReader(tagSC_Reader *reader) {
  if (!reader)
    return;
  if (capture.reader == reader)
    capture.reader = nullptr;
  tagSC_Scanner *s = reader->scanner;
  reader->nextFree = s->freeReaders;
  s->freeReaders = reader;
}

int SC_Get(tagSC_Reader *r) {
  r->lastFlags = r->flags;
  if (r->flags & kEndReached)
    return -1;
  if (r->cur >= r->dataEnd && !Refill(r)) {
    r->flags |= kEndReached;
    r->lookahead = -1;
    return -1;
  }
  int c = static_cast<unsigned char>(*r->cur++);
  if (capture.reader == r && r->position == capture.start + int(capture.text.size()))
    capture.text.push_back(char(c));
  ++r->position;
  ++r->column;
  if (c == r->scanner->lineEnd) {
    r->prevLineLength = r->column;
    r->column = 0;
    ++r->line;
  }
  r->lookahead = c;
  return c;
}

void SC_Unget(tagSC_Reader *r) {
  int last = r->lookahead;
  r->lookahead = kNoStepBack;
  if (last == kNoStepBack)
    return;
  if (last == -1) {
    r->flags &= ~kEndReached;
    return;
  }
  --r->cur;
  --r->position;
  if (last == r->scanner->lineEnd) {
    --r->line;
    r->column = r->prevLineLength - 1;
  } else {
    --r->column;
  }
}

void SC_Pos(tagSC_Reader *r, int *position, int *line, int *column) {
  int p = r->position > 0 ? r->position - 1 : 0;
  int l = r->line, c = 0;
  if (r->column > 0) {
    c = r->column - 1;
  } else if (r->line > 0) {
    l = r->line - 1;
    c = r->prevLineLength > 0 ? r->prevLineLength - 1 : 0;
  }
  if (position)
    *position = p;
  if (line)
    *line = l;
  if (column)
    *column = c;
}

void SC_TextLine(tagSC_Reader *reader) { reader->curToken = reader->cur; }

void SC_NumberBase(int base) {
  if (base == 2 || base == 8 || base == 10 || base == 16)
    defaultBase = base;
}

int SC_Scan(tagSC_Reader *r) {
  tagSC_Scanner *s = r->scanner;
  SC_RefuseCutNumber(r); // the token passed by was not an expression's
  for (;;) {
    int c;
    do
      c = SC_Get(r);
    while (c >= 0 && IsSkipped(c) && !s->entryStart[Fold(s, c)]);
    r->prevToken = r->curToken;
    if (c < 0) {
      r->curToken = r->cur;
      r->tokenPos = r->position;
      r->tokenLine = r->line;
      r->tokenColumn = r->column;
      return SC_EOF;
    }
    r->curToken = r->cur - 1;
    SC_Pos(r, &r->tokenPos, &r->tokenLine, &r->tokenColumn);
    if (c == '\n')
      return SC_EOL;
    int code;
    if (c >= '0' && c <= '9') {
      code = NumberToken(r, c);
    } else if (s->identStart[c]) {
      code = IdentToken(r, c);
    } else {
      int walked;
      code = Walk(r, c, walked);
    }
    if (code != SC_COMMENT)
      return code;
    s->commentReader(r, c);
  }
}

namespace {

// Reads digits in `base` onto `value` while it stays at or below `most`; `first` is a digit already read,
// or -1. True when a digit that would take the value above `most` stopped it: the reader is left on it.
bool ReadDigits(tagSC_Reader *r, int base, uint64_t most, uint64_t &value, int first) {
  bool pending = first >= 0;
  for (;;) {
    int c = pending ? first : SC_Get(r);
    int digit = DigitValue(c);
    if (digit < 0) {
      SC_Unget(r);
      return false;
    }
    if (digit >= base) {
      SC_ReportError(r, base == 8   ? "Bad digit in octal number"
                        : base == 2 ? "Bad digit in binary number"
                                    : "Bad digit in decimal number");
      // The number ends before the bad digit; a bad first digit still makes the token.
      if (!pending)
        SC_Unget(r);
      return false;
    }
    if (value > (most - uint64_t(digit)) / uint64_t(base)) {
      SC_Unget(r);
      return true;
    }
    value = value * uint64_t(base) + uint64_t(digit);
    pending = false;
  }
}

} // namespace

int SC_Number(tagSC_Reader *r, int first) {
  int base;
  bool pending = false; // `first` is the first digit itself
  if (first >= '1' && first <= '9') {
    base = defaultBase;
    pending = true;
  } else if (first == '0') {
    int c = SC_Get(r);
    if (c == 'x' || c == 'X') {
      base = 16;
    } else {
      SC_Unget(r);
      base = 8;
    }
  } else if (first == '$') {
    base = 16;
  } else if (first == '@') {
    base = 8;
  } else if (first == '%') {
    base = 2;
  } else {
    return 0;
  }
  uint64_t value = 0;
  if (ReadDigits(r, base, 0xFFFFFFFFull, value, pending ? first : -1)) {
    // Whether it is too big depends on who takes it: an expression reads it on to 64 bits.
    r->numberCut = 1;
    r->cutBase = base;
    r->cutPosition = r->position;
  }
  r->number = uint32_t(value);
  r->wideNumber = value;
  r->numberIsWide = 0;
  r->numberBase = base;
  r->numberEnd = r->position;
  return 1;
}

int SC_WidenNumber(tagSC_Reader *r) {
  // Only while the reader still stands at the cut: nothing has been read after the number.
  if (!r->numberCut || r->position != r->cutPosition)
    return 0;
  r->numberCut = 0;
  uint64_t value = r->wideNumber;
  if (ReadDigits(r, r->cutBase, UINT64_MAX, value, -1))
    SC_ReportError(r, "Number too big");
  r->wideNumber = value;
  r->numberIsWide = value > 0xFFFFFFFFull;
  r->numberEnd = r->position;
  return 1;
}

int SC_NumberSuffix(tagSC_Reader *r) {
  if (r->numberBase == 0 || r->position != r->numberEnd)
    return 0;
  // The letters up to the end of the word: a suffix only when all of them are one.
  Mark start = Save(r);
  char letters[5] = "";
  int n = 0;
  for (int c = SC_Get(r); IsIdentChar(c); c = SC_Get(r)) {
    if (n == 4) { // longer than any suffix
      Restore(r, start);
      return 0;
    }
    letters[n++] = char(c);
  }
  SC_Unget(r);
  letters[n] = 0;
  auto isLong = [](const char *at, int &longs) {
    longs = std::strncmp(at, "ll", 2) == 0 || std::strncmp(at, "LL", 2) == 0 ? 2 : *at == 'l' || *at == 'L';
    return longs;
  };
  int flags = 0, longs = 0;
  const char *at = letters;
  if (*at == 'u' || *at == 'U') {
    flags = SC_SUFFIX_UNSIGNED;
    ++at;
    at += isLong(at, longs);
  } else if (isLong(at, longs)) {
    at += longs;
    if (*at == 'u' || *at == 'U') {
      flags = SC_SUFFIX_UNSIGNED;
      ++at;
    }
  }
  if (n == 0 || *at) {
    Restore(r, start);
    return 0;
  }
  r->numberEnd = r->position;
  return flags | (longs == 2 ? SC_SUFFIX_LONG_LONG : longs == 1 ? SC_SUFFIX_LONG : 0);
}

void SC_RefuseCutNumber(tagSC_Reader *r) {
  if (!r->numberCut)
    return;
  // The digits after the cut are the next token.
  r->numberCut = 0;
  SC_ReportError(r, "Number too big");
}

int SC_Ident(tagSC_Reader *r, int first) {
  if (first == '$' || first == '%' || first == '@')
    return 0;
  int n = 0;
  r->text[n++] = char(first);
  for (;;) {
    int c = SC_Get(r);
    if (!IsIdentChar(c)) {
      SC_Unget(r);
      break;
    }
    if (n == kIdentMax) {
      SC_ReportError(r, "Ident too long");
      do
        c = SC_Get(r);
      while (IsIdentChar(c));
      SC_Unget(r);
      r->text[n] = 0;
      return 0;
    }
    r->text[n++] = char(c);
  }
  r->text[n] = 0;
  return 1;
}

void SC_Comment(tagSC_Reader *r, int first) {
  ForgetText(r);
  int previous = 0;
  for (;;) {
    int c = SC_Get(r);
    if (c == -1) {
      SC_ReportError(r, "Comment not closed");
      return;
    }
    if (previous == '*' && c == '/')
      return;
    previous = c;
    if (r->cur - r->prevToken > 64)
      ForgetText(r);
  }
}

void SC_Error(tagSC_Reader *, const char *) {}

void SC_BeginCapture(tagSC_Reader *reader) {
  capture.reader = reader;
  capture.start = reader->position;
  capture.text.clear();
}

std::string SC_EndCapture(tagSC_Reader *reader, int &start) {
  std::string text;
  start = capture.start;
  if (capture.reader == reader)
    text.swap(capture.text);
  capture.reader = nullptr;
  return text;
}

tagSC_Scanner *DSC_InitScanner(SC_ErrorHandler errorHandler) {
  tagSC_Scanner *s = SC_NewScanner(kCommandIdentChars, errorHandler, SC_Number, SC_Ident, DSC_Comment, 10, 1);
  if (!s)
    return nullptr;
  static const struct {
    const char *text;
    int code;
  } kTokens[] = {
      {"/*", 1},  {"//", 1},  {"=", 4},   {",", 5},  {"\\", 6},  {";", 7},   {"(", 8},
      {")", 9},   {"[", 10},  {"]", 11},  {"{", 12}, {"}", 13},  {"->", 14}, {".", 15},
      {"!", 17},  {"~", 16},  {"*", 18},  {"/", 21}, {"//", 22}, {"%", 23},  {"+", 24},
      {"-", 25},  {"<<", 26}, {">>", 27}, {"<", 28}, {"<=", 29}, {">", 30},  {">=", 31},
      {"==", 32}, {"!=", 33}, {"&", 34},  {"^", 35}, {"|", 36},  {"&&", 37}, {"||", 38},
      {"?", 39},  {":", 40},  {"..", 43}, {"*", 18}, {"'", 19},  {"\"", 20}, {"#", 41},
  };
  for (const auto &t : kTokens)
    SC_Enter(s, t.text, t.code);
  SC_NumberBase(DSC_GetNumberBase());
  return s;
}

tagSC_Scanner *DSC_InitFileScanner(SC_ReadCallback, SC_ErrorHandler errorHandler, const char *) {
  return DSC_InitScanner(errorHandler);
}
