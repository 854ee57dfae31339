// The breakpoint file <application>.bpt: the session's breakpoints as lines of the command language.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "debugger/base/cmdfile.h"
#include "debugger/base/context.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/environment.h"
#include "debugger/base/files.h"
#include "debugger/base/runcmds.h"
#include "debugger/base/targetctl.h"
#include "platform/safefile.h"

namespace {

// A file of many thousand breakpoints is still small; anything larger is not one of ours.
constexpr int64_t kMaxBreakpointFile = int64_t(4) << 20;

const char *StateLetter(int disabled) { return disabled ? "D" : "E"; }

// A text between double quotes: '"' and '\' are escaped so that the quoted text ends where it should.
std::string Quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\')
      out += '\\';
    out += *p;
  }
  return out + "\"";
}

bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the command language reads the name back as it stands: identifiers joined by single dots
// (main, main.c, util.DBG).
bool PlainName(const std::string &name) {
  bool start = true;
  for (char c : name) {
    if (c == '.' && !start)
      start = true;
    else if (start ? IdentifierStart(c) : IdentifierChar(c))
      start = false;
    else
      return false;
  }
  return !start;
}

// The symbolic head names the module as the next session reads it back: a module named by a path or
// another text that is no identifier (sdcc names a unit by the path it compiled) between double quotes.
// A procedure that is no identifier, or a module whose name holds the ":" that ends a module's name,
// cannot be named: the point is written by its address.
bool SymbolicHead(const CTRLPT_BreakPoint &bp, std::string &head) {
  std::string module = bp.GetmName(), procedure = bp.GetpName();
  if (module.empty() || !PlainName(procedure) || procedure.find('.') != std::string::npos ||
      module.find(':') != std::string::npos)
    return false;
  head = "BS &" + (PlainName(module) ? module : Quoted(module.c_str())) + ":" + procedure;
  return true;
}

// A symbolic head whose module no session reads, as earlier sessions wrote a module named by its path
// ("BS &/src/lib:ping+0"): such a line is said once and not written back.
bool UnreadableHead(const char *line) {
  const char *after = line + 2;
  while (*after == ' ' || *after == '\t')
    ++after;
  return *after == '&' && !IdentifierStart(after[1]) && after[1] != '"' && after[1] != ':';
}

// Whether a line is the one an earlier session wrote for the point with its module's name cut short
// ("BS &averyveryverylongmodule:pong+0 P E;" for averyveryverylongmodulename.c): the same procedure and
// offset, in a module whose name begins with the line's.
bool CutShortLineOf(const std::string &line, const CTRLPT_BreakPoint &bp) {
  size_t head = line.find("&"), colon = line.find(':', head), plus = line.find('+', colon);
  if (head == std::string::npos || colon == std::string::npos || plus == std::string::npos ||
      colon == head + 1)
    return false;
  std::string module = line.substr(head + 1, colon - head - 1);
  std::string procedure = line.substr(colon + 1, plus - colon - 1);
  return procedure == bp.GetpName() &&
         std::strtoul(line.c_str() + plus + 1, nullptr, 10) == bp.GetpOffset() &&
         std::string(bp.GetmName()).rfind(module, 0) == 0;
}

std::string Number(const char *format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int32_t>(value));
  return text;
}

// BPTFILE, one of "OFF|ON", default ON.
bool BreakpointFileWanted() {
  return PE_WhichByKey("BPTFILE", "OFF|ON", 1) != 0;
}

std::string FromWorkingDir(const std::string &path) {
  return path.empty() || path[0] == '/' ? path : std::string(GetWorkingDir()) + "/" + path;
}

std::string DirectoryOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the program's file goes: the first directory of ABSPATH, else the folder that LOAD found the
// program in (the path as given, then ABSPATH, GENPATH and PXPATH).
std::string OutputDirectory(const std::string &application) {
  std::string first;
  PE_GetString("ABSPATH", first);
  first = first.substr(0, first.find(';'));
  if (!first.empty() && first[0] == '*')
    first.erase(0, 1);
  if (!first.empty())
    return first;
  std::string found;
  int file = FE_FopenPath(application.c_str(), &found, FE_KIND_ABSOLUTE_IN);
  if (file >= 0)
    FE_Close(file);
  return DirectoryOf(found.empty() ? application : found);
}

} // namespace

std::string CTRLPT_ControlPointList::FormatBrkptStr(const CTRLPT_BreakPoint &bp) {
  const char *kind = bp.GetKind() == BP_PERMANENT ? "P" : "T";
  std::string line;
  if (SymbolicHead(bp, line)) {
    line += Number("+%d ", bp.GetpOffset()) + kind + " " + StateLetter(bp.GetDisableControlPoint()) + ";";
  } else {
    char head[64];
    std::snprintf(head, sizeof head, "BS 0x%X %s %s;", bp.GetAddress(), kind,
                  StateLetter(bp.GetDisableControlPoint()));
    line = head;
  }
  const char *condition = bp.GetCondition().GetCondString();
  if (condition && *condition)
    line += "cond=" + Quoted(condition) + " " + StateLetter(bp.GetCondition().GetDisabled()) + ";";
  const char *command = bp.GetCommand().GetCommString();
  if (command && *command)
    line += "cmd=" + Quoted(command) + " " + StateLetter(bp.GetCommand().GetDisabled()) + ";";
  // A count at its last step keeps its interval: without it the next session would stop at every hit.
  if (bp.GetCurrent() != 1 || bp.GetInterval() > 1) {
    line += Number("cur=%d ", bp.GetCurrent());
    if (bp.GetInterval() != 1)
      line += Number("inter=%d", bp.GetInterval());
    line += ";";
  }
  if (bp.GetpSize() != 0) {
    line += Number("cdSz=%d ", bp.GetpSize());
    if (bp.GetsSize() != 0)
      line += Number("srSz=%d", bp.GetsSize());
  }
  return line + "\n";
}

int CTRLPT_ControlPointList::FormatBrkptStr(char **line, const CTRLPT_BreakPoint *bp) {
  if (!line || !bp)
    return 0;
  std::string text = FormatBrkptStr(*bp);
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (!copy)
    return 0;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  std::free(*line);
  *line = copy;
  return 1;
}

// The folder is made whole from the working directory at once: a CD before the next LOAD or the session's
// end moves the file no more than the program.
std::string CTRLPT_ControlPointList::BreakpointFile(const std::string &application) {
  if (application.empty())
    return std::string();
  size_t slash = application.find_last_of("/\\");
  std::string base = application.substr(slash == std::string::npos ? 0 : slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos)
    base.erase(dot);
  if (base.empty())
    return std::string();
  std::string directory = FromWorkingDir(OutputDirectory(application));
  return (directory.empty() ? std::string(GetWorkingDir()) : directory) + "/" + base + ".bpt";
}

int CTRLPT_ControlPointList::Save() {
  if (!breakpoints_)
    return 0;
  const std::string &path = breakpointFile_;
  if (path.empty() || !BreakpointFileWanted())
    return 1;
  std::string text = saveBreakpoints_ ? "savebp on\n" : "savebp off\n";
  if (saveBreakpoints_)
    for (CTRLPT_BreakPoint *bp : Breakpoints())
      text += FormatBrkptStr(*bp);
  // A line that set nothing is kept once, and not beside a point of this session that it stands for.
  if (saveBreakpoints_)
    for (const std::string &line : unapplied_) {
      const std::vector<CTRLPT_BreakPoint *> points = Breakpoints();
      if (text.find("\n" + line + "\n") == std::string::npos &&
          std::none_of(points.begin(), points.end(),
                       [&](const CTRLPT_BreakPoint *bp) { return CutShortLineOf(line, *bp); }))
        text += line + "\n";
    }
  // Written beside and put in place: the breakpoints of the last session stay when the disk is full. The
  // file lies beside the program, in a folder others may write: it is reached through no link of theirs,
  // and the next LOAD runs the commands of its breakpoints only from a file that nobody else may write.
  std::string reason;
  if (!PLAT_WriteWholeFile(path, text, &reason, PLAT_NamedBy::kProgram, S_IWGRP | S_IWOTH))
    CL_Error("Could not write breakpoint file: %s: %s\n", path.c_str(), reason.c_str());
  return 1;
}

int CTRLPT_ControlPointList::Load(const char *file) {
  auto replay = TC_TheHooks().replay;
  return file && replay ? replay(file) : 0;
}

// The first line is the save flag's; each further line is a command that sets one breakpoint again. A line
// that fails is told with the file and its number, and the others still count; a breakpoint line that fails
// stays in the file.
int CTRLPT_ControlPointList::Restore(const std::string &application) {
  breakpointFile_ = BreakpointFile(application);
  unapplied_.clear();
  const std::string &path = breakpointFile_;
  if (!saveBreakpoints_ || path.empty() || !BreakpointFileWanted() || access(path.c_str(), F_OK) != 0)
    return 1;
  std::string text, reason;
  struct stat status {};
  if (!PLAT_ReadWholeFile(path, text, &reason, kMaxBreakpointFile, &status, PLAT_NamedBy::kProgram)) {
    CL_Error("Could not read breakpoint file: %s: %s\n", path.c_str(), reason.c_str());
    return 0;
  }
  // The file comes with the program: the commands of its breakpoints run only when it is the user's own
  // and nobody else may write it. Otherwise its breakpoints are set without them.
  std::string untrusted =
      CF_UntrustedCommandsText(path, status, "its breakpoints are set without their commands");
  BC_DropCommandClauses(!untrusted.empty());
  // The points that were there before keep what they are; those the file sets are marked replayed.
  const std::vector<CTRLPT_BreakPoint *> before = Breakpoints();
  int answer = 1, number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (number == 1 && (line == "savebp on" || line == "savebp off")) {
      saveBreakpoints_ = line == "savebp on";
      continue;
    }
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos)
      continue;
    // Only breakpoints are set from the file: it is no command file that could run anything else.
    bool breakpoint = strncasecmp(line.c_str() + first, "BS", 2) == 0 &&
                      (line.size() == first + 2 || line[first + 2] == ' ' || line[first + 2] == '\t');
    // A line that fails says why, as the command typed would.
    std::string why;
    if (!breakpoint || !ExecuteCmd(line.c_str(), &why)) {
      std::string shown = CF_ShownLine(line);
      if (why.empty())
        CL_Error("Error in breakpoint file: %s, line %d: %s\n", path.c_str(), number, shown.c_str());
      else
        CL_Error("Error in breakpoint file: %s, line %d: %s: %s\n", path.c_str(), number, shown.c_str(),
                 why.c_str());
      if (breakpoint && !UnreadableHead(line.c_str() + first))
        unapplied_.push_back(line);
      answer = 0;
    }
  }
  int commands = 0;
  for (CTRLPT_BreakPoint *bp : Breakpoints())
    if (std::find(before.begin(), before.end(), bp) == before.end()) {
      bp->SetReplayed(true);
      const char *command = bp->GetCommand().GetCommString();
      commands += command && *command ? 1 : 0;
    }
  if (BC_DroppedCommandClauses() > 0) {
    CL_Error("%s", untrusted.c_str());
    answer = 0;
  }
  BC_DropCommandClauses(false);
  // Commands that will run at a stop are said when they arrive with the program.
  if (commands > 0)
    CL_Message("%s set %d breakpoint%s with a command that runs at its stop (BD lists them)\n", path.c_str(),
               commands, commands == 1 ? "" : "s");
  return answer;
}
