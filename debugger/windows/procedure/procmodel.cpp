#include "debugger/windows/procedure/procmodel.h"

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/symbols.h"
#include "debugger/windows/common/listview.h"

namespace {

ProcedureModel *gReceiver = nullptr;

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

int Visit(uint32_t pc, SymbolTable *table, CallFrame *frame) {
  return gReceiver ? gReceiver->AddFrame(pc, table, frame) : 0;
}

} // namespace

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
    ItemInfo next = parameter;
    more = next.GetNextItem() != 0;
    if (more && (!name.empty() || showTypes))
      text += ", ";
    parameter = next;
  }
  return text + ")";
}

void ProcedureModel::Rebuild(SymbolTable *table) {
  Clear();
  if (!table)
    return;
  symbols = table;
  CPU *cpu = GetTheCpu();
  if (!cpu)
    return;
  uint32_t pc = 0;
  cpu->GetPC(&pc);
  gReceiver = this;
  budget_ = kFrameBudget;
  cpu->EnumCallChain(pc, table, Visit);
  gReceiver = nullptr;
}

int ProcedureModel::AddFrame(uint32_t pc, SymbolTable *table, CallFrame *frame) {
  if (--budget_ <= 0)
    return 0;
  // A caller's line names the procedure that holds the call, not what follows its return address.
  if (frame)
    frame->GetCodeAddress(table ? table->target : nullptr, &pc);
  ItemInfo procedure;
  if (!table || !table->GetProcedure(pc, &procedure))
    return 0;
  procedure.SetCallFrame(frame);
  auto *line = new ProcedureLine;
  line->name = ProcedureLineText(procedure, showTypes != 0, showValues != 0);
  line->pc = pc;
  line->procedure = Trimmed(procedure.GetName());
  Append(line);
  // The program begins in the procedure of its entry point, which nothing called: what the stack holds there
  // (right after a LOAD, what the program before left on it) names no caller.
  ItemInfo start;
  if (table->GetEntryPoint() != 0 && table->GetProcedure(table->GetEntryPoint(), &start) &&
      start.GetProcedure() == procedure.GetProcedure())
    return 0;
  return 1;
}

int ProcedureModel::DrawLine(int y, TextPainter &painter, int width, int, int, CMyListView *view) {
  return Current() ? ListDrawNameLine(painter, *Current(), y, width, metrics, view) : 0;
}
