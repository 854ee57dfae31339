// The log file, the command record, the log flags and the commands that control them.
#include "debugger/base/cmdlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdplayer.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/uiservice.h"
#include "platform/safefile.h"
#include "platform/system.h"

namespace {

// Null means that no log is open. Close empties the pointer through its reference parameter, so
// WriteInLog and Getlogf see the change at once.
FILE *gLog = nullptr;
FILE *gRecord = nullptr;
// Their paths, and whether a write failed (told once, so that the message cannot feed itself into the log).
std::string gLogPath, gRecordPath;
// Set by the first failed Write, and cleared when a file is closed or the next one is opened, so
// each file gets its own single message.
bool gLogFailed = false, gRecordFailed = false;
std::string gOpenError; // why the last Open failed
// Non-zero makes LogCmd put "at <ms>" before each command. gRecordStart has a meaning only while
// this is set.
int gTimed = 0;
uint32_t gRecordStart = 0;
int gLogUserCmds = 1; // CMDLINE
int gLogFileCmds = 1; // CMDFILE

// The flags by the names the LOG command knows; the three kinds of output live with the dispatcher.
enum Flag { kCmdLine, kCmdFile, kResponses, kErrors, kNotices };
constexpr struct {
  const char *name;
  Flag flag;
} kFlags[] = {{"CMDLINE", kCmdLine},
              {"CMDFILE", kCmdFile},
              {"RESPONSES", kResponses},
              {"ERRORS", kErrors},
              {"NOTICES", kNotices}};

void SetFlag(Flag flag, int value) {
  switch (flag) {
  case kCmdLine:
    gLogUserCmds = value != 0;
    break;
  case kCmdFile:
    gLogFileCmds = value != 0;
    break;
  case kResponses:
    Disp_SetLogFlag(DISP_RESPONSE, value);
    break;
  case kErrors:
    Disp_SetLogFlag(DISP_ERROR, value);
    break;
  case kNotices:
    Disp_SetLogFlag(DISP_NOTICE, value);
    break;
  }
}

// A standard file mode as the C library on this system takes it ("wt" is "w").
std::string FileMode(const char *mode) {
  // "at" becomes "a" and "wt" becomes "w"; a null mode, an empty one or a lone "t" falls back to
  // "w".
  std::string out;
  for (const char *p = mode ? mode : ""; *p; ++p)
    if (*p != 't')
      out += *p;
  return out.empty() ? "w" : out;
}

// The log and the record grow while the session runs: they are written in place, and a failed write is told.
FILE *Open(const char *path, const char *mode) {
  // Preset so that a null or empty path has a reason to show. The text is meaningful only after
  // Open returned null, because a successful open need not clear it.
  gOpenError = "no file name";
  if (!path || !*path)
    return nullptr;
  return PLAT_OpenGrowingFile(PLAT_NativePath(path), FileMode(mode)[0] == 'a', &gOpenError);
}

void Write(FILE *file, const std::string &text) {
  if (!file)
    return;
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // The flush stands on the left of && so that it runs even after a short write.
  ok = std::fflush(file) == 0 && ok;
  if (ok)
    return;
  // Taken before the calls below, which may change errno.
  int error = errno;
  bool log = file == gLog;
  bool &failed = log ? gLogFailed : gRecordFailed;
  if (failed)
    return;
  // Must be set before CL_Error: the message may come back here as log output, and a second
  // failure then ends quietly instead of reporting itself again. Later texts are still tried; only
  // the message is held back.
  failed = true;
  std::clearerr(file);
  CL_Error("Could not write %s file: %s: %s\n", log ? "log" : "command record",
           (log ? gLogPath : gRecordPath).c_str(), PLAT_ErrorText(error).c_str());
}

// Closes a log or a record; a failure to write its rest is told.
void Close(FILE *&file, const std::string &path, bool &failed, const char *what) {
  if (!file)
    return;
  FILE *closing = file;
  // Emptied before anything is reported, so that a message raised below finds no open log and
  // cannot be written to a stream that is already closed.
  file = nullptr;
  bool ok = std::fflush(closing) == 0 && !std::ferror(closing);
  int error = errno;
  // The file is closed even when the flush failed; `ok` only collects the results.
  ok = std::fclose(closing) == 0 && ok;
  if (!ok && !failed)
    CL_Error("Could not write %s file: %s: %s\n", what, path.c_str(),
             PLAT_ErrorText(error ? error : errno).c_str());
  failed = false;
}

// The attribute lets the compiler check the arguments against the format. It needs this separate
// declaration because GCC does not take it at this place on a definition.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  // Longer results are cut to 1099 characters. Module names, which have no fixed length, are
  // therefore joined as strings in RequestText and do not pass through here.
  char text[1100];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The text of a request: `name` is null without a component, `window` for the command window.
std::string RequestText(const char *name, bool window, int request, const Argument *arg) {
  if (!arg)
    return std::string();
  // The window form names the last address, end - 1, while the other form prints the second value
  // as it stands: 0x100 and 0x110 give write "0x100..0x10f" or smem 0x100..0x110. Subtracting as
  // unsigned keeps an end of 0 defined; it wraps to 0xffffffff.
  uint32_t first = uint32_t(arg->first), end = uint32_t(arg->second);
  std::string prefix = name ? std::string(name) + "<" : std::string();
  switch (request) {
  case REQ_SPROC:
    return prefix + Format("sproc %d", arg->first);
  case REQ_SPC:
    return prefix + (window ? Format("write \"%#x\"", first) : Format("spc 0x%x", first));
  case REQ_SRANGE:
    return prefix + (window ? Format("write \"%d..%d\"", arg->first, int32_t(end - 1u))
                            : Format("srange 0x%x..0x%x", first, end));
  case REQ_SMEM:
    return prefix +
           (window ? Format("write \"%#x..%#x\"", first, end - 1u) : Format("smem 0x%x..0x%x", first, end));
  case REQ_SMOD:
    // The module is named by the Argument's text.
    if (!arg->text || !*arg->text)
      return std::string();
    return prefix + (window ? "write \"" + std::string(arg->text) + "\"" : "smod " + std::string(arg->text));
  default:
    return std::string();
  }
}

bool AtEnd(const tagSC_Reader *reader) { return reader->token == SC_EOL || reader->token == SC_EOF; }

// The arguments of LF and CR, [file] [";" A], or "?" for the syntax: -1 to go on with the name (empty
// without one), else the command's answer.
int OpenCommand(tagSC_Reader *reader, const char *syntax, std::string &name, int &append) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, syntax); asked >= 0)
    return asked;
  char buffer[1025] = "";
  DSC_ReadFileName(reader, buffer);
  name = buffer;
  append = 0;
  if (reader->token == SC_SEMI) {
    char options[] = "a";
    if (DSC_WhichOption(reader, options) < 0)
      return 0;
    // Only one option is taken: a second ';' is still the current token at the check below and is
    // refused as an unexpected parameter.
    append = 1;
    reader->token = DSC_Scan(reader);
  }
  if (!AtEnd(reader)) {
    SC_ReportError(reader, "Error: unexpected parameter");
    return 0;
  }
  return -1;
}

// NOLF and NOCR: no argument, "?" for the syntax; `close` runs when the line is right.
int CloseCommand(tagSC_Reader *reader, const char *syntax, void (*close)()) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, syntax); asked >= 0)
    return asked;
  if (!AtEnd(reader)) {
    SC_ReportError(reader, "Error: unexpected parameter");
    return 0;
  }
  close();
  return 1;
}

// On false `flag` is left untouched, so a caller may read it only after true.
bool FindFlag(const char *name, Flag &flag) {
  for (const auto &entry : kFlags)
    if (DSC_Same(name, entry.name)) {
      flag = entry.flag;
      return true;
    }
  return false;
}

} // namespace

// ---- Log file ----

int StartLog(const char *path, const char *mode) {
  // The old log has to be closed while gLogPath and gLogFailed still describe it, since Close uses
  // both for its message. If the new file then fails to open, no log is open at all.
  StopLog();
  gLog = Open(path, mode);
  gLogPath = path ? path : "";
  gLogFailed = false;
  return gLog ? 1 : 0;
}

void StopLog() { Close(gLog, gLogPath, gLogFailed, "log"); }

// The descriptor still belongs to the stream, so closing it is left to StopLog.
int Getlogf() { return gLog ? fileno(gLog) : -1; }

void WriteInLog(const char *text) {
  if (text && gLog)
    Write(gLog, text);
}

// Without a reader a null or unknown name fails silently with 0, and no flag changes.
int SetLogFlags(const char *name, int value, tagSC_Reader *reader) {
  if (!name) {
    if (reader)
      SC_ReportError(reader, "Error: parameter expected");
    return 0;
  }
  Flag flag;
  if (FindFlag(name, flag)) {
    SetFlag(flag, value);
    return 1;
  }
  if (reader)
    SC_ReportError(reader, "Error: illegal parameter\n");
  return 0;
}

int GetlogUserCmds() { return gLogUserCmds; }
int GetlogFileCmds() { return gLogFileCmds; }
int GetlogErrors() { return Disp_GetLogFlag(DISP_ERROR); }
int GetlogResponses() { return Disp_GetLogFlag(DISP_RESPONSE); }
int GetlogMessages() { return Disp_GetLogFlag(DISP_NOTICE); }

// ---- Command record ----

int StartRecord(const char *path, int append, int timed) {
  // StopCmd rather than the Close inside StartCmd alone, because only StopCmd switches off the
  // timing of an earlier record. Timing is switched on again below only once the file is open.
  StopCmd();
  if (!StartCmd(path, append ? "at" : "wt"))
    return 0;
  if (timed) {
    gTimed = 1;
    gRecordStart = SD_GetTime();
  }
  return 1;
}

int StartCmd(const char *path, const char *mode) {
  Close(gRecord, gRecordPath, gRecordFailed, "command record");
  gRecord = Open(path, mode);
  gRecordPath = path ? path : "";
  gRecordFailed = false;
  return gRecord ? 1 : 0;
}

void StopCmd() {
  Close(gRecord, gRecordPath, gRecordFailed, "command record");
  gTimed = 0;
}

int Getcmdf() { return gRecord ? fileno(gRecord) : -1; }

void WriteInCmd(const char *text) {
  if (text)
    Write(gRecord, text);
}

void LogCmd(const char *command) {
  if (!command || CF_Playing() || !gRecord)
    return;
  std::string text = command;
  // The difference is taken modulo 2^32, so it survives a wrap of the clock: a start of 0xfffffff0
  // and a time of 0x10 give 32. A command "g" after 1500 ms is recorded as "at 1500 g", which the
  // AT command can replay.
  if (gTimed)
    text = Format("at %d ", int32_t(SD_GetTime() - gRecordStart)) + text;
  size_t first = text.find_first_not_of(" \t");
  // The line feed comes first, so a command appended to a file whose last line is unfinished still
  // starts its own line. A blank command without timing leaves just the line feed.
  Write(gRecord, '\n' + (first == std::string::npos ? std::string() : text.substr(first)));
}

void LogCmd(Component *component, int request, Argument *arg) {
  if (!component)
    return LogCmd(request, arg);
  std::string own = component->PlainName();
  // The plain name decides the form and Name() supplies the prefix, as in "Name<smem
  // 0x100..0x110". An empty text, from a null argument or a request without a command form,
  // records nothing.
  std::string text = RequestText(component->Name(), own == "Command", request, arg);
  if (!text.empty())
    LogCmd(text.c_str());
}

void LogCmd(int request, Argument *arg) {
  std::string text = RequestText(nullptr, false, request, arg);
  if (!text.empty())
    LogCmd(text.c_str());
}

// ---- Commands ----

int CmdLF(Component *, tagSC_Reader *reader) {
  std::string name;
  int append = 0;
  if (int answer = OpenCommand(reader, "LF [<fileName>] [;A]\n", name, append); answer >= 0)
    return answer;
  // Reached only after the line proved correct, so a syntax error leaves the old log running. It
  // is closed before a name is chosen, however: cancelling the dialog below answers 1 and leaves
  // no log open.
  if (gLog) {
    CL_Error("Warning: previous log file will be closed\n");
    StopLog();
  }
  if (std::string why = WN_NoFileDialogText("LF", "LF <file>"); name.empty() && !why.empty()) {
    SC_ReportLineFailed(reader, why.c_str());
    return 0;
  }
  if (name.empty() && !CF_ChooseFile("Open file", "Text Files|*.txt|All Files|*.*||", "txt", false, name))
    return 1;
  if (!StartLog(name.c_str(), append ? "at" : "wt")) {
    CL_Error("Could not open log file: %s: %s\n", name.c_str(), gOpenError.c_str());
    return 0;
  }
  return 1;
}

int CmdNOLF(Component *, tagSC_Reader *reader) { return CloseCommand(reader, "NOLF\n", StopLog); }

int CmdCR(Component *, tagSC_Reader *reader) {
  std::string name;
  int append = 0;
  if (int answer = OpenCommand(reader, "CR [<fileName>] [;A]\n", name, append); answer >= 0)
    return answer;
  // The reason counts only when no name was given; with a name no dialog is needed.
  if (std::string why = WN_NoFileDialogText("CR", "CR <file>"); name.empty() && !why.empty()) {
    SC_ReportLineFailed(reader, why.c_str());
    return 0;
  }
  if (name.empty()) {
    char chosen[1025];
    // Cancelling is not an error. Unlike LF, an open record goes on, because it is closed only in
    // StartRecord.
    if (!AskCommandFile(chosen, 0))
      return 1;
    name = chosen;
  }
  if (!StartRecord(name.c_str(), append, 0)) {
    CL_Error("Could not open command record file: %s: %s\n", name.c_str(), gOpenError.c_str());
    return 0;
  }
  return 1;
}

int CmdNOCR(Component *, tagSC_Reader *reader) { return CloseCommand(reader, "NOCR\n", StopCmd); }

int CmdLOG(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, "LOG <type> [=] ON|OFF [,]\n"); asked >= 0)
    return asked;
  bool first = true;
  // Each pair takes effect as soon as it is read. In "LOG CMDLINE=OFF, ERRORS=5" the first flag
  // stays off although the command then fails. The body runs at least once, so a bare LOG is
  // reported as a missing parameter.
  do {
    if (reader->token != SC_IDENT) {
      SC_ReportError(reader, first ? "Error: parameter expected" : "Error: unexpected parameter");
      return 0;
    }
    first = false;
    std::string type = reader->text;
    Flag flag;
    // SetLogFlags is called here only for its error message: it cannot find the name either, so
    // the 0 is not stored.
    if (!FindFlag(type.c_str(), flag))
      return SetLogFlags(type.c_str(), 0, reader);
    reader->token = DSC_Scan(reader);
    DSC_ReadAssign(reader);
    int value = reader->token != SC_IDENT       ? -1
                : DSC_Same(reader->text, "ON")  ? 1
                : DSC_Same(reader->text, "OFF") ? 0
                                                : -1;
    if (value < 0) {
      SC_ReportError(reader, "Error: the state ON or OFF is expected");
      return 0;
    }
    if (!SetLogFlags(type.c_str(), value, reader))
      return 0;
    reader->token = DSC_Scan(reader);
    // The comma is optional between pairs, and one at the end of the line is accepted too.
    if (reader->token == SC_COMMA)
      reader->token = DSC_Scan(reader);
  } while (!AtEnd(reader));
  return 1;
}
