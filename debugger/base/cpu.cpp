#include "debugger/base/cpu.h"

#include "debugger/base/context.h"
#include "debugger/base/target.h"

int CPU_EnumCallChain(Target *target, CallFrame *frame, uint32_t pc, SymbolTable *symbols, CallChainVisitor visitor) {
  if (!target || !frame || !visitor || target->IsRunning())
    return 1;
  frame->Reset(target);
  for (;;) {
    int answer = visitor(pc, symbols, frame);
    if (!answer)
      return 0;
    if (!frame->Unwind(pc, target, symbols))
      return answer;
    frame->GetPC(target, &pc);
  }
}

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
