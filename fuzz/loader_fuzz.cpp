// A load of one file (FUZZ_INPUT: "in.abs" for the ELF/DWARF loader, "in.sx" for the S-record/HEX loader)
// through the symbol table into the fake target, then every module, procedure and variable of it looked at
// as the windows do: names, types, sizes, source positions, values and the items inside them. The
// S-record input is also loaded with the SREC command.
#include "debug_support.h"

#include <cstring>
#include <string>

#include "debugger/base/basecmds.h"

namespace {

dbgfuzz::Session *gSession = nullptr;

// Looks at an item and the items inside it, at most `depth` levels and a bounded number in all.
void Visit(ItemInfo &item, int depth, int &budget) {
  if (--budget < 0)
    return;
  char text[1025];
  int32_t line = 0, column = 0;
  item.GetName(text, sizeof text);
  item.GetTypeName(text, sizeof text);
  item.GetSize();
  item.GetSourcePos(text, sizeof text, &line, &column);
  Address address{};
  item.GetAddress(&address);
  if (item.IsScalar())
    item.ReadValueString(text, sizeof text);
  uint32_t mark = 0;
  for (int i = -2; i < 3; ++i)
    item.GetMarkAddress(i, &mark);
  if (depth == 0)
    return;
  for (ItemKind kind : {IK_PROCEDURE, IK_VARIABLE, IK_PARAMETER}) {
    ItemInfo child;
    if (!item.GetFirstChild(kind, &child))
      continue;
    do
      Visit(child, depth - 1, budget);
    while (budget > 0 && child.GetNextItem());
  }
  ItemInfo pointed;
  if (item.IsPointer() && item.Zoom(&pointed))
    Visit(pointed, depth - 1, budget);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  dbgfuzz::Start();
  gSession = new dbgfuzz::Session;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Target *target = gSession->NewTarget();
  dbgfuzz::WriteInput(FUZZ_INPUT, data, size);
  SymbolTable *table = gSession->symbols();
  if (table->Load(target, FUZZ_INPUT, 3)) {
    int budget = 2000;
    ItemInfo module;
    for (int n = 0; n < 64 && budget > 0 && table->GetModuleNo(n, &module); ++n)
      Visit(module, 3, budget);
    char file[1025];
    int32_t line = 0, column = 0;
    uint32_t entry = table->GetEntryPoint(), next = 0;
    for (uint32_t address : {entry, entry + 1, entry + 7, 0x8000u, 0xC000u}) {
      table->GetSourcePos(address, file, sizeof file, &line, &column);
      table->GetNextInstr(address, &next);
      table->GetPrevInstr(address, &next);
      ItemInfo procedure;
      if (table->GetProcedure(address, &procedure))
        Visit(procedure, 2, budget);
    }
  }
  if (std::strcmp(FUZZ_INPUT, "in.sx") == 0)
    ExecuteBaseCmdCommand("SREC in.sx");
  return 0;
}
