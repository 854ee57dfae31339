/*
 * Walks the call chain and stores a finished text for each frame, so a changed flag or value shows
 * only after another Rebuild.
 */
#include "debugger/windows/procedure/procmodel.h"

#include "debugger/base/context.h"
#include "debugger/base/cpu.h"
#include "debugger/base/symbols.h"
#include "debugger/windows/common/listview.h"

void ProcedureModel::Rebuild(SymbolTable *table) {
  Clear();
  if (!table)
    return;
  symbols = table;
  // kCallChainLines bounds the walk, so deep recursion cannot fill the list without end. Returning
  // true asks for the next caller.
  CPU_WalkProcedures(GetTheCpu(), table, kCallChainLines,
                     [this](ItemInfo &procedure, uint32_t, uint32_t code) {
                       auto *line = new ProcedureLine;
                       line->name = ProcedureLineText(procedure, showTypes != 0, showValues != 0);
                       line->pc = code;
                       line->procedure = CPU_ProcedureName(procedure);
                       Append(line);
                       return true;
                     });
}

int ProcedureModel::DrawLine(int y, TextPainter &painter, int width, int, int, CMyListView *view) {
  return Current() ? ListDrawNameLine(painter, *Current(), y, width, metrics, view) : 0;
}
