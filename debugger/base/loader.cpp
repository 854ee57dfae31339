// Loading a program file: the loader components are asked in turn, the one that accepts the file writes
// the code and builds the module list; the session's hooks that reach the symbol table.
#include <cstring>

#include "debugger/base/context.h"
#include "debugger/base/evaluator.h"
#include "debugger/base/symbols.h"
#include "debugger/base/target.h"

namespace {

constexpr const char *kLoaders[] = {"objread", "recread"};

// Finds the item of a name at the program counter, refusing register and stack items while the target
// runs, and gives it call frame 0.
bool ProgramItem(const char *name, ItemInfo &item) {
  SymbolTable *table = GetTheSymbolTable();
  if (!table || !table->target || !name)
    return false;
  uint32_t pc = 0;
  table->target->GetPC(&pc);
  if (!table->GetItem(pc, name, &item))
    return false;
  ItemKind own = item.kind, parentKind = IK_NONE;
  item.GetKinds(&own, &parentKind);
  if (table->target->IsRunning() &&
      (own == IK_PARAMETER || (own == IK_VARIABLE && parentKind == IK_PROCEDURE)))
    return false;
  item.SetCallFrame(table->GetCallFrame(0));
  return true;
}

int SymbolEval(const char *name, ExpVal &value) {
  ItemInfo item;
  if (!ProgramItem(name, item))
    return 0;
  ItemValue read{};
  if (item.ReadValue(&read)) {
    value = read.isReal ? ExpVal{1, EE_ToInteger(read.real), read.real}
                        : ExpVal{0, read.integer, double(read.integer)};
    return 1;
  }
  Address at{};
  if (!item.GetAddress(&at))
    return 0;
  value = {0, int32_t(at.address), double(at.address)};
  return 1;
}

int SymbolAssign(const char *name, int32_t integer) {
  ItemInfo item;
  if (!ProgramItem(name, item))
    return 0;
  return item.WriteValue(ItemValue{0, integer, double(integer)}) == 1 ? 1 : 0;
}

int SymbolAdrSize(const char *name, uint32_t &address, uint32_t &size) {
  ItemInfo item;
  Address at{};
  if (!ProgramItem(name, item) || !item.GetAddress(&at))
    return 0;
  address = at.address;
  size = uint32_t(item.GetSize());
  return 1;
}

int SymbolValSize(const char *name, uint32_t &integer, double &floating, uint32_t &size) {
  ItemInfo item, pointed;
  if (!ProgramItem(name, item) || !item.IsPointer() || !item.GetFirstChild(IK_VARIABLE, &pointed))
    return -1;
  ItemValue read{};
  if (!pointed.ReadValue(&read))
    return -1;
  size = uint32_t(pointed.GetSize());
  integer = uint32_t(read.integer);
  floating = read.isReal ? read.real : double(read.integer);
  return read.isReal ? 1 : 0;
}

void ClearSymbols() {
  if (SymbolTable *table = GetTheSymbolTable())
    table->Clear();
}

int ProcedureAt(SymbolTable *symbols, uint32_t pc) { return symbols && symbols->GetProcedure(pc, nullptr); }

const bool hooksInstalled = (SYM_InstallHooks(), true);

} // namespace

void SYM_InstallHooks() {
  SessionHooks &session = WN_SessionHooks();
  session.clearSymbols = ClearSymbols;
  session.procedureAt = ProcedureAt;
  EE_ResolverHooks &evaluator = EE_Hooks();
  evaluator.symbolEval = SymbolEval;
  evaluator.symbolAssign = SymbolAssign;
  evaluator.symbolAdrSize = SymbolAdrSize;
  evaluator.symbolValSize = SymbolValSize;
}

int SymbolTable::Load(Target *newTarget, const char *path, int flags) {
  UpdateComponents(EV_SYMBOLS_RELEASE, nullptr);
  if (!newTarget)
    return 0;
  target = newTarget;
  Context *context = GetTheContext();
  if (loader) {
    loader->Close();
    Reset(nullptr);
    if (!loader->Open(path)) {
      ObjFileLoader *refused = loader;
      loader = nullptr;
      if (context)
        context->Remove(refused);
      FreeComponent(refused);
    }
  }
  // Loaders that cannot be loaded are skipped without a box: their own messages are about files.
  for (const char *name : kLoaders) {
    if (loader)
      break;
    Component *component = LoadComponentQuietly(nullptr, name);
    if (!component)
      continue;
    if (component->Type() == COMP_LOADER && static_cast<ObjFileLoader *>(component)->Open(path)) {
      loader = static_cast<ObjFileLoader *>(component);
      if (context)
        context->Include(loader);
    } else {
      FreeComponent(component);
    }
  }
  if (!loader)
    return 0;
  int result = 1;
  if (flags & 1)
    result = loader->LoadCode(target, &entryAddress, 0);
  if (!result) {
    if (flags & 2)
      Clear();
    loader->Suspend();
    return 0;
  }
  if (flags & 2)
    loader->Build(this);
  UpdateComponents(EV_SYMBOLS_LOADED, nullptr);
  loader->Suspend();
  return result;
}
