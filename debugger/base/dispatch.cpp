/*
 * Decides who runs a command line and carries command output to the log, standard output and the
 * front display function. ExecuteCmdString scans the first word, then sends the line to the
 * control-flow table, to the component it is addressed to, or to all components by broadcast; its
 * own errors go to the scanner's error handler. ExecuteCmd wraps it for program code, with a
 * scanner that notes errors instead of showing them. The output functions format their text and
 * meet in DisplayString, which applies the log flags. The state lies in globals that are saved and
 * restored around a dispatch, so that a command can run further lines.
 */
#include "debugger/base/dispatch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/component.h"
#include "debugger/base/context.h"
#include "debugger/base/uiservice.h"

namespace {

// A registered display function. The user pointer is handed back to the function as it came and is
// not freed here; the id is the caller's handle for removing the entry or moving it to the front.
struct DisplayEntry {
  int id;
  DisplayFct function;
  void *user;
};

std::vector<DisplayEntry> gDisplays; // the front entry first
int gNextDisplayId = 0;
int gLogFlags[3] = {1, 1, 1};
int gEscape = 0;
tagSC_Scanner *gCurrentScanner = nullptr;
// Created by ScannerForTables when a table is first run outside a dispatch, without an error
// handler, and kept for later calls.
tagSC_Scanner *gFallbackScanner = nullptr;
// Set by NoteExecuteCmdError, and cleared by ExecuteCmd before it runs its line.
int gExecuteCmdError = 0;

// The longest text of the output functions (CL_Printf's).
constexpr size_t kLongestText = 1051;

// Standard output goes out when the outermost command ends (the lines a command runs are part of it).
int gCommandDepth = 0;
// Counts nested dispatches. A typed line that runs another takes the depth from 1 to 2 and back to
// 0, and standard output is flushed once, at 0.
class OutermostCommand {
public:
  OutermostCommand() { ++gCommandDepth; }
  ~OutermostCommand() {
    if (--gCommandDepth == 0)
      std::fflush(stdout);
  }
};

const char kNoSuchCommandTail[] = "\nIf the command exists, open the matching component and try it again.";

// Installs a scanner as the one in force for the life of a dispatch.
class ScannerInForce {
public:
  explicit ScannerInForce(tagSC_Scanner *scanner) : saved_(gCurrentScanner) { gCurrentScanner = scanner; }
  ~ScannerInForce() { gCurrentScanner = saved_; }

private:
  tagSC_Scanner *saved_;
};

// Inside a dispatch the tables share its scanner, so that errors found while reading reach the
// handler of whoever issued the line.
tagSC_Scanner *ScannerForTables() {
  if (gCurrentScanner)
    return gCurrentScanner;
  if (!gFallbackScanner)
    gFallbackScanner = DSC_InitScanner(nullptr);
  return gFallbackScanner;
}

void Report(tagSC_Scanner *scanner, tagSC_Reader *reader, const std::string &message) {
  if (scanner->errorHandler)
    scanner->errorHandler(reader, message.c_str());
}

// The component a line is addressed to: a name, optionally ':' and digits, then '<' after blanks.
bool TargetComponent(const char *line, std::string &name, const char *&rest) {
  // Read as unsigned, since a byte above 127 in a signed char would be negative and pass for a
  // blank.
  const unsigned char *p = reinterpret_cast<const unsigned char *>(line);
  while (*p && *p <= ' ')
    ++p;
  auto isAlpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto isDigit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  if (!isAlpha(*p))
    return false;
  const unsigned char *start = p;
  while (isAlpha(*p) || isDigit(*p))
    ++p;
  // For "Memory:2 < DB" the name becomes "Memory:2" and the rest " DB". "DB 0x1000" stops at the
  // 0, which is not '<', and leaves both outputs untouched.
  if (*p == ':') {
    ++p;
    while (isDigit(*p))
      ++p;
  }
  const unsigned char *end = p;
  while (*p && (*p <= ' ' || *p == 127))
    ++p;
  if (*p != '<')
    return false;
  name.assign(reinterpret_cast<const char *>(start), end - start);
  rest = reinterpret_cast<const char *>(p + 1);
  return true;
}

std::string NearestCommand(const std::string &word);
const char *SkipBlanksAndTabs(const char *line);

// A line that no component took. A word one slip away from a command of the debugger is a mistyped one:
// named with the command meant, not with the advice to open a component, which would send the user looking
// for a window that has no such command either.
std::string NoSuchCommand(const char *line) {
  std::string message = "No such command: ";
  // Copying stops at the first byte outside 1..127, or when the message reaches 197 characters:
  // the opening words take 17, which leaves 180 for the line.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(line);
       *p >= 1 && *p <= 127 && message.size() < 197; ++p)
    message += static_cast<char>(*p);
  const char *start = SkipBlanksAndTabs(line), *end = start;
  while (std::isalnum(static_cast<unsigned char>(*end)) || *end == '_')
    ++end;
  std::string word(start, end);
  std::string meant = NearestCommand(word);
  if (!meant.empty())
    return message + "\n" + word + " is an unknown command; did you mean " + meant +
           "? (HELP lists the commands)";
  return message + kNoSuchCommandTail;
}

const char *SkipBlanksAndTabs(const char *line) {
  while (*line == ' ' || *line == '\t')
    ++line;
  return line;
}

// Where ExecuteCmd keeps the first error of its line for a caller that asks why it failed.
std::string *gExecuteCmdWhy = nullptr;

// Keeps the first message of the line, without its line end; later ones only set the flag. A null
// text still counts as an error.
void NoteExecuteCmdError(tagSC_Reader *, const char *text) {
  if (gExecuteCmdWhy && gExecuteCmdWhy->empty() && text) {
    *gExecuteCmdWhy = text;
    while (!gExecuteCmdWhy->empty() && (gExecuteCmdWhy->back() == '\n' || gExecuteCmdWhy->back() == '\r'))
      gExecuteCmdWhy->pop_back();
  }
  gExecuteCmdError = 1;
}

// Shared by both table types, which have name and handler in common. The handler's answer is
// passed on unchanged; -1 means that the table does not have the command. A matching row without a
// handler also gives -1 and ends the search, so a later row of the same name is not tried.
template <typename Row>
int FindAndRun(Component *component, const char *word, const Row *table, tagSC_Reader *reader) {
  if (!table || !word)
    return -1;
  for (const Row *row = table; row->name && row->name[0]; ++row)
    if (DSC_Same(row->name, word))
      return row->handler ? row->handler(component, reader) : -1;
  return -1;
}

// Opens a reader on the line and reads its first token into `token`; null (with nothing left open) when
// the line yields no token or a scanner error.
tagSC_Reader *ReadFirstToken(tagSC_Scanner *scanner, const char *line) {
  tagSC_Reader *reader = SC_StringReader(scanner, line);
  if (!reader)
    return nullptr;
  int token = SC_Scan(reader);
  if (token == SC_EOL || token == SC_EOF || token == SC_NONE || reader->errorReported) {
    SC_CloseReader(reader);
    return nullptr;
  }
  // Callers take the first token from the reader, so it is stored there. They must also close the
  // reader.
  reader->token = token;
  return reader;
}

// An empty or unreadable line answers 0, a word that is not in the table -1. A line that does not
// begin with an identifier is looked up as an empty word.
template <typename Row> int RunTableOnLine(Component *component, const char *line, const Row *table) {
  if (!line || !*line)
    return 0;
  tagSC_Reader *reader = ReadFirstToken(ScannerForTables(), line);
  if (!reader)
    return 0;
  std::string word = reader->token == SC_IDENT ? reader->text : "";
  int answer = FindAndRun(component, word.c_str(), table, reader);
  SC_CloseReader(reader);
  return answer;
}

// Cuts the text at the limit. For CL_Error's 511 the size given is 512, with room for the closing
// zero; a line end beyond the limit is lost too.
void Show(int kind, const char *format, va_list args, size_t limit) {
  char text[kLongestText + 1];
  std::vsnprintf(text, std::min(limit, kLongestText) + 1, format, args);
  DisplayString(text, kind);
}

} // namespace

int Disp_ExecuteCommand(Component *component, const char *word, const Disp_CmdTable *table,
                        tagSC_Reader *reader) {
  return FindAndRun(component, word, table, reader);
}

int Disp_ExecuteCommandH(Component *component, const char *word, const Disp_CmdTableH *table,
                         tagSC_Reader *reader) {
  return FindAndRun(component, word, table, reader);
}

int ExecCommandTable(Component *component, const char *line, const Disp_CmdTable *table) {
  return RunTableOnLine(component, line, table);
}

int ExecCommandTableH(Component *component, const char *line, const Disp_CmdTableH *table) {
  return RunTableOnLine(component, line, table ? table : CF_ControlFlowTable());
}

// Leaves out rows without a handler and rows whose help begins with '-'. A row with null help is
// still listed, by its name alone.
void DisplayShortHelp(Component *, const char *title, const Disp_CmdTableH *table) {
  if (title)
    CL_Printf("%s:\n", title);
  for (const Disp_CmdTableH *row = table; row && row->name && row->name[0]; ++row)
    if (row->handler && (!row->help || row->help[0] != '-'))
      CL_Printf("  %-13s %s\n", row->name, row->help ? row->help : "");
}

namespace {

// What HELP <command> shows: the form of every command of the debugger itself and of its windows' and
// targets' common commands, as the commands read them.
struct CommandSyntax {
  const char *name;
  const char *syntax;
  const char *what;
};
// Also the word list of Disp_HelpOnCommand and NearestCommand. A new row with a name of four or
// more letters can add a spelling suggestion, or take one away by being as near to a word as an
// older row.
constexpr CommandSyntax kCommandSyntax[] = {
    {"VER", "VER", "shows the version of every loaded component"},
    {"AUTOSIZE", "AUTOSIZE (ON|OFF)", "sizes the windows with the main window, or not"},
    {"OPEN", "OPEN <component> [x y width height] [;i|;max]",
     "opens a window (source, assembly, procedur, "
     "register, memory, data, command, module, bus)"},
    {"SET", "SET <target>",
     "connects a target: kobrin (an emulation station), tellmon (a board's ROM monitor)"},
    {"LOAD", "LOAD [<file>]", "writes a program into the target and reads its symbols"},
    {"LOADCODE", "LOADCODE [<file>]", "writes a program into the target, without its symbols"},
    {"LOADSYMBOLS", "LOADSYMBOLS [<file>]", "reads a program's symbols, writing nothing"},
    {"FONT", "FONT '<font>' [<size>] [<color>] [BOLD|WEIGHT <n>] [ITALIC|OBLIQUE]",
     "sets the windows' font: face, size in points, colour, weight and slant"},
    {"BCKCOLOR", "BCKCOLOR <color>", "sets the windows' background"},
    {"SLAY", "SLAY <file>", "stores the windows and their places as a layout"},
    {"ACTIVATE", "ACTIVATE <component>", "gives a window the input focus"},
    {"CLOSE", "CLOSE <component>", "closes a window"},
    {"EXIT", "EXIT", "ends the debugger"},
    {"RESET", "RESET", "resets the target's MCU"},
    {"HELP", "HELP [<command>]", "lists the commands; with a command, shows its syntax"},
    {"LF", "LF [<file>] [;A]", "writes what the command window shows into a log file (;A appends)"},
    {"NOLF", "NOLF", "closes the log file"},
    {"CR", "CR [<file>] [;A]", "records the commands into a command file (;A appends)"},
    {"NOCR", "NOCR", "stops recording"},
    {"LOG", "LOG <type> [=] ON|OFF [,] ...", "chooses what the log file holds"},
    {"BS", "BS <address> [P|T] [E;cond=\"<condition>\" E;cmd=\"<command>\" E;cur=<n> inter=<n>;]",
     "sets a breakpoint: P permanent (the default), T temporary; a count stops on every inter-th hit, a "
     "condition only where it holds, a command runs at the stop"},
    {"BC", "BC <address> [{[-]<number>}]|*",
     "clears a breakpoint (at an address as BS takes it, a statement of a procedure too), or every one"},
    {"BD", "BD", "lists the breakpoints"},
    {"G", "G [<address>]",
     "runs the program; with an address, from there (the program counter set to it), not to it"},
    {"GO", "GO [<address>]", "the same as G"},
    {"S", "S", "stops the program"},
    {"P", "P [<address>]",
     "steps one instruction; a call runs with its subroutine and stops after it (step "
     "over), as a run: a command file waits for it (WAIT)"},
    {"T", "T [<address>][,<count>]",
     "executes one instruction, or the count after the comma, stepping into calls; an address sets the "
     "program counter first: T ,3 executes three instructions where the program stands, T 3 one at the "
     "address 3"},
    {"STEP", "STEP",
     "executes up to the next source statement, stepping into calls (Run > Single Step); at most 101 "
     "instructions"},
    {"STEPOVER", "STEPOVER",
     "executes up to the next source statement of this procedure, a call with its function (Run > Step "
     "Over); over a call as a run: a command file waits for it (WAIT)"},
    {"STEPOUT", "STEPOUT",
     "runs until the procedure has returned, to the next statement of its caller (Run > Step Out); as a "
     "run: a command file waits for it (WAIT)"},
    {"WHERE", "WHERE",
     "shows the call chain, innermost first, as the procedure window does: each procedure with its "
     "parameters' values, its address and source line"},
    {"WB", "WB <range> <list>", "writes bytes: WB 0x1000 0x12 0x34, WB 0x1000..0x100F 0 (a pattern)"},
    {"WW", "WW <range> <list>", "writes words (2 bytes)"},
    {"WL", "WL <range> <list>", "writes longs (4 bytes)"},
    {"MS", "MS <range> <list>", "the same as WB"},
    {"RD", "RD", "shows the registers"},
    {"RS", "RS <register> [=] <value> {,<register> [=] <value>}",
     "sets registers: RS A=5,SP=0xF0 (RD shows the target's: the index registers are IX and IY on the "
     "Corla, HX on the Pindar and the Sabik)"},
    {"MEM", "MEM", "shows the target's memory map"},
    {"DASM", "DASM [<address>|<range>] [;OBJ]",
     "disassembles from the address (the PC at first), with the "
     "code bytes after ;OBJ"},
    {"DB", "DB [<address>|<range>]", "shows bytes: DB 0x1000, DB &Counter..&Counter+0x10"},
    {"DW", "DW [<address>|<range>]", "shows words (2 bytes)"},
    {"DL", "DL [<address>|<range>]", "shows longs (4 bytes)"},
    {"CD", "CD [<folder>]", "shows or changes the working folder"},
    {"E", "E <expression> [; (O | D | X | C | B)]",
     "evaluates an expression (a program's variable by its "
     "name) and shows it in the base given"},
    {"NB", "NB [<base>]", "shows or sets the default number base"},
    {"LS", "LS [<symbol>|*] [;(C|S)]", "lists the program's symbols"},
    {"SREC", "SREC <file> [<offset>]", "loads an S-record file"},
    {"SAVE", "SAVE <range> <file> [<offset>] [;A]",
     "saves memory as S-records (a file name relative, not "
     "beginning with /)"},
    {"DEFINE", "DEFINE <symbol> ['='] <expression>",
     "defines a symbol of the command files; a program's "
     "variable is read when the line runs"},
    {"UNDEF", "UNDEF <symbol>", "removes a symbol"},
    {"RETURN", "RETURN", "leaves the command file"},
    {"GOTO", "GOTO <label>", "goes to the line after <label>: (a label ends with a colon)"},
    {"GOTOIF", "GOTOIF <condition> <label>", "goes to the label when the condition holds"},
    {"WHILE", "WHILE <condition> ... ENDWHILE", "repeats the lines while the condition holds"},
    {"FOR", "FOR [<symbol> =] <from>..<to> [,<step>] ... ENDFOR", "repeats the lines for each value"},
    {"REPEAT", "REPEAT ... UNTIL <condition>", "repeats the lines until the condition holds"},
    {"IF", "IF <condition> ... [ELSEIF <condition> ...] [ELSE ...] ENDIF",
     "runs the lines of the first condition that holds (conditions take DEFINEd symbols only)"},
    {"FOCUS", "FOCUS <component> ... ENDFOCUS", "sends the lines to one component"},
    {"WAIT", "WAIT [<period>][;s]",
     "waits tenths of a second; with ;s, ends earlier at the program's stop, and says so when the stop did "
     "not come"},
    {"AT", "AT <time> <command>", "runs the command at the time (ms from the file's start)"},
    {"CF", "CF <file> {;(c|nl)}",
     "plays a command file; ;c ends the calling file with it, ;nl does not echo "
     "its lines"},
    {"CALL", "CALL <file> {;(c|nl)}", "the same as CF"},
};

// Whether two words differ by one slip of the fingers: a letter changed, added or left out, or two
// neighbours swapped (letters compared case-blind).
bool OneSlipApart(const std::string &a, const std::string &b) {
  auto same = [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
  };
  size_t n = a.size(), m = b.size();
  // With equal lengths, one differing place is a changed letter, and two adjacent places with
  // crossed letters are a swap: LAOD and LOAD differ at 1 and 2, A against O and O against A.
  // Equal words have no differing place and answer false.
  if (n == m) {
    std::vector<size_t> differ;
    for (size_t i = 0; i < n && differ.size() <= 2; ++i)
      if (!same(a[i], b[i]))
        differ.push_back(i);
    return differ.size() == 1 || (differ.size() == 2 && differ[1] == differ[0] + 1 &&
                                  same(a[differ[0]], b[differ[1]]) && same(a[differ[1]], b[differ[0]]));
  }
  const std::string &longer = n > m ? a : b, &shorter = n > m ? b : a;
  if (longer.size() != shorter.size() + 1)
    return false;
  size_t i = 0;
  // Passes the common start, then leaves out one letter of the longer word and compares the rest.
  // LOOAD and LOAD agree up to index 2; from there "AD" of the longer matches "AD" of the shorter.
  // For RESET and RESE the start uses up the shorter word, and the extra letter is the last.
  while (i < shorter.size() && same(longer[i], shorter[i]))
    ++i;
  for (; i < shorter.size(); ++i)
    if (!same(longer[i + 1], shorter[i]))
      return false;
  return true;
}

// The one command of the debugger's own that the word is a slip of, or nothing. Short words are left out:
// the stations' two-letter commands (TT, ST, SC) and the debugger's (DB, DW, DL) are a slip of one another.
std::string NearestCommand(const std::string &word) {
  constexpr size_t kShortest = 4;
  if (word.size() < kShortest)
    return std::string();
  std::string found;
  for (const CommandSyntax &row : kCommandSyntax) {
    std::string name = row.name;
    // The length limit holds for the row as well as for the word. An exact match is passed over,
    // because naming the same command again would explain nothing.
    if (name.size() < kShortest || strcasecmp(name.c_str(), word.c_str()) == 0 || !OneSlipApart(word, name))
      continue;
    // NOCF, for instance, is one letter from both NOLF and NOCR, so nothing is suggested.
    if (!found.empty())
      return std::string(); // two are as near: neither is sure
    found = name;
  }
  return found;
}

} // namespace

int Disp_ShowCommandSyntax(const char *name) {
  for (const CommandSyntax &row : kCommandSyntax)
    if (name && strcasecmp(row.name, name) == 0) {
      CL_Printf("%s\n  %s\n", row.syntax, row.what);
      return 1;
    }
  return 0;
}

// Looks at the token already read and scans no further, so the reader stays where it was for
// whoever handles the line.
bool Disp_HelpOnCommand(const tagSC_Reader *reader) {
  if (!reader || reader->token != SC_IDENT)
    return false;
  for (const CommandSyntax &row : kCommandSyntax)
    if (strcasecmp(row.name, reader->text) == 0)
      return true;
  return false;
}

tagSC_Scanner *Disp_CurrentScanner() { return gCurrentScanner; }

void CL_FlushOutput() { std::fflush(stdout); }

// The order of the tests matters: file-only words are refused first, then the line is logged, then
// control-flow words go to their table before an address or a broadcast is considered. A line
// without a first token answers 0 with no report from here, so 0 alone does not prove that an
// error was reported.
int ExecuteCmdString(tagSC_Scanner *scanner, const char *line) {
  if (!scanner || !line || !GetTheContext())
    return 0;
  ScannerInForce inForce(scanner);
  OutermostCommand outermost;

  // The first word decides where the line goes.
  tagSC_Reader *reader = ReadFirstToken(scanner, line);
  if (!reader)
    return 0;
  int token = reader->token;
  std::string word;
  if (token == SC_IDENT) {
    word = reader->text;
    DSC_Lowercase(word.data());
  }
  if (token == SC_IDENT && CF_IsFileOnlyWord(word.c_str())) {
    // Outside a command file every file-only word is refused. While one plays, only a closing word
    // that arrives here is; the other words get a null format and go on.
    const char *format = CF_Playing() && CF_IsClosingWord(word.c_str()) ? "Error: %s unexpected\n"
                         : !CF_Playing() ? "Error: %s can only be used in command files\n"
                                         : nullptr;
    if (format) {
      char message[160];
      std::snprintf(message, sizeof message, format, word.c_str());
      Report(scanner, reader, message);
      SC_CloseReader(reader);
      return 0;
    }
  }
  // This reader served only to classify the line. The control-flow table opens its own and reads
  // the line again from the start.
  SC_CloseReader(reader);

  std::string targetName;
  const char *targetLine = nullptr;
  bool addressed = TargetComponent(line, targetName, targetLine);

  // Lines played from a command file are not logged here. Logging comes before the dispatch, so
  // that a typed command stands in the log ahead of its output; LogCmd gets the line whatever
  // GetlogUserCmds says.
  if (!CF_Playing()) {
    const char *typed = SkipBlanksAndTabs(line);
    if (GetlogUserCmds()) {
      std::string logged = std::string(typed) + "\n\n";
      WriteInLog(logged.c_str());
    }
    LogCmd(typed);
  }

  // This path returns the table's answer as it is, so it alone can give a negative result, and it
  // does not call StopCmd. A reserved word lands here even when '<' follows it.
  if (token != SC_IDENT || CF_IsReservedWord(word.c_str()))
    return ExecCommandTableH(nullptr, line, nullptr);

  if (addressed) {
    Component *component = GetTheContext()->This(targetName.c_str());
    if (!component) {
      Report(scanner, nullptr, std::string("Error: No such command. ") + kNoSuchCommandTail);
      return 0;
    }
    int answer = 0;
    {
      // The inner block ends the component's use before an error is reported or StopCmd runs.
      ComponentInUse inUse(component);
      answer = component->Execute(targetLine);
    }
    if (answer > 0)
      return 1;
    // Only a negative answer is reported here: at 0 the handler has already said why, and a second
    // message would follow the first.
    if (answer < 0)
      Report(scanner, nullptr, std::string("Error: No such command. ") + kNoSuchCommandTail);
    StopCmd();
    return 0;
  }

  int answer = GetTheContext()->Broadcast(line);
  if (answer > 0)
    return 1;
  if (answer < 0)
    Report(scanner, nullptr, NoSuchCommand(line));
  StopCmd();
  return 0;
}

// The reason string is swapped for the length of the call, so a nested call of this form cannot
// overwrite the outer reason. A nested call of the one-argument form writes into the string of the
// call around it.
int ExecuteCmd(const char *line, std::string *why) {
  std::string *outerWhy = gExecuteCmdWhy;
  std::string said;
  gExecuteCmdWhy = &said;
  int answer = ExecuteCmd(line);
  gExecuteCmdWhy = outerWhy;
  if (why)
    *why = answer ? std::string() : said;
  return answer;
}

int ExecuteCmd(const char *line) {
  tagSC_Scanner *scanner = DSC_InitScanner(NoteExecuteCmdError);
  if (!scanner)
    return 0;
  int outer = gExecuteCmdError;
  gExecuteCmdError = 0;
  // The answer is not used, because success here means that no error reached the handler. An empty
  // line makes the dispatcher answer 0, yet counts as carried out.
  ExecuteCmdString(scanner, line);
  int failed = gExecuteCmdError;
  // A failure inside a nested call also fails the line around it: with outer 0 and failed 1 the
  // flag goes back as 1, and the enclosing ExecuteCmd returns 0.
  gExecuteCmdError = outer || failed;
  SC_Close(scanner);
  return failed ? 0 : 1;
}

// A new entry goes to the front, and DisplayString calls the front one alone. If A and then B
// register, B gets the text; once B is removed, A gets it again.
int RegisterDisplayString(DisplayFct function, void *user) {
  int id = gNextDisplayId++;
  gDisplays.insert(gDisplays.begin(), DisplayEntry{id, function, user});
  return id;
}

void RemoveDisplayString(int id) {
  for (auto it = gDisplays.begin(); it != gDisplays.end(); ++it)
    if (it->id == id) {
      gDisplays.erase(it);
      return;
    }
}

void SetTopDisplayString(int id) {
  for (auto it = gDisplays.begin(); it != gDisplays.end(); ++it)
    if (it->id == id) {
      // Copied first, since erase invalidates the iterator. The entry keeps its id.
      DisplayEntry entry = *it;
      gDisplays.erase(it);
      gDisplays.insert(gDisplays.begin(), entry);
      return;
    }
}

bool Disp_Shown() { return !gDisplays.empty(); }

// Standard output gets the lines the command window shows: a carriage return, a line feed and the pair of
// them each end one line, also when the pair is split over two texts. A bare carriage return would let a
// terminal write the rest of the line over its start.
static void WriteLines(const char *text) {
  // Kept between calls for a pair split over two texts: "a\r" writes "a" and a line end, then the
  // line feed that opens "\nb" is dropped and "b" follows.
  static bool afterCarriageReturn = false;
  std::string out;
  for (const char *p = text; *p; ++p) {
    if (*p == '\n' && afterCarriageReturn) {
      afterCarriageReturn = false;
      continue;
    }
    afterCarriageReturn = *p == '\r';
    out += afterCarriageReturn ? '\n' : *p;
  }
  std::fputs(out.c_str(), stdout);
}

namespace {
// Not owned: the string must live until another collector or null is set.
std::string *gErrorCollector = nullptr;
}

void CL_CollectErrors(std::string *collector) { gErrorCollector = collector; }

// Errors are collected before the flag is checked, so a kind that is switched off still reaches
// the collector. After that check a silenced text goes nowhere, neither to the log nor to standard
// output or a window.
void DisplayString(const char *text, int kind) {
  if (text && kind == DISP_ERROR && gErrorCollector)
    gErrorCollector->append(text);
  if (!text || kind < 0 || kind > 2 || !gLogFlags[kind])
    return;
  if (kind == DISP_ERROR)
    WN_NoteErrorShown();
  WriteInLog(text);
  if (WN_Headless())
    WriteLines(text);
  if (!gDisplays.empty()) {
    // Works on a copy, so the function may register or remove displays while it runs.
    DisplayEntry front = gDisplays.front();
    front.function(front.user, text, kind);
  }
}

void DisplayVersionInfo(const char *name, uint32_t version) {
  // The top byte, the next byte and the low 16 bits are the three parts: 0x01020003 prints as
  // 1.2.3.
  CL_Printf("%-16s %u.%u.%u\n", name, version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
}

void CL_Printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Show(DISP_RESPONSE, format, args, kLongestText);
  va_end(args);
}

void CL_Error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Show(DISP_ERROR, format, args, 511);
  va_end(args);
}

void CL_Message(const char *format, ...) {
  va_list args;
  va_start(args, format);
  Show(DISP_NOTICE, format, args, 511);
  va_end(args);
}

void CL_Warning(const char *format, ...) {
  char text[kLongestText + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  const std::string line = std::string("Warning: ") + text;
  // Appended here because DisplayString collects only DISP_ERROR, while a warning is shown as a
  // notice.
  if (gErrorCollector)
    gErrorCollector->append(line);
  DisplayString(line.c_str(), DISP_NOTICE);
}

int CL_Escape() { return gEscape; }
void SetCLEscape(int flag) { gEscape = flag; }

int Disp_GetLogFlag(int kind) { return kind >= 0 && kind <= 2 ? gLogFlags[kind] : 0; }
void Disp_SetLogFlag(int kind, int value) {
  if (kind >= 0 && kind <= 2)
    gLogFlags[kind] = value != 0;
}

// With a reader, only the first error of its line is printed, as errorReported blocks the later
// ones. Without a reader there is no such check.
void Disp_PrintLineError(tagSC_Reader *reader, const char *message) {
  if (reader) {
    if (reader->errorReported)
      return;
    reader->errorReported = 1;
    // The column is the field width that right-aligns the caret: 5 gives four blanks and '^',
    // while 0 and 1 both give '^' alone. A negative column prints no caret line.
    if (reader->tokenColumn >= 0)
      CL_Error("%*s\n", reader->tokenColumn, "^");
  }
  size_t length = std::strlen(message);
  // The message is passed as an argument, not as the format, so a '%' in it prints as it stands. A
  // line end is added only where the message lacks one. The message must not be null.
  CL_Error(length && message[length - 1] == '\n' ? "%s" : "%s\n", message);
}
