// State and helpers shared by the files of the parameter-file parser. Not part of the linker's interface.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "prm.h"
#include "scanner.h"

// The parser's limits.
inline constexpr int32_t PRM_MAX_INCLUDE_DEPTH = 6;    // files stacked under the current one
inline constexpr size_t PRM_MAX_NAME_LENGTH = 1022;    // characters of a file or object name
inline constexpr size_t PRM_MAX_SPECS_PER_LINE = 1024; // object specifications in one OBJECT_ALLOCATION line

struct PrmIncludeEntry {
  int32_t fileIndex = -1;
  std::unique_ptr<Scanner> scanner;
};

// A command of the file that the count checks count, and where its keyword stands.
struct PrmCommandRead {
  int32_t token = 0;
  PrmWhere where;
};

struct PrmParseState {
  int32_t fileIndex = -1; // of the file that the current scanner reads, in filesRead
  std::unique_ptr<Scanner> scanner;
  PrmWhere currentEnd;  // just behind the current token or name
  PrmWhere previousEnd; // just behind the token or name before it
  PrmWhere nameStart;   // of the last name that PRM_ReadName read
  int32_t token = TK_EOF;
  bool error = false;
  int32_t counts[TK_COUNT] = {};
  std::vector<PrmIncludeEntry> includes;
  std::vector<std::string> filesRead;       // the parameter file and every file it included
  std::vector<PrmCommandRead> commandsRead; // in the order read
  // The list of names being read that its END closes (NAMES, ENTRIES, OVERLAP_GROUP), and where it began.
  const char *openList = nullptr;
  PrmWhere openListStart;
  // The name operand being read (INIT's function, INCLUDE's file), which the end of the input or a command on
  // a later line leaves out.
  const char *nameOperand = nullptr;
  PrmWhere nameOperandCommandEnd; // the end of what was read before it
};

PrmParseState &PrmState();

// The next token of the parse: comments are skipped, INCLUDE includes the file named after it, and the end
// of an included file continues in the including one. The token becomes the current token.
int32_t PRM_NextToken();
// Reads a file or object name character by character. Answers -1 when no name was read (a message has been
// reported), else 0 or the suffix '+' or '-' (with allowSuffix). The current token tells how the name
// ended: TK_IDENT at a blank, control character or comment, TK_SEMICOLON or TK_GREATER (the token read after
// it), TK_COLON, or TK_EOF at the end of the input.
int32_t PRM_ReadName(std::string &name, bool allowSuffix);
// Reads tokens until one of the given set or the end of the input.
void PRM_SkipTo(std::initializer_list<int32_t> tokens);

inline int32_t PrmToken() { return PrmState().token; }
// The text of the current identifier token.
const std::string &PrmIdent();
// The value of the current number token.
uint32_t PrmNumber();
// Where the current token stands.
PrmWhere PrmHere();
// Where the last name read by PRM_ReadName began.
inline const PrmWhere &PrmNameStart() { return PrmState().nameStart; }

// Reports a message at the current token of the current file; answers the report's answer.
int32_t PrmReport(int32_t number, ...);
// Reports and fails the parse.
void PrmReportFail(int32_t number, ...);
// Reports and fails the parse when the report answers nonzero.
void PrmReportChecked(int32_t number, ...);
// As PrmReportChecked, but only while no error is recorded.
void PrmReportOnce(int32_t number, ...);
inline void PrmFail() { PrmState().error = true; }
inline bool PrmFailed() { return PrmState().error; }
// "%s expected" (1004) with the text; fails the parse.
void PrmExpected(const char *what);
// The same for a separator that ends the text before the current token (';', ','): when that text ends on
// an earlier line, the separator is missing there, and the message names that line.
void PrmExpectedAfter(const char *what);

// While one lives, the names read belong to a list that its END closes (NAMES, ENTRIES, OVERLAP_GROUP): the
// end of the input where a name belongs is told as that END missing.
class PrmOpenList {
public:
  explicit PrmOpenList(const char *list);
  ~PrmOpenList();
  PrmOpenList(const PrmOpenList &) = delete;
  PrmOpenList &operator=(const PrmOpenList &) = delete;
};
// The open list's END is missing: it ran into the command (empty: into the end of the input). Told behind the
// list's last name, with the line the list began on.
void PrmListEndMissing(const std::string &command);
// Whether a name read in the open list is a command word, the list having run into the next command for
// want of its END: then told so (1004, behind the list's last name), the command made the current token.
bool PrmListRanIntoCommand(const std::string &name);

// An operand within a command (a segment's qualifier or addresses), which a line break before it may leave
// out: what stands on a later line or in another file instead is told behind the token before it.
void PrmOperandExpected(const char *what);

// While one lives, a name read is the operand `what` of a command: the end of the input where it belongs is
// told as `what` missing behind the command.
class PrmNameOperand {
public:
  explicit PrmNameOperand(const char *what);
  ~PrmNameOperand();
  PrmNameOperand(const PrmNameOperand &) = delete;
  PrmNameOperand &operator=(const PrmNameOperand &) = delete;

private:
  // An INCLUDE's name read inside another command's operand.
  const char *outer_;
  PrmWhere outerCommandEnd_;
};
// Whether the name read for the operand is a command word on a later line than the command: the operand was
// left out at the end of its line, and is told so there (1004), the command made the current token.
bool PrmOperandRanIntoCommand(const std::string &name);

// Readers shared by the commands; each answers false after a reported error.
bool PrmReadSizeRange(uint32_t &minimum, uint32_t &maximum);
// After FILL: the pattern bytes (the token after them is current).
void PrmReadFill(std::vector<uint8_t> &fill);
// A segment definition from its qualifier (current token) to the token after ALIGN and FILL.
bool PrmReadSegmentDefinition(PrmSegment &segment);
// An identifier or "." and an identifier at the current token (the last one stays current).
bool PrmReadSectionName(std::string &name);
// Appends a file to the NAMES list unless an entry equals it without regard to case.
void PrmAddNamesEntry(const std::string &name, const PrmWhere &where);

// Commands of the parameter language; each starts with its keyword as the current token and leaves the
// token after the command current.
void PrmCommandLink();
void PrmCommandNames();
void PrmCommandSegments();
void PrmCommandPlacement();
void PrmCommandObjectAllocation();
void PrmCommandEntries();
void PrmCommandOverlapGroup();
void PrmCommandLayout();
void PrmCommandMapfile();
void PrmCommandStackSize();
void PrmCommandStackTop();
void PrmCommandVector();
void PrmCommandInit();
void PrmCommandMain();
void PrmCommandStartData();
void PrmCommandPrestart();
void PrmCommandHexfile();
void PrmCommandHasBankedData();
