// The command-file player: the stack of file levels (only the innermost file is open; outer ones are
// closed and reopened when control returns to them), reading, recognising, echoing and skipping lines,
// labels, and the two error printers of playing files.
#include "debugger/base/cmdfile.h"
#include "debugger/base/targetctl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/cmdlog.h"
#include "debugger/base/cmdplayer.h"
#include "debugger/base/context.h"
#include "debugger/base/heaps.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/uiservice.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

constexpr size_t kMaxLine = 1024;
// Command files nest at most this deep: each level keeps its labels and the player's stack grows with it.
constexpr size_t kMaxDepth = 50;
constexpr char kPlayingText[] = "A command file is being played !\nYou must stop it before leaving Zantro";
constexpr char kRoundText[] = "Zantro can not be closed while a command is executed";

struct CommandFileLabel {
  std::string text;     // as typed; labels compare case included
  CF_Position position; // of the label's own line
};

struct CommandFileLevel {
  std::string path;      // as given
  std::string canonical; // the file itself: the recursion check and reopening
  std::string directory; // the working directory when the file was opened
  CF_Position saved;     // where to go on when an inner file returns
  bool hasSaved = false;
  std::vector<CommandFileLabel> labels;
  // A file the debugger found by itself goes on only as the file that was judged when it was opened.
  PLAT_NamedBy namedBy = PLAT_NamedBy::kUser;
  dev_t device = 0;
  ino_t inode = 0;
};

std::vector<CommandFileLevel> gLevels; // the innermost last
int gReplayErrorLine = 0;              // the first error shown while StartReplay plays (from 1)
std::string gReplayErrorFile;
FILE *gFile = nullptr; // the innermost file; null when it could not be reopened
CF_Position gPosition; // of the next line to read
int gLastLine = 0;     // number of the line read last
int gDepth = 0;
std::string gPrefix = ">";
int gEcho = 1;
int gReturn = 0;
int gPause = 0;
int gSkipping = 0;
bool gJumped = false; // a jump that no construct has taken yet
uint32_t gAtBase = 0;
bool gBoxPrinter = false;
tagSC_Scanner *gScanner = nullptr; // executes the lines
tagSC_Scanner *gWords = nullptr;   // recognises labels and end words, silently
tagSC_Reader *gDefineReader = nullptr;
std::string gLastDir;
CF_Services gServices{TC_PassRound, nullptr};

constexpr const char *kFileOnlyWords[] = {"goto",   "gotoif", "if",       "elseif",   "else",   "endif",
                                          "for",    "endfor", "while",    "endwhile", "repeat", "until",
                                          "return", "focus",  "endfocus", "at"};
constexpr const char *kClosingWords[] = {"elseif",   "else",  "endif",   "endfor",
                                         "endwhile", "until", "endfocus"};
constexpr const char *kReservedWords[] = {
    "goto",     "gotoif", "if",    "elseif", "else",   "endif", "for",      "endfor",   "while",
    "endwhile", "repeat", "until", "call",   "return", "focus", "endfocus", "closelog", "setlog",
    "define",   "undef",  "list",  "wait",   "eval",   "tick",  "storecfg", "at",       "cf"};

template <size_t N> bool InList(const char *word, const char *const (&list)[N]) {
  if (!word)
    return false;
  for (const char *entry : list)
    if (DSC_Same(word, entry))
      return true;
  return false;
}

// ---- Error printers ----

void Silent(tagSC_Reader *, const char *) {}

// The scanner's error handler while files play: the command-file printer (error lines with a caret line)
// or, for files played with StartReplay, the message-box printer. Both are silent while lines are skipped.
void FilePrinter(tagSC_Reader *reader, const char *message) {
  if (gSkipping)
    return;
  if (!gBoxPrinter) {
    Disp_PrintLineError(reader, message);
    return;
  }
  if (reader) {
    if (reader->errorReported)
      return;
    reader->errorReported = 1;
  }
  std::string text = message ? message : "";
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  // Lines and columns count from 1, as an editor shows them; an error found after the line was taken apart
  // names the line alone, as does a failure of the whole line (a file it could not load).
  std::string title = "Error in command file!";
  if (reader) {
    title += " Line " + std::to_string(gLastLine + reader->tokenLine + 1);
    if (reader->tokenColumn >= 0)
      title += " Column " + std::to_string(reader->tokenColumn + 1);
  } else if (!gLevels.empty())
    title += " Line " + std::to_string(gLastLine + 1);
  if (!gLevels.empty())
    title += ", file " + gLevels.back().path;
  if (gReplayErrorLine == 0 && !gLevels.empty()) {
    gReplayErrorLine = gLastLine + (reader ? reader->tokenLine : 0) + 1;
    gReplayErrorFile = gLevels.back().path;
  }
  if (GetlogErrors())
    WriteInLog((text + "\n").c_str());
  WN_NoteErrorShown();
  WN_MessageBox(text.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// ---- Reading lines ----

// Reads the next line of the file that plays, without its line end; false at the end of the file. A line
// longer than kMaxLine is cut there and `tooLong` set; zero bytes read as blanks.
bool ReadLine(std::string &line, bool &tooLong) {
  line.clear();
  tooLong = false;
  if (!gFile)
    return false;
  bool any = false;
  int c;
  while ((c = getc_unlocked(gFile)) != EOF) {
    any = true;
    ++gPosition.offset;
    if (c == '\n')
      break;
    if (line.size() < kMaxLine)
      line.push_back(c == 0 ? ' ' : char(c));
    else
      tooLong = true;
  }
  if (!any)
    return false;
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  gLastLine = gPosition.line++;
  return true;
}

// What the first tokens of a line say about it.
struct LineHead {
  std::string word;   // the first token when it is an identifier
  bool empty = false; // no token at all (blank or a comment)
  bool label = false; // an identifier that is no reserved word, ':' and nothing more
};

LineHead Recognize(const std::string &line) {
  LineHead head;
  tagSC_Reader *reader = SC_StringReader(gWords, line.c_str());
  if (!reader)
    return head;
  int token = SC_Scan(reader);
  head.empty = token == SC_EOL || token == SC_EOF;
  if (token == SC_IDENT) {
    head.word = reader->text;
    if (!CF_IsReservedWord(reader->text) && SC_Scan(reader) == SC_COLON) {
      token = SC_Scan(reader);
      head.label = token == SC_EOL || token == SC_EOF;
    }
  }
  SC_CloseReader(reader);
  return head;
}

// An end word's line with end checking: nothing may follow the word.
bool NothingFollows(const std::string &line) {
  tagSC_Reader *reader = SC_StringReader(gWords, line.c_str());
  if (!reader)
    return false;
  SC_Scan(reader);
  int token = SC_Scan(reader);
  bool ends = token == SC_EOL || token == SC_EOF;
  if (!ends)
    FilePrinter(reader, "Syntax error");
  SC_CloseReader(reader);
  return ends;
}

int Match(const std::string &word, const CF_End *ends, int count) {
  if (word.empty())
    return -1;
  for (int i = 0; i < count; ++i)
    if (DSC_Same(word.c_str(), ends[i].word))
      return i;
  return -1;
}

void Echo(const std::string &line, bool skipped) {
  if (!gEcho || !GetlogFileCmds())
    return;
  std::string text = gPrefix;
  if (skipped)
    text += '-';
  text += CF_ShownLine(line) + '\n';
  DisplayString(text.c_str(), DISP_RESPONSE);
}

void RecordLabel(const std::string &line, const CF_Position &position) {
  if (gLevels.empty())
    return;
  // The label is the line's first identifier, as typed.
  tagSC_Reader *reader = SC_StringReader(gWords, line.c_str());
  if (!reader)
    return;
  SC_Scan(reader);
  std::string text = reader->text;
  SC_CloseReader(reader);
  std::vector<CommandFileLabel> &labels = gLevels.back().labels;
  for (const CommandFileLabel &label : labels)
    if (label.text == text)
      return;
  labels.push_back({text, position});
}

void Pass(const char *text) {
  if (gServices.pass)
    gServices.pass(0, text);
}

// Holds the file between two lines while the pause flag is set; the pause does not count for AT.
void WaitWhilePaused() {
  if (!gPause || !gServices.pass)
    return;
  uint32_t start = SD_GetTime();
  while (gPause && !CL_Escape()) {
    gServices.pass(0, kPlayingText);
    SD_Wait(10);
  }
  gAtBase += SD_GetTime() - start;
}

class Skipping {
public:
  Skipping() { ++gSkipping; }
  ~Skipping() { --gSkipping; }
};

// ---- Levels ----

void SetPrefix() { gPrefix = gDepth <= 0 ? ">" : gDepth == 1 ? "!" : std::to_string(gDepth - 1) + "!"; }

std::string Canonical(const std::string &native) {
  char *resolved = realpath(native.c_str(), nullptr);
  if (!resolved)
    return std::string();
  std::string canonical = resolved;
  std::free(resolved);
  return canonical;
}

// A file is on the stack when the same file plays already, by whatever name it was given.
bool OnStack(const std::string &canonical) {
  for (const CommandFileLevel &level : gLevels)
    if (!canonical.empty() && level.canonical == canonical)
      return true;
  return false;
}

void PopLevel() {
  CommandFileLevel ended = std::move(gLevels.back());
  gLevels.pop_back();
  if (gFile)
    std::fclose(gFile);
  gFile = nullptr;
  if (gLevels.empty()) {
    SC_Close(gScanner);
    SC_Close(gWords);
    gScanner = gWords = nullptr;
    return;
  }
  CommandFileLevel &outer = gLevels.back();
  std::string reopen = outer.canonical;
  if (reopen.empty())
    reopen = outer.directory + "/" + PLAT_NativePath(outer.path);
  gFile = PLAT_FopenForReading(reopen, nullptr, kPlatMaxReadSize, outer.namedBy);
  struct stat status {};
  if (gFile && outer.namedBy == PLAT_NamedBy::kProgram &&
      (fstat(fileno(gFile), &status) != 0 || status.st_dev != outer.device || status.st_ino != outer.inode)) {
    CL_Error("Commands not run from %s: it was replaced while %s played; the rest of it does not run\n",
             outer.path.c_str(), ended.path.c_str());
    std::fclose(gFile);
    gFile = nullptr;
  }
  if (gFile) {
    if (outer.hasSaved) {
      CF_Seek(outer.saved);
    } else {
      std::fseek(gFile, 0, SEEK_END);
      gPosition.offset = std::ftell(gFile);
    }
  }
  if (PLAT_GetCurrentDir() != ended.directory)
    SetWorkingDir(ended.directory.c_str());
}

std::string Cut(const char *text) {
  std::string out = text ? text : "";
  if (out.size() > kMaxLine)
    out.resize(kMaxLine);
  return out;
}

} // namespace

// ---- The player ----

namespace {

// CF_Play; with `ownOnly` the file is one that the debugger found by itself (StartOwnReplay), played only
// when it is the user's own. Only that file is judged, not the files it plays in turn.
int Play(const char *given, int endCaller, int noEcho, tagSC_Reader *reader, bool ownOnly) {
  std::string path = Cut(given);
  if (path.empty() && !CF_ChooseFile("Open file", "Command Files|*.cmd|All Files|*.*||", "txt", true, path))
    return 0;
  std::string native = PLAT_NativePath(path);
  std::string canonical = Canonical(native);
  if (OnStack(canonical)) {
    if (reader)
      SC_ReportError(reader, ("Recursive call of command file: " + path + "\n").c_str());
    return 0;
  }
  if (gLevels.size() >= kMaxDepth) {
    if (reader)
      SC_ReportError(reader, ("Command files nested too deep: " + path + " would be level " +
                              std::to_string(kMaxDepth + 1) + "; command files nest at most " +
                              std::to_string(kMaxDepth) + " levels deep\n")
                                 .c_str());
    return 0;
  }
  // A file that the debugger found by itself is reached through no link of another user's and lies on a
  // disk (PLAT_NamedBy::kProgram).
  std::string reason;
  PLAT_NamedBy namedBy = ownOnly ? PLAT_NamedBy::kProgram : PLAT_NamedBy::kUser;
  FILE *file = PLAT_FopenForReading(native, &reason, kPlatMaxReadSize, namedBy);
  struct stat named {};
  if (!file) {
    if (reader)
      SC_ReportError(reader, ("Could not open command file: " + path + ": " + reason + "\n").c_str());
    else if (ownOnly && lstat(native.c_str(), &named) == 0) // a FIFO, a device, a folder, a link of that name
      CL_Error("Commands not run from %s: %s\n", path.c_str(), reason.c_str());
    return 0;
  }
  // It is judged as it was opened: what the path names a moment later plays no part.
  struct stat status {};
  if (ownOnly) {
    std::string refused = fstat(fileno(file), &status) != 0
                              ? "Commands not run from " + path + ": " + PLAT_ErrorText(errno) + "\n"
                              : CF_UntrustedCommandsText(path, status, "nothing of it runs");
    if (!refused.empty()) {
      std::fclose(file);
      CL_Error("%s", refused.c_str());
      return 0;
    }
  }
  if (!gLevels.empty()) {
    gLevels.back().saved = gPosition;
    gLevels.back().hasSaved = gFile != nullptr;
    if (gFile)
      std::fclose(gFile);
  } else {
    gScanner = DSC_InitScanner(FilePrinter);
    gWords = DSC_InitScanner(Silent);
  }
  gFile = file;
  gPosition = CF_Position();
  CommandFileLevel &level = gLevels.emplace_back();
  level.path = path;
  level.canonical = canonical;
  level.directory = PLAT_GetCurrentDir();
  level.namedBy = namedBy;
  level.device = status.st_dev;
  level.inode = status.st_ino;

  CF_SetStatus(("executing " + path + "\n").c_str());
  ++gDepth;
  SetPrefix();
  int savedEcho = gEcho;
  gEcho = noEcho ? 0 : 1;
  uint32_t savedAtBase = gAtBase;
  gAtBase = SD_GetTime();
  if (gReturn) {
    gReturn = 0;
  } else {
    // A jump that left every construct goes on at the file's own level.
    while (CF_PlayUntil(nullptr, 0, nullptr) == CF_JUMPED)
      gJumped = false;
    gReturn = 0;
  }
  gJumped = false;
  gEcho = savedEcho;
  gAtBase = savedAtBase;
  PopLevel();
  CF_SetStatus(("done " + path + "\n").c_str());
  --gDepth;
  SetPrefix();
  if (endCaller)
    gReturn = 1;
  return 1;
}

} // namespace

int CF_Play(const char *given, int endCaller, int noEcho, tagSC_Reader *reader) {
  return Play(given, endCaller, noEcho, reader, false);
}

int CF_PlayUntil(const CF_End *ends, int count, std::string *endLine, const char *focus) {
  std::string line;
  bool tooLong = false;
  for (;;) {
    // EXIT inside a file ends the session: nothing after it runs.
    if (gReturn || CL_Escape() || WN_Exiting())
      return CF_STOPPED;
    CF_Position start = gPosition;
    if (!ReadLine(line, tooLong))
      return CF_END_OF_FILE;
    LineHead head = Recognize(line);
    int which = Match(head.word, ends, count);
    if (which >= 0) {
      Echo(line, false);
      if (ends[which].checkEnd && !NothingFollows(line))
        return CF_FAILED;
      if (endLine)
        *endLine = line;
      return which;
    }
    Echo(line, false);
    if (head.label) {
      RecordLabel(line, start);
    } else if (tooLong) {
      FilePrinter(nullptr, "Error: line too long");
    } else if (focus) {
      if (!head.empty) {
        size_t first = line.find_first_not_of(" \t");
        std::string sent = std::string(focus) + "<" + line.substr(first);
        ExecuteCmdString(gScanner, sent.c_str());
      }
    } else {
      ExecuteCmdString(gScanner, line.c_str());
    }
    Pass(kPlayingText);
    WaitWhilePaused();
    if (gJumped)
      return CF_JUMPED;
  }
}

int CF_SkipTo(const char *open, const CF_End *stops, int count, std::string *stopLine) {
  const char *close = stops[count - 1].word;
  int depth = 0;
  std::string line;
  bool tooLong = false;
  Skipping skipping;
  for (;;) {
    CF_Position start = gPosition;
    if (!ReadLine(line, tooLong))
      return CF_END_OF_FILE;
    LineHead head = Recognize(line);
    if (head.label)
      RecordLabel(line, start);
    if (DSC_Same(head.word.c_str(), open)) {
      ++depth;
    } else if (depth > 0) {
      if (DSC_Same(head.word.c_str(), close))
        --depth;
    } else if (int which = Match(head.word, stops, count); which >= 0) {
      --gSkipping;
      Echo(line, false);
      bool ends = !stops[which].checkEnd || NothingFollows(line);
      ++gSkipping;
      if (!ends)
        return CF_FAILED;
      if (stopLine)
        *stopLine = line;
      return which;
    }
    Echo(line, true);
  }
}

CF_Position CF_Tell() { return gPosition; }

void CF_Seek(const CF_Position &position) {
  if (gFile && std::fseek(gFile, position.offset, SEEK_SET) == 0) {
    gPosition = position;
    gLastLine = position.line > 0 ? position.line - 1 : 0;
  }
}

int CF_GotoLabel(const std::string &label) {
  if (gLevels.empty())
    return 0;
  std::string line;
  bool tooLong = false;
  for (const CommandFileLabel &known : gLevels.back().labels)
    if (known.text == label) {
      CF_Seek(known.position);
      ReadLine(line, tooLong);
      gJumped = true;
      return 1;
    }
  CF_Position from = gPosition;
  for (;;) {
    CF_Position start = gPosition;
    if (!ReadLine(line, tooLong)) {
      CF_Seek(from);
      return 0;
    }
    if (!Recognize(line).label)
      continue;
    RecordLabel(line, start);
    if (gLevels.back().labels.back().text == label) {
      gJumped = true;
      return 1;
    }
  }
}

void CF_TakeJump() { gJumped = false; }

long CF_FindEnd(const char *open, const char *close, const CF_Position &body) {
  CF_Position from = gPosition;
  CF_Seek(body);
  long end = -1;
  int depth = 0;
  std::string line;
  bool tooLong = false;
  for (;;) {
    long start = gPosition.offset;
    if (!ReadLine(line, tooLong))
      break;
    LineHead head = Recognize(line);
    if (DSC_Same(head.word.c_str(), open)) {
      ++depth;
    } else if (DSC_Same(head.word.c_str(), close) && depth-- == 0) {
      end = start;
      break;
    }
  }
  CF_Seek(from);
  return end;
}

void CF_ReportError(tagSC_Reader *reader, const char *message) { FilePrinter(reader, message); }

tagSC_Scanner *CF_Scanner() { return gScanner; }

namespace {

int DefineResolver(const char *name, ExpVal &value) {
  int32_t integer = 0;
  if (name && SLIST_Find(name, nullptr, integer)) {
    value = {0, integer, double(integer)};
    if (SLIST_IsUnsigned(name)) {
      value.isUnsigned = 1;
      value.dval = double(uint32_t(integer));
    }
    return 1;
  }
  if (gDefineReader)
    SC_ReportError(gDefineReader, ("Undefined symbol: '" + Cut(name) + "'\n").c_str());
  return 0;
}

// Names the reader that DEFINE-only resolution reports to while it is in force.
class DefineReader {
public:
  explicit DefineReader(tagSC_Reader *reader) : outer_(gDefineReader) { gDefineReader = reader; }
  ~DefineReader() { gDefineReader = outer_; }

private:
  tagSC_Reader *outer_;
};

} // namespace

int CF_DefineExpression(tagSC_Reader *reader, ExpVal &value) {
  DefineReader in(reader);
  return DSC_Expression(reader, value, 1, DefineResolver);
}

int CF_DefineRange(tagSC_Reader *reader, ExpVal &first, ExpVal &last) {
  DefineReader in(reader);
  return DSC_Range(reader, first, last, 1, DefineResolver);
}

bool CF_EvaluateCondition(const std::string &text, int32_t &value) {
  tagSC_Reader *reader = SC_StringReader(gScanner, text.c_str());
  if (!reader)
    return false;
  reader->token = DSC_Scan(reader);
  ExpVal result{};
  bool ok = CF_DefineExpression(reader, result) && DSC_EndReached(reader);
  SC_CloseReader(reader);
  value = result.isFloat ? result.dval != 0.0 : result.lval;
  return ok;
}

namespace {

// The condition text after the first word of a line, blanked in front so that error carets keep their
// columns.
std::string ConditionText(const char *line, size_t start) {
  size_t length = std::strlen(line);
  if (start > length)
    start = length;
  size_t end = start;
  while (end < length && !std::strchr(".:;\\", line[end]))
    ++end;
  return std::string(start, ' ') + std::string(line + start, end - start);
}

} // namespace

bool CF_LineCondition(const std::string &line, int32_t &value) {
  tagSC_Reader *reader = SC_StringReader(gWords, line.c_str());
  if (!reader)
    return false;
  SC_Scan(reader);
  size_t start = size_t(reader->position);
  SC_CloseReader(reader);
  return CF_EvaluateCondition(ConditionText(line.c_str(), start), value);
}

bool CF_ReaderCondition(tagSC_Reader *reader, std::string &text, int32_t &value) {
  text = ConditionText(reader->source ? reader->source : "", size_t(reader->position));
  return CF_EvaluateCondition(text, value);
}

int &CF_ReturnFlag() { return gReturn; }
uint32_t CF_AtBase() { return gAtBase; }
void CF_PassRound() { Pass(kRoundText); }

void CF_SetStatus(const char *text) {
  if (gServices.setStatus)
    gServices.setStatus(text);
  else
    CL_Message("%s\n", text);
}

int CF_SyntaxAsked(tagSC_Reader *reader, const char *syntax) {
  if (reader->token != SC_QUESTION)
    return -1;
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  CL_Printf("%s", syntax);
  return 1;
}

bool CF_ChooseFile(const char *title, const char *filter, const char *defaultExt, bool open,
                   std::string &path) {
  WN_FileDialogRequest request;
  request.open = open;
  request.title = title;
  request.filter = filter;
  request.defaultExt = defaultExt;
  request.directory = gLastDir.empty() ? GetWorkingDir() : gLastDir;
  if (!WN_FileDialog(request, path))
    return false;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos)
    gLastDir = path.substr(0, slash ? slash : 1);
  return true;
}

// ---- Public functions ----

int CF_Playing() { return gDepth > 0; }
bool CF_IsFileOnlyWord(const char *word) { return InList(word, kFileOnlyWords); }
bool CF_IsClosingWord(const char *word) { return InList(word, kClosingWords); }
bool CF_IsReservedWord(const char *word) { return InList(word, kReservedWords); }

int ExecuteCmdFile(const char *path) {
  if (!path || !*path)
    return 0;
  bool saved = gBoxPrinter;
  gBoxPrinter = false;
  int result = CF_Play(path, 0, 0, nullptr);
  gBoxPrinter = saved;
  return result;
}

namespace {

int Replay(const char *path, bool ownOnly) {
  SetCLEscape(0);
  gPause = 0;
  bool saved = gBoxPrinter;
  gBoxPrinter = true;
  gReplayErrorLine = 0;
  gReplayErrorFile.clear();
  int result = Play(path, 0, 0, nullptr, ownOnly);
  gBoxPrinter = saved;
  return result;
}

} // namespace

int StartReplay(const char *path) { return Replay(path, false); }

int StartOwnReplay(const char *path) { return Replay(path, true); }

std::string CF_ShownLine(const std::string &line) {
  std::string text = line;
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 32 || c == 127) {
      text[i] = ' ';
      continue;
    }
    if (c < 0x80)
      continue;
    // The control characters 0x80 to 0x9F too (0x9B starts an escape sequence as ESC [ does): a byte of
    // theirs that stands for itself, or one in UTF-8 (0xC2 and the byte). Other bytes stay as they are:
    // the letters of whatever encoding the file was written in.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 1;
    bool whole = n > 1 && i + n <= text.size();
    for (size_t k = 1; whole && k < n; ++k)
      whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      if (c <= 0x9F)
        text[i] = ' ';
      continue;
    }
    if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      text.replace(i, 2, " ");
    else
      i += n - 1;
  }
  return text;
}

std::string CF_UntrustedCommandsText(const std::string &path, const struct stat &status, const char *what) {
  std::string why = PLAT_UntrustedReason(status);
  if (why.empty())
    return why;
  return "Commands not run from " + path + ": " + why + "; " + what +
         ". The debugger runs the commands of a file that it plays by itself only when the file is yours (or "
         "root's) and nobody else may write it (chmod go-w)\n";
}

int CF_ReplayErrorLine(std::string *file) {
  if (file)
    *file = gReplayErrorFile;
  return gReplayErrorLine;
}

int AskCommandFile(char *path, int replay) {
  std::string chosen;
  if (!path || !CF_ChooseFile(replay ? "Replay file" : "Record file", "Command Files|*.tvp|All Files|*.*||",
                              "tvp", replay != 0, chosen))
    return 0;
  chosen = Cut(chosen.c_str());
  std::memcpy(path, chosen.c_str(), chosen.size() + 1);
  return 1;
}

void BreakReplay() {
  SetCLEscape(1);
  gPause = 0;
}
void PauseReplay() { gPause = 1; }
void EndPauseReplay() { gPause = 0; }

CF_Services &CF_Hooks() { return gServices; }
