// The parameter-file parser's frame: the results, opening the file and included files, the name reader,
// the command loop and the checks after it, the option handler, and the commands LINK, NAMES, SEGMENTS
// (and SECTIONS) and PLACEMENT.
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "COMMON/environment.h"
#include "COMMON/files.h"
#include "COMMON/messages.h"
#include "COMMON/msgout.h"
#include "COMMON/ui.h"
#include "messages.h"
#include "prm_internal.h"
#include "processor.h"
#include "sections.h"

namespace {

PrmResults results;
// The NAMES entries by their names in lower case: a list of a thousand objects is checked name by name.
std::unordered_map<std::string, size_t> g_namesIndex;
size_t g_namesIndexed = 0;
// The named segments by their names, each the first of its name in the segment list: a file of thousands of
// segments looks every new name up.
std::unordered_map<std::string, PrmSegment *> g_segmentsByName;
PrmOptions options;
PrmParseState state;

// Option ids handled here.
constexpr int32_t kOptionOutput = 10001; // -O
constexpr int32_t kOptionMap = 10002;    // -M
constexpr int32_t kOptionEntry = 10003;  // -E

const std::string kEmpty;

bool IsCommandToken(int32_t token);

bool IsBlankOrControl(int32_t c) { return c <= 32 || c == 127; }

std::string Folded(const std::string &text) {
  std::string folded = text;
  for (char &c : folded)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// Reads a whole file opened by the file services; the file is closed.
std::string ReadWhole(std::FILE *file) {
  std::string text;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, got);
  FILE_CloseQuiet(file);
  return text;
}

// Tells the message output which file the following messages are about (a context without text of its own).
void Announce(const std::string &fullPath, const char *role) {
  UI_BeginMessage(-1, MSG_KIND_PLAIN, fullPath.c_str(), 0, 0, 0, role);
  UI_EndMessage();
}

int32_t ReportAtV(const PrmWhere &where, int32_t number, va_list args) {
  // After a fatal message the parse is over: nothing is said of the input left unread.
  if (MSG_MustStop())
    return 1;
  return LINK_MessageAtV(where, number, args);
}

int32_t ReportV(int32_t number, va_list args) { return ReportAtV(PrmHere(), number, args); }

// Lexical messages and the name-table limit, reported at the scanner's token.
void LexicalReport(int32_t number, const Scanner &scanner) {
  PrmWhere where{state.fileIndex, scanner.tokenLine, scanner.tokenColumn, scanner.tokenOffset};
  if (number == SCAN_REPORT_NAMES_FULL) {
    LINK_MessageAt(where, LMSG_CANT_PROCEED, "too many names in the link parameter file (at most 32768)");
    PrmFail();
    return;
  }
  if (state.error)
    return;
  if (LINK_MessageAt(where, number))
    PrmFail();
}

// The place just behind what the scanner has read.
PrmWhere ReadEnd(const Scanner &scanner) {
  const ScanPosition &at = scanner.position;
  return {state.fileIndex, at.line, at.column, static_cast<int32_t>(at.index)};
}

// A token or name begins: the one before it ends where the last one read did.
void BeginRead() { state.previousEnd = state.currentEnd; }

void PopInclude() {
  PrmIncludeEntry &top = state.includes.back();
  state.fileIndex = top.fileIndex;
  state.scanner = std::move(top.scanner);
  state.includes.pop_back();
}

// Skips a block comment whose "/*" has been read.
void SkipBlockComment() {
  Scanner &scanner = *state.scanner;
  int32_t previous = 0;
  for (;;) {
    int32_t c = SCAN_GetChar(scanner);
    if (c < 0) {
      SCAN_UngetChar(scanner);
      LexicalReport(SCAN_MSG_COMMENT_NOT_CLOSED, scanner);
      return;
    }
    if (previous == '*' && c == '/')
      return;
    previous = c;
  }
}

// Skips to the end of the line (the line end is read).
void SkipLine() {
  Scanner &scanner = *state.scanner;
  for (;;) {
    int32_t c = SCAN_GetChar(scanner);
    if (c < 0) {
      SCAN_UngetChar(scanner);
      return;
    }
    if (c == '\n')
      return;
  }
}

// Opens a file named by INCLUDE and makes it the current file.
void OpenInclude(const std::string &name) {
  std::string fullPath;
  std::FILE *file = FILE_FindKind(name.c_str(), fullPath, FILE_KIND_PARAMETER);
  if (!file) {
    // A name that is there but is no plain file (a folder, a FIFO, a device) or may not be read is not
    // missing: it is told with its reason.
    std::string why = FILE_WhyNotReadable(name);
    if (why.empty() || why == "no such file")
      PrmReportChecked(LMSG_INCLUDE_NOT_FOUND, name.c_str());
    else
      PrmReportChecked(LMSG_INCLUDE_NOT_READABLE, name.c_str(), why.c_str());
    return;
  }
  if (static_cast<int32_t>(state.includes.size()) >= PRM_MAX_INCLUDE_DEPTH) {
    FILE_CloseQuiet(file);
    PrmReportChecked(LMSG_INCLUDE_TOO_DEEP);
    return;
  }
  std::string text = ReadWhole(file);
  state.includes.push_back({state.fileIndex, std::move(state.scanner)});
  state.fileIndex = static_cast<int32_t>(state.filesRead.size());
  state.filesRead.push_back(fullPath);
  state.scanner = SCAN_Create(std::move(text));
  Announce(fullPath, "included prm file");
}

// INCLUDE has been read: the name of the file follows.
void IncludeFile() {
  std::string name;
  PrmNameOperand operand("Include file name");
  if (PRM_ReadName(name, false) < 0 || PrmOperandRanIntoCommand(name))
    return;
  OpenInclude(name);
}

int32_t ReadQuotedName(std::string &name, bool allowSuffix) {
  Scanner &scanner = *state.scanner;
  std::string text;
  bool tooLong = false;
  for (;;) {
    int32_t c = SCAN_GetChar(scanner);
    if (c < 0) {
      SCAN_UngetChar(scanner);
      PrmReportChecked(LMSG_UNEXPECTED_END);
      state.token = TK_EOF;
      return -1;
    }
    if (c == '"')
      break;
    if (text.size() >= PRM_MAX_NAME_LENGTH)
      tooLong = true;
    else
      text.push_back(static_cast<char>(c));
  }
  state.token = TK_IDENT;
  state.currentEnd = ReadEnd(scanner);
  if (tooLong) {
    PrmReportChecked(LMSG_FILENAME_TOO_LONG);
    return -1;
  }
  int32_t suffix = 0;
  int32_t next = SCAN_PeekChar(scanner);
  if (allowSuffix && (next == '+' || next == '-')) {
    SCAN_GetChar(scanner);
    suffix = next;
  } else if (next >= 0 && !IsBlankOrControl(next)) {
    PrmReportChecked(LMSG_ILLEGAL_FILENAME);
  }
  name = std::move(text);
  return suffix;
}

} // namespace

PrmResults &PRM_Results() { return results; }
const PrmOptions &PRM_Options() { return options; }
PrmParseState &PrmState() { return state; }

const std::vector<std::string> &PRM_FilesRead() { return state.filesRead; }

const std::string &PRM_FileOf(const PrmWhere &where) {
  if (where.file < 0 || static_cast<size_t>(where.file) >= state.filesRead.size())
    return kEmpty;
  return state.filesRead[static_cast<size_t>(where.file)];
}

void PRM_ClearResults() {
  results = PrmResults();
  g_namesIndex.clear();
  g_namesIndexed = 0;
  g_segmentsByName.clear();
}

void PRM_Init() {
  PRM_ClearResults();
  state = PrmParseState();
}

void PRM_Exit() {
  PRM_ClearResults();
  state = PrmParseState();
}

const std::string &PrmIdent() { return state.scanner ? SCAN_NameText(state.scanner->nameIndex) : kEmpty; }

uint32_t PrmNumber() { return state.scanner ? state.scanner->value : 0; }

PrmWhere PrmHere() {
  const Scanner *scanner = state.scanner.get();
  if (!scanner)
    return {state.fileIndex, 0, 0, -1};
  return {state.fileIndex, scanner->tokenLine, scanner->tokenColumn, scanner->tokenOffset};
}

int32_t PrmReport(int32_t number, ...) {
  va_list args;
  va_start(args, number);
  int32_t answer = ReportV(number, args);
  va_end(args);
  return answer;
}

void PrmReportFail(int32_t number, ...) {
  va_list args;
  va_start(args, number);
  ReportV(number, args);
  va_end(args);
  PrmFail();
}

void PrmReportChecked(int32_t number, ...) {
  va_list args;
  va_start(args, number);
  if (ReportV(number, args))
    PrmFail();
  va_end(args);
}

void PrmReportOnce(int32_t number, ...) {
  if (state.error)
    return;
  va_list args;
  va_start(args, number);
  if (ReportV(number, args))
    PrmFail();
  va_end(args);
}

namespace {

// A number in the assemblers' form ($10FF) where the parameter file wants one of its own (0x10FF): told with
// the number as it is written here; false for any other token.
bool ExpectedInsteadOfAssemblerNumber(const char *what) {
  const Scanner *scanner = state.scanner.get();
  if (!scanner || static_cast<size_t>(scanner->tokenOffset) >= scanner->text.size() ||
      scanner->text[static_cast<size_t>(scanner->tokenOffset)] != '$')
    return false;
  size_t from = static_cast<size_t>(scanner->tokenOffset) + 1, to = from;
  while (to < scanner->text.size() && std::isxdigit(static_cast<unsigned char>(scanner->text[to])))
    ++to;
  if (to == from)
    return false;
  std::string digits = scanner->text.substr(from, to - from);
  std::string text = std::string(what) + " 0x" + digits + " (not $" + digits + ", the assemblers' form)";
  PrmReportFail(LMSG_EXPECTED, text.c_str());
  return true;
}

} // namespace

void PrmExpected(const char *what) {
  // An operand left out at the end of its line (STACKTOP, VECTOR 0, ... OFFSET): what follows is the next
  // command, the end of a block or of the input, on a later line or in another file, and the mistake lies
  // behind what was read before it.
  if (state.token == TK_EOF || state.token == TK_END || IsCommandToken(state.token)) {
    PrmExpectedAfter(what);
    return;
  }
  if (!ExpectedInsteadOfAssemblerNumber(what))
    PrmReportFail(LMSG_EXPECTED, what);
}

void PrmOperandExpected(const char *what) {
  if (!ExpectedInsteadOfAssemblerNumber(what))
    PrmExpectedAfter(what);
}

void PrmExpectedAfter(const char *what) {
  PrmWhere here = PrmHere();
  const PrmWhere &before = state.previousEnd;
  bool earlierLine = before.Known() && (before.file != here.file || before.line < here.line);
  if (!MSG_MustStop())
    LINK_MessageAt(earlierLine ? before : here, LMSG_EXPECTED, what);
  PrmFail();
}

void PrmListEndMissing(const std::string &command) {
  const PrmWhere &start = state.openListStart;
  std::string what =
      STR_Printf("The END of the %s list of line %d", state.openList, static_cast<int>(start.line));
  if (start.file != state.fileIndex)
    what += " of " + std::filesystem::path(PRM_FileOf(start)).filename().string();
  what += command.empty() ? " (the input ends)" : " (" + command + " is a command)";
  PrmExpectedAfter(what.c_str());
}

PrmOpenList::PrmOpenList(const char *list) {
  state.openList = list;
  state.openListStart = PrmHere();
}

PrmOpenList::~PrmOpenList() { state.openList = nullptr; }

PrmNameOperand::PrmNameOperand(const char *what)
    : outer_(state.nameOperand), outerCommandEnd_(state.nameOperandCommandEnd) {
  state.nameOperand = what;
  state.nameOperandCommandEnd = state.currentEnd;
}

PrmNameOperand::~PrmNameOperand() {
  state.nameOperand = outer_;
  state.nameOperandCommandEnd = outerCommandEnd_;
}

bool PrmOperandRanIntoCommand(const std::string &name) {
  const PrmWhere &command = state.nameOperandCommandEnd, &start = state.nameStart;
  bool laterLine = command.Known() && (command.file != start.file || command.line < start.line);
  int32_t token = SCAN_KeywordToken(name);
  if (!state.nameOperand || !laterLine || (!IsCommandToken(token) && token != TK_INCLUDE))
    return false;
  // The name may have been read with the token after it: the mistake lies behind the command.
  state.previousEnd = command;
  PrmExpectedAfter(state.nameOperand);
  state.token = token;
  return true;
}

bool PrmListRanIntoCommand(const std::string &name) {
  int32_t token = SCAN_KeywordToken(name);
  if (!state.openList || !IsCommandToken(token))
    return false;
  PrmListEndMissing(name);
  state.token = token;
  return true;
}

int32_t PRM_NextToken() {
  // A fatal message ends the run at once: the rest of the input is not read (a name that the full name table
  // refused would be looked up again and again, in vain).
  if (MSG_MustStop()) {
    state.token = TK_EOF;
    return TK_EOF;
  }
  BeginRead();
  for (;;) {
    int32_t token = SCAN_NextToken(*state.scanner);
    if (token == TK_COMMENT_OPEN) {
      SkipBlockComment();
      continue;
    }
    if (token == TK_LINE_COMMENT) {
      SkipLine();
      continue;
    }
    if (token == TK_EOF && !state.includes.empty()) {
      PopInclude();
      continue;
    }
    if (token == TK_INCLUDE) {
      // The file's name is read behind the INCLUDE (a name left out is told at its line); the token after it
      // still follows what was read before the INCLUDE.
      PrmWhere before = state.previousEnd, current = state.currentEnd;
      state.currentEnd = ReadEnd(*state.scanner);
      IncludeFile();
      state.previousEnd = before;
      state.currentEnd = current;
      continue;
    }
    state.token = token;
    state.currentEnd = ReadEnd(*state.scanner);
    return token;
  }
}

int32_t PRM_ReadName(std::string &name, bool allowSuffix) {
  name.clear();
  if (MSG_MustStop()) {
    state.token = TK_EOF;
    return -1;
  }
  BeginRead();
  for (;;) {
    Scanner *scanner = state.scanner.get();
    int32_t c;
    // Characters that are no letters, digits or punctuation come before a name.
    for (;;) {
      c = SCAN_GetChar(*scanner);
      if (c < 0) {
        SCAN_UngetChar(*scanner);
        if (!state.includes.empty()) {
          PopInclude();
          scanner = state.scanner.get();
          continue;
        }
        SCAN_MarkToken(*scanner);
        state.token = TK_EOF;
        // After an error (an unclosed comment ran to the end) the end of the input is no news.
        if (state.openList && !state.error)
          PrmListEndMissing("");
        else if (state.nameOperand && !state.error)
          PrmExpectedAfter(state.nameOperand);
        else
          PrmReportOnce(LMSG_UNEXPECTED_END);
        return -1;
      }
      if (!IsBlankOrControl(c))
        break;
    }
    if (c == '/') {
      int32_t next = SCAN_PeekChar(*scanner);
      if (next == '/') {
        SkipLine();
        continue;
      }
      if (next == '*') {
        SCAN_GetChar(*scanner);
        SkipBlockComment();
        continue;
      }
    }
    SCAN_UngetChar(*scanner);
    SCAN_MarkToken(*scanner);
    state.nameStart = PrmHere();
    SCAN_GetChar(*scanner);
    if (c == '"')
      return ReadQuotedName(name, allowSuffix);

    std::string text;
    bool tooLong = false;
    bool readNext = false; // the name ended before ';' or '>': the token there becomes current
    int32_t ending = TK_IDENT;
    PrmWhere end = ReadEnd(*scanner); // behind the name's last character
    for (;; c = SCAN_GetChar(*scanner)) {
      if (c < 0) {
        SCAN_UngetChar(*scanner);
        // A name ends with its file; the end of an included file is not the end of the input.
        ending = state.includes.empty() ? TK_EOF : TK_IDENT;
        break;
      }
      if (IsBlankOrControl(c))
        break;
      if (c == ';' || c == '>') {
        SCAN_UngetChar(*scanner);
        readNext = true;
        break;
      }
      if (c == ':') {
        if (SCAN_PeekChar(*scanner) != '\\') {
          ending = TK_COLON;
          end = ReadEnd(*scanner);
          break;
        }
      } else if (c == '/') {
        // "//" and "/*" start comments; any other '/' separates directories.
        int32_t next = SCAN_PeekChar(*scanner);
        if (next == '/') {
          SkipLine();
          break;
        }
        if (next == '*') {
          SCAN_GetChar(*scanner);
          SkipBlockComment();
          break;
        }
      }
      if (text.size() >= PRM_MAX_NAME_LENGTH)
        tooLong = true;
      else
        text.push_back(static_cast<char>(c));
      end = ReadEnd(*scanner);
    }
    state.currentEnd = end;
    if (tooLong) {
      PrmReportChecked(LMSG_FILENAME_TOO_LONG);
      if (readNext)
        PRM_NextToken();
      else
        state.token = ending;
      return -1;
    }
    if (text == "INCLUDE" && ending == TK_IDENT && !readNext) {
      IncludeFile();
      continue;
    }
    if (readNext)
      PRM_NextToken();
    else
      state.token = ending;
    int32_t suffix = 0;
    if (allowSuffix && !text.empty() && (text.back() == '+' || text.back() == '-')) {
      suffix = text.back();
      text.pop_back();
    }
    name = std::move(text);
    return suffix;
  }
}

void PRM_SkipTo(std::initializer_list<int32_t> tokens) {
  while (state.token != TK_EOF && std::find(tokens.begin(), tokens.end(), state.token) == tokens.end())
    PRM_NextToken();
}

PrmSegment *PRM_FindSegment(const std::string &name) {
  auto found = g_segmentsByName.find(name);
  return found == g_segmentsByName.end() ? nullptr : found->second;
}

PrmWhere PRM_PlacementWhere(int32_t sectionId) {
  for (const PrmSectionEntry *entry : results.sectionEntries)
    if (entry->sectionId == sectionId && entry->placement && entry->where.Known())
      return entry->where;
  return {};
}

PrmNamesEntry *PRM_FindNamesEntry(const std::string &name) {
  // The index catches up with the entries added since the last search (the first of equal names wins).
  std::vector<PrmNamesEntry> &names = results.names;
  if (g_namesIndexed > names.size()) {
    g_namesIndex.clear();
    g_namesIndexed = 0;
  }
  for (; g_namesIndexed < names.size(); ++g_namesIndexed)
    g_namesIndex.emplace(Folded(names[g_namesIndexed].name), g_namesIndexed);
  auto found = g_namesIndex.find(Folded(name));
  return found == g_namesIndex.end() ? nullptr : &names[found->second];
}

void PrmAddNamesEntry(const std::string &name, const PrmWhere &where) {
  if (!PRM_FindNamesEntry(name))
    results.names.push_back({name, false, READ_FAILED, where});
}

PrmSectionEntry *PRM_NewSectionEntry(int32_t sectionId) {
  PrmSectionEntry *entry = &results.sectionEntryStore.emplace_back();
  entry->sectionId = sectionId;
  results.sectionEntries.push_back(entry);
  return entry;
}

PrmPlacement *PRM_NewPlacement() {
  results.placementStore.push_back(std::make_unique<PrmPlacement>());
  PrmPlacement *placement = results.placementStore.back().get();
  results.placements.push_back(placement);
  return placement;
}

void PRM_InsertSegment(PrmSegment *segment) {
  auto place = std::upper_bound(results.segments.begin(), results.segments.end(), segment,
                                [](const PrmSegment *a, const PrmSegment *b) { return a->start < b->start; });
  results.segments.insert(place, segment);
  if (segment->name.empty())
    return;
  // The list is in the order of the start addresses: a later segment of the same name may come first.
  auto [named, added] = g_segmentsByName.emplace(segment->name, segment);
  if (!added && segment->start < named->second->start)
    named->second = segment;
}

PrmSegment *PRM_NewSegment(int32_t qualifier, uint32_t start, uint32_t end, const std::string &name) {
  results.segmentStore.push_back(std::make_unique<PrmSegment>());
  PrmSegment *segment = results.segmentStore.back().get();
  segment->origin = SEG_ORIGIN_PLACEMENT;
  segment->qualifier = qualifier;
  segment->start = start;
  segment->end = end;
  segment->nextFree = start;
  segment->name = name;
  PRM_InsertSegment(segment);
  return segment;
}

std::vector<uint8_t> PRM_NewValue(uint32_t value, int32_t size) {
  std::vector<uint8_t> bytes(size == 4 ? 4 : 2, 0);
  if (size == 4)
    Write32(value, bytes.data());
  else
    Write16(value, bytes.data());
  return bytes;
}

int PRM_OptionHandler(int request, int32_t id, OptionValue &value, std::string &out) {
  // These texts give the option's form themselves: no second line calls the option unknown.
  if (request == OPT_REQ_ERROR_TEXT && id == kOptionEntry) {
    out = "the option needs the name of the startup function, written -E=<name> (such as -E=main)";
    return OPT_VALUE_REFUSED;
  }
  if (request == OPT_REQ_ERROR_TEXT && id == kOptionOutput) {
    out = "the option needs the name of the absolute file, written -O<name> (such as -Oprog.abs)";
    return OPT_VALUE_REFUSED;
  }
  if (request != OPT_REQ_APPLY)
    return OPT_NOT_MINE;
  switch (id) {
  case kOptionOutput:
    // -O alone names no file: the outputs would be .abs, .SX and .map, and a name after it an input.
    if (value.set && value.text.empty())
      return OPT_FAILED;
    options.outputGiven = value.set != 0;
    if (options.outputGiven)
      results.outputName = value.text;
    return OPT_DONE;
  case kOptionMap:
    options.mapForced = value.set != 0;
    if (options.mapForced)
      results.mapMask = MAP_ALL;
    return OPT_DONE;
  case kOptionEntry:
    // -E alone names no function: the word after it would be read as an input file.
    if (value.set && value.text.empty())
      return OPT_FAILED;
    options.entryGiven = value.set != 0;
    if (options.entryGiven)
      results.initName = value.text;
    else
      PRM_ClearResults();
    return OPT_DONE;
  default:
    return OPT_NOT_MINE;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Readers shared by the commands.

bool PrmReadSizeRange(uint32_t &minimum, uint32_t &maximum) {
  int32_t token = PrmToken();
  if (token == TK_NUMBER) {
    minimum = maximum = PrmNumber();
    if (PRM_NextToken() == TK_TO) {
      if (PRM_NextToken() != TK_NUMBER) {
        PrmExpected("Object size expected");
        return false;
      }
      maximum = PrmNumber();
      PRM_NextToken();
    }
    return true;
  }
  if (token == TK_STAR) {
    minimum = 0;
    maximum = PRM_ANY_SIZE_MAX;
    PRM_NextToken();
    return true;
  }
  if (token != TK_GREATER && token != TK_GREATER_EQUAL && token != TK_LESS && token != TK_LESS_EQUAL) {
    PrmExpected("Object size, '*' or '>', '>=', '<', '<='");
    return false;
  }
  if (PRM_NextToken() != TK_NUMBER) {
    PrmExpected("Object size expected");
    return false;
  }
  uint32_t n = PrmNumber();
  switch (token) {
  case TK_GREATER:
    // Nothing is bigger than the largest size: an empty range rather than a wrapped one.
    minimum = n == 0xFFFFFFFFu ? 1 : n + 1;
    maximum = n == 0xFFFFFFFFu ? 0 : PRM_ANY_SIZE_MAX;
    break;
  case TK_GREATER_EQUAL:
    minimum = n;
    maximum = PRM_ANY_SIZE_MAX;
    break;
  case TK_LESS:
    // Nothing is smaller than 0: an empty range rather than a wrapped one.
    minimum = n == 0 ? 1 : 0;
    maximum = n == 0 ? 0 : n - 1;
    break;
  default: // TK_LESS_EQUAL
    minimum = 0;
    maximum = n;
    break;
  }
  PRM_NextToken();
  return true;
}

void PrmReadFill(std::vector<uint8_t> &fill) {
  fill.clear();
  while (PRM_NextToken() == TK_NUMBER) {
    uint32_t value = PrmNumber();
    if (value > 0xFF)
      PrmReportChecked(LMSG_FILL_TRUNCATED);
    fill.push_back(static_cast<uint8_t>(value & 0xFF));
  }
}

namespace {

// ALIGN has been read: a default alignment and/or rules [ range : factor ].
bool ReadAlign(PrmSegment &segment) {
  int32_t token = PRM_NextToken();
  if (token != TK_NUMBER && token != TK_LBRACKET) {
    PrmOperandExpected("'[' or default alignment");
    return false;
  }
  if (token == TK_NUMBER) {
    segment.defaultAlignment = PrmNumber();
    token = PRM_NextToken();
  }
  while (token == TK_LBRACKET) {
    PrmAlignRule rule;
    PRM_NextToken();
    if (!PrmReadSizeRange(rule.minSize, rule.maxSize))
      return false;
    if (PrmToken() != TK_COLON) {
      PrmExpected("':'");
      return false;
    }
    if (PRM_NextToken() != TK_NUMBER) {
      PrmExpected("Alignment factor");
      return false;
    }
    rule.factor = PrmNumber();
    if (PRM_NextToken() != TK_RBRACKET) {
      PrmExpected("']'");
      return false;
    }
    segment.alignRules.push_back(rule);
    token = PRM_NextToken();
  }
  return true;
}

} // namespace

bool PrmReadSegmentDefinition(PrmSegment &segment) {
  int32_t token = PrmToken();
  if (token < TK_READ_WRITE || token > TK_PAGED) {
    PrmOperandExpected("Segment qualifier");
    return false;
  }
  segment.qualifier = token - TK_READ_WRITE;
  if (PRM_NextToken() != TK_NUMBER) {
    PrmOperandExpected("Segment start Address");
    return false;
  }
  segment.start = PrmNumber();
  segment.nextFree = segment.start;
  token = PRM_NextToken();
  bool validRange = true;
  if (token == TK_TO) {
    if (PRM_NextToken() != TK_NUMBER) {
      PrmOperandExpected("Segment end Address");
      return false;
    }
    segment.end = PrmNumber();
    validRange = segment.end >= segment.start;
  } else if (token == TK_SIZE) {
    if (PRM_NextToken() != TK_NUMBER) {
      PrmOperandExpected("Segment size");
      return false;
    }
    // A segment of size 0, or one that would run past the end of the address space, has no valid range.
    uint64_t end = static_cast<uint64_t>(segment.start) + PrmNumber() - 1;
    validRange = PrmNumber() != 0 && end <= 0xFFFFFFFFull;
    segment.end = static_cast<uint32_t>(end);
  } else {
    PrmOperandExpected("SIZE or TO");
    return false;
  }
  token = PRM_NextToken();
  if (token == TK_ALIGN) {
    if (!ReadAlign(segment))
      return false;
    token = PrmToken();
  }
  if (token == TK_FILL)
    PrmReadFill(segment.fill);
  if (!validRange) {
    // A number that was already refused as mistyped has no range to speak of.
    if (!state.error)
      PrmReportFail(LMSG_INVALID_RANGE, segment.name.c_str());
    return false;
  }
  return true;
}

bool PrmReadSectionName(std::string &name) {
  if (PrmToken() == TK_IDENT) {
    name = PrmIdent();
    return true;
  }
  if (PrmToken() == TK_DOT && PRM_NextToken() == TK_IDENT) {
    name = "." + PrmIdent();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// LINK, NAMES, SEGMENTS and PLACEMENT.

void PrmCommandLink() {
  std::string name;
  if (PRM_ReadName(name, false) < 0)
    return;
  // A command word where the name belongs: the name was left out, and the next command read as it.
  if (IsCommandToken(SCAN_KeywordToken(name))) {
    PrmExpectedAfter(
        STR_Printf("The name of the absolute file after LINK (LINK name.abs; %s is a command)", name.c_str())
            .c_str());
    return;
  }
  int32_t ending = PrmToken();
  if (ending == TK_SEMICOLON || ending == TK_COLON || ending == TK_GREATER) {
    PrmReportFail(LMSG_NOT_ALLOWED_IN_FILE_NAME, "';', ':' or '>'", "");
    return;
  }
  int32_t token = PRM_NextToken();
  if (!options.outputGiven)
    results.outputName = name;
  if (token == TK_STRICT)
    token = PRM_NextToken();
  if (token == TK_AS && PRM_NextToken() == TK_ROM_LIB) {
    results.romLibrary = true;
    PRM_NextToken();
  }
}

void PrmCommandNames() {
  results.namesWhere = PrmHere();
  PrmOpenList list("NAMES");
  for (;;) {
    std::string name;
    int32_t suffix = PRM_ReadName(name, true);
    if (suffix < 0) {
      PrmFail();
      return;
    }
    int32_t ending = PrmToken();
    if (name == "END" && suffix == 0) {
      if (ending == TK_IDENT)
        PRM_NextToken();
      return;
    }
    if (suffix == 0 && PrmListRanIntoCommand(name))
      return;
    if (ending == TK_SEMICOLON || ending == TK_COLON || ending == TK_GREATER) {
      PrmReportFail(LMSG_NOT_ALLOWED_IN_FILE_NAME, "':' or '>'", "");
      PRM_SkipTo({TK_END});
      if (PrmToken() == TK_END)
        PRM_NextToken();
      return;
    }
    if (name.empty()) {
      PrmReportChecked(LMSG_SUFFIX_AFTER_NAME);
    } else {
      PrmNamesEntry *entry = PRM_FindNamesEntry(name);
      if (entry) {
        PrmReportChecked(LMSG_FILE_TWICE_IN_NAMES, Folded(name).c_str());
      } else {
        results.names.push_back({name, false, READ_FAILED, PrmNameStart()});
        entry = &results.names.back();
      }
      if (suffix == '-')
        entry->noStartup = true;
      else if (suffix == '+') {
        results.hasEntries = true;
        results.entries.push_back({name, MARK_FILE, PrmNameStart()});
      }
    }
    if (ending == TK_EOF) {
      PrmListEndMissing("");
      return;
    }
  }
}

void PrmCommandSegments() {
  auto skip = [] { PRM_SkipTo({TK_END, TK_PLACEMENT}); };
  int32_t token = PRM_NextToken();
  for (;;) {
    if (token == TK_END) {
      PRM_NextToken();
      return;
    }
    if (token == TK_PLACEMENT)
      return;
    if (token == TK_EOF) {
      PrmExpected("END");
      return;
    }
    if (token != TK_IDENT) {
      PrmExpected("Segment name");
      skip();
      return;
    }
    std::string name = PrmIdent();
    PrmWhere where = PrmHere();
    if (PRM_NextToken() != TK_ASSIGN) {
      PrmExpected("'='");
      skip();
      return;
    }
    if (PRM_FindSegment(name)) {
      PrmReportFail(LMSG_TWICE_IN_SEGMENTS, name.c_str());
      return;
    }
    results.segmentStore.push_back(std::make_unique<PrmSegment>());
    PrmSegment *segment = results.segmentStore.back().get();
    segment->origin = SEG_ORIGIN_SEGMENTS;
    segment->qualifier = QUAL_NOT_SET;
    segment->name = name;
    segment->where = where;
    PRM_NextToken();
    if (!PrmReadSegmentDefinition(*segment)) {
      if (PrmToken() != TK_END)
        skip();
      return;
    }
    if (PrmToken() != TK_SEMICOLON) {
      PrmExpectedAfter("';'");
      skip();
      return;
    }
    PRM_InsertSegment(segment);
    token = PRM_NextToken();
  }
}

namespace {

// One line of PLACEMENT after its ';': ownership of the named segments (two lines that name the same single
// segment form one placement), the line's qualifier and the qualifiers of its sections.
void FinishPlacementLine(PrmPlacement *placement, const std::vector<PrmSegment *> &targets,
                         const std::vector<PrmSectionEntry *> &lineSections) {
  placement->segments = targets;
  for (PrmSegment *segment : targets) {
    if (segment->owner == nullptr)
      segment->owner = placement;
    if (segment->owner == placement)
      continue;
    PrmPlacement *other = segment->owner;
    if (targets.size() != 1 || other->segments.size() != 1) {
      PrmReportFail(LMSG_SEGMENT_TWICE_IN_PLACEMENT, segment->name.c_str());
      return;
    }
    for (PrmSectionEntry *entry : lineSections) {
      entry->placement = other;
      other->sections.push_back(entry);
    }
    placement->sections.clear();
    placement->segments.clear();
    auto &list = results.placements;
    list.erase(std::remove(list.begin(), list.end(), placement), list.end());
  }
  if (targets.empty())
    return;

  int32_t qualifier = targets.front()->qualifier;
  for (PrmSegment *segment : targets) {
    if (segment->qualifier != qualifier) {
      PrmReportFail(LMSG_INCOMPATIBLE_QUALIFIER, QualifierName(qualifier), QualifierName(segment->qualifier),
                    segment->name.c_str());
      return;
    }
  }
  for (PrmSectionEntry *entry : lineSections) {
    if (SECT_SetQualifier(entry->sectionId, qualifier) == SECT_PLACED) {
      std::string sectionName;
      SECT_Name(entry->sectionId, sectionName);
      PrmReportFail(LMSG_SECTION_TWICE_IN_PLACEMENT, sectionName.c_str());
      return;
    }
  }
}

} // namespace

void PrmCommandPlacement() {
  auto skip = [] { PRM_SkipTo({TK_END}); };
  results.placementWhere = PrmHere();
  int32_t token = PRM_NextToken();
  for (;;) {
    if (token == TK_END) {
      PRM_NextToken();
      return;
    }
    PrmPlacement *placement = PRM_NewPlacement();
    std::vector<PrmSectionEntry *> lineSections;
    for (;;) {
      std::string name;
      PrmWhere where = PrmHere();
      if (!PrmReadSectionName(name)) {
        PrmExpected("Section name");
        skip();
        return;
      }
      int32_t id = 0;
      if (SECT_Lookup(name, id) != SECT_OK) {
        std::string reason = "too many sections (at most " + std::to_string(SECT_TABLE_SIZE) + ")";
        PrmReportFail(LMSG_CANT_PROCEED, reason.c_str());
        skip();
        return;
      }
      PrmSectionEntry *entry = PRM_NewSectionEntry(id);
      entry->placement = placement;
      entry->where = where;
      placement->sections.push_back(entry);
      lineSections.push_back(entry);
      token = PRM_NextToken();
      if (token == TK_COMMA) {
        PRM_NextToken();
        continue;
      }
      if (token == TK_INTO)
        break;
      PrmExpectedAfter(", or 'INTO'");
      skip();
      return;
    }

    std::vector<PrmSegment *> targets;
    for (;;) {
      token = PRM_NextToken();
      if (token == TK_IDENT) {
        PrmSegment *segment = PRM_FindSegment(PrmIdent());
        if (segment)
          targets.push_back(segment);
        else
          PrmReportFail(LMSG_SEGMENT_UNKNOWN, PrmIdent().c_str());
        token = PRM_NextToken();
      } else {
        results.segmentStore.push_back(std::make_unique<PrmSegment>());
        PrmSegment *segment = results.segmentStore.back().get();
        segment->origin = SEG_ORIGIN_PLACEMENT;
        segment->where = PrmHere();
        if (!PrmReadSegmentDefinition(*segment)) {
          skip();
          return;
        }
        segment->owner = placement;
        PRM_InsertSegment(segment);
        targets.push_back(segment);
        token = PrmToken();
      }
      if (token == TK_COMMA)
        continue;
      if (token == TK_SEMICOLON)
        break;
      PrmExpectedAfter(token == TK_END || token == TK_EOF ? "';'" : "','");
      skip();
      return;
    }

    FinishPlacementLine(placement, targets, lineSections);
    if (PrmFailed()) {
      // The parse ends after this command; the rest of the block would only add messages.
      skip();
      if (PrmToken() == TK_END)
        PRM_NextToken();
      return;
    }
    token = PRM_NextToken();
  }
}

// ---------------------------------------------------------------------------------------------------------
// The parse.

namespace {

struct Command {
  int32_t token;
  void (*parse)();
};

// The commands of the parameter language, one row each.
constexpr Command kCommands[] = {
    {TK_LINK, PrmCommandLink},
    {TK_NAMES, PrmCommandNames},
    {TK_SEGMENTS, PrmCommandSegments},
    {TK_SECTIONS, PrmCommandSegments},
    {TK_PLACEMENT, PrmCommandPlacement},
    {TK_OBJECT_ALLOCATION, PrmCommandObjectAllocation},
    {TK_ENTRIES, PrmCommandEntries},
    {TK_OVERLAP_GROUP, PrmCommandOverlapGroup},
    {TK_LAYOUT, PrmCommandLayout},
    {TK_MAPFILE, PrmCommandMapfile},
    {TK_STACKSIZE, PrmCommandStackSize},
    {TK_STACKTOP, PrmCommandStackTop},
    {TK_VECTOR, PrmCommandVector},
    {TK_INIT, PrmCommandInit},
    {TK_MAIN, PrmCommandMain},
    {TK_PRESTART, PrmCommandPrestart},
    {TK_HEXFILE, PrmCommandHexfile},
    {TK_START_DATA, PrmCommandStartData},
    {TK_HAS_BANKED_DATA, PrmCommandHasBankedData},
};

bool IsCommandToken(int32_t token) {
  return std::any_of(std::begin(kCommands), std::end(kCommands),
                     [token](const Command &command) { return command.token == token; });
}

// Commands that the count checks do not count (they may appear any number of times).
bool Counted(int32_t token) {
  return token != TK_OVERLAP_GROUP && token != TK_VECTOR && token != TK_HAS_BANKED_DATA;
}

// What L1903 says is expected in place of the word or sign it names.
constexpr const char *kCommandExpected =
    ": a command (LINK, NAMES, SEGMENTS, PLACEMENT, STACKTOP, VECTOR, ...) or the end of the one before is "
    "expected here";

void Dispatch() {
  int32_t token = state.token;
  for (const Command &command : kCommands) {
    if (command.token == token) {
      if (Counted(token)) {
        ++state.counts[token];
        state.commandsRead.push_back({token, PrmHere()});
      }
      command.parse();
      return;
    }
  }
  // What was found is named, with what was expected in its place: a misspelt command, a word after a
  // complete one, the rest of a mistyped number, a sign or a number left over.
  std::string named;
  if (token != TK_IDENT && token != TK_EOF && state.scanner) {
    // A sign, a number or a string: its text as written.
    const Scanner &scanner = *state.scanner;
    size_t from = static_cast<size_t>(scanner.tokenOffset);
    std::string text = from < scanner.position.index && scanner.position.index <= scanner.text.size()
                           ? scanner.text.substr(from, std::min<size_t>(scanner.position.index - from, 40))
                           : "";
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    if (!text.empty())
      named = " " + text + kCommandExpected;
  } else if (token == TK_IDENT) {
    std::string word = PrmIdent(), upper = word;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const Scanner *scanner = state.scanner.get();
    if (upper != word && (IsCommandToken(SCAN_KeywordToken(upper)) || upper == "END"))
      named = " " + word + ": the commands and their words are written in capitals (" + upper + ")";
    else if (word == "ELF" && scanner && scanner->tokenOffset == 1 && scanner->text.rfind("\177ELF", 0) == 0)
      // An object or an absolute file named in the parameter file's place (linker main.o).
      named =
          " ELF: the file is an object or an absolute file, not a link parameter file: give the linker the "
          "parameter file, whose NAMES lists the objects to link (linker demo.prm)";
    else
      named = " " + word + kCommandExpected;
  }
  PrmReportOnce(LMSG_UNEXPECTED_SYMBOL, named.c_str());
  PRM_NextToken();
}

// The place of the nth (1-based) command read of the given ones; a command that is missing is told with
// the parameter file's name alone.
PrmWhere NthCommand(std::initializer_list<int32_t> tokens, int32_t nth) {
  for (const PrmCommandRead &command : state.commandsRead)
    if (std::find(tokens.begin(), tokens.end(), command.token) != tokens.end() && --nth == 0)
      return command.where;
  return {0, 0, 0, -1};
}

// Count checks after the command loop: a command given twice is told at its second keyword, one that an
// option overrides at its keyword, a missing one with the file's name.
void CountReport(bool fails, const PrmWhere &where, int32_t number, ...) {
  va_list args;
  va_start(args, number);
  int32_t answer = ReportAtV(where, number, args);
  va_end(args);
  if (fails && answer)
    PrmFail();
}

void CheckCounts() {
  const int32_t *n = state.counts;
  const PrmWhere file{0, 0, 0, -1};
  auto once = [&](int32_t token, const char *name) {
    if (n[token] > 1)
      CountReport(true, NthCommand({token}, 2), LMSG_MULTIPLY_DEFINED, name);
  };
  if (n[TK_LINK] > 1)
    once(TK_LINK, "LINK");
  else if (n[TK_LINK] == 0 && !options.outputGiven)
    CountReport(true, file, LMSG_NOT_FOUND, "LINK",
                ": name the absolute file with LINK <file.abs> in the parameter file or -O<file.abs> on the "
                "command line");
  else if (n[TK_LINK] == 1 && options.outputGiven)
    CountReport(false, NthCommand({TK_LINK}, 1), LMSG_OVERWRITTEN, "LINK", "-O");

  if (n[TK_NAMES] > 1)
    once(TK_NAMES, "NAMES");
  else if (n[TK_NAMES] == 0)
    CountReport(true, file, LMSG_NOT_FOUND, "NAMES",
                ": list the objects to link with NAMES <file.o> ... END");

  once(TK_SEGMENTS, "SEGMENTS");
  if (n[TK_SEGMENTS] > 0 && n[TK_SECTIONS] > 0)
    CountReport(true, NthCommand({TK_SEGMENTS, TK_SECTIONS}, 2), LMSG_SINGLE_SEGMENTS_BLOCK);
  once(TK_SECTIONS, "SECTIONS");

  if (n[TK_PLACEMENT] == 0)
    CountReport(
        true, file, LMSG_NOT_FOUND, "PLACEMENT",
        ": place the sections with PLACEMENT DEFAULT_ROM INTO <a READ_ONLY segment>; DEFAULT_RAM INTO "
        "<a READ_WRITE segment>; END");
  once(TK_PLACEMENT, "PLACEMENT");

  once(TK_OBJECT_ALLOCATION, "OBJECT_ALLOCATION");
  once(TK_LAYOUT, "LAYOUT");
  once(TK_ENTRIES, "ENTRIES");
  once(TK_MAIN, "MAIN");
  once(TK_STACKSIZE, "STACKSIZE");
  once(TK_STACKTOP, "STACKTOP");
  once(TK_START_DATA, "START_DATA");

  if (n[TK_MAPFILE] > 1)
    once(TK_MAPFILE, "MAPFILE");
  else if (n[TK_MAPFILE] == 1 && options.mapForced)
    CountReport(false, NthCommand({TK_MAPFILE}, 1), LMSG_OVERWRITTEN, "MAPFILE", "-M");

  if (n[TK_INIT] > 1)
    once(TK_INIT, "INIT");
  else if (n[TK_INIT] == 1 && options.entryGiven)
    CountReport(false, NthCommand({TK_INIT}, 1), LMSG_OVERWRITTEN, "INIT", "-E");

  if (n[TK_STACKSIZE] > 0 && n[TK_STACKTOP] > 0)
    CountReport(true, NthCommand({TK_STACKSIZE, TK_STACKTOP}, 2), LMSG_BOTH_STACK_COMMANDS);
}

} // namespace

int32_t PRM_Parse(const std::string &fileName) {
  state = PrmParseState();
  std::string fullPath;
  std::FILE *file = FILE_FindKind(fileName.c_str(), fullPath, FILE_KIND_PARAMETER);
  if (!file) {
    MSG_Report(LMSG_FILE_NOT_FOUND, "", 0, 0, -1, fileName.c_str());
    return 1;
  }
  Announce(fullPath, "prm file");
  MSG_Print(MSG_KIND_PLAIN, "", 0, -1, "Linking %s", fullPath.c_str());
  state.fileIndex = 0;
  state.filesRead.push_back(fullPath);
  state.scanner = SCAN_Create(ReadWhole(file));

  SCAN_Init(SCAN_IDENT_START, SCAN_NumberScanner, SCAN_IdentifierScanner, LexicalReport, '\n', false);
  SCAN_AddLanguageKeywords();

  PRM_NextToken();
  while (!state.error && state.token != TK_EOF && !MSG_MustStop())
    Dispatch();

  if (results.romLibrary && !results.hasEntries) {
    results.hasEntries = true;
    results.entries.push_back({"*", MARK_ALL, {}});
  }
  if (!state.error) {
    // The count checks name the main file, whatever file the parse ended in.
    while (!state.includes.empty())
      PopInclude();
    CheckCounts();
  }

  bool failed = state.error;
  state.scanner.reset();
  state.includes.clear();
  SCAN_Exit();
  return failed ? 1 : 0;
}
