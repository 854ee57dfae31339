/*
 * Walks the call chain of a stopped target and writes procedures as text. A walk shows a frame to
 * a visitor, then unwinds to its caller, until the visitor answers 0 or unwinding fails.
 * CPU_WalkProcedures adds the procedure lookup: it leaves its state in gWalk, where VisitFrame
 * finds it at each frame. ProcedureLineText formats one procedure with its parameters.
 */
#include "debugger/base/cpu.h"

#include "debugger/base/context.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"

int CPU_EnumCallChain(Target *target, CallFrame *frame, uint32_t pc, SymbolTable *symbols,
                      CallChainVisitor visitor) {
  if (!target || !frame || !visitor || target->IsRunning())
    return 1;
  frame->Reset(target);
  for (;;) {
    int answer = visitor(pc, symbols, frame);
    if (!answer)
      return 0;
    // Unwind needs the pc of the frame being left, so pc is replaced only afterwards.
    if (!frame->Unwind(pc, target, symbols))
      return answer;
    frame->GetPC(target, &pc);
  }
}

// Level 0 is the frame after Reset, level 2 two unwinds further out. Null means a chain that is
// too short or code outside any known procedure; frame has been moved by then.
CallFrame *CPU_GetCallFrame(Target *target, CallFrame *frame, SymbolTable *symbols, uint32_t pc, int level) {
  if (!target || !frame)
    return nullptr;
  frame->Reset(target);
  for (int i = 0; i < level; ++i) {
    if (!frame->Unwind(pc, target, symbols))
      return nullptr;
    frame->GetPC(target, &pc);
  }
  // A caller's frame runs in the procedure that holds its call.
  uint32_t code = pc;
  if (level > 0)
    frame->GetCodeAddress(target, &code);
  auto procedureAt = WN_SessionHooks().procedureAt;
  if (symbols && procedureAt && !procedureAt(symbols, code))
    return nullptr;
  return frame;
}

namespace {

// The cut comes before the trimming: two blanks and 70 letters give 62 letters at limit 64.
std::string Trimmed(const char *text, size_t limit = 64) {
  std::string s(text ? text : "");
  if (s.size() > limit)
    s.resize(limit);
  size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  size_t last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

struct ProcedureWalk {
  int left;
  const std::function<bool(ItemInfo &, uint32_t, uint32_t)> *visit;
} *gWalk = nullptr;

int VisitFrame(uint32_t pc, SymbolTable *table, CallFrame *frame) {
  // A caller is the procedure that holds the call, not what follows its return address.
  uint32_t code = pc;
  if (frame)
    frame->GetCodeAddress(table ? table->target : nullptr, &code);
  ItemInfo procedure;
  // The count is tested before it drops, so most = 2 visits two procedures and stops at the third
  // frame.
  if (!gWalk || gWalk->left-- <= 0 || !table || !table->GetProcedure(code, &procedure))
    return 0;
  procedure.SetCallFrame(frame);
  if (!(*gWalk->visit)(procedure, pc, code))
    return 0;
  ItemInfo start;
  // The procedure holding the entry point is visited, then ends the walk. An entry point of 0 or
  // without a procedure sets no such end.
  return !(table->GetEntryPoint() != 0 && table->GetProcedure(table->GetEntryPoint(), &start) &&
           start.GetProcedure() == procedure.GetProcedure());
}

} // namespace

void CPU_WalkProcedures(CPU *cpu, SymbolTable *symbols, int most,
                        const std::function<bool(ItemInfo &procedure, uint32_t pc, uint32_t code)> &visit) {
  if (!cpu || !symbols)
    return;
  uint32_t pc = 0;
  cpu->GetPC(&pc);
  ProcedureWalk walk{most, &visit};
  // Restoring the outer walk lets visit start a walk of its own.
  ProcedureWalk *outer = gWalk;
  gWalk = &walk;
  cpu->EnumCallChain(pc, symbols, VisitFrame);
  gWalk = outer;
}

std::string CPU_ProcedureName(const ItemInfo &procedure) { return Trimmed(procedure.GetName()); }

// With both flags the text looks like "f (int a=1, int b=2)"; without parameters it is "f ()". A
// value that cannot be read is left out with its "=".
std::string ProcedureLineText(ItemInfo &procedure, bool showTypes, bool showValues) {
  std::string text = Trimmed(procedure.GetName()) + " (";
  ItemInfo parameter;
  bool more = procedure.GetFirstChild(IK_PARAMETER, &parameter) != 0;
  while (more) {
    char buffer[80] = "";
    std::string name = Trimmed(parameter.name);
    if (showTypes) {
      buffer[0] = 0;
      parameter.GetTypeName(buffer, 65);
      text += Trimmed(buffer);
      if (!name.empty())
        text += ' ';
    }
    text += name;
    if (showValues) {
      buffer[0] = 0;
      if (parameter.ReadValueString(buffer, 65))
        text += '=' + Trimmed(buffer, 79);
    }
    // Advancing a copy shows whether a comma is due before the current parameter is given up.
    ItemInfo next = parameter;
    more = next.GetNextItem() != 0;
    if (more && (!name.empty() || showTypes))
      text += ", ";
    parameter = next;
  }
  return text + ")";
}
