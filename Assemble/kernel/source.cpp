#include "source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "COMMON/files.h"
#include "COMMON/messages.h"
#include "codegen.h"
#include "conditional.h"
#include "directives.h"
#include "driver.h"
#include "expr.h"
#include "kernel.h"
#include "kpools.h"
#include "labels.h"
#include "lexer.h"
#include "listrec.h"
#include "macros.h"
#include "sections.h"
#include "target.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kBufferSize = 65536; // read 64 KB at a time: few system calls for a large source
// The line scan reads 16 bytes at a time: behind the bytes read there is the line end put there, and room
// for 15 more.
constexpr int32_t kScanPad = 16;

// The first line end or NUL character from `p` on; a line end stands behind the text, with 15 bytes of
// defined data after it.
inline const char *LineEndOrNul(const char *p) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i nul = _mm_setzero_si128();
  for (;; p += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, nul))));
    if (hits)
      return p + std::countr_zero(hits);
  }
#else
  while (*p != '\n' && *p != 0)
    ++p;
  return p;
#endif
}

int32_t skippedLinesDepth = 0; // SkippedLines alive

} // namespace

// Only the line's first characters are read: an error, so that nothing is made of a line cut short, and
// the only one of the line (what the cut leaves may look like a fault of its own).
void ReportCutLine(const LineRecord *line) {
  if (!line || !line->cut)
    return;
  Position at = line->position;
  at.column = kLineLimit;
  at.offset += kLineLimit;
  ReportNumbered(2338, at, kLineTooLong);
  SilenceRestOfLine(line->position);
}

namespace {

class FileSource : public LineSource {
public:
  FileSource(FileHandle *handle, const char *name)
      : handle_(handle), name_(name),
        buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize + kScanPad)) {}
  ~FileSource() override { KFILE_Close(handle_); }
  LineRecord *Next() override;
  const char *FileName() const override { return name_; }

private:
  void Fill();
  void SkipCutRest();

  FileHandle *handle_;
  const char *name_;
  // Only [cur_, end_) and the 16 bytes after it (set by Fill) are ever read: the block is not cleared.
  std::unique_ptr<char[]> buffer_;
  int32_t cur_ = 0;
  int32_t end_ = 0;
  int32_t base_ = 0; // file offset of buffer_[0]
  bool eof_ = false;
  bool cut_ = false;
  int32_t lineCounter_ = 0;
};

void FileSource::Fill() {
  if (eof_ || end_ - cur_ > kLineLimit + 1)
    return;
  int32_t rest = end_ - cur_;
  if (cur_ > 0 && rest > 0)
    std::memmove(buffer_.get(), buffer_.get() + cur_, static_cast<size_t>(rest));
  base_ += cur_;
  cur_ = 0;
  end_ = rest;
  while (end_ < kBufferSize) {
    int32_t n = KFILE_Read(handle_, buffer_.get() + end_, kBufferSize - end_);
    if (n <= 0) {
      eof_ = true;
      break;
    }
    end_ += n;
    if (end_ - cur_ > kLineLimit + 1)
      break;
  }
  if (KFILE_AtEnd(handle_))
    eof_ = true;
  std::memset(buffer_.get() + end_, '\n', kScanPad);
}

// The rest of an over-long line is skipped.
[[gnu::noinline]] void FileSource::SkipCutRest() {
  for (;;) {
    char *lf = static_cast<char *>(std::memchr(buffer_.get() + cur_, '\n', static_cast<size_t>(end_ - cur_)));
    if (lf) {
      cur_ = static_cast<int32_t>(lf - buffer_.get()) + 1;
      break;
    }
    cur_ = end_;
    if (eof_)
      break;
    Fill();
  }
  cut_ = false;
  Fill();
}

// NUL characters inside a line are reported (once for the line, at the first one, with the line itself as the
// message's excerpt) and assembled as blanks.
[[gnu::noinline]] void ReportNulCharacters(LineRecord *line, int32_t column) {
  const LineRecord *assembled = AssembledLine();
  SetAssembledLine(line);
  Position at = line->position;
  at.column = column;
  at.offset += column;
  ErrorAtLine("illegal character ('\\0')", at);
  SetAssembledLine(assembled);
  for (int32_t i = 0; i < line->length; ++i)
    if (line->text[i] == 0)
      line->text[i] = ' ';
}

LineRecord *FileSource::Next() {
  // else a whole line, with its carriage return, is in the buffer for sure
  if (!eof_ && end_ - cur_ <= kLineLimit + 1)
    Fill();
  if (cut_)
    SkipCutRest();
  if (cur_ >= end_)
    return nullptr;
  ++lineCounter_;
  char *start = buffer_.get() + cur_;
  // One scan finds the line's end and its first NUL character; a line end put after the read bytes stops
  // it (the buffer has room for it). A NUL is rare: the scan goes on behind it.
  char *stop = buffer_.get() + end_;
  *stop = '\n';
  const char *p = LineEndOrNul(start);
  const char *firstNul = nullptr;
  while (*p != '\n') {
    if (!firstNul)
      firstNul = p;
    p = LineEndOrNul(p + 1);
  }
  const char *lf = p < stop ? p : nullptr;
  int32_t length = static_cast<int32_t>(p - start);
  int32_t next = cur_ + length + (lf ? 1 : 0);
  // The carriage return of a CR LF line end is not one of the line's characters.
  if ((lf || eof_) && length > 0 && start[length - 1] == '\r')
    --length;
  if (length > kLineLimit) {
    length = kLineLimit;
    cut_ = true;
    next = cur_ + length;
  }
  Position pos;
  pos.file = name_;
  pos.offset = base_ + cur_;
  pos.line = lineCounter_;
  int32_t textLength = length;
  // The line is assembled where it stands in the buffer (the buffer has room for the zero after its end).
  LineRecord *line = ProduceInPlace(pos, start, textLength);
  cur_ = next;
  if (firstNul && firstNul - start < textLength)
    ReportNulCharacters(line, static_cast<int32_t>(firstNul - start));
  line->cut = cut_;
  if (skippedLinesDepth == 0)
    ReportCutLine(line);
  return line;
}

// The pushed-back line keeps its own copy.
class PushedBackLine : public LineSource {
public:
  LineRecord *Next() override { return nullptr; }
  LineRecord *Keep(LineRecord *line) {
    if (!line)
      return nullptr;
    LineRecord *kept = Produce(
        line->position, std::string_view(line->text, static_cast<size_t>(line->length)), line->sourceLine);
    kept->cut = line->cut;
    return kept;
  }
};

// Looks a path up by a view of it (no copy for the paths that are there).
struct PathHash {
  using is_transparent = void;
  size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
};

struct SourceState {
  int useCount = 0;
  std::vector<std::unique_ptr<LineSource>> stack;
  // Sources popped since the current line was dispatched: the line being assembled (the END line, the
  // call line of an ending macro) may still be theirs, so they are freed only when the next line starts.
  std::vector<std::unique_ptr<LineSource>> retired;
  PushedBackLine pushedBackCopy;
  LineRecord *pushedBack = nullptr;
  int32_t includeLevel = 0;
  // A file whose includes passed the nesting limit, and the lowest of its sources on the stack: while that
  // one is open, the file is not included again where it is open already.
  std::string overflowFile;
  const LineSource *overflowRoot = nullptr;
  std::vector<std::string> filesRead; // the found paths of the files opened, the main file first, once each
  std::unordered_set<std::string, PathHash, std::equal_to<>> filesSeen; // the same paths, to find one
  LineRecord *currentLine = nullptr;
  uint64_t dispatched = 0;
  FieldRecord fields;
};
SourceState g;

// The lowest source below the top of the stack that reads the same file as the top, or nullptr.
const LineSource *SameFileBelow() {
  const char *top = g.stack.back()->FileName();
  for (size_t i = 0; top && i + 1 < g.stack.size(); ++i)
    if (const char *name = g.stack[i]->FileName(); name && std::strcmp(name, top) == 0)
      return g.stack[i].get();
  return nullptr;
}

void IncludeCloseHook() {
  if (g.includeLevel > 0 && --g.includeLevel == 0)
    LeaveListingState(LIST_INCLUDED);
}

} // namespace

void SourceStart() {
  if (g.useCount++ > 0)
    return;
  g.stack.clear();
  g.pushedBack = nullptr;
  g.includeLevel = 0;
  g.overflowFile.clear();
  g.overflowRoot = nullptr;
  g.filesRead.clear();
  g.filesSeen.clear();
  g.currentLine = nullptr;
  g.dispatched = 0;
  g.fields = FieldRecord{};
}

void SourceStop() {
  if (g.useCount == 0 || --g.useCount > 0)
    return;
  while (!g.stack.empty())
    PopSource();
  ReleaseRetiredSources();
  g.pushedBack = nullptr;
  g.currentLine = nullptr;
}

int32_t PushSourceFile(const char *name, LineSource::CloseHook hook) {
  FileHandle *h = KFILE_OpenSource(name);
  if (!h)
    return -1;
  const char *stored = KMEM_CopyText(KMEM_MainPool(), KFILE_FoundPath(h));
  // A file included many times is one input to compare with the outputs (each look is a system call).
  if (g.filesSeen.find(std::string_view(stored)) == g.filesSeen.end()) {
    g.filesSeen.emplace(stored);
    g.filesRead.emplace_back(stored);
  }
  auto source = std::make_unique<FileSource>(h, stored);
  source->closeHook = hook;
  g.stack.push_back(std::move(source));
  return static_cast<int32_t>(g.stack.size());
}

int32_t PushSource(LineSource *source) {
  g.stack.emplace_back(source);
  return static_cast<int32_t>(g.stack.size());
}

bool PopSource() {
  if (g.stack.empty())
    return false;
  std::unique_ptr<LineSource> top = std::move(g.stack.back());
  g.stack.pop_back();
  top->Close();
  if (top.get() == g.overflowRoot) {
    g.overflowRoot = nullptr;
    g.overflowFile.clear();
  }
  if (top->closeHook)
    top->closeHook();
  g.retired.push_back(std::move(top));
  return true;
}

const std::vector<std::string> &SourceFilesRead() { return g.filesRead; }

void ReleaseRetiredSources() { g.retired.clear(); }

int32_t SourceDepth() { return static_cast<int32_t>(g.stack.size()); }
LineSource *TopSource() { return g.stack.empty() ? nullptr : g.stack.back().get(); }

namespace {

// NextLine, inline for the line loop.
inline LineRecord *NextSourceLine() {
  if (g.pushedBack) {
    LineRecord *r = g.pushedBack;
    g.pushedBack = nullptr;
    return r;
  }
  while (!g.stack.empty()) {
    if (LineRecord *r = g.stack.back()->Next())
      return r;
    PopSource();
    if (g.pushedBack) {
      LineRecord *r = g.pushedBack;
      g.pushedBack = nullptr;
      return r;
    }
  }
  return nullptr;
}

} // namespace

LineRecord *NextLine() { return NextSourceLine(); }

SkippedLines::SkippedLines() { ++skippedLinesDepth; }
SkippedLines::~SkippedLines() { --skippedLinesDepth; }

void PushBackLine(LineRecord *line) { g.pushedBack = g.pushedBackCopy.Keep(line); }

LineRecord *LineSource::Produce(const Position &position, std::string_view text, int32_t sourceLine) {
  if (text_.size() < text.size() + 1)
    text_.resize(std::max<size_t>(text.size() + 1, static_cast<size_t>(kLineLimit) + 1));
  if (!text.empty())
    std::memcpy(text_.data(), text.data(), text.size());
  text_[text.size()] = 0;
  line_.position = position;
  line_.length = static_cast<int32_t>(text.size());
  line_.capacity = static_cast<int32_t>(text_.size() - 1);
  line_.text = text_.data();
  line_.sourceLine = sourceLine;
  line_.cut = false;
  return &line_;
}

LineRecord *MakeLine(const Position &position, std::string_view text, KernelPool *pool) {
  if (!pool)
    pool = KMEM_MainPool();
  // The record and its text in one piece of the pool.
  size_t length = text.size();
  char *block = static_cast<char *>(KMEM_Alloc(pool, sizeof(LineRecord) + length + 1));
  auto *line = new (block) LineRecord{};
  line->position = position;
  line->length = static_cast<int32_t>(length);
  line->capacity = static_cast<int32_t>(length);
  line->text = block + sizeof(LineRecord);
  if (length)
    std::memcpy(line->text, text.data(), length);
  line->text[length] = 0;
  return line;
}

void DeleteInLine(LineRecord *line, int32_t at, int32_t count) {
  if (at < 0 || at >= line->length || count <= 0)
    return;
  if (at + count > line->length)
    count = line->length - at;
  std::memmove(line->text + at, line->text + at + count, static_cast<size_t>(line->length - at - count + 1));
  line->length -= count;
}

void InsertInLine(LineRecord *line, int32_t at, std::string_view text) {
  if (at < 0 || at > line->length || text.empty())
    return;
  int32_t add = static_cast<int32_t>(text.size());
  int32_t needed = line->length + add;
  if (needed > line->capacity) {
    int32_t capacity = needed + 64;
    char *fresh = static_cast<char *>(KMEM_Alloc(KMEM_MainPool(), static_cast<size_t>(capacity) + 1));
    std::memcpy(fresh, line->text, static_cast<size_t>(line->length + 1));
    line->text = fresh;
    line->capacity = capacity;
  }
  std::memmove(line->text + at + add, line->text + at, static_cast<size_t>(line->length - at + 1));
  std::memcpy(line->text + at, text.data(), text.size());
  line->length = needed;
  if (line->length > kLineLimit) {
    line->length = kLineLimit;
    line->text[kLineLimit] = 0;
  }
}

// ---- Fields ----

namespace {

void SetFieldError(FieldRecord &f, int32_t number, const char *from, const char *to) {
  f.state = 1;
  f.messageNumber = number;
  f.messageText = KMEM_CopyText(KMEM_MainPool(), std::string_view(from, static_cast<size_t>(to - from)));
}

// The text of a 1603 message: from `p` to the next blank, ",", ":" or ";" (included) or the end.
const char *OffendingEnd(const char *p) {
  while (*p && !IsBlank(*p) && *p != ',' && *p != ':' && *p != ';')
    ++p;
  return *p ? p + 1 : p;
}

// The operation from `p` to `q`, without its size suffix (".B") or a lone ".".
void SetOperation(FieldRecord &f, const char *p, const char *q) {
  f.state = 2;
  f.opStart = p;
  f.opEnd = q;
  if (q - p > 2 && q[-2] == '.') {
    f.sizeChar = q[-1];
    f.opEnd = q - 2;
  } else if (q[-1] == '.') {
    f.opEnd = q - 1;
  }
}

// Every form of line: labels in the first column or with a colon, comments and the field errors.
[[gnu::noinline]] void ParseAnyFields(const char *&cursor, const char *lineStart, FieldRecord &f) {
  f = FieldRecord{};
  const char *p = cursor;
  while (IsBlank(*p))
    ++p;
  if (StartClass(*p) != 2) {
    cursor = p;
    return;
  }
  bool afterLabel = false;
  if (p == lineStart) {
    const char *q = p;
    SkipIdentifier(q);
    f.hasLabel = true;
    f.labelStart = p;
    f.labelEnd = q;
    if (CompatibilityMode() ? *q != ':' : !(*q == 0 || IsBlank(*q) || *q == ':')) {
      SetFieldError(f, CompatibilityMode() ? 1601 : 1602, p, *q ? q + 1 : q);
      cursor = q;
      return;
    }
    if (*q == ':')
      ++q;
    p = q;
    afterLabel = true;
  }
  for (;;) {
    if (afterLabel) {
      while (IsBlank(*p))
        ++p;
      if (*p == '*') {
        SetFieldError(f, 1603, p, OffendingEnd(p));
        cursor = p;
        return;
      }
      if (StartClass(*p) != 2) {
        cursor = p;
        return;
      }
    }
    const char *q = p;
    SkipIdentifier(q);
    if (*q == ':' && !f.hasLabel) {
      f.hasLabel = true;
      f.labelStart = p;
      f.labelEnd = q;
      p = q + 1;
      afterLabel = true;
      continue;
    }
    if (!(*q == 0 || IsBlank(*q) || *q == ';')) {
      SetFieldError(f, 1603, p, OffendingEnd(p));
      cursor = q;
      return;
    }
    SetOperation(f, p, q);
    cursor = q;
    return;
  }
}

// ParseFields, inline for the line loop.
inline void ParseLineFields(const char *&cursor, const char *lineStart, FieldRecord &f) {
  // Most lines are blanks, an operation and its operand field: they need none of the rest.
  const char *p = cursor;
  while (IsBlank(*p))
    ++p;
  if (p != lineStart && StartClass(*p) == 2) {
    const char *q = p;
    SkipIdentifier(q);
    if (*q == 0 || IsBlank(*q) || *q == ';') {
      f = FieldRecord{};
      SetOperation(f, p, q);
      cursor = q;
      return;
    }
  }
  ParseAnyFields(cursor, lineStart, f);
}

} // namespace

void ParseFields(const char *&cursor, const char *lineStart, FieldRecord &f) {
  ParseLineFields(cursor, lineStart, f);
}

namespace {

// The location counter token for the "*" or "$" at `at`.
[[gnu::noinline]] void SetLocationToken(const char *at) {
  SetCurrentToken(TOK_LOCATION, at, at + 1);
  LexSetCursor(at + 1);
}

// Reads the first token of the operand field at `cursor`, with the lexer on the line already.
void ScanOperandField(const char *cursor) {
  SetScanStopped(false);
  SetBlankSkipping(true);
  while (IsBlank(*cursor))
    ++cursor;
  LexSetCursor(cursor);
  bool location = *cursor == '*';
  if (*cursor == '$') {
    // "$" alone (no digits follow: before a blank, the end, a sign or a comma) is the location counter.
    signed char next = static_cast<signed char>(cursor[1]);
    location = next < '!' || next == '+' || next == '-' || next == ',';
  }
  if (location)
    SetLocationToken(cursor);
  else
    ScanToken();
}

} // namespace

void StartOperand(LineRecord *line, const char *cursor) {
  g.currentLine = line;
  SetAssembledLine(line);
  while (IsBlank(*cursor))
    ++cursor;
  LexSetLine(line, cursor);
  ScanOperandField(cursor);
}

LineRecord *CurrentLine() { return g.currentLine; }
uint64_t DispatchedLines() { return g.dispatched; }
const FieldRecord &CurrentFields() { return g.fields; }

void DefineLineLabel(LineRecord *line, const FieldRecord &fields) {
  if (!fields.hasLabel)
    return;
  LabelEntry *label = DefineLabel(LBL_CODE, fields.Label(), line->position);
  if (label)
    AddPendingLabel(label);
}

void BeginInstructionLine(LineRecord *line, const FieldRecord &fields) {
  EndOffsetMode();
  if (fields.hasLabel)
    DefineLabel(LBL_CODE, fields.Label(), line->position);
  ListLine(line, false);
}

namespace {

void DispatchLine(LineRecord *line) {
  const char *cursor = line->text;
  FieldRecord &f = g.fields;
  g.currentLine = line;
  ++g.dispatched;
  SetAssembledLine(line);
  LexSetLine(line, cursor); // the lexer stays on the line until its operand field is read
  if (!g.retired.empty())
    ReleaseRetiredSources();
  ParseLineFields(cursor, line->text, f);
  if (f.state == 1)
    ReportNumbered(f.messageNumber, line->position, f.messageText);
  if (f.state != 2) {
    DefineLineLabel(line, f);
    ListLine(line, false);
    return;
  }
  // The operation stands as the token before the operand field: a message about the first operand token
  // (an unknown instruction, say) then points at the operation of this line.
  SetCurrentToken(TOK_IDENT, f.opStart, f.opEnd);
  KeywordEntry *k = LookupKeyword(f.Operation());
  switch (k ? k->header.kind : 0) {
  case KW_INSTRUCTION:
    ScanOperandField(cursor);
    if (auto encode = Target().encodeInstruction)
      encode(line, f, k);
    break;
  case KW_DIRECTIVE:
    ScanOperandField(cursor);
    ProcessDirective(k->code, line, f);
    break;
  case KW_MACRO:
    DefineLineLabel(line, f);
    MacroCallLine(k->macro, line, f, cursor);
    break;
  case KW_RESERVED:
    ScanOperandField(cursor);
    if (k->code == TOK_PAGE_WORD) {
      ProcessDirective(DIR_PAGE, line, f);
    } else {
      ReportNumberedAtToken(1502);
      ListLine(line, false);
    }
    break;
  default:
    ScanOperandField(cursor);
    // The word is named: a Pindar instruction given to the Sabik assembler, or one of another family, looks
    // right to whoever wrote it.
    ReportNumberedAtToken(Target().msgNotAnInstruction, std::string(f.Operation()).c_str());
    ListLine(line, false);
    break;
  }
  ClearPendingLabels();
}

} // namespace

void AssembleFile(const char *path) {
  TitleLines(HeaderChoice());
  ClearPendingLabels();
  // Past the error limit (the must-stop of the message module) the rest of the source is not read: its
  // messages would not be printed, and a source that expands without end runs no longer.
  while (LineRecord *line = NextSourceLine()) {
    DispatchLine(line);
    if (MSG_MustStop())
      break;
  }
  g.currentLine = nullptr;
  SetAssembledLine(nullptr);
  LexSetLine(nullptr, "");
  ReleaseRetiredSources();
  ReportOpenConditional();
  if (ErrorFlag())
    return;
  ReportUndefinedLabels();
  if (ErrorFlag() || !OutputsSpareInputs(path))
    return;
  WriteDebugListing(path);
  if (Target().startCodeGeneration)
    Target().startCodeGeneration(path);
  else
    GenerateCode(path);
  SettleDebugListing(!ErrorFlag());
  WriteListing(path);
}

void IncludeDirective() {
  const Token &t = CurrentToken();
  std::string name;
  if (t.kind == TOK_STRING)
    name = StringBuffer();
  else if (t.kind == TOK_IDENT)
    name = std::string(TokenText(t));
  else {
    ReportNumberedAtToken(2308);
    return;
  }
  int32_t depth = PushSourceFile(name.c_str(), IncludeCloseHook);
  if (depth < 0) {
    // Named with the reason: a name that is there but is a folder or a FIFO is no missing file.
    std::string why = FILE_WhyNotReadable(name);
    if (why == "no such file")
      why = "no such file here nor along GENPATH; check the name, or add its folder to GENPATH";
    else
      why = (why.empty() ? "it could not be opened" : why) + "; INCLUDE takes a plain source file";
    ReportNumberedAtToken(2309, name.c_str(), why.c_str());
    return;
  }
  ++g.includeLevel;
  EnterListingState(LIST_INCLUDED);
  // The 50th nested include is read, the 51st is not. Once a file's includes have overflowed, it includes
  // itself without end: while the first of its nest is open it is not read again where it is open already
  // (else a file including itself twice would be read 2^50 times); other files, and the same file once its
  // nest is closed, are included as ever.
  const char *file = TopSource()->FileName();
  bool again = g.overflowRoot && file && g.overflowFile == file && SameFileBelow();
  if (g.includeLevel > kIncludeNestingLimit || again) {
    if (!g.overflowRoot) {
      g.overflowRoot = SameFileBelow();
      if (g.overflowRoot)
        g.overflowFile = file;
    }
    ReportNumberedAtToken(2313);
    PopSource();
    return;
  }
  ScanToken();
  if (CurrentToken().kind != TOK_END)
    ReportNumberedAtToken(2325);
}

int32_t IncludeLevel() { return g.includeLevel; }
