// The control-flow table of command files: DEFINE and UNDEF, jumps, conditional blocks, the three loops,
// FOCUS blocks, waits, timed lines and nested files. The constructs read their lines from the file that
// plays through the player; a construct nested inside another runs in its own handler.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "debugger/base/cmdfile.h"
#include "debugger/base/cmdplayer.h"
#include "debugger/base/context.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/heaps.h"
#include "debugger/base/sysdep.h"
#include "debugger/base/target.h"
#include "debugger/base/uiservice.h"

namespace {

// Constructs run inside the handler of the construct around them; a file nesting them deeper than this
// ends instead of running out of stack.
constexpr int kMaxNesting = 256;
int gNesting = 0;

class Nesting {
public:
  Nesting() { ++gNesting; }
  ~Nesting() { --gNesting; }
  // Reports a construct nested too deeply and ends the file.
  bool TooDeep(tagSC_Reader *reader) const {
    if (gNesting <= kMaxNesting)
      return false;
    SC_ReportError(reader, "Error: constructs nested too deeply");
    CF_ReturnFlag() = 1;
    return true;
  }
};

bool AtEnd(const tagSC_Reader *reader) { return reader->token == SC_EOL || reader->token == SC_EOF; }

int32_t Integer(const ExpVal &value) { return value.isFloat ? EE_ToInteger(value.dval) : value.lval; }

// The end of a construct that is missing at the end of the file.
int Missing(const char *word) {
  CF_ReportError(nullptr, (std::string("Error: missing '") + word + "'").c_str());
  return 0;
}

// Skips a construct whose head or condition failed; the head's error was reported.
int SkipFailed(const char *open, const char *close) {
  const CF_End ends[] = {{close, true}};
  if (CF_SkipTo(open, ends, 1, nullptr) == CF_END_OF_FILE)
    Missing(close);
  return 0;
}

// The answer of a construct after its lines were played up to its end word, or left by a jump.
int AfterBlock(int played, const char *close) {
  if (played == CF_END_OF_FILE)
    return Missing(close);
  return played == CF_FAILED ? 0 : 1;
}

// The lines of a construct, from the line after its head through its closing line. A jump to a label among
// them stays in the construct; a jump anywhere else leaves it, and every construct around it that does not
// hold the label either.
class Extent {
public:
  Extent(const char *open, const char *close) : open_(open), close_(close), body_(CF_Tell()) {}

  bool Holds(const CF_Position &target) {
    if (target.offset < body_.offset)
      return false;
    if (!endKnown_) {
      end_ = CF_FindEnd(open_, close_, body_);
      endKnown_ = true;
    }
    return end_ < 0 || target.offset <= end_;
  }

  // Plays the construct's lines up to one of `ends`, going on after a jump that stays inside.
  int Play(const CF_End *ends, int count, std::string *endLine, const char *focus = nullptr) {
    for (;;) {
      int played = CF_PlayUntil(ends, count, endLine, focus);
      if (played != CF_JUMPED || !Holds(CF_Tell()))
        return played;
      CF_TakeJump();
    }
  }

private:
  const char *open_, *close_;
  CF_Position body_;
  bool endKnown_ = false;
  long end_ = -1;
};

int Define(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, "DEFINE <symbol> ['='] <expression>\n"); asked >= 0)
    return asked;
  if (reader->token != SC_IDENT) {
    CL_Error("Identifier expected\n");
    return 0;
  }
  std::string name = reader->text;
  if (name.size() > SLIST_NAME_MAX) {
    CL_Error("Error: symbol must be max. 31 characters long\n");
    return 0;
  }
  reader->token = DSC_Scan(reader);
  DSC_ReadAssign(reader);
  ExpVal value{};
  if (!DSC_Expression(reader, value, 1, QualIdentEval) || !DSC_EndReached(reader))
    return 0;
  int32_t integer = Integer(value);
  if (!SLIST_Insert(name.c_str(), nullptr, integer)) {
    CL_Error("Error: symbol could not be stored\n");
    return 0;
  }
  SLIST_MarkUnsigned(name.c_str(), !value.isFloat && value.isUnsigned);
  UpdateComponents(EV_VALUES_CHANGED, nullptr);
  return 1;
}

int Undef(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, "UNDEF <symbol>\n"); asked >= 0)
    return asked;
  bool all = reader->token == SC_STAR;
  std::string name = reader->token == SC_IDENT ? reader->text : "";
  if (all || !name.empty())
    reader->token = DSC_Scan(reader);
  if ((!all && name.empty()) || !AtEnd(reader)) {
    CL_Error("Syntax: UNDEF <symbol>\n");
    return 0;
  }
  if (all) {
    SLIST_DeleteAll();
  } else if (!SLIST_Delete(name.c_str())) {
    // Worded as the conditions and FOR word it, with the name, so that a typing error shows.
    CL_Error("Undefined symbol: '%s'\n", name.c_str());
    return 0;
  }
  UpdateComponents(EV_VALUES_CHANGED, nullptr);
  return 1;
}

int Return(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  CF_ReturnFlag() = 1;
  return 1;
}

// The label of GOTO and GOTOIF and the jump; `jump` false only checks the line.
int GotoLabel(tagSC_Reader *reader, bool jump) {
  if (reader->token != SC_IDENT) {
    SC_ReportError(reader, "Error: identifier expected");
    return 0;
  }
  std::string label = reader->text;
  int line = reader->tokenLine, column = reader->tokenColumn;
  if (CF_IsReservedWord(label.c_str())) {
    SC_ReportError(reader, "Error: label cannot be a keyword");
    return 0;
  }
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return 0;
  if (!jump || CF_GotoLabel(label))
    return 1;
  reader->tokenLine = line;
  reader->tokenColumn = column;
  SC_ReportError(reader, "Error: label not found");
  return 0;
}

int Goto(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  return GotoLabel(reader, true);
}

int GotoIf(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  ExpVal condition{};
  if (!CF_DefineExpression(reader, condition))
    return 0;
  return GotoLabel(reader, condition.isFloat ? condition.dval != 0.0 : condition.lval != 0);
}

int While(Component *, tagSC_Reader *reader) {
  Nesting nesting;
  if (nesting.TooDeep(reader))
    return 0;
  std::string condition;
  int32_t value = 0;
  if (!CF_ReaderCondition(reader, condition, value))
    return SkipFailed("while", "endwhile");
  const CF_End ends[] = {{"endwhile", true}};
  if (!value)
    return AfterBlock(CF_SkipTo("while", ends, 1, nullptr), "endwhile");
  CF_Position body = CF_Tell();
  Extent extent("while", "endwhile");
  for (;;) {
    int played = extent.Play(ends, 1, nullptr);
    if (played != 0)
      return AfterBlock(played, "endwhile");
    CF_PassRound();
    if (CL_Escape())
      return 1;
    if (!CF_EvaluateCondition(condition, value))
      return 0;
    if (!value)
      return 1;
    CF_Seek(body);
  }
}

// The head of FOR: [symbol "="] range ["," step]; false after a reported error.
struct ForHead {
  std::string symbol;
  int64_t first = 0, last = 0, step = 0;
};

bool ReadForHead(tagSC_Reader *reader, ForHead &head) {
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_IDENT) {
    head.symbol = reader->text;
    int32_t ignored = 0;
    if (!SLIST_Find(head.symbol.c_str(), nullptr, ignored)) {
      // Worded as the conditions word it, so that one remedy (DEFINE it first) reads for both.
      SC_ReportError(reader, ("Undefined symbol: '" + head.symbol + "'").c_str());
      return false;
    }
    reader->token = DSC_Scan(reader);
    if (reader->token != SC_ASSIGN) {
      SC_ReportError(reader, "Error: '=' is expected after the symbol");
      return false;
    }
    reader->token = DSC_Scan(reader);
  }
  ExpVal first{}, last{};
  if (!CF_DefineRange(reader, first, last))
    return false;
  head.first = Integer(first);
  head.last = Integer(last);
  if (reader->token == SC_COMMA) {
    reader->token = DSC_Scan(reader);
    bool negative = reader->token == SC_MINUS;
    if (negative)
      reader->token = DSC_Scan(reader);
    int32_t step = 0;
    if (reader->token == SC_NUMBER) {
      step = int32_t(reader->number);
    } else if (reader->token != SC_IDENT || !SLIST_Find(reader->text, nullptr, step)) {
      SC_ReportError(reader, "Error: step is expected after the comma");
      return false;
    }
    head.step = negative ? -int64_t(step) : int64_t(step);
    reader->token = DSC_Scan(reader);
  }
  if (!DSC_EndReached(reader))
    return false;
  if (head.step == 0)
    head.step = head.last < head.first ? -1 : 1;
  return true;
}

int For(Component *, tagSC_Reader *reader) {
  Nesting nesting;
  if (nesting.TooDeep(reader))
    return 0;
  ForHead head;
  if (!ReadForHead(reader, head))
    return SkipFailed("for", "endfor");
  const CF_End ends[] = {{"endfor", true}};
  CF_Position body = CF_Tell();
  Extent extent("for", "endfor");
  bool ran = false;
  for (int64_t value = head.first; head.step > 0 ? value <= head.last : value >= head.last;
       value += head.step) {
    if (!head.symbol.empty())
      SLIST_Insert(head.symbol.c_str(), nullptr, int32_t(value));
    if (ran)
      CF_Seek(body);
    ran = true;
    int played = extent.Play(ends, 1, nullptr);
    if (played != 0)
      return AfterBlock(played, "endfor");
    CF_PassRound();
    if (CL_Escape())
      return 1;
  }
  if (!ran)
    return AfterBlock(CF_SkipTo("for", ends, 1, nullptr), "endfor");
  return 1;
}

int Repeat(Component *, tagSC_Reader *reader) {
  Nesting nesting;
  if (nesting.TooDeep(reader))
    return 0;
  reader->token = DSC_Scan(reader);
  if (!DSC_EndReached(reader))
    return SkipFailed("repeat", "until");
  const CF_End ends[] = {{"until", false}};
  CF_Position body = CF_Tell();
  Extent extent("repeat", "until");
  std::string until;
  for (;;) {
    int played = extent.Play(ends, 1, &until);
    if (played != 0)
      return AfterBlock(played, "until");
    int32_t value = 0;
    if (!CF_LineCondition(until, value))
      return 0;
    if (value)
      return 1;
    CF_PassRound();
    if (CL_Escape())
      return 1;
    CF_Seek(body);
  }
}

int If(Component *, tagSC_Reader *reader) {
  Nesting nesting;
  if (nesting.TooDeep(reader))
    return 0;
  const CF_End branches[] = {{"elseif", false}, {"else", true}, {"endif", true}};
  const CF_End endOnly[] = {{"endif", true}};
  enum { kElseIf, kElse, kEndIf };
  reader->token = DSC_Scan(reader);
  ExpVal condition{};
  if (!CF_DefineExpression(reader, condition) || !DSC_EndReached(reader))
    return SkipFailed("if", "endif");
  bool taken = condition.isFloat ? condition.dval != 0.0 : condition.lval != 0;
  Extent extent("if", "endif");
  for (;;) {
    if (taken) {
      std::string ignored;
      int played = extent.Play(branches, 3, &ignored);
      if (played == kElseIf || played == kElse)
        played = CF_SkipTo("if", endOnly, 1, nullptr);
      return AfterBlock(played, "endif");
    }
    std::string line;
    int met = CF_SkipTo("if", branches, 3, &line);
    if (met == kEndIf || met < 0)
      return AfterBlock(met, "endif");
    if (met == kElse)
      return AfterBlock(extent.Play(endOnly, 1, nullptr), "endif");
    int32_t value = 0;
    if (!CF_LineCondition(line, value))
      return SkipFailed("if", "endif");
    taken = value != 0;
  }
}

int Focus(Component *, tagSC_Reader *reader) {
  Nesting nesting;
  if (nesting.TooDeep(reader))
    return 0;
  reader->token = DSC_Scan(reader);
  if (reader->token != SC_IDENT) {
    SC_ReportError(reader, "Error: missing component name");
    return SkipFailed("focus", "endfocus");
  }
  std::string component = reader->text;
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_COLON) {
    reader->token = DSC_Scan(reader);
    if (reader->token == SC_NUMBER) {
      component += ':' + std::to_string(reader->number);
      reader->token = DSC_Scan(reader);
    }
  }
  if (!DSC_EndReached(reader))
    return SkipFailed("focus", "endfocus");
  const CF_End ends[] = {{"endfocus", true}};
  Extent extent("focus", "endfocus");
  return AfterBlock(extent.Play(ends, 1, nullptr, component.c_str()), "endfocus");
}

// Waits up to `ms` milliseconds from `start` (with `untilStopped`, only while the target runs), calling
// the pump between rounds; the escape flag ends the wait.
void WaitFrom(uint32_t start, int64_t ms, bool untilStopped) {
  while (!CL_Escape()) {
    if (untilStopped) {
      Target *target = GetTheTarget();
      if (!target || !target->IsRunning())
        return;
    }
    int64_t left = ms - int64_t(uint32_t(SD_GetTime() - start));
    if (left <= 0)
      return;
    CF_PassRound();
    SD_Wait(uint32_t(std::min<int64_t>(left, 10)));
  }
}

int Wait(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, "WAIT [<period>][;s]\n"); asked >= 0)
    return asked;
  int64_t period = 50;
  if (!AtEnd(reader) && reader->token != SC_SEMI) {
    ExpVal value{};
    if (!DSC_Expression(reader, value, 1, nullptr))
      return 0;
    period = Integer(value);
    if (period < 0) {
      SC_ReportError(reader, "Error: value should be positive");
      return 0;
    }
  }
  bool untilStopped = false;
  if (reader->token == SC_SEMI) {
    char options[] = "s";
    if (DSC_WhichOption(reader, options) < 0)
      return 0;
    untilStopped = true;
    reader->token = DSC_Scan(reader);
  }
  if (!AtEnd(reader)) {
    // "WAIT 50 s": the option is written after a ';'.
    bool option = reader->token == SC_IDENT && DSC_Same(reader->text, "s");
    SC_ReportError(reader, option ? "Error: the option s is written ;s: WAIT [<period>][;s]"
                                  : "Error: not allowed end of line: WAIT [<period>][;s]");
    return 0;
  }
  if (!untilStopped)
    CF_SetStatus("WAITING");
  WaitFrom(SD_GetTime(), period * 100, untilStopped);
  if (!untilStopped)
    CF_SetStatus("END WAITING");
  // A stop that never came is said here: unsaid, the next command that reads the target would be the first
  // to tell, and only that the CPU is running.
  Target *target = GetTheTarget();
  if (untilStopped && !CL_Escape() && target && target->IsRunning()) {
    std::string after = std::to_string(period / 10);
    if (period % 10)
      after += '.' + std::to_string(period % 10);
    CL_Printf("WAIT ended after %s s without a stop: the program still runs (S stops it; a longer WAIT waits "
              "longer)\n",
              after.c_str());
  }
  return 1;
}

int At(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  ExpVal value{};
  if (!DSC_Expression(reader, value, 0, nullptr)) {
    if (!reader->errorReported)
      SC_ReportError(reader, "Error: time value required");
    return 0;
  }
  std::string command = AtEnd(reader) ? std::string() : std::string(reader->source + reader->tokenPos);
  int64_t time = Integer(value);
  uint32_t base = CF_AtBase();
  WaitFrom(base, time, false);
  if (CL_Escape() || command.empty())
    return 1;
  return ExecuteCmdString(CF_Scanner(), command.c_str()) > 0 ? 1 : 0;
}

// CF and CALL: a file name (the dialog without one) and the options ";c" and ";nl", each any number of
// times. 0 when the file could not be played.
int PlayFile(tagSC_Reader *reader, const char *syntax) {
  reader->token = DSC_Scan(reader);
  if (int asked = CF_SyntaxAsked(reader, syntax); asked >= 0)
    return asked;
  char name[1025] = "";
  int line = reader->tokenLine, column = reader->tokenColumn;
  DSC_ReadFileName(reader, name);
  int endCaller = 0, noEcho = 0;
  while (reader->token == SC_SEMI) {
    char options[] = "c|nl";
    int option = DSC_WhichOption(reader, options);
    if (option < 0)
      return 0;
    (option == 0 ? endCaller : noEcho) = 1;
    reader->token = DSC_Scan(reader);
  }
  if (!AtEnd(reader)) {
    SC_ReportError(reader, "Error: not allowed end of line");
    return 0;
  }
  // A file that cannot be played is reported at its name.
  reader->tokenLine = line;
  reader->tokenColumn = column;
  const std::string command(syntax, std::strcspn(syntax, " "));
  if (std::string why = WN_NoFileDialogText(command.c_str(), (command + " <file>").c_str());
      !*name && !why.empty()) {
    SC_ReportLineFailed(reader, why.c_str());
    return 0;
  }
  return CF_Play(name, endCaller, noEcho, reader) ? 1 : 0;
}

int Cf(Component *, tagSC_Reader *reader) { return PlayFile(reader, "CF <fileName> {;(c|nl)}\n"); }
int Call(Component *, tagSC_Reader *reader) { return PlayFile(reader, "CALL <fileName> {;(c|nl)}\n"); }

int Help(Component *, tagSC_Reader *reader);

constexpr Disp_CmdTableH kControlFlowTable[] = {
    {"DEFINE", Define, "Defines a symbol and associates a value"},
    {"UNDEF", Undef, "Removes a symbol definition"},
    {"RETURN", Return, "Terminates the current command processing level"},
    {"GOTO", Goto, "Goes to the line following the label"},
    {"GOTOIF", GotoIf, "Goes to the line following the label if condition is TRUE"},
    {"WHILE", While, "Executes commands as long as the condition is true"},
    {"FOR", For, "Executes commands up to a predefined number of times"},
    {"REPEAT", Repeat, "Executes commands until a certain condition is true"},
    {"IF", If, "Executes different command sections depending on the conditions"},
    {"FOCUS", Focus, "Assignes a component as the destination for all subsequent commands"},
    {"WAIT", Wait, "Waits by time tenths of a second"},
    {"AT", At, "Executes the next command at time (in ms)"},
    {"CF", Cf, "Executes commands in the specified command file"},
    {"CALL", Call, "Executes commands in the specified command file"},
    {"HELP", Help, "-"},
    {"", nullptr, nullptr},
};

int Help(Component *, tagSC_Reader *reader) {
  reader->token = DSC_Scan(reader);
  if (reader->token == SC_IDENT)
    return -1;
  if (!DSC_EndReached(reader))
    return 0;
  DisplayShortHelp(nullptr, nullptr, kControlFlowTable);
  return 1;
}

} // namespace

const Disp_CmdTableH *CF_ControlFlowTable() { return kControlFlowTable; }
