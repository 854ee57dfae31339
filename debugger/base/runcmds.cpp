#include "debugger/base/runcmds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/base/argreaders.h"
#include "debugger/base/basecmds.h"
#include "debugger/base/cmdlog.h"
#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/ctrlpt.h"
#include "debugger/base/dispatch.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"
#include "debugger/base/targetctl.h"
#include "debugger/base/uiservice.h"

namespace {

constexpr const char *kNoTarget = "There is no target loaded\n";

// A target without its cpu plug-in (a station lost on the way) or without its link (a board that went
// away) runs nothing: said, not done quietly.
bool CanRun(Target *target) {
  if (!target->GetCpu()) {
    if (!TC_ReportNotConnected(target))
      CL_Error("No CPU loaded\n");
    return false;
  }
  int32_t connected = 1;
  if (!target->GetTargetInfo(TI_CONNECTED, &connected) || connected == 0) {
    if (!TC_ReportNotConnected(target))
      CL_Error("Error: no target is connected\n");
    return false;
  }
  return true;
}
constexpr const char *kNotAtEnd = "Error:not allowed end of line\n";

bool AtEnd(tagSC_Reader *r) { return r->token == SC_EOL || r->token == SC_EOF; }

// "?" as the only argument: prints the syntax line; true when it was that.
bool AskedForSyntax(tagSC_Reader *r, const char *syntax) {
  if (r->token != SC_QUESTION)
    return false;
  tagSC_Reader saved = *r;
  r->token = DSC_Scan(r);
  if (!AtEnd(r)) {
    // Not alone: the rest of the command reads it as an argument.
    *r = saved;
    return false;
  }
  CL_Printf("%s", syntax);
  return true;
}

// An address expression with the standard resolver, when the current token starts one.
bool ReadAddress(tagSC_Reader *r, uint32_t &address) {
  ExpVal value{};
  if (!DSC_Expression(r, value, 0, QualIdentEval) || r->errorReported)
    return false;
  address = static_cast<uint32_t>(value.isFloat ? EE_ToInteger(value.dval) : value.lval);
  return true;
}

// Reports the first error of the line; answers 0, the handler's answer after it.
int Fail(tagSC_Reader *r, const char *message) {
  if (!r->errorReported)
    SC_ReportError(r, message);
  return 0;
}

// Past the 16-bit addresses only memory the target has (a paged or wider cpu) can hold a breakpoint or the
// program counter; elsewhere the address would be cut to one the user did not name. True after saying so.
bool NoMemoryAt(Target *target, uint32_t address, tagSC_Reader *r) {
  uint32_t probe = 0;
  if (address <= 0xFFFF || target->ReadByte(address, 0, &probe, 2) == 1)
    return false;
  char message[96];
  std::snprintf(message, sizeof message, "Error: the cpu has no memory at address 0x%X", address);
  Fail(r, message);
  return true;
}

} // namespace

int BC_Go(Component *, tagSC_Reader *r) {
  std::string word = r->text;
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("%s", kNoTarget);
    return 0;
  }
  r->token = DSC_Scan(r);
  if (AskedForSyntax(r, DSC_Same(word.c_str(), "GO") ? "GO\n" : "G\n"))
    return 1;
  if (target->IsRunning()) {
    CL_Printf("Target is already running\n");
    return 1;
  }
  if (!CanRun(target))
    return 0;
  uint32_t address = 0;
  bool hasAddress = false;
  if (!AtEnd(r)) {
    if (!ReadAddress(r, address))
      return Fail(r, "Error: address or expression expected");
    hasAddress = true;
    // More after the address (a statement mark, a second word) is refused with a word, and nothing runs.
    if (!AtEnd(r))
      return Fail(r, "Error: unexpected parameter");
    if (NoMemoryAt(target, address, r))
      return 0;
  }
  if (hasAddress)
    target->SetPC(address);
  StartTarget(GetTheContext(), 1, 0);
  return 1;
}

int BC_Stop(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (AskedForSyntax(r, "S\n"))
    return 1;
  if (!AtEnd(r))
    return Fail(r, "Error: not allowed end of line");
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("%s", kNoTarget);
    return 0;
  }
  // A target whose link went stops nothing and says why: "not running" would pass for a stopped program.
  if (TC_ReportNotConnected(target))
    return 0;
  if (target->IsRunning())
    StopTarget(GetTheContext());
  else
    CL_Printf("Target is not running\n");
  return 1;
}

namespace {

// The start of the commands that step the program or read its stack (P, T, STEP, STEPOVER, STEPOUT,
// WHERE): a target, the syntax line on "?", and a target that does not run. Null when the command ends here
// with `answer`.
Target *StepCommandStart(tagSC_Reader *r, const char *syntax, int &answer) {
  answer = 0;
  Target *target = GetTheTarget();
  if (!target) {
    CL_Error("%s", kNoTarget);
    return nullptr;
  }
  r->token = DSC_Scan(r);
  if (AskedForSyntax(r, syntax)) {
    answer = 1;
    return nullptr;
  }
  if (target->IsRunning()) {
    // A step cannot start while the program runs (a P over a call runs it until the call returns).
    CL_Error("Error: CPU is running\n");
    return nullptr;
  }
  if (!CanRun(target))
    return nullptr;
  return target;
}

} // namespace

int BC_StepOver(Component *, tagSC_Reader *r) {
  int answer = 0;
  Target *target = StepCommandStart(r, "P [<address>]\n", answer);
  if (!target)
    return answer;
  uint32_t address = 0;
  bool hasAddress = !AtEnd(r) && ReadAddress(r, address);
  if (r->errorReported)
    return 0;
  if (!AtEnd(r)) {
    CL_Error("%s", kNotAtEnd);
    return 0;
  }
  if (hasAddress && NoMemoryAt(target, address, r))
    return 0;
  if (hasAddress)
    target->SetPC(address);
  ShowRegisterASM(1);
  // A step that did not start shows no registers at a stop that is not its own.
  if (!AssemblyStepOverTarget(GetTheContext()))
    ShowRegisterASM(0);
  return 1;
}

int BC_Trace(Component *, tagSC_Reader *r) {
  int answer = 0;
  Target *target = StepCommandStart(r, "T [<address>][,<count>]\n", answer);
  if (!target)
    return answer;
  uint32_t address = 0;
  bool hasAddress = false;
  if (r->token != SC_COMMA && !AtEnd(r)) {
    hasAddress = ReadAddress(r, address);
    if (r->errorReported)
      return 0;
  }
  int32_t count = 1;
  if (r->token == SC_COMMA) {
    r->token = DSC_Scan(r);
    ExpVal value{};
    if (!DSC_Expression(r, value, 1, QualIdentEval))
      return 0;
    count = value.isFloat ? EE_ToInteger(value.dval) : value.lval;
    if (count < 1 || count > 65535)
      return Fail(r, "count must be between 1 and 65535");
  }
  if (!AtEnd(r)) {
    CL_Error("%s", kNotAtEnd);
    return 0;
  }
  if (hasAddress && NoMemoryAt(target, address, r))
    return 0;
  if (hasAddress)
    target->SetPC(address);
  std::string busy = std::string(kProductName) + " can not be closed while a command is executed";
  for (int32_t i = 0; i < count && !CL_Escape(); ++i) {
    if (!AssemblyStepTarget(GetTheContext()))
      break;
    TC_PassRound(0, busy.c_str());
  }
  if (GetTheTarget() == target)
    DisplayREG_ASM();
  return 1;
}

namespace {

// The steps by source statement of the Run menu, as commands without arguments. Null when the command
// ends here with `answer`.
Target *SourceStepStart(tagSC_Reader *r, const char *syntax, int &answer) {
  Target *target = StepCommandStart(r, syntax, answer);
  if (target && !AtEnd(r)) {
    Fail(r, "Error: not allowed end of line");
    return nullptr;
  }
  return target;
}

} // namespace

int BC_SourceStep(Component *, tagSC_Reader *r) {
  int answer = 0;
  if (!SourceStepStart(r, "STEP\n", answer))
    return answer;
  return StepTarget(GetTheContext());
}

int BC_SourceStepOver(Component *, tagSC_Reader *r) {
  int answer = 0;
  if (!SourceStepStart(r, "STEPOVER\n", answer))
    return answer;
  int started = 0;
  if (!StepOverTarget(GetTheContext(), &started))
    return 0;
  // A step over a call runs the program until the call has returned: a command file waits for it.
  TC_SetStatus(started ? "STEPPING OVER" : "STEPPED OVER");
  return 1;
}

int BC_SourceStepOut(Component *, tagSC_Reader *r) {
  int answer = 0;
  if (!SourceStepStart(r, "STEPOUT\n", answer))
    return answer;
  if (!StepOutTarget(GetTheContext())) {
    CL_Error("Error: no caller to return to: the call chain ends in the procedure of the program counter\n");
    return 0;
  }
  TC_SetStatus("STEPPING OUT");
  return 1;
}

int BC_CallChain(Component *, tagSC_Reader *r) {
  int answer = 0;
  Target *target = SourceStepStart(r, "WHERE\n", answer);
  if (!target)
    return answer;
  SymbolTable *table = GetTheSymbolTable();
  int shown = 0;
  // Each frame with its program counter, and the source line of the code it runs: a caller's call.
  auto show = [&](ItemInfo &procedure, uint32_t pc, uint32_t code) {
    std::string line = ProcedureLineText(procedure, false, true);
    char at[32];
    std::snprintf(at, sizeof at, " at 0x%X", pc);
    line += at;
    char file[260] = "";
    int32_t row = 0, column = 0;
    if (table->GetSourcePos(code, file, sizeof file, &row, &column) && file[0]) {
      const char *slash = std::strrchr(file, '/');
      line += ", " + std::string(slash ? slash + 1 : file) + ":" + std::to_string(row + 1);
    }
    CL_Printf("%s\n", line.c_str());
    ++shown;
    return true;
  };
  CPU_WalkProcedures(target->GetCpu(), table, kCallChainLines, show);
  if (!shown) {
    uint32_t pc = 0;
    target->GetCpu()->GetPC(&pc);
    CL_Printf("0x%X lies in no procedure of the program's symbols\n", pc);
  }
  return 1;
}

namespace {

// "{" ["-"] number "}" after a procedure's start: the address of that statement mark.
bool StatementMark(tagSC_Reader *r, uint32_t &address) {
  r->token = DSC_Scan(r);
  bool back = false;
  if (r->token == SC_MINUS) {
    back = true;
    r->token = DSC_Scan(r);
  }
  if (r->token != SC_NUMBER) {
    Fail(r, r->token == SC_IDENT || AtEnd(r) ? "<number> expected" : "integral value expected");
    return false;
  }
  int64_t n = r->number;
  r->token = DSC_Scan(r);
  if (r->token == SC_DOT) {
    Fail(r, "integral value expected");
    return false;
  }
  if (r->token != SC_RBRACE) {
    Fail(r, "'}' expected");
    return false;
  }
  r->token = DSC_Scan(r);
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  auto &symbols = CTRLPT_Symbols();
  if (!symbols.procedureAt || !symbols.procedureAt(address, module, procedure, start, size) ||
      start != address) {
    Fail(r, "illegal address of a procedure");
    return false;
  }
  if (n == 0)
    return true;
  // A row that the procedure does not have names no statement of it: refused, never taken for its first or
  // last row.
  int32_t count = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX)), rows = 0;
  uint32_t mark = start;
  const std::string asked = procedure + "{" + (back ? "-" : "") + std::to_string(n) + "}";
  if (!symbols.statementMark || !symbols.statementMark(start, back ? -count : count, mark, rows)) {
    Fail(r, ("Error: " + asked + " names no statement: " + procedure +
             " has no line rows (its debug information describes no source lines of it)")
                .c_str());
    return false;
  }
  if (count > (back ? rows : rows - 1)) {
    const std::string has = rows == 1 ? " has the one row {0}, or {-1} counted from its end"
                                      : " has the rows {0} to {" + std::to_string(rows - 1) + "}, or {-" +
                                            std::to_string(rows) + "} to {-1} counted from its end";
    Fail(r, ("Error: " + asked + " names no statement: " + procedure + has).c_str());
    return false;
  }
  address = mark;
  return true;
}

// The address of BS and BC: an expression, and after a procedure's name a statement of it in braces.
bool BreakpointAddress(tagSC_Reader *r, uint32_t &address, const char *none) {
  if (!ReadAddress(r, address)) {
    Fail(r, none);
    return false;
  }
  return r->token != SC_LBRACE || StatementMark(r, address);
}

// Where BC found no breakpoint: the breakpoints of the procedure around the address, which the user may
// have meant (set at one of its statements, BS name{n}), are named.
std::string NoBreakpointText(CTRLPT_ControlPointList *list, uint32_t address) {
  std::string text = "no breakpoint set at this address";
  std::string module, procedure;
  uint32_t start = 0, size = 0;
  auto &symbols = CTRLPT_Symbols();
  if (!symbols.procedureAt || !symbols.procedureAt(address, module, procedure, start, size) || size == 0)
    return text;
  std::string inside;
  for (CTRLPT_BreakPoint *bp : list->Breakpoints())
    if (bp->GetAddress() - start < size) {
      char at[16];
      std::snprintf(at, sizeof at, "0x%X", bp->GetAddress());
      inside += (inside.empty() ? "" : ", ") + std::string(at);
    }
  if (inside.empty())
    return text;
  char head[48];
  std::snprintf(head, sizeof head, " (0x%X); ", address);
  return text + head + procedure + " has " +
         (inside.find(',') == std::string::npos ? "one at " : "them at ") + inside + " (BD lists them; BC " +
         procedure + "{n} names a statement)";
}

// What a line of the breakpoint file carries after the kind, so that replaying the file sets the
// breakpoints again: the state letter, then "cond=", "cmd=", "cur=" / "inter=", "code=" and "cdSz=" /
// "srSz=" clauses, each after a ";".
struct Clauses {
  int disabled = 0;
  bool hasCondition = false, hasCommand = false;
  std::string condition, command;
  int conditionDisabled = 0, commandDisabled = 0;
  uint32_t current = 1, interval = 1, sourceSize = 0;
  bool hasCode = false;
  std::string code;
};

// "E" or "D" when the token is one; the disabled flag.
bool StateLetter(tagSC_Reader *r, int &disabled) {
  if (r->token != SC_IDENT || !(DSC_Same(r->text, "E") || DSC_Same(r->text, "D")))
    return false;
  disabled = DSC_Same(r->text, "D") ? 1 : 0;
  r->token = DSC_Scan(r);
  return true;
}

// `word` "=" and the number after it (the current token is the word).
bool Counter(tagSC_Reader *r, const char *word, uint32_t &value) {
  if (r->token != SC_IDENT || !DSC_Same(r->text, word))
    return false;
  r->token = DSC_Scan(r);
  if (r->token != SC_ASSIGN)
    return false;
  r->token = DSC_Scan(r);
  bool negative = r->token == SC_MINUS;
  if (negative)
    r->token = DSC_Scan(r);
  if (r->token != SC_NUMBER)
    return false;
  value = static_cast<uint32_t>(negative ? -r->number : r->number);
  r->token = DSC_Scan(r);
  return true;
}

// A quoted clause text: "=" then a string.
bool ClauseText(tagSC_Reader *r, std::string &text, int &disabled) {
  if (r->token != SC_ASSIGN)
    return false;
  r->token = DSC_Scan(r);
  char buffer[1100] = "";
  if (!DSC_String(r, buffer, 1))
    return false;
  text = buffer;
  StateLetter(r, disabled);
  return true;
}

bool ReadClauses(tagSC_Reader *r, Clauses &clauses) {
  StateLetter(r, clauses.disabled);
  while (r->token == SC_SEMI) {
    r->token = DSC_Scan(r);
    if (AtEnd(r))
      break;
    if (r->token != SC_IDENT)
      return false;
    if (DSC_Same(r->text, "cond") || DSC_Same(r->text, "cmd")) {
      bool condition = DSC_Same(r->text, "cond");
      r->token = DSC_Scan(r);
      if (!ClauseText(r, condition ? clauses.condition : clauses.command,
                      condition ? clauses.conditionDisabled : clauses.commandDisabled))
        return false;
      (condition ? clauses.hasCondition : clauses.hasCommand) = true;
    } else if (DSC_Same(r->text, "cur")) {
      if (!Counter(r, "cur", clauses.current))
        return false;
      if (r->token == SC_IDENT && !Counter(r, "inter", clauses.interval))
        return false;
    } else if (DSC_Same(r->text, "code")) {
      // The code the point was saved on: the breakpoint file's replay judges it (a typed BS takes the code
      // that stands there, as it takes the procedure's size from the symbol table).
      r->token = DSC_Scan(r);
      int ignored = 0;
      if (!ClauseText(r, clauses.code, ignored))
        return false;
      clauses.hasCode = true;
    } else if (DSC_Same(r->text, "cdSz")) {
      // The code size comes from the symbol table again; the source size has no other source.
      uint32_t codeSize = 0;
      if (!Counter(r, "cdSz", codeSize))
        return false;
      if (r->token == SC_IDENT && !Counter(r, "srSz", clauses.sourceSize))
        return false;
    } else {
      return false;
    }
  }
  return true;
}

std::function<std::string(uint32_t, const std::string *)> gJudge;

} // namespace

void BC_JudgeBreakpoints(std::function<std::string(uint32_t, const std::string *)> judge) {
  gJudge = std::move(judge);
}

int BC_SetBreakpoint(Component *, tagSC_Reader *r) {
  if (!GetTheTarget()) {
    CL_Error("There is currently no target loaded\n");
    return 0;
  }
  r->token = DSC_Scan(r);
  if (AskedForSyntax(r, "BS <address> [{[-]<number>}] [P|T]\n"))
    return 1;
  uint32_t address = 0;
  if (!BreakpointAddress(r, address, "Error: an expression after the BS command is expected"))
    return 0;
  // Past the 16-bit addresses only memory the target has (a paged or wider cpu) takes a point; elsewhere
  // it would never stop the program. A target that judges the address itself (paged memory, which it may
  // not read while the program runs) also says whether it can stop the program there.
  Target *target = GetTheTarget();
  if (int32_t stops = int32_t(address); target->GetTargetInfo(TI_BREAKPOINT_AT, &stops)) {
    const char *why = nullptr;
    if (!stops) {
      char head[64];
      std::snprintf(head, sizeof head, "Error: a breakpoint at 0x%X cannot stop the program", address);
      std::string message = head;
      if (target->GetTargetInfo(TI_BREAKPOINT_AT, &why) && why && *why)
        message += std::string(": ") + why;
      return Fail(r, message.c_str());
    }
  } else if (NoMemoryAt(target, address, r)) {
    return 0;
  }
  int kind = BP_PERMANENT;
  Clauses clauses;
  if (r->token == SC_IDENT) {
    if (DSC_Same(r->text, "P"))
      kind = BP_PERMANENT;
    else if (DSC_Same(r->text, "T"))
      kind = BP_TEMPORARY;
    else
      return Fail(r, "Error: 'P' or 'p' or 'T' or 't' is expected");
    // The clauses' numbers are written in decimal, whatever the number base.
    int base = DSC_GetNumberBase();
    DSC_SetNumberBase(10);
    r->token = DSC_Scan(r);
    bool read = ReadClauses(r, clauses);
    DSC_SetNumberBase(base);
    if (!read)
      return Fail(r, "Error: bad syntax at the end of the BS command");
  } else if (r->token == SC_SEMI)
    return Fail(r, "Error: bad syntax at the end of the BS command");
  else if (!AtEnd(r))
    return Fail(r, "Error: kind of breakpoint is expected");
  if (!AtEnd(r))
    return Fail(r, "Error: bad syntax at the end of the BS command");
  if (gJudge) {
    if (std::string refused = gJudge(address, clauses.hasCode ? &clauses.code : nullptr); !refused.empty())
      return Fail(r, refused.c_str());
  } else if (std::string inside = TC_InsideInstructionText(address); !inside.empty()) {
    return Fail(r, ("Error: " + inside).c_str());
  }
  CTRLPT_Condition condition;
  std::string refusal;
  if (clauses.hasCondition && !condition.UpdateCondition(clauses.condition.c_str(), &refusal))
    return Fail(r, refusal.empty() ? "Error: the condition is not an expression"
                                   : ("Error: " + refusal).c_str());
  CTRLPT_ControlPointList *list = GetTheControlPointList();
  if (!list)
    return Fail(r, "Error: the breakpoint can't be stored");
  // A point the breakpoint file set gives way, once, to a BS at its address: the command's definition
  // replaces it. Any other point there refuses the BS.
  CTRLPT_BreakPoint *existing = list->FindBP(address);
  bool takeOver = existing && existing->GetReplayed();
  if (existing && !takeOver)
    return Fail(r, "Error: a breakpoint already exist at this address");
  // One that the target could not hold would never stop the program (the point given way counts no more).
  int most = TC_MostBreakpoints();
  int enabled = list->EnabledBreakpoints() - (takeOver && !existing->GetDisableControlPoint() ? 1 : 0);
  if (!clauses.disabled && most > 0 && enabled >= most)
    return Fail(r, TC_TooManyBreakpoints(most).c_str());
  if (takeOver)
    list->DeleteOneBreakpoint(address, 0);
  CTRLPT_BreakPoint *bp = list->GetBP(address);
  bp->SetKind(kind);
  bp->SetDisableControlPoint(clauses.disabled);
  bp->SetCurrent(clauses.current);
  bp->SetInterval(clauses.interval);
  bp->SetsSize(clauses.sourceSize);
  if (clauses.hasCondition) {
    bp->GetCondition().SetCondString(condition.GetCondString());
    bp->GetCondition().SetDisabled(clauses.conditionDisabled);
  }
  if (clauses.hasCommand) {
    bp->GetCommand().SetCommString(clauses.command.c_str());
    bp->GetCommand().SetDisabled(clauses.commandDisabled);
  }
  list->UpdateControlPoints();
  return 1;
}

int BC_ClearBreakpoint(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (AskedForSyntax(r, "BC <address> [{[-]<number>}]|*\n"))
    return 1;
  bool all = false;
  uint32_t address = 0;
  if (r->token == SC_STAR) {
    all = true;
    r->token = DSC_Scan(r);
  } else if (!BreakpointAddress(r, address, "expression or '*' expected"))
    return 0;
  if (!AtEnd(r))
    return Fail(r, "unexpected parameter");
  CTRLPT_ControlPointList *list = GetTheControlPointList();
  if (!list)
    return 0;
  int answer = 1;
  if (all) {
    // Also the lines of the breakpoint file kept for another build of the program: cleared is cleared.
    list->DeleteAllBreakpoints();
    list->ForgetKeptLines();
  } else if (list->FindBP(address)) {
    list->DeleteOneBreakpoint(address, 1);
  } else {
    Fail(r, NoBreakpointText(list, address).c_str());
    answer = 0;
  }
  list->UpdateControlPoints();
  return answer;
}

int BC_DisplayBreakpoints(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (AskedForSyntax(r, "BD\n"))
    return 1;
  if (!AtEnd(r))
    return Fail(r, "Error: unexpected parameter");
  // After the kind, what else the point holds, as BS takes it: "disabled" for a point that is, its
  // condition and command (each "(disabled)" when it is), and its counters when it counts.
  if (CTRLPT_ControlPointList *list = GetTheControlPointList())
    for (CTRLPT_BreakPoint *bp : list->Breakpoints()) {
      CL_Printf("%s 0x%x %s", bp->GetpName(), bp->GetAddress(), bp->GetKind() == BP_TEMPORARY ? "T" : "P");
      if (bp->GetDisableControlPoint())
        CL_Printf(" disabled");
      const char *condition = bp->GetCondition().GetCondString();
      if (condition && *condition)
        CL_Printf(" cond=\"%s\"%s", condition, bp->GetCondition().GetDisabled() ? " (disabled)" : "");
      const char *command = bp->GetCommand().GetCommString();
      if (command && *command)
        CL_Printf(" cmd=\"%s\"%s", command, bp->GetCommand().GetDisabled() ? " (disabled)" : "");
      if (bp->GetCurrent() != 1 || bp->GetInterval() != 1)
        CL_Printf(" cur=%u inter=%u", unsigned(bp->GetCurrent()), unsigned(bp->GetInterval()));
      CL_Printf("\n");
    }
  return 1;
}

int BC_HelpOnCommand(tagSC_Reader *r) {
  if (AtEnd(r))
    return -1;
  if (r->token != SC_IDENT)
    return Fail(r, "Syntax error: HELP [<command>]");
  std::string name = r->text;
  r->token = DSC_Scan(r);
  if (!AtEnd(r))
    return Fail(r, "Syntax error: HELP [<command>]");
  if (Disp_ShowCommandSyntax(name.c_str()))
    return 1;
  std::string message = "Error: HELP knows no command " + name +
                        "; HELP lists the commands, and a window's or target's own command shows its syntax "
                        "with '" +
                        name + " ?'";
  return Fail(r, message.c_str());
}

int BC_Help(Component *component, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (int answer = BC_HelpOnCommand(r); answer >= 0)
    return answer;
  CL_Printf("%s Engine:\n", kProductName);
  DisplayShortHelp(component, nullptr, BaseCommandTable());
  LogCmd("help");
  // Every other component lists its commands too.
  return -1;
}

int BC_Version(Component *, tagSC_Reader *) {
  std::string name = std::string(kProductName) + " Engine";
  DisplayVersionInfo(name.c_str(), kEngineVersion);
  return 1;
}

int BC_PauseTest(Component *, tagSC_Reader *r) {
  r->token = DSC_Scan(r);
  if (!AtEnd(r)) {
    Fail(r,
         "No such command: pausetest\nIf the command exists, open the matching component and try it again.");
    return 0;
  }
  WN_MessageBox("Next test statement?", "Test Pause", MB_OK | MB_ICONINFORMATION);
  return 1;
}
