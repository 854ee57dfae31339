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

// Where a line of the file puts its point, as its head names it: a procedure of a module and the offset into
// it ("BS &fib.DBG:NextFib+2", the module perhaps between double quotes), or an address ("BS 0xE000").
struct Place {
  bool symbolic = false;
  std::string module, procedure;
  uint32_t offset = 0;
  std::string address;
};

Place PlaceOf(const std::string &line) {
  Place place;
  size_t at = line.find_first_not_of(" \t");
  at = at == std::string::npos ? line.size() : line.find_first_not_of(" \t", at + 2);
  if (at == std::string::npos)
    return place;
  if (line[at] != '&') {
    place.address = line.substr(at, line.find_first_of(" \t;", at) - at);
    return place;
  }
  size_t colon = std::string::npos;
  if (line.compare(at + 1, 1, "\"") == 0) {
    for (size_t p = at + 2; p < line.size(); ++p) {
      if (line[p] == '\\' && p + 1 < line.size())
        place.module += line[++p];
      else if (line[p] == '"') {
        colon = p + 1;
        break;
      } else
        place.module += line[p];
    }
  } else {
    colon = line.find(':', at);
    if (colon != std::string::npos)
      place.module = line.substr(at + 1, colon - at - 1);
  }
  if (colon == std::string::npos || colon >= line.size() || line[colon] != ':')
    return place;
  size_t plus = line.find('+', colon);
  if (plus == std::string::npos)
    return place;
  place.procedure = line.substr(colon + 1, plus - colon - 1);
  place.offset = static_cast<uint32_t>(std::strtoul(line.c_str() + plus + 1, nullptr, 10));
  place.symbolic = !place.procedure.empty();
  return place;
}

// Whether the point stands where the line puts its own: the same procedure and offset, in a module whose
// name begins with the line's (earlier sessions cut a long module name short), or the same address.
bool SamePlace(const Place &place, const CTRLPT_BreakPoint &bp) {
  if (place.symbolic)
    return place.procedure == bp.GetpName() && place.offset == bp.GetpOffset() && !place.module.empty() &&
           std::string(bp.GetmName()).rfind(place.module, 0) == 0;
  char *end = nullptr;
  unsigned long address = std::strtoul(place.address.c_str(), &end, 0);
  return !place.address.empty() && end && *end == '\0' && address == bp.GetAddress();
}

// The number of a "name=" clause after the line's head, outside its quoted texts ("cdSz=12"); false when the
// line has none.
bool ClauseNumber(const std::string &line, const char *name, uint32_t &value) {
  const size_t length = std::strlen(name);
  bool quoted = false;
  for (size_t p = 0; p < line.size(); ++p) {
    if (quoted && line[p] == '\\')
      ++p;
    else if (line[p] == '"')
      quoted = !quoted;
    else if (!quoted && line[p] == ';') {
      size_t word = line.find_first_not_of(" \t", p + 1);
      if (word == std::string::npos || line.compare(word, length, name) != 0 ||
          line.compare(word + length, 1, "=") != 0)
        continue;
      size_t digits = word + length + 1;
      if (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
        value = static_cast<uint32_t>(std::strtoul(line.c_str() + digits, nullptr, 10));
        return true;
      }
    }
  }
  return false;
}

// The spans of a saved code ("7C10013D/43"): the bytes before the point and those of its instruction, as
// TC_CodeAt writes them. False for another text (a damaged line): no more than 16 bytes on either side.
bool CodeSpans(const std::string &code, uint32_t &before, uint32_t &length) {
  const size_t slash = code.find('/');
  if (slash == std::string::npos || slash % 2 != 0 || (code.size() - slash - 1) % 2 != 0 ||
      code.size() == slash + 1 || slash > 32 || code.size() - slash - 1 > 32)
    return false;
  for (size_t p = 0; p < code.size(); ++p)
    if (p != slash && !std::isxdigit(static_cast<unsigned char>(code[p])))
      return false;
  before = static_cast<uint32_t>(slash / 2);
  length = static_cast<uint32_t>((code.size() - slash - 1) / 2);
  return true;
}

std::string Upper(std::string text) {
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Number(const char *format, uint32_t value) {
  char text[32];
  std::snprintf(text, sizeof text, format, static_cast<int32_t>(value));
  return text;
}

// What a line of the file says of its point: the saved code size of its procedure ("cdSz") and the code it
// was set on ("code", as BS reads the clause).
struct Saved {
  bool sized = false;
  uint32_t size = 0;
  const std::string *code = nullptr;
};

// Whether the point of a line may be set at the address that its head names in the program loaded: its
// procedure of the code size it was saved with, the code it was saved on, and the address at the start of an
// instruction. Empty when it may; else what the transcript says of the point. A procedure is named as the
// line names it, with its module: two modules may have procedures of one name.
std::string Judge(const Place &place, const Saved &saved, uint32_t address) {
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  auto procedureAt = CTRLPT_Symbols().procedureAt;
  const uint32_t first = address - place.offset;
  const bool found = place.symbolic && procedureAt && procedureAt(first, module, procedure, start, size) &&
                     start == first && size > 0;
  const std::string &name = place.procedure;
  const std::string head =
      "&" + (PlainName(place.module) ? place.module : Quoted(place.module.c_str())) + ":" + name;
  const std::string offset = "+" + std::to_string(place.offset);
  const std::string point = place.symbolic ? head + offset : Number("0x%X", address);
  if (found && saved.sized && size != saved.size)
    return head + " changed since the breakpoint was saved (" + std::to_string(saved.size) + " bytes, now " +
           std::to_string(size) + "): " + name + offset + " not set";
  if (found && place.offset >= size)
    return point + " lies past the end of " + name + " (" + std::to_string(size) + " bytes): not set";
  if (saved.code) {
    const std::string code = Upper(*saved.code);
    uint32_t before = 0, length = 0;
    if (!CodeSpans(code, before, length))
      return point + " has a damaged code clause (code=" + Quoted(saved.code->c_str()) + "): not set";
    // Bytes before the point that the program loaded does not write are not its code (what lay before the
    // program's first byte when the line was saved, written by an earlier version): they are not compared.
    const uint32_t loaded = TC_LoadedBytesBefore(address, before);
    const std::string compared = code.substr(2 * (before - loaded));
    const std::string now = TC_CodeOver(address, loaded, length);
    if (now.empty())
      return "the code at " + Number("0x%X", address) + " cannot be read: " + point + " not set";
    if (now != compared)
      return "the code at " + Number("0x%X", address) + " changed since the breakpoint was saved (" +
             compared + ", now " + now + "): " + point + " not set";
  }
  uint32_t instruction = 0;
  if (!TC_InsideInstruction(address, &instruction))
    return std::string();
  std::string at = found && instruction >= first ? name + "+" + std::to_string(instruction - first)
                                                 : Number("0x%X", instruction);
  return point + " lies inside the instruction at " + at + " of the program loaded: not set";
}

// A reason as the transcript's warning gives it: without the "Error: " of the refused command.
std::string WithoutErrorWord(const std::string &why) {
  return why.rfind("Error: ", 0) == 0 ? why.substr(7) : why.rfind("Error:", 0) == 0 ? why.substr(6) : why;
}

// BPTFILE, one of "OFF|ON", default ON.
bool BreakpointFileWanted() { return PE_WhichByKey("BPTFILE", "OFF|ON", 1) != 0; }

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
  const bool symbolic = SymbolicHead(bp, line);
  if (symbolic) {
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
  // The counters unless both are 1, so that the line sets the same point again: a count at its last step
  // keeps its interval, a point that goes when it fires (interval 0) stays one. A temporary point's interval
  // of 0 is its kind's.
  bool plainTemporary = bp.GetKind() != BP_PERMANENT && bp.GetCurrent() == 1 && bp.GetInterval() == 0;
  if ((bp.GetCurrent() != 1 || bp.GetInterval() != 1) && !plainTemporary) {
    line += Number("cur=%d ", bp.GetCurrent());
    if (bp.GetInterval() != 1)
      line += Number("inter=%d", bp.GetInterval());
    line += ";";
  }
  // A point named by its address alone comes back only onto the code it was set on.
  if (!symbolic && !bp.GetCode().empty())
    line += "code=" + Quoted(bp.GetCode().c_str()) + ";";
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

void CTRLPT_ControlPointList::SayNotSaved(const std::string &path, const std::string &why) {
  std::string line = "Breakpoints not saved in " + path + ": " + why +
                     "; the file stays as it is. The debugger writes no breakpoint file whose breakpoints it "
                     "does not take\n";
  if (std::find(saidNotSaved_.begin(), saidNotSaved_.end(), line) != saidNotSaved_.end())
    return;
  saidNotSaved_.push_back(line);
  CL_Error("%s", line.c_str());
}

int CTRLPT_ControlPointList::Save() {
  if (!breakpoints_)
    return 0;
  const std::string &path = breakpointFile_;
  if (path.empty() || !BreakpointFileWanted())
    return 1;
  // A file that LOAD passed over stays as it is: none of this session's breakpoints go into it.
  if (!passedOver_.empty()) {
    SayNotSaved(path, passedOver_);
    return 1;
  }
  std::string text = saveBreakpoints_ ? "savebp on\n" : "savebp off\n";
  if (saveBreakpoints_)
    for (CTRLPT_BreakPoint *bp : Breakpoints())
      text += FormatBrkptStr(*bp);
  // A line that set nothing is kept once, and not where a point of this session has taken its place.
  if (saveBreakpoints_) {
    const std::vector<CTRLPT_BreakPoint *> points = Breakpoints();
    for (const std::string &line : unapplied_) {
      Place place = PlaceOf(line);
      if (text.find("\n" + line + "\n") == std::string::npos &&
          std::none_of(points.begin(), points.end(),
                       [&](const CTRLPT_BreakPoint *bp) { return SamePlace(place, *bp); }))
        text += line + "\n";
    }
  }
  // Written beside and put in place: the breakpoints of the last session stay when the disk is full. The
  // file lies beside the program, in a folder others may write: it is reached through no link of theirs,
  // and it is written over only when it is a file whose breakpoints LOAD takes, so that nobody else may
  // write it afterwards either.
  PLAT_FileReplacer file;
  std::string reason;
  bool written = file.Open(path, &reason, PLAT_NamedBy::kSettings, S_IWGRP | S_IWOTH);
  if (written) {
    std::fwrite(text.data(), 1, text.size(), file.Stream());
    written = file.Commit(&reason);
  }
  if (!written && file.Refused())
    SayNotSaved(path, reason);
  else if (!written)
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
  passedOver_.clear();
  const std::string &path = breakpointFile_;
  if (!saveBreakpoints_ || path.empty() || !BreakpointFileWanted())
    return 1;
  // The file comes with the program, in a folder that others may share: it counts only when it is the user's
  // own and nobody else may write it, judged on the one open whose file is then read, as a settings file. A
  // file that is not there (or went before it could be opened) sets nothing.
  PLAT_SettingsFile file = PLAT_ReadSettingsFile(path, kMaxBreakpointFile);
  if (file.state == PLAT_SettingsFile::kAbsent)
    return 1;
  if (file.state == PLAT_SettingsFile::kUnreadable) {
    CL_Error("Could not read breakpoint file: %s: %s\n", path.c_str(), file.reason.c_str());
    return 0;
  }
  // Another's file is passed over whole, its save flag too, and is not written over; that is said as for a
  // settings file passed over.
  if (file.state == PLAT_SettingsFile::kPassedOver) {
    passedOver_ = file.reason;
    CL_Error("Breakpoints not taken from %s: %s. The debugger takes the breakpoints of a file that it finds "
             "by itself only when the file is yours (or root's) and nobody else may write it (chmod go-w)\n",
             path.c_str(), file.reason.c_str());
    return 0;
  }
  const std::string &text = file.text;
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
    // A point is set only where its procedure is the one it was saved for: the same code size, and the
    // address at an instruction's start; a point saved with its code only onto that code.
    std::string verdict;
    const Place place = PlaceOf(line);
    Saved saved;
    saved.sized = place.symbolic && ClauseNumber(line, "cdSz", saved.size);
    BC_JudgeBreakpoints([&](uint32_t address, const std::string *code) {
      saved.code = code;
      return verdict = Judge(place, saved, address);
    });
    // A line that fails says why, as the command typed would. A point not set is a warning: the session's
    // own commands decide how it ends (a command file that sets its own points after LOAD passes). A line
    // that is no breakpoint is an error: no breakpoint file of ours holds one.
    std::string why;
    bool set = breakpoint && ExecuteCmd(line.c_str(), &why);
    BC_JudgeBreakpoints(nullptr);
    if (!set) {
      std::string shown = CF_ShownLine(line);
      if (!breakpoint)
        CL_Error("Error in breakpoint file: %s, line %d: %s\n", path.c_str(), number, shown.c_str());
      else if (!verdict.empty())
        CL_Warning("%s\n", CF_ShownLine(verdict).c_str());
      else if (why.empty())
        CL_Warning("breakpoint file %s, line %d, not set: %s\n", path.c_str(), number, shown.c_str());
      else
        CL_Warning("breakpoint file %s, line %d, not set: %s: %s\n", path.c_str(), number, shown.c_str(),
                   CF_ShownLine(WithoutErrorWord(why)).c_str());
      // Kept for the build it was saved for.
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
  // Commands that will run at a stop are said when they arrive with the program.
  if (commands > 0)
    CL_Message("%s set %d breakpoint%s with a command that runs at its stop (BD lists them)\n", path.c_str(),
               commands, commands == 1 ? "" : "s");
  return answer;
}
