// The call chain of the procedure window: one line per active procedure, innermost first, written as the
// procedure's name with its parameters, optionally with their types and values.
#pragma once

#include <cstdint>
#include <string>

#include "debugger/base/cpu.h"
#include "debugger/windows/common/listmodel.h"

class Target;
class CallFrame;
struct ItemInfo;

struct ProcedureLine : ListNode {
  uint32_t pc = 0; // where the frame runs: the program counter, in a caller the call's last byte
  int32_t reserved = 0;
  std::string procedure;
};

class ProcedureModel : public ListModel {
public:
  // Clears the list and, with a symbol table and a cpu plug-in, walks the chain from the program counter.
  void Rebuild(SymbolTable *table);
  int DrawLine(int y, TextPainter &painter, int width, int nameWidth, int levelHint,
               CMyListView *view) override;

  int showValues = 1;
  int showTypes = 0;
  Target *target = nullptr;
  SymbolTable *symbols = nullptr;
};
