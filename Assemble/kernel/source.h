// Source line reader: the stack of line sources (files, included files, macro expansions), the cutting of
// a line into label, operation and operand fields, and the line loop that dispatches every line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asmtypes.h"

inline constexpr int32_t kLineLimit = 1024;
// The error for a line longer than kLineLimit (its first kLineLimit characters are read), reported as A2338.
inline constexpr const char kLineTooLong[] =
    "Line too long: more than 1024 characters (a long DC list goes on several DC lines)";
inline constexpr int32_t kSourceDepthLimit = 50;
// Nested includes (A2313 "Nesting of include files exceeds 50" above).
inline constexpr int32_t kIncludeNestingLimit = 50;
// Nested macro calls (A2338 "Nesting of macro calls exceeds 50").
inline constexpr int32_t kMacroNestingLimit = 50;

// While one lives, the lines read are skipped, not assembled (after END, in a false conditional block):
// nothing is made of them, so a line longer than kLineLimit is no fault there. A line read so that is
// assembled all the same (the line that ends the skip) is told with ReportCutLine.
class SkippedLines {
public:
  SkippedLines();
  ~SkippedLines();
  SkippedLines(const SkippedLines &) = delete;
  SkippedLines &operator=(const SkippedLines &) = delete;
};

// A source of lines on the source stack.
//
// A source hands out its lines in one line record of its own, valid until it gives the next line: the line
// loop keeps nothing of a line once it is assembled (the listing file, when wanted, keeps copies).
class LineSource {
public:
  using CloseHook = void (*)();
  virtual ~LineSource() = default;
  // The next line, or nullptr when the source is exhausted.
  virtual LineRecord *Next() = 0;
  // Called when the source is popped.
  virtual void Close() {}
  // The path of the file read, or nullptr for a source that reads no file.
  virtual const char *FileName() const { return nullptr; }
  CloseHook closeHook = nullptr;

protected:
  // The source's line record filled with a copy of the text.
  LineRecord *Produce(const Position &position, std::string_view text, int32_t sourceLine = 0);
  // The source's line record on text that the source keeps in place until its next line (the character
  // after the text becomes its terminating zero).
  LineRecord *ProduceInPlace(const Position &position, char *text, int32_t length) {
    text[length] = 0;
    line_.position = position;
    line_.length = length;
    line_.capacity = length;
    line_.cut = false;
    line_.text = text;
    line_.sourceLine = 0;
    return &line_;
  }

private:
  LineRecord line_;
  std::vector<char> text_;
};

void SourceStart();
void SourceStop();

// Opens a file on the source stack; answers the new depth, or -1 when it cannot be opened.
int32_t PushSourceFile(const char *name, LineSource::CloseHook hook);
// Pushes a source made by another module (macro calls); answers the new depth.
int32_t PushSource(LineSource *source);
// Pops the top source and calls its close entry and hook; answers whether a source was popped.
bool PopSource();
// The found paths of every file opened as a source in this assembly (the main file and its includes),
// each once.
const std::vector<std::string> &SourceFilesRead();
// Frees the sources popped so far; their lines must no longer be in use.
void ReleaseRetiredSources();
int32_t SourceDepth();
LineSource *TopSource();
// The pushed-back line first, else the next line of the top source (popping exhausted sources).
LineRecord *NextLine();
// Reports a line that was cut (A2338), once, where it was read under SkippedLines and is assembled after all.
void ReportCutLine(const LineRecord *line);
// Hands a line back to the loop (a copy is kept, so the line's source may move on or end).
void PushBackLine(LineRecord *line);

// A line record with a copy of the text, from a pool (the kernel's main pool when none is given); it lives
// as long as the pool.
LineRecord *MakeLine(const Position &position, std::string_view text, KernelPool *pool = nullptr);
// Removes `count` characters at `at`; inserts a span at `at` (growing the text; cut at the line limit).
void DeleteInLine(LineRecord *line, int32_t at, int32_t count);
void InsertInLine(LineRecord *line, int32_t at, std::string_view text);

// The fields of a line.
struct FieldRecord {
  bool hasLabel = false;
  const char *labelStart = nullptr;
  const char *labelEnd = nullptr;
  int state = 0; // 0 no operation, 1 error, 2 operation present
  const char *opStart = nullptr;
  const char *opEnd = nullptr;
  char sizeChar = 0;
  int32_t messageNumber = 0;
  const char *messageText = nullptr;
  std::string_view Label() const { return {labelStart, static_cast<size_t>(labelEnd - labelStart)}; }
  std::string_view Operation() const { return {opStart, static_cast<size_t>(opEnd - opStart)}; }
};

// Fills the field record from the line text; the cursor moves behind the operation.
void ParseFields(const char *&cursor, const char *lineStart, FieldRecord &fields);
// Positions the lexer at the operand field of the line and reads its first token.
void StartOperand(LineRecord *line, const char *cursor);
// The line being assembled and its fields (valid while a line is dispatched).
LineRecord *CurrentLine();
// Counts the lines dispatched in the assembly: the number of the one being assembled (its record may be the
// same memory as the one before).
uint64_t DispatchedLines();
const FieldRecord &CurrentFields();

// Defines the line's label as a code label at the current location and keeps it as a pending label.
void DefineLineLabel(LineRecord *line, const FieldRecord &fields);

// The common start of an instruction line, for the target layers: ends offset mode, defines the line's
// label as a code label at the location and records the line for the listing.
void BeginInstructionLine(LineRecord *line, const FieldRecord &fields);

// The line loop over the file already on the source stack.
void AssembleFile(const char *path);

// The INCLUDE directive (the operand's first token is current).
void IncludeDirective();
// The include counter (files included and not yet finished).
int32_t IncludeLevel();
